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

#include <memory>
#include <string>

namespace bench {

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
