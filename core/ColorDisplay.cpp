/*
 * Converts 8-bit display images, and 16-bit working images, from a source colour space to a
 * destination profile through LittleCMS. CPixelConversion is prepared once and then converts rows.
 * The DrawDIB and ConvertImageForProfile functions choose a destination (the given profile, the
 * monitor profile, else sRGB) and run one conversion over the whole image.
 * CopyRectConvertedParallel shares one CReadRGBImage reader among row bands run by RunRowBands, so
 * several threads read the same locked image and its transforms.
 */
#include "core/ColorDisplay.h"

#include "core/ColorConverter.h"
#include "core/ColorTransform.h"
#include "core/ImageAccess.h"
#include "core/ImageEx.h"
#include "core/ProfileStore.h"
#include "core/RGBImage.h"
#include "core/RowBands.h"
#include "core/SRGBProfile.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Where the pixels come from: a LittleCMS profile, the intent to convert
// with, and the colour-space record that describes it (to tell when the
// destination is the same space).
struct Source
{
    LcmsProfilePtr profile;
    cmsUInt32Number intent = INTENT_PERCEPTUAL;
    LogColorSpace record;
    bool hasRecord = false;
};

// With a record, the profile and intent come from the record. Without one, the sRGB profile keeps
// the default perceptual intent, and its own record is still read so that an sRGB destination can
// be recognised as the same space. A null profile in the result means the source could not be
// made.
Source MakeSource(const LogColorSpace* colorSpace)
{
    Source source;
    if (colorSpace)
    {
        source.profile = CreateLcmsProfileFromLogColorSpace(*colorSpace);
        source.intent = LcmsIntentFromLogColorSpace(*colorSpace);
        source.record = *colorSpace;
        source.hasRecord = true;
        return source;
    }
    CColorProfile srgb;
    if (OpenSRGBProfile(srgb))
    {
        source.profile = srgb.OpenLcmsProfile();
        source.hasRecord = srgb.GetLogColorSpace(source.record, false);
    }
    return source;
}

// Copies the pixels into the result unless it is the image itself.
void CopyInto(const CImageEx& image, CImageEx& converted)
{
    // Skipping self-assignment lets a caller convert in place by passing the same image twice.
    if (&converted != &image)
        converted = image;
}

// The pixels from the colour space to the destination profile; see the
// header for the result.
bool ConvertImage(const CImageEx& image, CImageEx& converted, const LogColorSpace* colorSpace,
                  const CColorProfile* destination)
{
    // The copy comes first so that on every later failure `converted` already holds the
    // unconverted pixels for the caller to paint.
    CopyInto(image, converted);
    if (converted.IsNull() || !destination)
        return false;
    CPixelConversion conversion;
    if (!conversion.Prepare(colorSpace, *destination))
        return false;
    conversion.ConvertRows(converted.GetBits(), converted.GetWidth(), converted.GetHeight(),
                           converted.GetPitch());
    return true;
}

// Right and bottom are exclusive edges, so a rectangle may end exactly at the image's width or
// height.
bool Inside(const CRect& r, int width, int height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

} // namespace

void CPixelConversion::TransformDeleter::operator()(void* transform) const
{
    cmsDeleteTransform(transform);
}

bool CPixelConversion::Prepare(const LogColorSpace* colorSpace, const CColorProfile& destination,
                               const CColorProfile* proof, std::string* reason, PixelInput input)
{
    // State is cleared before any check, so a failed Prepare leaves an object whose ConvertRows
    // calls do nothing.
    m_ready = false;
    m_input = input;
    m_transform.reset();
    const auto fail = [reason](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };

    Source source = MakeSource(colorSpace);
    if (!source.profile)
        return fail(colorSpace ? "the image's colour space is not a calibrated RGB space"
                               : "the sRGB profile cannot be opened");
    // The same-space shortcut applies only without a proof profile, since a proof must still limit
    // the gamut. For Bgr8 it ends with no transform, which makes IsIdentity true.
    if (!proof && source.hasRecord && destination.IsSameLogColorSpace(source.record))
    {
        if (input == PixelInput::Bgr8)
        {
            m_ready = true;
            return true;
        }
        // The same space: 16-bit values are only brought to 8 bits, through
        // the destination's own curves rather than the record's gammas.
        if (LcmsProfilePtr same = destination.OpenLcmsProfile())
            source.profile = std::move(same);
    }

    // Opened after the same-space check because the Bgr8 identity case never needs it.
    const LcmsProfilePtr output = destination.OpenLcmsProfile();
    if (!output)
        return fail("the destination profile cannot be read");
    LcmsProfilePtr proofProfile;
    if (proof)
    {
        proofProfile = proof->OpenLcmsProfile();
        if (!proofProfile)
            return fail("the proof profile cannot be read");
    }
    // 16-bit input is evaluated without LittleCMS's precalculated grid:
    // from linear values a grid would sample the shadows far too coarsely.
    const cmsUInt32Number inputFormat = input == PixelInput::Rgb16 ? TYPE_RGB_16 : TYPE_BGR_8;
    // No pixel cache, so that several threads may call the one transform on different rows at
    // once.
    const cmsUInt32Number flags =
        cmsFLAGS_NOCACHE | (input == PixelInput::Rgb16 ? cmsFLAGS_NOOPTIMIZE : 0);
    // The soft-proofing flag is combined with the same flags, so proofed transforms keep the
    // no-cache and 16-bit settings.
    cmsHTRANSFORM transform =
        proofProfile
            ? cmsCreateProofingTransformTHR(QuietLcmsContext(), source.profile.get(), inputFormat,
                                            output.get(), TYPE_BGR_8, proofProfile.get(),
                                            source.intent, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_SOFTPROOFING | flags)
            : cmsCreateTransformTHR(QuietLcmsContext(), source.profile.get(), inputFormat,
                                    output.get(), TYPE_BGR_8, source.intent, flags);
    if (!transform)
        return fail("no transform between the profiles can be made");
    m_transform.reset(transform);
    m_ready = true;
    return true;
}

void CPixelConversion::ConvertRows(std::uint8_t* bits, int width, int rows, int pitch) const
{
    if (!m_transform || m_input != PixelInput::Bgr8 || width <= 0 || rows <= 0)
        return;
    // In place: input and output pixels have the same size.
    const auto stride = static_cast<cmsUInt32Number>(pitch);
    // Source and destination pointers and strides are identical because BGR 8-bit pixels go in and
    // come out. The zero plane strides fit these interleaved formats.
    cmsDoTransformLineStride(m_transform.get(), bits, bits, static_cast<cmsUInt32Number>(width),
                             static_cast<cmsUInt32Number>(rows), stride, stride, 0, 0);
}

void CPixelConversion::ConvertRows16(const RGB16* in, std::size_t inStride, std::uint8_t* out,
                                     int outPitch, int width, int rows) const
{
    if (!m_transform || m_input != PixelInput::Rgb16 || width <= 0 || rows <= 0)
        return;
    // inStride counts pixels, so it becomes bytes through sizeof(RGB16), while outPitch is already
    // in bytes.
    cmsDoTransformLineStride(m_transform.get(), in, out, static_cast<cmsUInt32Number>(width),
                             static_cast<cmsUInt32Number>(rows),
                             static_cast<cmsUInt32Number>(inStride * sizeof(RGB16)),
                             static_cast<cmsUInt32Number>(outPitch), 0, 0);
}

bool DrawDIBWithColorSpace(const CImageEx& image, CImageEx& converted,
                           const LogColorSpace* colorSpace, const CColorProfile* deviceProfile)
{
    // An explicit device profile wins; otherwise the monitor profile, and only then an sRGB file.
    // If even that cannot be opened, ConvertImage gets null and returns false with the pixels
    // copied.
    if (deviceProfile)
        return ConvertImage(image, converted, colorSpace, deviceProfile);
    if (const CColorProfile* monitor = GetMonitorProfile())
        return ConvertImage(image, converted, colorSpace, monitor);
    CColorProfile srgb;
    return ConvertImage(image, converted, colorSpace, OpenSRGBProfile(srgb) ? &srgb : nullptr);
}

bool DrawDIBWithMonitorProfile(const std::string& profilePath, const CImageEx& image,
                               CImageEx& converted, const LogColorSpace* colorSpace)
{
    // Declared outside the branches so that both the path and the sRGB fallback can open into it
    // and stay alive through ConvertImage.
    CColorProfile destination;
    // A non-empty path that fails to open does not fall back to the monitor profile: the result is
    // false and the pixels are unconverted.
    if (!profilePath.empty())
        return ConvertImage(image, converted, colorSpace,
                            destination.Open(profilePath) ? &destination : nullptr);
    if (const CColorProfile* monitor = GetMonitorProfile())
        return ConvertImage(image, converted, colorSpace, monitor);
    return ConvertImage(image, converted, colorSpace,
                        OpenSRGBProfile(destination) ? &destination : nullptr);
}

namespace {

// The rows of a 16-bit image through a prepared 16-bit conversion into a
// display image of its size, in bands over the row threads.
bool ConvertRowsInto(const CPixelConversion& conversion, const CRGBImage& image, CImageEx& display)
{
    const int width = image.GetWidth();
    const RGB16* pixels = image.GetPixels();
    // The source rows are read as packed, width pixels apart. A display image that cannot be
    // created fails before any thread starts.
    if (!pixels || !display.Create(width, image.GetHeight()))
        return false;
    const std::size_t stride = static_cast<std::size_t>(width);
    // Each band [first, end) reads from its first source row and writes from the same display row,
    // so bands never touch each other's output.
    RunRowBands(image.GetHeight(), {}, [&](int first, int end) {
        conversion.ConvertRows16(pixels + static_cast<std::size_t>(first) * stride, stride,
                                 display.GetPixelAddress(0, first), display.GetPitch(), width,
                                 end - first);
    });
    return true;
}

} // namespace

namespace {

// ConvertImageForProfile for a chosen target (null: none could be opened).
bool ConvertImageInto(const CColorProfile* target, const CRGBImage& image, CImageEx& display,
                      const LogColorSpace* colorSpace)
{
    CPixelConversion conversion;
    // When the target converts, its result is returned directly.
    if (target && conversion.Prepare(colorSpace, *target, nullptr, nullptr, PixelInput::Rgb16))
        return ConvertRowsInto(conversion, image, display);
    CColorProfile srgb;
    // Fallback for a missing or unusable target: the image still converts for sRGB so the screen
    // shows colours rather than linear values, but the result stays false.
    if (OpenSRGBProfile(srgb) &&
        conversion.Prepare(colorSpace, srgb, nullptr, nullptr, PixelInput::Rgb16))
        ConvertRowsInto(conversion, image, display);
    return false;
}

} // namespace

bool ConvertImageForProfile(const std::string& profilePath, const CRGBImage& image,
                            CImageEx& display, const LogColorSpace* colorSpace)
{
    // Cleared first so that an empty image, or a failure before conversion, leaves display empty.
    display = CImageEx();
    if (image.IsEmpty())
        return false;
    CColorProfile destination;
    const CColorProfile* target = nullptr;
    // An unopenable path leaves target null, which ConvertImageInto turns into the sRGB fallback.
    if (!profilePath.empty())
        target = destination.Open(profilePath) ? &destination : nullptr;
    else if (const CColorProfile* monitor = GetMonitorProfile())
        target = monitor;
    else if (OpenSRGBProfile(destination))
        target = &destination;
    return ConvertImageInto(target, image, display, colorSpace);
}

bool ConvertImageForProfile(const CColorProfile& profile, const CRGBImage& image,
                            CImageEx& display, const LogColorSpace* colorSpace)
{
    display = CImageEx();
    if (image.IsEmpty())
        return false;
    return ConvertImageInto(&profile, image, display, colorSpace);
}

bool DrawDIBWithProfile(const LogColorSpace* colorSpace, const CImageEx& image, CImageEx& converted)
{
    // Without a record the pixels are taken to be sRGB already; the result is true whenever there
    // are pixels.
    if (!colorSpace)
    {
        CopyInto(image, converted);
        return !converted.IsNull();
    }
    CColorProfile srgb;
    if (!OpenSRGBProfile(srgb))
    {
        CopyInto(image, converted);
        return false;
    }
    // ConvertImage leaves the pixels as they are when the record is sRGB's.
    return ConvertImage(image, converted, colorSpace, &srgb);
}

// Destination rows are shared out in bands by RunRowBands. A band converts its
// rows as CopyRectConverted does: equal sizes row by row; otherwise the
// distinct source columns of a row once, again only when the source row
// changes.
bool CopyRectConvertedParallel(CRGBImage& image, CImageEx& display, const CRect& src,
                               const CRect& dst, const CRGBMatrix* matrix,
                               const CRGBGammaTable* tables, const CColorTransform* transform,
                               const CColorTransform* secondTransform, unsigned threadCount)
{
    // Empty rectangles draw nothing yet count as success; the bounds are checked only for
    // non-empty ones.
    if (src.IsRectEmpty() || dst.IsRectEmpty())
        return true;
    if (!Inside(src, image.GetWidth(), image.GetHeight()) ||
        !Inside(dst, display.GetWidth(), display.GetHeight()))
        return false;

    // Built once on the calling thread; every band calls its const methods.
    const CReadRGBImage reader(image, tables, matrix, transform, secondTransform);
    const int srcWidth = src.Width();
    const int srcHeight = src.Height();
    const int dstWidth = dst.Width();
    const int dstHeight = dst.Height();
    const bool sameSize = srcWidth == dstWidth && srcHeight == dstHeight;

    // Distinct source columns and, per destination column, its index among
    // them (the columns are non-decreasing).
    std::vector<int> distinctColumns;
    std::vector<int> columnOf;
    if (!sameSize)
    {
        columnOf.resize(static_cast<std::size_t>(dstWidth));
        for (int k = 0; k < dstWidth; ++k)
        {
            // Consecutive destination columns that map to the same source column share one entry.
            // When enlarging, each source pixel of a row is then converted only once, and columnOf
            // points the repeated destination columns back to it.
            const int column = src.left + NearestIndex(k, srcWidth, dstWidth);
            if (distinctColumns.empty() || distinctColumns.back() != column)
                distinctColumns.push_back(column);
            columnOf[static_cast<std::size_t>(k)] = static_cast<int>(distinctColumns.size()) - 1;
        }
    }

    const auto band = [&](int firstRow, int endRow) {
        // Each band owns its buffers, so threads write no shared memory except their own
        // destination rows.
        std::vector<RGB16> line(static_cast<std::size_t>(dstWidth));
        if (sameSize)
        {
            for (int i = firstRow; i < endRow; ++i)
            {
                reader.ConvertPixels(&reader.GetStoredPixel(src.left, src.top + i), line.data(),
                                     line.size());
                CopyRGB16ToDIBLine(display, line.data(), dstWidth, dst.top + i, dst.left);
            }
            return;
        }
        std::vector<RGB16> distinct(distinctColumns.size());
        // Starting at -1 forces a conversion on a band's first row. After that, destination rows
        // that map to the same source row reuse the converted line.
        int shownRow = -1;
        for (int i = firstRow; i < endRow; ++i)
        {
            const int row = src.top + NearestIndex(i, srcHeight, dstHeight);
            if (row != shownRow)
            {
                for (std::size_t c = 0; c < distinctColumns.size(); ++c)
                    distinct[c] = reader.GetStoredPixel(distinctColumns[c], row);
                // Converted in place on the distinct buffer before being spread out to the full
                // line.
                reader.ConvertPixels(distinct.data(), distinct.data(), distinct.size());
                for (std::size_t k = 0; k < line.size(); ++k)
                    line[k] = distinct[static_cast<std::size_t>(columnOf[k])];
                shownRow = row;
            }
            CopyRGB16ToDIBLine(display, line.data(), dstWidth, dst.top + i, dst.left);
        }
    };

    // The thread count is capped at 1024 before it is narrowed to int; 0 is passed through
    // unchanged.
    RunRowBands(dstHeight, {}, band, static_cast<int>(std::min(threadCount, 1024u)));
    return true;
}
