/*
 * Applies the rows of one pull to the local store in short slices and then moves the sync
 * watermark. Each row goes through the entity's decide callback, winners collect until a slice is
 * due, and each slice is written, acknowledged and followed by a turn for the window. Because a
 * switch of user or workspace can happen at any wait, ownership is tested again after the waits
 * and a mismatch ends the run with -1. The watermark is written last, after the rows are forced to
 * disk, so an interrupted run is pulled again. Environment defaults, status lines and the shared
 * rules for choosing a winner are here too.
 */
#include "services/sync/pull_apply_service.h"

#include "kovra/durability.h"
#include "services/app/neighbours.h"
#include "services/records/database_service.h"
#include "services/status/system_status_service_interface.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/sync_state_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <algorithm>

namespace orlumo {

QCoro::Task<> ApplySlices::nextTurn(Clock &clock, std::size_t count, qint64 ns)
{
    // Aim the next store at half a slice, whatever a row of this entity costs to write. A store counted
    // in whole milliseconds read as free when it took less than one, and the next then took tens of
    // them; one quick store says little of the rows after it, so the next may at most double.
    if (count > 0) {
        // The floor of 1,000 ns per row keeps the division sane for a tiny measurement. For
        // example, 64 rows in 1.28 ms cost 20,000 ns each, so half a slice (6 ms) aims at 300
        // rows, but doubling from 64 caps the next slice at 128.
        const double perRowNs = std::max(1'000.0, double(ns) / double(count));
        const auto aimed = std::size_t(double(kSliceMs) * 1e6 / 2 / perRowNs);
        _most = std::clamp<std::size_t>(aimed, 8, std::min<std::size_t>(2000, 2 * _most));
    }
    // The timer restarts after the wait, so time spent by other work is not charged to the next
    // slice.
    co_await clock.wait(0);
    _timer.restart();
}

// Works in two passes: the first finds the newest version of each record id, the second decides
// and stores. A store that throws leaves the coroutine before the watermark is touched.
QCoro::Task<int> PullApplyService::applyInSlices(SyncClient &client, const SyncPullResult &pulled, ApplySteps steps)
{
    tellRefused(steps.type, pulled);
    const QSet<QString> restored = restoredWaiting(steps.type);
    const int total = int(pulled.rows.size());
    int applied = 0;
    std::vector<std::shared_ptr<SyncRecord>> winners;
    std::vector<QString> pulledAsTheyAre; // stored as the server holds them: acknowledged at that version
    ApplySlices slices;
    const auto store = [&]() -> QCoro::Task<bool> {
        QElapsedTimer writing;
        writing.start();
        if (!winners.empty())
            steps.store(winners);
        // Acknowledging comes after the write: if the store throws, no row is marked as pulled
        // that was never written.
        if (!pulledAsTheyAre.empty() && _env.acknowledgements) {
            _env.acknowledgements->markPulled(steps.type, pulledAsTheyAre);
            pulledAsTheyAre.clear();
        }
        const qint64 ns = writing.nsecsElapsed();
        // The batch is taken out of winners before the waits below, so the list is empty for the
        // next slice while these rows are still being followed up.
        const std::vector<std::shared_ptr<SyncRecord>> stored = std::move(winners);
        winners.clear();
        applied += int(stored.size());
        if (steps.afterStored) {
            for (const auto &row : stored) {
                co_await steps.afterStored(row->recordId);
                // Each follow-up is a wait in which the user may change, hence the test per row
                // and not once per slice.
                if (!stillFor(client, pulled))
                    co_return false;
            }
        }
        co_await slices.nextTurn(client.clock(), stored.size(), ns);
        co_return stillFor(client, pulled);
    };
    // One record may come more than once in one answer: its newest version is the one that counts,
    // wherever it stands among the rows.
    QHash<QString, int> newest;
    for (int i = 0; i < total; ++i) {
        const SyncRecord &row = *pulled.rows[std::size_t(i)];
        const auto seen = newest.constFind(row.recordId);
        // At equal versions the later row wins: versions 3, 5, 5 at indexes 0, 1, 2 leave index 2.
        // The second pass then handles a record only at that index.
        if (seen == newest.constEnd() || pulled.rows[std::size_t(*seen)]->rowVersion <= row.rowVersion)
            newest.insert(row.recordId, i);
    }
    for (int i = 0; i < total; ++i) {
        const std::shared_ptr<SyncRecord> &row = pulled.rows[std::size_t(i)];
        if (!row->recordId.isEmpty() && !restored.contains(row->recordId) && newest.value(row->recordId) == i) {
            RowDecision decision = steps.decide(row);
            if (decision.storeServer) {
                winners.push_back(decision.storeRecord ? decision.storeRecord : row);
                // A merged or rebased row carries or stands beside changes the server has not
                // taken, so it must not be marked as acknowledged; deleted rows are not marked
                // either.
                if (!decision.storeRecord && !decision.rebase && !row->deletedAt)
                    pulledAsTheyAre.push_back(row->recordId);
                if (decision.dropPending && _env.queue)
                    _env.queue->dropPending(steps.type, row->recordId);
                if (decision.rebase && _env.queue)
                    _env.queue->rebasePending(steps.type, row->recordId, *decision.rebase,
                                              std::move(decision.rebaseBase));
                if (decision.clashes && _env.clashReport)
                    _env.clashReport(*decision.clashes);
            } else if (decision.queueLocal && _env.queue) {
                // Queueing is a wait as well, so ownership is tested before the next row is
                // decided.
                co_await _env.queue->addToQueue(QStringLiteral("update"), std::move(*decision.queueLocal),
                                                row->recordId, steps.type, decision.drainAfterQueueing);
                if (!stillFor(client, pulled))
                    co_return -1;
            }
        } else if (row->recordId.isEmpty()) {
            lacksRecordId(*row, steps.type);
        }
        // A slice can fall due by time with no winners, for instance over a long run of unchanged
        // rows; the store then writes nothing but still gives the window its turn.
        if (slices.due(winners.size())) {
            if (!co_await store())
                co_return -1;
            reportArrivals(i + 1, total);
        }
    }
    // Writes the remainder that never filled a slice; without it the last winners would be lost
    // while the watermark moved past them.
    if (!co_await store())
        co_return -1;
    reportArrivals(total, total);
    // The watermark says these rows are here: after a power cut it must never be on the disk without them.
    try {
        kovra::forceAllWritten();
    } catch (const std::exception &e) {
        // The rows stay as written; the watermark stays too, so the next pull brings them again.
        qCWarning(lcSync).noquote() << "the pulled" << steps.type << "rows could not be put on the disk:" << e.what();
        tellStatus(_tr("⚠️ تعذّر تثبيت السجلات المسحوبة على القرص، فلم تتقدّم نقطة المزامنة وستُسحب من "
                       "جديد: "
                       "%1",
                       "⚠️ The pulled records could not be put on the disk, so the sync point stays and they are "
                       "pulled again: %1")
                       .arg(QString::fromUtf8(e.what())),
                   QStringLiteral("warning"));
        co_return -1;
    }
    storeWatermark(client, pulled);
    co_return applied;
}

// Works on a copy and leaves downloads, syncSwitch and clashReport as given. The queue,
// acknowledgements and status may still be null afterwards, which is why their uses are guarded;
// the database is used without such a test.
SyncApplyEnv SyncApplyEnv::resolved() const
{
    SyncApplyEnv env = *this;
    if (!env.database)
        env.database = &DatabaseService::instance();
    if (!env.queue)
        env.queue = SyncQueueService::instance();
    if (!env.acknowledgements)
        env.acknowledgements = SyncStateService::instance();
    if (!env.status)
        env.status = &Neighbours::systemStatus();
    return env;
}

PullApplyService::PullApplyService(SyncApplyEnv env) : _env(env.resolved())
{
    // The fallback switch is owned here, while _env.syncSwitch is a plain pointer to it; a switch
    // passed in stays the caller's.
    if (!_env.syncSwitch) {
        _ownSwitch = std::make_unique<SyncSettingsService>(AppContext::current().settings());
        _env.syncSwitch = _ownSwitch.get();
    }
}

PullApplyService::~PullApplyService() = default;

void PullApplyService::tellStatus(const QString &message, const QString &level) const
{
    if (_env.status)
        startDetached(_env.status->addEvent(QStringLiteral("sync"), message, QStringLiteral("auto"), level),
                      QStringLiteral("sync status line"));
}

void PullApplyService::tellRefused(const QString &type, const SyncPullResult &pulled) const
{
    for (const RefusedRow &refused : pulled.refused) {
        // The log line has the whole record id, while the status line is cut to 64 characters
        // because the id comes from the server.
        qCWarning(lcSync).noquote() << "a pulled row is refused:" << type << refused.recordId << refused.why;
        tellStatus(
            QStringLiteral(
                "⚠️ رُفض سجل من السيرفر (%1 %2) لأن رقم إصداره غير صالح، "
                "ولم "
                "يُطبَّق")
                .arg(type, refused.recordId.left(64)),
            QStringLiteral("warning"));
    }
}

bool PullApplyService::lacksRecordId(const SyncRecord &row, const QString &what)
{
    if (!row.recordId.isEmpty())
        return false;
    qCDebug(lcSync).noquote() << QStringLiteral(
                                     "⚠️ تم تجاهل سجل بلا معرّف من السيرفر: ") +
                                     what;
    return true;
}

bool PullApplyService::stillFor(SyncClient &client, const SyncPullResult &pulled)
{
    // Compares the user id the pull was made for with the client's current one, so it must be
    // asked again after every wait.
    if (client.effectiveUserId() == pulled.effectiveUserId)
        return true;
    qCDebug(lcSync) << "the user or workspace changed during a pull; its rows wait for that owner's next pull";
    return false;
}

bool PullApplyService::queueHolds(const QString &type, const QString &recordId)
{
    return _env.queue && _env.queue->hasPendingFor(type, recordId);
}

std::optional<kovra::Value::Map> PullApplyService::queuedBase(const QString &type, const QString &recordId)
{
    // No queue and no kept base give the same empty answer, and serverRowOver then lets the
    // server's version stand whole.
    return _env.queue ? _env.queue->baseOf(type, recordId) : std::nullopt;
}

void PullApplyService::forgetBase(const QString &type, const QString &recordId)
{
    if (_env.queue)
        _env.queue->forgetBase(type, recordId);
}

QSet<QString> PullApplyService::restoredWaiting(const QString &type)
{
    return _env.queue ? _env.queue->restoredPendingIds(type) : QSet<QString>();
}

std::optional<QString> watermarkRefusal(const QString &serverTime, const std::optional<QString> &last,
                                        const QDateTime &now)
{
    if (SyncClient::farAhead(serverTime, now))
        return QStringLiteral("أبعد من يوم عن ساعة هذا الجهاز");
    const auto time = SyncClient::_parseServerDate(serverTime);
    const auto before = last && !SyncClient::farAhead(*last, now) ? SyncClient::_parseServerDate(*last) : std::nullopt;
    // The comparison is strict: with a last point of 10:00, a server time of 09:59 is refused and
    // 10:00 is taken again. If either time does not parse, the order is not tested.
    if (time && before && *time < *before)
        return QStringLiteral("أقدم من آخر نقطة مزامنة (%1)").arg(*last);
    return std::nullopt;
}

void PullApplyService::storeWatermark(SyncClient &client, const SyncPullResult &pulled) const
{
    // One reading of the clock serves both the refusal test and the log line, so they cannot
    // disagree.
    const QDateTime now = client.clock().now();
    // Told before the early return below, so the person hears of the full pull even when the
    // answer brought no server time.
    if (pulled.setAsideWatermark) {
        tellStatus(QStringLiteral("⚠️ نقطة المزامنة المحفوظة (%1) أبعد من يوم عن ساعة هذا "
                                  "الجهاز، "
                                  "فطُلبت "
                                  "كل "
                                  "السجلات "
                                  "من السيرفر")
                       .arg(pulled.setAsideWatermark->left(40)),
                   QStringLiteral("warning"));
    }
    if (!pulled.serverTime || pulled.serverTime->isEmpty())
        return;
    const auto last = client.getLastSyncTime(pulled.effectiveUserId);
    if (const auto refused = watermarkRefusal(*pulled.serverTime, last, now)) {
        // Taken, a time far ahead would make the pulls after it skip every change made before it.
        qCWarning(lcSync).noquote() << "the server's time is not taken as the watermark:" << *pulled.serverTime
                                    << "clock" << now.toString(Qt::ISODate) << "last" << last.value_or(QString());
        tellStatus(QStringLiteral(
                       "⚠️ لم يُعتمد وقت السيرفر (%1) نقطةً للمزامنة لأنه %2؛ "
                       "بقيت "
                       "النقطة "
                       "السابقة")
                       .arg(pulled.serverTime->left(40), *refused),
                   QStringLiteral("warning"));
        return;
    }
    // Stored under the user the pull was for, the same id the last time was read with, so one
    // user's point never overwrites another's.
    client.setLastSyncTime(*pulled.serverTime, pulled.effectiveUserId);
}

bool PullApplyService::syncOn()
{
    return _env.syncSwitch->isSyncEnabled();
}

template <> kovra::Value::Map withDerivedFields<AccountModel>(kovra::Value::Map merged)
{
    // Merging field by field can combine items from both sides, so the totals are worked out again
    // from the merged items.
    return AccountModel::withItemTotals(std::move(merged));
}

// Deletion outranks version: a local record deleted at version 5 beats a live server row at
// version 9. When both or neither are deleted, the versions decide, and equal versions give no
// answer.
std::optional<bool> serverWinsByDeletionOrVersion(const SyncRecord &local, const SyncRecord &server)
{
    if (server.deletedAt && !local.deletedAt)
        return true;
    if (local.deletedAt && !server.deletedAt)
        return false;
    if (server.rowVersion != local.rowVersion)
        return server.rowVersion > local.rowVersion;
    return std::nullopt;
}

bool serverRowWins(const SyncRecord &local, const SyncRecord &server)
{
    // Device clocks decide nothing: at one version the server's row is the record as the server holds
    // it, and a change this device has not sent yet is put together with it.
    return serverWinsByDeletionOrVersion(local, server).value_or(true);
}

} // namespace orlumo
