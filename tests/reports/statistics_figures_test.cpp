/*
 * Checks the figures statisticsFigures works out from companies, tasks and accounts at a given
 * moment. Two of the tests are tables: each row builds its own models, calls the function once and
 * compares fields of the result, with SCOPED_TRACE naming the row that fails. An archived company
 * goes into each of those calls, so that counting it would show in the figures. The last test
 * hands over tasks alone.
 */
#include "report_fixture.h"

#include "state/statistics_figures.h"
#include "support/record_store.h"

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Workers are named w0, w1 and so on and carry no date or document, so a company built here adds
// to the head counts alone.
std::shared_ptr<Company> company(int workers, bool archived = false)
{
    auto c = std::make_shared<Company>();
    for (int i = 0; i < workers; ++i)
        c->workers.push_back(entry({{"name", QStringLiteral("w%1").arg(i)}}));
    c->isArchived = archived;
    return c;
}

TEST(StatisticsFigures, CompanyCountsAndAverage)
{
    struct Case {
        const char *what;
        std::vector<int> workers;
        int withWorkers, withoutWorkers, total;
        const char *average;
    };
    // The average is taken over live companies, empty ones included: 7 / 3 gives "2.3" and 3 / 2
    // gives "1.5". With no company there is nothing to divide by, and the text is still "0.0".
    const Case cases[] = {
        {"no companies", {}, 0, 0, 0, "0.0"},
        {"1, 2 and 4 workers", {1, 2, 4}, 3, 0, 7, "2.3"},
        {"one empty company", {0, 3}, 1, 1, 3, "1.5"},
        {"only empty companies", {0, 0}, 0, 2, 0, "0.0"},
    };
    const kovra::DateTime now = kovra::DateTime::fromQDateTime(QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<Company>> companies;
        for (int n : c.workers)
            companies.push_back(company(n));
        companies.push_back(company(9, true)); // archived: in no figure
        const StatisticsFigures f = statisticsFigures(companies, {}, {}, now);
        EXPECT_EQ(f.companies, int(c.workers.size()));
        EXPECT_EQ(f.workers, c.total);
        EXPECT_EQ(f.companiesWithWorkers, c.withWorkers);
        EXPECT_EQ(f.companiesWithoutWorkers, c.withoutWorkers);
        EXPECT_EQ(f.averageWorkers, QString::fromUtf8(c.average));
    }
}

class StatisticsDocuments : public ReportTest {};

TEST_F(StatisticsDocuments, PermitsAndDocumentsAreClassedByTheirOwnRule)
{
    struct Case {
        const char *what;
        kovra::Value::Map worker;
        std::vector<Document> accountDocuments;
        int additional, expired, soon, valid;
    };
    // The dates are Values, so a row can give a document a text, a date value, a number or null.
    const auto docs = [](std::initializer_list<kovra::Value> dates) {
        kovra::Value::List list;
        for (const kovra::Value &d : dates)
            list.push_back(kovra::Value(entry({{"name", "x"}, {"expiryDate", d}})));
        return kovra::Value(list);
    };
    // The -5 and -11 hour rows hold only while now() lies from 05:00 to before 11:00: at 09:00
    // they fall on 04:00 the same day and 22:00 the day before. Day 30 is still soon, day 31 is
    // valid. A date value is classed for a permit, but in a worker's document it only adds to
    // additional, and a null date does not even do that.
    const Case cases[] = {
        // Calendar days left: a permit a few hours past, this same day, is still "soon".
        {"permit 5 h past", entry({{"expiry", isoAfterHours(-5)}}), {}, 0, 0, 1, 0},
        {"permit 30 h past", entry({{"expiry", isoAfterHours(-30)}}), {}, 0, 1, 0, 0},
        {"permit 30 days", entry({{"expiry", isoAfterDays(30)}}), {}, 0, 0, 1, 0},
        {"permit 31 days", entry({{"expiry", isoAfterDays(31)}}), {}, 0, 0, 0, 1},
        {"permit as a date value", entry({{"expiry", afterHours(24 * 40)}}), {}, 0, 0, 0, 1},
        {"unreadable permit", entry({{"expiry", "later"}}), {}, 0, 0, 0, 0},
        {"permit as a number", entry({{"expiry", 20260101}}), {}, 0, 0, 0, 0},
        // Account documents count the same days: one that passed this morning is due today.
        {"account document 5 h past", entry({}), {document("a", "1", -5)}, 1, 0, 1, 0},
        {"account document 11 h past", entry({}), {document("a", "1", -11)}, 1, 1, 0, 0},
        {"account document 30 and 31 days",
         entry({}),
         {document("a", "1", 24 * 30), document("b", "2", 24 * 31)},
         2,
         0,
         1,
         1},
        {"worker documents",
         entry({{"documents", docs({isoAfterDays(-3), isoAfterDays(10), isoAfterDays(45)})}}),
         {},
         3,
         1,
         1,
         1},
        {"unreadable worker document", entry({{"documents", docs({"soon", afterHours(24 * 5), 7})}}), {}, 3, 0, 0, 0},
        {"null worker document date", entry({{"documents", docs({kovra::Value()})}}), {}, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto live = company(0);
        live->workers = {c.worker};
        auto archived = company(0, true);
        // Two copies, so that counting the archived company would turn an expected 1 into 3.
        archived->workers = {c.worker, c.worker};
        auto account = std::make_shared<AccountModel>();
        account->documents = c.accountDocuments;
        const StatisticsFigures f = statisticsFigures({live, archived}, {}, {account}, now());
        EXPECT_EQ(f.additionalDocuments, c.additional);
        EXPECT_EQ(f.expired, c.expired);
        EXPECT_EQ(f.soon, c.soon);
        EXPECT_EQ(f.valid, c.valid);
    }
}

TEST(StatisticsFigures, TasksCountDoneAndOpen)
{
    auto done = std::make_shared<TransactionModel>();
    done->isDone = true;
    auto open = std::make_shared<TransactionModel>();
    EXPECT_EQ(statisticsFigures({}, {done, open}, {}, kovra::DateTime()).tasks, 2);
}

} // namespace
