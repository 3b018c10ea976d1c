#pragma once
// The self-updater: the update feed next to the server's API, the scheduled check with its switch and
// 24-hour throttle, the pending-update record, the download with its SHA-256 check, the hand-over to a
// script that puts the new build in place once this process has ended, and the pre-update backup.
// One install runs at a time. All of it runs on the window thread; hashing, unpacking and the
// download itself do not block it.

#include "services/status/system_status_service_interface.h"
#include "services/update/pre_update_backup.h"
#include "services/update/update_service_interface.h"
#include "services/update/update_signature.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace orlumo {

class AppContext;
class BackupManager;
class PlatformInfo;
class UpdateProcess;

// What the updater reaches outside itself; each left empty takes the application's own.
struct UpdateServiceSetup {
    PlatformInfo *platform = nullptr;
    SystemStatusServiceInterface *status = nullptr;
    BackupManager *backups = nullptr;
    UpdateProcess *process = nullptr;
    QString executablePath;              // the running program
    std::optional<bool> windows;         // the Windows hand-over; else the POSIX one
    std::optional<QString> localAppData; // where EXE installers put the per-user program folder
    // The authorities the feed and download may chain to; nothing: the system's set.
    std::optional<QList<QSslCertificate>> trusted;
    // Gives them at the first request instead, read off the window thread, when reading them would
    // hold the start.
    std::function<QFuture<std::optional<QList<QSslCertificate>>>()> trustedAtFirstUse;
    // The largest package taken; nothing: kMaxPackageBytes.
    std::optional<qint64> maxPackageBytes;
};

// One reading of the feed: the offer, nothing when the feed offers no newer build, or why the feed
// could not be read at all.
struct UpdateCheck {
    // Refused: the server answered with an error (`success` false) instead of a feed; TooLarge: the
    // feed passed kMaxFeedBytes as it arrived.
    enum class Failure { None, NoServer, Unreachable, BadStatus, BadFeed, Refused, TooLarge };
    std::optional<UpdateInfo> offer;
    Failure failure = Failure::None;
    QString detail; // the transport error, the status or the parse error; never a query or user info
    bool failed() const { return failure != Failure::None; }
    bool timedOut = false; // Unreachable: the server did not answer within kFeedLimitMs
    // Why the check failed, for the user; empty when it did not.
    QString reason(bool english) const;
};

class UpdateService : public QObject, public UpdateServiceInterface {
    Q_OBJECT
public:
    static constexpr const char *kFeedPath = "/orlumo-api/update_info.json";
    static constexpr qint64 kFeedLimitMs = 10'000;
    // A feed is a few hundred bytes of offer and release notes; a larger one is refused as it arrives.
    static constexpr qint64 kMaxFeedBytes = 1024 * 1024;
    // A package is the program's folder packed, some tens of megabytes.
    static constexpr qint64 kMaxPackageBytes = 1024LL * 1024 * 1024;
    static constexpr qint64 kExitDelayMs = 300;

    explicit UpdateService(AppContext &ctx, UpdateServiceSetup setup = {}, QObject *parent = nullptr);
    ~UpdateService() override;

    static UpdateService *instance();
    static void setInstance(UpdateService *service);

    // ---- feed and checks
    QCoro::Task<QString> getCurrentVersion();
    // 0 when the build number is not a decimal integer.
    QCoro::Task<qint64> getCurrentVersionCode();
    // Invalid when no server address is set or it is neither https nor on this machine.
    QUrl feedUrl() const;
    // The offer only: a failure reads as no offer. readFeed() tells the two apart.
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdates() override;
    QCoro::Task<UpdateCheck> readFeed();
    // The time on this service's clock, on which a person's wait for a check is counted.
    QDateTime clockNow() const;
    QCoro::Task<> scheduleUpdateCheck(QString source, bool force) override;
    bool isAutoUpdateEnabled() const;
    void setAutoUpdateEnabled(bool enabled);
    QCoro::Task<std::optional<QJsonObject>> getPendingUpdateInfo() override;
    QCoro::Task<std::optional<QJsonObject>> getReadyUpdateInfo() override;
    QCoro::Task<> clearPendingUpdate() override;

    // ---- download and installation
    // The verified file, or nothing (no expected hash, a failed download, a hash mismatch).
    QCoro::Task<std::optional<QString>> downloadUpdate(UpdateInfo info, std::function<void(double)> onProgress = {});
    // Hands the file over only when its hash matches and the maker's signature holds over its bytes;
    // unverifiedChosen: the person chose to install it without a signature that holds.
    QCoro::Task<bool> installUpdate(QString filePath, QString sha256, QString signature = {},
                                    bool unverifiedChosen = false);
    QCoro::Task<bool> installPendingUpdate(QJsonObject record) override;
    QCoro::Task<bool> installUnverifiedUpdate(QJsonObject record) override;
    QString lastInstallRefusal() const override { return _lastRefusal; }
    // The maker's signature over the file, checked on the pool against the key of the settings.
    QCoro::Task<PackageSignature> checkSignatureOf(QString filePath, QString signature);
    bool isInstalling() const { return _installing; }

    // ---- pre-update backup
    QCoro::Task<> createAutoBackupBeforeUpdate();
    std::optional<PreUpdateBackupInfo> getLastAutoBackupInfo();
    QCoro::Task<bool> restoreLastAutoBackup();

    // ---- steps, open to tests
    QString downloadsFolder() const;
    QString handOverFolder() const;
    QString programFolder() const;
    QString executableName() const;
    // Lower-case hex SHA-256 of the file, nothing when it cannot be read.
    static std::optional<QString> calculateSha256(const QString &path);
    // The package's program: by name directly in folder, then the usual name, then anywhere below.
    static std::optional<QString> findUpdateExecutable(const QString &folder, const QString &exeName, bool windows);
    static bool canWriteToDirectory(const QString &folder, qint64 stamp);

private:
    struct InstallGuard;

    PlatformInfo &platform() const;
    SystemStatusServiceInterface &status() const;
    BackupManager &backups() const;
    UpdateProcess &process() const;
    bool windows() const;
    QString executablePath() const;
    PreUpdateBackup preUpdateBackup() const;

    QCoro::Task<> addEvent(QString message, QString source, QString level = QStringLiteral("info"));
    std::optional<QJsonObject> storedRecord() const;
    // The downloaded file of a stored record of the same version, while it exists.
    std::optional<QString> keptDownload(const UpdateInfo &info) const;
    // The pending record of info; without a file, the one already downloaded for that version is kept.
    void savePendingUpdateInfo(const UpdateInfo &info, std::optional<QString> filePath = std::nullopt,
                               bool manualInstallRequired = false, std::optional<QString> reason = std::nullopt,
                               std::optional<QString> signatureCheck = std::nullopt);
    QCoro::Task<> performSilentUpdate(UpdateInfo info, QString source);
    // An offer whose package is not signed is recorded for the person to decide; nothing is fetched.
    QCoro::Task<> holdUnsignedOffer(UpdateInfo info, QString source);
    QCoro::Task<> rollback(QString message, QString source, std::optional<QString> filePath, bool markManual,
                           std::optional<UpdateInfo> info, std::optional<QString> signatureCheck = std::nullopt);
    QCoro::Task<bool> verifiedInstall(QString filePath, QString sha256, QString signature, bool unverifiedChosen);
    QCoro::Task<bool> installFromRecord(QJsonObject record, bool unverifiedChosen);
    QCoro::Task<bool> installZipUpdate(QString packagePath);
    bool scheduleExeUpdate(const QString &installerPath);
    QCoro::Task<> endAfterHandOver();

    AppContext &_ctx;
    UpdateServiceSetup _setup;
    // The setup's authorities, read from trustedAtFirstUse the first time they are needed; a second
    // request while they are read waits for the same reading.
    QCoro::Task<std::optional<QList<QSslCertificate>>> trusted();
    QFuture<std::optional<QList<QSslCertificate>>> _trustedReading;
    QNetworkAccessManager *_network = nullptr;
    bool _installing = false;
    QString _lastRefusal;
};

} // namespace orlumo
