// The program itself, ended by a signal as a session's end, `kill` or
// Ctrl+C ends it: it must end as its close does, without asking anything.

#include "app/shell/MainFrame.h"
#include "core/IniFile.h"
#include "monitor/DetailModeSheet.h"
#include "monitor/Display.h"
#include "platform/ColorDirectory.h"
#include "platform/Registry.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "tests/app/GradientTiff.h"
#include "tests/app/VncKeyboard.h"
#include "tests/support/RealColord.h"
#include "tests/support/StoppedColord.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#if defined(QB_CHROMIVEL_BINARY) && defined(QB_SIMULATED_MONITOR_SAMPLE)

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr const char* kConnector = "SIM-1";
constexpr const char* kDeviceId = "MONITOR\\QBX1234\\SIM-1";
constexpr std::uint8_t kPresetCode = 0x14;

// A running CHROMIVEL in folders of its own: settings, cache, colour
// directory, runtime folder and home; the sample simulated monitor (made
// silent with `silentMonitor`, so that the wizard is the manual mode); no
// display but an offscreen one, or Qt's VNC server on `vncPort` for a test
// that types; no desktop bus.
class RunningChromivel
{
public:
    // `systemBus`: the address of a private system bus (a colord of the
    // test's own, tests/support/RealColord.h); none when empty.
    RunningChromivel(const TempDir& dir, bool introduction, int vncPort = 0,
                     bool silentMonitor = false, const std::string& systemBus = std::string())
        : m_config(dir.File("config")), m_cache(dir.File("cache")), m_monitor(dir.File("monitor.ini"))
    {
        fs::create_directories(dir.File("runtime"));
        fs::permissions(dir.File("runtime"), fs::perms::owner_all);
        fs::create_directories(dir.File("home"));
        fs::create_directories(dir.File("images"));
        fs::create_directories(SettingsPath().parent_path());
        fs::copy_file(QB_SIMULATED_MONITOR_SAMPLE, dir.File("monitor.ini"));
        if (silentMonitor)
            platform::SimulatedMonitorFile(m_monitor).SetNoAnswer(kConnector, true);
        if (!introduction)
            CIniFile(SettingsPath().string()).SetInt("CqzNewProjectDlg", "SkipInitMsg", 1);
        const std::string image = WriteGradientTiff16(dir.File("images/start.tif"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto set = [&environment](const char* name, const std::string& value) {
            environment.insert(QString::fromLatin1(name), QString::fromStdString(value));
        };
        set("XDG_CONFIG_HOME", m_config);
        set("XDG_CACHE_HOME", m_cache);
        set("XDG_DATA_HOME", dir.File("data"));
        set("XDG_RUNTIME_DIR", dir.File("runtime"));
        set("HOME", dir.File("home"));
        set("QUILLBRAKE_SIMULATED_MONITORS", dir.File("monitor.ini"));
        set("QT_QPA_PLATFORM", vncPort > 0 ? "vnc:size=1280x900:port=" + std::to_string(vncPort)
                                           : std::string("offscreen"));
        set("DBUS_SYSTEM_BUS_ADDRESS",
            systemBus.empty() ? "unix:path=" + dir.File("no-system-bus") : systemBus);
        set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.File("no-session-bus"));
        // Without a session bus there is no desktop portal either: Qt 6.8
        // would still ask the portal for its version, and a program ended
        // before the failed call's answer is handed out keeps Qt's pending
        // call alive at exit (LeakSanitizer counts it).
        set("QT_NO_XDG_DESKTOP_PORTAL", "1");
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_environment = environment;
        Prepare(m_process);
        // With an image (large enough for the list to take it), so that the
        // list has changed and a close would ask whether to save it.
        m_process.start(QStringLiteral(QB_CHROMIVEL_BINARY), {QString::fromStdString(image)});
    }

    ~RunningChromivel()
    {
        for (QProcess* process : {&m_process, &m_agent})
        {
            if (process->state() != QProcess::NotRunning)
            {
                process->kill();
                process->waitForFinished();
            }
        }
    }

#ifdef QB_ZEPH_BINARY
    // The tray agent beside the program, in the same folders, as the
    // desktop's autostart runs it.
    QProcess& StartAgent()
    {
        Prepare(m_agent);
        // Without a window of its own (the program has the VNC server).
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_agent.setProcessEnvironment(environment);
        m_agent.start(QStringLiteral(QB_ZEPH_BINARY), {});
        return m_agent;
    }
#endif
    QProcess& Agent() { return m_agent; }

    QProcess& Process() { return m_process; }

    fs::path SettingsPath() const
    {
        return fs::path(m_config) / "Quillbrake/CHROMIVEL/chromivel.ini";
    }
    fs::path CacheFolder() const { return fs::path(m_cache) / "Quillbrake/CHROMIVEL"; }

    std::optional<std::uint32_t> BusyValue() const
    {
        return platform::RegistryStore((fs::path(m_config) / "Quillbrake/registry.ini").string())
            .GetDword(kDdcBusyRegistryKey, kDdcBusyValueName);
    }
    std::uint32_t Releases() const
    {
        return platform::RegistryStore((fs::path(m_config) / "Quillbrake/registry.ini").string())
            .GetDword(kDdcBusyRegistryKey, kDdcReleasesValueName)
            .value_or(0);
    }

    // The simulated monitor's colour preset and count of exchanges.
    int Preset() const
    {
        const auto value = platform::SimulatedMonitorFile(m_monitor).ReadVcp(kConnector, kPresetCode);
        return value ? value->current : -1;
    }
    int Exchanges() const
    {
        const auto counters = platform::SimulatedMonitorFile(m_monitor).Counters(kConnector);
        return counters ? counters->exchanges : -1;
    }

    // What the main thread waits in, as the kernel names it.
    std::string MainThreadWaitsIn() const
    {
        const std::string pid = std::to_string(m_process.processId());
        std::ifstream wchan("/proc/" + pid + "/task/" + pid + "/wchan");
        std::string text;
        std::getline(wchan, text);
        return text;
    }

    // Sends the signal; true when the program then ends within `limitMs`.
    bool SignalAndWait(int signal, int limitMs)
    {
        if (::kill(static_cast<pid_t>(m_process.processId()), signal) != 0)
            return false;
        return m_process.waitForFinished(limitMs);
    }

    // The files in the cache folder, sub-folders included.
    std::vector<std::string> CacheFiles() const
    {
        std::vector<std::string> files;
        std::error_code error;
        for (fs::recursive_directory_iterator it(CacheFolder(), error), end; !error && it != end;
             it.increment(error))
        {
            if (!it->is_directory())
                files.push_back(it->path().lexically_relative(CacheFolder()).string());
        }
        return files;
    }

    // The main thread waits (in an event loop: the program's own, or a
    // dialog's).
    bool MainThreadSleeps() const
    {
        const std::string pid = std::to_string(m_process.processId());
        std::ifstream stat("/proc/" + pid + "/task/" + pid + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
    }

    // Waits while the program runs until the condition holds; false when
    // the program ended first or never got there (within `limitMs`).
    bool WaitUntil(const std::function<bool()>& condition, int limitMs = 120000)
    {
        for (int i = 0; i < limitMs / 50; ++i)
        {
            if (condition())
                return true;
            if (m_process.waitForFinished(50))
                return false;
        }
        return condition();
    }

    // The association store's profiles for the simulated monitor's display.
    std::vector<std::string> DisplayProfiles() const
    {
        const ScopedEnv config("XDG_CONFIG_HOME", m_config);
        return platform::DisplayProfiles(kDeviceId);
    }
    std::string AgentTrace() const
    {
        return testsupport::ReadTextFile(
            (fs::path(m_config) / "Quillbrake/ZEPH/fprintf.txt").string());
    }

private:
    void Prepare(QProcess& process)
    {
        process.setProcessEnvironment(m_environment);
        process.setWorkingDirectory(m_environment.value(QStringLiteral("HOME")));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The signals' default actions, as a desktop starts the program
        // (whoever runs the tests may have some of them ignored).
        process.setChildProcessModifier([] {
            for (const int signal : {SIGINT, SIGTERM, SIGHUP})
                ::signal(signal, SIG_DFL);
        });
    }

    std::string m_config;
    std::string m_cache;
    std::string m_monitor;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QProcess m_agent;
};

bool HasSnapshotFiles(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
    {
        if (file.rfind("PMS", 0) == 0)
            return true;
    }
    return false;
}

} // namespace

// SIGTERM, SIGINT and SIGHUP end CHROMIVEL as its close does, without the
// question about the changed list: the busy value "State" is 1, the cache
// folder is empty, the settings are written and the exit status is 0.
// With the introduction dialog open, the signal closes it and the program
// ends the same way.
TEST(EndOnSignalTest, SignalsEndTheProgramAsItsCloseDoesWithoutQuestions)
{
    struct Case
    {
        int signal;
        bool introduction;
    };
    for (const Case c :
         {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGTERM, true}})
    {
        SCOPED_TRACE(::testing::Message()
                     << "signal " << c.signal << ", introduction dialog " << c.introduction);
        TempDir dir;
        RunningChromivel program(dir, c.introduction);
        ASSERT_TRUE(program.Process().waitForStarted());

        if (c.introduction)
        {
            // The project's files are there, then the program waits in the
            // introduction dialog (the busy value comes after it).
            ASSERT_TRUE(program.WaitUntil([&program] {
                return HasSnapshotFiles(program.CacheFiles()) && program.MainThreadSleeps();
            }));
        }
        else
        {
            ASSERT_TRUE(program.WaitUntil([&program] {
                return program.BusyValue() == 0u && HasSnapshotFiles(program.CacheFiles());
            })) << "busy value "
                << program.BusyValue().value_or(99) << ", " << program.CacheFiles().size()
                << " files in the cache";
        }

        ASSERT_EQ(::kill(static_cast<pid_t>(program.Process().processId()), c.signal), 0);
        ASSERT_TRUE(program.Process().waitForFinished(120000)) << "the program still runs";
        EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.Process().exitCode(), 0);

        EXPECT_EQ(program.BusyValue(), 1u);
        EXPECT_EQ(program.CacheFiles(), std::vector<std::string>{});
        const CIniFile settings(program.SettingsPath().string());
        EXPECT_GT(settings.GetInt(kMainFrameSection, "WindowWidth", 0), 0);
    }
}

// A signal with the monitor wizard open ends the program as with any
// other window, without the wizard's question "色調整ウィザードを中止します。
// よろしいですか？": the wizard is cancelled as its Cancel does (the monitor
// gets its preset back, the DDC/CI channel is released once more, which the
// agent counts) and the program ends with status 0, the busy value 1. The
// wizard is opened and driven with the keyboard, through Qt's VNC server,
// from the introduction: page 1, the room-light page (after the factory
// reset's question, answered Yes: the monitor is on 5000 K then, with the
// channel free) and the brightness page. The manual mode (a silent
// monitor) has the same question and ends the same way.
TEST(EndOnSignalTest, SignalWithTheMonitorWizardOpenCancelsItWithoutTheQuestion)
{
    struct Case
    {
        int signal;
        int page; // 0: the manual mode
    };
    const Case cases[] = {
        {SIGTERM, kDetailModePage1Id}, {SIGHUP, kDetailModePage1Id},
        {SIGTERM, kDetailModePage2Id}, {SIGHUP, kDetailModePage2Id},
        {SIGTERM, kDetailModePage3Id}, {SIGTERM, 0},
    };
    for (const Case c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "signal " << c.signal << ", page " << c.page);
        TempDir dir;
        const int port = testsupport::FreeTcpPort();
        ASSERT_GT(port, 0);
        RunningChromivel program(dir, true, port, c.page == 0);
        ASSERT_TRUE(program.Process().waitForStarted());
        const int presetBefore = program.Preset();
        ASSERT_EQ(presetBefore, 5);

        // The introduction waits; Tab goes from "ビューアを開始" to
        // "色調整ウィザードを開始".
        ASSERT_TRUE(program.WaitUntil([&program] {
            return HasSnapshotFiles(program.CacheFiles()) && program.MainThreadSleeps();
        }));
        testsupport::VncKeyboard keyboard;
        ASSERT_TRUE(keyboard.Connect(port));
        ASSERT_TRUE(keyboard.Type(testsupport::kKeyTab));
        ASSERT_TRUE(keyboard.Type(testsupport::kKeySpace));

        if (c.page == 0)
        {
            // The manual mode asks the monitor nothing: it is open once the
            // start-up has gone on past the introduction and the program
            // waits again.
            ASSERT_TRUE(program.WaitUntil([&program] {
                return program.BusyValue() == 0u && program.MainThreadSleeps();
            }));
        }
        else
        {
            // The wizard holds the channel from its start and reads the
            // monitor's preset, gains, luminance and contrast (six
            // exchanges) when its first page opens.
            ASSERT_TRUE(program.WaitUntil([&program] { return program.BusyValue() == 1u; }));
            const int opened = program.Exchanges() + 6;
            ASSERT_TRUE(program.WaitUntil([&] {
                return program.Exchanges() >= opened && program.MainThreadSleeps();
            }));
        }
        if (c.page == kDetailModePage2Id || c.page == kDetailModePage3Id)
        {
            ASSERT_TRUE(keyboard.Type(testsupport::kKeyReturn)); // 次へ
            // The factory reset's question: Y (はい(Y)), typed until the
            // question is there to take it (the page ignores the key); the
            // page then puts the monitor on 5000 K and frees the channel.
            const auto onTheRoomLightPage = [&program] {
                return program.Preset() == 4 && program.BusyValue() == 0u &&
                       program.MainThreadSleeps();
            };
            bool there = false;
            for (int i = 0; i < 60 && !there; ++i)
            {
                ASSERT_TRUE(keyboard.Type(testsupport::kKeyY));
                there = program.WaitUntil(onTheRoomLightPage, 2000);
            }
            ASSERT_TRUE(there) << "preset " << program.Preset();
        }
        if (c.page == kDetailModePage3Id)
        {
            ASSERT_TRUE(keyboard.Type(testsupport::kKeyReturn)); // 次へ
            ASSERT_TRUE(program.WaitUntil([&program] {
                return program.BusyValue() == 1u && program.MainThreadSleeps();
            }));
        }
        const std::uint32_t releasesBefore = program.Releases();

        // The question would hold the program for good; without it the end
        // takes the monitor's own pauses after each write (about 3.5 s)
        // and the orderly end.
        ASSERT_TRUE(program.SignalAndWait(c.signal, 20000)) << "the program still runs";
        EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.Process().exitCode(), 0);
        EXPECT_EQ(program.BusyValue(), 1u);
        EXPECT_EQ(program.Preset(), presetBefore);
        if (c.page != 0)
        {
            EXPECT_EQ(program.Releases(), releasesBefore + 1) << "the channel released once";
        }
        EXPECT_EQ(program.CacheFiles(), std::vector<std::string>{});
    }
}

// An end that hangs (here the settings file has become a FIFO that nobody
// writes, as a stuck file system would hold it): a second SIGTERM, SIGINT or
// SIGHUP ends the program at once, status 128 + the signal, and leaves the
// DDC/CI busy value 1 as the orderly end would have.
TEST(EndOnSignalTest, SecondSignalEndsAHangingEndAtOnce)
{
    for (const int second : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE(second);
        TempDir dir;
        RunningChromivel program(dir, false);
        ASSERT_TRUE(program.Process().waitForStarted());
        ASSERT_TRUE(program.WaitUntil([&program] {
            return program.BusyValue() == 0u && HasSnapshotFiles(program.CacheFiles());
        }));

        const std::string fifo = dir.File("settings-fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::rename(fifo, program.SettingsPath());
        ASSERT_EQ(::kill(static_cast<pid_t>(program.Process().processId()), SIGTERM), 0);
        ASSERT_TRUE(program.WaitUntil([&program] {
            return program.MainThreadWaitsIn() == "wait_for_partner";
        })) << "the end does not hang where expected: " << program.MainThreadWaitsIn();
        EXPECT_EQ(program.BusyValue(), 0u);

        // The end hangs for good; only the second signal can end it.
        ASSERT_TRUE(program.SignalAndWait(second, 10000)) << "the second signal was swallowed";
        EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.Process().exitCode(), 128 + second);
        EXPECT_EQ(program.BusyValue(), 1u);
    }
}


// Typed until the program gets there: the introduction's way to the wizard
// (Tab to "色調整ウィザードを開始", Space).
bool OpenTheWizard(RunningChromivel& program, testsupport::VncKeyboard& keyboard, int port)
{
    if (!program.WaitUntil([&program] {
            return HasSnapshotFiles(program.CacheFiles()) && program.MainThreadSleeps();
        }))
        return false;
    return keyboard.Connect(port) && keyboard.Type(testsupport::kKeyTab) &&
           keyboard.Type(testsupport::kKeySpace);
}

// A signal while the manual mode's Finish waits for colord, which does not
// answer (stopped): the program ends in order, with status 0, within the
// time limit of the colord call under way (five seconds) and its orderly
// end, and uses no processor meanwhile.
TEST(EndOnSignalTest, SignalDuringTheManualModesFinishEndsTheProgramWhileColordDoesNotAnswer)
{
    TempDir dir;
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    ASSERT_FALSE(colord.CreateDisplayDevice(kConnector).empty());
    const int port = testsupport::FreeTcpPort();
    ASSERT_GT(port, 0);
    RunningChromivel program(dir, true, port, true, colord.Address());
    ASSERT_TRUE(program.Process().waitForStarted());
    testsupport::VncKeyboard keyboard;
    ASSERT_TRUE(OpenTheWizard(program, keyboard, port));
    ASSERT_TRUE(program.WaitUntil(
        [&program] { return program.BusyValue() == 0u && program.MainThreadSleeps(); }));

    // The model's four steps (次へ), then 完了 on the final page with colord
    // stopped: the profile is written, and its association waits for colord.
    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE(keyboard.Type(testsupport::kKeyReturn));
    ASSERT_TRUE(program.WaitUntil([&program] { return program.MainThreadSleeps(); }));
    testsupport::StoppedColord stopped;
    ASSERT_TRUE(stopped.Stopped());
    const fs::path icc = dir.File("data/icc");
    const auto profileWritten = [&icc] {
        std::error_code error;
        for (fs::directory_iterator it(icc, error), end; !error && it != end; it.increment(error))
        {
            if (it->path().filename().string().rfind("QB-SIM24", 0) == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(keyboard.Type(testsupport::kKeyReturn));
    ASSERT_TRUE(program.WaitUntil(profileWritten));
    ASSERT_TRUE(program.WaitUntil([&program] { return program.MainThreadSleeps(); }));

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_TRUE(program.SignalAndWait(SIGTERM, 30000)) << "the program still runs";
    EXPECT_LT(sinceSignal.elapsed(), 10000);
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process().exitCode(), 0);
    EXPECT_EQ(program.BusyValue(), 1u);
}

#ifdef QB_ZEPH_BINARY
// A signal with the detail-mode wizard on the room-light page: the monitor
// is on 5000 K there and the agent has made its 5000 K profile the
// display's. The signal cancels the wizard as キャンセル and はい do: the
// monitor goes back to 6500 K, and the agent, given the channel once more
// before the program ends, makes its 6500 K profile the display's again,
// in the association store and in colord, within ten seconds of the signal.
TEST(EndOnSignalTest, SignalOnTheRoomLightPageLeavesTheRestoredSettingsProfile)
{
    TempDir dir;
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string device = colord.CreateDisplayDevice(kConnector);
    ASSERT_FALSE(device.empty());
    const int port = testsupport::FreeTcpPort();
    ASSERT_GT(port, 0);
    fs::create_directories(dir.File("config/Quillbrake/ZEPH"));
    testsupport::WriteTextFile(dir.File("config/Quillbrake/ZEPH/ZEPH_D.INI"),
                               "[FILEOUT]\nFILEOUT_FLG=1\n");
    RunningChromivel program(dir, true, port, false, colord.Address());
    ASSERT_TRUE(program.Process().waitForStarted());
    ASSERT_TRUE(program.StartAgent().waitForStarted());
    const auto shows = [&](const std::string& profile) {
        const std::vector<std::string> stored = program.DisplayProfiles();
        const std::vector<std::string> colords = colord.DeviceProfileFiles(device);
        return !stored.empty() && stored.front() == profile && !colords.empty() &&
               fs::path(colords.front()).filename() == profile;
    };

    testsupport::VncKeyboard keyboard;
    ASSERT_TRUE(OpenTheWizard(program, keyboard, port));
    // The wizard holds the channel from its start and reads the monitor
    // (six exchanges) when its first page opens.
    ASSERT_TRUE(program.WaitUntil([&program] { return program.BusyValue() == 1u; }));
    const int opened = program.Exchanges() + 6;
    ASSERT_TRUE(program.WaitUntil(
        [&] { return program.Exchanges() >= opened && program.MainThreadSleeps(); }));
    ASSERT_TRUE(keyboard.Type(testsupport::kKeyReturn)); // 次へ
    // The factory reset's question (Y), then the room-light page: 5000 K
    // with the channel free, which the agent follows.
    bool there = false;
    for (int i = 0; i < 60 && !there; ++i)
    {
        ASSERT_TRUE(keyboard.Type(testsupport::kKeyY));
        there = program.WaitUntil(
            [&program] { return program.Preset() == 4 && program.BusyValue() == 0u; }, 2000);
    }
    ASSERT_TRUE(there) << "preset " << program.Preset();
    ASSERT_TRUE(program.WaitUntil([&] { return shows("5000K_22_QBX1234.icm"); }, 60000))
        << program.AgentTrace() << colord.Log();

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.Process().processId()), SIGTERM), 0);
    bool restored = false;
    while (!restored && sinceSignal.elapsed() < 10000)
    {
        restored = shows("6500K_22_QBX1234.icm");
        if (!restored)
            QThread::msleep(50);
    }
    EXPECT_TRUE(restored) << program.AgentTrace() << colord.Log();
    ASSERT_TRUE(program.Process().waitForFinished(30000)) << "the program still runs";
    EXPECT_EQ(program.Process().exitCode(), 0);
    EXPECT_EQ(program.Preset(), 5);
    EXPECT_EQ(program.BusyValue(), 1u);
    program.Agent().terminate();
    EXPECT_TRUE(program.Agent().waitForFinished(30000));
    EXPECT_EQ(program.Agent().exitCode(), 0);
}
#endif

#endif
