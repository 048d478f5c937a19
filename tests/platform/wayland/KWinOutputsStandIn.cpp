/*
 * Runs a Wayland server on its own thread that offers one kde_output_device_v2 global per given
 * output and one kde_output_management_v2 global, so a test can see what a client asks of it.
 * Binding an output sends that output's state, and a configuration made through the management
 * global collects ICC path and colour-profile source changes per output. On apply, the server
 * answers as the StandInAnswer says; with Apply it stores the changes and re-sends each changed
 * output to every client bound to it. Each configuration request is recorded as one line under a
 * mutex, because Requests() reads them from the test's thread while the server thread writes them.
 * The destructor stops the loop through an eventfd, and only then tears down the clients and the
 * display.
 */
#include "tests/platform/wayland/KWinOutputsStandIn.h"

#ifdef QB_KWIN_OUTPUTS

#include "kde-output-device-v2-server-protocol.h"
#include "kde-output-management-v2-server-protocol.h"

#include <wayland-server.h>

#include <algorithm>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

struct Output
{
    // Values sent to clients; an apply under StandInAnswer::Apply overwrites iccPath and source
    // here.
    StandInOutput told;
    // Every live resource bound to this output, so apply can re-send to each; the destructor set
    // in BindOutput removes entries.
    std::vector<wl_resource*> resources;
};

} // namespace

struct KWinOutputsStandIn::State
{
    wl_display* display = nullptr;
    // eventfd written by the destructor; its readiness makes the loop end wl_display_run from
    // inside the server thread.
    int stop = -1;
    wl_event_source* stopping = nullptr;
    std::thread thread;
    // Read by apply on the server thread; set before that thread starts.
    StandInAnswer answer = StandInAnswer::Apply;
    std::vector<std::unique_ptr<Output>> outputs;
    // Guards only requests, the one field read from outside the server thread.
    mutable std::mutex mutex;
    std::vector<std::string> requests;

    void Note(const std::string& request)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
    }
};

namespace {

// The output's state to one client, as KWin sends it on binding and after
// a change.
void Tell(const Output& output, wl_resource* resource)
{
    const StandInOutput& o = output.told;
    // Events newer than the version the client bound are skipped, so an older client gets only
    // what its version defines.
    const int version = wl_resource_get_version(resource);
    kde_output_device_v2_send_geometry(resource, 0, 0, 600, 340, 0, o.make.c_str(),
                                       o.model.c_str(), 0);
    if (version >= KDE_OUTPUT_DEVICE_V2_NAME_SINCE_VERSION)
        kde_output_device_v2_send_name(resource, o.name.c_str());
    kde_output_device_v2_send_serial_number(resource, o.serial.c_str());
    kde_output_device_v2_send_capabilities(resource, o.capabilities);
    if (version >= KDE_OUTPUT_DEVICE_V2_ICC_PROFILE_PATH_SINCE_VERSION)
        kde_output_device_v2_send_icc_profile_path(resource, o.iccPath.c_str());
    if (version >= KDE_OUTPUT_DEVICE_V2_COLOR_PROFILE_SOURCE_SINCE_VERSION)
        kde_output_device_v2_send_color_profile_source(resource, o.source);
    kde_output_device_v2_send_done(resource);
}

void BindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
{
    auto* output = static_cast<Output*>(data);
    wl_resource* resource =
        wl_resource_create(client, &kde_output_device_v2_interface, static_cast<int>(version), id);
    // Without this removal, a later apply would send events through a resource that has already
    // been destroyed.
    wl_resource_set_implementation(resource, nullptr, output, [](wl_resource* gone) {
        auto* o = static_cast<Output*>(wl_resource_get_user_data(gone));
        std::erase(o->resources, gone);
    });
    output->resources.push_back(resource);
    Tell(*output, resource);
}

// One configuration's changes, by output.
struct Configuration
{
    KWinOutputsStandIn::State* state = nullptr;
    struct Change
    {
        Output* output = nullptr;
        std::string path;
        bool pathSet = false;
        std::uint32_t source = 0;
        bool sourceSet = false;
    };
    std::vector<Change> changes;

    // Returns the entry for the output behind device, appending an empty one on first use, so
    // requests on one output merge into a single entry. For example, two set_icc_profile_path
    // calls on one output leave only the later path. The reference stays valid only until the next
    // append, and each request uses it before any further call.
    Change& Of(wl_resource* device)
    {
        auto* output = static_cast<Output*>(wl_resource_get_user_data(device));
        for (Change& c : changes)
            if (c.output == output)
                return c;
        Change change;
        change.output = output;
        changes.push_back(change);
        return changes.back();
    }
};

Configuration& ConfigurationOf(wl_resource* resource)
{
    return *static_cast<Configuration*>(wl_resource_get_user_data(resource));
}

const struct kde_output_configuration_v2_interface& ConfigurationRequests()
{
    static const struct kde_output_configuration_v2_interface requests = [] {
        struct kde_output_configuration_v2_interface r{};
        r.set_icc_profile_path = [](wl_client*, wl_resource* resource, wl_resource* device,
                                    const char* path) {
            Configuration& c = ConfigurationOf(resource);
            Configuration::Change& change = c.Of(device);
            change.path = path;
            change.pathSet = true;
            c.state->Note("set_icc_profile_path " + change.output->told.name + " " + path);
        };
        r.set_color_profile_source = [](wl_client*, wl_resource* resource, wl_resource* device,
                                        std::uint32_t source) {
            Configuration& c = ConfigurationOf(resource);
            Configuration::Change& change = c.Of(device);
            change.source = source;
            change.sourceSet = true;
            c.state->Note("set_color_profile_source " + change.output->told.name + " " +
                          std::to_string(source));
        };
        // Each apply is recorded first, whatever the answer turns out to be.
        r.apply = [](wl_client*, wl_resource* resource) {
            Configuration& c = ConfigurationOf(resource);
            c.state->Note("apply");
            switch (c.state->answer)
            {
            case StandInAnswer::Apply:
                // Only fields that were actually set are copied, so a configuration that sets just
                // the source keeps the output's old path.
                for (const Configuration::Change& change : c.changes)
                {
                    if (change.pathSet)
                        change.output->told.iccPath = change.path;
                    if (change.sourceSet)
                        change.output->told.source = change.source;
                    for (wl_resource* told : change.output->resources)
                        Tell(*change.output, told);
                }
                kde_output_configuration_v2_send_applied(resource);
                break;
            // failure_reason is sent only to clients bound at a version that defines it; failed
            // follows in either case.
            case StandInAnswer::Fail:
                if (wl_resource_get_version(resource) >=
                    KDE_OUTPUT_CONFIGURATION_V2_FAILURE_REASON_SINCE_VERSION)
                    kde_output_configuration_v2_send_failure_reason(resource, kStandInReason);
                kde_output_configuration_v2_send_failed(resource);
                break;
            case StandInAnswer::FailWithoutReason:
                kde_output_configuration_v2_send_failed(resource);
                break;
            // Sends nothing, leaving the client waiting for an applied or failed event that never
            // comes.
            case StandInAnswer::Never:
                break;
            }
        };
        r.destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); };
        return r;
    }();
    return requests;
}

void BindManagement(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &kde_output_management_v2_interface,
                                               static_cast<int>(version), id);
    static const struct kde_output_management_v2_interface requests = [] {
        struct kde_output_management_v2_interface r{};
        // The configuration takes the management resource's version and shares its State pointer
        // through the management resource's user data.
        r.create_configuration = [](wl_client* c, wl_resource* management, std::uint32_t made) {
            wl_resource* configuration =
                wl_resource_create(c, &kde_output_configuration_v2_interface,
                                   wl_resource_get_version(management), made);
            auto* state =
                static_cast<KWinOutputsStandIn::State*>(wl_resource_get_user_data(management));
            // Each Configuration is owned by its resource and deleted in the resource's
            // destructor, which runs on a destroy request or when the client goes away.
            wl_resource_set_implementation(configuration, &ConfigurationRequests(),
                                           new Configuration{state, {}}, [](wl_resource* gone) {
                                               delete &ConfigurationOf(gone);
                                           });
        };
        return r;
    }();
    // data is the State pointer passed at creation of the management global in the constructor.
    wl_resource_set_implementation(resource, &requests, data, nullptr);
}

} // namespace

KWinOutputsStandIn::KWinOutputsStandIn(const std::string& socket,
                                       std::vector<StandInOutput> outputs,
                                       StandInAnswer answer, std::uint32_t managementVersion)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.answer = answer;
    s.display = wl_display_create();
    // On a socket failure the display stays null, so Running() reports false and the destructor
    // does nothing.
    if (wl_display_add_socket(s.display, socket.c_str()) != 0)
    {
        wl_display_destroy(s.display);
        s.display = nullptr;
        return;
    }
    for (StandInOutput& o : outputs)
    {
        auto output = std::make_unique<Output>();
        output->told = std::move(o);
        wl_global_create(s.display, &kde_output_device_v2_interface,
                         kde_output_device_v2_interface.version, output.get(), &BindOutput);
        s.outputs.push_back(std::move(output));
    }
    wl_global_create(s.display, &kde_output_management_v2_interface,
                     static_cast<int>(managementVersion), &s, &BindManagement);
    // Ended through an event of the server's own loop.
    s.stop = eventfd(0, EFD_CLOEXEC);
    // The callback runs on the server thread, where wl_display_terminate makes wl_display_run
    // return.
    s.stopping = wl_event_loop_add_fd(
        wl_display_get_event_loop(s.display), s.stop, WL_EVENT_READABLE,
        [](int, std::uint32_t, void* data) {
            wl_display_terminate(static_cast<wl_display*>(data));
            return 0;
        },
        s.display);
    // The display pointer is captured by value, and the thread runs until the stop event fires.
    s.thread = std::thread([display = s.display] { wl_display_run(display); });
}

KWinOutputsStandIn::~KWinOutputsStandIn()
{
    State& s = *m_state;
    if (s.display == nullptr)
        return;
    const std::uint64_t one = 1;
    // If the write fails, the loop would never wake and join would wait forever, so the process is
    // terminated instead.
    if (::write(s.stop, &one, sizeof one) != sizeof one)
        std::terminate();
    s.thread.join();
    wl_event_source_remove(s.stopping);
    // Clients are destroyed while the Output objects still exist, since they are freed with
    // m_state after this body. Their resource destructors can therefore still erase from
    // Output::resources and delete Configurations.
    wl_display_destroy_clients(s.display);
    wl_display_destroy(s.display);
    ::close(s.stop);
}

bool KWinOutputsStandIn::Running() const
{
    return m_state->display != nullptr;
}

std::vector<std::string> KWinOutputsStandIn::Requests() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    // Returns a copy made under the lock, so the caller can read it while the server keeps
    // appending.
    return m_state->requests;
}

} // namespace testsupport

#else

namespace testsupport {

// Built without the protocols (Debian 12): never running.
struct KWinOutputsStandIn::State
{
};

// Ignores every argument: Running() is always false and Requests() always empty.
KWinOutputsStandIn::KWinOutputsStandIn(const std::string&, std::vector<StandInOutput>,
                                       StandInAnswer, std::uint32_t)
{
}

KWinOutputsStandIn::~KWinOutputsStandIn() = default;

bool KWinOutputsStandIn::Running() const
{
    return false;
}

std::vector<std::string> KWinOutputsStandIn::Requests() const
{
    return {};
}

} // namespace testsupport

#endif
