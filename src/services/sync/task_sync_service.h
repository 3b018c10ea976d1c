#pragma once

#include "services/sync/pull_apply_service.h"
#include "services/sync/task_sync_client.h"

namespace orlumo {

// Brings the server's tasks into the record store by the rule of companies; a task whose local copy
// wins is always queued again, and the queue drains at once.
class TaskSyncService final : public PullApplyService {
public:
    TaskSyncService(TaskSyncClient &client, SyncApplyEnv env = {});

    // 0 with sync off, -1 when the pull failed, else the rows written. The watermark is stored once
    // every row is applied.
    QCoro::Task<int> pullAndApplyTasks();
    static bool _shouldUseServer(const TransactionModel &local, const TransactionModel &server)
    {
        return serverRowWins(local, server);
    }

private:
    TaskSyncClient &_client;
};

} // namespace orlumo
