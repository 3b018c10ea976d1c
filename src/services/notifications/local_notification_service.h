#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace orlumo {

// The layer for system notifications. This desktop shows none: it only keeps its initialised flag and
// the tap handler the start-up gives it, grants the permission and has no launch payload to route.
class LocalNotificationService {
public:
    using TapHandler = std::function<void(const QString &payload)>;

    // Marks the service initialised; later calls change nothing.
    static void initialize();
    static bool isInitialized();
    // Granted at once; nothing is asked.
    static bool requestPermission();
    // Whether a notification can be shown in the system's notification area: never here.
    static constexpr bool showsSystemNotifications() { return false; }
    // The payload of a notification that launched the application: never one here.
    static std::optional<QString> consumeLaunchPayload();
    // What a tapped notification would run ("expiry" opens the due-date centre); never called here.
    static void setTapHandler(TapHandler handler);
    static const TapHandler &tapHandler();

    // Back to the state before start-up (tests).
    static void reset();
};

} // namespace orlumo
