// Replies of a broken or compromised office server read through the shared client: a value nested
// 100,000 deep anywhere in a list is refused as "could not be read" before anything copies, walks or
// writes it out, and a body past its request's limit is refused as its bytes arrive, whatever the
// headers say (none, or a lie), without waiting for its end.
#include "models/tutorial.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/fixture.h"
#include "support/hostile_server.h"
#include "support/misbehaving_server.h"
#include "utils/http_client.h"
#include "utils/json_nesting.h"

#include <functional>
#include <memory>

namespace orlumo::test {
namespace {

constexpr int kDeep = 100'000;

class HostileReplyTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        settings().setString(ApiService::serverBaseUrlKey, server.url().toString());
        settings().setString(ApiService::applicationKeyKey, QStringLiteral("k"));
        pinning = std::make_unique<CertificatePinningService>(ctx());
        api = std::make_unique<ApiService>(ctx(), *pinning);
    }
    static QString path(const char *file) { return QStringLiteral("/orlumo-api/api/") + QLatin1String(file); }
    template <typename T> T finished(QCoro::Task<T> task)
    {
        auto started = startTask(std::move(task));
        EXPECT_TRUE(waitUntil([&] { return started.done(); }, 30000));
        return started.done() ? started.value() : T{};
    }

    HostileServer server;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
};

TEST(ReplyNesting, OneLimitAboveAnyRecordRefusesDeeperTextBeforeParsing)
{
    const auto nested = [](int depth) {
        return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
    };
    EXPECT_NO_THROW(parseReplyJson(nested(kReplyNestingLimit)));
    EXPECT_THROW(parseReplyJson(nested(kReplyNestingLimit + 1)), std::runtime_error);
    EXPECT_THROW(parseReplyJson(R"({"a":")" + nested(kDeep) + R"(",)"), std::runtime_error) << "not JSON";
    EXPECT_NO_THROW(parseReplyJson(R"({"a":")" + nested(kDeep) + R"("})")) << "brackets inside a text do not count";
    EXPECT_TRUE(parseReplyJsonOrDiscarded(nested(kDeep)).is_discarded());
    EXPECT_GT(kReplyNestingLimit, kovra::kMaxNesting) << "every record a box takes can come back";
}

TEST_F(HostileReplyTest, ADeeplyNestedValueAnywhereInAListIsRefusedAsUnreadable)
{
    const QByteArray deep = QByteArray(kDeep, '[') + QByteArray(kDeep, ']');
    server.answer(path("tutorials.php"),
                  HostileAnswer::nested(R"({"success":true,"data":{"tutorials":[{"id":1,"title":)", kDeep, "}]}}"));
    server.answer(
        path("tutorial_categories.php"),
        HostileAnswer::nested(R"({"success":true,"data":{"categories":[{"id":1,"name":"x","extra":)", kDeep, "}]}}"));
    server.answer(path("users_management.php"),
                  HostileAnswer::nested(R"({"success":true,"users":[{"id":"u","name":)", kDeep, "}]}"));
    server.answer(path("tutorial_moderators.php"),
                  HostileAnswer::nested(R"({"success":true,"data":{"moderators":[)", kDeep, "]}}"));
    server.answer(path("team.php"), HostileAnswer::nested(R"({"success":true,"members":)", kDeep, "}"));

    QString problem;
    EXPECT_FALSE(finished(api->getTutorials(&problem)).has_value());
    EXPECT_EQ(problem, serverAnswerUnreadableText());
    EXPECT_TRUE(finished(api->getTutorialCategories()).isEmpty());
    EXPECT_TRUE(finished(api->getAllUsers()).isEmpty());
    EXPECT_FALSE(finished(api->fetchTutorialModerators()).has_value()) << "no list, not an empty one";
    const QJsonObject team = finished(api->listTeamMembers(QStringLiteral("owner")));
    EXPECT_FALSE(team.value(QStringLiteral("success")).toBool());
    EXPECT_TRUE(team.value(QStringLiteral("message")).toString().contains(serverAnswerUnreadableText()));
    EXPECT_EQ(server.requests(path("tutorials.php")), 1);
    EXPECT_EQ(server.requests(path("team.php")), 1);

    // The same reply within the limit is read: the refusal is the depth's alone.
    server.answer(
        path("tutorial_categories.php"),
        HostileAnswer::nested(R"({"success":true,"data":{"categories":[{"id":1,"name":"x","extra":)", 50, "}]}}"));
    EXPECT_EQ(finished(api->getTutorialCategories()).size(), 1);
}

TEST_F(HostileReplyTest, ABodyPastItsLimitIsRefusedAsItArrivesWhateverTheHeadersSay)
{
    const QString file = path("team.php");
    const qint64 past = ApiService::kMaxReplyBytes + 1024 * 1024;
    struct Case {
        const char *name;
        HostileAnswer answer;
    };
    HostileAnswer lying =
        HostileAnswer::oversized(R"({"success":true,"members":[)", past, R"({"id":1},)", "{}]}", true);
    lying.lyingLength = 1000;
    const Case cases[] = {
        {"announced", HostileAnswer::oversized(R"({"success":true,"members":[)", past, R"({"id":1},)", "{}]}", true)},
        {"not announced",
         HostileAnswer::oversized(R"({"success":true,"members":[)", past, R"({"id":1},)", "{}]}", false)},
        {"without end", HostileAnswer::endless(R"({"success":true,"members":[)", R"({"id":1},)")},
        {"announced smaller than it is", lying},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(file, c.answer);
        const qint64 before = server.bytesSent(file);
        const HttpReply reply = finished(api->_get(api->endpoint(QStringLiteral("team.php"))));
        if (c.answer.lyingLength) {
            // Qt reads what was announced and drops the connection's rest: nothing past the limit is held.
            EXPECT_LT(reply.body.size(), ApiService::kMaxReplyBytes);
            EXPECT_FALSE(ApiService::readReply(reply).success);
            continue;
        }
        EXPECT_TRUE(reply.failed());
        EXPECT_TRUE(reply.tooLarge);
        EXPECT_TRUE(reply.body.isEmpty()) << "nothing of a refused body is handed on";
        EXPECT_FALSE(ApiService::readReply(reply).success);
        // Refused at its limit, not read to its end: the server is stopped well before it finishes (what a
        // loaded machine's socket buffers took in before the hang-up counts too).
        EXPECT_LT(server.bytesSent(file) - before, 4 * ApiService::kMaxReplyBytes);
    }
    EXPECT_TRUE(waitUntil([&] { return server.abandoned() >= 1; })) << "the client hung up on the endless one";
}

} // namespace
} // namespace orlumo::test
