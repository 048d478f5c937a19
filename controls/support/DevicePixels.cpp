/*
 * Converts between logical and device pixels for a given ratio. A ratio that is not usable falls
 * back to 1. Floor and Ceil nudge a value that lies within a hair of a whole number onto it, and
 * every result is clamped to ±2^28 before the int cast. The side, point and rectangle functions
 * all go through these helpers.
 */
#include "controls/support/DevicePixels.h"

#include <algorithm>
#include <cmath>

namespace devicepixels {

namespace {

// Far beyond any screen, far below the overflow of int.
constexpr double kLargest = 1 << 28;
// Floor adds this and Ceil subtracts it, so 2.9999999999999996 floors to 3 and 3.0000000000000004
// ceils to 3.
constexpr double kHair = 1e-9;

double Ratio(double ratio)
{
    // Zero, negative, NaN and infinite ratios all fail this test and become 1, so callers may
    // divide by the result.
    return ratio > 0.0 && std::isfinite(ratio) ? ratio : 1.0;
}

int Floor(double v)
{
    return static_cast<int>(std::clamp(std::floor(v + kHair), -kLargest, kLargest));
}

int Ceil(double v)
{
    return static_cast<int>(std::clamp(std::ceil(v - kHair), -kLargest, kLargest));
}

int Nearest(double v)
{
    // std::round takes halves away from zero: 1.5 gives 2 and -1.5 gives -2.
    return static_cast<int>(std::clamp(std::round(v), -kLargest, kLargest));
}

// The rectangle's edges times factor, the left and top taken to whole
// pixels by `low`, the right and bottom by `high`.
CRect Mapped(const CRect& rect, double factor, int (*low)(double), int (*high)(double))
{
    return CRect(low(rect.left * factor), low(rect.top * factor), high(rect.right * factor),
                 high(rect.bottom * factor));
}

} // namespace

int DeviceSide(int logical, double ratio)
{
    // A side of 3 at ratio 1.5 is 4.5, which holds 4 whole device pixels; a negative side gives 0.
    return std::max(Floor(logical * Ratio(ratio)), 0);
}

int DeviceCoverSide(int logical, double ratio)
{
    // The same product taken upwards: 3 at 1.5 reaches into 5 pixels.
    return std::max(Ceil(logical * Ratio(ratio)), 0);
}

CPoint DevicePoint(double x, double y, double ratio)
{
    return CPoint{Floor(x * Ratio(ratio)), Floor(y * Ratio(ratio))};
}

int DeviceOrigin(double offsetTimesRatio)
{
    return Nearest(offsetTimesRatio);
}

CPoint WidgetDevicePoint(double x, double y, const CPoint& offset, double ratio)
{
    const double r = Ratio(ratio);
    // At ratio 1.5 with offset.x 1 and x 2: floor(3 x 1.5 = 4.5) = 4, less the origin round(1.5) =
    // 2, gives column 2 of the widget.
    return CPoint{Floor((x + offset.x) * r) - DeviceOrigin(offset.x * r),
                  Floor((y + offset.y) * r) - DeviceOrigin(offset.y * r)};
}

CPoint PointerDevicePoint(double givenX, double givenY, double inWindowX, double inWindowY,
                          const CPoint& offset, double ratio)
{
    const double x = inWindowX - offset.x;
    const double y = inWindowY - offset.y;
    // inWindow 13.4 less offset 10 is 3.4, within 0.5 of a given 3, so the fractional 3.4 is
    // mapped rather than 3.
    if (std::abs(x - givenX) <= 0.5 + kHair && std::abs(y - givenY) <= 0.5 + kHair)
        return WidgetDevicePoint(x, y, offset, ratio);
    return WidgetDevicePoint(givenX, givenY, offset, ratio);
}

CRect LogicalCover(const CRect& device, double ratio)
{
    // Edges are divided by the ratio, then floored on the left and top and ceiled on the right and
    // bottom: device (1,1,4,4) at 1.5 becomes logical (0,0,3,3).
    return Mapped(device, 1.0 / Ratio(ratio), Floor, Ceil);
}

CRect DeviceCover(const CRect& logical, double ratio)
{
    return Mapped(logical, Ratio(ratio), Floor, Ceil);
}

CRect LogicalNearest(const CRect& device, double ratio)
{
    return Mapped(device, 1.0 / Ratio(ratio), Nearest, Nearest);
}

CRect DeviceNearest(const CRect& logical, double ratio)
{
    // Each edge is rounded on its own: logical left 1 and right 2 at 1.5 give 2 and 3.
    return Mapped(logical, Ratio(ratio), Nearest, Nearest);
}

} // namespace devicepixels
