/*
 * Runs one chat room page: it loads and refreshes messages, participants, typing names and chat
 * requests, and carries out sending, deleting, moderation and private chats, reporting by signals.
 * start() reads the user, begins the first loads and sets two repeating timers; close() ends all
 * of this for good. The coroutines overlap on one object, so busy flags stop the same load running
 * twice. After an await they look at a QPointer before touching members, then at _closed, since
 * the page may have been destroyed or closed meanwhile.
 */
#include "state/chat_room_controller.h"

#include "services/chat/chat_service.h"
#include "state/chat_attempt.h"
#include "state/chat_display.h"
#include "state/chat_retry.h"
#include "state/chat_send.h"
#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QPointer>

namespace orlumo {

namespace {

QString signInAgainText()
{
    return _tr("تعذر تحديد هوية المستخدم. يرجى إعادة تسجيل الدخول.", "Unable to identify user. Please sign in again.");
}

} // namespace

ChatRoomController::ChatRoomController(ChatPageNeighbours neighbours, Args args, QObject *parent)
    : QObject(parent), _n(std::move(neighbours)), _args(std::move(args)), _roomId(_args.roomId),
      _typing(&_n.chat->polls(), _n.clock, this, kTypingOffMs, [this]() -> std::optional<ChatTypingSignal::Target> {
          if (!_userId || !_roomId || _closed)
              return std::nullopt;
          return ChatTypingSignal::Target{*_roomId, *_userId};
      })
{
}

ChatRoomController::~ChatRoomController()
{
    close();
}

ChatService &ChatRoomController::polls() const
{
    return _n.chat->polls();
}

// A caller must stop when this returns true: the page is closed by then. The text is made first,
// and close() comes before the signal so that receivers find the page already stopped.
bool ChatRoomController::leaveIfRemoved(const Json &refusal)
{
    if (_closed || standingOf(refusal) == RoomStanding::Member)
        return false;
    const QString text = refusalText(refusal, _n.clock->now()).value_or(QString());
    close();
    emit removedFromRoom(text);
    return true;
}

qint64 ChatRoomController::now() const
{
    return _n.clock->nowMs();
}

void ChatRoomController::start()
{
    if (_started || _closed)
        return;
    _started = true;
    // Read before the calls below, because those for presence, requests, room id and participants
    // return at once without a user id.
    if (const std::optional<User> user = _n.currentUser())
        _userId = user->id;
    updateRoomPresence();
    loadMessages(false);
    loadRequests();
    // Does nothing when the page was given a room id. Otherwise the presence and participant calls
    // around it return early, and this one repeats them once it has found the id.
    loadRoomIdFromConversation();
    loadParticipants(false);
    _refreshTimer = _n.clock->scheduleRepeating(kRefreshMs, this, [this] { onRefreshTick(); });
    _requestsTimer = _n.clock->scheduleRepeating(kRequestsMs, this, [this] { loadRequests(); });
}

// May be called repeatedly, as the destructor does after an explicit close. The page cannot be
// started again afterwards.
void ChatRoomController::close()
{
    if (_closed)
        return;
    // Set first, so that coroutines still waiting for a reply see it when they resume and leave
    // the page alone.
    _closed = true;
    // Only a page that was started, with both ids known, tells the server that the user left.
    if (_started && _userId && _roomId) {
        // Not awaited: the page is going.
        polls().updateRoomPresence(false, *_roomId, *_userId);
    }
    _typing.cancel();
    // Zero stands for no timer, so a page closed before start() has nothing to cancel.
    for (int *timer : {&_refreshTimer, &_requestsTimer}) {
        if (*timer)
            _n.clock->cancel(*timer);
        *timer = 0;
    }
}

void ChatRoomController::onRefreshTick()
{
    if (_closed)
        return;
    // These run side by side, none awaited. If an earlier tick's request is still waiting, its
    // busy flag makes the new call return at once, so slow replies do not pile up.
    updateRoomPresence();
    loadMessages(true);
    loadParticipants(true);
    loadTypingUsers();
}

bool ChatRoomController::canDelete(const ChatMessage &message) const
{
    // _userRole is filled by loadMessages(), so until that has run only own messages can be
    // deleted.
    return isOwn(message) || _userRole == QStringLiteral("admin");
}

bool ChatRoomController::canModerate() const
{
    const std::optional<UserRole> role = _n.communityRole ? _n.communityRole() : std::nullopt;
    // An unknown role compares unequal to both, so it gives no moderation rights.
    return role == UserRole::admin || role == UserRole::moderator;
}

bool ChatRoomController::canPromote(const Json &entry) const
{
    const std::optional<UserRole> role = _n.communityRole ? _n.communityRole() : std::nullopt;
    const QString theirs = textMember(entry, "role");
    // Only a community admin may promote. An entry without a role counts as an ordinary
    // participant and can be promoted.
    return role == UserRole::admin && theirs != QLatin1String("admin") && theirs != QLatin1String("moderator");
}

bool ChatRoomController::isSelf(const Json &entry) const
{
    const QString id = participantIdOf(entry);
    // An entry without an id is nobody's, not even the user's own.
    return !id.isEmpty() && _userId && id == *_userId;
}

QString ChatRoomController::entryName(const Json &entry)
{
    return textMember(entry, "name", _tr("مستخدم", "User"));
}

QCoro::Task<> ChatRoomController::loadMessages(bool silent)
{
    if (_isLoadingMessages || _closed)
        co_return;
    _isLoadingMessages = true;
    QPointer<ChatRoomController> self(this);
    if (!silent) {
        _isLoading = true;
        emit stateChanged();
    }
    // Measured before the await, because the new messages change what the bottom is. Without a
    // callback the page counts as being at the bottom.
    const bool wasNearBottom = !_nearBottom || _nearBottom();
    const std::optional<User> user = _n.currentUser();
    if (!user) {
        if (!silent) {
            _isLoading = false;
            emit stateChanged();
            emit notice(signInAgainText());
        }
        _isLoadingMessages = false;
        co_return;
    }
    // Refreshed on each load, so a change of user or role takes effect at the next reload.
    _userId = user->id;
    _userRole = user->role;
    const QString userId = user->id;
    // Opening the room is the person's own wait; the timed reloads go by the polls' lane.
    ChatService &lane = silent ? polls() : *_n.chat;
    auto attempt = attemptChat<QList<ChatMessage>>([&] { return lane.getMessages(_args.conversationId, userId); });
    const ChatAttempt<QList<ChatMessage>> loaded = co_await std::move(attempt);
    // This must come before any member is read, _closed included: the page may no longer exist.
    if (!self)
        co_return;
    if (_closed) {
        _isLoadingMessages = false;
        co_return;
    }
    if (loaded.failure) {
        _isLoadingMessages = false;
        // Checked on silent reloads too, so a kick or ban closes the page at the next refresh.
        // Other failures are shown only for a load that is not silent.
        if (leaveIfRemoved(loaded.refusal))
            co_return;
        if (!silent) {
            _isLoading = false;
            emit stateChanged();
            emit notice(_tr("فشل في تحميل الرسائل: ", "Failed to load messages: ") + *loaded.failure);
        }
        co_return;
    }
    const QList<ChatMessage> &fetched = *loaded.value;
    // New: beyond the ids of the last applied load. A count would stop seeing news once the room
    // holds as many messages as one load brings, or when one is deleted as another arrives.
    const bool firstLoad = _seenMaxId < 0 && _seenIds.isEmpty();
    QList<const ChatMessage *> arrived;
    // With ids 5 and 6 seen and 6 the highest, a load of 4, 6 and 7 finds only 7 new; 4 is an
    // older message coming into view. The first load takes all that are not deleted. The pointers
    // refer into loaded, which lives until the coroutine ends.
    for (const ChatMessage &m : std::as_const(fetched))
        if (!_seenIds.contains(m.id) && (firstLoad || m.id > _seenMaxId) && !m.isDeleted)
            arrived << &m;
    // The opening load announces nothing, or the whole history would sound as new.
    if (silent) {
        for (const ChatMessage *m : std::as_const(arrived)) {
            if (m->senderId == userId)
                continue;
            if (_n.notifyNewMessage)
                _n.notifyNewMessage(_args.roomName, m->senderName.value_or(_tr("مستخدم", "User")));
        }
    }
    // The set holds just the latest load, while the highest id never goes down, so deleting the
    // newest message does not make older ones look new.
    _seenIds.clear();
    for (const ChatMessage &m : std::as_const(fetched)) {
        _seenIds.insert(m.id);
        _seenMaxId = std::max(_seenMaxId, m.id);
    }
    // Local messages that are still being sent or have failed stay after the fetched ones, so a
    // reload does not lose them.
    _list.applyLoaded(fetched);
    _isLoading = false;
    _isLoadingMessages = false;
    emit messagesChanged();
    emit stateChanged();
    if (!arrived.isEmpty() && wasNearBottom)
        emit scrollToBottomRequested(int(kScrollDelayMs));
}

// The text is shown at once as a local message, then sent, and the reply either confirms or fails
// that message. An empty sendId means a first try and gets a new id; a retry passes the earlier
// one.
QCoro::Task<> ChatRoomController::sendMessage(QString input, QString sendId)
{
    const QString text = input.trimmed();
    // The user may have signed in after start(), so the id is asked for once more.
    if (!_userId) {
        if (const std::optional<User> user = _n.currentUser())
            _userId = user->id;
    }
    // One send at a time: input arriving while another is in flight is ignored, and sendAccepted
    // is not emitted for it.
    if (text.isEmpty() || _isSending || !_userId || _closed)
        co_return;
    if (chatMessageLength(text) > kMaxChatMessageLength) {
        // Kept in the input to be shortened; the server would refuse it anyway.
        emit notice(_tr("الرسالة أطول من المسموح: %1 حرفاً على الأكثر", "The message is too long: at most %1 characters")
                        .arg(kMaxChatMessageLength));
        co_return;
    }
    QPointer<ChatRoomController> self(this);
    if (sendId.isEmpty())
        sendId = newChatSendId();
    const qint64 localId =
        _list.addOwnText(_args.conversationId, *_userId, text, _n.clock->now(), _tr("أنت", "You"), sendId);
    _isSending = true;
    emit messagesChanged();
    emit stateChanged();
    emit sendAccepted();
    emit scrollToBottomRequested(0);

    // A copy, because a reload may assign _userId while this send is waiting.
    const QString userId = *_userId;
    auto attempt = sendChatText(*_n.chat, text, _args.conversationId, userId, sendId);
    const ChatAttempt<ChatMessage> sent = co_await std::move(attempt);
    if (!self || _closed)
        co_return;
    if (const std::optional<ChatMessage> &stored = sent.value) {
        // If a reload already brought the stored message, confirm() finds it by id and adds no
        // second copy.
        _list.confirm(localId, *stored);
        _seenIds.insert(stored->id); // this page's own message is no news to it
        emit messagesChanged();
        emit scrollToBottomRequested(0);
        // Fetches what others wrote meanwhile. It is not awaited, so the next send need not wait
        // for it, and it does nothing if a load is already running.
        loadMessages(true);
    } else if (!_list.fail(localId, text)) {
        // A reload brought the stored message while the send waited (or it was deleted): nothing failed.
        emit messagesChanged();
    } else {
        emit messagesChanged();
        if (leaveIfRemoved(sent.refusal)) {
            _isSending = false;
            co_return;
        }
        // A refusal that explains itself, such as a mute with its end time, is shown in preference
        // to the general failure text.
        const QString why = refusalText(sent.refusal, _n.clock->now()).value_or(sent.failure.value_or(QString()));
        emit notice(_tr("فشل في إرسال الرسالة: ", "Failed to send message: ") + why);
    }
    _isSending = false;
    emit stateChanged();
}

QCoro::Task<> ChatRoomController::retryFailedMessage(qint64 id)
{
    return retryFailedText(this, _list, id);
}

QCoro::Task<> ChatRoomController::deleteMessage(ChatMessage message)
{
    // Negative ids exist only on this page, so there is nothing to ask of the server.
    if (message.id < 0) {
        _list.remove(message.id);
        emit messagesChanged();
        co_return;
    }
    QPointer<ChatRoomController> self(this);
    auto attempt = attemptChat<Json>(
        [&] { return _n.chat->deleteMessage(message.id, _args.conversationId, _userId.value_or(QString())); });
    const ChatAttempt<Json> deleted = co_await std::move(attempt);
    if (!self || _closed)
        co_return;
    if (deleted.failure) {
        emit notice(_tr("فشل الحذف: ", "Delete failed: ") + *deleted.failure);
        co_return;
    }
    const Json &reply = *deleted.value;
    // Only a JSON true counts as success: 1, "true" or a missing member does not. The object check
    // comes first because value() throws on other JSON types.
    if (reply.is_object() && reply.value("success", Json(false)) == Json(true)) {
        _list.remove(message.id);
        emit messagesChanged();
        emit notice(_tr("تم حذف الرسالة", "Message deleted"));
        co_return;
    }
    emit notice(textMember(reply, "message", QStringLiteral("فشل في حذف الرسالة")));
}

void ChatRoomController::inputChanged(const QString &text)
{
    // Any text counts as typing, blanks included; an emptied input reports that typing stopped.
    _typing.report(!text.isEmpty());
    emit stateChanged();
}

QCoro::Task<> ChatRoomController::loadTypingUsers()
{
    if (!_userId || !_roomId || _closed || _isLoadingTyping)
        co_return;
    _isLoadingTyping = true;
    QPointer<ChatRoomController> self(this);
    auto task = polls().getTypingUsers(*_roomId, *_userId);
    const Json reply = co_await std::move(task);
    if (!self)
        co_return;
    _isLoadingTyping = false;
    if (_closed)
        co_return;
    QStringList names;
    bool readable = reply.is_object() && reply.contains("typing_users") && reply["typing_users"].is_array();
    if (readable) {
        for (const Json &entry : reply["typing_users"]) {
            // One unreadable entry discards the whole list: of "A", a number and "B", no name is
            // shown rather than just "A".
            if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
                readable = false;
                break;
            }
            names << QString::fromStdString(entry["name"].get<std::string>());
        }
    }
    if (!readable)
        names.clear();
    // Asked on every refresh, so the page is told only when the names or their order differ.
    if (names != _typingUsers) {
        _typingUsers = names;
        emit stateChanged();
    }
}

QCoro::Task<> ChatRoomController::updateRoomPresence()
{
    // A report already under way is enough. loadParticipants() relies on this early return when a
    // refresh has just started one.
    if (!_userId || !_roomId || _closed || _isReportingPresence)
        co_return;
    _isReportingPresence = true;
    QPointer<ChatRoomController> self(this);
    auto task = polls().updateRoomPresence(true, *_roomId, *_userId);
    co_await std::move(task);
    if (self)
        _isReportingPresence = false;
}

QCoro::Task<> ChatRoomController::loadParticipants(bool silent)
{
    if (!_userId || !_roomId || _closed)
        co_return;
    if (_isLoadingParticipants) {
        // What changed (a kick, a ban) may postdate the load under way: one more follows it.
        if (!silent)
            _participantsAgain = true;
        co_return;
    }
    _isLoadingParticipants = true;
    QPointer<ChatRoomController> self(this);
    // Presence is reported before the list is asked for. If a report is already in flight, this
    // returns at once and the list does not wait for it.
    auto presence = updateRoomPresence();
    co_await std::move(presence);
    if (!self)
        co_return;
    std::optional<ChatAttempt<Json>> fetched;
    // Checked again, because the page may have closed while the presence report was waiting.
    if (!_closed && _userId && _roomId) {
        auto attempt = attemptChat<Json>([&] { return polls().getRoomParticipants(*_roomId, *_userId); });
        fetched = co_await std::move(attempt);
        if (!self)
            co_return;
    }
    _isLoadingParticipants = false;
    if (_closed || !fetched)
        co_return;
    // The busy flag is already down here; otherwise the follow-up load would return at once. This
    // load's own result is still applied below until the newer one replaces it.
    if (_participantsAgain) {
        _participantsAgain = false;
        loadParticipants(false);
    }
    if (fetched->failure) {
        if (!silent)
            qCDebug(lcChat).noquote() << "Failed to fetch online participants: " + *fetched->failure;
        co_return;
    }
    // contains() is false on anything but an object, so an unexpected reply gives empty lists and
    // a count of zero.
    const Json &data = *fetched->value;
    QList<Json> online;
    if (data.contains("participants") && data["participants"].is_array())
        for (const Json &entry : data["participants"])
            if (isOnlineEntry(entry))
                online << entry;
    QList<Json> banned;
    if (data.contains("banned") && data["banned"].is_array())
        for (const Json &entry : data["banned"])
            if (entry.is_object() && !participantIdOf(entry).isEmpty())
                banned << entry;
    _bannedUsers = banned;
    const std::optional<qint64> count =
        data.contains("online_count") ? wholeNumberOf(data["online_count"]) : std::nullopt;
    _onlineUsers = online;
    // The server's count wins when it is a whole number: "12" with 3 listed shows 12. If it is
    // missing or unreadable, the 3 listed are counted.
    _onlineCount = count.value_or(online.size());
    emit stateChanged();
}

QCoro::Task<> ChatRoomController::loadRequests()
{
    if (!_userId || _isLoadingRequests || _closed)
        co_return;
    _isLoadingRequests = true;
    QPointer<ChatRoomController> self(this);
    std::optional<qint64> count;
    try {
        auto task = polls().getChatRequests(*_userId);
        // If this throws, count stays empty, and the last known count is kept with no alert.
        count = (co_await std::move(task)).size();
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    _isLoadingRequests = false;
    if (!count || _closed)
        co_return;
    // Only a rise alerts: from 2 to 3 does, from 3 to 1 does not, and a later 2 does again because
    // the lower count was remembered.
    if (*count > _lastRequestsCount)
        emit requestAlert();
    _lastRequestsCount = *count;
}

QCoro::Task<> ChatRoomController::loadRoomIdFromConversation()
{
    if (_roomId || !_userId || _closed)
        co_return;
    QPointer<ChatRoomController> self(this);
    QList<ChatConversation> conversations;
    try {
        auto task = _n.chat->getConversations(*_userId);
        conversations = co_await std::move(task);
    } catch (const std::exception &e) {
        qCDebug(lcChat).noquote() << "Failed to load room_id: " + chatFailureText(e);
        // Touches no member, as the page may be gone by now.
        co_return;
    }
    if (!self || _closed)
        co_return;
    for (const ChatConversation &c : std::as_const(conversations)) {
        if (c.id != _args.conversationId)
            continue;
        // Only a public room's conversation supplies a room id. For another type the search still
        // ends here and the page goes on without presence, typing names or participants.
        if (c.type == QLatin1String("public_room") && c.relatedId) {
            _roomId = c.relatedId;
            emit stateChanged();
            // Both were skipped in start() for want of a room id, so they run now instead of
            // waiting for the next refresh.
            updateRoomPresence();
            loadParticipants(false);
        }
        break;
    }
}

// Runs one action against a participant and announces the outcome; minutes matters only for Mute.
// A thrown error, a reply without success and a success each give their own notice.
QCoro::Task<> ChatRoomController::moderate(Moderation action, Json entry, qint64 minutes)
{
    if (_closed)
        co_return;
    QPointer<ChatRoomController> self(this);
    // Said around other words: isolated, so its own direction marks stay inside it.
    const QString name = isolatedName(entryName(entry));
    const QString acting = _userId.value_or(QString());
    const QString target = participantIdOf(entry);
    // These calls take the conversation id, while presence, typing and participant calls take
    // _roomId, so moderation does not depend on that id being known.
    const qint64 room = _args.conversationId;
    auto attempt = attemptChat<Json>([&]() {
        switch (action) {
        case Moderation::Ban:
            return _n.chat->banUser(acting, target, room);
        case Moderation::Kick:
            return _n.chat->kickUser(acting, target, room);
        case Moderation::Mute:
            return _n.chat->muteUser(acting, target, room, minutes);
        case Moderation::Unban:
            return _n.chat->unbanUser(acting, target, room);
        // Leaves the switch for the return below it, so that the lambda returns a task on every
        // path.
        case Moderation::Promote:
            break;
        }
        return _n.chat->promoteToChatModerator(acting, target, room);
    });
    const ChatAttempt<Json> done = co_await std::move(attempt);
    if (!self || _closed)
        co_return;
    if (done.failure) {
        emit notice(_tr("حدث خطأ: ", "An error occurred: ") + *done.failure);
        co_return;
    }
    const Json &reply = *done.value;
    if (reply.is_object() && reply.value("success", Json(false)) == Json(true)) {
        switch (action) {
        case Moderation::Ban:
            emit notice(isArabic() ? QStringLiteral("تم حظر %1 من الغرفة").arg(name)
                                   : name + QStringLiteral(" was banned from the room"));
            break;
        case Moderation::Kick:
            emit notice(isArabic() ? QStringLiteral("تم طرد %1 من الغرفة").arg(name)
                                   : name + QStringLiteral(" was kicked from the room"));
            break;
        case Moderation::Mute:
            emit notice(isArabic() ? QStringLiteral("تم كتم %1 لمدة %2 دقيقة").arg(name).arg(minutes)
                                   : QStringLiteral("%1 muted for %2 minutes").arg(name).arg(minutes));
            break;
        case Moderation::Promote:
            emit notice(isArabic() ? QStringLiteral("تم ترقية %1 لمشرف").arg(name)
                                   : name + QStringLiteral(" was promoted to moderator"));
            break;
        case Moderation::Unban:
            emit notice(isArabic() ? QStringLiteral("تم إلغاء حظر %1، ويمكنه الانضمام للغرفة مجدداً").arg(name)
                                   : name + QStringLiteral(" was unbanned and may join the room again"));
            break;
        }
        // A mute changes neither the online nor the banned list. The others reload as not silent,
        // so that a load already under way is followed by another.
        if (action != Moderation::Mute)
            loadParticipants(false);
        co_return;
    }
    QString fallback;
    switch (action) {
    case Moderation::Ban:
        fallback = _tr("فشل الحظر", "Ban failed");
        break;
    case Moderation::Kick:
        fallback = _tr("فشل الطرد", "Kick failed");
        break;
    case Moderation::Mute:
        fallback = _tr("فشل الكتم", "Mute failed");
        break;
    case Moderation::Promote:
        fallback = _tr("فشلت الترقية", "Promotion failed");
        break;
    case Moderation::Unban:
        fallback = _tr("فشل إلغاء الحظر", "Unban failed");
        break;
    }
    // The server's own explanation is preferred; the fallback covers a reply without a text
    // message.
    emit notice(textMember(reply, "message", fallback));
}

QCoro::Task<> ChatRoomController::startPrivateChat(Json entry)
{
    QString otherId = participantIdOf(entry);
    // A missing id is turned into "0", so one check below stops both.
    if (otherId.isEmpty())
        otherId = QStringLiteral("0");
    if (!_userId || otherId == QLatin1String("0") || _closed)
        co_return;
    QPointer<ChatRoomController> self(this);
    QString conversationId;
    std::optional<QString> failure;
    try {
        auto task = _n.chat->getOrCreatePrivateConversation(otherId, *_userId);
        const Json reply = co_await std::move(task);
        if (reply.is_object() && reply.contains("conversation_id")) {
            const Json &id = reply["conversation_id"];
            // The id may come as text or as a number: "42" and 42 both give "42". Null gives an
            // empty text, which is treated as a failure below.
            conversationId = id.is_string() ? QString::fromStdString(id.get<std::string>())
                             : id.is_null() ? QString()
                                            : QString::fromStdString(id.dump());
        }
        if (conversationId.isEmpty())
            failure = _tr("تعذر إنشاء محادثة خاصة", "Unable to create private chat");
    } catch (const std::exception &e) {
        // Only recorded here; it is announced after the check that the page still exists.
        failure = chatFailureText(e);
    }
    if (!self || _closed)
        co_return;
    if (failure) {
        emit notice(_tr("تعذر فتح المحادثة الخاصة: ", "Unable to open private chat: ") + *failure);
        co_return;
    }
    // The name is passed as the entry has it, without the isolation marks used in notices, and the
    // photo is empty when the entry has none.
    emit privateChatReady(conversationId, entryName(entry), textMember(entry, "photo"), otherId);
}

} // namespace orlumo
