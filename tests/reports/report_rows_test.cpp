/*
 * Checks the text of the report rows before any layout: records are put into the store, read back
 * through the row functions or sheetData, and compared cell by cell. The store tests share the
 * fixture's clock, so an expiry given in hours or days has a known number of days left. That
 * number decides the status, whether a document is listed at all and where it stands. The last two
 * tests call static functions of ReportService and need no store.
 */
#include "report_fixture.h"

#include "services/app/neighbours.h"
#include "services/team/workspace_service_interface.h"
#include "support/record_store.h"

using namespace orlumo;
using namespace orlumo::test;

namespace {

// The exact words the reports print. The dash stands where a record has no value to show.
const QString kExpired = QStringLiteral("منتهية");
const QString kSoon = QStringLiteral("قريبة من الانتهاء");
const QString kValid = QStringLiteral("سارية");
const QString kDash = QStringLiteral("—");

// One cell of every row, in the order of the rows. A row without the key adds an empty text
// instead of being skipped, so the result always lines up with the rows.
QStringList column(const QList<ReportRow> &rows, const char *key)
{
    QStringList out;
    for (const ReportRow &row : rows)
        out.append(row.value(QString::fromUtf8(key)));
    return out;
}

// The rows of one company (each case of a table adds its own).
QList<ReportRow> of(const QList<ReportRow> &rows, const QString &company)
{
    QList<ReportRow> out;
    for (const ReportRow &row : rows)
        if (row.value("company") == company)
            out.append(row);
    return out;
}

// One expiry and what the reports must say of it. The cases below pin the edges: below 0 days is
// expired, 0 to 30 is soon, 31 and more is valid, and the documents report stops after 90.
struct Boundary {
    const char *what;
    qint64 hoursLeft;
    qint64 days;
    QString status;
    bool inDocuments; // within the 90-day horizon
};

TEST_F(ReportTest, DaysAndStatusFollowTheWholeDaysLeft)
{
    // Days are not the hours divided by 24 and cut off: 47 h ahead counts as 2, where 47 / 24
    // would give 1. 5 h ago is still day 0 and therefore soon, while 30 h ago is -1 and expired.
    const Boundary cases[] = {
        {"one day past", -24, -1, kExpired, true}, {"now", 0, 0, kSoon, true},
        {"5 h ago", -5, 0, kSoon, true},           {"30 h ago", -30, -1, kExpired, true},
        {"47 h ahead", 47, 2, kSoon, true},        {"30 days", 30 * 24, 30, kSoon, true},
        {"31 days", 31 * 24, 31, kValid, true},    {"90 days", 90 * 24, 90, kValid, true},
        {"91 days", 91 * 24, 91, kValid, false},   {"years ago", -3 * 365 * 24, -3 * 365, kExpired, true},
    };
    for (const Boundary &c : cases) {
        SCOPED_TRACE(c.what);
        // The permit as stored text and a worker document as a stored date value: both read alike.
        const QString name = QString::fromUtf8(c.what);
        addCompany(name, {entry({{"name", "Ali"},
                                 {"iqama", "2100000001"},
                                 {"phone", "0550000001"},
                                 {"expiry", isoAfterHours(c.hoursLeft)},
                                 {"documents", kovra::Value::List{kovra::Value(entry(
                                                   {{"name", "رخصة"}, {"expiryDate", afterHours(c.hoursLeft)}}))}}})});
        // Companies of the earlier cases are still in the store, so the rows are narrowed to this
        // case's name.
        const QList<ReportRow> companies = of(reports->companiesRows(), name);
        ASSERT_EQ(companies.size(), 1);
        EXPECT_EQ(companies[0].value("days"), QString::number(c.days));
        EXPECT_EQ(companies[0].value("status"), c.status);

        const QList<ReportRow> documents = of(reports->documentsRows(), name);
        // The horizon applies to the documents report alone: the 91-day case has already passed
        // its companies row above.
        if (!c.inDocuments) {
            EXPECT_TRUE(documents.isEmpty());
            continue;
        }
        // One row for the permit and one for the worker's own document. Both have the same days
        // left, and the permit comes first.
        ASSERT_EQ(documents.size(), 2);
        EXPECT_EQ(column(documents, "document"), QStringList({QStringLiteral("الإقامة"), QStringLiteral("رخصة")}));
        EXPECT_EQ(column(documents, "days"), QStringList({QString::number(c.days), QString::number(c.days)}));
        EXPECT_EQ(column(documents, "status"), QStringList({c.status, c.status}));
    }
}

TEST_F(ReportTest, AnArchivedCompanyIsInNoReport)
{
    // This permit is 40 days past, so without the archive flag it would appear in both reports.
    // The empty archived company would otherwise give a placeholder row in the companies report.
    addCompany(QStringLiteral("مؤرشفة"),
               {entry({{"name", "Old"}, {"iqama", "1"}, {"phone", "2"}, {"expiry", isoAfterDays(-40)}})}, true);
    addCompany(QStringLiteral("فارغة مؤرشفة"), {}, true);
    addAccount(QStringLiteral("حساب"), {document(QStringLiteral("سجل"), QStringLiteral("77"), 24 * 3)});

    EXPECT_TRUE(reports->companiesRows().isEmpty());
    const QList<ReportRow> documents = reports->documentsRows();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0].value("company"), QStringLiteral("حساب"));
    // An account's document has no worker, and its number is the document's own.
    EXPECT_EQ(documents[0].value("worker"), kDash);
    EXPECT_EQ(documents[0].value("document"), QStringLiteral("سجل"));
    EXPECT_EQ(documents[0].value("number"), QStringLiteral("77"));
}

TEST_F(ReportTest, CompaniesReportPlaceholders)
{
    addCompany(QStringLiteral("بلا عمال"));
    // Three workers with gaps: a date that cannot be read, a null iqama with no name key and a
    // phone stored as a number, and no expiry key at all.
    addCompany(QStringLiteral("مؤسسة"),
               {entry({{"name", ""}, {"iqama", "2100"}, {"phone", ""}, {"expiry", "not a date"}}),
                entry({{"iqama", kovra::Value()}, {"phone", 555}, {"expiry", isoAfterDays(10)}}),
                entry({{"name", "Sami"}, {"iqama", "2200"}, {"phone", "0551"}})});

    const QList<ReportRow> rows = reports->companiesRows();
    // One row for the company without workers and three for the other's, in the order they were
    // added.
    ASSERT_EQ(rows.size(), 4);
    const ReportRow noWorkers{{"company", "بلا عمال"}, {"owner", "0500000001"}, {"worker", kDash}, {"iqama", kDash},
                              {"phone", kDash},        {"expiry", kDash},       {"days", ""},      {"status", kDash}};
    EXPECT_EQ(rows[0], noWorkers);
    const ReportRow unreadable{{"company", "مؤسسة"}, {"owner", "0500000001"}, {"worker", ""}, {"iqama", "2100"},
                               {"phone", ""},        {"expiry", kDash},       {"days", ""},   {"status", kDash}};
    EXPECT_EQ(rows[1], unreadable);
    // A missing key and a null value both print as the dash, while the number 555 prints as plain
    // text.
    EXPECT_EQ(rows[2].value("worker"), kDash);
    EXPECT_EQ(rows[2].value("iqama"), kDash);
    EXPECT_EQ(rows[2].value("phone"), QStringLiteral("555"));
    EXPECT_EQ(rows[2].value("days"), QStringLiteral("10"));
    EXPECT_EQ(rows[3].value("expiry"), kDash); // no expiry key at all
    // Days stay blank rather than 0 when there is no readable expiry, since 0 would mean due
    // today.
    EXPECT_EQ(rows[3].value("days"), QString());
}

// Restored backups and the server can hand over an iqama or phone stored as a decimal number; the
// report writes it out as the rest of the application does, never in exponent form.
TEST_F(ReportTest, NumbersStoredAsDecimalsPrintInFull)
{
    struct Case {
        kovra::Value stored;
        QString printed;
    };
    // A double keeps its decimal part, so 2400000000.0 ends in ".0", while the 64-bit integer
    // prints digits only. Qt's default number text would shorten the first to "2.4e+09".
    const std::vector<Case> cases = {
        {kovra::Value(2400000000.0), QStringLiteral("2400000000.0")},
        {kovra::Value(966500000000.0), QStringLiteral("966500000000.0")},
        {kovra::Value(qint64(2027744131)), QStringLiteral("2027744131")},
        {kovra::Value(12.5), QStringLiteral("12.5")},
    };
    MapList workers;
    // The same value goes into both fields. An expiry 5 days ahead lies within the horizon, so
    // each worker also gives a documents row.
    for (const Case &c : cases)
        workers.push_back(
            entry({{"name", "W"}, {"iqama", c.stored}, {"phone", c.stored}, {"expiry", isoAfterDays(5)}}));
    addCompany(QStringLiteral("أرقام"), workers);
    const QList<ReportRow> rows = reports->companiesRows();
    const QList<ReportRow> documents = reports->documentsRows();
    ASSERT_EQ(rows.size(), int(cases.size()));
    ASSERT_EQ(documents.size(), int(cases.size()));
    // All rows expire at the same moment and keep the order of the workers, so one index serves
    // the cases and both reports.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].printed.toStdString());
        EXPECT_EQ(rows[int(i)].value("iqama"), cases[i].printed);
        EXPECT_EQ(rows[int(i)].value("phone"), cases[i].printed);
        EXPECT_EQ(documents[int(i)].value("number"), cases[i].printed);
    }
    const auto sheet = reports->sheetData(QStringLiteral("companies"));
    ASSERT_TRUE(sheet);
    // The spreadsheet's cells must carry the same full text as the rows.
    EXPECT_TRUE(sheet->rows.front().contains(QStringLiteral("2400000000.0")));
}

TEST_F(ReportTest, DocumentsReportFilterOrderAndPlaceholders)
{
    // Builds a worker document as a stored map. A null name leaves the key out, which is how the
    // default document name is reached, and "D-1" is there to show that it is not printed.
    const auto doc = [](const kovra::Value &name, const kovra::Value &expiryDate) {
        kovra::Value::Map m;
        if (!name.isNull())
            m.insert("name", name);
        m.insert("number", "D-1");
        m.insert("expiry", "2020-01-01"); // never read for worker documents
        m.insert("expiryDate", expiryDate);
        return kovra::Value(m);
    };
    // Ali keeps his permit at 20 days and the unnamed document at 5; 100 days is past the horizon,
    // and "soon" and the null date cannot be read. Omar's permit has no readable date, but his
    // document 2 days past stays. Zaid gives nothing: his permit is 95 days ahead and his
    // documents are a text, not a list.
    addCompany(
        QStringLiteral("مؤسسة"),
        {entry({{"name", "Ali"},
                {"iqama", "2100"},
                {"expiry", isoAfterDays(20)},
                {"documents", kovra::Value::List{doc(kovra::Value(), isoAfterDays(5)), doc("جواز", isoAfterDays(100)),
                                                 doc("شهادة", "soon"), doc("بطاقة", kovra::Value())}}}),
         entry({{"name", "Omar"},
                {"expiry", "garbage"},
                {"documents", kovra::Value::List{doc(kovra::Value(), isoAfterDays(-2))}}}),
         entry({{"name", "Zaid"}, {"iqama", "2300"}, {"expiry", isoAfterDays(95)}, {"documents", "none"}})});
    // There is no lower limit, so 400 days past stays, while 91 days ahead is dropped.
    addAccount(QStringLiteral("حساب"), {document(QStringLiteral("سجل"), QStringLiteral("9"), -24 * 400),
                                        document(QStringLiteral("بعيد"), QStringLiteral("8"), 24 * 91)});

    const QList<ReportRow> rows = reports->documentsRows();
    // Fewest days left first, with accounts and companies mixed in one order.
    EXPECT_EQ(column(rows, "days"), QStringList({"-400", "-2", "5", "20"}));
    EXPECT_EQ(column(rows, "company"), QStringList({"حساب", "مؤسسة", "مؤسسة", "مؤسسة"}));
    EXPECT_EQ(column(rows, "worker"), QStringList({kDash, "Omar", "Ali", "Ali"}));
    EXPECT_EQ(column(rows, "document"), QStringList({"سجل", "وثيقة", "وثيقة", "الإقامة"}));
    // A worker document shows the worker's iqama, not a number of its own.
    EXPECT_EQ(column(rows, "number"), QStringList({"9", kDash, "2100", "2100"}));
    EXPECT_EQ(column(rows, "status"), QStringList({kExpired, kExpired, kSoon, kSoon}));
}

TEST_F(ReportTest, AccountsAndTasksRows)
{
    // Built by hand because addAccount sets neither items nor a due date.
    auto a = std::make_shared<AccountModel>();
    a->name = QStringLiteral("حساب");
    // 5 hours past and 10 days ahead both count as soon, and 60 days ahead counts as neither, so
    // of 3 documents 0 are expired and 2 are soon.
    a->documents = {document("a", "1", -5), document("b", "2", 24 * 10), document("c", "3", 24 * 60)};
    a->items = {entry({{"name", "x"}}), entry({{"name", "y"}})};
    a->dueDate = kovra::DateTime::fromQDateTime(QDateTime(QDate(2025, 3, 7), QTime(23, 59)));
    engine->box<AccountModel>(db->accountsBoxName()).add(a);
    addTask(QStringLiteral("اتصل"), true);
    addTask(QStringLiteral("راجع"), false);

    const QList<ReportRow> accounts = reports->accountsRows();
    ASSERT_EQ(accounts.size(), 1);
    // The document a few hours past, this same day, is due today: expiring soon, not expired.
    const ReportRow expected{{"name", "حساب"}, {"dueDate", "2025-03-07"}, {"items", "2"},
                             {"docs", "3"},    {"expired", "0"},          {"soon", "2"}};
    EXPECT_EQ(accounts[0], expected);

    const QList<ReportRow> tasks = reports->tasksRows();
    // Tasks come in the order they were added; the finished one is not moved to the end.
    EXPECT_EQ(column(tasks, "content"), QStringList({"اتصل", "راجع"}));
    EXPECT_EQ(column(tasks, "status"), QStringList({"مكتملة", "معلّقة"}));
}

TEST_F(ReportTest, SheetColumnsFollowEachReportsOrder)
{
    addCompany(QStringLiteral("ش"),
               {entry({{"name", "w"}, {"iqama", "i"}, {"phone", "p"}, {"expiry", isoAfterDays(3)}})});
    addAccount(QStringLiteral("ح"), {document("d", "n", 24 * 2)});
    addTask(QStringLiteral("t"), false);
    // The expected dates go through the report's own formatter, because the day depends on the
    // test clock.
    const QString date = ReportService::fmtDate(afterHours(24 * 3));
    const QString docDate = ReportService::fmtDate(afterHours(24 * 2));

    struct Case {
        const char *key;
        QStringList headers;
        QStringList firstRow;
    };
    // The documents report starts with the account's row, as 2 days left sort before the worker's
    // 3. An empty firstRow means that only headers and row widths are compared in the loop; those
    // reports get their cells checked after it.
    const Case cases[] = {
        {"companies",
         {"المؤسسة", "جوال المالك", "العامل", "الإقامة", "الجوال", "انتهاء الإقامة", "الأيام المتبقية", "الحالة"},
         {"ش", "0500000001", "w", "i", "p", date, "3", kSoon}},
        {"documents",
         {"المؤسسة/الحساب", "العامل", "الوثيقة", "الرقم", "الانتهاء", "الأيام المتبقية", "الحالة"},
         {"ح", kDash, "d", "n", docDate, "2", kSoon}},
        {"accounts", {"الحساب", "الاستحقاق", "عناصر", "وثائق", "منتهية", "منتهية قريباً"}, {}},
        {"tasks", {"المهمة", "الحالة", "تاريخ الإنشاء"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const auto sheet = reports->sheetData(QString::fromUtf8(c.key));
        ASSERT_TRUE(sheet.has_value());
        EXPECT_EQ(sheet->headers, c.headers);
        ASSERT_FALSE(sheet->rows.isEmpty());
        // Every row needs a cell for each header, or later values would stand under the wrong
        // column.
        for (const QStringList &row : sheet->rows) {
            EXPECT_EQ(row.size(), c.headers.size());
        }
        if (!c.firstRow.isEmpty()) {
            EXPECT_EQ(sheet->rows[0], c.firstRow);
        }
    }
    const auto accounts = reports->sheetData("accounts");
    EXPECT_EQ(accounts->rows[0].mid(0, 1), QStringList({"ح"}));
    // Skips the due date, which this account was not given. The rest reads 0 items, 1 document, 0
    // expired and 1 soon, from the document 2 days ahead.
    EXPECT_EQ(accounts->rows[0].mid(2), QStringList({"0", "1", "0", "1"}));
    const auto tasks = reports->sheetData("tasks");
    EXPECT_EQ(tasks->rows[0].mid(0, 2), QStringList({"t", "معلّقة"}));
    // An unknown key gives no sheet, where pdfDocument throws for the same key.
    EXPECT_FALSE(reports->sheetData("workers").has_value());
}

TEST(ReportDates, DateTextFromTheDatesOwnFields)
{
    struct Case {
        std::optional<kovra::DateTime> date;
        const char *text;
    };
    // The year is not padded to four digits, so 987 stays "987". The UTC date at 23:30 keeps the
    // 29th, where a change to local time could move it to the next day. No date gives the dash.
    const Case cases[] = {
        {kovra::DateTime::fromQDateTime(QDateTime(QDate(2025, 3, 7), QTime(0, 0))), "2025-03-07"},
        {kovra::DateTime::fromQDateTime(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))), "2025-12-31"},
        {kovra::DateTime::fromQDateTime(QDateTime(QDate(987, 1, 2), QTime(12, 0))), "987-01-02"},
        {kovra::DateTime::fromQDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 30), Qt::UTC)), "2024-02-29"},
        {std::nullopt, "—"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReportService::fmtDate(c.date), QString::fromUtf8(c.text)) << c.text;
}

// A workspace whose answers can be changed between cases, so one installed object serves the whole
// table.
class SharedWorkspace : public WorkspaceServiceInterface {
public:
    bool shared = true;
    QString owner;
    QCoro::Task<> switchToMine(bool) override { co_return; }
    QCoro::Task<> initialize() override { co_return; }
    bool isSharedWorkspace() const override { return shared; }
    QString activeOwnerName() const override { return owner; }
};

TEST(ReportScope, PersonalOrTheWorkspaceOwner)
{
    // With no workspace installed the scope is the personal one.
    EXPECT_EQ(ReportService::scope(), QStringLiteral("تقريري الشخصي"));
    struct Case {
        bool shared;
        const char *owner;
        const char *scope;
    };
    // The owner's name counts only while the workspace is shared; otherwise the scope stays
    // personal even with a name present.
    const Case cases[] = {
        {true, "مكتب النور", "مكتب النور"},
        {true, "", ""},
        {false, "مكتب النور", "تقريري الشخصي"},
    };
    SharedWorkspace workspace;
    Neighbours::install(&workspace);
    for (const Case &c : cases) {
        workspace.shared = c.shared;
        workspace.owner = QString::fromUtf8(c.owner);
        EXPECT_EQ(ReportService::scope(), QString::fromUtf8(c.scope)) << c.owner;
    }
    // The installed workspace is a local object, so it is taken out before it goes out of scope;
    // later tests would otherwise reach a dead pointer. The loop uses EXPECT only, so a failed
    // case still gets here.
    Neighbours::install(static_cast<WorkspaceServiceInterface *>(nullptr));
}

} // namespace
