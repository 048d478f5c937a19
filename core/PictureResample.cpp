/*
 * Scales an 8-bit three-channel picture in two separable passes. Each band of output rows widens
 * its source rows to 16 bits, smoothing across them when the width shrinks, and resamples them
 * horizontally into its own window of double rows. It then smooths that window down the rows when
 * the height shrinks, combines the vertical taps into each output row and narrows the result to
 * bytes. The axis tables are built once and only read by the bands, and the bands share nothing
 * but the failure flag.
 */
#include "core/PictureResample.h"

#include "core/RGB16.h"
#include "core/Resample.h"
#include "core/RowBands.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace {

// i mirrored about the edges of [0, length): -1 is 1, length is length - 2.
int Mirror(int i, int length)
{
    // One reflection on each side, then a clamp. With length 5, -1 gives 1 and 5 gives 3. With
    // length 1, -1 becomes 1, then 2*0-1 = -1, and the clamp brings it to 0.
    if (i < 0)
        i = -i;
    if (i >= length)
        i = 2 * (length - 1) - i;
    return std::clamp(i, 0, length - 1);
}

// One source row widened to 16 bits, smoothed by [1 2 1] / 4 where the
// axis is reduced.
void WidenRow(const PixelPlane8& source, int y, bool smooth, std::vector<RGB16>& plain,
              std::vector<RGB16>& out)
{
    const std::uint8_t* p = source.bits + y * source.pitch;
    std::vector<RGB16>& wide = smooth ? plain : out;
    // v * 257 spreads 0..255 over 0..65535, and the later >> 8 returns v for every byte, since v *
    // 257 = v * 256 + v with v below 256.
    for (int x = 0; x < source.width; ++x, p += source.step)
        wide[static_cast<std::size_t>(x)] = RGB16{static_cast<std::uint16_t>(p[0] * 257),
                                                  static_cast<std::uint16_t>(p[1] * 257),
                                                  static_cast<std::uint16_t>(p[2] * 257)};
    if (!smooth)
        return;
    const auto mean = [](unsigned a, unsigned b, unsigned c) {
        // The + 2 rounds to nearest; the sum is at most 4 * 65535 + 2.
        return static_cast<std::uint16_t>((a + 2 * b + c + 2) / 4);
    };
    for (int x = 0; x < source.width; ++x)
    {
        const RGB16& a = plain[static_cast<std::size_t>(Mirror(x - 1, source.width))];
        const RGB16& b = plain[static_cast<std::size_t>(x)];
        const RGB16& c = plain[static_cast<std::size_t>(Mirror(x + 1, source.width))];
        out[static_cast<std::size_t>(x)] = RGB16{mean(a.r, b.r, c.r), mean(a.g, b.g, c.g),
                                                 mean(a.b, b.b, c.b)};
    }
}

} // namespace

bool ResamplePicture8(const PixelPlane8& source, const PixelPlane8& target)
{
    if (source.bits == nullptr || target.bits == nullptr || source.width <= 0 ||
        source.height <= 0 || target.width <= 0 || target.height <= 0)
        return false;
    ResampleAxis horizontal;
    ResampleAxis vertical;
    try
    {
        horizontal.Prepare(0, source.width, target.width, source.width);
        vertical.Prepare(0, source.height, target.height, source.height);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    const bool smoothAcross = target.width < source.width;
    const bool smoothDown = target.height < source.height;
    const std::size_t stride = static_cast<std::size_t>(target.width) * 3;
    // Atomic because bands may run at once. A band that cannot get its scratch sets it and skips
    // its rows, while the other bands still write theirs.
    std::atomic<bool> memoryShort{false};

    const auto band = [&](int first, int end) {
        // The rows the band's taps read, and around them the rows their
        // smoothing reads.
        int low = 0;
        int high = 0;
        TapRange(vertical, first, end, low, high);
        // One extra row on each side, kept inside the picture, holds the [1 2 1] neighbours. The
        // mirrored rows stay in this window: with low 0, Mirror(-1) is 1, and at high = height -
        // 1, Mirror(height) is height - 2, which is not below from.
        const int from = smoothDown ? std::max(low - 1, 0) : low;
        const int to = smoothDown ? std::min(high + 1, source.height - 1) : high;
        std::vector<double> filtered;
        std::vector<double> smoothed;
        std::vector<RGB16> plain;
        std::vector<RGB16> wide;
        std::vector<double> sums;
        std::vector<const double*> rows;
        std::vector<RGB16> line;
        try
        {
            filtered.resize(static_cast<std::size_t>(to - from + 1) * stride);
            if (smoothDown)
                smoothed.resize(static_cast<std::size_t>(high - low + 1) * stride);
            plain.resize(static_cast<std::size_t>(source.width));
            wide.resize(static_cast<std::size_t>(source.width));
            sums.resize(stride);
            rows.resize(static_cast<std::size_t>(vertical.taps));
            line.resize(static_cast<std::size_t>(target.width));
        }
        catch (const std::bad_alloc&)
        {
            memoryShort = true;
            return;
        }
        // filtered starts at row from, so a source row sits in slot row - from; smoothed starts at
        // low instead.
        const auto filteredRow = [&](int row) {
            return &filtered[static_cast<std::size_t>(row - from) * stride];
        };
        // Each window row is widened and resampled across only once, however many output rows read
        // it.
        for (int row = from; row <= to; ++row)
        {
            WidenRow(source, row, smoothAcross, plain, wide);
            ResampleRow(wide.data(), horizontal, target.width, filteredRow(row));
        }
        // Smoothing down the rows commutes with the resampling across them.
        const auto tapRow = [&](int row) -> const double* {
            if (!smoothDown)
                return filteredRow(row);
            return &smoothed[static_cast<std::size_t>(row - low) * stride];
        };
        if (smoothDown)
        {
            // Only rows low..high are smoothed, because only they are read by the taps.
            for (int row = low; row <= high; ++row)
            {
                const double* a = filteredRow(Mirror(row - 1, source.height));
                const double* b = filteredRow(row);
                const double* c = filteredRow(Mirror(row + 1, source.height));
                double* out = &smoothed[static_cast<std::size_t>(row - low) * stride];
                for (std::size_t i = 0; i < stride; ++i)
                    out[i] = (a[i] + 2.0 * b[i] + c[i]) * 0.25;
            }
        }
        for (int y = first; y < end; ++y)
        {
            const int* t = vertical.Taps(y);
            for (int k = 0; k < vertical.taps; ++k)
                rows[static_cast<std::size_t>(k)] = tapRow(t[k]);
            CombineResampledRows(vertical, y, rows.data(), target.width, sums.data(), line.data());
            std::uint8_t* q = target.bits + y * target.pitch;
            for (int x = 0; x < target.width; ++x, q += target.step)
            {
                const RGB16& v = line[static_cast<std::size_t>(x)];
                // Only the high byte of each 16-bit channel goes out, and only the first three
                // bytes of a pixel are written, so with step 4 the fourth keeps its value.
                q[0] = static_cast<std::uint8_t>(v.r >> 8);
                q[1] = static_cast<std::uint8_t>(v.g >> 8);
                q[2] = static_cast<std::uint8_t>(v.b >> 8);
            }
        }
    };
    RunRowBands(target.height, {}, band);
    // False when any band ran short, which leaves that band's rows unwritten.
    return !memoryShort.load();
}
