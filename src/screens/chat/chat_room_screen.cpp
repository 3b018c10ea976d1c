/*
 * Shows a public chat room by binding widgets to a ChatRoomController. User actions go to the
 * controller as calls, and its signals come back to refill the widgets: messagesChanged leads to
 * refreshMessages, stateChanged to refreshState. The widgets must exist before the signals are
 * connected, and both before the controller starts. Longer work is launched with startDetached,
 * and callbacks that can outlive the page hold it through a QPointer. Moderation and message
 * options first ask in a dialog or sheet, then act through the same controller.
 */
#include "screens/chat/chat_room_screen.h"

#include "screens/chat/chat_bubble.h"
#include "screens/chat/chat_input_bar.h"
#include "screens/chat/chat_message_list_view.h"
#include "screens/chat/chat_page_parts.h"
#include "screens/chat/private_chat_screen.h"
#include "screens/chat/room_participants_drawer.h"
#include "state/chat_display.h"
#include "utils/async_steps.h"
#include "utils/text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/whole_text_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Used both by paintEvent and in the list's style sheet; the two must agree or the list stands out
// as a block of another shade.
const QColor kRoomBackground(0x12, 0x17, 0x1C);
const QColor kRoomBar(0x1C, 0x23, 0x2A);

// Joins what a bubble shows into one string: status number, sent time in microseconds, sender and
// text. With status 1, time 5000000, sender Sara and text hi it is "1|5000000|Sara|hi", and once
// deleted "1|5000000|Sara|~", so the bubble is made anew. Anything further the bubble factory
// reads from a message belongs here too, or a change in it would not be redrawn.
QString signatureOf(const ChatRoomController *room, const ChatMessage &m)
{
    return QString::number(int(room->list().statusOf(m, room->currentUserId().value_or(QString())))) +
           QLatin1Char('|') + QString::number(m.sentAt.microsecondsSinceEpoch()) + QLatin1Char('|') +
           m.senderName.value_or(QString()) + QLatin1Char('|') + (m.isDeleted ? QStringLiteral("~") : m.content);
}

} // namespace

// The neighbours are copied into _n and then moved into the controller. Members are initialised in
// the order they are declared, so _n must stay declared before _room; otherwise it would copy an
// object already moved from.
ChatRoomScreen::ChatRoomScreen(ChatRoomController::Args args, ChatPageNeighbours neighbours, QWidget *parent)
    : QWidget(parent), _n(neighbours), _room(new ChatRoomController(std::move(neighbours), std::move(args), this))
{
    setObjectName(QStringLiteral("chatRoomScreen"));
    // The handlers connected below use _list and _input directly, so the widgets come first.
    build();
    connect(_room, &ChatRoomController::messagesChanged, this, &ChatRoomScreen::refreshMessages);
    connect(_room, &ChatRoomController::stateChanged, this, &ChatRoomScreen::refreshState);
    connect(_room, &ChatRoomController::notice, this,
            [this](const QString &text, bool plain) { showChatNotice(this, text, plain); });
    connect(_room, &ChatRoomController::scrollToBottomRequested, this,
            [this](int delayMs) { _list->scrollToBottom(delayMs, 300); });
    connect(_room, &ChatRoomController::inputReplaced, this, [this](const QString &text) { _input->setText(text); });
    // The field is emptied on the controller's acceptance and not when send is pressed, so text
    // that was not accepted is still there to edit.
    connect(_room, &ChatRoomController::sendAccepted, this, [this] {
        _input->setText(QString());
        _input->field()->setFocus(Qt::OtherFocusReason);
    });
    connect(_room, &ChatRoomController::requestAlert, this, [] { QApplication::beep(); });
    connect(_room, &ChatRoomController::privateChatReady, this, &ChatRoomScreen::openPrivateChat);
    connect(_room, &ChatRoomController::removedFromRoom, this, [this](const QString &text) {
        // Said on the window, which stays when this page goes.
        if (QWidget *w = window(); w && w != this)
            showChatNotice(w, text);
        // Emitted before the page closes, while the sender is still whole for those who listen.
        emit leftRoom();
        closePage(this);
    });
    // Lets the controller ask whether the reader is near the end without knowing the list widget.
    // It reads _list, so the probe is good just as long as this page.
    _room->setNearBottomProbe([this] { return _list->isNearBottom(); });
    // Fills the title and picks the stack page from the controller's first state, so the page is
    // not blank until the first signal. Starting comes last, when every handler is in place.
    refreshState();
    _room->start();
}

ChatRoomScreen::~ChatRoomScreen()
{
    // The controller is a child object, deleted by the base class after this body has run. Closing
    // it here stops it while _list and _input, which its handlers use, still exist.
    _room->close();
}

// Stacks the bar, the body, the typing line and the input bar from top to bottom, with the stretch
// on the body so that it takes the spare height. Texts and visibility that depend on the room are
// left to refreshState.
void ChatRoomScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("chatRoomBar"));
    // A plain child widget does not paint its palette's background unless asked, and the bar
    // colour below would stay unseen.
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, kRoomBar);
    barPalette.setColor(QPalette::WindowText, Qt::white);
    barPalette.setColor(QPalette::ButtonText, Qt::white);
    bar->setPalette(barPalette);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 8, 8);
    barRow->setSpacing(8);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("chatRoomBack"));
    // The arrow points to where the line starts, right in a right-to-left layout. It is chosen
    // once, when the page is built.
    back->setText(layoutDirection() == Qt::RightToLeft ? QStringLiteral("→") : QStringLiteral("←"));
    back->setToolTip(_tr("رجوع", "Back"));
    back->setAutoRaise(true);
    back->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none; font-size: 18px;"));
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    barRow->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    _title = new QLabel(bar);
    _title->setObjectName(QStringLiteral("chatRoomTitle"));
    // Room names come from outside the program. As plain text, a name such as <b>x</b> is shown as
    // typed and not rendered as markup.
    _title->setTextFormat(Qt::PlainText);
    QFont bold = _title->font();
    bold.setBold(true);
    _title->setFont(bold);
    _title->setStyleSheet(QStringLiteral("color: white;"));
    _title->setMinimumWidth(40);
    // With an ignored width hint a long name cannot widen the window. The label takes what the row
    // leaves it, and refreshState cuts the name to that.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(_title);
    _online = new QLabel(bar);
    _online->setObjectName(QStringLiteral("chatRoomOnline"));
    _online->setTextFormat(Qt::PlainText);
    _online->setStyleSheet(QStringLiteral("color: #A5D6A7;"));
    titles->addWidget(_online);
    barRow->addLayout(titles, 1);
    _onlineUsers = new QToolButton(bar);
    _onlineUsers->setObjectName(QStringLiteral("chatRoomOnlineUsers"));
    _onlineUsers->setToolTip(_tr("المتواجدين", "Online users"));
    _onlineUsers->setAutoRaise(true);
    _onlineUsers->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
    connect(_onlineUsers, &QToolButton::clicked, this, &ChatRoomScreen::openParticipants);
    barRow->addWidget(_onlineUsers);
    column->addWidget(bar);

    // The order of adding is the index refreshState uses: 0 for the loading ring, 1 for the list.
    _body = new QStackedWidget(this);
    auto *loading = new QWidget(_body);
    auto *loadingRow = new QVBoxLayout(loading);
    auto *ring = new ProgressRing(32, loading);
    ring->setObjectName(QStringLiteral("chatRoomLoading"));
    ring->setColor(Qt::white);
    loadingRow->addWidget(ring, 0, Qt::AlignCenter);
    _body->addWidget(loading);
    _list = new ChatMessageListView(*_n.clock, _body);
    // The room keeps its dark look in both themes.
    _list->setStyleSheet(QStringLiteral("QScrollArea#chatMessageList, QWidget#chatListContent { background: %1; }")
                             .arg(kRoomBackground.name()));
    // Called by the list when it needs a bubble, which may be long after the messages were set, so
    // status and ownership are read from the controller at that time. The sender is filled in for
    // other people's messages alone, with a general word when the name is missing.
    _list->setBubbleFactory([this](const ChatMessage &m, QWidget *parent) {
        ChatBubble::Content c;
        c.id = m.id;
        c.own = _room->isOwn(m);
        if (!c.own)
            c.sender = isolatedName(m.senderName.value_or(_tr("مستخدم", "User")));
        c.text = m.content;
        c.time = clockLabel(m.sentAt.toQDateTime().toLocalTime());
        c.status = _room->list().statusOf(m, _room->currentUserId().value_or(QString()));
        c.retryLabel = _tr("إعادة المحاولة", "Retry");
        c.deleted = m.isDeleted;
        c.deletedLabel = _tr("حُذفت هذه الرسالة", "This message was deleted");
        return new ChatBubble(ChatBubble::Tone::Room, c, parent);
    });
    connect(_list, &ChatMessageListView::linkActivated, this,
            [this](const QString &link) { openChatLink(this, link, false); });
    connect(_list, &ChatMessageListView::retryRequested, this,
            [this](qint64 id) { startDetached(_room->retryFailedMessage(id), QStringLiteral("chat retry")); });
    connect(_list, &ChatMessageListView::optionsRequested, this, &ChatRoomScreen::showMessageOptions);
    _body->addWidget(_list);
    column->addWidget(_body, 1);

    _typing = new QWidget(this);
    _typing->setObjectName(QStringLiteral("chatRoomTyping"));
    auto *typingRow = new QHBoxLayout(_typing);
    typingRow->setContentsMargins(14, 4, 14, 4);
    auto *typingRing = new ProgressRing(12, _typing);
    typingRing->setColor(QColor(0x90, 0xCA, 0xF9));
    typingRow->addWidget(typingRing);
    _typingText = new QLabel(_typing);
    _typingText->setObjectName(QStringLiteral("chatRoomTypingText"));
    _typingText->setTextFormat(Qt::PlainText);
    _typingText->setStyleSheet(QStringLiteral("color: #CFD8DC;"));
    // As with the title, many typing names must not widen the page; the line is elided instead.
    _typingText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    typingRow->addWidget(_typingText, 1);
    _typing->hide();
    column->addWidget(_typing);

    _input = new ChatInputBar(true, this);
    _input->setHint(_tr("اكتب رسالة...", "Type a message..."));
    connect(_input, &ChatInputBar::textEdited, this, [this](const QString &text) { _room->inputChanged(text); });
    connect(_input, &ChatInputBar::sendRequested, this, [this] {
        // The text is handed over but left in the field; sendAccepted clears it. Focus goes back
        // to the field at once, since a click on the send button may have taken it.
        startDetached(_room->sendMessage(_input->text()), QStringLiteral("chat send"));
        _input->field()->setFocus(Qt::OtherFocusReason);
    });
    connect(_input, &ChatInputBar::attachRequested, this, [this] {
        showChatNotice(this, _tr("ميزة إرسال الصور قيد التطوير", "Image sending is under development"));
    });
    column->addWidget(_input);
}

// The signature function captures the controller and not the page, as the list may keep the
// function for rows it makes or compares later. It therefore relies on the controller living as
// long as the list does.
void ChatRoomScreen::refreshMessages()
{
    const ChatRoomController *room = _room;
    _list->setMessages(room->list().messages(), [room](const ChatMessage &m) { return signatureOf(room, m); });
}

// Reads the whole state from the controller each time and keeps none of its own, so it can be
// called at any moment after build: from the constructor, on stateChanged and on a resize.
void ChatRoomScreen::refreshState()
{
    const QString name = _room->args().roomName;
    // The name is cut first and isolated afterwards, so the cut cannot remove what isolatedName
    // adds. The width is taken as at least 40: a label 12 pixels wide is treated as 40, one 300
    // wide as 300. The tooltip keeps the full name.
    _title->setText(isolatedName(_title->fontMetrics().elidedText(name, Qt::ElideRight, qMax(40, _title->width()))));
    _title->setToolTip(plainToolTip(name));
    const qint64 count = _room->onlineCount();
    // A count of zero hides the line rather than announcing that nobody is there.
    _online->setVisible(count > 0);
    _online->setText(QStringLiteral("● %1 %2").arg(count).arg(_tr("متصل الآن", "Online Now")));
    // The button depends on the list of users while its number is the separate online count. With
    // a count but no list yet the line above shows and the button does not, as the drawer would
    // have nobody to list.
    _onlineUsers->setVisible(!_room->onlineUsers().isEmpty());
    _onlineUsers->setText(QStringLiteral("👥 %1").arg(count));
    _body->setCurrentIndex(_room->isLoading() ? 0 : 1);
    const QStringList typing = _room->typingUsers();
    _typing->setVisible(!typing.isEmpty());
    // Each name is isolated by itself, so an Arabic name beside a Latin one cannot reorder the
    // commas or the words after them. With nobody typing the line is still built, but its row is
    // hidden.
    QStringList names;
    for (const QString &n : typing)
        names << isolatedName(n);
    const QString line = names.join(QStringLiteral(", ")) + _tr(" يكتب...", " typing...");
    _typingText->setText(_typingText->fontMetrics().elidedText(line, Qt::ElideRight, qMax(40, _typingText->width())));
    _input->setSending(_room->isSending());
}

void ChatRoomScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The title and the typing line were cut for the old width, so both are cut again.
    refreshState();
}

void ChatRoomScreen::paintEvent(QPaintEvent *)
{
    // The room keeps its dark look in both themes.
    QPainter p(this);
    // Shows behind the parts that paint no background of their own, such as the loading ring and
    // the typing line.
    p.fillRect(rect(), kRoomBackground);
}

// The drawer reads from the same controller and only reports what was chosen. A private chat goes
// to startPrivateChat, whose result arrives as privateChatReady and opens the page; a moderator
// action goes to askModeration to be confirmed first.
void ChatRoomScreen::openParticipants()
{
    RoomParticipantsDrawer *drawer = RoomParticipantsDrawer::open(this, _room);
    connect(drawer, &RoomParticipantsDrawer::privateChatRequested, this, [this](const nlohmann::ordered_json &entry) {
        startDetached(_room->startPrivateChat(entry), QStringLiteral("private chat"));
    });
    connect(drawer, &RoomParticipantsDrawer::moderationRequested, this, &ChatRoomScreen::askModeration);
}

// Finds the message by id in the current list, since the bubble passes nothing else. If a reload
// has dropped it in the meantime, no sheet opens.
void ChatRoomScreen::showMessageOptions(qint64 id)
{
    for (const ChatMessage &m : _room->list().messages()) {
        if (m.id != id)
            continue;
        MessageSheetActions actions;
        actions.content = m.content;
        // Decided when the sheet opens; a right gained or lost while it is up does not change the
        // rows.
        actions.offerDelete = _room->canDelete(m);
        // The callbacks are kept by the sheet, which may still be up when the page is gone; the
        // pointer then reads null and they do nothing.
        QPointer<ChatRoomScreen> self(this);
        actions.onCopied = [self] {
            if (self)
                showChatNotice(self, _tr("تم النسخ", "Copied"), true);
        };
        // Here m is captured by value although the loop holds a reference: the list may be
        // replaced while the sheet is open, and a reference into it would dangle.
        actions.onDelete = [self, m] {
            if (self)
                startDetached(self->_room->deleteMessage(m), QStringLiteral("chat delete"));
        };
        showMessageSheet(this, actions);
        return;
    }
}

// Mute needs a length of time, so it has a dialog with one button per choice and returns early.
// The other actions differ just in wording and in the danger flag, and share one confirmation.
// Nothing reaches the controller until a button is pressed.
void ChatRoomScreen::askModeration(ChatRoomController::Moderation action, const nlohmann::ordered_json &entry)
{
    using M = ChatRoomController::Moderation;
    // Isolated: a name's own direction marks cannot turn the question around it.
    const QString name = isolatedName(ChatRoomController::entryName(entry));
    QPointer<ChatRoomScreen> self(this);
    if (action == M::Mute) {
        auto *dialog = new DialogOverlay(this, _tr("كتم المستخدم", "Mute user"));
        dialog->setObjectName(QStringLiteral("chatMuteDialog"));
        auto *text = new WholeTextLabel(isArabic() ? QStringLiteral("كم دقيقة تريد كتم %1؟").arg(name)
                                                   : QStringLiteral("How many minutes to mute %1?").arg(name),
                                        dialog);
        dialog->body()->addWidget(text);
        auto *durations = new QHBoxLayout;
        const std::pair<qint64, QString> choices[] = {
            {5, _tr("5 دقائق", "5 minutes")}, {30, _tr("30 دقيقة", "30 minutes")}, {60, _tr("ساعة", "1 hour")}};
        for (const auto &[minutes, label] : choices) {
            auto *button = new QPushButton(label, dialog);
            // The minutes make the name unique: the hour's button is chatMute60, and pressing it
            // calls moderate with 60.
            button->setObjectName(QStringLiteral("chatMute%1").arg(minutes));
            // A plain copy, because a structured binding cannot be captured by a lambda before
            // C++20.
            const qint64 chosen = minutes;
            // The entry is copied into the handler, since the caller's reference ends with this
            // call while the dialog stays open.
            connect(button, &QPushButton::clicked, dialog, [self, dialog, chosen, entry] {
                dialog->close();
                if (self)
                    startDetached(self->_room->moderate(M::Mute, entry, chosen), QStringLiteral("chat mute"));
            });
            durations->addWidget(button);
        }
        dialog->body()->addLayout(durations);
        QPushButton *cancel =
            dialog->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("chatMuteCancel"), QStringLiteral("text"));
        connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
        dialog->open();
        return;
    }
    QString title, message, button;
    bool danger = false;
    // There is no default case, so a compiler can warn when a new action is added without its
    // texts. Ban and Kick, which put someone out of the room, set the danger flag.
    switch (action) {
    case M::Ban:
        title = _tr("حظر المستخدم", "Ban user");
        message = isArabic()
                      ? QStringLiteral("هل تريد حظر %1 نهائياً من هذه الغرفة؟\n\nلن يتمكن من الدخول مرة أخرى.").arg(name)
                      : QStringLiteral("Do you want to permanently ban %1 from this room?\n\nThey will not be "
                                       "able to join again.")
                            .arg(name);
        button = _tr("حظر", "Ban");
        danger = true;
        break;
    case M::Kick:
        title = _tr("طرد من الغرفة", "Kick from room");
        message = isArabic() ? QStringLiteral("هل تريد طرد %1 من هذه الغرفة؟").arg(name)
                             : QStringLiteral("Do you want to kick %1 from this room?").arg(name);
        button = _tr("طرد", "Kick");
        danger = true;
        break;
    case M::Promote:
        title = _tr("ترقية لمشرف", "Promote to moderator");
        message = isArabic() ? QStringLiteral("هل تريد ترقية %1 لمنصب المشرف؟").arg(name)
                             : QStringLiteral("Do you want to promote %1 to moderator?").arg(name);
        button = _tr("ترقية", "Promote");
        break;
    case M::Unban:
        title = _tr("إلغاء الحظر", "Unban");
        message = isArabic()
                      ? QStringLiteral("هل تريد إلغاء حظر %1؟ سيتمكن من الانضمام للغرفة مجدداً.").arg(name)
                      : QStringLiteral("Do you want to unban %1? They will be able to join the room again.").arg(name);
        button = _tr("إلغاء الحظر", "Unban");
        break;
    // Handled above and never reached; listed so that the switch names all the actions.
    case M::Mute:
        break;
    }
    showConfirmDialog(this, title, message, button, danger, [self, action, entry](std::optional<bool> yes) {
        // The answer has three states: yes, no and none at all. Comparing with true lets just the
        // first one through; testing the optional itself would also accept a no.
        if (self && yes == true)
            startDetached(self->_room->moderate(action, entry), QStringLiteral("chat moderation"));
    });
}

// Runs when the controller reports the conversation ready. An empty photo is left unset, so the
// next page sees no photo rather than an empty address.
void ChatRoomScreen::openPrivateChat(const QString &conversationId, const QString &name, const QString &photo,
                                     const QString &otherUserId)
{
    PrivateChatController::Args args;
    args.conversationId = conversationId;
    args.otherUserName = name;
    if (!photo.isEmpty())
        args.otherUserPhoto = photo;
    args.otherUserId = otherUserId;
    // This is why the page keeps _n: the constructor's own copy was moved into the controller, and
    // the new page needs the same neighbours.
    pushPage(this, new PrivateChatScreen(std::move(args), _n));
}

} // namespace orlumo
