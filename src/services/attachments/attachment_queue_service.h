#pragma once

#include "kovra/kovra.h"
#include "models/shared_map_list.h"
#include "services/attachments/attachment_queue_service_interface.h"
#include "services/records/database_neighbours.h"
#include "utils/box_opener.h"
#include "utils/installed.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace orlumo {

class AppContext;
class AttachmentFiles;
class AttachmentUploader;
class Company;
class DatabaseService;
class Latch;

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
    // Whose records were open when the job was made (the user's own id, or the shared workspace owner's);
    // none for a job stored before jobs knew it, which runs in whatever workspace is open.
    std::optional<QString> workspaceOwnerId;
    // The server's address once the file is uploaded while another workspace was open: written into the
    // company when its workspace is open again, without a second upload.
    std::optional<QString> uploadedAddress;

    // id, companyRecordId, localFilePath, scope, scopeIndex, attachmentIndex, createdAt, retryCount,
    // lastError, then workspaceOwnerId and uploadedAddress when set; createdAt as local ISO text with
    // milliseconds and no zone.
    std::string toJsonText() const;
    // Nothing when the text is not a JSON object or a field has another kind; a missing createdAt
    // reads as now.
    static std::optional<AttachmentUploadJob> fromJsonText(const QString &text, const QDateTime &now);
    // companyRecordId and localFilePath of a stored text, read without making the job: none exactly
    // when fromJsonText gives none.
    static std::optional<std::pair<QString, QString>> companyAndFileOf(const QString &text);
    // Whether fromJsonText reads text as a job of this company and file.
    static bool holdsFile(const QString &text, const QString &companyRecordId, const QString &localFilePath);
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
// one at a time 2 seconds apart; the returned address is written into the company's entry and the
// company's "update" queued at once. A switch of workspace stops the pass at the file in hand; a file of
// a workspace not open is uploaded and written back once its workspace is open again.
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
    // The longest the window thread reads stored jobs or walks companies before its event loop gets a turn.
    static constexpr qint64 kSliceMs = 8;
    static const QString kUploadFailed;

    AttachmentQueueService(AppContext &ctx, kovra::KovraImpl &engine, DatabaseService &database, AttachmentFiles &files,
                           AttachmentQueueNeighbours neighbours = {}, QObject *parent = nullptr);
    ~AttachmentQueueService() override;

    QCoro::Task<> initialize() override;
    // Stores a job for every pending entry not queued yet, then starts a pass without waiting for it.
    QCoro::Task<> enqueueCompany(std::shared_ptr<Company> company) override;
    // enqueueCompany for every non-archived company of the open record store, one after another, in
    // slices that give the window its turn; a company deleted meanwhile is skipped, and the walk ends
    // when another user's queue is opened meanwhile.
    QCoro::Task<> enqueueAllPending() override;
    // Completes when the jobs of the open box are in memory (at once when they are).
    QCoro::Task<> loaded();
    // One pass over the queue as it stands; returns at once while another runs or while held.
    QCoro::Task<> processQueue();
    // A person's switch of workspace comes first: the pass stops at the file in hand (its upload is
    // stopped and its job stays as it was) and no pass starts until resumeAfterSwitch. Completes when no
    // pass runs; an upload that cannot be stopped is waited for.
    QCoro::Task<> stopForSwitch();
    // The pass goes on for the signed-in user, in the workspace now open.
    void resumeAfterSwitch();
    bool isHeldForSwitch() const { return _heldForSwitch; }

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
    static std::vector<AttachmentUploadJob> collectPending(const QString &recordId, const MapList &companyAttachments,
                                                           const MapList &workers, const QDateTime &now);
    // Writes address into the entry the job was made for, found by its pending path (at the job's
    // position when it is still there); true when the company changed.
    static bool applyCloudUrl(Company &company, const AttachmentUploadJob &job, const QString &address);

    // The readable jobs, oldest first, as the box holds them now; the rest of the open box is read at
    // once when it has not been read yet.
    std::vector<AttachmentUploadJob> readAll();

    // Tests give every stored job and every company a slice of its own.
    void setSliceMs(qint64 ms) { _sliceMs = ms; }
    // Box files from this size on are read on the thread pool.
    void setReadAsideFrom(qint64 bytes) { _opener.setReadAsideFrom(bytes); }
    // A walk over the companies of a box of this many stored jobs and more reads them on the thread pool
    // ahead of it, so many companies at a time.
    static constexpr std::size_t kPrefetchFrom = 256;
    static constexpr std::size_t kPrefetchCompanies = 256;
    void setPrefetchFrom(std::size_t jobs) { _prefetchFrom = jobs; }
    void setSortOnPoolFrom(std::size_t jobs) { _sortOnPoolFrom = jobs; }
    // Boxes of this many stored jobs and more have them read and parsed on the thread pool.
    static constexpr std::size_t kReadJobsAsideFrom = 512;
    void setReadJobsAsideFrom(std::size_t jobs) { _readJobsAsideFrom = jobs; }

signals:
    void isUploadingChanged(bool uploading);
    void pendingCountChanged(int count);

private:
    // Parked: uploaded while another workspace was open, kept with its address; Stopped: a switch stopped
    // the upload, the job stays as it was.
    enum class JobOutcome { Uploaded, Dropped, Failed, Parked, Stopped };
    struct GapWait;

    static constexpr quint32 kNoSlot = 0xFFFFFFFFu;
    // What the queue keeps of a readable stored job: where it stands in the queue and what finding a
    // duplicate needs. The rest is read from the box when the job is processed; 40,000 whole jobs took
    // tens of megabytes.
    struct QueuedJob {
        qint64 wallMs = 0;            // createdAt as local wall-clock time: oldest first
        QString companyRecordId;      // then a company's jobs in the order they were collected;
        QString id;                   // shared with the box's key
        std::size_t fileHash = 0;     // of the company and file: a match is confirmed from the box
        qint32 scopeIndex = 0;        // company entries before worker entries, by position
        qint32 attachmentIndex = -1;  // none reads as -1
        quint32 nextOfFile = kNoSlot; // the next job whose file has the same hash
        quint32 stamp : 31 = 0;       // tells a slot taken again from the job that held it; 0: free
        quint32 worker : 1 = 0;       // any scope but "company"
    };
    // A job as a pass took it: valid while its slot holds the same stamp.
    struct JobRef {
        quint32 slot;
        quint32 stamp;
    };
    // The stored jobs of a stretch of the box's keys, read and parsed on the pool.
    struct AsideStretch {
        std::vector<std::optional<QueuedJob>> jobs; // none: unreadable
        std::vector<bool> read;                     // the text could be read from the file
    };
    struct AsideReading;

    static std::size_t fileHashOf(const QString &companyRecordId, const QString &localFilePath);
    // What the queue keeps of a stored text; none when it is not a readable job.
    static std::optional<QueuedJob> queuedFrom(const QString &text, const QDateTime &readingAt);

    // Starts opening the signed-in user's box when another one (or none) is open.
    void ensureBox();
    QCoro::Task<> openWantedBox();
    // The signed-in user's box once its stored jobs are in memory; none when it could not be opened or
    // another user's box is wanted meanwhile.
    QCoro::Task<kovra::Box<QString>> loadedBox();
    void forgetJobs();
    // Reads one more stored job into memory (or a stretch read aside); true when none is left to read.
    // now: what is not read aside yet is read here rather than waited for.
    bool readNextStored(bool now);
    // The rest of the open box at once.
    void finishReading();
    // Reads stored jobs for one slice, then leaves the rest to a later turn of the event loop.
    void readSlice(int generation);
    // Starts reading the open box's jobs on the pool.
    void readAside();
    bool isCurrent(const kovra::Box<QString> &box) const;
    // The jobs in memory, oldest first.
    std::vector<JobRef> jobsInOrder() const;
    // What the order of the live jobs is worked out from, copied so the pool can sort it.
    struct OrderKey {
        qint64 wallMs;
        QString companyRecordId;
        quint32 worker;
        qint32 scopeIndex;
        qint32 attachmentIndex;
        QString id;
        JobRef ref;
    };
    std::vector<OrderKey> orderKeys() const;
    static std::vector<JobRef> inOrder(std::vector<OrderKey> keys);
    // From this many jobs a pass sorts them on the pool.
    static constexpr std::size_t kSortOnPoolFrom = 2'000;
    // The job as the box holds it now; none when it is gone or no longer readable.
    std::optional<AttachmentUploadJob> storedJob(const kovra::Box<QString> &box, const QString &id) const;
    void install(QueuedJob job);
    void remember(const AttachmentUploadJob &job);
    void forget(quint32 slot);
    bool holds(const JobRef &ref) const;
    // The stored jobs of a stretch of a walk's companies, read on the pool ahead of the walk: the
    // company and file each holds, so that a duplicate check there needs no read of its own.
    struct Prefetch {
        std::shared_ptr<const kovra::StoredFrames> frames;
        kovra::BoxBaseImpl::FilePlace place;                    // the box file when the frames were taken
        QHash<quint32, std::pair<quint32, qsizetype>> atOfSlot; // slot: its stamp and index in frames
        std::shared_ptr<std::vector<std::optional<std::pair<QString, QString>>>> files; // none: unreadable
        // The stretch's companies as the walk found them, and their pending files collected on the pool.
        struct Seen {
            QString recordId;
            MapList companyAttachments;
            SharedMapList workers;
        };
        std::size_t from = 0; // the walk's index of the first one
        std::vector<Seen> seen;
        std::shared_ptr<std::vector<std::vector<AttachmentUploadJob>>> pending;
        QFuture<void> reading;
    };
    std::shared_ptr<Prefetch> prefetch(const kovra::Box<QString> &box,
                                       const std::vector<std::shared_ptr<Company>> &companies, std::size_t from,
                                       std::size_t to, const QHash<QString, std::vector<quint32>> &jobsOf);
    // Whether a readable stored job has the job's company and file; what prefetched read of a stored job
    // is taken while its frame is still the box's (untouched: nothing was written to the box since).
    bool isQueued(const AttachmentUploadJob &job, const Prefetch *prefetched, bool untouched);
    // Stores the company's pending files not queued yet; true when it has any.
    bool storeJobsOf(const Company &company, const Prefetch *prefetched = nullptr, std::size_t index = 0);
    bool syncOn();
    std::optional<QString> userId() const;
    bool signedIn() const;
    // Stores the job unless its file is queued; true when it was stored.
    bool enqueueUnique(const AttachmentUploadJob &job, const Prefetch *prefetched = nullptr, bool untouched = false);
    void removeJob(const kovra::Box<QString> &box, const JobRef &ref, const AttachmentUploadJob &job);
    // Uploads (unless the job holds its address already) and writes back; the job takes the address.
    QCoro::Task<JobOutcome> processJob(AttachmentUploadJob &job);
    QCoro::Task<JobOutcome> uploadJob(AttachmentUploadJob &job, QString user);
    QString openWorkspace() const;
    bool inOpenWorkspace(const AttachmentUploadJob &job) const;
    void endGap();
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

    BoxOpener _opener;
    kovra::Box<QString> _queueBox;
    QString _queueFolder;
    std::optional<QString> _queueUserKey; // the user whose box is open or being opened
    bool _openingRuns = false;
    bool _isProcessing = false;
    std::optional<QDateTime> _pausedUntil;
    QStringList _companiesNeedingSync; // written back in this pass: insertion order, no repeats
    QSet<QString> _companiesUnqueued;  // of those, the ones whose update could not be queued at once
    // The readable jobs of the open box, each read once when the box opens and then kept up to date
    // with every write of this service; the box stays what counts. Free slots are taken again; a deque
    // grows without a second copy of 40,000 jobs.
    std::deque<QueuedJob> _queued;
    std::vector<quint32> _freeSlots;
    quint32 _nextStamp = 0;
    // The first job of each file hash, so an enqueue finds duplicates at once.
    QHash<std::size_t, quint32> _firstOfFile;
    // While reading: one text per company, shared by its jobs.
    QSet<QString> _companyTexts;
    // Keys of the open box not read yet, read in slices from _nextUnread on.
    std::vector<kovra::Key> _unread;
    std::size_t _nextUnread = 0;
    // A large box's jobs, read on the pool in stretches and taken in in order.
    std::shared_ptr<AsideReading> _aside;
    std::size_t _readJobsAsideFrom = kReadJobsAsideFrom;
    std::size_t _prefetchFrom = kPrefetchFrom;
    std::size_t _sortOnPoolFrom = kSortOnPoolFrom;
    QDateTime _readingAt;           // what a stored job without a time is read as
    std::shared_ptr<Latch> _loaded; // set when every stored job of the open box is in memory
    int _boxGeneration = 0;         // grows with every box opened, so a reading of an old one stops
    qint64 _sliceMs = kSliceMs;

    bool _isUploading = false;
    int _pendingCount = 0;
    bool _heldForSwitch = false;
    std::coroutine_handle<> _gap; // the pass waiting between two jobs
    int _gapTimer = 0;
};

} // namespace orlumo
