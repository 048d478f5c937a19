/*
 * Pairs each display the library reports with a DRM connector: first by an I2C bus the connector
 * lists, then by an identical first EDID block, and then flags unmatched displays that may sit on
 * a leftover port. KnownEdid then prefers the connector's EDID block over the library's bytes. The
 * returned matches point into `connectors`, so that vector must outlive them.
 */
#include "platform/ddc/ConnectorMatch.h"

#include <algorithm>
#include <numeric>

namespace platform {

std::vector<ConnectorMatch> MatchConnectors(const std::vector<DrmConnector>& connectors,
                                            const std::vector<LibraryDisplay>& displays)
{
    std::vector<ConnectorMatch> matches(displays.size());
    std::vector<bool> taken(connectors.size(), false);
    for (std::size_t i = 0; i < displays.size(); ++i)
    {
        for (std::size_t c = 0; c < connectors.size(); ++c)
        {
            const std::vector<int>& buses = connectors[c].i2cBuses;
            if (std::find(buses.begin(), buses.end(), displays[i].bus) != buses.end())
            {
                matches[i].connector = &connectors[c];
                taken[c] = true;
                break;
            }
        }
    }

    std::vector<std::size_t> byBus(displays.size());
    std::iota(byBus.begin(), byBus.end(), std::size_t{0});
    // Unmatched displays try EDID matching in ascending bus order, with ties keeping input order.
    // So with identical monitors on buses 3 and 5, bus 3 takes the first free connector holding
    // that block.
    std::stable_sort(byBus.begin(), byBus.end(), [&](std::size_t a, std::size_t b) {
        return displays[a].bus < displays[b].bus;
    });
    for (const std::size_t i : byBus)
    {
        const std::span<const std::uint8_t> edid = displays[i].edid;
        if (matches[i].connector != nullptr || edid.size() < kEdidBlockSize)
            continue;
        for (std::size_t c = 0; c < connectors.size(); ++c)
        {
            const DrmConnector& port = connectors[c];
            if (!taken[c] && port.edid.size() >= kEdidBlockSize &&
                std::equal(edid.begin(), edid.begin() + kEdidBlockSize, port.edid.begin()))
            {
                matches[i].connector = &port;
                taken[c] = true;
                break;
            }
        }
    }

    // The ports without links left over: could one of them be where an
    // unmatched display was?
    bool otherLeft = false;
    bool unreadableLeft = false;
    for (std::size_t c = 0; c < connectors.size(); ++c)
    {
        const DrmConnector& port = connectors[c];
        if (taken[c] || !port.i2cBuses.empty())
            continue;
        // A port like this could have held an unmatched display if it is disconnected or has a
        // valid EDID. A connected, link-less port with an unreadable EDID leaves the display's
        // place unknown.
        if (port.disconnected || IsValidEdidBlock(port.edid))
            otherLeft = true;
        else
            unreadableLeft = true;
    }
    // A single unreadable leftover port clears `elsewhere` for every unmatched display.
    for (ConnectorMatch& match : matches)
        match.elsewhere = match.connector == nullptr && otherLeft && !unreadableLeft;
    return matches;
}

std::vector<std::uint8_t> KnownEdid(const ConnectorMatch& match,
                                    std::span<const std::uint8_t> library)
{
    // Only the connector's first EDID block is returned, without extension blocks. Without such a
    // block, the library's bytes are returned whole, which may be empty.
    if (match.connector != nullptr && match.connector->edid.size() >= kEdidBlockSize)
        return {match.connector->edid.begin(), match.connector->edid.begin() + kEdidBlockSize};
    return {library.begin(), library.end()};
}

} // namespace platform
