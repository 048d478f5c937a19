/*
 * Reads DRM connectors from a sysfs-style tree and works out, from raw EDID bytes, the names a
 * monitor is known by. EnumerateDrmConnectors walks the card<N>-<port> folders and reads each
 * one's status file, I2C buses and EDID. The EDID helpers all call IsValidEdidBlock first, so a
 * block that fails the header or checksum yields empty text, false or Default_Monitor and never a
 * partial answer. DesktopOutputNames maps a port to the output names that the various display
 * servers and X drivers use, so a connector can be matched to a desktop's output.
 */
#include "platform/DisplayDevices.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

namespace platform {

namespace {

constexpr std::array<std::uint8_t, 8> kEdidHeader = {0x00, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0x00};

// Sets *ok to false only when the file cannot be opened or reading fails partway. A file that
// opens but holds no bytes returns an empty vector with *ok true.
std::vector<std::uint8_t> ReadWhole(const std::filesystem::path& path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    if (!in)
        return {};
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    *ok = !in.bad();
    return bytes;
}

std::string FirstLine(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Drops trailing carriage returns and spaces after the newline has been consumed, so
    // "connected\r" still compares equal. A missing file gives an empty line.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The number N of a name "<prefix>N", or -1.
int NumberAfter(const std::string& name, const std::string& prefix)
{
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size())
        return -1;
    // Returns -1 for a bare prefix and for any non-digit, so "card" and "card1a" both fail while
    // "card12" gives 12.
    int number = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
    {
        // The bound is checked before each multiply, so the value stays at or below 1000009 and
        // never overflows int.
        if (name[i] < '0' || name[i] > '9' || number > 100000)
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

int I2cBusNumber(const std::string& name)
{
    return NumberAfter(name, "i2c-");
}

std::vector<int> I2cBusesOf(const std::filesystem::path& connector)
{
    namespace fs = std::filesystem;
    std::vector<int> buses;
    std::error_code ec;
    // The bus behind the "ddc" link is listed first. The i2c-N folders inside the connector, which
    // hold DisplayPort AUX buses, follow it and duplicates are skipped. Any filesystem error just
    // leaves the list shorter.
    const fs::path ddc = fs::read_symlink(connector / "ddc", ec);
    if (!ec)
    {
        if (const int bus = I2cBusNumber(ddc.filename().string()); bus >= 0)
            buses.push_back(bus);
    }
    for (fs::directory_iterator it(connector, ec), end; !ec && it != end; it.increment(ec))
    {
        if (const int bus = I2cBusNumber(it->path().filename().string());
            bus >= 0 && std::find(buses.begin(), buses.end(), bus) == buses.end())
            buses.push_back(bus);
    }
    return buses;
}

} // namespace

bool HasEdidHeader(std::span<const std::uint8_t> edid)
{
    // Requires the whole 128-byte base block, not only the 8 header bytes, so that later fixed
    // offsets such as 8–15 and 54–125 are always in range.
    return edid.size() >= kEdidBlockSize &&
           std::equal(kEdidHeader.begin(), kEdidHeader.end(), edid.begin());
}

bool IsValidEdidBlock(std::span<const std::uint8_t> edid)
{
    if (!HasEdidHeader(edid))
        return false;
    // Only the base block is summed. Extension blocks after byte 128 are not checked here.
    const unsigned sum = std::accumulate(edid.begin(), edid.begin() + kEdidBlockSize, 0u);
    return (sum & 0xFF) == 0;
}

std::string EdidHardwareId(std::span<const std::uint8_t> edid)
{
    if (!IsValidEdidBlock(edid))
        return {};
    // Worked example: the letters ABC are 1, 2 and 3, so the word is 1<<10 | 2<<5 | 3 = 0x0443,
    // which is bytes 8 = 0x04 and 9 = 0x43. Product bytes 10 = 0x34 and 11 = 0x12 give "1234", so
    // the result is "ABC1234".
    const unsigned word = static_cast<unsigned>(edid[8]) << 8 | edid[9];
    std::string id;
    for (const int shift : {10, 5, 0})
    {
        const unsigned letter = (word >> shift) & 0x1F;
        if (letter < 1 || letter > 26)
            return {};
        id += static_cast<char>('A' + letter - 1);
    }
    char product[8];
    std::snprintf(product, sizeof product, "%04X", static_cast<unsigned>(edid[11]) << 8 | edid[10]);
    return id + product;
}

std::string MonitorDeviceId(std::span<const std::uint8_t> edid, const std::string& connector)
{
    const std::string hardwareId = EdidHardwareId(edid);
    return "MONITOR\\" + (hardwareId.empty() ? std::string("Default_Monitor") : hardwareId) + '\\' +
           connector;
}

std::string EdidDescriptorText(std::span<const std::uint8_t> edid, std::uint8_t tag)
{
    if (!IsValidEdidBlock(edid))
        return {};
    // Four 18-byte descriptors from byte 54; a display descriptor starts
    // with two zero bytes, its tag at 3 and its text at 5.
    for (std::size_t at = 54; at + 18 <= 126; at += 18)
    {
        if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 3] != tag)
            continue;
        std::string text;
        // Text stops at the 0x0A line feed or the 18-byte descriptor end. Trailing spaces and NULs
        // are then dropped, and so are leading spaces.
        for (std::size_t i = at + 5; i < at + 18 && edid[i] != 0x0A; ++i)
            text += static_cast<char>(edid[i]);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        const std::size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first);
    }
    return {};
}

std::string KWinEdidSerial(std::span<const std::uint8_t> edid)
{
    if (!IsValidEdidBlock(edid))
        return {};
    std::string serial = EdidDescriptorText(edid, 0xFF);
    if (!serial.empty())
        return serial;
    // Worked example: bytes 12–15 of 0x39, 0x30, 0, 0 make 0x3039, which gives "12345". A serial
    // number of 0 counts as none.
    const std::uint32_t number =
        edid[12] | edid[13] << 8 | edid[14] << 16 | static_cast<std::uint32_t>(edid[15]) << 24;
    return number != 0 ? std::to_string(number) : std::string();
}

bool KWinModelNames(const std::string& text, std::span<const std::uint8_t> edid,
                    const std::string& port)
{
    const std::string model(TrimBlanks(text));
    if (model.empty() || !IsValidEdidBlock(edid))
        return false;
    const std::string name = EdidDescriptorText(edid, 0xFC);
    const std::string serial = KWinEdidSerial(edid);
    if (!serial.empty())
        return model == (name.empty() ? serial : name + '/' + serial);
    // Without a name, KWin's translation of "unknown" follows the port.
    const std::string prefix = port + '-';
    if (port.empty() || model.size() <= prefix.size() ||
        model.compare(0, prefix.size(), prefix) != 0)
        return false;
    return name.empty() || model.substr(prefix.size()) == name;
}

bool KWinVendorNames(const std::string& text, std::span<const std::uint8_t> edid,
                     const std::string& pnpIds)
{
    const std::string vendor(TrimBlanks(text));
    // Taken before the validity check. EdidHardwareId returns an empty string for an invalid
    // block, so substr on it is harmless.
    const std::string letters = EdidHardwareId(edid).substr(0, 3);
    if (!IsValidEdidBlock(edid) || vendor.empty())
        return false;
    if (vendor == letters || vendor == EdidDescriptorText(edid, 0xFE))
        return true;
    std::ifstream list(pnpIds);
    // An unreadable list accepts any non-empty maker, since the name cannot be ruled out.
    if (!list)
        return true;
    std::string line;
    // The first line that starts with the letters decides. The text after the letters and one
    // separator character, trimmed, must equal the maker. Empty letters, meaning a maker letter
    // outside A–Z, skip the scan and give false.
    while (!letters.empty() && std::getline(list, line))
        if (line.compare(0, letters.size(), letters) == 0)
            return line.size() > letters.size() + 1 &&
                   TrimBlanks(std::string_view(line).substr(letters.size() + 1)) == vendor;
    return false;
}

bool ReadEdidGeometry(std::span<const std::uint8_t> edid, EdidGeometry* out)
{
    if (!IsValidEdidBlock(edid))
        return false;
    // A detailed timing has a pixel clock; a display descriptor has 0.
    constexpr std::size_t t = 54;
    if (edid[t] == 0 && edid[t + 1] == 0)
        return false;
    EdidGeometry g;
    g.widthCm = edid[21];
    g.heightCm = edid[22];
    // Each size is a low byte plus a high nibble from a shared byte. Example: byte 56 = 0x80 with
    // byte 58 = 0x7? gives 0x780 = 1920 pixels.
    g.widthPx = edid[t + 2] | (edid[t + 4] & 0xF0) << 4;
    g.heightPx = edid[t + 5] | (edid[t + 7] & 0xF0) << 4;
    g.widthMm = edid[t + 12] | (edid[t + 14] & 0xF0) << 4;
    g.heightMm = edid[t + 13] | (edid[t + 14] & 0x0F) << 8;
    *out = g;
    return true;
}

std::vector<std::string> DesktopOutputNames(const std::string& port, const std::string& card)
{
    if (port.empty())
        return {};
    std::vector<std::string> names{port};
    const std::size_t dash = port.rfind('-');
    // Only "<type>-<1 to 3 digits>" is split, so stoi below always sees plain digits. Other ports,
    // such as a dash-less name or a long suffix, keep only their own name.
    if (dash == std::string::npos || dash == 0 || dash + 1 >= port.size() ||
        port.size() - dash > 4 ||
        !std::all_of(port.begin() + static_cast<std::ptrdiff_t>(dash) + 1, port.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return names;
    const std::string type = port.substr(0, dash);
    const int number = std::stoi(port.substr(dash + 1));
    // The kernel's connector type and what mutter (and X's modesetting
    // driver), the amdgpu/radeon and the intel X drivers call it; `single`:
    // the amdgpu/radeon drivers name the type's connector 1 without a
    // number ("eDP", "LVDS").
    struct TypeNames
    {
        const char* kernel;
        const char* mutter;
        const char* amdgpu;
        const char* intel;
        bool single;
    };
    static constexpr TypeNames kTypes[] = {
        {"VGA", "VGA", "VGA", "VGA", false},
        {"DVI-I", "DVI-I", "DVI-I", "DVI", false},
        {"DVI-D", "DVI-D", "DVI-D", "DVI", false},
        {"DVI-A", "DVI-A", "DVI-A", "DVI", false},
        {"LVDS", "LVDS", "LVDS", "LVDS", true},
        {"DP", "DP", "DisplayPort", "DP", false},
        {"HDMI-A", "HDMI", "HDMI-A", "HDMI", false},
        {"HDMI-B", "HDMI-B", "HDMI-B", "HDMI", false},
        {"eDP", "eDP", "eDP", "eDP", true},
        {"DSI", "DSI", "DSI", "DSI", true},
        {"DPI", "DPI", "DPI", "DPI", false},
        {"Virtual", "Virtual", "Virtual", "Virtual", true},
    };
    const auto known = std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [&type](const TypeNames& t) { return type == t.kernel; });
    if (known == std::end(kTypes))
        return names;
    // Keeps the first occurrence only. For example, "eDP-1" produces mutter's "eDP-1" again, and
    // that duplicate is skipped.
    const auto add = [&names](std::string name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    // Example: "HDMI-A-1" adds "HDMI-1", then amdgpu's zero-based "HDMI-A-0", then intel's
    // "HDMI1". Port number 0 gets no amdgpu name, since it would be -1.
    add(std::string(known->mutter) + '-' + std::to_string(number));
    if (number == 1 && known->single)
        add(known->amdgpu);
    else if (number > 0)
        add(std::string(known->amdgpu) + '-' + std::to_string(number - 1));
    add(std::string(known->intel) + std::to_string(number));
    // The X server drives a card other than the first as a GPU screen of
    // its own, whose outputs the modesetting and amdgpu/radeon drivers name
    // "<type>-<GPU>-<number>" (amdgpu counting from 0): the card's number
    // stands for the GPU's, as it does where card0 drives the desktop.
    const int gpu = NumberAfter(card, "card");
    // Example: card "card1" with port "HDMI-A-1" also adds "HDMI-1-1" and "HDMI-A-1-0". card0, or
    // a card name without a number, adds nothing here.
    if (gpu > 0)
    {
        add(std::string(known->mutter) + '-' + std::to_string(gpu) + '-' + std::to_string(number));
        if (number > 0)
            add(std::string(known->amdgpu) + '-' + std::to_string(gpu) + '-' +
                std::to_string(number - 1));
    }
    return names;
}

std::vector<std::uint8_t> ReadConnectorEdid(const std::string& connector, const std::string& root)
{
    // Rejects names that would step outside root or name root itself, so the path is always one
    // entry below it.
    if (connector.empty() || connector.find('/') != std::string::npos || connector == "." ||
        connector == "..")
        return {};
    bool ok = false;
    std::vector<std::uint8_t> bytes =
        ReadWhole(std::filesystem::path(root) / connector / "edid", &ok);
    // Bytes from a read that went bad partway are discarded rather than returned truncated.
    return ok ? bytes : std::vector<std::uint8_t>();
}

std::vector<DrmConnector> EnumerateDrmConnectors(const std::string& root)
{
    namespace fs = std::filesystem;
    std::vector<DrmConnector> connectors;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec)
        return connectors;
    for (const fs::directory_entry& entry : it)
    {
        const std::string name = entry.path().filename().string();
        const std::size_t dash = name.find('-');
        // Only names of the form card<...>-<something> pass, which leaves out card0, renderD128
        // and version. The directory check after it, which reports false on error, skips plain
        // files.
        if (name.rfind("card", 0) != 0 || dash == std::string::npos || dash + 1 >= name.size())
            continue;
        if (!entry.is_directory(ec))
            continue;
        DrmConnector c;
        c.name = name;
        c.card = name.substr(0, dash);
        c.port = name.substr(dash + 1);
        const std::string status = FirstLine(entry.path() / "status");
        // Both flags are false for "unknown" or a missing status file.
        c.connected = status == "connected";
        c.disconnected = status == "disconnected";
        c.i2cBuses = I2cBusesOf(entry.path());
        c.edid = ReadConnectorEdid(name, root);
        // An empty edid file (nothing attached) reads as not read, the same as a failed read.
        c.edidRead = !c.edid.empty();
        connectors.push_back(std::move(c));
    }
    // Card first, then full connector name, both compared as text.
    std::sort(connectors.begin(), connectors.end(),
              [](const DrmConnector& a, const DrmConnector& b) {
                  return a.card != b.card ? a.card < b.card : a.name < b.name;
              });
    return connectors;
}

} // namespace platform
