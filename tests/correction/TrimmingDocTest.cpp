/*
 * Tests CTrimmingDoc: the size limits and their millimetre forms, the paper sizes of the ratio
 * types, fitting into a box, setting up a record for an image, saving, loading and validating the
 * parameters, copies and comparison, resampling, ProcessImage with and without a batch size
 * request, and the preview that darkens what lies outside the rectangle. Pattern gives an image
 * with distinct pixels, and PixelsOf copies pixels out for byte comparison. LoadFrom and KeysOf
 * pass records through a parameter file in a temporary folder. The ProcessImage tests point
 * XDG_CACHE_HOME at their own folder so its temporary files can be checked. The tests that change
 * the row thread count set it back to 0.
 */
#include "correction/TrimmingDoc.h"

#include "core/ImageAccess.h"
#include "core/RGBImage.h"
#include "core/RowBands.h"
#include "platform/File.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteTextFile;

namespace {

const CStdMatrix& Identity()
{
    // Built once and passed as the 3x3 colour matrix to every accessor and to ProcessImage.
    static const CStdMatrix identity = CStdMatrix::Identity(3);
    return identity;
}

// A smooth but everywhere different image: no two neighbours alike, no
// symmetry a wrong index could hide behind.
CRGBImage Pattern(int width, int height)
{
    // Channel values wrap modulo 65536. For example, pixel (1, 0) is {977, 37, 1}.
    CRGBImage image(width, height);
    RGB16* pixels = image.Lock();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = {
                static_cast<std::uint16_t>((x * 977 + y * 131) % 65536),
                static_cast<std::uint16_t>((x * 37 + y * 1013) % 65536),
                static_cast<std::uint16_t>((x * x + 7 * y * y) % 65536)};
    image.Unlock();
    return image;
}

std::vector<RGB16> PixelsOf(CRGBImage& image)
{
    // The pixels are copied while locked and the image is unlocked again, so later comparisons
    // work on plain vectors.
    const RGB16* pixels = image.Lock();
    std::vector<RGB16> copy(pixels, pixels + image.GetPixelCount());
    image.Unlock();
    return copy;
}

bool SamePixels(const std::vector<RGB16>& a, const std::vector<RGB16>& b)
{
    // The sizes are checked first, so memcmp never reads past the shorter vector. Two empty
    // vectors compare equal.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(RGB16)) == 0;
}

// A record set up on a width x height image with the whole image trimmed.
CTrimmingDoc SetUpFor(int width, int height, int dpi = 300)
{
    CTrimmingDoc doc;
    doc.SetOriginalSize(true, width, height, dpi);
    return doc;
}

CTrimmingDoc LoadFrom(const std::string& keys)
{
    // The file gets the section header followed by the given keys.
    TempDir dir;
    WriteTextFile(dir.File("p.qzp"), "[qzTrimmingDoc]\n" + keys);
    CParamFileReader reader;
    EXPECT_TRUE(reader.Load(dir.File("p.qzp")));
    CTrimmingDoc doc;
    // A set-up resolution of 72 is set before loading, so a test can see whether LoadParams sets
    // it back to -1.
    doc.SetSetupResolution(72);
    EXPECT_TRUE(doc.LoadParams(reader));
    return doc;
}

std::string KeysOf(const CTrimmingDoc::TrimRecord& r)
{
    CTrimmingDoc doc;
    doc.GetTrimRecord() = r;
    CParamFileWriter file;
    doc.SaveParams(file);
    const std::string text = file.GetText();
    // Keeps the text from OrgWidth onward, dropping the section header, Ver and Title lines that
    // SaveParams writes first. LoadFrom puts the header back.
    return text.substr(text.find("OrgWidth"));
}

struct ProgressLog final : IProgressSink
{
    std::vector<double> values;
    int stopAt = -1;
    bool Report(double percent) override
    {
        values.push_back(percent);
        // Each value is recorded, including the one that stops. The call with zero-based index
        // stopAt returns false, and a stopAt of -1 never stops.
        return static_cast<int>(values.size()) - 1 != stopAt;
    }
};

// --- Limits, ratios and fits ----------------------------------------------------

TEST(TrimmingDocTest, SizeLimitsFollowTheImageSize)
{
    // The expected values show the rules: the minimum is 50 unless the image is smaller (40 gives
    // 40), and the maximum is 4000 unless the image is larger (6000 gives 6000). A size of 0 or
    // less gives 50 and 4000.
    const struct
    {
        int width, height, minW, minH, maxW, maxH;
    } cases[] = {
        {40, 30, 40, 30, 4000, 4000}, {6000, 4000, 50, 50, 6000, 4000},
        {49, 50, 49, 50, 4000, 4000}, {0, -5, 50, 50, 4000, 4000},
        {4001, 1, 50, 1, 4001, 4000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CTrimmingDoc doc;
        doc.GetTrimRecord().OrgWidth = c.width;
        doc.GetTrimRecord().OrgHeight = c.height;
        EXPECT_EQ(doc.GetMinTrimWidth(), c.minW);
        EXPECT_EQ(doc.GetMinTrimHeight(), c.minH);
        EXPECT_EQ(doc.GetMaxTrimWidth(), c.maxW);
        EXPECT_EQ(doc.GetMaxTrimHeight(), c.maxH);
        // Millimetres at the record's 300 dpi.
        EXPECT_DOUBLE_EQ(doc.GetMaxTrimWidthMM(), c.maxW / 300.0 * 25.4);
        EXPECT_DOUBLE_EQ(doc.GetMinTrimHeightMM(), c.minH / 300.0 * 25.4);
    }
    EXPECT_DOUBLE_EQ(CTrimmingDoc::MinTrimSizeToMM(40, 100), 40 / 100.0 * 25.4);
    // A dpi of 0 gives 0 mm rather than a division by zero.
    EXPECT_EQ(CTrimmingDoc::MaxTrimSizeToMM(40, 0), 0.0);
}

TEST(TrimmingDocTest, PaperPairsOfTheRatioTypes)
{
    // Types 0 to 8 each have a width and height in millimetres. The first three pairs appear both
    // upright and turned.
    const int pairs[][2] = {{841, 1189}, {1189, 841}, {100, 143}, {143, 100}, {100, 148},
                            {148, 100},  {3, 4},      {9, 16},    {1, 1}};
    for (int type = 0; type < 9; ++type)
    {
        int width = 0;
        int height = 0;
        ASSERT_TRUE(CTrimmingDoc::GetPaperSizeMM(width, height, type)) << type;
        EXPECT_EQ(width, pairs[type][0]);
        EXPECT_EQ(height, pairs[type][1]);
    }
    // Type 9 has no paper size, although a record accepts it as its ratio type (see the new-size
    // case below). A failing call leaves both outputs as they were.
    for (int type : {9, 13, -1, 14})
    {
        int width = -7;
        int height = -8;
        EXPECT_FALSE(CTrimmingDoc::GetPaperSizeMM(width, height, type)) << type;
        EXPECT_EQ(width, -7);
        EXPECT_EQ(height, -8);
    }
}

TEST(TrimmingDocTest, FitIntoBoxKeepsTheAspectAndNeverEnlarges)
{
    // The smaller of the two box-to-image ratios is applied, and never above 1. For example,
    // 3000x2000 into 1000x1000 scales by 1/3, giving 1000 x 666.7, which becomes 667. 3000x2000
    // into 3000x500 scales by 0.25, giving 750x500.
    const struct
    {
        int w, h, boxW, boxH, outW, outH;
    } cases[] = {
        {3000, 2000, 1000, 1000, 1000, 667},
        {800, 600, 1000, 1000, 800, 600},
        {2000, 3000, 1000, 1000, 667, 1000},
        {1000, 1000, 1000, 1000, 1000, 1000},
        {1200, 600, 1000, 1000, 1000, 500},
        {3000, 2000, 3000, 500, 750, 500},
        // Very flat or tall images keep a side of at least one pixel.
        {10000, 1, 100, 100, 100, 1},
        {1, 10000, 100, 100, 1, 100},
        {30000, 2, 100, 100, 100, 1},
    };
    for (const auto& c : cases)
    {
        int width = 0;
        int height = 0;
        CTrimmingDoc::FitIntoBox(c.w, c.h, c.boxW, c.boxH, width, height);
        EXPECT_EQ(width, c.outW) << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH;
        EXPECT_EQ(height, c.outH) << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH;
    }
}

TEST(TrimmingDocTest, SetOriginalSizeSetsUpANewImage)
{
    CTrimmingDoc doc;
    // A dpi of 0 falls back to 300 for both the set-up resolution and SizeDPI.
    doc.SetOriginalSize(false, 1200, 900, 0);
    const CTrimmingDoc::TrimRecord& r = doc.GetTrimRecord();
    EXPECT_EQ(doc.GetSetupResolution(), 300);
    EXPECT_EQ(r.SizeDPI, 300);
    EXPECT_EQ(r.TrmWidth, 1200);
    EXPECT_EQ(r.TrmHeight, 900);
    EXPECT_EQ(r.SizePixelWidth, 1200);
    EXPECT_EQ(r.SizeMMWidth100, 10160); // 1200 / 300 * 25.4 = 101.6 mm
    EXPECT_EQ(r.SizeMMHeight100, 7619); // 900 / 300 * 25.4 * 100 = 7619.99..., truncated
    EXPECT_TRUE(CTrimmingDoc::IsValidTrimRecord(r));

    // The same size again keeps the user's rectangle and output size.
    doc.GetTrimRecord().TrmPosX = 100;
    doc.GetTrimRecord().TrmWidth = 500;
    doc.GetTrimRecord().TrmRatioType = 3;
    doc.GetTrimRecord().SizePixelWidth = 640;
    doc.SetSetupResolution(-1);
    doc.SetOriginalSize(false, 1200, 900, 240);
    EXPECT_EQ(r.TrmPosX, 100);
    EXPECT_EQ(r.TrmRatioType, 3);
    EXPECT_EQ(r.SizePixelWidth, 640);
    EXPECT_EQ(r.SizeDPI, 300);
    EXPECT_EQ(doc.GetSetupResolution(), 240);

    // Another size starts over.
    doc.SetOriginalSize(false, 600, 400, 240);
    EXPECT_EQ(r.TrmPosX, 0);
    EXPECT_EQ(r.TrmWidth, 600);
    EXPECT_EQ(r.TrmRatioType, 9);
    EXPECT_EQ(r.SizePixelWidth, 600);
    EXPECT_EQ(r.SizeDPI, 240);
    EXPECT_EQ(r.SizeMMWidth100, 6350);

    // A zero output size is set up again without moving the rectangle.
    doc.GetTrimRecord().TrmPosY = 10;
    doc.GetTrimRecord().SizePixelHeight = 0;
    doc.SetOriginalSize(false, 600, 400, 100);
    EXPECT_EQ(r.TrmPosY, 10);
    EXPECT_EQ(r.SizePixelHeight, 400);
    EXPECT_EQ(r.SizeDPI, 100);
}

// --- Parameters -----------------------------------------------------------------

TEST(TrimmingDocTest, AValidRecordRoundTripsAndResetsTheSetupResolution)
{
    CTrimmingDoc doc = SetUpFor(3000, 2000);
    CTrimmingDoc::TrimRecord& r = doc.GetTrimRecord();
    r.TrmPosX = 100;
    r.TrmPosY = 200;
    r.TrmWidth = 1500;
    r.TrmHeight = 1000;
    r.TrmRatioType = 3;
    r.SizeMode = 1;
    r.SizePixelWidth = 1200;
    r.SizePixelHeight = 800;
    doc.SetTitle("crop");
    CParamFileWriter file;
    ASSERT_TRUE(doc.SaveParams(file));
    // The millimetres are still those SetUpFor worked out for 3000x2000 at 300 dpi: 3000 / 300 *
    // 25.4 = 254 mm gives 25400, and 2000 gives 169.33 mm, stored as 16933. Setting the output
    // pixels by hand did not change them.
    EXPECT_EQ(file.GetText(), "[qzTrimmingDoc]\nVer=2.0\nTitle=crop\nOrgWidth=3000\n"
                              "OrgHeight=2000\nTrmPosX=100\nTrmPosY=200\nTrmWidth=1500\n"
                              "TrmHeight=1000\nTrmRatioType=3\nSizeMode=1\nSizePixelWidth=1200\n"
                              "SizePixelHeight=800\nSizeMMWidth100=25400\nSizeMMHeight100=16933\n"
                              "SizeDPI=300\nSizeRatioFix=1\n");
    const std::string text = file.GetText();
    // The keys from Title onward are loaded, so Ver is left out.
    const CTrimmingDoc loaded = LoadFrom(text.substr(text.find("Title")));
    EXPECT_EQ(loaded.GetTrimRecord(), r);
    EXPECT_EQ(loaded.GetTitle(), "crop");
    EXPECT_EQ(loaded.GetSetupResolution(), -1);
    // IsEqual also compares the set-up resolution: 300 here, against -1 after loading.
    EXPECT_FALSE(loaded.IsEqual(doc)); // the set-up resolution differs
    doc.SetSetupResolution(-1);
    EXPECT_TRUE(loaded.IsEqual(doc));
}

TEST(TrimmingDocTest, AnInvalidRecordIsReplacedWhole)
{
    // Each case spoils one field, yet the whole record comes back as default R{}, with the set-up
    // resolution at -1. "Past the right edge" gives 1 + 3000 > 3000, and the accepted dpi lies
    // between 50 and 1200.
    const CTrimmingDoc::TrimRecord valid = SetUpFor(3000, 2000).GetTrimRecord();
    ASSERT_TRUE(CTrimmingDoc::IsValidTrimRecord(valid));
    using R = CTrimmingDoc::TrimRecord;
    const struct
    {
        const char* name;
        void (*spoil)(R&);
    } cases[] = {
        {"ratio type 14", [](R& r) { r.TrmRatioType = 14; }},
        {"ratio type -1", [](R& r) { r.TrmRatioType = -1; }},
        {"no width", [](R& r) { r.OrgWidth = 0; }},
        {"no height", [](R& r) { r.OrgHeight = 0; }},
        {"left outside", [](R& r) { r.TrmPosX = 3000; }},
        {"top negative", [](R& r) { r.TrmPosY = -1; }},
        {"too narrow", [](R& r) { r.TrmWidth = 49; }},
        {"past the right edge", [](R& r) { r.TrmPosX = 1; }},
        {"size mode 2", [](R& r) { r.SizeMode = 2; }},
        {"dpi 49", [](R& r) { r.SizeDPI = 49; }},
        {"dpi 1201", [](R& r) { r.SizeDPI = 1201; }},
        {"output too small", [](R& r) { r.SizePixelWidth = 49; }},
        {"output too large", [](R& r) { r.SizePixelHeight = 4001; }},
        {"millimetres too small", [](R& r) { r.SizeMMWidth100 = 422; }},
        {"millimetres too large", [](R& r) { r.SizeMMHeight100 = 33867; }},
        {"an image no program holds",
         [](R& r) {
             r.OrgWidth = 40000;
             r.TrmWidth = 40000;
             r.SizePixelWidth = 40000;
             r.SizeMMWidth100 = 338666;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        R spoilt = valid;
        c.spoil(spoilt);
        const CTrimmingDoc loaded = LoadFrom(KeysOf(spoilt));
        EXPECT_EQ(loaded.GetTrimRecord(), R{});
        EXPECT_EQ(loaded.GetSetupResolution(), -1);
    }
    // The limits themselves are accepted.
    R edge = valid;
    // 50 / 300 * 25.4 * 100 = 423.3, so 423 passes and 422 fails. The top is 338.6667 mm, so 33866
    // passes and 33867 fails.
    edge.SizeMMWidth100 = 423;    // 50 px at 300 dpi: 4.2333 mm
    edge.SizeMMHeight100 = 33866; // 4000 px at 300 dpi: 338.6667 mm
    EXPECT_EQ(LoadFrom(KeysOf(edge)).GetTrimRecord(), edge);

    // Text where numbers belong gives the reset values of those keys, and
    // then the record as a whole fails.
    const CTrimmingDoc garbage = LoadFrom("OrgWidth=3000\nOrgHeight=abc\nTrmWidth=nan\n");
    EXPECT_EQ(garbage.GetTrimRecord(), R{});
}

TEST(TrimmingDocTest, CopiesAndComparison)
{
    CTrimmingDoc doc = SetUpFor(800, 600, 200);
    doc.SetTitle("a");
    // The clone is made through the CBaseDoc interface. Assign copies the set-up resolution (200)
    // along with the record and title.
    const std::unique_ptr<CBaseDoc> clone = doc.Clone();
    EXPECT_TRUE(clone->IsEqual(doc));
    EXPECT_EQ(clone->GetTitle(), "a");
    CTrimmingDoc other;
    EXPECT_FALSE(other.IsEqual(doc));
    other.Assign(*clone);
    EXPECT_TRUE(other.IsEqual(doc));
    EXPECT_EQ(other.GetSetupResolution(), 200);
    other.GetTrimRecord().SizeRatioFix = 0;
    EXPECT_FALSE(other.IsEqual(doc));
    // Reset returns the record, set-up resolution and title to their defaults.
    other.Reset();
    EXPECT_EQ(other.GetTrimRecord(), CTrimmingDoc::TrimRecord{});
    EXPECT_EQ(other.GetSetupResolution(), -1);
    EXPECT_EQ(other.GetTitle(), "");
}

// --- Resampling -----------------------------------------------------------------

class ResampleTest : public testing::TestWithParam<int>
{
protected:
    // Runs even after a failed assertion, so the thread count set by the parameter never reaches
    // later tests.
    void TearDown() override { SetRowThreadCount(0); }
};

// The resize gives exactly what the raw image writer gives for the same
// rectangle and size, whatever the number of threads.
TEST_P(ResampleTest, MatchesTheRawWriterPixelForPixel)
{
    SetRowThreadCount(GetParam());
    CRGBImage source = Pattern(211, 157);
    const struct
    {
        CRect rect;
        int width, height;
    } cases[] = {
        {CRect(0, 0, 211, 157), 100, 67},  {CRect(0, 0, 211, 157), 211, 157},
        {CRect(0, 0, 211, 157), 400, 300}, {CRect(13, 7, 200, 150), 60, 200},
        {CRect(5, 5, 25, 25), 7, 3},       {CRect(0, 0, 211, 157), 1, 1},
        {CRect(100, 0, 101, 157), 3, 40},  {CRect(0, 0, 211, 157), 140, 150},
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        platform::File file;
        // Each case truncates the same file, writes the scaled raw rectangle into it and reads it
        // back as the reference image.
        ASSERT_TRUE(file.OpenWrite(dir.File("ref.rgb"), platform::FileCreate::Truncate, 0600));
        ASSERT_TRUE(source.WriteScaledRaw(file, c.rect.left, c.rect.top, c.rect.Width(),
                                          c.rect.Height(), c.width, c.height, {}));
        CRGBImage reference;
        ASSERT_TRUE(reference.ReadRaw(file));
        file.Close();

        CRGBImage resized;
        ASSERT_TRUE(ResampleImageRect(source, c.rect, c.width, c.height, resized, {}));
        EXPECT_EQ(resized.GetWidth(), c.width);
        EXPECT_EQ(resized.GetHeight(), c.height);
        // The comparison is byte for byte, so any rounding difference fails.
        EXPECT_TRUE(SamePixels(PixelsOf(resized), PixelsOf(reference)));
    }
    EXPECT_FALSE(source.IsLocked());
}

INSTANTIATE_TEST_SUITE_P(Threads, ResampleTest, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             // Instances are named by their thread count, "1" or "4".
                             return std::to_string(info.param);
                         });

TEST(TrimmingDocTest, ResampleRefusesBadArguments)
{
    CRGBImage source = Pattern(20, 10);
    CRGBImage out(3, 3);
    // In order: a rectangle past the right edge (21 > 20), a negative left, an empty width (5 to
    // 5), a zero output width, an output height of 40000, and an empty source.
    EXPECT_FALSE(ResampleImageRect(source, CRect(0, 0, 21, 10), 5, 5, out, {}));
    EXPECT_FALSE(ResampleImageRect(source, CRect(-1, 0, 10, 10), 5, 5, out, {}));
    EXPECT_FALSE(ResampleImageRect(source, CRect(5, 5, 5, 8), 5, 5, out, {}));
    EXPECT_FALSE(ResampleImageRect(source, CRect(0, 0, 20, 10), 0, 5, out, {}));
    EXPECT_FALSE(ResampleImageRect(source, CRect(0, 0, 20, 10), 5, 40000, out, {}));
    CRGBImage empty;
    EXPECT_FALSE(ResampleImageRect(empty, CRect(0, 0, 1, 1), 5, 5, out, {}));
}

// --- ProcessImage -----------------------------------------------------------------

class TrimmingProcessTest : public testing::Test
{
protected:
    bool Process(CTrimmingDoc& doc, CRGBImage& image, const BatchSizeRequest* request,
                 ProgressLog* log = nullptr, std::vector<std::string>* details = nullptr)
    {
        // A ProgressLog, when given, is wrapped in Progress, so tests can read the reports and
        // stop at a chosen one.
        return doc.ProcessImage(image, nullptr, Identity(), nullptr, 1.0, request,
                                log ? Progress(*log) : Progress(), details);
    }

    TempDir m_cache;
    // Declared after m_cache, so the folder exists when the variable is set. The variable keeps
    // ProcessImage's temporary files inside it.
    ScopedEnv m_env{"XDG_CACHE_HOME", m_cache.Path()};
};

TEST_F(TrimmingProcessTest, TheBatchBoxResizesEvenWhenTheStepIsDisabled)
{
    const struct
    {
        int width, height, outW, outH;
    } cases[] = {{300, 200, 100, 67}, {80, 60, 80, 60}, {200, 300, 67, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CTrimmingDoc doc = SetUpFor(c.width, c.height);
        // A 50-pixel trimming width on a wider image disables the step, as the inline note says.
        doc.GetTrimRecord().TrmWidth = 50; // no crop: the step is disabled
        CRGBImage image = Pattern(c.width, c.height);
        CRGBImage expected;
        ASSERT_TRUE(
            ResampleImageRect(image, CRect(0, 0, c.width, c.height), c.outW, c.outH, expected, {}));
        // Request mode 3 fits the image into 100x100 without enlarging. 300x200 scales by 1/3 to
        // 100x67, 80x60 stays, and 200x300 becomes 67x100.
        const BatchSizeRequest box{3, 100, 100};
        ProgressLog log;
        ASSERT_TRUE(Process(doc, image, &box, &log));
        EXPECT_EQ(image.GetWidth(), c.outW);
        EXPECT_EQ(image.GetHeight(), c.outH);
        EXPECT_TRUE(SamePixels(PixelsOf(image), PixelsOf(expected)));
        ASSERT_FALSE(log.values.empty());
        EXPECT_EQ(log.values.back(), 100.0);
        // Progress ends at exactly 100 and never goes down.
        EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
    }
}

TEST_F(TrimmingProcessTest, ADisabledStepWithoutABoxChangesNothing)
{
    CTrimmingDoc doc = SetUpFor(60, 40);
    doc.GetTrimRecord().TrmWidth = 50;
    for (int mode : {1, 2})
    {
        CRGBImage image = Pattern(60, 40);
        const std::vector<RGB16> before = PixelsOf(image);
        const BatchSizeRequest request{mode, 10, 10};
        ProgressLog log;
        // Modes 1 and 2 leave the pixels as they were and report progress only once, at 100.
        EXPECT_TRUE(Process(doc, image, &request, &log));
        EXPECT_TRUE(SamePixels(PixelsOf(image), before));
        EXPECT_EQ(log.values, std::vector<double>{100.0});

        ProgressLog stop;
        stop.stopAt = 0;
        // Stopping at that single report makes Process return false.
        EXPECT_FALSE(Process(doc, image, &request, &stop));
    }
}

TEST_F(TrimmingProcessTest, AnEnabledStepCropsAndResizesToTheRecordedSize)
{
    // All steps are enabled for this scope, so the record's crop takes effect.
    ScopedStepEditionPolicy enabled(StepEditionPolicy::AllStepsEnabled);
    CTrimmingDoc doc = SetUpFor(120, 90);
    CTrimmingDoc::TrimRecord& r = doc.GetTrimRecord();
    r.TrmPosX = 10;
    r.TrmPosY = 20;
    r.TrmWidth = 100;
    r.TrmHeight = 60;
    r.SizePixelWidth = 50;
    r.SizePixelHeight = 30;

    CRGBImage image = Pattern(120, 90);
    CRGBImage expected;
    // The expected rectangle is TrmPos plus size, (10, 20) to (110, 80), scaled to the recorded
    // 50x30.
    ASSERT_TRUE(ResampleImageRect(image, CRect(10, 20, 110, 80), 50, 30, expected, {}));
    ASSERT_TRUE(Process(doc, image, nullptr));
    EXPECT_EQ(image.GetWidth(), 50);
    EXPECT_EQ(image.GetHeight(), 30);
    EXPECT_TRUE(SamePixels(PixelsOf(image), PixelsOf(expected)));

    // "Keep the size" crops only.
    CRGBImage kept = Pattern(120, 90);
    const BatchSizeRequest keep{2, 0, 0};
    ASSERT_TRUE(Process(doc, kept, &keep));
    EXPECT_EQ(kept.GetWidth(), 100);
    EXPECT_EQ(kept.GetHeight(), 60);
    CRGBImage original = Pattern(120, 90);
    const std::vector<RGB16> all = PixelsOf(original);
    const std::vector<RGB16> crop = PixelsOf(kept);
    // Each row y of the crop must equal source row y + 20 from column 10 on.
    for (int y = 0; y < 60; ++y)
        ASSERT_EQ(std::memcmp(&crop[static_cast<std::size_t>(y) * 100],
                              &all[static_cast<std::size_t>(y + 20) * 120 + 10],
                              100 * sizeof(RGB16)),
                  0)
            << y;
}

TEST_F(TrimmingProcessTest, AnImageOfAnotherSizeIsNotCroppedAndTheLogSaysWhy)
{
    ScopedStepEditionPolicy enabled(StepEditionPolicy::AllStepsEnabled);
    CTrimmingDoc doc = SetUpFor(120, 90);
    doc.GetTrimRecord().TrmWidth = 60;
    CRGBImage image = Pattern(100, 80);
    // The record is for 120x90 but the image is 100x80, so nothing is cropped.
    const BatchSizeRequest keep{2, 0, 0};
    std::vector<std::string> details{"earlier line"};
    ASSERT_TRUE(Process(doc, image, &keep, nullptr, &details));
    EXPECT_EQ(image.GetWidth(), 100);
    // One line is appended after the existing one. It names both sizes and stays within 255
    // characters.
    ASSERT_EQ(details.size(), 2u);
    EXPECT_NE(details[1].find("120 x 90"), std::string::npos);
    EXPECT_NE(details[1].find("100 x 80"), std::string::npos);
    EXPECT_LE(details[1].size(), 255u);
}

TEST_F(TrimmingProcessTest, ACancelOrAFailedTemporaryFileLeavesTheImageAsItWas)
{
    CTrimmingDoc doc = SetUpFor(200, 100);
    const BatchSizeRequest box{3, 50, 50};
    for (int stopAt : {0, 5, 1000000})
    {
        SCOPED_TRACE(stopAt);
        CRGBImage image = Pattern(200, 100);
        const std::vector<RGB16> before = PixelsOf(image);
        ProgressLog log;
        log.stopAt = stopAt;
        const bool done = Process(doc, image, &box, &log);
        // A stopAt below the number of reports means the cancel was actually reached. In that case
        // Process fails and the image is untouched; otherwise 200x100 fits into the 50x50 box as
        // 50 wide.
        if (stopAt < static_cast<int>(log.values.size()))
        {
            EXPECT_FALSE(done);
            EXPECT_EQ(image.GetWidth(), 200);
            EXPECT_TRUE(SamePixels(PixelsOf(image), before));
        }
        else
        {
            EXPECT_TRUE(done);
            EXPECT_EQ(image.GetWidth(), 50);
        }
    }

    // No temporary raw file is left behind, whatever happened.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_cache.Path()))
        EXPECT_EQ(entry.path().filename().string().find("TRM"), std::string::npos) << entry.path();

    // The temporary folder cannot be made: a file stands where it belongs.
    TempDir blocked;
    // A plain file stands at the cache path, so no folder can be made there. Process must fail
    // without touching the image.
    WriteTextFile(blocked.File("cache"), "not a folder");
    ScopedEnv env("XDG_CACHE_HOME", blocked.File("cache"));
    CRGBImage image = Pattern(200, 100);
    const std::vector<RGB16> before = PixelsOf(image);
    EXPECT_FALSE(Process(doc, image, &box));
    EXPECT_EQ(image.GetWidth(), 200);
    EXPECT_TRUE(SamePixels(PixelsOf(image), before));
}

// --- Preview ----------------------------------------------------------------------

TEST(TrimmingDocTest, PreviewDarkensWhatLiesOutsideTheTrimmingRectangle)
{
    // The rectangle covers x 2 to 5 and y 2 to 3 of an 8x6 image.
    CTrimmingDoc doc = SetUpFor(8, 6);
    CTrimmingDoc::TrimRecord& r = doc.GetTrimRecord();
    r.TrmPosX = 2;
    r.TrmPosY = 2;
    r.TrmWidth = 4;
    r.TrmHeight = 2;
    CRGBImage source(8, 6);
    RGB16* pixels = source.Lock();
    for (int i = 0; i < 48; ++i)
        pixels[i] = {4000, 800, 7};
    source.Unlock();
    CRGBImage target(4, 3);
    CAccessRGBImageByLab from(source, nullptr, Identity());
    CAccessRGBImageByLab to(target, nullptr, Identity());
    // Mode 2 into a 4x3 target halves each side. Outside pixels are quartered: 4000 becomes 1000,
    // 800 becomes 200, and 7 >> 2 becomes 1.
    ASSERT_TRUE(doc.ApplyRect(from, nullptr, &to, nullptr, {}, 2));
    // Destination (x, y) samples source (2x + 1, 2y + 1).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const int sx = 2 * x + 1;
            const int sy = 2 * y + 1;
            const bool inside = sx >= 2 && sx < 6 && sy >= 2 && sy < 4;
            const RGB16 p = to.GetStoredPixel(x, y);
            EXPECT_EQ(p.r, inside ? 4000 : 1000) << x << "," << y;
            EXPECT_EQ(p.g, inside ? 800 : 200);
            EXPECT_EQ(p.b, inside ? 7 : 1);
        }

    // Other modes copy without darkening.
    CRGBImage plain(4, 3);
    CAccessRGBImageByLab toPlain(plain, nullptr, Identity());
    ASSERT_TRUE(doc.ApplyRect(from, nullptr, &toPlain, nullptr, {}, 1));
    EXPECT_EQ(toPlain.GetStoredPixel(0, 0).r, 4000);
}

// The samples at any positions: each the source pixel at its place, a
// quarter of it where the place lies outside the rectangle; every row
// handed on once when it is finished; the same on one thread and several.
TEST(TrimmingDocTest, SamplesAreThePixelsAtTheirPlacesDarkenedOutside)
{
    CTrimmingDoc doc = SetUpFor(300, 90);
    CTrimmingDoc::TrimRecord& r = doc.GetTrimRecord();
    r.TrmPosX = 31;
    r.TrmPosY = 17;
    r.TrmWidth = 200;
    r.TrmHeight = 50;
    CRGBImage source = Pattern(300, 90);
    const std::vector<RGB16> pixels = PixelsOf(source);
    std::vector<int> columns;
    // Every third column of 300 and every second row from 2 on, giving 100 columns and 44 rows.
    for (int x = 0; x < 300; x += 3)
        columns.push_back(x);
    std::vector<int> rows;
    for (int y = 2; y < 90; y += 2)
        rows.push_back(y);
    for (const int threads : {1, 4})
    {
        SetRowThreadCount(threads);
        CRGBImage target(static_cast<int>(columns.size()), static_cast<int>(rows.size()));
        CAccessRGBImageByLab from(source, nullptr, Identity());
        CAccessRGBImageByLab to(target, nullptr, Identity());
        // The counters are atomic because rows may be handed on from several threads. Each must
        // end at exactly 1.
        std::vector<std::atomic<int>> handed(rows.size());
        ASSERT_TRUE(doc.ApplySamples(from, columns, rows, to, {}, [&](int first, int end) {
            for (int j = first; j < end; ++j)
                ++handed[static_cast<std::size_t>(j)];
        }));
        for (std::size_t j = 0; j < rows.size(); ++j)
        {
            EXPECT_EQ(handed[j].load(), 1) << "row " << j;
            for (std::size_t i = 0; i < columns.size(); ++i)
            {
                const RGB16 p = pixels[static_cast<std::size_t>(rows[j]) * 300 + columns[i]];
                const bool inside =
                    columns[i] >= 31 && columns[i] < 231 && rows[j] >= 17 && rows[j] < 67;
                const RGB16 got = to.GetStoredPixel(static_cast<int>(i), static_cast<int>(j));
                // Outside the rectangle (x 31 to 230, y 17 to 66) each channel is shifted right by
                // 2, a quarter rounded down.
                const int shift = inside ? 0 : 2;
                ASSERT_EQ(got.r, p.r >> shift) << i << "," << j << " threads " << threads;
                ASSERT_EQ(got.g, p.g >> shift) << i << "," << j << " threads " << threads;
                ASSERT_EQ(got.b, p.b >> shift) << i << "," << j << " threads " << threads;
            }
        }
    }
    // Sets the row thread count back to 0 for later tests.
    SetRowThreadCount(0);
}

} // namespace
