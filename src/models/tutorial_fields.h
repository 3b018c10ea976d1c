#pragma once
// The field-numbered layout the tutorial records share: a count byte, then (field number, tagged value)
// pairs. Reading keeps the last value of a repeated number and skips numbers the record does not have;
// a field without a value is null, which only the optional fields accept.

#include "kovra/adapters.h"
#include "kovra/value.h"

#include <QString>

#include <optional>
#include <vector>

namespace orlumo::tutorial_fields {

// The values of fields 0 to count - 1, as read; absent ones null.
std::vector<kovra::Value> readFields(kovra::BinaryReader &reader, int count);
void writeFields(kovra::BinaryWriter &writer, const std::vector<kovra::Value> &fields);

// Typed reads of one field; a value of another kind (or none) throws kovra::TypeError naming the field.
QString text(const kovra::Value &v, const char *field);
std::optional<QString> optionalText(const kovra::Value &v, const char *field);
QStringList textList(const kovra::Value &v, const char *field);
kovra::DateTime date(const kovra::Value &v, const char *field);
std::optional<kovra::DateTime> optionalDate(const kovra::Value &v, const char *field);
bool flag(const kovra::Value &v, const char *field);
qint64 integer(const kovra::Value &v, const char *field);
double real(const kovra::Value &v, const char *field);

kovra::Value orNull(const std::optional<QString> &text);
kovra::Value orNull(const std::optional<kovra::DateTime> &date);

// How long ago createdAt was at now, in whole units: "3 days ago" / "منذ 3 يوم", ..., "Just now" /
// "منذ لحظات" under a minute (and for a time after now).
QString ageText(const kovra::DateTime &createdAt, const kovra::DateTime &now, bool english);

} // namespace orlumo::tutorial_fields
