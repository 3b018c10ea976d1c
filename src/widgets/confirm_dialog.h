#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orlumo {

class DialogOverlay;

// Asks a yes/no question over the window and returns at once. onResult gets true for
// the confirming button, false for "إلغاء" / "Cancel", and no value
// when the user dismisses the dialog (a press beside it, or Escape); callers treat
// anything but true as a refusal. onResult is not called when the window goes away first. A danger
// question opens with the focus, visibly marked, on "Cancel"; its confirm button is never a default.
DialogOverlay *showConfirmDialog(QWidget *anyWidgetInWindow, const QString &title, const QString &message,
                                 const QString &confirmLabel, bool isDanger,
                                 std::function<void(std::optional<bool>)> onResult);

// The same for coroutines: if (co_await askConfirmation(...) != true) co_return;
QCoro::Task<std::optional<bool>> askConfirmation(QWidget *anyWidgetInWindow, QString title, QString message,
                                                 QString confirmLabel, bool isDanger = false);

} // namespace orlumo
