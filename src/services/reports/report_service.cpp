/*
 * Makes the office's reports in two steps that can run apart. records() takes the records one
 * report needs, with the current time, from the database service; rowsOf() and sheetOf() then
 * build rows or a sheet from that bundle alone, without going back to the service. The row methods
 * and sheetData() do both steps in one call over the live records, while a caller that wants to
 * build later can ask for detached copies. A report's key selects its records, its row builder and
 * its column table, so the three have to agree.
 */
#include "services/reports/report_service.h"

#include "services/app/neighbours.h"
#include "services/records/database_service.h"
#include "services/team/workspace_service_interface.h"
#include "utils/account_formats.h"
#include "utils/record_dates.h"
#include "utils/whole_days.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

const QString ReportService::kNoValue = QStringLiteral("—");
const QString ReportService::kPersonalScope = QStringLiteral("تقريري الشخصي");

namespace {

// key finds the cell in a ReportRow, header is the text above the column. The order of entries in
// a table is the order of columns in the sheet.
struct Column {
    const char *key;
    const char *header;
    // Counts and dates are number and date cells in the spreadsheet.
    SheetColumn kind = SheetColumn::Text;
};
constexpr SheetColumn kCount = SheetColumn::Number;
constexpr SheetColumn kDate = SheetColumn::Date;

constexpr std::array kCompanyColumns{
    Column{"company", "المؤسسة"},
    Column{"owner", "جوال المالك"},
    Column{"worker", "العامل"},
    Column{"iqama", "الإقامة"},
    Column{"phone", "الجوال"},
    Column{"expiry", "انتهاء الإقامة", kDate},
    Column{"days", "الأيام المتبقية", kCount},
    Column{"status", "الحالة"},
};
constexpr std::array kDocumentColumns{
    Column{"company", "المؤسسة/الحساب"}, Column{"worker", "العامل"},          Column{"document", "الوثيقة"},
    Column{"number", "الرقم"},           Column{"expiry", "الانتهاء", kDate}, Column{"days", "الأيام المتبقية", kCount},
    Column{"status", "الحالة"},
};
constexpr std::array kAccountColumns{
    Column{"name", "الحساب"},        Column{"dueDate", "الاستحقاق", kDate}, Column{"items", "عناصر", kCount},
    Column{"docs", "وثائق", kCount}, Column{"expired", "منتهية", kCount},   Column{"soon", "منتهية قريباً", kCount},
};
constexpr std::array kTaskColumns{
    Column{"content", "المهمة"},
    Column{"status", "الحالة"},
    Column{"created", "تاريخ الإنشاء", kDate},
};

// The last day that still counts: a document with 90 days left is listed, one with 91 is not.
// There is no lower limit, so expired ones stay however old they are.
constexpr int kDocumentHorizonDays = 90;

// A worker's name, iqama or phone: text when present, the placeholder for a missing value. Numbers
// print as everywhere else in the application: a decimal-stored iqama (from restored backups or the
// server) as 2400000000.0, never 2.4e+09.
QString textOf(const Value &value)
{
    // The placeholder replaces only a value for which valueText() gives nothing; text that is
    // present but empty is a result of its own.
    return valueText(value).value_or(ReportService::kNoValue);
}

template <std::size_t N> ReportSheet sheetFrom(const std::array<Column, N> &columns, const QList<ReportRow> &rows)
{
    ReportSheet sheet;
    // Headers, kinds and cells are all filled by walking the same table, so position i means the
    // same column in each of them.
    for (const Column &c : columns) {
        sheet.headers.append(QString::fromUtf8(c.header));
        sheet.kinds.append(c.kind);
    }
    for (const ReportRow &row : rows) {
        QStringList cells;
        // Looks cells up by key because a QMap keeps its own sorted order. A key missing from the
        // row gives an empty cell and does not shift those after it.
        for (const Column &c : columns)
            cells.append(row.value(QString::fromUtf8(c.key)));
        sheet.rows.append(cells);
    }
    return sheet;
}

} // namespace

ReportService &ReportService::instance()
{
    static ReportService service;
    return service;
}

const DatabaseService &ReportService::db() const
{
    // Chosen anew at each call, so an object made without a database holds no reference to the
    // shared one.
    return _db ? *_db : DatabaseService::instance();
}

QString ReportService::fmtDate(const std::optional<DateTime> &date)
{
    if (!date)
        return kNoValue;
    const QDate d = date->toQDateTime().date();
    // Pads month and day but not the year: 5 March 2025 becomes "2025-03-05".
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

qint64 ReportService::daysLeft(const DateTime &expiry, const DateTime &now)
{
    // The days column, the documents horizon and the status word all start from this number, so a
    // change in how days are counted reaches them together.
    return daysUntil(expiry, now);
}

QString ReportService::statusWord(qint64 days)
{
    // After the two tests only 0 to 30 is left for the last return: -1 is expired, 0 and 30 are
    // close to expiry, 31 is valid.
    if (days < 0)
        return QStringLiteral("منتهية");
    if (days > 30)
        return QStringLiteral("سارية");
    return QStringLiteral("قريبة من الانتهاء");
}

std::optional<DateTime> ReportService::expiryOf(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return std::nullopt;
    case Value::Type::DateTime:
    case Value::Type::DateTimeWithoutTZ:
    case Value::Type::String:
        return readDateLenient(value);
    // Other types go through their text form, so a number that does not read as an ISO date gives
    // no date.
    default:
        return parseIsoDateTime(textOf(value));
    }
}

std::vector<Value::Map> ReportService::workerDocuments(const Value::Map &worker)
{
    std::vector<Value::Map> out;
    const Value &documents = worker.value("documents");
    // A value that is no list gives an empty result, and elements that are not maps are left out,
    // so callers need no type checks of their own.
    if (documents.isList())
        for (const Value &document : documents.toList())
            if (document.isMap())
                out.push_back(document.toMap());
    return out;
}

QString ReportService::scope()
{
    WorkspaceServiceInterface &workspace = Neighbours::workspace();
    return workspace.isSharedWorkspace() ? workspace.activeOwnerName() : kPersonalScope;
}

namespace {

QList<ReportRow> companiesRowsOf(const ReportRecords &records)
{
    QList<ReportRow> rows;
    for (const auto &company : records.companies) {
        ReportRow base{{"company", company->name}, {"owner", company->ownerPhone}};
        // Without this branch a company with no workers would have no row at all. It gets one,
        // with its name and owner's phone, placeholders for the worker and an empty days cell.
        if (company->workers.empty()) {
            ReportRow row = base;
            for (const char *key : {"worker", "iqama", "phone", "expiry", "status"})
                row.insert(QString::fromUtf8(key), ReportService::kNoValue);
            row.insert(QStringLiteral("days"), QString());
            rows.append(row);
            continue;
        }
        for (const auto &worker : company->workers.read()) {
            ReportRow row = base;
            row.insert(QStringLiteral("worker"), textOf(worker.value("name")));
            row.insert(QStringLiteral("iqama"), textOf(worker.value("iqama")));
            row.insert(QStringLiteral("phone"), textOf(worker.value("phone")));
            const std::optional<DateTime> expiry = ReportService::expiryOf(worker.value("expiry"));
            row.insert(QStringLiteral("expiry"), ReportService::fmtDate(expiry));
            if (expiry) {
                // Measured from the time stored with the records and not from the clock, so rows
                // built later on still fit the moment the records were taken.
                const qint64 days = ReportService::daysLeft(*expiry, records.now);
                row.insert(QStringLiteral("days"), QString::number(days));
                row.insert(QStringLiteral("status"), ReportService::statusWord(days));
            } else {
                // No date means no number: days is left empty, not "—", as in the row of a company
                // without workers.
                row.insert(QStringLiteral("days"), QString());
                row.insert(QStringLiteral("status"), ReportService::kNoValue);
            }
            rows.append(row);
        }
    }
    return rows;
}

QList<ReportRow> documentsRowsOf(const ReportRecords &records)
{
    // Each row with its days left, so the sort reads no text.
    std::vector<std::pair<qint64, ReportRow>> found;
    // The one way into the list, for iqamas, workers' documents and account documents alike. What
    // has no readable date or lies beyond the horizon is dropped here.
    const auto add = [&](const QString &owner, const QString &worker, const QString &document, const QString &number,
                         const std::optional<DateTime> &expiry) {
        if (!expiry)
            return;
        const qint64 days = ReportService::daysLeft(*expiry, records.now);
        if (days > kDocumentHorizonDays)
            return;
        found.emplace_back(days, ReportRow{{"company", owner},
                                           {"worker", worker},
                                           {"document", document},
                                           {"number", number},
                                           {"expiry", ReportService::fmtDate(expiry)},
                                           {"days", QString::number(days)},
                                           {"status", ReportService::statusWord(days)}});
    };
    for (const auto &company : records.companies) {
        for (const auto &worker : company->workers.read()) {
            const QString name = textOf(worker.value("name"));
            const QString iqama = textOf(worker.value("iqama"));
            // The worker's iqama counts as a document of its own, dated by the worker's expiry.
            add(company->name, name, QStringLiteral("الإقامة"), iqama, ReportService::expiryOf(worker.value("expiry")));
            for (const Value::Map &document : ReportService::workerDocuments(worker)) {
                // An unnamed document is shown with a general word instead of the placeholder. Its
                // number column holds the worker's iqama, not a number from the document.
                const Value &docName = document.value("name");
                add(company->name, name, docName.isNull() ? QStringLiteral("وثيقة") : textOf(docName), iqama,
                    ReportService::expiryOf(document.value("expiryDate")));
            }
        }
    }
    // The account's name stands in the company column, and the worker column gets the placeholder.
    for (const auto &account : records.accounts)
        for (const Document &document : account->documents)
            add(account->name, ReportService::kNoValue, document.name, document.number, document.expiryDate);
    // Days of 10, -5 and 2 come out as -5, 2, 10. Being stable, the sort keeps rows with equal
    // days as they were found, companies' before accounts'.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ReportRow> rows;
    rows.reserve(qsizetype(found.size()));
    // Rows are moved out, which leaves the entries of found empty; it is not read after this.
    for (auto &entry : found)
        rows.append(std::move(entry.second));
    return rows;
}

QList<ReportRow> accountsRowsOf(const ReportRecords &records)
{
    QList<ReportRow> rows;
    for (const auto &account : records.accounts) {
        // Takes one of Document's rules as a member pointer and applies it with records.now, so
        // the expired and soon counts of all accounts are judged at the same moment.
        const auto count = [&](bool (Document::*rule)(const DateTime &) const) {
            return QString::number(std::count_if(account->documents.begin(), account->documents.end(),
                                                 [&](const Document &d) { return (d.*rule)(records.now); }));
        };
        rows.append(ReportRow{{"name", account->name},
                              {"dueDate", ReportService::fmtDate(account->dueDate)},
                              {"items", QString::number(account->items.size())},
                              {"docs", QString::number(account->documents.size())},
                              {"expired", count(&Document::isExpired)},
                              {"soon", count(&Document::isExpiringSoon)}});
    }
    return rows;
}

QList<ReportRow> tasksRowsOf(const ReportRecords &records)
{
    QList<ReportRow> rows;
    // Keeps the order of the records; nothing is sorted or left out.
    for (const auto &task : records.tasks)
        rows.append(ReportRow{{"content", task->content},
                              {"status", task->isDone ? QStringLiteral("مكتملة") : QStringLiteral("معلّقة")},
                              {"created", ReportService::fmtDate(task->createdAt)}});
    return rows;
}

template <typename T> std::shared_ptr<const T> copyForReport(const T &record)
{
    // The general form copies the whole record, and serves accounts and tasks. Company has its own
    // form below.
    return std::make_shared<const T>(record);
}

// A company's copy holds only what the reports read: the window waits for this copy.
template <> std::shared_ptr<const Company> copyForReport(const Company &record)
{
    // A report that starts reading another field of Company needs it copied here too. Otherwise it
    // would work on live records and show the field's default value on detached ones.
    auto copy = std::make_shared<Company>();
    copy->name = record.name;
    copy->ownerPhone = record.ownerPhone;
    copy->workers = record.workers;
    copy->isArchived = record.isArchived;
    return copy;
}

template <typename T>
std::vector<std::shared_ptr<const T>> view(const std::vector<std::shared_ptr<T>> &live, bool detached)
{
    std::vector<std::shared_ptr<const T>> out;
    out.reserve(live.size());
    // Detached, each record is copied and later edits to the live one do not reach the report.
    // Otherwise the pointer is shared: const stops the report from changing the record, but not
    // others from doing so.
    for (const auto &record : live)
        out.push_back(detached ? copyForReport<T>(*record) : std::shared_ptr<const T>(record));
    return out;
}

} // namespace

ReportRecords ReportService::records(const QString &key, bool detached) const
{
    // Checked before the service is asked for anything. sheetData() tests the key itself first, so
    // there an unknown report gives nothing instead of this exception.
    if (!isReportKey(key))
        throw std::invalid_argument("unknown report: " + key.toStdString());
    // Documents needs both companies and accounts, the other reports one list each. Lists a report
    // does not read stay empty, which spares copying them when detached.
    const bool companies = key == u"companies" || key == u"documents";
    const bool accounts = key == u"documents" || key == u"accounts";
    const bool tasks = key == u"tasks";
    ReportRecords out;
    // Taken along with the records, as the single time the row builders use.
    out.now = nowDateTime();
    if (companies)
        out.companies = view(db().getAllCompanies(), detached);
    if (accounts)
        out.accounts = view(db().getAllAccounts(), detached);
    if (tasks)
        out.tasks = view(db().getAllTransactions(), detached);
    return out;
}

std::optional<QList<ReportRow>> ReportService::rowsOf(const QString &key, const ReportRecords &records)
{
    // The records should come from records() with the same key. Records gathered for "tasks" and
    // built as "accounts" give an empty report and no error, since that list was never filled.
    if (key == u"companies")
        return companiesRowsOf(records);
    if (key == u"documents")
        return documentsRowsOf(records);
    if (key == u"accounts")
        return accountsRowsOf(records);
    if (key == u"tasks")
        return tasksRowsOf(records);
    return std::nullopt;
}

std::optional<ReportSheet> ReportService::sheetOf(const QString &key, const ReportRecords &records)
{
    // Table and row builder have to be of the same report here: a wrong pair would compile and
    // show as empty cells.
    if (key == u"companies")
        return sheetFrom(kCompanyColumns, companiesRowsOf(records));
    if (key == u"documents")
        return sheetFrom(kDocumentColumns, documentsRowsOf(records));
    if (key == u"accounts")
        return sheetFrom(kAccountColumns, accountsRowsOf(records));
    if (key == u"tasks")
        return sheetFrom(kTaskColumns, tasksRowsOf(records));
    return std::nullopt;
}

QList<ReportRow> ReportService::companiesRows() const
{
    // Live records are enough here, as the rows are finished before this returns and hold only
    // text.
    return companiesRowsOf(records(QStringLiteral("companies"), false));
}

QList<ReportRow> ReportService::documentsRows() const
{
    return documentsRowsOf(records(QStringLiteral("documents"), false));
}

QList<ReportRow> ReportService::accountsRows() const
{
    return accountsRowsOf(records(QStringLiteral("accounts"), false));
}

QList<ReportRow> ReportService::tasksRows() const
{
    return tasksRowsOf(records(QStringLiteral("tasks"), false));
}

std::optional<ReportSheet> ReportService::sheetData(const QString &key) const
{
    // Has to come first, because records() throws for a key it does not know.
    if (!ReportService::isReportKey(key))
        return std::nullopt;
    return sheetOf(key, records(key, false));
}

bool ReportService::isReportKey(const QString &key)
{
    // A new report needs its key here as well as in rowsOf(), sheetOf() and the choice of lists in
    // records(); without it here, records() refuses the key.
    return key == u"companies" || key == u"documents" || key == u"accounts" || key == u"tasks";
}

} // namespace orlumo
