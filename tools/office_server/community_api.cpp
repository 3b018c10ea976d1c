/*
 * Answers community requests for tutorial categories, moderators and users from tables in the
 * office server's database. The three request functions first create missing tables, then choose a
 * branch by the action query value, check the HTTP method and answer in JSON. Category changes
 * also read a JSON body, look up the acting user's role in the server's own records and write
 * inside one transaction, committed just before the success answer. Assigning or removing a
 * moderator goes on to moderatorAssignment, and user actions other than getAllUsers to
 * userAdministration.
 */
#include "community_api.h"

#include "community_access.h"
#include "office_store.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>

namespace stand_in {

namespace {

// Made on the first community request; kept across restarts like every other table.
const char *const kCommunityTables[] = {
    "CREATE TABLE IF NOT EXISTS tutorial_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " description TEXT NOT NULL DEFAULT '', is_active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL,"
    " created_by TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tutorial_moderators (user_id TEXT NOT NULL, category_name TEXT NOT NULL,"
    " assigned_at TEXT NOT NULL, assigned_by TEXT NOT NULL, PRIMARY KEY (user_id, category_name))",
    "CREATE TABLE IF NOT EXISTS community_user_status (user_id TEXT PRIMARY KEY, is_active INTEGER NOT NULL"
    " DEFAULT 1, banned INTEGER NOT NULL DEFAULT 0, ban_reason TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS moderation_requests (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL,"
    " message TEXT NOT NULL DEFAULT '', category_ids TEXT NOT NULL DEFAULT '[]', status TEXT NOT NULL,"
    " requested_at TEXT NOT NULL, reviewed_by TEXT, reviewed_at TEXT, rejection_reason TEXT)",
};

// IF NOT EXISTS makes a repeated call harmless, so each request function calls this before its
// first query. A changed column list in these statements does nothing to a table that already
// exists.
void ensureTables(OfficeStore &store)
{
    for (const char *statement : kCommunityTables)
        store.run(QString::fromLatin1(statement));
}

// Only a JSON whole number: the device sends ids as integers.
std::optional<qint64> wholeNumber(const Json &object, const char *key)
{
    // find neither adds a missing key nor throws. A member of 7 gives 7, while "7", 7.0 and null
    // give nullopt, which the category code answers with 404.
    const auto it = object.find(key);
    if (it != object.end() && it->is_number_integer())
        return it->get<qint64>();
    return std::nullopt;
}

// The server's own role of a user: what the device says is never taken.
QString roleOf(OfficeStore &store, const QString &userId)
{
    return communityRole(store, userId);
}

// An active category of that name, letters compared without case; except is left out.
bool activeNameTaken(OfficeStore &store, const QString &name, qint64 except = -1)
{
    // Comparing in Qt folds Unicode letters, where SQLite's built-in NOCASE folds ASCII alone. The
    // default except of -1 leaves out no row, because AUTOINCREMENT ids start at 1.
    QSqlQuery rows =
        store.run(QStringLiteral("SELECT id, name FROM tutorial_categories WHERE is_active = 1 AND id <> ?"), {except});
    while (rows.next()) {
        // A stored "Math " and a new "math" count as the same name. Inactive categories are not
        // among these rows, so their names can be used again.
        if (rows.value(1).toString().trimmed().toLower() == name.toLower())
            return true;
    }
    return false;
}

HttpResponse listCategories(OfficeStore &store, const HttpRequest &request)
{
    // Just the exact text 1 brings in inactive categories; "true" or a missing parameter gives the
    // active ones.
    const bool all = request.queryValue(QStringLiteral("include_inactive")) == QLatin1String("1");
    // Both statements must select the same columns in the same order, since the loop below reads
    // them by position.
    QSqlQuery rows = store.run(all ? QStringLiteral("SELECT id, name, description, is_active, created_at, created_by"
                                                    " FROM tutorial_categories ORDER BY id")
                                   : QStringLiteral("SELECT id, name, description, is_active, created_at, created_by"
                                                    " FROM tutorial_categories WHERE is_active = 1 ORDER BY id"));
    // Starting from an array makes an empty table answer with [] rather than null.
    Json list = Json::array();
    while (rows.next())
        list.push_back(Json{{"id", rows.value(0).toLongLong()},
                            {"name", rows.value(1).toString().toStdString()},
                            {"description", rows.value(2).toString().toStdString()},
                            {"is_active", rows.value(3).toInt()},
                            {"created_at", rows.value(4).toString().toStdString()},
                            {"created_by", rows.value(5).toString().toStdString()},
                            {"tutorials_count", 0}});
    return HttpResponse::json(Json{{"success", true}, {"data", Json{{"categories", list}}}});
}

} // namespace

// The order of the checks decides the status: an unknown action is 400 whatever the method, then a
// wrong method is 405, a body that is not an object 400, and an acting user who is not an admin
// 403.
HttpResponse tutorialCategories(OfficeStore &store, const HttpRequest &request)
{
    ensureTables(store);
    const QString action = request.queryValue(QStringLiteral("action"));
    if (action == QLatin1String("list")) {
        if (request.method != "GET")
            return fail(405, QStringLiteral("GET only"));
        return listCategories(store, request);
    }
    // Past this point three actions are left. Create and update return from their own blocks, so
    // the code at the end of the function is the deletion; a new action added here needs a block
    // of its own.
    if (action != QLatin1String("create") && action != QLatin1String("update") && action != QLatin1String("delete"))
        return fail(400, QStringLiteral("Unknown action"));
    if (request.method != "POST")
        return fail(405, QStringLiteral("POST only"));
    const auto body = bodyObject(request);
    if (!body)
        return fail(400, QStringLiteral("Body is not a JSON object"));
    // A missing admin_id becomes an empty text and is refused without a role lookup.
    const QString adminId = memberText(*body, "admin_id").value_or(QString());
    if (adminId.isEmpty() || roleOf(store, adminId) != QLatin1String("admin"))
        return fail(403, QStringLiteral("هذه العملية للمدير فقط"));

    // The name check and the write that relies on it belong to one transaction. The error returns
    // below all come before the first write and never reach commit.
    Transaction tx(store);
    if (action == QLatin1String("create")) {
        const QString name = memberText(*body, "name").value_or(QString());
        const QString description = memberText(*body, "description").value_or(QString());
        if (name.isEmpty())
            return fail(400, QStringLiteral("اسم القسم مطلوب"));
        if (activeNameTaken(store, name))
            return fail(409, QStringLiteral("اسم القسم موجود مسبقاً"));
        // The query object is kept because the new row's id is read from it.
        const QSqlQuery insert = store.run(QStringLiteral("INSERT INTO tutorial_categories (name, description,"
                                                          " is_active, created_at, created_by) VALUES (?, ?, 1, ?, ?)"),
                                           {name, description, serverTime(), adminId});
        const qint64 id = insert.lastInsertId().toLongLong();
        tx.commit();
        return HttpResponse::json(Json{{"success", true}, {"message", "تم إنشاء القسم"}, {"data", Json{{"id", id}}}},
                                  201);
    }

    // Update and delete share this lookup. It does not look at is_active, so an inactive category
    // is still found by its id.
    const std::optional<qint64> id = wholeNumber(*body, "id");
    if (!id || !store.value(QStringLiteral("SELECT id FROM tutorial_categories WHERE id = ?"), {*id}))
        return fail(404, QStringLiteral("القسم غير موجود"));
    if (action == QLatin1String("update")) {
        const QString name = memberText(*body, "name").value_or(QString());
        if (name.isEmpty())
            return fail(400, QStringLiteral("اسم القسم مطلوب"));
        // Leaving out its own id lets a category change from "math" to "Math", or change just its
        // description, without conflicting with itself.
        if (activeNameTaken(store, name, *id))
            return fail(409, QStringLiteral("اسم القسم موجود مسبقاً"));
        // Must be read before the UPDATE overwrites it, since the moderator rows can be found only
        // by the old name. The lookup above has already shown that the row exists.
        const QString oldName =
            store.value(QStringLiteral("SELECT name FROM tutorial_categories WHERE id = ?"), {*id})->toString();
        // The moderator rows change in the same transaction, so name and assignments move
        // together. User and category name form their primary key: someone with rows for both the
        // old and the new name would break it, and OR REPLACE leaves that person one row under the
        // new name.
        store.run(QStringLiteral("UPDATE tutorial_categories SET name = ?, description = ? WHERE id = ?"),
                  {name, memberText(*body, "description").value_or(QString()), *id});
        // Moderators are assigned by name: their assignments follow the category to its new name.
        if (oldName != name)
            store.run(
                QStringLiteral("UPDATE OR REPLACE tutorial_moderators SET category_name = ? WHERE category_name = ?"),
                {name, oldName});
        tx.commit();
        return HttpResponse::json(Json{{"success", true}, {"message", "تم تحديث القسم"}});
    }
    // Moderator rows for the name are not touched. Deleting twice succeeds twice, because the
    // lookup above finds inactive rows too.
    store.run(QStringLiteral("UPDATE tutorial_categories SET is_active = 0 WHERE id = ?"), {*id});
    tx.commit();
    return HttpResponse::json(Json{{"success", true}, {"message", "تم حذف القسم"}});
}

HttpResponse tutorialModerators(OfficeStore &store, const HttpRequest &request)
{
    ensureTables(store);
    const QString action = request.queryValue(QStringLiteral("action"));
    // These two leave before the GET check below, so checking their method is up to
    // moderatorAssignment.
    if (action == QLatin1String("assign") || action == QLatin1String("remove"))
        return moderatorAssignment(store, request, action);
    if (action != QLatin1String("list"))
        return fail(400, QStringLiteral("Unknown action"));
    if (request.method != "GET")
        return fail(405, QStringLiteral("GET only"));
    // The table's key is a pair of texts, but SQLite still gives it an implicit rowid, so the
    // order follows the numbering of the rows and not the names.
    QSqlQuery rows = store.run(QStringLiteral("SELECT user_id, category_name, assigned_at, assigned_by"
                                              " FROM tutorial_moderators ORDER BY rowid"));
    Json list = Json::array();
    while (rows.next())
        list.push_back(Json{{"user_id", rows.value(0).toString().toStdString()},
                            {"category_name", rows.value(1).toString().toStdString()},
                            {"assigned_at", rows.value(2).toString().toStdString()},
                            {"assigned_by", rows.value(3).toString().toStdString()}});
    return HttpResponse::json(Json{{"success", true}, {"data", Json{{"moderators", list}}}});
}

HttpResponse usersManagement(OfficeStore &store, const HttpRequest &request)
{
    ensureTables(store);
    const QString action = request.queryValue(QStringLiteral("action"));
    // Handed on before the method check, as some of the other actions are POST requests. Unknown
    // actions take this way too.
    if (action != QLatin1String("getAllUsers"))
        return userAdministration(store, request, action);
    if (request.method != "GET")
        return fail(405, QStringLiteral("GET only"));
    // Each person's tutorials and comments, where those tables exist yet.
    const auto countsBy = [&store](const char *table, const char *column) {
        // Stays empty when the table does not exist; value(id) then gives 0 for each user below.
        QHash<QString, qint64> counts;
        if (!store.value(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                         {QString::fromLatin1(table)}))
            return counts;
        // Table and column names cannot be bound to a ? placeholder, so they are put in as text;
        // both come from the literals in the two calls below. %1 is filled in twice: SELECT
        // author_id, COUNT(*) FROM tutorials GROUP BY author_id.
        QSqlQuery counted = store.run(QStringLiteral("SELECT %1, COUNT(*) FROM %2 GROUP BY %1")
                                          .arg(QString::fromLatin1(column), QString::fromLatin1(table)));
        while (counted.next())
            counts.insert(counted.value(0).toString(), counted.value(1).toLongLong());
        return counts;
    };
    const QHash<QString, qint64> tutorials = countsBy("tutorials", "author_id");
    const QHash<QString, qint64> comments = countsBy("tutorial_comments", "user_id");
    // One state per person: a banned account is not active, whatever was switched before the ban. The role
    // is worked out as communityRole does, in the same query: a query per person is slow at a server's size.
    ensureAccessTables(store);
    // LEFT JOIN keeps people without a status row, for whom COALESCE gives active and not banned.
    // A row with is_active 1 and banned 1 comes out as isActive false and isBanned true. A stored
    // admin or moderator role wins; otherwise a moderator row for any category makes the person a
    // moderator. The user_id settles ties in created_at, which keeps the order stable.
    QSqlQuery rows = store.run(QStringLiteral(
        "SELECT u.user_id, u.name, u.email, u.photo_url, u.updated_at,"
        " CASE WHEN COALESCE(s.banned, 0) <> 0 THEN 0 ELSE COALESCE(s.is_active, 1) END, COALESCE(s.banned, 0),"
        " CASE WHEN u.role IN ('admin', 'moderator') THEN u.role"
        " WHEN EXISTS (SELECT 1 FROM tutorial_moderators m WHERE m.user_id = u.user_id) THEN 'moderator'"
        " ELSE 'user' END"
        " FROM users u LEFT JOIN community_user_status s ON s.user_id = u.user_id"
        " ORDER BY u.created_at, u.user_id"));
    Json users = Json::array();
    while (rows.next()) {
        const QString id = rows.value(0).toString();
        // Column 7 is the role worked out by the query, not the stored one. The display text and
        // both role flags derive from it, so they agree with each other.
        const QString role = rows.value(7).toString();
        const char *display = role == QLatin1String("admin")       ? "مدير"
                              : role == QLatin1String("moderator") ? "مشرف"
                                                                   : "مستخدم";
        // A NULL photo stays a JSON null instead of becoming an empty text, and lastLogin is
        // filled from updated_at. Columns are read by number, so a column added to the SELECT
        // anywhere but at its end shifts these.
        users.push_back(
            Json{{"id", id.toStdString()},
                 {"name", rows.value(1).toString().toStdString()},
                 {"email", rows.value(2).toString().toStdString()},
                 {"photoUrl", rows.value(3).isNull() ? Json(nullptr) : Json(rows.value(3).toString().toStdString())},
                 {"lastLogin", rows.value(4).toString().toStdString()},
                 {"isActive", rows.value(5).toInt() != 0},
                 {"role", role.toStdString()},
                 {"roleDisplay", display},
                 {"isAdmin", role == QLatin1String("admin")},
                 {"isModerator", role == QLatin1String("moderator")},
                 {"isBanned", rows.value(6).toInt() != 0},
                 {"tutorialCount", tutorials.value(id)},
                 {"commentCount", comments.value(id)}});
    }
    return HttpResponse::json(Json{{"success", true}, {"users", users}});
}

// ensureTables and roleOf are local to this file through the unnamed namespace; this wrapper and
// communityRoleOf make them reachable from other files. Call this one before querying a community
// table.
void ensureCommunityTables(OfficeStore &store)
{
    ensureTables(store);
}

QString communityRoleOf(OfficeStore &store, const QString &userId)
{
    return roleOf(store, userId);
}

QString communityServerTime()
{
    return serverTime();
}

} // namespace stand_in
