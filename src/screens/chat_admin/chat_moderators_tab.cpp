/*
 * Draws the moderator assignments as a list that is rebuilt from nothing on each showModerators
 * call. The call ends in one of three states: a progress ring, an empty state with an add button,
 * or the add button above the cards. The tab stores no moderators; each card's menu keeps its own
 * copy of the assignment it acts on. Adding is reported by a signal, editing and removing through
 * the two callbacks, and the tab itself changes no data.
 */
#include "screens/chat_admin/chat_moderators_tab.h"

#include "generated/app_localizations.h"
#include "screens/chat_admin/chat_admin_list_parts.h"
#include "state/chat_admin_rules.h"
#include "state/chat_display.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The language is looked up at the moment of the call, so a label already built keeps its text
// until the list is drawn again.
QString tr2(const char *arabic, const char *english)
{
    return AppLocalizations::current().tr(QString::fromUtf8(arabic), QString::fromUtf8(english));
}

QPushButton *addButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(QStringLiteral("👤+ ") + text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// _list and _listLayout are null until scrollingList has run. The other methods use both without a
// check, so this has to stay in the constructor.
ChatModeratorsTab::ChatModeratorsTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatModeratorsTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(scrollingList(this, _list, _listLayout));
}

// Loading takes precedence: even a filled list shows only the ring while it is true. roomName is
// called during this method and not stored, so what it captures need only live until the return.
void ChatModeratorsTab::showModerators(const QList<ChatModerator> &moderators, bool loading,
                                       const std::function<QString(qint64)> &roomName)
{
    // Clearing comes before the early returns, so each state starts with an empty layout and cards
    // never pile up over repeated calls.
    clearList(_listLayout);
    if (loading) {
        _listLayout->addWidget(new ProgressRing(36, _list), 1, Qt::AlignCenter);
        return;
    }
    if (moderators.isEmpty()) {
        QPushButton *add = addButton(tr2("إضافة مشرف", "Add moderator"), QStringLiteral("chatModeratorsAdd"), _list);
        connect(add, &QPushButton::clicked, this, &ChatModeratorsTab::addRequested);
        _listLayout->addWidget(emptyList(QStringLiteral("chatModeratorsEmpty"), QStringLiteral("🛡"),
                                         tr2("لا يوجد مشرفين حالياً", "No moderators currently"), _list, add),
                               1);
        return;
    }
    QPushButton *add =
        addButton(tr2("إضافة مشرف جديد", "Add new moderator"), QStringLiteral("chatModeratorsAdd"), _list);
    connect(add, &QPushButton::clicked, this, &ChatModeratorsTab::addRequested);
    _listLayout->addWidget(add);
    for (const ChatModerator &moderator : moderators)
        _listLayout->addWidget(card(moderator, roomName(moderator.roomId)));
    // The stretch takes the spare height, so a few cards stay together at the top instead of
    // spreading over the page.
    _listLayout->addStretch(1);
}

// room is the finished name looked up by the caller; the card does not resolve ids. The widgets
// get frame as their parent, so deleting the card removes them too.
QWidget *ChatModeratorsTab::card(const ChatModerator &moderator, const QString &room)
{
    const AppTheme &theme = AppTheme::active();
    auto *frame = new QFrame(_list);
    frame->setObjectName(QStringLiteral("chatModeratorCard"));
    // Set on the card itself because its texts are Arabic whatever language the add button uses.
    frame->setLayoutDirection(Qt::RightToLeft);
    // The selector names this one frame. A plain QFrame rule would also draw the border around the
    // labels inside, as QLabel is a QFrame.
    frame->setStyleSheet(
        QStringLiteral("QFrame#chatModeratorCard{border-radius:12px;background:%1;border:1px solid %2;}")
            .arg(theme.surface.name(), theme.border.name()));
    auto *h = new QHBoxLayout(frame);
    auto *avatar = new TextLabel(QStringLiteral("👤"), frame);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(40, 40);
    // A radius of 20 on a 40 by 40 label makes a full circle; change both together.
    avatar->setStyleSheet(QStringLiteral("border-radius:20px;color:white;background:#2196F3;font-size:18px;"));
    h->addWidget(avatar, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    auto *name = new TextLabel(moderator.userName.value_or(QStringLiteral("غير معروف")), frame);
    name->setObjectName(QStringLiteral("chatModeratorName"));
    name->setWordWrap(true);
    styleText(name, 1.0, true);
    lines->addWidget(name);
    auto *roomLine = new TextLabel(QStringLiteral("الغرفة: ") + isolatedName(room), frame);
    roomLine->setObjectName(QStringLiteral("chatModeratorRoomLine"));
    roomLine->setWordWrap(true);
    lines->addWidget(roomLine);
    // The age is worked out once from the application's clock and does not advance while the card
    // stays on screen.
    const QDateTime now = AppContext::current().clock().now();
    auto *age = new TextLabel(
        QStringLiteral("منذ ") + chat_admin::assignmentAge(moderator.assignedAt.toQDateTime(), now), frame);
    age->setObjectName(QStringLiteral("chatModeratorAge"));
    styleText(age, 0.85);
    setTextColor(age, theme.secondaryText);
    lines->addWidget(age);
    h->addLayout(lines, 1);

    auto *menuButton = new QToolButton(frame);
    menuButton->setObjectName(QStringLiteral("chatModeratorMenu"));
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton{font-size:20px;}QToolButton::menu-indicator{image:none;}"));
    // setMenu does not take ownership, so the button is made the parent here and the menu goes
    // when the card does.
    auto *menu = new QMenu(menuButton);
    QAction *edit = menu->addAction(QStringLiteral("✎ تعديل الصلاحيات"));
    edit->setObjectName(QStringLiteral("chatModeratorEdit"));
    QAction *remove = menu->addAction(QStringLiteral("🗑 إزالة المشرف"));
    remove->setObjectName(QStringLiteral("chatModeratorRemove"));
    // The dialogs open once the menu has closed.
    connect(edit, &QAction::triggered, this, [this, moderator] {
        // The assignment is copied into the queued call, since the list may be rebuilt and this
        // card deleted before it runs. With the tab as context, the call is dropped if the tab is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, moderator] {
                if (onEdit)
                    onEdit(moderator);
            },
            Qt::QueuedConnection);
    });
    // Removal takes the same queued route as editing, with its own copy of the assignment. An
    // unset callback makes the entry do nothing.
    connect(remove, &QAction::triggered, this, [this, moderator] {
        QMetaObject::invokeMethod(
            this,
            [this, moderator] {
                if (onRemove)
                    onRemove(moderator);
            },
            Qt::QueuedConnection);
    });
    menuButton->setMenu(menu);
    h->addWidget(menuButton, 0, Qt::AlignTop);
    return frame;
}

} // namespace orlumo
