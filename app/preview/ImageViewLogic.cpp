/*
 * Pure geometry and arithmetic behind the image view, with no widget state. ComputeLayout places
 * the image in scroll coordinates, fitted or zoomed. Its image rectangle is then the input to the
 * other mappings: scroll point to image pixel or relative position and back, the visible pixel
 * range, the preview size and hit-test spans. Integer mapping goes through 64-bit floor or ceil
 * division and is clamped to int, so large zooms cannot overflow. The tick budget, pan position
 * and wheel accumulation are small helpers of the view's timer and mouse handling.
 */
#include "app/preview/ImageViewLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace imageview {

namespace {

// Sides beyond this are not laid out (a zoom of 4 on a 60000-pixel image
// is 240000): far below the overflow of int scroll positions.
constexpr int kLargestInt = 1 << 28;
constexpr double kLargestSide = kLargestInt;

// Non-positive and NaN values give 0; others are capped at kLargestSide and truncated towards
// zero, so 2.9 gives 2.
int TruncSide(double value)
{
    if (!(value > 0.0)) // also NaN
        return 0;
    return static_cast<int>(std::min(value, kLargestSide));
}

// floor(a * b / c) for c > 0, exact in 64 bits for the sides used here.
std::int64_t FloorMulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    // Division of a negative product rounds down, not towards zero: a x b = -5 with c = 4 gives
    // -((5 + 3) / 4) = -2, which is floor(-1.25).
    const std::int64_t n = a * b;
    return n >= 0 ? n / c : -((-n + c - 1) / c);
}

// Uses ceil(x) = -floor(-x): a = 5, b = 1, c = 4 gives -FloorMulDiv(-5, 1, 4) = 2.
std::int64_t CeilMulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    return -FloorMulDiv(-a, b, c);
}

int ClampToInt(std::int64_t v, int low, int high)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, low, high));
}

} // namespace

// Fit example: a 400x200 image in a 300x300 client has aspect 2, so iw = 600 >= 300 and the image
// becomes 300x150. The scroll area stays 300x300, and the image is centred at top (300 - 150) / 2
// = 75, giving (0, 75, 300, 225).
ViewLayout ComputeLayout(int imageWidth, int imageHeight, int clientWidth, int clientHeight,
                         double zoom)
{
    ViewLayout layout;
    if (imageWidth <= 0 || imageHeight <= 0)
        return layout;
    const int w = std::max(clientWidth, 0);
    const int h = std::max(clientHeight, 0);
    int iw = 0;
    int ih = 0;
    // A zoom that is zero, negative, NaN or infinite means fit to the pane.
    if (zoom <= 0.0 || !std::isfinite(zoom))
    {
        const double aspect = static_cast<double>(imageWidth) / imageHeight;
        iw = TruncSide(aspect * h);
        ih = h;
        if (iw >= w)
        {
            iw = w;
            ih = TruncSide(w / aspect);
        }
    }
    else
    {
        iw = TruncSide(zoom * imageWidth);
        ih = TruncSide(zoom * imageHeight);
    }
    // The scroll area is never smaller than the client, so a smaller image is centred and a larger
    // one starts at 0 and scrolls.
    layout.scrollWidth = std::max(w, iw);
    layout.scrollHeight = std::max(h, ih);
    const int left = iw < layout.scrollWidth ? (layout.scrollWidth - iw) / 2 : 0;
    const int top = ih < layout.scrollHeight ? (layout.scrollHeight - ih) / 2 : 0;
    layout.imageRect = CRect(left, top, left + iw, top + ih);
    return layout;
}

// Fails only for an empty rectangle or image; a point off the image still gives a pixel, which
// IsOnImage tests. Example: left 100, shown width 300, image width 600, x = 250 gives floor(150 x
// 600 / 300) = 300.
bool ScrollToImagePixel(const CRect& imageRect, int imageWidth, int imageHeight, int x, int y,
                        CPoint& out)
{
    if (imageRect.IsRectEmpty() || imageWidth <= 0 || imageHeight <= 0)
        return false;
    // floor rather than truncation: a point just left of or above the image
    // is column or row -1, not 0.
    out.x = ClampToInt(
        FloorMulDiv(static_cast<std::int64_t>(x) - imageRect.left, imageWidth, imageRect.Width()),
        -kLargestInt, kLargestInt);
    out.y = ClampToInt(
        FloorMulDiv(static_cast<std::int64_t>(y) - imageRect.top, imageHeight, imageRect.Height()),
        -kLargestInt, kLargestInt);
    return true;
}

// Half-open test: pixel column imageWidth is already off the image.
bool IsOnImage(const CPoint& pixel, int imageWidth, int imageHeight)
{
    return pixel.x >= 0 && pixel.x < imageWidth && pixel.y >= 0 && pixel.y < imageHeight;
}

bool ScrollToRelative(const CRect& imageRect, int imageWidth, int imageHeight, int x, int y,
                      CPointD& out)
{
    CPoint pixel;
    if (!ScrollToImagePixel(imageRect, imageWidth, imageHeight, x, y, pixel))
        return false;
    // (x - left) / iw in floating point can land an ulp below the pixel's
    // border when (x - left) x W / iw is a whole number; trunc(W x r) then
    // names the pixel before. Moving up by ulps restores it.
    const auto along = [](int offset, int shown, int size, int expected) {
        double r = static_cast<double>(offset) / shown;
        // At most four ulp steps, and none for a point left of or above the image, where expected
        // is negative.
        for (int i = 0; i < 4 && expected >= 0 && std::trunc(r * size) < expected; ++i)
            r = std::nextafter(r, 1.0);
        return r;
    };
    out = CPointD(along(x - imageRect.left, imageRect.Width(), imageWidth, pixel.x),
                  along(y - imageRect.top, imageRect.Height(), imageHeight, pixel.y));
    return true;
}

// Inverse of ScrollToImagePixel, also flooring: with left 100, width 300 and image width 600,
// pixel 301 maps to 100 + floor(300 x 301 / 600) = 250.
CPoint ImagePixelToScroll(const CRect& imageRect, int imageWidth, int imageHeight,
                          const CPoint& pixel)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return CPoint{imageRect.left, imageRect.top};
    return CPoint{imageRect.left + ClampToInt(FloorMulDiv(imageRect.Width(), pixel.x, imageWidth),
                                              -kLargestInt, kLargestInt),
                  imageRect.top + ClampToInt(FloorMulDiv(imageRect.Height(), pixel.y, imageHeight),
                                             -kLargestInt, kLargestInt)};
}

CRect ImageRectToScroll(const CRect& imageRect, int imageWidth, int imageHeight,
                        const CRect& pixels)
{
    const CPoint topLeft =
        ImagePixelToScroll(imageRect, imageWidth, imageHeight, CPoint{pixels.left, pixels.top});
    const CPoint bottomRight =
        ImagePixelToScroll(imageRect, imageWidth, imageHeight, CPoint{pixels.right, pixels.bottom});
    // Right and bottom are mapped as exclusive edges in the same way as the corner.
    return CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
}

CRect VisibleImageRect(const CRect& imageRect, int imageWidth, int imageHeight, int scrollX,
                       int scrollY, int clientWidth, int clientHeight)
{
    if (imageRect.IsRectEmpty() || imageWidth <= 0 || imageHeight <= 0 || clientWidth <= 0 ||
        clientHeight <= 0)
        return CRect();
    // The overlap of the image rectangle and the client window, both in scroll coordinates.
    const std::int64_t a = std::max<std::int64_t>(imageRect.left, scrollX);
    const std::int64_t b =
        std::min<std::int64_t>(imageRect.right, static_cast<std::int64_t>(scrollX) + clientWidth);
    const std::int64_t c = std::max<std::int64_t>(imageRect.top, scrollY);
    const std::int64_t d =
        std::min<std::int64_t>(imageRect.bottom, static_cast<std::int64_t>(scrollY) + clientHeight);
    if (b <= a || d <= c)
        return CRect();
    // The start is floored and the end ceiled, so partly visible pixels count as visible: with the
    // image shown 300 wide for 600 pixels, a visible end at 100 gives pixel 200.
    const CRect shown(
        ClampToInt(FloorMulDiv(a - imageRect.left, imageWidth, imageRect.Width()), 0, imageWidth),
        ClampToInt(FloorMulDiv(c - imageRect.top, imageHeight, imageRect.Height()), 0, imageHeight),
        ClampToInt(CeilMulDiv(b - imageRect.left, imageWidth, imageRect.Width()), 0, imageWidth),
        ClampToInt(CeilMulDiv(d - imageRect.top, imageHeight, imageRect.Height()), 0, imageHeight));
    return shown.IsRectEmpty() ? CRect() : shown;
}

CRect PreviewRect(const CRect& imageRect, int imageWidth, int imageHeight)
{
    if (imageRect.IsRectEmpty() || imageWidth <= 0 || imageHeight <= 0)
        return CRect();
    // The preview never exceeds the image: above zoom 1 it is image-sized, below it is the shown
    // size.
    return CRect(0, 0, std::min(imageRect.Width(), imageWidth),
                 std::min(imageRect.Height(), imageHeight));
}

int HitScale(const CRect& imageRect, int imageWidth, int x, int span)
{
    if (imageRect.IsRectEmpty() || imageWidth <= 0)
        return 1;
    // The number of image pixels that span scroll pixels cover at x, at least 1: 600 pixels shown
    // 300 wide with span 1 gives 2.
    const std::int64_t here =
        FloorMulDiv(static_cast<std::int64_t>(x) - imageRect.left, imageWidth, imageRect.Width());
    const std::int64_t next =
        FloorMulDiv(static_cast<std::int64_t>(x) + std::max(span, 1) - imageRect.left, imageWidth,
                    imageRect.Width());
    return ClampToInt(next - here, 1, imageWidth);
}

int CoarseFactor(int imageWidth, int previewWidth)
{
    constexpr int kCoarse = 4;
    if (imageWidth <= 0 || previewWidth <= 0)
        return kCoarse;
    // Integer division: image 6000 and preview 1500 give 16; the factor is never below 4.
    return ClampToInt(static_cast<std::int64_t>(kCoarse) * imageWidth / previewWidth, kCoarse,
                      std::max(kCoarse, imageWidth));
}

bool TickHasRoom(std::int64_t elapsedMs, int rendered, int budgetMs)
{
    if (rendered <= 0)
        return true;
    // A clock that went back counts as no time spent.
    const std::int64_t elapsed = std::max<std::int64_t>(elapsedMs, 0);
    // The next tile is estimated at the average so far. With 2 tiles in 20 ms, 20 + 10 = 30 fits a
    // 30 ms budget, but 24 ms gives 36 and stops. The first tile always fits.
    return elapsed + elapsed / rendered <= budgetMs;
}

int PanPosition(int start, int point, int maximum)
{
    // The scroll position is start minus the current point, kept within 0..maximum; a negative
    // maximum acts as 0.
    return ClampToInt(static_cast<std::int64_t>(start) - point, 0, std::max(maximum, 0));
}

int WheelAccumulator::Add(int delta)
{
    constexpr int kNotch = 120;
    // A turn back the other way starts afresh, so that what was left of
    // the last direction does not swallow it.
    if ((delta > 0 && m_rest < 0) || (delta < 0 && m_rest > 0))
        m_rest = 0;
    // Example from rest 0: adding 90 gives 0 notches with rest 90. Adding 90 more gives sum 180,
    // one notch, rest 60. Adding -30 then resets the rest, and -30 is kept.
    const std::int64_t sum = static_cast<std::int64_t>(m_rest) + delta;
    const std::int64_t lines = sum / kNotch; // towards zero: a part notch waits
    m_rest = static_cast<int>(sum - lines * kNotch);
    return static_cast<int>(std::clamp<std::int64_t>(lines, -(1 << 20), 1 << 20));
}

} // namespace imageview
