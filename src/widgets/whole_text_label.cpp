#include "widgets/whole_text_label.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace orlumo {

struct WholeTextLabel::Laid {
    int width = -1;
    QString text;
    QFont font;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    Qt::Alignment alignment;
    qreal dpr = 1;
    std::unique_ptr<QTextLayout> layout;
    int side = 0;   // room at each side of the lines
    int top = 0;    // room above the first line for ink that rises past it
    int height = 0; // of the text with its ink, margins not included
};

namespace {

// Where ink lies in the picture: its bounds in device pixels, empty when nothing was drawn.
QRect inkIn(const QImage &picture)
{
    int left = picture.width(), right = -1, top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

WholeTextLabel::WholeTextLabel(const QString &text, QWidget *parent) : TextLabel(text, parent)
{
    setWordWrap(true);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

WholeTextLabel::~WholeTextLabel() = default;

const WholeTextLabel::Laid &WholeTextLabel::laidOut(int width) const
{
    const qreal dpr = devicePixelRatioF();
    if (_laid && _laid->width == width && _laid->text == text() && _laid->font == font() &&
        _laid->direction == layoutDirection() && _laid->alignment == alignment() && _laid->dpr == dpr)
        return *_laid;
    auto laid = std::make_unique<Laid>();
    laid->width = width;
    laid->text = text();
    laid->font = font();
    laid->direction = layoutDirection();
    laid->alignment = alignment();
    laid->dpr = dpr;

    const QMargins margins = contentsMargins();
    const int room = std::max(0, width - margins.left() - margins.right());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask));
    // Scratch room around the drawing, wide enough for any letter's reach past its advance.
    const int scratch = QFontMetrics(font()).height();
    // Room at the sides narrows the lines, which may break them elsewhere: laid out again until the
    // ink fits the room kept for it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int lineWidth = std::max(1, room - 2 * laid->side);
        // A line break of the text is a line break of the layout, as a label shows it.
        QString lines = text();
        lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
        auto layout = std::make_unique<QTextLayout>(lines, font(), this);
        layout->setTextOption(option);
        layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        const int textHeight = int(std::ceil(y));

        QImage picture(QSize(lineWidth + 2 * scratch, textHeight + 2 * scratch) * dpr,
                       QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            painter.setPen(Qt::black);
            layout->draw(&painter, QPointF(scratch, scratch));
        }
        const QRect ink = inkIn(picture);
        laid->layout = std::move(layout);
        laid->top = 0;
        laid->height = textHeight;
        if (ink.isNull())
            break;
        const auto logical = [dpr](int devicePixels) { return int(std::ceil(devicePixels / dpr)); };
        const int inkLeft = int(std::floor(ink.left() / dpr)) - scratch;
        const int inkRight = logical(ink.right() + 1) - scratch;
        const int inkTop = int(std::floor(ink.top() / dpr)) - scratch;
        const int inkBottom = logical(ink.bottom() + 1) - scratch;
        laid->top = std::max(0, -inkTop);
        laid->height = laid->top + std::max(textHeight, inkBottom);
        // One pixel more than the ink's reach, so that no letter touches the label's edge.
        const int wanted = std::max({0, -inkLeft, inkRight - lineWidth}) + 1;
        if (wanted <= laid->side || lineWidth <= 1)
            break;
        laid->side = wanted;
    }
    _laid = std::move(laid);
    return *_laid;
}

int WholeTextLabel::sideRoomAt(int width) const
{
    return laidOut(width).side;
}

int WholeTextLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return laidOut(width).height + margins.top() + margins.bottom();
}

QSize WholeTextLabel::sizeHint() const
{
    const QSize label = TextLabel::sizeHint();
    return {label.width(), heightForWidth(label.width())};
}

QSize WholeTextLabel::minimumSizeHint() const
{
    const QSize label = TextLabel::minimumSizeHint();
    return {label.width(), heightForWidth(label.width())};
}

void WholeTextLabel::paintEvent(QPaintEvent *)
{
    const Laid &laid = laidOut(width());
    const QRect contents = contentsRect();
    int y = contents.top() + laid.top;
    const int spare = contents.height() - laid.height;
    if (spare > 0) {
        if (alignment() & Qt::AlignVCenter)
            y += spare / 2;
        else if (alignment() & Qt::AlignBottom)
            y += spare;
    }
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    laid.layout->draw(&painter, QPointF(contents.left() + laid.side, y));
}

void WholeTextLabel::changeEvent(QEvent *event)
{
    TextLabel::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::StyleChange:
        _laid.reset();
        updateGeometry();
        break;
    default:
        break;
    }
}

} // namespace orlumo
