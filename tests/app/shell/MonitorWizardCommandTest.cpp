// The file-list panel's monitor-wizard command in the started main window,
// against the simulated DDC/CI monitor: which wizard the frame's
// monitor-answered flag chooses, what the wizard is given, and the DDC/CI
// busy value around it (checked from inside the wizard while it is open).

#include "app/filelist/FileView.h"
#include "app/shell/MainFrame.h"
#include "tests/app/SimulatedMonitorFrame.h"

#include "controls/dialogs/DialogCodes.h"
#include "core/ColorProfile.h"
#include "core/GlobalSettings.h"
#include "core/MessageSink.h"
#include "core/ProfileStore.h"
#include "core/SRGBProfile.h"
#include "correction/ProjectManage.h"
#include "imagefile/ReloadCache.h"
#include "monitor/DetailModeSheet.h"
#include "monitor/Display.h"
#include "monitor/ManualModeDlg.h"
#include "platform/ColorDirectory.h"
#include "platform/Registry.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/EmulatedI2cBus.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestProfiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/qt/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

using testsupport::PrivateUserFolders;
using testsupport::WaitFor;
using testsupport::RecordingMessageSink;
using testsupport::ScopedEnv;

namespace {

std::optional<std::uint32_t> BusyValue()
{
    return platform::RegistryStore().GetDword(kDdcBusyRegistryKey, kDdcBusyValueName);
}

// Each test gets private user folders, an environment variable that points the simulated monitors
// at monitors.ini in those folders, and a virtual clock. Start builds and starts the frame. The
// destructor undoes the fixture's global changes in reverse order.
class MonitorWizardCommandTest : public ::testing::Test
{
protected:
    // folders is declared before simulated and monitorFile, so it is constructed first and
    // folders.File can be used in this initializer list; reordering the member declarations would
    // break that.
    MonitorWizardCommandTest()
        : simulated("QUILLBRAKE_SIMULATED_MONITORS", folders.File("monitors.ini")),
          monitorFile(folders.File("monitors.ini"))
    {
        // The four subfolders exist before the frame starts; no-drm is handed to
        // SimulatedMonitorFrameOptions in Start.
        for (const char* sub : {"config", "data", "cache", "no-drm"})
            std::filesystem::create_directories(folders.File(sub));
        // The skip-init-message setting is global, so it is saved here, forced to 1 for the test
        // and restored by the destructor; later tests then see the original value.
        previousSkip = GetSkipInitMsg();
        SetSkipInitMsg(1);
        // The sRGB profile is installed before InitMonitorProfile runs, and FreeMonitorProfile in
        // the destructor balances that call.
        EnsureSRGBProfileInstalled();
        EXPECT_TRUE(InitMonitorProfile());
    }

    ~MonitorWizardCommandTest() override
    {
        // The frame is destroyed first, while the monitor profile it was started with is still
        // loaded; then the profile, the reload cache and the setting are released in turn.
        frame.reset();
        FreeMonitorProfile();
        ClearReloadImageCache();
        SetSkipInitMsg(previousSkip);
    }

    // The main window over one simulated monitor, started; the wizard's
    // pause is recorded instead of waited.
    CMainFrame& Start(const platform::SimulatedMonitorSetup& monitor)
    {
        // The monitor file is written before the frame is built, because the frame's options name
        // this file as its simulated monitor list.
        EXPECT_TRUE(monitorFile.Write({monitor}));
        MainFrameOptions options =
            SimulatedMonitorFrameOptions(monitorFile.Path(), clock, folders.File("no-drm"));
        frame = std::make_unique<CMainFrame>(std::move(options));
        frame->show();
        // MonitorAnswered, GetMonitor and the wizard hooks below are only used once the window is
        // exposed and IsStarted reports true.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        EXPECT_TRUE(WaitFor([this] { return frame->IsStarted(); }));
        view().SetWizardClock(&clock);
        // The hook records each requested pause length and the busy value at that moment, then
        // runs onPause if a test set one. Nothing sleeps, so the virtual clock alone governs time.
        view().SetWizardPause([this](int ms) {
            pauses.push_back(ms);
            busyAtPause.push_back(BusyValue());
            if (onPause)
                onPause();
        });
        return *frame;
    }

    // Dereferences without a check, so it is only valid after Start has created the frame.
    CFileView& view() { return *frame->GetFileView(); }

    // Presses the panel's wizard button; `act` runs on the modal window the
    // command opens (null when it opens none) once it is shown, and closes
    // it.
    void PressWizardButton(const std::function<void(QWidget*)>& act)
    {
        // Set inside the queued callback, so a command that ran nothing at all shows up as a
        // failure.
        bool acted = false;
        // The zero-timeout callback is queued before the click. If the click opens a modal dialog,
        // that dialog's own event loop runs the callback while the dialog is open. Otherwise
        // processEvents after the click runs it, and modal is null.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr)
            {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
            }
            acted = true;
            act(modal);
            // A window that `act` failed to close is closed here, so that a
            // failing test cannot hang.
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            {
                ADD_FAILURE() << "the wizard was left open";
                dialog->done(-1);
            }
        });
        // The button is looked up by object name. ASSERT_NE here returns only from this helper, so
        // the calling test goes on.
        auto* button = view().findChild<QToolButton*>(QStringLiteral("1392"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // Runs the queued callback when the command opened no modal window, so acted is still set
        // before it is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(acted);
    }

    PrivateUserFolders folders;
    ScopedEnv simulated;
    platform::SimulatedMonitorFile monitorFile;
    platform::VirtualClock clock;
    int previousSkip = 0;
    std::unique_ptr<CMainFrame> frame;
    // One entry per call of the pause hook, holding the milliseconds asked for.
    std::vector<int> pauses;
    // Kept in step with pauses: the busy value read at each pause.
    std::vector<std::optional<std::uint32_t>> busyAtPause;
    // Empty by default; a test sets it to act from inside the wizard's pause.
    std::function<void()> onPause;
};

// A monitor of the maker that does not answer over DDC/CI.
platform::SimulatedMonitorSetup SilentMonitor(const char* maker = "QBX")
{
    // Only answering and the maker differ from the default simulated monitor.
    platform::SimulatedMonitorSetup monitor = platform::DefaultSimulatedMonitor();
    monitor.noAnswer = true;
    monitor.edid.maker = maker;
    return monitor;
}

// A value the program never writes, to see that nothing was written.
constexpr std::uint32_t kUntouched = 7;

// The busy value expected while the detail-mode wizard runs.
const std::optional<std::uint32_t> kBusy(1);
// The busy value expected before the wizard starts and after it ends.
const std::optional<std::uint32_t> kFree(0);

TEST_F(MonitorWizardCommandTest, AnsweringMonitorGetsTheDetailModeWizardInsideTheBusyValue)
{
    RecordingMessageSink messages(kMessageYes);
    Start(platform::DefaultSimulatedMonitor());
    ASSERT_TRUE(frame->MonitorAnswered());

    const struct
    {
        const char* what;
        std::function<void(CDetailModeSheet&)> close;
    } endings[] = {
        {"Cancel",
         [](CDetailModeSheet& s) { QTest::mouseClick(s.CancelButton(), Qt::LeftButton); }},
        {"Escape", [](CDetailModeSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"the wizard's own end", [](CDetailModeSheet& s) { s.done(kDialogOk); }},
    };
    // One frame serves every ending, so each pass also checks that the previous ending freed the
    // busy value. Clearing the recorders makes the pause checks count this pass only.
    for (const auto& ending : endings)
    {
        ASSERT_EQ(BusyValue(), kFree) << ending.what;
        pauses.clear();
        busyAtPause.clear();
        PressWizardButton([&](QWidget* modal) {
            auto* sheet = qobject_cast<CDetailModeSheet*>(modal);
            ASSERT_NE(sheet, nullptr) << ending.what;
            // The sheet is given the frame's own monitor, the frame's project as its converter,
            // and the test's virtual clock.
            EXPECT_EQ(sheet->Monitor(), frame->GetMonitor());
            EXPECT_EQ(sheet->Converter(), static_cast<CColorConverter*>(&frame->GetProject()));
            EXPECT_EQ(&sheet->Clock(), &clock);
            EXPECT_TRUE(view().IsWizardRunning());
            EXPECT_EQ(BusyValue(), kBusy) << ending.what << ": while the wizard is open";
            ending.close(*sheet);
            EXPECT_FALSE(sheet->isVisible()) << ending.what;
        });
        // 1 before the pause, 0 once the wizard has closed.
        EXPECT_EQ(pauses, std::vector<int>{CFileView::kWizardPauseMs}) << ending.what;
        EXPECT_EQ(busyAtPause, std::vector<std::optional<std::uint32_t>>{kBusy}) << ending.what;
        EXPECT_EQ(BusyValue(), kFree) << ending.what;
        EXPECT_FALSE(view().IsWizardRunning()) << ending.what;
    }
}

TEST_F(MonitorWizardCommandTest, MonitorSwitchedOffSinceStartUpStillGetsTheDetailModeWizard)
{
    RecordingMessageSink messages(kMessageYes);
    const platform::SimulatedMonitorSetup monitor = platform::DefaultSimulatedMonitor();
    Start(monitor);
    ASSERT_TRUE(frame->MonitorAnswered());
    // The monitor is made silent only after the frame has recorded an answer at start; the
    // detail-mode sheet is still expected, with one pause and the busy value freed afterwards.
    ASSERT_TRUE(monitorFile.SetNoAnswer(monitor.connector, true));

    PressWizardButton([](QWidget* modal) {
        auto* sheet = qobject_cast<CDetailModeSheet*>(modal);
        ASSERT_NE(sheet, nullptr);
        sheet->done(kDialogCancel);
    });
    EXPECT_EQ(pauses.size(), 1u);
    EXPECT_EQ(BusyValue(), kFree);
}

// A monitor plugged in after the start, when none was there: the wizard
// lists the monitors connected now and adjusts it, as one there at start.
TEST_F(MonitorWizardCommandTest, AMonitorPluggedInSinceTheStartGetsTheDetailModeWizard)
{
    RecordingMessageSink messages(kMessageYes);
    platform::SimulatedMonitorSetup monitor = platform::DefaultSimulatedMonitor();
    monitor.unplugged = true;
    Start(monitor);
    // Unplugged at start, so the frame records no answering monitor; plugging it back in
    // afterwards must be picked up when the command runs.
    ASSERT_FALSE(frame->MonitorAnswered());
    ASSERT_TRUE(monitorFile.SetUnplugged(monitor.connector, false));

    PressWizardButton([&](QWidget* modal) {
        auto* sheet = qobject_cast<CDetailModeSheet*>(modal);
        ASSERT_NE(sheet, nullptr) << "not the detail-mode wizard";
        EXPECT_EQ(sheet->Monitor()->DeviceID, QStringLiteral("MONITOR\\QBX1234\\SIM-1"));
        sheet->done(kDialogCancel);
    });
    // The command's fresh look at the connected monitors also updates the frame's flag.
    EXPECT_TRUE(frame->MonitorAnswered());
    EXPECT_EQ(BusyValue(), kFree);
}

// Another model plugged into the port since the start: the wizard adjusts
// the new one (its own device, model code and name), and the preview
// follows the new monitor's display profile (the one the agent made for
// it), not the first monitor's.
TEST_F(MonitorWizardCommandTest, AMonitorSwappedSinceTheStartIsTheOneAdjustedAndShownThrough)
{
    RecordingMessageSink messages(kMessageYes);
    Start(platform::DefaultSimulatedMonitor());
    ASSERT_EQ(frame->GetMonitor()->DeviceID, QStringLiteral("MONITOR\\QBX1234\\SIM-1"));
    const std::string before = frame->GetProject().GetOutputProfileName();

    platform::EdidFields other = testsupport::OtherModel();
    // The swapped-in model gets product 0x5678, so its device ID and model code differ from the
    // first monitor's 0x1234.
    other.product = 0x5678;
    ASSERT_TRUE(testsupport::SwapModel(monitorFile, "SIM-1", other));
    const std::string otherDevice = "MONITOR\\QBX5678\\SIM-1";
    const std::vector<std::uint8_t> profile = testsupport::P3LikeProfileBytes();
    std::string folder;
    ASSERT_TRUE(platform::ColorDirectory(folder));
    // The profile bytes are written into the colour directory and associated with the new device
    // ID; the preview is expected to switch to this file.
    testsupport::WriteTextFile(folder + "p3.icc", std::string(profile.begin(), profile.end()));
    ASSERT_TRUE(platform::AssociateDisplayProfile(otherDevice, "p3.icc"));

    PressWizardButton([&](QWidget* modal) {
        auto* sheet = qobject_cast<CDetailModeSheet*>(modal);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->Monitor()->DeviceID, QString::fromStdString(otherDevice));
        EXPECT_EQ(sheet->Monitor()->EdidMonitorName, QStringLiteral("OTHER 27"));
        EXPECT_EQ(sheet->Monitor()->ModelCode, 0x5678);
        sheet->done(kDialogCancel);
    });
    // Polled with WaitFor, because the output profile may change after the wizard has returned. On
    // failure it prints the current name next to the old one.
    EXPECT_TRUE(WaitFor([&] {
        return frame->GetProject().GetOutputProfileName().ends_with("p3.icc");
    })) << frame->GetProject().GetOutputProfileName() << " (was " << before << ")";
    EXPECT_EQ(BusyValue(), kFree);
}

// 環境設定's display list shows the monitors connected when it opens:
// another model swapped onto the port since the start is listed, not the
// one the last listing saw.
TEST_F(MonitorWizardCommandTest, PreferencesListTheMonitorsConnectedNow)
{
    RecordingMessageSink messages(kMessageYes);
    Start(platform::DefaultSimulatedMonitor());
    platform::EdidFields other = testsupport::OtherModel();
    other.product = 0x5678;
    ASSERT_TRUE(testsupport::SwapModel(monitorFile, "SIM-1", other));

    QStringList listed;
    bool opened = false;
    // The callback is tied to the frame as its context object, so it is dropped if the frame is
    // gone before it runs.
    QTimer::singleShot(0, frame.get(), [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        opened = true;
        // A missing combo box leaves listed empty, which the size check below then reports.
        if (auto* list = dialog->findChild<QComboBox*>(QStringLiteral("1362")))
            for (int i = 0; i < list->count(); ++i)
                listed << list->itemText(i);
        dialog->reject();
    });
    // Refreshes the command states before the Preferences action is triggered.
    frame->UpdateCommandStates();
    frame->GetAction(FrameCommand::Preferences)->trigger();
    ASSERT_TRUE(opened);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed.front().contains(QStringLiteral("OTHER 27")))
        << listed.front().toStdString();
    // Opening Preferences also moves the frame's monitor to the swapped-in model.
    EXPECT_EQ(frame->GetMonitor()->DeviceID, QStringLiteral("MONITOR\\QBX5678\\SIM-1"));
}

TEST_F(MonitorWizardCommandTest, SecondStartDuringThePauseStartsNothing)
{
    RecordingMessageSink messages(kMessageYes);
    Start(platform::DefaultSimulatedMonitor());
    // The window answers during the pause: the button pressed again.
    onPause = [this] { view().RunMonitorWizard(); };

    int sheets = 0;
    PressWizardButton([&sheets](QWidget* modal) {
        if (auto* sheet = qobject_cast<CDetailModeSheet*>(modal))
        {
            ++sheets;
            sheet->done(kDialogCancel);
        }
    });
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(pauses.size(), 1u);
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(BusyValue(), kFree);
}

TEST_F(MonitorWizardCommandTest, BusyValueIsFreedWhenTheWizardEndsByAnException)
{
    RecordingMessageSink messages(kMessageYes);
    Start(platform::DefaultSimulatedMonitor());
    // The exception is raised inside the pause, while the busy value is 1.
    onPause = [] { throw std::runtime_error("out of memory"); };

    // Called directly rather than through the button, so the exception reaches the test and not
    // the Qt event loop.
    EXPECT_THROW(view().RunMonitorWizard(), std::runtime_error);
    EXPECT_EQ(busyAtPause, std::vector<std::optional<std::uint32_t>>{kBusy});
    EXPECT_EQ(BusyValue(), kFree);
    EXPECT_FALSE(view().IsWizardRunning());
}

TEST_F(MonitorWizardCommandTest, SilentMonitorOfTheMakerGetsTheManualModeAndTheBusyValueIsLeftAlone)
{
    RecordingMessageSink messages(kMessageYes);
    Start(SilentMonitor());
    ASSERT_FALSE(frame->MonitorAnswered());
    // Sets a value the program never writes, so any write of 0 or 1 during the manual-mode path
    // would show.
    ASSERT_TRUE(
        platform::RegistryStore().SetDword(kDdcBusyRegistryKey, kDdcBusyValueName, kUntouched));

    PressWizardButton([&](QWidget* modal) {
        auto* dialog = qobject_cast<CManualModeDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        const CDisplay& monitor = *frame->GetMonitor();
        EXPECT_EQ(dialog->ModelCode(), 0x1234);
        EXPECT_EQ(dialog->DeviceID(), monitor.DeviceID);
        EXPECT_FALSE(dialog->DeviceID().isEmpty());
        EXPECT_EQ(dialog->AdapterName(), monitor.AdapterName);
        EXPECT_EQ(dialog->Converter(), static_cast<const CColorConverter*>(&frame->GetProject()));
        // The manual-mode dialog is given the monitor's model code, device, adapter and the
        // project, and it is expected to report 4 steps.
        EXPECT_EQ(dialog->StepCount(), 4);
        EXPECT_TRUE(view().IsWizardRunning());
        EXPECT_EQ(BusyValue(), std::optional<std::uint32_t>(kUntouched));
        // A second press while the dialog is open starts nothing.
        view().RunMonitorWizard();
        // Closes the dialog through its button named 2; the single message checked afterwards
        // comes from this path, and no pause is requested.
        dialog->findChild<QPushButton*>(QStringLiteral("2"))->click();
    });
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_FALSE(view().IsWizardRunning());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].stringId, 3048);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(BusyValue(), std::optional<std::uint32_t>(kUntouched));
}

TEST_F(MonitorWizardCommandTest, SilentMonitorOfAnotherMakerGetsNothing)
{
    RecordingMessageSink messages(kMessageYes);
    Start(SilentMonitor("ABC"));
    ASSERT_FALSE(frame->MonitorAnswered());
    // A silent monitor of another maker reports model code 0, and the command then opens nothing.
    ASSERT_EQ(frame->GetMonitor()->ModelCode, 0);
    ASSERT_TRUE(
        platform::RegistryStore().SetDword(kDdcBusyRegistryKey, kDdcBusyValueName, kUntouched));

    // No modal opens, so act receives null, and neither a message nor a pause nor a busy write
    // follows.
    PressWizardButton([](QWidget* modal) { EXPECT_EQ(modal, nullptr); });
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_TRUE(pauses.empty());
    EXPECT_FALSE(view().IsWizardRunning());
    EXPECT_EQ(BusyValue(), std::optional<std::uint32_t>(kUntouched));
}

} // namespace
