/*
 * Shows the chat rooms as a column of cards under a strip with their number and a create button.
 * The constructor builds only the frame; showRooms() fills in the texts and colours and rebuilds
 * the list, so it must run before the tab shows anything useful and again after each change of
 * rooms, language or theme. Card actions go out through onAction, and both create buttons emit
 * createRequested.
 */
#include "screens/chat_admin/chat_rooms_tab.h"

#include "generated/app_localizations.h"
#include "screens/chat_admin/chat_admin_list_parts.h"
#include "screens/chat_admin/chat_room_card.h"
#include "utils/app_theme.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The language is read at each call, so a text already set on a widget keeps its old language
// until it is set again.
QString tr2(const char *arabic, const char *english)
{
    return AppLocalizations::current().tr(QString::fromUtf8(arabic), QString::fromUtf8(english));
}

QPushButton *cyanButton(QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{color:white;background:#00BCD4;border:none;border-radius:8px;"
                                    "padding:8px 14px;font-weight:bold;}QPushButton:hover{background:#00ACC1;}"));
    return b;
}

} // namespace

ChatRoomsTab::ChatRoomsTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatRoomsTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    _strip = new QFrame(this);
    _strip->setObjectName(QStringLiteral("chatRoomsStrip"));
    auto *h = new QHBoxLayout(_strip);
    h->setContentsMargins(16, 10, 16, 10);
    _count = new TextLabel(_strip);
    _count->setObjectName(QStringLiteral("chatRoomsCount"));
    styleText(_count, 1.05, true);
    h->addWidget(_count, 1);
    _create = cyanButton(_strip);
    _create->setObjectName(QStringLiteral("chatRoomsCreate"));
    connect(_create, &QPushButton::clicked, this, &ChatRoomsTab::createRequested);
    h->addWidget(_create);
    v->addWidget(_strip);

    // Sets _list and _listLayout, which showRooms() and cards() use without a null check.
    v->addWidget(scrollingList(this, _list, _listLayout), 1);
}

// Builds new cards at each call, so cards the user had expanded come back collapsed, and pointers
// from an earlier cards() call should not be kept.
void ChatRoomsTab::showRooms(const QList<ChatRoom> &rooms)
{
    const AppTheme &theme = AppTheme::active();
    _strip->setStyleSheet(QStringLiteral("QFrame#chatRoomsStrip{background:%1;}")
                              .arg(theme.dark ? QStringLiteral("#121212") : QStringLiteral("#F0F0F0")));
    _count->setText(QString::number(rooms.size()) + tr2(" غرفة", " rooms"));
    _create->setText(QStringLiteral("+ ") + tr2("إنشاء غرفة دردشة", "Create Chat Room"));
    clearList(_listLayout);
    if (rooms.isEmpty()) {
        auto *create = cyanButton(_list);
        create->setObjectName(QStringLiteral("chatRoomsCreateEmpty"));
        create->setText(tr2("إنشاء غرفة جديدة", "Create new room"));
        connect(create, &QPushButton::clicked, this, &ChatRoomsTab::createRequested);
        // The empty state gets the stretch factor itself, so it fills the height and the closing
        // stretch below is not needed.
        _listLayout->addWidget(emptyList(QStringLiteral("chatRoomsEmpty"), QStringLiteral("💬"),
                                         tr2("لا توجد غرف دردشة", "No chat rooms"), _list, create),
                               1);
        return;
    }
    for (const ChatRoom &room : rooms) {
        auto *card = new ChatRoomCard(room, _list);
        // Looks up the tab's own onAction at the moment of the click, so it may be assigned or
        // replaced after the cards are made.
        card->onAction = [this](const QString &action, const ChatRoom &r) {
            if (onAction)
                onAction(action, r);
        };
        _listLayout->addWidget(card);
    }
    // Takes up the spare height, so that a few cards stay at the top instead of being spread out.
    _listLayout->addStretch(1);
}

// Finds the cards by walking the layout, which keeps the order of the rooms. The closing stretch
// has no widget and the empty state is no card; the cast gives null for both, so an empty tab
// returns an empty list.
QList<ChatRoomCard *> ChatRoomsTab::cards() const
{
    QList<ChatRoomCard *> out;
    for (int i = 0; i < _listLayout->count(); ++i)
        if (auto *card = qobject_cast<ChatRoomCard *>(_listLayout->itemAt(i)->widget()))
            out << card;
    return out;
}

} // namespace orlumo
