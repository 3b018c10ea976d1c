/*
 * Builds the card of one chat room from its own copy of the ChatRoom, all of it once, in the
 * constructor. Nothing rewrites the texts, the circle's colour or the menu afterwards, so a
 * changed room needs a new card. The menu entries hand their action word and the stored room to
 * onAction, while the arrow button and setExpanded() drive each other to keep the details, the
 * checked state and the arrow in step.
 */
#include "screens/chat_admin/chat_room_card.h"

#include "utils/app_theme.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The fill is the text colour at alpha 36 of 255, about 14 percent. HexArgb keeps that alpha in
// the style text: #2196f3 becomes #242196f3, whereas a plain name() would drop it and paint the
// chip solid.
QWidget *chip(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new TextLabel(text, parent);
    QColor tint = color;
    tint.setAlpha(36);
    label->setStyleSheet(QStringLiteral("color:%1;background:%2;border:1px solid %1;border-radius:9px;padding:1px 8px;")
                             .arg(color.name(), tint.name(QColor::HexArgb)));
    return label;
}

} // namespace

ChatRoomCard::ChatRoomCard(const ChatRoom &room, QWidget *parent) : QFrame(parent), _room(room)
{
    // The style rule below selects by this name, so the two must match. Without the selector the
    // border would also go round the labels inside, since a label is a QFrame too.
    setObjectName(QStringLiteral("chatRoomCard"));
    setLayoutDirection(Qt::RightToLeft); // its texts are Arabic in both languages
    const AppTheme &theme = AppTheme::active();
    setStyleSheet(QStringLiteral("QFrame#chatRoomCard{border-radius:12px;background:%1;border:1px solid %2;}")
                      .arg(theme.surface.name(), theme.border.name()));
    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *circle = new TextLabel(room.icon, this);
    circle->setObjectName(QStringLiteral("chatRoomIcon"));
    circle->setAlignment(Qt::AlignCenter);
    // A radius of 24 is half of 48, which makes a circle. The size is only a minimum, so a longer
    // icon text widens it into a pill instead of being cut.
    circle->setMinimumSize(48, 48);
    circle->setStyleSheet(QStringLiteral("border-radius:24px;color:white;padding:0 6px;background:%1;")
                              .arg(room.isActive ? AppTheme::successGreen.name() : AppTheme::errorRed.name()));
    top->addWidget(circle, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    auto *title = new TextLabel(room.roomName, this);
    title->setObjectName(QStringLiteral("chatRoomTitle"));
    title->setWordWrap(true);
    styleText(title, 1.05, true);
    lines->addWidget(title);
    if (room.description) {
        auto *description = new TextLabel(*room.description, this);
        description->setObjectName(QStringLiteral("chatRoomDescription"));
        description->setWordWrap(true);
        setTextColor(description, theme.secondaryText);
        lines->addWidget(description);
    }
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->addWidget(chip(QStringLiteral("👥 %1/%2").arg(room.currentActiveCount).arg(room.maxActiveParticipants),
                          QColor(0x21, 0x96, 0xF3), this));
    chips->addWidget(chip(QStringLiteral("▦ ") + room.roomType, QColor(0x9C, 0x27, 0xB0), this));
    if (!room.isActive) {
        QWidget *off = chip(QStringLiteral("⊘ معطلة"), AppTheme::errorRed, this);
        off->setObjectName(QStringLiteral("chatRoomOffChip"));
        chips->addWidget(off);
    }
    chips->addStretch(1);
    lines->addLayout(chips);
    top->addLayout(lines, 1);

    auto *menuButton = new QToolButton(this);
    menuButton->setObjectName(QStringLiteral("chatRoomMenu"));
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton{font-size:20px;}QToolButton::menu-indicator{image:none;}"));
    _menu = new QMenu(menuButton);
    // onAction is looked up when the entry is chosen, so it can be assigned after the card is
    // built, and an unset one makes the click do nothing. The room is passed by reference to the
    // card's member; a handler that needs it beyond the card's life must copy it.
    const auto add = [this](const QString &text, const QString &action) {
        QAction *a = _menu->addAction(text);
        a->setObjectName(QStringLiteral("chatRoomAction_") + action);
        a->setData(action);
        connect(a, &QAction::triggered, this, [this, action] {
            if (onAction)
                onAction(action, _room);
        });
    };
    add(QStringLiteral("✎ تعديل"), QStringLiteral("edit"));
    // The text names what the click will do, so an active room offers switching off. The action
    // word is "toggle" either way, and the handler reads isActive to learn the direction.
    add(room.isActive ? QStringLiteral("⊘ تعطيل") : QStringLiteral("✓ تفعيل"), QStringLiteral("toggle"));
    add(QStringLiteral("🗑 حذف"), QStringLiteral("delete"));
    menuButton->setMenu(_menu);
    _expand = new QToolButton(this);
    _expand->setObjectName(QStringLiteral("chatRoomExpand"));
    _expand->setAutoRaise(true);
    _expand->setCheckable(true);
    _expand->setText(QStringLiteral("▾"));
    _expand->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;font-size:16px;}"));
    connect(_expand, &QToolButton::toggled, this, &ChatRoomCard::setExpanded);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(menuButton);
    buttons->addWidget(_expand);
    top->addLayout(buttons);
    v->addLayout(top);

    _details = new QWidget(this);
    _details->setObjectName(QStringLiteral("chatRoomDetails"));
    auto *d = new QVBoxLayout(_details);
    d->setContentsMargins(8, 0, 8, 4);
    if (room.rules) {
        auto *head = new TextLabel(QStringLiteral("القواعد:"), _details);
        styleText(head, 1.0, true);
        d->addWidget(head);
        auto *rules = new TextLabel(*room.rules, _details);
        rules->setWordWrap(true);
        d->addWidget(rules);
        d->addSpacing(8);
    }
    auto *columns = new QGridLayout;
    const auto cell = [this](const QString &text) {
        auto *l = new TextLabel(text, _details);
        l->setWordWrap(true);
        return l;
    };
    columns->addWidget(cell(QStringLiteral("المرفقات: ") +
                            (room.allowAttachments ? QStringLiteral("مسموح") : QStringLiteral("ممنوع"))),
                       0, 0);
    columns->addWidget(cell(QStringLiteral("المراجعة: ") +
                            (room.requireApproval ? QStringLiteral("مطلوبة") : QStringLiteral("غير مطلوبة"))),
                       1, 0);
    columns->addWidget(cell(QStringLiteral("الرسائل/دقيقة: ") + QString::number(room.messagesPerMinute)), 0, 1);
    columns->addWidget(cell(QStringLiteral("الرسائل/ساعة: ") + QString::number(room.messagesPerHour)), 1, 1);
    d->addLayout(columns);
    v->addWidget(_details);
    // Hidden to match the unchecked arrow button and its downward glyph; the three must start out
    // agreeing.
    _details->hide();
}

// Asks isHidden() rather than isVisible(), because the latter is also false while the card's
// window or tab is not shown, even if the details are open.
bool ChatRoomCard::isExpanded() const
{
    return !_details->isHidden();
}

// Works from code and from the arrow button alike. Called from code, setChecked() emits toggled,
// which enters here a second time; that time the state is already set, no signal follows, and the
// recursion ends.
void ChatRoomCard::setExpanded(bool expanded)
{
    _details->setVisible(expanded);
    _expand->setChecked(expanded);
    _expand->setText(expanded ? QStringLiteral("▴") : QStringLiteral("▾"));
}

} // namespace orlumo
