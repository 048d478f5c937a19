/*
 * Turns a failed file operation's errno and step into a cause a user can understand, and writes
 * the one-line text that traces and logs show for it. FileError::Cause and Text both go through
 * ClassifyFileError and FileErrorCauseName, so the error number and the step stay the only state a
 * FileError carries. MakeFileError makes sure a reported failure carries a nonzero number. The two
 * diagnosers are called after a reader or writer failed without saying why: DiagnoseFileRead reads
 * the file again from start to end, and CauseOfShortFile judges from the process's limit and the
 * free space.
 */
#include "platform/FileError.h"

#include "platform/SystemInfo.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

// Only EINVAL depends on the step. EINVAL during Create or Rename is NameNotAllowed, while during
// Flush, Write or Read it is NotSupported; every other number is classified from err alone.
FileErrorCause ClassifyFileError(int err, FileStep step)
{
    switch (err)
    {
    case EROFS:
        return FileErrorCause::ReadOnly;
    case ENOSPC:
    case EFBIG:
        return FileErrorCause::NoSpace;
    case EDQUOT:
        return FileErrorCause::Quota;
    case EACCES:
    case EPERM:
        return FileErrorCause::NoPermission;
    case ENOSYS:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    // Where the two numbers are equal, a second case label would be a duplicate and fail to
    // compile.
    case EOPNOTSUPP:
#endif
    case EXDEV:
    case EMLINK:
        return FileErrorCause::NotSupported;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return FileErrorCause::InUse;
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
    case ENODEV:
    // A network or FUSE mount whose server is gone: sshfs says ECONNABORTED
    // once its connection is lost, a mount without its daemon ENOTCONN.
    case ENOTCONN:
    case ECONNABORTED:
    case ECONNRESET:
        return FileErrorCause::Gone;
    case ENAMETOOLONG:
        return FileErrorCause::NameTooLong;
    case EILSEQ:
        return FileErrorCause::NameNotAllowed;
    case EINVAL:
        // A FAT or NTFS file system refuses names with characters it cannot
        // store (":", "?", a trailing dot ...) with EINVAL where a file is
        // made or renamed; elsewhere EINVAL says the call is not supported.
        return step == FileStep::Create || step == FileStep::Rename
                   ? FileErrorCause::NameNotAllowed
                   : FileErrorCause::NotSupported;
    case EIO:
    case ENXIO:
        return FileErrorCause::IoError;
    case ESPIPE:
        return FileErrorCause::NotAFile;
    default:
        return FileErrorCause::Other;
    }
}

const char* FileErrorCauseName(FileErrorCause cause)
{
    // Other, and any value outside the listed causes, falls through to the generic "error".
    switch (cause)
    {
    case FileErrorCause::ReadOnly:
        return "read-only file system";
    case FileErrorCause::NoSpace:
        return "no space left on the file system";
    case FileErrorCause::Quota:
        return "disk quota used up";
    case FileErrorCause::NoPermission:
        return "no permission";
    case FileErrorCause::NotSupported:
        return "not supported by the file system";
    case FileErrorCause::InUse:
        return "in use";
    case FileErrorCause::Gone:
        return "folder missing or removed";
    case FileErrorCause::NameTooLong:
        return "name too long";
    case FileErrorCause::NameNotAllowed:
        return "name not allowed by the file system";
    case FileErrorCause::IoError:
        return "input/output error";
    case FileErrorCause::NotAFile:
        return "not a regular file";
    case FileErrorCause::Other:
        break;
    }
    return "error";
}

std::string FileError::Folder() const
{
    // For example, "/a/b.tif" gives "/a", "/b.tif" gives "/" (slash at position 0), and "b.tif"
    // gives ".".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FileError::SystemText() const
{
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(err, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

std::string FileError::Text() const
{
    // Write keeps this default verb, so its case only breaks.
    const char* verb = "cannot write";
    switch (step)
    {
    case FileStep::Create:
        verb = "cannot create";
        break;
    case FileStep::Write:
        break;
    case FileStep::Flush:
        verb = "cannot flush";
        break;
    case FileStep::Rename:
        verb = "cannot put in place";
        break;
    case FileStep::Read:
        verb = "cannot read";
        break;
    }
    return std::string(verb) + " " + path + ": " + FileErrorCauseName(Cause()) + " (" +
           SystemText() + ")";
}

FileError MakeFileError(const std::string& path, FileStep step, int err)
{
    // The result's err is never 0, so Failed() holds for every error made here.
    if (err == 0)
        err = errno != 0 ? errno : EIO;
    return FileError{path, err, step};
}

FileError DiagnoseFileRead(const std::string& path)
{
    FileError error{path, 0, FileStep::Read};
    struct stat status
    {};
    // stat follows links, so a dangling link reports ENOENT here.
    if (::stat(path.c_str(), &status) != 0)
    {
        error.err = errno != 0 ? errno : EIO;
        return error;
    }
    if (S_ISDIR(status.st_mode))
    {
        // EISDIR is not a listed case in ClassifyFileError, so a folder's cause is Other and Text
        // falls back on the system's text.
        error.err = EISDIR;
        return error;
    }
    if (!S_ISREG(status.st_mode))
    {
        error.err = ESPIPE;
        return error;
    }
    int fd = -1;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        error.err = errno != 0 ? errno : EIO;
        return error;
    }
    // The 1 MiB buffer is reused for every read and its contents are thrown away; the loop only
    // looks for a read that fails. Reaching the end (got == 0) leaves err at 0.
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error.err = errno != 0 ? errno : EIO;
        if (got <= 0)
            break;
    }
    ::close(fd);
    return error;
}

int CauseOfShortFile(const std::string& folder, std::uint64_t size)
{
    struct rlimit limit
    {};
    // Only a finite soft limit counts. With a limit of 1048576 bytes, a file stopped at exactly
    // 1048576 bytes gives EFBIG.
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size >= static_cast<std::uint64_t>(limit.rlim_cur))
        return EFBIG;
    DiskSpace room;
    // ENOSPC only when the free space could be read and is zero; if ReadDiskSpace fails, the cause
    // falls through to EIO.
    if (ReadDiskSpace(folder, room) && room.freeToCaller == 0)
        return ENOSPC;
    return EIO;
}

} // namespace platform
