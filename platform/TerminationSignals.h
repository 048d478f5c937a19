#pragma once
// SIGINT, SIGTERM and SIGHUP turned into something an event loop can wait
// for. A signal handler may do next to nothing safely, so the one installed
// here writes the signal's number as one byte into a socket pair; the
// program watches the other end (Descriptor) with its event loop and ends
// in order from there, on its own thread.
//
// A signal the process was started with ignored (nohup ignores SIGHUP, a
// shell's background job SIGINT) stays ignored: whoever started the
// program asked for that.
//
// Once the program's orderly end has begun (EndAtOnceOnNextSignal), a
// further signal no longer waits for the event loop, which may be stuck in
// that end (a service that does not answer): the handler ends the process
// at once, after the program's last words.

#include <array>
#include <csignal>
#include <functional>
#include <thread>

namespace platform {

class TerminationSignals
{
public:
    // Installs the handler. Objects nest: a newer one takes the signals
    // over until it is destroyed; destroy them in the reverse order.
    TerminationSignals();
    // Puts the signals' previous handlers back and closes the descriptors.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The end to watch: readable once a signal has come. -1 when no
    // socket pair could be made (the signals then keep their handlers).
    int Descriptor() const { return m_fds[1]; }
    // True when at least one of the signals is handled here.
    bool IsInstalled() const;
    // Reads what is pending without waiting; the number of the last signal
    // that came, 0 when none did.
    int Take();

    // The orderly end has begun: from now on each of the signals ends the
    // process at once with _exit (status 128 + the signal's number). Before
    // that, `lastWords` (when given) runs on a thread of its own, kept from
    // the signals, so it may do what a signal handler may not (write a
    // file, take a lock); the handler waits for it at most `limitMs`, then
    // ends the process whether or not it has returned. A second call
    // changes nothing. Objects nest as for the signals.
    void EndAtOnceOnNextSignal(std::function<void()> lastWords = {}, int limitMs = kLastWordsLimitMs);
    bool EndsAtOnce() const { return m_endsAtOnce; }

    static constexpr int kLastWordsLimitMs = 2000;

    // The signals handled, in the order they are installed.
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

private:
    std::array<int, 2> m_fds{-1, -1}; // write end (the handler's), read end
    int m_previousFd = -1;
    std::array<struct sigaction, kSignals.size()> m_previous{};
    std::array<bool, kSignals.size()> m_taken{};

    // The end at once: the last words' thread waits on the read end of
    // m_wake; the handler wakes it through the write end and waits on the
    // read end of m_done for its answer.
    struct AtOnceState
    {
        bool armed = false;
        int wakeFd = -1;
        int doneFd = -1;
        int limitMs = 0;
    };
    bool m_endsAtOnce = false;
    AtOnceState m_previousAtOnce;
    std::array<int, 2> m_wake{-1, -1}; // read end, write end
    std::array<int, 2> m_done{-1, -1}; // read end, write end
    std::function<void()> m_lastWords;
    std::thread m_lastWordsThread;
};

} // namespace platform
