#pragma once

#include "services/sync/account_sync_client.h"
#include "services/sync/pull_apply_service.h"

namespace orlumo {

// Brings the server's accounts into the record store: deletion, row version, then update time (the
// last change time when there is none); a tie goes to the side with more items, or with equal items
// to the server when its amounts add up to at least the local ones. A local account that wins is
// always queued again, and the queue drains at once.
class AccountSyncService final : public PullApplyService {
public:
    AccountSyncService(AccountSyncClient &client, SyncApplyEnv env = {});

    QCoro::Task<int> pullAndApplyAccounts();
    static bool _resolveConflict(const AccountModel &local, const AccountModel &server);
    // Writes a line when the counts changed and agree.
    void _updateCounts(int localCount, int pulledCount);

private:
    AccountSyncClient &_client;
    int _lastLocalCount = -1;
    int _lastPulledCount = -1;
};

} // namespace orlumo
