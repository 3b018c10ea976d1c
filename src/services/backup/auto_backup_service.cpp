/*
 * Keeps daily and weekly copies of the user's records in private folders, on timers and on
 * request, and restores from them. Requests go through makeCopy(), which refuses when copying is
 * off, a shared workspace is open or a copy is running, and then writeCopy(), which has the backup
 * manager write one archive, places it under a dated name and prunes old copies. initialize()
 * chooses the user's folder and must run before the timers mean anything; dispose() stops them.
 * _inProgress, _deferred and _recordsChanged tie timers, requests and record changes together.
 * Outcomes go to the status service, whose own failures are only logged.
 */
#include "services/backup/auto_backup_service.h"
#include "services/app/neighbours.h"
#include "services/team/workspace_service_interface.h"

#include "services/backup/backup_manager.h"
#include "services/records/database_service.h"
#include "services/status/system_status_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/private_files.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace orlumo {

namespace {

// Not owned: setInstance() only stores the pointer, and the destructor clears it if it still
// points to the object being destroyed.
AutoBackupService *g_instance = nullptr;

const QString kEnabledKey = QStringLiteral("local_auto_backup_enabled");
const QString kLastDateKey = QStringLiteral("last_auto_backup_date");
const QString kLastTypeKey = QStringLiteral("last_auto_backup_type");
const QString kDaily = QStringLiteral("daily");
const QString kWeekly = QStringLiteral("weekly");
const QString kMonthly = QStringLiteral("monthly");
// What a restore replaced, kept by the backup manager so the restore can be undone.
const QString kBeforeRestore = QStringLiteral("before_restore");
const QString kAuto = QStringLiteral("auto");
const QString kBackup = QStringLiteral("backup");
const QString kRestore = QStringLiteral("restore");
const QString kManual = QStringLiteral("settings_manual");

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The copies carry portal passwords: every folder on the way is the owner's alone.
void makePrivateFolder(const QString &root, const QString &relative)
{
    // Works down one level at a time because mkpath() alone would leave the folders in between
    // with default permissions. For "orlumo_auto_backups/guest/daily" three folders are
    // restricted; root itself is left as it is.
    QString path = root;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (!QDir().mkpath(path))
            throw BackupError(QStringLiteral("cannot create the folder ") + path);
        QFile::setPermissions(path, kOwnerFolder);
    }
}

bool isCopyName(const QString &path)
{
    // Decides what is listed and what prune() may delete, so a file with another ending in the
    // same folder is left alone.
    return path.endsWith(QLatin1String(".encrypted")) || path.endsWith(QLatin1String(".json"));
}

// The copies directly in folder, newest first by modification time.
QFileInfoList copiesIn(const QString &folder)
{
    QFileInfoList out;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &f : files)
        if (isCopyName(f.filePath()))
            out.push_back(f);
    // The entries arrive sorted by name and the sort is stable, so copies with the same
    // modification time keep name order and pruning stays predictable.
    std::stable_sort(out.begin(), out.end(),
                     [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    return out;
}

// Streams the archive into a file beside target and renames it over target, so a crash never
// leaves a short file under the day's name. Runs on the pool; gives the error text or nothing.
QString placeCopy(const QString &archive, const QString &target)
{
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    // Renamed over the name, so a link there is replaced rather than written through.
    ReplacingFile out(target, kOwnerFile);
    if (!out.open())
        return out.errorString();
    QByteArray chunk;
    // Reads 1 MiB at a time. An empty chunk means either the end of the file or a read error,
    // which is why in.error() has to be checked before the commit; otherwise a half-read archive
    // would replace a good copy.
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (!out.write(chunk))
            return out.errorString();
    }
    if (in.error() != QFileDevice::NoError)
        return in.errorString();
    if (!out.commit())
        return out.errorString();
    return {};
}

QString two(int n)
{
    // Pads to two digits, 7 to "07", so that names and dates sort as text.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---------------------------------------------------------------- BackupInfo

QString BackupInfo::formattedSize() const
{
    return AutoBackupService::formatSize(size);
}

QString BackupInfo::formattedDate() const
{
    const QDate d = modified.date();
    const QTime t = modified.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year())
        .arg(two(d.month()), two(d.day()), two(t.hour()), two(t.minute()));
}

// ---------------------------------------------------------------- the service

AutoBackupService::AutoBackupService(AppContext &ctx, AutoBackupNeighbours neighbours, QObject *parent)
    : QObject(parent), _ctx(ctx), _n(neighbours)
{
    // Without a record store nothing calls noteRecordsChanged(), and today's copy is then
    // refreshed only through the other places that set _recordsChanged.
    if (_n.records)
        connect(_n.records, &DatabaseService::recordsChanged, this, &AutoBackupService::noteRecordsChanged);
}

AutoBackupService::~AutoBackupService()
{
    dispose();
    if (g_instance == this)
        g_instance = nullptr;
}

AutoBackupService &AutoBackupService::instance()
{
    // An installed service wins. Otherwise one is built on first use from the current context and
    // kept until the program ends; it is not written to g_instance, so a later setInstance() still
    // takes over.
    if (g_instance)
        return *g_instance;
    static AutoBackupService fallback(AppContext::current());
    return fallback;
}

void AutoBackupService::setInstance(AutoBackupService *service)
{
    g_instance = service;
}

BackupManager &AutoBackupService::backups() const
{
    // A neighbour handed to the constructor is preferred and the shared instance is looked up only
    // when it is needed, at each call. status() and workspace() follow the same rule.
    return _n.backups ? *_n.backups : BackupManager::instance();
}

SystemStatusService &AutoBackupService::status() const
{
    return _n.status ? *_n.status : SystemStatusService::instance();
}

WorkspaceServiceInterface &AutoBackupService::workspace() const
{
    return _n.workspace ? *_n.workspace : Neighbours::workspace();
}

QString AutoBackupService::userKeyOf(const std::optional<QString> &userId)
{
    // A null and an empty id both mean nobody is signed in, and they share the "guest" folder.
    if (!userId || userId->isEmpty())
        return QStringLiteral("guest");
    return DatabaseService::userKey(userId);
}

QString AutoBackupService::baseFolder() const
{
    // Before initialize() has set _userKey this points to the guest folder, so listing and
    // measuring then show the guest's copies.
    return _ctx.paths().documents() + QStringLiteral("/orlumo_auto_backups/") +
           _userKey.value_or(QStringLiteral("guest"));
}

bool AutoBackupService::isLocalAutoBackupEnabled() const
{
    // On unless the setting says otherwise, so a new installation makes copies without being
    // asked.
    return _ctx.settings().getBool(kEnabledKey).value_or(true);
}

QString AutoBackupService::formatSize(qint64 bytes)
{
    // The units are powers of 1024 with one decimal above bytes: 1023 gives "1023 B", 1536 gives
    // "1.5 KB" and 1048576 gives "1.0 MB".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes >= 1073741824)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
}

int AutoBackupService::weekNumber(const QDateTime &local)
{
    // Weeks start on Monday, and week 1 is the one holding 1 January, however short; this is not
    // ISO numbering. In 2025, 1 January is a Wednesday (3): that day gives (0 + 3 + 6) / 7 = 1,
    // Sunday the 5th gives (4 + 3 + 6) / 7 = 1, and Monday the 6th gives (5 + 3 + 6) / 7 = 2.
    const QDateTime jan1(QDate(local.date().year(), 1, 1), QTime(0, 0), local.timeSpec());
    const int weekday = jan1.date().dayOfWeek(); // Monday 1 .. Sunday 7
    const qint64 days = jan1.msecsTo(local) / 86'400'000;
    return int((days + weekday + 6) / 7);
}

QString AutoBackupService::dailyName(const QDateTime &local)
{
    // The name holds the date and no time, so there is one daily file for each day and a second
    // copy that day replaces the first.
    const QDate d = local.date();
    return QStringLiteral("backup_%1-%2-%3.encrypted").arg(d.year()).arg(two(d.month()), two(d.day()));
}

QString AutoBackupService::weeklyName(const QDateTime &local)
{
    // The calendar year goes with the week number, so the count restarts on 1 January even in the
    // middle of a week: "backup_week_2025-W01.encrypted" can follow a last week of 2024 that had
    // begun only days before.
    return QStringLiteral("backup_week_%1-W%2.encrypted").arg(local.date().year()).arg(two(weekNumber(local)));
}

QCoro::Task<> AutoBackupService::event(QString category, QString message, QString source, QString level)
{
    // A status event is a side note to the work. Its failure stops here, so a copy that succeeded
    // is not reported as failed because the event could not be written.
    try {
        co_await status().addEvent(category, message, source, level);
    } catch (const std::exception &e) {
        qCWarning(lcBackup) << "status event not written:" << e.what();
    }
}

QCoro::Task<> AutoBackupService::recordScenario(QString id, QString detail, QString result)
{
    try {
        co_await status().saveFailureScenarioResult(id, detail, result);
    } catch (const std::exception &e) {
        qCWarning(lcBackup) << "failure scenario not written:" << e.what();
    }
}

// ---------------------------------------------------------------- starting and stopping

QCoro::Task<> AutoBackupService::initialize(std::optional<QString> userId)
{
    // No id and an empty id differ here: no id leaves key unset, so the early return below is not
    // taken and the service is set up again as guest, while an empty id gives the key "guest" and
    // can return early.
    const std::optional<QString> key = userId ? std::optional<QString>(userKeyOf(userId)) : std::nullopt;
    if (_started && key && _userKey == key)
        co_return;
    // The old user's timers and deferred kinds must go before _userKey changes, or they would fire
    // for the new user.
    if (_userKey && _userKey != key)
        dispose();
    // On the first call _userKey is unset, so this holds as well: a daily copy found from an
    // earlier run is treated as out of date and written again at the next daily request.
    if (_userKey != key.value_or(QStringLiteral("guest")))
        _recordsChanged = true; // another user's folder: its copy of today is not of these records
    _userKey = key.value_or(QStringLiteral("guest"));
    qCDebug(lcBackup).noquote() << QStringLiteral("🔄 تهيئة خدمة النسخ الاحتياطي التلقائي للمستخدم: ") + *_userKey;
    // Once a run, after the record store opened (its lock keeps a second copy of the application out):
    // what a run killed during a backup left holds the office's records in the clear.
    if (!std::exchange(_leftoversRemoved, true)) {
        // The flag is already set here, so a failed search is logged and not repeated by this
        // object. It does not keep the service from starting.
        try {
            BackupTemporaries::removeLeftovers(_ctx.paths().temporary(), _ctx.paths().documents());
        } catch (const std::exception &e) {
            qCWarning(lcBackup).noquote() << "leftovers of unfinished backups were not looked for:" << e.what();
        }
    }
    // If a folder cannot be made, _started stays false and no timers are set, so another call with
    // the same user tries again instead of returning early.
    try {
        const QString documents = _ctx.paths().documents();
        for (const QString &kind : {kDaily, kWeekly, kMonthly})
            makePrivateFolder(documents, QStringLiteral("orlumo_auto_backups/") + *_userKey + QLatin1Char('/') + kind);
        // writeCopy() stores these dates. The first copy is made only when neither the user's own
        // date nor the general one exists, so a user who is new on a machine with earlier copies
        // waits for a timer or another request.
        SettingsStore &settings = _ctx.settings();
        if (!settings.contains(kLastDateKey + QLatin1Char('_') + *_userKey) && !settings.contains(kLastDateKey)) {
            qCDebug(lcBackup).noquote() << QStringLiteral("📦 إنشاء نسخة احتياطية أولية...");
            co_await createDailyBackup(kAuto);
        }
        startTimers();
        _started = true;
    } catch (const std::exception &e) {
        qCDebug(lcBackup).noquote() << QStringLiteral("❌ خطأ في تهيئة خدمة النسخ الاحتياطي: ") << e.what();
    }
}

void AutoBackupService::dispose()
{
    Clock &clock = _ctx.clock();
    // Zero stands for no timer. Resetting it after the cancel lets dispose() and startTimers() run
    // repeatedly without cancelling the same timer twice.
    for (int *timer : {&_dailyTimer, &_weeklyTimer}) {
        if (*timer)
            clock.cancel(*timer);
        *timer = 0;
    }
    // A copy still being written is not stopped. With the list empty and _started false,
    // makeCopy() starts nothing further when that copy ends.
    _deferred.clear();
    _started = false;
    qCDebug(lcBackup).noquote() << QStringLiteral(
        "⏹️  تم إيقاف خدمة النسخ الاحتياطي التلقائي");
}

void AutoBackupService::startTimers()
{
    Clock &clock = _ctx.clock();
    // The old timers are cancelled first, so a repeated start does not leave two sets firing, and
    // a start with copying switched off leaves none.
    for (int *timer : {&_dailyTimer, &_weeklyTimer}) {
        if (*timer)
            clock.cancel(*timer);
        *timer = 0;
    }
    if (!isLocalAutoBackupEnabled()) {
        // This function is not a coroutine and cannot wait, so the event is sent off on its own.
        startDetached(event(kBackup, QStringLiteral("النسخ المحلي التلقائي معطل"), kAuto),
                      QStringLiteral("status event"));
        return;
    }
    _dailyTimer = clock.scheduleRepeating(kDailyIntervalMs, this, [this] { timerFired(kDaily); });
    _weeklyTimer = clock.scheduleRepeating(kWeeklyIntervalMs, this, [this] { timerFired(kWeekly); });
    startDetached(event(kBackup, QStringLiteral("تم تشغيل جداول النسخ المحلي التلقائي"), kAuto),
                  QStringLiteral("status event"));
}

// Every seventh daily fire meets the weekly one: a fire that finds a copy being made is taken up
// again when that copy ends, or the weekly copy would never be made.
void AutoBackupService::timerFired(const QString &kind)
{
    if (_inProgress) {
        qCDebug(lcBackup).noquote() << QStringLiteral(
            "⚠️  عملية نسخ احتياطي جارية بالفعل...");
        // Each kind is held at most once, so several fires during one long copy lead to a single
        // further copy of that kind.
        if (!_deferred.contains(kind))
            _deferred << kind;
        return;
    }
    const int keep = kind == kWeekly ? kKeepWeekly : kKeepDaily;
    // The lambda captures nothing and takes its values as parameters, because a coroutine keeps
    // its parameters in its own frame, while captures would be gone with the lambda once this
    // function returns.
    auto copying = [](AutoBackupService *self, QString kind, int keep) -> QCoro::Task<> {
        co_await self->makeCopy(kind, keep, kAuto, Refresh::KeepToday);
    };
    startDetached(copying(this, kind, keep), kind + QStringLiteral(" local copy"));
}

// ---------------------------------------------------------------- making copies

QCoro::Task<bool> AutoBackupService::createDailyBackup(QString source)
{
    co_return co_await makeCopy(kDaily, kKeepDaily, source, Refresh::KeepToday);
}

QCoro::Task<bool> AutoBackupService::createWeeklyBackup(QString source)
{
    co_return co_await makeCopy(kWeekly, kKeepWeekly, source, Refresh::KeepToday);
}

QCoro::Task<bool> AutoBackupService::takeBackupNow()
{
    // Replace makes this write a new archive even when today's copy exists and no record has
    // changed, unlike the timers and createDailyBackup().
    co_return co_await makeCopy(kDaily, kKeepDaily, QStringLiteral("system"), Refresh::Replace);
}

QCoro::Task<> AutoBackupService::backupOnExit()
{
    qCDebug(lcBackup).noquote() << QStringLiteral("💾 إنشاء نسخة احتياطية قبل الإغلاق...");
    try {
        co_await createDailyBackup(kAuto);
        qCDebug(lcBackup).noquote() << QStringLiteral("✅ تم حفظ النسخة الاحتياطية بنجاح");
    } catch (const std::exception &e) {
        qCDebug(lcBackup).noquote() << QStringLiteral("❌ خطأ في النسخ الاحتياطي عند الإغلاق: ") << e.what();
    }
}

QCoro::Task<bool> AutoBackupService::makeCopy(QString kind, int keep, QString source, Refresh refresh)
{
    // The setting is read at each request, so switching copies off takes effect even while timers
    // set earlier still fire. It holds for takeBackupNow() too.
    if (!isLocalAutoBackupEnabled()) {
        co_await event(kBackup,
                       QStringLiteral("تم تجاهل نسخة ") + kind + QStringLiteral(" لأن النسخ المحلي التلقائي معطل"),
                       source);
        qCDebug(lcBackup).noquote() << "local copies are off; no" << kind << "copy";
        co_return false;
    }
    // A shared workspace holds another owner's records: they do not belong in this user's copies, asked
    // for or not (a "take now" would replace today's copy of the user's own data with them).
    if (workspace().isSharedWorkspace()) {
        qCDebug(lcBackup).noquote() << "a shared workspace is open; no" << kind << "copy from" << source;
        co_return false;
    }
    // Nothing waits between this test and setting the flag, so two requests on the service's
    // thread cannot both pass. A request refused here gets false and is not queued; only timer
    // fires are deferred.
    if (_inProgress) {
        qCDebug(lcBackup).noquote() << QStringLiteral(
            "⚠️  عملية نسخ احتياطي جارية بالفعل...");
        co_return false;
    }
    _inProgress = true;
    // writeCopy() turns a failed copy into false instead of throwing, so the flag is cleared after
    // a failure as well and later copies are not blocked.
    auto writing = writeCopy(kind, keep, source, refresh);
    const bool ok = co_await std::move(writing);
    _inProgress = false;
    // One deferred kind is taken up at a time. Its own makeCopy() sets _inProgress again and takes
    // the next when it ends, so the list empties without copies overlapping.
    if (!_deferred.isEmpty() && _started)
        timerFired(_deferred.takeFirst());
    co_return ok;
}

QCoro::Task<bool> AutoBackupService::writeCopy(QString kind, int keep, QString source, Refresh refresh)
{
    // Both are declared outside the try so that the clean-up after the catch can still see them.
    QString temporary;
    QString failure;
    try {
        // Key and records are taken together, before anything waits, so a user switch meanwhile
        // cannot put one user's records into another's folder.
        const QString key = _userKey.value_or(QStringLiteral("guest"));
        const QString documents = _ctx.paths().documents();
        const QString relative = QStringLiteral("orlumo_auto_backups/") + key + QLatin1Char('/') + kind;
        makePrivateFolder(documents, relative);
        const QString folder = documents + QLatin1Char('/') + relative;
        // Read once and used for the file names and the stored stamp, so a copy that runs past
        // midnight keeps the day on which it began.
        const QDateTime now = _ctx.clock().now().toLocalTime();
        const QString name = kind == kWeekly ? weeklyName(now) : dailyName(now);
        const QString target = folder + QLatin1Char('/') + name;

        // An older writer's doubled ending names the same copy.
        const QString misnamed =
            target.left(target.size() - int(qstrlen(".encrypted"))) + QStringLiteral(".eencrypted");
        // "backup_2025-03-09.eencrypted" becomes "backup_2025-03-09.encrypted". Under the doubled
        // ending isCopyName() would not match, and the copy would be neither listed nor pruned. An
        // existing file with the right name is not overwritten.
        if (QFileInfo::exists(misnamed) && !QFileInfo::exists(target))
            QFile::rename(misnamed, target);

        // The day's copy follows the day's work: it is written again when the records changed since.
        const bool stale = kind == kDaily && _recordsChanged;
        // An existing copy counts as success. Work goes on if the file is missing, if Replace was
        // asked for, or if a daily copy is older than the last record change. A weekly copy is
        // never stale, so it keeps the state in which it was first written that week.
        if (QFileInfo::exists(target) && refresh == Refresh::KeepToday && !stale) {
            // The message is logged once for each kind and name, since repeated requests would
            // otherwise log the same line all day.
            const QString seen = kind + QLatin1Char(':') + name;
            if (!_reportedExisting.contains(seen)) {
                _reportedExisting.insert(seen);
                qCDebug(lcBackup).noquote()
                    << QStringLiteral("⏭️ نسخة ") + kind + QStringLiteral(" الحالية موجودة بالفعل: ") + name;
            }
            co_return true;
        }

        // Cleared before the records are read: a change while the archive is written marks it again.
        const bool wasChanged = _recordsChanged;
        // A weekly copy leaves the mark alone, because the daily copy is still behind the records
        // after it.
        if (kind == kDaily)
            _recordsChanged = false;
        auto making = backups().createBackupReporting(key);
        WrittenBackup written;
        try {
            written = co_await std::move(making);
        } catch (...) {
            // No copy was made, so the earlier mark comes back. It is combined with the current
            // value because a change may have arrived during the wait. The failed placement below
            // does the same.
            _recordsChanged = _recordsChanged || wasChanged;
            throw;
        }
        // From here until it is removed, the temporary archive belongs to this function, and the
        // failure path deletes it.
        temporary = written.path;
        _lastBackupLeftOut = written.unreadableLeftOut;
        // Copying a large archive would block the event loop, so it runs on the pool. placeCopy()
        // reports trouble as text, and the exception is raised here, back in the coroutine.
        QFuture<QString> placing = QtConcurrent::run(&workPool(), placeCopy, temporary, target);
        const QString placeError = co_await placing;
        if (!placeError.isEmpty()) {
            _recordsChanged = _recordsChanged || wasChanged;
            throw BackupError(placeError);
        }
        // The week's copy exists from the week's first daily copy on, not only after seven days.
        QString weeklyMade;
        if (kind == kDaily) {
            const QString weeklyRelative = QStringLiteral("orlumo_auto_backups/") + key + QLatin1Char('/') + kWeekly;
            const QString weeklyFolder = documents + QLatin1Char('/') + weeklyRelative;
            const QString weeklyTarget = weeklyFolder + QLatin1Char('/') + weeklyName(now);
            // The same archive is placed a second time instead of reading the records again. A
            // failure here is only logged, since the daily copy already stands, and a weekly file
            // that exists is left as it is.
            if (!QFileInfo::exists(weeklyTarget)) {
                makePrivateFolder(documents, weeklyRelative);
                QFuture<QString> placingWeekly = QtConcurrent::run(&workPool(), placeCopy, temporary, weeklyTarget);
                const QString weeklyError = co_await placingWeekly;
                if (weeklyError.isEmpty()) {
                    prune(weeklyFolder, kKeepWeekly, kWeekly);
                    weeklyMade = weeklyTarget;
                } else {
                    qCWarning(lcBackup).noquote() << "the week's copy was not written:" << weeklyError;
                }
            }
        }
        // Clearing the path as well tells the clean-up at the end that nothing is left to delete,
        // even if a later step throws.
        QFile::remove(temporary);
        temporary.clear();

        const QString stamp = now.toString(Qt::ISODateWithMs);
        SettingsStore &settings = _ctx.settings();
        // The date is stored in general and for the user, and initialize() looks for both. The
        // copy is already in place at this point, but a failed write still makes the result false
        // and skips the pruning below.
        if (!settings.setString(kLastDateKey, stamp) ||
            !settings.setString(kLastDateKey + QLatin1Char('_') + key, stamp) ||
            !settings.setString(kLastTypeKey, kind))
            throw BackupError(QStringLiteral("the settings file could not be written"));
        // Old copies go only after the new one is in place and recorded, so a failed attempt does
        // not cost an older copy.
        prune(folder, keep, kind);
        co_await event(kBackup, QStringLiteral("نجاح النسخ المحلي (") + kind + QLatin1Char(')'), source);
        if (!weeklyMade.isEmpty())
            co_await event(kBackup, QStringLiteral("نجاح النسخ المحلي (") + kWeekly + QLatin1Char(')'), source);
        if (_lastBackupLeftOut > 0)
            co_await event(kBackup, BackupManager::leftOutText(_lastBackupLeftOut), source, QStringLiteral("warning"));
        co_return true;
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the text is kept here and the
        // event is sent after the block.
        failure = exceptionText(std::current_exception());
    }
    if (!temporary.isEmpty())
        QFile::remove(temporary);
    co_await event(kBackup, QStringLiteral("فشل النسخ المحلي (") + kind + QStringLiteral("): ") + failure, source,
                   QStringLiteral("error"));
    co_return false;
}

void AutoBackupService::prune(const QString &folder, int keep, const QString &kind) const
{
    try {
        if (!QFileInfo::exists(folder))
            return;
        const QFileInfoList copies = copiesIn(folder);
        if (copies.size() <= keep)
            return;
        int removed = 0;
        // The list is newest first, so everything from index keep onward goes: with keep 3 and
        // five copies, indexes 3 and 4 are deleted. Age is the modification time, not the date in
        // the name.
        for (qsizetype i = keep; i < copies.size(); ++i) {
            // The first file that cannot be deleted ends the pruning. The exception is caught and
            // logged below, so the copy just written still counts as made; the surplus is tried
            // again at the next pruning.
            if (!QFile::remove(copies[i].filePath()))
                throw BackupError(copies[i].filePath() + QStringLiteral(": cannot be deleted"));
            ++removed;
            qCDebug(lcBackup).noquote() << QStringLiteral("🗑️  تم حذف نسخة قديمة: ") +
                                               copies[i].fileName();
        }
        qCDebug(lcBackup).noquote() << QStringLiteral("✅ تم حذف %1 نسخة قديمة من نوع ").arg(removed) + kind;
    } catch (const std::exception &e) {
        qCDebug(lcBackup).noquote() << QStringLiteral("❌ خطأ في حذف النسخ القديمة: ") << e.what();
    }
}

// ---------------------------------------------------------------- listing, measuring, deleting

std::map<QString, std::vector<BackupInfo>> AutoBackupService::getAllBackups() const
{
    // Each kind has an entry from the start, so callers find an empty list instead of a missing
    // key when a folder is absent. The keys are also the names of the subfolders read below.
    std::map<QString, std::vector<BackupInfo>> out{{kDaily, {}}, {kWeekly, {}}, {kMonthly, {}}, {kBeforeRestore, {}}};
    const QString base = baseFolder();
    if (!QFileInfo::exists(base))
        return out;
    for (auto &[kind, list] : out) {
        for (const QFileInfo &f : copiesIn(base + QLatin1Char('/') + kind))
            list.push_back({f.fileName(), f.filePath(), kind, f.lastModified().toLocalTime(), f.size()});
    }
    return out;
}

qint64 AutoBackupService::getTotalBackupSize() const
{
    const QString base = baseFolder();
    if (!QFileInfo::exists(base))
        return 0;
    qint64 total = 0;
    // Counts every file under the user's folder, including hidden ones and those that are not
    // copies by name, so the total can exceed the sum of the sizes from getAllBackups().
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool AutoBackupService::deleteBackup(const QString &path)
{
    // A folder or a missing path gives false without an attempt to delete.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.remove()) {
        qCDebug(lcBackup).noquote() << QStringLiteral("❌ خطأ في حذف النسخة الاحتياطية: ") + file.errorString();
        return false;
    }
    qCDebug(lcBackup).noquote() << QStringLiteral("✅ تم حذف النسخة الاحتياطية");
    return true;
}

// ---------------------------------------------------------------- restoring

QString AutoBackupService::classifyRestoreFailure(const QString &reason)
{
    // Both sides are put in lower case, and the first group with a match wins, so the order of the
    // groups matters. "missing data.json" gives missing_data_json, while "data.json: bad crc"
    // passes the first three groups and ends as corrupted_file.
    const QString r = reason.toLower();
    const auto any = [&r](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(),
                           [&r](const char *w) { return r.contains(QString::fromUtf8(w).toLower()); });
    };
    // The reader's own texts first. "data.json" alone is no sign of a missing file: the reader names
    // the entry in every fault it finds in it (a bad CRC, bad JSON).
    if (any({"ملف البيانات غير موجود في النسخة الاحتياطية", "missing data.json"}))
        return QStringLiteral("missing_data_json");
    if (any({"إصدار النسخة غير مدعوم", "غير مدعوم", "unsupported"}))
        return QStringLiteral("version_mismatch");
    // A full disk and a file-size limit, as the system and libzip word them; "مساحة" alone would take
    // in the shared workspace ("مساحة عمل").
    if (any({"no space", "disk full", "file too large", "quota exceeded", "مساحة كافية", "مساحة التخزين"}))
        return QStringLiteral("insufficient_storage");
    // These words are broad, "zip" above all, so this group comes after the storage one: "zip: no
    // space left" is a storage problem, not a damaged file.
    if (any({"فشل التحقق من النسخة", "صغير جدًا", "تالف", "تعذر قراءة", "هيكل البيانات", "مفتاح البيانات", "غير صالح",
             "لا تحتوي بيانات", "يتجاوز الحد", "invalid", "crc", "zip"}))
        return QStringLiteral("corrupted_file");
    // Whatever matches no group is recorded as an interrupted restore.
    return QStringLiteral("interrupted_restore");
}

QStringList AutoBackupService::keptSafetyCopies() const
{
    return backups().keptSafetyCopies();
}

QCoro::Task<bool> AutoBackupService::restoreKeptSafetyCopy(QString path)
{
    _lastRestoreError.clear();
    BackupManager &manager = backups();
    auto restoring = manager.restoreKeptSafetyCopy(path);
    // A failed attempt leaves its reason in _lastRestoreError. The warning and note of an earlier
    // restoreBackup() are not touched here.
    const bool ok = co_await std::move(restoring);
    if (!ok)
        _lastRestoreError = manager.lastRestoreError();
    co_await event(kRestore,
                   ok ? QStringLiteral("نجحت استعادة البيانات المحفوظة قبل استعادة لم تكتمل")
                      : QStringLiteral("فشلت استعادة البيانات المحفوظة قبل استعادة لم تكتمل: ") + _lastRestoreError,
                   kManual, ok ? QStringLiteral("info") : QStringLiteral("error"));
    co_return ok;
}

QCoro::Task<bool> AutoBackupService::failRestore(QString reason, QString eventPrefix)
{
    // The common end of a failed restore: the reason is kept for the caller, classified for the
    // failure scenarios and sent as an error event. It returns false so that restoreBackup() can
    // hand the result straight on.
    _lastRestoreError = reason;
    co_await recordScenario(classifyRestoreFailure(reason), reason, QStringLiteral("fail"));
    co_await event(kRestore, eventPrefix + reason, kManual, QStringLiteral("error"));
    co_return false;
}

QCoro::Task<std::optional<BackupSummary>> AutoBackupService::summaryOf(QString path)
{
    auto reading = backups().getBackupInfo(path);
    co_return co_await std::move(reading);
}

RecordCounts AutoBackupService::countsHereNow() const
{
    return backups().openCounts();
}

QCoro::Task<bool> AutoBackupService::restoreBackup(QString path)
{
    // All three texts are emptied before the first wait, so whoever reads them afterwards does not
    // see the outcome of an earlier restore.
    _lastRestoreError.clear();
    _lastRestoreWarning.clear();
    _lastRestoreNote.clear();
    co_await event(kRestore, QStringLiteral("بدء استعادة نسخة محلية"), kManual);
    // A restore replaces the open boxes and queues them all for the server: in a shared workspace
    // those are another owner's.
    if (workspace().isSharedWorkspace()) {
        // This refusal sends an event but records no failure scenario, as no restore was
        // attempted.
        _lastRestoreError = QStringLiteral("لا يمكن استعادة نسخة محلية أثناء العمل في مساحة عمل مشتركة");
        co_await event(kRestore, QStringLiteral("فشلت استعادة النسخة المحلية: ") + _lastRestoreError, kManual,
                       QStringLiteral("error"));
        co_return false;
    }
    QString outside;
    try {
        // A missing path and a folder are both refused before the manager is called. The exception
        // is caught below and ends in failRestore().
        if (!QFileInfo(path).isFile())
            throw BackupError(QStringLiteral("ملف النسخة الاحتياطية غير موجود"));
        BackupManager &manager = backups();
        auto restoring = manager.restoreBackup(path);
        const bool ok = co_await std::move(restoring);
        if (ok) {
            // Taken over before the next wait, so another use of the manager in the meantime
            // cannot change what this restore reports.
            _lastRestoreWarning = manager.lastRestoreWarning();
            _lastRestoreNote = manager.lastRestoreNote();
            // A completed restore passes the "interrupted_restore" scenario, with any warning as
            // its detail.
            co_await recordScenario(QStringLiteral("interrupted_restore"), _lastRestoreWarning, QStringLiteral("pass"));
            co_await event(kRestore, QStringLiteral("نجحت استعادة النسخة المحلية"), kManual);
            if (!_lastRestoreWarning.isEmpty())
                co_await event(kRestore, _lastRestoreWarning, kManual, QStringLiteral("warning"));
            co_return true;
        }
        // The manager reported the failure itself. A general text stands in for an empty reason,
        // so the person is not shown a blank error.
        QString reason = manager.lastRestoreError();
        if (reason.isEmpty())
            reason = QStringLiteral("فشلت استعادة النسخة المحلية");
        co_return co_await failRestore(reason, QStringLiteral("فشلت استعادة النسخة المحلية: "));
    } catch (...) {
        // Only the text is kept here, as failRestore() has to be awaited outside the handler. Its
        // prefix tells an exception from a failure the manager returned.
        outside = exceptionText(std::current_exception());
    }
    co_return co_await failRestore(outside, QStringLiteral("خطأ في استعادة النسخة المحلية: "));
}

} // namespace orlumo
