#include "assistant_fixture.h"

#include "support/run_task.h"
#include "support/test_ca.h"
#include "utils/http_client.h"

#include <QNetworkRequest>

namespace orlumo::test {

namespace {

HttpReply control(OfficeServerProcess &server, const QByteArray &verb, const QByteArray &body)
{
    QUrl url(server.officeUrl().toString() + QStringLiteral("/orlumo-api/api/stand_in/gemini_control.php"));
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("X-API-Key", server.applicationKey());
    // Control calls run on the system clock, so they work while a test holds its own clock still.
    SystemClock clock;
    HttpClient client(clock, TestCa::get().authority);
    return runTask(client.send(verb, request, body)).value_or(HttpReply{});
}

} // namespace

void AssistantTest::SetUpTestSuite()
{
    s_data = new QTemporaryDir;
    s_server = new OfficeServerProcess;
    s_server->start(s_data->path() + QStringLiteral("/office"));
}

void AssistantTest::TearDownTestSuite()
{
    // The server goes before the folder it was started on.
    delete s_server;
    delete s_data;
    s_server = nullptr;
    s_data = nullptr;
}

void AssistantTest::SetUp()
{
    OrlumoTest::SetUp();
    settings().setString(ApiService::serverBaseUrlKey, s_server->officeUrl().toString());
    settings().setString(ApiService::applicationKeyKey, QString::fromLatin1(s_server->applicationKey()));
    setProxy(QStringLiteral("answer"));
}

void AssistantTest::TearDown()
{
    // Released in reverse order of construction, because each was built on the one released after
    // it.
    _service.reset();
    _api.reset();
    _pinning.reset();
    OrlumoTest::TearDown();
}

void AssistantTest::setProxy(const QString &mode, int delayMs, OfficeServerProcess *server)
{
    const nlohmann::json body{{"mode", mode.toStdString()}, {"delay_ms", delayMs}};
    // A failed ASSERT leaves only this function; the calling test goes on.
    const HttpReply reply = control(server ? *server : *s_server, "POST", QByteArray::fromStdString(body.dump()));
    ASSERT_EQ(reply.status, 200) << reply.error.toStdString() << reply.body.toStdString();
}

nlohmann::json AssistantTest::received(OfficeServerProcess *server)
{
    const HttpReply reply = control(server ? *server : *s_server, "GET", {});
    EXPECT_EQ(reply.status, 200) << reply.error.toStdString();
    try {
        return nlohmann::json::parse(reply.body.toStdString()).at("requests");
    } catch (const std::exception &e) {
        // A bad record is reported as a failure and read as empty, so the caller is not ended by
        // the exception.
        ADD_FAILURE() << "the stand-in's record is unreadable: " << e.what();
        return nlohmann::json::array();
    }
}

AIService &AssistantTest::service()
{
    if (!_service) {
        _pinning = std::make_unique<CertificatePinningService>(ctx());
        _api = std::make_unique<ApiService>(ctx(), *_pinning);
        _service = std::make_unique<AIService>(&ctx(), _api.get(), [this] { return owner; });
    }
    return *_service;
}

QString AssistantTest::askAndWait(const QString &question)
{
    return runTask(service().sendMessage(question)).value_or(QStringLiteral("<no answer>"));
}

} // namespace orlumo::test
