#pragma once
// The screen's own pixels (device pixels) and the desktop's scaled units
// (logical pixels), apart from Qt.
//
// A desktop at 200 % (a 4K monitor) or 150 % gives each logical pixel r x r
// pixels of the screen: Qt's device pixel ratio r, 2 or 1.5 (from
// QT_SCALE_FACTOR, a Wayland output's scale, the X resources' DPI). A
// photograph is shown in device pixels, as photo editors show it: at 100 %
// one image pixel is one pixel of the screen, and fitted or reduced the
// picture has one pixel per pixel of the screen, so nothing is stretched
// again by the desktop's scale. Widgets and their overlays stay in logical
// units.
//
// A logical side of n holds floor(n x r) whole device pixels and reaches
// into ceil(n x r); a logical point p lies in device pixel floor(p x r).
// A device rectangle is repainted through the logical rectangle that
// covers it (edges moved outwards after dividing by r). A ratio that is not
// positive counts as 1; a value within a hair of a whole number counts as
// that number (1.5 x 2 computed as 2.9999999999999996 is 3).

#include "core/Rect.h"

namespace devicepixels {

int DeviceSide(int logical, double ratio);
int DeviceCoverSide(int logical, double ratio);
CPoint DevicePoint(double x, double y, double ratio);
// A widget's device pixels begin at a whole device pixel of its window:
// the one nearest to where its logical top-left lies, offset x r (a widget
// at 1 logical pixel in a window at 150 % begins at device pixel 2, not at
// 1.5, as Qt places a picture drawn at half a pixel). The pointer at a
// point p of the widget is over the window's device pixel
// floor((p + offset) x r): WidgetDevicePoint counts it from the widget's
// first device pixel, so that the pixel under the pointer is the pixel
// drawn there.
int DeviceOrigin(double offsetTimesRatio);
CPoint WidgetDevicePoint(double x, double y, const CPoint& offset, double ratio);
// The same for a mouse event: Qt gives a widget the pointer's position to
// the nearest whole logical pixel (`given`), which at 125 % or 150 % can
// lie in the next device pixel, and keeps the fraction only in the
// position in the window (`inWindow`). That less the widget's offset is
// the pointer's point where it lies within half a pixel of `given` on both
// axes; otherwise (an event made for the widget itself, whose position in
// the window is its own) `given` is.
CPoint PointerDevicePoint(double givenX, double givenY, double inWindowX, double inWindowY,
                          const CPoint& offset, double ratio);
// The covering rectangle on the other side (edges outwards).
CRect LogicalCover(const CRect& device, double ratio);
CRect DeviceCover(const CRect& logical, double ratio);
// The nearest rectangle on the other side (each edge rounded): where a
// picture placed in one meets what is drawn in the other.
CRect LogicalNearest(const CRect& device, double ratio);
CRect DeviceNearest(const CRect& logical, double ratio);

} // namespace devicepixels
