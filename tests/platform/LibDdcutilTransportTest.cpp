// The libddcutil backend itself, in a program of the tests (the probe
// helper: CreateLibDdcutilTransport and the calls named on its command
// line) over the emulated I2C bus: what goes over the bus for each call
// when replies are spoiled, when the monitor was found silent, and when a
// kernel driver holds the monitor's address.

#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/EmulatedI2cBus.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

using testsupport::CountOf;
using testsupport::EmulatedI2cBus;
using testsupport::EmulatedI2cOptions;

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

} // namespace
