#pragma once

#include "kovra/value.h"

namespace orlumo::record_fields {

// Whether value is a list of any kind: a plain list or one of the typed lists JSON and box reads give.
bool isAnyList(const kovra::Value &value);

} // namespace orlumo::record_fields
