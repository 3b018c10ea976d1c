#pragma once
// Lets whoever started a piece of work stop it: the work registers how it stops, and cancel() runs
// that once. A token made by default can never be cancelled, so the work need not prepare for it.

#include <functional>
#include <memory>
#include <vector>

namespace orlumo {

class CancelToken {
public:
    CancelToken() = default;
    // A token that cancel() can stop.
    static CancelToken create()
    {
        CancelToken token;
        token._state = std::make_shared<State>();
        return token;
    }

    bool canCancel() const { return _state != nullptr; }
    bool isCancelled() const { return _state && _state->cancelled; }
    // Runs every stop registered, once; later calls do nothing.
    void cancel() const
    {
        if (!_state || _state->cancelled)
            return;
        _state->cancelled = true;
        auto stops = std::move(_state->stops);
        for (auto &stop : stops)
            stop();
    }
    // stop runs when the token is cancelled, at once when it already is; never for a token that
    // cannot be cancelled.
    void onCancel(std::function<void()> stop) const
    {
        if (!_state)
            return;
        if (_state->cancelled)
            stop();
        else
            _state->stops.push_back(std::move(stop));
    }

private:
    struct State {
        bool cancelled = false;
        std::vector<std::function<void()>> stops;
    };
    std::shared_ptr<State> _state;
};

} // namespace orlumo
