// ApiService and the pinned client against real servers on loopback: the stand-in office server
// under the test authority and under a foreign one, and a scripted server for reply shapes.
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/fixture.h"
#include "support/log_capture.h"
#include "support/office_server_process.h"
#include "support/run_task.h"
#include "support/scripted_server.h"
#include "support/test_ca.h"
#include "utils/http_client.h"

#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

namespace orlumo::test {
namespace {

// Tests choose the pinned folder and the server through settings first, then call freshApi() and
// send. GoogleTest runs the suite set-up again for each suite derived from this class, so every
// such suite gets its own pair of server processes.
class ApiClientTest : public OrlumoTest {
protected:
    // One stand-in under each authority, shared by the suite.
    static void SetUpTestSuite()
    {
        s_data = new QTemporaryDir;
        const TestCa &ca = TestCa::get();
        s_trusted = new OfficeServerProcess;
        s_foreign = new OfficeServerProcess;
        s_trusted->start(s_data->path() + "/trusted", ca.serverCert, ca.serverKey);
        s_foreign->start(s_data->path() + "/foreign", ca.foreignServerCert, ca.foreignServerKey);
    }
    static void TearDownTestSuite()
    {
        // The servers go before the directory, since their data folders lie inside it.
        delete s_trusted;
        delete s_foreign;
        delete s_data;
    }

    void SetUp() override
    {
        OrlumoTest::SetUp();
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
        pinTo(TestCa::get().pinnedFolder);
    }

    // Fresh services, as a fresh start of the application would have them.
    ApiService &freshApi()
    {
        // The returned reference is good until the next call, which replaces both objects.
        _pinning = std::make_unique<CertificatePinningService>(ctx());
        _api = std::make_unique<ApiService>(ctx(), *_pinning);
        return *_api;
    }
    // Takes effect when a client is next obtained. A service that already holds its client is not
    // changed by it.
    void pinTo(const QString &folder)
    {
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, folder);
    }
    void useServer(const QUrl &url, const QByteArray &key = "k")
    {
        settings().setString(ApiService::serverBaseUrlKey, url.toString());
        settings().setString(ApiService::applicationKeyKey, QString::fromLatin1(key));
    }
    // The team list of a member nobody invited: 200 and success from the stand-in.
    static HttpReply listTeam(ApiService &api)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("action"), QStringLiteral("list"));
        query.addQueryItem(QStringLiteral("owner_id"), QStringLiteral("owner-1"));
        return runTask(api._get(api.endpoint(QStringLiteral("team.php"), query))).value_or(HttpReply{});
    }

    static inline QTemporaryDir *s_data = nullptr;
    static inline OfficeServerProcess *s_trusted = nullptr;
    static inline OfficeServerProcess *s_foreign = nullptr;
    // Declared before _api so that it is destroyed after it: the API service is built on this
    // object.
    std::unique_ptr<CertificatePinningService> _pinning;
    std::unique_ptr<ApiService> _api;
};

// One combination of pinned files, server and system trust, with the outcome it must have. In
// logged, %1 is replaced by the port of the server used.
struct TrustCase {
    const char *name;
    bool pinnedFilesPresent;
    bool foreignServer;
    bool systemTrustsServer; // the system's set trusts the server's authority
    bool reached;
    const char *logged; // a line the client must write
};
// GoogleTest finds this by argument type, so it must stay in the namespace of the struct. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const TrustCase &c, std::ostream *os)
{
    *os << c.name;
}

class TrustTest : public ApiClientTest, public ::testing::WithParamInterface<TrustCase> {};

// Pinned files decide alone when they are present; the system's set counts only when they are
// missing. The system trust is set up before the client is made and held to the end of the test,
// so it covers both set-up and handshake.
TEST_P(TrustTest, ServerIsReachedOnlyUnderTheTrustedAuthorities)
{
    const TrustCase &c = GetParam();
    const TestCa &ca = TestCa::get();
    QTemporaryDir empty;
    // The missing folder lies below an existing empty one, so the path is sure not to exist.
    pinTo(c.pinnedFilesPresent ? ca.pinnedFolder : empty.path() + "/missing");
    OfficeServerProcess &server = c.foreignServer ? *s_foreign : *s_trusted;
    useServer(server.officeUrl(), server.applicationKey());
    std::unique_ptr<SystemTrust> system;
    if (c.systemTrustsServer)
        system = std::make_unique<SystemTrust>(c.foreignServer ? ca.foreignAuthority : ca.authority);

    // Started before the services are made, because the lines about pinning being on or failing to
    // load may come while the client is set up.
    LogCapture log;
    ApiService &api = freshApi();
    const HttpReply reply = listTeam(api);
    // Whether the client is pinned follows from the files alone, not from which server is asked or
    // whether it is reached.
    EXPECT_EQ(api._getClient()->isPinned(), c.pinnedFilesPresent);
    if (c.reached) {
        EXPECT_FALSE(reply.failed()) << reply.error.toStdString();
        EXPECT_TRUE(ApiService::readReply(reply).success) << reply.body.toStdString();
    } else {
        EXPECT_TRUE(reply.failed());
        // Status 0 shows that no HTTP answer came: the request ended at the handshake, before any
        // reply could be read.
        EXPECT_EQ(reply.status, 0);
    }
    // A text without %1 comes back from arg() unchanged, so the same line serves the cases that
    // name no port.
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged).arg(server.officeUrl().port())))
        << log.lines().join('\n').toStdString();
}

// The second case is the one that shows pinning at work: the system trusts the foreign authority,
// yet the pinned client refuses it. The third swaps the pinned files for a missing folder and the
// same server is reached. The last shows that the fallback still checks certificates, as neither
// set knows the authority.
INSTANTIATE_TEST_SUITE_P(
    Pinning, TrustTest,
    ::testing::Values(TrustCase{"TestAuthorityAccepted", true, false, false, true, "Certificate Pinning مفعّل"},
                      TrustCase{"ForeignRefusedEvenWhenTheSystemTrustsIt", true, true, true, false, "127.0.0.1:%1"},
                      TrustCase{"FallbackWhenFilesMissingUsesTheSystemSet", false, false, true, true,
                                "⚠️ Certificate Pinning: فشل تحميل الشهادات ("},
                      TrustCase{"FallbackStillVerifies", false, false, false, false, "127.0.0.1:%1"}),
    [](const auto &info) { return std::string(info.param.name); });

// Sync, updates and the assistant verify against the system's set, never the pinned set; a stand-in's
// set-up adds its test authority to that set through its own setting, and a foreign server stays refused.
TEST_F(ApiClientTest, AddedAuthoritiesJoinTheSystemSetForTheOtherClients)
{
    const TestCa &ca = TestCa::get();
    // Each call makes its own client, so no connection is carried from one check to the next. The
    // list is taken by value, which lets the same authorities be passed again. No application key
    // is sent; that does not matter here, as failed() stays false for an HTTP error status.
    auto reach = [&](const QUrl &base, std::optional<QList<QSslCertificate>> trusted) {
        HttpClient client(clock(), std::move(trusted));
        QUrl url = base;
        url.setPath(QStringLiteral("/orlumo-api/api/team.php"));
        return runTask(client.send(QByteArrayLiteral("GET"), QNetworkRequest(url))).value_or(HttpReply{});
    };
    pinTo(ca.pinnedFolder);
    // No value means that nothing was added, and the client then verifies against the system's
    // set, which does not know the test authority.
    EXPECT_FALSE(CertificatePinningService::serverAuthorities(ctx())) << "the pinned folder does not count";
    EXPECT_TRUE(reach(s_trusted->officeUrl(), CertificatePinningService::serverAuthorities(ctx())).failed());

    settings().setString(CertificatePinningService::addedSystemAuthoritiesFolderKey, ca.pinnedFolder);
    const auto authorities = CertificatePinningService::serverAuthorities(ctx());
    ASSERT_TRUE(authorities);
    // Larger than the system's own list, so the folder's certificates were added to it and did not
    // replace it.
    EXPECT_GT(authorities->size(), QSslConfiguration::systemCaCertificates().size());
    EXPECT_FALSE(reach(s_trusted->officeUrl(), authorities).failed());
    EXPECT_TRUE(reach(s_foreign->officeUrl(), authorities).failed());
}

// The added authorities are read once and kept (every sync request asks on the window thread), but a
// change of the folder's files is read again: an authority added or taken away counts at the next request.
TEST_F(ApiClientTest, AChangedAddedAuthoritiesFolderIsReadAgain)
{
    // The folder starts with one authority, gains a second and loses it again, while the setting
    // keeps the same path throughout. Only a look at the files themselves can notice the changes.
    const TestCa &ca = TestCa::get();
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(QDir(ca.pinnedFolder).filePath(QStringLiteral("orlumo_test_ca.pem")),
                            folder.filePath(QStringLiteral("a.pem"))));
    settings().setString(CertificatePinningService::addedSystemAuthoritiesFolderKey, folder.path());
    const auto first = CertificatePinningService::serverAuthorities(ctx());
    ASSERT_TRUE(first);
    // Compares the certificates in the lists, so it holds for a kept list and for one read again
    // with the same content.
    EXPECT_EQ(CertificatePinningService::serverAuthorities(ctx()), first) << "read again unchanged";

    ASSERT_TRUE(QFile::copy(QDir(ca.foreignFolder).filePath(QStringLiteral("foreign_test_ca.pem")),
                            folder.filePath(QStringLiteral("b.pem"))));
    const auto added = CertificatePinningService::serverAuthorities(ctx());
    ASSERT_TRUE(added);
    // Exactly one more: b.pem adds its authority and a.pem is not counted twice.
    EXPECT_EQ(added->size(), first->size() + 1);

    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("b.pem"))));
    // Equal to the first list again, so a removed authority does not linger in what was kept.
    EXPECT_EQ(CertificatePinningService::serverAuthorities(ctx()), first);
}

// The file has the PEM frame but no certificate inside it. Finding a file is therefore not enough
// for pinning; at least one certificate must have been read.
TEST_F(ApiClientTest, AFileWithoutACertificateMakesTheFallback)
{
    QTemporaryDir folder;
    QFile broken(folder.filePath(QStringLiteral("broken.pem")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
    // Closing writes the buffered text to disk before the folder is read.
    broken.close();
    pinTo(folder.path());
    EXPECT_FALSE(freshApi()._getClient()->isPinned());
}

// Both clients come from one pinning service, and the foreign server tells them apart: the
// fallback reaches it through the system's set, the pinned client refuses it. The existing service
// must go on reaching it while a new one fails.
TEST_F(ApiClientTest, TheFirstClientObtainedIsKeptAfterThePinnedOneBecomesAvailable)
{
    const TestCa &ca = TestCa::get();
    SystemTrust system(ca.foreignAuthority);
    useServer(s_foreign->officeUrl(), s_foreign->applicationKey());
    QTemporaryDir later;
    pinTo(later.path());
    ApiService &api = freshApi();
    // This request is also what makes the service obtain its client, so it has to come before the
    // folder is switched.
    ASSERT_FALSE(listTeam(api).failed()); // the fallback trusts what the system trusts

    pinTo(ca.pinnedFolder);
    // The same pinning service now hands out a pinned client, so an earlier fallback is not kept
    // for good inside it.
    EXPECT_TRUE(_pinning->getPinnedClient()->isPinned());
    EXPECT_FALSE(listTeam(api).failed()) << "a consumer keeps the client it first obtained";
    ApiService other(ctx(), *_pinning);
    EXPECT_TRUE(listTeam(other).failed()) << "a new consumer gets the pinned client";
}

struct LimitCase {
    const char *name;
    bool pinned;
};
void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConnectionLimitTest : public ApiClientTest, public ::testing::WithParamInterface<LimitCase> {};

// Run for the pinned client and for the fallback, so that the limit holds for both. The test clock
// is moved by hand, and the 30 seconds do not pass in real time.
TEST_P(ConnectionLimitTest, NoHandshakeWithin30SecondsFailsTheRequest)
{
    // Accepts the connection and never speaks TLS.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which goes into the address below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir none;
    pinTo(GetParam().pinned ? TestCa::get().pinnedFolder : none.path() + "/missing");
    useServer(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort())));
    ApiService &api = freshApi();
    // Shared with the coroutine, which may still be running when a failed ASSERT leaves the test;
    // a plain local would be gone by then.
    auto reply = std::make_shared<std::optional<HttpReply>>();
    // The lambda captures nothing and takes parameters instead. Parameters live in the coroutine's
    // frame, while captures would die with the temporary lambda at the end of this statement, long
    // before the reply.
    [](ApiService &a, std::shared_ptr<std::optional<HttpReply>> out) -> QCoro::Task<> {
        *out = co_await a._get(a.endpoint(QStringLiteral("team.php")));
    }(api, reply);
    // The clock must not move before the connection is there, or the time would pass ahead of the
    // wait it should limit.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    clock().advance(29'999);
    // The condition is never met, so this just lets pending work run for 50 ms. A limit that fired
    // too early would show in the next check.
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(reply->has_value());
    // 29,999 + 1 makes 30,000 ms, which pins the limit to the millisecond.
    clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return reply->has_value(); }));
    EXPECT_TRUE((*reply)->failed());
    EXPECT_TRUE((*reply)->error.contains(QLatin1String("30"))) << (*reply)->error.toStdString();
}

// A server that accepts and never answers: the time limit fails the request, and a caller that drops
// its client the moment the failure comes back (as every sync push does) is safe, although the reply's
// abort() that brought the failure is still running then.
TEST_F(ApiClientTest, ATimedOutRequestsClientCanBeDroppedAtOnce)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Over http the request is sent and its answer never comes; over https the handshake itself
    // never ends. The limit has to cover both waits.
    for (const char *scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        const QUrl url(
            QStringLiteral("%1://127.0.0.1:%2/sync.php").arg(QLatin1String(scheme)).arg(silent.serverPort()));
        auto out = std::make_shared<std::optional<HttpReply>>();
        [](Clock &clock, QUrl to, std::shared_ptr<std::optional<HttpReply>> result) -> QCoro::Task<> {
            auto client = std::make_shared<HttpClient>(clock, std::nullopt);
            HttpReply reply = co_await client->sendWithin(45'000, "POST", QNetworkRequest(to), "{}");
            // Dropped before the result is stored, so once the test sees a value the client is
            // already gone.
            client.reset();
            *result = std::move(reply);
        }(clock(), url, out);
        ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
        waitUntil([] { return false; }, 100); // the request goes out, or the handshake waits
        clock().advance(45'000);
        ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
        EXPECT_TRUE((*out)->failed());
        // Connections left in the queue would satisfy the next round's wait before its own request
        // had connected.
        while (silent.hasPendingConnections())
            delete silent.nextPendingConnection();
    }
}

// A test's set clock can go before a reply it limits: the reply that comes afterwards still ends
// its request, without reaching for the clock.
TEST_F(ApiClientTest, AReplyHeldPastItsClockStillEndsItsRequest)
{
    QTcpServer slow;
    ASSERT_TRUE(slow.listen(QHostAddress::LocalHost, 0));
    // A clock of its own, since the fixture's cannot be destroyed in the middle of a test.
    auto clock = std::make_unique<ManualClock>();
    HttpClient client(*clock, std::nullopt);
    auto out = std::make_shared<std::optional<HttpReply>>();
    [](HttpClient &via, QUrl to, std::shared_ptr<std::optional<HttpReply>> result) -> QCoro::Task<> {
        *result = co_await via.sendWithin(45'000, "GET", QNetworkRequest(to));
    }(client, QUrl(QStringLiteral("http://127.0.0.1:%1/held").arg(slow.serverPort())), out);
    ASSERT_TRUE(waitUntil([&] { return slow.hasPendingConnections(); }));
    QTcpSocket *socket = slow.nextPendingConnection();
    // Waits for the bytes of the request, so the limit is already set on the clock when the clock
    // goes away.
    ASSERT_TRUE(waitUntil([&] { return socket->bytesAvailable() > 0; }));
    clock.reset();
    // Content-Length matches the two bytes of "ok", so the client can tell that the reply is
    // complete.
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    socket->flush();
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ((*out)->status, 200);
    EXPECT_EQ((*out)->body, "ok");
    delete socket;
}

INSTANTIATE_TEST_SUITE_P(Clients, ConnectionLimitTest,
                         ::testing::Values(LimitCase{"Pinned", true}, LimitCase{"Fallback", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A scripted answer and what readReply must make of it.
struct ReplyCase {
    const char *name;
    int status;
    QByteArray contentType;
    QByteArray body;
    bool success;
    const char *message;
};
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyRulesTest : public ApiClientTest, public ::testing::WithParamInterface<ReplyCase> {};

// Sends each answer through a real request, so the reading rules are tested on a reply as the
// client delivers it. A status such as 500 is still a delivered reply and not a failed one.
TEST_P(ReplyRulesTest, SuccessOnlyFor200AndTheBooleanTrue)
{
    const ReplyCase &c = GetParam();
    ScriptedServer server(true);
    server.answer = [&](const SeenRequest &) { return ScriptedAnswer{c.status, c.contentType, c.body, {}}; };
    useServer(server.url());
    ApiService &api = freshApi();
    const HttpReply reply = runTask(api._get(api.endpoint(QStringLiteral("x.php")))).value_or(HttpReply{});
    ASSERT_FALSE(reply.failed()) << reply.error.toStdString();
    EXPECT_EQ(reply.status, c.status);
    const ApiReply read = ApiService::readReply(reply);
    EXPECT_EQ(read.success, c.success);
    EXPECT_EQ(read.message, QString::fromUtf8(c.message));
}

// Success needs status 200 and a JSON true together: the text "true", the number 1 and a true
// under 201 all fall short. The message is read whatever the status. In the last case the declared
// charset is ignored and the bytes are taken as UTF-8; otherwise the Arabic text would come out
// garbled.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyRulesTest,
    ::testing::Values(ReplyCase{"BooleanTrue", 200, "application/json", R"({"success":true,"message":"تم"})", true,
                                "تم"},
                      ReplyCase{"TextTrue", 200, "application/json", R"({"success":"true"})", false, ""},
                      ReplyCase{"NumberOne", 200, "application/json", R"({"success":1})", false, ""},
                      ReplyCase{"TrueButNot200", 201, "application/json", R"({"success":true})", false, ""},
                      ReplyCase{"ErrorStatusStillRead", 500, "application/json", R"({"success":false,"message":"عطل"})",
                                false, "عطل"},
                      ReplyCase{"DeclaredLatin1ReadAsUtf8", 200, "application/json; charset=ISO-8859-1",
                                R"({"success":true,"message":"مرحباً بك"})", true, "مرحباً بك"}),
    [](const auto &info) { return std::string(info.param.name); });

// A reply past the size the team and other API answers can have is refused, not held in memory.
TEST_F(ApiClientTest, AReplyLargerThanTheLimitFails)
{
    // One size just under the limit and one a single byte over it, so the check covers both sides.
    for (const qint64 size : {ApiService::kMaxReplyBytes - 64, ApiService::kMaxReplyBytes + 1}) {
        SCOPED_TRACE(size);
        QByteArray body = R"({"success":true,"message":")";
        // The opening text is 27 bytes and the closing two characters are 2, so the filler of size
        // - 29 brings the body to exactly size.
        body += QByteArray(size - body.size() - 2, 'x') + "\"}";
        ScriptedServer server(true);
        server.answer = [&](const SeenRequest &) { return ScriptedAnswer{200, "application/json", body, {}}; };
        useServer(server.url());
        ApiService &api = freshApi();
        const HttpReply reply = runTask(api._get(api.endpoint(QStringLiteral("team.php")))).value_or(HttpReply{});
        EXPECT_EQ(reply.failed(), size > ApiService::kMaxReplyBytes) << reply.error.toStdString();
    }
}

// Status 200 is set so that the body alone decides. The first is valid JSON but an array, the
// second is cut off in the middle of true; both must read as no success rather than raise an
// error.
TEST_F(ApiClientTest, ATopLevelThatIsNotAnObjectIsAFailure)
{
    HttpReply reply;
    reply.status = 200;
    reply.body = "[true]";
    EXPECT_FALSE(ApiService::readReply(reply).success);
    reply.body = "{\"success\":tru";
    EXPECT_FALSE(ApiService::readReply(reply).success);
}

// The failure takes the same form as a server's answer, with success and message, so callers can
// handle both alike. The transport's own error text follows the Arabic prefix. Key order counts in
// this comparison, because ordered_json keeps its keys in sequence.
TEST_F(ApiClientTest, ATransportFailureReadsAsTheNeutralFailure)
{
    HttpReply reply;
    reply.error = QStringLiteral("Connection refused");
    const ApiReply read = ApiService::readReply(reply);
    EXPECT_FALSE(read.success);
    EXPECT_EQ(read.object,
              (nlohmann::ordered_json{{"success", false}, {"message", "خطأ في الاتصال: Connection refused"}}));
}

TEST_F(ApiClientTest, HeaderListsAreIndependentCopiesAndOnlyTheThreeAreSent)
{
    ScriptedServer server(true);
    useServer(server.url(), "the-key");
    ApiService &api = freshApi();
    const ApiService::Headers expected{
        {"Content-Type", "application/json; charset=UTF-8"}, {"X-API-Key", "the-key"}, {"Accept", "application/json"}};
    // Adds to the copy and changes its key before any request is sent. If the list were shared,
    // both changes would turn up in the next list and in the requests below.
    ApiService::Headers mine = api._headers();
    EXPECT_EQ(mine, expected);
    mine.append(qMakePair(QByteArray("X-Extra"), QByteArray("1")));
    mine[1].second = "changed";
    EXPECT_EQ(api._headers(), expected);

    // The post body is a ready-made text that must go out unchanged as UTF-8, while the put body
    // is written from a map as compact JSON, without spaces.
    ASSERT_TRUE(runTask(api._post(api.endpoint(QStringLiteral("a.php")), QStringLiteral("{\"n\":\"نص\"}"))));
    ASSERT_TRUE(runTask(api._putJson(api.endpoint(QStringLiteral("b.php")), {{"k", "v"}})));
    ASSERT_EQ(server.seen.size(), 2);
    for (const SeenRequest &seen : server.seen) {
        EXPECT_EQ(seen.header("X-API-Key"), "the-key");
        EXPECT_EQ(seen.header("Content-Type"), "application/json; charset=UTF-8");
        EXPECT_EQ(seen.header("Accept"), "application/json");
        EXPECT_TRUE(seen.header("X-Extra").isEmpty());
    }
    EXPECT_EQ(server.seen[0].method, "POST");
    EXPECT_EQ(server.seen[0].path, "/orlumo-api/api/a.php");
    EXPECT_EQ(server.seen[0].body, QStringLiteral("{\"n\":\"نص\"}").toUtf8());
    EXPECT_EQ(server.seen[1].method, "PUT");
    EXPECT_EQ(server.seen[1].body, R"({"k":"v"})");
}

// The two bytes are not valid UTF-8, which nlohmann's writer rejects by throwing. The caller must
// get a failed reply and not the exception, and nothing may reach the server.
TEST_F(ApiClientTest, AMapThatCannotBeWrittenAsJsonFailsWithoutARequest)
{
    ScriptedServer server(true);
    useServer(server.url());
    ApiService &api = freshApi();
    const auto reply = runTask(api._putJson(api.endpoint(QStringLiteral("b.php")), {{"k", std::string("\xff\xfe")}}));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->failed());
    EXPECT_TRUE(server.seen.isEmpty());
}

// A base address, whether a request may go out to it, and a piece of the error text expected when
// it may not.
struct AddressCase {
    const char *name;
    const char *base; // %1: the plain scripted server's port
    bool sent;
    const char *problem;
};
void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServerAddressTest : public ApiClientTest, public ::testing::WithParamInterface<AddressCase> {};

// The plain server counts what arrives, so a loopback case is proved by one request seen. For the
// other cases the error text shows that the refusal is the client's own and not a connection that
// happened to fail.
TEST_P(ServerAddressTest, TheKeyGoesOnlyOverHttpsOrToThisMachine)
{
    const AddressCase &c = GetParam();
    ScriptedServer plain(false);
    settings().setString(ApiService::serverBaseUrlKey,
                         QString::fromLatin1(c.base).replace(QLatin1String("%1"), QString::number(plain.url().port())));
    settings().setString(ApiService::applicationKeyKey, QStringLiteral("secret-key"));
    LogCapture log;
    ApiService &api = freshApi();
    const auto reply = runTask(api._get(api.endpoint(QStringLiteral("team.php"))));
    ASSERT_TRUE(reply);
    EXPECT_EQ(plain.seen.size(), c.sent ? 1 : 0);
    EXPECT_EQ(reply->failed(), !c.sent);
    EXPECT_TRUE(reply->error.contains(QString::fromUtf8(c.problem))) << reply->error.toStdString();
    // The key must not reach the log in any case, whether the request was sent or refused.
    EXPECT_FALSE(log.lines().join('\n').contains(QLatin1String("secret-key")));
}

// An https address is refused too when it carries a user name and password. An empty address has
// its own message, which says that no server address is set.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerAddressTest,
    ::testing::Values(AddressCase{"LoopbackHttp", "http://127.0.0.1:%1", true, ""},
                      AddressCase{"LocalhostHttp", "http://localhost:%1/", true, ""},
                      AddressCase{"PlainHttpElsewhere", "http://office.example.com", false, "https://"},
                      AddressCase{"CredentialsInTheAddress", "https://user:pw@office.example.com", false, "https://"},
                      AddressCase{"NoAddress", "", false, "لم يُضبط عنوان الخادم"}),
    [](const auto &info) { return std::string(info.param.name); });

// The configured base is https and would pass, so the check must look at the address of the
// request itself and not only at the setting.
TEST_F(ApiClientTest, AnExplicitPlainAddressElsewhereIsRefusedToo)
{
    useServer(QUrl(QStringLiteral("https://office.example.com")));
    const auto reply = runTask(freshApi()._get(QUrl(QStringLiteral("http://office.example.com/orlumo-api/api/x"))));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->failed());
    EXPECT_TRUE(reply->error.contains(QLatin1String("https://")));
}

// Following the redirect would take the request, with its application key header, to another
// server over plain http. The target records what it sees, and must see nothing.
TEST_F(ApiClientTest, ARedirectIsReturnedNotFollowed)
{
    ScriptedServer elsewhere(false);
    ScriptedServer server(true);
    server.answer = [&](const SeenRequest &) {
        return ScriptedAnswer{302, "text/plain", {}, {{"Location", elsewhere.url().toEncoded() + "/stolen"}}};
    };
    useServer(server.url());
    ApiService &api = freshApi();
    const auto reply = runTask(api._get(api.endpoint(QStringLiteral("team.php"))));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 302);
    EXPECT_TRUE(elsewhere.seen.isEmpty());
    // The 302 comes back as an ordinary reply, and readReply counts it as no success because it is
    // not 200.
    EXPECT_FALSE(ApiService::readReply(*reply).success);
}

} // namespace
} // namespace orlumo::test
