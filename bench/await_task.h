#pragma once
// Runs a coroutine to its end on the event loop, for benchmarks that drive the services.

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <optional>

namespace qt_bench {

template <typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> out;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T> *o, bool *d) -> QCoro::Task<> {
        o->emplace(co_await std::move(t));
        *d = true;
    }(std::move(task), &out, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return std::move(*out);
}

inline void awaitVoid(QCoro::Task<> task)
{
    await([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

} // namespace qt_bench
