#pragma once
#include "services/sync/b.h"
