#include "services/notifications/local_notification_service.h"

#include "utils/logging.h"

namespace orlumo {

namespace {
bool s_initialized = false;
LocalNotificationService::TapHandler &handlerSlot()
{
    static LocalNotificationService::TapHandler handler;
    return handler;
}
} // namespace

void LocalNotificationService::initialize()
{
    if (s_initialized)
        return;
    s_initialized = true;
    qCDebug(lcAccounts) << "local notifications ready (none are shown on this platform)";
}

bool LocalNotificationService::isInitialized()
{
    return s_initialized;
}

bool LocalNotificationService::requestPermission()
{
    return true;
}

std::optional<QString> LocalNotificationService::consumeLaunchPayload()
{
    return std::nullopt;
}

void LocalNotificationService::setTapHandler(TapHandler handler)
{
    handlerSlot() = std::move(handler);
}

const LocalNotificationService::TapHandler &LocalNotificationService::tapHandler()
{
    return handlerSlot();
}

void LocalNotificationService::reset()
{
    s_initialized = false;
    handlerSlot() = nullptr;
}

} // namespace orlumo
