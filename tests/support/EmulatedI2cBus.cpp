/*
 * Builds a fake sysfs and /dev tree under a folder for one graphics card, whose i2c buses mirror
 * the monitors of a simulated-monitor ini file, and gives programs an environment that preloads
 * the emulation library aimed at that tree. The constructor lays the tree out once and records any
 * failure in m_error. Variables() encodes the buses, connectors and spoiling options;
 * Environment() merges them into this process's variables for children, and Run() spawns a program
 * with them and collects its output. EmulatedI2cEnvironment applies the same variables to this
 * process while it lives, and RunThisTestAgain reruns the current test in a child.
 */
#include "tests/support/EmulatedI2cBus.h"

#include "platform/Clock.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "tests/support/EmulatedI2cNames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Environment() walks this to copy the current process's variables.
extern char** environ;

#ifndef QB_EMULATED_I2C_LIBRARY
#error "QB_EMULATED_I2C_LIBRARY names the emulation library (tests/CMakeLists.txt)"
#endif

namespace testsupport {

namespace fs = std::filesystem;
namespace names = emulated_i2c;

namespace {

// The graphics card the buses hang on (an Intel one, driver i915), as its
// folders and links are in /sys.
constexpr const char* kCard = "sys/devices/pci0000:00/0000:00:02.0";

// Truncates, so laying the tree out over an earlier one rewrites each file instead of appending to
// it.
bool WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// create_symlink throws when the link path already exists, so any old link is removed first; a
// failed removal is ignored, while a failed create throws into the constructor's catch.
void Link(const std::string& target, const fs::path& link)
{
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(target, link);
}

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

EmulatedI2cBus::EmulatedI2cBus(std::string folder, std::string monitorsIni,
                               EmulatedI2cOptions options)
    : m_folder(std::move(folder)), m_ini(std::move(monitorsIni)), m_options(std::move(options))
{
    // Drops trailing slashes so that paths built as m_folder + "/run-..." get one separator:
    // "tmp/x//" becomes "tmp/x", while a lone "/" is kept.
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();
    // Filesystem calls throw on failure; catching here keeps the object usable, with the reason in
    // m_error.
    try
    {
        LayOut();
    }
    catch (const std::exception& e)
    {
        m_error = std::string("cannot lay out the emulated system: ") + e.what();
    }
}

bool EmulatedI2cBus::LayOut()
{
    // Used only to read each monitor's EDID as the simulation reports it at layout time.
    platform::SimulatedDdcTransport transport(m_ini, platform::SystemClock());
    // Every monitor of the file has its port, plugged in or not: bus
    // numbers and connectors follow the file's order.
    const std::vector<std::string> ports = platform::SimulatedMonitorFile(m_ini).Connectors();
    if (ports.empty())
    {
        m_error = "no monitors in " + m_ini;
        return false;
    }
    // Each PhysicalMonitor carries only its connector name, in the file's order.
    std::vector<platform::PhysicalMonitor> ordered;
    for (const std::string& port : ports)
    {
        platform::PhysicalMonitor m;
        m.connector = port;
        ordered.push_back(m);
    }

    // Absolute, so the tree stays reachable whatever working directory the spawned programs have.
    const fs::path root = fs::absolute(m_folder);
    fs::create_directories(root / "dev");
    const fs::path card = root / kCard;
    fs::create_directories(card / "drm/card0");
    fs::create_directories(root / "sys/bus/pci/drivers/i915");
    fs::create_directories(root / "sys/module/i915");
    fs::create_directories(root / "sys/module/i2c_dev");
    fs::create_directories(root / "sys/bus/i2c/devices");
    fs::create_directories(root / "sys/class/drm");
    fs::create_directories(root / "sys/class/i2c-dev");
    WriteText(card / "class", "0x030000\n");
    WriteText(card / "vendor", "0x8086\n");
    WriteText(card / "device", "0x3e92\n");
    WriteText(card / "boot_vga", "1\n");
    // Relative links, as sysfs uses them, resolve inside the tree wherever it lies: from the card
    // folder, three levels up reach sys, then bus/pci/drivers/i915.
    Link("../../../bus/pci/drivers/i915", card / "driver");
    Link("../../../../module/i915", root / "sys/bus/pci/drivers/i915/module");
    Link("../../devices/pci0000:00/0000:00:02.0/drm/card0", root / "sys/class/drm/card0");
    WriteText(root / "ddcutilrc", m_options.ddcutilrc);

    // Cleared so that another layout pass does not append a second set of buses.
    m_buses.clear();
    for (std::size_t i = 0; i < ordered.size(); ++i)
    {
        Bus bus;
        // Numbers run from firstBus in file order: with firstBus 3, the second monitor sits on
        // i2c-4.
        bus.number = m_options.firstBus + static_cast<int>(i);
        // An empty or missing entry in options.ports falls back to DP-(index+1): with no ports
        // given, the third monitor gets card0-DP-3.
        bus.drmConnector = "card0-" + (i < m_options.ports.size() && !m_options.ports[i].empty()
                                           ? m_options.ports[i]
                                           : "DP-" + std::to_string(i + 1));
        bus.monitorConnector = ordered[i].connector;
        const std::string n = "i2c-" + std::to_string(bus.number);
        // Adapter names letter the buses from b: index 0 is named "i915 gmbus dpb", index 1 "dpc".
        const std::string name = std::string("i915 gmbus dp") + static_cast<char>('b' + i) + "\n";

        // The adapter and its i2c-dev device.
        const fs::path adapter = card / n;
        fs::create_directories(adapter / "i2c-dev" / n);
        WriteText(adapter / "name", name);
        Link("../../0000:00:02.0", adapter / "device");
        Link("../../../../bus/i2c", adapter / "subsystem");
        WriteText(adapter / "i2c-dev" / n / "name", name);
        WriteText(adapter / "i2c-dev" / n / "dev", "89:" + std::to_string(bus.number) + "\n");
        Link("../../../../../../class/i2c-dev", adapter / "i2c-dev" / n / "subsystem");
        Link("../../../devices/pci0000:00/0000:00:02.0/" + n, root / "sys/bus/i2c/devices" / n);
        Link("../../devices/pci0000:00/0000:00:02.0/" + n + "/i2c-dev/" + n,
             root / "sys/class/i2c-dev" / n);
        WriteText(root / "dev" / n, "");

        // The connector, its EDID as the kernel read it, and its bus.
        const fs::path connector = card / "drm/card0" / bus.drmConnector;
        fs::create_directories(connector);
        // As the kernel shows it now; the emulation keeps both files in step
        // with the ini from then on (a monitor unplugged, plugged in or
        // swapped there).
        std::vector<std::uint8_t> edid;
        // A monitor the file lists as unplugged gives present false; its edid file then holds
        // whatever GetEdid left in edid, and its status reads disconnected.
        const bool present = transport.GetEdid(ordered[i], &edid);
        WriteText(connector / "edid", std::string(edid.begin(), edid.end()));
        WriteText(connector / "status", present ? "connected\n" : "disconnected\n");
        WriteText(connector / "enabled", "enabled\n");
        WriteText(connector / "dpms", "On\n");
        // Points from the connector folder up three levels to the card folder's i2c-N adapter.
        if (m_options.ddcLinks)
            Link("../../../" + n, connector / "ddc");
        Link("../../devices/pci0000:00/0000:00:02.0/drm/card0/" + bus.drmConnector,
             root / "sys/class/drm" / bus.drmConnector);
        m_buses.push_back(bus);
    }
    return true;
}

// Lists are joined by commas with none trailing: buses 3 and 4 on monitors A and B give "3=A,4=B"
// and drm connectors "card0-DP-1,card0-DP-2".
std::vector<std::pair<std::string, std::string>> EmulatedI2cBus::Variables() const
{
    std::string buses;
    std::string drmConnectors;
    for (const Bus& b : m_buses)
    {
        buses += (buses.empty() ? "" : ",") + std::to_string(b.number) + '=' + b.monitorConnector;
        drmConnectors += (drmConnectors.empty() ? "" : ",") + b.drmConnector;
    }
    std::string spoilAt;
    for (int at : m_options.spoilAt)
        spoilAt += (spoilAt.empty() ? "" : ",") + std::to_string(at);
    // Any kind other than BadChecksum or NullMessage is sent as "mixed".
    const char* kind = m_options.spoilKind == EmulatedI2cOptions::Spoil::BadChecksum   ? "checksum"
                       : m_options.spoilKind == EmulatedI2cOptions::Spoil::NullMessage ? "null"
                                                                                       : "mixed";
    // ASan checks that its runtime comes first in the preload list; with the emulation library put
    // in front of the caller's LD_PRELOAD, that check is switched off, appended to the caller's
    // own ASAN_OPTIONS.
    std::string asan = "verify_asan_link_order=0";
    if (const char* old = std::getenv("ASAN_OPTIONS"); old != nullptr && *old != '\0')
        asan = std::string(old) + ':' + asan;
    std::string preload = QB_EMULATED_I2C_LIBRARY;
    if (const char* old = std::getenv("LD_PRELOAD"); old != nullptr && *old != '\0')
        preload += std::string(":") + old;
    return {
        {"LD_PRELOAD", preload},
        {"ASAN_OPTIONS", asan},
        {names::kRootEnv, fs::absolute(m_folder).string()},
        {names::kMonitorsEnv, fs::absolute(m_ini).string()},
        {names::kBusesEnv, buses},
        {names::kDrmConnectorsEnv, drmConnectors},
        {names::kSpoilPercentEnv, std::to_string(m_options.spoilPercent)},
        {names::kSpoilAtEnv, spoilAt},
        {names::kSeedEnv, std::to_string(m_options.seed)},
        {names::kSpoilKindEnv, kind},
        {names::kReplyDelayEnv, std::to_string(m_options.replyDelayMs)},
        {names::kDriverHolds37Env, m_options.driverHolds37 ? "1" : "0"},
        {names::kLogEnv, fs::absolute(LogPath()).string()},
    };
}

namespace {

// What the bus's programs never inherit: the simulated-monitor choice (they
// take the libddcutil path), and the display server. The emulated system
// has none, as a console has none: its monitors are plugged in and out as
// the kernel's connectors show them, which is what libddcutil 2 watches
// there; with a display server it would wait for that server's news of
// the outputs, which knows nothing of the emulated monitors.
constexpr std::array<const char*, 3> kNotInherited = {"QUILLBRAKE_SIMULATED_MONITORS", "DISPLAY",
                                                      "XDG_SESSION_TYPE"};

} // namespace

// Copies environ minus every name in kNotInherited or set by Variables(), then appends the
// Variables() pairs, so each emulation variable appears once with its emulation value.
std::vector<std::string> EmulatedI2cBus::Environment() const
{
    const auto variables = Variables();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = std::find(kNotInherited.begin(), kNotInherited.end(), name) !=
                        kNotInherited.end();
        for (const auto& [n, v] : variables)
            replaced = replaced || n == name;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [n, v] : variables)
        env.push_back(n + '=' + v);
    return env;
}

std::string EmulatedI2cBus::ReadLog() const
{
    return ReadAll(LogPath());
}

EmulatedI2cBus::Result EmulatedI2cBus::Run(const std::vector<std::string>& argv, int limitMs) const
{
    // The process ID plus a counter shared by all calls give each run its own files, even across
    // threads: e.g. run-1234-1.out, then run-1234-2.out.
    static std::atomic<int> runs{0};
    const std::string stem =
        m_folder + "/run-" + std::to_string(getpid()) + '-' + std::to_string(++runs);
    const std::string outPath = stem + ".out";
    const std::string errPath = stem + ".err";

    std::vector<std::string> env = Environment();
    std::vector<char*> envp;
    // envp and argp point into env and args, which outlive posix_spawn; args is a copy because the
    // caller's const strings give no writable char*.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null; output and errors go to this run's files and are read
    // back once the child ends.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Result result;
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path; an empty argv leaves started
    // false without spawning.
    result.started = !argp.empty() && argp[0] != nullptr &&
                     posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!result.started)
        return result;

    // Polls every 5 ms. On timeout the child is killed and then reaped, so no zombie is left
    // behind.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    for (;;)
    {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        // A waitpid error ends the wait; status -1 marks it so that no exit code is taken from it.
        if (done < 0)
        {
            status = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            result.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal, killed after the deadline, or lost to a waitpid error leaves
    // exitCode as Result initialises it.
    if (!result.timedOut && status != -1 && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    // Read even after a timeout, so whatever the child wrote before it was killed is returned.
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}

EmulatedI2cEnvironment::EmulatedI2cEnvironment(const EmulatedI2cBus& bus)
{
    // Made before anything changes: Variables() builds on the caller's
    // LD_PRELOAD and ASAN_OPTIONS.
    const auto variables = bus.Variables();
    // The kNotInherited names are pushed first, so the destructor's reverse order handles the
    // emulation variables before them.
    for (const char* name : kNotInherited)
        m_saved.push_back(std::make_unique<ScopedEnv>(name));
    for (const auto& [name, value] : variables)
        m_saved.push_back(std::make_unique<ScopedEnv>(name, value));
}

// Popping one at a time fixes the reverse order, which clear() does not promise.
EmulatedI2cEnvironment::~EmulatedI2cEnvironment()
{
    // Back in the reverse order of setting.
    while (!m_saved.empty())
        m_saved.pop_back();
}

// One option set per spoil kind, BadChecksum and then NullMessage, both spoiling the same
// positions at, with every other option at its default; no set uses the mixed kind.
std::vector<EmulatedI2cOptions> EmulatedI2cOptions::SpoiledEachWay(const std::vector<int>& at)
{
    std::vector<EmulatedI2cOptions> each;
    for (const Spoil kind : {Spoil::BadChecksum, Spoil::NullMessage})
    {
        EmulatedI2cOptions options;
        options.spoilAt = at;
        options.spoilKind = kind;
        each.push_back(options);
    }
    return each;
}

// Reruns only the current test in a child of this same binary, with name=value set here first so
// that Environment(), which copies environ, passes it on along with the emulation variables.
void EmulatedI2cBus::RunThisTestAgain(const std::string& name, const std::string& value) const
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const ScopedEnv child(name, value);
    // /proc/self/exe gives this binary's path, which posix_spawn needs because it does not search
    // PATH.
    const Result run = Run({fs::read_symlink("/proc/self/exe").string(), filter});
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // A filter that matches no test still exits 0, so the summary line is what proves that the one
    // test ran and passed.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << "the child ran no test\n"
                                                                       << run.out;
}

// A second model that differs from a default EdidFields in product, serial numbers, name, and red
// and green points; maker, blue and white keep their defaults.
platform::EdidFields OtherModel()
{
    platform::EdidFields other;
    other.product = 0x5678;
    other.serialNumber = 2704;
    other.name = "OTHER 27";
    other.serial = "OTH2704";
    other.redX = 0.680;
    other.redY = 0.320;
    other.greenX = 0.265;
    other.greenY = 0.690;
    return other;
}

bool SwapModel(const platform::SimulatedMonitorFile& monitors, const std::string& connector,
               const platform::EdidFields& model)
{
    char product[8];
    // Product is written as four uppercase hex digits, so 0x5678 gives "5678"; points get four
    // decimals, so 0.680 and 0.320 give "0.6800,0.3200".
    std::snprintf(product, sizeof product, "%04X", static_cast<unsigned>(model.product));
    const auto xy = [](double x, double y) {
        char text[40];
        std::snprintf(text, sizeof text, "%.4f,%.4f", x, y);
        return std::string(text);
    };
    const std::pair<const char*, std::string> keys[] = {
        {"Maker", model.maker},
        {"Product", product},
        {"SerialNumber", std::to_string(model.serialNumber)},
        {"Name", model.name},
        {"Serial", model.serial},
        {"Red", xy(model.redX, model.redY)},
        {"Green", xy(model.greenX, model.greenY)},
        {"Blue", xy(model.blueX, model.blueY)},
        {"White", xy(model.whiteX, model.whiteY)},
    };
    // Out while its keys change, so that nobody reads half of one model
    // and half of the other.
    bool ok = monitors.SetUnplugged(connector, true);
    for (const auto& [key, value] : keys)
        ok = monitors.SetKey(connector, key, value) && ok;
    // The connector is plugged back in even when a key failed; the result is true only if both
    // plug changes and every key succeeded.
    return monitors.SetUnplugged(connector, false) && ok;
}

} // namespace testsupport
