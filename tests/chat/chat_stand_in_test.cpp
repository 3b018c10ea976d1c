// The chat endpoints of the stand-in office server, driven through the chat service as the
// application drives them: who may read, post and moderate where, and messages kept exactly.
#include "chat_service_support.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/finish_task.h"
#include "support/office_server_process.h"
#include "support/test_ca.h"

#include <QDateTime>
#include <QTemporaryDir>

namespace orlumo::test {
namespace {

// Checks chat permissions and message storage end to end: a request goes from a test through
// ChatService and ApiService to a server process, and its reply comes back as a ChatOutcome
// holding a value or an error. One server and one data folder are started for the suite, while
// each test builds its own services, settings and users on top of them. Because stored data
// outlives a test, user ids and room names carry the test's name, and checks on server-wide lists
// look for the test's own entry. The helpers wrap service coroutines: run() keeps an error for the
// test to examine, ok() treats one as a test failure. Tests make a room or private conversation
// first, then join, send and moderate in it.
class ChatStandInTest : public OrlumoTest {
protected:
    static void SetUpTestSuite()
    {
        // Raw pointers, so that both objects are destroyed at a set moment in TearDownTestSuite
        // and not during static destruction at exit.
        s_data = new QTemporaryDir;
        s_server = new OfficeServerProcess;
        const TestCa &ca = TestCa::get();
        // A failed start is only remembered here. SetUp asserts on it, so each test then stops
        // with a plain failure and its body does not run.
        s_started = s_server->start(s_data->path(), ca.serverCert, ca.serverKey);
    }
    static void TearDownTestSuite()
    {
        // The server goes first because it was started on the folder's path, and destroying a
        // QTemporaryDir removes the folder from disk.
        delete s_server;
        delete s_data;
    }

    void SetUp() override
    {
        OrlumoTest::SetUp();
        // A fatal failure here leaves the service pointers null. TearDown still runs in that case,
        // and resetting a null unique_ptr does nothing.
        ASSERT_TRUE(s_started);
        // The certificate folder, address and application key are set before the services are
        // built, so no service exists while the settings still lack them.
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
        settings().setString(ApiService::serverBaseUrlKey, s_server->officeUrl().toString());
        settings().setString(ApiService::applicationKeyKey, QString::fromLatin1(s_server->applicationKey()));
        _pinning = std::make_unique<CertificatePinningService>(ctx());
        _api = std::make_unique<ApiService>(ctx(), *_pinning);
        _chat = std::make_unique<ChatService>(ctx(), *_api, *_pinning);
        // Ids of this test only: the server is shared by the suite.
        _prefix = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + u'-';
        // user() sends a request and builds the id from _prefix, so both the services and the
        // prefix must be ready by now. Only this user gets the admin role; the other two are
        // registered without a role request.
        _admin = user("admin", "admin");
        _member = user("member");
        _other = user("other");
    }
    void TearDown() override
    {
        // Reverse order of construction: the chat service was given the other two, and the API
        // service was given the pinning service. All three go before the base fixture ends, since
        // they were built on its ctx().
        _chat.reset();
        _api.reset();
        _pinning.reset();
        OrlumoTest::TearDown();
    }

    // A registered user (as the sign-in registers one), with the community role given.
    QString user(const char *name, const char *role = nullptr)
    {
        // In OnlyMembersReadAndPostInARoom, user("member") gives the id
        // "OnlyMembersReadAndPostInARoom-member", so the same short name in two tests means two
        // separate users.
        const QString id = _prefix + QLatin1String(name);
        const Json body{{"user_id", id.toStdString()},
                        {"email", (id + "@office.sa").toStdString()},
                        {"name", std::string("اسم ") + name},
                        {"photo_url", nullptr}};
        const HttpReply saved =
            finishTask(_api->_post(_api->endpoint("chat/save_user.php"), QString::fromStdString(body.dump())));
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a function that returns a QString.
        EXPECT_EQ(saved.status, 200) << saved.body.toStdString();
        if (role) {
            const Json control{{"action", "set_role"}, {"user_id", id.toStdString()}, {"role", role}};
            const HttpReply set = finishTask(
                _api->_post(_api->endpoint("stand_in/chat_control.php"), QString::fromStdString(control.dump())));
            EXPECT_EQ(set.status, 200) << set.body.toStdString();
        }
        return id;
    }

    // Use this when the refusal itself is under test: the error text stays in the outcome and
    // fails nothing.
    ChatOutcome run(QCoro::Task<Json> task) { return driveChat(std::move(task)); }
    Json ok(QCoro::Task<Json> task)
    {
        // Only an error in the outcome fails the test. A reply such as {"success": false} is an
        // ordinary value here, which is why refused moderation can be checked through this helper.
        // The message after << is evaluated only when the check fails, so the empty optional is
        // not read on success.
        const ChatOutcome out = run(std::move(task));
        EXPECT_FALSE(out.error.has_value()) << out.error->toStdString();
        return out.value;
    }
    ChatService &chat() { return *_chat; }

    // A room made by the admin; its id is also its conversation's.
    qint64 room(const QString &name, std::optional<QString> password = std::nullopt)
    {
        // The lambda captures nothing and takes its arguments by value. Parameters are copied into
        // the coroutine's frame, while captures would live in the temporary lambda object and be
        // lost with it if the task outlived the expression. The service is passed by reference and
        // must outlive the task. The other helpers follow the same pattern.
        const Json made =
            ok([](ChatService &s, QString admin, QString n, std::optional<QString> p) -> QCoro::Task<Json> {
                co_return co_await s.createChatRoom(admin, n, "وصف", "general", "💬", "القواعد", p);
            }(chat(), _admin, _prefix + name, password));
        EXPECT_EQ(made["success"], true) << made.dump();
        // A reply without room_id gives 0, which the first test rejects with its check that the id
        // is above zero.
        return made.value("room_id", Json(0)).get<qint64>();
    }
    Json join(const QString &userId, qint64 roomId, std::optional<QString> password = std::nullopt)
    {
        // For joins that must succeed: an error fails the test. Tests that expect a refusal call
        // joinPublicRoom through run() instead.
        return ok([](ChatService &s, QString u, qint64 r, std::optional<QString> p) -> QCoro::Task<Json> {
            co_return co_await s.joinPublicRoom(u, r, p);
        }(chat(), userId, roomId, password));
    }
    ChatOutcome send(const QString &userId, qint64 conversationId, const QString &content)
    {
        return run([](ChatService &s, QString u, qint64 c, QString text) -> QCoro::Task<Json> {
            co_return (co_await s.sendTextMessage(text, c, u)).toJson();
        }(chat(), userId, conversationId, content));
    }
    ChatOutcome messages(const QString &userId, qint64 conversationId)
    {
        return run([](ChatService &s, QString u, qint64 c) -> QCoro::Task<Json> {
            co_return listJson(co_await s.getMessages(c, u));
        }(chat(), userId, conversationId));
    }
    Json moderate(const char *action, const QString &actor, const QString &target, qint64 roomId)
    {
        // The action arrives as a std::string, so the comparisons below are by content and not by
        // pointer. Anything other than the four names tested, "promote" included, falls through to
        // the promotion at the end, so a misspelt action would promote the target.
        return ok([](ChatService &s, std::string a, QString by, QString to, qint64 r) -> QCoro::Task<Json> {
            if (a == "kick")
                co_return co_await s.kickUser(by, to, r);
            if (a == "ban")
                co_return co_await s.banUser(by, to, r);
            if (a == "mute")
                co_return co_await s.muteUser(by, to, r, 10);
            if (a == "unban")
                co_return co_await s.unbanUser(by, to, r);
            co_return co_await s.promoteToChatModerator(by, to, r);
        }(chat(), action, actor, target, roomId));
    }

    // Shared by the whole suite and set in SetUpTestSuite. The members below them are made anew
    // for each test.
    static inline QTemporaryDir *s_data = nullptr;
    static inline OfficeServerProcess *s_server = nullptr;
    static inline bool s_started = false;
    std::unique_ptr<CertificatePinningService> _pinning;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<ChatService> _chat;
    QString _prefix, _admin, _member, _other;
};

TEST_F(ChatStandInTest, OnlyMembersReadAndPostInARoom)
{
    const qint64 roomId = room("عامة");
    ASSERT_GT(roomId, 0);
    const QString notMember = QStringLiteral("لست عضواً في هذه المحادثة");
    // Refused reads and posts come back as errors, so they are compared by text. The refused post
    // must also leave nothing behind, which the count of two messages further down confirms.
    EXPECT_EQ(messages(_member, roomId).error, notMember);
    EXPECT_EQ(send(_member, roomId, "أهلاً").error, notMember);
    const Json participants = ok([](ChatService &s, QString u, qint64 r) -> QCoro::Task<Json> {
        co_return co_await s.getRoomParticipants(r, u);
    }(chat(), _admin, roomId));
    // Nobody has joined yet, so the one participant is the admin who made the room.
    EXPECT_EQ(participants["participants"].size(), 1u);
    EXPECT_EQ(run([](ChatService &s, QString u, qint64 r) -> QCoro::Task<Json> {
                  co_return co_await s.getRoomParticipants(r, u);
              }(chat(), _member, roomId))
                  .error,
              notMember);

    const Json joined = join(_member, roomId);
    EXPECT_EQ(joined["conversation_id"], roomId);
    const ChatOutcome sent = send(_member, roomId, "أهلاً");
    ASSERT_FALSE(sent.error) << sent.error->toStdString();
    EXPECT_EQ(sent.value["sender_id"], _member.toStdString());
    EXPECT_GT(sent.value["id"].get<qint64>(), 0);
    // The server's own time comes back as the instant it was sent.
    const Json sentUs = ok([](ChatService &s, QString u, qint64 c) -> QCoro::Task<Json> {
        co_return (co_await s.sendTextMessage(QStringLiteral("الوقت"), c, u)).sentAt.microsecondsSinceEpoch();
    }(chat(), _member, roomId));
    // Microseconds divided by 1000 give milliseconds, to compare with the local clock. The 120'000
    // ms allowed is two minutes: enough for a slow run, yet a time read one hour off would differ
    // by 3,600,000 ms and fail.
    EXPECT_LT(std::abs(sentUs.get<qint64>() / 1000 - QDateTime::currentMSecsSinceEpoch()), 120'000);

    const ChatOutcome read = messages(_admin, roomId);
    ASSERT_FALSE(read.error);
    // The greeting and the time message, oldest first. The member's attempt before joining would
    // have made it three.
    ASSERT_EQ(read.value.size(), 2u);
    EXPECT_EQ(read.value[0]["content"], "أهلاً");
    EXPECT_EQ(read.value[0]["sender_name"], "اسم member");

    // Someone never registered is nobody here.
    EXPECT_EQ(messages(_prefix + "ghost", roomId).error, QStringLiteral("المستخدم غير مسجل"));
    // The rooms list says who is in.
    const ChatOutcome rooms = run([](ChatService &s, QString u) -> QCoro::Task<Json> {
        co_return listJson(co_await s.getPublicRooms(u));
    }(chat(), _other));
    ASSERT_FALSE(rooms.error);
    // The list also holds rooms made by other tests, so the room is searched for by its id.
    // Without this flag a list that lacks the room would pass unnoticed. The total of 2 is the
    // admin and the member; the user asking has not joined.
    bool found = false;
    for (const Json &r : rooms.value) {
        if (r["id"] == roomId) {
            found = true;
            EXPECT_EQ(r["is_joined"], false);
            EXPECT_EQ(r["total_members"], 2);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ChatStandInTest, AMutedMemberCannotPostUntilTheMuteEnds)
{
    const qint64 roomId = room("كتم");
    join(_member, roomId);
    join(_other, roomId);
    // A member has no right to mute anyone.
    EXPECT_EQ(moderate("mute", _other, _member, roomId)["success"], false);
    // This send succeeding shows that the refused mute just before it had no effect.
    ASSERT_FALSE(send(_member, roomId, "قبل").error);
    EXPECT_EQ(moderate("mute", _admin, _member, roomId)["success"], true);
    const ChatOutcome muted = send(_member, roomId, "بعد");
    ASSERT_TRUE(muted.error);
    // Only the opening words are compared, so the rest of the server's text may vary.
    EXPECT_TRUE(muted.error->startsWith(QStringLiteral("أنت مكتوم"))) << muted.error->toStdString();
    // Still a member: reading goes on, and the others still post.
    EXPECT_FALSE(messages(_member, roomId).error);
    EXPECT_FALSE(send(_other, roomId, "نعم").error);
}

TEST_F(ChatStandInTest, AKickedMemberIsOutAndABannedOneStaysOut)
{
    const qint64 roomId = room("طرد");
    join(_member, roomId);
    join(_other, roomId);
    EXPECT_EQ(moderate("kick", _other, _member, roomId)["success"], false);
    // The same kick as the line before, now by the admin. The refused one must come first, since
    // after this the member is no longer in the room.
    EXPECT_EQ(moderate("kick", _admin, _member, roomId)["success"], true);
    // Told in words a person reads; the page reads the member beside them and leaves the room.
    const QString kicked = QStringLiteral("تم إخراجك من هذه الغرفة");
    EXPECT_EQ(messages(_member, roomId).error, kicked);
    EXPECT_EQ(send(_member, roomId, "ما زلت هنا؟").error, kicked);
    const auto presence = [&](const QString &u) {
        // Outside the room, the typing query answers with success false and not with an error, so
        // it can go through ok().
        return ok([](ChatService &s, QString id, qint64 r) -> QCoro::Task<Json> {
            co_return co_await s.getTypingUsers(r, id);
        }(chat(), u, roomId));
    };
    EXPECT_EQ(presence(_member)["success"], false);
    const ChatOutcome conversations = run([](ChatService &s, QString u) -> QCoro::Task<Json> {
        co_return listJson(co_await s.getConversations(u));
    }(chat(), _member));
    ASSERT_FALSE(conversations.error);
    for (const Json &c : conversations.value)
        EXPECT_NE(c["id"], roomId);
    // A kick is not a ban: joining again lets the member in.
    EXPECT_EQ(join(_member, roomId)["success"], true);
    EXPECT_FALSE(send(_member, roomId, "عدت").error);

    EXPECT_EQ(moderate("ban", _admin, _member, roomId)["success"], true);
    // Goes through run() and not join(), since the refusal arrives as an error and join() would
    // fail the test on it.
    EXPECT_EQ(run([](ChatService &s, QString u, qint64 r) -> QCoro::Task<Json> {
                  co_return co_await s.joinPublicRoom(u, r);
              }(chat(), _member, roomId))
                  .error,
              QStringLiteral("أنت محظور من هذه الغرفة"));
    EXPECT_EQ(messages(_member, roomId).error, QStringLiteral("أنت محظور من هذه الغرفة"));

    // Lifted by a moderator of the room (not by the member themselves), the ban lets them join again.
    EXPECT_EQ(moderate("unban", _member, _member, roomId)["success"], false);
    EXPECT_EQ(moderate("unban", _admin, _member, roomId)["success"], true);
    // The first lift removed the ban, so repeating the same call has nothing to act on and reports
    // failure.
    EXPECT_EQ(moderate("unban", _admin, _member, roomId)["success"], false) << "no ban to lift";
    EXPECT_EQ(join(_member, roomId)["success"], true);
    EXPECT_FALSE(send(_member, roomId, "شكراً").error);
}

TEST_F(ChatStandInTest, ModeratorsActOnlyInTheirRoomsAndNeverOnAdmins)
{
    const qint64 first = room("أولى");
    const qint64 second = room("ثانية");
    // Both users are in both rooms, so the only difference between the rooms is the promotion in
    // the first one. A right that leaked from one room to the other would show in the second.
    for (qint64 r : {first, second}) {
        join(_member, r);
        join(_other, r);
    }
    // Only an admin promotes.
    EXPECT_EQ(moderate("promote", _other, _other, first)["success"], false);
    EXPECT_EQ(moderate("promote", _admin, _other, first)["success"], true);
    EXPECT_EQ(moderate("kick", _other, _member, second)["success"], false);
    EXPECT_EQ(moderate("kick", _other, _admin, first)["success"], false);
    // Comes last of the kicks, as it takes the member out of the first room. The member stays in
    // the second, where the deletion checks below still need them to read.
    EXPECT_EQ(moderate("kick", _other, _member, first)["success"], true);

    // A moderator deletes others' messages in its room; a member only its own.
    const ChatOutcome adminMessage = send(_admin, second, "رسالة");
    ASSERT_FALSE(adminMessage.error);
    const qint64 messageId = adminMessage.value["id"].get<qint64>();
    const auto remove = [&](const QString &u, qint64 r) {
        return ok([](ChatService &s, QString id, qint64 m, qint64 room) -> QCoro::Task<Json> {
            co_return co_await s.deleteMessage(m, room, id);
        }(chat(), u, messageId, r));
    };
    EXPECT_EQ(remove(_member, second)["success"], false);
    EXPECT_EQ(remove(_other, second)["success"], false);
    // The admin may delete in either room, so this refusal can only come from the message and the
    // room not matching.
    EXPECT_EQ(remove(_admin, first)["success"], false); // not a message of that room
    EXPECT_EQ(remove(_admin, second)["success"], true);
    // Deletion keeps the message in the list, marked with the number 1 and with its text emptied,
    // so the entry is still found at index 0.
    EXPECT_EQ(messages(_member, second).value[0]["is_deleted"], 1);
    EXPECT_EQ(messages(_member, second).value[0]["content"], "");

    // Administration is the admins' alone.
    for (const QString &u : {_member, _other}) {
        // One of the two is by now a moderator of the first room, which shows that the role gives
        // no right to make rooms or read statistics.
        EXPECT_EQ(ok([](ChatService &s, QString id) -> QCoro::Task<Json> {
                      co_return co_await s.createChatRoom(id, "x", "", "general", "💬", "");
                  }(chat(), u))["success"],
                  false);
        EXPECT_EQ(ok([](ChatService &s, QString id) -> QCoro::Task<Json> {
                      co_return co_await s.getChatStatistics(id);
                  }(chat(), u))["success"],
                  false);
    }
    const Json moderators = ok([](ChatService &s, QString id) -> QCoro::Task<Json> {
        co_return listJson(co_await s.getRoomModerators(id));
    }(chat(), _admin));
    bool listed = false;
    // User and room must match within one entry: the list may also name moderators of other rooms.
    for (const Json &m : moderators)
        listed = listed || (m["user_id"] == _other.toStdString() && m["room_id"] == first);
    EXPECT_TRUE(listed);
}

TEST_F(ChatStandInTest, MessagesAreKeptExactly)
{
    const qint64 roomId = room("نصوص");
    join(_member, roomId);
    QString longText;
    const QString piece = QStringLiteral("سطر عربي مع English و 123\n");
    // As long as a message may be.
    while (longText.size() < 2000)
        longText += piece;
    longText.truncate(2000);
    // Mixes what a careless step would change: HTML tags and an entity, Markdown stars, both kinds
    // of quotes, a backslash followed by the letter n, SQL, a tab, an emoji with a skin tone and a
    // closing right-to-left mark. Escaping, stripping or decoding any of it breaks the comparison.
    const QString markup =
        QStringLiteral("<script>alert('x')</script> <b>غامق</b> **نجمة** &amp; \"اقتباس\" \\n ' OR 1=1 --"
                       "\t👍🏽 \u200f");
    for (const QString &text : {longText, markup, QStringLiteral("  مسافات في الطرفين  ")}) {
        SCOPED_TRACE(text.left(20).toStdString());
        const ChatOutcome sent = send(_member, roomId, text);
        ASSERT_FALSE(sent.error) << sent.error->toStdString();
        // The text is compared twice, in the sender's reply and in what another member reads back,
        // so a change made on either path is caught. The newest message is the last in the list.
        EXPECT_EQ(QString::fromStdString(sent.value["content"].get<std::string>()), text);
        const ChatOutcome read = messages(_admin, roomId);
        ASSERT_FALSE(read.error);
        EXPECT_EQ(QString::fromStdString(read.value.back()["content"].get<std::string>()), text);
    }
    EXPECT_EQ(longText.size(), 2000);
    // Spaces around a text are kept, as the loop has shown, but a message of spaces alone is
    // refused.
    EXPECT_TRUE(send(_member, roomId, "   ").error.has_value());
    // One character more is refused; an emoji counts as one character, as the application counts.
    EXPECT_EQ(send(_member, roomId, longText + QStringLiteral("x")).error,
              QStringLiteral("الرسالة أطول من المسموح: 2000 حرف على الأكثر"));
    // The emoji takes two UTF-16 units, so this QString has size 2001 but holds 2000 characters. A
    // limit measured with size() would refuse it.
    EXPECT_FALSE(send(_member, roomId, longText.left(1999) + QStringLiteral("👍")).error);
}

TEST_F(ChatStandInTest, ASendIdIsStoredOncePerSenderAndFoundByIt)
{
    const qint64 roomId = room("معرفات");
    const qint64 otherRoom = room("معرفات أخرى");
    join(_member, roomId);
    join(_member, otherRoom);
    join(_other, roomId);
    const auto sendWithId = [&](const QString &userId, qint64 conversation, const QString &text, const QString &id) {
        return run([](ChatService &s, QString u, qint64 c, QString t, QString k) -> QCoro::Task<Json> {
            co_return (co_await s.sendTextMessage(t, c, u, k)).toJson();
        }(chat(), userId, conversation, text, id));
    };
    const auto find = [&](const QString &userId, qint64 conversation, const QString &id) {
        // A lookup that finds nothing gives a null Json without an error, so "no such message" and
        // "not allowed to look" stay distinguishable.
        return run([](ChatService &s, QString u, qint64 c, QString k) -> QCoro::Task<Json> {
            const std::optional<ChatMessage> m = co_await s.findSentMessage(c, u, k);
            co_return m ? m->toJson() : Json();
        }(chat(), userId, conversation, id));
    };
    const auto stored = [&](const QString &text) {
        int n = 0;
        // Counts by exact text in the first room as the admin sees it, to tell a stored message
        // from one that was merely answered.
        for (const Json &m : messages(_admin, roomId).value)
            n += m["content"] == text.toStdString() ? 1 : 0;
        return n;
    };
    const QString id = _prefix + QStringLiteral("send-1");

    // The same id again, even with other words (a device's second try): the message stored the first time.
    const ChatOutcome first = sendWithId(_member, roomId, QStringLiteral("الأولى"), id);
    ASSERT_FALSE(first.error) << first.error->toStdString();
    EXPECT_EQ(first.value["client_message_id"], id.toStdString());
    for (const QString &again : {QStringLiteral("الأولى"), QStringLiteral("نص آخر")}) {
        const ChatOutcome repeated = sendWithId(_member, roomId, again, id);
        ASSERT_FALSE(repeated.error) << repeated.error->toStdString();
        // The repeat succeeds but returns the first message's id and text, even when the new text
        // differs. The two counts below confirm that nothing was added.
        EXPECT_EQ(repeated.value["id"], first.value["id"]);
        EXPECT_EQ(repeated.value["content"], "الأولى");
    }
    EXPECT_EQ(stored(QStringLiteral("الأولى")), 1);
    EXPECT_EQ(stored(QStringLiteral("نص آخر")), 0);

    // Another sender's id is theirs alone; the same id in another conversation is no second message.
    const ChatOutcome others = sendWithId(_other, roomId, QStringLiteral("من غيره"), id);
    ASSERT_FALSE(others.error);
    // The id is tied to its sender: another user's message under the same id is stored separately.
    // For one sender it holds across conversations, so reusing it in the second room is an error
    // and that room stays empty.
    EXPECT_NE(others.value["id"], first.value["id"]);
    EXPECT_TRUE(sendWithId(_member, otherRoom, QStringLiteral("في غرفة أخرى"), id).error.has_value());
    EXPECT_TRUE(messages(_member, otherRoom).value.empty());

    // Looked up by id: the sender's own message, none for an id never stored, none in another
    // conversation, and nothing for someone outside the conversation.
    EXPECT_EQ(find(_member, roomId, id).value["id"], first.value["id"]);
    EXPECT_EQ(find(_other, roomId, id).value["id"], others.value["id"]);
    EXPECT_TRUE(find(_member, roomId, _prefix + QStringLiteral("never")).value.is_null());
    EXPECT_TRUE(find(_member, otherRoom, id).value.is_null());
    // Registered on the spot, so the error comes from being outside the conversation and not from
    // being unknown to the server.
    EXPECT_TRUE(find(user("outsider"), roomId, id).error.has_value());

    // Without an id (an older device) every send is a message of its own.
    ASSERT_FALSE(send(_member, roomId, QStringLiteral("بلا معرف")).error);
    ASSERT_FALSE(send(_member, roomId, QStringLiteral("بلا معرف")).error);
    EXPECT_EQ(stored(QStringLiteral("بلا معرف")), 2);
}

TEST_F(ChatStandInTest, APasswordRoomNeedsItsPassword)
{
    const qint64 roomId = room("خاصة", QStringLiteral("كلمة-سر"));
    const auto tryJoin = [&](std::optional<QString> password) {
        return run([](ChatService &s, QString u, qint64 r, std::optional<QString> p) -> QCoro::Task<Json> {
            co_return co_await s.joinPublicRoom(u, r, p);
        }(chat(), _member, roomId, password));
    };
    // A missing password and a wrong one get the same words.
    EXPECT_EQ(tryJoin(std::nullopt).error, QStringLiteral("كلمة المرور غير صحيحة"));
    EXPECT_EQ(tryJoin(QStringLiteral("خطأ")).error, QStringLiteral("كلمة المرور غير صحيحة"));
    EXPECT_FALSE(tryJoin(QStringLiteral("كلمة-سر")).error);
    // A room switched off takes nobody new and lets nobody post.
    ChatService::RoomChanges off;
    // Only this field of the changes is set by the test.
    off.isActive = false;
    EXPECT_EQ(ok([](ChatService &s, QString a, qint64 r, ChatService::RoomChanges c) -> QCoro::Task<Json> {
                  co_return co_await s.updateChatRoom(a, r, c);
              }(chat(), _admin, roomId, off))["success"],
              true);
    // The member has already joined with the right password, so the refusal comes from the room
    // being switched off.
    EXPECT_TRUE(send(_member, roomId, "مرحبا").error.has_value());
}

TEST_F(ChatStandInTest, PrivateConversationsBelongToTheirPairAndBlocksStopThem)
{
    const auto open = [&](const QString &by, const QString &with) {
        return run([](ChatService &s, QString u, QString o) -> QCoro::Task<Json> {
            // The service takes the other person first and the one asking second, the reverse of
            // this helper's order.
            co_return co_await s.getOrCreatePrivateConversation(o, u);
        }(chat(), by, with));
    };
    const ChatOutcome opened = open(_member, _other);
    ASSERT_FALSE(opened.error) << opened.error->toStdString();
    const qint64 id = opened.value["conversation_id"].get<qint64>();
    // Opening from the other side finds the same conversation and does not make a second one.
    EXPECT_EQ(open(_other, _member).value["conversation_id"], id);
    // Until the other answers it waits as a request.
    const auto requests = [&](const QString &u) {
        return ok([](ChatService &s, QString id) -> QCoro::Task<Json> {
            co_return listJson(co_await s.getChatRequests(id));
        }(chat(), u));
    };
    ASSERT_FALSE(send(_member, id, "مرحبا").error);
    // The request shows only for the person written to, never for the sender, and the reply sent
    // below clears it.
    ASSERT_EQ(requests(_other).size(), 1u);
    EXPECT_EQ(requests(_other)[0]["from_user_id"], _member.toStdString());
    EXPECT_TRUE(requests(_member).empty());
    ASSERT_FALSE(send(_other, id, "أهلاً").error);
    EXPECT_TRUE(requests(_other).empty());

    // Nobody else reads or writes in it, an admin included.
    EXPECT_TRUE(messages(_admin, id).error.has_value());
    EXPECT_TRUE(send(_admin, id, "تطفل").error.has_value());

    const ChatOutcome listed = run([](ChatService &s, QString u) -> QCoro::Task<Json> {
        co_return listJson(co_await s.getConversations(u));
    }(chat(), _other));
    ASSERT_FALSE(listed.error);
    // The user is new to this test and has joined no room, so the private conversation is the only
    // entry. Its preview is the reply, the last message accepted, and not the admin's refused one.
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0]["other_user_id"], _member.toStdString());
    EXPECT_EQ(listed.value[0]["last_message_preview"], "أهلاً");

    EXPECT_EQ(ok([](ChatService &s, QString u, QString t) -> QCoro::Task<Json> {
                  co_return co_await s.blockPrivateUser(t, u);
              }(chat(), _other, _member))["success"],
              true);
    const Json relation = ok([](ChatService &s, QString u, QString o) -> QCoro::Task<Json> {
        co_return co_await s.getPrivateRelation(o, u);
    }(chat(), _member, _other));
    // Asked from the blocked person's side: the block was made by the other, so only blocked_me is
    // true. The block stops both sending and opening the conversation again.
    EXPECT_EQ(relation["data"]["blocked_me"], true);
    EXPECT_EQ(relation["data"]["blocked_by_me"], false);
    EXPECT_TRUE(send(_member, id, "هل أنت هنا؟").error.has_value());
    EXPECT_TRUE(open(_member, _other).error.has_value());
    ok([](ChatService &s, QString u, QString t) -> QCoro::Task<Json> {
        co_return co_await s.unblockPrivateUser(t, u);
    }(chat(), _other, _member));
    // The reply to the unblock is not examined, so this send is what proves that the block was
    // lifted.
    EXPECT_FALSE(send(_member, id, "عدنا").error);
}

TEST_F(ChatStandInTest, TypingAndPresenceAreSeenByTheOthers)
{
    const qint64 roomId = room("كتابة");
    join(_member, roomId);
    join(_other, roomId);
    // These two calls are finished directly and their results are not looked at. What they did is
    // checked through what the other member sees.
    finishTask(chat().updateTypingStatus(true, roomId, _member));
    finishTask(chat().updateRoomPresence(true, roomId, _member));
    const Json typing = ok([](ChatService &s, QString u, qint64 r) -> QCoro::Task<Json> {
        co_return co_await s.getTypingUsers(r, u);
    }(chat(), _other, roomId));
    ASSERT_EQ(typing["typing_users"].size(), 1u);
    EXPECT_EQ(typing["typing_users"][0]["name"], "اسم member");
    const Json participants = ok([](ChatService &s, QString u, qint64 r) -> QCoro::Task<Json> {
        co_return co_await s.getRoomParticipants(r, u);
    }(chat(), _other, roomId));
    // Three people belong to the room, the admin and the two who joined, but only one has reported
    // being present. Membership or reading alone does not count as online.
    EXPECT_EQ(participants["online_count"], 1);
    finishTask(chat().updateTypingStatus(false, roomId, _member));
    EXPECT_TRUE(ok([](ChatService &s, QString u, qint64 r) -> QCoro::Task<Json> {
                    co_return co_await s.getTypingUsers(r, u);
                }(chat(), _other, roomId))["typing_users"]
                    .empty());
}

TEST_F(ChatStandInTest, ReportsAreReviewedByThoseWhoMayModerate)
{
    const qint64 roomId = room("بلاغات");
    join(_member, roomId);
    const ChatOutcome sent = send(_member, roomId, "رسالة مسيئة");
    ASSERT_FALSE(sent.error);
    const Json filed{
        {"action", "report"}, {"reporter_id", _admin.toStdString()}, {"reported_user_id", _member.toStdString()},
        {"room_id", roomId},  {"message_id", sent.value["id"]},      {"reason", "إساءة"}};
    const HttpReply reply =
        finishTask(_api->_post(_api->endpoint("stand_in/chat_control.php"), QString::fromStdString(filed.dump())));
    const qint64 reportId = Json::parse(reply.body.toStdString())["report_id"].get<qint64>();
    const auto review = [&](const QString &u, const char *action) {
        return ok([](ChatService &s, QString id, qint64 r, QString a) -> QCoro::Task<Json> {
            co_return co_await s.reviewReport(a, r, id);
        }(chat(), u, reportId, QString::fromLatin1(action)));
    };
    EXPECT_EQ(ok([](ChatService &s, QString id) -> QCoro::Task<Json> {
                  co_return co_await s.getReports(id);
              }(chat(), _member))["success"],
              false);
    // The refused review comes first, and the admin's succeeds after it: a refusal does not use up
    // the report's single review.
    EXPECT_EQ(review(_member, "accept")["success"], false);
    EXPECT_EQ(review(_admin, "accept")["success"], true);
    EXPECT_EQ(review(_admin, "reject")["success"], false); // reviewed once only
    // Accepting the report also deletes the reported message, with the same mark as a deletion by
    // hand.
    EXPECT_EQ(messages(_admin, roomId).value[0]["is_deleted"], 1);
    const Json stats = ok([](ChatService &s, QString id) -> QCoro::Task<Json> {
        co_return co_await s.getChatStatistics(id);
    }(chat(), _admin));
    EXPECT_EQ(stats["success"], true);
    // A lower bound, because the total may include rooms left by other tests in the suite.
    EXPECT_GE(stats["statistics"]["total_rooms"].get<qint64>(), 1);
}

} // namespace
} // namespace orlumo::test
