/*
 * Builds and paints the card of one room. The constructor copies the room and fills the labels and
 * the button once; elide() then fits the name and subtitle to the width on each resize. Labels and
 * button are styled through object names and properties, so roomCardStyle() has to be set on a
 * widget that holds the cards, while the background, border and top stripe are painted here; both
 * take their tint from typeColor(). Clicks leave as joinRequested or detailsRequested with the
 * card's own copy of the room, and joining or opening it is left to whoever receives them.
 */
#include "screens/chat/room_card.h"

#include "state/chat_display.h"
#include "utils/app_theme.h"
#include "utils/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The types with a colour of their own; every other one is "general".
QString typeKey(const QString &roomType)
{
    // The result becomes the icon's roomType property, which the style sheet selects on, so this
    // list has to agree with the one in roomCardStyle(). "private", for example, has no entry and
    // gives "general".
    for (const char *own : {"announcements", "support", "discussion"})
        if (roomType == QLatin1String(own))
            return roomType;
    return QStringLiteral("general");
}

} // namespace

// The selectors match the object names and the joined and roomType properties given in the
// constructor; a name changed in one place only loses its style without any error.
QString RoomCard::roomCardStyle()
{
    QString css = QStringLiteral(
        "QLabel#chatRoomOnlineCount { color: #43A047; }"
        " QPushButton#chatRoomJoin { background: #1E88E5; color: white; border: none; border-radius: 14px;"
        " padding: 6px 18px; }"
        " QPushButton#chatRoomJoin[joined=\"true\"] { background: #43A047; }"
        " QLabel#chatRoomIcon { border-radius: 10px; font-size: 20px; }");
    for (const char *type : {"announcements", "support", "discussion", "general"}) {
        // "general" has no branch in typeColor() and takes its closing blue, so its rule reads
        // rgba(30,136,229,40).
        const QColor tint = typeColor(QString::fromLatin1(type));
        css += QStringLiteral(" QLabel#chatRoomIcon[roomType=\"%1\"] { background: rgba(%2,%3,%4,40); }")
                   .arg(QString::fromLatin1(type))
                   .arg(tint.red())
                   .arg(tint.green())
                   .arg(tint.blue());
    }
    return css;
}

QColor RoomCard::typeColor(const QString &roomType)
{
    if (roomType == QLatin1String("announcements"))
        return QColor(0xE5, 0x39, 0x35);
    if (roomType == QLatin1String("support"))
        return QColor(0x43, 0xA0, 0x47);
    if (roomType == QLatin1String("discussion"))
        return QColor(0x8E, 0x24, 0xAA);
    return QColor(0x1E, 0x88, 0xE5);
}

// The card keeps the full name and subtitle beside the labels, which hold only the shortened text.
RoomCard::RoomCard(const ChatRoom &room, QWidget *parent)
    : QWidget(parent), _room(room), _name(displayRoomName(room)), _subtitle(roomSubtitle(room))
{
    setObjectName(QStringLiteral("chatRoomCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(4);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    _nameLabel = new QLabel(this);
    _nameLabel->setObjectName(QStringLiteral("chatRoomName"));
    _nameLabel->setTextFormat(Qt::PlainText);
    // With the width hint ignored, a long name cannot widen the card, and shortening the text does
    // not change the layout in turn.
    _nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = _nameLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    _nameLabel->setFont(bold);
    nameRow->addWidget(_nameLabel, 1);
    if (room.roomType == QLatin1String("private")) {
        auto *lock = new QLabel(QStringLiteral("🔒"), this);
        lock->setObjectName(QStringLiteral("chatRoomLock"));
        nameRow->addWidget(lock);
    }
    column->addLayout(nameRow);
    _subtitleLabel = new QLabel(this);
    _subtitleLabel->setObjectName(QStringLiteral("chatRoomSubtitle"));
    _subtitleLabel->setTextFormat(Qt::PlainText);
    _subtitleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _subtitleLabel->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_subtitleLabel);
    _online = new QLabel(QString::number(room.currentActiveCount) + _tr(" متصل الآن", " online now"), this);
    _online->setObjectName(QStringLiteral("chatRoomOnlineCount"));
    // Colours come from the page's one style sheet (roomCardStyle): a sheet of its own on every card cost
    // each card a parse and a polish, and a long list makes cards as it scrolls.
    column->addWidget(_online);
    column->addStretch(1);
    auto *bottom = new QHBoxLayout;
    auto *icon = new QLabel(resolveRoomIcon(room), this);
    icon->setObjectName(QStringLiteral("chatRoomIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(40, 40);
    // Set before the card is first shown: a style sheet does not follow a property changed after
    // the widget was polished unless it is polished again.
    icon->setProperty("roomType", typeKey(room.roomType));
    bottom->addWidget(icon);
    bottom->addStretch(1);
    _join = new QPushButton(room.isJoined ? _tr("دخول", "Enter") : _tr("انضمام", "Join"), this);
    _join->setObjectName(QStringLiteral("chatRoomJoin"));
    _join->setCursor(Qt::PointingHandCursor);
    _join->setProperty("joined", room.isJoined);
    connect(_join, &QPushButton::clicked, this, [this] { emit joinRequested(_room); });
    bottom->addWidget(_join);
    column->addLayout(bottom);
    elide();
}

// Shortens from the stored full strings and not from the labels' text, so words cut in a narrow
// card come back when it grows.
void RoomCard::elide()
{
    // The floor of 20 pixels keeps the width usable while a label has little or no room.
    const int room = qMax(20, _nameLabel->width());
    // The server's words as written: isolated, and never read as markup (the tool tips included).
    _nameLabel->setText(isolatedName(_nameLabel->fontMetrics().elidedText(_name, Qt::ElideRight, room)));
    _nameLabel->setToolTip(plainToolTip(_name));
    _subtitleLabel->setText(isolatedName(
        _subtitleLabel->fontMetrics().elidedText(_subtitle, Qt::ElideRight, qMax(20, _subtitleLabel->width()))));
    _subtitleLabel->setToolTip(plainToolTip(_subtitle));
}

void RoomCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

void RoomCard::enterEvent(QEnterEvent *event)
{
    _hover = true;
    update();
    QWidget::enterEvent(event);
}

void RoomCard::leaveEvent(QEvent *event)
{
    _hover = false;
    update();
    QWidget::leaveEvent(event);
}

// A release outside the card cancels the click. The Join button takes left clicks on itself, so
// they do not arrive here as well.
void RoomCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (_room.isJoined)
        emit joinRequested(_room);
    else
        emit detailsRequested(_room);
}

void RoomCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = AppTheme::forPalette(palette());
    const QColor tint = typeColor(_room.roomType);
    // Hovered: the card stands out in its type's colour.
    const qreal grow = _hover ? 0 : 2;
    // At rest the box is inset by 3 pixels and when hovered by 1: in a card 200 wide it runs from
    // 3 to 197, then from 1 to 199.
    const QRectF box = QRectF(rect()).adjusted(1 + grow, 1 + grow, -1 - grow, -1 - grow);
    QPainterPath path;
    path.addRoundedRect(box, 16, 16);
    p.fillPath(path, theme.surface);
    p.setPen(QPen(_hover ? tint : theme.border, _hover ? 2 : 1));
    p.drawPath(path);
    p.save();
    // The clip makes the 5 pixel stripe follow the rounded top corners.
    p.setClipPath(path);
    p.fillRect(QRectF(box.left(), box.top(), box.width(), 5), tint);
    p.restore();
}

} // namespace orlumo
