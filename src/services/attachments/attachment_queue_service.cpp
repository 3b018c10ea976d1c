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
#include "utils/work_pool.h"

#include <QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <tuple>

namespace orlumo {

using kovra::Value;
using Json = nlohmann::ordered_json;

const QString AttachmentQueueService::kUploadFailed = QStringLiteral("upload failed");

namespace {

// What the walks for pending files read of each worker.
constexpr std::string_view kAttachmentsOnly[] = {"attachments"};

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
    if (workspaceOwnerId)
        j["workspaceOwnerId"] = workspaceOwnerId->toStdString();
    if (uploadedAddress)
        j["uploadedAddress"] = uploadedAddress->toStdString();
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
    // Added later: read when they are text, never making a job unreadable.
    if (const auto owner = j.find("workspaceOwnerId"); owner != j.end() && owner->is_string())
        job.workspaceOwnerId = QString::fromStdString(owner->get<std::string>());
    if (const auto address = j.find("uploadedAddress"); address != j.end() && address->is_string())
        job.uploadedAddress = QString::fromStdString(address->get<std::string>());
    return job;
}

namespace {

// The members of a stored job that a duplicate check needs, and the kind of each of the nine, as the
// parser meets them: a later duplicate member wins, as in a parsed tree.
class JobMembers final : public nlohmann::json_sax<Json> {
public:
    enum Member : std::uint8_t {
        Id,
        Company,
        File,
        Scope,
        ScopeIndex,
        AttachmentIndex,
        CreatedAt,
        RetryCount,
        LastError,
        kCount,
        Other
    };
    enum Kind : std::uint8_t { Absent, Text, Integer, Null, Else };
    std::array<Kind, kCount> kinds{};
    std::string company, file, createdAt;
    bool object = false;

    bool null() override { return value(Null); }
    bool boolean(bool) override { return value(Else); }
    bool number_integer(number_integer_t) override { return value(Integer); }
    bool number_unsigned(number_unsigned_t) override { return value(Integer); }
    bool number_float(number_float_t, const string_t &) override { return value(Else); }
    bool string(string_t &v) override
    {
        if (_depth == 1) {
            if (_member == Company)
                company = std::move(v);
            else if (_member == File)
                file = std::move(v);
            else if (_member == CreatedAt)
                createdAt = std::move(v);
        }
        return value(Text);
    }
    bool binary(binary_t &) override { return value(Else); }
    bool start_object(std::size_t) override
    {
        if (_depth == 0)
            object = true;
        else
            value(Else);
        ++_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        value(Else);
        ++_depth;
        return true;
    }
    bool end_object() override { return --_depth, true; }
    bool end_array() override { return --_depth, true; }
    bool key(string_t &k) override
    {
        if (_depth == 1)
            _member = memberOf(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    static Member memberOf(const std::string &k)
    {
        static const std::array<std::string_view, kCount> names = {"id",        "companyRecordId", "localFilePath",
                                                                   "scope",     "scopeIndex",      "attachmentIndex",
                                                                   "createdAt", "retryCount",      "lastError"};
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == k)
                return Member(i);
        return Other;
    }
    bool value(Kind kind)
    {
        if (_depth == 1 && _member != Other)
            kinds[_member] = kind;
        return true;
    }
    int _depth = 0;
    Member _member = Other;
};

} // namespace

std::optional<std::pair<QString, QString>> AttachmentUploadJob::companyAndFileOf(const QString &text)
{
    // A duplicate check of 40,000 queued files reads each stored job: building the whole job for it
    // tripled the walk over the companies.
    JobMembers m;
    const std::string utf8 = text.toStdString();
    if (!Json::sax_parse(utf8, &m) || !m.object)
        return std::nullopt;
    using K = JobMembers::Kind;
    const auto is = [&](JobMembers::Member member, std::initializer_list<K> allowed) {
        return std::find(allowed.begin(), allowed.end(), m.kinds[member]) != allowed.end();
    };
    for (const auto member : {JobMembers::Id, JobMembers::Company, JobMembers::File, JobMembers::Scope})
        if (!is(member, {K::Absent, K::Text}))
            return std::nullopt;
    if (!is(JobMembers::ScopeIndex, {K::Absent, K::Integer}) || !is(JobMembers::RetryCount, {K::Absent, K::Integer}) ||
        !is(JobMembers::AttachmentIndex, {K::Absent, K::Null, K::Integer}) ||
        !is(JobMembers::LastError, {K::Absent, K::Null, K::Text}) || !is(JobMembers::CreatedAt, {K::Absent, K::Text}))
        return std::nullopt;
    if (m.kinds[JobMembers::CreatedAt] == K::Text && !createdAtFrom(m.createdAt).isValid())
        return std::nullopt;
    return std::pair<QString, QString>(
        m.kinds[JobMembers::Company] == K::Text ? QString::fromStdString(m.company) : QString(),
        m.kinds[JobMembers::File] == K::Text ? QString::fromStdString(m.file) : QString());
}

bool AttachmentUploadJob::holdsFile(const QString &text, const QString &companyRecordId, const QString &localFilePath)
{
    const auto stored = companyAndFileOf(text);
    return stored && stored->first == companyRecordId && stored->second == localFilePath;
}

// ---------------------------------------------------------------- the service

AttachmentQueueService::AttachmentQueueService(AppContext &ctx, kovra::KovraImpl &engine, DatabaseService &database,
                                               AttachmentFiles &files, AttachmentQueueNeighbours neighbours,
                                               QObject *parent)
    : QObject(parent), _ctx(ctx), _engine(engine), _database(database), _files(files), _n(std::move(neighbours)),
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
    return collectPending(company.recordId, company.companyAttachments, company.workers.read(kAttachmentsOnly), now);
}

std::vector<AttachmentUploadJob> AttachmentQueueService::collectPending(const QString &recordId,
                                                                        const MapList &companyAttachments,
                                                                        const MapList &workers, const QDateTime &now)
{
    std::vector<AttachmentUploadJob> jobs;
    if (recordId.trimmed().isEmpty())
        return jobs;
    auto make = [&](const QString &path, const QString &scope, int scopeIndex, std::optional<int> attachmentIndex) {
        AttachmentUploadJob job;
        job.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        job.companyRecordId = recordId;
        job.localFilePath = path;
        job.scope = scope;
        job.scopeIndex = scopeIndex;
        job.attachmentIndex = attachmentIndex;
        job.createdAt = now;
        jobs.push_back(std::move(job));
    };
    for (std::size_t i = 0; i < companyAttachments.size(); ++i) {
        const QString path = pendingPath(companyAttachments[i]);
        if (!path.isEmpty())
            make(path, QStringLiteral("company"), int(i), std::nullopt);
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
        const Value &attachments = workers[i].value(QStringLiteral("attachments"));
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
            const QString name = QStringLiteral("attachment_queue_") + key;
            // Its jobs are read when processed: their 17 MB of stored text stay in the file.
            _engine.leaveValuesInFile(name);
            auto opening = _opener.open<QString>(name, _queueFolder);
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
        _readingAt = now();
        // Sized for the stored jobs at once: growing on the way would stall a slice now and then.
        const auto stored = std::size_t(box.length());
        _firstOfFile.reserve(qsizetype(stored));
        if (stored >= _readJobsAsideFrom)
            readAside();
        else
            _unread = box.keys();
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
    std::deque<QueuedJob>().swap(_queued);
    std::vector<quint32>().swap(_freeSlots);
    _firstOfFile = {};
    _companyTexts = {};
    std::vector<kovra::Key>().swap(_unread);
    _nextUnread = 0;
    _aside.reset(); // the pool's stretches still running hold what they read themselves
}

std::size_t AttachmentQueueService::fileHashOf(const QString &companyRecordId, const QString &localFilePath)
{
    return qHashMulti(0, companyRecordId, localFilePath);
}

namespace {

// createdAt as local wall-clock time: reading it as such spares a zone lookup per job.
qint64 wallMsOf(const QDateTime &time)
{
    return time.date().toJulianDay() * 86'400'000 + time.time().msecsSinceStartOfDay();
}

} // namespace

std::optional<AttachmentQueueService::QueuedJob> AttachmentQueueService::queuedFrom(const QString &text,
                                                                                    const QDateTime &readingAt)
{
    const std::optional<AttachmentUploadJob> job = AttachmentUploadJob::fromJsonText(text, readingAt);
    if (!job)
        return std::nullopt;
    QueuedJob q;
    q.wallMs = wallMsOf(job->createdAt);
    q.companyRecordId = job->companyRecordId;
    q.fileHash = fileHashOf(job->companyRecordId, job->localFilePath);
    q.scopeIndex = job->scopeIndex;
    q.attachmentIndex = job->attachmentIndex.value_or(-1);
    q.worker = job->scope != QLatin1String("company") ? 1 : 0;
    return q;
}

// The jobs of a large box, read and parsed on the pool in stretches, then taken in on the window thread
// in key order. Stretches are handed out a few at a time: taking 40,000 frames at once held the window.
struct AttachmentQueueService::AsideReading {
    static constexpr qsizetype kStretch = 512;
    static constexpr std::size_t kAhead = 8; // stretches handed out and not taken in yet
    struct Stretch {
        std::shared_ptr<const kovra::StoredFrames> frames;
        kovra::BoxBaseImpl::FilePlace place; // the box file as it was when the frames were taken
        QFuture<AsideStretch> future;
    };
    QDateTime readingAt;
    std::optional<kovra::Key> lastTaken; // the last key whose frame a stretch took
    bool allTaken = false;
    std::deque<Stretch> stretches;
    bool waiting = false; // for the first stretch to be read on the pool

    static AsideStretch read(const kovra::StoredFrames &frames, const QDateTime &at)
    {
        AsideStretch s;
        const auto n = std::size_t(frames.size());
        s.jobs.reserve(n);
        s.read.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::optional<QString> text = frames.text(qsizetype(i));
            s.read.push_back(text.has_value());
            s.jobs.push_back(text ? queuedFrom(*text, at) : std::nullopt);
        }
        return s;
    }
};

void AttachmentQueueService::readAside()
{
    // 40,000 jobs took the window thread about a second to parse: stretches are parsed side by side on
    // the pool, and only taken in here.
    _aside = std::make_shared<AsideReading>();
    _aside->readingAt = _readingAt;
}

bool AttachmentQueueService::readNextStored(bool now)
{
    // What cannot be read aside, or was written or deleted since the frames were taken, is read as the
    // box holds it now.
    auto readNow = [this](const kovra::Key &key) {
        std::optional<QString> text;
        try {
            text = _queueBox.peek(key);
        } catch (const std::exception &) {
        }
        if (text) {
            if (auto job = queuedFrom(*text, _readingAt)) {
                job->id = key.toText();
                install(std::move(*job));
            }
        }
    };
    if (_aside) {
        AsideReading &aside = *_aside;
        if (!aside.allTaken && aside.stretches.size() < AsideReading::kAhead) {
            AsideReading::Stretch stretch;
            stretch.frames = std::make_shared<const kovra::StoredFrames>(
                _queueBox.storedFrames(aside.lastTaken, AsideReading::kStretch));
            stretch.place = _queueBox.filePlace();
            const qsizetype n = stretch.frames->size();
            aside.allTaken = n < AsideReading::kStretch;
            if (n > 0) {
                aside.lastTaken = stretch.frames->key(n - 1);
                stretch.future = QtConcurrent::run(&workPool(), [frames = stretch.frames, at = aside.readingAt] {
                    return AsideReading::read(*frames, at);
                });
                aside.stretches.push_back(std::move(stretch));
            }
            return false;
        }
        if (!aside.stretches.empty()) {
            AsideReading::Stretch &next = aside.stretches.front();
            AsideStretch read;
            if (next.future.isFinished()) {
                read = next.future.takeResult();
            } else if (now) {
                read = AsideReading::read(*next.frames, aside.readingAt);
            } else {
                if (!aside.waiting) {
                    aside.waiting = true;
                    auto *watcher = new QFutureWatcher<AsideStretch>(this);
                    connect(watcher, &QFutureWatcherBase::finished, this,
                            [this, watcher, held = std::weak_ptr<AsideReading>(_aside), generation = _boxGeneration] {
                                watcher->deleteLater();
                                if (const auto a = held.lock())
                                    a->waiting = false;
                                readSlice(generation);
                            });
                    watcher->setFuture(next.future);
                }
                return false;
            }
            const AsideReading::Stretch stretch = std::move(next);
            aside.stretches.pop_front();
            const kovra::BoxBaseImpl::FilePlace place = _queueBox.filePlace();
            const bool untouched = place.end == stretch.place.end && place.checksum == stretch.place.checksum;
            for (std::size_t j = 0; j < read.jobs.size(); ++j) {
                const auto i = qsizetype(j);
                const kovra::Key &key = stretch.frames->key(i);
                if (!read.read[j] || (!untouched && !stretch.frames->isCurrent(i))) {
                    readNow(key);
                } else if (read.jobs[j]) {
                    QueuedJob &job = *read.jobs[j];
                    job.id = key.toText();
                    install(std::move(job));
                }
            }
            return false;
        }
        _aside.reset();
    } else if (_nextUnread < _unread.size()) {
        readNow(_unread[_nextUnread++]);
        if (_nextUnread < _unread.size())
            return false;
    }
    if (_loaded && !_loaded->isSet()) {
        std::vector<kovra::Key>().swap(_unread);
        _nextUnread = 0;
        _companyTexts = {};
        const std::shared_ptr<Latch> loaded = _loaded;
        loaded->set();
    }
    return true;
}

void AttachmentQueueService::finishReading()
{
    while (!readNextStored(true)) {
    }
}

void AttachmentQueueService::readSlice(int generation)
{
    // 40,000 stored jobs take the window thread too long to take in at once: in slices it keeps its
    // turns. A timer tied to the service, not a coroutine, carries the reading on: nothing is left
    // waiting when the service goes first.
    if (generation != _boxGeneration)
        return;
    QElapsedTimer slice;
    slice.start();
    while (!readNextStored(false)) {
        if (_aside && _aside->waiting)
            return; // taken up when the pool has read the next stretch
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

void AttachmentQueueService::install(QueuedJob job)
{
    if (_loaded && !_loaded->isSet()) {
        // The jobs of a company lie apart among the keys: they share one text of its record id.
        auto known = _companyTexts.constFind(job.companyRecordId);
        if (known == _companyTexts.cend())
            known = _companyTexts.insert(job.companyRecordId);
        job.companyRecordId = *known;
    }
    quint32 slot;
    if (!_freeSlots.empty()) {
        slot = _freeSlots.back();
        _freeSlots.pop_back();
    } else {
        slot = quint32(_queued.size());
        _queued.emplace_back();
    }
    _nextStamp = (_nextStamp + 1) & 0x7FFFFFFFu;
    if (_nextStamp == 0)
        _nextStamp = 1; // 0 marks a free slot
    job.stamp = _nextStamp;
    const auto first = _firstOfFile.find(job.fileHash);
    job.nextOfFile = first == _firstOfFile.end() ? kNoSlot : *first;
    _firstOfFile.insert(job.fileHash, slot);
    _queued[slot] = std::move(job);
}

void AttachmentQueueService::remember(const AttachmentUploadJob &job)
{
    QueuedJob q;
    q.wallMs = wallMsOf(job.createdAt);
    q.companyRecordId = job.companyRecordId;
    q.id = job.id;
    q.fileHash = fileHashOf(job.companyRecordId, job.localFilePath);
    q.scopeIndex = job.scopeIndex;
    q.attachmentIndex = job.attachmentIndex.value_or(-1);
    q.worker = job.scope != QLatin1String("company") ? 1 : 0;
    install(std::move(q));
}

void AttachmentQueueService::forget(quint32 slot)
{
    if (slot >= _queued.size() || _queued[slot].stamp == 0)
        return;
    QueuedJob &job = _queued[slot];
    const auto first = _firstOfFile.find(job.fileHash);
    if (first != _firstOfFile.end()) {
        if (*first == slot) {
            if (job.nextOfFile == kNoSlot)
                _firstOfFile.erase(first);
            else
                *first = job.nextOfFile;
        } else {
            for (quint32 at = *first; at != kNoSlot; at = _queued[at].nextOfFile) {
                if (_queued[at].nextOfFile == slot) {
                    _queued[at].nextOfFile = job.nextOfFile;
                    break;
                }
            }
        }
    }
    job = QueuedJob{};
    _freeSlots.push_back(slot);
}

bool AttachmentQueueService::holds(const JobRef &ref) const
{
    return ref.slot < _queued.size() && ref.stamp != 0 && _queued[ref.slot].stamp == ref.stamp;
}

std::vector<AttachmentQueueService::OrderKey> AttachmentQueueService::orderKeys() const
{
    std::vector<OrderKey> keys;
    keys.reserve(_queued.size() - _freeSlots.size());
    for (quint32 slot = 0; slot < _queued.size(); ++slot) {
        const QueuedJob &j = _queued[slot];
        if (j.stamp != 0)
            keys.push_back(
                {j.wallMs, j.companyRecordId, j.worker, j.scopeIndex, j.attachmentIndex, j.id, {slot, j.stamp}});
    }
    return keys;
}

std::vector<AttachmentQueueService::JobRef> AttachmentQueueService::inOrder(std::vector<OrderKey> keys)
{
    std::sort(keys.begin(), keys.end(), [](const OrderKey &a, const OrderKey &b) {
        if (a.wallMs != b.wallMs)
            return a.wallMs < b.wallMs;
        // A company's jobs share their text (the same company then compares at once).
        if (a.companyRecordId.constData() != b.companyRecordId.constData()) {
            if (const int c = a.companyRecordId.compare(b.companyRecordId); c != 0)
                return c < 0;
        }
        const auto ka = std::make_tuple(a.worker, a.scopeIndex, a.attachmentIndex);
        const auto kb = std::make_tuple(b.worker, b.scopeIndex, b.attachmentIndex);
        return ka != kb ? ka < kb : a.id < b.id;
    });
    std::vector<JobRef> refs;
    refs.reserve(keys.size());
    for (const OrderKey &k : keys)
        refs.push_back(k.ref);
    return refs;
}

std::vector<AttachmentQueueService::JobRef> AttachmentQueueService::jobsInOrder() const
{
    return inOrder(orderKeys());
}

std::optional<AttachmentUploadJob> AttachmentQueueService::storedJob(const kovra::Box<QString> &box,
                                                                     const QString &id) const
{
    std::optional<QString> text;
    try {
        text = box.peek(id);
    } catch (const std::exception &) {
        return std::nullopt; // changed in the file by another hand: unreadable, as a bad text is
    }
    if (!text)
        return std::nullopt;
    auto job = AttachmentUploadJob::fromJsonText(*text, now());
    if (job)
        job->id = id;
    return job;
}

QCoro::Task<> AttachmentQueueService::initialize()
{
    ensureBox();
    qCInfo(lcSync).noquote() << "✅ تم تهيئة قائمة انتظار المرفقات";
    co_return;
}

std::vector<AttachmentUploadJob> AttachmentQueueService::readAll()
{
    finishReading();
    std::vector<AttachmentUploadJob> jobs;
    for (const JobRef &ref : jobsInOrder()) {
        if (auto job = storedJob(_queueBox, _queued[ref.slot].id))
            jobs.push_back(std::move(*job));
    }
    return jobs;
}

bool AttachmentQueueService::isQueued(const AttachmentUploadJob &job, const Prefetch *prefetched, bool untouched)
{
    // Scope and positions are not compared: one file of a company is uploaded once. Only the file's
    // hash is kept, so a match is taken only once the stored job confirms it: a collision never keeps
    // a file from being queued.
    const auto first = _firstOfFile.constFind(fileHashOf(job.companyRecordId, job.localFilePath));
    for (quint32 slot = first == _firstOfFile.cend() ? kNoSlot : *first; slot != kNoSlot;
         slot = _queued[slot].nextOfFile) {
        if (_queued[slot].companyRecordId != job.companyRecordId)
            continue;
        if (prefetched) {
            const auto at = prefetched->atOfSlot.constFind(slot);
            if (at != prefetched->atOfSlot.cend() && at->first == _queued[slot].stamp &&
                (untouched || prefetched->frames->isCurrent(at->second))) {
                const auto &stored = (*prefetched->files)[std::size_t(at->second)];
                if (stored && stored->first == job.companyRecordId && stored->second == job.localFilePath)
                    return true;
                continue;
            }
        }
        std::optional<QString> text;
        try {
            text = _queueBox.peek(_queued[slot].id);
        } catch (const std::exception &) {
            continue; // changed in the file by another hand: unreadable, as a bad text is
        }
        if (text && AttachmentUploadJob::holdsFile(*text, job.companyRecordId, job.localFilePath))
            return true;
    }
    return false;
}

bool AttachmentQueueService::enqueueUnique(const AttachmentUploadJob &job, const Prefetch *prefetched, bool untouched)
{
    if (!_queueBox || !_queueBox.isOpen())
        return false;
    finishReading();
    if (isQueued(job, prefetched, untouched))
        return false;
    AttachmentUploadJob tagged = job;
    tagged.workspaceOwnerId = openWorkspace();
    _queueBox.put(tagged.id, QString::fromStdString(tagged.toJsonText()));
    remember(tagged);
    refreshPendingCount();
    return true;
}

void AttachmentQueueService::removeJob(const kovra::Box<QString> &box, const JobRef &ref,
                                       const AttachmentUploadJob &job)
{
    box.deleteKey(job.id);
    if (isCurrent(box) && holds(ref))
        forget(ref.slot);
}

bool AttachmentQueueService::syncOn()
{
    return (_n.syncSwitch ? *_n.syncSwitch : _database.syncSwitch()).isSyncEnabled();
}

bool AttachmentQueueService::storeJobsOf(const Company &company, const Prefetch *prefetched, std::size_t index)
{
    // The files collected on the pool, unless the company changed since they were.
    const Prefetch::Seen *seen = nullptr;
    if (prefetched && index >= prefetched->from && index - prefetched->from < prefetched->seen.size())
        seen = &prefetched->seen[index - prefetched->from];
    const bool unchanged = seen && seen->recordId == company.recordId && seen->workers == company.workers &&
                           seen->companyAttachments == company.companyAttachments;
    const std::vector<AttachmentUploadJob> jobs =
        unchanged ? (*prefetched->pending)[index - prefetched->from] : collectPendingUploadJobs(company, now());
    // Nothing written since the prefetch: its frames are the box's, without looking each one up.
    bool untouched = false;
    if (prefetched && !jobs.empty()) {
        const kovra::BoxBaseImpl::FilePlace place = _queueBox.filePlace();
        untouched = place.end == prefetched->place.end && place.checksum == prefetched->place.checksum;
    }
    for (const AttachmentUploadJob &job : jobs) {
        if (enqueueUnique(job, prefetched, untouched))
            untouched = false;
    }
    return !jobs.empty();
}

std::shared_ptr<AttachmentQueueService::Prefetch>
AttachmentQueueService::prefetch(const kovra::Box<QString> &box, const std::vector<std::shared_ptr<Company>> &companies,
                                 std::size_t from, std::size_t to, const QHash<QString, std::vector<quint32>> &jobsOf)
{
    auto p = std::make_shared<Prefetch>();
    p->from = from;
    std::vector<kovra::Key> keys;
    for (std::size_t i = from; i < std::min(to, companies.size()); ++i) {
        // Copies the pool may read while the records change: the workers are shared until changed.
        const Company &c = *companies[i];
        p->seen.push_back({c.recordId, c.companyAttachments, c.workers});
        const auto jobs = jobsOf.constFind(companies[i]->recordId);
        if (jobs == jobsOf.cend())
            continue;
        for (const quint32 slot : *jobs) {
            if (slot >= _queued.size() || _queued[slot].stamp == 0)
                continue;
            p->atOfSlot.insert(slot, {quint32(_queued[slot].stamp), qsizetype(keys.size())});
            keys.emplace_back(_queued[slot].id);
        }
    }
    p->frames = std::make_shared<const kovra::StoredFrames>(box.storedFrames(keys));
    p->place = box.filePlace();
    p->files = std::make_shared<std::vector<std::optional<std::pair<QString, QString>>>>();
    p->pending = std::make_shared<std::vector<std::vector<AttachmentUploadJob>>>();
    p->reading = QtConcurrent::run(&workPool(), [frames = p->frames, files = p->files, pending = p->pending,
                                                 seen = std::shared_ptr<const std::vector<Prefetch::Seen>>(p, &p->seen),
                                                 now = now()] {
        files->reserve(std::size_t(frames->size()));
        for (qsizetype i = 0; i < frames->size(); ++i) {
            const std::optional<QString> text = frames->text(i);
            files->push_back(text ? AttachmentUploadJob::companyAndFileOf(*text) : std::nullopt);
        }
        pending->reserve(seen->size());
        for (const Prefetch::Seen &c : *seen)
            pending->push_back(collectPending(c.recordId, c.companyAttachments, c.workers.read(kAttachmentsOnly), now));
    });
    return p;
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
    // Every sign-in after the first finds most files queued already, and each must be confirmed from
    // its stored job: those of the next companies are read on the pool while the walk goes on.
    QHash<QString, std::vector<quint32>> jobsOf;
    if (_queued.size() - _freeSlots.size() >= _prefetchFrom) {
        // Jobs written meanwhile are not in it: they are confirmed from the box as they come.
        const auto taken = quint32(_queued.size());
        for (quint32 slot = 0; slot < taken; ++slot) {
            if (slice.elapsed() >= _sliceMs) {
                co_await TiedWait{_ctx.clock(), this, 0};
                if (!stillMine())
                    co_return;
                slice.restart();
            }
            if (slot < _queued.size() && _queued[slot].stamp != 0)
                jobsOf[_queued[slot].companyRecordId].push_back(slot);
        }
    }
    // A large office's pending files are collected on the pool too, a stretch ahead of the walk.
    const bool ahead = !jobsOf.isEmpty() || companies.size() > kPrefetchCompanies;
    std::shared_ptr<Prefetch> current, following;
    // 10,000 companies take the window thread too long in one go; the walk gives others their turn
    // between slices, and only there can a company be deleted or the owner change.
    for (std::size_t i = 0; i < companies.size(); ++i) {
        if (slice.elapsed() >= _sliceMs) {
            co_await TiedWait{_ctx.clock(), this, 0};
            if (!stillMine())
                co_return;
            slice.restart();
        }
        if (ahead && i % kPrefetchCompanies == 0) {
            if (!following && slice.elapsed() >= _sliceMs / 2) {
                co_await TiedWait{_ctx.clock(), this, 0}; // taking a stretch's frames is a slice's work
                if (!stillMine())
                    co_return;
                slice.restart();
            }
            current = following ? std::move(following) : prefetch(box, companies, i, i + kPrefetchCompanies, jobsOf);
            if (!current->reading.isFinished()) {
                TiedFuture reading{current->reading, this};
                co_await reading;
                if (!stillMine())
                    co_return;
                slice.restart();
            }
            // The next companies' jobs are read while these are walked.
            following = i + kPrefetchCompanies < companies.size()
                            ? prefetch(box, companies, i + kPrefetchCompanies, i + 2 * kPrefetchCompanies, jobsOf)
                            : nullptr;
        }
        const std::shared_ptr<Company> &company = companies[i];
        if (stillStored(*company) && storeJobsOf(*company, current.get(), i))
            startDetached(processQueue(), QStringLiteral("attachment uploads"));
    }
}

// ---------------------------------------------------------------- a pass

// The wait between two jobs, which a switch of workspace ends early.
struct AttachmentQueueService::GapWait {
    AttachmentQueueService *self;
    qint64 ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        self->_gap = h;
        self->_gapTimer = self->_ctx.clock().schedule(ms, self, [s = self] {
            s->_gapTimer = 0;
            s->endGap();
        });
    }
    void await_resume() const noexcept {}
};

void AttachmentQueueService::endGap()
{
    if (_gapTimer)
        _ctx.clock().cancel(_gapTimer);
    _gapTimer = 0;
    if (const std::coroutine_handle<> h = std::exchange(_gap, {}))
        h.resume();
}

QString AttachmentQueueService::openWorkspace() const
{
    // The record store knows whose boxes it has open, also while a switch is under way elsewhere.
    return _database.currentUserId().value_or(QString());
}

bool AttachmentQueueService::inOpenWorkspace(const AttachmentUploadJob &job) const
{
    return !job.workspaceOwnerId || *job.workspaceOwnerId == openWorkspace();
}

QCoro::Task<> AttachmentQueueService::stopForSwitch()
{
    _heldForSwitch = true;
    if (!_isProcessing)
        co_return;
    if (AttachmentUploader *up = uploader())
        up->stopUploads();
    if (_gap) {
        QPointer<AttachmentQueueService> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->endGap();
            },
            Qt::QueuedConnection);
    }
    QPointer<AttachmentQueueService> self(this);
    while (self && self->_isProcessing)
        co_await qCoro(this, &AttachmentQueueService::isUploadingChanged);
}

void AttachmentQueueService::resumeAfterSwitch()
{
    if (!_heldForSwitch)
        return;
    _heldForSwitch = false;
    startDetached(processQueue(), QStringLiteral("attachment uploads after a switch of workspace"));
}

QCoro::Task<> AttachmentQueueService::processQueue()
{
    if (_isProcessing || _heldForSwitch || !_queueBox || !_queueBox.isOpen() || !signedIn())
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
    // The box the jobs came from: the pass ends when another user's box is opened meanwhile.
    const kovra::Box<QString> box = _queueBox;
    try {
        auto reading = loaded();
        co_await std::move(reading);
        std::vector<JobRef> jobs;
        if (isCurrent(box)) {
            std::vector<OrderKey> keys = orderKeys();
            if (keys.size() < _sortOnPoolFrom) {
                jobs = inOrder(std::move(keys));
            } else {
                // An office's queue of tens of thousands of files took the window a while to sort at
                // every pass: the pool sorts it. A job changed or removed meanwhile is passed over as
                // below; one added waits for the next pass, as during a pass.
                auto sorted = std::make_shared<std::vector<JobRef>>();
                TiedFuture sorting{
                    QtConcurrent::run(&workPool(), [keys = std::move(keys),
                                                    sorted]() mutable { *sorted = inOrder(std::move(keys)); }),
                    this};
                co_await sorting;
                jobs = std::move(*sorted);
            }
        }
        for (const JobRef &ref : jobs) {
            if (_pausedUntil && now() < *_pausedUntil)
                break;
            // A person's switch of workspace waits for nothing but the file in hand.
            if (_heldForSwitch)
                break;
            // Another user's box opened meanwhile: this one's jobs wait for its owner's next pass.
            if (!isCurrent(box))
                break;
            if (!holds(ref))
                continue;
            // Read as the box holds it now; one removed or made unreadable since is passed over.
            std::optional<AttachmentUploadJob> stored = storedJob(box, _queued[ref.slot].id);
            if (!stored)
                continue;
            AttachmentUploadJob job = std::move(*stored);
            if (job.retryCount >= kMaxTries) {
                removeJob(box, ref, job);
                continue;
            }
            // Uploaded already: it waits, without a turn of its own, for its workspace to be open.
            if (job.uploadedAddress && !inOpenWorkspace(job))
                continue;
            const JobOutcome outcome = co_await processJob(job);
            if (outcome == JobOutcome::Stopped)
                break;
            if (outcome == JobOutcome::Parked) {
                box.put(job.id, QString::fromStdString(job.toJsonText()));
            } else if (outcome != JobOutcome::Failed) {
                removeJob(box, ref, job);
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
                if (isCurrent(box)) {
                    if (holds(ref))
                        forget(ref.slot);
                    remember(job);
                }
            }
            refreshPendingCount();
            if (_heldForSwitch)
                break;
            co_await GapWait{this, kJobGapMs};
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

QCoro::Task<AttachmentQueueService::JobOutcome> AttachmentQueueService::processJob(AttachmentUploadJob &job)
{
    const std::optional<QString> user = userId();
    if (!user || user->isEmpty())
        co_return JobOutcome::Failed;
    if (!job.uploadedAddress) {
        auto uploading = uploadJob(job, *user);
        const JobOutcome outcome = co_await std::move(uploading);
        if (outcome != JobOutcome::Uploaded)
            co_return outcome;
    }
    // Uploaded while another workspace was opened: its company is not in the records open now.
    if (!inOpenWorkspace(job))
        co_return JobOutcome::Parked;
    const std::shared_ptr<Company> company = _database.findCompanyByRecordId(job.companyRecordId);
    if (company && !company->isReadFallback() && applyCloudUrl(*company, job, *job.uploadedAddress)) {
        company->save();
        // At once, not at the end of the pass: until it is pushed, other devices see a local path.
        ChangeQueue &queue = _n.changeQueue ? *_n.changeQueue : _database.changeQueue();
        if (!_companiesNeedingSync.contains(company->recordId))
            _companiesNeedingSync.append(company->recordId);
        try {
            auto adding = queue.addToQueue(QStringLiteral("update"), company->toMap(), company->recordId,
                                           QStringLiteral("company"), false);
            co_await std::move(adding);
            startDetached(queue.flushQueue(), QStringLiteral("change queue after an attachment upload"));
        } catch (const std::exception &e) {
            // The file is up and written back: the update is tried again at the end of the pass.
            qCWarning(lcSync).noquote() << "❌ مزامنة المؤسسة بعد رفع المرفق:" << e.what();
            _companiesUnqueued.insert(company->recordId);
        }
    }
    co_return JobOutcome::Uploaded;
}

QCoro::Task<AttachmentQueueService::JobOutcome> AttachmentQueueService::uploadJob(AttachmentUploadJob &job,
                                                                                  QString user)
{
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
    auto uploading = up->uploadAttachment(job.companyRecordId, job.localFilePath, type, user);
    const std::optional<QString> address = co_await std::move(uploading);
    if (!address)
        co_return _heldForSwitch ? JobOutcome::Stopped : JobOutcome::Failed;
    job.uploadedAddress = address;
    co_return JobOutcome::Uploaded;
}

QCoro::Task<> AttachmentQueueService::flushPendingCompanySyncs()
{
    // Each company's update was queued as its file was written back; a drain that was already running
    // then may have left it waiting, so one more starts at the end of the pass.
    if (_companiesNeedingSync.isEmpty())
        co_return;
    const QStringList ids = std::exchange(_companiesNeedingSync, {});
    const QSet<QString> unqueued = std::exchange(_companiesUnqueued, {});
    ChangeQueue &queue = _n.changeQueue ? *_n.changeQueue : _database.changeQueue();
    for (const QString &id : ids) {
        if (!unqueued.contains(id))
            continue;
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
