#pragma once
// For command-line programs only: the window never waits like this (see async_steps.h).

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace orlumo {

// Runs a task to its end on this thread's event loop (the pool's results arrive through it) and
// returns its value; what it throws is thrown here.
template <typename T> T runToEnd(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    [](QCoro::Task<T> t, std::optional<T> &r, std::exception_ptr &e, QEventLoop &l) -> QCoro::Task<> {
        try {
            r = co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        l.quit();
    }(std::move(task), result, error, loop);
    if (!result && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace orlumo
