// A pull's request runs on a network thread of its own. What crossing threads can break: the reply
// limit on the application clock, replies that stop, break off, fail or are refused half-way, a reader
// that gives up early, and the client going away while its request (a pull's or a push's) is still out.
#include "services/server/certificate_pinning_service.h"
#include "services/sync/company_sync_client.h"
#include "support/scripted_server.h"
#include "support/test_ca.h"
#include "sync_client_fixture.h"
#include "utils/byte_stream.h"
#include "utils/http_client.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace orlumo::test {
namespace {

using Json = nlohmann::ordered_json;

// Answers each request with raw bytes, written as fast as the client takes them, then closes the
// connection or holds it open: for replies that stall, break off or never come.
class RawServer : public QObject {
public:
    RawServer()
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection())
                serve(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort())); }

    QByteArray reply;      // status line, headers and body, as sent
    bool holdOpen = false; // the connection stays open after the reply (or instead of one)
    bool requestIn = false;
    qint64 written = 0;
    bool clientLeft = false; // the client closed the connection

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(this);
        // Qt sends a request again on a new connection when one closes before any reply.
        auto request = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, answered] {
            request->append(socket->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (*answered || end < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : request->left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (request->size() < end + 4 + length)
                return;
            *answered = true;
            requestIn = true;
            written = 0;
            writeMore(socket);
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { writeMore(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            if (!socket->property("closing").toBool())
                clientLeft = true;
        });
    }
    void writeMore(QTcpSocket *socket)
    {
        while (written < reply.size() && socket->bytesToWrite() < 256 * 1024) {
            const qint64 n = std::min<qint64>(64 * 1024, reply.size() - written);
            socket->write(reply.constData() + written, n);
            written += n;
        }
        if (written == reply.size() && !holdOpen && !socket->property("closing").toBool()) {
            socket->setProperty("closing", true);
            socket->disconnectFromHost();
        }
    }

    QTcpServer _server;
};

QByteArray head(int status, const QByteArray &contentType, std::optional<qint64> length)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Failed") +
                     "\r\nContent-Type: " + contentType + "\r\nConnection: close\r\n";
    if (length)
        out += "Content-Length: " + QByteArray::number(*length) + "\r\n";
    return out + "\r\n";
}

// A pull reply of count office-like company rows, each about 1 KB.
QByteArray pullBody(int count)
{
    QByteArray rows;
    for (int i = 0; i < count; ++i) {
        rows += (i ? "," : "") + QStringLiteral("{\"record_id\":\"r%1\",\"row_version\":2,\"data\":{\"name\":"
                                                "\"مؤسسة رقم %1\",\"workers\":[{\"name\":\"%2\",\"iqama\":\"24%3\"}]}}")
                                     .arg(i)
                                     .arg(QString(400, QChar(u'ع')))
                                     .arg(56789000 + i)
                                     .toUtf8();
    }
    return "{\"success\":true,\"data\":{\"server_time\":\"2026-12-01 10:00:00\",\"companies\":[" + rows + "]}}";
}

class PullThreadTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        user = testUser(QStringLiteral("u1"));
        settings().setString(QStringLiteral("sync_client_id"), QStringLiteral("client-1"));
        settings().setString(QStringLiteral("applicationKey"), QStringLiteral("key-1"));
    }
    SyncClientEnv envFor(const QUrl &base) { return clientEnv(ctx(), base, &user, &workspace); }

    // A pull left running; its outcome once it came back.
    using Outcome = std::optional<SyncPullResult>;
    static std::shared_ptr<std::optional<Outcome>> start(CompanySyncClient &client)
    {
        auto out = std::make_shared<std::optional<Outcome>>();
        [](QCoro::Task<Outcome> pull, std::shared_ptr<std::optional<Outcome>> to) -> QCoro::Task<> {
            to->emplace(co_await std::move(pull));
        }(client.pullCompanies(), out);
        return out;
    }

    std::optional<User> user;
    FixedWorkspace workspace;
};

// The server takes the request and never answers: nothing moves until the application clock passes the
// reply limit, then the pull fails with the limit's text and the connection is dropped.
TEST_F(PullThreadTest, AServerThatNeverAnswersFailsThePullAtTheReplyLimit)
{
    RawServer server;
    server.holdOpen = true;
    CompanySyncClient client(envFor(server.url()));
    const auto pulled = start(client);
    ASSERT_TRUE(waitUntil([&] { return server.requestIn; }));
    waitUntil([] { return false; }, 100); // the network thread learns the request is out
    clock().advance(SyncClient::kRequestLimitMs - 1);
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(pulled->has_value()) << "failed before the limit";
    clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return pulled->has_value(); }));
    EXPECT_FALSE(**pulled);
    EXPECT_TRUE(client.lastError().value_or(QString()).contains(QLatin1String("45")))
        << client.lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(waitUntil([&] { return server.clientLeft; }));
    EXPECT_EQ(client.getLastSyncTime(QStringLiteral("u1")), std::nullopt);
}

// Replies that end early or fail, each several times larger than what may wait between the network
// thread and the reader: the pull fails with its reason and nothing half-read comes back; a whole one
// arrives with every row. No clock time passes: none of them waits for a limit.
TEST_F(PullThreadTest, RepliesThatBreakOffOrFailEndThePullWithTheirReason)
{
    const QByteArray whole = pullBody(12'000);                                         // about 14 MB
    const QByteArray failure = QByteArray("قاعدة البيانات متوقفة ").repeated(100'000); // 4 MB
    struct Case {
        const char *what;
        QByteArray reply;
        const char *error; // empty: the pull succeeds
    };
    const Case cases[] = {
        {"whole", head(200, "application/json", whole.size()) + whole, ""},
        {"cut off mid-way", head(200, "application/json", whole.size()) + whole.left(whole.size() / 2), "not JSON"},
        {"cut off without a length", head(200, "application/json", std::nullopt) + whole.left(whole.size() / 3),
         "not JSON"},
        {"closed before any reply", {}, ""},
        {"a failing status, read whole", head(500, "text/plain; charset=utf-8", failure.size()) + failure,
         "HTTP 500: قاعدة"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server;
        server.reply = c.reply;
        CompanySyncClient client(envFor(server.url()));
        const auto pulled = start(client);
        ASSERT_TRUE(waitUntil([&] { return pulled->has_value(); }, 30'000));
        const QString error = client.lastError().value_or(QString());
        if (QByteArray(c.what) == "whole") {
            ASSERT_TRUE(**pulled) << error.toStdString();
            ASSERT_EQ((**pulled)->rows.size(), 12'000u);
            EXPECT_EQ((**pulled)->rows.back()->recordId, QStringLiteral("r11999"));
            EXPECT_EQ((**pulled)->serverTime, QStringLiteral("2026-12-01 10:00:00"));
            continue;
        }
        EXPECT_FALSE(**pulled);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
        if (QByteArray(c.what).startsWith("a failing status")) {
            EXPECT_EQ(error, QStringLiteral("HTTP 500: ") + QString::fromUtf8(failure));
        }
    }
}

// The reader takes nothing for longer than the reply limit (a slow or busy machine reading a large
// pull): the server is not late, so the reply is not failed, and it arrives whole once the reader goes on.
TEST_F(PullThreadTest, TheReplyLimitDoesNotCountWhileTheReaderHoldsTheReplyBack)
{
    RawServer server;
    const QByteArray body = pullBody(9000);
    server.reply = head(200, "application/json", body.size()) + body;
    HttpClient http(clock(), std::nullopt);
    auto into = std::make_shared<ByteStream>(64 * 1024);
    auto gate = std::make_shared<QSemaphore>();
    QFuture<qint64> reading = QtConcurrent::run([into, gate] {
        gate->acquire();
        qint64 n = 0;
        while (into->reader().get() != std::char_traits<char>::eof())
            ++n;
        return n;
    });
    auto out = std::make_shared<std::optional<HttpReply>>();
    [](QCoro::Task<HttpReply> send, std::shared_ptr<std::optional<HttpReply>> to) -> QCoro::Task<> {
        *to = co_await std::move(send);
    }(http.sendStreamed(SyncClient::kRequestLimitMs, SyncClient::kMaxReplyBytes, "POST", QNetworkRequest(server.url()),
                                                                                  "{}", into),
                                                                                  out);
    ASSERT_TRUE(waitUntil([&] { return !into->hasRoom(); }));
    waitUntil([] { return false; }, 100); // the caller's thread learns that the reply is held back
    clock().advance(2 * SyncClient::kRequestLimitMs);
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(out->has_value()) << "failed while its own reader held it back";
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }, 30'000));
    EXPECT_FALSE((*out)->failed()) << (*out)->error.toStdString();
    EXPECT_EQ((*out)->status, 200);
    reading.waitForFinished();
    EXPECT_EQ(reading.result(), body.size());
}

// The reader fails at the first byte of a reply far larger than what may wait for it: the request is
// abandoned at once instead of read on to its end (or held until the reply limit).
TEST_F(PullThreadTest, AReaderThatGivesUpEarlyEndsTheRequest)
{
    RawServer server;
    const QByteArray body = "<html>busy</html>" + QByteArray(48 * 1024 * 1024, ' ');
    server.reply = head(200, "application/json", body.size()) + body;
    CompanySyncClient client(envFor(server.url()));
    const auto pulled = start(client);
    ASSERT_TRUE(waitUntil([&] { return pulled->has_value(); }, 30'000));
    EXPECT_FALSE(**pulled);
    EXPECT_TRUE(client.lastError().value_or(QString()).contains(QLatin1String("not JSON")))
        << client.lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(waitUntil([&] { return server.clientLeft; }));
    EXPECT_LT(server.written, server.reply.size()) << "the whole reply was read";
}

// The client goes (the application closes) while its pull waits for a reply, or midway through one:
// its network thread is stopped and joined on the spot, and the pull comes back with nothing.
TEST_F(PullThreadTest, AClientDroppedWhileItsPullIsUnderWayStopsItCleanly)
{
    const QByteArray whole = pullBody(3000);
    const struct {
        const char *what;
        QByteArray reply;
    } cases[] = {
        {"before any reply", {}},
        {"midway through the reply", head(200, "application/json", whole.size()) + whole.left(whole.size() / 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server;
        server.holdOpen = true;
        server.reply = c.reply;
        auto client = std::make_unique<CompanySyncClient>(envFor(server.url()));
        const auto pulled = start(*client);
        ASSERT_TRUE(waitUntil([&] { return server.requestIn && server.written == server.reply.size(); }));
        waitUntil([] { return false; }, 50); // some of it reaches the reader
        client.reset();
        ASSERT_TRUE(waitUntil([&] { return pulled->has_value(); }));
        EXPECT_FALSE(**pulled);
        EXPECT_TRUE(waitUntil([&] { return server.clientLeft; }));
    }
}

// A push goes the same way: the client goes while the server holds its answer, and the push comes back
// refused on the spot instead of waiting for ever with the drain that made it.
TEST_F(PullThreadTest, AClientDroppedWhileItsPushWaitsForTheAnswerEndsThePush)
{
    RawServer server;
    server.holdOpen = true; // takes the push and never answers
    auto client = std::make_unique<CompanySyncClient>(envFor(server.url()));
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة النور");
    company->recordId = QStringLiteral("r1");
    std::vector<SyncChange> changes{SyncChange{QStringLiteral("update"), QStringLiteral("c1"), company}};
    auto pushed = std::make_shared<std::optional<SyncPushResult>>();
    [](QCoro::Task<SyncPushResult> push, std::shared_ptr<std::optional<SyncPushResult>> to) -> QCoro::Task<> {
        to->emplace(co_await std::move(push));
    }(client->pushBatch(std::move(changes)), pushed);
    ASSERT_TRUE(waitUntil([&] { return server.requestIn; }));

    client.reset();
    ASSERT_TRUE(pushed->has_value()) << "the push ended with its client";
    EXPECT_FALSE((*pushed)->isAcknowledged(QStringLiteral("r1")));
    EXPECT_FALSE((*pushed)->error.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return server.clientLeft; }));
}

// The streamed request keeps the client's rules on its own thread: only the given authorities are
// trusted, a redirect is handed back rather than followed, and a body past the cap is refused; the
// bytes never pass through the caller's thread.
TEST_F(PullThreadTest, TheNetworkThreadKeepsTheClientsRules)
{
    ScriptedServer tls(true);
    tls.answer = [](const SeenRequest &) { return ScriptedAnswer{200, "application/json", pullBody(3), {}}; };
    {
        CompanySyncClient client(envFor(tls.url()));
        EXPECT_FALSE(finish(client.pullCompanies(), clock())) << "the test authority is not the system's";
        settings().setString(CertificatePinningService::addedSystemAuthoritiesFolderKey, TestCa::get().pinnedFolder);
        const auto pulled = finish(client.pullCompanies(), clock());
        ASSERT_TRUE(pulled) << client.lastError().value_or(QString()).toStdString();
        EXPECT_EQ(pulled->rows.size(), 3u);
    }

    ScriptedServer elsewhere(false);
    ScriptedServer redirecting(false);
    redirecting.answer = [&](const SeenRequest &) {
        return ScriptedAnswer{307, "text/plain", "moved", {{"Location", elsewhere.url().toEncoded() + "/stolen"}}};
    };
    CompanySyncClient client(envFor(redirecting.url()));
    EXPECT_FALSE(finish(client.pullCompanies(), clock()));
    EXPECT_EQ(client.lastError(), QStringLiteral("HTTP 307: moved"));
    EXPECT_TRUE(elsewhere.seen.isEmpty());

    // Announced too large, and too large with nothing announced.
    for (const std::optional<qint64> &announced : {std::optional<qint64>(1'000'000), std::optional<qint64>()}) {
        SCOPED_TRACE(announced ? "announced" : "not announced");
        RawServer large;
        const QByteArray body = pullBody(900);
        large.reply = head(200, "application/json", announced) + body;
        HttpClient http(clock(), std::nullopt);
        auto into = std::make_shared<ByteStream>();
        auto pushedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
        into->onFirstPush([pushedOn] { *pushedOn = QThread::currentThread(); });
        QFuture<qint64> reading = QtConcurrent::run([into] {
            qint64 n = 0;
            while (into->reader().get() != std::char_traits<char>::eof())
                ++n;
            return n;
        });
        const HttpReply reply =
            finish(http.sendStreamed(45'000, 500'000, "POST", QNetworkRequest(large.url()), "{}", into), clock());
        EXPECT_TRUE(reply.error.contains(QLatin1String("500000"))) << reply.error.toStdString();
        EXPECT_NE(pushedOn->load(), nullptr);
        EXPECT_NE(pushedOn->load(), QThread::currentThread()) << "the bytes passed through the caller's thread";
        reading.waitForFinished();
        EXPECT_LE(reading.result(), 500'000 + qint64(HttpClient::kStreamedBufferBytes));
    }
}

} // namespace
} // namespace orlumo::test
