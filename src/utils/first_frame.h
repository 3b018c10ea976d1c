#pragma once

#include <QCoro/QCoroTask>

namespace orlumo {

class Clock;

// The first frame of the loading screen. Reading a large record store takes the window thread for a
// while; started before that frame, it would leave the window blank instead of showing the ring.
class FirstFrame {
public:
    // A loading screen was made and has not been drawn yet.
    static void expect();
    // It was drawn: everything waiting goes on.
    static void drawn();
    static bool isPending();
    // Returns at once unless a frame is pending; then waits for it, at most ms on clock.
    static QCoro::Task<> waitAtMost(Clock &clock, qint64 ms);
};

} // namespace orlumo
