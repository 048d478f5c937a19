/*
 * Tests the error-reporting helpers and a few small utilities beside them. Error files are only
 * collected while a CRecordErrorFile object is alive. ShowErrorFiles turns the collected list,
 * plus any unreadable files with their causes, into messages that a RecordingMessageSink created
 * in the test captures. Write and read failures are mapped from an errno and a file step to a
 * string id and its arguments: first from tables of cases, then from unmounted cards, a stopped
 * sshfs server, a named pipe and a damaged file. The rest checks CSplitRect tiling,
 * SplitMultiString and the screen DPI scale.
 */
#include "core/ErrorRecord.h"
#include "core/SplitRect.h"

#include "tests/support/PrivateMounts.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::RecordingMessageSink;

namespace {

// The fixture clears the global error-file list before and after each test, so files left by one
// test never reach the next one's expectations.
class ErrorRecordTest : public ::testing::Test
{
protected:
    void SetUp() override { ClearErrorFiles(); }
    void TearDown() override { ClearErrorFiles(); }
};

TEST_F(ErrorRecordTest, RecordsOnlyWhileARecorderLives)
{
    // Added before any recorder exists, so it is dropped; the same holds for "/after" once the
    // recorder has left scope.
    AddErrorFile("/before");
    EXPECT_TRUE(GetErrorFiles().empty());
    {
        CRecordErrorFile recorder;
        EXPECT_TRUE(IsRecordingErrorFiles());
        AddErrorFile("/a.png");
        AddErrorFile("/B.png");
    }
    EXPECT_FALSE(IsRecordingErrorFiles());
    AddErrorFile("/after");
    // Only the two files added while the recorder lived remain, in the order added and with their
    // case kept as given.
    EXPECT_EQ(GetErrorFiles(), (std::vector<std::string>{"/a.png", "/B.png"}));
}

TEST_F(ErrorRecordTest, NewRecorderStartsWithAnEmptyList)
{
    {
        CRecordErrorFile recorder;
        AddErrorFile("/old");
    }
    // A second recorder starts empty: "/old", recorded under the first one, is gone although
    // nothing was shown in between.
    CRecordErrorFile recorder;
    EXPECT_TRUE(GetErrorFiles().empty());
}

TEST_F(ErrorRecordTest, ShowErrorFilesPicksTheMessageByCountAndEmptiesTheList)
{
    struct Case
    {
        std::vector<std::string> files;
        int expectedId; // 0: no message
        std::string expectedArg;
    };
    // An empty list produces no message. One file is named in kStrErrorFileOne. Three files give
    // kStrErrorFileMany with the count "3" as its only argument.
    const Case cases[] = {
        {{}, 0, ""},
        {{"/img/one.png"}, kStrErrorFileOne, "/img/one.png"},
        {{"/a", "/b", "/c"}, kStrErrorFileMany, "3"},
    };
    for (const Case& c : cases)
    {
        // A fresh sink per case, so each case's messages are counted on their own.
        RecordingMessageSink sink;
        {
            CRecordErrorFile recorder;
            for (const std::string& f : c.files)
                AddErrorFile(f);
        }
        ShowErrorFiles();
        if (c.expectedId == 0)
        {
            EXPECT_TRUE(sink.messages.empty());
        }
        else
        {
            ASSERT_EQ(sink.messages.size(), 1u);
            EXPECT_EQ(sink.messages[0].stringId, c.expectedId);
            EXPECT_EQ(sink.messages[0].args, std::vector<std::string>{c.expectedArg});
            EXPECT_EQ(sink.messages[0].buttons, MessageButtons::Ok);
        }
        // Showing empties the list whether or not a message was produced.
        EXPECT_TRUE(GetErrorFiles().empty());
    }
}

TEST_F(ErrorRecordTest, LastErrorBoxShowsTheSystemText)
{
    RecordingMessageSink sink;
    // With an explicit code the box uses that code; without one it takes the current errno, so the
    // two messages carry the system texts for ENOENT and then EACCES.
    ShowLastErrorBox(ENOENT);
    errno = EACCES;
    ShowLastErrorBox();
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0].stringId, kStrSystemErrorText);
    EXPECT_EQ(sink.messages[0].args.at(0), "No such file or directory");
    EXPECT_EQ(sink.messages[1].args.at(0), "Permission denied");
}

// A failed write is said by its cause, as the file system gave it: the
// file always, its folder where the place is the cause, the system's own
// text only for the causes without words of their own. EINVAL is a name
// the file system refuses where a file is made, and no support elsewhere.
TEST_F(ErrorRecordTest, AFailedWriteIsDescribedByItsCause)
{
    using platform::FileStep;
    const std::string file = "/media/card/DCIM/IMG_0001.TIF";
    const std::string folder = "/media/card/DCIM";
    // One code can mean two things by its step, as EINVAL does. EFBIG shares the no-space message,
    // and ENOSYS and EXDEV share not-supported. Quota, busy, name and I/O causes name the file
    // alone. EISDIR falls to kStrSaveFailedOther with the system's text as second argument.
    const struct
    {
        int err;
        FileStep step;
        int expectedId;
        std::vector<std::string> expectedArgs;
    } cases[] = {
        {EROFS, FileStep::Create, kStrSaveFailedReadOnly, {file, folder}},
        {ENOSPC, FileStep::Write, kStrSaveFailedNoSpace, {file, folder}},
        {EFBIG, FileStep::Write, kStrSaveFailedNoSpace, {file, folder}},
        {EDQUOT, FileStep::Flush, kStrSaveFailedQuota, {file}},
        {EACCES, FileStep::Create, kStrSaveFailedNoPermission, {file, folder}},
        {EPERM, FileStep::Rename, kStrSaveFailedNoPermission, {file, folder}},
        {ENOSYS, FileStep::Rename, kStrSaveFailedNotSupported, {file, folder}},
        {EXDEV, FileStep::Rename, kStrSaveFailedNotSupported, {file, folder}},
        {EINVAL, FileStep::Flush, kStrSaveFailedNotSupported, {file, folder}},
        {EBUSY, FileStep::Rename, kStrSaveFailedInUse, {file}},
        {ENOENT, FileStep::Create, kStrSaveFailedGone, {file, folder}},
        {ESTALE, FileStep::Write, kStrSaveFailedGone, {file, folder}},
        {ENAMETOOLONG, FileStep::Create, kStrSaveFailedNameTooLong, {file}},
        {EINVAL, FileStep::Create, kStrSaveFailedNameNotAllowed, {file}},
        {EILSEQ, FileStep::Rename, kStrSaveFailedNameNotAllowed, {file}},
        {EIO, FileStep::Write, kStrSaveFailedIoError, {file}},
        {EISDIR, FileStep::Rename, kStrSaveFailedOther, {file, "Is a directory"}},
    };
    for (const auto& c : cases)
    {
        // Tags any failure with the errno value, so the failing row can be told.
        SCOPED_TRACE(c.err);
        const FileErrorMessage message = DescribeFileError(platform::FileError{file, c.err, c.step});
        EXPECT_EQ(message.stringId, c.expectedId);
        EXPECT_EQ(message.args, c.expectedArgs);
    }
    // ShowFileWriteError sends the same description to the sink as a single message with an Ok
    // button.
    RecordingMessageSink sink;
    ShowFileWriteError(platform::FileError{file, EROFS, FileStep::Create});
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].stringId, kStrSaveFailedReadOnly);
    EXPECT_EQ(sink.messages[0].buttons, MessageButtons::Ok);
}

// A file that cannot be opened is said by its cause, in the words a failed
// save has for it where a read meets the same: the file always, its folder
// where the place is the cause, the system's own text for the rest; a file
// that reads whole failed by its contents.
TEST_F(ErrorRecordTest, AFailedOpenIsDescribedByItsCause)
{
    using platform::FileStep;
    const std::string file = "/media/card/DCIM/astro16.tif";
    const std::string folder = "/media/card/DCIM";
    // Every case uses FileStep::Read. ENOTCONN, ECONNABORTED and ESTALE count as the file being
    // gone, with its folder. ESPIPE is "not a file". An err of 0 means nothing failed at the file
    // level, so the contents are blamed.
    const struct
    {
        int err;
        int expectedId;
        std::vector<std::string> expectedArgs;
    } cases[] = {
        {ENOENT, kStrOpenFailedGone, {file, folder}},
        {ENOTCONN, kStrOpenFailedGone, {file, folder}},
        {ECONNABORTED, kStrOpenFailedGone, {file, folder}},
        {ESTALE, kStrOpenFailedGone, {file, folder}},
        {EACCES, kStrOpenFailedNoPermission, {file, folder}},
        {EBUSY, kStrOpenFailedInUse, {file}},
        {ENAMETOOLONG, kStrOpenFailedNameTooLong, {file}},
        {EIO, kStrOpenFailedIoError, {file}},
        {ESPIPE, kStrOpenFailedNotAFile, {file}},
        {EISDIR, kStrOpenFailedOther, {file, "Is a directory"}},
        {0, kStrOpenFailedContents, {file}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.err);
        const FileErrorMessage message =
            DescribeFileReadError(platform::FileError{file, c.err, FileStep::Read});
        EXPECT_EQ(message.stringId, c.expectedId);
        EXPECT_EQ(message.args, c.expectedArgs);
    }
}

// Files recorded as unreadable during an action are told at its end, each
// with its cause, after the files of a format that is not supported.
TEST_F(ErrorRecordTest, UnreadableFilesAreToldWithTheirCausesAtTheEnd)
{
    RecordingMessageSink sink;
    // Recorded before any recorder exists, so it is never told, as the count of three messages
    // shows.
    AddUnreadableFile(platform::FileError{"/before", ENOENT, platform::FileStep::Read});
    {
        CRecordErrorFile recorder;
        AddErrorFile("/a.png");
        AddUnreadableFile(platform::FileError{"/pipes/fifo.jpg", ESPIPE, platform::FileStep::Read});
        AddUnreadableFile(platform::FileError{"/share/x.tif", ENOTCONN, platform::FileStep::Read});
    }
    ShowErrorFiles();
    // The unsupported file comes first, as kStrErrorFileOne, then the unreadable ones in the order
    // added; the gone share file carries its parent "/share" as folder.
    ASSERT_EQ(sink.messages.size(), 3u);
    EXPECT_EQ(sink.messages[0].stringId, kStrErrorFileOne);
    EXPECT_EQ(sink.messages[1].stringId, kStrOpenFailedNotAFile);
    EXPECT_EQ(sink.messages[1].args, std::vector<std::string>{"/pipes/fifo.jpg"});
    EXPECT_EQ(sink.messages[2].stringId, kStrOpenFailedGone);
    EXPECT_EQ(sink.messages[2].args, (std::vector<std::string>{"/share/x.tif", "/share"}));
    // Cleared so the second ShowErrorFiles is checked on its own; it must produce nothing, because
    // the first call emptied both lists.
    sink.messages.clear();
    ShowErrorFiles();
    EXPECT_TRUE(sink.messages.empty()) << "told once";
}

// Where a picture was: a FAT and an exFAT card taken out (unmounted), an
// sshfs share whose server stopped, a file that became a named pipe. Looked
// at after the open failed, each says why, naming the file, and nothing
// waits; a file that reads whole is its contents' failure.
TEST_F(ErrorRecordTest, AnUnreadableFileIsDiagnosedWhereverItWas)
{
    testsupport::TempDir dir;
    const std::string fat = dir.File("fat");
    const std::string exfat = dir.File("exfat");
    const std::string served = dir.File("served");
    const std::string share = dir.File("share");
    const std::string scratch = dir.File("scratch");
    // The mount points and working folders are created here, before the mounts are made inside the
    // private-mount run.
    for (const std::string& folder : {fat, exfat, served, share, scratch})
        std::filesystem::create_directories(folder);
    testsupport::WriteTextFile(served + "/astro16.tif", "a picture's bytes");
    const std::string fifo = dir.File("fifo.tif");
    // A FIFO under a picture's name, owner-only; it is the case that must be told as not a file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string damaged = dir.File("damaged.tif");
    // Readable bytes that are no picture, giving the contents case.
    testsupport::WriteTextFile(damaged, "no picture");

    // Mounts and checks run inside RunWithPrivateMounts; its result, checked after the call, says
    // whether the run was skipped and which checks failed.
    const auto run = testsupport::RunWithPrivateMounts([&](testsupport::MountChecks& check) {
        check.Require(testsupport::MountCardImage(testsupport::CardImage::FuseFat,
                                                  dir.File("fat.img"), fat, check),
                      "FAT card");
        check.Require(testsupport::MountCardImage(testsupport::CardImage::FuseExfat,
                                                  dir.File("exfat.img"), exfat, check),
                      "exFAT card");
        check.Require(testsupport::MountSshfs(served, share, scratch, check), "sshfs share");
        for (const std::string& card : {fat, exfat})
        {
            // The stream is a temporary, destroyed and so closed at the end of this statement, so
            // the bytes are on the card before the read is diagnosed.
            std::ofstream(card + "/astro16.tif") << "a picture's bytes";
            check.Require(platform::DiagnoseFileRead(card + "/astro16.tif").err == 0,
                          card + ": readable while the card is in");
            // MNT_DETACH detaches at once even if busy, standing in for a pulled card; afterwards
            // the path points into the bare mount-point folder, where the file does not exist.
            check.Require(::umount2(card.c_str(), MNT_DETACH) == 0, card + ": taken out");
        }
        check.Require(std::filesystem::is_regular_file(share + "/astro16.tif"),
                      "there while the server runs");
        // The server stops: the sftp-server that sshfs started (and let go
        // of), the one in this mount namespace.
        std::error_code ignored;
        // The test's own mount namespace, to tell its server apart from any other sftp-server on
        // the machine.
        const auto ours = std::filesystem::read_symlink("/proc/self/ns/mnt", ignored);
        int stopped = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored))
        {
            const std::string name = entry.path().filename().string();
            // Only all-digit names under /proc are processes; of those, only ones running that
            // sftp-server binary in this namespace are killed.
            if (name.find_first_not_of("0123456789") != std::string::npos ||
                std::filesystem::read_symlink(entry.path() / "exe", ignored) !=
                    "/usr/lib/openssh/sftp-server" ||
                std::filesystem::read_symlink(entry.path() / "ns/mnt", ignored) != ours)
                continue;
            stopped += ::kill(std::stoi(name), SIGKILL) == 0 ? 1 : 0;
        }
        // Exactly one process must have been killed; none or several means the share was not set
        // up as expected.
        check.Require(stopped == 1, "the server stopped");

        const struct
        {
            std::string path;
            std::vector<int> ids; // any of them
        } cases[] = {
            {fat + "/astro16.tif", {kStrOpenFailedGone}},
            {exfat + "/astro16.tif", {kStrOpenFailedGone}},
            // sshfs answers the first request after its server went with
            // an input/output error, later ones as not connected.
            {share + "/astro16.tif", {kStrOpenFailedGone, kStrOpenFailedIoError}},
            {fifo, {kStrOpenFailedNotAFile}},
            {damaged, {kStrOpenFailedContents}},
        };
        for (const auto& c : cases)
        {
            const FileErrorMessage message =
                DescribeFileReadError(platform::DiagnoseFileRead(c.path));
            // The message id must be one of the listed ones, and its first argument must be the
            // path itself.
            check.Expect(std::find(c.ids.begin(), c.ids.end(), message.stringId) != c.ids.end(),
                         c.path + ": told as " + std::to_string(message.stringId));
            check.Expect(!message.args.empty() && message.args[0] == c.path,
                         c.path + ": the file is named");
        }
    });
    // A run that could not set up its mounts reports skipped with a reason, and the test is
    // skipped rather than failed.
    if (run.skipped)
        GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.failures, "");
}

TEST(SplitRectTest, TilesCoverTheRectangleRowByRow)
{
    struct Case
    {
        int tileW, tileH;
        CRect rect;
        int count;
        int lastIndex;
        CRect last;
    };
    // Tiles are numbered row by row. Take 300x130 with 128x64 tiles: that is 3 columns (x 0, 128,
    // 256) by 3 rows (y 0, 64, 128), so 9 tiles. Index 8 is row 2, column 2, clipped to
    // {256,128,300,130}; index 3 is row 1, column 0. A 300x100 rectangle with 256 tiles gives two,
    // the second clipped to x 256..300.
    const Case cases[] = {
        {256, 256, {0, 0, 300, 100}, 2, 1, {256, 0, 300, 100}},
        {256, 256, {0, 0, 256, 256}, 1, 0, {0, 0, 256, 256}},
        {128, 64, {0, 0, 300, 130}, 9, 8, {256, 128, 300, 130}},
        {128, 64, {0, 0, 300, 130}, 9, 3, {0, 64, 128, 128}},
        {256, 256, {0, 0, 1, 1}, 1, 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases)
    {
        CSplitRect split(c.tileW, c.tileH);
        split.SetRect(c.rect);
        EXPECT_EQ(split.GetTileCount(), c.count);
        CRect tile;
        ASSERT_TRUE(split.GetTile(c.lastIndex, tile));
        EXPECT_EQ(tile, c.last);
    }
}

TEST(SplitRectTest, TilesPartitionTheArea)
{
    CSplitRect split(128, 64);
    // 1000x333 with 128x64 tiles gives 8 columns (the last 104 wide) and 6 rows (the last 13
    // high), 48 tiles in all; their areas must add up to exactly 333000.
    split.SetRect({0, 0, 1000, 333});
    long long area = 0;
    CRect tile;
    for (int k = 0; k < split.GetTileCount(); ++k)
    {
        ASSERT_TRUE(split.GetTile(k, tile));
        EXPECT_FALSE(tile.IsRectEmpty());
        area += static_cast<long long>(tile.Width()) * tile.Height();
    }
    EXPECT_EQ(area, 1000 * 333);
    // Indices outside 0..count-1, on either side, make GetTile return false.
    EXPECT_FALSE(split.GetTile(split.GetTileCount(), tile));
    EXPECT_FALSE(split.GetTile(-1, tile));
}

TEST(SplitRectTest, EmptyRectangleHasNoTilesAndFlagsAreClearedBySetRect)
{
    CSplitRect split(256, 256);
    // Zero width gives no tiles at all.
    split.SetRect({0, 0, 0, 100});
    EXPECT_EQ(split.GetTileCount(), 0);

    split.SetRect({0, 0, 600, 300});
    // 600x300 with 256 tiles is 3 columns by 2 rows, so tile 3 opens the second row; setting the
    // same rectangle again clears its done flag.
    split.SetTileDone(3);
    EXPECT_TRUE(split.IsTileDone(3));
    EXPECT_FALSE(split.IsTileDone(2));
    split.SetRect({0, 0, 600, 300});
    EXPECT_FALSE(split.IsTileDone(3));
}

TEST(SplitMultiStringTest, Cases)
{
    struct Case
    {
        std::string text; // with its embedded zeros
        std::size_t length;
        std::vector<std::string> expected;
    };
    using namespace std::string_literals;
    // A pair of zeros ends the list, and so does the length, whichever comes first; an empty first
    // string or a zero length gives an empty list.
    const Case cases[] = {
        {"ab\0cde\0\0"s, 8, {"ab", "cde"}},
        // Stops at the first empty string although the length says more.
        {"ab\0\0cd\0\0"s, 8, {"ab"}},
        // The length ends the list first.
        {"ab\0cd\0\0"s, 3, {"ab"}},
        // A string cut by the length.
        {"abcdef\0\0"s, 4, {"abcd"}},
        {"\0"s, 1, {}},
        {"ab\0"s, 0, {}},
    };
    for (const Case& c : cases)
    {
        // Starting with "stale" checks that SplitMultiString replaces what the vector held rather
        // than appending.
        std::vector<std::string> out{"stale"};
        SplitMultiString(out, c.text.data(), c.length);
        EXPECT_EQ(out, c.expected) << "length " << c.length;
    }
}

TEST(ScreenDpiScaleTest, DefaultsToOneAndKeepsWhatIsSet)
{
    // Expects no earlier test to have left a different scale; the last line restores 1.0 for later
    // tests.
    EXPECT_DOUBLE_EQ(GetScreenDpiScaleX(), 1.0);
    // 120/96 is 1.25 and 144/96 is 1.5.
    SetScreenDpiScale(120.0 / 96.0, 144.0 / 96.0);
    EXPECT_DOUBLE_EQ(GetScreenDpiScaleX(), 1.25);
    EXPECT_DOUBLE_EQ(GetScreenDpiScaleY(), 1.5);
    SetScreenDpiScale(1.0, 1.0);
}

} // namespace
