// The agent's tray against colord itself (tests/support/RealColord.h)
// when colord stops answering: the agent's associations run on colord's
// worker, so neither its event loop nor its end on a signal waits for
// colord.

#include "tests/agent/AgentTestApplication.h"
#include "agent/ZephDlg.h"

#include "platform/ColorDirectory.h"
#include "platform/ColorManagerBus.h"
#include "platform/Registry.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "tests/support/RealColord.h"
#include "tests/support/StoppedColord.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

namespace {

using testsupport::PrivateUserFolders;
using testsupport::ReadTextFile;
using testsupport::RealColord;
using testsupport::ScopedEnv;
using testsupport::WriteTextFile;

constexpr const char* kDevice = "MONITOR\\QBX1234\\SIM-1";

constexpr const char* kBusyKey = "Software\\QUILLBRAKE\\CHROMIVEL\\DDCCI";
constexpr std::uint8_t kPresetCode = 0x14;

// The simulated monitor in private user folders, with colord run as
// Debian runs it and a display device for the monitor's output, the
// monitor free for the agent (the DDC/CI busy value 0).
class AgentColordStall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!colord.SkipReason().empty())
            GTEST_SKIP() << colord.SkipReason();
        ASSERT_FALSE(colord.CreateDisplayDevice("SIM-1").empty());
        ASSERT_TRUE(monitors.Write());
        ASSERT_TRUE(platform::RegistryStore().SetDword(kBusyKey, "State", 0));
    }

    PrivateUserFolders folders;
    RealColord colord;
    const ScopedEnv simulated{"QUILLBRAKE_SIMULATED_MONITORS", folders.File("monitors.ini")};
    const platform::SimulatedMonitorFile monitors{folders.File("monitors.ini")};
};

// The agent's poll after the user changed the monitor's preset with its
// buttons, run from the event loop as its timer runs it, while a timer of
// `tickMs` measures how late the loop gets to it: the longest lateness.
int LongestStallDuringPoll(CZEPHDlg& dialog, const platform::SimulatedMonitorFile& monitors,
                           std::uint16_t preset)
{
    constexpr int kTickMs = 5;
    EXPECT_TRUE(monitors.FrontPanelChange("SIM-1", kPresetCode, preset));
    EXPECT_EQ(dialog.ArmedTimer(), CZEPHDlg::kTimerPoll);
    QEventLoop loop;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart() - kTickMs);
    });
    QTimer::singleShot(0, [&] {
        sinceTick.start();
        ticker.start(kTickMs);
        dialog.OnTimer();
        ticker.stop();
        // The poll's own end, as the loop sees it.
        longest = std::max(longest, sinceTick.elapsed() - kTickMs);
        loop.quit();
    });
    loop.exec();
    return static_cast<int>(longest);
}

// The agent's tray answers whatever colord does: its associations run on
// colord's worker, and the poll that makes a new profile the display's
// waits for colord's answer without holding up the event loop. With colord
// stopped (it takes calls and never answers) the loop is no later than
// with colord answering, beyond a fifth of colord's call time limit: a call
// made on the loop's thread would hold it for the whole limit, while the
// poll's own work (making a profile) varies by tens of milliseconds with the
// machine's load.
TEST_F(AgentColordStall, TheAgentsEventLoopRunsOnWhileColordDoesNotAnswer)
{
    testsupport::EnsureAgentApplication();

    // The monitor's pauses on a virtual clock: what the poll does besides
    // colord's calls is the same work in both runs, and short.
    platform::VirtualClock clock;
    ZephEnvironment environment;
    environment.clock = &clock;
    environment.trayIcon = false;
    environment.messageBox = [](const std::string& text) { ADD_FAILURE() << text; };
    CZEPHDlg dialog(environment);
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.ConnectStatus(), CZEPHDlg::kStatusPolling);
    dialog.OnTimer(); // the first poll: the 6500 K profile
    ASSERT_EQ(platform::DefaultDisplayProfile(kDevice), "6500K_22_QBX1234.icm");

    // Each way twice, a new profile and then one the colour directory has
    // already; the shorter of the two stalls counts, so that a moment the
    // machine was busy elsewhere does not.
    const int answeringNew = LongestStallDuringPoll(dialog, monitors, 8); // 9300 K
    const int answering = std::min(answeringNew, LongestStallDuringPoll(dialog, monitors, 5));
    ASSERT_EQ(platform::DefaultDisplayProfile(kDevice), "6500K_22_QBX1234.icm");
    int stopped = 0;
    {
        testsupport::StoppedColord stop;
        ASSERT_TRUE(stop.Stopped());
        const int stoppedNew = LongestStallDuringPoll(dialog, monitors, 6); // 7500 K
        stopped = std::min(stoppedNew, LongestStallDuringPoll(dialog, monitors, 8));
    }
    RecordProperty("longest_stall_colord_answering_ms", answering);
    RecordProperty("longest_stall_colord_stopped_ms", stopped);
    constexpr int kStallMarginMs = platform::kColorManagerCallTimeoutMs / 5;
    EXPECT_LE(stopped, answering + kStallMarginMs) << "answering: " << answering << " ms";
    EXPECT_EQ(dialog.ArmedTimer(), CZEPHDlg::kTimerPoll) << "polling goes on";
}

#ifdef QB_ZEPH_BINARY
// SIGTERM ends the agent within five seconds while its poll waits for a
// colord that does not answer (the association of the profile for the
// preset the user chose with the monitor's buttons), as at any other time,
// with its normal exit status.
TEST_F(AgentColordStall, ASignalEndsTheAgentWhileColordDoesNotAnswer)
{
    std::filesystem::create_directories(folders.File("config/Quillbrake/ZEPH"));
    WriteTextFile(folders.File("config/Quillbrake/ZEPH/ZEPH_D.INI"), "[FILEOUT]\nFILEOUT_FLG=1\n");
    const auto trace = [this] {
        return ReadTextFile(folders.File("config/Quillbrake/ZEPH/fprintf.txt"));
    };
    const auto waitFor = [](const auto& done, int ms) {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QThread::msleep(20);
        return done();
    };

    QProcess agent;
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.setChildProcessModifier([] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
    });
    agent.start(QStringLiteral(QB_ZEPH_BINARY), {});
    ASSERT_TRUE(agent.waitForStarted());
    ASSERT_TRUE(waitFor(
        [] { return platform::DefaultDisplayProfile(kDevice) == "6500K_22_QBX1234.icm"; }, 60000))
        << trace();

    testsupport::StoppedColord stop;
    ASSERT_TRUE(stop.Stopped());
    const std::size_t before = trace().size();
    ASSERT_TRUE(monitors.FrontPanelChange("SIM-1", kPresetCode, 8));
    // The poll has found the change and asks colord (which does not answer).
    ASSERT_TRUE(waitFor(
        [&] {
            const std::string text = trace();
            return text.size() > before &&
                   text.find("InstallColorProfile OK", before) != std::string::npos;
        },
        60000))
        << trace();

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(agent.processId()), SIGTERM), 0);
    const bool ended = agent.waitForFinished(30000);
    const qint64 took = sinceSignal.elapsed();
    ASSERT_TRUE(ended) << trace();
    // The end waits for no more than the colord call under way, which the
    // call's time limit ends; the margin is the program's own orderly end on
    // a loaded machine (a signal not acted on would wait for the test's 30 s).
    EXPECT_LT(took, platform::kColorManagerCallTimeoutMs + 3000) << trace();
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 0);
}
#endif

} // namespace
