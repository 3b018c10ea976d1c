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

// A slow server only makes the sync wait: once it answers, the sync ends without an error.
TEST_F(BadNetworkSync, ASlowServerOnlyDelaysTheSync)
{
    MisbehavingServer server(Mode::Slow);
    server.answer = [](const SeenRequest &) {
        return ScriptedAnswer{
            200, "application/json", R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00"}})", {}};
    };
    OfficeHome home(server.url(), "key", QStringLiteral("u1"));
    auto sync = startTask(home.autoSync->syncNow());
    bool sawItWait = false;
    for (int i = 0; i < 200 && !sync.done(); ++i) {
        waitUntil([&] { return server.held() > 0 || sync.done(); }, 20);
        if (server.held() > 0 && !sawItWait) {
            sawItWait = true;
            EXPECT_TRUE(home.autoSync->isSyncing());
        }
        server.release();
        home.clock->advance(100);
    }
    EXPECT_TRUE(sawItWait);
    ASSERT_TRUE(sync.done());
    EXPECT_EQ(home.autoSync->lastSyncError(), std::nullopt);
    EXPECT_TRUE(home.autoSync->lastSyncTime().has_value());
    EXPECT_EQ(server.seen().size(), 3) << "companies, tasks and accounts, each once";
}

} // namespace
} // namespace orlumo::test
