/*
 * Pulls the server's accounts and merges them into the local database. pullAndApplyAccounts
 * fetches the rows, indexes the local accounts by record id and passes two callbacks to
 * applyInSlices: one decides between the local and the server row, the other stores the accepted
 * rows. A local row that wins is handed back for the change queue instead of being overwritten.
 * The count of applied rows goes back to the caller, with a negative number standing for failure.
 */
#include "services/sync/account_sync_service.h"

#include "services/records/database_service.h"
#include "services/sync/sync_queue_service.h"
#include "utils/logging.h"

namespace orlumo {

AccountSyncService::AccountSyncService(AccountSyncClient &client, SyncApplyEnv env)
    : PullApplyService(env), _client(client)
{
}

// Only an explicit false keeps the local account; when deletion and version settle nothing, the
// empty result becomes true and the server's row is taken.
bool AccountSyncService::_resolveConflict(const AccountModel &local, const AccountModel &server)
{
    // At one version the server's row stands; a change of this device not yet sent is put together
    // with it item by item. Device clocks and item counts decide nothing.
    return serverWinsByDeletionOrVersion(local, server).value_or(true);
}

void AccountSyncService::_updateCounts(int localCount, int pulledCount)
{
    // Both remembered counts start at -1, so the first call registers as a change. Two runs in a
    // row with 40 local and 40 pulled accounts log one line; 40 and 3 log none.
    const bool changed = localCount != _lastLocalCount || pulledCount != _lastPulledCount;
    if (changed && localCount == pulledCount)
        qCDebug(lcSync).noquote() << QStringLiteral("✅ تطابق العدد: %1 حساب").arg(localCount);
    _lastLocalCount = localCount;
    _lastPulledCount = pulledCount;
}

// Gives 0 when sync is off and -1 when the pull brought no result or its result no longer belongs
// to the client's present state. AutoSyncService turns a negative number into a failed sync.
QCoro::Task<int> AccountSyncService::pullAndApplyAccounts()
{
    if (!syncOn())
        co_return 0;
    const auto pulled = co_await _client.pullAccounts();
    if (!pulled || !stillFor(_client, *pulled))
        co_return -1;
    // Read after the pull has been awaited, so local edits made during the request are part of the
    // comparison.
    const auto locals = _env.database->getAllAccounts();
    const auto lookup = lookupByRecordId(locals);
    int conflicts = 0;
    ApplySteps steps;
    steps.type = QStringLiteral("account");
    // Captures lookup and conflicts by reference; both live in this coroutine's frame, which stays
    // until applyInSlices has been awaited.
    steps.decide = [&](const std::shared_ptr<SyncRecord> &pulledRow) {
        RowDecision decision;
        const auto row = std::static_pointer_cast<AccountModel>(pulledRow);
        const auto local = lookup.value(row->recordId);
        if (local && !_resolveConflict(*local, *row)) {
            qCDebug(lcSync).noquote() << QStringLiteral("✅ تم الاحتفاظ بالنسخة المحلية للحساب ") + row->recordId;
            decision.queueLocal = local->toMap();
            decision.drainAfterQueueing = true;
            return decision;
        }
        if (local) {
            qCDebug(lcSync).noquote() << QStringLiteral("🔄 تم حل التضارب: استخدام نسخة السيرفر للحساب ") +
                                             row->recordId;
            // Counts rows where the server's version replaces an existing local account; an
            // account new to this device is not a conflict.
            ++conflicts;
        }
        return serverRowOver<AccountModel>(QStringLiteral("account"), local, row, local ? local->name : row->name);
    };
    steps.store = [this](const std::vector<std::shared_ptr<SyncRecord>> &rows) {
        _env.database->upsertAccountsFromSync(rowsAs<AccountModel>(rows));
    };
    const int applied = co_await applyInSlices(_client, *pulled, std::move(steps));
    if (applied < 0)
        co_return applied;
    if (conflicts > 0)
        qCDebug(lcSync).noquote()
            << QStringLiteral("⚠️ تم حل %1 تضارب في الحسابات").arg(conflicts);
    _updateCounts(int(locals.size()), int(pulled->rows.size()));
    co_return applied;
}

} // namespace orlumo
