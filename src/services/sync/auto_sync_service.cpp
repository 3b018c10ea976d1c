/*
 * Runs the full sync and reports its state to the interface. The timer, the return of the
 * connection, syncNow and syncToEnd lead to _performSync, which lets one run through at a time and
 * wraps runSteps, where the work is done in order: database, identifier check, queue, pulls,
 * attachments. The coroutines wait on other services, and this object may be destroyed meanwhile,
 * so they hold a life taken from _waits and check it after a wait before touching members again.
 * Cancelling only sets a flag and stops requests; the run itself notices between steps and ends
 * with an error text.
 */
#include "services/sync/auto_sync_service.h"
#include "services/app/neighbours.h"
#include "services/attachments/attachment_queue_service_interface.h"

#include "services/records/database_service.h"
#include "services/status/data_integrity_service.h"
#include "services/sync/sync_clients.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/system_connectivity.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace orlumo {

const QString AutoSyncService::kDatabaseNotReadyText =
    QStringLiteral("تم تخطي المزامنة لأن قاعدة البيانات غير مهيأة بعد");

// Fills the unset members, the context first because the default sync switch is built from its
// settings. Clients may stay null, so their uses are guarded; connectivity and attachments are
// resolved when first needed.
AutoSyncService::AutoSyncService(AutoSyncEnv env, QObject *parent) : QObject(parent), _env(std::move(env))
{
    if (!_env.ctx)
        _env.ctx = &AppContext::current();
    if (!_env.currentUser)
        _env.currentUser = signedInUser;
    if (!_env.syncSwitch) {
        _ownSwitch = std::make_unique<SyncSettingsService>(_env.ctx->settings());
        _env.syncSwitch = _ownSwitch.get();
    }
    if (!_env.database)
        _env.database = &DatabaseService::instance();
    if (!_env.integrity)
        _env.integrity = DataIntegrityService::instance();
    if (!_env.queue)
        _env.queue = SyncQueueService::instance();
    if (_env.clients) {
        // A pull reports only its own progress, so the records of the earlier pulls are added:
        // with 30 companies received and 12 tasks so far, the count shown is 42.
        for (PullApplyService *pull : std::initializer_list<PullApplyService *>{
                 &_env.clients->companySync, &_env.clients->taskSync, &_env.clients->accountSync})
            pull->setArrivalReport([this](int done, int) { setArrived(_arrivedBefore + done); });
    }
    _waits = std::make_unique<OwnedWaits>(_env.ctx->clock());
}

void AutoSyncService::setArrived(int count)
{
    if (count == _arrived)
        return;
    _arrived = count;
    emit recordsArrivedChanged(count);
}

AutoSyncService::~AutoSyncService()
{
    // First, while everything a full sync unwinds through is still whole.
    _waits->end();
    if (_env.clients) {
        // The reports capture this, while the pull services belong to the environment and can
        // outlive this object; left in place, they would call into a destroyed service.
        for (PullApplyService *pull : std::initializer_list<PullApplyService *>{
                 &_env.clients->companySync, &_env.clients->taskSync, &_env.clients->accountSync})
            pull->setArrivalReport({});
    }
    Installed<AutoSyncService>::release(this);
    if (_timer >= 0)
        _env.ctx->clock().cancel(_timer);
}

// The system's own connectivity is created on first use, and only when none was supplied.
Connectivity &AutoSyncService::connectivity()
{
    if (!_env.connectivity) {
        _ownConnectivity = std::make_unique<SystemConnectivity>();
        _env.connectivity = _ownConnectivity.get();
    }
    return *_env.connectivity;
}

bool AutoSyncService::signedIn() const
{
    return _env.currentUser().has_value();
}

QCoro::Task<> AutoSyncService::initialize()
{
    // A start that throws is logged and does not reach the caller. The timer is set first, so it
    // keeps running even if connectivity monitoring cannot start.
    try {
        _startPeriodicSync();
        _startConnectivityMonitoring();
    } catch (...) {
        qCWarning(lcSync).noquote() << "❌ auto sync start:" << exceptionText(std::current_exception());
    }
    co_return;
}

void AutoSyncService::_startPeriodicSync()
{
    // Cancelling the earlier timer lets this be called again without two periodic syncs running
    // side by side.
    if (_timer >= 0)
        _env.ctx->clock().cancel(_timer);
    _timer = _env.ctx->clock().scheduleRepeating(kPeriodMs, this, [this] {
        qCDebug(lcSync).noquote() << "🔄 periodic full sync";
        startDetached(_performSync(), QStringLiteral("periodic full sync"));
    });
}

void AutoSyncService::_startConnectivityMonitoring()
{
    // Subscribing twice would start two syncs for one reconnection.
    if (_monitoring)
        return;
    _monitoring = true;
    onBackOnline(connectivity(), this, [this] {
        if (signedIn()) {
            qCDebug(lcSync).noquote() << "🔄 back online: full sync";
            startDetached(_performSync(), QStringLiteral("full sync (back online)"));
        }
    });
}

// A check that throws counts as offline, so no sync is attempted.
bool AutoSyncService::_checkConnectivity()
{
    try {
        return connectivity().isOnline();
    } catch (...) {
        return false;
    }
}

QCoro::Task<> AutoSyncService::syncNow()
{
    qCDebug(lcSync).noquote() << "🔄 full sync asked for";
    co_await _performSync();
}

QCoro::Task<> AutoSyncService::waitForRunningSync()
{
    // The service may be destroyed during the wait, so the loop goes through a guarded pointer and
    // ends when it turns null. The signal also fires when a sync starts, which is why _running is
    // tested again after it.
    QPointer<AutoSyncService> self(this);
    while (self && self->_running)
        co_await qCoro(self.data(), &AutoSyncService::isSyncingChanged);
}

// Waits out a running sync, then runs a new one and returns its result. The three conditions are
// also checked in _performSync, but that returns silently; testing them here gives the caller the
// reason as NotRun. Nothing is awaited between the end of the loop and the call below, so no other
// sync can slip in.
QCoro::Task<AutoSyncServiceInterface::Outcome> AutoSyncService::syncToEnd()
{
    using Kind = Outcome::Kind;
    const OwnedWaits::Life life = _waits->life();
    while (_running) {
        co_await waitForRunningSync();
        life.check();
        // A turn more: whoever waited for the sync that just ended reads its result before this one
        // clears it. The timer may start another meanwhile; that one is waited for too.
        auto turn = _waits->wait(0);
        co_await turn;
    }
    if (!signedIn())
        co_return Outcome{Kind::NotRun, _tr("لا يوجد مستخدم مسجل الدخول", "nobody is signed in")};
    if (!_env.syncSwitch->isSyncEnabled())
        co_return Outcome{Kind::NotRun, _tr("المزامنة معطّلة", "sync is off")};
    if (!_checkConnectivity())
        co_return Outcome{Kind::NotRun, _tr("لا يوجد اتصال بالإنترنت", "no internet connection")};
    qCDebug(lcSync).noquote() << "🔄 full sync asked for, to its end";
    co_await _performSync();
    life.check();
    // Read as the sync ends, before anything else can start another.
    if (_lastSyncError && !_lastSyncError->isEmpty())
        co_return Outcome{Kind::Failed, *_lastSyncError};
    co_return Outcome{};
}

// Returns at once, while the run is still unwinding: _running stays true until _performSync
// finishes. A second call during the same run does nothing.
void AutoSyncService::cancel()
{
    if (!_running || _cancelled)
        return;
    qCDebug(lcSync).noquote() << "⏹ full sync cancelled";
    _cancelled = true;
    if (_env.clients)
        _env.clients->cancelRun();
}

// A cancellation takes precedence over a server that did not answer, so the person sees their own
// action as the reason.
std::optional<QString> AutoSyncService::givenUp() const
{
    if (_cancelled)
        return SyncRun::cancelledText();
    if (_env.clients && _env.clients->run.silent())
        return _env.clients->run.noAnswerText();
    return std::nullopt;
}

void AutoSyncService::setIsSyncing(bool v)
{
    if (_isSyncing == v)
        return;
    _isSyncing = v;
    emit isSyncingChanged(v);
}

void AutoSyncService::setLastSyncError(std::optional<QString> e)
{
    if (_lastSyncError == e)
        return;
    _lastSyncError = std::move(e);
    emit lastSyncErrorChanged();
}

QCoro::Task<> AutoSyncService::_resetSyncTimesIfFirstSync()
{
    if (!_env.clients)
        co_return;
    // The casts give the three clients one common type for the list. They are judged one by one: a
    // client with a watermark keeps it even when another is reset.
    for (SyncClient *client :
         {static_cast<SyncClient *>(&_env.clients->companies), static_cast<SyncClient *>(&_env.clients->tasks),
          static_cast<SyncClient *>(&_env.clients->accounts)}) {
        const auto shared = client->getLastSyncTime();
        if (!shared || shared->isEmpty()) {
            qCDebug(lcSync).noquote() << "🔄 first sync: no shared watermark" << client->watermarkKey();
            client->resetSyncTime();
        }
    }
}

QCoro::Task<> AutoSyncService::_performSync()
{
    // A call during a running sync is dropped, not queued; syncToEnd is the one that waits for its
    // turn.
    if (_running) {
        qCDebug(lcSync).noquote() << "⏳ a full sync is already running";
        co_return;
    }
    if (!signedIn() || !_env.syncSwitch->isSyncEnabled() || !_checkConnectivity())
        co_return;
    // Set before anything is awaited, so a second call arriving while this one waits turns back at
    // the check above.
    _running = true;
    _cancelled = false;
    if (_env.clients)
        _env.clients->run.begin(_env.ctx->clock().now());
    setIsSyncing(true);
    setLastSyncError(std::nullopt);
    const OwnedWaits::Life life = _waits->life();
    try {
        co_await runSteps();
    } catch (...) {
        life.check(); // the service went meanwhile: nothing of it is touched
        const QString error = exceptionText(std::current_exception());
        qCWarning(lcSync).noquote() << QStringLiteral("❌ خطأ في المزامنة التلقائية: ") + error;
        setLastSyncError(error);
    }
    if (_env.clients)
        _env.clients->run.end();
    // Must come before setIsSyncing(false): that signal wakes waitForRunningSync, which tests
    // _running. In the reverse order the waiter could find it still true and wait for a signal
    // that has already passed. _cancelled keeps its value until the next run, so lastSyncCancelled
    // can still answer.
    _running = false;
    _arrivedBefore = 0;
    setArrived(0);
    setIsSyncing(false);
}

// The steps of one full sync in their fixed order. An exception leaves through _performSync, which
// turns it into the error text; a failed push or pull is only noted, and the later steps still
// run.
QCoro::Task<> AutoSyncService::runSteps()
{
    // The steps wait for other services; this one may go meanwhile.
    const OwnedWaits::Life life = _waits->life();
    if (!_env.database->isInitialized()) {
        co_await _env.database->waitUntilInitialized();
        life.check();
    }
    // The wait can end without the database being ready, so the state is tested again before
    // records are touched.
    if (!_env.database->isInitialized()) {
        setLastSyncError(kDatabaseNotReadyText);
        co_return;
    }
    // The walks over a large office's records each take a turn of their own, so the window draws
    // between them.
    const auto nextTurn = [this]() -> QCoro::Task<> {
        auto turn = _waits->wait(0);
        co_await turn;
    };
    if (_env.integrity) {
        const DataIntegrityReport report = co_await _env.integrity->checkIntegrity();
        life.check();
        if (!report.isHealthy) {
            co_await _env.integrity->fixIssues();
            life.check();
        }
        co_await nextTurn();
    }
    // A sync given up stops where it is, said as failed: nothing after it waits again or is applied.
    const auto stopHere = [this]() {
        const std::optional<QString> why = givenUp();
        if (why) {
            qCWarning(lcSync).noquote() << QStringLiteral("❌ توقفت المزامنة الكاملة: ") + *why;
            setLastSyncError(why);
        }
        return why.has_value();
    };
    if (stopHere())
        co_return;
    co_await _resetSyncTimesIfFirstSync();
    // A push or pull that failed makes the whole sync's result an error: it is never said to have
    // succeeded, and nothing that follows a good sync (the after-sync backup) runs.
    std::optional<QString> failure;
    if (_env.queue) {
        // Local changes are sent before server rows are pulled. A push error is kept in failure
        // and does not hold back the pulls.
        co_await _env.queue->retrySync();
        life.check();
        if (stopHere())
            co_return;
        if (const std::optional<QString> pushError = _env.queue->lastSyncError(); pushError && !pushError->isEmpty())
            failure = *pushError;
        co_await nextTurn();
    }

    int sum = 0;
    if (_env.clients) {
        _arrivedBefore = 0;
        setArrived(0);
        // Turns a pull's result into its share of the sum and keeps only the first failure.
        // Results of 5, -1 and 3 add up to 8, with the error taken from the second client; an
        // earlier push error would stay instead.
        const auto counted = [&](int applied, const SyncClient &client) {
            if (applied < 0 && !failure)
                failure =
                    client.lastFailure().value_or(_tr("تعذرت المزامنة مع الخادم", "Syncing with the server failed"));
            return std::max(0, applied);
        };
        // Each result is taken in a statement of its own and the service's life checked before anything
        // of it is read again: in one expression with the await, the clients were read from a service
        // that had gone while the pull waited.
        const int companies = co_await _env.clients->companySync.pullAndApplyCompanies();
        life.check();
        if (stopHere())
            co_return;
        sum += counted(companies, _env.clients->companies);
        // _arrived already includes the earlier pulls, so it is taken over as the new base, not
        // added to it.
        _arrivedBefore = _arrived;
        const int tasks = co_await _env.clients->taskSync.pullAndApplyTasks();
        life.check();
        if (stopHere())
            co_return;
        sum += counted(tasks, _env.clients->tasks);
        _arrivedBefore = _arrived;
        const int accounts = co_await _env.clients->accountSync.pullAndApplyAccounts();
        life.check();
        if (stopHere())
            co_return;
        sum += counted(accounts, _env.clients->accounts);
        _arrivedBefore = 0;
        setArrived(0);
    }
    AttachmentQueueServiceInterface &attachments = _env.attachments ? *_env.attachments : Neighbours::attachmentQueue();
    // Not awaited: the sync can end before the uploads do, and their outcome does not enter its
    // result.
    startDetached(attachments.enqueueAllPending(), QStringLiteral("attachment uploads after a full sync"));
    co_await nextTurn();

    // The last sync time moves only after a run without failure, while the applied count below is
    // stored either way, since some pulls may have succeeded.
    if (!failure) {
        _lastSyncTime = _env.ctx->clock().now();
        emit lastSyncTimeChanged();
    }
    _lastApplied = sum;
    if (!failure && sum > 0)
        qCDebug(lcSync).noquote() << QStringLiteral("✅ المزامنة الكاملة: تم تطبيق %1 سجل").arg(sum);
    else if (!failure)
        qCDebug(lcSync).noquote() << QStringLiteral("✅ المزامنة الكاملة: لا تغييرات من السيرفر");

    if (stopHere())
        co_return;
    if (_env.integrity) {
        // Unlike the check at the start, this one only logs what it finds; no repair follows and
        // the result is unaffected.
        const DataIntegrityReport after = co_await _env.integrity->checkIntegrity();
        life.check();
        if (!after.isHealthy)
            qCDebug(lcSync).noquote() << "⚠️ identifier check after the full sync:" << after.issues.join(u"; ");
    }
    // The collected failure is published only now, after the remaining steps have had their chance
    // to run.
    if (failure) {
        qCWarning(lcSync).noquote() << QStringLiteral("❌ فشلت المزامنة الكاملة: ") + *failure;
        setLastSyncError(failure);
        co_return;
    }
    const int pending = _env.queue ? _env.queue->pendingItemsCount() : 0;
    // Changes still waiting in the queue are logged but do not make the sync an error.
    if (pending < 1)
        setLastSyncError(std::nullopt);
    else
        qCDebug(lcSync).noquote() << QStringLiteral("⏳ ما زال في الطابور %1 عنصر").arg(pending);
}

} // namespace orlumo
