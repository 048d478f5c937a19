// MD5 against the test suite of RFC 1321 (A.5) and md5sum, whole and fed in
// pieces that cross the 64-byte blocks.

#include "platform/Md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Md5, TheReferenceSuite)
{
    const struct
    {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths at the padding's edges (55, 56 and 64 bytes), as md5sum gives them.
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
        // Bytes above 0x7f.
        {std::string("\xff\x80\x00\x01", 4), "883e2d326d4e7e9c5113416474a914bb"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(platform::Md5Hex(c.message), c.digest) << c.message.size() << " bytes";
        // The same message added in uneven pieces.
        for (const std::size_t piece : {1u, 7u, 63u, 65u})
        {
            platform::Md5 md5;
            for (std::size_t at = 0; at < c.message.size(); at += piece)
                md5.Update(std::string_view(c.message).substr(at, piece));
            EXPECT_EQ(md5.FinishHex(), c.digest) << c.message.size() << " bytes in pieces of " << piece;
        }
    }
}

} // namespace
