/*
 * Tests CDdcCiLink against a scripted fake transport and against a simulated monitor file, each
 * with a virtual clock. Every link gets a file-backed registry store and a trace whose switch file
 * is absent unless a test writes it. Guarded operations read the busy value from that store before
 * each attempt, and only when it is present and 0 do they reach the monitor. Each guarded
 * operation makes up to three attempts, with no pause between them. Large rises are written in two
 * halves a second apart, page 2 is answered without traffic, and probing pauses between its
 * attempts. The simulated fixture checks the same rules through the transport's exchange log and
 * the file's counters.
 */
#include "agent/DdcCiLink.h"
#include "agent/AgentSettings.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "tests/agent/FakeDdcTransport.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using agenttest::FakeDdcTransport;
using testsupport::TempDir;

namespace {

using Write = FakeDdcTransport::Write;

// Shares one temp folder, fake and clock across the links a test builds, so counters on the fake
// keep growing unless a test resets them or uses a local transport.
class DdcCiLinkTest : public ::testing::Test
{
protected:
    DdcCiLinkTest()
    {
        // Starts every test with the channel free, so any link built without further setup may
        // reach the monitor.
        SetBusyValue(0);
        // Code 0x10 (the luminance, which the probe reads) answers 80 of 100. Code 0x02 backs
        // ReadNewControlValue, which the reply test shows returning 1 of 2 as a momentary code.
        fake.values[0x10] = {80, 100, platform::VcpCodeType::SetParameter};
        fake.values[0x02] = {1, 2, platform::VcpCodeType::Momentary};
    }

    // An empty state deletes the value instead of writing one. ASSERT_TRUE in a void helper only
    // ends the helper, not the calling test.
    void SetBusyValue(std::optional<std::uint32_t> state)
    {
        platform::RegistryStore store(RegistryPath());
        if (state)
        {
            ASSERT_TRUE(store.SetDword(kDdcCiRegistryKey, kStateValueName, *state));
        }
        else
        {
            ASSERT_TRUE(store.DeleteValue(kDdcCiRegistryKey, kStateValueName));
        }
    }

    // Every link in a test opens this same file, so changing the value here is seen by links
    // already built on their next guarded call.
    std::string RegistryPath() const { return dir.File("registry.ini"); }

    // The trace settings file named here exists only when a test writes it, as the tracing test
    // does with its switch.
    CDdcCiLink MakeLink()
    {
        return CDdcCiLink(fake, clock, platform::RegistryStore(RegistryPath()),
                          CTraceLog(dir.File("ZEPH_D.INI"), dir.File("fprintf.txt")));
    }

    TempDir dir;
    FakeDdcTransport fake;
    platform::VirtualClock clock;
};

// A channel held by the main program (any value but 0) or a busy value that
// cannot be read keeps every guarded operation off the monitor. The link
// notes a hold (a value that is there and not 0) once, for the agent to
// read the monitor's settings after it.
TEST_F(DdcCiLinkTest, BusyChannelGivesMinusOneWithoutTraffic)
{
    struct Case
    {
        const char* name;
        std::optional<std::uint32_t> state;
        const char* rawValue; // stored as it stands instead of a DWORD
        bool held;
    };
    // Only a value that is present and not 0 counts as a hold, 0xFFFFFFFF included. A missing
    // value, a string value and an unparsable DWORD all keep the channel busy but record no hold.
    const Case cases[] = {
        {"held by the main program", 1u, nullptr, true},
        {"any other value", 0xFFFFFFFFu, nullptr, true},
        {"value missing", std::nullopt, nullptr, false},
        {"not a DWORD", std::nullopt, "sz:0", false},
        {"malformed DWORD", std::nullopt, "dword:zero", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh transport per case keeps the enumeration and exchange counts at zero for each
        // case.
        FakeDdcTransport local;
        local.values = fake.values;
        SetBusyValue(c.state);
        // The raw text replaces the whole store file, so the value's type or form is wrong while
        // the section is still there.
        if (c.rawValue != nullptr)
        {
            testsupport::WriteTextFile(RegistryPath(),
                                       std::string("[Software\\QUILLBRAKE\\CHROMIVEL\\DDCCI]\n"
                                                   "State=") +
                                           c.rawValue + "\n");
        }
        CDdcCiLink link(local, clock, platform::RegistryStore(RegistryPath()),
                        CTraceLog(dir.File("none.ini"), dir.File("trace.txt")));

        VcpReply reply;
        std::string caps = "unchanged";
        ProbeTable table;
        // Seeded with 7s so the check below proves a busy probe clears the table rather than
        // leaving it untouched.
        table.fill(7);
        EXPECT_EQ(link.CheckChannelFree(), -1);
        EXPECT_EQ(link.GetVcpChecked(0, 0x10, reply), -1);
        EXPECT_EQ(link.SetVcpChecked(0, 0x10, 20), -1);
        EXPECT_EQ(link.GetCapabilitiesChecked(caps), -1);
        EXPECT_EQ(link.SetVcpStepped(0, 0x10, 90, true), -1);
        EXPECT_EQ(link.ReadNewControlValue(reply), -1);
        EXPECT_EQ(link.WriteNewControlValue(1), -1);
        // A probe that finds nothing returns 2, not -1, just as when every probe attempt fails.
        EXPECT_EQ(link.ProbeMonitors(table), 2);
        EXPECT_EQ(table, ProbeTable{});
        EXPECT_EQ(caps, "unchanged");
        EXPECT_EQ(local.enumerations, 0);
        EXPECT_EQ(local.Exchanges(), 0);
        // The flag is read and cleared in one call, so the second call returns false.
        EXPECT_EQ(link.TakeChannelWasHeld(), c.held);
        EXPECT_FALSE(link.TakeChannelWasHeld()) << "noted once";

        // With the value back at 0 the same link reads the monitor; the free read must not set the
        // flag.
        SetBusyValue(0);
        EXPECT_EQ(link.GetVcpChecked(0, 0x10, reply), 0);
        EXPECT_FALSE(link.TakeChannelWasHeld()) << "a free channel is no hold";
    }
}

// The busy value changing hands (CHROMIVEL starting, holding the channel,
// freeing it, quitting) has the transport look for the monitors anew at
// once; the first look and a value as it was do not.
TEST_F(DdcCiLinkTest, TheChannelChangingHandsHasTheMonitorsLookedForAnew)
{
    // The value is removed before the link exists, so the link's first check sees it missing.
    SetBusyValue(std::nullopt);
    CDdcCiLink link = MakeLink();
    struct Step
    {
        std::optional<std::uint32_t> state;
        int requests;
    };
    // The first check only records the state. Each change (missing to 0, 0 to 1, 1 to 0, 0 to 1, 1
    // to missing) adds one detection request, and a repeated state adds none, giving
    // 0,0,1,1,2,2,3,4,5.
    const Step steps[] = {{std::nullopt, 0}, {std::nullopt, 0}, {0u, 1}, {0u, 1}, {1u, 2},
                          {1u, 2},           {0u, 3},           {1u, 4}, {std::nullopt, 5}};
    for (const Step& step : steps)
    {
        SetBusyValue(step.state);
        link.CheckChannelFree();
        EXPECT_EQ(fake.detectionRequests, step.requests)
            << (step.state ? std::to_string(*step.state) : std::string("missing"));
    }
}

TEST_F(DdcCiLinkTest, MissingRegistryKeyOrStoreCountsAsBusy)
{
    // The store file lies in a folder that does not exist, so the value cannot be read and the
    // read stops before any enumeration.
    CDdcCiLink link(fake, clock, platform::RegistryStore(dir.File("absent/registry.ini")),
                    CTraceLog(dir.File("none.ini"), dir.File("trace.txt")));
    VcpReply reply;
    EXPECT_EQ(link.GetVcpChecked(0, 0x10, reply), -1);
    EXPECT_EQ(fake.enumerations, 0);
    EXPECT_EQ(fake.Exchanges(), 0);
}

// Up to three attempts in a row, no pause; the first success ends them.
TEST_F(DdcCiLinkTest, GuardedOperationsRetryThreeTimes)
{
    struct Case
    {
        int failures; // -1: the monitor never answers
        int result;
        int exchanges;
    };
    // Failures 0, 1 and 2 end in success after failures+1 exchanges. Three failures, or a monitor
    // that never answers, give -1 after exactly three.
    const Case cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, -1, 3}, {-1, -1, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failures);
        {
            // The fixture's fake is reused by all three blocks, so its failure count and call
            // counters are reset before each link.
            fake.failNext = c.failures;
            fake.getCalls = 0;
            CDdcCiLink link = MakeLink();
            VcpReply reply;
            EXPECT_EQ(link.GetVcpChecked(0, 0x10, reply), c.result);
            EXPECT_EQ(fake.getCalls, c.exchanges);
            if (c.result == 0)
            {
                EXPECT_EQ(reply.current, 80);
            }
        }
        {
            fake.failNext = c.failures;
            fake.sets.clear();
            CDdcCiLink link = MakeLink();
            EXPECT_EQ(link.SetVcpChecked(0, 0x12, 33), c.result);
            // Each attempt sends the same write, so 2 failures leave three identical {0x12, 33}
            // writes.
            EXPECT_EQ(fake.sets,
                      std::vector<Write>(static_cast<std::size_t>(c.exchanges), Write{0x12, 33}));
        }
        {
            fake.failNext = c.failures;
            fake.capabilityCalls = 0;
            CDdcCiLink link = MakeLink();
            std::string caps;
            EXPECT_EQ(link.GetCapabilitiesChecked(caps), c.result);
            EXPECT_EQ(fake.capabilityCalls, c.exchanges);
            // On failure the capabilities string is left empty.
            EXPECT_EQ(caps, c.result == 0 ? fake.capabilities : std::string());
        }
    }
    // The clock is shared by every link in the loop, so no attempt in any case slept.
    EXPECT_TRUE(clock.Sleeps().empty());
}

// The busy value is read before every attempt: when the main program takes
// the channel after a failed attempt, the link stops at once.
TEST_F(DdcCiLinkTest, BusyValueIsCheckedBeforeEachAttempt)
{
    fake.failNext = -1;
    // After the first exchange fails, the value turns to 1; the next attempt's check stops the
    // read, so only one get reaches the fake.
    fake.onExchange = [this](int exchange) {
        if (exchange == 1)
            SetBusyValue(1);
    };
    CDdcCiLink link = MakeLink();
    VcpReply reply;
    EXPECT_EQ(link.GetVcpChecked(0, 0x10, reply), -1);
    EXPECT_EQ(fake.getCalls, 1);
}

TEST_F(DdcCiLinkTest, ReplyCarriesCurrentMaximumAndCodeType)
{
    CDdcCiLink link = MakeLink();
    VcpReply reply;
    ASSERT_EQ(link.GetVcp(0, 0x10, reply), 0);
    EXPECT_EQ(reply.current, 80);
    EXPECT_EQ(reply.maximum, 100);
    EXPECT_EQ(reply.codeType, 0); // set parameter
    // Reads code 0x02 from the fake, replacing all three fields of the earlier reply.
    ASSERT_EQ(link.ReadNewControlValue(reply), 0);
    EXPECT_EQ(reply.current, 1);
    EXPECT_EQ(reply.maximum, 2);
    EXPECT_EQ(reply.codeType, 1); // momentary
    // A code the monitor does not know fails.
    EXPECT_EQ(link.GetVcp(0, 0x99, reply), -1);
}

// Page 2 is answered by the link itself; other pages do not exist.
TEST_F(DdcCiLinkTest, PageTwoIsAnsweredLocally)
{
    CDdcCiLink link = MakeLink();
    struct Case
    {
        int page;
        std::uint8_t code;
        int result;
        VcpReply reply;
    };
    // On page 2, code 0xE8 answers 0xFFFF of 10 and 0x68 answers 10 of 10. Any other code, and
    // every page other than 0 and 2, fails.
    const Case cases[] = {
        {2, 0xE8, 0, {0xFFFF, 10, 0}},
        {2, 0x68, 0, {10, 10, 0}},
        {2, 0x69, -1, {}},
        {1, 0x10, -1, {}},
        {3, 0x68, -1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.page << ":" << int(c.code));
        // Seeded with non-zero fields to show a local answer overwrites every field.
        VcpReply reply{1, 2, 3};
        EXPECT_EQ(link.GetVcp(c.page, c.code, reply), c.result);
        if (c.result == 0)
        {
            EXPECT_EQ(reply.current, c.reply.current);
            EXPECT_EQ(reply.maximum, c.reply.maximum);
            EXPECT_EQ(reply.codeType, c.reply.codeType);
        }
        // The checked path gives the same result, still with no traffic, as the zero counts at the
        // end confirm.
        EXPECT_EQ(link.GetVcpChecked(c.page, c.code, reply), c.result);
    }
    // Page 2 can only be read: writes to it fail, as do writes to page 1.
    EXPECT_EQ(link.SetVcp(2, 0x68, 1), -1);
    EXPECT_EQ(link.SetVcpChecked(2, 0xE8, 1), -1);
    EXPECT_EQ(link.SetVcp(1, 0x10, 1), -1);
    EXPECT_EQ(fake.enumerations, 0);
    EXPECT_EQ(fake.Exchanges(), 0);
}

TEST_F(DdcCiLinkTest, SteppedWriteHalvesLargeRises)
{
    struct Case
    {
        const char* name;
        std::uint16_t current;
        std::uint16_t maximum;
        std::uint16_t target;
        bool stepped;
        std::vector<std::uint16_t> writes;
        std::vector<std::int64_t> sleeps;
    };
    // A rise is split only when it exceeds maximum/2 in integer terms. For example, 10 to 90 of
    // 100 rises 80 > 50, so it writes (10+90)/2 = 50, sleeps 1000 ms, then writes 90. For 0 to 51
    // of 101, 51 > 50 and the midpoint truncates to 25. A rise of exactly 50 is written at once.
    const Case cases[] = {
        {"rise beyond half the range", 10, 100, 90, true, {50, 90}, {1000}},
        {"rise of exactly half the range", 10, 100, 60, true, {60}, {}},
        {"rise within half the range", 10, 100, 50, true, {50}, {}},
        {"lower target", 80, 100, 20, true, {20}, {}},
        {"odd range and midpoint", 0, 101, 51, true, {25, 51}, {1000}},
        {"not stepped", 10, 100, 90, false, {90}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDdcTransport local;
        local.values[0x10] = {c.current, c.maximum, platform::VcpCodeType::SetParameter};
        platform::VirtualClock localClock;
        CDdcCiLink link(local, localClock, platform::RegistryStore(RegistryPath()),
                        CTraceLog(dir.File("none.ini"), dir.File("trace.txt")));
        EXPECT_EQ(link.SetVcpStepped(0, 0x10, c.target, c.stepped), 0);
        std::vector<std::uint16_t> written;
        for (const Write& w : local.sets)
            written.push_back(w.value);
        EXPECT_EQ(written, c.writes);
        EXPECT_EQ(localClock.Sleeps(), c.sleeps);
        // Only a stepped write reads the current value and maximum first.
        EXPECT_EQ(local.getCalls, c.stepped ? 1 : 0);
    }
}

TEST_F(DdcCiLinkTest, SteppedWriteStopsAtTheFirstFailure)
{
    // Gives the stepped write a rise of 80 of 100, so it would be split.
    fake.values[0x10] = {10, 100, platform::VcpCodeType::SetParameter};
    {
        // The read fails: nothing is written.
        fake.failNext = 3;
        CDdcCiLink link = MakeLink();
        EXPECT_EQ(link.SetVcpStepped(0, 0x10, 90, true), -1);
        EXPECT_TRUE(fake.sets.empty());
    }
    {
        // The midpoint write fails three times: no pause, no final write.
        fake.failNext = 0;
        // Once the first set is counted, the next three exchanges fail, so all three attempts of
        // the midpoint write of 50 fail. The link stops before the pause and before the write of
        // 90.
        fake.onExchange = [this](int) {
            if (fake.setCalls == 1)
                fake.failNext = 3;
        };
        CDdcCiLink link = MakeLink();
        EXPECT_EQ(link.SetVcpStepped(0, 0x10, 90, true), -1);
        EXPECT_EQ(fake.sets, (std::vector<Write>{{0x10, 50}, {0x10, 50}, {0x10, 50}}));
        EXPECT_TRUE(clock.Sleeps().empty());
    }
}

TEST_F(DdcCiLinkTest, ProbeFindsTheAttemptThatAnswered)
{
    struct Case
    {
        int failures;
        int result;
        int flagged; // index of the set flag, -1 for none
        int exchanges;
    };
    // Each probe attempt is one guarded read of up to three exchanges.
    const Case cases[] = {{0, 0, 0, 1},   {2, 0, 0, 3},    {3, 0, 1, 4},
                          {22, 0, 7, 23}, {24, 2, -1, 24}, {-1, 2, -1, 24}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failures);
        fake.failNext = c.failures;
        fake.getCalls = 0;
        fake.gets.clear();
        clock.ClearSleeps();
        CDdcCiLink link = MakeLink();
        ProbeTable table;
        // Seeded with 9s so the check shows every entry is cleared except the one flagged.
        table.fill(9);
        EXPECT_EQ(link.ProbeMonitors(table), c.result);
        // A pause before every attempt but the first.
        const std::size_t attempts =
            c.flagged >= 0 ? static_cast<std::size_t>(c.flagged) + 1 : kProbeEntries;
        EXPECT_EQ(clock.Sleeps(),
                  std::vector<std::int64_t>(attempts - 1, CDdcCiLink::kProbePauseMs));
        ProbeTable expected{};
        if (c.flagged >= 0)
            expected[static_cast<std::size_t>(c.flagged)] = 1;
        EXPECT_EQ(table, expected);
        EXPECT_EQ(fake.getCalls, c.exchanges);
        // The probe reads the luminance, nothing else.
        EXPECT_EQ(fake.gets,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(c.exchanges), 0x10));
    }
}

// Only a monitor of the primary display is addressed.
TEST_F(DdcCiLinkTest, NoPrimaryMonitorFailsEveryExchange)
{
    // A primary monitor is missing either because no monitor is listed or because the only
    // candidate is not primary.
    for (const bool emptyList : {true, false})
    {
        SCOPED_TRACE(emptyList);
        FakeDdcTransport local;
        local.values = fake.values;
        if (emptyList)
            local.monitors.clear();
        else
            local.monitors.front().primary = false;
        CDdcCiLink link(local, clock, platform::RegistryStore(RegistryPath()),
                        CTraceLog(dir.File("none.ini"), dir.File("trace.txt")));
        VcpReply reply;
        std::string caps;
        std::vector<std::uint8_t> edid;
        platform::PhysicalMonitor monitor;
        EXPECT_EQ(link.GetVcpChecked(0, 0x10, reply), -1);
        EXPECT_EQ(link.SetVcpChecked(0, 0x10, 1), -1);
        EXPECT_EQ(link.GetCapabilitiesChecked(caps), -1);
        EXPECT_EQ(link.GetEdid(edid), -1);
        EXPECT_EQ(link.GetPrimaryMonitor(monitor), -1);
        EXPECT_EQ(local.Exchanges(), 0);
        // A guarded operation that finds no primary monitor still makes all three attempts,
        // enumerating once each. The EDID read and the monitor lookup enumerate once.
        EXPECT_EQ(local.enumerations, 3 + 3 + 3 + 1 + 1);
    }
}

// The EDID is no DDC/CI exchange: it is read even while the channel is busy.
TEST_F(DdcCiLinkTest, EdidIgnoresTheBusyValue)
{
    // The channel is held, yet both the EDID read and the monitor lookup still succeed.
    SetBusyValue(1);
    fake.edid = {0x00, 0xFF, 0x01};
    CDdcCiLink link = MakeLink();
    std::vector<std::uint8_t> edid;
    ASSERT_EQ(link.GetEdid(edid), 0);
    EXPECT_EQ(edid, fake.edid);
    platform::PhysicalMonitor monitor;
    ASSERT_EQ(link.GetPrimaryMonitor(monitor), 0);
    EXPECT_EQ(monitor.deviceId, "MONITOR\\QBX1234\\FAKE-1");

    // When the EDID read fails, the output vector is left as it was.
    fake.edidAnswer = false;
    edid = {1};
    EXPECT_EQ(link.GetEdid(edid), -1);
    EXPECT_EQ(edid, std::vector<std::uint8_t>{1});
}

// With the trace switched on, a failed exchange names the transport's reason.
TEST_F(DdcCiLinkTest, FailuresAreTracedWithTheReason)
{
    // Writing the flag into the settings file switches the trace on, and its entries go to the
    // second trace file.
    testsupport::WriteTextFile(dir.File("ZEPH_D.INI"), "[FILEOUT]\nFILEOUT_FLG=1\n");
    fake.failNext = 1;
    fake.lastError = "";
    CDdcCiLink link = MakeLink();
    VcpReply reply;
    ASSERT_EQ(link.GetVcpChecked(0, 0x10, reply), 0);
    const std::string trace = testsupport::ReadTextFile(dir.File("fprintf.txt"));
    // The trace line follows the entry's time stamp and "-".
    EXPECT_NE(trace.find("-DDC/CI get VCP failed: no answer\n"), std::string::npos) << trace;
}

// The same rules against the simulated monitor, on a virtual clock.
class DdcCiLinkSimulatedTest : public ::testing::Test
{
protected:
    using Kind = platform::SimulatedExchange::Kind;

    DdcCiLinkSimulatedTest()
    {
        // Luminance is set to 10 of 100, so a stepped write to 90 is split at 50.
        platform::SimulatedMonitorSetup setup = platform::DefaultSimulatedMonitor();
        for (platform::SimulatedVcpCode& code : setup.vcp)
        {
            if (code.code == platform::vcp::kLuminance)
            {
                code.current = 10;
                code.maximum = 100;
            }
        }
        EXPECT_TRUE(file.Write({setup}));
        // Each test starts with the channel free in the store file that MakeLink opens.
        EXPECT_TRUE(platform::RegistryStore(dir.File("registry.ini"))
                        .SetDword(kDdcCiRegistryKey, kStateValueName, 0));
    }

    CDdcCiLink MakeLink()
    {
        return CDdcCiLink(transport, clock, platform::RegistryStore(dir.File("registry.ini")),
                          CTraceLog(dir.File("none.ini"), dir.File("trace.txt")));
    }

    // value() throws if the file holds no counters for the monitor, which fails the test.
    int Exchanges() const { return file.Counters("SIM-1").value().exchanges; }

    TempDir dir;
    platform::SimulatedMonitorFile file{dir.File("monitors.ini")};
    // The clock starts at 5000 ms, so an unchanged NowMs after the retries proves that nothing
    // slept.
    platform::VirtualClock clock{5000};
    // Declared after the clock and the file because it is built from both, and members are
    // constructed in declaration order.
    platform::SimulatedDdcTransport transport{dir.File("monitors.ini"), clock};
};

TEST_F(DdcCiLinkSimulatedTest, BusyOrMissingStateLeavesTheMonitorAlone)
{
    for (const bool missing : {false, true})
    {
        SCOPED_TRACE(missing);
        platform::RegistryStore store(dir.File("registry.ini"));
        if (missing)
        {
            ASSERT_TRUE(store.DeleteValue(kDdcCiRegistryKey, kStateValueName));
        }
        else
        {
            ASSERT_TRUE(store.SetDword(kDdcCiRegistryKey, kStateValueName, 1));
        }
        CDdcCiLink link = MakeLink();
        VcpReply reply;
        EXPECT_EQ(link.GetVcpChecked(0, platform::vcp::kLuminance, reply), -1);
        EXPECT_EQ(link.SetVcpStepped(0, platform::vcp::kLuminance, 90, true), -1);
        // An empty log means not even the preliminary read of the stepped write was sent.
        EXPECT_TRUE(transport.Log().empty());
        EXPECT_EQ(Exchanges(), 0);
    }
}

TEST_F(DdcCiLinkSimulatedTest, TwoFailuresThenSuccessTakesThreeExchanges)
{
    ASSERT_TRUE(file.SetFailNext("SIM-1", 2));
    CDdcCiLink link = MakeLink();
    VcpReply reply;
    ASSERT_EQ(link.GetVcpChecked(0, platform::vcp::kLuminance, reply), 0);
    EXPECT_EQ(reply.current, 10);
    EXPECT_EQ(reply.maximum, 100);
    ASSERT_EQ(transport.Log().size(), 3u);
    EXPECT_FALSE(transport.Log()[0].answered);
    EXPECT_FALSE(transport.Log()[1].answered);
    EXPECT_TRUE(transport.Log()[2].answered);
    EXPECT_EQ(Exchanges(), 3);
    // No pause between the attempts.
    EXPECT_EQ(clock.NowMs(), 5000);
}

TEST_F(DdcCiLinkSimulatedTest, SteppedWriteWaitsASecondBetweenItsHalves)
{
    CDdcCiLink link = MakeLink();
    ASSERT_EQ(link.SetVcpStepped(0, platform::vcp::kLuminance, 90, true), 0);
    const std::vector<platform::SimulatedExchange>& log = transport.Log();
    // The log holds one read, the midpoint write and the final write, the writes exactly 1000 ms
    // apart on the virtual clock.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, Kind::GetVcp);
    EXPECT_EQ(log[1].kind, Kind::SetVcp);
    EXPECT_EQ(log[1].value, 50);
    EXPECT_EQ(log[2].kind, Kind::SetVcp);
    EXPECT_EQ(log[2].value, 90);
    EXPECT_EQ(log[2].timeMs - log[1].timeMs, 1000);
    EXPECT_EQ(clock.Sleeps(), std::vector<std::int64_t>{1000});
    // The simulated monitor ends at the target, not at the midpoint.
    EXPECT_EQ(file.ReadVcp("SIM-1", platform::vcp::kLuminance).value().current, 90);
}

// The New Control Value round: the user changes a preset at the monitor,
// the agent reads 2 and acknowledges with 1.
TEST_F(DdcCiLinkSimulatedTest, NewControlValueRound)
{
    CDdcCiLink link = MakeLink();
    VcpReply reply;
    // Before any front-panel change, the New Control Value reads 1.
    ASSERT_EQ(link.ReadNewControlValue(reply), 0);
    EXPECT_EQ(reply.current, 1);
    // A preset change at the monitor raises the New Control Value to 2. Writing 1 acknowledges it,
    // while the preset itself stays at 8.
    ASSERT_TRUE(file.FrontPanelChange("SIM-1", platform::vcp::kSelectColorPreset, 8));
    ASSERT_EQ(link.ReadNewControlValue(reply), 0);
    EXPECT_EQ(reply.current, 2);
    ASSERT_EQ(link.WriteNewControlValue(1), 0);
    ASSERT_EQ(link.GetVcpChecked(0, platform::vcp::kSelectColorPreset, reply), 0);
    EXPECT_EQ(reply.current, 8);
    EXPECT_EQ(file.ReadVcp("SIM-1", platform::vcp::kNewControlValue).value().current, 1);
}

TEST_F(DdcCiLinkSimulatedTest, UnpluggedMonitorIsNotFound)
{
    ASSERT_TRUE(file.SetUnplugged("SIM-1", true));
    CDdcCiLink link = MakeLink();
    ProbeTable table;
    // An unplugged monitor gives the same result, 2, as a probe in which every attempt failed. The
    // EDID read also fails.
    EXPECT_EQ(link.ProbeMonitors(table), 2);
    std::vector<std::uint8_t> edid;
    EXPECT_EQ(link.GetEdid(edid), -1);
}

// The default link finds the simulated monitor through the environment and
// the busy value in the current user's store.
TEST_F(DdcCiLinkSimulatedTest, DefaultLinkUsesTheEnvironment)
{
    // Points the user's configuration folder into the temp folder, so the default-constructed
    // store reads and writes files there.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.Path() + "config");
    testsupport::ScopedEnv monitors(platform::kSimulatedMonitorsEnv, file.Path());
    CDdcCiLink link;
    VcpReply reply;
    EXPECT_EQ(link.GetVcpChecked(0, platform::vcp::kLuminance, reply), -1); // no busy value yet
    // The same link succeeds once the value exists, since it reads the store on each guarded call.
    ASSERT_TRUE(platform::RegistryStore().SetDword(kDdcCiRegistryKey, kStateValueName, 0));
    ASSERT_EQ(link.GetVcpChecked(0, platform::vcp::kLuminance, reply), 0);
    EXPECT_EQ(reply.current, 10);
    std::string caps;
    ASSERT_EQ(link.GetCapabilitiesChecked(caps), 0);
    EXPECT_NE(caps.find("vcp("), std::string::npos);
}

} // namespace
