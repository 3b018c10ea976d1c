#pragma once
// How the allocator grows and gives back its heaps around start-up. Decoding a large office's records on
// several threads at once grows every thread's heap in small steps, and each step waits on the others'
// first touches of fresh memory: taken in large steps, the company box opens about a fifth sooner. Kept
// after loading, the large steps would hold some 10 MB more for the rest of the run.

namespace orlumo {

// Before anything is loaded: heaps grow, and are kept, in large steps.
void growHeapsInLargeSteps();
// Once loading has ended: back to the allocator's usual steps, and what is free is given back.
void growHeapsInUsualSteps();
// After a walk that decoded every company's workers for itself alone: the memory it let go is given back,
// since a walk frees it in scattered pieces the allocator would keep.
void giveBackFreeMemory();

} // namespace orlumo
