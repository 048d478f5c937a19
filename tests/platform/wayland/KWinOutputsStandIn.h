#pragma once
// A stand-in for KWin's output protocols, for the answers the real KWin
// does not give headless: a Wayland server (libwayland-server, on a thread
// of its own) on a socket in $XDG_RUNTIME_DIR that offers one
// kde_output_device_v2 per output given, telling its state as KWin does
// (the properties, then done), and kde_output_management_v2, whose
// configurations it answers as it is told. Applied, a configuration's
// profile path and source become the outputs' and are told to every
// client, as KWin 6 does on a DRM output (KWin's virtual outputs keep
// neither: outputmanagement_v2.cpp and VirtualOutput::applyChanges).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct StandInOutput
{
    std::string name, make, model, serial;
    std::uint32_t source = 0; // kde_output_device_v2's color_profile_source
    std::string iccPath;
    std::uint32_t capabilities = 0;
};

enum class StandInAnswer
{
    Apply,             // applied
    Fail,              // failure_reason (kStandInReason), failed
    FailWithoutReason, // failed alone, as before version 12
    Never              // no answer at all
};

inline constexpr const char* kStandInReason = "The driver rejected the output configuration";

class KWinOutputsStandIn
{
public:
    KWinOutputsStandIn(const std::string& socket, std::vector<StandInOutput> outputs,
                       StandInAnswer answer, std::uint32_t managementVersion = 12);
    ~KWinOutputsStandIn();
    KWinOutputsStandIn(const KWinOutputsStandIn&) = delete;
    KWinOutputsStandIn& operator=(const KWinOutputsStandIn&) = delete;

    bool Running() const;
    // The configurations' requests as they came, one line each:
    // "set_icc_profile_path <output> <path>", "set_color_profile_source
    // <output> <source>", "apply".
    std::vector<std::string> Requests() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace testsupport
