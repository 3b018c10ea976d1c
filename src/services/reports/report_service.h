#pragma once

#include "formats/pdf_document.h"
#include "formats/report_xlsx.h"
#include "kovra/value.h"
#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "services/reports/report_job.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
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
    QList<SheetColumn> kinds; // by column
};

// What one report reads, as of one moment: companies (archived ones left out), accounts and tasks.
// Taken detached, the records are copies, so rows can be made on any thread while the window
// goes on changing the store.
struct ReportRecords {
    std::vector<std::shared_ptr<const Company>> companies;
    std::vector<std::shared_ptr<const AccountModel>> accounts;
    std::vector<std::shared_ptr<const TransactionModel>> tasks;
    kovra::DateTime now;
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

    static bool isReportKey(const QString &key);
    // The records the report of key reads (only those), now; throws std::invalid_argument for an
    // unknown key. Read on the window thread.
    ReportRecords records(const QString &key, bool detached) const;
    // The rows of key from records; callable on any thread. Nothing for an unknown key.
    static std::optional<QList<ReportRow>> rowsOf(const QString &key, const ReportRecords &records);
    static std::optional<ReportSheet> sheetOf(const QString &key, const ReportRecords &records);
    // The spreadsheet of a report: rows read here, the workbook written on the thread pool. Throws
    // std::runtime_error when the writer fails or yields nothing, std::invalid_argument for an
    // unknown key, ReportCancelled once job is cancelled. job, when given, hears the rows written.
    QCoro::Task<QByteArray> buildXlsx(QString key, ReportJobPtr job = {}) const;
    // The spreadsheet written to the documents folder under xlsxFileName() of the local time now;
    // an earlier file of that name is replaced. Returns the full path; throws as buildXlsx, and
    // std::runtime_error when the file cannot be written. A cancelled one leaves no file.
    QCoro::Task<QString> saveXlsxToFile(QString key, ReportJobPtr job = {}) const;
    // "orlumo_<key>_<yyyyMMdd>_<HHmm>.xlsx"
    static QString xlsxFileName(const QString &key, const QDateTime &localTime);

    // The PDF of a report, laid out right to left or left to right, rendered on the thread pool.
    // Throws std::runtime_error when the writer fails, std::invalid_argument for an unknown key,
    // ReportCancelled once job is cancelled. job, when given, hears the rows laid out.
    QCoro::Task<QByteArray> buildPdf(bool rightToLeft, QString key, ReportJobPtr job = {}) const;
    // The same written page by page to a new file at path (replaced only once the PDF is whole), so
    // the document is never held in memory; nothing is left at path, or beside it, when it fails or is
    // cancelled.
    QCoro::Task<> writePdf(bool rightToLeft, QString key, QString path, ReportJobPtr job = {}) const;
    // The document buildPdf renders, with its scope and creation date as of now.
    PdfDocument pdfDocument(bool rightToLeft, const QString &key) const;
    // The same from records read before; callable on any thread. job, when given, learns the rows'
    // count and stops the rows' making once cancelled.
    static PdfDocument pdfDocumentOf(bool rightToLeft, const QString &key, const ReportRecords &records,
                                     const QString &scope, ReportJob *job = nullptr);

    // The owner's name in a shared workspace (may be empty), otherwise the personal scope.
    static QString scope();

    // year-MM-dd from the date's own calendar fields; "—" for no date.
    static QString fmtDate(const std::optional<kovra::DateTime> &date);
    // Calendar days from the office's today to the expiry (negative once passed).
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
