#include "imagefile/SourceSave.h"

#include "core/ColorConverter.h"
#include "core/ColorProfile.h"
#include "core/ColorTransform.h"
#include "core/ErrorRecord.h"
#include "core/ImageEx.h"
#include "core/ImageFileProbe.h"
#include "core/RGB16.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/ImageLoadSave.h"
#include "imagefile/SampleDigest.h"
#include "imagefile/TiffFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Rows are reported every 200, as the other image operations do.
constexpr int kProgressLines = 200;

// One row of the source as decoded: 16-bit R, G, B (a 16-bit TIFF) or
// 8-bit B, G, R (what the 8-bit codecs give).
struct SourceRow
{
    const RGB16* rgb16 = nullptr;
    const std::uint8_t* bgr8 = nullptr;
};

// The source file opened for its rows, read in order from the top.
class SourceRows
{
public:
    // Opens the stamped file and, for the 8-bit codecs, decodes it (their
    // decoders give the whole image in one call), reporting the decode
    // over [0, decodeShare] of progress. 1 ready; 0 cancelled; -1 not the
    // file that was loaded.
    int Open(const SourceFileStamp& source, Progress progress, double decodeShare)
    {
        m_width = source.width;
        m_height = source.height;
        m_digest = source.samplesDigest;
        if (source.type == kImageFileTiff16)
        {
            std::uint32_t width = 0;
            std::uint32_t height = 0;
            if (!m_tiff.Open(source.path, CTiffFile::kModeRead) || !m_tiff.ReadHeader() ||
                !m_tiff.GetSize(width, height) ||
                width != static_cast<std::uint32_t>(source.width) ||
                height != static_cast<std::uint32_t>(source.height) ||
                m_tiff.GetBitsPerSample().empty() || m_tiff.GetBitsPerSample()[0] != 16)
            {
                return -1;
            }
            m_sixteen = true;
            return 1;
        }
        bool stopped = false;
        ProgressFunction share([&](double value) {
            if (!progress.Report(value * decodeShare))
                stopped = true;
            return !stopped;
        });
        if (!m_decoded.Load(source.path, 0, progress ? Progress(share) : Progress()))
            return stopped ? 0 : -1;
        if (m_decoded.GetWidth() != source.width || m_decoded.GetHeight() != source.height)
            return -1;
        if (m_digest)
        {
            std::uint64_t digest = 0;
            const std::size_t bytes = static_cast<std::size_t>(m_width) * 3;
            for (int y = 0; y < m_height; ++y)
                digest += SampleRowDigest(y, m_decoded.GetPixelAddress(0, y), bytes);
            if (digest != *m_digest)
                return -1;
        }
        return 1;
    }

    bool Sixteen() const { return m_sixteen; }
    // The decoded 8-bit image of a codec source.
    const CImageEx& Decoded() const { return m_decoded; }

    // Row y, the rows asked for in order from the top; false when the
    // file cannot give it. With a digest of the samples loaded, the last
    // row of a 16-bit file is given only when the digest of every row
    // read is that one: the writers ask for it before they complete their
    // file.
    bool Row(int y, SourceRow& row)
    {
        if (!m_sixteen)
        {
            row.bgr8 = m_decoded.GetPixelAddress(0, y);
            return true;
        }
        if (!m_tiff.GetLine(static_cast<std::uint32_t>(y), m_line) ||
            m_line.size() != static_cast<std::size_t>(m_width))
        {
            return false;
        }
        if (m_digest)
        {
            if (y != m_rowsRead)
                return false;
            ++m_rowsRead;
            m_read += SampleRowDigest(y, m_line.data(), m_line.size() * sizeof(RGB16));
            if (y == m_height - 1 && m_read != *m_digest)
                return false;
        }
        row.rgb16 = m_line.data();
        return true;
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::optional<std::uint64_t> m_digest; // of the samples loaded
    std::uint64_t m_read = 0;              // of the rows read so far
    int m_rowsRead = 0;
    bool m_sixteen = false;
    CTiffFile m_tiff;
    std::vector<RGB16> m_line;
    CImageEx m_decoded;
};

// The samples of a row at 16 bits in the output's encoding: the source's
// own (8-bit ones widened exactly, v x 257), through the transform when
// the output has another profile.
void RowTo16(const SourceRow& row, const CColorTransform* transform, RGB16* out, std::size_t count)
{
    if (row.rgb16 != nullptr)
        std::copy_n(row.rgb16, count, out);
    else
        WidenBgrLine(row.bgr8, out, count);
    if (transform != nullptr)
        transform->Translate(out, out, count);
}

// The nearest 8-bit level of a 16-bit sample: 65535 / 255 = 257 steps a
// level, so v x 255 / 65535 rounded, which keeps v x 257 at v.
std::uint8_t NearestLevel(std::uint16_t v)
{
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) * 255u + 32767u) / 65535u);
}

// The row at 8 bits (blue, green, red) in the output's encoding. scratch
// holds count pixels.
void RowTo8(const SourceRow& row, const CColorTransform* transform, std::uint8_t* bgr,
            std::size_t count, RGB16* scratch)
{
    if (row.bgr8 != nullptr && transform == nullptr)
    {
        std::memcpy(bgr, row.bgr8, count * 3);
        return;
    }
    RowTo16(row, transform, scratch, count);
    for (std::size_t i = 0; i < count; ++i, bgr += 3)
    {
        bgr[0] = NearestLevel(scratch[i].b);
        bgr[1] = NearestLevel(scratch[i].g);
        bgr[2] = NearestLevel(scratch[i].r);
    }
}

// The share of the progress of row y among the rows that follow a decode
// that took [0, start].
bool ReportRow(Progress progress, double start, int y, int rows)
{
    if (y % kProgressLines != 0)
        return true;
    const double done = rows > 1 ? static_cast<double>(y) / (rows - 1) : 1.0;
    return progress.Report(start + (1.0 - start) * done);
}

// The JPEG encoder's rows, converted one at a time from the source's.
class ConvertedSourceRows final : public JpegRowSource
{
public:
    ConvertedSourceRows(SourceRows& source, const CColorTransform* transform, int width, int height,
                        Progress progress, double start)
        : m_source(source), m_transform(transform), m_width(static_cast<std::size_t>(width)),
          m_height(height), m_progress(progress), m_start(start), m_bgr(m_width * 3),
          m_scratch(m_width)
    {
    }

    const std::uint8_t* Row(int y) override
    {
        if (!ReportRow(m_progress, m_start, y, m_height))
        {
            m_stopped = true;
            return nullptr;
        }
        SourceRow row;
        if (!m_source.Row(y, row))
        {
            m_unavailable = true;
            return nullptr;
        }
        RowTo8(row, m_transform, m_bgr.data(), m_width, m_scratch.data());
        return m_bgr.data();
    }

    bool Stopped() const { return m_stopped; }
    bool Unavailable() const { return m_unavailable; }

private:
    SourceRows& m_source;
    const CColorTransform* m_transform;
    std::size_t m_width;
    int m_height;
    Progress m_progress;
    double m_start;
    std::vector<std::uint8_t> m_bgr;
    std::vector<RGB16> m_scratch;
    bool m_stopped = false;
    bool m_unavailable = false;
};

// A failed write is told as the working-image saves tell it.
int WriteFailed(const platform::FileError& error, const CImageFileInfo& output)
{
    TellSaveFailure(error, output.m_path);
    return 0;
}

int WriteTiff16(SourceRows& source, const CColorTransform* transform, const CImageFileInfo& output,
                Progress progress, double start)
{
    CTiffFile tiff;
    if (!OpenTiff16Output(tiff, output))
        return 0;
    std::vector<RGB16> line(static_cast<std::size_t>(output.m_width));
    for (int y = 0; y < output.m_height; ++y)
    {
        SourceRow row;
        if (!source.Row(y, row))
            return kSourceSaveUnavailable;
        RowTo16(row, transform, line.data(), line.size());
        errno = 0;
        if (!tiff.WriteLine(static_cast<std::uint32_t>(y), line))
            return WriteFailed(tiff.WriteError(), output);
        if (!ReportRow(progress, start, y, output.m_height))
            return 0;
    }
    errno = 0;
    return tiff.Close() ? 1 : WriteFailed(tiff.WriteError(), output);
}

int WriteJpeg(SourceRows& source, const CColorTransform* transform, const CImageFileInfo& output,
              Progress progress, double start)
{
    ConvertedSourceRows rows(source, transform, output.m_width, output.m_height, progress, start);
    errno = 0;
    platform::FileError error;
    if (SaveJpegFile(output.m_iccProfile, output.m_width, output.m_height, rows, output.m_path,
                     output.m_xResolution, output.m_yResolution, output.m_jpegQuality, &error))
    {
        return 1;
    }
    if (rows.Unavailable())
        return kSourceSaveUnavailable;
    return rows.Stopped() ? 0 : WriteFailed(error, output);
}

int WriteTiff8(SourceRows& source, const CColorTransform* transform, const CImageFileInfo& output,
               Progress progress, double start)
{
    // The 8-bit writer takes a whole image; a decoded 8-bit source that
    // needs no conversion is that image already.
    CImageEx converted;
    const CImageEx* image = &source.Decoded();
    if (source.Sixteen() || transform != nullptr)
    {
        if (!converted.Create(output.m_width, output.m_height))
            return 0;
        std::vector<RGB16> scratch(static_cast<std::size_t>(output.m_width));
        for (int y = 0; y < output.m_height; ++y)
        {
            SourceRow row;
            if (!source.Row(y, row))
                return kSourceSaveUnavailable;
            RowTo8(row, transform, converted.GetPixelAddress(0, y), scratch.size(), scratch.data());
            if (!ReportRow(progress, start, y, output.m_height))
                return 0;
        }
        image = &converted;
    }
    errno = 0;
    platform::FileError error;
    if (!SaveImageFile(output.m_iccProfile, kImageFileTiff8, *image, output.m_path,
                       output.m_xResolution, output.m_yResolution, output.m_jpegQuality, &error))
    {
        return WriteFailed(error, output);
    }
    return 1;
}

// The colour engine's transform from the source's profile to the output's,
// at 16 bits; none when they are the same profile. False when a conversion
// is needed and cannot be made.
bool MakeTransform(std::span<const std::uint8_t> sourceProfile,
                   std::span<const std::uint8_t> outputProfile,
                   std::optional<CColorTransform>& transform)
{
    if (std::ranges::equal(sourceProfile, outputProfile))
        return true;
    CColorProfile from;
    CColorProfile to;
    if (sourceProfile.empty() || outputProfile.empty() ||
        !from.OpenFromMemory(sourceProfile, "source") || !to.OpenFromMemory(outputProfile, "output"))
    {
        return false;
    }
    const LcmsProfilePtr in = from.OpenLcmsProfile();
    const LcmsProfilePtr out = to.OpenLcmsProfile();
    if (!in || !out)
        return false;
    // Relative colorimetric, as the display conversion is made; the finest
    // grid where LittleCMS precalculates, so that no shadow level is lost.
    transform.emplace(CColorTransform::Create(in.get(), out.get(), INTENT_RELATIVE_COLORIMETRIC,
                                              kWorkingTransformFlags));
    return transform->IsValid();
}

} // namespace

bool StampSourceFile(const CImageFileInfo& record, const ReloadFileStatus& beforeDecode,
                     SourceFileStamp& stamp)
{
    if (record.m_type != kImageFileTiff16 && record.m_type != kImageFileTiff8 &&
        record.m_type != kImageFileJpeg)
    {
        return false;
    }
    ReloadFileStatus now;
    if (record.m_width < 1 || record.m_height < 1 || !ReadReloadFileStatus(record.m_path, now) ||
        !(now == beforeDecode))
    {
        return false;
    }
    stamp.status = beforeDecode;
    stamp.samplesDigest = record.m_samplesDigest;
    stamp.path = record.m_path;
    stamp.type = record.m_type;
    stamp.width = record.m_width;
    stamp.height = record.m_height;
    return true;
}

namespace {

// The same file, of the same size and modification time. The change time
// moves with the permissions, the links and the extended attributes too:
// where a digest of the samples is kept, it tells whether the contents did.
bool SameFileAndContentTimes(const ReloadFileStatus& a, const ReloadFileStatus& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

} // namespace

bool IsSourceFileUnchanged(const SourceFileStamp& stamp)
{
    ReloadFileStatus now;
    if (stamp.path.empty() || !ReadReloadFileStatus(stamp.path, now))
        return false;
    return stamp.samplesDigest ? SameFileAndContentTimes(now, stamp.status) : now == stamp.status;
}

bool IsSameSourceSamples(const SourceFileStamp& a, const SourceFileStamp& b)
{
    if (a.path != b.path || a.type != b.type || a.width != b.width || a.height != b.height ||
        a.samplesDigest.has_value() != b.samplesDigest.has_value())
        return false;
    if (!a.samplesDigest)
        return a.status == b.status;
    return *a.samplesDigest == *b.samplesDigest && SameFileAndContentTimes(a.status, b.status);
}

int SaveFromSourceFile(const SourceFileStamp& source, std::span<const std::uint8_t> sourceProfile,
                       const CImageFileInfo& output, Progress progress)
{
    const int type = output.m_type;
    if ((type != kImageFileTiff16 && type != kImageFileTiff8 && type != kImageFileJpeg) ||
        output.m_width != source.width || output.m_height != source.height ||
        source.width < 1 || source.height < 1 || !IsSourceFileUnchanged(source))
    {
        return kSourceSaveUnavailable;
    }
    std::optional<CColorTransform> transform;
    if (!MakeTransform(sourceProfile, output.m_iccProfile, transform))
        return kSourceSaveUnavailable;

    // The 8-bit codecs decode the whole file first: half the bar for that.
    const double start = source.type == kImageFileTiff16 ? 0.0 : 0.5;
    SourceRows rows;
    const int opened = rows.Open(source, progress, start);
    if (opened <= 0)
        return opened == 0 ? 0 : kSourceSaveUnavailable;

    const CColorTransform* conversion = transform ? &*transform : nullptr;
    switch (type)
    {
    case kImageFileTiff16:
        return WriteTiff16(rows, conversion, output, progress, start);
    case kImageFileJpeg:
        return WriteJpeg(rows, conversion, output, progress, start);
    default:
        return WriteTiff8(rows, conversion, output, progress, start);
    }
}

bool FollowSaveOverSource(SourceFileStamp& stamp, std::span<const std::uint8_t> sourceProfile,
                          const CImageFileInfo& output)
{
    if (!stamp.samplesDigest || output.m_type != stamp.type ||
        (stamp.type != kImageFileTiff16 && stamp.type != kImageFileTiff8) ||
        output.m_width != stamp.width || output.m_height != stamp.height ||
        !std::ranges::equal(sourceProfile, output.m_iccProfile))
    {
        return false;
    }
    ReloadFileStatus written;
    ReloadFileStatus source;
    if (!ReadReloadFileStatus(output.m_path, written) ||
        !ReadReloadFileStatus(stamp.path, source) || written.device != source.device ||
        written.inode != source.inode)
    {
        return false;
    }
    stamp.status = source;
    return true;
}
