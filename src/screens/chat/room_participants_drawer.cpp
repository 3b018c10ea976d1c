/*
 * Shows who is online in a chat room as a side panel, with the banned users below for those who
 * may moderate. The lists are read from the controller once, while the drawer is built, so later
 * arrivals and departures do not change an open drawer. It alters nothing in the room itself: a
 * choice leaves as privateChatRequested or moderationRequested with a copy of the user's entry.
 * Starting a private chat or lifting a ban closes the drawer before the signal goes out; a choice
 * from the moderator menu only emits. The controller is held weakly and checked again wherever it
 * is used after construction.
 */
#include "screens/chat/room_participants_drawer.h"

#include "screens/chat/chat_avatar.h"
#include "state/chat_display.h"
#include "utils/app_theme.h"
#include "utils/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Paints the panel's surface and a border line on its inner edge only, the one facing the rest of
// the window: left in a right-to-left layout, right otherwise.
class DrawerPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppTheme &t = AppTheme::active();
        p.fillRect(rect(), t.surface);
        p.setPen(t.border);
        // The half pixel centres the line on a pixel column: in a panel 320 wide it lies at 319.5,
        // within the last column.
        const qreal edge = layoutDirection() == Qt::RightToLeft ? 0.5 : width() - 0.5;
        p.drawLine(QPointF(edge, 0), QPointF(edge, height()));
    }
};

// A tile that reports a click on itself.
class Tile final : public QWidget {
public:
    // self decides only the highlight. A tile ignores clicks because its onClick is left empty,
    // which makeTile() does for the user's own tile.
    Tile(bool self, QWidget *parent) : QWidget(parent), _self(self) {}
    std::function<void()> onClick;

protected:
    // The name, role and mark labels do not handle the mouse, so clicks on them arrive here too;
    // the moderator button takes its own and does not start a chat.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onClick && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onClick();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!_self)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppTheme &t = AppTheme::active();
        QColor fill = t.primary;
        fill.setAlphaF(0.12);
        p.setPen(QPen(t.primary, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }

private:
    bool _self;
};

} // namespace

// The base call is qualified because this static open() hides the one of ModalOverlay. The signals
// come only from later clicks, so a caller can connect to them on the returned drawer.
RoomParticipantsDrawer *RoomParticipantsDrawer::open(QWidget *anyWidgetInWindow, ChatRoomController *room)
{
    auto *drawer = new RoomParticipantsDrawer(anyWidgetInWindow, room);
    drawer->ModalOverlay::open();
    return drawer;
}

// room must not be null here: the constructor reads it directly, unlike the later handlers. The
// panel is made without a parent and handed to the overlay by setPanel() once it is filled.
RoomParticipantsDrawer::RoomParticipantsDrawer(QWidget *anyWidgetInWindow, ChatRoomController *room)
    : ModalOverlay(anyWidgetInWindow), _room(room)
{
    setObjectName(QStringLiteral("chatParticipantsDrawer"));
    auto *panel = new DrawerPanel;
    panel->setObjectName(QStringLiteral("chatParticipantsPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 16, 12, 12);
    column->setSpacing(10);

    // The figure comes from onlineCount() and is not a count of the tiles made below from
    // onlineUsers().
    const qint64 count = room->onlineCount();
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("👥 ") + _tr("متصل الآن", "Online Now"), panel);
    title->setObjectName(QStringLiteral("chatParticipantsTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    title->setFont(bold);
    titles->addWidget(title);
    // Only 1 takes the singular, so 0 reads "0 users".
    const QString unit = isArabic() ? (count == 1 ? QStringLiteral("مستخدم") : QStringLiteral("مستخدمين"))
                                    : (count == 1 ? QStringLiteral("user") : QStringLiteral("users"));
    auto *countLine = new QLabel(QStringLiteral("%1 %2").arg(count).arg(unit), panel);
    countLine->setObjectName(QStringLiteral("chatParticipantsCount"));
    countLine->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(countLine);
    header->addLayout(titles, 1);
    auto *close = new QToolButton(panel);
    close->setObjectName(QStringLiteral("chatParticipantsClose"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setToolTip(_tr("إغلاق", "Close"));
    connect(close, &QToolButton::clicked, this, [this] { this->close(); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto *tiles = new QVBoxLayout(list);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(6);
    for (const Json &entry : room->onlineUsers())
        tiles->addWidget(makeTile(entry, list));
    // Whom a ban holds, for those who may lift it: the only way back into the room for them.
    if (room->canModerate() && !room->bannedUsers().isEmpty()) {
        auto *bannedTitle = new QLabel(QStringLiteral("⛔ ") + _tr("المحظورون من الغرفة", "Banned from the room"), list);
        bannedTitle->setObjectName(QStringLiteral("chatBannedTitle"));
        QFont f = bannedTitle->font();
        f.setBold(true);
        bannedTitle->setFont(f);
        tiles->addSpacing(8);
        tiles->addWidget(bannedTitle);
        // These rows are plain widgets and not Tiles: only the Unban button reacts, and no private
        // chat starts from them.
        for (const Json &entry : room->bannedUsers()) {
            auto *tile = new QWidget(list);
            tile->setObjectName(QStringLiteral("chatBannedUser"));
            auto *row = new QHBoxLayout(tile);
            row->setContentsMargins(8, 4, 8, 4);
            auto *avatar = new ChatAvatar(32, tile);
            avatar->setPhotoUrl(textMember(entry, "photo"));
            row->addWidget(avatar);
            auto *name = new QLabel(isolatedName(ChatRoomController::entryName(entry)), tile);
            name->setTextFormat(Qt::PlainText);
            row->addWidget(name, 1);
            auto *lift = new QPushButton(_tr("إلغاء الحظر", "Unban"), tile);
            lift->setObjectName(QStringLiteral("chatUnban"));
            lift->setCursor(Qt::PointingHandCursor);
            // The entry is captured by value, so the signal still carries it whatever has happened
            // to the controller's list by the time of the click.
            connect(lift, &QPushButton::clicked, this, [this, entry] {
                this->close();
                emit moderationRequested(ChatRoomController::Moderation::Unban, entry);
            });
            row->addWidget(lift);
            tiles->addWidget(tile);
        }
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading out.
    tiles->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    setPanel(panel);
}

// Builds one online user's tile. The picture, name and role are common to all; the user's own tile
// then returns early, and only the others get the chat mark, the moderator menu and the click.
QWidget *RoomParticipantsDrawer::makeTile(const Json &entry, QWidget *parent)
{
    const bool self = _room && _room->isSelf(entry);
    auto *tile = new Tile(self, parent);
    tile->setObjectName(self ? QStringLiteral("chatParticipantSelf") : QStringLiteral("chatParticipant"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    auto *avatar = new ChatAvatar(40, tile);
    avatar->setPhotoUrl(textMember(entry, "photo"));
    avatar->setOnline(true);
    row->addWidget(avatar);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto *name = new QLabel(isolatedName(ChatRoomController::entryName(entry)), tile);
    name->setObjectName(QStringLiteral("chatParticipantName"));
    name->setTextFormat(Qt::PlainText);
    if (self) {
        QFont f = name->font();
        f.setBold(true);
        name->setFont(f);
    }
    nameRow->addWidget(name);
    if (self) {
        auto *badge = new QLabel(_tr("أنت", "You"), tile);
        badge->setObjectName(QStringLiteral("chatParticipantYou"));
        badge->setStyleSheet(
            QStringLiteral("background: #1976D2; color: white; border-radius: 8px; padding: 1px 8px;"));
        nameRow->addWidget(badge);
    }
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    const QString role = textMember(entry, "role");
    // Member is the fallback: an entry whose role is missing or is neither "admin" nor "moderator"
    // is shown as one.
    QString roleText = QStringLiteral("👤 ") + _tr("عضو", "Member");
    QString roleColor = QStringLiteral("#9E9E9E");
    if (role == QLatin1String("admin")) {
        roleText = QStringLiteral("🛡 ") + _tr("مدير", "Admin");
        roleColor = QStringLiteral("#FFB300");
    } else if (role == QLatin1String("moderator")) {
        roleText = QStringLiteral("✔ ") + _tr("مشرف", "Moderator");
        roleColor = QStringLiteral("#1E88E5");
    }
    auto *roleLine = new QLabel(roleText, tile);
    roleLine->setObjectName(QStringLiteral("chatParticipantRole"));
    roleLine->setStyleSheet(QStringLiteral("color: %1;").arg(roleColor));
    texts->addWidget(roleLine);
    row->addLayout(texts, 1);
    if (self)
        return tile;

    auto *chat = new QLabel(QStringLiteral("💬"), tile);
    chat->setObjectName(QStringLiteral("chatParticipantChatMark"));
    row->addWidget(chat);
    // Moderation rights are read while the tile is made, so a right gained or lost later does not
    // add or remove the button in an open drawer.
    if (_room && _room->canModerate()) {
        auto *menuButton = new QToolButton(tile);
        menuButton->setObjectName(QStringLiteral("chatModeratorMenu"));
        menuButton->setText(QStringLiteral("⋮"));
        menuButton->setAutoRaise(true);
        menuButton->setToolTip(_tr("خيارات المشرف", "Moderator options"));
        menuButton->setCursor(Qt::PointingHandCursor);
        connect(menuButton, &QToolButton::clicked, this, [this, menuButton, entry] {
            // The controller may have been destroyed while the drawer stayed open; the weak
            // pointer is null then and no menu opens.
            if (!_room)
                return;
            QMenu *menu = moderatorMenu(_room, entry, menuButton);
            // The menu is connected before it is shown, and popup() returns at once, so the choice
            // arrives later through triggered.
            connect(menu, &QMenu::triggered, this, [this, entry](QAction *action) {
                // Reverses the int that moderatorMenu() stored as the action's data.
                const auto chosen = ChatRoomController::Moderation(action->data().toInt());
                emit moderationRequested(chosen, entry);
            });
            menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        });
        row->addWidget(menuButton);
    }
    tile->setCursor(Qt::PointingHandCursor);
    // Setting onClick is what makes the tile react.
    tile->onClick = [this, entry] {
        close();
        emit privateChatRequested(entry);
    };
    return tile;
}

// Only builds the menu: the caller connects to triggered, reads the chosen action from its data
// and shows it.
QMenu *RoomParticipantsDrawer::moderatorMenu(ChatRoomController *room, const Json &entry, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("chatModeratorActions"));
    // The menu deletes itself once closed, so a caller must not keep the pointer for a second use.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu](const QString &text, ChatRoomController::Moderation action, const char *name) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setData(int(action));
    };
    using M = ChatRoomController::Moderation;
    // The one item that depends on the entry; it is decided at each opening, while kick, mute and
    // ban are added regardless.
    if (room->canPromote(entry))
        add(_tr("ترقية لمشرف", "Promote to moderator"), M::Promote, "chatPromote");
    add(_tr("طرد من الغرفة", "Kick from room"), M::Kick, "chatKick");
    add(_tr("كتم المستخدم", "Mute user"), M::Mute, "chatMute");
    add(_tr("حظر المستخدم", "Ban user"), M::Ban, "chatBan");
    return menu;
}

void RoomParticipantsDrawer::layoutPanel(const QRect &area)
{
    // 85 percent of the window's width, capped at 320: an area 360 wide gives 306, one 1000 wide
    // gives 320.
    const int width = qMin(320, area.width() * 85 / 100);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // QRect::right() is left + width - 1, hence the + 1. In an area from 0 with width 1000 the
    // right-to-left panel starts at 999 - 320 + 1 = 680 and ends flush with the edge.
    panel()->setGeometry(rtl ? area.right() - width + 1 : area.left(), area.top(), width, area.height());
}

} // namespace orlumo
