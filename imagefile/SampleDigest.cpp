#include "imagefile/SampleDigest.h"

// On x86-64 the library picks the widest vector unit the processor has (SSE2,
// AVX2, AVX-512) at the first call; every one gives the same hash.
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#else
#include <xxhash.h>
#endif

#include <atomic>

namespace {

std::atomic<bool> g_taken{true};

} // namespace

std::uint64_t SampleRowDigest(int y, const void* row, std::size_t bytes)
{
    return XXH3_64bits_withSeed(row, bytes,
                                static_cast<XXH64_hash_t>(static_cast<std::int64_t>(y)));
}

void SetSampleDigestTaken(bool taken)
{
    g_taken.store(taken, std::memory_order_relaxed);
}

bool IsSampleDigestTaken()
{
    return g_taken.load(std::memory_order_relaxed);
}
