/*
 * Loads a tutorial picture asynchronously and paints it, or a grey placeholder, into a rounded
 * box. A read starts from the first show at a usable width, from a resize, or from the zero timer
 * set at construction, whichever comes first; _loadedFor, empty until then, keeps them from each
 * starting one. The result comes back through a callback that stores the image, sets _failed when
 * it is null, repaints and emits finished().
 */
#include "screens/tutorials/tutorial_image_view.h"

#include "services/tutorials/tutorial_image_loader.h"
#include "utils/async_steps.h"
#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace orlumo {

namespace {

// The view may be destroyed while the read is suspended, so it is checked again before done runs;
// done can therefore use its own pointer to the view unchecked. Location and box are taken by
// value because they must outlive the caller.
QCoro::Task<> loadInto(QPointer<TutorialImageView> view, QString location, QSize box, TutorialImageLoader::Fit fit,
                       std::function<void(QImage)> done)
{
    QImage image = co_await TutorialImageLoader::load(location, box, fit);
    if (view)
        done(std::move(image));
}

} // namespace

TutorialImageView::TutorialImageView(const QString &location, Fit fit, int height, QWidget *parent)
    : QWidget(parent), _location(location), _fit(fit), _height(height)
{
    setObjectName(QStringLiteral("tutorialImage"));
    setMinimumHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read once the view has its size; one never shown is read for its window.
    QPointer<TutorialImageView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->_loadedFor.isEmpty())
            self->loadForSize();
    });
}

QSize TutorialImageView::boxInPixels() const
{
    int w = width();
    // Before layout the width means little, so the window's width stands in, with 640 as the
    // least. In a 1000-wide window at ratio 1.5, a hidden view of height 200 asks for 1500 by 300
    // pixels.
    if (!isVisible() || w < 32)
        w = std::max(window() ? window()->width() : 0, 640);
    const qreal ratio = devicePixelRatioF();
    return QSize(int(std::ceil(w * ratio)), int(std::ceil(std::max(height(), _height) * ratio)));
}

void TutorialImageView::loadForSize()
{
    const QSize box = boxInPixels();
    // Set before the read ends, so that show and resize events arriving meanwhile don't start the
    // same read again.
    _loadedFor = box;
    const int load = ++_loads;
    QPointer<TutorialImageView> self(this);
    startDetached(loadInto(self, _location, box,
                           _fit == Fit::cover ? TutorialImageLoader::Fit::cover : TutorialImageLoader::Fit::contain,
                           [self, load](QImage image) {
                               // A later read for a larger box has taken its place.
                               if (load != self->_loads)
                                   return;
                               self->_image = std::move(image);
                               self->_failed = self->_image.isNull();
                               self->update();
                               emit self->finished();
                           }),
                  QStringLiteral("tutorial image"));
}

void TutorialImageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_loadedFor.isEmpty() && width() >= 32)
        loadForSize();
}

void TutorialImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!isVisible() || width() < 32)
        return;
    const QSize box = boxInPixels();
    // Small growth just stretches the picture held: one read for 400 pixels is read again from
    // 501, not at 500. A failed read is not repeated on resize.
    if (_loadedFor.isEmpty() ||
        (!_failed && (box.width() > _loadedFor.width() * 5 / 4 || box.height() > _loadedFor.height() * 5 / 4)))
        loadForSize();
}

QSize TutorialImageView::sizeHint() const
{
    return QSize(200, _height);
}

void TutorialImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    p.setClipPath(clip);
    if (_image.isNull()) {
        p.fillRect(rect(), QColor(0xE0, 0xE0, 0xE0));
        if (!_failed)
            return;
        const int mark = std::min(48, height() / 3);
        const QRectF markRect(width() / 2.0 - mark / 2.0,
                              height() / 2.0 - mark / 2.0 - (_missingText.isEmpty() ? 0 : 10), mark, mark);
        paintIcon(p, Icon::Error, markRect, QColor(0x9E, 0x9E, 0x9E));
        if (!_missingText.isEmpty()) {
            p.setPen(QColor(0x61, 0x61, 0x61));
            p.drawText(QRectF(0, markRect.bottom() + 4, width(), 24), Qt::AlignHCenter | Qt::AlignTop, _missingText);
        }
        return;
    }
    const QSizeF box = size();
    QSizeF drawn = _image.size();
    if (_fit == Fit::cover) {
        // A 400 by 300 picture in a 200 by 200 box becomes about 267 by 200; target then starts
        // near x = -33 and the clip cuts both sides.
        drawn.scale(box, Qt::KeepAspectRatioByExpanding);
    } else if (drawn.width() > box.width() || drawn.height() > box.height()) {
        drawn.scale(box, Qt::KeepAspectRatio);
    }
    const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    p.drawImage(target, _image);
}

} // namespace orlumo
