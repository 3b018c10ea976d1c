#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlumo {

// An offered update as the update feed describes it.
struct UpdateInfo {
    QString version;
    QStringList changelog; // Arabic change lines
    bool isCritical = false;
    qint64 versionCode = 0;
    QString downloadUrl;
    QString fileSize;              // "غير معروف" or "12.34 MB"
    bool autoUpdateEnabled = true; // download and install at once after a scheduled check
    QString installerType;         // "zip" or "exe" (another text of the feed is kept)
    QString sha256;                // expected hash of the download; empty: never installed
    QString signature;             // the maker's Ed25519 signature over the package, base64; empty: unsigned
    QString offeredBy;             // the server whose feed offered it (host and port)
};

// The self-updater's feed and checks.
class UpdateServiceInterface {
public:
    virtual ~UpdateServiceInterface() = default;
    // Sources "auto" and "manual"; the service decides whether a check really runs.
    virtual QCoro::Task<> scheduleUpdateCheck(QString source, bool force) = 0;
    // Reads the feed: the offered update, or nothing (every failure gives nothing).
    virtual QCoro::Task<std::optional<UpdateInfo>> checkForUpdates() = 0;

    // The pending update record ("version", "version_code", "filePath", "manual_install_required",
    // "releaseNotes", "changelog"): the ready one when its installer is downloaded, the stored one,
    // or nothing. Without an updater there is never one.
    virtual QCoro::Task<std::optional<QJsonObject>> getReadyUpdateInfo() { co_return std::nullopt; }
    virtual QCoro::Task<std::optional<QJsonObject>> getPendingUpdateInfo() { co_return std::nullopt; }
    // True when an installer was started; the updater may end the process afterwards.
    virtual QCoro::Task<bool> installPendingUpdate(QJsonObject record)
    {
        Q_UNUSED(record);
        co_return false;
    }
    virtual QCoro::Task<> clearPendingUpdate() { co_return; }
    // The same for a package whose signature does not hold or is missing, once the person has chosen
    // explicitly to install it anyway; installPendingUpdate() refuses such a package.
    virtual QCoro::Task<bool> installUnverifiedUpdate(QJsonObject record)
    {
        Q_UNUSED(record);
        co_return false;
    }
    // Why the last install was refused, for the person ("the signature does not hold"); empty when it
    // was not refused for a reason the person can act on.
    virtual QString lastInstallRefusal() const { return {}; }
};

} // namespace orlumo
