#pragma once
// Failures of the file replacement's system calls, injected for one scope
// (platform::InjectReplaceFailure): what no test machine's file systems
// give on request (EDQUOT, ENOSYS from fchmod, EINVAL from fsync, EXDEV)
// and what a read-only or full file system gives, without mounting one.
// And a file that stops growing, as on a disk that fills up, for writers
// that write through descriptors of their own.

#include "platform/FileReplace.h"

#include <csignal>
#include <cstddef>
#include <sys/resource.h>

namespace testsupport {

class ScopedReplaceFailure
{
public:
    // The next `times` calls standing for `call` fail with err (-1: all).
    ScopedReplaceFailure(platform::ReplaceCall call, int err, int times = -1) : m_call(call)
    {
        platform::InjectReplaceFailure(call, err, times);
    }
    ~ScopedReplaceFailure() { platform::InjectReplaceFailure(m_call, 0); }
    ScopedReplaceFailure(const ScopedReplaceFailure&) = delete;
    ScopedReplaceFailure& operator=(const ScopedReplaceFailure&) = delete;

private:
    platform::ReplaceCall m_call;
};

// For one scope, files of this process cannot grow past `bytes`: a write
// beyond fails with EFBIG (the signal the kernel sends with it is ignored),
// as a write on a full disk fails with ENOSPC.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(std::size_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_signal)(int) = SIG_DFL;
};

} // namespace testsupport
