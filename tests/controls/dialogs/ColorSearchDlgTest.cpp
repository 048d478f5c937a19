// The colour search dialog: its settings, the colour arithmetic by table,
// and the dialog driven through exec() by its controls' ids: candidate
// moves and their reports, a check function that refuses, typing, the
// unit list and the sliders.

#include "controls/dialogs/ColorSearchDlg.h"
#include "controls/dialogs/ColorSearchLogic.h"
#include "controls/widgets/ColorPatchCtrl.h"
#include "controls/widgets/EditEx.h"
#include "controls/widgets/StaticTextEx.h"
#include "core/ColorSearchSettings.h"
#include "core/IniFile.h"
#include "tests/controls/FakePointerState.h"
#include "tests/controls/NotifySpy.h"
#include "tests/controls/SRGBConverter.h"
#include "tests/controls/dialogs/DialogDriver.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

namespace {

// Reference white for every Lab conversion here, with Y at 100; a start such as Lab (50, 10, 0) is
// turned to XYZ and read back against this same white.
const CCIEXYZ kD65(95.043, 100.0, 108.879);
// Message id given to the dialog by setNotifyMessage; each recorded notification carries it as its
// first field.
constexpr int kOwnerMessage = 0x700;

// Reads a dialog result back as Lab against kD65, so checks can speak of lightness, a and b
// instead of XYZ.
CCIELab LabOf(const CCIEXYZ& xyz)
{
    return xyz.ToLab(kD65);
}

// Compares the three components one by one and names the one that fails; callers pass 0.0 where
// two paths must give the very same doubles.
void ExpectNearXYZ(const CCIEXYZ& actual, const CCIEXYZ& expected, double tolerance = 1e-6)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Saves the process-wide colour search settings before each test and restores them after it,
// because OK in the dialog overwrites them and each test sets its own.
class ColorSearchDlgTest : public ::testing::Test
{
protected:
    void SetUp() override { m_saved = GetColorSearchSettings(); }
    void TearDown() override { SetColorSearchSettings(m_saved); }

    ColorSearchSettings m_saved;
    // Records the messages the dialog code would show, so a test can check that none appeared.
    testsupport::RecordingMessageSink m_sink;
};

// Step is taken only from 1 to 10 and the unit only from 1 to 4. Anything else, a missing key or
// text that is no number gives the defaults 8 and 4, each key judged on its own: {"1", "5"} keeps
// step 1 but falls back to unit 4.
TEST(ColorSearchSettings, KeysOutsideTheirRangeGiveTheDefaults)
{
    const ColorSearchSettings saved = GetColorSearchSettings();
    struct Case
    {
        const char* step; // nullptr: no key
        const char* unit;
        int expectedStep;
        int expectedUnit;
    };
    const Case cases[] = {
        {nullptr, nullptr, 8, 4}, {"0", "1", 8, 1},  {"11", "4", 8, 4}, {"1", "5", 1, 4},
        {"10", "0", 10, 4},       {"3", "2", 3, 2},  {"abc", "-1", 8, 4},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases)
    {
        // All cases share one file, so the section is deleted first and no key of an earlier case
        // is read.
        const std::string path = dir.File("settings.ini");
        CIniFile ini(path);
        ini.DeleteSection(kColorSearchSection);
        if (c.step != nullptr)
            ini.SetString(kColorSearchSection, "Step", c.step);
        if (c.unit != nullptr)
            ini.SetString(kColorSearchSection, "ColorUnit", c.unit);
        LoadColorSearchSettings(path);
        EXPECT_EQ(GetColorSearchSettings().Step, c.expectedStep) << (c.step ? c.step : "none");
        EXPECT_EQ(GetColorSearchSettings().Unit, c.expectedUnit) << (c.unit ? c.unit : "none");
        // After the save, the Step key reads exactly as written, even "0" or "abc", and a missing
        // key stays missing, so the save leaves that key alone.
        SaveColorSearchSettings(path);
        EXPECT_EQ(CIniFile(path).GetString(kColorSearchSection, "Step", "none"),
                  c.step ? c.step : "none")
            << "the save writes no key";
    }
    // A plain TEST has no fixture, so the settings are put back by hand.
    SetColorSearchSettings(saved);
}

// ShiftedColor adds the offsets to lightness, chroma and hue in degrees. Lab (50, 0, 20) has
// chroma 20 at hue 90, and +90 degrees turns it to hue 180, which is Lab (50, -20, 0).
TEST(ColorSearchLogic, ShiftedColorMovesInLCh)
{
    struct Case
    {
        CCIELab from;
        ColorSearchOffsets offsets;
        CCIELab expected;
    };
    const Case cases[] = {
        {{50, 20, 0}, {0, 0, 0}, {50, 20, 0}},
        {{50, 20, 0}, {8, 0, 0}, {58, 20, 0}},
        {{95, 0, 0}, {10, 0, 0}, {105, 0, 0}}, // lightness is not limited
        {{50, 20, 0}, {0, 5, 0}, {50, 25, 0}},
        {{50, 0, 20}, {0, 0, 90}, {50, -20, 0}},
        {{50, 0, -20}, {0, 0, -90}, {50, -20, 0}},
        // Chroma stops at 0 in the candidate: the colour becomes neutral.
        {{50, 4, 0}, {0, -16, 0}, {50, 0, 0}},
        {{50, 3, 4}, {0, -5, 0}, {50, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // Each case goes from Lab to XYZ, through ShiftedColor and back to Lab, hence the 1e-6
        // tolerance.
        const CCIELab lab = LabOf(ShiftedColor(c.from.ToXYZ(kD65), c.offsets, kD65));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(lab[i], c.expected[i], 1e-6) << "L " << c.from[0] << " a " << c.from[1] << " b "
                                                     << c.from[2] << " component " << i;
    }
}

// The sliders show lightness, chroma and hue in whole units, cut toward zero: L 49.9 gives 49.
TEST(ColorSearchLogic, SlidersFromLab)
{
    struct Case
    {
        CCIELab lab;
        ColorSearchSliders expected;
    };
    // Lab (50, 3, 4) has chroma 5 and a hue near 53.13 degrees, giving 53. At a 20 and b -0.01 the
    // hue is about 359.97 degrees, so the hue stays within 0 to 359 and truncates to 359 instead
    // of wrapping to 0.
    const Case cases[] = {
        {{49.9, 0, 0}, {49, 0, 0}},
        {{50, 3, 4}, {50, 5, 53}},
        {{50, 0, 20}, {50, 20, 90}},
        {{50, -20, 0}, {50, 20, 180}},
        {{50, 0, -20}, {50, 20, 270}},
        // Just below the positive a axis: a full turn less a little.
        {{50, 20, -0.01}, {50, 20, 359}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorSearchSlidersFromLab(c.lab), c.expected) << c.lab[1] << ", " << c.lab[2];
    // And back: the sliders' colour has the sliders' Lab.
    const CCIELab lab = LabOf(ColorSearchColorFromSliders({60, 30, 180}, kD65));
    EXPECT_NEAR(lab[0], 60, 1e-9);
    EXPECT_NEAR(lab[1], -30, 1e-9);
    EXPECT_NEAR(lab[2], 0, 1e-9);
}

TEST(ColorSearchLogic, ValuesPerUnitWithoutAConverter)
{
    const CCIEXYZ color(20.0, 30.0, 50.0);
    EXPECT_EQ(ColorSearchValues(ColorSearchUnit::XYZ, color, kD65, nullptr), (std::array<double, 3>{20, 30, 50}));
    const auto yxy = ColorSearchValues(ColorSearchUnit::Yxy, color, kD65, nullptr);
    EXPECT_NEAR(yxy[0], 30, 1e-12);
    EXPECT_NEAR(yxy[1], 0.2, 1e-12);
    EXPECT_NEAR(yxy[2], 0.3, 1e-12);
    EXPECT_EQ(ColorSearchValues(ColorSearchUnit::RGB, color, kD65, nullptr),
              (std::array<double, 3>{255, 255, 255}));
    // Typed RGB values mean nothing without a converter.
    ExpectNearXYZ(ColorSearchBaseFromValues(ColorSearchUnit::RGB, {10, 20, 30}, kD65, nullptr), CCIEXYZ());
    // Every unit reads back what it shows.
    for (ColorSearchUnit unit : {ColorSearchUnit::XYZ, ColorSearchUnit::Yxy, ColorSearchUnit::Lab})
        ExpectNearXYZ(ColorSearchBaseFromValues(unit, ColorSearchValues(unit, color, kD65, nullptr), kD65, nullptr),
                      color, 1e-9);
    EXPECT_EQ(ColorSearchPatchColor(color, nullptr), (RGBColor{65535, 65535, 65535}));
}

// An 8-bit RGB value is widened to 16 bits as value times 257 (128 gives 32896) and then passed to
// the converter. The 0.0 tolerance demands the very XYZ that the converter gives for the widened
// value.
TEST(ColorSearchLogic, RGBUnitWidensEightBitsByMultiplyingWith257)
{
    SRGBConverter srgb;
    ASSERT_TRUE(srgb.ok);
    struct Case
    {
        int value;
        std::uint16_t widened;
    };
    const Case cases[] = {{255, 65535}, {128, 32896}, {1, 257}, {0, 0}};
    for (const Case& c : cases)
    {
        CCIEXYZ expected;
        srgb.converter.InputRGBToXYZ(RGB16{c.widened, c.widened, c.widened}, expected);
        const double v = c.value;
        ExpectNearXYZ(ColorSearchBaseFromValues(ColorSearchUnit::RGB, {v, v, v}, kD65, &srgb.converter), expected,
                      0.0);
    }
    // White typed as 255 shows as 255 again.
    const CCIEXYZ white = ColorSearchBaseFromValues(ColorSearchUnit::RGB, {255, 255, 255}, kD65, &srgb.converter);
    // Converting that XYZ back through the same converter must give 255 again in each channel.
    EXPECT_EQ(ColorSearchValues(ColorSearchUnit::RGB, white, kD65, &srgb.converter),
              (std::array<double, 3>{255, 255, 255}));
}

// The difference is written right-aligned in six characters with two decimals, so 12.345 becomes "
// 12.35".
TEST(ColorSearchLogic, DifferenceTextIsSixCharactersWithTwoDecimals)
{
    EXPECT_EQ(ColorSearchDifferenceText(0.0), "  0.00");
    EXPECT_EQ(ColorSearchDifferenceText(12.345), " 12.35");
    EXPECT_EQ(ColorSearchDifferenceText(123.0), "123.00");
    // With a point, also where the desktop's locale writes a comma.
    testsupport::ScopedDecimalCommaLocale locale;
    // The comma locale may be missing on the machine; then only the plain cases run.
    if (locale.IsActive())
    {
        EXPECT_EQ(ColorSearchDifferenceText(12.345), " 12.35");
    }
}

// Unit 3 is Lab and the step is 5. A press on the brighter patch moves once, each repeat tick
// moves once more, and the release sends the second notification code. Two moves of 5 lift L from
// 50 to 60.
TEST_F(ColorSearchDlgTest, CandidateHeldRepeatsAndReleaseReportsChanged)
{
    SetColorSearchSettings({5, 3});
    CColorSearchDlg dialog;
    dialog.setNotifyMessage(kOwnerMessage);
    const CCIEXYZ start = CCIELab(50, 10, 0).ToXYZ(kD65);
    dialog.SetStartColor(start);
    QSignalSpy spy(&dialog, &CColorSearchDlg::notify);
    // Stands in for the real pointer, so OnRepeatTimer can be called by hand as if the button were
    // still held over the patch.
    FakePointerState pointer;
    CCIEXYZ heldResult;

    const int code = RunDialog(
        dialog,
        [&] {
            auto* brighter = Child<CColorPatchCtrl>(dialog, "1155");
            brighter->setPointerState(pointer);
            spy.clear();
            QTest::mousePress(brighter, Qt::LeftButton, {}, brighter->rect().center());
            // Set after the press, so only the timer tick sees the button held at the patch's
            // centre.
            pointer.buttonDown = true;
            pointer.position = brighter->mapToGlobal(brighter->rect().center());
            brighter->OnRepeatTimer();
            // Read between the tick and the release: the moves made while held already show in the
            // result.
            heldResult = dialog.GetResultColor();
            QTest::mouseRelease(brighter, Qt::LeftButton, {}, brighter->rect().center());
        },
        "1");

    // The closing id "1" ends exec with kDialogOk.
    EXPECT_EQ(code, kDialogOk);
    // The press and the tick each send code 1, and the release sends code 2, all with
    // kOwnerMessage and a zero third field.
    const std::vector<Notification> expected = {
        {kOwnerMessage, 1, 0}, {kOwnerMessage, 1, 0}, {kOwnerMessage, 2, 0}};
    EXPECT_EQ(Notifications(spy), expected);
    EXPECT_EQ(dialog.GetOffsets(), (ColorSearchOffsets{10, 0, 0}));
    EXPECT_NEAR(LabOf(heldResult)[0], 60.0, 1e-6);
    EXPECT_NEAR(LabOf(dialog.GetResultColor())[0], 60.0, 1e-6);
    // OK makes the dialog's step and unit the process-wide ones.
    EXPECT_EQ(GetColorSearchSettings().Step, 5);
    EXPECT_EQ(GetColorSearchSettings().Unit, 3);
}

// Unit 1 is XYZ, so edit 1143 holds X. Once Check refuses, neither the back-to-start button, a
// patch click nor a slider key may change the result, the base or the offsets.
TEST_F(ColorSearchDlgTest, ARefusedMoveLeavesBaseAndOffsets)
{
    SetColorSearchSettings({8, 1});
    CColorSearchDlg dialog;
    const CCIEXYZ start = CCIELab(50, 10, 0).ToXYZ(kD65);
    dialog.SetStartColor(start);
    bool refuse = false;
    // Check sees each candidate colour, and returning false refuses it. The flag lets the first
    // moves pass.
    dialog.Check = [&refuse](const CCIEXYZ&) { return !refuse; };
    CCIEXYZ typedBase;
    ColorSearchOffsets movedOffsets;

    RunDialog(
        dialog,
        [&] {
            // A base of its own (typed) and a move from it.
            auto* x = Child<CEditEx>(dialog, "1143");
            x->setFocus();
            x->selectAll();
            QTest::keyClicks(x, "30");
            // Leaving the edit commits its text (rewritten as "30.0").
            Child<QComboBox>(dialog, "1147")->setFocus();
            typedBase = dialog.GetBaseColor();
            // Patch 1157 raises chroma by one step of 8, as the recorded offsets show.
            QTest::mouseClick(Child<CColorPatchCtrl>(dialog, "1157"), Qt::LeftButton);
            movedOffsets = dialog.GetOffsets();
            const CCIEXYZ result = dialog.GetResultColor();

            refuse = true;
            Child<QPushButton>(dialog, "1037")->click();
            QTest::mouseClick(Child<CColorPatchCtrl>(dialog, "1155"), Qt::LeftButton);
            auto* lightness = Child<QSlider>(dialog, "1134");
            lightness->setFocus();
            QTest::keyClick(lightness, Qt::Key_Right);
            // Compared with zero tolerance: the three refused actions left the result exactly as
            // it was.
            ExpectNearXYZ(dialog.GetResultColor(), result, 0.0);
        },
        "2");

    EXPECT_NEAR(typedBase[0], 30.0, 1e-12);
    EXPECT_EQ(movedOffsets, (ColorSearchOffsets{0, 8, 0}));
    ExpectNearXYZ(dialog.GetBaseColor(), typedBase, 0.0);
    EXPECT_EQ(dialog.GetOffsets(), movedOffsets);
    // A refusal only beeps: no message is shown.
    EXPECT_TRUE(m_sink.messages.empty());
    // Cancel leaves the process-wide values.
    EXPECT_EQ(GetColorSearchSettings().Step, 8);
    EXPECT_EQ(GetColorSearchSettings().Unit, 1);
}

// From chroma 4, two steps of 8 down make the offset -16, though the colour already reached chroma
// 0 after the first. The offset is not cut back to what the colour can show.
TEST_F(ColorSearchDlgTest, ChromaOffsetKeepsFallingWhileTheColourStaysNeutral)
{
    SetColorSearchSettings({8, 3});
    CColorSearchDlg dialog;
    dialog.SetStartColor(CCIELab(50, 4, 0).ToXYZ(kD65));
    RunDialog(
        dialog,
        [&] {
            auto* lessVivid = Child<CColorPatchCtrl>(dialog, "1158");
            QTest::mouseClick(lessVivid, Qt::LeftButton);
            QTest::mouseClick(lessVivid, Qt::LeftButton);
        },
        "1");
    EXPECT_EQ(dialog.GetOffsets(), (ColorSearchOffsets{0, -16, 0}));
    const CCIELab lab = LabOf(dialog.GetResultColor());
    EXPECT_NEAR(lab[1], 0.0, 1e-6);
    EXPECT_NEAR(lab[2], 0.0, 1e-6);
}

// Patch 1159 moves the colour, so label 1165 shows a non-zero difference. Button 1037 clears the
// offsets, and the label reads "  0.00" again.
TEST_F(ColorSearchDlgTest, BackToStartShowsNoDifference)
{
    SetColorSearchSettings({8, 3});
    CColorSearchDlg dialog;
    const CCIEXYZ start = CCIELab(40, 10, 20).ToXYZ(kD65);
    dialog.SetStartColor(start);
    QString differenceAfterMove;
    QString differenceAfterBack;
    RunDialog(
        dialog,
        [&] {
            QTest::mouseClick(Child<CColorPatchCtrl>(dialog, "1159"), Qt::LeftButton);
            differenceAfterMove = Child<QLabel>(dialog, "1165")->text();
            Child<QPushButton>(dialog, "1037")->click();
            differenceAfterBack = Child<QLabel>(dialog, "1165")->text();
        },
        "1");
    EXPECT_NE(differenceAfterMove, QStringLiteral("  0.00"));
    EXPECT_EQ(differenceAfterBack, QStringLiteral("  0.00"));
    EXPECT_EQ(dialog.GetOffsets(), ColorSearchOffsets{});
    ExpectNearXYZ(dialog.GetResultColor(), start, 1e-9);
}

// Unit 3 is Lab. The edit typed into keeps its text as typed ("75.5"), while the a edit is
// rewritten with one decimal, and the lightness slider cuts 75.5 to 75.
TEST_F(ColorSearchDlgTest, TypingUpdatesTheOtherControlsButNotTheEditTypedInto)
{
    SetColorSearchSettings({8, 3});
    CColorSearchDlg dialog;
    dialog.SetStartColor(CCIELab(40, 10, 20).ToXYZ(kD65));
    QString typed;
    QString other;
    int lightnessSlider = -1;
    RunDialog(
        dialog,
        [&] {
            auto* lightness = Child<CEditEx>(dialog, "1143");
            lightness->setFocus();
            lightness->selectAll();
            QTest::keyClicks(lightness, "75.5");
            typed = lightness->text();
            other = Child<CEditEx>(dialog, "1144")->text();
            lightnessSlider = Child<QSlider>(dialog, "1134")->value();
        },
        "2");
    EXPECT_EQ(typed, QStringLiteral("75.5"));
    EXPECT_EQ(other, QStringLiteral("10.0"));
    EXPECT_EQ(lightnessSlider, 75);
    EXPECT_NEAR(LabOf(dialog.GetResultColor())[0], 75.5, 1e-6);
}

// Combo index i selects unit i + 1 and relabels static texts 1162 to 1164. The start colour is the
// white itself, so X shows 95.043 as "95.0", Y and L show 100, and RGB without a converter shows
// 255.
TEST_F(ColorSearchDlgTest, UnitListRelabelsTheEdits)
{
    SetColorSearchSettings({8, 1});
    CColorSearchDlg dialog;
    dialog.SetStartColor(kD65);
    struct Case
    {
        int index;
        const char* labels[3];
        const char* firstValue;
    };
    const Case cases[] = {
        {1, {"Y :", "x :", "y :"}, "100.0"},
        {2, {"L :", "a :", "b :"}, "100.0"},
        {3, {"R :", "G :", "B :"}, "255"},
        {0, {"X :", "Y :", "Z :"}, "95.0"},
    };
    RunDialog(
        dialog,
        [&] {
            auto* units = Child<QComboBox>(dialog, "1147");
            for (const Case& c : cases)
            {
                units->setCurrentIndex(c.index);
                EXPECT_EQ(static_cast<int>(dialog.Unit), c.index + 1);
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(Child<CStaticTextEx>(dialog, std::to_string(1162 + i).c_str())->text(),
                              QString::fromLatin1(c.labels[i]));
                EXPECT_EQ(Child<CEditEx>(dialog, "1143")->text(), QString::fromLatin1(c.firstValue));
            }
        },
        "1");
    // The last case goes back to index 0 (unit 1), so the value stored on OK matches the one set
    // at the start.
    EXPECT_EQ(GetColorSearchSettings().Unit, 1);
}

// Start chroma 20.5 plus one step of 8 is 28.5, which the slider shows as 28. Releasing the hue
// slider at 180 makes the sliders (50, 28, 180) the new base, Lab (50, -28, 0), with the offsets
// back at zero.
TEST_F(ColorSearchDlgTest, SlidersSetTheBaseAndResetTheOffsets)
{
    SetColorSearchSettings({8, 3});
    CColorSearchDlg dialog;
    // Halves keep the truncated slider positions clear of rounding.
    dialog.SetStartColor(CCIELab(50.5, 0, 20.5).ToXYZ(kD65));
    RunDialog(
        dialog,
        [&] {
            QTest::mouseClick(Child<CColorPatchCtrl>(dialog, "1157"), Qt::LeftButton);
            EXPECT_EQ(Child<QSlider>(dialog, "1135")->value(), 28);
            auto* hue = Child<QSlider>(dialog, "1136");
            // A drag acts on release only.
            hue->setSliderDown(true);
            hue->setValue(180);
            EXPECT_EQ(dialog.GetOffsets(), (ColorSearchOffsets{0, 8, 0}));
            hue->setSliderDown(false);
            // After the release, no slider timer is left set.
            EXPECT_FALSE(dialog.SliderTimer);
        },
        "1");
    EXPECT_EQ(dialog.GetOffsets(), ColorSearchOffsets{});
    const CCIELab lab = LabOf(dialog.GetResultColor());
    EXPECT_NEAR(lab[0], 50.0, 1e-6);
    EXPECT_NEAR(lab[1], -28.0, 1e-6);
    EXPECT_NEAR(lab[2], 0.0, 1e-6);
}

// The step slider runs from 1 to 10 and starts at the stored 8. Home takes it to 1, so one click
// on the brighter patch adds 1 to L, and OK stores step 1.
TEST_F(ColorSearchDlgTest, StepSliderSetsTheStep)
{
    SetColorSearchSettings({8, 3});
    CColorSearchDlg dialog;
    dialog.SetStartColor(CCIELab(50, 20, 0).ToXYZ(kD65));
    RunDialog(
        dialog,
        [&] {
            auto* step = Child<QSlider>(dialog, "1151");
            EXPECT_EQ(step->minimum(), 1);
            EXPECT_EQ(step->maximum(), 10);
            EXPECT_EQ(step->value(), 8);
            step->setFocus();
            QTest::keyClick(step, Qt::Key_Home);
            QTest::mouseClick(Child<CColorPatchCtrl>(dialog, "1155"), Qt::LeftButton);
        },
        "1");
    EXPECT_EQ(dialog.Step, 1);
    EXPECT_EQ(dialog.GetOffsets(), (ColorSearchOffsets{1, 0, 0}));
    EXPECT_EQ(GetColorSearchSettings().Step, 1);
}

// With the sRGB converter and unit 4 (RGB), a grey fits and keeps the window text colour. Lab (60,
// -120, 80) lies outside, so the first label and the third edit turn red.
TEST_F(ColorSearchDlgTest, ValuesOutsideTheInputSpaceAreMarkedRed)
{
    SRGBConverter srgb;
    ASSERT_TRUE(srgb.ok);
    SetColorSearchSettings({8, 4});
    const CCIEXYZ white = srgb.converter.GetWhiteXYZ();
    struct Case
    {
        CCIELab lab;
        bool outside;
    };
    const Case cases[] = {{{50, 0, 0}, false}, {{60, -120, 80}, true}};
    for (const Case& c : cases)
    {
        CColorSearchDlg dialog;
        dialog.Converter = &srgb.converter;
        dialog.SetStartColor(c.lab.ToXYZ(white));
        // writeControls fills the controls without exec, so the dialog is checked while unshown.
        dialog.writeControls();
        const COLORREF expected = c.outside ? MakeColorRef(255, 0, 0)
                                            : RefFromColor(dialog.palette().color(QPalette::WindowText));
        EXPECT_EQ(Child<CStaticTextEx>(dialog, "1162")->TextColor(), expected) << c.outside;
        EXPECT_EQ(Child<CEditEx>(dialog, "1145")->TextColor, expected) << c.outside;
    }
}

// With no converter set, the nine patches 1152 to 1160 show full white.
TEST_F(ColorSearchDlgTest, PatchesShowWhiteWithoutAConverter)
{
    CColorSearchDlg dialog;
    dialog.SetStartColor(CCIELab(30, 40, 10).ToXYZ(kD65));
    dialog.writeControls();
    for (int id = 1152; id <= 1160; ++id)
        EXPECT_EQ(Child<CColorPatchCtrl>(dialog, std::to_string(id).c_str())->GetColor(),
                  (RGBColor{65535, 65535, 65535}))
            << id;
}

} // namespace
