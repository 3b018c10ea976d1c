// The stand-in's own connections: after a long stop under clients that gave up meanwhile, and under
// clients that connect and never send a request, it closes what is gone and answers the next request.
#include "stand_in_client.h"
#include "support/fixture.h"
#include "support/office_server_process.h"
#include "support/test_ca.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace orlumo::test {
namespace {

class StandInConnectionsTest : public OrlumoTest {
protected:
    void start(const QStringList &limits)
    {
        ASSERT_TRUE(_data.isValid());
        _server.setExtraArguments(limits);
        const TestCa &ca = TestCa::get();
        ASSERT_TRUE(_server.start(_data.path(), ca.serverCert, ca.serverKey));
        _client = std::make_unique<StandInClient>(clock());
    }
    // True when the server answered (whatever it answered: the caller is no registered user).
    bool answered(const StandInAnswer &a) { return a.error.isEmpty() && a.status >= 200; }
    StandInAnswer ask()
    {
        return _client->send("GET", _server.officeUrl(), "/orlumo-api/api/team.php",
                             queryOf({{"action", QStringLiteral("workspaces")}, {"user_id", QStringLiteral("u1")}}), {},
                             {{"X-API-Key", _server.applicationKey()}, {"Accept", "application/json"}});
    }
    // Connects count clients; with tls each begins its handshake, as the application does.
    std::vector<std::unique_ptr<QTcpSocket>> connectClients(int count, bool tls)
    {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        const QUrl url = _server.officeUrl();
        for (int i = 0; i < count; ++i) {
            if (tls) {
                auto socket = std::make_unique<QSslSocket>();
                socket->setPeerVerifyMode(QSslSocket::VerifyNone);
                socket->connectToHostEncrypted(url.host(), quint16(url.port()));
                clients.push_back(std::move(socket));
            } else {
                clients.push_back(std::make_unique<QTcpSocket>());
                clients.back()->connectToHost(url.host(), quint16(url.port()));
            }
        }
        // The system takes the connections even while the server is stopped (a running one may close
        // some at once).
        EXPECT_TRUE(waitUntil([&] {
            for (const auto &c : clients)
                if (c->state() == QAbstractSocket::HostLookupState || c->state() == QAbstractSocket::ConnectingState)
                    return false;
            return true;
        }));
        return clients;
    }

    QTemporaryDir _data;
    OfficeServerProcess _server;
    std::unique_ptr<StandInClient> _client;
};

// A stopped process sees no time pass: what a long stop leaves it is 40 accepted connections whose clients
// gave up (reset or closed) before it could answer any. No time limit of its own comes to its rescue here.
TEST_F(StandInConnectionsTest, AfterAStopUnderFortyClientsThatGaveUpItAnswersTheNextRequest)
{
    start({"--read-limit-ms", "600000", "--idle-limit-ms", "600000"});
    ASSERT_TRUE(answered(ask()));
    _server.suspend();
    auto clients = connectClients(40, true);
    for (const auto &c : clients)
        ASSERT_EQ(c->state(), QAbstractSocket::ConnectedState);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (i % 2 == 0)
            clients[i]->abort();
        else
            clients[i]->disconnectFromHost();
    }
    clients.clear();
    _server.resume();
    const StandInAnswer answer = ask();
    EXPECT_TRUE(answered(answer)) << answer.error.toStdString();
    EXPECT_TRUE(answer.json.is_object()) << answer.body.toStdString();
    // And again, on a connection of its own.
    _client = std::make_unique<StandInClient>(clock());
    EXPECT_TRUE(answered(ask()));
}

// Clients that connect and never send anything (or stall in the middle of a request) hold no slot for
// long: the oldest gives way to a newcomer at the bound, and each is closed once its time to send is up.
TEST_F(StandInConnectionsTest, SilentClientsNeitherFillTheServerNorStayOpen)
{
    start({"--max-connections", "8", "--read-limit-ms", "300", "--idle-limit-ms", "300"});
    auto silent = connectClients(40, false);
    auto halfway = std::make_unique<QTcpSocket>();
    halfway->connectToHost(_server.officeUrl().host(), quint16(_server.officeUrl().port()));
    ASSERT_TRUE(halfway->waitForConnected(5000));
    halfway->write("POST /orlumo-api/api/team.php HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{");
    halfway->flush();
    const StandInAnswer answer = ask();
    EXPECT_TRUE(answered(answer)) << answer.error.toStdString();
    silent.push_back(std::move(halfway));
    EXPECT_TRUE(waitUntil([&] {
        for (const auto &c : silent)
            if (c->state() != QAbstractSocket::UnconnectedState)
                return false;
        return true;
    })) << "every silent connection is closed by the server";
    EXPECT_TRUE(answered(ask()));
}

} // namespace
} // namespace orlumo::test
