#pragma once

#include "services/records/database_neighbours.h"

namespace orlumo {

class SettingsStore;

// The user's sync switch: the setting "sync_enabled", on when it was never written.
class SyncSettingsService final : public SyncSwitch {
public:
    explicit SyncSettingsService(SettingsStore &settings) : _settings(settings) {}
    bool isSyncEnabled() override;
    void setSyncEnabled(bool enabled);

private:
    SettingsStore &_settings;
};

} // namespace orlumo
