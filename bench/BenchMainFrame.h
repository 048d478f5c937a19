#pragma once
// The main window as the benchmarks run it: on a simulated monitor kept in a
// file of the benchmark's folder, with no DRM folder (as on a virtual X
// server), and waited for until it has started.

#include "app/shell/MainFrame.h"
#include "monitor/Display.h"
#include "platform/Clock.h"
#include "platform/ddc/SimulatedMonitors.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

namespace bench {

// A folder of the benchmark's own under $TMPDIR (or /tmp), named after the
// benchmark and the process, with the given subfolders; the program's
// settings, work files, colour directory and simulated monitor
// ("monitors.ini") are kept in it. Its path with a trailing '/', or empty
// when it cannot be made.
inline std::string UseOwnProgramFolders(const std::string& name,
                                        std::initializer_list<const char*> subfolders)
{
    std::error_code error;
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
    const std::filesystem::path folder = base / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder, error);
    for (const char* subfolder : subfolders)
        std::filesystem::create_directories(folder / subfolder, error);
    if (error)
        return std::string();
    const std::string dir = folder.string() + "/";
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "cache").c_str(), 1);
    setenv("QUILLBRAKE_SIMULATED_MONITORS", (dir + "monitors.ini").c_str(), 1);
    return dir;
}

// Options of a main window on the simulated monitor of `monitors` (written
// already), its exchanges timed by `clock`; dir ends with '/'.
inline MainFrameOptions SimulatedMonitorFrameOptions(const std::string& dir,
                                                     const platform::SimulatedMonitorFile& monitors,
                                                     platform::Clock& clock)
{
    MainFrameOptions options;
    options.drmRoot = dir + "no-drm";
    options.makeDisplay = [path = monitors.Path(), &clock, noDrm = dir + "no-drm"] {
        return std::make_unique<CDdcApiDisplay>(
            std::make_unique<platform::SimulatedDdcTransport>(path, clock), clock, noDrm);
    };
    return options;
}

// Runs the event loop until the window has started; false after 30 s.
inline bool WaitUntilStarted(const CMainFrame& frame)
{
    QElapsedTimer wait;
    wait.start();
    while (!frame.IsStarted())
    {
        if (wait.elapsed() > 30000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace bench
