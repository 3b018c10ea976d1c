// The role service's administration: moderator assignments, the registered users and the moderation
// requests, server first and the role boxes when it gives nothing.
#include "models/community_entries.h"
#include "models/user_role.h"
#include "services/community/role_management_service.h"
#include "services/server/api_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/record_dates.h"
#include "utils/text.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <map>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;

// A missing or unusable member and an empty text both come back as an empty string, so callers
// need one isEmpty() test. Where the difference matters, as for the warning in listModerators(),
// communityMemberId() is asked directly.
QString rowText(const Json &row, const char *key)
{
    return communityMemberId(row, key).value_or(QString());
}

// The handle itself is tested first: before initialize() the members are empty handles, and after
// dispose() they are closed ones. Both count as "no cache" for the callers.
bool boxOpen(const kovra::Box<kovra::Value> &box)
{
    return bool(box) && box.isOpen();
}

// Resumes on a later turn of the window's loop; never once context is gone.
QCoro::Task<> nextTurn(QObject *context)
{
    // The timer is a child of context and is destroyed with it. The QPointer then reads null, so
    // the cleanup after the wait never touches a deleted timer.
    QPointer<QTimer> turn = new QTimer(context);
    turn->setSingleShot(true);
    turn->start(0);
    co_await qCoro(turn.data()).waitForTimeout();
    if (turn)
        turn->deleteLater();
}

// Work on the window's thread in slices: a turn of the loop once a slice has taken this long.
constexpr qint64 kSliceNs = 12'000'000;
// The most entries given to one putAll(), which runs without a pause; the loop gets its turn
// between two such batches.
constexpr std::size_t kWriteChunk = 400;

// Milliseconds since the epoch, for sorting only. A value that is not a string, or a string that
// does not parse, gives the fallback. Both callers pass the current time, so an undated entry
// sorts as if it had happened just now.
qint64 whenOr(const Json &value, qint64 fallback)
{
    if (!value.is_string())
        return fallback;
    const auto parsed = parseIsoDateTime(QString::fromStdString(value.get<std::string>()));
    return parsed ? parsed->toQDateTime().toMSecsSinceEpoch() : fallback;
}

} // namespace

// Drops the fromServer flag. A caller that must tell "no moderators" from "the server did not
// answer" needs listModerators().
QCoro::Task<std::vector<std::shared_ptr<UserPermissions>>> RoleManagementService::getAllModerators()
{
    auto listing = listModerators();
    ModeratorsListing listed = co_await std::move(listing);
    co_return std::move(listed.moderators);
}

QCoro::Task<RoleManagementService::ModeratorsListing> RoleManagementService::listModerators()
{
    // The fallback is gathered before the request is sent, so it shows the box as it was then, not
    // as it may have become during the wait. With the box closed the server is not asked at all.
    std::vector<std::shared_ptr<UserPermissions>> local;
    if (!_permissionsBox || !_permissionsBox.isOpen())
        co_return ModeratorsListing{local, false};
    for (const auto &record : _permissionsBox.values())
        if (record && record->role == UserRole::moderator)
            local.push_back(record);
    // The server's list is the truth when it answers, an empty one included: the local records stand in
    // only when it gives none, so both tabs show what the server decided.
    auto fetching = api().fetchTutorialModerators();
    const std::optional<QList<Json>> answered = co_await std::move(fetching);
    // Only a missing answer takes the local records. An empty answer goes on, leaves the loops
    // below with nothing to do, and returns an empty list with fromServer true.
    if (!answered)
        co_return ModeratorsListing{local, false};
    const QList<Json> &rows = *answered;
    // One user's rows folded together, as the server sends one row for each category. The time is
    // that of the last row whose date parses, while the assigner is simply that of the last row.
    // Rows (7, "A", dated, by 1) and (7, "B", undated, no assigner) give names A and B, the first
    // row's time and "system".
    struct Gathered {
        QStringList names;
        std::optional<kovra::DateTime> at;
        QString by;
    };
    // The map sorts by user id, so this list keeps the order in which users first appear in the
    // answer. An id is added only when its map entry is created, which keeps it free of
    // duplicates.
    std::vector<QString> order;
    std::map<QString, Gathered> users;
    for (const Json &row : rows) {
        const QString user = rowText(row, "user_id");
        const QString name = rowText(row, "category_name");
        // A row without a user or a category name adds nothing. Just the case of a user_id that is
        // present but unusable is logged, since the row then names someone who will be absent from
        // the list.
        if (user.isEmpty() || name.isEmpty()) {
            if (row.is_object() && row.contains("user_id") && !communityMemberId(row, "user_id"))
                qCWarning(lcRoles).noquote()
                    << "⚠️ Moderator row skipped: its user_id is " + QString::fromStdString(row["user_id"].dump());
            continue;
        }
        auto [it, added] = users.try_emplace(user);
        if (added)
            order.push_back(user);
        it->second.names << name;
        if (const auto at = row.find("assigned_at"); at != row.end() && at->is_string())
            if (const auto parsed = parseIsoDateTime(QString::fromStdString(at->get<std::string>())))
                it->second.at = *parsed;
        it->second.by = communityMemberId(row, "assigned_by").value_or(QStringLiteral("system"));
    }
    std::vector<std::shared_ptr<UserPermissions>> out;
    for (const QString &user : order) {
        const Gathered &g = users[user];
        // A user none of whose rows had a readable date gets the current time. The empty test on
        // the assigner catches a row whose assigned_by is an empty text, which value_or() above
        // lets through.
        out.push_back(std::make_shared<UserPermissions>(user, UserRole::moderator, g.names, g.at.value_or(now()),
                                                        g.by.isEmpty() ? QStringLiteral("system") : g.by));
    }
    co_return ModeratorsListing{out, true};
}

// Checks permission, box and signed-in user, turns the values into category names, assigns them on
// the server, and only then writes the local record. So a failed assignment leaves the local
// record as it was. approveModerationRequest() relies on this method for its grants.
QCoro::Task<bool> RoleManagementService::assignModerator(QString userId, QStringList categoryIdsOrNames)
{
    _lastAdminMessage.clear();
    if (!canManageCategories()) {
        qCDebug(lcRoles).noquote() << "❌ Cannot manage categories - permission denied";
        co_return false;
    }
    if (!_permissionsBox || !_permissionsBox.isOpen()) {
        qCDebug(lcRoles).noquote() << "❌ Permissions box is null";
        co_return false;
    }
    const std::optional<User> admin = signedInUser();
    if (!admin) {
        qCDebug(lcRoles).noquote() << "❌ No current user found";
        co_return false;
    }
    QStringList names;
    for (const QString &value : categoryIdsOrNames) {
        QString name = value;
        // With an active category of id "3" named "Network", the value "3" becomes "Network". If
        // no active category has that id, "3" itself is sent as a category name, which is why
        // approveModerationRequest() filters its ids first.
        for (const auto &category : _categories)
            if (category->isActive && category->id == value) {
                if (!category->name.isEmpty())
                    name = category->name;
                break;
            }
        // Duplicates are looked for after the ids have become names, so "3" and "Network" together
        // give one assignment. Trimming serves the blank test only; the name is kept with its
        // spaces.
        if (!name.trimmed().isEmpty() && !names.contains(name))
            names << name;
    }
    if (names.isEmpty()) {
        qCDebug(lcRoles).noquote() << "❌ No valid categories to assign";
        _lastAdminMessage = _tr("لا توجد أقسام صالحة للتعيين", "No valid categories to assign");
        co_return false;
    }
    // One after another: a failure stops the rest, and what the server already took stays there.
    for (const QString &name : names) {
        // admin is a copy made before the first wait, so every call and the record below name the
        // same administrator even if the session changes meanwhile.
        auto assigning = api().assignTutorialModerator(admin->id, userId, name);
        if (!co_await std::move(assigning)) {
            qCDebug(lcRoles).noquote() << "❌ Failed to assign moderator on server";
            _lastAdminMessage = _tr("تعذر تعيين المشرف على الخادم", "The server did not assign the moderator");
            co_return false;
        }
    }
    // This record replaces the one stored for the user. It holds exactly the names of this call;
    // categories from an earlier record are not merged in.
    auto record = std::make_shared<UserPermissions>(userId, UserRole::moderator, names, now(), admin->id);
    _permissionsBox.put(userId, record);
    // Asked after the waits, since the session may have changed during them. When the assigned
    // user is the one signed in, the permission questions must answer from the new record at once
    // and the listeners must hear of it; for anybody else the box entry is enough.
    if (stillSignedIn(userId)) {
        adopt(record);
        emit changed();
    }
    co_return true;
}

QCoro::Task<bool> RoleManagementService::removeModerator(QString userId)
{
    if (!canManageCategories() || !_permissionsBox || !_permissionsBox.isOpen())
        co_return false;
    const std::optional<User> admin = signedInUser();
    if (!admin)
        co_return false;
    // Read before the wait and used only if the server gives no list.
    const std::shared_ptr<UserPermissions> record = _permissionsBox.get(userId);
    // The server's own rows name every category the user moderates, those assigned on other machines
    // included; without them, the local record's.
    QStringList names;
    auto listing = api().fetchTutorialModerators();
    const std::optional<QList<Json>> rows = co_await std::move(listing);
    for (const Json &row : rows.value_or(QList<Json>()))
        if (rowText(row, "user_id") == userId) {
            const QString name = rowText(row, "category_name");
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
    // The test is on the missing answer, not on empty names. If the server answers and lists
    // nothing for this user, no removal is sent and just the local record goes.
    if (!rows && record)
        names = record->categories;
    // Stops at the first failure with the local record whole, though earlier names are already
    // gone from the server. Calling again asks for the list anew, so only the remaining categories
    // are then removed.
    for (const QString &name : names) {
        auto removing = api().removeTutorialModerator(admin->id, userId, name);
        if (!co_await std::move(removing)) {
            qCDebug(lcRoles).noquote() << "❌ Failed to remove moderator on server: " + userId;
            _lastAdminMessage = _tr("تعذر إزالة المشرف من الخادم", "The server did not remove the moderator");
            co_return false;
        }
    }
    _permissionsBox.deleteKey(userId);
    // The session is checked again here because the requests above may have outlasted it.
    if (stillSignedIn(userId))
        _makeUserRegular(userId);
    qCDebug(lcRoles).noquote() << "✅ Removed moderator: " + userId;
    co_return true;
}

// Drops the fromServer flag; with an empty result a caller cannot tell from this method whether
// the server was reached.
QCoro::Task<QList<Json>> RoleManagementService::getAllUsers()
{
    auto listing = listUsers();
    UsersListing listed = co_await std::move(listing);
    co_return std::move(listed.users);
}

// Returns the server's rows as they came and refreshes the users box on the way. Without them it
// builds the list from that box and adds each person's role from the permissions box, so role,
// isAdmin and isModerator are computed here only for cached entries.
QCoro::Task<RoleManagementService::UsersListing> RoleManagementService::listUsers()
{
    QList<Json> out;
    std::exception_ptr failure;
    try {
        auto fetching = api().getAllUsers();
        const QList<Json> rows = co_await std::move(fetching);
        // This fetch has no separate "no answer" value, so an empty list is treated as one and the
        // cache is used. The moderator and request lists differ: there an empty answer stands.
        if (!rows.isEmpty()) {
            if (boxOpen(_usersBox)) {
                // Only entries that changed are written, in batches: a community of thousands lists
                // mostly the same people every time. The window gets its turns in between.
                QPointer<RoleManagementService> self(this);
                std::vector<std::pair<kovra::Key, kovra::Value>> changed;
                QElapsedTimer slice;
                slice.start();
                for (const Json &row : rows) {
                    // Tested before each row, so a slice overruns by the work of one row at most.
                    if (slice.nsecsElapsed() > kSliceNs) {
                        co_await nextTurn(this);
                        // During the turn the service may have been destroyed or dispose() may
                        // have closed the box. self is tested first because no member may be
                        // touched once it is null. The rows live in this coroutine's frame, so
                        // they can still be returned; only the caching ends early.
                        if (!self || !boxOpen(_usersBox))
                            co_return UsersListing{rows, true};
                        slice.restart();
                    }
                    const auto id = communityMemberId(row, "id");
                    // Without a usable id there is no key to store the entry under. The row is
                    // left out of the cache alone and still reaches the caller in rows.
                    if (!id || id->isEmpty()) {
                        const QString shown = row.is_object() && row.contains("id")
                                                  ? QString::fromStdString(row["id"].dump())
                                                  : QStringLiteral("(none)");
                        qCWarning(lcRoles).noquote()
                            << "⚠️ Error caching user " + shown + ": the id is not a text or a whole number";
                        continue;
                    }
                    // The catch is inside the loop so that one row that cannot be converted or
                    // compared costs only its own cache entry.
                    try {
                        kovra::Value entry(registeredUserEntryFromRow(row, now()));
                        if (!(_usersBox.get(*id) == entry))
                            changed.emplace_back(kovra::Key(*id), std::move(entry));
                    } catch (const std::exception &e) {
                        qCDebug(lcRoles).noquote()
                            << "⚠️ Error caching user " + *id + ": " + QString::fromUtf8(e.what());
                    }
                }
                for (std::size_t from = 0; from < changed.size(); from += kWriteChunk) {
                    if (from > 0) {
                        co_await nextTurn(this);
                        if (!self || !boxOpen(_usersBox))
                            co_return UsersListing{rows, true};
                    }
                    try {
                        // The min() keeps the last batch inside the vector. With 1000 changed
                        // entries the batches are 0 to 400, 400 to 800 and 800 to 1000, with a
                        // turn of the loop before the second and the third. A batch that throws is
                        // logged and the next one is still tried.
                        const auto to = changed.begin() + qint64(std::min(changed.size(), from + kWriteChunk));
                        _usersBox.putAll(
                            std::vector<std::pair<kovra::Key, kovra::Value>>(changed.begin() + qint64(from), to));
                    } catch (const std::exception &e) {
                        qCDebug(lcRoles).noquote() << "⚠️ Error caching users: " + QString::fromUtf8(e.what());
                    }
                }
            }
            co_return UsersListing{rows, true};
        }
        qCDebug(lcRoles).noquote() << "⚠️ Server fetch failed, using local data...";
        if (!boxOpen(_usersBox))
            co_return UsersListing{out, false};
        // Read once, so that all undated entries get the same time and the stable sort leaves them
        // in the box's order.
        const qint64 nowMs = ctx().clock().nowMs();
        std::vector<std::pair<qint64, Json>> listed;
        for (const kovra::Value &stored : _usersBox.values()) {
            if (!stored.isMap())
                continue;
            Json entry = stored.toJson();
            const auto active = entry.find("isActive");
            // An entry is listed only when isActive is present, boolean and true; a missing or
            // differently typed flag leaves the person out.
            if (active == entry.end() || !active->is_boolean() || !active->get<bool>())
                continue;
            const QString id = rowText(entry, "id");
            const auto record = (_permissionsBox && _permissionsBox.isOpen() && !id.isEmpty())
                                    ? _permissionsBox.get(id)
                                    : std::shared_ptr<UserPermissions>();
            // These three members overwrite whatever the cached entry held, because the
            // permissions box is the local source for roles. Someone without a record there gets
            // the ordinary user label and both flags false.
            entry["role"] = (record ? displayLabel(record->role) : QStringLiteral("مستخدم")).toStdString();
            entry["isAdmin"] = record && record->role == UserRole::admin;
            entry["isModerator"] = record && record->role == UserRole::moderator;
            const qint64 when = whenOr(entry.value("lastLogin", Json()), nowMs);
            listed.emplace_back(when, std::move(entry));
        }
        // Latest login first. Entries without a readable lastLogin took the current time, so they
        // come before everyone whose login lies in the past.
        std::stable_sort(listed.begin(), listed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (auto &[when, entry] : listed)
            out.append(std::move(entry));
    } catch (...) {
        failure = std::current_exception();
    }
    // Anything thrown above and not caught on the way ends here as an empty list with fromServer
    // false, so callers see no exception from the listing.
    if (failure) {
        qCDebug(lcRoles).noquote() << "❌ Error getting users: " + exceptionText(failure);
        co_return UsersListing{};
    }
    co_return UsersListing{out, false};
}

QCoro::Task<QList<Json>> RoleManagementService::getPendingModerationRequests()
{
    auto listing = listPendingModerationRequests();
    RequestsListing listed = co_await std::move(listing);
    co_return std::move(listed.requests);
}

// On an answer the requests box is brought in line with the server and the rows are returned
// unchanged. Without one, the box's pending entries are returned, oldest first.
QCoro::Task<RoleManagementService::RequestsListing> RoleManagementService::listPendingModerationRequests()
{
    QList<Json> out;
    std::exception_ptr failure;
    try {
        // The server's answer is the truth, an empty one included: a request another administrator
        // reviewed must not come back from this device's cache. Only a failed fetch falls back to it.
        auto fetching = api().fetchPendingModerationRequests();
        const std::optional<QList<Json>> answered = co_await std::move(fetching);
        if (answered) {
            const QList<Json> &rows = *answered;
            if (boxOpen(_requestsBox)) {
                // What the server lists replaces the pending entries kept here; the entries that did
                // not change are not written again, and the rest goes in one batch each way.
                std::vector<std::pair<kovra::Key, kovra::Value>> changed;
                QSet<QString> listed;
                for (const Json &row : rows) {
                    const auto id = row.find("id");
                    // A row is cached when it has a usable id, or has no id at all but names a
                    // userId. An id that is present but unusable is refused even if there is a
                    // userId. Skipped rows are still returned to the caller.
                    if (id != row.end() && !communityIdText(*id)) {
                        qCWarning(lcRoles).noquote()
                            << "⚠️ Moderation request not cached: its id is " + QString::fromStdString(id->dump());
                        continue;
                    }
                    if (id == row.end() && !communityMemberId(row, "userId")) {
                        qCWarning(lcRoles).noquote() << "⚠️ Moderation request not cached: no id and no userId";
                        continue;
                    }
                    const QString key = moderationRequestCacheKey(row, ctx().clock().nowMs());
                    // Noted before the comparison, so that an unchanged entry counts as listed
                    // too; otherwise the sweep below would delete it.
                    listed.insert(key);
                    kovra::Value entry(moderationRequestEntry(row));
                    if (!(_requestsBox.get(key) == entry))
                        changed.emplace_back(kovra::Key(key), std::move(entry));
                }
                // Keys are collected first and deleted after the walk, so the box is not changed
                // while its keys are gone through. Listed keys are never in here, so the deletion
                // and the write below cannot touch the same entry.
                std::vector<kovra::Key> gone;
                for (const kovra::Key &key : _requestsBox.keys()) {
                    if (listed.contains(key.toString()))
                        continue;
                    const kovra::Value stored = _requestsBox.get(key);
                    // Only pending entries are swept. One marked approved or rejected stays when
                    // the server no longer lists it, as the record of a review made here.
                    if (stored.isMap() && stored.value(QStringLiteral("status")).stringOr() == QLatin1String("pending"))
                        gone.push_back(key);
                }
                if (!gone.empty())
                    _requestsBox.deleteAll(gone);
                if (!changed.empty())
                    _requestsBox.putAll(changed);
            }
            co_return RequestsListing{rows, true};
        }
        qCDebug(lcRoles).noquote() << "⚠️ Server fetch failed, using local data...";
        if (!boxOpen(_requestsBox))
            co_return RequestsListing{out, false};
        const qint64 nowMs = ctx().clock().nowMs();
        std::vector<std::pair<qint64, Json>> listed;
        for (const kovra::Value &stored : _requestsBox.values()) {
            if (!stored.isMap() || stored.value(QStringLiteral("status")).stringOr() != QLatin1String("pending"))
                continue;
            Json entry = stored.toJson();
            const qint64 when = whenOr(entry.value("requestedAt", Json()), nowMs);
            listed.emplace_back(when, std::move(entry));
        }
        // Oldest request first, the opposite of the users list. Undated ones took the current time
        // and so come after all requests made in the past.
        std::stable_sort(listed.begin(), listed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto &[when, entry] : listed)
            out.append(std::move(entry));
    } catch (...) {
        failure = std::current_exception();
    }
    // This covers the cache work as well as the fetch: an exception while the box is being updated
    // also gives an empty list with fromServer false.
    if (failure) {
        qCDebug(lcRoles).noquote() << "❌ Error getting moderation requests: " + exceptionText(failure);
        co_return RequestsListing{};
    }
    co_return RequestsListing{out, false};
}

namespace {

// The server's id of a cached request: the key itself, or, for a key made locally, the entry's id.
std::optional<qint64> serverIdOf(const QString &key, const Json &entry)
{
    // An underscore marks a key made locally. Key "42" gives 42; a key such as "a_b" gives the
    // entry's own id if that is an integer, else nothing. Nothing means the reviews below skip
    // their server step.
    if (key.contains(QLatin1Char('_'))) {
        const auto id = entry.find("id");
        if (id != entry.end() && id->is_number_integer())
            return id->get<qint64>();
        return std::nullopt;
    }
    bool good = false;
    const qint64 id = key.toLongLong(&good, 10);
    return good ? std::optional<qint64>(id) : std::nullopt;
}

// Ids that read as whole numbers become JSON numbers and the rest stay text: "3" and "net" give
// [3, "net"]. A number too large for 64 bits fails to parse and stays text as well.
Json idList(const QStringList &ids)
{
    Json out = Json::array();
    for (const QString &id : ids) {
        bool good = false;
        const qint64 n = id.toLongLong(&good, 10);
        out.push_back(good ? Json(n) : Json(id.toStdString()));
    }
    return out;
}

} // namespace

// The common end of an approval or rejection that the server answered with a refusal. Nothing is
// marked as reviewed, and on any status but the two below the cached request stays pending.
RoleManagementService::ReviewOutcome RoleManagementService::refusedReview(const QString &requestKey,
                                                                          const ApiService::CommunityWrite &answer)
{
    qCDebug(lcRoles).noquote() << "⚠️ The server refused the review of " + requestKey + ": " + answer.message;
    // A request the server no longer holds as pending is not pending here either.
    if ((answer.statusCode == 404 || answer.statusCode == 409) && boxOpen(_requestsBox)) {
        // Read again rather than passed in, as the entry may have changed while the server was
        // being asked. One already marked as reviewed is kept.
        const kovra::Value stored = _requestsBox.get(requestKey);
        if (stored.isMap() && stored.value(QStringLiteral("status")).stringOr() == QLatin1String("pending"))
            _requestsBox.deleteKey(requestKey);
    }
    _lastAdminMessage = answer.message.isEmpty()
                            ? _tr("لم يقبل الخادم المراجعة", "The server did not accept the review")
                            : reasonOf(answer);
    return ReviewOutcome::refused;
}

// The order is server approval, then the assignment, then the mark on the cached entry. Done needs
// both server steps; localOnly means that the assignment was taken but the approval was not. The
// cached entry is required, because it is what names the user.
QCoro::Task<RoleManagementService::ReviewOutcome>
RoleManagementService::approveModerationRequest(QString requestKey, QStringList categoryIds)
{
    _lastAdminMessage.clear();
    const std::optional<User> admin = signedInUser();
    if (!canManageCategories() || !admin)
        co_return ReviewOutcome::failed;
    qCDebug(lcRoles).noquote() << "🔄 Approving moderation request on server...";
    // A closed box gives an empty Value, which fails the isMap() test below, so it is reported
    // like a request that is not there.
    const kovra::Value stored = boxOpen(_requestsBox) ? _requestsBox.get(requestKey) : kovra::Value();
    if (!stored.isMap()) {
        qCDebug(lcRoles).noquote() << "⚠️ Request not found in local cache";
        _lastAdminMessage = _tr("الطلب غير موجود", "The request was not found");
        co_return ReviewOutcome::failed;
    }
    Json entry = stored.toJson();
    const std::optional<QString> userId = communityMemberId(entry, "userId");
    if (!userId || userId->isEmpty()) {
        qCWarning(lcRoles).noquote() << "❌ Moderation request " + requestKey + " names no user";
        _lastAdminMessage = _tr("الطلب لا يحدد المستخدم", "The request names no user");
        co_return ReviewOutcome::failed;
    }
    // Only real categories are granted: an id that names no active category would become a category
    // of that name on the server.
    QStringList granted;
    for (const QString &id : std::as_const(categoryIds))
        if (getCategoryById(id) && !granted.contains(id))
            granted << id;
    if (granted.isEmpty()) {
        qCDebug(lcRoles).noquote() << "❌ No valid categories to assign";
        _lastAdminMessage = _tr("لا توجد أقسام صالحة للتعيين", "No valid categories to assign");
        co_return ReviewOutcome::failed;
    }
    categoryIds = granted;
    const std::optional<qint64> serverId = serverIdOf(requestKey, entry);
    bool approvedOnServer = false;
    if (serverId) {
        auto approving = api().approveModerationRequestDetailed(*serverId, admin->id);
        const ApiService::CommunityWrite answer = co_await std::move(approving);
        approvedOnServer = answer.success;
        // Three ways on: success continues, a refusal ends here, and no answer continues with
        // approvedOnServer false towards a local approval. A request without a server id takes
        // that last way too.
        if (!answer.success && answer.answered) {
            // The server said no (another administrator reviewed it, say): nothing is granted here.
            co_return refusedReview(requestKey, answer);
        }
    }
    if (!approvedOnServer)
        qCDebug(lcRoles).noquote() << "⚠️ Server approval failed, trying local approval...";
    // This still needs the server, once for each category, even when the approval itself stays
    // local. The call also clears _lastAdminMessage, so this method's own texts have to be set
    // after it.
    auto assigning = assignModerator(*userId, categoryIds);
    const bool assigned = co_await std::move(assigning);
    // Neither step succeeded, so the entry is left pending and can be approved again. The message
    // set by assignModerator() stands.
    if (!assigned && !approvedOnServer)
        co_return ReviewOutcome::failed;
    entry["status"] = "approved";
    entry["reviewedBy"] = admin->id.toStdString();
    entry["reviewedAt"] = now().toLocal().toIso8601().toStdString();
    entry["approvedCategories"] = idList(categoryIds);
    // The box is checked again because it may have been closed during the waits. The entry is
    // written before the assignment's result is looked at: once the server has approved, the
    // request must leave the pending list even if the assignment failed.
    if (boxOpen(_requestsBox))
        _requestsBox.put(requestKey, kovra::Value::fromJson(entry));
    if (!assigned) {
        // The server approved, but did not take the assignment: the user is not a moderator yet.
        _lastAdminMessage = _tr("تمت الموافقة على الطلب لكن تعذر تعيين المشرف",
                                "The request was approved but the moderator could not be assigned");
        co_return ReviewOutcome::failed;
    }
    if (approvedOnServer)
        co_return ReviewOutcome::done;
    qCDebug(lcRoles).noquote() << "✅ Approved moderation request locally: " + requestKey;
    _lastAdminMessage = _tr("تمت الموافقة على هذا الجهاز فقط؛ لم يقبلها الخادم",
                            "Approved on this device only; the server did not accept it");
    co_return ReviewOutcome::localOnly;
}

// Unlike an approval, this needs no cached entry while the server can be reached, since the key
// alone can give the server's id. The entry is needed only to mark the rejection on this device.
QCoro::Task<RoleManagementService::ReviewOutcome> RoleManagementService::rejectModerationRequest(QString requestKey,
                                                                                                 QString reason)
{
    _lastAdminMessage.clear();
    const std::optional<User> admin = signedInUser();
    if (!canManageCategories() || !admin)
        co_return ReviewOutcome::failed;
    qCDebug(lcRoles).noquote() << "🔄 Rejecting moderation request on server...";
    const kovra::Value stored = boxOpen(_requestsBox) ? _requestsBox.get(requestKey) : kovra::Value();
    // The empty object lets serverIdOf() work without a cached entry: a numeric key still gives
    // its id, and a locally made one gives nothing.
    const Json entry = stored.isMap() ? stored.toJson() : Json::object();
    const std::optional<qint64> serverId = serverIdOf(requestKey, entry);
    bool rejectedOnServer = false;
    if (serverId) {
        auto rejecting = api().rejectModerationRequestDetailed(*serverId, admin->id, reason);
        const ApiService::CommunityWrite answer = co_await std::move(rejecting);
        rejectedOnServer = answer.success;
        if (!answer.success && answer.answered)
            co_return refusedReview(requestKey, answer);
    }
    // Works on a copy, as entry is const, and keeps every member of the request besides the four
    // it sets. The changed status takes it out of the pending list built from the cache.
    const auto mark = [&] {
        Json marked = entry;
        marked["status"] = "rejected";
        marked["reviewedBy"] = admin->id.toStdString();
        marked["reviewedAt"] = now().toLocal().toIso8601().toStdString();
        marked["rejectionReason"] = reason.toStdString();
        _requestsBox.put(requestKey, kovra::Value::fromJson(marked));
    };
    if (rejectedOnServer) {
        if (stored.isMap())
            mark();
        co_return ReviewOutcome::done;
    }
    qCDebug(lcRoles).noquote() << "⚠️ Server rejection failed, rejecting locally...";
    // With no server answer and no entry to mark, the rejection would be recorded nowhere, so it
    // is reported as failed rather than local.
    if (!stored.isMap()) {
        _lastAdminMessage = _tr("تعذر رفض الطلب", "The request could not be rejected");
        co_return ReviewOutcome::failed;
    }
    mark();
    qCDebug(lcRoles).noquote() << "✅ Rejected moderation request locally: " + requestKey;
    _lastAdminMessage = _tr("تم الرفض على هذا الجهاز فقط؛ لم يقبله الخادم",
                            "Rejected on this device only; the server did not accept it");
    co_return ReviewOutcome::localOnly;
}

// Needs a signed-in user but no permission, since people without a role are the ones who ask.
// Nothing is put in the requests box and lastAdminMessage() is not set; the server's result is all
// the caller gets.
QCoro::Task<bool> RoleManagementService::submitModerationRequest(QString message, QStringList categoryIds)
{
    const std::optional<User> user = signedInUser();
    if (!user)
        co_return false;
    auto submitting = api().submitModerationRequest(user->id, message, idList(categoryIds));
    co_return co_await std::move(submitting);
}

} // namespace orlumo
