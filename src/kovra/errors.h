#pragma once

// The errors the engine throws.
#include "kovra/util/errors.h"
