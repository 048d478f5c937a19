#include "app/preview/ImageView.h"

#include "app/preview/BaseDragItem.h"
#include "app/shell/KeyState.h"
#include "controls/support/ColorRef.h"
#include "controls/support/DevicePainting.h"
#include "controls/support/DevicePixels.h"
#include "controls/support/EventPump.h"
#include "controls/support/ResourceImages.h"
#include "core/ImageEx.h"
#include "correction/ProjectManage.h"
#include "platform/Clock.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

// How the picture is made. The project keeps a preview image of the whole
// working image at the size it is shown (imageview::PreviewRect): fitted or
// reduced, one preview pixel per screen pixel; enlarged, one per image
// pixel, stretched when painted. The preview is divided into tiles, and a
// tick of the refinement timer renders them in three passes, each tile
// painted as soon as it is rendered:
//   1. coarse: the visible tiles at one sample per 4 x 4 preview pixels,
//      so that the whole visible picture appears at once (skipped when 4
//      tiles or fewer are visible);
//   2. full: the visible tiles at full resolution;
//   3. the tiles scrolled out of sight, so that scrolling later finds
//      them done.
// A tick renders tiles of one pass while the next tile, at the mean time of
// the tick's tiles so far, still fits its time budget (at least one tile),
// so that a large view is refined in a few ticks whatever its tile count,
// while the events between ticks keep the window responsive. A tile at full
// resolution is converted on every hardware thread (the project's
// rendering), which leaves the picture as one thread makes it; the tiles
// of a row of the after picture go to the project together, which works
// out the small tiles of a neighbourhood step (filter, specified colour)
// in one pass, to the same pixels.
//
// Everything is laid out in the screen's own pixels (device pixels,
// app/preview/ImageViewLogic.h): the client area, the image rectangle, the
// scroll position, the preview and its tiles. At 100 % an image pixel is a
// pixel of the screen at every desktop scale; fitted or reduced, the
// preview has one pixel per pixel of the screen. Only the mouse's
// positions (logical) are taken into device pixels, and the overlays of
// the step panels are drawn in logical units over the picture.
//
// Before all that, while a large JPEG is still being decoded, the project
// may hold a first look at it (a reduced decode, converted for the
// monitor): the view is laid out for the image and paints the first look,
// and the new preview of the loaded image starts as the first look
// stretched over it, its visible tiles counting as done by the coarse pass.

namespace {

constexpr int kDefaultTileSide = 256;
// Tiles this many or fewer visible skip the coarse pass.
constexpr int kCoarseMinimumTiles = 4;
// A rendered tile is painted this much larger on each side, so that the
// integer mappings between preview, image and screen leave no seam.
constexpr int kPaintMargin = 2;

const QColor& OutsideColour()
{
    static const QColor colour = ColorFromRef(MakeColorRef(192, 192, 192));
    return colour;
}

const QColor& FrameColour()
{
    static const QColor colour = ColorFromRef(MakeColorRef(128, 128, 128));
    return colour;
}

QRect ToQRect(const CRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}


// DrawPreview's canvas: the preview's rows (blue, green, red, padded rows)
// stretched by the nearest pixel as the design's COLORONCOLOR stretch does.
// Qt converts a 24-bit image whole, on its own thread pool, every time it
// is drawn, which cost each tile painted after rendering about half a
// millisecond whatever its size: the part to be drawn is therefore copied
// here into 32-bit rows on this thread, which Qt then draws as they lie.
// At one preview pixel per screen pixel only the part inside `area` (the
// paint event's rectangle) is copied; stretched, the whole source, so that
// the stretch maps every pixel as it does for the whole picture.
class PainterCanvas final : public IPreviewCanvas
{
public:
    PainterCanvas(QPainter& painter, const QRect& area) : m_painter(painter), m_area(area) {}

    void DrawImage(const CImageEx& image, const CRect& source, const CRect& destination) override
    {
        // An empty source or destination has no scale to stretch by.
        if (image.IsNull() || source.IsRectEmpty() || destination.IsRectEmpty())
            return;
        const CRect inside =
            IntersectRect(source, CRect(0, 0, image.GetWidth(), image.GetHeight()));
        if (inside != source)
        {
            // A source beyond the preview: Qt's own clipping of it.
            const QImage rows(image.GetBits(), image.GetWidth(), image.GetHeight(),
                              image.GetPitch(), QImage::Format_BGR888);
            m_painter.drawImage(ToQRect(destination), rows, ToQRect(source));
            return;
        }
        if (source.Width() == destination.Width() && source.Height() == destination.Height())
        {
            const QRect shown = m_area.isEmpty() ? ToQRect(destination)
                                                 : m_area & ToQRect(destination);
            if (shown.isEmpty())
                return;
            const int dx = source.left - destination.left;
            const int dy = source.top - destination.top;
            m_painter.drawImage(shown.topLeft(),
                                Rows32(image, CRect(shown.left() + dx, shown.top() + dy,
                                                    shown.right() + 1 + dx,
                                                    shown.bottom() + 1 + dy)));
            return;
        }
        const QImage rows = Rows32(image, source);
        m_painter.drawImage(ToQRect(destination), rows, rows.rect());
    }

private:
    // The rectangle of the image (inside it) as 32-bit rows 0xffRRGGBB.
    static QImage Rows32(const CImageEx& image, const CRect& rect)
    {
        QImage rows(rect.Width(), rect.Height(), QImage::Format_RGB32);
        if (rows.isNull())
            return rows;
        for (int y = 0; y < rect.Height(); ++y)
        {
            const std::uint8_t* from = image.GetBits() +
                                       static_cast<std::size_t>(rect.top + y) * image.GetPitch() +
                                       static_cast<std::size_t>(rect.left) * 3;
            auto* to = reinterpret_cast<QRgb*>(rows.scanLine(y));
            for (int x = 0; x < rect.Width(); ++x, from += 3)
                to[x] = 0xff000000u | (static_cast<QRgb>(from[2]) << 16) |
                        (static_cast<QRgb>(from[1]) << 8) | from[0];
        }
        return rows;
    }

    QPainter& m_painter;
    const QRect m_area;
};

} // namespace

CImageView::CImageView(QWidget* parent)
    : QAbstractScrollArea(parent), m_clock(&platform::SystemClock()), m_keys(&SystemKeyState())
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Painting covers the whole client area: nothing is erased first, and
    // while the view may not paint (busy) the last picture stays.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // Moves without a button: the frame hears them, and the cursor changes
    // over a drag item's handles.
    viewport()->setMouseTracking(true);

    m_refineTimer = new QTimer(this);
    m_refineTimer->setObjectName(QString::number(kRefineTimer));
    m_refineTimer->setInterval(kRefineIntervalMs);
    connect(m_refineTimer, &QTimer::timeout, this, &CImageView::OnRefineTimer);
    m_refineTimer->start();

    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setObjectName(QString::number(kResizeTimer));
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(kResizeSettleMs);
    connect(m_resizeTimer, &QTimer::timeout, this, &CImageView::OnResizeSettled);

    Layout();
}

CImageView::~CImageView() = default;

void CImageView::SetProject(CProjectManage* project)
{
    m_project = project;
    Layout();
    viewport()->update();
}

// ---- State ----------------------------------------------------------------

bool CImageView::IsImageLoaded() const
{
    return !ShowsFirstLook() && m_project != nullptr && m_project->IsImageReady() &&
           !m_project->GetWorkingImage().IsEmpty();
}

bool CImageView::ShowsFirstLook() const
{
    return m_project != nullptr && m_project->GetFirstLook() != nullptr;
}

bool CImageView::IsHeld() const
{
    return (m_project != nullptr && m_project->IsBusy()) || IsPumpingEvents();
}

CImageView::Mode CImageView::CurrentMode() const
{
    return m_project != nullptr && m_project->GetCompareMode() == kCompareBefore ? Mode::Before
                                                                                 : Mode::After;
}

void CImageView::ImageSize(int& width, int& height) const
{
    width = 0;
    height = 0;
    if (ShowsFirstLook())
    {
        m_project->GetFirstLookImageSize(width, height);
    }
    else if (m_project != nullptr)
    {
        width = m_project->GetWorkingImage().GetWidth();
        height = m_project->GetWorkingImage().GetHeight();
    }
}

int CImageView::ImageWidth() const
{
    int width = 0;
    int height = 0;
    ImageSize(width, height);
    return width;
}

int CImageView::ImageHeight() const
{
    int width = 0;
    int height = 0;
    ImageSize(width, height);
    return height;
}

QPoint CImageView::ScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

bool CImageView::HasScrollBar() const
{
    return horizontalScrollBar()->maximum() > horizontalScrollBar()->minimum() ||
           verticalScrollBar()->maximum() > verticalScrollBar()->minimum();
}

void CImageView::SetDragItem(CBaseDragItem* item)
{
    if (item != m_dragItem)
    {
        m_dragging = false;
        m_hoverCursor = 0;
    }
    m_dragItem = item;
    UpdateCursor();
    viewport()->update();
}

void CImageView::SetCompareFlag(bool on)
{
    m_compare = on;
    UpdateCursor();
}

void CImageView::SetClock(platform::Clock* clock)
{
    m_clock = clock ? clock : &platform::SystemClock();
}

void CImageView::SetKeyState(const IKeyState* keys)
{
    m_keys = keys ? keys : &SystemKeyState();
}

// ---- Layout -----------------------------------------------------------------

void CImageView::Layout()
{
    // Showing or hiding a scroll bar resizes the client area, which asks
    // for the layout again: that is done here, in a few rounds, rather than
    // from inside the resize.
    if (m_inLayout)
    {
        m_layoutAgain = true;
        return;
    }
    m_inLayout = true;
    for (int round = 0; round < 3; ++round)
    {
        m_layoutAgain = false;
        ApplyLayout();
        if (!m_layoutAgain)
            break;
    }
    m_inLayout = false;
}

void CImageView::ApplyLayout()
{
    // The scroll bars are decided here, as the scroll size asks, rather
    // than by Qt's own show-as-needed, which follows a range change only
    // later through the event loop: the client area and the layout then
    // agree at once. A bar takes room from the client area, which may make
    // the other bar needed too.
    const bool loaded = ShowsFirstLook() || IsImageLoaded();
    const int width = loaded ? ImageWidth() : 0;
    const int height = loaded ? ImageHeight() : 0;
    // The client area without scroll bars (maximumViewportSize would take
    // off the bars already on), in device pixels.
    m_ratio = viewport()->devicePixelRatioF() > 0.0 ? viewport()->devicePixelRatioF() : 1.0;
    const QSize logical = contentsRect().size();
    const QSize full(devicepixels::DeviceSide(logical.width(), m_ratio),
                     devicepixels::DeviceSide(logical.height(), m_ratio));
    const int barWidth = devicepixels::DeviceSide(verticalScrollBar()->sizeHint().width(), m_ratio);
    const int barHeight =
        devicepixels::DeviceSide(horizontalScrollBar()->sizeHint().height(), m_ratio);
    QSize client = full;
    imageview::ViewLayout layout =
        imageview::ComputeLayout(width, height, client.width(), client.height(), m_zoom);
    bool needH = false;
    bool needV = false;
    for (int round = 0; round < 2; ++round)
    {
        needH = needH || layout.scrollWidth > client.width();
        needV = needV || layout.scrollHeight > client.height();
        const QSize left(full.width() - (needV ? barWidth : 0),
                         full.height() - (needH ? barHeight : 0));
        if (left == client)
            break;
        client = QSize(std::max(left.width(), 0), std::max(left.height(), 0));
        layout = imageview::ComputeLayout(width, height, client.width(), client.height(), m_zoom);
    }
    m_imageRect = layout.imageRect;
    m_scrollWidth = layout.scrollWidth;
    m_scrollHeight = layout.scrollHeight;

    // The scroll bars stand for the scroll size: a line is a hundredth of
    // it, a page the client area.
    QScrollBar* h = horizontalScrollBar();
    h->setSingleStep(std::max(1, m_scrollWidth / 100));
    h->setPageStep(std::max(1, client.width()));
    h->setRange(0, std::max(0, m_scrollWidth - client.width()));
    QScrollBar* v = verticalScrollBar();
    v->setSingleStep(std::max(1, m_scrollHeight / 100));
    v->setPageStep(std::max(1, client.height()));
    v->setRange(0, std::max(0, m_scrollHeight - client.height()));
    setHorizontalScrollBarPolicy(h->maximum() > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(v->maximum() > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void CImageView::SetZoom(double factor)
{
    m_zoom = factor;
    Layout();
    if (IsImageLoaded())
        Render(false, false);
    viewport()->update();
}

bool CImageView::UpdateImage(bool rebuild)
{
    Layout();
    if (IsImageLoaded())
    {
        // A before preview just made from the first look keeps it.
        const bool firstLook = Render(rebuild, true) && CurrentMode() == Mode::Before;
        if (rebuild && !firstLook)
        {
            if (CImageEx* before = m_project->GetBeforePreview(); before && !before->IsNull())
                FillDIB(*before, RGB16{0xFFFF, 0xFFFF, 0xFFFF});
        }
        if (CurrentMode() != Mode::After)
            m_project->ClearAfterPreview();
    }
    else
    {
        if (m_project != nullptr)
            m_project->DeletePreviews();
        for (TileSets* sets : {&m_beforeTiles, &m_afterTiles})
        {
            sets->coarse.SetRect(CRect());
            sets->full.SetRect(CRect());
        }
        m_dragging = false;
        m_picking = false;
        m_carryingColour = false;
        m_panStart.reset();
    }
    UpdateCursor();
    viewport()->repaint();
    return true;
}

void CImageView::RebuildTiles()
{
    if (CurrentMode() != Mode::After)
    {
        m_afterRebuild = true;
        return;
    }
    int width = kDefaultTileSide;
    int height = kDefaultTileSide;
    if (m_project != nullptr)
        m_project->GetTileSize(width, height);
    if (width < 1 || height < 1)
        width = height = kDefaultTileSide;
    // A new tile size clears every flag. A whole picture of the last
    // preview document stays on the screen until the full pass replaces
    // it: a panel's slider moving does not flash the coarse picture. A
    // picture still waiting for its coarse pass (an image just made) keeps
    // waiting for it.
    const bool whole = IsImageLoaded() && VisiblePictureWhole(Mode::After);
    m_afterTiles.coarse.SetTileSize(width, height);
    m_afterTiles.full.SetTileSize(width, height);
    if (whole)
        MarkVisibleCoarseDone(Mode::After);
    RefineSoon();
    viewport()->update();
}

void CImageView::Relayout()
{
    Layout();
    if (IsImageLoaded())
        Render(false, false);
}

void CImageView::RedrawNow()
{
    viewport()->repaint();
}

void CImageView::ShowFirstLook()
{
    Layout();
    viewport()->repaint();
}

// ---- Preparation --------------------------------------------------------------

// loaded: the image itself changed (UpdateImage); rebuild: the preview
// is to be drawn afresh.
bool CImageView::Render(bool rebuild, bool loaded)
{
    if (m_project == nullptr)
        return false;
    const CRect preview = imageview::PreviewRect(m_imageRect, ImageWidth(), ImageHeight());
    const Mode mode = CurrentMode();
    TileSets& sets = SetsOf(mode);
    int created = 0;
    const bool made = !preview.IsRectEmpty() &&
                      (mode == Mode::Before ? m_project->MakeBeforePreview(preview, &created)
                                            : m_project->MakeAfterPreview(preview, &created));
    if (!made)
    {
        // Nothing to show (a client area of no width or height) or no
        // memory for the preview: nothing to render either.
        ResetTiles(sets, CRect(), false);
        m_beforeRebuild = m_beforeRebuild || rebuild;
        return false;
    }

    // A new preview is white, and so is a rebuilt one: its visible tiles
    // are left to the coarse pass. Otherwise the preview's picture stands
    // while the full pass renders it again; so does a new preview made from
    // the first look of the image just loaded, which stands for more than
    // the coarse pass would render.
    const bool fromFirstLook = created == CProjectManage::kPreviewFirstLook;
    const bool keepsPicture = (created == 0 && !rebuild) || fromFirstLook;
    if (mode == Mode::Before)
    {
        if (created != 0 || rebuild || m_beforeRebuild)
        {
            m_beforeRebuild = false;
            sets.coarse.SetTileSize(kDefaultTileSide, kDefaultTileSide);
            sets.full.SetTileSize(kDefaultTileSide, kDefaultTileSide);
            ResetTiles(sets, preview, keepsPicture);
        }
        m_afterRebuild = m_afterRebuild || loaded;
    }
    else if (created != 0 || loaded || m_afterRebuild)
    {
        m_afterRebuild = false;
        int width = kDefaultTileSide;
        int height = kDefaultTileSide;
        m_project->GetTileSize(width, height);
        if (width < 1 || height < 1)
            width = height = kDefaultTileSide;
        sets.coarse.SetTileSize(width, height);
        sets.full.SetTileSize(width, height);
        ResetTiles(sets, preview, keepsPicture);
        m_project->PreparePreviewDoc();
    }
    m_beforeRebuild = m_beforeRebuild || rebuild;
    return fromFirstLook;
}

void CImageView::ResetTiles(TileSets& sets, const CRect& preview, bool keepsPicture)
{
    sets.coarse.SetRect(preview);
    sets.full.SetRect(preview);
    if (keepsPicture)
        MarkVisibleCoarseDone(&sets == &m_beforeTiles ? Mode::Before : Mode::After);
    if (!preview.IsRectEmpty())
        RefineSoon();
}

void CImageView::RefineSoon()
{
    if (m_refineTimer->isActive() && m_refineTimer->interval() != 0)
        m_refineTimer->start(0);
}

void CImageView::OnRefineTimer()
{
    if (m_refineTimer->interval() != kRefineIntervalMs)
        m_refineTimer->start(kRefineIntervalMs);
    StepRefinement();
}

void CImageView::MarkVisibleCoarseDone(Mode mode)
{
    CSplitRect& coarse = SetsOf(mode).coarse;
    CRect tile;
    for (int k = 0; k < coarse.GetTileCount(); ++k)
    {
        if (coarse.GetTile(k, tile) && !TileClientRect(mode, tile).IsRectEmpty())
            coarse.SetTileDone(k);
    }
}

bool CImageView::VisiblePictureWhole(Mode mode) const
{
    const TileSets& sets = mode == Mode::Before ? m_beforeTiles : m_afterTiles;
    const int count = std::min(sets.coarse.GetTileCount(), sets.full.GetTileCount());
    CRect tile;
    for (int k = 0; k < count; ++k)
    {
        if (!sets.coarse.IsTileDone(k) && !sets.full.IsTileDone(k) && sets.full.GetTile(k, tile) &&
            !TileClientRect(mode, tile).IsRectEmpty())
            return false;
    }
    return count > 0;
}

// ---- Progressive refinement ---------------------------------------------------

CRect CImageView::TileImageRect(Mode mode, const CRect& tile) const
{
    CRect pixels;
    if (mode == Mode::Before)
        m_project->MapBeforePreviewRect(tile, pixels);
    else
        m_project->MapAfterPreviewRect(tile, pixels);
    return pixels;
}

CRect CImageView::TileClientRect(Mode mode, const CRect& tile) const
{
    const CRect pixels = TileImageRect(mode, tile);
    if (pixels.IsRectEmpty())
        return CRect();
    const CRect scroll =
        imageview::ImageRectToScroll(m_imageRect, ImageWidth(), ImageHeight(), pixels);
    const QPoint position = ScrollPosition();
    const CRect client(scroll.left - position.x(), scroll.top - position.y(),
                       scroll.right - position.x(), scroll.bottom - position.y());
    return IntersectRect(client, CRect(0, 0, ClientWidth(), ClientHeight()));
}

bool CImageView::RenderTile(Mode mode, const CRect& tile, int factor)
{
    const CRect pixels = TileImageRect(mode, tile);
    return mode == Mode::Before ? m_project->RenderBeforePreview(pixels, factor)
                                : m_project->RenderAfterPreview(pixels, factor);
}

void CImageView::PaintTileNow(const CRect& client)
{
    if (!isVisible() || client.IsRectEmpty())
        return;
    const CRect grown(client.left - kPaintMargin, client.top - kPaintMargin,
                      client.right + kPaintMargin, client.bottom + kPaintMargin);
    viewport()->repaint(ToQRect(devicepixels::LogicalCover(grown, m_ratio)));
}

bool CImageView::HasRoom(std::int64_t start, int rendered) const
{
    return imageview::TickHasRoom(m_clock->NowMs() - start, rendered, kTickBudgetMs);
}

bool CImageView::StepRefinement()
{
    if (!IsImageLoaded() || !isVisible() || IsHeld())
        return false;
    const Mode mode = CurrentMode();
    TileSets& sets = SetsOf(mode);
    const int count = std::min(sets.coarse.GetTileCount(), sets.full.GetTileCount());
    if (count == 0)
        return false;
    const std::int64_t start = m_clock->NowMs();
    const int coarseFactor = imageview::CoarseFactor(ImageWidth(), sets.full.GetRect().Width());

    int visible = 0;
    CRect tile;
    for (int k = 0; k < count; ++k)
    {
        if (sets.coarse.GetTile(k, tile) && !TileClientRect(mode, tile).IsRectEmpty())
            ++visible;
    }

    // One pass over the visible tiles of a set not yet done (nor done in
    // `finer`): each rendered tile is painted at once; the pass ends when
    // the tick's time is used up, after at least one tile. After the
    // tick's first tile, the full pass of the after picture hands the
    // project the tiles still to render along a row of tiles together (as
    // many as the tick's time left holds at the mean time of its tiles so
    // far), which it may work out in one pass.
    const int columns = std::max(sets.full.GetColumnCount(), 1);
    const auto pending = [&](const CSplitRect& set, const CSplitRect* finer, int k,
                             CRect& client) {
        if (set.IsTileDone(k) || (finer != nullptr && finer->IsTileDone(k)) ||
            !set.GetTile(k, tile))
            return false;
        client = TileClientRect(mode, tile);
        return !client.IsRectEmpty();
    };
    const auto visiblePass = [&](CSplitRect& set, const CSplitRect* finer, int factor) {
        int done = 0;
        std::vector<int> run;
        std::vector<CRect> rects;
        std::vector<CRect> clients;
        CRect client;
        std::int64_t elapsed = 0;
        for (int k = 0; k < count; ++k)
        {
            if (!pending(set, finer, k, client))
                continue;
            const CRect first = tile;
            run.assign(1, k);
            rects.assign(1, TileImageRect(mode, tile));
            clients.assign(1, client);
            if (factor == 1 && mode == Mode::After && done > 0)
            {
                const std::size_t room = static_cast<std::size_t>(std::max<std::int64_t>(
                    (kTickBudgetMs - elapsed) * done / std::max<std::int64_t>(elapsed, 1), 1));
                while (run.size() < room && (k + 1) % columns != 0 && k + 1 < count &&
                       pending(set, finer, k + 1, client))
                {
                    ++k;
                    run.push_back(k);
                    rects.push_back(TileImageRect(mode, tile));
                    clients.push_back(client);
                }
            }
            const std::vector<bool> rendered =
                run.size() == 1 ? std::vector<bool>{RenderTile(mode, first, factor)}
                                : m_project->RenderAfterPreviewRow(rects);
            // The tiles rendered together are painted together: one row.
            CRect painted;
            for (std::size_t i = 0; i < run.size(); ++i)
            {
                if (!rendered[i])
                    continue;
                set.SetTileDone(run[i]);
                ++done;
                ++m_renderedTiles;
                painted = painted.IsRectEmpty() ? clients[i] : UnionRect(painted, clients[i]);
            }
            PaintTileNow(painted);
            elapsed = std::max<std::int64_t>(m_clock->NowMs() - start, 0);
            if (!imageview::TickHasRoom(elapsed, done, kTickBudgetMs))
                break;
        }
        return done;
    };

    if (visible > kCoarseMinimumTiles && visiblePass(sets.coarse, &sets.full, coarseFactor) > 0)
        return true;
    if (visiblePass(sets.full, nullptr, 1) > 0)
        return true;

    // Out of sight: nothing to paint; a tile that fails is passed by.
    int rendered = 0;
    for (int k = 0; k < count; ++k)
    {
        if (sets.full.IsTileDone(k) || !sets.full.GetTile(k, tile))
            continue;
        if (RenderTile(mode, tile, 1))
        {
            sets.full.SetTileDone(k);
            ++rendered;
            ++m_renderedTiles;
        }
        if (!HasRoom(start, rendered))
            break;
    }
    return rendered > 0;
}

bool CImageView::IsRefined() const
{
    const TileSets& sets = CurrentMode() == Mode::Before ? m_beforeTiles : m_afterTiles;
    for (int k = 0; k < sets.full.GetTileCount(); ++k)
    {
        if (!sets.full.IsTileDone(k))
            return false;
    }
    return true;
}

// ---- Painting ---------------------------------------------------------------

bool CImageView::VisibleParts(CRect& source, CRect& destination) const
{
    const QPoint position = ScrollPosition();
    source = imageview::VisibleImageRect(m_imageRect, ImageWidth(), ImageHeight(), position.x(),
                                         position.y(), ClientWidth(), ClientHeight());
    if (source.IsRectEmpty())
        return false;
    const CRect scroll =
        imageview::ImageRectToScroll(m_imageRect, ImageWidth(), ImageHeight(), source);
    destination = CRect(scroll.left - position.x(), scroll.top - position.y(),
                        scroll.right - position.x(), scroll.bottom - position.y());
    return !destination.IsRectEmpty();
}

void CImageView::paintEvent(QPaintEvent* event)
{
    // While the project is busy or an operation pumps events, the working
    // image and the previews may be half made: nothing is painted, and the
    // last picture stays; only the first look of a loading image, which is
    // whole from the start, is shown.
    const bool firstLook = ShowsFirstLook();
    if (IsHeld() && !firstLook)
        return;
    QPainter painter(viewport());
    // Device pixels: the picture's pixels land on the screen's pixels.
    std::optional<CStDevicePixels> devicePixels(std::in_place, painter, m_ratio);
    const QRect client(0, 0, devicepixels::DeviceCoverSide(viewport()->width(), m_ratio),
                       devicepixels::DeviceCoverSide(viewport()->height(), m_ratio));
    CRect source;
    CRect destination;
    if (!(firstLook || IsImageLoaded()) || !VisibleParts(source, destination))
    {
        painter.fillRect(client, OutsideColour());
        painter.setPen(FrameColour());
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(client.adjusted(0, 0, -1, -1));
        return;
    }

    // Around the image: above, below, then left and right of it.
    const QRect shown = ToQRect(destination);
    painter.fillRect(QRect(0, 0, client.width(), shown.top()), OutsideColour());
    painter.fillRect(
        QRect(0, shown.bottom() + 1, client.width(), client.height() - shown.bottom() - 1),
        OutsideColour());
    painter.fillRect(QRect(0, shown.top(), shown.left(), shown.height()), OutsideColour());
    painter.fillRect(
        QRect(shown.right() + 1, shown.top(), client.width() - shown.right() - 1, shown.height()),
        OutsideColour());

    // The device pixels of the paint event's rectangle, and one more on
    // each side: the client's device pixels begin up to half a pixel off
    // its logical place in the window.
    const QRect area = event->rect();
    PainterCanvas canvas(painter,
                         ToQRect(devicepixels::DeviceCover(
                                     CRect(area.left(), area.top(), area.right() + 1,
                                           area.bottom() + 1),
                                     m_ratio))
                             .adjusted(-1, -1, 1, 1));
    if (firstLook)
    {
        m_project->DrawFirstLook(source, canvas, destination);
        return;
    }
    m_project->DrawPreview(source, canvas, destination);
    if (m_dragItem != nullptr)
    {
        // The panels' overlays keep their sizes on the screen: drawn in
        // logical units over the picture's place.
        devicePixels.reset();
        m_dragItem->Draw(painter, ItemScreenRect(destination), source);
    }
}

// ---- Size and scrolling ---------------------------------------------------------

void CImageView::resizeEvent(QResizeEvent* event)
{
    if (m_inLayout)
    {
        // A scroll bar came or went while laying out.
        m_layoutAgain = true;
        return;
    }
    if (IsImageLoaded() && m_zoom <= 0.0)
    {
        // A fitted image follows the size at once, but its preview is made
        // again only once the size has stopped changing.
        Layout();
        m_resizeTimerRunning = true;
        m_resizeTimer->start();
        return;
    }
    QAbstractScrollArea::resizeEvent(event);
    Layout();
}

void CImageView::OnResizeSettled()
{
    m_resizeTimer->stop();
    Layout();
    if (IsImageLoaded())
        Render(false, false);
    m_resizeTimerRunning = false;
}

void CImageView::scrollContentsBy(int dx, int dy)
{
    // The scroll position counts device pixels: the window's picture moves
    // by whole logical pixels only where the step is one; else it is
    // painted again.
    const double x = dx / m_ratio;
    const double y = dy / m_ratio;
    if (x == std::round(x) && y == std::round(y))
        viewport()->scroll(static_cast<int>(x), static_cast<int>(y));
    else
        viewport()->update();
}

int CImageView::ClientWidth() const
{
    return devicepixels::DeviceSide(viewport()->width(), m_ratio);
}

int CImageView::ClientHeight() const
{
    return devicepixels::DeviceSide(viewport()->height(), m_ratio);
}

CPoint CImageView::ClientOffset() const
{
    const QPoint offset = viewport()->mapTo(viewport()->window(), QPoint(0, 0));
    return CPoint{offset.x(), offset.y()};
}

QPoint CImageView::DevicePointOf(const QMouseEvent& event) const
{
    const CPoint p = devicepixels::PointerDevicePoint(
        event.position().x(), event.position().y(), event.scenePosition().x(),
        event.scenePosition().y(), ClientOffset(), m_ratio);
    return QPoint(p.x, p.y);
}

CRect CImageView::ItemScreenRect(const CRect& destination) const
{
    // Through the window's device pixels, where the picture lies.
    const CPoint offset = ClientOffset();
    const int x = devicepixels::DeviceOrigin(offset.x * m_ratio);
    const int y = devicepixels::DeviceOrigin(offset.y * m_ratio);
    const CRect inWindow = devicepixels::LogicalNearest(
        CRect(destination.left + x, destination.top + y, destination.right + x,
              destination.bottom + y),
        m_ratio);
    return CRect(inWindow.left - offset.x, inWindow.top - offset.y, inWindow.right - offset.x,
                 inWindow.bottom - offset.y);
}

int CImageView::HitSpan() const
{
    return std::max(1, static_cast<int>(std::lround(m_ratio)));
}

bool CImageView::event(QEvent* event)
{
    // Another screen, or the same one at another scale: laid out again in
    // the pixels of the screen the view is on now.
    if (event->type() == QEvent::ScreenChangeInternal)
        QMetaObject::invokeMethod(this, &CImageView::FollowDeviceRatio, Qt::QueuedConnection);
    return QAbstractScrollArea::event(event);
}

void CImageView::FollowDeviceRatio()
{
    if (viewport()->devicePixelRatioF() == m_ratio)
        return;
    Layout();
    if (IsImageLoaded())
        Render(false, false);
    viewport()->update();
}

void CImageView::wheelEvent(QWheelEvent* event)
{
    const int lines = m_wheel.Add(event->angleDelta().y());
    QScrollBar* v = verticalScrollBar();
    for (int i = 0; i < lines; ++i)
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
    for (int i = 0; i > lines; --i)
        v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    event->accept();
}

// ---- Mouse ---------------------------------------------------------------------

bool CImageView::ClientToImagePixel(const QPoint& client, CPoint& pixel) const
{
    const QPoint position = ScrollPosition();
    return imageview::ScrollToImagePixel(m_imageRect, ImageWidth(), ImageHeight(),
                                         client.x() + position.x(), client.y() + position.y(),
                                         pixel);
}

bool CImageView::ClientToRelative(const QPoint& client, CPointD& relative) const
{
    const QPoint position = ScrollPosition();
    return imageview::ScrollToRelative(m_imageRect, ImageWidth(), ImageHeight(),
                                       client.x() + position.x(), client.y() + position.y(),
                                       relative);
}

bool CImageView::IsClientPointOnImage(const QPoint& client, CPoint* pixel) const
{
    CPoint p;
    if (!IsImageLoaded() || !ClientToImagePixel(client, p) ||
        !imageview::IsOnImage(p, ImageWidth(), ImageHeight()))
        return false;
    if (pixel != nullptr)
        *pixel = p;
    return true;
}

void CImageView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !IsImageLoaded())
        return;
    const QPoint point = DevicePointOf(*event);
    CPoint pixel;
    const bool onImage = IsClientPointOnImage(point, &pixel);
    if (!onImage)
        return;

    if (m_keys->spaceBarDown() && HasScrollBar())
    {
        m_panStart = point + ScrollPosition();
        UpdateCursor();
    }
    else if (m_colorChange)
    {
        m_picking = true;
        ClientToRelative(point, m_lastPressed);
        sendNotify(kPressed, 0);
    }
    else if (m_dragItem != nullptr &&
             m_dragItem->HitTest(pixel, imageview::HitScale(m_imageRect, ImageWidth(),
                                                            point.x() + ScrollPosition().x(),
                                                            HitSpan())))
    {
        m_dragging = true;
        CRect source;
        CRect destination;
        VisibleParts(source, destination);
        m_dragItem->BeginDrag(pixel, ItemScreenRect(destination), source);
        UpdateCursor();
        viewport()->update();
    }
    else if (notifyMessage() != 0)
    {
        ClientToRelative(point, m_lastPressed);
        sendNotify(kPressed, 0);
    }
}

void CImageView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint point = DevicePointOf(*event);
    bool handled = false;
    if (m_panStart)
    {
        handled = true;
        if (m_keys->spaceBarDown())
        {
            QScrollBar* h = horizontalScrollBar();
            if (h->maximum() > h->minimum())
                h->setValue(imageview::PanPosition(m_panStart->x(), point.x(), h->maximum()));
            QScrollBar* v = verticalScrollBar();
            if (v->maximum() > v->minimum())
                v->setValue(imageview::PanPosition(m_panStart->y(), point.y(), v->maximum()));
        }
        else
        {
            m_panStart.reset();
            UpdateCursor();
        }
    }
    else if (m_picking)
    {
        handled = true;
        CPointD relative;
        if (ClientToRelative(point, relative) && !(relative == m_lastPressed) && !m_dragging &&
            !m_carryingColour)
        {
            // The picked colour is being carried towards the panel.
            m_carryingColour = true;
            UpdateCursor();
        }
    }
    else if (m_dragging)
    {
        handled = true;
        CPoint pixel;
        if (m_dragItem != nullptr && IsImageLoaded() && ClientToImagePixel(point, pixel))
        {
            CRect source;
            CRect destination;
            VisibleParts(source, destination);
            m_dragItem->Drag(pixel, ItemScreenRect(destination), source);
            viewport()->update();
        }
    }
    else
    {
        CPointD relative;
        if (IsClientPointOnImage(point) && ClientToRelative(point, relative))
            m_lastMove = relative;
        else
            m_lastMove.reset();
        sendNotify(kMoved, 0);
    }

    if (handled)
        return;
    // Over a handle of the drag item the item's cursor shows.
    CPoint pixel;
    if (m_dragItem != nullptr && QRect(0, 0, ClientWidth(), ClientHeight()).contains(point) &&
        IsClientPointOnImage(point, &pixel) &&
        m_dragItem->HitTest(pixel, imageview::HitScale(m_imageRect, ImageWidth(),
                                                       point.x() + ScrollPosition().x(),
                                                       HitSpan())))
        SetHoverCursor(m_dragItem->GetCursorId());
    else
        SetHoverCursor(0);
}

void CImageView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = DevicePointOf(*event);
    if (m_panStart)
    {
        m_panStart.reset();
        UpdateCursor();
        viewport()->update();
    }
    if (m_picking)
    {
        m_picking = false;
        m_carryingColour = false;
        m_releaseScreenPoint = event->globalPosition().toPoint();
        UpdateCursor();
        sendNotify(kReleased, 0);
    }
    if (m_dragging)
    {
        m_dragging = false;
        CPoint pixel{-1, -1};
        if (m_dragItem != nullptr)
        {
            // Without an image the item keeps the place of its last feedback.
            if (!IsImageLoaded() || !ClientToImagePixel(point, pixel))
                pixel = CPoint{-1, -1};
            m_dragItem->EndDrag(pixel);
        }
        UpdateCursor();
        viewport()->update();
    }
}

// ---- Cursors --------------------------------------------------------------------

void CImageView::SetHoverCursor(int cursorId)
{
    if (cursorId == m_hoverCursor)
        return;
    m_hoverCursor = cursorId;
    UpdateCursor();
}

void CImageView::UpdateCursor()
{
    int id = 0;
    if (m_panStart)
        id = kCursorPan;
    else if (m_dragging)
        id = kCursorDragItem;
    else if (m_carryingColour)
        id = kCursorPick;
    else if (m_hoverCursor != 0)
        id = m_hoverCursor;
    else if (m_compare && IsImageLoaded())
        id = kCursorPick;
    if (id != 0)
        viewport()->setCursor(LoadCursorResource(id));
    else
        viewport()->unsetCursor();
}
