/*
 * Resamples RGB16 images in two separable passes. ResampleAxis::Prepare works out, for one axis,
 * which source pixels each destination pixel reads and with what weight: two taps with a linear
 * fraction when enlarging, and box weights from area overlap when reducing. ResampleRow applies
 * the horizontal axis to one source row, giving unrounded doubles with three per pixel.
 * CombineResampledRows mixes the tap rows of one output row by the vertical axis and rounds the
 * result to RGB16. ResampleRows drives both passes for a band of output rows, and Prepare must
 * have run on both axes first.
 */
#include "core/Resample.h"

#include "core/Clamp.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// a / b rounded down, for b > 0.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b)
{
    // C++ division truncates toward zero, so for a negative a that is not a multiple of b the
    // quotient is one too high: a = -3, b = 2 gives q = -1, and q * b = -2 > -3, so -2 is
    // returned.
    const std::int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

} // namespace

void ResampleAxis::Prepare(int origin, int sourceLength, int newLength, int imageLength)
{
    // The span's first and last pixels, within the image.
    const int last = imageLength - 1;
    // low and high bound every index stored below, so taps past either end of the span read the
    // span's edge pixels and never go outside the image.
    const int low = std::clamp(origin, 0, last);
    const int high = static_cast<int>(std::clamp<std::int64_t>(
        std::int64_t{origin} + sourceLength - 1, low, last));
    const std::int64_t source = sourceLength;
    const std::int64_t target = newLength;
    enlarge = newLength >= sourceLength;
    if (enlarge)
    {
        // p = origin + ((2d + 1) source - new) / (2 new), counted in
        // 1 / (2 new) of a source pixel.
        taps = 2;
        weight.clear();
        index.resize(static_cast<std::size_t>(newLength) * 2);
        fraction.resize(static_cast<std::size_t>(newLength));
        const std::int64_t unit = 2 * target;
        for (int d = 0; d < newLength; ++d)
        {
            // Example: origin 0, source 2, new 4 gives unit 8. For d = 1, p = 6 - 4 = 2, so a = 0
            // with fraction 2/8 = 0.25. For d = 0, p = -2 and a = -1.
            const std::int64_t p = unit * origin + (2 * std::int64_t{d} + 1) * source - target;
            std::int64_t a = FloorDivide(p, unit);
            std::int64_t rest = p - a * unit;
            // A position before the span's first pixel, or at or after its last, takes that edge
            // pixel whole (rest 0). In the example, d = 0 reads pixel 0, and d = 3 (p = 10, a = 1
            // = high) reads pixel 1.
            if (a < low || a >= high)
            {
                a = std::clamp<std::int64_t>(a, low, high);
                rest = 0;
            }
            fraction[d] = static_cast<double>(rest) / static_cast<double>(unit);
            index[2 * d] = static_cast<int>(a);
            index[2 * d + 1] = std::min(static_cast<int>(a) + 1, high);
        }
        return;
    }
    // Counted in 1 / new of a source pixel, destination d covers
    // [begin, begin + source) with begin = origin new + d source, and pixel
    // i covers [i new, (i + 1) new): d overlaps pixels [first, end).
    fraction.clear();
    // end - first is the number of source pixels destination d touches, counting a partly covered
    // pixel at either end.
    const auto span = [&](int d, std::int64_t& begin, std::int64_t& first, std::int64_t& end) {
        begin = std::int64_t{origin} * target + d * source;
        first = begin / target;
        end = (begin + source - 1) / target + 1;
    };
    std::int64_t begin = 0;
    std::int64_t first = 0;
    std::int64_t end = 0;
    // A first pass finds the widest span, so that every destination gets the same number of taps
    // and the tables stay rectangular.
    taps = 1;
    for (int d = 0; d < newLength; ++d)
    {
        span(d, begin, first, end);
        taps = std::max(taps, static_cast<int>(end - first));
    }
    // The overlaps of one destination add up to its span's length, source, so dividing by total
    // makes the weights sum to one. Example: source 3, new 2 gives d = 0 pixels 0 and 1 with
    // weights 2 and 1, and d = 1 pixels 1 and 2 with weights 1 and 2.
    total = static_cast<double>(source);
    const std::size_t entries = static_cast<std::size_t>(newLength) * taps;
    index.resize(entries);
    weight.resize(entries);
    for (int d = 0; d < newLength; ++d)
    {
        span(d, begin, first, end);
        int* at = &index[static_cast<std::size_t>(d) * taps];
        double* w = &weight[static_cast<std::size_t>(d) * taps];
        for (int k = 0; k < taps; ++k)
        {
            // A span narrower than taps is padded with its last pixel at weight 0, and
            // CombineResampledRows skips such weights.
            const std::int64_t i = std::min(first + k, end - 1);
            const std::int64_t from = std::max(begin, i * target);
            const std::int64_t to = std::min(begin + source, (i + 1) * target);
            at[k] = static_cast<int>(std::clamp<std::int64_t>(i, low, high));
            w[k] = first + k < end ? static_cast<double>(to - from) : 0.0;
        }
    }
}

void ResampleRow(const RGB16* row, const ResampleAxis& horizontal, int newWidth, double* out)
{
    // Results stay unrounded doubles, so rounding to 16 bits happens only once, in the vertical
    // pass.
    if (horizontal.enlarge)
    {
        const int* index = horizontal.index.data();
        const double* fraction = horizontal.fraction.data();
        for (int x = 0; x < newWidth; ++x, out += 3)
        {
            const RGB16& a = row[index[2 * x]];
            const RGB16& b = row[index[2 * x + 1]];
            const double f = fraction[x];
            const double g = 1.0 - f;
            out[0] = g * a.r + f * b.r;
            out[1] = g * a.g + f * b.g;
            out[2] = g * a.b + f * b.b;
        }
        return;
    }
    const int taps = horizontal.taps;
    const double total = horizontal.total;
    const int* t = horizontal.index.data();
    const double* w = horizontal.weight.data();
    for (int x = 0; x < newWidth; ++x, out += 3, t += taps, w += taps)
    {
        double r = 0.0;
        double g = 0.0;
        double b = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const RGB16& p = row[t[k]];
            r += w[k] * p.r;
            g += w[k] * p.g;
            b += w[k] * p.b;
        }
        out[0] = r / total;
        out[1] = g / total;
        out[2] = b / total;
    }
}

// rows holds one horizontally resampled row for each vertical tap of output row y, in tap order;
// when enlarging only the first two are read.
void CombineResampledRows(const ResampleAxis& vertical, int y, const double* const* rows,
                          int newWidth, double* sums, RGB16* line)
{
    if (vertical.enlarge)
    {
        const double f = vertical.fraction[y];
        const double g = 1.0 - f;
        const double* a = rows[0];
        const double* b = rows[1];
        for (int x = 0; x < newWidth; ++x, a += 3, b += 3)
        {
            line[x].r = RoundToU16(g * a[0] + f * b[0]);
            line[x].g = RoundToU16(g * a[1] + f * b[1]);
            line[x].b = RoundToU16(g * a[2] + f * b[2]);
        }
        return;
    }
    // Summed row by row into one accumulator line, so that the loops run
    // over contiguous doubles.
    const std::size_t stride = static_cast<std::size_t>(newWidth) * 3;
    const double* w = vertical.Weights(y);
    std::fill(sums, sums + stride, 0.0);
    for (int k = 0; k < vertical.taps; ++k)
    {
        const double weight = w[k];
        if (weight == 0.0)
            continue;
        const double* row = rows[k];
        for (std::size_t i = 0; i < stride; ++i)
            sums[i] += weight * row[i];
    }
    const double total = vertical.total;
    const double* acc = sums;
    for (int x = 0; x < newWidth; ++x, acc += 3)
    {
        line[x].r = RoundToU16(acc[0] / total);
        line[x].g = RoundToU16(acc[1] / total);
        line[x].b = RoundToU16(acc[2] / total);
    }
}

void TapRange(const ResampleAxis& axis, int first, int end, int& low, int& high)
{
    // The scan starts from the first destination's first tap, so first must be below end;
    // ResampleRows checks this before calling.
    low = axis.Taps(first)[0];
    high = low;
    for (int d = first; d < end; ++d)
    {
        const int* t = axis.Taps(d);
        for (int k = 0; k < axis.taps; ++k)
        {
            low = std::min(low, t[k]);
            high = std::max(high, t[k]);
        }
    }
}

bool ResampleRows(const RGB16* source, std::size_t sourceStride, const ResampleAxis& horizontal,
                  const ResampleAxis& vertical, int newWidth, int first, int end, RGB16* out,
                  std::size_t outStride)
{
    // An empty band writes nothing and counts as success.
    if (first >= end)
        return true;
    int low = 0;
    int high = 0;
    TapRange(vertical, first, end, low, high);
    const std::size_t stride = static_cast<std::size_t>(newWidth) * 3;
    std::vector<double> filtered;
    std::vector<double> sums;
    std::vector<const double*> rows;
    try
    {
        // Each source row that any output row of the band reads is resampled horizontally once,
        // stored at offset row - low, and shared by every output row whose taps include it; memory
        // grows with the band's source rows.
        filtered.resize(static_cast<std::size_t>(high - low + 1) * stride);
        sums.resize(stride);
        rows.resize(static_cast<std::size_t>(vertical.taps));
    }
    catch (const std::bad_alloc&)
    {
        // When allocation fails, false is returned before anything is written to out.
        return false;
    }
    for (int row = low; row <= high; ++row)
        ResampleRow(source + static_cast<std::size_t>(row) * sourceStride, horizontal, newWidth,
                    &filtered[static_cast<std::size_t>(row - low) * stride]);
    for (int y = first; y < end; ++y)
    {
        const int* t = vertical.Taps(y);
        for (int k = 0; k < vertical.taps; ++k)
            rows[k] = &filtered[static_cast<std::size_t>(t[k] - low) * stride];
        // Output row y goes to row y - first of out, so out must point at the band's first row.
        CombineResampledRows(vertical, y, rows.data(), newWidth, sums.data(),
                             out + static_cast<std::size_t>(y - first) * outStride);
    }
    return true;
}
