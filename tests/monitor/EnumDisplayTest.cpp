// The displays from a fake /sys/class/drm tree: EDID checks, device IDs in
// the form the transports use, descriptor texts, the join with screens and
// the display's profiles from the association store.

#include "monitor/EnumDisplay.h"

#include "core/IniFile.h"
#include "platform/ColorDirectory.h"
#include "platform/DisplayDevices.h"
#include "platform/Md5.h"
#include "platform/ddc/SimulatedMonitors.h"

#include "tests/support/OffscreenScreens.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteBinaryFile;
using testsupport::WriteTextFile;

namespace {

void AddConnector(const std::string& root, const std::string& name, const char* status,
                  const std::vector<std::uint8_t>& edid)
{
    std::filesystem::create_directories(root + "/" + name);
    WriteTextFile(root + "/" + name + "/status", std::string(status) + "\n");
    WriteBinaryFile(root + "/" + name + "/edid", edid);
}

// card0-DP-1: a good EDID; card0-DP-2: nothing connected; card0-HDMI-A-1:
// an EDID whose checksum is wrong.
class FakeDrmTree : public ::testing::Test
{
protected:
    FakeDrmTree() : root(dir.File("drm"))
    {
        std::filesystem::create_directories(root + "/card0");
        good = platform::BuildEdid(platform::EdidFields{});
        broken = good;
        broken[127] ^= 0x5A;
        AddConnector(root, "card0-DP-1", "connected", good);
        AddConnector(root, "card0-DP-2", "disconnected", {});
        AddConnector(root, "card0-HDMI-A-1", "connected", broken);
    }
    TempDir dir;
    std::string root;
    std::vector<std::uint8_t> good, broken;
};

TEST_F(FakeDrmTree, ListsConnectedDisplaysAndRefusesABrokenEdid)
{
    const CEnumDisplay displays(root);
    EXPECT_TRUE(displays.Ok);
    ASSERT_EQ(displays.Count, 2);

    const DisplayDeviceInfo* first = displays.FindDisplay(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->DeviceName, QStringLiteral("card0-DP-1"));
    EXPECT_EQ(first->DeviceID, QStringLiteral("MONITOR\\QBX1234\\card0-DP-1"));
    EXPECT_TRUE(first->EdidRead);
    EXPECT_EQ(first->MonitorName, QStringLiteral("QB SIM 24"));
    EXPECT_TRUE(std::equal(good.begin(), good.end(), first->Edid.begin()));

    const DisplayDeviceInfo* second = displays.FindDisplay(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->DeviceName, QStringLiteral("card0-HDMI-A-1"));
    // A block whose checksum fails names no monitor: the display is the
    // default monitor of its connector, as the DDC/CI transports name it.
    EXPECT_EQ(second->DeviceID, QStringLiteral("MONITOR\\Default_Monitor\\card0-HDMI-A-1"));
    EXPECT_FALSE(second->EdidRead);
    EXPECT_EQ(second->MonitorName, QStringLiteral("Default Monitor"));
    EXPECT_TRUE(
        std::all_of(second->Edid.begin(), second->Edid.end(), [](auto b) { return b == 0; }));

    EXPECT_EQ(displays.FindDisplay(3), nullptr);
    EXPECT_EQ(displays.FindConnector(QStringLiteral("card0-DP-2")), nullptr);

    std::uint8_t edid[256];
    EXPECT_TRUE(displays.ReadEdid(edid, QStringLiteral("card0-DP-1")));
    EXPECT_FALSE(displays.ReadEdid(edid, QStringLiteral("card0-HDMI-A-1")));
    EXPECT_FALSE(displays.ReadEdid(edid, QStringLiteral("card9-DP-1")));
}

TEST_F(FakeDrmTree, DeviceIdIsTheOneTheTransportGivesTheSameEdid)
{
    // The simulated monitor with the same EDID on a connector of the same
    // name: the agent and the association store know it by this ID.
    platform::VirtualClock clock;
    platform::SimulatedMonitorFile file(dir.File("monitors.ini"));
    platform::SimulatedMonitorSetup setup = platform::DefaultSimulatedMonitor();
    setup.connector = "card0-DP-1";
    ASSERT_TRUE(file.Write({setup}));
    platform::SimulatedDdcTransport transport(file.Path(), clock);
    const auto monitors = transport.EnumerateMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    const CEnumDisplay displays(root);
    EXPECT_EQ(displays.FindDisplay(1)->DeviceID.toStdString(), monitors[0].deviceId);
}

TEST(EdidDecodeTest, ManufacturerLetters)
{
    std::uint8_t edid[128] = {};
    EXPECT_EQ(CEnumDisplay::ManufacturerId(edid), QStringLiteral("@@@"));
    edid[8] = 0x04;
    edid[9] = 0x43;
    EXPECT_EQ(CEnumDisplay::ManufacturerId(edid), QStringLiteral("ABC"));
    std::uint16_t code = 77;
    EXPECT_FALSE(CEnumDisplay::GetMakerProductCode(edid, &code));
    EXPECT_EQ(code, 77);

    const auto qbx = platform::BuildEdid(platform::EdidFields{});
    EXPECT_TRUE(CEnumDisplay::GetMakerProductCode(qbx.data(), &code));
    EXPECT_EQ(code, 0x1234);
}

TEST(EdidDecodeTest, DescriptorTexts)
{
    const struct
    {
        int at;
        std::uint8_t lead; // byte 0 of the descriptor
        const char* bytes; // 13 bytes from offset 5
        bool found;
        const char* text;
    } cases[] = {
        {72, 0, "ABC\n         ", true, "ABC"},
        {90, 0, "ABCDEFGHIJKLM", true, "ABCDEFGHIJKLM"}, // no line feed: whole
        {108, 0, "A\nB\n         ", true, "A\nB"},       // cut at the last line feed
        {54, 0, "ABC\n         ", false, ""},            // the first descriptor is not examined
        {72, 1, "ABC\n         ", false, ""},            // a timing, not a display descriptor
    };
    for (const auto& c : cases)
    {
        std::uint8_t edid[128] = {};
        edid[c.at] = c.lead;
        edid[c.at + 3] = 0xFC;
        std::memcpy(edid + c.at + 5, c.bytes, 13);
        QString out = QStringLiteral("untouched");
        EXPECT_EQ(CEnumDisplay::GetEdidDescriptorText(edid, 0xFC, out), c.found) << c.at;
        EXPECT_EQ(out, c.found ? QString::fromLatin1(c.text) : QStringLiteral("untouched")) << c.at;
        EXPECT_FALSE(CEnumDisplay::GetEdidDescriptorText(edid, 0xFF, out));
    }
}

// A screen's facts: its name, the EDID's model and serial texts, the
// windowing system's EDID.
ScreenFacts Screen(const std::string& name, const std::string& model = std::string(),
                   const std::string& serial = std::string(),
                   const std::vector<std::uint8_t>& edid = {})
{
    ScreenFacts facts;
    facts.name = name;
    facts.model = model;
    facts.serial = serial;
    facts.edid = edid;
    return facts;
}

// A screen as a Wayland compositor or XWayland describes it: no EDID.
ScreenFacts Shown(const std::string& name, const std::string& make, const std::string& model,
                  int widthPx = 0, int heightPx = 0, int widthMm = 0, int heightMm = 0)
{
    ScreenFacts facts = Screen(name, model);
    facts.manufacturer = make;
    facts.widthPx = widthPx;
    facts.heightPx = heightPx;
    facts.widthMm = widthMm;
    facts.heightMm = heightMm;
    return facts;
}

// A connected connector ("card0-DP-1") with that EDID.
platform::DrmConnector Connected(const std::string& name, const std::vector<std::uint8_t>& edid)
{
    platform::DrmConnector c;
    c.name = name;
    c.card = name.substr(0, name.find('-'));
    c.port = name.substr(name.find('-') + 1);
    c.connected = true;
    c.edidRead = !edid.empty();
    c.edid = edid;
    return c;
}

// The join (MatchScreens) in the order given, checked to make the same
// pairs in every order of the connectors and the screens, with the
// devices in their order and reversed.
std::vector<int> JoinInEveryOrder(const std::vector<platform::DrmConnector>& connectors,
                                  const std::vector<ScreenFacts>& screens,
                                  const std::vector<platform::ColorManagerDisplayOutput>& devices,
                                  const std::string& what)
{
    const std::vector<int> joined = MatchScreens(connectors, screens, devices);
    const std::vector<platform::ColorManagerDisplayOutput> reversed(devices.rbegin(),
                                                                    devices.rend());
    std::vector<std::size_t> c(connectors.size());
    std::iota(c.begin(), c.end(), 0);
    do
    {
        std::vector<std::size_t> s(screens.size());
        std::iota(s.begin(), s.end(), 0);
        do
        {
            std::vector<platform::DrmConnector> pc;
            for (const std::size_t i : c)
                pc.push_back(connectors[i]);
            std::vector<ScreenFacts> ps;
            for (const std::size_t j : s)
                ps.push_back(screens[j]);
            for (const auto* d : {&devices, &reversed})
            {
                const std::vector<int> permuted = MatchScreens(pc, ps, *d);
                std::vector<int> back(connectors.size(), -1);
                for (std::size_t i = 0; i < c.size(); ++i)
                    back[c[i]] = permuted[i] < 0 ? -1 : static_cast<int>(s[permuted[i]]);
                if (back != joined)
                {
                    ADD_FAILURE() << what << ": another order of the connectors or screens"
                                  << " makes other pairs";
                    return joined;
                }
            }
        } while (std::next_permutation(s.begin(), s.end()));
    } while (std::next_permutation(c.begin(), c.end()));
    return joined;
}

TEST(MatchScreenTest, ByPortNameThenByEdidIdentity)
{
    const std::vector<std::uint8_t> edid = platform::BuildEdid(platform::EdidFields{});
    platform::EdidFields unnumbered;
    unnumbered.serial.clear();
    const std::vector<platform::DrmConnector> dp = {Connected("card0-DP-1", edid)};
    const std::vector<platform::DrmConnector> dpNoSerial = {
        Connected("card0-DP-1", platform::BuildEdid(unnumbered))};
    const std::vector<ScreenFacts> screens = {
        Screen("HDMI-1", "QB SIM 24", "SIM0001"),
        Screen("DP-1"),
    };
    EXPECT_EQ(MatchScreens(dp, screens), std::vector<int>{1});
    // The DP-1 screen shown by another monitor's connector (the EDID
    // says so): the model and serial number decide.
    platform::EdidFields otherFields;
    otherFields.product = 0x5678;
    otherFields.name = "QB OTHER";
    std::vector<ScreenFacts> elsewhere = screens;
    elsewhere[1].edid = platform::BuildEdid(otherFields);
    EXPECT_EQ(MatchScreens(dp, elsewhere), std::vector<int>{0});
    // Without a serial number, the model alone: no other screen has it.
    EXPECT_EQ(MatchScreens(dpNoSerial, elsewhere), std::vector<int>{0});
    EXPECT_EQ(MatchScreens(dp, {elsewhere[1]}), std::vector<int>{-1});
    EXPECT_EQ(MatchScreens({}, screens), std::vector<int>{});
    EXPECT_EQ(MatchScreens(dp, {}), std::vector<int>{-1});
}

// The screen of a connector as each desktop names its outputs, the EDID
// the windowing system gives first, one screen only where one answers,
// and the sole screen for the sole connected connector.
TEST(MatchScreenTest, ByEdidThenByTheDesktopsNameForTheConnector)
{
    const std::vector<std::uint8_t> edid = platform::BuildEdid(platform::EdidFields{});
    platform::EdidFields otherFields;
    otherFields.product = 0x5678;
    const std::vector<std::uint8_t> otherEdid = platform::BuildEdid(otherFields);
    const struct
    {
        const char* what;
        std::vector<const char*> connectors;
        std::vector<ScreenFacts> screens;
        std::vector<int> expected;
    } cases[] = {
        {"KWin, wlroots: the kernel's name",
         {"card0-HDMI-A-1"},
         {Screen("DP-1"), Screen("HDMI-A-1")},
         {1}},
        {"GNOME (mutter)", {"card0-HDMI-A-1"}, {Screen("DP-1"), Screen("HDMI-1")}, {1}},
        {"X11 amdgpu driver", {"card0-DP-1"}, {Screen("DisplayPort-0"), Screen("HDMI-A-0")}, {0}},
        {"X11 amdgpu driver, HDMI",
         {"card0-HDMI-A-2"},
         {Screen("HDMI-A-0"), Screen("HDMI-A-1")},
         {1}},
        {"X11 amdgpu driver, the laptop's panel",
         {"card0-eDP-1"},
         {Screen("eDP"), Screen("DisplayPort-0")},
         {0}},
        {"X11 intel driver", {"card0-DP-1"}, {Screen("HDMI1"), Screen("DP1")}, {1}},
        {"X11 modesetting driver, a second GPU's output",
         {"card0-HDMI-A-1", "card1-HDMI-A-1"},
         {Screen("HDMI-1-1"), Screen("HDMI-1")},
         {1, 0}},
        {"X11 amdgpu driver, a second GPU's output",
         {"card0-DP-1", "card1-DP-1"},
         {Screen("DisplayPort-1-0"), Screen("DisplayPort-0")},
         {1, 0}},
        {"two screens answer: neither",
         {"card0-HDMI-A-1"},
         {Screen("HDMI-A-0"), Screen("HDMI-A-1")},
         {-1}},
        {"the other one taken by the other connector",
         {"card0-HDMI-A-1", "card0-HDMI-A-2"},
         {Screen("HDMI-A-0"), Screen("HDMI-A-1")},
         {0, 1}},
        {"the EDID before the name",
         {"card0-DP-1"},
         {Screen("DP-1", "", "", otherEdid), Screen("X", "", "", edid)},
         {1}},
        {"an EDID with extensions",
         {"card0-DP-1"},
         {Screen("X", "", "",
                 [&edid] {
                     auto longer = edid;
                     longer.resize(256, 2);
                     return longer;
                 }())},
         {0}},
        {"Xvfb's screen, the sole connector", {"card0-DP-1"}, {Screen("screen")}, {0}},
        {"Xvfb's screen, two connectors",
         {"card0-DP-1", "card0-HDMI-A-1"},
         {Screen("screen")},
         {-1, -1}},
        {"the sole screen is the other connector's",
         {"card0-DP-1", "card0-HDMI-A-1"},
         {Screen("HDMI-1")},
         {-1, 0}},
        {"a nested or remote X server: the sole screen shows another monitor",
         {"card0-DP-1"},
         {Screen("screen", "", "", otherEdid)},
         {-1}},
    };
    for (const auto& c : cases)
    {
        std::vector<platform::DrmConnector> connectors;
        for (const char* name : c.connectors)
            connectors.push_back(Connected(name, edid));
        // Identical EDIDs on every connector: no screen here carries a
        // model, so the names alone decide.
        EXPECT_EQ(JoinInEveryOrder(connectors, c.screens, {}, c.what), c.expected) << c.what;
    }
}

// The monitors of the tables below: a laptop's panel without a name
// descriptor, and external monitors of two sizes.
struct Monitors
{
    // The panel's name is its product code to the compositors (mutter
    // "0x0a1b"); the external ones are the simulated monitor's model and a
    // larger one.
    std::vector<std::uint8_t> panel = platform::BuildEdid({.maker = "BOE",
                                                           .product = 0x0A1B,
                                                           .serialNumber = 0,
                                                           .name = "",
                                                           .serial = "",
                                                           .widthCm = 30,
                                                           .heightCm = 19,
                                                           .widthPx = 1920,
                                                           .heightPx = 1200,
                                                           .widthMm = 302,
                                                           .heightMm = 189});
    std::vector<std::uint8_t> external =
        platform::BuildEdid(platform::EdidFields{}); // QB SIM 24, 1920x1080, 60x34 cm
    std::vector<std::uint8_t> larger = platform::BuildEdid({.product = 0x5678,
                                                            .name = "QB SIM 32",
                                                            .serial = "SIM0002",
                                                            .widthCm = 70,
                                                            .heightCm = 39,
                                                            .widthPx = 2560,
                                                            .heightPx = 1440,
                                                            .widthMm = 697,
                                                            .heightMm = 392});
};

// Screens as the Wayland compositors present them natively (their output
// names, the make and model they read from the EDID, no EDID for the
// program) and as XWayland presents them ("XWAYLAND<n>", the physical size,
// nothing else), against connectors with EDIDs: each screen is its own
// monitor's, or none where nothing tells.
TEST(MatchScreenTest, WaylandCompositorsAndXWaylandScreens)
{
    const Monitors m;
    const std::vector<platform::DrmConnector> laptop = {Connected("card0-HDMI-A-1", m.external),
                                                        Connected("card0-eDP-1", m.panel)};
    const std::vector<platform::DrmConnector> twoSizes = {Connected("card0-DP-1", m.external),
                                                          Connected("card0-DP-2", m.larger)};
    const std::vector<platform::DrmConnector> twins = {Connected("card0-DP-1", m.external),
                                                       Connected("card0-HDMI-A-1", m.external)};
    const struct
    {
        const char* what;
        const std::vector<platform::DrmConnector>& connectors;
        std::vector<ScreenFacts> screens;
        std::vector<int> expected;
    } cases[] = {
        {"mutter: laptop",
         laptop,
         {Shown("eDP-1", "BOE", "0x0a1b"), Shown("HDMI-1", "QBX", "QB SIM 24")},
         {1, 0}},
        {"KWin: laptop",
         laptop,
         {Shown("eDP-1", "BOE Technology Group Co., Ltd", "eDP-1-unknown"),
          Shown("HDMI-A-1", "QBX", "QB SIM 24/SIM0001")},
         {1, 0}},
        {"sway: laptop, the external monitor listed first",
         laptop,
         {Shown("HDMI-A-1", "QBX", "QB SIM 24"),
          Shown("eDP-1", "BOE Technology Group Co., Ltd", "0x0A1B")},
         {0, 1}},
        {"mutter: two sizes",
         twoSizes,
         {Shown("DP-2", "QBX", "QB SIM 32"), Shown("DP-1", "QBX", "QB SIM 24")},
         {1, 0}},
        {"mutter: twins",
         twins,
         {Shown("HDMI-1", "QBX", "QB SIM 24"), Shown("DP-1", "QBX", "QB SIM 24")},
         {1, 0}},
        {"a compositor whose names the table does not know: the model",
         twoSizes,
         {Shown("Output 1", "QBX", "QB SIM 32"), Shown("Output 2", "QBX", "QB SIM 24")},
         {1, 0}},
        {"unknown names, twins: nothing tells them apart",
         twins,
         {Shown("Output 1", "QBX", "QB SIM 24"), Shown("Output 2", "QBX", "QB SIM 24")},
         {-1, -1}},
        {"unknown names, the maker's letters are another's",
         twoSizes,
         {Shown("Output 1", "ABC", "QB SIM 32"), Shown("Output 2", "ABC", "QB SIM 24")},
         {-1, -1}},
        {"XWayland: laptop",
         laptop,
         {Shown("XWAYLAND0", "", "", 1920, 1200, 300, 190),
          Shown("XWAYLAND1", "", "", 1920, 1080, 600, 340)},
         {1, 0}},
        {"XWayland: laptop, the panel at a scale of 2 and turned",
         laptop,
         {Shown("XWAYLAND0", "", "", 1920, 1080, 600, 340),
          Shown("XWAYLAND1", "", "", 600, 960, 189, 302)},
         {0, 1}},
        {"XWayland: two sizes",
         twoSizes,
         {Shown("XWAYLAND0", "", "", 2560, 1440, 700, 390),
          Shown("XWAYLAND1", "", "", 1920, 1080, 600, 340)},
         {1, 0}},
        {"XWayland: twins",
         twins,
         {Shown("XWAYLAND0", "", "", 1920, 1080, 600, 340),
          Shown("XWAYLAND1", "", "", 1920, 1080, 600, 340)},
         {-1, -1}},
        {"XWayland: a size no monitor has at any scale",
         laptop,
         {Shown("XWAYLAND0", "", "", 1600, 1000, 300, 190),
          Shown("XWAYLAND1", "", "", 1920, 1080, 600, 340)},
         {1, -1}},
        {"XWayland: the panel at a scale of 1.25",
         laptop,
         {Shown("XWAYLAND0", "", "", 1536, 960, 300, 190),
          Shown("XWAYLAND1", "", "", 1920, 1080, 600, 340)},
         {1, 0}},
        {"XWayland: the same pixels, other millimetres",
         laptop,
         {Shown("XWAYLAND0", "", "", 1920, 1080, 300, 170)},
         {-1, -1}},
        {"XWayland: one screen, the external monitor's size",
         laptop,
         {Shown("XWAYLAND0", "", "", 1920, 1080, 600, 340)},
         {0, -1}},
        {"XWayland: no physical size, the pixels decide",
         laptop,
         {Shown("XWAYLAND0", "", "", 1920, 1200), Shown("XWAYLAND1", "", "", 1920, 1080)},
         {1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinInEveryOrder(c.connectors, c.screens, {}, c.what), c.expected) << c.what;
}

// Identical monitors (one EDID) and same-named ports on two GPUs.
TEST(MatchScreenTest, IdenticalMonitorsAndSameNamedPortsOfTwoGpus)
{
    const Monitors m;
    const std::vector<platform::DrmConnector> twins = {Connected("card0-DP-1", m.external),
                                                       Connected("card0-HDMI-A-1", m.external)};
    const std::vector<platform::DrmConnector> twoGpus = {Connected("card0-HDMI-A-1", m.external),
                                                         Connected("card1-HDMI-A-1", m.larger)};
    const std::vector<platform::DrmConnector> twoGpuTwins = {
        Connected("card0-HDMI-A-1", m.external), Connected("card1-HDMI-A-1", m.external)};
    const struct
    {
        const char* what;
        const std::vector<platform::DrmConnector>& connectors;
        std::vector<ScreenFacts> screens;
        std::vector<int> expected;
    } cases[] = {
        {"X11: twins, the HDMI screen listed first",
         twins,
         {Screen("HDMI-1", "QB SIM 24", "SIM0001", m.external),
          Screen("DP-1", "QB SIM 24", "SIM0001", m.external)},
         {1, 0}},
        {"X11: twins, one screen switched off",
         twins,
         {Screen("HDMI-1", "QB SIM 24", "SIM0001", m.external)},
         {-1, 0}},
        {"X11: twins under names the table does not know",
         twins,
         {Screen("A", "QB SIM 24", "SIM0001", m.external),
          Screen("B", "QB SIM 24", "SIM0001", m.external)},
         {-1, -1}},
        {"mutter: HDMI-1 on each GPU, the models differ",
         twoGpus,
         {Shown("HDMI-1", "QBX", "QB SIM 32"), Shown("HDMI-1", "QBX", "QB SIM 24")},
         {1, 0}},
        {"mutter: HDMI-1 on each GPU, one model told",
         twoGpus,
         {Shown("HDMI-1", "", ""), Shown("HDMI-1", "QBX", "QB SIM 24")},
         {1, 0}},
        {"mutter: HDMI-1 on each GPU, twins",
         twoGpuTwins,
         {Shown("HDMI-1", "QBX", "QB SIM 24"), Shown("HDMI-1", "QBX", "QB SIM 24")},
         {-1, -1}},
        {"mutter: card0's monitor switched off, card1's screen is not card0's",
         twoGpus,
         {Shown("HDMI-1", "QBX", "QB SIM 32")},
         {-1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinInEveryOrder(c.connectors, c.screens, {}, c.what), c.expected) << c.what;
}

// More monitors for the desktops' table: the external model with another
// serial (a twin that its serial tells apart), the external model without
// a serial, a 27-inch 4K monitor and a 27-inch QHD one.
struct MoreMonitors : Monitors
{
    std::vector<std::uint8_t> twin = platform::BuildEdid({.serialNumber = 2, .serial = "SIM0002"});
    std::vector<std::uint8_t> plain = platform::BuildEdid({.serialNumber = 0, .serial = ""});
    std::vector<std::uint8_t> uhd = platform::BuildEdid({.product = 0x4B27,
                                                         .name = "QB SIM 27U",
                                                         .serial = "SIM0003",
                                                         .widthCm = 60,
                                                         .heightCm = 34,
                                                         .widthPx = 3840,
                                                         .heightPx = 2160,
                                                         .widthMm = 597,
                                                         .heightMm = 336});
    std::vector<std::uint8_t> qhd = platform::BuildEdid({.product = 0x2727,
                                                         .name = "QB SIM 27Q",
                                                         .serial = "SIM0004",
                                                         .widthCm = 60,
                                                         .heightCm = 34,
                                                         .widthPx = 2560,
                                                         .heightPx = 1440,
                                                         .widthMm = 597,
                                                         .heightMm = 336});
};

// Screens as mutter 43, KWin 5.27 and sway present them natively (their
// output names; the maker's name or letters; the model as each sends it,
// KWin's "<name>/<serial>" and "<connector>-<name>" among them) and under
// XWayland (sizes only, at fractional scales), with the display devices
// mutter makes in colord (its output name and the EDID's MD5) and
// without them. Each screen is its own monitor's or, where nothing tells,
// none: never another monitor's. Every order of connectors, screens and
// devices gives the same pairs.
TEST(MatchScreenTest, ScreensAsTheDesktopsPresentThemWithAndWithoutTheirDevices)
{
    const MoreMonitors m;
    const std::vector<platform::DrmConnector> laptop = {Connected("card0-HDMI-A-1", m.external),
                                                        Connected("card0-eDP-1", m.panel)};
    const std::vector<platform::DrmConnector> laptopPlain = {Connected("card0-HDMI-A-1", m.plain),
                                                             Connected("card0-eDP-1", m.panel)};
    const std::vector<platform::DrmConnector> twoExternal = {Connected("card0-DP-1", m.external),
                                                             Connected("card0-DP-2", m.larger)};
    const std::vector<platform::DrmConnector> twoGpus = {Connected("card0-HDMI-A-1", m.external),
                                                         Connected("card1-HDMI-A-1", m.larger)};
    const std::vector<platform::DrmConnector> twoGpuTwins = {
        Connected("card0-HDMI-A-1", m.external), Connected("card1-HDMI-A-1", m.twin)};
    const std::vector<platform::DrmConnector> twoGpuPlain = {Connected("card0-HDMI-A-1", m.plain),
                                                             Connected("card1-HDMI-A-1", m.plain)};
    const std::vector<platform::DrmConnector> uhdAndQhd = {Connected("card0-DP-1", m.uhd),
                                                           Connected("card0-DP-2", m.qhd)};
    const std::vector<platform::DrmConnector> kvm = {Connected("card0-HDMI-A-1", m.external),
                                                     Connected("card0-DP-1", {})};
    const std::vector<platform::DrmConnector> shifted = {Connected("card0-DP-1", m.external),
                                                         Connected("card0-DP-3", m.larger)};
    const std::vector<platform::DrmConnector> dpAndHdmi = {Connected("card0-DP-1", m.external),
                                                           Connected("card0-HDMI-A-1", m.larger)};
    const std::vector<platform::DrmConnector> qhdAndUhd = {Connected("card0-DP-1", m.qhd),
                                                           Connected("card0-DP-2", m.uhd)};
    const std::vector<platform::DrmConnector> twoGpusOneUnread = {Connected("card0-DP-3", m.uhd),
                                                                  Connected("card1-DP-3", {})};
    const std::string boe = "BOE Technology Group Co., Ltd";

    // A device as mutter makes it: the output's name, and the MD5 of that
    // EDID (none: a virtual monitor).
    using Device = std::pair<std::string, const std::vector<std::uint8_t>*>;
    const struct
    {
        const char* what;
        const std::vector<platform::DrmConnector>& connectors;
        std::vector<ScreenFacts> screens;
        std::vector<Device> devices;
        std::vector<int> expected;
        bool sameWithoutDevices = true;
    } cases[] = {
        // mutter 43 on Wayland: the names mutter gives the outputs, the
        // EDID's name or its product code in hex.
        {"mutter: laptop",
         laptop,
         {Shown("eDP-1", boe, "0x0a1b"), Shown("HDMI-1", "QBX", "QB SIM 24")},
         {{"eDP-1", &m.panel}, {"HDMI-1", &m.external}},
         {1, 0}},
        {"mutter: laptop and a virtual monitor",
         laptop,
         {Shown("eDP-1", boe, "0x0a1b"), Shown("HDMI-1", "QBX", "QB SIM 24"),
          Shown("Meta-0", "MetaVendor", "MetaVirtualMonitor")},
         {{"eDP-1", &m.panel}, {"HDMI-1", &m.external}, {"Meta-0", nullptr}},
         {1, 0}},
        {"mutter: HDMI-1 on each GPU, two models",
         twoGpus,
         {Shown("HDMI-1", "QBX", "QB SIM 32"), Shown("HDMI-1", "QBX", "QB SIM 24")},
         {{"HDMI-1", &m.external}, {"HDMI-1", &m.larger}},
         {1, 0}},
        {"mutter: HDMI-1 on each GPU, one model, two serials: not told apart",
         twoGpuTwins,
         {Shown("HDMI-1", "QBX", "QB SIM 24"), Shown("HDMI-1", "QBX", "QB SIM 24")},
         {{"HDMI-1", &m.external}, {"HDMI-1", &m.twin}},
         {-1, -1}},
        {"mutter: card0's monitor switched off",
         twoGpus,
         {Shown("HDMI-1", "QBX", "QB SIM 32")},
         {{"HDMI-1", &m.larger}},
         {-1, 0}},
        // Devices kept across a change of connectors (cables swapped while
        // the machine slept: each monitor's device still names the output
        // it had), or left by another session: where a screen's name and
        // model agree, a device that says otherwise decides nothing.
        {"mutter: monitors swapped between connectors, both devices stale",
         dpAndHdmi,
         {Shown("DP-1", "QBX", "QB SIM 24"), Shown("HDMI-1", "QBX", "QB SIM 32")},
         {{"DP-1", &m.larger}, {"HDMI-1", &m.external}},
         {0, 1}},
        {"mutter: monitors swapped between connectors, one device stale",
         dpAndHdmi,
         {Shown("DP-1", "QBX", "QB SIM 24"), Shown("HDMI-1", "QBX", "QB SIM 32")},
         {{"HDMI-1", &m.external}},
         {0, 1}},
        {"mutter: another session's device names DP-1 for the 4K monitor on DP-2",
         qhdAndUhd,
         {Shown("DP-1", "QBX", "QB SIM 27Q"), Shown("DP-2", "QBX", "QB SIM 27U")},
         {{"DP-1", &m.uhd}},
         {0, 1}},
        {"mutter: a stale device on a screen without a model, its monitor's name and model on "
         "the other",
         dpAndHdmi,
         {Shown("DP-1", "", ""), Shown("HDMI-1", "QBX", "QB SIM 32")},
         {{"DP-1", &m.larger}},
         {0, 1}},
        {"a compositor's own names and models that say nothing: the devices decide",
         twoExternal,
         {Shown("Output 1", "", ""), Shown("Output 2", "", "")},
         {{"Output 2", &m.external}, {"Output 1", &m.larger}},
         {1, 0},
         false},
        {"devices of EDIDs no connector has: the names decide",
         laptop,
         {Shown("eDP-1", boe, "0x0a1b"), Shown("HDMI-1", "QBX", "QB SIM 24")},
         {{"eDP-1", &m.larger}, {"HDMI-1", &m.qhd}},
         {1, 0}},
        // KWin 5.27: the kernel's names, its model strings.
        {"KWin: laptop",
         laptop,
         {Shown("eDP-1", boe, "eDP-1-unknown"), Shown("HDMI-A-1", "QBX", "QB SIM 24/SIM0001")},
         {},
         {1, 0}},
        {"KWin: laptop, an external monitor without a serial, KWin in Japanese",
         laptopPlain,
         {Shown("eDP-1", boe, "eDP-1-不明"), Shown("HDMI-A-1", "QBX", "HDMI-A-1-QB SIM 24")},
         {},
         {1, 0}},
        {"KWin: two external monitors",
         twoExternal,
         {Shown("DP-2", "QBX", "QB SIM 32/SIM0002"), Shown("DP-1", "QBX", "QB SIM 24/SIM0001")},
         {},
         {1, 0}},
        {"KWin: HDMI-A-1 on each GPU, two models",
         twoGpus,
         {Shown("HDMI-A-1", "QBX", "QB SIM 32/SIM0002"),
          Shown("HDMI-A-1", "QBX", "QB SIM 24/SIM0001")},
         {},
         {1, 0}},
        {"KWin: HDMI-A-1 on each GPU, one model, the serials tell",
         twoGpuTwins,
         {Shown("HDMI-A-1", "QBX", "QB SIM 24/SIM0002"),
          Shown("HDMI-A-1", "QBX", "QB SIM 24/SIM0001")},
         {},
         {1, 0}},
        {"KWin: HDMI-A-1 on each GPU, identical monitors without serials",
         twoGpuPlain,
         {Shown("HDMI-A-1", "QBX", "HDMI-A-1-QB SIM 24"),
          Shown("HDMI-A-1", "QBX", "HDMI-A-1-QB SIM 24")},
         {},
         {-1, -1}},
        {"KWin: card0's monitor switched off",
         twoGpus,
         {Shown("HDMI-A-1", "QBX", "QB SIM 32/SIM0002")},
         {},
         {-1, 0}},
        // sway (wlroots): the kernel's names, a maker it does not know,
        // the name or the product code in upper-case hex.
        {"sway: laptop",
         laptop,
         {Shown("HDMI-A-1", "Unknown", "QB SIM 24"), Shown("eDP-1", "Unknown", "0x0A1B")},
         {},
         {0, 1}},
        {"sway: HDMI-A-1 on each GPU, two models",
         twoGpus,
         {Shown("HDMI-A-1", "Unknown", "QB SIM 24"), Shown("HDMI-A-1", "Unknown", "QB SIM 32")},
         {},
         {0, 1}},
        {"sway: HDMI-A-1 on each GPU, identical monitors",
         twoGpuPlain,
         {Shown("HDMI-A-1", "Unknown", "QB SIM 24"), Shown("HDMI-A-1", "Unknown", "QB SIM 24")},
         {},
         {-1, -1}},
        // XWayland under any of them: sizes, at the compositor's scale; the
        // devices mutter makes name its outputs, not XWayland's.
        {"XWayland at 150 %: laptop",
         laptop,
         {Shown("XWAYLAND0", "", "", 1280, 800, 302, 189),
          Shown("XWAYLAND1", "", "", 1280, 720, 598, 336)},
         {{"eDP-1", &m.panel}, {"HDMI-1", &m.external}},
         {1, 0}},
        {"XWayland at 175 %, rounded: laptop",
         laptop,
         {Shown("XWAYLAND0", "", "", 1097, 686, 302, 189),
          Shown("XWAYLAND1", "", "", 1097, 617, 598, 336)},
         {},
         {1, 0}},
        {"XWayland at 125 %: laptop, the panel turned",
         laptop,
         {Shown("XWAYLAND0", "", "", 960, 1536, 189, 302),
          Shown("XWAYLAND1", "", "", 1920, 1080, 598, 336)},
         {},
         {1, 0}},
        {"XWayland: a 27-inch 4K monitor at 150 % is a 27-inch QHD one at 100 %",
         uhdAndQhd,
         {Shown("XWAYLAND0", "", "", 2560, 1440, 597, 336),
          Shown("XWAYLAND1", "", "", 2560, 1440, 597, 336)},
         {},
         {-1, -1}},
        {"XWayland: the one screen of that size may be either",
         uhdAndQhd,
         {Shown("XWAYLAND0", "", "", 2560, 1440, 597, 336)},
         {},
         {-1, -1}},
        {"XWayland: a monitor whose EDID is unread may be the screen",
         kvm,
         {Shown("XWAYLAND0", "", "", 1920, 1080, 598, 336)},
         {},
         {-1, -1}},
        // DP-3 on each of two cards, card1's monitor behind a KVM switch
        // (its EDID unread): the screen's size fits the 4K monitor at 150 %
        // as well as the QHD one it shows, and the unread one may be it.
        {"mutter: DP-3 on each GPU, one EDID unread: size tells nothing",
         twoGpusOneUnread,
         {Shown("DP-3", "QBX", "QB SIM 27Q", 2560, 1440, 597, 336)},
         {},
         {-1, -1}},
        {"KWin: DP-3 on each GPU, one EDID unread, no model: size tells nothing",
         twoGpusOneUnread,
         {Shown("DP-3", "", "", 2560, 1440, 597, 336)},
         {},
         {-1, -1}},
        // X11: a driver that names the outputs otherwise than the kernel
        // (counting DisplayPorts from 0): the desktop's devices come first.
        {"X11: the kernel's DP-1 and DP-3 named DP-0 and DP-1",
         shifted,
         {Shown("DP-1", "", ""), Shown("DP-0", "", "")},
         {{"DP-0", &m.external}, {"DP-1", &m.larger}},
         {1, 0},
         false},
    };
    for (const auto& c : cases)
    {
        std::vector<platform::ColorManagerDisplayOutput> devices;
        for (const auto& [output, edid] : c.devices)
            devices.push_back({output, edid == nullptr ? std::string() : platform::Md5Hex(*edid)});
        EXPECT_EQ(JoinInEveryOrder(c.connectors, c.screens, devices, c.what), c.expected) << c.what;
        if (!devices.empty() && c.sameWithoutDevices)
        {
            EXPECT_EQ(JoinInEveryOrder(c.connectors, c.screens, {}, c.what), c.expected)
                << c.what << ", without the devices";
        }
    }
}

// The model strings the compositors send, against the EDIDs they read.
TEST(MatchScreenTest, ModelsAsTheCompositorsSendThem)
{
    const MoreMonitors m;
    const std::vector<std::uint8_t> numbered =
        platform::BuildEdid({.serialNumber = 12345678, .serial = ""}); // a number, no text
    const struct
    {
        const char* model;
        const std::vector<std::uint8_t>& edid;
        const char* port;
        bool names;
    } cases[] = {
        {"QB SIM 24", m.external, "HDMI-A-1", true},         // mutter, wlroots, X11
        {" QB SIM 24 ", m.external, "HDMI-A-1", true},       // blanks around it
        {"QB SIM 32", m.external, "HDMI-A-1", false},        // another monitor's
        {"0x0a1b", m.panel, "eDP-1", true},                  // mutter without a name
        {"0x0A1B", m.panel, "eDP-1", true},                  // wlroots
        {"0x1234", m.external, "HDMI-A-1", false},           // a name is sent where there is one
        {"QB SIM 24/SIM0001", m.external, "HDMI-A-1", true}, // KWin, serial text
        {"QB SIM 24/SIM0002", m.external, "HDMI-A-1", false},
        {"QB SIM 24/12345678", numbered, "HDMI-A-1", true}, // KWin, the serial number
        {"HDMI-A-1-QB SIM 24", m.plain, "HDMI-A-1", true},  // KWin without a serial
        {"HDMI-A-1-QB SIM 24", m.plain, "HDMI-A-2", false}, // another port's
        {"HDMI-A-1-QB SIM 32", m.plain, "HDMI-A-1", false},
        {"HDMI-A-1-QB SIM 24", m.external, "HDMI-A-1", false}, // this one has a serial
        {"eDP-1-unknown", m.panel, "eDP-1", true},             // KWin without a name
        {"eDP-1-", m.panel, "eDP-1", false},
        {"", m.external, "HDMI-A-1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenModelNames(c.model, c.edid, c.port), c.names) << c.model << " " << c.port;
    std::vector<std::uint8_t> broken = m.external;
    broken[127] ^= 0x5A;
    EXPECT_FALSE(ScreenModelNames("QB SIM 24", broken, "HDMI-A-1"));
}

// Sizes: the mode divided by a scale from 1 to 3 in quarters, turned or
// not, within a pixel of rounding; millimetres within a centimetre.
TEST(MatchScreenTest, ScreenSizesAtTheCompositorsScales)
{
    platform::EdidGeometry uhd;
    ASSERT_TRUE(platform::ReadEdidGeometry(MoreMonitors().uhd, &uhd));
    const struct
    {
        int w, h, wMm, hMm;
        SizeFit fit;
    } cases[] = {
        {3840, 2160, 597, 336, SizeFit::Yes}, {3072, 1728, 597, 336, SizeFit::Yes}, // 1.25
        {2560, 1440, 597, 336, SizeFit::Yes}, {2194, 1234, 597, 336, SizeFit::Yes}, // 1.75
        {2195, 1235, 597, 336, SizeFit::Yes}, {1920, 1080, 597, 336, SizeFit::Yes},
        {1707, 960, 597, 336, SizeFit::Yes},  {1280, 720, 0, 0, SizeFit::Yes},     // 3
        {1080, 1920, 336, 597, SizeFit::Yes}, {2880, 1620, 597, 336, SizeFit::No}, // 4/3
        {1024, 576, 597, 336, SizeFit::No},   {3840, 2160, 300, 170, SizeFit::No},
        {3840, 2400, 597, 336, SizeFit::No},  {0, 0, 597, 336, SizeFit::Unknown},
    };
    for (const auto& c : cases)
    {
        ScreenFacts screen = Shown("X", "", "", c.w, c.h, c.wMm, c.hMm);
        EXPECT_EQ(ScreenSizeFits(screen, true, uhd), c.fit) << c.w << "x" << c.h;
    }
    EXPECT_EQ(ScreenSizeFits(Shown("X", "", "", 3840, 2160), false, {}), SizeFit::Unknown);
}

// A screen's size in device pixels is the platform's own: a 2560 x 1440
// monitor at a scale of 1.5 is 1707 x 960 logical pixels to Qt, which
// times 1.5 would be 2561 x 1440. The offscreen platform is given such a
// screen (144 dpi on a base of 96) in a run of this test program of its
// own.
TEST(ScreenFactsTest, ThePixelSizeIsThePlatformsAtAFractionalScale)
{
    if (!testsupport::InOffscreenScreenRun("QB_SCALED_SCREEN"))
    {
        TempDir dir;
        EXPECT_TRUE(testsupport::RunOnOffscreenScreen(
            {.name = "DP-1", .width = 2560, .height = 1440, .logicalDpi = 144},
            "ScreenFactsTest.ThePixelSizeIsThePlatformsAtAFractionalScale", "QB_SCALED_SCREEN",
            dir.Path()));
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->name(), QStringLiteral("DP-1"));
    ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), 1.5);
    EXPECT_EQ(screen->geometry().size(), QSize(1707, 960));
    const ScreenFacts facts = FactsOfScreen(screen);
    EXPECT_EQ(facts.widthPx, 2560);
    EXPECT_EQ(facts.heightPx, 1440);
}

// The profile each window is converted with, with a laptop's panel and an
// external monitor whose profile ZEPH keeps (the DDC/CI monitor): the
// external monitor's window gets its profile, the panel's window the
// panel's own or none, natively on Wayland and under XWayland; where the
// screens cannot be told apart, neither window gets the external
// monitor's.
TEST(MatchScreenTest, EachWindowGetsItsOwnMonitorsProfile)
{
    TempDir dir;
    const ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    const ScopedEnv data("XDG_DATA_HOME", dir.File("data"));
    std::filesystem::create_directories(dir.File("config"));
    const Monitors m;
    const std::string root = dir.File("drm");
    AddConnector(root, "card0-eDP-1", "connected", m.panel);
    AddConnector(root, "card0-HDMI-A-1", "connected", m.external);
    const std::string externalId = "MONITOR\\QBX1234\\card0-HDMI-A-1";
    const std::string panelId = "MONITOR\\BOE0A1B\\card0-eDP-1";
    ASSERT_TRUE(platform::AssociateDisplayProfile(externalId, "6500K_22_QBX1234.icm"));

    int places[2] = {};
    QScreen* panelScreen = reinterpret_cast<QScreen*>(&places[0]);
    QScreen* externalScreen = reinterpret_cast<QScreen*>(&places[1]);
    const auto profilesOf = [&](const CEnumDisplay& displays, const QScreen* screen) {
        // The panel is the primary screen; the DDC/CI monitor is the
        // external one.
        const QString id =
            DisplayDeviceIdOf(displays, screen, panelScreen, QString::fromStdString(externalId));
        return platform::DisplayProfileSources(id.toStdString());
    };
    const std::vector<std::string> none;
    const std::vector<std::string> zephs = {"6500K_22_QBX1234.icm"};

    const struct
    {
        const char* what;
        std::vector<ScreenFacts> screens; // the panel's, the external monitor's
        bool told;                        // the screens can be told apart
    } cases[] = {
        {"mutter", {Shown("eDP-1", "BOE", "0x0a1b"), Shown("HDMI-1", "QBX", "QB SIM 24")}, true},
        {"KWin 5.27",
         {Shown("eDP-1", "BOE Technology Group Co., Ltd", "eDP-1-unknown"),
          Shown("HDMI-A-1", "QBX", "QB SIM 24/SIM0001")},
         true},
        {"XWayland",
         {Shown("XWAYLAND0", "", "", 1920, 1200, 300, 190),
          Shown("XWAYLAND1", "", "", 1920, 1080, 600, 340)},
         true},
        {"XWayland at 125 %",
         {Shown("XWAYLAND0", "", "", 1536, 960, 300, 190),
          Shown("XWAYLAND1", "", "", 1536, 864, 600, 340)},
         true},
        {"XWayland, sizes that fit no monitor",
         {Shown("XWAYLAND0", "", "", 1600, 1000, 300, 190),
          Shown("XWAYLAND1", "", "", 1600, 900, 600, 340)},
         false},
    };
    for (const auto& c : cases)
    {
        CEnumDisplay displays(root);
        ASSERT_EQ(displays.Count, 2);
        displays.JoinScreens(c.screens, {panelScreen, externalScreen});
        EXPECT_EQ(profilesOf(displays, panelScreen), none) << c.what;
        EXPECT_EQ(profilesOf(displays, externalScreen), c.told ? zephs : none) << c.what;
        ASSERT_TRUE(platform::AssociateDisplayProfile(panelId, "panel.icm"));
        EXPECT_EQ(profilesOf(displays, panelScreen),
                  c.told ? std::vector<std::string>{"panel.icm"} : none)
            << c.what;
        ASSERT_TRUE(platform::DisassociateDisplayProfile(panelId, "panel.icm"));
    }
}

// Two graphics cards, a monitor on each one's HDMI-A-1, each with a
// profile of its own: a window gets its screen's monitor's profile, or,
// where the screen cannot be told, the default display's; never the other
// monitor's, natively on each desktop and under XWayland at fractional
// scales.
TEST(MatchScreenTest, OnTwoGraphicsCardsEachWindowGetsItsOwnMonitorsProfileOrTheDefaults)
{
    TempDir dir;
    const ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    const ScopedEnv data("XDG_DATA_HOME", dir.File("data"));
    std::filesystem::create_directories(dir.File("config"));
    const MoreMonitors m;
    const std::string root = dir.File("drm");
    AddConnector(root, "card0-HDMI-A-1", "connected", m.external);
    AddConnector(root, "card1-HDMI-A-1", "connected", m.uhd);
    const std::string card0 = "MONITOR\\QBX1234\\card0-HDMI-A-1";
    const std::string card1 = "MONITOR\\QBX4B27\\card1-HDMI-A-1";
    ASSERT_TRUE(platform::AssociateDisplayProfile(card0, "card0.icm"));
    ASSERT_TRUE(platform::AssociateDisplayProfile(card1, "card1.icm"));
    ASSERT_TRUE(platform::AssociateDisplayProfile("", "default.icm"));

    int places[2] = {};
    const std::vector<QScreen*> screens = {reinterpret_cast<QScreen*>(&places[0]),
                                           reinterpret_cast<QScreen*>(&places[1])};
    const struct
    {
        const char* what;
        std::vector<ScreenFacts> screens;
        std::vector<const char*> profiles; // each screen's window's
    } cases[] = {
        {"mutter",
         {Shown("HDMI-1", "QBX", "QB SIM 27U"), Shown("HDMI-1", "QBX", "QB SIM 24")},
         {"card1.icm", "card0.icm"}},
        {"KWin 5.27",
         {Shown("HDMI-A-1", "QBX", "QB SIM 24/SIM0001"),
          Shown("HDMI-A-1", "QBX", "QB SIM 27U/SIM0003")},
         {"card0.icm", "card1.icm"}},
        {"KWin 5.27, card0's monitor switched off",
         {Shown("HDMI-A-1", "QBX", "QB SIM 27U/SIM0003")},
         {"card1.icm"}},
        {"sway, models that say nothing",
         {Shown("HDMI-A-1", "Unknown", "?"), Shown("HDMI-A-1", "Unknown", "?")},
         {"default.icm", "default.icm"}},
        {"sway, models that say nothing, card0's monitor switched off",
         {Shown("HDMI-A-1", "Unknown", "?")},
         {"default.icm"}},
        {"XWayland, the 4K monitor at 200 %",
         {Shown("XWAYLAND0", "", "", 1920, 1080, 597, 336),
          Shown("XWAYLAND1", "", "", 1920, 1080, 598, 336)},
         {"default.icm", "default.icm"}},
        {"XWayland, the 4K monitor at 150 %: only it can be the first screen",
         {Shown("XWAYLAND0", "", "", 2560, 1440, 597, 336),
          Shown("XWAYLAND1", "", "", 1920, 1080, 598, 336)},
         {"card1.icm", "card0.icm"}},
    };
    for (const auto& c : cases)
    {
        CEnumDisplay displays(root);
        ASSERT_EQ(displays.Count, 2);
        const std::vector<QScreen*> shown(screens.begin(), screens.begin() + c.screens.size());
        displays.JoinScreens(c.screens, shown);
        for (std::size_t i = 0; i < shown.size(); ++i)
        {
            const QString id = DisplayDeviceIdOf(displays, shown[i], shown[0], QString());
            const std::vector<std::string> profiles =
                platform::DisplayProfileSources(id.toStdString());
            ASSERT_FALSE(profiles.empty()) << c.what;
            EXPECT_EQ(profiles.front(), c.profiles[i]) << c.what << ", screen " << i;
        }
    }
}

class DisplayProfileTest : public FakeDrmTree
{
protected:
    DisplayProfileTest()
        : config("XDG_CONFIG_HOME", dir.File("config")), data("XDG_DATA_HOME", dir.File("data"))
    {
        std::filesystem::create_directories(dir.File("config"));
        ini = dir.File("settings.ini");
    }
    ScopedEnv config;
    ScopedEnv data;
    std::string ini;
};

TEST_F(DisplayProfileTest, ListsTheDisplaysProfilesAndPostsOnceForTheFirst)
{
    const std::string id = "MONITOR\\QBX1234\\card0-DP-1";
    ASSERT_TRUE(platform::AssociateDisplayProfile(id, "second.icc"));
    ASSERT_TRUE(platform::AssociateDisplayProfile(id, "first.icc"));

    CDisplayProfile profile(ini, root);
    EXPECT_EQ(profile.DisplayID, 1);
    QSignalSpy spy(&profile, &CDisplayProfile::notify);
    profile.EnumMonitorProfiles(true);
    ASSERT_EQ(profile.ProfileNames.size(), 2u);
    EXPECT_EQ(profile.ProfileNames[0], QStringLiteral("first.icc"));
    EXPECT_EQ(profile.ProfileNames[1], QStringLiteral("second.icc"));
    EXPECT_EQ(spy.count(), 0); // posted, not sent
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), kUwmMonitorProfileFound);
    EXPECT_EQ(spy[0][1].toInt(), 0);
    EXPECT_EQ(spy[0][2].toLongLong(), 0);

    QString first;
    EXPECT_TRUE(CDisplayProfile::GetFirstMonitorProfile(profile.ProfileNames, first));
    EXPECT_EQ(first, QStringLiteral("first.icc"));
    QString untouched = QStringLiteral("x");
    EXPECT_FALSE(CDisplayProfile::GetFirstMonitorProfile({}, untouched));
    EXPECT_EQ(untouched, QStringLiteral("x"));
}

// A display that cannot be identified is the default display.
TEST_F(DisplayProfileTest, UnknownDisplayListsTheDefaultDisplaysAndTheNumberIsKept)
{
    {
        CIniFile(ini).SetInt("Displays", "DisplayID", 7);
        CDisplayProfile profile(ini, root);
        EXPECT_EQ(profile.DisplayID, 7);
        EXPECT_TRUE(profile.DeviceID.isEmpty());
        profile.ProfileNames = {QStringLiteral("dropped.icc")};
        QSignalSpy spy(&profile, &CDisplayProfile::notify);
        profile.EnumMonitorProfiles(true);
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.count(), 0);
        EXPECT_TRUE(profile.ProfileNames.empty());

        ASSERT_TRUE(platform::AssociateDisplayProfile("", "default.icc"));
        profile.EnumMonitorProfiles(true);
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(profile.ProfileNames, std::vector<QString>{QStringLiteral("default.icc")});
        profile.DisplayID = 2;
    }
    EXPECT_EQ(CIniFile(ini).GetInt("Displays", "DisplayID", 1), 2);
}

// The display of the window's screen: the enumeration's where it shows that
// screen; where no display shows a screen and at most one connector is
// connected (no DRM folder, or a virtual X server) the DDC/CI monitor's on
// the primary screen; else the default display. A display without profiles
// of its own lists the default display's.
TEST_F(DisplayProfileTest, TheWindowsDisplayIsTheEnumerationsElseTheMonitorsOnThePrimaryScreen)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    const QString monitorId = QStringLiteral("MONITOR\\QBX1234\\SIM-1");

    CEnumDisplay none(dir.File("no-drm"));
    EXPECT_EQ(DisplayDeviceIdOf(none, primary, primary, monitorId), monitorId);
    EXPECT_EQ(DisplayDeviceIdOf(none, nullptr, primary, monitorId), monitorId);
    int other = 0; // any screen object that is not the primary one
    EXPECT_EQ(DisplayDeviceIdOf(none, reinterpret_cast<const QScreen*>(&other), primary, monitorId),
              QString());

    // The fake tree's two displays show no screen of the offscreen
    // platform (a virtual X server beside the machine's monitors, or
    // XWayland's screens that their sizes did not settle): the DDC/CI
    // monitor may be either, and stands for neither screen.
    CEnumDisplay drm(root);
    ASSERT_EQ(drm.Count, 2);
    ASSERT_EQ(drm.FindDisplay(1)->Monitor, nullptr);
    EXPECT_EQ(DisplayDeviceIdOf(drm, primary, primary, monitorId), QString());
    EXPECT_EQ(DisplayDeviceIdOf(drm, nullptr, primary, monitorId), QString());
    EXPECT_EQ(DisplayDeviceIdOf(drm, reinterpret_cast<const QScreen*>(&other), primary, monitorId),
              QString());
    // Where a display shows one of the screens, a screen none shows is the
    // default display.
    CEnumDisplay shown(root);
    shown.Entries.begin()->second.Monitor = primary;
    EXPECT_EQ(DisplayDeviceIdOf(shown, primary, primary, monitorId),
              shown.Entries.begin()->second.DeviceID);
    EXPECT_EQ(
        DisplayDeviceIdOf(shown, reinterpret_cast<const QScreen*>(&other), primary, monitorId),
        QString());
    // One connected connector and one screen: that screen is its.
    const std::string single = dir.File("single");
    AddConnector(single, "card0-DP-1", "connected", good);
    CEnumDisplay one(single);
    ASSERT_EQ(one.Count, 1);
    EXPECT_EQ(one.FindDisplay(1)->Monitor, primary);
    EXPECT_EQ(DisplayDeviceIdOf(one, primary, primary, monitorId),
              QStringLiteral("MONITOR\\QBX1234\\card0-DP-1"));
    // The one screen shows another monitor by its EDID (a remote X
    // server): neither the connector's nor the DDC/CI monitor's.
    platform::EdidFields otherFields;
    otherFields.product = 0x5678;
    one.JoinScreens({Screen("screen", "", "", platform::BuildEdid(otherFields))}, {primary});
    EXPECT_EQ(one.FindDisplay(1)->Monitor, nullptr);
    EXPECT_EQ(DisplayDeviceIdOf(one, primary, primary, monitorId), QString());
    // Without an EDID of its own but its size not the monitor's (one
    // connector, two screens): the DDC/CI monitor's on the primary one.
    one.JoinScreens({Screen("XWAYLAND0"), Screen("XWAYLAND1")},
                    {primary, reinterpret_cast<QScreen*>(&other)});
    EXPECT_EQ(DisplayDeviceIdOf(one, primary, primary, monitorId), monitorId);
    EXPECT_EQ(DisplayDeviceIdOf(one, reinterpret_cast<const QScreen*>(&other), primary, monitorId),
              QString());

    CDisplayProfile profile(ini, dir.File("no-drm"));
    EXPECT_TRUE(profile.SelectDisplay(primary, monitorId));
    EXPECT_FALSE(profile.SelectDisplay(primary, monitorId));
    EXPECT_EQ(profile.DeviceID, monitorId);
    ASSERT_TRUE(platform::AssociateDisplayProfile("", "default.icc"));
    profile.EnumMonitorProfiles(false);
    EXPECT_EQ(profile.ProfileNames, std::vector<QString>{QStringLiteral("default.icc")});
    ASSERT_TRUE(platform::AssociateDisplayProfile(monitorId.toStdString(), "own.icc"));
    profile.EnumMonitorProfiles(false);
    EXPECT_EQ(profile.ProfileNames, std::vector<QString>{QStringLiteral("own.icc")});
}

} // namespace
