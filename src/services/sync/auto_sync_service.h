#pragma once

#include "models/user.h"
#include "services/app/neighbours.h"
#include "services/attachments/attachment_queue_service_interface.h"
#include "services/sync/auto_sync_service_interface.h"
#include "services/sync/sync_remote.h"
#include "utils/installed.h"
#include "utils/owned_waits.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace orlumo {

class AppContext;
class DataIntegrityService;
class DatabaseService;
class SyncClients;
class SyncQueueService;
class SyncSwitch;

// Everything outside the full sync; unset members get the application's own.
struct AutoSyncEnv {
    AppContext *ctx = nullptr;
    std::function<std::optional<User>()> currentUser;
    SyncSwitch *syncSwitch = nullptr;
    Connectivity *connectivity = nullptr;
    DatabaseService *database = nullptr;
    DataIntegrityService *integrity = nullptr;
    SyncQueueService *queue = nullptr;
    SyncClients *clients = nullptr;
    AttachmentQueueServiceInterface *attachments = nullptr; // Neighbours::attachmentQueue() when unset
};

// The full sync of the signed-in user's data: the identifier check, the whole change queue (dead
// letters included), then the companies, tasks and accounts changed on the server, then the pending
// attachment uploads. Every 300 s, when the device comes back online, and on demand.
class AutoSyncService : public QObject, public AutoSyncServiceInterface, public InstalledInstance<AutoSyncService> {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QDateTime lastSyncTime READ lastSyncTimeOrNull NOTIFY lastSyncTimeChanged)
    Q_PROPERTY(QString lastSyncError READ lastSyncErrorOrEmpty NOTIFY lastSyncErrorChanged)
public:
    static constexpr qint64 kPeriodMs = 300'000;
    static const QString kDatabaseNotReadyText;

    explicit AutoSyncService(AutoSyncEnv env, QObject *parent = nullptr);
    ~AutoSyncService() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<> syncNow() override;
    std::optional<QString> lastSyncError() const override { return _lastSyncError; }
    QCoro::Task<Outcome> syncToEnd() override;
    // Ends when no full sync runs (at once when none does).
    QCoro::Task<> waitForRunningSync();
    // The person gives up the running full sync: its requests under way are stopped, nothing more is sent
    // or applied, and it ends said as cancelled. Nothing when none runs.
    void cancel();
    // The last full sync (or the running one) was cancelled.
    bool lastSyncCancelled() const { return _cancelled; }

    bool isSyncing() const { return _isSyncing; }
    std::optional<QDateTime> lastSyncTime() const { return _lastSyncTime; }
    QDateTime lastSyncTimeOrNull() const { return _lastSyncTime.value_or(QDateTime()); }
    QString lastSyncErrorOrEmpty() const { return _lastSyncError.value_or(QString()); }
    // The sum of the last full sync's pull results, negatives counted as 0.
    int lastAppliedCount() const { return _lastApplied; }
    // How many records the running full sync has received from the server so far (0 when none runs).
    int recordsArrived() const { return _arrived; }

    QCoro::Task<> _performSync();
    QCoro::Task<> _resetSyncTimesIfFirstSync();
    bool _checkConnectivity();
    void _startPeriodicSync();
    void _startConnectivityMonitoring();

signals:
    void isSyncingChanged(bool syncing);
    void lastSyncTimeChanged();
    void lastSyncErrorChanged();
    void recordsArrivedChanged(int count);

private:
    QCoro::Task<> runSteps();
    // Why the running sync goes no further (cancelled, or the server did not answer), or nothing.
    std::optional<QString> givenUp() const;
    void setIsSyncing(bool v);
    void setLastSyncError(std::optional<QString> e);
    Connectivity &connectivity();
    bool signedIn() const;

    AutoSyncEnv _env;
    std::unique_ptr<SyncSwitch> _ownSwitch;
    std::unique_ptr<Connectivity> _ownConnectivity;
    bool _running = false;
    bool _cancelled = false;
    bool _isSyncing = false;
    std::optional<QDateTime> _lastSyncTime;
    std::optional<QString> _lastSyncError;
    int _lastApplied = 0;
    int _arrived = 0;
    int _arrivedBefore = 0; // of the entities pulled before the one under way
    void setArrived(int count);
    int _timer = -1;
    bool _monitoring = false;
    // The turns a full sync gives the window: ended when the service goes, with the sync waiting in one.
    std::unique_ptr<OwnedWaits> _waits;
};

} // namespace orlumo
