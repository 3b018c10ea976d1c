// The private conversation's controller on a set clock: a conversation id that is no number sends and
// polls nothing; a number polls at its periods; the block flags; sending and the close.
#include "chat_page_support.h"
#include "state/private_chat_controller.h"

#include <QSignalSpy>

namespace orlumo::test {
namespace {

// Runs a private chat controller against a fake server and a clock moved by hand, checking which
// server files it asks for and what its message list holds. Replies that the first load must see
// go into the fake before open(), which starts the controller and waits until loading ends. From
// there clock().advance() triggers the polls and drain() lets pending work finish before requests
// are counted. fake->forget() clears the recorded requests, so a later check sees just one phase.
class PrivateChatControllerTest : public ChatPageTest {
protected:
    std::unique_ptr<PrivateChatController> open(const QString &conversationId, const QString &otherUserId = "u-peer")
    {
        PrivateChatController::Args args;
        args.conversationId = conversationId;
        args.otherUserName = QStringLiteral("نورة");
        args.otherUserId = otherUserId;
        auto chat = std::make_unique<PrivateChatController>(neighbours(), args);
        chat->start();
        // EXPECT, not ASSERT: gtest's fatal checks need a void function, and this one returns the
        // controller.
        EXPECT_TRUE(waitUntil([&] { return !chat->isLoading(); }));
        drain();
        return chat;
    }
};

TEST_F(PrivateChatControllerTest, AConversationIdThatIsNoNumberAsksAndSendsNothing)
{
    // The whole text has to be a number: "5.0" and "req_57" contain digits but must not be read as
    // 5 or 57.
    for (const QString id : {QStringLiteral("abc"), QString(), QStringLiteral("5.0"), QStringLiteral("req_57")}) {
        SCOPED_TRACE(id.toStdString());
        fake->forget();
        auto chat = open(id);
        EXPECT_TRUE(chat->isRequestPending());
        EXPECT_FALSE(chat->canWrite());
        QSignalSpy notices(chat.get(), &PrivateChatController::notice);
        chat->inputChanged(QStringLiteral("مرحبا"));
        chat->sendMessage(QStringLiteral("مرحبا"));
        ASSERT_EQ(notices.count(), 1);
        EXPECT_EQ(notices.first().first().toString(), QStringLiteral("المحادثة لم تُنشأ بعد. حاول مجددًا بعد لحظات."));
        for (int s = 0; s < 30; s += 6)
            clock().advance(6000);
        // Destroyed before the check, so a request made on the way out, such as typing off, would
        // be caught too.
        chat.reset();
        drain();
        EXPECT_TRUE(fake->files().isEmpty()) << fake->files().join(',').toStdString();
    }
}

TEST_F(PrivateChatControllerTest, ANumberPollsMessagesAndTypingEverySixSecondsAndThePeerEveryTwelve)
{
    fake->conversations = Json::array({Json{{"id", 57}, {"type", "private"}, {"other_user_is_online", 1}}});
    fake->post(57, "u-peer", "نورة", "أهلاً");
    auto chat = open(QStringLiteral(" 57 "));
    EXPECT_EQ(chat->conversationNumber(), 57);
    EXPECT_EQ(fake->files(), (QStringList{"get_messages.php", "get_private_relation.php", "get_conversations.php",
                                          "get_typing_users.php"}));
    EXPECT_TRUE(chat->isPeerOnline());
    ASSERT_EQ(chat->list().messages().size(), 1);

    fake->forget();
    for (int s = 0, tick = 1; s < 30; s += 6, ++tick) {
        clock().advance(PrivateChatController::kPollMs);
        // Typing is polled on every step, so its count shows that this tick has run: 1 after the
        // first 6 s, 5 after 30 s.
        EXPECT_TRUE(waitUntil([&] { return fake->count("get_typing_users.php") == tick; }));
        drain(100);
    }
    EXPECT_EQ(fake->count("get_messages.php"), 5);
    EXPECT_EQ(fake->count("get_typing_users.php"), 5);
    EXPECT_EQ(fake->count("get_conversations.php"), 2);
    // 5 message, 5 typing and 2 conversation requests (at 12 s and 24 s) make 12, which leaves no
    // room for a repeated get_private_relation.php.
    EXPECT_EQ(fake->files().size(), 12);

    // Closed: typing off once (it may be sent), then nothing.
    fake->forget();
    chat->close();
    drain();
    EXPECT_EQ(fake->files(), QStringList{"update_typing_status.php"});
    fake->forget();
    clock().advance(60'000);
    drain();
    EXPECT_TRUE(fake->files().isEmpty());
}

TEST_F(PrivateChatControllerTest, TheBlockFlagsCountOnlyTrueAndTheNumberOne)
{
    struct Case {
        Json relation;
        bool byMe, me;
    };
    // The text "1" and the text "true" do not block, nor does a missing key; a reply that is an
    // array instead of an object leaves both flags false, so writing stays allowed.
    const Case cases[] = {
        {Json{{"blocked_by_me", 1}, {"blocked_me", "1"}}, true, false},
        {Json{{"blocked_by_me", false}, {"blocked_me", true}}, false, true},
        {Json::array({1, 2}), false, false},
        {Json{{"blocked_by_me", "true"}}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relation.dump());
        fake->relation = c.relation;
        auto chat = open(QStringLiteral("57"));
        EXPECT_EQ(chat->blockedByMe(), c.byMe);
        EXPECT_EQ(chat->blockedMe(), c.me);
        EXPECT_EQ(chat->canWrite(), !c.byMe && !c.me);
    }
}

TEST_F(PrivateChatControllerTest, AFailedSendKeepsItsPlaceAndRetryMovesItToTheEndUnderANewId)
{
    fake->post(57, "u-peer", "نورة", "أهلاً");
    auto chat = open(QStringLiteral("57"));
    fake->sendFails = true;
    chat->sendMessage(QStringLiteral("أولى"));
    ASSERT_TRUE(waitUntil([&] { return !chat->isSending(); }));
    EXPECT_TRUE(chat->list().isFailed(-1));
    fake->sendFails = false;
    chat->retryFailedMessage(-1);
    // Read before the answer arrives: the retry has dropped the temporary id -1 and waits at the
    // end as -2.
    EXPECT_EQ(chat->list().messages().back().id, -2);
    ASSERT_TRUE(waitUntil([&] { return !chat->isSending(); }));
    QList<qint64> ids;
    for (const ChatMessage &m : chat->list().messages())
        ids << m.id;
    // 101 is the peer's message and 102 the retried one; a leftover -1 or -2 would show up here as
    // an extra entry.
    EXPECT_EQ(ids, (QList<qint64>{101, 102}));
}

TEST_F(PrivateChatControllerTest, AMessageStoredWithoutAnAnswerIsSentOnceNotFailed)
{
    auto chat = open(QStringLiteral("57"));
    QSignalSpy notices(chat.get(), &PrivateChatController::notice);
    fake->storeThenFail = true;
    chat->sendMessage(QStringLiteral("أرسلت صورة الإقامة"));
    ASSERT_TRUE(waitUntil([&] { return !chat->isSending(); }));
    ASSERT_EQ(chat->list().messages().size(), 1);
    EXPECT_EQ(chat->list().messages().first().id, 101);
    EXPECT_FALSE(chat->list().isFailed(chat->list().messages().first().id));
    EXPECT_EQ(notices.count(), 0);
    // The fake holds one copy, so the lost answer did not lead to a second send.
    EXPECT_EQ(fake->messages[57].size(), 1);
}

TEST_F(PrivateChatControllerTest, ClosingWhileASendIsUnderWayLeavesNoMessage)
{
    auto chat = open(QStringLiteral("57"));
    QSignalSpy notices(chat.get(), &PrivateChatController::notice);
    fake->sendFails = true;
    chat->sendMessage(QStringLiteral("أولى"));
    // The controller goes while its send is unanswered; drain() then lets the failure arrive, and
    // the spy, a separate object, can still be read.
    chat.reset();
    drain();
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(PrivateChatControllerTest, NobodySignedInLoadsNothing)
{
    signedIn = false;
    auto chat = open(QStringLiteral("57"));
    clock().advance(30'000);
    drain();
    EXPECT_TRUE(fake->files().isEmpty());
}

} // namespace
} // namespace orlumo::test
