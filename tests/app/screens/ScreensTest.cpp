// The program on a desktop of four screens at different scales, as a
// compositor presents its outputs: DP-1 at 100 % (primary), HDMI-1 at 200 %
// (device pixel ratio 2), DP-2 at 150 % (1.5) and DP-3 at 125 % (1.25,
// without a monitor of its own). The offscreen platform
// gives those screens (its configuration file, written before the
// application starts); the kernel's connectors are a DRM folder of the
// test's own, DP-1 and HDMI-A-1 with monitors of their own, and the
// simulated DDC/CI monitor is one of them. A program of its own, as the
// other Qt suites run on the offscreen platform's one screen.
//
//   - the preview at 100 % shows one photo pixel per pixel of the screen
//     at each scale, fitted and zoomed in the screen's own pixels;
//   - a press, drag and release on the picture (the trimming frame, a
//     colour picked) take the photo pixel shown under the pointer;
//   - the full-screen view and the slide show are converted for the
//     profile of the screen they are on, not for the main window's, and
//     follow that screen's profile and a move to another screen;
//   - so are the print dialogs' previews (the single image's page and the
//     index print's cells), drawn in the pixels of the screen they are on.

#include "app/filelist/FileView.h"
#include "app/filelist/ImageCache.h"
#include "app/filelist/ScreenShow.h"
#include "app/panels/trimming/TrimmingView.h"
#include "app/preview/ImageView.h"
#include "app/shell/MainFrame.h"
#include "controls/widgets/EditEx.h"
#include "controls/widgets/FileTableCtrl.h"
#include "controls/widgets/ImageScreen.h"
#include "core/ColorProfile.h"
#include "core/ImageEx.h"
#include "core/SRGBProfile.h"
#include "core/UseOsCmm.h"
#include "correction/TrimmingDoc.h"
#include "correction/ProjectManage.h"
#include "platform/ColorDirectory.h"
#include "platform/DisplayDevices.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "print/IndexImage.h"
#include "print/PrintImageDlg.h"
#include "print/PrintIndexDlg.h"
#include "print/PrintPreviewCtrl.h"
#include "tests/app/SimulatedMonitorWindowTest.h"
#include "tests/app/panels/StepPanelTestSupport.h"
#include "tests/correction/ProjectTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"
#include "tests/support/qt/LeakCheck.h"
#include "tests/support/qt/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::WaitFor;

// The application on the three screens; the configuration file is written
// into a folder of its own, which lives as long as the program.
class ScreensEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        const std::string config = m_folder.File("screens.json");
        std::ofstream(config) << R"({"screens": [
            {"name": "DP-1", "x": 0, "y": 0, "width": 1920, "height": 1080,
             "logicalDpi": 96, "logicalBaseDpi": 96},
            {"name": "HDMI-1", "x": 1920, "y": 0, "width": 3840, "height": 2160,
             "logicalDpi": 192, "logicalBaseDpi": 96},
            {"name": "DP-2", "x": 5760, "y": 0, "width": 2880, "height": 1620,
             "logicalDpi": 144, "logicalBaseDpi": 96},
            {"name": "DP-3", "x": 8640, "y": 0, "width": 2400, "height": 1350,
             "logicalDpi": 120, "logicalBaseDpi": 96}]})";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
        setenv("QT_SCALE_FACTOR", "1", 1);
        // A print server that answers nothing: the print dialogs have the
        // PDF file printer alone.
        setenv("CUPS_SERVER", m_folder.File("no-cups.sock").c_str(), 1);
        static int argc = 1;
        static char name[] = "test_app_screens";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }

    void TearDown() override { testsupport::CheckLeaksBeforeExit(); }

private:
    testsupport::TempDir m_folder;
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ScreensEnvironment);

QScreen* ScreenNamed(const char* name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String(name))
            return screen;
    ADD_FAILURE() << "no screen " << name;
    return QGuiApplication::primaryScreen();
}

// Puts a top-level window on the screen, inside it.
void PlaceOn(QWidget& window, const char* screen)
{
    QScreen* target = ScreenNamed(screen);
    window.setScreen(target);
    window.move(target->geometry().topLeft() + QPoint(40, 30));
}

// ---- The preview in the screen's own pixels -------------------------------

struct ScaledScreen
{
    const char* name;
    double ratio;
};

std::ostream& operator<<(std::ostream& out, const ScaledScreen& s)
{
    return out << s.name << " at " << s.ratio;
}

class PreviewOnAScaledScreen : public projecttest::ProjectFixture,
                               public testing::WithParamInterface<ScaledScreen>
{
protected:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 100;

    PreviewOnAScaledScreen()
    {
        view.resize(400, 300);
        view.SetProject(m_project.get());
        m_project->SetImageView(&view);
        // The test refines the picture itself.
        view.findChild<QTimer*>(QString::number(CImageView::kRefineTimer))->stop();
        PlaceOn(view, GetParam().name);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    ~PreviewOnAScaledScreen() override { m_project->SetImageView(nullptr); }

    // A one-pixel checkerboard of black and white, with the sRGB profile
    // of the project's monitor: shown as 0 and 255.
    void LoadCheckerboard()
    {
        CRGBImage image(kWidth, kHeight);
        RGB16* p = image.Lock();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                p[static_cast<std::size_t>(y) * kWidth + x] =
                    (x + y) % 2 == 0 ? RGB16{0, 0, 0} : RGB16{65535, 65535, 65535};
        image.Unlock();
        const std::string path = m_dir.File("checker.tif");
        projecttest::WriteTiff16(path, image, projecttest::SRGBProfileBytes());
        CImageFileInfo entry;
        ASSERT_EQ(entry.ReadInfo(path), 1);
        ASSERT_TRUE(m_project->AddFile(entry, m_project->GetCount()));
        Load(path);
    }

    // The view's picture in device pixels, once every tile is rendered.
    QImage Refined()
    {
        for (int steps = 0; steps < 1000 && !view.IsRefined(); ++steps)
            view.StepRefinement();
        EXPECT_TRUE(view.IsRefined());
        return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The device pixels of the picture at `shown` that break the
    // checkerboard of one device pixel per photo pixel.
    static int CheckerMisses(const QImage& picture, const CRect& shown)
    {
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                wrong += qGreen(picture.pixel(shown.left + x, shown.top + y)) !=
                         ((x + y) % 2 == 0 ? 0 : 255);
        return wrong;
    }

    CImageView view;
};

// At 100 % each photo pixel is one pixel of the screen at every scale: the
// picture is as many device pixels wide as the photograph, and the
// checkerboard alternates from one device pixel to the next. At 200 % a
// photo pixel is 2 x 2 of them; fitted, the picture fills the view's
// device pixels with a preview of one pixel per device pixel. A click
// lands on the photo pixel under it.
TEST_P(PreviewOnAScaledScreen, AtOneHundredPercentAPhotoPixelIsADevicePixel)
{
    const double ratio = GetParam().ratio;
    ASSERT_EQ(view.viewport()->devicePixelRatioF(), ratio);
    LoadCheckerboard();

    view.SetZoom(1.0);
    EXPECT_EQ(view.GetDeviceRatio(), ratio);
    const CRect shown = view.GetImageRect();
    EXPECT_EQ(shown.Width(), kWidth);
    EXPECT_EQ(shown.Height(), kHeight);
    QImage picture = Refined();
    ASSERT_EQ(picture.width(), static_cast<int>(view.viewport()->width() * ratio));
    EXPECT_EQ(CheckerMisses(picture, shown), 0);

    // A click on a photo pixel names it.
    const QPointF logical((shown.left + 37.5) / ratio, (shown.top + 20.5) / ratio);
    view.setNotifyMessage(UWM_IMAGEVIEW_NOTIFY);
    QMouseEvent press(QEvent::MouseButtonPress, logical, view.viewport()->mapToGlobal(logical),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    const CPointD relative = view.GetLastPressedPoint();
    EXPECT_EQ(static_cast<int>(relative.x * kWidth), 37);
    EXPECT_EQ(static_cast<int>(relative.y * kHeight), 20);

    view.SetZoom(2.0);
    const CRect twice = view.GetImageRect();
    EXPECT_EQ(twice.Width(), 2 * kWidth);
    picture = Refined();
    int wrong = 0;
    for (int y = 0; y < 2 * kHeight && twice.top + y < picture.height(); ++y)
        for (int x = 0; x < 2 * kWidth && twice.left + x < picture.width(); ++x)
            wrong += qGreen(picture.pixel(twice.left + x - view.horizontalScrollBar()->value(),
                                          twice.top + y - view.verticalScrollBar()->value())) !=
                     ((x / 2 + y / 2) % 2 == 0 ? 0 : 255);
    EXPECT_EQ(wrong, 0);

    view.SetZoom(0.0);
    const CRect fitted = view.GetImageRect();
    const int deviceWidth = static_cast<int>(view.viewport()->width() * ratio);
    const int deviceHeight = static_cast<int>(view.viewport()->height() * ratio);
    EXPECT_TRUE(fitted.Width() == deviceWidth || fitted.Height() == deviceHeight)
        << fitted.Width() << "x" << fitted.Height() << " in " << deviceWidth << "x"
        << deviceHeight;
    (void)Refined();
    ASSERT_NE(m_project->GetAfterPreview(), nullptr);
    EXPECT_EQ(m_project->GetAfterPreview()->GetWidth(), std::min(fitted.Width(), kWidth));
}

// Moved onto a screen of another scale, the view lays itself out again in
// that screen's pixels: 100 % stays one photo pixel per pixel of the
// screen it is on now.
TEST_P(PreviewOnAScaledScreen, MovedToAnotherScaleTheViewFollowsItsPixels)
{
    LoadCheckerboard();
    view.SetZoom(1.0);
    (void)Refined();
    const char* other = GetParam().ratio == 2.0 ? "DP-2" : "HDMI-1";
    PlaceOn(view, other);
    const double ratio = ScreenNamed(other)->devicePixelRatio();
    ASSERT_TRUE(WaitFor([&] { return view.GetDeviceRatio() == ratio; })) << view.GetDeviceRatio();
    const CRect shown = view.GetImageRect();
    EXPECT_EQ(shown.Width(), kWidth);
    const QImage picture = Refined();
    ASSERT_EQ(picture.devicePixelRatio(), ratio);
    EXPECT_EQ(CheckerMisses(picture, shown), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, PreviewOnAScaledScreen,
                         testing::Values(ScaledScreen{"HDMI-1", 2.0}, ScaledScreen{"DP-2", 1.5},
                                         ScaledScreen{"DP-1", 1.0}));

// ---- The pointer on the picture ---------------------------------------------

// The photo pixel (x, y) as the colour it is shown in, and back: the low
// five bits of x and y in red and green, the rest in blue, each level in
// the middle of a band of its own so that a level more or less (the
// monitor's conversion) reads the same.
QRgb PixelColour(int x, int y)
{
    return qRgb(8 * (x % 32) + 4, 8 * (y % 32) + 4, 32 * (x / 32) + 4 * (y / 32) + 2);
}

CPoint PixelOfColour(QRgb c)
{
    return CPoint{qRed(c) / 8 + 32 * (qBlue(c) / 32), qGreen(c) / 8 + 32 * (qBlue(c) % 32 / 4)};
}

struct PointerCase
{
    const char* screen;
    double ratio;
    double zoom;
};

std::ostream& operator<<(std::ostream& out, const PointerCase& c)
{
    return out << c.screen << " at " << c.ratio << ", zoom " << c.zoom;
}

// The view inside a window of its own, a logical pixel or three from its
// corner (at 125 % and 150 % a place between two device pixels), with the
// trimming panel's frame on it.
class PointerOnAScaledScreen : public projecttest::ProjectFixture,
                               public testing::WithParamInterface<PointerCase>
{
protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 240;

    PointerOnAScaledScreen() : panel(new CTrimmingView), host(panel, UWM_TRIMMINGVIEW_NOTIFY)
    {
        window.resize(620, 700);
        view = new CImageView(&window);
        view->setGeometry(3, 1, 600, 660);
        view->SetProject(m_project.get());
        m_project->SetImageView(view);
        view->findChild<QTimer*>(QString::number(CImageView::kRefineTimer))->stop();
        PlaceOn(window, GetParam().screen);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        panel->SetProject(m_project.get());
    }
    ~PointerOnAScaledScreen() override
    {
        view->SetDragItem(nullptr);
        m_project->SetImageView(nullptr);
    }

    void LoadCoded()
    {
        CRGBImage image(kWidth, kHeight);
        RGB16* p = image.Lock();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const QRgb c = PixelColour(x, y);
                p[static_cast<std::size_t>(y) * kWidth + x] =
                    RGB16{static_cast<std::uint16_t>(qRed(c) * 257),
                          static_cast<std::uint16_t>(qGreen(c) * 257),
                          static_cast<std::uint16_t>(qBlue(c) * 257)};
            }
        image.Unlock();
        const std::string path = m_dir.File("coded.tif");
        projecttest::WriteTiff16(path, image, projecttest::SRGBProfileBytes());
        CImageFileInfo entry;
        ASSERT_EQ(entry.ReadInfo(path), 1);
        ASSERT_TRUE(m_project->AddFile(entry, m_project->GetCount()));
        Load(path);
    }

    // The window in the screen's pixels, painted as on the screen (each
    // widget at its place in the window times the ratio), once every tile
    // of the picture is rendered.
    QImage OnScreen()
    {
        for (int steps = 0; steps < 1000 && !view->IsRefined(); ++steps)
            view->StepRefinement();
        EXPECT_TRUE(view->IsRefined());
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The window's device pixels that show the photo pixel.
    static std::vector<QPoint> Showing(const QImage& shown, const CPoint& pixel)
    {
        std::vector<QPoint> found;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (PixelOfColour(shown.pixel(x, y)) == pixel)
                    found.emplace_back(x, y);
        return found;
    }

    // The pointer as the platform gives it, through the window: at `at`
    // (0 to 1 across it) of the window's device pixel.
    void Pointer(QEvent::Type type, const QPoint& device, double at)
    {
        const double ratio = GetParam().ratio;
        const QPointF local((device.x() + at) / ratio, (device.y() + at) / ratio);
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        qt_handleMouseEvent(window.windowHandle(), local, window.windowHandle()->mapToGlobal(local),
                            buttons, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                            type, Qt::NoModifier, ++m_time);
    }

    QString EditText(int id) const
    {
        const CEditEx* edit = panel->findChild<CEditEx*>(QString::number(id));
        return edit != nullptr ? edit->text() : QString();
    }

    QWidget window;
    CImageView* view = nullptr;
    CTrimmingView* panel; // owned by the host
    steppaneltest::PanelHost host;
    int m_time = 1000;
};

// A new trimming frame drawn from photo pixel (50, 60) to (150, 200) is
// 50 / 60 / 100 x 140 at every scale and zoom, wherever in the device
// pixels the pointer lies; a press picks the colour of the pixel under it.
TEST_P(PointerOnAScaledScreen, ADragGoesFromThePhotoPixelUnderThePointerToTheOneUnderItAtTheEnd)
{
    const PointerCase& c = GetParam();
    ASSERT_EQ(view->viewport()->devicePixelRatioF(), c.ratio);
    LoadCoded();
    view->SetZoom(c.zoom);
    panel->OnEnterStep();
    view->SetDragItem(panel);
    const QImage shown = OnScreen();
    ASSERT_EQ(shown.width(), static_cast<int>(window.width() * c.ratio));

    const CPoint from{50, 60};
    const CPoint to{150, 200};
    const std::vector<QPoint> starts = Showing(shown, from);
    const std::vector<QPoint> ends = Showing(shown, to);
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(c.zoom * c.zoom));
    ASSERT_EQ(ends.size(), starts.size());
    // The first and the last device pixel of each photo pixel, near each
    // edge of them.
    for (const auto& [first, at] : {std::pair{true, 0.02}, {false, 0.98}})
    {
        SCOPED_TRACE(testing::Message() << "at " << at << " of the " << (first ? "first" : "last")
                                        << " device pixel");
        // The frame back on the whole picture: a press draws a new one.
        panel->findChild<QPushButton*>(QString::number(kIdResetButton))->click();
        const QPoint start = first ? starts.front() : starts.back();
        const QPoint end = first ? ends.front() : ends.back();
        Pointer(QEvent::MouseButtonPress, start, at);
        ASSERT_TRUE(panel->IsDragging());
        Pointer(QEvent::MouseMove, (start + end) / 2, at);
        Pointer(QEvent::MouseMove, end, at);
        EXPECT_EQ(EditText(CTrimmingView::kIdLeftEdit), QStringLiteral("50"));
        EXPECT_EQ(EditText(CTrimmingView::kIdTopEdit), QStringLiteral("60"));
        EXPECT_EQ(EditText(CTrimmingView::kIdWidthEdit), QStringLiteral("100"));
        EXPECT_EQ(EditText(CTrimmingView::kIdHeightEdit), QStringLiteral("140"));
        Pointer(QEvent::MouseButtonRelease, end, at);
        const TrimmingRecord& r = panel->Doc().GetTrimRecord();
        EXPECT_EQ(CRect(r.TrmPosX, r.TrmPosY, r.TrmPosX + r.TrmWidth, r.TrmPosY + r.TrmHeight),
                  CRect(50, 60, 150, 200));
    }

    // Without a frame to drag, a press names the pixel under it.
    view->SetDragItem(nullptr);
    view->setNotifyMessage(UWM_IMAGEVIEW_NOTIFY);
    for (const QPoint& device : {starts.front(), ends.back()})
    {
        Pointer(QEvent::MouseButtonPress, device, 0.5);
        Pointer(QEvent::MouseButtonRelease, device, 0.5);
        const CPointD relative = view->GetLastPressedPoint();
        EXPECT_EQ(PixelOfColour(shown.pixel(device)),
                  (CPoint{static_cast<int>(relative.x * kWidth),
                          static_cast<int>(relative.y * kHeight)}));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PointerOnAScaledScreen,
                         testing::Values(PointerCase{"DP-3", 1.25, 1.0},
                                         PointerCase{"DP-3", 1.25, 2.0},
                                         PointerCase{"DP-2", 1.5, 1.0},
                                         PointerCase{"DP-2", 1.5, 2.0},
                                         PointerCase{"HDMI-1", 2.0, 1.0},
                                         PointerCase{"HDMI-1", 2.0, 2.0}));

// ---- Views converted for the screen they are on -----------------------------

// A saturated orange, the same in every pixel.
constexpr RGB16 kOrange{56000, 14000, 6000};

// The connectors of the test's DRM folder and the profiles of their
// displays in the association store.
struct Display
{
    std::string connector;
    std::uint16_t product;
    const char* screen;
};
const Display kDp{"card0-DP-1", 0x1111, "DP-1"};
const Display kHdmi{"card0-HDMI-A-1", 0x2222, "HDMI-1"};

platform::EdidFields EdidOf(const Display& display)
{
    platform::EdidFields fields;
    fields.product = display.product;
    fields.name = display.connector.substr(6);
    fields.serial = "S" + std::to_string(display.product);
    return fields;
}

std::string DeviceIdOf(const Display& display)
{
    return platform::MonitorDeviceId(platform::BuildEdid(EdidOf(display)), display.connector);
}

class ViewsOnTheirScreen : public SimulatedMonitorWindowTest
{
protected:
    ViewsOnTheirScreen() { UseOsCmm = 1; }
    ~ViewsOnTheirScreen() override
    {
        frame.reset();
        UseOsCmm = m_engine;
    }

    // The DRM folder with both monitors, the DDC/CI monitor on `ddc`'s
    // connector, and the displays' profiles: sRGB on DP-1's, P3 on HDMI's.
    std::string Prepare(const Display& ddc)
    {
        const std::string drm = folders.File("drm");
        for (const Display* d : {&kDp, &kHdmi})
        {
            std::filesystem::create_directories(drm + "/" + d->connector);
            testsupport::WriteTextFile(drm + "/" + d->connector + "/status", "connected\n");
            testsupport::WriteBinaryFile(drm + "/" + d->connector + "/edid",
                                         platform::BuildEdid(EdidOf(*d)));
        }
        platform::SimulatedMonitorSetup monitor = platform::DefaultSimulatedMonitor();
        monitor.connector = ddc.connector;
        monitor.edid = EdidOf(ddc);
        EXPECT_TRUE(monitorFile.Write({monitor}));

        std::string folder;
        EXPECT_TRUE(platform::ColorDirectory(folder));
        testsupport::WriteBinaryFile(folder + "p3.icc", testsupport::P3LikeProfileBytes());
        testsupport::WriteBinaryFile(folder + "adobe.icc", testsupport::WideGamutProfileBytes());
        EXPECT_TRUE(platform::AssociateDisplayProfile(DeviceIdOf(kDp), GetSRGBProfileFileName()));
        EXPECT_TRUE(platform::AssociateDisplayProfile(DeviceIdOf(kHdmi), "p3.icc"));
        return drm;
    }

    std::string WriteOrange(const std::string& name)
    {
        CRGBImage image(80, 60);
        RGB16* p = image.Lock();
        std::fill(p, p + 80 * 60, kOrange);
        image.Unlock();
        const std::string path = folders.File("images/" + name);
        projecttest::WriteTiff16(path, image, BuildSRGBProfileBytes());
        return path;
    }

    // Starts the window on `screen` with the images listed and the first
    // one loaded.
    void StartOn(const char* screen, const std::string& drm, const std::vector<std::string>& images)
    {
        MainFrameOptions options;
        options.drmRoot = drm;
        options.makeDisplay =
            SimulatedMonitorFrameOptions(monitorFile.Path(), clock, drm).makeDisplay;
        options.commandLine = [images] { return CommandLineFiles{images, false}; };
        Start(std::move(options));
        PlaceOn(*frame, screen);
        ASSERT_TRUE(WaitFor([&] { return frame->screen() == ScreenNamed(screen); }));
        CFileView* list = frame->GetFileView();
        list->GetListCtrl()->SelectItemByPath(images.front());
        if (!frame->GetProject().IsImageReady())
            list->OnShow();
        ASSERT_TRUE(WaitFor([&] { return frame->GetProject().IsImageReady(); }));
    }

    // LittleCMS's value of the orange on a profile's monitor.
    static QRgb OrangeOn(const std::vector<std::uint8_t>& monitor)
    {
        const std::vector<std::uint8_t> v =
            testsupport::ReferenceRgb16To8(BuildSRGBProfileBytes(), monitor, &kOrange.r, 1);
        return v.size() == 3 ? qRgb(v[0], v[1], v[2]) : qRgb(0, 0, 0);
    }
    static bool Near(QRgb a, QRgb b, int within = 1)
    {
        return std::abs(qRed(a) - qRed(b)) <= within &&
               std::abs(qGreen(a) - qGreen(b)) <= within &&
               std::abs(qBlue(a) - qBlue(b)) <= within;
    }
    static QRgb CentreOf(const CImageEx* image)
    {
        if (image == nullptr || image->IsNull())
            return qRgb(0, 0, 0);
        const std::uint8_t* p = image->GetPixelAddress(image->GetWidth() / 2, image->GetHeight() / 2);
        return qRgb(p[2], p[1], p[0]);
    }
    // What the open view's window shows at its centre.
    static QRgb Painted(CImageScreen* screen)
    {
        const QImage shown = screen->grab().toImage();
        return shown.pixel(shown.width() / 2, shown.height() / 2);
    }
    static std::string Described(QRgb c)
    {
        return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," +
               std::to_string(qBlue(c));
    }

    CScreenShow& Views() { return *frame->GetFileView()->GetScreenShow(); }

    // The DDC/CI monitor on HDMI-A-1, the main window on DP-1 with the
    // images listed and its preview converted for DP-1's sRGB profile.
    void StartBesideTheMonitor(const std::vector<std::string>& images)
    {
        StartOn("DP-1", Prepare(kHdmi), images);
        CProjectManage& project = frame->GetProject();
        ASSERT_TRUE(WaitFor([&] {
            return project.GetOutputProfileName().find(GetSRGBProfileFileName()) !=
                   std::string::npos;
        })) << project.GetOutputProfileName();
    }

    // Runs a command that runs a modal dialog and, while that dialog is
    // open, `inside` with it; the dialog is closed afterwards.
    template <class Dialog>
    void WhileOpen(const std::function<void()>& command,
                   const std::function<void(Dialog&)>& inside)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            Dialog* dialog = nullptr;
            EXPECT_TRUE(WaitFor([&] {
                dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
                return dialog != nullptr;
            }));
            if (dialog != nullptr)
            {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
                inside(*dialog);
                dialog->reject();
            }
            ran = true;
        });
        command();
        EXPECT_TRUE(ran);
    }

    int m_engine = UseOsCmm.load();
    // The orange as LittleCMS shows it on each display's profile.
    const QRgb onSrgb = OrangeOn(BuildSRGBProfileBytes());
    const QRgb onP3 = OrangeOn(testsupport::P3LikeProfileBytes());
    const QRgb onAdobe = OrangeOn(testsupport::WideGamutProfileBytes());
};

// The main window on DP-1, the DDC/CI monitor on HDMI-A-1 (HDMI-1 at
// 200 %): the preview is converted for DP-1's sRGB profile, while the full
// screen and the slide show open on HDMI-1 and are converted for its P3
// profile. A new profile of HDMI-1's display reaches the open view; moved
// onto DP-1 the view is converted for DP-1's.
TEST_F(ViewsOnTheirScreen, TheViewsOnTheOtherScreenAreConvertedForItsProfile)
{
    ASSERT_NO_FATAL_FAILURE(StartBesideTheMonitor({WriteOrange("a.tif"), WriteOrange("b.tif")}));
    CProjectManage& project = frame->GetProject();
    ASSERT_FALSE(Near(onSrgb, onP3));
    ASSERT_FALSE(Near(onP3, onAdobe));

    frame->GetFileView()->OnFullScreen();
    ASSERT_TRUE(Views().IsFullScreenOpen());
    CImageScreen* screen = Views().GetScreen();
    EXPECT_EQ(screen->screen(), ScreenNamed("HDMI-1"));
    EXPECT_EQ(screen->devicePixelRatioF(), 2.0);
    EXPECT_TRUE(Near(CentreOf(Views().GetDisplayImage()), onP3))
        << Described(CentreOf(Views().GetDisplayImage())) << " for " << Described(onP3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    EXPECT_TRUE(Near(Painted(screen), onP3)) << Described(Painted(screen));

    // The display of HDMI-1 gets another profile while the view is open.
    ASSERT_TRUE(platform::AssociateDisplayProfile(DeviceIdOf(kHdmi), "adobe.icc"));
    EXPECT_TRUE(WaitFor([&] { return Near(CentreOf(Views().GetDisplayImage()), onAdobe); }))
        << Described(CentreOf(Views().GetDisplayImage())) << " for " << Described(onAdobe);
    EXPECT_TRUE(Near(Painted(Views().GetScreen()), onAdobe));

    // The view's window put on DP-1 (as a compositor may place it).
    QScreen* dp = ScreenNamed("DP-1");
    Views().GetScreen()->setScreen(dp);
    Views().GetScreen()->setGeometry(dp->geometry());
    EXPECT_TRUE(WaitFor([&] { return Near(CentreOf(Views().GetDisplayImage()), onSrgb); }))
        << Described(CentreOf(Views().GetDisplayImage()));
    QTest::keyClick(Views().GetScreen(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !Views().IsFullScreenOpen(); }));

    // The preview stayed with DP-1's profile all along.
    EXPECT_NE(project.GetOutputProfileName().find(GetSRGBProfileFileName()), std::string::npos);

    frame->GetFileView()->OnSlideShow();
    ASSERT_TRUE(Views().IsSlideShowOpen());
    EXPECT_EQ(Views().GetScreen()->screen(), ScreenNamed("HDMI-1"));
    ASSERT_TRUE(WaitFor([&] { return Views().GetCache().Size() >= 2; }));
    EXPECT_TRUE(Near(CentreOf(Views().GetCache().FrontImage()), onAdobe))
        << Described(CentreOf(Views().GetCache().FrontImage()));
    Views().GetScreen()->OnTimer(CImageScreen::kSlideTimer);
    EXPECT_TRUE(Near(CentreOf(Views().GetCache().FrontImage()), onAdobe));
    ASSERT_TRUE(platform::AssociateDisplayProfile(DeviceIdOf(kHdmi), "p3.icc"));
    EXPECT_TRUE(WaitFor([&] { return Near(CentreOf(Views().GetCache().FrontImage()), onP3); }))
        << Described(CentreOf(Views().GetCache().FrontImage()));
    QTest::keyClick(Views().GetScreen(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !Views().IsSlideShowOpen(); }));
}

// The other way round: the DDC/CI monitor on DP-1, the main window on
// HDMI-1. The preview follows the window to HDMI-1's P3 profile; the views
// open on DP-1 and are converted for its sRGB profile, not the window's.
TEST_F(ViewsOnTheirScreen, TheWindowsOwnProfileStaysWithThePreview)
{
    const std::string drm = Prepare(kDp);
    const std::string first = WriteOrange("a.tif");
    StartOn("HDMI-1", drm, {first, WriteOrange("b.tif")});
    CProjectManage& project = frame->GetProject();
    ASSERT_TRUE(WaitFor([&] { return project.GetOutputProfileName().find("p3.icc") != std::string::npos; }))
        << project.GetOutputProfileName();

    frame->GetFileView()->OnFullScreen();
    ASSERT_TRUE(Views().IsFullScreenOpen());
    EXPECT_EQ(Views().GetScreen()->screen(), ScreenNamed("DP-1"));
    EXPECT_TRUE(Near(CentreOf(Views().GetDisplayImage()), onSrgb))
        << Described(CentreOf(Views().GetDisplayImage()));
    QTest::keyClick(Views().GetScreen(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !Views().IsFullScreenOpen(); }));

    frame->GetFileView()->OnSlideShow();
    ASSERT_TRUE(Views().IsSlideShowOpen());
    EXPECT_EQ(Views().GetScreen()->screen(), ScreenNamed("DP-1"));
    EXPECT_TRUE(Near(CentreOf(Views().GetCache().FrontImage()), onSrgb));
    QTest::keyClick(Views().GetScreen(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !Views().IsSlideShowOpen(); }));
}

// ---- The print dialogs' previews on their screen ------------------------------

// The main window on DP-1 (sRGB), its print dialog opened over it: the
// page's picture is converted for DP-1. Moved onto HDMI-1 (P3, 200 %), it
// is converted for P3 and painted in that screen's pixels; a new profile of
// HDMI-1's display reaches it while it is open; back on DP-1 it is sRGB's
// again. The main window's preview keeps DP-1's profile throughout.
TEST_F(ViewsOnTheirScreen, ThePrintDialogsPreviewIsConvertedForItsScreen)
{
    ASSERT_NO_FATAL_FAILURE(StartBesideTheMonitor({WriteOrange("a.tif")}));
    CProjectManage& project = frame->GetProject();

    WhileOpen<CPrintImageDlg>([&] { project.PrintImage(); }, [&](CPrintImageDlg& dialog) {
        CPrintPreviewCtrl& preview = *dialog.Preview();
        const auto converted = [&] { return CentreOf(preview.DisplayImage()); };
        EXPECT_EQ(dialog.screen(), ScreenNamed("DP-1"));
        EXPECT_TRUE(WaitFor([&] { return Near(converted(), onSrgb); }))
            << Described(converted()) << " for " << Described(onSrgb);
        // Converted once: the screen's profile is known before the first
        // paint.
        EXPECT_EQ(preview.ConversionCount(), 1);

        PlaceOn(dialog, "HDMI-1");
        EXPECT_TRUE(WaitFor([&] { return Near(converted(), onP3); }))
            << Described(converted()) << " for " << Described(onP3);
        // Painted in HDMI-1's own pixels, the picture in P3 (a point
        // off the page's centre lines).
        ASSERT_TRUE(WaitFor([&] { return preview.devicePixelRatioF() == 2.0; }));
        const QImage shown = preview.grab().toImage();
        EXPECT_EQ(shown.devicePixelRatio(), 2.0);
        const CRect place = preview.ImageRect();
        const QRgb painted = shown.pixel(2 * place.left + place.Width() / 2,
                                         2 * place.top + place.Height() / 2);
        EXPECT_TRUE(Near(painted, onP3, 2)) << Described(painted);

        ASSERT_TRUE(platform::AssociateDisplayProfile(DeviceIdOf(kHdmi), "adobe.icc"));
        EXPECT_TRUE(WaitFor([&] { return Near(converted(), onAdobe); }))
            << Described(converted()) << " for " << Described(onAdobe);

        PlaceOn(dialog, "DP-1");
        EXPECT_TRUE(WaitFor([&] { return Near(converted(), onSrgb); }))
            << Described(converted()) << " for " << Described(onSrgb);
    });
    EXPECT_NE(project.GetOutputProfileName().find(GetSRGBProfileFileName()), std::string::npos);
}

// The index print's preview cells are made for the screen the dialog is
// on: opened over the main window on DP-1 they are sRGB's; moved onto
// HDMI-1 the cells are made anew for its P3 profile, in that screen's
// pixels.
TEST_F(ViewsOnTheirScreen, TheIndexPrintsCellsAreMadeForItsScreen)
{
    ASSERT_NO_FATAL_FAILURE(StartBesideTheMonitor({WriteOrange("a.tif"), WriteOrange("b.tif")}));
    CProjectManage& project = frame->GetProject();

    WhileOpen<CPrintIndexDlg>([&] { project.PrintIndex(); }, [&](CPrintIndexDlg& dialog) {
        CIndexImage& index = dialog.Index();
        index.SetWorkerPause(std::chrono::milliseconds(1));
        const auto cached = [&] {
            for (int e = 0; e < index.GetPathCount(); ++e)
            {
                const CIndexCacheData* cell = index.Cell(e, index.CorrectionMode());
                if (cell == nullptr || !cell->IsCached())
                    return false;
            }
            return index.GetPathCount() == 2;
        };
        // The middle of the page's first cell (JPEG cells: a few levels
        // off).
        const auto firstCell = [&] {
            const QImage& page = dialog.Preview()->PageBuffer();
            const CRect r = index.GetCellRect(CRect(0, 0, page.width(), page.height()), 0);
            return page.pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        };
        ASSERT_TRUE(WaitFor(cached));
        EXPECT_TRUE(WaitFor([&] { return Near(firstCell(), onSrgb, 4); }))
            << Described(firstCell()) << " for " << Described(onSrgb);

        PlaceOn(dialog, "HDMI-1");
        ASSERT_TRUE(WaitFor([&] {
            return index.DisplayProfile() != nullptr &&
                   index.DisplayProfile()->GetName().find("p3.icc") != std::string::npos;
        }));
        ASSERT_TRUE(WaitFor(cached));
        EXPECT_EQ(dialog.Preview()->DeviceRatio(), 2.0);
        EXPECT_EQ(dialog.Preview()->PageBuffer().width(),
                  2 * dialog.Preview()->PrintableRect().width());
        EXPECT_TRUE(WaitFor([&] { return Near(firstCell(), onP3, 4); }))
            << Described(firstCell()) << " for " << Described(onP3);
    });
}

} // namespace
