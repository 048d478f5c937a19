// The chosen-colour step: its elements and file section, hard ranges
// and soft zones, the selection view, tiling, threads and progress.

#include "correction/ColorChangeDoc.h"

#include "core/ImageAccess.h"
#include "core/LabRowKernel.h"
#include "core/RGBImage.h"
#include "core/StdMatrix.h"
#include "tests/correction/CorrectionTestSupport.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TempDir;
using namespace correctiontest;

constexpr double kPi = 3.14159265358979323846;

// Builds a deterministic test image. Rows 0, 3, 6 and so on hold pseudo-random pixels from a
// generator seeded with 777. The other rows are ramps: red rises with x, green rises with y and
// blue falls with x. Two calls with the same size therefore give the same pixels.
CRGBImage MakeImage(int width, int height)
{
    CRGBImage image(width, height);
    CAccessRGBImage access(image);
    Lcg16 next(777);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Every third row is noise, so no tile, band or range can be passed with smooth values
            // alone.
            if (y % 3 == 0)
            {
                access.SetPixel(x, y, {next(), next(), next()});
                continue;
            }
            // The max(…, 1) keeps a one-pixel dimension from dividing by zero. Width 1 gives 0 *
            // 65535 / 1 = 0. Width 150 at x = 149 gives 149 * 65535 / 149 = 65535, the full scale.
            access.SetPixel(
                x, y,
                {static_cast<std::uint16_t>(x * 65535 / std::max(width - 1, 1)),
                 static_cast<std::uint16_t>(y * 65535 / std::max(height - 1, 1)),
                 static_cast<std::uint16_t>(65535 - x * 65535 / std::max(width - 1, 1))});
        }
    }
    return image;
}

// Turns lightness, chroma and a hue in degrees into Lab with a = C cos h and b = C sin h. For
// example, C 20 at 90 degrees gives a ≈ 0 and b = 20.
CCIELab LabFromLCh(double L, double C, double hDegrees)
{
    const double h = hDegrees * kPi / 180.0;
    return CCIELab(L, C * std::cos(h), C * std::sin(h));
}

// Adds a Lab difference to a pixel's measured Lab. This gives the colour a correction should
// produce, to compare with what comes out.
CCIELab Add(const CCIELab& p, const CCIELab& q)
{
    return CCIELab(p[0] + q[0], p[1] + q[1], p[2] + q[2]);
}

// Checks each of L, a and b on its own against the same tolerance. A tolerance of 0 demands the
// channels be exactly equal.
void ExpectLabNear(const CCIELab& actual, const CCIELab& expected, double tolerance,
                   const std::string& what)
{
    EXPECT_NEAR(actual[0], expected[0], tolerance) << what << " L";
    EXPECT_NEAR(actual[1], expected[1], tolerance) << what << " a";
    EXPECT_NEAR(actual[2], expected[2], tolerance) << what << " b";
}

// An element in use (a picked rectangle) with a hard LCh box.
CLChRange HardRange(CCIELCh min, CCIELCh max, CCIELCh center, CCIELCh after)
{
    // The rectangle 10,10–20,20 has width and height, which is what makes the element take part.
    // UnusedElementsTakeNoPart shows that empty or zero-width rectangles keep an element out of
    // the prepared changes.
    CLChRange e;
    e.LChBeforMin = min;
    e.LChBeforMax = max;
    e.LChBeforCenter = center;
    e.LChAfter = after;
    e.RectImage = CRect(10, 10, 20, 20);
    return e;
}

// An element in use with a soft zone of effect factor k.
CLChRange SoftZone(CCIELCh center, CCIELCh after, double k)
{
    // The box collapses onto the center, and Hendou 1 marks the element as a soft zone.
    // PrepareApply then files it among the range changes rather than the plain ones.
    CLChRange e = HardRange(center, center, center, after);
    e.Hendou = 1;
    e.HendouEffectK = k;
    return e;
}

CColorChangeDoc LoadFrom(const std::string& text)
{
    // Parses parameter-file text into a fresh document through the shared LoadDoc helper.
    return LoadDoc<CColorChangeDoc>(text);
}

} // namespace

// ---------------------------------------------------------------------------
// Elements and helpers

TEST(ColorChangeDocTest, ResetGivesTenUnusedElements)
{
    CColorChangeDoc doc;
    // Fills an element and a choice first, so that Reset has something to clear.
    doc.SetEntry(3, SoftZone(CCIELCh(50, 20, 30), CCIELCh(50, 30, 40), 0.5));
    doc.SetActiveElement(3);
    doc.SetTitle("x");
    doc.Reset();
    EXPECT_EQ(doc.GetTitle(), "");
    EXPECT_EQ(doc.GetActiveElement(), -1);
    for (const CLChRange& e : doc.GetEntries())
    {
        EXPECT_EQ(e.LChBeforMin, CCIELCh(0, 0, 0));
        EXPECT_EQ(e.LChBeforCenter, CCIELCh(0, 0, 0));
        EXPECT_EQ(e.LChBeforMax, CCIELCh(0, 0, 0));
        EXPECT_EQ(e.LChAfter, CCIELCh(0, 0, 0));
        EXPECT_EQ(e.LChSetting, CCIELCh(0, 0, 0));
        EXPECT_EQ(e.Hendou, 0);
        EXPECT_EQ(e.RectData, CRect());
        EXPECT_EQ(e.RectImage, CRect());
        EXPECT_EQ(e.HendouEffectK, 0.0);
        // The default soft radius after a reset is 20, not 0. Every other field goes back to zero,
        // except enabled, which goes back to 1.
        EXPECT_EQ(e.HendouRangeDeltaE, 20.0);
        EXPECT_EQ(e.enabled, 1);
    }
    int w = 0;
    int h = 0;
    doc.GetTileSize(w, h);
    // The tile size is fixed at 128 x 64. TiledApplyRectEqualsTheWholeApply walks the image in
    // steps of this size.
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(doc.GetSectionName(), "qzColorChangeDoc");
    EXPECT_FALSE(doc.IsStepEnabled());
}

TEST(ColorChangeDocTest, ElementIndicesAreChecked)
{
    CColorChangeDoc doc;
    const CLChRange e =
        HardRange(CCIELCh(1, 2, 3), CCIELCh(4, 5, 6), CCIELCh(2, 3, 4), CCIELCh(7, 8, 9));
    // Only indices 0..9 are accepted. A rejected SetEntry returns false and leaves the document
    // equal to a new one.
    EXPECT_FALSE(doc.SetEntry(-1, e));
    EXPECT_FALSE(doc.SetEntry(10, e));
    EXPECT_TRUE(doc.IsEqual(CColorChangeDoc()));
    EXPECT_TRUE(doc.SetEntry(9, e));
    EXPECT_EQ(doc.GetEntry(9).LChAfter, CCIELCh(7, 8, 9));

    // Each index is tried after choosing 4, so a setter that kept the old choice would show. Any
    // index outside 0..9 gives -1, "no choice".
    for (int index : {-2, 10, 32767, -32768})
    {
        doc.SetActiveElement(4);
        doc.SetActiveElement(index);
        EXPECT_EQ(doc.GetActiveElement(), -1) << index;
    }
    doc.SetActiveElement(9);
    EXPECT_EQ(doc.GetActiveElement(), 9);
}

TEST(ColorChangeDocTest, IsInLChRangeHandlesHueIntervalsThroughZero)
{
    struct Case
    {
        double minH, maxH, h;
        bool inside;
    };
    // When the minimum hue is above the maximum, the interval runs through 0. So 350..10 holds
    // 355, 0 and 5 but not 180. 0..360 holds everything. 90..90 holds 90 alone. Both ends are
    // inclusive.
    const Case cases[] = {
        {350, 10, 355, true}, {350, 10, 5, true},      {350, 10, 180, false},  {350, 10, 350, true},
        {350, 10, 10, true},  {350, 10, 349.9, false}, {350, 10, 0, true},     {30, 40, 35, true},
        {30, 40, 30, true},   {30, 40, 40, true},      {30, 40, 29.99, false}, {30, 40, 355, false},
        {0, 360, 180, true},  {90, 90, 90, true},      {90, 90, 90.01, false},
    };
    for (const Case& c : cases)
    {
        const CLChRange e =
            HardRange(CCIELCh(20, 10, c.minH), CCIELCh(80, 60, c.maxH), CCIELCh(), CCIELCh());
        EXPECT_EQ(CColorChangeDoc::IsInLChRange(CCIELCh(50, 30, c.h), e), c.inside)
            << c.minH << ".." << c.maxH << " holds " << c.h;
    }

    // Lightness and chroma bounds are inclusive.
    const CLChRange e = HardRange(CCIELCh(20, 10, 0), CCIELCh(80, 60, 359), CCIELCh(), CCIELCh());
    const std::pair<CCIELCh, bool> values[] = {
        {CCIELCh(20, 10, 5), true},    {CCIELCh(80, 60, 5), true},   {CCIELCh(19.9, 30, 5), false},
        {CCIELCh(80.1, 30, 5), false}, {CCIELCh(50, 9.9, 5), false}, {CCIELCh(50, 60.1, 5), false},
    };
    for (const auto& [value, inside] : values)
        EXPECT_EQ(CColorChangeDoc::IsInLChRange(value, e), inside) << value[0] << " " << value[1];
}

TEST(ColorChangeDocTest, WidenToCenterMovesTheNearerEnd)
{
    struct Case
    {
        double minH, maxH, center;
        double newMin, newMax;
    };
    const Case cases[] = {
        {30, 40, 20, 20, 40},   // 360 - 40 + 20 = 340 > 30 - 20 = 10
        {30, 40, 35, 30, 40},   // inside: nothing
        {30, 40, 200, 30, 200}, // 360 - 200 + 30 = 190 > 200 - 40 = 160
        {30, 40, 350, 350, 40}, // 360 - 350 + 30 = 40 < 310: the minimum moves, through 0
        {30, 40, 5, 5, 40},
        {350, 10, 100, 350, 100}, // through 0: 350 - 100 = 250 > 100 - 10 = 90
        {350, 10, 300, 300, 10},  // 350 - 300 = 50 < 300 - 10 = 290
        {350, 10, 355, 350, 10},  // inside
    };
    for (const Case& c : cases)
    {
        CLChRange e = HardRange(CCIELCh(40, 20, c.minH), CCIELCh(60, 30, c.maxH),
                                CCIELCh(50, 25, c.center), CCIELCh());
        // Only the hue end nearer the center, measured the short way round the circle, moves. A
        // center already inside leaves both ends as they were.
        CColorChangeDoc::WidenToCenter(e);
        EXPECT_EQ(e.LChBeforMin[2], c.newMin) << c.minH << ".." << c.maxH << " c " << c.center;
        EXPECT_EQ(e.LChBeforMax[2], c.newMax) << c.minH << ".." << c.maxH << " c " << c.center;
    }

    CLChRange e = HardRange(CCIELCh(40, 20, 0), CCIELCh(60, 30, 90), CCIELCh(70, 10, 45), {});
    // Lightness and chroma widen too. Center L 70 above max 60 raises the max to 70, and center C
    // 10 below min 20 lowers the min to 10. The second call keeps the first widening and adds L 5
    // and C 80.
    CColorChangeDoc::WidenToCenter(e);
    EXPECT_EQ(e.LChBeforMin, CCIELCh(40, 10, 0));
    EXPECT_EQ(e.LChBeforMax, CCIELCh(70, 30, 90));
    e.LChBeforCenter = CCIELCh(5, 80, 45);
    CColorChangeDoc::WidenToCenter(e);
    EXPECT_EQ(e.LChBeforMin, CCIELCh(5, 10, 0));
    EXPECT_EQ(e.LChBeforMax, CCIELCh(70, 80, 90));
}

TEST(ColorChangeDocTest, SoftReachFollowsTheEffectFactor)
{
    struct Case
    {
        double k, length, reach;
    };
    // The cases fit length / (1 - k) for positive k and length × (1 + k) for k at or below 0. For
    // example, k 0.5 gives 10 / 0.5 = 20, k -0.5 gives 10 × 0.5 = 5, and k 2 gives a negative
    // reach.
    const Case cases[] = {
        {0.0, 10.0, 10.0}, {0.5, 10.0, 20.0},  {-0.5, 10.0, 5.0},
        {-1.0, 10.0, 0.0}, {2.0, 10.0, -10.0}, {0.75, 0.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CColorChangeDoc::SoftReach(c.k, c.length), c.reach) << c.k;
    // k 1 would divide by zero, so the reach is the largest double instead: unbounded, whatever
    // the length.
    EXPECT_EQ(CColorChangeDoc::SoftReach(1.0, 3.0), std::numeric_limits<double>::max());
}

TEST(ColorChangeDocTest, ColourHelpersAndNearEquality)
{
    // A negative b with a = 0 lies below the a axis, so the hue is 270 rather than -90.
    const CCIELCh lch = CColorChangeDoc::LabToLCh(CCIELab(50, 0, -10));
    EXPECT_DOUBLE_EQ(lch[1], 10.0);
    EXPECT_NEAR(lch[2], 270.0, 1e-9);
    const CCIELab lab = CColorChangeDoc::LChToLab(CCIELCh(50, 10, 90));
    EXPECT_NEAR(lab[1], 0.0, 1e-9);
    EXPECT_NEAR(lab[2], 10.0, 1e-9);
    // Euclidean distance in Lab. The 3-4-5 triangle gives exactly 5.
    EXPECT_DOUBLE_EQ(CColorChangeDoc::LabDistance(CCIELab(0, 3, 0), CCIELab(0, 0, 4)), 5.0);

    struct Case
    {
        CCIELCh a, b;
        bool near;
    };
    // The cases fit comparing each channel after truncating it toward zero to tenths. 1.01 and
    // 1.09 both become 1.0, while 1.09 and 1.11 differ. -0.05 and 0.05 both become 0. Huge values
    // of opposite sign stay unequal.
    const Case cases[] = {
        {CCIELCh(1.01, 2.0, 3.0), CCIELCh(1.09, 2.0, 3.0), true},
        {CCIELCh(1.09, 2.0, 3.0), CCIELCh(1.11, 2.0, 3.0), false},
        {CCIELCh(1.0, 2.05, 3.0), CCIELCh(1.0, 2.0, 3.0), true},
        {CCIELCh(1.0, 2.0, 359.99), CCIELCh(1.0, 2.0, 359.91), true},
        {CCIELCh(-0.05, 0.0, 0.0), CCIELCh(0.05, 0.0, 0.0), true}, // both truncate to 0
        {CCIELCh(1e300, 0.0, 0.0), CCIELCh(-1e300, 0.0, 0.0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CColorChangeDoc::IsNearLCh(c.a, c.b), c.near) << c.a[0] << " " << c.b[0];
}

TEST(ColorChangeDocTest, IsEqualComparesElementsButNotEnabledOrTheChoice)
{
    CColorChangeDoc base;
    base.SetEntry(2, SoftZone(CCIELCh(50, 20, 30), CCIELCh(55, 25, 35), 0.25));
    struct Case
    {
        const char* what;
        void (*change)(CLChRange&);
        bool equal;
    };
    // Each case changes one field of element 2 of a copy. LCh values compare at tenths, as
    // IsNearLCh does, so +0.01 passes but +0.2 in hue fails. HendouEffectK compares exactly, since
    // +1e-12 fails. enabled is ignored.
    const Case cases[] = {
        {"min within a tenth", [](CLChRange& e) { e.LChBeforMin[0] += 0.01; }, true},
        {"min", [](CLChRange& e) { e.LChBeforMin[0] += 0.5; }, false},
        {"center", [](CLChRange& e) { e.LChBeforCenter[2] += 0.2; }, false},
        {"max", [](CLChRange& e) { e.LChBeforMax[1] += 1.0; }, false},
        {"after", [](CLChRange& e) { e.LChAfter[0] = 0.0; }, false},
        {"Hendou", [](CLChRange& e) { e.Hendou = 2; }, false},
        {"RectData", [](CLChRange& e) { e.RectData.bottom = 1; }, false},
        {"RectImage", [](CLChRange& e) { e.RectImage.left = 11; }, false},
        {"LChSetting", [](CLChRange& e) { e.LChSetting[1] = 3.0; }, false},
        {"HendouEffectK", [](CLChRange& e) { e.HendouEffectK += 1e-12; }, false},
        {"HendouRangeDeltaE", [](CLChRange& e) { e.HendouRangeDeltaE = 21.0; }, false},
        {"enabled", [](CLChRange& e) { e.enabled = 0; }, true},
    };
    for (const Case& c : cases)
    {
        CColorChangeDoc doc(base);
        CLChRange e = doc.GetEntry(2);
        c.change(e);
        doc.SetEntry(2, e);
        EXPECT_EQ(doc.IsEqual(base), c.equal) << c.what;
    }
    CColorChangeDoc chosen(base);
    // The chosen element is view state and does not count as a difference.
    chosen.SetActiveElement(2);
    EXPECT_TRUE(chosen.IsEqual(base));
}

TEST(ColorChangeDocTest, CopiesCarryElementsAndChoiceButNotThePreparedState)
{
    CColorChangeDoc doc;
    doc.SetEntry(0, HardRange(CCIELCh(0, 0, 0), CCIELCh(100, 100, 359), CCIELCh(50, 10, 10),
                              CCIELCh(50, 20, 10)));
    doc.SetEntry(1, SoftZone(CCIELCh(50, 20, 30), CCIELCh(55, 25, 35), 0.25));
    doc.SetActiveElement(1);
    doc.SetTitle("t");
    CRGBImage image(2, 2);
    CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
    // Preparing builds one plain change for hard element 0 and one range change for soft element
    // 1. The copies below must not carry these.
    ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
    ASSERT_EQ(doc.GetPlainChanges().size(), 1u);
    ASSERT_EQ(doc.GetRangeChanges().size(), 1u);

    const CColorChangeDoc copy(doc);
    const std::unique_ptr<CBaseDoc> clone = doc.Clone();
    CColorChangeDoc assigned;
    assigned.Assign(doc);
    const CBaseDoc* copies[] = {&copy, clone.get(), &assigned};
    for (const CBaseDoc* other : copies)
    {
        const auto& c = dynamic_cast<const CColorChangeDoc&>(*other);
        // Each of the three ways of copying keeps the elements, the title and the choice, but
        // starts with empty change lists. A copy must be prepared again before it is applied.
        EXPECT_TRUE(c.IsEqual(doc));
        EXPECT_EQ(c.GetTitle(), "t");
        EXPECT_EQ(c.GetActiveElement(), 1);
        EXPECT_TRUE(c.GetPlainChanges().empty());
        EXPECT_TRUE(c.GetRangeChanges().empty());
    }
}

// ---------------------------------------------------------------------------
// Preparing

TEST(ColorChangeDocTest, PrepareApplyWidensOnlyItsRecords)
{
    CColorChangeDoc doc;
    // A soft zone whose box (30..40) does not hold its center (hue 20).
    CLChRange soft = HardRange(CCIELCh(40, 10, 30), CCIELCh(60, 20, 40), CCIELCh(70, 25, 20),
                               CCIELCh(70, 35, 25));
    soft.Hendou = 1;
    soft.HendouEffectK = 0.5;
    soft.enabled = 0;
    doc.SetEntry(4, soft);
    // A hard range outside its own box is used as it stands.
    const CLChRange hard = HardRange(CCIELCh(40, 10, 30), CCIELCh(60, 20, 40), CCIELCh(70, 25, 20),
                                     CCIELCh(70, 35, 25));
    // Element 6 holds the same box and center as 4 but stays hard. Its record below keeps the box
    // unwidened, with reach 0.
    doc.SetEntry(6, hard);
    // Not picked on the image: no part.
    CLChRange unused = hard;
    // A zero-width rectangle counts as not picked, so element 7 yields no record at all.
    unused.RectImage = CRect(5, 5, 5, 9);
    doc.SetEntry(7, unused);

    // The copy and the saved text are taken before preparing. They prove that preparing changes
    // only the records, not the document or its file.
    const CColorChangeDoc before(doc);
    const std::string savedBefore = SaveText(doc);
    CRGBImage image(2, 2);
    CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
    ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));

    ASSERT_EQ(doc.GetRangeChanges().size(), 1u);
    const CColorChangeDoc::ChangeRecord& r = doc.GetRangeChanges()[0];
    // The soft record's box is widened to its center. Hue 30..40 with center 20 becomes 20..40,
    // lightness 40..60 takes in 70, and chroma 10..20 takes in 25.
    EXPECT_EQ(r.range.LChBeforMin, CCIELCh(40, 10, 20));
    EXPECT_EQ(r.range.LChBeforMax, CCIELCh(70, 25, 40));
    EXPECT_EQ(r.range.enabled, 1);
    // The record's difference is after minus center, converted to Lab. Its reach is that length
    // divided by 1 - 0.5, which matches SoftReach.
    const CCIELab delta(CCIELCh(70, 35, 25).ToLab() - CCIELCh(70, 25, 20).ToLab());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(r.deltaLab[i], delta[i]);
    EXPECT_DOUBLE_EQ(r.deltaLength, delta.Norm());
    EXPECT_DOUBLE_EQ(r.reach, delta.Norm() / 0.5);

    ASSERT_EQ(doc.GetPlainChanges().size(), 1u);
    EXPECT_EQ(doc.GetPlainChanges()[0].range.LChBeforMin, hard.LChBeforMin);
    EXPECT_EQ(doc.GetPlainChanges()[0].range.LChBeforMax, hard.LChBeforMax);
    EXPECT_EQ(doc.GetPlainChanges()[0].reach, 0.0);

    // The document itself keeps what the user set.
    EXPECT_EQ(doc.GetEntry(4).LChBeforMin, soft.LChBeforMin);
    EXPECT_EQ(doc.GetEntry(4).LChBeforMax, soft.LChBeforMax);
    EXPECT_EQ(doc.GetEntry(4).enabled, 1);
    EXPECT_TRUE(doc.IsEqual(before));
    EXPECT_EQ(SaveText(doc), savedBefore);
}

// ---------------------------------------------------------------------------
// Correcting

TEST(ColorChangeDocTest, HardRangesMoveTheirPixelsByTheLastMatchOnly)
{
    // Reds (hue 350..20) and a wider warm range (hue 340..60); the later
    // element wins where both hold a pixel.
    const std::vector<CCIELab> colours = {
        LabFromLCh(50, 20, 5),   // both ranges
        LabFromLCh(50, 20, 355), // both ranges
        LabFromLCh(50, 20, 45),  // warm only
        LabFromLCh(50, 20, 180), // neither
        LabFromLCh(50, 2, 5),    // chroma below both
        LabFromLCh(90, 20, 5),   // lightness above both
    };
    // Pixels() takes the source bits here. Pixels left alone must come out bit for bit, not merely
    // near in Lab.
    LabRow row = MakeLabRow(colours);
    const std::vector<RGB16> source = Pixels(row.image);

    CColorChangeDoc doc;
    const CLChRange reds = HardRange(CCIELCh(30, 10, 350), CCIELCh(70, 40, 20), CCIELCh(50, 20, 5),
                                     CCIELCh(55, 20, 5));
    const CLChRange warm = HardRange(CCIELCh(30, 10, 340), CCIELCh(70, 40, 60), CCIELCh(50, 20, 30),
                                     CCIELCh(50, 26, 30));
    doc.SetEntry(1, reds);
    doc.SetEntry(5, warm);
    ASSERT_TRUE(Process(doc, row.image));
    const std::vector<CCIELab> out = LabOf(row.image);
    const std::vector<RGB16> pixels = Pixels(row.image);

    // Pixels 0 and 1 fall in both ranges and pixel 2 only in warm. All three move by warm's Lab
    // difference, because element 5 comes after element 1.
    const CCIELab warmDelta(warm.LChAfter.ToLab() - warm.LChBeforCenter.ToLab());
    for (int i : {0, 1, 2})
    {
        // The 0.03 tolerance covers the round trip of the moved Lab through 16-bit RGB.
        ExpectLabNear(out[i], Add(row.lab[i], warmDelta), 0.03, "pixel " + std::to_string(i));
    }
    for (int i : {3, 4, 5})
        EXPECT_TRUE(SamePixel(pixels[i], source[i])) << "pixel " << i << " is outside";

    // In the other order the reds win where both hold.
    CColorChangeDoc swapped;
    swapped.SetEntry(1, warm);
    swapped.SetEntry(5, reds);
    LabRow again = MakeLabRow(colours);
    ASSERT_TRUE(Process(swapped, again.image));
    const std::vector<CCIELab> out2 = LabOf(again.image);
    // With the order swapped, the reds at index 5 win for pixel 0. Their after differs from their
    // center only in L (55 against 50), so the move is +5 in L.
    ExpectLabNear(out2[0], Add(again.lab[0], CCIELab(5.0, 0.0, 0.0)), 0.03, "reds");
    ExpectLabNear(out2[2], Add(again.lab[2], warmDelta), 0.03, "warm only");
}

// Hard ranges against their formula pixel by pixel as the kernel's pixel
// functions, the chroma and the hue in degrees give it, bit for bit: hue
// intervals with ends on the axes, through 0 degrees, beyond 0..360, empty,
// not a number; chroma ends at 0, below it, not a number; and ends at the
// very hues and chromas of some of the pixels (where only the values
// themselves can decide); greys (b = 0), the ends of each channel, colours
// round the hue circle; one thread and several.
TEST(ColorChangeDocTest, HardRangesArePixelByPixelTheHueFormula)
{
    // Fourteen hues, chosen on and just beside the axes, at three chromas. Ends placed on these
    // hues test the inclusive comparisons.
    std::vector<CCIELab> colours;
    for (const double h : {0.0, 0.001, 45.0, 89.999, 90.0, 90.001, 135.0, 179.99, 180.0, 180.01,
                           269.99, 270.0, 315.0, 359.99})
    {
        for (const double C : {0.5, 12.0, 40.0})
            colours.push_back(LabFromLCh(50.0, C, h));
    }
    LabRow row = MakeLabRow(colours);
    std::vector<RGB16> pixels = Pixels(row.image);
    // Greys and the extreme values of each channel are added to the coloured row.
    for (const std::uint16_t v : {0, 1, 77, 32768, 65535})
    {
        pixels.push_back({v, v, v});
        pixels.push_back({v, 0, 65535});
        pixels.push_back({65535, v, 0});
    }
    CRGBImage noise = MakeImage(60, 30);
    const std::vector<RGB16> more = Pixels(noise);
    pixels.insert(pixels.end(), more.begin(), more.end());
    const int width = 97;
    // Pads the pixel count up to a whole number of 97-wide rows with a fixed colour. For example,
    // 100 pixels become (100 + 96) / 97 × 97 = 194. This lets the list become a CRGBImage.
    pixels.resize((pixels.size() + width - 1) / width * width, RGB16{1000, 2000, 3000});
    CRGBImage original(width, static_cast<int>(pixels.size()) / width);
    std::copy(pixels.begin(), pixels.end(), original.Lock());
    original.Unlock();

    // The hue and chroma of some of the pixels, to put the ends on.
    CAccessRGBImageByLab lab(original, nullptr, WorkingSpace());
    // The kernel converts with the same per-pixel functions as the correction. This lets the
    // expected image be matched bit for bit rather than within a tolerance.
    const CLabRowKernel kernel(lab);
    const auto lchOf = [&](std::size_t i) {
        double L;
        double a;
        double b;
        kernel.ToLab(pixels[i], L, a, b);
        return CColorChangeDoc::LabToLCh(CCIELab(L, a, b));
    };
    const auto hueOf = [&](std::size_t i) { return lchOf(i)[2]; };
    const auto chromaOf = [&](std::size_t i) { return lchOf(i)[1]; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Ends
    {
        double lowC, highC, lowH, highH;
    };
    // Hue ends cover these cases: on the axes, through 0, below 0 and above 360, a single hue,
    // NaN, a full circle, and an interval 1e-10 wide. Hue and chroma ends are also copied from
    // actual pixels, where only exact comparison decides.
    const Ends ends[] = {
        {0, 200, 0.0, 90.0},
        {0, 200, 300.0, 40.0},
        {0, 200, -20.0, 30.0},
        {0, 200, 170.0, 380.0},
        {0, 200, 180.0, 180.0},
        {0, 200, nan, 90.0},
        {0, 200, 0.0, 360.0},
        {0, 200, 90.0, 90.0 + 1e-10},
        {0, 200, hueOf(3), hueOf(40)},
        {0, 200, hueOf(40), hueOf(3)},
        {0, 200, hueOf(700), hueOf(1900)},
        {0, 200, hueOf(1900), hueOf(700)},
        {0, 200, hueOf(5), hueOf(5)},
        // Chroma ends: on the axis, below it, no number, at the very
        // chroma of some of the pixels, a narrow band.
        {-5, 0, 0.0, 360.0},
        {0, -0.0, 0.0, 360.0},
        {-1, -0.5, 0.0, 360.0},
        {nan, 30, 0.0, 360.0},
        {10, nan, 0.0, 360.0},
        {chromaOf(3), chromaOf(40), 0.0, 360.0},
        {chromaOf(700), chromaOf(1900), 0.0, 360.0},
        {chromaOf(1900), chromaOf(1900), 0.0, 360.0},
        {20.0, 20.0 + 1e-9, 0.0, 360.0},
        {chromaOf(40), 1e300, hueOf(40), hueOf(3)},
    };

    for (const Ends& range : ends)
    {
        SCOPED_TRACE(testing::Message() << "chroma " << range.lowC << ".." << range.highC << " hue "
                                        << range.lowH << ".." << range.highH);
        const double low = range.lowH;
        const double high = range.highH;
        CColorChangeDoc doc;
        // Element 2 spans all lightness. Element 7 covers lightness 40..70 and chroma 20..200 with
        // the same hues. Where both hold, 7 wins.
        doc.SetEntry(2, HardRange(CCIELCh(0, range.lowC, low), CCIELCh(100, range.highC, high),
                                  CCIELCh(50, 30, 10), CCIELCh(60, 45, 30)));
        // A later range over part of it, which wins where both hold.
        doc.SetEntry(7, HardRange(CCIELCh(40, 20, low), CCIELCh(70, 200, high), CCIELCh(50, 30, 10),
                                  CCIELCh(45, 30, 200)));
        CRGBImage expected = original;
        {
            CAccessRGBImageByLab access(expected, nullptr, WorkingSpace());
            // Preparing on a scoped copy yields the two plain records the reference loop needs.
            // The access ends with the scope, before the raw buffer is locked and written.
            ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
        }
        std::vector<ColorChangeBox> boxes;
        for (const ColorChangeRecord& r : doc.GetPlainChanges())
            boxes.emplace_back(r);
        ASSERT_EQ(boxes.size(), 2u);
        // This is the reference: each pixel goes through the kernel to Lab and LCh. The last box
        // that holds it supplies dL, da and db. Pixels no box holds keep their source bits.
        RGB16* e = expected.Lock();
        for (std::size_t i = 0; i < pixels.size(); ++i)
        {
            double L;
            double a;
            double b;
            kernel.ToLab(e[i], L, a, b);
            const CCIELCh lch = CColorChangeDoc::LabToLCh(CCIELab(L, a, b));
            const ColorChangeBox* hit = nullptr;
            for (const ColorChangeBox& box : boxes)
            {
                if (box.Holds(L, lch[1], lch[2]))
                    hit = &box;
            }
            if (hit)
            {
                e[i] = kernel.FromLab(L + hit->dL, a + hit->da, b + hit->db);
            }
        }
        expected.Unlock();

        for (const int threads : {1, 4})
        {
            // The same prepared document is applied with one thread and with four. Both must equal
            // the one reference.
            SetRowThreadCount(threads);
            CRGBImage image = original;
            CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
            ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
            ASSERT_TRUE(doc.Apply(access, nullptr, {}, 1));
            const std::vector<RGB16> got = Pixels(image);
            const std::vector<RGB16> want = Pixels(expected);
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(SamePixel(got[i], want[i])) << "pixel " << i << " threads " << threads;
        }
        // Restores the default thread count so later tests are not run with four threads.
        SetRowThreadCount(0);
    }
}

// Where a and b alone tell a hard range's answer (the pixel loop's quick
// tests) it is the answer of the hue and chroma worked out in full, also
// for a b* so small beside a* that its arc tangent underflows to -0: below
// the a axis the hue is 360 plus the angle, 360 itself there, and a b* of
// -0 has the hue 0, not -0.
TEST(ColorChangeDocTest, QuickTestsAgreeWithTheHueAtTheAxis)
{
    // The smallest positive double. With a = 10, atan2 of a b this small underflows to -0, which
    // the hue must map to 360, not -0.
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Pixel
    {
        double a, b;
        double hue;
    };
    const Pixel pixels[] = {
        {10.0, -tiny, 360.0}, // atan2 underflows to -0
        {1e300, -1e-300, 360.0},
        {10.0, -0.0, 0.0},
        {10.0, 0.0, 0.0},
        {10.0, tiny, 0.0},
        {-10.0, -0.0, 180.0},
        {-10.0, -tiny, 180.0},
    };
    const double ends[][2] = {{0, 90}, {270, 360}, {350, 10}, {0, 0}, {360, 360}, {300, 359.9}};
    for (const Pixel& p : pixels)
    {
        // Each pixel is converted once to LCh. That conversion is the full answer the quick tests
        // must agree with.
        const CCIELCh lch = CColorChangeDoc::LabToLCh(CCIELab(50.0, p.a, p.b));
        // The document's degrees use its own pi: 180 is near, 0 and 360 exact.
        EXPECT_NEAR(lch[2], p.hue, 1e-6) << p.a << ", " << p.b;
        EXPECT_FALSE(std::signbit(lch[2])) << p.a << ", " << p.b;
        for (const auto& [low, high] : ends)
        {
            CColorChangeDoc doc;
            doc.SetEntry(0, HardRange(CCIELCh(0, 0, low), CCIELCh(100, 200, high),
                                      CCIELCh(50, 30, 10), CCIELCh(60, 45, 30)));
            CRGBImage image = MakeImage(4, 4);
            CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
            ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
            ASSERT_EQ(doc.GetPlainChanges().size(), 1u);
            const ColorChangeBox box(doc.GetPlainChanges()[0]);
            // The full test on the hue and chroma in degrees is the reference each quick answer is
            // checked against.
            const bool inFull = box.Holds(50.0, lch[1], lch[2]);
            // As the pixel loop combines them: 1 inside, 0 outside, -1 the
            // full hue and chroma decide.
            int quick = box.HoldsChroma(p.a * p.a + p.b * p.b);
            if (quick != 0)
            {
                const int hue = box.HoldsHue(p.a, p.b);
                // If either test says -1, min gives -1, so the full values decide. For example,
                // chroma 1 with hue -1 gives -1, while hue 0 gives a definite 0.
                quick = hue == 0 ? 0 : std::min(quick, hue);
            }
            // Only a decided quick answer is compared. An undecided -1 falls back to the full
            // test, so it cannot disagree.
            if (quick >= 0)
            {
                EXPECT_EQ(quick == 1, inFull)
                    << "(" << p.a << ", " << p.b << ") in " << low << ".." << high;
            }
        }
    }
}

TEST(ColorChangeDocTest, UnusedElementsTakeNoPart)
{
    CRGBImage image = MakeImage(40, 20);
    const std::vector<RGB16> source = Pixels(image);
    CColorChangeDoc doc;
    // Hue 0..360 and chroma 0..200 would catch every pixel. An unchanged image therefore shows
    // that the element did not act.
    CLChRange everything =
        HardRange(CCIELCh(0, 0, 0), CCIELCh(100, 200, 360), CCIELCh(50, 0, 0), CCIELCh(80, 30, 0));
    // Three rectangles are tried: all zero, zero width (left equals right) and zero height (top
    // equals bottom).
    for (const CRect rect : {CRect(0, 0, 0, 0), CRect(5, 3, 5, 9), CRect(5, 3, 9, 3)})
    {
        everything.RectImage = rect;
        doc.SetEntry(0, everything);
        // Flips Hendou between 0 and 1, so each rectangle is tried on both a hard range and a soft
        // zone.
        everything.Hendou = 1 - everything.Hendou;
        doc.SetEntry(1, everything);
        ASSERT_TRUE(Process(doc, image));
        EXPECT_TRUE(doc.GetPlainChanges().empty() && doc.GetRangeChanges().empty());
        EXPECT_TRUE(SamePixels(Pixels(image), source));
    }
}

TEST(ColorChangeDocTest, SoftZoneWeightsFallOffWithDistance)
{
    // The zone's center is Lab (50, 10, 0); its difference is +8 in L
    // (deltaLength 8). Pixels sit at distances 0, 2, 4, 6, 8, 12 along b.
    const CCIELCh center(50, 10, 0);
    const CCIELCh after(58, 10, 0);
    std::vector<CCIELab> colours;
    for (double d : {0.0, 2.0, 4.0, 6.0, 8.0, 12.0})
        colours.emplace_back(50.0, 10.0, d);

    struct Case
    {
        double k;
    };
    for (const Case c : {Case{0.0}, Case{0.5}, Case{-0.5}, Case{1.0}})
    {
        LabRow row = MakeLabRow(colours);
        const std::vector<RGB16> source = Pixels(row.image);
        CColorChangeDoc doc;
        doc.SetEntry(0, SoftZone(center, after, c.k));
        ASSERT_TRUE(Process(doc, row.image));
        const std::vector<CCIELab> out = LabOf(row.image);
        const std::vector<RGB16> pixels = Pixels(row.image);
        // With a length of 8, k 0.5 gives reach 16 and k -0.5 gives reach 4. For k 1 the reach is
        // the largest double.
        const double reach = CColorChangeDoc::SoftReach(c.k, 8.0);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            // The distance is taken from the Lab the pixel actually has after quantising, not the
            // nominal 0, 2, 4…. The weight is exact for the pixel as stored.
            const double d = CColorChangeDoc::LabDistance(row.lab[i], center.ToLab());
            double w = 0.0;
            // The pixel must lie strictly within the reach. Then w = 1 - (1 - k)d / 8, clipped at
            // 0. For example, k 0.5 at d 4 gives w 0.75, a +6 move in L. k -0.5 at d 2 gives
            // 0.625, but at d 4 gives nothing, since 4 is not below a reach of 4.
            if (reach > d)
                w = c.k == 1.0 ? 1.0 : std::max(0.0, 1.0 - (1.0 - c.k) * d / 8.0);
            const std::string what = "K " + std::to_string(c.k) + " pixel " + std::to_string(i);
            EXPECT_NEAR(out[i][0], row.lab[i][0] + 8.0 * w, 0.03) << what;
            EXPECT_NEAR(out[i][2], row.lab[i][2], 0.03) << what;
            // A zero weight must leave the pixel's 16-bit value untouched, not merely near.
            if (w == 0.0)
            {
                EXPECT_TRUE(SamePixel(pixels[i], source[i])) << what;
            }
        }
    }
}

TEST(ColorChangeDocTest, HalfTheLengthAwayMovesHalfTheDifference)
{
    // K 0: w = 1 - d / deltaLength.
    const std::vector<CCIELab> colours = {CCIELab(50, 0, 0), CCIELab(50, 0, 5), CCIELab(50, 0, 10),
                                          CCIELab(50, 0, 15)};
    LabRow row = MakeLabRow(colours);
    const std::vector<RGB16> source = Pixels(row.image);
    CColorChangeDoc doc;
    doc.SetEntry(0, SoftZone(CCIELCh(50, 0, 0), CCIELCh(50, 10, 0), 0.0)); // +10 in a
    ASSERT_TRUE(Process(doc, row.image));
    const std::vector<CCIELab> out = LabOf(row.image);
    // With k 0, d 0 moves the full +10 in a and d 5 moves half of it.
    EXPECT_NEAR(out[0][1] - row.lab[0][1], 10.0, 0.05);
    EXPECT_NEAR(out[1][1] - row.lab[1][1], 5.0, 0.05);
    // The pixel at d 10 sits on the edge of the reach. After quantising it may fall either side,
    // so it is either untouched or moved by almost nothing.
    EXPECT_TRUE(SamePixel(Pixels(row.image)[2], source[2]) ||
                std::abs(out[2][1] - row.lab[2][1]) < 0.05);
    EXPECT_TRUE(SamePixel(Pixels(row.image)[3], source[3]));
}

TEST(ColorChangeDocTest, UnboundedZoneMovesEveryPixelFully)
{
    // K 1: reach and weight are unbounded, every pixel drops by 2 in L.
    std::vector<CCIELab> colours;
    for (double L : {20.0, 50.0, 80.0})
        for (int h = 0; h < 360; h += 45)
            colours.push_back(LabFromLCh(L, 10.0, h));
    LabRow row = MakeLabRow(colours);
    CColorChangeDoc doc;
    // With k 1 the weight is 1 at any distance. Every pixel moves by the full -2 in L, however far
    // it is from hue 120.
    doc.SetEntry(3, SoftZone(CCIELCh(50, 30, 120), CCIELCh(48, 30, 120), 1.0));
    ASSERT_TRUE(Process(doc, row.image));
    const std::vector<CCIELab> out = LabOf(row.image);
    for (std::size_t i = 0; i < out.size(); ++i)
        ExpectLabNear(out[i], Add(row.lab[i], CCIELab(-2.0, 0.0, 0.0)), 0.03,
                      "pixel " + std::to_string(i));
}

TEST(ColorChangeDocTest, ZoneWithoutADifferenceChangesNothing)
{
    CRGBImage image = MakeImage(30, 12);
    const std::vector<RGB16> source = Pixels(image);
    for (double k : {0.0, 0.5, 1.0, -2.0})
    {
        CColorChangeDoc doc;
        // The after value equals the center, so the difference length is 0. Nothing moves even for
        // k 1, whose reach covers everything.
        doc.SetEntry(0, SoftZone(CCIELCh(50, 30, 120), CCIELCh(50, 30, 120), k));
        ASSERT_TRUE(Process(doc, image));
        EXPECT_EQ(doc.GetRangeChanges()[0].deltaLength, 0.0);
        EXPECT_TRUE(SamePixels(Pixels(image), source)) << k;
    }
}

TEST(ColorChangeDocTest, SoftZonesActOnWhatTheEarlierOnesLeft)
{
    // Zone A moves (50, 0, 0) by +6 in a; zone B, centred on A's result
    // with reach 4 (K 0, length 4), moves by +4 in L. The pixel at A's
    // center lies 6 from B's center: it reaches B only because A moved it.
    LabRow row = MakeLabRow({CCIELab(50, 0, 0)});
    CColorChangeDoc doc;
    doc.SetEntry(0, SoftZone(CCIELCh(50, 0, 0), CCIELCh(50, 6, 0), 0.0));
    doc.SetEntry(1, SoftZone(CCIELCh(50, 6, 0), CCIELCh(54, 6, 0), 0.0));
    ASSERT_TRUE(Process(doc, row.image));

    const CCIELab p = row.lab[0];
    // Both weights are computed from the pixel's actual quantised Lab. This traces the two zones
    // in turn, as the correction applies them.
    const double wA = 1.0 - CColorChangeDoc::LabDistance(p, CCIELab(50, 0, 0)) / 6.0;
    const CCIELab afterA = Add(p, CCIELab(0.0, 6.0 * wA, 0.0));
    const double wB = 1.0 - CColorChangeDoc::LabDistance(afterA, CCIELab(50, 6, 0)) / 4.0;
    // This guards the premise: if A's move did not bring the pixel well inside B's reach of 4, the
    // test would not show the chaining.
    ASSERT_GT(wB, 0.9);
    const std::vector<CCIELab> out = LabOf(row.image);
    ExpectLabNear(out[0], Add(afterA, CCIELab(4.0 * wB, 0.0, 0.0)), 0.03, "after both");
}

// ---------------------------------------------------------------------------
// Showing the selection

TEST(ColorChangeDocTest, ModeTwoShowsTheChosenSelection)
{
    const std::vector<CCIELab> colours = {LabFromLCh(50, 20, 5), LabFromLCh(50, 20, 180),
                                          CCIELab(60, 0, 0)};
    CColorChangeDoc doc;
    doc.SetEntry(2, HardRange(CCIELCh(30, 10, 350), CCIELCh(70, 40, 20), CCIELCh(50, 20, 5),
                              CCIELCh(55, 20, 5)));

    struct Case
    {
        int mode;
        int active;
        bool selection;
    };
    // Only mode 2 with an element chosen shows the selection. Mode 1, or no choice, corrects as
    // usual.
    for (const Case c : {Case{2, 2, true}, Case{1, 2, false}, Case{2, -1, false}})
    {
        LabRow row = MakeLabRow(colours);
        doc.SetActiveElement(c.active);
        CAccessRGBImageByLab access(row.image, nullptr, WorkingSpace());
        ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
        ASSERT_TRUE(doc.Apply(access, nullptr, {}, c.mode));
        std::vector<CCIELab> out(colours.size());
        for (int i = 0; i < 3; ++i)
            access.GetLabAt(i, 0, out[i]);
        if (c.selection)
        {
            // Lab (100, 0, 100) lies outside sRGB: compare the clipped
            // colour's lightness and hue.
            EXPECT_GT(out[0][0], 95.0);
            EXPECT_GT(out[0][2], 60.0);
            ExpectLabNear(out[1],
                          CCIELab(row.lab[1][0] * 0.5, row.lab[1][1] * 0.1, row.lab[1][2] * 0.1),
                          0.05, "dimmed");
            // Outside the selection, pixels are dimmed to half their lightness and a tenth of
            // their a and b. A grey of lightness 60 becomes Lab (30, 0, 0).
            ExpectLabNear(out[2], CCIELab(30, 0, 0), 0.05, "dimmed grey");
        }
        else
        {
            // Mode 1 moves the pixel that element 2 holds by +5 in L, its after minus its center.
            EXPECT_NEAR(out[0][0], row.lab[0][0] + 5.0, 0.05);
            ExpectLabNear(out[1], row.lab[1], 0.0, "outside");
        }
    }
}

TEST(ColorChangeDocTest, ModeTwoShowsASoftZoneByItsWeight)
{
    // Zone of K 0 and length 20 round (50, 0, 0): a grey pixel at distance
    // 10 shows lightness 100 * (1 - 10 / 20) = 50 as yellow; one at 30 is
    // dimmed.
    LabRow row = MakeLabRow({CCIELab(60, 0, 0), CCIELab(80, 0, 0)});
    CColorChangeDoc doc;
    doc.SetEntry(0, SoftZone(CCIELCh(50, 0, 0), CCIELCh(70, 0, 0), 0.0));
    doc.SetActiveElement(0);
    CAccessRGBImageByLab access(row.image, nullptr, WorkingSpace());
    ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
    ASSERT_TRUE(doc.Apply(access, nullptr, {}, 2));
    CCIELab shown;
    access.GetLabAt(0, 0, shown);
    // Lightness 60 lies 10 from the center, so w = 1 - 10 / 20 = 0.5. The pixel at 80 lies 30
    // away, beyond the reach of 20, so it is dimmed like anything outside.
    const double w = 1.0 - (row.lab[0][0] - 50.0) / 20.0;
    EXPECT_NEAR(w, 0.5, 0.01);
    EXPECT_GT(shown[2], 20.0); // yellow
    access.GetLabAt(1, 0, shown);
    ExpectLabNear(shown, CCIELab(row.lab[1][0] * 0.5, 0, 0), 0.05, "dimmed");
}

// ---------------------------------------------------------------------------
// Parameter file

TEST(ColorChangeDocTest, SavesEveryElementInLoaderOrder)
{
    CColorChangeDoc doc;
    CLChRange e = SoftZone(CCIELCh(50, 20, 30), CCIELCh(55, 25, 35), 0.25);
    e.RectData = CRect(1, 2, 3, 4);
    e.LChSetting = CCIELCh(1.5, 2, 3);
    e.HendouRangeDeltaE = 12.5;
    doc.SetEntry(0, e);
    // Keys follow the loader's order, with the element number in three digits. LCh values are
    // written with ten decimals and the two doubles with six. An element left at reset is still
    // written in full.
    const std::string text = SaveText(doc);
    const std::string first = "[qzColorChangeDoc]\nVer=2.0\nTitle=\n"
                              "LChBeforMin000=50.0000000000,20.0000000000,30.0000000000,\n"
                              "LChBeforCenter000=50.0000000000,20.0000000000,30.0000000000,\n"
                              "LChBeforMax000=50.0000000000,20.0000000000,30.0000000000,\n"
                              "LChAfter000=55.0000000000,25.0000000000,35.0000000000,\n"
                              "Hendou000=1\n"
                              "RectData000Left=1\nRectData000Top=2\nRectData000Right=3\n"
                              "RectData000Bottom=4\n"
                              "RectImage000Left=10\nRectImage000Top=10\nRectImage000Right=20\n"
                              "RectImage000Bottom=20\n"
                              "LChSetting000=1.5000000000,2.0000000000,3.0000000000,\n"
                              "HendouEffectK000=0.250000\nHendouRangeDeltaE000=12.500000\n"
                              "LChBeforMin001=0.0000000000,0.0000000000,0.0000000000,\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    // The last element is written too, with its default soft radius.
    EXPECT_NE(text.find("HendouRangeDeltaE009=20.000000\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // 3 head lines and 16 keys for each of the ten elements.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 16 * 10);
}

TEST(ColorChangeDocTest, SaveAndLoadRoundTrip)
{
    CColorChangeDoc doc;
    for (int i = 0; i < 10; ++i)
    {
        // Values that "%f" writes exactly.
        CLChRange e = SoftZone(CCIELCh(10.0 * i, 3.5 * i, 36.0 * i), CCIELCh(5, 6, 7), 0.125 * i);
        e.Hendou = i % 3;
        e.RectData = CRect(i, -i, 2 * i, 3 * i);
        e.RectImage = CRect(-5, i, 7, 2 * i + 1);
        e.LChSetting = CCIELCh(0.125, i, 359.5);
        e.HendouRangeDeltaE = 1.25 * i;
        doc.SetEntry(i, e);
    }
    doc.SetTitle("specified");
    doc.SetActiveElement(4);

    TempDir dir;
    const std::string path = dir.File("c.qzp");
    const CBaseDoc* docs[] = {&doc};
    ASSERT_TRUE(SaveParamFile(path, docs));
    CColorChangeDoc loaded;
    // A choice set before loading must survive, since the file has no key for it.
    loaded.SetActiveElement(7);
    CBaseDoc* targets[] = {&loaded};
    ASSERT_TRUE(LoadParamFile(path, targets));
    EXPECT_TRUE(loaded.IsEqual(doc));
    EXPECT_EQ(loaded.GetTitle(), "specified");
    EXPECT_EQ(loaded.GetActiveElement(), 7); // not stored, not touched
}

TEST(ColorChangeDocTest, MissingSectionGivesResetElements)
{
    // A file without this section leaves every element at its reset values.
    CColorChangeDoc doc = LoadFrom("[qzColorCalibDoc]\nOffset=3\n");
    EXPECT_TRUE(doc.IsEqual(CColorChangeDoc()));
    for (const CLChRange& e : doc.GetEntries())
        EXPECT_EQ(e.HendouRangeDeltaE, 20.0);
}

TEST(ColorChangeDocTest, MalformedValuesGiveTheResetValues)
{
    // CRLF line ends are accepted. An LCh value is rejected unless it is exactly three
    // comma-terminated finite numbers: "7,8,9," loads, but a missing last comma, a fourth value,
    // inf or nan gives zeros. An int that overflows or is not a number gives 0. A nan or infinite
    // double, or one out of double range like 1e400, gives its reset value.
    const CColorChangeDoc doc = LoadFrom("[qzColorChangeDoc]\r\n"
                                         "LChBeforMin000=1.5,2.5,3.5\r\n"
                                         "LChBeforMax000=1,2,3,4,\r\n"
                                         "LChAfter000=1,inf,3,\r\n"
                                         "LChBeforCenter000=nan,1,1,\r\n"
                                         "LChSetting000=7,8,9,\r\n"
                                         "Hendou000=abc\r\n"
                                         "RectImage000Left=99999999999\r\n"
                                         "RectImage000Right=12\r\n"
                                         "RectData000Top=-3\r\n"
                                         "HendouEffectK000=nan\r\n"
                                         "HendouRangeDeltaE000=-inf\r\n"
                                         "HendouEffectK001=0.75\r\n"
                                         "HendouRangeDeltaE001=1e400\r\n");
    const CLChRange& e = doc.GetEntry(0);
    EXPECT_EQ(e.LChBeforMin, CCIELCh(0, 0, 0));
    EXPECT_EQ(e.LChBeforMax, CCIELCh(0, 0, 0));
    EXPECT_EQ(e.LChAfter, CCIELCh(0, 0, 0));
    EXPECT_EQ(e.LChBeforCenter, CCIELCh(0, 0, 0));
    EXPECT_EQ(e.LChSetting, CCIELCh(7, 8, 9));
    EXPECT_EQ(e.Hendou, 0);
    // Left overflows int and drops to 0, while the valid Right of 12 loads. Each rectangle side is
    // read on its own.
    EXPECT_EQ(e.RectImage, CRect(0, 0, 12, 0));
    EXPECT_EQ(e.RectData, CRect(0, -3, 0, 0));
    EXPECT_EQ(e.HendouEffectK, 0.0);
    EXPECT_EQ(e.HendouRangeDeltaE, 20.0);
    EXPECT_EQ(doc.GetEntry(1).HendouEffectK, 0.75);
    EXPECT_EQ(doc.GetEntry(1).HendouRangeDeltaE, 20.0);
}

// Extreme but finite values from a file: applying and saving stay defined.
TEST(ColorChangeDocTest, HostileValuesApplyWithoutHarm)
{
    std::string text = "[qzColorChangeDoc]\n";
    for (int i = 0; i < 10; ++i)
    {
        char lines[1024];
        // For every element: a huge box, centers up to 9e299, rectangle sides at the int limits,
        // and a Hendou alternating between 0 and 1. k is 1 for elements 0, 3, 6 and 9, and -1e308
        // for the rest. Element 3 is thus an unbounded soft zone.
        std::snprintf(lines, sizeof lines,
                      "LChBeforMin%03d=-1e300,-1e300,-1e300,\n"
                      "LChBeforMax%03d=1e300,1e300,1e300,\n"
                      "LChBeforCenter%03d=%g,1e300,%g,\n"
                      "LChAfter%03d=-1e300,1e-300,1e300,\n"
                      "Hendou%03d=%d\n"
                      "RectImage%03dRight=-2147483648\nRectImage%03dBottom=2147483647\n"
                      "HendouEffectK%03d=%g\n",
                      i, i, i, i * 1e299, -i * 1e299, i, i, i % 2, i, i, i,
                      i % 3 == 0 ? 1.0 : -1e308);
        text += lines;
    }
    CColorChangeDoc doc = LoadFrom(text);
    // Choosing element 3, an unbounded soft zone, also drives mode 2 through the weight display.
    doc.SetActiveElement(3);
    CRGBImage image = MakeImage(20, 10);
    EXPECT_TRUE(Process(doc, image));
    for (int mode : {1, 2})
    {
        CAccessRGBImageByLab access(image, nullptr, WorkingSpace());
        EXPECT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
        EXPECT_TRUE(doc.Apply(access, nullptr, {}, mode));
    }
    // Comparing with itself still holds after such values.
    EXPECT_TRUE(doc.IsEqual(doc));
}

// ---------------------------------------------------------------------------
// Tiles, threads and progress

namespace {

CColorChangeDoc ConfiguredDoc()
{
    // Two hard ranges, one with hues 300..60 through 0 and one with 90..200. Two soft zones, with
    // k 0.3 and -0.4. This mixes every kind of change in one pass.
    CColorChangeDoc doc;
    doc.SetEntry(0, HardRange(CCIELCh(20, 5, 300), CCIELCh(80, 90, 60), CCIELCh(50, 30, 0),
                              CCIELCh(55, 40, 10)));
    doc.SetEntry(3, HardRange(CCIELCh(10, 0, 90), CCIELCh(90, 100, 200), CCIELCh(50, 30, 150),
                              CCIELCh(45, 20, 160)));
    doc.SetEntry(5, SoftZone(CCIELCh(60, 20, 250), CCIELCh(65, 35, 240), 0.3));
    doc.SetEntry(8, SoftZone(CCIELCh(40, 10, 100), CCIELCh(38, 25, 80), -0.4));
    return doc;
}

} // namespace

class ColorChangeApplyTest : public ::testing::TestWithParam<int>
{
protected:
    void TearDown() override { SetRowThreadCount(0); }
};

TEST_P(ColorChangeApplyTest, TiledApplyRectEqualsTheWholeApply)
{
    // The parameter is the apply mode: 1 corrects and 2 shows the selection.
    const int mode = GetParam();
    CRGBImage whole = MakeImage(150, 90);
    CRGBImage tiled = whole;
    CColorChangeDoc doc = ConfiguredDoc();
    doc.SetActiveElement(5);
    {
        CAccessRGBImageByLab access(whole, nullptr, WorkingSpace());
        ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
        // A null rectangle applies to the whole image, giving the reference for the tiles.
        ASSERT_TRUE(doc.ApplyRect(access, nullptr, nullptr, nullptr, {}, mode));
    }
    CAccessRGBImageByLab access(tiled, nullptr, WorkingSpace());
    ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
    int tileWidth = 0;
    int tileHeight = 0;
    doc.GetTileSize(tileWidth, tileHeight);
    // Tiles of 128 x 64 over 150 x 90 give four tiles. The right and bottom ones are clipped to 22
    // pixels wide and 26 rows high.
    for (int top = 0; top < 90; top += tileHeight)
    {
        for (int left = 0; left < 150; left += tileWidth)
        {
            const CRect tile(left, top, std::min(left + tileWidth, 150),
                             std::min(top + tileHeight, 90));
            ASSERT_TRUE(doc.ApplyRect(access, &tile, nullptr, nullptr, {}, mode));
        }
    }
    EXPECT_TRUE(SamePixels(Pixels(whole), Pixels(tiled)));
}

TEST_P(ColorChangeApplyTest, ThreadsGiveTheOneThreadResult)
{
    const int mode = GetParam();
    CRGBImage single = MakeImage(131, 203);
    CRGBImage threaded = single;
    const std::vector<RGB16> source = Pixels(single);
    CColorChangeDoc doc = ConfiguredDoc();
    doc.SetActiveElement(0);
    for (auto [image, threads] : {std::pair{&single, 1}, std::pair{&threaded, 6}})
    {
        SetRowThreadCount(threads);
        CAccessRGBImageByLab access(*image, nullptr, WorkingSpace());
        ASSERT_TRUE(doc.PrepareApply(nullptr, access, nullptr, 1.0));
        ASSERT_TRUE(doc.Apply(access, nullptr, {}, mode));
    }
    EXPECT_TRUE(SamePixels(Pixels(single), Pixels(threaded)));
    // This checks that the document really changes the image, so the equality above is not
    // trivially true.
    EXPECT_FALSE(SamePixels(Pixels(single), source));
}

INSTANTIATE_TEST_SUITE_P(CorrectAndShow, ColorChangeApplyTest, ::testing::Values(1, 2));

TEST(ColorChangeDocTest, ProgressRunsToOneHundredAndCanStop)
{
    for (bool configured : {false, true})
    {
        for (int height : {1, 4})
        {
            CRGBImage image = MakeImage(6, height);
            ProgressLog log;
            CColorChangeDoc doc = configured ? ConfiguredDoc() : CColorChangeDoc();
            ASSERT_TRUE(Process(doc, image, log));
            // Each image row gives one progress report, and the last is 100, even for a one-row
            // image or a document with nothing to change.
            ASSERT_EQ(log.percents.size(), static_cast<std::size_t>(height));
            EXPECT_EQ(log.percents.back(), 100.0);
        }
    }

    // With one thread the rows run in order on the calling thread, so the stop cuts the run short
    // and Process returns false.
    SetRowThreadCount(1);
    CRGBImage image = MakeImage(6, 10);
    ProgressLog log;
    log.stopAfter = 2;
    CColorChangeDoc doc = ConfiguredDoc();
    EXPECT_FALSE(Process(doc, image, log));
    EXPECT_EQ(log.percents.size(), 2u);
    SetRowThreadCount(0);
}
