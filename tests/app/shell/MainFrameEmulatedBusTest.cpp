// The started main window on the real DDC/CI library (libddcutil) over an
// emulated I2C bus with the stock simulated monitor behind it: one spoiled
// reply on the very first exchange, and the window still selects the
// monitor at start and its wizard button opens the detail mode; a monitor
// with an EDID but no DDC/CI gets the manual mode, as the simulated one
// that does not answer does.
//
// The emulation is preloaded into a program at its start, so each case runs
// this test program again on the bus with the one test chosen; the child
// starts the window and its failures come back as this test's.

#include "app/filelist/FileView.h"
#include "app/shell/MainFrame.h"

#include "core/GlobalSettings.h"
#include "core/MessageSink.h"
#include "core/ProfileStore.h"
#include "core/SRGBProfile.h"
#include "imagefile/ReloadCache.h"
#include "monitor/DetailModeSheet.h"
#include "monitor/Display.h"
#include "monitor/ManualModeDlg.h"
#include "platform/ddc/DdcTransport.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/EmulatedI2cBus.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/qt/WaitFor.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using testsupport::EmulatedI2cBus;
using testsupport::EmulatedI2cOptions;
using testsupport::PrivateUserFolders;
using testsupport::WaitFor;

namespace {

// Set in the child: which window the wizard button must open.
constexpr const char* kChildExpectsEnv = "QB_TEST_EMULATED_WIZARD";

std::string ChildExpects()
{
    const char* what = std::getenv(kChildExpectsEnv);
    return what != nullptr ? what : "";
}

// Runs the current test again in a child on a bus of the monitor file.
void RunOnTheBus(PrivateUserFolders& folders, const platform::SimulatedMonitorFile& monitors,
                 const EmulatedI2cOptions& options, const std::string& expects)
{
    const EmulatedI2cBus bus(folders.File("i2c"), monitors.Path(), options);
    ASSERT_TRUE(bus.Ok()) << bus.Error();
    bus.RunThisTestAgain(kChildExpectsEnv, expects);
}

// The child's part: the window as the program starts it (its monitor object
// on the platform's transport: the real library here), then its wizard
// button.
void StartTheWindowAndPressTheWizardButton(bool detailMode)
{
    PrivateUserFolders folders;
    std::filesystem::create_directories(folders.File("no-drm"));
    const int previousSkip = GetSkipInitMsg();
    SetSkipInitMsg(1);
    EnsureSRGBProfileInstalled();
    ASSERT_TRUE(InitMonitorProfile());
    testsupport::RecordingMessageSink messages(kMessageYes);
    platform::VirtualClock clock;
    {
        MainFrameOptions options;
        options.makeDisplay = [&clock] {
            return std::make_unique<CDdcApiDisplay>(platform::CreateLibDdcutilTransport(), clock);
        };
        options.drmRoot = folders.File("no-drm");
        CMainFrame frame(std::move(options));
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        ASSERT_TRUE(WaitFor([&frame] { return frame.IsStarted(); }));
        EXPECT_EQ(frame.MonitorAnswered(), detailMode);
        CFileView& view = *frame.GetFileView();
        view.SetWizardClock(&clock);
        view.SetWizardPause([](int) {});

        bool opened = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            if (detailMode)
            {
                EXPECT_NE(qobject_cast<CDetailModeSheet*>(modal), nullptr) << "not the detail mode";
            }
            else
            {
                EXPECT_NE(qobject_cast<CManualModeDlg*>(modal), nullptr) << "not the manual mode";
            }
            opened = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(QDialog::Rejected);
        });
        auto* button = view.findChild<QToolButton*>(QStringLiteral("1392"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(opened);
    }
    FreeMonitorProfile();
    ClearReloadImageCache();
    SetSkipInitMsg(previousSkip);
}

TEST(MainFrameEmulatedBusTest, OneSpoiledFirstReplyStillOpensTheDetailMode)
{
    if (!ChildExpects().empty())
        return StartTheWindowAndPressTheWizardButton(ChildExpects() == "detail");
    for (const EmulatedI2cOptions& options : EmulatedI2cOptions::SpoiledEachWay({1}))
    {
        PrivateUserFolders folders;
        const platform::SimulatedMonitorFile monitors(folders.File("monitors.ini"));
        ASSERT_TRUE(monitors.Write());
        RunOnTheBus(folders, monitors, options, "detail");
    }
}

TEST(MainFrameEmulatedBusTest, AMonitorWithoutDdcCiGetsTheManualMode)
{
    if (!ChildExpects().empty())
        return StartTheWindowAndPressTheWizardButton(ChildExpects() == "detail");
    PrivateUserFolders folders;
    const platform::SimulatedMonitorFile monitors(folders.File("monitors.ini"));
    ASSERT_TRUE(monitors.Write());
    ASSERT_TRUE(monitors.SetNoAnswer("SIM-1", true));
    RunOnTheBus(folders, monitors, {}, "manual");
}

} // namespace
