#pragma once
// Opening a file that another process may hold for a moment: the box files of the record store and
// of the change queue are retried the same way.

#include "utils/async_steps.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>

namespace orlumo {

// Whether an error's text says another process holds the file.
bool isLockError(const QString &text);

// Resumes after ms of clock time; never when context is destroyed first.
struct TiedWait {
    Clock &clock;
    QObject *context;
    qint64 ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        clock.schedule(ms, context, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

// Runs open until it succeeds. A lock error is retried up to 5 tries in all, 200 ms times the try
// number apart; any other error, and the 5th lock error, is passed on. After a failed try,
// openedMeanwhile (when given) may still give a result that another caller opened.
template <typename T>
QCoro::Task<T> retryWhileLocked(Clock &clock, QObject *context, std::function<T()> open,
                                std::function<std::optional<T>()> openedMeanwhile = {})
{
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_return open();
        } catch (...) {
            failure = std::current_exception();
        }
        if (openedMeanwhile) {
            if (std::optional<T> opened = openedMeanwhile())
                co_return std::move(*opened);
        }
        if (!isLockError(exceptionText(failure)) || attempt == kAttempts)
            std::rethrow_exception(failure);
        co_await TiedWait{clock, context, attempt * 200};
    }
}

} // namespace orlumo
