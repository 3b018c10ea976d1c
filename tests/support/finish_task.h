#pragma once
// Runs a coroutine to its end on the event loop (work on the pool reports back through it) and gives
// its value, rethrowing its error; a test fails when it has not ended within ms of real time.

#include "support/fixture.h"
#include "utils/app_context.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo::test {

// The clocks of the homes a test has open beside the current context (a fixture's own offices): a
// wait gives them their turns too.
inline std::vector<ManualClock *> &homeClocks()
{
    static std::vector<ManualClock *> clocks;
    return clocks;
}

// A home's clock given turns while it lives.
class HomeClockTurns {
public:
    explicit HomeClockTurns(ManualClock *clock) : _clock(clock) { homeClocks().push_back(clock); }
    ~HomeClockTurns() { std::erase(homeClocks(), _clock); }
    HomeClockTurns(const HomeClockTurns &) = delete;
    HomeClockTurns &operator=(const HomeClockTurns &) = delete;

private:
    ManualClock *_clock;
};

// One turn of every set clock: the current context's and the open homes'.
inline void giveClocksTheirTurns()
{
    if (auto *clock = dynamic_cast<ManualClock *>(&AppContext::current().clock()))
        clock->advance(0);
    for (ManualClock *clock : homeClocks())
        clock->advance(0);
}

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
    EXPECT_TRUE(OrlumoTest::waitUntil(
        [&] {
            if (!state->done)
                giveClocksTheirTurns();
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
