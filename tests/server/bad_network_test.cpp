// What a request to the office server comes to when the network is bad: a server that never answers,
// one that answers late, one that answers garbage, one that is not there. Every request ends, and what
// happened is said in the person's words, never as success, a library's text or a made-up status.
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/fixture.h"
#include "support/misbehaving_server.h"
#include "utils/http_client.h"

#include <QCoreApplication>

#include <memory>

namespace orlumo::test {
namespace {

using Mode = MisbehavingServer::Mode;

class BadNetworkTest : public OrlumoTest {
protected:
    ApiService &freshApi(const QUrl &server)
    {
        settings().setString(ApiService::serverBaseUrlKey, server.toString());
        settings().setString(ApiService::applicationKeyKey, QStringLiteral("k"));
        _pinning = std::make_unique<CertificatePinningService>(ctx());
        _api = std::make_unique<ApiService>(ctx(), *_pinning);
        return *_api;
    }

    std::unique_ptr<CertificatePinningService> _pinning;
    std::unique_ptr<ApiService> _api;
};

TEST_F(BadNetworkTest, EveryRequestEndsAndSaysWhatHappened)
{
    for (const Mode mode : MisbehavingServer::kAllModes) {
        SCOPED_TRACE(MisbehavingServer::nameOf(mode));
        MisbehavingServer server(mode);
        ApiService &api = freshApi(server.url());
        auto list = startTask(api._get(api.endpoint(QStringLiteral("team.php"))));
        auto creation =
            startTask(api.createTutorialCategoryDetailed(QStringLiteral("admin-1"), QStringLiteral("قسم"), QString()));
        // The requests reach the server (or find nobody there) on real sockets.
        ASSERT_TRUE(waitUntil([&] {
            return mode == Mode::Refusing ? list.done() && creation.done()
                                          : server.seen().size() == 2 || (list.done() && creation.done());
        }));

        switch (mode) {
        case Mode::Silent: {
            // Nothing has ended on its own: only the limits end them, each said as no answer.
            EXPECT_FALSE(list.done());
            EXPECT_FALSE(creation.done());
            clock().advance(ApiService::kRequestLimitMs);
            ASSERT_TRUE(waitUntil([&] { return list.done(); }));
            EXPECT_EQ(list.value().failure, HttpReply::Failure::TimedOut);
            EXPECT_EQ(list.value().error, serverNoAnswerWithinText(ApiService::kRequestLimitMs));
            EXPECT_EQ(ApiService::readReply(list.value()).message,
                      QStringLiteral("خطأ في الاتصال: ") + serverNoAnswerWithinText(ApiService::kRequestLimitMs));
            ASSERT_TRUE(waitUntil([&] { return creation.done(); }));
            EXPECT_EQ(creation.value().statusCode, 0) << "a time-out is no status of the server's";
            EXPECT_EQ(creation.value().message, serverNoAnswerWithinText(ApiService::kCommunityLimitMs));
            break;
        }
        case Mode::Slow:
            EXPECT_FALSE(list.done());
            EXPECT_EQ(server.held(), 2);
            server.release();
            ASSERT_TRUE(waitUntil([&] { return list.done() && creation.done(); }));
            EXPECT_TRUE(ApiService::readReply(list.value()).success);
            EXPECT_TRUE(creation.value().success);
            break;
        case Mode::Garbage:
            ASSERT_TRUE(waitUntil([&] { return list.done() && creation.done(); }));
            EXPECT_EQ(list.value().status, 200);
            EXPECT_FALSE(ApiService::readReply(list.value()).success);
            EXPECT_EQ(ApiService::readReply(list.value()).message, serverAnswerUnreadableText());
            EXPECT_FALSE(creation.value().success);
            EXPECT_EQ(creation.value().message, serverAnswerUnreadableText());
            break;
        case Mode::Refusing:
            EXPECT_EQ(list.value().failure, HttpReply::Failure::Unreachable);
            EXPECT_EQ(list.value().error, serverUnreachableText());
            EXPECT_FALSE(list.value().detail.isEmpty()) << "the library's words are kept for the log";
            EXPECT_EQ(creation.value().statusCode, 0);
            EXPECT_EQ(creation.value().message, serverUnreachableText());
            break;
        }
    }
}

// The shared client's own send() has a limit too: no caller waits for ever on a server that took the
// connection and went quiet.
TEST_F(BadNetworkTest, ThePlainSendOfTheSharedClientEndsOnASilentServer)
{
    MisbehavingServer server(Mode::Silent);
    HttpClient client(clock(), std::nullopt);
    auto sent = startTask(client.send(QByteArrayLiteral("GET"), QNetworkRequest(server.url())));
    ASSERT_TRUE(waitUntil([&] { return server.seen().size() == 1; }));
    clock().advance(HttpClient::kDefaultReplyLimitMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sent.done());
    clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return sent.done(); }));
    EXPECT_EQ(sent.value().error, serverNoAnswerWithinText(HttpClient::kDefaultReplyLimitMs));
}

} // namespace
} // namespace orlumo::test
