#pragma once

#include "services/notifications/notification_service.h"

#include <QPointer>
#include <QWidget>

namespace orlumo {

// Expiry alerts over the window of a screen: floating messages in the alert's colour that stay until
// closed, with a close button and "عرض" / "View", which opens the due-date centre as a page. Alerts of
// one check wait their turn.
class WidgetAlertSurface final : public AlertSurface {
public:
    explicit WidgetAlertSurface(QWidget *screen) : _screen(screen) {}
    bool isShown() const override;
    void showExpiryAlert(const ExpiryAlert &alert) override;

private:
    QPointer<QWidget> _screen;
};

} // namespace orlumo
