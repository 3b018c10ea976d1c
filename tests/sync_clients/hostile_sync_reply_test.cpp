// Sync replies of a broken or compromised server: a pull row nested 100,000 deep, and push answers
// nested as deep or larger than a push's answer may be, are refused as what they are; nothing is
// acknowledged and the client lives.
#include "models/company.h"
#include "services/sync/company_sync_client.h"
#include "support/hostile_server.h"
#include "sync_client_fixture.h"
#include "utils/http_client.h"

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

// A reader that recursed once per level would need this many stack frames for one answer, so the
// depth has to be refused, not followed.
constexpr int kDeep = 100'000;
const QString kPush = QStringLiteral("/orlumo-api/api/sync/push.php");
const QString kPull = QStringLiteral("/orlumo-api/api/sync/pull.php");

// Each test scripts one path of the server and runs a client's coroutine to its end with finish on
// the test's clock. The user and both settings are in place before a client is built from env.
class HostileSyncReplyTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        user = testUser(QStringLiteral("u1"));
        settings().setString(QStringLiteral("sync_client_id"), QStringLiteral("client-1"));
        settings().setString(QStringLiteral("applicationKey"), QStringLiteral("key-1"));
        env = clientEnv(ctx(), server.url(), &user, &workspace);
    }
    // The record id r1 is the one the hostile push answers name, so an answer believed even in
    // part would have a record to acknowledge.
    std::vector<SyncChange> oneChange() const
    {
        auto c = std::make_shared<Company>();
        c->name = QStringLiteral("مؤسسة النور");
        c->recordId = QStringLiteral("r1");
        c->rowVersion = 1;
        return {SyncChange{QStringLiteral("update"), QStringLiteral("change-1"), c}};
    }

    HostileServer server;
    std::optional<User> user;
    FixedWorkspace workspace;
    SyncClientEnv env;
};

TEST_F(HostileSyncReplyTest, APushAnswerTooDeepOrTooLargeIsAFailedPush)
{
    // tooLarge marks the answers that must be refused for their size; the nested one only has to
    // fail with some error.
    struct Case {
        const char *name;
        HostileAnswer answer;
        bool tooLarge;
    };
    // The last answer repeats r1 as "updated", so a client that trusted its well-formed beginning
    // would acknowledge the change.
    const Case cases[] = {
        {"nested", HostileAnswer::nested(R"({"success":true,"data":{"results":[{"record_id":"r1","x":)", kDeep, "}]}}"),
         false},
        {"without end", HostileAnswer::endless(R"({"success":true,"data":{"results":[)", R"({"record_id":"r1"},)"),
         true},
        {"past its limit, announced",
         HostileAnswer::oversized(R"({"success":true,"data":{"results":[)", SyncClient::kMaxPushReplyBytes,
                                  R"({"record_id":"r1","status":"updated"},)", R"({}]}})", true),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(kPush, c.answer);
        CompanySyncClient client(env);
        const SyncPushResult result = finish(client.pushBatch(oneChange()), clock());
        EXPECT_FALSE(result.isAcknowledged(QStringLiteral("r1")));
        EXPECT_FALSE(result.error.isEmpty());
        // The limit's number in the error shows that the size check refused the answer, not a
        // parser that met JSON cut short.
        if (c.tooLarge) {
            EXPECT_TRUE(result.error.contains(QString::number(SyncClient::kMaxPushReplyBytes)))
                << result.error.toStdString();
        }
    }
}

TEST_F(HostileSyncReplyTest, APullRowNestedTooDeepIsUnreadable)
{
    // Success flag, server time and record id are all well formed, which leaves the nested name as
    // the only reason to refuse the answer.
    server.answer(
        kPull,
        HostileAnswer::nested(
            R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00","companies":[{"record_id":"a","name":)",
            kDeep, "}]}}"));
    CompanySyncClient client(env);
    // No value at all, rather than an empty list of rows, keeps a refused answer apart from a pull
    // that found nothing new.
    EXPECT_FALSE(finish(client.pull(), clock()).has_value());
    EXPECT_EQ(client.lastFailure(), serverAnswerUnreadableText());
}

// A list sent as text inside a row is held to the same depth: the row is taken without it.
TEST_F(HostileSyncReplyTest, AListSentAsTextNestedTooDeepIsNoList)
{
    // The brackets balance (100,000 opening, 100,000 closing) and sit inside a JSON string, so the
    // answer itself stays shallow and the depth only shows when the text is parsed as a list.
    const QByteArray deep = QByteArray(kDeep, '[') + QByteArray(kDeep, ']');
    server.answer(kPull,
                  HostileAnswer::json(R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00","companies":[)"
                                      R"({"record_id":"a","name":"مؤسسة","row_version":1,"workers":")" +
                                      deep + R"("}]}})"));
    CompanySyncClient client(env);
    const auto pulled = finish(client.pull(), clock());
    ASSERT_TRUE(pulled.has_value()) << client.lastError().value_or(QString()).toStdString();
    ASSERT_EQ(pulled->rows.size(), 1u);
    const auto *company = dynamic_cast<const Company *>(pulled->rows.front().get());
    ASSERT_TRUE(company);
    // The name survives: only the unreadable list is dropped, not its row.
    EXPECT_EQ(company->name, QStringLiteral("مؤسسة"));
    EXPECT_TRUE(company->workers.empty());
}

} // namespace
} // namespace orlumo::test
