#pragma once

#include "kovra/value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace orlumo {

class DatabaseService;

// One report line: column key to text. Every column of the report is present.
using ReportRow = QMap<QString, QString>;

// The sheet form of a report: header texts and each row's cells in the same column order.
struct ReportSheet {
    QStringList headers;
    QList<QStringList> rows;
};

// Turns the local records into the office's four reports ("companies", "documents", "accounts",
// "tasks"). Rows are built afresh on every call and nothing is written back. All texts are Arabic.
class ReportService {
public:
    static const QString kNoValue;       // "—"
    static const QString kPersonalScope; // the scope outside a shared workspace

    // Over DatabaseService::instance() as it stands at each call.
    static ReportService &instance();
    explicit ReportService(const DatabaseService *db = nullptr) : _db(db) {}

    QList<ReportRow> companiesRows() const;
    // Sorted by days left, smallest first.
    QList<ReportRow> documentsRows() const;
    QList<ReportRow> accountsRows() const;
    QList<ReportRow> tasksRows() const;

    // Nothing for an unknown key.
    std::optional<ReportSheet> sheetData(const QString &key) const;
    // The owner's name in a shared workspace (may be empty), otherwise the personal scope.
    static QString scope();

    // year-MM-dd from the date's own calendar fields; "—" for no date.
    static QString fmtDate(const std::optional<kovra::DateTime> &date);
    // Whole days from now to expiry, truncated toward zero.
    static qint64 daysLeft(const kovra::DateTime &expiry, const kovra::DateTime &now);
    // "منتهية" below 0, "قريبة من الانتهاء" for 0 to 30, "سارية" above 30.
    static QString statusWord(qint64 daysLeft);
    // A worker's expiry or a worker document's expiryDate: a date as it is, anything else read as
    // ISO text; nothing for null or unreadable text.
    static std::optional<kovra::DateTime> expiryOf(const kovra::Value &value);
    // The map elements of a worker's documents list; nothing when the value is no list.
    static std::vector<kovra::Value::Map> workerDocuments(const kovra::Value::Map &worker);

private:
    const DatabaseService &db() const;

    const DatabaseService *_db;
};

} // namespace orlumo
