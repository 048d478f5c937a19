#pragma once
// Memory control groups of the machine's own, made for a test and removed
// at its end: an outer group with a memory limit and an inner one below it
// that a process enters, so that the limit that binds it is one group up.
// Needs root and a memory controller it can write (cgroup v2 at
// /sys/fs/cgroup with the memory controller given to child groups, else
// v1's at /sys/fs/cgroup/memory); Why() says what is missing otherwise.

#include <cstdint>
#include <string>

namespace testsupport {

class LimitedMemoryGroups
{
public:
    explicit LimitedMemoryGroups(std::uint64_t limitBytes);
    ~LimitedMemoryGroups();
    LimitedMemoryGroups(const LimitedMemoryGroups&) = delete;
    LimitedMemoryGroups& operator=(const LimitedMemoryGroups&) = delete;

    bool Made() const { return m_why.empty(); }
    const std::string& Why() const { return m_why; }
    // Moves the calling process into the inner group; false when it could
    // not. The groups can be removed only once it has ended.
    bool Enter() const;

private:
    std::string m_outer;
    std::string m_inner;
    std::string m_why;
};

} // namespace testsupport
