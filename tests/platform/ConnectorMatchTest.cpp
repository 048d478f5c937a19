// Which connector each display of libddcutil's list hangs on: by the
// connector's own links to its bus, else by the EDID the connectors show
// now, never by the library's older copy alone.

#include "platform/ddc/ConnectorMatch.h"
#include "platform/ddc/SimulatedMonitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& ModelA()
{
    static const Bytes edid = BuildEdid(EdidFields{});
    return edid;
}

const Bytes& ModelB()
{
    static const Bytes edid = [] {
        EdidFields other;
        other.product = 0x5678;
        other.name = "OTHER 27";
        return BuildEdid(other);
    }();
    return edid;
}

// A connector: its name, the buses its links name (none: a port behind an
// MST hub), and what it shows: an EDID, "off" (disconnected) or a monitor
// whose EDID cannot be read.
struct Port
{
    const char* name;
    std::vector<int> buses;
    enum Shows
    {
        A,
        B,
        Off,
        Unreadable
    } shows;
};

DrmConnector MakeConnector(const Port& port)
{
    DrmConnector c;
    c.name = port.name;
    c.i2cBuses = port.buses;
    c.disconnected = port.shows == Port::Off;
    c.connected = !c.disconnected;
    if (port.shows == Port::A)
        c.edid = ModelA();
    else if (port.shows == Port::B)
        c.edid = ModelB();
    c.edidRead = !c.edid.empty();
    return c;
}

// A display of the library's list: its bus and the model it read there.
struct Read
{
    int bus;
    bool modelA;
};

// What a display comes out as: its connector's name ("" for none), or
// "elsewhere".
struct Case
{
    const char* name;
    std::vector<Port> ports;
    std::vector<Read> displays;
    std::vector<std::string> expected;
};

TEST(ConnectorMatchTest, EachDisplayIsTiedToTheConnectorItIsOnNow)
{
    using P = Port;
    const Case cases[] = {
        {"linked: by the link, whatever the EDIDs",
         {{"card0-DP-1", {5}, P::B}, {"card0-DP-2", {6, 9}, P::A}},
         {{9, true}, {5, true}},
         {"card0-DP-2", "card0-DP-1"}},
        {"two monitors of one model behind an MST hub stay apart by bus",
         {{"card0-DP-1-1", {}, P::A}, {"card0-DP-1-2", {}, P::A}},
         {{12, true}, {11, true}},
         {"card0-DP-1-2", "card0-DP-1-1"}},
        {"by EDID, a connector linked to its own display is not taken",
         {{"card0-DP-1", {5}, P::A}, {"card0-DP-2-1", {}, P::A}},
         {{11, true}, {5, true}},
         {"card0-DP-2-1", "card0-DP-1"}},
        {"swapped behind the hub: the port shows another monitor",
         {{"card0-DP-1-1", {}, P::B}},
         {{11, true}},
         {"elsewhere"}},
        {"unplugged behind the hub: the port reads disconnected",
         {{"card0-DP-1-1", {}, P::Off}, {"card0-DP-1-2", {}, P::B}},
         {{11, true}, {12, false}},
         {"elsewhere", "card0-DP-1-2"}},
        {"one model twice, one of them swapped since",
         {{"card0-DP-1-1", {}, P::A}, {"card0-DP-1-2", {}, P::B}},
         {{11, true}, {12, true}},
         {"card0-DP-1-1", "elsewhere"}},
        {"a port whose EDID cannot be read may be the display's",
         {{"card0-DP-1-1", {}, P::Unreadable}, {"card0-DP-1-2", {}, P::B}},
         {{11, true}},
         {""}},
        {"a bus no connector can be: every port linked to its own",
         {{"card0-DP-1", {5}, P::Off}, {"card0-HDMI-A-1", {6}, P::B}},
         {{3, true}},
         {""}},
        {"no connectors at all", {}, {{3, true}}, {""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<DrmConnector> connectors;
        for (const Port& port : c.ports)
            connectors.push_back(MakeConnector(port));
        std::vector<LibraryDisplay> displays;
        for (const Read& read : c.displays)
            displays.push_back({read.bus, read.modelA ? ModelA() : ModelB()});
        const std::vector<ConnectorMatch> matches = MatchConnectors(connectors, displays);
        ASSERT_EQ(matches.size(), c.expected.size());
        for (std::size_t i = 0; i < matches.size(); ++i)
        {
            SCOPED_TRACE(i);
            const std::string got = matches[i].elsewhere            ? "elsewhere"
                                    : matches[i].connector != nullptr ? matches[i].connector->name
                                                                      : "";
            EXPECT_EQ(got, c.expected[i]);
            EXPECT_FALSE(matches[i].elsewhere && matches[i].connector != nullptr);
        }
    }
}

// The EDID a display is known by is its connector's now, a block whose
// checksum fails included, so that the agent names it as the display
// enumeration does (no maker and product from such a block); the library's
// copy only where no connector shows one.
TEST(ConnectorMatchTest, ADisplayIsKnownByTheEdidItsConnectorShows)
{
    Bytes broken = ModelA();
    broken[127] ^= 0x01;
    DrmConnector valid = MakeConnector({"card0-DP-1", {5}, Port::B});
    DrmConnector damaged = MakeConnector({"card0-DP-2", {6}, Port::A});
    damaged.edid = broken;
    DrmConnector unreadable = MakeConnector({"card0-DP-3", {7}, Port::Unreadable});
    struct KnownCase
    {
        const char* name;
        const DrmConnector* port;
        Bytes expected;
    };
    const KnownCase cases[] = {
        {"the connector's block, not the library's older one", &valid, ModelB()},
        {"a block that does not verify, as the connector shows it", &damaged, broken},
        {"a connector whose EDID cannot be read: the library's", &unreadable, ModelA()},
        {"no connector: the library's", nullptr, ModelA()},
    };
    for (const KnownCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectorMatch match;
        match.connector = c.port;
        EXPECT_EQ(KnownEdid(match, ModelA()), c.expected);
    }
    EXPECT_EQ(MonitorDeviceId(KnownEdid({&damaged, false}, ModelA()), "card0-DP-2"),
              MonitorDeviceId(broken, "card0-DP-2"));
    EXPECT_NE(MonitorDeviceId(broken, "card0-DP-2").find("Default_Monitor"), std::string::npos);
}

} // namespace
