// RunLabRegion against the loop it stands for, pixel by pixel through the
// kernel's pixel functions: a work that writes every pixel back and one
// that changes some pixels only, through a plain kernel and gained ones,
// over the whole image and a rectangle, on one thread and several.

#include "correction/LabRegion.h"

#include "core/CIEColor.h"
#include "core/ImageAccess.h"
#include "core/LabRowKernel.h"
#include "core/RGBImage.h"
#include "core/RowBands.h"
#include "core/StdMatrix.h"
#include "tests/correction/CorrectionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

using namespace correctiontest;

namespace {

// The ends of each channel, dark pixels below the joint of the cube root,
// and noise, in rows longer than the run the line functions take.
CRGBImage SampleImage()
{
    std::vector<RGB16> pixels = ChannelEndPixels();
    Lcg16 noise(31);
    const int width = 150;
    const int height = 9;
    while (pixels.size() < static_cast<std::size_t>(width * height))
        pixels.push_back({noise(), static_cast<std::uint16_t>(noise() >> 3), noise()});
    CRGBImage image(width, height);
    std::copy(pixels.begin(), pixels.end(), image.Lock());
    image.Unlock();
    return image;
}

// The loop pixel by pixel: ToLab, the work, FromLab where it wrote.
template <class Work>
void ReferenceRegion(CRGBImage& image, const CRect& rect, const CLabRowKernel& kernel, Work work)
{
    RGB16* p = image.Lock();
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            RGB16& px = p[static_cast<std::size_t>(y) * image.GetWidth() + x];
            double L;
            double a;
            double b;
            kernel.ToLab(px, L, a, b);
            if constexpr (std::is_void_v<decltype(work(L, a, b))>)
            {
                work(L, a, b);
                px = kernel.FromLab(L, a, b);
            }
            else if (work(L, a, b))
            {
                px = kernel.FromLab(L, a, b);
            }
        }
    }
    image.Unlock();
}

// A hue turn with a chroma scale (the colour tone's uniform map), strong
// enough to leave the gamut.
void Turn(double&, double& a, double& b)
{
    const double c = std::cos(0.7);
    const double s = std::sin(0.7);
    const double a0 = a;
    a = 1.8 * (a0 * c - b * s);
    b = 1.8 * (a0 * s + b * c);
}

// Moves the colourful pixels only (and far: some clamp), leaves the rest.
bool ShiftColourful(double& L, double& a, double& b)
{
    if (std::sqrt(a * a + b * b) < 60.0)
        return false;
    L += 25.0;
    a -= 40.0;
    b += 15.0;
    return true;
}

template <class Work> void ExpectSameAsReference(Work work, const char* name)
{
    const CRGBImage original = SampleImage();
    const CCIEXYZ gains[] = {CCIEXYZ(1.0, 1.0, 1.0), CCIEXYZ(1.07, 1.0, 0.82),
                             CCIEXYZ(1.6, 1.5, 1.4)};
    const CRect rects[] = {CRect(0, 0, original.GetWidth(), original.GetHeight()),
                           CRect(3, 1, 140, 8)};
    for (const CCIEXYZ& gain : gains)
    {
        for (const CRect& rect : rects)
        {
            CRGBImage expected = original;
            {
                CAccessRGBImageByLab access(expected, nullptr, WorkingSpace());
                ReferenceRegion(expected, rect, CLabRowKernel(access, gain), work);
            }
            for (const int threads : {1, 4})
            {
                SCOPED_TRACE(testing::Message() << name << " gain " << gain[0] << " rect "
                                                << rect.left << " threads " << threads);
                SetRowThreadCount(threads);
                CRGBImage image = original;
                CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
                ASSERT_TRUE(RunLabRegion(access, &rect, CLabRowKernel(access, gain), {}, work));
                const std::vector<RGB16> got = Pixels(image);
                const std::vector<RGB16> want = Pixels(expected);
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_TRUE(SamePixel(got[i], want[i])) << "pixel " << i;
            }
            SetRowThreadCount(0);
        }
    }
}

} // namespace

TEST(LabRegionTest, WritingEveryPixelIsThePixelLoop)
{
    ExpectSameAsReference(Turn, "turn");
}

TEST(LabRegionTest, WritingChosenPixelsIsThePixelLoop)
{
    ExpectSameAsReference(ShiftColourful, "shift");
}

// A pixel the work leaves alone keeps its exact value (not the round
// trip's), also between changed ones in the same run.
TEST(LabRegionTest, PixelsLeftAloneKeepTheirValues)
{
    CRGBImage image = SampleImage();
    const std::vector<RGB16> before = Pixels(image);
    CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
    int changed = 0;
    ASSERT_TRUE(
        RunLabRegion(access, nullptr, CLabRowKernel(access), {},
                     [](double& L, double& a, double& b) { return ShiftColourful(L, a, b); }));
    const std::vector<RGB16> after = Pixels(image);
    const CLabRowKernel kernel(access);
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        double L;
        double a;
        double b;
        kernel.ToLab(before[i], L, a, b);
        if (ShiftColourful(L, a, b))
            ++changed;
        else
            ASSERT_TRUE(SamePixel(after[i], before[i])) << "pixel " << i;
    }
    EXPECT_GT(changed, 100);
    EXPECT_LT(changed, static_cast<int>(before.size()) - 100);
}
