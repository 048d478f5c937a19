// The trimming panel over the real project: entering fits the document to
// the image, the ratio list, the frame and output edits with their arrows
// (one undo state per scroll, the document taking the output size only at
// the scroll's end), the trim frame dragged through the drag-item face in
// image points and drawn on the preview, the custom ratios of the settings
// and their dialog, Reset, and the preview, undo, Cancel and OK against the
// project's document.

#include "app/panels/trimming/TrimmingView.h"
#include "controls/dialogs/HVRatioDlg.h"
#include "controls/support/ResourceImages.h"
#include "controls/widgets/EditEx.h"
#include "controls/widgets/UpDown.h"
#include "core/IniFile.h"
#include "correction/TrimmingDoc.h"
#include "tests/app/panels/StepPanelTestSupport.h"
#include "tests/correction/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

namespace {

using projecttest::ProjectFixture;
using steppaneltest::PanelHost;
using trimming::TrimPart;

// Drives a CTrimmingView inside a PanelHost against the fixture's project, working its controls as
// a user would. Each test then checks the panel's TrimmingRecord, the texts of its edits, the
// host's count of Changed notifications, and the project's preview and trimming documents.
// Controls are found by an object name equal to their numeric id. Edits are committed by typing
// and Enter, arrows through CUpDown's Step and EndScroll, and the frame through HitTest,
// BeginDrag, Drag and EndDrag, called in that order. kBlack and kWhite are the canvas and overlay
// colours the drawing test compares pixels against.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// Turns the record's position and size into a rectangle whose right and bottom are exclusive, so a
// whole 400 x 300 frame equals CRect(0, 0, 400, 300).
CRect FrameOf(const TrimmingRecord& r)
{
    return CRect(r.TrmPosX, r.TrmPosY, r.TrmPosX + r.TrmWidth, r.TrmPosY + r.TrmHeight);
}

class TrimmingViewTest : public ProjectFixture
{
protected:
    // The panel gets the project before the host is shown. The wait for exposure puts the widgets
    // on screen before keys and clicks are sent; a failed wait is reported, but the test goes on.
    TrimmingViewTest() : panel(new CTrimmingView), host(panel, UWM_TRIMMINGVIEW_NOTIFY)
    {
        panel->SetProject(m_project.get());
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // Looks the control up by the object name that is its numeric id and reports the id when
    // nothing matches; the null result still goes back to the caller.
    template <class T> T* Control(int id) const
    {
        T* control = panel->findChild<T*>(QString::number(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    CEditEx* Edit(int id) const { return Control<CEditEx>(id); }
    CUpDown* Arrows(int id) const { return Control<CUpDown>(id); }
    QString Text(int id) const { return Edit(id)->text(); }

    // A reference into the panel's own working document, not the project's. Writes through it,
    // such as the SizeDPI ones below, show in the edits only after UpdateControls.
    TrimmingRecord& Record() { return panel->Doc().GetTrimRecord(); }

    // The panel's document set up for an image of that size (no image
    // loaded), shown in the controls.
    void SetUpFor(int width, int height, int dpi)
    {
        panel->Doc().SetOriginalSize(true, width, height, dpi);
        panel->UpdateControls(false);
    }

    // Types text into an edit and commits it with Enter.
    void Type(int id, const QString& text)
    {
        CEditEx* edit = Edit(id);
        // Focus and selection come first, so the typed digits replace the whole old text instead
        // of joining it.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Lists and loads a 16-bit TIFF of a gradient at the given resolution.
    void LoadImage(const std::string& name, int width, int height, float dpi = 300.0f)
    {
        const std::string path = m_dir.File(name);
        CRGBImage image = projecttest::GradientImage(width, height);
        projecttest::WriteTiff16(path, image, projecttest::SRGBProfileBytes(), dpi);
        CImageFileInfo entry;
        // ReadInfo returns 1 for a readable file. The ASSERTs here return only from this helper,
        // so after a failed load the calling test still goes on.
        ASSERT_EQ(entry.ReadInfo(path), 1);
        ASSERT_TRUE(m_project->AddFile(entry, m_project->GetCount()));
        Load(path);
        ASSERT_TRUE(m_project->IsImageReady());
    }

    const CTrimmingDoc* PreviewDoc() const
    {
        // Null when the project holds no preview document or one of another type; Cancel and OK
        // both leave it null.
        return dynamic_cast<const CTrimmingDoc*>(m_project->GetPreviewDoc());
    }

    CTrimmingView* panel; // owned by the host
    PanelHost host;
};

// ---- Entering -------------------------------------------------------------------------

TEST_F(TrimmingViewTest, EnteringFitsTheDocumentToTheImage)
{
    // The file is written at 150 dpi, so the resolution, the millimetres and their limits all
    // differ from the 300 dpi default.
    LoadImage("a.tif", 400, 300, 150.0f);
    panel->OnEnterStep();
    const TrimmingRecord& r = Record();
    EXPECT_EQ(r.OrgWidth, 400);
    EXPECT_EQ(r.OrgHeight, 300);
    EXPECT_EQ(FrameOf(r), CRect(0, 0, 400, 300));
    EXPECT_EQ(r.TrmRatioType, 9);
    EXPECT_EQ(r.SizePixelWidth, 400);
    EXPECT_EQ(r.SizePixelHeight, 300);
    EXPECT_EQ(r.SizeDPI, 150);
    EXPECT_EQ(r.SizeMMWidth100, 6773); // 400 / 150 x 25.4 = 67.733
    EXPECT_EQ(panel->Doc().GetSetupResolution(), 150);
    EXPECT_EQ(Text(CTrimmingView::kIdWidthEdit), QStringLiteral("400"));
    EXPECT_EQ(Text(CTrimmingView::kIdDPIEdit), QStringLiteral("150"));
    // 67.733 mm shows with two decimals.
    EXPECT_EQ(Text(CTrimmingView::kIdMMWidthEdit), QStringLiteral("67.73"));
    ASSERT_NE(PreviewDoc(), nullptr);
    EXPECT_TRUE(PreviewDoc()->IsEqual(panel->Doc()));
    // The edits' ranges follow the image.
    EXPECT_EQ(Edit(CTrimmingView::kIdLeftEdit)->IntMax, 400);
    EXPECT_EQ(Edit(CTrimmingView::kIdWidthEdit)->IntMin, 50);
    // The output pixel limit is 4000 here, ten times the 400-pixel image width.
    EXPECT_EQ(Edit(CTrimmingView::kIdPixelWidthEdit)->IntMax, 4000);
    EXPECT_EQ(Arrows(CTrimmingView::kIdMMWidthUpDown)->GetUpper(), 677); // 4000 px at 150 dpi

    // The committed frame stays for an image of the same size; another
    // size starts again on the whole image at its resolution.
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(8);
    // Index 8 gives a 300 x 300 frame at x 50 on this image, and OK commits it to the project.
    Control<QPushButton>(kIdOkButton)->click();
    EXPECT_EQ(FrameOf(m_project->GetTrimmingDoc().GetTrimRecord()), CRect(50, 0, 350, 300));
    panel->OnEnterStep();
    EXPECT_EQ(FrameOf(Record()), CRect(50, 0, 350, 300));
    // Leaving with false before the second image; the 200 x 100 image at 72 dpi then gets the
    // whole-image frame and ratio type 9 again.
    panel->OnLeaveStep(false);
    LoadImage("b.tif", 200, 100, 72.0f);
    panel->OnEnterStep();
    EXPECT_EQ(FrameOf(Record()), CRect(0, 0, 200, 100));
    EXPECT_EQ(Record().TrmRatioType, 9);
    EXPECT_EQ(Record().SizePixelWidth, 200);
    EXPECT_EQ(Record().SizeDPI, 72);
}

// ---- Ratio list ------------------------------------------------------------------------

TEST_F(TrimmingViewTest, AResolutionInPixelsACentimetreShowsItsWholeDpi)
{
    // 118.11 px/cm is 299.9994 dpi: a 300 dpi scan, not a 299 dpi one.
    const std::string path = m_dir.File("scan.tif");
    projecttest::WriteTiff16PerCentimetre(path, 400, 300, 118.11f);
    CImageFileInfo entry;
    ASSERT_EQ(entry.ReadInfo(path), 1);
    ASSERT_TRUE(m_project->AddFile(entry, m_project->GetCount()));
    Load(path);
    panel->OnEnterStep();
    // The converted resolution is rounded to the whole dpi, not truncated.
    EXPECT_EQ(Record().SizeDPI, 300);
    EXPECT_EQ(Text(CTrimmingView::kIdDPIEdit), QStringLiteral("300"));
}

TEST_F(TrimmingViewTest, SixteenNineOnAFourThreeImage)
{
    SetUpFor(4000, 3000, 300);
    // Index 7 is 16:9. The full width of 4000 gives a height of 4000 x 9 / 16 = 2250, centred with
    // (3000 - 2250) / 2 = 375 above.
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(7);
    const TrimmingRecord& r = Record();
    EXPECT_EQ(FrameOf(r), CRect(0, 375, 4000, 2625));
    EXPECT_EQ(r.TrmRatioType, 7);
    EXPECT_EQ(r.SizePixelWidth, 4000);
    EXPECT_EQ(r.SizePixelHeight, 2250);
    // 2250 px at 300 dpi is 2250 / 300 x 25.4 = 190.5 mm, stored in hundredths.
    EXPECT_EQ(r.SizeMMHeight100, 19050);
    EXPECT_EQ(Text(CTrimmingView::kIdTopEdit), QStringLiteral("375"));
    EXPECT_EQ(Text(CTrimmingView::kIdHeightEdit), QStringLiteral("2250"));
    // The custom-ratio button stays disabled for a built-in ratio.
    EXPECT_FALSE(Control<QPushButton>(CTrimmingView::kIdCustomRatioButton)->isEnabled());
    // A single combo change gives exactly one Changed notification.
    EXPECT_EQ(host.Count(PanelNotify::Changed), 1);

    // Undo puts back both the frame and the combo's selection, index 9 being the ratio type that
    // entering sets.
    panel->Undo();
    EXPECT_EQ(FrameOf(Record()), CRect(0, 0, 4000, 3000));
    EXPECT_EQ(Control<QComboBox>(CTrimmingView::kIdRatioCombo)->currentIndex(), 9);
}

TEST_F(TrimmingViewTest, NoImageAndNoResolutionDivideByNothing)
{
    // The image's own ratio without an image: the frame stays as it is,
    // and a typed width is free.
    panel->Doc().Reset();
    // After Reset the document has no image size, so a ratio has nothing to apply to.
    panel->UpdateControls(false);
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(10);
    EXPECT_EQ(Record().TrmRatioType, 10);
    EXPECT_EQ(FrameOf(Record()), CRect(0, 0, 0, 0));
    Type(CTrimmingView::kIdWidthEdit, QStringLiteral("120"));
    EXPECT_EQ(Record().TrmWidth, 0);
    EXPECT_EQ(Record().TrmHeight, 0);

    // A record with a resolution of 0: millimetres of 0, never infinities;
    // the edit shows the lowest resolution, which the document then takes.
    SetUpFor(4000, 3000, 300);
    // Written straight into the record, past the edits, to reach a resolution of 0.
    Record().SizeDPI = 0;
    panel->UpdateControls(false);
    EXPECT_EQ(Text(CTrimmingView::kIdDPIEdit), QStringLiteral("50"));
    EXPECT_EQ(Text(CTrimmingView::kIdMMWidthEdit), QStringLiteral("0.00"));
    CUpDown* pixels = Arrows(CTrimmingView::kIdPixelWidthUpDown);
    // One step down from 4000 px. While the arrow is held the millimetres stay 0.00; only
    // EndScroll has the document take 50 dpi and work out 3999 / 50 x 25.4 = 2031.49 mm.
    pixels->Step(-1);
    EXPECT_EQ(Text(CTrimmingView::kIdMMWidthEdit), QStringLiteral("0.00"));
    pixels->EndScroll();
    EXPECT_EQ(Record().SizeDPI, 50);
    EXPECT_EQ(Record().SizePixelWidth, 3999);
    EXPECT_EQ(Record().SizeMMWidth100, 203149); // 3999 px at 50 dpi

    Record().SizeDPI = 0;
    // SizeMode 1 is the millimetre mode, the value the millimetre radio sets in the next test.
    Record().SizeMode = 1;
    panel->UpdateControls(false);
    CUpDown* mm = Arrows(CTrimmingView::kIdMMWidthUpDown);
    mm->Step(+1);
    EXPECT_EQ(Text(CTrimmingView::kIdPixelWidthEdit), QStringLiteral("50")); // 0 px, held
    mm->EndScroll();
    EXPECT_EQ(Record().SizeDPI, 50);
}

// ---- Edits and arrows -------------------------------------------------------------------

TEST_F(TrimmingViewTest, MillimetreArrowsWithTheRatioFixedTakeTheSizeAtTheEnd)
{
    SetUpFor(4000, 3000, 300);
    // Choosing millimetres also leaves the ratio fixed (SizeRatioFix 1), which the height and
    // pixel checks below depend on.
    Control<QRadioButton>(CTrimmingView::kIdMMRadio)->click();
    ASSERT_EQ(Record().SizeMode, 1);
    ASSERT_EQ(Record().SizeRatioFix, 1);
    const int changesBefore = host.Count(PanelNotify::Changed);

    CUpDown* arrows = Arrows(CTrimmingView::kIdMMWidthUpDown);
    // SetPos 102 and two steps down give 100.00 mm. With the ratio fixed the height follows as
    // 75.00 mm, and the pixels as 100 / 25.4 x 300 = 1181.1, shown as 1181, and 75 / 25.4 x 300 =
    // 885.8, shown as 886.
    arrows->SetPos(102);
    arrows->Step(-1);
    arrows->Step(-1);
    EXPECT_EQ(Text(CTrimmingView::kIdMMWidthEdit), QStringLiteral("100.00"));
    EXPECT_EQ(Text(CTrimmingView::kIdMMHeightEdit), QStringLiteral("75.00"));
    EXPECT_EQ(Text(CTrimmingView::kIdPixelWidthEdit), QStringLiteral("1181"));
    EXPECT_EQ(Text(CTrimmingView::kIdPixelHeightEdit), QStringLiteral("886"));
    // Not taken while the arrow is held.
    EXPECT_EQ(Record().SizePixelWidth, 4000);
    // 4000 px at 300 dpi is 338.666 mm, held as 33866 hundredths and shown as 338.66 after Undo.
    EXPECT_EQ(Record().SizeMMWidth100, 33866);

    arrows->EndScroll();
    EXPECT_EQ(Record().SizeMMWidth100, 10000);
    EXPECT_EQ(Record().SizeMMHeight100, 7500);
    EXPECT_EQ(Record().SizePixelWidth, 1181);
    EXPECT_EQ(Record().SizePixelHeight, 886);
    // EndScroll also ends the panel's editing state.
    EXPECT_FALSE(panel->IsEditing());
    // The whole scroll is one change, undone at once.
    EXPECT_EQ(host.Count(PanelNotify::Changed), changesBefore + 1);
    panel->Undo();
    EXPECT_EQ(Record().SizePixelWidth, 4000);
    EXPECT_EQ(Text(CTrimmingView::kIdMMWidthEdit), QStringLiteral("338.66"));
}

TEST_F(TrimmingViewTest, ResolutionArrowsKeepThePixels)
{
    SetUpFor(4000, 3000, 300);
    CUpDown* arrows = Arrows(CTrimmingView::kIdDPIUpDown);
    // 201 and one step down give 200 dpi. The pixels stay 4000 x 3000, so the millimetres become
    // 4000 / 200 x 25.4 = 508 and 3000 / 200 x 25.4 = 381.
    arrows->SetPos(201);
    arrows->Step(-1);
    EXPECT_EQ(Text(CTrimmingView::kIdDPIEdit), QStringLiteral("200"));
    EXPECT_EQ(Text(CTrimmingView::kIdMMWidthEdit), QStringLiteral("508.00"));
    EXPECT_EQ(Text(CTrimmingView::kIdMMHeightEdit), QStringLiteral("381.00"));
    EXPECT_EQ(Record().SizeDPI, 300);
    arrows->EndScroll();
    EXPECT_EQ(Record().SizeDPI, 200);
    EXPECT_EQ(Record().SizePixelWidth, 4000);
    EXPECT_EQ(Record().SizePixelHeight, 3000);
    EXPECT_EQ(Record().SizeMMWidth100, 50800);
    EXPECT_EQ(Record().SizeMMHeight100, 38100);
    // The millimetre limits follow the resolution.
    EXPECT_NEAR(Edit(CTrimmingView::kIdMMWidthEdit)->RealMax, 508.0, 1e-9);
}

TEST_F(TrimmingViewTest, TypedMillimetresKeepTheirHundredths)
{
    // At 1200 dpi, 2.30 mm is 108.7 px, so a value worked back from whole pixels would not come
    // out as 2.30; the record has to keep the typed hundredths.
    SetUpFor(40, 30, 1200);
    Control<QRadioButton>(CTrimmingView::kIdMMRadio)->click();
    // Unchecking the fixed ratio lets the width change on its own.
    Control<QCheckBox>(CTrimmingView::kIdRatioFixCheck)->click();
    ASSERT_EQ(Record().SizeRatioFix, 0);
    for (const char* typed : {"2.30", "1.15", "8.20"})
    {
        Type(CTrimmingView::kIdMMWidthEdit, QString::fromLatin1(typed));
        EXPECT_EQ(Text(CTrimmingView::kIdMMWidthEdit), QString::fromLatin1(typed));
        EXPECT_EQ(Record().SizeMMWidth100, qRound(QString::fromLatin1(typed).toDouble() * 100))
            << typed;
    }
    EXPECT_EQ(Record().SizePixelWidth, 387); // 8.20 mm at 1200 dpi
}

TEST_F(TrimmingViewTest, TypedNumbersAreDecimal)
{
    SetUpFor(4000, 3000, 300);
    // Leading zeros must not make the text octal, where 0250 would read as 168.
    Type(CTrimmingView::kIdDPIEdit, QStringLiteral("0250"));
    EXPECT_EQ(Record().SizeDPI, 250);
    Type(CTrimmingView::kIdWidthEdit, QStringLiteral("02000"));
    EXPECT_EQ(Record().TrmWidth, 2000);
    Type(CTrimmingView::kIdLeftEdit, QStringLiteral("010"));
    EXPECT_EQ(Record().TrmPosX, 10);
    // Left is held so that the frame stays inside the image.
    Type(CTrimmingView::kIdLeftEdit, QStringLiteral("3999"));
    // With a width of 2000 on a 4000-pixel image, the typed 3999 is held to 4000 - 2000 = 2000.
    EXPECT_EQ(Record().TrmPosX, 2000);
}

TEST_F(TrimmingViewTest, FrameArrowsAndTypedSizesKeepTheRatio)
{
    SetUpFor(4000, 3000, 300);
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(6); // 4:3, whole image
    Type(CTrimmingView::kIdWidthEdit, QStringLiteral("2000"));
    // With 4:3 fixed, the typed width 2000 gives a height of 2000 x 3 / 4 = 1500, and the output
    // pixel height follows it.
    EXPECT_EQ(Record().TrmWidth, 2000);
    EXPECT_EQ(Record().TrmHeight, 1500);
    EXPECT_EQ(Record().SizePixelHeight, 1500);

    const int changesBefore = host.Count(PanelNotify::Changed);
    CUpDown* arrows = Arrows(CTrimmingView::kIdHeightUpDown);
    // Three steps on the height arrows give 1503, with a width of 1503 x 4 / 3 = 2004, and the
    // whole scroll gives one Changed.
    arrows->Step(+1);
    arrows->Step(+1);
    arrows->Step(+1);
    arrows->EndScroll();
    EXPECT_EQ(Record().TrmHeight, 1503);
    EXPECT_EQ(Record().TrmWidth, 2004);
    EXPECT_EQ(host.Count(PanelNotify::Changed), changesBefore + 1);

    // Left stops where the frame meets the image's right edge.
    Arrows(CTrimmingView::kIdLeftUpDown)->SetPos(1995);
    // From 1995, five steps would reach 2000, but the 2004-wide frame fits only up to 4000 - 2004
    // = 1996.
    for (int i = 0; i < 5; ++i)
        Arrows(CTrimmingView::kIdLeftUpDown)->Step(+1);
    Arrows(CTrimmingView::kIdLeftUpDown)->EndScroll();
    EXPECT_EQ(Record().TrmPosX, 1996);
}

// ---- The frame on the preview ------------------------------------------------------------

TEST_F(TrimmingViewTest, DraggingTheFrameChangesTheDocumentOnRelease)
{
    LoadImage("a.tif", 400, 300);
    panel->OnEnterStep();
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(8); // 300 x 300 at 50
    ASSERT_EQ(FrameOf(Record()), CRect(50, 0, 350, 300));
    const CRect screen(0, 0, 400, 300);
    const CRect image(0, 0, 400, 300);
    const int changesBefore = host.Count(PanelNotify::Changed);

    // HitTest must succeed before BeginDrag; the frame's centre picks the move part and its
    // cursor.
    ASSERT_TRUE(panel->HitTest(CPoint{200, 150}, 1));
    EXPECT_EQ(panel->GetCursorId(), kCursorTrimMove);
    // The screen and image rectangles are equal, so one screen point is one image point.
    panel->BeginDrag(CPoint{200, 150}, screen, image);
    EXPECT_TRUE(panel->IsDragging());
    // Moving 20 to the left gives a feedback frame at 30; the left edit follows it while the
    // record waits.
    panel->Drag(CPoint{180, 150}, screen, image);
    EXPECT_EQ(panel->GetFeedbackFrame(), CRect(30, 0, 330, 300));
    EXPECT_EQ(Text(CTrimmingView::kIdLeftEdit), QStringLiteral("30"));
    EXPECT_EQ(Record().TrmPosX, 50); // taken on release only
    // The release at x 100 moves the frame 100 to the left, to -50, which is pushed back to 0 with
    // the width kept.
    panel->EndDrag(CPoint{100, 150});
    EXPECT_FALSE(panel->IsDragging());
    EXPECT_EQ(FrameOf(Record()), CRect(0, 0, 300, 300)); // pushed back inside, size kept
    ASSERT_NE(PreviewDoc(), nullptr);
    EXPECT_EQ(FrameOf(PreviewDoc()->GetTrimRecord()), CRect(0, 0, 300, 300));
    EXPECT_EQ(host.Count(PanelNotify::Changed), changesBefore + 1);

    // A corner of the square keeps it square.
    ASSERT_TRUE(panel->HitTest(CPoint{300, 300}, 1));
    // (300, 300) is the bottom-right corner of the 0..300 square. Dragging it to (250, 200) leaves
    // a 200 x 200 square, and the output pixel width follows.
    EXPECT_EQ(panel->GetCursorId(), kCursorTrimDiagonalDown);
    panel->BeginDrag(CPoint{300, 300}, screen, image);
    panel->Drag(CPoint{250, 200}, screen, image);
    panel->EndDrag(CPoint{250, 200});
    EXPECT_EQ(FrameOf(Record()), CRect(0, 0, 200, 200));
    EXPECT_EQ(Record().SizePixelWidth, 200);

    // Undo restores the frame from before the corner drag on both the panel and the preview
    // document.
    panel->Undo();
    EXPECT_EQ(FrameOf(Record()), CRect(0, 0, 300, 300));
    EXPECT_EQ(FrameOf(PreviewDoc()->GetTrimRecord()), CRect(0, 0, 300, 300));

    // A release the view has no image point for takes the frame last shown.
    ASSERT_TRUE(panel->HitTest(CPoint{150, 150}, 1));
    panel->BeginDrag(CPoint{150, 150}, screen, image);
    panel->Drag(CPoint{200, 150}, screen, image);
    // The 50-pixel move shown by the last Drag is taken, giving 50..350.
    panel->EndDrag(CPoint{-1, -1});
    EXPECT_EQ(FrameOf(Record()), CRect(50, 0, 350, 300));
}

TEST_F(TrimmingViewTest, AFreeFrameOnTheWholeImageIsDrawnAnew)
{
    LoadImage("a.tif", 400, 300);
    panel->OnEnterStep();
    const CRect screen(0, 0, 400, 300);
    // On the whole image with no fixed ratio, a point inside picks the new-frame part instead of a
    // move.
    ASSERT_TRUE(panel->HitTest(CPoint{100, 80}, 1));
    EXPECT_EQ(panel->GetCursorId(), kCursorTrimNewFrame);
    panel->BeginDrag(CPoint{100, 80}, screen, screen);
    // The corners (100, 80) and (300, 230) give a 200 x 150 frame.
    panel->Drag(CPoint{300, 230}, screen, screen);
    EXPECT_EQ(panel->GetFeedbackFrame(), CRect(100, 80, 300, 230));
    // Too small a frame is not taken: the last valid one stays.
    panel->Drag(CPoint{120, 90}, screen, screen);
    EXPECT_EQ(panel->GetFeedbackFrame(), CRect(100, 80, 300, 230));
    EXPECT_EQ(Text(CTrimmingView::kIdWidthEdit), QStringLiteral("200"));
    // (120, 90) would make a 20 x 10 frame, so the feedback keeps 200 x 150, and that frame is the
    // one the release commits.
    panel->EndDrag(CPoint{110, 85});
    EXPECT_EQ(FrameOf(Record()), CRect(100, 80, 300, 230));
    EXPECT_EQ(Record().SizePixelWidth, 200);
    EXPECT_EQ(Record().SizePixelHeight, 150);

    // Only the after view takes the frame.
    m_project->SetCompareMode(kCompareBefore);
    // In the before view HitTest fails and the cursor id goes back to 0.
    EXPECT_FALSE(panel->HitTest(CPoint{200, 150}, 1));
    EXPECT_EQ(panel->GetCursorId(), 0);
}

TEST_F(TrimmingViewTest, TheFrameIsDrawnWithHandlesAndGuides)
{
    LoadImage("a.tif", 400, 300);
    panel->OnEnterStep();
    const CRect screen(0, 0, 400, 300);
    // Paints the panel's overlay onto a black canvas, with the screen and image rectangles the
    // same, so any white pixel comes from the overlay.
    const auto paint = [&] {
        QImage canvas(400, 300, QImage::Format_RGB32);
        canvas.fill(kBlack);
        QPainter painter(&canvas);
        panel->Draw(painter, screen, screen);
        return canvas;
    };
    // Counts exactly white pixels; the drag's pen is checked separately as anything that is not
    // black.
    const auto whitePixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == kWhite ? 1 : 0;
        return n;
    };
    // Free on the whole image: nothing to show.
    EXPECT_EQ(whitePixels(paint()), 0);

    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(8); // (50,0)-(350,300)
    const QImage drawn = paint();
    // The left edge's handle: a black square in a white outline.
    EXPECT_EQ(drawn.pixel(50, 150), kBlack);
    EXPECT_EQ(drawn.pixel(46, 150), kWhite);
    EXPECT_EQ(drawn.pixel(54, 150), kWhite);
    EXPECT_EQ(drawn.pixel(50, 146), kWhite);
    EXPECT_EQ(drawn.pixel(200, 4), kWhite); // the top edge's handle, cut at the image
    // The dotted guide of the left edge runs the image's whole height.
    int guide = 0;
    // Below the handle, more than 20 of the 140 pixels at x 50 are white while x 48 stays black,
    // so the guide is narrow.
    for (int y = 160; y < 300; ++y)
        guide += drawn.pixel(50, y) == kWhite ? 1 : 0;
    EXPECT_GT(guide, 20);
    EXPECT_EQ(drawn.pixel(48, 200), kBlack);
    // The crosshair at the centre, 15 pixels each way.
    int cross = 0;
    // More than 5 white pixels across x 185..215 through the centre (200, 150), and none at x 230.
    for (int x = 185; x <= 215; ++x)
        cross += drawn.pixel(x, 150) == kWhite ? 1 : 0;
    EXPECT_GT(cross, 5);
    EXPECT_EQ(drawn.pixel(230, 150), kBlack);

    // While dragging, the frame it would give shows as well.
    panel->HitTest(CPoint{200, 150}, 1);
    panel->BeginDrag(CPoint{200, 150}, screen, screen);
    // A 30-pixel move to the left puts the feedback frame's left edge at x 20.
    panel->Drag(CPoint{170, 150}, screen, screen);
    const QImage dragging = paint();
    int feedback = 0; // the moved frame's left guide, in the drag's pen
    for (int y = 0; y < 300; ++y)
        feedback += dragging.pixel(20, y) != kBlack ? 1 : 0;
    EXPECT_GT(feedback, 10);
    // Ends the drag so that the before-view check starts with no drag in progress.
    panel->EndDrag(CPoint{170, 150});

    // The before view shows no frame.
    m_project->SetCompareMode(kCompareBefore);
    EXPECT_EQ(whitePixels(paint()), 0);
}

TEST(TrimmingViewCursors, EveryHandleHasItsOwnCursor)
{
    // Each of the six cursor resources must load as a 32 x 32 bitmap cursor with its hot spot
    // inside, and no two may share an image.
    for (const int id : {kCursorTrimDiagonalDown, kCursorTrimDiagonalUp, kCursorTrimVertical,
                         kCursorTrimHorizontal, kCursorTrimMove, kCursorTrimNewFrame})
    {
        const QCursor cursor = LoadCursorResource(id);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << id;
        EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32)) << id;
        EXPECT_TRUE(QRect(0, 0, 32, 32).contains(cursor.hotSpot())) << id;
        for (const int other : {kCursorTrimDiagonalDown, kCursorTrimDiagonalUp, kCursorTrimVertical,
                                kCursorTrimHorizontal, kCursorTrimMove, kCursorTrimNewFrame})
        {
            if (other != id)
            {
                EXPECT_NE(cursor.pixmap().toImage(), LoadCursorResource(other).pixmap().toImage())
                    << id << " " << other;
            }
        }
    }
}

// ---- Settings, custom ratios, reset ------------------------------------------------------

TEST_F(TrimmingViewTest, CustomRatiosFromTheSettingsAndTheirDialog)
{
    // Writes three custom ratios to a settings file; the inner block ends the CIniFile's lifetime
    // before LoadSettings reads the file.
    const std::string ini = m_dir.File("settings.ini");
    {
        CIniFile file(ini);
        file.SetInt("TrimmingView", "CustomRatioWidth1", 3);
        file.SetInt("TrimmingView", "CustomRatioHeight1", 2);
        file.SetInt("TrimmingView", "CustomRatioWidth2", 1200);
        file.SetInt("TrimmingView", "CustomRatioHeight2", 5);
        file.SetInt("TrimmingView", "CustomRatioWidth3", 1);
        file.SetInt("TrimmingView", "CustomRatioHeight3", 11);
    }
    panel->LoadSettings(ini);
    // The file holds 3:2, 1200:5 and 1:11, and the panel keeps 3:2, 1:5 and 1:1.
    EXPECT_EQ(panel->GetCustomRatios(),
              (trimming::CustomRatios{trimming::Ratio{3, 2}, trimming::Ratio{1, 5},
                                      trimming::Ratio{1, 1}}));

    SetUpFor(4000, 3000, 300);
    auto* button = Control<QPushButton>(CTrimmingView::kIdCustomRatioButton);
    EXPECT_FALSE(button->isEnabled());
    // Index 11 is the first custom ratio, 3:2. The full width of 4000 gives a height of 2666.7,
    // placed at 166..2833.
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(11);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(FrameOf(Record()), CRect(0, 166, 4000, 2833)); // 3:2
    ASSERT_TRUE(panel->CanUndo());

    QString shownName;
    // The button opens the dialog modally, so the answer is queued on a zero timer that runs
    // inside the dialog's loop. It reads the shown name, sets 1:1 and accepts.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CHVRatioDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shownName = dialog->findChild<QLabel*>(QStringLiteral("1293"))->text();
        dialog->findChild<QSpinBox*>(QStringLiteral("1294"))->setValue(1);
        dialog->findChild<QSpinBox*>(QStringLiteral("1295"))->setValue(1);
        dialog->accept();
    });
    button->click();
    EXPECT_TRUE(shownName.contains(QStringLiteral("カスタム1")));
    EXPECT_EQ(panel->GetCustomRatios()[0], (trimming::Ratio{1, 1}));
    // 1:1 on 4000 x 3000 is a 3000 square centred at (4000 - 3000) / 2 = 500.
    EXPECT_EQ(FrameOf(Record()), CRect(500, 0, 3500, 3000));
    // The old frame belongs to a ratio that is gone: no undo, no redo.
    EXPECT_FALSE(panel->CanUndo());
    EXPECT_FALSE(panel->CanRedo());
}

TEST_F(TrimmingViewTest, ResetPutsTheFrameBackOnTheImage)
{
    LoadImage("a.tif", 400, 300);
    panel->OnEnterStep();
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(7);
    // Changes both the ratio and the resolution before Reset.
    Type(CTrimmingView::kIdDPIEdit, QStringLiteral("600"));
    const int changesBefore = host.Count(PanelNotify::Changed);
    // Reset is a single change: the whole-image frame, ratio type 9 and the image's 300 dpi. Undo
    // brings back the typed 600.
    Control<QPushButton>(kIdResetButton)->click();
    EXPECT_EQ(FrameOf(Record()), CRect(0, 0, 400, 300));
    EXPECT_EQ(Record().OrgWidth, 400);
    EXPECT_EQ(Record().TrmRatioType, 9);
    EXPECT_EQ(Record().SizeDPI, 300);
    EXPECT_EQ(host.Count(PanelNotify::Changed), changesBefore + 1);
    EXPECT_EQ(FrameOf(PreviewDoc()->GetTrimRecord()), CRect(0, 0, 400, 300));
    panel->Undo();
    EXPECT_EQ(Record().SizeDPI, 600);
}

TEST_F(TrimmingViewTest, ImportedParametersAreFittedToTheImage)
{
    LoadImage("a.tif", 400, 300);
    const std::string other = m_dir.File("other.qzp");
    const std::string same = m_dir.File("same.qzp");
    CTrimmingDoc& projectDoc = m_project->GetTrimmingDoc();
    // The project's document is set up, saved and reset directly, so the panel sees these set-ups
    // only through the saved files.
    projectDoc.SetOriginalSize(true, 800, 600, 300);
    projectDoc.GetTrimRecord().TrmRatioType = 8;
    projectDoc.GetTrimRecord().TrmPosX = 100;
    projectDoc.GetTrimRecord().TrmWidth = 600;
    ASSERT_TRUE(m_project->SaveParamFile(other));
    projectDoc.SetOriginalSize(true, 400, 300, 300);
    projectDoc.GetTrimRecord().TrmRatioType = 8;
    projectDoc.GetTrimRecord().TrmPosX = 50;
    projectDoc.GetTrimRecord().TrmWidth = 300;
    ASSERT_TRUE(m_project->SaveParamFile(same));
    // Reset so that entering starts from nothing and only the imports decide the frame.
    projectDoc.Reset();

    panel->OnEnterStep();
    // Set up for another size: the frame goes back on the whole image.
    ASSERT_TRUE(panel->ImportParameters(other));
    EXPECT_EQ(FrameOf(Record()), CRect(0, 0, 400, 300));
    EXPECT_EQ(Record().TrmRatioType, 9);
    EXPECT_EQ(Record().OrgWidth, 400);
    // Set up for this size: taken as it is.
    ASSERT_TRUE(panel->ImportParameters(same));
    EXPECT_EQ(FrameOf(Record()), CRect(50, 0, 350, 300));
    EXPECT_EQ(Record().TrmRatioType, 8);
    EXPECT_EQ(Text(CTrimmingView::kIdLeftEdit), QStringLiteral("50"));
    EXPECT_EQ(FrameOf(PreviewDoc()->GetTrimRecord()), CRect(50, 0, 350, 300));
    // Undo goes back to the state the first import left, the whole image.
    panel->Undo();
    EXPECT_EQ(FrameOf(Record()), CRect(0, 0, 400, 300));
}

// ---- Preview, undo, Cancel and OK ---------------------------------------------------------

TEST_F(TrimmingViewTest, AChangeShowsOnThePreviewAndUndoTakesItBack)
{
    LoadImage("a.tif", 160, 120);
    panel->OnEnterStep();
    // The rendered bytes of the after preview, compared before the change and after Undo.
    const std::vector<std::uint8_t> before = steppaneltest::RenderAfterPreview(*m_project);
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(8);
    ASSERT_NE(PreviewDoc(), nullptr);
    // Index 8 on 160 x 120 is a 120 square at (160 - 120) / 2 = 20.
    EXPECT_EQ(FrameOf(PreviewDoc()->GetTrimRecord()), CRect(20, 0, 140, 120));
    const std::vector<std::uint8_t> changed = steppaneltest::RenderAfterPreview(*m_project);
    EXPECT_NE(changed, before); // outside the frame is darkened
    panel->Undo();
    EXPECT_EQ(FrameOf(PreviewDoc()->GetTrimRecord()), CRect(0, 0, 160, 120));
    // Undo must give back the very same bytes, not just the same frame.
    EXPECT_EQ(steppaneltest::RenderAfterPreview(*m_project), before);
}

TEST_F(TrimmingViewTest, CancelLeavesTheProjectAndOkCommits)
{
    LoadImage("a.tif", 160, 120);
    // A clone of the project's trimming document, kept to compare against after Cancel.
    const std::unique_ptr<CBaseDoc> original = m_project->GetTrimmingDoc().Clone();
    panel->OnEnterStep();
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(8);
    const int rebuilds = m_view.rebuilds;
    // Cancel leaves the project's document as it was, drops the preview document and rebuilds the
    // view once.
    Control<QPushButton>(kIdCancelButton)->click();
    EXPECT_TRUE(m_project->GetTrimmingDoc().IsEqual(*original));
    EXPECT_EQ(m_project->GetPreviewDoc(), nullptr);
    EXPECT_EQ(m_view.rebuilds, rebuilds + 1);

    panel->OnEnterStep();
    Control<QComboBox>(CTrimmingView::kIdRatioCombo)->setCurrentIndex(8);
    // OK makes the project's document equal to the panel's, with the 20..140 square, and also
    // drops the preview document.
    Control<QPushButton>(kIdOkButton)->click();
    EXPECT_TRUE(m_project->GetTrimmingDoc().IsEqual(panel->Doc()));
    EXPECT_EQ(FrameOf(m_project->GetTrimmingDoc().GetTrimRecord()), CRect(20, 0, 140, 120));
    EXPECT_EQ(m_project->GetPreviewDoc(), nullptr);
}

} // namespace
