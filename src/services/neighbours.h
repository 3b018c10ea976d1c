#pragma once
// What start-up, the shell and the dashboard call in the services of the later subsystems
// (accounts and due dates, sync, backup and update, analytics, roles, tutorials), one small
// interface each. The real services implement them under their own names; until they are
// plugged in, the defaults below behave as an office without a server sees it: nothing to sync,
// nothing to back up remotely, no update, no launch notification. The status log is the real one.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QWidget;

namespace orlumo {

class AppContext;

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
};

// The status log: launch and ready times, the daily report and status events.
class SystemStatusServiceInterface {
public:
    virtual ~SystemStatusServiceInterface() = default;
    virtual QCoro::Task<> markAppLaunchStarted() = 0;
    virtual QCoro::Task<> markAppReady() = 0;
    virtual QCoro::Task<> generateDailyReportIfNeeded(std::optional<QString> userId) = 0;
    // level "info", "warning" or "error".
    virtual QCoro::Task<> addEvent(QString category, QString message, QString source, QString level) = 0;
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
};

// Automatic local backup copies of one data owner ("guest" without a user id).
class AutoBackupServiceInterface {
public:
    virtual ~AutoBackupServiceInterface() = default;
    virtual QCoro::Task<> initialize(std::optional<QString> userId) = 0;
    // The daily copy made before a logout; never fails.
    virtual QCoro::Task<> backupOnExit() { co_return; }
};

// The Google Drive backup made after sign-in when the last one is a day old.
class CloudBackupServiceInterface {
public:
    virtual ~CloudBackupServiceInterface() = default;
    virtual QCoro::Task<> maybeAutoBackup() = 0;
    // Whether Drive copies are made on their own; without Drive they never are.
    virtual bool isAutoBackupEnabled() { return false; }
    // Uploads a Drive copy; the result map holds "success" and "message". Never fails outward.
    virtual QCoro::Task<QJsonObject> uploadBackup(bool allowInteractive)
    {
        Q_UNUSED(allowInteractive);
        co_return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), QString()}};
    }
};

// The backup made after a sync without error.
class SyncBackupServiceInterface {
public:
    virtual ~SyncBackupServiceInterface() = default;
    virtual QCoro::Task<> maybeBackupAfterSync() = 0;
};

// Shared team workspaces.
class WorkspaceServiceInterface {
public:
    virtual ~WorkspaceServiceInterface() = default;
    virtual QCoro::Task<> switchToMine(bool notify) = 0;
    virtual QCoro::Task<> initialize() = 0;
    // Until workspaces exist the user always works in their own.
    virtual bool isSharedWorkspace() const { return false; }
    virtual QString activeOwnerName() const { return {}; }
};

// The persisted change queue.
class SyncQueueServiceInterface {
public:
    virtual ~SyncQueueServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
};

// Attachment uploads.
class AttachmentQueueServiceInterface {
public:
    virtual ~AttachmentQueueServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> enqueueAllPending() = 0;
};

// The periodic full sync.
class AutoSyncServiceInterface {
public:
    virtual ~AutoSyncServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    // Runs one full sync; its outcome is left in lastSyncError().
    virtual QCoro::Task<> syncNow() = 0;
    // The error of the last full sync, or nothing when it succeeded.
    virtual std::optional<QString> lastSyncError() const = 0;
};

// System notifications of the platform.
class LocalNotificationServiceInterface {
public:
    using TapHandler = std::function<void(const QString &payload)>;
    virtual ~LocalNotificationServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    // The payload of the notification that launched the application, if any.
    virtual QCoro::Task<std::optional<QString>> consumeLaunchPayload() = 0;
    virtual void setNotificationTapHandler(TapHandler handler) = 0;
    virtual QCoro::Task<bool> requestPermission() = 0;
};

// The due-date reckoning of the accounts, tasks and due-dates subsystem.
class NotificationHelperInterface {
public:
    virtual ~NotificationHelperInterface() = default;
    // Open due items: what the due-date centre lists and has not been dismissed.
    virtual int getActiveNotificationsCount() = 0;
    // Readies the count without holding the window, so that the next one answers at once.
    virtual QCoro::Task<> prepareCount() { co_return; }
    // The count when it answers at once; nothing while it would first walk every record.
    virtual std::optional<int> countIfReady() { return getActiveNotificationsCount(); }
};

// The start-up analytics log.
class AnalyticsServiceInterface {
public:
    virtual ~AnalyticsServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
};

// Community roles and permissions.
class RoleManagementServiceInterface {
public:
    virtual ~RoleManagementServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> refreshUserPermissions() = 0;
};

// What the home page reads of a published tutorial.
struct TutorialSummary {
    QString id;
    QString title;
    QString description;
    QStringList pages; // the content of each page, in order
    QString category;
    QStringList tags;
    QString authorId;
    QString authorName;
    QDateTime createdAt;
    QDateTime updatedAt;
};

// The tutorial store; created at start-up, initialised later by its first reader.
class TutorialServiceInterface {
public:
    virtual ~TutorialServiceInterface() = default;
    virtual bool initialized() const = 0;

    // The defaults below are those of a store without a server: nothing published, nothing to load.
    virtual QCoro::Task<> initialize() { co_return; }
    virtual QCoro::Task<> refreshPublishedTutorials() { co_return; }
    virtual QCoro::Task<> refreshMyTutorials() { co_return; }
    // The cached approved tutorials, in cache order.
    virtual std::vector<TutorialSummary> publishedTutorials() const { return {}; }
    // The names of the tutorial categories.
    virtual QStringList categories() const { return {}; }
    // Runs onChange after every change of the lists or of initialized(), while context lives.
    virtual void subscribe(QObject *context, std::function<void()> onChange)
    {
        Q_UNUSED(context);
        Q_UNUSED(onChange);
    }
    // Opens the tutorial editor as a page over from's window, editing tutorial or writing a new one
    // in presetCategory, and completes when the page has closed. Without an editor it completes at once.
    virtual QCoro::Task<> openEditor(QWidget *from, std::optional<TutorialSummary> tutorial, QString presetCategory)
    {
        Q_UNUSED(from);
        Q_UNUSED(tutorial);
        Q_UNUSED(presetCategory);
        co_return;
    }
};

// The tutorial image folder.
class ImageServiceInterface {
public:
    virtual ~ImageServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
};

// The record store's opening and the sign-in passes over its records.
class DatabaseServiceInterface {
public:
    virtual ~DatabaseServiceInterface() = default;
    virtual QCoro::Task<> initialize(std::optional<QString> userId) = 0;
    virtual QCoro::Task<> switchUser(std::optional<QString> userId) = 0;
    virtual QCoro::Task<> ensureSyncMetadataForAllData() = 0;
    virtual QCoro::Task<> enqueueLegacyFullSyncOnce() = 0;
};

// Where start-up, the shell and the dashboard reach their neighbours. Each accessor gives the
// installed service, or the default when none is installed. Installing does not pass ownership,
// except for the services start-up itself creates (tutorials, roles), which come from factories.
class Neighbours {
public:
    static SystemStatusServiceInterface &systemStatus();
    static UpdateServiceInterface &update();
    static AutoBackupServiceInterface &autoBackup();
    static CloudBackupServiceInterface &cloudBackup();
    static SyncBackupServiceInterface &syncBackup();
    static WorkspaceServiceInterface &workspace();
    static SyncQueueServiceInterface &syncQueue();
    static AttachmentQueueServiceInterface &attachmentQueue();
    static AutoSyncServiceInterface &autoSync();
    static LocalNotificationServiceInterface &localNotifications();
    static NotificationHelperInterface &notificationHelper();
    static AnalyticsServiceInterface &analytics();
    static ImageServiceInterface &images();
    static DatabaseServiceInterface &database();
    // Nothing until start-up has created them.
    static TutorialServiceInterface *tutorials();
    static RoleManagementServiceInterface *roles();

    // nullptr returns to the default.
    static void install(SystemStatusServiceInterface *s);
    static void install(UpdateServiceInterface *s);
    static void install(AutoBackupServiceInterface *s);
    static void install(CloudBackupServiceInterface *s);
    static void install(SyncBackupServiceInterface *s);
    static void install(WorkspaceServiceInterface *s);
    static void install(SyncQueueServiceInterface *s);
    static void install(AttachmentQueueServiceInterface *s);
    static void install(AutoSyncServiceInterface *s);
    static void install(LocalNotificationServiceInterface *s);
    static void install(NotificationHelperInterface *s);
    static void install(AnalyticsServiceInterface *s);
    static void install(ImageServiceInterface *s);
    static void install(DatabaseServiceInterface *s);

    // Start-up creates the one tutorial service and the one roles service through these.
    using TutorialFactory = std::function<std::unique_ptr<TutorialServiceInterface>()>;
    using RolesFactory = std::function<std::unique_ptr<RoleManagementServiceInterface>()>;
    static void setTutorialServiceFactory(TutorialFactory factory);
    static void setRoleManagementServiceFactory(RolesFactory factory);
    static TutorialServiceInterface &createTutorialService();
    static RoleManagementServiceInterface &createRoleManagementService();

    // Back to the defaults everywhere, created services dropped (tests).
    static void reset();
};

} // namespace orlumo
