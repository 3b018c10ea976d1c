/*
 * Pulls the server's tasks and hands them to the shared slice-wise applying, together with two
 * callbacks: one chooses between the local and the server row, the other writes the chosen rows to
 * the database.
 */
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
    // A pull that came back but that stillFor refuses is reported as -1 too, and nothing of it is
    // applied.
    if (!pulled || !stillFor(_client, *pulled))
        co_return -1;
    const auto lookup = lookupByRecordId(_env.database->getAllTransactions());
    ApplySteps steps;
    steps.type = QStringLiteral("task");
    // Capturing lookup by reference holds because this coroutine awaits applyInSlices and so keeps
    // its locals until that is done.
    steps.decide = [&](const std::shared_ptr<SyncRecord> &pulledRow) {
        RowDecision decision;
        const auto row = std::static_pointer_cast<TransactionModel>(pulledRow);
        const auto local = lookup.value(row->recordId);
        if (local && !_shouldUseServer(*local, *row)) {
            qCDebug(lcSync).noquote() << QStringLiteral("✅ الاحتفاظ بالنسخة المحلية للمهمة ") + row->recordId;
            decision.queueLocal = local->toMap();
            decision.drainAfterQueueing = true;
            return decision;
        }
        return serverRowOver<TransactionModel>(QStringLiteral("task"), local, row,
                                               (local ? local : row)->content.left(40));
    };
    steps.store = [this](const std::vector<std::shared_ptr<SyncRecord>> &rows) {
        _env.database->upsertTransactionsFromSync(rowsAs<TransactionModel>(rows));
    };
    co_return co_await applyInSlices(_client, *pulled, std::move(steps));
}

} // namespace orlumo
