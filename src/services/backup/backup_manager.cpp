/*
 * Writes, checks and restores archives that hold the records as one JSON member beside the
 * attachment files. A backup exports the records, reserves a temporary file and has a pool thread
 * write the zip. A restore validates its file, catches up with the server where sync is on, sets a
 * safety copy aside and then replaces records and attachments, going back to the safety copy on
 * failure. A process-wide table under a mutex settles whether the writer or the quit handler
 * removes a temporary. A restore leaves its outcome in the _last fields, which the next restore
 * clears.
 */
#include "services/backup/backup_manager.h"

#include "models/value_lists.h"
#include "services/app/neighbours.h"
#include "services/auth/auth_service.h"
#include "services/backup/restore_merge.h"
#include "services/records/database_service.h"
#include "services/secrets/encryption_service.h"
#include "services/secrets/sealed_settings_secret_store.h"
#include "services/sync/auto_sync_service.h"
#include "services/sync/sync_clash_list.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/team/workspace_service_interface.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/heap_steps.h"
#include "utils/logging.h"
#include "utils/private_files.h"
#include "utils/text.h"
#include "utils/work_pool.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <map>
#include <set>

namespace orlumo {

using kovra::Value;

// Must keep starting with "2.": validateBackupFile refuses other versions, so a different prefix
// would make new backups unrestorable. Despite the wording, the archives are written as plain zips
// with "encrypted" set to false.
const QString BackupManager::kVersion = QStringLiteral("2.0_encrypted");
const QString BackupManager::kServerRecordsComeBackText =
    QStringLiteral("السجلات الموجودة على الخادم وليست في هذه النسخة ستعود مع المزامنة التالية");

// ---------------------------------------------------------------- temporaries

namespace {

// The archives this process reserved in the temporary folder, and whether the pool still writes each.
struct Temporaries {
    // Guards the three fields below, which pool threads and the quit handler both touch.
    QMutex mutex;
    // True while a pool thread writes the path, false once it has finished and the file waits for
    // its owner. The key is the exact path text, so a lookup with another spelling of the same
    // file finds nothing.
    std::map<QString, bool> tracked;
    // Set by removeAtQuit. From then on writeArchive stops before finishing its zip and
    // writingDone deletes what was written.
    bool quitting = false;
    // Keeps the quit handler from being connected a second time when later backups are tracked.
    bool hooked = false;
};

// Never destroyed: a writer on the pool may still report as the process ends.
Temporaries &temporaries()
{
    static auto *t = new Temporaries;
    return *t;
}

// Called by reserveTemporaryFile once the file exists on disk. Each call first prunes finished
// entries whose file is gone, so the table stays small without owners having to report a rename.
void trackTemporary(const QString &path)
{
    Temporaries &t = temporaries();
    bool hook = false;
    {
        QMutexLocker lock(&t.mutex);
        // Those their owners removed or moved on are no longer ours to mind.
        for (auto it = t.tracked.begin(); it != t.tracked.end();)
            it = !it->second && !QFileInfo::exists(it->first) ? t.tracked.erase(it) : std::next(it);
        // Inserted after the pruning and marked as being written, so a quit from here on leaves
        // the file to its writer.
        t.tracked[path] = true;
        // exchange returns the old value: the first call sees false and asks for the connection,
        // later calls see true and do not.
        hook = !std::exchange(t.hooked, true);
    }
    // Connected after the mutex is released. removeAtQuit takes the same non-recursive mutex
    // itself when the signal arrives.
    if (hook && QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                         [] { BackupTemporaries::removeAtQuit(); });
}

// After this a quit no longer deletes the path, but removeMatching no longer skips it either. A
// file that should survive the next cleanup therefore also needs a name the patterns do not match.
void untrackTemporary(const QString &path)
{
    Temporaries &t = temporaries();
    QMutexLocker lock(&t.mutex);
    t.tracked.erase(path);
}

// Tells the state at this moment only. A quit that begins right after the answer is still handled,
// because writingDone looks at the flag again under the lock.
bool isQuitting()
{
    Temporaries &t = temporaries();
    QMutexLocker lock(&t.mutex);
    return t.quitting;
}

// The pool's writer is done with path. Once the application quits nobody takes it on: it goes now.
void writingDone(const QString &path)
{
    Temporaries &t = temporaries();
    QMutexLocker lock(&t.mutex);
    const auto it = t.tracked.find(path);
    if (it == t.tracked.end())
        return;
    // The file now belongs to whoever asked for the archive, and removeAtQuit may delete it
    // directly.
    it->second = false;
    if (t.quitting) {
        QFile::remove(path);
        t.tracked.erase(it);
    }
}

// Lets removeMatching pass over archives this process is writing or has not handed on yet, even
// though their names look like leftovers.
bool isTracked(const QString &path)
{
    Temporaries &t = temporaries();
    QMutexLocker lock(&t.mutex);
    return t.tracked.count(path) > 0;
}

// Names only this application's backups give their temporaries: the archive reserved in the temporary
// folder, the zip writer's partial file beside it, a Drive copy being restored, and a local copy being
// put in place (written beside its name, then renamed).
const QRegularExpression &temporaryArchiveName()
{
    // Matches backup_1700000000000.zip, backup_1700000000000_1.zip and either of them with a
    // six-character ending such as .Ab12Cd. The start anchor matters:
    // restore_safety_backup_1700000000000.zip, the name keepSafetyCopy falls back to, does not
    // match and so outlives the cleanup.
    static const QRegularExpression re(
        QStringLiteral(R"(^(backup_\d+(_\d+)?\.zip|temp_restore_[A-Za-z0-9_-]+\.encrypted)(\.[A-Za-z0-9]{6})?$)"));
    return re;
}

const QRegularExpression &partialCopyName()
{
    // The six-character ending is required here. backup_daily.encrypted is a finished copy and
    // stays, while backup_daily.encrypted.Ab12Cd is a partial one and goes.
    static const QRegularExpression re(QStringLiteral(R"(^backup_[A-Za-z0-9_-]+\.encrypted\.[A-Za-z0-9]{6}$)"));
    return re;
}

// Looks at the files directly in folder, not in its subfolders, and returns how many it deleted. A
// folder that does not exist lists as empty and gives 0; a file that cannot be deleted is logged
// and does not stop the rest.
int removeMatching(const QString &folder, const QRegularExpression &name)
{
    int removed = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &f : files) {
        if (!name.match(f.fileName()).hasMatch() || isTracked(f.filePath()))
            continue;
        if (QFile::remove(f.filePath()))
            ++removed;
        else
            qCWarning(lcBackup).noquote() << "a leftover of an unfinished backup could not be removed:" << f.filePath();
    }
    return removed;
}

} // namespace

namespace BackupTemporaries {

// Runs on aboutToQuit. The flag and the table change under one lock, so a writer has either
// reported already, and its file goes here, or it reports later and writingDone deletes the file.
// No finished archive falls between the two.
void removeAtQuit()
{
    Temporaries &t = temporaries();
    QMutexLocker lock(&t.mutex);
    t.quitting = true;
    for (auto it = t.tracked.begin(); it != t.tracked.end();) {
        if (it->second) {
            ++it; // its writer removes it as it ends
            continue;
        }
        QFile::remove(it->first);
        it = t.tracked.erase(it);
    }
}

// Cleans up after a run that ended before its own cleanup could happen. Either folder may be
// empty, which skips its half: QDir treats an empty path as the working directory, and an empty
// documents folder would turn the copies path into one at the root of the disk.
int removeLeftovers(const QString &temporaryFolder, const QString &documentsFolder)
{
    int removed = 0;
    if (!temporaryFolder.isEmpty())
        removed += removeMatching(temporaryFolder, temporaryArchiveName());
    const QString copies = documentsFolder + QStringLiteral("/orlumo_auto_backups");
    if (!documentsFolder.isEmpty() && QFileInfo(copies).isDir()) {
        for (const QFileInfo &user : QDir(copies).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // A linked folder is passed over, so the deletions below cannot reach files kept
            // elsewhere.
            if (user.isSymLink())
                continue;
            // The subfolders that hold local copies. "before_restore" has to match the ending of
            // beforeRestoreFolder; a folder that is absent simply adds 0.
            for (const char *kind : {"daily", "weekly", "monthly", "before_restore"})
                removed += removeMatching(user.filePath() + QLatin1Char('/') + QLatin1String(kind), partialCopyName());
        }
    }
    if (removed > 0)
        qCInfo(lcBackup).noquote() << "removed" << removed << "leftovers of unfinished backups";
    return removed;
}

// Lowers the quitting flag alone. Tracked entries and the signal connection stay as they are.
void resumeAfterQuitForTests()
{
    Temporaries &t = temporaries();
    QMutexLocker lock(&t.mutex);
    t.quitting = false;
}

} // namespace BackupTemporaries

namespace {

// Not owned. The destructor clears it when it still points at the manager being destroyed, so
// instance() does not return a dead object.
BackupManager *g_instance = nullptr;

QString keptCopyText(const QString &path)
{
    return QStringLiteral("تعذر إرجاع البيانات السابقة، ونسختها الكاملة محفوظة في: %1 — ستُعرض استعادتها عند "
                          "التشغيل التالي")
        .arg(leftToRight(QDir::toNativeSeparators(path)));
}

// The order is shared with the counts array in summarise, which pairs the two by index. Reordering
// one without the other would swap the totals.
const QString kListKeys[] = {QStringLiteral("companies"), QStringLiteral("accounts"), QStringLiteral("transactions")};

// ---------------------------------------------------------------- the record store

QString textOf(const Value &value)
{
    // A string comes back without JSON quotes and a null as an empty text. This keeps the version
    // check simple: a null version is refused as empty, and any other type is compared by its JSON
    // text.
    switch (value.type()) {
    case Value::Type::Null:
        return QString();
    case Value::Type::String:
        return value.toString();
    default:
        return QString::fromStdString(value.toJsonText());
    }
}

// ---------------------------------------------------------------- writing

struct Root {
    // One base folder on disk and the first part of its entry names in the archive. A file at
    // folder/attachments/a.pdf under the tag "documents" becomes documents/attachments/a.pdf, and
    // the tag tells a restore which base folder to use.
    QString folder;
    QString tag;
};

// Missing trees are reported once a run.
QSet<QString> &reportedMissing()
{
    static QSet<QString> paths;
    return paths;
}
// Needed because writeArchive runs on the pool, where two archives may report at the same time.
QMutex g_reportedMutex;

void reportMissingOnce(const QString &path)
{
    QMutexLocker lock(&g_reportedMutex);
    if (reportedMissing().contains(path))
        return;
    reportedMissing().insert(path);
    qCDebug(lcBackup).noquote() << QStringLiteral("⚠️  مجلد المرفقات غير موجود: ") + path;
}

// Both paths must be canonical, or links and ".." would defeat the comparison. The added slash
// keeps siblings apart: /data/files2/a is not inside /data/files, though the text starts the same.
// A dangling link has an empty canonical path and counts as outside any real folder.
bool isInside(const QString &canonicalPath, const QString &canonicalFolder)
{
    return canonicalPath == canonicalFolder || canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

// The size is the one seen while listing. It drives the progress figures, while the bytes stored
// are whatever the later read returns.
struct FoundFile {
    QString path;
    QString entryName;
    qint64 size;
};

// Lists a tree depth first by name. Links are followed while they stay inside the tree; a folder
// reached twice (a link back up) is walked once.
void listTree(const QString &dirPath, const QString &relative, const QString &tag, const QString &canonicalTree,
              std::set<QString> &visited, std::vector<FoundFile> &out)
{
    // The canonical path is empty when the folder cannot be resolved, and insert reports false
    // when it was walked before. Both end the descent, which is what stops a link to a parent
    // folder from recursing without end.
    const QString canonicalDir = QFileInfo(dirPath).canonicalFilePath();
    if (canonicalDir.isEmpty() || !visited.insert(canonicalDir).second)
        return;
    const QFileInfoList children =
        QDir(dirPath).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &child : children) {
        const QString childRelative = relative + QLatin1Char('/') + child.fileName();
        // Checked before isDir and isFile, since those follow links. A linked file inside the tree
        // passes and is stored under its own name as well as under the target's, because visited
        // remembers folders, not files.
        if (child.isSymLink() && !isInside(child.canonicalFilePath(), canonicalTree)) {
            qCDebug(lcBackup).noquote() << QStringLiteral("⚠️  تخطي ملف: ") + child.filePath() +
                                               QStringLiteral(" - link leads outside the folder");
            continue;
        }
        if (child.isDir())
            listTree(child.filePath(), childRelative, tag, canonicalTree, visited, out);
        else if (child.isFile())
            out.push_back({child.filePath(), tag + QLatin1Char('/') + childRelative, child.size()});
    }
}

// Carries the result of the pool job back as data. An error travels as text and
// createBackupReporting turns it into a BackupError; an empty error means success.
struct WriteOutcome {
    QString error;
    qint64 size = 0;
};

// Runs on a pool thread and works only on its arguments and process-wide state, never on the
// manager. Trouble with attachments is logged and the archive goes on without them, whereas
// trouble with the records or with finishing the zip fails the whole backup. The caller must
// report writingDone afterwards in either case.
WriteOutcome writeArchive(Value::Map members, std::shared_ptr<ExportText> data, const std::vector<Root> &roots,
                          const QString &target, const QDateTime &now, const ArchiveProgress &progress)
{
    WriteOutcome outcome;
    try {
        ZipWriter zip(target);
        // The document's own members, then the records' text as its last member, "data": the text of the
        // whole document's map. It is made as it is compressed, a company at a time: neither the records'
        // map forms nor their text are ever held whole.
        std::string head = Value(members).toJsonText();
        // Turns the members' JSON into an opening that still waits for its last value.
        // {"version":"2.0"} becomes {"version":"2.0","data": and an empty {} becomes {"data":
        // without a comma. The brace cut off here returns as the tail passed to enclose.
        head.pop_back(); // the closing brace: "data" comes last
        head += head.size() > 1 ? ",\"data\":" : "\"data\":";
        data->enclose(head, "}");
        // The lambda holds its own share of data, so the export stays alive for as long as the
        // writer may ask for another piece.
        zip.addStream(
            QStringLiteral("data.json"), [data] { return QByteArray::fromStdString(data->next()); }, now);

        int added = 0;
        try {
            std::vector<FoundFile> files;
            for (const Root &root : roots) {
                for (const QString &tree : attachmentTrees()) {
                    const QString treePath = root.folder + QLatin1Char('/') + tree;
                    const QFileInfo info(treePath);
                    if (!info.exists()) {
                        reportMissingOnce(treePath);
                        continue;
                    }
                    // Fresh for each tree, since it only has to break loops within that tree;
                    // links that leave it are skipped anyway.
                    std::set<QString> visited;
                    listTree(treePath, tree, root.tag, info.canonicalFilePath(), visited, files);
                }
            }
            // Summed before anything is read, so the progress has a fixed end. done adds up the
            // same listed sizes and therefore cannot pass total, even if a file grows meanwhile.
            qint64 total = 0;
            for (const FoundFile &f : files)
                total += f.size;
            qint64 done = 0;
            for (const FoundFile &f : files) {
                QFile in(f.path);
                QByteArray bytes;
                if (in.open(QIODevice::ReadOnly))
                    bytes = in.readAll();
                // Covers both a failed open and a read that broke off, so no truncated attachment
                // gets in. An empty file has no error and is stored as an empty entry.
                if (in.error() != QFileDevice::NoError) {
                    qCDebug(lcBackup).noquote() << QStringLiteral("⚠️  تخطي ملف: ") + f.path +
                                                       QStringLiteral(" - ") + in.errorString();
                    continue;
                }
                zip.add(f.entryName, bytes, now);
                ++added;
                done += f.size;
                // With only empty files total is 0 and the division must not happen. Otherwise 50
                // of 200 bytes read reports 50 * 300 / 200 = 75 of 1000.
                if (progress && total > 0)
                    progress(done * 300 / total, 1000); // reading is about a third of the work
            }
        } catch (const std::exception &e) {
            qCDebug(lcBackup).noquote() << QStringLiteral("⚠️  خطأ في إضافة المرفقات: ")
                                        << e.what();
        }
        qCDebug(lcBackup).noquote() << QStringLiteral("📎 تم إضافة %1 مرفق إلى النسخة الاحتياطية").arg(added);

        // Quitting: nobody would take the archive, and a whole one would stay behind.
        if (isQuitting())
            throw ArchiveError(QStringLiteral("the application is closing"));
        // Takes the progress on from where reading left it: with half of the compression done, 300
        // + 350 = 650 of 1000.
        zip.finish([&progress](qint64 done, qint64 total) {
            if (progress)
                progress(300 + done * 700 / total, 1000);
        });
        // Measured after finish, when the file is in place. A missing file also has size 0, so it
        // is reported as a failure too.
        outcome.size = QFileInfo(target).size();
        if (outcome.size <= 0)
            throw ArchiveError(QStringLiteral("فشل ضغط البيانات"));
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
}

// An owner-only file of its own: backups carry portal passwords, and two archives started in the same
// millisecond must not meet.
QString reserveTemporaryFile(const QString &folder, qint64 ms)
{
    // For a folder /tmp and ms 1700000000000 the names tried are /tmp/backup_1700000000000.zip,
    // then /tmp/backup_1700000000000_1.zip, up to _999. They have to fit temporaryArchiveName, or
    // a leftover would never be cleaned up.
    const QString base = QStringLiteral("%1/backup_%2").arg(folder).arg(ms);
    for (int n = 0; n < 1000; ++n) {
        const QString path = n == 0 ? base + QStringLiteral(".zip") : QStringLiteral("%1_%2.zip").arg(base).arg(n);
        QFile file(path);
        // NewOnly makes the creation itself the claim on the name: it fails if the file exists, so
        // no other writer can slip in between a check and the open. The permissions apply from the
        // moment of creation.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            trackTemporary(path);
            return path;
        }
        // A file already at the path means the name is taken and the next number is worth trying.
        // Another cause, such as a missing folder, would fail for each number alike, so it is
        // reported at once.
        if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(path))
            throw BackupError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    throw BackupError(QStringLiteral("%1: no free name").arg(base));
}

// ---------------------------------------------------------------- reading

struct ReadOutcome {
    QString error;
    std::shared_ptr<DecodedBackup> decoded;
    std::optional<BackupSummary> summary;
    QString summaryError;
    int attachments = 0;
};

// Gives the figure shown in the summary and the one restoreBackup compares with the number of
// files actually written.
int countAttachments(const ZipReader &archive)
{
    int n = 0;
    for (const auto &entry : archive.entries())
        n += isAttachmentEntry(entry.name) ? 1 : 0;
    return n;
}

// Tolerant of what is absent: missing data or a missing list counts as 0. A list key holding
// something else throws, because a count of 0 would pass a damaged file off as an empty one.
BackupSummary summarise(const DecodedBackup &decoded, qint64 fileSize)
{
    const Value::Map &doc = decoded.document;
    BackupSummary s;
    s.version = doc.value("version");
    s.backupType = doc.value("backup_type");
    s.backupTimestamp = doc.value("backup_timestamp");
    s.userId = doc.value("user_id");
    const Value &encrypted = doc.value("encrypted");
    // Anything that is not a Bool counts as not encrypted, so an odd value does not spoil the
    // whole summary.
    s.encrypted = encrypted.type() == Value::Type::Bool && encrypted.toBool();
    const Value &dataValue = doc.value("data");
    const Value::Map data = dataValue.isMap() ? dataValue.toMap() : Value::Map();
    // Same order as kListKeys: the loop writes each list's size through the pointer at the same
    // index.
    qint64 *counts[] = {&s.companiesCount, &s.accountsCount, &s.transactionsCount};
    for (int i = 0; i < 3; ++i) {
        if (!data.contains(kListKeys[i]))
            continue;
        const Value &list = data.value(kListKeys[i]);
        if (!record_fields::isAnyList(list))
            throw BackupError(QStringLiteral("\"%1\" is not a list").arg(kListKeys[i]));
        *counts[i] = list.size();
    }
    s.attachmentsCount = countAttachments(*decoded.archive);
    s.fileSize = fileSize;
    return s;
}

} // namespace

// Passed by shared pointer from the pool to the coroutine. fileSize is the size on disk, before
// any deciphering, so it may differ from the size of the zip inside.
struct BackupManager::Decoded {
    DecodedBackup backup;
    qint64 fileSize = 0;
};

// ---------------------------------------------------------------- the record store

Value::Map DatabaseBackupStore::exportToJson()
{
    return _db.exportToJson();
}

// The count is written through the pointer while the task runs, so the caller's int has to outlive
// it. createBackupReporting keeps it in its own coroutine frame.
QCoro::Task<ExportText> DatabaseBackupStore::exportInSlices(int *unreadableLeftOut)
{
    auto exporting = _db.exportInSlices(unreadableLeftOut);
    co_return co_await std::move(exporting);
}

// Calls a static member and leaves _db alone, which suits validateBackupFile running it on a pool
// thread.
void DatabaseBackupStore::validateImportData(const Value::Map &data)
{
    DatabaseService::validateImportData(data);
}

void DatabaseBackupStore::importFromJson(const Value::Map &data)
{
    _db.importFromJson(data);
}

void DatabaseBackupStore::clearAllData()
{
    _db.clearAllData();
}

QCoro::Task<bool> DatabaseBackupStore::enqueueFullSyncSnapshot()
{
    co_return co_await _db.enqueueFullSyncSnapshot();
}

RecordCounts DatabaseBackupStore::counts() const
{
    // Archived companies are in a backup as well.
    return {qint64(_db.getAllCompanies(true).size()), qint64(_db.getAllAccounts().size()),
            qint64(_db.getAllTransactions().size())};
}

// Becomes a folder name under the safety and local copies, which keeps the copies of different
// users of one device apart.
QString DatabaseBackupStore::ownerKey() const
{
    return DatabaseService::userKey(_db.currentUserId());
}

Value::Map BackupSummary::toMap() const
{
    return Value::Map{{"version", version},
                      {"backup_type", backupType},
                      {"backup_timestamp", backupTimestamp},
                      {"user_id", userId},
                      {"encrypted", encrypted},
                      {"companies_count", companiesCount},
                      {"accounts_count", accountsCount},
                      {"transactions_count", transactionsCount},
                      {"attachments_count", attachmentsCount},
                      {"file_size", fileSize}};
}

// ---------------------------------------------------------------- the manager

namespace {

// The application's change queue, when one is installed: a restore starts from an empty queue.
class InstalledChangeQueue final : public BackupChangeQueue {
public:
    // The queue is looked up at each call, not stored, so one installed after this object was made
    // is still found. Without a queue the task completes and changes nothing.
    QCoro::Task<> clearQueue() override
    {
        if (SyncQueueService *queue = SyncQueueService::instance())
            co_await queue->clearQueue();
    }
    void pullEverythingAgain() override
    {
        if (SyncQueueService *queue = SyncQueueService::instance())
            queue->pullEverythingAgain();
    }
    // Requires the sync service, a signed-in user and the sync setting together. If one is
    // missing, restoreBackup skips the catch-up and the merge, and does not warn about an
    // unreachable server.
    bool syncsWithServer() const override
    {
        const AuthService *auth = AuthService::instance();
        return AutoSyncService::instance() && auth && auth->currentUser() &&
               SyncSettingsService(AppContext::current().settings()).isSyncEnabled();
    }
    // True only for a run that ended as Synced. Any other outcome, or no service at all, makes the
    // restore go on without merging and tell the user so.
    QCoro::Task<bool> catchUp() override
    {
        QPointer<AutoSyncService> sync = AutoSyncService::instance();
        if (!sync)
            co_return false;
        const AutoSyncServiceInterface::Outcome outcome = co_await sync->syncToEnd();
        co_return outcome.kind == AutoSyncServiceInterface::Outcome::Kind::Synced;
    }
};

} // namespace

// store and queue are borrowed and must outlive the manager. queue may be null, which leaves out
// all sync steps of a restore, and encryption may be null, in which case decodeFile reads files as
// they are.
BackupManager::BackupManager(AppContext &ctx, BackupRecordStore &store, BackupChangeQueue *queue,
                             std::shared_ptr<EncryptionService> encryption, QObject *parent)
    : QObject(parent), _ctx(ctx), _store(store), _queue(queue), _encryption(std::move(encryption))
{
}

BackupManager::~BackupManager()
{
    if (g_instance == this)
        g_instance = nullptr;
}

BackupManager &BackupManager::instance()
{
    // An installed manager wins. Otherwise a fallback is built once from statics, declared in the
    // order they depend on each other so that they are destroyed in reverse. The context is the
    // one current at that first call. The fallback is not stored in g_instance, so a later
    // setInstance still takes effect.
    if (g_instance)
        return *g_instance;
    static DatabaseBackupStore store(DatabaseService::instance());
    static InstalledChangeQueue queue;
    static AppContext &ctx = AppContext::current();
    static SealedSettingsSecretStore secrets(ctx.settings(), ctx.paths().applicationSupport());
    static BackupManager fallback(
        ctx, store, &queue,
        std::make_shared<EncryptionService>(std::make_shared<SecretStoreLegacyKeySource>(secrets, ctx.settings())));
    return fallback;
}

// Takes no ownership. Passing null brings the fallback back.
void BackupManager::setInstance(BackupManager *manager)
{
    g_instance = manager;
}

// The returned function is called on pool threads, while the signal must be emitted on the
// manager's own thread. Each call is therefore queued to it, and self is tested again on delivery
// because the manager may be gone by then.
ArchiveProgress BackupManager::progressOf(const QString &step)
{
    QPointer<BackupManager> self(this);
    return [self, step](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, step, done, total] {
                if (self)
                    emit self->progress(step, done, total);
            },
            Qt::QueuedConnection);
    };
}

// Drops the count of unreadable records; a caller that has to tell the user about them uses
// createBackupReporting.
QCoro::Task<QString> BackupManager::createBackup(std::optional<QString> label)
{
    auto writing = createBackupReporting(std::move(label));
    const WrittenBackup written = co_await std::move(writing);
    co_return written.path;
}

// Empty when nothing was left out, so a caller can test the text itself.
QString BackupManager::leftOutText(int unreadableLeftOut)
{
    if (unreadableLeftOut <= 0)
        return {};
    return QStringLiteral("لم تدخل النسخة %1 من السجلات لتعذر قراءتها، وهي باقية كما هي على هذا الجهاز")
        .arg(unreadableLeftOut);
}

// Returns the path of a finished archive in the temporary folder, which the caller must move or
// use before the application quits, as the quit handler deletes it otherwise. On failure the
// partial file is removed and the exception goes on to the caller.
QCoro::Task<WrittenBackup> BackupManager::createBackupReporting(std::optional<QString> label)
{
    qCDebug(lcBackup).noquote() << QStringLiteral("📦 بدء إنشاء نسخة احتياطية شاملة...");
    // Every record's map form is let go at the end, in pieces the allocator would otherwise keep.
    const auto giveBack = qScopeGuard([] { workPool().start(giveBackFreeMemory); });
    QString target;
    std::exception_ptr failure;
    try {
        // Read once, so the document's timestamp, the file name and the entry times in the zip
        // agree.
        const QDateTime now = _ctx.clock().now();
        int leftOut = 0;
        auto exporting = _store.exportInSlices(&leftOut);
        // Only the writing holds the records from here.
        ExportText data = co_await std::move(exporting);
        // "user_id" holds the caller's label, not a checked user: restoreBackup passes
        // "restore_rollback" and no label gives "guest".
        Value::Map members{
            {"version", kVersion},
            {"backup_type", QStringLiteral("full_with_attachments")},
            {"backup_timestamp", kovra::DateTime::fromQDateTime(now.toLocalTime()).toIso8601()},
            {"user_id", label.value_or(QStringLiteral("guest"))},
            {"encrypted", false},
        };
        const Paths &paths = _ctx.paths();
        // Where both folders are the same path a single root is enough; a second would store each
        // attachment twice.
        std::vector<Root> roots{{paths.documents(), QStringLiteral("documents")}};
        if (paths.applicationSupport() != paths.documents())
            roots.push_back({paths.applicationSupport(), QStringLiteral("app_support")});
        // Reserved after the export, so a failed export leaves no file behind. A filled target
        // also tells the cleanup below that there is something to remove.
        target = reserveTemporaryFile(paths.temporary(), now.toMSecsSinceEpoch());

        const ArchiveProgress progress = progressOf(QStringLiteral("create"));
        auto text = std::make_shared<ExportText>(std::move(data));
        // The job captures copies and shared pointers instead of this, so it can end properly even
        // if nobody waits for it any more. writingDone comes after writeArchive has returned and
        // closed the zip, because at quit it deletes the file.
        QFuture<WriteOutcome> writing =
            QtConcurrent::run(&workPool(), [members = std::move(members), text, roots, target, now, progress] {
                WriteOutcome outcome = writeArchive(members, text, roots, target, now, progress);
                writingDone(target);
                return outcome;
            });
        const WriteOutcome outcome = co_await writing;
        if (!outcome.error.isEmpty())
            throw BackupError(outcome.error);
        qCDebug(lcBackup).noquote() << QStringLiteral("✅ تم إنشاء النسخة الاحتياطية: ") + target;
        qCDebug(lcBackup).noquote() << QStringLiteral("📊 الحجم: %1 KB").arg(double(outcome.size) / 1024.0, 0, 'f', 2);
        if (leftOut > 0)
            qCWarning(lcBackup).noquote() << leftOutText(leftOut);
        co_return WrittenBackup{target, leftOut};
    } catch (...) {
        failure = std::current_exception();
    }
    // The file goes first and its table entry second, so a quit in between finds the entry and at
    // worst removes a file that is already gone.
    if (!target.isEmpty()) {
        QFile::remove(target);
        untrackTemporary(target);
    }
    qCDebug(lcBackup).noquote() << QStringLiteral("❌ خطأ في إنشاء النسخة الاحتياطية: ") + exceptionText(failure);
    qCDebug(lcBackup).noquote() << QStringLiteral("Stack: BackupManager::createBackup");
    std::rethrow_exception(failure);
}

// Reads, deciphers where needed and decodes, throwing a BackupError if the result has no archive.
// path is taken by value because the coroutine still uses it after being suspended. tryDecipher is
// false for safety copies, which this class writes as plain zips.
QCoro::Task<std::shared_ptr<BackupManager::Decoded>> BackupManager::decodeFile(QString path, bool tryDecipher)
{
    QFuture<QByteArray> reading = QtConcurrent::run(&workPool(), [path] {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return QByteArray();
        return in.readAll();
    });
    QByteArray bytes = co_await reading;
    const qint64 fileSize = QFileInfo(path).size();
    // Catches a failed open, which yields no bytes, and a read that stopped early. Without it a
    // cut-off file would reach the decoder and give a misleading error.
    if (bytes.size() != fileSize)
        throw BackupError(QStringLiteral("%1: cannot be read").arg(path));
    // A file that already looks like a zip skips the attempt, so plain archives need no key.
    if (tryDecipher && _encryption && !looksLikeZip(bytes)) {
        try {
            QByteArray plain = _encryption->decryptBytes(bytes);
            // The result replaces the original bytes only if it is a zip. Otherwise the original
            // goes on, and the decoder's complaint is about the file the user chose.
            if (looksLikeZip(plain)) {
                bytes = std::move(plain);
                qCDebug(lcBackup).noquote() << QStringLiteral("🔓 تم فك تشفير النسخة الاحتياطية");
            }
        } catch (...) {
            // not enciphered, or not under our key: read as it is
        }
    }
    // Copied so that the pool job does not reach into the manager.
    const ArchiveLimits limits = _limits;
    QFuture<std::shared_ptr<Decoded>> decoding = QtConcurrent::run(&workPool(), [bytes, limits, fileSize] {
        auto out = std::make_shared<Decoded>();
        out->fileSize = fileSize;
        try {
            out->backup = decodeBackupBytes(bytes, limits);
        } catch (const std::exception &e) {
            // A missing archive is the sign of failure, and the reason travels in the document
            // under "__error". The check after the await turns both back into an exception.
            out->backup.archive.reset();
            out->backup.document = Value::Map{{"__error", QString::fromUtf8(e.what())}};
        }
        return out;
    });
    std::shared_ptr<Decoded> decoded = co_await decoding;
    if (!decoded->backup.archive)
        throw BackupError(decoded->backup.document.value("__error").toString());
    co_return decoded;
}

// For display: a file that cannot be read or summarised gives nullopt and a log line instead of an
// exception.
QCoro::Task<std::optional<BackupSummary>> BackupManager::getBackupInfo(QString path)
{
    try {
        std::shared_ptr<Decoded> decoded = co_await decodeFile(path, true);
        co_return summarise(decoded->backup, decoded->fileSize);
    } catch (const std::exception &e) {
        qCDebug(lcBackup).noquote() << QStringLiteral("❌ خطأ في قراءة معلومات النسخة الاحتياطية: ") << e.what();
    }
    co_return std::nullopt;
}

// Changes no data and runs from cheap checks to costly ones: the file, its decoding, the version,
// the shape of the lists, then a trial read of all records. A refusal comes back as a message in
// the result, and exceptions from the later steps become one too.
QCoro::Task<BackupValidation> BackupManager::validateBackupFile(QString path)
{
    const auto refuse = [](const QString &message) { return BackupValidation{false, message, 0}; };
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        co_return refuse(QStringLiteral("ملف النسخة الاحتياطية غير موجود"));
    // Turns tiny files away before any decoding: 127 bytes is refused, 128 goes on.
    if (info.size() < 128)
        co_return refuse(QStringLiteral("ملف النسخة صغير جدًا أو تالف"));
    QString failure;
    try {
        std::shared_ptr<Decoded> decoded = co_await decodeFile(path, true);
        std::optional<BackupSummary> summary;
        // Caught here and not below, so that a list of the wrong type gets the message about
        // unreadable backup data.
        try {
            summary = summarise(decoded->backup, decoded->fileSize);
        } catch (const std::exception &e) {
            qCDebug(lcBackup).noquote() << QStringLiteral("❌ خطأ في قراءة معلومات النسخة الاحتياطية: ") << e.what();
        }
        const Value::Map &doc = decoded->backup.document;
        if (!summary || doc.size() == 0)
            co_return refuse(QStringLiteral("تعذر قراءة بيانات النسخة الاحتياطية"));
        const QString version = textOf(summary->version);
        // "2.0_encrypted" passes; "3.0" and a bare "2" do not, as the dot is part of the test.
        if (version.isEmpty() || !version.startsWith(QLatin1String("2.")))
            co_return refuse(QStringLiteral("إصدار النسخة غير مدعوم: ") + version);
        const Value &dataValue = doc.value("data");
        if (!dataValue.isMap())
            co_return refuse(QStringLiteral("هيكل البيانات داخل النسخة غير صالح"));
        const Value::Map data = dataValue.toMap();
        // Stricter than summarise: a list that is absent counts as 0 there but is refused here,
        // because a restore would replace existing records with nothing.
        for (const QString &key : kListKeys) {
            const Value &list = data.value(key);
            if (!data.contains(key) || !record_fields::isAnyList(list))
                co_return refuse(QStringLiteral("مفتاح البيانات ") + key + QStringLiteral(" غير موجود أو ليس قائمة"));
            // An empty list of any kind passes. Otherwise the first element must be a map, a quick
            // test of the shape; the remaining elements are left to validateImportData.
            if (list.size() > 0 && (list.type() != Value::Type::List || !list.at(0).isMap()))
                co_return refuse(QStringLiteral("محتوى ") + key + QStringLiteral(" غير صالح داخل النسخة الاحتياطية"));
        }
        // One record in any of the three lists is enough. With none at all, a restore would amount
        // to wiping the device.
        if (summary->companiesCount < 1 && summary->accountsCount < 1 && summary->transactionsCount < 1)
            co_return refuse(QStringLiteral("النسخة لا تحتوي بيانات أساسية صالحة للاستعادة"));
        // Every record is read now, so a restore never clears the boxes for data it cannot import.
        BackupRecordStore *store = &_store;
        QFuture<QString> checking = QtConcurrent::run(&workPool(), [store, data] {
            try {
                store->validateImportData(data);
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            }
            return QString();
        });
        const QString refused = co_await checking;
        if (!refused.isEmpty())
            throw BackupError(refused);
        co_return BackupValidation{true, QStringLiteral("النسخة سليمة وقابلة للاستعادة"),
                                   int(summary->attachmentsCount)};
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    co_return refuse(QStringLiteral("فشل التحقق من النسخة: ") + failure);
}

// Returns how many attachments reached the disk. An entry that fails is logged and the next one
// follows, so the caller has to compare the number with the expected one to notice a loss.
QCoro::Task<int> BackupManager::writeAttachments(std::shared_ptr<ZipReader> archive)
{
    const QString documents = _ctx.paths().documents();
    const QString support = _ctx.paths().applicationSupport();
    const ArchiveProgress progress = progressOf(QStringLiteral("restore_files"));
    QFuture<int> writing = QtConcurrent::run(&workPool(), [archive, documents, support, progress] {
        int written = 0;
        try {
            // With an empty base folder the paths built below would start at the root of the disk.
            if (documents.isEmpty() || support.isEmpty())
                throw BackupError(QStringLiteral("the documents or application-support folder is unavailable"));
            // Tells two kinds of unmapped entries apart. A name with one of these beginnings was
            // meant as an attachment and is logged as a failure; any other, such as data.json, is
            // passed over silently.
            static const QString untaggedOrTagged[] = {QStringLiteral("documents/"), QStringLiteral("app_support/"),
                                                       QStringLiteral("attachments/"), QStringLiteral("orlumo/")};
            const auto &entries = archive->entries();
            for (size_t i = 0; i < entries.size(); ++i) {
                const QString &name = entries[i].name;
                if (progress)
                    progress(qint64(i), qint64(entries.size()));
                const std::optional<RestoreTarget> target = restoreTargetOf(name);
                try {
                    if (!target) {
                        bool mapped = false;
                        for (const QString &p : untaggedOrTagged)
                            mapped = mapped || name.startsWith(p);
                        if (!mapped)
                            continue; // data.json and whatever else is no attachment
                        throw BackupError(QStringLiteral("the name leads outside the attachment folders"));
                    }
                    const QString root = target->root == RestoreRoot::Documents ? documents : support;
                    const QString file = root + QLatin1Char('/') + target->relativePath;
                    const QString folder = QFileInfo(file).path();
                    // The folder the file must stay within, narrower than the base folder:
                    // attachments/x/a.pdf is held to root/attachments, and anything else to
                    // root/orlumo/companies.
                    const QString tree = target->relativePath.startsWith(QLatin1String("attachments/"))
                                             ? root + QStringLiteral("/attachments")
                                             : root + QStringLiteral("/orlumo/companies");
                    // Has to come before the check below, since a folder that does not exist has
                    // no canonical path to compare.
                    if (!makeMissingFoldersPrivate(folder))
                        throw BackupError(QStringLiteral("cannot create the folder"));
                    // A link already on disk must not carry the file out of its tree.
                    if (!isInside(QFileInfo(folder).canonicalFilePath(), QFileInfo(tree).canonicalFilePath()))
                        throw BackupError(QStringLiteral("the folder leads outside the attachment folders"));
                    // Written beside and renamed over: a link at the name is replaced, never written through.
                    // The entry goes a piece at a time, so no attachment is ever held whole.
                    ReplacingFile out(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                    if (!out.open())
                        throw BackupError(out.errorString());
                    archive->readTo(int(i), [&out](const char *data, qint64 size) {
                        if (!out.write(data, size))
                            throw BackupError(out.errorString());
                    });
                    if (!out.commit())
                        throw BackupError(out.errorString());
                    // Counted after the commit, so an entry that broke off while being written
                    // shows up as missing in the restore's warning.
                    ++written;
                } catch (const std::exception &e) {
                    qCDebug(lcBackup).noquote() << QStringLiteral("⚠️  فشل استعادة ملف: ") + name +
                                                       QStringLiteral(" - ") + QString::fromUtf8(e.what());
                }
            }
        } catch (const std::exception &e) {
            qCDebug(lcBackup).noquote() << QStringLiteral("⚠️  خطأ في استعادة المرفقات: ")
                                        << e.what();
            return 0;
        }
        qCDebug(lcBackup).noquote() << QStringLiteral("📎 تم استعادة %1 مرفق").arg(written);
        return written;
    });
    co_return co_await writing;
}

// Serves the restore and its rollback alike. It is not one transaction: a throw after the clearing
// leaves the store partly filled, so the caller must hold a safety copy first. data is a reference
// and has to live until the task ends. The result tells whether a full snapshot was queued for the
// server.
QCoro::Task<bool> BackupManager::restoreData(const Value::Map &data, std::shared_ptr<ZipReader> archive, int *written)
{
    // Goes first: changes queued before the restore describe records about to be replaced, and
    // clearing any later would also drop the snapshot queued below.
    if (_queue) {
        co_await _queue->clearQueue();
        _queue->pullEverythingAgain();
    }
    // The import follows on an empty store, so records that the backup lacks do not survive beside
    // the restored ones.
    _store.clearAllData();
    _store.importFromJson(data);
    const bool queued = co_await _store.enqueueFullSyncSnapshot();
    *written = co_await writeAttachments(std::move(archive));
    co_return queued;
}

QString BackupManager::safetyFolder() const
{
    return _ctx.paths().documents() + QStringLiteral("/orlumo_restore_safety/") + _store.ownerKey();
}

// Moves the fresh archive out of the temporary folder, where a quit would delete it, and returns
// the path where it ended up. It never throws a std::exception: if the safety folder cannot be
// used, the copy stays in the temporary folder under a changed name.
QString BackupManager::keepSafetyCopy(const QString &temporary) const
{
    try {
        const QString folder = safetyFolder();
        // The parent is made private before the user's own folder is created in it.
        ensurePrivateFolder(QFileInfo(folder).path());
        ensurePrivateFolder(folder);
        // A name of its own: a copy kept from an earlier restore may carry the same millisecond.
        const QString base = folder + QLatin1Char('/') + QFileInfo(temporary).completeBaseName();
        QString kept = base + QStringLiteral(".zip");
        // exists() follows links and is false for a dangling one, hence the second test. The
        // numbered names still fit the backup_*.zip filter of keptSafetyCopies.
        for (int n = 1; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
            kept = QStringLiteral("%1_%2.zip").arg(base).arg(n);
        // The old table entry needs no care here: its file is gone, so the next trackTemporary
        // prunes it.
        if (QFile::rename(temporary, kept))
            return kept;
        // Another file system: copied, so the copy is whole before the temporary one goes.
        if (!copyFileWhole(temporary, kept)) {
            QFile::remove(temporary);
            return kept;
        }
        QFile::remove(kept); // a partial copy of ours; the whole one stays in the temporary folder
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << "the safety copy stays in the temporary folder:" << e.what();
    }
    // Under a name of its own there: neither a quit nor the next start takes it for an unfinished backup.
    untrackTemporary(temporary);
    // For example restore_safety_backup_1700000000000.zip, which no cleanup pattern matches.
    const QString aside =
        QFileInfo(temporary).path() + QStringLiteral("/restore_safety_") + QFileInfo(temporary).fileName();
    if (QFile::rename(temporary, aside))
        return aside;
    return temporary;
}

// Lies among the automatic copies, and its last part is one of the folders removeLeftovers visits.
QString BackupManager::beforeRestoreFolder() const
{
    return _ctx.paths().documents() + QStringLiteral("/orlumo_auto_backups/") + _store.ownerKey() +
           QStringLiteral("/before_restore");
}

// Called after a successful restore and uses the safety copy up: it is moved here, or deleted if
// that fails. A failure returns an empty path and does not undo the restore.
QString BackupManager::keepBeforeRestoreCopy(const QString &safetyCopy) const
{
    try {
        const QString folder = beforeRestoreFolder();
        ensurePrivateFolder(folder);
        const QString stamp = _ctx.clock().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        // The ending of the other local copies, so the page lists it with them.
        const QString base = folder + QStringLiteral("/before_restore_") + stamp;
        // The stamp goes down to seconds, so two restores within one second need the numbering:
        // the second one ends in _1.encrypted.
        QString kept = base + QStringLiteral(".encrypted");
        for (int n = 1; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
            kept = QStringLiteral("%1_%2.encrypted").arg(base).arg(n);
        if (!QFile::rename(safetyCopy, kept)) {
            if (const auto refused = copyFileWhole(safetyCopy, kept))
                throw BackupError(QStringLiteral("cannot be placed in ") + refused->detail());
            QFile::remove(safetyCopy);
        }
        // Set whichever way the file arrived, since a copy need not carry the owner-only
        // permissions over.
        QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // QDir::Time puts the newest first, so the oldest fall off the end. With a limit of 3 and
        // 5 files, those at index 3 and 4 are deleted.
        QFileInfoList copies = QDir(folder).entryInfoList({QStringLiteral("*.encrypted")}, QDir::Files, QDir::Time);
        for (qsizetype i = kKeepBeforeRestore; i < copies.size(); ++i)
            QFile::remove(copies[i].filePath());
        return kept;
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << "the copy of what the restore replaced was not kept:" << e.what();
    }
    QFile::remove(safetyCopy);
    return {};
}

// Newest first, and empty when the folder does not exist. What it finds are copies whose rollback
// failed, or whose restore was cut short before it could remove them.
QStringList BackupManager::keptSafetyCopies() const
{
    QStringList out;
    const QFileInfoList files =
        QDir(safetyFolder()).entryInfoList({QStringLiteral("backup_*.zip")}, QDir::Files, QDir::Time);
    for (const QFileInfo &f : files)
        out << f.filePath();
    return out;
}

// Runs a full restore, with its own validation and a new safety copy of the present state. The
// file is deleted only on success, so a failed attempt can be repeated.
QCoro::Task<bool> BackupManager::restoreKeptSafetyCopy(QString path)
{
    auto restoring = restoreBackup(path);
    const bool ok = co_await std::move(restoring);
    if (ok)
        QFile::remove(path);
    co_return ok;
}

// Returns true or false and leaves the details in the _last fields. Until restoreData runs, a
// failure costs nothing beyond what the catch-up pulled in; after that the safety copy is needed
// to return to the earlier state.
QCoro::Task<bool> BackupManager::restoreBackup(QString path)
{
    // Cleared before the first early return, so a refused restore does not show the notes of an
    // earlier one.
    _lastRestoreError.clear();
    _lastRestoreWarning.clear();
    _lastRestoreNote.clear();
    _lastBeforeRestoreCopy.clear();
    _lastRestoreKeptElsewhere = 0;
    _lastRestoreWithoutServer = false;
    qCDebug(lcBackup).noquote() << QStringLiteral("🔄 بدء استعادة النسخة الاحتياطية من: ") + path;
    // The open boxes are another office's while a shared workspace is open: a copy must not replace them.
    if (Neighbours::workspace().isSharedWorkspace()) {
        _lastRestoreError = QStringLiteral("لا يمكن استعادة نسخة احتياطية أثناء العمل في مساحة عمل مشتركة");
        co_return false;
    }
    QString safetyCopy;
    std::exception_ptr failure;
    try {
        const BackupValidation validation = co_await validateBackupFile(path);
        if (!validation.ok)
            throw BackupError(validation.message.isEmpty() ? QStringLiteral("فشل التحقق من سلامة النسخة الاحتياطية")
                                                           : validation.message);
        // A restore is a save on top of what the server holds now: catch up first, so the safety copy
        // holds the other devices' latest saves too and the copy is put together with them.
        std::optional<Value::Map> before;
        bool caughtUp = false;
        if (_queue && _queue->syncsWithServer()) {
            // Taken ahead of the catch-up on purpose. mergeRestore gets it together with an export
            // made afterwards, and the difference between the two is what the catch-up brought in.
            before = _store.exportToJson();
            caughtUp = co_await _queue->catchUp();
            if (!caughtUp) {
                // Not a reason to stop: the restore goes on without a merge and the note at the
                // end says what that may cost.
                _lastRestoreWithoutServer = true;
                qCWarning(lcBackup).noquote() << "the restore could not catch up with the server first";
            }
        }
        // Must succeed before anything is cleared. If it throws, safetyCopy stays empty and the
        // failure path below has nothing to roll back.
        safetyCopy = keepSafetyCopy(co_await createBackup(QStringLiteral("restore_rollback")));

        // The file is decoded again because validation returns a verdict, not the decoded content.
        std::shared_ptr<Decoded> decoded = co_await decodeFile(path, true);
        const int expected = countAttachments(*decoded->backup.archive);
        const Value::Map &doc = decoded->backup.document;
        qCDebug(lcBackup).noquote() << QStringLiteral("📋 معلومات النسخة: ") + textOf(doc.value("version")) +
                                           QStringLiteral(" - ") + textOf(doc.value("backup_timestamp"));
        Value::Map data = doc.value("data").toMap();
        std::vector<SaveClashes> clashes;
        if (caughtUp && before) {
            // The second export is evaluated here, before the job starts, so the pool thread works
            // on three finished maps and never on the store.
            QFuture<RestoreMerge> merging =
                QtConcurrent::run(&workPool(), mergeRestore, data, *before, _store.exportToJson());
            RestoreMerge merged = co_await std::move(merging);
            data = std::move(merged.data);
            clashes = std::move(merged.clashes);
        }
        int written = 0;
        // The server keeps what the backup lacks; the next full pull brings it back.
        if (co_await restoreData(data, decoded->backup.archive, &written))
            _lastRestoreNote = kServerRecordsComeBackText;

        // The records are in place by now, so lost attachments give a warning and not a rollback.
        // With 10 in the archive and 8 written, the text says 8 of 10.
        if (expected > 0 && written < expected)
            _lastRestoreWarning =
                QStringLiteral("تمت الاستعادة مع تحذير: المرفقات المستعادة %1 من أصل %2").arg(written).arg(expected);
        qCDebug(lcBackup).noquote() << QStringLiteral(
                                           "✅ فحص ما بعد الاستعادة: شركات=%1، حسابات=%2، حركات=%3، مرفقات=%4")
                                           .arg(data.value("companies").size())
                                           .arg(data.value("accounts").size())
                                           .arg(data.value("transactions").size())
                                           .arg(written);
        qCDebug(lcBackup).noquote() << QStringLiteral("✅ تم استعادة النسخة الاحتياطية بنجاح");
        // Recorded after restoreData has succeeded, so a restore that fails leaves no clashes
        // behind. Without an installed list they are still counted for the note.
        for (const SaveClashes &told : clashes) {
            _lastRestoreKeptElsewhere += int(told.clashes.size());
            if (SyncClashList *list = SyncClashList::instance())
                list->record(told);
        }
        QStringList notes;
        if (!_lastRestoreNote.isEmpty())
            notes << _lastRestoreNote;
        if (_lastRestoreKeptElsewhere > 0)
            notes << _tr("بقيت %1 قيمة حُفظت على جهاز آخر بعد إنشاء هذه النسخة؛ قيم النسخة مكانها في قائمة "
                         "التعارضات (الإعدادات ← المزامنة)",
                         "%1 values saved on another device after this copy was made were kept; the copy's values "
                         "for them are in the clash list (Settings → Sync)")
                         .arg(_lastRestoreKeptElsewhere);
        if (_lastRestoreWithoutServer)
            notes << _tr("تعذّر الوصول إلى الخادم قبل الاستعادة: ما حُفظ على أجهزة أخرى منذ آخر مزامنة هنا قد "
                         "يُستبدل بقيم النسخة",
                         "The server could not be reached before the restore: what other devices saved since the "
                         "last sync here may be replaced by the copy's values");
        // One note per line, in the order added; empty when there is nothing to tell.
        _lastRestoreNote = notes.join(QLatin1Char('\n'));
        // What was here stays among the local copies: a wrong file can be undone.
        _lastBeforeRestoreCopy = keepBeforeRestoreCopy(safetyCopy);
        co_return true;
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is kept here and the
        // rollback runs after the block.
        failure = std::current_exception();
    }

    QString reason = exceptionText(failure);
    // The prefix is 11 characters long with its space: "Exception: disk full" becomes "disk full".
    if (reason.startsWith(QLatin1String("Exception: ")))
        reason = reason.mid(11);
    _lastRestoreError = reason;
    qCWarning(lcBackup).noquote() << QStringLiteral("❌ فشل استعادة النسخة الاحتياطية: ") + reason;
    // Starts as true because a failure before the safety copy was made has changed no records
    // through restoreData and needs no rollback.
    bool rolledBack = true;
    if (!safetyCopy.isEmpty() && QFileInfo::exists(safetyCopy)) {
        qCDebug(lcBackup).noquote() << QStringLiteral(
            "↩️ محاولة التراجع للبيانات السابقة...");
        QString rollbackError;
        try {
            std::shared_ptr<Decoded> previous = co_await decodeFile(safetyCopy, false);
            const Value &data = previous->backup.document.value("data");
            // Tested before restoreData, which would empty the store before finding out that there
            // is nothing to import.
            if (!data.isMap())
                throw BackupError(QStringLiteral("the safety copy holds no data"));
            int written = 0;
            co_await restoreData(data.toMap(), previous->backup.archive, &written);
            qCDebug(lcBackup).noquote() << QStringLiteral("✅ تمت استعادة البيانات السابقة بعد فشل العملية");
        } catch (...) {
            rollbackError = exceptionText(std::current_exception());
        }
        if (!rollbackError.isEmpty()) {
            rolledBack = false;
            qCWarning(lcBackup).noquote() << QStringLiteral("❌ فشل التراجع للنسخة السابقة: ") + rollbackError;
        }
    }
    if (!rolledBack) {
        // The boxes may now hold part of either backup: the safety copy is the only whole copy of what
        // was there, so it stays, and the person learns where.
        _lastRestoreError = reason + QStringLiteral("\n") + keptCopyText(safetyCopy);
        qCWarning(lcBackup).noquote() << "the safety copy is kept at" << safetyCopy;
    } else if (!safetyCopy.isEmpty()) {
        // The earlier data is back, so the copy has served its purpose; left in place,
        // keptSafetyCopies would go on listing it.
        QFile::remove(safetyCopy);
    }
    co_return false;
}

} // namespace orlumo
