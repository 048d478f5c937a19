// The full-screen viewer: where the image goes, what it paints for grey
// files, the notifications of keys, clicks and the control bar, the slide
// timer with pause, the resting cursor and the interval setting; and the
// About box.

#include "controls/widgets/ImageScreen.h"
#include "controls/dialogs/SlideShowSettingDlg.h"
#include "controls/dialogs/ViewerAboutDlg.h"
#include "controls/support/StringTable.h"
#include "controls/widgets/ImageScreenLogic.h"
#include "controls/widgets/LinkText.h"
#include "core/ImageEx.h"
#include "core/IniFile.h"
#include "tests/controls/FakePointerState.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

using testsupport::TempDir;

namespace {

// Passed to setNotifyMessage by every fixture screen and expected back as the first field of each
// notice; the tests treat it only as an opaque non-zero value.
constexpr int kMessage = 0x466;
using Notice = std::tuple<int, int, qint64>;

// Turns each emission the spy recorded into (message, code, third argument widened to 64 bits), in
// emission order, so a test can compare the whole sequence with one EXPECT_EQ; an extra, missing
// or reordered notice fails it.
std::vector<Notice> Notices(const QSignalSpy& spy)
{
    std::vector<Notice> notices;
    for (const QList<QVariant>& args : spy)
        notices.emplace_back(args[0].toInt(), args[1].toInt(), args[2].toLongLong());
    return notices;
}

// A w x h image, every pixel (r, g, b) but the right half (r2, g2, b2).
CImageEx TwoColourImage(int width, int height, QRgb left, QRgb right)
{
    CImageEx image;
    EXPECT_TRUE(image.Create(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Columns below width / 2 take the left colour: with width 40 that is columns 0 to 19,
            // and with an odd width such as 5 only columns 0 and 1.
            const QRgb colour = x < width / 2 ? left : right;
            std::uint8_t* pixel = image.GetPixelAddress(x, y);
            // The three bytes at each pixel address are written blue first, then green, then red;
            // the paint tests read the screen back as qRgb values, so this order decides which
            // colour appears where.
            pixel[0] = static_cast<std::uint8_t>(qBlue(colour));
            pixel[1] = static_cast<std::uint8_t>(qGreen(colour));
            pixel[2] = static_cast<std::uint8_t>(qRed(colour));
        }
    return image;
}

// An 8-bit, one-sample grey TIFF: the top half `top`, the bottom half
// `bottom`.
void WriteGreyTiff(const std::string& path, int width, int height, std::uint8_t top,
                   std::uint8_t bottom)
{
    // A failed open or scanline write records a fatal gtest failure and returns from this helper,
    // which fails the calling test.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds every row, and the loop below writes the scanlines in row order from 0 to
    // height - 1.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y)
    {
        // Rows below height / 2 take `top`: for height 20, rows 0 to 9 are top and rows 10 to 19
        // are bottom.
        std::fill(row.begin(), row.end(), y < height / 2 ? top : bottom);
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0), 1);
    }
    // Closing writes the file out, so CImageEx::Load reads it only after this returns.
    TIFFClose(tiff);
}

void SendMouseMove(QWidget& widget, QPoint global)
{
    // The local position is mapped from the global one so both describe the same point, and no
    // button is held, as for a plain hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(widget.mapFromGlobal(global)), QPointF(global),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the screen's move handling has finished before the
    // caller checks IsCursorHidden.
    QApplication::sendEvent(&widget, &move);
}

class ImageScreenTest : public testing::Test
{
protected:
    std::unique_ptr<CImageScreen> MakeScreen()
    {
        // Every screen in one test reads and writes the same settings.ini in the temporary folder,
        // so a value written when one screen is destroyed is what the next screen reads.
        auto screen = std::make_unique<CImageScreen>(nullptr, m_dir.File("settings.ini"));
        // The screen takes the pointer position from the fake, so tests place the cursor by
        // setting m_pointer.position instead of moving the real mouse; m_pointer outlives the
        // screens because they are locals of the test body.
        screen->setPointerState(&m_pointer);
        // A zero message turns notices off, as the keys test shows at its end, so a non-zero one
        // is set here.
        screen->setNotifyMessage(kMessage);
        return screen;
    }

    TempDir m_dir;
    FakePointerState m_pointer;
};

} // namespace

// Each case is (area as left, top, right, bottom; image size; expected rect). For 4000 x 1000 in
// 1600 x 1200 the width limits: scale 0.4 gives height 400, centred at (1200 - 400) / 2 = 400. For
// 3 x 1 in 160 x 120 the height 53.3 becomes 53 and the top (120 - 53) / 2 becomes 33. The offset
// area shows placement within its own origin, and a zero image or area dimension yields an empty
// rect.
TEST(ImageScreenLogicTest, FitsTheImageCentredWithItsAspect)
{
    struct Case
    {
        CRect rect;
        int width;
        int height;
        CRect fitted;
    };
    const Case cases[] = {
        {{0, 0, 1600, 1200}, 4000, 1000, {0, 400, 1600, 800}},
        {{0, 0, 1600, 1200}, 1000, 4000, {650, 0, 950, 1200}},
        {{0, 0, 1600, 1200}, 800, 600, {0, 0, 1600, 1200}},
        {{0, 0, 160, 120}, 3, 1, {0, 33, 160, 86}},
        {{10, 20, 110, 70}, 1, 1, {35, 20, 85, 70}},
        {{0, 0, 1600, 1200}, 0, 10, {}},
        {{0, 0, 0, 1200}, 10, 10, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(FitImageRect(c.rect, c.width, c.height), c.fitted);
    }
}

// Each case is (dx, dy, wakes). The results match a squared distance above 25: (3, 4) gives
// exactly 25 and does not wake, (4, 4) gives 32 and does, and (5, 0) and (0, -5) at the limit stay
// asleep.
TEST(ImageScreenLogicTest, TheCursorWakesBeyondFivePixels)
{
    const std::tuple<int, int, bool> cases[] = {
        {0, 0, false}, {5, 0, false}, {0, -5, false}, {3, 4, false}, {4, 4, true}, {6, 0, true}, {-3, -5, true}};
    for (const auto& [dx, dy, wakes] : cases)
        EXPECT_EQ(IsCursorWakeMove(dx, dy), wakes) << dx << "," << dy;
}

// Stored intervals outside 1000 to 60000 ms are not clamped to the nearer bound but replaced by
// 5000: 999 and 70000 both read as 5000, while the bounds themselves are kept.
TEST_F(ImageScreenTest, IntervalReadWithinRangeAndWrittenOnClose)
{
    const std::string ini = m_dir.File("settings.ini");
    const std::pair<int, int> cases[] = {{500, 5000}, {70000, 5000}, {999, 5000},
                                         {1000, 1000}, {60000, 60000}, {7000, 7000}};
    for (const auto& [stored, read] : cases)
    {
        // Each pass writes the file first, and a fresh screen then reads it in its constructor.
        CIniFile(ini).SetInt("SlideShow", "IntervaleTime", stored);
        EXPECT_EQ(MakeScreen()->m_nInterval, read) << stored;
    }
    {
        // The end of this block destroys the screen, and that destruction writes 9000 back to the
        // file.
        auto screen = MakeScreen();
        screen->m_nInterval = 9000;
    }
    EXPECT_EQ(CIniFile(ini).GetInt("SlideShow", "IntervaleTime", 0), 9000);
    // A missing file has no stored value, so the default 0 comes back, while ReadSlideInterval
    // falls back to its own 5000.
    EXPECT_EQ(CIniFile(m_dir.File("missing.ini")).GetInt("SlideShow", "IntervaleTime", 0), 0);
    EXPECT_EQ(ReadSlideInterval(m_dir.File("missing.ini")), 5000);
}

// A wide image fills the width, centred between black bands; a new image
// set with ReleaseImage replaces the picture drawn from the old one.
TEST_F(ImageScreenTest, PaintsTheImageFittedAndCentredOnBlack)
{
    auto screen = MakeScreen();
    screen->resize(160, 120);
    const CImageEx wide = TwoColourImage(40, 10, qRgb(255, 0, 0), qRgb(0, 0, 255));
    screen->SetImage(&wide);
    // Drawn 160 x 40 from row 40.
    QImage painted = screen->renderToImage();
    // Rows 0 to 39 form the top band: 40 is (120 - 40) / 2, the height left over after scaling 40
    // x 10 by 4.
    EXPECT_EQ(painted.pixel(80, 10), qRgb(0, 0, 0));
    EXPECT_EQ(painted.pixel(80, 39), qRgb(0, 0, 0));
    // Column 20 lies in the red left half and column 140 in the blue right half, scaled from image
    // columns 0 to 19 and 20 to 39.
    EXPECT_EQ(painted.pixel(20, 60), qRgb(255, 0, 0));
    EXPECT_EQ(painted.pixel(140, 60), qRgb(0, 0, 255));
    // Rows 41 and 78 lie one row inside the picture at each end, checking its vertical extent.
    EXPECT_EQ(painted.pixel(20, 41), qRgb(255, 0, 0));
    EXPECT_EQ(painted.pixel(20, 78), qRgb(255, 0, 0));
    EXPECT_EQ(painted.pixel(80, 80), qRgb(0, 0, 0));
    EXPECT_EQ(painted.pixel(80, 110), qRgb(0, 0, 0));

    // Both halves are green, so every picture pixel checks the same colour; 10 x 30 scaled by 4 is
    // 40 x 120, and (160 - 40) / 2 = 60.
    const CImageEx tall = TwoColourImage(10, 30, qRgb(0, 255, 0), qRgb(0, 255, 0));
    screen->SetImage(&tall);
    screen->ReleaseImage();
    // Drawn 40 x 120 from column 60.
    painted = screen->renderToImage();
    EXPECT_EQ(painted.pixel(30, 60), qRgb(0, 0, 0));
    // At (80, 60) the previous picture was blue, so green here shows that the old rendering is
    // gone.
    EXPECT_EQ(painted.pixel(80, 60), qRgb(0, 255, 0));
    EXPECT_EQ(painted.pixel(61, 5), qRgb(0, 255, 0));
    EXPECT_EQ(painted.pixel(130, 60), qRgb(0, 0, 0));

    // With no image, the whole area is painted black.
    screen->SetImage(nullptr);
    painted = screen->renderToImage();
    EXPECT_EQ(painted.pixel(80, 60), qRgb(0, 0, 0));
}

// The image is fitted into the screen's own pixels: on a screen at 200 %
// or 150 %, an image of the screen's size in device pixels is shown pixel
// for pixel (a one-pixel checkerboard stays one), and one twice as large
// is reduced to an even grey, not to a pattern of picked pixels.
TEST_F(ImageScreenTest, FitsTheImageIntoTheScreensOwnPixels)
{
    // Every pixel is black or white by the parity of x + y, with all three bytes equal, so no two
    // horizontal or vertical neighbours share a value.
    const auto checker = [](int width, int height) {
        CImageEx image;
        EXPECT_TRUE(image.Create(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::fill_n(image.GetPixelAddress(x, y), 3, (x + y) % 2 == 0 ? 0 : 255);
        return image;
    };
    auto screen = MakeScreen();
    screen->resize(200, 100);
    // Ratio 1.0 is the plain case; 1.5 and 2.0 make the logical 200 x 100 screen cover 300 x 150
    // and 400 x 200 device pixels.
    for (const double ratio : {2.0, 1.5, 1.0})
    {
        SCOPED_TRACE(ratio);
        const int width = static_cast<int>(200 * ratio);
        const int height = static_cast<int>(100 * ratio);
        const auto paint = [&](const CImageEx& image) {
            screen->SetImage(&image);
            // The image is sized in device pixels with the ratio set, so the painter works in the
            // screen's 200 x 100 logical units; the red fill marks any pixel the screen leaves
            // undrawn, and such a pixel counts as wrong below.
            QImage painted(width, height, QImage::Format_RGB32);
            painted.setDevicePixelRatio(ratio);
            painted.fill(Qt::red);
            QPainter painter(&painted);
            screen->paint(painter);
            return painted;
        };
        const CImageEx same = checker(width, height);
        QImage painted = paint(same);
        int wrong = 0;
        // Every device pixel that differs from the source pixel at the same place counts, so a
        // scaled or shifted checkerboard gives a large count.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                wrong += painted.pixel(x, y) != ((x + y) % 2 == 0 ? qRgb(0, 0, 0)
                                                                   : qRgb(255, 255, 255));
        EXPECT_EQ(wrong, 0);

        // Twice the device size in both directions, so each device pixel covers two black and two
        // white source pixels. Their mean is 127.5 and the 126 to 129 range allows for rounding,
        // while picked pixels would give 0 or 255.
        const CImageEx larger = checker(2 * width, 2 * height);
        painted = paint(larger);
        int darkest = 255;
        int lightest = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                darkest = std::min(darkest, qGreen(painted.pixel(x, y)));
                lightest = std::max(lightest, qGreen(painted.pixel(x, y)));
            }
        EXPECT_GE(darkest, 126);
        EXPECT_LE(lightest, 129);
        // The screen is left with no image before `same` and `larger`, whose addresses were passed
        // to SetImage, are destroyed at the end of the iteration.
        screen->SetImage(nullptr);
    }
}

// An 8-bit grey file becomes a display image of three equal bytes a pixel;
// the viewer shows those greys, not the one-byte samples read as colours.
TEST_F(ImageScreenTest, ShowsAnEightBitGreyImageGrey)
{
    const std::string path = m_dir.File("grey.tif");
    // A 30 x 20 image, with rows 0 to 9 at 0x40 and rows 10 to 19 at 0xc0.
    WriteGreyTiff(path, 30, 20, 0x40, 0xc0);
    CImageEx grey;
    ASSERT_TRUE(grey.Load(path));
    auto screen = MakeScreen();
    // 60 x 40 has the image's 3 : 2 aspect, so the image fills the screen at twice its size: rows
    // 0 to 19 show 0x40 and rows 20 to 39 show 0xc0.
    screen->resize(60, 40);
    screen->SetImage(&grey);
    const QImage painted = screen->renderToImage();
    // The columns sit near the left edge, the middle and the right edge, and the rows sit well
    // inside each half.
    for (const int x : {2, 29, 57})
    {
        EXPECT_EQ(painted.pixel(x, 3), qRgb(0x40, 0x40, 0x40)) << x;
        EXPECT_EQ(painted.pixel(x, 36), qRgb(0xc0, 0xc0, 0xc0)) << x;
    }
}

// Enter, Esc and the left button are posted: they reach the owner from the
// event loop, after the event, in order. Without a message nothing goes.
TEST_F(ImageScreenTest, KeysAndClicksArePostedToTheOwner)
{
    auto screen = MakeScreen();
    screen->resize(200, 150);
    screen->show();
    // The screen must be shown and exposed before QTest sends key and mouse events to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    QSignalSpy spy(screen.get(), &CImageScreen::notify);

    QTest::keyClick(screen.get(), Qt::Key_Return);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(screen.get(), Qt::Key_Escape);
    QTest::keyClick(screen.get(), Qt::Key_Enter, Qt::KeypadModifier);
    // Space and the right button produce no notice, so the expected list has four entries for six
    // inputs, and keypad Enter gives the same kEnter as Return.
    QTest::keyClick(screen.get(), Qt::Key_Space);
    QTest::mouseClick(screen.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 75));
    QTest::mouseClick(screen.get(), Qt::RightButton, Qt::NoModifier, QPoint(100, 75));
    // Delivers the posted notices in the order their inputs were sent.
    QCoreApplication::processEvents();
    const std::vector<Notice> expected = {
        {kMessage, CImageScreen::kEnter, 0},
        {kMessage, CImageScreen::kEscape, 0},
        {kMessage, CImageScreen::kEnter, 0},
        {kMessage, CImageScreen::kClicked, 0},
    };
    EXPECT_EQ(Notices(spy), expected);

    spy.clear();
    screen->setNotifyMessage(0);
    QTest::keyClick(screen.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ImageScreenTest, ControlBarButtonsReachTheOwnerAsDesigned)
{
    auto screen = MakeScreen();
    screen->resize(400, 300);
    // A one-minute interval keeps the slide timer from firing during the test, so every notice
    // below comes from a button or from the direct OnTimer call.
    screen->m_nInterval = 60000;
    screen->StartSlideShow();
    CSlideShowDlg* bar = screen->GetControlBar();
    ASSERT_NE(bar, nullptr);
    // The bar is 144 x 24 at the top right, at x = 400 - 144 = 256; settings and close sit at 96
    // and 120, four and five times 24, and the last slot ends at 144.
    EXPECT_EQ(bar->size(), QSize(144, 24));
    EXPECT_EQ(bar->pos(), QPoint(400 - 144, 0));
    EXPECT_EQ(bar->button(CSlideShowDlg::kSettings)->x(), 96);
    EXPECT_EQ(bar->button(CSlideShowDlg::kClose)->x(), 120);
    EXPECT_TRUE(bar->button(CSlideShowDlg::kPlay)->isChecked());
    EXPECT_TRUE(screen->IsSlideTimerRunning());

    QSignalSpy spy(screen.get(), &CImageScreen::notify);
    // "next" is sent at once and leaves the show running.
    bar->button(CSlideShowDlg::kNext)->click();
    EXPECT_EQ(Notices(spy), (std::vector<Notice>{{kMessage, CImageScreen::kNextImage, 0}}));
    EXPECT_TRUE(screen->IsSlideTimerRunning());
    // "previous" stops the show first, then is sent at once.
    spy.clear();
    bar->button(CSlideShowDlg::kPrevious)->click();
    EXPECT_EQ(Notices(spy), (std::vector<Notice>{{kMessage, CImageScreen::kPreviousImage, 0}}));
    EXPECT_FALSE(screen->IsSlideTimerRunning());
    // "close" is posted.
    spy.clear();
    bar->button(CSlideShowDlg::kClose)->click();
    EXPECT_EQ(spy.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Notices(spy), (std::vector<Notice>{{kMessage, CImageScreen::kCloseShow, 0}}));
    // The slide timer's tick asks for the next image.
    spy.clear();
    // Calling OnTimer with the slide timer's id acts as a tick without waiting for the interval.
    screen->OnTimer(CImageScreen::kSlideTimer);
    EXPECT_EQ(Notices(spy), (std::vector<Notice>{{kMessage, CImageScreen::kNextImage, 0}}));

    // Tooltips 3038..3043 in the order of the codes.
    for (int code = CSlideShowDlg::kPlay; code <= CSlideShowDlg::kSettings; ++code)
        EXPECT_EQ(bar->button(static_cast<CSlideShowDlg::Code>(code))->toolTip(), LoadString(3038 + code));
}

// Paused, the show stays paused: neither the owner's restart after an
// image, nor "next", nor the settings dialog, nor time starts it again;
// play does.
TEST_F(ImageScreenTest, APausedShowStaysPaused)
{
    auto screen = MakeScreen();
    screen->resize(400, 300);
    // A 20 ms interval: if anything restarted the timer, the 100 ms wait below would collect
    // several kNextImage notices, not only the one from the button.
    screen->m_nInterval = 20;
    screen->StartSlideShow();
    CSlideShowDlg* bar = screen->GetControlBar();
    QSignalSpy spy(screen.get(), &CImageScreen::notify);

    bar->button(CSlideShowDlg::kPause)->click();
    EXPECT_TRUE(screen->IsPaused());
    EXPECT_FALSE(screen->IsSlideTimerRunning());
    EXPECT_TRUE(bar->button(CSlideShowDlg::kPause)->isChecked());
    EXPECT_FALSE(bar->button(CSlideShowDlg::kPlay)->isChecked());

    screen->StartSlideTimer();
    bar->button(CSlideShowDlg::kNext)->click();
    // click() on settings runs the dialog modally and returns only when it closes; this zero-delay
    // shot runs inside that dialog's event loop and accepts it, and it does nothing if no such
    // dialog is active.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<CSlideShowSettingDlg*>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    bar->button(CSlideShowDlg::kSettings)->click();
    EXPECT_FALSE(screen->IsSlideTimerRunning());
    QTest::qWait(100);
    EXPECT_EQ(Notices(spy), (std::vector<Notice>{{kMessage, CImageScreen::kNextImage, 0}}));

    spy.clear();
    bar->button(CSlideShowDlg::kPlay)->click();
    EXPECT_FALSE(screen->IsPaused());
    EXPECT_TRUE(screen->IsSlideTimerRunning());
    // Waits up to 5 seconds for the restarted 20 ms timer to send a notice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() > 0; }, 5000));
    EXPECT_EQ(std::get<1>(Notices(spy).front()), CImageScreen::kNextImage);
}

TEST_F(ImageScreenTest, SettingsStoreTheIntervalInWholeSeconds)
{
    const std::string ini = m_dir.File("settings.ini");
    {
        auto screen = MakeScreen();
        screen->resize(400, 300);
        // The dialog shows 5000 ms as 5 whole seconds.
        screen->m_nInterval = 5000;
        screen->StartSlideShow();
        int shown = 0;
        // Runs inside the modal dialog's loop: it reads the shown value, checks the 1 to 60 second
        // range, enters 7 and clicks the button found by object name, which closes the dialog and
        // applies the value.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CSlideShowSettingDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            auto* seconds = dialog->findChild<QSpinBox*>(QStringLiteral("1321"));
            shown = seconds->value();
            EXPECT_EQ(seconds->minimum(), 1);
            EXPECT_EQ(seconds->maximum(), 60);
            seconds->setValue(7);
            dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
        });
        screen->GetControlBar()->button(CSlideShowDlg::kSettings)->click();
        EXPECT_EQ(shown, 5);
        // The 7 seconds are stored as 7000 ms, and the show, which is not paused, runs again.
        EXPECT_EQ(screen->m_nInterval, 7000);
        EXPECT_TRUE(screen->IsSlideTimerRunning());
    }
    // The screen wrote this value when it was destroyed at the end of the block above.
    EXPECT_EQ(CIniFile(ini).GetInt("SlideShow", "IntervaleTime", 0), 7000);
}

// The cursor hides with the bar when it rests from one tick to the next,
// stays hidden for moves of 5 pixels or less and comes back beyond.
TEST_F(ImageScreenTest, ARestingCursorHidesWithTheBar)
{
    auto screen = MakeScreen();
    screen->resize(400, 300);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    const QPoint origin = screen->mapToGlobal(QPoint(200, 150));
    // The pointer is 10 pixels off when the show starts and back at origin before the first tick,
    // so that tick sees a move and keeps the cursor shown; the second tick sees no move and hides
    // it.
    m_pointer.position = origin + QPoint(10, 0);
    screen->StartSlideShow();
    CSlideShowDlg* bar = screen->GetControlBar();

    m_pointer.position = origin;
    screen->OnTimer(CImageScreen::kCursorTimer);
    EXPECT_FALSE(screen->IsCursorHidden());
    screen->OnTimer(CImageScreen::kCursorTimer);
    EXPECT_TRUE(screen->IsCursorHidden());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(screen->cursor().shape(), Qt::BlankCursor);

    // Moves are measured from where the cursor came to rest, not from the previous move: (-5, 0)
    // lies at a squared distance of 80 from (3, 4), yet it stays hidden because it is exactly 5
    // from origin.
    SendMouseMove(*screen, origin + QPoint(3, 4));
    EXPECT_TRUE(screen->IsCursorHidden());
    SendMouseMove(*screen, origin + QPoint(-5, 0));
    EXPECT_TRUE(screen->IsCursorHidden());
    // (4, 4) is about 5.7 pixels from origin, so the cursor and the bar come back.
    SendMouseMove(*screen, origin + QPoint(4, 4));
    EXPECT_FALSE(screen->IsCursorHidden());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_NE(screen->cursor().shape(), Qt::BlankCursor);
}

TEST(ViewerAboutDlgTest, NameVersionLinksAndSystemInformation)
{
    // The title must start with the application name followed by " Version " and end with three
    // dot-separated numbers.
    const QString title = ProgramNameAndVersion();
    EXPECT_TRUE(title.startsWith(LoadString(kStrApplicationName) + QStringLiteral(" Version ")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" Version \\d+\\.\\d+\\.\\d+$")).match(title).hasMatch())
        << title.toStdString();

    {
        CViewerAboutDlg dialog;
        // Each link is found by its object name and must point at the matching home page constant.
        for (const auto& [id, address] : {std::pair{"1316", kSupportHomePage}, std::pair{"1317", kDisplayHomePage}})
        {
            auto* link = dialog.findChild<CLinkText*>(QString::fromLatin1(id));
            ASSERT_NE(link, nullptr) << id;
            EXPECT_EQ(link->LinkUrl(), QUrl(QString::fromLatin1(address)));
        }
    }

    int opened = 0;
    // The hook counts calls instead of opening anything, so the click can be checked.
    CViewerAboutDlg::SetSystemInfoOpener([&](QWidget*) { ++opened; });
    {
        CViewerAboutDlg dialog;
        auto* button = dialog.findChild<QPushButton*>(QStringLiteral("1315"));
        EXPECT_FALSE(button->isHidden());
        button->click();
        EXPECT_EQ(opened, 1);
    }
    // Clears the hook, whose lambda refers to the local `opened`, before that variable goes out of
    // scope.
    CViewerAboutDlg::SetSystemInfoOpener({});
}
