// colord's device for a display made the way each desktop's colour daemon
// makes it (mutter, the X11 desktops' daemons on the amdgpu, intel and
// modesetting drivers, KWin and wlroots), against colord itself on a
// private bus, with the monitor on a DRM connector of the test's own: our
// association reaches that device, a default chosen there reaches the
// preview, and a display colord has no device for keeps its association
// in the store alone.

#include "platform/ColorDirectory.h"
#include "platform/ColorManagerBus.h"
#include "platform/ColorManagerClient.h"
#include "platform/ColorManagerFault.h"
#include "platform/DisplayDevices.h"
#include "platform/FileReplace.h"
#include "platform/Md5.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/RealColord.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::PrivateUserFolders;
using testsupport::RealColord;

namespace {

// The MD5 of a file as coreutils' md5sum gives it (an implementation of
// its own): 32 lowercase hexadecimal digits, empty when it cannot run.
std::string Md5sumOf(const std::string& path)
{
    std::string digest;
    if (std::FILE* out = ::popen(("md5sum -- '" + path + "'").c_str(), "r"))
    {
        char text[33] = {};
        if (std::fread(text, 1, 32, out) == 32)
            digest = text;
        ::pclose(out);
    }
    return digest;
}

constexpr const char* kManager = "/org/freedesktop/ColorManager";
constexpr const char* kManagerInterface = "org.freedesktop.ColorManager";

class DesktopDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!colord.SkipReason().empty())
            GTEST_SKIP() << colord.SkipReason();
        edid = platform::BuildEdid(platform::EdidFields{});
        // The connector's file holds the base block and an extension, as
        // most monitors' do: the MD5 is of all of it.
        edid.resize(2 * platform::kEdidBlockSize, 0);
        edid[126] = 1;
        edid[127] = static_cast<std::uint8_t>(edid[127] - 1);
        edid[128] = 0x02;
        md5 = platform::Md5Hex(edid);
        platform::SetColorManagerDrmFolder(drm);
        std::string folder;
        ASSERT_TRUE(platform::ColorDirectory(folder));
        mine = platform::ResolveProfilePath("Mine.icm");
        testsupport::WriteBinaryFile(mine, testsupport::P3LikeProfileBytes());
    }
    void TearDown() override
    {
        EXPECT_TRUE(platform::WaitForColorManagerWork(60000));
        platform::SetColorManagerLookup(false);
        platform::SetColorManagerDrmFolder(std::string());
    }

    // The monitor on the connector ("card0-HDMI-A-1"), as the kernel shows
    // it; its device ID.
    std::string Plug(const std::string& connector)
    {
        std::filesystem::create_directories(drm + "/" + connector);
        testsupport::WriteTextFile(drm + "/" + connector + "/status", "connected\n");
        testsupport::WriteBinaryFile(drm + "/" + connector + "/edid", edid);
        return platform::MonitorDeviceId(edid, connector);
    }

    // A display device as a desktop's daemon makes it: its output name,
    // and the EDID's MD5 where `withMd5`; its ID `id` where given.
    std::string DesktopDevice(const std::string& output, bool withMd5, const std::string& id = {})
    {
        RealColord::StringMap metadata{{"OutputPriority", "primary"}};
        if (withMd5)
            metadata.emplace_back("OutputEdidMd5", md5);
        return colord.CreateDisplayDevice(output, "normal", metadata, id);
    }

    void Delete(const std::string& device)
    {
        EXPECT_EQ(colord.Call(kManager, kManagerInterface, "DeleteDevice", {}, {device}), "");
    }

    std::string Why() const
    {
        std::string store;
        platform::ReadFileContents(platform::DisplayProfileStorePath(), &store);
        return "the association store:\n" + store + "\ncolord's devices:\n" +
               colord.Colormgr({"get-devices"}) + "\ncolord's log:\n" + colord.Log();
    }

    PrivateUserFolders folders;
    RealColord colord;
    std::string drm = folders.File("drm");
    std::vector<std::uint8_t> edid;
    std::string md5;
    std::string mine;
};

// Each desktop's device, with and without the EDID's MD5: our association
// makes our profile its default, found by the MD5 where the device
// carries it, else by the name that desktop gives the connector's output;
// taking the profile off the display takes it off that device.
TEST_F(DesktopDeviceTest, OurProfileBecomesTheDefaultOfEachDesktopsDevice)
{
    const struct
    {
        const char* desktop;
        const char* connector;
        const char* output;
        bool withMd5;
    } cases[] = {
        {"GNOME (mutter) on HDMI", "card0-HDMI-A-1", "HDMI-1", true},
        {"GNOME (mutter) on HDMI, no MD5", "card0-HDMI-A-1", "HDMI-1", false},
        {"X11, amdgpu driver", "card0-DP-1", "DisplayPort-0", true},
        {"X11, amdgpu driver, HDMI, no MD5", "card0-HDMI-A-1", "HDMI-A-0", false},
        {"X11, amdgpu driver, no MD5", "card0-DP-2", "DisplayPort-1", false},
        {"X11, intel driver", "card0-DP-1", "DP1", true},
        {"X11, intel driver, no MD5", "card0-HDMI-A-2", "HDMI2", false},
        {"X11, modesetting driver, HDMI, no MD5", "card1-HDMI-A-3", "HDMI-3", false},
        {"X11, modesetting driver, second GPU, no MD5", "card1-HDMI-A-1", "HDMI-1-1", false},
        {"X11, amdgpu driver, second GPU, no MD5", "card1-DP-1", "DisplayPort-1-0", false},
        {"KDE Plasma (KWin), wlroots", "card0-DP-2", "DP-2", true},
        {"KDE Plasma (KWin), wlroots, no MD5", "card0-DP-2", "DP-2", false},
        {"a device without an output name", "card0-DP-1", "", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.desktop);
        const std::string deviceId = Plug(c.connector);
        const std::string device = DesktopDevice(c.output, c.withMd5);
        ASSERT_FALSE(device.empty());

        platform::ColorManagerReport report;
        ASSERT_TRUE(platform::AssociateDisplayProfile(deviceId, mine, &report)) << report.detail;
        EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;
        EXPECT_EQ(report.device.object, device);
        EXPECT_EQ(report.device.byEdid, c.withMd5);
        if (!c.withMd5)
        {
            EXPECT_EQ(report.device.output, c.output);
        }
        EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{mine}) << Why();
        EXPECT_EQ(platform::ColorManagerDefaultProfile(deviceId), mine);

        ASSERT_TRUE(platform::DisassociateDisplayProfile(deviceId, "Mine.icm", &report))
            << report.detail;
        EXPECT_EQ(report.device.object, device);
        EXPECT_TRUE(colord.DeviceProfileFiles(device).empty()) << Why();
        Delete(device);
    }
}

// Names alone find a device only where exactly one answers, and never one
// of another monitor's EDID: with two HDMI ports on the amdgpu driver
// (the kernel's HDMI-A-1 is its "HDMI-A-0", HDMI-A-2 its "HDMI-A-1"), the
// kernel's name of the one is the driver's name of the other.
TEST_F(DesktopDeviceTest, AnOutputNameFindsADeviceOnlyWhereOneAnswers)
{
    const std::string deviceId = Plug("card0-HDMI-A-1");
    const std::string own = DesktopDevice("HDMI-A-0", false);
    const std::string other = DesktopDevice("HDMI-A-1", false);
    ASSERT_FALSE(own.empty());
    ASSERT_FALSE(other.empty());

    platform::ColorManagerDeviceMatch match;
    EXPECT_EQ(platform::FindColorManagerDisplayDevice(deviceId, match),
              platform::ColorManagerOutcome::NoDevice);
    EXPECT_EQ(match.answered, 2);
    EXPECT_EQ(match.edidMd5, md5);
    // Nothing taken on a guess: the store alone holds the association.
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(deviceId, mine, &report)) << report.detail;
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::NoDevice);
    EXPECT_EQ(platform::DefaultDisplayProfile(deviceId), "Mine.icm");
    EXPECT_TRUE(colord.DeviceProfileFiles(own).empty());
    EXPECT_TRUE(colord.DeviceProfileFiles(other).empty());

    // The other port's device says whose it is: the one left is ours.
    Delete(other);
    platform::EdidFields otherModel;
    otherModel.product = 0x5678;
    otherModel.name = "OTHER 27";
    const std::vector<std::uint8_t> otherEdid = platform::BuildEdid(otherModel);
    const std::string otherDevice = colord.CreateDisplayDevice(
        "HDMI-A-1", "normal", {{"OutputEdidMd5", platform::Md5Hex(otherEdid)}});
    ASSERT_FALSE(otherDevice.empty());
    ASSERT_EQ(platform::FindColorManagerDisplayDevice(deviceId, match),
              platform::ColorManagerOutcome::Done);
    EXPECT_EQ(match.object, own);
    EXPECT_FALSE(match.byEdid);
    EXPECT_EQ(match.output, "HDMI-A-0");

    // The device carrying our EDID's MD5 is ours whatever its name.
    const std::string byEdid =
        colord.CreateDisplayDevice("HDMI-A-7", "normal", {{"OutputEdidMd5", md5}});
    ASSERT_EQ(platform::FindColorManagerDisplayDevice(deviceId, match),
              platform::ColorManagerOutcome::Done);
    EXPECT_EQ(match.object, byEdid);
    EXPECT_TRUE(match.byEdid);
}

// Every device of a name is seen, not only the first colord finds: two
// graphics cards with a monitor of one model without a serial number
// (identical EDIDs, one MD5) on card0-DP-1 and card1-DP-1, under a desktop
// naming outputs by the kernel's per-card names (both "DP-1"), give
// neither display the other's device; and a first "DP-1" device carrying
// another EDID's MD5 (a previous monitor's) hides not the one that is the
// display's.
TEST_F(DesktopDeviceTest, EveryDeviceOfANameIsSeen)
{
    const std::string first = Plug("card0-DP-1");
    const std::string second = Plug("card1-DP-1");
    for (const bool withMd5 : {true, false})
    {
        SCOPED_TRACE(withMd5 ? "both with the EDID's MD5" : "neither with an MD5");
        const std::string firstDevice = DesktopDevice("DP-1", withMd5, "xrandr-card0-DP-1");
        const std::string secondDevice = DesktopDevice("DP-1", withMd5, "xrandr-card1-DP-1");
        ASSERT_FALSE(firstDevice.empty());
        ASSERT_FALSE(secondDevice.empty());
        for (const std::string& deviceId : {first, second})
        {
            SCOPED_TRACE(deviceId);
            platform::ColorManagerDeviceMatch match;
            EXPECT_EQ(platform::FindColorManagerDisplayDevice(deviceId, match),
                      platform::ColorManagerOutcome::NoDevice)
                << match.object << "\n"
                << Why();
            EXPECT_EQ(match.answered, 2);
            platform::ColorManagerReport report;
            ASSERT_TRUE(platform::AssociateDisplayProfile(deviceId, mine, &report))
                << report.detail;
            EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::NoDevice);
            EXPECT_EQ(platform::DefaultDisplayProfile(deviceId), "Mine.icm");
        }
        EXPECT_TRUE(colord.DeviceProfileFiles(firstDevice).empty()) << Why();
        EXPECT_TRUE(colord.DeviceProfileFiles(secondDevice).empty()) << Why();
        Delete(firstDevice);
        Delete(secondDevice);
    }

    // The previous monitor's device comes first; the display's own, made
    // by a desktop that sets no MD5, after it.
    platform::EdidFields otherModel;
    otherModel.product = 0x5678;
    otherModel.name = "OTHER 27";
    const std::string previous = colord.CreateDisplayDevice(
        "DP-1", "normal", {{"OutputEdidMd5", platform::Md5Hex(platform::BuildEdid(otherModel))}},
        "xrandr-QBX-5678");
    const std::string own = DesktopDevice("DP-1", false, "xrandr-QBX-1234");
    ASSERT_FALSE(previous.empty());
    ASSERT_FALSE(own.empty());
    // colord's own lookup by the name answers with the previous one.
    const std::string firstFound =
        colord.Colormgr({"find-device-by-property", "XRANDR_name", "DP-1"});
    ASSERT_NE(firstFound.find(previous.substr(previous.rfind('/') + 1)), std::string::npos)
        << firstFound;
    platform::ColorManagerDeviceMatch match;
    ASSERT_EQ(platform::FindColorManagerDisplayDevice(first, match),
              platform::ColorManagerOutcome::Done)
        << Why();
    EXPECT_EQ(match.object, own);
    EXPECT_FALSE(match.byEdid);
    EXPECT_EQ(match.output, "DP-1");
    EXPECT_EQ(match.answered, 1);
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(first, mine, &report)) << report.detail;
    EXPECT_EQ(report.device.object, own);
    EXPECT_EQ(colord.DeviceProfileFiles(own), std::vector<std::string>{mine}) << Why();
    EXPECT_TRUE(colord.DeviceProfileFiles(previous).empty()) << Why();
}

// A monitor swapped for another on the port: the desktop's device there
// is the new monitor's (its EDID's MD5, the output's name). The first
// monitor's display has no device while it is away: a restore of its
// association, or a lookup of its default, never reaches the new
// monitor's device, whose default stays the new monitor's profile.
TEST_F(DesktopDeviceTest, TheFirstMonitorOfASwappedPortHasNoDeviceWhileItIsAway)
{
    const std::string first = Plug("card0-HDMI-A-1");
    ASSERT_TRUE(platform::AssociateDisplayProfile(first, mine, nullptr));

    platform::EdidFields otherModel;
    otherModel.product = 0x5678;
    otherModel.name = "OTHER 27";
    edid = platform::BuildEdid(otherModel);
    md5 = platform::Md5Hex(edid);
    const std::string second = Plug("card0-HDMI-A-1");
    ASSERT_NE(second, first);
    const std::string device = DesktopDevice("HDMI-1", true);
    ASSERT_FALSE(device.empty());
    const std::string theirs = platform::ResolveProfilePath("Theirs.icm");
    testsupport::WriteBinaryFile(theirs, testsupport::WideGamutProfileBytes());
    ASSERT_TRUE(platform::AssociateDisplayProfile(second, theirs, nullptr));
    ASSERT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{theirs}) << Why();

    platform::ColorManagerDeviceMatch match;
    EXPECT_EQ(platform::FindColorManagerDisplayDevice(first, match),
              platform::ColorManagerOutcome::NoDevice);
    EXPECT_EQ(match.shownNow, second);
    EXPECT_TRUE(match.object.empty());
    EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << Why();
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{theirs}) << Why();
    EXPECT_EQ(platform::ColorManagerDefaultProfile(first), "");
    EXPECT_EQ(platform::ColorManagerDefaultProfile(second), theirs);
}

// No device at all for the display (a desktop without a colour daemon):
// the association lives in the store; the device gets it when it comes
// (the restore of a display device appearing), and after colord started
// again and the desktop made its device again, as mutter does.
TEST_F(DesktopDeviceTest, WithoutADeviceTheStoreHoldsItUntilTheDesktopMakesOne)
{
    const std::string deviceId = Plug("card0-HDMI-A-1");
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(deviceId, mine, &report)) << report.detail;
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::NoDevice);
    EXPECT_TRUE(report.asked);
    EXPECT_EQ(report.device.edidMd5, md5);
    EXPECT_EQ(report.device.names,
              (std::vector<std::string>{"HDMI-A-1", "HDMI-1", "HDMI-A-0", "HDMI1"}));
    EXPECT_EQ(platform::DefaultDisplayProfile(deviceId), "Mine.icm");

    const std::string device = DesktopDevice("HDMI-1", true);
    ASSERT_FALSE(device.empty());
    EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << Why();
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{mine}) << Why();

    ASSERT_TRUE(colord.Restart(true));
    EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << Why();
    const std::string again = colord.Colormgr({"find-device-by-property", "OutputEdidMd5", md5});
    ASSERT_EQ(platform::FindColorManagerDisplayDevice(deviceId, report.device),
              platform::ColorManagerOutcome::Done);
    EXPECT_EQ(colord.DeviceProfileFiles(report.device.object), std::vector<std::string>{mine})
        << again << Why();
}

// A default the user chooses on the desktop's device (mutter's, found by
// the EDID's MD5) is what the preview shows; our next association is the
// newest decision again.
TEST_F(DesktopDeviceTest, ADefaultChosenOnTheDesktopsDeviceReachesThePreview)
{
    const std::string deviceId = Plug("card0-HDMI-A-1");
    const std::string device = DesktopDevice("HDMI-1", true);
    ASSERT_FALSE(device.empty());
    platform::SetColorManagerLookup(true);
    const auto shown = [&deviceId] {
        platform::RequestColorManagerDefault(deviceId);
        EXPECT_TRUE(platform::WaitForColorManagerWork(60000));
        return platform::ResolveProfilePath(platform::MonitorProfileName(deviceId));
    };

    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(deviceId, mine, &report)) << report.detail;
    EXPECT_EQ(shown(), mine) << Why();

    // The desktop's colour settings: a profile of the desktop's, made the
    // device's default.
    const std::string chosen = colord.ReadableFolder() + "desktop.icc";
    testsupport::WriteBinaryFile(chosen, testsupport::WideGamutProfileBytes());
    const std::string checksum = platform::Md5Hex(testsupport::WideGamutProfileBytes());
    ASSERT_EQ(colord.Call(kManager, kManagerInterface, "CreateProfile",
                          {"icc-" + checksum, "normal"}, {},
                          RealColord::StringMap{{"Filename", chosen}, {"FILE_checksum", checksum}}),
              "");
    const std::string object = "/org/freedesktop/ColorManager/profiles/icc_" + checksum;
    colord.Colormgr({"device-add-profile", device, object});
    colord.Colormgr({"device-make-profile-default", device, object});
    ASSERT_EQ(colord.DeviceProfileFiles(device).front(), chosen) << Why();
    EXPECT_EQ(shown(), chosen) << Why();

    ASSERT_TRUE(platform::AssociateDisplayProfile(deviceId, mine, &report)) << report.detail;
    EXPECT_EQ(shown(), mine) << Why();
}

// What colord holds from before: a profile object under the ID the desktop
// and earlier versions of the program gave the file ("icc-" and the MD5 of
// its bytes, with that MD5 as FILE_checksum) and a display device whose
// OutputEdidMd5 is the MD5 of the connector's EDID, each computed here by
// md5sum. The device is found by that MD5 alone (it carries no output
// name), and the profile's object is the one used: made the device's
// default with no second object made for the file, and taken off again.
TEST_F(DesktopDeviceTest, ObjectsKeyedByTheMd5sOfBeforeAreFoundAgain)
{
    const std::string deviceId = Plug("card0-DP-2");
    const std::string edidKey = Md5sumOf(drm + "/card0-DP-2/edid");
    const std::string path = colord.ReadableFolder() + "Kept.icm";
    // Bytes of several 64-byte blocks and a part of one.
    std::vector<std::uint8_t> bytes = testsupport::P3LikeProfileBytes();
    bytes.resize(bytes.size() / 64 * 64 + 27, 0x5a);
    testsupport::WriteBinaryFile(path, bytes);
    const std::string profileKey = Md5sumOf(path);
    ASSERT_EQ(edidKey.size(), 32u) << "md5sum could not run";
    ASSERT_EQ(profileKey.size(), 32u) << "md5sum could not run";

    const std::string device =
        colord.CreateDisplayDevice("", "normal", {{"OutputEdidMd5", edidKey}}, "xrandr-kept");
    ASSERT_FALSE(device.empty());
    ASSERT_EQ(colord.Call(kManager, kManagerInterface, "CreateProfile",
                          {"icc-" + profileKey, "normal"}, {},
                          RealColord::StringMap{{"Filename", path}, {"FILE_checksum", profileKey}}),
              "");
    const std::string object = "/org/freedesktop/ColorManager/profiles/icc_" + profileKey;
    ASSERT_EQ(testsupport::CountOf(colord.Colormgr({"get-profiles"}), object), 1) << Why();

    platform::ColorManagerDeviceMatch match;
    ASSERT_EQ(platform::FindColorManagerDisplayDevice(deviceId, match),
              platform::ColorManagerOutcome::Done)
        << Why();
    EXPECT_EQ(match.object, device);
    EXPECT_TRUE(match.byEdid);
    EXPECT_EQ(match.edidMd5, edidKey);

    std::string detail;
    ASSERT_EQ(platform::MakeColorManagerDefault(deviceId, path, &detail),
              platform::ColorManagerOutcome::Done)
        << detail;
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{path}) << Why();
    const std::string profiles = colord.Colormgr({"get-profiles"});
    // One object of the file (colord lists the system's profiles too).
    EXPECT_EQ(testsupport::CountOf(profiles, path), 1) << profiles;
    EXPECT_EQ(testsupport::CountOf(profiles, object), 1) << profiles;

    EXPECT_EQ(platform::RemoveColorManagerProfile(deviceId, path, &detail),
              platform::ColorManagerOutcome::Done)
        << detail;
    EXPECT_TRUE(colord.DeviceProfileFiles(device).empty()) << Why();
}

// KWin 5.27's device (Plasma's Wayland session), made as KWin makes it:
// its ID the output's name, Kind, Colorspace, and the Vendor, Model and
// Serial KWin reads from the EDID, no metadata of an output (KWin's scope
// is "temp", which colord ends with the connection that made it: here
// "normal", as the test's call has a connection of its own). Our
// association makes our profile its default, a default the desktop
// chooses there reaches the preview, and KWin's device of another monitor
// (the one on the port before, or the same port of another graphics card)
// or of another output is never taken.
TEST_F(DesktopDeviceTest, KWinsDeviceOfTheOutputIsTheDisplays)
{
    const auto kwins = [this](const std::string& output, const std::string& model,
                              const std::string& serial) {
        const RealColord::StringMap properties{{"Kind", "display"}, {"Colorspace", "RGB"},
                                               {"Vendor", "QBX"},   {"Model", model},
                                               {"Serial", serial}};
        EXPECT_EQ(colord.Call(kManager, kManagerInterface, "CreateDevice", {output, "normal"}, {},
                              properties),
                  "");
        return colord.DeviceObject(output);
    };
    const std::string deviceId = Plug("card0-DP-2");
    const std::string other = kwins("DP-2", "QB SIM 32/SIM0002", "SIM0002");
    const std::string elsewhere = kwins("HDMI-A-1", "QB SIM 24/SIM0001", "SIM0001");
    ASSERT_FALSE(other.empty());
    ASSERT_FALSE(elsewhere.empty());
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(deviceId, mine, &report)) << report.detail;
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::NoDevice) << Why();
    EXPECT_TRUE(colord.DeviceProfileFiles(other).empty()) << Why();
    EXPECT_TRUE(colord.DeviceProfileFiles(elsewhere).empty()) << Why();
    Delete(other);

    const std::string device = kwins("DP-2", "QB SIM 24/SIM0001", "SIM0001");
    ASSERT_FALSE(device.empty());
    ASSERT_TRUE(platform::AssociateDisplayProfile(deviceId, mine, &report)) << report.detail;
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;
    EXPECT_EQ(report.device.object, device);
    EXPECT_TRUE(report.device.byKWin);
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{mine}) << Why();
    EXPECT_TRUE(colord.DeviceProfileFiles(elsewhere).empty()) << Why();

    // The desktop's colour settings choose another default there.
    const std::string chosen = colord.ReadableFolder() + "desktop.icc";
    testsupport::WriteBinaryFile(chosen, testsupport::WideGamutProfileBytes());
    const std::string checksum = platform::Md5Hex(testsupport::WideGamutProfileBytes());
    ASSERT_EQ(colord.Call(kManager, kManagerInterface, "CreateProfile",
                          {"icc-" + checksum, "normal"}, {},
                          RealColord::StringMap{{"Filename", chosen}, {"FILE_checksum", checksum}}),
              "");
    const std::string object = "/org/freedesktop/ColorManager/profiles/icc_" + checksum;
    colord.Colormgr({"device-add-profile", device, object});
    colord.Colormgr({"device-make-profile-default", device, object});
    platform::SetColorManagerLookup(true);
    platform::RequestColorManagerDefault(deviceId);
    EXPECT_TRUE(platform::WaitForColorManagerWork(60000));
    EXPECT_EQ(platform::ResolveProfilePath(platform::MonitorProfileName(deviceId)), chosen)
        << Why();
}

} // namespace
