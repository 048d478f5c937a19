#include "imagefile/SampleDigest.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t input)
{
    acc += input * kPrime2;
    acc = std::rotl(acc, 31);
    return acc * kPrime1;
}

std::uint64_t Merge(std::uint64_t acc, std::uint64_t lane)
{
    acc ^= Round(0, lane);
    return acc * kPrime1 + kPrime4;
}

std::uint64_t Hash64(const std::uint8_t* p, std::size_t bytes, std::uint64_t seed)
{
    const std::uint8_t* const end = p + bytes;
    std::uint64_t h;
    if (bytes >= 32)
    {
        // Four lanes over 32-byte stripes: independent multiplications the
        // processor runs side by side.
        std::uint64_t v1 = seed + kPrime1 + kPrime2;
        std::uint64_t v2 = seed + kPrime2;
        std::uint64_t v3 = seed;
        std::uint64_t v4 = seed - kPrime1;
        const std::uint8_t* const last = end - 32;
        do
        {
            v1 = Round(v1, Load64(p));
            v2 = Round(v2, Load64(p + 8));
            v3 = Round(v3, Load64(p + 16));
            v4 = Round(v4, Load64(p + 24));
            p += 32;
        } while (p <= last);
        h = std::rotl(v1, 1) + std::rotl(v2, 7) + std::rotl(v3, 12) + std::rotl(v4, 18);
        h = Merge(Merge(Merge(Merge(h, v1), v2), v3), v4);
    }
    else
    {
        h = seed + kPrime5;
    }
    h += bytes;
    for (; p + 8 <= end; p += 8)
        h = std::rotl(h ^ Round(0, Load64(p)), 27) * kPrime1 + kPrime4;
    if (p + 4 <= end)
    {
        h = std::rotl(h ^ (std::uint64_t{Load32(p)} * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p)
        h = std::rotl(h ^ (*p * kPrime5), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

} // namespace

std::uint64_t SampleRowDigest(int y, const void* row, std::size_t bytes)
{
    return Hash64(static_cast<const std::uint8_t*>(row), bytes,
                  static_cast<std::uint64_t>(static_cast<std::int64_t>(y)));
}
