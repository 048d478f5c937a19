// Display levels against LittleCMS's own transform: for the matrix/shaper
// pairs the display meets (linear input in sRGB, Adobe-RGB-like, P3-like
// and a D50 wide space; monitors of LittleCMS's, the wizard's and the tray
// agent's making, sRGB and the wide-gamut profiles of the tests) every
// 16-bit value of each channel alone, the grey axis and a million random
// pixels get LittleCMS's 8-bit level, or one off where its floating-point
// result lies within rounding of a level boundary. A table off by one
// entry fails the same check; a LUT-based monitor keeps the transform.

#include "core/ColorConverter.h"
#include "core/DisplayLevels.h"
#include "core/ImageAccess.h"
#include "core/RGBImage.h"
#include "core/SRGBProfile.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using coretest::Primaries;

constexpr Primaries kP3Primaries{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
// ProPhoto-like primaries on a D50 white: the white adaptation is the
// identity for it, not for the D65 monitors.
constexpr Primaries kD50WidePrimaries{0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001,
                                      0.3457, 0.3585};

// A 'curv' element of a table of `count` entries of a power law (the tray
// agent writes 256).
Bytes TableCurve(double gamma, std::size_t count)
{
    Bytes e(12 + 2 * count, 0);
    std::memcpy(e.data(), "curv", 4);
    e[10] = static_cast<std::uint8_t>(count >> 8);
    e[11] = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const double x = static_cast<double>(i) / static_cast<double>(count - 1);
        const auto v = static_cast<std::uint16_t>(std::lround(std::pow(x, gamma) * 65535.0));
        e[12 + 2 * i] = static_cast<std::uint8_t>(v >> 8);
        e[13 + 2 * i] = static_cast<std::uint8_t>(v);
    }
    return e;
}

// A version-4 RGB display profile described by lookup tables only (A2B0
// and B2A0 grids sampled from sRGB), such as a measuring instrument's
// software writes.
Bytes LutMonitorProfileBytes()
{
    LcmsProfilePtr srgb(cmsCreate_sRGBProfile());
    LcmsProfilePtr lab(cmsCreateLab4Profile(nullptr));
    struct TransformDeleter
    {
        void operator()(void* t) const { cmsDeleteTransform(t); }
    };
    using Transform = std::unique_ptr<void, TransformDeleter>;
    Transform toLab(cmsCreateTransform(srgb.get(), TYPE_RGB_16, lab.get(), TYPE_Lab_16,
                                       INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE));
    Transform fromLab(cmsCreateTransform(lab.get(), TYPE_Lab_16, srgb.get(), TYPE_RGB_16,
                                         INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE));
    const auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* t) -> int {
        cmsDoTransform(t, in, out, 1);
        return 1;
    };
    LcmsProfilePtr profile(cmsCreateProfilePlaceholder(nullptr));
    cmsHPROFILE h = profile.get();
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigDisplayClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigLabData);
    bool ok = cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    for (auto [tag, transform] : {std::pair{cmsSigAToB0Tag, toLab.get()},
                                  std::pair{cmsSigBToA0Tag, fromLab.get()}})
    {
        cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
        cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
        // Stored as curves, grid, curves (the form of a lutAtoB/BtoA tag).
        ok = ok && lut && grid && cmsStageSampleCLut16bit(grid, sampler, transform, 0) &&
             cmsPipelineInsertStage(lut, cmsAT_END,
                                    cmsStageAllocToneCurves(nullptr, 3, nullptr)) &&
             cmsPipelineInsertStage(lut, cmsAT_END, grid) &&
             cmsPipelineInsertStage(lut, cmsAT_END,
                                    cmsStageAllocToneCurves(nullptr, 3, nullptr)) &&
             cmsWriteTag(h, tag, lut);
        if (lut)
            cmsPipelineFree(lut);
    }
    return ok ? coretest::SaveLcmsProfile(profile.release()) : Bytes{};
}

struct TransformDeleter
{
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// LittleCMS's 8-bit level of a pipeline result f: the nearest word, then
// its 8-bit packers' rounding.
int EightBit(double f)
{
    const double w = std::clamp(std::floor(f * 65535.0 + 0.5), 0.0, 65535.0);
    return static_cast<int>((static_cast<std::uint32_t>(w) * 65281U + 8388608U) >> 24);
}

// How the levels of a list of pixels compare with LittleCMS's transform.
struct Agreement
{
    std::size_t offByOne = 0; // within rounding of a level boundary
    std::size_t wrong = 0;    // one off elsewhere, or more
    int largest = 0;
    std::string first; // the first wrong pixel, described
};

class Reference
{
public:
    Reference(cmsHPROFILE input, cmsHPROFILE output, cmsUInt32Number intent)
        : m_to8(cmsCreateTransform(input, TYPE_RGB_16, output, TYPE_RGB_8, intent,
                                   kWorkingTransformFlags | cmsFLAGS_NOCACHE)),
          m_toFloat(cmsCreateTransform(input, TYPE_RGB_FLT, output, TYPE_RGB_FLT, intent,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE))
    {}
    bool IsValid() const { return m_to8 && m_toFloat; }

    Agreement Compare(const CDisplayLevels& levels, const std::vector<RGB16>& pixels) const
    {
        Agreement result;
        std::vector<std::uint8_t> expected(pixels.size() * 3);
        cmsDoTransform(m_to8.get(), pixels.data(), expected.data(),
                       static_cast<cmsUInt32Number>(pixels.size()));
        std::vector<RGB16> ours(pixels.size());
        levels.ConvertLine(pixels.data(), ours.data(), pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i)
        {
            const int got[3] = {ours[i].r >> 8, ours[i].g >> 8, ours[i].b >> 8};
            if (ours[i].r != got[0] * 257 || ours[i].g != got[1] * 257 ||
                ours[i].b != got[2] * 257)
            {
                ++result.wrong;
                continue;
            }
            float f[3] = {};
            bool evaluated = false;
            for (int c = 0; c < 3; ++c)
            {
                const int want = expected[i * 3 + static_cast<std::size_t>(c)];
                const int difference = std::abs(got[c] - want);
                if (difference == 0)
                    continue;
                result.largest = std::max(result.largest, difference);
                if (!evaluated)
                {
                    const float in[3] = {pixels[i].r / 65535.0F, pixels[i].g / 65535.0F,
                                         pixels[i].b / 65535.0F};
                    cmsDoTransform(m_toFloat.get(), in, f, 1);
                    evaluated = true;
                }
                // Within rounding: a nudge of the result by a few float
                // steps reaches our level.
                constexpr double kNudge = 1e-6;
                const double v = f[c];
                const int low = EightBit(v - std::abs(v) * kNudge - 1e-9);
                const int high = EightBit(v + std::abs(v) * kNudge + 1e-9);
                if (difference == 1 && got[c] >= low && got[c] <= high)
                    ++result.offByOne;
                else if (result.wrong++ == 0)
                    result.first = "pixel (" + std::to_string(pixels[i].r) + ", " +
                                   std::to_string(pixels[i].g) + ", " +
                                   std::to_string(pixels[i].b) + ") channel " +
                                   std::to_string(c) + ": " + std::to_string(got[c]) +
                                   " against " + std::to_string(want);
            }
        }
        return result;
    }

private:
    Transform m_to8;
    Transform m_toFloat;
};

// Every value of each channel alone, the grey axis, a million random
// pixels.
const std::vector<RGB16>& DenseSample()
{
    static const std::vector<RGB16> sample = [] {
        std::vector<RGB16> pixels;
        pixels.reserve(4 * 65536 + 1000000);
        for (std::uint32_t v = 0; v < 65536; ++v)
        {
            const auto w = static_cast<std::uint16_t>(v);
            pixels.push_back({w, 0, 0});
            pixels.push_back({0, w, 0});
            pixels.push_back({0, 0, w});
            pixels.push_back({w, w, w});
        }
        std::mt19937 random(53);
        std::uniform_int_distribution<int> value(0, 65535);
        for (int i = 0; i < 1000000; ++i)
            pixels.push_back({static_cast<std::uint16_t>(value(random)),
                              static_cast<std::uint16_t>(value(random)),
                              static_cast<std::uint16_t>(value(random))});
        return pixels;
    }();
    return sample;
}

struct Space
{
    const char* name;
    Bytes (*bytes)();
};

const Space kInputs[] = {
    {"sRGB", [] { return BuildSRGBProfileBytes(); }},
    {"Adobe-RGB-like", [] { return coretest::LcmsRGBProfileBytes(coretest::kWidePrimaries, 2.2); }},
    {"P3-like", [] { return testsupport::P3LikeProfileBytes(); }},
    {"D50 wide", [] { return coretest::LcmsRGBProfileBytes(kD50WidePrimaries, 1.8); }},
};

const Space kMonitors[] = {
    {"sRGB", [] { return BuildSRGBProfileBytes(); }},
    {"wide gamut", [] { return testsupport::WideGamutProfileBytes(); }},
    {"P3-like", [] { return testsupport::P3LikeProfileBytes(); }},
    {"LittleCMS version 4 Adobe-RGB-like",
     [] { return coretest::LcmsRGBProfileBytes(coretest::kWidePrimaries, 2.2); }},
    {"wizard gamma 2.2 Adobe-RGB-like",
     [] { return coretest::OwnMatrixProfileBytes(coretest::kWidePrimaries, coretest::GammaCurveElement(2.2)); }},
    {"tray agent 256-entry table P3-like",
     [] { return coretest::OwnMatrixProfileBytes(kP3Primaries, TableCurve(2.2, 256)); }},
    {"wizard gamma 1.8 sRGB primaries",
     [] { return coretest::OwnMatrixProfileBytes(coretest::kSRGBPrimaries, coretest::GammaCurveElement(1.8)); }},
};

// The linear input profile and the monitor profile of one pair, as the
// converter makes its transform.
struct Pair
{
    LcmsProfilePtr linearInput;
    LcmsProfilePtr monitor;
    cmsUInt32Number intent = INTENT_PERCEPTUAL;
};

Pair MakePair(const Bytes& input, const Bytes& monitor)
{
    Pair pair;
    CColorProfile in;
    CColorProfile out;
    if (!in.OpenFromMemory(input, "input") || !out.OpenFromMemory(monitor, "monitor"))
        return pair;
    LogColorSpace lcs;
    if (in.GetLogColorSpace(lcs, true))
        pair.intent = LcmsIntentFromLogColorSpace(lcs);
    pair.linearInput = CreateLinearInputProfile(in);
    pair.monitor = out.OpenLcmsProfile();
    return pair;
}

TEST(DisplayLevelsTest, MatrixShaperPairsGiveLittleCmsLevels)
{
    for (const Space& input : kInputs)
        for (const Space& monitor : kMonitors)
        {
            SCOPED_TRACE(std::string(input.name) + " to " + monitor.name);
            const Pair pair = MakePair(input.bytes(), monitor.bytes());
            ASSERT_TRUE(pair.linearInput && pair.monitor);
            const auto levels = CDisplayLevels::Prepare(pair.linearInput.get(), pair.monitor.get(),
                                                        pair.intent, kWorkingTransformFlags);
            ASSERT_TRUE(levels) << "a matrix/shaper pair gets levels";
            const Reference reference(pair.linearInput.get(), pair.monitor.get(), pair.intent);
            ASSERT_TRUE(reference.IsValid());
            const Agreement agreement = reference.Compare(*levels, DenseSample());
            EXPECT_EQ(agreement.wrong, 0u) << agreement.first;
            EXPECT_LE(agreement.largest, 1);
            RecordProperty(std::string(input.name) + " to " + monitor.name + " one off",
                           std::to_string(agreement.offByOne));
        }
}

// The check above finds a table that is off by one entry: a threshold
// moved to its neighbour's place in one channel, or a linear table
// shifted by one input value.
TEST(DisplayLevelsTest, TableOffByOneEntryIsFound)
{
    const Pair pair = MakePair(BuildSRGBProfileBytes(), testsupport::WideGamutProfileBytes());
    ASSERT_TRUE(pair.linearInput && pair.monitor);
    const auto levels = CDisplayLevels::Prepare(pair.linearInput.get(), pair.monitor.get(),
                                                pair.intent, kWorkingTransformFlags);
    ASSERT_TRUE(levels);
    const Reference reference(pair.linearInput.get(), pair.monitor.get(), pair.intent);
    ASSERT_TRUE(reference.IsValid());
    ASSERT_EQ(reference.Compare(*levels, DenseSample()).wrong, 0u);

    struct Fault
    {
        const char* what;
        void (*apply)(CDisplayLevels::Tables&);
    };
    const Fault faults[] = {
        {"green threshold 128 moved up one entry",
         [](CDisplayLevels::Tables& t) { t.thresholds[1][128] = t.thresholds[1][129]; }},
        {"red threshold 1 moved down one entry",
         [](CDisplayLevels::Tables& t) { t.thresholds[0][1] = t.thresholds[0][0]; }},
        {"blue threshold 255 moved up one entry",
         [](CDisplayLevels::Tables& t) { t.thresholds[2][255] = t.thresholds[2][256]; }},
        {"red linear table shifted by one entry",
         [](CDisplayLevels::Tables& t) {
             std::vector<float>& red = t.linear[0];
             std::copy(red.begin() + 1, red.end(), red.begin());
         }},
    };
    for (const Fault& fault : faults)
    {
        SCOPED_TRACE(fault.what);
        CDisplayLevels::Tables tables = levels->GetTables();
        fault.apply(tables);
        const CDisplayLevels broken(std::move(tables));
        EXPECT_GT(reference.Compare(broken, DenseSample()).wrong, 0u);
    }
}

// The converter's transform carries the levels where the monitor is
// matrix/shaper, and the display reader gives them; a LUT-based monitor
// keeps the floating-point transform.
TEST(DisplayLevelsTest, ConverterOffersLevelsOnlyBetweenMatrixShaperProfiles)
{
    CColorProfile srgb;
    ASSERT_TRUE(srgb.OpenFromMemory(BuildSRGBProfileBytes(), "sRGB"));
    CColorProfile wide;
    ASSERT_TRUE(wide.OpenFromMemory(testsupport::WideGamutProfileBytes(), "wide"));
    CColorProfile lutMonitor;
    ASSERT_TRUE(lutMonitor.OpenFromMemory(LutMonitorProfileBytes(), "LUT monitor"));

    CColorConverter converter{std::string()};
    ASSERT_TRUE(converter.SetProfiles(&srgb, &srgb, &wide));
    ASSERT_TRUE(converter.GetTransform());
    const CDisplayLevels* levels = converter.GetTransform()->GetDisplayLevels();
    ASSERT_TRUE(levels);

    const std::vector<RGB16> pixels = coretest::RandomPixels(4096, 7);
    CRGBImage image(64, 64);
    {
        CAccessRGBImage access(image);
        access.SetCursor(0, 0);
        access.WriteLine(pixels.data(), pixels.size());
    }
    std::vector<RGB16> expected(pixels.size());
    levels->ConvertLine(pixels.data(), expected.data(), pixels.size());
    {
        CReadRGBImage reader(image, nullptr, nullptr, converter.GetTransform());
        std::vector<RGB16> read(pixels.size());
        reader.SetCursor(0, 0);
        reader.ReadLine(read.data(), read.size());
        EXPECT_EQ(0, std::memcmp(read.data(), expected.data(), read.size() * sizeof(RGB16)));
    }
    {
        // Switched off, or with a LUT after it, the reader takes the
        // transform's 16-bit values.
        std::vector<RGB16> translated(pixels.size());
        converter.GetTransform()->Translate(pixels.data(), translated.data(), pixels.size());
        UseDisplayLevels = false;
        CReadRGBImage reader(image, nullptr, nullptr, converter.GetTransform());
        UseDisplayLevels = true;
        std::vector<RGB16> read(pixels.size());
        reader.ConvertPixels(pixels.data(), read.data(), read.size());
        EXPECT_EQ(0, std::memcmp(read.data(), translated.data(), read.size() * sizeof(RGB16)));
    }

    ASSERT_TRUE(converter.SetOutputProfile(&lutMonitor));
    ASSERT_TRUE(converter.GetTransform());
    EXPECT_EQ(converter.GetTransform()->GetDisplayLevels(), nullptr);
    const Pair pair = MakePair(BuildSRGBProfileBytes(), LutMonitorProfileBytes());
    ASSERT_TRUE(pair.linearInput && pair.monitor);
    EXPECT_FALSE(CDisplayLevels::Prepare(pair.linearInput.get(), pair.monitor.get(), pair.intent,
                                         kWorkingTransformFlags));
}

// A gamma-encoded input (not near linear) would be resampled by LittleCMS
// into a grid: no levels for it.
TEST(DisplayLevelsTest, EncodedInputGetsNoLevels)
{
    const LcmsProfilePtr input(cmsCreate_sRGBProfile());
    const LcmsProfilePtr output(cmsCreate_sRGBProfile());
    EXPECT_FALSE(CDisplayLevels::Prepare(input.get(), output.get(), INTENT_PERCEPTUAL, 0));
}

} // namespace
