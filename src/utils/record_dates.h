#pragma once

#include "kovra/value.h"

#include <QStringView>

#include <optional>

namespace orlumo {

// Records keep their times as kovra::DateTime (microseconds, local or UTC) and write them as
// extended ISO-8601 text: local times without a suffix, UTC times with "Z".

// "2026-03-15", "2026-03-15T10:00", "2026-03-15 10:00:05.123456", "...Z", "...+03:00", "20260315T1000".
// An offset or "Z" gives a UTC time, no suffix a local one. Impossible dates give nothing.
std::optional<kovra::DateTime> parseIsoDateTime(QStringView text);

// The value must be text holding a date; otherwise kovra::TypeError (not text) or kovra::FormatError.
kovra::DateTime readDateStrict(const kovra::Value &value);
// The value's text form parsed the same way (a stored date value is taken as it is); nothing when unreadable.
std::optional<kovra::DateTime> readDateLenient(const kovra::Value &value);

// ISO text, or null for no date.
kovra::Value isoOrNull(const std::optional<kovra::DateTime> &date);

// The calendar day, in the machine's zone, of an instant: days since 1970-01-01 (negative before).
qint64 localDayOf(qint64 microsecondsSinceEpoch);

// The current local time of the application's clock.
kovra::DateTime nowDateTime();

} // namespace orlumo
