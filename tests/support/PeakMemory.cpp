/*
 * Forks a child that first brings its peak resident size down to its current size. The child then
 * runs the work and sends the result and the peak growth back over a pipe as two 64-bit integers.
 * The parent reads them, waits for the child, and fills ChildOutcome only when all 16 bytes
 * arrived and the child exited with 0.
 */
#include "tests/support/PeakMemory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace testsupport {

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 without.
std::int64_t StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        // Matches the field name followed by a colon at the start of the line. stoll skips the
        // spaces, stops at " kB", and the value is scaled by 1024.
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    return -1;
}

// Makes the peak resident size the resident size now (Linux 4.0 on).
void ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

} // namespace

ChildOutcome RunInChild(const std::function<int()>& work)
{
    ChildOutcome outcome;
    int fds[2];
    if (pipe(fds) != 0)
        return outcome;
    // Flushes stdio buffers so that text buffered before the fork is not written twice, once by
    // each process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
    {
        close(fds[0]);
        close(fds[1]);
        return outcome;
    }
    if (pid == 0)
    {
        close(fds[0]);
        // The child inherits its parent's peak: it is brought down to the
        // resident size before the work.
        ResetPeak();
        const std::int64_t before = StatusBytes("VmRSS");
        const std::int64_t result = work();
        // For example, 40 MiB resident before the work and a peak of 100 MiB after it give a
        // growth of 60 MiB.
        const std::int64_t growth = StatusBytes("VmHWM") - before;
        const std::int64_t message[2] = {result, growth};
        const bool written = write(fds[1], message, sizeof message) == sizeof message;
        close(fds[1]);
        // _exit skips the atexit handlers and static destructors copied from the parent.
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::int64_t message[2] = {};
    std::size_t got = 0;
    // A pipe read may return fewer bytes than asked, so reading loops up to 16 bytes. End of file
    // comes early if the child died before writing.
    while (got < sizeof message)
    {
        const ssize_t n =
            read(fds[0], reinterpret_cast<char*>(message) + got, sizeof message - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child, so its exit status can be checked and no zombie remains.
    waitpid(pid, &status, 0);
    if (got == sizeof message && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
        outcome.ran = true;
        outcome.result = static_cast<int>(message[0]);
        outcome.peakGrowth = message[1];
    }
    return outcome;
}

} // namespace testsupport
