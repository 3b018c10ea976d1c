#include "utils/import_errors.h"

#include "utils/text.h"

namespace orlumo::import_errors {

QString fileTooLarge(qint64 maxBytes)
{
    return _tr("الملف أكبر من الحد المسموح (%1 ميغابايت)", "The file is larger than the allowed %1 MB")
        .arg(maxBytes / (1024 * 1024));
}

QString tooManyRows(int maxRows)
{
    return _tr("الملف يحتوي أكثر من %1 صف", "The file has more than %1 rows").arg(maxRows);
}

QString tooManyCells(qint64 maxCells)
{
    return _tr("الملف يحتوي خلايا أكثر من الحد المسموح (%1)", "The file has more cells than allowed (%1)")
        .arg(maxCells);
}

QString cellTooLong(int maxChars)
{
    return _tr("الملف يحتوي خلية أطول من الحد المسموح (%1 حرف)", "The file has a cell longer than allowed (%1 characters)")
        .arg(maxChars);
}

QString tooMuchText(qint64 maxChars)
{
    return _tr("الملف يحتوي نصاً أكثر من الحد المسموح (%1 حرف)", "The file holds more text than allowed (%1 characters)")
        .arg(maxChars);
}

} // namespace orlumo::import_errors
