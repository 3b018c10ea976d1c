#pragma once
// Small building blocks for "wait for A, then B" on the window thread.
//
// g++ 12 destroys a braced temporary or a lambda that is created inside a co_await expression
// twice (shared pointers in it lose a reference too many). Build such objects first and await
// the named result: `auto step = run([s] {...}); co_await std::move(step);`.
//
// QCoro's Task<T> moves from whatever lvalue is co_returned: `co_return _member;` empties the member.
// Copy it into a local first.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class Clock;

// The text of a caught exception, for logs and status events.
QString exceptionText(const std::exception_ptr &error);

struct LatchState {
    bool done = false;
    std::vector<std::function<void()>> waiters;
};

// Something that happens once; any number of coroutines may wait for it, before or after.
class Latch {
public:
    bool isSet() const { return _state->done; }
    // Resumes every waiter, in the order they started waiting.
    void set();

    struct Awaiter {
        std::shared_ptr<LatchState> state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() const { return Awaiter{_state}; }

    // Waits until the latch is set or ms have passed on clock, whichever comes first;
    // true when the latch was set.
    QCoro::Task<bool> waitAtMost(Clock &clock, qint64 ms) const;

private:
    std::shared_ptr<LatchState> _state = std::make_shared<LatchState>();
};

// Resumes once future has finished; never when context is destroyed first (the wait dies with it).
// It holds a reference to the future: await it by name, never as a braced temporary.
struct TiedFuture {
    QFuture<void> future;
    QObject *context;
    bool await_ready() const noexcept { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto *watcher = new QFutureWatcher<void>(context);
        QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, h] {
            watcher->deleteLater();
            h.resume();
        });
        watcher->setFuture(future);
    }
    void await_resume() const noexcept {}
};

// Waits for something that answers once through a callback (a dialog, a picker): start is handed
// the function to answer with. Await it by name, as above:
// `CallbackAwaiter<bool> asking{[&](auto done) { show(..., std::move(done)); }}; co_await asking;`.
template <typename T> class CallbackAwaiter {
public:
    using Answer = std::function<void(T)>;
    explicit CallbackAwaiter(std::function<void(Answer)> start) : _start(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        _start([result = _result, h](T value) {
            *result = std::move(value);
            h.resume();
        });
    }
    T await_resume() { return std::move(**_result); }

private:
    std::function<void(Answer)> _start;
    std::shared_ptr<std::optional<T>> _result = std::make_shared<std::optional<T>>();
};

// Runs jobs strictly one after another in the order queued. A job's failure does not stop the
// next one and reaches only the caller that queued it.
class SerialChain {
public:
    QCoro::Task<> enqueue(std::function<QCoro::Task<>()> job);

private:
    std::shared_ptr<Latch> _last;
};

// Starts task without anybody waiting for it; a failure is written to the log with what.
void startDetached(QCoro::Task<> task, QString what);

} // namespace orlumo
