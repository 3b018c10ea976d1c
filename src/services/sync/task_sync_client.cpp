/*
 * Translates tasks between the local model and the JSON rows of the sync endpoints, while the base
 * class is handed the endpoint names, the row key and the watermark key. The static converters do
 * the work, and the overrides add the cast or the current time.
 */
#include "services/sync/task_sync_client.h"

namespace orlumo {

using Json = nlohmann::ordered_json;

TaskSyncClient::TaskSyncClient(SyncClientEnv env)
    : SyncClient(std::move(env), Files{QStringLiteral("sync/tasks_push.php"), QStringLiteral("sync/tasks_pull.php"),
                                       "tasks", QString::fromLatin1(kWatermarkKey)})
{
}

Json TaskSyncClient::_taskToSyncData(const TransactionModel &task)
{
    Json data = Json::object();
    data["content"] = task.content.toStdString();
    data["isDone"] = task.isDone;
    data["createdAt"] = task.createdAt.toIso8601().toStdString();
    return data;
}

std::shared_ptr<TransactionModel> TaskSyncClient::_taskFromSyncMap(const Json &row, const kovra::DateTime &now)
{
    using namespace sync_rows;
    auto task = std::make_shared<TransactionModel>();
    task->content = text(first(row, {"content"}));
    const auto done = row.find("isDone");
    // An isDone key that is present decides even when it is null; is_done is looked at only when
    // isDone is missing.
    task->isDone = done != row.end() ? flag(done->is_null() ? nullptr : &*done) : flag(first(row, {"is_done"}));
    // The push sends createdAt; only created_at is read back.
    task->createdAt = date(first(row, {"created_at"})).value_or(now);
    task->recordId = text(first(row, {"record_id"}));
    task->rowVersion = rowVersion(first(row, {"row_version", "rowVersion"}));
    task->updatedAt = date(first(row, {"updated_at"}));
    task->deletedAt = date(first(row, {"deleted_at"}));
    return task;
}

Json TaskSyncClient::toSyncData(const SyncRecord &record) const
{
    // The cast is unchecked, so the records given to this client must be TransactionModel objects.
    return _taskToSyncData(static_cast<const TransactionModel &>(record));
}

std::shared_ptr<SyncRecord> TaskSyncClient::fromSyncMap(const Json &row) const
{
    return _taskFromSyncMap(row, now());
}

SyncClient::RowReader TaskSyncClient::rowReader() const
{
    // The time is taken once, so all rows of one reader that lack created_at share it. The reader
    // captures no pointer to the client.
    return [at = now()](const Json &row) -> std::shared_ptr<SyncRecord> { return _taskFromSyncMap(row, at); };
}

} // namespace orlumo
