/*
 * Creates the chat tables and supplies the steps chat requests share: reading loosely typed JSON
 * members, deciding who may act, and shaping the reply. requireUser() shows the pieces together:
 * text() reads an id, isRegistered() looks it up, and badRequest() or refuse() words the failure.
 * No state is kept here; each check queries the store afresh, so a changed role, membership or
 * block counts from the next call. ensureTables() has to run before the functions that query the
 * chat_ tables, and it does not make the users table that the registration, name and admin lookups
 * read.
 */
#include "chat_support.h"

#include "office_store.h"

#include <QDateTime>

namespace stand_in::chat {

void ensureTables(OfficeStore &store)
{
    // Each statement may run again on a database that has the tables already, but IF NOT EXISTS
    // also means an edited column list does not reach a table made earlier. An index must follow
    // the table it covers. SQLite counts NULLs as distinct in UNIQUE (user_a, user_b), so
    // conversations without a pair of users do not collide. chat_rooms.id has no AUTOINCREMENT
    // because it is taken from the conversation.
    static const char *const statements[] = {
        // A room is a conversation of type public_room with the same id, so every "room id" of the protocol
        // is also the id of the room's conversation.
        "CREATE TABLE IF NOT EXISTS chat_conversations (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL,"
        " created_by TEXT NOT NULL, created_at TEXT NOT NULL, user_a TEXT, user_b TEXT, UNIQUE (user_a, user_b))",
        "CREATE TABLE IF NOT EXISTS chat_rooms (id INTEGER PRIMARY KEY, room_name TEXT NOT NULL, description TEXT,"
        " room_type TEXT NOT NULL, icon TEXT NOT NULL, max_active_participants INTEGER NOT NULL, rules TEXT,"
        " password_salt TEXT, password_hash TEXT, require_approval INTEGER NOT NULL, allow_attachments INTEGER NOT"
        " NULL, only_admins_post INTEGER NOT NULL, messages_per_minute INTEGER NOT NULL, messages_per_hour INTEGER"
        " NOT NULL, is_active INTEGER NOT NULL, created_by TEXT NOT NULL, created_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS chat_members (conversation_id INTEGER NOT NULL, user_id TEXT NOT NULL,"
        " status TEXT NOT NULL, joined_at TEXT NOT NULL, is_online INTEGER NOT NULL DEFAULT 0, last_seen_at TEXT,"
        " typing_until INTEGER NOT NULL DEFAULT 0, muted_until INTEGER NOT NULL DEFAULT 0,"
        " last_read_id INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (conversation_id, user_id))",
        "CREATE TABLE IF NOT EXISTS chat_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, conversation_id INTEGER NOT"
        " NULL, sender_id TEXT NOT NULL, message_type TEXT NOT NULL, content TEXT NOT NULL, reply_to_message_id"
        " INTEGER, is_deleted INTEGER NOT NULL DEFAULT 0, deleted_at TEXT, deleted_by TEXT, sent_at TEXT NOT NULL,"
        " sent_secs INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS chat_messages_conversation ON chat_messages (conversation_id, id)",
        "CREATE TABLE IF NOT EXISTS chat_moderators (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL,"
        " room_id INTEGER NOT NULL, assigned_by TEXT NOT NULL, assigned_at TEXT NOT NULL, is_active INTEGER NOT NULL,"
        " UNIQUE (user_id, room_id))",
        "CREATE TABLE IF NOT EXISTS chat_blocks (user_id TEXT NOT NULL, target_user_id TEXT NOT NULL, created_at TEXT"
        " NOT NULL, PRIMARY KEY (user_id, target_user_id))",
        "CREATE TABLE IF NOT EXISTS chat_reports (id INTEGER PRIMARY KEY AUTOINCREMENT, reporter_id TEXT NOT NULL,"
        " reported_user_id TEXT NOT NULL, room_id INTEGER NOT NULL, message_id INTEGER, reason TEXT NOT NULL,"
        " details TEXT, status TEXT NOT NULL, reviewed_by TEXT, notes TEXT, created_at TEXT NOT NULL,"
        " reviewed_at TEXT)",
        "CREATE TABLE IF NOT EXISTS chat_activity (user_id TEXT PRIMARY KEY, last_secs INTEGER NOT NULL)",
        // The id a device gave each message it sent: a send repeated after a lost reply finds its message.
        "CREATE TABLE IF NOT EXISTS chat_send_ids (user_id TEXT NOT NULL, client_message_id TEXT NOT NULL,"
        " message_id INTEGER NOT NULL, PRIMARY KEY (user_id, client_message_id))",
        "CREATE INDEX IF NOT EXISTS chat_send_ids_message ON chat_send_ids (message_id)",
    };
    for (const char *statement : statements)
        store.run(QString::fromLatin1(statement));
}

// reply must be an object or null, since key() throws on an array; null has no members and yields
// just success. Members are copied after success is set, so one named "success" would replace it.
HttpResponse ok(Json reply)
{
    Json out{{"success", true}};
    for (auto it = reply.begin(); it != reply.end(); ++it)
        out[it.key()] = it.value();
    return HttpResponse::json(out);
}

HttpResponse refuse(const QString &message)
{
    return HttpResponse::json(Json{{"success", false}, {"message", message.toStdString()}});
}

// As in ok(), members of why are copied last, and one named "message" or "success" would replace
// the value set here.
HttpResponse refuse(const QString &message, const Json &why)
{
    Json out{{"success", false}, {"message", message.toStdString()}};
    for (auto it = why.begin(); it != why.end(); ++it)
        out[it.key()] = it.value();
    return HttpResponse::json(out);
}

// Differs from the refusals in its status, 400: the request itself is malformed, rather than
// understood and turned down.
HttpResponse badRequest(const QString &message)
{
    return HttpResponse::json(Json{{"success", false}, {"message", message.toStdString()}}, 400);
}

// Whole numbers become decimal text, so 42 and "42" give the same id. Null, booleans, fractions
// and nested values count as missing. An empty string is returned as present and untrimmed, so
// callers that need content must test for it.
std::optional<QString> text(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    return std::nullopt;
}

// Nothing means missing or unreadable, which lets a caller tell that apart from false. Numbers and
// texts differ: the number 5 is true, the text "5" is unreadable. Texts are trimmed and lowered
// first, so " TRUE " is true.
std::optional<bool> flag(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number_integer())
        return it->get<qint64>() != 0;
    if (it->is_string()) {
        const QString t = QString::fromStdString(it->get<std::string>()).trimmed().toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true"))
            return true;
        if (t == QLatin1String("0") || t == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

// The offset is fixed, with no daylight saving: 0 gives "1970-01-01 02:00:00". Year-first,
// zero-padded text sorts in time order.
QString serverTime(qint64 secsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::OffsetFromUTC, 2 * 60 * 60)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool isRegistered(OfficeStore &store, const QString &userId)
{
    return !userId.isEmpty() && store.value(QStringLiteral("SELECT 1 FROM users WHERE user_id = ?"), {userId});
}

// An unknown user, a NULL role and any other spelling of the role, "Admin" included, all give
// false.
bool isAdmin(OfficeStore &store, const QString &userId)
{
    const auto role = store.value(QStringLiteral("SELECT role FROM users WHERE user_id = ?"), {userId});
    return role && role->toString() == QLatin1String("admin");
}

// Any one matching row is enough: a row switched off for room 12 does not cancel an active one for
// room 0. Only chat_moderators is read, so moderating tutorial categories gives no rights in chat.
bool isModerator(OfficeStore &store, const QString &userId, qint64 roomId)
{
    return bool(store.value(QStringLiteral("SELECT 1 FROM chat_moderators WHERE user_id = ? AND is_active = 1"
                                           " AND (room_id = 0 OR room_id = ?)"),
                            {userId, roomId}));
}

std::optional<QString> memberStatus(OfficeStore &store, qint64 conversationId, const QString &userId)
{
    const auto status =
        store.value(QStringLiteral("SELECT status FROM chat_members WHERE conversation_id = ? AND user_id = ?"),
                    {conversationId, userId});
    return status ? std::optional<QString>(status->toString()) : std::nullopt;
}

// For a user who never joined, the empty optional compares unequal to "active", so no separate
// test is needed.
bool isActiveMember(OfficeStore &store, qint64 conversationId, const QString &userId)
{
    return memberStatus(store, conversationId, userId) == QStringLiteral("active");
}

std::optional<QString> conversationType(OfficeStore &store, qint64 conversationId)
{
    const auto type = store.value(QStringLiteral("SELECT type FROM chat_conversations WHERE id = ?"), {conversationId});
    return type ? std::optional<QString>(type->toString()) : std::nullopt;
}

// The ids are bound as a, b, b, a, so one user's block counts for both and the order of the
// arguments does not matter.
bool blockedEitherWay(OfficeStore &store, const QString &a, const QString &b)
{
    return bool(store.value(QStringLiteral("SELECT 1 FROM chat_blocks WHERE (user_id = ? AND target_user_id = ?)"
                                           " OR (user_id = ? AND target_user_id = ?)"),
                            {a, b, b, a}));
}

// Nothing returned means success, and only then is userId written; a caller must return the
// response when there is one. A missing or blank id is a 400, an unregistered one a refusal the
// person reads. Trimming serves the blank test alone: the id is looked up and handed on as it was
// sent.
std::optional<HttpResponse> requireUser(const Call &call, const char *key, QString &userId)
{
    const auto id = text(call.body, key);
    if (!id || id->trimmed().isEmpty())
        return badRequest(QStringLiteral("%1 is required").arg(QString::fromLatin1(key)));
    if (!isRegistered(call.store, *id))
        return refuse(QStringLiteral("المستخدم غير مسجل"));
    userId = *id;
    return std::nullopt;
}

// An administrator passes without a chat_moderators row; the second query runs only for the
// others.
bool mayModerate(OfficeStore &store, const QString &userId, qint64 roomId)
{
    return isAdmin(store, userId) || isModerator(store, userId, roomId);
}

std::optional<QString> userName(OfficeStore &store, const QString &userId)
{
    const auto name = store.value(QStringLiteral("SELECT name FROM users WHERE user_id = ?"), {userId});
    return name ? std::optional<QString>(name->toString()) : std::nullopt;
}

// Keeps one row per user, overwritten on each call, so the table holds the latest activity and no
// history.
void noteActivity(OfficeStore &store, const QString &userId, qint64 nowSecs)
{
    store.run(QStringLiteral("INSERT INTO chat_activity (user_id, last_secs) VALUES (?, ?)"
                             " ON CONFLICT (user_id) DO UPDATE SET last_secs = excluded.last_secs"),
              {userId, nowSecs});
}

// The edge of the window is included: after activity at 1000 the user is active up to 1020, and at
// 1021 no longer, since 1000 >= 1001 fails. A user without a row is not active.
bool isActiveInChat(OfficeStore &store, const QString &userId, qint64 nowSecs)
{
    return bool(store.value(QStringLiteral("SELECT 1 FROM chat_activity WHERE user_id = ? AND last_secs >= ?"),
                            {userId, nowSecs - kPresenceWindowSecs}));
}

// Carries a column into JSON with its type: NULL becomes null, 5 stays a number and "5" stays
// text. Other types go out as text, so 1.5 becomes "1.5".
Json nullable(const QVariant &value)
{
    if (value.isNull())
        return nullptr;
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toLongLong();
    return value.toString().toStdString();
}

} // namespace stand_in::chat
