/*
 * Waits here rest on a shared latch state: a waiter leaves its resume in the list, and set() runs
 * the list within its own call. The timed wait hands one resume to both the latch and a clock, and
 * whichever runs it first wins. The job chain links jobs by latches. Nothing locks, so a latch and
 * its waiters belong on one thread.
 */
#include "utils/async_steps.h"

#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/owned_waits.h"

#include <utility>

namespace orlumo {

QString exceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void Latch::set()
{
    if (_state->done)
        return;
    _state->done = true;
    // The list is emptied before the first resume, so a resumed waiter cannot change the list
    // being walked.
    for (auto &resume : std::exchange(_state->waiters, {}))
        resume();
}

bool Latch::Awaiter::await_ready() const noexcept
{
    return state->done;
}

void Latch::Awaiter::await_suspend(std::coroutine_handle<> h)
{
    state->waiters.push_back([h] { h.resume(); });
}

namespace {

// Resumed by whichever comes first, the latch or the clock; the other finds it taken.
struct TimedAwaiter {
    std::shared_ptr<LatchState> state;
    Clock *clock;
    qint64 ms;
    std::shared_ptr<bool> taken = std::make_shared<bool>(false);
    int timerId = -1;

    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto take = [taken = taken, h] {
            if (*taken)
                return;
            *taken = true;
            h.resume();
        };
        // After a timeout this entry stays in the latch's list; the shared flag keeps a later
        // set() from resuming the coroutine again.
        state->waiters.push_back(take);
        timerId = clock->schedule(ms, nullptr, take);
    }
    bool await_resume()
    {
        if (state->done && timerId >= 0)
            clock->cancel(timerId);
        return state->done;
    }
};

} // namespace

QCoro::Task<bool> Latch::waitAtMost(Clock &clock, qint64 ms) const
{
    // A named awaiter: g++ 12 destroys a braced temporary inside co_await twice.
    TimedAwaiter awaiter{_state, &clock, ms};
    const bool done = co_await awaiter;
    co_return done;
}

QCoro::Task<> SerialChain::enqueue(std::function<QCoro::Task<>()> job)
{
    std::shared_ptr<Latch> previous = _last;
    auto own = std::make_shared<Latch>();
    // Becomes the tail before the first suspension, so jobs queued meanwhile line up behind it:
    // with A running, B waits on A's latch and C on B's.
    _last = own;
    if (previous)
        co_await *previous;
    std::exception_ptr failure;
    try {
        co_await job();
    } catch (...) {
        failure = std::current_exception();
    }
    // Set after a failure too, and before the rethrow, or the jobs behind would wait forever.
    own->set();
    if (failure)
        std::rethrow_exception(failure);
}

void startDetached(QCoro::Task<> task, QString what)
{
    [](QCoro::Task<> t, QString label) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const OwnerGone &) {
            qCDebug(lcApp).noquote() << label + QStringLiteral(": ended with its owner");
        } catch (...) {
            qCWarning(lcApp).noquote() << label + QStringLiteral(": ") + exceptionText(std::current_exception());
        }
    }(std::move(task), std::move(what));
}

} // namespace orlumo
