/*
 * Picks the DDC/CI backend once per call: the simulated monitor when its environment variable is
 * set, else libddcutil.
 */
#include "platform/ddc/DdcTransport.h"

#include "platform/ddc/SimulatedMonitors.h"

#include <cstdlib>

namespace platform {

std::unique_ptr<DdcTransport> CreateDdcTransport(Clock& clock)
{
    const char* simulated = std::getenv(kSimulatedMonitorsEnv);
    // A variable that is set but empty counts as unset and falls through to libddcutil.
    if (simulated != nullptr && *simulated != '\0')
        return std::make_unique<SimulatedDdcTransport>(simulated, clock);
    return CreateLibDdcutilTransport(clock);
}

} // namespace platform
