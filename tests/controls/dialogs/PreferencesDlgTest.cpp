/*
 * Tests the preferences dialog as RunPreferencesDialog runs it; the run returns 1 after OK and 0
 * after Cancel. Each test schedules its steps with WhenShown, a zero-delay timer that finds the
 * visible CNewProjectDlg once the modal loop runs, acts on controls found by their id as object
 * name, and must close the dialog. The fixture puts the global settings, the UseOsCmm flag and a
 * two-display FakeMonitorList into known states and restores the first two afterwards.
 * RecordingMessageSink records messages and gives a chosen answer to each. The checks cover which
 * controls show, what OK and Cancel store, the refresh callback, display switching, the file
 * choosers, and that the manual names no hidden setting.
 */
#include "controls/dialogs/PreferencesDlg.h"

#include "controls/support/FileFilter.h"

#include "controls/dialogs/MonitorList.h"
#include "controls/support/StringTable.h"
#include "core/GlobalSettings.h"
#include "core/PathUtils.h"
#include "core/UseOsCmm.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

using testsupport::RecordingMessageSink;
using testsupport::PrivateUserFolders;

namespace {

// A monitor object with a list of displays, of which only some answer
// over DDC/CI. Like the real one, it switches to a display it was asked
// for even when that display does not answer.
class FakeMonitorList : public IMonitorList
{
public:
    // The text for each display, shown in the list after its index plus one.
    std::vector<std::string> descriptions;
    // Whether the display at the same index answers; an index past the end of this list counts as
    // silent.
    std::vector<bool> answers;
    int current = 0;
    // Every index SelectMonitor was called with, in order, valid or not.
    std::vector<int> selectCalls;

    std::vector<std::string> GetMonitorDescriptions() const override { return descriptions; }
    int GetCurrentMonitorIndex() const override { return current; }
    // An index outside the list is refused and changes nothing. A valid index becomes current
    // first, and only then is the answer returned, so a call that fails still switches the
    // display.
    bool SelectMonitor(int index) override
    {
        selectCalls.push_back(index);
        if (index < 0 || index >= static_cast<int>(descriptions.size()))
            return false;
        current = index;
        return index < static_cast<int>(answers.size()) && answers[index];
    }
};

// The shown preferences dialog, or null.
CNewProjectDlg* ShownDialog()
{
    // Returns the first visible top-level CNewProjectDlg; a hidden or closed one does not count.
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        if (auto* dialog = qobject_cast<CNewProjectDlg*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Finds a control by the object name that holds its id; a missing control is reported with that
// id.
template <class T> T* Child(QWidget* dialog, const char* id)
{
    T* child = dialog->findChild<T*>(QLatin1String(id));
    EXPECT_NE(child, nullptr) << id;
    return child;
}

// Runs `steps` on the dialog once it shows. The dialog must be closed by
// the steps; when it is still open afterwards, Cancel closes it so that no
// test hangs, and the test fails.
void WhenShown(std::function<void(CNewProjectDlg&)> steps)
{
    // A zero-delay timer fires only once the event loop runs, which here is the dialog's own modal
    // loop, so the steps see the dialog already shown.
    QTimer::singleShot(0, [steps = std::move(steps)] {
        CNewProjectDlg* dialog = ShownDialog();
        ASSERT_NE(dialog, nullptr);
        // QPointer becomes null if the steps destroy the dialog, so the check after them never
        // touches a deleted object.
        const QPointer<CNewProjectDlg> guard(dialog);
        steps(*dialog);
        if (guard && guard->isVisible())
        {
            ADD_FAILURE() << "the dialog is still open";
            guard->reject();
        }
    });
}

// Every per-user folder inside a private temporary tree; the record and the
// colour engine put back afterwards.
class PreferencesDlgTest : public ::testing::Test
{
protected:
    // m_saved is read before the settings change, so the destructor restores the caller's values.
    // Every test starts with AverageSize 3, DisplayIndex 1, SkipInitMsg 0 and UseOsCmm 1, with the
    // second of two answering displays current.
    PreferencesDlgTest()
        : m_saved(GetGlobalSettings()),
          m_savedUseOsCmm(UseOsCmm.load())
    {
        GlobalSettings s = DefaultGlobalSettings();
        s.AverageSize = 3;
        s.DisplayIndex = 1;
        s.SkipInitMsg = 0;
        SetGlobalSettings(s);
        UseOsCmm = 1;
        m_monitor.descriptions = {"Alpha 24", "Beta 27"};
        m_monitor.answers = {true, true};
        m_monitor.current = 1;
    }
    // Also clears the file chooser hook, so one test's fake does not reach later tests.
    ~PreferencesDlgTest() override
    {
        SetGlobalSettings(m_saved);
        UseOsCmm = m_savedUseOsCmm;
        SetOpenFileChooser({});
    }

    PrivateUserFolders m_dir;
    GlobalSettings m_saved;
    int m_savedUseOsCmm;
    FakeMonitorList m_monitor;
};

// The display list numbers its entries from 1 ("1: Alpha 24") and preselects index 1, matching the
// current display. Cancel returns 0 and shows no message.
TEST_F(PreferencesDlgTest, ShowsTheThreeSettingsAndListsTheDisplaysNumberedFromOne)
{
    RecordingMessageSink sink;
    WhenShown([](CNewProjectDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("環境設定"));
        auto* engine = Child<QCheckBox>(&dialog, "1305");
        EXPECT_TRUE(engine->isVisible());
        EXPECT_TRUE(engine->text().contains(QStringLiteral("LittleCMS")));
        EXPECT_TRUE(engine->isChecked());
        auto* displays = Child<QComboBox>(&dialog, "1362");
        EXPECT_TRUE(displays->isVisible());
        ASSERT_EQ(displays->count(), 2);
        EXPECT_EQ(displays->itemText(0), QStringLiteral("1: Alpha 24"));
        EXPECT_EQ(displays->itemText(1), QStringLiteral("2: Beta 27"));
        EXPECT_EQ(displays->currentIndex(), 1);
        EXPECT_TRUE(Child<QCheckBox>(&dialog, "1405")->isVisible());
        // The template's hidden controls are there, never shown.
        for (const char* id : {"1166", "1169", "1174", "1177", "1178", "1264", "1181", "1206"})
        {
            QWidget* hidden = Child<QWidget>(&dialog, id);
            EXPECT_FALSE(hidden->isVisible()) << id;
        }
        dialog.reject();
    });
    EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor), 0);
    EXPECT_TRUE(sink.messages.empty());
}

// OK stores the checked box 1405 as SkipInitMsg 1. AverageSize and DisplayIndex keep whatever they
// held, even values such as 0 or 4.
TEST_F(PreferencesDlgTest, OkStoresTheVisibleSettingsAndKeepsWhatHiddenListsDoNotSelect)
{
    struct Case
    {
        int averageSize;
        int displayIndex;
        bool withMonitor;
        bool emptyMonitorList;
    };
    const Case cases[] = {
        {3, 1, true, false},
        {0, 1, true, false},
        {2, 4, false, false},
        {1, 3, true, true},
    };
    for (const Case& c : cases)
    {
        GlobalSettings s = GetGlobalSettings();
        s.AverageSize = c.averageSize;
        s.DisplayIndex = c.displayIndex;
        SetGlobalSettings(s);
        // A copy, so one case's calls and its emptied list do not reach the fixture's monitor.
        FakeMonitorList monitor = m_monitor;
        if (c.emptyMonitorList)
            monitor.descriptions.clear();
        // The sink answers Yes to any question, which lets the empty-list case finish with OK.
        RecordingMessageSink sink(kMessageYes);

        WhenShown([](CNewProjectDlg& dialog) {
            Child<QCheckBox>(&dialog, "1405")->setChecked(true);
            Child<QPushButton>(&dialog, "1")->click();
        });
        EXPECT_EQ(RunPreferencesDialog(nullptr, true, c.withMonitor ? &monitor : nullptr), 1);

        const GlobalSettings after = GetGlobalSettings();
        EXPECT_EQ(after.AverageSize, c.averageSize);
        EXPECT_EQ(after.DisplayIndex, c.displayIndex);
        EXPECT_EQ(after.SkipInitMsg, 1);
        // Put back, so the next case starts from SkipInitMsg 0 again.
        SetSkipInitMsg(0);
        // A monitor object listing no display is still asked; its refusal
        // is answered Yes here.
        EXPECT_EQ(sink.messages.size(), c.emptyMonitorList ? 1u : 0u);
        if (c.emptyMonitorList)
        {
            EXPECT_EQ(sink.messages[0].stringId, 3050);
            EXPECT_EQ(sink.messages[0].buttons, MessageButtons::YesNo);
        }
    }
}

// Cancel after changing all three shown controls: no setting, engine flag, refresh call or display
// switch may follow, and no message is shown.
TEST_F(PreferencesDlgTest, CancelChangesNothingAndWritesNothing)
{
    const GlobalSettings before = GetGlobalSettings();
    int refreshes = 0;
    RecordingMessageSink sink;
    WhenShown([](CNewProjectDlg& dialog) {
        Child<QCheckBox>(&dialog, "1305")->setChecked(false);
        Child<QCheckBox>(&dialog, "1405")->setChecked(true);
        Child<QComboBox>(&dialog, "1362")->setCurrentIndex(0);
        Child<QPushButton>(&dialog, "2")->click();
    });
    // The fourth argument is a refresh callback; counting its calls shows whether the close asked
    // for one.
    EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor, [&] { ++refreshes; }), 0);

    const GlobalSettings after = GetGlobalSettings();
    EXPECT_EQ(after.SkipInitMsg, before.SkipInitMsg);
    EXPECT_EQ(after.DisplayIndex, before.DisplayIndex);
    EXPECT_EQ(after.AverageSize, before.AverageSize);
    EXPECT_EQ(after.InMode, before.InMode);
    EXPECT_EQ(after.INProfile, before.INProfile);
    EXPECT_EQ(UseOsCmm.load(), 1);
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(m_monitor.selectCalls.empty());
    EXPECT_EQ(m_monitor.current, 1);
    EXPECT_TRUE(sink.messages.empty());
    // No settings file came into being.
    EXPECT_TRUE(testsupport::ReadTextFile(GetIniFilePath()).empty());
}

// OK changes SkipInitMsg in memory only, and the settings file stays empty.
TEST_F(PreferencesDlgTest, OkWritesNoSettingsFileEither)
{
    RecordingMessageSink sink;
    WhenShown([](CNewProjectDlg& dialog) {
        Child<QCheckBox>(&dialog, "1405")->setChecked(true);
        Child<QPushButton>(&dialog, "1")->click();
    });
    EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor), 1);
    EXPECT_EQ(GetSkipInitMsg(), 1);
    // Only the shutdown writes "UseOsCmm" and "SkipInitMsg".
    EXPECT_TRUE(testsupport::ReadTextFile(GetIniFilePath()).empty());
}

// The engine box mirrors the stored flag and is greyed only when the own path is unusable and the
// flag is 1. With {false, 1} the box is checked and greyed; with {false, 0} it is unchecked and
// can still be changed.
TEST_F(PreferencesDlgTest, TheEngineBoxIsGreyedOnlyWhileTheOwnPathCannotBeLeftFor)
{
    struct Case
    {
        bool ownPathUsable;
        int stored;
        bool checked, enabled;
    };
    const Case cases[] = {
        {false, 1, true, false},
        {false, 0, false, true},
        {true, 1, true, true},
        {true, 0, false, true},
    };
    RecordingMessageSink sink;
    for (const Case& c : cases)
    {
        UseOsCmm = c.stored;
        WhenShown([&c](CNewProjectDlg& dialog) {
            auto* engine = Child<QCheckBox>(&dialog, "1305");
            EXPECT_EQ(engine->isChecked(), c.checked) << c.ownPathUsable << c.stored;
            EXPECT_EQ(engine->isEnabled(), c.enabled) << c.ownPathUsable << c.stored;
            dialog.reject();
        });
        RunPreferencesDialog(nullptr, c.ownPathUsable, &m_monitor);
    }
}

// Unticking the box and pressing OK writes 0 to UseOsCmm before the single refresh runs, so the
// callback sees 0. A callback that sets 1 again leaves 1 as the final value.
TEST_F(PreferencesDlgTest, AChangedEngineIsStoredBeforeTheRefreshWhichMayPutLittleCmsBack)
{
    struct Case
    {
        bool refreshForcesLittleCms;
        int expected;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}})
    {
        UseOsCmm = 1;
        int seenByRefresh = -1;
        int refreshes = 0;
        RecordingMessageSink sink;
        WhenShown([](CNewProjectDlg& dialog) {
            Child<QCheckBox>(&dialog, "1305")->setChecked(false);
            Child<QPushButton>(&dialog, "1")->click();
        });
        EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor,
                                       [&] {
                                           ++refreshes;
                                           seenByRefresh = UseOsCmm.load();
                                           if (c.refreshForcesLittleCms)
                                               UseOsCmm = 1;
                                       }),
                  1);
        EXPECT_EQ(refreshes, 1);
        EXPECT_EQ(seenByRefresh, 0);
        EXPECT_EQ(UseOsCmm.load(), c.expected);
    }

    // An unchanged engine asks for no refresh.
    int refreshes = 0;
    WhenShown([](CNewProjectDlg& dialog) { Child<QPushButton>(&dialog, "1")->click(); });
    RecordingMessageSink sink;
    EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor, [&] { ++refreshes; }), 1);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(PreferencesDlgTest, ADisplayWithoutDdcIsChosenOnlyAfterYes)
{
    // Index 0 is silent. After No, m_monitor.current is 1 again, although SelectMonitor(0) had
    // switched it to 0, so index 1 was selected once more after the answer.
    m_monitor.answers = {false, true};
    // No: the dialog stays, the display in use is chosen again; then the
    // answering display closes it.
    {
        RecordingMessageSink sink(kMessageNo);
        WhenShown([this](CNewProjectDlg& dialog) {
            Child<QComboBox>(&dialog, "1362")->setCurrentIndex(0);
            Child<QPushButton>(&dialog, "1")->click();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(m_monitor.current, 1);
            Child<QComboBox>(&dialog, "1362")->setCurrentIndex(1);
            Child<QPushButton>(&dialog, "1")->click();
        });
        EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor), 1);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].stringId, 3050);
        // The recorded order begins with the try on 0, followed by the return to 1.
        const std::vector<int> calls = {0, 1, 1, 1};
        EXPECT_EQ(m_monitor.selectCalls, calls);
        EXPECT_EQ(GetDisplayIndex(), 1);
    }
    // Yes: the silent display becomes the one in use.
    m_monitor.selectCalls.clear();
    {
        RecordingMessageSink sink(kMessageYes);
        WhenShown([](CNewProjectDlg& dialog) {
            Child<QComboBox>(&dialog, "1362")->setCurrentIndex(0);
            Child<QPushButton>(&dialog, "1")->click();
        });
        EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor), 1);
        EXPECT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(GetDisplayIndex(), 0);
        EXPECT_EQ(m_monitor.current, 0);
    }
}

// With a null monitor object, the list stays empty and disabled, OK shows no message, and the
// stored display index 1 stays.
TEST_F(PreferencesDlgTest, WithoutAMonitorObjectTheDisplayListIsDisabledAndLeftAlone)
{
    RecordingMessageSink sink;
    WhenShown([](CNewProjectDlg& dialog) {
        auto* displays = Child<QComboBox>(&dialog, "1362");
        EXPECT_FALSE(displays->isEnabled());
        EXPECT_EQ(displays->count(), 0);
        Child<QPushButton>(&dialog, "1")->click();
    });
    EXPECT_EQ(RunPreferencesDialog(nullptr, true, nullptr), 1);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(GetDisplayIndex(), 1);
}

// The owner is deleted from a timer while the dialog's loop runs. The run then ends with 0, no
// dialog is left shown, and neither the settings nor the displays are touched.
TEST_F(PreferencesDlgTest, AnOwnerDeletedWhileTheDialogRunsIsNotTouched)
{
    auto* owner = new QWidget;
    owner->show();
    const GlobalSettings before = GetGlobalSettings();
    RecordingMessageSink sink;
    QTimer::singleShot(0, [owner] {
        ASSERT_NE(ShownDialog(), nullptr);
        delete owner;
    });
    EXPECT_EQ(RunPreferencesDialog(owner, true, &m_monitor), 0);
    EXPECT_EQ(ShownDialog(), nullptr);
    EXPECT_EQ(GetGlobalSettings().SkipInitMsg, before.SkipInitMsg);
    EXPECT_TRUE(m_monitor.selectCalls.empty());
}

// Button 1181 opens the editor, whose object name is "198". The "abc" typed into 1268 appears in
// the dialog's list after the built-in RAW patterns as "*.abc", and OK keeps only the user part,
// ".abc", as the session's extensions.
TEST_F(PreferencesDlgTest, TheRawExtensionEditorReplacesTheSessionsExtensionsOnOk)
{
    RecordingMessageSink sink;
    WhenShown([](CNewProjectDlg& dialog) {
        // The editor runs modally inside the click.
        QTimer::singleShot(0, [] {
            QWidget* editor = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
            {
                if (widget->objectName() == QLatin1String("198") && widget->isVisible())
                    editor = widget;
            }
            ASSERT_NE(editor, nullptr);
            Child<QLineEdit>(editor, "1268")->setText(QStringLiteral("abc"));
            Child<QPushButton>(editor, "1039")->click();
            Child<QPushButton>(editor, "1")->click();
        });
        Child<QPushButton>(&dialog, "1181")->click();
        EXPECT_EQ(Child<QLineEdit>(&dialog, "1264")->text(),
                  QStringLiteral("*.cr2;*.crw;*.dcr;*.mrw;*.nef;*.orf;*.raw;*.pef;*.x3f;*.abc"));
        Child<QPushButton>(&dialog, "1")->click();
    });
    EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor), 1);
    const std::vector<std::string> expected = {".abc"};
    EXPECT_EQ(GetRawExtensions(), expected);
    // Matching ignores case.
    EXPECT_TRUE(IsRawExtension(".ABC"));
    // Cleared, so later tests see no user extensions.
    SetRawExtensions({});
}

TEST_F(PreferencesDlgTest, TheConverterIsTakenOnlyFromVersionThreePointTwoOn)
{
    struct Case
    {
        const char* name;
        const char* version;
        bool taken;
        int message; // 0: none
    };
    const Case cases[] = {
        {"Adobe DNG Converter.exe", "3.10", true, 0},
        {"Adobe DNG Converter.exe", "3.2.0.1", true, 0},
        {"Adobe DNG Converter.exe", "3.1", false, 1023},
        {"Other.exe", "5.0", false, 1016},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own folder named after its version, so the files never collide.
        const std::string folder = m_dir.File(std::string(c.version) + "/");
        std::filesystem::create_directories(folder);
        const std::string path = folder + c.name;
        // Builds a PE image whose version resource gives FileVersion the case's version, and
        // writes it where the fake chooser points.
        testsupport::VersionRecipe recipe = testsupport::DefaultVersionRecipe();
        for (auto& [key, value] : recipe.tables.at(0).strings)
        {
            if (key == "FileVersion")
                value = c.version;
        }
        testsupport::WriteBinaryFile(
            path, testsupport::BuildPeImage(testsupport::BuildVersionBlock(recipe)).bytes);
        // The fake chooser checks the dialog's title and returns the built file.
        SetOpenFileChooser([&path](QWidget*, const QString& title, const QString&, const QString&) {
            EXPECT_EQ(title, QStringLiteral("DNG Converterパス"));
            return QString::fromStdString(path);
        });

        RecordingMessageSink sink;
        WhenShown([&c, &path](CNewProjectDlg& dialog) {
            Child<QPushButton>(&dialog, "1179")->click();
            EXPECT_EQ(Child<QLineEdit>(&dialog, "1178")->text().toStdString(),
                      c.taken ? path : std::string());
            EXPECT_EQ(Child<QLineEdit>(&dialog, "1180")->text().toStdString(),
                      c.taken ? std::string(c.version) : std::string());
            Child<QPushButton>(&dialog, "1")->click();
        });
        EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor), 1);
        EXPECT_EQ(GetDNGConverterPath(), c.taken ? path : std::string()) << c.version;
        ASSERT_EQ(sink.messages.size(), c.message != 0 ? 1u : 0u) << c.version;
        if (c.message != 0)
        {
            EXPECT_EQ(sink.messages[0].stringId, c.message);
        }
        // Cleared, so the next case starts with no converter path.
        SetDNGConverterPath("");
    }
}

// InMode 2 with a missing image file: OK is greyed, Return does not close the dialog, and after
// Cancel InMode is still 2.
TEST_F(PreferencesDlgTest, AnUnusableColourSpaceDisablesOkAndEnterKeepsTheDialog)
{
    GlobalSettings s = GetGlobalSettings();
    s.InMode = 2;
    s.InFilePath = m_dir.File("gone.tif");
    SetGlobalSettings(s);
    RecordingMessageSink sink;
    bool stayed = false;
    WhenShown([&stayed](CNewProjectDlg& dialog) {
        EXPECT_FALSE(Child<QPushButton>(&dialog, "1")->isEnabled());
        QTest::keyClick(&dialog, Qt::Key_Return);
        stayed = dialog.isVisible();
        dialog.reject();
    });
    EXPECT_EQ(RunPreferencesDialog(nullptr, true, &m_monitor), 0);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(GetGlobalSettings().InMode, 2);
}

// InMode 2 and WcsMode 1 are image modes, so each browse button opens the chooser, which returns a
// file that is no image. Buttons 1171 and 1176 show message 1001 with Ok, while 1206 asks message
// 1011 with OkCancel, answered Cancel.
TEST_F(PreferencesDlgTest, TheHiddenButtonsAskWhatTheyAskAndRefuseImagesWithoutProfile)
{
    // The browse buttons serve the image modes only.
    GlobalSettings s = GetGlobalSettings();
    s.InMode = 2;
    s.WcsMode = 1;
    SetGlobalSettings(s);
    const std::string noProfile = m_dir.File("plain.tif");
    testsupport::WriteTextFile(noProfile, "not an image");
    SetOpenFileChooser([&](QWidget*, const QString&, const QString&, const QString& filter) {
        EXPECT_TRUE(filter.contains(QStringLiteral("*.tif")) || LoadString(2004).isEmpty());
        return QString::fromStdString(noProfile);
    });
    struct Case
    {
        const char* button;
        int message;
        MessageButtons buttons;
    };
    const Case cases[] = {
        {"1171", 1001, MessageButtons::Ok},
        {"1176", 1001, MessageButtons::Ok},
        {"1206", 1011, MessageButtons::OkCancel},
    };
    for (const Case& c : cases)
    {
        RecordingMessageSink sink(kMessageCancel);
        WhenShown([&c](CNewProjectDlg& dialog) {
            const QString inFile = Child<QLineEdit>(&dialog, "1170")->text();
            const QString wcsFile = Child<QLineEdit>(&dialog, "1175")->text();
            Child<QPushButton>(&dialog, c.button)->click();
            // The refused image leaves the paths as they were.
            EXPECT_EQ(Child<QLineEdit>(&dialog, "1170")->text(), inFile);
            EXPECT_EQ(Child<QLineEdit>(&dialog, "1175")->text(), wcsFile);
            dialog.reject();
        });
        RunPreferencesDialog(nullptr, true, &m_monitor);
        ASSERT_EQ(sink.messages.size(), 1u) << c.button;
        EXPECT_EQ(sink.messages[0].stringId, c.message);
        EXPECT_EQ(sink.messages[0].buttons, c.buttons);
    }
}

// The user manual (resources/manual/*.md) tells of the preferences only
// what the dialog shows. Each topic below belongs to a control the dialog
// keeps hidden, and no shown text of the dialog names it; a sentence (or a
// table cell) of the manual that speaks of the dialog by its title must
// name none of them. Should one of these settings be shown
// one day, the check of the shown texts fails first, and the manual can
// then tell of it.
TEST_F(PreferencesDlgTest, TheManualTellsOfNoSettingTheDialogHides)
{
    struct HiddenTopic
    {
        const char* id;
        const char* word;
    };
    const HiddenTopic kTopics[] = {
        {"1166", "色空間"},       // the input colour space of images without a profile
        {"1172", "色空間"},       // the working colour space
        {"1178", "DNG"},          // the DNG converter
        {"1264", "RAW"},          // the user's RAW extensions
        {"1177", "サンプリング"}, // the colour picker's sample size
        {"1321", "LUT"},          // conversion by a LUT file
    };
    QString title;
    QStringList shown;
    RecordingMessageSink sink;
    WhenShown([&](CNewProjectDlg& dialog) {
        title = dialog.windowTitle();
        for (const HiddenTopic& topic : kTopics)
            EXPECT_FALSE(Child<QWidget>(&dialog, topic.id)->isVisible()) << topic.id;
        // Collects every visible text: button captions, group titles, labels and combo items.
        // Hidden controls are skipped.
        for (QWidget* widget : dialog.findChildren<QWidget*>())
        {
            if (!widget->isVisible())
                continue;
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                shown << button->text();
            if (auto* group = qobject_cast<QGroupBox*>(widget))
                shown << group->title();
            if (auto* label = qobject_cast<QLabel*>(widget))
                shown << label->text();
            if (auto* combo = qobject_cast<QComboBox*>(widget))
                for (int i = 0; i < combo->count(); ++i)
                    shown << combo->itemText(i);
        }
        dialog.reject();
    });
    RunPreferencesDialog(nullptr, true, &m_monitor);
    ASSERT_EQ(title, QStringLiteral("環境設定"));
    ASSERT_FALSE(shown.isEmpty());
    // No shown text may contain a hidden topic's word, ignoring case, so that in the manual the
    // word can only point to a hidden setting.
    for (const HiddenTopic& topic : kTopics)
        for (const QString& text : shown)
            EXPECT_FALSE(text.contains(QString::fromUtf8(topic.word), Qt::CaseInsensitive))
                << "the dialog shows \"" << text.toStdString() << "\"";

    // The chapters are read from the source tree given by QB_SOURCE_DIR.
    const QDir chapters(QStringLiteral(QB_SOURCE_DIR "/resources/manual"));
    const QStringList files = chapters.entryList({QStringLiteral("*.md")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << chapters.path().toStdString();
    int sentencesOnTheDialog = 0;
    for (const QString& name : files)
    {
        QFile file(chapters.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // Sentences and table cells, each on its own.
        const QStringList sentences = QString::fromUtf8(file.readAll())
                                          .split(QRegularExpression(QStringLiteral("[。|\\n]")));
        for (const QString& sentence : sentences)
        {
            // Only pieces that name the dialog by its title are checked; the same words may appear
            // elsewhere in the manual.
            if (!sentence.contains(title))
                continue;
            ++sentencesOnTheDialog;
            for (const HiddenTopic& topic : kTopics)
                EXPECT_FALSE(sentence.contains(QString::fromUtf8(topic.word), Qt::CaseInsensitive))
                    << name.toStdString() << " names a hidden setting (" << topic.word
                    << "): " << sentence.toStdString();
        }
    }
    // Without at least one matching piece, the loop above would pass without checking anything.
    EXPECT_GT(sentencesOnTheDialog, 0) << "the manual does not tell of the preferences at all";
}

// Each "description|patterns" pair becomes "description (patterns)", and pairs are joined by ";;".
// Semicolons become spaces, *.tif gains *.tiff and *.jpg gains *.jpeg, and the trailing empty
// entry and the "||" end are dropped. An empty table gives an empty filter.
TEST(PreferencesFilterTest, DesignFiltersBecomeQtFilters)
{
    EXPECT_EQ(
        FileDialogFilterFromTable(QStringLiteral("TIFFファイル(*.tif)|*.tif|JPEGファイル(*.jpg)|*."
                                                 "jpg|画像ファイル(*.tif;*.jpg)|*.tif;*.jpg;||")),
        QStringLiteral("TIFFファイル(*.tif) (*.tif *.tiff);;JPEGファイル(*.jpg) (*.jpg *.jpeg);;"
                       "画像ファイル(*.tif;*.jpg) (*.tif *.tiff *.jpg *.jpeg)"));
    EXPECT_EQ(FileDialogFilterFromTable(QStringLiteral("exeファイル(*.exe)|*.exe||")),
              QStringLiteral("exeファイル(*.exe) (*.exe)"));
    EXPECT_EQ(FileDialogFilterFromTable(QString()), QString());
}

} // namespace
