/*
 * Holds the process's one AppContext in a static slot that current() fills when empty and
 * install() swaps. The slot has no lock.
 */
#include "utils/app_context.h"

namespace orlumo {

namespace {
std::unique_ptr<AppContext> &slot()
{
    static std::unique_ptr<AppContext> ctx;
    return ctx;
}

QString settingsFile(const Paths &paths)
{
    return paths.applicationSupport() + "/settings.json";
}
} // namespace

// Settings are built from _paths, since the parameter has been moved from; _paths must therefore
// stay declared before _settings.
AppContext::AppContext(Paths paths, std::unique_ptr<Clock> clock)
    : _paths(std::move(paths)), _clock(std::move(clock)),
      _settings(std::make_unique<SettingsStore>(settingsFile(_paths)))
{
}

AppContext::~AppContext() = default;

AppContext &AppContext::current()
{
    auto &ctx = slot();
    if (!ctx)
        ctx = std::make_unique<AppContext>(Paths::fromEnvironment(), std::make_unique<SystemClock>());
    return *ctx;
}

void AppContext::readAhead()
{
    // Does nothing once a context is in place.
    if (!slot())
        SettingsStore::readAhead(settingsFile(Paths::fromEnvironment()));
}

std::unique_ptr<AppContext> AppContext::install(std::unique_ptr<AppContext> ctx)
{
    std::unique_ptr<AppContext> previous = std::move(slot());
    slot() = std::move(ctx);
    return previous;
}

} // namespace orlumo
