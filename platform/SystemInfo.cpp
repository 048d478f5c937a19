#include "platform/SystemInfo.h"

#include "platform/FileReplace.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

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

std::atomic<std::uint64_t> g_availableMemory{0};

// A field of /proc/meminfo in bytes ("MemAvailable:   123456 kB"); false
// without it.
bool ReadMemInfoField(const std::string& text, const char* key, std::uint64_t& bytes)
{
    const std::string lines = "\n" + text;
    const std::string prefix = std::string("\n") + key + ":";
    const std::size_t at = lines.find(prefix);
    if (at == std::string::npos)
        return false;
    const char* value = lines.c_str() + at + prefix.size();
    char* end = nullptr;
    const unsigned long long kib = std::strtoull(value, &end, 10);
    if (end == value)
        return false;
    bytes = static_cast<std::uint64_t>(kib) * 1024;
    return true;
}

// The whole text of a file; empty when it cannot be read.
std::string ReadText(const std::string& path)
{
    std::string text;
    return ReadFileContents(path, &text) ? text : std::string();
}

// The group of this process named by a line of /proc/self/cgroup that
// starts with `controller` ("0::" for the unified hierarchy, or the
// "N:memory:" line of the memory controller); empty without one.
std::string GroupOf(const std::string& groups, const std::string& controller)
{
    std::size_t at = 0;
    while (at < groups.size())
    {
        std::size_t end = groups.find('\n', at);
        if (end == std::string::npos)
            end = groups.size();
        const std::string line = groups.substr(at, end - at);
        const std::size_t colon = line.find(':');
        if (controller == "0::" ? line.rfind("0::", 0) == 0
                                : colon != std::string::npos &&
                                      line.compare(colon, controller.size(), controller) == 0)
        {
            const std::size_t path = line.find(':', line.find(':') + 1) + 1;
            const std::string group = line.substr(path);
            return group == "/" ? std::string("/.") : group;
        }
        at = end + 1;
    }
    return {};
}

// The room left under a group's limit: the limit less its usage, of which
// the inactive file cache (a field of its memory.stat, which the kernel
// drops first) does not count. False when the limit or the usage cannot
// be read, or there is no limit ("max").
bool RoomUnder(const std::string& folder, const char* limitFile, const char* usageFile,
               const char* inactiveField, std::uint64_t& room)
{
    const std::string limit = ReadText(folder + limitFile);
    const std::string used = ReadText(folder + usageFile);
    if (limit.empty() || used.empty() || limit.rfind("max", 0) == 0)
        return false;
    const std::uint64_t max = std::strtoull(limit.c_str(), nullptr, 10);
    std::uint64_t current = std::strtoull(used.c_str(), nullptr, 10);
    const std::string stat = "\n" + ReadText(folder + "/memory.stat");
    const std::string key = std::string("\n") + inactiveField + " ";
    const std::size_t at = stat.find(key);
    if (at != std::string::npos)
    {
        const std::uint64_t inactive = std::strtoull(stat.c_str() + at + key.size(), nullptr, 10);
        current = current > inactive ? current - inactive : 0;
    }
    room = max > current ? max - current : 0;
    return true;
}

// The room left under the memory limit of this process's control group
// (cgroup v2, else the v1 memory controller); false when it has none.
bool ReadCgroupRoom(std::uint64_t& room)
{
    const std::string groups = ReadText("/proc/self/cgroup");
    const std::string unified = GroupOf(groups, "0::");
    if (!unified.empty() && RoomUnder("/sys/fs/cgroup" + unified, "/memory.max",
                                      "/memory.current", "inactive_file", room))
    {
        return true;
    }
    const std::string memory = GroupOf(groups, ":memory:");
    return !memory.empty() &&
           RoomUnder("/sys/fs/cgroup/memory" + memory, "/memory.limit_in_bytes",
                     "/memory.usage_in_bytes", "total_inactive_file", room);
}

} // namespace

std::uint64_t AvailableMemoryBytes()
{
    const std::uint64_t set = g_availableMemory.load(std::memory_order_relaxed);
    if (set != 0)
        return set;
    std::uint64_t available = 0;
    std::uint64_t swap = 0;
    const std::string meminfo = ReadText("/proc/meminfo");
    if (ReadMemInfoField(meminfo, "MemAvailable", available))
    {
        ReadMemInfoField(meminfo, "SwapFree", swap);
        available += swap;
    }
    else
    {
        MemoryStatus status;
        if (!ReadMemoryStatus(status))
            return 0;
        available = status.freeRam + status.freeSwap;
    }
    std::uint64_t room = 0;
    if (ReadCgroupRoom(room))
        available = std::min(available, room);
    return available;
}

void SetAvailableMemoryBytes(std::uint64_t bytes)
{
    g_availableMemory.store(bytes, std::memory_order_relaxed);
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
