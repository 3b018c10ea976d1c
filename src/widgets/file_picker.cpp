#include "widgets/file_picker.h"

#include "utils/text.h"

#include <QFileDialog>
#include <QPointer>

namespace orlumo {

namespace {

FilePicker *&installed()
{
    static FilePicker *picker = nullptr;
    return picker;
}

} // namespace

FilePicker &FilePicker::instance()
{
    static DialogFilePicker dialog;
    return installed() ? *installed() : dialog;
}

void FilePicker::setInstance(FilePicker *picker)
{
    installed() = picker;
}

void DialogFilePicker::pickFiles(QWidget *anchor, std::function<void(QStringList)> onPicked)
{
    auto *dialog = new QFileDialog(anchor ? anchor->window() : nullptr, _tr("اختر الملفات", "Choose files"));
    dialog->setObjectName(QStringLiteral("attachmentFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, onPicked](int result) {
        onPicked(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

} // namespace orlumo
