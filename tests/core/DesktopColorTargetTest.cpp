/*
 * Checks how the view picks its colour target from what the desktop reports about an output, and
 * how a parametric output description becomes an ICC profile. A table of KWin, mutter and plain
 * X11 output states, each with the expected kind, surface flag, description and text, is run
 * through DecideViewColorTarget. The profile tests build bytes with BuildParametricProfileBytes
 * and judge them through LittleCMS transforms against the sRGB reference profile and against plain
 * power laws. They also open the bytes with CColorProfile, and they check that HDR or unusable
 * descriptions yield no bytes.
 */
#include "core/DesktopColorTarget.h"

#include "core/ColorProfile.h"
#include "core/SRGBProfile.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A wide-gamut display (Adobe Wide Gamut RGB's primaries, D50 white) as
// KWin's get_information tells an output with such a profile.
ParametricColor WideGamut(ColorTransfer transfer = ColorTransfer::Gamma22, double power = 0)
{
    // Defaults to gamma 2.2 with a power of 0; the Power cases pass 2.4 or 2.6, and Power with 0.0
    // is one of the descriptions refused at the end of the file.
    ParametricColor d;
    d.primaries = ColorPrimaries{0.7347, 0.2653, 0.1152, 0.8264, 0.1566, 0.0177, 0.3457, 0.3585};
    d.transfer = transfer;
    d.power = power;
    return d;
}

// The path and description are filled so that single cases can clear one of them: an empty
// description makes the text fall back to the path's file name, "wide.icc", and an empty path
// sends the view to the display's profile.
OutputColorState KWinOutput(KWinColorSource source, bool protocol, ParametricColor output)
{
    OutputColorState s;
    s.compositor = DesktopCompositor::KWin;
    s.kwinSource = source;
    s.kwinIccPath = "/home/u/.local/share/icc/wide.icc";
    s.kwinIccDescription = "Wide Gamut RGB";
    s.colorManagerOffered = protocol;
    s.outputDescription = output;
    return s;
}

// The output always tells the sRGB description; only the colour mode tells the cases apart, with 0
// giving the display's profile and kMutterColorModeBT2100 giving sRGB.
OutputColorState MutterOutput(int colorMode, bool protocol)
{
    OutputColorState s;
    s.compositor = DesktopCompositor::Mutter;
    s.mutterColorMode = colorMode;
    s.colorManagerOffered = protocol;
    s.outputDescription = SRGBDescription();
    return s;
}

// One row of the decision table; the test compares description only when kind is not
// DisplayProfile.
struct DecisionCase
{
    const char* name;
    OutputColorState output;
    ViewTargetKind kind;
    bool describe;
    ParametricColor description; // when describe or not DisplayProfile
    std::string text;
};

const std::string kDisplay = "My Calibrated Monitor";
const std::string kSRGB = "sRGB IEC61966-2.1";
const std::string kKWinSRGB = "KWin: sRGB (gamma 2.2)";

std::vector<DecisionCase> DecisionTable()
{
    std::vector<DecisionCase> t;
    // A default description for the display-profile rows, where the test does not compare it.
    const ParametricColor none;
    // The desktops that pass pixels through: the display's profile.
    t.push_back({"X11 or another compositor", OutputColorState{}, ViewTargetKind::DisplayProfile,
                 false, none, kDisplay});
    t.push_back({"KWin without a profile (sRGB)",
                 KWinOutput(KWinColorSource::SRGB, true, SRGBDescription()),
                 ViewTargetKind::DisplayProfile, false, none, kDisplay});
    // An immediately invoked lambda takes a helper's state and changes one field, so that the row
    // can stay inside the braced list.
    t.push_back({"KWin, source ICC without a path",
                 [] {
                     auto s = KWinOutput(KWinColorSource::ICC, true, WideGamut());
                     s.kwinIccPath.clear();
                     return s;
                 }(),
                 ViewTargetKind::DisplayProfile, false, none, kDisplay});
    t.push_back({"mutter in its default mode", MutterOutput(0, true),
                 ViewTargetKind::DisplayProfile, false, none, kDisplay});
    // KWin converting, with the protocol: the output's own description.
    t.push_back({"KWin ICC, protocol", KWinOutput(KWinColorSource::ICC, true, WideGamut()),
                 ViewTargetKind::Parametric, true, WideGamut(), "KWin: Wide Gamut RGB"});
    t.push_back({"KWin ICC, protocol, power 2.4",
                 KWinOutput(KWinColorSource::ICC, true, WideGamut(ColorTransfer::Power, 2.4)),
                 ViewTargetKind::Parametric, true, WideGamut(ColorTransfer::Power, 2.4),
                 "KWin: Wide Gamut RGB"});
    // Without a description read from the ICC file, the text falls back to the file name of
    // kwinIccPath.
    t.push_back({"KWin ICC without a readable description",
                 [] {
                     auto s = KWinOutput(KWinColorSource::ICC, true, WideGamut());
                     s.kwinIccDescription.clear();
                     return s;
                 }(),
                 ViewTargetKind::Parametric, true, WideGamut(), "KWin: wide.icc"});
    t.push_back({"KWin EDID, protocol", KWinOutput(KWinColorSource::EDID, true, WideGamut()),
                 ViewTargetKind::Parametric, true, WideGamut(),
                 "KWin: ディスプレイの EDID の色空間"});
    // KWin converting, without a usable description: sRGB as KWin reads it
    // (gamma 2.2).
    t.push_back({"KWin ICC, no protocol", KWinOutput(KWinColorSource::ICC, false, WideGamut()),
                 ViewTargetKind::Parametric, false, KWinSRGBDescription(), kKWinSRGB});
    // Through XWayland the surface is not described even though the protocol is offered, as in the
    // no-protocol row; the three rows below keep describe true because the protocol is there but
    // the output's description is unusable.
    t.push_back({"KWin ICC through XWayland",
                 [] {
                     auto s = KWinOutput(KWinColorSource::ICC, true, WideGamut());
                     s.viaXWayland = true;
                     return s;
                 }(),
                 ViewTargetKind::Parametric, false, KWinSRGBDescription(), kKWinSRGB});
    // A default ParametricColor stands for an output the compositor described nothing about, so
    // the target is KWin's gamma-2.2 reading of sRGB.
    t.push_back({"KWin ICC, output not told (no get_information)",
                 KWinOutput(KWinColorSource::ICC, true, ParametricColor{}), ViewTargetKind::Parametric,
                 true, KWinSRGBDescription(), kKWinSRGB});
    // A PQ transfer is refused here just as BuildParametricProfileBytes refuses to make a profile
    // of it.
    t.push_back({"KWin EDID on an HDR output (PQ)",
                 KWinOutput(KWinColorSource::EDID, true, WideGamut(ColorTransfer::PQ)),
                 ViewTargetKind::Parametric, true, KWinSRGBDescription(), kKWinSRGB});
    // Green placed on red collapses the gamut triangle, so the description cannot be used.
    t.push_back({"KWin ICC, degenerate primaries",
                 [] {
                     auto s = KWinOutput(KWinColorSource::ICC, true, WideGamut());
                     s.outputDescription.primaries.gx = s.outputDescription.primaries.rx;
                     s.outputDescription.primaries.gy = s.outputDescription.primaries.ry;
                     return s;
                 }(),
                 ViewTargetKind::Parametric, true, KWinSRGBDescription(), kKWinSRGB});
    // mutter's HDR mode: sRGB, said so.
    t.push_back({"mutter HDR, protocol", MutterOutput(kMutterColorModeBT2100, true),
                 ViewTargetKind::SRGB, true, SRGBDescription(), "GNOME（HDR モード）: " + kSRGB});
    // Without the protocol the target and text stay the same; only describeSurface turns false.
    t.push_back({"mutter HDR, no protocol", MutterOutput(kMutterColorModeBT2100, false),
                 ViewTargetKind::SRGB, false, SRGBDescription(), "GNOME（HDR モード）: " + kSRGB});
    t.push_back({"mutter HDR through XWayland",
                 [] {
                     auto s = MutterOutput(kMutterColorModeBT2100, true);
                     s.viaXWayland = true;
                     return s;
                 }(),
                 ViewTargetKind::SRGB, false, SRGBDescription(), "GNOME（HDR モード）: " + kSRGB});
    return t;
}

TEST(DesktopColorTargetTest, EachOutputStateHasItsTarget)
{
    for (const DecisionCase& c : DecisionTable())
    {
        SCOPED_TRACE(c.name);
        // The display profile's name is passed as kDisplay, and every DisplayProfile row expects
        // that name as its text.
        const ViewColorTarget target = DecideViewColorTarget(c.output, kDisplay);
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.describeSurface, c.describe);
        if (c.kind != ViewTargetKind::DisplayProfile)
        {
            EXPECT_EQ(target.description, c.description);
        }
        EXPECT_EQ(target.text, c.text);
        // Never a conversion to the display's profile where the compositor
        // converts from sRGB or from a description.
        EXPECT_EQ(target.kind == ViewTargetKind::DisplayProfile,
                  !CompositorConvertsSurfaces(c.output));
    }
}

// ---- The description as a profile ----------------------------------------

struct Lcms
{
    // h is null when LittleCMS cannot parse the bytes; the destructor closes only a handle that
    // was opened.
    explicit Lcms(const Bytes& bytes)
        : h(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())))
    {
    }
    ~Lcms()
    {
        if (h)
            cmsCloseProfile(h);
    }
    cmsHPROFILE h;
};

// Converts one pixel in doubles under the relative colorimetric intent. Out stays {-1, -1, -1}
// when a profile or the transform cannot be made, which is far from every expected value, so the
// EXPECT_NEAR checks fail.
std::array<double, 3> Convert(const Bytes& from, const Bytes& to, std::array<double, 3> rgb)
{
    Lcms a(from);
    Lcms b(to);
    std::array<double, 3> out{-1, -1, -1};
    if (!a.h || !b.h)
        return out;
    cmsHTRANSFORM t =
        cmsCreateTransform(a.h, TYPE_RGB_DBL, b.h, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!t)
        return out;
    cmsDoTransform(t, rgb.data(), out.data(), 1);
    cmsDeleteTransform(t);
    return out;
}

// Relative luminance of an RGB value in the profile.
double Luminance(const Bytes& profile, double value)
{
    // Converts a grey of the given value to XYZ and divides Y by D50 white's Y, so that the
    // profile's white gives 1; for the gamma 2.2 wide profile, 0.5 should give 0.5^2.2 ≈ 0.218.
    Lcms a(profile);
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    double rgb[3] = {value, value, value};
    cmsCIEXYZ out{};
    cmsHTRANSFORM t = cmsCreateTransform(a.h, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsDoTransform(t, rgb, &out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
    return out.Y / cmsD50_XYZ()->Y;
}

TEST(DesktopColorTargetTest, TheSRGBDescriptionIsTheSRGBProfile)
{
    // Made by another writer (the colour directory's own sRGB profile).
    const Bytes made = BuildParametricProfileBytes(SRGBDescription(), "sRGB");
    // The tolerance of 1.5/255 allows about one and a half 8-bit levels. The grey of 0.03 lies
    // below sRGB's 0.04045 break, so the check also covers the curve's linear toe.
    const Bytes reference = BuildSRGBProfileBytes();
    ASSERT_FALSE(made.empty());
    for (const std::array<double, 3>& rgb : {std::array<double, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                             {0.2, 0.5, 0.8}, {0.03, 0.03, 0.03}})
    {
        const auto out = Convert(made, reference, rgb);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], rgb[i], 1.5 / 255) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
}

TEST(DesktopColorTargetTest, AWideGamutDescriptionKeepsItsGamutAndCurve)
{
    const Bytes wide = BuildParametricProfileBytes(WideGamut(), "KWin: Wide Gamut RGB");
    ASSERT_FALSE(wide.empty());
    // sRGB's red lies well inside the wide gamut: less than full red there,
    // with some green.
    const auto red = Convert(BuildSRGBProfileBytes(), wide, {1, 0, 0});
    EXPECT_LT(red[0], 0.95);
    EXPECT_GT(red[1], 0.1);
    // Its own red stays its own.
    const auto own = Convert(wide, wide, {1, 0, 0});
    EXPECT_NEAR(own[0], 1.0, 1e-3);
    // The transfer function: gamma 2.2, a power, linear.
    EXPECT_NEAR(Luminance(wide, 0.5), std::pow(0.5, 2.2), 2e-3);
    // A power of 2.6 should put 0.5 at about 0.165, and the linear curve should leave it at 0.5.
    EXPECT_NEAR(Luminance(BuildParametricProfileBytes(WideGamut(ColorTransfer::Power, 2.6), "p"),
                          0.5),
                std::pow(0.5, 2.6), 2e-3);
    EXPECT_NEAR(Luminance(BuildParametricProfileBytes(WideGamut(ColorTransfer::Linear), "l"), 0.5),
                0.5, 2e-3);

    // The project's own reader opens it and tells its description.
    CColorProfile opened;
    // The description given to BuildParametricProfileBytes must come back from the project's
    // reader as the profile's description text.
    ASSERT_TRUE(opened.OpenFromMemory(wide, "KWin: Wide Gamut RGB"));
    std::string text;
    ASSERT_TRUE(opened.GetDescription(text));
    EXPECT_EQ(text, "KWin: Wide Gamut RGB");
}

TEST(DesktopColorTargetTest, NoProfileIsMadeOfAnHdrOrUnusableDescription)
{
    // Each of these yields empty bytes: a PQ transfer, an unknown transfer, a default description
    // and a power curve of 0.
    EXPECT_TRUE(BuildParametricProfileBytes(WideGamut(ColorTransfer::PQ), "x").empty());
    EXPECT_TRUE(BuildParametricProfileBytes(WideGamut(ColorTransfer::Unknown), "x").empty());
    EXPECT_TRUE(BuildParametricProfileBytes(ParametricColor{}, "x").empty());
    EXPECT_TRUE(BuildParametricProfileBytes(WideGamut(ColorTransfer::Power, 0.0), "x").empty());
}

} // namespace
