#pragma once
// The chat pages against a scripted chat server in the test process: it keeps the messages of each
// conversation and the other values the pages poll, answers as the office server does, and remembers
// every request, so a test can count what one timer tick asked for.

#include "services/chat/chat_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "state/chat_page_neighbours.h"
#include "support/fixture.h"
#include "support/scripted_server.h"
#include "support/test_ca.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>

namespace orlumo::test {

using Json = nlohmann::ordered_json;

class FakeChatServer {
public:
    using Json = nlohmann::ordered_json;

    explicit FakeChatServer(ScriptedServer &server) : _server(server)
    {
        _server.answer = [this](const SeenRequest &r) { return answer(r); };
    }

    // A message of someone in conversation, as the server stores it.
    qint64 post(qint64 conversation, const QString &senderId, const QString &senderName, const QString &content)
    {
        const qint64 id = ++lastId;
        messages[conversation].push_back(Json{{"id", id},
                                              {"conversation_id", conversation},
                                              {"sender_id", senderId.toStdString()},
                                              {"sender_name", senderName.toStdString()},
                                              {"message_type", "text"},
                                              {"content", content.toStdString()},
                                              {"sent_at", "2026-01-01 08:30:00"}});
        return id;
    }
    // The chat files asked for, in order ("get_messages.php", ...).
    QStringList files() const
    {
        QStringList out;
        for (const SeenRequest &r : _server.seen)
            out << r.path.section(QLatin1Char('/'), -1);
        return out;
    }
    int count(const QString &file) const { return int(files().count(file)); }
    void forget() { _server.seen.clear(); }
    QList<SeenRequest> &seen() { return _server.seen; }

    QMap<qint64, Json> messages; // conversation -> list of message objects
    qint64 lastId = 100;
    bool sendFails = false;
    bool storeThenFail = false;
    QMap<QString, int> failing; // file -> the status of an HTML error page in its place
    Json deleteRefusal;         // null: deletes succeed
    Json participants = Json::array();
    Json banned; // null: the reply has no banned list (not a moderator, or an older server)
    std::optional<qint64> onlineCount;
    QStringList typing;
    int requests = 0;
    Json conversations = Json::array();
    Json relation = Json{{"blocked_by_me", false}, {"blocked_me", false}};
    Json privateConversationId = 57;
    Json rooms = Json::array();
    Json joinReply = Json{{"success", true}, {"conversation_id", 9}, {"message", "تم الانضمام"}};

private:
    ScriptedAnswer reply(const Json &body) { return ScriptedAnswer{200, "application/json", body.dump().c_str(), {}}; }
    ScriptedAnswer answer(const SeenRequest &r)
    {
        const QString file = r.path.section(QLatin1Char('/'), -1);
        // A server behind a proxy that answers with its error page.
        if (failing.contains(file))
            return ScriptedAnswer{failing.value(file),
                                  "text/html",
                                  "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal "
                                  "Server Error</h1><p>The server encountered an internal error.</p></body></html>",
                                  {}};
        const Json body = r.body.isEmpty() ? Json::object() : Json::parse(r.body.toStdString(), nullptr, false);
        if (file == QLatin1String("get_messages.php")) {
            const Json &all = messages[body.value("conversation_id", qint64(0))];
            if (body.contains("client_message_id")) {
                Json found = Json::array();
                for (const Json &m : all)
                    if (m.value("client_message_id", Json()) == body["client_message_id"] &&
                        m["sender_id"] == body.value("user_id", Json()))
                        found.push_back(m);
                return reply(Json{{"success", true}, {"data", found}});
            }
            const qint64 limit = body.value("limit", qint64(500));
            Json page = Json::array();
            const qint64 from = std::max<qint64>(0, qint64(all.size()) - limit);
            for (qint64 i = from; i < qint64(all.size()); ++i)
                page.push_back(all[std::size_t(i)]);
            return reply(Json{{"success", true}, {"data", page}});
        }
        if (file == QLatin1String("send_message.php")) {
            if (sendFails)
                return reply(Json{{"success", false}, {"message", "الخادم مشغول"}});
            const qint64 conversation = body.value("conversation_id", qint64(0));
            // One message per send id: a repeated id is answered with the message stored for it.
            if (body.contains("client_message_id"))
                for (const Json &m : messages[conversation])
                    if (m.value("client_message_id", Json()) == body["client_message_id"])
                        return reply(Json{{"success", true}, {"data", m}});
            post(conversation, QString::fromStdString(body.value("user_id", std::string())), QStringLiteral("أنا"),
                 QString::fromStdString(body.value("content", std::string())));
            if (body.contains("client_message_id"))
                messages[conversation].back()["client_message_id"] = body["client_message_id"];
            // Stored, and the answer lost on the way (a proxy's error page in its place).
            if (storeThenFail)
                return ScriptedAnswer{502, "text/html", "<html><body><h1>502 Bad Gateway</h1></body></html>", {}};
            return reply(Json{{"success", true}, {"data", messages[conversation].back()}});
        }
        if (file == QLatin1String("delete_message.php")) {
            if (!deleteRefusal.is_null())
                return reply(deleteRefusal);
            const qint64 id = QString::fromStdString(body.value("message_id", std::string())).toLongLong();
            for (auto &[conversation, list] : messages.toStdMap())
                for (std::size_t i = 0; i < list.size(); ++i)
                    if (list[i]["id"] == id)
                        messages[conversation].erase(i);
            return reply(Json{{"success", true}});
        }
        if (file == QLatin1String("get_participants.php")) {
            Json data{{"participants", participants}};
            if (onlineCount)
                data["online_count"] = *onlineCount;
            if (!banned.is_null())
                data["banned"] = banned;
            return reply(Json{{"success", true}, {"data", data}});
        }
        if (file == QLatin1String("get_typing_users.php")) {
            Json names = Json::array();
            for (const QString &n : typing)
                names.push_back(Json{{"name", n.toStdString()}});
            return reply(Json{{"success", true}, {"typing_users", names}});
        }
        if (file == QLatin1String("get_chat_requests.php")) {
            Json list = Json::array();
            for (int i = 0; i < requests; ++i)
                list.push_back(Json{{"id", i + 1}, {"status", "pending"}});
            return reply(Json{{"success", true}, {"data", list}});
        }
        if (file == QLatin1String("get_public_rooms.php"))
            return reply(Json{{"success", true}, {"data", rooms}});
        if (file == QLatin1String("join_public_room.php"))
            return reply(joinReply);
        if (file == QLatin1String("get_conversations.php"))
            return reply(Json{{"success", true}, {"data", conversations}});
        if (file == QLatin1String("get_private_relation.php"))
            return reply(Json{{"success", true}, {"data", relation}});
        if (file == QLatin1String("get_or_create_private_conversation.php"))
            return reply(Json{{"success", true}, {"conversation_id", privateConversationId}});
        return reply(Json{{"success", true}});
    }

    ScriptedServer &_server;
};

// A fresh chat service over a scripted server, and the neighbours of a page signed in as "u-me".
class ChatPageTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
        _server = std::make_unique<ScriptedServer>(false);
        fake = std::make_unique<FakeChatServer>(*_server);
        settings().setString(ApiService::serverBaseUrlKey, _server->url().toString());
        settings().setString(ApiService::applicationKeyKey, QStringLiteral("the-office-key"));
        _pinning = std::make_unique<CertificatePinningService>(ctx());
        _api = std::make_unique<ApiService>(ctx(), *_pinning);
        _chat = std::make_unique<ChatService>(ctx(), *_api, *_pinning);
        user.id = QStringLiteral("u-me");
        user.name = QStringLiteral("سالم");
        user.email = QStringLiteral("salem@office.sa");
    }
    void TearDown() override
    {
        // Requests a page left under way (presence or typing off at its close) end before the service and
        // the test's clock go.
        drain(300);
        _chat.reset();
        _api.reset();
        _pinning.reset();
        fake.reset();
        _server.reset();
        OrlumoTest::TearDown();
    }

    ChatPageNeighbours neighbours()
    {
        ChatPageNeighbours n;
        n.chat = _chat.get();
        n.clock = &clock();
        n.currentUser = [this]() -> std::optional<User> { return signedIn ? std::optional<User>(user) : std::nullopt; };
        n.communityRole = [this] { return communityRole; };
        n.notifyNewMessage = [this](const QString &room, const QString &sender) { notified << room + u'|' + sender; };
        return n;
    }
    // Lets the replies of what is under way arrive (real loopback traffic, never a documented wait).
    static void drain(int ms = 150)
    {
        waitUntil([] { return false; }, ms);
    }

    QUrl serverUrl() const { return _server->url(); }

    std::unique_ptr<FakeChatServer> fake;
    User user;
    bool signedIn = true;
    std::optional<UserRole> communityRole;
    QStringList notified;

private:
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<CertificatePinningService> _pinning;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<ChatService> _chat;
};

} // namespace orlumo::test
