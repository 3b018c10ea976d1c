// Two homes signed in as the same user against one stand-in office server process: what one adds
// or edits reaches the other, a busy server loses and repeats nothing, a conflict resolves by the rules.
#include "kovra/frames.h"
#include "office_home.h"
#include "services/backup/backup_manager.h"
#include "services/secrets/encryption_service.h"
#include "services/status/box_recovery_service.h"
#include "services/status/system_status_service_interface.h"
#include "support/office_server_process.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtEndian>

namespace orlumo::test {
namespace {

class TwoOffices : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        ASSERT_TRUE(server.start(home() + QStringLiteral("/server")));
        a = std::make_unique<OfficeHome>(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"), nullptr,
                                         nullptr, QString(), QDateTime::currentDateTime());
        b = std::make_unique<OfficeHome>(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"), nullptr,
                                         nullptr, QString(), QDateTime::currentDateTime());
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        server.stop();
        OrlumoTest::TearDown();
    }

    // The stand-in's sync switch: busy 0, 429 or 503; gives what it reports.
    QJsonObject control(std::optional<int> busy)
    {
        return controlWith(busy ? std::optional<QByteArray>(QStringLiteral("{\"busy\":%1}").arg(*busy).toUtf8())
                                : std::nullopt);
    }
    // The next n pushes are stored and then answered as if their reply were lost.
    void loseReplies(int n) { controlWith(QStringLiteral("{\"lose_replies\":%1}").arg(n).toUtf8()); }
    QJsonObject controlWith(std::optional<QByteArray> body)
    {
        QNetworkRequest request(
            QUrl(server.officeUrl().toString() + QStringLiteral("/orlumo-api/api/stand_in/sync_control.php")));
        request.setRawHeader("X-API-Key", server.applicationKey());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = body ? network.post(request, *body) : network.get(request);
        waitUntil([&] { return reply->isFinished(); });
        const QJsonObject out = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return out;
    }

    static std::string mapText(const std::shared_ptr<SyncRecord> &record)
    {
        if (auto c = std::dynamic_pointer_cast<Company>(record))
            return kovra::Value(c->toMap()).toJsonText();
        if (auto t = std::dynamic_pointer_cast<TransactionModel>(record))
            return kovra::Value(t->toMap()).toJsonText();
        return kovra::Value(std::static_pointer_cast<AccountModel>(record)->toMap()).toJsonText();
    }

    void syncBoth()
    {
        a->drainAll();
        a->run(a->autoSync->syncNow());
        b->drainAll();
        b->run(b->autoSync->syncNow());
    }

    // What the status log is told.
    class StatusLog final : public SystemStatusServiceInterface {
    public:
        QCoro::Task<> markAppLaunchStarted() override { co_return; }
        QCoro::Task<> markAppReady() override { co_return; }
        QCoro::Task<> generateDailyReportIfNeeded(std::optional<QString>) override { co_return; }
        QCoro::Task<> addEvent(QString, QString message, QString, QString) override
        {
            messages << message;
            co_return;
        }
        QStringList messages;
    } statusLog;
    OfficeServerProcess server;
    QNetworkAccessManager network;
    std::unique_ptr<OfficeHome> a, b;
};

TEST_F(TwoOffices, ChangesTravelBothWaysThroughBusyTimesAndConflicts)
{
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة الأفق للمقاولات");
    company->ownerId = QStringLiteral("1098765432");
    company->ownerPhone = QStringLiteral("0551234567");
    company->ownerExtra = {kovra::Value::Map{{"provider", "qiwa"}, {"name", "ofuq"}, {"password", "Pa55"}}};
    company->companyData = {kovra::Value::Map{{"name", "سجل تجاري"}, {"number", "4030"}, {"expiry", "2027-02-01"}}};
    for (int i = 0; i < 3; ++i)
        company->workers.push_back(kovra::Value::Map{{"name", QStringLiteral("عامل %1").arg(i)},
                                                     {"iqama", QStringLiteral("24000000%1").arg(i)},
                                                     {"phone", "0500000000"},
                                                     {"expiry", "2026-09-0" + std::to_string(i + 1)},
                                                     {"documents", kovra::Value::List{}},
                                                     {"attachments", kovra::Value::List{}}});
    a->db->addCompany(company);
    auto task = std::make_shared<TransactionModel>();
    task->content = QStringLiteral("تجديد رخصة البلدية");
    a->db->addTransaction(task);
    auto account = std::make_shared<AccountModel>();
    account->name = QStringLiteral("حساب مؤسسة الأفق");
    account->totalDue = 2500;
    account->totalPaid = 1000;
    account->isDailyAccount = false;
    account->items = {kovra::Value::Map{{"id", "1"},
                                        {"taskType", "نقل كفالة"},
                                        {"requiredAmount", 2500.0},
                                        {"receivedAmount", 1000.0},
                                        {"dueDate", "2026-02-01T00:00:00.000"}}};
    a->db->addAccount(account);

    syncBoth();
    a->run(a->autoSync->syncNow()); // A takes its own rows back with the server's versions
    EXPECT_EQ(a->autoSync->lastSyncError(), std::nullopt);
    EXPECT_EQ(b->autoSync->lastSyncError(), std::nullopt);
    ASSERT_EQ(b->db->getAllCompanies().size(), 1u);
    ASSERT_EQ(b->db->getAllTransactions().size(), 1u);
    ASSERT_EQ(b->db->getAllAccounts().size(), 1u);
    EXPECT_EQ(mapText(b->db->getAllCompanies()[0]), mapText(a->db->getAllCompanies()[0]));
    EXPECT_EQ(mapText(b->db->getAllTransactions()[0]), mapText(a->db->getAllTransactions()[0]));
    EXPECT_EQ(mapText(b->db->getAllAccounts()[0]), mapText(a->db->getAllAccounts()[0]));
    EXPECT_EQ(b->db->getAllAccounts()[0]->isDailyAccount, false);
    EXPECT_TRUE(b->downloads.asked.contains(company->recordId));

    // B edits, A receives it.
    b->db->updateCompany(b->db->getAllCompanies()[0], [](Company &c) { c.ownerPhone = QStringLiteral("0559999999"); });
    b->drainAll();
    a->run(a->autoSync->syncNow());
    EXPECT_EQ(a->db->getAllCompanies()[0]->ownerPhone, QStringLiteral("0559999999"));

    // A busy server: the change waits and is taken exactly once.
    const qint64 acceptedBefore = control(std::nullopt).value(QStringLiteral("accepted_changes")).toInteger();
    ASSERT_EQ(control(503).value(QStringLiteral("busy")).toInt(), 503);
    a->db->updateTransaction(a->db->getAllTransactions()[0], [](TransactionModel &t) { t.isDone = true; });
    a->run(a->queue->processQueue(false));
    EXPECT_TRUE(a->until([&] { return a->queue->pauseEnd().has_value(); }));
    EXPECT_EQ(a->queue->pendingItemsCount(), 1);
    a->run(a->autoSync->syncNow()); // pulls fail too; nothing is lost
    EXPECT_EQ(a->db->getAllTransactions()[0]->isDone, true);
    control(0);
    a->clock->advance(SyncQueueService::kServerBusyMs);
    a->drainAll();
    EXPECT_EQ(a->queue->pendingItemsCount(), 0);
    EXPECT_EQ(control(std::nullopt).value(QStringLiteral("accepted_changes")).toInteger(), acceptedBefore + 1);
    b->run(b->autoSync->syncNow());
    EXPECT_TRUE(b->db->getAllTransactions()[0]->isDone);

    // Both edit the account, each another field; A's push lands first, B's meets a conflict: B's change is
    // put together with A's on the server's row, and both stand everywhere.
    a->run(a->autoSync->syncNow());
    a->db->updateAccount(a->db->getAllAccounts()[0], [](AccountModel &x) {
        x.items[0]["receivedAmount"] = 2500.0; // the totals are the items' sums, as the form keeps them
        x.totalPaid = 2500;
    });
    a->drainAll();
    b->db->updateAccount(b->db->getAllAccounts()[0], [](AccountModel &x) { x.name = QStringLiteral("اسم من ب"); });
    b->drainAll();
    EXPECT_EQ(b->queue->pendingItemsCount(), 0);
    EXPECT_EQ(b->db->getAllAccounts()[0]->totalPaid, 2500);
    EXPECT_EQ(b->db->getAllAccounts()[0]->name, QStringLiteral("اسم من ب"));
    EXPECT_TRUE(b->clashes.empty()); // two fields: nothing to tell
    a->run(a->autoSync->syncNow());
    EXPECT_EQ(a->db->getAllAccounts()[0]->name, QStringLiteral("اسم من ب"));
    EXPECT_EQ(mapText(b->db->getAllAccounts()[0]), mapText(a->db->getAllAccounts()[0]));
}

// A person saves one company again and again, each save pushed by the drain, with no full sync in
// between: every save reaches the server and the other home, none is taken back by a conflict.
TEST_F(TwoOffices, SavesInARowReachTheOtherHomeWithoutAFullSyncBetween)
{
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة الرواد للتشغيل");
    company->ownerPhone = QStringLiteral("0550000000");
    a->db->addCompany(company);
    a->drainAll();
    b->run(b->autoSync->syncNow());
    ASSERT_EQ(b->db->getAllCompanies().size(), 1u);

    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE(save);
        const QString phone = QStringLiteral("055000000%1").arg(save);
        a->db->updateCompany(a->db->getAllCompanies()[0], [&](Company &c) { c.ownerPhone = phone; });
        a->drainAll();
        EXPECT_EQ(a->queue->pendingItemsCount(), 0);
        EXPECT_EQ(a->db->getAllCompanies()[0]->ownerPhone, phone);
        b->run(b->autoSync->syncNow());
        EXPECT_EQ(b->db->getAllCompanies()[0]->ownerPhone, phone);
        a->clock->advance(60'000); // a minute to the next save
    }
    // B's own save after those is not lost either, and A takes it.
    b->db->updateCompany(b->db->getAllCompanies()[0], [](Company &c) { c.name = QStringLiteral("مؤسسة الرواد"); });
    b->drainAll();
    a->run(a->autoSync->syncNow());
    EXPECT_EQ(a->db->getAllCompanies()[0]->name, QStringLiteral("مؤسسة الرواد"));
    EXPECT_EQ(a->db->getAllCompanies()[0]->ownerPhone, QStringLiteral("0550000003"));
}

// The server stores a save but its answer never arrives; the person saves again before the drain tries
// once more: the newer save is stored (not taken for a duplicate of the first, nor for someone else's
// conflicting change) and reaches the other home.
TEST_F(TwoOffices, ASaveWhoseReplyWasLostAndTheNextSaveBothArrive)
{
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة الشروق للخدمات");
    company->ownerPhone = QStringLiteral("0540000000");
    a->db->addCompany(company);
    a->drainAll();
    b->run(b->autoSync->syncNow());
    ASSERT_EQ(b->db->getAllCompanies().size(), 1u);

    loseReplies(1);
    a->db->updateCompany(a->db->getAllCompanies()[0], [](Company &c) { c.ownerPhone = QStringLiteral("0540000001"); });
    a->run(a->queue->processQueue(false));
    EXPECT_EQ(a->queue->pendingItemsCount(), 1);
    b->run(b->autoSync->syncNow());
    EXPECT_EQ(b->db->getAllCompanies()[0]->ownerPhone, QStringLiteral("0540000001")) << "the server stored it";

    a->db->updateCompany(a->db->getAllCompanies()[0], [](Company &c) { c.ownerPhone = QStringLiteral("0540000002"); });
    a->clock->advance(60'000);
    a->drainAll();
    EXPECT_EQ(a->queue->pendingItemsCount(), 0);
    EXPECT_EQ(a->db->getAllCompanies()[0]->ownerPhone, QStringLiteral("0540000002"));
    b->run(b->autoSync->syncNow());
    EXPECT_EQ(b->db->getAllCompanies()[0]->ownerPhone, QStringLiteral("0540000002"));
}

// What a restore asks of a home's change queue.
class HomeQueueForRestore final : public BackupChangeQueue {
public:
    explicit HomeQueueForRestore(SyncQueueService &queue) : _queue(queue) {}
    QCoro::Task<> clearQueue() override { co_await _queue.clearQueue(); }
    void pullEverythingAgain() override { _queue.pullEverythingAgain(); }

private:
    SyncQueueService &_queue;
};

std::shared_ptr<Company> companyOf(OfficeHome &home, const QString &recordId)
{
    for (const auto &c : home.db->getAllCompanies())
        if (c->recordId == recordId)
            return c;
    return nullptr;
}

// A person restores an older backup while signed in with sync on, after both homes changed the company
// it holds: the restored contents are their newest decision and reach the server and the other home
// (a pull before the drain does not take them back), while what only the server holds comes back.
TEST_F(TwoOffices, ARestoredBackupGoesOverTheServerAndWhatItLacksComesBack)
{
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة النخبة للمقاولات");
    company->ownerPhone = QStringLiteral("0561111111");
    a->db->addCompany(company);
    a->drainAll();
    const QString id = a->db->getAllCompanies()[0]->recordId;

    DatabaseBackupStore store(*a->db);
    HomeQueueForRestore restoreQueue(*a->queue);
    BackupManager backups(
        *a->ctx, store, &restoreQueue,
        std::make_shared<EncryptionService>(std::make_shared<SettingsLegacyKeySource>(a->ctx->settings())));
    const QString archive = a->run(backups.createBackup());

    // After the backup: A saves twice, B renames the company and adds one of its own.
    for (const char *phone : {"0561111112", "0561111113"}) {
        a->db->updateCompany(companyOf(*a, id), [&](Company &c) { c.ownerPhone = QString::fromLatin1(phone); });
        a->drainAll();
    }
    b->run(b->autoSync->syncNow());
    b->db->updateCompany(companyOf(*b, id), [](Company &c) { c.name = QStringLiteral("مؤسسة النخبة"); });
    auto other = std::make_shared<Company>();
    other->name = QStringLiteral("مؤسسة الأمل للخدمات");
    b->db->addCompany(other);
    b->drainAll();
    a->run(a->autoSync->syncNow());
    ASSERT_EQ(a->db->getAllCompanies().size(), 2u);

    ASSERT_TRUE(a->run(backups.restoreBackup(archive))) << backups.lastRestoreError().toStdString();
    EXPECT_EQ(backups.lastRestoreNote(), BackupManager::kServerRecordsComeBackText);
    ASSERT_EQ(a->db->getAllCompanies().size(), 1u);

    // A pull that runs before the drain leaves the restored company as the backup had it.
    a->run(a->clients->companySync.pullAndApplyCompanies());
    EXPECT_EQ(companyOf(*a, id)->ownerPhone, QStringLiteral("0561111111"));
    EXPECT_EQ(companyOf(*a, id)->name, QStringLiteral("مؤسسة النخبة للمقاولات"));

    a->drainAll();
    EXPECT_EQ(a->queue->pendingItemsCount(), 0);
    EXPECT_EQ(companyOf(*a, id)->ownerPhone, QStringLiteral("0561111111"));

    b->run(b->autoSync->syncNow());
    ASSERT_TRUE(companyOf(*b, id));
    EXPECT_EQ(companyOf(*b, id)->ownerPhone, QStringLiteral("0561111111"));
    EXPECT_EQ(companyOf(*b, id)->name, QStringLiteral("مؤسسة النخبة للمقاولات"));
    EXPECT_EQ(b->db->getAllCompanies().size(), 2u) << "the server deleted nothing";

    // The next full sync brings back what only the server held, and keeps the restored company.
    a->run(a->autoSync->syncNow());
    EXPECT_EQ(a->db->getAllCompanies().size(), 2u);
    EXPECT_EQ(companyOf(*a, id)->ownerPhone, QStringLiteral("0561111111"));

    // A save after the restore goes on as any other.
    a->db->updateCompany(companyOf(*a, id), [](Company &c) { c.ownerPhone = QStringLiteral("0561111114"); });
    a->drainAll();
    b->run(b->autoSync->syncNow());
    EXPECT_EQ(companyOf(*b, id)->ownerPhone, QStringLiteral("0561111114"));
}

// An administrator bans the person: her sync says so in the server's words, with the reason, and does
// not knock again and again; once unbanned, a sync asked by hand takes her change.
TEST_F(TwoOffices, ABannedAccountsSyncSaysWhyAndStopsTrying)
{
    const auto post = [&](const QString &file, const QByteArray &body) {
        QNetworkRequest request(QUrl(server.officeUrl().toString() + QStringLiteral("/orlumo-api/api/") + file));
        request.setRawHeader("X-API-Key", server.applicationKey());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = network.post(request, body);
        waitUntil([&] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    };
    server.stop();
    server.setExtraArguments({QStringLiteral("--admin"), QStringLiteral("boss@office.sa")});
    ASSERT_TRUE(server.start(home() + QStringLiteral("/server")));
    ASSERT_EQ(
        post(QStringLiteral("chat/save_user.php"), R"({"user_id":"boss","email":"boss@office.sa","name":"boss"})"),
        200);
    ASSERT_EQ(post(QStringLiteral("chat/save_user.php"), R"({"user_id":"u1","email":"u1@office.sa","name":"u1"})"),
              200);
    a = std::make_unique<OfficeHome>(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"), nullptr,
                                     nullptr, QString(), QDateTime::currentDateTime());
    ASSERT_EQ(post(QStringLiteral("users_management.php?action=banUser"),
                   R"({"userId":"u1","adminId":"boss","reason":"تجاوزات متكررة"})"),
              200);

    auto task = std::make_shared<TransactionModel>();
    task->content = QStringLiteral("تجديد رخصة البلدية");
    a->db->addTransaction(task);
    a->run(a->queue->processQueue(false));
    ASSERT_TRUE(a->until([&] { return !a->queue->accountStopped().isEmpty(); }));
    EXPECT_TRUE(a->queue->lastSyncErrorOrEmpty().contains(QStringLiteral("تجاوزات متكررة")))
        << a->queue->lastSyncErrorOrEmpty().toStdString();
    EXPECT_FALSE(a->queue->hasFollowUp()) << "a refusal of the account is not tried again by itself";
    const auto pushes = [&] { return server.log().count(QStringLiteral("sync/push")); };
    const qsizetype pushed = pushes();
    a->clock->advance(10 * 60 * 1000);
    a->run(a->queue->processQueue(false));
    EXPECT_EQ(pushes(), pushed) << "nothing is sent while the server refuses the account";
    EXPECT_EQ(a->queue->pendingItemsCount(), 1) << "and nothing is lost";
    a->run(a->autoSync->syncNow());
    EXPECT_TRUE(a->autoSync->lastSyncErrorOrEmpty().contains(QStringLiteral("تجاوزات متكررة")))
        << a->autoSync->lastSyncErrorOrEmpty().toStdString();

    ASSERT_EQ(post(QStringLiteral("users_management.php?action=unbanUser"), R"({"userId":"u1","adminId":"boss"})"),
              200);
    a->run(a->queue->retrySync());
    a->drainAll();
    EXPECT_EQ(a->queue->pendingItemsCount(), 0);
    EXPECT_TRUE(a->queue->accountStopped().isEmpty());
}

// A byte flipped in the middle of one machine's company box: the companies after it stay, and the next
// sync brings back from the server the one the damage held, although that machine had pulled past it.
TEST_F(TwoOffices, ACompanyLostToADamagedBoxComesBackWithTheNextSync)
{
    BoxRecoveryService recoveries(*a->ctx, *a->engine, &statusLog);
    QStringList names;
    for (int i = 0; i < 9; ++i) {
        auto company = std::make_shared<Company>();
        company->name = QStringLiteral("مؤسسة رقم %1").arg(i);
        names << company->name;
        a->db->addCompany(company);
    }
    a->drainAll();
    syncBoth();
    ASSERT_EQ(b->db->getAllCompanies().size(), 9u);
    ASSERT_TRUE(a->ctx->settings().getString(QStringLiteral("companies_last_sync_time_u1"))) << "a has pulled";

    // A's record store is closed, a byte a third of the way into its company box flipped, and it opens again.
    a->run(a->db->initialize(QStringLiteral("other")));
    const QString path = a->ctx->paths().applicationSupport() + QStringLiteral("/companies_u1.kovra");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Every frame of one company in the middle (its first and the ones that rewrote it since).
    struct FramesByKey final : kovra::FrameReporter {
        std::map<std::uint32_t, std::vector<std::pair<qint64, std::uint32_t>>> byKey; // offset and length
        void frame(const kovra::FrameBytes &f) override
        {
            if (f.bodySize >= 5 && f.body[0] == 0)
                byKey[qFromLittleEndian<std::uint32_t>(f.body + 1)].push_back({f.offset, f.length});
        }
        void damaged(kovra::FrameEnd, qint64, qint64) override {}
        void ended(kovra::FrameEnd, qint64) override {}
    } frames;
    kovra::readFrames(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()), frames);
    ASSERT_EQ(frames.byKey.size(), 9u);
    for (const auto &[offset, length] : std::next(frames.byKey.begin(), 4)->second)
        bytes[offset + length / 2] = char(bytes[offset + length / 2] ^ 0x08);
    file.seek(0);
    file.write(bytes);
    file.close();
    a->run(a->db->initialize(QStringLiteral("u1")));
    const auto kept = a->db->getAllCompanies();
    ASSERT_EQ(kept.size(), 8u);
    EXPECT_TRUE(recoveries.hasNotices());
    EXPECT_FALSE(a->ctx->settings().getString(QStringLiteral("companies_last_sync_time_u1")));

    a->run(a->autoSync->syncNow());
    QStringList back;
    for (const auto &c : a->db->getAllCompanies())
        back << c->name;
    back.sort();
    names.sort();
    EXPECT_EQ(back, names);
    EXPECT_TRUE(a->ctx->settings().getString(QStringLiteral("companies_last_sync_time_u1")));
}

} // namespace
} // namespace orlumo::test
