// ZEPH at rest beside a display that never answers DDC/CI (a laptop's
// panel, a monitor with DDC/CI switched off in its menu): its dialog on the
// real DDC/CI library (libddcutil) over the emulated I2C bus, for ten
// minutes of a virtual clock, the timer's job run as its firing would run
// it. After its first minute it detects the monitors about once a minute
// (the bus's record of transfers counts the detections), its trace holds
// its first search and nothing more, and a monitor plugged in then is
// still found and served within seconds. Its tray names the silent
// monitor and says it does not answer. While CHROMIVEL holds the DDC/CI
// channel it follows the connectors alone: monitors plugged in and
// unplugged are named in the trace and the tray, and the bus sees nothing
// until the channel is free. While it serves a monitor, its trace records
// changes, not polls.
//
// The emulation is preloaded into a program at its start, so the test runs
// this test program again on the bus with the one test chosen; the child
// does the work and its failures come back as this test's.

#include "agent/AgentSettings.h"
#include "agent/ZephDlg.h"
#include "platform/ColorDirectory.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/ddc/DdcTransport.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/agent/AgentTestApplication.h"
#include "tests/support/EmulatedI2cBus.h"
#include "tests/support/EmulatedI2cNames.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testsupport::CountOf;
using testsupport::PrivateUserFolders;

namespace {

// Set in the child: the monitors' file on the bus.
constexpr const char* kChildMonitorsEnv = "QB_TEST_ZEPH_AT_REST_MONITORS";
constexpr const char* kSilent = "SIM-1";  // card0-DP-1, bus 5: an EDID, no DDC/CI
constexpr const char* kPlugged = "SIM-2"; // card0-DP-2, bus 6: plugged in at the end
constexpr std::int64_t kMinuteMs = 60000;

// The silent stock monitor, and a second model that answers, unplugged.
void WriteMonitors(const platform::SimulatedMonitorFile& monitors)
{
    platform::SimulatedMonitorSetup silent = platform::DefaultSimulatedMonitor();
    silent.noAnswer = true;
    platform::SimulatedMonitorSetup second = platform::DefaultSimulatedMonitor();
    second.section = "Monitor2";
    second.connector = kPlugged;
    second.primary = false;
    second.edid.product = 0x2222;
    second.edid.name = "SECOND";
    second.edid.serial = "SEC0002";
    second.unplugged = true;
    ASSERT_TRUE(monitors.Write({silent, second}));
}

// The detections the library made in a stretch of the bus's record: each
// one reads the EDID of every monitor plugged in, at address 50h.
int Detections(const std::string& log)
{
    return CountOf(log, "i2c-5 W 50:");
}

std::string ReadLog()
{
    const char* path = std::getenv(testsupport::emulated_i2c::kLogEnv);
    return path != nullptr ? testsupport::ReadTextFile(path) : std::string();
}

// ZEPH's trace switched on, and the DDC/CI busy value as given (0: the
// channel is free; 1: CHROMIVEL holds it).
void TraceOnWithBusyValue(std::uint32_t busy)
{
    testsupport::EnsureAgentApplication();
    ASSERT_TRUE(platform::EnsureFolder(AgentFolder()));
    testsupport::WriteTextFile(AgentDebugIniPath(), "[FILEOUT]\nFILEOUT_FLG=1\n");
    ASSERT_TRUE(platform::RegistryStore().SetDword(kDdcCiRegistryKey, kStateValueName, busy));
}

// ZEPH's dialog on the real library over the bus, on a virtual clock,
// without a tray icon; a message box it shows is a failure.
struct ZephOnTheBus
{
    ZephOnTheBus() : transport(platform::CreateLibDdcutilTransport(clock))
    {
        environment.transport = transport.get();
        environment.clock = &clock;
        environment.messageBox = [](const std::string& text) { ADD_FAILURE() << text; };
        environment.trayIcon = false;
        dialog = std::make_unique<CZEPHDlg>(environment);
    }

    platform::VirtualClock clock;
    std::unique_ptr<platform::DdcTransport> transport;
    ZephEnvironment environment;
    std::unique_ptr<CZEPHDlg> dialog;
};

// The child: ZEPH's dialog on the bus, ten virtual minutes.
void RestBesideASilentMonitor()
{
    const platform::SimulatedMonitorFile monitors(std::getenv(kChildMonitorsEnv));
    PrivateUserFolders folders;
    ASSERT_NO_FATAL_FAILURE(TraceOnWithBusyValue(0));

    ZephOnTheBus zeph;
    platform::VirtualClock& clock = zeph.clock;
    const std::unique_ptr<CZEPHDlg>& dialog = zeph.dialog;
    dialog->OnInitDialog();
    ASSERT_EQ(dialog->ArmedTimer(), CZEPHDlg::kTimerSearch);
    const auto runUntil = [&](std::int64_t endMs, const std::function<bool()>& done) {
        while (clock.NowMs() < endMs && !done())
        {
            ASSERT_TRUE(dialog->IsTimerRunning());
            clock.Advance(dialog->TimerIntervalMs());
            dialog->OnTimer();
        }
    };
    const auto never = [] { return false; };

    const std::int64_t start = clock.NowMs();
    const std::size_t traceAtStart = testsupport::ReadTextFile(TraceFilePath()).size();
    const int firstDetections = Detections(ReadLog());
    EXPECT_GE(firstDetections, 1);
    runUntil(start + kMinuteMs, never);
    const std::string firstMinute = ReadLog();
    runUntil(start + 10 * kMinuteMs, never);
    const std::string rest = ReadLog().substr(firstMinute.size());
    EXPECT_EQ(dialog->ConnectStatus(), CZEPHDlg::kStatusNotConnected);
    // Nine minutes: a detection a minute, give or take the pause growing to
    // its longest and the search's own pauses.
    EXPECT_LE(Detections(rest), 12) << rest;
    EXPECT_GE(Detections(rest), 8) << rest;
    // The trace: the first search and nothing more, however many followed.
    const std::string trace = testsupport::ReadTextFile(TraceFilePath());
    const std::string searches = trace.substr(traceAtStart);
    EXPECT_LE(CountOf(searches, "\n"), 6) << searches;
    EXPECT_EQ(CountOf(searches, "-SEARCH_MONITOR\n"), 1) << searches;
    EXPECT_EQ(CountOf(searches, "DDC/CI open failed\n"), 1) << searches;
    EXPECT_EQ(CountOf(trace, "Monitor connected: QB SIM 24 MONITOR\\QBX1234\\card0-DP-1\n"), 1)
        << trace;
    // The silent monitor named, and that it does not answer.
    EXPECT_EQ(dialog->MonitorEntry()->text(),
              QString::fromUtf8("モニター: QB SIM 24 (card0-DP-1) - DDC/CI に応答しません"));
    EXPECT_TRUE(dialog->ToolTip().startsWith(QString::fromUtf8(
        "ZEPH - モニター: QB SIM 24 (card0-DP-1)\nモニタが DDC/CI に応答しません（モニタのメニュー"
        "で DDC/CI がオフになっているか、ノートパソコンの画面です）")))
        << dialog->ToolTip().toStdString();

    // Plugged in now: found and served within seconds.
    ASSERT_TRUE(monitors.SetUnplugged(kPlugged, false));
    const std::int64_t plugged = clock.NowMs();
    runUntil(plugged + 10000,
             [&] { return dialog->ConnectStatus() == CZEPHDlg::kStatusPolling; });
    EXPECT_EQ(dialog->ConnectStatus(), CZEPHDlg::kStatusPolling);
    EXPECT_LE(clock.NowMs() - plugged, 5000);
    ASSERT_TRUE(dialog->ServedMonitor().has_value());
    EXPECT_EQ(dialog->ServedMonitor()->deviceId, "MONITOR\\QBX2222\\card0-DP-2");
    const std::string after = testsupport::ReadTextFile(TraceFilePath()).substr(trace.size());
    // The repeated search ends, with its count.
    EXPECT_NE(after.find("entries above repeated "), std::string::npos) << after;
    EXPECT_NE(after.find("Monitor connected: SECOND MONITOR\\QBX2222\\card0-DP-2\n"),
              std::string::npos)
        << after;
}

// The child: ZEPH's dialog while CHROMIVEL holds the channel, beside the
// silent monitor; the second one plugged in, the silent one unplugged,
// then the channel freed.
void WaitForChromivelFollowingTheConnectors()
{
    const platform::SimulatedMonitorFile monitors(std::getenv(kChildMonitorsEnv));
    PrivateUserFolders folders;
    ASSERT_NO_FATAL_FAILURE(TraceOnWithBusyValue(1));
    const testsupport::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS",
                                       "unix:path=" + folders.File("no-bus-here"));

    ZephOnTheBus zeph;
    platform::VirtualClock& clock = zeph.clock;
    const std::unique_ptr<CZEPHDlg>& dialog = zeph.dialog;
    dialog->OnInitDialog();
    const auto seconds = [&](int count) {
        for (const std::int64_t end = clock.NowMs() + count * 1000; clock.NowMs() < end;)
        {
            ASSERT_TRUE(dialog->IsTimerRunning());
            clock.Advance(dialog->TimerIntervalMs());
            dialog->OnTimer();
        }
    };
    const auto trace = [] { return testsupport::ReadTextFile(TraceFilePath()); };
    const auto waiting = [](const char* names) {
        return QString::fromUtf8(names) + QString::fromUtf8(" - CHROMIVEL を待っています");
    };
    const std::string silent = "QB SIM 24 MONITOR\\QBX1234\\card0-DP-1\n";
    const std::string second = "SECOND MONITOR\\QBX2222\\card0-DP-2\n";

    seconds(3);
    EXPECT_EQ(dialog->ArmedTimer(), CZEPHDlg::kTimerSearch);
    EXPECT_EQ(CountOf(trace(), "Monitor connected: " + silent), 1) << trace();
    EXPECT_EQ(dialog->MonitorEntry()->text(), waiting("モニター: QB SIM 24 (card0-DP-1)"));

    ASSERT_TRUE(monitors.SetUnplugged(kPlugged, false));
    seconds(2);
    EXPECT_EQ(CountOf(trace(), "Monitor connected: " + second), 1) << trace();
    EXPECT_EQ(dialog->MonitorEntry()->text(),
              waiting("モニター: QB SIM 24 (card0-DP-1)、SECOND (card0-DP-2)"));
    EXPECT_TRUE(dialog->ToolTip().startsWith(
        QString::fromUtf8("ZEPH - モニター: QB SIM 24 (card0-DP-1)、SECOND (card0-DP-2)\n")))
        << dialog->ToolTip().toStdString();

    ASSERT_TRUE(monitors.SetUnplugged(kSilent, true));
    seconds(2);
    EXPECT_EQ(CountOf(trace(), "Monitor disconnected: " + silent), 1) << trace();
    EXPECT_EQ(dialog->MonitorEntry()->text(), waiting("モニター: SECOND (card0-DP-2)"));
    // Nothing went over the bus while CHROMIVEL held the channel.
    EXPECT_EQ(CountOf(ReadLog(), " i2c-"), 0) << ReadLog();

    // Free: the monitor plugged in meanwhile is served within seconds.
    ASSERT_TRUE(platform::RegistryStore().SetDword(kDdcCiRegistryKey, kStateValueName, 0));
    const std::int64_t freed = clock.NowMs();
    while (clock.NowMs() < freed + 10000 && dialog->ConnectStatus() != CZEPHDlg::kStatusPolling)
    {
        clock.Advance(dialog->TimerIntervalMs());
        dialog->OnTimer();
    }
    EXPECT_EQ(dialog->ConnectStatus(), CZEPHDlg::kStatusPolling) << trace();
    EXPECT_LE(clock.NowMs() - freed, 5000);
    ASSERT_TRUE(dialog->ServedMonitor().has_value());
    EXPECT_EQ(dialog->ServedMonitor()->deviceId, "MONITOR\\QBX2222\\card0-DP-2");
    EXPECT_EQ(dialog->MonitorEntry()->text(), QString::fromUtf8("モニター: SECOND (card0-DP-2)"));
    EXPECT_GT(CountOf(ReadLog(), "i2c-6 W 37"), 0);
}

// The child: ZEPH's dialog serving the second monitor, a few minutes of
// polls, one change at the monitor's buttons.
void ServeAMonitorTracingChangesNotPolls()
{
    const platform::SimulatedMonitorFile monitors(std::getenv(kChildMonitorsEnv));
    PrivateUserFolders folders;
    ASSERT_NO_FATAL_FAILURE(TraceOnWithBusyValue(0));
    const testsupport::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS",
                                       "unix:path=" + folders.File("no-bus-here"));
    ASSERT_TRUE(monitors.SetUnplugged(kSilent, true));
    ASSERT_TRUE(monitors.SetUnplugged(kPlugged, false));

    ZephOnTheBus zeph;
    platform::VirtualClock& clock = zeph.clock;
    const std::unique_ptr<CZEPHDlg>& dialog = zeph.dialog;
    dialog->OnInitDialog();
    ASSERT_EQ(dialog->ConnectStatus(), CZEPHDlg::kStatusPolling);
    const auto polls = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ(dialog->ArmedTimer(), CZEPHDlg::kTimerPoll);
            clock.Advance(dialog->TimerIntervalMs());
            dialog->OnTimer();
        }
    };
    const auto trace = [] { return testsupport::ReadTextFile(TraceFilePath()); };
    polls(3); // the first profile
    const std::size_t served = trace().size();
    polls(300);
    const std::string quiet = trace().substr(served);
    // Five minutes of polls: one written, the rest counted (the count
    // waits for the next change).
    EXPECT_LE(CountOf(quiet, "\n"), 3) << quiet;
    EXPECT_LE(CountOf(quiet, "CHECK_NEW_CONTROL_VALUE"), 1) << quiet;

    ASSERT_TRUE(monitors.FrontPanelChange(kPlugged, 0x14, 8)); // 9300K at its buttons
    polls(2);
    const std::string changed = trace().substr(served);
    EXPECT_NE(changed.find("entries above repeated "), std::string::npos) << changed;
    EXPECT_EQ(CountOf(changed, "NewControlValue = 2\n"), 1) << changed;
    EXPECT_EQ(CountOf(changed, "ChangeColorProfile_Start\n"), 1) << changed;
    EXPECT_EQ(platform::DefaultDisplayProfile("MONITOR\\QBX2222\\card0-DP-2"),
              "9300K_22_QBX2222.icm");
}

// Runs the child `work` on the bus of the silent monitor and the second
// one, unplugged.
void OnTheBus(void (*work)())
{
    if (std::getenv(kChildMonitorsEnv) != nullptr)
    {
        work();
        return;
    }
    PrivateUserFolders folders;
    const platform::SimulatedMonitorFile monitors(folders.File("monitors.ini"));
    WriteMonitors(monitors);
    const testsupport::EmulatedI2cBus bus(folders.File("i2c"), monitors.Path());
    ASSERT_TRUE(bus.Ok()) << bus.Error();
    ASSERT_EQ(bus.Buses().size(), 2u);
    bus.RunThisTestAgain(kChildMonitorsEnv, monitors.Path());
}

TEST(ZephAtRestEmulatedBusTest, WaitingForChromivelItFollowsTheConnectorsAndLeavesTheBusAlone)
{
    OnTheBus(WaitForChromivelFollowingTheConnectors);
}

TEST(ZephAtRestEmulatedBusTest, ServingAMonitorItsTraceRecordsChangesNotPolls)
{
    OnTheBus(ServeAMonitorTracingChangesNotPolls);
}

TEST(ZephAtRestEmulatedBusTest, ADisplayThatNeverAnswersCostsAboutADetectionAMinute)
{
    OnTheBus(RestBesideASilentMonitor);
}

} // namespace
