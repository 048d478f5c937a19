// ZEPH, the program itself, on the real DDC/CI library (libddcutil) over an
// emulated I2C bus with the stock simulated monitor behind it, replies
// spoiled as real monitors and cables spoil them: it finds the monitor,
// reads its capabilities and makes its first profile within 10 s, follows
// each preset change made at the monitor's buttons within 10 s, and its
// profiles are those it makes on the simulated monitor for the same
// settings. A monitor that does not answer DDC/CI (EDID only) leaves it
// searching, as the simulated one that does not answer does.
//
// The 10 s are what a user waits for; the agent needs about 3.5 s for its
// first profile and 2 s to follow a change on an idle machine.

#ifdef QB_ZEPH_BINARY

#include "platform/ColorDirectory.h"
#include "platform/Md5.h"
#include "platform/Registry.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/agent/AgentTestApplication.h"
#include "tests/support/EmulatedI2cBus.h"
#include "tests/support/RealColord.h"
#include "tests/support/TestEnv.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::CountOf;
using testsupport::EmulatedI2cBus;
using testsupport::EmulatedI2cOptions;
using testsupport::PrivateUserFolders;

namespace {

constexpr const char* kConnector = "SIM-1"; // the stock monitor in the ini
constexpr const char* kCard = "card0-DP-1"; // its connector on the emulated bus
constexpr std::uint8_t kPreset = 0x14;
constexpr std::uint16_t kPreset9300K = 8;
constexpr std::uint16_t kPreset6500K = 5;
constexpr int kUserLimitMs = 10000;
// How long a monitor that does not answer is watched.
constexpr int kSearchWatchMs = 8000;

using Bytes = std::vector<char>;

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An ICC profile without what depends on the moment it was made: the
// header's date and time (bytes 24-35) and its profile ID (84-99, an MD5
// over the rest).
Bytes WithoutDate(Bytes profile)
{
    for (std::size_t i = 24; i < 36 && i < profile.size(); ++i)
        profile[i] = 0;
    for (std::size_t i = 84; i < 100 && i < profile.size(); ++i)
        profile[i] = 0;
    return profile;
}

std::string DeviceId(const std::string& connector)
{
    return "MONITOR\\QBX1234\\" + connector;
}

// The searches a trace tells of: those written, and those counted after
// one written ("(the 4 entries above repeated 57 more times)").
int Searches(const std::string& trace)
{
    int searches = CountOf(trace, "-SEARCH_MONITOR\n");
    const std::string repeated = " entries above repeated ";
    for (std::size_t at = trace.find(repeated); at != std::string::npos;
         at = trace.find(repeated, at + 1))
        searches += std::atoi(trace.c_str() + at + repeated.size());
    return searches;
}

bool WaitFor(const std::function<bool()>& done, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// One run of the agent in private user folders, on the simulated monitor
// or the emulated bus, with the monitor's file of `folders`.
class AgentRun
{
public:
    AgentRun(PrivateUserFolders& folders, QProcessEnvironment environment, std::string device)
        : m_folders(folders), m_device(std::move(device))
    {
        std::filesystem::create_directories(folders.File("config/Quillbrake/ZEPH"));
        testsupport::WriteTextFile(folders.File("config/Quillbrake/ZEPH/ZEPH_D.INI"),
                                   "[FILEOUT]\nFILEOUT_FLG=1\n");
        // The main program has freed the channel.
        EXPECT_TRUE(platform::RegistryStore().SetDword("Software\\QUILLBRAKE\\CHROMIVEL\\DDCCI",
                                                       "State", 0));
        m_agent.setProcessEnvironment(environment);
        m_agent.setProcessChannelMode(QProcess::ForwardedChannels);
        m_agent.start(QStringLiteral(QB_ZEPH_BINARY), {});
        EXPECT_TRUE(m_agent.waitForStarted());
        m_started = std::chrono::steady_clock::now();
    }

    ~AgentRun() { Stop(); }

    void Stop()
    {
        if (m_agent.state() == QProcess::NotRunning)
            return;
        m_agent.terminate();
        EXPECT_TRUE(m_agent.waitForFinished(60000));
        EXPECT_EQ(m_agent.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_agent.exitCode(), 0);
    }

    std::string Trace() const
    {
        return testsupport::ReadTextFile(m_folders.File("config/Quillbrake/ZEPH/fprintf.txt"));
    }

    std::string Profile() const { return platform::DefaultDisplayProfile(m_device); }

    // Waits (up to the user's 10 s) for a profile other than `old`; its
    // name, or empty.
    std::string WaitForProfileOtherThan(const std::string& old)
    {
        WaitFor([&] { return !Profile().empty() && Profile() != old; }, kUserLimitMs);
        const std::string now = Profile();
        return now != old ? now : std::string();
    }

    std::int64_t ElapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - m_started)
            .count();
    }

private:
    PrivateUserFolders& m_folders;
    std::string m_device;
    testsupport::ScopedCoreApplication m_application;
    QProcess m_agent;
    std::chrono::steady_clock::time_point m_started;
};

// Lets the agent search a monitor that does not answer: until its first
// search is in the trace, then as long again and at least the watch, so
// that a loaded machine, where each search takes longer, still sees more.
// A search's entries are one round, written when the round ends; searches
// that repeat it are counted at the log's end.
void WatchTheSearches(const AgentRun& agent)
{
    const auto start = std::chrono::steady_clock::now();
    WaitFor([&] { return agent.Trace().find("-SEARCH_MONITOR\n") != std::string::npos; },
            3 * kUserLimitMs);
    const auto first = std::chrono::steady_clock::now() - start;
    std::this_thread::sleep_for(
        std::max<std::chrono::steady_clock::duration>(first, std::chrono::milliseconds(kSearchWatchMs)));
}

// The entries of the first search written, without their times and with
// each failed DDC/CI probe as "DDC/CI failed" (libddcutil fails a monitor
// that does not answer at the open, the simulation at the first request).
std::string FirstSearch(const std::string& trace)
{
    std::string search;
    bool inside = false;
    std::size_t at = 0;
    while (at < trace.size())
    {
        std::size_t end = trace.find('\n', at);
        end = end == std::string::npos ? trace.size() : end + 1;
        std::string line = trace.substr(at, end - at);
        at = end;
        const std::size_t dash = line.find('-');
        if (dash != std::string::npos)
            line.erase(0, dash + 1);
        if (line == "SEARCH_MONITOR\n")
            inside = true;
        if (line.rfind("DDC/CI ", 0) == 0 && line.find(" failed") != std::string::npos)
            line = "DDC/CI failed\n";
        if (!inside)
            continue;
        search += line;
        if (line.rfind("SET_TIMER:SEARCH_MONITOR", 0) == 0)
            break;
    }
    return search;
}

QProcessEnvironment EnvironmentOf(const std::vector<std::string>& entries)
{
    QProcessEnvironment environment;
    for (const std::string& entry : entries)
    {
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            environment.insert(QString::fromStdString(entry.substr(0, eq)),
                               QString::fromStdString(entry.substr(eq + 1)));
    }
    return environment;
}

// The profiles the agent makes for the stock monitor on 6500K and then
// 9300K (set at the monitor's buttons), by preset.
using Profiles = std::map<std::uint16_t, Bytes>;

// Follows the monitor from its first profile (6500K) to 9300K and back;
// the profiles by preset, the trace after.
struct Followed
{
    Profiles profiles;
    std::string trace;
};

Followed FollowPresets(AgentRun& agent, const platform::SimulatedMonitorFile& monitors)
{
    Followed out;
    const std::string first = agent.WaitForProfileOtherThan("");
    EXPECT_FALSE(first.empty()) << "no profile after " << agent.ElapsedMs() << " ms\n"
                                << agent.Trace();
    if (first.empty())
        return out;
    out.profiles[kPreset6500K] = ReadBytes(platform::ResolveProfilePath(first));
    std::string last = first;
    for (const std::uint16_t preset : {kPreset9300K, kPreset6500K})
    {
        SCOPED_TRACE(preset);
        EXPECT_TRUE(monitors.FrontPanelChange(kConnector, kPreset, preset));
        const std::string next = agent.WaitForProfileOtherThan(last);
        EXPECT_FALSE(next.empty()) << "the change was not followed within 10 s\n" << agent.Trace();
        if (next.empty())
            break;
        out.profiles[preset] = ReadBytes(platform::ResolveProfilePath(next));
        last = next;
    }
    out.trace = agent.Trace();
    return out;
}

// Private user folders with the stock monitor's file, for one run.
struct RunFolders
{
    RunFolders() : monitors(folders.File("monitors.ini")) { EXPECT_TRUE(monitors.Write()); }

    QProcessEnvironment Simulated() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(platform::kSimulatedMonitorsEnv,
                           QString::fromStdString(monitors.Path()));
        return environment;
    }

    std::unique_ptr<EmulatedI2cBus> Bus(const EmulatedI2cOptions& options) const
    {
        auto bus = std::make_unique<EmulatedI2cBus>(folders.File("i2c"), monitors.Path(), options);
        EXPECT_TRUE(bus->Ok()) << bus->Error();
        EXPECT_EQ(bus->Buses().size(), 1u);
        if (!bus->Buses().empty())
        {
            EXPECT_EQ(bus->Buses()[0].drmConnector, kCard);
        }
        return bus;
    }

    PrivateUserFolders folders;
    platform::SimulatedMonitorFile monitors;
};

// What the agent makes on the simulated monitor: the reference, made once.
const Profiles& SimulatedProfiles()
{
    static const Profiles profiles = [] {
        RunFolders setup;
        AgentRun agent(setup.folders, setup.Simulated(), DeviceId(kConnector));
        return FollowPresets(agent, setup.monitors).profiles;
    }();
    return profiles;
}

TEST(ZephEmulatedBusTest, FollowsTheMonitorThroughSpoiledReplies)
{
    const Profiles& reference = SimulatedProfiles();
    ASSERT_EQ(reference.size(), 2u);
    for (const int percent : {0, 10, 20})
    {
        SCOPED_TRACE(std::to_string(percent) + " % spoiled");
        EmulatedI2cOptions options;
        options.spoilPercent = percent;
        options.seed = 51u + static_cast<unsigned>(percent);
        RunFolders setup;
        const auto bus = setup.Bus(options);
        AgentRun agent(setup.folders, EnvironmentOf(bus->Environment()), DeviceId(kCard));
        const Followed followed = FollowPresets(agent, setup.monitors);
        agent.Stop();
        // The capabilities were read, the first time.
        EXPECT_NE(followed.trace.find("GetCapabilityString_Success"), std::string::npos)
            << followed.trace;
        EXPECT_EQ(followed.trace.find("GetCapabilityString_Error"), std::string::npos)
            << followed.trace;
        ASSERT_EQ(followed.profiles.size(), 2u);
        for (const auto& [preset, profile] : followed.profiles)
        {
            SCOPED_TRACE(preset);
            ASSERT_GT(profile.size(), 128u);
            EXPECT_TRUE(WithoutDate(profile) == WithoutDate(reference.at(preset)))
                << "not the profile made on the simulated monitor";
        }
    }
}

// One spoiled reply, the very first the library reads (its detection's
// check of DDC/CI): the agent still finds the monitor at once.
TEST(ZephEmulatedBusTest, OneSpoiledFirstReplyCostsNoSearch)
{
    for (const EmulatedI2cOptions& options : EmulatedI2cOptions::SpoiledEachWay({1}))
    {
        SCOPED_TRACE(options.spoilKind == EmulatedI2cOptions::Spoil::BadChecksum ? "bad checksum"
                                                                                 : "null message");
        RunFolders setup;
        const auto bus = setup.Bus(options);
        AgentRun agent(setup.folders, EnvironmentOf(bus->Environment()), DeviceId(kCard));
        EXPECT_FALSE(agent.WaitForProfileOtherThan("").empty())
            << "no profile after " << agent.ElapsedMs() << " ms\n"
            << agent.Trace();
        agent.Stop();
        const std::string trace = agent.Trace();
        EXPECT_EQ(trace.find("MonitorConnectStatus = 1"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("NOT_CONNECT"), std::string::npos) << trace;
        EXPECT_NE(bus->ReadLog().find("spoiled"), std::string::npos) << "nothing was spoiled";
    }
}

// The desktop's colour daemon made colord's device for the monitor before
// ZEPH starts, under its own name for the output and with the MD5 of the
// connector's EDID: GNOME (mutter) names the kernel's HDMI-A-1 "HDMI-1",
// the X11 intel driver names DP-1 "DP1", amdgpu's "DisplayPort-0". Within
// 10 s of ZEPH's start its profile is that device's default, and the trace
// says which device took it and how it was found.
TEST(ZephEmulatedBusTest, ItsProfileBecomesTheDefaultOfTheDesktopsColordDevice)
{
    const struct
    {
        const char* desktop;
        const char* port;
        const char* output;
    } desktops[] = {
        {"GNOME (mutter), HDMI", "HDMI-A-1", "HDMI-1"},
        {"X11, intel driver", "DP-1", "DP1"},
        {"X11, amdgpu driver", "DP-1", "DisplayPort-0"},
    };
    for (const auto& d : desktops)
    {
        SCOPED_TRACE(d.desktop);
        RunFolders setup;
        testsupport::RealColord colord;
        if (!colord.SkipReason().empty())
            GTEST_SKIP() << colord.SkipReason();
        EmulatedI2cOptions options;
        options.ports = {d.port};
        const EmulatedI2cBus bus(setup.folders.File("i2c"), setup.monitors.Path(), options);
        ASSERT_TRUE(bus.Ok()) << bus.Error();
        const std::string card = std::string("card0-") + d.port;
        ASSERT_EQ(bus.Buses().at(0).drmConnector, card);
        std::vector<std::uint8_t> edid;
        {
            platform::SimulatedDdcTransport transport(setup.monitors.Path(),
                                                      platform::SystemClock());
            platform::PhysicalMonitor monitor;
            monitor.connector = kConnector;
            ASSERT_TRUE(transport.GetEdid(monitor, &edid));
        }
        const std::string md5 = platform::Md5Hex(edid);
        const std::string device = colord.CreateDisplayDevice(
            d.output, "normal", {{"OutputEdidMd5", md5}, {"OutputPriority", "primary"}});
        ASSERT_FALSE(device.empty());

        AgentRun agent(setup.folders, EnvironmentOf(bus.Environment()), DeviceId(card));
        const std::string first = agent.WaitForProfileOtherThan("");
        ASSERT_FALSE(first.empty()) << agent.Trace();
        const std::string path = platform::ResolveProfilePath(first);
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::vector<std::string> files = colord.DeviceProfileFiles(device);
                return !files.empty() && files.front() == path;
            },
            static_cast<int>(std::max<std::int64_t>(0, kUserLimitMs - agent.ElapsedMs()))))
            << "not the device's default within 10 s\n"
            << colord.Colormgr({"get-devices"}) << agent.Trace();
        agent.Stop();
        EXPECT_NE(agent.Trace().find("colord device " + device + " (found by OutputEdidMd5 " + md5 +
                                     ") has the profile as its default"),
                  std::string::npos)
            << agent.Trace();
    }
}

// ZEPH started before the desktop made colord's device for the monitor
// (mutter's, found by the EDID's MD5): once the device appears, ZEPH's
// profile becomes its default within 10 s, and the trace says which device
// took it. The ICC folder, which the desktop's colour daemon watches, saw
// only the profiles' own names arrive, no temporary.
TEST(ZephEmulatedBusTest, ADeviceTheDesktopMakesLaterGetsTheProfileAndTheTraceSaysSo)
{
    RunFolders setup;
    testsupport::RealColord colord;
    if (!colord.SkipReason().empty())
        GTEST_SKIP() << colord.SkipReason();
    EmulatedI2cOptions options;
    options.ports = {"HDMI-A-1"};
    const EmulatedI2cBus bus(setup.folders.File("i2c"), setup.monitors.Path(), options);
    ASSERT_TRUE(bus.Ok()) << bus.Error();
    const std::string card = "card0-HDMI-A-1";
    ASSERT_EQ(bus.Buses().at(0).drmConnector, card);
    std::string icc;
    ASSERT_TRUE(platform::ColorDirectory(icc));
    testsupport::FolderArrivals arrivals(icc);

    AgentRun agent(setup.folders, EnvironmentOf(bus.Environment()), DeviceId(card));
    const std::string first = agent.WaitForProfileOtherThan("");
    ASSERT_FALSE(first.empty()) << agent.Trace();
    const std::string path = platform::ResolveProfilePath(first);
    ASSERT_TRUE(
        WaitFor([&] { return agent.Trace().find("colord has no device") != std::string::npos; },
                kUserLimitMs))
        << agent.Trace();

    std::vector<std::uint8_t> edid;
    {
        platform::SimulatedDdcTransport transport(setup.monitors.Path(), platform::SystemClock());
        platform::PhysicalMonitor monitor;
        monitor.connector = kConnector;
        ASSERT_TRUE(transport.GetEdid(monitor, &edid));
    }
    const std::string md5 = platform::Md5Hex(edid);
    const std::string device = colord.CreateDisplayDevice(
        "HDMI-1", "normal", {{"OutputEdidMd5", md5}, {"OutputPriority", "primary"}});
    ASSERT_FALSE(device.empty());
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<std::string> files = colord.DeviceProfileFiles(device);
            return !files.empty() && files.front() == path;
        },
        kUserLimitMs))
        << "not the device's default within 10 s\n"
        << colord.Colormgr({"get-devices"}) << agent.Trace();
    const std::string line = "colord device " + device + " (found by OutputEdidMd5 " + md5 +
                             ") has the profile " + path + " as its default (restored for " +
                             DeviceId(card) + ")\n";
    EXPECT_TRUE(
        WaitFor([&] { return agent.Trace().find(line) != std::string::npos; }, kUserLimitMs))
        << agent.Trace();
    agent.Stop();
    const std::vector<std::string> names = arrivals.Names();
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names)
        EXPECT_NE(name.front(), '.') << "a temporary appeared in the ICC folder: " << name;
}

// A monitor with an EDID but no DDC/CI: the agent makes no profile and
// keeps searching, on the emulated bus as on the simulated monitor.
TEST(ZephEmulatedBusTest, AMonitorWithoutDdcCiLeavesTheAgentSearching)
{
    std::map<std::string, std::string> traces;
    {
        RunFolders setup;
        ASSERT_TRUE(setup.monitors.SetNoAnswer(kConnector, true));
        AgentRun agent(setup.folders, setup.Simulated(), DeviceId(kConnector));
        WatchTheSearches(agent);
        EXPECT_EQ(agent.Profile(), "");
        agent.Stop();
        traces["simulated"] = agent.Trace();
    }
    {
        RunFolders setup;
        ASSERT_TRUE(setup.monitors.SetNoAnswer(kConnector, true));
        const auto bus = setup.Bus({});
        AgentRun agent(setup.folders, EnvironmentOf(bus->Environment()), DeviceId(kCard));
        WatchTheSearches(agent);
        EXPECT_EQ(agent.Profile(), "");
        agent.Stop();
        traces["emulated"] = agent.Trace();
    }
    for (const auto& [name, trace] : traces)
    {
        SCOPED_TRACE(name);
        EXPECT_NE(trace.find("MonitorConnectStatus = 1"), std::string::npos) << trace;
        EXPECT_NE(trace.find("Serch Monitor Start"), std::string::npos) << trace;
        EXPECT_GE(Searches(trace), 2) << trace;
        // Each search like the one before: written once, then counted.
        EXPECT_EQ(CountOf(trace, "-SEARCH_MONITOR\n"), 1) << trace;
        EXPECT_EQ(trace.find("ChangeColorProfile_Start"), std::string::npos) << trace;
    }
    // A search is the same probes on either side.
    EXPECT_EQ(FirstSearch(traces["emulated"]), FirstSearch(traces["simulated"]))
        << traces["emulated"] << traces["simulated"];
}

// The laptop docked at the office and at home: ZEPH running all along, the
// monitor on card0-DP-1 unplugged for 4 s and another model plugged into the
// same port, its preset changed meanwhile at its buttons. The new model gets
// its own profile within 10 s, made from its own EDID (the profile ZEPH makes
// for it on the simulated monitor), under its own device ID; the first
// monitor's association is untouched, and is its own again (its profile
// bytes as they were) when it comes back.
TEST(ZephEmulatedBusTest, FollowsAMonitorSwappedOnTheSamePort)
{
    const std::string firstDevice = DeviceId(kCard);
    const std::string otherDevice = "MONITOR\\QBX5678\\card0-DP-1";
    Bytes reference;
    {
        RunFolders setup;
        platform::SimulatedMonitorSetup other = platform::DefaultSimulatedMonitor();
        other.edid = testsupport::OtherModel();
        ASSERT_TRUE(setup.monitors.Write({other}));
        ASSERT_TRUE(setup.monitors.FrontPanelChange(kConnector, kPreset, kPreset9300K));
        AgentRun agent(setup.folders, setup.Simulated(), "MONITOR\\QBX5678\\SIM-1");
        const std::string name = agent.WaitForProfileOtherThan("");
        ASSERT_EQ(name, "9300K_22_QBX5678.icm") << agent.Trace();
        reference = ReadBytes(platform::ResolveProfilePath(name));
    }

    RunFolders setup;
    const auto bus = setup.Bus({});
    AgentRun agent(setup.folders, EnvironmentOf(bus->Environment()), firstDevice);
    ASSERT_EQ(agent.WaitForProfileOtherThan(""), "6500K_22_QBX1234.icm") << agent.Trace();
    const Bytes first = ReadBytes(platform::ResolveProfilePath("6500K_22_QBX1234.icm"));

    ASSERT_TRUE(setup.monitors.SetUnplugged(kConnector, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    ASSERT_TRUE(setup.monitors.FrontPanelChange(kConnector, kPreset, kPreset9300K));
    ASSERT_TRUE(testsupport::SwapModel(setup.monitors, kConnector, testsupport::OtherModel()));
    const auto plugged = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return !platform::DefaultDisplayProfile(otherDevice).empty(); },
                        kUserLimitMs))
        << agent.Trace();
    EXPECT_EQ(platform::DefaultDisplayProfile(otherDevice), "9300K_22_QBX5678.icm")
        << agent.Trace();
    const Bytes made = ReadBytes(platform::ResolveProfilePath("9300K_22_QBX5678.icm"));
    EXPECT_TRUE(WithoutDate(made) == WithoutDate(reference))
        << "not the profile of the new model's own EDID";
    EXPECT_EQ(platform::DefaultDisplayProfile(firstDevice), "6500K_22_QBX1234.icm");
    EXPECT_TRUE(platform::DisplayProfiles(firstDevice) ==
                std::vector<std::string>{"6500K_22_QBX1234.icm"});
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - plugged)
                  .count(),
              kUserLimitMs);

    // Back home... back at the office: the first monitor, on 6500K.
    ASSERT_TRUE(setup.monitors.SetUnplugged(kConnector, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    ASSERT_TRUE(setup.monitors.FrontPanelChange(kConnector, kPreset, kPreset6500K));
    ASSERT_TRUE(testsupport::SwapModel(setup.monitors, kConnector, platform::EdidFields{}));
    EXPECT_EQ(platform::DefaultDisplayProfile(firstDevice), "6500K_22_QBX1234.icm")
        << "its own profile at once";
    EXPECT_TRUE(WaitFor(
        [&] { return CountOf(agent.Trace(), "-> QB SIM 24 " + firstDevice + "\n") >= 1; },
        kUserLimitMs))
        << agent.Trace();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    agent.Stop();
    const std::string trace = agent.Trace();
    EXPECT_EQ(platform::DefaultDisplayProfile(firstDevice), "6500K_22_QBX1234.icm") << trace;
    EXPECT_TRUE(WithoutDate(ReadBytes(platform::ResolveProfilePath("6500K_22_QBX1234.icm"))) ==
                WithoutDate(first));
    EXPECT_EQ(platform::DefaultDisplayProfile(otherDevice), "9300K_22_QBX5678.icm") << trace;
    EXPECT_NE(trace.find("Monitor changed: QB SIM 24 " + firstDevice + " -> OTHER 27 " +
                         otherDevice + "\n"),
              std::string::npos)
        << trace;
    // No profile under one device made with the other model's EDID.
    EXPECT_EQ(trace.find("9300K_22_QBX1234"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("6500K_22_QBX5678"), std::string::npos) << trace;
}

// Two monitors on the bus, the stock one and a second model ("SECOND",
// product 2222h, wide gamut) on card0-DP-2, plugged in or not at the start.
void WriteTwoMonitors(const platform::SimulatedMonitorFile& monitors, bool secondPlugged)
{
    platform::SimulatedMonitorSetup second = platform::DefaultSimulatedMonitor();
    second.section = "Monitor2";
    second.connector = "SIM-2";
    second.primary = false;
    second.edid.product = 0x2222;
    second.edid.name = "SECOND";
    second.edid.serial = "SEC0002";
    // Primaries of its own, so that its profile is its own (a profile of
    // the same colorimetry already installed would be taken instead).
    second.edid.redX = 0.675;
    second.edid.redY = 0.315;
    second.edid.greenX = 0.270;
    second.edid.greenY = 0.680;
    second.unplugged = !secondPlugged;
    ASSERT_TRUE(monitors.Write({platform::DefaultSimulatedMonitor(), second}));
}

// A second monitor plugged in after ZEPH started is found within 10 s, as
// one there at the start is: named in the trace, while ZEPH keeps serving
// the primary one.
TEST(ZephEmulatedBusTest, FindsAMonitorPluggedInLater)
{
    RunFolders setup;
    WriteTwoMonitors(setup.monitors, false);
    auto bus = std::make_unique<EmulatedI2cBus>(setup.folders.File("i2c"), setup.monitors.Path());
    ASSERT_TRUE(bus->Ok()) << bus->Error();
    ASSERT_EQ(bus->Buses().size(), 2u);
    AgentRun agent(setup.folders, EnvironmentOf(bus->Environment()), DeviceId(kCard));
    ASSERT_EQ(agent.WaitForProfileOtherThan(""), "6500K_22_QBX1234.icm") << agent.Trace();
    const std::string named = "Monitor connected: SECOND MONITOR\\QBX2222\\card0-DP-2\n";
    EXPECT_EQ(CountOf(agent.Trace(), named), 0) << agent.Trace();

    ASSERT_TRUE(setup.monitors.SetUnplugged("SIM-2", false));
    EXPECT_TRUE(WaitFor([&] { return CountOf(agent.Trace(), named) == 1; }, kUserLimitMs))
        << agent.Trace();
    // And served where it is the primary one: the first monitor unplugged.
    ASSERT_TRUE(setup.monitors.SetUnplugged(kConnector, true));
    EXPECT_TRUE(WaitFor(
        [&] {
            return platform::DefaultDisplayProfile("MONITOR\\QBX2222\\card0-DP-2") ==
                   "6500K_22_QBX2222.icm";
        },
        kUserLimitMs))
        << agent.Trace();
    agent.Stop();
    EXPECT_EQ(platform::DefaultDisplayProfile(DeviceId(kCard)), "6500K_22_QBX1234.icm");
}

// Unplugged, the monitor is no longer primary and gets no exchange: not a
// transfer to its DDC/CI address once ZEPH has noticed, whether another
// monitor answers (and is served then) or none is left (ZEPH searching, its
// detections paced).
TEST(ZephEmulatedBusTest, LeavesAnUnpluggedMonitorAlone)
{
    for (const bool secondThere : {false, true})
    {
        SCOPED_TRACE(secondThere ? "another monitor answers" : "the only monitor");
        RunFolders setup;
        WriteTwoMonitors(setup.monitors, secondThere);
        auto bus =
            std::make_unique<EmulatedI2cBus>(setup.folders.File("i2c"), setup.monitors.Path());
        ASSERT_TRUE(bus->Ok()) << bus->Error();
        AgentRun agent(setup.folders, EnvironmentOf(bus->Environment()), DeviceId(kCard));
        ASSERT_EQ(agent.WaitForProfileOtherThan(""), "6500K_22_QBX1234.icm") << agent.Trace();

        ASSERT_TRUE(setup.monitors.SetUnplugged(kConnector, true));
        const std::string gone = "Monitor disconnected: QB SIM 24 " + DeviceId(kCard) + "\n";
        EXPECT_TRUE(WaitFor([&] { return CountOf(agent.Trace(), gone) == 1; }, kUserLimitMs))
            << agent.Trace();
        const std::size_t noticed = bus->ReadLog().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(6000));
        const std::string after = bus->ReadLog().substr(noticed);
        EXPECT_EQ(CountOf(after, "i2c-5 W 37"), 0) << after;
        EXPECT_EQ(CountOf(after, "i2c-5 R 37"), 0) << after;
        // Detections look at its EDID address: fewer and fewer while nothing
        // changes.
        EXPECT_LE(CountOf(after, "i2c-5 W 50"), 7 * 2) << after;
        if (secondThere)
        {
            EXPECT_GT(CountOf(after, "i2c-6 W 37"), 0) << "the other monitor is polled";
            EXPECT_EQ(platform::DefaultDisplayProfile("MONITOR\\QBX2222\\card0-DP-2"),
                      "6500K_22_QBX2222.icm")
                << agent.Trace();
        }
        agent.Stop();
        const std::string trace = agent.Trace();
        EXPECT_NE(trace.find(secondThere ? "Monitor changed: QB SIM 24" : "NOT_CONNECT:OnTimer"),
                  std::string::npos)
            << trace;
        EXPECT_EQ(platform::DefaultDisplayProfile(DeviceId(kCard)), "6500K_22_QBX1234.icm");
    }
}

} // namespace

#endif