// The agent's profile replacement (the platform's install, association and
// removal, as the agent runs them) against colord itself, run as Debian runs
// it: as user colord, with the agent's profiles in the user's private
// colour folder.

#include "agent/ColorManagerFollower.h"
#include "agent/DisplayProfileOps.h"
#include "tests/agent/AgentTestApplication.h"

#include "platform/ColorDirectory.h"
#include "platform/ColorManagerBus.h"
#include "tests/support/RealColord.h"
#include "tests/support/StoppedColord.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"

#include "platform/ColorManagerClient.h"
#include "platform/ColorManagerFault.h"
#include "platform/DisplayDevices.h"
#include "platform/Md5.h"
#include "platform/Registry.h"
#include "platform/ddc/SimulatedMonitors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <filesystem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::PrivateUserFolders;
using testsupport::ReadTextFile;
using testsupport::RealColord;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteTextFile;

constexpr const char* kDevice = "MONITOR\\QBX1234\\SIM-1";
constexpr const char* kBusyKey = "Software\\QUILLBRAKE\\CHROMIVEL\\DDCCI";

// A profile of the agent's, written into the user's folders under its name;
// its path.
std::string Built(const PrivateUserFolders& folders, const std::string& name,
                  const std::vector<std::uint8_t>& bytes)
{
    const std::string path = folders.File(name);
    testsupport::WriteBinaryFile(path, bytes);
    return path;
}

// The agent's trace, switched on and written into a folder of the test's.
struct WrittenTrace
{
    TempDir dir;
    CTraceLog trace;

    WrittenTrace() : trace(Switched(dir), dir.File("trace.txt")) {}
    std::string Text() const { return ReadTextFile(dir.File("trace.txt")); }
    // True when an entry (after its time stamp's "-") holds the text.
    bool Holds(const std::string& text) const
    {
        return Text().find("-" + text) != std::string::npos;
    }

private:
    static std::string Switched(const TempDir& dir)
    {
        WriteTextFile(dir.File("debug.ini"), "[FILEOUT]\nFILEOUT_FLG=1\n");
        return dir.File("debug.ini");
    }
};

TEST(DisplayProfileColord, TheAgentsProfileBecomesTheDevicesDefaultAndARefusalIsAFailure)
{
    PrivateUserFolders folders;
    RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());

    const WrittenTrace written;
    const CTraceLog& trace = written.trace;
    const auto traced = [&written](const std::string& text) { return written.Holds(text); };
    const DisplayProfileOps ops = DisplayProfileOps::Platform();

    // The agent's first profile, then the next one for other settings: each
    // becomes the device's default, and the old one leaves the device.
    std::string first;
    ASSERT_TRUE(ReplaceDisplayProfile(
        ops, kDevice, Built(folders, "6500K_22_QBX1234.icm", testsupport::P3LikeProfileBytes()), "",
        trace, first));
    EXPECT_TRUE(traced("AssociateColorProfileWithDevice success = 1"));
    EXPECT_TRUE(traced("colord device " + device +
                       " (found by XRANDR_name SIM-1) has the profile as its default"))
        << written.Text();
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{first}) << colord.Log();
    std::string second;
    ASSERT_TRUE(ReplaceDisplayProfile(
        ops, kDevice, Built(folders, "7500K_22_QBX1234.icm", testsupport::WideGamutProfileBytes()),
        first, trace, second));
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{second}) << colord.Log();
    const std::string shown = colord.Colormgr({"device-get-default-profile", device});
    EXPECT_NE(shown.find(second), std::string::npos) << shown;

    // A profile colord will not take: the trace says so and the result is
    // a failure; the display keeps its profile, in colord and in the store.
    std::string third;
    EXPECT_FALSE(ReplaceDisplayProfile(
        ops, kDevice, Built(folders, "9300K_22_QBX1234.icm", std::vector<std::uint8_t>(1971, 0x20)),
        second, trace, third));
    EXPECT_TRUE(traced("colord refused the profile: ")) << written.Text();
    EXPECT_TRUE(traced("AssociateColorProfileWithDevice success = 0"));
    EXPECT_TRUE(traced("not associated " + platform::ResolveProfilePath("9300K_22_QBX1234.icm")));
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{second});
    EXPECT_EQ(platform::DefaultDisplayProfile(kDevice), "7500K_22_QBX1234.icm");
}

// The agent's profile for a monitor on HDMI under GNOME: mutter's device
// (named "HDMI-1" for the kernel's HDMI-A-1, with the EDID's MD5) takes it
// as its default, and the trace names that device and how it was found;
// with no device at all, the trace says the association file alone holds
// the profile.
TEST(DisplayProfileColord, TheTraceNamesTheDesktopsDeviceOrSaysThereIsNone)
{
    PrivateUserFolders folders;
    RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string drm = folders.File("drm");
    std::filesystem::create_directories(drm + "/card0-HDMI-A-1");
    const std::vector<std::uint8_t> edid = platform::BuildEdid(platform::EdidFields{});
    testsupport::WriteBinaryFile(drm + "/card0-HDMI-A-1/edid", edid);
    platform::SetColorManagerDrmFolder(drm);
    const std::string md5 = platform::Md5Hex(edid);
    const std::string deviceId = "MONITOR\\QBX1234\\card0-HDMI-A-1";

    const WrittenTrace written;
    const CTraceLog& trace = written.trace;
    const auto traced = [&written](const std::string& text) { return written.Holds(text); };
    const DisplayProfileOps ops = DisplayProfileOps::Platform();

    std::string first;
    ASSERT_TRUE(ReplaceDisplayProfile(
        ops, deviceId, Built(folders, "6500K_22_QBX1234.icm", testsupport::P3LikeProfileBytes()),
        "", trace, first));
    EXPECT_TRUE(traced("colord has no device for " + deviceId + " (looked for OutputEdidMd5 " +
                       md5 +
                       ", XRANDR_name HDMI-A-1 or HDMI-1 or HDMI-A-0 or HDMI1): the "
                       "association file alone holds the display's profile"))
        << written.Text();
    EXPECT_EQ(platform::DefaultDisplayProfile(deviceId), "6500K_22_QBX1234.icm");

    const std::string device = colord.CreateDisplayDevice(
        "HDMI-1", "normal", {{"OutputEdidMd5", md5}, {"OutputPriority", "primary"}});
    ASSERT_FALSE(device.empty());
    std::string second;
    ASSERT_TRUE(ReplaceDisplayProfile(
        ops, deviceId, Built(folders, "7500K_22_QBX1234.icm", testsupport::WideGamutProfileBytes()),
        first, trace, second));
    EXPECT_TRUE(traced("colord device " + device + " (found by OutputEdidMd5 " + md5 +
                       ") has the profile as its default"))
        << written.Text();
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{second}) << colord.Log();
    platform::SetColorManagerDrmFolder(std::string());
}

// The agent's next profile has the same bytes as the one it replaces (a
// profile built again for other settings that came out the same): colord
// holds one object for both files, and taking the old file off the display
// leaves that object, the display's profile, on colord's device.
TEST(DisplayProfileColord, AReplacementWithTheSameBytesKeepsTheObjectOnTheDevice)
{
    PrivateUserFolders folders;
    RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    TempDir traceDir;
    const CTraceLog trace(traceDir.File("debug.ini"), traceDir.File("trace.txt"));
    const DisplayProfileOps ops = DisplayProfileOps::Platform();
    std::string other;
    ASSERT_TRUE(ReplaceDisplayProfile(
        ops, kDevice, Built(folders, "Other.icm", testsupport::WideGamutProfileBytes()), "", trace,
        other));
    // (A profile made anew carries the time it was made: the same bytes
    // are made once.)
    const std::vector<std::uint8_t> same = testsupport::P3LikeProfileBytes();
    std::string older;
    ASSERT_TRUE(ReplaceDisplayProfile(ops, kDevice, Built(folders, "6500K_22_QBX1234.icm", same),
                                      "", trace, older));
    std::string newer;
    ASSERT_TRUE(ReplaceDisplayProfile(ops, kDevice, Built(folders, "6600K_22_QBX1234.icm", same),
                                      older, trace, newer));
    EXPECT_EQ(platform::DisplayProfiles(kDevice),
              (std::vector<std::string>{"6600K_22_QBX1234.icm", "Other.icm"}));
    // The object of the bytes, named after the file it was made from.
    EXPECT_EQ(colord.DeviceProfileFiles(device), (std::vector<std::string>{older, other}))
        << colord.Log();
}

// The agent's profile rebuilt under its own name (the file no longer
// matched the monitor: here the same monitor's profile at gamma 1.8 stood
// in it) and installed again while it is the display's default already:
// nothing is associated anew, yet colord's device holds the object of the
// new bytes as its default in place of the old one's, and the association
// store's text changes, so that the programs watching it read the profile
// again. The same bytes once more tell nobody anything.
TEST(DisplayProfileColord, AProfileRewrittenUnderItsNameReachesColordAndTheStore)
{
    PrivateUserFolders folders;
    RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    const WrittenTrace written;
    const DisplayProfileOps ops = DisplayProfileOps::Platform();
    const auto md5Of = [](const std::vector<std::uint8_t>& bytes) {
        return platform::Md5Hex(bytes);
    };
    const auto shownId = [&colord, &device] {
        const std::string shown = colord.Colormgr({"device-get-default-profile", device});
        const std::size_t at = shown.find("icc-");
        return at == std::string::npos ? shown : shown.substr(at, 4 + 32);
    };

    const std::vector<std::uint8_t> gamma18 = testsupport::P3LikeProfileBytes(1.8);
    std::string installed;
    ASSERT_TRUE(ReplaceDisplayProfile(ops, kDevice, Built(folders, "6500K_22_QBX1234.icm", gamma18),
                                      "", written.trace, installed));
    ASSERT_EQ(shownId(), "icc-" + md5Of(gamma18)) << colord.Log();
    const std::string storeBefore = ReadTextFile(platform::DisplayProfileStorePath());

    // Rebuilt in the colour directory under the same name, then installed
    // as the display's profile with the previous one being that very file.
    const std::vector<std::uint8_t> gamma22 = testsupport::P3LikeProfileBytes();
    ASSERT_NE(md5Of(gamma22), md5Of(gamma18));
    ASSERT_TRUE(platform::WriteProfileFile(
        installed,
        std::string_view(reinterpret_cast<const char*>(gamma22.data()), gamma22.size())));
    std::string again;
    ASSERT_TRUE(ReplaceDisplayProfile(ops, kDevice, installed, installed, written.trace, again));
    EXPECT_EQ(again, installed);
    EXPECT_TRUE(written.Holds("already the profile of device " + std::string(kDevice)))
        << written.Text();
    EXPECT_TRUE(written.Holds(installed + " holds other bytes than the association file knew: "
                                          "colord and the association file have them now"))
        << written.Text();
    EXPECT_EQ(shownId(), "icc-" + md5Of(gamma22)) << colord.Log();
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{installed});
    EXPECT_EQ(platform::DisplayProfiles(kDevice), std::vector<std::string>{"6500K_22_QBX1234.icm"});
    const std::string storeAfter = ReadTextFile(platform::DisplayProfileStorePath());
    EXPECT_NE(storeAfter, storeBefore);

    // Nothing new: nothing is told, the store stays as it is.
    ASSERT_TRUE(ReplaceDisplayProfile(ops, kDevice, installed, installed, written.trace, again));
    EXPECT_EQ(ReadTextFile(platform::DisplayProfileStorePath()), storeAfter);
    EXPECT_EQ(shownId(), "icc-" + md5Of(gamma22));
}

// colord forgets the user's profiles when it stops. The agent, running all
// along, hears colord start again and makes its profiles known anew, and
// colord gives the display its profile back, with nobody else's help.
TEST(DisplayProfileColord, TheRunningAgentGivesARestartedColordTheDisplaysProfileBack)
{
    PrivateUserFolders folders;
    RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    ASSERT_FALSE(colord.CreateDisplayDevice("SIM-1").empty());

    const std::string path =
        Built(folders, "6500K_22_QBX1234.icm", testsupport::P3LikeProfileBytes());
    std::string installed;
    ASSERT_TRUE(platform::InstallProfile(path, &installed));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, installed, &report)) << report.detail;
    ASSERT_EQ(platform::ColorManagerDefaultProfile(kDevice), installed) << colord.Log();

    const testsupport::ScopedCoreApplication application;
    const CColorManagerFollower follower;
    ASSERT_TRUE(colord.Restart(true));
    QDeadlineTimer deadline(30000);
    while (platform::ColorManagerDefaultProfile(kDevice) != installed && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    EXPECT_EQ(platform::ColorManagerDefaultProfile(kDevice), installed) << colord.Log();
    EXPECT_GE(follower.Offers(), 1);
}

// ZEPH's device-model profile (which colord does not take) associated over
// the desktop's default; the desktop then makes that same default the
// default again. ZEPH running alone (its follower of colord) sees the
// choice while the device is there: when the device comes back (the
// monitor replugged), the display shows the desktop's choice, not ZEPH's
// older association.
TEST(DisplayProfileColord, TheDesktopsChoiceSeenByTheRunningAgentStaysWhenTheDeviceComesBack)
{
    PrivateUserFolders folders;
    RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    const std::string found = colord.Colormgr({"find-profile-by-filename", adobe});
    const std::size_t at = found.find("/org/freedesktop/ColorManager/profiles/");
    if (at == std::string::npos)
        GTEST_SKIP() << "colord has no Adobe RGB profile of its own here";
    const std::string desktops = found.substr(at, found.find_first_of(" \n", at) - at);
    colord.Colormgr({"device-add-profile", device, desktops});
    colord.Colormgr({"device-make-profile-default", device, desktops});
    ASSERT_EQ(platform::ColorManagerDefaultProfile(kDevice), adobe) << colord.Log();

    const std::string model = platform::ResolveProfilePath("6500K_22_QBX1234.cdmp");
    std::string folder;
    ASSERT_TRUE(platform::ColorDirectory(folder));
    WriteTextFile(model, "<?xml version=\"1.0\"?><ColorDeviceModel/>\n");
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, model));

    const testsupport::ScopedCoreApplication application;
    const CColorManagerFollower follower;
    const auto run = [](int ms) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        EXPECT_TRUE(platform::WaitForColorManagerWork(30000));
    };
    run(1000);
    colord.Colormgr({"device-make-profile-default", device, desktops});
    run(2000);

    ASSERT_EQ(colord.Call("/org/freedesktop/ColorManager", "org.freedesktop.ColorManager",
                          "DeleteDevice", {}, {device}),
              "");
    device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    run(2000);
    platform::SetColorManagerLookup(true);
    platform::RequestColorManagerDefault(kDevice);
    EXPECT_TRUE(platform::WaitForColorManagerWork(30000));
    EXPECT_EQ(platform::MonitorProfileName(kDevice), adobe) << colord.Log();
    platform::SetColorManagerLookup(false);
}

#ifdef QB_ZEPH_BINARY
// ZEPH itself (the program, in a process of its own) on the simulated
// monitor, with colord run as Debian runs it and a display device for the
// monitor's output, the monitor free for ZEPH (the DDC/CI busy value 0).
class AgentOnColordTest : public ::testing::Test
{
protected:
    static constexpr std::uint8_t kPreset = 0x14;

    void SetUp() override
    {
        if (!colord.SkipReason().empty())
            GTEST_SKIP() << colord.SkipReason();
        ASSERT_TRUE(monitors.Write());
        std::filesystem::create_directories(folders.File("config/Quillbrake/ZEPH"));
        WriteTextFile(folders.File("config/Quillbrake/ZEPH/ZEPH_D.INI"),
                      "[FILEOUT]\nFILEOUT_FLG=1\n");
        device = colord.CreateDisplayDevice("SIM-1");
        ASSERT_FALSE(device.empty());
        ASSERT_TRUE(platform::RegistryStore().SetDword(kBusyKey, "State", 0));
        agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    void TearDown() override
    {
        if (agent.state() != QProcess::NotRunning)
            StopAgent();
    }

    std::string Trace() const
    {
        return ReadTextFile(folders.File("config/Quillbrake/ZEPH/fprintf.txt"));
    }
    template <typename Done> static bool WaitFor(const Done& done, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QThread::msleep(50);
        return done();
    }
    std::string ColordsDefault() const
    {
        const std::vector<std::string> files = colord.DeviceProfileFiles(device);
        return files.empty() ? std::string() : files.front();
    }
    static std::string StoresDefault()
    {
        return platform::ResolveProfilePath(platform::DefaultDisplayProfile(kDevice));
    }
    bool StartAgent()
    {
        agent.start(QStringLiteral(QB_ZEPH_BINARY), {});
        return agent.waitForStarted();
    }
    void StopAgent()
    {
        agent.terminate();
        EXPECT_TRUE(agent.waitForFinished(30000));
        EXPECT_EQ(agent.exitCode(), 0);
    }
    // ZEPH started on the monitor's present settings has associated its
    // profile and colord has taken it; that profile.
    std::string StartedAgentsProfile()
    {
        EXPECT_TRUE(StartAgent());
        EXPECT_TRUE(WaitFor([] { return !platform::DefaultDisplayProfile(kDevice).empty(); }, 60000))
            << Trace();
        const std::string profile = StoresDefault();
        EXPECT_TRUE(WaitFor([&] { return ColordsDefault() == profile; }, 10000)) << colord.Log();
        return profile;
    }

    PrivateUserFolders folders;
    RealColord colord;
    ScopedEnv simulated{"QUILLBRAKE_SIMULATED_MONITORS", folders.File("monitors.ini")};
    platform::SimulatedMonitorFile monitors{folders.File("monitors.ini")};
    std::string device;
    testsupport::ScopedCoreApplication application;
    QProcess agent;
};

// After a reboot colord starts before the session and knows none of the
// user's profiles (its database still names the display's), and ZEPH,
// started from the autostart, is the only program of ours that runs. ZEPH
// gives colord the display's profile back at its start, whether the
// session made the display's device before ZEPH started or after.
TEST_F(AgentOnColordTest, AfterARebootTheAgentAloneGivesColordTheDisplaysProfile)
{
    // The agent's association, made by the agent itself for the monitor's
    // preset, with the monitor free for it.
    ASSERT_TRUE(StartAgent());
    ASSERT_TRUE(WaitFor([] { return !platform::DefaultDisplayProfile(kDevice).empty(); }, 60000))
        << Trace();
    const std::string profile = StoresDefault();
    ASSERT_TRUE(WaitFor([&] { return ColordsDefault() == profile; }, 10000)) << colord.Log();
    StopAgent();
    // Giving colord the profiles does not touch the monitor: its busy value
    // has no bearing on it.
    ASSERT_TRUE(platform::RegistryStore().SetDword(kBusyKey, "State", 1));

    for (const bool deviceFirst : {true, false})
    {
        SCOPED_TRACE(deviceFirst ? "the device made before the agent started"
                                 : "the device made after the agent started");
        ASSERT_TRUE(colord.Restart(deviceFirst));
        if (deviceFirst)
        {
            EXPECT_TRUE(colord.DeviceProfileFiles(device).empty()) << "colord kept profiles";
        }
        ASSERT_TRUE(StartAgent());
        if (!deviceFirst)
        {
            // Once the agent has offered its profiles, the session makes
            // the display's device.
            ASSERT_TRUE(WaitFor(
                [&] {
                    return colord.Colormgr({"find-profile-by-filename", profile})
                               .find("/org/freedesktop/ColorManager/profiles/") !=
                           std::string::npos;
                },
                30000))
                << Trace() << colord.Log();
            device = colord.CreateDisplayDevice("SIM-1");
            ASSERT_FALSE(device.empty());
        }
        EXPECT_TRUE(WaitFor([&] { return ColordsDefault() == profile; }, 10000))
            << ColordsDefault() << "\n"
            << Trace() << colord.Log();
        StopAgent();
    }
}

// ZEPH's profile made colord's default, then the desktop's colour settings
// choosing another one (colord's own Adobe RGB profile): ZEPH started again
// (every login) on the monitor's unchanged settings, colord started again
// while ZEPH runs, and the device removed and made again leave the
// desktop's choice colord's default.
TEST_F(AgentOnColordTest, ADefaultTheDesktopChoseStaysWhenTheAgentStartsAgain)
{
    const std::string ours = StartedAgentsProfile();

    // The desktop's choice: colord's own Adobe RGB profile.
    const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    const auto desktopsObject = [&] {
        const std::string found = colord.Colormgr({"find-profile-by-filename", adobe});
        const std::size_t at = found.find("/org/freedesktop/ColorManager/profiles/");
        return at == std::string::npos
                   ? std::string()
                   : found.substr(at, found.find_first_of(" \n", at) - at);
    };
    if (desktopsObject().empty())
        GTEST_SKIP() << "colord has no Adobe RGB profile of its own here";
    colord.Colormgr({"device-add-profile", device, desktopsObject()});
    colord.Colormgr({"device-make-profile-default", device, desktopsObject()});
    ASSERT_EQ(ColordsDefault(), adobe);

    // A few of ZEPH's polls, and its restore on the colord worker.
    const auto settled = [&](std::size_t from, const char* line) {
        EXPECT_TRUE(WaitFor([&] { return Trace().find(line, from) != std::string::npos; }, 60000))
            << Trace();
        QThread::msleep(3000);
    };
    StopAgent();
    std::size_t from = Trace().size();
    ASSERT_TRUE(StartAgent());
    settled(from, "nothing to associate");
    EXPECT_EQ(ColordsDefault(), adobe) << "ZEPH started again\n" << Trace() << colord.Log();

    from = Trace().size();
    ASSERT_TRUE(colord.Restart(true));
    // The agent's restore on colord's return, its polls going on.
    settled(from, "colord started: the association file's profiles given to it again");
    EXPECT_TRUE(WaitFor([&] { return ColordsDefault() == adobe; }, 10000))
        << "colord started again: " << ColordsDefault() << "\n" << colord.Log();

    ASSERT_EQ(colord.Call("/org/freedesktop/ColorManager", "org.freedesktop.ColorManager",
                          "DeleteDevice", {}, {device}),
              "");
    device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    QThread::msleep(3000);
    EXPECT_EQ(ColordsDefault(), adobe) << "the device made again\n" << colord.Log();
    EXPECT_EQ(StoresDefault(), ours);
}

// colord stopped (SIGSTOP) while ZEPH follows a preset change made at the
// monitor's buttons: ZEPH's association fails and the store keeps the
// profile it had; once colord answers again, ZEPH's next look at the
// monitor makes the new preset's profile colord's default and the store's
// first within 10 s.
TEST_F(AgentOnColordTest, AColordThatStopsAnsweringGetsZephsProfileOnceItAnswers)
{
    ASSERT_TRUE(monitors.FrontPanelChange("SIM-1", kPreset, 5)); // 6500K
    const std::string first = StartedAgentsProfile();
    {
        testsupport::StoppedColord stopped;
        ASSERT_TRUE(stopped.Stopped());
        const std::size_t from = Trace().size();
        ASSERT_TRUE(monitors.FrontPanelChange("SIM-1", kPreset, 8)); // 9300K
        EXPECT_TRUE(WaitFor(
            [&] {
                return Trace().find("AssociateColorProfileWithDevice success = 0", from) !=
                       std::string::npos;
            },
            60000))
            << Trace();
        EXPECT_EQ(StoresDefault(), first) << "the store changed while colord did not answer";
    }
    const auto agree = [&] {
        const std::string stored = StoresDefault();
        return stored != first && ColordsDefault() == stored;
    };
    EXPECT_TRUE(WaitFor(agree, 10000 + platform::kColorManagerCallTimeoutMs))
        << "colord: " << ColordsDefault() << ", store: " << StoresDefault() << "\n"
        << Trace() << colord.Log();
}
#endif

} // namespace
