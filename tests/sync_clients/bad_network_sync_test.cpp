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

// A sync asked for while another is held by a slow server waits for that one and then runs its own:
// it is not said to have ended (nor to have succeeded) while the first still runs, and a failure of the
// server is its error.
TEST_F(BadNetworkSync, ASyncAskedForWhileOneRunsEndsAfterItWithItsOwnResult)
{
    using Kind = AutoSyncServiceInterface::Outcome::Kind;
    struct Case {
        const char *name;
        ScriptedAnswer answer;
        Kind kind;
    };
    const Case cases[] = {
        {"the server answers",
         {200, "application/json", R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00"}})", {}},
         Kind::Synced},
        {"the server fails", {500, "application/json", R"({"success":false,"message":"down"})", {}}, Kind::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MisbehavingServer server(Mode::Slow);
        server.answer = [a = c.answer](const SeenRequest &) { return a; };
        OfficeHome home(server.url(), "key", QStringLiteral("u1"));
        auto first = startTask(home.autoSync->syncNow());
        for (int i = 0; i < 200 && server.held() == 0; ++i) {
            waitUntil([&] { return server.held() > 0; }, 10);
            home.clock->advance(10);
        }
        ASSERT_EQ(server.held(), 1);
        auto second = startTask(home.autoSync->syncToEnd());
        for (int i = 0; i < 5; ++i) {
            waitUntil([&] { return second.done(); }, 10);
            home.clock->advance(100);
        }
        EXPECT_FALSE(second.done()) << "ended while the first sync was still held";
        EXPECT_TRUE(home.autoSync->isSyncing());
        for (int i = 0; i < 300 && !second.done(); ++i) {
            waitUntil([&] { return server.held() > 0 || second.done(); }, 20);
            server.release();
            home.clock->advance(100);
        }
        ASSERT_TRUE(first.done());
        ASSERT_TRUE(second.done());
        EXPECT_EQ(second.value().kind, c.kind);
        EXPECT_EQ(server.seen().size(), 6) << "its own companies, tasks and accounts after the first's";
        if (c.kind == Kind::Failed) {
            EXPECT_FALSE(second.value().text.isEmpty());
            EXPECT_EQ(home.autoSync->lastSyncError(), second.value().text);
        }
    }
}

// Nothing synced is no success: signed out or with sync off, the request says why no sync ran.
TEST_F(BadNetworkSync, ASyncThatCannotRunIsNotASuccess)
{
    MisbehavingServer server(Mode::Refusing);
    OfficeHome home(server.url(), "key", QStringLiteral("u1"));
    home.syncSwitch->setSyncEnabled(false);
    auto off = startTask(home.autoSync->syncToEnd());
    ASSERT_TRUE(off.done());
    EXPECT_EQ(off.value().kind, AutoSyncServiceInterface::Outcome::Kind::NotRun);
    home.syncSwitch->setSyncEnabled(true);
    home.user.reset();
    auto signedOut = startTask(home.autoSync->syncToEnd());
    ASSERT_TRUE(signedOut.done());
    EXPECT_EQ(signedOut.value().kind, AutoSyncServiceInterface::Outcome::Kind::NotRun);
}

} // namespace
} // namespace orlumo::test
