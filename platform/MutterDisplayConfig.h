#pragma once
// What GNOME's compositor (mutter) says of its monitors' colour, over its
// display configuration interface (org.gnome.Mutter.DisplayConfig on the
// session bus, GetCurrentState): each monitor's colour mode, 0 the default
// (pixels passed to the display unchanged, the display's profile colord's)
// and 1 BT.2100 (HDR: every window taken as sRGB and mapped to PQ).
//
// Spoken over libdbus on a private connection of each call; the bus is
// DBUS_SESSION_BUS_ADDRESS's. Nothing is said where no session bus runs or
// no mutter owns the name (another desktop).

#include <cstdint>
#include <map>
#include <string>

namespace platform {

// The longest the call may take: mutter answers at once.
inline constexpr int kMutterCallTimeoutMs = 2000;

// The colour mode of each monitor by its connector ("DP-1"); a monitor
// that tells none (mutter before 47) counts as in the default mode. False
// (modes empty) where mutter did not answer.
bool ReadMutterColorModes(std::map<std::string, std::uint32_t>& modes);

} // namespace platform
