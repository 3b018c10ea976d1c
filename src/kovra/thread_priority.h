#pragma once

// Lowering a background thread's priority below the window's.
#include "kovra/util/thread_priority.h"
