#include "widgets/file_share.h"
#include "utils/private_files.h"

#include "utils/app_context.h"
#include "utils/paths.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>

namespace orlumo {

namespace {

FileSharer *installed = nullptr;

} // namespace

FileSharer &FileSharer::instance()
{
    static SaveDialogSharer dialog;
    return installed ? *installed : dialog;
}

void FileSharer::setInstance(FileSharer *sharer)
{
    installed = sharer;
}

void SaveDialogSharer::share(QWidget *anchor, const QByteArray &bytes, const QString &fileName, Done done)
{
    if (!anchor)
        return;
    const QString suffix = QFileInfo(fileName).suffix();
    auto *dialog =
        new QFileDialog(anchor->window(), QString(), QDir(AppContext::current().paths().documents()).filePath(fileName),
                        suffix.isEmpty() ? QString() : QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix));
    dialog->setObjectName(QStringLiteral("shareSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!suffix.isEmpty())
        dialog->setDefaultSuffix(suffix);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answer = std::make_shared<Done>(std::move(done));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer, bytes](const QString &path) {
        Result result{Outcome::Shared, {}};
        if (const std::optional<WriteFailure> failure = writeFileWhole(path, bytes, kUsualFileRights))
            result = {Outcome::Failed, failure->message() + u'\n' + failure->detail()};
        if (auto fn = std::exchange(*answer, nullptr))
            fn(result);
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] {
        if (auto fn = std::exchange(*answer, nullptr))
            fn({Outcome::Cancelled, {}});
    });
    dialog->open();
}

} // namespace orlumo
