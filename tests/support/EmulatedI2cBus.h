#pragma once
// Runs programs on an emulated I2C bus: the real DDC/CI code (libddcutil,
// the ddcutil tool) talks over /dev/i2c-N to the simulated monitors of a
// simulated-monitor ini file (platform/ddc/SimulatedMonitors.h), which
// answer as VESA DDC/CI monitors do. One ini serves the simulation and the
// emulation: what a program sets reaches the file, and a test changes the
// monitor "at its buttons" by editing the file (SimulatedMonitorFile), as
// the simulation's tests do.
//
// Use:
//   testsupport::PrivateUserFolders home;           // libddcutil writes its
//                                                   // capabilities cache
//                                                   // under XDG_CACHE_HOME
//   platform::SimulatedMonitorFile monitors(home.File("monitors.ini"));
//   monitors.Write();                               // or copy a sample ini
//   testsupport::EmulatedI2cOptions options;
//   options.spoilPercent = 20;                      // one reply in five spoiled
//   testsupport::EmulatedI2cBus bus(home.File("i2c"), monitors.Path(), options);
//   ASSERT_TRUE(bus.Ok()) << bus.Error();
//   auto run = bus.Run({"/usr/bin/ddcutil", "getvcp", "10"});   // waits
//   // or start it yourself with bus.Environment() (complete "NAME=value"
//   // list), or inherit it while an EmulatedI2cEnvironment lives:
//   testsupport::EmulatedI2cEnvironment env(bus);   // QProcess, posix_spawn...
//
// The child gets LD_PRELOAD of the emulation library, ASAN_OPTIONS with
// verify_asan_link_order=0 (the library comes before AddressSanitizer's
// runtime in programs built with it; any other options already set are
// kept), the emulation's settings (EmulatedI2cNames.h), and never
// QUILLBRAKE_SIMULATED_MONITORS (our programs take the real libddcutil
// path) nor DISPLAY or XDG_SESSION_TYPE: the emulated system has no display
// server, so libddcutil 2 watches its connectors for plugs and unplugs. The monitors are those of the ini when the bus is made, on buses
// firstBus, firstBus + 1, ... on DRM connectors card0-DP-1, card0-DP-2, ...
// in file order (or on the ports the options name); a monitor unplugged
// (Unplugged=1) still has its port: its bus answers nothing and its
// connector reads "disconnected" with an empty EDID. The connectors
// follow the ini as the kernel follows the cable: a program that reads a
// connector's "status" or "edid" reads the state the ini holds at that
// moment, so a test plugs a monitor in or out
// (SetUnplugged) or swaps it for another model on the same port (SetKey of
// its EDID keys) by editing the ini, and programs see the hotplug as on a
// desktop. The files the emulation shows as /sys and /dev are laid out in
// `folder`.

#include "platform/ddc/SimulatedMonitors.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct EmulatedI2cOptions
{
    // Share of DDC/CI replies spoiled, in percent, chosen by a random
    // sequence drawn from `seed` and the program's run number on this bus
    // (1 for the first program started on it, 2 for the next...): the same
    // seed and the same order of runs spoil the same replies.
    int spoilPercent = 0;
    unsigned seed = 1;
    // Replies always spoiled, counted from 1 in each program (1: the very
    // first reply the program reads).
    std::vector<int> spoilAt;
    // How a reply is spoiled.
    enum class Spoil
    {
        Mixed,       // either, chosen by the random sequence
        BadChecksum, // the checksum byte is wrong
        NullMessage, // the DDC null message instead of the reply
    };
    Spoil spoilKind = Spoil::Mixed;
    // One options set for each way a reply is spoiled (bad checksum, null
    // message), spoiling the replies `at`.
    static std::vector<EmulatedI2cOptions> SpoiledEachWay(const std::vector<int>& at);
    // A reply read sooner than this after its request is the null message.
    int replyDelayMs = 40;
    // A kernel driver holds address 37h: I2C_SLAVE to it fails with EBUSY,
    // I2C_SLAVE_FORCE gets through.
    bool driverHolds37 = false;
    int firstBus = 5;
    // The connectors tie themselves to their buses by a "ddc" link, as
    // those of a graphics card's own ports do. Without it (false) no
    // connector names its bus, as the ports behind a DisplayPort MST hub
    // (whose I2C buses hang off the graphics card) and some drivers' do.
    bool ddcLinks = true;
    // The DRM port of each monitor's connector, in file order ("HDMI-A-1"
    // gives card0-HDMI-A-1); a monitor without one is on DP-<its place>.
    std::vector<std::string> ports;
    // The text of libddcutil's configuration file (ddcutilrc) as the
    // programs find it; the user's own is never read. Empty: the library's
    // defaults.
    std::string ddcutilrc;
};

class EmulatedI2cBus
{
public:
    // Lays out the emulated system in `folder` (made when missing) for the
    // monitors of `monitorsIni`.
    EmulatedI2cBus(std::string folder, std::string monitorsIni, EmulatedI2cOptions options = {});

    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    struct Bus
    {
        int number = 0;               // /dev/i2c-<number>
        std::string drmConnector;     // "card0-DP-1"
        std::string monitorConnector; // the monitor's Connector in the ini
    };
    const std::vector<Bus>& Buses() const { return m_buses; }

    // The variables a child needs on top of the caller's environment
    // (which must not hold QUILLBRAKE_SIMULATED_MONITORS), and the whole
    // environment (the caller's, without QUILLBRAKE_SIMULATED_MONITORS,
    // with these) as "NAME=value" entries.
    std::vector<std::pair<std::string, std::string>> Variables() const;
    std::vector<std::string> Environment() const;

    // The emulation's record of every bus transfer, one line each:
    // "<pid> i2c-N W 37: 51 82 01 10 ac", "... R 37: 6e 88 ... (reply 3
    // spoiled: checksum)", "... NAK". Empty when nothing ran.
    std::string LogPath() const { return m_folder + "/transfers.log"; }
    std::string ReadLog() const;

    struct Result
    {
        bool started = false;
        bool timedOut = false;
        int exitCode = -1; // -1 when a signal ended it
        std::string out;
        std::string err;
    };
    // Runs a program (argv[0] a path) on the bus with Environment() and waits
    // for it, at most `limitMs` (then it is killed: timedOut).
    Result Run(const std::vector<std::string>& argv, int limitMs = 300000) const;

    // Runs this test program again on the bus with only the current test
    // chosen and `name`=`value` in its environment (so that the child knows
    // it is the child: a program takes the emulation only when it starts);
    // fails the current test unless the child ran that one test and passed.
    void RunThisTestAgain(const std::string& name, const std::string& value) const;

private:
    bool LayOut();

    std::string m_folder;
    std::string m_ini;
    EmulatedI2cOptions m_options;
    std::vector<Bus> m_buses;
    std::string m_error;
};

// Another model than the stock monitor, for swaps on the same port:
// product 5678h, "OTHER 27", its own serial, wider red and green
// (0.680,0.320 and 0.265,0.690).
platform::EdidFields OtherModel();

// The monitor on `connector`'s port replaced by `model` (its EDID keys
// written, the VCP state kept): what a user does who unplugs one monitor and
// plugs another into the same port, as programs see it on the bus.
bool SwapModel(const platform::SimulatedMonitorFile& monitors, const std::string& connector,
               const platform::EdidFields& model);

// For its lifetime, this process's environment is the one the bus's
// programs need (Variables() set, QUILLBRAKE_SIMULATED_MONITORS, DISPLAY and
// XDG_SESSION_TYPE removed),
// so that children started in any way inherit it; the old one comes back
// on destruction. The preloaded library takes effect in children only.
class EmulatedI2cEnvironment
{
public:
    explicit EmulatedI2cEnvironment(const EmulatedI2cBus& bus);
    ~EmulatedI2cEnvironment();
    EmulatedI2cEnvironment(const EmulatedI2cEnvironment&) = delete;
    EmulatedI2cEnvironment& operator=(const EmulatedI2cEnvironment&) = delete;

private:
    std::vector<std::unique_ptr<ScopedEnv>> m_saved;
};

// The stock simulated monitor (platform::DefaultSimulatedMonitor) in
// private user folders (libddcutil keeps its caches and reads its
// configuration in the home), written before each test, on buses the test
// makes.
class StockMonitorBusTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(monitors.Write()); }

    // A bus laid out in the home's "i2c" folder.
    EmulatedI2cBus MakeBus(const EmulatedI2cOptions& options = {}) const
    {
        EmulatedI2cBus bus(home.File("i2c"), monitors.Path(), options);
        EXPECT_TRUE(bus.Ok()) << bus.Error();
        return bus;
    }

    PrivateUserFolders home;
    platform::SimulatedMonitorFile monitors{home.File("monitors.ini")};
};

} // namespace testsupport
