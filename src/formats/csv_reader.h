#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace orlumo {

// A small CSV reader for files people save from spreadsheets: UTF-8 (a byte-order
// mark is skipped, malformed bytes become U+FFFD), double quotes with "" for a
// quote, fields kept as text, the separator named by a first line "sep=X" or
// else guessed among , ; tab and |, lines ending in CR LF, CR or LF.
class CsvReader {
public:
    struct Result {
        QList<QStringList> rows; // untrimmed fields; rows whose fields are all empty are left out
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // Errors are worded in language ("ar" or "en"); it may run on any thread.
    static Result parse(const QByteArray &bytes, int maxRows, qint64 maxCells, const QString &language,
                        const std::function<void(int percent)> &progress = {});

    // The separator among , ; tab and | that occurs most often and most evenly
    // over the first ten lines (outside quotes); a comma when none occurs.
    static QChar detectSeparator(QStringView text);
};

} // namespace orlumo
