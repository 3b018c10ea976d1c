// Pull-and-apply against a scripted server on a real record store, change queue and sync state:
// who wins, what is queued again, and when the watermark moves.
#include "office_home.h"
#include "support/file_size_limit.h"
#include "support/scripted_server.h"
#include "utils/text.h"

#include <gtest/gtest.h>

#include <limits>

namespace orlumo::test {
namespace {

using Json = nlohmann::ordered_json;

kovra::DateTime aprilAt(int d, int h)
{
    return kovra::DateTime::fromQDateTime(QDateTime(QDate(2026, 4, d), QTime(h, 0)));
}

class PullApply : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        // This machine's clock reads the day the server's answers are of.
        home = std::make_unique<OfficeHome>(server.url(), QByteArray("key"), QStringLiteral("u1"), nullptr, nullptr,
                                            QString(), QDateTime(QDate(2026, 4, 20), QTime(12, 0)));
        server.answer = [this](const SeenRequest &r) {
            if (r.path.endsWith(u"push.php")) {
                Json results = Json::array();
                const Json body = Json::parse(r.body.toStdString());
                for (const Json &change : body["changes"])
                    results.push_back(Json{{"record_id", change["record_id"]}, {"status", "updated"}});
                const Json reply{{"success", true}, {"data", {{"results", results}}}};
                return ScriptedAnswer{200, "application/json", QByteArray::fromStdString(reply.dump()), {}};
            }
            const bool tasks = r.path.endsWith(u"tasks_pull.php");
            const bool accounts = r.path.endsWith(u"accounts_pull.php");
            Json data{{"server_time", serverTime}};
            Json answered = rows;
            if (onlySince) {
                // As the server does: the rows changed since the watermark sent.
                const Json body = Json::parse(r.body.toStdString());
                const std::string since = body.value("last_sync_time", std::string());
                answered = Json::array();
                for (const Json &row : rows) {
                    if (row.value("updated_at", std::string()) >= since)
                        answered.push_back(row);
                }
            }
            data[tasks ? "tasks" : accounts ? "accounts" : "companies"] = answered;
            return ScriptedAnswer{status,
                                  "application/json",
                                  QByteArray::fromStdString(Json{{"success", true}, {"data", data}}.dump()),
                                  {}};
        };
    }
    void TearDown() override
    {
        home.reset();
        OrlumoTest::TearDown();
    }

    // A stored company as an earlier pull left it: nothing queued for it.
    std::shared_ptr<Company> storeCompany(const QString &id, qint64 version, kovra::DateTime updated,
                                          bool archived = false)
    {
        auto c = std::make_shared<Company>();
        c->name = QStringLiteral("local ") + id;
        c->recordId = id;
        c->rowVersion = version;
        c->updatedAt = updated;
        c->isArchived = archived;
        home->db->upsertCompanyFromSync(c);
        return c;
    }
    static Json companyRow(const QString &id, qint64 version, const char *updated)
    {
        return Json{{"name", "server " + id.toStdString()},
                    {"record_id", id.toStdString()},
                    {"row_version", version},
                    {"updated_at", updated}};
    }
    QString storedName(const QString &id)
    {
        auto c = home->db->findCompanyByRecordId(id);
        return c ? c->name : QString();
    }
    int companies() { return home->run(home->clients->companySync.pullAndApplyCompanies()); }

    ScriptedServer server{false};
    Json rows = Json::array();
    std::string serverTime = "2026-04-20 12:00:00";
    bool onlySince = false; // the pull answers only rows changed since the watermark
    int status = 200;
    std::unique_ptr<OfficeHome> home;
};

TEST_F(PullApply, ALocalCompanyThatWinsIsQueuedAgainOnlyWhenTheServerNeedsIt)
{
    struct Case {
        const char *what;
        qint64 local;
        qint64 server;
        bool acknowledged;
        bool alreadyQueued;
        bool queuedAgain;
    };
    const Case cases[] = {
        {"two versions ahead, acknowledged", 5, 3, true, false, true},
        {"one version ahead, acknowledged", 4, 3, true, false, false},
        {"one version ahead, never acknowledged", 4, 3, false, false, true},
        {"ahead with a change already queued", 5, 3, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        home->run(home->queue->clearQueue());
        const QString id = QString::fromLatin1(c.what).replace(u' ', u'-');
        auto local = storeCompany(id, c.local, aprilAt(10, 9));
        if (c.acknowledged)
            home->run(home->state->markSynced(QStringLiteral("company"), id));
        if (c.alreadyQueued)
            home->run(home->queue->addToQueue(QStringLiteral("update"), local->toMap(), id, QStringLiteral("company"),
                                              false));
        rows = Json::array({companyRow(id, c.server, "2026-04-11 09:00:00")});
        EXPECT_EQ(companies(), 0);
        EXPECT_EQ(storedName(id), QStringLiteral("local ") + id);
        const auto items = home->queue->readAllItems();
        EXPECT_EQ(items.size(), c.queuedAgain || c.alreadyQueued ? 1u : 0u);
        // A company queued again waits for the next drain rather than starting one.
        EXPECT_TRUE(server.seen.isEmpty() || !server.seen.back().path.endsWith(u"push.php"));
    }
}

TEST_F(PullApply, ServerRowsWinByTheRulesAndAreDownloaded)
{
    storeCompany(QStringLiteral("same"), 2, aprilAt(10, 9));
    storeCompany(QStringLiteral("older"), 2, aprilAt(10, 9));
    storeCompany(QStringLiteral("gone"), 2, aprilAt(10, 9));
    rows = Json::array({companyRow(QStringLiteral("same"), 2, "2026-04-10 09:00:00"),
                        companyRow(QStringLiteral("older"), 3, "2026-04-01 09:00:00"),
                        Json{{"record_id", "gone"}, {"row_version", 2}, {"deleted_at", "2026-04-12 09:00:00"}},
                        Json{{"record_id", "never-here"}, {"deleted_at", "2026-04-12 09:00:00"}},
                        companyRow(QStringLiteral("new"), 1, "2026-04-12 09:00:00")});
    EXPECT_EQ(companies(), 5);
    EXPECT_EQ(storedName(QStringLiteral("same")), QStringLiteral("server same"));
    EXPECT_EQ(storedName(QStringLiteral("older")), QStringLiteral("server older"));
    EXPECT_EQ(home->db->findCompanyByRecordId(QStringLiteral("gone")), nullptr);
    EXPECT_EQ(home->db->findCompanyByRecordId(QStringLiteral("never-here")), nullptr);
    EXPECT_EQ(storedName(QStringLiteral("new")), QStringLiteral("server new"));
    EXPECT_TRUE(home->downloads.asked.contains(QStringLiteral("new")));
    EXPECT_EQ(home->clients->companies.getLastSyncTime(QStringLiteral("u1")), QStringLiteral("2026-04-20 11:59:58"));
}

TEST_F(PullApply, RowsWithoutARecordIdAreNeverAdded)
{
    rows = Json::array({Json{{"name", "no id"}, {"row_version", 1}}});
    rows.push_back(Json{{"content", "no id"}});
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(companies(), 0);
        EXPECT_EQ(home->run(home->clients->taskSync.pullAndApplyTasks()), 0);
        EXPECT_EQ(home->run(home->clients->accountSync.pullAndApplyAccounts()), 0);
    }
    EXPECT_TRUE(home->db->getAllCompanies(true).empty());
    EXPECT_TRUE(home->db->getAllTransactions().empty());
    EXPECT_TRUE(home->db->getAllAccounts().empty());
}

// A row version this device cannot keep (past what the box holds exactly, below 1, a fraction, text)
// refuses that row alone: the stored company keeps every field, its id included, also once the store
// is read again from disk; the other rows of the pull are applied and the status log says which row
// went and why. A push answer with such a version is taken without it.
TEST_F(PullApply, ARowVersionOutOfRangeRefusesThatRowAndChangesNothingElse)
{
    const auto local = storeCompany(QStringLiteral("c1"), 2, aprilAt(10, 9));
    const std::pair<const char *, Json> versions[] = {
        {"2^63-1", Json(std::numeric_limits<qint64>::max())},
        {"2^64-1", Json(std::numeric_limits<std::uint64_t>::max())},
        {"2^53", Json(qint64(1) << 53)},
        {"a fraction", Json(2.5)},
        {"a large real", Json(1e300)},
        {"negative", Json(-3)},
        {"zero", Json(0)},
        {"text", Json("abc")},
        {"a list", Json::array({5})},
    };
    int told = 0;
    for (const auto &[what, version] : versions) {
        SCOPED_TRACE(what);
        Json bad = companyRow(QStringLiteral("c1"), 1, "2026-04-12 09:00:00");
        bad["row_version"] = version;
        const QString good = QStringLiteral("good-") + QString::fromLatin1(what);
        rows = Json::array({bad, companyRow(good, 1, "2026-04-12 09:00:00")});
        EXPECT_EQ(companies(), 1);
        EXPECT_EQ(storedName(QStringLiteral("c1")), QStringLiteral("local c1"));
        EXPECT_EQ(storedName(good), QStringLiteral("server ") + good);
        EXPECT_EQ(home->status.count(QStringLiteral("c1")), ++told);
    }
    // In range, the same row is taken.
    rows = Json::array({companyRow(QStringLiteral("c1"), SyncRecord::kMaxRowVersion, "2026-04-12 09:00:00")});
    EXPECT_EQ(companies(), 1);

    // The server answers a push of the stored record with a version past the box's.
    const auto answer = server.answer;
    server.answer = [&](const SeenRequest &r) {
        if (!r.path.endsWith(u"push.php"))
            return answer(r);
        const Json reply{{"success", true},
                         {"data",
                          {{"results", Json::array({Json{{"record_id", "c1"},
                                                         {"status", "updated"},
                                                         {"row_version", std::numeric_limits<qint64>::max()}}})}}}};
        return ScriptedAnswer{200, "application/json", QByteArray::fromStdString(reply.dump()), {}};
    };
    const auto stored = home->db->findCompanyByRecordId(QStringLiteral("c1"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(
        home->run(home->clients->companies.pushChange(stored, QStringLiteral("update"), QStringLiteral("ch-1"))));
    EXPECT_EQ(stored->rowVersion, SyncRecord::kMaxRowVersion);

    home->run(home->db->switchUser(QStringLiteral("someone-else")));
    home->run(home->db->switchUser(QStringLiteral("u1")));
    const auto reread = home->db->findCompanyByRecordId(QStringLiteral("c1"));
    ASSERT_TRUE(reread) << "the company read back without its record id";
    EXPECT_EQ(reread->rowVersion, SyncRecord::kMaxRowVersion);
    EXPECT_EQ(reread->name, QStringLiteral("server c1"));
    (void)local;
}

// A server that answers "conflict" for one record whatever is sent, while its pull gives that record at
// an older version than this device's (so the local copy wins and, for tasks and accounts, is queued
// again): the push is not repeated without end. The change backs off as other failures
// do, the drain and the full sync say the record could not be settled, and the status log tells it once.
TEST_F(PullApply, AConflictThePullNeverSettlesBacksOffAndIsSaid)
{
    struct Case {
        const char *type, *push, *pull, *rowsKey;
    };
    const Case cases[] = {
        {"company", "/sync/push.php", "/sync/pull.php", "companies"},
        {"task", "/sync/tasks_push.php", "/sync/tasks_pull.php", "tasks"},
        {"account", "/sync/accounts_push.php", "/sync/accounts_pull.php", "accounts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        home = std::make_unique<OfficeHome>(server.url(), QByteArray("key"), QStringLiteral("u1"));
        server.seen.clear();
        int pushes = 0;
        int pulls = 0;
        server.answer = [&](const SeenRequest &r) {
            Json reply;
            if (r.path.endsWith(QLatin1String(c.push))) {
                ++pushes;
                Json results = Json::array();
                const Json body = Json::parse(r.body.toStdString());
                for (const Json &change : body["changes"])
                    results.push_back(
                        Json{{"record_id", change["record_id"]}, {"status", "conflict"}, {"server_row_version", 7}});
                reply = Json{{"success", true}, {"data", {{"results", results}}}};
            } else {
                Json data{{"server_time", "2026-01-01 09:00:00"},
                          {"companies", Json::array()},
                          {"tasks", Json::array()},
                          {"accounts", Json::array()}};
                if (r.path.endsWith(QLatin1String(c.pull))) {
                    ++pulls;
                    data[c.rowsKey] = Json::array({Json{{"record_id", "stuck"},
                                                        {"name", "x"},
                                                        {"content", "x"},
                                                        {"row_version", 3},
                                                        {"updated_at", "2026-01-01 08:00:00"}}});
                }
                reply = Json{{"success", true}, {"data", data}};
            }
            return ScriptedAnswer{200, "application/json", QByteArray::fromStdString(reply.dump()), {}};
        };
        // Stored at version 5 by an earlier sync, then edited here: the edit is queued and a drain starts.
        if (QLatin1String(c.type) == QLatin1String("company")) {
            auto company = std::make_shared<Company>();
            company->name = QStringLiteral("مؤسسة");
            company->recordId = QStringLiteral("stuck");
            company->rowVersion = 5;
            home->db->upsertCompanyFromSync(company);
            company->name = QStringLiteral("مؤسسة النور");
            home->db->updateCompany(company);
        } else if (QLatin1String(c.type) == QLatin1String("task")) {
            auto task = std::make_shared<TransactionModel>();
            task->content = QStringLiteral("مهمة");
            task->recordId = QStringLiteral("stuck");
            task->rowVersion = 5;
            home->db->upsertTransactionFromSync(task);
            task->content = QStringLiteral("مهمة اليوم");
            home->db->updateTransaction(task);
        } else {
            auto account = std::make_shared<AccountModel>();
            account->name = QStringLiteral("حساب");
            account->recordId = QStringLiteral("stuck");
            account->rowVersion = 5;
            home->db->upsertAccountFromSync(account);
            account->name = QStringLiteral("حساب الشهر");
            home->db->updateAccount(account);
        }
        // A minute of the application running by itself.
        for (int i = 0; i < 600; ++i) {
            OrlumoTest::waitUntil([] { return false; }, 1);
            home->clock->advance(100);
        }
        EXPECT_GE(pushes, 2);
        EXPECT_LE(pushes, 12) << "pushes in a minute";
        EXPECT_LE(pulls, 6) << "pulls in a minute";
        EXPECT_EQ(home->queue->pendingItemsCount(), 1);
        EXPECT_TRUE(home->queue->lastSyncError().value_or(QString()).contains(QStringLiteral("تسوية")))
            << home->queue->lastSyncError().value_or(QString()).toStdString();
        EXPECT_EQ(home->status.count(QStringLiteral("stuck")), 1);

        // The full sync the person asks for says so too, and is not said to have succeeded.
        home->run(home->autoSync->syncNow());
        EXPECT_TRUE(home->autoSync->lastSyncError().value_or(QString()).contains(QStringLiteral("تسوية")))
            << home->autoSync->lastSyncError().value_or(QString()).toStdString();
    }
}

// One bad server time never makes this device skip a colleague's change: a time more than a day ahead
// of this machine's clock, or before the last watermark, is not stored; the last sane one is sent again
// and the status log says why. A watermark left far ahead (by a version before this) is not sent.
TEST_F(PullApply, AServerTimeFarFromThisClockIsNotTakenAsTheWatermark)
{
    onlySince = true;
    const auto watermark = [&] { return home->clients->companies.getLastSyncTime(QStringLiteral("u1")); };
    const auto lastSent = [&] {
        const Json body = Json::parse(server.seen.back().body.toStdString());
        return QString::fromStdString(body.value("last_sync_time", std::string("(none)")));
    };
    rows = Json::array({companyRow(QStringLiteral("first"), 1, "2026-04-20 11:00:00")});
    EXPECT_EQ(companies(), 1);
    EXPECT_EQ(watermark(), QStringLiteral("2026-04-20 11:59:58"));

    struct Case {
        const char *time, *why;
    };
    const Case cases[] = {
        {"9999-12-31 23:59:59", "يوم"},
        {"2026-04-21 12:00:01", "يوم"},  // a day and a second ahead
        {"2026-04-19 12:00:00", "أقدم"}, // before the last watermark
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        serverTime = c.time;
        EXPECT_EQ(companies(), 0);
        EXPECT_EQ(lastSent(), QStringLiteral("2026-04-20 11:59:58"));
        EXPECT_EQ(watermark(), QStringLiteral("2026-04-20 11:59:58"));
        ASSERT_FALSE(home->status.lines.empty());
        EXPECT_TRUE(home->status.lines.back().message.contains(QString::fromLatin1(c.time)));
        EXPECT_TRUE(home->status.lines.back().message.contains(QString::fromUtf8(c.why)));
    }

    // Another device saved a company while the bad answers came: the next pull brings it.
    rows.push_back(companyRow(QStringLiteral("colleague"), 1, "2026-04-20 12:05:00"));
    home->clock->setNow(QDateTime(QDate(2026, 4, 20), QTime(12, 10)));
    serverTime = "2026-04-20 12:10:00";
    EXPECT_EQ(companies(), 1);
    EXPECT_EQ(lastSent(), QStringLiteral("2026-04-20 11:59:58"));
    EXPECT_EQ(storedName(QStringLiteral("colleague")), QStringLiteral("server colleague"));
    EXPECT_EQ(watermark(), QStringLiteral("2026-04-20 12:09:58"));

    // A server whose clock runs hours ahead of this one is still taken.
    serverTime = "2026-04-21 08:00:00";
    companies();
    EXPECT_EQ(watermark(), QStringLiteral("2026-04-21 07:59:58"));

    // Left far ahead before: not sent, everything is asked for, and the sane time stands after it.
    home->ctx->settings().setString(QStringLiteral("companies_last_sync_time_u1"),
                                    QStringLiteral("9999-12-31 23:59:57"));
    const std::size_t told = home->status.lines.size();
    serverTime = "2026-04-20 12:11:00";
    EXPECT_EQ(companies(), 2);
    EXPECT_EQ(lastSent(), QStringLiteral("(none)"));
    EXPECT_EQ(watermark(), QStringLiteral("2026-04-20 12:10:58"));
    ASSERT_EQ(home->status.lines.size(), told + 1);
    EXPECT_TRUE(home->status.lines.back().message.contains(QStringLiteral("9999-12-31 23:59:57")));
}

TEST_F(PullApply, AnUnacknowledgedArchiveIsNotUndoneByAPull)
{
    auto local = storeCompany(QStringLiteral("c1"), 2, aprilAt(10, 9));
    home->online.up = false;         // the archive is not sent between the pulls
    home->db->archiveCompany(local); // the first pull comes before its change is even queued
    for (const qint64 version : {2, 3}) {
        // The server's row, at the version the archive rests on or a newer one that changed the name:
        // the archive is put together with it, never undone.
        Json row = companyRow(QStringLiteral("c1"), version, "2026-01-01 09:00:00");
        row["name"] = QStringLiteral("اسم من جهاز آخر %1").arg(version).toStdString();
        rows = Json::array({row});
        EXPECT_EQ(companies(), 1);
        const auto now = home->db->findCompanyByRecordId(QStringLiteral("c1"));
        ASSERT_TRUE(now);
        EXPECT_TRUE(now->isArchived) << version;
        EXPECT_EQ(now->name, QStringLiteral("اسم من جهاز آخر %1").arg(version));
    }
}

TEST_F(PullApply, LocalAccountsAndTasksThatWinAreQueuedAndDrained)
{
    auto task = std::make_shared<TransactionModel>();
    task->content = QStringLiteral("local");
    task->recordId = QStringLiteral("t1");
    task->rowVersion = 4;
    home->db->upsertTransactionFromSync(task);
    rows = Json::array({Json{{"content", "server"}, {"record_id", "t1"}, {"row_version", 3}}});
    EXPECT_EQ(home->run(home->clients->taskSync.pullAndApplyTasks()), 0);
    EXPECT_EQ(home->db->getAllTransactions()[0]->content, QStringLiteral("local"));
    EXPECT_TRUE(home->until([&] {
        for (const SeenRequest &r : server.seen)
            if (r.path.endsWith(u"tasks_push.php"))
                return true;
        return false;
    }));
    EXPECT_TRUE(home->until([&] { return home->queue->pendingItemsCount() == 0; }));
}

TEST_F(PullApply, AFailedApplyLeavesTheWatermarkWhereItWas)
{
    // A store that never opened refuses every write.
    kovra::KovraImpl engine;
    DatabaseService closed(*home->ctx, engine);
    SyncApplyEnv env;
    env.database = &closed;
    env.syncSwitch = home->syncSwitch.get();
    env.queue = home->queue.get();
    env.acknowledgements = home->state.get();
    AccountSyncService accounts(home->clients->accounts, env);
    TaskSyncService tasks(home->clients->tasks, env);
    rows = Json::array({Json{{"name", "x"}, {"content", "x"}, {"record_id", "r1"}}});
    EXPECT_THROW(home->run(accounts.pullAndApplyAccounts()), std::exception);
    EXPECT_THROW(home->run(tasks.pullAndApplyTasks()), std::exception);
    EXPECT_EQ(home->clients->accounts.getLastSyncTime(QStringLiteral("u1")), std::nullopt);
    EXPECT_EQ(home->clients->tasks.getLastSyncTime(QStringLiteral("u1")), std::nullopt);

    status = 500;
    EXPECT_EQ(home->run(home->clients->accountSync.pullAndApplyAccounts()), -1);
    home->syncSwitch->setSyncEnabled(false);
    EXPECT_EQ(home->run(home->clients->accountSync.pullAndApplyAccounts()), 0);
}

// The disk fills while a first sync of many companies is being written: the sync says it failed, the
// records shown are the ones on disk (no slice half-applied in memory), the watermark stays, and once
// there is room the next sync brings everything.
TEST_F(PullApply, ADiskThatFillsDuringAPullLosesNothingAndTheNextSyncBringsTheRest)
{
    const QStringList local{QStringLiteral("c-0003"), QStringLiteral("c-0150"), QStringLiteral("c-0399")};
    for (const QString &id : local)
        storeCompany(id, 1, aprilAt(10, 9));
    for (int i = 0; i < 400; ++i)
        rows.push_back(companyRow(QStringLiteral("c-%1").arg(i, 4, 10, QChar(u'0')), 2, "2026-04-12 09:00:00"));
    const QString box =
        home->ctx->paths().applicationSupport() + u'/' + home->db->companiesBoxName() + QStringLiteral(".kovra");
    const auto namesInMemory = [&] {
        std::map<std::string, std::string> names;
        for (const auto &c : home->db->getAllCompanies(true))
            names[c->recordId.toStdString()] = c->name.toStdString();
        return names;
    };
    const auto namesOnDisk = [&] {
        home->run(home->db->switchUser(QStringLiteral("someone-else")));
        home->run(home->db->switchUser(QStringLiteral("u1")));
        return namesInMemory();
    };

    // Full at once, and full after a few slices have gone in.
    for (const qint64 room : {qint64(0), qint64(24 * 1024)}) {
        SCOPED_TRACE(room);
        ASSERT_TRUE(QFileInfo::exists(box));
        {
            FileSizeLimit full(QFileInfo(box).size() + room);
            home->run(home->autoSync->syncNow());
        }
        EXPECT_NE(home->autoSync->lastSyncError(), std::nullopt);
        EXPECT_EQ(home->clients->companies.getLastSyncTime(QStringLiteral("u1")), std::nullopt);
        const auto shown = namesInMemory();
        EXPECT_LT(shown.size(), 400u);
        EXPECT_EQ(shown, namesOnDisk());
    }

    home->run(home->autoSync->syncNow());
    EXPECT_EQ(home->autoSync->lastSyncError(), std::nullopt);
    const auto shown = namesInMemory();
    EXPECT_EQ(shown.size(), 400u);
    for (const QString &id : local)
        EXPECT_EQ(shown.at(id.toStdString()), "server " + id.toStdString());
    EXPECT_EQ(shown, namesOnDisk());
    EXPECT_NE(home->clients->companies.getLastSyncTime(QStringLiteral("u1")), std::nullopt);
}

// A pull that fails is the sync's error, never a sync that found nothing.
TEST_F(PullApply, AFullSyncWithFailedPullsEndsInAnErrorAndRunsOnceAtATime)
{
    status = 500;
    auto first = std::make_shared<bool>(false);
    [](OfficeHome *h, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await h->autoSync->syncNow();
        *done = true;
    }(home.get(), first);
    EXPECT_TRUE(home->autoSync->isSyncing());
    home->run(home->autoSync->syncNow()); // returns at once while the first runs
    EXPECT_FALSE(*first);
    EXPECT_TRUE(home->until([&] { return *first; }));
    EXPECT_FALSE(home->autoSync->isSyncing());
    EXPECT_FALSE(home->autoSync->lastSyncTime().has_value());
    EXPECT_EQ(home->autoSync->lastSyncError(),
              _tr("ردّ الخادم بخطأ (HTTP %1)", "The server answered with an error (HTTP %1)").arg(500));
    EXPECT_EQ(home->autoSync->lastAppliedCount(), 0);
}

TEST_F(PullApply, ASharedWorkspaceIsPulledForItsOwnerUnderTheOwnersWatermark)
{
    home->workspace.owner = QStringLiteral("owner-7");
    rows = Json::array({companyRow(QStringLiteral("c1"), 1, "2026-04-12 09:00:00")});
    EXPECT_EQ(companies(), 1);
    EXPECT_EQ(companies(), 1);
    ASSERT_EQ(server.seen.size(), 2);
    EXPECT_EQ(server.seen[0].body, R"({"user_id":"u1","workspace_owner_id":"owner-7"})");
    EXPECT_EQ(server.seen[0].header("X-User-Id"), "u1");
    EXPECT_EQ(server.seen[1].body,
              R"({"user_id":"u1","last_sync_time":"2026-04-20 11:59:58","workspace_owner_id":"owner-7"})");
    EXPECT_EQ(home->clients->companies.getLastSyncTime(QStringLiteral("u1")), std::nullopt);
}

// A workspace is entered while the user's own pull is on its way: its rows go into no store (neither
// the workspace just entered nor, later, anyone's by mistake) and the user's watermark stays, so the
// user's own next pull brings them.
TEST_F(PullApply, RowsPulledForOneOwnerAreNotAppliedAfterASwitchToAnother)
{
    rows = Json::array({companyRow(QStringLiteral("c1"), 1, "2026-04-12 09:00:00")});
    const auto answer = server.answer;
    server.answer = [&](const SeenRequest &r) {
        home->workspace.owner = QStringLiteral("owner-7"); // entered meanwhile
        return answer(r);
    };
    EXPECT_EQ(companies(), -1);
    EXPECT_EQ(home->db->findCompanyByRecordId(QStringLiteral("c1")), nullptr);
    EXPECT_EQ(home->clients->companies.getLastSyncTime(QStringLiteral("u1")), std::nullopt);
    EXPECT_EQ(home->clients->companies.getLastSyncTime(QStringLiteral("owner-7")), std::nullopt);

    // Back in the user's own store, the next pull brings the row.
    server.answer = answer;
    home->workspace.owner.clear();
    EXPECT_EQ(companies(), 1);
    EXPECT_NE(home->db->findCompanyByRecordId(QStringLiteral("c1")), nullptr);
}

TEST_F(PullApply, TheTimerAndAReturningConnectionStartAFullSync)
{
    home->run(home->autoSync->initialize());
    auto pulls = [&] {
        int n = 0;
        for (const SeenRequest &r : server.seen)
            n += r.path.endsWith(u"/pull.php") ? 1 : 0;
        return n;
    };
    emit home->online.reported(true);
    EXPECT_TRUE(home->until([&] { return pulls() == 1 && !home->autoSync->isSyncing(); }));
    emit home->online.reported(true); // the same report again starts nothing
    home->clock->advance(AutoSyncService::kPeriodMs - 60'000);
    EXPECT_TRUE(home->until([&] { return !home->autoSync->isSyncing(); }));
    EXPECT_EQ(pulls(), 1);
    home->clock->advance(60'000);
    EXPECT_TRUE(home->until([&] { return pulls() == 2 && !home->autoSync->isSyncing(); }));
    home->user.reset();
    emit home->online.reported(false);
    emit home->online.reported(true); // nobody signed in
    home->clock->advance(AutoSyncService::kPeriodMs);
    EXPECT_TRUE(home->until([&] { return !home->autoSync->isSyncing(); }));
    EXPECT_EQ(pulls(), 2);
}

// The full sync's service goes (the application closing) while a sync waits: the sync ends with it, at
// once or as soon as what it waits for answers, and nothing of the service is touched afterwards.
TEST_F(PullApply, AFullSyncWaitingWhenItsServiceGoesEndsWithIt)
{
    struct Case {
        const char *what;
        bool onAPull; // the pull is still on its way when the service goes
    };
    for (const Case &c : {Case{"waiting for its turn", false}, Case{"waiting for a pull", true}}) {
        SCOPED_TRACE(c.what);
        home = std::make_unique<OfficeHome>(server.url(), QByteArray("key"), QStringLiteral("u1"));
        auto endedWithIt = std::make_shared<std::optional<bool>>();
        [](QCoro::Task<> sync, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            try {
                co_await std::move(sync);
                *out = false;
            } catch (const OwnerGone &) {
                *out = true;
            }
        }(home->autoSync->syncNow(), endedWithIt);
        ASSERT_TRUE(home->autoSync->isSyncing());
        const qsizetype requestsBefore = server.seen.size();
        if (c.onAPull)
            home->clock->advance(0); // its turns pass: the first pull goes out

        home->autoSync.reset();
        EXPECT_EQ(endedWithIt->has_value(), !c.onAPull);
        EXPECT_TRUE(home->until([&] { return endedWithIt->has_value(); }));
        EXPECT_EQ(*endedWithIt, std::optional<bool>(true));
        EXPECT_EQ(server.seen.size(), requestsBefore + (c.onAPull ? 1 : 0)) << "no step after the service went";
    }
}

} // namespace
} // namespace orlumo::test
