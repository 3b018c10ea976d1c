/*
 * Cuts the widget's rectangle out of the window's backing store when that is a QImage, and
 * otherwise has the widget render itself through grab().
 */
#include "widgets/shown_picture.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

namespace orlumo {

QPixmap shownPicture(QWidget *widget)
{
    QWidget *window = widget->window();
    QBackingStore *store = window->backingStore();
    QPaintDevice *device = store && widget->isVisible() ? store->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image) {
        const auto *frame = static_cast<const QImage *>(device);
        // The frame is in device pixels.
        const qreal dpr = window->devicePixelRatioF();
        const QRect pixels(widget->mapTo(window, QPoint(0, 0)) * dpr, widget->size() * dpr);
        // A widget partly outside the frame is grabbed instead, since QImage::copy would fill the
        // missing part with blank pixels.
        if (!frame->isNull() && frame->rect().contains(pixels)) {
            QPixmap picture = QPixmap::fromImage(frame->copy(pixels));
            picture.setDevicePixelRatio(dpr);
            return picture;
        }
    }
    return widget->grab();
}

} // namespace orlumo
