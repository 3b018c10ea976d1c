#pragma once

#include "models/account_model.h"
#include "services/sync/sync_client.h"

namespace orlumo {

// Pushes and pulls customer accounts and daily cash sheets: "sync/accounts_push.php" and
// "sync/accounts_pull.php", rows under "accounts".
class AccountSyncClient final : public SyncClient {
public:
    static constexpr const char *kWatermarkKey = "accounts_last_sync_time";

    explicit AccountSyncClient(SyncClientEnv env = {});

    QCoro::Task<SyncPushResult> pushAccountBatch(std::vector<SyncChange> changes)
    {
        return pushBatch(std::move(changes));
    }
    QCoro::Task<bool> pushAccountChange(std::shared_ptr<AccountModel> account, QString action, QString changeId)
    {
        return pushChange(std::move(account), std::move(action), std::move(changeId));
    }
    QCoro::Task<std::optional<SyncPullResult>> pullAccounts() { return pull(); }

    // Keys: name, totalDue, totalPaid, dueDate, items, lastModified, documents, isDailyAccount.
    static nlohmann::ordered_json _accountToSyncData(const AccountModel &account);
    // now: the dates of a row that has none.
    static std::shared_ptr<AccountModel> _accountFromSyncMap(const nlohmann::ordered_json &row,
                                                             const kovra::DateTime &now);

protected:
    nlohmann::ordered_json toSyncData(const SyncRecord &record) const override;
    std::shared_ptr<SyncRecord> fromSyncMap(const nlohmann::ordered_json &row) const override;
    RowReader rowReader() const override;
};

} // namespace orlumo
