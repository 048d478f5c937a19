// Pictures shown or stored at another size: what a reduction does to the
// finest detail, what stays as it was, and the bands on several threads.

#include "core/PictureResample.h"
#include "core/RowBands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Picture
{
    int width = 0;
    int height = 0;
    int step = 3;
    std::vector<std::uint8_t> bytes;

    Picture(int w, int h, int s = 3) : width(w), height(h), step(s), bytes(Size(), 0x5a) {}
    std::size_t Size() const { return static_cast<std::size_t>(width) * height * step; }
    std::uint8_t* At(int x, int y) { return &bytes[(static_cast<std::size_t>(y) * width + x) * step]; }
    PixelPlane8 Plane()
    {
        return PixelPlane8{bytes.data(), width, height, static_cast<std::ptrdiff_t>(width) * step,
                           step};
    }
};

Picture Checkerboard(int width, int height)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::fill_n(p.At(x, y), 3, (x + y) % 2 == 0 ? 0 : 255);
    return p;
}

// A one-pixel checkerboard reduced becomes its even grey at every ratio,
// the edges included, along either axis alone as well: an area average
// alone would leave single pixels (ratios under 2), a pattern (3: five of
// one and four of the other in a block) or a beat.
TEST(PictureResample, AOnePixelCheckerboardBecomesAnEvenGrey)
{
    struct Case
    {
        int width, height, toWidth, toHeight;
    };
    const Case cases[] = {
        {170, 128, 160, 120}, {256, 192, 160, 120},  {300, 200, 160, 107},
        {320, 240, 160, 120}, {480, 360, 160, 120},  {1000, 750, 160, 120},
        {1120, 840, 160, 120}, {321, 99, 160, 49},   {160, 300, 160, 150},
        {300, 120, 150, 120}, {3, 3, 1, 1},          {2, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.toWidth
                                          << "x" << c.toHeight);
        Picture source = Checkerboard(c.width, c.height);
        Picture target(c.toWidth, c.toHeight);
        ASSERT_TRUE(ResamplePicture8(source.Plane(), target.Plane()));
        const auto [low, high] = std::minmax_element(target.bytes.begin(), target.bytes.end());
        EXPECT_GE(*low, 127);
        EXPECT_LE(*high, 128);
    }
}

// A flat picture keeps its value exactly, reduced or enlarged; an enlarged
// axis is not smoothed (a source pixel lands unchanged on the target pixel
// at its centre, 3k + 1 of three times as many); a 32-bit target keeps its
// fourth bytes.
TEST(PictureResample, FlatStaysFlatAndAnEnlargementKeepsItsPixels)
{
    for (const auto& [w, h, tw, th] : std::vector<std::array<int, 4>>{
             {200, 150, 37, 29}, {40, 30, 97, 61}, {50, 50, 50, 20}})
    {
        Picture flat(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                std::uint8_t* p = flat.At(x, y);
                p[0] = 17;
                p[1] = 128;
                p[2] = 251;
            }
        Picture target(tw, th, 4);
        ASSERT_TRUE(ResamplePicture8(flat.Plane(), target.Plane()));
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
            {
                const std::uint8_t* p = target.At(x, y);
                ASSERT_EQ(p[0], 17) << x << "," << y;
                ASSERT_EQ(p[1], 128);
                ASSERT_EQ(p[2], 251);
                ASSERT_EQ(p[3], 0x5a);
            }
    }

    Picture checker = Checkerboard(50, 40);
    Picture thrice(150, 40);
    ASSERT_TRUE(ResamplePicture8(checker.Plane(), thrice.Plane()));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(*thrice.At(3 * x + 1, y), *checker.At(x, y)) << x << "," << y;
}

// An enlargement places each source pixel's centre on the centre of its
// block of target pixels, the first and last pixels alike, as every viewer
// does: three times [0 255 0 0] is 255 at 3 x 1 + 1 with its ramps either
// side, and a picture turned end for end is its enlargement turned so.
TEST(PictureResample, AnEnlargementCentresEachPixelOnItsBlock)
{
    Picture line(4, 1);
    for (int x = 0; x < 4; ++x)
        std::fill_n(line.At(x, 0), 3, x == 1 ? 255 : 0);
    Picture thrice(12, 1);
    ASSERT_TRUE(ResamplePicture8(line.Plane(), thrice.Plane()));
    std::vector<int> got;
    for (int x = 0; x < 12; ++x)
        got.push_back(*thrice.At(x, 0));
    EXPECT_EQ(got, (std::vector<int>{0, 0, 85, 170, 255, 170, 85, 0, 0, 0, 0, 0}));

    // A small picture at full screen, ratios whole and not, up and across.
    for (const auto& [w, h, tw, th] : std::vector<std::array<int, 4>>{
             {7, 5, 70, 50}, {6, 4, 17, 13}, {5, 9, 16, 31}})
    {
        SCOPED_TRACE(::testing::Message() << w << "x" << h << " to " << tw << "x" << th);
        Picture source(w, h);
        Picture turned(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const std::uint8_t v = static_cast<std::uint8_t>((x * 37 + y * 91) % 256);
                std::fill_n(source.At(x, y), 3, v);
                std::fill_n(turned.At(w - 1 - x, h - 1 - y), 3, v);
            }
        Picture big(tw, th);
        Picture bigTurned(tw, th);
        ASSERT_TRUE(ResamplePicture8(source.Plane(), big.Plane()));
        ASSERT_TRUE(ResamplePicture8(turned.Plane(), bigTurned.Plane()));
        int off = 0;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                off += std::abs(*big.At(x, y) - *bigTurned.At(tw - 1 - x, th - 1 - y)) > 1;
        EXPECT_EQ(off, 0);
    }
}

// The bands give the same bytes on one thread as on all of them.
TEST(PictureResample, OneThreadGivesTheSameBytes)
{
    Picture source(997, 613);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
        {
            std::uint8_t* p = source.At(x, y);
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            p[1] = static_cast<std::uint8_t>((x ^ y) * 3);
            p[2] = static_cast<std::uint8_t>(y * 5);
        }
    Picture all(211, 130);
    Picture one(211, 130);
    ASSERT_TRUE(ResamplePicture8(source.Plane(), all.Plane()));
    {
        const ScopedRowThreads single(1);
        ASSERT_TRUE(ResamplePicture8(source.Plane(), one.Plane()));
    }
    EXPECT_EQ(all.bytes, one.bytes);
}

} // namespace
