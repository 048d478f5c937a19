#pragma once
// KWin 6's outputs and the ICC profile each is shown with, read and set as
// Plasma's System Settings does: over the Wayland protocols
// kde_output_device_v2 (one global per output: its name, make, model,
// serial, colour-profile source and ICC profile path) and
// kde_output_management_v2 (a configuration that sets an output's ICC
// profile path and its source ICC, applied at once; KWin answers applied
// or failed and keeps what it applied in ~/.config/kwinoutputconfig.json).
//
// KWin (6.3) offers both protocols to every client: neither is among the
// interfaces it keeps for the programs a desktop entry names
// (X-KDE-Wayland-Interfaces). It reads the profile as its path is set and
// answers the configuration failed, with its reason, where the file is
// missing or no ICC profile. An output that cannot convert (KWin's
// virtual outputs: no icc_profile capability) still has the profile
// applied and kept, but goes on telling sRGB.
//
// Each call opens a connection of its own to $WAYLAND_DISPLAY, so that it
// may be made from any thread, and ends it before it returns. Every wait
// for KWin is bounded (kKWinAnswerTimeoutMs, polled on the connection):
// a compositor that is stopped or hangs gives NoAnswer, never a hang.
//
// Built where the protocols' descriptions are there (Debian 13); Debian 12
// builds a stand-in that answers NoCompositor.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct wl_registry;
struct kde_output_device_v2;

namespace platform {

// The longest one wait for KWin's answer may take: KWin answers at once.
inline constexpr int kKWinAnswerTimeoutMs = 2000;

// kde_output_device_v2's color_profile_source: what KWin converts the
// output's windows to (sRGB: nothing, the pixels go to the display as they
// are; ICC: the profile at iccProfilePath; EDID: the display's own
// description). Unknown where KWin told none.
enum class KWinColorSource
{
    Unknown,
    SRGB,
    ICC,
    EDID
};

// The source as KWin names it in kwinoutputconfig.json ("sRGB", "ICC",
// "EDID"; empty for Unknown), and back (Unknown for any other text).
const char* KWinColorSourceName(KWinColorSource source);
KWinColorSource KWinColorSourceNamed(std::string_view name);

// One output as KWin tells it.
struct KWinOutputState
{
    std::string name;                       // the connector's ("DP-1", "Virtual-0")
    std::string manufacturer, model, serial; // from the display's EDID, as KWin tells them
    KWinColorSource source = KWinColorSource::Unknown;
    std::string iccProfilePath; // empty where none is set
    // KWin can convert to an ICC profile on this output (its capability
    // icc_profile): KWin's virtual outputs cannot, yet KWin takes and
    // keeps a profile set on them.
    bool iccCapable = false;
};

enum class KWinOutcome
{
    // No Wayland display ($WAYLAND_DISPLAY unset or not answering a
    // connection), or one that offers neither kde_output_device_v2 nor
    // kde_output_management_v2 (not KWin 6; or a build without the
    // protocols: Debian 12).
    NoCompositor,
    // KWin tells no output of that name (reading: no output at all).
    NoOutput,
    // Read; or set and answered applied.
    Done,
    // KWin answered failed (its reason in *detail where it gives one), or
    // ended the connection with a protocol error.
    Failed,
    // KWin did not answer within kKWinAnswerTimeoutMs, or the connection
    // broke off.
    NoAnswer
};

// Every output KWin tells, in the order it offers them.
KWinOutcome ReadKWinOutputs(std::vector<KWinOutputState>& outputs);

// Makes the profile file at iccPath the ICC profile of the output of that
// name: one configuration with the path and the source ICC, applied; waits
// for KWin's answer. *detail (where given) gets KWin's reason where it
// fails, or what went wrong on the connection.
KWinOutcome SetKWinOutputProfile(const std::string& outputName, const std::string& iccPath,
                                 std::string* detail = nullptr);

// The two calls above go through these; a test puts in its own. Null
// restores the real ones. The table must outlive its use.
struct KWinOutputOps
{
    KWinOutcome (*read)(std::vector<KWinOutputState>& outputs);
    KWinOutcome (*set)(const std::string& outputName, const std::string& iccPath,
                       std::string* detail);
};
void SetKWinOutputOpsForTesting(const KWinOutputOps* ops);

// The one reader of kde_output_device_v2: binds each output device a
// registry offers and keeps its state as KWin tells it. The registry's
// event queue (of the caller's connection, or an own queue on a
// connection shared with others) carries the devices' events; whoever
// dispatches that queue keeps the state current. Not thread-safe: one
// connection's dispatching thread uses it.
class KWinOutputDevices
{
public:
    KWinOutputDevices();
    ~KWinOutputDevices();
    KWinOutputDevices(const KWinOutputDevices&) = delete;
    KWinOutputDevices& operator=(const KWinOutputDevices&) = delete;

    // A global the registry announced: bound where it is an output device
    // (true), passed over otherwise (false).
    bool Offer(wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version);
    // A global the registry took back: the device is forgotten.
    void Remove(std::uint32_t name);

    // The outputs whose state KWin has told in full, in the order offered.
    std::vector<KWinOutputState> Outputs() const;
    // The device of the output of that name (told in full), or null.
    kde_output_device_v2* DeviceNamed(const std::string& name) const;
    // Any device was offered (KWin tells its outputs this way).
    bool Any() const;

    struct Device;

private:
    std::vector<std::unique_ptr<Device>> m_devices;
};

} // namespace platform
