#pragma once
// The digest of an image's samples as its decode gives them, which tells
// at save time whether a source file still holds the picture that was
// loaded from it (SourceSave.h).
//
// Each row's bytes are hashed with the row's number as seed, by a 64-bit
// hash of the kind of XXH64 (several gigabytes a second on one core: the
// rows are hashed while they are still in the processor's cache, beside
// their conversion), and the image's digest is the sum of its rows' hashes
// modulo 2^64. The rows may come in any order and from several threads:
// each adds its own rows' sum. Equal samples give equal digests; a row
// changed, left out or moved to another number gives another, but for a
// chance of 2^-64. Not for security: it tells damage and rewrites apart
// from the same bytes, not a forgery from them.

#include <cstddef>
#include <cstdint>

// The hash of one row of `bytes` bytes, row y of its image.
std::uint64_t SampleRowDigest(int y, const void* row, std::size_t bytes);
