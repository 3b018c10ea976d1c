#pragma once

#include "services/status/system_status_service.h"
#include "support/fixture.h"

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orlumo::test {

// Runs a task to its end (the status log never waits on anything but the settings store) and gives its
// value; a failure is rethrown.
template <typename T> T finish(QCoro::Task<T> task)
{
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    OrlumoTest::waitUntil([&] { return state->done; });
    if (state->error)
        std::rethrow_exception(state->error);
    if (!state->done)
        throw std::runtime_error("the task did not finish");
    return std::move(*state->value);
}

void finish(QCoro::Task<> task);

class StatusTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        status = std::make_unique<SystemStatusService>(ctx());
    }

    // A stored JSON text setting, parsed keeping key order; null when missing.
    nlohmann::ordered_json storedJson(const QString &key);
    std::vector<QString> storedMessages();
    void addEvents(int count, const QString &category = QStringLiteral("sync"));

    std::unique_ptr<SystemStatusService> status;
};

} // namespace orlumo::test
