#pragma once
// Runs a coroutine to its end on the event loop, for benchmarks that drive the services.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>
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

// Runs the event loop until done() holds (or limitMs passes) and returns the milliseconds it took;
// longestGapMs, when given, takes the longest stretch the window thread went without a turn, if longer.
inline qint64 runUntil(const std::function<bool()> &done, qint64 *longestGapMs, qint64 limitMs = 60'000)
{
    QElapsedTimer sinceTick, all;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.elapsed());
        sinceTick.restart();
    });
    all.start();
    sinceTick.start();
    probe.start();
    while (!done() && all.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    longest = std::max(longest, sinceTick.elapsed());
    if (longestGapMs)
        *longestGapMs = std::max(*longestGapMs, longest);
    return all.elapsed();
}

} // namespace qt_bench
