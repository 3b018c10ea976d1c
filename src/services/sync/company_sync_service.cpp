/*
 * Pulls companies and decides for each row whether the server's copy is stored, the local copy is
 * queued again, or neither. The rules are packed into three callbacks (decide, store,
 * afterStored), and the shared applyInSlices drives them and moves the watermark. The local lookup
 * is built once, after the pull has returned, and each decision compares against it.
 */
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
    // The wait above may have let the user or workspace change, so this is tested before the local
    // store is read.
    if (!pulled || !stillFor(_client, *pulled))
        co_return -1;
    // Archived companies are compared too, so that a pull cannot undo an archive the server has not
    // taken yet.
    const auto lookup = lookupByRecordId(_env.database->getAllCompanies(true));
    ApplySteps steps;
    steps.type = QStringLiteral("company");
    // Capturing by reference is sound because this coroutine's frame, lookup included, stays alive
    // while applyInSlices is awaited.
    steps.decide = [&](const std::shared_ptr<SyncRecord> &pulledRow) {
        RowDecision decision;
        const auto row = std::static_pointer_cast<Company>(pulledRow);
        const QString &id = row->recordId;
        const auto local = lookup.value(id);
        if (!local || _shouldUseServer(*local, *row))
            return serverRowOver<Company>(QStringLiteral("company"), local, row, local ? local->name : row->name);
        const bool newer = row->rowVersion < local->rowVersion;
        // Reached only when the local company is deleted, the row is not, and the row's version is
        // equal or higher: nothing is stored or queued.
        if (!newer)
            return decision;
        const bool queued = _env.queue && _env.queue->hasPendingFor(id);
        const bool acknowledged =
            _env.acknowledgements && _env.acknowledgements->isSynced(QStringLiteral("company"), id);
        // With local version 7 and acknowledged, a row at 6 queues nothing (6 > 6 is false), while
        // a row at 5 queues the local copy (6 > 5).
        if (!queued && (!acknowledged || local->rowVersion - 1 > row->rowVersion)) {
            qCDebug(lcSync).noquote() << QStringLiteral("📤 إرسال النسخة المحلية للشركة ") + id;
            decision.queueLocal = local->toMap();
        }
        return decision;
    };
    steps.store = [this](const std::vector<std::shared_ptr<SyncRecord>> &rows) {
        _env.database->upsertCompaniesFromSync(rowsAs<Company>(rows));
    };
    if (_env.downloads) {
        CompanyAttachmentDownloads *downloads = _env.downloads;
        steps.afterStored = [downloads](QString id) -> QCoro::Task<> {
            co_await downloads->downloadForCompanyRecordId(std::move(id));
        };
    }
    co_return co_await applyInSlices(_client, *pulled, std::move(steps));
}

} // namespace orlumo
