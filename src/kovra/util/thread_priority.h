#pragma once

namespace kovra {

// Lowers the calling thread's scheduling priority below normal, once; a thread cannot raise it again.
// Background threads (the engine's decoding helpers, the application's work pool) use it, so that on
// busy processors the window's thread is served first.
void lowerCurrentThreadPriority();

} // namespace kovra
