#include "platform/TerminationSignals.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using platform::TerminationSignals;

namespace {

// Each signal's disposition set for the test and put back afterwards.
class SignalDispositions
{
public:
    explicit SignalDispositions(void (*handler)(int))
    {
        for (std::size_t i = 0; i < TerminationSignals::kSignals.size(); ++i)
        {
            struct sigaction action = {};
            action.sa_handler = handler;
            sigemptyset(&action.sa_mask);
            ::sigaction(TerminationSignals::kSignals[i], &action, &m_saved[i]);
        }
    }
    ~SignalDispositions()
    {
        for (std::size_t i = 0; i < TerminationSignals::kSignals.size(); ++i)
            ::sigaction(TerminationSignals::kSignals[i], &m_saved[i], nullptr);
    }
    SignalDispositions(const SignalDispositions&) = delete;
    SignalDispositions& operator=(const SignalDispositions&) = delete;

private:
    std::array<struct sigaction, TerminationSignals::kSignals.size()> m_saved{};
};

volatile std::sig_atomic_t g_counted = 0;
extern "C" void CountSignal(int)
{
    g_counted = g_counted + 1;
}

void (*HandlerOf(int signal))(int)
{
    struct sigaction now = {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

bool Readable(int fd)
{
    pollfd entry = {fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

} // namespace

// Each signal makes the descriptor readable and is taken once; the
// previous handler comes back with the object's end.
TEST(TerminationSignalsTest, EachSignalReachesTheDescriptorOnce)
{
    const SignalDispositions counting(CountSignal);
    for (const int signal : TerminationSignals::kSignals)
    {
        SCOPED_TRACE(signal);
        g_counted = 0;
        {
            TerminationSignals termination;
            ASSERT_GE(termination.Descriptor(), 0);
            EXPECT_TRUE(termination.IsInstalled());
            EXPECT_FALSE(Readable(termination.Descriptor()));
            EXPECT_EQ(termination.Take(), 0);

            ASSERT_EQ(::raise(signal), 0);
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(Readable(termination.Descriptor()));
            EXPECT_EQ(termination.Take(), signal);
            EXPECT_FALSE(Readable(termination.Descriptor()));
            EXPECT_EQ(termination.Take(), 0);
            EXPECT_EQ(g_counted, 0) << "the previous handler is not called meanwhile";
        }
        EXPECT_EQ(HandlerOf(signal), &CountSignal);
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(g_counted, 1);
    }
}

// The newest object takes the signals; once it is gone the one before has
// them again.
TEST(TerminationSignalsTest, ObjectsNest)
{
    const SignalDispositions counting(CountSignal);
    TerminationSignals outer;
    {
        TerminationSignals inner;
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_EQ(inner.Take(), SIGTERM);
        EXPECT_EQ(outer.Take(), 0);
    }
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_EQ(outer.Take(), SIGHUP);
}

// A program started with a signal ignored (nohup, a background job) keeps
// it ignored.
TEST(TerminationSignalsTest, IgnoredSignalsStayIgnored)
{
    const SignalDispositions ignoring(SIG_IGN);
    {
        TerminationSignals termination;
        EXPECT_FALSE(termination.IsInstalled());
        for (const int signal : TerminationSignals::kSignals)
        {
            EXPECT_EQ(HandlerOf(signal), SIG_IGN) << signal;
            ASSERT_EQ(::raise(signal), 0);
        }
        EXPECT_EQ(termination.Take(), 0);
    }
    for (const int signal : TerminationSignals::kSignals)
        EXPECT_EQ(HandlerOf(signal), SIG_IGN) << signal;
}

namespace {

// Runs `body` in a child process with the signals' default actions and
// returns how the child ended (waitpid's status) and how long it took.
struct ChildEnd
{
    int status = -1;
    long long milliseconds = 0;
};

ChildEnd RunChild(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0)
    {
        for (const int signal : TerminationSignals::kSignals)
            ::signal(signal, SIG_DFL);
        body();
        ::_exit(0);
    }
    ChildEnd end;
    if (child < 0)
        return end;
    while (::waitpid(child, &end.status, 0) < 0 && errno == EINTR)
    {
    }
    end.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    return end;
}

} // namespace

// Once the orderly end has begun, the next signal no longer waits for the
// event loop (which may be stuck in that end): the process ends at once
// with status 128 + the signal, after its last words, which ran on a
// thread where they may write a file. Before, a signal only reaches the
// descriptor (the one that began the end was taken there).
TEST(TerminationSignalsTest, AfterTheEndBeganTheNextSignalEndsTheProcessAfterItsLastWords)
{
    testsupport::TempDir dir;
    for (const int signal : TerminationSignals::kSignals)
    {
        SCOPED_TRACE(signal);
        const std::string said = dir.File("said-" + std::to_string(signal));
        const ChildEnd end = RunChild([&] {
            TerminationSignals termination;
            ::raise(signal);
            if (termination.Take() != signal)
                ::_exit(3);
            termination.EndAtOnceOnNextSignal([&said] {
                // What a handler may not do: allocate, open, write a file.
                const std::string text = "busy value written";
                std::FILE* file = std::fopen(said.c_str(), "w");
                if (file != nullptr)
                {
                    std::fputs(text.c_str(), file);
                    std::fclose(file);
                }
            });
            termination.EndAtOnceOnNextSignal(); // a second call changes nothing
            ::raise(signal);
            ::_exit(4); // not reached
        });
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
        EXPECT_EQ(WEXITSTATUS(end.status), 128 + signal);
        EXPECT_EQ(testsupport::ReadTextFile(said), "busy value written");
    }
}

// Last words that never return (a lock held by the stuck end) hold the end
// no longer than the limit; without last words the end comes at once.
TEST(TerminationSignalsTest, LastWordsThatHangDelayTheEndOnlyUpToTheLimit)
{
    struct Case
    {
        bool hangs;
        long long atLeastMs;
    };
    for (const Case c : {Case{true, 300}, Case{false, 0}})
    {
        SCOPED_TRACE(c.hangs);
        const ChildEnd end = RunChild([&] {
            TerminationSignals termination;
            if (c.hangs)
                termination.EndAtOnceOnNextSignal([] { ::pause(); }, 300);
            else
                termination.EndAtOnceOnNextSignal();
            ::raise(SIGHUP);
            ::_exit(4);
        });
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
        EXPECT_EQ(WEXITSTATUS(end.status), 128 + SIGHUP);
        EXPECT_GE(end.milliseconds, c.atLeastMs);
        EXPECT_LT(end.milliseconds, 5000);
    }
}

// The end at once belongs to the object that asked for it: once the object
// is gone, a signal goes to the handler that was there before.
TEST(TerminationSignalsTest, EndAtOnceEndsWithItsObject)
{
    const ChildEnd end = RunChild([] {
        const SignalDispositions counting(CountSignal);
        g_counted = 0;
        {
            TerminationSignals termination;
            termination.EndAtOnceOnNextSignal([] {});
        }
        ::raise(SIGTERM);
        ::_exit(g_counted == 1 ? 0 : 5);
    });
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
    EXPECT_EQ(WEXITSTATUS(end.status), 0);
}
