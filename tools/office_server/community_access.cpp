/*
 * Works out a user's community role and categories, and turns away requests whose caller is
 * deleted, banned or deactivated. refusedStoppedCaller() finds the file's caller keys with
 * callersOf(), collects the ids with callerIds() and asks accountStopped() about each until one is
 * stopped. Roles come from users first and tutorial_moderators second; the stopped states live in
 * two tables of their own, so they do not depend on a users row. The public lookups start by
 * making missing tables, directly or through the function they call.
 */
#include "community_access.h"

#include "office_store.h"

#include <QSqlQuery>

namespace stand_in {

namespace {

// The ids each endpoint file takes as its caller, in the body and in the query. Targets of an
// administrator's action (users_management.php's userId, chat's target_user_id) are not callers.
struct CallerKeys {
    const char *file; // a file name, or a folder ending in "/"
    std::initializer_list<const char *> keys;
};

// The first match wins, so chat/save_user.php must stand before the "chat/" folder, which would
// otherwise claim it. A file without an entry here is not checked for stopped callers.
// moderation_requests.php has two keys because a submission acts as userId and a review as
// reviewerId.
const CallerKeys kCallers[] = {
    {"tutorial_categories.php", {"admin_id"}},
    {"tutorial_moderators.php", {"admin_id"}},
    {"users_management.php", {"adminId"}},
    {"moderation_requests.php", {"reviewerId", "userId"}},
    {"tutorials.php", {"user_id", "viewer_id"}},
    {"tutorial_requests.php", {"user_id"}},
    {"chat/save_user.php", {"user_id"}},
    {"chat/", {"user_id", "admin_user_id"}},
    {"sync/", {"user_id"}},
    {"team.php", {"owner_id", "user_id"}},
};

// An entry ending in "/" matches by prefix, so "chat/" takes every file below it; other names must
// match whole. The pointer leads into the static table and stays valid.
const CallerKeys *callersOf(const QString &file)
{
    for (const CallerKeys &c : kCallers) {
        const QLatin1String name(c.file);
        if (name.endsWith(QLatin1Char('/')) ? file.startsWith(name) : file == name)
            return &c;
    }
    return nullptr;
}

// Body and query are both read, not one in place of the other: with user_id 7 in the body and 9 in
// the query, both ids are checked. A GET's body is ignored, and a body that yields no object
// leaves the query's ids.
QStringList callerIds(const HttpRequest &request, const CallerKeys &callers)
{
    QStringList ids;
    const std::optional<Json> body = request.method == "GET" ? std::nullopt : bodyObject(request);
    for (const char *key : callers.keys) {
        if (body)
            if (const auto id = memberText(*body, key); id && !id->isEmpty())
                ids << *id;
        const QString queried = request.queryValue(QString::fromLatin1(key)).trimmed();
        if (!queried.isEmpty())
            ids << queried;
    }
    return ids;
}

} // namespace

// The defaults matter: a community_user_status row made from a user_id alone means active and not
// banned, the same as having no row. Deletions have their own table because the users row is
// removed with the account.
void ensureAccessTables(OfficeStore &store)
{
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS tutorial_moderators (user_id TEXT NOT NULL, category_name"
                             " TEXT NOT NULL, assigned_at TEXT NOT NULL, assigned_by TEXT NOT NULL,"
                             " PRIMARY KEY (user_id, category_name))"));
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS community_user_status (user_id TEXT PRIMARY KEY,"
                             " is_active INTEGER NOT NULL DEFAULT 1, banned INTEGER NOT NULL DEFAULT 0,"
                             " ban_reason TEXT NOT NULL DEFAULT '')"));
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS community_deleted_users (user_id TEXT PRIMARY KEY,"
                             " deleted_at TEXT NOT NULL, deleted_by TEXT NOT NULL)"));
}

bool accountDeleted(OfficeStore &store, const QString &userId)
{
    ensureAccessTables(store);
    return store.value(QStringLiteral("SELECT 1 FROM community_deleted_users WHERE user_id = ?"), {userId}).has_value();
}

// A role of admin or moderator in users decides at once. Any other value, NULL or a missing user
// falls through to the moderator rows, so a role of "user" with one row there still gives
// "moderator".
QString communityRole(OfficeStore &store, const QString &userId)
{
    if (userId.isEmpty())
        return QStringLiteral("user");
    ensureAccessTables(store);
    const auto role = store.value(QStringLiteral("SELECT role FROM users WHERE user_id = ?"), {userId});
    const QString named = role && !role->isNull() ? role->toString() : QString();
    if (named == QLatin1String("admin") || named == QLatin1String("moderator"))
        return named;
    if (store.value(QStringLiteral("SELECT 1 FROM tutorial_moderators WHERE user_id = ?"), {userId}))
        return QStringLiteral("moderator");
    return QStringLiteral("user");
}

// The early return for "user" is needed: without it the empty list of names would set all to true.
// A role of moderator in users with no rows gives all; the same user with one row covers that
// category alone. An administrator's rows are listed, but all is true regardless.
ModeratedCategories moderatedCategories(OfficeStore &store, const QString &userId)
{
    ModeratedCategories out;
    const QString role = communityRole(store, userId);
    if (role == QLatin1String("user"))
        return out;
    QSqlQuery rows = store.run(
        QStringLiteral("SELECT category_name FROM tutorial_moderators WHERE user_id = ? ORDER BY rowid"), {userId});
    while (rows.next())
        out.names << rows.value(0).toString();
    // An administrator, and a moderator the users table names without rows, moderate every category.
    out.all = role == QLatin1String("admin") || out.names.isEmpty();
    return out;
}

bool mayModerateCategory(OfficeStore &store, const QString &userId, const QString &category)
{
    return moderatedCategories(store, userId).covers(category);
}

// The order decides which message is given: deletion first, then the ban, then deactivation. A ban
// also clears is_active, so testing is_active before banned would report a banned user as merely
// deactivated. No status row means she may act, and a reason of spaces alone counts as none.
std::optional<QString> accountStopped(OfficeStore &store, const QString &userId)
{
    if (userId.isEmpty())
        return std::nullopt;
    if (accountDeleted(store, userId))
        return QStringLiteral("تم حذف حسابك من قبل المدير");
    QSqlQuery row = store.run(
        QStringLiteral("SELECT is_active, banned, ban_reason FROM community_user_status WHERE user_id = ?"), {userId});
    if (!row.next())
        return std::nullopt;
    if (row.value(1).toInt() != 0) {
        const QString reason = row.value(2).toString().trimmed();
        return reason.isEmpty() ? QStringLiteral("تم حظر حسابك من قبل المدير")
                                : QStringLiteral("تم حظر حسابك من قبل المدير: ") + reason;
    }
    if (row.value(0).toInt() == 0)
        return QStringLiteral("تم تعطيل حسابك من قبل المدير");
    return std::nullopt;
}

// One stopped id is enough to refuse, even when another id in the request may act; the first one
// found supplies the message. Registration through chat/save_user.php answers 403 like the files
// outside chat.
std::optional<HttpResponse> refusedStoppedCaller(OfficeStore &store, const HttpRequest &request, const QString &file)
{
    const CallerKeys *callers = callersOf(file);
    if (!callers)
        return std::nullopt;
    for (const QString &id : callerIds(request, *callers)) {
        const std::optional<QString> why = accountStopped(store, id);
        if (!why)
            continue;
        // account_stopped tells a client that trying again changes nothing until an administrator acts.
        if (file.startsWith(QLatin1String("chat/")) && file != QLatin1String("chat/save_user.php"))
            return HttpResponse::json(
                Json{{"success", false}, {"message", why->toStdString()}, {"account_stopped", true}});
        return HttpResponse::json(Json{{"success", false}, {"message", why->toStdString()}, {"account_stopped", true}},
                                  403);
    }
    return std::nullopt;
}

} // namespace stand_in
