#include "utils/heap_steps.h"

#include <malloc.h>

namespace orlumo {

namespace {
constexpr int kLargeStep = 32 << 20;
constexpr int kUsualStep = 128 << 10; // the allocator's own default
} // namespace

void growHeapsInLargeSteps()
{
    mallopt(M_TOP_PAD, kLargeStep);
}

void growHeapsInUsualSteps()
{
    mallopt(M_TOP_PAD, kUsualStep);
    malloc_trim(0);
}

} // namespace orlumo
