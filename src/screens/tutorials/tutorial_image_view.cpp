#include "screens/tutorials/tutorial_image_view.h"

#include "services/tutorials/tutorial_image_loader.h"
#include "utils/async_steps.h"
#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace orlumo {

namespace {

QCoro::Task<> loadInto(QPointer<TutorialImageView> view, QString location, std::function<void(QImage)> done)
{
    QImage image = co_await TutorialImageLoader::load(location);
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
    QPointer<TutorialImageView> self(this);
    startDetached(loadInto(self, location,
                           [self](QImage image) {
                               self->_image = std::move(image);
                               self->_failed = self->_image.isNull();
                               self->update();
                               emit self->finished();
                           }),
                  QStringLiteral("tutorial image"));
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
        drawn.scale(box, Qt::KeepAspectRatioByExpanding);
    } else if (drawn.width() > box.width() || drawn.height() > box.height()) {
        drawn.scale(box, Qt::KeepAspectRatio);
    }
    const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    p.drawImage(target, _image);
}

} // namespace orlumo
