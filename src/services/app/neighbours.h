#pragma once
// Where start-up, the shell and the dashboard reach the services of the other subsystems. Each
// seam is a small interface in its subsystem's folder; the real services implement them and
// start-up installs them. Only what the frame needs before the tutorials and roles exist is
// declared here: their seams, and the defaults that stand for them until they are built.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QWidget;

namespace orlumo {

class AnalyticsServiceInterface;
class AttachmentQueueServiceInterface;
class AutoBackupServiceInterface;
class AutoSyncServiceInterface;
class CloudBackupServiceInterface;
class DatabaseServiceInterface;
class LocalNotificationServiceInterface;
class NotificationHelperInterface;
class SyncBackupServiceInterface;
class SyncQueueServiceInterface;
class SystemStatusServiceInterface;
class UpdateServiceInterface;
class WorkspaceServiceInterface;

// Community roles and permissions.
class RoleManagementServiceInterface {
public:
    virtual ~RoleManagementServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> refreshUserPermissions() = 0;
    // Start-up's part of initialize(): the local cache only, so that no server holds the window back.
    // What the server has follows with catchUpWithServer(), started once the dashboard is up.
    virtual QCoro::Task<> initializeLocally() { return initialize(); }
    virtual QCoro::Task<> catchUpWithServer() { co_return; }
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

// The installed services. The record store, the status log and the user's own workspace (what the
// command-line tools work in) are there without installing; every other service must be installed
// before it is reached, and reaching one that is not ends the program with its name. Installing
// does not pass ownership, except for the services start-up itself creates (tutorials, roles),
// which come from factories.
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
