#pragma once
// Waits on the clock that end with their owner (a service) instead of outliving it.

#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <memory>

namespace orlumo {

class Clock;

// Thrown into a coroutine of an owner that has gone: it unwinds the coroutine, so its frame is freed,
// without running any more of it against the owner.
struct OwnerGone : std::exception {
    const char *what() const noexcept override { return "its owner has gone"; }
};

// The waits on the clock of one owner. A coroutine parked in a wait whose wake-up the clock drops when the
// owner goes would stay suspended for ever, and its frame, with everything awaiting it, would never be
// freed: end() resumes every parked wait at once with OwnerGone, and later waits throw it straight away.
// Before awaiting anything the owner does not hold (a push on the network), a coroutine takes life() and
// checks it afterwards: the owner may be gone by the time that resumes it.
class OwnedWaits {
    struct State;

public:
    explicit OwnedWaits(Clock &clock);
    ~OwnedWaits();
    OwnedWaits(const OwnedWaits &) = delete;
    OwnedWaits &operator=(const OwnedWaits &) = delete;

    class Life {
    public:
        // Throws OwnerGone once the owner has ended its waits.
        void check() const;

    private:
        friend class OwnedWaits;
        std::weak_ptr<const State> _state;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        qint64 ms;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const;
    };

    // Resumes after ms of clock time. Await it by name: `auto w = waits.wait(ms); co_await w;`.
    Awaiter wait(qint64 ms) const { return Awaiter{_state, ms}; }
    Life life() const;
    bool ended() const;
    // The owner is going: called first in its destructor, while what its coroutines unwind through is whole.
    void end();

private:
    std::shared_ptr<State> _state;
};

} // namespace orlumo
