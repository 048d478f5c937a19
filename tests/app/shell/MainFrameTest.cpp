// The main window on the real project, offscreen, with private user folders
// and the simulated DDC/CI monitor: size kept in the settings, step
// switches, drops, adding files, colour picks, the deferred start-up (the
// command line's files, the busy value around the monitor selection), the
// monitor profile followed through the association store, the space key
// over the preview and the commands' shortcuts.

#include "app/shell/MainFrame.h"
#include "tests/app/GradientTiff.h"
#include "tests/app/SimulatedMonitorFrame.h"
#include "tests/app/SimulatedMonitorWindowTest.h"
#include "app/filelist/FileView.h"
#include "app/panels/StepPanel.h"
#include "app/panels/filter/FilterView.h"
#include "app/preview/ImageView.h"
#include "app/shell/ChromivelApp.h"
#include "app/shell/FrameShell.h"
#include "app/shell/MainMenu.h"
#include "app/shell/X11DisplayProfile.h"

#include "controls/dialogs/BrowseDir.h"
#include "controls/dialogs/ProgDlg.h"
#include "controls/dialogs/SaveImageFileDlg.h"
#include "controls/support/FileFilter.h"
#include "controls/support/ResourceImages.h"
#include "controls/widgets/EditEx.h"
#include "controls/widgets/FileTableCtrl.h"
#include "core/ColorProfile.h"
#include "core/DesktopColorTarget.h"
#include "core/ErrorRecord.h"
#include "core/GlobalSettings.h"
#include "core/ImageEx.h"
#include "core/ImageFileProbe.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/ProfileStore.h"
#include "core/SRGBProfile.h"
#include "core/UseOsCmm.h"
#include "correction/ProjectManage.h"
#include "imagefile/DNGFile.h"
#include "imagefile/ImageLoadSave.h"
#include "imagefile/ReloadCache.h"
#include "monitor/Display.h"
#include "monitor/InitMsgDlg.h"
#include "monitor/MonitorProfile.h"
#include "platform/ColorDirectory.h"
#include "platform/ColorManagerBus.h"
#include "platform/ColorManagerClient.h"
#include "platform/ColorManagerFault.h"
#include "platform/Folders.h"
#include "platform/IniStore.h"
#include "platform/Md5.h"
#include "platform/Registry.h"
#include "platform/SystemInfo.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "print/PrintImageDlg.h"
#include "print/PrintIndexDlg.h"
#include "print/PrinterSettings.h"

#include "bench/StallMeter.h"
#include "tests/controls/FakePointerState.h"
#include "tests/monitor/BusyWatchingTransport.h"
#include "tests/print/CupsTestServer.h"
#include "tests/print/FakePdfChooser.h"
#include "tests/print/PdfReadBack.h"
#include "tests/support/DngBuilder.h"
#include "tests/support/OffscreenScreens.h"
#include "tests/support/RealColord.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/StoppedColord.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestProfiles.h"
#include "tests/support/Tiff16Samples.h"
#include "tests/support/qt/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QPushButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWindow>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>

using testsupport::PrivateUserFolders;
using testsupport::WaitFor;
using testsupport::RecordingMessageSink;
using testsupport::ScopedEnv;
using testsupport::WriteTextFile;

namespace {

// Lets the event loop run until the condition holds (or a generous limit
// passes: the condition is what the test checks, never the time taken).
// A step panel that records what the frame asks of it.
class RecordingPanel : public CStepPlaceholderView
{
public:
    explicit RecordingPanel(QWidget* parent) : CStepPlaceholderView(parent)
    {
        edit = new QLineEdit(this);
    }

    void OnEnterStep() override { calls.push_back("enter"); }
    void OnLeaveStep(bool commit) override { calls.push_back(commit ? "leave ok" : "leave cancel"); }
    bool CanUndo() const override { return canUndo; }
    void Undo() override { calls.push_back("undo"); }
    bool CanRedo() const override { return canUndo; }
    void Redo() override { calls.push_back("redo"); }
    void SetSampleLab(const CCIELab& lab) override { labs.push_back(lab); }
    void SetColorSample(const CCIELab& lab) override { colorSamples.push_back(lab); }

    std::vector<std::string> calls;
    std::vector<CCIELab> labs;
    std::vector<CCIELab> colorSamples;
    bool canUndo = false;
    QLineEdit* edit;
};

class MainFrameTest : public SimulatedMonitorWindowTest
{
protected:
    // What the window tells of the picture it shows: its entry, the title,
    // the image's text and its colour space.
    struct PictureTold
    {
        std::string entry;
        QString title;
        QString imageText;
        QString inputSpace;
    };
    PictureTold Told() const
    {
        const CFileView* files = frame->GetFileView();
        return {files->GetCurrentImagePath(), frame->windowTitle(), files->GetImageText(),
                files->GetInputColorSpaceText()};
    }
    static void ExpectTold(const PictureTold& got, const PictureTold& want)
    {
        EXPECT_EQ(got.entry, want.entry);
        EXPECT_EQ(got.title, want.title);
        EXPECT_EQ(got.imageText, want.imageText);
        EXPECT_EQ(got.inputSpace, want.inputSpace);
    }

    // A 16-bit TIFF with the sRGB profile embedded: red along x, green
    // along y.
    std::string WriteImage(const std::string& name, int width = 80, int height = 60)
    {
        return WriteGradientTiff16(folders.File("images/" + name), width, height);
    }

    // A 320 x 240 baseline JPEG of a busy pattern (a whole one: cut, its
    // data ends after its decode began).
    std::string WriteJpeg(const std::string& name)
    {
        CImageEx picture;
        EXPECT_TRUE(picture.Create(320, 240));
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
            {
                std::uint8_t* p = picture.GetPixelAddress(x, y);
                p[0] = static_cast<std::uint8_t>(x * 7 + y);
                p[1] = static_cast<std::uint8_t>(y * 3);
                p[2] = static_cast<std::uint8_t>((x ^ y) * 5);
            }
        const std::string path = folders.File("images/" + name);
        EXPECT_TRUE(SaveImageFile({}, kImageFileJpeg, picture, path, 300.0f, 300.0f, 4));
        return path;
    }

    std::vector<std::string> ListedPaths() const
    {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < frame->GetProject().GetCount(); ++i)
            paths.push_back(frame->GetProject().GetItem(i).m_path);
        return paths;
    }

    void Drop(const std::vector<std::string>& paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const std::string& p : paths)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
        mime.setUrls(urls);
        // The window is entered first, as a drag does: Qt hands a drop only
        // to the widget that accepted the drag.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(frame.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame.get(), &drop);
    }

};

MainFrameOptions WithPanel(int index, RecordingPanel** made)
{
    MainFrameOptions options;
    options.panels[static_cast<std::size_t>(index)] = [made](QWidget* parent) {
        auto* panel = new RecordingPanel(parent);
        *made = panel;
        return panel;
    };
    return options;
}

// ---- Window size

TEST_F(MainFrameTest, StoredSizeIsRaisedCutToTheScreenAndSavedFromTheNormalGeometry)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        int storedWidth, storedHeight;
        int width, height;
    } cases[] = {
        {100, 100, 780, 584},
        {work.width() + 500, work.height() + 500, work.width(), work.height()},
    };
    for (const auto& c : cases)
    {
        CIniFile ini(GetIniFilePath());
        ini.SetInt(kMainFrameSection, "WindowWidth", c.storedWidth);
        ini.SetInt(kMainFrameSection, "WindowHeight", c.storedHeight);
        Start();
        EXPECT_EQ(frame->GetWindowWidth(), c.width) << c.storedWidth;
        EXPECT_EQ(frame->GetWindowHeight(), c.height) << c.storedHeight;
        EXPECT_EQ(frame->size(), QSize(c.width, c.height));
        const WindowGeometry placed = PlaceInWorkArea(
            c.width, c.height, CRect(work.left(), work.top(), work.right() + 1, work.bottom() + 1));
        EXPECT_EQ(frame->frameGeometry().topLeft(), QPoint(placed.x, placed.y));
        frame.reset();
    }

    Start();
    frame->setGeometry(QRect(work.topLeft(), QSize(790, 590)));
    frame->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->close());
    const CIniFile ini(GetIniFilePath());
    EXPECT_EQ(ini.GetInt(kMainFrameSection, "WindowWidth", 0), frame->normalGeometry().width());
    EXPECT_EQ(ini.GetInt(kMainFrameSection, "WindowHeight", 0),
              frame->normalGeometry().height());
    EXPECT_EQ(frame->normalGeometry().size(), QSize(790, 590));
    EXPECT_EQ(frame->minimumSize(), QSize(780, 584));
}

TEST_F(MainFrameTest, ShownWindowNamesItsScreenForTheDisplayProfile)
{
    SetX11DisplayProfileScreen(5);
    Start();
    EXPECT_EQ(X11DisplayProfileScreen(),
              static_cast<int>(QGuiApplication::screens().indexOf(frame->screen())));
    EXPECT_EQ(X11DisplayProfileScreen(), 0);
}

// The window carries the program's icon (128), every size of it: the one
// the desktop entry names.
TEST_F(MainFrameTest, WindowShowsTheProgramsIcon)
{
    Start();
    const QIcon icon = frame->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), LoadIconResource(kIconApplication).availableSizes());
    EXPECT_EQ(icon.pixmap(48, 48).toImage(), LoadIconResource(kIconApplication).pixmap(48, 48).toImage());
}

TEST_F(MainFrameTest, RightColumnKeepsItsWidthWhenTheWindowChanges)
{
    Start();
    for (const QSize size : {QSize(780, 584), QSize(1000, 700), QSize(790, 600)})
    {
        frame->resize(size);
        QCoreApplication::processEvents();
        const QList<int> sizes = frame->GetSplitter()->sizes();
        ASSERT_EQ(sizes.size(), 2);
        EXPECT_EQ(sizes[1], 320) << size.width();
    }
    frame->showMinimized();
    QCoreApplication::processEvents();
    frame->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->GetSplitter()->sizes().value(1), 320);
}

// At the window's first size every step panel shows its OK and Cancel
// without scrolling: they stay below the panel's form, inside the window,
// whole and unobscured (the form above them scrolls where it is taller).
// The image is a developed DNG, so that the development panel opens too.
TEST_F(MainFrameTest, EveryStepPanelsOkAndCancelAreInViewAtTheFirstSize)
{
    const std::string shown = WriteImage("developed.tif", 80, 60);
    StartWithDevelopedDng(shown);
    if (HasFatalFailure())
        return;
    frame->resize(kMinWindowWidth, kMinWindowHeight);
    QCoreApplication::processEvents();
    ASSERT_EQ(frame->size(), QSize(kMinWindowWidth, kMinWindowHeight));
    frame->AddFiles({shown});
    ASSERT_TRUE(frame->GetProject().IsImageReady());

    const struct
    {
        FrameCommand command;
        int index;
    } steps[] = {
        {FrameCommand::StepDevelop, 1},    {FrameCommand::StepChart, 2},
        {FrameCommand::StepTrimming, 3},   {FrameCommand::StepGradation, 4},
        {FrameCommand::StepColorTone, 5},  {FrameCommand::StepSpecifiedColor, 6},
        {FrameCommand::StepFilter, 7},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.index);
        frame->UpdateCommandStates();
        ASSERT_TRUE(frame->ExecuteCommand(step.command));
        ASSERT_EQ(frame->GetCurrentStepIndex(), step.index);
        QCoreApplication::processEvents();
        QWidget* panel = frame->GetPanel(step.index);
        for (const int id : {1209, 1210})
        {
            auto* button = panel->findChild<QPushButton*>(QString::number(id));
            ASSERT_NE(button, nullptr) << id;
            EXPECT_TRUE(button->isVisible()) << id;
            const QRect inWindow(button->mapTo(frame.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(frame->rect().contains(inWindow)) << id;
            // Nothing of it is cut off by the scrolled form or the pane.
            EXPECT_EQ(button->visibleRegion(), QRegion(button->rect())) << id;
        }
        auto* ok = panel->findChild<QPushButton*>(QStringLiteral("1209"));
        ok->click();
        ASSERT_EQ(frame->GetCurrentStepIndex(), 0);
    }
}

// ---- Steps

TEST_F(MainFrameTest, OkAndCancelOfAStepReturnToTheListAndTheBatchCancelStays)
{
    RecordingPanel* trimming = nullptr;
    RecordingPanel* batch = nullptr;
    MainFrameOptions options = WithPanel(3, &trimming);
    options.panels[8] = [&batch](QWidget* parent) {
        batch = new RecordingPanel(parent);
        return batch;
    };
    Start(std::move(options));
    ASSERT_NE(trimming, nullptr);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(frame->GetCurrentStepIndex(), 0);

    EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::StepTrimming));
    EXPECT_EQ(frame->GetCurrentStepIndex(), 3);
    trimming->NotifyOk();
    EXPECT_EQ(frame->GetCurrentStepIndex(), 0);
    EXPECT_EQ(frame->GetFileView()->GetReprocessStep(), 7);

    EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::StepTrimming));
    trimming->NotifyCancel();
    EXPECT_EQ(frame->GetCurrentStepIndex(), 0);
    EXPECT_EQ(trimming->calls, (std::vector<std::string>{"enter", "leave ok", "enter",
                                                         "leave cancel"}));

    EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::StepBatch));
    batch->NotifyCancel();
    EXPECT_EQ(frame->GetCurrentStepIndex(), 8);
    // No step command from a step panel.
    EXPECT_FALSE(frame->ExecuteCommand(FrameCommand::StepTrimming));
    batch->NotifyOk();
    EXPECT_EQ(frame->GetCurrentStepIndex(), 0);
    EXPECT_EQ(batch->calls, (std::vector<std::string>{"enter", "leave ok"}));
}

TEST_F(MainFrameTest, ShortcutsReachUndoOfAStepPanelButNotTheFileCommands)
{
    RecordingPanel* panel = nullptr;
    Start(WithPanel(4, &panel));
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->SwitchStep(4, false);
    panel->calls.clear();

    QTest::keyClick(frame.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(panel->calls.empty()); // nothing to undo: the command is not carried out
    panel->canUndo = true;
    QTest::keyClick(frame.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(frame.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"undo", "redo"}));

    for (FrameCommand command :
         {FrameCommand::OpenFiles, FrameCommand::SaveImage, FrameCommand::Print})
        EXPECT_FALSE(frame->ExecuteCommand(command)) << static_cast<int>(command);
    EXPECT_EQ(frame->GetAction(FrameCommand::OpenFiles)->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(frame->GetAction(FrameCommand::Print)->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_TRUE(frame->GetAction(FrameCommand::IndexPrint)->shortcut().isEmpty());
}

// ---- Files

TEST_F(MainFrameTest, CommandLineFilesAreLoadedByTheDeferredStartUp)
{
    const std::string image = WriteImage("start.tif");
    MainFrameOptions options;
    options.commandLine = [image] { return CommandLineFiles{{image}, false}; };
    Start(std::move(options));
    CProjectManage& project = frame->GetProject();
    ASSERT_TRUE(project.IsImageReady());
    EXPECT_EQ(project.GetCurrentRecord().m_path, image);
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{image});
    EXPECT_EQ(frame->GetBaseTitle(), QStringLiteral("CHROMIVEL!2"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("CHROMIVEL!2 - start.tif"));
    EXPECT_FALSE(frame->GetFileView()->GetImageText().isEmpty());
    EXPECT_TRUE(messages.messages.empty());

    // The preview shows it, fitted, once refined: an sRGB image on the sRGB
    // monitor keeps its values (red along x, green along y, blue 20000).
    CImageView* view = frame->GetImageView();
    ASSERT_TRUE(WaitFor([view] { return view->IsRefined(); }));
    const QImage shown = view->viewport()->grab().toImage();
    const CRect& rect = view->GetImageRect();
    ASSERT_FALSE(rect.IsRectEmpty());
    const QColor centre = shown.pixelColor((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    EXPECT_NEAR(centre.red(), 128, 4);
    EXPECT_NEAR(centre.green(), 128, 4);
    EXPECT_NEAR(centre.blue(), 20000 * 255 / 65535, 3);
    const QColor corner = shown.pixelColor(rect.right - 1, rect.bottom - 1);
    EXPECT_GE(corner.red(), 250);
    EXPECT_GE(corner.green(), 250);
}

TEST_F(MainFrameTest, SeveralFilesAreRegisteredByNameOnceEachWithoutLoading)
{
    Start();
    const std::string b = WriteImage("b.tif");
    const std::string a = WriteImage("A.tif");
    const std::string c = WriteImage("c.tif");
    frame->AddFiles({c, b, a, b, folders.File("images/none.tif")});
    EXPECT_EQ(ListedPaths(), (std::vector<std::string>{a, b, c}));
    EXPECT_FALSE(frame->GetProject().IsImageReady());
    // Already listed: not again.
    frame->AddFiles({a, c});
    EXPECT_EQ(ListedPaths().size(), 3u);
    // One path is loaded, and listed once.
    frame->AddFiles({b});
    EXPECT_EQ(ListedPaths().size(), 3u);
    EXPECT_EQ(frame->GetProject().GetCurrentRecord().m_path, b);
}

// The LUT chosen in the combo is the added file's from its first preview
// on: a LUT that inverts blue turns the image's blue 20000 into 255 - 78.
TEST_F(MainFrameTest, AddedFileIsShownThroughTheChosenLutAtOnce)
{
    Start();
    const std::string lut = folders.File("images/invert-blue.csv");
    std::string text = "R_in,G_in,B_in,R_out,G_out,B_out\n";
    auto grid = [](int i) { return static_cast<int>(std::lround(i * 255.0 / 16.0)); };
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                text += std::to_string(grid(r)) + "," + std::to_string(grid(g)) + "," +
                        std::to_string(grid(b)) + "," + std::to_string(grid(r)) + "," +
                        std::to_string(grid(g)) + "," + std::to_string(255 - grid(b)) + "\n";
    WriteTextFile(lut, text);
    CProjectManage& project = frame->GetProject();
    ASSERT_TRUE(project.CreateLUTTransform(lut));
    CFileView* view = frame->GetFileView();
    view->SetProject(&project); // the combo lists the LUT
    auto* combo = view->findChild<QComboBox*>("1322");
    ASSERT_EQ(combo->count(), 2);
    combo->setCurrentIndex(1);
    ASSERT_EQ(view->GetCurrentLutName(), "invert-blue");

    frame->AddFiles({WriteImage("lut.tif")});
    ASSERT_TRUE(project.IsImageReady());
    EXPECT_EQ(project.GetItem(0).m_lutName, "invert-blue");
    EXPECT_EQ(project.GetLUTIndex(), 1);
    CImageView* preview = frame->GetImageView();
    ASSERT_TRUE(WaitFor([preview] { return preview->IsRefined(); }));
    const QImage shown = preview->viewport()->grab().toImage();
    const CRect& rect = preview->GetImageRect();
    ASSERT_FALSE(rect.IsRectEmpty());
    const QColor centre =
        shown.pixelColor((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    EXPECT_NEAR(centre.red(), 128, 4);
    EXPECT_NEAR(centre.blue(), 255 - 20000 * 255 / 65535, 4);
}

TEST_F(MainFrameTest, CancelInTheRegistrationKeepsWhatWasAdded)
{
    Start();
    const std::vector<std::string> paths = {WriteImage("1.tif"), WriteImage("2.tif"),
                                            WriteImage("3.tif")};
    QTimer::singleShot(0, frame.get(), [this] {
        if (auto* progress = frame->findChild<CProgDlg*>())
            progress->Cancelled = true;
    });
    frame->AddFiles(paths);
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{paths[0]});
    EXPECT_EQ(frame->findChild<CProgDlg*>(), nullptr);
}

TEST_F(MainFrameTest, DropAddsImagesAndFolderFilesButNotSubFolders)
{
    Start();
    const std::string a = WriteImage("a.tif");
    std::filesystem::create_directories(folders.File("images/folder/sub"));
    const std::string inFolder = folders.File("images/folder/x.tif");
    std::filesystem::copy_file(a, inFolder);
    std::filesystem::copy_file(a, folders.File("images/folder/sub/deep.tif"));
    WriteTextFile(folders.File("images/folder/notes.txt"), "not an image");

    Drop({a, folders.File("images/folder"), a});
    EXPECT_EQ(ListedPaths(), (std::vector<std::string>{a, inFolder}));
    // The text file is reported once as not readable; the sub-folder is not.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].stringId, kStrErrorFileOne);
    EXPECT_EQ(messages.messages[0].args,
              std::vector<std::string>{folders.File("images/folder/notes.txt")});
}

// A JPEG whose data ends early - cut short, or a few hundred bytes whose
// header claims 30000 x 20000 pixels - gets one verdict wherever it comes
// from: admitted to the list without a word when added (its header is
// sound; only its decode finds the data missing), in a list file saved and
// loaded again, by the load button and by a drop; refused when shown,
// with "ファイルオープンに失敗しました" and nothing else. It is never called a
// file of an unsupported format while it stays in the list.
TEST_F(MainFrameTest, AJpegWhoseDataEndsEarlyGetsOneVerdictWhereverItComesFrom)
{
    Start();
    const std::string whole = WriteJpeg("whole.jpg");
    const std::string bytes = testsupport::ReadTextFile(whole);
    const std::string cut = folders.File("images/cut.jpg");
    const std::string claims = folders.File("images/claims.jpg");
    WriteTextFile(cut, bytes.substr(0, bytes.size() * 3 / 5));
    WriteTextFile(claims, testsupport::ClaimJpegSize(bytes, 30000, 20000));
    const std::vector<std::string> damaged = {claims, cut};
    CFileView* view = frame->GetFileView();
    view->SetSaveQuestion([](bool) { return 7; });

    const auto expectOnlyOpenFailed = [this](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(messages.messages[0].stringId, kStrOpenFailed);
        messages.messages.clear();
    };
    const auto showEach = [&](const char* what) {
        SCOPED_TRACE(what);
        for (std::size_t i = 0; i < frame->GetProject().GetCount(); ++i)
        {
            CImageFileInfo& entry = frame->GetProject().GetItem(i);
            EXPECT_FALSE(view->LoadImage(entry, CProjectManage::kStepCount));
            expectOnlyOpenFailed(frame->GetProject().GetItem(i).m_path.c_str());
        }
    };

    // Added together: admitted without a word; added alone: admitted, and
    // the load that follows refuses it.
    frame->AddFiles(damaged);
    EXPECT_EQ(ListedPaths(), damaged);
    EXPECT_TRUE(messages.messages.empty());
    frame->GetProject().Clear();
    view->RefreshList();
    frame->AddFiles({cut});
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{cut});
    expectOnlyOpenFailed("added alone");
    frame->AddFiles({claims}, false);
    const std::vector<std::string> listed = {cut, claims};
    EXPECT_EQ(ListedPaths(), listed);
    EXPECT_TRUE(messages.messages.empty());
    showEach("shown after being added");

    // Saved in a list, loaded again by the load button and by a drop.
    const std::string list = folders.File("images/damaged.cvl");
    ASSERT_TRUE(frame->GetProject().SaveListFile(list));
    view->LoadList(list);
    EXPECT_EQ(ListedPaths(), listed);
    EXPECT_TRUE(messages.messages.empty());
    showEach("shown from the loaded list");
    Drop({list});
    EXPECT_EQ(ListedPaths(), listed);
    EXPECT_TRUE(messages.messages.empty());
    showEach("shown from the dropped list");
}

// An open that fails - refused for want of memory before anything of the
// new picture is taken, or a file whose data ends after its decode began -
// leaves the picture shown as it was: its preview, the title with its
// name, its colour spaces and its entry chosen in the list.
TEST_F(MainFrameTest, AFailedOpenKeepsThePictureShown)
{
    Start();
    const std::string shown = WriteImage("shown.tif");
    frame->AddFiles({shown});
    CProjectManage& project = frame->GetProject();
    ASSERT_TRUE(project.IsImageReady());
    CFileView* files = frame->GetFileView();
    CImageView* view = frame->GetImageView();
    const auto centre = [view] {
        EXPECT_TRUE(WaitFor([view] { return view->IsRefined(); }));
        const QImage grabbed = view->viewport()->grab().toImage();
        const CRect& rect = view->GetImageRect();
        return grabbed.pixelColor((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    };
    const QColor before = centre();
    ASSERT_NEAR(before.red(), 128, 4);
    const PictureTold told = Told();
    const QString& title = told.title;
    ASSERT_EQ(told.entry, shown);
    ASSERT_EQ(title, QStringLiteral("CHROMIVEL!2 - shown.tif"));
    ASSERT_FALSE(told.inputSpace.isEmpty());

    // A baseline JPEG cut short: its header is whole, its decode begins and
    // ends early.
    const std::string whole = WriteJpeg("other.jpg");
    const std::string cut = folders.File("images/cut.jpg");
    const std::string bytes = testsupport::ReadTextFile(whole);
    WriteTextFile(cut, bytes.substr(0, bytes.size() * 3 / 5));
    frame->AddFiles({whole, cut}, false);
    ASSERT_EQ(project.GetCount(), 3u);

    struct Case
    {
        const char* name;
        std::string path;
        std::optional<std::uint64_t> memory;
        int message;
    };
    const std::vector<Case> cases = {
        {"refused for want of memory", whole, std::uint64_t{0}, kStrNoMemory},
        {"its data ends after the decode began", cut, std::nullopt, kStrOpenFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        platform::SetAvailableMemoryBytes(c.memory);
        CImageFileInfo* entry = nullptr;
        for (std::size_t i = 0; i < project.GetCount(); ++i)
            if (project.GetItem(i).m_path == c.path)
                entry = &project.GetItem(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(files->LoadImage(*entry, CProjectManage::kStepCount));
        platform::SetAvailableMemoryBytes(std::nullopt);
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(messages.messages[0].stringId, c.message);
        messages.messages.clear();

        EXPECT_TRUE(project.IsImageReady());
        EXPECT_EQ(project.GetCurrentRecord().m_path, shown);
        ExpectTold(Told(), told);
        const QColor after = centre();
        EXPECT_EQ(after, before);
    }

    // A file added alone, as a drop or another start hands it over, that
    // cannot be opened: listed, and the entry chosen is still the shown
    // picture's.
    const std::string cutAgain = folders.File("images/cut-again.jpg");
    WriteTextFile(cutAgain, bytes.substr(0, bytes.size() * 3 / 5));
    frame->AddFiles({cutAgain});
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].stringId, kStrOpenFailed);
    messages.messages.clear();
    EXPECT_EQ(project.GetCount(), 4u);
    EXPECT_EQ(files->GetCurrentImagePath(), shown);
    EXPECT_EQ(frame->windowTitle(), title);
    CFileTableCtrl* list = files->GetListCtrl();
    const QModelIndexList chosen = list->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    const CImageFileInfo* chosenEntry = list->fileModel()->entry(chosen.front().row());
    ASSERT_NE(chosenEntry, nullptr);
    EXPECT_EQ(chosenEntry->m_path, shown);

    // With memory again, the other picture opens and replaces it.
    CImageFileInfo* other = &project.GetItem(0);
    for (std::size_t i = 0; i < project.GetCount(); ++i)
        if (project.GetItem(i).m_path == whole)
            other = &project.GetItem(i);
    EXPECT_TRUE(files->LoadImage(*other, CProjectManage::kStepCount));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("CHROMIVEL!2 - other.jpg"));
}

// An open whose decode began and failed after the picture shown was given
// up for it, the picture's file changed meanwhile (another picture written
// in its place, or moved away): where the memory held the picture beside
// the open, it is shown again as it was; where it did not, nothing is
// shown - no title, texts, colour space or entry of it, an empty preview -
// and the user is told, naming its file, before the open's own failure.
TEST_F(MainFrameTest, APictureShownThatCannotComeBackIsNotReplacedByAnother)
{
    Start();
    CProjectManage& project = frame->GetProject();
    CFileView* files = frame->GetFileView();
    CImageView* view = frame->GetImageView();
    const std::string whole = WriteJpeg("other.jpg");
    const std::string cut = folders.File("images/cut.jpg");
    const std::string bytes = testsupport::ReadTextFile(whole);
    WriteTextFile(cut, bytes.substr(0, bytes.size() * 3 / 5));
    frame->AddFiles({cut}, false);
    messages.messages.clear();
    CImageFileInfo* damaged = &project.GetItem(0);
    ASSERT_EQ(damaged->m_path, cut);
    const PictureTold none = Told();
    ASSERT_EQ(none.title, QStringLiteral("CHROMIVEL!2"));

    struct Case
    {
        const char* name;
        bool moved; // else another picture written in its place
        bool room;  // for the picture shown beside the open
    };
    const Case cases[] = {
        {"rewritten, room for both", false, true},
        {"rewritten, no room for both", false, false},
        {"moved away, no room for both", true, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string shown = WriteImage("shown" + std::to_string(++n) + ".tif");
        frame->AddFiles({shown});
        ASSERT_TRUE(project.IsImageReady());
        ASSERT_TRUE(WaitFor([view] { return view->IsRefined(); }));
        const PictureTold told = Told();
        ASSERT_EQ(told.entry, shown);
        const CRGBImage pixels = project.GetWorkingImage();
        if (c.moved)
            std::filesystem::rename(shown, shown + ".moved");
        else
            WriteGradientTiff16(shown, 60, 80);

        // 32 MB: the open fits, but not everything it may take beside the
        // picture shown.
        if (!c.room)
            platform::SetAvailableMemoryBytes(std::uint64_t{32} << 20);
        EXPECT_FALSE(files->LoadImage(project.GetItem(0), CProjectManage::kStepCount));
        platform::SetAvailableMemoryBytes(std::nullopt);
        ASSERT_EQ(project.GetItem(0).m_path, cut);

        if (c.room)
        {
            ASSERT_EQ(messages.messages.size(), 1u);
            EXPECT_EQ(messages.messages[0].stringId, kStrOpenFailed);
            EXPECT_EQ(project.GetCurrentRecord().m_path, shown);
            ExpectTold(Told(), told);
            const CRGBImage& back = project.GetWorkingImage();
            ASSERT_EQ(back.GetPixelCount(), pixels.GetPixelCount());
            EXPECT_EQ(std::memcmp(back.GetPixels(), pixels.GetPixels(),
                                  pixels.GetPixelCount() * sizeof(RGB16)),
                      0);
        }
        else
        {
            ASSERT_EQ(messages.messages.size(), 2u);
            EXPECT_EQ(messages.messages[0].stringId, kStrShownPictureLost);
            EXPECT_EQ(messages.messages[0].args, std::vector<std::string>{shown});
            EXPECT_EQ(messages.messages[1].stringId, kStrOpenFailed);
            EXPECT_FALSE(project.IsImageReady());
            EXPECT_TRUE(project.GetWorkingImage().IsEmpty());
            ExpectTold(Told(), none);
            // No row of the picture that is gone is chosen.
            CFileTableCtrl* list = files->GetListCtrl();
            for (const QModelIndex& row : list->selectionModel()->selectedRows())
            {
                const CImageFileInfo* entry = list->fileModel()->entry(row.row());
                ASSERT_NE(entry, nullptr);
                EXPECT_NE(entry->m_path, shown);
            }
            // The preview is empty: nothing of the picture is drawn.
            const QImage grabbed = view->viewport()->grab().toImage();
            EXPECT_EQ(grabbed.pixelColor(grabbed.width() / 2, grabbed.height() / 2),
                      grabbed.pixelColor(1, 1));
        }
        messages.messages.clear();
    }
}

// A second start hands over paths that are neither a file nor a folder - a
// named pipe called like a picture, a link to a device, a path in a folder
// that is gone (a share whose server died) - beside a picture: the picture
// is listed and each of the others is told, naming it and why, once the
// files are in; nothing waits for the pipe.
TEST_F(MainFrameTest, ForwardedPathsThatAreNoFilesAreToldWithTheirCause)
{
    Start();
    const std::string image = WriteImage("forwarded.tif");
    const std::string fifo = folders.File("images/fifo.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folders.File("images/zero.tif");
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string share = folders.File("share");
    const std::string gone = share + "/astro16.tif";
    messages.messages.clear();

    frame->OnForwardedStart({"chromivel", fifo, zero, gone, image});
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{image});
    const struct
    {
        int message;
        std::vector<std::string> args;
    } told[] = {
        {kStrOpenFailedNotAFile, {fifo}},
        {kStrOpenFailedNotAFile, {zero}},
        {kStrOpenFailedGone, {gone, share}},
    };
    ASSERT_EQ(messages.messages.size(), std::size(told));
    for (std::size_t i = 0; i < std::size(told); ++i)
    {
        EXPECT_EQ(messages.messages[i].stringId, told[i].message) << i;
        EXPECT_EQ(messages.messages[i].args, told[i].args) << i;
    }
}

TEST_F(MainFrameTest, DroppedListFileWinsOverTheImagesDroppedWithIt)
{
    Start();
    const std::string a = WriteImage("a.tif");
    const std::string b = WriteImage("b.tif");
    frame->AddFiles({b, b});
    ASSERT_TRUE(frame->GetProject().SaveListFile(folders.File("images/my.cvl")));
    frame->GetFileView()->SetSaveQuestion([](bool) { return 7; });
    frame->GetProject().Clear();
    frame->GetFileView()->RefreshList();

    Drop({a, folders.File("images/my.cvl"), folders.File("images/other.cvl")});
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{b});
    EXPECT_EQ(frame->GetFileView()->GetListTitle(), "my.cvl");
    EXPECT_TRUE(frame->windowTitle().endsWith(QStringLiteral(" - my.cvl")));

    // With a step panel shown a dropped list file is ignored.
    frame->SwitchStep(2, false);
    Drop({folders.File("images/other.cvl")});
    EXPECT_EQ(frame->GetFileView()->GetListTitle(), "my.cvl");
}

TEST_F(MainFrameTest, CloseAsksToSaveAChangedList)
{
    Start();
    frame->AddFiles({WriteImage("a.tif"), WriteImage("b.tif")});
    std::vector<bool> asked;
    int answer = 2;
    frame->GetFileView()->SetSaveQuestion([&](bool note) {
        asked.push_back(note);
        return answer;
    });
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    answer = 7;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(asked, (std::vector<bool>{false, false}));
}

// ---- Save and print

class CountingPrintDialogs final : public IPrintDialogs
{
public:
    class Printers final : public ISystemPrinters
    {
    };
    std::unique_ptr<ISystemPrinters> EnumeratePrinters() override
    {
        return std::make_unique<Printers>();
    }
    void RunPrintImageDialog(const std::string&, const CRGBImage&, const std::string& imageName,
                             const LogColorSpace&, ISystemPrinters*) override
    {
        printed.push_back(imageName);
        busyWhilePrinting.push_back(project->IsBusy());
    }
    void RunPrintIndexDialog(CProjectManage& p, ISystemPrinters*) override
    {
        ++indexPrints;
        busyWhilePrinting.push_back(p.IsBusy());
    }

    CProjectManage* project = nullptr;
    std::vector<std::string> printed;
    int indexPrints = 0;
    std::vector<bool> busyWhilePrinting;
};

TEST_F(MainFrameTest, SaveGoesThroughTheSaveDialogIntoTheRememberedFolder)
{
    Start();
    frame->AddFiles({WriteImage("save.tif")});
    ASSERT_TRUE(frame->GetProject().IsImageReady());
    const std::string target = folders.File("images/out.jpg");
    QString offeredName;
    SetSaveImageFileDialogRunner([&](CSaveImageFileDlg& dialog) {
        offeredName = dialog.fileNameText();
        dialog.m_nSaveType = 2;
        dialog.m_nQuality = 3;
        dialog.selectFile(QString::fromStdString(target));
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::SaveImage));
    SetSaveImageFileDialogRunner({});
    EXPECT_EQ(offeredName, QStringLiteral("save.tif"));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(frame->GetFileView()->GetSaveFolder(), folders.File("images/"));
    EXPECT_EQ(frame->GetFileView()->GetSaveFormat(), 2);
    EXPECT_EQ(frame->GetFileView()->GetJpegQuality(), 3);
}

// The save dialog opens where the user is at home: the folder saved to
// last, before the first save (or when that folder is gone) the picture's
// own folder, never the folder the program was started from.
TEST_F(MainFrameTest, SaveDialogStartsInTheFolderSavedToElseInThePicturesFolder)
{
    Start();
    ASSERT_TRUE(std::filesystem::create_directories(folders.File("shoot/day one")));
    const std::string picture = WriteGradientTiff16(folders.File("shoot/day one/p.tif"));
    frame->AddFiles({picture});
    ASSERT_TRUE(frame->GetProject().IsImageReady());
    ASSERT_NE(QDir::currentPath().toStdString() + "/", folders.File("shoot/day one/"));
    const auto offered = [&](const std::string& saveTo) {
        QString folder;
        SetSaveImageFileDialogRunner([&](CSaveImageFileDlg& dialog) {
            folder = dialog.directory().absolutePath();
            if (saveTo.empty())
                return int(QDialog::Rejected);
            dialog.selectFile(QString::fromStdString(saveTo));
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::SaveImage));
        SetSaveImageFileDialogRunner({});
        return folder.toStdString() + "/";
    };
    EXPECT_EQ(offered(""), folders.File("shoot/day one/"));
    ASSERT_TRUE(std::filesystem::create_directories(folders.File("out")));
    EXPECT_EQ(offered(folders.File("out/p.tif")), folders.File("shoot/day one/"));
    ASSERT_TRUE(std::filesystem::exists(folders.File("out/p.tif")));
    EXPECT_EQ(offered(""), folders.File("out/"));
    std::filesystem::remove_all(folders.File("out"));
    EXPECT_EQ(offered(""), folders.File("shoot/day one/"));
}

TEST_F(MainFrameTest, PrintAndIndexPrintRunBusyAndEndFree)
{
    Start();
    CountingPrintDialogs dialogs;
    dialogs.project = &frame->GetProject();
    frame->GetProject().SetPrintDialogs(&dialogs);
    const std::string a = WriteImage("a.tif");
    const std::string b = WriteImage("b.tif");
    frame->AddFiles({a, b});
    frame->AddFiles({a});
    ASSERT_TRUE(frame->GetProject().IsImageReady());

    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(frame.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(dialogs.printed, std::vector<std::string>{"a.tif"});

    // A camera-raw entry still being converted among the ticked ones: the
    // user is asked first, and No prints nothing.
    frame->GetProject().GetItem(1).m_type = kImageFileRaw;
    EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::IndexPrint));
    EXPECT_EQ(dialogs.indexPrints, 0);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].stringId, kStrIndexPrintConverting);
    {
        RecordingMessageSink yes(kMessageYes);
        EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::IndexPrint));
    }
    EXPECT_EQ(dialogs.indexPrints, 1);
    EXPECT_EQ(dialogs.busyWhilePrinting, (std::vector<bool>{true, true}));
    EXPECT_FALSE(frame->GetProject().IsBusy());

    // Only raw entries ticked: index printing is not offered.
    frame->GetProject().GetItem(0).m_type = kImageFileRaw;
    EXPECT_FALSE(frame->ExecuteCommand(FrameCommand::IndexPrint));
    frame->GetProject().SetPrintDialogs(nullptr);
}

TEST_F(MainFrameTest, CtrlPOpensThePrintDialogOnTheLoadedImage)
{
    Start();
    frame->AddFiles({WriteImage("print.tif", 120, 80)});
    ASSERT_TRUE(frame->GetProject().IsImageReady());
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));

    // The dialog is looked for until it shows (the print image is rendered
    // first, with its progress), read and closed.
    QString title;
    QString imageWidth;
    QString printer;
    int looks = 0;
    std::function<void()> lookForDialog = [&] {
        auto* dialog = qobject_cast<CPrintImageDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
        {
            // Polled while the command runs; the command returning ends it.
            if (++looks < 2000)
                QTimer::singleShot(10, frame.get(), lookForDialog);
            return;
        }
        title = dialog->windowTitle();
        imageWidth = dialog->findChild<QLabel*>(QStringLiteral("11032"))->text();
        printer = dialog->findChild<QComboBox*>(QStringLiteral("11000"))->currentText();
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
    };
    QTimer::singleShot(0, frame.get(), lookForDialog);
    QTest::keyClick(frame.get(), Qt::Key_P, Qt::ControlModifier);
    looks = 2000;

    EXPECT_EQ(title, QStringLiteral("印刷 [ print.tif ]"));
    EXPECT_EQ(imageWidth, QStringLiteral("120"));
    // Whatever the machine's print server holds, the PDF printer is there.
    EXPECT_FALSE(printer.isEmpty());
    EXPECT_FALSE(frame->GetProject().IsBusy());
}

// ---- Menu bar and toolbars

// What a menu or a toolbar holds, in order: the command of each action, 0
// for a separator.
std::vector<int> CommandIds(const QList<QAction*>& actions)
{
    std::vector<int> ids;
    for (const QAction* action : actions)
        ids.push_back(action->isSeparator() ? 0 : action->objectName().toInt());
    return ids;
}

std::vector<QString> Texts(const QList<QAction*>& actions)
{
    std::vector<QString> texts;
    for (const QAction* action : actions)
    {
        if (!action->isSeparator())
            texts.push_back(action->text());
    }
    return texts;
}

// Every action the menus and the toolbars show, each once.
std::vector<QAction*> OfferedActions(const CMainFrame& frame)
{
    std::vector<QAction*> offered;
    auto add = [&offered](const QList<QAction*>& actions) {
        for (QAction* action : actions)
        {
            if (!action->isSeparator() &&
                std::find(offered.begin(), offered.end(), action) == offered.end())
                offered.push_back(action);
        }
    };
    for (const QAction* popup : frame.menuBar()->actions())
        add(popup->menu()->actions());
    for (int toolBar : {kFileToolBarResource, kStepToolBarResource})
        add(frame.GetToolBar(toolBar)->actions());
    return offered;
}

bool HasInk(const QIcon& icon)
{
    const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(24, 24))
        return false;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return inked > 40;
}

TEST_F(MainFrameTest, MenuBarAndToolBarsOfferTheCommandsInTheResourcesOrder)
{
    Start();
    const QList<QAction*> popups = frame->menuBar()->actions();
    ASSERT_EQ(popups.size(), 3);
    const struct
    {
        QString title;
        std::vector<int> ids;
        std::vector<QString> texts;
    } menus[] = {
        {QStringLiteral("ファイル(&F)"),
         {32802, 32839, 32809, 0, 32796, 32797, 32798, 0, 32841, 32844, 32840, 0, 32715, 32818, 0,
          57665},
         {QStringLiteral("ファイルを開く(&O)...\tCtrl+O"), QStringLiteral("フォルダを開く(&F)..."),
          QStringLiteral("保存(&S)...\tCtrl+S"), QStringLiteral("新規リスト(&N)"),
          QStringLiteral("リスト読込(&L)..."), QStringLiteral("リスト保存(&T)..."),
          QStringLiteral("補正パラメータインポート(&I)..."),
          QStringLiteral("補正パラメータエクスポート(&E)..."),
          QStringLiteral("補正パラメータリセット(&R)"), QStringLiteral("印刷(&P)...\tCtrl+P"),
          QStringLiteral("インデックス印刷(&D)..."), QStringLiteral("終了(&X)")}},
        {QStringLiteral("編集(&E)"),
         {57643, 57644},
         {QStringLiteral("元に戻す(&U)\tCtrl+Z"), QStringLiteral("やり直し(&R)\tCtrl+Shift+Z")}},
        {QStringLiteral("補正(&C)"),
         {32814, 32801, 32848, 32805, 32806, 32807, 32810, 0, 32808},
         {QStringLiteral("現像(&D)"), QStringLiteral("チャート補正(&H)"),
          QStringLiteral("トリミング、サイズ変更(&T)"), QStringLiteral("階調補正(&G)"),
          QStringLiteral("色調補正(&O)"), QStringLiteral("指定色補正(&S)"),
          QStringLiteral("フィルタ補正(&F)"), QStringLiteral("バッチ処理(&B)")}},
    };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(popups[i]->text(), menus[i].title);
        ASSERT_NE(popups[i]->menu(), nullptr);
        EXPECT_EQ(CommandIds(popups[i]->menu()->actions()), menus[i].ids);
        EXPECT_EQ(Texts(popups[i]->menu()->actions()), menus[i].texts);
    }

    ASSERT_NE(frame->GetToolBar(128), nullptr);
    ASSERT_NE(frame->GetToolBar(131), nullptr);
    EXPECT_EQ(CommandIds(frame->GetToolBar(128)->actions()),
              (std::vector<int>{32802, 32839, 32809, 0, 32715, 32818, 0, 32792}));
    EXPECT_EQ(CommandIds(frame->GetToolBar(131)->actions()),
              (std::vector<int>{32814, 32801, 32848, 32805, 32806, 32807, 32810, 0, 32808}));
    // Each button shows its own 24 x 24 picture and says what it does.
    std::vector<QImage> pictures;
    for (int resource : {128, 131})
    {
        QToolBar* bar = frame->GetToolBar(resource);
        EXPECT_EQ(bar->iconSize(), QSize(24, 24));
        for (QAction* action : bar->actions())
        {
            if (action->isSeparator())
                continue;
            SCOPED_TRACE(action->objectName().toStdString());
            EXPECT_TRUE(HasInk(action->icon()));
            EXPECT_FALSE(action->toolTip().isEmpty());
            EXPECT_FALSE(action->toolTip().contains(u'&'));
            const QImage picture = action->icon().pixmap(24, 24).toImage();
            EXPECT_EQ(std::count(pictures.begin(), pictures.end(), picture), 0);
            pictures.push_back(picture);
        }
    }
    EXPECT_EQ(frame->GetAction(FrameCommand::OpenFiles)->toolTip(),
              QStringLiteral("ファイルを開く (Ctrl+O)"));
    EXPECT_EQ(frame->GetAction(FrameCommand::StepTrimming)->toolTip(),
              QStringLiteral("トリミング、サイズ変更"));
    EXPECT_EQ(frame->GetAction(FrameCommand::Preferences)->toolTip(), QStringLiteral("環境設定"));
    // Opening files shows the file-list panel's add button's picture.
    EXPECT_EQ(frame->GetAction(FrameCommand::OpenFiles)->icon().pixmap(24, 24).toImage(),
              LoadIconResource(kIconAddFiles).pixmap(24, 24).toImage());
}

TEST_F(MainFrameTest, EveryOfferedCommandFollowsItsRuleInEachState)
{
    RecordingPanel* panel = nullptr;
    Start(WithPanel(4, &panel));
    panel->canUndo = true;
    const std::vector<FrameCommand> always = {
        FrameCommand::OpenFiles,        FrameCommand::OpenFolder,       FrameCommand::LoadList,
        FrameCommand::SaveList,         FrameCommand::ImportParameters, FrameCommand::ExportParameters,
        FrameCommand::ResetParameters,  FrameCommand::Preferences,      FrameCommand::AppExit,
        FrameCommand::StepChart,        FrameCommand::StepTrimming,     FrameCommand::StepGradation,
        FrameCommand::StepColorTone,    FrameCommand::StepSpecifiedColor, FrameCommand::StepFilter,
        FrameCommand::StepBatch};
    auto with = [&always](std::vector<FrameCommand> more) {
        more.insert(more.end(), always.begin(), always.end());
        return more;
    };
    const std::string a = WriteImage("a.tif");
    const std::string b = WriteImage("b.tif");
    CProjectManage& project = frame->GetProject();
    const struct
    {
        const char* what;
        std::function<void()> change;
        std::vector<FrameCommand> enabled;
    } states[] = {
        {"no image", [] {}, always},
        {"image loaded",
         [&] {
             frame->AddFiles({a, b});
             frame->AddFiles({a});
         },
         with({FrameCommand::SaveImage, FrameCommand::Print, FrameCommand::IndexPrint})},
        // The rules read nothing of the busy flag: a batch or a print keeps
        // the window under its progress or dialog meanwhile.
        {"busy", [&] { project.BeginBatch(); },
         with({FrameCommand::SaveImage, FrameCommand::Print, FrameCommand::IndexPrint})},
        {"ticked camera-raw entries only",
         [&] {
             project.EndBatch();
             project.GetItem(0).m_type = kImageFileRaw;
             project.GetItem(1).m_type = kImageFileRaw;
         },
         with({FrameCommand::SaveImage, FrameCommand::Print})},
        {"step panel shown",
         [&] { frame->SwitchStep(4, false); },
         {FrameCommand::Preferences, FrameCommand::AppExit, FrameCommand::Undo, FrameCommand::Redo}},
    };
    const std::vector<QAction*> offered = OfferedActions(*frame);
    ASSERT_EQ(offered.size(), AllFrameCommands().size());
    for (const auto& state : states)
    {
        SCOPED_TRACE(state.what);
        state.change();
        // The toolbars follow the next click in the window (here on the
        // menu bar's empty end), the menus whenever they open.
        QMenuBar* bar = frame->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
        QCoreApplication::processEvents();
        for (int pass = 0; pass < 2; ++pass)
        {
            for (QAction* action : offered)
            {
                const auto command = static_cast<FrameCommand>(action->objectName().toInt());
                const bool expected = std::find(state.enabled.begin(), state.enabled.end(),
                                                command) != state.enabled.end();
                EXPECT_EQ(action->isEnabled(), expected)
                    << "command " << static_cast<int>(command) << (pass ? " (menu)" : " (toolbar)");
                EXPECT_EQ(frame->IsCommandEnabled(command), expected) << static_cast<int>(command);
            }
            for (QAction* popup : frame->menuBar()->actions())
            {
                for (QAction* action : popup->menu()->actions())
                    action->setEnabled(!action->isEnabled());
                QMetaObject::invokeMethod(popup->menu(), "aboutToShow");
            }
        }
    }
}

TEST_F(MainFrameTest, EveryOfferedCommandReachesItsHandler)
{
    RecordingPanel* panel = nullptr;
    Start(WithPanel(4, &panel));
    CountingPrintDialogs dialogs;
    dialogs.project = &frame->GetProject();
    frame->GetProject().SetPrintDialogs(&dialogs);
    frame->AddFiles({WriteImage("a.tif"), WriteImage("b.tif")});
    frame->AddFiles({WriteImage("a.tif")});
    ASSERT_TRUE(frame->GetProject().IsImageReady());

    std::vector<std::string> reached;
    CFileView* fileView = frame->GetFileView();
    fileView->SetFileChooser([&](CFileView::FileDialogKind kind, const std::string&, const QString&) {
        const char* names[] = {"open images", "open list", "save list", "save parameters",
                               "open folder"};
        reached.push_back(names[static_cast<int>(kind)]);
        return std::vector<std::string>{};
    });
    fileView->SetSaveQuestion([&](bool) {
        reached.push_back("save question");
        return 2; // Cancel: the window stays
    });
    const CViewCommon::ParameterFileChooser previousChooser = CViewCommon::SetParameterFileChooser(
        [&](QWidget*, const QString&, const QString&, const QString&) -> std::optional<QString> {
            reached.push_back("parameter file");
            return std::nullopt;
        });
    SetSaveImageFileDialogRunner([&](CSaveImageFileDlg&) {
        reached.push_back("save image");
        return int(QDialog::Rejected);
    });

    const struct
    {
        FrameCommand command;
        std::vector<std::string> reached;
        int panelShown;
    } cases[] = {
        {FrameCommand::OpenFiles, {"open images"}, 0},
        {FrameCommand::OpenFolder, {"open folder"}, 0},
        {FrameCommand::SaveImage, {"save image"}, 0},
        {FrameCommand::LoadList, {"open list"}, 0},
        {FrameCommand::SaveList, {"save list"}, 0},
        {FrameCommand::ImportParameters, {"parameter file"}, 0},
        {FrameCommand::ExportParameters, {"save parameters"}, 0},
        {FrameCommand::ResetParameters, {"message 2158"}, 0},
        {FrameCommand::Print, {"print a.tif"}, 0},
        {FrameCommand::IndexPrint, {"index print"}, 0},
        {FrameCommand::Preferences, {"preferences"}, 0},
        {FrameCommand::AppExit, {"save question"}, 0},
        {FrameCommand::StepDevelop, {}, 0}, // a TIFF has no raw data: not offered
        {FrameCommand::StepChart, {}, 2},
        {FrameCommand::StepTrimming, {}, 3},
        {FrameCommand::StepGradation, {"enter"}, 4},
        {FrameCommand::StepColorTone, {}, 5},
        {FrameCommand::StepSpecifiedColor, {}, 6},
        {FrameCommand::StepFilter, {}, 7},
        {FrameCommand::StepBatch, {}, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.command));
        reached.clear();
        messages.messages.clear();
        dialogs.printed.clear();
        dialogs.indexPrints = 0;
        panel->calls.clear();
        if (c.command == FrameCommand::Preferences)
        {
            QTimer::singleShot(0, frame.get(), [&] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                {
                    reached.push_back("preferences");
                    dialog->reject();
                }
            });
        }
        QAction* action = frame->GetAction(c.command);
        frame->UpdateCommandStates();
        action->trigger();
        for (const auto& m : messages.messages)
            reached.push_back("message " + std::to_string(m.stringId));
        for (const std::string& name : dialogs.printed)
            reached.push_back("print " + name);
        if (dialogs.indexPrints > 0)
            reached.push_back("index print");
        reached.insert(reached.end(), panel->calls.begin(), panel->calls.end());
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(frame->GetCurrentStepIndex(), c.panelShown);
        EXPECT_TRUE(frame->isVisible());
        if (c.panelShown != 0)
            frame->SwitchStep(0, false);
    }

    // In a step panel: undo and redo reach it, and nothing of the file list.
    frame->SwitchStep(4, false);
    panel->canUndo = true;
    panel->calls.clear();
    for (FrameCommand command :
         {FrameCommand::Undo, FrameCommand::Redo, FrameCommand::OpenFiles, FrameCommand::Print})
    {
        frame->UpdateCommandStates();
        frame->GetAction(command)->trigger();
    }
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"undo", "redo"}));

    CViewCommon::SetParameterFileChooser(previousChooser);
    SetSaveImageFileDialogRunner({});
    frame->GetProject().SetPrintDialogs(nullptr);
}

TEST_F(MainFrameTest, BatchFromTheToolBarWritesTheTickedImagesAndItsLog)
{
    Start();
    std::vector<std::string> opened;
    frame->GetShell()->SetOpener([&opened](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    frame->AddFiles({WriteImage("one.tif"), WriteImage("two.tif", 120, 80)});
    ASSERT_EQ(ListedPaths().size(), 2u);
    const std::string out = folders.File("results");
    std::filesystem::create_directories(out);

    QToolBar* bar = frame->GetToolBar(kStepToolBarResource);
    QWidget* button = bar->widgetForAction(frame->GetAction(FrameCommand::StepBatch));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(frame->GetCurrentStepIndex(), kBatchPanel);
    QWidget* batch = frame->GetPanel(kBatchPanel);
    const CBrowseDir::FolderChooser previous = CBrowseDir::SetFolderChooser(
        [&out](QWidget*, const QString&, const QString&) { return QString::fromStdString(out); });
    batch->findChild<QPushButton*>(QStringLiteral("1035"))->click();
    CBrowseDir::SetFolderChooser(previous);
    QTest::mouseClick(batch->findChild<QPushButton*>(QStringLiteral("1032")), Qt::LeftButton);

    std::vector<std::string> written;
    for (const auto& item : std::filesystem::directory_iterator(out))
        written.push_back(item.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"Batch_log.txt", "one.jpg", "two.jpg"}));
    const std::string log = testsupport::ReadTextFile(out + "/Batch_log.txt");
    EXPECT_NE(log.find("one.tif"), std::string::npos);
    EXPECT_NE(log.find("two.tif"), std::string::npos);
    EXPECT_EQ(opened, std::vector<std::string>{out + "/Batch_log.txt"});
    EXPECT_FALSE(frame->GetProject().IsBusy());

    // Its back button returns to the list, where the commands are offered again.
    QTest::mouseClick(batch->findChild<QPushButton*>(QStringLiteral("1209")), Qt::LeftButton);
    EXPECT_EQ(frame->GetCurrentStepIndex(), kFileListPanel);
    EXPECT_TRUE(frame->GetAction(FrameCommand::StepBatch)->isEnabled());
}

TEST_F(MainFrameTest, IndexPrintFromTheMenuPrintsTheTickedImagesToThePdfPrinter)
{
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils are not installed";
    // No print server answers: the PDF printer is the one there is.
    ScopedEnv cups("CUPS_SERVER", folders.File("no-cups.sock"));
    CupsTestServer::UseServer(folders.File("no-cups.sock"));
    Start();
    frame->AddFiles({WriteImage("a.tif"), WriteImage("b.tif"), WriteImage("c.tif")});
    frame->GetProject().GetItem(1).m_check = 0;
    const std::string pdf = folders.File("index.pdf");
    FakePdfChooser chooser;
    chooser.answer = pdf;

    QAction* indexPrint = nullptr;
    for (QAction* action : frame->menuBar()->actions().front()->menu()->actions())
    {
        if (action->objectName() == QStringLiteral("32818"))
            indexPrint = action;
    }
    ASSERT_NE(indexPrint, nullptr);
    QMetaObject::invokeMethod(frame->menuBar()->actions().front()->menu(), "aboutToShow");
    ASSERT_TRUE(indexPrint->isEnabled());

    std::string device;
    int looks = 0;
    std::function<void()> lookForDialog = [&] {
        auto* dialog = qobject_cast<CPrintIndexDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
        {
            if (++looks < 2000)
                QTimer::singleShot(10, frame.get(), lookForDialog);
            return;
        }
        device = dialog->PrinterSettings().DeviceName();
        dialog->findChild<QRadioButton*>(QString::number(CPrintIndexDlg::kIdPathNone))->click();
        dialog->findChild<QPushButton*>(QString::number(CPrintIndexDlg::kIdPrint))->click();
        if (dialog->isVisible())
            dialog->reject();
    };
    QTimer::singleShot(0, frame.get(), lookForDialog);
    indexPrint->trigger();
    looks = 2000;

    EXPECT_EQ(device, kPdfPrinterName);
    EXPECT_EQ(ReadPdfInfo(pdf).pages, 1);
    // The two ticked images, not the third.
    EXPECT_EQ(PdfImages(pdf).size(), 2u);
    EXPECT_FALSE(frame->GetProject().IsBusy());
    CupsTestServer::UseServer(std::string());
}

TEST_F(MainFrameTest, CtrlZInAFocusedFieldOfAStepPanelUndoesThePanelsLastChange)
{
    Start();
    frame->AddFiles({WriteImage("sharp.tif")});
    ASSERT_TRUE(frame->GetProject().IsImageReady());
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::mouseClick(frame->GetToolBar(kStepToolBarResource)
                          ->widgetForAction(frame->GetAction(FrameCommand::StepFilter)),
                      Qt::LeftButton);
    ASSERT_EQ(frame->GetCurrentStepIndex(), 7);
    CViewCommon* filter = frame->GetCurrentStepView();
    auto* radius = frame->GetPanel(7)->findChild<CEditEx*>(QString::number(CFilterView::kIdRadiusEdit));
    ASSERT_NE(radius, nullptr);
    const QString before = radius->text();
    radius->setFocus();
    radius->selectAll();
    QTest::keyClicks(radius, QStringLiteral("3.5"));
    QTest::keyClick(radius, Qt::Key_Return);
    ASSERT_EQ(radius->text(), QStringLiteral("3.5"));
    ASSERT_TRUE(filter->CanUndo());
    ASSERT_EQ(QApplication::focusWidget(), radius);

    QTest::keyClick(radius, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(radius->text(), before);
    EXPECT_FALSE(filter->CanUndo());
    EXPECT_TRUE(filter->CanRedo());
    QTest::keyClick(radius, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(radius->text(), QStringLiteral("3.5"));
    EXPECT_TRUE(filter->CanUndo());
}

TEST_F(MainFrameTest, AddDialogStartsOnTheImageFilterAndListsJpegsOfAnyCase)
{
    const std::string folder = folders.File("images/camera");
    std::filesystem::create_directories(folder);
    for (const char* name : {"IMG_0001.JPG", "holiday.jpg", "chelsea.jpeg", "scan.tif",
                             "scan.tiff", "SCAN2.TIFF", "notes.txt", "jpeg.txt"})
        WriteTextFile(folder + "/" + name, "x");
    {
        CIniFile ini(GetIniFilePath());
        ini.SetString("FileView", "strResistPath", folder + "/");
    }
    Start();

    int filter = -1;
    QStringList filters;
    QStringList shown;
    std::vector<std::string> listed;
    QTimer::singleShot(0, frame.get(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Qt 6.8 names the selected filter with its patterns, 6.4 by its
        // label alone: the filter is found by either.
        filter = SelectedNameFilterIndex(*dialog);
        filters = dialog->nameFilters();
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        for (int i = 0; i < types->count(); ++i)
            shown.append(types->itemText(i));
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        WaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 6; });
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            listed.push_back(
                view->model()->index(row, 0, view->rootIndex()).data().toString().toStdString());
        dialog->reject();
    });
    QTest::mouseClick(frame->GetFileView()->findChild<QToolButton*>(QStringLiteral("1002")),
                      Qt::LeftButton);

    ASSERT_EQ(filters.size(), 3);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(filter, 2);
    // The labels read as the string table writes them.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("TIFFファイル(*.tif)"),
                                  QStringLiteral("JPEGファイル(*.jpg)"),
                                  QStringLiteral("画像ファイル(*.tif;*.jpg)")}));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"IMG_0001.JPG", "SCAN2.TIFF", "chelsea.jpeg",
                                                "holiday.jpg", "scan.tif", "scan.tiff"}));
}

// ---- Colour picks

TEST_F(MainFrameTest, PickAtTheImageCornerReachesTheShownPanelClipped)
{
    RecordingPanel* gradation = nullptr;
    RecordingPanel* specified = nullptr;
    MainFrameOptions options = WithPanel(4, &gradation);
    options.panels[6] = [&specified](QWidget* parent) {
        specified = new RecordingPanel(parent);
        return specified;
    };
    Start(std::move(options));
    frame->AddFiles({WriteImage("pick.tif")});
    ASSERT_TRUE(frame->GetProject().IsImageReady());

    frame->SwitchStep(4, false);
    CImageView* view = frame->GetImageView();
    ASSERT_TRUE(WaitFor([view] { return view->IsRefined(); }));
    const CRect& shown = view->GetImageRect();
    const int width = frame->GetProject().GetWorkingImage().GetWidth();
    const int height = frame->GetProject().GetWorkingImage().GetHeight();
    ASSERT_EQ(GetAverageSize(), 1); // a 5-pixel square

    // Clicks at the image's two far corners: the square is cut to the 3 x 3
    // pixels of it that lie on the image.
    const struct
    {
        QPoint click;
        CRect sampled;
    } corners[] = {
        {QPoint(shown.left, shown.top), CRect(0, 0, 3, 3)},
        {QPoint(shown.right - 1, shown.bottom - 1), CRect(width - 3, height - 3, width, height)},
    };
    for (const auto& c : corners)
    {
        gradation->labs.clear();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, c.click);
        ASSERT_EQ(gradation->labs.size(), 1u) << c.click.x();
        CCIELab expected;
        ASSERT_TRUE(frame->GetProject().PickAverageLab(c.sampled, expected, 0));
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(gradation->labs[0][i], expected[i]) << c.click.x() << " " << i;
    }

    // A move does nothing; the chosen-colour panel takes the flag-1 Lab.
    emit frame->GetImageView()->notify(UWM_IMAGEVIEW_NOTIFY, CImageView::kMoved, 0);
    EXPECT_EQ(gradation->labs.size(), 1u);
    frame->SwitchStep(6, false);
    emit frame->GetImageView()->notify(UWM_IMAGEVIEW_NOTIFY, CImageView::kPressed, 0);
    EXPECT_EQ(specified->colorSamples.size(), 1u);
    EXPECT_TRUE(specified->labs.empty());

    // Busy (printing, a batch): no pick.
    frame->GetProject().BeginBatch();
    emit frame->GetImageView()->notify(UWM_IMAGEVIEW_NOTIFY, CImageView::kPressed, 0);
    frame->GetProject().EndBatch();
    EXPECT_EQ(specified->colorSamples.size(), 1u);
}

// ---- Monitor

TEST_F(MainFrameTest, BusyValueIsFreeBeforeTheMonitorObjectAndBracketsEachSelection)
{
    platform::SimulatedMonitorSetup silent = platform::DefaultSimulatedMonitor();
    silent.section = "MonitorA";
    silent.connector = "SIM-A";
    silent.noAnswer = true;
    platform::SimulatedMonitorSetup answering = platform::DefaultSimulatedMonitor();
    answering.section = "MonitorB";
    answering.connector = "SIM-B";
    answering.primary = false;
    ASSERT_TRUE(monitorFile.Write({silent, answering}));
    // Left busy by a run that ended badly.
    ASSERT_TRUE(SetDdcBusyFlag(1));

    BusyWatchingTransport* transport = nullptr;
    std::optional<std::uint32_t> busyAtCreation;
    MainFrameOptions options;
    options.makeDisplay = [&] {
        busyAtCreation =
            platform::RegistryStore().GetDword(kDdcBusyRegistryKey, kDdcBusyValueName);
        auto t = std::make_unique<BusyWatchingTransport>(monitorFile.Path(), clock);
        transport = t.get();
        return std::make_unique<CDdcApiDisplay>(std::move(t), clock, folders.File("no-drm"));
    };
    Start(std::move(options));
    EXPECT_EQ(busyAtCreation, std::optional<std::uint32_t>(0));
    ASSERT_NE(transport, nullptr);
    ASSERT_FALSE(transport->busy.empty());
    for (std::size_t i = 0; i < transport->busy.size(); ++i)
        EXPECT_EQ(transport->busy[i], std::optional<std::uint32_t>(1)) << i;
    EXPECT_EQ(transport->monitors.front(), "SIM-A");
    EXPECT_EQ(platform::RegistryStore().GetDword(kDdcBusyRegistryKey, kDdcBusyValueName),
              std::optional<std::uint32_t>(0));
    EXPECT_TRUE(frame->MonitorAnswered());
    EXPECT_EQ(GetDisplayIndex(), 1);
    // The monitor object is gone with the window: the channel is the agent's.
    frame.reset();
    EXPECT_EQ(platform::RegistryStore().GetDword(kDdcBusyRegistryKey, kDdcBusyValueName),
              std::optional<std::uint32_t>(1));
}

TEST_F(MainFrameTest, NewAssociationOfTheDisplayBecomesTheMonitorProfile)
{
    // One connected display whose EDID makes the device ID below.
    const std::string drm = folders.File("drm");
    std::filesystem::create_directories(drm + "/card0-DP-1");
    WriteTextFile(drm + "/card0-DP-1/status", "connected\n");
    {
        const std::vector<std::uint8_t> edid = platform::BuildEdid(platform::EdidFields{});
        std::ofstream out(drm + "/card0-DP-1/edid", std::ios::binary);
        out.write(reinterpret_cast<const char*>(edid.data()),
                  static_cast<std::streamsize>(edid.size()));
    }
    const std::string id = "MONITOR\\QBX1234\\card0-DP-1";

    MainFrameOptions options;
    options.drmRoot = drm;
    Start(std::move(options));
    CProjectManage& project = frame->GetProject();
    ASSERT_TRUE(project.GetOutputProfile() != nullptr);
    const std::string before = project.GetOutputProfileName();

    // A wide-gamut profile installed and made the display's default (and
    // the default display's, which the monitor profile is read from).
    std::string folder;
    ASSERT_TRUE(platform::ColorDirectory(folder));
    const std::vector<std::uint8_t> wide = testsupport::WideGamutProfileBytes();
    {
        std::ofstream out(folder + "wide.icc", std::ios::binary);
        out.write(reinterpret_cast<const char*>(wide.data()),
                  static_cast<std::streamsize>(wide.size()));
    }
    ASSERT_TRUE(platform::AssociateDisplayProfile(id, "wide.icc"));
    ASSERT_TRUE(platform::AssociateDisplayProfile("", "wide.icc"));

    EXPECT_TRUE(WaitFor([&] { return project.GetOutputProfileName() != before; }));
    EXPECT_EQ(GetFileNameFromPath(project.GetOutputProfileName()), "wide.icc");
    std::string description;
    ASSERT_TRUE(GetMonitorProfile() != nullptr);
    GetMonitorProfile()->GetDescription(description);
    EXPECT_EQ(frame->GetFileView()->GetDisplayColorSpaceText().toStdString(), description);
    EXPECT_FALSE(frame->GetFileView()->IsCachePaused());
}

// ---- The display's profile on the simulated monitor (no DRM folder, as on
// a virtual X server): the monitor the window selected names the display.

// The 8-bit monitor value LittleCMS gives for a 16-bit sRGB colour on the
// monitor profile (the preview keeps the high byte).
RGB16 LcmsOnMonitor(const std::vector<std::uint8_t>& monitor, RGB16 srgb)
{
    const std::vector<std::uint8_t> source = BuildSRGBProfileBytes();
    cmsHPROFILE in = cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
    cmsHPROFILE out =
        cmsOpenProfileFromMem(monitor.data(), static_cast<cmsUInt32Number>(monitor.size()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    RGB16 shown{};
    if (t)
        cmsDoTransform(t, &srgb, &shown, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return RGB16{static_cast<std::uint16_t>(shown.r >> 8), static_cast<std::uint16_t>(shown.g >> 8),
                 static_cast<std::uint16_t>(shown.b >> 8)};
}

class DisplayProfileFrameTest : public MainFrameTest
{
protected:
    // A saturated orange, the same in every pixel: every pixel of the
    // preview shows the same monitor value.
    static constexpr RGB16 kColour{56000, 14000, 6000};

    DisplayProfileFrameTest() { UseOsCmm = 1; }
    ~DisplayProfileFrameTest() override { UseOsCmm = m_savedEngine; }

    std::string WriteUniformImage(const std::string& name)
    {
        const std::string path = folders.File("images/" + name);
        // (Images smaller than 50 pixels a side are not taken.)
        CRGBImage image(80, 60);
        RGB16* p = image.Lock();
        std::fill(p, p + 80 * 60, kColour);
        image.Unlock();
        CImageFileInfo out;
        out.m_path = path;
        out.m_type = kImageFileTiff16;
        out.m_detectedType = kImageFileTiff16;
        out.m_width = 80;
        out.m_height = 60;
        out.m_xResolution = out.m_yResolution = 300.0f;
        out.m_iccProfile = BuildSRGBProfileBytes();
        EXPECT_EQ(SaveTiff16(nullptr, out, image, {}), 1) << path;
        return path;
    }

    // "p3.icc" (a wide-gamut profile) in the colour directory, associated
    // with the simulated monitor's display; `shown` is LittleCMS's monitor
    // value of kColour through it.
    void AssociateP3WithTheMonitor(RGB16& shown)
    {
        platform::SimulatedDdcTransport transport(monitorFile.Path(), clock);
        const std::vector<platform::PhysicalMonitor> monitors = transport.EnumerateMonitors();
        ASSERT_FALSE(monitors.empty());
        const std::vector<std::uint8_t> profile = testsupport::P3LikeProfileBytes();
        std::string folder;
        ASSERT_TRUE(platform::ColorDirectory(folder));
        WriteTextFile(folder + "p3.icc", std::string(profile.begin(), profile.end()));
        ASSERT_TRUE(platform::AssociateDisplayProfile(monitors.front().deviceId, "p3.icc"));
        shown = LcmsOnMonitor(profile, kColour);
    }

    // Starts the window with `image` on the command line and the
    // introduction shown, runs `whileOpen` once the introduction is up
    // (before the DDC/CI monitor is asked: the answer says it was not yet),
    // then closes the introduction. False when the introduction never
    // showed or the monitor had been asked already.
    bool StartWithTheIntroductionOpen(const std::string& image,
                                      const std::function<void()>& whileOpen)
    {
        SetSkipInitMsg(0);
        bool seen = false;
        int looks = 0;
        std::function<void()> lookForIntroduction = [&] {
            auto* dialog = qobject_cast<CInitMsgDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
            {
                if (++looks < 5000)
                    QTimer::singleShot(10, lookForIntroduction);
                return;
            }
            // The DDC/CI monitor is asked only once the introduction closes.
            seen = frame->GetMonitor() == nullptr;
            whileOpen();
            dialog->done(CInitMsgDlg::kIdOk);
        };
        QTimer::singleShot(0, lookForIntroduction);
        MainFrameOptions options;
        options.commandLine = [image] { return CommandLineFiles{{image}, false}; };
        Start(std::move(options));
        looks = 5000;
        return seen;
    }

    // The preview's centre pixel once the view has refined what it shows
    // through the monitor profile called `description`.
    QColor ShownWith(const std::string& description)
    {
        CImageView* view = frame->GetImageView();
        EXPECT_TRUE(WaitFor([&] {
            return frame->GetFileView()->GetDisplayColorSpaceText().toStdString() == description &&
                   view->IsRefined();
        })) << frame->GetFileView()->GetDisplayColorSpaceText().toStdString();
        const QImage shown = view->viewport()->grab().toImage();
        const CRect& rect = view->GetImageRect();
        return shown.pixelColor((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }

    static void ExpectWithinOneLevel(const QColor& shown, const RGB16& expected, const char* what)
    {
        EXPECT_NEAR(shown.red(), expected.r, 1) << what;
        EXPECT_NEAR(shown.green(), expected.g, 1) << what;
        EXPECT_NEAR(shown.blue(), expected.b, 1) << what;
    }

    // What the application's start-up does before the window exists: the
    // monitor profile of the display it can name (none without a DRM
    // folder: the default display).
    void RestartMonitorProfile()
    {
        frame.reset();
        ASSERT_TRUE(InitMonitorProfile(std::string()));
    }

    CMainFrame& StartWith(const std::string& image)
    {
        MainFrameOptions options;
        options.commandLine = [image] { return CommandLineFiles{{image}, false}; };
        CMainFrame& started = Start(std::move(options));
        EXPECT_TRUE(started.GetProject().IsImageReady()) << image;
        for (const auto& m : messages.messages)
            ADD_FAILURE() << "message " << m.stringId << (m.args.empty() ? "" : " " + m.args[0]);
        return started;
    }

    std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    int m_savedEngine = UseOsCmm.load();
};

// The manual mode's profile (CreateMonitorProfile), for a model with P3-like
// primaries, made for the monitor the window selected: the running preview
// and "表示色空間" change to it, and a new start keeps it.
TEST_F(DisplayProfileFrameTest, TheWizardsProfileReachesTheRunningPreviewAndTheNextStart)
{
    const std::string image = WriteUniformImage("orange.tif");
    StartWith(image);
    const RGB16 srgbShown{static_cast<std::uint16_t>(kColour.r >> 8),
                          static_cast<std::uint16_t>(kColour.g >> 8),
                          static_cast<std::uint16_t>(kColour.b >> 8)};
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), srgbShown, "before");
    ASSERT_NE(frame->GetMonitor(), nullptr);
    const std::string deviceId = frame->GetMonitor()->DeviceID.toStdString();
    ASSERT_FALSE(deviceId.empty());

    // The model's data with P3-like primaries, as the manual mode reads it.
    const std::string program = folders.File("program/");
    std::filesystem::create_directories(program + "Data/1234");
    WriteTextFile(program + "Data/1234/1234.ini",
                  "[PrimaryColor]\nRed_x=0.680\nRed_y=0.320\nGreen_x=0.265\nGreen_y=0.690\n"
                  "Blue_x=0.150\nBlue_y=0.060\nWhite_x=0.3127\nWhite_y=0.3290\nGamma=2.2\n"
                  "[Settings]\nCount=1\nModelName=QB-P3\n");
    MonitorProfileRequest request;
    request.modelCode = 0x1234;
    request.deviceId = deviceId;
    request.programFolder = program;
    request.mode = MonitorTemperatureMode::Typed;
    request.typedKelvin = 6500;
    const MonitorProfileResult written = CreateMonitorProfile(request);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(platform::DefaultDisplayProfile(deviceId), "QB-P3_6500K_22.icm");
    EXPECT_TRUE(platform::DisplayProfiles("").empty());
    const std::string profileText = Read(written.profilePath);
    const std::vector<std::uint8_t> profile(profileText.begin(), profileText.end());

    const RGB16 p3Shown = LcmsOnMonitor(profile, kColour);
    ASSERT_GT(std::abs(int{p3Shown.r} - int{srgbShown.r}) + std::abs(int{p3Shown.g} - int{srgbShown.g}),
              8); // the two monitors show the colour differently
    ExpectWithinOneLevel(ShownWith("QB-P3 6500K 2.2 Profile"), p3Shown, "while running");
    EXPECT_EQ(GetFileNameFromPath(frame->GetProject().GetOutputProfileName()), "QB-P3_6500K_22.icm");

    RestartMonitorProfile();
    StartWith(image);
    ExpectWithinOneLevel(ShownWith("QB-P3 6500K 2.2 Profile"), p3Shown, "after a restart");
}

// Plasma 6 with an ICC profile on the output (System Settings' choice,
// kept in kwinoutputconfig.json): KWin converts the window itself, taking
// it as sRGB, which it reads as gamma 2.2, so the preview is converted to
// that, not to the display's profile, and "表示色空間" says that KWin
// converts from there. On the same desktop without a profile the display's
// profile stands. A change of KWin's file while the window runs is
// followed.
TEST_F(DisplayProfileFrameTest, OnKWinConvertingTheOutputThePreviewIsSRGB)
{
    RGB16 p3Shown{};
    AssociateP3WithTheMonitor(p3Shown);
    const std::string image = WriteUniformImage("orange.tif");
    const std::string configHome = folders.File("kde-config/");
    std::filesystem::create_directories(configHome);
    const auto writeKWinConfig = [&](const char* source) {
        const QString output = QGuiApplication::primaryScreen()->name();
        WriteTextFile(configHome + "kwinoutputconfig.json",
                      "[{\"name\": \"outputs\", \"data\": [{\"connectorName\": \"" +
                          output.toStdString() + "\", \"colorProfileSource\": \"" + source +
                          "\", \"iccProfilePath\": \"/usr/share/color/icc/wide.icc\"}]}]");
    };
    const auto startOnPlasma6 = [&] {
        MainFrameOptions options;
        options.commandLine = [image] { return CommandLineFiles{{image}, false}; };
        options.desktopEnvironment = [&] {
            CDesktopColorState::Environment e;
            e.platformName = QStringLiteral("xcb"); // an XWayland window
            e.currentDesktop = QStringLiteral("KDE");
            e.kdeSessionVersion = QStringLiteral("6");
            e.waylandSession = true;
            e.configHome = configHome;
            return e;
        };
        Start(std::move(options));
    };
    const RGB16 kwinShown = LcmsOnMonitor(
        BuildParametricProfileBytes(KWinSRGBDescription(), "sRGB 2.2"), kColour);

    writeKWinConfig("ICC");
    startOnPlasma6();
    ExpectWithinOneLevel(ShownWith("KWin: sRGB (gamma 2.2)"), kwinShown, "KWin converting");

    RestartMonitorProfile();
    writeKWinConfig("sRGB");
    startOnPlasma6();
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown,
                         "KWin passing through");

    // A profile set on the output in System Settings (or by ZEPH) while the
    // window runs, and taken off again: the preview follows KWin's file.
    writeKWinConfig("ICC");
    ExpectWithinOneLevel(ShownWith("KWin: sRGB (gamma 2.2)"), kwinShown, "set while running");
    writeKWinConfig("sRGB");
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown,
                         "taken off while running");
}

// The agent associates its profile with the primary display's monitor as
// the DDC/CI transport names it, installing the file first
// (ReplaceDisplayProfile's platform calls).
TEST_F(DisplayProfileFrameTest, TheAgentsProfileReachesTheRunningPreviewAndTheNextStart)
{
    const std::string image = WriteUniformImage("orange.tif");
    StartWith(image);
    ShownWith("sRGB IEC61966-2.1");

    platform::SimulatedDdcTransport transport(monitorFile.Path(), clock);
    std::string agentDevice;
    for (const platform::PhysicalMonitor& m : transport.EnumerateMonitors())
        if (m.primary && agentDevice.empty())
            agentDevice = m.deviceId;
    ASSERT_FALSE(agentDevice.empty());
    const std::vector<std::uint8_t> profile = testsupport::P3LikeProfileBytes();
    const std::string built = folders.File("images/6500K_22_QBX1234.icm");
    WriteTextFile(built, std::string(profile.begin(), profile.end()));
    std::string installed;
    ASSERT_TRUE(platform::InstallProfile(built, &installed));
    ASSERT_TRUE(platform::AssociateDisplayProfile(agentDevice, installed));

    const RGB16 p3Shown = LcmsOnMonitor(profile, kColour);
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown, "while running");

    RestartMonitorProfile();
    StartWith(image);
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown, "after a restart");
}

// The desktop's colour settings choosing the display's profile in colord
// (colormgr device-make-profile-default, as they do) while the window runs:
// the preview and "表示色空間" follow at once, ahead of the association
// store, and follow back when the program's own profile is made the default
// again.
TEST_F(DisplayProfileFrameTest, ADefaultChangedThroughColordReachesTheRunningPreview)
{
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    struct LookupGuard
    {
        LookupGuard() { platform::SetColorManagerLookup(true); }
        ~LookupGuard() { platform::SetColorManagerLookup(false); }
    } lookup;

    // The program's own profile for the simulated monitor: P3-like, in the
    // store and colord's default.
    platform::SimulatedDdcTransport transport(monitorFile.Path(), clock);
    std::string monitorDevice;
    for (const platform::PhysicalMonitor& m : transport.EnumerateMonitors())
        if (m.primary && monitorDevice.empty())
            monitorDevice = m.deviceId;
    ASSERT_EQ(platform::OutputNameOfDevice(monitorDevice), "SIM-1");
    const std::vector<std::uint8_t> p3 = testsupport::P3LikeProfileBytes();
    const std::string built = folders.File("images/6500K_22_QBX1234.icm");
    WriteTextFile(built, std::string(p3.begin(), p3.end()));
    std::string installed;
    ASSERT_TRUE(platform::InstallProfile(built, &installed));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(monitorDevice, installed, &report));
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;

    const std::string image = WriteUniformImage("orange.tif");
    StartWith(image);
    const RGB16 p3Shown = LcmsOnMonitor(p3, kColour);
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown, "start-up");

    // An sRGB profile the desktop knows, made the display's default there.
    const std::vector<std::uint8_t> srgb = BuildSRGBProfileBytes();
    const std::string desktops = colord.ReadableFolder() + "desktop-srgb.icc";
    WriteTextFile(desktops, std::string(srgb.begin(), srgb.end()));
    ASSERT_EQ(colord.Call("/org/freedesktop/ColorManager", "org.freedesktop.ColorManager",
                          "CreateProfile", {"icc-desktop-srgb", "normal"}, {},
                          testsupport::RealColord::StringMap{{"Filename", desktops}}),
              "");
    const std::string desktopProfile = "/org/freedesktop/ColorManager/profiles/icc_desktop_srgb";
    colord.Colormgr({"device-add-profile", device, desktopProfile});
    colord.Colormgr({"device-make-profile-default", device, desktopProfile});
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), LcmsOnMonitor(srgb, kColour),
                         "the desktop's choice");
    EXPECT_EQ(platform::DefaultDisplayProfile(monitorDevice), "6500K_22_QBX1234.icm");

    // The program's profile made the default again, through colord too.
    const std::string ours = colord.Colormgr({"find-profile-by-filename", installed});
    const std::size_t at = ours.find("/org/freedesktop/ColorManager/profiles/");
    ASSERT_NE(at, std::string::npos) << ours;
    const std::string oursPath = ours.substr(at, ours.find_first_of(" \n", at) - at);
    colord.Colormgr({"device-make-profile-default", device, oursPath});
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown,
                         "the program's profile again");
}

// ---- colord asked from its own thread: the window never waits for it,
// and follows its devices as they come and go.

class ColordFrameTest : public DisplayProfileFrameTest
{
protected:
    ColordFrameTest() { platform::SetColorManagerLookup(true); }
    // ZEPH's 6500 K profile (P3-like primaries) installed and associated
    // with the display, colord taking it; its installed path.
    std::string AssociateP3(const std::string& monitorDevice)
    {
        const std::string installed =
            Install("6500K_22_QBX1234.icm", testsupport::P3LikeProfileBytes());
        platform::ColorManagerReport report;
        EXPECT_TRUE(platform::AssociateDisplayProfile(monitorDevice, installed, &report));
        EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;
        return installed;
    }

    ~ColordFrameTest() override
    {
        frame.reset();
        // Nothing of this test's is left for colord's worker to do when
        // the next one starts (a stopped colord's calls end at their time
        // limit at the latest).
        EXPECT_TRUE(platform::WaitForColorManagerWork(60000));
        platform::SetColorManagerLookup(false);
    }

    // The primary simulated monitor's device ID (its output is SIM-1).
    std::string SimulatedDevice()
    {
        platform::SimulatedDdcTransport transport(monitorFile.Path(), clock);
        for (const platform::PhysicalMonitor& m : transport.EnumerateMonitors())
            if (m.primary)
                return m.deviceId;
        return std::string();
    }

    // The profile installed in the colour directory under the name; its
    // installed path.
    std::string Install(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string built = folders.File("images/" + name);
        WriteTextFile(built, std::string(bytes.begin(), bytes.end()));
        std::string installed;
        EXPECT_TRUE(platform::InstallProfile(built, &installed)) << name;
        return installed;
    }

    // colord's object of the profile file.
    static std::string ProfileObject(testsupport::RealColord& colord, const std::string& file)
    {
        const std::string found = colord.Colormgr({"find-profile-by-filename", file});
        const std::size_t at = found.find("/org/freedesktop/ColorManager/profiles/");
        if (at == std::string::npos)
            return std::string();
        return found.substr(at, found.find_first_of(" \n", at) - at);
    }

    // A desktop's own profile (the sRGB one), created in colord from a file
    // it can read, as the desktop's colour settings register theirs; its
    // object path.
    static std::string DesktopProfile(testsupport::RealColord& colord)
    {
        const std::vector<std::uint8_t> srgb = BuildSRGBProfileBytes();
        const std::string file = colord.ReadableFolder() + "desktop-srgb.icc";
        WriteTextFile(file, std::string(srgb.begin(), srgb.end()));
        EXPECT_EQ(colord.Call("/org/freedesktop/ColorManager", "org.freedesktop.ColorManager",
                              "CreateProfile", {"icc-desktop-srgb", "normal"}, {},
                              testsupport::RealColord::StringMap{{"Filename", file}}),
                  "");
        return "/org/freedesktop/ColorManager/profiles/icc_desktop_srgb";
    }

    // The desktop's own profile added to colord's device and made its
    // default, as the desktop's colour settings choose it; its object path.
    static std::string MakeDesktopsChoice(testsupport::RealColord& colord,
                                          const std::string& device)
    {
        const std::string desktop = DesktopProfile(colord);
        colord.Colormgr({"device-add-profile", device, desktop});
        colord.Colormgr({"device-make-profile-default", device, desktop});
        return desktop;
    }

    // colord's device deleted, as when its display goes; colord's error,
    // empty when it did.
    static std::string DeleteDevice(testsupport::RealColord& colord, const std::string& device)
    {
        return colord.Call("/org/freedesktop/ColorManager", "org.freedesktop.ColorManager",
                           "DeleteDevice", {}, {device});
    }

    // The longest the window's thread went without handling its events
    // (a 1 ms timer's lateness, as the benchmarks measure stalls) while the
    // trigger ran and for `afterMs` after it, in seconds.
    static double LongestStall(const std::function<void()>& trigger, int afterMs = 1200)
    {
        bench::StallMeter meter;
        meter.Start();
        trigger();
        QEventLoop loop;
        QTimer::singleShot(afterMs, &loop, &QEventLoop::quit);
        loop.exec();
        return meter.Stop();
    }
};

// colord stopped (SIGSTOP, as a hung colord or one that D-Bus is still
// starting) while the window runs: a change of the association store, a
// move to another display (onto colord's device) and a start of the window
// each stall its event loop at most a fifth of colord's call time limit
// beyond what the same trigger costs with colord answering (a call to the
// stopped colord on the loop's thread would stall it for the whole limit;
// the margin is for a loaded machine and the sanitizers); once colord answers again the window follows it. The meter is
// shown to see a stall of the loop in the first place.
TEST_F(ColordFrameTest, AColordThatDoesNotAnswerNeverStallsTheWindow)
{
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    const std::string monitorDevice = SimulatedDevice();
    ASSERT_EQ(platform::OutputNameOfDevice(monitorDevice), "SIM-1");
    Install("p3.icc", testsupport::P3LikeProfileBytes());
    const std::string wide = Install("wide.icc", testsupport::WideGamutProfileBytes());
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(monitorDevice, "wide.icc", &report));
    ASSERT_TRUE(platform::AssociateDisplayProfile(monitorDevice, "p3.icc", &report));
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;

    // The window's displays: the simulated monitor's while the desktop's
    // displays cannot be enumerated (an empty DRM folder), the DRM
    // folder's one display while it shows one (one screen, one connected
    // connector: they are each other's).
    const std::string drm = folders.File("drm");
    const std::vector<std::uint8_t> edid = platform::BuildEdid(platform::EdidFields{});
    const auto showOtherDisplay = [&](bool shown) {
        std::filesystem::remove_all(drm);
        std::filesystem::create_directories(drm);
        if (!shown)
            return;
        std::filesystem::create_directories(drm + "/card0-DP-9");
        WriteTextFile(drm + "/card0-DP-9/status", "connected\n");
        WriteTextFile(drm + "/card0-DP-9/edid", std::string(edid.begin(), edid.end()));
    };
    const auto deviceShown = [this] { return frame->GetDisplayProfile().DeviceID.toStdString(); };
    showOtherDisplay(false);
    MainFrameOptions options;
    options.drmRoot = drm;
    const auto start = [&] {
        MainFrameOptions again = options;
        again.makeDisplay =
            SimulatedMonitorFrameOptions(monitorFile.Path(), clock, folders.File("no-drm"))
                .makeDisplay;
        frame = std::make_unique<CMainFrame>(std::move(again));
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        EXPECT_TRUE(WaitFor([this] { return frame->IsStarted(); }));
    };
    start();
    ASSERT_EQ(deviceShown(), monitorDevice);
    ASSERT_TRUE(WaitFor(
        [&] { return GetFileNameFromPath(frame->GetProject().GetOutputProfileName()) == "p3.icc"; }))
        << frame->GetProject().GetOutputProfileName();

    // The meter sees a stall of the loop.
    const double seen = LongestStall([] {
        QTimer::singleShot(0, [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    });
    EXPECT_GE(seen, 0.15);

    // Each trigger, from the same state, once with colord answering and
    // once with colord stopped. Each ends with the window on colord's
    // device.
    bool wideFirst = true;
    struct Trigger
    {
        const char* name;
        std::function<void()> prepare; // not measured
        std::function<void()> run;
        double answering = 0.0;
    } triggers[] = {
        {"store change", [] {},
         [&] {
             // Another program's association: only the store changes.
             platform::IniStore(platform::DisplayProfileStorePath())
                 .Write(monitorDevice, "Profiles", wideFirst ? "wide.icc/p3.icc" : "p3.icc/wide.icc");
             wideFirst = !wideFirst;
         }},
        {"screen change",
         [&] {
             showOtherDisplay(true);
             emit frame->windowHandle()->screenChanged(frame->screen());
             EXPECT_EQ(deviceShown(), "MONITOR\\QBX1234\\card0-DP-9");
         },
         [&] {
             showOtherDisplay(false);
             emit frame->windowHandle()->screenChanged(frame->screen());
         }},
        {"start-up", [&] { frame.reset(); },
         [&] {
             // As the application starts: the monitor profile of the
             // display it can name first, then the window.
             EXPECT_TRUE(InitMonitorProfile(monitorDevice));
             start();
         }},
    };
    // Twice each: the machine's own hiccups (other processes, the
    // sanitizers) come and go, a wait for colord comes every time. The
    // worst with colord answering is held against the better with colord
    // stopped.
    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds; ++round)
        for (Trigger& t : triggers)
        {
            t.prepare();
            t.answering = std::max(t.answering, LongestStall(t.run));
            EXPECT_EQ(deviceShown(), monitorDevice) << t.name;
        }
    ASSERT_TRUE(platform::WaitForColorManagerWork(20000));

    {
        testsupport::StoppedColord stopped;
        ASSERT_TRUE(stopped.Stopped());
        std::vector<double> stalled(std::size(triggers), std::numeric_limits<double>::max());
        constexpr double kStallMargin = platform::kColorManagerCallTimeoutMs / 5000.0;
        for (int round = 0; round < kRounds; ++round)
            for (std::size_t i = 0; i < std::size(triggers); ++i)
            {
                triggers[i].prepare();
                stalled[i] = std::min(stalled[i], LongestStall(triggers[i].run));
                EXPECT_EQ(deviceShown(), monitorDevice) << triggers[i].name;
            }
        for (std::size_t i = 0; i < std::size(triggers); ++i)
        {
            std::printf("%s: %.1f ms with colord stopped, %.1f ms with colord answering\n",
                        triggers[i].name, stalled[i] * 1000, triggers[i].answering * 1000);
            EXPECT_LT(stalled[i], triggers[i].answering + kStallMargin)
                << triggers[i].name << ": " << stalled[i] * 1000 << " ms with colord stopped, "
                << triggers[i].answering * 1000 << " ms with colord answering";
        }
    }

    // colord answers again, and the window follows it: the desktop's
    // choice of the other profile.
    const std::string wideObject = ProfileObject(colord, wide);
    ASSERT_FALSE(wideObject.empty());
    colord.Colormgr({"device-make-profile-default", device, wideObject});
    EXPECT_TRUE(WaitFor(
        [&] { return GetFileNameFromPath(frame->GetProject().GetOutputProfileName()) == "wide.icc"; },
        30000))
        << frame->GetProject().GetOutputProfileName();
}

// The desktop's colour settings made their profile the display's default;
// colord ends and starts again while the window runs, the session
// registers its profiles again and creates the display's device only
// afterwards: colord gives the device its profiles back, the desktop's the
// default, and the preview and "表示色空間" show it; a default chosen with
// colormgr after that is followed too; the device deleted, the association
// store's profile is shown again.
TEST_F(ColordFrameTest, ADeviceCreatedAfterColordStartedAgainIsFollowedAndItsDeletionToo)
{
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    const std::string monitorDevice = SimulatedDevice();
    ASSERT_EQ(platform::OutputNameOfDevice(monitorDevice), "SIM-1");
    const std::vector<std::uint8_t> p3 = testsupport::P3LikeProfileBytes();
    const std::string installed = Install("6500K_22_QBX1234.icm", p3);
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(monitorDevice, installed, &report));
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;

    StartWith(WriteUniformImage("orange.tif"));
    const RGB16 p3Shown = LcmsOnMonitor(p3, kColour);
    const RGB16 srgbShown = LcmsOnMonitor(BuildSRGBProfileBytes(), kColour);
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown, "start-up");
    const std::string desktop = MakeDesktopsChoice(colord, device);
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), srgbShown, "the desktop's choice");

    // colord ends and starts again without the device; the window has
    // heard both (and offered the store's profile) before the session
    // registers its profile again and creates the device.
    const CMainFrame::ColorManagerHeard before = frame->GetColorManagerHeard();
    ASSERT_TRUE(colord.Restart(false));
    ASSERT_TRUE(WaitFor([&] {
        const CMainFrame::ColorManagerHeard& now = frame->GetColorManagerHeard();
        return now.stopped > before.stopped && now.started > before.started;
    }));
    ASSERT_TRUE(platform::WaitForColorManagerWork(20000));
    ASSERT_EQ(DesktopProfile(colord), desktop);
    device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    EXPECT_TRUE(WaitFor([&] {
        return colord.DeviceProfileFiles(device).size() == 2;
    })) << colord.Log();
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), srgbShown,
                         "the device given its profiles back");

    // A default chosen after that.
    const std::string ours = ProfileObject(colord, installed);
    ASSERT_FALSE(ours.empty());
    colord.Colormgr({"device-make-profile-default", device, ours});
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown,
                         "colord's next default");
    colord.Colormgr({"device-make-profile-default", device, desktop});
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), srgbShown, "the desktop's again");

    // The device goes: the association store decides again.
    EXPECT_EQ(DeleteDevice(colord, device), "");
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown,
                         "the device deleted");
}

// A colord that started again while the program was not running knows
// none of the user's profiles: the window offers the association store's
// at its start, whatever the DDC/CI busy value says, and colord gives the
// display's device its profile back.
// GNOME with the monitor on HDMI: mutter's colord device for it is named
// "HDMI-1" (the kernel's connector is HDMI-A-1) and carries the MD5 of the
// connector's EDID. ZEPH's profile becomes that device's default and the
// window on that monitor shows it; a default the user then picks in the
// desktop's colour settings is what the preview shows.
TEST_F(ColordFrameTest, GnomesDeviceOfAMonitorOnHdmiTakesZephsProfileAndTheDesktopsChoice)
{
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string drm = folders.File("drm");
    std::filesystem::create_directories(drm + "/card0-HDMI-A-1");
    WriteTextFile(drm + "/card0-HDMI-A-1/status", "connected\n");
    const std::vector<std::uint8_t> edid = platform::BuildEdid(platform::EdidFields{});
    WriteTextFile(drm + "/card0-HDMI-A-1/edid", std::string(edid.begin(), edid.end()));
    struct DrmFolder
    {
        explicit DrmFolder(const std::string& root) { platform::SetColorManagerDrmFolder(root); }
        ~DrmFolder() { platform::SetColorManagerDrmFolder(std::string()); }
    } drmFolder(drm);
    const std::string device = colord.CreateDisplayDevice(
        "HDMI-1", "normal",
        {{"OutputEdidMd5", platform::Md5Hex(edid)}, {"OutputPriority", "primary"}});
    ASSERT_FALSE(device.empty());
    const std::string monitorDevice = "MONITOR\\QBX1234\\card0-HDMI-A-1";

    const std::vector<std::uint8_t> p3 = testsupport::P3LikeProfileBytes();
    const std::string installed = Install("6500K_22_QBX1234.icm", p3);
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(monitorDevice, installed, &report));
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;
    EXPECT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{installed})
        << colord.Log();

    MainFrameOptions options;
    options.drmRoot = drm;
    const std::string image = WriteUniformImage("orange.tif");
    options.commandLine = [image] { return CommandLineFiles{{image}, false}; };
    Start(std::move(options));
    ASSERT_EQ(frame->GetDisplayProfile().DeviceID.toStdString(), monitorDevice);
    const RGB16 p3Shown = LcmsOnMonitor(p3, kColour);
    const RGB16 srgbShown = LcmsOnMonitor(BuildSRGBProfileBytes(), kColour);
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown,
                         "ZEPH's profile");
    MakeDesktopsChoice(colord, device);
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), srgbShown, "the desktop's choice");
}

// Two monitors on the machine and a screen that neither its name nor its
// model ties to either (the offscreen platform's, named "DP-0" as a driver
// that counts its outputs otherwise than the kernel would, in a run of this
// test program of its own): the window shows the default display's
// profile. The desktop then makes its display device for that screen's
// output, as mutter does, with the MD5 of one monitor's EDID: the window,
// which heard it through colord's worker, is on that monitor and shows its
// profile; the device gone, the default display's again.
TEST_F(ColordFrameTest, TheDesktopsDeviceForTheScreensOutputTiesItToItsMonitor)
{
    if (!testsupport::InOffscreenScreenRun("QB_NAMED_SCREEN"))
    {
        EXPECT_TRUE(testsupport::RunOnOffscreenScreen(
            {.name = "DP-0"},
            "ColordFrameTest.TheDesktopsDeviceForTheScreensOutputTiesItToItsMonitor",
            "QB_NAMED_SCREEN", folders.Path()));
        return;
    }
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string drm = folders.File("drm");
    const std::vector<std::uint8_t> dp = platform::BuildEdid(platform::EdidFields{});
    const std::vector<std::uint8_t> hdmi =
        platform::BuildEdid({.product = 0x5678, .name = "QB SIM 32", .serial = "SIM0002"});
    for (const auto& [connector, edid] :
         {std::pair("card0-DP-1", &dp), std::pair("card0-HDMI-A-1", &hdmi)})
    {
        std::filesystem::create_directories(drm + "/" + connector);
        WriteTextFile(drm + "/" + connector + "/status", "connected\n");
        WriteTextFile(drm + "/" + connector + "/edid", std::string(edid->begin(), edid->end()));
    }
    struct DrmFolder
    {
        explicit DrmFolder(const std::string& root) { platform::SetColorManagerDrmFolder(root); }
        ~DrmFolder() { platform::SetColorManagerDrmFolder(std::string()); }
    } drmFolder(drm);
    const std::string hdmiDevice = "MONITOR\\QBX5678\\card0-HDMI-A-1";
    const std::vector<std::uint8_t> p3 = testsupport::P3LikeProfileBytes();
    ASSERT_TRUE(platform::AssociateDisplayProfile(hdmiDevice, Install("p3.icc", p3)));

    MainFrameOptions options;
    options.drmRoot = drm;
    const std::string image = WriteUniformImage("orange.tif");
    options.commandLine = [image] { return CommandLineFiles{{image}, false}; };
    Start(std::move(options));
    const std::string output = frame->screen()->name().toStdString();
    ASSERT_EQ(output, "DP-0");
    const auto shown = [this] { return frame->GetDisplayProfile().DeviceID.toStdString(); };
    ASSERT_EQ(shown(), "");
    const RGB16 srgbShown = LcmsOnMonitor(BuildSRGBProfileBytes(), kColour);
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), srgbShown, "the default display's");

    const std::string device =
        colord.CreateDisplayDevice(output, "normal",
                                   {{"OutputEdidMd5", platform::Md5Hex(hdmi)},
                                    {"OutputPriority", "primary"},
                                    {"Vendor", "QBX"},
                                    {"Model", "QB SIM 32"},
                                    {"Serial", "SIM0002"}},
                                   "xrandr-QBX-QB SIM 32-SIM0002");
    ASSERT_FALSE(device.empty());
    EXPECT_TRUE(WaitFor([&] { return shown() == hdmiDevice; }, 30000)) << shown();
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription),
                         LcmsOnMonitor(p3, kColour), "the monitor's own");

    ASSERT_EQ(DeleteDevice(colord, device), "");
    EXPECT_TRUE(WaitFor([&] { return shown().empty(); }, 30000)) << shown();
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), srgbShown, "the default display's again");
}

TEST_F(ColordFrameTest, TheWindowsStartOffersTheStoresProfilesToColord)
{
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    const std::string monitorDevice = SimulatedDevice();
    const std::string installed = AssociateP3(monitorDevice);
    for (const std::uint32_t busy : {1u, 0u})
    {
        SCOPED_TRACE(busy);
        ASSERT_TRUE(colord.Restart(true));
        ASSERT_TRUE(colord.DeviceProfileFiles(device).empty());
        ASSERT_TRUE(SetDdcBusyFlag(busy));
        Start();
        EXPECT_TRUE(WaitFor([&] {
            return colord.DeviceProfileFiles(device) == std::vector<std::string>{installed};
        })) << colord.Log();
        frame.reset();
    }
}

// A profile associated where colord refuses the caller for want of
// authority (polkit) is held by the association store alone, and it is
// the newer decision: the window shows it although colord's default is
// still the earlier one. A default chosen in colord after that
// (device-make-profile-default) is followed again.
TEST_F(ColordFrameTest, AnAssociationColordRefusedIsShownAndColordsLaterChoiceFollowed)
{
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    const std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    const std::string monitorDevice = SimulatedDevice();
    const std::string installed = AssociateP3(monitorDevice);
    platform::ColorManagerReport report;
    StartWith(WriteUniformImage("orange.tif"));
    ShownWith(testsupport::kP3LikeProfileDescription);

    // The sRGB profile associated by a caller colord refuses: a thread
    // whose effective user is not root (colord lets root do anything),
    // keeping its capabilities for the files.
    const std::vector<std::uint8_t> srgb = BuildSRGBProfileBytes();
    Install("srgb-new.icc", srgb);
    ASSERT_TRUE(platform::WaitForColorManagerWork(20000));
    std::thread refused([&] {
        constexpr unsigned long kNoSetuidFixup = 1UL << 2; // SECBIT_NO_SETUID_FIXUP
        if (::prctl(PR_SET_SECUREBITS, kNoSetuidFixup, 0, 0, 0) != 0 ||
            ::syscall(SYS_setresuid, -1, 65534, -1) != 0)
            return;
        platform::AssociateDisplayProfile(monitorDevice, "srgb-new.icc", &report);
        ::syscall(SYS_setresuid, -1, 0, -1);
    });
    refused.join();
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::NotAuthorized) << report.detail;
    ASSERT_EQ(platform::DefaultDisplayProfile(monitorDevice), "srgb-new.icc");
    ASSERT_EQ(colord.DeviceProfileFiles(device).front(), installed);
    const RGB16 srgbShown = LcmsOnMonitor(srgb, kColour);
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), srgbShown, "the refused association");

    // The desktop's colour settings make the P3 profile the default again.
    const std::string p3Object = ProfileObject(colord, installed);
    ASSERT_FALSE(p3Object.empty());
    MakeDesktopsChoice(colord, device);
    colord.Colormgr({"device-make-profile-default", device, p3Object});
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription),
                         LcmsOnMonitor(testsupport::P3LikeProfileBytes(), kColour),
                         "colord's later choice");
}

// An association made while colord has no device for the display (the
// monitor unplugged) is newer than the default colord gives the device
// back when it returns: the window shows it at once and, running alone
// (no ZEPH), makes it colord's default on the device's return.
TEST_F(ColordFrameTest, AnAssociationWhileTheDeviceWasAwayBecomesItsDefaultOnItsReturn)
{
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    std::string device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    const std::string monitorDevice = SimulatedDevice();
    AssociateP3(monitorDevice);
    MakeDesktopsChoice(colord, device);
    StartWith(WriteUniformImage("orange.tif"));
    const RGB16 srgbShown = LcmsOnMonitor(BuildSRGBProfileBytes(), kColour);
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), srgbShown, "the desktop's choice");

    ASSERT_EQ(DeleteDevice(colord, device), "");
    const std::string wide = Install("wide.icc", testsupport::WideGamutProfileBytes());
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(monitorDevice, wide, &report));
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::NoDevice) << report.detail;
    const auto shownFile = [this] {
        return GetFileNameFromPath(frame->GetProject().GetOutputProfileName());
    };
    EXPECT_TRUE(WaitFor([&] { return shownFile() == "wide.icc"; })) << shownFile();

    device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::string> held = colord.DeviceProfileFiles(device);
        return !held.empty() && held.front() == wide;
    })) << colord.Log();
    EXPECT_TRUE(WaitFor([&] { return shownFile() == "wide.icc"; })) << shownFile();
}

// A desktop whose displays cannot be matched to DRM connectors, an empty
// association store and no DDC/CI monitor asked yet: where colord has one
// display device, its default profile (a wide-gamut one the desktop chose)
// is the display's for the picture behind the introduction, shown as soon
// as colord's worker has it; with two display devices colord names no
// display, and the picture keeps the sRGB profile. The DDC/CI monitor that
// answers afterwards (on SIM-1) names colord's device either way.
struct ColordDisplaysCase
{
    std::vector<std::string> outputs; // colord's display devices
    const char* behindTheIntroduction; // the profile's description
    const char* device;                // the display's output then
};

void PrintTo(const ColordDisplaysCase& c, std::ostream* out)
{
    for (const std::string& output : c.outputs)
        *out << output << ' ';
}

class ColordDisplaysFrameTest : public ColordFrameTest,
                                public ::testing::WithParamInterface<ColordDisplaysCase>
{
};

TEST_P(ColordDisplaysFrameTest, BeforeTheMonitorAnswersColordsOneDisplayDeviceGivesTheProfile)
{
    const ColordDisplaysCase& c = GetParam();
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    // The desktop's wide-gamut profile, every display device's default.
    const std::vector<std::uint8_t> p3 = testsupport::P3LikeProfileBytes();
    const std::string file = colord.ReadableFolder() + "desktop-p3.icc";
    WriteTextFile(file, std::string(p3.begin(), p3.end()));
    ASSERT_EQ(colord.Call("/org/freedesktop/ColorManager", "org.freedesktop.ColorManager",
                          "CreateProfile", {"icc-desktop-p3", "normal"}, {},
                          testsupport::RealColord::StringMap{{"Filename", file}}),
              "");
    const std::string profile = "/org/freedesktop/ColorManager/profiles/icc_desktop_p3";
    for (const std::string& output : c.outputs)
    {
        const std::string device = colord.CreateDisplayDevice(output);
        ASSERT_FALSE(device.empty());
        colord.Colormgr({"device-add-profile", device, profile});
        colord.Colormgr({"device-make-profile-default", device, profile});
        ASSERT_EQ(colord.DeviceProfileFiles(device), std::vector<std::string>{file});
    }
    const RGB16 p3Shown = LcmsOnMonitor(p3, kColour);
    const RGB16 srgbShown = LcmsOnMonitor(BuildSRGBProfileBytes(), kColour);
    const std::string image = WriteUniformImage("orange.tif");

    std::string output;
    QString shownSpace;
    QColor shown;
    const bool seen = StartWithTheIntroductionOpen(image, [&] {
        // Whatever colord's worker has to say has been said and heard.
        for (int round = 0; round < 3; ++round)
        {
            EXPECT_TRUE(platform::WaitForColorManagerWork(20000));
            QTest::qWait(100);
        }
        shown = ShownWith(c.behindTheIntroduction);
        shownSpace = frame->GetFileView()->GetDisplayColorSpaceText();
        output = platform::OutputNameOfDevice(frame->GetDisplayProfile().DeviceID.toStdString());
    });

    ASSERT_TRUE(seen);
    EXPECT_EQ(shownSpace.toStdString(), c.behindTheIntroduction);
    EXPECT_EQ(output, c.device);
    ExpectWithinOneLevel(shown, c.outputs.size() == 1 ? p3Shown : srgbShown,
                         "behind the introduction");
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown,
                         "the monitor answered");
    EXPECT_EQ(platform::OutputNameOfDevice(frame->GetDisplayProfile().DeviceID.toStdString()),
              "SIM-1");
}

INSTANTIATE_TEST_SUITE_P(
    Displays, ColordDisplaysFrameTest,
    ::testing::Values(ColordDisplaysCase{{"SIM-1"}, testsupport::kP3LikeProfileDescription, "SIM-1"},
                      ColordDisplaysCase{{"SIM-1", "SIM-2"}, "sRGB IEC61966-2.1", ""}),
    [](const ::testing::TestParamInfo<ColordDisplaysCase>& info) {
        return info.param.outputs.size() == 1 ? std::string("OneDevice")
                                              : std::string("TwoDevices");
    });

// A message bus of the test's own standing in for the system bus, at a
// fixed socket, that can end and start again there as a system bus does
// when it restarts.
class RestartableBus
{
public:
    explicit RestartableBus(const std::string& folder)
        : m_config(folder + "bus.conf"), m_socket(folder + "bus_socket")
    {
        WriteTextFile(m_config,
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                      "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                          m_socket +
                          "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                          "  </policy>\n</busconfig>\n");
    }
    ~RestartableBus() { Stop(); }
    RestartableBus(const RestartableBus&) = delete;
    RestartableBus& operator=(const RestartableBus&) = delete;

    std::string Address() const { return "unix:path=" + m_socket; }

    bool Start()
    {
        std::filesystem::remove(m_socket);
        std::FILE* out = ::popen(("dbus-daemon --config-file='" + m_config +
                                  "' --fork --print-pid=1 2>/dev/null")
                                     .c_str(),
                                 "r");
        if (out == nullptr)
            return false;
        char line[64] = {};
        if (std::fgets(line, sizeof line, out) != nullptr)
            m_pid = std::atoi(line);
        ::pclose(out);
        return m_pid > 0;
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        // No child of ours (it forked away): watched until it is gone.
        for (int i = 0; i < 500 && ::kill(m_pid, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_pid = 0;
    }

private:
    std::string m_config;
    std::string m_socket;
    int m_pid = 0;
};

// The system bus goes away under the running window and comes back (a
// restart of the bus): the window connects to it again, asks colord about
// the display anew there, and hears colord's name come and go on the new
// connection.
TEST_F(MainFrameTest, AfterTheSystemBusCameBackTheWindowHearsColordAgain)
{
    RestartableBus bus(folders.File(""));
    ASSERT_TRUE(bus.Start());
    const ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());
    Start();
    ASSERT_EQ(platform::OutputNameOfDevice(frame->GetDisplayProfile().DeviceID.toStdString()),
              "SIM-1");

    const int lost = frame->GetColorManagerHeard().busLost;
    bus.Stop();
    ASSERT_TRUE(WaitFor([&] { return frame->GetColorManagerHeard().busLost > lost; }));
    // Until the monitor below listens, no event of the window is handled:
    // its attempt to connect again waits on its timer.
    ASSERT_TRUE(bus.Start());
    // Every call made to colord on the new bus (none owns its name: the
    // bus answers each call itself).
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), QString::fromStdString(bus.Address()),
                   QStringLiteral("type='method_call',destination='org.freedesktop.ColorManager'")});
    ASSERT_TRUE(monitor.waitForStarted());
    // It listens once it has become a monitor (which gives its own name up).
    QByteArray calls;
    while (!calls.contains("NameLost") && monitor.waitForReadyRead(30000))
        calls += monitor.readAllStandardOutput();
    ASSERT_TRUE(calls.contains("NameLost")) << calls.toStdString();
    calls.clear();
    const auto asked = [&] {
        calls += monitor.readAllStandardOutput();
        return calls.contains("member=GetDevicesByKind");
    };
    EXPECT_TRUE(WaitFor(asked, 15000)) << calls.toStdString();

    // colord's name taken (and given up again at once, as the caller
    // ends): heard on the new connection, the display is asked about.
    calls.clear();
    QProcess owner;
    owner.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--bus=") + QString::fromStdString(bus.Address()),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("--print-reply"),
                 QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.RequestName"),
                 QStringLiteral("string:org.freedesktop.ColorManager"), QStringLiteral("uint32:0")});
    ASSERT_TRUE(owner.waitForFinished());
    EXPECT_TRUE(owner.readAllStandardOutput().contains("uint32 1")); // it had the name
    EXPECT_TRUE(WaitFor(asked, 15000)) << calls.toStdString();
    monitor.kill();
    monitor.waitForFinished();
    frame.reset();
    EXPECT_TRUE(platform::WaitForColorManagerWork(20000));
}

// Start-up with a wide-gamut display profile: the command line's image,
// a new list and a loaded list file are all shown through it.
TEST_F(DisplayProfileFrameTest, StartUpNewListAndLoadListConvertToTheWideGamutProfile)
{
    RGB16 p3Shown{};
    ASSERT_NO_FATAL_FAILURE(AssociateP3WithTheMonitor(p3Shown));

    const std::string image = WriteUniformImage("orange.tif");
    StartWith(image);
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown, "start-up");

    const std::string list = folders.File("images/orange.cvl");
    ASSERT_TRUE(frame->GetProject().WriteFile(list));
    frame->GetFileView()->NewList();
    EXPECT_EQ(GetFileNameFromPath(frame->GetProject().GetOutputProfileName()), "p3.icc");
    frame->GetFileView()->LoadList(list);
    ASSERT_EQ(frame->GetProject().GetCount(), 1u);
    frame->GetFileView()->LoadImage(frame->GetProject().GetItem(0), CProjectManage::kStepCount);
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown, "list file");
}

// The display's profile written again under its name while the window runs
// (ZEPH rebuilding it in place of a file that no longer matched the
// monitor; another program writing it): the association store's list stays
// as it was, yet the preview, "表示色空間" and a view on another screen
// follow the file's new bytes, whether they were renamed over the file (as
// the programs write profiles) or written into it.
TEST_F(DisplayProfileFrameTest, AProfileWrittenAgainUnderItsNameReachesTheRunningViews)
{
    RGB16 p3Shown{};
    ASSERT_NO_FATAL_FAILURE(AssociateP3WithTheMonitor(p3Shown));
    const std::string image = WriteUniformImage("orange.tif");
    StartWith(image);
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown, "start-up");
    QWidget other;
    other.show();
    CScreenProfileFollower follower(&other);
    follower.Follow();
    ASSERT_NE(follower.Current().Get(), nullptr);
    ASSERT_EQ(GetFileNameFromPath(follower.Current().Name()), "p3.icc");
    const auto followerShows = [&follower](const std::string& description) {
        std::string shown;
        return follower.Current().Get() != nullptr &&
               follower.Current().Get()->GetDescription(shown) && shown == description;
    };
    const std::string store = Read(platform::DisplayProfileStorePath());

    std::string folder;
    ASSERT_TRUE(platform::ColorDirectory(folder));
    const std::vector<std::uint8_t> srgb = BuildSRGBProfileBytes();
    ASSERT_TRUE(platform::WriteProfileFile(
        folder + "p3.icc",
        std::string_view(reinterpret_cast<const char*>(srgb.data()), srgb.size())));
    ExpectWithinOneLevel(ShownWith("sRGB IEC61966-2.1"), LcmsOnMonitor(srgb, kColour),
                         "renamed over");
    EXPECT_TRUE(WaitFor([&] { return followerShows("sRGB IEC61966-2.1"); }));
    EXPECT_EQ(GetFileNameFromPath(frame->GetProject().GetOutputProfileName()), "p3.icc");

    const std::vector<std::uint8_t> p3 = testsupport::P3LikeProfileBytes();
    {
        std::ofstream out(folder + "p3.icc", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(p3.data()),
                  static_cast<std::streamsize>(p3.size()));
    }
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown,
                         "written in place");
    EXPECT_TRUE(WaitFor([&] { return followerShows(testsupport::kP3LikeProfileDescription); }));
    EXPECT_EQ(Read(platform::DisplayProfileStorePath()), store);
}

// A desktop whose displays cannot be matched to DRM connectors, the
// association store naming a wide-gamut profile for its one display, and no
// DDC/CI monitor asked yet: the picture behind the introduction is already
// drawn for that profile, and "表示色空間" names it, before the dialog is
// closed.
TEST_F(DisplayProfileFrameTest, ThePictureBehindTheIntroductionUsesTheOneKnownDisplaysProfile)
{
    RGB16 p3Shown{};
    ASSERT_NO_FATAL_FAILURE(AssociateP3WithTheMonitor(p3Shown));
    const std::string image = WriteUniformImage("orange.tif");

    QString shownSpace;
    QColor shown;
    const bool seen = StartWithTheIntroductionOpen(image, [&] {
        shownSpace = frame->GetFileView()->GetDisplayColorSpaceText();
        shown = ShownWith(testsupport::kP3LikeProfileDescription);
    });

    ASSERT_TRUE(seen);
    EXPECT_EQ(shownSpace.toStdString(), testsupport::kP3LikeProfileDescription);
    ExpectWithinOneLevel(shown, p3Shown, "behind the introduction");
    // The monitor that answers afterwards is that display: nothing changes.
    ExpectWithinOneLevel(ShownWith(testsupport::kP3LikeProfileDescription), p3Shown, "started");
}

TEST_F(MainFrameTest, EngineSwitchForcedByANewMonitorProfileIsReportedAsTheRunsOwn)
{
    const std::string drm = folders.File("drm");
    std::filesystem::create_directories(drm + "/card0-DP-1");
    WriteTextFile(drm + "/card0-DP-1/status", "connected\n");
    {
        const std::vector<std::uint8_t> edid = platform::BuildEdid(platform::EdidFields{});
        std::ofstream out(drm + "/card0-DP-1/edid", std::ios::binary);
        out.write(reinterpret_cast<const char*>(edid.data()),
                  static_cast<std::streamsize>(edid.size()));
    }
    struct EngineGuard
    {
        int saved = UseOsCmm.load();
        ~EngineGuard() { UseOsCmm = saved; }
    } guard;
    UseOsCmm = 0; // the user's choice: the program's own matrix path

    int forced = 0;
    MainFrameOptions options;
    options.drmRoot = drm;
    options.onUseOsCmmForced = [&forced] { ++forced; };
    Start(std::move(options));

    // A Lab profile: LittleCMS can use it, the own matrix path cannot.
    std::string folder;
    ASSERT_TRUE(platform::ColorDirectory(folder));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_NE(lab, nullptr);
    ASSERT_TRUE(cmsSaveProfileToFile(lab, (folder + "lab.icc").c_str()));
    cmsCloseProfile(lab);
    ASSERT_TRUE(platform::AssociateDisplayProfile("MONITOR\\QBX1234\\card0-DP-1", "lab.icc"));
    ASSERT_TRUE(platform::AssociateDisplayProfile("", "lab.icc"));

    EXPECT_TRUE(WaitFor([&] { return forced > 0; }));
    EXPECT_EQ(forced, 1);
    EXPECT_EQ(UseOsCmm.load(), 1);
}

// Ctrl+S into a folder that cannot be written: whatever the format, the
// failure is told once, naming the file and its folder, the old file stays, and the
// next Ctrl+S offers the same folder, name, format and quality again.
TEST_F(MainFrameTest, SaveIntoAFolderThatCannotBeWrittenSaysSoAndKeepsTheOldFile)
{
    Start();
    frame->AddFiles({WriteImage("save.tif")});
    ASSERT_TRUE(frame->GetProject().IsImageReady());
    const std::string locked = folders.File("locked/");
    std::filesystem::create_directories(locked);
    const struct
    {
        int format;
        const char* name;
    } cases[] = {{0, "out.tif"}, {1, "out8.tif"}, {2, "out.jpg"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string target = locked + c.name;
        WriteTextFile(target, "old");
        messages.messages.clear();
        {
            testsupport::ScopedReadOnlyFolder readOnly(locked);
            ASSERT_TRUE(readOnly.Held());
            SetSaveImageFileDialogRunner([&](CSaveImageFileDlg& dialog) {
                dialog.m_nSaveType = c.format;
                dialog.m_nQuality = 1;
                dialog.selectFile(QString::fromStdString(target));
                return int(QDialog::Accepted);
            });
            EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::SaveImage));
        }
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(messages.messages[0].stringId, kStrSaveFailedNoPermission);
        EXPECT_EQ(messages.messages[0].args,
                  (std::vector<std::string>{target, locked.substr(0, locked.size() - 1)}));
        EXPECT_EQ(testsupport::ReadTextFile(target), "old");
        std::size_t files = 0;
        for (const auto& item : std::filesystem::directory_iterator(locked))
            files += item.is_regular_file();
        EXPECT_EQ(files, static_cast<std::size_t>(&c - cases) + 1) << "nothing left beside";

        // The second try starts where the first ended.
        QString offeredName, offeredFolder;
        int offeredType = -1, offeredQuality = -1;
        SetSaveImageFileDialogRunner([&](CSaveImageFileDlg& dialog) {
            offeredName = dialog.fileNameText();
            offeredFolder = dialog.directory().absolutePath();
            offeredType = dialog.m_nSaveType;
            offeredQuality = dialog.m_nQuality;
            return int(QDialog::Rejected);
        });
        EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::SaveImage));
        SetSaveImageFileDialogRunner({});
        EXPECT_EQ(offeredFolder.toStdString() + "/", locked);
        EXPECT_EQ(offeredType, c.format);
        EXPECT_EQ(offeredQuality, 1);
        EXPECT_EQ(QFileInfo(offeredName).suffix(), QFileInfo(QString(c.name)).suffix());
    }
}

// Ctrl+S of an unchanged 16-bit picture (a photograph's 8-bit levels at 16
// bits, its shadows from level 0 to 60) to a new file, then over the file
// it was opened from (answering はい to the question), then to a new file
// again: each file holds the picture's samples bit for bit. The save over
// the opened file leaves the picture its file's, so the last save too is
// made from the file's samples.
TEST_F(MainFrameTest, CtrlSOverTheOpenedFileLeavesThePictureItsFilesSamples)
{
    Start();
    const int width = 244;
    const int height = 61;
    CRGBImage image(width, height);
    RGB16* p = image.Lock();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<std::size_t>(y) * width + x] =
                RGB16{static_cast<std::uint16_t>(x % 61 * 257),
                      static_cast<std::uint16_t>(y * 257),
                      static_cast<std::uint16_t>((x / 61 * 61 + y) % 256 * 257)};
    const std::vector<RGB16> pixels(p, p + image.GetPixelCount());
    image.Unlock();
    const std::string picture = folders.File("images/shadows.tif");
    std::filesystem::create_directories(folders.File("images"));
    std::filesystem::create_directories(folders.File("out"));
    CImageFileInfo info;
    info.m_path = picture;
    info.m_type = info.m_detectedType = kImageFileTiff16;
    info.m_width = width;
    info.m_height = height;
    info.m_xResolution = info.m_yResolution = 300.0f;
    info.m_iccProfile = BuildSRGBProfileBytes();
    ASSERT_EQ(SaveTiff16(nullptr, info, image, {}), 1);
    frame->AddFiles({picture});
    ASSERT_TRUE(frame->GetProject().IsImageReady());

    const auto save = [&](const std::string& target) {
        SetSaveImageFileDialogRunner([&](CSaveImageFileDlg& dialog) {
            dialog.m_nSaveType = 0;
            dialog.setDirectory(QString::fromStdString(GetFolderFromPath(target)));
            dialog.setFileNameText(QString::fromStdString(GetFileNameFromPath(target)));
            dialog.accept();
            return dialog.result();
        });
        RecordingMessageSink yes(kMessageYes);
        EXPECT_TRUE(frame->ExecuteCommand(FrameCommand::SaveImage));
        SetSaveImageFileDialogRunner({});
        std::vector<int> asked;
        for (const auto& m : yes.messages)
            asked.push_back(m.stringId);
        return asked;
    };
    const auto differing = [&](const std::string& path) {
        const std::vector<RGB16> got = testsupport::Tiff16Samples(path);
        if (got.size() != pixels.size())
            return std::string("no 16-bit TIFF of the picture's size");
        std::size_t count = 0;
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            const int d = std::max({std::abs(got[i].r - pixels[i].r),
                                    std::abs(got[i].g - pixels[i].g),
                                    std::abs(got[i].b - pixels[i].b)});
            count += d != 0;
            worst = std::max(worst, d);
        }
        return count == 0 ? std::string()
                          : std::to_string(count) + " pixels differ, by up to " +
                                std::to_string(worst);
    };

    EXPECT_TRUE(save(folders.File("out/s1.tif")).empty());
    EXPECT_EQ(differing(folders.File("out/s1.tif")), "");
    EXPECT_EQ(save(picture), std::vector<int>{kStrReplaceExisting});
    EXPECT_EQ(differing(picture), "");
    EXPECT_TRUE(save(folders.File("out/s2.tif")).empty());
    EXPECT_EQ(differing(folders.File("out/s2.tif")), "");
    EXPECT_TRUE(messages.messages.empty());
}

// ---- A second start

#ifdef QB_CHROMIVEL_BINARY
// Also from a run-time folder whose path is longer than a socket address
// can hold.
TEST_F(MainFrameTest, SecondStartHandsItsFileToTheRunningWindowAndEnds)
{
    const std::string longFolder = folders.File("runtime-" + std::string(150, 'r') + "/");
    for (const std::string& folder : {folders.File("runtime/"), longFolder})
    {
        SCOPED_TRACE(folder.size());
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        ScopedEnv runtime("XDG_RUNTIME_DIR", folder);
        // The running instance reads its settings itself (in the program's
        // folder, named CHROMIVEL): no introduction.
        platform::SetApplicationName("CHROMIVEL");
        CIniFile(GetIniFilePath()).SetInt("CqzNewProjectDlg", "SkipInitMsg", 1);
        const std::string image = WriteImage("forwarded.tif");

        CChromivelApp app;
        const bool started =
            app.InitInstance({QStringLiteral("chromivel")}, [this, &app]() -> QWidget* {
                MainFrameOptions options =
                    SimulatedMonitorFrameOptions(monitorFile.Path(), clock, folders.File("no-drm"));
                options.application = &app;
                frame = std::make_unique<CMainFrame>(std::move(options));
                return frame.get();
            });
        ASSERT_TRUE(started);
        ASSERT_TRUE(WaitFor([this] { return frame->IsStarted(); }));

        QProcess second;
        second.start(QStringLiteral(QB_CHROMIVEL_BINARY), {QString::fromStdString(image)});
        ASSERT_TRUE(second.waitForStarted());
        // The first instance is this process: its events must run meanwhile.
        ASSERT_TRUE(WaitFor([&second] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

        ASSERT_TRUE(
            WaitFor([this, &image] { return ListedPaths() == std::vector<std::string>{image}; }));
        EXPECT_EQ(frame->GetProject().GetCurrentRecord().m_path, image);
        EXPECT_TRUE(frame->windowTitle().endsWith(QStringLiteral(" - forwarded.tif")));
        frame.reset();
        EXPECT_EQ(app.IsFinished(), 1);
    }
}
#endif

// ---- Keys

TEST_F(MainFrameTest, SpaceIntoThePanelIsSwallowedWhileThePointerIsOverThePreview)
{
    RecordingPanel* panel = nullptr;
    Start(WithPanel(2, &panel));
    FakePointerState pointer;
    frame->SetPointerState(&pointer);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->SwitchStep(2, false);
    panel->edit->setFocus();

    pointer.position = frame->GetImageView()->mapToGlobal(frame->GetImageView()->rect().center());
    QTest::keyClick(panel->edit, Qt::Key_Space);
    EXPECT_EQ(panel->edit->text(), QString());

    pointer.position = panel->mapToGlobal(panel->rect().center());
    QTest::keyClick(panel->edit, Qt::Key_Space);
    EXPECT_EQ(panel->edit->text(), QStringLiteral(" "));
}

} // namespace
