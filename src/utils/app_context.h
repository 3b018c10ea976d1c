#pragma once

#include "utils/clock.h"
#include "utils/paths.h"
#include "utils/settings_store.h"

#include <memory>

namespace orlumo {

// What every service needs from the outside world: folders, settings and time.
// The application installs one at start-up; each test installs a fresh one.
class AppContext {
public:
    AppContext(Paths paths, std::unique_ptr<Clock> clock);
    ~AppContext();

    // The installed context; one is built from the environment on first use.
    static AppContext &current();
    // Starts reading the settings of the context current() would build, ahead of building it.
    static void readAhead();
    // Installs ctx (nullptr returns to building from the environment) and gives back the previous one.
    static std::unique_ptr<AppContext> install(std::unique_ptr<AppContext> ctx);

    const Paths &paths() const { return _paths; }
    SettingsStore &settings() { return *_settings; }
    Clock &clock() { return *_clock; }

private:
    Paths _paths;
    std::unique_ptr<Clock> _clock;
    std::unique_ptr<SettingsStore> _settings;
};

} // namespace orlumo
