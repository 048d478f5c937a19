// An unchanged image saved by the window's save and by the batch keeps the
// samples of its file (the working image's linear 16 bits would lose the
// deepest shadow levels of a gamma-encoded file), and a resolution given
// in dots per centimetre keeps its whole dots per inch.

#include "core/ImageEx.h"
#include "correction/ProjectManage.h"
#include "imagefile/ImageFileInfo.h"
#include "platform/SystemInfo.h"
#include "tests/correction/ProjectTestSupport.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestProfiles.h"
#include "tests/support/Tiff16Samples.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace projecttest;
using testsupport::Tiff16Samples;
namespace fs = std::filesystem;

// Every 16-bit code from 0 to 256 x height - 1 in red (the deepest
// shadows, one code a pixel), the 8-bit levels as v x 257 plus an offset
// in green, and a falling ramp in blue.
CRGBImage DeepShadowRamp(int width, int height)
{
    CRGBImage image(width, height);
    RGB16* p = image.Lock();
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const int code = y * 256 + x;
            p[static_cast<std::size_t>(y) * width + x] =
                RGB16{static_cast<std::uint16_t>(code),
                      static_cast<std::uint16_t>((x % 256) * 257 + (y % 3)),
                      static_cast<std::uint16_t>(65535 - code * 7)};
        }
    }
    image.Unlock();
    return image;
}

std::vector<RGB16> Pixels(CRGBImage& image)
{
    const RGB16* p = image.Lock();
    std::vector<RGB16> pixels(p, p + image.GetPixelCount());
    image.Unlock();
    return pixels;
}

// The decoded 8-bit samples (R, G, B) of a JPEG or 8-bit TIFF.
std::vector<std::uint8_t> Samples8(const std::string& path)
{
    CImageEx image;
    std::vector<std::uint8_t> rgb;
    if (!image.Load(path))
    {
        ADD_FAILURE() << "cannot decode " << path;
        return rgb;
    }
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        const std::uint8_t* bgr = image.GetPixelAddress(0, y);
        for (int x = 0; x < image.GetWidth(); ++x, bgr += 3)
            rgb.insert(rgb.end(), {bgr[2], bgr[1], bgr[0]});
    }
    return rgb;
}

// How many samples differ, and the first that does.
std::string Differences(const std::vector<RGB16>& want, const std::vector<RGB16>& got)
{
    if (want.size() != got.size())
        return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size());
    std::size_t count = 0;
    std::string first;
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        const RGB16 a = want[i];
        const RGB16 b = got[i];
        if (a.r != b.r || a.g != b.g || a.b != b.b)
        {
            if (count++ == 0)
                first = "pixel " + std::to_string(i) + ": " + std::to_string(a.r) + "," +
                        std::to_string(a.g) + "," + std::to_string(a.b) + " became " +
                        std::to_string(b.r) + "," + std::to_string(b.g) + "," + std::to_string(b.b);
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " differ, " + first;
}

class ProjectSourceSaveTest : public ProjectFixture
{
protected:
    ProjectSourceSaveTest()
    {
        m_out = m_dir.Path() + "out/";
        fs::create_directories(m_out);
        m_project->SetOutputFolder(m_out);
    }

    std::string AddFile(const std::string& path)
    {
        CImageFileInfo entry;
        EXPECT_EQ(entry.ReadInfo(path), 1) << path;
        EXPECT_TRUE(m_project->AddFile(entry, m_project->GetCount())) << path;
        return path;
    }

    // The batch over the one entry, documents as they are, no resizing;
    // the path it wrote.
    std::string RunBatch(int format)
    {
        m_project->SetOutputFormat(format);
        m_project->SetOutputOption(4);
        std::vector<std::string> before;
        for (const auto& item : fs::directory_iterator(m_out))
            before.push_back(item.path().string());
        m_project->RunBatch(kBatchAsTheyAre, std::string(), false, 0, 0);
        for (const auto& item : fs::directory_iterator(m_out))
        {
            const std::string path = item.path().string();
            if (std::find(before.begin(), before.end(), path) == before.end() &&
                item.path().extension() != ".txt")
                return path;
        }
        ADD_FAILURE() << "the batch wrote no image";
        return {};
    }

    // Ctrl+S over the opened 16-bit TIFF on a card image, checked in a
    // mount namespace of its own.
    testsupport::PrivateMountRun SaveOverSixteenBitTiffOnCard(testsupport::CardImage kind);

    std::string m_out;
};

// ---- 16 bits from 16 bits: every sample as it was

// Ctrl+S over the opened 16-bit TIFF on each kind of card (FAT and exFAT
// through FUSE, the kernel's vfat without "quiet", NTFS through ntfs-3g;
// none keeps the file's mode or owner, some make no unnamed files or hard
// links): the file is replaced, its samples bit for bit the source's, and
// nothing else is left on the card; the picture is still the file's, so
// the next save is bit for bit the source's too.
class ProjectSourceSaveOnCardTest : public ProjectSourceSaveTest,
                                    public testing::WithParamInterface<testsupport::CardImage>
{};

TEST_P(ProjectSourceSaveOnCardTest, CtrlSOverASixteenBitTiffSavesItBitForBit)
{
    const auto run = SaveOverSixteenBitTiffOnCard(GetParam());
    if (run.skipped)
        GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.failures, "");
}

INSTANTIATE_TEST_SUITE_P(Cards, ProjectSourceSaveOnCardTest,
                         testing::ValuesIn(testsupport::kCardImages),
                         [](const testing::TestParamInfo<testsupport::CardImage>& info) {
                             return std::string(testsupport::CardImageName(info.param));
                         });

testsupport::PrivateMountRun
ProjectSourceSaveTest::SaveOverSixteenBitTiffOnCard(testsupport::CardImage kind)
{
    CRGBImage source = DeepShadowRamp(256, 64);
    const std::string card = m_dir.File(testsupport::CardImageName(kind));
    fs::create_directories(card);
    return testsupport::RunWithPrivateMounts([&](testsupport::MountChecks& check) {
        check.Require(testsupport::MountCardImage(kind, card + ".img", card, check),
                      testsupport::CardImageName(kind));
        const std::string path = card + "/IMG_0001.TIF";
        WriteTiff16(path, source, WideProfileBytes());
        AddFile(path);
        Load(path);
        m_messages.messages.clear();
        check.Expect(m_project->SaveCorrectedImage(path, kOutputTiff16, 0),
                     "the save over the opened file succeeds");
        check.Expect(m_messages.messages.empty(), "nothing is said");
        check.Expect(Differences(Pixels(source), Tiff16Samples(path)).empty(),
                     "the samples are the source's, bit for bit");
        check.Expect(testsupport::CardFolderNames(card) == std::vector<std::string>{"IMG_0001.TIF"},
                     "nothing else is left on the card");
        // The picture is still the file's: the next save is its samples too.
        const std::string next = m_out + testsupport::CardImageName(kind) + "-next.tif";
        check.Expect(m_project->SaveCorrectedImage(next, kOutputTiff16, 0),
                     "the next save succeeds");
        check.Expect(Differences(Pixels(source), Tiff16Samples(next)).empty(),
                     "the next save's samples are the source's, bit for bit");
    });
}

TEST_F(ProjectSourceSaveTest, AnUnchangedSixteenBitTiffIsSavedBitForBit)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> profile;
    };
    const Case cases[] = {{"wide.tif", WideProfileBytes()}, {"srgb.tif", SRGBProfileBytes()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRGBImage source = DeepShadowRamp(256, 64);
        const std::string path = m_dir.File(c.name);
        WriteTiff16(path, source, c.profile);
        AddFile(path);
        Load(path);

        const std::string saved = m_dir.File(std::string("saved-") + c.name);
        ASSERT_TRUE(m_project->SaveCorrectedImage(saved, kOutputTiff16, 0));
        EXPECT_EQ(Differences(Pixels(source), Tiff16Samples(saved)), "");
        CImageFileInfo written;
        ASSERT_EQ(written.ReadInfo(saved), 1);
        EXPECT_EQ(written.m_iccProfile, c.profile);

        // The batch without resizing, which parks the shown image: the
        // batch's file and, afterwards, the window's save are the source's.
        const std::string batch = RunBatch(kOutputTiff16);
        EXPECT_EQ(Differences(Pixels(source), Tiff16Samples(batch)), "");
        const std::string again = m_dir.File(std::string("again-") + c.name);
        ASSERT_TRUE(m_project->SaveCorrectedImage(again, kOutputTiff16, 0));
        EXPECT_EQ(Differences(Pixels(source), Tiff16Samples(again)), "");

        for (std::size_t i = 0; i < m_project->GetCount(); ++i)
            m_project->GetItem(i).m_check = 0;
    }
}

// ---- 8-bit sources: v x 257 at 16 bits, the samples themselves at 8

TEST_F(ProjectSourceSaveTest, EightBitSourcesWidenExactlyAndKeepTheirSamples)
{
    CRGBImage image = DeepShadowRamp(256, 64);
    const std::string tiff8 = m_dir.File("eight.tif");
    WriteTiff8(tiff8, image, WideProfileBytes());
    const std::string jpeg = m_dir.File("eight.jpg");
    WriteJpeg(jpeg, image, WideProfileBytes());

    for (const std::string& path : {tiff8, jpeg})
    {
        SCOPED_TRACE(path);
        const std::vector<std::uint8_t> decoded = Samples8(path);
        AddFile(path);
        Load(path);

        const std::string wide = m_dir.File("wide16.tif");
        ASSERT_TRUE(m_project->SaveCorrectedImage(wide, kOutputTiff16, 0));
        std::vector<RGB16> widened;
        for (std::size_t i = 0; i + 2 < decoded.size(); i += 3)
            widened.push_back(RGB16{static_cast<std::uint16_t>(decoded[i] * 257),
                                    static_cast<std::uint16_t>(decoded[i + 1] * 257),
                                    static_cast<std::uint16_t>(decoded[i + 2] * 257)});
        EXPECT_EQ(Differences(widened, Tiff16Samples(wide)), "");

        const std::string narrow = m_dir.File("narrow8.tif");
        ASSERT_TRUE(m_project->SaveCorrectedImage(narrow, kOutputTiff8, 0));
        EXPECT_TRUE(Samples8(narrow) == decoded);
    }
}

// ---- 16 bits to JPEG: the colour engine's levels, not the working image's

TEST_F(ProjectSourceSaveTest, SixteenBitToJpegMatchesTheColourEnginesConversion)
{
    // Blocks of 16 x 16 pixels of one colour each, deep shadows among
    // them: the JPEG's chroma subsampling and its DCT then keep every
    // block's colour, so the file holds the conversion's levels.
    const int side = 16;
    const int blocks = 8;
    CRGBImage source(side * blocks, side * blocks);
    RGB16* p = source.Lock();
    for (int y = 0; y < source.GetHeight(); ++y)
    {
        for (int x = 0; x < source.GetWidth(); ++x)
        {
            const int block = (y / side) * blocks + x / side;
            p[static_cast<std::size_t>(y) * source.GetWidth() + x] =
                RGB16{static_cast<std::uint16_t>(block * 173 + 129),
                      static_cast<std::uint16_t>(block * 97 + 60),
                      static_cast<std::uint16_t>(block < 32 ? block * 211 : 65535 - block * 499)};
        }
    }
    source.Unlock();
    const std::vector<std::uint8_t> wide = WideProfileBytes();
    const std::string path = m_dir.File("blocks.tif");
    WriteTiff16(path, source, wide);
    AddFile(path);
    Load(path);

    const std::vector<RGB16> pixels = Pixels(source);
    std::vector<std::uint16_t> rgb;
    for (const RGB16& px : pixels)
        rgb.insert(rgb.end(), {px.r, px.g, px.b});
    const std::vector<std::uint8_t> expected =
        testsupport::ReferenceRgb16To8(wide, wide, rgb.data(), pixels.size());
    ASSERT_EQ(expected.size(), rgb.size());

    // The decoder's smooth chroma upsampling blends each block's edge
    // with its neighbours: the inside of the blocks is compared.
    const auto check = [&](const std::string& saved) {
        const std::vector<std::uint8_t> got = Samples8(saved);
        ASSERT_EQ(got.size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            const int pixel = static_cast<int>(i / 3);
            const int x = pixel % source.GetWidth() % side;
            const int y = pixel / source.GetWidth() % side;
            if (x >= 2 && x < side - 2 && y >= 2 && y < side - 2)
                worst = std::max(worst, std::abs(got[i] - expected[i]));
        }
        EXPECT_LE(worst, 1);
    };
    const std::string saved = m_dir.File("blocks.jpg");
    ASSERT_TRUE(m_project->SaveCorrectedImage(saved, kOutputJpeg, 4));
    check(saved);
    check(RunBatch(kOutputJpeg));
}

// ---- Only the very file that was loaded is read again

// The modification time of a file, and that time put back on it (as
// cp -p, rsync -t, touch -r or a restored backup do).
timespec ModifiedTime(const std::string& path)
{
    struct stat info
    {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mtim;
}

void PutBackModifiedTime(const std::string& path, const timespec& modified)
{
    const timespec times[2] = {modified, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Writes the bytes of `from` over the file at path: the same file (device
// and inode) with new contents.
void WriteInPlace(const std::string& from, const std::string& path)
{
    std::ifstream in(from, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_FALSE(bytes.empty());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_FALSE(out.fail()) << path;
}

TEST_F(ProjectSourceSaveTest, AFileReplacedOrRewrittenIsSavedFromTheWorkingImage)
{
    enum class Change
    {
        PutInItsPlace, // another file renamed over it, its time put back
        WrittenOver,   // its bytes rewritten after the load, time put back
        DuringTheLoad, // its bytes rewritten while it loads, time put back
    };
    const std::pair<const char*, Change> cases[] = {{"put in its place", Change::PutInItsPlace},
                                                    {"written over", Change::WrittenOver},
                                                    {"during the load", Change::DuringTheLoad}};
    // Photo B has the deepest shadows, which only a save from its file
    // keeps sample for sample: a save that gives B's samples exactly was
    // read from the file, not from the image shown.
    CRGBImage photoB = DeepShadowRamp(256, 64);
    const std::string fileB = m_dir.File("b.tif");
    WriteTiff16(fileB, photoB, SRGBProfileBytes());
    for (const auto& [name, change] : cases)
    {
        SCOPED_TRACE(name);
        CRGBImage photoA = GradientImage(256, 64);
        const std::string path = m_dir.File(std::string("a-") + name + ".tif");
        WriteTiff16(path, photoA, SRGBProfileBytes());
        ASSERT_EQ(fs::file_size(path), fs::file_size(fileB));
        const timespec modified = ModifiedTime(path);
        AddFile(path);

        if (change == Change::DuringTheLoad)
        {
            // The first report is the load's start; the file changes at the
            // next, once the load is under way.
            int reports = 0;
            ProgressFunction rewrite([&](double) {
                if (++reports == 2)
                {
                    WriteInPlace(fileB, path);
                    PutBackModifiedTime(path, modified);
                }
                return true;
            });
            ASSERT_EQ(m_project->LoadImage(Entry(path), false, Progress(rewrite)), 1);
            ASSERT_GE(reports, 2);
        }
        else
        {
            Load(path);
            if (change == Change::PutInItsPlace)
            {
                const std::string copy = m_dir.File("copy.tif");
                fs::copy_file(fileB, copy, fs::copy_options::overwrite_existing);
                fs::rename(copy, path);
            }
            else
            {
                WriteInPlace(fileB, path);
            }
            PutBackModifiedTime(path, modified);
        }
        ASSERT_EQ(ModifiedTime(path).tv_nsec, modified.tv_nsec);
        ASSERT_EQ(Tiff16Samples(path).size(), Pixels(photoB).size());

        const std::string saved = m_dir.File(std::string("saved-") + name + ".tif");
        ASSERT_TRUE(m_project->SaveCorrectedImage(saved, kOutputTiff16, 0));
        EXPECT_NE(Differences(Pixels(photoB), Tiff16Samples(saved)), "");
        if (change != Change::DuringTheLoad)
        {
            // The image shown, photo A, is what is saved.
            const std::vector<RGB16> got = Tiff16Samples(saved);
            const std::vector<RGB16> want = Pixels(photoA);
            ASSERT_EQ(got.size(), want.size());
            const std::size_t bright = want.size() - 1;
            EXPECT_NEAR(got[bright].r, want[bright].r, 64);
            EXPECT_NEAR(got[bright].g, want[bright].g, 64);
        }
    }
}

// The time of the file's last change of contents or status.
timespec ChangedTime(const std::string& path)
{
    struct stat info
    {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ctim;
}

// What leaves a file's bytes as they are but moves its change time: its
// permissions, a hard link to it (as cp -al and rsnapshot make), an
// extended attribute (a file manager's tag or rating), and its own bytes
// written over it with the time put back.
enum class StatusChange
{
    Permissions,
    HardLink,
    Attribute,
    SameBytesWrittenOver,
};

// Makes the change; false when the file system takes no user attributes.
bool ChangeStatusOnly(const std::string& path, StatusChange change)
{
    const timespec modified = ModifiedTime(path);
    switch (change)
    {
    case StatusChange::Permissions:
        EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
        break;
    case StatusChange::HardLink:
        EXPECT_EQ(::link(path.c_str(), (path + ".link").c_str()), 0);
        break;
    case StatusChange::Attribute:
    {
        const char tag[] = "favourite";
        if (::setxattr(path.c_str(), "user.xdg.tags", tag, sizeof tag - 1, 0) != 0)
            return false;
        break;
    }
    case StatusChange::SameBytesWrittenOver:
        fs::copy_file(path, path + ".copy", fs::copy_options::overwrite_existing);
        WriteInPlace(path + ".copy", path);
        PutBackModifiedTime(path, modified);
        break;
    }
    return true;
}

// The change time moves with the permissions, the links and the extended
// attributes, which leave the samples as they were: a picture whose file
// changed only so is saved from the file's samples all the same, 16 bits
// bit for bit, and an 8-bit JPEG with the samples its decoder gives. (A
// file whose bytes were written over with other samples is not:
// AFileReplacedOrRewrittenIsSavedFromTheWorkingImage.)
TEST_F(ProjectSourceSaveTest, AFileWhoseStatusAloneChangedIsSavedFromItsSamples)
{
    const std::pair<const char*, StatusChange> changes[] = {
        {"chmod 600", StatusChange::Permissions},
        {"a hard link", StatusChange::HardLink},
        {"a user attribute", StatusChange::Attribute},
        {"its own bytes written over it", StatusChange::SameBytesWrittenOver}};
    CRGBImage source = DeepShadowRamp(256, 64);
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        const std::string tiff = m_dir.File(std::string("status-") + name + ".tif");
        WriteTiff16(tiff, source, WideProfileBytes());
        const std::string jpeg = m_dir.File(std::string("status-") + name + ".jpg");
        WriteJpeg(jpeg, source, WideProfileBytes());
        for (const std::string& path : {tiff, jpeg})
        {
            SCOPED_TRACE(path);
            const std::vector<std::uint8_t> decoded =
                path == jpeg ? Samples8(path) : std::vector<std::uint8_t>();
            AddFile(path);
            Load(path);
            const timespec before = ChangedTime(path);
            if (!ChangeStatusOnly(path, change))
            {
                std::cout << "[  NOTE    ] the file system takes no user attributes: " << name
                          << " not tried\n";
                continue;
            }
            const timespec after = ChangedTime(path);
            ASSERT_TRUE(after.tv_sec != before.tv_sec || after.tv_nsec != before.tv_nsec);

            if (path == tiff)
            {
                const std::string saved = m_dir.File("status-saved.tif");
                ASSERT_TRUE(m_project->SaveCorrectedImage(saved, kOutputTiff16, 0));
                EXPECT_EQ(Differences(Pixels(source), Tiff16Samples(saved)), "");
            }
            else
            {
                const std::string saved = m_dir.File("status-saved8.tif");
                ASSERT_TRUE(m_project->SaveCorrectedImage(saved, kOutputTiff8, 0));
                EXPECT_TRUE(Samples8(saved) == decoded);
            }
        }
    }
}

// ---- 118.11 pixels a centimetre is 300 dpi

// ---- The picture shown after another fails to open

// Another file fails to open after its load took the working image (a
// JPEG cut short, whose decode began, or a load stopped then): the picture
// shown comes back as it was shown, or nothing is shown and the user is
// told, naming its file; never another picture. Where the memory allows
// both, its pixels wait beside the load and come back whatever became of
// its file; where it does not, its file is read again only while it still
// holds the very samples shown (a change of its permissions leaves them);
// a picture that a step's snapshot holds comes back from the snapshot.
TEST_F(ProjectSourceSaveTest, APictureShownComesBackAsItWasShownOrNotAtAll)
{
    enum class FileChange
    {
        None,
        Permissions,
        PutInItsPlace, // another file renamed over it, its time put back
        WrittenOver,   // its bytes rewritten with another picture's, time put back
        MovedAway,
    };
    struct Case
    {
        const char* name;
        FileChange change;
        bool room;    // memory for the picture shown beside the load
        bool stopped; // else the JPEG cut short
        int step;
        bool back;
    };
    const Case cases[] = {
        {"kept apart, file unchanged", FileChange::None, true, false, 0, true},
        {"kept apart, written over", FileChange::WrittenOver, true, false, 0, true},
        {"kept apart, moved away", FileChange::MovedAway, true, true, 0, true},
        {"read again, file unchanged", FileChange::None, false, false, 0, true},
        {"read again, permissions changed", FileChange::Permissions, false, true, 0, true},
        {"not read, another file in its place", FileChange::PutInItsPlace, false, false, 0, false},
        {"read, its samples another picture's", FileChange::WrittenOver, false, false, 0, false},
        {"read, its samples another picture's, stopped", FileChange::WrittenOver, false, true, 0,
         false},
        {"not read, moved away", FileChange::MovedAway, false, false, 0, false},
        {"from its snapshot, moved away", FileChange::MovedAway, false, false, 4, true},
    };
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    // Photo B: other samples in a file of the same size.
    CRGBImage photoB = DeepShadowRamp(256, 64);
    const std::string fileB = m_dir.File("b.tif");
    WriteTiff16(fileB, photoB, SRGBProfileBytes());
    AddFile(fileB);
    const std::string cut = m_dir.File("cut.jpg");
    {
        CRGBImage other = GradientImage(400, 300);
        WriteJpeg(m_dir.File("whole.jpg"), other, {});
        std::ifstream in(m_dir.File("whole.jpg"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 3 / 5);
    }
    AddFile(cut);
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRGBImage photoA = GradientImage(256, 64);
        const std::string path = m_dir.File("a" + std::to_string(++n) + ".tif");
        WriteTiff16(path, photoA, SRGBProfileBytes());
        ASSERT_EQ(fs::file_size(path), fs::file_size(fileB));
        const timespec modified = ModifiedTime(path);
        AddFile(path);
        Load(path);
        m_project->ProcessToStep(c.step, kCompareAfter, false);
        ASSERT_EQ(m_project->GetCurrentStep(), c.step);
        const CRGBImage shown = m_project->GetWorkingImage();
        std::string text;
        m_project->GetImageFormatText(text);

        switch (c.change)
        {
        case FileChange::None:
            break;
        case FileChange::Permissions:
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
            break;
        case FileChange::PutInItsPlace:
            fs::copy_file(fileB, path + ".new");
            fs::rename(path + ".new", path);
            PutBackModifiedTime(path, modified);
            break;
        case FileChange::WrittenOver:
            WriteInPlace(fileB, path);
            PutBackModifiedTime(path, modified);
            break;
        case FileChange::MovedAway:
            fs::rename(path, path + ".moved");
            break;
        }

        // Room for the other's load, but not for everything it may take
        // beside the picture shown.
        if (!c.room)
            platform::SetAvailableMemoryBytes(std::uint64_t{32} << 20);
        m_messages.messages.clear();
        if (c.stopped)
        {
            ProgressFunction stopping([reports = 0](double) mutable { return ++reports < 2; });
            CancelWatch watch{Progress(stopping)};
            EXPECT_EQ(m_project->LoadImage(Entry(fileB), false, watch.Watched()), 0);
            EXPECT_TRUE(watch.Cancelled());
        }
        else
        {
            EXPECT_EQ(m_project->LoadImage(Entry(cut), false), 0);
            EXPECT_EQ(Entry(cut).m_error, 1);
        }
        platform::SetAvailableMemoryBytes(std::nullopt);

        std::string textAfter;
        m_project->GetImageFormatText(textAfter);
        if (c.back)
        {
            EXPECT_TRUE(m_project->IsImageReady());
            EXPECT_EQ(m_project->GetCurrentStep(), c.step);
            EXPECT_EQ(m_project->GetCurrentRecord().m_path, path);
            EXPECT_EQ(textAfter, text);
            EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), shown));
            EXPECT_TRUE(m_messages.messages.empty());
        }
        else
        {
            EXPECT_FALSE(m_project->IsImageReady());
            EXPECT_EQ(m_project->GetCurrentStep(), -1);
            EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
            EXPECT_EQ(textAfter, "");
            ASSERT_EQ(m_messages.messages.size(), 1u);
            EXPECT_EQ(m_messages.messages[0].stringId, kStrShownPictureLost);
            EXPECT_EQ(m_messages.messages[0].args, std::vector<std::string>{path});
        }
    }
}

// The resolution a TIFF states, in its own unit.
float TiffXResolution(const std::string& path, std::uint16_t& unit)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    float x = 0.0f;
    unit = 0;
    if (tif != nullptr)
    {
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFClose(tif);
    }
    return x;
}

TEST_F(ProjectSourceSaveTest, ResolutionsWithinAHundredthOfAWholeDpiAreThatDpi)
{
    struct Case
    {
        float perCm;
        float dpi;   // the record's
        float saved; // in the 16-bit file's whole dots per inch
    };
    const Case cases[] = {
        {118.11f, 300.0f, 300.0f}, // 299.9994
        {28.346f, 72.0f, 72.0f},   // 71.999
        {100.0f, 254.0f, 254.0f},  // exactly
        {118.0f, 299.72f, 299.0f}, // too far off: kept, truncated in the header
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.perCm);
        const std::string path = m_dir.File("cm" + std::to_string(c.perCm) + ".tif");
        WriteTiff16PerCentimetre(path, 64, 64, c.perCm);
        AddFile(path);
        Load(path);
        EXPECT_FLOAT_EQ(static_cast<float>(m_project->GetImageDPI()), c.dpi);

        const std::string saved16 = m_dir.File("cm16.tif");
        ASSERT_TRUE(m_project->SaveCorrectedImage(saved16, kOutputTiff16, 0));
        std::uint16_t unit = 0;
        EXPECT_EQ(TiffXResolution(saved16, unit), c.saved);
        EXPECT_EQ(unit, RESUNIT_INCH);

        const std::string saved8 = m_dir.File("cm8.tif");
        ASSERT_TRUE(m_project->SaveCorrectedImage(saved8, kOutputTiff8, 0));
        EXPECT_FLOAT_EQ(TiffXResolution(saved8, unit), c.dpi);
    }
}

} // namespace

// ---- Saved over the opened file: the picture is still the file's

// Ctrl+S over the opened file itself writes the file's own samples again;
// the picture is then still that file's, so the next save is made from the
// file's samples too, bit for bit. A save over it in another depth leaves
// a file with other samples: the next save is then made from the picture.
TEST_F(ProjectSourceSaveTest, ASaveOverTheOpenedFileLeavesThePictureItsFiles)
{
    CRGBImage image = DeepShadowRamp(256, 64);
    const std::vector<RGB16> pixels = Pixels(image);

    const std::string sixteen = m_dir.File("over16.tif");
    WriteTiff16(sixteen, image, SRGBProfileBytes());
    AddFile(sixteen);
    Load(sixteen);
    ASSERT_TRUE(m_project->SaveCorrectedImage(sixteen, kOutputTiff16, 0));
    EXPECT_EQ(Differences(pixels, Tiff16Samples(sixteen)), "");
    const std::string next = m_dir.File("next16.tif");
    ASSERT_TRUE(m_project->SaveCorrectedImage(next, kOutputTiff16, 0));
    EXPECT_EQ(Differences(pixels, Tiff16Samples(next)), "");
    // Twice over, and after another picture failed to open.
    ASSERT_TRUE(m_project->SaveCorrectedImage(sixteen, kOutputTiff16, 0));
    const std::string broken = m_dir.File("broken.tif");
    WriteTiff16(broken, image, SRGBProfileBytes());
    AddFile(broken);
    fs::resize_file(broken, fs::file_size(broken) / 2);
    EXPECT_NE(m_project->LoadImage(Entry(broken), false, {}), 1);
    ASSERT_TRUE(m_project->SaveCorrectedImage(next, kOutputTiff16, 0));
    EXPECT_EQ(Differences(pixels, Tiff16Samples(next)), "");

    const std::string eight = m_dir.File("over8.tif");
    WriteTiff8(eight, image, SRGBProfileBytes());
    const std::vector<std::uint8_t> decoded = Samples8(eight);
    AddFile(eight);
    Load(eight);
    ASSERT_TRUE(m_project->SaveCorrectedImage(eight, kOutputTiff8, 0));
    const std::string next8 = m_dir.File("next8.tif");
    ASSERT_TRUE(m_project->SaveCorrectedImage(next8, kOutputTiff8, 0));
    EXPECT_TRUE(Samples8(next8) == decoded);

    // Over the 16-bit file at 8 bits: the file no longer holds the picture.
    Load(sixteen);
    ASSERT_TRUE(m_project->SaveCorrectedImage(sixteen, kOutputTiff8, 0));
    ASSERT_TRUE(m_project->SaveCorrectedImage(next, kOutputTiff16, 0));
    const std::vector<RGB16> got = Tiff16Samples(next);
    ASSERT_EQ(got.size(), pixels.size());
    std::size_t widenedLevels = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        widenedLevels += got[i].r % 257 == 0 && got[i].g % 257 == 0 && got[i].b % 257 == 0;
    EXPECT_LT(widenedLevels, got.size() / 2) << "saved from the 8-bit file";
}

// ---- From what the window holds: within a level

// The largest difference, in 16-bit codes, between two pictures' samples,
// and where it lies.
std::string LargestDifference(const std::vector<RGB16>& want, const std::vector<RGB16>& got,
                              int& largest)
{
    largest = 0;
    std::string where;
    if (want.size() != got.size())
    {
        largest = 65535;
        return "sizes differ";
    }
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        const int d = std::max({std::abs(want[i].r - got[i].r), std::abs(want[i].g - got[i].g),
                                std::abs(want[i].b - got[i].b)});
        if (d > largest)
        {
            largest = d;
            where = std::to_string(want[i].r) + "," + std::to_string(want[i].g) + "," +
                    std::to_string(want[i].b) + " became " + std::to_string(got[i].r) + "," +
                    std::to_string(got[i].g) + "," + std::to_string(got[i].b);
        }
    }
    return where;
}

// A picture whose file has changed since it was opened is saved from what
// the window holds: linear 16-bit values, taken back through the inverse
// curves of the picture's profile. Every 16-bit code of the file (red
// runs through all of them) comes back within one eight-bit level, 257
// codes, the deepest shadows included: those of sRGB's straight toe, and
// those of a gamma-2.2 profile, whose first linear step spans 426 codes.
TEST_F(ProjectSourceSaveTest, ASaveFromTheWindowKeepsEveryCodeWithinALevel)
{
    const std::pair<const char*, std::vector<std::uint8_t>> profiles[] = {
        {"srgb", SRGBProfileBytes()}, {"wide", WideProfileBytes()}};
    for (const auto& [name, profile] : profiles)
    {
        SCOPED_TRACE(name);
        CRGBImage image = DeepShadowRamp(256, 256);
        const std::string path = m_dir.File(std::string("window-") + name + ".tif");
        WriteTiff16(path, image, profile);
        AddFile(path);
        Load(path);
        // Another modification time: the file counts as changed.
        timespec modified = ModifiedTime(path);
        modified.tv_sec -= 60;
        PutBackModifiedTime(path, modified);

        const std::string saved = m_dir.File(std::string("window-saved-") + name + ".tif");
        ASSERT_TRUE(m_project->SaveCorrectedImage(saved, kOutputTiff16, 0));
        int largest = 0;
        const std::string where = LargestDifference(Pixels(image), Tiff16Samples(saved), largest);
        EXPECT_LE(largest, 257) << where;
    }
}
