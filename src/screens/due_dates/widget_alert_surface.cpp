#include "screens/due_dates/widget_alert_surface.h"

#include "screens/due_dates/due_notifications_screen.h"
#include "utils/text.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <QEvent>

#include <limits>
#include <utility>
#include <vector>

namespace orlumo {

// Runs what waits for the screen to be shown, a turn after it is.
class WidgetAlertSurface::ShowWatch final : public QObject {
public:
    explicit ShowWatch(QWidget *screen) : QObject(screen), _screen(screen) { screen->installEventFilter(this); }
    void add(std::function<void()> then) { _waiting.push_back(std::move(then)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _screen && event->type() == QEvent::Show && !_waiting.empty()) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!_screen || !_screen->isVisible())
                        return;
                    for (const auto &then : std::exchange(_waiting, {}))
                        then();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> _screen;
    std::vector<std::function<void()>> _waiting;
};

WidgetAlertSurface::WidgetAlertSurface(QWidget *screen) : _screen(screen) {}

WidgetAlertSurface::~WidgetAlertSurface()
{
    // What waits refers to this surface: it goes with it.
    delete _watch.data();
}

bool WidgetAlertSurface::isShown() const
{
    return _screen && _screen->isVisible();
}

void WidgetAlertSurface::whenShown(std::function<void()> then)
{
    if (!_screen)
        return;
    if (!_watch)
        _watch = new ShowWatch(_screen);
    _watch->add(std::move(then));
}

void WidgetAlertSurface::showExpiryAlert(const ExpiryAlert &alert, std::function<void(bool seen)> settled)
{
    if (!isShown()) {
        if (settled)
            settled(false);
        return;
    }
    SnackOptions options;
    options.onSettled = std::move(settled);
    options.background = alert.color;
    options.icon = alert.critical ? Icon::Error : Icon::Warning;
    // An alert with an action stays until the user closes it or opens the centre.
    options.durationMs = std::numeric_limits<int>::max();
    options.closeButton = true;
    options.actionLabel = _tr("عرض", "View");
    options.actionLabelNow = [] { return _tr("عرض", "View"); };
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
