#include "core/ImageEx.h"

#include "core/ImageCodecSupport.h"
#include "core/ImageFileProbe.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/ImageCodecFixtures.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

using namespace imagefixtures;
using coretest::SamePixels;
using testsupport::TempDir;

namespace {

CImageEx NoiseImage(int width, int height, std::uint32_t seed)
{
    CImageEx image;
    EXPECT_TRUE(image.Create(width, height));
    FillNoise(image, seed);
    return image;
}

// Largest difference of one channel between the image and interleaved
// R, G, B (or grey, components = 1) samples of the same size.
int MaxDifference(const CImageEx& image, const std::vector<std::uint8_t>& samples, int components)
{
    int worst = 0;
    std::size_t i = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x, i += components)
        {
            const std::uint8_t* bgr = image.GetPixelAddress(x, y);
            for (int c = 0; c < 3; ++c)
            {
                const int expected = samples[i + (components == 1 ? 0 : c)];
                worst = std::max(worst, std::abs(bgr[2 - c] - expected));
            }
        }
    return worst;
}

// --- Round trips through SaveImageFile -----------------------------------------

TEST(CImageExLoad, TiffRoundTripIsExact)
{
    TempDir dir;
    // Widths whose rows need 0, 1, 2 and 3 bytes of padding.
    for (const auto& [width, height] : {std::pair{1, 1}, {4, 3}, {37, 23}, {66, 5}, {3, 40}})
    {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const CImageEx source = NoiseImage(width, height, static_cast<std::uint32_t>(width));
        const std::string path = dir.File("rt.tif");
        ASSERT_TRUE(SaveImageFile({}, kImageFileTiff8, source, path, 300.0f, 240.0f, 2));
        CImageEx loaded;
        ASSERT_TRUE(loaded.Load(path));
        EXPECT_TRUE(SamePixels(source, loaded));
        EXPECT_FLOAT_EQ(loaded.GetXDpi(), 300.0f);
        EXPECT_FLOAT_EQ(loaded.GetYDpi(), 240.0f);
    }
}

TEST(CImageExLoad, JpegAtLevel4RoundTripsWithinTolerance)
{
    TempDir dir;
    const int width = 61;
    const int height = 29;
    const std::vector<std::uint8_t> rgb = SmoothSamples(width, height, 3);
    CImageEx source;
    ASSERT_TRUE(source.Create(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const std::uint8_t* in = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            std::uint8_t* out = source.GetPixelAddress(x, y);
            out[0] = in[2], out[1] = in[1], out[2] = in[0];
        }
    const std::string path = dir.File("rt.jpg");
    ASSERT_TRUE(SaveImageFile({}, kImageFileJpeg, source, path, 150.0f, 150.0f, 4));
    CImageEx loaded;
    ASSERT_TRUE(loaded.Load(path));
    ASSERT_EQ(loaded.GetWidth(), width);
    ASSERT_EQ(loaded.GetHeight(), height);
    // Quality 100 with 4:2:0 chroma on a smooth ramp: one or two levels.
    // A swap of red and blue would be off by 50.
    EXPECT_LE(MaxDifference(loaded, rgb, 3), 2);
    EXPECT_FLOAT_EQ(loaded.GetXDpi(), 150.0f);
}

// --- Files of other writers --------------------------------------------------

TEST(CImageExLoad, TiffLayoutsOfOtherWriters)
{
    const std::uint32_t w = 40;
    const std::uint32_t h = 20;
    const std::vector<std::uint8_t> rgb = NoiseBytes(w * h * 3, 5);
    const std::vector<std::uint8_t> grey = NoiseBytes(w * h, 6);
    std::vector<std::uint16_t> rgb16(w * h * 3);
    for (std::size_t i = 0; i < rgb16.size(); ++i)
        rgb16[i] = static_cast<std::uint16_t>(rgb[i] << 8 | (255 - rgb[i]));
    struct Case
    {
        const char* name;
        TiffFixture fixture;
        int components; // of the expected samples: 3 rgb, 1 grey
    };
    const Case cases[] = {
        {"one strip", {.width = w, .height = h, .rowsPerStrip = h, .samples8 = rgb}, 3},
        {"strips of 3 rows", {.width = w, .height = h, .rowsPerStrip = 3, .samples8 = rgb}, 3},
        {"LZW", {.width = w, .height = h, .compression = COMPRESSION_LZW, .samples8 = rgb}, 3},
        {"Deflate",
         {.width = w, .height = h, .compression = COMPRESSION_ADOBE_DEFLATE, .samples8 = rgb},
         3},
        {"PackBits",
         {.width = w, .height = h, .compression = COMPRESSION_PACKBITS, .samples8 = rgb},
         3},
        {"tiles hanging over both edges",
         {.width = w, .height = h, .tileSide = 16, .samples8 = rgb},
         3},
        {"big-endian", {.width = w, .height = h, .bigEndian = true, .samples8 = rgb}, 3},
        {"16-bit keeps the high byte",
         {.width = w, .height = h, .bits = 16, .samples16 = rgb16},
         3},
        {"16-bit big-endian, LZW",
         {.width = w,
          .height = h,
          .bits = 16,
          .compression = COMPRESSION_LZW,
          .bigEndian = true,
          .samples16 = rgb16},
         3},
        {"greyscale",
         {.width = w,
          .height = h,
          .samples = 1,
          .photometric = PHOTOMETRIC_MINISBLACK,
          .samples8 = grey},
         1},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("layout.tif");
        ASSERT_TRUE(WriteTiff(path, c.fixture));
        CImageEx image;
        ASSERT_TRUE(image.Load(path));
        ASSERT_EQ(image.GetWidth(), static_cast<int>(w));
        ASSERT_EQ(image.GetHeight(), static_cast<int>(h));
        EXPECT_EQ(MaxDifference(image, c.components == 1 ? grey : rgb, c.components), 0);
    }
}

TEST(CImageExLoad, JpegCompressedYCbCrTiff)
{
    TempDir dir;
    const std::vector<std::uint8_t> rgb = SmoothSamples(48, 32, 3);
    const std::string path = dir.File("ycc.tif");
    ASSERT_TRUE(WriteTiff(path, {.width = 48,
                                 .height = 32,
                                 .photometric = PHOTOMETRIC_YCBCR,
                                 .compression = COMPRESSION_JPEG,
                                 .rowsPerStrip = 16,
                                 .samples8 = rgb}));
    CImageEx image;
    ASSERT_TRUE(image.Load(path));
    EXPECT_LE(MaxDifference(image, rgb, 3), 8); // libtiff writes quality 75
}

TEST(CImageExLoad, AProbedFileDecodesFromItsOpenFile)
{
    // The file is removed after the probe and its name given to other
    // bytes: a decoder that opened the name again would fail or differ.
    const std::vector<std::uint8_t> rgb = NoiseBytes(40 * 24 * 3, 9);
    const std::vector<std::uint8_t> grey = NoiseBytes(40 * 24, 10);
    const std::vector<std::uint8_t> icc = NoiseBytes(300, 11);
    struct Case
    {
        const char* name;
        bool jpeg;
        JpegFixture jpegFixture;
        TiffFixture tiffFixture;
    };
    const Case cases[] = {
        {"jpeg with profile and EXIF",
         true,
         {.width = 40, .height = 24, .exif = MakeExif(6, 300, 300, 2), .icc = icc},
         {}},
        {"progressive greyscale jpeg",
         true,
         {.width = 40, .height = 24, .inSpace = JCS_GRAYSCALE, .components = 1, .progressive = true},
         {}},
        {"tiff with profile", false, {}, {.width = 40, .height = 24, .icc = icc, .samples8 = rgb}},
        {"tiled greyscale tiff",
         false,
         {},
         {.width = 40,
          .height = 24,
          .samples = 1,
          .photometric = PHOTOMETRIC_MINISBLACK,
          .tileSide = 16,
          .samples8 = grey}},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.jpeg ? "probed.jpg" : "probed.tif");
        ASSERT_TRUE(c.jpeg ? WriteJpeg(path, c.jpegFixture) : WriteTiff(path, c.tiffFixture));
        CImageEx byName;
        ASSERT_TRUE(byName.Load(path, 20));
        std::vector<std::uint8_t> profile;
        LoadEmbeddedProfile(path, profile);
        ImageProbeResult unkept;
        const bool accepted = ProbeImageFile(path, unkept);

        ImageProbeResult probe;
        ProbedImageFile opened;
        EXPECT_EQ(ProbeImageFile(path, probe, &opened), accepted);
        ASSERT_TRUE(opened.IsOpen());
        EXPECT_EQ(probe.profile, profile);
        EXPECT_EQ(probe.orientation, unkept.orientation);
        ASSERT_EQ(std::remove(path.c_str()), 0);
        WriteBytes(path, "II*\0 not the probed file");

        CImageEx decoded;
        ASSERT_TRUE(decoded.Load(std::move(opened), 20));
        EXPECT_FALSE(opened.IsOpen()); // the file is closed after its decoding
        EXPECT_TRUE(SamePixels(decoded, byName));
        EXPECT_EQ(decoded.GetXDpi(), byName.GetXDpi());
        EXPECT_EQ(decoded.GetYDpi(), byName.GetYDpi());

        // Nothing left to decode.
        EXPECT_FALSE(decoded.Load(std::move(opened)));
        EXPECT_TRUE(decoded.IsNull());
    }
}

// A decode tells the share of it done, for a thread that shows the
// progress of a load: rising, a share on the way (not only all of it at the
// end), all of it at the end. A progressive JPEG is read whole before its
// first row is made: the share of the file read counts on the way, before
// the image exists. What is reported leaves the pixels as they are.
TEST(CImageExLoad, DecodeTellsTheShareOfItDoneOnTheWay)
{
    TempDir dir;
    const int w = 96;
    const int h = 300;
    const std::vector<std::uint8_t> rgb = NoiseBytes(static_cast<std::size_t>(w) * h * 3, 7);
    const std::string baseline = dir.File("baseline.jpg");
    const std::string progressive = dir.File("progressive.jpg");
    const std::string strips = dir.File("strips.tif");
    const std::string tiles = dir.File("tiles.tif");
    ASSERT_TRUE(WriteJpeg(baseline, {.width = w, .height = h, .samples = rgb}));
    ASSERT_TRUE(WriteJpeg(progressive, {.width = w, .height = h, .progressive = true, .samples = rgb}));
    ASSERT_TRUE(WriteTiff(strips, {.width = w, .height = h, .rowsPerStrip = 16, .samples8 = rgb}));
    ASSERT_TRUE(WriteTiff(tiles, {.width = w, .height = h, .tileSide = 32, .samples8 = rgb}));
    struct Case
    {
        const char* name;
        const std::string& path;
        int maxSide;
        bool readBeforeRows;
    };
    const Case cases[] = {
        {"baseline JPEG", baseline, 0, false},
        {"baseline JPEG, reduced", baseline, 40, false},
        {"progressive JPEG", progressive, 0, true},
        {"progressive JPEG, reduced", progressive, 40, true},
        {"TIFF strips", strips, 0, false},
        {"TIFF tiles", tiles, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CImageEx loaded;
        std::vector<double> shares;
        bool sharedBeforeRows = false;
        ProgressFunction record([&](double share) {
            shares.push_back(share);
            sharedBeforeRows = sharedBeforeRows || (loaded.IsNull() && share > 0.0 && share < 1.0);
        });
        ASSERT_TRUE(loaded.Load(c.path, c.maxSide, record));
        ASSERT_FALSE(shares.empty());
        EXPECT_EQ(shares.back(), 1.0);
        EXPECT_TRUE(std::adjacent_find(shares.begin(), shares.end(), std::greater_equal<>()) ==
                    shares.end())
            << testing::PrintToString(shares);
        EXPECT_TRUE(std::any_of(shares.begin(), shares.end(),
                                [](double share) { return share > 0.0 && share < 1.0; }))
            << testing::PrintToString(shares);
        EXPECT_EQ(sharedBeforeRows, c.readBeforeRows) << testing::PrintToString(shares);

        CImageEx quiet;
        ASSERT_TRUE(quiet.Load(c.path, c.maxSide));
        EXPECT_TRUE(SamePixels(loaded, quiet));
    }
}

// A false answer ends the decode, while the file is read or while its rows
// are made: the load fails and leaves the image empty.
TEST(CImageExLoad, DecodeStopsWhenItsProgressSaysSo)
{
    TempDir dir;
    const std::string baseline = dir.File("baseline.jpg");
    const std::string progressive = dir.File("progressive.jpg");
    const std::string tiff = dir.File("strips.tif");
    ASSERT_TRUE(WriteJpeg(baseline, {.width = 64, .height = 200}));
    ASSERT_TRUE(WriteJpeg(progressive, {.width = 64, .height = 200, .progressive = true}));
    ASSERT_TRUE(WriteTiff(tiff, {.width = 64, .height = 200, .rowsPerStrip = 8}));
    for (const std::string& path : {baseline, progressive, tiff})
    {
        SCOPED_TRACE(path);
        int reports = 0;
        ProgressFunction stop([&](double) {
            ++reports;
            return false;
        });
        CImageEx loaded;
        EXPECT_FALSE(loaded.Load(path, 0, stop));
        EXPECT_TRUE(loaded.IsNull());
        EXPECT_EQ(reports, 1);
    }
}

TEST(CImageExLoad, JpegColourSpaces)
{
    struct Case
    {
        const char* name;
        JpegFixture fixture;
        bool loads;
    };
    const Case cases[] = {
        {"YCbCr", {.width = 40, .height = 24, .quality = 98}, true},
        {"stored RGB", {.width = 40, .height = 24, .storeRgb = true, .quality = 98}, true},
        {"progressive", {.width = 40, .height = 24, .quality = 98, .progressive = true}, true},
        {"greyscale",
         {.width = 40, .height = 24, .inSpace = JCS_GRAYSCALE, .components = 1, .quality = 98},
         true},
        {"CMYK", {.width = 40, .height = 24, .inSpace = JCS_CMYK, .components = 4}, false},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("cs.jpg");
        ASSERT_TRUE(WriteJpeg(path, c.fixture));
        CImageEx image;
        ASSERT_EQ(image.Load(path), c.loads);
        if (!c.loads)
        {
            EXPECT_TRUE(image.IsNull());
            continue;
        }
        const auto samples = SmoothSamples(c.fixture.width, c.fixture.height, c.fixture.components);
        EXPECT_LE(MaxDifference(image, samples, c.fixture.components), 3);
    }
}

TEST(CImageExLoad, ResolutionComesFromTheFile)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        bool jpeg;
        JpegFixture jpegFixture;
        TiffFixture tiffFixture;
        float x;
        float y;
    };
    const Case cases[] = {
        {"JPEG dots per cm",
         true,
         {.densityUnit = 2, .xDensity = 100, .yDensity = 40},
         {},
         254.0f,
         101.6f},
        {"JPEG aspect only", true, {.densityUnit = 0}, {}, 96.0f, 96.0f},
        {"JPEG EXIF only",
         true,
         {.jfif = false, .exif = MakeExif(1, 350, 350, 2)},
         {},
         350.0f,
         350.0f},
        {"TIFF inch",
         false,
         {},
         {.writeResolution = true, .xResolution = 300.0f, .yResolution = 72.0f},
         300.0f,
         72.0f},
        {"TIFF without", false, {}, {}, 96.0f, 96.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("res.img");
        ASSERT_TRUE(c.jpeg ? WriteJpeg(path, c.jpegFixture) : WriteTiff(path, c.tiffFixture));
        CImageEx image;
        image.SetResolution(1.0f, 1.0f);
        ASSERT_TRUE(image.Load(path));
        EXPECT_FLOAT_EQ(image.GetXDpi(), c.x);
        EXPECT_FLOAT_EQ(image.GetYDpi(), c.y);
    }
}

TEST(CImageExLoad, OrientationIsNotApplied)
{
    TempDir dir;
    const std::string jpeg = dir.File("o.jpg");
    ASSERT_TRUE(WriteJpeg(
        jpeg, {.width = 30, .height = 10, .jfif = false, .exif = MakeExif(6, 72, 72, 2)}));
    const std::string tiff = dir.File("o.tif");
    ASSERT_TRUE(WriteTiff(tiff, {.width = 30, .height = 10, .orientation = 6}));
    for (const std::string& path : {jpeg, tiff})
    {
        CImageEx image;
        ASSERT_TRUE(image.Load(path));
        EXPECT_EQ(image.GetWidth(), 30);
        EXPECT_EQ(image.GetHeight(), 10);
    }
}

// libjpeg scales by 1/2, 1/4 or 1/8 while decoding; the smallest scale whose
// longer side still reaches maxSide is used.
TEST(CImageExLoad, ReducedJpegDecode)
{
    TempDir dir;
    const std::string jpeg = dir.File("big.jpg");
    ASSERT_TRUE(WriteJpeg(jpeg, {.width = 400, .height = 300}));
    const std::string portrait = dir.File("tall.jpg");
    ASSERT_TRUE(WriteJpeg(portrait, {.width = 300, .height = 400}));
    struct Case
    {
        const std::string* path;
        int maxSide;
        int width;
        int height;
    };
    const Case cases[] = {
        {&jpeg, 0, 400, 300},       {&jpeg, 401, 400, 300},    {&jpeg, 400, 400, 300},
        {&jpeg, 201, 400, 300},     {&jpeg, 200, 200, 150},    {&jpeg, 150, 200, 150},
        {&jpeg, 100, 100, 75},      {&jpeg, 50, 50, 38},       {&jpeg, 1, 50, 38},
        {&portrait, 160, 150, 200}, {&portrait, 100, 75, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << *c.path << " maxSide " << c.maxSide);
        CImageEx image;
        ASSERT_TRUE(image.Load(*c.path, c.maxSide));
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
    }
    // A TIFF is always read whole.
    const std::string tiff = dir.File("big.tif");
    ASSERT_TRUE(WriteTiff(tiff, {.width = 400, .height = 300}));
    CImageEx image;
    ASSERT_TRUE(image.Load(tiff, 100));
    EXPECT_EQ(image.GetWidth(), 400);
}

// --- Refusals and damaged files ----------------------------------------------

TEST(CImageExLoad, RefusedFilesLeaveTheImageEmpty)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        bool jpeg;
        JpegFixture jpegFixture;
        TiffFixture tiffFixture;
        std::string raw; // written as is when not empty
    };
    const Case cases[] = {
        {"palette TIFF", false, {}, {.samples = 1, .photometric = PHOTOMETRIC_PALETTE}, ""},
        {"separate planes", false, {}, {.planar = PLANARCONFIG_SEPARATE}, ""},
        {"RGB with alpha", false, {}, {.samples = 4}, ""},
        {"16-bit greyscale",
         false,
         {},
         {.bits = 16, .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK},
         ""},
        {"JPEG wider than 32767", true, {.width = 32768, .height = 2}, {}, ""},
        {"not an image", false, {}, {}, "hello"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("refused.img");
        if (!c.raw.empty())
            WriteBytes(path, c.raw);
        else
            ASSERT_TRUE(c.jpeg ? WriteJpeg(path, c.jpegFixture) : WriteTiff(path, c.tiffFixture));
        CImageEx image = NoiseImage(5, 5, 1);
        EXPECT_FALSE(image.Load(path));
        EXPECT_TRUE(image.IsNull());
    }
    CImageEx image = NoiseImage(5, 5, 1);
    EXPECT_FALSE(image.Load(dir.File("missing.jpg")));
    EXPECT_TRUE(image.IsNull());
}

// Every proper prefix of a JPEG lacks at least its end-of-image marker; none
// may load (libjpeg would pad the picture with grey) or read out of bounds.
TEST(CImageExLoad, TruncatedJpegFailsCleanly)
{
    TempDir dir;
    const std::string whole = dir.File("whole.jpg");
    ASSERT_TRUE(WriteJpeg(whole, {.width = 48, .height = 40, .progressive = true}));
    const std::string bytes = ReadBytes(whole);
    const std::string path = dir.File("cut.jpg");
    for (std::size_t length = 0; length < bytes.size();
         length += (length + 8 < bytes.size() ? 5 : 1))
    {
        SCOPED_TRACE(length);
        WriteBytes(path, bytes.substr(0, length));
        CImageEx image;
        EXPECT_FALSE(image.Load(path));
        EXPECT_TRUE(image.IsNull());
    }
    CImageEx image;
    EXPECT_TRUE(image.Load(whole));
}

// A header that claims more rows or columns than the data holds: the end
// of the image comes early (libjpeg: "premature end of data segment", and
// it would pad the rest with grey). Refused like a file cut short, at full
// size and reduced, single-scan or progressive; a damaged file of a few
// hundred bytes claiming 30000 x 20000 pixels is refused by the reduced
// decode of the program's first look, while a complete picture of that
// size passes it.
TEST(CImageExLoad, JpegWhoseDataEndsBeforeItsFrameFails)
{
    TempDir dir;
    const std::string whole = dir.File("whole.jpg");
    const std::string path = dir.File("claims.jpg");
    struct Claim
    {
        std::uint16_t width, height;
        bool loads;
    };
    const Claim claims[] = {
        {48, 40, true}, {48, 400, false}, {480, 40, false}, {30000, 20000, false}};
    for (const bool progressive : {false, true})
    {
        ASSERT_TRUE(WriteJpeg(whole, {.width = 48, .height = 40, .progressive = progressive}));
        const std::string bytes = ReadBytes(whole);
        for (const Claim& claim : claims)
        {
            WriteBytes(path, testsupport::ClaimJpegSize(bytes, claim.width, claim.height));
            for (const int maxSide : {0, 1})
            {
                // The full size of the largest claim is the working image's
                // business (a first look refuses the file before it).
                if (claim.width > 10000 && maxSide == 0)
                    continue;
                SCOPED_TRACE(testing::Message() << claim.width << " x " << claim.height
                                                << (progressive ? " progressive" : "")
                                                << " max side " << maxSide);
                CImageEx image;
                EXPECT_EQ(image.Load(path, maxSide), claim.loads);
                EXPECT_EQ(image.IsNull(), !claim.loads);
            }
        }
    }

    // 30000 x 20000 pixels of one colour, complete: about 10 MB.
    const std::string large = dir.File("large.jpg");
    ASSERT_TRUE(WriteJpeg(large, {.width = 30000,
                                  .height = 20000,
                                  .quality = 75,
                                  .samples = std::vector<std::uint8_t>(30000 * 3, 140),
                                  .repeatFirstRow = true}));
    CImageEx image;
    ASSERT_TRUE(image.Load(large, 1));
    EXPECT_EQ(image.GetWidth(), 3750);
    EXPECT_EQ(image.GetHeight(), 2500);
    EXPECT_NEAR(*image.GetPixelAddress(1234, 2345), 140, 1);
}

// The offset of the n-th start-of-scan marker (from 1): the end of the
// data of scan n - 1; npos when the file has fewer scans.
std::size_t ScanStart(const std::string& jpeg, std::size_t n)
{
    std::size_t found = 0;
    for (std::size_t at = 2; at + 1 < jpeg.size(); ++at)
    {
        if (static_cast<unsigned char>(jpeg[at]) == 0xFF &&
            static_cast<unsigned char>(jpeg[at + 1]) == 0xDA && ++found == n)
            return at;
    }
    return std::string::npos;
}

std::size_t SecondScan(const std::string& jpeg)
{
    return ScanStart(jpeg, 2);
}

// The bytes after the header of a JPEG and the least its claimed picture
// needs (JpegLeastDataBytes), as the decode compares them.
struct DataAndBound
{
    std::uint64_t data = 0;
    std::uint64_t bound = 0;
};
DataAndBound ReadDataAndBound(const std::string& path)
{
    imagecodec::OpenedImage opened;
    DataAndBound out;
    if (imagecodec::OpenImage(path, opened) && opened.jpeg)
    {
        out.data = imagecodec::JpegScanDataBytes(*opened.jpeg);
        out.bound = imagecodec::JpegLeastDataBytes(opened.jpeg->cinfo);
    }
    return out;
}

// Every kind of JPEG - baseline and progressive, 4:4:4, 4:2:2 and 4:2:0,
// with and without restart markers - needs data for the picture its frame
// claims: complete files pass the bound and decode as the samples they
// were made of; the same data claiming 30000 x 20000 pixels (also padded
// after its end or between its scans), and files cut after their first
// scan or in the middle, are refused, the claimed ones because their scans'
// data is shorter than the bound, before the decoder takes
// anything of the claimed size (the coefficient buffer of a progressive
// file would be 1.7 to 3.4 GB): a child process loading one at full size
// and reduced grows by far less than that.
TEST(CImageExLoad, EveryKindOfJpegNeedsTheDataOfItsClaimedPicture)
{
    TempDir dir;
    struct Sampling
    {
        const char* name;
        int h, v;
    };
    const Sampling samplings[] = {{"4:4:4", 1, 1}, {"4:2:2", 2, 1}, {"4:2:0", 2, 2}};
    const std::string whole = dir.File("whole.jpg");
    const std::string claim = dir.File("claim.jpg");
    const std::string cut = dir.File("cut.jpg");
    constexpr int kWidth = 96;
    constexpr int kHeight = 64;
    const std::vector<std::uint8_t> samples = SmoothSamples(kWidth, kHeight, 3);
    for (const bool progressive : {false, true})
        for (const Sampling& sampling : samplings)
            for (const unsigned restart : {0u, 2u})
            {
                SCOPED_TRACE(testing::Message() << (progressive ? "progressive " : "baseline ")
                                                << sampling.name << " restart " << restart);
                ASSERT_TRUE(WriteJpeg(whole, {.width = kWidth,
                                              .height = kHeight,
                                              .progressive = progressive,
                                              .lumaH = sampling.h,
                                              .lumaV = sampling.v,
                                              .restartInterval = restart,
                                              .samples = samples}));
                const DataAndBound complete = ReadDataAndBound(whole);
                EXPECT_GT(complete.bound, 0u);
                EXPECT_LE(complete.bound, complete.data);
                for (const int maxSide : {0, 1})
                {
                    CImageEx image;
                    ASSERT_TRUE(image.Load(whole, maxSide));
                    if (maxSide == 0)
                        EXPECT_LE(MaxDifference(image, samples, 3), 12);
                    else
                        EXPECT_EQ(image.GetWidth(), kWidth / 8);
                }

                const std::string bytes = ReadBytes(whole);
                WriteBytes(claim, testsupport::ClaimJpegSize(bytes, 30000, 20000));
                const DataAndBound claimed = ReadDataAndBound(claim);
                EXPECT_LT(claimed.data, claimed.bound) << "the claim's data passes for complete";
                // Padding after the end of image, or in a comment between
                // the scans, holds none of the picture: 8 MB of it, more
                // than any of these claims needs, changes nothing.
                const std::string claimed30000 = ReadBytes(claim);
                const std::size_t secondScan = SecondScan(claimed30000);
                const std::string padding(std::size_t{8} << 20, '\x55');
                std::string comments;
                for (std::size_t at = 0; at < padding.size(); at += 65000)
                    comments += std::string("\xFF\xFE\xFD\xEA") + padding.substr(at, 65000);
                const std::string padded[] = {
                    claimed30000,
                    claimed30000 + padding,
                    secondScan == std::string::npos
                        ? claimed30000 + padding
                        : claimed30000.substr(0, secondScan) + comments +
                              claimed30000.substr(secondScan)};
                for (const std::string& variant : padded)
                {
                    WriteBytes(claim, variant);
                    const DataAndBound paddedClaim = ReadDataAndBound(claim);
                    EXPECT_LT(paddedClaim.data, paddedClaim.bound);
                    const testsupport::ChildOutcome outcome = testsupport::RunInChild([&claim] {
                        CImageEx reduced;
                        CImageEx full;
                        return (reduced.Load(claim, 1) ? 1 : 0) + (full.Load(claim, 0) ? 2 : 0);
                    });
                    ASSERT_TRUE(outcome.ran);
                    EXPECT_EQ(outcome.result, 0) << "a claimed picture was decoded";
                    EXPECT_LT(outcome.peakGrowth, std::int64_t{300} << 20);
                }

                // Cut after the first scan and in the middle of the data.
                std::vector<std::size_t> ends = {bytes.size() / 2};
                if (progressive)
                {
                    ASSERT_NE(SecondScan(bytes), std::string::npos);
                    ends.push_back(SecondScan(bytes));
                }
                for (const std::size_t end : ends)
                {
                    SCOPED_TRACE(testing::Message() << "cut at " << end << " of " << bytes.size());
                    WriteBytes(cut, bytes.substr(0, end));
                    for (const int maxSide : {0, 1})
                    {
                        CImageEx image;
                        EXPECT_FALSE(image.Load(cut, maxSide));
                        EXPECT_TRUE(image.IsNull());
                    }
                }
            }
}

// The early look of a progressive JPEG is its decode at 1/8 from the
// scans that give every component its DC (libjpeg's simple progression:
// the first scan, DC of all components less its last bit): within a level
// or two of the whole file's decode at 1/8, and still given by a file cut
// after those scans, which a whole decode refuses. A baseline file's early
// look is its decode at 1/8.
TEST(CImageExLoad, EarlyLookOfAProgressiveJpegComesFromItsDcScans)
{
    TempDir dir;
    const std::string path = dir.File("look.jpg");
    const std::string cut = dir.File("cut.jpg");
    for (const bool progressive : {true, false})
        for (const int lumaH : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << (progressive ? "progressive" : "baseline")
                                            << " luma " << lumaH);
            ASSERT_TRUE(WriteJpeg(path, {.width = 160,
                                         .height = 96,
                                         .progressive = progressive,
                                         .lumaH = lumaH,
                                         .lumaV = lumaH}));
            CImageEx whole;
            CImageEx early;
            ASSERT_TRUE(whole.Load(path, 1));
            ASSERT_TRUE(early.LoadEarlyLook(path));
            ASSERT_EQ(early.GetWidth(), 20);
            ASSERT_EQ(early.GetHeight(), 12);
            int worst = 0;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 20; ++x)
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(early.GetPixelAddress(x, y)[c] -
                                                         whole.GetPixelAddress(x, y)[c]));
            EXPECT_LE(worst, progressive ? 2 : 0);
            if (!progressive)
                continue;
            const std::string bytes = ReadBytes(path);
            ASSERT_NE(ScanStart(bytes, 3), std::string::npos);
            WriteBytes(cut, bytes.substr(0, ScanStart(bytes, 3)));
            EXPECT_TRUE(early.LoadEarlyLook(cut));
            EXPECT_FALSE(whole.Load(cut, 1));
            // Cut inside the DC scan: nothing to show.
            WriteBytes(cut, bytes.substr(0, SecondScan(bytes) - 20));
            EXPECT_FALSE(early.LoadEarlyLook(cut));
        }
}

TEST(CImageExLoad, TruncatedTiffFailsCleanly)
{
    TempDir dir;
    const std::string whole = dir.File("whole.tif");
    for (const TiffFixture& fixture :
         {TiffFixture{.width = 30, .height = 20, .rowsPerStrip = 4},
          TiffFixture{.width = 30, .height = 20, .compression = COMPRESSION_LZW},
          TiffFixture{.width = 40, .height = 20, .tileSide = 16}})
    {
        ASSERT_TRUE(WriteTiff(whole, fixture));
        const std::string bytes = ReadBytes(whole);
        const std::string path = dir.File("cut.tif");
        // libtiff writes the image data before the directory: a file cut
        // anywhere in its first half has lost pixels or its directory.
        for (std::size_t length = 0; length < bytes.size(); length += 7)
        {
            SCOPED_TRACE(length);
            WriteBytes(path, bytes.substr(0, length));
            CImageEx image;
            const bool loaded = image.Load(path);
            if (length < bytes.size() / 2)
            {
                EXPECT_FALSE(loaded);
            }
            EXPECT_EQ(loaded, !image.IsNull());
        }
    }
}

// A file opened by the probe and cut short by another program before its
// pixels are read: the reads past the new end fail the decode and nothing
// is written outside libtiff's buffers (AddressSanitizer).
TEST(CImageExLoad, AFileShrunkAfterItsProbeFailsCleanly)
{
    TempDir dir;
    const std::string path = dir.File("shrinking.tif");
    for (const TiffFixture& fixture :
         {TiffFixture{.width = 300, .height = 200, .rowsPerStrip = 200},
          TiffFixture{.width = 300, .height = 200, .rowsPerStrip = 8},
          TiffFixture{.width = 300, .height = 200, .compression = COMPRESSION_LZW},
          TiffFixture{.width = 64, .height = 64, .tileSide = 32}})
    {
        ASSERT_TRUE(WriteTiff(path, fixture));
        ImageProbeResult probe;
        ProbedImageFile opened;
        ASSERT_TRUE(ProbeImageFile(path, probe, &opened));
        std::filesystem::resize_file(path, 16);
        CImageEx image;
        EXPECT_FALSE(image.Load(std::move(opened)));
        EXPECT_TRUE(image.IsNull());
    }
}

// Random damage anywhere in a file: whatever the outcome, no read out of
// bounds (AddressSanitizer) and a consistent image.
TEST(CImageExLoad, DamagedFilesNeverReadOutOfBounds)
{
    TempDir dir;
    const std::string jpeg = dir.File("d.jpg");
    ASSERT_TRUE(WriteJpeg(
        jpeg,
        {.width = 40, .height = 24, .exif = MakeExif(6, 72, 72, 2), .icc = NoiseBytes(500, 3)}));
    const std::string tiff = dir.File("d.tif");
    ASSERT_TRUE(WriteTiff(tiff, {.width = 40,
                                 .height = 24,
                                 .compression = COMPRESSION_LZW,
                                 .writeResolution = true,
                                 .xResolution = 300.0f,
                                 .yResolution = 300.0f,
                                 .icc = NoiseBytes(500, 4)}));
    for (const std::string& source : {jpeg, tiff})
    {
        const std::string original = ReadBytes(source);
        const std::string path = dir.File(source == jpeg ? "bad.jpg" : "bad.tif");
        for (std::uint32_t seed = 1; seed <= 150; ++seed)
        {
            SCOPED_TRACE(testing::Message() << source << " seed " << seed);
            std::string bytes = original;
            const auto noise = NoiseBytes(8, seed);
            for (int k = 0; k < 4; ++k)
            {
                // Keep the signature so that the damaged file reaches the codec.
                const std::size_t at =
                    4 + (std::size_t{noise[2 * k]} << 8 | noise[2 * k + 1]) % (bytes.size() - 4);
                bytes[at] = static_cast<char>(noise[2 * k] ^ noise[2 * k + 1] ^ 0x5A);
            }
            WriteBytes(path, bytes);
            CImageEx image;
            const bool loaded = image.Load(path);
            EXPECT_EQ(loaded, !image.IsNull());
            ImageProbeResult probe;
            ProbeImageFile(path, probe);
            std::vector<std::uint8_t> icc;
            LoadEmbeddedProfile(path, icc);
        }
    }
}

} // namespace
