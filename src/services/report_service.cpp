/*
 * Turns the records held by the database service into rows of text, and rows into sheets. Each row
 * method reads the records through db() when called and passes their values through the shared
 * helpers for text, dates, days left and status. sheetData() pairs a row method with the column
 * table of the same report, and sheetOf() puts the cells in that table's order. The keys a row
 * method inserts and the keys in its table have to be the same strings, since only they tie a cell
 * to its header.
 */
#include "services/report_service.h"

#include "services/database_service.h"
#include "services/neighbours.h"
#include "utils/record_dates.h"

#include <algorithm>
#include <array>

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

const QString ReportService::kNoValue = QStringLiteral("—");
const QString ReportService::kPersonalScope = QStringLiteral("تقريري الشخصي");

namespace {

// key finds the cell in a ReportRow and header is the text shown above it. The order of the
// entries in the tables below is the order of the sheet's columns.
struct Column {
    const char *key;
    const char *header;
};

constexpr std::array kCompanyColumns{
    Column{"company", "المؤسسة"},      Column{"owner", "جوال المالك"}, Column{"worker", "العامل"},
    Column{"iqama", "الإقامة"},        Column{"phone", "الجوال"},      Column{"expiry", "انتهاء الإقامة"},
    Column{"days", "الأيام المتبقية"}, Column{"status", "الحالة"},
};
constexpr std::array kDocumentColumns{
    Column{"company", "المؤسسة/الحساب"}, Column{"worker", "العامل"},   Column{"document", "الوثيقة"},
    Column{"number", "الرقم"},           Column{"expiry", "الانتهاء"}, Column{"days", "الأيام المتبقية"},
    Column{"status", "الحالة"},
};
constexpr std::array kAccountColumns{
    Column{"name", "الحساب"}, Column{"dueDate", "الاستحقاق"}, Column{"items", "عناصر"},
    Column{"docs", "وثائق"},  Column{"expired", "منتهية"},    Column{"soon", "منتهية قريباً"},
};
constexpr std::array kTaskColumns{
    Column{"content", "المهمة"},
    Column{"status", "الحالة"},
    Column{"created", "تاريخ الإنشاء"},
};

// The documents report leaves out what has more than this many days left: 90 stays, 91 goes.
// Expired documents have negative days and stay in.
constexpr int kDocumentHorizonDays = 90;

// A worker's name, iqama or phone: text when present, the placeholder for a missing value.
QString textOf(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return ReportService::kNoValue;
    case Value::Type::String:
        return value.toString();
    case Value::Type::Int:
        return QString::number(value.toInt());
    case Value::Type::Double:
        return QString::number(value.toDouble());
    case Value::Type::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // The remaining types, such as lists and maps, are shown as their JSON text, so a cell is
    // filled even for a value of an unexpected kind.
    default:
        return QString::fromStdString(value.toJsonText());
    }
}

QList<std::shared_ptr<Company>> liveCompanies(const DatabaseService &db)
{
    QList<std::shared_ptr<Company>> out;
    // Archived companies are dropped here, which keeps them and their workers out of both reports
    // that go through companies. The list shares the records and does not copy them.
    for (const auto &company : db.getAllCompanies())
        if (!company->isArchived)
            out.append(company);
    return out;
}

template <std::size_t N> ReportSheet sheetOf(const std::array<Column, N> &columns, const QList<ReportRow> &rows)
{
    ReportSheet sheet;
    for (const Column &c : columns)
        sheet.headers.append(QString::fromUtf8(c.header));
    for (const ReportRow &row : rows) {
        QStringList cells;
        // Goes by the columns and not by the row's own keys, because a QMap is sorted by key. A
        // key the row lacks gives an empty cell, so the cells still line up with the headers.
        for (const Column &c : columns)
            cells.append(row.value(QString::fromUtf8(c.key)));
        sheet.rows.append(cells);
    }
    return sheet;
}

} // namespace

ReportService &ReportService::instance()
{
    // Made on the first call with no database of its own, so db() falls back to the shared one.
    static ReportService service;
    return service;
}

const DatabaseService &ReportService::db() const
{
    return _db ? *_db : DatabaseService::instance();
}

QString ReportService::fmtDate(const std::optional<DateTime> &date)
{
    if (!date)
        return kNoValue;
    const QDate d = date->toQDateTime().date();
    // Month and day are padded to two digits and the year is not: 5 March 2025 gives "2025-03-05".
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

qint64 ReportService::daysLeft(const DateTime &expiry, const DateTime &now)
{
    // Integer division by the microseconds in a day drops the fraction: 36 hours ahead gives 1, 12
    // hours past gives 0 and 30 hours past gives -1.
    return (expiry.microsecondsSinceEpoch() - now.microsecondsSinceEpoch()) / 86400000000LL;
}

QString ReportService::statusWord(qint64 days)
{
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
    // A number or another unexpected type is first turned into text and then parsed, so what does
    // not read as an ISO date ends as no date.
    default:
        return parseIsoDateTime(textOf(value));
    }
}

std::vector<Value::Map> ReportService::workerDocuments(const Value::Map &worker)
{
    std::vector<Value::Map> out;
    const Value &documents = worker.value("documents");
    if (documents.isList())
        for (const Value &document : documents.toList())
            if (document.isMap())
                out.push_back(document.toMap());
    return out;
}

QString ReportService::scope()
{
    WorkspaceServiceInterface &workspace = Neighbours::workspace();
    return workspace.isSharedWorkspace() ? workspace.ownerName() : kPersonalScope;
}

QList<ReportRow> ReportService::companiesRows() const
{
    // Read once, so all rows of one report are measured against the same moment.
    const DateTime now = nowDateTime();
    QList<ReportRow> rows;
    for (const auto &company : liveCompanies(db())) {
        ReportRow base{{"company", company->name}, {"owner", company->ownerPhone}};
        // A company without workers still gets one row, with placeholders in the worker columns;
        // otherwise it would be absent from the report.
        if (company->workers.empty()) {
            ReportRow row = base;
            for (const char *key : {"worker", "iqama", "phone", "expiry", "status"})
                row.insert(QString::fromUtf8(key), kNoValue);
            // Days stays empty where the other columns show "—", here and for a worker without an
            // expiry below.
            row.insert(QStringLiteral("days"), QString());
            rows.append(row);
            continue;
        }
        for (const auto &worker : company->workers) {
            ReportRow row = base;
            row.insert(QStringLiteral("worker"), textOf(worker.value("name")));
            row.insert(QStringLiteral("iqama"), textOf(worker.value("iqama")));
            row.insert(QStringLiteral("phone"), textOf(worker.value("phone")));
            const std::optional<DateTime> expiry = expiryOf(worker.value("expiry"));
            row.insert(QStringLiteral("expiry"), fmtDate(expiry));
            if (expiry) {
                const qint64 days = daysLeft(*expiry, now);
                row.insert(QStringLiteral("days"), QString::number(days));
                row.insert(QStringLiteral("status"), statusWord(days));
            } else {
                row.insert(QStringLiteral("days"), QString());
                row.insert(QStringLiteral("status"), kNoValue);
            }
            rows.append(row);
        }
    }
    return rows;
}

QList<ReportRow> ReportService::documentsRows() const
{
    const DateTime now = nowDateTime();
    QList<ReportRow> rows;
    // Workers' iqamas, workers' documents and account documents all pass through here, so the
    // rules on a missing date and on the horizon are the same for the three.
    const auto add = [&](const QString &owner, const QString &worker, const QString &document, const QString &number,
                         const std::optional<DateTime> &expiry) {
        if (!expiry)
            return;
        const qint64 days = daysLeft(*expiry, now);
        if (days > kDocumentHorizonDays)
            return;
        rows.append(ReportRow{{"company", owner},
                              {"worker", worker},
                              {"document", document},
                              {"number", number},
                              {"expiry", fmtDate(expiry)},
                              {"days", QString::number(days)},
                              {"status", statusWord(days)}});
    };
    for (const auto &company : liveCompanies(db())) {
        for (const auto &worker : company->workers) {
            const QString name = textOf(worker.value("name"));
            const QString iqama = textOf(worker.value("iqama"));
            // The iqama itself is listed as a document, with the worker's own expiry as its date.
            add(company->name, name, QStringLiteral("الإقامة"), iqama, expiryOf(worker.value("expiry")));
            for (const Value::Map &document : workerDocuments(worker)) {
                // A document without a name gets a general word instead of the "—" that textOf()
                // would give. The number column repeats the worker's iqama for these documents.
                const Value &docName = document.value("name");
                add(company->name, name, docName.isNull() ? QStringLiteral("وثيقة") : textOf(docName), iqama,
                    expiryOf(document.value("expiryDate")));
            }
        }
    }
    // Account documents belong to no worker, so that column gets the placeholder, while the
    // account's name goes in the company column.
    for (const auto &account : db().getAllAccounts())
        for (const Document &document : account->documents)
            add(account->name, kNoValue, document.name, document.number, document.expiryDate);
    // Compares numbers, because as text "10" would come before "9". add() wrote days from a
    // number, so the text converts back. Rows with equal days keep the order they were found in,
    // companies before accounts.
    std::stable_sort(rows.begin(), rows.end(), [](const ReportRow &a, const ReportRow &b) {
        return a.value(QStringLiteral("days")).toLongLong() < b.value(QStringLiteral("days")).toLongLong();
    });
    return rows;
}

QList<ReportRow> ReportService::accountsRows() const
{
    QList<ReportRow> rows;
    // Every account gets a row, even one with no items or documents, whose counts then read "0".
    // The expired and soon counts come from the account's own methods and not from daysLeft().
    for (const auto &account : db().getAllAccounts())
        rows.append(ReportRow{{"name", account->name},
                              {"dueDate", fmtDate(account->dueDate)},
                              {"items", QString::number(account->items.size())},
                              {"docs", QString::number(account->documents.size())},
                              {"expired", QString::number(account->expiredDocuments().size())},
                              {"soon", QString::number(account->expiringSoonDocuments().size())}});
    return rows;
}

QList<ReportRow> ReportService::tasksRows() const
{
    QList<ReportRow> rows;
    for (const auto &task : db().getAllTransactions())
        rows.append(ReportRow{{"content", task->content},
                              {"status", task->isDone ? QStringLiteral("مكتملة") : QStringLiteral("معلّقة")},
                              {"created", fmtDate(task->createdAt)}});
    return rows;
}

std::optional<ReportSheet> ReportService::sheetData(const QString &key) const
{
    // Keys are compared exactly, case included. Each branch has to name the table and the row
    // method of the same report, since a mismatch would compile and leave cells empty.
    if (key == u"companies")
        return sheetOf(kCompanyColumns, companiesRows());
    if (key == u"documents")
        return sheetOf(kDocumentColumns, documentsRows());
    if (key == u"accounts")
        return sheetOf(kAccountColumns, accountsRows());
    if (key == u"tasks")
        return sheetOf(kTaskColumns, tasksRows());
    return std::nullopt;
}

} // namespace orlumo
