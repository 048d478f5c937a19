// The panel interface: the update guard, one undo step per edit, undo and
// redo in order, parameter import and reset, notifications to the frame.

#include "app/panels/ViewCommon.h"

#include "correction/BaseDoc.h"
#include "correction/FilterDoc.h"
#include "tests/support/RecordingMessageSink.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWidget>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

// A step panel as the panels are written: one control, the panel's own
// filter document, the edit pattern in the control's handler.
class FilterPanel : public QWidget, public CViewCommon
{
public:
    // The spin box is created and connected before SetDataValid, so nothing can sync with controls
    // that do not exist yet. The message set here is the first value of every notification this
    // panel sends, as kChanged below expects.
    explicit FilterPanel(QWidget* parent = nullptr) : QWidget(parent), CViewCommon(this)
    {
        m_radius = new QSpinBox(this);
        m_radius->setRange(0, 1000);
        // Every value change reaches the handler, including the ones writeControls makes. The
        // IsUpdating check at the top of OnRadiusChanged is what keeps those from becoming edits.
        connect(m_radius, &QSpinBox::valueChanged, this, [this](int) { OnRadiusChanged(); });
        SetDataValid();
        SetNotifyMessage(UWM_FILTERVIEW_NOTIFY);
    }

    // Undo, redo, import and reset act on the document returned here. ApplyDocument only counts
    // its calls, so the tests can tell how often the document was applied.
    CBaseDoc* GetDocument() override { return &m_doc; }
    void ApplyDocument() override { ++applied; }
    std::string GetSectionName() const override { return "FilterView"; }
    bool GetPreview() const override { return m_preview; }
    void SetPreview(bool on) override { m_preview = on; }

    // A user's drag: every step of it goes through the handler.
    void Drag(std::initializer_list<int> values)
    {
        for (int value : values)
            m_radius->setValue(value);
        // Closing the edit here is why a whole drag is one undo step. The next Drag then starts a
        // new edit, and its first value saves a new state.
        EndEdit();
    }

    // The control reporting its value again without a change, as a numeric
    // field does when the focus leaves it after Enter.
    void ReportAgain() { OnRadiusChanged(); EndEdit(); }

    // A change made first and then recorded with the state taken before it,
    // as the panels that compare before and after do.
    void ChangeThenSave(int radius)
    {
        // The snapshot is taken before the change but handed to SaveUndoState after it.
        // AStateSavedAfterItsChangeIsOneStep relies on this order.
        const std::unique_ptr<CBaseDoc> before = m_doc.Clone();
        m_doc.GetParams().Radius = radius;
        SaveUndoState(*before);
    }

    int Radius() const { return m_doc.GetParams().Radius; }
    int ShownRadius() const { return m_radius->value(); }

    CFilterDoc m_doc;
    int applied = 0;
    int writes = 0;
    bool nestedAnswer = false;

protected:
    // Copies the control into the document. Returning true reports that the read succeeded.
    bool readControls() override
    {
        m_doc.GetParams().Radius = m_radius->value();
        return true;
    }
    // setValue fires valueChanged while the update is running, so OnRadiusChanged returns at once.
    // No undo state is saved and nothing is applied.
    void writeControls() override
    {
        ++writes;
        m_radius->setValue(m_doc.GetParams().Radius);
        // A refresh that triggers another refresh does nothing.
        nestedAnswer = UpdateControls(false);
    }

private:
    // Each step of an edit reads the controls into the document and applies it. The undo state is
    // saved only when BeginEdit returns 0, and then before the document changes. In the drag test,
    // values 10, 20 and 30 give three applies but one undo step.
    void OnRadiusChanged()
    {
        if (IsUpdating())
            return;
        if (BeginEdit() == 0)
            SaveUndoState(m_doc);
        UpdateControls(true);
        ApplyDocument();
    }

    QSpinBox* m_radius;
    bool m_preview = true;
};

// A panel without a document, as the file-list and batch panels.
class ListPanel : public QWidget, public CViewCommon
{
public:
    explicit ListPanel(QWidget* parent) : QWidget(parent), CViewCommon(this)
    {
        SetNotifyMessage(UWM_FILEVIEW_NOTIFY);
    }
};

using Notification = std::tuple<int, int, qint64>;

// Turns each signal the spy recorded into a tuple of message, code and value. It then clears the
// spy, so the next check sees only notifications sent since this one.
std::vector<Notification> Taken(QSignalSpy& spy)
{
    std::vector<Notification> out;
    for (const QList<QVariant>& args : spy)
        out.emplace_back(args[0].toInt(), args[1].toInt(), args[2].toLongLong());
    spy.clear();
    return out;
}

// The one notification a finished edit, an undo or a redo sends, with 0 as its value.
const Notification kChanged{UWM_FILTERVIEW_NOTIFY, static_cast<int>(PanelNotify::Changed), 0};

class ViewCommonTest : public testing::Test
{
protected:
    // The frame is declared first so the panel is built inside it; notifications are only sent
    // from a panel that has a frame. The spy is declared last, so it is destroyed before the panel
    // it listens to.
    QWidget frame;
    FilterPanel panel{&frame};
    QSignalSpy spy{panel.Notifier(), &CViewNotifier::notify};
};

// The flag is set to 1 before each guard, yet it ends at 0. So the guard clears it rather than
// restoring the old value, on an early return, a normal return and a thrown exception alike.
TEST(CStFlagTest, ClearsTheFlagOnEveryWayOut)
{
    int flag = 0;
    auto leaveEarly = [&flag](bool early) {
        flag = 1;
        CStFlag guard(flag);
        if (early)
            return 1;
        EXPECT_EQ(flag, 1);
        return 2;
    };
    EXPECT_EQ(leaveEarly(true), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(leaveEarly(false), 2);
    EXPECT_EQ(flag, 0);

    try
    {
        flag = 1;
        CStFlag guard(flag);
        throw std::runtime_error("stop");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(flag, 0);
}

// Three values give three applies but one Changed notification and one undo step. Undo restores 0,
// applies once more (4 in all) and rewrites the control without saving a new step.
TEST_F(ViewCommonTest, ADragSavesTheUndoStateOnceAndUndoGoesBackToBeforeIt)
{
    panel.Drag({10, 20, 30});
    EXPECT_EQ(panel.Radius(), 30);
    EXPECT_EQ(panel.applied, 3);
    EXPECT_EQ(Taken(spy), std::vector<Notification>{kChanged});
    EXPECT_FALSE(panel.IsEditing());

    ASSERT_TRUE(panel.CanUndo());
    panel.Undo();
    EXPECT_EQ(panel.Radius(), 0);
    EXPECT_EQ(panel.ShownRadius(), 0);
    EXPECT_EQ(panel.applied, 4);
    EXPECT_FALSE(panel.CanUndo());
    EXPECT_TRUE(panel.CanRedo());
    EXPECT_EQ(Taken(spy), std::vector<Notification>{kChanged});

    panel.Redo();
    EXPECT_EQ(panel.Radius(), 30);
    EXPECT_EQ(panel.ShownRadius(), 30);
    EXPECT_TRUE(panel.CanUndo());
    EXPECT_FALSE(panel.CanRedo());
    EXPECT_EQ(Taken(spy), std::vector<Notification>{kChanged});
}

// UpdateControls(false) writes the document's 55 into the control. The setValue it makes does not
// reach the edit path, so there is no undo step, no apply and no notification.
TEST_F(ViewCommonTest, ControlsWrittenByThePanelSaveNoUndoState)
{
    panel.m_doc.GetParams().Radius = 55;
    EXPECT_TRUE(panel.UpdateControls(false));
    EXPECT_EQ(panel.ShownRadius(), 55);
    EXPECT_EQ(panel.writes, 1); // the nested refresh did nothing
    EXPECT_TRUE(panel.nestedAnswer);
    EXPECT_FALSE(panel.IsUpdating());
    EXPECT_FALSE(panel.CanUndo());
    EXPECT_EQ(panel.applied, 0);
    EXPECT_TRUE(Taken(spy).empty());
}

// The three drags leave the states 0, 10, 25 and 40. Undo walks them back in reverse and redo
// walks them forward again.
TEST_F(ViewCommonTest, EditsAreUndoneAndRedoneInOrder)
{
    panel.Drag({10});
    panel.Drag({20, 25});
    panel.Drag({40});
    for (int expected : {25, 10, 0})
    {
        ASSERT_TRUE(panel.CanUndo());
        panel.Undo();
        EXPECT_EQ(panel.Radius(), expected);
        EXPECT_EQ(panel.ShownRadius(), expected);
    }
    EXPECT_FALSE(panel.CanUndo());
    for (int expected : {10, 25, 40})
    {
        ASSERT_TRUE(panel.CanRedo());
        panel.Redo();
        EXPECT_EQ(panel.Radius(), expected);
        EXPECT_EQ(panel.ShownRadius(), expected);
    }
    EXPECT_FALSE(panel.CanRedo());

    // A new edit after an undo drops the redo steps.
    panel.Undo();
    // After two undos the radius is 10. Dragging to 50 drops the redo steps, and undoing it lands
    // back on 10.
    panel.Undo();
    panel.Drag({50});
    EXPECT_FALSE(panel.CanRedo());
    panel.Undo();
    EXPECT_EQ(panel.Radius(), 10);
}

// ReportAgain calls SaveUndoState with an unchanged document, and this is not counted as a step.
// So the one undo still returns to the state before the drag.
TEST_F(ViewCommonTest, AReportThatChangesNothingIsNoStepAndKeepsTheRedoSteps)
{
    panel.Drag({10});
    panel.ReportAgain();
    ASSERT_TRUE(panel.CanUndo());
    panel.Undo();
    EXPECT_EQ(panel.Radius(), 0); // the change itself, not the report after it
    EXPECT_FALSE(panel.CanUndo());

    panel.ReportAgain();
    EXPECT_FALSE(panel.CanUndo());
    ASSERT_TRUE(panel.CanRedo());
    panel.Redo();
    EXPECT_EQ(panel.Radius(), 10);

    // A change after the saved state counts though nothing saved it since.
    panel.Undo();
    panel.ReportAgain();
    // The document is changed with no save and no edit. CanUndo still turns true and CanRedo
    // false, so both follow the document's current contents and not only the calls made.
    panel.m_doc.GetParams().Radius = 33;
    EXPECT_TRUE(panel.CanUndo());
    EXPECT_FALSE(panel.CanRedo());
    panel.Undo();
    EXPECT_EQ(panel.Radius(), 0);
}

// A state saved after the change it comes before: the report before it
// changed nothing, so there is one step, not two.
TEST_F(ViewCommonTest, AStateSavedAfterItsChangeIsOneStep)
{
    // The report saves nothing new. ChangeThenSave(10) saves the state with radius 0, and
    // ChangeThenSave(20) saves the one with radius 10. The two undos therefore give 10, then 0.
    panel.ReportAgain();
    panel.ChangeThenSave(10);
    panel.ChangeThenSave(20);
    panel.Undo();
    EXPECT_EQ(panel.Radius(), 10);
    panel.Undo();
    EXPECT_EQ(panel.Radius(), 0);
    EXPECT_FALSE(panel.CanUndo());
}

TEST_F(ViewCommonTest, TheOldestStepsGoBeyondTheLimit)
{
    // With N equal to kMaxUndoSteps, drags 1 through N+5 are made. Only N undos succeed, going
    // from N+5 down to 5, so the first five states are gone.
    const int steps = static_cast<int>(CViewCommon::kMaxUndoSteps) + 5;
    for (int i = 1; i <= steps; ++i)
        panel.Drag({i});
    int undone = 0;
    while (panel.CanUndo())
    {
        panel.Undo();
        ++undone;
    }
    EXPECT_EQ(undone, static_cast<int>(CViewCommon::kMaxUndoSteps));
    EXPECT_EQ(panel.Radius(), steps - static_cast<int>(CViewCommon::kMaxUndoSteps));
}

TEST_F(ViewCommonTest, UndoAndRedoOnlyActWhenTheirStateIsHeld)
{
    panel.Undo(); // nothing to undo
    panel.Redo(); // nothing to redo
    EXPECT_EQ(panel.applied, 0);
    EXPECT_TRUE(Taken(spy).empty());

    panel.Drag({10});
    panel.Undo();
    panel.Redo();
    const int applied = panel.applied;
    // After Undo and Redo the panel holds the state it started from. A second Redo neither changes
    // the document nor applies it.
    panel.Redo(); // the undo state is held again: redo does nothing
    EXPECT_EQ(panel.Radius(), 10);
    EXPECT_EQ(panel.applied, applied);
}

TEST_F(ViewCommonTest, TakingTheControlsOverDropsUndoAndRedo)
{
    panel.Drag({10});
    // SyncData(false) reads the controls into the document and clears both undo and redo.
    // SyncData(true) goes the other way and writes the document into the control.
    panel.SyncData(false);
    EXPECT_FALSE(panel.CanUndo());
    EXPECT_FALSE(panel.CanRedo());

    panel.m_doc.GetParams().Radius = 70;
    panel.SyncData(true);
    EXPECT_EQ(panel.ShownRadius(), 70);
}

TEST(ViewCommonDataValid, NothingIsSyncedBeforeTheControlsExist)
{
    QWidget frame;
    ListPanel panel(&frame);
    struct Probe : CViewCommon
    {
        // A panel with no widget. SyncData writes nothing until SetDataValid has been called, and
        // one write after it.
        Probe() : CViewCommon(nullptr) {}
        void writeControls() override { ++writes; }
        int writes = 0;
    } probe;
    probe.SyncData(true);
    EXPECT_EQ(probe.writes, 0);
    probe.SetDataValid();
    probe.SyncData(true);
    EXPECT_EQ(probe.writes, 1);
}

TEST_F(ViewCommonTest, EveryNotifyOperationSendsItsCode)
{
    // Captureless lambdas convert to plain function pointers, so they can sit in one table. Taken
    // empties the spy after each send, so every code is checked alone, and the streamed code names
    // the row that fails.
    const std::vector<std::pair<void (*)(CViewCommon&), PanelNotify>> table = {
        {[](CViewCommon& v) { v.NotifyRefresh(); }, PanelNotify::Refresh},
        {[](CViewCommon& v) { v.NotifyPreview(true); }, PanelNotify::PreviewOn},
        {[](CViewCommon& v) { v.NotifyPreview(false); }, PanelNotify::PreviewOff},
        {[](CViewCommon& v) { v.NotifyChanged(); }, PanelNotify::Changed},
        {[](CViewCommon& v) { v.NotifyOk(); }, PanelNotify::Ok},
        {[](CViewCommon& v) { v.NotifyCancel(); }, PanelNotify::Cancel},
        {[](CViewCommon& v) { v.NotifyCompareOn(); }, PanelNotify::CompareOn},
        {[](CViewCommon& v) { v.NotifyCompareOff(); }, PanelNotify::CompareOff},
    };
    for (const auto& [send, code] : table)
    {
        send(panel);
        EXPECT_EQ(Taken(spy), (std::vector<Notification>{
                                  {UWM_FILTERVIEW_NOTIFY, static_cast<int>(code), 0}}))
            << static_cast<int>(code);
    }
}

TEST(ViewCommonNotify, NothingIsSentWithoutMessageOrFrame)
{
    QWidget frame;
    FilterPanel placed(&frame);
    // A message of 0 stops sending even in a frame, as a panel with no parent does.
    placed.SetNotifyMessage(0);
    QSignalSpy placedSpy(placed.Notifier(), &CViewNotifier::notify);
    placed.NotifyOk();
    EXPECT_EQ(placedSpy.count(), 0);

    FilterPanel alone; // not in a frame yet
    QSignalSpy aloneSpy(alone.Notifier(), &CViewNotifier::notify);
    alone.NotifyOk();
    EXPECT_EQ(aloneSpy.count(), 0);
}

class ViewCommonFileTest : public ViewCommonTest
{
protected:
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    // Saves a separate document with the given radius, so the panel's own document is untouched
    // until the import.
    std::string WriteParamFile(int radius) const
    {
        CFilterDoc doc;
        doc.GetParams().Radius = radius;
        const std::string path = Path("params.qzp");
        const CBaseDoc* docs[] = {&doc};
        EXPECT_TRUE(SaveParamFile(path, docs));
        return path;
    }

    QTemporaryDir dir;
    testsupport::RecordingMessageSink sink;
};

TEST_F(ViewCommonFileTest, ImportLoadsTheFileAfterSavingTheUndoState)
{
    // The file's radius of 123 is loaded and applied once with no message. The undo state saved
    // before loading leads back to 0.
    const std::string path = WriteParamFile(123);
    EXPECT_TRUE(panel.ImportParameters(path));
    EXPECT_EQ(panel.Radius(), 123);
    EXPECT_EQ(panel.ShownRadius(), 123);
    EXPECT_EQ(panel.applied, 1);
    EXPECT_TRUE(sink.messages.empty());
    panel.Undo();
    EXPECT_EQ(panel.Radius(), 0);
}

TEST_F(ViewCommonFileTest, AFileThatCannotBeReadIsReportedAndChangesNothing)
{
    // The radius of 7 set here is the value the failed import must keep, with no undo step, apply
    // or notification. A single message with kStrParamFileNotFound is the only effect.
    panel.m_doc.GetParams().Radius = 7;
    EXPECT_FALSE(panel.ImportParameters(Path("missing.qzp")));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].stringId, kStrParamFileNotFound);
    EXPECT_EQ(panel.Radius(), 7);
    EXPECT_FALSE(panel.CanUndo());
    EXPECT_EQ(panel.applied, 0);
    EXPECT_TRUE(Taken(spy).empty());
}

TEST_F(ViewCommonFileTest, PanelsWithoutADocumentImportAndResetNothing)
{
    // A panel with no document refuses the import and gives no message. Reset and undo change
    // nothing.
    ListPanel list(&frame);
    EXPECT_FALSE(list.ImportParameters(WriteParamFile(5)));
    list.ResetParameters();
    list.Undo();
    EXPECT_FALSE(list.CanUndo());
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ViewCommonFileTest, ResetSavesTheUndoStateAndRestoresTheDefaults)
{
    // Reset saves the state with radius 300 before loading the defaults, so one undo returns to
    // 300.
    panel.Drag({300});
    panel.ResetParameters();
    EXPECT_EQ(panel.Radius(), CFilterDoc::DefaultParams().Radius);
    EXPECT_EQ(panel.ShownRadius(), CFilterDoc::DefaultParams().Radius);
    panel.Undo();
    EXPECT_EQ(panel.Radius(), 300);
}

TEST_F(ViewCommonFileTest, TheImportDialogSetsTheSharedPathOnlyOnOk)
{
    std::string shared = Path("old.qzp");
    panel.SetParameterPath(&shared);
    const std::string chosen = WriteParamFile(42);

    QString askedFolder;
    QString askedName;
    std::optional<QString> answer;
    // The chooser is swapped for a lambda that records its arguments. The previous chooser is
    // restored at the end. An empty answer acts as Cancel: the shared path stays, and it is split
    // into the folder and file name offered.
    const auto previous = CViewCommon::SetParameterFileChooser(
        [&](QWidget*, const QString& folder, const QString& name, const QString& filter) {
            askedFolder = folder;
            askedName = name;
            EXPECT_TRUE(filter.contains(QStringLiteral("(*.qzp)")));
            return answer;
        });

    panel.ImportParametersDialog(); // Cancel
    EXPECT_EQ(shared, Path("old.qzp"));
    EXPECT_EQ(askedName, QStringLiteral("old.qzp"));
    EXPECT_EQ(askedFolder.toStdString() + "old.qzp", Path("old.qzp"));
    EXPECT_EQ(panel.Radius(), 0);

    // On OK the shared path becomes the chosen file, and that file, radius 42, is imported.
    answer = QString::fromStdString(chosen);
    panel.ImportParametersDialog();
    EXPECT_EQ(shared, chosen);
    EXPECT_EQ(panel.Radius(), 42);

    CViewCommon::SetParameterFileChooser(previous);
}

TEST_F(ViewCommonFileTest, PreviewSettingIsReadFromThePanelsSection)
{
    const std::string withKey = Path("with.ini");
    std::ofstream(withKey) << "[FilterView]\nfPreview=0\n";
    const std::string withoutKey = Path("without.ini");
    std::ofstream(withoutKey) << "[FilterView]\nOther=1\n";

    // The settings are read from the section named by GetSectionName. The file without fPreview is
    // loaded first, so the true set at construction is seen before fPreview=0 turns it off.
    panel.LoadSettings(withoutKey);
    EXPECT_TRUE(panel.GetPreview());
    panel.LoadSettings(withKey);
    EXPECT_FALSE(panel.GetPreview());
}

} // namespace
