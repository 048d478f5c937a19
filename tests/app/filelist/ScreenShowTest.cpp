// The full-screen view and the slide show over the real project: generated
// TIFF and JPEG files in the list, a fake panel as host, the window driven
// by its own keys, clicks, timer and control bar (offscreen).

#include "app/filelist/ScreenShow.h"

#include "app/filelist/ImageCache.h"
#include "controls/dialogs/SlideShowDlg.h"
#include "controls/support/ScreenProfile.h"
#include "controls/widgets/ImageScreen.h"
#include "controls/widgets/ImageScreenLogic.h"
#include "core/ColorProfile.h"
#include "core/DesktopColorTarget.h"
#include "core/ImageEx.h"
#include "core/RGB16.h"
#include "core/RGBImage.h"
#include "core/SRGBProfile.h"
#include "tests/correction/ProjectTestSupport.h"
#include "tests/support/KWinIccOutput.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using projecttest::ProjectFixture;

// The panel as the controller sees it: the project's list, a selection, a
// monitor rectangle, and the panel's loading of the selected entry.
class FakeHost final : public IScreenShowHost
{
public:
    CProjectManage* ScreenProject() const override { return project; }
    QWidget* ScreenOwner() const override { return owner; }
    std::vector<CImageFileInfo> ScreenEntries() const override
    {
        std::vector<CImageFileInfo> entries;
        for (std::size_t i = 0; project != nullptr && i < project->GetCount(); ++i)
            entries.push_back(project->GetItem(i));
        return entries;
    }
    int ScreenFirstSelectedRow() const override { return selected; }
    bool ScreenEnsureImageLoaded() override
    {
        ++ensureCalls;
        if (project->IsImageReady())
            return true;
        if (selected < 0 || static_cast<std::size_t>(selected) >= project->GetCount())
            return false;
        return project->LoadImage(project->GetItem(static_cast<std::size_t>(selected)), false) ==
               1;
    }
    QRect ScreenMonitorRect() const override { return monitor; }
    std::string ScreenProfileName(const QScreen* screen) override
    {
        ++profileQuestions;
        const auto named = profiles.find(screen);
        return named != profiles.end() ? named->second : std::string();
    }

    CProjectManage* project = nullptr;
    QWidget* owner = nullptr;
    int selected = -1;
    QRect monitor;
    int ensureCalls = 0;
    // The profile named for each screen (none: the project's own).
    std::map<const QScreen*, std::string> profiles;
    int profileQuestions = 0;
};

// Waits for the cache's worker; the limit only keeps a broken worker from
// hanging the suite.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The top-level full-screen windows that exist (closed ones are deleted).
int ScreenWindowCount()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<CImageScreen*>(widget) != nullptr)
            ++count;
    return count;
}

class ScreenShowTest : public ProjectFixture
{
protected:
    ScreenShowTest()
    {
        m_host.project = m_project.get();
        m_host.owner = &m_owner;
        m_owner.resize(200, 100);
    }

    // A JPEG of a gradient added to the list.
    std::string AddJpeg(const std::string& name, int width, int height)
    {
        const std::string path = m_dir.File(name);
        CRGBImage image = projecttest::GradientImage(width, height);
        projecttest::WriteJpeg(path, image, projecttest::SRGBProfileBytes());
        CImageFileInfo entry;
        EXPECT_EQ(entry.ReadInfo(path), 1) << path;
        EXPECT_TRUE(m_project->AddFile(entry, m_project->GetCount())) << path;
        return path;
    }

    // A list entry whose file has been spoilt after it was listed.
    std::string AddUnreadable(const std::string& name)
    {
        const std::string path = AddTiff(name, 64, 64);
        testsupport::WriteTextFile(path, "not a picture any more");
        return path;
    }

    // The list of the slide-show tests: rows 0 .. 4, row 3 unreadable,
    // row 1 wider than the screen.
    void AddShowFiles()
    {
        AddTiff("r0.tif", 120, 80);
        AddTiff("r1.tif", 1000, 300);
        AddJpeg("r2.jpg", 90, 130);
        AddUnreadable("r3.tif");
        AddJpeg("r4.jpg", 100, 70);
    }

    QSize ScreenSize() const { return QGuiApplication::primaryScreen()->geometry().size(); }

    // What the slide show's window shows: the cache's front, by row.
    void ExpectShowing(int row)
    {
        CImageScreen* screen = m_show.GetScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(m_show.GetCache().FrontRow(), row);
        EXPECT_EQ(screen->GetImage(), m_show.GetCache().FrontImage());
        EXPECT_NE(screen->GetImage(), nullptr);
    }

    bool CacheHasNext() const { return m_show.GetCache().Size() >= 2; }

    // A profile file of the test's folder, and the profile opened from it
    // (as the view opens a screen's profile).
    std::string WriteProfile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = m_dir.File(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::unique_ptr<CColorProfile> Opened(const std::string& path)
    {
        auto profile = std::make_unique<CColorProfile>();
        EXPECT_TRUE(profile->OpenDeviceProfile(path)) << path;
        return profile;
    }

    QWidget m_owner;
    FakeHost m_host;
    CScreenShow m_show{m_host};
};

TEST_F(ScreenShowTest, FullScreenWithNoImageAndNoSelectionDoesNothing)
{
    AddTiff("a.tif", 80, 60);
    m_show.OnFullScreen();
    EXPECT_EQ(m_host.ensureCalls, 1);
    EXPECT_FALSE(m_show.IsFullScreenOpen());
    EXPECT_EQ(m_show.GetScreen(), nullptr);
    EXPECT_EQ(m_show.GetDisplayImage(), nullptr);
    EXPECT_TRUE(m_owner.isEnabled());
    EXPECT_EQ(ScreenWindowCount(), 0);
}

TEST_F(ScreenShowTest, SlideShowOfAnEmptyListDoesNothing)
{
    m_show.OnSlideShow();
    EXPECT_FALSE(m_show.IsSlideShowOpen());
    EXPECT_TRUE(m_owner.isEnabled());
    EXPECT_EQ(ScreenWindowCount(), 0);
}

// The selected entry is loaded when the project has no image; the window
// covers the screen with the whole image converted for the monitor, and
// carries the image's name and format texts.
TEST_F(ScreenShowTest, FullScreenShowsTheLoadedImage)
{
    AddTiff("a.tif", 80, 60);
    const std::string path = AddTiff("b.tif", 300, 200);
    m_host.selected = 1;
    m_show.OnFullScreen();
    ASSERT_TRUE(m_show.IsFullScreenOpen());
    CImageScreen* screen = m_show.GetScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(m_owner.isEnabled());
    EXPECT_EQ(screen->notifyMessage(), UWM_IMAGESCREEN_NOTIFY);
    EXPECT_EQ(m_project->GetCurrentRecord().m_path, path);

    const CImageEx* shown = screen->GetImage();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, m_show.GetDisplayImage());
    EXPECT_EQ(shown->GetWidth(), 300);
    EXPECT_EQ(shown->GetHeight(), 200);
    const std::unique_ptr<CImageEx> expected = m_project->MakeDisplayImage();
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(std::memcmp(shown->GetBits(), expected->GetBits(),
                          static_cast<std::size_t>(shown->GetPitch()) * shown->GetHeight()),
              0);

    std::string name;
    std::string format;
    m_project->GetImageName(name);
    m_project->GetImageFormatText(format);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(screen->m_strImageName.toStdString(), name);
    EXPECT_EQ(screen->m_strImageFormat.toStdString(), format);
    EXPECT_TRUE(screen->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The window lies over the screen of the main window's monitor; with no
// monitor (an empty rectangle), or one on no screen, the primary screen.
TEST_F(ScreenShowTest, WindowCoversTheScreenOfTheMonitor)
{
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const QRect monitors[] = {
        QRect(),
        QRect(primary.topLeft(), QSize(0, 0)),
        QRect(primary.left() + 10, primary.top() + 10, 200, 100),
        QRect(-40000, -40000, 640, 480),
    };
    Load(AddTiff("a.tif", 80, 60));
    for (const QRect& monitor : monitors)
    {
        SCOPED_TRACE(::testing::Message() << monitor.x() << "," << monitor.y() << " "
                                          << monitor.width() << "x" << monitor.height());
        m_host.monitor = monitor;
        m_show.OnFullScreen();
        ASSERT_NE(m_show.GetScreen(), nullptr);
        EXPECT_EQ(m_show.GetScreen()->geometry(), primary);
        EXPECT_EQ(m_show.GetScreen()->screen(), QGuiApplication::primaryScreen());
        QTest::keyClick(m_show.GetScreen(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(m_show.IsFullScreenOpen());
    }
}

// Codes 0..2 close the full screen view: the owner is enabled again, the
// window deleted, the image freed. Larger codes are ignored.
TEST_F(ScreenShowTest, CloseCodesReEnableTheOwner)
{
    Load(AddTiff("a.tif", 80, 60));
    const std::vector<std::pair<const char*, std::function<void(CImageScreen&)>>> closers = {
        {"click", [](CImageScreen& s) { QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"Enter", [](CImageScreen& s) { QTest::keyClick(&s, Qt::Key_Return); }},
        {"Esc", [](CImageScreen& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
    };
    for (const auto& [what, close] : closers)
    {
        SCOPED_TRACE(what);
        m_show.OnFullScreen();
        ASSERT_TRUE(m_show.IsFullScreenOpen());
        QPointer<CImageScreen> screen = m_show.GetScreen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.data()));
        EXPECT_FALSE(m_owner.isEnabled());

        // The slide show's "next" (code 3) means nothing here.
        screen->OnSlideShowCommand(CSlideShowDlg::kNext);
        EXPECT_TRUE(m_show.IsFullScreenOpen());

        close(*screen);
        // Posted: nothing happens until the event loop delivers it.
        EXPECT_TRUE(m_show.IsFullScreenOpen());
        QCoreApplication::processEvents();
        EXPECT_FALSE(m_show.IsFullScreenOpen());
        EXPECT_TRUE(m_owner.isEnabled());
        EXPECT_EQ(m_show.GetScreen(), nullptr);
        EXPECT_EQ(m_show.GetDisplayImage(), nullptr);
        EXPECT_EQ(ScreenWindowCount(), 0);
        EXPECT_TRUE(screen.isNull());
    }

    // Two closes in a row: the second arrives from a window already gone.
    m_show.OnFullScreen();
    QPointer<CImageScreen> screen = m_show.GetScreen();
    ASSERT_NE(screen, nullptr);
    QTest::keyClick(screen.data(), Qt::Key_Escape);
    QTest::keyClick(screen.data(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_show.IsFullScreenOpen());
    EXPECT_TRUE(m_owner.isEnabled());
    // A view opened afterwards stays open.
    m_show.OnFullScreen();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_show.IsFullScreenOpen());
    EXPECT_TRUE(screen.isNull() || screen.data() != m_show.GetScreen());
}

// A new monitor profile: the full screen view's image is made again.
TEST_F(ScreenShowTest, RefreshRemakesTheFullScreenImage)
{
    Load(AddTiff("a.tif", 80, 60));
    m_show.OnFullScreen();
    ASSERT_TRUE(m_show.IsFullScreenOpen());
    const CImageEx* before = m_show.GetDisplayImage();
    m_show.RefreshScreenImage();
    ASSERT_NE(m_show.GetDisplayImage(), nullptr);
    EXPECT_NE(m_show.GetDisplayImage(), before);
    EXPECT_EQ(m_show.GetScreen()->GetImage(), m_show.GetDisplayImage());
}

// Both views are made for the profile of the display their window is on,
// as the host names it for that screen, not for the preview's monitor
// profile: the full-screen image and every image of the slide show are
// those the project makes for that profile. A name that cannot be used
// gives the sRGB profile, as the preview's own monitor profile does.
TEST_F(ScreenShowTest, BothViewsAreMadeForTheProfileOfTheirScreen)
{
    const std::string wide = WriteProfile("wide.icc", testsupport::P3LikeProfileBytes());
    const std::unique_ptr<CColorProfile> wideProfile = Opened(wide);
    m_host.profiles[QGuiApplication::primaryScreen()] = wide;
    const std::string first = AddTiff("a.tif", 90, 70);
    AddJpeg("b.jpg", 60, 80);

    Load(first);
    m_show.OnFullScreen();
    ASSERT_TRUE(m_show.IsFullScreenOpen());
    ASSERT_NE(m_show.GetScreenProfile(), nullptr);
    EXPECT_EQ(m_show.GetScreenProfile()->GetName(), wide);
    const std::unique_ptr<CImageEx> forWide = m_project->MakeDisplayImage(wideProfile.get());
    const std::unique_ptr<CImageEx> forPreview = m_project->MakeDisplayImage();
    ASSERT_NE(forWide, nullptr);
    ASSERT_NE(forPreview, nullptr);
    ASSERT_FALSE(projecttest::SamePixels(*forWide, *forPreview));
    ASSERT_NE(m_show.GetDisplayImage(), nullptr);
    EXPECT_TRUE(projecttest::SamePixels(*m_show.GetDisplayImage(), *forWide));
    QTest::keyClick(m_show.GetScreen(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_FALSE(m_show.IsFullScreenOpen());

    m_show.OnSlideShow();
    ASSERT_TRUE(m_show.IsSlideShowOpen());
    ASSERT_TRUE(WaitFor([&] { return CacheHasNext(); }));
    for (std::size_t row = 0; row < 2; ++row)
    {
        SCOPED_TRACE(row);
        const std::unique_ptr<CImageEx> expected =
            m_project->MakeDisplayImageOf(m_project->GetItem(row), 0, 0, wideProfile.get());
        ASSERT_NE(expected, nullptr);
        ExpectShowing(static_cast<int>(row));
        EXPECT_TRUE(projecttest::SamePixels(*m_show.GetScreen()->GetImage(), *expected));
        m_show.GetScreen()->OnTimer(CImageScreen::kSlideTimer);
    }
    QTest::keyClick(m_show.GetScreen(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_show.GetScreenProfile(), nullptr);

    m_host.profiles[QGuiApplication::primaryScreen()] = m_dir.File("missing.icc");
    m_show.OnFullScreen();
    ASSERT_NE(m_show.GetScreenProfile(), nullptr);
    EXPECT_EQ(m_show.GetScreenProfile()->GetName(), GetSRGBProfileFileName());
}

// A listing of the displays' profiles makes the open view anew only where
// its screen's profile is another one now (another name, or the same file
// written anew); the same profile keeps the images, and the show its place.
TEST_F(ScreenShowTest, TheOpenViewFollowsItsScreensProfile)
{
    const std::string wide = WriteProfile("wide.icc", testsupport::P3LikeProfileBytes());
    const std::string other = WriteProfile("other.icc", testsupport::WideGamutProfileBytes());
    QScreen* primary = QGuiApplication::primaryScreen();
    m_host.profiles[primary] = wide;
    AddShowFiles();
    Load(m_project->GetItem(0).m_path);

    m_show.OnFullScreen();
    ASSERT_TRUE(m_show.IsFullScreenOpen());
    const CImageEx* before = m_show.GetDisplayImage();
    m_show.FollowScreenProfile();
    EXPECT_EQ(m_show.GetDisplayImage(), before);

    const auto expectMadeFor = [&](const std::string& path) {
        const std::unique_ptr<CColorProfile> profile = Opened(path);
        const std::unique_ptr<CImageEx> expected = m_project->MakeDisplayImage(profile.get());
        ASSERT_NE(expected, nullptr);
        ASSERT_NE(m_show.GetDisplayImage(), nullptr);
        EXPECT_TRUE(projecttest::SamePixels(*m_show.GetDisplayImage(), *expected));
        EXPECT_EQ(m_show.GetScreen()->GetImage(), m_show.GetDisplayImage());
    };
    m_host.profiles[primary] = other;
    m_show.FollowScreenProfile();
    EXPECT_NE(m_show.GetDisplayImage(), before);
    expectMadeFor(other);
    // The same name with other bytes (a profile written again in place).
    WriteProfile("other.icc", testsupport::P3LikeProfileBytes());
    before = m_show.GetDisplayImage();
    m_show.FollowScreenProfile();
    EXPECT_NE(m_show.GetDisplayImage(), before);
    expectMadeFor(other);
    QTest::keyClick(m_show.GetScreen(), Qt::Key_Escape);
    QCoreApplication::processEvents();

    m_host.selected = 2;
    m_show.OnSlideShow();
    const CImageCache& cache = m_show.GetCache();
    ASSERT_TRUE(WaitFor([&] { return cache.Size() == CImageCache::kMaxRecords; }));
    m_show.GetScreen()->OnTimer(CImageScreen::kSlideTimer);
    ExpectShowing(4);
    const CImageEx* shown = m_show.GetScreen()->GetImage();
    m_show.FollowScreenProfile();
    EXPECT_EQ(m_show.GetScreen()->GetImage(), shown);
    EXPECT_EQ(cache.Size(), CImageCache::kMaxRecords - 1);

    m_host.profiles[primary] = wide;
    m_show.SetPaused(true);
    m_show.FollowScreenProfile();
    ExpectShowing(4);
    EXPECT_EQ(cache.Rows(), std::vector<int>{4});
    const std::unique_ptr<CColorProfile> wideProfile = Opened(wide);
    const std::unique_ptr<CImageEx> expected =
        m_project->MakeDisplayImageOf(m_project->GetItem(4), 0, 0, wideProfile.get());
    ASSERT_NE(expected, nullptr);
    EXPECT_TRUE(projecttest::SamePixels(*m_show.GetScreen()->GetImage(), *expected));
    EXPECT_TRUE(m_show.GetScreen()->IsSlideTimerRunning());
    m_show.SetPaused(false);
}

// The show from the selected row over the list: the worker fills at most
// ten records of screen-sized images, skipping the unreadable entry; the
// timer, a click and Enter step on, wrapping from the last row to the
// first; "previous" from the first row goes to the last, skipping the
// unreadable one on the way back; Esc closes.
TEST_F(ScreenShowTest, SlideShowStepsThroughTheList)
{
    AddShowFiles();
    m_host.selected = 4;
    m_show.OnSlideShow();
    ASSERT_TRUE(m_show.IsSlideShowOpen());
    CImageScreen* screen = m_show.GetScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(m_owner.isEnabled());
    EXPECT_EQ(screen->notifyMessage(), UWM_SLIDESHOW_NOTIFY);
    EXPECT_TRUE(screen->IsSlideTimerRunning());
    ExpectShowing(4);

    const CImageCache& cache = m_show.GetCache();
    ASSERT_TRUE(WaitFor([&] { return cache.Size() == CImageCache::kMaxRecords; }));
    EXPECT_EQ(cache.Rows(), (std::vector<int>{4, 0, 1, 2, 4, 0, 1, 2, 4, 0}));
    EXPECT_TRUE(cache.HasFailed(3));
    int width = 0;
    int height = 0;
    cache.GetLargestImageSize(width, height);
    EXPECT_LE(width, ScreenSize().width());
    EXPECT_LE(height, ScreenSize().height());

    // Timer 501, a click, Enter: each shows the next row.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        int expectRow;
    };
    const Step steps[] = {
        {"timer", [&] { screen->OnTimer(CImageScreen::kSlideTimer); }, 0},
        {"click", [&] { QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(3, 3)); }, 1},
        {"Enter", [&] { QTest::keyClick(screen, Qt::Key_Enter); }, 2},
        {"bar next", [&] { screen->OnSlideShowCommand(CSlideShowDlg::kNext); }, 4},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(WaitFor([&] { return CacheHasNext(); }));
        step.act();
        QCoreApplication::processEvents();
        ExpectShowing(step.expectRow);
        EXPECT_TRUE(screen->IsSlideTimerRunning());
    }
    // "Previous" from row 4 passes the unreadable row 3 by; from row 0 it
    // goes to the last row.
    const int previousRows[] = {2, 1, 0, 4, 2};
    for (int expected : previousRows)
    {
        screen->OnSlideShowCommand(CSlideShowDlg::kPrevious);
        ExpectShowing(expected);
        EXPECT_TRUE(screen->IsSlideTimerRunning());
        EXPECT_TRUE(cache.IsRunning());
    }

    QPointer<CImageScreen> closing(screen);
    QTest::keyClick(screen, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_show.IsSlideShowOpen());
    EXPECT_TRUE(m_owner.isEnabled());
    EXPECT_EQ(m_show.GetScreen(), nullptr);
    EXPECT_FALSE(cache.IsRunning());
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(ScreenWindowCount(), 0);
    EXPECT_TRUE(closing.isNull());
}

// Images wider than the screen are stored reduced to it, aspect kept.
TEST_F(ScreenShowTest, CachedImagesAreScreenSized)
{
    const QSize screenSize = ScreenSize();
    AddTiff("wide.tif", screenSize.width() * 2, screenSize.height() / 2);
    AddJpeg("tall.jpg", screenSize.width() / 2, screenSize.height() + 40);
    m_show.OnSlideShow();
    ASSERT_TRUE(m_show.IsSlideShowOpen());
    const CImageCache& cache = m_show.GetCache();
    ASSERT_TRUE(WaitFor([&] { return cache.Size() == CImageCache::kMaxRecords; }));

    ExpectShowing(0);
    const CImageEx* wide = m_show.GetScreen()->GetImage();
    EXPECT_EQ(wide->GetWidth(), screenSize.width());
    EXPECT_EQ(wide->GetHeight(), screenSize.height() / 4);

    m_show.GetScreen()->OnTimer(CImageScreen::kSlideTimer);
    ExpectShowing(1);
    const CImageEx* tall = m_show.GetScreen()->GetImage();
    EXPECT_EQ(tall->GetHeight(), screenSize.height());
    EXPECT_LE(tall->GetWidth(), screenSize.width() / 2);

    int width = 0;
    int height = 0;
    cache.GetLargestImageSize(width, height);
    EXPECT_EQ(width, screenSize.width());
    EXPECT_EQ(height, screenSize.height());
}

// "Next" while only the image on screen is cached does nothing; the
// paused worker adds nothing until the pause ends.
TEST_F(ScreenShowTest, NextWaitsForTheWorker)
{
    AddShowFiles();
    m_show.SetPaused(true);
    m_show.OnSlideShow();
    ASSERT_TRUE(m_show.IsSlideShowOpen());
    CImageScreen* screen = m_show.GetScreen();
    ExpectShowing(0);
    const CImageEx* first = screen->GetImage();

    screen->OnTimer(CImageScreen::kSlideTimer);
    QTest::keyClick(screen, Qt::Key_Return);
    QCoreApplication::processEvents();
    ExpectShowing(0);
    EXPECT_EQ(screen->GetImage(), first);
    EXPECT_EQ(m_show.GetCache().Size(), 1u);

    m_show.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return CacheHasNext(); }));
    screen->OnTimer(CImageScreen::kSlideTimer);
    ExpectShowing(1);

    // The bar's close (code 5) ends the show.
    screen->OnSlideShowCommand(CSlideShowDlg::kClose);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_show.IsSlideShowOpen());
    EXPECT_TRUE(m_owner.isEnabled());
    EXPECT_EQ(ScreenWindowCount(), 0);
}

// A new monitor profile during the show: the cache is emptied and made
// again from the row on screen, and the worker goes on from there.
TEST_F(ScreenShowTest, RefreshRebuildsTheSlideShowCache)
{
    AddShowFiles();
    m_host.selected = 2;
    m_show.OnSlideShow();
    const CImageCache& cache = m_show.GetCache();
    ASSERT_TRUE(WaitFor([&] { return CacheHasNext(); }));
    m_show.GetScreen()->OnTimer(CImageScreen::kSlideTimer);
    ExpectShowing(4);

    m_show.SetPaused(true);
    m_show.RefreshScreenImage();
    ExpectShowing(4);
    EXPECT_EQ(cache.Rows(), std::vector<int>{4});
    EXPECT_TRUE(cache.IsRunning());
    EXPECT_TRUE(m_show.GetScreen()->IsSlideTimerRunning());

    m_show.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return cache.Size() == CImageCache::kMaxRecords; }));
    EXPECT_EQ(cache.Rows(), (std::vector<int>{4, 0, 1, 2, 4, 0, 1, 2, 4, 0}));
}

// The controller goes while a show is open: the owner is enabled, the
// window and the worker gone.
TEST_F(ScreenShowTest, DestroyedWhileTheSlideShowRuns)
{
    AddShowFiles();
    QPointer<CImageScreen> screen;
    {
        CScreenShow show(m_host);
        show.OnSlideShow();
        screen = show.GetScreen();
        ASSERT_FALSE(screen.isNull());
        EXPECT_FALSE(m_owner.isEnabled());
    }
    EXPECT_TRUE(screen.isNull());
    EXPECT_TRUE(m_owner.isEnabled());
}

// ---- The pixels KWin puts on the display from the view -------------------
//
// KWin 6 with an ICC profile on the output converts the window itself
// (core/DesktopColorTarget.h): what the display finally shows is the
// view's pixels passed through KWin's conversion. That conversion cannot
// be run here: KWin's virtual outputs take no ICC profile and there is no
// DRM device. weston 14 does convert headless (its GL renderer on Mesa's
// llvmpipe, color-management=true, an ICC profile on its output), but it
// offers only its experimental colour-management protocol, not
// wp_color_manager_v1, so the view's description cannot be told to it, and
// its conversion is weston's, not KWin's. So this is a stand-in: the full-screen view's window is grabbed
// and its pixels are passed through KWin 6.3's conversion as its sources
// have it (tests/support/KWinIccOutput.h). On the display they must come
// out as the picture converted straight to the display's profile, and a
// picture converted twice must not.

// A picture of saturated and grey patches, 4 x 3 of 40 pixels a side.
struct Patch
{
    const char* name;
    RGB16 colour;
};
constexpr Patch kPatches[] = {
    {"red", {65535, 0, 0}},          {"green", {0, 65535, 0}},
    {"blue", {0, 0, 65535}},         {"cyan", {0, 65535, 65535}},
    {"magenta", {65535, 0, 65535}},  {"yellow", {65535, 65535, 0}},
    {"orange", {56000, 14000, 6000}}, {"leaf green", {12000, 40000, 9000}},
    {"shadow grey", {5243, 5243, 5243}}, {"dark grey", {13107, 13107, 13107}},
    {"mid grey", {32768, 32768, 32768}},  {"white", {65535, 65535, 65535}},
};
constexpr int kPatchSide = 40;
constexpr int kPatchColumns = 4;
constexpr int kPatchRows = 3;
constexpr std::size_t kSaturatedPatches = 8; // the first eight

// The two paths may differ by this much (CIE 1976 ΔE, the display's
// colours in CIELAB through its profile), below the 2.3 commonly taken as
// the least difference one can see: the view rounds to 8 bits in the space
// it converts to, KWin's intermediate buffer and the display's values round
// again, LittleCMS's straight path rounds once (each within half an 8-bit
// level; one level in every channel of a saturated red is already 1.1 ΔE);
// and a channel clipped at the edge of the display's gamut is clipped
// before KWin lifts black to the display's black rather than after, which
// moves that channel by a few levels below the display's own black level,
// where it gives no light to speak of.
constexpr double kDeltaE = 2.0;

// The display's colour of its values, relative to its white.
cmsCIELab OnDisplay(const std::vector<std::uint8_t>& display, const testsupport::Rgb8& rgb)
{
    cmsCIELab lab{-1, 0, 0};
    cmsHPROFILE device =
        cmsOpenProfileFromMem(display.data(), static_cast<cmsUInt32Number>(display.size()));
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = device && labProfile
                          ? cmsCreateTransform(device, TYPE_RGB_8, labProfile, TYPE_Lab_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)
                          : nullptr;
    if (t)
    {
        cmsDoTransform(t, rgb.data(), &lab, 1);
        cmsDeleteTransform(t);
    }
    if (labProfile)
        cmsCloseProfile(labProfile);
    if (device)
        cmsCloseProfile(device);
    return lab;
}

double DeltaE(const std::vector<std::uint8_t>& display, const testsupport::Rgb8& a,
              const testsupport::Rgb8& b)
{
    const cmsCIELab la = OnDisplay(display, a);
    const cmsCIELab lb = OnDisplay(display, b);
    return cmsDeltaE(&la, &lb);
}

std::string Said(const testsupport::Rgb8& p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// The output's state as the desktop tells it, given by the test.
struct OutputState final : IScreenColorStateSource
{
    OutputColorState state;
    OutputColorState ColorStateOfScreen(const QScreen*) override { return state; }
};

class ConvertingCompositorTest : public ScreenShowTest
{
protected:
    ~ConvertingCompositorTest() override { SetScreenColorStateSource(nullptr); }

    void LoadPatches()
    {
        CRGBImage image(kPatchColumns * kPatchSide, kPatchRows * kPatchSide);
        RGB16* p = image.Lock();
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                p[y * image.GetWidth() + x] =
                    kPatches[(y / kPatchSide) * kPatchColumns + x / kPatchSide].colour;
        image.Unlock();
        const std::string path = m_dir.File("patches.tif");
        projecttest::WriteTiff16(path, image, projecttest::SRGBProfileBytes());
        CImageFileInfo entry;
        ASSERT_EQ(entry.ReadInfo(path), 1);
        ASSERT_TRUE(m_project->AddFile(entry, m_project->GetCount()));
        Load(path);
    }

    // Each patch's centre in an image of the picture's size.
    static void PatchCentre(std::size_t i, int& x, int& y)
    {
        x = static_cast<int>(i % kPatchColumns) * kPatchSide + kPatchSide / 2;
        y = static_cast<int>(i / kPatchColumns) * kPatchSide + kPatchSide / 2;
    }

    // What the view converts the picture to for the profile (the display's
    // profile, as on a desktop that passes pixels through), at each patch.
    std::vector<testsupport::Rgb8> ConvertedFor(const CColorProfile& display)
    {
        std::vector<testsupport::Rgb8> pixels;
        const std::unique_ptr<CImageEx> image = m_project->MakeDisplayImage(&display);
        EXPECT_NE(image, nullptr);
        for (std::size_t i = 0; image != nullptr && i < std::size(kPatches); ++i)
        {
            int x = 0, y = 0;
            PatchCentre(i, x, y);
            const std::uint8_t* bgr = image->GetPixelAddress(x, y);
            pixels.push_back({bgr[2], bgr[1], bgr[0]});
        }
        return pixels;
    }

    // The right pixels on the display: the picture converted straight to
    // the display's profile by LittleCMS, perceptually, black to the
    // display's black (as KWin renders windows; nothing changes where the
    // display's black is zero). Values before the display's calibration,
    // which both paths apply alike (KWin in its ICC pass, the video card's
    // ramp where pixels pass through).
    static std::vector<testsupport::Rgb8> Wanted(const std::vector<std::uint8_t>& display)
    {
        std::vector<std::uint16_t> rgb;
        for (const Patch& patch : kPatches)
            rgb.insert(rgb.end(), {patch.colour.r, patch.colour.g, patch.colour.b});
        const std::vector<std::uint8_t> straight = testsupport::ReferenceRgb16To8(
            projecttest::SRGBProfileBytes(), display, rgb.data(), std::size(kPatches), true);
        std::vector<testsupport::Rgb8> pixels;
        for (std::size_t i = 0; i + 2 < straight.size(); i += 3)
            pixels.push_back({straight[i], straight[i + 1], straight[i + 2]});
        return pixels;
    }

    // What the full-screen view's window holds at each patch.
    std::vector<testsupport::Rgb8> Shown()
    {
        std::vector<testsupport::Rgb8> pixels;
        CImageScreen* screen = m_show.GetScreen();
        const QImage grabbed = screen->grab().toImage();
        const CRect place = FitImageRect(CRect(0, 0, grabbed.width(), grabbed.height()),
                                         kPatchColumns * kPatchSide, kPatchRows * kPatchSide);
        EXPECT_FALSE(place.IsRectEmpty());
        for (std::size_t i = 0; i < std::size(kPatches); ++i)
        {
            int x = 0, y = 0;
            PatchCentre(i, x, y);
            const QColor c =
                grabbed.pixelColor(place.left + x * place.Width() / (kPatchColumns * kPatchSide),
                                   place.top + y * place.Height() / (kPatchRows * kPatchSide));
            pixels.push_back({static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                              static_cast<std::uint8_t>(c.blue())});
        }
        return pixels;
    }

    OutputState m_output;
};

// Wide-gamut display profiles KWin takes: a measured monitor's (its own
// curve per channel, not gamma 2.2, a raised black, a white off D65, a
// calibration), and an Adobe-RGB-like one of gamma 2.2.
struct DisplayCase
{
    const char* name;
    std::vector<std::uint8_t> (*bytes)();
};
const DisplayCase kDisplays[] = {
    {"measured monitor", [] { return testsupport::MeasuredMonitorProfileBytes(false); }},
    {"Adobe-RGB-like", testsupport::WideGamutProfileBytes},
};

// The view on KWin converting an output with the display's ICC profile,
// told the output's description (wp_color_manager_v1) and without the
// protocol (an XWayland window, or a KWin before 6.3.2): what KWin makes of
// the window's pixels is the picture converted straight to the profile, on
// saturated and grey colours alike.
TEST_F(ConvertingCompositorTest, KWinShowsTheViewAsThePictureOnTheDisplayProfile)
{
    LoadPatches();
    QScreen* primary = QGuiApplication::primaryScreen();
    for (const DisplayCase& display : kDisplays)
    {
        SCOPED_TRACE(display.name);
        const std::vector<std::uint8_t> bytes = display.bytes();
        testsupport::KWinIccOutput kwin;
        ASSERT_TRUE(kwin.Load(bytes));
        const std::string path = WriteProfile("display.icc", bytes);
        m_host.profiles[primary] = path;
        const std::vector<testsupport::Rgb8> wanted = Wanted(bytes);
        ASSERT_EQ(wanted.size(), std::size(kPatches));

        for (const bool protocol : {true, false})
        {
            SCOPED_TRACE(protocol ? "described to KWin" : "without the protocol");
            OutputColorState& state = m_output.state;
            state = OutputColorState{};
            state.compositor = DesktopCompositor::KWin;
            state.kwinSource = KWinColorSource::ICC;
            state.kwinIccPath = path;
            state.viaXWayland = !protocol;
            state.colorManagerOffered = protocol;
            state.outputDescription = kwin.Description();
            SetScreenColorStateSource(&m_output);

            m_show.OnFullScreen();
            ASSERT_TRUE(m_show.IsFullScreenOpen());
            // What the view converted to, and what it tells KWin its
            // window is (the rule every view follows).
            const ViewColorTarget target = ScreenColorTarget(m_show.GetScreen()->screen(), "");
            EXPECT_EQ(target.kind, ViewTargetKind::Parametric);
            EXPECT_EQ(target.describeSurface, protocol);
            ASSERT_NE(m_show.GetScreenProfile(), nullptr);
            std::string converted;
            m_show.GetScreenProfile()->GetDescription(converted);
            EXPECT_EQ(converted, target.text);
            const ParametricColor* told = target.describeSurface ? &target.description : nullptr;

            const std::vector<testsupport::Rgb8> shown = Shown();
            ASSERT_EQ(shown.size(), std::size(kPatches));
            for (std::size_t i = 0; i < std::size(kPatches); ++i)
            {
                const testsupport::Rgb8 onDisplay = kwin.Show(shown[i], told, false);
                EXPECT_LE(DeltaE(bytes, onDisplay, wanted[i]), kDeltaE)
                    << kPatches[i].name << ": window " << Said(shown[i]) << ", display "
                    << Said(onDisplay) << ", wanted " << Said(wanted[i]);
            }
            QTest::keyClick(m_show.GetScreen(), Qt::Key_Escape);
            QCoreApplication::processEvents();
            ASSERT_FALSE(m_show.IsFullScreenOpen());
        }
    }
}

// The fault the decision keeps away: a view converted to the display's
// profile on KWin converting the output, its window undescribed, is
// converted a second time. The stand-in tells that apart from the right
// pixels, far beyond the tolerance on saturated colours.
TEST_F(ConvertingCompositorTest, APictureConvertedTwiceIsSeenOnTheDisplay)
{
    LoadPatches();
    for (const DisplayCase& display : kDisplays)
    {
        SCOPED_TRACE(display.name);
        const std::vector<std::uint8_t> bytes = display.bytes();
        testsupport::KWinIccOutput kwin;
        ASSERT_TRUE(kwin.Load(bytes));
        const std::vector<testsupport::Rgb8> converted =
            ConvertedFor(*Opened(WriteProfile("display.icc", bytes)));
        const std::vector<testsupport::Rgb8> wanted = Wanted(bytes);
        ASSERT_EQ(converted.size(), std::size(kPatches));
        ASSERT_EQ(wanted.size(), std::size(kPatches));
        double worst = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < kSaturatedPatches; ++i)
        {
            const double d = DeltaE(bytes, kwin.Show(converted[i], nullptr, false), wanted[i]);
            worst = std::max(worst, d);
            differing += d > 3 * kDeltaE ? 1 : 0;
        }
        EXPECT_GE(worst, 5 * kDeltaE);
        EXPECT_GE(differing, kSaturatedPatches * 3 / 4);
    }
}

} // namespace
