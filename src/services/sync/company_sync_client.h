/*
 * Gives the generic sync client its company face: typed push and pull calls that forward to the
 * base class, and overrides that supply the company mapping. The static mapping functions need no
 * client, so they can be called without an environment or a connection.
 */
#pragma once

#include "models/company.h"
#include "services/sync/sync_client.h"

namespace orlumo {

// Pushes and pulls companies: "sync/push.php" and "sync/pull.php", rows under "companies".
class CompanySyncClient final : public SyncClient {
public:
    // The constructor passes this key to the base client; under another name the sync time already
    // stored would no longer be found.
    static constexpr const char *kWatermarkKey = "companies_last_sync_time";

    explicit CompanySyncClient(SyncClientEnv env = {});

    QCoro::Task<SyncPushResult> pushCompanyBatch(std::vector<SyncChange> changes)
    {
        // The changes are moved along, so the coroutine owns them and the caller's list need not
        // outlive the call.
        return pushBatch(std::move(changes));
    }
    QCoro::Task<bool> pushCompanyChange(std::shared_ptr<Company> company, QString action, QString changeId)
    {
        return pushChange(std::move(company), std::move(action), std::move(changeId));
    }
    QCoro::Task<std::optional<SyncPullResult>> pullCompanies() { return pull(); }

    // Keys: name, ownerId, ownerPhone, ownerExtra, companyData, workers, companyAttachments, isArchived.
    static nlohmann::ordered_json _companyToSyncData(const Company &company);
    static std::shared_ptr<Company> _companyFromSyncMap(const nlohmann::ordered_json &row);

protected:
    nlohmann::ordered_json toSyncData(const SyncRecord &record) const override;
    std::shared_ptr<SyncRecord> fromSyncMap(const nlohmann::ordered_json &row) const override;
    RowReader rowReader() const override;
};

} // namespace orlumo
