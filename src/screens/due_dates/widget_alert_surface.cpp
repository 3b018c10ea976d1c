#include "screens/due_dates/widget_alert_surface.h"

#include "screens/due_dates/due_notifications_screen.h"
#include "utils/text.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <limits>

namespace orlumo {

bool WidgetAlertSurface::isShown() const
{
    return _screen && _screen->isVisible();
}

void WidgetAlertSurface::showExpiryAlert(const ExpiryAlert &alert)
{
    if (!isShown())
        return;
    SnackOptions options;
    options.background = alert.color;
    options.icon = alert.critical ? Icon::Error : Icon::Warning;
    // An alert with an action stays until the user closes it or opens the centre.
    options.durationMs = std::numeric_limits<int>::max();
    options.closeButton = true;
    options.actionLabel = _tr("عرض", "View");
    // A place of their own: a morning's many alerts never hold back the other messages, and from a few
    // on one summary stands for them all.
    options.group = QStringLiteral("expiry");
    options.groupSummary = [](int count) {
        return _tr(QStringLiteral("تنبيهات انتهاء الصلاحية: %1، اضغط عرض لرؤيتها").arg(count),
                   QStringLiteral("Expiry alerts: %1; press View to see them").arg(count));
    };
    QPointer<QWidget> screen = _screen;
    options.onAction = [screen] {
        if (screen)
            pushPage(screen, new DueNotificationsScreen(true));
    };
    showSnackMessage(_screen, alert.text, false, options);
}

} // namespace orlumo
