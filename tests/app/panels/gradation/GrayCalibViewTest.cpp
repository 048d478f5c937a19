// The gradation panel: the levels' rules (mid-tone thumb and gamma, the
// gap between black and white), typed numbers, the point controls of
// detailed correction, the graph, and the panel over the real project
// (preview, undo, Cancel, OK).

#include "app/panels/gradation/GrayCalibView.h"
#include "app/panels/StepPanelLogic.h"
#include "app/panels/gradation/GrayCalibViewLogic.h"
#include "controls/widgets/GrayScaleGraphCtrl.h"
#include "controls/widgets/UpDown.h"
#include "tests/app/panels/StepPanelTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace {

using steppaneltest::DragSlider;

// MidFromGamma traced for 32, 64, 2: 0.5^2 x 32 = 8, 64 - 8 = 56; for 0, 255, 1: 127.5 truncates
// to 127 and 255 - 127 = 128; with black equal to white the result is black.
TEST(GrayCalibLogic, MidThumbAndGammaDescribeOneCurve)
{
    // (black, white, gamma) -> mid = white - trunc(0.5^gamma (white - black))
    const std::vector<std::tuple<int, int, double, int>> mids = {
        {0, 255, 1.0, 128}, {0, 255, 0.1, 18},   {0, 255, 4.0, 240},
        {10, 200, 1.0, 105}, {32, 64, 2.0, 56}, {7, 7, 1.0, 7}, // no span: black
    };
    for (const auto& [black, white, gamma, mid] : mids)
        EXPECT_EQ(graycalib::MidFromGamma(black, white, gamma), mid) << black << " " << white << " " << gamma;

    // (black, white, mid) -> gamma, held to 0.1 .. 4
    const std::vector<std::tuple<int, int, int, double>> gammas = {
        {0, 255, 1, 0.1},   {0, 255, 0, 0.1},   {0, 255, 254, 4.0}, {0, 255, 255, 4.0},
        {0, 255, 300, 4.0}, {5, 5, 5, 1.0},     // no span: gamma 1
        {0, 255, 128, std::log(127.0 / 255.0) / std::log(0.5)},
        {10, 200, 105, std::log(95.0 / 190.0) / std::log(0.5)},
    };
    for (const auto& [black, white, mid, gamma] : gammas)
        EXPECT_DOUBLE_EQ(graycalib::GammaFromMid(black, white, mid), gamma) << black << " " << white << " " << mid;
}

// BlackWithGap keeps black at least 32 below white, down to 0: 240 under 255 becomes 223, and 10
// under 20 would be -12, so it becomes 0; WhiteWithGap keeps white 32 above black, up to 255, so
// 250 over 240 becomes 255.
TEST(GrayCalibLogic, BlackAndWhiteKeepTheirGap)
{
    // (black, white) -> black after an edit of black
    const std::vector<std::tuple<int, int, int>> blacks = {
        {240, 255, 223}, {223, 255, 223}, {222, 255, 222}, {10, 20, 0}, {0, 255, 0}, {254, 255, 223},
    };
    for (const auto& [black, white, expected] : blacks)
        EXPECT_EQ(graycalib::BlackWithGap(black, white), expected) << black << " " << white;
    // (black, white) -> white after an edit of white
    const std::vector<std::tuple<int, int, int>> whites = {
        {0, 20, 32}, {0, 32, 32}, {0, 33, 33}, {240, 250, 255}, {100, 132, 132}, {0, 255, 255},
    };
    for (const auto& [black, white, expected] : whites)
        EXPECT_EQ(graycalib::WhiteWithGap(black, white), expected) << black << " " << white;
    // (black, white, mid) -> mid strictly inside
    const std::vector<std::tuple<int, int, int, int>> mids = {
        {0, 255, 0, 1}, {10, 200, 5, 11}, {10, 200, 200, 199}, {10, 200, 250, 199}, {10, 200, 100, 100},
    };
    for (const auto& [black, white, mid, expected] : mids)
        EXPECT_EQ(graycalib::MidInside(black, white, mid), expected) << black << " " << white << " " << mid;
}

TEST(GrayCalibLogic, ShownValuesAreTruncatedAndHeld)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // y -> trunc(y x 255 + 0.4) held to 0..255
    const std::vector<std::pair<double, int>> values = {
        {0.0, 0}, {0.5, 127}, {1.0, 255}, {0.9999, 255}, {1.5, 255}, {-0.2, 0}, {nan, 0},
        {200.0 / 255.0, 200}, {0.5 / 255.0, 0}, {0.7 / 255.0, 1},
    };
    for (const auto& [y, shown] : values)
        EXPECT_EQ(graycalib::PointValue(y), shown) << y;
    // L* -> marker bin
    const std::vector<std::pair<double, int>> markers = {
        {0.0, 0}, {50.0, 127}, {100.0, 255}, {-3.0, 0}, {140.0, 255}, {nan, 0},
    };
    for (const auto& [lightness, bin] : markers)
        EXPECT_EQ(graycalib::SampleMarkerBin(lightness), bin) << lightness;
}

// WrapPointNumber sends one past the maximum to the minimum and one below the minimum to the
// maximum: 6 in 1..5 gives 1 and 0 gives 5; with a single point, both 2 and 0 give 1.
TEST(StepPanelLogic, PointNumbersComeRoundAtBothEnds)
{
    // (position, minimum, maximum) -> number
    const std::vector<std::tuple<int, int, int, int>> table = {
        {6, 1, 5, 1}, {0, 1, 5, 5}, {3, 1, 5, 3}, {1, 1, 5, 1}, {5, 1, 5, 5},
        {2, 1, 1, 1}, {0, 1, 1, 1}, {25, 1, 24, 1}, {0, 1, 24, 24},
    };
    for (const auto& [position, minimum, maximum, number] : table)
        EXPECT_EQ(WrapPointNumber(position, minimum, maximum), number) << position << " in " << minimum << ".." << maximum;
}

TEST(GrayCalibLogic, PointsFromTheChartsGreyValues)
{
    struct Case
    {
        std::vector<double> values;
        int selectedBefore;
        int count;
        int selectedAfter;
    };
    // Each grey value g becomes the point (g, g), and at most the first 20 are taken; a selection
    // past the new count is pulled back to the count (5 with 3 points gives 3), and an empty list
    // changes neither the parameters nor the selection.
    const std::vector<Case> cases = {
        {{0.2, 0.5, 0.8}, 5, 3, 3},
        {{0.2, 0.5, 0.8}, 2, 3, 2},
        {std::vector<double>(25, 0.4), 20, 20, 20}, // more than 20: the first 20
        {{}, 4, 1, 4},                               // none: nothing changes
    };
    for (const Case& c : cases)
    {
        // Each case starts from the defaults so that no earlier case leaks into it.
        GrayCalibParams params = CGrayCalibDoc::DefaultParams();
        int selected = c.selectedBefore;
        graycalib::PointsFromGrayValues(params, c.values, selected);
        EXPECT_EQ(params.ScaleCount, c.count);
        EXPECT_EQ(selected, c.selectedAfter);
        if (c.values.empty())
        {
            EXPECT_EQ(params, CGrayCalibDoc::DefaultParams());
            continue;
        }
        // Slots past the count must hold (0, 0), so nothing is left over in the table.
        for (int i = 0; i < GrayCalibParams::kMaxScalePoints; ++i)
        {
            const double g = i < c.count ? c.values[static_cast<std::size_t>(i)] : 0.0;
            EXPECT_EQ(params.ScaleTable[static_cast<std::size_t>(i)], CPointD(g, g)) << i;
        }
    }
}

// The fixture's helpers read the panel's document, the input slider's thumbs and the project's
// preview document; the panel, project, notification codes, typing and dragging come from
// StepPanelFixture.
class GrayCalibViewTest
    : public steppaneltest::StepPanelFixture<CGrayCalibView, UWM_GRAYCALIBVIEW_NOTIFY>
{
protected:
    const GrayCalibParams& Params() { return m_panel->Document().GetParams(); }
    // The input slider's positions, in the order black, mid, white.
    std::vector<std::int16_t> InputThumbs()
    {
        return Control<CMultiSlider>(CGrayCalibView::kIdInputSlider)->Positions;
    }
    CEditEx* Edit(int id) { return Control<CEditEx>(id); }
    const CGrayCalibDoc* PreviewDoc() const
    {
        return dynamic_cast<const CGrayCalibDoc*>(m_project->GetPreviewDoc());
    }
    // Clicking the check switches to detailed correction, which sets RandamScale to 1.
    void SetDetailed()
    {
        Control<QCheckBox>(CGrayCalibView::kIdDetailed)->click();
        ASSERT_EQ(Params().RandamScale, 1);
    }
};

// Each case resets the panel first; a level typed too close to its partner is moved to keep the
// gap of 32 (240 for input black becomes 223), and leading zeros are read as decimal, so 010 gives
// 10.
TEST_F(GrayCalibViewTest, TypedLevelsKeepTheirGapAndAreReadAsDecimals)
{
    struct Case
    {
        int edit;
        const char* typed;
        const char* shown;
        int GrayCalibParams::*field;
    };
    const std::vector<Case> cases = {
        {CGrayCalibView::kIdInBlack, "240", "223", &GrayCalibParams::InBlackLevel},
        {CGrayCalibView::kIdInWhite, "20", "32", &GrayCalibParams::InWhiteLevel},
        {CGrayCalibView::kIdOutBlack, "250", "223", &GrayCalibParams::OutBlackLevel},
        {CGrayCalibView::kIdOutWhite, "10", "32", &GrayCalibParams::OutWhiteLevel},
        {CGrayCalibView::kIdInBlack, "0100", "100", &GrayCalibParams::InBlackLevel},
        {CGrayCalibView::kIdInBlack, "010", "10", &GrayCalibParams::InBlackLevel},
        {CGrayCalibView::kIdOutWhite, "0200", "200", &GrayCalibParams::OutWhiteLevel},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        m_panel->ResetParameters();
        Type(Edit(c.edit), QString::fromLatin1(c.typed));
        EXPECT_EQ(Edit(c.edit)->text(), QString::fromLatin1(c.shown));
        // The member pointer picks each case's field, so the stored level must equal the number
        // shown.
        EXPECT_EQ(Params().*(c.field), Edit(c.edit)->text().toInt());
    }
    // The input slider shows the typed levels.
    m_panel->ResetParameters();
    Type(Edit(CGrayCalibView::kIdInBlack), QStringLiteral("240"));
    // With black now 223 and gamma 1, the mid thumb is recomputed as 255 - trunc(0.5 x 32) = 239.
    EXPECT_EQ(InputThumbs(), (std::vector<std::int16_t>{
                                 223, static_cast<std::int16_t>(graycalib::MidFromGamma(223, 255, 1.0)), 255}));
}

TEST_F(GrayCalibViewTest, GammaTypedOutsideItsRangeIsHeldAndTheMidThumbMovesBack)
{
    // typed -> shown, gamma, mid thumb
    const std::vector<std::tuple<const char*, const char*, double, int>> table = {
        {"0.05", "0.10", 0.1, 18}, {"9", "4.00", 4.0, 240}, {"0", "0.10", 0.1, 18},
        {"1", "1.00", 1.0, 128},   {"2.5", "2.50", 2.5, 255 - 45},
    };
    for (const auto& [typed, shown, gamma, mid] : table)
    {
        SCOPED_TRACE(typed);
        Type(Edit(CGrayCalibView::kIdInGamma), QString::fromLatin1(typed));
        EXPECT_EQ(Edit(CGrayCalibView::kIdInGamma)->text(), QString::fromLatin1(shown));
        EXPECT_DOUBLE_EQ(Params().InGamma, gamma);
        EXPECT_EQ(InputThumbs()[1], mid);
    }
}

TEST_F(GrayCalibViewTest, TheMidThumbDraggedToAnEndHoldsTheGammaWithOneUndoState)
{
    EnterWithImage();
    auto* slider = Control<CMultiSlider>(CGrayCalibView::kIdInputSlider);
    // (path of the drag, gamma, where the thumb goes back to)
    const std::vector<std::tuple<std::vector<int>, double, int>> drags = {
        {{100, 60, 1}, 0.1, 18},
        {{180, 255}, 4.0, 240}, // the white thumb stops it
    };
    // Dragged to 1, the mid thumb holds the gamma at 0.1 and springs back to 18, where 0.1 puts
    // it; dragged towards 255 it stops at the white thumb, and gamma 4 puts it back at 240. The
    // codes are cleared first, so each drag must save exactly one undo state.
    for (const auto& [path, gamma, thumb] : drags)
    {
        m_codes.clear();
        const int from = InputThumbs()[1];
        DragSlider(*slider, from, path);
        EXPECT_DOUBLE_EQ(Params().InGamma, gamma);
        EXPECT_EQ(InputThumbs()[1], thumb);
        EXPECT_EQ(UndoStatesSaved(), 1);
        ASSERT_NE(PreviewDoc(), nullptr);
        EXPECT_DOUBLE_EQ(PreviewDoc()->GetParams().InGamma, gamma);
        EXPECT_FALSE(m_panel->IsEditing());
    }
    // Undo after the second drag returns to the first drag's result, gamma 0.1 with the thumb at
    // 18.
    m_panel->Undo();
    EXPECT_DOUBLE_EQ(Params().InGamma, 0.1);
    EXPECT_EQ(InputThumbs()[1], 18);
}

TEST_F(GrayCalibViewTest, DraggingTheWhiteOrBlackThumbKeepsTheGammaAtAnySpeed)
{
    auto* slider = Control<CMultiSlider>(CGrayCalibView::kIdInputSlider);
    // (thumb value, typed edit, target level): the white thumb from 255 down
    // to 154, the black one from 0 up to 101.
    const std::vector<std::tuple<int, int, int>> thumbs = {
        {255, CGrayCalibView::kIdInWhite, 154},
        {0, CGrayCalibView::kIdInBlack, 101},
    };
    // Each level is first typed to give a reference document with gamma 1, then the same level is
    // dragged at three speeds, and every drag must end in exactly those parameters, with the gamma
    // still 1.00.
    for (const auto& [from, edit, to] : thumbs)
    {
        // The level typed: the reference document.
        m_panel->ResetParameters();
        Type(Edit(edit), QString::number(to));
        const GrayCalibParams typed = Params();
        ASSERT_DOUBLE_EQ(typed.InGamma, 1.0);

        // The same level dragged, the mouse moving 1, 5 or all the pixels
        // at a time.
        const int start = steppaneltest::PixelOfValue(*slider, from);
        const int end = steppaneltest::PixelOfValue(*slider, to);
        // PixelOfValue must find a pixel for both values before the drag is built on them.
        ASSERT_GE(start, 0);
        ASSERT_GE(end, 0);
        for (const int stride : {1, 5, std::abs(end - start)})
        {
            SCOPED_TRACE(testing::Message() << "from " << from << " by " << stride << " pixels");
            m_panel->ResetParameters();
            const int y = slider->height() / 2;
            QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(start, y));
            const int direction = end > start ? 1 : -1;
            int x = start;
            while (x != end)
            {
                // x moves by stride towards end and is clamped there, so a stride of 5 over 12
                // pixels moves 5, 5 and 2 and lands on end exactly.
                x = direction > 0 ? std::min(x + stride, end) : std::max(x - stride, end);
                QTest::mouseMove(slider, QPoint(x, y));
            }
            QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(end, y));

            EXPECT_EQ(Edit(CGrayCalibView::kIdInGamma)->text(), QStringLiteral("1.00"));
            EXPECT_DOUBLE_EQ(Params().InGamma, 1.0);
            EXPECT_EQ(Params(), typed);
            EXPECT_EQ(InputThumbs()[1], graycalib::MidFromGamma(typed.InBlackLevel,
                                                                typed.InWhiteLevel, 1.0));
        }
    }
}

TEST_F(GrayCalibViewTest, ADragChangesThePreviewUndoRestoresItCancelKeepsAndOkCommits)
{
    EnterWithImage();
    const std::vector<std::uint8_t> before = RenderedPreview();
    auto* output = Control<CMultiSlider>(CGrayCalibView::kIdOutputSlider);
    // The output white thumb is dragged from 255 through 230 to 200 as one change: one undo state,
    // the edit shows 200, and the rendered preview differs from before.
    DragSlider(*output, 255, {230, 200});
    EXPECT_EQ(Params().OutWhiteLevel, 200);
    EXPECT_EQ(Edit(CGrayCalibView::kIdOutWhite)->text(), QStringLiteral("200"));
    EXPECT_EQ(UndoStatesSaved(), 1);
    ASSERT_NE(PreviewDoc(), nullptr);
    EXPECT_EQ(PreviewDoc()->GetParams().OutWhiteLevel, 200);
    const std::vector<std::uint8_t> changed = RenderedPreview();
    EXPECT_NE(changed, before);

    // Undo restores the thumb, the preview document and the exact rendered bytes, and redo brings
    // back the changed bytes.
    m_panel->Undo();
    EXPECT_EQ(Params().OutWhiteLevel, 255);
    EXPECT_EQ(output->Positions[1], 255);
    EXPECT_EQ(PreviewDoc()->GetParams().OutWhiteLevel, 255);
    EXPECT_EQ(RenderedPreview(), before);
    m_panel->Redo();
    EXPECT_EQ(RenderedPreview(), changed);

    // Cancel sends the Cancel code, leaves the project's document at 255 and removes the preview
    // document.
    Control<QPushButton>(kIdCancelButton)->click();
    EXPECT_EQ(m_codes.back(), static_cast<int>(PanelNotify::Cancel));
    EXPECT_EQ(m_project->GetGrayCalibDoc().GetParams().OutWhiteLevel, 255);
    EXPECT_EQ(m_project->GetPreviewDoc(), nullptr);

    // Entering again reloads the project's document; a drag to 200 followed by OK writes it into
    // the project and removes the preview.
    m_panel->OnEnterStep();
    EXPECT_EQ(Params().OutWhiteLevel, 255); // the project's document again
    DragSlider(*output, 255, {200});
    Control<QPushButton>(kIdOkButton)->click();
    EXPECT_EQ(m_codes.back(), static_cast<int>(PanelNotify::Ok));
    EXPECT_EQ(m_project->GetGrayCalibDoc().GetParams().OutWhiteLevel, 200);
    EXPECT_EQ(m_project->GetPreviewDoc(), nullptr);
}

TEST_F(GrayCalibViewTest, WithPreviewOffTheProjectPreviewsADefaultDocument)
{
    EnterWithImage();
    Type(Edit(CGrayCalibView::kIdInBlack), QStringLiteral("40"));
    ASSERT_EQ(PreviewDoc()->GetParams().InBlackLevel, 40);
    // With the preview off, the project previews a document at its defaults, the last code sent is
    // PreviewOff, and the panel keeps its black level of 40.
    Control<QCheckBox>(kIdPreviewCheck)->click();
    EXPECT_FALSE(m_panel->GetPreview());
    EXPECT_EQ(m_codes.back(), static_cast<int>(PanelNotify::PreviewOff));
    EXPECT_EQ(PreviewDoc()->GetParams(), CGrayCalibDoc::DefaultParams());
    EXPECT_EQ(Params().InBlackLevel, 40);
    // Edits go on into the panel's document only.
    Type(Edit(CGrayCalibView::kIdInBlack), QStringLiteral("50"));
    EXPECT_EQ(Params().InBlackLevel, 50);
    EXPECT_EQ(PreviewDoc()->GetParams(), CGrayCalibDoc::DefaultParams());
}

TEST_F(GrayCalibViewTest, DetailedCorrectionSwitchesTheLevelsForThePoints)
{
    const std::vector<int> levels = {CGrayCalibView::kIdInBlack, CGrayCalibView::kIdInGamma,
                                     CGrayCalibView::kIdInWhite, CGrayCalibView::kIdOutBlack,
                                     CGrayCalibView::kIdOutWhite};
    const std::vector<int> points = {CGrayCalibView::kIdScaleCount, CGrayCalibView::kIdScaleNo,
                                     CGrayCalibView::kIdScaleValue};
    // The loop checks the plain levels first and then switches to detailed once: the level edits
    // and both sliders are enabled only outside detailed mode, the point edits and spins only
    // inside it, and the chart button stays hidden either way.
    for (bool detailed : {false, true})
    {
        if (detailed)
            SetDetailed();
        for (int id : levels)
            EXPECT_EQ(Edit(id)->isEnabled(), !detailed) << id;
        for (int id : {CGrayCalibView::kIdInputSlider, CGrayCalibView::kIdOutputSlider})
            EXPECT_EQ(Control<CMultiSlider>(id)->isEnabled(), !detailed) << id;
        for (int id : points)
            EXPECT_EQ(Edit(id)->isEnabled(), detailed) << id;
        for (int id : {CGrayCalibView::kIdScaleCountSpin, CGrayCalibView::kIdScaleNoSpin,
                       CGrayCalibView::kIdScaleValueSpin})
            EXPECT_EQ(Control<CUpDown>(id)->isEnabled(), detailed) << id;
        EXPECT_TRUE(Control<QPushButton>(CGrayCalibView::kIdPointsFromChart)->isHidden());
        // The input slider's tooltip is empty only in detailed mode.
        EXPECT_EQ(Control<CMultiSlider>(CGrayCalibView::kIdInputSlider)->toolTip().isEmpty(), detailed);
    }
}

TEST_F(GrayCalibViewTest, ThePointNumberUpDownComesRoundAtBothEnds)
{
    SetDetailed();
    Type(Edit(CGrayCalibView::kIdScaleCount), QStringLiteral("5"));
    ASSERT_EQ(Params().ScaleCount, 5);
    auto* spin = Control<CUpDown>(CGrayCalibView::kIdScaleNoSpin);
    auto* number = Edit(CGrayCalibView::kIdScaleNo);
    auto* graph = Control<CGrayScaleGraphCtrl>(CGrayCalibView::kIdGraph);
    // (steps, number shown)
    const std::vector<std::pair<int, int>> table = {
        {+1, 2}, {+1, 3}, {+1, 4}, {+1, 5}, {+1, 1}, {-1, 5}, {-1, 4},
    };
    // Undo states are counted before the steps, because choosing a point must add none.
    const int undoStates = UndoStatesSaved();
    for (const auto& [step, shown] : table)
    {
        // Each step wraps within 1..5 (5 goes to 1, 1 goes to 5), and the edit, the spin and the
        // graph's zero-based selection follow it; the panel's selected point is checked after
        // EndScroll.
        spin->Step(step);
        EXPECT_EQ(number->GetInt(), shown);
        EXPECT_EQ(spin->GetPos(), shown);
        EXPECT_EQ(graph->SelectedPoint, shown - 1);
        spin->EndScroll();
        EXPECT_EQ(m_panel->GetSelectedPoint(), shown);
    }
    // Choosing a point is no edit.
    EXPECT_EQ(UndoStatesSaved(), undoStates);
}

TEST_F(GrayCalibViewTest, ANewCountRespreadsThePointsAndAValueMovesOnlyItsPoint)
{
    SetDetailed();
    Type(Edit(CGrayCalibView::kIdScaleCount), QStringLiteral("4"));
    // A count of 4 spreads the points evenly at (i + 1)/5 on both axes: 0.2, 0.4, 0.6, 0.8.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ(Params().ScaleTable[static_cast<std::size_t>(i)].x, (i + 1) / 5.0) << i;
        EXPECT_DOUBLE_EQ(Params().ScaleTable[static_cast<std::size_t>(i)].y, (i + 1) / 5.0) << i;
    }
    Type(Edit(CGrayCalibView::kIdScaleNo), QStringLiteral("2"));
    // The value 200 for point 2 sets only that point's y, to 200/255; its x and the other points
    // stay where they were.
    Type(Edit(CGrayCalibView::kIdScaleValue), QStringLiteral("200"));
    for (int i = 0; i < 4; ++i)
    {
        const double y = i == 1 ? 200.0 / 255.0 : (i + 1) / 5.0;
        EXPECT_DOUBLE_EQ(Params().ScaleTable[static_cast<std::size_t>(i)].x, (i + 1) / 5.0) << i;
        EXPECT_DOUBLE_EQ(Params().ScaleTable[static_cast<std::size_t>(i)].y, y) << i;
    }
    // The value up-down: one undo state for the scroll, the point follows.
    m_codes.clear();
    // Two up steps and the end of the scroll give 202/255 and one undo state (the codes were
    // cleared just before), and one undo returns to 200/255.
    auto* spin = Control<CUpDown>(CGrayCalibView::kIdScaleValueSpin);
    spin->Step(+1);
    spin->Step(+1);
    spin->EndScroll();
    EXPECT_EQ(Params().ScaleTable[1].y, 202.0 / 255.0);
    EXPECT_EQ(UndoStatesSaved(), 1);
    m_panel->Undo();
    EXPECT_EQ(Params().ScaleTable[1].y, 200.0 / 255.0);
}

TEST_F(GrayCalibViewTest, DraggingAPointOnTheGraphSelectsItAndSetsItsValue)
{
    EnterWithImage();
    SetDetailed();
    // A count of 3 puts the points at 1/4, 2/4 and 3/4, so the third starts at 0.75.
    Type(Edit(CGrayCalibView::kIdScaleCount), QStringLiteral("3"));
    m_codes.clear();
    auto* graph = Control<CGrayScaleGraphCtrl>(CGrayCalibView::kIdGraph);
    ASSERT_EQ(graph->PointX.size(), 3u);
    // The third point, drawn at (x + 1, H - 2 - curve(x)).
    const int column = graph->PointX[2];
    // The press lands on the drawn third point, one pixel right of its column and at H - 2 -
    // curve(column), and the drag raises it by 40 pixels.
    const QPoint at(column + 1, graph->height() - 2 - graph->Curve[static_cast<std::size_t>(column)]);
    QTest::mousePress(graph, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(graph, at - QPoint(0, 20));
    QTest::mouseMove(graph, at - QPoint(0, 40));
    // The graph's level is read before the release, and the stored y must be that level passed
    // through PointValue and divided by 255.
    const double level = graph->Level;
    QTest::mouseRelease(graph, Qt::LeftButton, Qt::NoModifier, at - QPoint(0, 40));
    EXPECT_EQ(m_panel->GetSelectedPoint(), 3);
    EXPECT_EQ(Edit(CGrayCalibView::kIdScaleNo)->GetInt(), 3);
    EXPECT_EQ(Edit(CGrayCalibView::kIdScaleValue)->GetInt(), graycalib::PointValue(level));
    EXPECT_EQ(Params().ScaleTable[2].y, graycalib::PointValue(level) / 255.0);
    // Raising the point lifts it above its starting 0.75; the drag saves one undo state and the
    // preview document gets the same y.
    EXPECT_GT(Params().ScaleTable[2].y, 0.75);
    EXPECT_EQ(UndoStatesSaved(), 1);
    EXPECT_EQ(PreviewDoc()->GetParams().ScaleTable[2].y, Params().ScaleTable[2].y);
}

TEST_F(GrayCalibViewTest, APickedLightnessMarksTheGraph)
{
    auto* graph = Control<CGrayScaleGraphCtrl>(CGrayCalibView::kIdGraph);
    const std::vector<std::pair<double, int>> table = {{50.0, 127}, {100.0, 255}, {120.0, 255}, {0.0, 0}};
    for (const auto& [lightness, bin] : table)
    {
        // Only L* moves the marker: 50 gives bin 127, 120 is held to 255, and the a and b values
        // play no part.
        m_panel->SetSampleLab(CCIELab(lightness, 10.0, -5.0));
        EXPECT_EQ(graph->LevelMarker, bin) << lightness;
    }
}

TEST_F(GrayCalibViewTest, EnteringTakesTheProjectsDocumentAndTheImagesHistogram)
{
    GrayCalibParams params = CGrayCalibDoc::DefaultParams();
    params.InBlackLevel = 20;
    params.OutWhiteLevel = 230;
    // The project's document is set before entering, so entering must copy it into the edits, the
    // output slider's white thumb and the preview document.
    m_project->GetGrayCalibDoc().GetParams() = params;
    EnterWithImage();
    EXPECT_EQ(Edit(CGrayCalibView::kIdInBlack)->text(), QStringLiteral("20"));
    EXPECT_EQ(Edit(CGrayCalibView::kIdOutWhite)->text(), QStringLiteral("230"));
    EXPECT_EQ(Control<CMultiSlider>(CGrayCalibView::kIdOutputSlider)->Positions[1], 230);
    ASSERT_NE(PreviewDoc(), nullptr);
    EXPECT_EQ(PreviewDoc()->GetParams(), params);
    // The gradient's tone histogram stands behind the curve.
    const QImage& background = Control<CGrayScaleGraphCtrl>(CGrayCalibView::kIdGraph)->background();
    ASSERT_FALSE(background.isNull());
    // A pure-white pixel anywhere on the background's bottom row counts as a drawn histogram bar.
    bool anyBar = false;
    for (int x = 0; x < background.width(); ++x)
        anyBar = anyBar || background.pixel(x, background.height() - 1) == qRgb(255, 255, 255);
    EXPECT_TRUE(anyBar);
}

} // namespace
