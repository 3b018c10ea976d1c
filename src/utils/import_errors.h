#pragma once

#include <QString>

namespace orlumo::import_errors {

// Messages for files that break the caps on what an import may read.
QString fileTooLarge(qint64 maxBytes);
QString tooManyRows(int maxRows);
QString tooManyCells(qint64 maxCells);
QString cellTooLong(int maxChars);
QString tooMuchText(qint64 maxChars);

} // namespace orlumo::import_errors
