// The actions' states brought up to date when the event loop has nothing
// left to do: they read the list's check marks again only after the list
// changed, so every change that matters must still reach them.

#include "app/filelist/FileView.h"
#include "app/shell/MainFrame.h"
#include "controls/widgets/FileTableCtrl.h"
#include "core/GlobalSettings.h"
#include "core/ProfileStore.h"
#include "core/SRGBProfile.h"
#include "correction/ProjectManage.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/ReloadCache.h"
#include "monitor/Display.h"
#include "platform/Clock.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "tests/app/GradientTiff.h"
#include "tests/app/SimulatedMonitorWindowTest.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/qt/WaitFor.h"

#include <QAction>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using testsupport::PrivateUserFolders;
using testsupport::RecordingMessageSink;
using testsupport::ScopedEnv;
using testsupport::WaitFor;

namespace {

class CommandStateIdleTest : public SimulatedMonitorWindowTest
{
protected:

    // One turn of the event loop that gets as far as waiting for events,
    // where the actions are brought up to date; nothing else runs them.
    static void IdleTurn()
    {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }

    CFileTableCtrl* List() const
    {
        auto* view = dynamic_cast<CFileView*>(frame->GetPanel(kFileListPanel));
        return view != nullptr ? view->GetListCtrl() : nullptr;
    }

    // A click on the check box of the row, as the user ticks or unticks it.
    void ClickCheckBox(int row)
    {
        CFileTableCtrl* list = List();
        ASSERT_NE(list, nullptr);
        const QRect box = list->checkBoxRect(list->visualRect(list->fileModel()->index(row, 0)));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    }

    // The row selected alone and removed with the list's delete button.
    void DeleteRow(int row)
    {
        CFileTableCtrl* list = List();
        ASSERT_NE(list, nullptr);
        const QRect cell = list->visualRect(list->fileModel()->index(row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        frame->GetPanel(kFileListPanel)->findChild<QToolButton*>("1001")->click();
    }
};

// The index print is offered while a ticked entry other than a camera RAW
// file still to convert is listed: each change below turns it on or off,
// and the next idle turn shows it.
TEST_F(CommandStateIdleTest, IndexPrintFollowsEveryChangeOfTheTicksAndEntries)
{
    Start();
    const std::string a = WriteGradientTiff16(folders.File("images/a.tif"));
    const std::string b = WriteGradientTiff16(folders.File("images/b.tif"));
    const std::string c = WriteGradientTiff16(folders.File("images/c.tif"));
    CProjectManage& project = frame->GetProject();
    QAction* indexPrint = frame->GetAction(FrameCommand::IndexPrint);
    ASSERT_NE(indexPrint, nullptr);
    IdleTurn();
    ASSERT_FALSE(indexPrint->isEnabled());

    const struct
    {
        const char* what;
        std::function<void()> change;
        bool offered;
    } changes[] = {
        {"a file added and shown", [&] { frame->AddFiles({a}); }, true},
        {"another file added", [&] { frame->AddFiles({b}, false); }, true},
        {"the first unticked", [&] { ClickCheckBox(0); }, true},
        {"the second unticked too", [&] { ClickCheckBox(1); }, false},
        {"the second ticked again", [&] { ClickCheckBox(1); }, true},
        {"the ticked one removed", [&] { DeleteRow(1); }, false},
        {"a ticked file added", [&] { frame->AddFiles({c}, false); }, true},
        {"the ticked one a camera RAW file still to convert",
         [&] { project.GetItem(1).m_type = kImageFileRaw; }, false},
        {"the unticked one ticked", [&] { ClickCheckBox(0); }, true},
        {"the ticked one removed, the camera RAW entry left", [&] { DeleteRow(0); }, false},
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        change.change();
        IdleTurn();
        EXPECT_EQ(indexPrint->isEnabled(), change.offered);
        EXPECT_EQ(frame->IsCommandEnabled(FrameCommand::IndexPrint), change.offered);
        // Turns without a change leave it as it is.
        IdleTurn();
        EXPECT_EQ(indexPrint->isEnabled(), change.offered);
    }
    project.SetListChanged(false);
}

} // namespace
