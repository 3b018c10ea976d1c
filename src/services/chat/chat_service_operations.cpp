// The chat endpoints: one request each, read as the caller needs it.
#include "services/chat/chat_error.h"
#include "services/chat/chat_service.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QPointer>

namespace orlumo {

using Json = ChatService::Json;

namespace {

// Used in two ways: as the prefix of statusFailure's text, and alone in postForMap, where it
// reaches only the log.
const QString kConnectionFailed = QStringLiteral("خطأ في الاتصال بالخادم");

// Why a reply with a status other than 200 failed, in a few words for the person: the server's own
// message when its body is one, else what the status means. Never the body itself (an error page).
QString shortReason(const HttpReply &reply)
{
    // Counted in QString units, before the ellipsis is added: a 200-unit message is shown as its
    // first 160 plus "…".
    constexpr qsizetype kLongest = 160;
    try {
        // An error page that is not a JSON object makes this raise; the empty handler below then
        // lets the status decide the wording.
        const Json decoded = ChatService::_decodeResponseMap(reply.body);
        // The empty fallback marks "the server said nothing", so the test below can move on to the
        // status. simplified() folds line breaks and runs of spaces, keeping the reason on one
        // line.
        QString said = ChatService::_extractErrorMessage(decoded, QString()).simplified();
        // Markup is assumed only when both brackets occur: "5 < 6" is still shown, while
        // "<b>Error</b>" is dropped in favour of the status wording.
        if (!said.isEmpty() && !(said.contains(u'<') && said.contains(u'>')))
            return said.size() > kLongest ? said.left(kLongest) + QStringLiteral("…") : said;
    } catch (const std::exception &) {
    }
    // Reached when the body held no usable message. Statuses with the same meaning to the person
    // share a text, and one not listed, such as 418, gets the general answer at the end.
    switch (reply.status) {
    case 400:
        return _tr("طلب غير صالح", "bad request");
    case 401:
    case 403:
        return _tr("رفض الخادم الوصول", "the server refused access");
    case 404:
        return _tr("غير موجود على الخادم", "not found on the server");
    case 408:
    case 504:
        return _tr("انتهت مهلة الخادم", "the server timed out");
    case 429:
        return _tr("الخادم مشغول، حاول بعد قليل", "the server is busy, try again shortly");
    case 500:
        return _tr("خطأ داخلي في الخادم", "internal server error");
    case 502:
    case 503:
        return _tr("الخادم غير متاح حالياً", "the server is unavailable right now");
    default:
        break;
    }
    return _tr("رد غير متوقع", "unexpected answer");
}

// A status other than 200, with the status and a short reason.
QString statusFailure(const HttpReply &reply)
{
    // The server's text goes in last on purpose: each arg() fills the lowest marker left, so a
    // "%1" inside the reason is not replaced by a later call. A 404 with an HTML page gives the
    // prefix, then "(404): not found on the server".
    return QStringLiteral("%1 (%2): %3").arg(kConnectionFailed).arg(reply.status).arg(shortReason(reply));
}

// Compact JSON with the keys in the order they were added, since Json is the ordered variant.
// dump() raises on text that is not valid UTF-8, which is why strings enter a body through utf8().
QByteArray bodyOf(const Json &body)
{
    return QByteArray::fromStdString(body.dump());
}

// Json holds its strings as UTF-8 std::string, so each QString has to be converted before it goes
// into a body.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Strict on purpose of type: only a JSON boolean true counts. A missing member, 1 or "true" reads
// as failure, and no type error is raised for them.
bool succeeded(const Json &reply)
{
    const auto it = reply.find("success");
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// Takes the operation as Latin-1, so callers pass plain ASCII names. Both texts are filled in by a
// single arg() call, which leaves percent markers inside the failure text untouched.
void logFailure(const char *operation, const QString &failure)
{
    qCDebug(lcChat).noquote() << QStringLiteral("خطأ في %1: %2").arg(QString::fromLatin1(operation), failure);
}

// ChatError carries its text as a QString, which is taken directly; what() of other exceptions,
// such as a JSON type error, is read as UTF-8.
QString failureText(const std::exception &e)
{
    if (const auto *chat = dynamic_cast<const ChatError *>(&e))
        return chat->message();
    return QString::fromUtf8(e.what());
}

// Raised on as the caller's failure, with the server's refusal kept when there was one.
[[noreturn]] void rethrowAsChat(const std::exception &e)
{
    // Throws a copy of the same ChatError, so whatever reply it carries travels on to the caller.
    // Other exceptions are turned into a ChatError holding only their text, which lets callers of
    // these operations catch one type.
    if (const auto *chat = dynamic_cast<const ChatError *>(&e))
        throw *chat;
    throw ChatError(failureText(e));
}

// The member's elements as objects, in the server's order; anything else fails.
QList<Json> objectsOf(const Json &reply, const char *key)
{
    // A missing member, null or a non-array is an error, while an empty array is a valid answer
    // and gives an empty list. Callers can therefore tell "nothing there" from a malformed reply.
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_array())
        throw ChatError(QStringLiteral("%1: expected a list").arg(QString::fromLatin1(key)));
    QList<Json> out;
    out.reserve(qsizetype(it->size()));
    for (const Json &element : *it) {
        // One element of the wrong kind fails the whole list; a shortened list is not handed out
        // as if it were complete.
        if (!element.is_object())
            throw ChatError(QStringLiteral("%1: expected an object").arg(QString::fromLatin1(key)));
        out.append(element);
    }
    return out;
}

// Record needs a static fromJson taking a Json object. If it raises for one element, the records
// read so far are dropped and the exception goes to the caller, so the result is the full list or
// a failure.
template <typename Record> QList<Record> recordsOf(const Json &reply, const char *key)
{
    QList<Record> out;
    for (const Json &element : objectsOf(reply, key))
        out.append(Record::fromJson(element));
    return out;
}

// Has the same `success` and `message` members that succeeded() and _extractErrorMessage() look
// for, so a local failure can be handled like a refusal by the server.
Json failureMap(const char *message)
{
    return Json{{"success", false}, {"message", message}};
}

} // namespace

// ---------------------------------------------------------------- shared shapes

QCoro::Task<HttpReply> ChatService::post(const char *file, const Json &body)
{
    // Not a coroutine: the URL and the bytes are built before it returns, so the referenced body
    // need not outlive the call. If building them raises, it happens during the call itself,
    // inside the caller's try when there is one.
    return _postWithRetry(endpoint(QString::fromLatin1(file)), bodyOf(body));
}

// Body and fallback are taken by value because they must survive the wait for the reply. `file` is
// only a pointer, so pass a string literal.
QCoro::Task<Json> ChatService::postForSuccess(const char *file, Json body, QString fallback)
{
    const HttpReply reply = co_await post(file, body);
    // Checked before decoding: an error status often comes with a page that is not JSON, and
    // decoding first would replace the status by a parse failure.
    if (reply.status != 200)
        throw ChatError(statusFailure(reply));
    Json decoded = _decodeResponseMap(reply.body);
    // The decoded reply goes into the error too, so a caller can look at other members of the
    // refusal besides its message.
    if (!succeeded(decoded))
        throw ChatError(_extractErrorMessage(decoded, fallback), decoded);
    co_return decoded;
}

// Unlike postForSuccess, `success` is not examined. A 200 reply saying {success: false, message:
// ...} reaches the caller with the server's own message; the given failure map stands in only for
// a failed request, another status or an unreadable body.
QCoro::Task<Json> ChatService::postForMap(const char *operation, const char *file, Json body, Json failure)
{
    try {
        const HttpReply reply = co_await post(file, body);
        // This text goes no further than the log line below; the caller sees the failure map, not
        // the status.
        if (reply.status != 200)
            throw ChatError(kConnectionFailed);
        co_return _decodeResponseMap(reply.body);
    } catch (const std::exception &e) {
        logFailure(operation, failureText(e));
    }
    // Reached only through the handler above, since the successful path has already returned.
    co_return failure;
}

// Wraps the fixed message in a failure map and passes the task on. The message is copied into the
// map here, before the request completes.
QCoro::Task<Json> ChatService::postForMessageMap(const char *operation, const char *file, Json body,
                                                 const char *failureMessage)
{
    return postForMap(operation, file, std::move(body), failureMap(failureMessage));
}

// The reply is dropped without a look at its status or body, so a 500 or a refusal leaves no log
// line here; only a raised failure does. Awaiting the task does not raise for a failed request.
QCoro::Task<> ChatService::postAndForget(const char *operation, const char *file, Json body)
{
    try {
        co_await post(file, body);
    } catch (const std::exception &e) {
        logFailure(operation, failureText(e));
    }
}

QCoro::Task<Json> ChatService::announcingRooms(QCoro::Task<Json> change)
{
    // The service may be destroyed while the reply is awaited. The guarded pointer turns null
    // then, and the signal is skipped instead of being emitted on a dead object.
    QPointer<ChatService> self(this);
    Json reply = co_await std::move(change);
    // A failure map has success false, so it passes through silently. On success the signal goes
    // out before the caller resumes with the reply, so directly connected slots run first.
    if (self && reply.is_object() && succeeded(reply))
        emit self->roomsChanged();
    co_return reply;
}

// ---------------------------------------------------------------- rooms and messages

QCoro::Task<QList<ChatRoom>> ChatService::getPublicRooms(QString userId)
{
    try {
        const Json body{{"user_id", utf8(userId)}};
        const Json reply = co_await postForSuccess("get_public_rooms.php", body, QStringLiteral("فشل في جلب الرومات"));
        // Inside the try as well, so a room record that cannot be read is logged and reported as a
        // ChatError just like a failed request.
        co_return recordsOf<ChatRoom>(reply, "data");
    } catch (const std::exception &e) {
        logFailure("getPublicRooms", failureText(e));
        rethrowAsChat(e);
    }
}

QCoro::Task<Json> ChatService::joinPublicRoom(QString userId, qint64 roomId, std::optional<QString> password)
{
    Json body{{"user_id", utf8(userId)}, {"room_id", roomId}};
    // An empty password is treated like none and the key is left out altogether, rather than sent
    // as "" or null.
    if (password && !password->isEmpty())
        body["password"] = utf8(*password);
    try {
        const Json reply =
            co_await postForSuccess("join_public_room.php", body, QStringLiteral("فشل في الانضمام للروم"));
        // Gives null for a member the server left out, so the result has its three keys whatever
        // the reply contained.
        const auto member = [&](const char *key) {
            const auto it = reply.find(key);
            return it == reply.end() ? Json(nullptr) : *it;
        };
        // success can be the constant true because postForSuccess has already raised for any other
        // answer.
        co_return Json{
            {"success", true}, {"conversation_id", member("conversation_id")}, {"message", member("message")}};
    } catch (const std::exception &e) {
        logFailure("joinPublicRoom", failureText(e));
        rethrowAsChat(e);
    }
}

// Asks for page 1 alone and passes limit on unchecked. The messages keep the order in which the
// server lists them.
QCoro::Task<QList<ChatMessage>> ChatService::getMessages(qint64 conversationId, QString userId, int limit)
{
    try {
        const Json body{{"user_id", utf8(userId)}, {"conversation_id", conversationId}, {"page", 1}, {"limit", limit}};
        const HttpReply reply = co_await post("get_messages.php", body);
        // The status and a short reason; an error page's markup is never shown.
        if (reply.status != 200)
            throw ChatError(statusFailure(reply));
        const Json decoded = _decodeResponseMap(reply.body);
        // A refusal inside a 200 reply shows the server's message, or the fallback when it has
        // none, and carries the decoded reply in the error.
        if (!succeeded(decoded))
            throw ChatError(_extractErrorMessage(decoded, QStringLiteral("فشل في جلب الرسائل")), decoded);
        co_return recordsOf<ChatMessage>(decoded, "data");
    } catch (const std::exception &e) {
        logFailure("getMessages", failureText(e));
        rethrowAsChat(e);
    }
}

// The body may go out a second time after a timeout, when the first copy might already be stored.
// A clientMessageId gives the server the means to recognise the repeat; without one, both copies
// look like separate messages.
QCoro::Task<ChatMessage> ChatService::sendTextMessage(QString content, qint64 conversationId, QString userId,
                                                      QString clientMessageId)
{
    try {
        Json body{{"user_id", utf8(userId)},
                  {"conversation_id", conversationId},
                  {"message_type", "text"},
                  {"content", utf8(content)},
                  {"reply_to_message_id", nullptr}};
        // The key is left out, not sent empty, so messages without an id do not all appear to
        // share the id "".
        if (!clientMessageId.isEmpty())
            body["client_message_id"] = utf8(clientMessageId);
        const Json reply = co_await postForSuccess("send_message.php", body, QStringLiteral("فشل في إرسال الرسالة"));
        // The stored message may sit under `data` or `message`; _extractMessagePayload settles
        // which, and raises when neither is an object.
        co_return ChatMessage::fromJson(_extractMessagePayload(reply));
    } catch (const std::exception &e) {
        logFailure("sendTextMessage", failureText(e));
        rethrowAsChat(e);
    }
}

QCoro::Task<std::optional<ChatMessage>> ChatService::findSentMessage(qint64 conversationId, QString userId,
                                                                     QString clientMessageId)
{
    // A server that keeps the ids answers with that message alone; an older one with its newest page,
    // which is searched all the same (it holds no ids, so nothing is found and the send stays failed).
    const Json body{{"user_id", utf8(userId)},
                    {"conversation_id", conversationId},
                    {"page", 1},
                    {"limit", 50},
                    {"client_message_id", utf8(clientMessageId)}};
    // Goes through sendOnce instead of post, so there is no second attempt and the full request
    // limit applies to this single one.
    const HttpReply reply = co_await sendOnce(QByteArrayLiteral("POST"), endpoint(QStringLiteral("get_messages.php")),
                                              bodyOf(body), kRequestLimitMs);
    // sendOnce returns a transport failure inside the reply rather than raising it, so this has to
    // be tested before the status is read.
    if (reply.failed())
        throw ChatError(reply.error);
    if (reply.status != 200)
        throw ChatError(statusFailure(reply));
    const Json decoded = _decodeResponseMap(reply.body);
    if (!succeeded(decoded))
        throw ChatError(_extractErrorMessage(decoded, QStringLiteral("فشل في جلب الرسائل")), decoded);
    // Both the id and the sender must match, so another member's message with an equal id is not
    // taken for this user's. Filtering here also copes with a reply that lists more than the
    // message asked for.
    for (const ChatMessage &m : recordsOf<ChatMessage>(decoded, "data"))
        if (m.clientMessageId == clientMessageId && m.senderId == userId)
            co_return m;
    co_return std::nullopt;
}

// Both ids travel as strings here, message 42 as "42", whereas the other room operations send
// room_id as a number. A refusal in a 200 reply is handed over as it is; the fixed text is for
// requests that fail.
QCoro::Task<Json> ChatService::deleteMessage(qint64 messageId, qint64 roomId, QString userId)
{
    return postForMessageMap("deleteMessage", "delete_message.php",
                             Json{{"user_id", utf8(userId)},
                                  {"message_id", std::to_string(messageId)},
                                  {"room_id", std::to_string(roomId)},
                                  {"reason", nullptr}},
                             "فشل في حذف الرسالة");
}

// ---------------------------------------------------------------- presence, typing and participants

QCoro::Task<> ChatService::updateRoomPresence(bool online, qint64 roomId, QString userId)
{
    // The flag is sent as the number 1 or 0, not as a JSON boolean.
    return postAndForget("updateRoomPresence", "update_room_presence.php",
                         Json{{"user_id", utf8(userId)}, {"room_id", roomId}, {"is_online", online ? 1 : 0}});
}

QCoro::Task<> ChatService::updateTypingStatus(bool typing, qint64 roomId, QString userId)
{
    // Typing goes as a boolean, unlike presence.
    return postAndForget("updateTypingStatus", "update_typing_status.php",
                         Json{{"user_id", utf8(userId)}, {"room_id", roomId}, {"is_typing", typing}});
}

QCoro::Task<Json> ChatService::getTypingUsers(qint64 roomId, QString userId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("user_id"), userId);
    query.addQueryItem(QStringLiteral("room_id"), QString::number(roomId));
    // Polled every few seconds: one short attempt, and a miss is simply nobody typing.
    const HttpReply reply = co_await sendOnce(
        QByteArrayLiteral("GET"), endpoint(QStringLiteral("get_typing_users.php"), query), {}, kTypingLimitMs);
    // A failed request is ruled out first, as sendOnce reports it in the reply. A 200 reply is
    // returned without looking at `success`; one that cannot be decoded falls through to the empty
    // answer, unlogged.
    if (!reply.failed() && reply.status == 200) {
        try {
            co_return _decodeResponseMap(reply.body);
        } catch (const std::exception &) {
        }
    }
    // Keeps typing_users present as an empty array, so a caller can loop over it without first
    // checking success.
    co_return Json{{"success", false}, {"typing_users", Json::array()}};
}

// Has no handler of its own: failures go straight to the caller and are not logged here, unlike in
// getMessages.
QCoro::Task<Json> ChatService::getRoomParticipants(qint64 roomId, QString userId)
{
    const Json body{{"user_id", utf8(userId)}, {"room_id", roomId}};
    const HttpReply reply = co_await post("get_participants.php", body);
    // The text names the status alone; a message in the body is not read, as statusFailure would
    // do.
    if (reply.status != 200)
        throw ChatError(QStringLiteral("خطأ في الاتصال بالخادم: %1").arg(reply.status));
    const Json decoded = _decodeResponseMap(reply.body);
    if (!succeeded(decoded))
        throw ChatError(_extractErrorMessage(decoded, QStringLiteral("فشل في جلب قائمة المشاركين")));
    // A successful reply without a `data` object counts as a failure, so the caller can rely on
    // getting an object. What is inside it is not checked.
    const auto data = decoded.find("data");
    if (data == decoded.end() || !data->is_object())
        throw ChatError(QStringLiteral("بيانات المشاركين غير مكتملة"));
    // Returns a copy, because the iterator points into the local reply, which ends with this
    // function.
    co_return *data;
}

// ---------------------------------------------------------------- conversations and private chat

QCoro::Task<QList<ChatConversation>> ChatService::getConversations(QString userId)
{
    try {
        const Json body{{"user_id", utf8(userId)}};
        const HttpReply posted = co_await post("get_conversations.php", body);
        if (posted.status != 200)
            throw ChatError(statusFailure(posted));
        // Holds the reply that will finally be judged: the POST's at first, replaced by the GET's
        // if that fallback answers with 200.
        Json used = _decodeResponseMap(posted.body);
        // Points into `used`, so it must not be read once `used` has been given the second reply.
        const auto data = used.find("data");
        // Servers that answer the list only to a GET say so with a reply that has no data at all.
        if (!succeeded(used) && (data == used.end() || data->is_null())) {
            // Only an unsuccessful reply with `data` absent or null gets here. A refusal with
            // `data` as [] is taken as final, and so is a success without data, which then fails
            // when the list is read.
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("user_id"), userId);
            // If this answers with another status, `used` keeps the POST's reply and its message
            // is what the person sees. A GET that fails in transport raises instead.
            const HttpReply got = co_await _getWithRetry(endpoint(QStringLiteral("get_conversations.php"), query));
            if (got.status == 200)
                used = _decodeResponseMap(got.body);
        }
        if (!succeeded(used))
            throw ChatError(_extractErrorMessage(used, QStringLiteral("فشل في جلب المحادثات")));
        co_return recordsOf<ChatConversation>(used, "data");
    } catch (const std::exception &e) {
        logFailure("getConversations", failureText(e));
        rethrowAsChat(e);
    }
}

QCoro::Task<QList<Json>> ChatService::getChatRequests(QString userId)
{
    try {
        const Json body{{"user_id", utf8(userId)}};
        const Json reply = co_await postForSuccess("get_chat_requests.php", body, QStringLiteral("فشل في جلب الطلبات"));
        // The requests are handed over as raw JSON objects; only their being objects is checked,
        // so the reader must deal with missing members.
        co_return objectsOf(reply, "data");
    } catch (const std::exception &e) {
        logFailure("getChatRequests", failureText(e));
        rethrowAsChat(e);
    }
}

QCoro::Task<Json> ChatService::getOrCreatePrivateConversation(QString otherUserId, QString userId)
{
    try {
        const Json body{{"user_id", utf8(userId)}, {"other_user_id", utf8(otherUserId)}};
        // The co_await is needed: returning the inner task unawaited would let its failure arise
        // outside this try, past the log line and the conversion to ChatError. The whole reply is
        // returned, not just its data.
        co_return co_await postForSuccess("get_or_create_private_conversation.php", body, "فشل فتح المحادثة الخاصة");
    } catch (const std::exception &e) {
        logFailure("getOrCreatePrivateConversation", failureText(e));
        rethrowAsChat(e);
    }
}

// On failure both flags are false, exactly as for two people with no block between them. Only
// `success` tells an unknown relation from an unblocked one.
QCoro::Task<Json> ChatService::getPrivateRelation(QString otherUserId, QString userId)
{
    return postForMap("getPrivateRelation", "get_private_relation.php",
                      Json{{"user_id", utf8(userId)}, {"other_user_id", utf8(otherUserId)}},
                      Json{{"success", false}, {"data", Json{{"blocked_by_me", false}, {"blocked_me", false}}}});
}

// Like the other plain forwarders, it converts its arguments into the body before returning, so
// nothing refers to the parameters while the request is under way.
QCoro::Task<Json> ChatService::blockPrivateUser(QString targetUserId, QString userId)
{
    return postForMessageMap("blockPrivateUser", "block_private_user.php",
                             Json{{"user_id", utf8(userId)}, {"target_user_id", utf8(targetUserId)}},
                             "فشل في حظر المستخدم");
}

QCoro::Task<Json> ChatService::unblockPrivateUser(QString targetUserId, QString userId)
{
    return postForMessageMap("unblockPrivateUser", "unblock_private_user.php",
                             Json{{"user_id", utf8(userId)}, {"target_user_id", utf8(targetUserId)}},
                             "فشل في إلغاء الحظر");
}

// ---------------------------------------------------------------- moderation inside rooms

namespace {

// The part shared by ban, kick, mute, unban, promote and demote. The acting user goes under
// `admin_user_id`, not `user_id`, and swapping the first two arguments would compile but aim the
// action at the wrong person.
Json moderationBody(const QString &acting, const QString &target, qint64 roomId)
{
    return Json{{"admin_user_id", utf8(acting)}, {"target_user_id", utf8(target)}, {"room_id", roomId}};
}

} // namespace

QCoro::Task<Json> ChatService::banUser(QString actingUserId, QString targetUserId, qint64 roomId)
{
    Json body = moderationBody(actingUserId, targetUserId, roomId);
    // Sent as an explicit null, as in kick, mute and unban, so the key is present although no
    // reason is collected.
    body["reason"] = nullptr;
    return postForMessageMap("banUser", "ban_user.php", std::move(body), "فشل في حظر المستخدم");
}

QCoro::Task<Json> ChatService::kickUser(QString actingUserId, QString targetUserId, qint64 roomId)
{
    Json body = moderationBody(actingUserId, targetUserId, roomId);
    body["reason"] = nullptr;
    return postForMessageMap("kickUser", "kick_user.php", std::move(body), "فشل في طرد المستخدم");
}

QCoro::Task<Json> ChatService::muteUser(QString actingUserId, QString targetUserId, qint64 roomId, qint64 minutes)
{
    Json body = moderationBody(actingUserId, targetUserId, roomId);
    // Passed on as given: zero, negative or very long durations are left for the server to judge.
    body["duration_minutes"] = minutes;
    body["reason"] = nullptr;
    return postForMessageMap("muteUser", "mute_user.php", std::move(body), "فشل في كتم المستخدم");
}

QCoro::Task<Json> ChatService::unbanUser(QString actingUserId, QString targetUserId, qint64 roomId)
{
    Json body = moderationBody(actingUserId, targetUserId, roomId);
    body["reason"] = nullptr;
    return postForMessageMap("unbanUser", "unban_user.php", std::move(body), "فشل في إلغاء الحظر");
}

// ---------------------------------------------------------------- administration

QCoro::Task<Json> ChatService::promoteToChatModerator(QString actingUserId, QString targetUserId, qint64 roomId)
{
    // Sends the shared body as it stands, without the `reason` key that the ban family adds.
    return postForMessageMap("promoteToChatModerator", "promote_moderator.php",
                             moderationBody(actingUserId, targetUserId, roomId), "فشل في ترقية المستخدم");
}

QCoro::Task<Json> ChatService::demoteChatModerator(QString actingUserId, QString targetUserId, qint64 roomId)
{
    return postForMessageMap("demoteChatModerator", "demote_moderator.php",
                             moderationBody(actingUserId, targetUserId, roomId), "فشل في إزالة الصلاحيات");
}

QCoro::Task<QList<ChatModerator>> ChatService::getRoomModerators(QString userId)
{
    try {
        const Json body{{"user_id", utf8(userId)}, {"room_id", 0}};
        const Json reply =
            co_await postForSuccess("get_room_moderators.php", body, QStringLiteral("فشل في جلب المشرفين"));
        // This list is read from `moderators`, not from `data` like the other record lists here.
        co_return recordsOf<ChatModerator>(reply, "moderators");
    } catch (const std::exception &e) {
        logFailure("getRoomModerators", failureText(e));
    }
    // An empty list can mean no moderators or a failed request; the log is the only place where
    // the two differ.
    co_return QList<ChatModerator>{};
}

// The 100 places lie within the allowed 10 to 500, so the bounding in createChatRoomWithPlaces
// leaves them unchanged.
QCoro::Task<Json> ChatService::createChatRoom(QString actingUserId, QString roomName, QString description,
                                              QString roomType, QString icon, QString rules,
                                              std::optional<QString> password)
{
    // The limits are the server's defaults for every new room; no caller chooses them.
    return createChatRoomWithPlaces(std::move(actingUserId), std::move(roomName), std::move(description),
                                    std::move(roomType), std::move(icon), std::move(rules), std::move(password), 100);
}

// Outside the allowed range the number is moved to the nearest end without telling the caller: 5
// is sent as 10, 900 as 500, while 100 stays. An absent password is sent as null and an empty one
// as "", unlike in joinPublicRoom, which omits both.
QCoro::Task<Json> ChatService::createChatRoomWithPlaces(QString actingUserId, QString roomName, QString description,
                                                        QString roomType, QString icon, QString rules,
                                                        std::optional<QString> password, qint64 maxActiveParticipants)
{
    const Json body{{"admin_user_id", utf8(actingUserId)},
                    {"room_name", utf8(roomName)},
                    {"description", utf8(description)},
                    {"room_type", utf8(roomType)},
                    {"icon", utf8(icon)},
                    {"max_active_participants", qBound(kFewestRoomPlaces, maxActiveParticipants, kMostRoomPlaces)},
                    {"rules", utf8(rules)},
                    {"password", password ? Json(utf8(*password)) : Json(nullptr)},
                    {"require_approval", 0},
                    {"allow_attachments", 1},
                    {"only_admins_post", 0},
                    {"messages_per_minute", 10},
                    {"messages_per_hour", 100}};
    try {
        const HttpReply reply = co_await post("create_room.php", body);
        if (reply.status != 200)
            throw ChatError(QStringLiteral("خطأ في الاتصال بالخادم - Status: %1").arg(reply.status));
        // A refusal in a 200 reply is returned as the server wrote it and emits nothing. Only a
        // success makes the room lists ask again.
        Json decoded = _decodeResponseMap(reply.body);
        if (succeeded(decoded))
            emit roomsChanged();
        co_return decoded;
    } catch (const std::exception &e) {
        // Here the cause is appended to the fixed text, so the caller sees for instance "Status:
        // 503"; postForMessageMap would keep it to the log. Nothing is logged on this path.
        co_return Json{{"success", false}, {"message", utf8(QStringLiteral("فشل في إنشاء الغرفة: ") + failureText(e))}};
    }
}

QCoro::Task<Json> ChatService::updateChatRoom(QString actingUserId, qint64 roomId, RoomChanges changes)
{
    Json body{{"admin_user_id", utf8(actingUserId)}, {"room_id", roomId}};
    // An absent value leaves its key out, but an empty string is sent as "". Callers must
    // therefore leave a field unset, not blank it, when it should not be part of the change.
    const auto put = [&body](const char *key, const std::optional<QString> &value) {
        if (value)
            body[key] = utf8(*value);
    };
    put("room_name", changes.roomName);
    put("description", changes.description);
    put("icon", changes.icon);
    put("rules", changes.rules);
    put("password", changes.password);
    // Tests whether a value was given, not what it is: false is sent as 0, and only an unset flag
    // is omitted.
    if (changes.isActive)
        body["is_active"] = *changes.isActive ? 1 : 0;
    // The inner task gives a map even when the request fails, so announcingRooms has a reply to
    // inspect and emits only for success true.
    return announcingRooms(
        postForMessageMap("updateChatRoom", "update_room.php", std::move(body), "فشل في تحديث الغرفة"));
}

// The room lists are told only after the server confirms with success true; a refusal or a failed
// request just returns its map.
QCoro::Task<Json> ChatService::deleteChatRoom(QString actingUserId, qint64 roomId)
{
    return announcingRooms(postForMessageMap("deleteChatRoom", "delete_room.php",
                                             Json{{"admin_user_id", utf8(actingUserId)}, {"room_id", roomId}},
                                             "فشل في حذف الغرفة"));
}

QCoro::Task<Json> ChatService::getChatStatistics(QString userId)
{
    qCDebug(lcChat).noquote() << "🔵 جلب الإحصائيات...";
    try {
        const Json body{{"user_id", utf8(userId)}};
        const HttpReply reply = co_await post("get_statistics.php", body);
        qCDebug(lcChat).noquote() << "📥 Statistics response: " + QString::number(reply.status);
        qCDebug(lcChat).noquote() << "📥 Statistics body: " + QString::fromUtf8(reply.body);
        // Caught just below, so this text ends up in the log and the caller receives the empty
        // statistics.
        if (reply.status != 200)
            throw ChatError(QStringLiteral("خطأ في الاتصال - Status: %1").arg(reply.status));
        co_return _decodeResponseMap(reply.body);
    } catch (const std::exception &e) {
        qCDebug(lcChat).noquote() << "❌ خطأ في getChatStatistics: " + failureText(e);
    }
    // Keeps `statistics` an object, though an empty one, so members can be looked up in it after a
    // failure too.
    co_return Json{{"success", false}, {"statistics", Json::object()}};
}

// The failure map holds an empty `reports` array, which looks like having no reports; check
// `success` to tell them apart.
QCoro::Task<Json> ChatService::getReports(QString userId)
{
    return postForMap("getReports", "get_reports.php", Json{{"user_id", utf8(userId)}},
                      Json{{"success", false}, {"reports", Json::array()}});
}

// The action is forwarded as text without being compared to a known set, so an unsupported one is
// for the server to refuse. `notes` goes as null.
QCoro::Task<Json> ChatService::reviewReport(QString action, qint64 reportId, QString userId)
{
    return postForMessageMap(
        "reviewReport", "review_report.php",
        Json{{"user_id", utf8(userId)}, {"report_id", reportId}, {"action", utf8(action)}, {"notes", nullptr}},
        "فشل في معالجة التقرير");
}

} // namespace orlumo
