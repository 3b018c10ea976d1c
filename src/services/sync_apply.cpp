/*
 * Supplies what the pull services share: the neighbours they work with, the check of the sync
 * switch and the rule for choosing between two copies of a record. Neighbours the caller left out
 * are filled in from the application's instances.
 */
#include "services/sync_apply.h"

#include "services/database_service.h"
#include "services/sync_queue_service.h"
#include "services/sync_settings_service.h"
#include "services/sync_state_service.h"
#include "utils/app_context.h"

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
        // The service owns a switch it made itself; one passed in stays the caller's and must
        // outlive it.
        _ownSwitch = std::make_unique<SyncSettingsService>(AppContext::current().settings());
        _env.syncSwitch = _ownSwitch.get();
    }
}

PullApplyService::~PullApplyService() = default;

bool PullApplyService::syncOn()
{
    return _env.syncSwitch->isSyncEnabled();
}

bool serverRowWins(const SyncRecord &local, const SyncRecord &server)
{
    if (server.deletedAt && !local.deletedAt)
        return true;
    if (local.deletedAt && !server.deletedAt)
        return false;
    if (server.rowVersion != local.rowVersion)
        return server.rowVersion > local.rowVersion;
    // Times count only between equal versions: server version 5 beats local version 4 even with an
    // older updatedAt. A full tie goes to the server.
    if (server.updatedAt && local.updatedAt && *server.updatedAt != *local.updatedAt)
        return *server.updatedAt > *local.updatedAt;
    return true;
}

} // namespace orlumo
