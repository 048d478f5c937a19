#pragma once
// KWin 6 of a test's own: kwin_wayland --virtual (headless, two virtual
// outputs Virtual-0 and Virtual-1 of 1280 x 800) on a socket in a private
// runtime folder, with a private session bus and a private HOME and
// XDG_CONFIG_HOME (where KWin keeps kwinoutputconfig.json), all set in
// this process's environment for the object's lifetime. KWin ends with the
// object (or with the test program, however that ends, where it is to
// outlive the object).
//
// Where kwin_wayland is missing or does not start, Running() is false and
// Failure() says why, for the test's skip.

#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnv.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace testsupport {

class KWinHeadless
{
public:
    explicit KWinHeadless(const std::string& socket);
    ~KWinHeadless();
    KWinHeadless(const KWinHeadless&) = delete;
    KWinHeadless& operator=(const KWinHeadless&) = delete;

    // KWin is left to end with the test program rather than with the
    // object: for an application that stays connected to it until then.
    void EndWithProgram() { m_endWithObject = false; }

    bool Running() const { return m_pid > 0; }
    const std::string& Failure() const { return m_failure; }
    pid_t Pid() const { return m_pid; }
    // The file KWin keeps its outputs' configuration in.
    std::string ConfigFile() const { return m_runtime.File("config/kwinoutputconfig.json"); }
    // The runtime folder (XDG_RUNTIME_DIR, also HOME), ending with '/'.
    const std::string& Runtime() const { return m_runtime.Path(); }

private:
    TempDir m_runtime;
    std::unique_ptr<ScopedEnv> m_env[4];
    std::unique_ptr<PrivateBus> m_bus;
    pid_t m_pid = 0;
    bool m_endWithObject = true;
    std::string m_failure;
};

} // namespace testsupport
