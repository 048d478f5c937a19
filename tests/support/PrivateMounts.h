#pragma once
// File systems made for one test: a read-only bind mount, a small tmpfs or
// ext4 image filled to the last block, FAT, exFAT and NTFS images through
// FUSE (fusefat, exfat-fuse, ntfs-3g), a folder through sshfs or bindfs. They are made in a child
// process that has a mount namespace of its own, with every mount private to it, so they are gone
// when the child ends, whatever happens in it, and the machine's own mounts are never touched. The
// child reports what it checked to the test.
//
//     const auto run = testsupport::RunWithPrivateMounts([&](testsupport::MountChecks& check) {
//         check.Require(testsupport::BindMount(a, b, true, check), "read-only bind");
//         check.Expect(!Save(b + "/x"), "the save fails");
//     });
//     if (run.skipped)
//         GTEST_SKIP() << run.reason;
//     EXPECT_EQ(run.failures, "");

#include <functional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// What the body inside the namespace found.
class MountChecks
{
public:
    // Records a failed expectation; the body goes on.
    void Expect(bool ok, const std::string& what);
    // Records a failed expectation and ends the body.
    void Require(bool ok, const std::string& what);
    // Ends the body: the test is skipped with the reason (a tool or kernel
    // module this machine lacks).
    [[noreturn]] void Skip(const std::string& reason);

    // FUSE daemons started in the namespace, stopped when the body ends.
    std::vector<pid_t> daemons;
    std::vector<std::string> fuseMounts;

private:
    friend struct MountRunner;
    std::string m_failures;
};

struct PrivateMountRun
{
    bool skipped = false;
    std::string reason;   // why skipped
    std::string failures; // empty when every check held
};

// Runs body in a child process in a private mount namespace. Skips where
// the namespace cannot be made (not root, a container without the right).
PrivateMountRun RunWithPrivateMounts(const std::function<void(MountChecks&)>& body);

// Mounts for the body; each skips the test (check.Skip) where this machine
// cannot make it, and returns false on any other failure.
bool BindMount(const std::string& from, const std::string& to, bool readOnly, MountChecks& check);
// A tmpfs of the given size at `at`.
bool MountTmpfs(const std::string& at, std::size_t bytes, MountChecks& check);
// A new ext4 file system of the given size in the image file, mounted at `at`
// through a loop device.
bool MountExt4Image(const std::string& image, std::size_t bytes, const std::string& at,
                    MountChecks& check);
// A new FAT32 image of the given size mounted at `at` through FUSE (fusefat,
// read-write).
bool MountFuseFat(const std::string& image, std::size_t bytes, const std::string& at,
                  MountChecks& check);
// The same through the kernel's vfat, without "quiet" (a change of mode or
// owner is refused with EPERM); skips where the kernel has no vfat.
bool MountVfat(const std::string& image, std::size_t bytes, const std::string& at,
               MountChecks& check);
// A new exFAT image of the given size mounted at `at` through FUSE
// (exfat-fuse, which as root takes a block device: the image goes through a
// loop device that is let go when the file system is unmounted).
bool MountFuseExfat(const std::string& image, std::size_t bytes, const std::string& at,
                    MountChecks& check);
// A new NTFS image of the given size mounted at `at` through ntfs-3g.
bool MountNtfs3g(const std::string& image, std::size_t bytes, const std::string& at,
                 MountChecks& check);
// The folder `from` seen at `at` through sshfs, as from a server over SFTP
// (OpenSSH's sftp-server, started by sshfs in place of ssh through a
// script written into the folder `scratch`).
bool MountSshfs(const std::string& from, const std::string& at, const std::string& scratch,
                MountChecks& check);
// The folder `from` seen at `at` through bindfs with its options
// ("--chmod-deny,--chown-deny,--xattr-none").
bool MountBindfs(const std::string& from, const std::string& at, const std::string& options,
                 MountChecks& check);
// The memory cards and disks a photograph is saved on, as new images the
// tests mount: FAT through FUSE (fusefat refuses fchmod and fchown with
// ENOSYS, unnamed files, hard links and extended attributes), the kernel's
// vfat without "quiet" (refuses a change of mode or owner with EPERM),
// exFAT through FUSE (exfat-fuse: no unnamed files either) and NTFS
// through ntfs-3g (unnamed files refused with EOPNOTSUPP).
enum class CardImage
{
    FuseFat,
    Vfat,
    FuseExfat,
    Ntfs3g,
};
inline constexpr CardImage kCardImages[] = {CardImage::FuseFat, CardImage::Vfat,
                                            CardImage::FuseExfat, CardImage::Ntfs3g};
// "FuseFat", "Vfat", "FuseExfat", "Ntfs3g".
const char* CardImageName(CardImage kind);
// The name, as GoogleTest prints a parameter.
inline void PrintTo(CardImage kind, std::ostream* out)
{
    *out << CardImageName(kind);
}
// A new card of the kind in the image file, mounted at `at` (skips where
// this machine cannot make it).
bool MountCardImage(CardImage kind, const std::string& image, const std::string& at,
                    MountChecks& check);
// The names in a card's folder, but the folder of its metadata that
// ntfs-3g shows ("System Volume Information"), sorted.
std::vector<std::string> CardFolderNames(const std::string& folder);

// Writes a filler file into folder until its file system has no block left.
bool FillFileSystem(const std::string& folder);

} // namespace testsupport
