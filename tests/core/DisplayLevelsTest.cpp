// Display levels against LittleCMS's own 16-bit-in, 8-bit-out transform
// with the same intent and flags: for the matrix/shaper pairs the display
// meets (linear input in sRGB, Adobe-RGB-like, P3-like and a D50 wide
// space; monitors of LittleCMS's, the wizard's and the tray agent's making,
// sRGB, the wide-gamut profiles of the tests, and measured monitors with a
// raised black under every intent, with and without black-point
// compensation) every 16-bit value of each channel alone, the grey axis
// and random pixels get LittleCMS's 8-bit level exactly. Output curves
// whose level falls where the pixels reach are refused or exact. A table
// off by one entry fails the same check; a LUT-based monitor keeps the
// transform.

#include "core/ColorConverter.h"
#include "core/DisplayLevels.h"
#include "core/ImageAccess.h"
#include "core/RGBImage.h"
#include "core/SRGBProfile.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

struct TransformDeleter
{
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// How the levels of a list of pixels compare with LittleCMS's transform.
struct Agreement
{
    std::size_t wrong = 0; // channel values that differ
    std::string first;     // the first wrong one, described
};

class Reference
{
public:
    Reference(cmsHPROFILE input, cmsHPROFILE output, cmsUInt32Number intent,
              cmsUInt32Number flags = kWorkingTransformFlags)
        : m_to8(cmsCreateTransform(input, TYPE_RGB_16, output, TYPE_RGB_8, intent,
                                   flags | cmsFLAGS_NOCACHE))
    {}
    bool IsValid() const { return m_to8 != nullptr; }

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
            const std::uint16_t got[3] = {ours[i].r, ours[i].g, ours[i].b};
            for (std::size_t c = 0; c < 3; ++c)
            {
                const int want = expected[i * 3 + c];
                if (got[c] == want * 257)
                    continue;
                if (result.wrong++ == 0)
                    result.first = "pixel (" + std::to_string(pixels[i].r) + ", " +
                                   std::to_string(pixels[i].g) + ", " +
                                   std::to_string(pixels[i].b) + ") channel " +
                                   std::to_string(c) + ": " + std::to_string(got[c] / 257.0) +
                                   " against " + std::to_string(want);
            }
        }
        return result;
    }

private:
    Transform m_to8;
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
    ASSERT_TRUE(lutMonitor.OpenFromMemory(testsupport::LutMonitorProfileBytes(), "LUT monitor"));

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
    const Pair pair = MakePair(BuildSRGBProfileBytes(), testsupport::LutMonitorProfileBytes());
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

// ------------------------------------------------ raised black, every intent

// A matrix/shaper monitor profile as LittleCMS writes one (D65 white, the
// curve in all three channels, a parametric curve as 'para'), marked with
// the given ICC version. (LittleCMS itself would write a version-2
// profile's parametric curve as a table; fitting programs write 'para'
// into version-2 profiles too.)
Bytes CurveMonitorBytes(const Primaries& p, cmsToneCurve* curve, double version)
{
    const cmsCIExyY white{p.wx, p.wy, 1.0};
    const cmsCIExyYTRIPLE primaries{{p.rx, p.ry, 1.0}, {p.gx, p.gy, 1.0}, {p.bx, p.by, 1.0}};
    Bytes bytes;
    if (!curve)
        return bytes;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    if (cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves))
    {
        bytes = coretest::SaveLcmsProfile(profile);
    }
    cmsFreeToneCurve(curve);
    if (version < 4.0 && bytes.size() > 100)
    {
        // Major version 2, minor 1; no profile ID.
        bytes[8] = 0x02;
        bytes[9] = 0x10;
        std::fill(bytes.begin() + 84, bytes.begin() + 100, std::uint8_t{0});
    }
    return bytes;
}

// A gamma 2.2 table of 1024 entries over a black of 0.25 % of white.
cmsToneCurve* RaisedBlackTable()
{
    std::vector<cmsUInt16Number> table(1024);
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const double x = static_cast<double>(i) / 1023.0;
        const double y = 0.0025 + 0.9975 * std::pow(x, 2.2);
        table[i] = static_cast<cmsUInt16Number>(std::lround(y * 65535.0));
    }
    return cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()),
                                        table.data());
}

// Y = (a X + b)^2.2 + c from X = -b/a = 0.001, c below: a power law over
// an offset black (ICC function 2).
cmsToneCurve* OffsetPowerCurve()
{
    const double c = 0.002;
    const double a = std::pow(1.0 - c, 1.0 / 2.2) / 0.999;
    const double params[4] = {2.2, a, -0.001 * a, c};
    return cmsBuildParametricToneCurve(nullptr, 3, params);
}

// sRGB's curve lifted onto a black of 0.3 % (ICC function 4: offsets e and
// f on both parts).
cmsToneCurve* OffsetSRGBCurve()
{
    const double k = 0.997;
    const double params[7] = {2.4,           std::pow(k, 1.0 / 2.4) / 1.055,
                              0.055 * std::pow(k, 1.0 / 2.4) / 1.055,
                              k / 12.92,     0.04045, 0.003, 0.003};
    return cmsBuildParametricToneCurve(nullptr, 5, params);
}

struct Monitor
{
    const char* name;
    Bytes (*bytes)();
};

const Monitor kRaisedBlackMonitors[] = {
    {"table TRC v2", [] { return CurveMonitorBytes(kP3Primaries, RaisedBlackTable(), 2.1); }},
    {"table TRC v4", [] { return CurveMonitorBytes(kP3Primaries, RaisedBlackTable(), 4.3); }},
    {"type-3 curve with offset v2",
     [] { return CurveMonitorBytes(coretest::kWidePrimaries, OffsetPowerCurve(), 2.1); }},
    {"type-3 curve with offset v4",
     [] { return CurveMonitorBytes(coretest::kWidePrimaries, OffsetPowerCurve(), 4.3); }},
    {"type-4 curve with offset v2",
     [] { return CurveMonitorBytes(coretest::kSRGBPrimaries, OffsetSRGBCurve(), 2.1); }},
    {"type-4 curve with offset v4",
     [] { return CurveMonitorBytes(coretest::kSRGBPrimaries, OffsetSRGBCurve(), 4.3); }},
    {"measured, ArgyllCMS-like v2.2",
     [] { return testsupport::MeasuredMonitorProfileBytes(false); }},
    {"measured, ArgyllCMS-like v4", [] { return testsupport::MeasuredMonitorProfileBytes(true); }},
};

// Every value of each channel alone, the grey axis, 100,000 random pixels.
const std::vector<RGB16>& ChannelGreyAndRandomSample()
{
    static const std::vector<RGB16> sample = [] {
        const std::vector<RGB16>& dense = DenseSample();
        return std::vector<RGB16>(dense.begin(), dense.begin() + 4 * 65536 + 100000);
    }();
    return sample;
}

class RaisedBlackMonitor : public ::testing::TestWithParam<Monitor>
{};

// Under each intent, with and without black-point compensation, the pair
// gets levels, and they are LittleCMS's. Compensation puts a matrix stage
// with an offset between the profiles' matrices.
TEST_P(RaisedBlackMonitor, TakesExactLevelsUnderEveryIntent)
{
    const Bytes monitorBytes = GetParam().bytes();
    ASSERT_FALSE(monitorBytes.empty());
    const Pair pair = MakePair(BuildSRGBProfileBytes(), monitorBytes);
    ASSERT_TRUE(pair.linearInput && pair.monitor);
    for (cmsUInt32Number intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC,
                                   INTENT_SATURATION, INTENT_ABSOLUTE_COLORIMETRIC})
        for (cmsUInt32Number bpc :
             {0U, static_cast<cmsUInt32Number>(cmsFLAGS_BLACKPOINTCOMPENSATION)})
        {
            SCOPED_TRACE("intent " + std::to_string(intent) + (bpc ? " with" : " without") +
                         " black-point compensation");
            const cmsUInt32Number flags = kWorkingTransformFlags | bpc;
            const auto levels =
                CDisplayLevels::Build(pair.linearInput.get(), pair.monitor.get(), intent, flags);
            ASSERT_TRUE(levels) << "a raised-black matrix/shaper monitor gets levels";
            if (bpc && intent != INTENT_ABSOLUTE_COLORIMETRIC)
            {
                EXPECT_GT(levels->GetTables().stages.size(), 1u)
                    << "compensation adds a stage with an offset";
            }
            const Reference reference(pair.linearInput.get(), pair.monitor.get(), intent, flags);
            ASSERT_TRUE(reference.IsValid());
            const Agreement agreement = reference.Compare(*levels, ChannelGreyAndRandomSample());
            EXPECT_EQ(agreement.wrong, 0u) << agreement.first;
        }
}

INSTANTIATE_TEST_SUITE_P(DisplayLevelsTest, RaisedBlackMonitor,
                         ::testing::ValuesIn(kRaisedBlackMonitors),
                         [](const ::testing::TestParamInfo<Monitor>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// The converter's transform for a version-4 raised-black monitor (black-point
// compensation under the perceptual intent that sRGB's header asks for)
// carries the levels, so the display takes them.
TEST(DisplayLevelsTest, ConverterOffersLevelsForARaisedBlackMonitor)
{
    CColorProfile srgb;
    ASSERT_TRUE(srgb.OpenFromMemory(BuildSRGBProfileBytes(), "sRGB"));
    CColorProfile measured;
    ASSERT_TRUE(
        measured.OpenFromMemory(testsupport::MeasuredMonitorProfileBytes(true), "measured"));
    CColorConverter converter{std::string()};
    ASSERT_TRUE(converter.SetProfiles(&srgb, &srgb, &measured));
    ASSERT_TRUE(converter.GetTransform());
    const CDisplayLevels* levels = converter.GetTransform()->GetDisplayLevels();
    ASSERT_TRUE(levels);
    EXPECT_GT(levels->GetTables().stages.size(), 1u);
}

// Without its error bound the folded map is taken at its word next to the
// thresholds, and some pixels come out one level away from LittleCMS: the
// bound is what keeps several stages exact.
TEST(DisplayLevelsTest, FoldedStagesWithoutTheirBoundAreFound)
{
    const Pair pair =
        MakePair(BuildSRGBProfileBytes(), testsupport::MeasuredMonitorProfileBytes(true));
    ASSERT_TRUE(pair.linearInput && pair.monitor);
    const auto levels = CDisplayLevels::Prepare(pair.linearInput.get(), pair.monitor.get(),
                                                INTENT_PERCEPTUAL, kWorkingTransformFlags);
    ASSERT_TRUE(levels);
    ASSERT_GT(levels->GetTables().stages.size(), 1u);
    const Reference reference(pair.linearInput.get(), pair.monitor.get(), INTENT_PERCEPTUAL);
    ASSERT_TRUE(reference.IsValid());
    ASSERT_EQ(reference.Compare(*levels, DenseSample()).wrong, 0u);

    CDisplayLevels::Tables tables = levels->GetTables();
    tables.foldError = {};
    const CDisplayLevels unguarded(std::move(tables));
    EXPECT_GT(reference.Compare(unguarded, DenseSample()).wrong, 0u);
}

// ------------------------------------------------ curves whose level falls

// Output curves that LittleCMS inverts into a level that falls somewhere:
// refused where the pixels reach the fall, exact where they do not.
TEST(DisplayLevelsTest, OutputCurvesWhoseLevelFallsAreRefusedOrExact)
{
    enum class Expect
    {
        Refused,
        Taken,
        Either
    };
    struct Case
    {
        const char* what;
        Bytes (*input)();
        Bytes (*monitor)();
        Expect expect;
    };
    const auto flatToe = [] {
        // Y = c = 0 from X = 0 to -b/a = 0.347: LittleCMS's inverse gives
        // 0 at exactly y = 0 and -b/a below it.
        const double params[4] = {0.509, 0.570, -0.198, 0.0};
        return CurveMonitorBytes(coretest::kSRGBPrimaries,
                                 cmsBuildParametricToneCurve(nullptr, 3, params), 4.3);
    };
    const auto steepToe = [] {
        // Y = -32768 X below d = 0: unused on [0, 1], but the inverse
        // climbs to 2 at y = -65536.
        const double params[7] = {2.2, 1.0, 0.0, -32768.0, 0.0, 0.0, 0.0};
        return CurveMonitorBytes(coretest::kSRGBPrimaries,
                                 cmsBuildParametricToneCurve(nullptr, 5, params), 4.3);
    };
    const auto fallingToe = [] {
        // Y = 0.05 - 0.5 X below d = 0.1: the inverse falls from level 128
        // at y = -0.2 to level 26 at y = 0.
        const double params[7] = {2.2, 1.0, 0.0, -0.5, 0.1, 0.0, 0.05};
        return CurveMonitorBytes(coretest::kSRGBPrimaries,
                                 cmsBuildParametricToneCurve(nullptr, 5, params), 4.3);
    };
    const Case cases[] = {
        {"type 3 with a flat toe, sRGB input", [] { return BuildSRGBProfileBytes(); }, flatToe,
         Expect::Either},
        {"type 3 with a flat toe, wide input", [] { return testsupport::WideGamutProfileBytes(); },
         flatToe, Expect::Refused},
        {"type 5 with c = -32768, d = 0, sRGB input", [] { return BuildSRGBProfileBytes(); },
         steepToe, Expect::Taken},
        {"type 5 with c = -32768, d = 0, wide input",
         [] { return testsupport::WideGamutProfileBytes(); }, steepToe, Expect::Taken},
        {"type 5 with a falling toe, sRGB input", [] { return BuildSRGBProfileBytes(); },
         fallingToe, Expect::Either},
        {"type 5 with a falling toe, wide input",
         [] { return testsupport::WideGamutProfileBytes(); }, fallingToe, Expect::Refused},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Pair pair = MakePair(c.input(), c.monitor());
        ASSERT_TRUE(pair.linearInput && pair.monitor);
        const auto levels = CDisplayLevels::Build(pair.linearInput.get(), pair.monitor.get(),
                                                  pair.intent, kWorkingTransformFlags);
        if (c.expect != Expect::Either)
        {
            EXPECT_EQ(levels != nullptr, c.expect == Expect::Taken);
        }
        if (!levels)
            continue;
        const Reference reference(pair.linearInput.get(), pair.monitor.get(), pair.intent);
        ASSERT_TRUE(reference.IsValid());
        const Agreement agreement = reference.Compare(*levels, DenseSample());
        EXPECT_EQ(agreement.wrong, 0u) << agreement.first;
    }
}

} // namespace
