#pragma once
// The MD5 message digest (RFC 1321), computed by Nettle. Not for security:
// the desktop's colour services name a profile by the MD5 of its file's
// bytes ("icc-<digest>") and a display by the MD5 of its EDID
// ("OutputEdidMd5"), and so does this program, so that one file is one
// profile object there and one monitor one device.

#include <nettle/md5.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class Md5
{
public:
    Md5() { md5_init(&m_context); }
    // Adds bytes to the message; may be called any number of times.
    void Update(std::span<const std::uint8_t> bytes)
    {
        md5_update(&m_context, bytes.size(), bytes.data());
    }
    void Update(std::string_view bytes)
    {
        md5_update(&m_context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    }
    // The digest of everything added. The object is spent afterwards.
    std::array<std::uint8_t, 16> Finish()
    {
        std::array<std::uint8_t, 16> digest{};
        static_assert(MD5_DIGEST_SIZE == 16);
        md5_digest(&m_context, digest.size(), digest.data());
        return digest;
    }
    // The same as 32 lowercase hexadecimal digits.
    std::string FinishHex()
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(32);
        for (const std::uint8_t byte : Finish())
        {
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 0x0f];
        }
        return hex;
    }

private:
    md5_ctx m_context;
};

// The digest of the bytes as 32 lowercase hexadecimal digits.
inline std::string Md5Hex(std::span<const std::uint8_t> bytes)
{
    Md5 md5;
    md5.Update(bytes);
    return md5.FinishHex();
}
inline std::string Md5Hex(std::string_view bytes)
{
    Md5 md5;
    md5.Update(bytes);
    return md5.FinishHex();
}

} // namespace platform
