#include "services/sync/pull_apply_service.h"

#include "services/records/database_service.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/sync_state_service.h"
#include "utils/app_context.h"
#include "utils/logging.h"

namespace orlumo {

SyncApplyEnv SyncApplyEnv::resolved() const
{
    SyncApplyEnv env = *this;
    if (!env.database)
        env.database = &DatabaseService::instance();
    if (!env.queue)
        env.queue = SyncQueueService::instance();
    if (!env.acknowledgements)
        env.acknowledgements = SyncStateService::instance();
    return env;
}

PullApplyService::PullApplyService(SyncApplyEnv env) : _env(env.resolved())
{
    if (!_env.syncSwitch) {
        _ownSwitch = std::make_unique<SyncSettingsService>(AppContext::current().settings());
        _env.syncSwitch = _ownSwitch.get();
    }
}

PullApplyService::~PullApplyService() = default;

bool PullApplyService::lacksRecordId(const SyncRecord &row, const QString &what)
{
    if (!row.recordId.isEmpty())
        return false;
    qCDebug(lcSync).noquote() << QStringLiteral(
                                     "⚠️ تم تجاهل سجل بلا معرّف من السيرفر: ") +
                                     what;
    return true;
}

bool PullApplyService::stillFor(SyncClient &client, const SyncPullResult &pulled)
{
    if (client.effectiveUserId() == pulled.effectiveUserId)
        return true;
    qCDebug(lcSync) << "the user or workspace changed during a pull; its rows wait for that owner's next pull";
    return false;
}

QSet<QString> PullApplyService::restoredWaiting(const QString &type)
{
    return _env.queue ? _env.queue->restoredPendingIds(type) : QSet<QString>();
}

void PullApplyService::storeWatermark(SyncClient &client, const SyncPullResult &pulled)
{
    if (pulled.serverTime && !pulled.serverTime->isEmpty())
        client.setLastSyncTime(*pulled.serverTime, pulled.effectiveUserId);
}

bool PullApplyService::syncOn()
{
    return _env.syncSwitch->isSyncEnabled();
}

std::optional<bool> serverWinsByDeletionOrVersion(const SyncRecord &local, const SyncRecord &server)
{
    if (server.deletedAt && !local.deletedAt)
        return true;
    if (local.deletedAt && !server.deletedAt)
        return false;
    if (server.rowVersion != local.rowVersion)
        return server.rowVersion > local.rowVersion;
    return std::nullopt;
}

bool serverRowWins(const SyncRecord &local, const SyncRecord &server)
{
    if (const auto decided = serverWinsByDeletionOrVersion(local, server))
        return *decided;
    if (server.updatedAt && local.updatedAt && *server.updatedAt != *local.updatedAt)
        return *server.updatedAt > *local.updatedAt;
    return true;
}

} // namespace orlumo
