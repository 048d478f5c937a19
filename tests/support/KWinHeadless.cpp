/*
 * Starts a headless kwin_wayland with two virtual 1280 x 800 outputs in a private runtime folder,
 * and stops it when the object ends unless EndWithProgram was called. Before starting it, the
 * constructor points XDG_RUNTIME_DIR, HOME, XDG_CONFIG_HOME and then the session bus address at
 * private places; the ScopedEnv objects holding these live in m_env for the object's lifetime.
 */
#include "tests/support/KWinHeadless.h"

#include "tests/support/CompositorProcess.h"

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

namespace testsupport {

KWinHeadless::KWinHeadless(const std::string& socket)
{
    // The runtime folder is the user's alone, as a session's is.
    ::chmod(m_runtime.Path().c_str(), 0700);
    std::filesystem::create_directories(m_runtime.File("config"));
    m_env[0] = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", m_runtime.Path());
    m_env[1] = std::make_unique<ScopedEnv>("HOME", m_runtime.Path());
    m_env[2] = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", m_runtime.File("config"));
    m_bus = std::make_unique<PrivateBus>();
    // Without a session bus the compositor is never started: m_pid stays 0, so Running() is false
    // and m_failure gives the reason for the skip.
    if (!m_bus->Running())
    {
        m_failure = "dbus-daemon did not start a session bus";
        return;
    }
    // Set only once the private bus runs, so the compositor started next inherits its address.
    m_env[3] = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", m_bus->Address());
    CompositorStart start;
    start.argv = {"kwin_wayland", "--virtual", "--width", "1280", "--height", "800",
                  "--output-count", "2", "--socket=" + socket};
    start.runtime = m_runtime.Path();
    start.socket = socket;
    start.log = m_runtime.File("kwin.log");
    start.unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    start.set = {{"KWIN_COMPOSE", "Q"}};
    start.seconds = 30;
    m_pid = StartCompositor(start, &m_failure);
}

KWinHeadless::~KWinHeadless()
{
    // m_pid is positive only after a successful start; EndWithProgram clears m_endWithObject and
    // leaves KWin running past the object.
    if (m_pid > 0 && m_endWithObject)
    {
        // Also one a test stopped.
        ::kill(m_pid, SIGTERM);
        ::kill(m_pid, SIGCONT);
        ::waitpid(m_pid, nullptr, 0);
    }
}

} // namespace testsupport
