#include "services/sync/company_sync_service.h"

#include "services/records/database_service.h"
#include "services/sync/sync_queue_service.h"
#include "utils/logging.h"

namespace orlumo {

CompanySyncService::CompanySyncService(CompanySyncClient &client, SyncApplyEnv env)
    : PullApplyService(env), _client(client)
{
}

QCoro::Task<int> CompanySyncService::pullAndApplyCompanies()
{
    if (!syncOn())
        co_return 0;
    const auto pulled = co_await _client.pullCompanies();
    if (!pulled || !stillFor(_client, *pulled))
        co_return -1;
    // Archived companies are compared too, so that a pull cannot undo an archive the server has not
    // taken yet.
    const auto lookup = lookupByRecordId(_env.database->getAllCompanies(true));
    const QSet<QString> restored = restoredWaiting(QStringLiteral("company"));
    int applied = 0;
    for (const auto &pulledRow : pulled->rows) {
        const auto row = std::static_pointer_cast<Company>(pulledRow);
        const QString id = row->recordId;
        if (lacksRecordId(*row, row->name) || restored.contains(id))
            continue;
        const auto local = lookup.value(id);
        if (!local || _shouldUseServer(*local, *row)) {
            _env.database->upsertCompanyFromSync(row);
            if (_env.downloads)
                co_await _env.downloads->downloadForCompanyRecordId(id);
            if (!stillFor(_client, *pulled))
                co_return -1;
            ++applied;
            continue;
        }
        const bool newer = row->rowVersion < local->rowVersion ||
                           (row->updatedAt && local->updatedAt && *local->updatedAt > *row->updatedAt);
        if (!newer) {
            qCDebug(lcSync).noquote() << QStringLiteral("✅ الشركة %1 متزامنة — لا حاجة لإعادة الإرسال").arg(id);
            continue;
        }
        const bool queued = _env.queue && _env.queue->hasPendingFor(id);
        const bool acknowledged =
            _env.acknowledgements && _env.acknowledgements->isSynced(QStringLiteral("company"), id);
        if (!queued && (!acknowledged || local->rowVersion - 1 > row->rowVersion) && _env.queue) {
            qCDebug(lcSync).noquote() << QStringLiteral("📤 إرسال النسخة المحلية للشركة ") + id;
            co_await _env.queue->addToQueue(QStringLiteral("update"), local->toMap(), id, QStringLiteral("company"),
                                            false);
            if (!stillFor(_client, *pulled))
                co_return -1;
        }
    }
    storeWatermark(_client, *pulled);
    co_return applied;
}

} // namespace orlumo
