/*
 * Polls inside a detached coroutine until there is a page stack to act on, then turns the payload
 * into a push or a pop.
 */
#include "screens/shell/notification_route.h"

#include "screens/shell/section_factory.h"
#include "services/app/app_startup.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "widgets/root_navigator.h"

namespace orlumo {

void handleNotificationTap(const QString &payload)
{
    startDetached(pushNotificationRoute(payload), QStringLiteral("notification route"));
}

// The payload is taken by value because the coroutine is suspended between tries, when a caller's
// reference could already be dead.
QCoro::Task<> pushNotificationRoute(QString payload)
{
    RootNavigator *navigator = nullptr;
    for (int attempt = 1;; ++attempt) {
        navigator = navigatorKey().currentState();
        if (navigator && appContentReady())
            break;
        // Tested before the wait, so the last try ends at once: 50 tries make 49 waits, about 19.6
        // seconds.
        if (attempt == notificationRouteTries) {
            qCDebug(lcApp).noquote() << "notification route given up: " + payload;
            co_return;
        }
        co_await AppContext::current().clock().wait(notificationRouteRetryMs);
    }
    if (payload == QLatin1String("expiry")) {
        SectionArgs args;
        args.index = 4;
        args.key = sectionKey(4);
        args.showBack = true;
        navigator->push(SectionFactory::create(args));
    } else if (payload == QLatin1String("chat")) {
        navigator->popUntilFirst();
    }
}

} // namespace orlumo
