#pragma once
// Why a file could not be written or read, in the terms a user meets.
//
// Every writer of a file the user asked for (an image, a list, a parameter
// file, a profile, a settings file, a PDF) hands its failure on as a
// FileError: the file it was writing, the system's error number and the
// step that failed. The cause is read from the two together (EINVAL of a
// file's creation is a name the file system refuses; EINVAL of a flush is
// not), and the programs turn it into their own words: CHROMIVEL through
// its string table (core/ErrorRecord.h), ZEPH in its trace and tray. The
// system's own text (strerror) is only a detail, for causes the list below
// does not name.

#include <cstdint>
#include <string>

namespace platform {

// The step of a write that failed.
enum class FileStep
{
    Create, // making the new file (or the temporary that replaces the target)
    Write,  // writing its contents
    Flush,  // flushing them to the disk, closing the file
    Rename, // putting the finished file in place of the target
    Read,   // opening a file to read it, or reading it (DiagnoseFileRead)
};

enum class FileErrorCause
{
    ReadOnly,       // the file system is mounted read-only (EROFS)
    NoSpace,        // no room left on the file system (ENOSPC, EFBIG)
    Quota,          // the user's disk quota is used up (EDQUOT)
    NoPermission,   // the folder (or file) may not be written by us (EACCES, EPERM)
    NotSupported,   // the file system cannot do what the save needs (ENOSYS, ENOTSUP, EXDEV ...)
    InUse,          // the file or folder is busy (EBUSY, ETXTBSY, EAGAIN)
    Gone,           // the folder is missing, or was removed or unmounted (ENOENT, ENOTDIR, ESTALE,
                    // ENODEV, ENOTCONN: a network or FUSE mount whose server is gone)
    NameTooLong,    // the name or path is too long (ENAMETOOLONG)
    NameNotAllowed, // the file system refuses the name (EINVAL or EILSEQ on creating it)
    IoError,        // the device failed (EIO, ENXIO)
    NotAFile,       // a named pipe, device or socket where a file was expected (ESPIPE)
    Other,          // anything else: the system's text tells
};

FileErrorCause ClassifyFileError(int err, FileStep step);

// A short English name of the cause ("read-only file system"), for traces.
const char* FileErrorCauseName(FileErrorCause cause);

struct FileError
{
    std::string path; // the file being written (the target, not the temporary)
    int err = 0;      // errno; 0 while nothing failed
    FileStep step = FileStep::Write;

    bool Failed() const { return err != 0; }
    FileErrorCause Cause() const { return ClassifyFileError(err, step); }
    // The folder the file is in ("." for a bare name).
    std::string Folder() const;
    // The system's text of err (strerror), in the C library's language.
    std::string SystemText() const;
    // One line for traces and logs: "cannot write /a/b.tif: no space left
    // on the file system (No space left on device)".
    std::string Text() const;
};

// A FileError for path; errno when err is 0 (EIO when errno is 0 too).
FileError MakeFileError(const std::string& path, FileStep step, int err = 0);

// The error that most likely stopped a file at `size` bytes in `folder`
// where its writer kept the failure to itself (a library writing through
// its own descriptor): EFBIG at or past the process's file-size limit,
// ENOSPC on a file system with no room left for us, else EIO.
int CauseOfShortFile(const std::string& folder, std::uint64_t size);

// Why the file at path cannot be read, looked at after a reader failed on
// it: the error of finding it (stat), of opening it or of reading it from
// start to end (a FileError of step Read). A named pipe, device or socket
// is ESPIPE without being opened (a pipe would wait for a writer). err is
// 0 when the whole file reads: what failed was its contents.
FileError DiagnoseFileRead(const std::string& path);

} // namespace platform
