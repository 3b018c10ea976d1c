#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace orlumo {

// System notifications of the platform.
class LocalNotificationServiceInterface {
public:
    using TapHandler = std::function<void(const QString &payload)>;
    virtual ~LocalNotificationServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    // The payload of the notification that launched the application, if any.
    virtual QCoro::Task<std::optional<QString>> consumeLaunchPayload() = 0;
    virtual void setNotificationTapHandler(TapHandler handler) = 0;
    virtual QCoro::Task<bool> requestPermission() = 0;
};

} // namespace orlumo
