// The stand-in's community administration: moderator assignments, user administration and the
// moderation requests. The acting administrator is the id in the body, checked against the server's own
// record of that user on every action.
#include "community_api.h"

#include "community_access.h"
#include "office_store.h"

#include <QDateTime>
#include <QSqlQuery>

namespace stand_in {

namespace {

// One text for each refusal of someone who is not an administrator, always sent with 403.
const QString kAdminOnly = QStringLiteral("هذه العملية للمدير فقط");

// A missing or empty id fails before the role lookup. A true result also proves that the optional
// holds a value, which is why the handlers dereference the id afterwards without testing it.
bool isAdmin(OfficeStore &store, const std::optional<QString> &id)
{
    return id && !id->isEmpty() && communityRoleOf(store, *id) == QLatin1String("admin");
}

// Deleting an account removes its users row, so this is false for a deleted user, and the later
// administration actions on her answer 404.
bool userExists(OfficeStore &store, const QString &userId)
{
    return store.value(QStringLiteral("SELECT 1 FROM users WHERE user_id = ?"), {userId}).has_value();
}

// Makes the row that the following UPDATE needs, since an UPDATE without a matching row changes
// nothing and reports no error. An existing row is left alone, so its ban and its reason survive.
void ensureStatusRow(OfficeStore &store, const QString &userId)
{
    store.run(QStringLiteral("INSERT OR IGNORE INTO community_user_status (user_id) VALUES (?)"), {userId});
}

// The category ids as the device sent them: whole numbers or texts.
Json parsedIds(const QString &stored)
{
    // Text that does not parse, and JSON that is not an array, both end as an empty array:
    // "[3,\"x\"]" comes back as it is, "{\"a\":1}" as []. One bad row therefore cannot fail the
    // whole list of requests.
    try {
        Json ids = Json::parse(stored.toStdString());
        if (ids.is_array())
            return ids;
    } catch (const std::exception &) {
    }
    return Json::array();
}

} // namespace

// Only "assign" is told apart; any other action takes the removal path, so the caller must have
// settled the action before calling. The checks run from method to body to administrator to
// fields, and the first that fails gives the answer.
HttpResponse moderatorAssignment(OfficeStore &store, const HttpRequest &request, const QString &action)
{
    if (request.method != "POST")
        return fail(405, QStringLiteral("POST only"));
    const auto body = bodyObject(request);
    if (!body)
        return fail(400, QStringLiteral("Body is not a JSON object"));
    const auto adminId = memberText(*body, "admin_id");
    if (!isAdmin(store, adminId))
        return fail(403, kAdminOnly);
    const QString userId = memberText(*body, "user_id").value_or(QString());
    const QString category = memberText(*body, "category_name").value_or(QString());
    if (userId.isEmpty() || category.isEmpty())
        return fail(400, QStringLiteral("user_id and category_name are required"));
    // The check for an existing row and the write that depends on it share one transaction. The
    // 404 below leaves without a commit, but nothing has been written by then.
    Transaction tx(store);
    if (action == QLatin1String("assign")) {
        // The key is user and category, so assigning twice succeeds and renews the time and the
        // assigner. Replacing also gives the row a new rowid, which moves the category to the end
        // of moderatedCategories(). For a moderator named by the users table, the first row
        // narrows her from every category to this one.
        store.run(QStringLiteral("INSERT OR REPLACE INTO tutorial_moderators (user_id, category_name, assigned_at,"
                                 " assigned_by) VALUES (?, ?, ?, ?)"),
                  {userId, category, communityServerTime(), *adminId});
        tx.commit();
        return HttpResponse::json(Json{{"success", true}, {"message", "تم تعيين المشرف"}});
    }
    // A DELETE that matches nothing would still succeed, so the row is looked up first and its
    // absence answered with 404.
    if (!store.value(QStringLiteral("SELECT 1 FROM tutorial_moderators WHERE user_id = ? AND category_name = ?"),
                     {userId, category}))
        return fail(404, QStringLiteral("لا يوجد تعيين بهذا القسم"));
    // Removing the last row ends the moderation of a user whose own role is "user"; one whose role
    // in users is "moderator" goes back to every category.
    store.run(QStringLiteral("DELETE FROM tutorial_moderators WHERE user_id = ? AND category_name = ?"),
              {userId, category});
    tx.commit();
    return HttpResponse::json(Json{{"success", true}, {"message", "تمت إزالة المشرف"}});
}

// The statistics are read first, on their own path. The writing actions pass one shared row of
// checks: known action, POST, JSON object, administrator, existing target, and a target other than
// oneself. The branches below rely on these and check only the members of their own action.
HttpResponse userAdministration(OfficeStore &store, const HttpRequest &request, const QString &action)
{
    if (action == QLatin1String("getUserStats")) {
        if (request.method != "GET")
            return fail(405, QStringLiteral("GET only"));
        // Roles are asked of communityRoleOf() user by user instead of being grouped in SQL, so
        // the counts follow the same answer as the administrator check. Each comparison adds 0 or
        // 1, and regular users are the remainder: 10 users with 1 administrator and 2 moderators
        // leave 7.
        qint64 admins = 0, moderators = 0, total = 0;
        QSqlQuery rows = store.run(QStringLiteral("SELECT user_id FROM users"));
        while (rows.next()) {
            ++total;
            const QString role = communityRoleOf(store, rows.value(0).toString());
            admins += role == QLatin1String("admin");
            moderators += role == QLatin1String("moderator");
        }
        return HttpResponse::json(Json{{"success", true},
                                       {"stats", Json{{"totalUsers", total},
                                                      {"adminCount", admins},
                                                      {"moderatorCount", moderators},
                                                      {"regularUserCount", total - admins - moderators}}}});
    }
    // This list and the chain of branches below must agree: the last branch has no test of its
    // own, so a name added here without a branch would be handled as updateUserRole.
    static const QStringList kWrites = {QStringLiteral("deleteUser"), QStringLiteral("banUser"),
                                        QStringLiteral("unbanUser"), QStringLiteral("toggleUserStatus"),
                                        QStringLiteral("updateUserRole")};
    if (!kWrites.contains(action))
        return fail(400, QStringLiteral("Unknown action"));
    if (request.method != "POST")
        return fail(405, QStringLiteral("POST only"));
    const auto body = bodyObject(request);
    if (!body)
        return fail(400, QStringLiteral("Body is not a JSON object"));
    const auto adminId = memberText(*body, "adminId");
    if (!isAdmin(store, adminId))
        return fail(403, kAdminOnly);
    const QString userId = memberText(*body, "userId").value_or(QString());
    if (userId.isEmpty() || !userExists(store, userId))
        return fail(404, QStringLiteral("المستخدم غير موجود"));
    // Keeps an administrator from deleting, banning, deactivating or demoting the account she is
    // acting with. The rule goes by action, not by effect: toggleUserStatus is refused even when
    // it would activate, and only unbanUser is exempt.
    if (userId == *adminId && action != QLatin1String("unbanUser"))
        return fail(400, QStringLiteral("لا يمكن تنفيذ هذه العملية على حسابك"));

    // The several writes of one action take effect together at the single commit at the end. The
    // refusals inside the branches come before the first write of their branch, so returning from
    // them abandons no change.
    Transaction tx(store);
    if (action == QLatin1String("deleteUser")) {
        // The account stays refused for good (its registration included) and a ban stays on record;
        // what she moderated and the requests she left pending go with her.
        ensureAccessTables(store);
        // This row is what accountDeleted() looks for, and it must outlive the users row removed
        // below. community_user_status is not touched, which is how a ban stays on record.
        store.run(QStringLiteral("INSERT OR REPLACE INTO community_deleted_users (user_id, deleted_at, deleted_by)"
                                 " VALUES (?, ?, ?)"),
                  {userId, communityServerTime(), *adminId});
        store.run(QStringLiteral("DELETE FROM tutorial_moderators WHERE user_id = ?"), {userId});
        // Only pending requests go; those already approved or rejected keep their rows.
        store.run(QStringLiteral("DELETE FROM moderation_requests WHERE user_id = ? AND status = 'pending'"), {userId});
        store.run(QStringLiteral("DELETE FROM users WHERE user_id = ?"), {userId});
    } else if (action == QLatin1String("banUser") || action == QLatin1String("unbanUser")) {
        // Both flags move together: a ban sets banned 1 and is_active 0, lifting it sets 0 and 1.
        // Lifting a ban therefore also activates a user who had been deactivated before she was
        // banned.
        const bool ban = action == QLatin1String("banUser");
        ensureStatusRow(store, userId);
        store.run(
            QStringLiteral("UPDATE community_user_status SET banned = ?, is_active = ?, ban_reason = ?"
                           " WHERE user_id = ?"),
            {ban ? 1 : 0, ban ? 0 : 1, ban ? memberText(*body, "reason").value_or(QString()) : QString(""), userId});
    } else if (action == QLatin1String("toggleUserStatus")) {
        // Only a JSON boolean is taken; 1 or "true" gets 400, unlike the chat's flag(), which
        // accepts both. Nothing has been written when this or the next check refuses.
        const auto it = body->find("isActive");
        if (it == body->end() || !it->is_boolean())
            return fail(400, QStringLiteral("isActive must be true or false"));
        // A banned account is activated only by lifting the ban: activating it would change nothing
        // that counts, so it is refused and says why.
        if (it->get<bool>() &&
            store.value(QStringLiteral("SELECT 1 FROM community_user_status WHERE user_id = ? AND banned <> 0"),
                        {userId}))
            return fail(409, QStringLiteral("الحساب محظور؛ ألغِ الحظر لتفعيله"));
        // Deactivating a banned user is allowed and changes is_active alone, so the ban and its
        // message stay in force.
        ensureStatusRow(store, userId);
        store.run(QStringLiteral("UPDATE community_user_status SET is_active = ? WHERE user_id = ?"),
                  {it->get<bool>() ? 1 : 0, userId});
    } else {
        // A missing role becomes an empty text and is refused like an unknown one. Setting
        // "moderator" keeps the rows she has, and they go on limiting her to their categories;
        // with no rows, the role covers every category.
        const QString role = memberText(*body, "role").value_or(QString());
        if (role != QLatin1String("admin") && role != QLatin1String("user") && role != QLatin1String("moderator"))
            return fail(400, QStringLiteral("Unknown role"));
        // A regular user moderates nothing, and an administrator moderates everything: the moderator
        // rows go with either role, so the moderators list never names an administrator.
        if (role == QLatin1String("user") || role == QLatin1String("admin"))
            store.run(QStringLiteral("DELETE FROM tutorial_moderators WHERE user_id = ?"), {userId});
        // For "user" this works only together with the DELETE above: with rows left,
        // communityRole() would still answer "moderator" whatever the users table says.
        store.run(QStringLiteral("UPDATE users SET role = ? WHERE user_id = ?"), {role, userId});
    }
    tx.commit();
    return HttpResponse::json(Json{{"success", true}, {"message", "تم"}});
}

// The action comes from the query even for a POST. getPending and getStats are answered by GET
// before any body is read; submit, approve and reject share the POST path and one transaction, in
// which submit returns first and the rest is review.
HttpResponse moderationRequests(OfficeStore &store, const HttpRequest &request)
{
    ensureCommunityTables(store);
    const QString action = request.queryValue(QStringLiteral("action"));
    if (action == QLatin1String("getPending") || action == QLatin1String("getStats")) {
        if (request.method != "GET")
            return fail(405, QStringLiteral("GET only"));
        if (action == QLatin1String("getStats")) {
            // The zeros are set beforehand because GROUP BY gives no row for a status nobody has:
            // with 3 pending and 5 approved, rejected still goes out as 0. The same keys act as a
            // filter, so a status not listed here is left out.
            Json stats{{"pending", 0}, {"approved", 0}, {"rejected", 0}, {"pendingThisWeek", 0}};
            QSqlQuery rows =
                store.run(QStringLiteral("SELECT status, COUNT(*) FROM moderation_requests GROUP BY status"));
            while (rows.next())
                if (stats.contains(rows.value(0).toString().toStdString()))
                    stats[rows.value(0).toString().toStdString()] = rows.value(1).toLongLong();
            // The last seven days up to now, not the calendar week. The limit is written year
            // first and zero-padded, so comparing it as text with times of the same form compares
            // them in time.
            stats["pendingThisWeek"] =
                store
                    .value(QStringLiteral("SELECT COUNT(*) FROM moderation_requests WHERE"
                                          " status = 'pending' AND requested_at >= ?"),
                           {QDateTime::currentDateTime().addDays(-7).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))})
                    .value_or(QVariant(0))
                    .toLongLong();
            return HttpResponse::json(Json{{"success", true}, {"stats", stats}});
        }
        // The LEFT JOIN keeps a request whose user has no users row, and COALESCE then gives empty
        // texts for the name and the email. Ordering by id lists the requests in the order they
        // were submitted.
        QSqlQuery rows =
            store.run(QStringLiteral("SELECT r.id, r.user_id, COALESCE(u.name, ''), COALESCE(u.email, ''), r.message,"
                                     " r.requested_at, r.category_ids FROM moderation_requests r LEFT JOIN users u"
                                     " ON u.user_id = r.user_id WHERE r.status = 'pending' ORDER BY r.id"));
        Json list = Json::array();
        while (rows.next())
            list.push_back(Json{{"id", rows.value(0).toLongLong()},
                                {"userId", rows.value(1).toString().toStdString()},
                                {"userName", rows.value(2).toString().toStdString()},
                                {"userEmail", rows.value(3).toString().toStdString()},
                                {"message", rows.value(4).toString().toStdString()},
                                {"requestedAt", rows.value(5).toString().toStdString()},
                                {"categoryIds", parsedIds(rows.value(6).toString())},
                                {"status", "pending"}});
        return HttpResponse::json(Json{{"success", true}, {"requests", list}});
    }
    if (action != QLatin1String("submit") && action != QLatin1String("approve") && action != QLatin1String("reject"))
        return fail(400, QStringLiteral("Unknown action"));
    if (request.method != "POST")
        return fail(405, QStringLiteral("POST only"));
    const auto body = bodyObject(request);
    if (!body)
        return fail(400, QStringLiteral("Body is not a JSON object"));

    // Opened before the checks on stored requests, so what they find and the write that follows
    // belong to one transaction.
    Transaction tx(store);
    if (action == QLatin1String("submit")) {
        const QString userId = memberText(*body, "userId").value_or(QString());
        if (userId.isEmpty() || !userExists(store, userId))
            return fail(404, QStringLiteral("المستخدم غير موجود"));
        // One pending request per user. A request already approved or rejected does not stand in
        // the way of a new one.
        if (store.value(QStringLiteral("SELECT 1 FROM moderation_requests WHERE user_id = ? AND status = 'pending'"),
                        {userId}))
            return fail(409, QStringLiteral("لديك طلب قيد المراجعة"));
        // Keeps whole numbers and texts in their order and drops the rest: [3, "a", null, 1.5] is
        // stored as [3,"a"]. A missing or non-array member is stored as [], so what is written
        // here can be read back by parsedIds().
        Json ids = Json::array();
        if (const auto it = body->find("categoryIds"); it != body->end() && it->is_array())
            for (const Json &id : *it)
                if (id.is_number_integer() || id.is_string())
                    ids.push_back(id);
        // A missing message is stored as QString(""), which is empty but not null; Qt's SQL
        // drivers would bind a null QString as NULL.
        const QSqlQuery insert = store.run(QStringLiteral("INSERT INTO moderation_requests (user_id, message,"
                                                          " category_ids, status, requested_at)"
                                                          " VALUES (?, ?, ?, 'pending', ?)"),
                                           {userId, memberText(*body, "message").value_or(QString("")),
                                            QString::fromStdString(ids.dump()), communityServerTime()});
        // The new id is read from the query object that did the insert, and is sent back so the
        // device can name its request.
        const qint64 id = insert.lastInsertId().toLongLong();
        tx.commit();
        return HttpResponse::json(Json{{"success", true}, {"id", id}});
    }
    // From here on the action is approve or reject. The administrator check stands here and not
    // above because a submission comes from an ordinary user.
    const auto reviewerId = memberText(*body, "reviewerId");
    if (!isAdmin(store, reviewerId))
        return fail(403, kAdminOnly);
    // The id must be a JSON whole number; the text "12" is refused.
    const auto it = body->find("requestId");
    if (it == body->end() || !it->is_number_integer())
        return fail(400, QStringLiteral("requestId must be a whole number"));
    const qint64 id = it->get<qint64>();
    // Asking for the pending status makes a review final: a second approve or reject of the same
    // request gets 404 and the first decision stands.
    if (!store.value(QStringLiteral("SELECT 1 FROM moderation_requests WHERE id = ? AND status = 'pending'"), {id}))
        return fail(404, QStringLiteral("الطلب غير موجود أو تمت مراجعته"));
    // Either outcome changes the request's own row and nothing else here; roles and moderator rows
    // are written by userAdministration() and moderatorAssignment().
    const bool approve = action == QLatin1String("approve");
    // An approval stores NULL as its rejection_reason. A rejection stores the reason sent, or an
    // empty text when there was none, so the two stay distinct in that column too.
    store.run(QStringLiteral("UPDATE moderation_requests SET status = ?, reviewed_by = ?, reviewed_at = ?,"
                             " rejection_reason = ? WHERE id = ?"),
              {approve ? QStringLiteral("approved") : QStringLiteral("rejected"), *reviewerId, communityServerTime(),
               approve ? QVariant() : QVariant(memberText(*body, "reason").value_or(QString(""))), id});
    tx.commit();
    return HttpResponse::json(Json{{"success", true}});
}

} // namespace stand_in
