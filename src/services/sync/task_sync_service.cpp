#include "services/sync/task_sync_service.h"

#include "services/records/database_service.h"
#include "services/sync/sync_queue_service.h"
#include "utils/logging.h"

namespace orlumo {

TaskSyncService::TaskSyncService(TaskSyncClient &client, SyncApplyEnv env) : PullApplyService(env), _client(client) {}

QCoro::Task<int> TaskSyncService::pullAndApplyTasks()
{
    if (!syncOn())
        co_return 0;
    const auto pulled = co_await _client.pullTasks();
    if (!pulled || !stillFor(_client, *pulled))
        co_return -1;
    const auto lookup = lookupByRecordId(_env.database->getAllTransactions());
    const QSet<QString> restored = restoredWaiting(QStringLiteral("task"));
    int applied = 0;
    for (const auto &pulledRow : pulled->rows) {
        const auto row = std::static_pointer_cast<TransactionModel>(pulledRow);
        const QString id = row->recordId;
        if (lacksRecordId(*row, row->content) || restored.contains(id))
            continue;
        const auto local = lookup.value(id);
        if (local && !_shouldUseServer(*local, *row)) {
            qCDebug(lcSync).noquote() << QStringLiteral("✅ الاحتفاظ بالنسخة المحلية للمهمة ") + id;
            if (_env.queue)
                co_await _env.queue->addToQueue(QStringLiteral("update"), local->toMap(), id, QStringLiteral("task"),
                                                true);
            if (!stillFor(_client, *pulled))
                co_return -1;
            continue;
        }
        _env.database->upsertTransactionFromSync(row);
        ++applied;
    }
    storeWatermark(_client, *pulled);
    co_return applied;
}

} // namespace orlumo
