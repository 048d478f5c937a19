/*
 * Tests the EDID and DRM helpers: block checks, hardware IDs, descriptor texts, device IDs,
 * desktop output names, geometry, and connectors read from a sysfs-like tree built in a temporary
 * folder. Blocks come from BuildEdid, whose default EdidFields name the monitor QBX1234. Tests
 * change single bytes and rebalance the checksum in byte 127 where only one check should fail. The
 * simulated DDC transport reads its monitors from an ini file that SimulatedMonitorFile writes,
 * and its device IDs are compared with MonitorDeviceId so that both ways of naming a monitor
 * agree.
 */
#include "platform/DisplayDevices.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteBinaryFile;
using testsupport::WriteTextFile;

namespace {

TEST(DisplayDevicesTest, EdidChecksHeaderAndChecksum)
{
    const std::vector<std::uint8_t> good = BuildEdid(EdidFields{});
    EXPECT_TRUE(IsValidEdidBlock(good));

    std::vector<std::uint8_t> badSum = good;
    // Flipping the low bit of the checksum byte breaks the sum but leaves the header intact, so
    // HasEdidHeader still passes while IsValidEdidBlock fails.
    badSum[127] ^= 0x01;
    EXPECT_TRUE(HasEdidHeader(badSum));
    EXPECT_FALSE(IsValidEdidBlock(badSum));

    std::vector<std::uint8_t> badHeader = good;
    badHeader[0] = 0x01;
    // Byte 0 goes up by one, and the checksum byte goes down by one to balance it. The sum modulo
    // 256 is unchanged, so only the header check can reject this block.
    badHeader[127] = static_cast<std::uint8_t>(badHeader[127] - 1); // sum stays 0
    EXPECT_FALSE(IsValidEdidBlock(badHeader));

    // 127 bytes is one short of a block; the span is rejected even though its bytes are the good
    // block's.
    EXPECT_FALSE(IsValidEdidBlock(std::span(good).first(127)));
}

TEST(DisplayDevicesTest, HardwareIdFromMakerLettersAndProduct)
{
    // The expected ID is the three maker letters followed by the product code as four uppercase
    // hex digits. For example, 0x00AF becomes "00AF", with leading zeros kept.
    const struct
    {
        const char* maker;
        std::uint16_t product;
        const char* expected;
    } cases[] = {
        {"QBX", 0x1234, "QBX1234"},
        {"ABC", 0x00AF, "ABC00AF"},
        {"ZZZ", 0xFFFF, "ZZZFFFF"},
        {"", 0x1234, ""}, // maker code 0: no letters
    };
    for (const auto& c : cases)
    {
        EdidFields fields;
        fields.maker = c.maker;
        fields.product = c.product;
        EXPECT_EQ(EdidHardwareId(BuildEdid(fields)), c.expected) << c.maker;
    }
}

// A block whose checksum fails names no monitor: no hardware ID, no
// descriptor texts, and the device ID of a monitor without an EDID, in
// the display enumeration and the DDC/CI transports alike (they all name
// a monitor through MonitorDeviceId).
TEST(DisplayDevicesTest, ABlockThatDoesNotVerifyNamesNoMonitor)
{
    std::vector<std::uint8_t> badSum = BuildEdid(EdidFields{});
    // Checked first, so that the empty results below come from the checksum alone and not from the
    // fields.
    ASSERT_EQ(EdidHardwareId(badSum), "QBX1234");
    badSum[127] ^= 0x01;
    EXPECT_EQ(EdidHardwareId(badSum), "");
    EXPECT_EQ(EdidDescriptorText(badSum, 0xFC), "");
    EXPECT_EQ(EdidDescriptorText(badSum, 0xFF), "");
    EXPECT_EQ(MonitorDeviceId(badSum, "card0-DP-1"), "MONITOR\\Default_Monitor\\card0-DP-1");
    // A block that fails its checksum gives the same device ID as no EDID at all.
    EXPECT_EQ(MonitorDeviceId(badSum, "card0-DP-1"), MonitorDeviceId({}, "card0-DP-1"));

    // The simulated monitors (the agent's transport on the simulation).
    TempDir dir;
    VirtualClock clock;
    SimulatedMonitorFile file(dir.File("monitors.ini"));
    SimulatedMonitorSetup broken = DefaultSimulatedMonitor();
    // Writes the bad block as uppercase hex into rawEdidHex, so the simulated monitor serves these
    // exact bytes instead of building a block from its fields.
    for (const std::uint8_t byte : badSum)
    {
        static constexpr char kHex[] = "0123456789ABCDEF";
        broken.rawEdidHex += kHex[byte >> 4];
        broken.rawEdidHex += kHex[byte & 15];
    }
    ASSERT_TRUE(file.Write({broken}));
    SimulatedDdcTransport transport(file.Path(), clock);
    const auto monitors = transport.EnumerateMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].deviceId, "MONITOR\\Default_Monitor\\SIM-1");
    EXPECT_EQ(monitors[0].description, "Monitor on SIM-1");
}

// The names a connector's output has on the desktops: the kernel's
// (KWin, wlroots), mutter's and X modesetting's, the amdgpu/radeon X
// drivers' (counted from 0; a panel's connector 1 without a number) and
// the intel X driver's; on a card other than card0 also the modesetting
// and amdgpu/radeon drivers' names of a second GPU's outputs.
TEST(DisplayDevicesTest, OutputNamesOfAConnectorOnTheDesktops)
{
    // The kernel name always comes first. Names for a second GPU appear only when the card name
    // ends in a number. For DP-3 on card2 these are "DP-2-3" (card then port) and
    // "DisplayPort-2-2" (card then the port counted from 0). "cardx", SIM-1 and names that are not
    // kernel connectors add nothing; an empty port gives no names.
    const struct
    {
        const char* port;
        const char* card;
        std::vector<std::string> names;
    } cases[] = {
        {"DP-1", "", {"DP-1", "DisplayPort-0", "DP1"}},
        {"DP-3", "card0", {"DP-3", "DisplayPort-2", "DP3"}},
        {"HDMI-A-1", "", {"HDMI-A-1", "HDMI-1", "HDMI-A-0", "HDMI1"}},
        {"HDMI-A-2", "", {"HDMI-A-2", "HDMI-2", "HDMI-A-1", "HDMI2"}},
        {"HDMI-B-1", "", {"HDMI-B-1", "HDMI-B-0", "HDMI1"}},
        {"DVI-D-1", "", {"DVI-D-1", "DVI-D-0", "DVI1"}},
        {"DVI-I-2", "", {"DVI-I-2", "DVI-I-1", "DVI2"}},
        {"eDP-1", "", {"eDP-1", "eDP", "eDP1"}},
        {"eDP-2", "", {"eDP-2", "eDP-1", "eDP2"}},
        {"LVDS-1", "", {"LVDS-1", "LVDS", "LVDS1"}},
        {"VGA-1", "", {"VGA-1", "VGA-0", "VGA1"}},
        {"HDMI-A-1",
         "card1",
         {"HDMI-A-1", "HDMI-1", "HDMI-A-0", "HDMI1", "HDMI-1-1", "HDMI-A-1-0"}},
        {"DP-1", "card1", {"DP-1", "DisplayPort-0", "DP1", "DP-1-1", "DisplayPort-1-0"}},
        {"DP-3", "card2", {"DP-3", "DisplayPort-2", "DP3", "DP-2-3", "DisplayPort-2-2"}},
        {"SIM-1", "", {"SIM-1"}}, // the simulated monitor: no DRM type
        {"SIM-1", "card1", {"SIM-1"}},
        {"DP-1-1", "", {"DP-1-1"}}, // not a kernel connector
        {"HDMI-A-x", "", {"HDMI-A-x"}},
        {"HDMI1", "", {"HDMI1"}},
        {"DP-1", "cardx", {"DP-1", "DisplayPort-0", "DP1"}},
        {"", "card1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopOutputNames(c.port, c.card), c.names) << c.card << ' ' << c.port;
}

// The monitor's size as the base block gives it: centimetres, and the
// preferred timing's pixels and millimetres (12 bits each).
TEST(DisplayDevicesTest, EdidGeometryIsTheImageSizeAndThePreferredTiming)
{
    EdidGeometry g;
    ASSERT_TRUE(ReadEdidGeometry(BuildEdid(EdidFields{}), &g));
    // The default fields give 60×34 cm, 1920×1080 pixels and 598×336 mm.
    EXPECT_EQ(
        std::vector<int>({g.widthCm, g.heightCm, g.widthPx, g.heightPx, g.widthMm, g.heightMm}),
        std::vector<int>({60, 34, 1920, 1080, 598, 336}));
    // 3840, 2160, 1209 and 680 do not fit in 8 bits, so they test the upper 4 bits of each 12-bit
    // field.
    const EdidFields large{.widthCm = 120,
                           .heightCm = 68,
                           .widthPx = 3840,
                           .heightPx = 2160,
                           .widthMm = 1209,
                           .heightMm = 680};
    ASSERT_TRUE(ReadEdidGeometry(BuildEdid(large), &g));
    EXPECT_EQ(
        std::vector<int>({g.widthCm, g.heightCm, g.widthPx, g.heightPx, g.widthMm, g.heightMm}),
        std::vector<int>({120, 68, 3840, 2160, 1209, 680}));

    std::vector<std::uint8_t> noTiming = BuildEdid(EdidFields{});
    // A zero pixel clock in the first descriptor slot marks it as a display descriptor, so the
    // block has no preferred timing.
    noTiming[54] = noTiming[55] = 0; // a display descriptor where the timing should be
    // Adds back what the two zeroed bytes held, so the block still verifies and the false result
    // can only come from the missing timing.
    noTiming[127] = static_cast<std::uint8_t>(noTiming[127] + 0x02 + 0x3A);
    ASSERT_TRUE(IsValidEdidBlock(noTiming));
    EXPECT_FALSE(ReadEdidGeometry(noTiming, &g));
    std::vector<std::uint8_t> broken = BuildEdid(EdidFields{});
    broken[127] ^= 1;
    EXPECT_FALSE(ReadEdidGeometry(broken, &g));
    EXPECT_FALSE(ReadEdidGeometry({}, &g));
}

TEST(DisplayDevicesTest, ConnectorEdidIsTheWholeFile)
{
    TempDir dir;
    const std::string root = dir.File("drm");
    std::filesystem::create_directories(root + "/card0-HDMI-A-1");
    std::vector<std::uint8_t> edid = BuildEdid(EdidFields{});
    // A 256-byte file (base block plus one extension) comes back whole, not cut to 128 bytes.
    edid.resize(256, 0x02);
    WriteBinaryFile(root + "/card0-HDMI-A-1/edid", edid);
    EXPECT_EQ(ReadConnectorEdid("card0-HDMI-A-1", root), edid);
    EXPECT_TRUE(ReadConnectorEdid("card0-DP-1", root).empty());
    // A name containing ".." is refused even though it resolves to a real connector folder under
    // the root.
    EXPECT_TRUE(ReadConnectorEdid("../drm/card0-HDMI-A-1", root).empty());
    EXPECT_TRUE(ReadConnectorEdid("", root).empty());
}

TEST(DisplayDevicesTest, DeviceIdIsTheFormTheTransportsUse)
{
    TempDir dir;
    VirtualClock clock;
    SimulatedMonitorFile file(dir.File("monitors.ini"));
    SimulatedMonitorSetup plain = DefaultSimulatedMonitor();
    SimulatedMonitorSetup noMaker = DefaultSimulatedMonitor();
    noMaker.section = "Monitor2";
    noMaker.connector = "SIM-2";
    noMaker.primary = false;
    // An empty maker gives maker code 0, which makes the device ID fall back to Default_Monitor.
    noMaker.edid.maker = "";
    ASSERT_TRUE(file.Write({plain, noMaker}));
    SimulatedDdcTransport transport(file.Path(), clock);
    const auto monitors = transport.EnumerateMonitors();
    ASSERT_EQ(monitors.size(), 2u);
    const char* expected[] = {"MONITOR\\QBX1234\\SIM-1", "MONITOR\\Default_Monitor\\SIM-2"};
    for (std::size_t i = 0; i < monitors.size(); ++i)
    {
        std::vector<std::uint8_t> edid;
        // The bytes GetEdid returns must rebuild the device ID the transport reported, so the two
        // ways of naming a monitor cannot drift apart.
        ASSERT_TRUE(transport.GetEdid(monitors[i], &edid));
        EXPECT_EQ(MonitorDeviceId(edid, monitors[i].connector), monitors[i].deviceId);
        EXPECT_EQ(monitors[i].deviceId, expected[i]);
    }
}

TEST(DisplayDevicesTest, EnumeratesConnectorsOfAFakeTree)
{
    TempDir dir;
    namespace fs = std::filesystem;
    const std::string root = dir.File("drm");
    // "card0" and "renderD128" have no port part, and "version" is a file. Only the three
    // card-port folders count, and they come back sorted by name.
    for (const char* folder :
         {"card0", "card0-DP-1", "card0-HDMI-A-1", "card1-eDP-1", "renderD128"})
        fs::create_directories(fs::path(root) / folder);
    WriteTextFile(root + "/version", "drm 1.1.0\n");
    WriteTextFile(root + "/card1-eDP-1/status", "connected\n");
    WriteBinaryFile(root + "/card1-eDP-1/edid", BuildEdid(EdidFields{}));
    WriteTextFile(root + "/card0-DP-1/status", "connected\n");
    // Two bytes still count as read: edidRead says the file had contents, not that they form a
    // valid block.
    WriteBinaryFile(root + "/card0-DP-1/edid", {0x00, 0xFF});
    WriteTextFile(root + "/card0-HDMI-A-1/status", "disconnected\n");
    // An empty edid file leaves edidRead false, as for a disconnected port.
    WriteBinaryFile(root + "/card0-HDMI-A-1/edid", {});

    const auto connectors = EnumerateDrmConnectors(root);
    ASSERT_EQ(connectors.size(), 3u);
    EXPECT_EQ(connectors[0].name, "card0-DP-1");
    EXPECT_EQ(connectors[0].card, "card0");
    EXPECT_EQ(connectors[0].port, "DP-1");
    EXPECT_TRUE(connectors[0].connected);
    EXPECT_TRUE(connectors[0].edidRead);
    EXPECT_EQ(connectors[0].edid.size(), 2u);
    EXPECT_EQ(connectors[1].name, "card0-HDMI-A-1");
    EXPECT_EQ(connectors[1].port, "HDMI-A-1");
    EXPECT_FALSE(connectors[1].connected);
    EXPECT_FALSE(connectors[1].edidRead);
    EXPECT_EQ(connectors[2].name, "card1-eDP-1");
    EXPECT_TRUE(IsValidEdidBlock(connectors[2].edid));

    // A missing root yields an empty list rather than an error.
    EXPECT_TRUE(EnumerateDrmConnectors(dir.File("missing")).empty());
}

} // namespace
