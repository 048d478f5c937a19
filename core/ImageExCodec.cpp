// Reading JPEG and TIFF files into the 8-bit image.
//
// Decoded pixels land in the BGR rows a sink (IDecodedRows) gives, band
// after band from the top: for CImageEx::Load the image's own rows, for the
// working image's loader a few bands it converts while the decode goes on.
// Colour is taken as the file stores it (no profile is applied) and the
// orientation tag is not applied either: callers that need either do it
// themselves.
//
// Accepted here, a little more than the probe accepts, so that thumbnails
// can be made of any file a photographer is likely to have:
// - JPEG: three-component YCbCr or RGB, and greyscale (grey becomes B = G = R);
// - TIFF: the layouts of DecodableTiffLayout (RGB of 8 or 16 bits, JPEG-
//   compressed YCbCr, 8-bit greyscale), in strips or tiles.
// A JPEG whose compressed data ends before its last row is refused rather
// than completed with grey, as soon as the decode comes to the end of the
// data; one whose data is shorter than its claimed picture can ever need
// (JpegLeastDataBytes) before anything of that size is taken.

#include "core/ImageCodecSupport.h"
#include "core/ImageEx.h"
#include "core/ImageFileProbe.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

using namespace imagecodec;

namespace {

// The largest of 1/8, 1/4, 1/2 (else 1) that keeps the longer side of the
// decoded image at least maxSide. libjpeg scales while decoding the DCT
// blocks, so a reduced decode costs a fraction of a full one.
unsigned int JpegScaleDenominator(JDIMENSION width, JDIMENSION height, int maxSide)
{
    if (maxSide <= 0)
        return 1;
    const unsigned long longer = std::max(width, height);
    for (unsigned int denominator = 8; denominator > 1; denominator /= 2)
    {
        const unsigned long scaled = (longer + denominator - 1) / denominator;
        if (scaled >= static_cast<unsigned long>(maxSide))
            return denominator;
    }
    return 1;
}

// Tells the progress the share of a decode done: rows of height, after
// `before` of the whole for what came first. A false answer ends the decode.
bool NoteRows(Progress progress, std::uint64_t rows, std::uint64_t height, double before = 0.0)
{
    return height == 0 ||
           progress.Report(before + (1.0 - before) * static_cast<double>(rows) /
                                        static_cast<double>(height));
}

// Rows decoded between two notes.
constexpr unsigned kNoteRows = 64;
// Rows handed to the sink at a time (kNoteRows is a multiple of it).
constexpr unsigned kBandRows = 16;

// The share of the decode of a multi-scan (progressive) JPEG that reading
// its input takes: jpeg_start_decompress decodes every scan into the
// coefficient buffer, the rows are made from that afterwards.
constexpr double kJpegInputShare = 0.8;

// Every component of a progressive file being read has had its first DC
// scan (libjpeg keeps, per component and coefficient, the point transform
// of the last scan that coded it, -1 before any).
bool EveryComponentHasItsDc(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.coef_bits == nullptr)
        return false;
    for (int c = 0; c < cinfo.num_components; ++c)
    {
        if (cinfo.coef_bits[c][0] < 0)
            return false;
    }
    return true;
}

// Reads the scans of a progressive file (buffered-image mode) until every
// component has its DC coefficients, then starts an output pass of what is
// in: at 1/8 of the size only the DC of each block is used, so the rows
// are those of a whole decode at that scale, less the last bits of
// precision the DC refinement scans would add. False when the data ends
// before that.
bool StartDcOutput(JpegReader& reader)
{
    jpeg_decompress_struct& cinfo = reader.cinfo;
    cinfo.buffered_image = TRUE;
    // Smoothing estimates AC coefficients, which 1/8 of the size never uses.
    cinfo.do_block_smoothing = FALSE;
    jpeg_start_decompress(&cinfo);
    for (;;)
    {
        const int status = jpeg_consume_input(&cinfo);
        if (reader.errors.truncated || status == JPEG_SUSPENDED)
            return false;
        if (status == JPEG_REACHED_EOI ||
            (status == JPEG_SCAN_COMPLETED && EveryComponentHasItsDc(cinfo)))
            break;
    }
    jpeg_start_output(&cinfo, cinfo.input_scan_number);
    return true;
}

// A multi-scan file's decode holds a coefficient buffer of the whole image
// (2 bytes a coefficient, 3 to 6 bytes a pixel) whatever its output's
// scale: two of those side by side (a thumbnail made on its thread while
// the window opens the same large picture) would cost as much again. The
// decodes whose buffer is this large take turns: one such buffer is held
// in the process at a time.
constexpr std::uint64_t kTurnTakingCoefficientBytes = std::uint64_t{64} << 20;
std::mutex g_coefficientTurn;

// libjpeg errors jump back to the setjmp here; no local below it has a
// destructor (the reader, the sink and the turn are the caller's). With
// dcOnly, a progressive file decoded at 1/8 is read no further than its DC
// (StartDcOutput). turn is locked while the decode takes a coefficient
// buffer of kTurnTakingCoefficientBytes or more; the caller frees the
// buffer (jpeg_abort_decompress) before it unlocks it.
bool DecodeJpeg(JpegReader& reader, IDecodedRows& rows, int maxSide, Progress progress,
                std::unique_lock<std::mutex>& turn, bool dcOnly = false)
{
    if (setjmp(reader.errors.jump))
        return false;
    jpeg_decompress_struct& cinfo = reader.cinfo;
    const bool colour = cinfo.num_components == 3 &&
                        (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB);
    const bool grey = cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if ((!colour && !grey) || !IsDecodableSize(cinfo.image_width, cinfo.image_height))
        return false;
    // Data too short for the claimed picture is refused before libjpeg
    // takes anything of its size (for a multi-scan file, the coefficient
    // buffer of the whole image, whatever the output's scale); the decoder
    // may then take no more than the picture honestly needs.
    if (JpegScanDataBytes(reader) < JpegLeastDataBytes(cinfo))
    {
        reader.errors.truncated = true;
        return false;
    }
    const std::uint64_t decoderBytes = JpegDecoderMemoryBytes(cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(decoderBytes);
    const JpegFacts facts = DescribeJpeg(cinfo);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.scale_num = 1;
    cinfo.scale_denom = JpegScaleDenominator(cinfo.image_width, cinfo.image_height, maxSide);
    // The picture, at its output's size, and the decoder's buffers must
    // fit in what the system can give before either is taken.
    jpeg_calc_output_dimensions(&cinfo);
    const std::uint64_t neededBytes =
        decoderBytes + rows.ImageBytes(static_cast<int>(cinfo.output_width),
                                       static_cast<int>(cinfo.output_height));
    if (!ImageFitsInMemory(neededBytes))
    {
        rows.NoRoom(decoderBytes);
        return false;
    }
    // A single-scan file is read as its rows are made: the rows tell it all.
    const double inputShare = jpeg_has_multiple_scans(&cinfo) ? kJpegInputShare : 0.0;
    if (inputShare > 0.0)
    {
        reader.monitor.input = progress;
        reader.monitor.weight = inputShare;
    }
    if (jpeg_has_multiple_scans(&cinfo) && decoderBytes >= kTurnTakingCoefficientBytes)
    {
        // The decode that had the turn held its buffer, and memory may have
        // gone elsewhere while this one waited: what it needs is asked again
        // now that the turn is its own, before anything is taken.
        if (!turn.try_lock())
        {
            rows.WaitsForTurn();
            turn.lock();
            if (!ImageFitsInMemory(neededBytes))
            {
                rows.NoRoom(decoderBytes);
                return false;
            }
        }
    }
    const bool dcOutput = dcOnly && cinfo.progressive_mode && cinfo.scale_denom == 8;
    if (dcOutput)
    {
        if (!StartDcOutput(reader))
            return false;
    }
    else
        jpeg_start_decompress(&cinfo);
    reader.monitor.input = Progress();
    // A multi-scan file has been read whole by now: no rows are asked for
    // data that ended early.
    if (reader.errors.truncated || cinfo.output_components != 3 ||
        !rows.Begin(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                    facts.xDpi, facts.yDpi))
        return false;
    JSAMPROW band[kBandRows];
    while (cinfo.output_scanline < cinfo.output_height)
    {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION end = std::min<JDIMENSION>(first + kBandRows, cinfo.output_height);
        std::size_t pitch = 0;
        std::uint8_t* const room =
            rows.Rows(static_cast<int>(first), static_cast<int>(end - first), pitch);
        if (room == nullptr)
            return false;
        for (JDIMENSION y = first; y < end; ++y)
            band[y - first] = room + (y - first) * pitch;
        while (cinfo.output_scanline < end)
        {
            jpeg_read_scanlines(&cinfo, band + (cinfo.output_scanline - first),
                                end - cinfo.output_scanline);
            if (reader.errors.truncated)
                return false;
        }
        if (!rows.Written(static_cast<int>(first), static_cast<int>(end - first)))
            return false;
        if ((end % kNoteRows == 0 || end == cinfo.output_height) &&
            !NoteRows(progress, end, cinfo.output_height, inputShare))
            return false;
    }
    if (dcOutput)
    {
        // The rest of the file is not read: the reader's end aborts it.
        jpeg_finish_output(&cinfo);
        return !reader.errors.truncated;
    }
    jpeg_finish_decompress(&cinfo);
    return !reader.errors.truncated;
}

// --- TIFF --------------------------------------------------------------------

// count pixels of one decoded row (samples interleaved) to BGR.
void ToBgr(const std::uint8_t* in, TiffLayout layout, std::uint8_t* out, std::size_t count)
{
    switch (layout)
    {
    case TiffLayout::Rgb8:
    case TiffLayout::YCbCrJpeg: // libjpeg delivers RGB
        for (std::size_t i = 0; i < count; ++i, in += 3, out += 3)
        {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        break;
    case TiffLayout::Rgb16:
        // libtiff hands out 16-bit samples in the machine's byte order.
        for (std::size_t i = 0; i < count; ++i, in += 6, out += 3)
        {
            std::uint16_t rgb[3];
            std::memcpy(rgb, in, sizeof rgb);
            out[0] = static_cast<std::uint8_t>(rgb[2] >> 8);
            out[1] = static_cast<std::uint8_t>(rgb[1] >> 8);
            out[2] = static_cast<std::uint8_t>(rgb[0] >> 8);
        }
        break;
    case TiffLayout::Grey8:
        for (std::size_t i = 0; i < count; ++i, ++in, out += 3)
            out[0] = out[1] = out[2] = *in;
        break;
    case TiffLayout::None:
        break;
    }
}

std::size_t BytesPerPixel(TiffLayout layout)
{
    return layout == TiffLayout::Rgb16 ? 6 : layout == TiffLayout::Grey8 ? 1 : 3;
}

// A decode buffer no larger than this is asked for; libtiff's own sizes
// (rows of a strip, a tile) are far smaller for any real file.
constexpr std::uint64_t kMaxTiffBuffer = std::uint64_t{1} << 30;

bool ReadStrips(TIFF* t, TiffLayout layout, int width, int height, IDecodedRows& rows,
                Progress progress)
{
    const auto columns = static_cast<std::size_t>(width);
    const std::uint64_t lineSize = TIFFScanlineSize64(t);
    if (lineSize < columns * BytesPerPixel(layout) || lineSize > kMaxTiffBuffer)
        return false;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineSize));
    for (int first = 0; first < height; first += static_cast<int>(kBandRows))
    {
        const int end = std::min(height, first + static_cast<int>(kBandRows));
        std::size_t pitch = 0;
        std::uint8_t* const room = rows.Rows(first, end - first, pitch);
        if (room == nullptr)
            return false;
        for (int y = first; y < end; ++y)
        {
            if (TIFFReadScanline(t, line.data(), static_cast<std::uint32_t>(y), 0) < 0)
                return false;
            ToBgr(line.data(), layout, room + static_cast<std::size_t>(y - first) * pitch,
                  columns);
        }
        if (!rows.Written(first, end - first))
            return false;
        if ((end % kNoteRows == 0 || end == height) &&
            !NoteRows(progress, static_cast<std::uint64_t>(end), static_cast<std::uint64_t>(height)))
            return false;
    }
    return true;
}

bool ReadTiles(TIFF* t, TiffLayout layout, int width, int height, IDecodedRows& rows,
               Progress progress)
{
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    if (TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength) != 1 || tileWidth == 0 || tileLength == 0)
        return false;
    const std::uint64_t tileRow = std::uint64_t{tileWidth} * BytesPerPixel(layout);
    const std::uint64_t tileSize = TIFFTileSize64(t);
    if (tileSize < tileRow * tileLength || tileSize > kMaxTiffBuffer)
        return false;
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    for (std::uint32_t y0 = 0; y0 < h; y0 += tileLength)
    {
        // Tiles on the right and bottom edges hang over the image.
        const std::uint32_t count = std::min(tileLength, h - y0);
        std::size_t pitch = 0;
        std::uint8_t* const room =
            rows.Rows(static_cast<int>(y0), static_cast<int>(count), pitch);
        if (room == nullptr)
            return false;
        for (std::uint32_t x0 = 0; x0 < w; x0 += tileWidth)
        {
            if (TIFFReadTile(t, tile.data(), x0, y0, 0, 0) < 0)
                return false;
            const std::uint32_t columns = std::min(tileWidth, w - x0);
            for (std::uint32_t r = 0; r < count; ++r)
                ToBgr(tile.data() + r * tileRow, layout, room + r * pitch + std::size_t{x0} * 3,
                      columns);
        }
        if (!rows.Written(static_cast<int>(y0), static_cast<int>(count)) ||
            !NoteRows(progress, std::uint64_t{y0} + count, h))
            return false;
    }
    return true;
}

bool LoadTiff(TIFF* t, IDecodedRows& rows, Progress progress)
{
    TiffFormat format;
    if (!ReadTiffFormat(t, format) || !IsDecodableSize(format.width, format.height))
        return false;
    const TiffLayout layout = DecodableTiffLayout(format);
    // For JPEG-compressed YCbCr libjpeg is asked to deliver RGB.
    if (layout == TiffLayout::None ||
        (layout == TiffLayout::YCbCrJpeg &&
         TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1))
        return false;
    float xDpi = kDefaultDpi;
    float yDpi = kDefaultDpi;
    TiffResolution(t, xDpi, yDpi);
    const int width = static_cast<int>(format.width);
    const int height = static_cast<int>(format.height);
    const std::uint64_t decoderBytes = TiffDecoderMemoryBytes(t);
    if (!ImageFitsInMemory(decoderBytes + rows.ImageBytes(width, height)))
    {
        rows.NoRoom(decoderBytes);
        return false;
    }
    if (!rows.Begin(width, height, xDpi, yDpi))
        return false;
    return format.tiled ? ReadTiles(t, layout, width, height, rows, progress)
                        : ReadStrips(t, layout, width, height, rows, progress);
}

bool Decode(OpenedImage& opened, IDecodedRows& rows, int maxSide, Progress progress,
            bool dcOnly = false)
{
    switch (opened.container)
    {
    case ImageContainer::Jpeg:
    {
        std::unique_lock<std::mutex> turn(g_coefficientTurn, std::defer_lock);
        const bool decoded = DecodeJpeg(*opened.jpeg, rows, maxSide, progress, turn, dcOnly);
        // The image's buffers go (the reader's header stays), before the
        // turn passes to another decode.
        if (turn.owns_lock())
            jpeg_abort_decompress(&opened.jpeg->cinfo);
        return decoded;
    }
    case ImageContainer::Tiff:
        return LoadTiff(opened.tiff.get(), rows, progress);
    case ImageContainer::Unknown:
        break;
    }
    return false;
}

// The rows go straight into the image's own.
class IntoImage final : public IDecodedRows
{
public:
    explicit IntoImage(CImageEx& image) : m_image(image) {}

    bool Begin(int width, int height, float xDpi, float yDpi) override
    {
        if (!m_image.Create(width, height))
            return false;
        m_image.SetResolution(xDpi, yDpi);
        return true;
    }
    std::uint8_t* Rows(int first, int, std::size_t& pitch) override
    {
        pitch = static_cast<std::size_t>(m_image.GetPitch());
        return m_image.GetPixelAddress(0, first);
    }
    bool Written(int, int) override { return true; }
    void NoRoom(std::uint64_t decoderBytes) override
    {
        m_noRoom = true;
        m_decoderBytes = decoderBytes;
    }

    // Tells *noRoom (when given) whether the decode found no room: what the
    // decoder's buffers needed then (at least 1), else 0.
    bool Tell(bool loaded, std::uint64_t* noRoom) const
    {
        if (noRoom != nullptr)
            *noRoom = loaded || !m_noRoom ? 0 : std::max<std::uint64_t>(m_decoderBytes, 1);
        return loaded;
    }

private:
    CImageEx& m_image;
    bool m_noRoom = false;
    std::uint64_t m_decoderBytes = 0;
};

} // namespace

std::uint64_t IDecodedRows::ImageBytes(int width, int height) const
{
    // CImageEx's rows: 3 bytes a pixel, padded to 4 bytes.
    const std::uint64_t columns = static_cast<unsigned>(std::max(width, 0));
    const std::uint64_t pitch = (columns * 3 + 3) / 4 * 4;
    return pitch * static_cast<unsigned>(std::max(height, 0));
}

bool ImageFitsInMemory(std::uint64_t bytes)
{
    const std::optional<std::uint64_t> available = platform::AvailableMemoryBytes();
    return !available || bytes <= *available;
}

bool DecodeImageRows(const std::string& path, IDecodedRows& rows, int maxSide, Progress progress)
{
    OpenedImage opened;
    return OpenImage(path, opened) && Decode(opened, rows, maxSide, progress);
}

bool DecodeImageRows(ProbedImageFile&& file, IDecodedRows& rows, int maxSide, Progress progress)
{
    const ProbedImageFile taken = std::move(file);
    return taken.IsOpen() && Decode(*taken.Opened(), rows, maxSide, progress);
}

// On failure the image is left empty.
bool CImageEx::Load(const std::string& path, int maxSide, Progress progress,
                    std::uint64_t* noRoom)
{
    Destroy();
    IntoImage into(*this);
    const bool loaded = DecodeImageRows(path, into, maxSide, progress);
    if (!loaded)
        Destroy();
    return into.Tell(loaded, noRoom);
}

bool CImageEx::LoadEarlyLook(const std::string& path, std::uint64_t* noRoom)
{
    Destroy();
    IntoImage into(*this);
    OpenedImage opened;
    const bool loaded = OpenImage(path, opened) && Decode(opened, into, 1, {}, true);
    if (!loaded)
        Destroy();
    return into.Tell(loaded, noRoom);
}

bool CImageEx::Load(ProbedImageFile&& file, int maxSide, Progress progress)
{
    Destroy();
    IntoImage into(*this);
    const bool loaded = DecodeImageRows(std::move(file), into, maxSide, progress);
    if (!loaded)
        Destroy();
    return loaded;
}
