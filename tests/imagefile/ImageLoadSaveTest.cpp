#include "imagefile/ImageLoadSave.h"

#include "core/GammaTable.h"
#include "core/ImageEx.h"
#include "core/ImageFileProbe.h"
#include "core/RGBImage.h"
#include "core/RowBands.h"
#include "core/StdMatrix.h"
#include "imagefile/ReloadCache.h"
#include "imagefile/DNGFile.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/LoadThumbnail.h"
#include "imagefile/SampleDigest.h"
#include "imagefile/TiffFile.h"
#include "tests/support/DngBuilder.h"
#include "tests/support/MemoryGroups.h"
#include "tests/support/OpenCounter.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestImages.h"
#include "platform/File.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

CRGBImage Pattern(int width, int height)
{
    CRGBImage image(width, height);
    RGB16* p = image.Lock();
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Smooth enough for a JPEG to keep it close.
            p[y * width + x] =
                RGB16{static_cast<std::uint16_t>(x * 1000), static_cast<std::uint16_t>(y * 1000),
                      static_cast<std::uint16_t>(30000 + x * 100 + y * 100)};
        }
    }
    image.Unlock();
    return image;
}

// The largest difference of any channel of any pixel; -1 for other sizes.
int MaxDifference(CRGBImage& a, CRGBImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
    {
        return -1;
    }
    const RGB16* pa = a.Lock();
    const RGB16* pb = b.Lock();
    int worst = 0;
    for (std::size_t i = 0; i < a.GetPixelCount(); ++i)
    {
        worst = std::max({worst, std::abs(pa[i].r - pb[i].r), std::abs(pa[i].g - pb[i].g),
                          std::abs(pa[i].b - pb[i].b)});
    }
    a.Unlock();
    b.Unlock();
    return worst;
}

CImageFileInfo OutputRecord(const std::string& path, ImageFileType type, int width, int height,
                            float dpi)
{
    CImageFileInfo out;
    out.m_path = path;
    out.m_type = type;
    out.m_detectedType = type;
    out.m_width = width;
    out.m_height = height;
    out.m_xResolution = dpi;
    out.m_yResolution = dpi;
    return out;
}

class ImageLoadSaveTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ClearReloadImageCache();
        ClearReloadThumbnailCache();
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_cache{"XDG_CACHE_HOME", m_dir.Path() + "cache"};
    testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", m_dir.Path() + "config"};
    testsupport::RecordingMessageSink m_messages;
};

// A load's progress that keeps its values, notes whether a report came
// from a thread other than the one that made it, and answers goOn.
struct CallerProgressLog final : IProgressSink
{
    explicit CallerProgressLog(bool goOn, std::function<void()> atFirst = {})
        : goOn(goOn), atFirst(std::move(atFirst))
    {}
    bool Report(double value) override
    {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        values.push_back(value);
        if (values.size() == 1 && atFirst)
            atFirst();
        return goOn;
    }

    const std::thread::id caller = std::this_thread::get_id();
    const bool goOn;
    const std::function<void()> atFirst; // run at the first report
    std::vector<double> values;
    bool elsewhere = false;
};

// Loads a damaged file in a forked child, with a first look (and progress)
// or as a batch does; the child's result is 0 when the file was refused as
// damaged (kLoadStateOther, error 1, no image) with at most `mostLooks`
// first looks shown. atFirstReport (with a look only) damages the file
// once the load is under way.
testsupport::ChildOutcome LoadDamagedInChild(const std::string& path, bool withLook, int mostLooks,
                                             const std::function<void()>& atFirstReport = {})
{
    return testsupport::RunInChild([&path, withLook, mostLooks, &atFirstReport] {
        // The band workers of this process are not in the child: its bands
        // run on one thread.
        SetRowThreadCount(1);
        CallerProgressLog log(true, atFirstReport);
        int looks = 0;
        const FirstLookSink sink = [&](CRGBImage&) { ++looks; };
        CImageFileInfo in;
        in.m_path = path;
        CRGBImage image;
        const int loaded = LoadImage(in, image, nullptr, nullptr,
                                     withLook ? Progress(log) : Progress(), false, sink);
        return loaded + (in.m_state == kLoadStateOther ? 0 : 2) + (in.m_error == 1 ? 0 : 4) +
               (looks <= mostLooks ? 0 : 8) + (image.IsEmpty() ? 0 : 16);
    });
}

TEST(MakeOutputFileNameTest, ReplacesTheExtensionByFormat)
{
    struct Case
    {
        int format;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {0, "/a/b/photo.jpg", "/a/b/photo.tif"}, {1, "/a/b/photo.JPG", "/a/b/photo.tif"},
        {2, "/a/b/photo.tif", "/a/b/photo.jpg"}, {3, "/a/b/photo.tif", "/a/b/photo"},
        {2, "/a.d/b/photo", "/a.d/b/photo.jpg"}, {0, "photo.x.tiff", "photo.x.tif"},
    };
    for (const Case& c : cases)
    {
        std::string out;
        MakeOutputFileName(c.format, out, c.path);
        EXPECT_EQ(out, c.expected) << c.format << " " << c.path;
    }
}

TEST(LineProgressTest, OneLineImageIsComplete)
{
    EXPECT_DOUBLE_EQ(LineProgress(0, 1), 1.0);
    EXPECT_DOUBLE_EQ(LineProgress(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(LineProgress(0, 401), 0.0);
    EXPECT_DOUBLE_EQ(LineProgress(200, 401), 0.5);
    EXPECT_DOUBLE_EQ(LineProgress(400, 401), 1.0);
}

TEST_F(ImageLoadSaveTest, Tiff16RoundTripIsExact)
{
    CRGBImage image = Pattern(64, 60);
    const std::string path = m_dir.File("out.tif");
    CImageFileInfo out = OutputRecord(path, kImageFileTiff16, 64, 60, 300.7f);
    out.m_iccProfile = std::vector<std::uint8_t>(132, 7);
    ASSERT_EQ(SaveTiff16(nullptr, out, image, {}), 1);

    CTiffFile tiff;
    ASSERT_TRUE(tiff.Open(path, CTiffFile::kModeRead));
    ASSERT_TRUE(tiff.ReadHeader());
    ASSERT_EQ(tiff.GetXResolution().size(), 2u);
    EXPECT_EQ(tiff.GetXResolution()[0] / std::max(1u, tiff.GetXResolution()[1]), 300u);
    EXPECT_EQ(tiff.GetIccProfile(), out.m_iccProfile);
    tiff.Close();

    CImageFileInfo in;
    in.m_path = path;
    CRGBImage back;
    ASSERT_EQ(LoadImage(in, back, nullptr, nullptr, {}, false), 1);
    EXPECT_EQ(in.m_type, kImageFileTiff16);
    EXPECT_EQ(in.m_state, kLoadStateDone);
    EXPECT_EQ(in.m_error, 0);
    EXPECT_EQ(MaxDifference(image, back), 0);
    EXPECT_EQ(in.m_iccProfile, out.m_iccProfile);
    EXPECT_FALSE(IsLoading(path));
}

// A 16-bit TIFF is read and converted in bands of rows on all cores, each
// band read a few rows at a time (rows of 15000 bytes: several reads a
// band, the last one short): the image is the one a single thread makes,
// pixel for pixel through the matrix, the digest is that of the samples
// written, row by row, the progress is heard on the calling thread only
// and rises, and a cancel stops the load without calling it a failure.
TEST_F(ImageLoadSaveTest, Tiff16LoadsTheSameForAnyThreadCountAndStopsOnACancel)
{
    const int width = 2500;
    const int height = 300;
    CRGBImage image = Pattern(width, height);
    const std::string path = m_dir.File("bands.tif");
    ASSERT_EQ(SaveTiff16(nullptr, OutputRecord(path, kImageFileTiff16, width, height, 300.0f),
                         image, {}),
              1);
    const CRGBMatrix matrix(CStdMatrix(1.2, -0.3, 0.1, 0.2, 0.9, -0.15, -0.1, 0.4, 1.1));
    CRGBImage expected = Pattern(width, height);
    std::uint64_t digest = 0;
    {
        RGB16* p = expected.Lock();
        for (int y = 0; y < height; ++y)
            digest += SampleRowDigest(y, p + std::size_t{width} * y, width * sizeof(RGB16));
        matrix.ConvertLine(p, p, expected.GetPixelCount());
        expected.Unlock();
    }
    for (const int threads : {1, 3, 8})
    {
        SCOPED_TRACE(threads);
        SetRowThreadCount(threads);
        CallerProgressLog log(true);
        CImageFileInfo in;
        in.m_path = path;
        CRGBImage back;
        ASSERT_EQ(LoadImage(in, back, nullptr, &matrix, log, false), 1);
        EXPECT_EQ(MaxDifference(expected, back), 0);
        EXPECT_EQ(in.m_samplesDigest, digest);
        EXPECT_FALSE(log.elsewhere);
        EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
        EXPECT_GT(log.values.size(), 2u);
    }
    for (const int threads : {1, 8})
    {
        SCOPED_TRACE(threads);
        SetRowThreadCount(threads);
        int reports = 0;
        auto cancelSecond = ProgressFunction([&](double) { return ++reports < 2; });
        CImageFileInfo in;
        in.m_path = path;
        CRGBImage back;
        EXPECT_EQ(LoadImage(in, back, nullptr, &matrix, cancelSecond, false), 0);
        EXPECT_EQ(in.m_error, 0);
        EXPECT_NE(in.m_state, kLoadStateOther);
    }
    SetRowThreadCount(0);
}

TEST_F(ImageLoadSaveTest, JpegRoundTripIsClose)
{
    CRGBImage image = Pattern(64, 60);
    const std::string path = m_dir.File("out.jpg");
    CImageFileInfo out = OutputRecord(path, kImageFileJpeg, 64, 60, 200.0f);
    out.m_jpegQuality = 4;
    ASSERT_EQ(SaveImageByGdiplus(out, image, nullptr, nullptr, {}), 1);

    CImageFileInfo in;
    in.m_path = path;
    CRGBImage back;
    ASSERT_EQ(LoadImage(in, back, nullptr, nullptr, {}, false), 1);
    EXPECT_EQ(in.m_type, kImageFileJpeg);
    EXPECT_EQ(in.m_xResolution, 200.0f);
    const int diff = MaxDifference(image, back);
    EXPECT_GE(diff, 0);
    EXPECT_LT(diff, 8 * 257); // a few levels of 8 bits
}

TEST_F(ImageLoadSaveTest, AJpegDecodeReportsOnTheCallingThreadAndHonoursACancel)
{
    CRGBImage image = Pattern(640, 480);
    const std::string path = m_dir.File("big.jpg");
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(path, kImageFileJpeg, 640, 480, 300.0f), image,
                                 nullptr, nullptr, {}),
              1);
    // The decoder itself reports nothing; the load's progress still hears
    // from the calling thread (whose events it may handle) while it runs.
    for (const bool cancel : {false, true})
    {
        SCOPED_TRACE(cancel ? "cancelled" : "to the end");
        CallerProgressLog log(!cancel);
        const std::vector<double>& values = log.values;
        CImageFileInfo in;
        in.m_path = path;
        CRGBImage back;
        EXPECT_EQ(LoadImage(in, back, nullptr, nullptr, log, false), cancel ? 0 : 1);
        EXPECT_FALSE(log.elsewhere);
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.front(), 0.0);
        if (cancel)
        {
            // Nothing after the cancel: the decode ends at its next band.
            EXPECT_EQ(std::count_if(values.begin(), values.end(), [](double v) { return v > 0.0; }),
                      0);
            EXPECT_EQ(in.m_error, 0); // a cancel is no failure
        }
        else
        {
            // The decode's share is reported up to its end.
            EXPECT_EQ(values.back(), 1.0);
            EXPECT_EQ(back.GetWidth(), 640);
            EXPECT_EQ(back.GetHeight(), 480);
        }
    }
}

RGB16 PixelAt(CRGBImage& image, int x, int y)
{
    const RGB16 p = image.Lock()[static_cast<std::size_t>(y) * image.GetWidth() + x];
    image.Unlock();
    return p;
}

// A large JPEG's load hands one first look over: a decode at 1/8 of the
// size, converted as the working image is, from inside a report on the
// loading thread, before the load returns. Nothing comes without a
// progress (no window to show it in), for small JPEGs and TIFFs (quick to
// load anyway), or once the load was asked to stop.
TEST_F(ImageLoadSaveTest, ALargeJpegGivesOneFirstLookWhileItLoads)
{
    // 4.03 megapixels: just above the size that gets a first look.
    CRGBImage large = testsupport::FlatQuadrants(2400, 1680);
    CRGBImage small = testsupport::FlatQuadrants(1600, 1200);
    const std::string largeJpeg = m_dir.File("large.jpg");
    const std::string smallJpeg = m_dir.File("small.jpg");
    const std::string largeTiff = m_dir.File("large.tif");
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(largeJpeg, kImageFileJpeg, 2400, 1680, 300.0f),
                                 large, nullptr, nullptr, {}),
              1);
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(smallJpeg, kImageFileJpeg, 1600, 1200, 300.0f),
                                 small, nullptr, nullptr, {}),
              1);
    ASSERT_EQ(SaveTiff16(nullptr, OutputRecord(largeTiff, kImageFileTiff16, 2400, 1680, 300.0f),
                         large, {}),
              1);
    // The tone tables the working image is converted with: every value
    // halved, so that the look is seen to go through them too.
    CRGBGammaTable halve;
    std::vector<std::uint16_t> halved(CGammaTable::EntryCount);
    for (std::size_t v = 0; v < halved.size(); ++v)
        halved[v] = static_cast<std::uint16_t>(v / 2);
    for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(halve[c].SetTable(halved));

    const struct
    {
        const char* what;
        std::string path;
        bool withProgress;
        bool goOn;
        bool looks;
    } cases[] = {
        {"large JPEG", largeJpeg, true, true, true},
        {"large JPEG without a progress", largeJpeg, false, true, false},
        {"large JPEG whose load is cancelled", largeJpeg, true, false, false},
        {"small JPEG", smallJpeg, true, true, false},
        {"large TIFF", largeTiff, true, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CallerProgressLog log(c.goOn);
        int looks = 0;
        bool elsewhere = false;
        bool afterTheLoad = false;
        bool loadEnded = false;
        CRGBImage look;
        const FirstLookSink sink = [&](CRGBImage& reduced) {
            ++looks;
            elsewhere = elsewhere || std::this_thread::get_id() != log.caller;
            afterTheLoad = afterTheLoad || loadEnded;
            look = std::move(reduced);
        };
        CImageFileInfo in;
        in.m_path = c.path;
        CRGBImage back;
        const int result = LoadImage(in, back, &halve, nullptr,
                                     c.withProgress ? Progress(log) : Progress(), false, sink);
        loadEnded = true;
        EXPECT_EQ(result, c.goOn ? 1 : 0);
        EXPECT_EQ(looks, c.looks ? 1 : 0);
        if (!c.looks || looks != 1)
            continue;
        EXPECT_FALSE(elsewhere);
        EXPECT_FALSE(afterTheLoad);
        ASSERT_EQ(look.GetWidth(), 300);
        ASSERT_EQ(look.GetHeight(), 210);
        // The middle of each quadrant, in the look and in the whole image.
        for (const auto& [x, y] : {std::pair{75, 52}, {225, 52}, {75, 157}, {225, 157}})
        {
            const RGB16 reduced = PixelAt(look, x, y);
            const RGB16 whole = PixelAt(back, x * 8, y * 8);
            EXPECT_EQ(reduced.r, whole.r) << x << "," << y;
            EXPECT_EQ(reduced.g, whole.g) << x << "," << y;
            EXPECT_EQ(reduced.b, whole.b) << x << "," << y;
            EXPECT_LT(whole.r, 32768) << "the tables were applied";
        }
    }
}

// How a test JPEG is written by libjpeg: progressive or baseline, the
// luma sampling factors (1 x 1: 4:4:4, 2 x 1: 4:2:2, 2 x 2: 4:2:0), the
// restart interval in MCUs, and the picture: one colour (thin data, a bit
// or two per 8 x 8 block) or a pattern of horizontal and vertical ramps.
struct TestJpegKind
{
    bool progressive = true;
    int lumaH = 2;
    int lumaV = 2;
    unsigned restart = 0;
    bool flat = true;
    bool arithmetic = false;
};

bool WriteTestJpeg(const std::string& path, int width, int height, const TestJpegKind& kind)
{
    struct Errors
    {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    } errors{};
    jpeg_compress_struct cinfo{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1);
    };
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3, 0);
    bool written = false;
    if (setjmp(errors.jump) == 0)
    {
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, file);
        cinfo.image_width = static_cast<JDIMENSION>(width);
        cinfo.image_height = static_cast<JDIMENSION>(height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        cinfo.comp_info[0].h_samp_factor = kind.lumaH;
        cinfo.comp_info[0].v_samp_factor = kind.lumaV;
        cinfo.restart_interval = kind.restart;
        cinfo.arith_code = kind.arithmetic ? TRUE : FALSE;
        if (kind.progressive)
            jpeg_simple_progression(&cinfo);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height)
        {
            const unsigned y = cinfo.next_scanline;
            for (std::size_t x = 0; x < row.size() / 3; ++x)
            {
                row[x * 3] = kind.flat ? 200 : static_cast<JSAMPLE>(x * 255 / width);
                row[x * 3 + 1] = kind.flat ? 120 : static_cast<JSAMPLE>(y * 255 / height);
                row[x * 3 + 2] = 40;
            }
            JSAMPROW line = row.data();
            jpeg_write_scanlines(&cinfo, &line, 1);
        }
        jpeg_finish_compress(&cinfo);
        written = true;
    }
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0 && written;
}

// A progressive JPEG of width x height pixels of one colour: complete,
// and far thinner than a photograph (a bit or two per 8 x 8 block).
bool WriteFlatProgressiveJpeg(const std::string& path, int width, int height)
{
    return WriteTestJpeg(path, width, height, {});
}

// The peak resident memory of this process so far, in bytes.
std::int64_t PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// A JPEG whose compressed data ends early is refused as a damaged file
// (kLoadStateOther), whether the data ends with the file or at an
// end-of-image marker that comes before the rows its header claims. A
// large one whose data is thin for its size (under a byte per 128 pixels)
// is refused by the first look's reduced decode (taken also where no look
// is shown), before the working image is taken: a file of a few hundred
// bytes that claims 30000 x 20000 pixels (3.6 GB as a working image)
// leaves the image passed in as it was and the process's peak memory far
// below that. A complete picture whose data is that thin loads, with its
// first look.
TEST_F(ImageLoadSaveTest, AJpegWhoseDataEndsEarlyIsRefused)
{
    const std::string claimsHuge = m_dir.File("claims-huge.jpg");
    const std::string claimsMore = m_dir.File("claims-more.jpg");
    const std::string cut = m_dir.File("cut.jpg");
    const std::string small = m_dir.File("small.jpg");
    CRGBImage smallPicture = Pattern(64, 48);
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(small, kImageFileJpeg, 64, 48, 300.0f),
                                 smallPicture, nullptr, nullptr, {}),
              1);
    const std::string smallBytes = testsupport::ReadTextFile(small);
    testsupport::WriteTextFile(claimsHuge, testsupport::ClaimJpegSize(smallBytes, 30000, 20000));
    testsupport::WriteTextFile(claimsMore, testsupport::ClaimJpegSize(smallBytes, 640, 480));
    // 4.03 megapixels (a first look's size), cut after 40 % of its bytes.
    const std::string whole = m_dir.File("whole.jpg");
    CRGBImage picture = Pattern(2400, 1680);
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(whole, kImageFileJpeg, 2400, 1680, 300.0f), picture,
                                 nullptr, nullptr, {}),
              1);
    const std::string wholeBytes = testsupport::ReadTextFile(whole);
    testsupport::WriteTextFile(cut, wholeBytes.substr(0, wholeBytes.size() * 2 / 5));

    const struct
    {
        const char* what;
        std::string path;
        bool withLook;
        bool refusedByTheLook; // thin and large: before the working image
        // The decode got as far as the working image (its data ends later
        // than its header tells): it is left empty, not half made. Refused
        // before that, the image given stays as it was.
        bool imageTaken;
    } cases[] = {
        // First, while the process's peak is still that of its start.
        {"claims 30000 x 20000", claimsHuge, true, true, false},
        {"claims 30000 x 20000, in a batch (no first look)", claimsHuge, false, true, false},
        {"claims 640 x 480 (too small for a look)", claimsMore, false, false, false},
        {"cut short, with a first look", cut, true, false, true},
        {"cut short, without a first look", cut, false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::int64_t peakBefore = PeakResidentBytes();
        CallerProgressLog log(true);
        int looks = 0;
        const FirstLookSink sink = [&](CRGBImage&) { ++looks; };
        CImageFileInfo in;
        in.m_path = c.path;
        CRGBImage image = Pattern(5, 4);
        EXPECT_EQ(LoadImage(in, image, nullptr, nullptr, c.withLook ? Progress(log) : Progress(),
                            false, sink),
                  0);
        EXPECT_EQ(in.m_state, kLoadStateOther);
        EXPECT_EQ(in.m_error, 1);
        EXPECT_EQ(looks, 0);
        if (c.imageTaken)
        {
            EXPECT_TRUE(image.IsEmpty()) << "a half image was left";
        }
        else
        {
            CRGBImage given = Pattern(5, 4);
            EXPECT_EQ(MaxDifference(image, given), 0) << "the image given was changed";
        }
        if (c.refusedByTheLook)
        {
            EXPECT_LT(PeakResidentBytes() - peakBefore, std::int64_t{300} << 20);
        }
    }

    // Whole, the picture loads; so does one of flat colour, whose data is
    // thin for its size, with its first look.
    CImageFileInfo in;
    in.m_path = whole;
    CRGBImage image;
    EXPECT_EQ(LoadImage(in, image, nullptr, nullptr, {}, false), 1);
    const std::string flat = m_dir.File("flat.jpg");
    ASSERT_TRUE(WriteFlatProgressiveJpeg(flat, 2400, 1680));
    ASSERT_LT(testsupport::ReadTextFile(flat).size(), 2400u * 1680u / 128u);
    CallerProgressLog log(true);
    int looks = 0;
    const FirstLookSink sink = [&](CRGBImage&) { ++looks; };
    CImageFileInfo flatIn;
    flatIn.m_path = flat;
    EXPECT_EQ(LoadImage(flatIn, image, nullptr, nullptr, Progress(log), false, sink), 1);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(image.GetWidth(), 2400);
}

// A large baseline JPEG's look is decoded on a thread of its own beside
// the full decode and handed over at the first report after it is ready.
// Whichever ends first decides: a look ready before the full decode ends is
// handed over, converted as the working image is, before the load returns;
// a full decode that ends first leaves no look to show (the whole picture
// is there). Either way the picture loads whole, the same as in a batch.
// Each order is held by the load's own seam, not left to the machine.
TEST_F(ImageLoadSaveTest, ABaselineJpegsLookIsHandedOverOnlyIfItIsReadyBeforeTheFullDecodeEnds)
{
    const std::string path = m_dir.File("baseline.jpg");
    ASSERT_TRUE(WriteTestJpeg(path, 2400, 1680, {false, 2, 1, 0, false, false}));
    CRGBImage batch;
    {
        CImageFileInfo in;
        in.m_path = path;
        ASSERT_EQ(LoadImage(in, batch, nullptr, nullptr, {}, false), 1);
    }
    const struct
    {
        const char* what;
        FirstLookOrder order;
        int looks;
    } cases[] = {
        {"the look ready first", FirstLookOrder::LookFirst, 1},
        {"the full decode over first", FirstLookOrder::FullDecodeFirst, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ScopedFirstLookOrder order(c.order);
        CallerProgressLog log(true);
        int looks = 0;
        bool elsewhere = false;
        CRGBImage look;
        const FirstLookSink sink = [&](CRGBImage& reduced) {
            ++looks;
            elsewhere = elsewhere || std::this_thread::get_id() != log.caller;
            look = std::move(reduced);
        };
        CImageFileInfo in;
        in.m_path = path;
        CRGBImage image;
        EXPECT_EQ(LoadImage(in, image, nullptr, nullptr, Progress(log), false, sink), 1);
        EXPECT_EQ(looks, c.looks);
        EXPECT_FALSE(elsewhere);
        ASSERT_EQ(image.GetWidth(), batch.GetWidth());
        ASSERT_EQ(image.GetHeight(), batch.GetHeight());
        EXPECT_EQ(std::memcmp(image.GetPixels(), batch.GetPixels(),
                              batch.GetPixelCount() * sizeof(RGB16)),
                  0);
        if (c.looks == 1)
        {
            EXPECT_EQ(look.GetWidth(), 300);
            EXPECT_EQ(look.GetHeight(), 210);
        }
    }
}

// The offset of the second start-of-scan marker: where a progressive
// file's first scan ends.
std::size_t SecondScanOffset(const std::string& jpeg)
{
    int found = 0;
    for (std::size_t at = 2; at + 1 < jpeg.size(); ++at)
    {
        if (static_cast<unsigned char>(jpeg[at]) == 0xFF &&
            static_cast<unsigned char>(jpeg[at + 1]) == 0xDA && ++found == 2)
            return at;
    }
    return std::string::npos;
}

// Every kind of JPEG - baseline and progressive, 4:4:4, 4:2:2 and 4:2:0,
// with and without restart markers - loaded into the working image, with a
// first look (the window) and without (a batch): a complete file of 4
// megapixels loads with one look and the same pixels either way; a file
// of that kind whose data cannot hold its picture - a few hundred bytes
// claiming 30000 x 20000 pixels, a file cut after its first scan or in the
// middle - is refused as damaged (kLoadStateOther, never "out of memory"),
// with no look (a progressive file cut after the scans that hold every
// block's DC may show the look they hold), and the child process that
// loads it grows by less than
// 300 MB (its working image alone would be 3.6 GB, a progressive file's
// coefficients 1.7 to 3.4 GB more).
TEST_F(ImageLoadSaveTest, EveryKindOfDamagedJpegCostsTheMemoryOfASmallPicture)
{
    const std::string whole = m_dir.File("whole.jpg");
    const std::string small = m_dir.File("small.jpg");
    const std::string damaged = m_dir.File("damaged.jpg");
    constexpr int kWidth = 2400;
    constexpr int kHeight = 1680;
    struct Sampling
    {
        const char* name;
        int h, v;
    };
    for (const bool progressive : {false, true})
        for (const Sampling sampling : {Sampling{"4:4:4", 1, 1}, {"4:2:2", 2, 1}, {"4:2:0", 2, 2}})
            for (const unsigned restart : {0u, 8u})
            {
                SCOPED_TRACE(testing::Message() << (progressive ? "progressive " : "baseline ")
                                                << sampling.name << " restart " << restart);
                TestJpegKind kind{progressive, sampling.h, sampling.v, restart, false};
                ASSERT_TRUE(WriteTestJpeg(whole, kWidth, kHeight, kind));
                ASSERT_TRUE(WriteTestJpeg(small, 64, 48, kind));

                CRGBImage looked;
                CRGBImage batch;
                {
                    // A baseline file's look is decoded beside the full
                    // decode, which waits for it here.
                    const ScopedFirstLookOrder order(FirstLookOrder::LookFirst);
                    CallerProgressLog log(true);
                    int looks = 0;
                    const FirstLookSink sink = [&](CRGBImage&) { ++looks; };
                    CImageFileInfo in;
                    in.m_path = whole;
                    EXPECT_EQ(LoadImage(in, looked, nullptr, nullptr, Progress(log), false, sink),
                              1);
                    EXPECT_EQ(looks, 1);
                    CImageFileInfo again;
                    again.m_path = whole;
                    EXPECT_EQ(LoadImage(again, batch, nullptr, nullptr, {}, false), 1);
                }
                ASSERT_EQ(looked.GetWidth(), kWidth);
                ASSERT_EQ(batch.GetHeight(), kHeight);
                EXPECT_EQ(std::memcmp(looked.GetPixels(), batch.GetPixels(),
                                      looked.GetPixelCount() * sizeof(RGB16)),
                          0);

                const std::string wholeBytes = testsupport::ReadTextFile(whole);
                // A progressive file cut after the scans that hold every
                // block's DC has a look to show before its refusal.
                struct Damage
                {
                    const char* what;
                    std::string bytes;
                    bool mayShowALook;
                };
                std::vector<Damage> damages = {
                    {"claims 30000 x 20000",
                     testsupport::ClaimJpegSize(testsupport::ReadTextFile(small), 30000, 20000),
                     false},
                    {"cut in the middle", wholeBytes.substr(0, wholeBytes.size() / 2),
                     progressive}};
                if (progressive)
                    damages.push_back({"cut after the first scan",
                                       wholeBytes.substr(0, SecondScanOffset(wholeBytes)), true});
                for (const Damage& damage : damages)
                {
                    SCOPED_TRACE(damage.what);
                    testsupport::WriteTextFile(damaged, damage.bytes);
                    for (const bool withLook : {true, false})
                    {
                        SCOPED_TRACE(withLook ? "with a first look" : "in a batch");
                        const testsupport::ChildOutcome outcome =
                            LoadDamagedInChild(damaged, withLook, damage.mayShowALook ? 1 : 0);
                        ASSERT_TRUE(outcome.ran);
                        EXPECT_EQ(outcome.result, 0);
                        EXPECT_LT(outcome.peakGrowth, std::int64_t{300} << 20);
                    }
                }
            }
}

// Another program writes over a picture while it is opened (a copy
// finishing, a sync client bringing a new version): the file is cut short
// and rewritten, in place, with the first half of another picture's file
// once the load is under way. Every reader reads it through the system
// into buffers of its own, so the load ends with the error of a damaged
// file and no image (never with the fault a mapping of the shrunk file
// would give), the child that loads it ending normally: TIFF of 16 and 8
// bits, JPEG, and DNG in strips and in lossless JPEG tiles.
TEST_F(ImageLoadSaveTest, AFileCutAndRewrittenWhileItLoadsIsADamagedFile)
{
    constexpr int kWidth = 2400;
    constexpr int kHeight = 1600;
    CRGBImage picture = Pattern(kWidth, kHeight);
    CRGBImage other = Pattern(kWidth / 2, kHeight / 2);
    struct Kind
    {
        const char* name;
        ImageFileType type;
        const char* extension;
        testsupport::DngStorage storage;
    };
    const Kind kinds[] = {
        {"16-bit TIFF", kImageFileTiff16, ".tif", testsupport::DngStorage::Strips16},
        {"8-bit TIFF", kImageFileTiff8, ".tif", testsupport::DngStorage::Strips16},
        {"JPEG", kImageFileJpeg, ".jpg", testsupport::DngStorage::Strips16},
        {"DNG in strips", kImageFileDng, ".dng", testsupport::DngStorage::Strips16},
        {"DNG in lossless tiles", kImageFileDng, ".dng", testsupport::DngStorage::LosslessTiles}};
    const auto write = [&](const Kind& kind, const std::string& path, CRGBImage& image) {
        const int w = image.GetWidth();
        const int h = image.GetHeight();
        if (kind.type == kImageFileDng)
        {
            testsupport::DngRecipe recipe;
            recipe.samples = 3;
            recipe.width = static_cast<std::uint32_t>(w);
            recipe.height = static_cast<std::uint32_t>(h);
            recipe.storage = kind.storage;
            recipe.rowsPerStrip = 16;
            recipe.tileWidth = recipe.tileLength = 256;
            return testsupport::DngBuilder(recipe).WriteFile(path);
        }
        const CImageFileInfo out = OutputRecord(path, kind.type, w, h, 300.0f);
        if (kind.type == kImageFileTiff16)
            return SaveTiff16(nullptr, out, image, {}) == 1;
        return SaveImageByGdiplus(out, image, nullptr, nullptr, {}) == 1;
    };
    for (const Kind& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        const std::string path = m_dir.File(std::string("shown") + kind.extension);
        const std::string next = m_dir.File(std::string("next") + kind.extension);
        ASSERT_TRUE(write(kind, path, picture));
        ASSERT_TRUE(write(kind, next, other));
        const std::string nextBytes = testsupport::ReadTextFile(next);
        const std::string shownBytes = testsupport::ReadTextFile(path);
        ASSERT_GT(shownBytes.size(), nextBytes.size());
        // Cut to nothing, then half of the next picture written, in place.
        const auto rewrite = [&] {
            testsupport::WriteTextFile(path, nextBytes.substr(0, nextBytes.size() / 2));
        };
        testsupport::ChildOutcome outcome;
        if (kind.type == kImageFileDng)
        {
            outcome = testsupport::RunInChild([&] {
                SetRowThreadCount(1);
                CallerProgressLog log(true, rewrite);
                CImageFileInfo in = OutputRecord(path, kImageFileDng, kWidth, kHeight, 240.0f);
                CRGBImage image;
                const int loaded = DevelopDngImage(in, image, Progress(log));
                return loaded + (in.m_state == kLoadStateOther ? 0 : 2) +
                       (image.IsEmpty() ? 0 : 16) + (log.values.empty() ? 32 : 0);
            });
        }
        else
        {
            outcome = LoadDamagedInChild(path, true, 1, rewrite);
        }
        ASSERT_TRUE(outcome.ran) << "the child ended by a signal";
        EXPECT_EQ(outcome.result, 0);
        // The file was written over in the child.
        EXPECT_EQ(testsupport::ReadTextFile(path).size(), nextBytes.size() / 2);
    }
}

// An arithmetic-coded JPEG can code a picture whose blocks are all alike
// in almost no data, and its decoder reads the end of the data as more of
// the same: a flat 64 x 64 picture whose header claims 29999 x 20000
// pixels is a few hundred bytes that would decode "complete" into 3.6 GB.
// Such a file must hold a byte of data for every 200000 pixels it
// claims: it is refused as damaged (kLoadStateOther), baseline or
// progressive, with or without a first look, and the child that loads it
// grows by less than 300 MB. A picture with anything in it loads.
TEST_F(ImageLoadSaveTest, AnArithmeticCodedJpegClaimingAHugePictureCostsLittle)
{
    const std::string small = m_dir.File("small.jpg");
    const std::string claim = m_dir.File("claim.jpg");
    const std::string whole = m_dir.File("whole.jpg");
    for (const bool progressive : {true, false})
    {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const TestJpegKind flat{progressive, 2, 2, 0, true, true};
        ASSERT_TRUE(WriteTestJpeg(small, 64, 64, flat));
        const std::string bytes =
            testsupport::ClaimJpegSize(testsupport::ReadTextFile(small), 29999, 20000);
        EXPECT_LT(bytes.size(), 600u);
        testsupport::WriteTextFile(claim, bytes);
        for (const bool withLook : {true, false})
        {
            SCOPED_TRACE(withLook ? "with a first look" : "in a batch");
            const testsupport::ChildOutcome outcome = LoadDamagedInChild(claim, withLook, 0);
            ASSERT_TRUE(outcome.ran);
            EXPECT_EQ(outcome.result, 0);
            EXPECT_LT(outcome.peakGrowth, std::int64_t{300} << 20);
        }

        // Ramps, arithmetic-coded: loaded whole.
        const TestJpegKind ramps{progressive, 2, 2, 0, false, true};
        ASSERT_TRUE(WriteTestJpeg(whole, 2400, 1680, ramps));
        CImageFileInfo in;
        in.m_path = whole;
        CRGBImage image;
        EXPECT_EQ(LoadImage(in, image, nullptr, nullptr, {}, false), 1);
        EXPECT_EQ(image.GetWidth(), 2400);
    }
}

// A thumbnail made on its own thread while the window opens the same large
// progressive picture takes its turn: the decodes of a progressive file
// each hold a coefficient buffer of the whole image, and only one such
// buffer is held at a time. The child that opens a 4800 x 3600 4:4:4
// progressive JPEG (a 104 MB working image, 104 MB of coefficients) with
// its first look while another thread makes thumbnails of it over and
// over grows by less than the working image plus 1.25 coefficient buffers
// (two side by side would be 312 MB).
TEST_F(ImageLoadSaveTest, AThumbnailBesideTheOpenOfAProgressiveJpegTakesItsTurn)
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks resident in its quarantine, so
    // buffers taken one after the other would add up: the measurement runs
    // in a run of this test program of its own without a quarantine.
    if (std::getenv("QB_WITHOUT_QUARANTINE") == nullptr)
    {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const char* options = std::getenv("ASAN_OPTIONS");
        const std::string command =
            "ASAN_OPTIONS='" + std::string(options != nullptr ? options : "") +
            ":quarantine_size_mb=0' QB_WITHOUT_QUARANTINE=1 '" + self +
            "' --gtest_filter=ImageLoadSaveTest."
            "AThumbnailBesideTheOpenOfAProgressiveJpegTakesItsTurn >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return;
    }
#endif
    constexpr int kWidth = 4800;
    constexpr int kHeight = 3600;
    const std::string path = m_dir.File("large.jpg");
    ASSERT_TRUE(WriteTestJpeg(path, kWidth, kHeight, {true, 1, 1, 0, false, false}));
    const testsupport::ChildOutcome outcome = testsupport::RunInChild([&path] {
        SetRowThreadCount(1);
        std::atomic<bool> opened{false};
        std::atomic<int> thumbnails{0};
        std::thread maker([&] {
            while (!opened.load())
            {
                std::string file;
                if (CLoadThumbnail::MakeThumbnailFile(path, file))
                {
                    std::remove(file.c_str());
                    ++thumbnails;
                }
            }
        });
        // The thumbnail's decode is under way before the open starts.
        while (thumbnails.load() == 0)
            std::this_thread::yield();
        CallerProgressLog log(true);
        int looks = 0;
        const FirstLookSink sink = [&](CRGBImage&) { ++looks; };
        CImageFileInfo in;
        in.m_path = path;
        CRGBImage image;
        const int loaded = LoadImage(in, image, nullptr, nullptr, Progress(log), false, sink);
        opened = true;
        maker.join();
        return (loaded == 1 ? 0 : 1) + (looks == 1 ? 0 : 2) + (thumbnails.load() >= 1 ? 0 : 4);
    });
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.result, 0);
    const std::int64_t pixels = std::int64_t{kWidth} * kHeight;
    EXPECT_LT(outcome.peakGrowth, pixels * 6 + pixels * 6 * 5 / 4);
}

// Every kind of image file is loaded only when its working image (6 bytes
// a pixel) and the decoder's own buffers fit in the memory the system can
// give: a 4000 x 3000 picture (a 72 MB working image) on a machine said to
// have 16 MB to give is refused as one that does not fit
// (kLoadStateNoMemory, the message of a failed allocation) before
// anything of its size is taken - JPEG baseline, progressive and
// arithmetic-coded, TIFF of 8 and 16 bits, DNG - and loads where 1 GB can
// be had.
TEST_F(ImageLoadSaveTest, APictureTooLargeForTheMachineIsRefusedBeforeItsMemoryIsTaken)
{
    constexpr int kWidth = 4000;
    constexpr int kHeight = 3000;
    CRGBImage picture = Pattern(kWidth, kHeight);
    struct Kind
    {
        const char* name;
        std::string path;
        ImageFileType type;
    };
    const std::vector<Kind> kinds = {
        {"baseline JPEG", m_dir.File("baseline.jpg"), kImageFileJpeg},
        {"progressive JPEG", m_dir.File("progressive.jpg"), kImageFileJpeg},
        {"arithmetic JPEG", m_dir.File("arithmetic.jpg"), kImageFileJpeg},
        {"8-bit TIFF", m_dir.File("eight.tif"), kImageFileTiff8},
        {"16-bit TIFF", m_dir.File("sixteen.tif"), kImageFileTiff16},
        {"DNG", m_dir.File("raw.dng"), kImageFileDng},
    };
    ASSERT_TRUE(WriteTestJpeg(kinds[0].path, kWidth, kHeight, {false, 2, 2, 0, false, false}));
    ASSERT_TRUE(WriteTestJpeg(kinds[1].path, kWidth, kHeight, {true, 2, 2, 0, false, false}));
    ASSERT_TRUE(WriteTestJpeg(kinds[2].path, kWidth, kHeight, {true, 2, 2, 0, false, true}));
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(kinds[3].path, kImageFileTiff8, kWidth, kHeight, 300),
                                 picture, nullptr, nullptr, {}),
              1);
    const CImageFileInfo sixteen =
        OutputRecord(kinds[4].path, kImageFileTiff16, kWidth, kHeight, 300);
    ASSERT_EQ(SaveTiff16(nullptr, sixteen, picture, {}), 1);
    testsupport::DngRecipe recipe;
    recipe.samples = 3;
    recipe.width = kWidth;
    recipe.height = kHeight;
    ASSERT_TRUE(testsupport::DngBuilder(recipe).WriteFile(kinds[5].path));
    picture = CRGBImage();

    // The load as the window makes it (a DNG's record as ReadInfo would
    // make it).
    const auto load = [](const Kind& kind, CImageFileInfo& in, CRGBImage& image) {
        CallerProgressLog log(true);
        const FirstLookSink sink = [](CRGBImage&) {};
        if (kind.type == kImageFileDng)
        {
            in = OutputRecord(kind.path, kImageFileDng, kWidth, kHeight, 240.0f);
            return DevelopDngImage(in, image, Progress(log));
        }
        in.m_path = kind.path;
        return LoadImage(in, image, nullptr, nullptr, Progress(log), false, sink);
    };
    for (const Kind& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        const testsupport::ChildOutcome outcome = testsupport::RunInChild([&] {
            SetRowThreadCount(1);
            platform::SetAvailableMemoryBytes(std::uint64_t{16} << 20);
            CImageFileInfo in;
            CRGBImage image;
            const int loaded = load(kind, in, image);
            return loaded + (in.m_state == kLoadStateNoMemory ? 0 : 2) +
                   (image.IsEmpty() ? 0 : 16);
        });
        ASSERT_TRUE(outcome.ran);
        EXPECT_EQ(outcome.result, 0);
        // Nothing of the picture's size (72 MB) was taken.
        EXPECT_LT(outcome.peakGrowth, std::int64_t{24} << 20);

        platform::SetAvailableMemoryBytes(std::uint64_t{1} << 30);
        CImageFileInfo in;
        CRGBImage image;
        EXPECT_EQ(load(kind, in, image), 1);
        EXPECT_EQ(image.GetWidth(), kWidth);
        platform::SetAvailableMemoryBytes(std::nullopt);
    }
}

// The image a load is given is the picture it replaces: its memory counts
// as free for the new one, and a file refused for want of memory leaves it
// as it was.
TEST_F(ImageLoadSaveTest, ThePictureReplacedCountsAsFreeAndARefusalLeavesItAsItWas)
{
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const std::string path = m_dir.File("photo.jpg");
    // 72 MB as a working image, and 18 MB of the decoder's own.
    ASSERT_TRUE(WriteTestJpeg(path, 4000, 3000, {false, 2, 2, 0, false, false}));
    const CRGBImage shown = Pattern(3000, 2000); // 36 MB

    // 54 MB more than the picture shown: refused where 40 MB can be had.
    platform::SetAvailableMemoryBytes(40 * kMiB);
    CImageFileInfo refused;
    refused.m_path = path;
    CRGBImage image = shown;
    EXPECT_EQ(LoadImage(refused, image, nullptr, nullptr, {}, false), 0);
    EXPECT_EQ(refused.m_state, kLoadStateNoMemory);
    ASSERT_EQ(image.GetWidth(), 3000);
    EXPECT_EQ(std::memcmp(image.GetPixels(), shown.GetPixels(),
                          shown.GetPixelCount() * sizeof(RGB16)),
              0);

    // 64 MB: the picture fits once the one shown is given up, not beside it.
    platform::SetAvailableMemoryBytes(64 * kMiB);
    CImageFileInfo opened;
    opened.m_path = path;
    EXPECT_EQ(LoadImage(opened, image, nullptr, nullptr, {}, false), 1);
    EXPECT_EQ(image.GetWidth(), 4000);

    // No room at all is no room, not an unknown amount.
    platform::SetAvailableMemoryBytes(0);
    CImageFileInfo none;
    none.m_path = path;
    CRGBImage empty;
    EXPECT_EQ(LoadImage(none, empty, nullptr, nullptr, {}, false), 0);
    EXPECT_EQ(none.m_state, kLoadStateNoMemory);
    platform::SetAvailableMemoryBytes(std::nullopt);
}

// The first look of a progressive file is taken before its full decode,
// and holds the coefficients of the whole picture while it is taken: where
// they do not fit beside the picture shown, that picture, which the new
// one replaces, is given up first, and the new one opens in its memory.
// Where the picture does not fit even then, the file is refused for memory
// before anything is given up, and the picture shown is as it was. The
// look takes about 55 MB (36 MB of coefficients at 4:2:0, libjpeg's rows
// and tables), the full decode those and 69 MB of working image; the
// machine has some room beside the picture shown, and its memory more once
// it is given up.
TEST_F(ImageLoadSaveTest, AFirstLookThatFitsOnlyInThePictureShownsMemoryTakesIt)
{
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const std::string path = m_dir.File("progressive.jpg");
    ASSERT_TRUE(WriteTestJpeg(path, 4000, 3000, {true, 2, 2, 0, false, false}));
    struct Case
    {
        const char* name;
        int shownWidth;
        int shownHeight;
        std::uint64_t room;
        bool opens;
    };
    const Case cases[] = {
        {"30 MB beside 137 MB: opens in its memory", 6000, 4000, 30 * kMiB, true},
        {"8 MB beside 34 MB: neither fits in its memory", 3000, 2000, 8 * kMiB, false},
        {"30 MB beside 34 MB: the look would fit there, the decode not", 3000, 2000, 30 * kMiB,
         false},
    };
    CallerProgressLog log(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CRGBImage shown = Pattern(c.shownWidth, c.shownHeight);
        CRGBImage image = shown;
        platform::SetAvailableMemorySource([&image, &c, &shown]() {
            return std::optional<std::uint64_t>(
                c.room + (image.IsEmpty() ? shown.GetPixelCount() * sizeof(RGB16) : 0));
        });
        int looks = 0;
        const FirstLookSink sink = [&](CRGBImage&) { ++looks; };
        CImageFileInfo info;
        info.m_path = path;
        EXPECT_EQ(LoadImage(info, image, nullptr, nullptr, Progress(log), false, sink),
                  c.opens ? 1 : 0);
        EXPECT_EQ(info.m_state, c.opens ? kLoadStateDone : kLoadStateNoMemory);
        EXPECT_EQ(looks, c.opens ? 1 : 0);
        if (c.opens)
        {
            EXPECT_EQ(image.GetWidth(), 4000);
            continue;
        }
        ASSERT_EQ(image.GetWidth(), c.shownWidth);
        ASSERT_EQ(image.GetHeight(), c.shownHeight);
        EXPECT_EQ(std::memcmp(image.GetPixels(), shown.GetPixels(),
                              shown.GetPixelCount() * sizeof(RGB16)),
                  0);
    }
    platform::SetAvailableMemoryBytes(std::nullopt);
}

namespace {

// Rows of a decode that go nowhere. With hold, Begin waits until letGo is
// set (the decode then holds its turn); waiting is set when the decode,
// past its first memory check, waits for another's turn.
class HeldRows final : public IDecodedRows
{
public:
    bool Begin(int width, int, float, float) override
    {
        if (hold)
        {
            begun.set_value();
            letGo.wait();
        }
        m_band.resize(static_cast<std::size_t>(width) * 3 * 16);
        return true;
    }
    std::uint8_t* Rows(int, int, std::size_t& pitch) override
    {
        pitch = m_band.size() / 16;
        return m_band.data();
    }
    bool Written(int, int) override { return true; }
    void NoRoom(std::uint64_t) override { noRoom = true; }
    void WaitsForTurn() override { waiting.set_value(); }

    bool hold = false;
    std::promise<void> begun;
    std::shared_future<void> letGo;
    std::promise<void> waiting;
    bool noRoom = false;

private:
    std::vector<std::uint8_t> m_band;
};

} // namespace

// Two progressive decodes of large pictures take turns: the memory the one
// that waited needs is asked for again when its turn comes (the one before
// it held its coefficients meanwhile, and others may have taken memory).
TEST_F(ImageLoadSaveTest, AProgressiveDecodeThatWaitedForItsTurnAsksForItsMemoryAgain)
{
    // 4:4:4, 3400 x 3400: 69 MB of coefficients, enough to take turns.
    const std::string path = m_dir.File("turns.jpg");
    ASSERT_TRUE(WriteTestJpeg(path, 3400, 3400, {true, 1, 1, 0, true, false}));
    HeldRows first;
    first.hold = true;
    std::promise<void> letGo;
    first.letGo = letGo.get_future().share();
    bool firstDecoded = false;
    std::thread a([&] { firstDecoded = DecodeImageRows(path, first); });
    first.begun.get_future().wait();

    HeldRows second;
    std::future<void> waiting = second.waiting.get_future();
    bool secondDecoded = true;
    std::thread b([&] { secondDecoded = DecodeImageRows(path, second); });
    // Past its first check (the machine's memory), waiting for the turn
    // the first holds until it is let go.
    waiting.wait();
    platform::SetAvailableMemoryBytes(std::uint64_t{1} << 20);
    letGo.set_value();
    a.join();
    b.join();
    platform::SetAvailableMemoryBytes(std::nullopt);
    EXPECT_TRUE(firstDecoded);
    EXPECT_FALSE(secondDecoded);
    EXPECT_TRUE(second.noRoom);
}

// Under a real memory limit one group up (a desktop's user slice, a
// container), as the kernel counts it: a picture that does not fit under it
// is refused, never left to the out-of-memory killer, and one that fits
// once the group's file cache (a file read twice: active pages) is taken
// as reclaimable opens.
TEST_F(ImageLoadSaveTest, UnderARealLimitOneGroupUpAPictureOpensOrIsRefusedAsTheKernelCounts)
{
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const std::string path = m_dir.File("photo.jpg");
    ASSERT_TRUE(WriteTestJpeg(path, 4000, 3000, {false, 2, 2, 0, false, false}));
    // 112 MB of file cache, a tenth more than what the picture needs.
    const std::string cached = m_dir.File("cached.bin");
    {
        std::vector<std::uint8_t> chunk(kMiB, 7);
        platform::File file;
        ASSERT_TRUE(file.OpenWrite(cached, platform::FileCreate::Truncate, 0600));
        for (int i = 0; i < 112; ++i)
            ASSERT_TRUE(file.WriteAll(chunk.data(), chunk.size()));
        ASSERT_TRUE(file.Sync());
        ASSERT_TRUE(file.Close());
    }
    struct statfs folder{};
    ASSERT_EQ(::statfs(m_dir.Path().c_str(), &folder), 0);
    constexpr int kOpened = 1;
    constexpr int kRefused = 2;
    struct Case
    {
        const char* name;
        std::uint64_t limit;
        bool readCache;
        int expected;
    };
    const Case cases[] = {
        {"72 MB under a 48 MB limit one group up: refused", 48 * kMiB, false, kRefused},
        {"112 MB of active file cache under a 176 MB limit: opens", 176 * kMiB, true, kOpened},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.readCache && folder.f_type == TMPFS_MAGIC)
        {
            std::printf("skipped: the temporary folder is in memory, its pages are no cache\n");
            continue;
        }
        const testsupport::LimitedMemoryGroups groups(c.limit);
        if (!groups.Made())
            GTEST_SKIP() << groups.Why();
        const testsupport::ChildOutcome outcome = testsupport::RunInChild([&] {
            SetRowThreadCount(1);
            if (!groups.Enter())
                return 4;
            if (c.readCache)
            {
                // The pages the test wrote are charged to its own group: they
                // are dropped and read back twice, into the child's.
                const int fd = ::open(cached.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
                    return 5;
                std::vector<char> buffer(kMiB);
                for (int pass = 0; pass < 2; ++pass)
                {
                    off_t at = 0;
                    ssize_t got = 0;
                    while ((got = ::pread(fd, buffer.data(), buffer.size(), at)) > 0)
                        at += got;
                }
                ::close(fd);
            }
            CImageFileInfo in;
            in.m_path = path;
            CRGBImage image;
            const int loaded = LoadImage(in, image, nullptr, nullptr, {}, false);
            return loaded == 1 ? kOpened : in.m_state == kLoadStateNoMemory ? kRefused : 3;
        });
        // Not killed: the child ended and told its outcome.
        ASSERT_TRUE(outcome.ran);
        EXPECT_EQ(outcome.result, c.expected);
    }
}

// A JPEG's or 8-bit TIFF's rows are converted into the working image while
// they are decoded, each row a piece at a time: the image is, pixel for
// pixel, the whole decode converted through the same tables, and the
// samples' digest is that of the decoded rows, for a picture taller than
// the few bands the decoder fills ahead (its last band short) and wider
// than the piece converted at a time (its last piece short), with and
// without a progress, on one core (the decoding thread converts), two (one
// converter) and all.
TEST_F(ImageLoadSaveTest, ACodecLoadConvertsEveryDecodedRowThroughTheTables)
{
    constexpr int kWidth = 2900;
    constexpr int kHeight = 301;
    CRGBImage picture = Pattern(kWidth, kHeight);
    const std::string jpeg = m_dir.File("tall.jpg");
    const std::string tiff = m_dir.File("tall.tif");
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(jpeg, kImageFileJpeg, kWidth, kHeight, 300.0f),
                                 picture, nullptr, nullptr, {}),
              1);
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(tiff, kImageFileTiff8, kWidth, kHeight, 300.0f),
                                 picture, nullptr, nullptr, {}),
              1);
    // A tone curve of its own per channel, so that a channel or row put in
    // the wrong place shows.
    CRGBGammaTable tables;
    for (int c = 0; c < 3; ++c)
    {
        std::vector<std::uint16_t> curve(CGammaTable::EntryCount);
        for (std::size_t v = 0; v < curve.size(); ++v)
            curve[v] = static_cast<std::uint16_t>(c == 0   ? v * v / 65535
                                                  : c == 1 ? 65535 - v
                                                           : v / 3);
        ASSERT_TRUE(tables[c].SetTable(curve));
    }
    const CRect all(0, 0, kWidth, kHeight);
    for (const std::string& path : {jpeg, tiff})
    {
        SCOPED_TRACE(path);
        CImageEx decoded;
        ASSERT_TRUE(decoded.Load(path));
        CRGBImage expected(kWidth, kHeight);
        ASSERT_TRUE(expected.LoadFromDIB(decoded, all, all, &tables, nullptr));
        std::uint64_t digest = 0;
        for (int y = 0; y < kHeight; ++y)
            digest += SampleRowDigest(y, decoded.GetPixelAddress(0, y), std::size_t{kWidth} * 3);
        for (const int threads : {1, 2, 0})
        {
            SCOPED_TRACE(threads);
            SetRowThreadCount(threads);
            for (const bool withProgress : {false, true})
            {
                SCOPED_TRACE(withProgress ? "with a progress" : "without a progress");
                CallerProgressLog log(true);
                CImageFileInfo in;
                in.m_path = path;
                CRGBImage back = Pattern(5, 4);
                ASSERT_EQ(LoadImage(in, back, &tables, nullptr,
                                    withProgress ? Progress(log) : Progress(), false),
                          1);
                EXPECT_EQ(MaxDifference(expected, back), 0);
                EXPECT_EQ(in.m_samplesDigest, digest);
                ClearReloadImageCache();
            }
        }
    }
    SetRowThreadCount(0);
}

TEST_F(ImageLoadSaveTest, StreamedJpegMatchesTheWholeImageEncoding)
{
    // Taller than the conversion ring, so its slots are reused.
    CRGBImage image = Pattern(70, 150);
    const std::string streamed = m_dir.File("streamed.jpg");
    CImageFileInfo out = OutputRecord(streamed, kImageFileJpeg, 70, 150, 300.0f);
    out.m_jpegQuality = 3;
    ASSERT_EQ(SaveImageByGdiplus(out, image, nullptr, nullptr, {}), 1);

    CImageEx display;
    ASSERT_TRUE(display.Create(70, 150));
    const CRect all(0, 0, 70, 150);
    ASSERT_TRUE(image.CopyRectConverted(display, all, all, nullptr, nullptr, {}, nullptr, nullptr));
    const std::string whole = m_dir.File("whole.jpg");
    ASSERT_TRUE(SaveImageFile({}, kImageFileJpeg, display, whole, 300.0f, 300.0f, 3));
    EXPECT_EQ(testsupport::ReadTextFile(streamed), testsupport::ReadTextFile(whole));
}

TEST_F(ImageLoadSaveTest, Tiff8RoundTripKeepsHighBytes)
{
    CRGBImage image = Pattern(64, 60);
    const std::string path = m_dir.File("out8.tiff");
    CImageFileInfo out = OutputRecord(path, kImageFileTiff8, 64, 60, 240.0f);
    ASSERT_EQ(SaveImageByGdiplus(out, image, nullptr, nullptr, {}), 1);
    CImageFileInfo in;
    in.m_path = path;
    CRGBImage back;
    ASSERT_EQ(LoadImage(in, back, nullptr, nullptr, {}, false), 1);
    EXPECT_EQ(in.m_type, kImageFileTiff8);
    EXPECT_LE(MaxDifference(image, back), 256);
}

TEST_F(ImageLoadSaveTest, ALoadOpensItsFileOnce)
{
    // The probe, the embedded profile and the decoding share one open file;
    // the pixels are those the loaders give when they open the file
    // themselves.
    struct Case
    {
        const char* name;
        ImageFileType type;
    };
    const Case cases[] = {
        {"once16.tif", kImageFileTiff16},
        {"once8.tif", kImageFileTiff8},
        {"once.jpg", kImageFileJpeg},
    };
    const CRGBImage source = Pattern(64, 60);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File(c.name);
        CImageFileInfo out = OutputRecord(path, c.type, 64, 60, 300.0f);
        out.m_iccProfile = std::vector<std::uint8_t>(132, 7);
        CRGBImage image = source;
        ASSERT_EQ(c.type == kImageFileTiff16 ? SaveTiff16(nullptr, out, image, {})
                                             : SaveImageByGdiplus(out, image, nullptr, nullptr, {}),
                  1);

        testsupport::OpenCounter opens(path);
        ASSERT_TRUE(opens.IsWatching());
        CImageFileInfo in;
        in.m_path = path;
        CRGBImage loaded;
        ASSERT_EQ(LoadImage(in, loaded, nullptr, nullptr, {}, false), 1);
        EXPECT_EQ(opens.Take(), 1);
        EXPECT_EQ(in.m_type, c.type);
        EXPECT_EQ(in.m_iccProfile, out.m_iccProfile);

        CRGBImage byPath;
        ASSERT_EQ(c.type == kImageFileTiff16 ? LoadTiffImage(in, byPath, nullptr, nullptr, {})
                                             : LoadImageByGdiplus(in, byPath, nullptr, nullptr, {}),
                  1);
        EXPECT_EQ(MaxDifference(loaded, byPath), 0);
    }
}

TEST_F(ImageLoadSaveTest, FailedSavesKeepTheOldFile)
{
    CRGBImage image = Pattern(64, 60);
    const std::string path = m_dir.File("keep.tif");
    testsupport::WriteTextFile(path, "old contents");

    // Cancelled at the first line report: the new file is discarded.
    CImageFileInfo out = OutputRecord(path, kImageFileTiff16, 64, 60, 300.0f);
    ProgressFunction stop([](double) { return false; });
    CancelWatch tiffWatch(stop);
    EXPECT_EQ(SaveTiff16(nullptr, out, image, tiffWatch.Watched()), 0);
    EXPECT_TRUE(tiffWatch.Cancelled());

    // A resolution below 1 dpi cannot be written.
    CImageFileInfo noDpi = OutputRecord(path, kImageFileTiff16, 64, 60, 0.5f);
    EXPECT_EQ(SaveTiff16(nullptr, noDpi, image, {}), 0);

    // An output size other than the image's.
    CImageFileInfo wrongSize = OutputRecord(path, kImageFileTiff16, 65, 60, 300.0f);
    EXPECT_EQ(SaveTiff16(nullptr, wrongSize, image, {}), 0);

    // An 8-bit save cancelled while converting.
    CImageFileInfo jpeg = OutputRecord(path, kImageFileJpeg, 64, 60, 300.0f);
    CancelWatch jpegWatch(stop);
    EXPECT_EQ(SaveImageByGdiplus(jpeg, image, nullptr, nullptr, jpegWatch.Watched()), 0);
    EXPECT_TRUE(jpegWatch.Cancelled());

    EXPECT_EQ(testsupport::ReadTextFile(path), "old contents");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_dir.Path()))
    {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1u); // no temporary left beside the target
}

TEST_F(ImageLoadSaveTest, SaveWhoseRenameFailsKeepsTarget)
{
    CRGBImage image = Pattern(64, 60);
    // The target is a folder with contents: the rename over it fails.
    const std::string path = m_dir.File("folder.tif");
    fs::create_directory(path);
    testsupport::WriteTextFile(path + "/inside", "x");

    CImageFileInfo out = OutputRecord(path, kImageFileTiff16, 64, 60, 300.0f);
    EXPECT_EQ(SaveTiff16(nullptr, out, image, {}), 0);
    CImageFileInfo jpeg = OutputRecord(path, kImageFileJpeg, 64, 60, 300.0f);
    EXPECT_EQ(SaveImageByGdiplus(jpeg, image, nullptr, nullptr, {}), 0);

    EXPECT_EQ(testsupport::ReadTextFile(path + "/inside"), "x");
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(m_dir.Path()))
    {
        entries += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(entries, 0u);
    EXPECT_GE(m_messages.messages.size(), 1u);

    // A target whose folder is a file cannot even be opened.
    const std::string blocked = m_dir.File("plain") + "/x.tif";
    testsupport::WriteTextFile(m_dir.File("plain"), "file");
    CImageFileInfo bad = OutputRecord(blocked, kImageFileTiff16, 64, 60, 300.0f);
    EXPECT_EQ(SaveTiff16(nullptr, bad, image, {}), 0);
    EXPECT_EQ(testsupport::ReadTextFile(m_dir.File("plain")), "file");
}

TEST_F(ImageLoadSaveTest, LoadFailuresSetState)
{
    CRGBImage image;
    // A missing file: reading its information fails.
    CImageFileInfo missing;
    missing.m_path = m_dir.File("missing.tif");
    EXPECT_EQ(LoadImage(missing, image, nullptr, nullptr, {}, false), 0);
    EXPECT_EQ(missing.m_state, kLoadStateNoInfo);
    EXPECT_EQ(missing.m_error, 1);
    EXPECT_EQ(missing.m_path, m_dir.File("missing.tif"));

    // A header size other than the record's.
    CRGBImage source = Pattern(64, 60);
    const std::string path = m_dir.File("a.tif");
    CImageFileInfo out = OutputRecord(path, kImageFileTiff16, 64, 60, 300.0f);
    ASSERT_EQ(SaveTiff16(nullptr, out, source, {}), 1);
    CImageFileInfo wrong = OutputRecord(path, kImageFileTiff16, 64, 61, 300.0f);
    EXPECT_EQ(LoadTiffImage(wrong, image, nullptr, nullptr, {}), 0);
    EXPECT_EQ(wrong.m_state, kLoadStateOther);

    // A cancelled load: flag set, no error recorded.
    CImageFileInfo in;
    in.m_path = path;
    ProgressFunction stop([](double) { return false; });
    CancelWatch watch(stop);
    EXPECT_EQ(LoadImage(in, image, nullptr, nullptr, watch.Watched(), false), 0);
    EXPECT_TRUE(watch.Cancelled());
    EXPECT_EQ(in.m_error, 0);
}

// The developed rows of a DNG as the reader gives them (before orientation).
std::vector<RGB16> DevelopedRows(const std::string& path, const testsupport::TempDir& dir,
                                 unsigned& width, unsigned& height)
{
    CDNGFile dng;
    std::vector<RGB16> rows;
    if (!dng.Open(path) ||
        !dng.Develop(dir.File("ref_A.raw"), dir.File("ref_C.raw"), dir.File("ref_B.raw"), {}))
    {
        return rows;
    }
    width = dng.GetOutputWidth();
    height = dng.GetOutputHeight();
    rows.resize(std::size_t{width} * height);
    for (unsigned y = 0; y < height; ++y)
    {
        EXPECT_TRUE(dng.GetLine(y, rows.data() + std::size_t{y} * width));
    }
    return rows;
}

TEST_F(ImageLoadSaveTest, DngLoadsThroughTheChainWithOrientation)
{
    struct Case
    {
        int orientation;
        // Where developed pixel i of row n lands, for a W x H development.
        void (*place)(int i, int n, int W, int H, int& x, int& y);
    };
    const Case cases[] = {
        {1,
         [](int i, int n, int, int, int& x, int& y) {
             x = i;
             y = n;
         }},
        {3,
         [](int i, int n, int W, int H, int& x, int& y) {
             x = W - 1 - i;
             y = H - 1 - n;
         }},
        {6,
         [](int i, int n, int, int H, int& x, int& y) {
             x = H - 1 - n;
             y = i;
         }},
        {8,
         [](int i, int n, int W, int, int& x, int& y) {
             x = n;
             y = W - 1 - i;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        testsupport::DngRecipe recipe;
        recipe.samples = 3;
        recipe.width = 80;
        recipe.height = 60;
        testsupport::DngBuilder builder(recipe);
        builder.Ifd0().Shorts(274, {c.orientation});
        const std::string path = m_dir.File("o" + std::to_string(c.orientation) + ".dng");
        ASSERT_TRUE(builder.WriteFile(path));
        unsigned W = 0;
        unsigned H = 0;
        const std::vector<RGB16> rows = DevelopedRows(path, m_dir, W, H);
        ASSERT_FALSE(rows.empty());

        // The record as ReadInfo makes it for a DNG: the size as shown.
        const bool turned = c.orientation >= 5;
        CImageFileInfo in = OutputRecord(path, kImageFileDng, static_cast<int>(turned ? H : W),
                                         static_cast<int>(turned ? W : H), 240.0f);
        CRGBImage image;
        std::vector<double> reported;
        ProgressFunction record([&reported](double v) { reported.push_back(v); });
        CancelWatch watch(record);
        ASSERT_EQ(DevelopDngImage(in, image, watch.Watched()), 1);
        EXPECT_FALSE(watch.Cancelled());
        EXPECT_EQ(in.m_state, kLoadStateDone);
        ASSERT_FALSE(reported.empty());
        EXPECT_LE(reported.back(), 1.0);
        ASSERT_EQ(image.GetWidth(), static_cast<int>(turned ? H : W));
        ASSERT_EQ(image.GetHeight(), static_cast<int>(turned ? W : H));
        const RGB16* p = image.Lock();
        int wrong = 0;
        for (int n = 0; n < static_cast<int>(H); ++n)
        {
            for (int i = 0; i < static_cast<int>(W); ++i)
            {
                int x = 0;
                int y = 0;
                c.place(i, n, static_cast<int>(W), static_cast<int>(H), x, y);
                const RGB16& got = p[static_cast<std::size_t>(y) * image.GetWidth() + x];
                const RGB16& want = rows[static_cast<std::size_t>(n) * W + i];
                wrong += (got.r != want.r || got.g != want.g || got.b != want.b) ? 1 : 0;
            }
        }
        image.Unlock();
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ImageLoadSaveTest, DngRecordOfAnotherSizeFails)
{
    testsupport::DngRecipe recipe;
    recipe.samples = 3;
    recipe.width = 64;
    recipe.height = 56;
    const std::string path = m_dir.File("size.dng");
    ASSERT_TRUE(testsupport::DngBuilder(recipe).WriteFile(path));
    CImageFileInfo in = OutputRecord(path, kImageFileDng, 64, 57, 240.0f);
    CRGBImage image;
    EXPECT_EQ(DevelopDngImage(in, image, {}), 0);
    EXPECT_EQ(in.m_state, kLoadStateOther);

    // Cancelled during development.
    in.m_height = 56;
    ProgressFunction stop([](double) { return false; });
    CancelWatch watch(stop);
    EXPECT_EQ(DevelopDngImage(in, image, watch.Watched()), 0);
    EXPECT_TRUE(watch.Cancelled());
}

TEST_F(ImageLoadSaveTest, RestoredImageIsNotReadFromItsFile)
{
    CRGBImage onDisk = Pattern(64, 60);
    const std::string path = m_dir.File("cached.tif");
    CImageFileInfo out = OutputRecord(path, kImageFileTiff16, 64, 60, 300.0f);
    ASSERT_EQ(SaveTiff16(nullptr, out, onDisk, {}), 1);

    // A cache entry for the unchanged file with other pixels wins.
    CRGBImage cached(64, 60);
    ASSERT_TRUE(
        StoreReloadImage(cached, path, {kImageFileTiff16, 64, 60, 123.0f, 123.0f}, nullptr));
    CImageFileInfo in;
    in.m_path = path;
    CRGBImage image;
    ASSERT_EQ(LoadImage(in, image, nullptr, nullptr, {}, false), 1);
    EXPECT_EQ(in.m_state, kLoadStateDone);
    EXPECT_EQ(in.m_xResolution, 123.0f);
    EXPECT_EQ(MaxDifference(image, cached), 0);

    // A touched file no longer matches: it is read again.
    struct stat st
    {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    struct timeval times[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec - 5, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
    ASSERT_EQ(LoadImage(in, image, nullptr, nullptr, {}, false), 1);
    EXPECT_EQ(MaxDifference(image, onDisk), 0);
}

} // namespace
