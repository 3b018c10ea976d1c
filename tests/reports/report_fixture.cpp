/*
 * Gives each report test an engine, a database service opened on it for "u1" and a report service
 * reading that database. Every layer is handed the one below, so SetUp builds upwards and TearDown
 * releases downwards. The add helpers write straight into the database service's boxes, and expiry
 * times are counted from the test clock, so expected days left do not depend on the real time.
 */
#include "report_fixture.h"

#include "support/run_task.h"

namespace orlumo::test {

void ReportTest::SetUp()
{
    OrlumoTest::SetUp();
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine);
    // The service comes in as a parameter because a coroutine frame keeps its parameters, while
    // captures would live in the lambda object.
    const auto opened = runTask([](DatabaseService &d) -> QCoro::Task<bool> {
        co_await d.initialize(QStringLiteral("u1"));
        co_return true;
    }(*db));
    // A fatal failure here skips the test body, so no test runs with a null reports.
    ASSERT_TRUE(opened.has_value());
    reports = std::make_unique<ReportService>(db.get());
}

void ReportTest::TearDown()
{
    reports.reset();
    db.reset();
    engine.reset();
    OrlumoTest::TearDown();
}

kovra::DateTime ReportTest::now()
{
    return kovra::DateTime::fromQDateTime(clock().now().toLocalTime());
}

kovra::DateTime ReportTest::afterHours(qint64 hours)
{
    // Counts in microseconds: 50 hours add 180,000,000,000. Negative hours give a moment in the
    // past.
    return kovra::DateTime(now().microsecondsSinceEpoch() + hours * 3600LL * 1000000LL, false);
}

QString ReportTest::isoAfterHours(qint64 hours)
{
    return afterHours(hours).toIso8601();
}

std::shared_ptr<Company> ReportTest::addCompany(const QString &name, MapList workers, bool archived)
{
    auto c = std::make_shared<Company>();
    c->name = name;
    c->ownerPhone = QStringLiteral("0500000001");
    c->workers = std::move(workers);
    c->isArchived = archived;
    engine->box<Company>(db->companiesBoxName()).add(c);
    return c;
}

std::shared_ptr<AccountModel> ReportTest::addAccount(const QString &name, std::vector<Document> documents)
{
    auto a = std::make_shared<AccountModel>();
    a->name = name;
    a->documents = std::move(documents);
    engine->box<AccountModel>(db->accountsBoxName()).add(a);
    return a;
}

std::shared_ptr<TransactionModel> ReportTest::addTask(const QString &content, bool done)
{
    auto t = std::make_shared<TransactionModel>();
    t->content = content;
    t->isDone = done;
    engine->box<TransactionModel>(db->transactionsBoxName()).add(t);
    return t;
}

Document ReportTest::document(const QString &name, const QString &number, qint64 hoursLeft)
{
    Document d;
    d.name = name;
    d.number = number;
    d.expiryDate = afterHours(hoursLeft);
    return d;
}

} // namespace orlumo::test
