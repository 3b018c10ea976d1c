/*
 * Shows a conversation between two people by binding widgets to a PrivateChatController, in Arabic
 * and right to left whatever the application's language. The controller holds the state; its
 * signals lead to refreshMessages and refreshState, which refill the widgets, and user actions go
 * back to it as calls. A pending request or a block from either side changes the notices, the hint
 * and whether the input can be written in. Widgets are built first, then signals connected, and
 * the controller is started last. Callbacks of sheets and dialogs hold the page through a
 * QPointer, as they may run after it is gone.
 */
#include "screens/chat/private_chat_screen.h"

#include "screens/chat/chat_avatar.h"
#include "screens/chat/chat_bubble.h"
#include "screens/chat/chat_input_bar.h"
#include "screens/chat/chat_message_list_view.h"
#include "screens/chat/chat_page_parts.h"
#include "state/chat_display.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "widgets/confirm_dialog.h"
#include "widgets/empty_state.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/sheet_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The top bar over the accent gradient.
class AccentBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppTheme &theme = AppTheme::forPalette(palette());
        // Runs from the top left corner to the bottom right: on a bar of 400 by 56 from (0, 0) to
        // (400, 56). It is worked out at each paint, so it follows the bar's size and the theme.
        QLinearGradient accent(0, 0, width(), height());
        accent.setColorAt(0, theme.primary);
        accent.setColorAt(1, theme.secondary);
        p.fillRect(rect(), accent);
    }
};

// A coloured strip for the top of the page, made hidden; refreshState alone decides when it shows.
// Wrapping keeps a long sentence from widening the page.
QLabel *notice(const QString &text, const QString &color, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background: %1; color: white; padding: 8px 12px;").arg(color));
    label->hide();
    return label;
}

} // namespace

// The copy for _n has to be taken before neighbours is moved into the controller. Initialisation
// follows the order of declaration, so _n must be declared ahead of _chat.
PrivateChatScreen::PrivateChatScreen(PrivateChatController::Args args, ChatPageNeighbours neighbours, QWidget *parent)
    : QWidget(parent), _n(neighbours), _chat(new PrivateChatController(std::move(neighbours), std::move(args), this))
{
    setObjectName(QStringLiteral("privateChatScreen"));
    // Arabic only, whatever the application's language.
    setLayoutDirection(Qt::RightToLeft);
    build();
    connect(_chat, &PrivateChatController::messagesChanged, this, &PrivateChatScreen::refreshMessages);
    connect(_chat, &PrivateChatController::stateChanged, this, &PrivateChatScreen::refreshState);
    connect(_chat, &PrivateChatController::notice, this, [this](const QString &text) { showChatNotice(this, text); });
    connect(_chat, &PrivateChatController::scrollToBottomRequested, this,
            [this](int delayMs) { _list->scrollToBottom(delayMs, 200); });
    connect(_chat, &PrivateChatController::inputReplaced, this, [this](const QString &text) { _input->setText(text); });
    // Cleared on acceptance, not on the press of send, so a message that was not accepted stays in
    // the field.
    connect(_chat, &PrivateChatController::sendAccepted, this, [this] { _input->setText(QString()); });
    _chat->setNearBottomProbe([this] { return _list->isNearBottom(); });
    // Shows the controller's first state before it starts working, so no empty bar or wrong stack
    // page is seen.
    refreshState();
    _chat->start();
}

PrivateChatScreen::~PrivateChatScreen()
{
    // Closed while the list and input are still alive: the controller is a child and is deleted
    // later, by the base class.
    _chat->close();
}

void PrivateChatScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new AccentBar(this);
    bar->setObjectName(QStringLiteral("privateChatBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("privateChatBack"));
    // Fixed, unlike the room's arrow, because this page is always right to left and back is always
    // to the right.
    back->setText(QStringLiteral("→"));
    back->setToolTip(QStringLiteral("رجوع"));
    back->setAutoRaise(true);
    back->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none; font-size: 18px;"));
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    row->addWidget(back);
    _avatar = new ChatAvatar(40, bar);
    _avatar->setPhotoUrl(_chat->args().otherUserPhoto.value_or(QString()));
    row->addWidget(_avatar);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    _name = new QLabel(bar);
    _name->setObjectName(QStringLiteral("privateChatName"));
    _name->setTextFormat(Qt::PlainText);
    _name->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    // The width hint is ignored so that a long name cannot push the menu button out; refreshState
    // cuts the name to the width the row gives.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(_name);
    _status = new QLabel(bar);
    _status->setObjectName(QStringLiteral("privateChatStatus"));
    _status->setStyleSheet(QStringLiteral("color: #E8F5E9;"));
    titles->addWidget(_status);
    row->addLayout(titles, 1);
    auto *menu = new QToolButton(bar);
    menu->setObjectName(QStringLiteral("privateChatMenu"));
    menu->setText(QStringLiteral("⋮"));
    menu->setAutoRaise(true);
    menu->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none; font-size: 18px;"));
    connect(menu, &QToolButton::clicked, this, &PrivateChatScreen::showOptionsMenu);
    row->addWidget(menu);
    column->addWidget(bar);

    _pendingNotice = notice(QStringLiteral("⌛ الطلب قيد الانتظار. لا يمكن إرسال الرسائل قبل قبول الطلب."),
                            QStringLiteral("#EF6C00"), QStringLiteral("privateChatPendingNotice"), this);
    column->addWidget(_pendingNotice);
    // Made without a text, because the wording depends on who blocked whom and is set by
    // refreshState.
    _blockNotice = notice(QString(), QStringLiteral("#C62828"), QStringLiteral("privateChatBlockNotice"), this);
    column->addWidget(_blockNotice);

    // The order of adding fixes the indexes refreshState uses: 0 loading, 1 empty, 2 the list.
    _body = new QStackedWidget(this);
    auto *loading = new QWidget(_body);
    auto *loadingRow = new QVBoxLayout(loading);
    loadingRow->addWidget(new ProgressRing(32, loading), 0, Qt::AlignCenter);
    _body->addWidget(loading);
    auto *empty = new QWidget(_body);
    empty->setObjectName(QStringLiteral("privateChatEmpty"));
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    _emptyState = new EmptyState(QStringLiteral("لا توجد رسائل بعد"), Icon::Inbox, empty);
    emptyColumn->addWidget(_emptyState);
    auto *hint = new QLabel(QStringLiteral("ابدأ المحادثة بإرسال رسالة"), empty);
    // Kept as a member, like _emptyState, because refreshState hides it while it is not known
    // whether the conversation is really empty.
    _emptyHint = hint;
    hint->setAlignment(Qt::AlignCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(hint);
    emptyColumn->addStretch(1);
    _body->addWidget(empty);
    _list = new ChatMessageListView(*_n.clock, _body);
    // Called by the list whenever it makes a row, so it reads the controller's state of that
    // moment. The sender is left unset: there is one other person, already named in the bar.
    _list->setBubbleFactory([this](const ChatMessage &m, QWidget *parent) {
        ChatBubble::Content c;
        c.id = m.id;
        c.own = _chat->isOwn(m);
        c.text = m.content;
        c.time = _chat->timeLabel(m);
        c.status = _chat->list().statusOf(m, _chat->currentUserId().value_or(QString()));
        c.retryLabel = QStringLiteral("إعادة المحاولة");
        c.deleted = m.isDeleted;
        c.deletedLabel = QStringLiteral("حُذفت هذه الرسالة");
        return new ChatBubble(ChatBubble::Tone::Private, c, parent);
    });
    connect(_list, &ChatMessageListView::linkActivated, this,
            [this](const QString &link) { openChatLink(this, link, true); });
    connect(_list, &ChatMessageListView::retryRequested, this,
            [this](qint64 id) { startDetached(_chat->retryFailedMessage(id), QStringLiteral("private retry")); });
    connect(_list, &ChatMessageListView::optionsRequested, this, &PrivateChatScreen::showMessageOptions);
    _body->addWidget(_list);
    column->addWidget(_body, 1);

    _input = new ChatInputBar(false, this);
    _input->setArabicOnly(true);
    connect(_input, &ChatInputBar::textEdited, this, [this](const QString &text) { _chat->inputChanged(text); });
    connect(_input, &ChatInputBar::sendRequested, this,
            [this] { startDetached(_chat->sendMessage(_input->text()), QStringLiteral("private send")); });
    column->addWidget(_input);
}

// The signature covers status, time label and text, with "~" standing for the text of a deleted
// message, such as "1|10:15|hi" turning into "1|10:15|~". It uses the same timeLabel call as the
// bubble factory, so when a label changes its wording the bubble is made again. No sender is
// included, as the bubbles show none.
void PrivateChatScreen::refreshMessages()
{
    const PrivateChatController *chat = _chat;
    _list->setMessages(chat->list().messages(), [chat](const ChatMessage &m) {
        return QString::number(int(chat->list().statusOf(m, chat->currentUserId().value_or(QString())))) +
               QLatin1Char('|') + chat->timeLabel(m) + QLatin1Char('|') +
               (m.isDeleted ? QStringLiteral("~") : m.content);
    });
    // Whether the stack shows the empty page or the list depends on the messages, so the first one
    // to arrive, or the last one to go, has to switch it.
    refreshState();
}

// Sets each widget from the controller without remembering earlier values, so it may be called at
// any time after build. The constructor, stateChanged, new messages and a resize all end here.
void PrivateChatScreen::refreshState()
{
    const QString name = _chat->args().otherUserName;
    // Cut to the label's width, taken as at least 40, and isolated afterwards so that the cut
    // cannot remove what isolatedName adds.
    _name->setText(isolatedName(_name->fontMetrics().elidedText(name, Qt::ElideRight, qMax(40, _name->width()))));
    _name->setToolTip(plainToolTip(name));
    _avatar->setOnline(_chat->isPeerOnline());
    // Typing wins over being online, since it says more. With neither, the text is empty and the
    // label is hidden, which lets the name stand alone in the bar.
    _status->setText(_chat->isPeerTyping()   ? QStringLiteral("يكتب...")
                     : _chat->isPeerOnline() ? QStringLiteral("متصل الآن")
                                             : QString());
    _status->setVisible(!_status->text().isEmpty());
    _pendingNotice->setVisible(_chat->isRequestPending());
    const bool blocked = _chat->blockedByMe() || _chat->blockedMe();
    _blockNotice->setVisible(blocked);
    // If both sides have blocked, the user's own block is named, as that is the one they can lift
    // from the menu. The text is set even when the strip is hidden.
    _blockNotice->setText(_chat->blockedByMe()
                              ? QStringLiteral("⛔ تم حظر هذا المستخدم. لا يمكنك إرسال رسائل حتى إلغاء الحظر.")
                              : QStringLiteral("⛔ لا يمكنك إرسال رسائل لأن هذا المستخدم قام بحظرك."));
    // Without one answer yet, an empty list says nothing about the conversation.
    const bool unanswered = !_chat->hasLoaded() && !_chat->isRequestPending();
    // With nothing loaded and no request pending, the page says the messages could not be fetched
    // and drops the hint to start writing. A pending request counts as an answer, so there the
    // ordinary empty text stays.
    _emptyState->setMessage(unanswered ? QStringLiteral("تعذر تحميل الرسائل، ستُعاد المحاولة تلقائياً")
                                       : QStringLiteral("لا توجد رسائل بعد"));
    _emptyHint->setVisible(!unanswered);
    // Loading comes before the content: while it lasts index 0 is shown even if messages exist.
    // After that, no messages gives 1 and three messages give 2.
    if (_chat->isLoading())
        _body->setCurrentIndex(0);
    else
        _body->setCurrentIndex(_chat->list().messages().isEmpty() ? 1 : 2);
    // The first reason that holds is given, in the order pending, blocked by the user, blocked by
    // the other. A pending request therefore hides the block hints here, though the block strip
    // above still shows.
    _input->setHint(_chat->isRequestPending() ? QStringLiteral("جاري تجهيز المحادثة...")
                    : _chat->blockedByMe()    ? QStringLiteral("ألغِ الحظر لإرسال الرسائل")
                    : _chat->blockedMe()      ? QStringLiteral("لا يمكن الإرسال لأنك محظور")
                                              : QStringLiteral("اكتب رسالتك..."));
    // Whether writing is possible is the controller's answer alone; the hint merely explains it,
    // so a new reason to refuse needs a change in both places.
    _input->setWritable(_chat->canWrite());
    _input->setSending(_chat->isSending());
}

void PrivateChatScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The name was cut for the old width and has to be cut again.
    refreshState();
}

// Looks the message up by id and opens nothing if it is no longer listed. Deletion is offered for
// the user's own messages alone, and the texts are forced to Arabic to match the page.
void PrivateChatScreen::showMessageOptions(qint64 id)
{
    for (const ChatMessage &m : _chat->list().messages()) {
        if (m.id != id)
            continue;
        MessageSheetActions actions;
        actions.content = m.content;
        actions.offerDelete = _chat->isOwn(m);
        actions.arabicOnly = true;
        QPointer<PrivateChatScreen> self(this);
        actions.onCopied = [self] {
            if (self)
                showChatNotice(self, QStringLiteral("تم النسخ"));
        };
        // The message is copied into the handler: the loop's reference points into a list that may
        // change while the sheet is open.
        actions.onDelete = [self, m] {
            if (self)
                startDetached(self->_chat->deleteMessage(m), QStringLiteral("private delete"));
        };
        showMessageSheet(this, actions);
        return;
    }
}

void PrivateChatScreen::showOptionsMenu()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("privateChatOptions"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    // Read once, when the sheet opens. The button's label, the question and the action all use
    // this value, so they agree with each other even if the block state changes meanwhile.
    const bool unblock = _chat->blockedByMe();
    auto *block =
        new QPushButton(unblock ? QStringLiteral("🔓  إلغاء الحظر") : QStringLiteral("⛔  حظر المستخدم"), content);
    block->setObjectName(QStringLiteral("privateChatBlock"));
    block->setFlat(true);
    block->setStyleSheet(unblock ? QStringLiteral("color: #43A047;") : QStringLiteral("color: #EF6C00;"));
    column->addWidget(block);
    auto *remove = new QPushButton(QStringLiteral("🗑  حذف المحادثة"), content);
    remove->setObjectName(QStringLiteral("privateChatDeleteConversation"));
    remove->setFlat(true);
    remove->setStyleSheet(QStringLiteral("color: #F44336;"));
    column->addWidget(remove);
    SheetOptions options;
    options.fitContent = true;
    SheetOverlay *sheet = SheetOverlay::open(this, content, options);
    QPointer<PrivateChatScreen> self(this);
    // The sheet closes first and the question follows, so the two are not stacked. The name is
    // read at the click, after self is checked, and the inner callback captures no pointer to the
    // sheet, which may be gone by the time of the answer.
    connect(block, &QPushButton::clicked, sheet, [sheet, self, unblock] {
        sheet->close();
        if (!self)
            return;
        const QString name = isolatedName(self->_chat->args().otherUserName);
        const QString title = unblock ? QStringLiteral("إلغاء الحظر") : QStringLiteral("تأكيد الحظر");
        const QString text =
            unblock ? QStringLiteral("هل تريد إلغاء حظر %1؟").arg(name) : QStringLiteral("هل تريد حظر %1؟").arg(name);
        // The flag before the callback marks the danger style: set for blocking, not for lifting a
        // block.
        showConfirmDialog(self, title, text, unblock ? QStringLiteral("إلغاء الحظر") : QStringLiteral("حظر"), !unblock,
                          [self, unblock](std::optional<bool> yes) {
                              // Both a no and a missing answer end here. The page is checked again
                              // because it may have closed while the question was open.
                              if (!self || yes != true)
                                  return;
                              startDetached(unblock ? self->_chat->unblockUser() : self->_chat->blockUser(),
                                            QStringLiteral("private block"));
                          });
    });
    connect(remove, &QPushButton::clicked, sheet, [sheet, self] {
        sheet->close();
        if (self)
            showChatNotice(self, QStringLiteral("هذه الميزة تحت التطوير"));
    });
}

} // namespace orlumo
