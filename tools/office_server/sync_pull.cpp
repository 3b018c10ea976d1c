/*
 * Reads stored sync rows back for a pull and holds the switches that make the sync endpoints
 * misbehave on request. syncControl sets the switches, and the sync endpoints ask for them through
 * syncBusyStatus and takeLostReply. The busy status and the lost-reply count are kept in memory
 * for the whole process, so they start at 0 again with each start.
 */
#include "sync_pull.h"

#include "office_store.h"
#include "sync_push.h"

namespace stand_in {

namespace {

int &busy()
{
    static int status = 0;
    return status;
}

int &lostReplies()
{
    static int n = 0;
    return n;
}

} // namespace

// A row changed exactly at since is sent again, because the comparison includes equality; a client
// may get a row twice but does not miss one for sharing that time. Rows with equal times come in
// rowid order.
Json pullRows(OfficeStore &store, const QString &entity, const QString &owner, const QString &since)
{
    // The sync tables are not in the store's version 1 schema, so this has to come before the
    // query.
    ensureSyncTables(store);
    QSqlQuery rows = store.run(QStringLiteral("SELECT record_id, row_version, data, deleted, updated_at FROM sync_rows"
                                              " WHERE entity = ? AND owner_id = ? AND updated_at >= ?"
                                              " ORDER BY updated_at, rowid"),
                               // A null text would bind as NULL and match nothing.
                               {entity, owner, since.isEmpty() ? QStringLiteral("0") : since});
    Json out = Json::array();
    while (rows.next()) {
        Json row = Json::object();
        const bool deleted = rows.value(3).toInt() != 0;
        const QString data = rows.value(2).toString();
        // A deleted row, or one whose data is empty, unreadable or not an object, is still sent,
        // carrying just the fields added below.
        if (!deleted && !data.isEmpty()) {
            try {
                Json stored = Json::parse(data.toStdString());
                if (stored.is_object())
                    row = std::move(stored);
            } catch (const std::exception &) {
            }
        }
        const std::string updatedAt = rows.value(4).toString().toStdString();
        // The stored camelCase key stays, and a copy is added under the snake_case name.
        if (entity == QLatin1String("tasks") && row.contains("createdAt"))
            row["created_at"] = row["createdAt"];
        // Only a real boolean is turned into 1 or 0; with a value of another type no
        // is_daily_account is added here.
        if (entity == QLatin1String("accounts") && row.contains("isDailyAccount") && row["isDailyAccount"].is_boolean())
            row["is_daily_account"] = row["isDailyAccount"].get<bool>() ? 1 : 0;
        // Written after the stored object has been taken over, so the server's own columns win
        // over keys of the same name in the client's data.
        row["record_id"] = rows.value(0).toString().toStdString();
        row["row_version"] = rows.value(1).toLongLong();
        row["updated_at"] = updatedAt;
        if (deleted)
            row["deleted_at"] = updatedAt;
        out.push_back(std::move(row));
    }
    return out;
}

int syncBusyStatus()
{
    return busy();
}

// Each true answer uses up one lost reply: with lose_replies at 2, two pushes get true and the
// third gets false.
bool takeLostReply()
{
    if (lostReplies() <= 0)
        return false;
    --lostReplies();
    return true;
}

// A POST changes the switches and then reports them; any other method only reports.
HttpResponse syncControl(OfficeStore &store, const HttpRequest &request)
{
    ensureSyncTables(store);
    if (request.method == "POST") {
        // An unreadable body leaves this null, which then fails the busy check below and gets 400.
        Json body;
        try {
            body = request.json();
        } catch (const std::exception &) {
        }
        const bool setsLost = body.is_object() && body.contains("lose_replies");
        if (setsLost) {
            const Json lost = body.value("lose_replies", Json());
            if (!lost.is_number_integer() || lost.get<qint64>() < 0 || lost.get<qint64>() > 1000)
                return HttpResponse::json(Json{{"success", false}, {"message", "lose_replies must be 0 to 1000"}}, 400);
            lostReplies() = int(lost.get<qint64>());
        }
        const bool setsDays = body.is_object() && body.contains("days_ahead");
        if (setsDays) {
            const Json days = body.value("days_ahead", Json());
            if (!days.is_number_integer() || days.get<qint64>() < 0 || days.get<qint64>() > 3650)
                return HttpResponse::json(Json{{"success", false}, {"message", "days_ahead must be 0 to 3650"}}, 400);
            syncDaysAhead() = days.get<qint64>();
        }
        // busy may be left out only when another switch is given: {"lose_replies": 2} keeps the
        // present status, while {} is refused.
        if ((!setsLost && !setsDays) || body.contains("busy")) {
            const Json status = body.is_object() ? body.value("busy", Json()) : Json();
            // A missing or non-integer value becomes -1, which no allowed status matches.
            const int wanted = status.is_number_integer() ? status.get<int>() : -1;
            if (wanted != 0 && wanted != 429 && wanted != 503)
                return HttpResponse::json(Json{{"success", false}, {"message", "busy must be 0, 429 or 503"}}, 400);
            busy() = wanted;
        }
    }
    const auto accepted = store.value(QStringLiteral("SELECT COUNT(*) FROM sync_changes"));
    return HttpResponse::json(Json{{"success", true},
                                   {"busy", busy()},
                                   {"lose_replies", lostReplies()},
                                   {"days_ahead", syncDaysAhead()},
                                   {"accepted_changes", accepted ? accepted->toLongLong() : 0}});
}

} // namespace stand_in
