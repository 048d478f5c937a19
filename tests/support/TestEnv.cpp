/*
 * Test helpers shared by the suite: guards that change process-wide state for one scope and put it
 * back (a folder made read-only even for root, a temporary folder, an environment variable), file
 * helpers that report failures through gtest, a fork helper, a wait for other threads to fall
 * asleep, and an inotify recorder of names arriving in a folder. At static initialization
 * DBUS_SYSTEM_BUS_ADDRESS is pointed at a path that does not exist, so a test reaches a system bus
 * only by naming one of its own.
 */
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Associating a profile with a display also hands it to the desktop's colour
// manager on the system bus. Tests never reach the machine's: unless a test
// starts a bus of its own and names it, the system bus is one that does not
// exist.
[[maybe_unused]] const bool kNoMachineSystemBus = [] {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillbrake-tests-use-no-system-bus",
             1);
    // The value is never read; the lambda runs for its setenv during static initialization, before
    // main and any test.
    return true;
}();

} // namespace

namespace testsupport {

namespace {

// The calling thread's effective capability CAP_DAC_OVERRIDE raised or
// lowered (the permitted set keeps it, so it can be raised again).
bool SetDacOverride(bool on)
{
    // Version 3 uses two 32-bit words of capability data, and pid 0 in the header means the
    // calling thread; the raw syscalls change this thread's sets only.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The capability number picks a word and a bit: CAP_DAC_OVERRIDE, number 1, is mask 2 in word
    // 0. The permitted and inheritable sets are written back unchanged.
    const unsigned bit = 1u << (CAP_DAC_OVERRIDE % 32);
    auto& effective = data[CAP_DAC_OVERRIDE / 32].effective;
    effective = on ? (effective | bit) : (effective & ~bit);
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

ScopedReadOnlyFolder::ScopedReadOnlyFolder(std::string folder) : m_folder(std::move(folder))
{
    // When chmod fails, m_held is not set here, and the destructor still sets the mode to 0755.
    if (::chmod(m_folder.c_str(), 0555) != 0)
        return;
    m_held = true;
    // Root passes mode bits through CAP_DAC_OVERRIDE, so the folder refuses root's writes only
    // once that capability is lowered; m_held then reports whether lowering worked.
    if (::geteuid() == 0)
    {
        m_loweredCapability = SetDacOverride(false);
        m_held = m_loweredCapability;
    }
}

ScopedReadOnlyFolder::~ScopedReadOnlyFolder()
{
    if (m_loweredCapability)
        SetDacOverride(true);
    ::chmod(m_folder.c_str(), 0755);
}

TempDir::TempDir()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qbtest-XXXXXX").string();
    // The failure is reported but the object still exists, with m_path holding the unfilled
    // pattern.
    if (::mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "cannot create a temporary folder";
    m_path = pattern + "/";
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : m_name(std::move(name))
{
    // Whether the variable existed is kept apart from its value, so the destructor can tell an
    // unset variable from an empty one.
    if (const char* old = std::getenv(m_name.c_str()))
    {
        m_had = true;
        m_old = old;
    }
    ::setenv(m_name.c_str(), value.c_str(), 1);
}

ScopedEnv::ScopedEnv(std::string name) : m_name(std::move(name))
{
    if (const char* old = std::getenv(m_name.c_str()))
    {
        m_had = true;
        m_old = old;
    }
    ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

bool RunInTwoProcesses(const std::function<bool(bool isChild)>& work)
{
    const pid_t child = ::fork();
    if (child == -1)
    {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    // work runs in both processes and is told which one it is in; the child leaves with _exit, so
    // it runs none of gtest's teardown or static destructors, and its verdict reaches the parent
    // only as exit code 0 or 1.
    const bool ok = work(child == 0);
    if (child == 0)
        ::_exit(ok ? 0 : 1);

    int status = 0;
    if (::waitpid(child, &status, 0) != child)
    {
        ADD_FAILURE() << "waitpid failed";
        return false;
    }
    // True only when both the parent's own work and the child succeeded.
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream check after the write also catches a file that could not be opened.
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

void WriteBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code form makes a missing or unreadable folder give an empty list; names are
    // sorted so tests can compare lists directly.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    // The search restarts one past each match, so overlaps count: "aaa" holds "aa" twice. An empty
    // what matches at every position, for example 3 times in "ab".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

namespace {

// The scheduler states of this process's other threads ('S' asleep, 'R'
// running, ...), by thread id.
std::vector<std::pair<long, char>> OtherThreadStates()
{
    std::vector<std::pair<long, char>> states;
    // Thread ids are compared with the /proc/self/task entry names, so the caller's own thread is
    // left out.
    const long self = static_cast<long>(::syscall(SYS_gettid));
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        const std::string name = task.path().filename().string();
        const long id = std::strtol(name.c_str(), nullptr, 10);
        if (id == self)
            continue;
        char state = '?';
        if (FILE* stat = std::fopen((task.path() / "stat").c_str(), "r"))
        {
            // "<tid> (<name>) <state> ...": the name may hold blanks and
            // parentheses, the state follows the last ')'.
            char line[512] = {};
            // A line without a ')' followed by a blank leaves the state '?', which counts as not
            // asleep.
            if (std::fgets(line, sizeof line, stat))
                if (const char* end = std::strrchr(line, ')'); end && end[1] == ' ')
                    state = end[2];
            std::fclose(stat);
        }
        states.emplace_back(id, state);
    }
    std::sort(states.begin(), states.end());
    return states;
}

} // namespace

bool WaitForOtherThreadsAsleep()
{
    const auto allAsleep = [](const std::vector<std::pair<long, char>>& states) {
        return std::all_of(states.begin(), states.end(),
                           [](const auto& s) { return s.second == 'S'; });
    };
    // Two snapshots 3 ms apart must be equal and all 'S', so a thread that comes, goes or wakes in
    // between restarts the check; with no other threads the first pair succeeds, and after 60
    // seconds the wait gives up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::pair<long, char>> before = OtherThreadStates();
    while (std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::vector<std::pair<long, char>> now = OtherThreadStates();
        if (allAsleep(before) && now == before)
            return true;
        before = std::move(now);
    }
    return false;
}

FolderArrivals::FolderArrivals(const std::string& folder)
{
    // Non-blocking, so a read in Names returns -1 once the queue is empty instead of waiting; only
    // creations and renames into the folder are watched.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
        ADD_FAILURE() << "cannot watch " << folder << ": " << std::strerror(errno);
}

FolderArrivals::~FolderArrivals()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<std::string> FolderArrivals::Names()
{
    alignas(inotify_event) char buffer[16384];
    for (;;)
    {
        // Reading repeats until the queue is drained; a failed watch or an empty queue ends the
        // loop.
        const ssize_t got = m_fd >= 0 ? ::read(m_fd, buffer, sizeof buffer) : -1;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                m_names.emplace_back(event->name);
            // Each record is a fixed header plus len bytes of NUL-padded name; an event with len 0
            // carries no name and adds nothing.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // The list grows across calls, so each call returns every name seen since construction,
    // duplicates included.
    return m_names;
}

} // namespace testsupport
