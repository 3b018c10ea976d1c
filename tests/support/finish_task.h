#pragma once
// Runs a coroutine to its end on the event loop (work on the pool reports back through it) and gives
// its value, rethrowing its error; a test fails when it has not ended within ms of real time.

#include "support/fixture.h"
#include "utils/app_context.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace orlumo::test {

template <typename T> T finishTask(QCoro::Task<T> task, int ms = 60000)
{
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            s->value = co_await std::move(t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    // Long work gives the window turns as waits of 0 on the clock; a set clock gives them here too, as
    // the real one would, or work that takes longer on a slow machine would stop at its first turn.
    auto *clock = dynamic_cast<ManualClock *>(&AppContext::current().clock());
    EXPECT_TRUE(OrlumoTest::waitUntil(
        [&] {
            if (clock && !state->done)
                clock->advance(0);
            return state->done;
        },
        ms));
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(*state->value);
}

inline void finishTask(QCoro::Task<> task, int ms = 60000)
{
    finishTask(
        [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)),
        ms);
}

} // namespace orlumo::test
