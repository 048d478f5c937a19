// The window on Plasma 5.27's Wayland session: KWin 5.27 itself (Debian 12's
// kwin_wayland, headless with two virtual outputs) makes colord's display
// device of each output, as it does on a desktop, on the real colord of a
// private system bus; the application is a Wayland client of that KWin.
// The profile the desktop's colour settings make a device's default is the
// one the views on that output convert with, and ZEPH's association makes
// its profile that device's default.
//
// The packaged kwin_wayland carries a file capability that a container may
// not grant: the test runs a copy without it (a copy carries none). Where
// KWin 5 (Debian 12's kwin-wayland), colord, a mount namespace for colord
// or Qt's Wayland platform is missing, every test is skipped and says why.

#include "app/filelist/FileView.h"
#include "app/shell/MainFrame.h"
#include "controls/support/ScreenProfile.h"
#include "core/ColorProfile.h"
#include "core/ImageFileProbe.h"
#include "core/RGBImage.h"
#include "imagefile/DNGTranspose.h"
#include "platform/ColorDirectory.h"
#include "platform/ColorManagerBus.h"
#include "platform/ColorManagerClient.h"
#include "platform/ColorManagerFault.h"
#include "platform/DisplayDevices.h"
#include "platform/Md5.h"
#include "tests/app/SimulatedMonitorWindowTest.h"
#include "tests/support/CompositorProcess.h"
#include "tests/support/RealColord.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"
#include "tests/support/qt/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kKWin = "/usr/bin/kwin_wayland";
constexpr const char* kSocket = "qb-test-kwin";
constexpr const char* kManager = "/org/freedesktop/ColorManager";
constexpr const char* kManagerInterface = "org.freedesktop.ColorManager";

// colord on a private system bus, KWin 5.27 on it, and the application on
// that KWin.
class KWinEnvironment : public testing::Environment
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
        if (::access(kKWin, X_OK) != 0)
        {
            Fail("KWin 5.27 (Debian 12's kwin-wayland) is not installed");
            return;
        }
        colord = std::make_unique<testsupport::RealColord>();
        if (!colord->SkipReason().empty())
        {
            Fail(colord->SkipReason());
            return;
        }
        // mkdtemp makes it 0700, as a runtime folder must be.
        char folder[] = "/tmp/qb-kwin-XXXXXX";
        if (mkdtemp(folder) == nullptr)
        {
            Fail("no private runtime folder");
            return;
        }
        m_runtime = folder;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        if (!StartKWin())
            return;
        // KWin makes a device of each output once it has colord.
        for (const char* output : {"Virtual-0", "Virtual-1"})
        {
            bool made = false;
            for (int i = 0; i < 300 && !made; ++i)
            {
                made = !colord->DeviceObject(output).empty();
                if (!made)
                    usleep(100 * 1000);
            }
            if (!made)
            {
                Fail(std::string("KWin made no colord device of ") + output + ":\n" +
                     colord->Colormgr({"get-devices"}) + testsupport::LastLineOf(m_runtime + "/kwin.log"));
                return;
            }
        }
        setenv("WAYLAND_DISPLAY", kSocket, 1);
        unsetenv("DISPLAY");
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        static int argc = 1;
        static char name[] = "test_app_kwin";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }

    // KWin stays until the program ends (it goes with it, and its folder
    // after it, see StartKWin): Qt ends a program whose Wayland connection
    // breaks under it. colord and its bus go now.
    void TearDown() override
    {
        colord.reset();
        if (!m_runtime.empty() && !m_kwinRuns)
        {
            std::error_code ec;
            std::filesystem::remove_all(m_runtime, ec);
        }
    }

    bool Running() const { return m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }

    std::unique_ptr<testsupport::RealColord> colord;

private:
    // A child that ends with this program, however it ends.
    pid_t Spawn(const std::string& log, const std::function<void()>& exec)
    {
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        exec();
        _exit(127);
    }

    bool StartKWin()
    {
        // KWin 5's colord integration (KWin 6 has none).
        bool integration = false;
        std::error_code ec;
        for (const auto& lib : std::filesystem::directory_iterator("/usr/lib", ec))
            integration =
                integration || std::filesystem::exists(lib.path() / "qt5/plugins/kwin/plugins/"
                                                                    "colordintegration.so",
                                                       ec);
        if (!integration)
            return Fail("kwin_wayland has no colord integration (only KWin 5 makes colord's "
                        "devices; Debian 13's KWin is 6)");
        const std::string binary = m_runtime + "/kwin_wayland";
        if (!std::filesystem::copy_file(kKWin, binary, ec))
            return Fail("cannot copy " + std::string(kKWin) + ": " + ec.message());
        std::filesystem::permissions(binary, std::filesystem::perms::owner_all, ec);
        const std::string home = m_runtime + "/home";
        std::filesystem::create_directories(home + "/.config", ec);
        const std::string log = m_runtime + "/kwin.log";

        // A session bus of its own, for KWin's own services.
        int address[2];
        if (pipe(address) != 0)
            return Fail("no pipe");
        Spawn(m_runtime + "/session-bus.log", [&] {
            ::close(address[0]);
            const std::string fd = "--print-address=" + std::to_string(address[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(),
                   static_cast<char*>(nullptr));
        });
        ::close(address[1]);
        std::string sessionBus;
        char c = 0;
        while (::read(address[0], &c, 1) == 1 && c != '\n')
            sessionBus += c;
        ::close(address[0]);
        if (sessionBus.empty())
            return Fail("the private session bus did not start");

        m_pid = Spawn(log, [&] {
            setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            setenv("KWIN_COMPOSE", "Q", 1);
            unsetenv("QT_QPA_PLATFORM");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            // The shell ends KWin when this program ends and then removes
            // the folder, which KWin writes its settings into until it ends.
            const std::string script =
                std::string("trap 'kill -TERM $k; wait $k; rm -rf \"$1\"' TERM; ") +
                "\"$0\" --virtual --width 1280 --height 800 --output-count 2 --socket " + kSocket +
                " & k=$!; wait $k";
            execl("/bin/sh", "sh", "-c", script.c_str(), binary.c_str(), m_runtime.c_str(),
                  static_cast<char*>(nullptr));
        });
        // The socket appears once KWin takes clients; the process ending
        // first is a KWin that cannot start here.
        const std::string socket = m_runtime + "/" + kSocket;
        for (int i = 0; i < 400; ++i)
        {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                return Fail("KWin did not start: " + testsupport::LastLineOf(log));
            if (std::filesystem::exists(socket))
                return m_kwinRuns = true;
            usleep(50 * 1000);
        }
        return Fail("KWin did not take clients within 20 s: " + testsupport::LastLineOf(log));
    }

    bool Fail(const std::string& why)
    {
        m_failure = why;
        return false;
    }

    std::string m_runtime;
    pid_t m_pid = 0;
    bool m_kwinRuns = false;
    std::string m_failure;
};

KWinEnvironment* const g_kwin =
    static_cast<KWinEnvironment*>(testing::AddGlobalTestEnvironment(new KWinEnvironment));

class KWinColord : public SimulatedMonitorWindowTest
{
protected:
    void SetUp() override
    {
        if (!g_kwin->Running())
            GTEST_SKIP() << "no KWin 5.27 with colord for the test: " << g_kwin->Failure();
        ASSERT_EQ(QGuiApplication::platformName(), "wayland");
        colord = g_kwin->colord.get();
        // The monitors on the DRM connectors KWin's virtual outputs stand
        // for (a virtual machine's "Virtual-<n>" connectors).
        for (const auto& [connector, edid] :
             {std::pair("card0-Virtual-0", &adobe), std::pair("card0-Virtual-1", &wide)})
        {
            std::filesystem::create_directories(drm + "/" + connector);
            testsupport::WriteTextFile(drm + "/" + connector + "/status", "connected\n");
            testsupport::WriteBinaryFile(drm + "/" + connector + "/edid", *edid);
        }
        platform::SetColorManagerDrmFolder(drm);
        platform::SetColorManagerLookup(true);
    }
    void TearDown() override
    {
        EXPECT_TRUE(platform::WaitForColorManagerWork(60000));
        platform::SetColorManagerLookup(false);
        platform::SetColorManagerDrmFolder(std::string());
    }

    // A profile file of the desktop's (colord reads it), made the default
    // of KWin's device as the desktop's colour settings make it: colord's
    // object of the file, added to the device and made its default.
    std::string MakeDesktopsDefault(const std::string& output, const std::string& name,
                                    const std::vector<std::uint8_t>& bytes)
    {
        const std::string file = colord->ReadableFolder() + name;
        testsupport::WriteBinaryFile(file, bytes);
        const std::string checksum = platform::Md5Hex(bytes);
        EXPECT_EQ(colord->Call(kManager, kManagerInterface, "CreateProfile",
                               {"icc-" + checksum, "normal"}, {},
                               testsupport::RealColord::StringMap{{"Filename", file},
                                                                  {"FILE_checksum", checksum}}),
                  "");
        const std::string object = "/org/freedesktop/ColorManager/profiles/icc_" + checksum;
        const std::string device = colord->DeviceObject(output);
        colord->Colormgr({"device-add-profile", device, object});
        colord->Colormgr({"device-make-profile-default", device, object});
        EXPECT_EQ(Default(device), file) << colord->Log();
        return file;
    }

    // The file of the device's default profile; empty for none.
    std::string Default(const std::string& device) const
    {
        const std::vector<std::string> files = colord->DeviceProfileFiles(device);
        return files.empty() ? std::string() : files.front();
    }

    static std::string Description(const std::string& file)
    {
        CColorProfile profile;
        std::string description;
        if (profile.OpenDeviceProfile(file))
            profile.GetDescription(description);
        return description;
    }

    QScreen* ScreenNamed(const QString& name)
    {
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->name() == name)
                return screen;
        return nullptr;
    }

    testsupport::RealColord* colord = nullptr;
    std::string drm = folders.File("drm");
    std::vector<std::uint8_t> adobe = platform::BuildEdid(platform::EdidFields{});
    std::vector<std::uint8_t> wide =
        platform::BuildEdid({.product = 0x5678, .name = "QB SIM 32", .serial = "SIM0002"});
};

// The desktop's default of each output's device is what a view on that
// output converts with: the main window's on its output, and a full-screen
// view's on each (the window's screen profile follower). ZEPH's
// association then makes its profile the default of KWin's device, and the
// view on that output follows.
TEST_F(KWinColord, EachOutputsDeviceNamesTheProfileOfItsViewsAndTakesZephs)
{
    const std::map<QString, std::string> defaults = {
        {"Virtual-0",
         MakeDesktopsDefault("Virtual-0", "adobe.icc", testsupport::WideGamutProfileBytes())},
        {"Virtual-1",
         MakeDesktopsDefault("Virtual-1", "p3.icc", testsupport::P3LikeProfileBytes())}};

    MainFrameOptions options;
    options.drmRoot = drm;
    Start(std::move(options));
    QScreen* framesScreen = frame->screen();
    ASSERT_NE(framesScreen, nullptr);
    ASSERT_TRUE(defaults.count(framesScreen->name())) << framesScreen->name().toStdString();
    const std::string framesDefault = defaults.at(framesScreen->name());
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            return frame->GetFileView()->GetDisplayColorSpaceText().toStdString() ==
                   Description(framesDefault);
        },
        30000))
        << frame->GetFileView()->GetDisplayColorSpaceText().toStdString();

    for (const auto& [output, file] : defaults)
    {
        SCOPED_TRACE(output.toStdString());
        QScreen* screen = ScreenNamed(output);
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                return platform::ResolveProfilePath(frame->ProfileNameOfScreen(screen)) == file;
            },
            30000))
            << frame->ProfileNameOfScreen(screen);

        QWidget view;
        CScreenProfileFollower follower(&view);
        view.setAttribute(Qt::WA_DontShowOnScreen, false);
        view.winId();
        view.windowHandle()->setScreen(screen);
        view.showFullScreen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 10000));
        EXPECT_TRUE(testsupport::WaitFor([&] { return view.screen() == screen; }, 10000));
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                follower.Follow();
                return platform::ResolveProfilePath(follower.Current().Name()) == file;
            },
            30000))
            << follower.Current().Name();
    }

    // ZEPH's association with the monitor on Virtual-1.
    const std::string deviceId = platform::MonitorDeviceId(wide, "card0-Virtual-1");
    std::string folder;
    ASSERT_TRUE(platform::ColorDirectory(folder));
    const std::string zephs = folder + "6500K_22_QBX5678.icm";
    testsupport::WriteBinaryFile(zephs, testsupport::MeasuredMonitorProfileBytes(false));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(deviceId, zephs, &report)) << report.detail;
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;
    const std::string device = colord->DeviceObject("Virtual-1");
    EXPECT_EQ(report.device.object, device);
    EXPECT_TRUE(report.device.byKWin);
    EXPECT_EQ(Default(device), zephs) << colord->Log();
    QScreen* screen = ScreenNamed("Virtual-1");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return platform::ResolveProfilePath(frame->ProfileNameOfScreen(screen)) == zephs; },
        30000))
        << frame->ProfileNameOfScreen(screen);
}

} // namespace
