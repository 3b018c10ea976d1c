/*
 * Asks one yes/no question in a modal overlay and turns its endings into a single optional answer.
 * The callback form builds the dialog, wires both buttons and the overlay's dismissal to one
 * shared, single-use callback, and returns while the question is still open. The coroutine form
 * hands its own continuation to that same function, so looks, focus and answer rules live in one
 * place.
 */
#include "widgets/confirm_dialog.h"

#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/text.h"
#include "widgets/dialog_overlay.h"
#include "widgets/whole_text_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace orlumo {

DialogOverlay *showConfirmDialog(QWidget *anyWidgetInWindow, const QString &title, const QString &message,
                                 const QString &confirmLabel, bool isDanger,
                                 std::function<void(std::optional<bool>)> onResult)
{
    auto *dialog = new DialogOverlay(anyWidgetInWindow, title);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    // Sized from what it draws, so that no letter of the question is cut whatever fonts draw it.
    auto *text = new WholeTextLabel(message);
    text->setObjectName(QStringLiteral("confirmDialogMessage"));
    dialog->body()->addWidget(text);

    auto *cancel =
        dialog->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("confirmDialogCancel"), QStringLiteral("text"));
    auto *confirm = dialog->addButton(confirmLabel, QStringLiteral("confirmDialogConfirm"));
    // The colours are written into the style text while the dialog is built, so an open dialog
    // does not follow a later theme change by itself. darker(112) divides the fill's brightness by
    // 1.12: a value of 224 becomes 200 under the pointer.
    const QColor fill = isDanger ? AppTheme::errorRed : AppTheme::successGreen;
    confirm->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                          " font-weight: bold; }"
                                          "QPushButton:hover { background-color: %2; }"
                                          "QPushButton:focus { border: 2px solid %3; }")
                               .arg(fill.name(), fill.darker(112).name(), AppTheme::active().text.name()));
    cancel->setStyleSheet(
        QStringLiteral("QPushButton:focus { border: 2px solid %1; }").arg(AppTheme::active().primary.name()));
    // A destructive question opens on the safe choice, and Enter or Space never confirm it by default.
    confirm->setDefault(!isDanger);
    confirm->setAutoDefault(!isDanger);

    // Exactly one answer, whichever way the dialog ends.
    auto answer = std::make_shared<std::function<void(std::optional<bool>)>>(std::move(onResult));
    // The lambda is copied into both click handlers, so the callback sits behind a shared pointer;
    // with a copy each, every ending could answer again. Emptying it before the call also stops an
    // answer that arrives while fn is still running. An empty onResult is fine: the dialog then
    // just closes.
    auto finish = [dialog, answer](std::optional<bool> result) {
        dialog->close(); // deleted later, so the page sees no dialog when it hears the answer
        if (auto fn = std::exchange(*answer, nullptr))
            fn(result);
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, [finish] { finish(false); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [finish] { finish(true); });
    QObject::connect(dialog, &ModalOverlay::dismissed, dialog, [answer] {
        if (auto fn = std::exchange(*answer, nullptr))
            fn(std::nullopt);
    });
    dialog->open();
    (isDanger ? cancel : confirm)->setFocus(Qt::PopupFocusReason);
    return dialog;
}

QCoro::Task<std::optional<bool>> askConfirmation(QWidget *anyWidgetInWindow, QString title, QString message,
                                                 QString confirmLabel, bool isDanger)
{
    // Capturing by reference works because the strings were taken by value: they live in the
    // coroutine's frame, which stays alive while it is suspended.
    CallbackAwaiter<std::optional<bool>> asking{[&](auto done) {
        showConfirmDialog(anyWidgetInWindow, title, message, confirmLabel, isDanger, std::move(done));
    }};
    const std::optional<bool> answer = co_await asking;
    co_return answer;
}

} // namespace orlumo
