#include "controls/support/DevicePixels.h"

#include <algorithm>
#include <cmath>

namespace devicepixels {

namespace {

// Far beyond any screen, far below the overflow of int.
constexpr double kLargest = 1 << 28;
constexpr double kHair = 1e-9;

double Ratio(double ratio)
{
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
    return static_cast<int>(std::clamp(std::round(v), -kLargest, kLargest));
}

} // namespace

int DeviceSide(int logical, double ratio)
{
    return std::max(Floor(logical * Ratio(ratio)), 0);
}

int DeviceCoverSide(int logical, double ratio)
{
    return std::max(Ceil(logical * Ratio(ratio)), 0);
}

CPoint DevicePoint(double x, double y, double ratio)
{
    return CPoint{Floor(x * Ratio(ratio)), Floor(y * Ratio(ratio))};
}

CRect LogicalCover(const CRect& device, double ratio)
{
    const double r = Ratio(ratio);
    return CRect(Floor(device.left / r), Floor(device.top / r), Ceil(device.right / r),
                 Ceil(device.bottom / r));
}

CRect DeviceCover(const CRect& logical, double ratio)
{
    const double r = Ratio(ratio);
    return CRect(Floor(logical.left * r), Floor(logical.top * r), Ceil(logical.right * r),
                 Ceil(logical.bottom * r));
}

CRect LogicalNearest(const CRect& device, double ratio)
{
    const double r = Ratio(ratio);
    return CRect(Nearest(device.left / r), Nearest(device.top / r), Nearest(device.right / r),
                 Nearest(device.bottom / r));
}

CRect DeviceNearest(const CRect& logical, double ratio)
{
    const double r = Ratio(ratio);
    return CRect(Nearest(logical.left * r), Nearest(logical.top * r), Nearest(logical.right * r),
                 Nearest(logical.bottom * r));
}

} // namespace devicepixels
