// The window as a Wayland client. The program starts a compositor of its own
// (weston with its headless backend, on a socket in a private
// XDG_RUNTIME_DIR), connects a QApplication to it on Qt's Wayland platform,
// as Qt chooses it where WAYLAND_DISPLAY is set, and shows windows there.
// This is a program of its own because the other Qt suites run offscreen.
// Where weston or Qt's Wayland platform plugin is missing, or the compositor
// does not start, every test is skipped and says why.

#include "controls/widgets/ImageScreen.h"
#include "monitor/EnumDisplay.h"
#include "platform/Clock.h"
#include "platform/ColorDirectory.h"
#include "platform/ddc/DdcTransport.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "tests/support/TestEnv.h"
#include "tests/support/qt/LeakCheck.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kSocket = "qb-test-wayland";

// The compositor and the application on it.
class WestonEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        const QString plugin =
            QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
        if (!QFile::exists(plugin))
        {
            Fail("Qt's Wayland platform plugin (qt6-wayland) is not installed");
            return;
        }
        // mkdtemp makes it 0700, as a runtime folder must be.
        char folder[] = "/tmp/qb-wayland-XXXXXX";
        if (mkdtemp(folder) == nullptr)
        {
            Fail("no private runtime folder");
            return;
        }
        m_runtime = folder;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        if (!StartCompositor())
            return;
        setenv("WAYLAND_DISPLAY", kSocket, 1);
        unsetenv("DISPLAY");
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        static int argc = 1;
        static char name[] = "test_app_wayland";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }

    // The compositor stays until the program ends (it is told to go then,
    // see StartCompositor): the application keeps its connection to the
    // last, and Qt ends a program whose Wayland connection breaks under
    // it. Its socket and log go now.
    void TearDown() override
    {
        if (!m_runtime.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(m_runtime, ec);
        }
        testsupport::CheckLeaksBeforeExit();
    }

    bool Running() const { return m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }

private:
    bool StartCompositor()
    {
        const std::string log = m_runtime + "/weston.log";
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0)
            return Fail("cannot fork");
        if (pid == 0)
        {
            // The compositor goes with this program, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out, 1);
            dup2(out, 2);
            const std::string socket = std::string("--socket=") + kSocket;
            execlp("weston", "weston", "--backend=headless-backend.so", socket.c_str(),
                   "--width=1280", "--height=800", "--idle-time=0", "--no-config",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        m_pid = pid;
        // The socket appears once the compositor takes clients; the
        // process ending first is a compositor that cannot start here.
        const std::string socket = m_runtime + "/" + kSocket;
        for (int i = 0; i < 200; ++i)
        {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_pid = 0;
                const bool missing = WIFEXITED(status) && WEXITSTATUS(status) == 127;
                return Fail(missing ? "weston is not installed"
                                    : "weston did not start: " + LastLine(log));
            }
            if (std::filesystem::exists(socket))
                return true;
            usleep(50 * 1000);
        }
        return Fail("weston did not take clients within 10 s: " + LastLine(log));
    }

    static std::string LastLine(const std::string& path)
    {
        std::ifstream in(path);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty())
                last = line;
        return last;
    }

    bool Fail(const std::string& why)
    {
        m_failure = why;
        return false;
    }

    std::string m_runtime;
    pid_t m_pid = 0;
    std::string m_failure;
};

WestonEnvironment* const g_weston =
    static_cast<WestonEnvironment*>(testing::AddGlobalTestEnvironment(new WestonEnvironment));

class WaylandClient : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_weston->Running())
            GTEST_SKIP() << "no Wayland compositor for the test: " << g_weston->Failure();
        ASSERT_EQ(QGuiApplication::platformName(), "wayland");
    }

    testsupport::PrivateUserFolders m_user;
};

// The simulated monitor on a machine without DRM connectors (this one, or
// a virtual machine's): the window shown under the compositor is on its
// output, whose name is the compositor's ("headless"), and the display is
// the DDC/CI monitor's, so the profile ZEPH associated with it is the one
// the window converts with.
TEST_F(WaylandClient, TheWindowShowsTheSimulatedMonitorsProfile)
{
    platform::SimulatedMonitorFile monitors(m_user.File("monitors.ini"));
    ASSERT_TRUE(monitors.Write({platform::DefaultSimulatedMonitor()}));
    const testsupport::ScopedEnv simulated(platform::kSimulatedMonitorsEnv, monitors.Path());
    platform::SimulatedDdcTransport transport(monitors.Path(), platform::SystemClock());
    const std::vector<platform::PhysicalMonitor> found = transport.EnumerateMonitors();
    ASSERT_EQ(found.size(), 1u);
    const QString monitorId = QString::fromStdString(found.front().deviceId);
    EXPECT_EQ(monitorId, QStringLiteral("MONITOR\\QBX1234\\SIM-1"));
    const std::string zephs = "6500K_22_QBX1234.icm";
    ASSERT_TRUE(platform::AssociateDisplayProfile(monitorId.toStdString(), zephs));

    QWidget window;
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    QScreen* screen = window.windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->name(), QStringLiteral("headless"));
    EXPECT_EQ(screen->size(), QSize(1280, 800));

    std::filesystem::create_directories(m_user.File("no-drm"));
    CDisplayProfile profile(m_user.File("settings.ini"), m_user.File("no-drm"));
    profile.SelectDisplay(screen, monitorId);
    EXPECT_EQ(profile.DeviceID, monitorId);
    EXPECT_EQ(platform::MonitorProfileName(profile.DeviceID.toStdString()), zephs);
}

// The full-screen view and the slide show: the compositor makes the
// window full screen on the output (it does not take a window's own
// rectangle on Wayland).
TEST_F(WaylandClient, TheFullScreenViewFillsTheOutput)
{
    CImageScreen view(nullptr, m_user.File("settings.ini"));
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    view.ShowOnScreen(screen);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 10000));
    EXPECT_TRUE(view.windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.size() == screen->size(); }, 10000))
        << view.width() << "x" << view.height();
    view.close();
}

} // namespace
