#pragma once
// The three entity clients and their pull-and-apply services for one home, and the push and
// conflict-pull side the change queue drains through.

#include "services/sync/account_sync_service.h"
#include "services/sync/company_sync_service.h"
#include "services/sync/sync_run.h"
#include "services/sync/task_sync_service.h"

namespace orlumo {

class SyncClients final : public SyncRemote {
    // Set as the clients go: a request under way that comes back failed then resumes a drain, which must
    // not start another push or pull on a client half taken down. First, so that it outlives them.
    bool _closing = false;

public:
    SyncClients(SyncClientEnv client = {}, SyncApplyEnv apply = {});
    ~SyncClients() override;

    QCoro::Task<SyncPushResult> push(QString type, QString workspaceOwnerId, std::vector<SyncChange> changes) override;
    QCoro::Task<> pullAndApply(QString type) override;
    void forgetPulls() override;

    // The client of an entity ("company", "account", "task"), or nothing.
    SyncClient *clientFor(const QString &type);
    // Ends the open full sync's requests: those under way come back failed, no more go.
    void cancelRun();

    // The full sync under way, shared by the three clients; before them, so that it outlives them.
    SyncRun run;
    CompanySyncClient companies;
    AccountSyncClient accounts;
    TaskSyncClient tasks;
    CompanySyncService companySync;
    AccountSyncService accountSync;
    TaskSyncService taskSync;
};

} // namespace orlumo
