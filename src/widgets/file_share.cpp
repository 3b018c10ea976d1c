/*
 * Asks where a document should go and writes it there in the background. share() and shareFile()
 * differ only in the write function they pass to ask(), which shows the dialog, runs that function
 * on the work pool and brings the result back to the window's thread. The callback sits in one
 * shared holder that is emptied as it is called, so it answers at most once.
 */
#include "widgets/file_share.h"

#include "utils/app_context.h"
#include "utils/paths.h"
#include "utils/private_files.h"
#include "utils/work_pool.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QtConcurrent>

#include <functional>
#include <memory>

namespace orlumo {

namespace {

// Not owned: setInstance() deletes nothing, so an installed sharer must outlive its use here.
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

// Serves sharers that implement only share(), at the cost of holding the whole file in memory. A
// file that cannot be opened is reported through done before this returns.
void FileSharer::shareFile(QWidget *anchor, const QString &sourcePath, const QString &fileName, Done done)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        done({Outcome::Failed, QStringLiteral("%1: %2").arg(sourcePath, source.errorString())});
        return;
    }
    share(anchor, source.readAll(), fileName, std::move(done));
}

void SaveDialogSharer::share(QWidget *anchor, const QByteArray &bytes, const QString &fileName, Done done)
{
    // The bytes are captured by value, since the write happens long after this call has returned.
    ask(
        anchor, fileName,
        [bytes](const QString &path) {
            if (const std::optional<WriteFailure> failure = writeFileWhole(path, bytes, kUsualFileRights))
                return Result{Outcome::Failed, failure->message() + u'\n' + failure->detail()};
            return Result{Outcome::Shared, {}};
        },
        std::move(done));
}

void SaveDialogSharer::shareFile(QWidget *anchor, const QString &sourcePath, const QString &fileName, Done done)
{
    // Only the path is captured, so the source file must still exist when the user has chosen and
    // the copy runs.
    ask(
        anchor, fileName,
        [sourcePath](const QString &path) {
            if (const std::optional<WriteFailure> failure = copyFileWhole(sourcePath, path, kUsualFileRights))
                return Result{Outcome::Failed, failure->message() + u'\n' + failure->detail()};
            return Result{Outcome::Shared, {}};
        },
        std::move(done));
}

void SaveDialogSharer::ask(QWidget *anchor, const QString &fileName, std::function<Result(QString)> write, Done done)
{
    if (!anchor)
        return;
    QWidget *window = anchor->window();
    // "report.pdf" gives the suffix "pdf", the filter "PDF (*.pdf)" and a default suffix for names
    // typed without one. A name without a suffix gets neither.
    const QString suffix = QFileInfo(fileName).suffix();
    auto *dialog =
        new QFileDialog(window, QString(), QDir(AppContext::current().paths().documents()).filePath(fileName),
                        suffix.isEmpty() ? QString() : QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix));
    dialog->setObjectName(QStringLiteral("shareSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!suffix.isEmpty())
        dialog->setDefaultSuffix(suffix);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Two connections can answer, and copies of a std::function would not know of each other; the
    // shared holder lets the first one empty it for both.
    auto answer = std::make_shared<Done>(std::move(done));
    // The context is the window, not the dialog: the dialog closes and is deleted while the write
    // may still be running, and the result must still arrive.
    QObject::connect(dialog, &QFileDialog::fileSelected, window, [answer, write, window](const QString &path) {
        // Tens of megabytes take a good part of a second to write and force to disk: off the window.
        QtConcurrent::run(&workPool(), write, path).then(window, [answer](Result result) {
            if (auto fn = std::exchange(*answer, nullptr))
                fn(result);
        });
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] {
        if (auto fn = std::exchange(*answer, nullptr))
            fn({Outcome::Cancelled, {}});
    });
    dialog->open();
}

} // namespace orlumo
