#pragma once
#include "services/sync/a.h"
