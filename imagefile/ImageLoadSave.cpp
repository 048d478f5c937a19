#include "imagefile/ImageLoadSave.h"

#include "core/ErrorRecord.h"
#include "core/GammaTable.h"
#include "core/GlobalSettings.h"
#include "core/ImageAccess.h"
#include "core/ImageEx.h"
#include "core/ImageFileProbe.h"
#include "core/ImageOrientation.h"
#include "core/PathUtils.h"
#include "core/RGBImage.h"
#include "core/RowBands.h"
#include "core/StdMatrix.h"
#include "core/TempFiles.h"
#include "imagefile/DNGFile.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/ReloadCache.h"
#include "imagefile/SampleDigest.h"
#include "imagefile/TiffFile.h"
#include "platform/File.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Lines are reported every 200 lines: often enough for a progress bar,
// seldom enough to cost nothing.
constexpr int kProgressLines = 200;
// Rows per band of the 16-bit TIFF reader, and the bytes it reads at a
// time: a few rows that stay in a core's own cache (its L2, half a
// megabyte or more on the processors of a decade) until they are hashed and
// converted, beside the conversion's tables.
constexpr int kTiffBandRows = 64;
constexpr std::size_t kTiffReadBytes = 192 * 1024;
// What the 16-bit TIFF reader holds beside the working image (it reads
// the samples straight into the image's rows): its lines and tables.
constexpr std::uint64_t kTiff16ReaderBytes = std::uint64_t{16} << 20;
// What a DNG's development holds in memory beside the working image: the
// rows of its passes on every core and its tables.
constexpr std::uint64_t kDngDevelopBytes = std::uint64_t{64} << 20;

// Forwards a line operation's progress into a part [start, end] of the
// whole: the load's or save's progress hears of it only when the line
// crosses into a new block of kProgressLines lines.
struct ProgressRange
{
    Progress progress;
    double start = 0.0;
    double end = 1.0;
    int lastLine = -1;

    bool Step(int line, int lines)
    {
        if (lastLine >= 0 && line / kProgressLines <= lastLine / kProgressLines)
        {
            return true;
        }
        lastLine = line;
        if (!progress)
        {
            return true;
        }
        return progress.Report(start + (end - start) * CountFraction(line, lines));
    }
};

// The rows (row, height) of a CRGBImage operation through a range.
auto RowsInto(ProgressRange& range)
{
    return ProgressFunction([&range](std::int64_t row, std::int64_t rows) {
        return range.Step(static_cast<int>(row), static_cast<int>(rows));
    });
}

ReloadImageInfo InfoOf(const CImageFileInfo& info)
{
    return {info.m_detectedType, info.m_width, info.m_height, info.m_xResolution,
            info.m_yResolution};
}

void TakeInfo(CImageFileInfo& info, const ReloadImageInfo& cached)
{
    info.m_detectedType = cached.type;
    info.m_width = cached.width;
    info.m_height = cached.height;
    info.m_xResolution = cached.xResolution;
    info.m_yResolution = cached.yResolution;
}

Progress g_converterProgress;
const std::atomic<bool>* g_converterCancel = nullptr;

// Runs work on a thread of its own while the calling thread reports
// position() to the progress every few milliseconds: a decoder that cannot
// report itself (it is on the other thread) then keeps a progress that
// handles the pending events (the main window's) live, and the bar follows
// what the work lets position read, up to where it ends. The work is not
// stopped here (a work that should end early reads a flag its caller's
// progress sets): a cancel is answered once it is done, with false, the
// position held where the cancel was asked. Without a progress (or a
// thread) it runs here.
bool RunWhileReporting(Progress progress, const std::function<double()>& position,
                       const std::function<void()>& work)
{
    if (!progress)
    {
        work();
        return true;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread worker;
    try
    {
        worker = std::thread([&] {
            work();
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
            finished.notify_one();
        });
    }
    catch (const std::system_error&)
    {
        work();
        return progress.Report(position());
    }
    // At least one report, however quick the work.
    bool goOn = true;
    double value = 0.0;
    std::unique_lock<std::mutex> lock(mutex);
    do
    {
        lock.unlock();
        if (goOn)
            value = position();
        goOn = progress.Report(value) && goOn;
        lock.lock();
    } while (!finished.wait_for(lock, std::chrono::milliseconds(5), [&] { return done; }));
    lock.unlock();
    worker.join();
    // The work's end is told too, however quick it was.
    return goOn && progress.Report(position());
}

// The memory of a working image of width x height.
std::uint64_t ImageBytes(int width, int height)
{
    return std::uint64_t{static_cast<unsigned>(std::max(width, 0))} *
           static_cast<unsigned>(std::max(height, 0)) * sizeof(RGB16);
}

// The memory image holds.
std::uint64_t HeldBytes(const CRGBImage& image)
{
    return image.IsEmpty() ? 0 : image.GetPixelCount() * sizeof(RGB16);
}

// The memory a working image of width x height takes beyond what image
// holds already (given up first, or kept when its pixel count is the same).
std::uint64_t WorkingImageBytes(const CRGBImage& image, int width, int height)
{
    const std::uint64_t bytes = ImageBytes(width, height);
    const std::uint64_t held = HeldBytes(image);
    return bytes > held ? bytes - held : 0;
}

// Whether `bytes` can be had once image gives up the memory it holds.
bool FitsOnceGivenUp(std::uint64_t bytes, const CRGBImage& image)
{
    const std::uint64_t held = HeldBytes(image);
    return ImageFitsInMemory(bytes > held ? bytes - held : 0);
}

// Empties the image a load has begun to write unless the load keeps it:
// a failed load leaves no half image behind, while one that failed before
// it took the image leaves the image as it was.
class EmptiedUnlessKept
{
public:
    explicit EmptiedUnlessKept(CRGBImage& image) : m_image(image) {}
    ~EmptiedUnlessKept()
    {
        if (!m_kept)
            m_image = CRGBImage();
    }
    EmptiedUnlessKept(const EmptiedUnlessKept&) = delete;
    EmptiedUnlessKept& operator=(const EmptiedUnlessKept&) = delete;
    // The load is done: 1.
    int Kept()
    {
        m_kept = true;
        return 1;
    }

private:
    CRGBImage& m_image;
    bool m_kept = false;
};

// Makes the loader's image width x height, for a reader that writes every
// pixel. An image of another size gives its pixels up first (one image
// held at a time), and the new buffer is not cleared: its pages are
// touched for the first time by the reads that fill them, on the threads
// that read them. False when out of memory.
bool CreateImage(CRGBImage& image, int width, int height)
{
    const bool reuse =
        !image.IsEmpty() && width > 0 && height > 0 &&
        image.GetPixelCount() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (reuse)
        return image.Create(width, height);
    image = CRGBImage();
    return image.CreateForOverwrite(width, height);
}

// The loaders by type, reading the file the probe left open when there is
// one (else they open info.m_path themselves).
int LoadTiff16(CImageFileInfo& info, ProbedImageFile& opened, CRGBImage& image,
               const CRGBGammaTable* tables, const CRGBMatrix* matrix, Progress progress);
int LoadByCodec(CImageFileInfo& info, ProbedImageFile& opened, CRGBImage& image,
                const CRGBGammaTable* tables, const CRGBMatrix* matrix, Progress progress,
                const FirstLookSink& firstLook);

} // namespace

std::uint64_t MostLoadMemoryBytes(const CImageFileInfo& info)
{
    // 6 bytes a pixel of working image, at most 6 of the decoder's
    // whole-image buffers and one for the first look (a reduced image and
    // its decode, 1/64 of the pixels) and the rounding of blocks to whole
    // MCUs; libjpeg's rows take 512 bytes a column; the fixed tables,
    // bands and DNG passes stay under 64 MB.
    constexpr std::uint64_t kPixelBytes = 2 * sizeof(RGB16) + 1;
    constexpr std::uint64_t kColumnBytes = 512;
    constexpr std::uint64_t kFixedBytes = std::uint64_t{64} << 20;
    const std::uint64_t width = static_cast<unsigned>(std::max(info.m_width, 0));
    const std::uint64_t height = static_cast<unsigned>(std::max(info.m_height, 0));
    return width * height * kPixelBytes + width * kColumnBytes + kFixedBytes;
}

double LineProgress(int y, int lines)
{
    return lines > 1 ? static_cast<double>(y) / (lines - 1) : 1.0;
}

void SetConverterProgress(Progress progress)
{
    g_converterProgress = progress;
}

void SetConverterCancelFlag(const std::atomic<bool>* cancel)
{
    g_converterCancel = cancel;
}

int LoadImage(CImageFileInfo& info, CRGBImage& image, const CRGBGammaTable* tables,
              const CRGBMatrix* matrix, Progress progress, bool showConverterProgress,
              const FirstLookSink& firstLook)
{
    const std::string path = info.m_path;
    CAtLoadFile guard(path);
    CancelWatch watch(progress);
    info.m_samplesDigest.reset();

    // The file stays open from its probe to its decoding: one open, one
    // parse of its header.
    ProbedImageFile opened;
    if (!info.ReadInfo(path, &opened))
    {
        info.m_path = path;
        info.m_error = 1;
        info.m_state = kLoadStateNoInfo;
        RemoveReloadImage(path);
        return 0;
    }

    ReloadImageInfo cached;
    if (RestoreReloadImage(path, cached, &info.m_transform, image, watch.Watched()) == 1)
    {
        TakeInfo(info, cached);
        info.m_error = 0;
        info.m_state = kLoadStateDone;
        return 1;
    }
    if (watch.Cancelled())
    {
        return 0;
    }

    int result = 0;
    const int type = info.m_type;
    switch (type)
    {
    case kImageFileTiff16:
        result = LoadTiff16(info, opened, image, tables, matrix, watch.Watched());
        break;
    case kImageFileTiff8:
    case kImageFileJpeg:
        result = LoadByCodec(info, opened, image, tables, matrix, watch.Watched(), firstLook);
        break;
    case kImageFileDng:
        result = DevelopDngImage(info, image, watch.Watched());
        break;
    case kImageFileRaw:
        result = DevelopRawImage(info, image, watch.Watched(), showConverterProgress);
        break;
    default:
        break;
    }

    if (result)
    {
        if (type == kImageFileDng || type == kImageFileRaw)
        {
            // The cache is keyed by the file the user chose: for a camera
            // RAW file the record now names the DNG made from it, but the
            // next selection of the RAW file is what must find the image.
            StoreReloadImage(image, path, InfoOf(info), info.m_transform.get());
        }
        info.m_error = 0;
        info.m_state = kLoadStateDone;
    }
    else
    {
        RemoveReloadImage(path);
        if (!watch.Cancelled())
        {
            info.m_error = 1;
        }
    }
    return result;
}

namespace {

// The rows of an open TIFF file into the image made for it, converted
// through the tables and the matrix; 1 when every row was read, else 0
// (the rows read so far left in the image).
int ReadTiffRows(CImageFileInfo& info, CTiffFile& tiff, CRGBImage& image,
                 const CRGBGammaTable* tables, const CRGBMatrix* matrix, Progress progress)
{
    const CWriteRGBImage writer(image, tables, matrix);
    const int rows = info.m_height;
    const std::size_t columns = static_cast<std::size_t>(info.m_width);
    if (tiff.GetBitsPerSample().empty() || tiff.GetBitsPerSample()[0] != 16)
    {
        // 8-bit lines widen one by one.
        std::vector<RGB16> line;
        std::vector<RGB16> scratch(columns);
        for (int y = 0; y < rows; ++y)
        {
            if (!tiff.GetLine(static_cast<std::uint32_t>(y), line) || line.size() != columns)
            {
                info.m_state = kLoadStateOther;
                return 0;
            }
            writer.ConvertPixels(line.data(), writer.StoredRow(y), columns, scratch.data());
            if (y % kProgressLines == 0 && !progress.Report(LineProgress(y, rows)))
                return 0;
        }
        return 1;
    }
    // 16-bit lines are read straight into the image's rows and converted
    // there, in bands of rows on all cores (the reads and the conversion of
    // a row do not depend on the thread); this thread reports the progress
    // as the bands finish. A band is read a few rows at a time, as many as
    // fit in a core's own cache beside the tables, and those rows are
    // hashed and converted right after their read, while they are still
    // there: a whole band read at once has left the cache before its first
    // row is converted. The rows of a read are all hashed first, straight
    // after the read that has just written them, and only then converted:
    // a row hashed after the conversion of the one before it (whose table
    // lookups crowd the cache) costs the hash half as much again.
    const std::size_t rowBytes = columns * sizeof(RGB16);
    const int rowsPerRead = static_cast<int>(
        std::clamp<std::size_t>(kTiffReadBytes / rowBytes, 1, kTiffBandRows));
    const bool hashing = IsSampleDigestTaken();
    tiff.AdviseAllLinesSoon();
    std::atomic<bool> readFailed{false};
    std::atomic<std::uint64_t> digest{0};
    const int bands = (rows + kTiffBandRows - 1) / kTiffBandRows;
    const bool loaded = RunBands(
        bands, 0,
        [&](int, int band) {
            const int first = band * kTiffBandRows;
            const int end = std::min(rows, first + kTiffBandRows);
            std::vector<RGB16> scratch(columns);
            std::uint64_t bandDigest = 0;
            for (int part = first; part < end; part += rowsPerRead)
            {
                const int count = std::min(rowsPerRead, end - part);
                if (!tiff.ReadLines16(static_cast<std::uint32_t>(part),
                                      static_cast<std::uint32_t>(count), writer.StoredRow(part)))
                {
                    readFailed = true;
                    return;
                }
                if (hashing)
                {
                    for (int y = part; y < part + count; ++y)
                        bandDigest += SampleRowDigest(y, writer.StoredRow(y), rowBytes);
                }
                for (int y = part; y < part + count; ++y)
                    writer.ConvertPixels(writer.StoredRow(y), writer.StoredRow(y), columns,
                                         scratch.data());
            }
            digest.fetch_add(bandDigest, std::memory_order_relaxed);
        },
        [&](int band) {
            return !readFailed.load() &&
                   progress.Report(LineProgress(band * kTiffBandRows, rows));
        });
    if (!loaded)
    {
        if (readFailed.load())
            info.m_state = kLoadStateOther;
        return 0;
    }
    if (hashing)
        info.m_samplesDigest = digest.load();
    return 1;
}

int LoadTiff16(CImageFileInfo& info, ProbedImageFile& opened, CRGBImage& image,
               const CRGBGammaTable* tables, const CRGBMatrix* matrix, Progress progress)
{
    CTiffFile tiff;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const bool open = opened.IsOpen() ? tiff.OpenFile(opened.ReleaseTiffFile())
                                      : tiff.Open(info.m_path, CTiffFile::kModeRead);
    if (!open || !tiff.ReadHeader() || !tiff.GetSize(width, height) || info.m_width < 1 ||
        info.m_height < 1 || width != static_cast<std::uint32_t>(info.m_width) ||
        height != static_cast<std::uint32_t>(info.m_height))
    {
        info.m_state = kLoadStateOther;
        return 0;
    }
    // The image and the reader's rows must fit in what the system can give.
    if (!ImageFitsInMemory(kTiff16ReaderBytes +
                           WorkingImageBytes(image, info.m_width, info.m_height)))
    {
        info.m_state = kLoadStateNoMemory;
        return 0;
    }
    EmptiedUnlessKept taken(image);
    if (!CreateImage(image, info.m_width, info.m_height))
    {
        info.m_state = kLoadStateNoMemory;
        return 0;
    }
    // No half image is left behind (a file cut short while it was read, a
    // cancel).
    if (ReadTiffRows(info, tiff, image, tables, matrix, progress) != 1)
        return 0;
    return taken.Kept();
}

} // namespace

int LoadTiffImage(CImageFileInfo& info, CRGBImage& image, const CRGBGammaTable* tables,
                  const CRGBMatrix* matrix, Progress progress)
{
    ProbedImageFile none;
    return LoadTiff16(info, none, image, tables, matrix, progress);
}

namespace {

// A JPEG of this many pixels or more takes long enough to decode (some
// tenths of a second at 24 megapixels) for a first look to be worth its
// second, reduced decode.
constexpr std::int64_t kFirstLookMinimumPixels = 4'000'000;

// A JPEG's compressed data is seldom under a byte per 128 pixels: a
// picture of one flat colour, baseline with the usual tables, takes 4 bytes
// a 16 x 16 block (a byte per 64 pixels), a photograph 5 to 50 times that.
// Thinner data is a damaged file's (a few hundred bytes claiming 30000 x
// 20000 pixels) or that of a flat picture made progressive or with tables
// of its own.
constexpr std::uint64_t kThinJpegPixelsPerByte = 128;

std::atomic<FirstLookOrder> g_firstLookOrder{FirstLookOrder::AsTheyCome};

// The first look of a JPEG load: the file is decoded at 1/8 of its size
// (libjpeg scales while it decodes the DCT blocks, so this costs a fraction
// of the full decode) and converted as the working image will be. It reads
// all of the compressed data. For a file whose data is thin for its size
// it is taken before anything of the image's full size (also in a load
// that shows no look, a batch's): a file whose data ends early is refused
// there, for the memory of a small image, instead of by the full decode
// beside a working image of gigabytes. A multi-scan (progressive) file's
// look is taken before the full decode too, where one is shown: the decode
// of such a file holds the coefficients of the whole image whatever its
// output scale, and two of those side by side would cost as much again as
// the look is worth. Unless the file is thin, that look reads only the
// first scans, which hold every block's DC (all that 1/8 of the size
// shows): it comes after a small part of the file and costs the full
// decode little time. A progressive file cut after those scans shows its
// look and is then refused by the full decode. For any other it
// is taken on a thread of its own beside the full decode, which it would
// otherwise delay (a damaged one is refused by the full decode, its working
// image at most 6 x 128 times the file's size). The first of the
// load's progress reports after the look is ready, which come on the
// loading thread, hands it to the listener once the load's own progress
// has said to go on. Nothing is handed over once a report has asked to
// stop, nor after the load (Finish). Which of the two decodes beside each
// other ends first is the machine's affair, unless an order is set
// (SetFirstLookOrder): then one side waits for the other.
class FirstLook final : public IProgressSink
{
public:
    FirstLook(const FirstLookSink& sink, Progress progress) : m_sink(sink), m_progress(progress) {}
    ~FirstLook() override { Finish(); }
    FirstLook(const FirstLook&) = delete;
    FirstLook& operator=(const FirstLook&) = delete;

    // Starts the look of a large JPEG: shown when the load has a listener
    // and a progress, else (a batch) taken only to check a file whose data
    // is thin. 1: the load goes on; 0: the progress asked to stop while a
    // look was taken first; -1: a look taken first found the file cannot be
    // decoded (its data ends early, it is of a kind the decoder refuses,
    // or it cannot fit in memory: NoRoom), as its full decode could not be
    // either.
    int Start(const CImageFileInfo& info, bool multiScan, const CRGBGammaTable* tables,
              const CRGBMatrix* matrix)
    {
        const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(info.m_width, 0)) *
                                     static_cast<std::uint64_t>(std::max(info.m_height, 0));
        if (info.m_type != kImageFileJpeg ||
            pixels < static_cast<std::uint64_t>(kFirstLookMinimumPixels))
            return 1;
        m_shown = m_sink && m_progress;
        platform::FileStatus status;
        const bool thin = !platform::ReadFileStatus(info.m_path, status) ||
                          status.size < pixels / kThinJpegPixelsPerByte;
        // A multi-scan (progressive) file's decode holds a coefficient
        // buffer of the whole image at any output scale: its look is taken
        // before the full decode rather than beside it, so that one such
        // buffer is held at a time.
        if (thin || (m_shown && multiScan))
        {
            // The look of a progressive file that is not thin is only shown:
            // it is read from the file's first scans, not whole.
            m_early = !thin;
            // On a thread of its own while the progress hears 0.
            const bool goOn = RunWhileReporting(
                m_progress, [] { return 0.0; }, [&] { Decode(info.m_path, tables, matrix); });
            if (!goOn)
                return 0;
            return m_decoded ? 1 : -1;
        }
        if (!m_shown)
            return 1;
        m_order = g_firstLookOrder.load();
        m_loadingThread = std::this_thread::get_id();
        try
        {
            m_thread = std::thread([this, path = info.m_path, tables, matrix] {
                Decode(path, tables, matrix);
                Settle([this] { m_lookDecodeOver = true; });
            });
        }
        catch (const std::system_error&)
        {
            // No thread: the load goes on without a first look.
        }
        return 1;
    }

    // On the full decode's thread before it starts: held while the order
    // is LookFirst until the look is handed over or cannot be (the reports
    // that hand it over go on on the loading thread meanwhile; a decode
    // run on the loading thread itself is not held).
    void AwaitTurn()
    {
        if (m_order != FirstLookOrder::LookFirst || !m_thread.joinable() ||
            std::this_thread::get_id() == m_loadingThread)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_settled.wait(lock, [this] {
            return m_handed || m_stopped || m_over ||
                   (m_lookDecodeOver && !m_ready.load(std::memory_order_acquire));
        });
    }
    // On the loading thread once the full decode has ended: a look held
    // for the order FullDecodeFirst may be offered now (no report comes
    // after this to hand it over).
    void FullDecodeOver()
    {
        Settle([this] { m_fullDecodeOver = true; });
    }

    // A look taken first (Start's -1) found that the picture and its
    // decoder's buffers cannot fit in memory. DecoderBytes() is what those
    // buffers need (the full decode's are the same).
    bool NoRoom() const { return m_decoderBytes > 0; }
    std::uint64_t DecoderBytes() const { return m_decoderBytes; }

    // The handle the rest of the load reports through.
    Progress Watched()
    {
        return m_thread.joinable() || m_ready.load(std::memory_order_acquire) ? Progress(*this)
                                                                              : m_progress;
    }
    // The load is over: nothing more is handed over.
    void Finish()
    {
        Settle([this] { m_over = true; });
        if (m_thread.joinable())
            m_thread.join();
    }

    // The load's own progress answers first: a report that asks to stop
    // hands nothing over, however early the look was ready.
    bool Report(double value) override
    {
        const bool goOn = m_progress.Report(value);
        HandOver(goOn);
        return goOn;
    }
    bool Report(std::int64_t done, std::int64_t total) override
    {
        const bool goOn = m_progress.Report(done, total);
        HandOver(goOn);
        return goOn;
    }

private:
    void Decode(const std::string& path, const CRGBGammaTable* tables, const CRGBMatrix* matrix)
    {
        CImageEx display;
        std::uint64_t noRoom = 0;
        m_decoded = m_early ? display.LoadEarlyLook(path, &noRoom)
                            : display.Load(path, 1, {}, &noRoom);
        m_decoderBytes = noRoom;
        if (!m_decoded || !m_shown || m_over)
            return;
        const CRect whole(0, 0, display.GetWidth(), display.GetHeight());
        if (!m_reduced.Create(display.GetWidth(), display.GetHeight()) ||
            !m_reduced.LoadFromDIB(display, whole, whole, tables, matrix))
            return;
        // (An order other than AsTheyCome is only ever taken for a look
        // decoded beside the full decode.)
        if (m_order == FirstLookOrder::FullDecodeFirst)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_settled.wait(lock, [this] { return m_fullDecodeOver || m_over; });
        }
        m_ready.store(true, std::memory_order_release);
    }

    // A report that asks to stop hands nothing over, however early the
    // look was ready.
    void HandOver(bool goOn)
    {
        if (!goOn)
            Settle([this] { m_stopped = true; });
        if (m_handed || m_over || m_stopped || !m_ready.load(std::memory_order_acquire))
            return;
        m_sink(m_reduced);
        Settle([this] { m_handed = true; });
    }

    // Changes the state a held side waits on, and wakes it.
    template <typename Change> void Settle(Change change)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            change();
        }
        m_settled.notify_all();
    }

    const FirstLookSink& m_sink;
    Progress m_progress;
    CRGBImage m_reduced;
    bool m_shown = false;   // the look goes to the listener
    bool m_early = false;   // read from a progressive file's first scans only
    bool m_decoded = false; // read only once the decode's thread is joined
    std::uint64_t m_decoderBytes = 0; // likewise: a look that found no room, its decoder's need
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_over{false};
    bool m_handed = false;
    bool m_stopped = false;
    // The order of the two decodes, and what a side held for it waits on
    // (under the mutex).
    FirstLookOrder m_order = FirstLookOrder::AsTheyCome;
    std::thread::id m_loadingThread;
    std::mutex m_mutex;
    std::condition_variable m_settled;
    bool m_lookDecodeOver = false;
    bool m_fullDecodeOver = false;
    std::thread m_thread;
};

// The rows of a codec's decode converted into the working image while the
// decode goes on: the decoder fills the bands of a small ring, and threads
// of their own widen each band's rows to 16 bits and convert them through
// the loader's tables and matrix into the image (a row's result does not
// depend on the thread that converts it). No 8-bit copy of the whole image
// is held, and the conversion costs the load only its last band. Begin
// refuses a size other than the probe's, and makes the image: its buffer
// is kept when the pixel count is its own, else given up first (one image
// held at a time) and made anew without clearing, every row being written.
class WorkingRows final : public IDecodedRows
{
public:
    WorkingRows(CRGBImage& image, int width, int height, const CRGBGammaTable* tables,
                const CRGBMatrix* matrix)
        : m_image(image), m_width(width), m_height(height), m_tables(tables), m_matrix(matrix),
          // Read here, on the loader's thread, whose count the caller may
          // have set: one thread converts on the decoding thread itself.
          m_converters(std::min(kMostConverters, std::max(GetRowThreadCount() - 1, 0)))
    {}
    ~WorkingRows() override { Finish(); }
    WorkingRows(const WorkingRows&) = delete;
    WorkingRows& operator=(const WorkingRows&) = delete;

    bool Begin(int width, int height, float, float) override
    {
        m_began = true;
        if (width != m_width || height != m_height || width <= 0 || height <= 0)
            return false;
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const bool reuse = !m_image.IsEmpty() && m_image.GetPixelCount() == count;
        if (!reuse)
            m_image = CRGBImage();
        if (!(reuse ? m_image.Create(width, height) : m_image.CreateForOverwrite(width, height)))
        {
            m_outOfMemory = true;
            return false;
        }
        m_writer.emplace(m_image, m_tables, m_matrix);
        try
        {
            m_bands.resize(kRingBands);
            for (std::size_t i = 0; i < m_bands.size(); ++i)
                m_free.push_back(i);
            m_line.resize(PiecePixels());
            m_scratch.resize(m_line.size());
            if (m_hashing)
                m_hasher.emplace();
        }
        catch (const std::bad_alloc&)
        {
            m_outOfMemory = true;
            return false;
        }
        for (int i = 0; i < m_converters; ++i)
        {
            try
            {
                m_threads.emplace_back([this] { ConvertReady(); });
            }
            catch (const std::system_error&)
            {
                // Fewer threads; none: the decoding thread converts.
                break;
            }
        }
        return true;
    }

    std::uint8_t* Rows(int first, int count, std::size_t& pitch) override
    {
        pitch = static_cast<std::size_t>(m_width) * 3;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_failed || !m_free.empty(); });
        if (m_failed)
            return nullptr;
        m_filling = m_free.back();
        m_free.pop_back();
        Band& band = m_bands[m_filling];
        band.first = first;
        band.count = count;
        try
        {
            band.bytes.resize(static_cast<std::size_t>(count) * pitch);
        }
        catch (const std::bad_alloc&)
        {
            m_failed = true;
            m_outOfMemory = true;
            return nullptr;
        }
        return band.bytes.data();
    }

    bool Written(int, int) override
    {
        if (m_threads.empty())
        {
            Convert(m_bands[m_filling], m_line, m_scratch, m_hasher ? &*m_hasher : nullptr);
            m_converted += m_bands[m_filling].count;
            m_free.push_back(m_filling);
            return true;
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ready.push_back(m_filling);
        }
        m_work.notify_one();
        return true;
    }

    // Waits for the bands handed over; true when every row of the image has
    // been converted.
    bool Finish()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
        m_writer.reset();
        return !m_failed && m_converted == m_height;
    }

    bool OutOfMemory() const { return m_outOfMemory; }
    // The digest of the rows converted (SampleDigest.h), the whole image's
    // once Finish has seen every row; none where digests are not taken.
    std::optional<std::uint64_t> Digest() const
    {
        return m_hashing ? std::optional<std::uint64_t>(m_digest.load()) : std::nullopt;
    }
    // The decode got as far as the image: it may have been given up.
    bool Began() const { return m_began; }

    // The working image: 6 bytes a pixel, less what the image given holds
    // already (Begin gives it up, or keeps it when the count is the same).
    std::uint64_t ImageBytes(int width, int height) const override
    {
        return WorkingImageBytes(m_image, width, height);
    }
    void NoRoom(std::uint64_t) override { m_outOfMemory = true; }

private:
    // Bands in the ring: enough for the converters to be at work on some
    // while the decoder fills the next.
    static constexpr std::size_t kRingBands = 8;
    // Three keep up with the decode of a photograph through the input
    // profile's tables and matrix: two left the decoder waiting for a free
    // band (a 24-megapixel JPEG: several milliseconds of a tenth of a
    // second), and then anything more the converters do, such as the
    // samples' digest, lengthened the load by as much.
    static constexpr int kMostConverters = 3;
    // Pixels of a row widened and converted at a time: 4032 bytes of the
    // decoder's row, with their 16-bit widening, the tables' results and
    // the image's pixels, in a core's first-level cache.
    static constexpr std::size_t kPiecePixels = 1344;

    struct Band
    {
        std::vector<std::uint8_t> bytes;
        int first = 0;
        int count = 0;
    };

    std::size_t PiecePixels() const
    {
        return std::min(static_cast<std::size_t>(m_width), kPiecePixels);
    }

    // The band's rows into the image, a piece of a row at a time (line and
    // scratch hold a piece), each piece hashed first when the digest is
    // taken (hasher given). The decoder has written the rows on another
    // core: the hash of a piece fetches it into this core's first-level
    // cache, where its widening and conversion read it, and while a piece
    // is converted the next one is brought in. A whole row hashed first
    // costs about twice as much: the hash waits for every byte of it to
    // come from the other core.
    void Convert(const Band& band, std::vector<RGB16>& line, std::vector<RGB16>& scratch,
                 SampleRowHasher* hasher)
    {
        const std::size_t width = static_cast<std::size_t>(m_width);
        const std::size_t pitch = width * 3;
        std::uint64_t digest = 0;
        for (int r = 0; r < band.count; ++r)
        {
            const int y = band.first + r;
            const std::uint8_t* bgr = band.bytes.data() + static_cast<std::size_t>(r) * pitch;
            RGB16* const row = m_writer->StoredRow(y);
            if (hasher)
                hasher->Begin(y);
            for (std::size_t x = 0; x < width; x += line.size())
            {
                const std::size_t count = std::min(line.size(), width - x);
                if (hasher)
                    hasher->Add(bgr + 3 * x, 3 * count);
                WidenBgrLine(bgr + 3 * x, line.data(), count);
                m_writer->ConvertPixels(line.data(), row + x, count, scratch.data());
            }
            if (hasher)
                digest += hasher->End();
        }
        if (hasher)
            m_digest.fetch_add(digest, std::memory_order_relaxed);
    }

    void ConvertReady()
    {
        std::vector<RGB16> line;
        std::vector<RGB16> scratch;
        std::optional<SampleRowHasher> hasher;
        try
        {
            line.resize(PiecePixels());
            scratch.resize(line.size());
            if (m_hashing)
                hasher.emplace();
        }
        catch (const std::bad_alloc&)
        {
            Fail();
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_work.wait(lock, [this] { return m_closed || !m_ready.empty(); });
            if (m_ready.empty())
                return;
            const std::size_t index = m_ready.front();
            m_ready.pop_front();
            lock.unlock();
            Convert(m_bands[index], line, scratch, hasher ? &*hasher : nullptr);
            lock.lock();
            m_converted += m_bands[index].count;
            m_free.push_back(index);
            m_room.notify_one();
        }
    }

    void Fail()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_failed = true;
            m_outOfMemory = true;
        }
        m_room.notify_all();
    }

    CRGBImage& m_image;
    const int m_width;
    const int m_height;
    const CRGBGammaTable* m_tables;
    const CRGBMatrix* m_matrix;
    const int m_converters;
    std::optional<CWriteRGBImage> m_writer;
    std::vector<Band> m_bands;
    std::vector<std::size_t> m_free;
    std::deque<std::size_t> m_ready;
    std::size_t m_filling = 0;
    std::vector<RGB16> m_line;    // the decoding thread's, without converters
    std::vector<RGB16> m_scratch; // likewise
    std::optional<SampleRowHasher> m_hasher; // likewise, where the digest is taken
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_room; // a band is free, or the conversion failed
    std::condition_variable m_work; // a band is ready, or no more come
    int m_converted = 0;
    bool m_closed = false;
    bool m_failed = false;
    std::atomic<bool> m_outOfMemory{false};
    const bool m_hashing = IsSampleDigestTaken();
    std::atomic<std::uint64_t> m_digest{0};
    bool m_began = false; // the decoding thread's, read after it ended
};

// A JPEG record's file is one of more than one scan: from the header the
// probe left open, else from a probe of its own.
bool IsMultiScanJpegFile(const CImageFileInfo& info, const ProbedImageFile& opened)
{
    if (info.m_type != kImageFileJpeg)
        return false;
    if (opened.IsOpen())
        return opened.IsMultiScanJpeg();
    ImageProbeResult probe;
    ProbedImageFile file;
    ProbeImageFile(info.m_path, probe, &file);
    return file.IsMultiScanJpeg();
}

int LoadByCodec(CImageFileInfo& info, ProbedImageFile& opened, CRGBImage& image,
                const CRGBGammaTable* tables, const CRGBMatrix* matrix, Progress progress,
                const FirstLookSink& firstLook)
{
    // A large JPEG gives a first look, before its full decode when its data
    // is thin for its size (and is refused there when the look finds it
    // cannot be decoded; without a listener such a file is still looked
    // at), else while it decodes.
    const bool multiScan = IsMultiScanJpegFile(info, opened);
    std::optional<FirstLook> look;
    look.emplace(firstLook, progress);
    int looked = look->Start(info, multiScan, tables, matrix);
    if (looked < 0 && look->NoRoom() && !image.IsEmpty() &&
        FitsOnceGivenUp(look->DecoderBytes() + ImageBytes(info.m_width, info.m_height), image))
    {
        // A look taken before the full decode holds its decoder's buffers
        // beside the picture shown, which the new one replaces: where the
        // full decode (the same buffers and the new working image) fits in
        // that picture's memory, it is given up and the look taken again
        // there. Where it would not fit even then, the file is refused with
        // the picture shown untouched.
        look.reset();
        image = CRGBImage();
        look.emplace(firstLook, progress);
        looked = look->Start(info, multiScan, tables, matrix);
    }
    if (looked <= 0)
    {
        if (looked < 0)
            info.m_state = look->NoRoom() ? kLoadStateNoMemory : kLoadStateOther;
        return 0;
    }
    // The codec decodes the whole file in one call, apart from the
    // user-interface thread, which stays live meanwhile and follows the
    // share of the decode done (kept here by the decoding thread); a stop
    // asked there ends the decode at its next band.
    std::atomic<double> shareDecoded{0.0};
    std::atomic<bool> stopAsked{false};
    const Progress watched = look->Watched();
    ProgressFunction asked([watched, &stopAsked](double value) {
        const bool goOn = watched.Report(value);
        if (!goOn)
            stopAsked.store(true, std::memory_order_relaxed);
        return goOn;
    });
    ProgressFunction noteShare([&shareDecoded, &stopAsked](double share) {
        shareDecoded.store(share, std::memory_order_relaxed);
        return !stopAsked.load(std::memory_order_relaxed);
    });
    WorkingRows rows(image, info.m_width, info.m_height, tables, matrix);
    bool decoded = false;
    const bool goOn = RunWhileReporting(
        watched ? Progress(asked) : Progress(),
        [&shareDecoded] { return shareDecoded.load(std::memory_order_relaxed); },
        [&] {
            look->AwaitTurn();
            decoded = opened.IsOpen() ? DecodeImageRows(std::move(opened), rows, 0, noteShare)
                                      : DecodeImageRows(info.m_path, rows, 0, noteShare);
        });
    look->FullDecodeOver();
    const bool converted = rows.Finish();
    if (goOn && decoded && converted)
    {
        info.m_samplesDigest = rows.Digest();
        return 1;
    }
    // No half image is left behind; a file refused before the image was
    // taken leaves it as it was.
    if (rows.Began())
        image = CRGBImage();
    if (!goOn)
        return 0;
    info.m_state = rows.OutOfMemory() ? kLoadStateNoMemory : kLoadStateOther;
    return 0;
}

} // namespace

void SetFirstLookOrder(FirstLookOrder order)
{
    g_firstLookOrder.store(order);
}

int LoadImageByGdiplus(CImageFileInfo& info, CRGBImage& image, const CRGBGammaTable* tables,
                       const CRGBMatrix* matrix, Progress progress, const FirstLookSink& firstLook)
{
    ProbedImageFile none;
    return LoadByCodec(info, none, image, tables, matrix, progress, firstLook);
}

int DevelopDngImage(CImageFileInfo& info, CRGBImage& image, Progress progress)
{
    CDNGFile dng;
    if (!dng.Open(info.m_path) || dng.GetImageWidth() != static_cast<unsigned>(info.m_width) ||
        dng.GetImageHeight() != static_cast<unsigned>(info.m_height))
    {
        info.m_state = kLoadStateOther;
        return 0;
    }
    // Development goes through plane files, a few rows at a time in
    // memory; the working image must fit in what the system can give
    // before any of it starts.
    if (!ImageFitsInMemory(kDngDevelopBytes +
                           WorkingImageBytes(image, info.m_width, info.m_height)))
    {
        info.m_state = kLoadStateNoMemory;
        return 0;
    }
    if (!dng.Develop(progress))
    {
        // A file cut short or damaged while it is read is a damaged file.
        info.m_state =
            dng.GetErrorCode() == DngErrorCode::NoMemory ? kLoadStateNoMemory : kLoadStateOther;
        return 0;
    }

    info.m_state = kLoadStateOther;
    if (!image.Create(info.m_width, info.m_height))
    {
        info.m_state = kLoadStateNoMemory;
        return 0;
    }
    const int lineWidth = static_cast<int>(dng.GetOutputWidth());
    const int lines = static_cast<int>(dng.GetOutputHeight());
    const double start = dng.GetFinalProgress();
    // The developed lines must fit the image in the orientation's frame.
    const OrientationMap map = MapOrientation(dng.GetImageTags().orientation, lineWidth, lines);
    if (map.uprightWidth != image.GetWidth() || map.uprightHeight != image.GetHeight())
    {
        return 0;
    }

    std::vector<RGB16> line(static_cast<std::size_t>(lineWidth));
    CAccessRGBImage access(image); // holds the image locked while it is filled
    RGB16* const pixels = image.Lock();
    const std::ptrdiff_t first = map.Start(1, image.GetWidth());
    const std::ptrdiff_t column = map.ColumnStep(1, image.GetWidth());
    const std::ptrdiff_t row = map.RowStep(1, image.GetWidth());
    for (int n = 0; n < lines; ++n)
    {
        if (!dng.GetLine(static_cast<unsigned>(n), line.data()))
        {
            return 0;
        }
        PlaceRow<1>(line.data(), line.size(), pixels, first + n * row, column);
        if (n % kProgressLines == 0 &&
            !progress.Report(start + LineProgress(n, lines) * (1.0 - start)))
        {
            return 0;
        }
    }
    info.m_state = kLoadStateDone;
    return 1;
}

int DevelopRawImage(CImageFileInfo& info, CRGBImage& image, Progress progress,
                    bool showConverterProgress)
{
    if (!IsConvertibleRawFile(info.m_path))
    {
        info.m_state = kLoadStateOther;
        return 0;
    }
    std::string dngName =
        AddBackslash(GetDngOutputPath()) + GetFileTitleFromPath(info.m_path) + ".dng";
    MakeUniqueFileName(dngName);

    CDNGConverterManager converter;
    converter.m_converterPath = GetDNGConverterPath();
    converter.m_linear = false;
    converter.m_outputFolder = GetFolderFromPath(dngName);
    converter.m_outputName = GetFileNameFromPath(dngName);
    // Only a conversion whose progress is shown has a Cancel to press.
    if (showConverterProgress)
        converter.SetCancelFlag(g_converterCancel);
    if (!converter.Convert(info.m_path, showConverterProgress ? g_converterProgress : Progress()))
    {
        info.m_state =
            converter.GetStatus() == kDngConvExitCode ? kLoadStateConverter : kLoadStateOther;
        return 0;
    }
    if (!info.ReadInfo(dngName))
    {
        info.m_state = kLoadStateOther;
        return 0;
    }
    return DevelopDngImage(info, image, progress);
}

// The display rows of a JPEG saved at the image's own size. A worker thread
// converts them (the same pixels CopyRectConverted draws) into a ring of
// rows a little ahead of the encoder, so conversion and compression run side
// by side and no 8-bit copy of the whole image is made. The reader is made,
// and the image locked, on the calling thread; the worker only uses its
// const conversion, as CopyRectConvertedParallel's threads do. Progress
// and cancelling stay on the calling thread (in Row).
class ConvertedRows final : public JpegRowSource
{
public:
    ConvertedRows(CRGBImage& image, const CRGBMatrix* matrix, const CRGBGammaTable* tables,
                  ProgressRange& range)
        : m_reader(image, tables, matrix), m_range(range), m_width(image.GetWidth()),
          m_height(image.GetHeight())
    {
    }

    ~ConvertedRows() override
    {
        m_stop.store(true);
        m_held.store(INT_MAX / 2);
        m_held.notify_all();
        if (m_worker.joinable())
        {
            m_worker.join();
        }
    }

    ConvertedRows(const ConvertedRows&) = delete;
    ConvertedRows& operator=(const ConvertedRows&) = delete;

    bool Start()
    {
        if (!m_ring.Create(m_width, kRingRows))
        {
            return false;
        }
        try
        {
            m_worker = std::thread([this] { Convert(); });
        }
        catch (const std::system_error&)
        {
            return false;
        }
        return true;
    }

    bool Stopped() const { return m_stopped; }

    const std::uint8_t* Row(int y) override
    {
        if (!m_range.Step(y, m_height))
        {
            m_stopped = true;
            return nullptr;
        }
        // Rows above y are done with: the worker may reuse their slots.
        m_held.store(y);
        m_held.notify_one();
        for (int ready = m_ready.load(); ready <= y; ready = m_ready.load())
        {
            m_ready.wait(ready);
        }
        return m_ring.GetPixelAddress(0, y % kRingRows);
    }

private:
    static constexpr int kRingRows = 64;

    void Convert()
    {
        std::vector<RGB16> line(static_cast<std::size_t>(m_width));
        for (int r = 0; r < m_height; ++r)
        {
            for (int held = m_held.load(); r >= held + kRingRows; held = m_held.load())
            {
                m_held.wait(held);
            }
            if (m_stop.load())
            {
                return;
            }
            m_reader.ConvertPixels(&m_reader.GetStoredPixel(0, r), line.data(), line.size());
            CopyRGB16ToDIBLine(m_ring, line.data(), m_width, r % kRingRows, 0);
            m_ready.store(r + 1);
            m_ready.notify_one();
        }
    }

    const CReadRGBImage m_reader;
    ProgressRange& m_range;
    int m_width;
    int m_height;
    CImageEx m_ring;
    std::atomic<int> m_held{0};  // the row the encoder reads
    std::atomic<int> m_ready{0}; // rows converted
    std::atomic<bool> m_stop{false};
    bool m_stopped = false;
    std::thread m_worker;
};

int SaveImageByGdiplus(const CImageFileInfo& output, CRGBImage& image, const CRGBMatrix* matrix,
                       const CRGBGammaTable* tables, Progress progress)
{
    if (output.m_type == kImageFileJpeg && output.m_width == image.GetWidth() &&
        output.m_height == image.GetHeight() && output.m_width > 0 && output.m_height > 0)
    {
        ProgressRange range{progress, 0.0, 1.0};
        ConvertedRows rows(image, matrix, tables, range);
        if (!rows.Start())
        {
            return 0;
        }
        // The writer replaces the target in one piece: a failure (or a
        // cancel) leaves the old file as it was.
        errno = 0;
        platform::FileError error;
        if (SaveJpegFile(output.m_iccProfile, output.m_width, output.m_height, rows, output.m_path,
                         output.m_xResolution, output.m_yResolution, output.m_jpegQuality, &error))
        {
            return 1;
        }
        if (rows.Stopped())
        {
            return 0;
        }
        TellSaveFailure(error, output.m_path);
        return 0;
    }
    CImageEx display;
    if (!display.Create(output.m_width, output.m_height))
    {
        return 0;
    }
    ProgressRange range{progress, 0.0, 0.7};
    auto rows = RowsInto(range);
    const CRect src(0, 0, image.GetWidth(), image.GetHeight());
    const CRect dst(0, 0, output.m_width, output.m_height);
    if (!image.CopyRectConverted(display, src, dst, matrix, tables, rows, nullptr, nullptr))
    {
        return 0;
    }
    // The writer replaces the target in one piece: a failure leaves the
    // old file as it was.
    errno = 0;
    platform::FileError error;
    if (!SaveImageFile(output.m_iccProfile, output.m_type, display, output.m_path,
                       output.m_xResolution, output.m_yResolution, output.m_jpegQuality, &error))
    {
        TellSaveFailure(error, output.m_path);
        return 0;
    }
    return 1;
}

void TellSaveFailure(const platform::FileError& error, const std::string& path)
{
    ShowFileWriteError(error.Failed() ? error
                                      : platform::MakeFileError(path, platform::FileStep::Write));
}

bool OpenTiff16Output(CTiffFile& tiff, const CImageFileInfo& output)
{
    TiffNewHeader header;
    header.width = static_cast<std::uint32_t>(output.m_width);
    header.height = static_cast<std::uint32_t>(output.m_height);
    header.unit = 2;
    header.hRes = TiffWholeDpi(output.m_xResolution);
    header.vRes = TiffWholeDpi(output.m_yResolution);
    header.icc = output.m_iccProfile;
    header.rowsPerStrip = header.height;
    errno = 0;
    if (tiff.Open(output.m_path, CTiffFile::kModeWrite) && tiff.SetHeaderNew(header))
        return true;
    TellSaveFailure(tiff.WriteError(), output.m_path);
    return false;
}

int SaveTiff16(const CRGBGammaTable* tables, const CImageFileInfo& output, CRGBImage& image,
               Progress progress)
{
    if (output.m_width < 1 || output.m_height < 1 || image.GetWidth() != output.m_width ||
        image.GetHeight() != output.m_height)
    {
        return 0;
    }
    // A file that cannot be written is told like a failed rename; a cancel
    // is not.
    CTiffFile tiff;
    if (!OpenTiff16Output(tiff, output))
        return 0;
    std::vector<RGB16> line(static_cast<std::size_t>(output.m_width));
    {
        CReadRGBImage reader(image, tables, nullptr);
        for (int y = 0; y < output.m_height; ++y)
        {
            reader.SetCursor(0, y);
            reader.ReadLine(line.data(), line.size());
            errno = 0;
            if (!tiff.WriteLine(static_cast<std::uint32_t>(y), line))
            {
                TellSaveFailure(tiff.WriteError(), output.m_path);
                return 0;
            }
            if (y % kProgressLines == 0 && !progress.Report(LineProgress(y, output.m_height)))
            {
                return 0;
            }
        }
    }
    errno = 0;
    if (!tiff.Close())
    {
        TellSaveFailure(tiff.WriteError(), output.m_path);
        return 0;
    }
    return 1;
}

void MakeOutputFileName(int format, std::string& out, const std::string& path)
{
    const std::string folder = GetFolderFromPath(path);
    const std::string title = GetFileTitleFromPath(path);
    const char* ext = "";
    if (format == 0 || format == 1)
    {
        ext = ".tif";
    }
    else if (format == 2)
    {
        ext = ".jpg";
    }
    out = folder + title + ext;
}
