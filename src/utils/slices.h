#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace orlumo {

class Clock;

// Long work on the window thread, cut into slices: step does one small piece and says whether the
// work is done; each time sliceMs have passed the event loop gets its turn (through clock), after
// which keepGoing decides whether to go on. True when the work was done, false when it was dropped.
QCoro::Task<bool> runInSlices(Clock &clock, qint64 sliceMs, std::function<bool()> step,
                              std::function<bool()> keepGoing);

} // namespace orlumo
