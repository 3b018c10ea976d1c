/*
 * Gives each test its own engine and DatabaseService, published as the shared instance from SetUp
 * to TearDown. The add helpers build a model, hand it to that service and return the same pointer,
 * with dates worked out from the test clock. Screens live in one window made on demand. Teardown
 * runs against the order of dependence: window, pending deletions, service, then engine.
 */
#include "tasks_fixture.h"

#include "support/looks.h"

#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/theme_binding.h"

#include <QApplication>

namespace orlumo::test {

using kovra::Value;

namespace {
// A QCoro task starts as soon as it is called, so one that never has to wait is finished when the
// call returns. No event loop runs here: a task still waiting fails the first assertion, and one
// that threw fails the second.
void runToEnd(QCoro::Task<> task)
{
    bool done = false;
    std::exception_ptr error;
    // State comes in as parameters, not captures: parameters are kept in the coroutine frame,
    // while captures would live in the lambda object, which is a temporary here.
    [](QCoro::Task<> t, bool &d, std::exception_ptr &e) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(std::move(task), done, error);
    ASSERT_TRUE(done);
    ASSERT_FALSE(error);
}
} // namespace

void TasksTest::SetUp()
{
    OrlumoTest::SetUp();
    openStore();
}

void TasksTest::TearDown()
{
    // Screens are children of this window and were built on *db, so they must go while the service
    // is still alive. The flush then removes objects waiting in deleteLater().
    _window.reset();
    flushDeletes();
    closeStore();
    OrlumoTest::TearDown();
}

void TasksTest::openStore()
{
    engine = std::make_unique<kovra::KovraImpl>();
    DatabaseNeighbours n;
    // The service gets the address of the fixture's switch, so a test can set writeRight.allowed
    // to false midway, without reopening.
    n.writeRight = &writeRight;
    db = std::make_unique<DatabaseService>(ctx(), *engine, n);
    runToEnd(db->initialize());
    // Published only after initialize() has been run.
    DatabaseService::setInstance(db.get());
}

void TasksTest::closeStore()
{
    // The shared pointer is cleared first so it never refers to a destroyed service. The service
    // goes before the engine it was given by reference.
    DatabaseService::setInstance(nullptr);
    db.reset();
    engine.reset();
}

void TasksTest::reopen()
{
    // A new service and engine, as after a restart: opening again on the same service runs into its
    // second-opening fault (an awaited temporary destroyed twice), so the tests do not rely on it.
    closeStore();
    openStore();
}

kovra::DateTime TasksTest::now() const
{
    return kovra::DateTime::fromQDateTime(const_cast<TasksTest *>(this)->clock().now());
}

QString TasksTest::isoIn(qint64 ms) const
{
    // Milliseconds become microseconds: one hour ahead adds 3,600,000 * 1000 = 3,600,000,000. A
    // negative ms gives a time in the past.
    return kovra::DateTime((now().millisecondsSinceEpoch() + ms) * 1000, false).toIso8601();
}

namespace {
// A map that starts with "name" unless the name is null (an entry without one).
Value::Map named(const QString &name)
{
    Value::Map m;
    if (!name.isNull())
        m.insert(QStringLiteral("name"), name);
    return m;
}
} // namespace

Value::Map TasksTest::licence(const QString &name, const QString &number, const Value &expiry)
{
    Value::Map m = named(name);
    m.insert(QStringLiteral("number"), number);
    m.insert(QStringLiteral("expiry"), expiry);
    return m;
}

Value::Map TasksTest::worker(const QString &name, const QString &iqama, const Value &expiry, const Value &documents)
{
    Value::Map m = named(name);
    m.insert(QStringLiteral("iqama"), iqama);
    m.insert(QStringLiteral("expiry"), expiry);
    // A null value leaves the key out altogether, which is not the same as a worker with an empty
    // list.
    if (!documents.isNull())
        m.insert(QStringLiteral("documents"), documents);
    return m;
}

Value::Map TasksTest::workerDoc(const QString &name, const QString &number, const Value &expiryDate)
{
    Value::Map m = named(name);
    m.insert(QStringLiteral("number"), number);
    m.insert(QStringLiteral("expiryDate"), expiryDate);
    return m;
}

std::shared_ptr<Company> TasksTest::addCompany(const QString &name, MapList companyData, MapList workers)
{
    auto c = std::make_shared<Company>();
    c->name = name;
    c->companyData = std::move(companyData);
    c->workers = std::move(workers);
    db->addCompany(c);
    return c;
}

void TasksTest::addAccountDocument(const std::shared_ptr<AccountModel> &account, const QString &name, qint64 inMs)
{
    Document doc;
    doc.name = name;
    doc.expiryDate = kovra::DateTime((now().millisecondsSinceEpoch() + inMs) * 1000, false);
    // Changes the caller's own account object before storing it, so repeated calls add further
    // documents.
    account->documents.push_back(doc);
    db->updateAccount(account);
}

std::shared_ptr<AccountModel> TasksTest::addAccount(const QString &name, double due, double paid, qint64 dueInMs,
                                                    bool daily)
{
    auto a = std::make_shared<AccountModel>();
    a->name = name;
    a->totalDue = due;
    a->totalPaid = paid;
    a->dueDate = kovra::DateTime((now().millisecondsSinceEpoch() + dueInMs) * 1000, false);
    if (daily)
        a->isDailyAccount = true;
    db->addAccount(a);
    return a;
}

std::shared_ptr<TransactionModel> TasksTest::addTask(const QString &content, qint64 createdAgoMs, bool done)
{
    auto t = std::make_shared<TransactionModel>();
    t->content = content;
    t->isDone = done;
    // Counts backwards, so a larger createdAgoMs means an older task: 5 * hour sorts below hour in
    // a newest-first list.
    t->createdAt = kovra::DateTime((now().millisecondsSinceEpoch() - createdAgoMs) * 1000, false);
    db->addTransaction(t);
    return t;
}

std::shared_ptr<Company> TasksTest::stored(const std::shared_ptr<Company> &company) const
{
    // By record id: a reopen gives new records and leaves the old ones without a box.
    for (const auto &c : db->getAllCompanies(true)) {
        if (c->recordId == company->recordId)
            return c;
    }
    ADD_FAILURE() << "company not stored: " << company->name.toStdString();
    // The failure is already recorded; an empty company lets the caller read through the pointer
    // without crashing.
    return std::make_shared<Company>();
}

void TasksTest::forEachLook(const std::function<void(const QString &suffix)> &look)
{
    // The qualifier is needed: plain forEachLook would find this method and call itself without
    // end.
    test::forEachLook(look);
}

QWidget *TasksTest::window()
{
    if (!_window) {
        _window = std::make_unique<QWidget>();
        _window->resize(800, 600);
        _window->show();
    }
    return _window.get();
}

void TasksTest::flushDeletes()
{
    // Sent explicitly because processEvents() alone does not carry out deleteLater() when no event
    // loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace orlumo::test
