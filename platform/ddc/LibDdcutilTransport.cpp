// The real-monitor backend: a thin layer over libddcutil, 2.x or 1.4.
//
// - The library is loaded at run time (dlopen), the first time this
//   backend is created, never at start-up: libddcutil 1.4 sets itself up in
//   a load-time constructor that scans the system and prints what it finds
//   missing, which neither a program that never talks to a real monitor
//   nor a test run should pay for. Whichever series the machine has is
//   loaded (libddcutil.so.5, the 2.x series, first; then libddcutil.so.4,
//   1.4) and used through its own API, whichever header the build saw: its
//   functions are looked up by name, and its version decides the series.
//   Without the library (or with one that lacks a function used here) this
//   backend finds no monitors and says why in LastError().
// - The library keeps its own protection against spoiled replies: a bad
//   checksum, a DDC null message, a short read or an address not
//   acknowledged is retried inside the library, up to its default number
//   of tries for each kind of exchange (never fewer: with 1.4 a lower
//   setting in the user's ddcutilrc is raised to the default; 2.x takes
//   them as an option of its initialisation, which decides over the
//   ddcutilrc's). To the callers an exchange
//   is one operation that the monitor answered or did not; their own retry
//   rules (the busy value, the probes, the steps) come on top. Write
//   verification (a read after each write) is off.
// - Monitors are found by the library (ddca_get_display_info_list2, invalid
//   displays included so that a monitor without DDC/CI still has its EDID
//   listed) and named by their DRM connector and the EDID that connector
//   holds now, as the kernel shows it in /sys/class/drm: the library keeps
//   the EDID it read at its detection, which a monitor swapped on the same
//   port makes wrong, so a monitor's identity (device ID, EDID, name) is
//   never taken from the library's copy where the connector has one. The
//   connector is the one whose links name the display's bus, else the one
//   showing the EDID the library read (ConnectorMatch.h). A display whose
//   connector reads "disconnected", or whose monitor is on no connector
//   any more, is not listed and gets no exchange. A display reference is
//   never kept between calls, and every exchange opens and closes the
//   display, on whatever bus the library found the connector's monitor on
//   now.
// - The displays are detected again (DdcRedetect.h) at once when a monitor
//   was plugged in, unplugged or swapped, when the library's EDID of a
//   display is not its connector's, and when the caller asks
//   (RequestDetection); and, while the list holds no display that answers
//   DDC/CI, after a pause that grows from a second to a minute as long as
//   nothing changes: one spoiled reply during the library's detection would
//   otherwise hide the monitor for the rest of the run. Each backend object
//   paces its own detections on the clock it was made with. Plugs, unplugs
//   and swaps are learnt from the library itself where it watches the
//   displays (2.1 and later: its notices, on a thread of its own, of a
//   display connected or disconnected, woken from DPMS sleep, or found
//   answering DDC/CI later); 1.4 watches the kernel's drm events but does
//   nothing with them, so with 1.4 (or a 2.x that cannot watch) the
//   connectors' status and EDIDs in /sys/class/drm are compared at each
//   look instead.
// - "Save current settings" (MCCS command 0Ch), for which the library has
//   no call, and the capabilities string, which the library answers from
//   its memory after the first read, go to the monitor on the I2C bus the
//   library found it on (DdcCiWire.h), with the same retries, while the
//   library has the display open: under the library's display lock and the
//   mutex below, so no exchange of the library's runs meanwhile.
// - Which monitor is on the primary display is a question for the desktop,
//   which this layer cannot ask: the first monitor that speaks DDC/CI is
//   taken as the primary one.
// - The VCP reply's type byte is not passed on by the library; reads report
//   a set parameter. The agent's feature checks rest on the capabilities
//   string, which is read reliably for that reason.
//
// All library calls of the process go through one mutex: the library keeps
// global state (display references, which a re-detection invalidates).

#include "platform/DisplayDevices.h"
#include "platform/ddc/ConnectorMatch.h"
#include "platform/ddc/DdcCiWire.h"
#include "platform/ddc/DdcRedetect.h"
#include "platform/ddc/DdcTransport.h"

#include <ddcutil_c_api.h>
#include <ddcutil_macros.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

namespace {

// The library's run-time names (its sonames), newest series first: 2.x
// (soname 5), then 1.4 (soname 4).
constexpr std::array<const char*, 2> kLibraryNames = {"libddcutil.so.5", "libddcutil.so.4"};

// Every library function this backend calls in both series, looked up by
// name at load time. The declarations of <ddcutil_c_api.h> give the
// pointer types.
#define QB_DDCUTIL_FUNCTIONS(X)                                                                    \
    X(ddca_ddcutil_version)                                                                        \
    X(ddca_set_fout)                                                                               \
    X(ddca_set_ferr)                                                                               \
    X(ddca_enable_verify)                                                                          \
    X(ddca_rc_name)                                                                                \
    X(ddca_rc_desc)                                                                                \
    X(ddca_get_display_info_list2)                                                                 \
    X(ddca_free_display_info_list)                                                                 \
    X(ddca_redetect_displays)                                                                      \
    X(ddca_open_display2)                                                                          \
    X(ddca_close_display)                                                                          \
    X(ddca_get_non_table_vcp_value)                                                                \
    X(ddca_set_non_table_vcp_value)

// The functions of one series only. The header of the machine's library
// declares those of its own series; the other series' are declared here as
// that series' header declares them (their enumerations as int, which is
// how the C ABI passes them), so that either library runs whichever header
// the build saw.
namespace series1 {
// DDCA_Retry_Type of the 1.x API.
constexpr int kWriteOnlyTries = 0;
constexpr int kWriteReadTries = 1;
constexpr int kMultiPartTries = 2;
#if DDCUTIL_VMAJOR < 2
static_assert(DDCA_WRITE_ONLY_TRIES == kWriteOnlyTries && DDCA_WRITE_READ_TRIES == kWriteReadTries &&
              DDCA_MULTI_PART_TRIES == kMultiPartTries);
#endif
using GetMaxTries = int (*)(int retryType);
using SetMaxTries = DDCA_Status (*)(int retryType, int maxTries);
} // namespace series1

namespace series2 {
// DDCA_Syslog_Level and DDCA_Init_Options of the 2.x API.
constexpr int kSyslogNotSet = -1;
constexpr int kInitOptionsNone = 0;
#if DDCUTIL_VMAJOR >= 2
static_assert(DDCA_SYSLOG_NOT_SET == kSyslogNotSet && DDCA_INIT_OPTIONS_NONE == kInitOptionsNone);
#endif
// ddca_init2 (2.1 and later) and ddca_init (2.0).
using Init2 = DDCA_Status (*)(const char* libopts, int syslogLevel, int options, char*** infomsgs);
using Init = DDCA_Status (*)(const char* libopts, int syslogLevel, int options);

// The library's watch of the displays (2.1 and later): DDCA_Display_Event_Type,
// DDCA_Display_Event_Class and DDCA_Display_Status_Event.
constexpr int kDpmsAwake = 0;
constexpr int kDpmsAsleep = 1;
constexpr int kDisplayConnected = 2;
constexpr int kDisplayDisconnected = 3;
constexpr int kDdcEnabled = 4;
constexpr int kClassDpms = 1;
constexpr int kClassConnection = 2;
struct StatusEvent
{
    std::uint64_t timestampNanos;
    int eventType;
    int ioMode; // DDCA_IO_Path: the mode, then the bus
    int bus;
    char connector[32];
    DDCA_Display_Ref dref;
    std::uint8_t flags;
    void* unused[1];
};
using StatusCallback = void (*)(StatusEvent event);
using RegisterStatusCallback = DDCA_Status (*)(StatusCallback callback);
using StartWatch = DDCA_Status (*)(int eventClasses);
#if DDCUTIL_VMAJOR > 2 || (DDCUTIL_VMAJOR == 2 && DDCUTIL_VMINOR >= 1)
static_assert(DDCA_EVENT_DPMS_AWAKE == kDpmsAwake && DDCA_EVENT_DPMS_ASLEEP == kDpmsAsleep &&
              DDCA_EVENT_DISPLAY_CONNECTED == kDisplayConnected &&
              DDCA_EVENT_DISPLAY_DISCONNECTED == kDisplayDisconnected &&
              DDCA_EVENT_DDC_ENABLED == kDdcEnabled);
static_assert(DDCA_EVENT_CLASS_DPMS == kClassDpms &&
              DDCA_EVENT_CLASS_DISPLAY_CONNECTION == kClassConnection);
static_assert(sizeof(StatusEvent) == sizeof(DDCA_Display_Status_Event) &&
              offsetof(StatusEvent, eventType) == offsetof(DDCA_Display_Status_Event, event_type) &&
              offsetof(StatusEvent, bus) == offsetof(DDCA_Display_Status_Event, io_path.path) &&
              offsetof(StatusEvent, connector) ==
                  offsetof(DDCA_Display_Status_Event, connector_name) &&
              offsetof(StatusEvent, dref) == offsetof(DDCA_Display_Status_Event, dref));
#endif
} // namespace series2

// One display of the library's list (DDCA_Display_Info), whose layout
// differs between the series by the size of its access path
// (DDCA_IO_Path): 1.x's path holds the ADL pair that 2.x dropped. The
// fields before the path, and its mode, are common.
template <std::size_t PathBytes> struct DisplayInfoOf
{
    char marker[4];
    int dispno;
    int ioMode;
    std::array<unsigned char, PathBytes> path; // the I2C bus number first
    int usbBus;
    int usbDevice;
    char mfgId[4];
    char modelName[14];
    char serial[14];
    std::uint16_t productCode;
    std::uint8_t edid[128];
    std::uint8_t vcpVersion[2];
    DDCA_Display_Ref dref;
};
using Series1DisplayInfo = DisplayInfoOf<8>;
using Series2DisplayInfo = DisplayInfoOf<4>;
using HeaderDisplayInfo = DisplayInfoOf<sizeof(DDCA_IO_Path) - sizeof(int)>;
static_assert(sizeof(HeaderDisplayInfo) == sizeof(DDCA_Display_Info) &&
              offsetof(HeaderDisplayInfo, ioMode) == offsetof(DDCA_Display_Info, path.io_mode) &&
              offsetof(HeaderDisplayInfo, path) == offsetof(DDCA_Display_Info, path.path) &&
              offsetof(HeaderDisplayInfo, edid) == offsetof(DDCA_Display_Info, edid_bytes) &&
              offsetof(HeaderDisplayInfo, dref) == offsetof(DDCA_Display_Info, dref));
// DDCA_Display_Info_List: the count, then the displays.
constexpr std::size_t kDisplayListHead = offsetof(DDCA_Display_Info_List, info);
static_assert(kDisplayListHead % alignof(Series1DisplayInfo) == 0 &&
              kDisplayListHead % alignof(Series2DisplayInfo) == 0);

struct DdcutilApi
{
#define QB_DDCUTIL_POINTER(name) decltype(&::name) name = nullptr;
    QB_DDCUTIL_FUNCTIONS(QB_DDCUTIL_POINTER)
#undef QB_DDCUTIL_POINTER
    // 1.x
    series1::GetMaxTries ddca_get_max_tries = nullptr;
    series1::SetMaxTries ddca_set_max_tries = nullptr;
    // 2.x
    series2::Init2 ddca_init2 = nullptr;
    series2::Init ddca_init = nullptr;
    // 2.1 and later
    series2::RegisterStatusCallback ddca_register_display_status_callback = nullptr;
    series2::StartWatch ddca_start_watch_displays = nullptr;
};

// Points the process's standard output and error at /dev/null for its
// lifetime. The library's load-time constructor writes its findings there
// before any of its functions can be told not to; the streams are flushed
// on both sides so that nothing of ours is lost and nothing of the
// library's is left in a buffer to come out later. Output that another
// thread writes in this short window is lost too, which is why it is
// only used around loading and unloading the library.
class SilencedOutput
{
public:
    SilencedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        for (int i = 0; i < 2; ++i)
        {
            m_saved[i] = ::fcntl(kStreams[i], F_DUPFD_CLOEXEC, 3);
            if (m_saved[i] >= 0)
                ::dup2(null, kStreams[i]);
        }
        ::close(null);
    }

    ~SilencedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int i = 0; i < 2; ++i)
        {
            if (m_saved[i] < 0)
                continue;
            ::dup2(m_saved[i], kStreams[i]);
            ::close(m_saved[i]);
        }
    }

    SilencedOutput(const SilencedOutput&) = delete;
    SilencedOutput& operator=(const SilencedOutput&) = delete;

private:
    static constexpr std::array<int, 2> kStreams = {STDOUT_FILENO, STDERR_FILENO};
    std::array<int, 2> m_saved = {-1, -1};
};

// The notices of the library's watch of the displays, as its watch thread
// delivers them. Apart from the library's mutex: a thread of ours may hold
// that mutex in a library call that waits for the watch thread (a
// detection stops and restarts the watch).
class NoticeBoard
{
public:
    static constexpr std::size_t kKept = 64;

    void Post(DdcutilNotice notice)
    {
        {
            std::lock_guard lock(m_mutex);
            // Into sleep is no reason to look for the monitors again.
            if (notice.kind != DdcutilNotice::Kind::Asleep)
                ++m_changes;
            m_kept.push_back(std::move(notice));
            if (m_kept.size() > kKept)
            {
                m_kept.pop_front();
                ++m_first;
            }
        }
        m_posted.notify_all();
    }

    // How many notices said the monitors may have changed.
    std::uint64_t Changes() const
    {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }

    std::optional<DdcutilNotice> Await(std::uint64_t number, int limitMs)
    {
        std::unique_lock lock(m_mutex);
        m_posted.wait_for(lock, std::chrono::milliseconds(limitMs),
                          [&] { return m_first + m_kept.size() > number; });
        if (number < m_first || number >= m_first + m_kept.size())
            return std::nullopt;
        return m_kept[number - m_first];
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<DdcutilNotice> m_kept;
    std::uint64_t m_first = 0;
    std::uint64_t m_changes = 0;
};

// Never destroyed: the library's watch thread may still deliver a notice
// while the process ends.
NoticeBoard& Notices()
{
    static NoticeBoard* const board = new NoticeBoard;
    return *board;
}

// Called on the library's watch thread.
void OnDisplayStatus(series2::StatusEvent event)
{
    DdcutilNotice notice;
    switch (event.eventType)
    {
    case series2::kDpmsAwake: notice.kind = DdcutilNotice::Kind::Awake; break;
    case series2::kDpmsAsleep: notice.kind = DdcutilNotice::Kind::Asleep; break;
    case series2::kDisplayConnected: notice.kind = DdcutilNotice::Kind::Connected; break;
    case series2::kDisplayDisconnected: notice.kind = DdcutilNotice::Kind::Disconnected; break;
    case series2::kDdcEnabled: notice.kind = DdcutilNotice::Kind::DdcEnabled; break;
    default: return;
    }
    notice.connector.assign(event.connector, strnlen(event.connector, sizeof event.connector));
    Notices().Post(std::move(notice));
}

// The loaded library: its functions, or why there are none.
struct DdcutilLibrary
{
    DdcutilApi api;
    bool loaded = false;
    std::string error;
    // The soname loaded, and the library's own version.
    std::string name;
    int major = 0;
    int minor = 0;
    // The tries of 2.x, set once at its initialisation (that series has no
    // call to read them back).
    ddcci::Tries tries;
    DdcutilWatch watch = DdcutilWatch::Connectors;
};

// POSIX guarantees that a data pointer from dlsym converts to the function
// pointer it stands for. A name the library lacks leaves the slot null.
template <typename Function> void Resolve(void* handle, Function& slot, const char* name)
{
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
}

// 1.x: the tries of each kind of exchange are raised to the least the
// design asks for (a higher setting of the user's is kept).
bool SetUpSeries1(DdcutilLibrary& library, std::string* missing)
{
    DdcutilApi& api = library.api;
    if (api.ddca_get_max_tries == nullptr || api.ddca_set_max_tries == nullptr)
    {
        *missing = "ddca_get_max_tries, ddca_set_max_tries";
        return false;
    }
    const ddcci::Tries least;
    for (const auto& [type, tries] : {std::pair{series1::kWriteOnlyTries, least.writeOnly},
                                      std::pair{series1::kWriteReadTries, least.writeRead},
                                      std::pair{series1::kMultiPartTries, least.multiPart}})
    {
        if (api.ddca_get_max_tries(type) < tries)
            api.ddca_set_max_tries(type, tries);
    }
    return true;
}

// 2.x: the library is initialised explicitly (its configuration file read,
// then our options), with the tries the design asks for given as its
// --maxtries option, which comes after the configuration file's and so
// decides. The initialisation detects the displays.
bool SetUpSeries2(DdcutilLibrary& library, std::string* missing)
{
    DdcutilApi& api = library.api;
    if (api.ddca_init2 == nullptr && api.ddca_init == nullptr)
    {
        *missing = "ddca_init2";
        return false;
    }
    const ddcci::Tries& tries = library.tries;
    const std::string options = "--maxtries " + std::to_string(tries.writeOnly) + "," +
                                std::to_string(tries.writeRead) + "," +
                                std::to_string(tries.multiPart);
    const DDCA_Status status =
        api.ddca_init2 != nullptr
            ? api.ddca_init2(options.c_str(), series2::kSyslogNotSet, series2::kInitOptionsNone,
                             nullptr)
            : api.ddca_init(options.c_str(), series2::kSyslogNotSet, series2::kInitOptionsNone);
    if (status != 0)
    {
        const char* name = api.ddca_rc_name(status);
        library.error = library.name + " did not start: " + (name != nullptr ? name : "?");
        return false;
    }
    // 2.1 and later watch the displays (connections, and DPMS where the
    // library can): their notices replace the comparison of the
    // connectors. A library that cannot watch (not every graphics driver
    // is a DRM one, or watching is switched off in the ddcutilrc) leaves
    // the comparison in place.
    if (api.ddca_register_display_status_callback != nullptr &&
        api.ddca_start_watch_displays != nullptr &&
        api.ddca_register_display_status_callback(OnDisplayStatus) == 0 &&
        (api.ddca_start_watch_displays(series2::kClassConnection | series2::kClassDpms) == 0 ||
         api.ddca_start_watch_displays(series2::kClassConnection) == 0))
        library.watch = DdcutilWatch::Notices;
    return true;
}

DdcutilLibrary LoadDdcutil()
{
    DdcutilLibrary library;
    SilencedOutput silence;
    void* handle = nullptr;
    std::string why;
    for (const char* name : kLibraryNames)
    {
        handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
        {
            library.name = name;
            break;
        }
        const char* error = ::dlerror();
        why += std::string(why.empty() ? "" : "; ") + (error != nullptr ? error : name);
    }
    if (handle == nullptr)
    {
        library.error = "cannot load libddcutil: " + why;
        return library;
    }
    std::string missing;
    const auto resolve = [&](auto& slot, const char* name) {
        Resolve(handle, slot, name);
        if (slot == nullptr)
            missing += missing.empty() ? name : std::string(", ") + name;
    };
#define QB_DDCUTIL_BIND(name) resolve(library.api.name, #name);
    QB_DDCUTIL_FUNCTIONS(QB_DDCUTIL_BIND)
#undef QB_DDCUTIL_BIND
    DdcutilApi& api = library.api;
    Resolve(handle, api.ddca_get_max_tries, "ddca_get_max_tries");
    Resolve(handle, api.ddca_set_max_tries, "ddca_set_max_tries");
    Resolve(handle, api.ddca_init2, "ddca_init2");
    Resolve(handle, api.ddca_init, "ddca_init");
    Resolve(handle, api.ddca_register_display_status_callback,
            "ddca_register_display_status_callback");
    Resolve(handle, api.ddca_start_watch_displays, "ddca_start_watch_displays");
    if (missing.empty())
    {
        const DDCA_Ddcutil_Version_Spec version = api.ddca_ddcutil_version();
        library.major = version.major;
        library.minor = version.minor;
        const bool ok = library.major >= 2 ? SetUpSeries2(library, &missing)
                                           : SetUpSeries1(library, &missing);
        if (ok)
        {
            // The library stays loaded for the rest of the process.
            library.loaded = true;
            return library;
        }
    }
    if (!missing.empty())
        library.error = library.name + " lacks " + missing;
    library.api = {};
    // A 2.x library that did not start may have threads of its own running:
    // it stays loaded.
    if (library.major < 2)
        ::dlclose(handle);
    return library;
}

// The library, loaded by the first caller (thread-safe: a function-local
// static).
const DdcutilLibrary& Library()
{
    static const DdcutilLibrary library = LoadDdcutil();
    return library;
}

const DdcutilApi& Api()
{
    return Library().api;
}

std::mutex& LibraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The tries the library uses now, for the exchanges made beside it.
ddcci::Tries LibraryTries()
{
    ddcci::Tries tries = Library().tries;
    if (Api().ddca_get_max_tries == nullptr)
        return tries;
    tries.writeOnly = std::max(tries.writeOnly, Api().ddca_get_max_tries(series1::kWriteOnlyTries));
    tries.writeRead = std::max(tries.writeRead, Api().ddca_get_max_tries(series1::kWriteReadTries));
    tries.multiPart = std::max(tries.multiPart, Api().ddca_get_max_tries(series1::kMultiPartTries));
    return tries;
}

// Per-thread library settings, made once per thread before its first call.
void PrepareThread()
{
    thread_local bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // The library reports to us through status codes; what it would write
    // goes nowhere. 1.4 takes a null stream for that; 2.x writes to
    // whatever stream it is given, so it gets /dev/null's (kept open for
    // the process's lifetime).
    static FILE* const nowhere = std::fopen("/dev/null", "we");
    if (nowhere != nullptr || Library().major < 2)
    {
        Api().ddca_set_fout(nowhere);
        Api().ddca_set_ferr(nowhere);
    }
    Api().ddca_enable_verify(false);
}

std::string StatusText(const char* what, DDCA_Status status)
{
    const char* name = Api().ddca_rc_name(status);
    const char* desc = Api().ddca_rc_desc(status);
    return std::string(what) + ": " + (name ? name : "?") + " (" + (desc ? desc : "") + ")";
}

std::vector<std::uint8_t> ReadBinary(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// One display of the library's list as it stands now: the library's entry,
// the DRM connector it hangs on and the EDID that connector holds now.
struct Display
{
    // The library's display number (0 or less: it does not answer DDC/CI),
    // its reference, and the base block it read from the bus at its
    // detection.
    int dispno = 0;
    DDCA_Display_Ref dref = nullptr;
    std::array<std::uint8_t, kEdidBlockSize> libraryEdid{};
    int bus = 0;
    // "card0-DP-1"; "i2c-N" when no connector leads to the bus.
    std::string connector;
    // The base block that names the monitor: the connector's, else (no
    // connector, or a driver that leaves its edid file empty) the library's.
    std::vector<std::uint8_t> edid;
    // The connector shows nothing on the port: the library's entry is what
    // was there.
    bool gone = false;
    // The library's EDID is not the connector's.
    bool stale = false;
    bool Answers() const { return dispno > 0; }
    std::span<const std::uint8_t> LibraryEdid() const { return libraryEdid; }
};

// The I2C displays of a list of the library's, whose entries are laid out
// as `Info`.
template <typename Info> std::vector<Display> ReadDisplays(const DDCA_Display_Info_List& list)
{
    const auto* entries = reinterpret_cast<const Info*>(
        reinterpret_cast<const unsigned char*>(&list) + kDisplayListHead);
    std::vector<Display> displays;
    for (int i = 0; i < list.ct; ++i)
    {
        const Info& info = entries[i];
        if (info.ioMode != DDCA_IO_I2C)
            continue;
        Display d;
        d.dispno = info.dispno;
        d.dref = info.dref;
        std::copy(std::begin(info.edid), std::end(info.edid), d.libraryEdid.begin());
        std::memcpy(&d.bus, info.path.data(), sizeof d.bus);
        displays.push_back(d);
    }
    return displays;
}

// Owns a display list of the library, with the connectors as the kernel
// shows them at the same moment.
struct DisplayList final : DisplayDirectory
{
    DDCA_Display_Info_List* list = nullptr;
    std::vector<Display> displays;
    std::string connectorState;

    DisplayList() = default;
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;
    ~DisplayList() override { Free(); }

    void Free()
    {
        displays.clear();
        if (list != nullptr)
            Api().ddca_free_display_info_list(list);
        list = nullptr;
    }

    bool Load(std::string* error) override
    {
        Free();
        const DDCA_Status status = Api().ddca_get_display_info_list2(true, &list);
        if (status != 0 || list == nullptr)
        {
            *error = StatusText("listing displays", status);
            list = nullptr;
            return false;
        }
        const std::vector<DrmConnector> connectors = EnumerateDrmConnectors();
        // Where the library watches the displays, its notices say what
        // changed; else the connectors are compared as the kernel shows
        // them.
        connectorState.clear();
        if (Library().watch == DdcutilWatch::Notices)
            connectorState = "notices " + std::to_string(Notices().Changes());
        else
            for (const DrmConnector& c : connectors)
            {
                connectorState +=
                    c.name + (c.connected ? " connected " : c.disconnected ? " off " : " ? ");
                connectorState.append(c.edid.begin(), c.edid.end());
                connectorState += '\n';
            }
        displays = Library().major >= 2 ? ReadDisplays<Series2DisplayInfo>(*list)
                                        : ReadDisplays<Series1DisplayInfo>(*list);
        std::vector<LibraryDisplay> read;
        for (const Display& d : displays)
            read.push_back({d.bus, d.LibraryEdid()});
        const std::vector<ConnectorMatch> ports = MatchConnectors(connectors, read);
        for (std::size_t i = 0; i < displays.size(); ++i)
        {
            Display& d = displays[i];
            const DrmConnector* port = ports[i].connector;
            const std::span<const std::uint8_t> cached = d.LibraryEdid();
            d.connector = port != nullptr ? port->name : "i2c-" + std::to_string(d.bus);
            if (ports[i].elsewhere || (port != nullptr && port->disconnected))
                d.gone = true;
            else
                d.edid = KnownEdid(ports[i], cached);
            d.stale = d.gone || !std::equal(cached.begin(), cached.end(), d.edid.begin());
        }
        return true;
    }

    // The display a record names: on the record's connector, with the
    // record's EDID, still there. Null when the port is empty now or holds
    // another monitor.
    const Display* Find(const PhysicalMonitor& monitor) const
    {
        for (const Display& d : displays)
        {
            if (d.gone || d.connector != monitor.connector)
                continue;
            if (monitor.edid.empty() || d.edid == monitor.edid)
                return &d;
        }
        return nullptr;
    }

    void Redetect() override
    {
        // The list's display references die with the detection.
        Free();
        Api().ddca_redetect_displays();
    }

    bool AnyAnswering() const override
    {
        return std::any_of(displays.begin(), displays.end(),
                           [](const Display& d) { return !d.gone && d.Answers(); });
    }

    std::string ConnectorState() const override { return connectorState; }

    bool AnyStale() const override
    {
        return std::any_of(displays.begin(), displays.end(),
                           [](const Display& d) { return d.stale; });
    }
};

// A monitor's name in lists: its EDID's model name, else its connector.
std::string MonitorDescription(std::span<const std::uint8_t> edid, const std::string& connector)
{
    const std::string model = EdidDescriptorText(edid, 0xFC);
    return model.empty() ? "Monitor on " + connector : model;
}

class LibDdcutilTransport final : public DdcTransport
{
public:
    explicit LibDdcutilTransport(Clock& clock) : m_redetection(clock) {}

    std::vector<PhysicalMonitor> EnumerateMonitors() override
    {
        std::lock_guard lock(LibraryMutex());
        std::vector<PhysicalMonitor> monitors;
        if (!Ready())
            return monitors;
        DisplayList displays;
        if (!m_redetection.Refresh(displays, &m_lastError))
            return monitors;
        bool primaryTaken = false;
        for (const Display& d : displays.displays)
        {
            // An empty port: the library's entry is the monitor that was
            // there.
            if (d.gone)
                continue;
            PhysicalMonitor m;
            m.index = static_cast<std::size_t>(d.bus);
            m.connector = d.connector;
            m.edid = d.edid;
            // The identity is the EDID the connector holds now, never the
            // library's older copy: the one form of the device ID, from the
            // same EDID the DRM enumeration reads.
            m.deviceId = MonitorDeviceId(d.edid, m.connector);
            m.description = MonitorDescription(d.edid, m.connector);
            m.primary = !primaryTaken && d.Answers();
            primaryTaken = primaryTaken || m.primary;
            monitors.push_back(std::move(m));
        }
        std::stable_partition(monitors.begin(), monitors.end(),
                              [](const PhysicalMonitor& m) { return m.primary; });
        m_lastError.clear();
        return monitors;
    }

    std::vector<PhysicalMonitor> PluggedMonitors() override
    {
        // The kernel's connectors alone: neither the library nor the bus.
        std::vector<PhysicalMonitor> monitors;
        for (const DrmConnector& c : EnumerateDrmConnectors())
        {
            if (!c.connected)
                continue;
            PhysicalMonitor m;
            m.connector = c.name;
            // The base block, as a listing keeps it (KnownEdid).
            if (c.edid.size() >= kEdidBlockSize)
                m.edid.assign(c.edid.begin(), c.edid.begin() + kEdidBlockSize);
            m.deviceId = MonitorDeviceId(m.edid, m.connector);
            m.description = MonitorDescription(m.edid, m.connector);
            monitors.push_back(std::move(m));
        }
        return monitors;
    }

    bool GetVcp(const PhysicalMonitor& monitor, std::uint8_t code, VcpValue* value) override
    {
        return WithDisplay(monitor, [&](DDCA_Display_Handle dh, int) {
            DDCA_Non_Table_Vcp_Value reply{};
            const DDCA_Status status = Api().ddca_get_non_table_vcp_value(dh, code, &reply);
            if (status != 0)
                return Fail("reading VCP", status);
            if (value != nullptr)
            {
                value->current = static_cast<std::uint16_t>(reply.sh << 8 | reply.sl);
                value->maximum = static_cast<std::uint16_t>(reply.mh << 8 | reply.ml);
                value->type = VcpCodeType::SetParameter;
            }
            return true;
        });
    }

    bool SetVcp(const PhysicalMonitor& monitor, std::uint8_t code, std::uint16_t value) override
    {
        return WithDisplay(monitor, [&](DDCA_Display_Handle dh, int) {
            const DDCA_Status status =
                Api().ddca_set_non_table_vcp_value(dh, code, static_cast<std::uint8_t>(value >> 8),
                                                   static_cast<std::uint8_t>(value & 0xFF));
            return status == 0 || Fail("writing VCP", status);
        });
    }

    bool GetCapabilities(const PhysicalMonitor& monitor, std::string* caps) override
    {
        return WithDisplay(monitor, [&](DDCA_Display_Handle, int bus) {
            return OnTheBus(bus, [&](ddcci::I2cChannel& channel) {
                return ddcci::ReadCapabilities(channel, SystemClock(), LibraryTries(), caps,
                                               &m_lastError);
            });
        });
    }

    bool SaveCurrentSettings(const PhysicalMonitor& monitor) override
    {
        return WithDisplay(monitor, [&](DDCA_Display_Handle, int bus) {
            return OnTheBus(bus, [&](ddcci::I2cChannel& channel) {
                return ddcci::SaveCurrentSettings(channel, SystemClock(), LibraryTries(),
                                                  &m_lastError);
            });
        });
    }

    bool GetEdid(const PhysicalMonitor& monitor, std::vector<std::uint8_t>* edid) override
    {
        std::lock_guard lock(LibraryMutex());
        if (!Ready())
            return false;
        DisplayList displays;
        if (!m_redetection.Refresh(displays, &m_lastError))
            return false;
        const Display* display = displays.Find(monitor);
        if (display == nullptr)
        {
            m_lastError = "monitor " + monitor.connector + " is gone";
            return false;
        }
        // The kernel's copy holds the extension blocks too; it is the one
        // whenever its base block is the monitor's.
        std::vector<std::uint8_t> bytes;
        if (display->connector.rfind("card", 0) == 0)
            bytes = ReadBinary(std::filesystem::path(kDrmClassFolder) / display->connector /
                               "edid");
        if (bytes.size() < kEdidBlockSize ||
            !std::equal(display->edid.begin(), display->edid.end(), bytes.begin()))
            bytes = display->edid;
        if (edid != nullptr)
            *edid = std::move(bytes);
        m_lastError.clear();
        return true;
    }

    bool GetTechnologyType(const PhysicalMonitor& monitor, std::uint16_t* type) override
    {
        VcpValue value;
        if (!GetVcp(monitor, vcp::kDisplayTechnologyType, &value))
            return false;
        if (type != nullptr)
            *type = value.current;
        return true;
    }

    std::string LastError() const override { return m_lastError; }

    void RequestDetection() override
    {
        std::lock_guard lock(LibraryMutex());
        m_redetection.Request();
    }

private:
    // The library is there (else LastError says why it is not), and this
    // thread has made its settings.
    bool Ready()
    {
        if (!Library().loaded)
        {
            m_lastError = Library().error;
            return false;
        }
        PrepareThread();
        return true;
    }

    bool Fail(const char* what, DDCA_Status status)
    {
        m_lastError = StatusText(what, status);
        return false;
    }

    // Opens the monitor, runs one exchange on it (given the display and its
    // I2C bus), closes it. A record whose port is empty now or holds another
    // monitor is "gone": nothing goes out on the bus for it.
    template <typename Work> bool WithDisplay(const PhysicalMonitor& monitor, Work&& work)
    {
        std::lock_guard lock(LibraryMutex());
        if (!Ready())
            return false;
        DisplayList displays;
        if (!m_redetection.Refresh(displays, &m_lastError))
            return false;
        const Display* display = displays.Find(monitor);
        if (display == nullptr)
        {
            m_lastError = "monitor " + monitor.connector + " is gone";
            return false;
        }
        if (!display->Answers())
        {
            m_lastError = "monitor " + monitor.connector + " does not answer DDC/CI";
            return false;
        }
        DDCA_Display_Handle dh = nullptr;
        const DDCA_Status status = Api().ddca_open_display2(display->dref, false, &dh);
        if (status != 0 || dh == nullptr)
            return Fail("opening the monitor", status);
        m_lastError.clear();
        const bool ok = work(dh, display->bus);
        Api().ddca_close_display(dh);
        return ok;
    }

    // Runs `work` on I2C bus `bus`, for the exchanges the library does not
    // make; called inside WithDisplay, with the display open.
    template <typename Work> bool OnTheBus(int bus, Work&& work)
    {
        const std::unique_ptr<ddcci::I2cChannel> channel = ddcci::OpenI2cDevice(bus, &m_lastError);
        if (!channel)
            return false;
        m_lastError.clear();
        return work(*channel);
    }

    std::string m_lastError;
    // When this backend has the library detect the displays again.
    RedetectGate m_redetection;
};

} // namespace

std::unique_ptr<DdcTransport> CreateLibDdcutilTransport(Clock& clock)
{
    (void)Library(); // loaded now, so that no exchange pays for it
    return std::make_unique<LibDdcutilTransport>(clock);
}

bool IsDdcutilLoaded()
{
    // Asked of the dynamic loader rather than of our own state, so that the
    // answer also holds the library to account when it came in some other
    // way (linked in, or loaded by another library).
    for (const char* name : kLibraryNames)
    {
        void* handle = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr)
            continue;
        ::dlclose(handle);
        return true;
    }
    return false;
}

DdcutilWatch DdcutilDisplayWatch()
{
    // Never loads the library.
    if (!IsDdcutilLoaded() || !Library().loaded)
        return DdcutilWatch::None;
    return Library().watch;
}

std::optional<DdcutilNotice> AwaitDdcutilNotice(std::uint64_t number, int limitMs)
{
    return Notices().Await(number, limitMs);
}

} // namespace platform
