/*
 * Keeps pushed records as versioned rows in SQLite and answers the changes of a push with a
 * status. A push first brings the tables up to date, then runs in one transaction: old change ids
 * are pruned, and the changes are taken in the order sent, so a later one sees the rows written by
 * an earlier one. An accepted change writes its row and its change id together; the id turns a
 * repeat into "duplicate", the row's version turns a stale edit into "conflict". The clock offset
 * in syncDaysAhead() moves both the acceptance times and the pruning limit.
 */
#include "sync_push.h"

#include "office_store.h"

#include <QDateTime>
#include <QSqlQuery>

#include <limits>

namespace stand_in {

// CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a column added later needs its
// own check and ALTER TABLE below as well as its place in the CREATE text.
void ensureSyncTables(OfficeStore &store)
{
    store.run(
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_rows (entity TEXT NOT NULL, owner_id TEXT NOT NULL,"
                       " record_id TEXT NOT NULL, row_version INTEGER NOT NULL, data TEXT, deleted INTEGER"
                       " NOT NULL DEFAULT 0, updated_at TEXT NOT NULL, PRIMARY KEY (entity, owner_id, record_id))"));
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_changes (change_id TEXT PRIMARY KEY,"
                             " record_id TEXT NOT NULL, accepted_at INTEGER NOT NULL DEFAULT 0)"));
    // When each change id was accepted; older data folders gain the column, their ids counting from now.
    bool hasAcceptedAt = false;
    for (QSqlQuery columns = store.run(QStringLiteral("PRAGMA table_info(sync_changes)")); columns.next();)
        hasAcceptedAt = hasAcceptedAt || columns.value(1).toString() == QLatin1String("accepted_at");
    if (!hasAcceptedAt) {
        store.run(QStringLiteral("ALTER TABLE sync_changes ADD COLUMN accepted_at INTEGER NOT NULL DEFAULT 0"));
        // Left at the default 0, the old ids would all lie before the pruning limit and go at the
        // next push.
        store.run(QStringLiteral("UPDATE sync_changes SET accepted_at = ?"),
                  {QDateTime::currentSecsSinceEpoch() + syncDaysAhead() * 86400});
    }
    // Must follow the ALTER TABLE above: an index on a missing column is an error.
    store.run(QStringLiteral("CREATE INDEX IF NOT EXISTS sync_changes_accepted ON sync_changes (accepted_at)"));
    // Which device wrote each row last; older data folders gain the column.
    bool hasWriter = false;
    for (QSqlQuery columns = store.run(QStringLiteral("PRAGMA table_info(sync_rows)")); columns.next();)
        hasWriter = hasWriter || columns.value(1).toString() == QLatin1String("written_by");
    // Rows from before the column get '', which matches no device, since pushChanges looks for a
    // writer only when clientId is not empty.
    if (!hasWriter)
        store.run(QStringLiteral("ALTER TABLE sync_rows ADD COLUMN written_by TEXT NOT NULL DEFAULT ''"));
}

// Handed out by reference so that a caller can set it; it lives as long as the process and starts
// again at 0.
qint64 &syncDaysAhead()
{
    static qint64 days = 0;
    return days;
}

namespace {

QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

Json pushChanges(OfficeStore &store, const Json &changes, const QString &entity, const QString &owner,
                 const QString &clientId)
{
    ensureSyncTables(store);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // With 31 days ahead, an id accepted at the real present is already a day past the 30-day
    // limit and is pruned.
    const qint64 acceptedAt = QDateTime::currentSecsSinceEpoch() + syncDaysAhead() * 86400;
    Json results = Json::array();
    Transaction tx(store);
    // Change ids past the window go as pushes come: the table holds about a month of changes.
    store.run(QStringLiteral("DELETE FROM sync_changes WHERE accepted_at < ?"),
              {acceptedAt - kChangeIdKeepDays * 86400});
    for (const Json &change : changes) {
        // Skipped without a result, so results can be shorter than changes: match them by
        // record_id, not by position.
        if (!change.is_object())
            continue;
        const QString recordId = textOf(change, "record_id");
        const QString changeId = textOf(change, "change_id");
        const QString action = textOf(change, "action");
        Json result{{"record_id", recordId.toStdString()}};
        const auto stored = store.value(QStringLiteral("SELECT row_version FROM sync_rows WHERE entity = ? AND"
                                                       " owner_id = ? AND record_id = ?"),
                                        {entity, owner, recordId});
        // 0 means no row yet, so a new record gets version 1.
        const qint64 storedVersion = stored ? stored->toLongLong() : 0;
        // A device whose earlier push was stored but whose answer never reached it sends the version it
        // knew before: its own newer row is no one else's change.
        const bool ownRow = stored && !clientId.isEmpty() &&
                            store
                                .value(QStringLiteral("SELECT 1 FROM sync_rows WHERE entity = ? AND owner_id = ? AND"
                                                      " record_id = ? AND written_by = ?"),
                                       {entity, owner, recordId, clientId})
                                .has_value();
        // The order of the tests matters: a known change id is a "duplicate" whatever its action,
        // and it reports the row's present version, which may be later than the one that change
        // made.
        if (recordId.isEmpty() || changeId.isEmpty()) {
            result["status"] = "error";
            result["message"] = "record_id and change_id are required";
        } else if (store.value(QStringLiteral("SELECT 1 FROM sync_changes WHERE change_id = ?"), {changeId})) {
            result["status"] = "duplicate";
            result["row_version"] = storedVersion;
        } else if (action != QLatin1String("create") && action != QLatin1String("update") &&
                   action != QLatin1String("delete")) {
            result["status"] = "error";
            result["message"] = "unknown action";
        } else {
            const auto rowVersion = change.find("row_version");
            // A missing or non-integer version counts as 1, which is older than any row changed
            // since its creation.
            const qint64 clientVersion =
                rowVersion != change.end() && rowVersion->is_number_integer() ? rowVersion->get<qint64>() : 1;
            // Stored 5, sent 3 by another device: conflict, with 5 in the answer. The change id is
            // not recorded, so it stays free for a new try. A "create" skips this test and
            // replaces the row.
            if (stored && action != QLatin1String("create") && clientVersion < storedVersion && !ownRow) {
                result["status"] = "conflict";
                result["server_row_version"] = storedVersion;
            } else if (storedVersion == std::numeric_limits<qint64>::max()) {
                result["status"] = "error";
                result["message"] = "row_version is at its largest";
            } else {
                // Cannot overflow, as the largest value was refused just above.
                const qint64 version = storedVersion + 1;
                const auto data = change.find("data");
                // Replaces the whole row, data included. A delete keeps the row with deleted = 1,
                // so its version goes on counting, and a later create or update sets deleted back
                // to 0.
                store.run(QStringLiteral("INSERT OR REPLACE INTO sync_rows (entity, owner_id, record_id, row_version,"
                                         " data, deleted, updated_at, written_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                          {entity, owner, recordId, version,
                           data != change.end() ? QString::fromStdString(data->dump()) : QString(),
                           action == QLatin1String("delete") ? 1 : 0, now, clientId});
                store.run(
                    QStringLiteral("INSERT INTO sync_changes (change_id, record_id, accepted_at) VALUES (?, ?, ?)"),
                    {changeId, recordId, acceptedAt});
                // A deleted row still counts as stored, so creating it again answers "updated".
                result["status"] = action == QLatin1String("delete") ? "deleted" : stored ? "updated" : "created";
                result["row_version"] = version;
                result["updated_at"] = now.toStdString();
            }
        }
        results.push_back(std::move(result));
    }
    tx.commit();
    return results;
}

} // namespace stand_in
