/*
 * Paints three small widgets and assembles a button from labels. The card and the divider fetch
 * the theme from their palette at every paint and store no colour, while the avatar paints the
 * colour it was given. The button fixes its colour, icon and style sheets when it is built; only
 * its text can change later.
 */
#include "widgets/detail_controls.h"

#include "utils/app_theme.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace orlumo {

SurfaceCard::SurfaceCard(QWidget *parent, int radius) : QFrame(parent), _radius(radius) {}

void SurfaceCard::paintEvent(QPaintEvent *)
{
    const AppTheme &t = AppTheme::forPalette(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    // A one-pixel pen is centred on its path, so the outline is moved in by half a pixel. At a
    // width of 100 it runs from 0.5 to 99.5 and the stroke stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
}

ThemedDivider::ThemedDivider(QWidget *parent) : QWidget(parent)
{
    // The odd height puts the line at y = 4.5, the middle of the fifth pixel row, with four clear
    // rows on either side.
    setFixedHeight(9);
}

void ThemedDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(AppTheme::forPalette(palette()).border, 1));
    p.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
}

LetterAvatar::LetterAvatar(const QString &letter, const QColor &color, int size, QWidget *parent)
    : QWidget(parent), _letter(letter), _color(color)
{
    setFixedSize(size, size);
}

void LetterAvatar::set(const QString &letter, const QColor &color)
{
    // Setting the same letter and colour again costs no repaint.
    if (letter == _letter && color == _color)
        return;
    _letter = letter;
    _color = color;
    update();
}

void LetterAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawEllipse(rect());
    QFont f = font();
    f.setBold(true);
    // The letter follows the disc's size: a 40-pixel avatar gets a 16-pixel letter. Multiplying
    // before the integer division keeps the rounding small.
    f.setPixelSize(height() * 2 / 5);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, _letter);
}

IconTextButton::IconTextButton(const QString &name, const QIcon &icon, const QColor &color, Style style,
                               QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    // The hover fill is the button's own colour at alpha 28 of 255, about 11 percent. HexArgb
    // keeps the alpha in the name; the default format would drop it.
    const QString hover = QColor(color.red(), color.green(), color.blue(), 28).name(QColor::HexArgb);
    setStyleSheet(style == Style::Outlined
                      ? QStringLiteral("QPushButton { background: transparent; border: 1px solid %1;"
                                       " border-radius: 8px; padding: 0; min-height: 38px; max-height: 38px; }"
                                       "QPushButton:hover { background: %2; }")
                            .arg(color.name(), hover)
                      : QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px;"
                                       " padding: 0; min-height: 48px; max-height: 48px; }"
                                       "QPushButton:hover { background: %1; }")
                            .arg(hover));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(style == Style::Outlined ? 8 : 16);
    // With a stretch at both ends the icon and text sit in the middle. A flat button has only the
    // trailing one, so they stay at the reading start.
    if (style == Style::Outlined)
        row->addStretch(1);
    auto *iconLabel = new TextLabel(this);
    iconLabel->setPixmap(icon.pixmap(QSize(20, 20), devicePixelRatioF()));
    // Both labels lie on top of the button, so they let the mouse through to it.
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _label = new TextLabel(this);
    _label->setObjectName(name + QStringLiteral("Text"));
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; font-weight: %2;")
            .arg(color.name(), style == Style::Outlined ? QStringLiteral("bold") : QStringLiteral("normal")));
    row->addWidget(iconLabel);
    row->addWidget(_label);
    row->addStretch(1);
}

// QAbstractButton::setText is not virtual, so call this through an IconTextButton; a base pointer
// would reach the button's own text instead of the label.
void IconTextButton::setText(const QString &text)
{
    _label->setText(text);
}

QString IconTextButton::text() const
{
    return _label->text();
}

} // namespace orlumo
