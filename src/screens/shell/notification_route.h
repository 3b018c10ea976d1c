#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace orlumo {

// A tapped notification's payload: "expiry" opens the due-date centre on top of whatever is
// shown, "chat" returns to the first page; anything else is ignored. The route waits (50 tries,
// 400 ms apart) until the root navigator exists and the signed-in dashboard is on screen, and
// gives up silently after that.
constexpr int notificationRouteTries = 50;
constexpr qint64 notificationRouteRetryMs = 400;

// Starts the route without waiting for it.
void handleNotificationTap(const QString &payload);
QCoro::Task<> pushNotificationRoute(QString payload);

} // namespace orlumo
