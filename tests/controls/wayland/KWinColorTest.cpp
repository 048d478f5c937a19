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
#include "tests/support/KWinHeadless.h"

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

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr const char* kSocket = "qb-test-kwin";

// KWin 6 headless with two virtual outputs, and the application on it.
class KWinEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
#ifndef QB_WAYLAND_COLOR
        m_failure = "needs KWin 6 (Debian 13): built without the Wayland colour-management protocols";
        return;
#endif
        if (std::system("command -v kwin_wayland >/dev/null 2>&1") != 0)
        {
            m_failure = "needs KWin 6 (Debian 13): kwin_wayland is not installed";
            return;
        }
        m_kwin = std::make_unique<testsupport::KWinHeadless>(kSocket);
        if (!m_kwin->Running())
        {
            m_failure = m_kwin->Failure();
            return;
        }
        m_kwin->EndWithProgram();
        setenv("WAYLAND_DISPLAY", kSocket, 1);
        unsetenv("DISPLAY");
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        static int argc = 1;
        static char name[] = "test_controls_kwin";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }

    bool Running() const { return m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }

private:
    std::unique_ptr<testsupport::KWinHeadless> m_kwin;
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
