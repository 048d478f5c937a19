/*
 * Draws and drives the white-point chromaticity control. paint layers the chromaticity bitmap, the
 * daylight locus, a quarter grid, the temperature labels and the two markers, and places each of
 * them through mapping() at the widget's current size. Clicks and keys change Point through that
 * same mapping. A queued pointChanged carries a copy of Point to the owner. labels() works from
 * locusPixels(), so each label is placed clear of the curve exactly as paint draws it.
 */
#include "controls/widgets/CIExyCtrl.h"

#include "controls/support/ColorRef.h"
#include "controls/support/ResourceImages.h"
#include "core/CIEColor.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QPolygon>

#include <algorithm>
#include <vector>

namespace {

// Pens and text of the diagram.
constexpr COLORREF kLocusColour = 0xA0A0A0;
constexpr COLORREF kLocusMarkColour = 0x7070FF; // light red
constexpr COLORREF kGridColour = 0xC0C0C0;
constexpr COLORREF kLabelColour = 0x606060;
constexpr COLORREF kRefMarkerColour = 0x4A4AFF;   // red
constexpr COLORREF kPointMarkerColour = 0xFF844A; // blue

// Return and Enter both give Enter. Any other key gives Other, which OnKeyDown turns down so that
// the base class receives the key.
CIExyKey KeyFromQt(int key)
{
    switch (key)
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return CIExyKey::Enter;
    case Qt::Key_Left:
        return CIExyKey::Left;
    case Qt::Key_Up:
        return CIExyKey::Up;
    case Qt::Key_Right:
        return CIExyKey::Right;
    case Qt::Key_Down:
        return CIExyKey::Down;
    default:
        return CIExyKey::Other;
    }
}

// A cosmetic (one pixel, whatever the transformation) solid pen.
QPen ThinPen(COLORREF colour)
{
    QPen pen(ColorFromRef(colour));
    pen.setWidth(0);
    return pen;
}

} // namespace

CCIExyCtrl::CCIExyCtrl(QWidget* parent) : CControlWidget(parent)
{
    // With click focus, keys arrive only after a click or an explicit setFocus, which is why
    // OnKeyDown takes focus itself for the keys the page forwards.
    setFocusPolicy(Qt::ClickFocus);
}

void CCIExyCtrl::RestorePoint()
{
    // Restoring posts no pointChanged, and repaint draws at once rather than waiting for the event
    // loop.
    Point = RefPoint;
    repaint();
}

bool CCIExyCtrl::OnKeyDown(int qtKey)
{
    const CIExyKey key = KeyFromQt(qtKey);
    if (key == CIExyKey::Other)
        return false;
    const CIExyMapping m = mapping();
    int px = 0;
    int py = 0;
    // Point goes to a pixel, is moved, and comes back, so it becomes its pixel's chromaticity even
    // under Enter or a clamped arrow. Example: a 302-pixel width gives w = 300; x = 0.3 maps to px
    // 14, which maps back to x ≈ 0.300066.
    m.XyToPixel(Point.x, Point.y, px, py);
    MoveCIExyPixel(m, key, px, py);
    setFocus(Qt::OtherFocusReason);
    m.PixelToXy(px, py, Point.x, Point.y);
    // Only Enter reports; arrow moves stay quiet until they are committed.
    if (key == CIExyKey::Enter)
        postPointChanged();
    repaint();
    return true;
}

void CCIExyCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        CControlWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // The click's pixel is not clamped to the mapped rectangle, so pixel 0 or the last column
    // gives x just outside the diagram's span.
    mapping().PixelToXy(at.x(), at.y(), Point.x, Point.y);
    postPointChanged();
    repaint();
    CControlWidget::mousePressEvent(event);
}

void CCIExyCtrl::keyPressEvent(QKeyEvent* event)
{
    if (!OnKeyDown(event->key()))
        CControlWidget::keyPressEvent(event);
}

void CCIExyCtrl::postPointChanged()
{
    // The copy means the queued signal reports Point as it was when posted, even if later keys
    // move it before the event loop runs the lambda.
    const CIExyPoint point = Point;
    QMetaObject::invokeMethod(
        this, [this, point] { emit pointChanged(point.x, point.y); }, Qt::QueuedConnection);
}

void CCIExyCtrl::drawMarker(QPainter& painter, const CIExyPoint& point, COLORREF colour) const
{
    int px = 0;
    int py = 0;
    mapping().XyToPixel(point.x, point.y, px, py);
    painter.setPen(ThinPen(colour));
    painter.setBrush(Qt::NoBrush);
    // A circle of diameter 21 about the pixel and a cross of arms 10.
    painter.drawEllipse(QRect(px - 10, py - 10, 20, 20));
    painter.drawLine(px - 10, py, px + 10, py);
    painter.drawLine(px, py + 10, px, py - 10);
}

std::vector<std::pair<int, int>> CCIExyCtrl::locusPixels() const
{
    const CIExyMapping m = mapping();
    std::vector<std::pair<int, int>> locus;
    for (int kelvin = kCIExyLocusFirstKelvin; kelvin <= kCIExyLocusLastKelvin;
         kelvin += kCIExyLocusStep)
    {
        const CCIEYxy yxy = GetDaylightXYZ(kelvin).ToYxy();
        int px = 0;
        int py = 0;
        m.XyToPixel(yxy[1], yxy[2], px, py);
        locus.emplace_back(px, py);
    }
    return locus;
}

QFont CCIExyCtrl::labelFont() const
{
    QFont labels = font();
    labels.setPixelSize(9);
    labels.setWeight(QFont::Thin);
    labels.setStyleStrategy(QFont::PreferAntialias);
    return labels;
}

std::vector<CIExyLabel> CCIExyCtrl::labels() const
{
    const QFontMetrics metrics(labelFont());
    const std::vector<std::pair<int, int>> locus = locusPixels();
    // With 100 K steps and 1000 K labels, marksEvery is 10. The 51 locus points (3000 to 8000 K)
    // therefore give six labels, at i = 0, 10, …, 50.
    const int marksEvery = kCIExyLabelStep / kCIExyLocusStep;
    std::vector<CIExyLabel> labels;
    for (std::size_t i = 0; i < locus.size(); i += static_cast<std::size_t>(marksEvery))
    {
        CIExyLabel label;
        const int kelvin = kCIExyLocusFirstKelvin + static_cast<int>(i) * kCIExyLocusStep;
        label.text = QStringLiteral("%1K").arg(kelvin);
        // The box holds the whole line of text in any font: a box smaller
        // than the line would cut the text off.
        const int lineWidth = metrics.horizontalAdvance(label.text);
        const int boxWidth = std::max(kCIExyLabelWidth, lineWidth);
        const int boxHeight = std::max(kCIExyLabelHeight, metrics.height());
        // The line is centred in the box; for a 13-pixel line the box grows to 13 and lineTop is
        // 0.
        const int lineTop = (boxHeight - metrics.height()) / 2;
        // tightBoundingRect is measured from the baseline, so it is shifted down by lineTop plus
        // the ascent to make it relative to the box's corner.
        const QRect ink = metrics.tightBoundingRect(label.text).translated(0, lineTop + metrics.ascent());
        int x = locus[i].first;
        int y = locus[i].second;
        // The box starts with its top-left corner on the labelled locus pixel and is then moved
        // inside the client and off the curve.
        PlaceCIExyLabelOffLocus(width(), height(), boxWidth, boxHeight,
                                CIExyRect{ink.left(), ink.top(), ink.width(), ink.height()}, locus,
                                x, y);
        label.box = QRect(x, y, boxWidth, boxHeight);
        label.line = QRect(x, y + lineTop, lineWidth, metrics.height());
        label.ink = ink.translated(x, y);
        labels.push_back(label);
    }
    return labels;
}

void CCIExyCtrl::paint(QPainter& painter) const
{
    PainterStateGuard guard(painter);
    // Without antialiasing the cosmetic pens stay single crisp pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect client = rect();

    {
        PainterStateGuard smooth(painter);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(client, LoadBitmapResource(kBitmapChromaticity));
    }

    // The daylight locus, a pixel per 100 K.
    QPolygon locus;
    for (const auto& [px, py] : locusPixels())
        locus << QPoint(px, py);
    painter.setPen(ThinPen(kLocusColour));
    painter.drawPolyline(locus);
    const int marksEvery = kCIExyLabelStep / kCIExyLocusStep;
    for (int i = 0; i < locus.size(); ++i)
    {
        // The points where i % 10 == 0 (3000, 4000, … K) are the same points labels() names.
        QPen stroke(ColorFromRef(i % marksEvery == 0 ? kLocusMarkColour : kLocusColour));
        stroke.setWidth(2);
        painter.setPen(stroke);
        const QPoint p = locus[i];
        painter.drawLine(p.x() - 1, p.y() - 1, p.x() + 1, p.y() + 1);
    }

    // The grid: the client cut into quarters both ways.
    painter.setPen(ThinPen(kGridColour));
    for (int i = 0; i <= 4; ++i)
    {
        // Positions are computed in floating point and then truncated; a width of 300 gives
        // vertical lines at 0, 75, 150, 225 and 300.
        const int x = static_cast<int>(i * (client.width() / 4.0));
        const int y = static_cast<int>(i * (client.height() / 4.0));
        painter.drawLine(x, 0, x, client.height());
        painter.drawLine(0, y, client.width(), y);
    }

    // Temperature labels beside the marked locus points.
    {
        PainterStateGuard text(painter);
        painter.setFont(labelFont());
        painter.setPen(ColorFromRef(kLabelColour));
        painter.setBackgroundMode(Qt::TransparentMode);
        for (const CIExyLabel& label : labels())
            painter.drawText(label.box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             label.text);
    }

    // The reference marker is drawn first so that Point's marker lies on top when the two
    // coincide.
    drawMarker(painter, RefPoint, kRefMarkerColour);
    drawMarker(painter, Point, kPointMarkerColour);
}
