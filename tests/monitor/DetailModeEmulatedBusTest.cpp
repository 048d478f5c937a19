// The monitor object and the detail-mode wizard on the real DDC/CI library
// (libddcutil) over an emulated I2C bus, the stock simulated monitor behind
// it: the monitor is selected at start as the main program selects it (one
// spoiled first reply or one reply in ten spoiled notwithstanding), the
// sheet opens in detail mode and its pages bring the luminance, the gains,
// the preset and "save current settings" to the monitor. A monitor with an
// EDID but no DDC/CI is not selected, as the simulated one that does not
// answer is not.
//
// The emulation is preloaded into a program at its start, so each case runs
// this test program again on the bus with the one test chosen; the child
// does the work and its failures come back as this test's.

#include "monitor/DetailModePages1.h"
#include "monitor/DetailModeSheet.h"
#include "monitor/Display.h"

#include "core/MessageSink.h"
#include "platform/ddc/DdcTransport.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/EmulatedI2cBus.h"
#include "tests/support/TestEnv.h"

#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using testsupport::EmulatedI2cBus;
using testsupport::EmulatedI2cOptions;
using testsupport::PrivateUserFolders;
using testsupport::ScopedEnv;

namespace {

// Set in the child: the monitors' file on the bus, and what to do.
constexpr const char* kChildMonitorsEnv = "QB_TEST_EMULATED_MONITORS";
constexpr const char* kConnector = "SIM-1";

std::string ChildMonitors()
{
    const char* path = std::getenv(kChildMonitorsEnv);
    return path != nullptr ? path : "";
}

// Runs the current test again in a child on the bus; its output on failure.
void RunOnTheBus(PrivateUserFolders& folders, const platform::SimulatedMonitorFile& monitors,
                 const EmulatedI2cOptions& options, std::string* log = nullptr)
{
    const EmulatedI2cBus bus(folders.File("i2c"), monitors.Path(), options);
    ASSERT_TRUE(bus.Ok()) << bus.Error();
    bus.RunThisTestAgain(kChildMonitorsEnv, monitors.Path());
    if (log != nullptr)
        *log = bus.ReadLog();
}

// The monitor object over the real library, as the main program makes it
// at start: the first monitor that answers is selected.
struct Started
{
    Started()
    {
        display = std::make_unique<CDdcApiDisplay>(platform::CreateLibDdcutilTransport(), clock);
        display->SetProgramFolder(folders.File("program"));
        if (!display->EnumMonitors())
            return;
        for (int i = 0; i < static_cast<int>(display->Monitors.size()); ++i)
        {
            if (display->SelectMonitor(i))
            {
                selected = i;
                break;
            }
        }
    }

    PrivateUserFolders folders;
    // The monitor object's own pauses; the library keeps real time itself.
    platform::VirtualClock clock;
    std::unique_ptr<CDdcApiDisplay> display;
    int selected = -1;
};

// Answers every question of the wizard with Yes.
class YesToAll final : public IMessageSink
{
public:
    int ShowMessage(int, const std::vector<std::string>&, MessageButtons, MessageIcon) override
    {
        return kMessageYes;
    }
};

// The child's part of the wizard's case: the monitor selected, the sheet
// through its pages to Finish.
void DriveTheWizard()
{
    Started started;
    ASSERT_EQ(started.display->Monitors.size(), 1u);
    ASSERT_EQ(started.selected, 0) << "the monitor that answers is not selected";
    EXPECT_EQ(started.display->AdapterName.toStdString(), "card0-DP-1");
    SetDdcBusyFlag(1); // the caller raises the busy value before the wizard

    YesToAll yes;
    const ScopedMessageSink sink(yes);
    platform::VirtualClock sheetClock;
    std::vector<DetailModePageEntry> pages = DetailModePages();
    std::erase_if(pages, [](const DetailModePageEntry& entry) {
        return entry.dialogId == kDetailModePage4Id || entry.dialogId == kDetailModePage5Id ||
               entry.dialogId == kDetailModePage6Id || entry.dialogId == kDetailModePage7Id;
    });
    CDetailModeSheet sheet(std::move(pages), nullptr, sheetClock);
    sheet.SetMonitor(started.display.get());
    sheet.SetWizardMode();
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // What the stock monitor holds, read through the library.
    EXPECT_EQ(sheet.Saved().preset, 5);
    EXPECT_EQ(sheet.Saved().red, 100);
    EXPECT_EQ(sheet.Saved().green, 95);
    EXPECT_EQ(sheet.Saved().blue, 90);
    EXPECT_EQ(sheet.Saved().luminance, 80);
    EXPECT_EQ(sheet.Saved().contrast, 50);

    for (int i = 0; i < 4 && sheet.ActivePageId() != kDetailModePage3Id; ++i)
        sheet.NextButton()->click();
    ASSERT_EQ(sheet.ActivePageId(), kDetailModePage3Id);
    auto* bar = sheet.ActivePage()->findChild<QSlider*>(QString::number(kIdcBrightnessBar));
    ASSERT_NE(bar, nullptr);
    bar->setValue(6); // level 14: luminance 70
    sheet.SetGainsAdjusted(true);
    sheet.NextButton()->click();
    ASSERT_EQ(sheet.ActivePageId(), kDetailModePage3_5Id);
    auto* after = sheet.ActivePage()->findChild<QRadioButton*>(QString::number(kIdcRadioSecond));
    ASSERT_NE(after, nullptr);
    after->click();
    sheet.FinishButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    const platform::SimulatedMonitorFile monitors(ChildMonitors());
    EXPECT_EQ(monitors.ReadVcp(kConnector, 0x10)->current, 70);
    EXPECT_EQ(monitors.ReadVcp(kConnector, 0x14)->current, 4);
    EXPECT_EQ(monitors.Counters(kConnector)->saves, 1);
}

TEST(DetailModeEmulatedBusTest, TheWizardReachesTheMonitorThroughSpoiledReplies)
{
    if (!ChildMonitors().empty())
        return DriveTheWizard();
    PrivateUserFolders folders;
    const platform::SimulatedMonitorFile monitors(folders.File("monitors.ini"));
    ASSERT_TRUE(monitors.Write());
    EmulatedI2cOptions options;
    options.spoilPercent = 10;
    options.seed = 51;
    std::string log;
    RunOnTheBus(folders, monitors, options, &log);
    // The values the monitor ends with went over the bus as Set VCP
    // Feature requests (51 84 03 code value), and so did the save
    // (51 81 0C).
    const auto written = [&log](std::uint8_t code, std::uint16_t value) {
        char request[32];
        std::snprintf(request, sizeof request, "W 37: 51 84 03 %02x %02x %02x", code, value >> 8,
                      value & 0xFF);
        return log.find(request) != std::string::npos;
    };
    for (const std::uint8_t code : {0x10, 0x14, 0x16, 0x18, 0x1A})
    {
        const std::optional<platform::VcpValue> value = monitors.ReadVcp(kConnector, code);
        ASSERT_TRUE(value.has_value());
        EXPECT_TRUE(written(code, value->current)) << int(code) << " " << value->current << log;
    }
    EXPECT_EQ(monitors.ReadVcp(kConnector, 0x10)->current, 70);
    EXPECT_NE(log.find("W 37: 51 81 0c b2"), std::string::npos) << log;
    EXPECT_NE(log.find("spoiled"), std::string::npos) << "nothing was spoiled";
}

TEST(DetailModeEmulatedBusTest, OneSpoiledFirstReplyStillSelectsTheMonitor)
{
    if (!ChildMonitors().empty())
    {
        Started started;
        EXPECT_EQ(started.selected, 0);
        return;
    }
    for (const EmulatedI2cOptions& options : EmulatedI2cOptions::SpoiledEachWay({1}))
    {
        PrivateUserFolders folders;
        const platform::SimulatedMonitorFile monitors(folders.File("monitors.ini"));
        ASSERT_TRUE(monitors.Write());
        std::string log;
        RunOnTheBus(folders, monitors, options, &log);
        EXPECT_NE(log.find("spoiled"), std::string::npos) << "nothing was spoiled";
    }
}

// EDID only: listed, not selected, on the bus as on the simulated monitor.
TEST(DetailModeEmulatedBusTest, AMonitorWithoutDdcCiIsNotSelected)
{
    if (!ChildMonitors().empty())
    {
        Started started;
        EXPECT_EQ(started.display->Monitors.size(), 1u);
        EXPECT_EQ(started.selected, -1);
        return;
    }
    PrivateUserFolders folders;
    const platform::SimulatedMonitorFile monitors(folders.File("monitors.ini"));
    ASSERT_TRUE(monitors.Write());
    ASSERT_TRUE(monitors.SetNoAnswer(kConnector, true));
    {
        const ScopedEnv simulated(platform::kSimulatedMonitorsEnv, monitors.Path());
        CDdcApiDisplay display;
        ASSERT_TRUE(display.EnumMonitors());
        ASSERT_EQ(display.Monitors.size(), 1u);
        EXPECT_FALSE(display.SelectMonitor(0));
    }
    RunOnTheBus(folders, monitors, {});
}

} // namespace
