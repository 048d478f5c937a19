#include "platform/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// The write end of the newest object's socket pair (-1: none). A lock-free
// atomic may be read from a signal handler.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The end at once of the newest object that asked for it: whether it is
// asked for, the descriptor that wakes the last words' thread (-1: no last
// words), the one that answers when they are done, and how long to wait.
std::atomic<bool> g_endAtOnce{false};
std::atomic<int> g_wakeFd{-1};
std::atomic<int> g_doneFd{-1};
std::atomic<int> g_limitMs{0};

long long NowMs()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Only what a signal handler may do: write, poll, clock_gettime, _exit.
[[noreturn]] void EndAtOnce(int number)
{
    const int wake = g_wakeFd.load();
    const int done = g_doneFd.load();
    if (wake >= 0 && done >= 0)
    {
        const unsigned char byte = static_cast<unsigned char>(number);
        if (::write(wake, &byte, 1) == 1)
        {
            const long long until = NowMs() + g_limitMs.load();
            for (long long left = until - NowMs(); left > 0; left = until - NowMs())
            {
                struct pollfd entry = {done, POLLIN, 0};
                const int ready = ::poll(&entry, 1, static_cast<int>(left));
                if (ready != 0 && !(ready < 0 && errno == EINTR))
                    break;
            }
        }
    }
    ::_exit(128 + number);
}

extern "C" void OnTerminationSignal(int number)
{
    if (g_endAtOnce.load())
        EndAtOnce(number);
    const int fd = g_writeFd.load();
    if (fd < 0)
        return;
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full socket already holds a request to end: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    m_fds = {fds[0], fds[1]};
    m_previousFd = g_writeFd.exchange(m_fds[0]);

    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
    {
        struct sigaction& previous = m_previous[i];
        if (::sigaction(kSignals[i], nullptr, &previous) != 0)
            continue;
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        m_taken[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    if (m_endsAtOnce)
    {
        g_endAtOnce.store(m_previousAtOnce.armed);
        g_wakeFd.store(m_previousAtOnce.wakeFd);
        g_doneFd.store(m_previousAtOnce.doneFd);
        g_limitMs.store(m_previousAtOnce.limitMs);
        // The last words' thread finds its pipe closed and returns.
        if (m_wake[1] >= 0)
            ::close(m_wake[1]);
        if (m_lastWordsThread.joinable())
            m_lastWordsThread.join();
        for (const int fd : {m_wake[0], m_done[0], m_done[1]})
        {
            if (fd >= 0)
                ::close(fd);
        }
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i)
    {
        if (m_taken[i])
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    if (m_fds[0] >= 0)
        g_writeFd.store(m_previousFd);
    for (const int fd : m_fds)
    {
        if (fd >= 0)
            ::close(fd);
    }
}

bool TerminationSignals::IsInstalled() const
{
    for (const bool taken : m_taken)
    {
        if (taken)
            return true;
    }
    return false;
}

int TerminationSignals::Take()
{
    if (m_fds[1] < 0)
        return 0;
    int last = 0;
    unsigned char buffer[16];
    ssize_t got = 0;
    while ((got = ::read(m_fds[1], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    {
        if (got > 0)
            last = buffer[got - 1];
    }
    return last;
}

void TerminationSignals::EndAtOnceOnNextSignal(std::function<void()> lastWords, int limitMs)
{
    if (m_endsAtOnce || !IsInstalled())
        return;
    m_endsAtOnce = true;
    m_previousAtOnce = {g_endAtOnce.load(), g_wakeFd.load(), g_doneFd.load(), g_limitMs.load()};

    int wakeFd = -1;
    int doneFd = -1;
    if (lastWords && ::pipe2(m_wake.data(), O_CLOEXEC) == 0)
    {
        if (::pipe2(m_done.data(), O_CLOEXEC) == 0)
        {
            m_lastWords = std::move(lastWords);
            // The thread starts with the signals blocked, so that none is
            // ever handled on it: it must be free to answer the handler.
            sigset_t blocked;
            sigset_t previous;
            sigemptyset(&blocked);
            for (const int number : kSignals)
                sigaddset(&blocked, number);
            ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
            const int wakeRead = m_wake[0];
            const int doneWrite = m_done[1];
            m_lastWordsThread = std::thread([this, wakeRead, doneWrite] {
                unsigned char byte = 0;
                ssize_t got = 0;
                while ((got = ::read(wakeRead, &byte, 1)) < 0 && errno == EINTR)
                {
                }
                if (got != 1)
                    return; // the object's end
                m_lastWords();
                [[maybe_unused]] const ssize_t written = ::write(doneWrite, &byte, 1);
            });
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            wakeFd = m_wake[1];
            doneFd = m_done[0];
        }
        else
        {
            ::close(m_wake[0]);
            ::close(m_wake[1]);
            m_wake = {-1, -1};
        }
    }
    g_limitMs.store(limitMs);
    g_wakeFd.store(wakeFd);
    g_doneFd.store(doneFd);
    g_endAtOnce.store(true);
}

} // namespace platform
