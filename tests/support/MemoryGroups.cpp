/*
 * Builds a pair of memory control groups for a test and removes them afterwards. The constructor
 * uses cgroup v2 when the root's subtree_control lists memory, and otherwise v1 when its limit
 * file exists. It creates an outer group that carries the limit and an inner group below it, and
 * records in m_why the first step that failed. Enter writes the process id into the inner group's
 * cgroup.procs, and the destructor removes both folders, inner first.
 */
#include "tests/support/MemoryGroups.h"

#include "platform/FileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

namespace testsupport {

namespace {

// Writes text into a control file of a group (not a replacement: the
// kernel's file takes the write as it stands).
bool WriteControl(const std::string& path, std::string_view text)
{
    // Opened without O_CREAT, so a path that names no control file fails here instead of creating
    // an ordinary file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = platform::WriteAll(fd, text);
    // The descriptor is closed whether or not the write succeeded, and either failing makes the
    // result false.
    return ::close(fd) == 0 && written;
}

std::string Read(const std::string& path)
{
    std::string text;
    // An unreadable file gives an empty string, so the callers' find calls simply miss.
    return platform::ReadFileContents(path, &text) ? text : std::string();
}

// The v1 memory controller's group of this process ("/a/b"); empty
// without one.
std::string OwnMemoryGroup()
{
    const std::string groups = Read("/proc/self/cgroup");
    // Each line of /proc/self/cgroup reads "id:controllers:path". A system with only v2 has no
    // ":memory:" line, so this returns empty.
    const std::size_t at = groups.find(":memory:");
    if (at == std::string::npos)
        return {};
    // ":memory:" is 8 characters, so start is the first character of the path:
    // "4:memory:/user.slice" gives "/user.slice". A last line without a newline leaves end at
    // npos, and substr then takes the rest.
    const std::size_t start = at + 8;
    const std::size_t end = groups.find('\n', start);
    return groups.substr(start, end == std::string::npos ? end : end - start);
}

} // namespace

LimitedMemoryGroups::LimitedMemoryGroups(std::uint64_t limitBytes)
{
    if (::geteuid() != 0)
    {
        m_why = "making memory control groups needs root";
        return;
    }
    // The process id in the name keeps two test runs at the same time from using the same folder.
    const std::string name = "/qbtest-memory-" + std::to_string(::getpid());
    const std::string limit = std::to_string(limitBytes);
    std::error_code error;
    if (Read("/sys/fs/cgroup/cgroup.subtree_control").find("memory") != std::string::npos)
    {
        m_outer = "/sys/fs/cgroup" + name;
        m_inner = m_outer + "/inner";
        // The chain stops at the first failed step. create_directory also returns false when the
        // folder already exists. The limit sits on the outer group because in v2 processes may
        // live only in a leaf, which is the inner group.
        if (!std::filesystem::create_directory(m_outer, error) ||
            !WriteControl(m_outer + "/cgroup.subtree_control", "+memory") ||
            !std::filesystem::create_directory(m_inner, error) ||
            !WriteControl(m_outer + "/memory.max", limit))
            m_why = "the cgroup v2 memory controller cannot be written here";
    }
    else if (std::filesystem::exists("/sys/fs/cgroup/memory/memory.limit_in_bytes"))
    {
        const std::string own = OwnMemoryGroup();
        // The new group goes below this process's own v1 group, and a root group "/" adds nothing.
        // For example, own "/user.slice" and pid 42 give
        // /sys/fs/cgroup/memory/user.slice/qbtest-memory-42.
        m_outer = "/sys/fs/cgroup/memory" + (own == "/" ? std::string() : own) + name;
        m_inner = m_outer + "/inner";
        // An empty own means /proc/self/cgroup had no v1 memory line. Here the limit is written
        // before the inner group is made.
        if (own.empty() || !std::filesystem::create_directory(m_outer, error) ||
            !WriteControl(m_outer + "/memory.limit_in_bytes", limit) ||
            !std::filesystem::create_directory(m_inner, error))
            m_why = "the cgroup v1 memory controller cannot be written here";
    }
    else
    {
        m_why = "no memory controller is mounted";
    }
}

LimitedMemoryGroups::~LimitedMemoryGroups()
{
    // Groups are removed with rmdir, the inner first; their charges go up.
    if (!m_inner.empty())
        ::rmdir(m_inner.c_str());
    // rmdir fails while a group still holds processes, and its result is ignored. The paths are
    // set even when making the groups failed.
    if (!m_outer.empty())
        ::rmdir(m_outer.c_str());
}

bool LimitedMemoryGroups::Enter() const
{
    // Writing to cgroup.procs moves the whole process, not only the calling thread.
    return Made() && WriteControl(m_inner + "/cgroup.procs", std::to_string(::getpid()));
}

} // namespace testsupport
