#pragma once

#include <optional>

namespace orlumo {

// One creep of the loading ring while a step's task is still running (called every 120 ms):
// the ring moves 18 % of the way to the step's end, at least 0.004 and at most 0.02, and never
// past end - 0.005. Nothing when it is within 0.01 of the end already.
std::optional<double> creepLoadingProgress(double current, double start, double end);

} // namespace orlumo
