#pragma once
// The peak memory a piece of work adds to a process, measured in a child
// process of its own (fork) so that what the test process held before, or
// freed since, does not count: the child's peak resident size
// (VmHWM, brought down to the resident size first) after the work minus
// its resident size before.

#include <cstdint>
#include <functional>

namespace testsupport {

struct ChildOutcome
{
    bool ran = false;          // the child ended normally and reported
    int result = 0;            // what the work returned
    std::int64_t peakGrowth = 0; // bytes
};

// Runs work in a forked child. The work must not need threads of this
// process (only the calling thread goes on in the child): band drivers
// must be set to one thread there (SetRowThreadCount(1)).
ChildOutcome RunInChild(const std::function<int()>& work);

} // namespace testsupport
