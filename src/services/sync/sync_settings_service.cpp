/*
 * Keeps one boolean in the settings store: a value that cannot be read counts as on, and a failed
 * write is logged without telling the caller.
 */
#include "services/sync/sync_settings_service.h"

#include "utils/logging.h"
#include "utils/settings_store.h"

namespace orlumo {

namespace {
const QString kKey = QStringLiteral("sync_enabled");
}

bool SyncSettingsService::isSyncEnabled()
{
    return _settings.getBool(kKey).value_or(true);
}

void SyncSettingsService::setSyncEnabled(bool enabled)
{
    if (!_settings.setBool(kKey, enabled))
        qCWarning(lcSync) << "the sync switch could not be stored";
}

} // namespace orlumo
