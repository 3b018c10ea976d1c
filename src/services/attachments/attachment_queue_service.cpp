#include "services/attachments/attachment_queue_service.h"

#include "models/company.h"
#include "models/company_entries.h"
#include "services/attachments/attachment_files.h"
#include "services/attachments/attachment_helpers.h"
#include "services/attachments/attachment_sync_service.h"
#include "services/records/database_service.h"
#include "services/sync/sync_state_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/lock_retry.h"
#include "utils/logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

namespace orlumo {

using kovra::Value;
using Json = nlohmann::ordered_json;

const QString AttachmentQueueService::kUploadFailed = QStringLiteral("upload failed");

namespace {

const QString kPath = QStringLiteral("path");
const QString kLocalPath = QStringLiteral("localPath");

QString timeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// The member as text: fallback when absent; nothing when it holds another kind.
std::optional<QString> textMember(const Json &object, const char *key, const QString &fallback)
{
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The member as an integer: fallback when absent (or null where allowed); nothing when another kind.
std::optional<std::optional<int>> intMember(const Json &object, const char *key, std::optional<int> fallback,
                                            bool nullable)
{
    const auto it = object.find(key);
    if (it == object.end() || (nullable && it->is_null()))
        return std::optional<std::optional<int>>(fallback);
    if (!it->is_number_integer())
        return std::nullopt;
    return std::optional<std::optional<int>>(int(it->get<qint64>()));
}

// The jobs of one enqueue share their time and lie together in the box; reading a local time costs a
// zone lookup, so the last one read is kept.
QDateTime createdAtFrom(const std::string &text)
{
    thread_local std::string lastText;
    thread_local QDateTime last;
    if (text != lastText || !last.isValid()) {
        last = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
        lastText = text;
    }
    return last;
}

// The entry at position i as a map, or none.
Value::Map *entryAt(std::vector<Value::Map> &list, qsizetype i)
{
    return i >= 0 && i < qsizetype(list.size()) ? &list[std::size_t(i)] : nullptr;
}

// Position of the first entry whose pending path is path; preferred first when it matches.
qsizetype findPending(const std::vector<Value::Map> &list, qsizetype preferred, const QString &path)
{
    if (preferred >= 0 && preferred < qsizetype(list.size()) &&
        AttachmentQueueService::pendingPath(list[std::size_t(preferred)]) == path)
        return preferred;
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i) {
        if (AttachmentQueueService::pendingPath(list[std::size_t(i)]) == path)
            return i;
    }
    return -1;
}

void markUploaded(Value::Map &entry, const QString &address, const QString &localFile)
{
    entry.insert(kPath, address);
    entry.insert(kLocalPath, localFile);
    entry.insert(QStringLiteral("isCloud"), true);
}

// The worker's attachments as maps (other elements as empty maps, which are never pending).
std::vector<Value::Map> attachmentMaps(const Value &list)
{
    std::vector<Value::Map> out;
    for (const Value &e : list.toList())
        out.push_back(e.isMap() ? e.toMap() : Value::Map());
    return out;
}

} // namespace

// ---------------------------------------------------------------- the job

std::string AttachmentUploadJob::toJsonText() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["companyRecordId"] = companyRecordId.toStdString();
    j["localFilePath"] = localFilePath.toStdString();
    j["scope"] = scope.toStdString();
    j["scopeIndex"] = scopeIndex;
    j["attachmentIndex"] = attachmentIndex ? Json(*attachmentIndex) : Json(nullptr);
    j["createdAt"] = timeText(createdAt).toStdString();
    j["retryCount"] = retryCount;
    j["lastError"] = lastError ? Json(lastError->toStdString()) : Json(nullptr);
    return j.dump();
}

std::optional<AttachmentUploadJob> AttachmentUploadJob::fromJsonText(const QString &text, const QDateTime &now)
{
    Json j;
    try {
        j = Json::parse(text.toStdString());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!j.is_object())
        return std::nullopt;
    AttachmentUploadJob job;
    const auto id = textMember(j, "id", {});
    const auto company = textMember(j, "companyRecordId", {});
    const auto file = textMember(j, "localFilePath", {});
    const auto scope = textMember(j, "scope", QStringLiteral("company"));
    const auto scopeIndex = intMember(j, "scopeIndex", 0, false);
    const auto attachmentIndex = intMember(j, "attachmentIndex", std::nullopt, true);
    const auto retryCount = intMember(j, "retryCount", 0, false);
    if (!id || !company || !file || !scope || !scopeIndex || !attachmentIndex || !retryCount)
        return std::nullopt;
    job.id = *id;
    job.companyRecordId = *company;
    job.localFilePath = *file;
    job.scope = *scope;
    job.scopeIndex = **scopeIndex;
    job.attachmentIndex = *attachmentIndex;
    job.retryCount = **retryCount;

    const auto created = j.find("createdAt");
    if (created == j.end()) {
        job.createdAt = now;
    } else {
        if (!created->is_string())
            return std::nullopt;
        job.createdAt = createdAtFrom(created->get_ref<const std::string &>());
        if (!job.createdAt.isValid())
            return std::nullopt;
    }
    const auto lastError = j.find("lastError");
    if (lastError != j.end() && !lastError->is_null()) {
        if (!lastError->is_string())
            return std::nullopt;
        job.lastError = QString::fromStdString(lastError->get<std::string>());
    }
    return job;
}

// ---------------------------------------------------------------- the service

AttachmentQueueService::AttachmentQueueService(AppContext &ctx, kovra::KovraImpl &engine, DatabaseService &database,
                                               AttachmentFiles &files, AttachmentQueueNeighbours neighbours,
                                               QObject *parent)
    : QObject(parent), _ctx(ctx), _database(database), _files(files), _n(std::move(neighbours)),
      _opener(engine, ctx.clock(), this)
{
    if (!_n.userId)
        _n.userId = signedInUserId;
}

AttachmentQueueService::~AttachmentQueueService()
{
    Installed<AttachmentQueueService>::release(this);
}

QDateTime AttachmentQueueService::now() const
{
    return _ctx.clock().now();
}

std::optional<QString> AttachmentQueueService::userId() const
{
    return _n.userId();
}

bool AttachmentQueueService::signedIn() const
{
    const auto id = userId();
    return id && !id->isEmpty();
}

AttachmentUploader *AttachmentQueueService::uploader() const
{
    return _n.uploader ? _n.uploader : AttachmentSyncService::instance();
}

QString AttachmentQueueService::userKey(const std::optional<QString> &userId)
{
    if (!userId || userId->isEmpty())
        return QStringLiteral("guest");
    return DatabaseService::userKey(userId);
}

QString AttachmentQueueService::pendingPath(const Value::Map &entry)
{
    const QString path = entries::text(entry, kPath);
    if (!path.isEmpty())
        return attachment_paths::isCloudAttachment(path) ? QString() : path;
    const QString local = entries::text(entry, kLocalPath);
    return attachment_paths::isCloudAttachment(local) ? QString() : local;
}

std::vector<AttachmentUploadJob> AttachmentQueueService::collectPendingUploadJobs(const Company &company,
                                                                                  const QDateTime &now)
{
    std::vector<AttachmentUploadJob> jobs;
    if (company.recordId.trimmed().isEmpty())
        return jobs;
    auto make = [&](const QString &path, const QString &scope, int scopeIndex, std::optional<int> attachmentIndex) {
        AttachmentUploadJob job;
        job.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        job.companyRecordId = company.recordId;
        job.localFilePath = path;
        job.scope = scope;
        job.scopeIndex = scopeIndex;
        job.attachmentIndex = attachmentIndex;
        job.createdAt = now;
        jobs.push_back(std::move(job));
    };
    for (std::size_t i = 0; i < company.companyAttachments.size(); ++i) {
        const QString path = pendingPath(company.companyAttachments[i]);
        if (!path.isEmpty())
            make(path, QStringLiteral("company"), int(i), std::nullopt);
    }
    for (std::size_t i = 0; i < company.workers.size(); ++i) {
        const Value &attachments = company.workers[i].value(QStringLiteral("attachments"));
        if (!attachments.isList())
            continue;
        const std::vector<Value::Map> list = attachmentMaps(attachments);
        for (std::size_t j = 0; j < list.size(); ++j) {
            const QString path = pendingPath(list[j]);
            if (!path.isEmpty())
                make(path, QStringLiteral("worker"), int(i), int(j));
        }
    }
    return jobs;
}

bool AttachmentQueueService::applyCloudUrl(Company &company, const AttachmentUploadJob &job, const QString &address)
{
    const QString &file = job.localFilePath;
    if (job.scope == QLatin1String("company")) {
        const qsizetype at = findPending(company.companyAttachments, job.scopeIndex, file);
        if (at < 0)
            return false;
        markUploaded(company.companyAttachments[std::size_t(at)], address, file);
        return true;
    }
    // Entries are found by their file, not by position alone: the editor puts new entries and workers
    // first, so positions move while a job waits. The job's own worker is searched first.
    std::vector<qsizetype> order;
    if (job.scopeIndex >= 0 && job.scopeIndex < qsizetype(company.workers.size()))
        order.push_back(job.scopeIndex);
    for (qsizetype i = 0; i < qsizetype(company.workers.size()); ++i)
        if (i != job.scopeIndex)
            order.push_back(i);
    for (const qsizetype w : order) {
        Value::Map *worker = entryAt(company.workers.edit(), w);
        Value *attachments = worker ? worker->find(QStringLiteral("attachments")) : nullptr;
        if (!attachments || !attachments->isList())
            continue;
        std::vector<Value::Map> list = attachmentMaps(*attachments);
        const qsizetype at = findPending(list, w == job.scopeIndex ? job.attachmentIndex.value_or(-1) : -1, file);
        if (at < 0)
            continue;
        Value::List out = attachments->toList();
        markUploaded(list[std::size_t(at)], address, file);
        out[std::size_t(at)] = Value(list[std::size_t(at)]);
        *attachments = Value(std::move(out));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- the box

void AttachmentQueueService::ensureBox()
{
    if (_queueFolder.isEmpty()) {
        _queueFolder = _ctx.paths().applicationSupport() + QStringLiteral("/attachment_queue_cache_v1");
        // The queue names clients' files: owner-only like every other folder, an older 0755 one included.
        QDir().mkpath(_queueFolder);
        QFile::setPermissions(_queueFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString key = userKey(userId());
    if (_queueUserKey == key && (_openingRuns || (_queueBox && _queueBox.isOpen())))
        return;
    closeQuietly(_queueBox);
    _queueBox = {};
    _queueUserKey = key;
    forgetJobs();
    refreshPendingCount();
    const std::shared_ptr<Latch> previous = std::exchange(_loaded, std::make_shared<Latch>());
    if (!_openingRuns)
        startDetached(openWantedBox(), QStringLiteral("attachment queue box"));
    // Those waiting for the previous box's jobs go on, and find it is no longer theirs.
    if (previous)
        previous->set();
}

QCoro::Task<> AttachmentQueueService::openWantedBox()
{
    // One opening at a time: a user switch while a large box is read on the pool is taken up when it ends.
    _openingRuns = true;
    const auto done = qScopeGuard([this] { _openingRuns = false; });
    while (_queueUserKey && !_queueBox) {
        const QString key = *_queueUserKey;
        kovra::Box<QString> box;
        try {
            auto opening = _opener.open<QString>(QStringLiteral("attachment_queue_") + key, _queueFolder);
            box = co_await std::move(opening);
        } catch (const std::exception &e) {
            qCWarning(lcSync).noquote() << "❌ تعذر فتح قائمة انتظار المرفقات:" << e.what();
        }
        if (_queueUserKey != key) {
            closeQuietly(box); // another user's queue is wanted now
            continue;
        }
        if (!box) {
            _queueUserKey.reset(); // the next need tries again
            _loaded->set();
            co_return;
        }
        _queueBox = box;
        _unread = box.keys();
        // Sized for the stored jobs at once: growing on the way would stall a slice now and then.
        _orderOfId.reserve(_unread.size());
        _queuedFiles.reserve(_unread.size());
        _readingAt = now();
        refreshPendingCount();
        readSlice(_boxGeneration);
    }
}

QCoro::Task<kovra::Box<QString>> AttachmentQueueService::loadedBox()
{
    ensureBox();
    const int generation = _boxGeneration;
    auto reading = loaded();
    co_await std::move(reading);
    if (generation != _boxGeneration || !_queueBox || !_queueBox.isOpen())
        co_return kovra::Box<QString>{};
    kovra::Box<QString> box = _queueBox; // returning the member itself would move it away
    co_return box;
}

void AttachmentQueueService::forgetJobs()
{
    ++_boxGeneration;
    _jobs.clear();
    _orderOfId.clear();
    _queuedFiles.clear();
    _unread.clear();
    _nextUnread = 0;
}

bool AttachmentQueueService::readNextStored()
{
    if (_nextUnread < _unread.size()) {
        const kovra::Key &key = _unread[_nextUnread++];
        const QString id = key.toText();
        // A job written or deleted by this service since the box opened is known already.
        if (!_orderOfId.count(id)) {
            std::optional<QString> text;
            try {
                // Read once into its job: the box keeps the stored bytes, not a decoded copy of 40,000 texts.
                text = _queueBox.peek(key);
            } catch (const std::exception &) {
            }
            if (text) {
                if (auto job = AttachmentUploadJob::fromJsonText(*text, _readingAt)) {
                    job->id = id;
                    remember(*job);
                }
            }
        }
        if (_nextUnread < _unread.size())
            return false;
    }
    if (_loaded && !_loaded->isSet()) {
        std::vector<kovra::Key>().swap(_unread);
        _nextUnread = 0;
        const std::shared_ptr<Latch> loaded = _loaded;
        loaded->set();
    }
    return true;
}

void AttachmentQueueService::readSlice(int generation)
{
    // 40,000 stored jobs take the window thread about a second to read: in slices it keeps its turns.
    // A timer tied to the service, not a coroutine, carries the reading on: nothing is left waiting
    // when the service goes first.
    if (generation != _boxGeneration)
        return;
    QElapsedTimer slice;
    slice.start();
    while (!readNextStored()) {
        if (slice.elapsed() >= _sliceMs) {
            _ctx.clock().schedule(0, this, [this, generation] { readSlice(generation); });
            return;
        }
    }
}

QCoro::Task<> AttachmentQueueService::loaded()
{
    if (const std::shared_ptr<Latch> latch = _loaded; latch && !latch->isSet())
        co_await *latch;
}

bool AttachmentQueueService::isCurrent(const kovra::Box<QString> &box) const
{
    return box && box.impl() == _queueBox.impl() && box.isOpen();
}

AttachmentQueueService::JobOrder AttachmentQueueService::orderOf(const AttachmentUploadJob &job)
{
    // The stored time is local wall-clock time; reading it as such spares a zone lookup per job.
    const qint64 wallMs = job.createdAt.date().toJulianDay() * 86'400'000 + job.createdAt.time().msecsSinceStartOfDay();
    return {wallMs,
            job.companyRecordId,
            job.scope != QLatin1String("company"),
            job.scopeIndex,
            job.attachmentIndex.value_or(-1),
            job.id};
}

void AttachmentQueueService::remember(const AttachmentUploadJob &job)
{
    forget(job.id);
    JobOrder order = orderOf(job);
    _orderOfId.emplace(job.id, order);
    ++_queuedFiles[{job.companyRecordId, job.localFilePath}];
    _jobs.emplace(std::move(order), job);
}

void AttachmentQueueService::forget(const QString &id)
{
    const auto at = _orderOfId.find(id);
    if (at == _orderOfId.end())
        return;
    if (const auto job = _jobs.find(at->second); job != _jobs.end()) {
        const auto file = _queuedFiles.find({job->second.companyRecordId, job->second.localFilePath});
        if (file != _queuedFiles.end() && --file->second <= 0)
            _queuedFiles.erase(file);
        _jobs.erase(job);
    }
    _orderOfId.erase(at);
}

std::vector<AttachmentUploadJob> AttachmentQueueService::jobsInOrder() const
{
    std::vector<AttachmentUploadJob> jobs;
    jobs.reserve(_jobs.size());
    for (const auto &[order, job] : _jobs)
        jobs.push_back(job);
    return jobs;
}

QCoro::Task<> AttachmentQueueService::initialize()
{
    ensureBox();
    qCInfo(lcSync).noquote() << "✅ تم تهيئة قائمة انتظار المرفقات";
    co_return;
}

std::vector<AttachmentUploadJob> AttachmentQueueService::readAll()
{
    while (!readNextStored()) {
    }
    return jobsInOrder();
}

void AttachmentQueueService::enqueueUnique(const AttachmentUploadJob &job)
{
    if (!_queueBox || !_queueBox.isOpen())
        return;
    // Scope and positions are not compared: one file of a company is uploaded once.
    if (_queuedFiles.count({job.companyRecordId, job.localFilePath}))
        return;
    _queueBox.put(job.id, QString::fromStdString(job.toJsonText()));
    remember(job);
    refreshPendingCount();
}

void AttachmentQueueService::removeJob(const kovra::Box<QString> &box, const AttachmentUploadJob &job)
{
    box.deleteKey(job.id);
    if (isCurrent(box))
        forget(job.id);
}

bool AttachmentQueueService::syncOn()
{
    return (_n.syncSwitch ? *_n.syncSwitch : _database.syncSwitch()).isSyncEnabled();
}

bool AttachmentQueueService::storeJobsOf(const Company &company)
{
    const std::vector<AttachmentUploadJob> jobs = collectPendingUploadJobs(company, now());
    for (const AttachmentUploadJob &job : jobs)
        enqueueUnique(job);
    return !jobs.empty();
}

QCoro::Task<> AttachmentQueueService::enqueueCompany(std::shared_ptr<Company> company)
{
    if (!company || !syncOn())
        co_return;
    auto opening = loadedBox();
    const kovra::Box<QString> box = co_await std::move(opening);
    // Another user's box opened meanwhile: this user's next sign-in enqueues the files again.
    if (!isCurrent(box))
        co_return;
    if (storeJobsOf(*company))
        startDetached(processQueue(), QStringLiteral("attachment uploads"));
}

namespace {

// Still in the open record store: not deleted, and not of a store closed since (another user's or
// workspace's opened meanwhile).
bool stillStored(const Company &company)
{
    const auto box = company.box();
    return box && box->isOpen();
}

} // namespace

QCoro::Task<> AttachmentQueueService::enqueueAllPending()
{
    // The first slice counts the reading of the office's companies too.
    QElapsedTimer slice;
    slice.start();
    const std::vector<std::shared_ptr<Company>> companies = _database.getAllCompanies();
    if (companies.empty() || !syncOn())
        co_return;
    const QString key = userKey(userId());
    auto opening = loadedBox();
    const kovra::Box<QString> box = co_await std::move(opening);
    // Another user, queue box or sync switch may come while the walk waits: its companies then go into
    // no other user's box, and their owner's next walk finds their files again.
    auto stillMine = [&] { return isCurrent(box) && userKey(userId()) == key && syncOn(); };
    if (!stillMine())
        co_return;
    // 10,000 companies take the window thread too long in one go; the walk gives others their turn
    // between slices, and only there can a company be deleted or the owner change.
    for (const std::shared_ptr<Company> &company : companies) {
        if (slice.elapsed() >= _sliceMs) {
            co_await TiedWait{_ctx.clock(), this, 0};
            if (!stillMine())
                co_return;
            slice.restart();
        }
        if (stillStored(*company) && storeJobsOf(*company))
            startDetached(processQueue(), QStringLiteral("attachment uploads"));
    }
}

// ---------------------------------------------------------------- a pass

QCoro::Task<> AttachmentQueueService::processQueue()
{
    if (_isProcessing || !_queueBox || !_queueBox.isOpen() || !signedIn())
        co_return;
    if (_pausedUntil && now() < *_pausedUntil)
        co_return;
    _isProcessing = true;
    bool on = false;
    try {
        on = syncOn();
    } catch (const std::exception &) {
    }
    if (!on) {
        _isProcessing = false;
        co_return;
    }
    setUploading(true);
    // The box the jobs came from, even when another user's box is opened meanwhile.
    const kovra::Box<QString> box = _queueBox;
    try {
        auto reading = loaded();
        co_await std::move(reading);
        const std::vector<AttachmentUploadJob> jobs =
            isCurrent(box) ? jobsInOrder() : std::vector<AttachmentUploadJob>{};
        for (AttachmentUploadJob job : jobs) {
            if (_pausedUntil && now() < *_pausedUntil)
                break;
            if (job.retryCount >= kMaxTries) {
                removeJob(box, job);
                continue;
            }
            const JobOutcome outcome = co_await processJob(job);
            if (outcome != JobOutcome::Failed) {
                removeJob(box, job);
                if (outcome == JobOutcome::Uploaded)
                    qCInfo(lcSync).noquote() << QStringLiteral("✅ تم رفع مرفق: ") + job.localFilePath;
            } else {
                AttachmentUploader *up = uploader();
                const std::optional<QDateTime> busy = up ? up->serverBusyUntil() : std::nullopt;
                if (busy && now() < *busy) {
                    // The server asked to wait: this try does not count.
                    _pausedUntil = busy;
                    break;
                }
                ++job.retryCount;
                job.lastError = kUploadFailed;
                box.put(job.id, QString::fromStdString(job.toJsonText()));
                if (isCurrent(box))
                    remember(job);
            }
            refreshPendingCount();
            co_await TiedWait{_ctx.clock(), this, kJobGapMs};
        }
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "❌ قائمة انتظار المرفقات:" << e.what();
    }
    try {
        co_await flushPendingCompanySyncs();
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "❌ مزامنة المؤسسات بعد رفع المرفقات:" << e.what();
    }
    _isProcessing = false;
    setUploading(false);
    refreshPendingCount();
}

QCoro::Task<AttachmentQueueService::JobOutcome> AttachmentQueueService::processJob(AttachmentUploadJob job)
{
    const std::optional<QString> user = userId();
    if (!user || user->isEmpty())
        co_return JobOutcome::Failed;
    switch (checkUploadable(job.localFilePath, _files.attachmentRoot())) {
    case UploadableFile::Outside:
        // Paths come from the server and from other members: only this device's own copies leave it.
        qCWarning(lcSync).noquote() << QStringLiteral(
                                           "⚠️ ملف خارج مجلد المرفقات، لا يُرفع: ") +
                                           job.localFilePath;
        co_return JobOutcome::Dropped;
    case UploadableFile::Missing:
        qCWarning(lcSync).noquote() << QStringLiteral("⚠️ ملف المرفق غير موجود: ") +
                                           job.localFilePath;
        co_return JobOutcome::Dropped;
    case UploadableFile::Yes:
        break;
    }
    AttachmentUploader *up = uploader();
    if (!up)
        co_return JobOutcome::Failed;
    const QString type = job.scope == QLatin1String("worker") ? QStringLiteral("worker") : QStringLiteral("company");
    auto uploading = up->uploadAttachment(job.companyRecordId, job.localFilePath, type, *user);
    const std::optional<QString> address = co_await std::move(uploading);
    if (!address)
        co_return JobOutcome::Failed;
    const std::shared_ptr<Company> company = _database.findCompanyByRecordId(job.companyRecordId);
    if (company && !company->isReadFallback() && applyCloudUrl(*company, job, *address)) {
        company->save();
        if (!_companiesNeedingSync.contains(company->recordId))
            _companiesNeedingSync.append(company->recordId);
    }
    co_return JobOutcome::Uploaded;
}

QCoro::Task<> AttachmentQueueService::flushPendingCompanySyncs()
{
    if (_companiesNeedingSync.isEmpty())
        co_return;
    const QStringList ids = std::exchange(_companiesNeedingSync, {});
    ChangeQueue &queue = _n.changeQueue ? *_n.changeQueue : _database.changeQueue();
    for (const QString &id : ids) {
        const std::shared_ptr<Company> company = _database.findCompanyByRecordId(id);
        if (!company)
            continue;
        auto adding = queue.addToQueue(QStringLiteral("update"), company->toMap(), company->recordId,
                                       QStringLiteral("company"), false);
        co_await std::move(adding);
    }
    startDetached(queue.flushQueue(), QStringLiteral("change queue after attachment uploads"));
}

void AttachmentQueueService::refreshPendingCount()
{
    int count = 0;
    try {
        count = _queueBox && _queueBox.isOpen() ? int(_queueBox.length()) : 0;
    } catch (const std::exception &) {
    }
    if (count == _pendingCount)
        return;
    _pendingCount = count;
    emit pendingCountChanged(count);
}

void AttachmentQueueService::setUploading(bool uploading)
{
    if (uploading == _isUploading)
        return;
    _isUploading = uploading;
    emit isUploadingChanged(uploading);
}

} // namespace orlumo
