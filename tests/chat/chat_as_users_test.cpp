// Two people chat as they would, each on the pages of a home of their own, against the stand-in office
// server process: they join one room through the rooms page and talk there, then privately; each sees
// the other's message within one poll, and a new room message sounds once. A moderator then mutes the
// other and kicks them out.
#include "chat_service_support.h"
#include "screens/chat/chat_bubble.h"
#include "screens/chat/chat_input_bar.h"
#include "screens/chat/chat_message_list_view.h"
#include "screens/chat/chat_room_screen.h"
#include "screens/chat/private_chat_screen.h"
#include "screens/chat/public_rooms_screen.h"
#include "screens/chat/room_card.h"
#include "services/notifications/notification_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "state/chat_display.h"
#include "state/chat_room_controller.h"
#include "state/private_chat_controller.h"
#include "support/finish_task.h"
#include "support/office_server_process.h"
#include "support/shown_window.h"
#include "support/test_ca.h"
#include "widgets/snack_message.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace orlumo::test {
namespace {

class CountingSound final : public AlertSoundPlayer {
public:
    explicit CountingSound(int &plays) : _plays(plays) {}
    bool isPlaying() const override { return false; }
    void stop() override {}
    QString play() override
    {
        ++_plays;
        return {};
    }

private:
    int &_plays;
};

// One person's machine: its own settings, server client, chat service, notifications and window.
struct ChatHome {
    ChatHome(const QString &dir, const OfficeServerProcess &server, Clock &pageClock, const QString &id,
             const QString &name, std::optional<UserRole> role)
        : role(role)
    {
        auto own = std::make_unique<ManualClock>();
        serviceClock = own.get();
        ctx = std::make_unique<AppContext>(Paths(dir), std::move(own));
        ctx->settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
        ctx->settings().setString(ApiService::serverBaseUrlKey, server.officeUrl().toString());
        ctx->settings().setString(ApiService::applicationKeyKey, QString::fromLatin1(server.applicationKey()));
        pinning = std::make_unique<CertificatePinningService>(*ctx);
        api = std::make_unique<ApiService>(*ctx, *pinning);
        chat = std::make_unique<ChatService>(*ctx, *api, *pinning);
        notifications = std::make_unique<NotificationService>(*ctx, std::make_unique<CountingSound>(sounds));
        user.id = id;
        user.name = name;
        user.email = id + QStringLiteral("@office.sa");
        const Json body{{"user_id", id.toStdString()},
                        {"email", user.email.toStdString()},
                        {"name", name.toStdString()},
                        {"photo_url", nullptr}};
        const HttpReply saved = finishTask(
            api->_post(api->endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(body.dump())));
        EXPECT_EQ(saved.status, 200);
        if (role) {
            const Json control{
                {"action", "set_role"}, {"user_id", id.toStdString()}, {"role", roleName(*role).toStdString()}};
            finishTask(api->_post(api->endpoint(QStringLiteral("stand_in/chat_control.php")),
                                  QString::fromStdString(control.dump())));
        }
        n.chat = chat.get();
        n.clock = &pageClock;
        n.currentUser = [this]() -> std::optional<User> { return user; };
        n.communityRole = [this] { return this->role; };
        n.notifyNewMessage = [this](const QString &room, const QString &sender) {
            notifications->showNewMessageNotification(room, sender);
        };
        window = std::make_unique<QWidget>();
        new QVBoxLayout(window.get());
        window->resize(900, 700);
        window->show();
    }
    ~ChatHome()
    {
        window.reset();
        // What the pages left under way (presence and typing off) ends before the service goes.
        OrlumoTest::waitUntil([] { return false; }, 300);
    }
    template <typename T> T *top() const
    {
        const QList<T *> all = window->findChildren<T *>();
        return all.isEmpty() ? nullptr : all.last();
    }
    // Types text into the page's input and presses Enter.
    static void say(ChatInputBar *bar, const QString &text)
    {
        bar->field()->setFocus();
        bar->field()->insertPlainText(text);
        QTest::keyClick(bar->field(), Qt::Key_Return);
    }
    static bool shows(ChatMessageListView *list, const QString &text)
    {
        for (ChatBubble *b : list->bubbles())
            if (b->spans().size() == 1 && b->spans()[0].text == text)
                return true;
        return false;
    }

    std::unique_ptr<AppContext> ctx;
    ManualClock *serviceClock = nullptr; // the requests' time limits and the retry's wait
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ChatService> chat;
    std::unique_ptr<NotificationService> notifications;
    std::unique_ptr<QWidget> window;
    int sounds = 0;
    User user;
    std::optional<UserRole> role;
    ChatPageNeighbours n;
};

class ChatAsUsersTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        applyLanguage(QStringLiteral("ar"));
        const TestCa &ca = TestCa::get();
        ASSERT_TRUE(server.start(home() + QStringLiteral("/server"), ca.serverCert, ca.serverKey));
        admin = std::make_unique<ChatHome>(home() + "/c", server, clock(), "u-admin", "مدير المكتب", UserRole::admin);
        a = std::make_unique<ChatHome>(home() + "/a", server, clock(), "u-salem", "سالم", UserRole::moderator);
        b = std::make_unique<ChatHome>(home() + "/b", server, clock(), "u-noura", "نورة", std::nullopt);
    }
    void TearDown() override
    {
        b.reset();
        a.reset();
        admin.reset();
        server.stop();
        OrlumoTest::TearDown();
    }
    Json adminDoes(QCoro::Task<Json> task)
    {
        const ChatOutcome out = driveChat(std::move(task));
        EXPECT_FALSE(out.error) << out.error.value_or(QString()).toStdString();
        return out.value;
    }
    // The home opens the rooms page and joins the room through its card.
    // A room the administrator makes, with Salem as its moderator; 0 when either step fails.
    qint64 roomModeratedBySalem(const QString &name, const QString &description, const QString &rules)
    {
        const Json made =
            adminDoes(admin->chat->createChatRoom("u-admin", name, description, "general", "💬", rules, std::nullopt));
        EXPECT_EQ(made["success"], true) << made.dump();
        if (made["success"] != true)
            return 0;
        const qint64 roomId = made["room_id"].get<qint64>();
        const bool promoted =
            adminDoes(admin->chat->promoteToChatModerator("u-admin", "u-salem", roomId))["success"] == true;
        EXPECT_TRUE(promoted);
        return promoted ? roomId : 0;
    }
    ChatRoomScreen *enterRoom(ChatHome &h, qint64 roomId)
    {
        auto *rooms = new PublicRoomsScreen(h.n, true, h.window.get());
        h.window->layout()->addWidget(rooms);
        rooms->show();
        EXPECT_TRUE(waitUntil([&] { return !rooms->isLoading(); }));
        for (RoomCard *card : rooms->cards())
            if (card->room().id == roomId)
                QTest::mouseClick(card->joinButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return h.top<ChatRoomScreen>() != nullptr; }));
        ChatRoomScreen *page = h.top<ChatRoomScreen>();
        EXPECT_TRUE(waitUntil([&] { return page && !page->controller()->isLoading(); }));
        return page;
    }
    // One poll period for both pages, and the replies it brings.
    void period(qint64 ms)
    {
        clock().advance(ms);
        waitUntil([] { return false; }, 400);
    }

    // Whether the window said text among the floating messages it shows now or queued.
    static bool said(QWidget *window, const QString &text)
    {
        SnackHost *host = SnackHost::of(window);
        for (int shown = 0; host->isShowing() && shown < 20; ++shown) {
            if (host->currentText() == text)
                return true;
            host->dismissCurrent();
        }
        return false;
    }
    PublicRoomsScreen *roomsPageOf(ChatHome &h) { return h.window->findChild<PublicRoomsScreen *>(); }
    RoomCard *cardOf(ChatHome &h, qint64 roomId)
    {
        if (PublicRoomsScreen *rooms = roomsPageOf(h))
            for (RoomCard *card : rooms->cards())
                if (card->room().id == roomId)
                    return card;
        return nullptr;
    }
    // Through the card again, on the rooms page the home already shows.
    void pressJoin(ChatHome &h, qint64 roomId)
    {
        RoomCard *card = cardOf(h, roomId);
        ASSERT_TRUE(card);
        QTest::mouseClick(card->joinButton(), Qt::LeftButton);
    }
    void confirm(ChatHome &h)
    {
        QPushButton *yes = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const QList<QPushButton *> all = h.window->findChildren<QPushButton *>("confirmDialogConfirm");
            yes = all.isEmpty() ? nullptr : all.last();
            return yes && yes->isVisible();
        }));
        QTest::mouseClick(yes, Qt::LeftButton);
    }

    OfficeServerProcess server;
    std::unique_ptr<ChatHome> admin, a, b;
};

TEST_F(ChatAsUsersTest, ADeletedMessageGoesForBothAndKickBanAndUnbanAreSeenOnEachSide)
{
    const qint64 roomId = roomModeratedBySalem(QStringLiteral("متابعة التأشيرات"), {}, {});
    ASSERT_GT(roomId, 0);
    ChatRoomScreen *roomA = enterRoom(*a, roomId);
    ChatRoomScreen *roomB = enterRoom(*b, roomId);
    ASSERT_TRUE(roomA && roomB);

    // Noura writes, Salem reads it; she deletes it from its sheet: for both it is one plain line, never an
    // empty bubble, and it does not sound again.
    ChatHome::say(roomB->inputBar(), QStringLiteral("رقم الحدود 3012345678 خطأ، سأحذفه"));
    ASSERT_TRUE(waitUntil([&] { return !roomB->controller()->isSending(); }));
    period(ChatRoomController::kRefreshMs);
    ASSERT_TRUE(waitUntil([&] { return ChatHome::shows(roomA->messageList(), "رقم الحدود 3012345678 خطأ، سأحذفه"); }));
    const qint64 id = roomB->controller()->list().messages().back().id;
    ASSERT_GT(id, 0);
    roomB->showMessageOptions(id);
    QPushButton *remove = b->window->findChild<QPushButton *>("chatDeleteMessage");
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return said(b->window.get(), QStringLiteral("تم حذف الرسالة")); }));
    period(ChatRoomController::kRefreshMs);
    for (ChatHome *h : {a.get(), b.get()}) {
        ChatRoomScreen *page = h == a.get() ? roomA : roomB;
        SCOPED_TRACE(h->user.name.toStdString());
        ASSERT_TRUE(waitUntil([&] {
            ChatBubble *bubble = page->messageList()->bubbleFor(id);
            return bubble && bubble->isDeleted();
        }));
        for (ChatBubble *bubble : page->messageList()->bubbles())
            EXPECT_TRUE(bubble->isDeleted() || !bubble->spans().empty()) << "an empty bubble";
    }
    EXPECT_EQ(a->sounds, 1);

    // Salem opens a private chat with Noura, who is in the room: she shows online there.
    Json noura;
    for (const Json &entry : roomA->controller()->onlineUsers())
        if (!roomA->controller()->isSelf(entry))
            noura = entry;
    ASSERT_FALSE(noura.is_null());
    roomA->controller()->startPrivateChat(noura);
    ASSERT_TRUE(waitUntil([&] { return a->top<PrivateChatScreen>() != nullptr; }));
    PrivateChatScreen *privateA = a->top<PrivateChatScreen>();
    ASSERT_TRUE(waitUntil([&] { return !privateA->controller()->isLoading(); }));
    EXPECT_TRUE(waitUntil([&] { return privateA->controller()->isPeerOnline(); })) << "the peer shows offline";
    delete privateA;

    // Kicked: at her next poll her page tells her and goes; her card offers to join again, and she can.
    QPointer<ChatRoomScreen> open(roomB);
    roomA->askModeration(ChatRoomController::Moderation::Kick, noura);
    confirm(*a);
    EXPECT_TRUE(waitUntil([&] {
        return said(a->window.get(), QStringLiteral("تم طرد %1 من الغرفة").arg(isolatedName(QStringLiteral("نورة"))));
    }));
    period(ChatRoomController::kRefreshMs);
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); })) << "the kicked member's page went on";
    EXPECT_TRUE(said(b->window.get(), QStringLiteral("تم إخراجك من هذه الغرفة")));
    EXPECT_TRUE(waitUntil([&] {
        RoomCard *card = cardOf(*b, roomId);
        return card && card->joinButton()->text() == QStringLiteral("انضمام");
    }));
    pressJoin(*b, roomId);
    ASSERT_TRUE(waitUntil([&] { return b->top<ChatRoomScreen>() != nullptr; }));
    roomB = b->top<ChatRoomScreen>();
    ASSERT_TRUE(waitUntil([&] { return !roomB->controller()->isLoading(); }));

    // Banned: the same at her next poll, and the room refuses her.
    open = roomB;
    roomA->askModeration(ChatRoomController::Moderation::Ban, noura);
    confirm(*a);
    EXPECT_TRUE(waitUntil([&] {
        return said(a->window.get(), QStringLiteral("تم حظر %1 من الغرفة").arg(isolatedName(QStringLiteral("نورة"))));
    }));
    period(ChatRoomController::kRefreshMs);
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));
    EXPECT_TRUE(said(b->window.get(), QStringLiteral("تم حظرك من هذه الغرفة")));
    ASSERT_TRUE(waitUntil([&] { return cardOf(*b, roomId) && !cardOf(*b, roomId)->room().isJoined; }));
    pressJoin(*b, roomId);
    EXPECT_TRUE(waitUntil([&] { return said(b->window.get(), QStringLiteral("أنت محظور من هذه الغرفة")); }));
    EXPECT_EQ(b->top<ChatRoomScreen>(), nullptr);

    // Salem lifts the ban from the room's drawer; she joins again.
    ASSERT_TRUE(waitUntil([&] { return roomA->controller()->bannedUsers().size() == 1; }));
    roomA->openParticipants();
    QPushButton *unban = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (unban = a->window->findChild<QPushButton *>("chatUnban")) != nullptr; }));
    QTest::mouseClick(unban, Qt::LeftButton);
    confirm(*a);
    EXPECT_TRUE(waitUntil([&] { return roomA->controller()->bannedUsers().isEmpty(); }));
    pressJoin(*b, roomId);
    EXPECT_TRUE(waitUntil([&] { return b->top<ChatRoomScreen>() != nullptr; })) << "the unbanned member cannot join";
}

TEST_F(ChatAsUsersTest, TwoPeopleTalkInARoomAndPrivatelyAndAModeratorMutesAndKicks)
{
    const qint64 roomId = roomModeratedBySalem(QStringLiteral("غرفة المكتب"), QStringLiteral("للمتابعة اليومية"),
                                               QStringLiteral("الاحترام"));
    ASSERT_GT(roomId, 0);

    ChatRoomScreen *roomA = enterRoom(*a, roomId);
    ChatRoomScreen *roomB = enterRoom(*b, roomId);
    ASSERT_TRUE(roomA && roomB);

    // In the room: each sees the other's message within one period; each new message sounds once.
    ChatHome::say(roomA->inputBar(), QStringLiteral("السلام عليكم، وصلت أوراق مؤسسة الريم"));
    ASSERT_TRUE(waitUntil([&] { return !roomA->controller()->isSending(); }));
    period(ChatRoomController::kRefreshMs);
    EXPECT_TRUE(
        waitUntil([&] { return ChatHome::shows(roomB->messageList(), "السلام عليكم، وصلت أوراق مؤسسة الريم"); }));
    EXPECT_EQ(b->sounds, 1);
    ChatHome::say(roomB->inputBar(), QStringLiteral("وعليكم السلام، سأراجعها اليوم"));
    ASSERT_TRUE(waitUntil([&] { return !roomB->controller()->isSending(); }));
    period(ChatRoomController::kRefreshMs);
    EXPECT_TRUE(waitUntil([&] { return ChatHome::shows(roomA->messageList(), "وعليكم السلام، سأراجعها اليوم"); }));
    period(ChatRoomController::kRefreshMs);
    EXPECT_EQ(a->sounds, 1) << "the own message or a second load sounded";
    EXPECT_EQ(b->sounds, 1);

    // Privately: Salem opens the chat from Noura's tile, Noura from Salem's; one conversation for both.
    ASSERT_TRUE(waitUntil([&] { return roomA->controller()->onlineUsers().size() == 2; }));
    for (const Json &entry : roomA->controller()->onlineUsers())
        if (!roomA->controller()->isSelf(entry))
            roomA->controller()->startPrivateChat(entry);
    ASSERT_TRUE(waitUntil([&] { return a->top<PrivateChatScreen>() != nullptr; }));
    PrivateChatScreen *privateA = a->top<PrivateChatScreen>();
    ASSERT_TRUE(waitUntil([&] { return !privateA->controller()->isLoading(); }));
    ASSERT_FALSE(privateA->controller()->isRequestPending());
    ChatHome::say(privateA->inputBar(), QStringLiteral("هل يمكنك إرسال رقم الإقامة؟"));
    ASSERT_TRUE(waitUntil([&] { return !privateA->controller()->isSending(); }));

    ASSERT_TRUE(waitUntil([&] { return roomB->controller()->onlineUsers().size() == 2; }));
    for (const Json &entry : roomB->controller()->onlineUsers())
        if (!roomB->controller()->isSelf(entry))
            roomB->controller()->startPrivateChat(entry);
    ASSERT_TRUE(waitUntil([&] { return b->top<PrivateChatScreen>() != nullptr; }));
    PrivateChatScreen *privateB = b->top<PrivateChatScreen>();
    ASSERT_TRUE(waitUntil([&] { return !privateB->controller()->isLoading(); }));
    EXPECT_EQ(privateB->controller()->conversationNumber(), privateA->controller()->conversationNumber());
    EXPECT_TRUE(ChatHome::shows(privateB->messageList(), "هل يمكنك إرسال رقم الإقامة؟"));
    ChatHome::say(privateB->inputBar(), QStringLiteral("نعم: 2412345678"));
    ASSERT_TRUE(waitUntil([&] { return !privateB->controller()->isSending(); }));
    period(PrivateChatController::kPollMs);
    EXPECT_TRUE(waitUntil([&] { return ChatHome::shows(privateA->messageList(), "نعم: 2412345678"); }));
    EXPECT_EQ(a->sounds, 1) << "a private message sounded";
    EXPECT_EQ(b->sounds, 1);
    delete privateA;
    delete privateB;

    // The moderator mutes Noura: her message does not go through.
    Json noura;
    for (const Json &entry : roomA->controller()->onlineUsers())
        if (!roomA->controller()->isSelf(entry))
            noura = entry;
    roomA->askModeration(ChatRoomController::Moderation::Mute, noura);
    QPushButton *fiveMinutes = a->window->findChild<QPushButton *>("chatMute5");
    ASSERT_TRUE(fiveMinutes);
    QTest::mouseClick(fiveMinutes, Qt::LeftButton);
    waitUntil([] { return false; }, 500); // the mute reaches the server
    period(ChatRoomController::kRefreshMs);
    ChatHome::say(roomB->inputBar(), QStringLiteral("رسالة وأنا مكتومة"));
    ASSERT_TRUE(waitUntil([&] { return !roomB->controller()->isSending(); }));
    EXPECT_TRUE(roomB->controller()->list().isFailed(roomB->controller()->list().messages().back().id));

    // Kicked: her room no longer lists anything new for her, and the server refuses her reads.
    roomA->askModeration(ChatRoomController::Moderation::Kick, noura);
    QPushButton *confirm = a->window->findChild<QPushButton *>("confirmDialogConfirm");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    const ChatOutcome after = [&] {
        waitUntil([] { return false; }, 500);
        return driveChat([](ChatService &s, qint64 room) -> QCoro::Task<Json> {
            co_return listJson(co_await s.getMessages(room, "u-noura"));
        }(*b->chat, roomA->controller()->args().conversationId));
    }();
    EXPECT_TRUE(after.error.has_value()) << "a kicked member still reads the room";
    // At her next poll her room page says so and goes; nothing new reaches her.
    QPointer<ChatRoomScreen> roomBOpen(roomB);
    ChatHome::say(roomA->inputBar(), QStringLiteral("تم الطرد"));
    ASSERT_TRUE(waitUntil([&] { return !roomA->controller()->isSending(); }));
    period(ChatRoomController::kRefreshMs);
    EXPECT_TRUE(waitUntil([&] { return roomBOpen.isNull(); })) << "the kicked member's page went on";
    EXPECT_EQ(b->sounds, 1);
}

TEST_F(ChatAsUsersTest, LeavingARoomTakesTheUserOffItsOnlineCountOnTheRoomsPageAtOnce)
{
    const qint64 roomId = roomModeratedBySalem(QStringLiteral("التأشيرات"), {}, {});
    ASSERT_GT(roomId, 0);
    ChatRoomScreen *roomA = enterRoom(*a, roomId);
    ASSERT_TRUE(roomA);
    // Online in the room while its page is open; gone from its count as soon as he is back.
    for (int tick = 0; tick < 5 && roomA->controller()->onlineCount() != 1; ++tick)
        period(ChatRoomController::kRefreshMs);
    ASSERT_EQ(roomA->controller()->onlineCount(), 1);
    delete roomA;
    ASSERT_TRUE(waitUntil([&] { return a->top<ChatRoomScreen>() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] {
        RoomCard *card = cardOf(*a, roomId);
        return card && card->room().currentActiveCount == 0;
    })) << "the room still counts the user who left";
}

// Where the stand-in is stopped (SIGSTOP) while a message goes out, and on which page.
enum class StopPoint {
    BeforeTheRequest,     // silent through both tries and the look: said failed, then sent by Retry or the poll
    AfterItStoredIt,      // the first try stored, its answer lost; back for the look
    DuringTheRetry,       // back while the second try waits
    ResumedDuringTheLook, // stopped 39 s: both tries out, back while the client looks
    RetriedWhileStopped,  // failed, Retry pressed while still stopped, then again once it is back
};
enum class Where { Room, Private };

struct StopCase {
    Where where;
    StopPoint stop;
    const char *name;
};

const StopCase kStopCases[] = {
    {Where::Room, StopPoint::BeforeTheRequest, "RoomBeforeTheRequest"},
    {Where::Room, StopPoint::AfterItStoredIt, "RoomAfterItStoredIt"},
    {Where::Room, StopPoint::DuringTheRetry, "RoomDuringTheRetry"},
    {Where::Room, StopPoint::ResumedDuringTheLook, "RoomResumedDuringTheLook"},
    {Where::Room, StopPoint::RetriedWhileStopped, "RoomRetriedWhileStopped"},
    {Where::Private, StopPoint::BeforeTheRequest, "PrivateBeforeTheRequest"},
    {Where::Private, StopPoint::AfterItStoredIt, "PrivateAfterItStoredIt"},
    {Where::Private, StopPoint::DuringTheRetry, "PrivateDuringTheRetry"},
    {Where::Private, StopPoint::ResumedDuringTheLook, "PrivateResumedDuringTheLook"},
    {Where::Private, StopPoint::RetriedWhileStopped, "PrivateRetriedWhileStopped"},
};

// One page that shows the conversation: a room page or a private one.
struct ShownPage {
    QObject *controller = nullptr; // says notice(QString)
    ChatMessageListView *view = nullptr;
    ChatInputBar *input = nullptr;
    std::function<bool()> isSending;
    std::function<const ChatMessageList &()> list;
    std::function<QString()> userId;

    // A room page and a private page offer the same parts through controllers of their own.
    template <typename Page>
    static ShownPage of(Page *page)
    {
        auto *c = page->controller();
        return {c,
                page->messageList(),
                page->inputBar(),
                [c] { return c->isSending(); },
                [c]() -> const ChatMessageList & { return c->list(); },
                [c] { return c->currentUserId().value_or(QString()); }};
    }
    int copiesOf(const QString &text) const
    {
        int n = 0;
        for (const ChatMessage &m : list().messages())
            n += m.content == text ? 1 : 0;
        return n;
    }
    // The bubble of the sender's newest message, when it is failed and offers Retry.
    QPushButton *retryOfLast() const
    {
        const ChatMessage &last = list().messages().back();
        if (!list().isFailed(last.id))
            return nullptr;
        ChatBubble *bubble = view->bubbleFor(last.id);
        return bubble ? bubble->retryButton() : nullptr;
    }
};

class ChatSendWhileStoppedTest : public ChatAsUsersTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // The server's copies of text in the conversation, as another member reads them.
    static int storedCopies(ChatHome &reader, qint64 conversation, const QString &text)
    {
        const ChatOutcome out = driveChat([](ChatService &s, qint64 c, QString u) -> QCoro::Task<Json> {
            co_return listJson(co_await s.getMessages(c, u));
        }(*reader.chat, conversation, reader.user.id));
        EXPECT_FALSE(out.error) << out.error.value_or(QString()).toStdString();
        int n = 0;
        for (const Json &m : out.value)
            n += m["content"] == text.toStdString() ? 1 : 0;
        return n;
    }
    // The sender's own time goes by a step at a time until its send has ended or limitMs passed; each
    // step waits realMs for replies (a resumed server has a backlog to answer).
    static void letTimePass(ChatHome &h, const ShownPage &page, qint64 limitMs, int realMs = 5)
    {
        for (qint64 gone = 0; gone < limitMs && page.isSending(); gone += 250) {
            h.serviceClock->advance(250);
            waitUntil([&] { return !page.isSending(); }, realMs);
        }
    }
    static void letTimePassResumed(ChatHome &h, const ShownPage &page)
    {
        letTimePass(h, page, 3 * ChatService::kRequestLimitMs + ChatService::kRetryDelayMs, 100);
    }
    static void advanceBy(ChatHome &h, qint64 ms)
    {
        for (qint64 gone = 0; gone < ms; gone += 250) {
            h.serviceClock->advance(std::min<qint64>(250, ms - gone));
            waitUntil([] { return false; }, 5);
        }
    }
    // Opens the private chat with peer from their tile among the room's online users.
    PrivateChatScreen *openPrivate(ChatHome &h, ChatRoomScreen *room, const QString &peer)
    {
        const auto tileOf = [&]() -> std::optional<Json> {
            for (const Json &entry : room->controller()->onlineUsers())
                if (participantIdOf(entry) == peer)
                    return entry;
            return std::nullopt;
        };
        for (int tick = 0; tick < 5 && !tileOf(); ++tick)
            period(ChatRoomController::kRefreshMs);
        const std::optional<Json> tile = tileOf();
        EXPECT_TRUE(tile) << "no tile of " << peer.toStdString();
        if (!tile)
            return nullptr;
        room->controller()->startPrivateChat(*tile);
        EXPECT_TRUE(waitUntil([&] { return h.top<PrivateChatScreen>() != nullptr; }));
        PrivateChatScreen *page = h.top<PrivateChatScreen>();
        EXPECT_TRUE(waitUntil([&] { return page && !page->controller()->isLoading(); }));
        return page;
    }
};

TEST_P(ChatSendWhileStoppedTest, TheMessageIsStoredAndShownOnceForEveryoneAndSaidAsSent)
{
    const StopCase c = GetParam();
    const qint64 roomId = roomModeratedBySalem(QStringLiteral("متابعة الإقامات"), {}, {});
    ASSERT_GT(roomId, 0);
    ChatRoomScreen *roomA = enterRoom(*a, roomId);
    ChatRoomScreen *roomB = enterRoom(*b, roomId);
    ChatRoomScreen *roomC = enterRoom(*admin, roomId);
    ASSERT_TRUE(roomA && roomB && roomC);

    // Salem sends; everyone else who reads the conversation must see it once.
    ShownPage sender;
    QList<ShownPage> readers;
    ChatHome *reader = nullptr;
    qint64 conversation = 0;
    qint64 pollMs = 0;
    QString failedPrefix;
    if (c.where == Where::Room) {
        sender = ShownPage::of(roomA);
        readers = {ShownPage::of(roomB), ShownPage::of(roomC)};
        reader = admin.get();
        conversation = roomA->controller()->args().conversationId;
        pollMs = ChatRoomController::kRefreshMs;
        failedPrefix = QStringLiteral("فشل في إرسال الرسالة");
    } else {
        PrivateChatScreen *privateA = openPrivate(*a, roomA, b->user.id);
        ASSERT_TRUE(privateA && privateA->controller()->conversationNumber());
        PrivateChatScreen *privateB = openPrivate(*b, roomB, a->user.id);
        ASSERT_TRUE(privateB);
        ASSERT_EQ(privateB->controller()->conversationNumber(), privateA->controller()->conversationNumber());
        sender = ShownPage::of(privateA);
        readers = {ShownPage::of(privateB)};
        reader = b.get();
        conversation = *privateA->controller()->conversationNumber();
        pollMs = PrivateChatController::kPollMs;
        failedPrefix = QStringLiteral("فشل إرسال الرسالة");
    }
    // A message just before, so the sender's connection to the server is open when it stops.
    ChatHome::say(sender.input, QStringLiteral("صباح الخير"));
    ASSERT_TRUE(waitUntil([&] { return !sender.isSending(); }));
    ASSERT_FALSE(sender.list().isFailed(sender.list().messages().back().id));
    QSignalSpy notices(sender.controller, SIGNAL(notice(QString)));
    const auto failuresSaid = [&] {
        int n = 0;
        for (const QList<QVariant> &said : std::as_const(notices))
            n += said.first().toString().startsWith(failedPrefix) ? 1 : 0;
        return n;
    };
    // Two tries and the look, each within the request limit.
    const qint64 wholeSend = 3 * ChatService::kRequestLimitMs + ChatService::kRetryDelayMs;

    const QString text = QStringLiteral("تم رفع طلب تجديد إقامة العامل 2412345678");
    server.suspend();
    ChatHome::say(sender.input, text);
    ASSERT_TRUE(sender.isSending());
    int failuresBeforeResume = 0;
    switch (c.stop) {
    case StopPoint::BeforeTheRequest:
        letTimePass(*a, sender, wholeSend + 1000);
        ASSERT_FALSE(sender.isSending());
        failuresBeforeResume = failuresSaid();
        server.resume();
        break;
    case StopPoint::AfterItStoredIt:
        // The first try runs out; the server then takes it and stores it, but its answer is lost.
        advanceBy(*a, ChatService::kRequestLimitMs);
        server.resume();
        ASSERT_TRUE(waitUntil([&] { return storedCopies(*reader, conversation, text) == 1; }, 5000));
        server.suspend();
        // The second try runs out against the stopped server too; it is back when the sender looks.
        advanceBy(*a, ChatService::kRetryDelayMs + ChatService::kRequestLimitMs);
        server.resume();
        letTimePassResumed(*a, sender);
        break;
    case StopPoint::DuringTheRetry:
        advanceBy(*a, ChatService::kRequestLimitMs + ChatService::kRetryDelayMs + 2000);
        server.resume();
        letTimePassResumed(*a, sender);
        break;
    case StopPoint::ResumedDuringTheLook:
        advanceBy(*a, 39'000);
        ASSERT_TRUE(sender.isSending()) << "the send gave up before looking";
        server.resume();
        letTimePassResumed(*a, sender);
        break;
    case StopPoint::RetriedWhileStopped: {
        letTimePass(*a, sender, wholeSend + 1000);
        ASSERT_FALSE(sender.isSending());
        QPushButton *retry = sender.retryOfLast();
        ASSERT_TRUE(retry) << "no ⚠ with Retry after the server stayed silent";
        QTest::mouseClick(retry, Qt::LeftButton);
        ASSERT_TRUE(sender.isSending());
        letTimePass(*a, sender, wholeSend + 1000);
        ASSERT_FALSE(sender.isSending());
        retry = sender.retryOfLast();
        ASSERT_TRUE(retry) << "the Retry against a stopped server did not fail again";
        failuresBeforeResume = failuresSaid();
        EXPECT_EQ(failuresBeforeResume, 2);
        // Pressed again as soon as the server is back, before any poll of the page.
        server.resume();
        QTest::mouseClick(retry, Qt::LeftButton);
        letTimePassResumed(*a, sender);
        break;
    }
    }
    ASSERT_TRUE(waitUntil([&] { return !sender.isSending(); }));
    // Said failed only while the server was silent through the whole send.
    EXPECT_EQ(failuresSaid(), failuresBeforeResume) << "a stored message was said to have failed";
    // A poll of every page; a message still failed goes again through its Retry link.
    period(pollMs);
    if (QPushButton *retry = sender.retryOfLast()) {
        QTest::mouseClick(retry, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !sender.isSending(); }, 5000));
        EXPECT_EQ(failuresSaid(), failuresBeforeResume) << "a Retry after the server came back failed";
        period(pollMs);
    }

    EXPECT_EQ(storedCopies(*reader, conversation, text), 1);
    QList<ShownPage> everyone = readers;
    everyone.prepend(sender);
    for (const ShownPage &page : std::as_const(everyone)) {
        EXPECT_TRUE(waitUntil([&] { return page.copiesOf(text) == 1; })) << "shown " << page.copiesOf(text);
        int bubbles = 0;
        for (ChatBubble *bubble : page.view->bubbles()) {
            QString words;
            for (const MessageSpan &span : bubble->spans())
                words += span.text;
            bubbles += words == text ? 1 : 0;
        }
        EXPECT_EQ(bubbles, 1) << "bubbles of the message";
    }
    for (const ChatMessage &m : sender.list().messages()) {
        if (m.content != text)
            continue;
        EXPECT_GT(m.id, 0) << "still a local copy";
        const ChatMessageList::Status status = sender.list().statusOf(m, sender.userId());
        EXPECT_TRUE(status == ChatMessageList::Status::Sent || status == ChatMessageList::Status::Read);
        ChatBubble *bubble = sender.view->bubbleFor(m.id);
        EXPECT_TRUE(bubble && !(bubble->retryButton() && bubble->retryButton()->isVisible()));
    }
}

INSTANTIATE_TEST_SUITE_P(EachPoint, ChatSendWhileStoppedTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace orlumo::test
