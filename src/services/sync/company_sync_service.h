#pragma once

#include "services/sync/company_sync_client.h"
#include "services/sync/pull_apply_service.h"

namespace orlumo {

// Brings the server's companies into the record store: the server's row wins by deletion, row
// version, then update time (a tie goes to the server); a newer local company is queued again
// when the server has never acknowledged it or it is more than one row version ahead.
class CompanySyncService final : public PullApplyService {
public:
    CompanySyncService(CompanySyncClient &client, SyncApplyEnv env = {});

    // 0 with sync off, -1 when the pull failed, else the rows written. A failing store write or queue
    // addition reaches the caller; the watermark then stays where it was.
    QCoro::Task<int> pullAndApplyCompanies();
    static bool _shouldUseServer(const Company &local, const Company &server) { return serverRowWins(local, server); }

private:
    CompanySyncClient &_client;
};

} // namespace orlumo
