// The monitor over the simulated DDC/CI monitor: the busy value around a
// selection, the retry rule on a virtual clock, enumeration with monitors
// that do not answer, the white gains and the luminance refresh.

#include "monitor/Display.h"

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/monitor/BusyWatchingTransport.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QLockFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using platform::SimulatedExchange;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteTextFile;

namespace {

// Fixture that gives each test its own temporary folder. XDG_CONFIG_HOME points into that folder
// for the fixture's life. A virtual clock is shared by the transport and the display, and a
// simulated monitor file describes the monitors.
class DisplayTest : public ::testing::Test
{
protected:
    // Both initializers call dir.File, so dir must stay declared before config and file; the
    // members are built in declaration order, not in the order written here.
    DisplayTest() : config("XDG_CONFIG_HOME", dir.File("config")), file(dir.File("monitors.ini"))
    {
        // Creates the folder XDG_CONFIG_HOME now names before any test reads or writes values
        // under it.
        std::filesystem::create_directories(dir.File("config"));
    }

    // Writes the monitors and builds the display over them.
    void Start(const std::vector<platform::SimulatedMonitorSetup>& monitors = {})
    {
        ASSERT_TRUE(file.Write(monitors));
        auto t = std::make_unique<BusyWatchingTransport>(file.Path(), clock);
        // The raw pointer is taken before the move, because t is empty afterwards. Tests read the
        // busy record, the detection count and the inner exchange log through it while display
        // owns the object.
        transport = t.get();
        // The third argument names a folder under the temporary directory that is never created.
        display = std::make_unique<CDdcApiDisplay>(std::move(t), clock, dir.File("no-drm"));
        display->SetProgramFolder(dir.File("program"));
        // This is the first listing, so every test that calls Start begins with one detection
        // request already counted.
        ASSERT_TRUE(display->EnumMonitors());
    }

    // Reads a fresh store each time. The result is nullopt while nothing has written the value,
    // which is different from a stored 0.
    std::optional<std::uint32_t> Busy() const
    {
        return platform::RegistryStore().GetDword(kDdcBusyRegistryKey, kDdcBusyValueName);
    }

    // Starts from the default simulated monitor and changes only section, connector and primary.
    // For example, "SIM-2" gets the section "MonitorSIM-2".
    static platform::SimulatedMonitorSetup Monitor(const char* connector, bool primary)
    {
        platform::SimulatedMonitorSetup m = platform::DefaultSimulatedMonitor();
        m.section = std::string("Monitor") + connector;
        m.connector = connector;
        m.primary = primary;
        return m;
    }

    TempDir dir;
    ScopedEnv config;
    // Records every pause instead of sleeping, so tests compare exact millisecond lists and clear
    // them between steps.
    platform::VirtualClock clock;
    platform::SimulatedMonitorFile file;
    BusyWatchingTransport* transport = nullptr;
    std::unique_ptr<CDdcApiDisplay> display;
};

TEST_F(DisplayTest, SelectionIsBracketedByTheBusyValue)
{
    Start();
    ASSERT_EQ(display->Monitors.size(), 1u);
    EXPECT_FALSE(Busy().has_value());

    // Selection writes 1, runs the presence exchange, then writes 0. The transport records the
    // busy value it saw at each exchange, so a single entry of 1 shows that exactly one exchange
    // ran while the channel was held.
    ASSERT_TRUE(display->SelectMonitor(0));
    // The presence test ran while the value said busy; afterwards it is free.
    ASSERT_EQ(transport->busy.size(), 1u);
    EXPECT_EQ(transport->busy[0], std::optional<std::uint32_t>(1));
    EXPECT_EQ(Busy(), std::optional<std::uint32_t>(0));
    EXPECT_EQ(display->SelectedIndex, 0);
    EXPECT_EQ(display->DeviceID, QStringLiteral("MONITOR\\QBX1234\\SIM-1"));
    EXPECT_EQ(display->ModelCode, 0x1234);
    EXPECT_EQ(display->EdidMonitorName, QStringLiteral("QB SIM 24"));
    EXPECT_EQ(display->EdidSerialNumber, QStringLiteral("SIM0001"));
    QString text;
    EXPECT_TRUE(display->GetModelName(text));
    EXPECT_EQ(text, QStringLiteral("QB SIM 24"));
    EXPECT_TRUE(display->GetSerialNumber(text));
    EXPECT_EQ(text, QStringLiteral("SIM0001"));
}

// A listing of the monitors (the program's start, the monitor wizard
// opening) asks the transport to look for them anew, at once, whatever
// pause it keeps while none answers.
TEST_F(DisplayTest, ListingTheMonitorsLooksForThemAnew)
{
    Start();
    // Start's EnumMonitors made this first request; selecting and exchanging must not add to it.
    EXPECT_EQ(transport->detectionRequests, 1);
    ASSERT_TRUE(display->SelectMonitor(0));
    EXPECT_EQ(transport->detectionRequests, 1) << "an exchange is no listing";
    ASSERT_TRUE(display->EnumMonitors());
    EXPECT_EQ(transport->detectionRequests, 2);
}

TEST_F(DisplayTest, SelectionOutOfRangeWritesNoBusyValue)
{
    Start();
    // With one monitor, both -1 and 1 are out of range. Each is refused before the busy value is
    // written or any pause is taken.
    for (const int index : {-1, 1})
    {
        EXPECT_FALSE(display->SelectMonitor(index)) << index;
        EXPECT_FALSE(Busy().has_value()) << index;
        EXPECT_EQ(display->SelectedIndex, -1);
    }
    EXPECT_TRUE(transport->busy.empty());
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(DisplayTest, EndOfTheMonitorObjectLeavesTheChannelBusy)
{
    Start();
    ASSERT_TRUE(display->SelectMonitor(0));
    EXPECT_EQ(Busy(), std::optional<std::uint32_t>(0));
    // Destroying the display writes 1, so the value flips from the 0 that selection left.
    display.reset();
    EXPECT_EQ(Busy(), std::optional<std::uint32_t>(1));
}

TEST_F(DisplayTest, TheBusyValueFunctionWritesWhatItIsGiven)
{
    // The sequence 1, 0, 1 shows each call stores its argument rather than toggling the stored
    // value.
    for (const std::uint32_t state : {1u, 0u, 1u})
    {
        EXPECT_TRUE(SetDdcBusyFlag(state));
        EXPECT_EQ(Busy(), std::optional<std::uint32_t>(state));
    }
}

// Each 0 written over a held channel counts one release, in the same key;
// a 0 over a free channel, a first 0 on an account where nothing was
// written yet and every 1 leave the count as it is.
TEST_F(DisplayTest, FreeingAHeldChannelCountsOneRelease)
{
    const auto releases = [] {
        return platform::RegistryStore().GetDword(kDdcBusyRegistryKey, kDdcReleasesValueName);
    };
    struct Step
    {
        std::uint32_t state;
        std::optional<std::uint32_t> releases;
    };
    // Traced: a 0 with nothing stored leaves Releases absent (nullopt, not 0), and a following 1
    // keeps it absent. Then 0 makes it 1, a second 0 keeps it 1, and two 1s keep it. The next 0
    // makes it 2, then 1 and 0 make it 3.
    const Step steps[] = {
        {0, std::nullopt}, // nothing held before: no release
        {1, std::nullopt}, {0, 1u}, {0, 1u}, {1, 1u}, {1, 1u}, {0, 2u}, {1, 2u}, {0, 3u},
    };
    for (const Step& step : steps)
    {
        EXPECT_TRUE(SetDdcBusyFlag(step.state));
        EXPECT_EQ(Busy(), std::optional<std::uint32_t>(step.state));
        EXPECT_EQ(releases(), step.releases) << "after writing " << step.state;
    }

    // The count goes on from what is stored, whoever wrote it last, and
    // wraps instead of getting stuck.
    ASSERT_TRUE(platform::RegistryStore().SetDword(kDdcBusyRegistryKey, kDdcReleasesValueName,
                                                   0xFFFFFFFFu));
    // A 1 then a 0 counts one release from 0xFFFFFFFF, which wraps in 32 bits to 0.
    EXPECT_TRUE(SetDdcBusyFlag(1));
    EXPECT_TRUE(SetDdcBusyFlag(0));
    EXPECT_EQ(releases(), 0u);
}

// An end that put the monitor back gives the agent the channel once more
// and waits for it to say it has followed that release ("Followed"
// reaching "Releases", across the counts' wrap); without a running agent
// (nobody holds its lock) it does not wait, and an agent that does not
// follow is waited for no longer than the limit.
TEST_F(DisplayTest, ReleaseForTheAgentWaitsUntilItHasFollowed)
{
    struct Case
    {
        const char* name;
        bool agentRuns;
        bool agentFollows;
        std::uint32_t releasesBefore;
        bool followed;
    };
    // For "agent follows", Releases and Followed both start at 4; the release makes Releases 5 and
    // the thread copies 5 into Followed. In the wrap case the release makes Releases 0, and
    // Followed must reach 0.
    const Case cases[] = {
        {"no agent", false, true, 4, false},
        {"agent follows", true, true, 4, true},
        {"agent follows across the wrap", true, true, 0xFFFFFFFFu, true},
        {"agent does not follow", true, false, 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        platform::RegistryStore store;
        // Releases and Followed start equal, so the agent counts as caught up before the release.
        ASSERT_TRUE(store.SetDword(kDdcBusyRegistryKey, kDdcReleasesValueName, c.releasesBefore));
        ASSERT_TRUE(store.SetDword(kDdcBusyRegistryKey, kDdcFollowedValueName, c.releasesBefore));
        // The channel is held first, so the release's write of 0 counts one release (see
        // FreeingAHeldChannelCountsOneRelease).
        ASSERT_TRUE(SetDdcBusyFlag(1));
        // This process stands in for the agent: it holds the agent's lock
        // and writes "Followed" as the agent does once it has read the
        // monitor after the release.
        std::filesystem::create_directories(
            std::filesystem::path(platform::AgentLockFilePath()).parent_path());
        QLockFile lock(QString::fromStdString(platform::AgentLockFilePath()));
        // The lock is taken only when an agent should appear to run. The QLockFile is destroyed at
        // the end of each case, so the next case starts with the lock free.
        if (c.agentRuns)
        {
            ASSERT_TRUE(lock.tryLock(0));
        }
        // Ends the polling once the call has returned, so join cannot hang when Releases never
        // changes. When the agent does not follow, the loop condition is false at once and the
        // thread exits.
        std::atomic<bool> done{false};
        // Polls every 20 ms with a fresh store each round. It writes Followed only after Releases
        // moves off its starting value.
        std::thread agent([&] {
            while (c.agentFollows && !done)
            {
                platform::RegistryStore seen;
                const auto releases = seen.GetDword(kDdcBusyRegistryKey, kDdcReleasesValueName);
                if (releases && *releases != c.releasesBefore)
                {
                    seen.SetDword(kDdcBusyRegistryKey, kDdcFollowedValueName, *releases);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // The "no agent" case also gets the long limit, so only the free lock decides that it
        // returns false. The short limit keeps the not-following case brief.
        EXPECT_EQ(ReleaseDdcForAgent(c.agentFollows ? 60000 : 300), c.followed);
        done = true;
        agent.join();
        EXPECT_EQ(Busy(), 0u) << "the channel is the agent's";
        // c.releasesBefore + 1u is 32-bit arithmetic, so the wrap case expects 0.
        EXPECT_EQ(store.GetDword(kDdcBusyRegistryKey, kDdcReleasesValueName),
                  c.releasesBefore + 1u);
    }
}

TEST_F(DisplayTest, SilentMonitorDoesNotEndTheEnumeration)
{
    // Three monitors: one that never answers DDC/CI, one whose EDID is only the 8-byte header, and
    // a good one with product code 0x1301.
    platform::SimulatedMonitorSetup silent = Monitor("SIM-1", true);
    silent.noAnswer = true;
    platform::SimulatedMonitorSetup broken = Monitor("SIM-2", false);
    broken.rawEdidHex = "00FFFFFFFFFFFF00"; // a header and nothing else
    platform::SimulatedMonitorSetup good = Monitor("SIM-3", false);
    good.edid.product = 0x1301;
    Start({silent, broken, good});

    ASSERT_EQ(display->Monitors.size(), 3u);
    // The silent monitor still has its default EDID, so its model code is read; only its exchanges
    // fail.
    EXPECT_EQ(display->Monitors[0].ModelCode, 0x1234);
    // The truncated EDID yields model code 0 and no name, yet the monitor stays in the list.
    EXPECT_EQ(display->Monitors[1].ModelCode, 0);
    EXPECT_TRUE(display->Monitors[1].EdidMonitorName.isEmpty());
    EXPECT_EQ(display->Monitors[2].ModelCode, 0x1301);

    // The owner's rule: select 0, 1, 2 ... until one answers.
    EXPECT_FALSE(display->SelectMonitor(0));
    // A failed selection still frees the channel afterwards.
    EXPECT_EQ(Busy(), std::optional<std::uint32_t>(0));
    EXPECT_TRUE(display->SelectMonitor(1));
    EXPECT_TRUE(display->SelectMonitor(2));
    // The model groups are judged on the selected monitor's code, here 0x1301.
    EXPECT_TRUE(display->IsResetModel());
    EXPECT_FALSE(display->IsRefreshModel());

    std::vector<QString> descriptions;
    display->GetMonitorDescriptions(descriptions);
    EXPECT_EQ(descriptions.size(), 3u);
}

TEST_F(DisplayTest, RetriesFiveTimesWithPausesOnTheClock)
{
    Start();
    ASSERT_TRUE(display->SelectMonitor(0));
    // failNext makes that many exchanges fail. A first-try success shows two 100 ms pauses, and
    // each failure adds one more: 2 failures give 4 pauses. Five failures use up every attempt,
    // leaving five pauses and no answer.
    const struct
    {
        int failNext;
        bool answered;
        std::vector<std::int64_t> sleeps;
    } cases[] = {
        {0, true, {100, 100}},
        {2, true, {100, 100, 100, 100}}, // answers on the third attempt
        {4, true, {100, 100, 100, 100, 100, 100}},
        {5, false, {100, 100, 100, 100, 100}},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(file.SetFailNext("SIM-1", c.failNext));
        clock.ClearSleeps();
        // The 7s show that a failed read leaves both outputs unchanged.
        std::uint16_t maximum = 7, current = 7;
        EXPECT_EQ(display->GetControlRange(0, &maximum, &current), c.answered) << c.failNext;
        EXPECT_EQ(clock.Sleeps(), c.sleeps) << c.failNext;
        EXPECT_EQ(maximum, c.answered ? 100 : 7) << c.failNext;
        EXPECT_EQ(current, c.answered ? 80 : 7) << c.failNext;
    }
}

// With one failure the pauses are the two of a retried exchange plus 1000 after the accepted save.
// The counter shows the monitor saved once, not once per attempt.
TEST_F(DisplayTest, SaveSettingsWaitsLongerAfterSuccess)
{
    Start();
    ASSERT_TRUE(display->SelectMonitor(0));
    ASSERT_TRUE(file.SetFailNext("SIM-1", 1));
    clock.ClearSleeps();
    EXPECT_TRUE(display->SaveSettings());
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::int64_t>{100, 100, 1000}));
    EXPECT_EQ(file.Counters("SIM-1")->saves, 1);
}

TEST_F(DisplayTest, UnknownControlsFailAtOnce)
{
    Start();
    ASSERT_TRUE(display->SelectMonitor(0));
    // Clears the selection's exchanges so only the control calls below can appear in the log.
    transport->inner.ClearLog();
    clock.ClearSleeps();
    // Each of these codes is refused before any exchange or pause, and the outputs keep 3 and 4.
    for (const int control : {7, 9, -1, 13})
    {
        std::uint16_t maximum = 3, current = 4;
        EXPECT_FALSE(display->GetControlRange(control, &maximum, &current));
        EXPECT_FALSE(display->GetControlValue(control, &current));
        EXPECT_FALSE(display->GetControlMaximum(control, &maximum));
        EXPECT_FALSE(display->SetControlValue(control, 1));
        EXPECT_EQ(maximum, 3);
        EXPECT_EQ(current, 4);
    }
    EXPECT_TRUE(transport->inner.Log().empty());
    EXPECT_TRUE(clock.Sleeps().empty());
}

// Control 1 reaches VCP 0x12 and control 3 reaches VCP 0x16; the simulated monitor's maximum for
// control 1 is 100.
TEST_F(DisplayTest, ControlsReachTheirVcpCodes)
{
    Start();
    ASSERT_TRUE(display->SelectMonitor(0));
    EXPECT_TRUE(display->SetControlValue(1, 60));
    EXPECT_EQ(file.ReadVcp("SIM-1", 0x12)->current, 60);
    // The value is cut to 16 bits: 0x10000 + 40 writes 40.
    EXPECT_TRUE(display->SetControlValue(3, 0x10000 + 40));
    EXPECT_EQ(file.ReadVcp("SIM-1", 0x16)->current, 40);
    std::uint16_t value = 0;
    EXPECT_TRUE(display->GetControlValue(3, &value));
    EXPECT_EQ(value, 40);
    EXPECT_TRUE(display->GetControlMaximum(1, &value));
    EXPECT_EQ(value, 100);
}

// The first logged exchange reads luminance (VCP 0x10). The second writes the same 80 back, and
// the first pause is 500.
TEST_F(DisplayTest, RefreshLuminanceWritesBackWhatItRead)
{
    Start();
    ASSERT_TRUE(display->SelectMonitor(0));
    transport->inner.ClearLog();
    clock.ClearSleeps();
    display->RefreshLuminanceFlag = true;
    display->RefreshLuminance();
    const auto& log = transport->inner.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].kind, SimulatedExchange::Kind::SetVcp);
    EXPECT_EQ(log[1].code, 0x10);
    EXPECT_EQ(log[1].value, 80);
    EXPECT_EQ(clock.Sleeps().front(), 500);
}

TEST_F(DisplayTest, FailedLuminanceReadWritesNothing)
{
    Start();
    ASSERT_TRUE(display->SelectMonitor(0));
    transport->inner.ClearLog();
    // Five failures use up the read's attempts (see the retry test), so no write follows and the
    // stored 80 remains.
    ASSERT_TRUE(file.SetFailNext("SIM-1", 5));
    display->RefreshLuminanceFlag = true;
    display->RefreshLuminance();
    for (const SimulatedExchange& e : transport->inner.Log())
        EXPECT_NE(e.kind, SimulatedExchange::Kind::SetVcp);
    EXPECT_EQ(file.ReadVcp("SIM-1", 0x10)->current, 80);
}

TEST_F(DisplayTest, RefreshLuminanceOffOnlyWaits)
{
    Start();
    ASSERT_TRUE(display->SelectMonitor(0));
    transport->inner.ClearLog();
    clock.ClearSleeps();
    // With the flag off, no exchange runs; only the single 500 pause remains.
    display->RefreshLuminanceFlag = false;
    display->RefreshLuminance();
    EXPECT_TRUE(transport->inner.Log().empty());
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::int64_t>{500}));
}

TEST_F(DisplayTest, SelectionLoadsTheModelsPrimaries)
{
    std::filesystem::create_directories(dir.File("program/Data/1234"));
    const std::string full = "[PrimaryColor]\nRed_x=0.64\nRed_y=0.33\nGreen_x=0.30\nGreen_y=0.60\n"
                             "Blue_x=0.15\nBlue_y=0.06\nWhite_x=0.3127\nWhite_y=0.3290\n";
    WriteTextFile(dir.File("program/Data/1234/1234.ini"), full + "Gamma=2.2\n");
    Start();
    // The folder and file are named by the model code in hex: 0x1234 gives Data/1234/1234.ini.
    EXPECT_EQ(ModelIniPath(0x1234, dir.File("program")), dir.File("program/Data/1234/1234.ini"));
    ASSERT_TRUE(display->SelectMonitor(0));
    EXPECT_TRUE(display->PrimariesLoaded);
    EXPECT_DOUBLE_EQ(display->Primaries[8], 2.2);

    // Without the gamma the eight chromaticities are read and the set refused.
    WriteTextFile(dir.File("program/Data/1234/1234.ini"), full);
    // Selecting again rereads the file, so PrimariesLoaded drops to false once Gamma is missing.
    ASSERT_TRUE(display->SelectMonitor(0));
    EXPECT_FALSE(display->PrimariesLoaded);
    // Zero-initialised, so values[8] staying 0 shows the missing Gamma wrote nothing. The eight
    // chromaticities were still stored, up to White_y in values[7].
    double values[9] = {};
    EXPECT_FALSE(CDisplay::LoadPrimaryColors("PrimaryColor", values,
                                             dir.File("program/Data/1234/1234.ini")));
    EXPECT_DOUBLE_EQ(values[7], 0.3290);
    EXPECT_DOUBLE_EQ(values[8], 0.0);
}

// A display with sRGB primaries, D65 white and gamma 2.2 loaded, for the
// white gains.
class WhiteGainsTest : public ::testing::Test
{
protected:
    WhiteGainsTest() : config("XDG_CONFIG_HOME", dir.File("config"))
    {
        // The order is red, green, blue and white, x before y for each, then gamma at index 8, as
        // the INI file is read into Primaries.
        display.Primaries = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290, 2.2};
        display.PrimariesLoaded = true;
    }
    TempDir dir;
    ScopedEnv config;
    platform::VirtualClock clock;
    // Declared after clock because its initializer uses clock. The empty path and the absent
    // EnumMonitors call mean no monitor is involved; only the loaded primaries matter.
    CDdcApiDisplay display{std::make_unique<platform::SimulatedDdcTransport>("", clock), clock};
};

TEST_F(WhiteGainsTest, GainsForTheMonitorsOwnWhite)
{
    const double white[2] = {0.3127, 0.3290};
    // The target is the monitor's own white, so the gains equal the maxima. Lowering blue's
    // maximum to 200 lowers every channel by 255 - 200 = 55, giving 200, 200, 145. With a maximum
    // of 10, blue would be 10 - 245 and is held at 0. Each gain may differ by 1.
    const struct
    {
        std::vector<std::uint16_t> maxima;
        std::vector<int> gains;
    } cases[] = {
        {{255, 255, 255}, {255, 255, 255}},
        {{255, 255, 200}, {200, 200, 145}}, // lowered by 255 - 200
        {{255, 255, 10}, {10, 10, 0}},      // blue would go below 0: it stays 0
    };
    for (const auto& c : cases)
    {
        std::vector<std::uint16_t> gains;
        ASSERT_TRUE(display.ComputeWhiteGains(white, gains, c.maxima));
        ASSERT_EQ(gains.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(gains[i], c.gains[i], 1) << "channel " << i << " max " << c.maxima[2];
    }
}

TEST_F(WhiteGainsTest, WarmerTargetLowersBlue)
{
    const double warm[2] = {0.3457, 0.3585}; // D50
    std::vector<std::uint16_t> gains;
    // D50 is warmer than the D65 white, so blue comes out below green and no gain exceeds its 255
    // maximum.
    ASSERT_TRUE(display.ComputeWhiteGains(warm, gains, {255, 255, 255}));
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_LT(gains[2], gains[1]);
    EXPECT_LE(*std::max_element(gains.begin(), gains.end()), 255);
}

TEST_F(WhiteGainsTest, NothingWithoutPrimaries)
{
    display.PrimariesLoaded = false;
    const double white[2] = {0.3127, 0.3290};
    std::vector<std::uint16_t> gains;
    // Without primaries the call fails and leaves the output vector empty.
    EXPECT_FALSE(display.ComputeWhiteGains(white, gains, {255, 255, 255}));
    EXPECT_TRUE(gains.empty());
}

// A shorter name for IsModelIn in the group checks below.
bool Contains(std::span<const std::uint16_t> group, std::uint16_t code)
{
    return IsModelIn(group, code);
}

TEST(ModelGroupsTest, SizesAndRelationsHold)
{
    EXPECT_EQ(ResetModelCodes().size(), 9u);
    EXPECT_EQ(UserPresetModelCodes().size(), 32u);
    EXPECT_EQ(TwoRangeBrightnessModelCodes().size(), 3u);
    EXPECT_EQ(RefreshModelCodes().size(), 35u);
    EXPECT_EQ(SlowResetModelCodes().size(), 3u);
    EXPECT_EQ(AutoSetupModelCodes().size(), 11u);

    // != between two bools is true only when exactly one holds, so each refresh code belongs to
    // exactly one of those two groups.
    for (const std::uint16_t code : RefreshModelCodes())
        EXPECT_TRUE(Contains(UserPresetModelCodes(), code) !=
                    Contains(TwoRangeBrightnessModelCodes(), code))
            << std::hex << code;
    // Reset codes belong to no other group. Slow-reset codes stay out of the user-preset,
    // two-range and refresh groups.
    for (const std::uint16_t code : ResetModelCodes())
        for (auto group : {UserPresetModelCodes(), TwoRangeBrightnessModelCodes(),
                           RefreshModelCodes(), SlowResetModelCodes(), AutoSetupModelCodes()})
            EXPECT_FALSE(Contains(group, code)) << std::hex << code;
    for (const std::uint16_t code : SlowResetModelCodes())
        for (auto group :
             {UserPresetModelCodes(), TwoRangeBrightnessModelCodes(), RefreshModelCodes()})
            EXPECT_FALSE(Contains(group, code)) << std::hex << code;
    // Each bool adds 0 or 1, so these count how many auto-setup codes each group contains.
    int user = 0, twoRange = 0, slow = 0;
    for (const std::uint16_t code : AutoSetupModelCodes())
    {
        user += Contains(UserPresetModelCodes(), code);
        twoRange += Contains(TwoRangeBrightnessModelCodes(), code);
        slow += Contains(SlowResetModelCodes(), code);
    }
    EXPECT_EQ(user, 9);
    EXPECT_EQ(twoRange, 1);
    EXPECT_EQ(slow, 1);
}

} // namespace
