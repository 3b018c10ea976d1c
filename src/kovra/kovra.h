#pragma once

// The engine and its boxes: what code outside the engine opens, reads and writes records through.
#include "kovra/box/box_impl.h"
#include "kovra/box/kovra_impl.h"
