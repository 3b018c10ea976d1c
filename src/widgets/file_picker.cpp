/*
 * Opens file dialogs that return at once and answer through a callback. Both methods set up a
 * dialog, connect its finished signal and call open(); the dialog deletes itself when closed.
 */
#include "widgets/file_picker.h"

#include "utils/app_context.h"
#include "utils/installed.h"
#include "utils/text.h"

#include <QFileDialog>
#include <QPointer>

namespace orlumo {

FilePicker &FilePicker::instance()
{
    // Built on the first call and kept for the program's life, so the fallback reference stays
    // valid.
    static DialogFilePicker dialog;
    return Installed<FilePicker>::get(dialog);
}

void FilePicker::setInstance(FilePicker *picker)
{
    Installed<FilePicker>::set(picker);
}

void DialogFilePicker::pickFiles(QWidget *anchor, std::function<void(QStringList)> onPicked)
{
    // Parented to the anchor's window, the dialog is destroyed with it; a null anchor gives a
    // dialog without a parent.
    auto *dialog = new QFileDialog(anchor ? anchor->window() : nullptr, _tr("اختر الملفات", "Choose files"));
    dialog->setObjectName(QStringLiteral("attachmentFileDialog"));
    // The documents folder, not the program's working folder (a source tree when started from one).
    dialog->setDirectory(AppContext::current().paths().documents());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished covers both accepting and rejecting, so a cancel is answered too, with an empty
    // list. The callback is copied into the connection because this function has returned by then.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, onPicked](int result) {
        onPicked(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

// Defined in the base, so a picker that overrides only pickFiles() still shows this dialog for
// images.
void FilePicker::pickImage(QWidget *anchor, std::function<void(QStringList)> onPicked)
{
    auto *dialog = new QFileDialog(anchor ? anchor->window() : nullptr, _tr("اختيار صورة", "Choose an image"));
    dialog->setObjectName(QStringLiteral("imageFileDialog"));
    dialog->setDirectory(AppContext::current().paths().documents());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Images (*.bmp *.gif *.jpeg *.jpg *.png)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, onPicked](int result) {
        onPicked(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

} // namespace orlumo
