#include "utils/loading_progress.h"

#include <algorithm>

namespace orlumo {

std::optional<double> creepLoadingProgress(double current, double start, double end)
{
    const double gap = std::clamp(end - current, 0.0, 1.0);
    if (gap <= 0.01)
        return std::nullopt;
    const double step = std::clamp(gap * 0.18, 0.004, 0.02);
    // std::clamp needs lo <= hi; a step whose end lies within 0.005 of its start stays at its start.
    const double next = std::clamp(current + step, start, std::max(start, end - 0.005));
    return std::clamp(next, 0.0, 1.0);
}

} // namespace orlumo
