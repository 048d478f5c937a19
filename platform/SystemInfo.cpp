#include "platform/SystemInfo.h"

#include "platform/FileReplace.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace platform {

bool ReadKernelNames(KernelNames& names)
{
    struct utsname kernel
    {};
    if (::uname(&kernel) != 0)
        return false;
    names.system = kernel.sysname;
    names.release = kernel.release;
    return true;
}

std::string ReadOsRelease()
{
    std::string text;
    if (!ReadFileContents("/etc/os-release", &text) || text.empty())
    {
        text.clear();
        if (!ReadFileContents("/usr/lib/os-release", &text))
            text.clear();
    }
    return text;
}

bool ReadMemoryStatus(MemoryStatus& status)
{
    struct sysinfo info
    {};
    if (::sysinfo(&info) != 0)
        return false;
    // The counts are in units of mem_unit bytes (1 on most systems).
    const std::uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    status.freeRam = static_cast<std::uint64_t>(info.freeram) * unit;
    status.totalRam = static_cast<std::uint64_t>(info.totalram) * unit;
    status.freeSwap = static_cast<std::uint64_t>(info.freeswap) * unit;
    status.totalSwap = static_cast<std::uint64_t>(info.totalswap) * unit;
    return true;
}

namespace {

// Guards the two below: the loads of a thumbnail and of the window's
// picture ask from their own threads.
std::mutex g_memoryMutex;
AvailableMemorySource g_availableMemory;
std::string g_figuresRoot;

// The whole text of a file; empty when it cannot be read.
std::string ReadText(const std::string& path)
{
    std::string text;
    return ReadFileContents(path, &text) ? text : std::string();
}

// A count as the kernel writes it: decimal digits, white space around
// them. Nothing for a blank text, "max", a negative figure or one beyond
// what a signed 64-bit count holds (no kernel figure is).
std::optional<std::uint64_t> ParseCount(std::string_view text)
{
    long long value = 0;
    if (!TryParseInt(text, &value) || value < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// The line of `text` that starts at `at`, without its end; `at` moves to
// the next one.
std::string_view NextLine(std::string_view text, std::size_t& at)
{
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
        end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

// The rest of the line of `text` that starts with `key` (its separator
// included: "MemAvailable:", "active_file "); nothing without one.
std::optional<std::string_view> LineAfter(std::string_view text, std::string_view key)
{
    for (std::size_t at = 0; at < text.size();)
    {
        const std::string_view line = NextLine(text, at);
        if (line.substr(0, key.size()) == key)
            return line.substr(key.size());
    }
    return std::nullopt;
}

// A field of /proc/meminfo in bytes ("MemAvailable:   123456 kB").
std::optional<std::uint64_t> MemInfoBytes(std::string_view text, std::string_view key)
{
    const std::optional<std::string_view> value = LineAfter(text, key);
    if (!value)
        return std::nullopt;
    std::string_view number = TrimBlanks(*value, kCSpace);
    if (number.size() >= 2 && number.substr(number.size() - 2) == "kB")
        number.remove_suffix(2);
    const std::optional<std::uint64_t> kib = ParseCount(number);
    if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / 1024)
        return std::nullopt;
    return *kib * 1024;
}

// Whether a comma-separated list ("cpu,cpuacct") holds the name.
bool ListHolds(std::string_view list, std::string_view name)
{
    for (std::size_t at = 0; at <= list.size();)
    {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        if (list.substr(at, comma - at) == name)
            return true;
        at = comma + 1;
    }
    return false;
}

// The group of this process in a hierarchy, from the text of
// /proc/self/cgroup ("id:controllers:path" a line): the unified one's
// ("0::/user.slice/..."), or that of the v1 hierarchy holding the memory
// controller ("7:memory:/..."); nothing without one.
std::optional<std::string> OwnGroup(std::string_view groups, bool unified)
{
    for (std::size_t at = 0; at < groups.size();)
    {
        const std::string_view line = NextLine(groups, at);
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/')
            continue;
        if (unified ? line.substr(0, first) == "0" && controllers.empty()
                    : ListHolds(controllers, "memory"))
            return std::string(path);
    }
    return std::nullopt;
}

// What the files of a memory controller's group are called.
struct GroupFiles
{
    std::array<const char*, 2> limits; // null where there is one
    const char* usage;
    // The fields of its memory.stat that count the file pages the kernel
    // reclaims before it runs out of memory.
    std::array<const char*, 2> filePages;
    // The field of its memory.stat that holds the smallest limit of the
    // group and every group above it (v1), which a group in a namespace of
    // its own cannot see; null without one.
    const char* hierarchicalLimit;
};
constexpr GroupFiles kUnifiedFiles{{"/memory.max", "/memory.high"},
                                   "/memory.current",
                                   {"active_file ", "inactive_file "},
                                   nullptr};
constexpr GroupFiles kMemoryV1Files{{"/memory.limit_in_bytes", nullptr},
                                    "/memory.usage_in_bytes",
                                    {"total_active_file ", "total_inactive_file "},
                                    "hierarchical_memory_limit "};

// The room left under a group's lowest limit: the limit less what the
// group uses that the kernel cannot reclaim. Nothing when the group has no
// limit or its usage cannot be read.
std::optional<std::uint64_t> RoomUnder(const std::string& folder, const GroupFiles& files)
{
    const std::string stat = ReadText(folder + "/memory.stat");
    std::optional<std::uint64_t> limit;
    const auto lower = [&limit](std::optional<std::uint64_t> figure) {
        if (figure)
            limit = limit ? std::min(*limit, *figure) : *figure;
    };
    for (const char* name : files.limits)
    {
        if (name != nullptr)
            lower(ParseCount(ReadText(folder + name)));
    }
    if (files.hierarchicalLimit != nullptr)
    {
        if (const std::optional<std::string_view> value = LineAfter(stat, files.hierarchicalLimit))
            lower(ParseCount(*value));
    }
    if (!limit)
        return std::nullopt;
    const std::optional<std::uint64_t> used = ParseCount(ReadText(folder + files.usage));
    if (!used)
        return std::nullopt;
    std::uint64_t reclaimable = 0;
    for (const char* field : files.filePages)
    {
        const std::optional<std::string_view> value = LineAfter(stat, field);
        const std::optional<std::uint64_t> pages = value ? ParseCount(*value) : std::nullopt;
        if (pages)
            reclaimable = *pages > std::numeric_limits<std::uint64_t>::max() - reclaimable
                              ? std::numeric_limits<std::uint64_t>::max()
                              : reclaimable + *pages;
    }
    const std::uint64_t taken = *used > reclaimable ? *used - reclaimable : 0;
    return *limit > taken ? *limit - taken : 0;
}

// The smallest room under the group at `path` ("/a/b") of the hierarchy
// mounted at `mount` and under every group above it up to the root.
std::optional<std::uint64_t> RoomUpFrom(const std::string& mount, std::string path,
                                        const GroupFiles& files)
{
    std::optional<std::uint64_t> room;
    for (;;)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::string folder = mount + (path == "/" ? std::string() : path);
        if (const std::optional<std::uint64_t> here = RoomUnder(folder, files))
            room = room ? std::min(*room, *here) : *here;
        const std::size_t slash = path.rfind('/');
        if (path == "/" || slash == std::string::npos)
            break;
        path.resize(slash == 0 ? 1 : slash);
    }
    return room;
}

std::optional<std::uint64_t> ReadAvailableMemory(const std::string& root)
{
    std::optional<std::uint64_t> room =
        MemInfoBytes(ReadText(root + "/proc/meminfo"), "MemAvailable:");
    const auto narrow = [&room](std::optional<std::uint64_t> figure) {
        if (figure)
            room = room ? std::min(*room, *figure) : *figure;
    };
    const std::string groups = ReadText(root + "/proc/self/cgroup");
    if (const std::optional<std::string> unified = OwnGroup(groups, true))
        narrow(RoomUpFrom(root + "/sys/fs/cgroup", *unified, kUnifiedFiles));
    if (const std::optional<std::string> memory = OwnGroup(groups, false))
        narrow(RoomUpFrom(root + "/sys/fs/cgroup/memory", *memory, kMemoryV1Files));
    return room;
}

} // namespace

std::optional<std::uint64_t> AvailableMemoryBytes()
{
    std::string root;
    AvailableMemorySource source;
    {
        const std::lock_guard<std::mutex> lock(g_memoryMutex);
        source = g_availableMemory;
        root = g_figuresRoot;
    }
    // The source is asked outside the lock: it may look at memory of its own.
    if (source)
        return source();
    return ReadAvailableMemory(root);
}

void SetAvailableMemoryBytes(std::optional<std::uint64_t> bytes)
{
    SetAvailableMemorySource(bytes ? AvailableMemorySource([value = *bytes]() {
        return std::optional<std::uint64_t>(value);
    })
                                   : AvailableMemorySource());
}

void SetAvailableMemorySource(AvailableMemorySource source)
{
    const std::lock_guard<std::mutex> lock(g_memoryMutex);
    g_availableMemory = std::move(source);
}

void SetMemoryFiguresRoot(const std::string& root)
{
    const std::lock_guard<std::mutex> lock(g_memoryMutex);
    g_figuresRoot = root;
}

bool ReadDiskSpace(const std::string& path, DiskSpace& space)
{
    struct statvfs fs
    {};
    if (path.empty() || ::statvfs(path.c_str(), &fs) != 0)
        return false;
    // Block counts are in fragment-size units; f_bavail leaves out the
    // blocks reserved for the superuser.
    const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    space.freeToCaller = static_cast<std::uint64_t>(fs.f_bavail) * unit;
    space.total = static_cast<std::uint64_t>(fs.f_blocks) * unit;
    return true;
}

} // namespace platform
