#pragma once
#include "models/g.h"
