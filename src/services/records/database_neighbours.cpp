/*
 * Reads the sync setting on each call; no readable flag means on.
 */
#include "services/records/database_neighbours.h"

#include "utils/settings_store.h"

namespace orlumo {

bool SettingsSyncSwitch::isSyncEnabled()
{
    return _settings.getBool(QStringLiteral("sync_enabled")).value_or(true);
}

} // namespace orlumo
