/*
 * Provides the shared helpers of the project suites. They make and open the sRGB and wide-gamut
 * profile bytes, compare images, generate a gradient, and write 16-bit TIFF, 8-bit TIFF and JPEG
 * files with the program's own writers, or with libtiff directly for a resolution in pixels per
 * centimetre. ProjectFixture points the cache and config folders into its temporary folder, opens
 * three sRGB profiles and builds a CProjectManage wired to the fakes. Tests then call AddTiff to
 * write a file and append it, Entry to find it again by path, and Load to load it. The destructor
 * removes the project before it empties the reload caches.
 */
#include "tests/correction/ProjectTestSupport.h"

#include "core/SRGBProfile.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/ImageLoadSave.h"
#include "imagefile/ReloadCache.h"

#include "tests/support/TestProfiles.h"

#include <tiffio.h>

#include <algorithm>

namespace projecttest {

std::vector<std::uint8_t> SRGBProfileBytes()
{
    // Made once: the header carries the time it was made, so two builds a
    // second apart differ, and tests compare what was embedded with this.
    static const std::vector<std::uint8_t> bytes = BuildSRGBProfileBytes();
    // Each call returns its own copy of the one stored vector, so a caller may change what it
    // gets.
    return bytes;
}

std::vector<std::uint8_t> WideProfileBytes()
{
    std::vector<std::uint8_t> bytes = testsupport::WideGamutProfileBytes();
    // This check does not stop the test, so an empty vector is still returned to the caller.
    EXPECT_FALSE(bytes.empty());
    return bytes;
}

CColorProfile OpenProfile(const std::vector<std::uint8_t>& bytes, const std::string& name)
{
    CColorProfile profile;
    // If the open fails, the failure names the profile and the test goes on with the unopened
    // profile object.
    EXPECT_TRUE(profile.OpenFromMemory(bytes, name)) << name;
    return profile;
}

bool SamePixels(const CImageEx& a, const CImageEx& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int y = 0; y < a.GetHeight(); ++y)
    {
        // Only width * 3 elements from the start of each row are compared, so anything between
        // rows is never looked at. For example, a width of 4 compares 12 elements per row.
        if (!std::equal(a.GetPixelAddress(0, y), a.GetPixelAddress(0, y) + a.GetWidth() * 3,
                        b.GetPixelAddress(0, y)))
            return false;
    }
    return true;
}

bool SameImage(const CRGBImage& a, const CRGBImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    // The sizes are already equal here. An empty image matches only another empty one, and neither
    // is locked.
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && b.IsEmpty();
    // Lock is the only way to the pixels; the images are not changed.
    CRGBImage& ma = const_cast<CRGBImage&>(a);
    CRGBImage& mb = const_cast<CRGBImage&>(b);
    const RGB16* pa = ma.Lock();
    const RGB16* pb = mb.Lock();
    bool same = true;
    // The loop stops at the first pixel whose r, g or b differs.
    for (std::size_t i = 0; i < a.GetPixelCount() && same; ++i)
        same = pa[i].r == pb[i].r && pa[i].g == pb[i].g && pa[i].b == pb[i].b;
    // Both images are unlocked whatever the result, so the callers' images are not left locked.
    ma.Unlock();
    mb.Unlock();
    return same;
}

CRGBImage GradientImage(int width, int height)
{
    CRGBImage image(width, height);
    RGB16* p = image.Lock();
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // 65535LL keeps 65535 * x from overflowing int on wide images. The max(1, ...) stops a
            // one-pixel side from dividing by zero, and that side then stays 0. With a width of 3,
            // red runs 0, 32767, 65535.
            p[static_cast<std::size_t>(y) * width + x] =
                RGB16{static_cast<std::uint16_t>(65535LL * x / std::max(1, width - 1)),
                      static_cast<std::uint16_t>(65535LL * y / std::max(1, height - 1)),
                      std::uint16_t{20000}};
        }
    }
    image.Unlock();
    return image;
}

namespace {

CImageFileInfo OutputRecord(const std::string& path, ImageFileType type, const CRGBImage& image,
                            const std::vector<std::uint8_t>& profile, float dpi)
{
    // Describes the file to write: both type fields get the same type, the size comes from the
    // image, and the one dpi value goes to both axes.
    CImageFileInfo out;
    out.m_path = path;
    out.m_type = type;
    out.m_detectedType = type;
    out.m_width = image.GetWidth();
    out.m_height = image.GetHeight();
    out.m_xResolution = dpi;
    out.m_yResolution = dpi;
    out.m_iccProfile = profile;
    return out;
}

} // namespace

void WriteTiff16(const std::string& path, CRGBImage& image,
                 const std::vector<std::uint8_t>& profile, float dpi)
{
    // ASSERT in a void helper ends only this function. The calling test keeps running unless it
    // checks for a fatal failure.
    ASSERT_EQ(
        SaveTiff16(nullptr, OutputRecord(path, kImageFileTiff16, image, profile, dpi), image, {}),
        1)
        << path;
}

void WriteTiff16PerCentimetre(const std::string& path, int width, int height, float perCm)
{
    // Written with libtiff directly because the program's writers are given dpi, while this file
    // must carry RESUNIT_CENTIMETER.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr) << path;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // One strip holds every row.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, perCm);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, perCm);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    // Every row writes the same buffer, so every sample of the file is 20000.
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width) * 3, 20000);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y)
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    // The file is closed before the check, so it is also closed when a scanline failed.
    TIFFClose(tif);
    ASSERT_TRUE(ok) << path;
}

void WriteTiff8(const std::string& path, CRGBImage& image,
                const std::vector<std::uint8_t>& profile, float dpi)
{
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(path, kImageFileTiff8, image, profile, dpi), image,
                                 nullptr, nullptr, {}),
              1)
        << path;
}

void WriteJpeg(const std::string& path, CRGBImage& image, const std::vector<std::uint8_t>& profile,
               float dpi)
{
    ASSERT_EQ(SaveImageByGdiplus(OutputRecord(path, kImageFileJpeg, image, profile, dpi), image,
                                 nullptr, nullptr, {}),
              1)
        << path;
}

// m_dir is declared before m_cache and m_config, so it already exists when its path is used here.
ProjectFixture::ProjectFixture()
    : m_cache("XDG_CACHE_HOME", m_dir.Path() + "cache"),
      m_config("XDG_CONFIG_HOME", m_dir.Path() + "config"),
      m_monitor(OpenProfile(SRGBProfileBytes(), "monitor.icm")),
      m_working(OpenProfile(SRGBProfileBytes(), "working.icm")),
      m_input(OpenProfile(SRGBProfileBytes(), "input.icm"))
{
    m_project = std::make_unique<CProjectManage>(std::string());
    // The fakes and profiles are members of the fixture. They stay valid for the project's whole
    // life, because the destructor removes the project first.
    m_project->SetImageView(&m_view);
    m_project->SetShell(&m_shell);
    m_project->SetPrintDialogs(&m_printDialogs);
    EXPECT_TRUE(m_project->SetProjectProfiles(&m_monitor, &m_working, &m_input));
}

ProjectFixture::~ProjectFixture()
{
    // The project is destroyed first, and only then are the reload image and thumbnail caches
    // emptied.
    m_project.reset();
    ClearReloadImageCache();
    ClearReloadThumbnailCache();
}

std::string ProjectFixture::AddTiff(const std::string& name, int width, int height,
                                    const std::vector<std::uint8_t>& profile)
{
    const std::string path = m_dir.File(name);
    CRGBImage image = GradientImage(width, height);
    WriteTiff16(path, image, profile);
    CImageFileInfo entry;
    // The entry is filled by reading the written file back. The list therefore holds what is on
    // disk, not what was meant to be written.
    EXPECT_EQ(entry.ReadInfo(path), 1) << path;
    // Inserting at index GetCount() appends at the end of the list.
    EXPECT_TRUE(m_project->AddFile(entry, m_project->GetCount())) << path;
    return path;
}

CImageFileInfo& ProjectFixture::Entry(const std::string& path)
{
    // A linear search that returns the first entry whose path string matches exactly.
    for (std::size_t i = 0; i < m_project->GetCount(); ++i)
    {
        if (m_project->GetItem(i).m_path == path)
            return m_project->GetItem(i);
    }
    ADD_FAILURE() << "no entry " << path;
    // A non-fatal failure still needs a reference to return. This static default entry is shared
    // by every call that finds nothing.
    static CImageFileInfo none;
    return none;
}

void ProjectFixture::Load(const std::string& path)
{
    // The watch is tied to the project's image load slot and handed to LoadImage. After the call
    // it must show that no cancel happened.
    CancelWatch watch(m_project->m_imageLoadSlot);
    ASSERT_EQ(m_project->LoadImage(Entry(path), false, watch.Watched()), 1) << path;
    ASSERT_FALSE(watch.Cancelled());
}

} // namespace projecttest
