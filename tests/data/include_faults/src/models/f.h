#pragma once
#include "services/sync/c.h"
