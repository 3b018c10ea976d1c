/*
 * Runs one conversation for its page and reports through signals. start makes the opening loads
 * one after another and then arms a repeating timer, whose ticks call the same load methods
 * through the polls' service. Code that goes on after a reply first checks a QPointer taken before
 * the wait, and mostly _closed too, since the page may be gone by then. Flags for each kind of
 * load keep a second one from starting over the first. close is final: start does nothing after
 * it.
 */
#include "state/private_chat_controller.h"

#include "services/chat/chat_service.h"
#include "state/chat_attempt.h"
#include "state/chat_display.h"
#include "state/chat_retry.h"
#include "state/chat_send.h"
#include "utils/clock.h"

#include <QPointer>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;

const QString kSignInAgain = QStringLiteral("تعذر تحديد هوية المستخدم. يرجى إعادة تسجيل الدخول.");

// True only for the boolean true or the integer 1; a missing key, null, the text "1" or the number
// 2 all give false. The key is checked first because a const Json must not be indexed with a key
// it lacks.
bool flagOn(const Json &data, const char *key)
{
    if (!data.is_object() || !data.contains(key))
        return false;
    const Json &v = data[key];
    return (v.is_boolean() && v.get<bool>()) || (v.is_number_integer() && v.get<qint64>() == 1);
}

} // namespace

// Relies on the order of the members: _args is filled before _conversationNumber is worked out
// from it, and _n before _typing takes its service and clock. The target is asked for through a
// callback, so it picks up the _userId that initialize sets later.
PrivateChatController::PrivateChatController(ChatPageNeighbours neighbours, Args args, QObject *parent)
    : QObject(parent), _n(std::move(neighbours)), _args(std::move(args)),
      _conversationNumber(conversationNumberOf(_args.conversationId)),
      _typing(&_n.chat->polls(), _n.clock, this, kTypingOffMs, [this]() -> std::optional<ChatTypingSignal::Target> {
          if (!_userId || !_conversationNumber || _closed)
              return std::nullopt;
          return ChatTypingSignal::Target{*_conversationNumber, *_userId};
      })
{
}

PrivateChatController::~PrivateChatController()
{
    close();
}

void PrivateChatController::start()
{
    if (_started || _closed)
        return;
    _started = true;
    initialize();
}

void PrivateChatController::close()
{
    if (_closed)
        return;
    // Must come before _closed is set: from then on the target callback gives nothing, and the
    // last typing-off would have no conversation to go to.
    if (_started)
        _typing.report(false);
    _closed = true;
    _typing.cancel();
    // 0 means no timer, as when the page closes during the opening loads, before one was armed.
    if (_refreshTimer)
        _n.clock->cancel(_refreshTimer);
    _refreshTimer = 0;
}

ChatService &PrivateChatController::lane() const
{
    return _opening ? *_n.chat : _n.chat->polls();
}

QString PrivateChatController::timeLabel(const ChatMessage &m) const
{
    return agoLabel(m.sentAt.toQDateTime().toLocalTime(), _n.clock->now());
}

QCoro::Task<> PrivateChatController::initialize()
{
    QPointer<PrivateChatController> self(this);
    if (const std::optional<User> user = _n.currentUser())
        _userId = user->id;
    // Ending the loading state lets the page stop waiting. No timer is armed on this path, so
    // signing in later needs a new controller.
    if (!_userId) {
        _isLoading = false;
        emit stateChanged();
        emit notice(kSignInAgain);
        co_return;
    }
    if (!_conversationNumber) {
        _isLoading = false;
        emit stateChanged();
        co_return;
    }
    _opening = true;
    auto messages = loadMessages(false);
    co_await std::move(messages);
    if (!self || _closed)
        co_return;
    // The messages show as soon as they are here; the rest of the opening fills in behind them.
    _isLoading = false;
    emit stateChanged();
    auto relation = loadPrivateRelation();
    co_await std::move(relation);
    if (!self || _closed)
        co_return;
    auto peer = refreshPeerState();
    co_await std::move(peer);
    if (!self || _closed)
        co_return;
    auto typing = loadTypingState();
    co_await std::move(typing);
    if (!self || _closed)
        co_return;
    _opening = false;
    // Armed after the last opening load, so a close during any of them returns earlier and leaves
    // no timer behind.
    _refreshTimer = _n.clock->scheduleRepeating(kPollMs, this, [this] { onPollTick(); });
    emit stateChanged();
}

// Starts the loads without waiting for them; one whose predecessor still waits for its reply
// returns at once, so slow replies do not pile up. With polls every 6 seconds, messages and typing
// are asked for at 6, 12, 18 and 24 seconds, the peer's state at 12 and 24.
void PrivateChatController::onPollTick()
{
    if (_closed)
        return;
    ++_pollTick;
    loadMessages(true);
    loadTypingState();
    if (_pollTick % 2 == 0)
        refreshPeerState();
}

QCoro::Task<> PrivateChatController::loadMessages(bool silent)
{
    if (_isLoadingMessages || _closed)
        co_return;
    if (!_conversationNumber || !_userId)
        co_return;
    _isLoadingMessages = true;
    QPointer<PrivateChatController> self(this);
    qsizetype confirmedBefore = 0;
    // Entries without a positive id, such as a message still being sent, are left out of the
    // number compared with the reply.
    for (const ChatMessage &m : _list.messages())
        if (m.id > 0)
            ++confirmedBefore;
    // Asked before the reply is applied, since new messages change what the bottom is. Without a
    // probe the page counts as being there.
    const bool nearBottom = !_nearBottom || _nearBottom();
    ChatService &service = silent ? _n.chat->polls() : *_n.chat;
    auto attempt = attemptChat<QList<ChatMessage>>(
        [&] { return service.getMessages(*_conversationNumber, *_userId, kMessageLimit); });
    const ChatAttempt<QList<ChatMessage>> loaded = co_await std::move(attempt);
    if (!self)
        co_return;
    // Cleared before the _closed and failure checks, or one failed load would block every later
    // one.
    _isLoadingMessages = false;
    if (_closed)
        co_return;
    if (loaded.failure) {
        // A failed poll leaves the list as it was and says nothing; otherwise a lost connection
        // would bring a notice every 6 seconds.
        if (!silent)
            emit notice(QStringLiteral("فشل تحميل الرسائل: ") + *loaded.failure);
        co_return;
    }
    const QList<ChatMessage> &fetched = *loaded.value;
    _list.applyLoaded(fetched);
    _hasLoaded = true;
    emit messagesChanged();
    // A load that is not silent always scrolls. A poll does so only for a reader near the bottom:
    // with 10 confirmed messages before, a reply of 11 scrolls and one of 10 does not.
    if (!silent || (fetched.size() > confirmedBefore && nearBottom))
        emit scrollToBottomRequested(int(kScrollDelayMs));
}

QCoro::Task<> PrivateChatController::refreshPeerState()
{
    if (!_userId || !_conversationNumber || _isRefreshingPeer || _closed)
        co_return;
    _isRefreshingPeer = true;
    QPointer<PrivateChatController> self(this);
    // Stays empty when the request throws or the conversation is not in the reply, and then the
    // last known state is kept. A conversation found without an online flag counts as offline.
    std::optional<bool> online;
    try {
        auto task = lane().getConversations(*_userId);
        const QList<ChatConversation> conversations = co_await std::move(task);
        for (const ChatConversation &c : conversations) {
            if (c.id == *_conversationNumber) {
                online = c.otherUserIsOnline.value_or(false);
                break;
            }
        }
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    _isRefreshingPeer = false;
    if (online && !_closed) {
        _isPeerOnline = *online;
        emit stateChanged();
    }
}

QCoro::Task<> PrivateChatController::loadTypingState()
{
    if (!_userId || !_conversationNumber || _closed || _isLoadingTyping)
        co_return;
    _isLoadingTyping = true;
    QPointer<PrivateChatController> self(this);
    auto task = lane().getTypingUsers(*_conversationNumber, *_userId);
    const Json reply = co_await std::move(task);
    if (!self)
        co_return;
    _isLoadingTyping = false;
    if (_closed)
        co_return;
    // Any reply other than an object with a non-empty typing_users array means that nobody is
    // typing.
    const bool typing = reply.is_object() && reply.contains("typing_users") && reply["typing_users"].is_array() &&
                        !reply["typing_users"].empty();
    if (typing != _isPeerTyping) {
        _isPeerTyping = typing;
        emit stateChanged();
    }
}

QCoro::Task<> PrivateChatController::loadPrivateRelation()
{
    if (!_userId || _args.otherUserId.isEmpty() || _closed)
        co_return;
    QPointer<PrivateChatController> self(this);
    auto task = _n.chat->getPrivateRelation(_args.otherUserId, *_userId);
    const Json reply = co_await std::move(task);
    if (!self || _closed)
        co_return;
    // A reply without data becomes a null value, for which both flags read as false.
    const Json data = reply.is_object() && reply.contains("data") ? reply["data"] : Json();
    _blockedByMe = flagOn(data, "blocked_by_me");
    _blockedMe = flagOn(data, "blocked_me");
    emit stateChanged();
}

void PrivateChatController::inputChanged(const QString &text)
{
    // Input of spaces alone counts as not typing, in line with sendMessage, which trims it and
    // sends nothing.
    _typing.report(!text.trimmed().isEmpty());
    emit stateChanged();
}

// Takes its strings by value, as the coroutine outlives the caller's. The message is listed first
// and sent afterwards; localId then finds the entry again to confirm it or mark it failed.
QCoro::Task<> PrivateChatController::sendMessage(QString input, QString sendId)
{
    const QString text = input.trimmed();
    if (text.isEmpty() || _isSending || _closed)
        co_return;
    if (chatMessageLength(text) > kMaxChatMessageLength) {
        // Kept in the input to be shortened; the server would refuse it anyway.
        emit notice(QStringLiteral("الرسالة أطول من المسموح: %1 حرفاً على الأكثر").arg(kMaxChatMessageLength));
        co_return;
    }
    if (!_userId) {
        emit notice(kSignInAgain);
        co_return;
    }
    if (!_conversationNumber) {
        emit notice(QStringLiteral("المحادثة لم تُنشأ بعد. حاول مجددًا بعد لحظات."));
        co_return;
    }
    QPointer<PrivateChatController> self(this);
    _typing.report(false);
    // The same id goes with the listed entry and the request; a retry passes the earlier one
    // instead of getting a new one.
    if (sendId.isEmpty())
        sendId = newChatSendId();
    const qint64 localId =
        _list.addOwnText(*_conversationNumber, *_userId, text, _n.clock->now(), QStringLiteral("أنت"), sendId);
    // Set before the first wait, so a second send meanwhile returns at the top. It stays set
    // through the reload after a successful send.
    _isSending = true;
    emit messagesChanged();
    emit stateChanged();
    // Reached only after all the refusals above, so without this signal the page knows to keep the
    // text in the input.
    emit sendAccepted();
    emit scrollToBottomRequested(int(kScrollDelayMs));

    auto attempt = sendChatText(*_n.chat, text, *_conversationNumber, *_userId, sendId);
    const ChatAttempt<ChatMessage> sent = co_await std::move(attempt);
    if (!self || _closed)
        co_return;
    if (sent.value) {
        _list.confirm(localId, *sent.value);
        emit messagesChanged();
        auto reload = loadMessages(true);
        co_await std::move(reload);
        if (!self || _closed)
            co_return;
    } else if (!_list.fail(localId, text)) {
        // A reload brought the stored message while the send waited (or it was deleted): nothing failed.
        emit messagesChanged();
    } else {
        emit messagesChanged();
        emit notice(QStringLiteral("فشل إرسال الرسالة: ") + sent.failure.value_or(QString()));
    }
    _isSending = false;
    emit stateChanged();
}

QCoro::Task<> PrivateChatController::retryFailedMessage(qint64 id)
{
    return retryFailedText(this, _list, id);
}

QCoro::Task<> PrivateChatController::deleteMessage(ChatMessage message)
{
    // Ids below 0 belong to entries that exist only in this list, so they are removed without
    // asking the server.
    if (message.id < 0) {
        _list.remove(message.id);
        emit messagesChanged();
        co_return;
    }
    if (!_conversationNumber || !_userId)
        co_return;
    QPointer<PrivateChatController> self(this);
    auto attempt =
        attemptChat<Json>([&] { return _n.chat->deleteMessage(message.id, *_conversationNumber, *_userId); });
    const ChatAttempt<Json> deleted = co_await std::move(attempt);
    if (!self || _closed)
        co_return;
    if (deleted.failure) {
        emit notice(QStringLiteral("فشل الحذف: ") + *deleted.failure);
        co_return;
    }
    // Refers into deleted, which lives in the coroutine's frame and so lasts through the reload.
    const Json &reply = *deleted.value;
    // Any reply brings a reload, even a refusal, and the notice follows it. As the load is not
    // silent, it also scrolls down and reports its own failure.
    auto reload = loadMessages(false);
    co_await std::move(reload);
    if (!self || _closed)
        co_return;
    // Only the boolean true is success; the number 1, which flagOn accepts, is not.
    if (reply.is_object() && reply.value("success", Json(false)) == Json(true))
        emit notice(QStringLiteral("تم حذف الرسالة"));
    else
        emit notice(textMember(reply, "message", QStringLiteral("فشل في حذف الرسالة")));
}

QCoro::Task<> PrivateChatController::blockUser()
{
    auto task = changeBlock(true);
    co_await std::move(task);
}

QCoro::Task<> PrivateChatController::unblockUser()
{
    auto task = changeBlock(false);
    co_await std::move(task);
}

QCoro::Task<> PrivateChatController::changeBlock(bool block)
{
    if (!_userId || _args.otherUserId.isEmpty() || _closed)
        co_return;
    QPointer<PrivateChatController> self(this);
    auto task = block ? _n.chat->blockPrivateUser(_args.otherUserId, *_userId)
                      : _n.chat->unblockPrivateUser(_args.otherUserId, *_userId);
    const Json reply = co_await std::move(task);
    if (!self || _closed)
        co_return;
    if (reply.is_object() && reply.value("success", Json(false)) == Json(true)) {
        emit notice(block ? QStringLiteral("تم حظر المستخدم") : QStringLiteral("تم إلغاء الحظر"));
        // The flags are not set from the answer but read again, so canWrite follows what the
        // server holds for both sides.
        auto relation = loadPrivateRelation();
        co_await std::move(relation);
        co_return;
    }
    emit notice(textMember(reply, "message",
                           block ? QStringLiteral("فشل في حظر المستخدم") : QStringLiteral("فشل في إلغاء الحظر")));
}

} // namespace orlumo
