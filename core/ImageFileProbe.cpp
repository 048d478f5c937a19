/*
 * Reads what a JPEG or TIFF file is without decoding its pixels: its type, size, resolution,
 * orientation and embedded colour profile, along with whether the 8-bit decoder will take it. It
 * also writes an image back out as JPEG or 8-bit TIFF. ProbeImageFile opens the file once, judges
 * it through ProbeJpeg or ProbeTiff, reads its profile, and can hand the opened file on in a
 * ProbedImageFile so a later Load does not parse it again. JPEG output streams through a 1 MiB
 * buffer into a platform::ReplacementFile that is committed only on success. TIFF output is built
 * whole in memory and then replaces the file's contents.
 */
#include "core/ImageFileProbe.h"

#include "core/Clamp.h"
#include "core/ImageCodecSupport.h"
#include "core/ImageEx.h"
#include "core/PathUtils.h"
#include "platform/FileReplace.h"
#include "platform/Text.h"

#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <initializer_list>

using namespace imagecodec;

namespace {

// The comparison ignores case (platform::EqualsNoCase), and a path with no extension matches none
// of the candidates.
bool ExtensionIsOneOf(std::string_view path, std::initializer_list<std::string_view> extensions)
{
    const std::string ext = GetFileExtFromPath(path);
    return !ext.empty() &&
           std::any_of(extensions.begin(), extensions.end(), [&ext](std::string_view candidate) {
               return platform::EqualsNoCase(ext, candidate);
           });
}

} // namespace

// Unlike the two lists below, this one also takes .dng.
bool HasProfileCapableExtension(std::string_view path)
{
    return ExtensionIsOneOf(path, {".jpg", ".jpeg", ".tif", ".tiff", ".dng"});
}

bool IsJpegFileName(std::string_view path)
{
    return ExtensionIsOneOf(path, {".jpg", ".jpeg"});
}

bool IsGdiplusImageFile(std::string_view path)
{
    return ExtensionIsOneOf(path, {".jpg", ".jpeg", ".tif", ".tiff"});
}

bool IsGdiplusAvailable()
{
    return true;
}

// --- Probe -------------------------------------------------------------------

namespace {

// Refused differs from Unreadable: the file was read and the result is filled, but the decoder
// will not take it.
enum class Verdict
{
    Unreadable, // not opened: the result stays untouched
    Refused,
    Accepted,
};

Verdict Judge(bool accepted)
{
    return accepted ? Verdict::Accepted : Verdict::Refused;
}

// The result is filled before the verdict, so a refused file still reports its size and
// resolution. Greyscale is refused here even though DecodeJpeg can read it.
Verdict ProbeJpeg(const JpegReader& reader, ImageProbeResult& result)
{
    const jpeg_decompress_struct& cinfo = reader.cinfo;
    const JpegFacts facts = DescribeJpeg(cinfo, 0.0f);
    result.type = kImageFileJpeg;
    result.width = cinfo.image_width;
    result.height = cinfo.image_height;
    result.xResolution = facts.xDpi;
    result.yResolution = facts.yDpi;
    result.orientation = facts.orientation;
    // Only colour files of three components decode to 24-bit RGB directly;
    // greyscale, CMYK and YCCK are refused.
    const bool rgb = cinfo.num_components == 3 &&
                     (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB);
    return Judge(rgb && IsDecodableSize(cinfo.image_width, cinfo.image_height));
}

Verdict ProbeTiff(TIFF* t, ImageProbeResult& result)
{
    TiffFormat format;
    if (!ReadTiffFormat(t, format))
        return Verdict::Unreadable;
    // TIFFGetField leaves orientation at 0 when the tag is absent. Any value outside 1..8 (9, say)
    // is also reported as 0.
    std::uint16_t orientation = 0;
    TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation);

    result.width = format.width;
    result.height = format.height;
    TiffResolution(t, result.xResolution, result.yResolution, 0.0f);
    result.orientation = orientation >= 1 && orientation <= 8 ? orientation : 0;

    const bool sizeOk = IsDecodableSize(format.width, format.height);
    // A 16-bit file that IsOwnReaderTiff rejects still reports kImageFileTiff16, not the 8-bit
    // type.
    if (IsRgb16Tiff(format))
    {
        // 48-bit RGB goes to the program's own reader; a 16-bit file it
        // cannot read keeps its type and is refused.
        result.type = kImageFileTiff16;
        return Judge(sizeOk && IsOwnReaderTiff(format));
    }
    result.type = kImageFileTiff8;
    return Judge(sizeOk && IsColourCodecTiff(format));
}

// The profile of an opened file: APP2 "ICC_PROFILE" markers of a JPEG,
// tag 34675 of a TIFF's first directory.
bool ReadEmbeddedProfile(OpenedImage& opened, std::vector<std::uint8_t>& bytes)
{
    switch (opened.container)
    {
    case ImageContainer::Jpeg:
    {
        JpegReader& reader = *opened.jpeg;
        // On success ReadJpegIcc leaves the profile in reader.icc, iccSize bytes long.
        if (!ReadJpegIcc(reader))
            return false;
        bytes.assign(reader.icc, reader.icc + reader.iccSize);
        return true;
    }
    case ImageContainer::Tiff:
    {
        std::uint32_t count = 0;
        const std::uint8_t* data = nullptr;
        // A zero-length or missing tag counts as no profile, so success always means at least one
        // byte.
        if (TIFFGetField(opened.tiff.get(), TIFFTAG_ICCPROFILE, &count, &data) != 1 || count == 0 ||
            data == nullptr)
            return false;
        bytes.assign(data, data + count);
        return true;
    }
    case ImageContainer::Unknown:
        break;
    }
    return false;
}

} // namespace

ProbedImageFile::ProbedImageFile() = default;
ProbedImageFile::ProbedImageFile(std::unique_ptr<OpenedImage> opened) : m_opened(std::move(opened))
{}
ProbedImageFile::~ProbedImageFile() = default;
ProbedImageFile::ProbedImageFile(ProbedImageFile&& other) noexcept = default;
ProbedImageFile& ProbedImageFile::operator=(ProbedImageFile&& other) noexcept = default;

// A progressive file, or a sequential one whose first scan covers fewer components than the image,
// needs more than one scan. Either way libjpeg buffers the coefficients of the whole image.
bool ProbedImageFile::IsMultiScanJpeg() const
{
    if (!m_opened || m_opened->container != ImageContainer::Jpeg || !m_opened->jpeg)
        return false;
    // As libjpeg decides it when it reads the first scan's header.
    const jpeg_decompress_struct& cinfo = m_opened->jpeg->cinfo;
    return cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
}

// Afterwards the probed file holds nothing and cannot be loaded from. Without an opened image, an
// empty File is returned.
platform::File ProbedImageFile::ReleaseTiffFile()
{
    if (!m_opened)
        return {};
    platform::File file = imagecodec::ReleaseTiffFile(*m_opened);
    m_opened.reset();
    return file;
}

// Non-finite values are returned unchanged. 299.995 snaps to 300, while 299.98 is 0.02 away and
// stays. A value near 0 rounds to a whole number below 1, so it is kept as it is.
float NearestWholeDpi(float dpi)
{
    if (!std::isfinite(dpi))
        return dpi;
    // In double: a float near 300 is only 0.00003 from its neighbours, and
    // the test must not depend on where the nearest float falls.
    const double whole = std::round(static_cast<double>(dpi));
    return std::fabs(static_cast<double>(dpi) - whole) <= 0.01 && whole >= 1.0
               ? static_cast<float>(whole)
               : dpi;
}

bool ProbeImageFile(const std::string& path, ImageProbeResult& result, ProbedImageFile* keep)
{
    // Filled in a copy so that a file that cannot be read leaves result as
    // it was; a file that is read but refused still reports what it is.
    auto opened = std::make_unique<OpenedImage>();
    if (!OpenImage(path, *opened))
        return false;
    ImageProbeResult probe;
    const Verdict verdict = opened->container == ImageContainer::Jpeg
                                ? ProbeJpeg(*opened->jpeg, probe)
                                : ProbeTiff(opened->tiff.get(), probe);
    if (verdict == Verdict::Unreadable)
        return false;
    // A failed profile read is not fatal; probe.profile just stays empty.
    ReadEmbeddedProfile(*opened, probe.profile);
    // The snapping happens after the probe, so both JPEG and TIFF resolutions get it.
    probe.xResolution = NearestWholeDpi(probe.xResolution);
    probe.yResolution = NearestWholeDpi(probe.yResolution);
    result = std::move(probe);
    // keep receives the opened file for a refused file as well as an accepted one, but never for
    // an unreadable one.
    if (keep != nullptr)
        *keep = ProbedImageFile(std::move(opened));
    return verdict == Verdict::Accepted;
}

// --- Embedded profile --------------------------------------------------------

bool LoadEmbeddedProfile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    // The extension is checked first, so a file of any other type is never opened.
    if (!HasProfileCapableExtension(path) || !IsGdiplusAvailable())
        return false;
    OpenedImage opened;
    return OpenImage(path, opened) && ReadEmbeddedProfile(opened, bytes);
}

// --- Save --------------------------------------------------------------------

namespace {

// jpeg_write_icc_profile numbers its APP2 markers in one byte, each
// carrying at most 65519 bytes of the profile.
constexpr std::size_t kMaxJpegProfile = std::size_t{255} * 65519;

// Zero, negative, infinite and NaN values are all left out of the written file.
bool UsableDpi(float dpi)
{
    return std::isfinite(dpi) && dpi > 0.0f;
}

struct JpegDensity
{
    std::uint8_t unit = 0; // 0: aspect ratio only
    std::uint16_t x = 1;
    std::uint16_t y = 1;
};

// Both values must be usable; otherwise the JFIF header carries only a 1:1 aspect ratio (unit 0).
// A usable value has 0.5 added and ClampToInteger holds it within 1..65535, the range of the
// 16-bit density fields.
JpegDensity DensityFromDpi(float xDpi, float yDpi)
{
    JpegDensity density;
    if (UsableDpi(xDpi) && UsableDpi(yDpi))
    {
        density.unit = 1;
        density.x = static_cast<std::uint16_t>(ClampToInteger(xDpi + 0.5, 1, 65535));
        density.y = static_cast<std::uint16_t>(ClampToInteger(yDpi + 0.5, 1, 65535));
    }
    return density;
}

// Compressed bytes go straight to the replacement file through
// a buffer of this size: no growing memory image of the whole file, no copy
// of it, and the writes overlap the rest of the encoding.
constexpr std::size_t kJpegWriteBuffer = std::size_t{1} << 20;

// manager must stay the first member: libjpeg hands back only &manager as cinfo->dest, and the
// callbacks cast it back to the whole struct.
struct FdDestination
{
    jpeg_destination_mgr manager{};
    platform::File* file = nullptr;
    JOCTET* buffer = nullptr;
    int writeErrno = 0; // of the write that failed
};

// libjpeg calls this from jpeg_start_compress, and the whole buffer starts free.
void FdInitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<FdDestination*>(cinfo->dest);
    dest->manager.next_output_byte = dest->buffer;
    dest->manager.free_in_buffer = kJpegWriteBuffer;
}

boolean FdEmptyBuffer(j_compress_ptr cinfo)
{
    // Called with the whole buffer full, whatever free_in_buffer says.
    auto* dest = reinterpret_cast<FdDestination*>(cinfo->dest);
    // errno is saved before ERREXIT long-jumps away, so SaveJpegFile can still report why the
    // write failed.
    if (!dest->file->WriteAll(dest->buffer, kJpegWriteBuffer))
    {
        dest->writeErrno = errno;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->manager.next_output_byte = dest->buffer;
    dest->manager.free_in_buffer = kJpegWriteBuffer;
    return TRUE;
}

void FdTermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<FdDestination*>(cinfo->dest);
    // Only the filled part is written: with 200 bytes left free, 1048376 of the 1048576 go out.
    const std::size_t used = kJpegWriteBuffer - dest->manager.free_in_buffer;
    if (!dest->file->WriteAll(dest->buffer, used))
    {
        dest->writeErrno = errno;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// The rows of an image already in memory.
class ImageRows final : public JpegRowSource
{
public:
    // Each row is a pointer into the image's own memory, with nothing copied. libjpeg reads only
    // width x 3 bytes of it, never the pitch padding.
    explicit ImageRows(const CImageEx& image) : m_image(image) {}
    const std::uint8_t* Row(int y) override { return m_image.GetPixelAddress(0, y); }

private:
    const CImageEx& m_image;
};

// libjpeg errors jump back to the setjmp here; no local below it has a
// destructor (the writer and the destination are the caller's).
bool CompressJpeg(JpegWriter& writer, FdDestination& dest, int width, int height,
                  JpegRowSource& rows, std::span<const std::uint8_t> profile, JpegDensity density,
                  int quality)
{
    // The error manager is installed before the setjmp and jpeg_create_compress, so a failure
    // while creating also jumps back here.
    writer.cinfo.err = InitJpegErrors(writer.errors);
    if (setjmp(writer.errors.jump))
        return false;
    jpeg_compress_struct& cinfo = writer.cinfo;
    jpeg_create_compress(&cinfo);
    dest.manager.init_destination = FdInitDestination;
    dest.manager.empty_output_buffer = FdEmptyBuffer;
    dest.manager.term_destination = FdTermDestination;
    cinfo.dest = &dest.manager;
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR; // the image's own byte order
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = density.unit;
    cinfo.X_density = density.x;
    cinfo.Y_density = density.y;
    // The profile markers must go after jpeg_start_compress and before the first scanline, which
    // is why it is written at this point.
    jpeg_start_compress(&cinfo, TRUE);
    if (!profile.empty())
        jpeg_write_icc_profile(&cinfo, profile.data(), static_cast<unsigned int>(profile.size()));
    while (cinfo.next_scanline < cinfo.image_height)
    {
        const std::uint8_t* pixels = rows.Row(static_cast<int>(cinfo.next_scanline));
        // A null row abandons the compression part way through, and the caller then drops the
        // temporary file.
        if (pixels == nullptr)
            return false;
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPROW>(pixels);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

bool EncodeTiff(std::span<const std::uint8_t> profile, const CImageEx& image, float xDpi,
                float yDpi, std::string& bytes)
{
    // The ICC profile tag stores its length as a 32-bit count.
    if (profile.size() > UINT32_MAX)
        return false;
    TiffMemoryWriter writer;
    TIFF* t = writer.Get();
    if (t == nullptr)
        return false;
    const auto width = static_cast<std::uint32_t>(image.GetWidth());
    const auto height = static_cast<std::uint32_t>(image.GetHeight());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // An argument of 0 lets libtiff choose the rows per strip itself.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (UsableDpi(xDpi) && UsableDpi(yDpi))
    {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<double>(xDpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<double>(yDpi));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (!profile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()),
                     profile.data());

    // A scratch row is needed because the image's rows are BGR and padded, while the file wants
    // packed RGB. For example, the image bytes 10,20,30 become 30,20,10.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (std::uint32_t y = 0; y < height; ++y)
    {
        const std::uint8_t* bgr = image.GetPixelAddress(0, static_cast<int>(y));
        for (std::size_t i = 0; i < row.size(); i += 3)
        {
            row[i] = bgr[i + 2];
            row[i + 1] = bgr[i + 1];
            row[i + 2] = bgr[i];
        }
        if (TIFFWriteScanline(t, row.data(), y, 0) < 0)
            return false;
    }
    return writer.Finish(bytes);
}

} // namespace

int JpegQualityFromLevel(int level)
{
    // Levels 0 to 4 give qualities 50, 62, 75, 87 and 100. Levels outside that range are clamped
    // first, so -3 gives 50 and 9 gives 100.
    return 50 + std::clamp(level, 0, 4) * 50 / 4;
}

bool SaveJpegFile(std::span<const std::uint8_t> profile, int width, int height, JpegRowSource& rows,
                  const std::string& path, float xDpi, float yDpi, int level,
                  platform::FileError* error)
{
    // A profile too large for 255 APP2 markers is refused before any file is opened.
    if (width < 1 || height < 1 || profile.size() > kMaxJpegProfile)
        return false;
    platform::ReplacementFile file;
    if (!file.Open(path, error))
        return false;
    std::vector<JOCTET> buffer(kJpegWriteBuffer);
    FdDestination dest;
    dest.file = &file.Output();
    dest.buffer = buffer.data();
    bool compressed = false;
    {
        // The writer lives only in this block, so it is destroyed before the file is committed or
        // dropped.
        JpegWriter writer;
        compressed = CompressJpeg(writer, dest, width, height, rows, profile,
                                  DensityFromDpi(xDpi, yDpi), JpegQualityFromLevel(level));
    }
    // A failed save drops the temporary (the destructor).
    if (!compressed)
    {
        // Only a failed write sets writeErrno. A libjpeg error or a null row returns false without
        // touching *error.
        if (dest.writeErrno != 0 && error != nullptr)
            *error = platform::MakeFileError(file.Target(), platform::FileStep::Write,
                                             dest.writeErrno);
        return false;
    }
    return file.Commit(error);
}

bool SaveImageFile(std::span<const std::uint8_t> profile, ImageFileType type, const CImageEx& image,
                   const std::string& path, float xDpi, float yDpi, int level,
                   platform::FileError* error)
{
    // A 16-bit TIFF type is refused here, as is any type other than the two handled below.
    if ((type != kImageFileTiff8 && type != kImageFileJpeg) || image.IsNull())
        return false;
    if (type == kImageFileJpeg)
    {
        ImageRows rows(image);
        return SaveJpegFile(profile, image.GetWidth(), image.GetHeight(), rows, path, xDpi, yDpi,
                            level, error);
    }
    std::string bytes;
    // The TIFF is encoded whole into bytes first, and the file is replaced only once encoding has
    // succeeded.
    return EncodeTiff(profile, image, xDpi, yDpi, bytes) &&
           platform::ReplaceFileContents(path, bytes, error);
}
