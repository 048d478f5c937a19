#pragma once
// A picture shown or stored at another size: a thumbnail, a photograph
// fitted to a screen. 8-bit pixels of three channels (in any order: each
// channel is resampled on its own).
//
// Along an axis that is reduced, the source is first smoothed by the
// kernel [1 2 1] / 4 (the pixels beyond an edge mirrored onto those inside
// it), whose response is zero at the source's finest detail: a one-pixel
// checkerboard becomes its even grey at every ratio and up to the edges,
// where an average of the covered area alone leaves a pattern or a beat
// (a ratio of 3 averages five of one and four of the other of a 3 x 3
// block). Then the program's area resampler (core/Resample.h) takes it to
// the target's size: area averaging when reducing, interpolation when
// enlarging (an enlarged axis is not smoothed). Values go through 16 bits
// (v x 257, narrowed by the high byte), so a flat area stays as it was.

#include <cstddef>
#include <cstdint>

struct PixelPlane8
{
    std::uint8_t* bits = nullptr; // the first row (only read for a source)
    int width = 0;
    int height = 0;
    std::ptrdiff_t pitch = 0; // bytes from one row to the next
    int step = 3;             // bytes from one pixel to the next (3 or 4)
};

// The source resampled into the target (the three first bytes of each of
// its pixels; a fourth is left as it is). The output rows are made in
// bands on the row threads, each band from the source rows it reads
// (output identical to one thread). False when a plane is empty or the
// tables or a band's scratch cannot be had (the target is then incomplete).
bool ResamplePicture8(const PixelPlane8& source, const PixelPlane8& target);
