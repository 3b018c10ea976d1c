#include "utils/heap_steps.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace orlumo {

#ifdef __GLIBC__
namespace {
constexpr int kLargeStep = 32 << 20;
constexpr int kUsualStep = 128 << 10; // the allocator's own default
} // namespace
#endif

// Other allocators have their own ways: nothing is asked of them.
void growHeapsInLargeSteps()
{
#ifdef __GLIBC__
    mallopt(M_TOP_PAD, kLargeStep);
#endif
}

void growHeapsInUsualSteps()
{
#ifdef __GLIBC__
    mallopt(M_TOP_PAD, kUsualStep);
    malloc_trim(0);
#endif
}

} // namespace orlumo
