#pragma once

#include "services/notifications/notification_service.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace orlumo {

// Expiry alerts over the window of a screen: floating messages in the alert's colour that stay until
// closed, with a close button and "عرض" / "View", which opens the due-date centre as a page. Alerts of
// one check wait their turn.
class WidgetAlertSurface final : public AlertSurface {
public:
    explicit WidgetAlertSurface(QWidget *screen);
    ~WidgetAlertSurface() override;
    bool isShown() const override;
    void showExpiryAlert(const ExpiryAlert &alert, std::function<void(bool seen)> settled) override;
    void whenShown(std::function<void()> then) override;

private:
    class ShowWatch;
    QPointer<QWidget> _screen;
    QPointer<ShowWatch> _watch;
};

} // namespace orlumo
