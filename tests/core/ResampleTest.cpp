#include "core/Resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr RGB16 kFlat{0, 1000, 65535};

// Resamples a flat sourceWidth x sourceHeight image of kFlat to
// newWidth x newHeight and counts the pixels that are not kFlat.
int PixelsOffFlat(int sourceWidth, int sourceHeight, int newWidth, int newHeight)
{
    const std::vector<RGB16> source(static_cast<std::size_t>(sourceWidth) * sourceHeight, kFlat);
    std::vector<RGB16> out(static_cast<std::size_t>(newWidth) * newHeight);
    ResampleAxis horizontal;
    ResampleAxis vertical;
    horizontal.Prepare(0, sourceWidth, newWidth, sourceWidth);
    vertical.Prepare(0, sourceHeight, newHeight, sourceHeight);
    EXPECT_TRUE(ResampleRows(source.data(), static_cast<std::size_t>(sourceWidth), horizontal,
                             vertical, newWidth, 0, newHeight, out.data(),
                             static_cast<std::size_t>(newWidth)));
    int off = 0;
    for (const RGB16& p : out)
        off += p.r != kFlat.r || p.g != kFlat.g || p.b != kFlat.b;
    return off;
}

} // namespace

// A flat image stays flat at every ratio, up and down, in both directions:
// black, a mid grey and full scale come out exactly as they went in.
TEST(Resample, FlatImageStaysFlatAtTheseRatios)
{
    const struct
    {
        int sourceWidth, sourceHeight, newWidth, newHeight;
    } cases[] = {
        {1, 1, 9, 9},      {1, 1, 9, 1},     {1, 1, 1, 9},    {3, 1, 7, 1},
        {7, 7, 3, 3},      {9, 7, 20, 13},   {9, 7, 4, 3},    {9, 7, 5, 30},
        {100, 100, 7, 93}, {13, 17, 61, 5},  {1000, 3, 1, 1}, {3, 1000, 1, 1},
        {10, 10, 29, 31},  {61, 59, 60, 58}, {2, 2, 3, 3},    {6000, 1, 997, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelsOffFlat(c.sourceWidth, c.sourceHeight, c.newWidth, c.newHeight), 0)
            << c.sourceWidth << " x " << c.sourceHeight << " -> " << c.newWidth << " x "
            << c.newHeight;
}

// Every ratio of up to 80 source pixels to up to 200 new ones, across (the
// horizontal filter) and down (the vertical combination).
TEST(Resample, FlatImageStaysFlatOverASweepOfRatios)
{
    int ratios = 0;
    int failures = 0;
    for (int from = 1; from <= 80; ++from)
        for (int to = 1; to <= 200; ++to)
            for (const bool across : {true, false})
            {
                ++ratios;
                const int off =
                    across ? PixelsOffFlat(from, 1, to, 1) : PixelsOffFlat(1, from, 1, to);
                if (off != 0 && ++failures <= 5)
                    ADD_FAILURE() << from << " -> " << to << (across ? " across" : " down") << ": "
                                  << off << " pixels off";
            }
    EXPECT_EQ(failures, 0) << "of " << ratios << " ratios";
}

namespace {

// A row of imageLength pixels whose three channels differ from pixel to
// pixel, so that a window one pixel off changes every mean it enters.
std::vector<RGB16> ScatteredRow(int imageLength, std::mt19937& random)
{
    std::uniform_int_distribution<int> level(0, 65535);
    std::vector<RGB16> row(static_cast<std::size_t>(imageLength));
    for (RGB16& p : row)
        p = RGB16{static_cast<std::uint16_t>(level(random)),
                  static_cast<std::uint16_t>(level(random)),
                  static_cast<std::uint16_t>(level(random))};
    return row;
}

double Channel(const RGB16& p, int c)
{
    return c == 0 ? p.r : c == 1 ? p.g : p.b;
}

// Destination d of [origin, origin + source) taken to `target` pixels, in
// exact rational positions: source pixel k covers [k, k + 1) and its centre
// lands on destination (k + 0.5) x target / source. A reduction averages
// the span [origin + d source / target, origin + (d + 1) source / target),
// each pixel weighted by its overlap; an enlargement interpolates at
// origin + (d + 0.5) source / target - 0.5, the span's edge pixel beyond
// the centres of its first and last pixels (nothing outside it is read).
double ExactValue(const std::vector<RGB16>& row, int origin, int source, int target, int d, int c)
{
    const long long n = target;
    if (target < source)
    {
        // In 1 / target of a pixel.
        const long long begin = origin * n + static_cast<long long>(d) * source;
        const long long end = begin + source;
        long long sum = 0;
        for (long long i = begin / n; i * n < end; ++i)
        {
            const long long overlap = std::min(end, (i + 1) * n) - std::max(begin, i * n);
            sum += overlap * static_cast<long long>(Channel(row[static_cast<std::size_t>(i)], c));
        }
        return static_cast<double>(sum) / source;
    }
    // In 1 / (2 target) of a pixel.
    const long long p = 2 * n * origin + (2LL * d + 1) * source - n;
    const long long first = origin;
    const long long last = origin + source - 1;
    if (p <= first * 2 * n)
        return Channel(row[static_cast<std::size_t>(first)], c);
    if (p >= last * 2 * n)
        return Channel(row[static_cast<std::size_t>(last)], c);
    const long long a = p / (2 * n);
    const double f = static_cast<double>(p - a * 2 * n) / static_cast<double>(2 * n);
    return (1.0 - f) * Channel(row[static_cast<std::size_t>(a)], c) +
           f * Channel(row[static_cast<std::size_t>(a + 1)], c);
}

} // namespace

// Every reduction and enlargement of up to 300 pixels, of a whole row and
// of a span inside a longer one (the trimming's): each destination pixel
// is the mean over exactly its span of the source, or the interpolation at
// exactly its centre, across (the horizontal filter, in doubles) and down
// (the vertical combination, rounded to 16 bits). A window a pixel short
// or a position a third of a pixel off moves a mean of scattered values by
// hundreds of steps.
TEST(Resample, PositionsAreTheExactRationalOnesWithPixelCentresAligned)
{
    std::mt19937 random(20261214);
    int pairs = 0;
    int failures = 0;
    std::vector<double> across;
    std::vector<RGB16> down;
    for (int source = 1; source <= 300; ++source)
    {
        const int origin = source % 4;
        const int imageLength = origin + source + source % 3;
        const std::vector<RGB16> row = ScatteredRow(imageLength, random);
        for (int target = 1; target <= 300; ++target)
        {
            ++pairs;
            ResampleAxis axis;
            axis.Prepare(origin, source, target, imageLength);
            across.assign(static_cast<std::size_t>(target) * 3, 0.0);
            ResampleRow(row.data(), axis, target, across.data());
            // The same row as a column, taken down by the vertical axis.
            ResampleAxis none;
            none.Prepare(0, 1, 1, 1);
            down.assign(static_cast<std::size_t>(target), RGB16{});
            ASSERT_TRUE(ResampleRows(row.data(), 1, none, axis, 1, 0, target, down.data(), 1));
            int worst = -1;
            double error = 0.0;
            for (int d = 0; d < target && worst < 0; ++d)
                for (int c = 0; c < 3; ++c)
                {
                    const double exact = ExactValue(row, origin, source, target, d, c);
                    const double gotAcross = across[static_cast<std::size_t>(d) * 3 + c];
                    const double gotDown = Channel(down[static_cast<std::size_t>(d)], c);
                    if (std::abs(gotAcross - exact) > 1e-6 ||
                        std::abs(gotDown - exact) > 0.5 + 1e-6)
                    {
                        worst = d;
                        error = std::max(std::abs(gotAcross - exact), std::abs(gotDown - exact));
                        break;
                    }
                }
            if (worst >= 0 && ++failures <= 5)
                ADD_FAILURE() << source << " -> " << target << " (origin " << origin << " of "
                              << imageLength << "): destination " << worst << " off by " << error;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << pairs << " pairs";
}
