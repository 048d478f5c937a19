/*
 * Lays out pages of picture cells for the project's checked images, shows them in a preview from
 * cached renderings and prints them from freshly developed copies. Each image has one cell per
 * correction mode, stored entry-major in m_cells, and a background thread renders missing cells to
 * JPEG temporary files from a snapshot job, so it never reads m_cells. Finished renderings pass to
 * the GUI thread through m_handOver under m_handOverMutex, and a queued call to TakeFinishedCells
 * attaches them to their cells. Build must run first: it fills the entries and cells, starts the
 * worker and sets m_ready. Every later setting change stops the worker, collects what it finished,
 * recreates the affected cells and restarts it.
 */
#include "print/IndexImage.h"

#include "controls/support/DevicePainting.h"
#include "controls/support/WaitCursor.h"
#include "controls/widgets/ControlWidget.h"
#include "core/ImageEx.h"
#include "core/ImageFileProbe.h"
#include "core/PathUtils.h"
#include "core/Progress.h"
#include "core/TempFiles.h"
#include "correction/ProjectManage.h"
#include "platform/File.h"
#include "platform/Process.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// Where the worker writes its renderings: "idx" temporary files of the
// work folder, JPEG at quality level 1 (62): small files that decode fast.
constexpr std::string_view kCachePrefix = "idx";
constexpr int kCacheJpegLevel = 1;

// Frames of the cells and the placeholder of a cell not cached yet.
const QColor kFrameColor(128, 128, 128);
const QColor kPlaceholderColor(192, 192, 192);

// Text boxes, tenths of a millimetre: title band 5 mm, page number 4 mm,
// captions 3 mm, each with a font as high as its box.
constexpr int kTitleBox = 50;
constexpr int kPageNumberBox = 40;
constexpr int kCaptionBox = 30;

// Converts an edge-based rect into Qt's origin-and-size form; the size comes from CRect's own
// Width and Height, so right and bottom are never passed as coordinates.
QRect ToQRect(const CRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Truncates toward zero rather than rounding: 2.9 gives 2 and -2.9 gives -2, so scaled bands and
// offsets never grow past their exact value.
int Trunc(double v)
{
    return static_cast<int>(v);
}

// A one-pixel frame just inside r, as a frame brush draws it.
void FrameRect(QPainter& painter, const CRect& r, const QColor& colour)
{
    // An empty rect draws nothing, so zero-size cells get no frame at all.
    if (r.IsRectEmpty())
        return;
    const int w = r.Width();
    const int h = r.Height();
    painter.fillRect(QRect(r.left, r.top, w, 1), colour);
    // Right and bottom are exclusive edges, so the last row and column inside are one less: with
    // top 10 and bottom 20, the two horizontal lines fall on rows 10 and 19.
    painter.fillRect(QRect(r.left, r.bottom - 1, w, 1), colour);
    painter.fillRect(QRect(r.left, r.top, 1, h), colour);
    painter.fillRect(QRect(r.right - 1, r.top, 1, h), colour);
}

// The rows of an 8-bit image (blue, green, red) fitted into destination
// through a filter that does not alias (a cached cell of 512 pixels drawn
// 80 wide averages its pixels); the preview's page lies in the screen's own
// pixels, so the cell is drawn pixel for pixel.
void DrawImageEx(QPainter& painter, const CImageEx& image, const CRect& destination)
{
    // Wraps the image's own bits without copying them, so image must outlive rows, which it does
    // within this call; the pitch is passed so that padded rows are read correctly.
    const QImage rows(image.GetBits(), image.GetWidth(), image.GetHeight(), image.GetPitch(),
                      QImage::Format_BGR888);
    const QImage fitted =
        ResizedForScreen(rows, QSize(destination.Width(), destination.Height()));
    if (!fitted.isNull())
        painter.drawImage(QPoint(destination.left, destination.top), fitted);
}

} // namespace

// ---- CIndexCacheData ----------------------------------------------------

CIndexCacheData::~CIndexCacheData()
{
    // A cell deletes its cache file only while it counts the file as cached, so every rendering on
    // disk is owned by exactly one cell.
    if (m_cached)
        std::remove(m_cacheFile.c_str());
}

bool CIndexCacheData::SetCacheFile(const std::string& path)
{
    // Moving to another path deletes the old file; setting the same path again keeps it.
    if (m_cached && path != m_cacheFile)
        std::remove(m_cacheFile.c_str());
    m_cacheFile = path;
    // Counts as cached only when the path is non-empty and names an existing regular file; an
    // empty path clears the state, and the result tells the caller whether the file is usable.
    m_cached = !path.empty() && platform::IsRegularFile(path);
    return m_cached;
}

// ---- CIndexImage: model --------------------------------------------------

CIndexImage::CIndexImage(CProjectManage& project, QObject* parent)
    : QObject(parent), m_project(project)
{
}

CIndexImage::~CIndexImage()
{
    m_ready = false;
    // The worker must be joined before the hand-over list is emptied, because it pushes to that
    // list under the same mutex.
    JoinWorker();
    // What the worker handed over last belongs to no cell now.
    std::lock_guard lock(m_handOverMutex);
    // Renderings the worker finished after the last TakeFinishedCells would otherwise stay on disk
    // as orphaned temporary files.
    for (const FinishedCell& finished : m_handOver)
        std::remove(finished.file.c_str());
    m_handOver.clear();
}

std::size_t CIndexImage::CellIndex(int entry, int mode) const
{
    // Each entry has kIndexCorrectionModes consecutive slots; with three modes, entry 2 mode 1
    // would be slot 2 x 3 + 1 = 7.
    return static_cast<std::size_t>(entry) * kIndexCorrectionModes + static_cast<std::size_t>(mode);
}

const CIndexCacheData* CIndexImage::Cell(int entry, int mode) const
{
    // Out-of-range arguments give null rather than indexing past m_cells.
    if (entry < 0 || entry >= GetPathCount() || mode < 0 || mode >= kIndexCorrectionModes)
        return nullptr;
    return m_cells[CellIndex(entry, mode)].get();
}

std::unique_ptr<CIndexCacheData> CIndexImage::CreateCellData(int entry) const
{
    const Entry& e = m_entries[static_cast<std::size_t>(entry)];
    int width = 0;
    int height = 0;
    // Note the argument order: the cache height comes first, then the width, both derived from the
    // entry's pixel size; the new cell starts uncached.
    CalcIndexCacheSize(height, width, e.width, e.height);
    return std::make_unique<CIndexCacheData>(width, height);
}

bool CIndexImage::Build()
{
    WaitCursorGuard wait;
    // Stopping first also takes the worker's finished renderings into the old cells, which clear()
    // then destroys together with their files.
    StopCacheThread();
    m_cells.clear();
    m_entries.clear();
    const std::size_t checked = m_project.GetCheckedCount();
    for (std::size_t n = 0; n < checked; ++n)
    {
        const CImageFileInfo* item = m_project.GetCheckedItem(n);
        // Missing items and unconverted raw entries are skipped, so an entry's position can differ
        // from its checked index; each Entry keeps n for later calls into the project.
        if (!item || IsUnconvertedRawEntry(*item))
            continue;
        m_entries.push_back({n, item->m_path, item->m_width, item->m_height});
    }
    // One fresh, uncached slot per entry and mode.
    m_cells.resize(m_entries.size() * kIndexCorrectionModes);
    for (int e = 0; e < GetPathCount(); ++e)
        for (int mode = 0; mode < kIndexCorrectionModes; ++mode)
            m_cells[CellIndex(e, mode)] = CreateCellData(e);
    StartCacheThread();
    // Set after the worker starts; m_ready gates preview drawing, printing and the restarts
    // triggered by later setting changes.
    m_ready = true;
    return true;
}

void CIndexImage::SetPageLayout(int width, int height, int dpi)
{
    m_pageWidth = width;
    m_pageHeight = height;
    m_dpi = dpi;
}

bool CIndexImage::SetPage(int page)
{
    // The page already shown also returns false, and then the worker is not restarted.
    if (page < 1 || page > PageCount() || page == m_currentPage)
        return false;
    m_currentPage = page;
    // The restart hands the worker the new page's first cell, so the visible pictures are rendered
    // first.
    RestartCacheThread();
    return true;
}

bool CIndexImage::SetGrid(int columns, int rows)
{
    if (columns < kIndexGridMin || columns > kIndexGridMax || rows < kIndexGridMin ||
        rows > kIndexGridMax)
        return false;
    if (columns == Options.columns && rows == Options.rows)
        return true;
    // The first cell of the current page is computed under the old grid, before Options change: a
    // 4x4 grid on page 3 gives 16 x 2 = 32, and the page holding cell 32 under the new grid
    // becomes current. When that page is the current one, SetPage returns false and the worker
    // keeps its old start.
    const int first = CellsPerPage() * (m_currentPage - 1);
    Options.columns = columns;
    Options.rows = rows;
    SetPage(IndexPageOfCell(first, CellsPerPage()));
    return true;
}

bool CIndexImage::SetCorrectionMode(int mode)
{
    // Out-of-range modes are clamped to the nearest valid one instead of being rejected; false
    // means the clamped mode is already in use.
    mode = std::clamp(mode, 0, kIndexCorrectionModes - 1);
    if (mode == m_correctionMode)
        return false;
    m_correctionMode = mode;
    RestartCacheThread();
    return true;
}

void CIndexImage::SetParamFilePath(const std::string& path)
{
    if (path == m_paramFile)
        return;
    StopCacheThread();
    m_paramFile = path;
    for (int e = 0; e < GetPathCount(); ++e)
        m_cells[CellIndex(e, kIndexModeParamFile)] = CreateCellData(e);
    // Before Build has run, the worker is not started.
    if (m_ready)
        StartCacheThread();
}

void CIndexImage::SetDisplayProfile(std::shared_ptr<const CColorProfile> profile)
{
    // Pointers are compared, so passing the same object again is a no-op, while an equal profile
    // in a new object recreates every cell.
    if (profile == m_displayProfile)
        return;
    // A worker stopped for a print job stays stopped: the job starts it
    // again when it ends.
    const bool running = m_worker.joinable();
    StopCacheThread();
    m_displayProfile = std::move(profile);
    // Every mode's rendering used the display profile, so all cells are rebuilt.
    for (int e = 0; e < GetPathCount(); ++e)
        for (int mode = 0; mode < kIndexCorrectionModes; ++mode)
            m_cells[CellIndex(e, mode)] = CreateCellData(e);
    if (m_ready && running)
        StartCacheThread();
}

bool CIndexImage::IsParamFileReady() const
{
    // Other modes are always ready; parameter-file mode needs the file to exist.
    return m_correctionMode != kIndexModeParamFile || platform::IsRegularFile(m_paramFile);
}

// ---- The worker ----------------------------------------------------------

void CIndexImage::JoinWorker()
{
    if (!m_worker.joinable())
        return;
    // The flag is set before the wake-up so that a waiting worker sees it once it wakes.
    m_stop = true;
    {
        // The worker tests the flag under this lock before it waits, so
        // the wake-up cannot fall between its test and its wait.
        std::lock_guard lock(m_pauseMutex);
    }
    m_pauseWake.notify_all();
    m_worker.join();
    // Reset after the join so that the next worker does not start already stopped.
    m_stop = false;
}

void CIndexImage::StopCacheThread()
{
    JoinWorker();
    // After the join nothing more is handed over, so this call collects everything the stopped
    // worker produced; queued calls that arrive later find the list empty.
    TakeFinishedCells();
}

void CIndexImage::RestartCacheThread()
{
    StopCacheThread();
    if (m_ready)
        StartCacheThread();
}

void CIndexImage::StartCacheThread()
{
    // A no-op while a worker runs or when there are no entries, so callers may call it repeatedly.
    if (m_worker.joinable() || m_entries.empty())
        return;
    WorkerJob job;
    // The job is a snapshot of the entries, cache sizes and cached flags, because the GUI thread
    // may replace cells in m_cells while the worker runs.
    job.entries = m_entries;
    job.cacheSizes.reserve(m_entries.size());
    job.cached.resize(m_cells.size());
    for (int e = 0; e < GetPathCount(); ++e)
    {
        const CIndexCacheData* first = m_cells[CellIndex(e, 0)].get();
        // The size is read from the entry's mode-0 cell and stored as a rect at the origin, so
        // RenderCell reads the width and height back from right and bottom.
        job.cacheSizes.emplace_back(0, 0, first->CacheWidth(), first->CacheHeight());
        for (int mode = 0; mode < kIndexCorrectionModes; ++mode)
            job.cached[CellIndex(e, mode)] = m_cells[CellIndex(e, mode)]->IsCached();
    }
    job.mode = m_correctionMode;
    job.firstCell = CellsPerPage() * (m_currentPage - 1);
    job.paramFile = m_paramFile;
    job.display = m_displayProfile;
    m_stop = false;
    // The lambda is mutable so that the captured job can be moved on into RunWorker.
    m_worker = std::thread([this, job = std::move(job)]() mutable { RunWorker(std::move(job)); });
}

bool CIndexImage::PauseOrStop()
{
    std::unique_lock lock(m_pauseMutex);
    // Waits up to m_pause but returns true at once when m_stop is set, since the predicate is also
    // checked before waiting; on a timeout it returns false, so it serves as both the pause and
    // the stop test.
    return m_pauseWake.wait_for(lock, m_pause, [this] { return m_stop.load(); });
}

// The worker renders the current page first, then the pages after it and
// the whole list again from the top, then the other modes in turn; once
// everything is cached it keeps polling one cell a pause. A cell that fails
// stays uncached and is tried again on the next pass.
void CIndexImage::RunWorker(WorkerJob job)
{
    platform::LowerThreadPriority();
    const int count = static_cast<int>(job.entries.size());
    while (!m_stop)
    {
        int mode = job.mode;
        // c counts entries, not pages; a negative start is clamped to 0.
        int c = std::max(job.firstCell, 0);
        bool wrapped = false;
        while (c < count)
        {
            const std::size_t index = CellIndex(c, mode);
            // In parameter-file mode without the file, cells are passed over rather than failed,
            // and the file is checked again at each step.
            const bool passOver =
                mode == kIndexModeParamFile && !platform::IsRegularFile(job.paramFile);
            if (!passOver && !job.cached[index])
            {
                FinishedCell finished;
                if (RenderCell(job, c, mode, finished))
                {
                    // Marking the snapshot keeps this run from rendering the same cell twice; the
                    // real cell is updated only when the GUI thread takes the hand-over.
                    job.cached[index] = true;
                    {
                        std::lock_guard lock(m_handOverMutex);
                        m_handOver.push_back(std::move(finished));
                    }
                    QMetaObject::invokeMethod(
                        this, [this] { TakeFinishedCells(); }, Qt::QueuedConnection);
                }
            }
            // Checked after the rendering too, since a stop can cut that rendering short.
            if (m_stop)
                return;
            // With count 10 and a start at 4, the worker covers entries 4 to 9, wraps to 0 and
            // covers 0 to 9 again, then moves to the next mode, whose two full passes run from 0.
            // The inner loop ends only through a return.
            if (++c == count)
            {
                c = 0;
                if (!wrapped)
                    wrapped = true;
                else
                {
                    mode = (mode + 1) % kIndexCorrectionModes;
                    wrapped = false;
                }
            }
            // Each position costs one pause whether it was rendered or not, so once everything is
            // cached the worker only polls.
            if (PauseOrStop())
                return;
        }
        if (PauseOrStop())
            return;
    }
}

bool CIndexImage::RenderCell(const WorkerJob& job, int entry, int mode, FinishedCell& out)
{
    // Every report of the rendering goes to the dialog as a queued call and
    // answers whether to go on, so a stop cuts a rendering short.
    int posted = INT_MIN;
    auto report = [this, &posted](double value) {
        // Non-finite values post 0, and fractions are truncated by the cast.
        const int v = std::isfinite(value) ? static_cast<int>(value) : 0;
        // Only changed values are posted, so repeated reports of the same value do not flood the
        // GUI thread's event queue.
        if (v != posted)
        {
            posted = v;
            QMetaObject::invokeMethod(
                this, [this, v] { emit cacheProgress(v); }, Qt::QueuedConnection);
        }
        return !m_stop.load();
    };
    ProgressFunction sink(report);
    PrintDevelopProgress progress;
    progress.load = sink;
    // Loading and every step share the same sink, so all of them report to the dialog and can be
    // stopped.
    for (Progress& step : progress.steps)
        step = sink;

    const Entry& e = job.entries[static_cast<std::size_t>(entry)];
    const CRect& size = job.cacheSizes[static_cast<std::size_t>(entry)];
    std::unique_ptr<CImageEx> image =
        m_project.DevelopImageForPrint(e.checkedIndex, size.right, size.bottom, mode, job.paramFile,
                                       true, nullptr, &progress, job.display.get());
    // A stop during development discards the result even when an image came back.
    if (!image || image->IsNull() || m_stop)
        return false;

    std::string path;
    if (!CreateTempFile(kCachePrefix, path))
        return false;
    if (!SaveImageFile({}, kImageFileJpeg, *image, path, 0.0f, 0.0f, kCacheJpegLevel))
    {
        // A partly written file is deleted so that no temporary file is left behind.
        std::remove(path.c_str());
        return false;
    }
    out.entry = entry;
    out.mode = mode;
    out.file = std::move(path);
    // The rendered size is recorded for cells that have no size yet.
    out.width = image->GetWidth();
    out.height = image->GetHeight();
    return true;
}

void CIndexImage::TakeFinishedCells()
{
    std::vector<FinishedCell> taken;
    {
        std::lock_guard lock(m_handOverMutex);
        // Swapping under the lock keeps it held only briefly; the files are handled outside it.
        taken.swap(m_handOver);
    }
    for (FinishedCell& finished : taken)
    {
        CIndexCacheData* cell = nullptr;
        if (finished.entry >= 0 && finished.entry < GetPathCount() && finished.mode >= 0 &&
            finished.mode < kIndexCorrectionModes)
            cell = m_cells[CellIndex(finished.entry, finished.mode)].get();
        // A cell that no longer exists, or one already cached, does not take the file, and the
        // file is deleted so that it does not leak.
        if (!cell || cell->IsCached())
        {
            std::remove(finished.file.c_str());
            continue;
        }
        // A cell without a size takes the size of the rendering it receives.
        if (cell->CacheWidth() <= 0 || cell->CacheHeight() <= 0)
            cell->SetCacheSize(finished.width, finished.height);
        // Only cells of the current mode are on screen, so only they announce themselves.
        if (cell->SetCacheFile(finished.file) && finished.mode == m_correctionMode)
            emit cellReady(finished.entry);
    }
}

// ---- Drawing -------------------------------------------------------------

CRect CIndexImage::GetCellRect(const CRect& target, int n) const
{
    // IndexCellRect places the cell relative to the target's origin, so the result is shifted by
    // the target's top-left corner.
    CRect r = IndexCellRect(Options, m_dpi, m_pageHeight, target.Width(), target.Height(), n);
    r.left += target.left;
    r.right += target.left;
    r.top += target.top;
    r.bottom += target.top;
    return r;
}

void CIndexImage::DrawTitleBand(QPainter& painter, const CRect& target)
{
    const IndexBands bands = IndexPageBands(Options, m_dpi);
    // Page units are scaled to target pixels; a zero page height gives 0, which collapses the
    // band.
    const double sy =
        m_pageHeight > 0 ? static_cast<double>(target.Height()) / m_pageHeight : 0.0;
    // The band starts a small fixed offset below the top, scaled like the band itself.
    const int top = target.top + Trunc(2 * sy);
    const CRect band(target.left, top, target.right, top + Trunc(bands.title * sy));
    DrawScaledText(painter, QString::fromStdString(Title), Qt::AlignCenter,
                   IndexBoxTenthMM(m_pageWidth, m_dpi), kTitleBox, band, kTitleBox);
}

bool CIndexImage::DrawPage(bool preview, QPainter& painter, const CRect& target, int page,
                           bool& cancelled, IIndexPageProgress* progress)
{
    cancelled = false;
    // The guard restores the painter's state on every return, early returns included.
    const PainterStateGuard scope(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.fillRect(ToQRect(target), Qt::white);

    const double sx = m_pageWidth > 0 ? static_cast<double>(target.Width()) / m_pageWidth : 0.0;
    const double sy =
        m_pageHeight > 0 ? static_cast<double>(target.Height()) / m_pageHeight : 0.0;
    const IndexBands bands = IndexPageBands(Options, m_dpi);

    if (Options.title)
        DrawTitleBand(painter, target);
    if (Options.pageNumber)
    {
        // The page-number band sits the same scaled offset above the bottom edge.
        const int bottom = target.bottom - Trunc(2 * sy);
        const CRect band(target.left, bottom - Trunc(bands.footer * sy), target.right, bottom);
        DrawScaledText(painter, QStringLiteral("%1 / %2").arg(page).arg(PageCount()),
                       Qt::AlignCenter, IndexBoxTenthMM(m_pageWidth, m_dpi), kPageNumberBox,
                       band, kPageNumberBox);
    }

    const int n = CellsPerPage();
    const int count = GetPathCount();
    const int captionHeight = Trunc(bands.caption * sy);
    for (int i = 0; i < n; ++i)
    {
        // long long keeps (page - 1) x n from overflowing an int; a page below 1 gives negative
        // positions, which are skipped but still framed.
        const long long j = static_cast<long long>(page - 1) * n + i;
        const CRect r = GetCellRect(target, i);
        if (j >= 0 && j < count)
        {
            const Entry& e = m_entries[static_cast<std::size_t>(j)];
            const std::string name = GetFileNameFromPath(e.path);
            if (progress)
                progress->SetFileName(name);
            if (!DrawCell(r, preview, painter, static_cast<int>(j), progress))
            {
                // A failed cell is counted as cancelled only when the progress object reports that
                // it took a cancel.
                cancelled = progress && progress->CancelTaken();
                return false;
            }
            // Captions run below the picture, one line each.
            const int box = IndexBoxTenthMM(sx > 0.0 ? r.Width() / sx : 0.0, m_dpi);
            int top = r.bottom;
            if (Options.fileName)
            {
                const int lineTop = r.bottom + Trunc(2 * sy);
                const CRect line(r.left, lineTop, r.right, lineTop + captionHeight);
                DrawScaledText(painter, QString::fromStdString(name),
                               Qt::AlignLeft | Qt::AlignVCenter, box, kCaptionBox, line,
                               kCaptionBox);
                // The size line follows the file-name line when that line is shown, and otherwise
                // the picture's bottom edge.
                top = line.bottom;
            }
            if (Options.imageSize)
            {
                const CRect line(r.left, top, r.right, top + captionHeight);
                DrawScaledText(painter, QStringLiteral("%1 x %2").arg(e.width).arg(e.height),
                               Qt::AlignLeft | Qt::AlignTop, box, kCaptionBox, line,
                               kCaptionBox);
            }
            // A progress object that refuses to go on after a cell ends the page as cancelled.
            if (progress && !progress->CellDone())
            {
                cancelled = true;
                return false;
            }
        }
        // Empty positions of the last page get their frame too.
        if (Options.frame)
            FrameRect(painter, r, kFrameColor);
    }
    return true;
}

bool CIndexImage::DrawCell(const CRect& r, bool preview, QPainter& painter, int entry,
                           IIndexPageProgress* progress)
{
    // An invalid entry returns false, which DrawPage treats as a stop.
    if (entry < 0 || entry >= GetPathCount())
        return false;
    return preview ? DrawPreviewCell(r, painter, entry)
                   : DrawPrintedCell(r, painter, entry, progress);
}

bool CIndexImage::DrawPreviewCell(const CRect& r, QPainter& painter, int entry)
{
    std::unique_ptr<CIndexCacheData>& slot = m_cells[CellIndex(entry, m_correctionMode)];
    // A slot left empty is recreated on demand, uncached.
    if (!slot)
        slot = CreateCellData(entry);
    const CIndexCacheData& cell = *slot;
    const CRect fitted = FitRectToAspect(r, cell.CacheWidth(), cell.CacheHeight());

    CImageEx pixels;
    // A missing or unreadable file falls through to the placeholder, so the preview never fails
    // for a valid entry.
    if (cell.IsCached() && pixels.Load(cell.CacheFile()) && !pixels.IsNull())
    {
        DrawImageEx(painter, pixels, fitted);
        return true;
    }
    // Not cached yet, or the file cannot be read: a grey frame with both
    // diagonals.
    if (!fitted.IsRectEmpty())
    {
        const PainterStateGuard scope(painter);
        FrameRect(painter, fitted, kPlaceholderColor);
        painter.setPen(QPen(kPlaceholderColor, 0));
        // Ending one pixel short of right and bottom keeps both diagonals inside the frame.
        painter.drawLine(fitted.left, fitted.top, fitted.right - 1, fitted.bottom - 1);
        painter.drawLine(fitted.left, fitted.bottom - 1, fitted.right - 1, fitted.top);
    }
    return true;
}

bool CIndexImage::DrawPrintedCell(const CRect& r, QPainter& painter, int entry,
                                  IIndexPageProgress* progress)
{
    const Entry& e = m_entries[static_cast<std::size_t>(entry)];
    IndexPrintPlacement place = PlacePrintedPicture(r, e.width, e.height);
    if (place.destination.IsRectEmpty())
    {
        // A record without its size: developed to fill the cell.
        if (r.IsRectEmpty())
            return false;
        place = {r, r.Width(), r.Height()};
    }
    // Without a cell painter nothing can be printed, and the page stops.
    if (!m_cellPainter)
        return false;
    CRGBImage image;
    LogColorSpace colorSpace;
    if (!m_project.DevelopPrintCopy(e.checkedIndex, place.developWidth, place.developHeight,
                                    m_correctionMode, m_paramFile, false,
                                    progress ? progress->StepProgress() : nullptr,
                                    progress ? progress->DevelopProgress() : nullptr, image,
                                    colorSpace) ||
        image.IsEmpty())
        return false;
    return m_cellPainter->DrawCell(painter, image, colorSpace, place.destination);
}

void CIndexImage::DrawPreviewPage(QPainter& painter, const CRect& target)
{
    // Nothing is drawn before Build has run.
    if (!m_ready)
        return;
    bool cancelled = false;
    // The preview has no progress object, so it never cancels and the flag is ignored.
    DrawPage(true, painter, target, m_currentPage, cancelled, nullptr);
}

void CIndexImage::DrawTitle(QPainter& painter, const CRect& target)
{
    if (!Options.title)
        return;
    const PainterStateGuard scope(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    DrawTitleBand(painter, target);
}

void CIndexImage::DrawCellIfShown(QPainter& painter, const CRect& target, int j)
{
    const int n = CellsPerPage();
    // Draws only when j falls on the current page; the zero check keeps the division safe. With 12
    // cells per page, j = 25 is on page 25 / 12 + 1 = 3, at position 1.
    if (n == 0 || j < 0 || j >= GetPathCount() || j / n + 1 != m_currentPage)
        return;
    const PainterStateGuard scope(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    DrawCell(GetCellRect(target, j % n), true, painter, j, nullptr);
}

bool CIndexImage::PrintPage(QPainter& painter, int page, bool& cancelled,
                            IIndexPageProgress* progress)
{
    cancelled = false;
    if (!m_ready)
        return false;
    // The target is the page itself, so both scales are 1.
    return DrawPage(false, painter, CRect(0, 0, m_pageWidth, m_pageHeight), page, cancelled,
                    progress);
}

// ---- Text ------------------------------------------------------------------

void DrawScaledText(QPainter& painter, const QString& text, int flags, int boxWidth, int boxHeight,
                    const CRect& destination, int fontHeight)
{
    // A box or destination without area draws nothing.
    if (boxWidth <= 0 || boxHeight <= 0 || destination.IsRectEmpty())
        return;
    // The text is drawn into a box of fixed size and then scaled to the destination, so its size
    // follows the destination rather than the device resolution.
    QImage box(boxWidth, boxHeight, QImage::Format_RGB32);
    box.fill(Qt::white);
    {
        QPainter p(&box);
        QFont font = QGuiApplication::font();
        font.setPixelSize(std::max(1, fontHeight));
        font.setWeight(QFont::ExtraLight);
        p.setFont(font);
        p.setPen(Qt::black);
        // Text too wide for the box is cut with a trailing ellipsis, so it stays on one line.
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, boxWidth);
        p.drawText(QRect(0, 0, boxWidth, boxHeight), flags | Qt::TextSingleLine, shown);
    }
    // drawImage stretches the box to fill the destination exactly.
    painter.drawImage(ToQRect(destination), box);
}
