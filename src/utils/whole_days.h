#pragma once

#include "kovra/value.h"

#include <optional>

namespace orlumo {

// Whole days from now to date: the difference in microseconds over one day, the fraction dropped
// toward zero. A date less than a day past counts 0, one 25 hours past -1. The due-date centre, the
// expiry alerts and the open-items count all count with this one rule.
qint64 wholeDaysUntil(const kovra::DateTime &date, const kovra::DateTime &now);

// A stored expiry or due date: a date value as it is, text read as ISO-8601 (local time without a
// zone). Nothing for a missing value, empty text or text that is no date.
std::optional<kovra::DateTime> readStoredDate(const kovra::Value &value);

// A worker document's date: expiryDate, or expiry when that is missing.
const kovra::Value &workerDocumentDate(const kovra::Value::Map &doc);

} // namespace orlumo
