#include "imagefile/SampleDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = 2463534242u;
    for (std::uint8_t& b : bytes)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// A row given in pieces hashes as the whole row does, whatever the
// pieces' size: around the hash's short-input limit (240 bytes), its
// 64-byte stripes and its 256-byte internal buffer, for the loaders' rows
// (a 6000-pixel row of 8 and 16 bits) and a ragged last piece; one hasher
// goes from row to row, each row's number its seed.
TEST(SampleRowHasherTest, PiecesOfAnySizeGiveTheWholeRowsDigest)
{
    SampleRowHasher hasher;
    for (const std::size_t length : {0u, 1u, 17u, 240u, 241u, 256u, 1024u, 4032u, 18000u, 36001u})
    {
        const std::vector<std::uint8_t> row = Bytes(length);
        for (const std::size_t piece : {1u, 7u, 64u, 250u, 257u, 4032u, 1u << 20})
        {
            if (piece == 1 && length > 4032)
                continue; // a byte at a time says nothing more on long rows
            for (const int y : {0, 1, 3999})
            {
                SCOPED_TRACE(testing::Message()
                             << "length " << length << ", piece " << piece << ", row " << y);
                hasher.Begin(y);
                for (std::size_t at = 0; at < length; at += piece)
                    hasher.Add(row.data() + at, std::min(piece, length - at));
                EXPECT_EQ(hasher.End(), SampleRowDigest(y, row.data(), length));
            }
        }
    }
}

} // namespace
