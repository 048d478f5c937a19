#pragma once
// The displays of the desktop as the kernel's DRM subsystem shows them, and
// the EDID facts both programs name a monitor by.
//
// Every connector of every graphics card is a folder
// /sys/class/drm/card<N>-<port> holding "status" ("connected",
// "disconnected", "unknown"), "enabled" and the monitor's EDID as the binary
// file "edid" (empty when nothing is connected). The root folder is a
// parameter so that tests can build a tree of their own.
//
// Device IDs: a monitor is named MONITOR\<maker><product>\<connector>, for
// example MONITOR\QBX1234\card0-DP-1: the three EDID maker letters, the
// product code as four upper-case hexadecimal digits, and the connector.
// A monitor whose EDID has no maker letters is "Default_Monitor". The
// DDC/CI transports, the display enumeration and the display-profile
// association store all use this one form.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::size_t kEdidBlockSize = 128;

// The fixed 8-byte pattern that opens every EDID base block.
bool HasEdidHeader(std::span<const std::uint8_t> edid);

// A base block that can be trusted: at least 128 bytes, the header, and a
// checksum that makes the 128 bytes add up to 0 modulo 256.
bool IsValidEdidBlock(std::span<const std::uint8_t> edid);

// "QBX1234": the maker letters (bytes 8-9, three 5-bit letters, 1 = 'A')
// and the product code (bytes 10-11, little-endian) as four upper-case
// hexadecimal digits. Empty for a block that is not valid (IsValidEdidBlock:
// a monitor is never named by bytes that do not verify) or when a letter
// is not A-Z. Both programs name a monitor through this one rule.
std::string EdidHardwareId(std::span<const std::uint8_t> edid);

// MONITOR\<hardware id>\<connector>, with "Default_Monitor" for an EDID
// without a hardware id (none read, or one that does not verify).
std::string MonitorDeviceId(std::span<const std::uint8_t> edid, const std::string& connector);

// The text of the first display descriptor with this tag (FCh monitor
// name, FFh serial number) up to its line feed, blanks at the end dropped;
// empty when there is none or the block is not valid.
std::string EdidDescriptorText(std::span<const std::uint8_t> edid, std::uint8_t tag);

// What KWin 5.27 tells of the monitor of an EDID on the output of a
// connector's port ("HDMI-A-1"), as it names its outputs and its colord
// devices: the serial is the serial text, else the serial number (bytes
// 12-15, little-endian) in decimal where it is not 0; the model is
// "<name>/<serial>" (the serial alone without a name) where there is a
// serial, else "<port>-<name>" ("<port>-unknown", translated, without a
// name); the maker is the name hwdata's PNP list gives the three letters,
// else the text of an FEh descriptor, else the letters.
std::string KWinEdidSerial(std::span<const std::uint8_t> edid);
// Whether the model (blanks at either end aside) is the one KWin gives the
// monitor of this valid EDID on the port.
bool KWinModelNames(const std::string& model, std::span<const std::uint8_t> edid,
                    const std::string& port);
// Whether the maker KWin gives can be the one of this valid EDID: the
// letters, the FEh text, or the name `pnpIds` (hwdata's list, "<letters>
// <tab><name>" lines) gives the letters; any maker where the list cannot
// be read.
bool KWinVendorNames(const std::string& vendor, std::span<const std::uint8_t> edid,
                     const std::string& pnpIds = "/usr/share/hwdata/pnp.ids");

// One DRM connector.
struct DrmConnector
{
    std::string name;       // "card0-DP-1"
    std::string card;       // "card0"
    std::string port;       // "DP-1": the name display servers give the output
    bool connected = false;    // status reads "connected"
    bool disconnected = false; // status reads "disconnected" (nothing on the port)
    // The I2C buses that reach the monitor on this port: the bus of the
    // "ddc" link and the i2c-N folders of a DisplayPort AUX channel.
    std::vector<int> i2cBuses;
    bool edidRead = false;  // the edid file could be read and was not empty
    std::vector<std::uint8_t> edid;
};

inline constexpr const char* kDrmClassFolder = "/sys/class/drm";

// The names the output of a connector's port ("HDMI-A-1") has on the
// desktops, each once, the kernel's first: the kernel's (KWin, wlroots and
// the X modesetting driver for most types), mutter's and the X modesetting
// driver's ("HDMI-1" for "HDMI-A-1"), the amdgpu/radeon X drivers'
// (counted from 0: "DisplayPort-0", "HDMI-A-0"; a panel's connector 1
// without a number: "eDP", "LVDS") and the intel X driver's ("DP1",
// "HDMI1"); for a port of a card other than card0 (`card`, "card1") also
// the names the modesetting and amdgpu/radeon X drivers give the outputs
// of a second GPU ("HDMI-1-1", "HDMI-A-1-0"). A port that is not of a DRM
// connector type (the simulated monitor's "SIM-1") has its own name only;
// an empty port none. The ports of a DisplayPort hub (MST), which X names
// after the hub's port and the path ("DP-2-1"), are not among them: the
// path is not in /sys/class/drm.
std::vector<std::string> DesktopOutputNames(const std::string& port,
                                            const std::string& card = std::string());

// The monitor's size from its EDID base block: the image size (bytes
// 21-22, centimetres, 0 where the monitor does not say: a projector) and
// the preferred timing (the detailed timing at 54: active pixels and image
// size in millimetres). False for a block that is not valid or whose first
// descriptor is not a timing.
struct EdidGeometry
{
    int widthCm = 0;
    int heightCm = 0;
    int widthPx = 0; // the preferred mode
    int heightPx = 0;
    int widthMm = 0; // the preferred timing's image size
    int heightMm = 0;
};
bool ReadEdidGeometry(std::span<const std::uint8_t> edid, EdidGeometry* out);

// The bytes of the connector's "edid" file ("card0-HDMI-A-1" under root),
// all of them (the base block and its extensions, as the desktop's
// compositor reads them); empty when there is none or it cannot be read.
std::vector<std::uint8_t> ReadConnectorEdid(const std::string& connector,
                                            const std::string& root = kDrmClassFolder);

// The connectors under root, ordered by card and then by connector name
// (the kernel numbers them so, and a stable order keeps display numbers
// stable between runs). Folders that are not connectors (card0,
// renderD128, version) are left out. Empty when root cannot be read.
std::vector<DrmConnector> EnumerateDrmConnectors(const std::string& root = kDrmClassFolder);

} // namespace platform
