/*
 * Builds the texts shown when an import breaks one of its caps. Each builder passes its Arabic and
 * English wording through inLanguage() and puts the cap in place of %1. The language is a
 * parameter throughout, so no text depends on a setting that could change during the reading.
 */
#include "utils/import_errors.h"

namespace orlumo::import_errors {

QString inLanguage(const QString &language, const char *arabic, const char *english)
{
    // An exact match with "ar" picks Arabic; other codes, the empty one included, give English.
    return QString::fromUtf8(language == QLatin1String("ar") ? arabic : english);
}

QString fileTooLarge(const QString &language, qint64 maxBytes)
{
    // Whole megabytes, rounded down: 10485760 bytes give 10, 1500000 give 1.
    return inLanguage(language, "الملف أكبر من الحد المسموح (%1 ميغابايت)", "The file is larger than the allowed %1 MB")
        .arg(maxBytes / (1024 * 1024));
}

QString tooManyRows(const QString &language, int maxRows)
{
    return inLanguage(language, "الملف يحتوي أكثر من %1 صف", "The file has more than %1 rows").arg(maxRows);
}

QString tooManyCells(const QString &language, qint64 maxCells)
{
    return inLanguage(language, "الملف يحتوي خلايا أكثر من الحد المسموح (%1)",
                      "The file has more cells than allowed (%1)")
        .arg(maxCells);
}

QString cellTooLong(const QString &language, int maxChars)
{
    return inLanguage(language, "الملف يحتوي خلية أطول من الحد المسموح (%1 حرف)",
                      "The file has a cell longer than allowed (%1 characters)")
        .arg(maxChars);
}

QString tooMuchText(const QString &language, qint64 maxChars)
{
    return inLanguage(language, "الملف يحتوي نصاً أكثر من الحد المسموح (%1 حرف)",
                      "The file holds more text than allowed (%1 characters)")
        .arg(maxChars);
}

} // namespace orlumo::import_errors
