#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

namespace orlumo {

// One cell of a worksheet as the workbook stores it.
struct XlsxCell {
    enum class Type { Empty, Text, Number, Boolean, Error, Date, Time };
    Type type = Type::Empty;
    QString text;      // Text, Error: as stored
    double number = 0; // Number; Date and Time keep their day serial here too
    bool boolean = false;
    QDate date; // Date: the cell's calendar day (its time of day dropped)
};

// Reads Office Open XML workbooks (.xlsx) over libzip and QXmlStreamReader. Texts come trimmed.
// Workbooks come from outside: every part has a size cap, rows and cells are
// capped, and a damaged archive or malformed XML gives an error, never a crash.
class XlsxReader {
public:
    struct Limits {
        qint64 maxPartBytes = 200ll * 1024 * 1024;
        int maxRows = 100000;
        qint64 maxCells = 3000000;
        int maxCellChars = 32767;         // a spreadsheet program's own limit for one cell
        qint64 maxTextChars = 64ll << 20; // all text of the sheet's cells together, shared strings per use
    };
    struct Result {
        QList<QList<XlsxCell>> rows; // of the first sheet, in workbook order, that has rows
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // Cells stand at the columns their references name; a row is as long as
    // its last cell. Rows without any cell element do not count. Errors are worded in
    // language ("ar" or "en"); it may run on any thread.
    static Result readFirstSheetWithRows(const QByteArray &bytes, const Limits &limits, const QString &language,
                                         const std::function<void(int percent)> &progress = {});

    // Zero-based column of a reference such as "AB12"; -1 when it has no column letters.
    static int columnOfReference(QStringView reference);
};

} // namespace orlumo
