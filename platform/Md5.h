#pragma once
// The MD5 message digest (RFC 1321). Not for security: the desktop's colour
// services name a profile by the MD5 of its file's bytes ("icc-<digest>"),
// and so does this program, so that one file is one profile object there.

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
    Md5();
    // Adds bytes to the message; may be called any number of times.
    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view bytes);
    // The digest of everything added. The object is spent afterwards.
    std::array<std::uint8_t, 16> Finish();
    // The same as 32 lowercase hexadecimal digits.
    std::string FinishHex();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 4> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::uint64_t m_length = 0; // bytes added so far
};

// The digest of the bytes as 32 lowercase hexadecimal digits.
std::string Md5Hex(std::span<const std::uint8_t> bytes);
std::string Md5Hex(std::string_view bytes);

} // namespace platform
