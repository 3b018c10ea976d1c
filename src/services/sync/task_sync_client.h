#pragma once

#include "models/transaction_model.h"
#include "services/sync/sync_client.h"

namespace orlumo {

// Pushes and pulls to-do tasks: "sync/tasks_push.php" and "sync/tasks_pull.php", rows under "tasks".
class TaskSyncClient final : public SyncClient {
public:
    static constexpr const char *kWatermarkKey = "tasks_last_sync_time";

    explicit TaskSyncClient(SyncClientEnv env = {});

    QCoro::Task<SyncPushResult> pushTaskBatch(std::vector<SyncChange> changes) { return pushBatch(std::move(changes)); }
    QCoro::Task<bool> pushTaskChange(std::shared_ptr<TransactionModel> task, QString action, QString changeId)
    {
        return pushChange(std::move(task), std::move(action), std::move(changeId));
    }
    QCoro::Task<std::optional<SyncPullResult>> pullTasks() { return pull(); }

    // Keys: content, isDone, createdAt.
    static nlohmann::ordered_json _taskToSyncData(const TransactionModel &task);
    // now: the creation time of a row without created_at.
    static std::shared_ptr<TransactionModel> _taskFromSyncMap(const nlohmann::ordered_json &row,
                                                              const kovra::DateTime &now);

protected:
    nlohmann::ordered_json toSyncData(const SyncRecord &record) const override;
    std::shared_ptr<SyncRecord> fromSyncMap(const nlohmann::ordered_json &row) const override;
    RowReader rowReader() const override;
};

} // namespace orlumo
