#pragma once

// The values a box stores and the keys it stores them under.
#include "kovra/util/key.h"
#include "kovra/util/value.h"
