#pragma once

#include "support/fixture.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace orlumo::test {

// Runs the event loop until task has produced its value (real I/O only, at most ms of real time);
// nothing when it did not finish in time.
template <typename T> std::optional<T> runTask(QCoro::Task<T> task, int ms = 15000)
{
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> r) -> QCoro::Task<> {
        *r = co_await std::move(t);
    }(std::move(task), result);
    OrlumoTest::waitUntil([&] { return result->has_value(); }, ms);
    return *result;
}

} // namespace orlumo::test
