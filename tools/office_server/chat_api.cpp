/*
 * Routes chat requests to their handlers through one table of paths. chatEndpoint turns a query or
 * a JSON body into the same set of fields, packs them with the store and the time into a Call, and
 * runs the handler inside a transaction. chatControl stands beside that table and writes directly:
 * it gives a user a role, or files the pending reports that getReports lists and reviewReport
 * closes. Both entry points make sure the tables exist before they touch them.
 */
#include "chat_api.h"

#include "chat_handlers.h"
#include "office_store.h"

#include <QDateTime>

namespace stand_in {

namespace {

using namespace chat;

struct Endpoint {
    const char *file;
    HttpResponse (*handler)(Call &);
    bool get; // answered to a GET (with the query as its fields) as well as to a POST
};

// The one list behind both isChatFile and chatEndpoint: a handler without a line here cannot be
// reached, and a line added here is enough to publish one.
const Endpoint kEndpoints[] = {
    {"chat/get_public_rooms.php", getPublicRooms, false},
    {"chat/join_public_room.php", joinPublicRoom, false},
    {"chat/get_messages.php", getMessages, false},
    {"chat/send_message.php", sendMessage, false},
    {"chat/delete_message.php", deleteMessage, false},
    {"chat/update_room_presence.php", updateRoomPresence, false},
    {"chat/update_typing_status.php", updateTypingStatus, false},
    {"chat/get_typing_users.php", getTypingUsers, true},
    {"chat/get_participants.php", getParticipants, false},
    {"chat/get_conversations.php", getConversations, true},
    {"chat/get_chat_requests.php", getChatRequests, false},
    {"chat/get_or_create_private_conversation.php", getOrCreatePrivateConversation, false},
    {"chat/get_private_relation.php", getPrivateRelation, false},
    {"chat/block_private_user.php", blockPrivateUser, false},
    {"chat/unblock_private_user.php", unblockPrivateUser, false},
    {"chat/ban_user.php", banUser, false},
    {"chat/kick_user.php", kickUser, false},
    {"chat/mute_user.php", muteUser, false},
    {"chat/unban_user.php", unbanUser, false},
    {"chat/promote_moderator.php", promoteModerator, false},
    {"chat/demote_moderator.php", demoteModerator, false},
    {"chat/get_room_moderators.php", getRoomModerators, false},
    {"chat/create_room.php", createRoom, false},
    {"chat/update_room.php", updateRoom, false},
    {"chat/delete_room.php", deleteRoom, false},
    {"chat/get_statistics.php", getStatistics, false},
    {"chat/get_reports.php", getReports, false},
    {"chat/review_report.php", reviewReport, false},
};

// Compares the whole path, case included. The pointer refers to the static table, so it stays
// valid and must not be freed.
const Endpoint *endpointOf(const QString &file)
{
    for (const Endpoint &e : kEndpoints) {
        if (file == QLatin1String(e.file))
            return &e;
    }
    return nullptr;
}

} // namespace

bool isChatFile(const QString &file)
{
    return endpointOf(file) != nullptr;
}

// Answers an unknown path with 404, a wrong method with 405 and a body that is not an object with
// 400, all before the store is touched.
HttpResponse chatEndpoint(OfficeStore &store, const HttpRequest &request, const QString &file)
{
    const Endpoint *endpoint = endpointOf(file);
    if (!endpoint)
        return HttpResponse::json(Json{{"success", false}, {"message", "Not found"}}, 404);
    Json fields = Json::object();
    // A GET to an endpoint whose get flag is false matches neither branch and ends in the 405.
    if (request.method == "GET" && endpoint->get) {
        // Query values arrive as text, so room_id=5 becomes the string "5" and not a number. If a
        // name is repeated, the last value stays.
        for (const auto &[name, value] : request.query.queryItems(QUrl::FullyDecoded))
            fields[name.toStdString()] = value.toStdString();
    } else if (request.method == "POST") {
        const auto body = bodyObject(request);
        if (!body)
            return badRequest(QStringLiteral("Body is not a JSON object"));
        fields = *body;
    } else {
        return HttpResponse::json(Json{{"success", false}, {"message", "Method not allowed"}}, 405);
    }
    ensureTables(store);
    // The clock is read once, so the text time and the seconds in the Call name the same moment
    // however long the handler takes.
    const qint64 nowSecs = QDateTime::currentSecsSinceEpoch();
    Call call{store, request, std::move(fields), serverTime(nowSecs), nowSecs};
    Transaction tx(store);
    HttpResponse response = endpoint->handler(call);
    // Commits whatever the handler answered, a refusal included, so a handler has to finish its
    // checks before its first write. In return, the several statements of createRoom or deleteRoom
    // take effect together.
    tx.commit();
    return response;
}

// Opens no transaction of its own, as each action makes a single change to the data.
HttpResponse chatControl(OfficeStore &store, const HttpRequest &request)
{
    if (request.method != "POST")
        return HttpResponse::json(Json{{"success", false}, {"message", "POST only"}}, 405);
    const auto body = bodyObject(request);
    if (!body)
        return badRequest(QStringLiteral("Body is not a JSON object"));
    ensureTables(store);
    const QString action = text(*body, "action").value_or(QString());
    if (action == QLatin1String("set_role")) {
        const QString userId = text(*body, "user_id").value_or(QString());
        const QString role = text(*body, "role").value_or(QString());
        if (!isRegistered(store, userId))
            return refuse(QStringLiteral("المستخدم غير مسجل"));
        store.run(QStringLiteral("UPDATE users SET role = ? WHERE user_id = ?"), {role, userId});
        return chat::ok(Json::object());
    }
    if (action == QLatin1String("report")) {
        const QString reporter = text(*body, "reporter_id").value_or(QString());
        const QString reported = text(*body, "reported_user_id").value_or(QString());
        if (!isRegistered(store, reporter) || !isRegistered(store, reported))
            return refuse(QStringLiteral("المستخدم غير مسجل"));
        // A missing message_id is stored as NULL, which reviewReport reads as no message to hide,
        // and a missing room_id as 0.
        const auto messageId = integer(*body, "message_id");
        const QSqlQuery insert = store.run(
            QStringLiteral("INSERT INTO chat_reports (reporter_id, reported_user_id, room_id, message_id, reason,"
                           " details, status, created_at) VALUES (?, ?, ?, ?, ?, ?, 'pending', ?)"),
            {reporter, reported, integer(*body, "room_id").value_or(0), messageId ? QVariant(*messageId) : QVariant(),
             text(*body, "reason").value_or(QString()), text(*body, "details").value_or(QString()),
             serverTime(QDateTime::currentSecsSinceEpoch())});
        // Returns the new row's id, which is the report_id that reviewReport expects.
        return chat::ok(Json{{"report_id", insert.lastInsertId().toLongLong()}});
    }
    return badRequest(QStringLiteral("Unknown action"));
}

} // namespace stand_in
