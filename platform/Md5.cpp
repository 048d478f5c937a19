/*
 * Computes the MD5 digest incrementally. Update gathers bytes in a 64-byte buffer and hands each
 * full block to Block, which mixes it into the four-word state. Finish sends the padding and bit
 * length through Update, so the last blocks take the same path, then reads the state out
 * little-endian. m_length counts every byte added and alone decides how full the buffer is, so
 * Update and Finish rely on it seeing every byte. The free Md5Hex functions run one object through
 * both steps for a whole message.
 */
#include "platform/Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {

namespace {

// Per-round shift amounts and the sines' integer parts (RFC 1321, 3.4).
constexpr std::uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, //
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, //
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, //
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

} // namespace

Md5::Md5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Block(const std::uint8_t* block)
{
    // The block is read as sixteen little-endian 32-bit words: bytes 01 02 03 04 give m[0] =
    // 0x04030201.
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t{block[i * 4]} | (std::uint32_t{block[i * 4 + 1]} << 8) |
               (std::uint32_t{block[i * 4 + 2]} << 16) | (std::uint32_t{block[i * 4 + 3]} << 24);
    std::uint32_t a = m_state[0];
    std::uint32_t b = m_state[1];
    std::uint32_t c = m_state[2];
    std::uint32_t d = m_state[3];
    // Sixty-four steps in four rounds of sixteen, each round with its own mixing function f and
    // its own order g of message words; for example, step 17 uses word (5*17+1)%16 = 6.
    for (int i = 0; i < 64; ++i)
    {
        std::uint32_t f = 0;
        int g = 0;
        if (i < 16)
        {
            f = (b & c) | (~b & d);
            g = i;
        }
        else if (i < 32)
        {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        }
        else if (i < 48)
        {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        }
        else
        {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The four words rotate and only b takes the newly mixed value, so the old d must be saved
        // before d is overwritten; it becomes a.
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + std::rotl(a + f + kSine[i] + m[g], static_cast<int>(kShift[i]));
        a = next;
    }
    // Adding the block's result to the state, rather than replacing it, chains each block to every
    // block before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void Md5::Update(std::span<const std::uint8_t> bytes)
{
    // The bytes already waiting in m_buffer follow from the length before this call: after 70
    // bytes, 6 are held. That is why used is taken before m_length grows.
    std::size_t used = static_cast<std::size_t>(m_length % 64);
    m_length += bytes.size();
    std::size_t at = 0;
    if (used > 0)
    {
        // A partial buffer is topped up first; if the new bytes still leave it short of 64,
        // nothing more can be processed yet.
        const std::size_t take = std::min(bytes.size(), 64 - used);
        std::memcpy(m_buffer.data() + used, bytes.data(), take);
        at = take;
        used += take;
        if (used < 64)
            return;
        Block(m_buffer.data());
    }
    // Whole blocks are read straight from the caller's bytes without copying. The remainder, under
    // 64 bytes, is copied to the start of the buffer, which is free here because any earlier
    // partial block has just been completed.
    for (; bytes.size() - at >= 64; at += 64)
        Block(bytes.data() + at);
    if (at < bytes.size())
        std::memcpy(m_buffer.data(), bytes.data() + at, bytes.size() - at);
}

void Md5::Update(std::string_view bytes)
{
    Update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::array<std::uint8_t, 16> Md5::Finish()
{
    // The bit length is taken before the padding goes through Update, which grows m_length.
    const std::uint64_t bits = m_length * 8;
    // 0x80, zeros up to 56 bytes modulo 64, then the length in bits.
    std::uint8_t padding[72] = {0x80};
    const std::size_t used = static_cast<std::size_t>(m_length % 64);
    // The padding makes the total a multiple of 64. With 10 bytes used it is 46 bytes plus 8 for
    // the length, 64 in all; with 60 used it is 60 plus 8, giving 128 and two more blocks.
    const std::size_t zeros = used < 56 ? 56 - used : 120 - used;
    for (int i = 0; i < 8; ++i)
        padding[zeros + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Update(std::span<const std::uint8_t>(padding, zeros + 8));
    std::array<std::uint8_t, 16> digest{};
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(m_state[i / 4] >> (8 * (i % 4)));
    return digest;
}

std::string Md5::FinishHex()
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : Finish())
    {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::string Md5Hex(std::span<const std::uint8_t> bytes)
{
    Md5 md5;
    md5.Update(bytes);
    return md5.FinishHex();
}

std::string Md5Hex(std::string_view bytes)
{
    Md5 md5;
    md5.Update(bytes);
    return md5.FinishHex();
}

} // namespace platform
