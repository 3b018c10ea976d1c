#pragma once
// What the three pull-and-apply services share: their neighbours and the local lookup by record id.

#include "models/company.h"
#include "services/records/database_neighbours.h"
#include "services/sync/sync_client.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class DatabaseService;
class SyncQueueService;

// Fetches a company's attachments that live on the server into the local folder (nothing when the
// company is not stored).
class CompanyAttachmentDownloads {
public:
    virtual ~CompanyAttachmentDownloads() = default;
    virtual QCoro::Task<> downloadForCompanyRecordId(QString recordId) = 0;
};

// Unset members get the application's own; without downloads nothing is fetched; without a sync
// switch the setting decides.
struct SyncApplyEnv {
    DatabaseService *database = nullptr;
    SyncSwitch *syncSwitch = nullptr;
    SyncQueueService *queue = nullptr;
    SyncAcknowledgements *acknowledgements = nullptr;
    CompanyAttachmentDownloads *downloads = nullptr;

    // Fills the unset members from the installed services.
    SyncApplyEnv resolved() const;
};

// Record id -> the local record; a later record of the same id replaces an earlier one; records
// without an id are left out.
template <typename T>
QHash<QString, std::shared_ptr<T>> lookupByRecordId(const std::vector<std::shared_ptr<T>> &records)
{
    QHash<QString, std::shared_ptr<T>> byId;
    byId.reserve(qsizetype(records.size()));
    for (const auto &record : records) {
        if (!record->recordId.isEmpty())
            byId.insert(record->recordId, record);
    }
    return byId;
}

// The frame of the three services: the neighbours and the sync switch.
class PullApplyService {
public:
    explicit PullApplyService(SyncApplyEnv env);
    virtual ~PullApplyService();

protected:
    bool syncOn();
    // A row that could never be matched again is left out (adding it would add it anew at every pull).
    static bool lacksRecordId(const SyncRecord &row, const QString &what);
    // Once every row is applied: the server's time as the watermark of the user the pull was for.
    static void storeWatermark(SyncClient &client, const SyncPullResult &pulled);
    // Whether the store open now is still that of the user or workspace the rows were pulled for. A
    // switch while the pull (or applying it) waited leaves the rest of the rows unapplied and the
    // watermark where it was, so that owner's next pull brings them again.
    static bool stillFor(SyncClient &client, const SyncPullResult &pulled);
    // Records of the entity whose restored contents still wait to go to the server: a pull leaves them
    // as the restore made them.
    QSet<QString> restoredWaiting(const QString &type);
    SyncApplyEnv _env;

private:
    std::unique_ptr<SyncSwitch> _ownSwitch;
};

// The first steps every entity's rule shares: a deletion on one side only, then the higher row
// version; nothing when neither decides.
std::optional<bool> serverWinsByDeletionOrVersion(const SyncRecord &local, const SyncRecord &server);
// The rule of companies and tasks: true when the server's row wins.
bool serverRowWins(const SyncRecord &local, const SyncRecord &server);

} // namespace orlumo
