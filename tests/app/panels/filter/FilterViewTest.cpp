// The filter panel over the real project: its edits and trackbars (the
// radius and amount on their non-linear scale), one undo state per
// trackbar drag taken at its end or by the timer, amount and threshold
// waiting while the radius is 0, the preview switch, and the preview,
// undo, Cancel and OK against the project's document.

#include "app/panels/filter/FilterView.h"
#include "controls/widgets/EditEx.h"
#include "correction/FilterDoc.h"
#include "tests/app/panels/StepPanelTestSupport.h"
#include "tests/correction/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

namespace {

using projecttest::ProjectFixture;
using steppaneltest::PanelHost;

// Squares of 4 x 4 pixels alternating dark and light: an image the
// unsharp mask visibly changes.
CRGBImage Squares(int width, int height)
{
    CRGBImage image(width, height);
    RGB16* p = image.Lock();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<std::size_t>(y) * width + x] = ((x / 4 + y / 4) % 2 == 0)
                                                             ? RGB16{12000, 12000, 12000}
                                                             : RGB16{40000, 40000, 40000};
    image.Unlock();
    return image;
}

class FilterViewTest : public ProjectFixture
{
protected:
    // The panel is created with new and handed to the host, which owns it; panel is declared
    // before host, so it is already set when host's initialiser reads it.
    FilterViewTest() : panel(new CFilterView), host(panel, UWM_FILTERVIEW_NOTIFY)
    {
        // The panel is tied to the project before the host is shown, and the test waits for the
        // window to be exposed so the QTest key and mouse events sent later reach visible widgets.
        panel->SetProject(m_project.get());
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // Controls are found by object name, which is the decimal string of their id; a missing
    // control fails the test with its id and returns null.
    template <class T> T* Control(int id) const
    {
        T* control = panel->findChild<T*>(QString::number(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    CEditEx* Edit(int id) const { return Control<CEditEx>(id); }
    QSlider* Trackbar(int id) const { return Control<QSlider>(id); }
    QString Text(int id) const { return Edit(id)->text(); }
    // A reference into the panel's own document, so a test can set a field directly; no widget
    // changes until UpdateControls is called.
    FilterParams& Params() { return panel->Doc().GetParams(); }

    // Focuses the edit and selects its text so the keys replace it rather than add to it, then
    // presses Return, which is what commits the typed value in these tests.
    void Type(int id, const QString& text)
    {
        CEditEx* edit = Edit(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // A drag of the trackbar's thumb through the positions, released at
    // the last.
    void DragThumb(QSlider* slider, std::initializer_list<int> positions)
    {
        slider->setSliderDown(true);
        for (int p : positions)
            slider->setValue(p);
        slider->setSliderDown(false);
    }

    // Writes a 64 x 56 squares image as a 16-bit TIFF with an sRGB profile, adds it as the
    // project's last file and loads it; the tests that look at the preview call this before
    // OnEnterStep.
    void LoadSquares()
    {
        const std::string path = m_dir.File("squares.tif");
        CRGBImage image = Squares(64, 56);
        projecttest::WriteTiff16(path, image, projecttest::SRGBProfileBytes());
        CImageFileInfo entry;
        // An ASSERT failing in this helper returns from LoadSquares only, so the calling test
        // carries on with the failure recorded.
        ASSERT_EQ(entry.ReadInfo(path), 1);
        ASSERT_TRUE(m_project->AddFile(entry, m_project->GetCount()));
        Load(path);
        ASSERT_TRUE(m_project->IsImageReady());
    }

    const CFilterDoc* PreviewDoc() const
    {
        // The project's preview document, cast to the filter's type; the result is null when there
        // is none or when it belongs to another type.
        return dynamic_cast<const CFilterDoc*>(m_project->GetPreviewDoc());
    }

    CFilterView* panel; // owned by the host
    PanelHost host;
};

TEST_F(FilterViewTest, ControlsShowTheDocument)
{
    // The document's defaults: no blur, amount 50, threshold 0.
    EXPECT_EQ(Text(CFilterView::kIdRadiusEdit), QStringLiteral("0.0"));
    EXPECT_EQ(Text(CFilterView::kIdAmountEdit), QStringLiteral("50"));
    EXPECT_EQ(Text(CFilterView::kIdThresholdEdit), QStringLiteral("0"));
    EXPECT_EQ(Trackbar(CFilterView::kIdRadiusTrackbar)->value(), 0);
    // The default amount of 50 sits at trackbar position 98, not 50, because the amount's scale is
    // not linear.
    EXPECT_EQ(Trackbar(CFilterView::kIdAmountTrackbar)->value(), 98);
    EXPECT_EQ(Trackbar(CFilterView::kIdThresholdTrackbar)->value(), 0);
    // The radius trackbar runs 0..255 with a page of 25, while the radius edit's maximum is 100.0,
    // so positions map onto the radius rather than equal it.
    EXPECT_EQ(Trackbar(CFilterView::kIdRadiusTrackbar)->maximum(), 255);
    EXPECT_EQ(Trackbar(CFilterView::kIdRadiusTrackbar)->pageStep(), 25);
    EXPECT_EQ(Edit(CFilterView::kIdAmountEdit)->IntMax, 500);
    EXPECT_EQ(Edit(CFilterView::kIdRadiusEdit)->RealMax, 100.0);

    // A radius of 0 leaves nothing to sharpen: amount and threshold wait.
    struct Case
    {
        int radius;
        bool enabled;
    };
    // Radius is stored in tenths (typing 2 stores 20), so 1 is 0.1 and 1000 is the edit's 100.0
    // maximum; any non-zero radius must enable all six amount and threshold controls.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{20, true}, Case{1000, true}})
    {
        Params().Radius = c.radius;
        // Only UpdateControls carries the field just set into the widgets and their enabled state.
        panel->UpdateControls(false);
        for (int id : {CFilterView::kIdAmountEdit, CFilterView::kIdAmountTrackbar,
                       CFilterView::kIdAmountLabel, CFilterView::kIdThresholdEdit,
                       CFilterView::kIdThresholdTrackbar, CFilterView::kIdThresholdLabel})
            EXPECT_EQ(Control<QWidget>(id)->isEnabled(), c.enabled) << c.radius << " " << id;
        // The radius edit stays enabled even at 0, since it is the control that lifts the radius
        // off 0.
        EXPECT_TRUE(Edit(CFilterView::kIdRadiusEdit)->isEnabled());
    }
}

TEST_F(FilterViewTest, RadiusTwoSitsAtThirtyNineAndBack)
{
    // Typing 2 stores Radius 20, reformats the edit to one decimal as 2.0, and moves the trackbar
    // to 39.
    Type(CFilterView::kIdRadiusEdit, QStringLiteral("2"));
    EXPECT_EQ(Params().Radius, 20);
    EXPECT_EQ(Text(CFilterView::kIdRadiusEdit), QStringLiteral("2.0"));
    EXPECT_EQ(Trackbar(CFilterView::kIdRadiusTrackbar)->value(), 39);

    // Position 39 shows 1.958 to one decimal and keeps 2.0.
    Params().Radius = 0;
    // The radius is brought back to 0 first, so that setValue(39) really changes the value and the
    // slider emits its change.
    panel->UpdateControls(false);
    // With the slider not held down, setValue is taken at once, as a key would be: the document
    // gets 20 immediately, unlike during a drag.
    Trackbar(CFilterView::kIdRadiusTrackbar)->setValue(39); // a keyboard step
    EXPECT_EQ(Text(CFilterView::kIdRadiusEdit), QStringLiteral("2.0"));
    EXPECT_EQ(Params().Radius, 20);
    EXPECT_EQ(Trackbar(CFilterView::kIdRadiusTrackbar)->value(), 39);

    // The ends of the scales.
    struct Case
    {
        int trackbar;
        int position;
        int edit;
        const char* text;
    };
    const Case cases[] = {
        {CFilterView::kIdRadiusTrackbar, 255, CFilterView::kIdRadiusEdit, "100.0"},
        {CFilterView::kIdRadiusTrackbar, 0, CFilterView::kIdRadiusEdit, "0.0"},
        {CFilterView::kIdRadiusTrackbar, 39, CFilterView::kIdRadiusEdit, "2.0"},
        {CFilterView::kIdAmountTrackbar, 0, CFilterView::kIdAmountEdit, "1"},
        {CFilterView::kIdAmountTrackbar, 255, CFilterView::kIdAmountEdit, "500"},
        {CFilterView::kIdThresholdTrackbar, 77, CFilterView::kIdThresholdEdit, "77"},
        {CFilterView::kIdThresholdTrackbar, 255, CFilterView::kIdThresholdEdit, "255"},
    };
    // The cases run one after another on the same panel, so the document ends with the last amount
    // and threshold set, 500 and 255, as checked below; position 0 of the amount gives 1, not 0.
    for (const Case& c : cases)
    {
        Trackbar(c.trackbar)->setValue(c.position);
        EXPECT_EQ(Text(c.edit), QString::fromLatin1(c.text)) << c.trackbar << " " << c.position;
    }
    EXPECT_EQ(Params().Threshold, 255);
    EXPECT_EQ(Params().Amount, 500);
    // The threshold's trackbar is its value.
    Type(CFilterView::kIdThresholdEdit, QStringLiteral("0123"));
    // The leading zero of 0123 is read as decimal: the threshold becomes 123 and its trackbar
    // takes the same number.
    EXPECT_EQ(Params().Threshold, 123);
    EXPECT_EQ(Trackbar(CFilterView::kIdThresholdTrackbar)->value(), 123);
    Type(CFilterView::kIdAmountEdit, QStringLiteral("50"));
    // Typing 50 brings the amount trackbar back to 98, the position the defaults showed.
    EXPECT_EQ(Trackbar(CFilterView::kIdAmountTrackbar)->value(), 98);
}

TEST_F(FilterViewTest, ADragIsOneChangeTakenAtItsEnd)
{
    // The preview checks need a loaded image and an entered step before the drag.
    LoadSquares();
    panel->OnEnterStep();
    // Changed notifications are counted before the drag, because the whole drag must add exactly
    // one.
    const int changesBefore = host.Count(PanelNotify::Changed);
    QSlider* radius = Trackbar(CFilterView::kIdRadiusTrackbar);
    // setSliderDown(true) marks the thumb as held, so the three setValue calls count as drag moves
    // rather than commits.
    radius->setSliderDown(true);
    radius->setValue(20);
    radius->setValue(30);
    radius->setValue(39);
    // While the thumb moves only the edit follows it.
    EXPECT_EQ(Text(CFilterView::kIdRadiusEdit), QStringLiteral("2.0"));
    EXPECT_EQ(Params().Radius, 0);
    EXPECT_EQ(PreviewDoc()->GetParams().Radius, 0);
    // Releasing commits the last position: both the document and the preview get 20, editing ends,
    // and the track timer is not left running.
    radius->setSliderDown(false);
    EXPECT_EQ(Params().Radius, 20);
    EXPECT_EQ(PreviewDoc()->GetParams().Radius, 20);
    EXPECT_FALSE(panel->IsEditing());
    EXPECT_EQ(host.Count(PanelNotify::Changed), changesBefore + 1);
    EXPECT_FALSE(panel->findChild<QTimer*>(QString::number(CFilterView::kTrackTimer))->isActive());

    // One undo takes back the whole drag, and the trackbar follows the document back to 0.
    panel->Undo();
    EXPECT_EQ(Params().Radius, 0);
    EXPECT_EQ(radius->value(), 0);
}

// A press held on the groove pages the thumb to the pointer, one page
// after another; press to release is one change, as a drag is: one undo
// takes the radius back to where the press found it.
TEST_F(FilterViewTest, APressHeldOnTheGrooveIsOneChange)
{
    LoadSquares();
    panel->OnEnterStep();
    // The typed 5.0 is an undo state of its own, stored as 50.
    Type(CFilterView::kIdRadiusEdit, QStringLiteral("5.0"));
    ASSERT_EQ(Params().Radius, 50);
    QSlider* radius = Trackbar(CFilterView::kIdRadiusTrackbar);
    const int start = radius->value();
    ASSERT_GT(start, 2 * radius->pageStep()); // at least three pages to the left end

    // A point two pixels in from the groove's left end at mid-height; a press held there repeats
    // page steps towards it, so the test polls for up to 5 seconds until the value reaches 0.
    const QPoint leftEnd(2, radius->height() / 2);
    QTest::mousePress(radius, Qt::LeftButton, Qt::NoModifier, leftEnd);
    EXPECT_TRUE(QTest::qWaitFor([&] { return radius->value() == 0; }, 5000));
    // While the button is held only the edit follows.
    EXPECT_EQ(Text(CFilterView::kIdRadiusEdit), QStringLiteral("0.0"));
    EXPECT_EQ(Params().Radius, 50);
    // While the button is held, the panel reports that it is editing and the document keeps 50.
    EXPECT_TRUE(panel->IsEditing());
    QTest::mouseRelease(radius, Qt::LeftButton, Qt::NoModifier, leftEnd);
    EXPECT_EQ(Params().Radius, 0);
    EXPECT_EQ(PreviewDoc()->GetParams().Radius, 0);
    EXPECT_FALSE(panel->IsEditing());

    // The first undo goes back to where the press started; the second removes the typed 5.0 and
    // empties the undo stack, and two redos bring back 50 and then 0, leaving nothing to redo.
    panel->Undo();
    EXPECT_EQ(Params().Radius, 50);
    EXPECT_EQ(radius->value(), start);
    panel->Undo(); // the typed 5.0
    EXPECT_EQ(Params().Radius, 0);
    EXPECT_FALSE(panel->CanUndo());
    panel->Redo();
    panel->Redo();
    EXPECT_EQ(Params().Radius, 0);
    EXPECT_FALSE(panel->CanRedo());

    // A key is a change of its own.
    radius->setFocus();
    // PageUp moves the trackbar one page up from 0 and commits at once without entering editing,
    // so one undo restores 0.
    QTest::keyClick(radius, Qt::Key_PageUp);
    EXPECT_EQ(radius->value(), radius->pageStep());
    EXPECT_GT(Params().Radius, 0);
    EXPECT_FALSE(panel->IsEditing());
    panel->Undo();
    EXPECT_EQ(Params().Radius, 0);
}

TEST_F(FilterViewTest, ADragWithoutItsEndIsTakenByTheTimer)
{
    LoadSquares();
    panel->OnEnterStep();
    // The track timer is a child found by kTrackTimer's number and fires after 500 ms.
    QTimer* timer = panel->findChild<QTimer*>(QString::number(CFilterView::kTrackTimer));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    QSlider* amount = Trackbar(CFilterView::kIdAmountTrackbar);
    {
        // The blocker holds back the slider's signals while it moves to 255; the test then sends
        // ThumbTrack and ThumbPosition itself, as a drag whose release never arrives.
        const QSignalBlocker quiet(amount);
        amount->setValue(255);
    }
    panel->OnTrackbar(CFilterView::kIdAmountTrackbar, TrackbarCode::ThumbTrack);
    panel->OnTrackbar(CFilterView::kIdAmountTrackbar, TrackbarCode::ThumbPosition);
    // After ThumbPosition the timer runs: the edit already shows 500, but the document still holds
    // 50 and the panel is editing.
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(Text(CFilterView::kIdAmountEdit), QStringLiteral("500"));
    EXPECT_EQ(Params().Amount, 50);
    EXPECT_TRUE(panel->IsEditing());

    // Calling OnTimer directly does what the timeout would: it commits 500 to the document and the
    // preview, stops the timer and ends editing.
    panel->OnTimer(CFilterView::kTrackTimer);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(Params().Amount, 500);
    EXPECT_EQ(PreviewDoc()->GetParams().Amount, 500);
    EXPECT_FALSE(panel->IsEditing());

    // Leaving the step stops a running timer.
    panel->OnTrackbar(CFilterView::kIdAmountTrackbar, TrackbarCode::ThumbPosition);
    EXPECT_TRUE(timer->isActive());
    panel->OnLeaveStep(false);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(FilterViewTest, AChangeShowsOnThePreviewAndUndoTakesItBack)
{
    LoadSquares();
    panel->OnEnterStep();
    // The preview is rendered to bytes before the edit, so a change of radius shows as different
    // bytes and an undo as identical ones.
    const std::vector<std::uint8_t> before = steppaneltest::RenderAfterPreview(*m_project);
    Type(CFilterView::kIdRadiusEdit, QStringLiteral("3.5"));
    ASSERT_NE(PreviewDoc(), nullptr);
    // Typing 3.5 reaches the preview document as 35 tenths.
    EXPECT_EQ(PreviewDoc()->GetParams().Radius, 35);
    EXPECT_NE(steppaneltest::RenderAfterPreview(*m_project), before);

    panel->Undo();
    EXPECT_EQ(PreviewDoc()->GetParams().Radius, 0);
    EXPECT_EQ(Text(CFilterView::kIdRadiusEdit), QStringLiteral("0.0"));
    EXPECT_EQ(steppaneltest::RenderAfterPreview(*m_project), before);
    panel->Redo();
    EXPECT_EQ(PreviewDoc()->GetParams().Radius, 35);
}

TEST_F(FilterViewTest, PreviewOffShowsTheDefaultDocument)
{
    LoadSquares();
    panel->OnEnterStep();
    Type(CFilterView::kIdRadiusEdit, QStringLiteral("2.0"));
    // The preview check uses an id shared by the panels rather than one of CFilterView's, and it
    // starts checked.
    auto* preview = Control<QCheckBox>(kIdPreviewCheck);
    ASSERT_TRUE(preview->isChecked());
    // With the preview off, the project previews a document at its defaults (radius 0), while the
    // panel keeps 20 and the host receives one PreviewOff.
    preview->click();
    EXPECT_FALSE(panel->GetPreview());
    EXPECT_EQ(PreviewDoc()->GetParams().Radius, 0);
    EXPECT_EQ(Params().Radius, 20);
    EXPECT_EQ(host.Count(PanelNotify::PreviewOff), 1);
    // Changes while the preview is off stay off the preview.
    Type(CFilterView::kIdRadiusEdit, QStringLiteral("5.0"));
    EXPECT_EQ(PreviewDoc()->GetParams().Radius, 0);
    preview->click();
    // Turning the preview back on carries over the 5.0 typed while it was off.
    EXPECT_EQ(PreviewDoc()->GetParams().Radius, 50);
    EXPECT_EQ(host.Count(PanelNotify::PreviewOn), 1);
}

TEST_F(FilterViewTest, CancelLeavesTheProjectAndOkCommits)
{
    LoadSquares();
    // The threshold is set on the project's document before entering, so entering must copy it
    // into the panel and its edit.
    m_project->GetFilterDoc().GetParams().Threshold = 9;
    panel->OnEnterStep();
    EXPECT_EQ(Text(CFilterView::kIdThresholdEdit), QStringLiteral("9"));
    Type(CFilterView::kIdRadiusEdit, QStringLiteral("1.5"));
    // Cancel must cause exactly one rebuild of the view.
    const int rebuilds = m_view.rebuilds;
    Control<QPushButton>(kIdCancelButton)->click();
    // The typed 1.5 never reaches the project: Cancel leaves its {radius, amount, threshold} at
    // {0, 50, 9} and removes the preview document.
    EXPECT_EQ(m_project->GetFilterDoc().GetParams(), (FilterParams{0, 50, 9}));
    EXPECT_EQ(m_project->GetPreviewDoc(), nullptr);
    EXPECT_EQ(m_view.rebuilds, rebuilds + 1);

    // Entering again reads the project's document, so the radius shows 0.0; OK then writes 15 into
    // the project and removes the preview document.
    panel->OnEnterStep();
    EXPECT_EQ(Text(CFilterView::kIdRadiusEdit), QStringLiteral("0.0"));
    Type(CFilterView::kIdRadiusEdit, QStringLiteral("1.5"));
    Control<QPushButton>(kIdOkButton)->click();
    EXPECT_EQ(m_project->GetFilterDoc().GetParams(), (FilterParams{15, 50, 9}));
    EXPECT_EQ(m_project->GetPreviewDoc(), nullptr);
}

} // namespace
