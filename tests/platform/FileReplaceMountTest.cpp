// Replacements on real file systems the tests make for themselves, in a
// mount namespace of their own (tests/support/PrivateMounts.h): a read-only
// bind mount, full tmpfs and ext4 file systems, a bind mount of the same
// file system (where rename(2) refuses to leave a mount), FAT, exFAT and
// NTFS card images through FUSE and a folder through bindfs that refuses
// modes, owners and attributes.

#include "platform/FileReplace.h"

#include "tests/support/PrivateMounts.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace platform;
using testsupport::FolderNames;
using testsupport::MountChecks;
using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

namespace {

std::string Describe(const FileError& error)
{
    return error.Failed() ? error.Text() : std::string("no error");
}

// Saves over `old` in both ways (in one go, streamed) and expects each to
// fail with the cause, leaving the old file and no temporary.
void ExpectRefused(MountChecks& check, const std::string& folder, FileErrorCause cause,
                   const std::vector<std::string>& before)
{
    const std::string path = folder + "/photo.tif";
    FileError error;
    check.Expect(!ReplaceFileContents(path, std::string(200000, 'n'), &error),
                 "the save over " + path + " fails");
    check.Expect(error.path == path && error.Cause() == cause,
                 "the save's error names the file and its cause: " + Describe(error));
    ReplacementFile streamed;
    FileError streamError;
    bool refused = !streamed.Open(path, &streamError);
    if (!refused)
    {
        const std::string block(65536, 's');
        bool written = true;
        for (int i = 0; i < 8 && written; ++i)
            written = streamed.Output().WriteAll(block);
        if (!written)
            streamError = MakeFileError(streamed.Target(), FileStep::Write);
        refused = !written || !streamed.Commit(&streamError);
    }
    check.Expect(refused, "the streamed save over " + path + " fails");
    check.Expect(streamError.Cause() == cause,
                 "the streamed save's error has the cause: " + Describe(streamError));
    check.Expect(ReadTextFile(path) == "old", "the old file is as it was");
    check.Expect(FolderNames(folder) == before, "nothing is left beside the file");
}

} // namespace

TEST(FileReplaceOnMounts, AReadOnlyFolderRefusesWithItsCause)
{
    TempDir dir;
    const std::string source = dir.File("photos");
    const std::string shared = dir.File("share");
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(shared);
    WriteTextFile(source + "/photo.tif", "old");
    const auto run = testsupport::RunWithPrivateMounts([&](MountChecks& check) {
        check.Require(testsupport::BindMount(source, shared, true, check), "read-only bind mount");
        ExpectRefused(check, shared, FileErrorCause::ReadOnly, {"photo.tif"});
    });
    if (run.skipped)
        GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.failures, "");
}

TEST(FileReplaceOnMounts, AFullFileSystemRefusesWithItsCause)
{
    TempDir dir;
    const std::string tmpfs = dir.File("tmpfs");
    const std::string ext4 = dir.File("ext4");
    std::filesystem::create_directories(tmpfs);
    std::filesystem::create_directories(ext4);
    const auto run = testsupport::RunWithPrivateMounts([&](MountChecks& check) {
        check.Require(testsupport::MountTmpfs(tmpfs, 4 << 20, check), "tmpfs");
        WriteTextFile(tmpfs + "/photo.tif", "old");
        check.Require(testsupport::FillFileSystem(tmpfs), "tmpfs filled");
        ExpectRefused(check, tmpfs, FileErrorCause::NoSpace, {"filler", "photo.tif"});

        check.Require(testsupport::MountExt4Image(dir.File("ext4.img"), 8 << 20, ext4, check),
                      "ext4 image");
        WriteTextFile(ext4 + "/photo.tif", "old");
        check.Require(testsupport::FillFileSystem(ext4), "ext4 filled");
        ExpectRefused(check, ext4, FileErrorCause::NoSpace, {"filler", "lost+found", "photo.tif"});
    });
    if (run.skipped)
        GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.failures, "");
}

// The ICC folder on a bind mount of the file system its staging folder is
// on: the device numbers match, rename(2) refuses all the same (EXDEV),
// and the profile is written beside its name instead.
TEST(FileReplaceOnMounts, AProfileIsWrittenThroughABindMountOfTheSameFileSystem)
{
    TempDir dir;
    const std::string data = dir.File("data");
    const std::string home = dir.File("home");
    const std::string staging = dir.File("staging");
    for (const std::string& folder : {data + "/icc", home, staging})
        std::filesystem::create_directories(folder);
    WriteTextFile(data + "/icc/Mine.icm", "old");
    const auto run = testsupport::RunWithPrivateMounts([&](MountChecks& check) {
        check.Require(testsupport::BindMount(data, home, false, check), "bind mount");
        const std::string target = home + "/icc/Mine.icm";
        FileError error;
        // The save goes first: the message is made from its error.
        const bool written = ReplaceFileContents(target, "profile", &error, staging);
        check.Expect(written, "the profile is written: " + Describe(error));
        check.Expect(ReadTextFile(target) == "profile", "the new profile is in place");
        check.Expect(FolderNames(home + "/icc") == std::vector<std::string>{"Mine.icm"},
                     "nothing is left in the ICC folder");
        check.Expect(FolderNames(staging).empty(), "nothing is left in the staging folder");
    });
    if (run.skipped)
        GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.failures, "");
}

// Cards and folders whose file systems keep no modes or owners: every card
// image (tests/support/PrivateMounts.h), a folder on a server through sshfs
// (no unnamed files, no hard links), and a folder through bindfs that
// refuses modes, owners and attributes (EPERM). On each a file is replaced
// and a new one made, whole, with nothing left beside them; each skips by
// itself where this machine cannot mount it.
namespace {

struct Card
{
    std::string name;
    std::function<bool(const TempDir& dir, const std::string& at, MountChecks& check)> mount;
};

std::vector<Card> Cards()
{
    std::vector<Card> cards;
    for (const testsupport::CardImage kind : testsupport::kCardImages)
        cards.push_back({testsupport::CardImageName(kind),
                         [kind](const TempDir& dir, const std::string& at, MountChecks& check) {
                             return testsupport::MountCardImage(kind, dir.File("card.img"), at,
                                                                check);
                         }});
    cards.push_back({"Sshfs", [](const TempDir& dir, const std::string& at, MountChecks& check) {
                         std::filesystem::create_directories(dir.File("served"));
                         return testsupport::MountSshfs(dir.File("served"), at, dir.Path(), check);
                     }});
    cards.push_back({"BindfsWithoutModesOwnersOrAttributes",
                     [](const TempDir& dir, const std::string& at, MountChecks& check) {
                         std::filesystem::create_directories(dir.File("plain"));
                         return testsupport::MountBindfs(dir.File("plain"), at,
                                                         "chmod-deny,chown-deny,xattr-none", check);
                     }});
    return cards;
}

void PrintTo(const Card& card, std::ostream* out)
{
    *out << card.name;
}

class FileReplaceOnCards : public testing::TestWithParam<Card>
{};

} // namespace

TEST_P(FileReplaceOnCards, AFileIsReplacedAndANewOneMadeWhole)
{
    TempDir dir;
    const std::string card = dir.File("card");
    std::filesystem::create_directories(card);
    const auto run = testsupport::RunWithPrivateMounts([&](MountChecks& check) {
        check.Require(GetParam().mount(dir, card, check), GetParam().name);
        const std::string old = card + "/IMG_0001.TIF";
        WriteTextFile(old, "old");
        std::string large;
        for (int i = 0; i < 3 << 20; ++i)
            large.push_back(static_cast<char>(i * 7));
        FileError error;
        // Each save goes first: the message is made from its error.
        const bool replaced = ReplaceFileContents(old, large, &error);
        check.Expect(replaced, "the file is replaced: " + Describe(error));
        check.Expect(ReadTextFile(old) == large, "the new contents are whole");
        ReplacementFile streamed;
        const bool made = streamed.Open(card + "/NEW.JPG", &error) &&
                          streamed.Output().WriteAll("jpeg") && streamed.Commit(&error);
        check.Expect(made, "a new file is made: " + Describe(error));
        check.Expect(testsupport::CardFolderNames(card) ==
                         std::vector<std::string>{"IMG_0001.TIF", "NEW.JPG"},
                     "nothing is left beside the files");
    });
    if (run.skipped)
        GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.failures, "");
}

INSTANTIATE_TEST_SUITE_P(Cards, FileReplaceOnCards, testing::ValuesIn(Cards()),
                         [](const testing::TestParamInfo<Card>& info) { return info.param.name; });
