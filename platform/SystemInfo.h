#pragma once
// What the running system says of itself: the kernel's names (uname(2)),
// the distribution's os-release file, its memory (sysinfo(2), /proc and
// the control groups) and the space of a file system (statvfs(3)).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct KernelNames
{
    std::string system;  // "Linux"
    std::string release; // "6.1.0-13-amd64"
};

// False (names left empty) when the kernel cannot be asked.
bool ReadKernelNames(KernelNames& names);
// The text of /etc/os-release, else of /usr/lib/os-release; empty when
// neither can be read.
std::string ReadOsRelease();

// Memory in bytes: physical memory free and in all, and the swap space
// (the system's virtual memory beyond the physical) free and in all.
struct MemoryStatus
{
    std::uint64_t freeRam = 0;
    std::uint64_t totalRam = 0;
    std::uint64_t freeSwap = 0;
    std::uint64_t totalSwap = 0;
};
// False (status left as it was) when the kernel cannot be asked.
bool ReadMemoryStatus(MemoryStatus& status);

// The memory a new allocation of this process can have now, in bytes,
// without the kernel having to take it from anyone (its out-of-memory
// killer, or the thrashing of swap): the smallest of what the machine
// counts as available (MemAvailable of /proc/meminfo: the free memory and
// the caches it can drop; swap is not counted) and the room left under
// every memory limit of the process's control group and of each group
// above it. A group's room is its limit (cgroup v2 "memory.max" or
// "memory.high", whichever is lower; v1 "memory.limit_in_bytes", and
// "hierarchical_memory_limit" of the process's own group) less what the
// group uses that the kernel cannot reclaim: its usage less its file pages,
// active and inactive. A figure that is missing, blank, negative or beyond
// 64 bits bounds nothing. 0 when there is no room; nothing (nullopt) when
// no figure at all can be read.
std::optional<std::uint64_t> AvailableMemoryBytes();
// Makes AvailableMemoryBytes answer `bytes`, as a machine with that much
// memory to give would (a test's; 0 is a machine with none); nullopt
// gives the system's answer again.
void SetAvailableMemoryBytes(std::optional<std::uint64_t> bytes);
// Makes AvailableMemoryBytes answer what `source` answers when asked (a
// test's machine whose memory changes with what the program holds); an
// empty source gives the system's answer again.
using AvailableMemorySource = std::function<std::optional<std::uint64_t>()>;
void SetAvailableMemorySource(AvailableMemorySource source);
// The folder that stands for the file system's root where the memory
// figures are read ("<root>/proc/meminfo", "<root>/proc/self/cgroup",
// "<root>/sys/fs/cgroup/..."), for figures a test lays out; empty: the
// system's own again.
void SetMemoryFiguresRoot(const std::string& root);

// Space in bytes of the file system that holds a path: what an ordinary
// user may still write, and its whole size.
struct DiskSpace
{
    std::uint64_t freeToCaller = 0;
    std::uint64_t total = 0;
};
// False (space left as it was) when the path cannot be queried.
bool ReadDiskSpace(const std::string& path, DiskSpace& space);

} // namespace platform
