/*
 * Makes a function that, when called, opens a save dialog and hands back the chosen path as a
 * coroutine result. The anchor is only remembered at first; the dialog is built at each call, and
 * its finished signal resumes the waiting coroutine.
 */
#include "widgets/save_file_dialog.h"

#include "utils/app_context.h"
#include "utils/async_steps.h"

#include <QFileDialog>
#include <QPointer>

namespace orlumo {

SaveFileAsker saveFileDialogOver(QWidget *anchor)
{
    // The function may be called long after it was made, when the anchor is already deleted; it
    // then answers nothing.
    QPointer<QWidget> where(anchor);
    return
        [where](QString title, QString suggestedName, QStringList extensions) -> QCoro::Task<std::optional<QString>> {
            // The capture belongs to the lambda object and not to the coroutine, so it is read
            // only before the first wait.
            if (!where)
                co_return std::nullopt;
            auto *dialog = new QFileDialog(where->window(), title);
            dialog->setObjectName(QStringLiteral("saveFileDialog"));
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            QStringList patterns;
            // The extensions come without a dot: pdf and zip become "*.pdf *.zip".
            for (const QString &e : extensions)
                patterns << QStringLiteral("*.") + e;
            dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
            // A name typed without an extension gets the first one.
            if (!extensions.isEmpty())
                dialog->setDefaultSuffix(extensions.first());
            // Offered in the documents folder, as the reports are saved there.
            dialog->setDirectory(AppContext::current().paths().documents());
            dialog->selectFile(suggestedName);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            CallbackAwaiter<std::optional<QString>> asking{[dialog](auto done) {
                QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
                    // Read here, while the dialog still exists: it deletes itself after closing.
                    // An accepted dialog without files counts as cancelled.
                    const QStringList files = dialog->selectedFiles();
                    done(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.first())
                                                                         : std::nullopt);
                });
                dialog->open();
            }};
            const std::optional<QString> chosen = co_await asking;
            co_return chosen;
        };
}

} // namespace orlumo
