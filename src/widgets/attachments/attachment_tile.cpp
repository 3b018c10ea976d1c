/*
 * Draws one attachment entry as a fixed-size tile and turns mouse and key input into the tile's
 * signals. The constructor tells from the entry's extension whether there is a picture to load;
 * loadPreview() then runs as a coroutine and leaves the cropped result in _preview, and
 * paintEvent() shows the file-type icon as long as that image is null. boxRect() and pictureRect()
 * hold the geometry that loading and painting share, and sizeHint() must stay large enough for it.
 * _pressedAt carries the time of a press over to its release.
 */
#include "widgets/attachments/attachment_tile.h"

#include "models/company_entries.h"
#include "services/app/remote_image_source.h"
#include "services/attachments/attachment_files.h"
#include "services/attachments/attachment_helpers.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/attachments/attachment_icons.h"
#include "widgets/icons.h"
#include "widgets/text_label.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QToolButton>

namespace orlumo {

namespace {

const QColor kAccentBlue(0x21, 0x96, 0xF3);
constexpr int kBadge = 22;
// How far the badge sticks out of the box, upwards and to the right. The editor tile is 108 wide,
// so the badge covers x 86 to 108 while the box ends at 100.
constexpr int kBadgeOverlap = 8;

// Up to maxLines lines of text wrapped into width, the last one cut with an ellipsis when more is left.
QStringList wrapLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line is given all the text that is left, not just the part that fits
        // it, so that elidedText() sees there is more and cuts it. With maxLines 2, a name that
        // needs three lines yields its first line whole and the rest cut to one line.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, int(width));
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The cover-crop of image into size.
QImage cropToFill(const QImage &image, const QSizeF &size)
{
    // Twice the size in both directions keeps detail for dense screens; paintEvent() draws it back
    // into the smaller rectangle. For 70 x 50 the target is 140 x 100: a 300 x 100 image keeps its
    // size and loses 80 columns on either side.
    const QSize target = size.toSize() * 2;
    QImage scaled = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect middle((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2, target.width(),
                       target.height());
    return scaled.copy(middle);
}

} // namespace

AttachmentTile::AttachmentTile(Variant variant, kovra::Value::Map entry, QWidget *parent)
    : QWidget(parent), _variant(variant), _entry(std::move(entry))
{
    setObjectName(QStringLiteral("attachmentTile"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Has to come before the badge is placed, as its position is taken from width(). sizeHint()
    // depends on _variant, which the initializer list has already set.
    setFixedSize(sizeHint());
    setPlainToolTip(this, displayName());
    _image = AttachmentHelpers::isImageFile(entries::text(_entry, QStringLiteral("extension")));
    if (_variant == Variant::Editor) {
        _badge = new QToolButton(this);
        _badge->setObjectName(QStringLiteral("attachmentRemoveBadge"));
        _badge->setFixedSize(kBadge, kBadge);
        _badge->setCursor(Qt::PointingHandCursor);
        _badge->setIcon(makeIcon(Icon::Close, Qt::white));
        _badge->setIconSize(QSize(14, 14));
        _badge->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }")
                                  .arg(AppTheme::errorRed.name())
                                  .arg(kBadge / 2));
        // Physical top-right corner in both directions.
        _badge->move(width() - kBadge, 0);
        connect(_badge, &QToolButton::clicked, this, &AttachmentTile::removeRequested);
        followLanguage(_badge, [this] { _badge->setToolTip(_tr("حذف", "Delete")); });
    }
    // Other kinds of file have nothing to wait for, so they count as settled at once and keep
    // their icon.
    if (_image)
        loadPreview();
    else
        _settled = true;
}

QString AttachmentTile::displayName() const
{
    const QString name = entries::text(_entry, QStringLiteral("name"));
    return name.isEmpty() ? _tr("مرفق", "Attachment") : name;
}

QSize AttachmentTile::sizeHint() const
{
    if (_variant == Variant::Editor)
        return QSize(100 + kBadgeOverlap, 100 + kBadgeOverlap);
    return QSize(120, 120);
}

QRectF AttachmentTile::boxRect() const
{
    if (_variant == Variant::Editor)
        return QRectF(0, kBadgeOverlap, 100, 100);
    return QRectF(0, 0, 120, 120);
}

// In the editor the thumbnail is centred across the box: x from 15 to 85, y from 18 to 68. In the
// details tile it is inset by 2 on three sides and ends at y 92, where the caption band begins.
QRectF AttachmentTile::pictureRect() const
{
    const QRectF box = boxRect();
    if (_variant == Variant::Editor)
        return QRectF(box.center().x() - 35, box.top() + 10, 70, 50);
    return QRectF(box.left() + 2, box.top() + 2, 116, 90);
}

void AttachmentTile::loadPreview()
{
    QPointer<AttachmentTile> self(this);
    const QSize size = pictureRect().size().toSize();
    // Both lambdas capture nothing and take what they need as parameters: parameters are kept in
    // the coroutine's frame, while captures would go away with the lambda object when the
    // coroutine is still suspended.
    auto load = [](kovra::Value::Map entry, Variant variant, QSize size) -> QCoro::Task<QImage> {
        if (variant == Variant::Details)
            co_return co_await loadAttachmentPreview(std::move(entry), size, true);
        // The editor shows only the copy it made: a server address has no thumbnail there.
        const QString path = entries::text(entry, QStringLiteral("path"));
        if (entries::isServerPath(path) || !AttachmentFiles::instance().isOwnFile(path))
            co_return QImage();
        co_return co_await AttachmentHelpers::loadScaledImage(path, size, true);
    };
    [](QPointer<AttachmentTile> self, QCoro::Task<QImage> task) -> QCoro::Task<> {
        QImage image = co_await std::move(task);
        // The tile may have been deleted during the wait, so this check comes before any member is
        // touched.
        if (!self)
            co_return;
        if (!image.isNull())
            self->_preview = cropToFill(image, self->pictureRect().size());
        // Set for a failed load too. Settled without a preview is how callers can tell the
        // fallback to the icon from a load still running.
        self->_settled = true;
        self->update();
    }(self, load(_entry, _variant, size));
}

void AttachmentTile::paintEvent(QPaintEvent *)
{
    const AppTheme &t = AppTheme::forPalette(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a pixel inwards, so that the 1-pixel outline covers whole pixels and is not cut off at
    // the widget's edge.
    const QRectF box = boxRect().adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = _variant == Variant::Editor ? 12 : 10;
    p.setPen(QPen(hasFocus() ? kAccentBlue : t.border, 1));
    p.setBrush(t.dark ? t.inputFill : QColor(0xF7, 0xF9, 0xFA));
    p.drawRoundedRect(box, radius, radius);

    const QRectF picture = pictureRect();
    if (!_preview.isNull()) {
        QPainterPath clip;
        if (_variant == Variant::Editor)
            clip.addRoundedRect(picture, 8, 8);
        else {
            // The preview fills the top of the box under its rounded corners.
            clip.addRoundedRect(picture, radius - 2, radius - 2);
        }
        p.save();
        p.setClipPath(clip);
        p.drawImage(picture, _preview);
        p.restore();
    } else {
        const int iconSize = _variant == Variant::Editor ? 32 : 35;
        const QRectF area = _variant == Variant::Editor ? picture : QRectF(box.left(), box.top(), box.width(), 90);
        // Centres the icon in its area. In the editor the picture's centre is (50, 43), so an icon
        // of 32 starts at (34, 27).
        const QRectF iconRect(area.center() - QPointF(iconSize / 2.0, iconSize / 2.0), QSizeF(iconSize, iconSize));
        paintIcon(p, iconFor(AttachmentHelpers::fileKind(entries::text(_entry, "extension"))), iconRect, kAccentBlue);
    }

    QFont font = this->font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(t.text);
    const QString name = displayName();
    if (_variant == Variant::Editor) {
        const QRectF textArea(box.left() + 6, picture.bottom() + 4, box.width() - 12,
                              box.bottom() - picture.bottom() - 6);
        const QStringList lines = wrapLines(name, font, textArea.width(), 2);
        const qreal lineHeight = QFontMetricsF(font).lineSpacing();
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QRectF(textArea.left(), textArea.top() + i * lineHeight, textArea.width(), lineHeight),
                       Qt::AlignCenter, lines[i]);
    } else {
        const QRectF band(box.left(), box.top() + 92, box.width(), box.height() - 92);
        QPainterPath bandPath;
        bandPath.addRoundedRect(band, radius, radius);
        bandPath.addRect(QRectF(band.left(), band.top(), band.width(), radius));
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(t.dark ? t.surface : QColor(0xEC, 0xEF, 0xF1));
        p.drawPath(bandPath.simplified());
        p.restore();
        p.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignCenter,
                   QFontMetrics(font).elidedText(name, Qt::ElideRight, int(band.width() - 12)));
    }
}

void AttachmentTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _pressedAt = AppContext::current().clock().nowMs();
    QWidget::mousePressEvent(event);
}

void AttachmentTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Takes the press and clears it in one step, whichever button was released, so a release
    // without a left press of its own emits nothing. Letting go outside the tile cancels the press
    // as well.
    const qint64 pressedAt = std::exchange(_pressedAt, -1);
    if (event->button() != Qt::LeftButton || pressedAt < 0 || !rect().contains(event->position().toPoint()))
        return;
    // The length of the press is judged at the release, with no timer: 499 ms still gives
    // clicked(), 500 ms gives longPressed().
    if (AppContext::current().clock().nowMs() - pressedAt >= kLongPressMs)
        emit longPressed();
    else
        emit clicked();
}

void AttachmentTile::contextMenuEvent(QContextMenuEvent *event)
{
    // The right button never sets _pressedAt, so its release adds no clicked() to this signal.
    event->accept();
    emit longPressed();
}

void AttachmentTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        emit clicked();
    else if (event->key() == Qt::Key_Menu)
        emit longPressed();
    else
        QWidget::keyPressEvent(event);
}

} // namespace orlumo
