/*
 * Builds the stage each home page test runs on: a database over a new engine, fakes registered
 * through Neighbours, and at most one shown page. SetUp registers the fakes before a page can
 * exist, and TearDown takes things down the other way round, page first. The fakes answer from
 * public fields, count or log calls made to them, and can be told to wait, throw or fail. Tests
 * move time through advance(), which also gives queued work its turn.
 */
#include "home_fixture.h"
#include "services/app/neighbours.h"

#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "support/task_result.h"

#include <QApplication>

namespace orlumo::test {

QCoro::Task<> FakeTutorials::initialize()
{
    ++initializeCalls;
    if (unanswered) {
        // The local copy keeps the latch alive while this call is suspended, even if a test
        // replaces the member meanwhile.
        const std::shared_ptr<Latch> waiting = unanswered;
        co_await *waiting;
    }
    // Set before the throw, so a failed load still reads as initialised afterwards, though the
    // listeners are not told.
    isInitialized = true;
    if (failInitialize)
        throw std::runtime_error("tutorial server unreachable");
    notify();
    co_return;
}

QCoro::Task<> FakeTutorials::refreshPublishedTutorials()
{
    ++refreshPublishedCalls;
    // A throw from the hook leaves before notify(), so the listeners hear nothing of that refresh.
    if (onRefreshPublished)
        onRefreshPublished();
    notify();
    co_return;
}

QCoro::Task<> FakeTutorials::refreshMyTutorials()
{
    ++refreshMineCalls;
    co_return;
}

void FakeTutorials::subscribe(QObject *context, std::function<void()> onChange)
{
    _listeners.emplace_back(context, std::move(onChange));
}

void FakeTutorials::notify()
{
    for (auto &[context, fn] : _listeners) {
        // The QPointer turns null once its object is destroyed: callbacks of closed pages stay in
        // the list but are skipped.
        if (context)
            fn();
    }
}

QCoro::Task<> FakeTutorials::openEditor(QWidget *, std::optional<TutorialSummary> tutorial, QString presetCategory)
{
    editorCalls.push_back({std::move(tutorial), std::move(presetCategory)});
    co_return;
}

QCoro::Task<> FakeUpdater::scheduleUpdateCheck(QString source, bool force)
{
    calls << QStringLiteral("check:%1:%2").arg(source, force ? QStringLiteral("force") : QStringLiteral("lazy"));
    if (onCheck)
        onCheck();
    co_return;
}

QCoro::Task<bool> FakeUpdater::installPendingUpdate(QJsonObject record)
{
    calls << QStringLiteral("install:") + record.value(QLatin1String("version")).toString();
    co_return installSucceeds;
}

QCoro::Task<> FakeUpdater::clearPendingUpdate()
{
    calls << QStringLiteral("clear");
    ready.reset();
    pending.reset();
    co_return;
}

void HomeTest::SetUp()
{
    OrlumoTest::SetUp();
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine);
    const auto opened = trackTask(db->initialize());
    ASSERT_TRUE(opened->done && opened->error.isEmpty()) << opened->error.toStdString();
    DatabaseService::setInstance(db.get());
    Neighbours::reset();
    Neighbours::setTutorialServiceFactory([this] {
        auto fake = std::make_unique<FakeTutorials>();
        // Borrowed only: ownership leaves with the return, so this pointer is valid no longer than
        // the service.
        tutorials = fake.get();
        return fake;
    });
    Neighbours::createTutorialService();
    Neighbours::install(&updater);
    Neighbours::install(&due);
}

void HomeTest::TearDown()
{
    closePage();
    Neighbours::reset();
    DatabaseService::setInstance(nullptr);
    db.reset();
    engine.reset();
    OrlumoTest::TearDown();
}

HomePage *HomeTest::makePage(int width, int height)
{
    closePage();
    page = std::make_unique<HomePage>([this](int index) { navigations.push_back(index); },
                                      [this](const QString &category) { openedCategories << category; });
    page->resize(width, height);
    page->show();
    advance(0);
    return page.get();
}

void HomeTest::closePage()
{
    page.reset();
    // Qt's processEvents() does not carry out deleteLater(), so those requests are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void HomeTest::advance(qint64 ms)
{
    // Work already queued runs at the old time; the second pass handles what the step made due.
    QCoreApplication::processEvents();
    clock().advance(ms);
    QCoreApplication::processEvents();
}

void HomeTest::addCompany(const QString &name, bool archived)
{
    auto c = std::make_shared<Company>();
    c->name = name;
    c->isArchived = archived;
    db->addCompany(c);
}

void HomeTest::addTask(const QString &content, bool done)
{
    auto t = std::make_shared<TransactionModel>();
    t->content = content;
    t->isDone = done;
    db->addTransaction(t);
}

void HomeTest::addAccount(const QString &name, bool daily)
{
    auto a = std::make_shared<AccountModel>();
    a->name = name;
    a->isDailyAccount = daily;
    db->addAccount(a);
}

} // namespace orlumo::test
