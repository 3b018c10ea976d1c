// Moderation inside rooms, and the administration of rooms, moderators and reports.
#include "chat_handlers.h"
#include "office_store.h"

#include <QSqlQuery>

namespace stand_in::chat {

namespace {

// A null column comes out as an empty string; columns whose null should stay visible in the reply
// go through nullable instead.
std::string utf8(const QVariant &v)
{
    return v.toString().toStdString();
}

// Filled in by requireModeration as its checks pass. The three values can be relied on together
// only when it returned nullopt; after a refusal some may still be unset.
struct Moderation {
    QString actor;
    QString target;
    qint64 roomId = 0;
};

// The acting user may moderate the room and the target is someone they may act on: never themselves,
// never an admin, and another moderator only for an admin.
std::optional<HttpResponse> requireModeration(Call &call, Moderation &m)
{
    if (auto refused = requireUser(call, "admin_user_id", m.actor))
        return refused;
    if (auto refused = requireUser(call, "target_user_id", m.target))
        return refused;
    const auto roomId = integer(call.body, "room_id");
    if (!roomId)
        return badRequest(QStringLiteral("room_id is required"));
    m.roomId = *roomId;
    // Other kinds of conversation have ids in the same table, so the type is checked here to keep
    // moderation to public rooms.
    if (conversationType(call.store, m.roomId) != QStringLiteral("public_room"))
        return refuse(QStringLiteral("الغرفة غير موجودة"));
    if (!mayModerate(call.store, m.actor, m.roomId))
        return refuse(QStringLiteral("لا تملك صلاحية الإشراف على هذه الغرفة"));
    if (m.actor == m.target)
        return refuse(QStringLiteral("لا يمكنك تطبيق هذا الإجراء على نفسك"));
    // An admin acting on a moderator passes, a moderator acting on another moderator of the room
    // is refused, and an admin as target is refused whoever acts.
    if (isAdmin(call.store, m.target) || (isModerator(call.store, m.target, m.roomId) && !isAdmin(call.store, m.actor)))
        return refuse(QStringLiteral("لا يمكن تطبيق هذا الإجراء على مشرف"));
    return std::nullopt;
}

// Works like requireUser: a returned response is the refusal to send back, and nullopt means carry
// on with userId filled in. The role is looked up only after the user has been accepted.
std::optional<HttpResponse> requireAdmin(Call &call, const char *key, QString &userId)
{
    if (auto refused = requireUser(call, key, userId))
        return refused;
    if (!isAdmin(call.store, userId))
        return refuse(QStringLiteral("هذا الإجراء للمدير فقط"));
    return std::nullopt;
}

// Looks only for the row, so a room switched off with is_active = 0 still exists here and can be
// updated, switched on again or deleted.
bool roomExists(OfficeStore &store, qint64 roomId)
{
    return bool(store.value(QStringLiteral("SELECT 1 FROM chat_rooms WHERE id = ?"), {roomId}));
}

} // namespace

// Unlike a kick or a mute this does not ask for membership: someone who never joined gets a new
// row with status 'banned', which holds the ban in advance. A row that is already there changes
// status and keeps its joined_at.
HttpResponse banUser(Call &call)
{
    Moderation m;
    if (auto refused = requireModeration(call, m))
        return *refused;
    call.store.run(QStringLiteral("INSERT INTO chat_members (conversation_id, user_id, status, joined_at)"
                                  " VALUES (?, ?, 'banned', ?) ON CONFLICT (conversation_id, user_id) DO UPDATE"
                                  " SET status = 'banned', is_online = 0, typing_until = 0"),
                   {m.roomId, m.target, call.now});
    return ok(Json{{"message", "تم حظر المستخدم من الغرفة"}});
}

// The row is marked 'kicked' rather than deleted, so the room still remembers the person. Clearing
// is_online and typing_until in the same statement stops them from being shown as present or
// typing.
HttpResponse kickUser(Call &call)
{
    Moderation m;
    if (auto refused = requireModeration(call, m))
        return *refused;
    // Without this check the update would also turn a 'banned' row into a 'kicked' one and so lift
    // the ban.
    if (!isActiveMember(call.store, m.roomId, m.target))
        return refuse(QStringLiteral("المستخدم ليس عضواً في الغرفة"));
    call.store.run(QStringLiteral("UPDATE chat_members SET status = 'kicked', is_online = 0, typing_until = 0"
                                  " WHERE conversation_id = ? AND user_id = ?"),
                   {m.roomId, m.target});
    return ok(Json{{"message", "تم طرد المستخدم من الغرفة"}});
}

// The mute is an end time in the member row, so it runs out by itself with no job to clear it. The
// status is not touched and the person remains a member.
HttpResponse muteUser(Call &call)
{
    Moderation m;
    if (auto refused = requireModeration(call, m))
        return *refused;
    const auto minutes = integer(call.body, "duration_minutes");
    // 365 days come to 525600 minutes. The limit is applied before the minutes are multiplied by
    // 60, so the sum below cannot overflow.
    constexpr qint64 kLongestMute = 365LL * 24 * 60;
    if (!minutes || *minutes < 1 || *minutes > kLongestMute)
        return refuse(QStringLiteral("مدة الكتم غير صالحة"));
    if (!isActiveMember(call.store, m.roomId, m.target))
        return refuse(QStringLiteral("المستخدم ليس عضواً في الغرفة"));
    // The end is counted from now and replaces any earlier one: 30 minutes at second 1000000 gives
    // 1001800, and a shorter second mute shortens the first.
    call.store.run(QStringLiteral("UPDATE chat_members SET muted_until = ?, typing_until = 0"
                                  " WHERE conversation_id = ? AND user_id = ?"),
                   {call.nowSecs + *minutes * 60, m.roomId, m.target});
    return ok(Json{{"message", "تم كتم المستخدم"}});
}

// The ban is lifted: the member row goes, and the person may join again as anyone may (with the
// room's password where it has one).
HttpResponse unbanUser(Call &call)
{
    Moderation m;
    if (auto refused = requireModeration(call, m))
        return *refused;
    // The delete below does not look at the status, so without this check it would throw an active
    // member out of the room or wipe the record of a kick.
    if (memberStatus(call.store, m.roomId, m.target) != QStringLiteral("banned"))
        return refuse(QStringLiteral("المستخدم غير محظور في هذه الغرفة"));
    call.store.run(QStringLiteral("DELETE FROM chat_members WHERE conversation_id = ? AND user_id = ?"),
                   {m.roomId, m.target});
    return ok(Json{{"message", "تم إلغاء حظر المستخدم"}});
}

// Gives the moderator's right for one room, or under room 0 when room_id is missing or 0. Room 0
// has no row in chat_rooms, which is why the existence check skips it. The target does not have to
// be a member of the room.
HttpResponse promoteModerator(Call &call)
{
    QString actor, target;
    if (auto refused = requireAdmin(call, "admin_user_id", actor))
        return *refused;
    if (auto refused = requireUser(call, "target_user_id", target))
        return *refused;
    const qint64 roomId = integer(call.body, "room_id").value_or(0);
    if (roomId != 0 && !roomExists(call.store, roomId))
        return refuse(QStringLiteral("الغرفة غير موجودة"));
    // There is one row per user and room, so promoting again revives a demoted assignment instead
    // of adding a second. The word excluded names the row the INSERT tried to add, so the revived
    // row shows who assigned it this time and when.
    call.store.run(QStringLiteral("INSERT INTO chat_moderators (user_id, room_id, assigned_by, assigned_at, is_active)"
                                  " VALUES (?, ?, ?, ?, 1) ON CONFLICT (user_id, room_id) DO UPDATE SET is_active = 1,"
                                  " assigned_by = excluded.assigned_by, assigned_at = excluded.assigned_at"),
                   {target, roomId, actor, call.now});
    return ok(Json{{"message", "تمت ترقية المستخدم إلى مشرف"}});
}

// The assignment is switched off, not deleted, so its row remains for a later promotion to revive.
HttpResponse demoteModerator(Call &call)
{
    QString actor, target;
    if (auto refused = requireAdmin(call, "admin_user_id", actor))
        return *refused;
    if (auto refused = requireUser(call, "target_user_id", target))
        return *refused;
    const qint64 roomId = integer(call.body, "room_id").value_or(0);
    // The room must match exactly: someone assigned under room 0 is not demoted by a request for
    // room 5. Asking for is_active = 1 makes a second demotion change no row, and that count of 0
    // is what brings the refusal below.
    const QSqlQuery changed = call.store.run(
        QStringLiteral("UPDATE chat_moderators SET is_active = 0 WHERE user_id = ? AND room_id = ? AND is_active = 1"),
        {target, roomId});
    if (changed.numRowsAffected() < 1)
        return refuse(QStringLiteral("المستخدم ليس مشرفاً"));
    return ok(Json{{"message", "تمت إزالة صلاحيات الإشراف"}});
}

// For room 7 the list holds the active assignments of room 7 and those under room 0. The caller
// must be an admin or a moderator for the room asked about, where a missing room_id counts as 0.
HttpResponse getRoomModerators(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    const qint64 roomId = integer(call.body, "room_id").value_or(0);
    if (!isAdmin(call.store, userId) && !isModerator(call.store, userId, roomId))
        return refuse(QStringLiteral("لا تملك صلاحية عرض المشرفين"));
    // Room 0 asks for every assignment.
    QSqlQuery rows = call.store.run(
        QStringLiteral("SELECT m.id, m.user_id, m.room_id, m.assigned_by, m.assigned_at, m.is_active, u.name, u.email,"
                       " a.name FROM chat_moderators m LEFT JOIN users u ON u.user_id = m.user_id"
                       " LEFT JOIN users a ON a.user_id = m.assigned_by WHERE m.is_active = 1"
                       " AND (? = 0 OR m.room_id = ? OR m.room_id = 0) ORDER BY m.id"),
        {roomId, roomId});
    // The joins are LEFT JOINs, so an assignment is listed even if the moderator or the assigner
    // has no row in users; the names are then null.
    Json list = Json::array();
    while (rows.next())
        list.push_back(Json{{"id", rows.value(0).toLongLong()},
                            {"user_id", utf8(rows.value(1))},
                            {"room_id", rows.value(2).toLongLong()},
                            {"assigned_by", utf8(rows.value(3))},
                            {"assigned_at", utf8(rows.value(4))},
                            {"is_active", rows.value(5).toInt()},
                            {"user_name", nullable(rows.value(6))},
                            {"user_email", nullable(rows.value(7))},
                            {"assigned_by_name", nullable(rows.value(8))}});
    return ok(Json{{"moderators", list}});
}

// Writes three linked rows: the conversation, the room and the creator's membership. The name and
// the participant limit are checked before the first INSERT, because chatEndpoint commits even
// when a handler refuses.
HttpResponse createRoom(Call &call)
{
    QString actor;
    if (auto refused = requireAdmin(call, "admin_user_id", actor))
        return *refused;
    // A missing name and one made only of spaces both end up empty here and get the same refusal.
    const QString name = text(call.body, "room_name").value_or(QString()).trimmed();
    if (name.isEmpty())
        return refuse(QStringLiteral("اسم الغرفة مطلوب"));
    // The fallback is used only when integer finds no value; a 0 that was sent stays 0, which is
    // why maxActive is checked next.
    const auto number = [&](const char *key, qint64 fallback) { return integer(call.body, key).value_or(fallback); };
    const qint64 maxActive = number("max_active_participants", 100);
    if (maxActive < 1)
        return refuse(QStringLiteral("عدد المشاركين غير صالح"));
    // The conversation goes in first because its generated id becomes the room's id. Messages and
    // members refer to that number as conversation_id, moderators as room_id.
    const qint64 id = call.store
                          .run(QStringLiteral("INSERT INTO chat_conversations (type, created_by, created_at)"
                                              " VALUES ('public_room', ?, ?)"),
                               {actor, call.now})
                          .lastInsertId()
                          .toLongLong();
    // A field that was not sent is bound as NULL, which keeps "not given" apart from an empty
    // text.
    const auto optionalText = [&](const char *key) {
        const auto t = text(call.body, key);
        return t ? QVariant(*t) : QVariant();
    };
    // A room made with only a name is open at once, allows attachments, needs no approval, lets
    // more than admins post, and gets limits of 10 messages a minute and 100 an hour. The values
    // are bound by position, so a new column needs its place in all three lists.
    call.store.run(
        QStringLiteral("INSERT INTO chat_rooms (id, room_name, description, room_type, icon,"
                       " max_active_participants, rules, require_approval, allow_attachments, only_admins_post,"
                       " messages_per_minute, messages_per_hour, is_active, created_by, created_at)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)"),
        {id, name, optionalText("description"), text(call.body, "room_type").value_or(QStringLiteral("general")),
         text(call.body, "icon").value_or(QStringLiteral("💬")), maxActive, optionalText("rules"),
         flag(call.body, "require_approval").value_or(false) ? 1 : 0,
         flag(call.body, "allow_attachments").value_or(true) ? 1 : 0,
         flag(call.body, "only_admins_post").value_or(false) ? 1 : 0, number("messages_per_minute", 10),
         number("messages_per_hour", 100), actor, call.now});
    // Set on its own once the room row exists, as updateRoom does too, so setRoomPassword stays
    // the one way a password reaches the room.
    setRoomPassword(call.store, id, text(call.body, "password"));
    // Whoever makes a room is in it.
    call.store.run(QStringLiteral("INSERT INTO chat_members (conversation_id, user_id, status, joined_at)"
                                  " VALUES (?, ?, 'active', ?)"),
                   {id, actor, call.now});
    return ok(Json{{"message", "تم إنشاء الغرفة"}, {"room_id", id}});
}

// A partial update: each field is written by its own statement and only if the request has it, so
// whatever is left out keeps its value.
HttpResponse updateRoom(Call &call)
{
    QString actor;
    if (auto refused = requireAdmin(call, "admin_user_id", actor))
        return *refused;
    const auto roomId = integer(call.body, "room_id");
    if (!roomId)
        return badRequest(QStringLiteral("room_id is required"));
    if (!roomExists(call.store, *roomId))
        return refuse(QStringLiteral("الغرفة غير موجودة"));
    if (const auto name = text(call.body, "room_name")) {
        // The name is handled first so that a blank one is refused before anything is written. A
        // refusal added further down would leave the earlier changes in place.
        if (name->trimmed().isEmpty())
            return refuse(QStringLiteral("اسم الغرفة مطلوب"));
        call.store.run(QStringLiteral("UPDATE chat_rooms SET room_name = ? WHERE id = ?"), {name->trimmed(), *roomId});
    }
    // Column names come from this fixed list only.
    for (const char *column : {"description", "icon", "rules"}) {
        // SQL cannot bind a column name as a parameter, so the name is put into the text while the
        // value is still bound.
        if (const auto value = text(call.body, column))
            call.store.run(QStringLiteral("UPDATE chat_rooms SET %1 = ? WHERE id = ?").arg(QLatin1String(column)),
                           {*value, *roomId});
    }
    // The presence of the key decides, not whether text finds a value in it. Without the key the
    // password stays; with it, even an empty optional is passed on to setRoomPassword.
    if (call.body.contains("password"))
        setRoomPassword(call.store, *roomId, text(call.body, "password"));
    // The condition asks whether the field was sent, not whether it is true: is_active false
    // enters the branch and writes 0.
    if (const auto active = flag(call.body, "is_active"))
        call.store.run(QStringLiteral("UPDATE chat_rooms SET is_active = ? WHERE id = ?"), {*active ? 1 : 0, *roomId});
    return ok(Json{{"message", "تم تحديث الغرفة"}});
}

HttpResponse deleteRoom(Call &call)
{
    QString actor;
    if (auto refused = requireAdmin(call, "admin_user_id", actor))
        return *refused;
    const auto roomId = integer(call.body, "room_id");
    if (!roomId)
        return badRequest(QStringLiteral("room_id is required"));
    // Ids are shared with other conversations, so this check also keeps a conversation that has no
    // room row from being deleted through this endpoint.
    if (!roomExists(call.store, *roomId))
        return refuse(QStringLiteral("الغرفة غير موجودة"));
    // Rows that refer to the room go before the room and its conversation, so nothing points at a
    // missing parent along the way. Each statement takes exactly one id. Rows in chat_reports are
    // left, so reports about the room can still be listed.
    for (const char *statement :
         {"DELETE FROM chat_messages WHERE conversation_id = ?", "DELETE FROM chat_members WHERE conversation_id = ?",
          "DELETE FROM chat_moderators WHERE room_id = ?", "DELETE FROM chat_rooms WHERE id = ?",
          "DELETE FROM chat_conversations WHERE id = ?"})
        call.store.run(QString::fromLatin1(statement), {*roomId});
    return ok(Json{{"message", "تم حذف الغرفة"}});
}

HttpResponse getStatistics(Call &call)
{
    QString actor;
    if (auto refused = requireAdmin(call, "user_id", actor))
        return *refused;
    // The result is dereferenced unchecked, which holds because a COUNT without GROUP BY returns
    // one row even for an empty table. A query that may find no row must not go through here.
    const auto count = [&](const char *sql, const QVariantList &values = {}) {
        return call.store.value(QString::fromLatin1(sql), values)->toLongLong();
    };
    // The first ten characters are compared with those of sent_at, so both must be written in the
    // same time format. This count follows the calendar day, while active_users_24h looks back
    // 86400 seconds from now.
    const QString today = call.now.left(10);
    return ok(Json{
        {"statistics",
         Json{{"total_rooms", count("SELECT COUNT(*) FROM chat_rooms")},
              {"total_messages", count("SELECT COUNT(*) FROM chat_messages")},
              {"active_users_24h", count("SELECT COUNT(DISTINCT sender_id) FROM chat_messages WHERE sent_secs > ?",
                                         {call.nowSecs - 24 * 60 * 60})},
              {"total_moderators", count("SELECT COUNT(DISTINCT user_id) FROM chat_moderators WHERE is_active = 1")},
              {"messages_today", count("SELECT COUNT(*) FROM chat_messages WHERE substr(sent_at, 1, 10) = ?", {today})},
              {"pending_reports", count("SELECT COUNT(*) FROM chat_reports WHERE status = 'pending'")}}}});
}

HttpResponse getReports(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    // Admins see every report; a moderator those of the rooms they moderate.
    const bool admin = isAdmin(call.store, userId);
    // Someone who moderates nothing gets a refusal here; without it the loop would skip every row
    // and they would see an empty list.
    if (!admin && !call.store.value(QStringLiteral("SELECT 1 FROM chat_moderators WHERE user_id = ? AND is_active = 1"),
                                    {userId}))
        return refuse(QStringLiteral("لا تملك صلاحية عرض البلاغات"));
    QSqlQuery rows = call.store.run(QStringLiteral(
        "SELECT r.id, r.status, r.reason, a.name, b.name, r.details, r.room_id, r.message_id,"
        " r.created_at, r.reporter_id, r.reported_user_id FROM chat_reports r"
        " LEFT JOIN users a ON a.user_id = r.reporter_id LEFT JOIN users b ON b.user_id = r.reported_user_id"
        " ORDER BY r.id DESC"));
    Json list = Json::array();
    while (rows.next()) {
        const qint64 roomId = rows.value(6).toLongLong();
        // The right is checked for each report's own room, so a moderator of one room does not see
        // reports from another.
        if (!admin && !isModerator(call.store, userId, roomId))
            continue;
        list.push_back(Json{{"id", rows.value(0).toLongLong()},
                            {"status", utf8(rows.value(1))},
                            {"reason", utf8(rows.value(2))},
                            {"reporter_name", nullable(rows.value(3))},
                            {"reported_name", nullable(rows.value(4))},
                            {"details", nullable(rows.value(5))},
                            {"room_id", roomId},
                            {"message_id", nullable(rows.value(7))},
                            {"created_at", utf8(rows.value(8))},
                            {"reporter_id", utf8(rows.value(9))},
                            {"reported_user_id", utf8(rows.value(10))}});
    }
    return ok(Json{{"reports", list}});
}

// Closes a pending report. Accepting one hides the message it names, if any, but does not ban,
// kick or mute the person reported.
HttpResponse reviewReport(Call &call)
{
    QString userId;
    if (auto refused = requireUser(call, "user_id", userId))
        return *refused;
    const auto reportId = integer(call.body, "report_id");
    if (!reportId)
        return badRequest(QStringLiteral("report_id is required"));
    const QString action = text(call.body, "action").value_or(QString());
    if (action != QLatin1String("accept") && action != QLatin1String("reject"))
        return refuse(QStringLiteral("الإجراء غير معروف"));
    QSqlQuery report = call.store.run(
        QStringLiteral("SELECT room_id, message_id, status FROM chat_reports WHERE id = ?"), {*reportId});
    if (!report.next())
        return refuse(QStringLiteral("البلاغ غير موجود"));
    // The room is taken from the stored report and not from the request, so a moderator cannot
    // name their own room to decide a report from elsewhere.
    const qint64 roomId = report.value(0).toLongLong();
    if (!mayModerate(call.store, userId, roomId))
        return refuse(QStringLiteral("لا تملك صلاحية مراجعة هذا البلاغ"));
    // A decision is final: once accepted or rejected, a report cannot be reviewed again, and the
    // reviewer, notes and time of the first review stay.
    if (report.value(2).toString() != QLatin1String("pending"))
        return refuse(QStringLiteral("تمت مراجعة هذا البلاغ من قبل"));
    const auto notes = text(call.body, "notes");
    // An accepted report takes the reported message out of the room.
    if (action == QLatin1String("accept") && !report.value(1).isNull())
        call.store.run(QStringLiteral("UPDATE chat_messages SET is_deleted = 1, deleted_at = ?, deleted_by = ?"
                                      " WHERE id = ? AND is_deleted = 0"),
                       {call.now, userId, report.value(1)});
    call.store.run(QStringLiteral("UPDATE chat_reports SET status = ?, reviewed_by = ?, notes = ?, reviewed_at = ?"
                                  " WHERE id = ?"),
                   {action == QLatin1String("accept") ? QStringLiteral("accepted") : QStringLiteral("rejected"), userId,
                    notes ? QVariant(*notes) : QVariant(), call.now, *reportId});
    return ok(Json{{"message", "تمت معالجة البلاغ"}});
}

} // namespace stand_in::chat
