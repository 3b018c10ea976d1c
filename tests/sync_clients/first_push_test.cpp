// An office that never synced sends each record once: the start-up queueing, the drains it and the full
// sync start, pulls that bring back what was just pushed, and a restart in the middle never push a record
// nobody changed a second time (on the server it would stand at a version nobody made). Its records may
// carry versions of another server (a backup of an earlier office, an import); this one starts at 1.
#include "office_home.h"
#include "support/office_server_process.h"
#include "utils/async_steps.h"

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

class FirstPush : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        ASSERT_TRUE(server.start(home() + QStringLiteral("/server")));
    }
    void TearDown() override
    {
        office.reset();
        server.stop();
        OrlumoTest::TearDown();
    }
    void start()
    {
        office = std::make_unique<OfficeHome>(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"),
                                              nullptr, nullptr, dir.path(), QDateTime::currentDateTime());
    }
    // As a start with a remembered session does: the start-up queueing once the dashboard is up, and the
    // session's full sync beside the drains it starts.
    void startUp(std::shared_ptr<bool> done)
    {
        [](OfficeHome *h, std::shared_ptr<bool> d) -> QCoro::Task<> {
            co_await h->db->enqueueLegacyFullSyncOnce();
            co_await h->autoSync->syncNow();
            *d = true;
        }(office.get(), std::move(done));
        startDetached(office->queue->processQueue(false), QStringLiteral("a drain of an earlier change"));
    }

    OfficeServerProcess server;
    QTemporaryDir dir;
    std::unique_ptr<OfficeHome> office;
};

TEST_F(FirstPush, EveryRecordNobodyChangedGoesOnceAcrossARestart)
{
    constexpr int kCompanies = 240;
    start();
    office->syncSwitch->setSyncEnabled(false); // written before sync was switched on: nothing queued
    for (int i = 0; i < kCompanies; ++i) {
        auto company = std::make_shared<Company>();
        company->name = QStringLiteral("مؤسسة رقم %1").arg(i);
        company->ownerId = QStringLiteral("10%1").arg(i, 8, 10, QChar(u'0'));
        // Versions of another server (a backup of an earlier office, an import): this one starts at 1.
        company->rowVersion = 1 + i % 5;
        company->isArchived = i % 7 == 0;
        office->db->addCompany(company);
    }
    office->syncSwitch->setSyncEnabled(true);

    // The first start: stopped once part of the office is on the server.
    auto first = std::make_shared<bool>(false);
    startUp(first);
    ASSERT_TRUE(office->until([&] {
        return office->queue->pendingItemsCount() > 0 && office->queue->pendingItemsCount() < kCompanies - 60;
    })) << office->queue->pendingItemsCount();
    office.reset();

    // The next start runs to its end.
    start();
    auto second = std::make_shared<bool>(false);
    startUp(second);
    ASSERT_TRUE(office->until([&] { return *second; }, 20000));
    office->drainAll(60);
    ASSERT_EQ(office->queue->pendingItemsCount(), 0);
    // The syncs after it bring back what was pushed: nothing of it goes again.
    for (int i = 0; i < 2; ++i) {
        office->run(office->autoSync->syncNow());
        office->drainAll(20);
    }
    ASSERT_EQ(office->queue->pendingItemsCount(), 0);

    // Another machine of the office pulls everything: every company stands at the version of its one push.
    OfficeHome other(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"), nullptr, nullptr, QString(),
                     QDateTime::currentDateTime());
    const auto pulled = other.run(other.clients->companies.pull());
    ASSERT_TRUE(pulled.has_value());
    ASSERT_EQ(int(pulled->rows.size()), kCompanies);
    QStringList twice;
    for (const auto &row : pulled->rows) {
        if (row->rowVersion != 1)
            twice << static_cast<const Company &>(*row).name;
    }
    EXPECT_TRUE(twice.isEmpty()) << twice.size() << " pushed more than once, such as " << twice.value(0).toStdString();
}

// Pushes through the real clients, but the server's answer reaches the queue only when the test lets it:
// what happens meanwhile happens while the push is on its way back.
class HeldAnswers final : public SyncRemote {
public:
    explicit HeldAnswers(SyncRemote &real) : _real(real) {}
    QCoro::Task<SyncPushResult> push(QString type, QString owner, std::vector<SyncChange> changes) override
    {
        SyncPushResult result = co_await _real.push(std::move(type), std::move(owner), std::move(changes));
        ++answered;
        if (hold) {
            const std::shared_ptr<Latch> latch = hold;
            co_await *latch;
        }
        co_return result;
    }
    QCoro::Task<> pullAndApply(QString type) override { co_await _real.pullAndApply(std::move(type)); }
    std::shared_ptr<Latch> hold;
    int answered = 0;

private:
    SyncRemote &_real;
};

// The start-up queueing, a pull and the answer to a push meet: the server has stored the push, the pull
// brings the row back before the answer is in, and the queueing walks the record meanwhile. The record
// goes to the server once.
TEST_F(FirstPush, APullAndTheQueueingWhileAPushIsOnItsWayBackSendNothingAgain)
{
    start();
    office->syncSwitch->setSyncEnabled(false);
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة الأفق");
    company->ownerId = QStringLiteral("1098765432");
    office->db->addCompany(company);
    office->syncSwitch->setSyncEnabled(true);
    office->online.up = false; // the drain the queueing starts waits for the one below
    office->run(office->db->enqueueLegacyFullSyncOnce());
    office->run(office->clock->wait(10));
    ASSERT_EQ(office->queue->pendingItemsCount(), 1);
    office->online.up = true;

    HeldAnswers held(*office->clients);
    office->queue->setRemote(&held);
    held.hold = std::make_shared<Latch>();
    auto drained = std::make_shared<bool>(false);
    [](OfficeHome *h, std::shared_ptr<bool> d) -> QCoro::Task<> {
        co_await h->queue->processQueue(false);
        *d = true;
    }(office.get(), drained);
    ASSERT_TRUE(office->until([&] { return held.answered == 1; }));

    EXPECT_EQ(office->run(office->clients->companySync.pullAndApplyCompanies()), 1);
    office->run(office->db->enqueueLegacyFullSyncOnce());
    held.hold->set();
    held.hold.reset();
    ASSERT_TRUE(office->until([&] { return *drained; }));
    office->drainAll(10);
    EXPECT_EQ(office->queue->pendingItemsCount(), 0);

    OfficeHome other(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"), nullptr, nullptr, QString(),
                     QDateTime::currentDateTime());
    const auto pulled = other.run(other.clients->companies.pull());
    ASSERT_TRUE(pulled.has_value());
    ASSERT_EQ(pulled->rows.size(), 1u);
    EXPECT_EQ(pulled->rows.front()->rowVersion, 1) << "pushed more than once";
    office->queue->setRemote(office->clients.get());
}

} // namespace
} // namespace orlumo::test
