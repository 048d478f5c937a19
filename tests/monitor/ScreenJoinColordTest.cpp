// The join of screens with monitors by the desktop's own word, against
// colord itself on a private bus: display devices made as mutter makes them
// on X11 (XRANDR_name the X output's name, OutputEdidMd5 the MD5 of the
// connector's whole EDID, and mutter's other metadata), read through
// colord's worker as the window reads them, decide which monitor each
// screen shows where the screens' names (a driver that counts its outputs
// otherwise than the kernel) and models (none) do not; each screen's window
// then gets its own monitor's profile.

#include "monitor/EnumDisplay.h"

#include "platform/ColorDirectory.h"
#include "platform/ColorManagerClient.h"
#include "platform/Md5.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/RealColord.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(ScreenJoinColordTest, DevicesMadeAsMutterMakesThemDecideWhichMonitorAScreenShows)
{
    testsupport::PrivateUserFolders user;
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();

    // Two monitors on connectors of the test's own, each EDID with an
    // extension block, as most monitors' are: the MD5 is of all of it.
    const auto withExtension = [](std::vector<std::uint8_t> edid) {
        edid.resize(2 * platform::kEdidBlockSize, 0);
        edid[126] = 1;
        edid[127] = static_cast<std::uint8_t>(edid[127] - 1);
        edid[128] = 0x02;
        return edid;
    };
    const std::vector<std::uint8_t> first = withExtension(platform::BuildEdid({}));
    const std::vector<std::uint8_t> second = withExtension(
        platform::BuildEdid({.product = 0x5678, .name = "QB SIM 32", .serial = "SIM0002"}));
    const std::string root = user.File("drm");
    for (const auto& [connector, edid] :
         {std::pair("card0-DP-1", &first), std::pair("card0-DP-3", &second)})
    {
        std::filesystem::create_directories(root + "/" + connector);
        testsupport::WriteTextFile(root + "/" + connector + "/status", "connected\n");
        testsupport::WriteBinaryFile(root + "/" + connector + "/edid", *edid);
    }
    const std::string firstId = "MONITOR\\QBX1234\\card0-DP-1";
    const std::string secondId = "MONITOR\\QBX5678\\card0-DP-3";
    ASSERT_TRUE(platform::AssociateDisplayProfile(firstId, "6500K_22_QBX1234.icm"));
    ASSERT_TRUE(platform::AssociateDisplayProfile(secondId, "AdobeRGB1998.icc"));

    // The X driver's outputs DP-0 and DP-2 (the kernel's DP-1 and DP-3),
    // the second listed first; no model, no EDID from the X server.
    std::vector<ScreenFacts> facts(2);
    facts[0].name = "DP-2";
    facts[1].name = "DP-0";
    int places[2] = {};
    QScreen* secondScreen = reinterpret_cast<QScreen*>(&places[0]);
    QScreen* firstScreen = reinterpret_cast<QScreen*>(&places[1]);
    const std::vector<QScreen*> screens = {secondScreen, firstScreen};
    const auto profileOf = [&](const CEnumDisplay& displays, const QScreen* screen) {
        const std::vector<std::string> names = platform::DisplayProfileSources(
            DisplayDeviceIdOf(displays, screen, firstScreen, QString()).toStdString());
        return names.empty() ? std::string() : names.front();
    };

    // colord without the desktop's devices: neither screen is told.
    CEnumDisplay displays(root);
    ASSERT_EQ(displays.Count, 2);
    platform::RequestColorManagerDisplays();
    ASSERT_TRUE(platform::WaitForColorManagerWork(20000));
    displays.JoinScreens(facts, screens, platform::CachedColorManagerDisplayOutputs());
    EXPECT_EQ(profileOf(displays, firstScreen), "");
    EXPECT_EQ(profileOf(displays, secondScreen), "");

    // The devices as mutter makes them.
    for (const auto& [output, edid, model, serial] :
         {std::tuple("DP-0", &first, "QB SIM 24", "SIM0001"),
          std::tuple("DP-2", &second, "QB SIM 32", "SIM0002")})
    {
        ASSERT_FALSE(
            colord
                .CreateDisplayDevice(
                    output, "normal",
                    {{"OutputEdidMd5", platform::Md5Hex(*edid)},
                     {"OutputPriority", output == std::string("DP-0") ? "primary" : "secondary"},
                     {"Vendor", "QBX"},
                     {"Model", model},
                     {"Serial", serial}},
                    std::string("xrandr-QBX-") + model + "-" + serial)
                .empty())
            << colord.Log();
    }
    platform::RequestColorManagerDisplays();
    ASSERT_TRUE(platform::WaitForColorManagerWork(20000));
    ASSERT_EQ(platform::CachedColorManagerDisplayOutputs().size(), 2u);
    displays.JoinScreens(facts, screens, platform::CachedColorManagerDisplayOutputs());
    EXPECT_EQ(displays.FindConnector(QStringLiteral("card0-DP-1"))->Monitor, firstScreen);
    EXPECT_EQ(displays.FindConnector(QStringLiteral("card0-DP-3"))->Monitor, secondScreen);
    EXPECT_EQ(profileOf(displays, firstScreen), "6500K_22_QBX1234.icm");
    EXPECT_EQ(profileOf(displays, secondScreen), "AdobeRGB1998.icc");
}

} // namespace
