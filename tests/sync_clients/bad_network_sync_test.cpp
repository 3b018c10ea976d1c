// The full sync against a server that is silent, answers garbage or is not there: it ends, and its
// result is an error that says what happened (so no "success" is logged and no after-sync copy made).
#include "office_home.h"
#include "support/misbehaving_server.h"
#include "utils/http_client.h"

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

using Mode = MisbehavingServer::Mode;

class BadNetworkSync : public OrlumoTest {
protected:
    // Runs the full sync to its end, moving the home's clock a second at a time while it waits on the
    // server: the limits end what the server never answers.
    static void syncToTheEnd(OfficeHome &home)
    {
        auto sync = startTask(home.autoSync->syncNow());
        for (int i = 0; i < 900 && !sync.done(); ++i) {
            waitUntil([&] { return sync.done(); }, 5);
            home.clock->advance(1000);
        }
        ASSERT_TRUE(sync.done()) << "the full sync never ended";
    }
};

TEST_F(BadNetworkSync, AFailedPullIsTheSyncsErrorInThePersonsWords)
{
    struct Case {
        Mode mode;
        QString error;
    };
    const Case cases[] = {
        {Mode::Silent, serverNoAnswerWithinText(SyncClient::kRequestLimitMs)},
        {Mode::Garbage, serverAnswerUnreadableText()},
        {Mode::Refusing, serverUnreachableText()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(MisbehavingServer::nameOf(c.mode));
        MisbehavingServer server(c.mode);
        OfficeHome home(server.url(), "key", QStringLiteral("u1"));
        syncToTheEnd(home);
        EXPECT_EQ(home.autoSync->lastSyncError(), c.error);
        EXPECT_FALSE(home.autoSync->lastSyncTime().has_value()) << "a failed sync is no last sync";
        EXPECT_FALSE(home.autoSync->isSyncing());
    }
}

TEST_F(BadNetworkSync, AFailedPushIsAnErrorAndASlowServerOnlyDelaysTheSync)
{
    for (const Mode mode : {Mode::Refusing, Mode::Slow}) {
        SCOPED_TRACE(MisbehavingServer::nameOf(mode));
        MisbehavingServer server(mode);
        OfficeHome home(server.url(), "key", QStringLiteral("u1"));
        auto company = std::make_shared<Company>();
        company->name = QStringLiteral("مؤسسة النور للمقاولات");
        home.db->addCompany(company);
        ASSERT_TRUE(home.until([&] { return home.queue->pendingItemsCount() == 1; }));
        if (mode == Mode::Refusing) {
            syncToTheEnd(home);
            EXPECT_EQ(home.autoSync->lastSyncError(), SyncQueueService::kFailuresText.arg(1));
            EXPECT_EQ(home.queue->pendingItemsCount(), 1) << "the change waits for the next try";
            continue;
        }
        // The slow server answers each request once let: a push accepted, then three empty pulls.
        server.answer = [](const SeenRequest &r) {
            if (r.path.endsWith(u"push.php")) {
                const auto body = nlohmann::ordered_json::parse(r.body.toStdString());
                nlohmann::ordered_json results = nlohmann::ordered_json::array();
                for (const auto &change : body["changes"])
                    results.push_back({{"record_id", change["record_id"]}, {"status", "created"}});
                return ScriptedAnswer{
                    200,
                    "application/json",
                    QByteArray::fromStdString(
                        nlohmann::ordered_json{{"success", true}, {"data", {{"results", results}}}}.dump()),
                    {}};
            }
            return ScriptedAnswer{
                200, "application/json", R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00"}})", {}};
        };
        auto sync = startTask(home.autoSync->syncNow());
        for (int i = 0; i < 200 && !sync.done(); ++i) {
            waitUntil([&] { return server.held() > 0 || sync.done(); }, 20);
            server.release();
            home.clock->advance(100);
        }
        ASSERT_TRUE(sync.done());
        EXPECT_EQ(home.autoSync->lastSyncError(), std::nullopt);
        EXPECT_TRUE(home.autoSync->lastSyncTime().has_value());
        EXPECT_EQ(home.queue->pendingItemsCount(), 0);
    }
}

} // namespace
} // namespace orlumo::test
