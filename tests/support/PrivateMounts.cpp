/*
 * Runs a test body in a forked child that unshares its mount namespace and makes every mount
 * private. It provides helpers that build file systems there: bind and tmpfs mounts by system
 * call, ext4 and vfat images through the mount tool, and FAT, exFAT, NTFS, sshfs and bindfs
 * through FUSE daemons that the child starts and records in MountChecks. Expect and Require
 * collect failures, and Require and Skip throw EndBody to end the body early. The child writes a
 * report starting with one letter over a pipe. The parent reads it under a time limit and turns it
 * into a PrivateMountRun.
 */
#include "tests/support/PrivateMounts.h"

#include "tests/support/TestEnv.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sched.h>
#include <string_view>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// Thrown by Require and Skip to end the body.
struct EndBody
{
    // True only from Skip, whose reason becomes the report. Require leaves its message in
    // m_failures instead.
    bool skip = false;
    std::string reason;
};

bool HaveTool(const char* tool)
{
    // command -v is a shell builtin, so the tool is looked up on PATH without being run.
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool Run(const std::string& command)
{
    // Output is discarded, and only the shell's exit status counts.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quote(const std::string& text)
{
    // Single-quotes text for the shell. Each ' inside becomes '\'' (close the quote, add an
    // escaped quote, reopen), so a'b turns into 'a'\''b'.
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Whether something is mounted at `at` now: its device differs from its
// parent folder's.
bool MountedAt(const std::string& at)
{
    // clang-format off
    struct stat self{};
    struct stat parent{};
    // clang-format on
    return ::stat(at.c_str(), &self) == 0 && ::stat((at + "/..").c_str(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
}

bool MakeImage(const std::string& image, std::size_t bytes)
{
    // O_TRUNC then ftruncate gives a file of exactly bytes without writing its data, which the
    // mkfs tools then format.
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    ::close(fd);
    return sized;
}

// Starts a FUSE daemon in the foreground (its process is ours to stop)
// and waits until its file system is mounted at `at`.
bool StartFuse(const std::vector<std::string>& argv, const std::string& at, MountChecks& check)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        // Gone with the namespace's process, whichever way that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Output and errors of the daemon go to /dev/null, so they do not mix with the test's
        // output. Standard input stays inherited.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // execvp needs a null-terminated array of char*. The strings of argv stay alive because
        // exec replaces the process or _exit follows.
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // Recorded before the wait, so the runner stops the daemon even when its mount never appears.
    check.daemons.push_back(pid);
    // Polls up to 100 times at 50 ms, which is 5 s. A daemon that exits early is already reaped
    // and so is dropped from daemons. On a timeout the daemon stays listed for the runner to stop.
    for (int i = 0; i < 100; ++i)
    {
        if (MountedAt(at))
        {
            check.fuseMounts.push_back(at);
            return true;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
        {
            check.daemons.pop_back();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

void MountChecks::Expect(bool ok, const std::string& what)
{
    // Each failure adds one line, so an empty m_failures means every check held.
    if (!ok)
        m_failures += "failed: " + what + "\n";
}

void MountChecks::Require(bool ok, const std::string& what)
{
    if (!ok)
    {
        m_failures += "failed: " + what + " (the checks after it were not run)\n";
        // The throw unwinds out of the body into RunChild, which reports the failures gathered so
        // far.
        throw EndBody{};
    }
}

void MountChecks::Skip(const std::string& reason)
{
    throw EndBody{true, reason};
}

// A struct so that it can be the friend of MountChecks and read m_failures.
struct MountRunner
{
    // In the child: the body, then every FUSE daemon stopped. The report
    // goes to fd: 'S' and the reason, or 'R' and the failures.
    static void RunChild(const std::function<void(MountChecks&)>& body, int fd)
    {
        std::string report;
        // Reports start with 'S' (skip) or 'R' (result), so a machine that cannot make the
        // namespace skips the test instead of failing it. MS_REC | MS_PRIVATE on / keeps the
        // mounts made here from propagating out through shared mounts.
        if (::unshare(CLONE_NEWNS) != 0)
            report = "Scannot make a mount namespace of its own (unshare: " +
                     std::string(std::strerror(errno)) + "; the test needs root)";
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            report = "Scannot make the mounts private (" + std::string(std::strerror(errno)) + ")";
        else
        {
            MountChecks check;
            try
            {
                body(check);
                report = "R" + check.m_failures;
            }
            catch (const EndBody& end)
            {
                // A Require failure is already in m_failures, so a non-skip EndBody reports those
                // lines.
                report = end.skip ? "S" + end.reason : "R" + check.m_failures;
            }
            catch (const std::exception& e)
            {
                // Any other exception adds a line after the failures already recorded, so the test
                // fails instead of the child dying without a report.
                report = "R" + check.m_failures + "exception: " + e.what() + "\n";
            }
            // Mounts are undone newest first, so one stacked on an earlier one goes first.
            // MNT_DETACH lets a mount go even with files still open. Every listed daemon then gets
            // SIGTERM and is reaped.
            for (auto it = check.fuseMounts.rbegin(); it != check.fuseMounts.rend(); ++it)
                ::umount2(it->c_str(), MNT_DETACH);
            for (const pid_t pid : check.daemons)
            {
                ::kill(pid, SIGTERM);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
        }
        // Writes in a loop because a pipe write may be partial once the report is longer than the
        // pipe buffer.
        std::string_view rest = report;
        while (!rest.empty())
        {
            const ssize_t sent = ::write(fd, rest.data(), rest.size());
            if (sent <= 0)
                break;
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
};

namespace {

// How long the child may take before it counts as hung: it is then killed
// with the file systems' daemons it started, and the test fails saying so
// rather than waiting for ever.
constexpr int kChildLimitSeconds = 300;

} // namespace

PrivateMountRun RunWithPrivateMounts(const std::function<void(MountChecks&)>& body)
{
    PrivateMountRun run;
    // A thread that is running while the child is forked may hold a lock
    // of the memory allocator (the address sanitizer's has no fork
    // handlers), and the child's first allocation of that size would then
    // wait for ever: threads that finish a load, a worker pool still
    // watching for work, a thread on its way out. (One that never sleeps
    // is left to the child's own bound.)
    WaitForOtherThreadsAsleep();
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the programs the child execs. Otherwise a daemon still
    // holding the write end would keep the parent's read from ever seeing end of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    {
        run.failures = "no pipe";
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0)
    {
        run.failures = "no child process";
        return run;
    }
    if (child == 0)
    {
        // A group of its own, so that a hung child goes with its daemons,
        // and gone with the test if the test is ended first.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(pipeFds[0]);
        // _exit after the report keeps the child from running the exit handlers and static
        // destructors of the test program it copied.
        MountRunner::RunChild(body, pipeFds[1]);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kChildLimitSeconds);
    bool hung = false;
    for (;;)
    {
        // The time left is recomputed on each pass, so the limit bounds the whole run and not each
        // read. A past deadline gives 0, and poll returns at once.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(0, left.count())));
        // A signal that interrupts poll just restarts the wait.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
        {
            // -child kills the child's whole process group, including its FUSE daemons. The direct
            // kill covers a child that had not yet made its own group.
            hung = true;
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        // A signal that interrupts read just restarts the loop.
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means every write end is closed, which is normally the child exiting after
        // its report.
        if (got <= 0)
            break;
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Retried on EINTR, so a signal does not leave the child unreaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {}
    if (hung)
    {
        run.failures = "the child in the mount namespace did not end within " +
                       std::to_string(kChildLimitSeconds) + " s and was killed";
        return run;
    }
    // An empty report means the child ended before writing, for example a crash in the body.
    // status is the raw wait status.
    if (report.empty())
    {
        run.failures = "the child in the mount namespace ended without a report (status " +
                       std::to_string(status) + ")";
        return run;
    }
    // The first character selects skip or result, and the rest is the reason or the failure lines.
    // For example, "Rfailed: x\n" gives failures "failed: x\n".
    run.skipped = report[0] == 'S';
    (run.skipped ? run.reason : run.failures) = report.substr(1);
    return run;
}

bool BindMount(const std::string& from, const std::string& to, bool readOnly, MountChecks& check)
{
    // A first bind mount does not apply MS_RDONLY, so read-only takes a second call with MS_BIND |
    // MS_REMOUNT | MS_RDONLY.
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
    {
        check.Expect(false, "bind mount " + from + " at " + to + ": " + std::strerror(errno));
        return false;
    }
    if (readOnly &&
        ::mount(nullptr, to.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    {
        check.Expect(false, "read-only remount of " + to + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool MountTmpfs(const std::string& at, std::size_t bytes, MountChecks& check)
{
    const std::string options = "size=" + std::to_string(bytes);
    // size= caps the tmpfs at bytes, so writes past it fail with ENOSPC.
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
    {
        check.Expect(false, "tmpfs at " + at + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool MountExt4Image(const std::string& image, std::size_t bytes, const std::string& at,
                    MountChecks& check)
{
    // Skip throws, so the code after it runs only when both tools exist.
    if (!HaveTool("mkfs.ext4") || !HaveTool("mount"))
        check.Skip("mkfs.ext4 or mount is missing (e2fsprogs, mount)");
    // -F formats a plain file without asking, -q keeps mkfs quiet, and -m 0 reserves no blocks for
    // root, so a root test can fill every block.
    if (!MakeImage(image, bytes) || !Run("mkfs.ext4 -q -F -m 0 " + Quote(image)))
    {
        check.Expect(false, "mkfs.ext4 of " + image);
        return false;
    }
    // A failed loop mount counts as the machine lacking loop devices, so the test is skipped
    // rather than failed.
    if (!Run("mount -o loop " + Quote(image) + " " + Quote(at)))
        check.Skip("no loop device can be set up here (mount -o loop)");
    return true;
}

bool MountFuseFat(const std::string& image, std::size_t bytes, const std::string& at,
                  MountChecks& check)
{
    if (!HaveTool("fusefat") || !HaveTool("mkfs.fat"))
        check.Skip("fusefat or mkfs.fat is missing (Debian packages fusefat, dosfstools)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        check.Skip("no /dev/fuse on this machine");
    if (!MakeImage(image, bytes) || !Run("mkfs.fat -F 32 " + Quote(image)))
    {
        check.Expect(false, "mkfs.fat of " + image);
        return false;
    }
    // -f keeps fusefat in the foreground, so the forked pid is the daemon itself and StartFuse can
    // stop it.
    if (!StartFuse({"fusefat", "-f", "-o", "rw+", image, at}, at, check))
    {
        check.Expect(false, "fusefat did not mount " + image + " at " + at);
        return false;
    }
    return true;
}

bool MountFuseExfat(const std::string& image, std::size_t bytes, const std::string& at,
                    MountChecks& check)
{
    if (!HaveTool("mount.exfat-fuse") || !HaveTool("mkfs.exfat") || !HaveTool("losetup"))
        check.Skip("mount.exfat-fuse, mkfs.exfat or losetup is missing (Debian packages "
                   "exfat-fuse, exfatprogs, mount)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        check.Skip("no /dev/fuse on this machine");
    if (!MakeImage(image, bytes) || !Run("mkfs.exfat " + Quote(image)))
    {
        check.Expect(false, "mkfs.exfat of " + image);
        return false;
    }
    std::string device;
    // --find --show attaches the image to a free loop device and prints that device's path.
    if (FILE* pipe =
            ::popen(("losetup --find --show " + Quote(image) + " 2>/dev/null").c_str(), "r"))
    {
        char line[256] = {};
        if (std::fgets(line, sizeof line, pipe))
            device = line;
        ::pclose(pipe);
    }
    // Strips the trailing newline from losetup's output, so the device path can be passed on as an
    // argument.
    while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
        device.pop_back();
    if (device.empty())
        check.Skip("no loop device can be set up here (losetup)");
    // -d keeps the daemon in the foreground.
    const bool mounted = StartFuse({"mount.exfat-fuse", "-d", device, at}, at, check);
    // While the daemon holds it, this only marks the loop device to be let
    // go with the daemon's last close.
    Run("losetup --detach " + Quote(device));
    if (!mounted)
    {
        check.Expect(false, "exfat-fuse did not mount " + image + " at " + at);
        return false;
    }
    return true;
}

bool MountNtfs3g(const std::string& image, std::size_t bytes, const std::string& at,
                 MountChecks& check)
{
    if (!HaveTool("ntfs-3g") || !HaveTool("mkntfs"))
        check.Skip("ntfs-3g or mkntfs is missing (Debian package ntfs-3g)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        check.Skip("no /dev/fuse on this machine");
    if (!MakeImage(image, bytes) || !Run("mkntfs -F -Q -q " + Quote(image)))
    {
        check.Expect(false, "mkntfs of " + image);
        return false;
    }
    // no_detach keeps ntfs-3g in the foreground, as -f does for the other daemons.
    if (!StartFuse({"ntfs-3g", "-o", "no_detach", image, at}, at, check))
    {
        check.Expect(false, "ntfs-3g did not mount " + image + " at " + at);
        return false;
    }
    return true;
}

bool MountSshfs(const std::string& from, const std::string& at, const std::string& scratch,
                MountChecks& check)
{
    constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";
    if (!HaveTool("sshfs") || ::access(kSftpServer, X_OK) != 0)
        check.Skip("sshfs or sftp-server is missing (Debian packages sshfs, "
                   "openssh-sftp-server)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        check.Skip("no /dev/fuse on this machine");
    // sshfs runs "<ssh_command> <ssh's options> <host> -s sftp" and speaks
    // SFTP over its standard input and output.
    const std::string ssh = scratch + "/ssh";
    // The script execs sftp-server and ignores the host and the ssh options sshfs passes, so SFTP
    // runs locally without ssh. printf puts kSftpServer in place of %s.
    if (!Run("printf '#!/bin/sh\\nexec %s\\n' " + Quote(kSftpServer) + " > " + Quote(ssh) +
             " && chmod 700 " + Quote(ssh)))
    {
        check.Expect(false, "the stand-in for ssh at " + ssh);
        return false;
    }
    // localhost is only a host name handed to the script. from is the path that sftp-server
    // serves.
    if (!StartFuse({"sshfs", "-f", "-o", "ssh_command=" + ssh, "localhost:" + from, at}, at, check))
    {
        check.Expect(false, "sshfs did not mount " + from + " at " + at);
        return false;
    }
    return true;
}

bool MountVfat(const std::string& image, std::size_t bytes, const std::string& at,
               MountChecks& check)
{
    // /proc/filesystems lists only registered file systems, so loading the module is tried before
    // skipping.
    if (!Run("grep -qw vfat /proc/filesystems") && !Run("modprobe vfat"))
        check.Skip("the kernel has no vfat file system (module vfat)");
    if (!HaveTool("mkfs.fat"))
        check.Skip("mkfs.fat is missing (Debian package dosfstools)");
    if (!MakeImage(image, bytes) || !Run("mkfs.fat -F 32 " + Quote(image)))
    {
        check.Expect(false, "mkfs.fat of " + image);
        return false;
    }
    // -t vfat selects the kernel's vfat driver instead of letting mount probe for a type.
    if (!Run("mount -t vfat -o loop " + Quote(image) + " " + Quote(at)))
        check.Skip("no loop device can be set up here (mount -o loop)");
    return true;
}

bool MountBindfs(const std::string& from, const std::string& at, const std::string& options,
                 MountChecks& check)
{
    if (!HaveTool("bindfs"))
        check.Skip("bindfs is missing (Debian package bindfs)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        check.Skip("no /dev/fuse on this machine");
    // -o is added only with options, so an empty string never becomes an argument.
    std::vector<std::string> argv = {"bindfs", "-f"};
    if (!options.empty())
    {
        argv.push_back("-o");
        argv.push_back(options);
    }
    argv.push_back(from);
    argv.push_back(at);
    if (!StartFuse(argv, at, check))
    {
        check.Expect(false, "bindfs did not mount " + from + " at " + at);
        return false;
    }
    return true;
}

// The names have no spaces or punctuation, so they can appear in the names GoogleTest makes for
// each parameter.
const char* CardImageName(CardImage kind)
{
    switch (kind)
    {
    case CardImage::FuseFat:
        return "FuseFat";
    case CardImage::Vfat:
        return "Vfat";
    case CardImage::FuseExfat:
        return "FuseExfat";
    case CardImage::Ntfs3g:
        return "Ntfs3g";
    }
    // Reached only for a value that is none of the four named enumerators.
    return "Unknown";
}

bool MountCardImage(CardImage kind, const std::string& image, const std::string& at,
                    MountChecks& check)
{
    switch (kind)
    {
    // FAT32 wants at least 65525 clusters: 32 MiB has fewer, which
    // mkfs.fat only warns of and Debian 13's fusefat refuses to mount.
    case CardImage::FuseFat:
        return MountFuseFat(image, 64 << 20, at, check);
    case CardImage::Vfat:
        return MountVfat(image, 64 << 20, at, check);
    case CardImage::FuseExfat:
        // 32 << 20 is 32 MiB, half of the FAT images' 64 MiB.
        return MountFuseExfat(image, 32 << 20, at, check);
    case CardImage::Ntfs3g:
        return MountNtfs3g(image, 32 << 20, at, check);
    }
    return false;
}

std::vector<std::string> CardFolderNames(const std::string& folder)
{
    std::vector<std::string> names = FolderNames(folder);
    // Removes every entry with exactly this name and leaves the other names in the order
    // FolderNames gave.
    std::erase(names, "System Volume Information");
    return names;
}

bool FillFileSystem(const std::string& folder)
{
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Writes 64 KiB chunks until a write fails, then 16 KiB, 4 KiB, 1 KiB, 256, 64, 16, 4 and 1
    // byte. Each smaller size fills the gap a larger one could not, and the loop ends after chunk
    // 1 because 1 / 4 is 0.
    const std::string block(1 << 16, 'f');
    bool full = false;
    for (std::size_t chunk = block.size(); chunk > 0 && !full; chunk /= 4)
    {
        for (;;)
        {
            const ssize_t written = ::write(fd, block.data(), chunk);
            if (written < 0)
            {
                // Only ENOSPC on 1-byte writes counts as full. Any other error ends that chunk
                // size, and the next smaller one is tried.
                full = chunk == 1 && errno == ENOSPC;
                break;
            }
        }
    }
    ::fsync(fd);
    ::close(fd);
    // The last byte has no room: nothing more goes onto this file system.
    const int probe = ::open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // A probe that cannot be created is counted as full, since no new file fits.
    if (probe < 0)
        return true;
    // A one-byte write into a fresh file is a second test of fullness. The probe is removed
    // afterwards, so only the filler remains.
    const bool refused = ::write(probe, "x", 1) < 0 && errno == ENOSPC;
    ::close(probe);
    ::unlink((folder + "/probe").c_str());
    // Either test is enough. A full first pass with a probe that still takes a byte returns true
    // through full.
    return refused || full;
}

} // namespace testsupport
