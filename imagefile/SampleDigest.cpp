#include "imagefile/SampleDigest.h"

// On x86-64 the library picks the widest vector unit the processor has (SSE2,
// AVX2, AVX-512) at the first call; every one gives the same hash.
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#else
#include <xxhash.h>
#endif

#include <atomic>
#include <new>

namespace {

std::atomic<bool> g_taken{true};

XXH64_hash_t RowSeed(int y)
{
    return static_cast<XXH64_hash_t>(static_cast<std::int64_t>(y));
}

} // namespace

std::uint64_t SampleRowDigest(int y, const void* row, std::size_t bytes)
{
    return XXH3_64bits_withSeed(row, bytes, RowSeed(y));
}

// XXH3's streaming state gives, for the same bytes and seed, the hash its
// one-call form gives, however the bytes are cut.
SampleRowHasher::SampleRowHasher() : m_state(XXH3_createState())
{
    if (!m_state)
        throw std::bad_alloc();
}

SampleRowHasher::~SampleRowHasher() = default;

void SampleRowHasher::FreeState::operator()(XXH3_state_s* state) const
{
    XXH3_freeState(state);
}

void SampleRowHasher::Begin(int y)
{
    XXH3_64bits_reset_withSeed(m_state.get(), RowSeed(y));
}

void SampleRowHasher::Add(const void* bytes, std::size_t count)
{
    XXH3_64bits_update(m_state.get(), bytes, count);
}

std::uint64_t SampleRowHasher::End()
{
    return XXH3_64bits_digest(m_state.get());
}

void SetSampleDigestTaken(bool taken)
{
    g_taken.store(taken, std::memory_order_relaxed);
}

bool IsSampleDigestTaken()
{
    return g_taken.load(std::memory_order_relaxed);
}
