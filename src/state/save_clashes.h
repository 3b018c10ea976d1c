#pragma once
// What the person is told when two saves of one record changed the same field: which record, which
// fields, which value stood; and the status log's line that keeps the value that did not stand.

#include "models/field_merge.h"

#include <QString>

#include <vector>

namespace orlumo {

// The floating message, in the interface language.
QString saveClashesMessage(const SaveClashes &clashes);
// The status log's line (Arabic, as the log is): every field with the value kept and the one that did
// not stand. Login passwords are written as dots.
QString saveClashesLogLine(const SaveClashes &clashes);
// A field's name as the person knows it, in the interface language.
QString clashFieldLabel(const QString &type, const QString &field, bool arabic);
// Where a clash lies as the person knows it: the field, then the entry's name and its own field.
QString clashPlaceLabel(const QString &type, const QString &field, const QStringList &path, const QString &entryName,
                        bool arabic);
// A value as the log shows it: texts as they are, lists and maps as JSON with passwords hidden.
QString clashValueText(const kovra::Value &value);

} // namespace orlumo
