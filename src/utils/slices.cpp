/*
 * Repeats step in time slices, awaiting the clock between them, until step returns true or
 * keepGoing false.
 */
#include "utils/slices.h"

#include "utils/clock.h"

#include <QElapsedTimer>

namespace orlumo {

QCoro::Task<bool> runInSlices(Clock &clock, qint64 sliceMs, std::function<bool()> step, std::function<bool()> keepGoing)
{
    for (;;) {
        QElapsedTimer slice;
        slice.start();
        // Even a sliceMs of 0 gets one step per slice.
        do {
            if (step())
                co_return true;
        } while (slice.elapsed() < sliceMs);
        auto turn = clock.wait(0);
        co_await std::move(turn);
        if (!keepGoing())
            co_return false;
    }
}

} // namespace orlumo
