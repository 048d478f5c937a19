#pragma once
// A Wayland compositor of a test's own (weston, KWin headless), started on
// a socket in the test's private runtime folder and ended with the test
// program however that ends (PR_SET_PDEATHSIG).

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct CompositorStart
{
    std::vector<std::string> argv;  // the program and its arguments
    std::string runtime;            // XDG_RUNTIME_DIR, where the socket appears
    std::string socket;             // the socket's name
    std::string log;                // its standard output and error
    std::vector<std::string> unset; // variables the compositor must not see
    std::vector<std::pair<std::string, std::string>> set;
    int seconds = 10; // how long it may take to take clients
};

// Starts the compositor and waits for its socket. The process ID, or 0
// with why it did not start in *failure ("<program> is not installed",
// "<program> did not start: <its last line>", ...).
pid_t StartCompositor(const CompositorStart& start, std::string* failure);

// The last line of a text file that is not empty.
std::string LastLineOf(const std::string& path);

} // namespace testsupport
