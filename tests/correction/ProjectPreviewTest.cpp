// The project's previews, measurements, display images, monitor changes and
// print entry points.

#include "tests/correction/ProjectTestSupport.h"
#include "tests/support/TestProfiles.h"

#include "core/ColorDisplay.h"
#include "core/ImageAccess.h"
#include "core/ProfileStore.h"
#include "core/SRGBProfile.h"
#include "core/RowBands.h"
#include "core/UseOsCmm.h"
#include "correction/ParamFile.h"
#include "imagefile/DNGTranspose.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace projecttest;

// ---- Helpers -------------------------------------------------------------

// Sets UseOsCmm for its lifetime.
class ScopedUseOsCmm
{
public:
    // The constructor reads the engine setting through load() before overwriting it, and the
    // destructor writes that value back, so a test that switches engines leaves the next test with
    // the setting it found. Copying is deleted so the old value is restored exactly once.
    explicit ScopedUseOsCmm(int value) : m_old(UseOsCmm.load()) { UseOsCmm = value; }
    ~ScopedUseOsCmm() { UseOsCmm = m_old; }
    ScopedUseOsCmm(const ScopedUseOsCmm&) = delete;
    ScopedUseOsCmm& operator=(const ScopedUseOsCmm&) = delete;

private:
    // The UseOsCmm value in force when this scope began; only the destructor reads it.
    int m_old;
};

// A project whose current image can be given RAW data, as a DNG would
// bring it, without a DNG file.
class RawTestProject : public CProjectManage
{
public:
    using CProjectManage::CProjectManage;

    // Call after the image is loaded: the RAW thumbnail is resampled from the working image as it
    // stands at this moment, so later writes to the working image do not reach the thumbnail.
    void GiveRawData(const CDNGTranspose& raw)
    {
        // The current record gets its own copy of the transform, so the caller's CDNGTranspose may
        // go out of scope afterwards.
        m_currentRecord.m_transform = std::make_unique<CDNGTranspose>(raw);
        // The thumbnail is created square at kRawThumbnailSize before anything is resampled into
        // it.
        m_rawThumbnail.Create(kRawThumbnailSize, kRawThumbnailSize);
        m_rawThumbnail.Resample(m_workingImage);
    }
};

// A camera whose as-shot neutral is not grey: developing changes pixels.
CDNGTranspose TestCamera()
{
    CDNGTranspose raw;
    // The as-shot neutral {0.5, 1.0, 0.8} has unequal channels, so the default development does
    // not leave pixels unchanged, which the RAW tests compare against. The other arguments are
    // passed as they stand.
    raw.Setup(21, 0, CStdMatrix::Identity(3), CStdMatrix(), false, {0.5, 1.0, 0.8}, {});
    return raw;
}

// A step that paints its rectangle with one colour.
class ConstantDoc : public CBaseDoc
{
public:
    explicit ConstantDoc(RGB16 colour) : m_colour(colour) {}
    // The clone copies the colour, so a cloned step paints the same pixels as this one.
    std::unique_ptr<CBaseDoc> Clone() const override
    {
        return std::make_unique<ConstantDoc>(*this);
    }
    // Only another ConstantDoc is taken over; any other document type leaves this one unchanged.
    void Assign(const CBaseDoc& other) override
    {
        if (const auto* doc = dynamic_cast<const ConstantDoc*>(&other))
            *this = *doc;
    }
    // A null rectangle means the whole image. The progress and the final integer arguments are
    // ignored, and the result is always true, so the step never fails or stops early.
    bool Apply(CAccessRGBImageByLab& image, const CRect* rect, Progress, int) const override
    {
        const CRect r = rect ? *rect : CRect(0, 0, image.GetWidth(), image.GetHeight());
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                image.SetPixel(x, y, m_colour);
        return true;
    }

private:
    RGB16 m_colour;
};

// Records each DrawImage call (image address and both rectangles) without drawing, so a test can
// check which preview DrawPreview chose and how it mapped the rectangles.
class RecordingCanvas : public IPreviewCanvas
{
public:
    struct Call
    {
        // Only the address is kept; it points at the project's preview and is compared, never
        // dereferenced.
        const CImageEx* image;
        CRect source;
        CRect destination;
    };
    void DrawImage(const CImageEx& image, const CRect& source, const CRect& destination) override
    {
        calls.push_back({&image, source, destination});
    }
    std::vector<Call> calls;
};

// Keeps every flags array passed to SetSteps and every stage number passed to SetStepProgress, in
// call order, for checking the print dialog's step display.
class RecordingStepProgress : public IPrintStepProgress
{
public:
    void SetSteps(const std::array<int, 7>& flags) override { steps.push_back(flags); }
    void SetStepProgress(int stage) override { stages.push_back(stage); }
    std::vector<std::array<int, 7>> steps;
    std::vector<int> stages;
};

// Every value reported, in order.
struct RecordProgress final : IProgressSink
{
    std::vector<double> values;
    // Every value is appended and true is returned for each call.
    bool Report(double value) override
    {
        values.push_back(value);
        return true;
    }
};

// Writes the pixels directly through the locked buffer, indexing rows as y * width + x, so the
// buffer is taken to be packed with no row padding. The rectangle is not clipped: it must lie
// inside the image. On an empty image the assertion returns from the helper before Lock is called.
void FillRect(CRGBImage& image, const CRect& rect, RGB16 colour)
{
    ASSERT_FALSE(image.IsEmpty());
    // Lock and the Unlock below are paired; the pixels are only written between them.
    RGB16* p = image.Lock();
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            p[static_cast<std::size_t>(y) * image.GetWidth() + x] = colour;
    image.Unlock();
}

// The bytes of pixel (x, y) as (blue, green, red).
std::array<std::uint8_t, 3> PixelAt(const CImageEx& image, int x, int y)
{
    // CImageEx stores its bytes blue first, so the array compares as (blue, green, red); for white
    // or black the order does not matter.
    const std::uint8_t* p = image.GetPixelAddress(x, y);
    return {p[0], p[1], p[2]};
}

// The display conversion of a converter as the program draws it: the
// transform with UseOsCmm 1, the matrix and inverse tone tables otherwise,
// then the LUT when given.
void ConvertForDisplay(const CColorConverter& converter, CRGBImage& image, const CRect& src,
                       CImageEx& display, const CRect& dst, const CColorTransform* lut)
{
    // The system engine's transform is taken only when UseOsCmm is exactly 1 and the converter
    // actually has a transform; otherwise the matrix and inverse tone tables are used, mirroring
    // how the program draws. Example: UseOsCmm 1 with no transform still takes the matrix path.
    const bool os = UseOsCmm.load() == 1 && converter.GetTransform();
    // Either the transform or the matrix and tables are passed, never both; the LUT, when
    // non-null, is applied as well. Failing conversions stop the calling test through the
    // assertion.
    ASSERT_TRUE(image.CopyRectConverted(display, src, dst,
                                        os ? nullptr : &converter.GetInputToOutputMatrix(),
                                        os ? nullptr : &converter.GetOutputInverseTRC(), {},
                                        os ? converter.GetTransform() : nullptr, lut));
}

// A LUT file that inverts every channel (out = 255 - in).
void WriteInvertingLut(const std::string& path)
{
    // The file is a CSV with a header line, then one row per grid point: input R,G,B followed by
    // output R,G,B.
    std::ofstream file(path, std::ios::binary);
    file << "R,G,B,R,G,B\n";
    // A 17 x 17 x 17 grid, 4913 rows, red outermost and blue innermost.
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
            {
                // Grid steps of 16 are clamped at 255, so the last point is 255 rather than 256.
                // Example: r = 1 gives input 16 and output 239; r = 16 gives 255 and output 0.
                const int in[3] = {std::min(255, r * 16), std::min(255, g * 16),
                                   std::min(255, b * 16)};
                file << in[0] << ',' << in[1] << ',' << in[2] << ',' << 255 - in[0] << ','
                     << 255 - in[1] << ',' << 255 - in[2] << '\n';
            }
}

// Fixture for the tests below; the project, view, shell, print dialogs, profiles, messages and
// temporary folder come from ProjectFixture.
class ProjectPreviewTest : public ProjectFixture
{
protected:
    // Replaces the fixture's project by another one, with the same services
    // and profiles.
    template <class Project> Project* ReplaceProject(std::unique_ptr<Project> project)
    {
        // The typed pointer is taken before the move so a test can keep calling members of the
        // derived class; the fixture's smart pointer owns the new project and the previous one is
        // destroyed by the assignment.
        Project* raw = project.get();
        m_project = std::move(project);
        // The new project is wired to the same view, shell and print dialogs and given the same
        // three profiles, so it behaves like the fixture's own; a failure to set the profiles is
        // reported but does not stop the test.
        m_project->SetImageView(&m_view);
        m_project->SetShell(&m_shell);
        m_project->SetPrintDialogs(&m_printDialogs);
        EXPECT_TRUE(m_project->SetProjectProfiles(&m_monitor, &m_working, &m_input));
        return raw;
    }

    // The working image's full rectangle; before any image is loaded this is 0 x 0.
    CRect Whole() const
    {
        return CRect(0, 0, m_project->GetWorkingImage().GetWidth(),
                     m_project->GetWorkingImage().GetHeight());
    }

    // The string ids of every message the project has shown, in order, as decimal text.
    std::vector<std::string> MessageIds() const
    {
        std::vector<std::string> ids;
        for (const auto& m : m_messages.messages)
            ids.push_back(std::to_string(m.stringId));
        return ids;
    }
};

// ---- Previews ------------------------------------------------------------

TEST_F(ProjectPreviewTest, PreviewsAreMadeWhiteAndKeptWhileTheSizeStays)
{
    // Member-function pointers let one loop check the before and after previews the same way.
    struct Case
    {
        const char* name;
        bool (CProjectManage::*make)(const CRect&, int*);
        CImageEx* (CProjectManage::*get)() const;
    };
    const Case cases[] = {
        {"before", &CProjectManage::MakeBeforePreview, &CProjectManage::GetBeforePreview},
        {"after", &CProjectManage::MakeAfterPreview, &CProjectManage::GetAfterPreview},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CProjectManage& p = *m_project;
        // Starting at -1 shows that the make call writes the flag on every path.
        int created = -1;
        // The rectangle (10, 20, 50, 50) is 40 x 30; only its size matters for the preview.
        ASSERT_TRUE((p.*c.make)(CRect(10, 20, 50, 50), &created));
        EXPECT_EQ(created, 1);
        CImageEx* first = (p.*c.get)();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetWidth(), 40);
        EXPECT_EQ(first->GetHeight(), 30);
        // A newly made preview is white at both corners.
        EXPECT_EQ(PixelAt(*first, 0, 0), (std::array<std::uint8_t, 3>{255, 255, 255}));
        EXPECT_EQ(PixelAt(*first, 39, 29), (std::array<std::uint8_t, 3>{255, 255, 255}));

        // The same size elsewhere keeps the image and what is drawn in it.
        FillDIB(*first, RGB16{0, 0, 0});
        // Same size at another origin: no new image (flag 0), the same pointer, and the black
        // painted into it survives.
        ASSERT_TRUE((p.*c.make)(CRect(0, 0, 40, 30), &created));
        EXPECT_EQ(created, 0);
        EXPECT_EQ((p.*c.get)(), first);
        EXPECT_EQ(PixelAt(*first, 5, 5), (std::array<std::uint8_t, 3>{0, 0, 0}));

        // One column wider makes a new image (flag 1).
        ASSERT_TRUE((p.*c.make)(CRect(0, 0, 41, 30), &created));
        EXPECT_EQ(created, 1);
        EXPECT_EQ((p.*c.get)()->GetWidth(), 41);

        // An empty rectangle cannot be made: the preview is gone.
        EXPECT_FALSE((p.*c.make)(CRect(0, 0, 0, 30), &created));
        // A zero-width rectangle fails, reports nothing created, and drops the existing preview,
        // so the getter returns null.
        EXPECT_EQ(created, 0);
        EXPECT_EQ((p.*c.get)(), nullptr);
    }

    // A null flag pointer is accepted.
    ASSERT_TRUE(m_project->MakeAfterPreview(CRect(0, 0, 8, 8), nullptr));
    FillDIB(*m_project->GetAfterPreview(), RGB16{0, 0, 0});
    // Clearing repaints the existing preview white without replacing it.
    m_project->ClearAfterPreview();
    EXPECT_EQ(PixelAt(*m_project->GetAfterPreview(), 7, 7),
              (std::array<std::uint8_t, 3>{255, 255, 255}));
    m_project->DeletePreviews();
    EXPECT_EQ(m_project->GetAfterPreview(), nullptr);
    // Clearing with no preview does nothing.
    m_project->ClearAfterPreview(); // nothing to clear
}

// Rendering with a step of 3 samples every third pixel and repeats each sample over the pixels it
// stands for.
TEST_F(ProjectPreviewTest, RenderingByThreeOfAHundredPixelsShowsThirtyFourColumns)
{
    // A 120 x 60 gradient shown in a preview of the same size, so preview and image pixels
    // coincide.
    Load(AddTiff("g.tif", 120, 60));
    ASSERT_TRUE(m_project->MakeBeforePreview(Whole(), nullptr));
    // Columns 0, 3, ..., 99 are sampled inside the 100-column rectangle: ceil(100 / 3) = 34
    // samples. Down the 60 rows: ceil(60 / 3) = 20.
    ASSERT_TRUE(m_project->RenderBeforePreview(CRect(0, 0, 100, 60), 3));
    const CImageEx& preview = *m_project->GetBeforePreview();

    // Every column of the gradient differs, so each sample makes one run of
    // equal columns in a row of the tile.
    for (int y : {0, 31, 59})
    {
        int runs = 1;
        for (int x = 1; x < 100; ++x)
            runs += PixelAt(preview, x, y) != PixelAt(preview, x - 1, y) ? 1 : 0;
        // Counting changes between neighbouring columns gives one run per sample, since the
        // gradient makes every sample differ.
        EXPECT_EQ(runs, 34) << "row " << y;
        // Column 100 lies outside the rendered rectangle and stays white.
        EXPECT_EQ(PixelAt(preview, 100, y), (std::array<std::uint8_t, 3>{255, 255, 255}));
    }
    // Rows: 20 samples down 60 rows.
    int runs = 1;
    for (int y = 1; y < 60; ++y)
        runs += PixelAt(preview, 0, y) != PixelAt(preview, 0, y - 1) ? 1 : 0;
    EXPECT_EQ(runs, 20);
}

// With a full-size preview the rendered tile equals the working image converted for display, under
// either engine, for both previews.
TEST_F(ProjectPreviewTest, RenderedPixelsAreTheDisplayConversionOfTheWorkingImage)
{
    // A wide-gamut profile makes the display conversion differ from a plain copy.
    Load(AddTiff("g.tif", 90, 70, WideProfileBytes()));
    // An offset, odd-sized tile checks that rendering is confined to it.
    const CRect tile(13, 7, 77, 61);
    for (int os : {1, 0})
    {
        ScopedUseOsCmm engine(os);
        for (bool after : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "UseOsCmm " << os << (after ? " after" : " before"));
            ASSERT_TRUE(after ? m_project->MakeAfterPreview(Whole(), nullptr)
                              : m_project->MakeBeforePreview(Whole(), nullptr));
            ASSERT_TRUE(after ? m_project->RenderAfterPreview(tile, 1)
                              : m_project->RenderBeforePreview(tile, 1));
            CImageEx expected;
            ASSERT_TRUE(expected.Create(90, 70));
            // The expected image starts white, as a new preview does, so pixels outside the tile
            // must match too; 65535 in each channel becomes 255 in each byte.
            FillDIB(expected, RGB16{65535, 65535, 65535});
            // Source and destination rectangles are the same because the preview is the image's
            // size.
            ConvertForDisplay(*m_project, m_project->GetWorkingImage(), tile, expected, tile,
                              nullptr);
            EXPECT_TRUE(SamePixels(
                after ? *m_project->GetAfterPreview() : *m_project->GetBeforePreview(), expected));
            // Deleting the previews makes the next round start from a new white image.
            m_project->DeletePreviews();
        }
    }
}

// Builds the expected preview tile by tile with the same mapping the project uses, then renders
// the same tiles with 1, 3 and 8 row threads and compares.
TEST_F(ProjectPreviewTest, ReducedTilesShowTheirNearestPixelsOnAnyThreadCount)
{
    // A preview smaller than the image, as a fitted view has it: each tile
    // shows the nearest pixels of its own rectangle of the image, as
    // drawing a copy of the whole tile into the tile's part of the preview
    // shows them, whatever the number of threads that convert it.
    Load(AddTiff("large.tif", 251, 173, WideProfileBytes()));
    CRGBImage& working = m_project->GetWorkingImage();
    // The preview is 97 x 67 for a 251 x 173 image, a reduction by about 2.6 in each direction.
    const CRect preview(0, 0, 97, 67);
    // The tiles include one uneven tile and a single preview pixel.
    const std::vector<CRect> tiles = {CRect(0, 0, 32, 32), CRect(32, 0, 64, 32),
                                      CRect(64, 32, 97, 67), CRect(5, 40, 6, 41)};
    for (int os : {1, 0})
    {
        ScopedUseOsCmm engine(os);
        for (bool after : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "UseOsCmm " << os << (after ? " after" : " before"));
            CImageEx expected;
            ASSERT_TRUE(expected.Create(preview.Width(), preview.Height()));
            FillDIB(expected, RGB16{65535, 65535, 65535});
            std::vector<CRect> pixels;
            for (const CRect& tile : tiles)
            {
                // The after preview exists here only so the mapping functions have a preview size
                // to work from; the same rectangles are then used for the before preview of the
                // same size.
                ASSERT_TRUE(m_project->MakeAfterPreview(preview, nullptr));
                CRect inside;
                // Preview tile to image rectangle, then back to preview: the destination is where
                // that image rectangle lands, which may differ from the tile after rounding.
                m_project->MapAfterPreviewRect(tile, inside);
                CRect destination;
                m_project->ReverseMapAfterPreviewRect(inside, destination);
                CRGBImage copy(inside.Width(), inside.Height());
                const CRect whole(0, 0, inside.Width(), inside.Height());
                // Copying the image rectangle into its own image and drawing it into the
                // destination gives each preview pixel the nearest pixel of that rectangle.
                copy.CopyRectFrom(inside, working, whole);
                ConvertForDisplay(*m_project, copy, whole, expected, destination, nullptr);
                // The image rectangles are kept so the project renders exactly the same ones.
                pixels.push_back(inside);
            }
            m_project->DeletePreviews();

            for (int threads : {1, 3, 8})
            {
                SCOPED_TRACE(testing::Message() << threads << " threads");
                // The row thread count changes how rows are shared out, not the result.
                SetRowThreadCount(threads);
                ASSERT_TRUE(after ? m_project->MakeAfterPreview(preview, nullptr)
                                  : m_project->MakeBeforePreview(preview, nullptr));
                // The project renders image rectangles, not preview tiles.
                for (const CRect& inside : pixels)
                    ASSERT_TRUE(after ? m_project->RenderAfterPreview(inside, 1)
                                      : m_project->RenderBeforePreview(inside, 1));
                EXPECT_TRUE(SamePixels(after ? *m_project->GetAfterPreview()
                                             : *m_project->GetBeforePreview(),
                                       expected));
                m_project->DeletePreviews();
            }
            // The thread count is set back to 0 before the next engine or preview.
            SetRowThreadCount(0);
        }
    }
}

// The after preview passes the working image through the preview document; the before preview does
// not.
TEST_F(ProjectPreviewTest, AfterPreviewGoesThroughThePreviewDocument)
{
    Load(AddTiff("g.tif", 64, 64));
    // The document lives on the stack until the test ends, and the project is handed only its
    // address.
    const ConstantDoc doc(RGB16{30000, 1000, 50000});
    m_project->SetPreviewDoc(&doc);
    ASSERT_TRUE(m_project->MakeAfterPreview(Whole(), nullptr));
    ASSERT_TRUE(m_project->MakeBeforePreview(Whole(), nullptr));
    ASSERT_TRUE(m_project->RenderAfterPreview(CRect(0, 0, 32, 32), 1));
    ASSERT_TRUE(m_project->RenderBeforePreview(CRect(0, 0, 32, 32), 1));

    // One pixel of the document's colour, converted the same way, gives the byte values every
    // rendered after pixel must have.
    CRGBImage flat(1, 1);
    FillRect(flat, CRect(0, 0, 1, 1), RGB16{30000, 1000, 50000});
    CImageEx expected;
    ASSERT_TRUE(expected.Create(1, 1));
    ConvertForDisplay(*m_project, flat, CRect(0, 0, 1, 1), expected, CRect(0, 0, 1, 1), nullptr);
    // Pixels across the tile, including its last one, show the document's colour.
    EXPECT_EQ(PixelAt(*m_project->GetAfterPreview(), 3, 17), PixelAt(expected, 0, 0));
    EXPECT_EQ(PixelAt(*m_project->GetAfterPreview(), 31, 31), PixelAt(expected, 0, 0));
    // The before preview shows the gradient, not the document's colour.
    EXPECT_NE(PixelAt(*m_project->GetBeforePreview(), 3, 17), PixelAt(expected, 0, 0));
    // Outside the tile the preview stays white.
    EXPECT_EQ(PixelAt(*m_project->GetAfterPreview(), 32, 0),
              (std::array<std::uint8_t, 3>{255, 255, 255}));
}

// A picture every step changes and the sharpening has something to read:
// a gradient crossed by hard-edged stripes and a little noise.
void Texture(CRGBImage& image)
{
    // A linear congruential sequence with a fixed seed makes the same texture on every run.
    RGB16* p = image.Lock();
    std::uint32_t noise = 12345;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
        {
            noise = noise * 1103515245u + 12345u;
            // Stripes are set where (x / 3 + y / 5) % 4 is 0: three columns wide and stepping
            // every five rows, so edges run diagonally across tiles. Example: (0, 0) is on a
            // stripe, (3, 0) is not.
            const int stripe = ((x / 3 + y / 5) % 4 == 0) ? 18000 : 0;
            // The bits from 16 up give grain between 0 and 2999, added to red and green.
            const int grain = static_cast<int>((noise >> 16) % 3000);
            // Red rises with x, green with y, and blue falls with x; the stripe adds 18000 to red
            // and half of that to blue.
            p[static_cast<std::size_t>(y) * image.GetWidth() + x] =
                RGB16{static_cast<std::uint16_t>(8000 + x * 150 + stripe + grain),
                      static_cast<std::uint16_t>(6000 + y * 200 + grain),
                      static_cast<std::uint16_t>(30000 - x * 60 + stripe / 2)};
        }
    image.Unlock();
}

// The seven steps, each changed as its panel changes it, the specified
// colour also with its affected range shown (preview mode 2 of its own).
std::vector<std::pair<std::string, std::unique_ptr<CBaseDoc>>> ChangedSteps(int width, int height)
{
    // Each entry pairs a trace name with one changed document; nine in all: five single steps, the
    // specified colour twice and the filter twice.
    std::vector<std::pair<std::string, std::unique_ptr<CBaseDoc>>> steps;
    auto development = std::make_unique<CDNGParamDoc>();
    // AsShot 0 and Exposure 50 move the development away from its defaults.
    development->GetParams().AsShot = 0;
    development->GetParams().Exposure = 50;
    steps.emplace_back("development", std::move(development));
    auto chart = std::make_unique<CChartDoc>();
    chart->GetParams().AdjustBlackLevel = 1;
    steps.emplace_back("chart", std::move(chart));
    auto trimming = std::make_unique<CTrimmingDoc>();
    // For 251 x 173 the trimming starts at (83, 43) and keeps 125 x 86, so tiles outside it show
    // trimmed pixels.
    trimming->GetParams().TrmPosX = width / 3;
    trimming->GetParams().TrmPosY = height / 4;
    trimming->GetParams().TrmWidth = width / 2;
    trimming->GetParams().TrmHeight = height / 2;
    steps.emplace_back("trimming", std::move(trimming));
    auto gradation = std::make_unique<CGrayCalibDoc>();
    gradation->GetParams().InGamma = 0.8;
    steps.emplace_back("gradation", std::move(gradation));
    auto tone = std::make_unique<CColorCalibDoc>();
    tone->GetParams().Hue = 20.0;
    tone->GetParams().Sat = 60.0;
    steps.emplace_back("colour tone", std::move(tone));
    // -1 leaves no entry active; 0 makes the first entry active, which is the variant named "range
    // shown".
    for (int shown : {-1, 0})
    {
        auto colour = std::make_unique<CColorChangeDoc>();
        // Only the first entry is set: a range around a centre hue of 45 degrees that is mapped to
        // the after colour.
        CLChRange& entry = colour->GetParams().entries[0];
        entry.LChBeforMin = CCIELCh(10.0, 5.0, 0.0);
        entry.LChBeforCenter = CCIELCh(50.0, 30.0, 45.0);
        entry.LChBeforMax = CCIELCh(90.0, 120.0, 90.0);
        entry.LChAfter = CCIELCh(60.0, 40.0, 60.0);
        // RectImage covers the whole image, whose size the caller passes.
        entry.RectData = CRect(0, 0, 10, 10);
        entry.RectImage = CRect(0, 0, width, height);
        colour->SetActiveElement(shown);
        steps.emplace_back(shown < 0 ? "specified colour" : "specified colour, range shown",
                           std::move(colour));
    }
    // A small and a large radius: the large one reaches well past a 40 x 30 tile, so cross-tile
    // reads show up in the comparison.
    for (int radius : {30, 200})
    {
        auto filter = std::make_unique<CFilterDoc>();
        filter->GetParams().Radius = radius;
        filter->GetParams().Amount = 150;
        steps.emplace_back("filter radius " + std::to_string(radius), std::move(filter));
    }
    return steps;
}

// The preview's tiles: a grid of 40 x 30 preview pixels, so that tile edges
// cross the picture.
std::vector<CRect> PreviewGrid(int width, int height)
{
    // Tiles are listed row by row, left to right; the last column and row are cut at the edge.
    // Example: 97 x 67 gives left edges 0, 40 and 80, top edges 0, 30 and 60, and nine tiles, the
    // last being (80, 60, 97, 67).
    std::vector<CRect> tiles;
    for (int top = 0; top < height; top += 30)
        for (int left = 0; left < width; left += 40)
            tiles.emplace_back(left, top, std::min(left + 40, width), std::min(top + 30, height));
    return tiles;
}

// For every changed step, preview size and sample factor, the rendered after preview must match
// tiles computed through ApplyRect and drawn by nearest pixel, with any thread count and also when
// a whole grid row is rendered at once.
TEST_F(ProjectPreviewTest, PanelPreviewsShowTheirStepAsWholeTilesDidOnAnyThreadCount)
{
    // Each step's after preview, at full resolution and coarse, reduced and
    // enlarged, against the tile worked out whole through the document's
    // ApplyRect and then drawn into its part of the preview by the nearest
    // pixel, whatever the number of threads.
    auto* project = ReplaceProject(std::make_unique<RawTestProject>(std::string()));
    // The file is loaded into the new project, then the RAW data is given, in that order, because
    // the thumbnail is taken from the loaded image.
    Load(AddTiff("t.tif", 251, 173, WideProfileBytes()));
    project->GiveRawData(TestCamera());
    CRGBImage& working = project->GetWorkingImage();
    // The texture overwrites the loaded pixels so every step has something to change.
    Texture(working);

    // The vector returned by ChangedSteps lives until the loop ends, so the address passed to
    // SetPreviewDoc stays valid while it is used.
    for (auto& [name, doc] : ChangedSteps(working.GetWidth(), working.GetHeight()))
    {
        project->SetPreviewDoc(doc.get());
        // The reference clone is prepared separately, so the expected tiles come from a document
        // the project never touched.
        std::unique_ptr<CBaseDoc> reference = doc->Clone();
        {
            // The accessor exists only for PrepareApply and goes out of scope right after.
            CAccessRGBImageByLab access(working, nullptr, project->GetWorkingMatrix());
            ASSERT_TRUE(reference->PrepareApply(project->GetRawData(), access, nullptr, 1.0));
        }
        // One preview smaller than the image and one larger, so both reduction and enlargement are
        // checked.
        for (const CRect preview : {CRect(0, 0, 97, 67), CRect(0, 0, 300, 210)})
        {
            // Factor 4 computes every fourth pixel in each direction.
            for (int factor : {1, 4})
            {
                SCOPED_TRACE(testing::Message() << name << ", preview " << preview.Width() << " x "
                                                << preview.Height() << ", factor " << factor);
                ASSERT_TRUE(project->MakeAfterPreview(preview, nullptr));
                CImageEx expected;
                ASSERT_TRUE(expected.Create(preview.Width(), preview.Height()));
                FillDIB(expected, RGB16{65535, 65535, 65535});
                std::vector<CRect> pixels;
                for (const CRect& tile : PreviewGrid(preview.Width(), preview.Height()))
                {
                    CRect inside;
                    project->MapAfterPreviewRect(tile, inside);
                    CRect destination;
                    project->ReverseMapAfterPreviewRect(inside, destination);
                    // The worked image is the image rectangle divided by the factor, rounded up.
                    // Example: 104 x 70 with factor 4 gives 26 x 18.
                    CRGBImage worked((inside.Width() + factor - 1) / factor,
                                     (inside.Height() + factor - 1) / factor);
                    const CRect whole(0, 0, worked.GetWidth(), worked.GetHeight());
                    {
                        CAccessRGBImageByLab source(working, nullptr, project->GetWorkingMatrix());
                        CAccessRGBImageByLab target(worked, nullptr, project->GetWorkingMatrix());
                        // ApplyRect reads the rectangle from the whole working image and writes
                        // the worked image, so neighbourhood steps see pixels beyond the tile.
                        ASSERT_TRUE(reference->ApplyRect(source, &inside, &target, &whole, {}, 2));
                    }
                    // Drawing the small worked image into the destination stretches it by the
                    // nearest pixel, as the coarse render does.
                    ConvertForDisplay(*project, worked, whole, expected, destination, nullptr);
                    pixels.push_back(inside);
                }
                for (int threads : {1, 3, 8})
                {
                    SCOPED_TRACE(testing::Message() << threads << " threads");
                    SetRowThreadCount(threads);
                    // m_project is the same object as project; each thread count starts from a new
                    // white preview.
                    m_project->DeletePreviews();
                    ASSERT_TRUE(project->MakeAfterPreview(preview, nullptr));
                    for (const CRect& inside : pixels)
                        ASSERT_TRUE(project->RenderAfterPreview(inside, factor));
                    EXPECT_TRUE(SamePixels(*project->GetAfterPreview(), expected));
                    // The grouped rendering is only compared at full resolution.
                    if (factor != 1)
                        continue;
                    // The tiles of each row of the grid handed over together.
                    m_project->DeletePreviews();
                    ASSERT_TRUE(project->MakeAfterPreview(preview, nullptr));
                    // Since PreviewGrid lists tiles row by row, consecutive rectangles with the
                    // same top make up one grid row.
                    for (std::size_t first = 0; first < pixels.size();)
                    {
                        std::vector<CRect> row;
                        do
                            row.push_back(pixels[first++]);
                        while (first < pixels.size() && pixels[first].top == row.front().top);
                        // One result per rectangle, each of which must be true.
                        const std::vector<bool> rendered = project->RenderAfterPreviewRow(row);
                        EXPECT_EQ(rendered, std::vector<bool>(row.size(), true));
                    }
                    EXPECT_TRUE(SamePixels(*project->GetAfterPreview(), expected)) << "by rows";
                }
                // The thread count goes back to 0 before the next factor.
                SetRowThreadCount(0);
                m_project->DeletePreviews();
            }
        }
    }
}

// A large sharpening radius makes a tile's edge pixels depend on pixels of neighbouring tiles.
TEST_F(ProjectPreviewTest, SharpeningAcrossTileEdgesIsThatOfTheWholeImage)
{
    // Every pixel shown is the pixel of the whole image sharpened, the
    // pixels at the tiles' edges too; a tile sharpened on its own (its
    // neighbourhood cut at its border) would show others there.
    Load(AddTiff("t.tif", 251, 173));
    CRGBImage& working = m_project->GetWorkingImage();
    Texture(working);
    CFilterDoc filter;
    filter.GetParams().Radius = 80;
    filter.GetParams().Amount = 200;
    m_project->SetPreviewDoc(&filter);

    // The whole working image is copied and sharpened in one pass as the reference.
    CRGBImage sharpened(working);
    CFilterDoc whole(filter);
    ASSERT_TRUE(whole.ProcessImage(sharpened, nullptr, m_project->GetWorkingMatrix(), nullptr, 1.0,
                                   nullptr, {}, nullptr));
    // The 125 x 86 preview is about half the image, so the grid's tile edges fall inside the
    // picture.
    const CRect preview(0, 0, 125, 86);
    CImageEx expected;
    CImageEx cut;
    ASSERT_TRUE(expected.Create(preview.Width(), preview.Height()));
    ASSERT_TRUE(cut.Create(preview.Width(), preview.Height()));
    ASSERT_TRUE(m_project->MakeAfterPreview(preview, nullptr));
    for (const CRect& tile : PreviewGrid(preview.Width(), preview.Height()))
    {
        CRect inside;
        m_project->MapAfterPreviewRect(tile, inside);
        CRect destination;
        m_project->ReverseMapAfterPreviewRect(inside, destination);
        ASSERT_TRUE(m_project->RenderAfterPreview(inside, 1));
        // The expected tile is the whole-image result at the same image rectangle, drawn to the
        // same destination.
        ConvertForDisplay(*m_project, sharpened, inside, expected, destination, nullptr);

        // The same tile sharpened on its own, its neighbourhood cut at its border.
        CRGBImage alone(inside.Width(), inside.Height());
        const CRect all(0, 0, inside.Width(), inside.Height());
        alone.CopyRectFrom(inside, working, all);
        CFilterDoc own(filter);
        ASSERT_TRUE(own.ProcessImage(alone, nullptr, m_project->GetWorkingMatrix(), nullptr, 1.0,
                                     nullptr, {}, nullptr));
        ConvertForDisplay(*m_project, alone, all, cut, destination, nullptr);
    }
    EXPECT_TRUE(SamePixels(*m_project->GetAfterPreview(), expected));
    // The tile-by-tile result must differ from the whole-image one; otherwise the first comparison
    // would not show that neighbours are read.
    EXPECT_FALSE(SamePixels(cut, expected));
}

TEST_F(ProjectPreviewTest, FilterPreviewFollowsEveryChangeOfTheWorkingImage)
{
    // The filter's preview keeps the lightness of the working image from
    // one change of the filter to the next. Each way the working image
    // changes (in place, at the same size and address, or as another image
    // of the same size) gives a preview sharpened from the new pixels.
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    Load(AddTiff("t.tif", 251, 173));
    Texture(m_project->GetWorkingImage());
    // The project is told the pixels changed after Texture wrote them directly.
    m_project->WorkingImageChanged();
    CFilterDoc filter;
    filter.GetParams().Radius = 80;
    filter.GetParams().Amount = 200;
    const CRect preview(0, 0, 125, 86);

    // The refined preview against the whole working image sharpened.
    const auto showsSharpenedImage = [&] {
        m_project->SetPreviewDoc(&filter);
        CRGBImage sharpened(m_project->GetWorkingImage());
        CFilterDoc whole(filter);
        if (!whole.ProcessImage(sharpened, nullptr, m_project->GetWorkingMatrix(), nullptr, 1.0,
                                nullptr, {}, nullptr))
            return false;
        CImageEx expected;
        if (!expected.Create(preview.Width(), preview.Height()))
            return false;
        // Previews are deleted first so nothing from the previous round is reused.
        m_project->DeletePreviews();
        if (!m_project->MakeAfterPreview(preview, nullptr))
            return false;
        for (const CRect& tile : PreviewGrid(preview.Width(), preview.Height()))
        {
            CRect inside;
            m_project->MapAfterPreviewRect(tile, inside);
            CRect destination;
            m_project->ReverseMapAfterPreviewRect(inside, destination);
            if (!m_project->RenderAfterPreview(inside, 1))
                return false;
            // The whole-image result for this tile is drawn where the project draws it.
            ConvertForDisplay(*m_project, sharpened, inside, expected, destination, nullptr);
        }
        return SamePixels(*m_project->GetAfterPreview(), expected);
    };

    // Gamma 0.6 visibly changes the pixels the filter reads.
    CGrayCalibDoc gamma;
    gamma.GetParams().InGamma = 0.6;
    const struct
    {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a step before the filter",
         [&] {
             // The committed gradation is applied by processing up to the filter step, so the
             // working image becomes the output of the earlier steps.
             m_project->CommitGrayCalibDoc(gamma);
             m_project->ProcessToStep(CProjectManage::kStepFilter, kCompareAfter, false);
         }},
        {"back to the loaded image", [&] { m_project->ProcessToStep(0, kCompareAfter, true); }},
        {"another image of the same size", [&] { Load(AddTiff("u.tif", 251, 173)); }},
        {"pixels written through the accessor",
         [&] {
             // Pixels written directly must be followed by WorkingImageChanged.
             FillRect(m_project->GetWorkingImage(), CRect(40, 30, 120, 90),
                      RGB16{50000, 9000, 20000});
             m_project->WorkingImageChanged();
         }},
    };
    ASSERT_TRUE(showsSharpenedImage());
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        // A copy of the pixels before the change, to confirm each change really altered them and
        // the check that follows means something.
        const CRGBImage before(m_project->GetWorkingImage());
        change();
        ASSERT_FALSE(SameImage(before, m_project->GetWorkingImage()));
        EXPECT_TRUE(showsSharpenedImage());
    }
}

TEST_F(ProjectPreviewTest, NothingRendersWithoutAPreviewOrWhileTheImageIsLocked)
{
    // No image, no preview.
    EXPECT_FALSE(m_project->RenderBeforePreview(CRect(0, 0, 10, 10), 1));
    Load(AddTiff("g.tif", 64, 64));
    // An image is loaded but no after preview has been made.
    EXPECT_FALSE(m_project->RenderAfterPreview(CRect(0, 0, 10, 10), 1));

    ASSERT_TRUE(m_project->MakeBeforePreview(Whole(), nullptr));
    ASSERT_TRUE(m_project->MakeAfterPreview(Whole(), nullptr));
    CRGBImage& image = m_project->GetWorkingImage();
    // While the working image is locked every render, pick, display image and print call below
    // refuses, until Unlock.
    image.Lock();
    EXPECT_FALSE(m_project->RenderBeforePreview(CRect(0, 0, 10, 10), 1));
    EXPECT_FALSE(m_project->RenderAfterPreview(CRect(0, 0, 10, 10), 1));
    CCIEXYZ xyz;
    CCIELab lab;
    RGB16 rgb{};
    EXPECT_FALSE(m_project->PickAverageXYZ(CRect(0, 0, 10, 10), xyz));
    EXPECT_FALSE(m_project->PickAverageLab(CRect(0, 0, 10, 10), lab, 0));
    EXPECT_FALSE(m_project->PickAverageRGB(CRect(0, 0, 10, 10), rgb));
    EXPECT_EQ(m_project->MakeDisplayImage(), nullptr);
    // Printing while locked opens no dialog and shows no message.
    m_project->PrintImage();
    image.Unlock();
    EXPECT_TRUE(m_printDialogs.imageDialogs.empty());
    EXPECT_TRUE(m_messages.messages.empty());
    // The preview keeps what it had: nothing was drawn.
    EXPECT_EQ(PixelAt(*m_project->GetBeforePreview(), 0, 0),
              (std::array<std::uint8_t, 3>{255, 255, 255}));
    // A rectangle outside the image renders nothing either.
    EXPECT_FALSE(m_project->RenderBeforePreview(CRect(64, 0, 80, 10), 1));
    // A rectangle wholly to the upper left of the image gives no average.
    EXPECT_FALSE(m_project->PickAverageXYZ(CRect(-20, -20, 0, 0), xyz));
}

TEST_F(ProjectPreviewTest, MappingBetweenPreviewAndImagePixels)
{
    Load(AddTiff("g.tif", 120, 60));
    // The before preview is 40 x 30 of 120 x 60, a factor of 3 across and 2 down; the after
    // preview is 60 x 20, a factor of 2 across and 3 down.
    ASSERT_TRUE(m_project->MakeBeforePreview(CRect(0, 0, 40, 30), nullptr));
    ASSERT_TRUE(m_project->MakeAfterPreview(CRect(0, 0, 60, 20), nullptr));

    struct Case
    {
        const char* name;
        void (CProjectManage::*map)(const CRect&, CRect&) const;
        CRect in;
        CRect out;
    };
    // Worked numbers: before (1, 1, 3, 3) becomes (3, 2, 9, 6); before reverse (10, 11, 50, 41)
    // becomes (3, 5, 16, 20), since 50 / 3 and 41 / 2 truncate; after (5, 1, 7, 4) becomes (10, 3,
    // 14, 12); after reverse gives (5, 3, 25, 13), since 11 / 3 and 41 / 3 truncate.
    const Case cases[] = {
        // Preview to image: x * 120 / 40, y * 60 / 30.
        {"before", &CProjectManage::MapBeforePreviewRect, CRect(1, 1, 3, 3), CRect(3, 2, 9, 6)},
        // Image to preview: x * 40 / 120 and y * 30 / 60, truncated.
        {"before reverse", &CProjectManage::ReverseMapBeforePreviewRect, CRect(10, 11, 50, 41),
         CRect(3, 5, 16, 20)},
        // Preview to image: x * 120 / 60, y * 60 / 20.
        {"after", &CProjectManage::MapAfterPreviewRect, CRect(5, 1, 7, 4), CRect(10, 3, 14, 12)},
        {"after reverse", &CProjectManage::ReverseMapAfterPreviewRect, CRect(10, 11, 50, 41),
         CRect(5, 3, 25, 13)},
    };
    for (const Case& c : cases)
    {
        CRect out;
        (m_project.get()->*c.map)(c.in, out);
        EXPECT_EQ(out, c.out) << c.name;
    }

    // Without a preview the rectangle stays as it is.
    m_project->DeletePreviews();
    CRect out;
    // With no preview there is no scale, and the rectangle comes back unchanged.
    m_project->MapBeforePreviewRect(CRect(1, 2, 3, 4), out);
    EXPECT_EQ(out, CRect(1, 2, 3, 4));
}

// DrawPreview picks the preview of the current compare mode, maps the image rectangle into it and
// hands the canvas the destination unchanged.
TEST_F(ProjectPreviewTest, DrawPreviewStretchesThePreviewOfTheCompareMode)
{
    Load(AddTiff("g.tif", 120, 60));
    RecordingCanvas canvas;

    // Compare mode 1 without a before preview: nothing drawn, yet done.
    m_project->SetCompareMode(kCompareBefore);
    ASSERT_TRUE(m_project->MakeAfterPreview(CRect(0, 0, 60, 30), nullptr));
    EXPECT_TRUE(m_project->DrawPreview(CRect(0, 0, 120, 60), canvas, CRect(0, 0, 300, 150)));
    EXPECT_TRUE(canvas.calls.empty());

    // Compare mode 2: the after preview, the image rectangle taken into its
    // pixels.
    m_project->SetCompareMode(kCompareAfter);
    // The 60 x 30 after preview is half the 120 x 60 image, so (20, 10, 100, 50) becomes (10, 5,
    // 50, 25).
    EXPECT_TRUE(m_project->DrawPreview(CRect(20, 10, 100, 50), canvas, CRect(5, 6, 305, 156)));
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].image, m_project->GetAfterPreview());
    EXPECT_EQ(canvas.calls[0].source, CRect(10, 5, 50, 25));
    EXPECT_EQ(canvas.calls[0].destination, CRect(5, 6, 305, 156));

    m_project->SetCompareMode(kCompareBefore);
    // A full-size before preview leaves the source rectangle as given.
    ASSERT_TRUE(m_project->MakeBeforePreview(CRect(0, 0, 120, 60), nullptr));
    EXPECT_TRUE(m_project->DrawPreview(CRect(20, 10, 100, 50), canvas, CRect(0, 0, 80, 40)));
    ASSERT_EQ(canvas.calls.size(), 2u);
    EXPECT_EQ(canvas.calls[1].image, m_project->GetBeforePreview());
    EXPECT_EQ(canvas.calls[1].source, CRect(20, 10, 100, 50));
}

// ---- Measuring -----------------------------------------------------------

TEST_F(ProjectPreviewTest, AveragesOfAFlatRegionFollowTheConverter)
{
    // The wide profile gives a matrix and tone tables that differ from identity.
    Load(AddTiff("g.tif", 64, 64, WideProfileBytes()));
    const RGB16 flat{40000, 20000, 9000};
    // The flat area (8, 8)-(40, 30) encloses the measured region (10, 10)-(30, 25).
    FillRect(m_project->GetWorkingImage(), CRect(8, 8, 40, 30), flat);
    const CRect region(10, 10, 30, 25);

    // XYZ is the working matrix applied to the 16-bit values, and Lab is computed against the
    // converter's white.
    const CRGBMatrix toXyz(m_project->GetWorkingMatrix());
    const CCIEXYZ xyz(toXyz.GetX(flat.r, flat.g, flat.b), toXyz.GetY(flat.r, flat.g, flat.b),
                      toXyz.GetZ(flat.r, flat.g, flat.b));
    const CCIELab lab = xyz.ToLab(m_project->GetWhiteXYZ());
    const CRGBGammaTable& out = m_project->GetOutputInverseTRC();

    CCIEXYZ pickedXyz;
    ASSERT_TRUE(m_project->PickAverageXYZ(region, pickedXyz));
    // The tolerance is relative, 1e-9 of the value, with an absolute floor of 1e-9 for values
    // below 1.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(pickedXyz[i], xyz[i], 1e-9 * std::max(1.0, std::fabs(xyz[i])));

    CCIELab pickedLab;
    ASSERT_TRUE(m_project->PickAverageLab(region, pickedLab, 0));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(pickedLab[i], lab[i], 0.05) << i;

    RGB16 pickedRgb{};
    ASSERT_TRUE(m_project->PickAverageRGB(region, pickedRgb));
    // Each RGB channel is the output inverse tone table indexed by the 16-bit value.
    EXPECT_EQ(pickedRgb.r, out.Red().GetEntries()[flat.r]);
    EXPECT_EQ(pickedRgb.g, out.Green().GetEntries()[flat.g]);
    EXPECT_EQ(pickedRgb.b, out.Blue().GetEntries()[flat.b]);

    // A region half of one colour and half of another averages them.
    FillRect(m_project->GetWorkingImage(), CRect(0, 40, 10, 48), RGB16{0, 0, 0});
    FillRect(m_project->GetWorkingImage(), CRect(10, 40, 20, 48), RGB16{20000, 20000, 20000});
    CCIEXYZ half;
    ASSERT_TRUE(m_project->PickAverageXYZ(CRect(0, 40, 20, 48), half));
    EXPECT_NEAR(half[1], toXyz.GetY(10000, 10000, 10000), 1e-9);
}

// For each compare mode and Lab flag, checks which picks see the preview document's colour and
// which see the working image.
TEST_F(ProjectPreviewTest, WhichPicksGoThroughThePreviewDocument)
{
    Load(AddTiff("g.tif", 64, 64));
    const RGB16 original{40000, 20000, 9000};
    const RGB16 painted{1000, 30000, 60000};
    FillRect(m_project->GetWorkingImage(), Whole(), original);
    const ConstantDoc doc(painted);
    m_project->SetPreviewDoc(&doc);
    const CRGBMatrix toXyz(m_project->GetWorkingMatrix());
    // Y of a 16-bit colour through the working matrix.
    const auto yOf = [&](RGB16 c) { return toXyz.GetY(c.r, c.g, c.b); };
    const CRect region(4, 4, 20, 20);

    struct Case
    {
        int compareMode;
        int flag;
        bool labThrough; // PickAverageLab sees the painted colour
        bool rgbThrough; // PickAverageRGB sees it
    };
    // After mode with flag 0: both Lab and RGB see the document; flag 1: only RGB does; before
    // mode: neither.
    const Case cases[] = {
        {kCompareAfter, 0, true, true},
        {kCompareAfter, 1, false, true},
        {kCompareBefore, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.compareMode << " flag " << c.flag);
        m_project->SetCompareMode(c.compareMode);
        CCIELab lab;
        ASSERT_TRUE(m_project->PickAverageLab(region, lab, c.flag));
        const double expectedY = yOf(c.labThrough ? painted : original);
        // L* = 116 * cbrt(Y / Yn) - 16, within 0.05.
        EXPECT_NEAR(lab[0], 116.0 * std::cbrt(expectedY / m_project->GetWhiteXYZ()[1]) - 16.0,
                    0.05);
        RGB16 rgb{};
        ASSERT_TRUE(m_project->PickAverageRGB(region, rgb));
        const RGB16 seen = c.rgbThrough ? painted : original;
        // Only the green channel is compared, through the output inverse tone table.
        EXPECT_EQ(rgb.g, m_project->GetOutputInverseTRC().Green().GetEntries()[seen.g]);
        // PickAverageXYZ never goes through the document.
        CCIEXYZ xyz;
        ASSERT_TRUE(m_project->PickAverageXYZ(region, xyz));
        // XYZ always reports the working image, whatever the mode.
        EXPECT_NEAR(xyz[1], yOf(original), 1e-9);
    }
}

TEST_F(ProjectPreviewTest, ChartPatchesAverageBoxesClippedToTheImage)
{
    // Measures chart patches as averages of boxes around given centres, clipped at the image
    // edges.
    Load(AddTiff("g.tif", 60, 50));
    CRGBImage& image = m_project->GetWorkingImage();
    const RGB16 ground{30000, 30000, 30000};
    const RGB16 red{60000, 1000, 2000};
    const RGB16 blue{1000, 2000, 60000};
    FillRect(image, Whole(), ground);
    // 5 x 5 corner squares: the clipped 6 x 6 boxes around the corners,
    // (0, 0)-(5, 5) and (54, 44)-(59, 49) inclusive, hold 25 pixels of the
    // square and 11 of the ground.
    FillRect(image, CRect(0, 0, 5, 5), red);
    FillRect(image, CRect(55, 45, 60, 50), blue);
    // Just outside the box around (30, 20): (24..36, 14..26) is not seen.
    FillRect(image, CRect(24, 14, 25, 27), red);
    FillRect(image, CRect(36, 14, 37, 27), blue);

    T2DArray<CPoint> centres;
    // One row of three centres: the top left corner, the middle and the bottom right corner.
    centres.Resize(1, 3, CPoint{});
    centres.SetAt(0, 0, CPoint{0, 0});
    centres.SetAt(0, 1, CPoint{30, 20});
    centres.SetAt(0, 2, CPoint{59, 49});
    T2DArray<CCIEXYZ> measured;
    m_project->MeasureChartPatches(centres, measured);
    // The result has the shape of the centre table.
    ASSERT_EQ(measured.GetRows(), 1);
    ASSERT_EQ(measured.GetColumns(), 3);

    const CRGBMatrix toXyz(m_project->GetWorkingMatrix());
    const auto xyzOf = [&](RGB16 c) {
        return CCIEXYZ(toXyz.GetX(c.r, c.g, c.b), toXyz.GetY(c.r, c.g, c.b),
                       toXyz.GetZ(c.r, c.g, c.b));
    };
    const auto mix = [&](RGB16 square) {
        const CCIEXYZ a = xyzOf(square);
        const CCIEXYZ g = xyzOf(ground);
        // A corner box holds 36 pixels: 25 of the square weighted against 11 of the ground.
        return CCIEXYZ((25 * a[0] + 11 * g[0]) / 36, (25 * a[1] + 11 * g[1]) / 36,
                       (25 * a[2] + 11 * g[2]) / 36);
    };
    // The middle box sees only ground, because the red and blue columns lie just outside it.
    const CCIEXYZ expected[3] = {mix(red), xyzOf(ground), mix(blue)};
    for (int i = 0; i < 3; ++i)
    {
        const CCIEXYZ m = measured.GetAt(0, i);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(m[k], expected[i][k], 1e-9) << i << ", " << k;
    }
}

// The RAW white pick needs RAW data, a region with light in it, and a working image still at step
// 0.
TEST_F(ProjectPreviewTest, RawWhiteNeedsRawDataAndEnoughLight)
{
    Load(AddTiff("g.tif", 64, 64));
    CCIEXYZ white;
    // The fixture's plain project has no RAW data.
    EXPECT_FALSE(m_project->PickRawWhiteXYZ(CRect(0, 0, 10, 10), white)); // no RAW data

    // The replaced project must load its own image before the RAW data is given.
    auto* project = ReplaceProject(std::make_unique<RawTestProject>(std::string()));
    Load(AddTiff("r.tif", 64, 64));
    project->GiveRawData(TestCamera());
    FillRect(project->GetWorkingImage(), CRect(0, 0, 16, 16), RGB16{0, 0, 0});
    FillRect(project->GetWorkingImage(), CRect(16, 0, 32, 16), RGB16{30000, 50000, 40000});
    // An all-black region has Y of 0 and is refused.
    EXPECT_FALSE(project->PickRawWhiteXYZ(CRect(0, 0, 16, 16), white)); // Y = 0
    ASSERT_TRUE(project->PickRawWhiteXYZ(CRect(16, 0, 32, 16), white));
    // The pick is scaled so Y is exactly 100.
    EXPECT_DOUBLE_EQ(white[1], 100.0);
    EXPECT_GT(white[0], 0.0);
    EXPECT_GT(white[2], 0.0);

    // Once the development step has run, the working image is no longer
    // the undeveloped data.
    ScopedStepEditionPolicy steps(StepEditionPolicy::AllStepsEnabled);
    // Enabling the steps alone does not change the current step, so the pick still works.
    EXPECT_TRUE(project->PickRawWhiteXYZ(CRect(16, 0, 32, 16), white)); // still at step 0
    project->ProcessToStep(CProjectManage::kStepDNGParam, kCompareAfter, false);
    ASSERT_EQ(project->GetCurrentStep(), CProjectManage::kStepDNGParam);
    // After the development step has run the pick is refused.
    EXPECT_FALSE(project->PickRawWhiteXYZ(CRect(16, 0, 32, 16), white));
}

// In before mode a picked average of a RAW image is the default development of its pixels; in the
// default mode it is the pixels as they are.
TEST_F(ProjectPreviewTest, UnprocessedViewDevelopsRawPixels)
{
    auto* project = ReplaceProject(std::make_unique<RawTestProject>(std::string()));
    Load(AddTiff("g.tif", 64, 64));
    project->GiveRawData(TestCamera());
    const RGB16 camera{20000, 40000, 30000};
    FillRect(project->GetWorkingImage(), Whole(), camera);

    CCIEXYZ processed;
    // Picked while the compare mode is still the project's default.
    ASSERT_TRUE(project->PickAverageXYZ(CRect(0, 0, 8, 8), processed));
    project->SetCompareMode(kCompareBefore);
    CCIEXYZ unprocessed;
    ASSERT_TRUE(project->PickAverageXYZ(CRect(0, 0, 8, 8), unprocessed));

    // What the default development makes of the same pixels.
    CRGBImage developed(8, 8);
    FillRect(developed, CRect(0, 0, 8, 8), camera);
    {
        CDNGParamDoc development;
        CAccessRGBImageByLab access(developed, nullptr, project->GetWorkingMatrix());
        // PrepareApply reads the project's RAW data before Apply; Apply then works on the whole 8
        // x 8 image with progress left empty.
        development.PrepareApply(project->GetRawData(), access, nullptr, 1.0);
        development.Apply(access, nullptr, {}, 1);
    }
    RGB16 d{};
    {
        // The image is flat, so one pixel stands for all.
        CAccessRGBImage access(developed);
        access.GetPixel(0, 0, d);
    }
    const CRGBMatrix toXyz(project->GetWorkingMatrix());
    EXPECT_NEAR(unprocessed[1], toXyz.GetY(d.r, d.g, d.b), 1e-9);
    EXPECT_NEAR(processed[1], toXyz.GetY(camera.r, camera.g, camera.b), 1e-9);
    // X must move by more than 1 between the two views, so the developed and raw values are known
    // to differ.
    EXPECT_GT(std::fabs(unprocessed[0] - processed[0]), 1.0);

    // The before preview shows the developed pixels too.
    ASSERT_TRUE(project->MakeBeforePreview(Whole(), nullptr));
    ASSERT_TRUE(project->RenderBeforePreview(CRect(0, 0, 8, 8), 1));
    CImageEx expected;
    ASSERT_TRUE(expected.Create(8, 8));
    ConvertForDisplay(*project, developed, CRect(0, 0, 8, 8), expected, CRect(0, 0, 8, 8), nullptr);
    EXPECT_EQ(PixelAt(*project->GetBeforePreview(), 4, 4), PixelAt(expected, 4, 4));
}

// Histograms of the developed RAW thumbnail, one per channel and one for lightness.
TEST_F(ProjectPreviewTest, RawPreviewHistogramsCountEveryThumbnailPixel)
{
    auto* project = ReplaceProject(std::make_unique<RawTestProject>(std::string()));
    Load(AddTiff("g.tif", 64, 64));

    // Bins start at 9 so a call that leaves them untouched would show up.
    std::vector<std::uint32_t> r(256, 9), g(256, 9), b(256, 9), l(256, 9);
    const auto total = [](const std::vector<std::uint32_t>& bins) {
        std::uint64_t sum = 0;
        for (std::uint32_t v : bins)
            sum += v;
        return sum;
    };
    // Without RAW data or a development document: all bins 0.
    const CDNGParamDoc panel;
    project->SetPreviewDoc(&panel);
    // No RAW data yet: every bin of every histogram is set to 0.
    project->DevelopRawPreview(r, g, b, l);
    EXPECT_EQ(total(r) + total(g) + total(b) + total(l), 0u);

    project->GiveRawData(TestCamera());
    const ConstantDoc other(RGB16{1, 2, 3});
    project->SetPreviewDoc(&other);
    // With RAW data but a document that is not a development, the lightness histogram stays at
    // zero.
    project->DevelopRawPreview(r, g, b, l);
    EXPECT_EQ(total(l), 0u);

    project->SetPreviewDoc(&panel);
    project->DevelopRawPreview(r, g, b, l);
    // The expected count of thumbnail pixels, 256 x 256, in each histogram.
    const std::uint64_t pixels = 256u * 256u;
    EXPECT_EQ(total(r), pixels);
    EXPECT_EQ(total(g), pixels);
    EXPECT_EQ(total(b), pixels);
    EXPECT_EQ(total(l), pixels);
    // A gradient spreads over many levels.
    EXPECT_GT(std::count_if(r.begin(), r.end(), [](std::uint32_t v) { return v > 0; }), 50);
}

// Grey patch levels come from distinct luminance factors, in rising order, as L* in whole 1/255
// steps.
TEST_F(ProjectPreviewTest, GrayPatchLevelsOfTheChart)
{
    Load(AddTiff("g.tif", 64, 64));
    CChartDoc& chart = m_project->GetChartDoc();
    const CCIEXYZ white = m_project->GetWhiteXYZ();
    // Luminance factors of the patches; the third repeats the second.
    const double factors[] = {0.05, 0.21, 0.21, 0.47, 0.83};
    // Five patches of zero XYZ, then filled with the white scaled by each factor.
    chart.SetGrayScaleCount(5, CCIEXYZ());
    for (int i = 0; i < 5; ++i)
        chart.GetParams().grayScaleTable.SetAt(0, i, white * factors[i]);

    chart.GetParams().UseGrayScale = 0;
    std::vector<double> levels{0.5};
    // With the grey scale off the output is cleared, even though it held a value before.
    m_project->MeasureGrayPatches(levels);
    EXPECT_TRUE(levels.empty());

    chart.GetParams().UseGrayScale = 1;
    m_project->MeasureGrayPatches(levels);
    // Five patches with one repeat give four levels.
    ASSERT_EQ(levels.size(), 4u);
    const double distinct[] = {0.05, 0.21, 0.47, 0.83};
    for (std::size_t i = 0; i < 4; ++i)
    {
        // Example: 0.21 gives L* of about 52.95, and 52.95 / 100 * 255 is about 135.0, so the
        // level is about 135 / 255; the tolerance allows one step of rounding either way.
        const double L = 116.0 * std::cbrt(distinct[i]) - 16.0;
        EXPECT_NEAR(levels[i], std::floor(L / 100.0 * 255.0) / 255.0, 1.01 / 255.0) << i;
        // Every level is an exact multiple of 1/255.
        EXPECT_DOUBLE_EQ(levels[i] * 255.0, std::round(levels[i] * 255.0)) << i;
    }
}

// Colour patches are returned as LCh, one per hue, sorted by rising hue, with patches of no
// lightness left out.
TEST_F(ProjectPreviewTest, ColourPatchesOfTheChartByHue)
{
    Load(AddTiff("g.tif", 64, 64));
    CChartDoc& chart = m_project->GetChartDoc();
    const CCIEXYZ white = m_project->GetWhiteXYZ();
    // The first and fourth patches are the same colour, so one hue appears twice.
    const CCIELab labs[] = {{60, 40, 30}, {50, -30, -20}, {55, 10, 50}, {60, 40, 30}};
    // One row of five patches, all zero XYZ until set.
    chart.SetColorChartSize(1, 5, CCIEXYZ());
    for (int i = 0; i < 4; ++i)
        chart.GetParams().colorChartTable.SetAt(0, i, labs[i].ToXYZ(white));
    // The fifth patch stays black: it has no lightness and is dropped.

    std::vector<CCIELCh> patches;
    // With the colour chart off the list is empty.
    chart.GetParams().UseColorChart = 0;
    m_project->MeasureColorPatches(patches);
    EXPECT_TRUE(patches.empty());

    chart.GetParams().UseColorChart = 1;
    m_project->MeasureColorPatches(patches);
    // Four set patches, one repeated hue and one black patch leave three.
    ASSERT_EQ(patches.size(), 3u); // the repeated hue once
    for (std::size_t i = 1; i < patches.size(); ++i)
        EXPECT_LT(patches[i - 1][2], patches[i][2]);
    // The stored values, as LCh against the converter's white.
    std::set<double> hues;
    for (int i = 0; i < 3; ++i)
        hues.insert(labs[i].ToXYZ(white).ToLab(white).ToLCh()[2]);
    for (const CCIELCh& p : patches)
        EXPECT_EQ(hues.count(p[2]), 1u) << p[2];
}

TEST_F(ProjectPreviewTest, ChromaHistogramOfTheSpecifiedColourStep)
{
    // Bins start at 5 so clearing is visible.
    std::vector<std::uint32_t> bins(256, 5);
    // No image: every bin is set to 0.
    m_project->GetChromaHistogram(bins, 0, 255, 0, 255);
    EXPECT_EQ(std::count(bins.begin(), bins.end(), 0u), 256);

    Load(AddTiff("g.tif", 90, 50));
    // The project is processed to the colour calibration step before the chroma histogram is
    // taken.
    m_project->ProcessToStep(CProjectManage::kStepColorCalib, kCompareAfter, false);
    m_project->GetChromaHistogram(bins, 0, 255, 0, 255);
    std::uint64_t counted = 0;
    for (std::uint32_t v : bins)
        counted += v;
    // Sampling every 4th pixel of every 4th row.
    EXPECT_EQ(counted, static_cast<std::uint64_t>((90 + 3) / 4) * ((50 + 3) / 4));

    // An empty lightness range counts nothing.
    m_project->GetChromaHistogram(bins, 255, 0, 0, 255);
    EXPECT_EQ(std::count(bins.begin(), bins.end(), 0u), 256);
}

// ---- Display images --------------------------------------------------------

TEST_F(ProjectPreviewTest, DisplayImageIsTheWholeWorkingImageConverted)
{
    // No image, no display image.
    EXPECT_EQ(m_project->MakeDisplayImage(), nullptr);
    Load(AddTiff("g.tif", 77, 51, WideProfileBytes()));
    for (int os : {1, 0})
    {
        ScopedUseOsCmm engine(os);
        // Made once per engine and compared with the same engine's conversion of the whole image.
        std::unique_ptr<CImageEx> display = m_project->MakeDisplayImage();
        ASSERT_NE(display, nullptr);
        CImageEx expected;
        ASSERT_TRUE(expected.Create(77, 51));
        ConvertForDisplay(*m_project, m_project->GetWorkingImage(), Whole(), expected, Whole(),
                          nullptr);
        EXPECT_TRUE(SamePixels(*display, expected)) << "UseOsCmm " << os;
    }
}

TEST_F(ProjectPreviewTest, DisplayImageOfAnEntryIsItsOwnColourSpace)
{
    // The same size in three colour spaces: sRGB, wide, and the fixture's default.
    const std::string srgb = AddTiff("s.tif", 80, 60, SRGBProfileBytes());
    const std::string wide = AddTiff("w.tif", 80, 60, WideProfileBytes());
    const std::string other = AddTiff("o.tif", 70, 50);

    std::unique_ptr<CImageEx> ofSrgb = m_project->MakeDisplayImageOf(Entry(srgb));
    std::unique_ptr<CImageEx> ofWide = m_project->MakeDisplayImageOf(Entry(wide));
    ASSERT_NE(ofSrgb, nullptr);
    ASSERT_NE(ofWide, nullptr);
    // Different embedded profiles give different display pixels.
    EXPECT_FALSE(SamePixels(*ofSrgb, *ofWide));
    // Building it left the project as it was: no image loaded.
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());

    // The same as the display image of the entry once it is loaded.
    Load(wide);
    std::unique_ptr<CImageEx> loaded = m_project->MakeDisplayImage();
    ASSERT_NE(loaded, nullptr);
    // For the loaded entry the display image matches the one built without loading.
    EXPECT_TRUE(SamePixels(*ofWide, *loaded));

    // A cache thread builds display images while the UI thread loads others.
    std::vector<std::unique_ptr<CImageEx>> built;
    const CImageFileInfo& wideEntry = Entry(wide);
    // The vector is written only by the cache thread and read only after join.
    std::thread cache([&] {
        for (int i = 0; i < 4; ++i)
            built.push_back(m_project->MakeDisplayImageOf(wideEntry));
    });
    // Meanwhile the main thread keeps loading other files, two of each.
    for (int i = 0; i < 4; ++i)
        Load(i % 2 == 0 ? srgb : other);
    cache.join();
    ASSERT_EQ(built.size(), 4u);
    for (const auto& image : built)
    {
        ASSERT_NE(image, nullptr);
        // Every image built alongside the loads matches the one built alone.
        EXPECT_TRUE(SamePixels(*image, *ofWide));
    }

    // A file that is gone gives nothing.
    CImageFileInfo missing(Entry(srgb));
    // The entry is kept but its path now names a file that does not exist.
    missing.m_path = m_dir.File("gone.tif");
    EXPECT_EQ(m_project->MakeDisplayImageOf(missing), nullptr);
}

// A box reduces a larger image to fit it, aspect kept, never enlarging; the
// reduction is the trimming's area resampling of the loaded pixels, then
// the same display conversion.
TEST_F(ProjectPreviewTest, DisplayImageOfAnEntryFitsItsBox)
{
    struct Case
    {
        int width, height, boxWidth, boxHeight, expectWidth, expectHeight;
    };
    // Examples: 80 x 60 in 40 x 40 scales by 0.5 to 40 x 30; in 80 x 10 the height fills it and 80
    // * 10 / 60 = 13.3 truncates to 13 columns. A box with either side 0 means no reduction.
    const Case cases[] = {
        {80, 60, 40, 40, 40, 30},   // wider than the box: the width fills it
        {60, 80, 40, 40, 30, 40},   // taller: the height fills it
        {80, 60, 80, 10, 13, 10},   // 80 x 10 / 60 = 13.3 columns
        {80, 60, 200, 100, 80, 60}, // smaller than the box: never enlarged
        {80, 60, 80, 60, 80, 60},   // exactly the box
        {80, 60, 0, 0, 80, 60},     // no box
        {80, 60, 40, 0, 80, 60},    // half a box is none
    };
    // Each case writes its own file name, so entries do not collide.
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string path = AddTiff("b" + std::to_string(index++) + ".tif", c.width,
                                         c.height, WideProfileBytes());
        std::unique_ptr<CImageEx> display =
            m_project->MakeDisplayImageOf(Entry(path), c.boxWidth, c.boxHeight);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->GetWidth(), c.expectWidth) << c.boxWidth << "x" << c.boxHeight;
        EXPECT_EQ(display->GetHeight(), c.expectHeight) << c.boxWidth << "x" << c.boxHeight;
    }

    const std::string path = AddTiff("r.tif", 90, 64, WideProfileBytes());
    // 90 x 64 in 45 x 45 scales by 0.5 to 45 x 32.
    std::unique_ptr<CImageEx> reduced = m_project->MakeDisplayImageOf(Entry(path), 45, 45);
    ASSERT_NE(reduced, nullptr);
    Load(path);
    CRGBImage expectedPixels;
    // The expected reduction resamples the loaded pixels to 45 x 32, then converts them as the
    // preview would.
    ASSERT_TRUE(ResampleImageRect(m_project->GetWorkingImage(), Whole(), 45, 32, expectedPixels));
    CImageEx expected;
    ASSERT_TRUE(expected.Create(45, 32));
    const CRect box(0, 0, 45, 32);
    ConvertForDisplay(*m_project, expectedPixels, box, expected, box, nullptr);
    EXPECT_TRUE(SamePixels(*reduced, expected));
}

// A display image for the monitor of another screen than the preview's (the
// full-screen view's, an index print preview's cell) is converted from the
// image's colour space to that monitor's profile as LittleCMS converts,
// with either engine, and the preview's own conversion is left as it was. A monitor described by lookup tables only (no matrix
// and tone curves for the program's own path) is converted to through
// LittleCMS even while the program's own engine draws the preview.
TEST_F(ProjectPreviewTest, DisplayImagesForTheMonitorOfAnotherScreen)
{
    // A display image for another monitor is compared with LittleCMS's conversion from the wide
    // profile to that monitor, for a matrix profile and a table-only one, under both engines.
    constexpr int kWidth = 72;
    constexpr int kHeight = 56;
    const std::string path = AddTiff("g.tif", kWidth, kHeight, WideProfileBytes());
    Load(path);
    // The reference is computed from this gradient, taken as the file's own 16-bit pixels.
    CRGBImage source = GradientImage(kWidth, kHeight);
    const std::vector<std::uint8_t> p3 = testsupport::P3LikeProfileBytes();
    // The table-only monitor profile is built from the P3-like one.
    const std::vector<std::uint8_t> tables = testsupport::LutMonitorProfileBytes(p3);
    ASSERT_FALSE(tables.empty());
    std::vector<std::uint8_t> reference[2];
    for (int i = 0; i < 2; ++i)
    {
        // reference[0] is for the P3-like monitor, reference[1] for the table-only one. The pixels
        // are passed as consecutive 16-bit triples while the image is locked, and unlocked right
        // after each call.
        reference[i] = testsupport::ReferenceRgb16To8(
            WideProfileBytes(), i == 0 ? p3 : tables,
            reinterpret_cast<const std::uint16_t*>(source.Lock()), source.GetPixelCount());
        source.Unlock();
        ASSERT_EQ(reference[i].size(), source.GetPixelCount() * 3);
    }
    struct Case
    {
        const char* monitor;
        int tablesOnly;
        int engine;
    };
    // Each monitor profile is tried with UseOsCmm 1 and 0.
    const Case cases[] = {
        {"p3.icc", 0, 1}, {"p3.icc", 0, 0}, {"tables.icc", 1, 1}, {"tables.icc", 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.monitor << " UseOsCmm " << c.engine);
        ScopedUseOsCmm engine(c.engine);
        const std::string file = m_dir.File(c.monitor);
        {
            const std::vector<std::uint8_t>& bytes = c.tablesOnly ? tables : p3;
            // The profile bytes are written to a file in the test folder and opened from there, as
            // a device profile is.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        CColorProfile monitor;
        ASSERT_TRUE(monitor.OpenDeviceProfile(file));
        // The preview's own display image, taken before any other monitor is used.
        const std::unique_ptr<CImageEx> preview = m_project->MakeDisplayImage();
        ASSERT_NE(preview, nullptr);

        const std::unique_ptr<CImageEx> whole = m_project->MakeDisplayImage(&monitor);
        const std::unique_ptr<CImageEx> ofEntry =
            m_project->MakeDisplayImageOf(Entry(path), 0, 0, &monitor);
        // The index print's preview cell of the entry, for that monitor.
        const std::unique_ptr<CImageEx> forPrint = m_project->DevelopImageForPrint(
            0, kWidth, kHeight, 0, "", false, nullptr, nullptr, &monitor);
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(ofEntry, nullptr);
        ASSERT_NE(forPrint, nullptr);
        // The whole-image, entry and print-cell paths must give identical pixels.
        EXPECT_TRUE(SamePixels(*whole, *ofEntry));
        EXPECT_TRUE(SamePixels(*whole, *forPrint));
        int worst = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const std::uint8_t* shown = whole->GetPixelAddress(x, y); // blue, green, red
                const std::uint8_t* expected =
                    &reference[c.tablesOnly][(static_cast<std::size_t>(y) * kWidth + x) * 3];
                // Display bytes are blue, green, red and the reference is red, green, blue, hence
                // the index 2 - k.
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(shown[2 - k] - expected[k]));
            }
        // Within 2 levels of LittleCMS in every channel.
        EXPECT_LE(worst, 2);

        // The preview goes on with its own monitor profile.
        EXPECT_EQ(m_project->GetOutputProfile(), &m_monitor);
        const std::unique_ptr<CImageEx> previewAfter = m_project->MakeDisplayImage();
        ASSERT_NE(previewAfter, nullptr);
        EXPECT_TRUE(SamePixels(*preview, *previewAfter));
        // The other monitor's image differs from the preview's, so the comparison above is not
        // trivially met.
        EXPECT_FALSE(SamePixels(*preview, *whole));
    }
}

// A colour conversion LUT named by an entry applies to its display images and after preview, not
// to its before preview.
TEST_F(ProjectPreviewTest, ColourConversionLutOfTheEntry)
{
    // The folder name ends in a slash, and the LUT's name is appended to it directly.
    const std::string lutFolder = m_dir.File("lut/");
    ASSERT_TRUE(std::filesystem::create_directories(lutFolder));
    WriteInvertingLut(lutFolder + "Invert.csv");
    // The project is built with the LUT folder and finds the one LUT file in it.
    auto* project = ReplaceProject(std::make_unique<CProjectManage>(lutFolder));
    ASSERT_EQ(project->GetLUTCount(), 1u);

    const std::string path = AddTiff("g.tif", 60, 50);
    // Entry returns the entry itself, so the name is set on the list.
    Entry(path).m_lutName = "Invert";
    std::unique_ptr<CImageEx> ofEntry = project->MakeDisplayImageOf(Entry(path));
    Load(path);
    ASSERT_EQ(project->GetLUTIndex(), 1);

    CImageEx plain;
    ASSERT_TRUE(plain.Create(60, 50));
    ConvertForDisplay(*project, project->GetWorkingImage(), Whole(), plain, Whole(), nullptr);
    CImageEx withLut;
    ASSERT_TRUE(withLut.Create(60, 50));
    ConvertForDisplay(*project, project->GetWorkingImage(), Whole(), withLut, Whole(),
                      project->GetLUTTransform(0));
    // The inverting LUT must change pixels, otherwise the checks below would prove nothing.
    ASSERT_FALSE(SamePixels(plain, withLut));

    std::unique_ptr<CImageEx> display = project->MakeDisplayImage();
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(SamePixels(*display, withLut));
    ASSERT_NE(ofEntry, nullptr);
    EXPECT_TRUE(SamePixels(*ofEntry, withLut));

    // The after preview shows the LUT, the before preview does not.
    ASSERT_TRUE(project->MakeBeforePreview(Whole(), nullptr));
    ASSERT_TRUE(project->MakeAfterPreview(Whole(), nullptr));
    ASSERT_TRUE(project->RenderBeforePreview(Whole(), 1));
    ASSERT_TRUE(project->RenderAfterPreview(Whole(), 1));
    EXPECT_TRUE(SamePixels(*project->GetBeforePreview(), plain));
    EXPECT_TRUE(SamePixels(*project->GetAfterPreview(), withLut));
}

// ---- Monitor changes -------------------------------------------------------

TEST_F(ProjectPreviewTest, LoadingNewProfilesDropsTheImageButKeepsTheList)
{
    // Loading a new set of profiles unloads the image and previews and clears the modified flag,
    // but keeps the list of entries.
    Load(AddTiff("g.tif", 60, 50));
    AddTiff("h.tif", 60, 50);
    ASSERT_TRUE(m_project->MakeBeforePreview(Whole(), nullptr));
    m_project->SetModified(true);
    const CColorProfile wide = OpenProfile(WideProfileBytes(), "wide-monitor.icm");
    // Updates are cleared so only those caused by the profile change are counted.
    m_view.updates.clear();

    m_project->OnMonitorProfileLoaded(&wide, &m_working, &m_input);
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
    EXPECT_EQ(m_project->GetBeforePreview(), nullptr);
    // Both added files are still listed.
    EXPECT_EQ(m_project->GetCount(), 2u);
    EXPECT_FALSE(m_project->IsModified());
    EXPECT_EQ(m_project->GetOutputProfileName(), "wide-monitor.icm");
    EXPECT_FALSE(m_view.updates.empty());

    // A missing profile leaves the converter's profiles as they are.
    m_project->OnMonitorProfileLoaded(&m_monitor, nullptr, &m_input);
    EXPECT_EQ(m_project->GetOutputProfileName(), "wide-monitor.icm");
    // The fixture's monitor profile is set back before the test ends.
    m_project->SetOutputProfile(&m_monitor);
}

// The process-wide monitor profile made in the test, removed again (after
// the project has let go of it).
class ProcessMonitorProfile
{
public:
    // Both references must outlive this object.
    ProcessMonitorProfile(CProjectManage& project, const CColorProfile& fallback)
        : m_project(project), m_fallback(fallback)
    {}
    // The project is pointed back at the fixture's profile before the process-wide one is freed,
    // so it never holds a profile that has been freed.
    ~ProcessMonitorProfile()
    {
        m_project.SetOutputProfile(&m_fallback);
        FreeMonitorProfile();
    }
    ProcessMonitorProfile(const ProcessMonitorProfile&) = delete;
    ProcessMonitorProfile& operator=(const ProcessMonitorProfile&) = delete;

private:
    CProjectManage& m_project;
    const CColorProfile& m_fallback;
};

// The process-wide monitor profile reaches the converter on refresh; a change is recognised by
// name or by content, and not while the project is busy.
TEST_F(ProjectPreviewTest, MonitorProfileChangesReachTheConverter)
{
    // Data lookups go to the test's own folder, where the colour folder's sRGB profile is found.
    testsupport::ScopedEnv data("XDG_DATA_HOME", m_dir.Path() + "data");
    ScopedUseOsCmm engine(0);
    Load(AddTiff("g.tif", 60, 50));
    const std::string widePath = m_dir.File("wide-monitor.icc");
    {
        const std::vector<std::uint8_t> bytes = WideProfileBytes();
        std::ofstream(widePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Declared after the engine scope, so it is destroyed first and the project lets go before the
    // engine setting is restored.
    ProcessMonitorProfile scope(*m_project, m_monitor);
    ASSERT_TRUE(SetMonitorProfile(widePath));

    m_view.updates.clear();
    m_project->RefreshDisplayConversion();
    EXPECT_EQ(m_project->GetOutputProfileName(), widePath);
    // A matrix profile keeps the program's own engine.
    EXPECT_EQ(UseOsCmm.load(), 0); // a matrix profile keeps the own path
    ASSERT_EQ(m_view.updates.size(), 1u);
    // Exactly one redraw, with the flag set.
    EXPECT_TRUE(m_view.updates[0]);

    // The same name, or a busy project: nothing is reloaded.
    EXPECT_FALSE(m_project->OnMonitorProfileChanged(widePath));
    // Inside a batch a changed name is ignored, and the profile stays the wide one.
    m_project->BeginBatch();
    EXPECT_FALSE(m_project->OnMonitorProfileChanged("other.icc"));
    m_project->EndBatch();
    EXPECT_EQ(GetMonitorProfile()->GetName(), widePath);

    // The same name now holding another profile (a file written again in
    // place, as the desktop's copy of an X11 profile is) is a change.
    {
        // The same file is rewritten with sRGB bytes, so only its content tells the change.
        const std::vector<std::uint8_t> bytes = BuildSRGBProfileBytes();
        std::ofstream(widePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_TRUE(m_project->OnMonitorProfileChanged(widePath));

    // Another name: the process-wide profile is read again from the
    // display's source (here the sRGB profile of the colour folder).
    EXPECT_TRUE(m_project->OnMonitorProfileChanged("other.icc"));
    ASSERT_NE(GetMonitorProfile(), nullptr);
    EXPECT_NE(GetMonitorProfile()->GetName(), widePath);
}

// With no process-wide monitor profile a change switches to the system engine, a refresh keeps the
// output profile, and a project without one reloads nothing.
TEST_F(ProjectPreviewTest, WithoutAProcessMonitorProfileTheSystemEngineIsTaken)
{
    ScopedUseOsCmm engine(0);
    ASSERT_EQ(GetMonitorProfile(), nullptr);
    // UseOsCmm is restored to its old value by the scope when the test ends.
    EXPECT_TRUE(m_project->OnMonitorProfileChanged("other.icc"));
    EXPECT_EQ(UseOsCmm.load(), 1);

    // Refreshing without one keeps the output profile and still redraws.
    m_view.updates.clear();
    m_project->RefreshDisplayConversion();
    EXPECT_EQ(m_project->GetOutputProfileName(), "monitor.icm");
    // One redraw even though no profile was read.
    EXPECT_EQ(m_view.updates.size(), 1u);

    // Without an output profile nothing is reloaded.
    CProjectManage bare{std::string()};
    // A project made with an empty string has no output profile, so a change does nothing.
    EXPECT_FALSE(bare.OnMonitorProfileChanged("other.icc"));
}

// ---- Printing --------------------------------------------------------------

TEST_F(ProjectPreviewTest, PrintImageLendsTheDialogTheWorkingImageAsThePrintCopy)
{
    // The print dialog is handed the working image itself, its size, file name, monitor profile
    // name, printers and colour space record.
    Load(AddTiff("photo.tif", 64, 50));
    m_project->PrintImage();
    ASSERT_EQ(m_printDialogs.imageDialogs.size(), 1u);
    const auto& dialog = m_printDialogs.imageDialogs[0];
    EXPECT_EQ(dialog.width, 64);
    EXPECT_EQ(dialog.height, 50);
    // The address of the working image, not a copy.
    EXPECT_EQ(dialog.image, &m_project->GetWorkingImage());
    EXPECT_EQ(dialog.imageName, "photo.tif");
    EXPECT_EQ(dialog.profileName, "monitor.icm");
    EXPECT_EQ(dialog.printers, m_project->GetPrinters());
    // Labelled with the input profile's linear record: the working image's
    // pixels are linear in the input primaries.
    LogColorSpace linear;
    ASSERT_NE(m_project->GetInputProfile(), nullptr);
    ASSERT_TRUE(m_project->GetInputProfile()->GetLogColorSpace(linear, true));
    // The colour space record is compared byte for byte with the input profile's linear record.
    EXPECT_EQ(std::memcmp(&dialog.colorSpace, &linear, sizeof linear), 0);
    // Nothing is rendered for the dialog, so nothing is shown meanwhile.
    EXPECT_TRUE(m_shell.progressCaptions.empty());
    EXPECT_TRUE(m_messages.messages.empty());

    // Without print dialogs nothing is printed and nothing is said.
    m_project->SetPrintDialogs(nullptr);
    m_project->PrintImage();
    EXPECT_EQ(m_printDialogs.imageDialogs.size(), 1u);
    EXPECT_TRUE(m_messages.messages.empty());
}

// The print copy is the image in a known space, whatever the monitor: taken
// from the colour space it is labelled with to sRGB, its pixels are within
// 2 levels of LittleCMS's conversion of the file's own 16-bit pixels, on an
// sRGB monitor and on a P3-like one alike (the copy never passes through
// the monitor's gamut), and the copy is the same on both.
TEST_F(ProjectPreviewTest, ThePrintCopyKeepsTheImagesColoursOnEveryMonitor)
{
    // The print copy, converted from its labelled space to sRGB, stays within 2 levels of
    // LittleCMS's conversion of the file's pixels on either monitor, and the copy is identical on
    // both.
    const std::vector<std::uint8_t> wide = WideProfileBytes();
    constexpr int kWidth = 64, kHeight = 50;
    Load(AddTiff("wide.tif", kWidth, kHeight, wide));
    CRGBImage file = GradientImage(kWidth, kHeight);
    const std::vector<std::uint8_t> expected = testsupport::ReferenceRgb16To8(
        wide, SRGBProfileBytes(), &file.Lock()->r, file.GetPixelCount());
    file.Unlock();
    ASSERT_EQ(expected.size(), file.GetPixelCount() * 3);
    const CColorProfile p3 = OpenProfile(testsupport::P3LikeProfileBytes(), "p3.icm");
    const CColorProfile srgb = OpenProfile(SRGBProfileBytes(), "srgb.icm");

    CRGBImage firstCopy;
    const CColorProfile* const monitors[] = {&m_monitor, &p3};
    for (const CColorProfile* monitor : monitors)
    {
        SCOPED_TRACE(monitor->GetName());
        ASSERT_TRUE(m_project->SetOutputProfile(monitor));
        // -1 marks that the dialog callback never ran.
        int worst = -1;
        // The callback converts the copy from its space to sRGB with 16-bit input and records the
        // worst channel difference.
        m_printDialogs.onImageDialog = [&](const CRGBImage& copy, const LogColorSpace& space) {
            CPixelConversion conversion;
            ASSERT_TRUE(conversion.Prepare(&space, srgb, nullptr, nullptr, PixelInput::Rgb16));
            CImageEx printed;
            ASSERT_TRUE(printed.Create(kWidth, kHeight));
            conversion.ConvertRows16(copy.GetPixels(), kWidth, printed.GetBits(),
                                     printed.GetPitch(), kWidth, kHeight);
            worst = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                {
                    const std::uint8_t* bgr = printed.GetPixelAddress(x, y);
                    const std::uint8_t* rgb =
                        &expected[(static_cast<std::size_t>(y) * kWidth + x) * 3];
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(int{bgr[2 - c]} - int{rgb[c]}));
                }
            // The first monitor's copy is kept, and the second must equal it.
            if (firstCopy.IsEmpty())
                firstCopy = copy;
            else
                EXPECT_TRUE(SameImage(copy, firstCopy));
        };
        m_project->PrintImage();
        EXPECT_GE(worst, 0) << "no dialog";
        EXPECT_LE(worst, 2);
    }
    // The callback captures locals by reference, so it is cleared before they go out of scope.
    m_printDialogs.onImageDialog = nullptr;
}

// While the index dialog is open the working image is empty; the documents changed in the dialog
// are put back afterwards, and the as-at-start mode uses the documents of the moment the dialog
// opened.
TEST_F(ProjectPreviewTest, PrintIndexParksTheImageAndRestoresTheDocuments)
{
    ScopedStepEditionPolicy steps(StepEditionPolicy::AllStepsEnabled);
    Load(AddTiff("g.tif", 64, 50));
    // Copies of the image and of the gradation document taken before printing, for comparison
    // afterwards.
    const CRGBImage before = m_project->GetWorkingImage();
    const CGrayCalibDoc gradation = m_project->GetGrayCalibDoc();

    bool emptyWhileOpen = false;
    std::unique_ptr<CImageEx> asAtStart;
    std::unique_ptr<CImageEx> asTheyAre;
    m_printDialogs.onIndexDialog = [&](CProjectManage& project) {
        emptyWhileOpen = project.GetWorkingImage().IsEmpty();
        // The user's documents change while the dialog is open; mode 2
        // develops with the documents of the moment the dialog opened.
        project.GetGrayCalibDoc().GetParams().OutWhiteLevel = 128;
        asAtStart =
            project.DevelopImageForPrint(0, 24, 18, kBatchAsAtStart, "", false, nullptr, nullptr);
        asTheyAre =
            project.DevelopImageForPrint(0, 24, 18, kBatchAsTheyAre, "", false, nullptr, nullptr);
    };
    m_project->PrintIndex();

    EXPECT_EQ(m_printDialogs.indexDialogs, 1);
    EXPECT_EQ(m_printDialogs.indexPrinters, m_project->GetPrinters());
    EXPECT_TRUE(emptyWhileOpen);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), before));
    // The gradation document is the one from before the dialog.
    EXPECT_TRUE(m_project->GetGrayCalibDoc().IsEqual(gradation));
    ASSERT_NE(asAtStart, nullptr);
    ASSERT_NE(asTheyAre, nullptr);
    EXPECT_FALSE(SamePixels(*asAtStart, *asTheyAre));

    // Mode 2 outside the dialog develops with the project's documents.
    std::unique_ptr<CImageEx> later =
        m_project->DevelopImageForPrint(0, 24, 18, kBatchAsAtStart, "", false, nullptr, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(SamePixels(*later, *asAtStart));

    // Without an image loaded the dialog runs all the same.
    CProjectManage& p = *m_project;
    // Removing the current entry unloads the image.
    p.OnItemRemoved(p.GetCurrentRecord().m_path);
    m_printDialogs.onIndexDialog = nullptr;
    p.PrintIndex();
    // The dialog runs a second time with nothing loaded, and the image stays empty.
    EXPECT_EQ(m_printDialogs.indexDialogs, 2);
    EXPECT_TRUE(p.GetWorkingImage().IsEmpty());
}

TEST_F(ProjectPreviewTest, DevelopImageForPrintSizesAndProgress)
{
    ScopedStepEditionPolicy steps(StepEditionPolicy::AllStepsEnabled);
    const std::string path = AddTiff("g.tif", 120, 60, WideProfileBytes());
    AddTiff("unchecked.tif", 50, 50);
    // The second entry is unchecked and so is never developed.
    m_project->GetItem(1).m_check = 0;

    // Requested size; the fit flag with a zero side takes the cache size
    // (kept here: the image is not larger than 512).
    struct Case
    {
        int width;
        int height;
        bool fit;
        int expectedWidth; // 0: nothing made
        int expectedHeight;
    };
    // With fit set, a zero side falls back to the cache size, and a 120 x 60 image stays at its
    // own size; without fit, a zero side makes nothing.
    const Case cases[] = {
        {40, 30, false, 40, 30}, {40, 30, true, 40, 30}, {0, 30, true, 120, 60},
        {0, 0, true, 120, 60},   {0, 30, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CImageEx> image = m_project->DevelopImageForPrint(
            0, c.width, c.height, kBatchAsTheyAre, "", c.fit, nullptr, nullptr);
        if (c.expectedWidth == 0)
        {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(image->GetWidth(), c.expectedWidth);
        EXPECT_EQ(image->GetHeight(), c.expectedHeight);
    }
    // Only checked entries count.
    EXPECT_EQ(m_project->DevelopImageForPrint(1, 40, 30, 1, "", false, nullptr, nullptr), nullptr);

    // Mode 0 applies no step: the entry's own display image.
    std::unique_ptr<CImageEx> plain =
        m_project->DevelopImageForPrint(0, 0, 0, 0, "", true, nullptr, nullptr);
    std::unique_ptr<CImageEx> display = m_project->MakeDisplayImageOf(Entry(path));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(SamePixels(*plain, *display));

    // Progress: the load as a fraction, the steps that run in percent, the
    // dialog's stages after every step.
    RecordProgress loadRecord;
    std::array<RecordProgress, 7> stepRecords;
    const std::vector<double>& load = loadRecord.values;
    PrintDevelopProgress progress;
    // The load recorder and one recorder per step are handed to the progress structure before
    // developing.
    progress.load = loadRecord;
    for (std::size_t i = 0; i < 7; ++i)
        progress.steps[i] = stepRecords[i];
    RecordingStepProgress dialog;
    ASSERT_NE(
        m_project->DevelopImageForPrint(0, 40, 30, kBatchAsTheyAre, "", false, &dialog, &progress),
        nullptr);
    ASSERT_FALSE(load.empty());
    // The load progress is a fraction between 0 and 1.
    for (double f : load)
    {
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
    ASSERT_EQ(dialog.steps.size(), 1u);
    // The flags mark steps 2 to 7 for the dialog and leave the first unmarked; the stages then run
    // from 1 to 7, one after each step.
    EXPECT_EQ(dialog.steps[0], (std::array<int, 7>{0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(dialog.stages, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // No RAW data: the development step does not run; trimming never does.
    EXPECT_TRUE(stepRecords[0].values.empty());
    EXPECT_TRUE(stepRecords[2].values.empty());
    // Each step that runs reports at least twice, from 0 to 100 percent.
    for (std::size_t i : {1u, 3u, 4u, 5u, 6u})
    {
        ASSERT_GE(stepRecords[i].values.size(), 2u) << i;
        EXPECT_EQ(stepRecords[i].values.front(), 0.0);
        EXPECT_EQ(stepRecords[i].values.back(), 100.0);
    }
}

// The parameter-file mode develops with documents read from the file and leaves the project's own
// documents alone.
TEST_F(ProjectPreviewTest, ParameterFileModeDevelopsWithDocumentsOfItsOwn)
{
    ScopedStepEditionPolicy steps(StepEditionPolicy::AllStepsEnabled);
    AddTiff("g.tif", 64, 64);

    // A parameter file that darkens (output white level 128).
    CDNGParamDoc dng;
    CChartDoc chart;
    CTrimmingDoc trimming;
    CGrayCalibDoc gradation;
    CColorCalibDoc tone;
    CColorChangeDoc change;
    CFilterDoc filter;
    gradation.GetParams().OutWhiteLevel = 128;
    // The seven documents in step order; only the gradation differs from the defaults.
    const std::array<const CBaseDoc*, 7> docs{&dng,  &chart,  &trimming, &gradation,
                                              &tone, &change, &filter};
    const std::string paramFile = m_dir.File("dark.qzp");
    ASSERT_TRUE(SaveParamFile(paramFile, docs));

    std::unique_ptr<CImageEx> asTheyAre =
        m_project->DevelopImageForPrint(0, 32, 24, kBatchAsTheyAre, "", false, nullptr, nullptr);
    std::unique_ptr<CImageEx> fromFile = m_project->DevelopImageForPrint(
        0, 32, 24, kBatchFromParamFile, paramFile, false, nullptr, nullptr);
    ASSERT_NE(asTheyAre, nullptr);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_FALSE(SamePixels(*asTheyAre, *fromFile));
    // Darker: the sum of the bytes falls.
    const auto sum = [](const CImageEx& image) {
        long long s = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth() * 3; ++x)
                s += image.GetPixelAddress(0, y)[x];
        return s;
    };
    EXPECT_LT(sum(*fromFile), sum(*asTheyAre));

    // The project's documents are untouched.
    EXPECT_EQ(m_project->GetGrayCalibDoc().GetParams().OutWhiteLevel, 255);
    EXPECT_FALSE(m_project->IsModified());

    // A parameter file that cannot be read gives nothing.
    EXPECT_EQ(m_project->DevelopImageForPrint(0, 32, 24, kBatchFromParamFile,
                                              m_dir.File("none.qzp"), false, nullptr, nullptr),
              nullptr);
}

// CalcIndexCacheSize reduces an image so its longer side becomes 512, only when both sides exceed
// 512; otherwise the size is kept, and a zero side gives 0 x 0.
TEST(CalcIndexCacheSizeTest, LongerSideBecomes512)
{
    struct Case
    {
        int width;
        int height;
        int outWidth;
        int outHeight;
    };
    // Examples: 3000 x 2000 gives 512 x 341 (2000 * 512 / 3000 = 341.3); 1000 x 999 gives 512 x
    // 511; 512 x 4000 and 6000 x 300 are kept, because one side does not exceed 512.
    const Case cases[] = {
        {0, 100, 0, 0},         {100, 0, 0, 0},        {512, 4000, 512, 4000},
        {6000, 300, 6000, 300}, {513, 513, 512, 512},  {3000, 2000, 512, 341},
        {2000, 3000, 341, 512}, {1000, 999, 512, 511}, {100, 80, 100, 80},
    };
    for (const Case& c : cases)
    {
        // Starting at -1 shows that every case writes both outputs.
        int w = -1;
        int h = -1;
        // The outputs come first, height before width; the inputs follow as width then height.
        CalcIndexCacheSize(h, w, c.width, c.height);
        EXPECT_EQ(w, c.outWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.outHeight) << c.width << "x" << c.height;
    }
}

} // namespace
