#include "utils/heap_steps.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace orlumo {

#ifdef __GLIBC__
namespace {
constexpr int kLargeStep = 32 << 20;
constexpr int kUsualStep = 128 << 10; // the allocator's own default
// Setting a step ends the allocator's own sizing of what it maps apart and when it trims: these are where
// that sizing settles for the lists the sections build (the due centre's tens of thousands of items).
constexpr int kMappedApartFrom = 4 << 20;
constexpr int kTrimFrom = 2 * kMappedApartFrom;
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
    mallopt(M_MMAP_THRESHOLD, kMappedApartFrom);
    mallopt(M_TRIM_THRESHOLD, kTrimFrom);
    malloc_trim(0);
#endif
}

void giveBackFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace orlumo
