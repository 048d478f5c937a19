// The progress adapters over the project's callback slots: dialogs opened
// on the first report only, bars and percent texts, Cancel answered at the
// next report, slots emptied when an adapter ends, and the batch window's
// stages, counts and times.

#include "app/shell/ProgressAdapters.h"

#include "controls/support/StringTable.h"
#include "controls/widgets/SwitchIconCtrl.h"
#include "correction/ProjectManage.h"
#include "platform/Clock.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <limits>
#include <tuple>
#include <vector>

namespace {

// Returns -1 when no bar exists, so a missing bar fails the comparison instead of crashing.
int BarOf(const QWidget* dialog)
{
    const auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("1003"));
    return bar != nullptr ? bar->value() : -1;
}

QString LabelOf(const QWidget* dialog, int control)
{
    // Labels are found by their control number used as object name; the placeholder makes a
    // missing label visible in failure output.
    const auto* label = dialog->findChild<QLabel*>(QString::number(control));
    return label != nullptr ? label->text() : QStringLiteral("<none>");
}

QPushButton* CancelOf(const QWidget* dialog)
{
    // May return null; the tests click the result directly, so a dialog must have a button named
    // 2.
    return dialog->findChild<QPushButton*>(QStringLiteral("2"));
}

// The number the percent label shows.
int ShownPercent(const QWidget* dialog)
{
    // Takes the first space-separated field of the percent label and converts it; text beginning
    // "25 " gives 25, and text with no leading number gives 0.
    return LabelOf(dialog, 1004).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toInt();
}

class ProgressTest : public testing::Test
{
protected:
    // dir is declared before the two ScopedEnv members and project after them, so the temporary
    // paths exist when the variables are set, and the project is constructed with the XDG cache
    // and config homes already pointing into the temporary folder.
    ProgressTest()
        : cache("XDG_CACHE_HOME", dir.Path() + "cache"),
          config("XDG_CONFIG_HOME", dir.Path() + "config")
    {
        // Gives the parent window a fixed size for the dialogs opened over it.
        mainWindow.resize(640, 480);
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv cache;
    testsupport::ScopedEnv config;
    CProjectManage project{std::string()};
    QWidget mainWindow;
};

// The table fixes the percent shown for each case: 30 in 20..40 shows 50, a position past high
// (150 of 0..100) shows 50, and an empty range 50..50 shows 0.
TEST(ProgressPercentText, OneFormulaForEveryDialog)
{
    // (position, low, high) -> percent shown
    const std::vector<std::tuple<int, int, int, int>> table = {
        {0, 0, 100, 0},    {50, 0, 100, 50}, {100, 0, 100, 100}, {150, 0, 100, 50},
        {50, 50, 50, 0},   // a zero range never divides
        {30, 20, 40, 50},
    };
    for (const auto& [position, low, high, percent] : table)
    {
        // A fresh dialog for each row, so no range or text carries over between rows.
        CProgDlg dialog(0);
        dialog.SetRange(low, high);
        SetProgressPercentText(position, dialog);
        EXPECT_EQ(ShownPercent(&dialog), percent) << position << " of " << low << ".." << high;
    }
}

// Hours do not wrap at a day: 90061 s is 25 h, 1 min and 1 s, and 360000 s gives a three-digit
// hour. A negative count shows as zero.
TEST(DurationText, HoursGoOnPastADay)
{
    const std::vector<std::pair<std::int64_t, const char*>> table = {
        {0, "00 : 00 : 00"},         {59, "00 : 00 : 59"},   {3600, "01 : 00 : 00"},
        {86399, "23 : 59 : 59"},     {86400, "24 : 00 : 00"}, {90061, "25 : 01 : 01"},
        {360000, "100 : 00 : 00"},   {-5, "00 : 00 : 00"},
    };
    for (const auto& [seconds, text] : table)
        EXPECT_EQ(FormatDuration(seconds), QString::fromUtf8(text)) << seconds;

}

// Rows traced: 100000 ms with 2 of 5 done is 50 s per image, times 3 left, which is 150. 400 ms
// with 1 of 8 is 7 × 400 = 2800 ms, rounded up to 3. 90061000 ms with 2 of 5 is 135091.5 s, which
// rounds up to 135092.
TEST(RemainingTime, ComesFromMillisecondsRoundedUpToTheNextSecond)
{
    // (elapsed ms, done, total) -> remaining seconds
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> table = {
        {100'000, 0, 5, -1}, // nothing done yet: unknown
        {100'000, 2, 5, 150},
        {90'061'000, 2, 5, 90'061 * 3 / 2 + 1}, // 135091.5 s
        {100'000, 5, 5, 0},
        {1'600, 4, 8, 2},   // 1.6 s still to go: not 0 while images remain
        {400, 1, 8, 3},     // 2.8 s
        {3'000, 3, 4, 1},   // exactly 1 s
        {1, 1, 2, 1},       // a millisecond is still time
        {0, 1, 2, 0},
        {1'000, 7, 5, 0},   // more done than there are: nothing left
    };
    for (const auto& [elapsedMs, done, total, remaining] : table)
        EXPECT_EQ(RemainingSeconds(elapsedMs, done, total), remaining)
            << elapsedMs << " ms, " << done << " of " << total;
    // A product beyond 64 bits does not overflow.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_NEAR(static_cast<double>(RemainingSeconds(huge, 1, 4)), huge / 1000.0 * 3, 1e4);
}

// Traced: with the frame covering the desktop, the centre is (960, 540), and subtracting half of
// 400 × 300 gives (760, 390). For the frame at 1700, 900, the centred corner (1800, 950) is
// clamped to 1920 − 400 = 1520 and 1080 − 300 = 780.
TEST(BatchPlacement, CentredButKeptOnTheDesktop)
{
    const QRect desktop(0, 0, 1920, 1080);
    const QSize size(400, 300);
    // (frame, expected top-left)
    const std::vector<std::pair<QRect, QPoint>> table = {
        {QRect(0, 0, 1920, 1080), QPoint(760, 390)},
        {QRect(1700, 900, 600, 400), QPoint(1520, 780)}, // past right and bottom
        {QRect(-500, -400, 400, 300), QPoint(0, 0)},     // negative becomes 0
        {QRect(100, 100, 200, 100), QPoint(0, 0)},       // centre left of the desktop
    };
    for (const auto& [frame, expected] : table)
        EXPECT_EQ(CenteredOnDesktop(frame, size, desktop), expected) << frame.x() << "," << frame.y();
    // A window larger than the desktop keeps its top-left corner on it.
    EXPECT_EQ(CenteredOnDesktop(QRect(0, 0, 100, 100), QSize(2500, 1200), desktop), QPoint(0, 0));
}

// Constructing the adapter fills the load slot, but a dialog only appears on the first report.
// Leaving the scope empties the slot, and no progress dialog remains under the window.
TEST_F(ProgressTest, AnOperationThatReportsNothingShowsNoDialog)
{
    {
        CSetupCallbackForFileLoad load(&project, &mainWindow);
        EXPECT_TRUE(static_cast<bool>(project.m_imageLoadSlot));
        EXPECT_EQ(load.Dialog(), nullptr);
    }
    EXPECT_FALSE(static_cast<bool>(project.m_imageLoadSlot));
    EXPECT_TRUE(mainWindow.findChildren<CProgDlg*>().isEmpty());
}

// The list load reports percent, so 40 shows as 40. A report of 100 closes the dialog at once, and
// a later report opens a new one.
TEST_F(ProgressTest, AListLoadThatReportsAHundredClosesItsDialogAtOnce)
{
    CSetupCallbackForFileListLoad list(&project, &mainWindow);
    EXPECT_TRUE(project.m_listLoadSlot.Report(40.0));
    ASSERT_NE(list.Dialog(), nullptr);
    EXPECT_EQ(BarOf(list.Dialog()), 40);
    EXPECT_EQ(list.Dialog()->windowTitle(), LoadString(kStrListLoadCaption));
    EXPECT_TRUE(project.m_listLoadSlot.Report(100.0));
    EXPECT_EQ(list.Dialog(), nullptr);
    // A later report opens a new one.
    EXPECT_TRUE(project.m_listLoadSlot.Report(10.0));
    EXPECT_NE(list.Dialog(), nullptr);
}

// The image load reports fractions, so 0.25 shows as 25. The dialog is a window-modal child of the
// main window.
TEST_F(ProgressTest, CancelIsAnsweredAtTheNextReportOnly)
{
    CSetupCallbackForFileLoad load(&project, &mainWindow);
    EXPECT_TRUE(project.m_imageLoadSlot.Report(0.25));
    CProgDlg* dialog = load.Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &mainWindow);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), LoadString(kStrFileLoadCaption));
    EXPECT_EQ(BarOf(dialog), 25);

    CancelOf(dialog)->click();
    EXPECT_TRUE(dialog->isVisible()); // Cancel does not close it
    // After Cancel, the next report returns false once, and the bar still moves to that report's
    // position.
    EXPECT_FALSE(project.m_imageLoadSlot.Report(0.5));
    EXPECT_EQ(BarOf(dialog), 50);
    EXPECT_TRUE(project.m_imageLoadSlot.Report(0.75)); // the request was taken
    // A fraction of 1 is not "100 or more": the dialog stays to the end.
    EXPECT_TRUE(project.m_imageLoadSlot.Report(1.0));
    EXPECT_EQ(load.Dialog(), dialog);
    EXPECT_EQ(ShownPercent(dialog), 100);
}

TEST_F(ProgressTest, SavingHasItsOwnCaptionAndSlot)
{
    // Saving fills only the save slot; the load slot stays empty.
    CSetupCallbackForFileSave save(&project, &mainWindow);
    EXPECT_FALSE(static_cast<bool>(project.m_imageLoadSlot));
    EXPECT_TRUE(project.m_imageSaveSlot.Report(0.5));
    ASSERT_NE(save.Dialog(), nullptr);
    EXPECT_EQ(save.Dialog()->windowTitle(), LoadString(kStrFileSaveCaption));
}

// The second adapter takes over the load slot, so its reports reach only the second dialog. Its
// end empties the slot even though the first adapter still lives, and the first's end leaves it
// empty.
TEST_F(ProgressTest, ALaterAdapterReplacesTheSlotsAndEitherEndEmptiesThem)
{
    auto first = std::make_unique<CSetupCallbackForFileLoad>(&project, &mainWindow);
    {
        CSetupCallbackForFileLoad second(&project, &mainWindow);
        EXPECT_TRUE(project.m_imageLoadSlot.Report(0.5));
        EXPECT_EQ(first->Dialog(), nullptr);
        EXPECT_NE(second.Dialog(), nullptr);
    }
    EXPECT_FALSE(static_cast<bool>(project.m_imageLoadSlot));
    first.reset();
    EXPECT_FALSE(static_cast<bool>(project.m_imageLoadSlot));
}

// All five adapters are constructed with a null project and none crash; the fixture's project
// keeps empty slots.
TEST_F(ProgressTest, ANullProjectMakesTheAdaptersInert)
{
    CSetupCallbackForFileListLoad list(nullptr, &mainWindow);
    CSetupCallbackForFileLoad load(nullptr, &mainWindow);
    CSetupCallbackForFileSave save(nullptr, &mainWindow);
    CSetupCallbackForViewChange change(nullptr, &mainWindow, 7, true);
    CSetupCallbackForBatch batch(nullptr, &mainWindow, mainWindow.geometry());
    EXPECT_FALSE(static_cast<bool>(project.m_imageLoadSlot));
    EXPECT_EQ(project.m_batchEntrySlot.func, nullptr);
}

// Traced from the checks: a step reports 0..100 into the first half of the bar (40 shows as 20,
// 100 as 50). Snapshot storing fills the second half, 50 plus done/total × 50, so 1 of 2 is 75 and
// 0 of 0 stays 50. Cancel is hidden, and setting Cancelled still lets reports return true.
TEST_F(ProgressTest, ReprocessingFillsTheBarInTwoHalvesAndNeverCancels)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    {
        CSetupCallbackForViewChange change(&project, &mainWindow, 7, true);
        // Development needs RAW data; the other steps run.
        EXPECT_EQ(change.StepFlags(), (std::array<int, 7>{0, 1, 1, 1, 1, 1, 1}));
        EXPECT_FALSE(project.m_snapshotStoreSlot.Report(0, 1)); // no dialog yet

        EXPECT_TRUE(project.m_stepSlots[3].Report(40.0));
        CViewChangeProgDlg* dialog = change.Dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), LoadString(kStrViewChangeCaption));
        EXPECT_FALSE(CancelOf(dialog)->isVisibleTo(dialog));
        EXPECT_EQ(BarOf(dialog), 20);
        EXPECT_EQ(dialog->GetStage(), 4);
        for (int stage = 1; stage <= 7; ++stage)
            EXPECT_EQ(dialog->Marker(stage).isVisibleTo(dialog), stage == 4) << stage;
        EXPECT_EQ(dialog->StepIcon(1).IconId(), 188); // does not run
        EXPECT_EQ(dialog->StepIcon(4).IconId(), 131); // runs

        EXPECT_TRUE(project.m_snapshotStoreSlot.Report(1, 2));
        EXPECT_EQ(BarOf(dialog), 75);
        EXPECT_TRUE(project.m_snapshotStoreSlot.Report(0, 0)); // no division by zero
        EXPECT_EQ(BarOf(dialog), 50);

        dialog->Cancelled = true;
        EXPECT_TRUE(project.m_stepSlots[6].Report(100.0));
        EXPECT_EQ(BarOf(dialog), 50);
        EXPECT_EQ(dialog->GetStage(), 7);
    }
    // When the scope ends, every step slot and both snapshot slots are empty.
    for (const Progress& slot : project.m_stepSlots)
        EXPECT_FALSE(static_cast<bool>(slot));
    EXPECT_FALSE(static_cast<bool>(project.m_snapshotRestoreSlot));
    EXPECT_FALSE(static_cast<bool>(project.m_snapshotStoreSlot));
}

TEST_F(ProgressTest, SnapshotRestoreBlocksTheMainWindowAndClosesAtTheEnd)
{
    // With stage 4 and false, snapshot restoring gets its own window-modal dialog without Cancel.
    CSetupCallbackForViewChange change(&project, &mainWindow, 4, false);
    EXPECT_TRUE(project.m_snapshotRestoreSlot.Report(0, 0)); // an empty total counts as one
    CProgDlg* restore = change.RestoreDialog();
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->parentWidget(), &mainWindow);
    EXPECT_EQ(restore->windowModality(), Qt::WindowModal);
    EXPECT_EQ(restore->windowTitle(), LoadString(kStrProcessingCaption));
    EXPECT_FALSE(CancelOf(restore)->isVisibleTo(restore));
    EXPECT_EQ(BarOf(restore), 0);

    // 1 of 4 gives 25 on both the bar and the percent label; 4 of 4 closes the restore dialog, and
    // no view-change dialog exists either.
    EXPECT_TRUE(project.m_snapshotRestoreSlot.Report(1, 4));
    EXPECT_EQ(BarOf(restore), 25);
    EXPECT_EQ(ShownPercent(restore), 25);
    EXPECT_TRUE(project.m_snapshotRestoreSlot.Report(4, 4));
    EXPECT_EQ(change.RestoreDialog(), nullptr);
    EXPECT_EQ(change.Dialog(), nullptr);
}

class BatchTest : public ProgressTest
{
protected:
    // The batch dialog reads a static clock, so it is swapped for a virtual one here and the
    // previous clock is restored by the destructor.
    BatchTest() { previousClock = CBatchProgDlg::SetClock(&clock); }
    ~BatchTest() override { CBatchProgDlg::SetClock(previousClock); }

    // Calls the raw entry callback with its stored user pointer, in the same way the project
    // would.
    int NextFile(int index, int total, CImageFileInfo* entry, int status)
    {
        return project.m_batchEntrySlot.func(index, total, entry, status,
                                             project.m_batchEntrySlot.user);
    }

    platform::VirtualClock clock{1'000'000'000};
    platform::Clock* previousClock = nullptr;
};

TEST_F(BatchTest, TheNextFileOpensTheDialogAndShowsCountsAndTimes)
{
    CSetupCallbackForBatch batch(&project, &mainWindow, QRect(0, 0, 800, 600));
    EXPECT_EQ(batch.Dialog(), nullptr);

    CImageFileInfo entry;
    entry.m_path = "/photos/day/IMG_0001.tif";
    // Time that passes before the dialog opens is not counted: elapsed shows zero at the first
    // file.
    clock.Advance(90'061'000); // the dialog starts its clock when it opens
    EXPECT_EQ(NextFile(0, 5, &entry, 0), 1);
    CBatchProgDlg* dialog = batch.Dialog();
    ASSERT_NE(dialog, nullptr);
    // Done and total counts are right-aligned in three characters, and only the file name of the
    // path is shown.
    EXPECT_EQ(LabelOf(dialog, 1190), QStringLiteral("  0"));
    EXPECT_EQ(LabelOf(dialog, 1191), QStringLiteral("  5"));
    EXPECT_EQ(LabelOf(dialog, 1028), QStringLiteral("IMG_0001.tif"));
    EXPECT_EQ(LabelOf(dialog, 1192), QStringLiteral("00 : 00 : 00"));
    EXPECT_EQ(LabelOf(dialog, 1029), QString());

    clock.Advance(90'061'000);
    // 90061 s for 2 of 5 files shows elapsed as 25:01:01 and remaining as 135091.5 s rounded up.
    // Status 1 shows the save-failed text, and a null entry keeps the previous file name.
    EXPECT_EQ(NextFile(2, 5, nullptr, 1), 1);
    EXPECT_EQ(LabelOf(dialog, 1192), QStringLiteral("25 : 01 : 01"));
    EXPECT_EQ(LabelOf(dialog, 1193), FormatDuration(90'061 * 3 / 2 + 1));
    EXPECT_EQ(LabelOf(dialog, 1029), LoadString(kStrBatchSaveFailed));
    EXPECT_EQ(LabelOf(dialog, 1028), QStringLiteral("IMG_0001.tif"));
}

TEST_F(BatchTest, NoFileDoneLeavesTheRemainingTimeAlone)
{
    CSetupCallbackForBatch batch(&project, &mainWindow, QRect(0, 0, 800, 600));
    EXPECT_EQ(NextFile(0, 3, nullptr, 0), 1);
    const QString before = LabelOf(batch.Dialog(), 1193);
    // With none done, the remaining label keeps its text while elapsed still advances to 500 s.
    clock.Advance(500'000);
    EXPECT_EQ(NextFile(0, 3, nullptr, 0), 1);
    EXPECT_EQ(LabelOf(batch.Dialog(), 1193), before);
    EXPECT_EQ(LabelOf(batch.Dialog(), 1192), FormatDuration(500));
}

TEST_F(BatchTest, ImagesOfUnderASecondStillShowTimeRemaining)
{
    // Eight images of 0.4 s each: after four, 1.6 s is gone and 1.6 s is
    // left, which the window shows as the 2 seconds it is still to run.
    CSetupCallbackForBatch batch(&project, &mainWindow, QRect(0, 0, 800, 600));
    EXPECT_EQ(NextFile(0, 8, nullptr, 0), 1);
    CBatchProgDlg* dialog = batch.Dialog();
    ASSERT_NE(dialog, nullptr);
    // (images done, elapsed, remaining)
    const std::vector<std::tuple<int, const char*, const char*>> table = {
        {1, "00 : 00 : 00", "00 : 00 : 03"}, {2, "00 : 00 : 00", "00 : 00 : 03"},
        {3, "00 : 00 : 01", "00 : 00 : 02"}, {4, "00 : 00 : 01", "00 : 00 : 02"},
        {5, "00 : 00 : 02", "00 : 00 : 02"}, {7, "00 : 00 : 02", "00 : 00 : 01"},
        {8, "00 : 00 : 03", "00 : 00 : 00"},
    };
    int done = 0;
    for (const auto& [next, elapsed, remaining] : table)
    {
        // Advances 400 ms for each image since the previous row; the step from 5 to 7 adds 800 ms.
        // Traced: after 1 image, 0.4 s is shown as 0 and 2.8 s left as 3. After 5, 2.0 s and 1.2 s
        // left rounded up to 2. After 8, 3.2 s shows as 3 and nothing remains.
        clock.Advance(400 * (next - done));
        done = next;
        EXPECT_EQ(NextFile(done, 8, nullptr, 0), 1);
        EXPECT_EQ(LabelOf(dialog, 1192), QString::fromUtf8(elapsed)) << done;
        EXPECT_EQ(LabelOf(dialog, 1193), QString::fromUtf8(remaining)) << done;
    }
}

TEST_F(BatchTest, StagesMoveTheBarAndTheCurrentIcon)
{
    CSetupCallbackForBatch batch(&project, &mainWindow, QRect(0, 0, 800, 600));
    EXPECT_EQ(NextFile(0, 1, nullptr, 0), 1);
    CBatchProgDlg* dialog = batch.Dialog();
    // The step flags mark which stages run; stage 5 is off here, and its labels are disabled
    // accordingly.
    project.m_batchStepsSlot.func({0, 0, 1, 1, 0, 0, 0}, project.m_batchStepsSlot.user);
    EXPECT_EQ(dialog->StageIcon(5).IconId(), 180); // does not run
    EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("1187"))->isEnabled());
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("1186"))->isEnabled());

    // Traced from the checks: the stage that reports last gets icon 157 and the stage before it
    // turns to 158. Load and save report fractions (0.5 gives 50) and steps report percent (30
    // gives 30).
    EXPECT_TRUE(project.m_imageLoadSlot.Report(0.5)); // stage 8, a fraction
    EXPECT_EQ(BarOf(dialog), 50);
    EXPECT_EQ(dialog->StageIcon(8).IconId(), 157);
    EXPECT_TRUE(project.m_stepSlots[3].Report(30.0)); // stage 4, percent
    EXPECT_EQ(BarOf(dialog), 30);
    EXPECT_EQ(dialog->StageIcon(8).IconId(), 158);
    EXPECT_EQ(dialog->StageIcon(4).IconId(), 157);
    EXPECT_TRUE(project.m_imageSaveSlot.Report(1.0)); // stage 9
    EXPECT_EQ(BarOf(dialog), 100);
    EXPECT_EQ(dialog->StageIcon(4).IconId(), 158);
    EXPECT_EQ(dialog->StageIcon(9).IconId(), 157);
}

TEST_F(BatchTest, CancelStopsTheBatchAtTheNextReportAndTheDialogStays)
{
    {
        CSetupCallbackForBatch batch(&project, &mainWindow, QRect(0, 0, 800, 600));
        EXPECT_EQ(NextFile(0, 2, nullptr, 0), 1);
        CBatchProgDlg* dialog = batch.Dialog();
        // The Cancel button's caption is compared as a literal string.
        EXPECT_EQ(CancelOf(dialog)->text(), QStringLiteral("中止"));
        CancelOf(dialog)->click();
        // Like the other dialogs, Cancel is answered by the next report alone; the report after
        // that returns true again.
        EXPECT_FALSE(project.m_stepSlots[4].Report(10.0));
        EXPECT_TRUE(project.m_stepSlots[4].Report(20.0));
        CancelOf(dialog)->click();
        // A second Cancel makes the next-file callback return 0, which stops the batch; the dialog
        // stays open until the adapter ends.
        EXPECT_EQ(NextFile(1, 2, nullptr, 0), 0);
        EXPECT_EQ(batch.Dialog(), dialog);
        EXPECT_TRUE(dialog->isVisible());
    }
    // Leaving the scope clears both batch function pointers and the load and save slots, and no
    // CProgDlg child of the main window remains.
    EXPECT_EQ(project.m_batchEntrySlot.func, nullptr);
    EXPECT_EQ(project.m_batchStepsSlot.func, nullptr);
    EXPECT_FALSE(static_cast<bool>(project.m_imageLoadSlot));
    EXPECT_FALSE(static_cast<bool>(project.m_imageSaveSlot));
    EXPECT_TRUE(mainWindow.findChildren<CProgDlg*>().isEmpty());
}

} // namespace
