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
#include "tests/support/CompositorProcess.h"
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
        testsupport::CompositorStart start;
        start.argv = {"weston", "--backend=headless-backend.so", std::string("--socket=") + kSocket,
                      "--width=1280", "--height=800", "--idle-time=0", "--no-config"};
        start.runtime = m_runtime;
        start.socket = kSocket;
        start.log = m_runtime + "/weston.log";
        std::string failure;
        m_pid = testsupport::StartCompositor(start, &failure);
        return m_pid > 0 || Fail(failure);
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
