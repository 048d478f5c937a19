/*
 * Wraps one POSIX file descriptor in a File object that owns it: it closes the descriptor on
 * destruction or before reopening, and a move hands the descriptor over and leaves the source at
 * -1. Positioned reads and writes use pread, preadv and pwrite, so they never move the file
 * position. Each loop retries on EINTR and continues after short transfers until every byte is
 * done or a call fails. The free functions at the end answer stat-based questions about a path
 * without opening it.
 */
#include "platform/File.h"

#include "platform/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

// Retries only on EINTR. Any other failure returns -1 with errno left set for the caller.
int OpenRetrying(const char* path, int flags, unsigned mode)
{
    int fd;
    do
        fd = ::open(path, flags, static_cast<mode_t>(mode));
    while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

// Every positioned call checks that offset plus length stays within this bound, so the cast to
// off_t can never turn negative.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

} // namespace

File::~File()
{
    Close();
}

File::File(File&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept
{
    // The self-check stops a self-move from closing the descriptor it would then keep.
    if (this != &other)
    {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool File::OpenRead(const std::string& path)
{
    Close();
    m_fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC);
    return m_fd >= 0;
}

bool File::OpenWrite(const std::string& path, FileCreate how, unsigned mode)
{
    Close();
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    switch (how)
    {
    case FileCreate::Truncate:
        flags |= O_TRUNC;
        break;
    case FileCreate::Exclusive:
        flags |= O_EXCL;
        break;
    case FileCreate::Append:
        // Append replaces the flags outright: write-only, and every write goes to the end of the
        // file.
        flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
        break;
    }
    m_fd = OpenRetrying(path.c_str(), flags, mode);
    return m_fd >= 0;
}

bool File::OpenUnique(std::string& pattern, std::size_t suffixLength)
{
    Close();
    if (suffixLength > pattern.size())
        return false;
    // The template is changed in place to the name actually created. The suffixLength characters
    // after the random part are kept, as in a template ending ".icc" with a suffix length of 4.
    m_fd = ::mkostemps(pattern.data(), static_cast<int>(suffixLength), O_CLOEXEC);
    return m_fd >= 0;
}

std::FILE* File::ToStream(const char* mode)
{
    if (m_fd < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(m_fd, mode);
    // On success the stream owns the descriptor, and File forgets it so it is not closed twice. On
    // failure File keeps it.
    if (stream != nullptr)
        m_fd = -1;
    return stream;
}

namespace {

// Reads exactly `bytes` at `offset` of fd, without moving its position;
// false on a range past the offsets the system takes, an error or the end
// of the file first.
bool ReadWholeAt(int fd, std::uint64_t offset, std::uint8_t* at, std::size_t bytes)
{
    // Example: an offset 10 below the bound with 20 bytes is refused before any call is made. A
    // pread returning 0 means the end of the file came first and gives false.
    if (fd < 0 || offset > kMaxOffset || bytes > kMaxOffset - offset)
        return false;
    while (bytes > 0)
    {
        const ssize_t n = ::pread(fd, at, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        offset += static_cast<std::uint64_t>(n);
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool ReadStreamAt(std::FILE* stream, std::uint64_t offset, void* out, std::size_t bytes)
{
    if (stream == nullptr)
        return false;
    // Reads through the stream's descriptor, which bypasses its buffer and leaves its position
    // unchanged.
    return ReadWholeAt(::fileno(stream), offset, static_cast<std::uint8_t*>(out), bytes);
}

void File::Adopt(int fd)
{
    Close();
    m_fd = fd;
}

bool File::Close()
{
    if (m_fd < 0)
        return true;
    // The descriptor is cleared before close, so even a failed close leaves the object empty and
    // it is never closed again.
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0;
}

bool File::Size(std::uint64_t* bytes) const
{
    struct stat info
    {};
    // A negative size is reported as failure rather than converted.
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || info.st_size < 0)
        return false;
    *bytes = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool File::IsRegular() const
{
    struct stat info
    {};
    return m_fd >= 0 && ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool File::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    // An empty range is read at once: it needs no system call, and a
    // zero-length copy must not be handed pointers that may be null.
    if (out.empty())
        return m_fd >= 0;
    return ReadWholeAt(m_fd, offset, out.data(), out.size());
}

bool File::ReadAtInto(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const
{
    if (m_fd < 0)
        return false;
    std::vector<iovec> pending;
    std::uint64_t total = 0;
    for (const std::span<std::uint8_t> part : parts)
    {
        if (part.empty())
            continue;
        // Empty parts are dropped. Example: parts of 4, 0 and 6 bytes give two entries totalling
        // 10 bytes.
        pending.push_back({part.data(), part.size()});
        total += part.size();
    }
    if (offset > kMaxOffset || total > kMaxOffset - offset)
        return false;
    std::size_t first = 0; // the first part not yet whole
    while (first < pending.size())
    {
        // No more than IOV_MAX entries are passed per call. The rest are picked up on later
        // passes.
        const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
        const ssize_t n = ::preadv(m_fd, pending.data() + first, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += static_cast<std::uint64_t>(n);
        // The parts filled go; a part filled in part goes on from there.
        for (std::size_t got = static_cast<std::size_t>(n); got > 0;)
        {
            iovec& part = pending[first];
            const std::size_t taken = std::min(got, part.iov_len);
            part.iov_base = static_cast<std::uint8_t*>(part.iov_base) + taken;
            part.iov_len -= taken;
            got -= taken;
            if (part.iov_len == 0)
                ++first;
        }
    }
    return true;
}

std::size_t File::Read(void* out, std::size_t bytes)
{
    auto* at = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    // Stops early at end of file or on an error, so a count below `bytes` is the only sign of
    // either. A closed File reads 0.
    while (done < bytes)
    {
        const ssize_t got = ::read(m_fd, at + done, bytes - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool File::WriteAll(const void* data, std::size_t bytes)
{
    // Writing nothing succeeds exactly when a descriptor is held.
    if (bytes == 0)
        return m_fd >= 0;
    return platform::WriteAll(m_fd, std::string_view(static_cast<const char*>(data), bytes));
}

bool File::WriteAt(std::uint64_t offset, const void* data, std::size_t bytes)
{
    if (m_fd < 0 || offset > kMaxOffset || bytes > kMaxOffset - offset)
        return false;
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (bytes > 0)
    {
        const ssize_t put = ::pwrite(m_fd, at, bytes, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        // A pwrite that returns 0 counts as failure, so the loop cannot spin forever.
        if (put <= 0)
            return false;
        at += put;
        bytes -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

bool File::Rewind()
{
    // lseek returns the new offset, so success means it equals 0.
    return m_fd >= 0 && ::lseek(m_fd, 0, SEEK_SET) == 0;
}

bool File::Resize(std::uint64_t bytes)
{
    return m_fd >= 0 && bytes <= kMaxOffset && ::ftruncate(m_fd, static_cast<off_t>(bytes)) == 0;
}

bool File::Sync()
{
    return m_fd >= 0 && ::fsync(m_fd) == 0;
}

void File::AdviseSequential()
{
    if (m_fd >= 0)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void File::AdviseWholeSoon() const
{
    if (m_fd >= 0)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_WILLNEED);
}

bool ReadFileStatus(const std::string& path, FileStatus& status)
{
    struct stat info
    {};
    // Follows symbolic links. A device or socket leaves both regular and folder false, and a size
    // that is not positive is stored as 0.
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    status.regular = S_ISREG(info.st_mode);
    status.folder = S_ISDIR(info.st_mode);
    status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    status.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    status.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    status.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

bool IsRegularFile(const std::string& path)
{
    FileStatus status;
    return ReadFileStatus(path, status) && status.regular;
}

bool PathExists(const std::string& path)
{
    struct stat info
    {};
    // Uses lstat, so a symbolic link counts as existing even when its target does not.
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool IsExecutableFile(const std::string& path)
{
    // access checks execute permission for the real user and group IDs, not the effective ones.
    return IsRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace platform
