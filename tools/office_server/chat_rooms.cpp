// Rooms, messages, presence and typing, and private conversations.
#include "chat_handlers.h"
#include "office_store.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace stand_in::chat {

namespace {

// A report at second 100 stores typing_until = 106. getTypingUsers tests typing_until > now, so
// the user is listed through second 105 and gone at 106 with no clean-up step.
constexpr qint64 kTypingSeconds = 6; // a typing report holds until the next poll has seen it
// The cap on one page of getMessages: a limit of 1000 is cut to 500, and 0 or a negative one is
// raised to 1.
constexpr qint64 kMaxMessages = 500;
// The longest message taken, in characters; the application says so before it sends.
constexpr qint64 kMaxMessageLength = 2000;

// A NULL column comes out as an empty string, so columns whose NULL must reach the client go
// through nullable instead.
std::string utf8(const QVariant &v)
{
    return v.toString().toStdString();
}

// Hex SHA-256 of "salt:password" in UTF-8. setRoomPassword stores the result and joinPublicRoom
// computes it again to compare, so a change to the separator, the encoding or the digest locks
// everyone out of rooms whose password was set before it.
QString passwordHash(const QString &salt, const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + u':' + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// roomOf reads these by position, 0 (r.id) to 18 (the online count), so a column added or moved
// here must be matched there. getPublicRooms appends the caller's own status after them and reads
// it as 19. The query around them must name chat_rooms r and users u.
const char *const kRoomColumns =
    "r.id, r.room_name, r.description, r.room_type, r.icon, r.max_active_participants, r.rules,"
    " r.require_approval, r.allow_attachments, r.only_admins_post, r.messages_per_minute, r.messages_per_hour,"
    " r.is_active, r.created_by, r.created_at, u.name, r.password_hash IS NOT NULL,"
    " (SELECT COUNT(*) FROM chat_members m WHERE m.conversation_id = r.id AND m.status = 'active'),"
    " (SELECT COUNT(*) FROM chat_members m WHERE m.conversation_id = r.id AND m.status = 'active'"
    " AND m.is_online = 1)";

// The row must start with kRoomColumns. Whether the caller has joined is not among those columns,
// so it is passed in. Of the password, only its presence (column 16) is given out; the hash itself
// is not selected.
Json roomOf(const QSqlQuery &row, bool joined)
{
    return Json{{"id", row.value(0).toLongLong()},
                {"room_name", utf8(row.value(1))},
                {"description", nullable(row.value(2))},
                {"room_type", utf8(row.value(3))},
                {"icon", utf8(row.value(4))},
                {"max_active_participants", row.value(5).toLongLong()},
                {"current_active_count", row.value(18).toLongLong()},
                {"total_members", row.value(17).toLongLong()},
                {"is_active", row.value(12).toInt()},
                {"created_by", utf8(row.value(13))},
                {"created_at", utf8(row.value(14))},
                {"rules", nullable(row.value(6))},
                {"require_approval", row.value(7).toInt()},
                {"allow_attachments", row.value(8).toInt()},
                {"only_admins_post", row.value(9).toInt()},
                {"messages_per_minute", row.value(10).toLongLong()},
                {"messages_per_hour", row.value(11).toLongLong()},
                {"creator_name", nullable(row.value(15))},
                {"has_password", row.value(16).toBool()},
                {"is_joined", joined}};
}

// Read by position in messageOf, 0 to 12, with chat_messages as m and users as u. Column 11 counts
// the sender as one reader and adds the other members whose last_read_id has reached the message:
// for message 40, with others at 39, 40 and 52, it gives 1 + 2 = 3.
const char *const kMessageColumns =
    "m.id, m.conversation_id, m.sender_id, m.message_type, m.content, m.reply_to_message_id, m.is_deleted,"
    " m.deleted_at, m.sent_at, u.name, u.email,"
    " 1 + (SELECT COUNT(*) FROM chat_members r WHERE r.conversation_id = m.conversation_id"
    " AND r.user_id <> m.sender_id AND r.last_read_id >= m.id),"
    " (SELECT k.client_message_id FROM chat_send_ids k WHERE k.message_id = m.id)";

// The longest send id kept; a longer one is not an id this server gave room for.
constexpr qsizetype kMaxSendIdLength = 64;

// Builds the one shape of a message that both getMessages and sendMessage return, so a client can
// treat a fresh send and a polled row alike. The query must select kMessageColumns first.
Json messageOf(const QSqlQuery &row)
{
    // The words are still in the table after a delete, since deleteMessage sets only the flag and
    // its details. Blanking them here is what keeps them out of the replies.
    const bool deleted = row.value(6).toInt() == 1;
    return Json{{"id", row.value(0).toLongLong()},
                {"conversation_id", row.value(1).toLongLong()},
                {"sender_id", utf8(row.value(2))},
                {"message_type", utf8(row.value(3))},
                // A deleted message keeps its place, not its words.
                {"content", deleted ? std::string() : utf8(row.value(4))},
                {"reply_to_message_id", nullable(row.value(5))},
                {"is_edited", 0},
                {"is_deleted", deleted ? 1 : 0},
                {"is_pinned", 0},
                {"sent_at", utf8(row.value(8))},
                {"edited_at", nullptr},
                {"deleted_at", nullable(row.value(7))},
                {"sender_name", nullable(row.value(9))},
                {"sender_email", nullable(row.value(10))},
                {"read_count", row.value(11).toLongLong()},
                {"client_message_id", nullable(row.value(12))}};
}

// The send id of the request, when it carries a usable one.
std::optional<QString> sendIdOf(const Call &call)
{
    // A missing, empty or overlong id all give nullopt. sendMessage then stores the message
    // without a send id, so a retry of that send is not recognised and is stored again.
    const std::optional<QString> id = text(call.body, "client_message_id");
    if (!id || id->isEmpty() || id->size() > kMaxSendIdLength)
        return std::nullopt;
    return id;
}

// The user's message stored under that send id, as a message row.
std::optional<Json> messageOfSendId(Call &call, const QString &userId, const QString &sendId)
{
    // The lookup takes the user and the id together, so two users who happen to pick the same id
    // do not get each other's message. The conversation is not part of it: both callers compare
    // conversation_id themselves.
    QSqlQuery row = call.store.run(
        QStringLiteral("SELECT %1 FROM chat_send_ids k JOIN chat_messages m ON m.id = k.message_id"
                       " LEFT JOIN users u ON u.user_id = m.sender_id WHERE k.user_id = ? AND k.client_message_id = ?")
            .arg(QLatin1String(kMessageColumns)),
        {userId, sendId});
    if (!row.next())
        return std::nullopt;
    return messageOf(row);
}

// The conversation named by key, which the caller must be an active member of.
std::optional<HttpResponse> requireMembership(Call &call, const char *key, const QString &userId, qint64 &id)
{
    // Returns nullopt when the call may go on, and a ready response when it must stop. The key
    // differs between endpoints ("conversation_id" or "room_id") and is also named in the error.
    // id is written before the later checks, so it means something only after nullopt.
    const auto conversation = integer(call.body, key);
    if (!conversation)
        return badRequest(QStringLiteral("%1 is required").arg(QString::fromLatin1(key)));
    id = *conversation;
    // Existence is tested before membership so that an unknown id gets its own answer instead of
    // "not a member".
    if (!conversationType(call.store, id))
        return refuse(QStringLiteral("المحادثة غير موجودة"));
    if (!isActiveMember(call.store, id, userId)) {
        // A removed or banned member is told so, in words and in a member the page acts on.
        const std::optional<QString> status = memberStatus(call.store, id, userId);
        // Someone who never joined has no status, and an empty optional is unequal to both
        // strings, so they fall through to the plain refusal below.
        if (status == QStringLiteral("banned"))
            return refuse(QStringLiteral("أنت محظور من هذه الغرفة"), Json{{"member_status", "banned"}});
        if (status == QStringLiteral("kicked"))
            return refuse(QStringLiteral("تم إخراجك من هذه الغرفة"), Json{{"member_status", "kicked"}});
        return refuse(QStringLiteral("لست عضواً في هذه المحادثة"));
    }
    // A conversation without a chat_rooms row finds nothing here and passes. Admins may go on in a
    // stopped room, but only as active members, because the membership test above has already run.
    if (call.store.value(QStringLiteral("SELECT 1 FROM chat_rooms WHERE id = ? AND is_active = 0"), {id}) &&
        !isAdmin(call.store, userId))
        return refuse(QStringLiteral("هذه الغرفة متوقفة"));
    return std::nullopt;
}

// The other participant of a private conversation.
std::optional<QString> peerOf(OfficeStore &store, qint64 conversationId, const QString &userId)
{
    // Meant for a conversation of two members: in a larger one it would give just one of the
    // others. sendMessage checks for the private type first, and getConversations calls it only
    // for what is not a public room.
    const auto peer = store.value(QStringLiteral("SELECT user_id FROM chat_members WHERE conversation_id = ?"
                                                 " AND user_id <> ?"),
                                  {conversationId, userId});
    return peer ? std::optional<QString>(peer->toString()) : std::nullopt;
}

} // namespace

HttpResponse getPublicRooms(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    // Admins see the rooms that are switched off too: they are the ones who switch them on again.
    const bool admin = isAdmin(call.store, userId);
    // Values are bound in the order the marks appear in the text: the status subquery in the
    // column list comes first, then the WHERE. With 1 bound, "OR ?" is true for each row and lets
    // the stopped rooms through.
    QSqlQuery rows = call.store.run(
        QStringLiteral("SELECT %1, (SELECT status FROM chat_members m WHERE m.conversation_id = r.id AND m.user_id = ?)"
                       " FROM chat_rooms r LEFT JOIN users u ON u.user_id = r.created_by"
                       " WHERE r.is_active = 1 OR ? ORDER BY r.id")
            .arg(QLatin1String(kRoomColumns)),
        {userId, admin ? 1 : 0});
    Json rooms = Json::array();
    // A kicked or banned user still has a member row, so joined means the status "active" and not
    // merely that a row was found.
    while (rows.next())
        rooms.push_back(roomOf(rows, rows.value(19).toString() == QLatin1String("active")));
    return ok(Json{{"data", rooms}});
}

HttpResponse joinPublicRoom(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    const auto roomId = integer(call.body, "room_id");
    if (!roomId)
        return badRequest(QStringLiteral("room_id is required"));
    // The checks below run from the room to the person: it exists, it is running, the user is not
    // banned, the password fits, there is space. The member row is written only after all of them.
    QSqlQuery room = call.store.run(QStringLiteral("SELECT is_active, password_salt, password_hash,"
                                                   " max_active_participants FROM chat_rooms WHERE id = ?"),
                                    {*roomId});
    if (!room.next())
        return refuse(QStringLiteral("الغرفة غير موجودة"));
    // This comes before the membership test, so a stopped room turns away active members and
    // admins here as well.
    if (room.value(0).toInt() != 1)
        return refuse(QStringLiteral("هذه الغرفة متوقفة"));
    const auto status = memberStatus(call.store, *roomId, userId);
    // Tested ahead of the password, so knowing the password does not lift a ban.
    if (status == QStringLiteral("banned"))
        return refuse(QStringLiteral("أنت محظور من هذه الغرفة"));
    // An active member skips the password and the space check and gets the same success reply, so
    // joining twice changes nothing. It also means that a new password does not affect those
    // already inside.
    if (status != QStringLiteral("active")) {
        // A NULL hash marks a room without a password, which is how setRoomPassword leaves it when
        // the password is removed.
        if (!room.value(2).isNull()) {
            const QString given = text(call.body, "password").value_or(QString());
            // An empty attempt is refused before any comparison; setRoomPassword never stores a
            // hash for an empty password.
            if (given.isEmpty() || !sameSecret(passwordHash(room.value(1).toString(), given).toLatin1(),
                                               room.value(2).toString().toLatin1()))
                return refuse(QStringLiteral("كلمة المرور غير صحيحة"));
        }
        // COUNT(*) gives a row even when nothing matches, so the result can be dereferenced. It
        // counts active members, online or not: with a maximum of 50, the join is accepted at 49
        // members and refused at 50.
        const qint64 members =
            call.store
                .value(
                    QStringLiteral("SELECT COUNT(*) FROM chat_members WHERE conversation_id = ? AND status = 'active'"),
                    {*roomId})
                ->toLongLong();
        if (members >= room.value(3).toLongLong())
            return refuse(QStringLiteral("الغرفة ممتلئة"));
        // A kicked member may come back; the rest of the row starts afresh.
        call.store.run(QStringLiteral("INSERT INTO chat_members (conversation_id, user_id, status, joined_at)"
                                      " VALUES (?, ?, 'active', ?) ON CONFLICT (conversation_id, user_id) DO UPDATE"
                                      " SET status = 'active', joined_at = excluded.joined_at, is_online = 0,"
                                      " typing_until = 0"),
                       {*roomId, userId, call.now});
    }
    return ok(Json{{"conversation_id", *roomId}, {"message", "تم الانضمام للغرفة"}});
}

HttpResponse getMessages(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    qint64 conversationId = 0;
    if (auto refused = requireMembership(call, "conversation_id", userId, conversationId))
        return *refused;
    // A device that lost the reply to a send asks for that message alone.
    if (const std::optional<QString> sendId = sendIdOf(call)) {
        // A message that was never stored and one stored in another conversation both give an
        // empty list. This path returns before the read mark and the activity are updated, so
        // asking after a lost reply does not mark anything as read.
        Json found = Json::array();
        if (std::optional<Json> message = messageOfSendId(call, userId, *sendId);
            message && (*message)["conversation_id"] == conversationId)
            found.push_back(std::move(*message));
        return ok(Json{{"data", found}});
    }
    // The limit falls back to 50 when absent, and clamping keeps it at 1 or more, which the offset
    // below relies on.
    const qint64 limit = std::clamp<qint64>(integer(call.body, "limit").value_or(50), 1, kMaxMessages);
    // Pages below 1 become 1, so the offset is not negative. With messages 1 to 120 and a limit of
    // 50, page 3 skips 100 and the inner query takes 20 down to 1; the outer ORDER BY 1 turns them
    // back into 1 to 20.
    const qint64 page = std::max<qint64>(integer(call.body, "page").value_or(1), 1);
    // Page 1 holds the newest messages, each page in the order they were sent.
    QSqlQuery rows = call.store.run(
        QStringLiteral("SELECT * FROM (SELECT %1 FROM chat_messages m LEFT JOIN users u ON u.user_id = m.sender_id"
                       " WHERE m.conversation_id = ? ORDER BY m.id DESC LIMIT ? OFFSET ?) ORDER BY 1")
            .arg(QLatin1String(kMessageColumns)),
        {conversationId, limit, (page - 1) * limit});
    Json messages = Json::array();
    // Stays 0 for an empty page, which the MAX in the update below turns into no change.
    qint64 newest = 0;
    while (rows.next()) {
        messages.push_back(messageOf(rows));
        newest = std::max(newest, rows.value(0).toLongLong());
    }
    // Reading counts as having seen everything up to the newest message of the page. MAX keeps the
    // mark from moving back: a member at 120 who opens an old page ending at 20 stays at 120, so
    // unread_count and read_count do not shift.
    call.store.run(QStringLiteral("UPDATE chat_members SET last_read_id = MAX(last_read_id, ?)"
                                  " WHERE conversation_id = ? AND user_id = ?"),
                   {newest, conversationId, userId});
    // Every chat page reads its messages on a timer: a reader is someone online in chat.
    noteActivity(call.store, userId, call.nowSecs);
    return ok(Json{{"data", messages}});
}

// A repeated send is answered first, then the content, mute, block or posting rule, and reply
// target are checked, and only then is anything written. Each refusal up to that point leaves the
// tables untouched.
HttpResponse sendMessage(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    qint64 conversationId = 0;
    if (auto refused = requireMembership(call, "conversation_id", userId, conversationId))
        return *refused;
    // A send seen before (its reply was lost, or the device tried again): the message stored then.
    const std::optional<QString> sendId = sendIdOf(call);
    if (sendId) {
        // Answered ahead of the checks on content, mute and block, so a retry still gets its
        // success when the sender has been muted since the first attempt. Membership was already
        // required above and does apply to retries.
        if (std::optional<Json> stored = messageOfSendId(call, userId, *sendId)) {
            // The same id used in a second conversation is an error of the client. Returning the
            // stored message would make it look as if the new one had been delivered here.
            if ((*stored)["conversation_id"] != conversationId)
                return badRequest(QStringLiteral("client_message_id belongs to another conversation"));
            return ok(Json{{"message", "تم إرسال الرسالة"}, {"data", std::move(*stored)}});
        }
    }
    const auto content = call.body.find("content");
    // get<std::string>() throws on a JSON value of another type, so the type is tested before it
    // is read.
    if (content == call.body.end() || !content->is_string())
        return badRequest(QStringLiteral("content must be text"));
    // Stored exactly as sent: the readers escape it where they show it.
    const QString words = QString::fromStdString(content->get<std::string>());
    // Trimming serves this test only; spaces and line breaks around real words are stored as they
    // came.
    if (words.trimmed().isEmpty())
        return refuse(QStringLiteral("لا يمكن إرسال رسالة فارغة"));
    // Counted in code points, not in QString's UTF-16 units: an emoji outside the basic plane is
    // one character here, while size() would count two.
    if (qint64(words.toUcs4().size()) > kMaxMessageLength)
        return refuse(QStringLiteral("الرسالة أطول من المسموح: %1 حرف على الأكثر").arg(kMaxMessageLength),
                      Json{{"max_length", kMaxMessageLength}});
    const QString type = text(call.body, "message_type").value_or(QStringLiteral("text"));
    if (type != QLatin1String("text"))
        return refuse(QStringLiteral("نوع الرسالة غير مدعوم"));
    // requireMembership has shown that the member row exists, so the value can be dereferenced. A
    // NULL muted_until converts to 0, which reads as not muted.
    const qint64 mutedUntil =
        call.store
            .value(QStringLiteral("SELECT muted_until FROM chat_members WHERE conversation_id = ? AND user_id = ?"),
                   {conversationId, userId})
            ->toLongLong();
    // The mute ends at the stored second itself: with muted_until = 500, a send at 499 is refused
    // and one at 500 goes through.
    if (mutedUntil > call.nowSecs)
        return refuse(QStringLiteral("أنت مكتوم في هذه الغرفة حتى %1").arg(serverTime(mutedUntil)),
                      Json{{"muted_until", serverTime(mutedUntil).toStdString()}});
    // Private conversations answer to blocks, rooms to only_admins_post. A block in either
    // direction stops both sides, so the one who blocked cannot write either. The moderator lookup
    // is made only when the room limits posting.
    if (conversationType(call.store, conversationId) == QStringLiteral("private")) {
        const auto peer = peerOf(call.store, conversationId, userId);
        if (peer && blockedEitherWay(call.store, userId, *peer))
            return refuse(QStringLiteral("لا يمكن المراسلة: يوجد حظر بينكما"));
    } else if (call.store.value(QStringLiteral("SELECT 1 FROM chat_rooms WHERE id = ? AND only_admins_post = 1"),
                                {conversationId}) &&
               !mayModerate(call.store, userId, conversationId)) {
        return refuse(QStringLiteral("النشر في هذه الغرفة للمشرفين فقط"));
    }
    const auto replyTo = integer(call.body, "reply_to_message_id");
    // The target must be in the same conversation, so a reply cannot point at a message its
    // readers have no access to. A deleted message still qualifies, because its row remains.
    if (replyTo && !call.store.value(QStringLiteral("SELECT 1 FROM chat_messages WHERE id = ? AND conversation_id = ?"),
                                     {*replyTo, conversationId}))
        return refuse(QStringLiteral("الرسالة المردود عليها غير موجودة"));
    // An empty QVariant is bound as NULL, which marks a message that answers no other.
    const QSqlQuery insert = call.store.run(
        QStringLiteral("INSERT INTO chat_messages (conversation_id, sender_id, message_type, content,"
                       " reply_to_message_id, sent_at, sent_secs) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {conversationId, userId, type, words, replyTo ? QVariant(*replyTo) : QVariant(), call.now, call.nowSecs});
    const qint64 id = insert.lastInsertId().toLongLong();
    // Written after the message because it needs the new id. This row is what messageOfSendId
    // finds on a retry, and what fills client_message_id when the message is read back below.
    if (sendId)
        call.store.run(
            QStringLiteral("INSERT INTO chat_send_ids (user_id, client_message_id, message_id) VALUES (?, ?, ?)"),
            {userId, *sendId, id});
    // Sending ends the typing notice at once instead of letting it run out, and moves the sender's
    // read mark to their own message, so everything before it counts as read too.
    call.store.run(QStringLiteral("UPDATE chat_members SET typing_until = 0, last_read_id = ?"
                                  " WHERE conversation_id = ? AND user_id = ?"),
                   {id, conversationId, userId});
    // Read back after the send id is stored, so the reply has the same fields as a row of
    // getMessages, client_message_id included.
    QSqlQuery row = call.store.run(
        QStringLiteral("SELECT %1 FROM chat_messages m LEFT JOIN users u ON u.user_id = m.sender_id WHERE m.id = ?")
            .arg(QLatin1String(kMessageColumns)),
        {id});
    row.next();
    return ok(Json{{"message", "تم إرسال الرسالة"}, {"data", messageOf(row)}});
}

HttpResponse deleteMessage(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    const auto messageId = integer(call.body, "message_id");
    const auto roomId = integer(call.body, "room_id");
    if (!messageId || !roomId)
        return badRequest(QStringLiteral("message_id and room_id are required"));
    // The message is looked up within the given room. Without the conversation in the condition, a
    // moderator of one room could name it together with a message from another and delete that.
    QSqlQuery message = call.store.run(
        QStringLiteral("SELECT sender_id, is_deleted FROM chat_messages WHERE id = ? AND conversation_id = ?"),
        {*messageId, *roomId});
    if (!message.next())
        return refuse(QStringLiteral("الرسالة غير موجودة"));
    // Authors lose the right to delete their own message once they are kicked or banned from the
    // room.
    const bool own = message.value(0).toString() == userId && isActiveMember(call.store, *roomId, userId);
    // Moderation applies to public rooms alone; in a private conversation only the author can
    // delete a message.
    const bool moderator = conversationType(call.store, *roomId) == QStringLiteral("public_room") &&
                           mayModerate(call.store, userId, *roomId);
    if (!own && !moderator)
        return refuse(QStringLiteral("لا تملك صلاحية حذف هذه الرسالة"));
    // Refusing a second delete keeps deleted_at and deleted_by as the first one set them.
    if (message.value(1).toInt() == 1)
        return refuse(QStringLiteral("الرسالة محذوفة بالفعل"));
    // The row and its content stay, so replies to it, page offsets and read marks keep working.
    // messageOf and getConversations blank the text when they show it.
    call.store.run(
        QStringLiteral("UPDATE chat_messages SET is_deleted = 1, deleted_at = ?, deleted_by = ? WHERE id = ?"),
        {call.now, userId, *messageId});
    return ok(Json{{"message", "تم حذف الرسالة"}});
}

HttpResponse updateRoomPresence(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    qint64 roomId = 0;
    if (auto refused = requireMembership(call, "room_id", userId, roomId))
        return *refused;
    // A call without is_online counts as leaving.
    const bool online = flag(call.body, "is_online").value_or(false);
    // last_seen_at is set on leaving as well as on arriving, so after the last report it holds the
    // time the member went away.
    call.store.run(QStringLiteral("UPDATE chat_members SET is_online = ?, last_seen_at = ?"
                                  " WHERE conversation_id = ? AND user_id = ?"),
                   {online ? 1 : 0, call.now, roomId, userId});
    // Leaving a room page: online elsewhere only if another page of theirs polls again.
    noteActivity(call.store, userId, online ? call.nowSecs : 0);
    return ok(Json::object());
}

HttpResponse updateTypingStatus(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    qint64 roomId = 0;
    if (auto refused = requireMembership(call, "room_id", userId, roomId))
        return *refused;
    // A missing is_typing counts as having stopped. That stores 0, which is below any current time
    // and takes the user off the list at the next poll.
    const bool typing = flag(call.body, "is_typing").value_or(false);
    call.store.run(QStringLiteral("UPDATE chat_members SET typing_until = ? WHERE conversation_id = ? AND user_id = ?"),
                   {typing ? call.nowSecs + kTypingSeconds : 0, roomId, userId});
    return ok(Json::object());
}

HttpResponse getTypingUsers(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    qint64 roomId = 0;
    if (auto refused = requireMembership(call, "room_id", userId, roomId))
        return *refused;
    // Callers are left out of their own list, and a lapsed notice is filtered by the time
    // comparison, so stale values may stay in the table.
    QSqlQuery rows = call.store.run(
        QStringLiteral("SELECT m.user_id, u.name FROM chat_members m LEFT JOIN users u ON u.user_id = m.user_id"
                       " WHERE m.conversation_id = ? AND m.user_id <> ? AND m.status = 'active' AND m.typing_until > ?"
                       " ORDER BY m.user_id"),
        {roomId, userId, call.nowSecs});
    Json typing = Json::array();
    while (rows.next())
        typing.push_back(Json{{"user_id", utf8(rows.value(0))}, {"name", utf8(rows.value(1))}});
    return ok(Json{{"typing_users", typing}});
}

HttpResponse getParticipants(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    qint64 roomId = 0;
    if (auto refused = requireMembership(call, "room_id", userId, roomId))
        return *refused;
    // Members who are online come first, by name within each group.
    QSqlQuery rows = call.store.run(
        QStringLiteral("SELECT m.user_id, u.name, u.photo_url, u.role, m.is_online FROM chat_members m"
                       " LEFT JOIN users u ON u.user_id = m.user_id WHERE m.conversation_id = ? AND m.status = 'active'"
                       " ORDER BY m.is_online DESC, u.name"),
        {roomId});
    Json participants = Json::array();
    qint64 online = 0;
    while (rows.next()) {
        const QString id = rows.value(0).toString();
        QString role = QStringLiteral("member");
        // The global admin role wins over a moderator's post in the room, and the extra lookup is
        // made only for those who are not admins.
        if (rows.value(3).toString() == QLatin1String("admin"))
            role = QStringLiteral("admin");
        else if (isModerator(call.store, id, roomId))
            role = QStringLiteral("moderator");
        const bool isOnline = rows.value(4).toInt() == 1;
        online += isOnline ? 1 : 0;
        participants.push_back(Json{{"user_id", id.toStdString()},
                                    {"name", utf8(rows.value(1))},
                                    {"photo", nullable(rows.value(2))},
                                    {"role", role.toStdString()},
                                    {"is_online", isOnline}});
    }
    Json data{{"participants", participants}, {"online_count", online}};
    // Those who may lift a ban see whom it holds.
    if (mayModerate(call.store, userId, roomId)) {
        QSqlQuery banned = call.store.run(
            QStringLiteral("SELECT m.user_id, u.name, u.photo_url FROM chat_members m LEFT JOIN users u"
                           " ON u.user_id = m.user_id WHERE m.conversation_id = ? AND m.status = 'banned'"
                           " ORDER BY u.name"),
            {roomId});
        Json list = Json::array();
        while (banned.next())
            list.push_back(Json{{"user_id", utf8(banned.value(0))},
                                {"name", utf8(banned.value(1))},
                                {"photo", nullable(banned.value(2))}});
        // The key is present only for those who may moderate, even if the list is empty; for
        // others it is absent.
        data["banned"] = list;
    }
    return ok(Json{{"data", data}});
}

HttpResponse getConversations(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    // The first bound user belongs to the unread count, the second to the WHERE. Own messages are
    // not counted as unread: with last_read_id at 40 and messages 41 (own), 42 and 43, the count
    // is 2. The last column carries just the id of the newest message, whose details are fetched
    // below.
    QSqlQuery rows = call.store.run(
        QStringLiteral(
            "SELECT c.id, c.type, c.created_by, c.created_at, r.room_name, r.description, r.icon,"
            " me.last_seen_at, me.muted_until,"
            " (SELECT COUNT(*) FROM chat_messages x WHERE x.conversation_id = c.id AND x.id > me.last_read_id"
            " AND x.sender_id <> ?),"
            " (SELECT x.id FROM chat_messages x WHERE x.conversation_id = c.id ORDER BY x.id DESC LIMIT 1)"
            " FROM chat_members me JOIN chat_conversations c ON c.id = me.conversation_id"
            " LEFT JOIN chat_rooms r ON r.id = c.id WHERE me.user_id = ? AND me.status = 'active'"
            " ORDER BY c.id"),
        {userId, userId});
    Json list = Json::array();
    while (rows.next()) {
        const qint64 id = rows.value(0).toLongLong();
        const QString type = rows.value(1).toString();
        // is_muted follows the test in sendMessage, so a mute whose time has passed shows as 0
        // although its value is still stored.
        Json entry{{"id", id},
                   {"type", type.toStdString()},
                   {"created_by", utf8(rows.value(2))},
                   {"created_at", utf8(rows.value(3))},
                   {"is_archived", 0},
                   {"is_active", 1},
                   {"participant_role", "member"},
                   {"last_seen_at", nullable(rows.value(7))},
                   {"unread_count", rows.value(9).toLongLong()},
                   {"is_muted", rows.value(8).toLongLong() > call.nowSecs ? 1 : 0},
                   {"is_pinned", 0}};
        // The room columns come from a LEFT JOIN and are NULL for a private conversation, which
        // takes its name from the other participant instead.
        if (type == QLatin1String("public_room")) {
            entry["name"] = utf8(rows.value(4));
            entry["description"] = nullable(rows.value(5));
            entry["icon"] = utf8(rows.value(6));
            entry["related_id"] = id;
        } else if (const auto peer = peerOf(call.store, id, userId)) {
            // Starts from users, so the person's name and photo are found even if the member row
            // is not; last_seen_at is then NULL.
            QSqlQuery other = call.store.run(
                QStringLiteral("SELECT u.name, u.email, u.photo_url, m.is_online, m.last_seen_at FROM users u"
                               " LEFT JOIN chat_members m ON m.user_id = u.user_id AND m.conversation_id = ?"
                               " WHERE u.user_id = ?"),
                {id, *peer});
            if (other.next())
                // Online: active anywhere in chat lately, not only in this conversation, which no page
                // reports presence in.
                entry["other_user"] = Json{{"id", peer->toStdString()},
                                           {"name", utf8(other.value(0))},
                                           {"email", utf8(other.value(1))},
                                           {"photo_url", nullable(other.value(2))},
                                           {"is_online", isActiveInChat(call.store, *peer, call.nowSecs)},
                                           {"last_seen_at", nullable(other.value(4))}};
        }
        // NULL means no message yet, and the entry goes without last_message. A deleted message
        // can still be the last one: it keeps its time and shows empty content.
        if (!rows.value(10).isNull()) {
            QSqlQuery last =
                call.store.run(QStringLiteral("SELECT sent_at, content, is_deleted FROM chat_messages WHERE id = ?"),
                               {rows.value(10)});
            if (last.next())
                entry["last_message"] = Json{{"sent_at", utf8(last.value(0))},
                                             {"content", last.value(2).toInt() == 1 ? "" : utf8(last.value(1))}};
        }
        list.push_back(entry);
    }
    return ok(Json{{"data", list}});
}

// A private conversation someone else opened with the user stays a request until the user answers in it.
HttpResponse getChatRequests(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    // The user's first message in the conversation takes it off this list. Deleting that message
    // does not bring the request back, since the row stays. Answered requests are not selected at
    // all, which is why the status below is always "pending".
    QSqlQuery rows = call.store.run(
        QStringLiteral("SELECT c.id, c.created_by, u.name, u.photo_url, c.created_at FROM chat_conversations c"
                       " JOIN chat_members me ON me.conversation_id = c.id AND me.user_id = ? AND me.status = 'active'"
                       " LEFT JOIN users u ON u.user_id = c.created_by"
                       " WHERE c.type = 'private' AND c.created_by <> ?"
                       " AND NOT EXISTS (SELECT 1 FROM chat_messages x WHERE x.conversation_id = c.id"
                       " AND x.sender_id = ?) ORDER BY c.id"),
        {userId, userId, userId});
    Json list = Json::array();
    while (rows.next())
        list.push_back(Json{{"id", rows.value(0).toLongLong()},
                            {"conversation_id", rows.value(0).toLongLong()},
                            {"from_user_id", utf8(rows.value(1))},
                            {"from_user_name", utf8(rows.value(2))},
                            {"from_user_photo", nullable(rows.value(3))},
                            {"status", "pending"},
                            {"created_at", utf8(rows.value(4))}});
    return ok(Json{{"data", list}});
}

HttpResponse getOrCreatePrivateConversation(Call &call)
{
    QString userId, otherId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    if (auto refused = requireUser(call, "other_user_id", otherId))
        return *refused;
    if (userId == otherId)
        return refuse(QStringLiteral("لا يمكنك مراسلة نفسك"));
    // Tested before the lookup, so a block in either direction also keeps an existing conversation
    // from being opened through this call.
    if (blockedEitherWay(call.store, userId, otherId))
        return refuse(QStringLiteral("لا يمكن بدء المحادثة: يوجد حظر بينكما"));
    // One conversation a pair, whoever opened it.
    const QString a = std::min(userId, otherId);
    const QString b = std::max(userId, otherId);
    qint64 id = 0;
    // Sorting makes the pair the same from both sides: "u7" opening with "u3" and "u3" opening
    // with "u7" both look up a = "u3", b = "u7". The insert below must store them in that same
    // order or the lookup would miss the row.
    if (const auto existing = call.store.value(
            QStringLiteral("SELECT id FROM chat_conversations WHERE user_a = ? AND user_b = ?"), {a, b})) {
        id = existing->toLongLong();
    } else {
        // created_by keeps who opened the conversation, which the sorted pair no longer tells;
        // getChatRequests needs it to show the request to the other side only.
        id = call.store
                 .run(QStringLiteral("INSERT INTO chat_conversations (type, created_by, created_at, user_a, user_b)"
                                     " VALUES ('private', ?, ?, ?, ?)"),
                      {userId, call.now, a, b})
                 .lastInsertId()
                 .toLongLong();
        // Both sides become active members at once, because requireMembership would otherwise
        // refuse the other one when they try to read or answer.
        for (const QString &member : {userId, otherId})
            call.store.run(QStringLiteral("INSERT INTO chat_members (conversation_id, user_id, status, joined_at)"
                                          " VALUES (?, ?, 'active', ?)"),
                           {id, member, call.now});
    }
    return ok(Json{{"conversation_id", id}, {"message", "تم فتح المحادثة"}});
}

HttpResponse getPrivateRelation(Call &call)
{
    QString userId, otherId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    if (auto refused = requireUser(call, "other_user_id", otherId))
        return *refused;
    // A block is a row with a direction, from the one who blocks to the one blocked. Asking twice
    // with the names swapped tells the two directions apart, where blockedEitherWay merges them.
    const auto blocked = [&](const QString &by, const QString &target) {
        return bool(call.store.value(
            QStringLiteral("SELECT 1 FROM chat_blocks WHERE user_id = ? AND target_user_id = ?"), {by, target}));
    };
    return ok(
        Json{{"data", Json{{"blocked_by_me", blocked(userId, otherId)}, {"blocked_me", blocked(otherId, userId)}}}});
}

HttpResponse blockPrivateUser(Call &call)
{
    QString userId, targetId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    if (auto refused = requireUser(call, "target_user_id", targetId))
        return *refused;
    if (userId == targetId)
        return refuse(QStringLiteral("لا يمكنك حظر نفسك"));
    // OR IGNORE skips a row that would break a uniqueness constraint instead of failing, so
    // blocking someone already blocked still answers with success.
    call.store.run(
        QStringLiteral("INSERT OR IGNORE INTO chat_blocks (user_id, target_user_id, created_at) VALUES (?, ?, ?)"),
        {userId, targetId, call.now});
    return ok(Json{{"message", "تم حظر المستخدم"}});
}

HttpResponse unblockPrivateUser(Call &call)
{
    QString userId, targetId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    if (auto refused = requireUser(call, "target_user_id", targetId))
        return *refused;
    // Removes the caller's own block only. If the other side has blocked too, that row remains and
    // messages stay refused. Success is also the answer when there was nothing to remove.
    call.store.run(QStringLiteral("DELETE FROM chat_blocks WHERE user_id = ? AND target_user_id = ?"),
                   {userId, targetId});
    return ok(Json{{"message", "تم إلغاء الحظر"}});
}

void setRoomPassword(OfficeStore &store, qint64 roomId, const std::optional<QString> &password)
{
    // Salt and hash are cleared together; joinPublicRoom takes the NULL hash to mean that no
    // password is asked.
    if (!password || password->isEmpty()) {
        store.run(QStringLiteral("UPDATE chat_rooms SET password_salt = NULL, password_hash = NULL WHERE id = ?"),
                  {roomId});
        return;
    }
    // The buffer may start uninitialized because fillRange writes all of it: 4 values of 4 bytes
    // are the 16 bytes. The two numbers must change together.
    QByteArray raw(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 4);
    // The salt is hashed as this text of 32 hex digits, not as the raw bytes, so joinPublicRoom
    // can pass the stored column straight to passwordHash.
    const QString salt = QString::fromLatin1(raw.toHex());
    // Each call draws a new salt, so the same password set on two rooms gives different hashes.
    // One statement writes both columns, so a hash is not left beside the salt of an earlier
    // password.
    store.run(QStringLiteral("UPDATE chat_rooms SET password_salt = ?, password_hash = ? WHERE id = ?"),
              {salt, passwordHash(salt, *password), roomId});
}

} // namespace stand_in::chat
