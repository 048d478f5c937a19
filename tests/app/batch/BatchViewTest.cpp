// The batch panel on the real project, offscreen, in private user folders:
// the "BatchView" settings and their fallbacks, which controls are live,
// the size edits and arrows, the checks that stop a run (missing parameter
// file, missing save folder, a folder path too long), and a small batch run
// from the panel's own button down to the files it writes.

#include "app/batch/BatchView.h"
#include "app/batch/BatchViewLogic.h"
#include "app/shell/ProgressDialogs.h"
#include "app/shell/PanelFactories.h"

#include "controls/dialogs/BrowseDir.h"
#include "controls/dialogs/OptionJpegDlg.h"
#include "controls/widgets/EditEx.h"
#include "controls/widgets/UpDown.h"
#include "core/ImageFileProbe.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "correction/ProjectManage.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/ReloadCache.h"

#include "tests/correction/ProjectTestSupport.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::PrivateUserFolders;
using testsupport::RecordingMessageSink;

// Looks a control up by its object name, which is its decimal id (1032 is looked for as "1032"),
// anywhere below the panel. A miss marks the test failed with the id and returns null.
template <class T> T* Find(QWidget& panel, int id)
{
    T* child = panel.findChild<T*>(QString::number(id));
    EXPECT_NE(child, nullptr) << id;
    return child;
}

// Sorted names of what lies directly in a folder, so that a test can compare them with one ordered
// list.
std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    // With an error_code, a folder that is missing or unreadable gives an empty list instead of
    // throwing.
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec))
        names.push_back(item.path().filename().string());
    // The directory iterator gives no order, so the names are sorted before any comparison.
    std::sort(names.begin(), names.end());
    return names;
}

// Every position the batch window's bar takes, from the moment the window
// is shown: a filter on the application sees the window appear.
class BatchBarRecorder : public QObject
{
public:
    // A filter on the application itself sees the events of every object, including a batch window
    // that is made only after the recorder. The destructor removes it, so no event reaches a
    // recorder that is gone.
    BatchBarRecorder() { qApp->installEventFilter(this); }
    ~BatchBarRecorder() override { qApp->removeEventFilter(this); }

    // First the bar's value when its window is shown, then each value it changes to, in order.
    std::vector<int> positions;
    // How many distinct bars were taken up, which is one per batch window.
    int windows = 0;

protected:
    // On each Show of a batch window, it looks for the bar named "1003" and starts following it
    // once.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<CBatchProgDlg*>(watched);
        if (dialog != nullptr && event->type() == QEvent::Show)
        {
            auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("1003"));
            // A window that is hidden and shown again keeps the same bar, so the list stops it
            // from being counted twice or connected twice.
            if (bar != nullptr && !m_watched.contains(bar))
            {
                ++windows;
                m_watched.append(bar);
                positions.push_back(bar->value());
                // With the recorder as the connection's context, the connection ends when the
                // recorder is destroyed.
                connect(bar, &QProgressBar::valueChanged, this,
                        [this](int value) { positions.push_back(value); });
            }
        }
        // Returning false passes every event on unchanged; the filter only watches.
        return false;
    }

private:
    QList<QProgressBar*> m_watched;
};

// Puts a folder chooser in place of the folder dialog for one test.
class ScopedFolderChooser
{
public:
    // SetFolderChooser hands back the chooser it replaces, which the destructor puts back. A test
    // that stops early through an ASSERT still restores the chooser for the tests after it.
    explicit ScopedFolderChooser(CBrowseDir::FolderChooser chooser)
        : m_previous(CBrowseDir::SetFolderChooser(std::move(chooser)))
    {}
    ~ScopedFolderChooser() { CBrowseDir::SetFolderChooser(std::move(m_previous)); }

private:
    CBrowseDir::FolderChooser m_previous;
};

// The same exchange and restore as the folder chooser, for the parameter-file chooser that the
// panel's parameter-file button calls.
class ScopedParameterFileChooser
{
public:
    explicit ScopedParameterFileChooser(CViewCommon::ParameterFileChooser chooser)
        : m_previous(CViewCommon::SetParameterFileChooser(std::move(chooser)))
    {}
    ~ScopedParameterFileChooser() { CViewCommon::SetParameterFileChooser(std::move(m_previous)); }

private:
    CViewCommon::ParameterFileChooser m_previous;
};

// Each test has private user folders for its settings file and images, a sink that records
// messages, three profiles made from the same sRGB bytes, and a project wired to a fake view and a
// fake shell.
class BatchViewTest : public ::testing::Test
{
protected:
    BatchViewTest()
        : monitor(projecttest::OpenProfile(projecttest::SRGBProfileBytes(), "monitor.icm")),
          working(projecttest::OpenProfile(projecttest::SRGBProfileBytes(), "working.icm")),
          input(projecttest::OpenProfile(projecttest::SRGBProfileBytes(), "input.icm"))
    {
        // AddImage writes into "images", so the folder has to exist before any test adds an image.
        fs::create_directories(folders.File("images"));
        project = std::make_unique<CProjectManage>(std::string());
        project->SetImageView(&view);
        project->SetShell(&shell);
        // The project needs its monitor, working and input profiles before images are loaded or
        // processed.
        EXPECT_TRUE(project->SetProjectProfiles(&monitor, &working, &input));
    }

    // The panel holds the raw project pointer it was given, so it is destroyed first. The reload
    // caches are then emptied so that no image cached in one test is still held for the next.
    ~BatchViewTest() override
    {
        panel.reset();
        project.reset();
        ClearReloadImageCache();
        ClearReloadThumbnailCache();
    }

    // The panel reads the settings when it is made: write them first.
    void WriteSetting(const std::string& key, const std::string& value)
    {
        // Each call opens the settings file anew and sets one key of the batch section.
        CIniFile ini(GetIniFilePath());
        ini.SetString(kBatchSection, key, value);
    }

    // A new panel replaces any earlier one. It is shown and exposed before the method returns, so
    // that clicks, focus and keys reach its controls.
    CBatchView& MakePanel()
    {
        panel = std::make_unique<CBatchView>();
        panel->SetProject(project.get());
        panel->resize(320, 560);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return *panel;
    }

    // A generated image added to the list (checked, as a new entry is); the
    // list takes images of 50 pixels a side or more.
    std::string AddImage(const std::string& name, int width, int height)
    {
        // The extension picks the writer: ".jpg" gives a JPEG, any other name a 16-bit TIFF, both
        // with the sRGB profile embedded.
        const std::string path = folders.File("images/" + name);
        CRGBImage image = projecttest::GradientImage(width, height);
        if (GetFileExtFromPath(path) == ".jpg")
            projecttest::WriteJpeg(path, image, projecttest::SRGBProfileBytes());
        else
            projecttest::WriteTiff16(path, image, projecttest::SRGBProfileBytes());
        CImageFileInfo entry;
        // ReadInfo gives 1 when the file could be read; the entry is then appended at the end of
        // the list.
        EXPECT_EQ(entry.ReadInfo(path), 1) << path;
        EXPECT_TRUE(project->AddFile(entry, project->GetCount())) << path;
        return path;
    }

    std::string MakeFolder(const std::string& name)
    {
        const std::string path = folders.File(name);
        fs::create_directories(path);
        return path;
    }

    // Picks a folder through the panel's folder button.
    void ChooseFolder(const std::string& path)
    {
        ScopedFolderChooser chooser([path](QWidget*, const QString&, const QString&) {
            return QString::fromStdString(path);
        });
        Find<QPushButton>(*panel, 1035)->click();
    }

    // The combo index equals the mode's value. setCurrentIndex alone does not emit activated, so
    // the signal is emitted by hand for the panel's handler to run as after a user's choice.
    void SelectMode(BatchCorrection mode)
    {
        QComboBox* combo = Find<QComboBox>(*panel, 1038);
        combo->setCurrentIndex(static_cast<int>(mode));
        emit combo->activated(static_cast<int>(mode));
    }

    void TypeInto(int id, const QString& text)
    {
        CEditEx* edit = Find<CEditEx>(*panel, id);
        edit->setFocus();
        // Selecting everything first makes the typed text replace the old value. Return then makes
        // the edit hand it over.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Members are built in the order written and destroyed in reverse, so the private folders
    // exist before the rest and outlast them.
    PrivateUserFolders folders;
    RecordingMessageSink messages;
    CColorProfile monitor;
    CColorProfile working;
    CColorProfile input;
    projecttest::FakeImageView view;
    projecttest::FakeShell shell;
    std::unique_ptr<CProjectManage> project;
    std::unique_ptr<CBatchView> panel;
};

// ---- Settings

TEST_F(BatchViewTest, SettingsFallBackToTheirDefaultsOrTheCurrentValue)
{
    // The "out" folder is a valid save folder; the text file is a path that exists but is not a
    // folder.
    const std::string folder = MakeFolder("out");
    const std::string file = folders.File("images/not-a-folder.txt");
    testsupport::WriteTextFile(file, "x");
    const std::string pictures = GetPicturesFolder();

    // folder: empty for the pictures folder.
    struct Expected
    {
        int width, height, quality, mode, resize;
        std::string folder;
        std::string paramFile;
    };
    // In expected values an empty folder stands for the pictures folder, and the defaults are a
    // 4000 by 4000 box, quality 2, mode 0 and no resize.
    const Expected defaults{4000, 4000, 2, 0, 0, "", ""};
    // A saved folder is read back with a trailing slash, whether or not it was written with one.
    const std::string kept = folder + "/";
    const struct
    {
        std::vector<std::pair<std::string, std::string>> ini;
        Expected expected;
    } cases[] = {
        {{}, defaults},
        {{{"Width", "30"}, {"Height", "4000"}}, defaults},
        {{{"Width", "5000"}, {"Height", "49"}}, defaults},
        {{{"Width", "50"}, {"Height", "1234"}}, {50, 1234, 2, 0, 0, "", ""}},
        {{{"Width", "abc"}}, defaults}, // no number reads as 0, below the range
        {{{"FileFormat", "1"}}, defaults},
        {{{"FileFormat", "9"}}, defaults},
        {{{"JpegQuality", "4"}}, {4000, 4000, 4, 0, 0, "", ""}},
        {{{"JpegQuality", "5"}}, defaults},
        {{{"JpegQuality", "-1"}}, defaults},
        {{{"CalibMode", "2"}, {"DocFilePath", "/p/a.qzp"}}, {4000, 4000, 2, 2, 0, "", "/p/a.qzp"}},
        {{{"CalibMode", "3"}}, defaults},
        {{{"Size", "7"}}, {4000, 4000, 2, 0, 7, "", ""}},
        {{{"SaveFolder", folder}}, {4000, 4000, 2, 0, 0, kept, ""}},
        {{{"SaveFolder", kept}}, {4000, 4000, 2, 0, 0, kept, ""}},
        {{{"SaveFolder", file}}, defaults},
        {{{"SaveFolder", folders.File("missing")}}, defaults},
    };
    // Worked cases from the table: Width 30 is below 50 and Width 5000 is above 4000, so both give
    // back 4000, and Height 49 gives back 4000 too. Width 50 with Height 1234 is kept as it is.
    // JpegQuality 4 is kept while 5 and -1 fall back to 2, and CalibMode 2 is kept while 3 falls
    // back to 0.
    for (const auto& c : cases)
    {
        std::string label;
        for (const auto& [key, value] : c.ini)
            label += key + "=" + value + " ";
        // Each case starts from no settings file, so that no key from an earlier case is still
        // there.
        fs::remove(GetIniFilePath());
        for (const auto& [key, value] : c.ini)
            WriteSetting(key, value);
        // The panel reads the settings when it is constructed, so a panel that is never shown is
        // enough to check them.
        CBatchView fresh;
        const BatchSettings& s = fresh.GetSettings();
        const Expected& e = c.expected;
        EXPECT_EQ(s.width, e.width) << label;
        EXPECT_EQ(s.height, e.height) << label;
        EXPECT_EQ(s.jpegQuality, e.quality) << label;
        EXPECT_EQ(s.calibMode, e.mode) << label;
        EXPECT_EQ(s.resize, e.resize) << label;
        EXPECT_EQ(s.saveFolder, e.folder.empty() ? pictures : e.folder) << label;
        EXPECT_EQ(s.paramFile, e.paramFile) << label;
        // Every run saves JPEG, whatever the settings say.
        EXPECT_EQ(s.fileFormat, kOutputJpeg) << label;
    }
}

TEST_F(BatchViewTest, OutOfRangeSettingKeepsTheValueHeldBefore)
{
    // LoadBatchSettings is given a struct that already holds values; an out-of-range key leaves
    // the value it held before instead of putting in the default.
    CIniFile ini(GetIniFilePath());
    ini.SetInt(kBatchSection, "Width", 30);
    ini.SetInt(kBatchSection, "CalibMode", 7);
    BatchSettings settings;
    settings.width = 1234;
    settings.calibMode = 1;
    LoadBatchSettings(ini, "/pictures/", settings);
    EXPECT_EQ(settings.width, 1234);
    EXPECT_EQ(settings.calibMode, 1);
    // Height is not in the file, so it keeps the struct's own starting value, which the test
    // expects to equal kBatchMaxSize.
    EXPECT_EQ(settings.height, kBatchMaxSize);
}

TEST_F(BatchViewTest, PanelNeverWritesItsSection)
{
    // Three keys in a known order. After a typed change the section still holds exactly these
    // pairs, so the panel wrote nothing back, even when it was destroyed.
    WriteSetting("Width", "640");
    WriteSetting("CalibMode", "1");
    WriteSetting("Size", "1");
    const std::vector<std::pair<std::string, std::string>> written = {
        {"Width", "640"}, {"CalibMode", "1"}, {"Size", "1"}};
    MakePanel();
    TypeInto(1302, QStringLiteral("800"));
    // The typed 800 changes the panel's settings in memory only.
    EXPECT_EQ(panel->GetSettings().width, 800);
    panel.reset();
    const CIniFile ini(GetIniFilePath());
    EXPECT_EQ(ini.GetSection(kBatchSection), written);
}

// ---- Rules

TEST(BatchViewLogicTest, RunSizesAndModesAreLimited)
{
    const struct
    {
        int typed;
        int run;
    } sizes[] = {{10, 50}, {49, 50}, {50, 50}, {4000, 4000}, {9999, 4000}, {-5, 50}};
    // A typed size is clamped into 50..4000: 10 and -5 run as 50, and 9999 runs as 4000.
    for (const auto& s : sizes)
        EXPECT_EQ(ClampBatchSize(s.typed), s.run) << s.typed;

    const struct
    {
        int panel;
        int project;
    } modes[] = {{0, kBatchAsTheyAre},
                 {1, kBatchAsAtStart},
                 {2, kBatchFromParamFile},
                 {3, kBatchAsTheyAre},
                 {-1, kBatchAsTheyAre}};
    // Panel mode indices 0, 1 and 2 map to the three project modes; any other index, 3 or -1,
    // falls back to kBatchAsTheyAre.
    for (const auto& m : modes)
        EXPECT_EQ(BatchProjectMode(m.panel), m.project) << m.panel;
}

TEST(BatchViewLogicTest, ControlStatesFollowModeEntriesAndSizeFlag)
{
    const struct
    {
        const char* what;
        int mode;
        std::size_t targets;
        const char* folder;
        const char* paramFile;
        int resize;
        bool run, paramControls, sizeCheck, sizeFields;
    } cases[] = {
        {"per image", 0, 2, "/out/", "", 1, true, false, false, false},
        {"no entry marked", 0, 0, "/out/", "", 0, false, false, false, false},
        {"no save folder", 1, 2, "", "", 0, false, false, true, false},
        {"current, no size", 1, 2, "/out/", "", 0, true, false, true, false},
        {"current, size", 1, 2, "/out/", "", 1, true, false, true, true},
        {"file, none chosen", 2, 2, "/out/", "", 0, false, true, true, false},
        {"file chosen", 2, 2, "/out/", "/p/a.qzp", 5, true, true, true, true},
        {"file chosen, no entry", 2, 0, "/out/", "/p/a.qzp", 0, false, true, true, false},
    };
    // The rules these rows bear out: a run needs at least one marked entry and a save folder, and
    // in mode 2 also a parameter file. The parameter-file controls are live only in mode 2, and
    // the size check only in modes 1 and 2. The size fields need that check live and a nonzero
    // resize, so resize 5 counts while resize 1 in mode 0 does not.
    for (const auto& c : cases)
    {
        BatchSettings settings;
        settings.calibMode = c.mode;
        settings.saveFolder = c.folder;
        settings.paramFile = c.paramFile;
        settings.resize = c.resize;
        const BatchControlStates states = GetBatchControlStates(settings, c.targets);
        EXPECT_EQ(states.run, c.run) << c.what;
        EXPECT_EQ(states.paramFile, c.paramControls) << c.what;
        EXPECT_EQ(states.sizeCheck, c.sizeCheck) << c.what;
        EXPECT_EQ(states.sizeFields, c.sizeFields) << c.what;
        EXPECT_TRUE(states.options) << c.what; // JPEG always has its options
    }
}

TEST(BatchViewLogicTest, FolderPathLimitCountsCharacters)
{
    // One kana is three UTF-8 bytes but one character, which tells a byte count apart from a
    // character count.
    const std::string kana = "あ"; // three bytes, one character
    const struct
    {
        std::string path;
        bool accepted;
    } cases[] = {
        {"/" + std::string(239, 'a'), true},  // 240 characters
        {"/" + std::string(240, 'a'), false}, // 241
        {"/" + std::string(300, 'a'), false},
        {[&] {
             std::string p = "/";
             for (int i = 0; i < 200; ++i)
                 p += kana;
             return p;
         }(),
         true}, // 201 characters in 601 bytes
    };
    // 240 characters are accepted and 241 refused. 200 kana after the slash give 601 bytes but
    // only 201 characters, which are accepted.
    for (const auto& c : cases)
        EXPECT_EQ(IsSaveFolderPathAccepted(c.path), c.accepted) << c.path.size();
}

TEST_F(BatchViewTest, StackIndexEightIsTheBatchPanel)
{
    // Stack index 8 has to give a factory that is set; with no parent, what it makes is owned here
    // by the unique_ptr.
    const CViewParam::Factory make = DefaultPanelFactory(8);
    ASSERT_TRUE(make);
    const std::unique_ptr<QWidget> made(make(nullptr));
    EXPECT_NE(qobject_cast<CBatchView*>(made.get()), nullptr);
}

// ---- Controls

TEST_F(BatchViewTest, ControlsFollowTheMarkedEntriesTheModeAndTheSizeCheck)
{
    AddImage("a.jpg", 80, 60);
    AddImage("b.jpg", 80, 60);
    // The parameter file is saved first, so the chooser later returns a file that exists.
    const std::string paramFile = folders.File("p.qzp");
    ASSERT_TRUE(project->SaveParamFile(paramFile));
    MakePanel();

    QPushButton* run = Find<QPushButton>(*panel, 1032);
    QPushButton* paramButton = Find<QPushButton>(*panel, 1210);
    QCheckBox* sizeCheck = Find<QCheckBox>(*panel, 1298);
    CEditEx* width = Find<CEditEx>(*panel, 1302);
    CUpDown* heightSpin = Find<CUpDown>(*panel, 1305);

    // Control 1033 shows how many entries are marked, here both added images.
    EXPECT_EQ(Find<QLineEdit>(*panel, 1033)->text(), QStringLiteral("2"));
    // The format list holds JPEG as its only entry, whatever the settings say.
    EXPECT_EQ(Find<QComboBox>(*panel, 1036)->count(), 1);
    EXPECT_EQ(Find<QComboBox>(*panel, 1036)->currentText(), QStringLiteral("JPEG"));
    EXPECT_EQ(Find<QComboBox>(*panel, 1038)->itemText(2),
              QStringLiteral("指定の補正パラメータで補正"));
    // In mode 0 the run is live with two marked entries and the default save folder, while the
    // parameter and size controls are not.
    EXPECT_TRUE(run->isEnabled());
    EXPECT_FALSE(paramButton->isEnabled());
    EXPECT_FALSE(sizeCheck->isEnabled());
    EXPECT_FALSE(width->isEnabled());

    SelectMode(BatchCorrection::Current);
    EXPECT_TRUE(sizeCheck->isEnabled());
    EXPECT_FALSE(width->isEnabled());
    // The click sets resize to 1, which makes the width edit and the height arrows live.
    QTest::mouseClick(sizeCheck, Qt::LeftButton);
    EXPECT_EQ(panel->GetSettings().resize, 1);
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(heightSpin->isEnabled());

    // The specified-parameters mode waits for its file.
    SelectMode(BatchCorrection::ParameterFile);
    EXPECT_TRUE(paramButton->isEnabled());
    EXPECT_FALSE(run->isEnabled());
    // The chooser answers the click of button 1210 with the saved file. The panel stores the full
    // path but shows only the file name in 1039.
    ScopedParameterFileChooser chooser(
        [&](QWidget*, const QString&, const QString&, const QString&) -> std::optional<QString> {
            return QString::fromStdString(paramFile);
        });
    paramButton->click();
    EXPECT_EQ(panel->GetSettings().paramFile, paramFile);
    EXPECT_EQ(Find<QLineEdit>(*panel, 1039)->text(), QStringLiteral("p.qzp"));
    EXPECT_TRUE(run->isEnabled());

    // Unmarking every entry disables the run once the panel is shown again.
    for (std::size_t i = 0; i < project->GetCount(); ++i)
        project->GetItem(i).m_check = 0;
    panel->hide();
    panel->show();
    EXPECT_EQ(panel->GetTargetCount(), 0);
    EXPECT_FALSE(run->isEnabled());
}

TEST_F(BatchViewTest, SizeEditsAndArrowsStayWithinTheBox)
{
    MakePanel();
    SelectMode(BatchCorrection::Current);
    // With the size check clicked in mode 1, the width edit takes input.
    QTest::mouseClick(Find<QCheckBox>(*panel, 1298), Qt::LeftButton);
    CEditEx* width = Find<CEditEx>(*panel, 1302);

    const struct
    {
        const char* typed;
        int kept;
    } typed[] = {{"10", 50}, {"9999", 4000}, {"640", 640}};
    // The edit clamps on Return and rewrites its text to the kept value: "10" becomes 50 and
    // "9999" becomes 4000.
    for (const auto& t : typed)
    {
        TypeInto(1302, QString::fromLatin1(t.typed));
        EXPECT_EQ(panel->GetSettings().width, t.kept) << t.typed;
        EXPECT_EQ(width->text(), QString::number(t.kept)) << t.typed;
    }

    // An arrow steps the edit at once; the value is taken over on release.
    CUpDown* spin = Find<CUpDown>(*panel, 1304);
    EXPECT_EQ(spin->GetPos(), 640);
    // One step changes the edit's text to 641 at once, while the setting stays 640 until EndScroll
    // ends the scroll.
    spin->Step(+1);
    EXPECT_EQ(width->text(), QStringLiteral("641"));
    EXPECT_EQ(panel->GetSettings().width, 640);
    spin->EndScroll();
    EXPECT_EQ(panel->GetSettings().width, 641);

    TypeInto(1302, QStringLiteral("4000"));
    // At 4000 an upward step still ends at 4000, so the arrows cannot carry the value out of the
    // box.
    spin->Step(+1);
    spin->EndScroll();
    EXPECT_EQ(panel->GetSettings().width, 4000);
}

TEST_F(BatchViewTest, BackButtonTellsTheFrameOk)
{
    QWidget frame;
    // The frame owns the panel as its parent and deletes it with itself.
    auto* batch = new CBatchView(&frame);
    batch->SetNotifyMessage(UWM_BATCHVIEW_NOTIFY);
    QSignalSpy spy(batch->Notifier(), &CViewNotifier::notify);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // The back button, 1209, sends exactly one notify, with the message id set above and
    // PanelNotify::Ok.
    QTest::mouseClick(Find<QPushButton>(*batch, 1209), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), UWM_BATCHVIEW_NOTIFY);
    EXPECT_EQ(spy[0][1].toInt(), static_cast<int>(PanelNotify::Ok));
}

TEST_F(BatchViewTest, ImportedParameterFileSelectsItsMode)
{
    AddImage("a.jpg", 80, 60);
    MakePanel();
    // The path does not need to exist. Importing switches the panel to the parameter-file mode
    // (combo index 2), shows the file name, and enables the run, since there is one marked entry
    // and a save folder.
    EXPECT_TRUE(panel->ImportParameters("/somewhere/params.qzp"));
    EXPECT_EQ(panel->GetSettings().calibMode, static_cast<int>(BatchCorrection::ParameterFile));
    EXPECT_EQ(panel->GetSettings().paramFile, "/somewhere/params.qzp");
    EXPECT_EQ(Find<QComboBox>(*panel, 1038)->currentIndex(), 2);
    EXPECT_EQ(Find<QLineEdit>(*panel, 1039)->text(), QStringLiteral("params.qzp"));
    EXPECT_TRUE(Find<QPushButton>(*panel, 1032)->isEnabled());
    // The panel has no document to undo.
    EXPECT_FALSE(panel->CanUndo());
    // The parameter file is kept after ResetParameters.
    panel->ResetParameters();
    EXPECT_EQ(panel->GetSettings().paramFile, "/somewhere/params.qzp");
}

TEST_F(BatchViewTest, EnteringBringsTheShownImageThroughEveryStep)
{
    const std::string path = AddImage("a.jpg", 80, 60);
    MakePanel();
    // With no image loaded, the project's current step stays below zero.
    panel->OnEnterStep(); // nothing loaded: nothing to process
    EXPECT_LT(project->GetCurrentStep(), 0);
    ASSERT_EQ(project->LoadImage(project->GetItem(0), false), 1) << path;
    project->ProcessToStep(2, project->GetCompareMode(), false);
    ASSERT_EQ(project->GetCurrentStep(), 2);
    // With an image processed to step 2, entering the panel carries it on through every step to
    // kStepCount.
    panel->OnEnterStep();
    EXPECT_EQ(project->GetCurrentStep(), CProjectManage::kStepCount);
}

// ---- Checks before a run

TEST_F(BatchViewTest, DeletedParameterFileStopsTheRunWithItsPath)
{
    AddImage("a.jpg", 80, 60);
    const std::string out = MakeFolder("out");
    const std::string paramFile = folders.File("gone.qzp");
    ASSERT_TRUE(project->SaveParamFile(paramFile));
    MakePanel();
    ChooseFolder(out);
    // The run is live after the import; the file is deleted only afterwards, so the file's absence
    // is caught when the run button is clicked.
    panel->ImportParameters(paramFile);
    ASSERT_TRUE(Find<QPushButton>(*panel, 1032)->isEnabled());
    fs::remove(paramFile);

    QTest::mouseClick(Find<QPushButton>(*panel, 1032), Qt::LeftButton);
    // Exactly one message, which names the missing file. Nothing was written, and the project is
    // not left busy.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].stringId, kStrParamFileNotFound);
    EXPECT_EQ(messages.messages[0].args, std::vector<std::string>{paramFile});
    EXPECT_TRUE(FileNames(out).empty());
    EXPECT_FALSE(project->IsBusy());
}

TEST_F(BatchViewTest, MissingSaveFolderStopsTheRun)
{
    AddImage("a.jpg", 80, 60);
    const std::string out = MakeFolder("out");
    MakePanel();
    ChooseFolder(out);
    // A chosen folder is stored and shown with a trailing slash.
    EXPECT_EQ(panel->GetSettings().saveFolder, out + "/");
    EXPECT_EQ(Find<QLineEdit>(*panel, 1034)->text(), QString::fromStdString(out + "/"));
    fs::remove(out);

    // The run is refused with one message. The folder is not made again and the shell opens
    // nothing, so no log was opened.
    QTest::mouseClick(Find<QPushButton>(*panel, 1032), Qt::LeftButton);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].stringId, kStrSaveFolderMissing);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(shell.opened.empty());
}

TEST_F(BatchViewTest, FolderOf241CharactersIsRefused)
{
    MakePanel();
    const std::string before = panel->GetSettings().saveFolder;
    // Padded with 'x' to exactly 241 bytes, which are also 241 characters since all are ASCII.
    // This needs the private folder path to be shorter than 240 characters.
    std::string path = folders.Path() + "f";
    path += std::string(241 - path.size(), 'x');
    ASSERT_EQ(path.size(), 241u);

    // Refused with one message, and the save folder stays as it was before.
    ChooseFolder(path);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].stringId, kStrFolderPathTooLong);
    EXPECT_EQ(panel->GetSettings().saveFolder, before);

    // At 240 characters the folder is accepted with no further message and stored with its slash.
    path.pop_back();
    ChooseFolder(path);
    EXPECT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(panel->GetSettings().saveFolder, path + "/");
}

// ---- A run

TEST_F(BatchViewTest, RunButtonSavesTheMarkedEntriesResizedWithTheLog)
{
    // Three entries, the third unmarked by its path, so only one.jpg and two.tif are processed.
    AddImage("one.jpg", 120, 80);
    AddImage("two.tif", 90, 120);
    const std::string skipped = AddImage("three.jpg", 60, 60);
    for (std::size_t i = 0; i < project->GetCount(); ++i)
        if (project->GetItem(i).m_path == skipped)
            project->GetItem(i).m_check = 0;
    const std::string out = MakeFolder("results");
    MakePanel();
    EXPECT_EQ(panel->GetTargetCount(), 2);
    ChooseFolder(out);
    SelectMode(BatchCorrection::Current);
    QTest::mouseClick(Find<QCheckBox>(*panel, 1298), Qt::LeftButton);
    // Typed 10 and 9999 are clamped to 50 and 4000, which makes a box 50 wide and 4000 high.
    TypeInto(1302, QStringLiteral("10"));
    TypeInto(1303, QStringLiteral("9999"));

    // The JPEG quality through the options dialog.
    QTimer::singleShot(0, panel.get(), [] {
        auto* dialog = qobject_cast<COptionJpegDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QSlider*>(QStringLiteral("1130"))->setValue(4);
        dialog->accept();
    });
    Find<QPushButton>(*panel, 1037)->click();
    EXPECT_EQ(panel->GetSettings().jpegQuality, 4);

    QTest::mouseClick(Find<QPushButton>(*panel, 1032), Qt::LeftButton);

    EXPECT_TRUE(messages.messages.empty());
    EXPECT_FALSE(project->IsBusy());
    EXPECT_EQ(project->GetOutputFormat(), kOutputJpeg);
    EXPECT_EQ(project->GetOutputOption(), 4);
    // Both outputs are JPEG files, so two.tif is written as two.jpg, next to the log.
    EXPECT_EQ(FileNames(out), (std::vector<std::string>{"Batch_log.txt", "one.jpg", "two.jpg"}));
    // Width 10 ran as 50, height 9999 as 4000: each image fits 50 wide.
    const struct
    {
        const char* name;
        int width, height;
    } results[] = {{"one.jpg", 50, 33}, {"two.jpg", 50, 67}};
    for (const auto& r : results)
    {
        ImageProbeResult written;
        ASSERT_TRUE(ProbeImageFile(out + "/" + r.name, written)) << r.name;
        EXPECT_EQ(written.type, kImageFileJpeg) << r.name;
        EXPECT_EQ(written.width, static_cast<std::uint32_t>(r.width)) << r.name;
        EXPECT_EQ(written.height, static_cast<std::uint32_t>(r.height)) << r.name;
    }
    // The log names the source files, two.tif included, and leaves out the unmarked three.jpg. The
    // shell is asked to open the log once.
    const std::string log = testsupport::ReadTextFile(out + "/Batch_log.txt");
    EXPECT_NE(log.find("one.jpg"), std::string::npos);
    EXPECT_NE(log.find("two.tif"), std::string::npos);
    EXPECT_EQ(log.find("three.jpg"), std::string::npos);
    EXPECT_EQ(shell.opened, std::vector<std::string>{out + "/Batch_log.txt"});
}

// The bar follows every stage of every image: loading and saving run it
// from 0 to 100 (their fractions times 100), each step from 0 to 100 (its
// percent), and so on for the next image.
TEST_F(BatchViewTest, TheBarFollowsEveryStageThroughAWholeBatch)
{
    // Images large enough for loading and resizing to report progress in between, in a 200 by 200
    // box.
    AddImage("one.tif", 400, 300);
    AddImage("two.jpg", 300, 400);
    const std::string out = MakeFolder("results");
    MakePanel();
    ChooseFolder(out);
    SelectMode(BatchCorrection::Current);
    QTest::mouseClick(Find<QCheckBox>(*panel, 1298), Qt::LeftButton);
    TypeInto(1302, QStringLiteral("200"));
    TypeInto(1303, QStringLiteral("200"));

    // The recorder is made just before the click, so it takes up only the bar of this run's
    // window.
    BatchBarRecorder bar;
    QTest::mouseClick(Find<QPushButton>(*panel, 1032), Qt::LeftButton);

    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(FileNames(out), (std::vector<std::string>{"Batch_log.txt", "one.jpg", "two.jpg"}));
    ASSERT_EQ(bar.windows, 1);
    // Per image three runs of the bar: loading, the resizing step and
    // saving, each from 0 up to 100 without going back.
    std::ostringstream seen;
    for (int value : bar.positions)
        seen << value << ' ';
    // The positions are split into runs, each ending at 100. For example 0 40 100 0 100 gives
    // {0,40,100} and {0,100}, plus an empty last run, which shows the sequence ended on 100.
    std::vector<std::vector<int>> runs(1);
    for (int value : bar.positions)
    {
        runs.back().push_back(value);
        if (value == 100)
            runs.emplace_back();
    }
    EXPECT_TRUE(runs.back().empty()) << seen.str();
    runs.pop_back();
    // Two images times three stages (loading, resizing and saving) give six runs, each starting at
    // 0 and never going back.
    ASSERT_EQ(runs.size(), 6u) << seen.str();
    for (const std::vector<int>& run : runs)
    {
        EXPECT_EQ(run.front(), 0) << seen.str();
        EXPECT_TRUE(std::is_sorted(run.begin(), run.end())) << seen.str();
    }
    // Loading a 400 x 300 TIFF and resizing pass through values of their
    // own on the way: the bar moves within a stage, not only at its ends.
    EXPECT_GT(runs[0].size(), 2u) << seen.str();
    EXPECT_GT(runs[1].size(), 2u) << seen.str();
}

// The batch window says what is true at the end: every image done, N of N,
// also behind the notice that the log could not be opened (which comes
// while the window is still up).
TEST_F(BatchViewTest, TheCountReachesEveryImageWhenTheBatchEnds)
{
    // What the batch window shows at each message of the run.
    struct CountAtMessage : RecordingMessageSink
    {
        // Before a message is recorded, it takes down what each visible batch window shows in its
        // labels 1190 and 1191, as "a / b". It then hands the message on, so the message is still
        // recorded.
        int ShowMessage(int stringId, const std::vector<std::string>& args, MessageButtons buttons,
                        MessageIcon icon) override
        {
            QStringList shown;
            for (QWidget* widget : QApplication::allWidgets())
                if (auto* dialog = qobject_cast<CBatchProgDlg*>(widget);
                    dialog && dialog->isVisible())
                    shown
                        << dialog->findChild<QLabel*>(QStringLiteral("1190"))->text().trimmed() +
                               QStringLiteral(" / ") +
                               dialog->findChild<QLabel*>(QStringLiteral("1191"))->text().trimmed();
            counts.push_back(shown.join(QStringLiteral(", ")).toStdString());
            return RecordingMessageSink::ShowMessage(stringId, args, buttons, icon);
        }
        std::vector<std::string> counts;
    };

    // Three 60x60 images, each large enough for the list's 50-pixel minimum.
    for (const char* name : {"one.jpg", "two.tif", "three.jpg"})
        AddImage(name, 60, 60);
    const std::string out = MakeFolder("results");
    MakePanel();
    ChooseFolder(out);
    SelectMode(BatchCorrection::Current);
    // Without an application to open the log, the run ends with the notice that the log could not
    // be opened.
    shell.opens = false; // the desktop has no application for the log
    CountAtMessage notice;

    QTest::mouseClick(Find<QPushButton>(*panel, 1032), Qt::LeftButton);

    // The only message is that notice, and at that moment the window showed "3 / 3": all three
    // images were counted as done before the notice came.
    ASSERT_EQ(notice.messages.size(), 1u);
    EXPECT_EQ(notice.messages[0].stringId, kStrBatchLogNotOpened);
    EXPECT_EQ(notice.counts, std::vector<std::string>{"3 / 3"});
    EXPECT_EQ(FileNames(out).size(), 4u); // the log and three images
}

} // namespace
