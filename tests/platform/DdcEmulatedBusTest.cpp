// The emulated I2C bus checked with an independent DDC/CI implementation:
// Debian's ddcutil tool (the same 1.4.1 code as libddcutil) talks over it
// to the simulated monitor's model and must see the monitor the ini file
// describes, read and write its settings, and get every answer right with
// its default retries when replies are spoiled.

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/EmulatedI2cBus.h"
#include "tests/support/EmulatedI2cNames.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace platform;
using testsupport::CountOf;
using testsupport::EmulatedI2cBus;
using testsupport::EmulatedI2cOptions;

namespace {

constexpr const char* kDdcutil = "/usr/bin/ddcutil";
constexpr const char* kMonitor = "SIM-1"; // the stock monitor's connector

std::string Hex2(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The stock monitor in a private home (libddcutil keeps its caches and
// reads its configuration there) on an emulated bus made by each test.
class EmulatedI2cBusTest : public testsupport::StockMonitorBusTest
{
protected:
    // "VCP 10 C 80 100", as `getvcp <code> --terse` prints a continuous
    // feature, from the model's state.
    std::string TerseContinuous(std::uint8_t code)
    {
        const auto v = monitors.ReadVcp(kMonitor, code);
        EXPECT_TRUE(v.has_value());
        return "VCP " + Hex2(code) + " C " + std::to_string(v ? v->current : -1) + ' ' +
               std::to_string(v ? v->maximum : -1);
    }

    std::uint16_t Current(std::uint8_t code)
    {
        const auto v = monitors.ReadVcp(kMonitor, code);
        return v ? v->current : 0xFFFF;
    }

    std::vector<std::uint8_t> Edid()
    {
        SimulatedDdcTransport transport(monitors.Path(), SystemClock());
        PhysicalMonitor m;
        m.connector = kMonitor;
        std::vector<std::uint8_t> edid;
        EXPECT_TRUE(transport.GetEdid(m, &edid));
        return edid;
    }
};

// The same with Debian's ddcutil tool to run on the bus.
class DdcEmulatedBusTest : public EmulatedI2cBusTest
{
protected:
    void SetUp() override
    {
        if (access(kDdcutil, X_OK) != 0)
            GTEST_SKIP() << "the ddcutil tool is not installed (Debian package ddcutil)";
        EmulatedI2cBusTest::SetUp();
    }

    // Runs ddcutil on the bus; the run must end with code 0 unless told.
    EmulatedI2cBus::Result Ddcutil(const EmulatedI2cBus& bus, std::vector<std::string> args,
                                   bool mustSucceed = true)
    {
        args.insert(args.begin(), kDdcutil);
        EmulatedI2cBus::Result r = bus.Run(args);
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        if (mustSucceed)
        {
            std::string command;
            for (const std::string& a : args)
                command += ' ' + a;
            EXPECT_EQ(r.exitCode, 0) << command << "\nout:\n" << r.out << "\nerr:\n" << r.err;
        }
        return r;
    }
};

// The EDID as `detect --verbose` dumps it ("+0010   01 1e ...   .....").
std::vector<std::uint8_t> DumpedEdid(const std::string& out)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::string offset;
        if (!(words >> offset) || offset.size() != 5 || offset[0] != '+' ||
            offset.find_first_not_of("0123456789abcdef", 1) != std::string::npos)
            continue;
        for (int i = 0; i < 16; ++i)
        {
            unsigned b = 0;
            if (words >> std::hex >> b)
                bytes.push_back(static_cast<std::uint8_t>(b));
        }
    }
    return bytes;
}

// A line of ddcutil's report: the label, blanks, then the value.
bool Reports(const std::string& out, const std::string& label, const std::string& value)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t at = line.find(label);
        if (at == std::string::npos)
            continue;
        const std::size_t start = line.find_first_not_of(' ', at + label.size());
        if (start != std::string::npos && line.compare(start, value.size(), value) == 0)
            return true;
    }
    return false;
}

TEST_F(DdcEmulatedBusTest, DetectFindsTheMonitorOnItsBusWithItsEdid)
{
    const EmulatedI2cBus bus = MakeBus();
    ASSERT_EQ(bus.Buses().size(), 1u);
    EXPECT_EQ(bus.Buses()[0].number, 5);
    EXPECT_EQ(bus.Buses()[0].drmConnector, "card0-DP-1");

    const auto r = Ddcutil(bus, {"detect", "--verbose"});
    EXPECT_NE(r.out.find("Display 1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Invalid display"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("I2C bus:  /dev/i2c-5"), std::string::npos) << r.out;
    EXPECT_TRUE(Reports(r.out, "DRM connector:", "card0-DP-1")) << r.out;
    EXPECT_TRUE(Reports(r.out, "Mfg id:", "QBX")) << r.out;
    EXPECT_TRUE(Reports(r.out, "Model:", "QB SIM 24")) << r.out;
    EXPECT_TRUE(Reports(r.out, "Product code:", "4660  (0x1234)")) << r.out;
    EXPECT_TRUE(Reports(r.out, "Serial number:", "SIM0001")) << r.out;
    EXPECT_TRUE(Reports(r.out, "VCP version:", "2.2")) << r.out;
    EXPECT_EQ(DumpedEdid(r.out), Edid()) << r.out;
}

// Each monitor of the file on a bus of its own, in file order.
TEST_F(DdcEmulatedBusTest, TwoMonitorsOnTwoBuses)
{
    SimulatedMonitorSetup first = DefaultSimulatedMonitor();
    SimulatedMonitorSetup second = DefaultSimulatedMonitor();
    second.section = "Monitor2";
    second.connector = "SIM-2";
    second.primary = false;
    second.edid.name = "QB SIM 27";
    second.edid.product = 0x2345;
    ASSERT_TRUE(monitors.Write({first, second}));
    ASSERT_TRUE(monitors.FrontPanelChange("SIM-2", 0x10, 31));
    const EmulatedI2cBus bus = MakeBus();
    ASSERT_EQ(bus.Buses().size(), 2u);
    EXPECT_EQ(bus.Buses()[1].number, 6);
    EXPECT_EQ(bus.Buses()[1].drmConnector, "card0-DP-2");
    EXPECT_EQ(bus.Buses()[1].monitorConnector, "SIM-2");

    const auto detect = Ddcutil(bus, {"detect"});
    const std::size_t second_at = detect.out.find("Display 2");
    ASSERT_NE(second_at, std::string::npos) << detect.out;
    EXPECT_TRUE(Reports(detect.out.substr(0, second_at), "Model:", "QB SIM 24")) << detect.out;
    EXPECT_TRUE(Reports(detect.out.substr(second_at), "I2C bus:", "/dev/i2c-6")) << detect.out;
    EXPECT_TRUE(Reports(detect.out.substr(second_at), "DRM connector:", "card0-DP-2"))
        << detect.out;
    EXPECT_TRUE(Reports(detect.out.substr(second_at), "Model:", "QB SIM 27")) << detect.out;
    EXPECT_NE(Ddcutil(bus, {"--bus", "6", "getvcp", "10", "--terse"}).out.find("VCP 10 C 31 100"),
              std::string::npos);
    EXPECT_NE(Ddcutil(bus, {"--bus", "5", "getvcp", "10", "--terse"}).out.find("VCP 10 C 80 100"),
              std::string::npos);
}

TEST_F(DdcEmulatedBusTest, CapabilitiesAreTheIniString)
{
    // A string of several 32-byte fragments, as real monitors send.
    const auto caps = monitors.Key(kMonitor, "Capabilities");
    ASSERT_TRUE(caps.has_value());
    ASSERT_GT(caps->size(), 100u);
    const EmulatedI2cBus bus = MakeBus();
    const auto r = Ddcutil(bus, {"capabilities", "--verbose"});
    EXPECT_NE(r.out.find("Unparsed capabilities string: " + *caps + '\n'), std::string::npos)
        << r.out;
}

TEST_F(DdcEmulatedBusTest, GetvcpReadsTheMonitorsCurrentState)
{
    const EmulatedI2cBus bus = MakeBus();
    // A change at the monitor's buttons is what the next read sees.
    ASSERT_TRUE(monitors.FrontPanelChange(kMonitor, 0x12, 33));
    for (std::uint8_t code : {0x10, 0x12, 0x16, 0x18, 0x1A})
    {
        const auto r = Ddcutil(bus, {"getvcp", Hex2(code), "--terse"});
        EXPECT_NE(r.out.find(TerseContinuous(code) + '\n'), std::string::npos)
            << "code " << Hex2(code) << ":\n"
            << r.out;
    }
    // Non-continuous: the preset (5 of 0Dh) and the technology type.
    EXPECT_NE(Ddcutil(bus, {"getvcp", "14", "--terse"}).out.find("VCP 14 CNC x00 x0d x00 x05"),
              std::string::npos);
    EXPECT_NE(Ddcutil(bus, {"getvcp", "B6", "--terse"}).out.find("VCP B6 SNC x03"),
              std::string::npos);
}

TEST_F(DdcEmulatedBusTest, SetvcpAndSaveReachTheIniWithTheModelsSideEffects)
{
    // The same writes on a copy through the simulation give the state the
    // emulation must reach: one model behind both.
    const std::string copy = home.File("copy.ini");
    std::filesystem::copy_file(monitors.Path(), copy);
    {
        SimulatedDdcTransport simulation(copy, SystemClock());
        PhysicalMonitor m;
        m.connector = kMonitor;
        ASSERT_TRUE(simulation.SetVcp(m, 0x10, 55));
        ASSERT_TRUE(simulation.SetVcp(m, 0x14, 0x04));
    }
    const SimulatedMonitorFile expected(copy);

    const EmulatedI2cBus bus = MakeBus();
    Ddcutil(bus, {"setvcp", "10", "55"});
    Ddcutil(bus, {"setvcp", "14", "0x04"});
    Ddcutil(bus, {"scs"});
    for (std::uint8_t code : {0x10, 0x14, 0x16, 0x18, 0x1A, 0x0C})
    {
        const auto want = expected.ReadVcp(kMonitor, code);
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(Current(code), want->current) << "code " << Hex2(code);
    }
    const auto counters = monitors.Counters(kMonitor);
    ASSERT_TRUE(counters.has_value());
    EXPECT_EQ(counters->saves, 1);
}

// Spoiled replies (a wrong checksum or the null message), by share and by
// position: ddcutil's default retries get every answer right, and the
// record shows the replies were spoiled as asked.
struct SpoilCase
{
    const char* name;
    int percent;
    std::vector<int> at;
    EmulatedI2cOptions::Spoil kind;
    unsigned seed;
};

void PrintTo(const SpoilCase& c, std::ostream* os)
{
    *os << c.name;
}

class DdcEmulatedSpoiledRepliesTest : public DdcEmulatedBusTest,
                                      public ::testing::WithParamInterface<SpoilCase>
{};

TEST_P(DdcEmulatedSpoiledRepliesTest, EveryAnswerIsRight)
{
    const SpoilCase& c = GetParam();
    EmulatedI2cOptions options;
    options.spoilPercent = c.percent;
    options.spoilAt = c.at;
    options.spoilKind = c.kind;
    options.seed = c.seed;
    const EmulatedI2cBus bus = MakeBus(options);

    const auto caps = monitors.Key(kMonitor, "Capabilities");
    ASSERT_TRUE(caps.has_value());
    int commands = 0;
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_NE(Ddcutil(bus, {"detect"}).out.find("Model:                QB SIM 24"),
                  std::string::npos);
        const auto r = Ddcutil(bus, {"capabilities", "--verbose"});
        EXPECT_NE(r.out.find("Unparsed capabilities string: " + *caps + '\n'), std::string::npos)
            << r.out << r.err << bus.ReadLog();
        commands += 2;
        for (std::uint8_t code : {0x10, 0x12, 0x16, 0x18, 0x1A})
        {
            const std::uint16_t value = static_cast<std::uint16_t>(20 + 10 * round + code % 7);
            Ddcutil(bus, {"setvcp", Hex2(code), std::to_string(value)});
            EXPECT_EQ(Current(code), value) << "code " << Hex2(code);
            const auto r = Ddcutil(bus, {"getvcp", Hex2(code), "--terse"});
            EXPECT_NE(r.out.find(TerseContinuous(code) + '\n'), std::string::npos)
                << "code " << Hex2(code) << ":\n"
                << r.out << r.err;
            commands += 2;
        }
    }
    EXPECT_EQ(commands, 24);

    const std::string log = bus.ReadLog();
    const int checksums = CountOf(log, "spoiled: checksum");
    const int nulls = CountOf(log, "spoiled: null message");
    if (c.percent > 0)
    {
        // About one reply in five (of well over a hundred).
        const int replies = CountOf(log, "(reply ");
        EXPECT_GT(checksums + nulls, replies * c.percent / 200) << replies << " replies";
        EXPECT_LT(checksums + nulls, replies * c.percent * 2 / 100) << replies << " replies";
    }
    for (int at : c.at)
        EXPECT_NE(log.find("(reply " + std::to_string(at) + " spoiled: "), std::string::npos)
            << "reply " << at;
    if (c.kind == EmulatedI2cOptions::Spoil::BadChecksum)
    {
        EXPECT_EQ(nulls, 0);
    }
    if (c.kind == EmulatedI2cOptions::Spoil::NullMessage)
    {
        EXPECT_EQ(checksums, 0);
    }
    if (c.kind == EmulatedI2cOptions::Spoil::Mixed && c.percent > 0)
    {
        EXPECT_GT(checksums, 0);
        EXPECT_GT(nulls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shares, DdcEmulatedSpoiledRepliesTest,
    ::testing::Values(
        SpoilCase{"TwentyPercentMixed", 20, {}, EmulatedI2cOptions::Spoil::Mixed, 1},
        SpoilCase{"TwentyPercentOtherSeed", 20, {}, EmulatedI2cOptions::Spoil::Mixed, 7},
        SpoilCase{"FirstReplyBadChecksum", 0, {1}, EmulatedI2cOptions::Spoil::BadChecksum, 1},
        SpoilCase{"FirstRepliesNull", 0, {1, 2, 3}, EmulatedI2cOptions::Spoil::NullMessage, 1}),
    [](const ::testing::TestParamInfo<SpoilCase>& info) { return info.param.name; });

TEST_F(DdcEmulatedBusTest, EdidOnlyMonitorIsFoundButDoesNotAnswerDdcCi)
{
    ASSERT_TRUE(monitors.SetNoAnswer(kMonitor, true));
    const EmulatedI2cBus bus = MakeBus();
    const auto detect = Ddcutil(bus, {"detect"}, false);
    EXPECT_NE(detect.out.find("Invalid display"), std::string::npos) << detect.out;
    // 1.4 says "DDC communication failed", 2.x "does not support DDC/CI".
    EXPECT_TRUE(detect.out.find("DDC communication failed") != std::string::npos ||
                detect.out.find("does not support DDC/CI") != std::string::npos)
        << detect.out;
    EXPECT_TRUE(Reports(detect.out, "Model:", "QB SIM 24")) << detect.out;
    EXPECT_NE(Ddcutil(bus, {"getvcp", "10"}, false).exitCode, 0);
    // Address 37h never acknowledged: no exchange reached the model.
    EXPECT_EQ(CountOf(bus.ReadLog(), "W 37: 51"), 0);
}

TEST_F(DdcEmulatedBusTest, RepliesReadBeforeTheMonitorIsReadyAreNullMessages)
{
    // A monitor that needs longer than the library waits before reading.
    EmulatedI2cOptions options;
    options.replyDelayMs = 10000;
    const EmulatedI2cBus bus = MakeBus(options);
    const auto r = Ddcutil(bus, {"getvcp", "10", "--terse"}, false);
    EXPECT_EQ(r.out.find("VCP 10 C"), std::string::npos) << r.out;
    const std::string log = bus.ReadLog();
    EXPECT_GT(CountOf(log, "read too early"), 0);
    EXPECT_EQ(CountOf(log, "(reply "), 0);
}

// The library's configuration is the emulated system's: the test's text,
// never a ddcutilrc of the user's.
TEST_F(DdcEmulatedBusTest, TheConfigurationFileIsTheEmulationsOwn)
{
    std::filesystem::create_directories(home.File("config/ddcutil"));
    testsupport::WriteTextFile(home.File("config/ddcutil/ddcutilrc"),
                               "[ddcutil]\noptions: --terse\n");
    EXPECT_NE(Ddcutil(MakeBus(), {"getvcp", "10"}).out.find("VCP code 0x10"), std::string::npos);
    EmulatedI2cOptions options;
    options.ddcutilrc = "[ddcutil]\noptions: --terse\n";
    EXPECT_NE(Ddcutil(MakeBus(options), {"getvcp", "10"}).out.find(TerseContinuous(0x10) + '\n'),
              std::string::npos);
}

// The programs' own libddcutil backend, in a program built as they are
// (with AddressSanitizer), over the bus: the emulation loads beside the
// sanitizer's runtime and serves the library as it serves the tool.
TEST_F(EmulatedI2cBusTest, LibddcutilBackendInASanitizedProgramTalksToTheMonitor)
{
    const EmulatedI2cBus bus = MakeBus();
    const auto caps = monitors.Key(kMonitor, "Capabilities");
    ASSERT_TRUE(caps.has_value());
    const auto r = bus.Run(
        {QB_DDC_PROBE, "tech", "get", "10", "get", "08", "set", "12", "61", "caps", "save"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string hex;
    for (std::uint8_t b : Edid())
        hex += Hex2(b);
    for (char& c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& line :
         {std::string("monitor MONITOR\\QBX1234\\card0-DP-1 card0-DP-1"), "edid " + hex,
          std::string("technology 3"), std::string("vcp 10 80 100 0"), std::string("set 12 61 ok"),
          "caps " + *caps, std::string("save ok")})
        EXPECT_NE(r.out.find(line + '\n'), std::string::npos) << line << "\nin:\n"
                                                              << r.out << r.err;
    EXPECT_EQ(Current(0x12), 61);
    const auto counters = monitors.Counters(kMonitor);
    ASSERT_TRUE(counters.has_value());
    EXPECT_EQ(counters->saves, 1);
}

// Programs started by other means inherit the bus while an
// EmulatedI2cEnvironment lives; the simulated-monitor choice is away
// meanwhile, so they take the libddcutil path, and comes back after.
TEST_F(EmulatedI2cBusTest, AnInheritedEnvironmentCarriesTheBus)
{
    const testsupport::ScopedEnv simulated("QUILLBRAKE_SIMULATED_MONITORS", monitors.Path());
    const EmulatedI2cBus bus = MakeBus();
    {
        const testsupport::EmulatedI2cEnvironment env(bus);
        EXPECT_EQ(std::getenv("QUILLBRAKE_SIMULATED_MONITORS"), nullptr);
        platform::Process probe; // the caller's environment
        ASSERT_TRUE(probe.Start({QB_DDC_PROBE, "get", "10"}));
        ASSERT_EQ(probe.Wait(std::chrono::minutes(5)), platform::WaitResult::Exited);
        EXPECT_EQ(probe.ExitCode(), 0);
    }
    ASSERT_NE(std::getenv("QUILLBRAKE_SIMULATED_MONITORS"), nullptr);
    EXPECT_EQ(std::string(std::getenv("QUILLBRAKE_SIMULATED_MONITORS")), monitors.Path());
    EXPECT_EQ(std::getenv(testsupport::emulated_i2c::kRootEnv), nullptr);
    EXPECT_GT(CountOf(bus.ReadLog(), "W 37: 51 82 01 10"), 0);
}

// ------------------------------------------------- the bus byte by byte

// Bytes read from the bus as the transfer program prints them.
std::string RecvText(const std::vector<std::uint8_t>& bytes)
{
    std::string text = "recv";
    for (std::uint8_t b : bytes)
    {
        char two[4];
        std::snprintf(two, sizeof two, " %02x", b);
        text += two;
    }
    return text;
}

// A reply as the monitor sends it (source 6Eh, length, data, checksum over
// 50h and every byte before it), padded with zeros to `size` bytes, as the
// transfer program prints it.
std::string ReplyText(const std::vector<std::uint8_t>& data, std::size_t size = 12,
                      std::uint8_t spoil = 0)
{
    std::vector<std::uint8_t> bytes{0x6E, static_cast<std::uint8_t>(0x80 | data.size())};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint8_t sum = 0x50;
    for (std::uint8_t b : bytes)
        sum ^= b;
    bytes.push_back(sum ^ spoil);
    bytes.resize(std::max(size, bytes.size()), 0);
    return RecvText(bytes);
}

const std::string kNull = ReplyText({});

// The Get VCP Feature reply of a continuous code.
std::string VcpReply(std::uint8_t code, std::uint16_t current, std::uint16_t maximum,
                     std::uint8_t spoil = 0)
{
    return ReplyText({0x02, 0x00, code, 0x00, static_cast<std::uint8_t>(maximum >> 8),
                      static_cast<std::uint8_t>(maximum & 0xFF),
                      static_cast<std::uint8_t>(current >> 8),
                      static_cast<std::uint8_t>(current & 0xFF)},
                     12, spoil);
}

class EmulatedI2cTransfersTest : public EmulatedI2cBusTest
{
protected:
    // Runs the transfer program on bus 5 and gives its output lines.
    std::vector<std::string> Transfers(const EmulatedI2cBus& bus, std::vector<std::string> ops)
    {
        ops.insert(ops.begin(), {QB_I2C_TRANSFERS, "/dev/i2c-5"});
        const auto r = bus.Run(ops);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    using Lines = std::vector<std::string>;
};

TEST_F(EmulatedI2cTransfersTest, AReplyIsReadyAfterTheMonitorsDelayAndOnlyOnce)
{
    {
        // A monitor far slower than the reader: the reply is not ready.
        EmulatedI2cOptions slow;
        slow.replyDelayMs = 60000;
        const EmulatedI2cBus bus = MakeBus(slow);
        EXPECT_EQ(Transfers(bus, {"ddc", "0110", "recv", "37", "12"}), (Lines{"ddc ok", kNull}));
    }
    const EmulatedI2cBus bus = MakeBus();
    EXPECT_EQ(Transfers(bus, {"ddc", "0110", "sleep", "50", "recv", "37", "12", // in time
                              "recv", "37", "12"}),                             // nothing asked
              (Lines{"ddc ok", VcpReply(0x10, 80, 100), kNull}));
}

TEST_F(EmulatedI2cTransfersTest, TheMonitorAnswersEachKindOfRequest)
{
    const auto caps = monitors.Key(kMonitor, "Capabilities");
    ASSERT_TRUE(caps.has_value());
    std::vector<std::uint8_t> first{0xE3, 0x00, 0x00};
    first.insert(first.end(), caps->begin(), caps->begin() + 32);
    std::vector<std::uint8_t> last{0xE3, static_cast<std::uint8_t>(caps->size() >> 8),
                                   static_cast<std::uint8_t>(caps->size() & 0xFF)};
    const std::string offsetEnd = Hex2(static_cast<unsigned>(caps->size() >> 8)) +
                                  Hex2(static_cast<unsigned>(caps->size() & 0xFF));
    const EmulatedI2cBus bus = MakeBus();
    EXPECT_EQ(
        Transfers(bus,
                  {"ddc", "01EE",           "sleep", "50", "recv", "37", "12", // unsupported code
                   "ddc", "F30000",         "sleep", "50", "recv", "37", "39",
                   "ddc", "F3" + offsetEnd, "sleep", "50", "recv", "37", "39",
                   "ddc", "0310002A",       "sleep", "50", "recv", "37", "12",
                   "ddc", "0110",           "sleep", "50", "recv", "37", "12"}),
        (Lines{"ddc ok", ReplyText({0x02, 0x01, 0xEE, 0, 0, 0, 0, 0}), "ddc ok",
               ReplyText(first, 39), "ddc ok", ReplyText(last, 39), "ddc ok",
               kNull, // a write has no reply
               "ddc ok", VcpReply(0x10, 42, 100)}));
    EXPECT_EQ(Current(0x10), 42);
}

TEST_F(EmulatedI2cTransfersTest, ARequestWithAWrongChecksumIsIgnored)
{
    const EmulatedI2cBus bus = MakeBus();
    // Get VCP 10h with the checksum off by one: acknowledged, never answered.
    EXPECT_EQ(Transfers(bus, {"send", "37", "51820110ad", "sleep", "50", "recv", "37", "12", "send",
                              "37", "51820110ac", "sleep", "50", "recv", "37", "12"}),
              (Lines{"send ok", kNull, "send ok", VcpReply(0x10, 80, 100)}));
    const auto counters = monitors.Counters(kMonitor);
    ASSERT_TRUE(counters.has_value());
    EXPECT_EQ(counters->exchanges, 1);
}

TEST_F(EmulatedI2cTransfersTest, TheEdidAt50hAndNothingAtOtherAddresses)
{
    const EmulatedI2cBus bus = MakeBus();
    EXPECT_EQ(Transfers(bus, {"send", "50", "00", "recv", "50", "128", "send", "40", "00", "recv",
                              "3a", "1"}),
              (Lines{"send ok", RecvText(Edid()), "send error " + std::to_string(ENXIO),
                     "recv error " + std::to_string(ENXIO)}));
}

// A monitor that answers its EDID only leaves 37h unacknowledged; an
// unplugged one answers nothing.
TEST_F(EmulatedI2cTransfersTest, EdidOnlyAndUnpluggedMonitors)
{
    const EmulatedI2cBus bus = MakeBus();
    const std::vector<std::uint8_t> edid = Edid();
    ASSERT_TRUE(monitors.SetNoAnswer(kMonitor, true));
    const std::string nak = " error " + std::to_string(ENXIO);
    EXPECT_EQ(Transfers(bus, {"send", "37", "00", "ddc", "0110", "recv", "37", "12", "send", "50",
                              "00", "recv", "50", "128"}),
              (Lines{"send" + nak, "ddc" + nak, "recv" + nak, "send ok", RecvText(edid)}));
    ASSERT_TRUE(monitors.SetNoAnswer(kMonitor, false));
    ASSERT_TRUE(monitors.SetUnplugged(kMonitor, true));
    EXPECT_EQ(Transfers(bus, {"send", "50", "00", "ddc", "0110"}),
              (Lines{"send" + nak, "ddc" + nak}));
}

TEST_F(EmulatedI2cTransfersTest, AnInjectedFailureLosesTheReply)
{
    ASSERT_TRUE(monitors.SetFailNext(kMonitor, 1));
    const EmulatedI2cBus bus = MakeBus();
    EXPECT_EQ(Transfers(bus, {"ddc", "0110", "sleep", "50", "recv", "37", "12", "ddc", "0110",
                              "sleep", "50", "recv", "37", "12"}),
              (Lines{"ddc ok", kNull, "ddc ok", VcpReply(0x10, 80, 100)}));
}

// "Save current settings" written at the address set with I2C_SLAVE, or
// with I2C_SLAVE_FORCE where a kernel driver holds 37h.
TEST_F(EmulatedI2cTransfersTest, SaveCurrentSettingsThroughTheSlaveAddress)
{
    const std::string save = "51810c" + Hex2(0x6E ^ 0x51 ^ 0x81 ^ 0x0C);
    for (const bool held : {false, true})
    {
        EmulatedI2cOptions options;
        options.driverHolds37 = held;
        const EmulatedI2cBus bus = MakeBus(options);
        // Where I2C_SLAVE fails the address stays unset: nothing acknowledges.
        const Lines first = held ? Lines{"slave error " + std::to_string(EBUSY),
                                         "write error " + std::to_string(ENXIO)}
                                 : Lines{"slave ok", "write ok"};
        Lines expected = first;
        expected.insert(expected.end(), {"force ok", "write ok"});
        EXPECT_EQ(Transfers(bus, {"slave", "37", "write", save, "force", "37", "write", save}),
                  expected)
            << (held ? "held" : "free");
    }
    const auto counters = monitors.Counters(kMonitor);
    ASSERT_TRUE(counters.has_value());
    EXPECT_EQ(counters->saves, 3);
}

struct PositionCase
{
    const char* name;
    EmulatedI2cOptions::Spoil kind;
    std::uint8_t checksumSpoil; // 0: the null message
};

void PrintTo(const PositionCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmulatedI2cSpoilPositionTest : public EmulatedI2cTransfersTest,
                                     public ::testing::WithParamInterface<PositionCase>
{};

TEST_P(EmulatedI2cSpoilPositionTest, OnlyTheChosenReplyIsSpoiled)
{
    EmulatedI2cOptions options;
    options.spoilAt = {2};
    options.spoilKind = GetParam().kind;
    const EmulatedI2cBus bus = MakeBus(options);
    const std::string spoiled =
        GetParam().checksumSpoil != 0 ? VcpReply(0x10, 80, 100, GetParam().checksumSpoil) : kNull;
    std::vector<std::string> ops;
    for (int i = 0; i < 3; ++i)
        ops.insert(ops.end(), {"ddc", "0110", "sleep", "50", "recv", "37", "12"});
    EXPECT_EQ(Transfers(bus, ops), (Lines{"ddc ok", VcpReply(0x10, 80, 100), "ddc ok", spoiled,
                                          "ddc ok", VcpReply(0x10, 80, 100)}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EmulatedI2cSpoilPositionTest,
    ::testing::Values(PositionCase{"BadChecksum", EmulatedI2cOptions::Spoil::BadChecksum, 0x5A},
                      PositionCase{"NullMessage", EmulatedI2cOptions::Spoil::NullMessage, 0}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

} // namespace
