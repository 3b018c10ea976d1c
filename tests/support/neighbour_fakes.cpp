/*
 * Puts logging fakes behind the application's service slots, so that a test can read afterwards
 * what was called and in which order. A fake method turns its name and arguments into one text,
 * and most methods pass that text to NeighbourLog::record, which notes it and then waits or throws
 * as the test has asked. Answers come from the public fields of RecordingNeighbours, which the
 * fakes held in Fakes reach through a back pointer. Roles and tutorials differ: factories make
 * them on request. Delays run on the clock of the current AppContext.
 */
#include "support/neighbour_fakes.h"
#include "services/app/neighbours.h"
#include "services/assistant/analytics_service_interface.h"
#include "services/attachments/attachment_queue_service_interface.h"
#include "services/backup/auto_backup_service_interface.h"
#include "services/backup/cloud_backup_service_interface.h"
#include "services/backup/sync_backup_service_interface.h"
#include "services/notifications/local_notification_service_interface.h"
#include "services/notifications/notification_helper_interface.h"
#include "services/records/database_service_interface.h"
#include "services/status/system_status_service_interface.h"
#include "services/sync/auto_sync_service_interface.h"
#include "services/sync/sync_queue_service_interface.h"
#include "services/team/workspace_service_interface.h"
#include "services/update/update_service_interface.h"

#include "utils/app_context.h"

#include <stdexcept>

namespace orlumo::test {

// The entry is added before any wait or throw, and a QCoro task starts running as soon as it is
// called, so the log keeps the order in which calls were made, slow and failing ones included.
// When a name has both a delay and a failure, the call takes its time first and throws afterwards.
QCoro::Task<> NeighbourLog::record(QString call)
{
    calls.append(call);
    // Delays and failures are looked up by this short name: "db.switchUser:u1" gives
    // "db.switchUser", and an entry without a colon gives itself. A key that includes an argument
    // would never be found.
    const QString name = call.section(QLatin1Char(':'), 0, 0);
    auto delay = delays.find(name);
    if (delay != delays.end()) {
        auto waiting = AppContext::current().clock().wait(delay->second);
        co_await std::move(waiting);
    }
    // The short name decides, but the message carries the full entry, as in "db.switchUser:u1
    // failed". The exception stays in the task until the caller awaits it.
    if (failing.count(name))
        throw std::runtime_error((call + QStringLiteral(" failed")).toStdString());
}

// Compares plain text with regard to case: "db.switchUser" finds the switches to every user, and
// an empty prefix returns the whole log.
QStringList NeighbourLog::matching(const QString &prefix) const
{
    QStringList out;
    for (const QString &c : calls)
        if (c.startsWith(prefix))
            out.append(c);
    return out;
}

namespace {

// A missing id becomes the word "none", so switching to no user logs as "db.switchUser:none".
QString idText(const std::optional<QString> &id)
{
    return id.value_or(QStringLiteral("none"));
}

} // namespace

// Every fake hands back the task of its log entry. The few that answer something await it by name
// first: g++ 12 mishandles some temporaries inside co_await expressions.
struct RecordingNeighbours::Fakes {
    RecordingNeighbours &owner;
    NeighbourLog &log() { return owner.log; }

    struct Status : SystemStatusServiceInterface {
        Fakes *f;
        QCoro::Task<> markAppLaunchStarted() override
        {
            return f->log().record(QStringLiteral("status.markAppLaunchStarted"));
        }
        QCoro::Task<> markAppReady() override { return f->log().record(QStringLiteral("status.markAppReady")); }
        QCoro::Task<> generateDailyReportIfNeeded(std::optional<QString> userId) override
        {
            return f->log().record(QStringLiteral("status.dailyReport:") + idText(userId));
        }
        QCoro::Task<> addEvent(QString category, QString message, QString source, QString level) override
        {
            // The log entry names only the category, so the whole event is kept here. It is stored
            // before record runs, so it is there even when "status.event" is set to fail.
            f->owner.events.push_back({category, message, source, level});
            return f->log().record(QStringLiteral("status.event:") + category);
        }
    } status;

    struct Update : UpdateServiceInterface {
        Fakes *f;
        QCoro::Task<> scheduleUpdateCheck(QString source, bool force) override
        {
            // A forced check from source "x" logs as "update.schedule:x:force". Its short name is
            // still "update.schedule", since record cuts at the first colon.
            return f->log().record(QStringLiteral("update.schedule:") + source +
                                   (force ? QStringLiteral(":force") : QString()));
        }
        QCoro::Task<std::optional<UpdateInfo>> checkForUpdates() override
        {
            // Awaiting the entry makes a delay or failure of "update.check" apply to the answer
            // too. offeredUpdate is read after the wait, so a test may still change it while the
            // call is pending.
            auto r = f->log().record(QStringLiteral("update.check"));
            co_await std::move(r);
            // A copy: QCoro's co_return moves a non-const lvalue, which would empty the answer.
            const std::optional<UpdateInfo> offered = f->owner.offeredUpdate;
            co_return offered;
        }
    } update;

    struct AutoBackup : AutoBackupServiceInterface {
        Fakes *f;
        QCoro::Task<> initialize(std::optional<QString> userId) override
        {
            return f->log().record(QStringLiteral("autoBackup.initialize:") + idText(userId));
        }
    } autoBackup;

    struct CloudBackup : CloudBackupServiceInterface {
        Fakes *f;
        QCoro::Task<> maybeAutoBackup() override
        {
            return f->log().record(QStringLiteral("cloudBackup.maybeAutoBackup"));
        }
    } cloudBackup;

    struct SyncBackup : SyncBackupServiceInterface {
        Fakes *f;
        QCoro::Task<> maybeBackupAfterSync() override
        {
            return f->log().record(QStringLiteral("syncBackup.maybeBackupAfterSync"));
        }
    } syncBackup;

    struct Workspace : WorkspaceServiceInterface {
        Fakes *f;
        QCoro::Task<> switchToMine(bool notify) override
        {
            // Only notify false is marked, as "workspace.switchToMine:quiet"; with true the entry
            // has no suffix.
            return f->log().record(QStringLiteral("workspace.switchToMine") +
                                   (notify ? QString() : QStringLiteral(":quiet")));
        }
        QCoro::Task<> initialize() override { return f->log().record(QStringLiteral("workspace.initialize")); }
    } workspace;

    struct SyncQueue : SyncQueueServiceInterface {
        Fakes *f;
        QCoro::Task<> initialize() override { return f->log().record(QStringLiteral("syncQueue.initialize")); }
    } syncQueue;

    struct AttachmentQueue : AttachmentQueueServiceInterface {
        Fakes *f;
        QCoro::Task<> initialize() override { return f->log().record(QStringLiteral("attachmentQueue.initialize")); }
        QCoro::Task<> enqueueAllPending() override
        {
            return f->log().record(QStringLiteral("attachmentQueue.enqueueAllPending"));
        }
    } attachmentQueue;

    struct AutoSync : AutoSyncServiceInterface {
        Fakes *f;
        QCoro::Task<> initialize() override { return f->log().record(QStringLiteral("autoSync.initialize")); }
        QCoro::Task<> syncNow() override { return f->log().record(QStringLiteral("autoSync.syncNow")); }
        // Leaves no log entry and reads the field at each call, so a test can change the error
        // between two syncs.
        std::optional<QString> lastSyncError() const override { return f->owner.lastSyncError; }
    } autoSync;

    struct Notifications : LocalNotificationServiceInterface {
        Fakes *f;
        QCoro::Task<> initialize() override { return f->log().record(QStringLiteral("notifications.initialize")); }
        QCoro::Task<std::optional<QString>> consumeLaunchPayload() override
        {
            auto r = f->log().record(QStringLiteral("notifications.consumeLaunchPayload"));
            co_await std::move(r);
            // Const for the same reason as the copy in checkForUpdates. The owner's payload is not
            // used up, so a second call returns it again.
            const std::optional<QString> payload = f->owner.launchPayload;
            co_return payload;
        }
        void setNotificationTapHandler(TapHandler handler) override
        {
            // There is no task to delay or fail here, so the entry goes straight into the list and
            // neither delays nor failing affects it.
            f->log().calls.append(QStringLiteral("notifications.setTapHandler"));
            // Kept with the owner so that a test can play a tap by calling tapHandler itself.
            f->owner.tapHandler = std::move(handler);
        }
        QCoro::Task<bool> requestPermission() override
        {
            auto r = f->log().record(QStringLiteral("notifications.requestPermission"));
            co_await std::move(r);
            co_return true;
        }
    } notifications;

    // Neither method writes to the log. The count is returned whether or not prepareCount has run,
    // so the fake does not check that order.
    struct Helper : NotificationHelperInterface {
        Fakes *f;
        int getActiveNotificationsCount() override { return f->owner.activeNotificationsCount; }
        QCoro::Task<> prepareCount() override
        {
            // At zero the task finishes within the call; above zero it stays pending until the
            // clock has moved on by that many milliseconds.
            if (f->owner.countWalkMs > 0) {
                auto walking = AppContext::current().clock().wait(f->owner.countWalkMs);
                co_await std::move(walking);
            }
        }
    } helper;

    struct Analytics : AnalyticsServiceInterface {
        Fakes *f;
        QCoro::Task<> initialize() override { return f->log().record(QStringLiteral("analytics.initialize")); }
    } analytics;

    struct Images : ImageServiceInterface {
        Fakes *f;
        QCoro::Task<> initialize() override { return f->log().record(QStringLiteral("images.initialize")); }
    } images;

    struct Database : DatabaseServiceInterface {
        Fakes *f;
        QCoro::Task<> initialize(std::optional<QString> userId) override
        {
            return f->log().record(QStringLiteral("db.initialize:") + idText(userId));
        }
        QCoro::Task<> switchUser(std::optional<QString> userId) override
        {
            return f->log().record(QStringLiteral("db.switchUser:") + idText(userId));
        }
        // Logged directly, as the tap handler is, because no task is returned.
        void openAhead(const QString &userId) override { f->log().calls.append(QStringLiteral("db.openAhead:") + userId); }
        QCoro::Task<> ensureSyncMetadataForAllData() override
        {
            return f->log().record(QStringLiteral("db.ensureSyncMetadataForAllData"));
        }
        QCoro::Task<> enqueueLegacyFullSyncOnce() override
        {
            return f->log().record(QStringLiteral("db.enqueueLegacyFullSyncOnce"));
        }
    } database;

    // Owned by whoever asked the factory for it, so it is not a member of Fakes and holds the
    // log's address instead. It must not be called once the RecordingNeighbours with that log is
    // gone.
    struct Roles : RoleManagementServiceInterface {
        NeighbourLog *log;
        QCoro::Task<> initialize() override { return log->record(QStringLiteral("roles.initialize")); }
        QCoro::Task<> refreshUserPermissions() override
        {
            return log->record(QStringLiteral("roles.refreshUserPermissions"));
        }
    };

    struct Tutorials : TutorialServiceInterface {
        bool initialized() const override { return false; }
    };

    explicit Fakes(RecordingNeighbours &o) : owner(o)
    {
        // Each fake's f has the same type, so their addresses fit in one list. A new fake that
        // uses f must be added here, or its first call follows an uninitialized pointer.
        for (auto *p :
             {&status.f, &update.f, &autoBackup.f, &cloudBackup.f, &syncBackup.f, &workspace.f, &syncQueue.f,
              &attachmentQueue.f, &autoSync.f, &notifications.f, &helper.f, &analytics.f, &images.f, &database.f})
            *p = this;
    }
};

RecordingNeighbours::RecordingNeighbours(bool recordDatabase) : _fakes(std::make_unique<Fakes>(*this))
{
    // Has to come before the installs, which it would otherwise undo.
    Neighbours::reset();
    Fakes &f = *_fakes;
    Neighbours::install(&f.status);
    Neighbours::install(&f.update);
    Neighbours::install(&f.autoBackup);
    Neighbours::install(&f.cloudBackup);
    Neighbours::install(&f.syncBackup);
    Neighbours::install(&f.workspace);
    Neighbours::install(&f.syncQueue);
    Neighbours::install(&f.attachmentQueue);
    Neighbours::install(&f.autoSync);
    Neighbours::install(&f.notifications);
    Neighbours::install(&f.helper);
    Neighbours::install(&f.analytics);
    Neighbours::install(&f.images);
    // When skipped, the database slot stays as the reset left it, and no "db." entries appear in
    // the log.
    if (recordDatabase)
        Neighbours::install(&f.database);
    // The factories outlive this constructor, so they need an address that stays valid. The object
    // can be neither copied nor moved, because of its unique_ptr and declared destructor, so log
    // stays where it is until the end.
    NeighbourLog *logPtr = &log;
    Neighbours::setTutorialServiceFactory([logPtr] {
        logPtr->calls.append(QStringLiteral("tutorials.create"));
        return std::make_unique<Fakes::Tutorials>();
    });
    Neighbours::setRoleManagementServiceFactory([logPtr] {
        logPtr->calls.append(QStringLiteral("roles.create"));
        auto roles = std::make_unique<Fakes::Roles>();
        roles->log = logPtr;
        return roles;
    });
}

RecordingNeighbours::~RecordingNeighbours()
{
    // Runs before the members are destroyed, so no slot or factory is left pointing at the fakes
    // or the log.
    Neighbours::reset();
}

} // namespace orlumo::test
