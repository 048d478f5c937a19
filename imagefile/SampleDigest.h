#pragma once
// The digest of an image's samples as its decode gives them, which tells
// at save time whether a source file still holds the picture that was
// loaded from it (SourceSave.h). It is kept in memory only, with the
// image's record.
//
// Each row's bytes are hashed by XXH3 (xxHash's 64-bit hash, well over ten
// gigabytes a second on one core for rows still in the processor's cache,
// where the loaders hash them, beside their conversion) with the row's
// number as seed, and the image's digest is the sum of its rows' hashes
// modulo 2^64. The rows may come in any order and from several threads:
// each adds its own rows' sum. Equal samples give equal digests; a row
// changed, left out or moved to another number gives another, but for a
// chance of 2^-64. Not for security: it tells damage and rewrites apart
// from the same bytes, not a forgery from them.

#include <cstddef>
#include <cstdint>
#include <memory>

// The hash of one row of `bytes` bytes, row y of its image.
std::uint64_t SampleRowDigest(int y, const void* row, std::size_t bytes);

struct XXH3_state_s;

// The same hash of a row given in pieces, for a loop that hashes each
// piece of a row that is not yet in its core's cache just before it
// converts it: the hash brings the piece into the first-level cache for
// the conversion, and the conversion of one piece gives the memory the
// time to bring the next, where a hash of the whole row first waits for
// all of it. Begin(y), Add the row's bytes in order in pieces of any size,
// End() gives SampleRowDigest(y, row, bytes). One per thread; the
// constructor throws std::bad_alloc when out of memory.
class SampleRowHasher
{
public:
    SampleRowHasher();
    ~SampleRowHasher();
    SampleRowHasher(const SampleRowHasher&) = delete;
    SampleRowHasher& operator=(const SampleRowHasher&) = delete;

    void Begin(int y);
    void Add(const void* bytes, std::size_t count);
    std::uint64_t End();

private:
    struct FreeState
    {
        void operator()(XXH3_state_s* state) const;
    };
    std::unique_ptr<XXH3_state_s, FreeState> m_state;
};

// Whether the loaders take the digest: always, but in the benchmark that
// weighs its share of an open against the same open without it. A record
// loaded without it has no digest, as one that was never loaded.
void SetSampleDigestTaken(bool taken);
bool IsSampleDigestTaken();
