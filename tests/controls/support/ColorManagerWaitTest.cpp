// Waiting for colord's worker while the window's event loop runs on, and
// while the program is on its way out.

#include "controls/support/ColorManagerWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

constexpr int kWorkMs = 500;

double ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The application's loops answer again, as at the start of the next
// QCoreApplication::exec (an exit leaves every later loop refused).
void ResetExit()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// When the program is told to end relative to the wait.
enum class ExitRequest
{
    None,         // not at all
    BeforeWait,   // before the work is handed over (the end has begun)
    DuringWait,   // 100 ms into the work, from the event loop
};

struct Case
{
    const char* name;
    ExitRequest exit;
};

class ColorManagerWaitTest : public testing::TestWithParam<Case>
{
protected:
    void TearDown() override { ResetExit(); }
};

TEST_P(ColorManagerWaitTest, ReturnsOnceTheWorkHasRunWithoutSpinning)
{
    const ExitRequest exit = GetParam().exit;
    std::atomic<bool> workDone{false};
    bool doneAtReturn = false;
    int ticks = 0;

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    if (exit == ExitRequest::DuringWait)
        QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    if (exit == ExitRequest::BeforeWait)
        QCoreApplication::exit(0);

    const double cpuBefore = ThreadCpuMs();
    RunColorManagerWork([&workDone] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWorkMs));
        workDone = true;
    });
    doneAtReturn = workDone;
    const double cpuUsed = ThreadCpuMs() - cpuBefore;

    // The caller gets the outcome: the work has run when the wait returns.
    EXPECT_TRUE(doneAtReturn);
    // The waiting thread waited (an event loop asked to quit returns at
    // once and must not be started again and again): it used well under
    // the work's time.
    EXPECT_LT(cpuUsed, kWorkMs / 2.0);
    if (exit == ExitRequest::None)
    {
        EXPECT_GT(ticks, 0) << "the event loop ran while the work did";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Exit, ColorManagerWaitTest,
    testing::Values(Case{"NoExit", ExitRequest::None},
                    Case{"ExitBeforeTheWait", ExitRequest::BeforeWait},
                    Case{"ExitDuringTheWait", ExitRequest::DuringWait}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
