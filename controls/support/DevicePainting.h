#pragma once
// Painting a photograph pixel for pixel on the screen (see
// controls/support/DevicePixels.h for the two kinds of pixels).

#include <QImage>
#include <QSize>

class QPainter;

// The device pixel ratio a painter draws with: its device's (the window's
// screen for a widget, the image's own for a QImage).
double PainterDeviceRatio(const QPainter& painter);

// For as long as it lives the painter draws in device pixels: an image
// drawn at a whole point lands pixel for pixel on the screen, the widget's
// device pixel (0, 0) on the window's pixel devicepixels::DeviceOrigin
// gives, also where the widget's place in the window times the ratio is
// not whole. Scopes nest; the painter's transformation is restored at the
// end.
class CStDevicePixels
{
public:
    CStDevicePixels(QPainter& painter, double ratio);
    ~CStDevicePixels();
    CStDevicePixels(const CStDevicePixels&) = delete;
    CStDevicePixels& operator=(const CStDevicePixels&) = delete;

private:
    QPainter& m_painter;
};

// The image at the given size through a filter that does not alias
// (core/PictureResample.h: a one-pixel checkerboard reduced becomes an
// even grey), an enlargement interpolated; at its own size the image
// itself. Null for an empty size or image, or when memory is short.
QImage ResizedForScreen(const QImage& image, const QSize& size);
