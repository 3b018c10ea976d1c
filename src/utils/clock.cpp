/*
 * Two clocks behind one interface: one arms a QTimer for each call, the other keeps a table of due
 * times that only advance() works through. Both hand out growing ids, drop a call whose context is
 * gone, and forget a one-shot timer before running it. A coroutine's wait() is a one-shot timer
 * without a context that resumes it.
 */
#include "utils/clock.h"

#include <QTimer>

#include <algorithm>
#include <limits>

#include <coroutine>

namespace orlumo {

namespace {
struct WaitAwaiter {
    Clock *clock;
    qint64 ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { clock->schedule(ms, nullptr, [h] { h.resume(); }); }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<> Clock::wait(qint64 ms) { co_await WaitAwaiter{this, ms}; }

int SystemClock::schedule(qint64 ms, QObject *context, Callback fn, bool repeating)
{
    const int id = _nextId++;
    auto *timer = new QTimer(this);
    timer->setSingleShot(!repeating);
    timer->setTimerType(Qt::CoarseTimer);
    // QTimer takes an int: a negative wait becomes 0, and one too long for an int is cut to the
    // largest.
    timer->setInterval(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    const bool hasContext = context != nullptr;
    QPointer<QObject> ctx(context);
    connect(timer, &QTimer::timeout, this, [this, id, timer, repeating, hasContext, ctx, fn = std::move(fn)] {
        if (!repeating) {
            // Forgotten before fn runs, so cancelling its own id from inside fn does nothing.
            _timers.erase(id);
            timer->deleteLater();
        }
        if (hasContext && ctx.isNull()) {
            cancel(id);
            return;
        }
        fn();
    });
    if (context)
        connect(context, &QObject::destroyed, this, [this, id] { cancel(id); });
    _timers[id] = timer;
    timer->start();
    return id;
}

void SystemClock::cancel(int id)
{
    auto it = _timers.find(id);
    if (it == _timers.end())
        return;
    // Deleted later because a repeating timer may be cancelled from its own callback, which is
    // still running then.
    it->second->deleteLater();
    static_cast<QTimer *>(it->second)->stop();
    _timers.erase(it);
}

ManualClock::ManualClock(QDateTime start) : _now(std::move(start)) {}

int ManualClock::schedule(qint64 ms, QObject *context, Callback fn, bool repeating)
{
    const int id = _nextId++;
    ms = std::max<qint64>(ms, 0);
    _pending[id] = Pending{_now.toMSecsSinceEpoch() + ms, ms, repeating, context != nullptr, QPointer<QObject>(context),
                           std::move(fn)};
    return id;
}

void ManualClock::cancel(int id) { _pending.erase(id); }

void ManualClock::advance(qint64 ms)
{
    const qint64 target = _now.toMSecsSinceEpoch() + std::max<qint64>(ms, 0);
    for (;;) {
        // Earliest due first; ties in the order they were armed (ids grow).
        auto next = _pending.end();
        for (auto it = _pending.begin(); it != _pending.end(); ++it) {
            // The strict comparison keeps the lower id when two are due together.
            if (it->second.dueMs <= target && (next == _pending.end() || it->second.dueMs < next->second.dueMs))
                next = it;
        }
        if (next == _pending.end())
            break;
        const int id = next->first;
        // A copy, since fn may cancel its own entry while it runs.
        Pending p = next->second;
        if (p.dueMs > _now.toMSecsSinceEpoch())
            _now = QDateTime::fromMSecsSinceEpoch(p.dueMs, _now.timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
        // Armed again before fn runs, so fn can cancel it. Every 100 ms, advance(250) fires at 100
        // and 200 and leaves 300 pending. An interval of 0 steps by 1, or the loop would never
        // pass target.
        if (p.repeating)
            next->second.dueMs += std::max<qint64>(p.intervalMs, 1);
        else
            _pending.erase(next);
        if (p.hasContext && p.context.isNull()) {
            _pending.erase(id);
            continue;
        }
        p.fn();
    }
    _now = QDateTime::fromMSecsSinceEpoch(target, _now.timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
}

} // namespace orlumo
