// A room page against a server that takes every request and never answers (a dead proxy or VPN): its
// timed polls do not pile up, each waits for its own, and a person's action still reaches the server at
// once instead of queueing behind them.
#include "services/chat/chat_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "state/chat_room_controller.h"
#include "support/fixture.h"
#include "support/test_ca.h"

#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace orlumo::test {
namespace {

// Reads each request's first line and keeps the connection open without a word back.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                _open << s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray head = s->readAll();
                    const int space = head.indexOf(' ');
                    const int end = head.indexOf(' ', space + 1);
                    if (space > 0 && end > space && !_file.contains(s))
                        _file.insert(s, QString::fromLatin1(head.mid(space + 1, end - space - 1))
                                            .section(QLatin1Char('/'), -1)
                                            .section(QLatin1Char('?'), 0, 0));
                });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    _open.removeAll(s);
                    _file.remove(s);
                    s->deleteLater();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }
    // Requests of file waiting on an open connection now.
    int waiting(const QString &file) const
    {
        int n = 0;
        for (auto it = _file.cbegin(); it != _file.cend(); ++it)
            n += it.value() == file ? 1 : 0;
        return n;
    }
    void hangUp()
    {
        close();
        for (QTcpSocket *s : std::as_const(_open))
            s->abort();
    }

private:
    QList<QTcpSocket *> _open;
    QMap<QTcpSocket *, QString> _file;
};

class ChatSilentServerTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
        settings().setString(ApiService::serverBaseUrlKey, server.url().toString());
        pinning = std::make_unique<CertificatePinningService>(ctx());
        api = std::make_unique<ApiService>(ctx(), *pinning);
        chat = std::make_unique<ChatService>(ctx(), *api, *pinning);
        user.id = QStringLiteral("u-me");
        user.name = QStringLiteral("سالم");
    }
    void TearDown() override
    {
        // What still waits fails once the server hangs up, its second try too (refused at once).
        // Nothing is left once the clock holds no request's time limit and no retry's wait.
        server.hangUp();
        int idle = 0;
        for (int i = 0; i < 400 && idle < 3; ++i) {
            waitUntil([] { return false; }, 20);
            idle = clock().pendingCount() == 0 ? idle + 1 : 0;
            clock().advance(ChatService::kRetryDelayMs);
        }
        EXPECT_EQ(clock().pendingCount(), 0) << "requests still under way";
        chat.reset();
        api.reset();
        pinning.reset();
        OrlumoTest::TearDown();
    }
    ChatPageNeighbours neighbours()
    {
        ChatPageNeighbours n;
        n.chat = chat.get();
        n.clock = &clock();
        n.currentUser = [this]() -> std::optional<User> { return user; };
        n.communityRole = [] { return std::optional<UserRole>(UserRole::moderator); };
        return n;
    }

    SilentServer server;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ChatService> chat;
    User user;
};

TEST_F(ChatSilentServerTest, PollsWaitForTheirOwnAndAPrivateChatStillGoesOutAtOnce)
{
    auto room = std::make_unique<ChatRoomController>(neighbours(), ChatRoomController::Args{9, "الدردشة العامة", 4});
    room->start();
    waitUntil([&] { return server.waiting("get_messages.php") == 1; }, 2000);
    // Ticks of the refresh and the request poll while nothing answers (short of the requests' time limit).
    const QStringList polls{"update_room_presence.php", "get_messages.php", "get_participants.php",
                            "get_chat_requests.php"};
    for (int tick = 0; tick < 2; ++tick) {
        clock().advance(ChatRoomController::kRefreshMs);
        room->inputChanged(QStringLiteral("س"));
        room->inputChanged(QStringLiteral("سل"));
        waitUntil([] { return false; }, 200);
        for (const QString &file : polls)
            EXPECT_LE(server.waiting(file), 1) << file.toStdString() << " piled up at tick " << tick;
        EXPECT_LE(server.waiting("get_typing_users.php"), 1);
        EXPECT_LE(server.waiting("update_typing_status.php"), 1) << "every keystroke waits on the wire";
    }

    // The person opens a private conversation: it is on the wire at once, not behind the polls.
    room->startPrivateChat(nlohmann::ordered_json{{"user_id", "u-noura"}, {"name", "نورة"}});
    EXPECT_TRUE(waitUntil([&] { return server.waiting("get_or_create_private_conversation.php") == 1; }, 2000))
        << "the person's request waited behind the polls";
    room->close();
}

} // namespace
} // namespace orlumo::test
