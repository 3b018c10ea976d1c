#pragma once

#include <QString>

namespace orlumo::import_errors {

// Reading runs on a worker thread while the window thread may switch the language, so the
// messages of a reading are made in the language code ("ar" or "en") taken when it started.
QString inLanguage(const QString &language, const char *arabic, const char *english);

// Messages for files that break the caps on what an import may read.
QString fileTooLarge(const QString &language, qint64 maxBytes);
QString tooManyRows(const QString &language, int maxRows);
QString tooManyCells(const QString &language, qint64 maxCells);
QString cellTooLong(const QString &language, int maxChars);
QString tooMuchText(const QString &language, qint64 maxChars);

} // namespace orlumo::import_errors
