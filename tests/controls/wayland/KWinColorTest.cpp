// The compositor's colour management as the program speaks it, against the
// real KWin 6 (kwin_wayland --virtual, headless, on a socket of the test's
// own in a private XDG_RUNTIME_DIR and a private session bus): the program
// reads each output's kde_output_device_v2 state, negotiates
// wp_color_manager_v1, reads the output's own description and describes a
// window's surface with parametric descriptions without a protocol error.
// A program of its own: the Qt suites run offscreen. Where KWin 6 or the
// protocols are missing (Debian 12), every test is skipped.

#include "controls/support/ScreenProfile.h"
#include "controls/support/WaylandColor.h"
#include "core/DesktopColorTarget.h"
#include "tests/support/CompositorProcess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#ifdef QB_WAYLAND_COLOR
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kSocket = "qb-test-kwin";

// KWin 6 headless with two virtual outputs, and the application on it.
class KWinEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
#ifndef QB_WAYLAND_COLOR
        Fail("needs KWin 6 (Debian 13): built without the Wayland colour-management protocols");
        return;
#endif
        if (std::system("command -v kwin_wayland >/dev/null 2>&1") != 0)
        {
            Fail("needs KWin 6 (Debian 13): kwin_wayland is not installed");
            return;
        }
        char folder[] = "/tmp/qb-kwin-XXXXXX";
        if (mkdtemp(folder) == nullptr)
        {
            Fail("no private runtime folder");
            return;
        }
        m_runtime = folder;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        setenv("HOME", m_runtime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_runtime + "/config").c_str(), 1);
        std::filesystem::create_directories(m_runtime + "/config");
        if (!StartBus() || !StartCompositor())
            return;
        setenv("WAYLAND_DISPLAY", kSocket, 1);
        unsetenv("DISPLAY");
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        static int argc = 1;
        static char name[] = "test_controls_kwin";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }

    void TearDown() override
    {
        if (m_busPid > 0)
            kill(m_busPid, SIGTERM);
    }

    bool Running() const { return m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }
    std::string ConfigFile() const { return m_runtime + "/config/kwinoutputconfig.json"; }

private:
    bool StartBus()
    {
        std::FILE* out =
            popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (out == nullptr)
            return Fail("no dbus-daemon");
        char line[512] = {};
        std::string address;
        if (std::fgets(line, sizeof line, out))
            address = line;
        if (std::fgets(line, sizeof line, out))
            m_busPid = std::atoi(line);
        pclose(out);
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
            address.pop_back();
        if (address.empty())
            return Fail("dbus-daemon did not start a session bus");
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }

    bool StartCompositor()
    {
        testsupport::CompositorStart start;
        start.argv = {"kwin_wayland", "--virtual", "--width", "1280", "--height", "800",
                      "--output-count", "2", std::string("--socket=") + kSocket};
        start.runtime = m_runtime;
        start.socket = kSocket;
        start.log = m_runtime + "/kwin.log";
        start.unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
        start.set = {{"KWIN_COMPOSE", "Q"}};
        start.seconds = 30;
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
    int m_busPid = 0;
    std::string m_failure;
};

KWinEnvironment* const g_kwin =
    static_cast<KWinEnvironment*>(testing::AddGlobalTestEnvironment(new KWinEnvironment));

// The connection's protocol error (0 for none).
int ProtocolError()
{
#ifndef QB_WAYLAND_COLOR
    return -1;
#else
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    return display != nullptr ? wl_display_get_error(display) : -1;
#endif
}

class KWinColor : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_kwin->Running())
            GTEST_SKIP() << g_kwin->Failure();
        ASSERT_EQ(QGuiApplication::platformName(), "wayland");
    }
};

// Each output's state as KWin tells it, and its own description: KWin's
// virtual outputs have no profile (source sRGB), sRGB primaries and gamma
// 2.2.
TEST_F(KWinColor, ReadsEachOutputsStateAndDescription)
{
    CWaylandColor* wayland = CWaylandColor::Get();
    ASSERT_NE(wayland, nullptr);
    EXPECT_TRUE(wayland->ColorManagerOffered());
    ASSERT_GE(QGuiApplication::screens().size(), 2);
    for (QScreen* screen : QGuiApplication::screens())
    {
        SCOPED_TRACE(screen->name().toStdString());
        KWinColorSource source = KWinColorSource::Unknown;
        std::string icc;
        ASSERT_TRUE(wayland->KWinOutput(screen->name(), source, icc));
        EXPECT_EQ(source, KWinColorSource::SRGB);
        EXPECT_TRUE(icc.empty()) << icc;
        const ParametricColor told = wayland->OutputDescription(screen);
        EXPECT_EQ(told.transfer, ColorTransfer::Gamma22);
        EXPECT_NEAR(told.primaries.rx, 0.64, 1e-3);
        EXPECT_NEAR(told.primaries.gy, 0.60, 1e-3);
        EXPECT_NEAR(told.primaries.wx, 0.3127, 1e-3);

        OutputColorState state;
        AddWaylandColorState(screen, state);
        EXPECT_EQ(state.compositor, DesktopCompositor::KWin);
        EXPECT_TRUE(state.colorManagerOffered);
        // No profile on the output: KWin converts nothing, the display's
        // profile stands.
        EXPECT_EQ(DecideViewColorTarget(state, "display").kind, ViewTargetKind::DisplayProfile);
    }
    EXPECT_EQ(ProtocolError(), 0);
}

// A window's surface described as KWin's output with a profile would be
// (wide primaries, gamma 2.2; sRGB): KWin takes each description and the
// connection stays without a protocol error, also after the description
// is taken off and the window drawn again; a power curve KWin does not
// take is not asked for.
TEST_F(KWinColor, DescribesAWindowsSurfaceWithoutAProtocolError)
{
    CWaylandColor* wayland = CWaylandColor::Get();
    ASSERT_NE(wayland, nullptr);
    QWidget window;
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));

    ParametricColor wide;
    wide.primaries = ColorPrimaries{0.7347, 0.2653, 0.1152, 0.8264, 0.1566, 0.0177, 0.3457, 0.3585};
    wide.transfer = ColorTransfer::Gamma22;
    ParametricColor power = wide;
    power.transfer = ColorTransfer::Power;
    power.power = 2.4;
    for (const ParametricColor& d : {wide, SRGBDescription()})
    {
        std::string failure;
        EXPECT_TRUE(wayland->DescribeSurface(window.windowHandle(), d, &failure)) << failure;
        window.update();
        QTest::qWait(50);
        EXPECT_EQ(ProtocolError(), 0);
    }
    // KWin 6.3 takes no power transfer function (no set_tf_power): the
    // program does not ask, and says why.
    std::string refused;
    EXPECT_EQ(wayland->DescribeSurface(window.windowHandle(), power, &refused),
              wayland->CanDescribe(power));
    if (!wayland->CanDescribe(power))
    {
        EXPECT_EQ(refused, "the compositor takes no power transfer function");
    }
    EXPECT_EQ(ProtocolError(), 0);
    wayland->UndescribeSurface(window.windowHandle());
    window.update();
    QTest::qWait(50);
    EXPECT_EQ(ProtocolError(), 0);

    // Hidden and shown again: a new surface, described again.
    window.hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    std::string failure;
    EXPECT_TRUE(wayland->DescribeSurface(window.windowHandle(), wide, &failure)) << failure;
    QTest::qWait(50);
    EXPECT_EQ(ProtocolError(), 0);
}

// The follower of a window on KWin: the state read over Wayland (registered
// as the program does), the target decided and told to KWin.
TEST_F(KWinColor, AFollowerTellsKWinWhatItConvertsTo)
{
    struct Source : IScreenProfileSource, IScreenColorStateSource
    {
        std::string ProfileNameOfScreen(const QScreen*) override { return std::string(); }
        OutputColorState ColorStateOfScreen(const QScreen* screen) override
        {
            OutputColorState state;
            AddWaylandColorState(screen, state);
            // As with a profile set in System Settings (KWin's virtual
            // outputs refuse one).
            state.kwinSource = KWinColorSource::ICC;
            state.kwinIccPath = "/usr/share/color/icc/wide.icc";
            return state;
        }
    } source;
    const ScopedScreenProfileSource registered(source);
    SetScreenColorStateSource(&source);
    QWidget window;
    window.resize(320, 200);
    CScreenProfileFollower follower(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    follower.Follow();
    EXPECT_EQ(follower.Current().Target().kind, ViewTargetKind::Parametric);
    EXPECT_TRUE(follower.Current().Target().describeSurface);
    EXPECT_EQ(follower.Current().Target().description.transfer, ColorTransfer::Gamma22);
    window.update();
    QTest::qWait(50);
    EXPECT_EQ(ProtocolError(), 0);
    SetScreenColorStateSource(nullptr);
}

} // namespace
