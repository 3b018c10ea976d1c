/*
 * Ties coroutines waiting on the clock to the life of their owner. Awaiting parks the coroutine's
 * handle under an id and schedules a timer that takes it out and resumes it; end() empties the
 * same map, cancels the timers and resumes the coroutines itself. The shared State carries the
 * ended flag, which await_resume() and Life::check() turn into OwnerGone.
 */
#include "utils/owned_waits.h"

#include "utils/clock.h"

#include <map>
#include <utility>

namespace orlumo {

struct OwnedWaits::State {
    Clock *clock;
    bool ended = false;
    int nextId = 1;
    struct Parked {
        std::coroutine_handle<> handle;
        int timerId;
    };
    // Holds just the coroutines still suspended; whoever resumes one takes it out first, so no
    // handle is resumed twice.
    std::map<int, Parked> parked;
};

OwnedWaits::OwnedWaits(Clock &clock) : _state(std::make_shared<State>())
{
    _state->clock = &clock;
}

OwnedWaits::~OwnedWaits()
{
    end();
}

bool OwnedWaits::ended() const
{
    return _state->ended;
}

OwnedWaits::Life OwnedWaits::life() const
{
    Life life;
    life._state = _state;
    return life;
}

void OwnedWaits::Life::check() const
{
    const auto state = _state.lock();
    if (!state || state->ended)
        throw OwnerGone();
}

void OwnedWaits::end()
{
    if (_state->ended)
        return;
    // Set before anything is resumed, because await_resume() reads it to decide whether to throw.
    _state->ended = true;
    // The map is moved out first: coroutines resumed below must not change the one being walked.
    const auto parked = std::exchange(_state->parked, {});
    for (const auto &[id, p] : parked)
        _state->clock->cancel(p.timerId);
    // Each throws OwnerGone from where it waited; a wait it makes while unwinding throws at once.
    for (const auto &[id, p] : parked)
        p.handle.resume();
}

bool OwnedWaits::Awaiter::await_ready() const noexcept
{
    return state->ended;
}

void OwnedWaits::Awaiter::await_suspend(std::coroutine_handle<> h)
{
    const int id = state->nextId++;
    const std::weak_ptr<State> weak = state;
    // The weak pointer keeps a pending timer from holding State alive.
    const int timerId = state->clock->schedule(ms, nullptr, [weak, id] {
        const auto s = weak.lock();
        if (!s)
            return;
        const auto it = s->parked.find(id);
        if (it == s->parked.end())
            return;
        const std::coroutine_handle<> handle = it->second.handle;
        s->parked.erase(it);
        handle.resume();
    });
    state->parked.emplace(id, State::Parked{h, timerId});
}

void OwnedWaits::Awaiter::await_resume() const
{
    if (state->ended)
        throw OwnerGone();
}

} // namespace orlumo
