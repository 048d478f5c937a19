#include "controls/support/DevicePainting.h"

#include "controls/support/DevicePixels.h"
#include "core/PictureResample.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

double PainterDeviceRatio(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    const double ratio = device != nullptr ? device->devicePixelRatioF() : 1.0;
    return ratio > 0.0 ? ratio : 1.0;
}

CStDevicePixels::CStDevicePixels(QPainter& painter, double ratio) : m_painter(painter)
{
    m_painter.save();
    const double r = ratio > 0.0 ? ratio : 1.0;
    // The device's own transformation, without the world's: the widget's
    // place in its window (or in what renders it) times the ratio. Its
    // device pixels begin at the window's whole device pixel nearest to
    // that place (devicepixels::DeviceOrigin).
    m_painter.setWorldTransform(m_painter.worldTransform()); // brings the device's up to date
    const QTransform device = m_painter.worldTransform().inverted() * m_painter.deviceTransform();
    const double dx = devicepixels::DeviceOrigin(device.dx()) - device.dx();
    const double dy = devicepixels::DeviceOrigin(device.dy()) - device.dy();
    m_painter.setWorldTransform(QTransform(1.0 / r, 0.0, 0.0, 1.0 / r, dx / r, dy / r));
}

CStDevicePixels::~CStDevicePixels()
{
    m_painter.restore();
}

QImage ResizedForScreen(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    if (image.size() == size)
        return image;
    // Blue, green, red in the first three bytes of each pixel, as a
    // display image's rows lie and as 32-bit pixels lie in memory; the
    // result is 32-bit, the form Qt draws without converting it.
    const bool packed = image.format() == QImage::Format_BGR888;
    const QImage from = packed || image.format() == QImage::Format_RGB32
                            ? image
                            : image.convertToFormat(QImage::Format_RGB32);
    QImage to(size, QImage::Format_RGB32);
    if (to.isNull())
        return QImage();
    to.fill(0xff000000u);
    if (!ResamplePicture8(PixelPlane8{const_cast<std::uint8_t*>(from.constBits()), from.width(),
                                      from.height(), from.bytesPerLine(), packed ? 3 : 4},
                          PixelPlane8{to.bits(), to.width(), to.height(), to.bytesPerLine(), 4}))
        return QImage();
    return to;
}
