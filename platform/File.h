#pragma once
// An open file, closed when its object goes. The layers above the platform
// read and write files through it and never hold a system descriptor: the
// readers of image and profile files use positioned reads into their own
// buffers (safe from several threads at once, and a file another program
// cuts short under them is a failed read, never the fault a memory mapping
// of it would give), the raw image files use sequential transfers, the
// writers append or write at an offset.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// How a file is opened for writing.
enum class FileCreate
{
    Truncate,  // created or emptied
    Exclusive, // created; fails when the name is taken
    Append     // created or kept; every write goes to its end
};

class File
{
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path for reading (following links); false when it cannot be opened.
    bool OpenRead(const std::string& path);
    // Opens path for reading and writing as `how` says, new files with the
    // permission bits `mode` (less the umask).
    bool OpenWrite(const std::string& path, FileCreate how, unsigned mode = 0644);
    // A new file of a unique name made from `pattern` ("/folder/PMSXXXXXX.tmp":
    // the six X before the last `suffixLength` characters are replaced), opened
    // for reading and writing with mode 0600; the name chosen is left in pattern.
    bool OpenUnique(std::string& pattern, std::size_t suffixLength);

    bool IsOpen() const { return m_fd >= 0; }
    // Closes the file; false when the system reports an error on close (a
    // write that did not reach the disk). A closed file closes again as true.
    bool Close();

    // The file's length in bytes; false when it cannot be asked.
    bool Size(std::uint64_t* bytes) const;
    // True for a regular file (not a folder, device or pipe).
    bool IsRegular() const;

    // Reads exactly out.size() bytes at offset, going on after short reads
    // and interrupts. False when a read fails or the file ends first.
    // Reading nothing succeeds at once.
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    bool ReadAt(std::uint64_t offset, void* out, std::size_t bytes) const
    {
        return ReadAt(offset, std::span<std::uint8_t>(static_cast<std::uint8_t*>(out), bytes));
    }
    // Reads the bytes at offset into the parts one after the other (as many
    // bytes as they hold together), in as few system calls as the system
    // allows, going on after short reads and interrupts. False when a read
    // fails or the file ends first.
    bool ReadAtInto(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const;
    // Sequential reading from the current position: the number of bytes that
    // arrived before the end of the file or an error.
    std::size_t Read(void* out, std::size_t bytes);
    // Sequential writing of all bytes; false when a write fails.
    bool WriteAll(const void* data, std::size_t bytes);
    bool WriteAll(std::string_view data) { return WriteAll(data.data(), data.size()); }
    // Writes all bytes at offset without moving the position.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t bytes);
    // Moves the position back to the start.
    bool Rewind();
    // Cuts (or extends) the file to `bytes`.
    bool Resize(std::uint64_t bytes);
    // Flushes what was written to the disk.
    bool Sync();
    // Tells the system the file will be read from start to end.
    void AdviseSequential();
    // Tells the system the whole file will be read soon, in any order (by
    // several threads at once): it starts reading what it does not hold
    // yet, from the start, while the reads are made.
    void AdviseWholeSoon() const;

    // Hands the file over to a C stream (for libraries that write to one):
    // the stream then owns it and this object is closed. Null (and the
    // file still held here) when no stream can be made.
    std::FILE* ToStream(const char* mode);

    // For the platform layer itself (locks, file replacement): the
    // descriptor, or -1. Layers above never need it.
    int Descriptor() const { return m_fd; }
    // Takes ownership of a descriptor opened elsewhere in the platform layer.
    void Adopt(int fd);

private:
    int m_fd = -1;
};

// What stat(2) tells of a path (links followed).
struct FileStatus
{
    bool regular = false; // a regular file, not a folder, device or pipe
    bool folder = false;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0; // the last change of the contents
    std::int64_t modifiedNanoseconds = 0;
    // The last change of the file's contents or status, set by the kernel
    // alone (no program can put it back, as utimensat(2) puts back the
    // modification time), and the file's identity.
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
// False when nothing can be found at path.
bool ReadFileStatus(const std::string& path, FileStatus& status);
// open(2) tried again when a signal interrupts it; the platform layer's own
// way to a descriptor (folders, lock files).
int OpenRetrying(const char* path, int flags, unsigned mode = 0);

// True when path names a regular file (links followed); false for a
// folder, device, pipe or a path that does not exist.
bool IsRegularFile(const std::string& path);
// Reads exactly `bytes` at offset from the file under a C stream (one made
// by File::ToStream), without moving the stream's position or touching its
// buffer. False when a read fails or the file ends first.
bool ReadStreamAt(std::FILE* stream, std::uint64_t offset, void* out, std::size_t bytes);
// True when anything exists under path (a dangling link counts).
bool PathExists(const std::string& path);
// True for a regular file that this user may execute.
bool IsExecutableFile(const std::string& path);

} // namespace platform
