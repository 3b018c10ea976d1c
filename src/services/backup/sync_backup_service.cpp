/*
 * Runs the backups that follow a sync, and saves a backup archive to a place the user picks. After
 * a sync the switch is asked first, the Drive upload is awaited next and the local daily copy
 * comes last. Saving reads the source and writes the target on the work pool, with the user's
 * choice awaited in between.
 */
#include "services/backup/sync_backup_service.h"
#include "services/app/neighbours.h"
#include "services/backup/cloud_backup_service_interface.h"
#include "utils/private_files.h"

#include "services/backup/auto_backup_service.h"
#include "services/records/database_neighbours.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace orlumo {

// The switch is held by reference and the other two as bare pointers, so whatever is passed in
// must outlive this service.
SyncBackupService::SyncBackupService(SyncSwitch &sync, AutoBackupService *local, CloudBackupServiceInterface *cloud)
    : _sync(sync), _local(local), _cloud(cloud)
{
}

QCoro::Task<> SyncBackupService::maybeBackupAfterSync()
{
    if (!_sync.isSyncEnabled())
        co_return;
    // The default is looked up at the call, not at construction, and only when no service was
    // handed in.
    CloudBackupServiceInterface &cloud = _cloud ? *_cloud : Neighbours::cloudBackup();
    if (cloud.isAutoBackupEnabled()) {
        // Whatever the upload's outcome, the local copy follows.
        try {
            auto uploading = cloud.uploadBackup(false);
            const QJsonObject result = co_await std::move(uploading);
            qCDebug(lcBackup).noquote() << "post-sync Drive copy:"
                                        << result.value(QStringLiteral("message")).toString();
        } catch (const std::exception &e) {
            qCDebug(lcBackup).noquote() << "post-sync Drive copy failed:" << e.what();
        }
    }
    AutoBackupService &local = _local ? *_local : AutoBackupService::instance();
    if (local.isLocalAutoBackupEnabled())
        co_await local.createDailyBackup(QStringLiteral("auto"));
}

namespace BackupHelpers {

namespace {

// Carries a read failure back from the pool as text; an empty error means that bytes holds the
// whole file.
struct ReadOutcome {
    QByteArray bytes;
    QString error;
};

ReadOutcome readWhole(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {{}, path + QStringLiteral(": ") + in.errorString()};
    QByteArray bytes = in.readAll();
    // readAll gives back what it got even when reading broke off, so without this check a partial
    // file would pass as a complete backup. An empty file counts as read.
    if (in.error() != QFileDevice::NoError)
        return {{}, path + QStringLiteral(": ") + in.errorString()};
    return {std::move(bytes), {}};
}

// Replaces target as a whole: a failure half way leaves the earlier file as it was.
std::optional<WriteFailure> writeWhole(const QString &target, const QByteArray &bytes)
{
    makeMissingFoldersPrivate(QFileInfo(target).path()); // a folder that could not be made fails the write
    return writeFileWhole(target, bytes, kUsualFileRights);
}

} // namespace

// The parameters are taken by value because the coroutine suspends several times and may outlive
// the caller's own strings.
QCoro::Task<bool> saveZipToUserLocation(QString sourcePath, QString fileName, SaveFileAsker ask)
{
    QString failure;
    try {
        // The backup is read before the user is asked, so an unreadable one fails without a dialog
        // appearing.
        QFuture<ReadOutcome> reading = QtConcurrent::run(&workPool(), readWhole, sourcePath);
        const ReadOutcome read = co_await reading;
        if (!read.error.isEmpty())
            throw std::runtime_error(read.error.toStdString());
        const QByteArray &bytes = read.bytes;
        auto asking =
            ask(QStringLiteral("حفظ النسخة الاحتياطية الشاملة"), fileName, QStringList{QStringLiteral("zip")});
        const std::optional<QString> chosen = co_await std::move(asking);
        if (!chosen || chosen->isEmpty()) {
            qCDebug(lcBackup).noquote() << QStringLiteral("تم إلغاء حفظ النسخة الاحتياطية");
            co_return false;
        }
        QFuture<std::optional<WriteFailure>> writing = QtConcurrent::run(&workPool(), writeWhole, *chosen, bytes);
        // An empty optional means the file was written; a value holds the reason the place refused
        // it.
        if (std::optional<WriteFailure> refused = co_await writing) {
            qCDebug(lcBackup).noquote() << QStringLiteral("فشل في حفظ النسخة الاحتياطية: ") + refused->detail();
            throw FileWriteError(std::move(*refused));
        }
        qCDebug(lcBackup).noquote() << QStringLiteral("تم حفظ النسخة الاحتياطية في: ") + *chosen;
        co_return true;
    } catch (const FileWriteError &) {
        // Passed on ahead of the catch-all below, which would turn it into the same false that a
        // cancelled dialog gives.
        throw;
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    // Reached only through the catch-all, for example after a failed read or an exception from the
    // dialog.
    qCDebug(lcBackup).noquote() << QStringLiteral("فشل في حفظ النسخة الاحتياطية: ") + failure;
    co_return false;
}

} // namespace BackupHelpers

} // namespace orlumo
