#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>

namespace orlumo {

// The one source of time. Services read "now" and arm their waits here, so tests
// move time forward instead of sleeping.
class Clock : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    virtual QDateTime now() const = 0;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // Runs fn once after ms (or every ms when repeating). When a context is given
    // the call is dropped once the context is destroyed. Returns an id for cancel().
    virtual int schedule(qint64 ms, QObject *context, Callback fn, bool repeating = false) = 0;
    int scheduleRepeating(qint64 ms, QObject *context, Callback fn) { return schedule(ms, context, std::move(fn), true); }
    virtual void cancel(int id) = 0;

    // co_await clock.wait(ms): resumes on the thread's event loop after ms.
    QCoro::Task<> wait(qint64 ms);
};

class SystemClock final : public Clock {
    Q_OBJECT
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    int schedule(qint64 ms, QObject *context, Callback fn, bool repeating = false) override;
    void cancel(int id) override;

private:
    int _nextId = 1;
    std::map<int, QObject *> _timers;
};

// A clock that stands still until advanced; timers fire in due order during advance().
class ManualClock final : public Clock {
    Q_OBJECT
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0)));

    QDateTime now() const override { return _now; }
    void setNow(const QDateTime &t) { _now = t; }
    // Moves time forward by ms, firing every timer that falls due on the way (also for ms == 0).
    void advance(qint64 ms);
    int schedule(qint64 ms, QObject *context, Callback fn, bool repeating = false) override;
    void cancel(int id) override;
    int pendingCount() const { return int(_pending.size()); }

private:
    struct Pending {
        qint64 dueMs;
        qint64 intervalMs;
        bool repeating;
        bool hasContext;
        QPointer<QObject> context;
        Callback fn;
    };
    QDateTime _now;
    int _nextId = 1;
    std::map<int, Pending> _pending;
};

} // namespace orlumo
