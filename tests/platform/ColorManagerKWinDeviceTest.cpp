// The lookup's choice of colord's display device for a connector among the
// devices the desktops make: KWin 5.27's (its ID the output's name, the
// kernel's; Vendor, Model and Serial as KWin reads them from the EDID; no
// metadata of an output) beside mutter's and the X11 daemons' (ID
// "xrandr-...", XRANDR_name and OutputEdidMd5) and others'.

#include "platform/ColorManagerBus.h"
#include "platform/DisplayDevices.h"
#include "platform/Md5.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::ColorManagerDisplayDevice;

namespace {

// The monitor on card0-DP-1: QB SIM 24, serial text SIM0001.
const std::vector<std::uint8_t>& Edid()
{
    static const std::vector<std::uint8_t> edid = platform::BuildEdid(platform::EdidFields{});
    return edid;
}

// A device as KWin 5.27 makes it for its output (CreateDevice with the
// output's name as ID, Kind and Colorspace, and Vendor, Model and Serial
// where its output has them).
ColorManagerDisplayDevice KWins(const std::string& output, const std::string& vendor = "QBX",
                                const std::string& model = "QB SIM 24/SIM0001",
                                const std::string& serial = "SIM0001")
{
    return {
        "/org/freedesktop/ColorManager/devices/" + output, output, "", "", vendor, model, serial};
}

// A device as mutter makes it.
ColorManagerDisplayDevice Mutters(const std::string& output, const std::string& md5)
{
    return {"/org/freedesktop/ColorManager/devices/xrandr_QBX_QB_SIM_24_SIM0001",
            "xrandr-QBX-QB SIM 24-SIM0001",
            output,
            md5,
            "QBX",
            "QB SIM 24",
            "SIM0001"};
}

TEST(ColorManagerKWinDeviceTest, KWinsDeviceOfTheOutputIsTakenAndNoOtherProgramsIs)
{
    const std::string md5 = platform::Md5Hex(Edid());
    const std::string otherMd5 = platform::Md5Hex(
        platform::BuildEdid({.product = 0x5678, .name = "QB SIM 32", .serial = "SIM0002"}));
    const ColorManagerDisplayDevice kwin = KWins("DP-1");
    const struct
    {
        const char* what;
        std::vector<ColorManagerDisplayDevice> devices;
        std::string found; // the object taken; empty for none
        bool byKWin;
    } cases[] = {
        {"KWin's device of the output",
         {KWins("HDMI-A-1", "QBX", "HDMI-A-1-QB SIM 32", ""), kwin},
         kwin.object,
         true},
        {"KWin's device of a virtual output: no maker, model or serial",
         {KWins("DP-1", "", "", "")},
         "/org/freedesktop/ColorManager/devices/DP-1",
         true},
        {"KWin's device of another monitor on the port",
         {KWins("DP-1", "QBX", "QB SIM 32/SIM0002", "SIM0002")},
         "",
         false},
        {"KWin's device with the monitor's model but another serial",
         {KWins("DP-1", "QBX", "QB SIM 24/SIM0009", "SIM0009")},
         "",
         false},
        {"KWin's device of another output", {KWins("DP-2")}, "", false},
        {"KWin's device of the kernel's name, in another spelling", {KWins("dp-1")}, "", false},
        {"mutter's device beside KWin's: found by the EDID's MD5",
         {kwin, Mutters("DP-1", md5)},
         Mutters("DP-1", md5).object,
         false},
        {"a daemon's device of another EDID", {Mutters("DP-1", otherMd5)}, "", false},
        {"an ID of the output's name carrying another program's output name",
         {{"/d/DP_1", "DP-1", "HDMI-1", "", "", "", ""}},
         "",
         false},
        {"an ID of the output's name carrying an EDID's MD5",
         {{"/d/DP_1", "DP-1", "", otherMd5, "", "", ""}},
         "",
         false},
        {"colord's own device of the output",
         {{"/d/xrandr_DP_1", "xrandr-DP-1", "", "", "", "", ""}},
         "",
         false},
        {"KWin's and an X11 daemon's without MD5: neither is known to be it",
         {kwin, {"/d/xrandr_DP_1", "xrandr-DP-1", "DP-1", "", "", "", ""}},
         "",
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        platform::ColorManagerDeviceMatch match;
        match.names = platform::DesktopOutputNames("DP-1", "card0");
        match.edidMd5 = md5;
        const bool found =
            platform::ChooseColorManagerDisplayDevice(c.devices, "DP-1", Edid(), match);
        EXPECT_EQ(found, !c.found.empty());
        EXPECT_EQ(match.object, c.found);
        EXPECT_EQ(match.byKWin, c.byKWin);
        if (c.byKWin)
        {
            EXPECT_EQ(match.output, "DP-1");
            EXPECT_EQ(platform::DescribeColorManagerDevice(match),
                      "colord device " + c.found + " (found by KWin's device ID DP-1)");
        }
    }
}

// A connector whose EDID could not be read: KWin names no maker and no
// serial then, and its model is "<port>-unknown" (translated).
TEST(ColorManagerKWinDeviceTest, WithoutAnEdidOnlyADeviceOfNoMonitorIsKWinsOfTheOutput)
{
    const struct
    {
        ColorManagerDisplayDevice device;
        bool kwins;
    } cases[] = {
        {KWins("DP-1", "", "DP-1-unknown", ""), true},
        {KWins("DP-1", "", "DP-1-不明", ""), true},
        {KWins("DP-1", "", "", ""), true},
        {KWins("DP-1"), false},
        {KWins("DP-1", "", "DP-2-unknown", ""), false},
        {KWins("DP-1", "", "DP-1-unknown", "SIM0001"), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.device.model + " " + c.device.serial);
        EXPECT_EQ(platform::IsKWinDeviceOf(c.device, "DP-1", {}), c.kwins);
    }
}

// KWin's maker: the name hwdata's PNP list gives the letters, else the
// letters; any maker where the list cannot be read.
TEST(ColorManagerKWinDeviceTest, TheMakerIsHwdatasNameOfTheLetters)
{
    testsupport::TempDir folder;
    const std::string list = folder.File("pnp.ids");
    testsupport::WriteTextFile(list, "QBW\tQB Works\nQBX\tQB Displays \nQBZ\tQBX\n");
    const struct
    {
        const char* vendor;
        const char* list;
        bool names;
    } cases[] = {
        {"QB Displays", "pnp.ids", true}, {"QBX", "pnp.ids", true},
        {"QB Works", "pnp.ids", false},   {"QBZ", "pnp.ids", false},
        {"QB Works", "none", true},       {"", "pnp.ids", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.vendor) + " " + c.list);
        EXPECT_EQ(platform::KWinVendorNames(c.vendor, Edid(), folder.File(c.list)), c.names);
    }
    // A maker the list does not know: the letters.
    const std::vector<std::uint8_t> unlisted = platform::BuildEdid({.maker = "QBY"});
    EXPECT_TRUE(platform::KWinVendorNames("QBY", unlisted, list));
    EXPECT_FALSE(platform::KWinVendorNames("QB Displays", unlisted, list));
}

} // namespace
