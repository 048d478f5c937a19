/*
 * Reads and sets the colour-profile state that KWin keeps for each output, over Wayland.
 * ReadKWinOutputs and SetKWinOutputProfile call through an atomically swappable table of
 * operations, which is the real one unless a test installs its own. Each real call opens a
 * Connection of its own. The Connection binds every kde_output_device_v2 global into a
 * KWinOutputDevices, and two roundtrips bring first the globals and then each device's first
 * complete state. Setting binds kde_output_management_v2, builds one configuration that gives the
 * named output an ICC path and the ICC source, applies it and waits for the compositor's answer.
 * Builds without QB_KWIN_OUTPUTS get stubs that report NoCompositor.
 */
#include "platform/KWinOutputs.h"

#include <atomic>

#ifdef QB_KWIN_OUTPUTS

#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"
#include "platform/WaylandEvents.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <system_error>

#endif

namespace platform {

namespace {

// Declared ahead so that kRealOps can take their addresses; each branch of the #ifdef below
// defines them.
KWinOutcome ReadReal(std::vector<KWinOutputState>& outputs);
KWinOutcome SetReal(const std::string& outputName, const std::string& iccPath,
                    std::string* detail);

const KWinOutputOps kRealOps = {&ReadReal, &SetReal};
// An atomic pointer, so a call that runs while a test swaps the table sees one table or the other.
// The table is not copied: whatever is stored must stay valid as long as calls may load it.
std::atomic<const KWinOutputOps*> g_ops{&kRealOps};

// Writes only when the caller asked for a reason; ReadReal passes nullptr.
void Tell(std::string* detail, const std::string& text)
{
    if (detail != nullptr)
        *detail = text;
}

} // namespace

KWinOutcome ReadKWinOutputs(std::vector<KWinOutputState>& outputs)
{
    // The table is loaded anew on each call, so a swap applies from the next call on.
    return g_ops.load()->read(outputs);
}

KWinOutcome SetKWinOutputProfile(const std::string& outputName, const std::string& iccPath,
                                 std::string* detail)
{
    return g_ops.load()->set(outputName, iccPath, detail);
}

void SetKWinOutputOpsForTesting(const KWinOutputOps* ops)
{
    // Passing null puts the real operations back.
    g_ops.store(ops != nullptr ? ops : &kRealOps);
}

#ifdef QB_KWIN_OUTPUTS

struct KWinOutputDevices::Device
{
    std::uint32_t global = 0;
    kde_output_device_v2* proxy = nullptr;
    // As the events tell it, and as it stood at the last done event (KWin
    // sends an output's changes, then done).
    KWinOutputState telling;
    // The state as it stood at the last done event. Outputs and DeviceNamed read only this field,
    // so an output whose changes are still arriving is reported as it was before them.
    KWinOutputState told;
    // Stays false until the first done event; until then the device is left out of Outputs and
    // DeviceNamed.
    bool done = false;
    // The output's modes: objects of their own that nobody here asks, kept
    // (their events ignored) until KWin removes them or the device goes (a
    // mode destroyed in the event that makes it, its own events still
    // queued, is never freed by libwayland 1.23).
    std::vector<kde_output_device_mode_v2*> modes;

    // Destroys the mode proxies still held, then the device proxy; Remove and the destruction of a
    // KWinOutputDevices both run this.
    ~Device()
    {
        for (kde_output_device_mode_v2* mode : modes)
            kde_output_device_mode_v2_destroy(mode);
        if (proxy != nullptr)
            kde_output_device_v2_destroy(proxy);
    }
};

namespace {

using Device = KWinOutputDevices::Device;

// The listener data is the Device pointer that Offer registers, for the device and for each of its
// modes alike.
Device& Of(void* data)
{
    return *static_cast<Device*>(data);
}

// Any value this build does not know, such as a source added to the protocol later, becomes
// Unknown.
KWinColorSource SourceOf(std::uint32_t source)
{
    switch (source)
    {
    case KDE_OUTPUT_DEVICE_V2_COLOR_PROFILE_SOURCE_SRGB:
        return KWinColorSource::SRGB;
    case KDE_OUTPUT_DEVICE_V2_COLOR_PROFILE_SOURCE_ICC:
        return KWinColorSource::ICC;
    case KDE_OUTPUT_DEVICE_V2_COLOR_PROFILE_SOURCE_EDID:
        return KWinColorSource::EDID;
    default:
        return KWinColorSource::Unknown;
    }
}

// Built once, on first use. Only removed does anything: it hands the mode back and frees it.
const kde_output_device_mode_v2_listener& ModeListener()
{
    static const kde_output_device_mode_v2_listener listener = [] {
        kde_output_device_mode_v2_listener l{};
        QB_IGNORE(l, size);
        QB_IGNORE(l, refresh);
        QB_IGNORE(l, preferred);
        l.removed = [](void* d, kde_output_device_mode_v2* mode) {
            // Erased before it is destroyed, so that ~Device does not destroy it a second time.
            std::erase(Of(d).modes, mode);
            kde_output_device_mode_v2_destroy(mode);
        };
        return l;
    }();
    // Four slots: the three ignored events and removed.
    static_assert(sizeof(kde_output_device_mode_v2_listener) == 4 * sizeof(void (*)()),
                  "kde_output_device_mode_v2 has events without a handler here");
    return listener;
}

const kde_output_device_v2_listener& DeviceListener()
{
    static const kde_output_device_v2_listener listener = [] {
        kde_output_device_v2_listener l{};
        // Of the geometry, only the make and the model are kept; a null string becomes empty.
        l.geometry = [](void* d, kde_output_device_v2*, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t, std::int32_t, const char* make, const char* model,
                        std::int32_t) {
            Of(d).telling.manufacturer = make != nullptr ? make : "";
            Of(d).telling.model = model != nullptr ? model : "";
        };
        QB_IGNORE(l, current_mode);
        // Each mode the compositor announces is kept and given the same device data, so that its
        // removed event finds the right list.
        l.mode = [](void* d, kde_output_device_v2*, kde_output_device_mode_v2* mode) {
            Of(d).modes.push_back(mode);
            kde_output_device_mode_v2_add_listener(mode, &ModeListener(), d);
        };
        // Publishes everything told since the last done in one step; later events change only
        // telling until the next done.
        l.done = [](void* d, kde_output_device_v2*) {
            Of(d).told = Of(d).telling;
            Of(d).done = true;
        };
        QB_IGNORE(l, scale);
        QB_IGNORE(l, edid);
        QB_IGNORE(l, enabled);
        QB_IGNORE(l, uuid);
        l.serial_number = [](void* d, kde_output_device_v2*, const char* serial) {
            Of(d).telling.serial = serial != nullptr ? serial : "";
        };
        QB_IGNORE(l, eisa_id);
        // Only the ICC-profile bit counts; flags with other bits set and that bit clear give
        // false.
        l.capabilities = [](void* d, kde_output_device_v2*, std::uint32_t flags) {
            Of(d).telling.iccCapable =
                (flags & KDE_OUTPUT_DEVICE_V2_CAPABILITY_ICC_PROFILE) != 0;
        };
        QB_IGNORE(l, overscan);
        QB_IGNORE(l, vrr_policy);
        QB_IGNORE(l, rgb_range);
        l.name = [](void* d, kde_output_device_v2*, const char* name) {
            Of(d).telling.name = name != nullptr ? name : "";
        };
        QB_IGNORE(l, high_dynamic_range);
        QB_IGNORE(l, sdr_brightness);
        QB_IGNORE(l, wide_color_gamut);
        QB_IGNORE(l, auto_rotate_policy);
        l.icc_profile_path = [](void* d, kde_output_device_v2*, const char* path) {
            Of(d).telling.iccProfilePath = path != nullptr ? path : "";
        };
        QB_IGNORE(l, brightness_metadata);
        QB_IGNORE(l, brightness_overrides);
        QB_IGNORE(l, sdr_gamut_wideness);
        l.color_profile_source = [](void* d, kde_output_device_v2*, std::uint32_t source) {
            Of(d).telling.source = SourceOf(source);
        };
        QB_IGNORE(l, brightness);
        QB_IGNORE(l, color_power_tradeoff);
        QB_IGNORE(l, dimming);
        return l;
    }();
    // Every event of the protocol's description has its handler above: a
    // description with more events fails here rather than leave a slot
    // empty for libwayland to call.
    static_assert(sizeof(kde_output_device_v2_listener) == 27 * sizeof(void (*)()),
                  "kde_output_device_v2 has events without a handler here");
    return listener;
}

} // namespace

// Defined here, where Device is complete, so that the owning pointers to it can be destroyed.
KWinOutputDevices::KWinOutputDevices() = default;
KWinOutputDevices::~KWinOutputDevices() = default;

// Returns false for any other interface, so that the registry handler can go on to check for
// output management.
bool KWinOutputDevices::Offer(wl_registry* registry, std::uint32_t name, const char* interface,
                              std::uint32_t version)
{
    if (std::strcmp(interface, kde_output_device_v2_interface.name) != 0)
        return false;
    auto device = std::make_unique<Device>();
    device->global = name;
    // Binds at the lower of the offered version and the version this build knows. For example, an
    // offer of 12 to a build that knows 10 binds at 10.
    const auto bound =
        std::min<std::uint32_t>(version, static_cast<std::uint32_t>(kde_output_device_v2_interface.version));
    device->proxy = static_cast<kde_output_device_v2*>(
        wl_registry_bind(registry, name, &kde_output_device_v2_interface, bound));
    kde_output_device_v2_add_listener(device->proxy, &DeviceListener(), device.get());
    // Each Device sits behind its own pointer, so the address given as listener data stays valid
    // when the vector grows.
    m_devices.push_back(std::move(device));
    return true;
}

// Erasing runs ~Device, which destroys its proxies; a name that was never bound changes nothing.
void KWinOutputDevices::Remove(std::uint32_t name)
{
    std::erase_if(m_devices, [name](const auto& d) { return d->global == name; });
}

// Lists the devices that have reached a done event, in the order they were bound, each as it stood
// at that event.
std::vector<KWinOutputState> KWinOutputDevices::Outputs() const
{
    std::vector<KWinOutputState> outputs;
    for (const auto& d : m_devices)
        if (d->done)
            outputs.push_back(d->told);
    return outputs;
}

// The name must match exactly, case included, and the first match wins; null when no device that
// has reached done has that name.
kde_output_device_v2* KWinOutputDevices::DeviceNamed(const std::string& name) const
{
    for (const auto& d : m_devices)
        if (d->done && d->told.name == name)
            return d->proxy;
    return nullptr;
}

// True as soon as any device is bound, even before its first done, so a KWin session with no
// finished outputs still counts as KWin.
bool KWinOutputDevices::Any() const
{
    return !m_devices.empty();
}

namespace {

using Clock = std::chrono::steady_clock;

// One connection of a call's own to the session's compositor, on its
// default queue, with KWin's output devices and its output management
// as far as it offers them.
class Connection
{
public:
    // Proxies are destroyed before the display they belong to is disconnected.
    ~Connection()
    {
        m_devices.reset();
        if (m_registry != nullptr)
            wl_registry_destroy(m_registry);
        if (m_display != nullptr)
            wl_display_disconnect(m_display);
    }

    // Connects and reads the globals and every output's state. NoCompositor
    // where no display answers the connection, NoAnswer where it does not
    // tell its globals in time; Done otherwise (KWin's or not).
    KWinOutcome Open(std::string* detail)
    {
        // Checked here so that an unset variable is reported as such, rather than letting
        // wl_display_connect try the library's default socket.
        const char* named = std::getenv("WAYLAND_DISPLAY");
        if (named == nullptr || *named == '\0')
        {
            Tell(detail, "no Wayland display (WAYLAND_DISPLAY is not set)");
            return KWinOutcome::NoCompositor;
        }
        m_display = wl_display_connect(nullptr);
        if (m_display == nullptr)
        {
            Tell(detail, std::string("cannot connect to the Wayland display ") + named + ": " +
                             std::generic_category().message(errno));
            return KWinOutcome::NoCompositor;
        }
        m_registry = wl_display_get_registry(m_display);
        // Each global goes first to the devices; otherwise output management is noted by name and
        // version, to be bound only when a profile is set.
        static const wl_registry_listener listener = {
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
                auto* self = static_cast<Connection*>(data);
                if (self->m_devices->Offer(registry, name, interface, version))
                    return;
                if (std::strcmp(interface, kde_output_management_v2_interface.name) == 0)
                {
                    self->m_management = name;
                    self->m_managementVersion = version;
                }
            },
            [](void* data, wl_registry*, std::uint32_t name) {
                static_cast<Connection*>(data)->m_devices->Remove(name);
            }};
        wl_registry_add_listener(m_registry, &listener, this);
        // The globals; then the first state of each device bound.
        KWinOutcome outcome = Roundtrip(detail);
        if (outcome == KWinOutcome::Done)
            outcome = Roundtrip(detail);
        return outcome;
    }

    // Either an output device or output management marks the compositor as KWin.
    bool KWin() const { return m_devices->Any() || m_management != 0; }
    const KWinOutputDevices& Devices() const { return *m_devices; }
    wl_registry* Registry() const { return m_registry; }
    std::uint32_t Management() const { return m_management; }
    std::uint32_t ManagementVersion() const { return m_managementVersion; }

    // Dispatches the connection's events until done() holds, for at most
    // kKWinAnswerTimeoutMs. Done; NoAnswer where the time ran out or the
    // connection broke off; Failed where the compositor ended it with a
    // protocol error.
    template <typename Until> KWinOutcome DispatchUntil(Until done, std::string* detail)
    {
        // One deadline for the whole wait, so a peer that keeps sending unrelated events cannot
        // stretch it.
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(kKWinAnswerTimeoutMs);
        while (true)
        {
            // Events that are already queued are dispatched and checked before any wait, since
            // they may already satisfy done().
            if (wl_display_dispatch_pending(m_display) < 0)
                return Broken(detail);
            if (done())
                return KWinOutcome::Done;
            // libwayland's reading protocol: a read may be prepared only on an empty queue, and a
            // prepared read must end in read_events or cancel_read.
            if (wl_display_prepare_read(m_display) != 0)
                continue; // events came in meanwhile: dispatch them first
            const KWinOutcome waited = Wait(deadline, detail);
            if (waited != KWinOutcome::Done)
            {
                // Releases the prepared read on timeout or break, so that the display is not left
                // waiting on this thread.
                wl_display_cancel_read(m_display);
                return waited;
            }
            if (wl_display_read_events(m_display) < 0)
                return Broken(detail);
        }
    }

    KWinOutcome Roundtrip(std::string* detail)
    {
        bool answered = false;
        // The callback fires once the compositor has handled every earlier request. answered lives
        // on this stack, and the callback is destroyed before the return, whatever the outcome.
        wl_callback* sync = wl_display_sync(m_display);
        static const wl_callback_listener listener = {
            [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
        wl_callback_add_listener(sync, &listener, &answered);
        const KWinOutcome outcome = DispatchUntil([&] { return answered; }, detail);
        wl_callback_destroy(sync);
        return outcome;
    }

private:
    // Sends what is pending and waits for something to read, within the
    // deadline (a read is prepared).
    KWinOutcome Wait(Clock::time_point deadline, std::string* detail)
    {
        const int fd = wl_display_get_fd(m_display);
        while (true)
        {
            // Recomputed on each pass, so a poll that EINTR cuts short resumes with only the time
            // that is left.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
            {
                Tell(detail, "the compositor did not answer within " +
                                 std::to_string(kKWinAnswerTimeoutMs / 1000) + " s");
                return KWinOutcome::NoAnswer;
            }
            short events = POLLIN;
            // Requests must reach the compositor before an answer can come. EAGAIN means the
            // socket is full: wait until it is writable, then flush again on the next pass.
            if (wl_display_flush(m_display) < 0)
            {
                if (errno != EAGAIN)
                    return Broken(detail);
                events |= POLLOUT; // the socket is full: wait to send the rest
            }
            pollfd p = {fd, events, 0};
            const int ready = poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno != EINTR)
                return Broken(detail);
            // A hangup or error also ends the wait, so that wl_display_read_events reports the
            // break; a socket that is merely writable loops back to flush.
            if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                return KWinOutcome::Done;
        }
    }

    // EPROTO means the compositor raised a protocol error, and that is Failed; any other error, or
    // errno when the display records none, is NoAnswer.
    KWinOutcome Broken(std::string* detail) const
    {
        const int error = wl_display_get_error(m_display);
        if (error == EPROTO)
        {
            const wl_interface* interface = nullptr;
            std::uint32_t id = 0;
            const std::uint32_t code = wl_display_get_protocol_error(m_display, &interface, &id);
            Tell(detail, "the compositor ended the connection: protocol error " +
                             std::to_string(code) + " on " +
                             (interface != nullptr ? interface->name : "an object"));
            return KWinOutcome::Failed;
        }
        Tell(detail, std::string("the connection to the compositor broke off: ") +
                         std::generic_category().message(error != 0 ? error : errno));
        return KWinOutcome::NoAnswer;
    }

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    std::unique_ptr<KWinOutputDevices> m_devices = std::make_unique<KWinOutputDevices>();
    std::uint32_t m_management = 0;
    std::uint32_t m_managementVersion = 0;
};

// Passes no detail. A compositor without KWin's globals is NoCompositor, and KWin with no output
// past its first done is NoOutput.
KWinOutcome ReadReal(std::vector<KWinOutputState>& outputs)
{
    outputs.clear();
    Connection connection;
    const KWinOutcome opened = connection.Open(nullptr);
    if (opened != KWinOutcome::Done)
        return opened;
    if (!connection.KWin())
        return KWinOutcome::NoCompositor;
    outputs = connection.Devices().Outputs();
    return outputs.empty() ? KWinOutcome::NoOutput : KWinOutcome::Done;
}

// The configuration's answer.
struct Answer
{
    // Set by both the applied and the failed event; applied is set only by the applied event.
    bool answered = false;
    bool applied = false;
    std::string reason;
};

const kde_output_configuration_v2_listener kConfigurationListener = {
    [](void* data, kde_output_configuration_v2*) {
        auto* answer = static_cast<Answer*>(data);
        answer->answered = true;
        answer->applied = true;
    },
    [](void* data, kde_output_configuration_v2*) { static_cast<Answer*>(data)->answered = true; },
    // Sent before failed.
    [](void* data, kde_output_configuration_v2*, const char* reason) {
        static_cast<Answer*>(data)->reason = reason != nullptr ? reason : "";
    }};

// The first version of kde_output_management_v2 with both requests.
constexpr std::uint32_t kManagementWithSource =
    KDE_OUTPUT_CONFIGURATION_V2_SET_COLOR_PROFILE_SOURCE_SINCE_VERSION;

KWinOutcome SetReal(const std::string& outputName, const std::string& iccPath,
                    std::string* detail)
{
    Connection connection;
    const KWinOutcome opened = connection.Open(detail);
    if (opened != KWinOutcome::Done)
        return opened;
    if (connection.Management() == 0)
    {
        Tell(detail, "the compositor offers no kde_output_management_v2");
        return KWinOutcome::NoCompositor;
    }
    // The bound version below is the lower of the advertised and the known version, and the known
    // version comes from the same header as this constant, so passing this check means the source
    // request exists on the bound object.
    if (connection.ManagementVersion() < kManagementWithSource)
    {
        Tell(detail, "the compositor's kde_output_management_v2 (version " +
                         std::to_string(connection.ManagementVersion()) +
                         ") sets no colour-profile source");
        return KWinOutcome::NoCompositor;
    }
    kde_output_device_v2* device = connection.Devices().DeviceNamed(outputName);
    if (device == nullptr)
    {
        Tell(detail, "the compositor tells no output named " + outputName);
        return KWinOutcome::NoOutput;
    }
    const auto version = std::min<std::uint32_t>(
        connection.ManagementVersion(),
        static_cast<std::uint32_t>(kde_output_management_v2_interface.version));
    auto* management = static_cast<kde_output_management_v2*>(wl_registry_bind(
        connection.Registry(), connection.Management(), &kde_output_management_v2_interface, version));
    kde_output_configuration_v2* configuration =
        kde_output_management_v2_create_configuration(management);
    Answer answer;
    kde_output_configuration_v2_add_listener(configuration, &kConfigurationListener, &answer);
    // Both settings go into the one configuration and reach the compositor with the apply request.
    kde_output_configuration_v2_set_icc_profile_path(configuration, device, iccPath.c_str());
    kde_output_configuration_v2_set_color_profile_source(
        configuration, device, KDE_OUTPUT_CONFIGURATION_V2_COLOR_PROFILE_SOURCE_ICC);
    kde_output_configuration_v2_apply(configuration);
    // A timeout here gives NoAnswer with its detail; a failed event gives Failed with the
    // compositor's reason when it sent one.
    KWinOutcome outcome = connection.DispatchUntil([&] { return answer.answered; }, detail);
    if (outcome == KWinOutcome::Done && !answer.applied)
    {
        outcome = KWinOutcome::Failed;
        Tell(detail, answer.reason.empty() ? "the compositor did not apply the configuration"
                                           : answer.reason);
    }
    // Reached on every outcome once management is bound, the timeout included.
    kde_output_configuration_v2_destroy(configuration);
    kde_output_management_v2_destroy(management);
    return outcome;
}

} // namespace

#else

struct KWinOutputDevices::Device
{
};

KWinOutputDevices::KWinOutputDevices() = default;
KWinOutputDevices::~KWinOutputDevices() = default;

// Claims no interface, so the registry handler sees every global as something other than a device.
bool KWinOutputDevices::Offer(wl_registry*, std::uint32_t, const char*, std::uint32_t)
{
    return false;
}

void KWinOutputDevices::Remove(std::uint32_t) {}

std::vector<KWinOutputState> KWinOutputDevices::Outputs() const
{
    return {};
}

kde_output_device_v2* KWinOutputDevices::DeviceNamed(const std::string&) const
{
    return nullptr;
}

bool KWinOutputDevices::Any() const
{
    return false;
}

namespace {

KWinOutcome ReadReal(std::vector<KWinOutputState>& outputs)
{
    outputs.clear();
    return KWinOutcome::NoCompositor;
}

KWinOutcome SetReal(const std::string&, const std::string&, std::string* detail)
{
    Tell(detail, "built without KWin's output protocols");
    return KWinOutcome::NoCompositor;
}

} // namespace

#endif

// Unknown, or any value outside the enum, gives an empty string.
const char* KWinColorSourceName(KWinColorSource source)
{
    switch (source)
    {
    case KWinColorSource::SRGB:
        return "sRGB";
    case KWinColorSource::ICC:
        return "ICC";
    case KWinColorSource::EDID:
        return "EDID";
    case KWinColorSource::Unknown:
        break;
    }
    return "";
}

// Only the three exact spellings match, case included. "icc" or an empty name gives Unknown.
KWinColorSource KWinColorSourceNamed(std::string_view name)
{
    for (KWinColorSource known : {KWinColorSource::SRGB, KWinColorSource::ICC, KWinColorSource::EDID})
        if (name == KWinColorSourceName(known))
            return known;
    return KWinColorSource::Unknown;
}

} // namespace platform
