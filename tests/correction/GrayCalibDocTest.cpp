// The gradation document: scale points and the levels curve, the tone
// table, its parameter section (with malformed values), and the lightness
// mapping of Apply against the Lab accessor's own conversions.

#include "correction/GrayCalibDoc.h"

#include "core/CIEColor.h"
#include "core/ImageAccess.h"
#include "core/LabRowKernel.h"
#include "core/RGBImage.h"
#include "core/StdMatrix.h"
#include "correction/FilterDoc.h"
#include "tests/correction/CorrectionTestSupport.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;
using namespace correctiontest;

namespace {

// Builds a w×h image whose every channel is an independent uniform 16-bit draw from a Mersenne
// Twister seeded with seed. The same seed always yields the same pixels, so a copy taken before
// processing serves as a fixed reference.
CRGBImage RandomImage(int w, int h, unsigned seed)
{
    CRGBImage image(w, h);
    // Lock exposes the buffer as GetPixelCount consecutive pixels, with pixel i at p[i]. The
    // Unlock below pairs with it before the image is returned.
    RGB16* p = image.Lock();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> channel(0, 65535);
    for (std::size_t i = 0; i < image.GetPixelCount(); ++i)
        p[i] = {static_cast<std::uint16_t>(channel(random)),
                static_cast<std::uint16_t>(channel(random)),
                static_cast<std::uint16_t>(channel(random))};
    image.Unlock();
    return image;
}

// What the gradation does, written with the accessor's line conversions:
// Lab of each row, L* through the table, back to XYZ and RGB.
void ReferenceApply(CRGBImage& image, const CGammaTable& table)
{
    // Works row by row over the whole image through a Lab accessor on the same working space the
    // tests give Apply. The result therefore differs from Apply only if Apply leaves these line
    // conversions.
    CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
    const int w = image.GetWidth();
    std::vector<CCIELab> lab(w);
    std::vector<CCIEXYZ> xyz(w);
    std::vector<RGB16> row(w);
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        // Each row starts at column 0 and is read, mapped, converted and written as one line of w
        // pixels.
        access.SetCursor(0, y);
        access.ReadLabLine(w, lab.data());
        for (CCIELab& v : lab)
        {
            // Clamping keeps the index inside the 65536-entry table, since an out-of-gamut pixel
            // can read L* below 0 or above 100. L* 100 × 655.35 = 65535, the last entry. The cast
            // truncates: L* 50 gives 32767.5, which becomes entry 32767, and the entry divided by
            // 655.35 is back on the 0..100 scale.
            const double L = std::clamp(v[0], 0.0, 100.0);
            v[0] = table.GetEntries()[static_cast<std::size_t>(L * 655.35)] / 655.35;
        }
        // Only L* was changed. The a* and b* values read from the row go unchanged through
        // Lab→XYZ→RGB.
        access.LabToXYZ(w, lab.data(), xyz.data());
        access.GetXYZToRGB().XYZLineToPixels(w, row.data(), xyz.data());
        access.WriteLine(row.data(), w);
    }
}

// Asks to stop at the first report.
struct StopAtOnce final : IProgressSink
{
    // Returning false on the very first call is the stop request; the last part of
    // RectangleThreadsAndProgress expects Apply to return false when handed this sink.
    bool Report(double) override { return false; }
};

class GrayCalibDocFileTest : public testing::Test
{
protected:
    // Loads a document from a file holding the given section body.
    CGrayCalibDoc Load(const std::string& body)
    {
        // Every call rewrites the same p.qzp inside the per-test directory with the section header
        // and the given body. EXPECT rather than ASSERT is used because gtest's ASSERT macros need
        // a function returning void, and this one returns the document.
        WriteTextFile(m_dir.File("p.qzp"), "[qzGrayCalibDoc]\n" + body);
        CParamFileReader reader;
        EXPECT_TRUE(reader.Load(m_dir.File("p.qzp")));
        CGrayCalibDoc doc;
        EXPECT_TRUE(doc.LoadParams(reader));
        return doc;
    }

    // A fresh temporary directory for each test; File gives a path inside it, so tests never share
    // parameter files.
    TempDir m_dir;
};

} // namespace

// --- Parameters ------------------------------------------------------------------

TEST(GrayCalibDocTest, DefaultsAndScalePoints)
{
    // A default document has identity levels (input and output 0..255, gamma 1), one scale point
    // at the middle, and no tone table until PrepareApply builds one.
    CGrayCalibDoc doc;
    const GrayCalibParams& p = doc.GetParams();
    EXPECT_EQ(p.OffsetTemp, 0);
    EXPECT_EQ(p.InBlackLevel, 0);
    EXPECT_EQ(p.InWhiteLevel, 255);
    EXPECT_EQ(p.InGamma, 1.0);
    EXPECT_EQ(p.OutBlackLevel, 0);
    EXPECT_EQ(p.OutWhiteLevel, 255);
    EXPECT_EQ(p.RandamScale, 0);
    EXPECT_EQ(p.ScaleCount, 1);
    EXPECT_EQ(p.ScaleTable[0].x, 0.5);
    EXPECT_EQ(p.ScaleTable[0].y, 0.5);
    EXPECT_TRUE(doc.GetToneTable().IsEmpty());
    EXPECT_EQ(doc.GetSectionName(), "qzGrayCalibDoc");

    // InitScaleTable places ScaleCount points evenly on the diagonal at (i+1)/(n+1). With n = 3
    // that gives 0.25, 0.5 and 0.75, and the 0.9 planted at index 5 must be cleared.
    GrayCalibParams q;
    q.ScaleCount = 3;
    q.ScaleTable[5] = CPointD(0.9, 0.9);
    CGrayCalibDoc::InitScaleTable(q);
    const double expected[] = {0.25, 0.5, 0.75};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(q.ScaleTable[i].x, expected[i]);
        EXPECT_EQ(q.ScaleTable[i].y, expected[i]);
    }
    // Every point from index 3 up to kMaxScalePoints is expected back at zero, so no stale point
    // survives a change of count.
    for (int i = 3; i < GrayCalibParams::kMaxScalePoints; ++i)
        EXPECT_EQ(q.ScaleTable[i].x + q.ScaleTable[i].y, 0.0) << i;

    // A count a panel left out of range touches no point beyond the 20.
    q.ScaleCount = 300;
    CGrayCalibDoc::InitScaleTable(q);
    // Index 19 at 20/21 means the count is held at 20 before spacing: (19+1)/(20+1).
    EXPECT_NEAR(q.ScaleTable[19].x, 20.0 / 21.0, 1e-15);
}

TEST(GrayCalibDocTest, EqualityCopiesAndReset)
{
    CGrayCalibDoc a;
    a.SetTitle("tone");
    a.GetParams().InGamma = 2.2;
    a.GetParams().ScaleCount = 2;
    CGrayCalibDoc::InitScaleTable(a.GetParams());
    a.GetParams().ScaleTable[7] = CPointD(0.3, 0.1); // beyond the points in use

    CGrayCalibDoc b;
    // Assign copies the title as well as the parameters, while IsEqual compares only the
    // parameters and only as many scale points as ScaleCount names.
    b.Assign(a);
    EXPECT_EQ(b.GetTitle(), "tone");
    EXPECT_TRUE(b.IsEqual(a));
    b.GetParams().ScaleTable[7] = CPointD(0.0, 0.0);
    EXPECT_TRUE(b.IsEqual(a)) << "points beyond ScaleCount play no part";
    b.GetParams().ScaleTable[1].y = 0.7;
    EXPECT_FALSE(b.IsEqual(a));
    b.GetParams().ScaleTable[1].y = a.GetParams().ScaleTable[1].y;
    // nextafter gives the double one step above 2.2. IsEqual must tell them apart, so it allows no
    // tolerance on InGamma.
    b.GetParams().InGamma = std::nextafter(2.2, 3.0);
    EXPECT_FALSE(b.IsEqual(a)) << "the gamma compares exactly";
    b.GetParams().InGamma = 2.2;
    b.GetParams().OffsetTemp = 100;
    EXPECT_FALSE(b.IsEqual(a));

    // A document of another class never compares equal, and assigning from one leaves b's
    // parameters, including OffsetTemp 100, as they were.
    EXPECT_FALSE(a.IsEqual(CFilterDoc()));
    CFilterDoc filter;
    b.Assign(filter); // another class: unchanged
    EXPECT_EQ(b.GetParams().OffsetTemp, 100);

    // A copy carries the parameters but not the prepared table.
    CRGBImage image(2, 2);
    CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
    ASSERT_TRUE(a.PrepareApply(nullptr, access, nullptr, 1.0));
    EXPECT_FALSE(a.GetToneTable().IsEmpty());
    // Clone returns a CBaseDoc pointer; dynamic_cast checks that its dynamic type is still
    // CGrayCalibDoc before the copy is compared.
    const std::unique_ptr<CBaseDoc> clone = a.Clone();
    const auto* copy = dynamic_cast<const CGrayCalibDoc*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsEqual(a));
    EXPECT_TRUE(copy->GetToneTable().IsEmpty());

    // Reset returns the parameters to their defaults, empties the title and drops the table built
    // by PrepareApply.
    a.Reset();
    EXPECT_TRUE(a.IsEqual(CGrayCalibDoc()));
    EXPECT_TRUE(a.GetTitle().empty());
    EXPECT_TRUE(a.GetToneTable().IsEmpty());
}

TEST_F(GrayCalibDocFileTest, SavesItsSectionInOrder)
{
    // These values cover every key SaveParams writes. Integers appear as plain decimals and
    // doubles in "%f" form with six decimals. Scale points use a three-digit zero-padded index and
    // are written only up to ScaleCount.
    CGrayCalibDoc doc;
    doc.SetTitle("soft");
    doc.GetParams().OffsetTemp = -300;
    doc.GetParams().InBlackLevel = 10;
    doc.GetParams().InWhiteLevel = 240;
    doc.GetParams().InGamma = 1.25;
    doc.GetParams().RandamScale = 1;
    doc.GetParams().ScaleCount = 2;
    doc.GetParams().ScaleTable[0] = CPointD(0.25, 0.2);
    doc.GetParams().ScaleTable[1] = CPointD(0.75, 0.8);

    CParamFileWriter writer;
    ASSERT_TRUE(doc.SaveParams(writer));
    EXPECT_EQ(writer.GetText(), "[qzGrayCalibDoc]\n"
                                "Ver=2.0\n"
                                "Title=soft\n"
                                "OffsetTemp=-300\n"
                                "InBlackLevel=10\n"
                                "InWhiteLevel=240\n"
                                "InGamma=1.250000\n"
                                "OutBlackLevel=0\n"
                                "OutWhiteLevel=255\n"
                                "RandamScale=1\n"
                                "ScaleCount=2\n"
                                "ScaleTableX000=0.250000\n"
                                "ScaleTableY000=0.200000\n"
                                "ScaleTableX001=0.750000\n"
                                "ScaleTableY001=0.800000\n");

    // The same text saved to a file and read back must give an equal document with the same title.
    ASSERT_TRUE(writer.SaveToFile(m_dir.File("round.qzp")));
    CParamFileReader reader;
    ASSERT_TRUE(reader.Load(m_dir.File("round.qzp")));
    CGrayCalibDoc back;
    ASSERT_TRUE(back.LoadParams(reader));
    EXPECT_TRUE(back.IsEqual(doc));
    EXPECT_EQ(back.GetTitle(), "soft");
}

// All five levels fields are checked as one group. One bad field, or one that breaks the order
// black < white, resets all five to their defaults. Keys a body leaves out take their defaults
// before the check, so the body without InWhiteLevel is judged with a white of 255.
TEST_F(GrayCalibDocFileTest, InvalidLevelsFallBackTogether)
{
    struct Case
    {
        const char* body;
        bool valid;
    };
    // Invalid cases here are an input black equal to the white, a white of 256, a negative black,
    // and a gamma that is zero, negative, NaN, infinite or not a number. Also invalid are an
    // output black equal to the output white and an output white of 300.
    const Case cases[] = {
        {"InBlackLevel=10\nInWhiteLevel=200\nInGamma=2.2\nOutBlackLevel=5\nOutWhiteLevel=250\n",
         true},
        {"InBlackLevel=255\nInWhiteLevel=255\nOutBlackLevel=5\nOutWhiteLevel=250\n", false},
        {"InBlackLevel=10\nInWhiteLevel=256\nOutBlackLevel=5\nOutWhiteLevel=250\n", false},
        {"InBlackLevel=-1\nOutBlackLevel=5\nOutWhiteLevel=250\n", false},
        {"InBlackLevel=10\nInGamma=0\nOutBlackLevel=5\nOutWhiteLevel=250\n", false},
        {"InBlackLevel=10\nInGamma=-1.5\nOutBlackLevel=5\nOutWhiteLevel=250\n", false},
        {"InBlackLevel=10\nInGamma=nan\nOutBlackLevel=5\nOutWhiteLevel=250\n", false},
        {"InBlackLevel=10\nInGamma=inf\nOutBlackLevel=5\nOutWhiteLevel=250\n", false},
        {"InBlackLevel=10\nInGamma=soft\nOutBlackLevel=5\nOutWhiteLevel=250\n", false},
        {"InBlackLevel=10\nOutBlackLevel=250\nOutWhiteLevel=250\n", false},
        {"InBlackLevel=10\nOutBlackLevel=5\nOutWhiteLevel=300\n", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        const GrayCalibParams p = Load(c.body).GetParams();
        if (c.valid)
        {
            EXPECT_EQ(p.InBlackLevel, 10);
            EXPECT_EQ(p.InWhiteLevel, 200);
            EXPECT_EQ(p.InGamma, 2.2);
            EXPECT_EQ(p.OutBlackLevel, 5);
            EXPECT_EQ(p.OutWhiteLevel, 250);
        }
        else
        {
            EXPECT_EQ(p.InBlackLevel, 0);
            EXPECT_EQ(p.InWhiteLevel, 255);
            EXPECT_EQ(p.InGamma, 1.0);
            EXPECT_EQ(p.OutBlackLevel, 0);
            EXPECT_EQ(p.OutWhiteLevel, 255);
        }
    }
}

// Here each field is checked alone: a bad OffsetTemp, ScaleCount or RandamScale falls back to its
// own default and leaves the others as read.
TEST_F(GrayCalibDocFileTest, OutOfRangeValuesFallBackAlone)
{
    struct Case
    {
        const char* body;
        int offsetTemp;
        int scaleCount;
        int randamScale;
    };
    // OffsetTemp is accepted at −6000 and refused one past it either way. ScaleCount is accepted
    // at 20 and refused at 21, 0 and −3. 65537 and 65538, which modulo 65536 would be 1 and 2, are
    // refused too. Text with trailing letters and a value beyond int range are refused.
    const Case cases[] = {
        {"OffsetTemp=-6000\nScaleCount=20\nRandamScale=7\n", -6000, 20, 7},
        {"OffsetTemp=6001\nScaleCount=21\n", 0, 1, 0},
        {"OffsetTemp=-6001\nScaleCount=65537\n", 0, 1, 0},
        {"OffsetTemp=99999999999\nScaleCount=65538\n", 0, 1, 0},
        {"OffsetTemp=12abc\nScaleCount=0\nRandamScale=x\n", 0, 1, 0},
        {"ScaleCount=-3\n", 0, 1, 0},
        {"", 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        const GrayCalibParams p = Load(c.body).GetParams();
        EXPECT_EQ(p.OffsetTemp, c.offsetTemp);
        EXPECT_EQ(p.ScaleCount, c.scaleCount);
        EXPECT_EQ(p.RandamScale, c.randamScale);
    }
}

TEST_F(GrayCalibDocFileTest, ScalePointsReadWithSixDecimalDefaults)
{
    // Missing points read as their evenly spaced places in "%f" form; a
    // value that is no finite number in 0..1 reads as that default too.
    const GrayCalibParams p = Load("ScaleCount=3\n"
                                   "ScaleTableX000=0.1\nScaleTableY000=0.05\n"
                                   "ScaleTableX001=nan\nScaleTableY001=1.5\n"
                                   "ScaleTableX002=-0.1\n")
                                  .GetParams();
    // Point 0 is a finite number in 0..1 on both axes and is kept as written.
    EXPECT_EQ(p.ScaleTable[0].x, 0.1);
    EXPECT_EQ(p.ScaleTable[0].y, 0.05);
    // Point 1 has NaN for x and 1.5 for y, so both fall back to its evenly spaced place 2/4 = 0.5.
    // Point 2 has −0.1 for x and no y, so both take 3/4 = 0.75.
    EXPECT_EQ(p.ScaleTable[1].x, 0.5);
    EXPECT_EQ(p.ScaleTable[1].y, 0.5);
    EXPECT_EQ(p.ScaleTable[2].x, 0.75);
    EXPECT_EQ(p.ScaleTable[2].y, 0.75);

    const GrayCalibParams thirds = Load("ScaleCount=2\n").GetParams();
    // With two points the defaults are 1/3 and 2/3 passed through "%f", hence exactly 0.333333 and
    // 0.666667 rather than the true thirds. Index 2, beyond the count, reads as 0.
    EXPECT_EQ(thirds.ScaleTable[0].x, 0.333333);
    EXPECT_EQ(thirds.ScaleTable[1].y, 0.666667);
    EXPECT_EQ(thirds.ScaleTable[2].x, 0.0);
}

// --- Tone table --------------------------------------------------------------------

TEST(GrayCalibDocTest, LevelsCurve)
{
    // Each case builds a 256-entry table with top value 255, so entry i is the curve at x = i/255.
    // The gamma is used directly as the exponent of the normalised input. For the middle cases,
    // (125 − 50)/150 = 0.5 gives 127.5, 0.25 × 255 = 63.75 and 0.7071 × 255 = 180.3, and each
    // entry is truncated to 127, 63 and 180.
    struct Case
    {
        int inBlack, inWhite;
        double gamma;
        int outBlack, outWhite;
        int index;   // of 256 entries, maximum 255
        int minimum; // expected entry within [minimum, maximum]
        int maximum;
    };
    const Case cases[] = {
        {0, 255, 1.0, 0, 255, 0, 0, 0},
        {0, 255, 1.0, 0, 255, 255, 255, 255},
        {0, 255, 1.0, 0, 255, 100, 99, 100},
        {50, 200, 1.0, 0, 255, 50, 0, 0},       // at the input black
        {50, 200, 1.0, 0, 255, 30, 0, 0},       // below it
        {50, 200, 1.0, 0, 255, 200, 255, 255},  // at the input white
        {50, 200, 1.0, 0, 255, 125, 127, 127},  // half way: 127.5
        {50, 200, 2.0, 0, 255, 125, 63, 63},    // squared: 63.75
        {50, 200, 0.5, 0, 255, 125, 180, 180},  // square root: 180.3
        {0, 255, 1.0, 100, 200, 0, 99, 100},    // output black
        {0, 255, 1.0, 100, 200, 255, 199, 200}, // output white
    };
    for (const Case& c : cases)
    {
        GrayCalibParams p;
        p.InBlackLevel = c.inBlack;
        p.InWhiteLevel = c.inWhite;
        p.InGamma = c.gamma;
        p.OutBlackLevel = c.outBlack;
        p.OutWhiteLevel = c.outWhite;
        std::vector<std::uint16_t> table(256);
        CGrayCalibDoc::MakeLevelsTable(p, table, 255);
        EXPECT_GE(table[c.index], c.minimum) << c.inBlack << ".." << c.inWhite << " @" << c.index;
        EXPECT_LE(table[c.index], c.maximum) << c.inBlack << ".." << c.inWhite << " @" << c.index;
        // Every valid set of levels must give a table that never decreases from one entry to the
        // next.
        for (std::size_t i = 1; i < table.size(); ++i)
            ASSERT_LE(table[i - 1], table[i]) << "the curve never falls";
    }

    // The step's table of 65536 entries is the same on any thread count,
    // and each entry is the curve at its own x.
    GrayCalibParams p;
    p.InBlackLevel = 12;
    p.InWhiteLevel = 240;
    p.InGamma = 0.8;
    p.OutBlackLevel = 5;
    p.OutWhiteLevel = 250;
    std::vector<std::vector<std::uint16_t>> tables;
    // The 65536-entry table is built once with one row thread and once with four; the count is set
    // back to 0 afterwards so later tests start from the same setting.
    for (const int threads : {1, 4})
    {
        SetRowThreadCount(threads);
        tables.emplace_back(65536);
        CGrayCalibDoc::MakeLevelsTable(p, tables.back(), 65535);
    }
    SetRowThreadCount(0);
    EXPECT_EQ(tables[0], tables[1]);
    // 65535/255 = 257, so the input black 12 lies exactly at entry 12 × 257 = 3084, which takes
    // the output black. Entry 3085 is the first point on the curve proper, and 65535 lies past the
    // input white.
    for (const std::size_t i : {std::size_t{0}, std::size_t{3084}, std::size_t{3085},
                                std::size_t{40000}, std::size_t{65535}})
    {
        const double x = static_cast<double>(i) / 65535.0;
        const double y =
            x <= 12 / 255.0 ? 5 / 255.0
            : x >= 240 / 255.0
                ? 250 / 255.0
                : 5 / 255.0 + (250 / 255.0 - 5 / 255.0) *
                                  std::pow((x - 12 / 255.0) / (240 / 255.0 - 12 / 255.0), 0.8);
        // The expected entry is truncated by the cast, not rounded, matching how MakeLevelsTable
        // turns the curve into integers.
        EXPECT_EQ(tables[0][i], static_cast<std::uint16_t>(std::clamp(y, 0.0, 1.0) * 65535.0))
            << "entry " << i;
    }

    // A gamma that is no number yields zeros, never undefined casts.
    GrayCalibParams broken;
    broken.InGamma = std::nan("");
    // The table is pre-filled with 7 so that a left-over value would show. With a NaN gamma,
    // entries 0 and 8 must become 0 and the last entry 65535.
    std::vector<std::uint16_t> table(16, 7);
    CGrayCalibDoc::MakeLevelsTable(broken, table, 65535);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[8], 0);
    EXPECT_EQ(table[15], 65535);
}

TEST(GrayCalibDocTest, ToneTableFromScalePoints)
{
    // The 1×1 image only provides an accessor for PrepareApply; its pixel plays no part in the
    // tables checked here.
    CRGBImage image(1, 1);
    CAccessRGBImageByLab access(image, nullptr, WorkingSpace());

    // A spline through (0, 0), (0.5, 0.8), (1, 1).
    CGrayCalibDoc doc;
    // RandamScale 1 selects the spline through the scale points. With the default count of 1, the
    // points are (0, 0), (0.5, 0.8) and (1, 1).
    doc.GetParams().RandamScale = 1;
    doc.GetParams().ScaleTable[0] = CPointD(0.5, 0.8);
    ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
    std::span<const std::uint16_t> t = doc.GetToneTable().GetEntries();
    ASSERT_EQ(t.size(), 65536u);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[65535], 65535);
    // Entry 32768 is x ≈ 0.500008, so it must lie within 5 of 0.8 × 65535 ≈ 52428. Entry 16384
    // must exceed 21299, which is 1.3 times its input.
    EXPECT_NEAR(t[32768], 0.8 * 65535, 5.0);
    EXPECT_GT(t[16384], 16384 * 1.3) << "the curve lifts the shadows";

    // A point at x = 0 or x = 1 takes the end point's place.
    doc.GetParams().ScaleCount = 2;
    doc.GetParams().ScaleTable[0] = CPointD(0.0, 0.2);
    doc.GetParams().ScaleTable[1] = CPointD(1.0, 0.9);
    ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
    t = doc.GetToneTable().GetEntries();
    // 0.2 × 65535 = 13107 and 0.9 × 65535 = 58981.5, truncated to 58981.
    EXPECT_EQ(t[0], static_cast<std::uint16_t>(0.2 * 65535));
    EXPECT_EQ(t[65535], static_cast<std::uint16_t>(0.9 * 65535));

    // Levels (any RandamScale other than 1).
    doc.GetParams().RandamScale = 2;
    doc.GetParams().OutWhiteLevel = 128;
    ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
    t = doc.GetToneTable().GetEntries();
    EXPECT_EQ(t[0], 0);
    // The top entry is 128/255 × 65535 = 32896. Entry 0 stays 0 because the output black is still
    // 0.
    EXPECT_EQ(t[65535], static_cast<std::uint16_t>(128.0 / 255.0 * 65535));
}

// --- Apply -------------------------------------------------------------------------

TEST(GrayCalibDocTest, ApplyMatchesTheAccessorsConversions)
{
    struct Case
    {
        const char* name;
        int randamScale;
        double gamma;
        int outBlack;
    };
    const Case cases[] = {
        {"identity levels", 0, 1.0, 0},
        {"gamma and output black", 0, 0.6, 20},
        {"curve", 1, 1.0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGrayCalibDoc doc;
        doc.GetParams().RandamScale = c.randamScale;
        doc.GetParams().InGamma = c.gamma;
        doc.GetParams().OutBlackLevel = c.outBlack;
        // The scale point is set in every case but matters only for the case with RandamScale 1.
        doc.GetParams().ScaleTable[0] = CPointD(0.4, 0.6);

        CRGBImage image = RandomImage(97, 31, 5);
        CRGBImage expected = image;
        {
            // The accessor lives in its own block, so it is gone before the reference is run on
            // the untouched copy with the same prepared table.
            CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
            ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
            ASSERT_TRUE(doc.Apply(access, nullptr, {}, 1));
        }
        ReferenceApply(expected, doc.GetToneTable());
        EXPECT_TRUE(SamePixels(Pixels(image), Pixels(expected)));
    }
}

// Apply against the formula pixel by pixel as the kernel's pixel functions
// give it (L*a*b*, the entry at L* x 655.35 over 655.35, back), bit for
// bit: the ends of every channel, dark pixels below the joint of the cube
// root, random ones; curves that push colours out of the gamut at both
// ends; the sRGB working space, a wide one with a negative coefficient and
// one whose ratios leave the root table; rows longer than the run the
// line functions take, and 1 and several threads.
TEST(GrayCalibDocTest, ApplyIsTheFormulaPixelByPixel)
{
    std::vector<RGB16> pixels = ChannelEndPixels();
    Lcg16 noise(23);
    // The image is filled out to 150 × 9 pixels after the channel-end pixels. Blue is shifted
    // right by 4, so it stays in 0..4095 and the noise holds many dark colours.
    while (pixels.size() < 150 * 9)
        pixels.push_back({noise(), noise(), static_cast<std::uint16_t>(noise() >> 4)});
    CRGBImage original(150, 9);
    std::copy(pixels.begin(), pixels.end(), original.Lock());
    original.Unlock();

    // k scales each matrix so a 16-bit channel maps onto 0..100. In both hand-made matrices the Y
    // row sums to 1, e.g. 0.2880 + 0.7119 + 0.0001, so full white gives Y 100.
    const double k = 100.0 / 65535.0;
    const CStdMatrix spaces[] = {
        WorkingSpace(),
        CStdMatrix(0.7977 * k, 0.1352 * k, 0.0313 * k, 0.2880 * k, 0.7119 * k, 0.0001 * k,
                   -0.0001 * k, 0.0 * k, 0.8249 * k),
        CStdMatrix(0.9 * k, 0.4 * k, 0.2 * k, 0.3 * k, 0.6 * k, 0.1 * k, 0.5 * k, 0.2 * k, 1.4 * k),
    };
    struct Curve
    {
        double gamma;
        int outBlack;
        int outWhite;
        int randamScale;
    };
    const Curve curves[] = {
        {1.0, 0, 255, 0}, {0.5, 0, 255, 0}, {2.2, 30, 200, 0}, {1.0, 0, 255, 1}};
    // Counts pixels whose red ends at 0 or 65535 having changed, proving at the end that some
    // curve pushed colours out of the gamut.
    int clamped = 0;
    for (const CStdMatrix& space : spaces)
    {
        for (const Curve& curve : curves)
        {
            CGrayCalibDoc doc;
            doc.GetParams().InGamma = curve.gamma;
            doc.GetParams().OutBlackLevel = curve.outBlack;
            doc.GetParams().OutWhiteLevel = curve.outWhite;
            doc.GetParams().RandamScale = curve.randamScale;
            doc.GetParams().ScaleTable[0] = CPointD(0.3, 0.7);

            CRGBImage expected = original;
            CAccessRGBImageByLab reference(expected, nullptr, space);
            ASSERT_TRUE(doc.PrepareApply(nullptr, reference, nullptr, 1.0));
            // The kernel is built from the reference accessor for the same space, so its ToLab and
            // FromLab give the per-pixel form of the line conversions Apply uses.
            const CLabRowKernel kernel(reference);
            const std::span<const std::uint16_t> tone = doc.GetToneTable().GetEntries();
            RGB16* e = expected.Lock();
            for (std::size_t i = 0; i < pixels.size(); ++i)
            {
                double L;
                double a;
                double b;
                kernel.ToLab(e[i], L, a, b);
                // The same index as in ReferenceApply, with ClampToInteger also holding the
                // product inside 0..65535.
                const auto index = static_cast<std::size_t>(
                    ClampToInteger(std::clamp(L, 0.0, 100.0) * 655.35, 0, 65535));
                e[i] = kernel.FromLab(tone[index] / 655.35, a, b);
                clamped += (e[i].r == 0 || e[i].r == 65535) && pixels[i].r != e[i].r ? 1 : 0;
            }
            expected.Unlock();

            // The table was prepared once against the reference accessor. Apply then reuses it on
            // fresh copies with one and four threads, and each must match the expected pixels
            // exactly.
            for (const int threads : {1, 4})
            {
                SetRowThreadCount(threads);
                CRGBImage image = original;
                CAccessRGBImageByLab access(image, nullptr, space);
                ASSERT_TRUE(doc.Apply(access, nullptr, {}, 1));
                const std::vector<RGB16> got = Pixels(image);
                const std::vector<RGB16> want = Pixels(expected);
                for (std::size_t i = 0; i < got.size(); ++i)
                {
                    ASSERT_TRUE(SamePixel(got[i], want[i]))
                        << "pixel " << i << " gamma " << curve.gamma << " threads " << threads
                        << ": " << got[i].r << ' ' << got[i].g << ' ' << got[i].b << " for "
                        << want[i].r << ' ' << want[i].g << ' ' << want[i].b;
                }
            }
            SetRowThreadCount(0);
        }
    }
    EXPECT_GT(clamped, 0);
}

TEST(GrayCalibDocTest, WhiteUsesTheLastEntry)
{
    // L* 100 indexes entry 65535: with the output white at 128 a white
    // pixel comes out at L* 128/255 x 100.
    CGrayCalibDoc doc;
    doc.GetParams().OutWhiteLevel = 128;
    CRGBImage image(1, 1);
    image.Lock()[0] = {65535, 65535, 65535};
    image.Unlock();
    CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
    CCIELab before;
    // The pixel must read L* 100 within 0.02 before Apply, so it lands on the last table entry.
    access.GetLabAt(0, 0, before);
    ASSERT_NEAR(before[0], 100.0, 0.02);
    ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
    ASSERT_TRUE(doc.Apply(access, nullptr, {}, 1));
    CCIELab after;
    access.GetLabAt(0, 0, after);
    // 128/255 × 100 ≈ 50.196, allowing 0.05 for the round trip through RGB.
    EXPECT_NEAR(after[0], 128.0 / 255.0 * 100.0, 0.05);
}

TEST(GrayCalibDocTest, RectangleThreadsAndProgress)
{
    CGrayCalibDoc doc;
    doc.GetParams().InGamma = 1.8;
    const CRGBImage original = RandomImage(64, 48, 9);

    // Without PrepareApply there is no table: Apply refuses and changes
    // nothing.
    {
        CRGBImage image = original;
        CRGBImage reference = original;
        {
            CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
            EXPECT_FALSE(doc.Apply(access, nullptr, {}, 1));
        }
        EXPECT_TRUE(SamePixels(Pixels(image), Pixels(reference)));
    }

    // Only the rectangle changes; any thread count gives the same pixels.
    std::vector<std::vector<RGB16>> results;
    for (const int threads : {1, 3, 8})
    {
        SetRowThreadCount(threads);
        CRGBImage image = original;
        CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
        // The rectangle's right and bottom are exclusive, as the loop below checks: columns 5..59
        // and rows 7..39, 55 × 33 pixels.
        const CRect rect(5, 7, 60, 40);
        ProgressLog log;
        std::vector<double>& progress = log.percents;
        ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
        ASSERT_TRUE(doc.Apply(access, &rect, log, 1));
        // One report per row of the rectangle. Report k is k/32 × 100, so report 16 is 50 and
        // report 32 is 100. The table is rebuilt by PrepareApply on each pass.
        ASSERT_EQ(progress.size(), 33u);
        EXPECT_EQ(progress.front(), 0.0);
        EXPECT_EQ(progress[16], 50.0);
        EXPECT_EQ(progress.back(), 100.0);
        results.push_back(Pixels(image));
    }
    SetRowThreadCount(0);
    EXPECT_TRUE(SamePixels(results[0], results[1]));
    EXPECT_TRUE(SamePixels(results[0], results[2]));

    CRGBImage copy = original;
    const std::vector<RGB16> before = Pixels(copy);
    const std::vector<RGB16>& after = results[0];
    int changedInside = 0;
    for (int y = 0; y < 48; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            const std::size_t i = static_cast<std::size_t>(y) * 64 + x;
            const bool same =
                after[i].r == before[i].r && after[i].g == before[i].g && after[i].b == before[i].b;
            if (x < 5 || x >= 60 || y < 7 || y >= 40)
                ASSERT_TRUE(same) << x << "," << y;
            else
                changedInside += same ? 0 : 1;
        }
    }
    // More than half of the 1815 pixels inside, 907, must change; the outside ones were required
    // to stay identical.
    EXPECT_GT(changedInside, 55 * 33 / 2);

    // One row reports 100; a callback that stops at once stops the step.
    CRGBImage image = original;
    CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
    const CRect oneRow(0, 3, 64, 4);
    ProgressLog log;
    std::vector<double>& progress = log.percents;
    // The table prepared in the last loop pass is still held, so Apply runs. A single row gives
    // the one report 100, not a start at 0.
    ASSERT_TRUE(doc.Apply(access, &oneRow, log, 1));
    EXPECT_EQ(progress, std::vector<double>{100.0});
    StopAtOnce stop;
    EXPECT_FALSE(doc.Apply(access, nullptr, stop, 1));

    // A rectangle outside the image is refused.
    const CRect outside(10, 10, 65, 20);
    EXPECT_FALSE(doc.Apply(access, &outside, {}, 1));
}

TEST(GrayCalibDocTest, ProcessImageRunsTheWholeStep)
{
    CGrayCalibDoc doc;
    // ProcessImage prepares and applies in one call and keeps the tone table, which ReferenceApply
    // then uses on the untouched copy.
    doc.GetParams().InBlackLevel = 30;
    CRGBImage image = RandomImage(40, 30, 17);
    CRGBImage expected = image;
    ASSERT_TRUE(
        doc.ProcessImage(image, nullptr, WorkingSpace(), nullptr, 1.0, nullptr, {}, nullptr));
    ReferenceApply(expected, doc.GetToneTable());
    EXPECT_TRUE(SamePixels(Pixels(image), Pixels(expected)));
}
