/*
 * Before an update, keeps a copy of the user's data in a folder under the documents path, and can
 * later restore the last one. create makes an archive through the backup manager, copies it into
 * that folder, records it in the settings and then prunes older copies. Those settings are the
 * only link to the other half: reusable, lastInfo and through it restoreLast find the copy by the
 * recorded path, not by searching the folder. Progress and failures are reported as status events.
 */
#include "services/update/pre_update_backup.h"
#include "utils/private_files.h"

#include "services/app/neighbours.h"
#include "services/backup/backup_manager.h"
#include "services/status/system_status_service_interface.h"
#include "services/team/workspace_service_interface.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orlumo {

namespace {

// These key names are stored in the settings, so renaming one makes backups recorded earlier
// unfindable.
const QString kPathKey = QStringLiteral("last_auto_backup_path");
const QString kDateKey = QStringLiteral("last_pre_update_backup_date");
const QString kVersionKey = QStringLiteral("last_auto_backup_version");
const QString kSizeKey = QStringLiteral("last_auto_backup_size");
// cleanupOld selects files by this prefix, so copies named under a different one would no longer
// be pruned.
const QString kPrefix = QStringLiteral("auto_backup_before_");

// The installation's settings are shared by its users: each user's last backup is described under
// keys of its own, and the unsuffixed ones only name the installation's last.
QString ownKey(const QString &key, const BackupManager &backups)
{
    // For an owner key of u7 the path is kept under last_auto_backup_path_u7.
    return key + QLatin1Char('_') + backups.openOwnerKey();
}

// Checked by both create and lastInfo; restoreLast is covered because it starts from lastInfo.
bool sharedWorkspaceOpen()
{
    return Neighbours::workspace().isSharedWorkspace();
}

} // namespace

PreUpdateBackup::PreUpdateBackup(AppContext &ctx, BackupManager &backups, SystemStatusServiceInterface &status)
    : _ctx(ctx), _backups(backups), _status(status)
{
}

QString PreUpdateBackup::folder() const
{
    return _ctx.paths().documents() + QStringLiteral("/orlumo_pre_update_backups");
}

// Swallows a failed event write after logging it, so that reporting cannot abort the backup or
// restore being reported.
QCoro::Task<> PreUpdateBackup::event(QString category, QString message, QString source, QString level)
{
    try {
        co_await _status.addEvent(category, message, source, level);
    } catch (...) {
        qCWarning(lcBackup).noquote() << "status event not written:" << exceptionText(std::current_exception());
    }
}

// True when this user's recorded copy is recent enough and still on disk. Missing or unreadable
// settings give false, which only leads to a new backup.
bool PreUpdateBackup::reusable() const
{
    const SettingsStore &settings = _ctx.settings();
    const QString path = settings.getString(ownKey(kPathKey, _backups)).value_or(QString());
    const QString date = settings.getString(ownKey(kDateKey, _backups)).value_or(QString());
    if (path.isEmpty() || date.isEmpty())
        return false;
    // Must be the same format create writes the date in, or no copy would ever be reused.
    const QDateTime made = QDateTime::fromString(date, Qt::ISODateWithMs);
    if (!made.isValid())
        return false;
    // Negative when the clock was set back after the backup. A lead within the tolerance still
    // counts as fresh; a larger one makes the date unusable.
    const qint64 age = made.msecsTo(_ctx.clock().now());
    if (age < -kFutureToleranceMs)
        return false;
    // Whole minutes: 9 minutes 59 seconds still reuse.
    if (age / 60000 >= kReuseMs / 60000)
        return false;
    return QFileInfo(path).isFile();
}

// The task carries no result: a failure caught here ends as a warning event, not as an exception
// to the caller.
QCoro::Task<> PreUpdateBackup::create(QString installedVersion)
{
    // Kept outside the try because C++ does not allow co_await inside a catch handler; the event
    // is sent after it.
    std::exception_ptr failure;
    try {
        // The open boxes are another office's: a copy of them is not this user's to restore.
        if (sharedWorkspaceOpen())
            throw std::runtime_error("a shared workspace is open");
        const QString dir = folder();
        if (!makeMissingFoldersPrivate(dir))
            throw std::runtime_error(("cannot make " + dir).toStdString());
        // Reuse leaves the recorded date as it was, so repeated calls do not stretch the reuse
        // period.
        if (reusable())
            co_return;
        // Taken before the archive is made, so the age counts from the start of the backup; the
        // file name and the recorded date share it.
        const QDateTime stamp = _ctx.clock().now();
        auto making = _backups.createBackup(QStringLiteral("pre_update_") + installedVersion);
        const QString archive = co_await std::move(making);
        // Only the part after the last dot: a name ending in .tar.gz gives gz.
        QString extension = QFileInfo(archive).suffix();
        if (extension.isEmpty())
            extension = QStringLiteral("zip");
        // Version 2.1.0 at 1700000000000 ms with a zip archive gives
        // auto_backup_before_v2.1.0_1700000000000.zip.
        const QString target =
            QDir(dir).filePath(kPrefix + QLatin1Char('v') + installedVersion + QLatin1Char('_') +
                               QString::number(stamp.toMSecsSinceEpoch()) + QLatin1Char('.') + extension);
        // The whole of the user's data: readable by the owner only.
        const std::optional<WriteFailure> refused = copyFileWhole(archive, target);
        // Removed before the copy's result is checked, so a refused copy does not leave the
        // archive behind.
        QFile::remove(archive);
        if (refused)
            throw FileWriteError(*refused);
        SettingsStore &settings = _ctx.settings();
        const QString date = stamp.toString(Qt::ISODateWithMs);
        const qint64 size = QFileInfo(target).size();
        // The user's own keys go first: if one cannot be written, the throw leaves the
        // installation's unsuffixed keys untouched.
        for (const bool own : {true, false}) {
            const auto key = [&](const QString &k) { return own ? ownKey(k, _backups) : k; };
            if (!settings.setString(key(kPathKey), target) || !settings.setString(key(kDateKey), date) ||
                !settings.setString(key(kVersionKey), installedVersion) || !settings.setInt(key(kSizeKey), size))
                throw std::runtime_error("the settings could not be written");
        }
        // Runs only once the new copy is recorded, so a failure before this point deletes no older
        // copy.
        cleanupOld(dir);
        co_await _status.addEvent(QStringLiteral("backup"),
                                  QStringLiteral("تم إنشاء نسخة محلية قبل التحديث v") + installedVersion,
                                  QStringLiteral("auto"), QStringLiteral("info"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await event(QStringLiteral("backup"),
                       QStringLiteral("تعذر إنشاء نسخة ما قبل التحديث: ") + exceptionText(failure),
                       QStringLiteral("auto"), QStringLiteral("warning"));
}

void PreUpdateBackup::cleanupOld(const QString &folder)
{
    QFileInfoList files = QDir(folder).entryInfoList({kPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    // Newest first by modification time, so the files from index kKept on are the oldest; with
    // kKept or fewer the loop below does nothing.
    std::stable_sort(files.begin(), files.end(),
                     [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    for (qsizetype i = kKept; i < files.size(); ++i)
        QFile::remove(files[i].absoluteFilePath());
}

// Nothing when a shared workspace is open or no path is recorded. A recorded file that has since
// gone still gives a result, with exists false and the size from the settings.
std::optional<PreUpdateBackupInfo> PreUpdateBackup::lastInfo() const
{
    const SettingsStore &settings = _ctx.settings();
    if (sharedWorkspaceOpen())
        return std::nullopt;
    const QString path = settings.getString(ownKey(kPathKey, _backups)).value_or(QString());
    if (path.isEmpty())
        return std::nullopt;
    PreUpdateBackupInfo info;
    info.filePath = path;
    info.createdAt = settings.getString(ownKey(kDateKey, _backups));
    info.version = settings.getString(ownKey(kVersionKey, _backups));
    info.size = settings.getInt(ownKey(kSizeKey, _backups));
    const QFileInfo file(path);
    info.exists = file.isFile();
    if (info.exists)
        info.size = file.size();
    return info;
}

// True only when the backup manager reports success; a warning it leaves behind is passed on as an
// event and does not change the result.
QCoro::Task<bool> PreUpdateBackup::restoreLast()
{
    const QString restore = QStringLiteral("restore");
    const QString source = QStringLiteral("settings_manual");
    const std::optional<PreUpdateBackupInfo> info = lastInfo();
    if (!info || info->filePath.isEmpty() || !info->exists) {
        co_await event(restore, QStringLiteral("لا توجد نسخة ما قبل التحديث صالحة للاستعادة"), source,
                       QStringLiteral("error"));
        co_return false;
    }
    co_await event(restore, QStringLiteral("بدء استعادة نسخة ما قبل التحديث"), source, QStringLiteral("info"));
    auto restoring = _backups.restoreBackup(info->filePath);
    const bool ok = co_await std::move(restoring);
    if (ok) {
        co_await event(restore, QStringLiteral("نجحت استعادة نسخة ما قبل التحديث"), source, QStringLiteral("info"));
        const QString warning = _backups.lastRestoreWarning();
        if (!warning.isEmpty())
            co_await event(restore, warning, source, QStringLiteral("warning"));
        co_return true;
    }
    // The fallback keeps the event from ending in an empty reason when the manager gives none.
    const QString reason =
        _backups.lastRestoreError().isEmpty() ? QStringLiteral("خطأ غير معروف") : _backups.lastRestoreError();
    co_await event(restore, QStringLiteral("فشلت استعادة نسخة ما قبل التحديث: ") + reason, source,
                   QStringLiteral("error"));
    co_return false;
}

} // namespace orlumo
