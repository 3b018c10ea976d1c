/*
 * Keeps copies of the backup archive in one Google Drive folder and restores from them. An upload
 * authorises, has BackupManager write a local archive, sends it under a fixed name and under dated
 * names, prunes old dated copies, then records the outcome in the settings. A restore downloads
 * bytes, gives them to BackupManager as a temporary file, and tries them as older JSON if they are
 * no zip. Requests go through _drive, which only a successful authorisation sets, so
 * _ensureAuthenticated has to run first. Steps that report failure by their return value leave the
 * cause in _driveProblem for the caller.
 */
#include "services/backup/google_drive_backup_service.h"
#include "services/app/neighbours.h"
#include "services/team/workspace_service_interface.h"

#include "formats/backup_archive.h"
#include "services/auth/auth_service.h"
#include "services/auth/google_endpoints.h"
#include "services/backup/auto_backup_service.h"
#include "services/backup/backup_manager.h"
#include "services/backup/drive_client.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/paths.h"
#include "utils/private_files.h"
#include "utils/settings_store.h"
#include "utils/text.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace orlumo {

namespace {

// Not owned here: setInstance stores the pointer and the service's destructor takes it back.
GoogleDriveBackupService *g_instance = nullptr;

// Keys of the outcome objects built by outcome(). failureReason and downloadBackup read them back,
// so both sides have to use the same constants.
const QString kSuccess = QStringLiteral("success");
const QString kMessage = QStringLiteral("message");
const QString kLoginFirst = QStringLiteral("يجب تسجيل الدخول أولاً");
const QString kDailyFailure = QStringLiteral("❌ خطأ في إنشاء النسخة اليومية: ");
const QString kWeeklyFailure = QStringLiteral("❌ خطأ في إنشاء النسخة الأسبوعية: ");
const QString kMonthlyFailure = QStringLiteral("❌ خطأ في إنشاء النسخة الشهرية: ");

// Pads to two digits with a zero, so 7 becomes "07" and 12 stays "12"; dated names then sort by
// text in date order within a year.
QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QJsonObject outcome(bool ok, const QString &message)
{
    return QJsonObject{{kSuccess, ok}, {kMessage, message}};
}

// Finds the text to show for an exception. The three known error types are asked for their own
// QString first; anything else falls back to what(), read as UTF-8.
QString describe(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const DriveBackupError *>(&e))
        return own->text();
    if (const auto *drive = dynamic_cast<const DriveError *>(&e))
        return drive->text();
    if (const auto *backup = dynamic_cast<const BackupError *>(&e))
        return backup->message();
    return QString::fromUtf8(e.what());
}

// Removes a temporary file on every way out: it holds the office's data, portal passwords included.
struct RemovedOnExit {
    // Empty means there is nothing to remove. upload() starts with it empty, fills it once the
    // archive exists and clears it after removing the file itself.
    QString path;
    ~RemovedOnExit()
    {
        // A failed removal is only logged: the destructor can run while an exception is unwinding,
        // and throwing from it then would end the program.
        if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path))
            qCWarning(lcBackup).noquote()
                << QStringLiteral("⚠️  تحذير: لم يتم حذف الملف المؤقت: ") << path;
    }
};

// Loads the whole file into memory. The returned QByteArray is implicitly shared, so passing it on
// to several uploads does not duplicate the data.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DriveBackupError(QStringLiteral("تعذر قراءة النسخة الاحتياطية: ") + file.errorString());
    return file.readAll();
}

// Two restores in one millisecond must not meet at one name.
QString uniqueSuffix(qint64 ms)
{
    // The random part is always eight hexadecimal digits, padded with zeros: 48879 gives
    // "0000beef" after the milliseconds and an underscore.
    return QStringLiteral("%1_%2").arg(ms).arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

// A new owner-only file from the start; a name already taken (or a link left there) is refused.
void writeWhole(const QString &path, const QByteArray &bytes)
{
    try {
        writeNewPrivateFile(path, bytes);
    } catch (const PrivateFileError &e) {
        // Turned into a DriveBackupError so that the message names the step that failed and
        // describe() returns it as it stands.
        throw DriveBackupError(QStringLiteral("تعذر كتابة الملف المؤقت: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

GoogleDriveBackupService::GoogleDriveBackupService(AppContext &ctx, DriveBackupNeighbours neighbours, QObject *parent)
    : QObject(parent), _ctx(ctx), _n(neighbours)
{
}

GoogleDriveBackupService::~GoogleDriveBackupService()
{
    // Only the registered service clears the pointer. Destroying another one, such as a service
    // already replaced through setInstance, must leave the current registration alone.
    if (g_instance == this)
        g_instance = nullptr;
}

GoogleDriveBackupService &GoogleDriveBackupService::instance()
{
    if (g_instance)
        return *g_instance;
    // Built once, on the first call that finds no registered service, with the context current at
    // that moment. A service registered later still wins, because g_instance is checked first on
    // each call.
    static GoogleDriveBackupService fallback(AppContext::current());
    return fallback;
}

void GoogleDriveBackupService::setInstance(GoogleDriveBackupService *service)
{
    g_instance = service;
}

AuthService *GoogleDriveBackupService::auth() const
{
    // A neighbour passed to the constructor wins over the global service. The lookup is repeated
    // on each call, and the result may be null, which _authenticateDesktop checks.
    return _n.auth ? _n.auth : AuthService::instance();
}

BackupManager &GoogleDriveBackupService::backups() const
{
    return _n.backups ? *_n.backups : BackupManager::instance();
}

WorkspaceServiceInterface &GoogleDriveBackupService::workspace() const
{
    return _n.workspace ? *_n.workspace : Neighbours::workspace();
}

// ---------------------------------------------------------------- names and rules

QString GoogleDriveBackupService::dailyName(const QDateTime &local)
{
    // The name carries only the day, so a second upload on 7 March 2025 finds
    // daily_backup_2025-03-07.encrypted again and replaces its content instead of adding a file.
    const QDate d = local.date();
    return QStringLiteral("daily_backup_%1-%2-%3.encrypted").arg(d.year()).arg(two(d.month()), two(d.day()));
}

QString GoogleDriveBackupService::weeklyName(const QDateTime &local)
{
    return QStringLiteral("weekly_backup_%1_W%2.encrypted")
        .arg(local.date().year())
        .arg(two(AutoBackupService::weekNumber(local)));
}

QString GoogleDriveBackupService::monthlyName(const QDateTime &local)
{
    return QStringLiteral("monthly_backup_%1_%2.encrypted").arg(local.date().year()).arg(two(local.date().month()));
}

// Says whether a weekly copy is to be made. No record, an unreadable one, or a Saturday makes it
// due at once; a repeat on the same Saturday produces the same file name and so updates that file.
bool GoogleDriveBackupService::weeklyDue(const std::optional<QDateTime> &last, const QDateTime &now)
{
    if (!last || !last->isValid() || now.date().dayOfWeek() == Qt::Saturday)
        return true;
    // Whole days only, since the division drops the rest: from Monday 10:00 to the next Monday
    // 09:59 is 6 and not due, one minute later it is 7 and due. 86'400'000 is the number of
    // milliseconds in a day.
    return last->msecsTo(now) / 86'400'000 >= 7;
}

bool GoogleDriveBackupService::monthlyDue(const std::optional<QDateTime> &last, const QDateTime &now)
{
    // Year and month together: the same month of an earlier year is a new month.
    if (!last || !last->isValid() || now.date().day() == 1)
        return true;
    // Compares calendar months, not elapsed days: a copy of 31 January makes 2 February due, while
    // one of 2 January does not make 31 January due.
    return last->date().year() != now.date().year() || last->date().month() != now.date().month();
}

// ---------------------------------------------------------------- authorisation and folder

QCoro::Task<bool> GoogleDriveBackupService::_ensureAuthenticated(bool allowInteractive)
{
    // One browser flow at a time: a second caller takes the running one's outcome.
    if (_authorising) {
        qCDebug(lcBackup).noquote() << QStringLiteral("⚠️  المصادقة قيد التنفيذ بالفعل");
        // The waiter is queued and this coroutine sleeps until the running flow calls it with its
        // result. The caller's own allowInteractive plays no part then: it gets whatever the flow
        // already under way achieves.
        CallbackAwaiter<bool> waiting{[this](auto done) { _authWaiters.push_back(std::move(done)); }};
        co_return co_await waiting;
    }
    _authorising = true;
    bool ok = false;
    try {
        ok = co_await _authenticateDesktop(allowInteractive);
    } catch (const std::exception &e) {
        // The exception ends here and becomes false. If it escaped, _authorising would stay set
        // and the queued waiters would never be called, so later callers would wait forever.
        qCWarning(lcBackup).noquote() << "Drive authorisation failed:" << describe(e);
        ok = false;
    }
    // Cleared before the waiters run, because a waiter may resume its coroutine at once and ask
    // for authorisation again; it must find the flag down.
    _authorising = false;
    std::vector<std::function<void(bool)>> waiters;
    // Swapped into a local list so that a waiter added during the loop goes to the fresh
    // _authWaiters and cannot invalidate the iteration.
    waiters.swap(_authWaiters);
    for (auto &w : waiters)
        w(ok);
    co_return ok;
}

// Gets credentials from the sign-in service and builds a new client around their access token. It
// returns false without throwing when there is no service or no credentials. Call it through
// _ensureAuthenticated, which keeps two flows from running at once.
QCoro::Task<bool> GoogleDriveBackupService::_authenticateDesktop(bool allowInteractive)
{
    AuthService *signIn = auth();
    if (!signIn) {
        qCWarning(lcBackup) << "no sign-in service for Drive";
        co_return false;
    }
    const std::optional<DriveCredentials> credentials = co_await signIn->getDriveCredentials(allowInteractive);
    if (!credentials) {
        qCDebug(lcBackup) << "no Drive credentials";
        _drive.reset(); // an earlier grant is not used once the credentials are gone
        co_return false;
    }
    const GoogleEndpoints endpoints = GoogleEndpoints::fromSettings(_ctx.settings());
    // Replaces the client on each authorisation. Coroutines that copied the shared_ptr earlier
    // keep the old client alive until their own requests end.
    _drive = std::make_shared<DriveClient>(_ctx.clock(), endpoints.driveBase, credentials->accessToken);
    qCDebug(lcBackup) << "Drive authorised";
    co_return true;
}

// Returns the id of the backup folder: first the saved id if Drive still answers for it, then a
// search by name, and at last a new folder. Failures do not throw: the result is nullopt and the
// cause is in _driveProblem.
QCoro::Task<std::optional<QString>> GoogleDriveBackupService::_getOrCreateAppFolder()
{
    // A copy of the pointer, not the member: another authorisation can replace or reset _drive
    // while this coroutine is suspended.
    std::shared_ptr<DriveClient> drive = _drive;
    // Cleared at the start, so a cause found afterwards belongs to this call or to the upload that
    // follows it, not to an earlier operation.
    _driveProblem.clear();
    if (!drive) {
        qCWarning(lcBackup).noquote() << QStringLiteral("❌ Drive API غير مهيأ");
        _driveProblem = _tr("لم يتم تسجيل الدخول إلى Google Drive", "Not signed in to Google Drive");
        co_return std::nullopt;
    }
    try {
        SettingsStore &settings = _ctx.settings();
        if (const auto saved = settings.getString(QLatin1String(folderIdKey)); saved && !saved->isEmpty()) {
            try {
                // Asks for the id alone, as the request serves only to see whether Drive still
                // answers for the saved folder.
                auto asking = drive->metadata(*saved, QStringLiteral("id"));
                co_await std::move(asking);
                qCDebug(lcBackup).noquote() << QStringLiteral("✅ تم العثور على مجلد التطبيق: ") + *saved;
                co_return *saved;
            } catch (const DriveError &e) {
                // Only Drive's own answer says the folder is gone; no answer says nothing of it, and
                // waiting again for a search would only double the wait.
                if (e.status() == 0)
                    throw;
                qCDebug(lcBackup).noquote() << QStringLiteral(
                    "⚠️  المجلد المحفوظ غير موجود، سيتم إنشاء واحد جديد");
            }
        }
        const QString name = QString::fromUtf8(folderName);
        auto searching = drive->list(QStringLiteral("mimeType='%1' and name='%2' and trashed=false")
                                         .arg(QString::fromLatin1(folderType), DriveClient::quoted(name)),
                                     QStringLiteral("files(id, name)"));
        const QJsonObject found = co_await std::move(searching);
        const QJsonArray files = found.value(QStringLiteral("files")).toArray();
        QString id;
        // A folder of that name may already exist although no id is saved, for instance after the
        // settings were lost; taking it keeps the earlier copies in use.
        if (!files.isEmpty()) {
            id = files.first().toObject().value(QStringLiteral("id")).toString();
        } else {
            auto creating = drive->create(QJsonObject{{QStringLiteral("name"), name},
                                                      {QStringLiteral("mimeType"), QString::fromLatin1(folderType)}},
                                          std::nullopt);
            const QJsonObject made = co_await std::move(creating);
            id = made.value(QStringLiteral("id")).toString();
        }
        if (id.isEmpty())
            throw DriveBackupError(QStringLiteral("Drive gave no folder id"));
        // Saved only when it is not empty, so the next call can skip the search and needs just the
        // metadata request.
        settings.setString(QLatin1String(folderIdKey), id);
        co_return id;
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << QStringLiteral("❌ خطأ في الحصول على/إنشاء المجلد: ") + describe(e);
        _driveProblem = describe(e);
        co_return std::nullopt;
    }
}

// ---------------------------------------------------------------- copies

QCoro::Task<bool> GoogleDriveBackupService::_uploadOrUpdateCurrentBackup(QByteArray archive)
{
    const std::optional<QString> folder = co_await _getOrCreateAppFolder();
    if (!folder)
        co_return false;
    // The name is fixed, so each upload replaces the content of the same Drive file; history is
    // kept by the dated copies alone.
    auto uploading = _uploadOrUpdateNamedBackup(QString::fromLatin1(currentName), archive, *folder);
    co_return co_await std::move(uploading);
}

// Picks the text to show from a failed outcome. A "reason" wins, as upload() has already worded it
// for the person; otherwise the message is used without its technical prefixes.
QString GoogleDriveBackupService::failureReason(const QJsonObject &result)
{
    const QString reason = result.value(QStringLiteral("reason")).toString();
    if (!reason.isEmpty())
        return reason;
    QString message = result.value(kMessage).toString();
    // The order matters: upload() writes the Arabic prefix first and "Exception: " after it, so a
    // message carrying both loses both, one in each round.
    for (const QString prefix : {QStringLiteral("خطأ: "), QStringLiteral("Exception: ")})
        if (message.startsWith(prefix))
            message = message.mid(prefix.size());
    return message;
}

// Writes the archive to the file of this name in the folder, updating it if the search finds one
// and creating it otherwise. It returns false instead of throwing and leaves the cause in
// _driveProblem. The parameters are taken by value because the coroutine still needs them after it
// has been suspended.
QCoro::Task<bool> GoogleDriveBackupService::_uploadOrUpdateNamedBackup(QString name, QByteArray archive,
                                                                       QString folderId)
{
    try {
        std::shared_ptr<DriveClient> drive = _drive;
        if (!drive)
            throw DriveBackupError(QStringLiteral("Drive API غير مهيأ"));
        // Name and folder id are put inside single quotes of the query, so both go through
        // quoted(); an unescaped quote would end the string early and change the query.
        auto searching = drive->list(QStringLiteral("name='%1' and '%2' in parents and trashed=false")
                                         .arg(DriveClient::quoted(name), DriveClient::quoted(folderId)),
                                     QStringLiteral("files(id, name)"));
        const QJsonObject found = co_await std::move(searching);
        const QJsonArray files = found.value(QStringLiteral("files")).toArray();
        // The time comes from the application's clock and is sent in UTC. listBackups sorts by
        // this field, so it decides the order the person sees.
        QJsonObject metadata{{QStringLiteral("name"), name},
                             {QStringLiteral("modifiedTime"), _ctx.clock().now().toUTC().toString(Qt::ISODateWithMs)}};
        if (!files.isEmpty()) {
            auto updating =
                drive->update(files.first().toObject().value(QStringLiteral("id")).toString(), metadata, archive);
            co_await std::move(updating);
        } else {
            // The parent is given only when the file is created. An update leaves the file in the
            // folder where the search found it.
            metadata.insert(QStringLiteral("parents"), QJsonArray{folderId});
            co_await drive->create(metadata, archive);
        }
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << (name == QLatin1String(currentName)
                                              ? QStringLiteral("❌ خطأ في رفع النسخة الحالية: ")
                                              : QStringLiteral("❌ خطأ في رفع الملف: ")) +
                                             describe(e);
        _driveProblem = describe(e);
        co_return false;
    }
}

// Makes one dated copy. The folder is looked up again on each call, which costs a request but
// notices a folder that has gone since the previous copy.
QCoro::Task<bool> GoogleDriveBackupService::_createNamedBackup(QString name, QByteArray archive, QString failurePrefix)
{
    const std::optional<QString> folder = co_await _getOrCreateAppFolder();
    if (!folder) {
        qCWarning(lcBackup).noquote() << failurePrefix + QStringLiteral("no folder");
        co_return false;
    }
    co_return co_await _uploadOrUpdateNamedBackup(name, archive, *folder);
}

// Prunes each kind of dated copy separately, so many daily copies cannot push out the monthly
// ones. The file with the fixed current name matches none of the prefixes and is not touched.
QCoro::Task<> GoogleDriveBackupService::_cleanOldBackups()
{
    try {
        const std::optional<QString> folder = co_await _getOrCreateAppFolder();
        if (!folder)
            co_return;
        const std::pair<QString, int> kinds[] = {{QStringLiteral("daily_backup_"), keepDaily},
                                                 {QStringLiteral("weekly_backup_"), keepWeekly},
                                                 {QStringLiteral("monthly_backup_"), keepMonthly}};
        for (const auto &[prefix, keep] : kinds)
            co_await _cleanBackupsByPattern(prefix, keep, *folder);
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << QStringLiteral("⚠️  خطأ في تنظيف النسخ القديمة: ") +
                                             describe(e);
    }
}

// Keeps the newest files whose name matches the prefix and removes the rest of the answer. An
// error ends the work for this prefix only, since it is caught here and the caller goes on with
// the next kind.
QCoro::Task<> GoogleDriveBackupService::_cleanBackupsByPattern(QString prefix, int keep, QString folderId)
{
    try {
        std::shared_ptr<DriveClient> drive = _drive;
        if (!drive)
            co_return;
        // The order is part of the rule: the loop below counts from the newest, so without
        // "createdTime desc" it could delete recent copies. list() reads the first page only, so
        // files beyond it wait for a later run.
        auto searching =
            drive->list(QStringLiteral("name contains '%1' and '%2' in parents and trashed=false")
                            .arg(DriveClient::quoted(prefix), DriveClient::quoted(folderId)),
                        QStringLiteral("files(id, name, createdTime)"), QStringLiteral("createdTime desc"));
        const QJsonObject found = co_await std::move(searching);
        const QJsonArray files = found.value(QStringLiteral("files")).toArray();
        int deleted = 0;
        // Starts after the copies to keep: with keep 3 and five files, indexes 3 and 4 are
        // removed, the two oldest. With three files or fewer the loop does not run.
        for (qsizetype i = keep; i < files.size(); ++i) {
            const QJsonObject f = files.at(i).toObject();
            auto removing = drive->remove(f.value(QStringLiteral("id")).toString());
            co_await std::move(removing);
            ++deleted;
            qCDebug(lcBackup).noquote() << QStringLiteral("🗑️  تم حذف: ") +
                                               f.value(QStringLiteral("name")).toString();
        }
        if (deleted > 0)
            qCDebug(lcBackup).noquote() << QStringLiteral("✅ تم حذف %1 نسخة قديمة").arg(deleted);
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << QStringLiteral("⚠️  خطأ في حذف النسخ القديمة: ") +
                                             describe(e);
    }
}

// ---------------------------------------------------------------- records

std::optional<QDateTime> GoogleDriveBackupService::storedTime(const char *key) const
{
    // Stored as milliseconds since the epoch and returned in local time; a key never written gives
    // nullopt, not 1970.
    const std::optional<qint64> ms = _ctx.settings().getInt(QLatin1String(key));
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
}

void GoogleDriveBackupService::_saveLastBackupDate()
{
    SettingsStore &s = _ctx.settings();
    // Read once, so the time of the last success and that of the last attempt are equal after a
    // successful upload.
    const qint64 m = _ctx.clock().nowMs();
    s.setInt(QLatin1String(lastBackupDateKey), m);
    s.setBool(QLatin1String(lastSuccessKey), true);
    s.remove(QLatin1String(lastErrorKey));
    s.setInt(QLatin1String(lastAttemptKey), m);
}

// Leaves lastBackupDateKey alone. The status can still show the last good copy, and
// maybeAutoBackup, which counts from that key, does not take a failed attempt for a fresh backup.
void GoogleDriveBackupService::_saveLastBackupFailure(const QString &text)
{
    SettingsStore &s = _ctx.settings();
    s.setBool(QLatin1String(lastSuccessKey), false);
    s.setString(QLatin1String(lastErrorKey), text);
    s.setInt(QLatin1String(lastAttemptKey), _ctx.clock().nowMs());
}

std::optional<QDateTime> GoogleDriveBackupService::getLastBackupDate() const
{
    return storedTime(lastBackupDateKey);
}

DriveBackupStatus GoogleDriveBackupService::getLastBackupStatus() const
{
    DriveBackupStatus s;
    const std::optional<bool> success = _ctx.settings().getBool(QLatin1String(lastSuccessKey));
    // The success flag is written by both outcomes, so its mere presence means that an attempt was
    // recorded. Without it, success reads false but hasAttempt tells the caller not to show a
    // failure.
    s.hasAttempt = success.has_value();
    s.success = success.value_or(false);
    s.error = _ctx.settings().getString(QLatin1String(lastErrorKey));
    s.lastAttempt = storedTime(lastAttemptKey);
    s.lastSuccess = storedTime(lastBackupDateKey);
    return s;
}

// ---------------------------------------------------------------- upload

QCoro::Task<QJsonObject> GoogleDriveBackupService::uploadBackup(bool allowInteractive)
{
    // Only background uploads exclude each other; one started by the person neither checks nor
    // sets the flag and may run beside a background one.
    if (!allowInteractive) {
        if (_backgroundUpload)
            co_return outcome(false, QStringLiteral("عملية نسخ سحابي غير تفاعلية قيد التنفيذ بالفعل"));
        _backgroundUpload = true;
    }
    QJsonObject result;
    try {
        result = co_await upload(allowInteractive);
    } catch (const std::exception &e) {
        // Catching here lets control reach the line that lowers _backgroundUpload. Were the flag
        // left up, background uploads would be refused until the program restarts.
        result = outcome(false, QStringLiteral("خطأ: ") + describe(e));
    }
    if (!allowInteractive)
        _backgroundUpload = false;
    co_return result;
}

// Does the whole upload. The refusals before the try block return an outcome without touching the
// stored status; errors after it are recorded and returned as an outcome, not thrown.
QCoro::Task<QJsonObject> GoogleDriveBackupService::upload(bool allowInteractive)
{
    const qint64 startMs = _ctx.clock().nowMs();
    // After a background attempt failed to authorise, further background attempts return at once
    // until authPauseMs has passed. A person's own request is not held back by it.
    if (!allowInteractive && _lastAuthFailureMs && startMs - *_lastAuthFailureMs < authPauseMs)
        co_return outcome(false, QStringLiteral("تم تأجيل محاولة النسخ السحابي مؤقتاً لعدم توفر مصادقة Google Drive"));
    // A shared workspace holds another owner's records: they do not go into this user's Drive.
    if (workspace().isSharedWorkspace()) {
        qCDebug(lcBackup) << "a shared workspace is open; no Drive copy";
        co_return outcome(false,
                          QStringLiteral("خطأ: Exception: لا يمكن رفع نسخة سحابية أثناء العمل في مساحة عمل مشتركة"));
    }
    qCDebug(lcBackup).noquote() << QStringLiteral("🔄 بدء رفع النسخة الاحتياطية...");

    // Comes after the workspace check, so nobody is sent through a sign-in for an upload that
    // would be refused anyway, and before the archive is made, so no file of office data is
    // written without a place to send it.
    const bool authorised = co_await _ensureAuthenticated(allowInteractive);
    if (!authorised) {
        if (allowInteractive) {
            qCDebug(lcBackup).noquote() << QStringLiteral(
                "⚠️ رفع النسخة يتطلب تسجيل الدخول إلى Google Drive أولاً");
            co_return outcome(false, QStringLiteral("خطأ: Exception: ") + kLoginFirst);
        }
        // Set for background attempts only: this is what starts the pause checked above and in
        // maybeAutoBackup.
        _lastAuthFailureMs = _ctx.clock().nowMs();
        qCDebug(lcBackup).noquote() << QStringLiteral(
            "⚠️ تم تخطي الرفع التلقائي: غير مصادق على Google Drive حالياً");
        co_return outcome(false, QStringLiteral("تم تخطي الرفع التلقائي: يلزم تسجيل الدخول إلى Google Drive أولاً"));
    }
    // An authorisation that works, interactive or not, ends the pause for background uploads.
    _lastAuthFailureMs.reset();

    RemovedOnExit temporary;
    _driveProblem.clear();
    try {
        auto making = backups().createBackupReporting(QStringLiteral("cloud_user"));
        const WrittenBackup written = co_await std::move(making);
        // Handed to the guard as soon as the path is known, so that a failure in reading or
        // uploading still removes the archive.
        temporary.path = written.path;
        const QByteArray archive = readWhole(temporary.path);
        // Taken once and used for the names, the due rules and the stamp. An upload that starts at
        // 23:59 and ends after midnight therefore stays under one day.
        const QDateTime uploadTime = _ctx.clock().now();

        // The current copy decides the outcome: if it fails, the upload ends here with an error
        // and no dated copy is tried.
        const bool current = co_await _uploadOrUpdateCurrentBackup(archive);
        if (!current) {
            // The cause goes with it: "failed" alone tells the person nothing they can act on.
            const QString cause = _driveProblem;
            throw DriveBackupError(QStringLiteral("فشل تحديث النسخة الحالية") +
                                   (cause.isEmpty() ? QString() : QStringLiteral(": ") + cause));
        }
        // The result is not looked at: the current copy is already on Drive by now, and a missing
        // daily copy leaves only a line in the log.
        co_await _createNamedBackup(dailyName(uploadTime), archive, kDailyFailure);

        SettingsStore &settings = _ctx.settings();
        auto storedLocal = [&](const char *key) -> std::optional<QDateTime> {
            const auto text = settings.getString(QLatin1String(key));
            if (!text)
                return std::nullopt;
            // Text that cannot be parsed gives an invalid QDateTime, which weeklyDue and
            // monthlyDue treat like a missing record.
            return QDateTime::fromString(*text, Qt::ISODateWithMs);
        };
        const QString stamp = uploadTime.toString(Qt::ISODateWithMs);
        if (weeklyDue(storedLocal(lastWeeklyKey), uploadTime)) {
            co_await _createNamedBackup(weeklyName(uploadTime), archive, kWeeklyFailure);
            settings.setString(QLatin1String(lastWeeklyKey), stamp);
        }
        if (monthlyDue(storedLocal(lastMonthlyKey), uploadTime)) {
            co_await _createNamedBackup(monthlyName(uploadTime), archive, kMonthlyFailure);
            settings.setString(QLatin1String(lastMonthlyKey), stamp);
        }
        if (!QFile::remove(temporary.path))
            qCWarning(lcBackup).noquote()
                << QStringLiteral("⚠️  تحذير: لم يتم حذف الملف المؤقت: ") << temporary.path;
        // Tells the guard that the file has been dealt with, so it does not try or warn a second
        // time when the function ends.
        temporary.path.clear();

        // Runs after the new copies are up, so they count among the ones to keep. Its errors are
        // caught inside and cannot turn a finished upload into a failure.
        co_await _cleanOldBackups();
        _saveLastBackupDate();
        qCDebug(lcBackup).noquote() << QStringLiteral("✅ تم رفع النسخة الاحتياطية بنجاح");
        QJsonObject done = outcome(true, QStringLiteral("تم رفع النسخة الاحتياطية بنجاح"));
        done.insert(QStringLiteral("backup_size"), qint64(archive.size()));
        done.insert(QStringLiteral("timestamp"), stamp);
        // Unreadable records are not in the copy: the person must know it is not whole.
        done.insert(QStringLiteral("unreadable_left_out"), written.unreadableLeftOut);
        if (written.unreadableLeftOut > 0)
            done.insert(QStringLiteral("warning"), BackupManager::leftOutText(written.unreadableLeftOut));
        co_return done;
    } catch (const std::exception &e) {
        const QString text = describe(e);
        qCWarning(lcBackup).noquote() << QStringLiteral("❌ خطأ في رفع النسخة الاحتياطية: ") + text;
        if (!(allowInteractive && text.contains(kLoginFirst)))
            _saveLastBackupFailure(text);
        QJsonObject failed = outcome(false, QStringLiteral("خطأ: ") + text);
        // Added only when a Drive step left a cause. A failure in making or reading the local
        // archive has none, and failureReason then falls back to the message.
        if (!_driveProblem.isEmpty())
            failed.insert(QStringLiteral("reason"), _tr(QStringLiteral("لم تصل النسخة إلى Google Drive: %1"),
                                                        QStringLiteral("The copy did not reach Google Drive: %1"))
                                                        .arg(_driveProblem));
        co_return failed;
    }
}

// ---------------------------------------------------------------- listing and restore

QCoro::Task<std::vector<DriveBackupEntry>> GoogleDriveBackupService::getAllBackups()
{
    // Passes on the entries alone. An empty result may mean no copies or a failed listing; callers
    // who need to tell these apart use listBackups, which also fills problem.
    auto listing = listBackups();
    DriveListing listed = co_await std::move(listing);
    co_return std::move(listed.entries);
}

QCoro::Task<DriveListing> GoogleDriveBackupService::listBackups()
{
    DriveListing listed;
    // Refers to the vector inside listed, so whatever is added or cleared through it is what the
    // caller receives.
    std::vector<DriveBackupEntry> &out = listed.entries;
    try {
        const bool authorised = co_await _ensureAuthenticated();
        if (!authorised) {
            listed.problem = _tr("لم يتم تسجيل الدخول إلى Google Drive", "Not signed in to Google Drive");
            co_return listed;
        }
        const std::optional<QString> folder = co_await _getOrCreateAppFolder();
        std::shared_ptr<DriveClient> drive = _drive;
        if (!folder || !drive) {
            // Prefers the exact cause left by _getOrCreateAppFolder; the general sentence covers
            // the case where the folder is known but the client has been reset meanwhile.
            listed.problem = _driveProblem.isEmpty() ? _tr("تعذر الوصول إلى مجلد النسخ على Google Drive",
                                                           "The backup folder on Google Drive could not be reached")
                                                     : _driveProblem;
            co_return listed;
        }
        auto listing =
            drive->list(QStringLiteral("'%1' in parents and trashed=false").arg(DriveClient::quoted(*folder)),
                        QStringLiteral("files(id, name, size, modifiedTime)"), QStringLiteral("modifiedTime desc"));
        const QJsonObject found = co_await std::move(listing);
        for (const QJsonValue &v : found.value(QStringLiteral("files")).toArray()) {
            const QJsonObject f = v.toObject();
            DriveBackupEntry e;
            e.id = f.value(QStringLiteral("id")).toString();
            e.name = f.value(QStringLiteral("name")).toString();
            // Drive sends the size as a JSON string, not a number, and leaves it out for items
            // such as folders; the entry's size is then left unset.
            if (f.value(QStringLiteral("size")).isString())
                e.size = f.value(QStringLiteral("size")).toString();
            if (f.value(QStringLiteral("modifiedTime")).isString())
                e.modified = f.value(QStringLiteral("modifiedTime")).toString();
            out.push_back(std::move(e));
        }
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << QStringLiteral("❌ خطأ في الحصول على قائمة النسخ: ") + describe(e);
        // Drops entries already read, so a listing with a problem never looks like a complete one.
        out.clear();
        listed.problem = describe(e);
    }
    co_return listed;
}

// The common gate for both restore paths. It throws instead of returning false, so it has to be
// awaited inside a try block that turns the error into an outcome.
QCoro::Task<> GoogleDriveBackupService::readyToRestore()
{
    // A restore replaces the open boxes and queues them all for the server: in a shared workspace
    // those are another owner's.
    if (workspace().isSharedWorkspace())
        throw DriveBackupError(QStringLiteral("لا يمكن استعادة نسخة سحابية أثناء العمل في مساحة عمل مشتركة"));
    const bool authorised = co_await _ensureAuthenticated();
    if (!authorised)
        throw DriveBackupError(kLoginFirst);
}

// Downloads one file by its id and restores it. Errors from the gate, the download and the restore
// all end in the catch below, so the caller gets an outcome object with success set to false.
QCoro::Task<QJsonObject> GoogleDriveBackupService::restoreFromSpecificFile(QString fileId)
{
    qCDebug(lcBackup).noquote() << QStringLiteral("🔄 بدء استعادة من ملف محدد: ") + fileId;
    try {
        co_await readyToRestore();
        std::shared_ptr<DriveClient> drive = _drive;
        const QByteArray bytes = co_await drive->download(fileId);
        co_return co_await restoreBytes(bytes);
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << QStringLiteral("❌ خطأ في استعادة النسخة: ") + describe(e);
        co_return outcome(false, QStringLiteral("خطأ: ") + describe(e));
    }
}

// Tries the bytes as a normal backup first and as an older plain JSON copy second. It returns an
// outcome only on success and throws DriveBackupError with the reason otherwise.
QCoro::Task<QJsonObject> GoogleDriveBackupService::restoreBytes(QByteArray bytes)
{
    BackupManager &manager = backups();
    QString firstFailure;
    {
        // The inner block ends the guard's life before the second attempt, so the first temporary
        // file is gone by the time the JSON path writes its own.
        RemovedOnExit temporary{_ctx.paths().temporary() + QStringLiteral("/temp_restore_") +
                                uniqueSuffix(_ctx.clock().nowMs()) + QStringLiteral(".encrypted")};
        try {
            writeWhole(temporary.path, bytes);
            const bool restored = co_await manager.restoreBackup(temporary.path);
            if (restored)
                co_return outcome(true, QStringLiteral("تم استعادة النسخة بنجاح"));
            // Read straight away, because the JSON path below calls the same manager again.
            firstFailure = manager.lastRestoreError();
        } catch (const std::exception &e) {
            firstFailure = describe(e);
        }
    }
    // An archive the manager refused is no older JSON copy: its own fault is the answer.
    if (looksLikeZip(bytes))
        throw DriveBackupError(firstFailure.isEmpty() ? QStringLiteral("فشلت استعادة النسخة") : firstFailure);

    qCDebug(lcBackup).noquote()
        << QStringLiteral(
               "⚠️  فشل الاستعادة المباشرة، محاولة ترحيل JSON قديم: ") +
               firstFailure;
    // Stateless makes a sequence cut off at the end an error; a decoder that keeps state would
    // wait for the missing bytes and accept a truncated copy.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoding, so hasError() has a meaning only after
    // this line.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw DriveBackupError(QStringLiteral("النسخة ليست نص UTF-8 صالحاً"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DriveBackupError(QStringLiteral("FormatException: ") + parseError.errorString());
    // Valid JSON can also be an array; the manifest is built from named fields, so only an object
    // will do.
    if (!doc.isObject())
        throw DriveBackupError(QStringLiteral("صيغة النسخة الاحتياطية غير صحيحة"));
    const bool migrated = co_await _restoreLegacyJsonViaBackupManager(doc.object());
    if (migrated) {
        qCDebug(lcBackup).noquote() << QStringLiteral("✅ تمت الاستعادة من JSON قديم عبر المسار الموحد");
        co_return outcome(true, QStringLiteral("تم استعادة النسخة بنجاح"));
    }
    const QString error = manager.lastRestoreError();
    throw DriveBackupError(error.isEmpty() ? QStringLiteral("فشلت استعادة النسخة القديمة") : error);
}

// Builds the manifest of a current backup from an older JSON copy: "data" is taken over and must
// be an object, and the other fields get defaults where the copy lacks them. It throws when "data"
// is missing or of another type.
QByteArray GoogleDriveBackupService::legacyManifest(const QJsonObject &legacy, const QDateTime &now)
{
    const QJsonValue data = legacy.value(QStringLiteral("data"));
    if (!data.isObject())
        throw DriveBackupError(QStringLiteral("صيغة النسخة الاحتياطية غير صحيحة"));
    // A field set to null counts as missing, so the default is written and no null reaches the
    // manifest.
    auto given = [&](const char *key) -> std::optional<QJsonValue> {
        const QJsonValue v = legacy.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return v;
    };
    // QJsonObject sorts its keys; the manifest is written in its documented order by hand.
    auto json = [](const QJsonValue &v) {
        // QJsonDocument takes only arrays and objects at the top, so the value is wrapped in an
        // array and the brackets are cut off again: the text abc becomes ["abc"] and then "abc",
        // quoted and escaped.
        return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    const std::optional<QJsonValue> version = given("version");
    // Serves only to find out whether there is a usable version. An empty string counts as none
    // and gets the default; otherwise the value keeps its type, so the number 2 is written as 2
    // and the text 1.0 as "1.0".
    const QString versionText = !version ? QString() : version->isString() ? version->toString() : json(*version);
    // All five values go into a single arg() call, which replaces the markers in one pass. With
    // chained calls, a "%2" inside the person's data would be taken for a marker and overwritten.
    const QString manifest = QStringLiteral("{\"version\":%1,\"backup_type\":%2,\"backup_timestamp\":%3,\"user_id\":%4,"
                                            "\"encrypted\":false,\"data\":%5}")
                                 .arg(versionText.isEmpty() ? json(QStringLiteral("2.0_encrypted")) : json(*version),
                                      json(given("backup_type").value_or(QStringLiteral("legacy_json_migrated"))),
                                      json(given("backup_timestamp").value_or(now.toString(Qt::ISODateWithMs))),
                                      json(given("user_id").value_or(QStringLiteral("legacy"))), json(data));
    return manifest.toUtf8();
}

// Packs the older copy as a zip holding data.json and restores it through the same manager call as
// a normal backup. Its own errors are logged and returned as false.
QCoro::Task<bool> GoogleDriveBackupService::_restoreLegacyJsonViaBackupManager(QJsonObject legacy)
{
    try {
        const QByteArray manifest = legacyManifest(legacy, _ctx.clock().now());
        ZipWriter zip;
        zip.add(QStringLiteral("data.json"), manifest, _ctx.clock().now());
        const QByteArray bytes = zip.finish();
        if (bytes.isEmpty())
            throw DriveBackupError(QStringLiteral("تعذر تجهيز النسخة القديمة للاستعادة"));
        RemovedOnExit temporary{_ctx.paths().temporary() + QStringLiteral("/legacy_restore_") +
                                uniqueSuffix(_ctx.clock().nowMs()) + QStringLiteral(".zip")};
        writeWhole(temporary.path, bytes);
        // Awaited here and not handed back as a task: the guard deletes the file when this scope
        // ends, so the restore has to be finished by then.
        co_return co_await backups().restoreBackup(temporary.path);
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << QStringLiteral("❌ خطأ في ترحيل/استعادة النسخة القديمة: ") + describe(e);
        co_return false;
    }
}

// Restores the current copy, found by name. The first part only finds the file; the download and
// the restore are left to restoreFromSpecificFile.
QCoro::Task<QJsonObject> GoogleDriveBackupService::downloadBackup()
{
    qCDebug(lcBackup).noquote() << QStringLiteral("🔄 بدء تنزيل النسخة الاحتياطية...");
    QJsonObject first;
    try {
        co_await readyToRestore();
        const std::optional<QString> folder = co_await _getOrCreateAppFolder();
        std::shared_ptr<DriveClient> drive = _drive;
        if (!folder || !drive)
            throw DriveBackupError(QStringLiteral("فشل الوصول إلى مجلد التطبيق"));
        // Looks for both fixed names, so a folder that holds only a copy under the older name can
        // still be restored.
        auto searching = drive->list(QStringLiteral("(name='%1' or name='%2') and '%3' in parents and trashed=false")
                                         .arg(QString::fromLatin1(currentName), QString::fromLatin1(legacyCurrentName),
                                              DriveClient::quoted(*folder)),
                                     QStringLiteral("files(id, name, modifiedTime)"));
        const QJsonObject found = co_await std::move(searching);
        const QJsonArray files = found.value(QStringLiteral("files")).toArray();
        if (files.isEmpty())
            throw DriveBackupError(QStringLiteral("لا توجد نسخة احتياطية متاحة"));
        first = files.first().toObject();
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << QStringLiteral("❌ خطأ في تنزيل النسخة الاحتياطية: ") + describe(e);
        co_return outcome(false, QStringLiteral("خطأ: ") + describe(e));
    }
    // Stands outside the try block because restoreFromSpecificFile reports its errors in the
    // outcome. It passes the restore gate again, so a shared workspace opened in the meantime is
    // still refused.
    auto restoring = restoreFromSpecificFile(first.value(QStringLiteral("id")).toString());
    QJsonObject result = co_await std::move(restoring);
    if (result.value(kSuccess).toBool()) {
        // The date Drive holds for the file, given back in UTC. If it is missing or unreadable,
        // the restore still counts as done and the text for "unknown" is returned.
        const QDateTime modified =
            QDateTime::fromString(first.value(QStringLiteral("modifiedTime")).toString(), Qt::ISODateWithMs);
        result.insert(QStringLiteral("backup_date"),
                      modified.isValid() ? modified.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("غير معروف"));
    }
    co_return result;
}

// ---------------------------------------------------------------- the switch and the rule

bool GoogleDriveBackupService::isAutoBackupEnabled() const
{
    // On unless it was switched off: a missing setting counts as true.
    return _ctx.settings().getBool(QLatin1String(autoBackupKey)).value_or(true);
}

// Switching on needs a working authorisation, asked for interactively, since background uploads
// will not ask later. Switching off needs none.
QCoro::Task<> GoogleDriveBackupService::setAutoBackup(bool enabled)
{
    if (enabled) {
        const bool authorised = co_await _ensureAuthenticated(true);
        // Thrown before the setting is written, so a refused sign-in leaves the switch as it was.
        if (!authorised)
            throw DriveBackupError(QStringLiteral("فشلت المصادقة مع Google Drive"));
    }
    _ctx.settings().setBool(QLatin1String(autoBackupKey), enabled);
}

// Starts a background upload if the switch is on, the last success is old enough and no
// authorisation pause is running. These checks are cheap reads, so it can be called often.
QCoro::Task<> GoogleDriveBackupService::maybeAutoBackup()
{
    if (!isAutoBackupEnabled())
        co_return;
    const qint64 now = _ctx.clock().nowMs();
    // Counts from the last success, not the last attempt, so a failed upload is tried again at the
    // next call. With no success recorded yet, the interval does not hold it back.
    if (const auto last = _ctx.settings().getInt(QLatin1String(lastBackupDateKey));
        last && now - *last < autoIntervalMs)
        co_return;
    if (_lastAuthFailureMs && now - *_lastAuthFailureMs < authPauseMs)
        co_return;
    // The outcome object is dropped here; what remains of the attempt is the status that upload()
    // writes to the settings and the log.
    co_await uploadBackup(false);
}

} // namespace orlumo
