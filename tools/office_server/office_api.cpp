/*
 * Answers the office server's HTTP requests: handle strips the base path, turns away stopped
 * callers, checks the application key where one is due and picks one handler by file name.
 * Registration, team membership and the routing of sync are worked out here, while the other
 * endpoints are handed on. The team actions keep the team_members rows that sync later reads
 * through memberRole, so an accepted invitation is what opens another owner's workspace. saveUser
 * and the team writes run inside a Transaction, so a return before its commit undoes what they
 * did.
 */
#include "office_api.h"

#include "attachments_api.h"
#include "chat_api.h"
#include "community_access.h"
#include "community_api.h"
#include "gemini_proxy.h"
#include "office_store.h"
#include "sync_pull.h"
#include "sync_push.h"
#include "tutorials_api.h"

#include <QDateTime>
#include <QSqlQuery>

namespace stand_in {

namespace {

// Counted in UTF-16 units, as QString::size gives them, so a character outside the basic plane
// uses up two.
constexpr qsizetype kMaxNameLength = 100;
// saveUser holds the user_id to this limit as well as the address.
constexpr qsizetype kMaxEmailLength = 254;

// The match is exact and case-sensitive: "editor" passes, "Editor" and an empty text do not. The
// administrator role of the users table is separate and cannot be given through an invitation.
bool isRole(const QString &role)
{
    return role == QLatin1String("viewer") || role == QLatin1String("editor") || role == QLatin1String("manager");
}

// Keeps a missing value apart from an empty one: SQL NULL becomes JSON null, while an empty text
// stays "".
Json nullable(const QVariant &v)
{
    return v.isNull() ? Json(nullptr) : Json(v.toString().toStdString());
}

} // namespace

// Only a reference to the store is kept, so the store must outlive this object.
OfficeApi::OfficeApi(OfficeStore &store, QByteArray applicationKey)
    : _store(store), _applicationKey(std::move(applicationKey))
{
}

// The order of the checks is the access rule. Whatever is matched above the key comparison is
// reachable without a key, so a new endpoint that needs one belongs below it.
HttpResponse OfficeApi::handle(const HttpRequest &request)
{
    const QString base = QLatin1String(kBasePath);
    if (!request.path.startsWith(base))
        return fail(404, QStringLiteral("Not found"));
    // What is left has no leading slash, because the base ends in one: "/orlumo-api/api/team.php"
    // gives "team.php". The comparisons below rely on that form.
    const QString file = request.path.mid(base.size());
    // A banned or deactivated user is refused before any endpoint reads her request.
    if (auto refused = refusedStoppedCaller(_store, request, file))
        return *refused;
    // The registration at sign-in carries only Content-Type; every other endpoint needs the key.
    if (file == QLatin1String("chat/save_user.php"))
        return saveUser(request);
    // Chat requests carry no key, as the protocol has it; each handler checks who may do what.
    if (isChatFile(file))
        return chatEndpoint(_store, request, file);
    if (!sameSecret(request.header("X-API-Key"), _applicationKey))
        return fail(401, QStringLiteral("مفتاح التطبيق غير صالح"));
    // With the switches off, these names get the same 404 as an unknown file. The test has to
    // stand before the control files are matched, or they would answer on any server.
    if (file.startsWith(QLatin1String("stand_in/")) && !_testSwitches)
        return fail(404, QStringLiteral("Not found"));
    if (file == QLatin1String(kChatControlFile))
        return chatControl(_store, request);
    if (file == QLatin1String("team.php"))
        return team(request);
    if (file == QLatin1String(kSyncControlFile))
        return syncControl(_store, request);
    if (file.startsWith(QLatin1String("sync/")))
        return sync(request, file);
    if (isAttachmentsFile(file))
        return attachments(request, file);
    if (file == QLatin1String(kGeminiProxyFile) || file == QLatin1String(kGeminiControlFile))
        return geminiProxy(request, file);
    if (isTutorialsFile(file))
        return tutorials(_store, request, file);
    if (file == QLatin1String(kTutorialCategoriesFile))
        return tutorialCategories(_store, request);
    if (file == QLatin1String(kTutorialModeratorsFile))
        return tutorialModerators(_store, request);
    if (file == QLatin1String(kUsersManagementFile))
        return usersManagement(_store, request);
    if (file == QLatin1String(kModerationRequestsFile))
        return moderationRequests(_store, request);
    // Reached only with a valid key; a caller without one gets 401 for an unknown name and so does
    // not learn which files exist.
    return fail(404, QStringLiteral("Not found"));
}

// Nothing means that the id has no users row, which the team actions take as "not registered".
std::optional<QString> OfficeApi::userEmail(const QString &userId)
{
    const auto email = _store.value(QStringLiteral("SELECT email FROM users WHERE user_id = ?"), {userId});
    return email ? std::optional<QString>(email->toString()) : std::nullopt;
}

// Only an accepted row counts, so a pending invitation gives no access. Nothing is cached: once
// revoke has deleted the row, the next call finds no role.
std::optional<QString> OfficeApi::memberRole(const QString &ownerId, const QString &userId)
{
    const auto role = _store.value(QStringLiteral("SELECT role FROM team_members WHERE owner_id = ? AND"
                                                  " member_user_id = ? AND status = 'accepted'"),
                                   {ownerId, userId});
    return role ? std::optional<QString>(role->toString()) : std::nullopt;
}

// Replaces the earlier list rather than adding to it. Addresses are kept trimmed and in lower
// case, the form in which saveUser looks them up. A role already stored is never touched, so
// dropping an address from the list does not take the role away from its user.
void OfficeApi::setAdminEmails(const QStringList &emails)
{
    _adminEmails.clear();
    for (const QString &email : emails) {
        // A blank entry, such as one left by a trailing comma in a split list, is skipped so that
        // it cannot become an administrator address.
        if (!email.trimmed().isEmpty())
            _adminEmails << email.trimmed().toLower();
    }
    // Users saved before this start count too.
    for (const QString &email : std::as_const(_adminEmails))
        _store.run(QStringLiteral("UPDATE users SET role = 'admin' WHERE role IS NULL AND lower(email) = ?"), {email});
}

// Registers a user or refreshes a known one. The input is checked first, then the address is
// checked against every stored user and the row written in one transaction, and the answer is
// built from the row as stored.
HttpResponse OfficeApi::saveUser(const HttpRequest &request)
{
    if (request.method != "POST")
        return fail(405, QStringLiteral("POST only"));
    const auto body = bodyObject(request);
    if (!body)
        return fail(400, QStringLiteral("Body is not a JSON object"));
    const auto userId = memberText(*body, "user_id");
    const auto email = memberText(*body, "email");
    const auto name = memberText(*body, "name");
    // The name has to be present but may be empty, whereas an empty user_id or an address without
    // "@" is refused.
    if (!userId || userId->isEmpty() || !email || !email->contains('@') || !name)
        return fail(400, QStringLiteral("user_id, email and name are required"));
    // Every administrator's page shows these: an address longer than any real one is refused, and a
    // name is kept to a length a person gives (cut whole characters, never half of one).
    if (email->trimmed().size() > kMaxEmailLength || userId->size() > kMaxEmailLength)
        return fail(400, QStringLiteral("البريد الإلكتروني أو المعرّف أطول من المسموح"));
    QString keptName = *name;
    if (keptName.size() > kMaxNameLength) {
        // Index 99 holds the last unit that would be kept. If it is the first half of a surrogate
        // pair, its second half would be cut off, so 99 units are kept instead of 100.
        qsizetype cut = kMaxNameLength;
        if (keptName.at(cut - 1).isHighSurrogate())
            --cut;
        keptName.truncate(cut);
    }
    const auto photo = memberText(*body, "photo_url");
    const QString now = serverTime();

    // Opened before the users are read, so that the address check and the insert belong to one
    // unit. The 409 returns below leave it uncommitted, and its destructor rolls back.
    Transaction tx(_store);
    // An address belongs to the first id that registered it, whatever its letter case: another id is
    // refused it, and a registered id keeps its address; a registration changes only its own name and
    // picture. The role is the server's own: what the device claims is not taken.
    QSqlQuery holders = _store.run(QStringLiteral("SELECT user_id, email FROM users"));
    while (holders.next()) {
        const QString holder = holders.value(0).toString();
        const bool sameAddress = holders.value(1).toString().compare(email->trimmed(), Qt::CaseInsensitive) == 0;
        if (sameAddress && holder != *userId)
            return fail(409, QStringLiteral("هذا البريد مسجل لمستخدم آخر"));
        if (!sameAddress && holder == *userId)
            return fail(409, QStringLiteral("لا يمكن تغيير البريد المسجل لهذا المستخدم"));
    }
    // For a known id only the name, picture and update time change; created_at, the role and the
    // address as first written stay. A request without photo_url binds NULL and so clears the
    // stored picture.
    _store.run(
        QStringLiteral("INSERT INTO users (user_id, email, name, photo_url, created_at, updated_at)"
                       " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET"
                       " name = excluded.name, photo_url = excluded.photo_url, updated_at = excluded.updated_at"),
        {*userId, email->trimmed(), keptName, photo ? QVariant(*photo) : QVariant(), now, now});
    // Runs after the upsert because a new user has no row to update before it. The role IS NULL
    // condition keeps a role that was given earlier.
    if (_adminEmails.contains(email->trimmed().toLower()))
        _store.run(QStringLiteral("UPDATE users SET role = 'admin' WHERE user_id = ? AND role IS NULL"), {*userId});
    // Read back inside the transaction, so the answer shows the address as first registered and a
    // role set just above, not what the request sent.
    QSqlQuery row = _store.run(
        QStringLiteral("SELECT user_id, email, name, photo_url, role FROM users WHERE user_id = ?"), {*userId});
    row.next();
    tx.commit();

    Json user{{"user_id", row.value(0).toString().toStdString()},
              {"email", row.value(1).toString().toStdString()},
              {"name", row.value(2).toString().toStdString()},
              {"photo_url", nullable(row.value(3))}};
    // Only a role the server gave (community roles) is returned; otherwise the device keeps its own.
    if (!row.value(4).isNull())
        user["role"] = row.value(4).toString().toStdString();
    return HttpResponse::json(Json{{"success", true}, {"message", "تم حفظ المستخدم"}, {"user", user}});
}

// The action comes from the query string, and the fields of a write come from the JSON body. The
// reads are answered first; what passes them is sorted into unknown actions and wrong methods
// before any body is read.
HttpResponse OfficeApi::team(const HttpRequest &request)
{
    const QString action = request.queryValue(QStringLiteral("action"));
    const bool isGet = request.method == "GET";
    const bool isPost = request.method == "POST";

    // Lists open invitations along with accepted members, told apart by status. An owner without
    // any gets an empty list, not an error.
    if (isGet && action == QLatin1String("list")) {
        const QString ownerId = request.queryValue(QStringLiteral("owner_id")).trimmed();
        if (ownerId.isEmpty())
            return fail(400, QStringLiteral("owner_id is required"));
        QSqlQuery rows = _store.run(QStringLiteral("SELECT member_id, member_email, role, status FROM team_members"
                                                   " WHERE owner_id = ? ORDER BY member_id"),
                                    {ownerId});
        Json members = Json::array();
        while (rows.next())
            members.push_back(Json{{"member_id", rows.value(0).toLongLong()},
                                   {"email", rows.value(1).toString().toStdString()},
                                   {"role", rows.value(2).toString().toStdString()},
                                   {"status", rows.value(3).toString().toStdString()}});
        return ok(Json{{"members", members}});
    }

    // Both lists have the same shape and differ in how the user is found. An open invitation knows
    // only an address, since member_user_id is filled in by accept; a workspace is found by that
    // id.
    if (isGet && (action == QLatin1String("pending") || action == QLatin1String("workspaces"))) {
        const QString userId = request.queryValue(QStringLiteral("user_id")).trimmed();
        const auto email = userEmail(userId);
        if (userId.isEmpty() || !email)
            return fail(404, QStringLiteral("المستخدم غير مسجل"));
        const bool pending = action == QLatin1String("pending");
        // The LEFT JOIN keeps a membership whose owner has no users row; the owner's name and
        // address are then sent as empty texts.
        QSqlQuery rows =
            pending ? _store.run(QStringLiteral("SELECT t.member_id, t.owner_id, u.name, u.email, t.role"
                                                " FROM team_members t LEFT JOIN users u ON u.user_id = t.owner_id"
                                                " WHERE t.member_email = ? AND t.status = 'pending'"
                                                " ORDER BY t.member_id"),
                                 {*email})
                    : _store.run(QStringLiteral("SELECT t.member_id, t.owner_id, u.name, u.email, t.role"
                                                " FROM team_members t LEFT JOIN users u ON u.user_id = t.owner_id"
                                                " WHERE t.member_user_id = ? AND t.status = 'accepted'"
                                                " ORDER BY t.member_id"),
                                 {userId});
        Json list = Json::array();
        while (rows.next())
            list.push_back(Json{{"owner_id", rows.value(1).toString().toStdString()},
                                {"owner_name", rows.value(2).toString().toStdString()},
                                {"owner_email", rows.value(3).toString().toStdString()},
                                {"role", rows.value(4).toString().toStdString()},
                                {"member_id", rows.value(0).toLongLong()}});
        return ok(Json{{pending ? "invites" : "workspaces", list}});
    }

    const bool isWrite = action == QLatin1String("invite") || action == QLatin1String("revoke") ||
                         action == QLatin1String("accept") || action == QLatin1String("decline");
    // An unknown action gets 400 whatever the method. A known one with the wrong method, such as a
    // POST of list or a GET of invite, falls to the 405 below.
    if (!isWrite && action != QLatin1String("list") && action != QLatin1String("pending") &&
        action != QLatin1String("workspaces"))
        return fail(400, QStringLiteral("Unknown action"));
    if (!isPost || !isWrite)
        return fail(405, QStringLiteral("Method not allowed for this action"));
    const auto body = bodyObject(request);
    if (!body)
        return fail(400, QStringLiteral("Body is not a JSON object"));
    const QString now = serverTime();

    if (action == QLatin1String("invite")) {
        const QString ownerId = memberText(*body, "owner_id").value_or(QString());
        // Lower case here matches the column's NOCASE collation, so the same address in other
        // letters meets the duplicate check.
        const QString email = memberText(*body, "member_email").value_or(QString()).toLower();
        const QString role = memberText(*body, "role").value_or(QString());
        if (ownerId.isEmpty() || !email.contains('@'))
            return fail(400, QStringLiteral("owner_id and member_email are required"));
        if (!isRole(role))
            return fail(400, QStringLiteral("الدور يجب أن يكون viewer أو editor أو manager"));
        const auto ownerEmail = userEmail(ownerId);
        if (!ownerEmail)
            return fail(404, QStringLiteral("المالك غير مسجل"));
        if (ownerEmail->compare(email, Qt::CaseInsensitive) == 0)
            return fail(400, QStringLiteral("لا يمكنك دعوة نفسك"));
        Transaction tx(_store);
        // Finds accepted members as well as open invitations. A declined or revoked one has had
        // its row deleted, so that address can be invited again. The table's UNIQUE (owner_id,
        // member_email) holds the same rule.
        if (_store.value(QStringLiteral("SELECT member_id FROM team_members WHERE owner_id = ? AND member_email = ?"),
                         {ownerId, email}))
            return fail(409, QStringLiteral("هذا البريد مدعو بالفعل"));
        const QSqlQuery insert =
            _store.run(QStringLiteral("INSERT INTO team_members (owner_id, member_email, role, status, created_at,"
                                      " updated_at) VALUES (?, ?, ?, 'pending', ?, ?)"),
                       {ownerId, email, role, now, now});
        const qint64 memberId = insert.lastInsertId().toLongLong();
        tx.commit();
        return ok(Json{{"member_id", memberId}}, QStringLiteral("تم إرسال الدعوة"));
    }

    // The three remaining actions all name an existing row, so member_id is checked once for them
    // here.
    const auto memberId = integer(*body, "member_id");
    if (!memberId)
        return fail(400, QStringLiteral("member_id is required"));

    if (action == QLatin1String("revoke")) {
        const QString ownerId = memberText(*body, "owner_id").value_or(QString());
        Transaction tx(_store);
        // The owner is part of the condition, so an id from another owner's team deletes nothing
        // and gets the same 404 as an id that does not exist. Open invitations can be revoked this
        // way too.
        const QSqlQuery removed = _store.run(
            QStringLiteral("DELETE FROM team_members WHERE member_id = ? AND owner_id = ?"), {*memberId, ownerId});
        if (removed.numRowsAffected() < 1)
            return fail(404, QStringLiteral("العضو غير موجود في فريقك"));
        tx.commit();
        return ok(Json::object(), QStringLiteral("تم إلغاء العضوية"));
    }

    // accept and decline: only the invited address may answer, and only while it is open.
    const QString userId = memberText(*body, "user_id").value_or(QString());
    const auto email = userEmail(userId);
    if (userId.isEmpty() || !email)
        return fail(404, QStringLiteral("المستخدم غير مسجل"));
    Transaction tx(_store);
    QSqlQuery invite =
        _store.run(QStringLiteral("SELECT member_email, status FROM team_members WHERE member_id = ?"), {*memberId});
    // A missing row, one already answered and one meant for another address all get the same
    // reply, so the caller cannot tell which it was. next() must succeed before the values are
    // read, hence the order of the tests.
    if (!invite.next() || invite.value(1).toString() != QLatin1String("pending") ||
        invite.value(0).toString().compare(*email, Qt::CaseInsensitive) != 0)
        return fail(404, QStringLiteral("الدعوة غير موجودة"));
    if (action == QLatin1String("accept")) {
        // Storing member_user_id with the status is what makes the row visible to memberRole and
        // to the workspaces list.
        _store.run(QStringLiteral("UPDATE team_members SET status = 'accepted', member_user_id = ?, updated_at = ?"
                                  " WHERE member_id = ?"),
                   {userId, now, *memberId});
        tx.commit();
        return ok(Json::object(), QStringLiteral("تم قبول الدعوة"));
    }
    // Declining leaves no trace: the row goes, and with it the bar to a new invitation.
    _store.run(QStringLiteral("DELETE FROM team_members WHERE member_id = ?"), {*memberId});
    tx.commit();
    return ok(Json::object(), QStringLiteral("تم رفض الدعوة"));
}

// One path serves all the push and pull files: the table gives the kind of rows and the direction,
// and the checks run in the same order for each, from the method to the membership, before any row
// is touched.
HttpResponse OfficeApi::sync(const HttpRequest &request, const QString &file)
{
    struct Endpoint {
        const char *file;
        // Used twice: as the entity name given to the store functions and as the key of the list
        // in a pull's answer, so changing it changes both.
        const char *rows;
        bool push;
    };
    static const Endpoint endpoints[] = {
        {"sync/push.php", "companies", true},         {"sync/pull.php", "companies", false},
        {"sync/accounts_push.php", "accounts", true}, {"sync/accounts_pull.php", "accounts", false},
        {"sync/tasks_push.php", "tasks", true},       {"sync/tasks_pull.php", "tasks", false},
    };
    // Points into the static table, so it stays valid after the loop. Null means that a file under
    // sync/ has no entry.
    const Endpoint *endpoint = nullptr;
    for (const Endpoint &e : endpoints) {
        if (file == QLatin1String(e.file))
            endpoint = &e;
    }
    if (!endpoint)
        return fail(404, QStringLiteral("Not found"));
    if (request.method != "POST")
        return fail(405, QStringLiteral("POST only"));
    const auto body = bodyObject(request);
    if (!body)
        return fail(400, QStringLiteral("Body is not a JSON object"));
    const QString userId = memberText(*body, "user_id").value_or(QString());
    if (userId.isEmpty())
        return fail(400, QStringLiteral("user_id is required"));
    // The header is optional, but when it is sent it must name the same user as the body.
    if (request.hasHeader("X-User-Id") && QString::fromUtf8(request.header("X-User-Id")) != userId)
        return fail(400, QStringLiteral("X-User-Id does not match user_id"));

    // Working in another owner's workspace needs an accepted membership there; a viewer only reads.
    const QString ownerId = memberText(*body, "workspace_owner_id").value_or(QString());
    // An empty workspace_owner_id, or the user's own id, means her own rows and needs no
    // membership. Otherwise any accepted role may pull, and a push is refused to a viewer.
    if (!ownerId.isEmpty() && ownerId != userId) {
        const auto role = memberRole(ownerId, userId);
        if (!role)
            return fail(403, QStringLiteral("لست عضواً في مساحة العمل هذه"));
        if (endpoint->push && *role == QLatin1String("viewer"))
            return fail(403, QStringLiteral("صلاحية عرض فقط — لا يمكن تعديل بيانات هذه المساحة"));
    }

    // Zero means not busy; any other value is itself the HTTP status to send. Standing after the
    // checks, it leaves a malformed or forbidden request its own error even while the server is
    // busy.
    if (const int busy = syncBusyStatus())
        return fail(busy, QStringLiteral("Server busy"));
    if (!endpoint->push) {
        // The time is taken before the rows are read, so a change stored meanwhile comes again.
        const QString now = serverTime();
        const QString since = memberText(*body, "last_sync_time").value_or(QString());
        return ok(Json{{"server_time", now.toStdString()},
                       {endpoint->rows,
                        pullRows(_store, QLatin1String(endpoint->rows), ownerId.isEmpty() ? userId : ownerId, since)}});
    }
    const auto changes = body->find("changes");
    if (changes == body->end() || !changes->is_array())
        return fail(400, QStringLiteral("changes must be a list"));
    const Json results =
        pushChanges(_store, *changes, QLatin1String(endpoint->rows), ownerId.isEmpty() ? userId : ownerId,
                    memberText(*body, "client_id").value_or(QString()));
    // Asked only after the changes have been handed over, so the client sees a failure for a push
    // that was already processed. That lets a test check what happens when the same push is sent
    // again.
    if (takeLostReply())
        return fail(500, QStringLiteral("reply lost"));
    return ok(Json{{"results", results}});
}

} // namespace stand_in
