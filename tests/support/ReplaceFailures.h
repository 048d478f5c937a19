#pragma once
// Failures of the file replacement's system calls, injected for one scope
// (platform::InjectReplaceFailure): what no test machine's file systems
// give on request (EDQUOT, ENOSYS from fchmod, EINVAL from fsync, EXDEV)
// and what a read-only or full file system gives, without mounting one.

#include "platform/FileReplace.h"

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

} // namespace testsupport
