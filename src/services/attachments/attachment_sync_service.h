#pragma once
// Moving attachment files between this device and the office server: uploading one local copy,
// fetching the server copies of one company into the download folder, and which path of an entry the
// company screens show or open.

#include "kovra/value.h"
#include "models/sync_record.h"
#include "services/app/remote_image_source.h"
#include "services/sync/pull_apply_service.h"
#include "utils/installed.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace orlumo {

class AppContext;
class ApiService;
class AttachmentFiles;
class CertificatePinningService;
class DatabaseService;
class HttpClient;

// What the upload queue needs of the transfer; replaced in tests.
class AttachmentUploader {
public:
    virtual ~AttachmentUploader() = default;
    // The server's address of the stored file, or nothing; never throws.
    virtual QCoro::Task<std::optional<QString>> uploadAttachment(QString companyRecordId, QString localFilePath,
                                                                 QString type, QString userId) = 0;
    // Until when the server asked uploads to wait, if it did.
    virtual std::optional<QDateTime> serverBusyUntil() const = 0;
    // Stops the uploads under way: each comes back with nothing at once. A transfer that cannot be
    // stopped runs to its end.
    virtual void stopUploads() {}
};

// Whether a local path may be uploaded: only copies inside the application's own attachment folder
// (links resolved), since paths reach this device from the server and from other members too.
enum class UploadableFile { Yes, Missing, Outside };
UploadableFile checkUploadable(const QString &path, const QString &attachmentRoot);

class AttachmentSyncService : public QObject,
                              public AttachmentUploader,
                              public CompanyAttachmentDownloads,
                              public InstalledInstance<AttachmentSyncService> {
    Q_OBJECT
public:
    static constexpr qint64 kTimeLimitMs = 45'000;
    static constexpr qint64 kBusyPauseMs = 300'000;
    // A reply larger than this is refused rather than held in memory.
    static constexpr qint64 kMaxDownloadBytes = 200LL * 1024 * 1024;
    // The upload's answer is the stored file's address; a larger one is refused as it arrives.
    static constexpr qint64 kMaxUploadReplyBytes = 1024 * 1024;

    AttachmentSyncService(AppContext &ctx, ApiService &api, CertificatePinningService &pinning,
                          DatabaseService &database, AttachmentFiles &files, QObject *parent = nullptr);
    ~AttachmentSyncService() override;

    QCoro::Task<std::optional<QString>> uploadAttachment(QString companyRecordId, QString localFilePath, QString type,
                                                         QString userId) override;
    std::optional<QDateTime> serverBusyUntil() const override { return _serverBusyUntil; }
    void stopUploads() override;
    // The same upload for a file its caller has checked itself (the tutorial pictures, which live in
    // their own folder), through client when one is given (a client the caller may stop).
    QCoro::Task<std::optional<QString>> uploadCheckedFile(QString companyRecordId, QString localFilePath, QString type,
                                                          QString userId, std::shared_ptr<HttpClient> client = nullptr);

    // Fetches the server copies of the stored company with that record id and records where they lie.
    QCoro::Task<> downloadForCompanyRecordId(QString recordId) override;
    // The company map with localPath set on every cloud entry whose local copy exists or was fetched.
    QCoro::Task<kovra::Value::Map> downloadCompanyAttachments(kovra::Value::Map company, QString companyFolder);
    // Fetches address into target (replacing it only once the whole file has arrived); true when written.
    QCoro::Task<bool> downloadAttachment(QString address, QString target);
    // The bytes at a server address, at most maxBytes, or nothing.
    QCoro::Task<std::optional<QByteArray>> fetch(QString address, qint64 maxBytes);

    UploadableFile checkUploadable(const QString &path) const;
    // The documents folder followed by "orlumo_attachments".
    QString attachmentsBasePath() const;

    // One path component made from data: "/", "\" and the other characters no folder name may hold
    // become "_", and "." or ".." becomes "_".
    static QString folderName(const QString &text);
    // The file a cloud entry is copied to: the address's last segment, with a short suffix taken from
    // the whole address before the extension, so two addresses never share one local file.
    static QString localFileName(const QString &address);
    // "worker_<position>" for a worker without a name; "" (no folder level) for an empty name.
    static QString workerFolder(const kovra::Value::Map &worker, int position);

    // The tables every company screen uses; one implementation (attachment_paths) behind them.
    static bool isCloudAttachment(const QString &text);
    static QString networkDisplayPath(const kovra::Value::Map &entry);
    static QString localDisplayPath(const kovra::Value::Map &entry);
    static QString openPath(const kovra::Value::Map &entry);

    std::shared_ptr<HttpClient> _getClient();

private:
    // The value sent as X-API-Key to address, or nothing when the key must not travel there.
    std::optional<QByteArray> keyFor(const QUrl &address) const;
    QCoro::Task<MapList> localCopies(MapList entries, QString folder);

    AppContext &_ctx;
    ApiService &_api;
    CertificatePinningService &_pinning;
    DatabaseService &_database;
    AttachmentFiles &_files;
    std::shared_ptr<HttpClient> _client;
    std::shared_ptr<HttpClient> _uploads; // the queue's uploads, stopped apart from any download
    int _uploadStops = 0;
    std::optional<QDateTime> _serverBusyUntil;
};

// Previews of attachments held only on the server, fetched like downloads (the key to the office
// server only) and kept to the preview's size limit.
class AttachmentImageSource final : public RemoteImageSource {
public:
    explicit AttachmentImageSource(AttachmentSyncService &transfer);
    QCoro::Task<QByteArray> fetch(QUrl url) override;

private:
    AttachmentSyncService &_transfer;
};

} // namespace orlumo
