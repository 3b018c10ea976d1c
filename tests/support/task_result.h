#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>

namespace orlumo::test {

// What became of a started coroutine that nobody awaits: whether it ended, and its error text.
struct TaskResult {
    bool done = false;
    QString error;
};

inline std::shared_ptr<TaskResult> trackTask(QCoro::Task<> task)
{
    auto result = std::make_shared<TaskResult>();
    [](QCoro::Task<> t, std::shared_ptr<TaskResult> r) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            r->error = QString::fromUtf8(e.what());
        }
        r->done = true;
    }(std::move(task), result);
    return result;
}

} // namespace orlumo::test
