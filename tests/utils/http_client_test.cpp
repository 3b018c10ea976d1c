// The shared HTTP client when requests are still under way as things go: the client or its clock dropped,
// every request stopped, a time limit that fires as the server goes away. Each waiting caller comes back
// exactly once, failed, and nothing touches a reply or a client that is gone.
#include "support/fixture.h"
#include "support/log_capture.h"
#include "support/misbehaving_server.h"
#include "utils/byte_stream.h"
#include "utils/http_client.h"

#include <QCoreApplication>
#include <QNetworkReply>

#include <memory>
#include <optional>

namespace orlumo::test {
namespace {

using Mode = MisbehavingServer::Mode;

// What a caller got, and how many times it was resumed.
struct Came {
    int times = 0;
    std::optional<HttpReply> reply;
};

QCoro::Task<> follow(QCoro::Task<HttpReply> task, std::shared_ptr<Came> came)
{
    came->reply = co_await std::move(task);
    ++came->times;
}

std::shared_ptr<Came> follow(QCoro::Task<HttpReply> task)
{
    auto came = std::make_shared<Came>();
    follow(std::move(task), came);
    return came;
}

// A caller that drops the client as soon as its answer is in.
QCoro::Task<> followAndDrop(QCoro::Task<HttpReply> task, std::shared_ptr<Came> came,
                            std::unique_ptr<HttpClient> &client)
{
    came->reply = co_await std::move(task);
    ++came->times;
    client.reset();
}

const QByteArray kWarningOfASecondError = "must only be called once";

class HttpClientUnderWayTest : public OrlumoTest {
protected:
    static void spin()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    static QNetworkReply *onlyReplyOf(HttpClient &client)
    {
        const auto replies = client.findChildren<QNetworkReply *>();
        return replies.size() == 1 ? replies.first() : nullptr;
    }
    static bool warnedOfASecondError(const LogCapture &log)
    {
        return log.contains(QString::fromLatin1(kWarningOfASecondError));
    }
};

TEST_F(HttpClientUnderWayTest, DroppingTheClientEndsEveryRequestOnce)
{
    MisbehavingServer server(Mode::Silent);
    auto client = std::make_unique<HttpClient>(clock(), std::nullopt);
    const QNetworkRequest request(server.url());
    auto plain = follow(client->send("GET", request));
    auto limited = follow(client->sendWithin(5'000, "POST", request, "{}"));
    auto streamed = follow(client->sendStreamed(5'000, 1 << 20, "GET", request, {}, std::make_shared<ByteStream>()));
    ASSERT_TRUE(waitUntil([&] { return server.seen().size() == 3; }));
    EXPECT_EQ(plain->times + limited->times + streamed->times, 0);

    client.reset();
    ASSERT_TRUE(waitUntil([&] { return plain->times && limited->times && streamed->times; }));
    // The limits that were set come due later and change nothing.
    clock().advance(HttpClient::kDefaultReplyLimitMs);
    spin();
    for (const auto &came : {plain, limited, streamed}) {
        EXPECT_EQ(came->times, 1);
        EXPECT_TRUE(came->reply->failed());
        EXPECT_EQ(came->reply->status, 0);
        EXPECT_EQ(came->reply->failure, HttpReply::Failure::Other) << "stopped, not the server's fault";
    }
}

// The limit has aborted the request and its caller is due to come back; the client goes before that.
TEST_F(HttpClientUnderWayTest, AClientDroppedRightAfterALimitFiredStillSaysTheLimit)
{
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "plain");
        MisbehavingServer server(Mode::Silent);
        auto client = std::make_unique<HttpClient>(clock(), std::nullopt);
        const QNetworkRequest request(server.url());
        auto came =
            streamed ? follow(client->sendStreamed(2'000, 1 << 20, "GET", request, {}, std::make_shared<ByteStream>()))
                     : follow(client->sendWithin(2'000, "GET", request));
        ASSERT_TRUE(waitUntil([&] { return server.seen().size() == 1; }));

        clock().advance(2'000);
        client.reset();
        ASSERT_TRUE(waitUntil([&] { return came->times > 0; }));
        spin();
        EXPECT_EQ(came->times, 1);
        EXPECT_EQ(came->reply->failure, HttpReply::Failure::TimedOut);
        EXPECT_EQ(came->reply->error, serverNoAnswerWithinText(2'000));
    }
}

// stopAll() hands every caller its failure before it returns; the first caller drops the client on it.
TEST_F(HttpClientUnderWayTest, StopAllSurvivesACallerThatDropsTheClient)
{
    MisbehavingServer server(Mode::Silent);
    auto client = std::make_unique<HttpClient>(clock(), std::nullopt);
    const QNetworkRequest request(server.url());
    auto first = std::make_shared<Came>();
    followAndDrop(client->send("GET", request), first, client);
    auto second = follow(client->sendWithin(5'000, "GET", request));
    auto third = follow(client->send("DELETE", request));
    ASSERT_TRUE(waitUntil([&] { return server.seen().size() == 3; }));

    client->stopAll();
    EXPECT_FALSE(client) << "the first caller dropped it";
    for (const auto &came : {first, second, third}) {
        EXPECT_EQ(came->times, 1);
        EXPECT_TRUE(came->reply->failed());
    }
    clock().advance(HttpClient::kDefaultReplyLimitMs);
    spin();
    for (const auto &came : {first, second, third})
        EXPECT_EQ(came->times, 1);
}

// The server's failure has arrived but the reply has not finished yet when a limit fires or everything is
// stopped: the reply is not aborted a second time, and the caller hears what the server did.
TEST_F(HttpClientUnderWayTest, ALimitOrAStopAsTheServerGoesEndsTheRequestOnce)
{
    enum class Then { LimitsFire, StopAll };
    const struct {
        const char *name;
        Mode mode; // Silent goes away (a reset) once it has the request; Refusing was never there
        Then then;
    } cases[] = {
        {"refused, the limits fire", Mode::Refusing, Then::LimitsFire},
        {"refused, all stopped", Mode::Refusing, Then::StopAll},
        {"reset, the limits fire", Mode::Silent, Then::LimitsFire},
        {"reset, all stopped", Mode::Silent, Then::StopAll},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto server = std::make_unique<MisbehavingServer>(c.mode);
        HttpClient client(clock(), std::nullopt);
        const qint64 limit = HttpClient::kConnectLimitMs;
        auto came = follow(client.sendWithin(limit, "GET", QNetworkRequest(server->url())));
        QNetworkReply *reply = onlyReplyOf(client);
        ASSERT_TRUE(reply);
        bool finishedBeforeTheError = true;
        QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [&, reply] {
            finishedBeforeTheError = reply->isFinished();
            if (c.then == Then::LimitsFire)
                clock().advance(limit);
            else
                client.stopAll();
        });
        if (c.mode == Mode::Silent) {
            ASSERT_TRUE(waitUntil([&] { return server->seen().size() == 1; }));
            server.reset();
        }
        ASSERT_TRUE(waitUntil([&] { return came->times > 0; }));
        spin();
        EXPECT_FALSE(finishedBeforeTheError) << "the error was to come before the end";
        EXPECT_EQ(came->times, 1);
        EXPECT_EQ(came->reply->failure, HttpReply::Failure::Unreachable);
        EXPECT_EQ(came->reply->error, serverUnreachableText());
        EXPECT_FALSE(warnedOfASecondError(log)) << log.lines().join('\n').toStdString();
    }
}

// A clock dropped while requests wait takes their limits with it; the requests still end once, when the
// server goes or when the client does, and a request made after it is refused at once.
TEST_F(HttpClientUnderWayTest, DroppingTheClockWhileRequestsWaitIsSafe)
{
    for (const bool serverGoes : {false, true}) {
        SCOPED_TRACE(serverGoes ? "then the server goes" : "then the client goes");
        auto server = std::make_unique<MisbehavingServer>(Mode::Silent);
        auto ownClock = std::make_unique<ManualClock>(clock().now());
        auto client = std::make_unique<HttpClient>(*ownClock, std::nullopt);
        const QNetworkRequest request(server->url());
        auto plain = follow(client->sendWithin(2'000, "GET", request));
        auto streamed =
            follow(client->sendStreamed(2'000, 1 << 20, "GET", request, {}, std::make_shared<ByteStream>()));
        ASSERT_TRUE(waitUntil([&] { return server->seen().size() == 2; }));

        ownClock.reset();
        // Nothing could end a request made now: it is not sent.
        auto late = follow(client->send("GET", request));
        auto lateStreamed =
            follow(client->sendStreamed(2'000, 1 << 20, "GET", request, {}, std::make_shared<ByteStream>()));
        ASSERT_TRUE(waitUntil([&] { return late->times && lateStreamed->times; }));
        for (const auto &came : {late, lateStreamed}) {
            EXPECT_EQ(came->reply->failure, HttpReply::Failure::Other);
            EXPECT_TRUE(came->reply->failed());
        }
        EXPECT_EQ(server->connections(), 2);

        if (serverGoes)
            server.reset();
        else
            client.reset();
        ASSERT_TRUE(waitUntil([&] { return plain->times && streamed->times; }));
        client.reset();
        spin();
        for (const auto &came : {late, lateStreamed})
            EXPECT_EQ(came->times, 1);
        for (const auto &came : {plain, streamed}) {
            EXPECT_EQ(came->times, 1);
            EXPECT_TRUE(came->reply->failed());
            EXPECT_EQ(came->reply->failure, serverGoes ? HttpReply::Failure::Unreachable : HttpReply::Failure::Other);
        }
    }
}

} // namespace
} // namespace orlumo::test
