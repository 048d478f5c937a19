/*
 * Starts a test's compositor as a child process with its output sent to a log file and its
 * environment adjusted, then polls until its socket appears, the process exits, or time runs out.
 * A failure returns 0 and a message, which LastLineOf completes with the log's last non-empty
 * line.
 */
#include "tests/support/CompositorProcess.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::string LastLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line, last;
    // Blank lines are skipped, so a log ending in empty lines still yields its last text; a file
    // that cannot be opened yields an empty string.
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}

pid_t StartCompositor(const CompositorStart& start, std::string* failure)
{
    const auto fail = [&](const std::string& why) -> pid_t {
        if (failure != nullptr)
            *failure = why;
        return 0;
    };
    if (start.argv.empty())
        return fail("no compositor named");
    const std::string& program = start.argv.front();
    // Built before fork, so the child only hands execvp pointers into start.argv.
    std::vector<char*> argv;
    for (const std::string& a : start.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return fail("cannot fork");
    if (pid == 0)
    {
        // The compositor goes with this program, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, the death signal would never come; a
        // changed parent ID shows that, and the child quits instead.
        if (getppid() != parent)
            _exit(1);
        const int out = open(start.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        for (const std::string& name : start.unset)
            unsetenv(name.c_str());
        for (const auto& [name, value] : start.set)
            setenv(name.c_str(), value.c_str(), 1);
        execvp(program.c_str(), argv.data());
        // The wait loop below reads exit code 127 as a program that is not installed.
        _exit(127);
    }
    // The socket appears once the compositor takes clients; the process
    // ending first is a compositor that cannot start here.
    const std::string socket = start.runtime + "/" + start.socket;
    // One check every 50 ms gives seconds × 20 rounds: the default 10 s allows 200 checks.
    for (int i = 0; i < start.seconds * 20; ++i)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            const bool missing = WIFEXITED(status) && WEXITSTATUS(status) == 127;
            return fail(missing ? program + " is not installed"
                                : program + " did not start: " + LastLineOf(start.log));
        }
        if (std::filesystem::exists(socket))
            return pid;
        usleep(50 * 1000);
    }
    return fail(program + " did not take clients within " + std::to_string(start.seconds) +
                " s: " + LastLineOf(start.log));
}

} // namespace testsupport
