#pragma once
// The area resampler of the scaled raw writer, the trimming, the print and
// the pictures shown or stored at another size (PictureResample.h): the
// filter is separable, so a source row is first resampled horizontally into
// doubles (ResampleRow) and the resampled rows are then combined vertically
// into one output row (CombineResampledRows).

#include "core/RGB16.h"

#include <cstddef>
#include <vector>

// How one axis samples its source span. Positions are those of the pixel
// centres: source pixel k covers [k, k + 1) and its centre k + 0.5 lies at
// destination (k + 0.5) x new / source, so that the span's first and last
// pixels reach its two ends alike, reduced or enlarged. Every position is
// the exact rational one, worked out in integers.
//  - Enlarging (new >= source): destination d samples the source at
//    p = origin + ((d + 0.5) x source / new - 0.5), between a = floor(p)
//    and b = a + 1, weighted 1 - f and f with f = p - a: linear
//    interpolation. Before the first pixel's centre and past the last's
//    it takes that edge pixel of the span: nothing outside the span is
//    read, so a trimmed picture shows nothing of what was cut away.
//  - Reducing (new < source): destination d covers the source span
//    [origin + d x source / new, origin + (d + 1) x source / new) and
//    averages the pixels it overlaps, each weighted by its share of the
//    span (the whole pixels 1, the two it cuts the part inside it). The
//    weights are kept in 1 / new of a pixel, whole numbers that add up
//    exactly to source, by which the sum is divided: a flat area stays
//    flat. For a ratio of 2: [1/2 1/2] over pixels 2d and 2d + 1.
// Positions also clamp to the image. Each result is rounded to the nearest
// 16-bit value: the interpolation weights add up to one only within the
// rounding of doubles, and a truncated result would take a flat area one
// step down.
struct ResampleAxis
{
    bool enlarge = true;
    int taps = 2;                 // source positions per destination position
    double total = 1.0;           // reducing: the sum of each position's weights
    std::vector<int> index;       // taps entries per destination position
    std::vector<double> fraction; // enlarging: weight f of the second tap
    std::vector<double> weight;   // reducing: taps entries per destination position

    // Samples [origin, origin + sourceLength) of an axis imageLength long
    // onto newLength positions (all lengths positive). Throws
    // std::bad_alloc when the tables do not fit.
    void Prepare(int origin, int sourceLength, int newLength, int imageLength);

    // The source positions destination d reads, from the lowest: for a
    // reduction the pixels its span overlaps (a position that overlaps one
    // pixel fewer than taps repeats its last with weight 0); for an
    // enlargement a and b.
    const int* Taps(int d) const { return &index[static_cast<std::size_t>(d) * taps]; }
    // Reducing: the weights of Taps(d).
    const double* Weights(int d) const { return &weight[static_cast<std::size_t>(d) * taps]; }
};

// The lowest and highest source positions that destinations [first, end)
// of the axis read (end > first).
void TapRange(const ResampleAxis& axis, int first, int end, int& low, int& high);

// One source row resampled by the horizontal axis: three doubles (R, G, B)
// per destination column, newWidth columns.
void ResampleRow(const RGB16* row, const ResampleAxis& horizontal, int newWidth, double* out);

// Output row y from the horizontally resampled rows of its vertical taps:
// rows[k] holds the row of vertical.Taps(y)[k]. sums is scratch of
// 3 * newWidth doubles (used when reducing). Every channel adds its terms
// in one fixed order (the taps from the lowest), so any caller gets the
// same values bit for bit.
void CombineResampledRows(const ResampleAxis& vertical, int y, const double* const* rows,
                          int newWidth, double* sums, RGB16* line);

// Output rows [first, end) of the resampling of source (rows sourceStride
// pixels apart) by the two prepared axes into out (rows outStride pixels
// apart, first row = row `first`): every source row the band's vertical
// taps read is filtered horizontally once, then the rows are combined.
// Each output row depends on its own taps only, so bands of any size, on
// any thread, give the same rows. False when the scratch memory cannot be
// had (nothing is written then).
bool ResampleRows(const RGB16* source, std::size_t sourceStride, const ResampleAxis& horizontal,
                  const ResampleAxis& vertical, int newWidth, int first, int end, RGB16* out,
                  std::size_t outStride);
