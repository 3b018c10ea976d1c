// The chat transport and its 27 operations against scripted servers on loopback: the request each
// sends, how each reports failure, the retries and the whole-request time limit (on the test clock).
#include "chat_service_support.h"
#include "services/auth/auth_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/log_capture.h"
#include "support/looks.h"
#include "support/scripted_server.h"
#include "support/test_ca.h"

#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace orlumo::test {
namespace {

// How an operation shows failure. Raises throws the text, Map and Typing hand back a map,
// EmptyList gives an empty list, and Forget ends with null and no error whatever the server said.
// The tests that walk the whole table switch on this value to choose what to expect.
enum class Style { Raises, Map, Forget, EmptyList, Typing };

// One row of the operation table: how to call the operation, the request it must produce and what
// it must give on failure. The rows are filled by position, so a new member has to go at the end
// or into each row.
struct OpCase {
    const char *name;
    const char *file;
    // The row's lambdas capture nothing and take the service as an argument, so the same table
    // works with whichever service chatFor() has just built.
    std::function<QCoro::Task<Json>(ChatService &)> call;
    // Compared as text with the bytes sent, so member order and value types both count:
    // deleteMessage expects the strings "57" and "9", while other rows expect the number 4 for a
    // room.
    Json body;         // the POST body, in order; null for the GET
    const char *query; // the GET's query
    Style style;
    // Goes through expand() before it is compared, so the markers also work inside JSON text:
    // createChatRoom's map ends in "Status: 500" for status 500. Forget rows hold null here, and
    // the tests do not read it for them.
    const char *failed;   // Raises: the text when the status is not 200 (%1 status, %2 its short reason), else the
                          // failure map
    const char *fallback; // Raises: the text when `success` is not true and there is no message
};

// Builds the table anew on each call. A new operation needs a row here and a higher count in the
// request test, which checks the size.
std::vector<OpCase> operations()
{
    using S = ChatService;
    // Operations that return records are wrapped in listJson() or toJson(), and those that return
    // JSON are passed on as they are, so each row ends in a Json that driveChat() can store.
    return {
        {"getPublicRooms", "get_public_rooms.php",
         [](S &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getPublicRooms("u1")); },
         Json{{"user_id", "u1"}}, nullptr, Style::Raises, "خطأ في الاتصال بالخادم (%1): %2", "فشل في جلب الرومات"},
        {"joinPublicRoom", "join_public_room.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.joinPublicRoom("u1", 4, QStringLiteral("سر")); },
         Json{{"user_id", "u1"}, {"room_id", 4}, {"password", "سر"}}, nullptr, Style::Raises,
         "خطأ في الاتصال بالخادم (%1): %2", "فشل في الانضمام للروم"},
        {"getMessages", "get_messages.php",
         [](S &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getMessages(9, "u1")); },
         Json{{"user_id", "u1"}, {"conversation_id", 9}, {"page", 1}, {"limit", 500}}, nullptr, Style::Raises,
         "خطأ في الاتصال بالخادم (%1): %2", "فشل في جلب الرسائل"},
        {"sendTextMessage", "send_message.php",
         [](S &s) -> QCoro::Task<Json> {
             // The content holds markup on purpose: the expected body has the same characters, so
             // the text must be sent without escaping or stripping. With no reply target given,
             // reply_to_message_id is still sent, as null.
             co_return (co_await s.sendTextMessage(QStringLiteral("مرحبا <b>"), 9, "u1")).toJson();
         },
         Json{{"user_id", "u1"},
              {"conversation_id", 9},
              {"message_type", "text"},
              {"content", "مرحبا <b>"},
              {"reply_to_message_id", nullptr}},
         nullptr, Style::Raises, "خطأ في الاتصال بالخادم (%1): %2", "فشل في إرسال الرسالة"},
        {"deleteMessage", "delete_message.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.deleteMessage(57, 9, "u1"); },
         Json{{"user_id", "u1"}, {"message_id", "57"}, {"room_id", "9"}, {"reason", nullptr}}, nullptr, Style::Map,
         R"({"success":false,"message":"فشل في حذف الرسالة"})", nullptr},
        {"updateRoomPresence", "update_room_presence.php",
         [](S &s) -> QCoro::Task<Json> {
             // The operation returns nothing, so the row gives a null Json, and null is what the
             // Forget checks look for.
             co_await s.updateRoomPresence(true, 4, "u1");
             co_return Json();
         },
         Json{{"user_id", "u1"}, {"room_id", 4}, {"is_online", 1}}, nullptr, Style::Forget, nullptr, nullptr},
        {"updateTypingStatus", "update_typing_status.php",
         [](S &s) -> QCoro::Task<Json> {
             // Expects a JSON false for is_typing, whereas the presence row above expects the
             // number 1 for true. The two operations write their flags differently, and the
             // comparison of the bodies tells them apart.
             co_await s.updateTypingStatus(false, 4, "u1");
             co_return Json();
         },
         Json{{"user_id", "u1"}, {"room_id", 4}, {"is_typing", false}}, nullptr, Style::Forget, nullptr, nullptr},
        {"getTypingUsers", "get_typing_users.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.getTypingUsers(4, "u 1"); }, nullptr,
         "user_id=u 1&room_id=4", Style::Typing, R"({"success":false,"typing_users":[]})", nullptr},
        {"getRoomParticipants", "get_participants.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.getRoomParticipants(4, "u1"); },
         Json{{"user_id", "u1"}, {"room_id", 4}}, nullptr, Style::Raises, "خطأ في الاتصال بالخادم: %1",
         "فشل في جلب قائمة المشاركين"},
        {"getConversations", "get_conversations.php",
         [](S &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getConversations("u1")); },
         Json{{"user_id", "u1"}}, nullptr, Style::Raises, "خطأ في الاتصال بالخادم (%1): %2", "فشل في جلب المحادثات"},
        {"getChatRequests", "get_chat_requests.php",
         [](S &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getChatRequests("u1")); },
         Json{{"user_id", "u1"}}, nullptr, Style::Raises, "خطأ في الاتصال بالخادم (%1): %2", "فشل في جلب الطلبات"},
        {"getOrCreatePrivateConversation", "get_or_create_private_conversation.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.getOrCreatePrivateConversation("u2", "u1"); },
         Json{{"user_id", "u1"}, {"other_user_id", "u2"}}, nullptr, Style::Raises, "خطأ في الاتصال بالخادم (%1): %2",
         "فشل فتح المحادثة الخاصة"},
        {"getPrivateRelation", "get_private_relation.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.getPrivateRelation("u2", "u1"); },
         Json{{"user_id", "u1"}, {"other_user_id", "u2"}}, nullptr, Style::Map,
         R"({"success":false,"data":{"blocked_by_me":false,"blocked_me":false}})", nullptr},
        {"blockPrivateUser", "block_private_user.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.blockPrivateUser("u2", "u1"); },
         Json{{"user_id", "u1"}, {"target_user_id", "u2"}}, nullptr, Style::Map,
         R"({"success":false,"message":"فشل في حظر المستخدم"})", nullptr},
        {"unblockPrivateUser", "unblock_private_user.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.unblockPrivateUser("u2", "u1"); },
         Json{{"user_id", "u1"}, {"target_user_id", "u2"}}, nullptr, Style::Map,
         R"({"success":false,"message":"فشل في إلغاء الحظر"})", nullptr},
        {"banUser", "ban_user.php", [](S &s) -> QCoro::Task<Json> { co_return co_await s.banUser("a1", "u2", 4); },
         Json{{"admin_user_id", "a1"}, {"target_user_id", "u2"}, {"room_id", 4}, {"reason", nullptr}}, nullptr,
         Style::Map, R"({"success":false,"message":"فشل في حظر المستخدم"})", nullptr},
        {"kickUser", "kick_user.php", [](S &s) -> QCoro::Task<Json> { co_return co_await s.kickUser("a1", "u2", 4); },
         Json{{"admin_user_id", "a1"}, {"target_user_id", "u2"}, {"room_id", 4}, {"reason", nullptr}}, nullptr,
         Style::Map, R"({"success":false,"message":"فشل في طرد المستخدم"})", nullptr},
        {"muteUser", "mute_user.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.muteUser("a1", "u2", 4, 30); },
         Json{{"admin_user_id", "a1"},
              {"target_user_id", "u2"},
              {"room_id", 4},
              {"duration_minutes", 30},
              {"reason", nullptr}},
         nullptr, Style::Map, R"({"success":false,"message":"فشل في كتم المستخدم"})", nullptr},
        {"promoteToChatModerator", "promote_moderator.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.promoteToChatModerator("a1", "u2", 0); },
         Json{{"admin_user_id", "a1"}, {"target_user_id", "u2"}, {"room_id", 0}}, nullptr, Style::Map,
         R"({"success":false,"message":"فشل في ترقية المستخدم"})", nullptr},
        {"demoteChatModerator", "demote_moderator.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.demoteChatModerator("a1", "u2", 4); },
         Json{{"admin_user_id", "a1"}, {"target_user_id", "u2"}, {"room_id", 4}}, nullptr, Style::Map,
         R"({"success":false,"message":"فشل في إزالة الصلاحيات"})", nullptr},
        {"getRoomModerators", "get_room_moderators.php",
         [](S &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getRoomModerators("a1")); },
         Json{{"user_id", "a1"}, {"room_id", 0}}, nullptr, Style::EmptyList, "[]", nullptr},
        {"createChatRoom", "create_room.php",
         [](S &s) -> QCoro::Task<Json> {
             // Six arguments are given but thirteen members are expected. The rest, such as
             // max_active_participants 100 and messages_per_minute 10, are filled in by the
             // service when the caller leaves them out, with yes/no flags written as 0 or 1.
             co_return co_await s.createChatRoom("a1", QStringLiteral("عام"), "d", "general", "💬", "r");
         },
         Json{{"admin_user_id", "a1"},
              {"room_name", "عام"},
              {"description", "d"},
              {"room_type", "general"},
              {"icon", "💬"},
              {"max_active_participants", 100},
              {"rules", "r"},
              {"password", nullptr},
              {"require_approval", 0},
              {"allow_attachments", 1},
              {"only_admins_post", 0},
              {"messages_per_minute", 10},
              {"messages_per_hour", 100}},
         nullptr, Style::Map,
         R"({"success":false,"message":"فشل في إنشاء الغرفة: خطأ في الاتصال بالخادم - Status: %1"})", nullptr},
        {"updateChatRoom", "update_room.php",
         [](S &s) -> QCoro::Task<Json> {
             // Only isActive is set, and it is set to false. The body must then hold "is_active":0
             // and none of the other changes, so an unset change and one set to false are kept
             // apart.
             ChatService::RoomChanges changes;
             changes.isActive = false;
             co_return co_await s.updateChatRoom("a1", 4, changes);
         },
         Json{{"admin_user_id", "a1"}, {"room_id", 4}, {"is_active", 0}}, nullptr, Style::Map,
         R"({"success":false,"message":"فشل في تحديث الغرفة"})", nullptr},
        {"deleteChatRoom", "delete_room.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.deleteChatRoom("a1", 4); },
         Json{{"admin_user_id", "a1"}, {"room_id", 4}}, nullptr, Style::Map,
         R"({"success":false,"message":"فشل في حذف الغرفة"})", nullptr},
        {"getChatStatistics", "get_statistics.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.getChatStatistics("a1"); }, Json{{"user_id", "a1"}},
         nullptr, Style::Map, R"({"success":false,"statistics":{}})", nullptr},
        {"getReports", "get_reports.php", [](S &s) -> QCoro::Task<Json> { co_return co_await s.getReports("a1"); },
         Json{{"user_id", "a1"}}, nullptr, Style::Map, R"({"success":false,"reports":[]})", nullptr},
        {"reviewReport", "review_report.php",
         [](S &s) -> QCoro::Task<Json> { co_return co_await s.reviewReport("accept", 3, "a1"); },
         Json{{"user_id", "a1"}, {"report_id", 3}, {"action", "accept"}, {"notes", nullptr}}, nullptr, Style::Map,
         R"({"success":false,"message":"فشل في معالجة التقرير"})", nullptr},
    };
}

// Holds the three services in the order they are built on one another: pinning, then the API
// service, then chat. Tests write their settings first, build the services through chatFor() and
// send each operation through run().
class ChatServiceTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        // Lets debug lines of the orlumo.chat category through the filter, so that LogCapture does
        // not miss them for their level. The retry tests search the log for the retry line.
        QLoggingCategory::setFilterRules(QStringLiteral("orlumo.chat.debug=true"));
        // Pins the test authority for the whole fixture. The foreign-certificate case overwrites
        // this setting, and does so before chatFor() builds the pinning service.
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
    }
    void TearDown() override
    {
        // Released in the reverse order of building: chat was constructed from the other two and
        // the API service from pinning. All three go before the base tear-down because they were
        // built on its ctx().
        _chat.reset();
        _api.reset();
        _pinning.reset();
        OrlumoTest::TearDown();
    }

    // Fresh services for the server at url, as a fresh start would have them.
    ChatService &chatFor(const QUrl &url)
    {
        // The address and key are stored before any service is built, so it makes no difference
        // whether a service reads them when constructed or at its first request.
        settings().setString(ApiService::serverBaseUrlKey, url.toString());
        // With a key configured, the missing X-API-Key in the request test means that chat does
        // not send it, not merely that there was none to send.
        settings().setString(ApiService::applicationKeyKey, QStringLiteral("the-office-key"));
        // Chat and the API service must go before _pinning is assigned, since that assignment
        // destroys the old pinning service they were built from. This matters when a test calls
        // chatFor() a second time.
        _chat.reset();
        _api.reset();
        _pinning = std::make_unique<CertificatePinningService>(ctx());
        _api = std::make_unique<ApiService>(ctx(), *_pinning);
        _chat = std::make_unique<ChatService>(ctx(), *_api, *_pinning);
        // The reference is good until the next chatFor() call or TearDown(), both of which destroy
        // the service behind it.
        return *_chat;
    }
    // With stepMs 0 the test clock stands still, so no limit measured on it can run out. With 250
    // it gains 250 ms for each wait of up to 20 ms, which lets long limits pass in a short real
    // time. A thrown error comes back in the outcome and does not leave this call.
    ChatOutcome run(QCoro::Task<Json> task, qint64 stepMs = 0) { return driveChat(std::move(task), &clock(), stepMs); }

    // Declared in building order. Members are destroyed in reverse, so chat would still go first
    // if TearDown() had not already released them.
    std::unique_ptr<CertificatePinningService> _pinning;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<ChatService> _chat;
};

// What a failed status is said as: the server's message when its body has one, else the status's meaning,
// never the body (an error page's markup).
QString expand(const char *format, int status, const QByteArray &body)
{
    // The reason for a status with no text of its own here, such as the 201 case, whose body has
    // no message either.
    QString reason = QStringLiteral("رد غير متوقع");
    if (status == 404)
        reason = QStringLiteral("غير موجود على الخادم");
    else if (status == 500)
        reason = QStringLiteral("خطأ داخلي في الخادم");
    // The last argument turns exceptions off: a body that is not JSON gives a discarded value,
    // is_object() is false for it, and the reason chosen from the status stays. That is how
    // "<html>nope</html>" with 404 ends up as the 404 text.
    const Json decoded = Json::parse(body.toStdString(), nullptr, false);
    if (decoded.is_object() && decoded.contains("message") && decoded["message"].is_string())
        reason = QString::fromStdString(decoded["message"].get<std::string>());
    // Plain replacement accepts formats that lack a marker: getRoomParticipants has no %2 and most
    // maps have neither. The status goes in first, so a "%1" inside a server's message would be
    // left alone. For 404 with an HTML page, "(%1): %2" becomes "(404): " and the 404 text.
    return QString::fromUtf8(format)
        .replace(QLatin1String("%1"), QString::number(status))
        .replace(QLatin1String("%2"), reason);
}

// ---------------------------------------------------------------- the requests

TEST_F(ChatServiceTest, EveryOperationSendsItsOwnRequestAndNoKeyOrIdentity)
{
    const auto ops = operations();
    // Fails when a row is added or dropped without this number being changed too, so the loops
    // over the table cannot quietly cover fewer operations.
    ASSERT_EQ(ops.size(), 27u);
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    for (const OpCase &op : ops) {
        SCOPED_TRACE(op.name);
        // Emptied for each operation, so that the first entry below belongs to this one.
        server.seen.clear();
        // The outcome is dropped: only the request matters here, and an operation that raises must
        // not stop the loop.
        run(op.call(chat));
        // Exactly one request is expected, even from getConversations, which can follow its POST
        // with a GET. The assertion also keeps first() from being called on an empty list.
        ASSERT_EQ(server.seen.size(), 1);
        const SeenRequest &seen = server.seen.first();
        EXPECT_EQ(seen.path, QStringLiteral("/orlumo-api/api/chat/") + op.file);
        // A null body in the row marks the GET. Of the 27 rows only getTypingUsers has one.
        if (op.body.is_null()) {
            EXPECT_EQ(seen.method, "GET");
            EXPECT_EQ(seen.query, QString::fromLatin1(op.query));
            EXPECT_TRUE(seen.body.isEmpty());
            // Looks for the header as a name and value pair, so a Content-Type sent with an empty
            // value is caught as well. Checking only that the value is empty would not tell that
            // from an absent header.
            EXPECT_FALSE(seen.headers.contains(qMakePair(QByteArray("Content-Type"), seen.header("Content-Type"))));
        } else {
            EXPECT_EQ(seen.method, "POST");
            EXPECT_EQ(seen.body.toStdString(), op.body.dump());
            EXPECT_EQ(seen.header("Content-Type"), "application/json; charset=utf-8");
            EXPECT_TRUE(seen.query.isEmpty());
        }
        // None of these may appear. Chat names the user only in the body or the query, never in
        // the identity headers.
        for (const char *name : {"X-API-Key", "Accept", "X-User-Id", "X-User-Email", "X-User-Name", "X-User-Role"})
            EXPECT_TRUE(seen.header(name).isEmpty()) << name;
    }
}

TEST_F(ChatServiceTest, EmptyPasswordsAndAbsentRoomChangesAreNotSent)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    run([](ChatService &s) -> QCoro::Task<Json> { co_return co_await s.joinPublicRoom("u1", 4); }(chat));
    // A null QString given as the password counts as no password, just like leaving the argument
    // out: the two bodies checked below are the same.
    run([](ChatService &s) -> QCoro::Task<Json> { co_return co_await s.joinPublicRoom("u1", 4, QString()); }(chat));
    run([](ChatService &s) -> QCoro::Task<Json> {
        // Filled by position: name, description, icon, rules, password, active. Each value is a
        // different letter, so two swapped members would show in the expected body.
        ChatService::RoomChanges all{QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("i"),
                                     QStringLiteral("r"), QStringLiteral("p"), true};
        co_return co_await s.updateChatRoom("a1", 4, all);
    }(chat));
    run([](ChatService &s) -> QCoro::Task<Json> {
        co_return co_await s.createChatRoom("a1", "n", "d", "private", "🔒", "r", QStringLiteral("p"));
    }(chat));
    // The requests pile up in the order of the four runs above, and the indexes below rely on that
    // order.
    ASSERT_EQ(server.seen.size(), 4);
    EXPECT_EQ(server.seen[0].body, R"({"user_id":"u1","room_id":4})");
    EXPECT_EQ(server.seen[1].body, R"({"user_id":"u1","room_id":4})");
    // With each change present this fixes their order in the body, and shows that true is written
    // as 1.
    EXPECT_EQ(server.seen[2].body, R"({"admin_user_id":"a1","room_id":4,"room_name":"n","description":"d","icon":"i",)"
                                   R"("rules":"r","password":"p","is_active":1})");
    // Only the password is checked: the table row covers the other members and has null in this
    // place when none is given.
    EXPECT_EQ(Json::parse(server.seen[3].body.toStdString())["password"], "p");
}

// ---------------------------------------------------------------- failure styles

struct StatusCase {
    int status;
    const char *body;
};

TEST_F(ChatServiceTest, EachOperationReportsAFailedStatusInItsOwnWay)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    // 201 with success true is a failure too: only 200 counts.
    for (const StatusCase sc : {StatusCase{404, "<html>nope</html>"}, StatusCase{201, R"({"success":true,"data":[]})"},
                                StatusCase{500, R"({"success":true})"}}) {
        // Copies the case, because the handler is called later, while the operations run, and
        // stays in place until the next round replaces it. The body pointer remains good since it
        // points to a string literal.
        server.answer = [sc](const SeenRequest &) {
            return ScriptedAnswer{sc.status, "application/json", sc.body, {}};
        };
        for (const OpCase &op : operations()) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(sc.status));
            // The bodies for 201 and 500 both say success true, so an operation that looked at the
            // body before the status would pass them as successes and fail here.
            const ChatOutcome out = run(op.call(chat));
            switch (op.style) {
            case Style::Raises:
                ASSERT_TRUE(out.error.has_value());
                // The expected text is worked out from the same status and body the server used.
                // For getRoomParticipants, whose format has no second marker, 404 gives only the
                // prefix and "404".
                EXPECT_EQ(*out.error, expand(op.failed, sc.status, sc.body));
                break;
            case Style::Map:
            case Style::Typing:
            case Style::EmptyList:
                // The text after << is evaluated only when the check fails, so error is
                // dereferenced only when it holds something.
                EXPECT_FALSE(out.error.has_value()) << out.error->toStdString();
                // The row's text is expanded first and parsed afterwards, so it must still be
                // valid JSON once the status is filled in. For EmptyList it is "[]".
                EXPECT_EQ(out.value, Json::parse(expand(op.failed, sc.status, sc.body).toStdString()));
                break;
            case Style::Forget:
                // A failed status must leave no trace for the caller: no error, and the same null
                // as after a success.
                EXPECT_FALSE(out.error.has_value());
                EXPECT_TRUE(out.value.is_null());
                break;
            }
        }
    }
}

TEST_F(ChatServiceTest, ASendCarriesItsIdAndALostAnswerIsLookedForByIt)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    // The message as the server would have stored it. The id the client chose, "send-1", travels
    // in client_message_id, apart from the server's own id 7.
    const Json mine{{"id", 7},
                    {"conversation_id", 9},
                    {"sender_id", "u1"},
                    {"content", "x"},
                    {"sent_at", "2026-01-01 08:30:00"},
                    {"client_message_id", "send-1"}};
    Json others = mine;
    // The copy differs in the sender alone and keeps both ids, so nothing but sender_id can tell
    // the two records apart.
    others["sender_id"] = "u2";
    Json page = Json::array({others, mine});
    // Holds page by reference, so changing page further down changes the next answer without
    // setting a new handler.
    server.answer = [&](const SeenRequest &) {
        return ScriptedAnswer{
            200, "application/json", QByteArray::fromStdString(Json{{"success", true}, {"data", page}}.dump()), {}};
    };
    // The reply carries a list as data, from which no sent message can be read, so this send ends
    // in an error. That outcome is dropped, as only the request is checked.
    run([](ChatService &s) -> QCoro::Task<Json> {
        co_return (co_await s.sendTextMessage("x", 9, "u1", "send-1")).toJson();
    }(chat));
    ASSERT_EQ(server.seen.size(), 1);
    // client_message_id comes last and only when the caller gives one: the table's sendTextMessage
    // row passes none and expects no such member.
    EXPECT_EQ(server.seen[0].body, R"({"user_id":"u1","conversation_id":9,"message_type":"text","content":"x",)"
                                   R"("reply_to_message_id":null,"client_message_id":"send-1"})");
    const auto look = [&](const char *id) {
        // The service and the id are passed as parameters because a coroutine keeps its parameters
        // in its own frame, while captures stay in the lambda object and are gone with it.
        return run([](ChatService &s, QString sendId) -> QCoro::Task<Json> {
            const std::optional<ChatMessage> found = co_await s.findSentMessage(9, "u1", sendId);
            // Turns "not found" into a null value. That stays distinct from a failed lookup, which
            // arrives as an error.
            co_return found ? Json(found->id) : Json(nullptr);
        }(chat, QString::fromLatin1(id)));
    };
    // Only the user's own message of that id; an older server's page without ids finds nothing.
    EXPECT_EQ(look("send-1").value, Json(7));
    // The lookup also sends the wanted id to the server, besides comparing the records that come
    // back.
    EXPECT_EQ(Json::parse(server.seen.last().body.toStdString())["client_message_id"], "send-1");
    EXPECT_TRUE(look("send-2").value.is_null());
    // Now only the other user's copy is left. It has the same client_message_id, so a null result
    // here shows that the sender is compared too; the first lookup could not show it, as both
    // records have id 7.
    page = Json::array({others});
    EXPECT_TRUE(look("send-1").value.is_null());
    for (Json &m : page)
        m.erase("client_message_id");
    // The page now has one record of each user, both without client_message_id. The user's own
    // message with the same content must not be taken for the lost send.
    page.push_back(mine);
    page.back().erase("client_message_id");
    EXPECT_TRUE(look("send-1").value.is_null());
    // A server that cannot be read is no answer either way: the caller keeps the send failed.
    server.answer = [](const SeenRequest &) { return ScriptedAnswer{500, "text/html", "<html>down</html>", {}}; };
    // An error, not null. Null would tell the caller that the message never arrived, which a 500
    // cannot say.
    EXPECT_TRUE(look("send-1").error.has_value());
}

TEST_F(ChatServiceTest, ARefusalOfTheServerReachesTheCallerAsTheServerSaidIt)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    // Sent with status 200, so the refusal is told only by the body. There is no data member, so
    // getConversations follows with its GET, which gets the same refusal and leaves the text
    // unchanged.
    const Json refusal{{"success", false}, {"message", "الغرفة ممتلئة"}};
    server.answer = [&](const SeenRequest &) {
        return ScriptedAnswer{200, "application/json", QByteArray::fromStdString(refusal.dump()), {}};
    };
    for (const OpCase &op : operations()) {
        SCOPED_TRACE(op.name);
        const ChatOutcome out = run(op.call(chat));
        switch (op.style) {
        case Style::Raises:
            // Compares an optional with a text, so an operation that raised nothing fails here
            // too.
            EXPECT_EQ(out.error, QStringLiteral("الغرفة ممتلئة"));
            break;
        case Style::Map:
        case Style::Typing:
            // Handed over unchanged: the caller reads success and message itself.
            EXPECT_EQ(out.value, refusal);
            break;
        case Style::EmptyList:
            // The refusal's text does not reach the caller here: a refused list of moderators
            // looks the same as an empty one.
            EXPECT_EQ(out.value, Json::array());
            break;
        case Style::Forget:
            EXPECT_FALSE(out.error.has_value());
            break;
        }
    }
}

TEST_F(ChatServiceTest, OnlyTheBooleanTrueIsSuccess)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    // A number, a string and a missing member in place of true. In the third body the message is
    // blank but present, so error is not consulted and the fallback is used. All three carry data,
    // which keeps getConversations from asking again by GET.
    for (const char *body : {R"({"success": 1, "data": []})", R"({"success": "true", "data": []})",
                             R"({"data": [], "message": "   ", "error": "ignored once message is there"})"}) {
        server.answer = [body](const SeenRequest &) { return ScriptedAnswer{200, "application/json", body, {}}; };
        for (const OpCase &op : operations()) {
            // Only these operations turn a missing success into an error of their own, and only
            // their rows have a fallback text to compare with.
            if (op.style != Style::Raises)
                continue;
            SCOPED_TRACE(std::string(op.name) + " " + body);
            EXPECT_EQ(run(op.call(chat)).error, QString::fromUtf8(op.fallback));
        }
    }
}

TEST_F(ChatServiceTest, RepliesThatAreNoObjectFail)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    const auto rooms = [&] {
        return run(
            [](ChatService &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getPublicRooms("u")); }(chat));
    };
    // Takes the bytes by value and copies them into the handler, which outlives this call and
    // serves each request until the next answer().
    const auto answer = [&](QByteArray body) {
        server.answer = [body](const SeenRequest &) { return ScriptedAnswer{200, "application/json", body, {}}; };
    };
    answer("[]");
    EXPECT_EQ(rooms().error, QStringLiteral("استجابة غير صالحة من الخادم"));
    // Well-formed JSON nested 100,000 deep. It must end in the same text as "[]", so neither
    // reading it nor discarding it may use up the stack.
    answer(QByteArray(100'000, '[') + QByteArray(100'000, ']'));
    EXPECT_EQ(rooms().error, QStringLiteral("استجابة غير صالحة من الخادم"));
    // Garbage (a proxy's page, a cut body) is said in the person's language, never as the reader's own
    // English text.
    for (const char *garbage : {"<html>", "{\"success\": tru", "\xff\xfe"}) {
        answer(garbage);
        const ChatOutcome notJson = rooms();
        ASSERT_TRUE(notJson.error) << garbage;
        EXPECT_EQ(*notJson.error, QStringLiteral("تعذرت قراءة رد الخادم")) << garbage;
    }
    // The handler still serves the last garbage body, so the same failure is said again, this time
    // in English: the text follows the language in force when the operation runs.
    applyLanguage(QStringLiteral("en"));
    EXPECT_EQ(rooms().error, QStringLiteral("The server's answer could not be read"));
    applyLanguage(QStringLiteral("ar"));
    // A list member holding something other than objects fails the whole list.
    answer(R"({"success": true, "data": [{"id": 1}, 2]})");
    EXPECT_TRUE(rooms().error.has_value());
    // The second id is a string of digits and is read as the number 2, which the last check
    // confirms. Mixed id types do not make the list fail, unlike the bare 2 above.
    answer(R"({"success": true, "data": [{"id": 1, "room_name": "أ"}, {"id": "2"}]})");
    const ChatOutcome good = rooms();
    ASSERT_FALSE(good.error) << good.error->toStdString();
    EXPECT_EQ(good.value.size(), 2u);
    EXPECT_EQ(good.value[1]["id"], 2);
}

TEST_F(ChatServiceTest, ErrorMessagesComeFromMessageThenError)
{
    struct Case {
        const char *reply;
        const char *expected;
    };
    // In the third case message is null, so error is used, with its spaces kept. In the fourth a
    // blank message is still a string, so the search ends there and gives the fallback. In the
    // fifth a number is no text, and there is no error to turn to.
    const Case cases[] = {
        {R"({"message": "m", "error": "e"})", "m"},
        {R"({"error": "e"})", "e"},
        {R"({"message": null, "error": " e "})", " e "},
        {R"({"message": "  ", "error": "e"})", "fallback"},
        {R"({"message": 5})", "fallback"},
        {R"({})", "fallback"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        // Called directly on parsed JSON, so no server is needed and the fallback can be a plain
        // marker word.
        EXPECT_EQ(ChatService::_extractErrorMessage(Json::parse(c.reply), "fallback"), QString::fromUtf8(c.expected));
    }
}

TEST_F(ChatServiceTest, ASentMessageIsReadFromDataOrElseMessage)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    const auto send = [&](const char *reply) {
        server.answer = [reply](const SeenRequest &) { return ScriptedAnswer{200, "application/json", reply, {}}; };
        return run([](ChatService &s) -> QCoro::Task<Json> {
            co_return (co_await s.sendTextMessage("x", 1, "u")).toJson();
        }(chat));
    };
    EXPECT_EQ(send(R"({"success": true, "data": {"id": 8, "content": "x"}})").value["id"], 8);
    // A null data counts as absent, and the record is taken from message, which is an object here
    // and not a text.
    EXPECT_EQ(send(R"({"success": true, "data": null, "message": {"id": 9}})").value["id"], 9);
    // The server may use message for a plain text. That is no record, so the send is reported as
    // an incomplete answer although success is true.
    EXPECT_EQ(send(R"({"success": true, "message": "تم"})").error, QStringLiteral("استجابة الرسالة غير مكتملة"));
    EXPECT_EQ(send(R"({"success": true, "data": [1]})").error, QStringLiteral("استجابة الرسالة غير مكتملة"));
    // Here data is an object, so a record was found, but no message can be read from it. The text
    // therefore differs from the two cases above, where there was no record at all.
    EXPECT_EQ(send(R"({"success": true, "data": {"content": 3}})").error, QStringLiteral("بيانات غير مكتملة"));
}

TEST_F(ChatServiceTest, TheConversationListAsksAgainByGetOnlyWhenThePostHadNoData)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    const auto conversations = [&] {
        return run(
            [](ChatService &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getConversations("u 1")); }(chat));
    };
    // Answers by method, so the result shows which of the two requests was used: only the GET
    // carries the conversation with id 3.
    server.answer = [](const SeenRequest &r) {
        if (r.method == "POST")
            return ScriptedAnswer{200, "application/json", R"({"success": false})", {}};
        return ScriptedAnswer{
            200, "application/json", R"({"success": true, "data": [{"id": 3, "type": "private"}]})", {}};
    };
    ChatOutcome out = conversations();
    ASSERT_FALSE(out.error) << out.error->toStdString();
    EXPECT_EQ(out.value[0]["id"], 3);
    // The size is asserted before the entry at index 1 is read.
    ASSERT_EQ(server.seen.size(), 2);
    EXPECT_EQ(server.seen[1].method, "GET");
    EXPECT_EQ(server.seen[1].query, "user_id=u 1");

    // The GET's failure status leaves the POST's answer in force.
    server.seen.clear();
    // The GET's body claims success with an empty list, but its status is 503. Taking that body
    // would turn the refusal into an empty list of conversations.
    server.answer = [](const SeenRequest &r) {
        if (r.method == "POST")
            return ScriptedAnswer{200, "application/json", R"({"success": false, "message": "لا"})", {}};
        return ScriptedAnswer{503, "application/json", R"({"success": true, "data": []})", {}};
    };
    EXPECT_EQ(conversations().error, QStringLiteral("لا"));
    // Shows that the GET was really sent and then disregarded, not skipped.
    EXPECT_EQ(server.seen.size(), 2);

    // With data present the POST's refusal stands, without a second request.
    server.seen.clear();
    // The list is empty but present, and presence is what decides: no second request follows.
    server.answer = [](const SeenRequest &) {
        return ScriptedAnswer{200, "application/json", R"({"success": false, "message": "مرفوض", "data": []})", {}};
    };
    EXPECT_EQ(conversations().error, QStringLiteral("مرفوض"));
    EXPECT_EQ(server.seen.size(), 1);
}

TEST_F(ChatServiceTest, ParticipantsMustComeAsAnObject)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    server.answer = [](const SeenRequest &) {
        return ScriptedAnswer{200, "application/json", R"({"success": true, "data": []})", {}};
    };
    const auto participants = [&] {
        return run([](ChatService &s) -> QCoro::Task<Json> { co_return co_await s.getRoomParticipants(1, "u"); }(chat));
    };
    // success is true, yet a list in place of the object is an error with its own text, not the
    // general fallback of the row.
    EXPECT_EQ(participants().error, QStringLiteral("بيانات المشاركين غير مكتملة"));
    server.answer = [](const SeenRequest &) {
        return ScriptedAnswer{200, "application/json", R"({"success": true, "data": {"online_count": 2}})", {}};
    };
    // The object is handed on as it came, without the success wrapper around it.
    EXPECT_EQ(participants().value, Json::parse(R"({"online_count": 2})"));
}

TEST_F(ChatServiceTest, ModeratorsAreReadFromTheirOwnMember)
{
    ScriptedServer server(false);
    ChatService &chat = chatFor(server.url());
    const auto moderators = [&](const char *reply) {
        server.answer = [reply](const SeenRequest &) { return ScriptedAnswer{200, "application/json", reply, {}}; };
        return run(
            [](ChatService &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getRoomModerators("a")); }(chat));
    };
    // Records under data are ignored, unlike in the other list operations. Without a moderators
    // member the result is an empty list and no error.
    EXPECT_EQ(moderators(R"({"success": true, "data": [{"id": 1}]})").value, Json::array());
    EXPECT_EQ(moderators(R"({"success": true, "moderators": [{"id": 1, "user_id": "u"}]})").value[0]["user_id"], "u");
    // A record that cannot be read empties the list quietly, whereas the same kind of fault in the
    // room list raises an error.
    EXPECT_EQ(moderators(R"({"success": true, "moderators": [{"user_name": 4}]})").value, Json::array());
}

// ---------------------------------------------------------------- retries and time limits

struct RetryCase {
    // Also becomes the end of the test's name, with each space turned into an underscore, so names
    // must be distinct and made only of letters, digits and spaces.
    const char *name;
    // Silent accepts and says nothing. Trickling sends the headers and the start of a body, then
    // stops. Closing drops each connection at once, Refused has no listener on the port, and
    // ForeignCertificate is a TLS server that does not match the pinned folder.
    enum Server { Silent, Trickling, Closing, Refused, ForeignCertificate } server;
    int connections; // -1: not counted (Qt itself opens a dropped connection once more)
    // Stands for two signs at once: the text that begins with the time-out prefix and the retry
    // line in the log. The test expects both or neither.
    bool retried;
};

class ChatRetryTest : public ChatServiceTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(ChatRetryTest, OnlyTimeOutsAndUnreachableServersAreTriedASecondTime)
{
    const RetryCase &c = GetParam();
    QTcpServer tcp;
    // Port 0 lets the system pick a free port, which goes into the address below.
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    std::vector<QTcpSocket *> open;
    QObject::connect(&tcp, &QTcpServer::newConnection, [&] {
        // Loops because one signal may stand for more than one waiting connection.
        while (QTcpSocket *socket = tcp.nextPendingConnection()) {
            ++connections;
            if (c.server == RetryCase::Closing) {
                socket->close();
                socket->deleteLater();
                continue;
            }
            // Announces 100 bytes of body but sends 6, so the reply has started and never
            // completes. A limit that ended with the first bytes, or began again with them, would
            // not bound this.
            if (c.server == RetryCase::Trickling)
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"succ");
            open.push_back(socket);
        }
    });
    std::unique_ptr<ScriptedServer> tls;
    QUrl url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(tcp.serverPort()));
    if (c.server == RetryCase::Refused) {
        // Closed only after its port number went into url, so the address points to a port where
        // nothing listens any more.
        tcp.close();
    } else if (c.server == RetryCase::ForeignCertificate) {
        tls = std::make_unique<ScriptedServer>(true);
        url = tls->url();
        // Replaces the folder set in SetUp(). It has to come before chatFor(), which builds the
        // pinning service from the current settings.
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().foreignFolder);
    }
    ChatService &chat = chatFor(url);
    LogCapture log;
    const qint64 startMs = clock().nowMs();
    // Moves the test clock by 250 ms per round, so both limits and the pause between them pass in
    // a fraction of their length.
    const ChatOutcome out =
        run([](ChatService &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getPublicRooms("u")); }(chat), 250);
    ASSERT_TRUE(out.error.has_value());
    const QString prefix = QStringLiteral("انتهت مهلة الاتصال أو تعذر الوصول للخادم: ");
    EXPECT_EQ(out.error->startsWith(prefix), c.retried) << out.error->toStdString();
    EXPECT_EQ(log.contains(QStringLiteral("↻ إعادة المحاولة بعد: ")), c.retried);
    if (c.connections >= 0) {
        EXPECT_EQ(connections, c.connections);
    }
    if (tls) {
        // The connection is turned down before any request is sent, so the server must not have
        // seen the user id in the body.
        EXPECT_TRUE(tls->seen.isEmpty());
    }
    if (c.server == RetryCase::Silent || c.server == RetryCase::Trickling) {
        // Two whole limits and the pause between them, on the clock.
        EXPECT_GE(clock().nowMs() - startMs, 2 * ChatService::kRequestLimitMs + ChatService::kRetryDelayMs);
        // The second of slack has to take in the retry pause and the overshoot of the 250 ms
        // steps, so a third attempt would go well past it.
        EXPECT_LT(clock().nowMs() - startMs, 2 * ChatService::kRequestLimitMs + 1000);
        // The person is told the wait they had (both attempts), not one attempt's limit.
        QStringList fitting;
        // Collects each whole second the message may name, starting at two full limits. With a
        // measured wait of two limits plus 750 ms, the bound is two limits plus 1250 ms, so both
        // the exact figure and one second more are accepted. A text naming a single limit matches
        // neither.
        for (qint64 seconds = 2 * ChatService::kRequestLimitMs / 1000;
             seconds * 1000 <= clock().nowMs() - startMs + 500; ++seconds)
            fitting << prefix + serverNoAnswerWaitedText(seconds * 1000);
        EXPECT_TRUE(fitting.contains(*out.error)) << out.error->toStdString();
    }
    for (QTcpSocket *socket : open)
        socket->deleteLater();
}

// Only the foreign certificate is expected without a retry: asking again would meet the same
// certificate. Silent and Trickling must show exactly two connections, one for each attempt.
INSTANTIATE_TEST_SUITE_P(Failures, ChatRetryTest,
                         ::testing::Values(RetryCase{"no reply", RetryCase::Silent, 2, true},
                                           RetryCase{"a reply that never ends", RetryCase::Trickling, 2, true},
                                           RetryCase{"connection closed", RetryCase::Closing, -1, true},
                                           RetryCase{"connection refused", RetryCase::Refused, -1, true},
                                           RetryCase{"foreign certificate", RetryCase::ForeignCertificate, -1, false}),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             // Test names may not contain spaces, so "no reply" becomes
                             // "no_reply".
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(ChatServiceTest, ASecondAttemptThatSucceedsGivesItsReply)
{
    // The first request is never answered, the second is.
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&tcp, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = tcp.nextPendingConnection()) {
            // Only the first connection is left without an answer. It stays open, so the first
            // attempt has to end by the time limit and not by a disconnect.
            if (++connections == 1) {
                continue; // held open, silent
            } else {
                // Replies as soon as bytes arrive, without reading the request, because the test
                // is about the second attempt and not about what it sends.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray body = R"({"success":true,"data":[{"id":5}]})";
                    // Content-Length is taken from the body itself, so the client knows the reply
                    // is complete and does not wait for more.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the bytes still waiting have been written, so the reply is
                    // not cut short.
                    socket->disconnectFromHost();
                });
            }
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    ChatService &chat = chatFor(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(tcp.serverPort())));
    LogCapture log;
    const ChatOutcome out =
        run([](ChatService &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getPublicRooms("u")); }(chat), 250);
    ASSERT_FALSE(out.error) << out.error->toStdString();
    EXPECT_EQ(out.value[0]["id"], 5);
    // Two connections show that the result came from the second attempt and that nothing was asked
    // after it succeeded.
    EXPECT_EQ(connections, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("↻ إعادة المحاولة بعد: ")));
}

TEST_F(ChatServiceTest, TypingUsersGiveUpAfterThreeSecondsWithoutASecondAttempt)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    std::vector<QTcpSocket *> open;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection()) {
            ++connections;
            open.push_back(socket);
        }
    });
    ChatService &chat = chatFor(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    const qint64 startMs = clock().nowMs();
    const ChatOutcome out =
        run([](ChatService &s) -> QCoro::Task<Json> { co_return co_await s.getTypingUsers(1, "u"); }(chat), 250);
    // A time-out gives the same map as a failed status, with no error raised.
    EXPECT_EQ(out.value, Json::parse(R"({"success":false,"typing_users":[]})"));
    EXPECT_EQ(connections, 1);
    // The limit is the operation's own, kTypingLimitMs. The extra second takes in the 250 ms steps
    // of the clock and leaves the check firm against a longer wait.
    EXPECT_LT(clock().nowMs() - startMs, ChatService::kTypingLimitMs + 1000);
    for (QTcpSocket *socket : open)
        socket->deleteLater();
}

TEST_F(ChatServiceTest, WithoutAServerAddressNothingIsSentAndNothingRetried)
{
    // The services are built by hand here because chatFor() would store an address again.
    settings().setString(ApiService::serverBaseUrlKey, QString());
    _pinning = std::make_unique<CertificatePinningService>(ctx());
    _api = std::make_unique<ApiService>(ctx(), *_pinning);
    // A local object, so it is gone before TearDown() releases the two services it was built from.
    ChatService chat(ctx(), *_api, *_pinning);
    // Run without clock steps: the operation must fail by itself at once, not by waiting for a
    // limit.
    const ChatOutcome out =
        run([](ChatService &s) -> QCoro::Task<Json> { co_return listJson(co_await s.getPublicRooms("u")); }(chat));
    ASSERT_TRUE(out.error);
    // The error must not be the time-out text, as that would mean the missing address was handled
    // like an unreachable server.
    EXPECT_FALSE(out.error->startsWith(QStringLiteral("انتهت مهلة")));
    const ChatOutcome map =
        run([](ChatService &s) -> QCoro::Task<Json> { co_return co_await s.getReports("u"); }(chat));
    // A Map operation gives its usual failure map even when there was no status to report, so its
    // callers need no separate case for a missing address.
    EXPECT_EQ(map.value, Json::parse(R"({"success":false,"reports":[]})"));
}

// ---------------------------------------------------------------- who chat acts for

TEST_F(ChatServiceTest, ChatActsOnlyForTheSignedInUser)
{
    // Checked before any AuthService instance is set by this test: asking must give nothing.
    EXPECT_FALSE(ChatService::signedInUserId().has_value());
    AuthService auth(ctx());
    AuthService::setInstance(&auth);
    EXPECT_FALSE(ChatService::signedInUserId().has_value());
    EXPECT_FALSE(ChatService::signInRequiredText().isEmpty());
    User user;
    // 21 digits, more than a 64-bit integer can hold, so the comparison below passes only if the
    // id stays text all the way.
    user.id = QStringLiteral("123456789012345678901");
    user.email = QStringLiteral("a@office.sa");
    user.name = QStringLiteral("أحمد");
    auth.setAuthState(user);
    EXPECT_EQ(ChatService::signedInUserId(), user.id);
    // Signing out must take effect at once: the id is not remembered from the earlier call.
    auth.setAuthState(std::nullopt);
    EXPECT_FALSE(ChatService::signedInUserId().has_value());
    // auth is a local object, so the shared pointer to it is cleared before it is destroyed. The
    // checks above are all EXPECT, which do not leave the test on failure, so this line is reached
    // after a failed one too.
    AuthService::setInstance(nullptr);
}

} // namespace
} // namespace orlumo::test
