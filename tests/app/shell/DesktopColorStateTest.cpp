// The desktop's outputs' colour state as the program reads it: KWin 6's
// kwinoutputconfig.json by connector, the session telling the desktops
// apart (Plasma 5 and X11 sessions convert nothing).

#include "app/shell/DesktopColorState.h"

#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testsupport::PrivateUserFolders;

// KWin 6.3's file as System Settings leaves it: two outputs, one of them
// twice (another monitor once on the same connector comes first).
std::string KWinConfig(const std::string& iccPath)
{
    // The "outputs" section lists DP-2 with source EDID, DP-1 with source ICC and the given path,
    // and HDMI-A-1 with source sRGB and no edidHash. A "setups" section follows. The path is
    // spliced into the JSON string as it stands.
    return "[\n"
           " {\"name\": \"outputs\", \"data\": [\n"
           "  {\"connectorName\": \"DP-2\", \"edidHash\": \"00\", \"colorProfileSource\": \"EDID\","
           "   \"iccProfilePath\": \"\", \"highDynamicRange\": false},\n"
           "  {\"connectorName\": \"DP-1\", \"edidHash\": \"11\", \"colorProfileSource\": \"ICC\","
           "   \"iccProfilePath\": \"" +
           iccPath +
           "\", \"highDynamicRange\": false},\n"
           "  {\"connectorName\": \"HDMI-A-1\", \"colorProfileSource\": \"sRGB\","
           "   \"iccProfilePath\": \"\"}\n"
           " ]},\n"
           " {\"name\": \"setups\", \"data\": [{\"lidClosed\": false, \"outputs\": []}]}\n"
           "]\n";
}

// Each connector is looked up in the same file. The connector alone must find the entry, as the
// HDMI-A-1 entry shows: it has no edidHash.
TEST(DesktopColorStateTest, ReadsKWinsOutputsByConnector)
{
    PrivateUserFolders folders;
    const std::string icc = folders.File("wide.icc");
    testsupport::WriteBinaryFile(icc, testsupport::WideGamutProfileBytes());
    const std::string config = folders.File("kwinoutputconfig.json");
    testsupport::WriteTextFile(config, KWinConfig(icc));

    struct Case
    {
        const char* connector;
        bool found;
        KWinColorSource source;
        std::string path;
    };
    // A connector absent from the file must give false, with the source Unknown and the path
    // empty.
    for (const Case& c : {Case{"DP-1", true, KWinColorSource::ICC, icc},
                          Case{"DP-2", true, KWinColorSource::EDID, ""},
                          Case{"HDMI-A-1", true, KWinColorSource::SRGB, ""},
                          Case{"Virtual-0", false, KWinColorSource::Unknown, ""}})
    {
        SCOPED_TRACE(c.connector);
        // Each case starts from Unknown and an empty path, so a failed lookup shows what it leaves
        // behind.
        KWinColorSource source = KWinColorSource::Unknown;
        std::string path;
        EXPECT_EQ(ReadKWinOutputColor(config, QString::fromLatin1(c.connector), source, path),
                  c.found);
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(path, c.path);
    }
    KWinColorSource source = KWinColorSource::Unknown;
    std::string path;
    // A missing file reads as not found.
    EXPECT_FALSE(ReadKWinOutputColor(folders.File("none.json"), "DP-1", source, path));
}

// Which desktop converts: Plasma 6 in a Wayland session (the profile's
// description read from its file), never Plasma 5, X11 sessions or
// another desktop.
TEST(DesktopColorStateTest, OnlyPlasma6InAWaylandSessionIsKWinConverting)
{
    PrivateUserFolders folders;
    const std::string icc = folders.File("wide.icc");
    testsupport::WriteBinaryFile(icc, testsupport::WideGamutProfileBytes());
    // Stands in for the desktop's config folder: the reader is expected to find
    // kwinoutputconfig.json directly under it.
    const std::string home = folders.File("config/");
    std::filesystem::create_directories(home);
    testsupport::WriteTextFile(home + "kwinoutputconfig.json", KWinConfig(icc));

    // Every environment shares the same configHome. Only the platform, the desktop, the session
    // version and the Wayland flag vary between the cases.
    const auto env = [&](const char* platform, const char* desktop, const char* version,
                         bool wayland) {
        CDesktopColorState::Environment e;
        e.platformName = QString::fromLatin1(platform);
        e.currentDesktop = QString::fromLatin1(desktop);
        e.kdeSessionVersion = QString::fromLatin1(version);
        e.waylandSession = wayland;
        e.configHome = home;
        return e;
    };
    // Native Wayland on Plasma 6 gives the ICC source and path recorded for DP-1.
    const OutputColorState native =
        CDesktopColorState(env("wayland", "KDE", "6", true)).ColorStateOfOutput("DP-1");
    EXPECT_EQ(native.compositor, DesktopCompositor::KWin);
    EXPECT_FALSE(native.viaXWayland);
    EXPECT_EQ(native.kwinSource, KWinColorSource::ICC);
    EXPECT_EQ(native.kwinIccPath, icc);
    // The description must differ from the file name, so it is taken from the profile's contents.
    EXPECT_FALSE(native.kwinIccDescription.empty());
    EXPECT_NE(native.kwinIccDescription, "wide.icc");
    EXPECT_TRUE(CompositorConvertsSurfaces(native));

    // Platform "xcb" inside a Wayland session marks the program as running through XWayland.
    const OutputColorState xwayland =
        CDesktopColorState(env("xcb", "KDE", "6", true)).ColorStateOfOutput("DP-1");
    EXPECT_TRUE(xwayland.viaXWayland);
    // Through XWayland the view targets a parametric sRGB description without describing its
    // surface.
    const ViewColorTarget throughXWayland = DecideViewColorTarget(xwayland, "display");
    EXPECT_EQ(throughXWayland.kind, ViewTargetKind::Parametric);
    EXPECT_FALSE(throughXWayland.describeSurface);
    EXPECT_EQ(throughXWayland.description, KWinSRGBDescription());

    // Plasma 5, Plasma 6 outside a Wayland session, and sway all count as another compositor that
    // converts nothing.
    for (const CDesktopColorState::Environment& e :
         {env("xcb", "KDE", "5", true), env("xcb", "KDE", "6", false),
          env("wayland", "sway", "", true)})
    {
        // The label joins the desktop and the version, for example "KDE5" or "sway".
        SCOPED_TRACE(e.currentDesktop.toStdString() + e.kdeSessionVersion.toStdString());
        const OutputColorState state = CDesktopColorState(e).ColorStateOfOutput("DP-1");
        EXPECT_EQ(state.compositor, DesktopCompositor::Other);
        EXPECT_FALSE(CompositorConvertsSurfaces(state));
    }
}

} // namespace
