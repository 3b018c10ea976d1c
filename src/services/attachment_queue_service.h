#pragma once

#include "kovra/kovra.h"
#include "services/database_neighbours.h"
#include "services/neighbours.h"
#include "utils/installed.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orlumo {

class AppContext;
class AttachmentFiles;
class AttachmentUploader;
class Company;
class DatabaseService;

// One pending upload of a local attachment copy.
struct AttachmentUploadJob {
    QString id; // a random UUID; also the key in the queue box
    QString companyRecordId;
    QString localFilePath;
    QString scope = QStringLiteral("company"); // "company" or "worker"
    int scopeIndex = 0;                        // the entry's position, or the worker's
    std::optional<int> attachmentIndex;        // the entry's position in the worker's list
    QDateTime createdAt;
    int retryCount = 0;
    std::optional<QString> lastError;

    // id, companyRecordId, localFilePath, scope, scopeIndex, attachmentIndex, createdAt, retryCount,
    // lastError; createdAt as local ISO text with milliseconds and no zone.
    std::string toJsonText() const;
    // Nothing when the text is not a JSON object or a field has another kind; a missing createdAt
    // reads as now.
    static std::optional<AttachmentUploadJob> fromJsonText(const QString &text, const QDateTime &now);
};

// Everything outside the queue; unset members get the application's own.
struct AttachmentQueueNeighbours {
    std::function<std::optional<QString>()> userId; // the signed-in user's own id
    SyncSwitch *syncSwitch = nullptr;
    ChangeQueue *changeQueue = nullptr;
    AttachmentUploader *uploader = nullptr; // by default the installed transfer service
};

// Carries the local copies of attachment entries to the server in the background: one persisted job per
// pending file in the box "attachment_queue_<user key>" (folder "attachment_queue_cache_v1"), uploaded
// one at a time 2 seconds apart; the returned address is written into the company's entry and each
// company changed in a pass is queued once as an "update" at its end.
class AttachmentQueueService : public QObject,
                               public AttachmentUploads,
                               public AttachmentQueueServiceInterface,
                               public InstalledInstance<AttachmentQueueService> {
    Q_OBJECT
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY isUploadingChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
public:
    static constexpr int kMaxTries = 10;
    static constexpr qint64 kJobGapMs = 2000;
    static const QString kUploadFailed;

    AttachmentQueueService(AppContext &ctx, kovra::KovraImpl &engine, DatabaseService &database, AttachmentFiles &files,
                           AttachmentQueueNeighbours neighbours = {}, QObject *parent = nullptr);
    ~AttachmentQueueService() override;

    QCoro::Task<> initialize() override;
    // Stores a job for every pending entry not queued yet, then starts a pass without waiting for it.
    QCoro::Task<> enqueueCompany(std::shared_ptr<Company> company) override;
    // enqueueCompany for every non-archived company of the open record store, one after another.
    QCoro::Task<> enqueueAllPending() override;
    // One pass over the queue as it stands; returns at once while another runs.
    QCoro::Task<> processQueue();

    bool isUploading() const { return _isUploading; }
    int pendingCount() const { return _pendingCount; }
    std::optional<QDateTime> pausedUntil() const { return _pausedUntil; }

    // "guest" for nobody or an empty id; otherwise the id with every character outside ASCII letters,
    // digits, "_" and "-" replaced by "_" (not trimmed).
    static QString userKey(const std::optional<QString> &userId);
    // The local file an entry still waits to upload, or "" when it is on the server or has none.
    static QString pendingPath(const kovra::Value::Map &entry);
    // The jobs of a company's pending entries: company entries first, then worker entries.
    static std::vector<AttachmentUploadJob> collectPendingUploadJobs(const Company &company, const QDateTime &now);
    // Writes address into the entry the job was made for, found by its pending path (at the job's
    // position when it is still there); true when the company changed.
    static bool applyCloudUrl(Company &company, const AttachmentUploadJob &job, const QString &address);

    // The readable jobs, oldest first.
    std::vector<AttachmentUploadJob> readAll() const;

signals:
    void isUploadingChanged(bool uploading);
    void pendingCountChanged(int count);

private:
    enum class JobOutcome { Uploaded, Dropped, Failed };

    void ensureBox();
    std::optional<QString> userId() const;
    bool signedIn() const;
    void enqueueUnique(const AttachmentUploadJob &job);
    void removeJob(const kovra::Box<QString> &box, const AttachmentUploadJob &job);
    QCoro::Task<JobOutcome> processJob(AttachmentUploadJob job);
    QCoro::Task<> flushPendingCompanySyncs();
    AttachmentUploader *uploader() const;
    void refreshPendingCount();
    void setUploading(bool uploading);
    QDateTime now() const;

    AppContext &_ctx;
    kovra::KovraImpl &_engine;
    DatabaseService &_database;
    AttachmentFiles &_files;
    AttachmentQueueNeighbours _n;

    kovra::Box<QString> _queueBox;
    QString _queueFolder;
    std::optional<QString> _queueUserKey;
    bool _isProcessing = false;
    std::optional<QDateTime> _pausedUntil;
    QStringList _companiesNeedingSync; // insertion order, no repeats
    // Company record id and file of every readable job in the open box, so an enqueue does not decode
    // the whole queue for each file.
    std::set<std::pair<QString, QString>> _queuedFiles;

    bool _isUploading = false;
    int _pendingCount = 0;
};

} // namespace orlumo
