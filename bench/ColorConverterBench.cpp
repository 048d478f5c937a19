// Timing of the display conversion: a generated 6000 x 4000 16-bit working
// image (linear RGB in sRGB primaries) drawn into an 8-bit display image for
// a wide-gamut monitor profile (Adobe-RGB-like primaries, D65, gamma 2.2, a
// version-2 profile as the monitor wizard writes one), with
// CRGBImage::CopyRectConverted and the converter's
//   1. own matrix and tone tables (UseOsCmm = 0),
//   2. default path (UseOsCmm = 1): the display levels of its transform,
//      matrix and threshold tables giving LittleCMS's 8-bit levels,
//   3. LittleCMS transform itself (UseOsCmm = 1, display levels off: the
//      floating-point pipeline the default path took before),
// against a bare LittleCMS transform of the same profiles (the converter's
// linear input profile to the monitor profile, TYPE_RGB_16 in, TYPE_BGR_8
// out, default flags) over the whole image in one cmsDoTransformLineStride
// call. All on one core; then the same on every core: ours through
// CopyRectConvertedParallel, the peer with one cmsDoTransformLineStride call
// per band of rows, one thread per band.
// Goals: the own tables at most 1.0x the peer, the default path at most
// 0.25x (aim 0.1x) with every pixel the peer's, the transform itself at
// most 1.1x. Then the default path again for a measured monitor with a
// raised black (a version-4 curves + matrix profile as ArgyllCMS and
// DisplayCAL write them: LittleCMS compensates the black point under the
// perceptual intent, with a matrix stage and an offset between the two
// profiles' matrices), against the same kind of peer: goal at most 0.25x,
// every pixel the peer's. LittleCMS (2.13 and later) evaluates a
// transform from linear 16-bit RGB stage by stage in floating point rather
// than through a precalculated grid, which keeps the shadows exact and makes
// it slow; table look-ups after the matrix are what make the other two so
// much faster. Printed besides: how many pixels of the default path are one
// level off the peer and the largest difference, and the time the display
// levels take to prepare (once per pair of profiles, when an image opens).
//
// Each line reads "name: ours X s, peer Y s, ratio R" with R = ours/peer;
// the last line gives the worst ratio. The threaded results are checked to
// be byte for byte the single-threaded ones.

#include "tests/core/OwnMatrixProfile.h"
#include "tests/support/TestProfiles.h"
#include "bench/BenchSupport.h"
#include "core/ColorConverter.h"
#include "core/ColorDisplay.h"
#include "core/DisplayLevels.h"
#include "core/ImageAccess.h"
#include "core/ImageEx.h"
#include "core/RGBImage.h"
#include "core/SRGBProfile.h"
#include "core/UseOsCmm.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;

[[noreturn]] void Fail(const char* what)
{
    bench::Fail("ColorConverterBench", what);
}

// The monitor profile: Adobe RGB (1998) primaries, D65, gamma 2.2, written
// by our own profile writers.
CColorProfile MonitorProfile()
{
    const std::vector<std::uint8_t> bytes =
        coretest::OwnMatrixProfileBytes(coretest::kWidePrimaries, coretest::GammaCurveElement(2.2));
    CColorProfile profile;
    if (bytes.empty() || !profile.OpenFromMemory(bytes, "monitor"))
        Fail("cannot make the monitor profile");
    return profile;
}

struct TransformDeleter
{
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The peer over rows [first, end) of the image into the display image.
void PeerRows(const Transform& t, const std::vector<RGB16>& pixels, CImageEx& display, int first,
              int end)
{
    if (end <= first)
        return;
    cmsDoTransformLineStride(t.get(), &pixels[static_cast<std::size_t>(first) * Width],
                             display.GetPixelAddress(0, first), Width,
                             static_cast<cmsUInt32Number>(end - first), Width * sizeof(RGB16),
                             static_cast<cmsUInt32Number>(display.GetPitch()), 0, 0);
}

void PeerParallel(const Transform& t, const std::vector<RGB16>& pixels, CImageEx& display,
                  unsigned threads)
{
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < threads; ++i)
        workers.emplace_back([&, i] {
            PeerRows(t, pixels, display, static_cast<int>(std::int64_t{Height} * i / threads),
                     static_cast<int>(std::int64_t{Height} * (i + 1) / threads));
        });
    PeerRows(t, pixels, display, 0, static_cast<int>(Height / threads));
}

bool SameBits(const CImageEx& a, const CImageEx& b)
{
    for (int y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetPixelAddress(0, y), b.GetPixelAddress(0, y),
                        static_cast<std::size_t>(a.GetWidth()) * 3) != 0)
            return false;
    return true;
}

int LargestDifference(const CImageEx& a, const CImageEx& b)
{
    int worst = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
    {
        const std::uint8_t* p = a.GetPixelAddress(0, y);
        const std::uint8_t* q = b.GetPixelAddress(0, y);
        for (int i = 0; i < a.GetWidth() * 3; ++i)
            worst = std::max(worst, std::abs(p[i] - q[i]));
    }
    return worst;
}

// Pixels with any channel different.
long long DifferentPixels(const CImageEx& a, const CImageEx& b)
{
    long long count = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
    {
        const std::uint8_t* p = a.GetPixelAddress(0, y);
        const std::uint8_t* q = b.GetPixelAddress(0, y);
        for (int x = 0; x < a.GetWidth(); ++x, p += 3, q += 3)
            count += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    }
    return count;
}

// The default path for a measured raised-black monitor, one thread and
// every thread, against LittleCMS's transform of the same pair.
void RaisedBlackMonitor(CRGBImage& image, const std::vector<RGB16>& pixels,
                        const CColorProfile& srgb, unsigned threads)
{
    CColorProfile monitor;
    if (!monitor.OpenFromMemory(testsupport::MeasuredMonitorProfileBytes(true), "measured"))
        Fail("cannot make the raised-black monitor profile");
    CColorConverter converter{std::string()};
    if (!converter.SetProfiles(&srgb, &srgb, &monitor) || !converter.GetTransform())
        Fail("the converter cannot build its transform for the raised-black monitor");
    const CColorTransform* transform = converter.GetTransform();
    const CDisplayLevels* levels = transform->GetDisplayLevels();
    if (!levels)
        Fail("no display levels for the raised-black monitor");
    if (levels->GetTables().stages.size() < 2)
        Fail("the raised-black pair has no black-point stage");

    const LcmsProfilePtr linearInput = CreateLinearInputProfile(srgb);
    const LcmsProfilePtr output = monitor.OpenLcmsProfile();
    const Transform peer(cmsCreateTransform(linearInput.get(), TYPE_RGB_16, output.get(),
                                            TYPE_BGR_8, INTENT_PERCEPTUAL, 0));
    if (!peer)
        Fail("LittleCMS cannot make the raised-black peer transform");

    const CRect whole(0, 0, Width, Height);
    CImageEx levelsDisplay;
    CImageEx peerDisplay;
    CImageEx threadedDisplay;
    if (!levelsDisplay.Create(Width, Height) || !peerDisplay.Create(Width, Height) ||
        !threadedDisplay.Create(Width, Height))
        Fail("cannot make the display images");

    UseDisplayLevels = true;
    const double peerTime = bench::Time(3, [&] {
        PeerRows(peer, pixels, peerDisplay, 0, Height);
        bench::KeepAlive(peerDisplay.GetBits());
    });
    const double levelsTime = bench::Time(5, [&] {
        image.CopyRectConverted(levelsDisplay, whole, whole, nullptr, nullptr, {}, transform,
                                nullptr);
        bench::KeepAlive(levelsDisplay.GetBits());
    });
    bench::Report("display 6000x4000 default path, raised-black monitor (perceptual, black-point "
                  "compensation) vs LittleCMS RGB_16 -> BGR_8, 1 thread",
                  levelsTime, peerTime);
    std::printf("raised-black default path against the peer: %lld of %lld pixels differ\n",
                DifferentPixels(levelsDisplay, peerDisplay),
                static_cast<long long>(Width) * Height);
    if (LargestDifference(levelsDisplay, peerDisplay) > 0)
        Fail("the raised-black default path differs from LittleCMS");

    const double peerThreaded = bench::Time(3, [&] {
        PeerParallel(peer, pixels, peerDisplay, threads);
        bench::KeepAlive(peerDisplay.GetBits());
    });
    const double levelsThreaded = bench::Time(5, [&] {
        CopyRectConvertedParallel(image, threadedDisplay, whole, whole, nullptr, nullptr, transform,
                                  nullptr, threads);
        bench::KeepAlive(threadedDisplay.GetBits());
    });
    if (!SameBits(threadedDisplay, levelsDisplay))
        Fail("threaded raised-black drawing differs from one thread");
    bench::Report("display 6000x4000 default path, raised-black monitor (perceptual, black-point "
                  "compensation) vs LittleCMS RGB_16 -> BGR_8, " +
                      std::to_string(threads) + " threads",
                  levelsThreaded, peerThreaded);
}

} // namespace

int main()
{
    const std::vector<RGB16> pixels = bench::MakePhotoPixels(Width, Height, bench::Tones::Shadowed);
    CRGBImage image(Width, Height);
    if (!bench::FillImage(image, pixels))
        Fail("cannot make the image");

    UseOsCmm = 0;
    CColorProfile srgb;
    if (!srgb.OpenFromMemory(BuildSRGBProfileBytes(), "sRGB"))
        Fail("cannot open the sRGB profile");
    const CColorProfile monitor = MonitorProfile();
    CColorConverter converter{std::string()};
    if (!converter.SetProfiles(&srgb, &srgb, &monitor) || !converter.GetTransform())
        Fail("the converter cannot build its transform");

    const LcmsProfilePtr linearInput = CreateLinearInputProfile(srgb);
    const LcmsProfilePtr output = monitor.OpenLcmsProfile();
    const Transform peer(cmsCreateTransform(linearInput.get(), TYPE_RGB_16, output.get(),
                                            TYPE_BGR_8, INTENT_PERCEPTUAL, 0));
    if (!peer)
        Fail("LittleCMS cannot make the peer transform");

    // Preparing the display levels alone, as the converter does once per
    // pair of profiles.
    const double prepareTime = bench::Time(5, [&] {
        const auto levels = CDisplayLevels::Build(linearInput.get(), output.get(),
                                                  INTENT_PERCEPTUAL, kWorkingTransformFlags);
        if (!levels)
            Fail("no display levels for a matrix/shaper pair");
    });
    const double keptTime = bench::Time(5, [&] {
        const auto levels = CDisplayLevels::Prepare(linearInput.get(), output.get(),
                                                    INTENT_PERCEPTUAL, kWorkingTransformFlags);
        if (!levels)
            Fail("no display levels for a matrix/shaper pair");
    });
    const double buildTime = bench::Time(5, [&] {
        CColorConverter rebuilt{std::string()};
        if (!rebuilt.SetProfiles(&srgb, &srgb, &monitor))
            Fail("the converter cannot build its transform");
    });
    if (!converter.GetTransform()->GetDisplayLevels())
        Fail("the converter's transform carries no display levels");

    const CRect whole(0, 0, Width, Height);
    CImageEx ownDisplay;
    CImageEx levelsDisplay;
    CImageEx lcmsDisplay;
    CImageEx peerDisplay;
    CImageEx threadedDisplay;
    if (!ownDisplay.Create(Width, Height) || !levelsDisplay.Create(Width, Height) ||
        !lcmsDisplay.Create(Width, Height) || !peerDisplay.Create(Width, Height) ||
        !threadedDisplay.Create(Width, Height))
        Fail("cannot make the display images");

    const CRGBMatrix* matrix = &converter.GetInputToOutputMatrix();
    const CRGBGammaTable* tables = &converter.GetOutputInverseTRC();
    const CColorTransform* transform = converter.GetTransform();

    const double peerTime = bench::Time(3, [&] {
        PeerRows(peer, pixels, peerDisplay, 0, Height);
        bench::KeepAlive(peerDisplay.GetBits());
    });
    const double ownTime = bench::Time(5, [&] {
        image.CopyRectConverted(ownDisplay, whole, whole, matrix, tables, {}, nullptr, nullptr);
        bench::KeepAlive(ownDisplay.GetBits());
    });
    UseDisplayLevels = true;
    const double levelsTime = bench::Time(5, [&] {
        image.CopyRectConverted(levelsDisplay, whole, whole, nullptr, nullptr, {}, transform,
                                nullptr);
        bench::KeepAlive(levelsDisplay.GetBits());
    });
    UseDisplayLevels = false;
    const double lcmsTime = bench::Time(3, [&] {
        image.CopyRectConverted(lcmsDisplay, whole, whole, nullptr, nullptr, {}, transform,
                                nullptr);
        bench::KeepAlive(lcmsDisplay.GetBits());
    });
    UseDisplayLevels = true;
    bench::Report(
        "display 6000x4000 own matrix + tables (UseOsCmm 0) vs LittleCMS RGB_16 -> BGR_8, "
        "1 thread",
        ownTime, peerTime);
    bench::Report("display 6000x4000 default path (UseOsCmm 1, display levels) vs LittleCMS "
                  "RGB_16 -> BGR_8, 1 thread",
                  levelsTime, peerTime);
    bench::Report("display 6000x4000 converter transform (UseOsCmm 1, floating point) vs "
                  "LittleCMS RGB_16 -> BGR_8, 1 thread",
                  lcmsTime, peerTime);
    const int levelsLargest = LargestDifference(levelsDisplay, peerDisplay);
    std::printf("default path against the peer: %lld of %lld pixels differ, largest "
                "difference %d\n",
                DifferentPixels(levelsDisplay, peerDisplay),
                static_cast<long long>(Width) * Height, levelsLargest);
    std::printf("largest 8-bit difference from the peer: own tables %d, converter transform %d\n",
                LargestDifference(ownDisplay, peerDisplay),
                LargestDifference(lcmsDisplay, peerDisplay));
    std::printf("display levels made anew in %.3f ms, found among the kept pairs in %.3f ms; the "
                "converter's whole build (tables, transform, kept levels) %.3f ms\n",
                prepareTime * 1e3, keptTime * 1e3, buildTime * 1e3);
    if (levelsLargest > 0)
        Fail("the default path differs from LittleCMS");

    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const double peerThreaded = bench::Time(3, [&] {
        PeerParallel(peer, pixels, peerDisplay, threads);
        bench::KeepAlive(peerDisplay.GetBits());
    });
    const double ownThreaded = bench::Time(5, [&] {
        CopyRectConvertedParallel(image, threadedDisplay, whole, whole, matrix, tables, nullptr,
                                  nullptr, threads);
        bench::KeepAlive(threadedDisplay.GetBits());
    });
    if (!SameBits(threadedDisplay, ownDisplay))
        Fail("threaded own-table drawing differs from one thread");
    const double levelsThreaded = bench::Time(5, [&] {
        CopyRectConvertedParallel(image, threadedDisplay, whole, whole, nullptr, nullptr, transform,
                                  nullptr, threads);
        bench::KeepAlive(threadedDisplay.GetBits());
    });
    if (!SameBits(threadedDisplay, levelsDisplay))
        Fail("threaded default-path drawing differs from one thread");
    UseDisplayLevels = false;
    const double lcmsThreaded = bench::Time(3, [&] {
        CopyRectConvertedParallel(image, threadedDisplay, whole, whole, nullptr, nullptr, transform,
                                  nullptr, threads);
        bench::KeepAlive(threadedDisplay.GetBits());
    });
    UseDisplayLevels = true;
    if (!SameBits(threadedDisplay, lcmsDisplay))
        Fail("threaded transform drawing differs from one thread");
    const std::string suffix = ", " + std::to_string(threads) + " threads";
    bench::Report(
        "display 6000x4000 own matrix + tables (UseOsCmm 0) vs LittleCMS RGB_16 -> BGR_8" + suffix,
        ownThreaded, peerThreaded);
    bench::Report("display 6000x4000 default path (UseOsCmm 1, display levels) vs LittleCMS "
                  "RGB_16 -> BGR_8" +
                      suffix,
                  levelsThreaded, peerThreaded);
    bench::Report("display 6000x4000 converter transform (UseOsCmm 1, floating point) vs "
                  "LittleCMS RGB_16 -> BGR_8" +
                      suffix,
                  lcmsThreaded, peerThreaded);

    RaisedBlackMonitor(image, pixels, srgb, threads);

    bench::PrintWorstRatio();
    return 0;
}
