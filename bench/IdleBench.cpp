// What the program costs while it has little or nothing to do:
//
// Small calls of the row bands: 1,000 calls of the row driver, each over
// 64 rows of 256 values (a few microseconds of work, as a coarse tile or a
// small image gives it), 1 ms apart as the calls of an interactive program
// come, on the machine's row threads; the CPU time of the whole process
// from the first call until the workers are asleep again after the last,
// against the same work run in a plain loop on one thread with the same
// pauses (the peer). What lies between the two is the cost of handing the
// work out and of the workers waiting for more.
//
// Event-loop turns of the main window with 5,000 files in the list: the
// time of 1,000 turns of the user-interface thread's event loop (each
// woken, its idle work done, back to waiting), the window shown with 5,000
// entries in its list, against as many empty turns of the same loop before
// the window exists (the peer).
//
// Each line reads "name: ours X s, peer Y s, ratio R" with R = ours/peer;
// the last line gives the worst ratio. The main window's settings and
// work files go to a folder of $TMPDIR (or /tmp), removed afterwards.
//
// Run alone: build/bench/bin/bench_idle (bench/run.sh builds and runs it).

#include "app/shell/MainFrame.h"
#include "bench/BenchMainFrame.h"
#include "bench/BenchSupport.h"
#include "core/GlobalSettings.h"
#include "core/ProfileStore.h"
#include "core/RowBands.h"
#include "core/SRGBProfile.h"
#include "correction/ProjectManage.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/ReloadCache.h"
#include "monitor/Display.h"
#include "platform/Clock.h"
#include "platform/ddc/SimulatedMonitors.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int SmallCalls = 1000;
constexpr int SmallRows = 64;
constexpr int SmallWidth = 256;
constexpr auto CallInterval = std::chrono::milliseconds(1);
constexpr int Files = 5000;
constexpr int Turns = 1000;
constexpr int Runs = 5;

[[noreturn]] void Fail(const std::string& what)
{
    bench::Fail("IdleBench", what);
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The work of one row: a few operations per value.
void WorkRow(const std::vector<std::uint16_t>& in, std::vector<std::uint16_t>& out, int row)
{
    const std::uint16_t* from = in.data() + static_cast<std::size_t>(row) * SmallWidth;
    std::uint16_t* to = out.data() + static_cast<std::size_t>(row) * SmallWidth;
    for (int x = 0; x < SmallWidth; ++x)
        to[x] = static_cast<std::uint16_t>(std::sqrt(static_cast<double>(from[x]) * 65535.0));
}

// CPU seconds of the process over SmallCalls calls of `call`, CallInterval
// apart, and the time after the last until idle workers are asleep (the
// watch before sleeping is well under the 20 ms waited).
template <class Call> double CpuOfCalls(Call&& call)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double start = ProcessCpuSeconds();
    for (int c = 0; c < SmallCalls; ++c)
    {
        call();
        std::this_thread::sleep_for(CallInterval);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ProcessCpuSeconds() - start;
}

void SmallCallsOfTheRowBands()
{
    bench::Random random;
    std::vector<std::uint16_t> in(static_cast<std::size_t>(SmallRows) * SmallWidth);
    for (std::uint16_t& v : in)
        v = random.Next16();
    std::vector<std::uint16_t> ours(in.size());
    std::vector<std::uint16_t> plain(in.size());

    // The workers exist before the first call timed.
    RunRowBands(SmallRows, {}, [&](int first, int end) {
        for (int row = first; row < end; ++row)
            WorkRow(in, ours, row);
    });

    double best = 1e300;
    double bestPeer = 1e300;
    for (int r = 0; r < Runs; ++r)
    {
        best = std::min(best, CpuOfCalls([&] {
                            RunRowBands(SmallRows, {}, [&](int first, int end) {
                                for (int row = first; row < end; ++row)
                                    WorkRow(in, ours, row);
                            });
                            bench::KeepAlive(ours.data());
                        }));
        bestPeer = std::min(bestPeer, CpuOfCalls([&] {
                                for (int row = 0; row < SmallRows; ++row)
                                    WorkRow(in, plain, row);
                                bench::KeepAlive(plain.data());
                            }));
    }
    if (ours != plain)
        Fail("the row bands computed other values than the plain loop");
    char name[256];
    std::snprintf(name, sizeof name,
                  "CPU time of %d small calls of the row bands (%d rows of %d values, %d ms "
                  "apart, %d threads) vs the same work in a plain loop on one thread",
                  SmallCalls, SmallRows, SmallWidth, static_cast<int>(CallInterval.count()),
                  GetRowThreadCount());
    bench::Report(name, best, bestPeer);
}

// Seconds of Turns event-loop turns, each woken, doing what the loop does
// before it waits again and taking the wake; best of Runs runs.
double TurnSeconds()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr)
        Fail("no event dispatcher");
    // Whatever is pending goes first.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    return bench::Time(Runs, [&] {
               for (int t = 0; t < Turns; ++t)
               {
                   dispatcher->wakeUp();
                   QApplication::processEvents(QEventLoop::AllEvents |
                                               QEventLoop::WaitForMoreEvents);
               }
           });
}

void EventLoopTurns(const std::string& dir)
{
    // Counts the turns that reach the point where the loop would wait, so
    // that the line is known to time them.
    int blocking = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection counting = QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&blocking] { ++blocking; });
    const double empty = TurnSeconds();
    if (blocking < Turns)
        Fail("the turns timed do not reach the wait of the event loop");

    platform::VirtualClock clock;
    platform::SimulatedMonitorFile monitors(dir + "monitors.ini");
    if (!monitors.Write())
        Fail("cannot write the simulated monitor");
    MainFrameOptions options = bench::SimulatedMonitorFrameOptions(dir, monitors, clock);
    {
        CMainFrame frame(std::move(options));
        frame.show();
        if (!bench::WaitUntilStarted(frame))
            Fail("the main window did not start");
        // 5,000 entries, the last of them marked only (the first marked one
        // is far down the list).
        CProjectManage& project = frame.GetProject();
        for (int i = 0; i < Files; ++i)
        {
            CImageFileInfo record;
            char name[32];
            std::snprintf(name, sizeof name, "img%05d.jpg", i);
            record.m_path = dir + name;
            record.m_type = kImageFileJpeg;
            record.m_detectedType = kImageFileJpeg;
            record.m_width = 480;
            record.m_height = 360;
            record.m_check = i == Files - 1 ? 1 : 0;
            project.AddFile(record, 0);
        }
        if (project.GetCount() != static_cast<std::size_t>(Files))
            Fail("the list did not take the files");
        const double ours = TurnSeconds();
        char line[256];
        std::snprintf(line, sizeof line,
                      "%d event-loop turns of the main window with %d files in the list vs %d "
                      "empty event-loop turns",
                      Turns, Files, Turns);
        bench::Report(line, ours, empty);
        project.SetListChanged(false);
        project.SetModified(false);
    }
    QObject::disconnect(counting);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    SmallCallsOfTheRowBands();

    const std::string dir = bench::UseOwnProgramFolders("idle-bench", {"no-drm"});
    if (dir.empty())
        Fail("cannot create the benchmark's folder");
    const std::filesystem::path folder = dir;
    std::error_code error;

    QApplication app(argc, argv);
    SetSkipInitMsg(1);
    if (!EnsureSRGBProfileInstalled() || !InitMonitorProfile())
        Fail("no monitor profile");

    EventLoopTurns(dir);

    FreeMonitorProfile();
    ClearReloadImageCache();
    std::filesystem::remove_all(folder, error);
    bench::PrintWorstRatio();
    return 0;
}
