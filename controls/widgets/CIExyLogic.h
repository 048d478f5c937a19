#pragma once
// The section of the CIE 1931 xy chromaticity diagram that the white-point
// page shows: x from 0.2939 to 0.4362 and y from 0.3093 to 0.4061, the
// daylight locus from 3000 to 8000 K running through it. Mapping between
// chromaticities and pixels, and where the temperature labels go; Qt-free.
//
// The mapping works on the client rectangle shrunk by one pixel on every
// side (left, top, right, bottom; w = right - left, h = bottom - top):
//     px = left + trunc((x - x0) / (dx / w) + 0.5)
//     py = bottom - trunc((y - y0) / (dy / h) + 0.5)
//     x  = dx / w * (px - left) + x0
//     y  = dy / h * (bottom - py) + y0
// with truncation toward 0, as an integer conversion does.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

inline constexpr double kCIExyLeft = 0.2939;   // x at the left edge
inline constexpr double kCIExyWidth = 0.1423;  // x span
inline constexpr double kCIExyBottom = 0.3093; // y at the bottom edge
inline constexpr double kCIExyHeight = 0.0968; // y span

// The daylight locus drawn: 3000 to 8000 K in steps of 100 K; every tenth
// point (each 1000 K) is marked and labelled.
inline constexpr int kCIExyLocusFirstKelvin = 3000;
inline constexpr int kCIExyLocusLastKelvin = 8000;
inline constexpr int kCIExyLocusStep = 100;
inline constexpr int kCIExyLabelStep = 1000;

// Label box of a temperature: at least 40 x 12 pixels from the locus pixel,
// larger when the label's font needs more (a CJK font's line is 13 pixels
// high at the labels' 9 pixels).
inline constexpr int kCIExyLabelWidth = 40;
inline constexpr int kCIExyLabelHeight = 12;

// Truncation toward 0 of a value that may be far out of range (a point the
// owner set outside the diagram): limited first so the conversion is
// defined; NaN gives 0.
inline int TruncateToPixel(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6));
}

struct CIExyMapping
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // The mapping of a client area of width x height pixels.
    static CIExyMapping FromClient(int width, int height)
    {
        return CIExyMapping{1, 1, width - 1, height - 1};
    }

    // A client of less than 3 pixels a side has no span to divide by.
    bool IsValid() const { return right - left > 0 && bottom - top > 0; }

    void XyToPixel(double x, double y, int& px, int& py) const
    {
        if (!IsValid())
        {
            px = left;
            py = bottom;
            return;
        }
        const double w = right - left;
        const double h = bottom - top;
        px = left + TruncateToPixel((x - kCIExyLeft) / (kCIExyWidth / w) + 0.5);
        py = bottom - TruncateToPixel((y - kCIExyBottom) / (kCIExyHeight / h) + 0.5);
    }

    void PixelToXy(int px, int py, double& x, double& y) const
    {
        if (!IsValid())
        {
            x = kCIExyLeft;
            y = kCIExyBottom;
            return;
        }
        const double w = right - left;
        const double h = bottom - top;
        x = kCIExyWidth / w * (px - left) + kCIExyLeft;
        y = kCIExyHeight / h * (bottom - py) + kCIExyBottom;
    }
};

// Keys the control handles.
enum class CIExyKey
{
    Enter,
    Left,
    Up,
    Right,
    Down,
    Other,
};

// The pixel after a key: an arrow moves it 2 pixels, but not past the
// mapped rectangle's edge in the direction of the move; Enter and other
// keys leave it.
inline void MoveCIExyPixel(const CIExyMapping& m, CIExyKey key, int& px, int& py)
{
    switch (key)
    {
    case CIExyKey::Left:
        px = std::max(px - 2, m.left);
        break;
    case CIExyKey::Up:
        py = std::max(py - 2, m.top);
        break;
    case CIExyKey::Right:
        px = std::min(px + 2, m.right);
        break;
    case CIExyKey::Down:
        py = std::min(py + 2, m.bottom);
        break;
    case CIExyKey::Enter:
    case CIExyKey::Other:
        break;
    }
}

// Top-left corner of a label box whose corner would be (x, y), shifted
// back inside a width x height client: left edge, then top, then right,
// then bottom.
inline void PlaceCIExyLabel(int width, int height, int& x, int& y,
                            int boxWidth = kCIExyLabelWidth, int boxHeight = kCIExyLabelHeight)
{
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x + boxWidth > width)
        x = width - boxWidth;
    if (y + boxHeight > height)
        y = height - boxHeight;
}

// A rectangle of pixels: left, top, width, height.
struct CIExyRect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool Contains(int x, int y) const
    {
        return x >= left && x < left + width && y >= top && y < top + height;
    }
};

// Whether the daylight locus, drawn through the given pixels (a polyline
// with a short stroke at every point), passes within a pixel of the
// rectangle: any point of the polyline (taken every quarter pixel) whose
// distance to a pixel of the rectangle is at most 1 along both axes.
template <typename Points>
bool CIExyLocusTouches(const Points& locus, const CIExyRect& rect)
{
    const auto near = [&rect](double x, double y) {
        return x >= rect.left - 1 && x <= rect.left + rect.width && y >= rect.top - 1 &&
               y <= rect.top + rect.height;
    };
    const auto begin = std::begin(locus);
    const auto end = std::end(locus);
    for (auto it = begin; it != end; ++it)
    {
        const auto next = std::next(it) != end ? std::next(it) : it;
        const int ax = it->first;
        const int ay = it->second;
        const int bx = next->first;
        const int by = next->second;
        const int steps = 4 * std::max({std::abs(bx - ax), std::abs(by - ay), 1});
        for (int s = 0; s <= steps; ++s)
        {
            const double t = static_cast<double>(s) / steps;
            if (near(ax + (bx - ax) * t, ay + (by - ay) * t))
                return true;
        }
    }
    return false;
}

// The label box of the locus pixel (x, y), as PlaceCIExyLabel puts it,
// unless its text (at ink, relative to the box's corner) would then lie on
// the locus: a label at a corner of the diagram, pushed back inside, comes
// to rest over the curve it names. Such a label moves down and right, a
// pixel each way at a time and kept inside, to the first place where its
// text is clear of the curve (the locus runs from the lower left to the
// upper right, so below and to the right of it is free). Without such a
// place it stays where PlaceCIExyLabel puts it.
template <typename Points>
void PlaceCIExyLabelOffLocus(int width, int height, int boxWidth, int boxHeight,
                             const CIExyRect& ink, const Points& locus, int& x, int& y)
{
    const int startX = x;
    const int startY = y;
    for (int k = 0; k <= width + height; ++k)
    {
        int bx = startX + k;
        int by = startY + k;
        PlaceCIExyLabel(width, height, bx, by, boxWidth, boxHeight);
        const CIExyRect text{bx + ink.left, by + ink.top, ink.width, ink.height};
        if (!CIExyLocusTouches(locus, text))
        {
            x = bx;
            y = by;
            return;
        }
    }
    x = startX;
    y = startY;
    PlaceCIExyLabel(width, height, x, y, boxWidth, boxHeight);
}
