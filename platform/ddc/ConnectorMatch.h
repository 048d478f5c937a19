#pragma once
// Which DRM connector each display of libddcutil's list hangs on, for the
// real-monitor backend (LibDdcutilTransport.cpp), which names a monitor by
// its connector and the EDID that connector holds now.
//
// A display is tied to the connector whose own links name its I2C bus (the
// "ddc" link, or the i2c-N folder of a DisplayPort AUX channel). A display
// no connector's links lead to (a port behind a DisplayPort MST hub, whose
// I2C bus hangs off the graphics card; a driver that makes no link) is tied
// by the EDID: to a connector left over whose EDID now is the one the
// library read from the display's bus, each connector taken once, the
// displays in the order of their buses, so that two monitors of one model
// stay apart. The library's EDID is its own copy from its last detection:
// when no connector shows it now, the monitor it read is on no port any
// more. Then, where a connector without links is left over that shows
// another monitor or reads "disconnected" (the port the display was on,
// its monitor swapped or unplugged since), the display is `elsewhere`:
// nothing of it may be reported or reached. Where none is left that could
// be its port, or one is left whose EDID cannot be read, the display is
// tied to no connector (a bus of no connector, named by its number).

#include "platform/DisplayDevices.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// A display as the library lists it: its I2C bus and the EDID base block
// it read there.
struct LibraryDisplay
{
    int bus = 0;
    std::span<const std::uint8_t> edid;
};

struct ConnectorMatch
{
    // Null where no connector is the display's.
    const DrmConnector* connector = nullptr;
    // The monitor the library read on the bus is on no connector now (see
    // above).
    bool elsewhere = false;
};

// One match per display, in the order of `displays`; the pointers point
// into `connectors`.
std::vector<ConnectorMatch> MatchConnectors(const std::vector<DrmConnector>& connectors,
                                            const std::vector<LibraryDisplay>& displays);

// The EDID a display is known by: the base block its connector shows now,
// as the display enumeration reads it, also where its checksum fails (it
// then names no monitor, in either program: see MonitorDeviceId); else,
// where no connector is the display's or its EDID cannot be read, the
// library's own copy.
std::vector<std::uint8_t> KnownEdid(const ConnectorMatch& match,
                                    std::span<const std::uint8_t> library);

} // namespace platform
