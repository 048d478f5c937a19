#pragma once
// The one way a file is replaced: the new contents go to a file in the
// target's own folder that has no name yet (O_TMPFILE), are flushed to
// disk, and the file is then linked under a temporary name and renamed over
// the target. Until the rename the old file stays intact; a failure leaves
// it untouched and removes the temporary, and a process killed while it
// writes leaves nothing behind, as a file without a name goes with its
// last descriptor. Where the file system refuses unnamed files, the
// contents go to a uniquely named hidden temporary (".<name>.tmp-XXXXXXXXXX";
// for a name longer than 200 bytes ".<its first 200 bytes>~<hash of the
// whole name>.tmp-XXXXXXXXXX") instead, which only a killed process can
// leave behind; so can a process killed in the moment between naming an
// unnamed file and its rename. The
// next replacement of the same target removes such leftovers: temporaries
// of that target, ours, unchanged for a minute and open in no live process.
//
// A folder that others watch and act on (the user's ICC folder, where the
// desktops' colour daemons register every file that appears) is to see no
// temporary at all: given a staging folder on the target's file system,
// the temporary is made and named there, and the rename moves it over the
// target, so the target's folder sees only the target's own name appear.
// A staging folder that does not exist, or lies on another file system,
// is not used: the temporary is then beside the target as above. Nor is one
// that rename(2) cannot leave (a bind mount of the same file system, where
// it refuses with EXDEV): the finished temporary is then copied beside the
// target and renamed from there, so that the order holds as everywhere.
//
// The same order on every file system photographers save to: a FAT or exFAT
// card (through the kernel or FUSE), NTFS, sshfs, tmpfs. What such a file
// system cannot keep is copied at best: the old file's permission bits,
// owner and extended attributes go onto the new one where the file system
// takes them (vfat refuses a mode with EPERM unless mounted "quiet", FUSE
// file systems with ENOSYS or EPERM), and a refusal does not stop the
// save. A flush that the file system says it cannot do (EINVAL, ENOSYS or
// ENOTSUP from fsync, as some FUSE file systems answer) leaves the data to
// the system's own writing, as every program's would; any other failed flush
// fails the save. Where a file system cannot make a new file or rename one
// over another, the save fails and says so: a file is never written in
// place.
//
// Every failure is handed back as a FileError (platform/FileError.h): the
// target, the system's error number and the step that failed.

#include "platform/File.h"
#include "platform/FileError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace platform {

// Writes data as the whole new contents of path. Returns false (and sets
// *error, when given, to what failed) when anything fails. The
// replacement keeps the old file's permission bits, owner and extended
// attributes where the file system and our rights allow (see above); a new
// file gets 0644 minus the umask. A symbolic link stays a link and the
// file it points to is replaced.
// stagingFolder, when not empty: where the temporary is made and named
// (see above).
bool ReplaceFileContents(const std::string& path, std::string_view data,
                         FileError* error = nullptr, const std::string& stagingFolder = {});

// The streaming form of the same replacement, for contents written piece by
// piece (large images): Open creates the temporary beside the target (with
// the target's permissions, owner and attributes as far as they are kept, and
// the same symbolic-link rule as ReplaceFileContents), the caller writes
// through Output() (a failed write is the caller's to report, naming
// Target()), and Commit flushes
// the temporary, gives it its temporary name (an unnamed one) and renames
// it over the target. Until Commit succeeds the
// target is untouched; an object destroyed without a successful Commit
// removes its temporary. One object replaces one file once (a second
// Open fails).
class ReplacementFile
{
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // False (and *error, when given) when the temporary cannot be made;
    // stagingFolder as for ReplaceFileContents.
    bool Open(const std::string& path, FileError* error = nullptr,
              const std::string& stagingFolder = {});
    // The temporary (write-only, at its start); not open before Open or after Commit.
    File& Output() { return m_file; }
    // Its descriptor, or -1 when not open.
    int Fd() const { return m_file.Descriptor(); }
    // fsync, link (an unnamed temporary), close, rename over the target,
    // then fsync of the folder. On failure the temporary is removed and the
    // target left as it was.
    bool Commit(FileError* error = nullptr);
    // The file replaced (a link's target resolved); what a caller names
    // when its own writes to Output() fail.
    const std::string& Target() const { return m_target; }

private:
    // Closes and removes the temporary, and reports what failed.
    bool Fail(FileStep step, int err, FileError* error);
    // A new temporary in folder, unnamed where the file system makes such
    // files, else named (m_temp); its descriptor, or -1 with errno set.
    int CreateTemporary(const std::string& folder);
    // Puts the old file's owner, permission bits and extended attributes
    // on the temporary, as far as the file system takes them.
    void KeepOldAttributes(int fd) const;
    // After a rename out of the staging folder refused with EXDEV: the
    // finished staged temporary copied into a new one beside the target.
    bool RestageBesideTarget(FileError* error);
    // After a rename over the target refused with `refused` (a file system
    // that renames no file over another): the old file renamed aside, the
    // temporary into its name, then the old one removed; the old file back
    // under its name where the temporary cannot take it.
    bool ReplaceSteppingAside(int refused, FileError* error);

    std::string m_target; // the file replaced (a link's target resolved)
    std::string m_folder;
    std::string m_tempFolder; // where the temporary is made: m_folder, or the staging folder
    std::string m_namePrefix; // of the temporary's name: '.', file name, ".tmp-"
    std::string m_asidePrefix; // of the old file's name while it stands aside: '.', file name, ".old-"
    std::string m_prefix;     // the same with the temporary's folder before it
    std::string m_temp;   // the temporary's name, once it has one
    File m_file;
    bool m_used = false; // Open was called
    bool m_hadOld = false; // the target existed at Open
    struct stat m_old{};   // its status then
};

// For tests of the fallback: with false, replacements in this process use
// named temporaries only, as on a file system that refuses unnamed files;
// true (the default) puts unnamed ones back first.
void AllowUnnamedTemporaries(bool allow);

// For tests of what no test machine's file systems do: the system calls of
// the replacements in this process that stand for `call` fail with err, the
// next `times` of them (-1: every one) ; err 0 makes them work again.
enum class ReplaceCall
{
    Create,     // making the temporary (unnamed or named)
    SetOwner,   // fchown
    SetMode,    // fchmod
    CopyXattrs, // fsetxattr of the old file's extended attributes
    Write,      // ReplaceFileContents' own writes
    Flush,      // fsync of the temporary
    Rename,     // rename over the target
    MoveAside,  // rename of the old file aside, where the one over it was refused
    RenameIntoFreedName, // rename of the temporary into the name the old file left
};
void InjectReplaceFailure(ReplaceCall call, int err, int times = -1);

// Moves the file `from` to the new name `to` without ever replacing a file
// that exists there (rename(2) would do so silently). Across file systems
// (the work folder lies under ~/.cache) the file is copied into a new file
// created exclusively, and the original removed. The moved file gets 0644
// minus the umask, as a new file would. 0 on success, else the errno of the
// failure: EEXIST when the name is taken; `from` then stays where it was.
int MoveFileNoReplace(const std::string& from, const std::string& to);

// Writes all of data to fd, going on after short writes and interrupts.
// False (errno set) when a write fails.
bool WriteAll(int fd, std::string_view data);

// Reads the whole file; false when it cannot be opened or read.
bool ReadFileContents(const std::string& path, std::string* data);

// Holds an exclusive lock on a lock file beside `path` ("<path>.lock") for
// its lifetime: an open file description record lock (fcntl F_OFD_SETLKW
// over the whole file), which excludes every other FileLock of the file,
// whether it is held by the same thread, another thread of the process or
// another process, on a local file system and on NFS alike. Serialises
// read-modify-write cycles of one file between threads, objects and
// processes. The lock file is left in place. A lock file that cannot be
// opened for writing (another user's, left by a run under sudo) is locked
// with flock(2) instead, as every program of this user then does.
class FileLock
{
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock file could not be opened or locked; the caller
    // then works unlocked (reads) or fails (writes).
    bool IsLocked() const { return m_fd >= 0; }
    // Why the lock file could not be opened or locked (the error of making
    // it, where that failed); 0 while locked.
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace platform
