// The libddcutil backend itself, in a program of the tests (the probe
// helper: CreateLibDdcutilTransport and the calls named on its command
// line) over the emulated I2C bus: what goes over the bus for each call
// when replies are spoiled, when the monitor was found silent, and when a
// kernel driver holds the monitor's address.

#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/EmulatedI2cBus.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using testsupport::CountOf;
using testsupport::EmulatedI2cBus;
using testsupport::EmulatedI2cOptions;
using platform::SimulatedMonitorSetup;

namespace {

constexpr const char* kMonitor = "SIM-1";
// The first request of a capabilities read (offset 0), and Save Current
// Settings.
constexpr const char* kFirstCapabilitiesRequest = "W 37: 51 83 f3 00 00 4f";
constexpr const char* kSaveRequest = "W 37: 51 81 0c b2";

class LibDdcutilTransportTest : public testsupport::StockMonitorBusTest
{
protected:
    // The probe with these calls on a bus of its own; the bus's log.
    std::string Probe(const std::vector<std::string>& calls, const EmulatedI2cOptions& options = {},
                      std::string* out = nullptr, int exitCode = 0)
    {
        const EmulatedI2cBus bus = MakeBus(options);
        std::vector<std::string> argv = {QB_DDC_PROBE};
        argv.insert(argv.end(), calls.begin(), calls.end());
        const EmulatedI2cBus::Result r = bus.Run(argv);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, exitCode) << r.out << r.err;
        if (out != nullptr)
            *out = r.out;
        const std::string log = bus.ReadLog();
        std::filesystem::remove_all(home.File("i2c"));
        return log;
    }
};

// Asked twice, the capabilities come from the monitor twice: neither from
// the library's memory of the display nor from its cache folder, which a
// second program run would otherwise read.
TEST_F(LibDdcutilTransportTest, CapabilitiesAreReadFromTheMonitorEachTime)
{
    const auto caps = monitors.Key(kMonitor, "Capabilities");
    ASSERT_TRUE(caps.has_value());
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        std::string out;
        const std::string log = Probe({"caps", "caps"}, {}, &out);
        EXPECT_EQ(CountOf(out, "caps " + *caps + "\n"), 2) << out;
        EXPECT_EQ(CountOf(log, kFirstCapabilitiesRequest), 2) << log;
    }
}

// At one reply in five spoiled, every call of the backend answers, as the
// ddcutil tool does with the library's default tries: the library's
// protection is kept, and the backend's own exchanges have the same.
TEST_F(LibDdcutilTransportTest, OneReplyInFiveSpoiledCostsNoCall)
{
    for (const unsigned seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        EmulatedI2cOptions options;
        options.spoilPercent = 20;
        options.seed = seed;
        std::string out;
        const std::string log = Probe(
            {"tech", "get", "10", "get", "14", "set", "12", "60", "caps", "get", "16", "save"},
            options, &out);
        EXPECT_EQ(out.find("failed"), std::string::npos) << out;
        EXPECT_NE(log.find("spoiled"), std::string::npos) << "nothing was spoiled";
    }
    EXPECT_EQ(monitors.ReadVcp(kMonitor, 0x12)->current, 60);
    EXPECT_EQ(monitors.Counters(kMonitor)->saves, 3);
}

// The library's detection reads VCP 00h once to see whether the monitor
// speaks DDC/CI; a spoiled reply there is retried, not taken as "no".
TEST_F(LibDdcutilTransportTest, ASpoiledFirstReplyDoesNotHideTheMonitor)
{
    for (const EmulatedI2cOptions& options : EmulatedI2cOptions::SpoiledEachWay({1, 2}))
    {
        std::string out;
        const std::string log = Probe({"tech", "get", "10"}, options, &out);
        EXPECT_EQ(out.find("failed"), std::string::npos) << out;
        EXPECT_NE(out.find("vcp 10 80 100 0\n"), std::string::npos) << out;
        EXPECT_GE(CountOf(log, "spoiled"), 2) << log;
    }
}

// Every reply of the library's detection spoiled (all its tries): the
// monitor is found silent, and the next look for it detects again and finds
// it, within the same call.
TEST_F(LibDdcutilTransportTest, AMonitorFoundSilentIsLookedForAgain)
{
    EmulatedI2cOptions options;
    options.spoilKind = EmulatedI2cOptions::Spoil::BadChecksum;
    for (int reply = 1; reply <= 15; ++reply)
        options.spoilAt.push_back(reply);
    std::string out;
    const std::string log = Probe({"tech", "get", "10"}, options, &out);
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    EXPECT_NE(out.find("vcp 10 80 100 0\n"), std::string::npos) << out;
    // Two detections: the EDID read from 50h twice.
    EXPECT_GE(CountOf(log, "W 50:"), 2) << log;
}

// "Save current settings" reaches a monitor whose address a kernel driver
// (ddcci) has claimed, as the library's own exchanges do.
TEST_F(LibDdcutilTransportTest, SaveReachesAMonitorHeldByAKernelDriver)
{
    EmulatedI2cOptions options;
    options.driverHolds37 = true;
    std::string out;
    const std::string log = Probe({"set", "10", "40", "save"}, options, &out);
    EXPECT_NE(out.find("save ok\n"), std::string::npos) << out;
    EXPECT_EQ(CountOf(log, kSaveRequest), 1) << log;
    EXPECT_EQ(monitors.Counters(kMonitor)->saves, 1);
}

// A monitor without DDC/CI: every call fails at once, without a word on the
// bus to its DDC/CI address beyond the library's detections.
TEST_F(LibDdcutilTransportTest, AMonitorWithoutDdcCiFailsEveryCall)
{
    ASSERT_TRUE(monitors.SetNoAnswer(kMonitor, true));
    std::string out;
    Probe({"tech", "caps", "save"}, {}, &out, 2);
    EXPECT_NE(out.find("monitor MONITOR\\QBX1234\\card0-DP-1"), std::string::npos) << out;
    EXPECT_NE(out.find("failed technology: monitor card0-DP-1 does not answer DDC/CI"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("save failed"), std::string::npos) << out;
}

// A monitor whose EDID checksum fails (on its connector and over DDC)
// lends no maker and product to any device ID on the agent's path either:
// libddcutil lists no display for such a block, so the agent serves no
// monitor under an identity the display enumeration would not give it
// (the enumeration names it MONITOR\Default_Monitor\<connector>).
TEST_F(LibDdcutilTransportTest, AnEdidThatDoesNotVerifyNamesNoMonitor)
{
    std::vector<std::uint8_t> edid = platform::BuildEdid(platform::EdidFields{});
    edid[127] ^= 0x01;
    SimulatedMonitorSetup broken = platform::DefaultSimulatedMonitor();
    for (const std::uint8_t b : edid)
    {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        broken.rawEdidHex += two;
    }
    ASSERT_TRUE(monitors.Write({broken}));
    std::string out;
    Probe({"list"}, {}, &out, 1);
    EXPECT_NE(out.find("failed enumerate"), std::string::npos) << out;
    EXPECT_EQ(out.find("QBX1234"), std::string::npos) << out;
}

// Monitors plugged in, unplugged and swapped while one backend runs, as in a
// program that keeps running: the probe makes its first calls, the test
// changes the monitors, the probe makes the rest.
class LibDdcutilHotplugTest : public LibDdcutilTransportTest
{
protected:
    // The stock monitor on card0-DP-1 and a second model ("SIM-2", product
    // 2222h) on card0-DP-2, plugged in or not.
    void TwoMonitors(bool secondPlugged)
    {
        SimulatedMonitorSetup second = platform::DefaultSimulatedMonitor();
        second.section = "Monitor2";
        second.connector = "SIM-2";
        second.primary = false;
        second.edid.product = 0x2222;
        second.edid.name = "SECOND";
        second.unplugged = !secondPlugged;
        ASSERT_TRUE(monitors.Write({platform::DefaultSimulatedMonitor(), second}));
    }

    struct Run
    {
        std::string out;
        std::string logBefore; // the bus's log up to the change
        std::string logAfter;  // from the change on
    };

    // The probe's `before` calls, then `change` (the probe waiting), then
    // its `after` calls.
    Run ProbeAcross(const std::vector<std::string>& before, const std::function<void()>& change,
                    const std::vector<std::string>& after, const EmulatedI2cOptions& options = {})
    {
        return ProbeThrough(before, {{change, after}}, options);
    }

    // The second monitor plugged in, the first one swapped for another model
    // and the second one unplugged (after TwoMonitors(false)).
    Run PlugSwapAndUnplug();

    // A change of the monitors, and the probe's calls after it.
    struct Step
    {
        std::function<void()> change;
        std::vector<std::string> after;
    };

    // The probe's `before` calls, then each step's change (the probe waiting
    // until the change is made) and its calls. The log before is the bus's
    // up to the first change.
    Run ProbeThrough(const std::vector<std::string>& before, const std::vector<Step>& steps,
                     const EmulatedI2cOptions& options = {})
    {
        const EmulatedI2cBus bus = MakeBus(options);
        std::vector<std::string> argv = {QB_DDC_PROBE};
        argv.insert(argv.end(), before.begin(), before.end());
        const auto reached = [&](std::size_t step) {
            return home.File("reached-" + std::to_string(step));
        };
        const auto go = [&](std::size_t step) { return home.File("go-" + std::to_string(step)); };
        for (std::size_t i = 0; i < steps.size(); ++i)
        {
            std::filesystem::remove(reached(i));
            std::filesystem::remove(go(i));
            argv.insert(argv.end(), {"mark", reached(i), "await", go(i)});
            argv.insert(argv.end(), steps[i].after.begin(), steps[i].after.end());
        }
        EmulatedI2cBus::Result result;
        std::thread probe([&] { result = bus.Run(argv, 120000 * static_cast<int>(steps.size())); });
        Run run;
        for (std::size_t i = 0; i < steps.size(); ++i)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!std::filesystem::exists(reached(i)) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (i == 0)
                run.logBefore = bus.ReadLog();
            steps[i].change();
            testsupport::WriteTextFile(go(i), "\n");
        }
        probe.join();
        EXPECT_TRUE(result.started);
        run.out = result.out + result.err;
        const std::string log = bus.ReadLog();
        run.logAfter = log.substr(std::min(log.size(), run.logBefore.size()));
        std::filesystem::remove_all(home.File("i2c"));
        return run;
    }
};

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string hex;
    for (const std::uint8_t b : bytes)
    {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// The probe's answers across a swap of QBX1234 for `other` on card0-DP-1
// ("list" before; "list", "get 10", "first" and "edid" after): the old
// model listed before, the new one after under its own device ID, a record
// of the old one reaching nothing, the new one's EDID and its own answers.
void ExpectSwappedIn(const std::string& out, const platform::EdidFields& other)
{
    EXPECT_NE(out.find("list MONITOR\\QBX1234\\card0-DP-1 primary\n"), std::string::npos) << out;
    EXPECT_NE(out.find("list MONITOR\\QBX5678\\card0-DP-1 primary\n"), std::string::npos) << out;
    EXPECT_EQ(CountOf(out, "list "), 2) << out;
    EXPECT_NE(out.find("failed vcp 10: monitor card0-DP-1 is gone\n"), std::string::npos) << out;
    EXPECT_NE(out.find("first MONITOR\\QBX5678\\card0-DP-1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("vcp 10 80 100 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("edid " + Hex(platform::BuildEdid(other)) + "\n"), std::string::npos)
        << out;
}

// Another model plugged into the same port: it is listed under its own
// device ID with its own EDID, and a record of the first monitor reaches
// nothing; the first one plugged back is itself again.
TEST_F(LibDdcutilHotplugTest, AMonitorSwappedOnTheSamePortIsTheNewOne)
{
    const platform::EdidFields other = testsupport::OtherModel();
    const Run run = ProbeAcross(
        {"list"}, [&] { ASSERT_TRUE(testsupport::SwapModel(monitors, kMonitor, other)); },
        {"list", "get", "10", "first", "get", "10", "edid"});
    ExpectSwappedIn(run.out, other);
    // The library detected again: the EDID was read over the bus anew.
    EXPECT_GE(CountOf(run.logAfter, "R 50:"), 1) << run.logAfter;

    // And back.
    const Run back = ProbeAcross(
        {"list"},
        [&] { ASSERT_TRUE(testsupport::SwapModel(monitors, kMonitor, platform::EdidFields{})); },
        {"list", "first", "edid"});
    EXPECT_NE(back.out.find("list MONITOR\\QBX5678\\card0-DP-1 primary\n"), std::string::npos)
        << back.out;
    EXPECT_NE(back.out.find("first MONITOR\\QBX1234\\card0-DP-1\n"), std::string::npos)
        << back.out;
    EXPECT_NE(back.out.find("edid " + Hex(platform::BuildEdid({})) + "\n"), std::string::npos)
        << back.out;
}

// A second monitor plugged in while the first answers is listed at the next
// look, as one there from the start: with libddcutil 2 the next look after
// the library's notice of it, with 1.4 the very next one.
TEST_F(LibDdcutilHotplugTest, AMonitorPluggedInLaterIsListed)
{
    TwoMonitors(false);
    const Run run = ProbeAcross({"list"}, [&] { ASSERT_TRUE(monitors.SetUnplugged("SIM-2", false)); },
                                {"notice", "connected", "list"});
    EXPECT_EQ(CountOf(run.out, "list "), 3) << run.out;
    EXPECT_EQ(CountOf(run.out, "list MONITOR\\QBX1234\\card0-DP-1 primary\n"), 2) << run.out;
    EXPECT_NE(run.out.find("list MONITOR\\QBX2222\\card0-DP-2 other\n"), std::string::npos)
        << run.out;
}

// Unplugged: no longer listed, nor primary, and not a word to its DDC/CI
// address any more, while the other monitor answers (and becomes the
// primary one) or none is left.
TEST_F(LibDdcutilHotplugTest, AnUnpluggedMonitorIsNoLongerAsked)
{
    for (const bool secondThere : {true, false})
    {
        SCOPED_TRACE(secondThere ? "another monitor answers" : "the only monitor");
        TwoMonitors(secondThere);
        const Run run =
            ProbeAcross({"list"}, [&] { ASSERT_TRUE(monitors.SetUnplugged(kMonitor, true)); },
                        {"list", "get", "10", "caps", "save", "get", "10", "first"});
        EXPECT_NE(run.out.find("list MONITOR\\QBX1234\\card0-DP-1 primary\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(CountOf(run.out, "card0-DP-1 primary"), 1) << run.out;
        EXPECT_EQ(CountOf(run.out, "failed vcp 10: monitor card0-DP-1 is gone\n"), 2) << run.out;
        EXPECT_NE(run.out.find("failed caps: monitor card0-DP-1 is gone\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("save failed"), std::string::npos) << run.out;
        if (secondThere)
        {
            EXPECT_NE(run.out.find("list MONITOR\\QBX2222\\card0-DP-2 primary\n"),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("first MONITOR\\QBX2222\\card0-DP-2\n"), std::string::npos)
                << run.out;
        }
        else
        {
            EXPECT_NE(run.out.find("list none\n"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("first none\n"), std::string::npos) << run.out;
        }
        EXPECT_EQ(CountOf(run.logAfter, "i2c-5 W 37"), 0) << run.logAfter;
        EXPECT_EQ(CountOf(run.logAfter, "i2c-5 R 37"), 0) << run.logAfter;
    }
}

// A monitor plugged in later, one swapped for another model (unplugged, and
// the other one plugged into the same port) and one unplugged, each change
// waited for as the backend learns of it, and the monitors listed after
// it. `notices`: the library tells of each change, and the probe waits for
// its notice before listing.
LibDdcutilHotplugTest::Run LibDdcutilHotplugTest::PlugSwapAndUnplug()
{
    const auto after = [](const char* notice) {
        return std::vector<std::string>{"notice", notice, "list"};
    };
    return ProbeThrough(
        {"watch", "list"},
        {{[&] { ASSERT_TRUE(monitors.SetUnplugged("SIM-2", false)); }, after("connected")},
         {[&] { ASSERT_TRUE(monitors.SetUnplugged(kMonitor, true)); }, after("disconnected")},
         {[&] {
              ASSERT_TRUE(testsupport::SwapModel(monitors, kMonitor, testsupport::OtherModel()));
              ASSERT_TRUE(monitors.SetUnplugged(kMonitor, false));
          },
          after("connected")},
         {[&] { ASSERT_TRUE(monitors.SetUnplugged("SIM-2", true)); }, after("disconnected")}});
}

// The monitors listed by each "list" of PlugSwapAndUnplug's run, in order.
const std::vector<std::string> kListsThroughTheChanges = {
    // at start
    "list MONITOR\\QBX1234\\card0-DP-1 primary\n",
    // the second one plugged in
    "list MONITOR\\QBX1234\\card0-DP-1 primary\nlist MONITOR\\QBX2222\\card0-DP-2 other\n",
    // the first one unplugged
    "list MONITOR\\QBX2222\\card0-DP-2 primary\n",
    // another model plugged into its port
    "list MONITOR\\QBX5678\\card0-DP-1 primary\nlist MONITOR\\QBX2222\\card0-DP-2 other\n",
    // the second one unplugged
    "list MONITOR\\QBX5678\\card0-DP-1 primary\n",
};

// The "list" lines of a probe's output, one text per "list" call (the
// calls' lines run together: a call lists each monitor).
std::vector<std::string> ListsOf(const std::string& out)
{
    std::vector<std::string> lists;
    bool inList = false;
    std::size_t at = 0;
    while (at < out.size())
    {
        const std::size_t end = std::min(out.find('\n', at), out.size() - 1) + 1;
        const std::string line = out.substr(at, end - at);
        const bool listLine = line.rfind("list ", 0) == 0;
        if (listLine && !inList)
            lists.emplace_back();
        if (listLine)
            lists.back() += line;
        inList = listLine;
        at = end;
    }
    return lists;
}

// libddcutil 2.1 and later watch the displays: each plug, swap and unplug
// is told by the library's notice, on the connector where it happened, and
// the listing after it shows the monitors as they are now. (With 1.4 the
// connectors are compared instead: the next test.)
TEST_F(LibDdcutilHotplugTest, PlugSwapAndUnplugAreFollowedThroughTheLibrarysNotices)
{
    TwoMonitors(false);
    const Run run = PlugSwapAndUnplug();
    if (run.out.find("watch connectors\n") != std::string::npos)
        GTEST_SKIP() << "libddcutil 1.4 does not watch the displays: the connectors are "
                        "compared (PlugSwapAndUnplugAreFollowedThroughTheConnectors)";
    EXPECT_NE(run.out.find("watch notices\n"), std::string::npos) << run.out;
    for (const char* notice :
         {"notice connected card0-DP-2\n", "notice disconnected card0-DP-1\n",
          "notice connected card0-DP-1\n", "notice disconnected card0-DP-2\n"})
        EXPECT_EQ(CountOf(run.out, notice), 1) << notice << run.out;
    EXPECT_EQ(run.out.find("notice none"), std::string::npos) << run.out;
    EXPECT_EQ(ListsOf(run.out), kListsThroughTheChanges) << run.out;
}

// libddcutil 1.4 does not watch the displays (its watch does nothing with
// the kernel's news): the backend compares the DRM connectors at each look,
// and the listing after each change shows the monitors as they are now.
TEST_F(LibDdcutilHotplugTest, PlugSwapAndUnplugAreFollowedThroughTheConnectors)
{
    TwoMonitors(false);
    const Run run = PlugSwapAndUnplug();
    if (run.out.find("watch notices\n") != std::string::npos)
        GTEST_SKIP() << "libddcutil 2 watches the displays itself "
                        "(PlugSwapAndUnplugAreFollowedThroughTheLibrarysNotices)";
    EXPECT_NE(run.out.find("watch connectors\n"), std::string::npos) << run.out;
    EXPECT_EQ(CountOf(run.out, "notice none\n"), 4) << run.out;
    EXPECT_EQ(ListsOf(run.out), kListsThroughTheChanges) << run.out;
}

// Behind a DisplayPort MST hub no connector names its bus (no "ddc" link):
// the monitors are tied to their connectors by the EDID the connectors
// show. Two monitors of one model there are two monitors, each on its own
// connector and reached on its own bus.
TEST_F(LibDdcutilHotplugTest, TwoMonitorsOfOneModelWithoutDdcLinksStayApart)
{
    SimulatedMonitorSetup twin = platform::DefaultSimulatedMonitor();
    twin.section = "Monitor2";
    twin.connector = "SIM-2";
    twin.primary = false;
    for (platform::SimulatedVcpCode& code : twin.vcp)
    {
        if (code.code == 0x10)
            code.current = 35;
    }
    ASSERT_TRUE(monitors.Write({platform::DefaultSimulatedMonitor(), twin}));
    EmulatedI2cOptions options;
    options.ddcLinks = false;
    std::string out;
    Probe({"list", "every", "10"}, options, &out);
    EXPECT_NE(out.find("list MONITOR\\QBX1234\\card0-DP-1 primary\n"), std::string::npos) << out;
    EXPECT_NE(out.find("list MONITOR\\QBX1234\\card0-DP-2 other\n"), std::string::npos) << out;
    EXPECT_NE(out.find("every card0-DP-1 80\n"), std::string::npos) << out;
    EXPECT_NE(out.find("every card0-DP-2 35\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("i2c-"), std::string::npos) << out;
}

// Swapped for another model, or unplugged, on a port without a "ddc" link:
// the new model is listed under its own device ID with its own EDID (the
// library detects again at once), and a monitor is never listed under the
// EDID its connector no longer has, nor under its bus's name.
TEST_F(LibDdcutilHotplugTest, AMonitorSwappedOnAPortWithoutDdcLinkIsTheNewOne)
{
    EmulatedI2cOptions options;
    options.ddcLinks = false;
    const platform::EdidFields other = testsupport::OtherModel();
    const Run run = ProbeAcross(
        {"list"}, [&] { ASSERT_TRUE(testsupport::SwapModel(monitors, kMonitor, other)); },
        {"list", "get", "10", "first", "edid", "get", "10"}, options);
    ExpectSwappedIn(run.out, other);
    EXPECT_EQ(run.out.find("i2c-"), std::string::npos) << run.out;

    const Run gone = ProbeAcross(
        {"list"}, [&] { ASSERT_TRUE(monitors.SetUnplugged(kMonitor, true)); }, {"list", "first"},
        options);
    EXPECT_NE(gone.out.find("list none\n"), std::string::npos) << gone.out;
    EXPECT_NE(gone.out.find("first none\n"), std::string::npos) << gone.out;
}

} // namespace
