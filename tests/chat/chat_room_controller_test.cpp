// The room page's controller on a set clock against a scripted chat server: what it loads and when,
// which new messages it announces, local messages and their ids, sending again, and the end of its timers.
#include "chat_page_support.h"
#include "state/chat_display.h"
#include "state/chat_room_controller.h"
#include "support/finish_task.h"

#include <QSignalSpy>

namespace orlumo::test {
namespace {

// Differs from the room number 4 that open() uses by default, so a request carrying the wrong one
// of the two is noticed.
constexpr qint64 kConversation = 9;

class ChatRoomControllerTest : public ChatPageTest {
protected:
    // Starts a room and returns once its first load has ended and the remaining replies had time
    // to arrive. What the room signals in that time is over before a test can attach a spy.
    // Passing nullopt opens a room that does not know its number.
    std::unique_ptr<ChatRoomController> open(std::optional<qint64> roomId = 4)
    {
        auto room = std::make_unique<ChatRoomController>(
            neighbours(), ChatRoomController::Args{kConversation, QStringLiteral("الدردشة العامة"), roomId});
        room->start();
        // Loading must end even when the load fails, since one test opens a room with nobody
        // signed in. A non-fatal expectation is used because a function that returns a value
        // cannot use ASSERT.
        EXPECT_TRUE(waitUntil([&] { return !room->isLoading(); }));
        drain();
        return room;
    }
    // One refresh tick, and its replies.
    void tick(ChatRoomController &room, int expectMessages = -1)
    {
        // Taken before the clock moves, so the wait below can only be met by a request of this
        // tick and not by an earlier one.
        const int asked = fake->count("get_typing_users.php");
        clock().advance(ChatRoomController::kRefreshMs);
        // The tick's last request reached the server; its replies follow.
        EXPECT_TRUE(waitUntil([&] { return fake->count("get_typing_users.php") > asked; }));
        // With a count given, waits until the list has that many messages, which local ones are
        // part of. Leave it at -1 when the size will not change, because the wait would then be
        // met before the reply came.
        if (expectMessages >= 0)
            EXPECT_TRUE(waitUntil([&] { return room.list().messages().size() == expectMessages; }));
        drain();
    }
    // The ids in display order, with negative ones for local messages, so one comparison checks
    // content, order and duplicates.
    static QList<qint64> ids(const ChatRoomController &room)
    {
        QList<qint64> out;
        for (const ChatMessage &m : room.list().messages())
            out << m.id;
        return out;
    }
};

TEST_F(ChatRoomControllerTest, TheFirstLoadAnnouncesNothingAndLaterLoadsOnlyOthersNewMessagesInOrder)
{
    fake->post(kConversation, "u-other", "نورة", "صباح الخير");
    fake->post(kConversation, "u-me", "سالم", "أهلاً");
    auto room = open();
    ASSERT_EQ(room->list().messages().size(), 2);
    // Messages already there at the first successful load are history, even those of other people.
    EXPECT_TRUE(notified.isEmpty());

    fake->post(kConversation, "u-other", "نورة", "هل وصلت الأوراق؟");
    fake->post(kConversation, "u-me", "سالم", "من جهاز آخر");
    fake->post(kConversation, "u-third", "", "no name");
    // post() stores an empty name; erasing the member afterwards makes the message one that has no
    // name at all.
    fake->messages[kConversation].back().erase("sender_name");
    fake->post(kConversation, "u-fourth", "Khalid", "تم");
    tick(*room, 6);
    // Of four new messages the one by u-me is left out, although it was not sent from this page.
    // The nameless sender is announced under a general word for a user.
    EXPECT_EQ(notified, (QStringList{"الدردشة العامة|نورة", "الدردشة العامة|مستخدم", "الدردشة العامة|Khalid"}));

    notified.clear();
    // No size is given because it stays at 6; the drain inside tick() gives a second announcement
    // time to show up.
    tick(*room);
    EXPECT_TRUE(notified.isEmpty()) << "the same list announced twice";
}

TEST_F(ChatRoomControllerTest, ARoomFullerThanOneLoadStillAnnouncesWhatArrives)
{
    // The server gives at most 500: a count of messages stops growing there.
    for (int i = 0; i < 500; ++i)
        fake->post(kConversation, i % 2 ? "u-other" : "u-me", "نورة", QStringLiteral("رسالة %1").arg(i));
    auto room = open();
    ASSERT_EQ(room->list().messages().size(), 500);
    fake->post(kConversation, "u-other", "نورة", "جديدة");
    // The server now has 501 messages and answers with the last 500, so the oldest drops out and
    // the size stays 500. A size to wait for would be met at once, hence none is given.
    tick(*room);
    ASSERT_EQ(room->list().messages().back().content, QStringLiteral("جديدة"));
    // Exactly one announcement: the 499 messages seen before are not announced again although each
    // has moved up one place.
    EXPECT_EQ(notified, QStringList{"الدردشة العامة|نورة"});
}

TEST_F(ChatRoomControllerTest, AFailedFirstLoadLetsTheNextLoadAnnounceEverythingOfOthers)
{
    // The neighbours' currentUser now gives nothing, so the first load ends without a request or a
    // list.
    signedIn = false;
    fake->post(kConversation, "u-other", "نورة", "1");
    fake->post(kConversation, "u-me", "سالم", "2");
    auto room = open();
    EXPECT_TRUE(room->list().messages().isEmpty());
    EXPECT_TRUE(fake->files().isEmpty()) << "nobody signed in, yet the room asked the server";
    signedIn = true;
    tick(*room, 2);
    // The first load that succeeds comes from a tick here, and it does announce, unlike a
    // successful load on opening. The user's own message is still left out.
    EXPECT_EQ(notified, QStringList{"الدردشة العامة|نورة"});
}

TEST_F(ChatRoomControllerTest, TypingGoesOutAtOnceAndIsTakenBackAfterThePauseUnlessRenewed)
{
    constexpr qint64 pause = ChatRoomController::kTypingOffMs;
    auto room = open();
    fake->forget();
    // Gathers the typing flags from the requests remembered since forget(). The list grows through
    // the test, so each expectation below repeats the earlier values and adds the new ones.
    const auto typingSent = [&] {
        QList<bool> out;
        for (const SeenRequest &r : fake->seen())
            if (r.path.endsWith(QLatin1String("update_typing_status.php")))
                out << Json::parse(r.body.toStdString()).value("is_typing", false);
        return out;
    };
    room->inputChanged("م");
    drain();
    EXPECT_EQ(typingSent(), QList<bool>{true});
    clock().advance(pause - 1000);
    room->inputChanged("مر"); // before the pause ends: it starts again
    drain();
    // The two advances come to pause * 2 - 2000 since the first letter but only pause - 1000 since
    // the second, so no off may have gone out yet.
    clock().advance(pause - 1000);
    drain();
    EXPECT_EQ(typingSent(), (QList<bool>{true, true}));
    // Completes the pause after the second letter to the millisecond; the off is due at exactly
    // that moment, not later.
    clock().advance(1000);
    drain();
    EXPECT_EQ(typingSent(), (QList<bool>{true, true, false}));

    // Emptied input: off at once, and nothing after the pause.
    room->inputChanged("م");
    room->inputChanged("");
    // Long enough for the timer of the letter before to run out. Had emptying the input left it
    // running, a second false would follow.
    clock().advance(pause * 2);
    drain();
    EXPECT_EQ(typingSent(), (QList<bool>{true, true, false, true, false}));

    // Closed while typing: the pending off goes with the timers.
    room->inputChanged("م");
    room->close();
    clock().advance(pause * 2);
    drain();
    // Ends with true: closing sends no typing off of its own, and the timer that would have sent
    // it no longer fires.
    EXPECT_EQ(typingSent(), (QList<bool>{true, true, false, true, false, true}));
}

TEST_F(ChatRoomControllerTest, OneTickAsksForPresenceMessagesParticipantsAndTypingAndThePollForRequests)
{
    auto room = open();
    fake->forget();
    tick(*room);
    QStringList files = fake->files();
    // The requests may reach the server in varying order; sorting leaves only which files were
    // asked for and how often.
    files.sort();
    // Presence once: the participants' own report finds the tick's still under way and adds none.
    EXPECT_EQ(files, (QStringList{"get_chat_requests.php", "get_messages.php", "get_participants.php",
                                  "get_typing_users.php", "update_room_presence.php"}));

    // Closed: presence off once, then nothing more whatever the clock does.
    fake->forget();
    room->close();
    drain();
    EXPECT_EQ(fake->files(), QStringList{"update_room_presence.php"});
    // The off is the number 0, not a boolean.
    EXPECT_EQ(Json::parse(fake->seen().first().body.toStdString())["is_online"], 0);
    fake->forget();
    // A minute of test time would set off a refresh or poll timer that had survived the close.
    clock().advance(60'000);
    drain();
    EXPECT_TRUE(fake->files().isEmpty()) << fake->files().join(',').toStdString();
}

TEST_F(ChatRoomControllerTest, ARoomWithoutItsNumberFindsItAmongTheConversations)
{
    // The first entry is a public room with another id, so taking the first room found would give
    // 77 instead of 4.
    fake->conversations = Json::array({Json{{"id", 3}, {"type", "public_room"}, {"related_id", 77}},
                                       Json{{"id", kConversation}, {"type", "public_room"}, {"related_id", 4}}});
    auto room = open(std::nullopt);
    // Waited for separately, as the lookup need not be over when loading ends.
    EXPECT_TRUE(waitUntil([&] { return room->roomId() == 4; }));
}

TEST_F(ChatRoomControllerTest, LocalMessagesTakeNegativeIdsAndGiveWayToTheStoredOnes)
{
    fake->post(kConversation, "u-other", "نورة", "قبل");
    auto room = open();
    QSignalSpy cleared(room.get(), &ChatRoomController::sendAccepted);

    fake->sendFails = true;
    // The surrounding blanks are trimmed before the message is shown. It is in the list as soon as
    // the call returns, which is why the ids are checked below without waiting.
    room->sendMessage(QStringLiteral("  الأولى  "));
    // A second send while the first is under way is dropped, its text left alone.
    room->sendMessage(QStringLiteral("الثانية"));
    EXPECT_EQ(ids(*room), (QList<qint64>{101, -1}));
    EXPECT_TRUE(room->list().isPending(-1));
    EXPECT_EQ(room->list().messages().back().content, QStringLiteral("الأولى"));
    // One signal for the first text only. The dropped second text gives none, so its sender knows
    // not to clear the input.
    EXPECT_EQ(cleared.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return !room->isSending(); }));
    EXPECT_TRUE(room->list().isFailed(-1));
    EXPECT_EQ(fake->count("send_message.php"), 1);

    // The failed message stays at the end across reloads.
    fake->post(kConversation, "u-other", "نورة", "بعد");
    tick(*room, 3);
    // The refused send took no id at the server, so the new message is 102. It goes before the
    // failed one although it arrived later.
    EXPECT_EQ(ids(*room), (QList<qint64>{101, 102, -1}));

    // Blank text and retries of what did not fail do nothing.
    room->sendMessage(QStringLiteral("   "));
    room->retryFailedMessage(-7);
    EXPECT_EQ(ids(*room), (QList<qint64>{101, 102, -1}));

    QSignalSpy replaced(room.get(), &ChatRoomController::inputReplaced);
    fake->sendFails = false;
    room->retryFailedMessage(-1);
    ASSERT_EQ(replaced.count(), 1);
    // Retry hands the text back to the input as well as sending it.
    EXPECT_EQ(replaced.first().first().toString(), QStringLiteral("الأولى"));
    // The retry takes a fresh local id; -1 is not used again, so marks belonging to the old
    // attempt cannot fall on the new one.
    EXPECT_EQ(ids(*room), (QList<qint64>{101, 102, -2}));
    ASSERT_TRUE(waitUntil([&] { return !room->isSending(); }));
    drain();
    // The confirmed message takes the server's id 103 in place of -2 and does not stand beside it.
    EXPECT_EQ(ids(*room), (QList<qint64>{101, 102, 103}));
    EXPECT_FALSE(room->list().isPending(-2));
    EXPECT_FALSE(room->list().isFailed(-1));
    // Only the other person's message: never the user's own, confirmed or sent from another device.
    EXPECT_EQ(notified, QStringList{"الدردشة العامة|نورة"});
}

TEST_F(ChatRoomControllerTest, ASendKeepsItsIdThroughRetryAndOneStoredWithoutAnAnswerIsSentNotFailed)
{
    auto room = open();
    QSignalSpy notices(room.get(), &ChatRoomController::notice);
    // The send id of the nth send request, counted from 0, or empty text if there were fewer. The
    // counter moves only on send requests, because the path is tested first.
    const auto sendIdOf = [&](int nth) {
        int seen = 0;
        for (const SeenRequest &r : fake->seen())
            if (r.path.endsWith(QLatin1String("send_message.php")) && seen++ == nth)
                return Json::parse(r.body.toStdString()).value("client_message_id", std::string());
        return std::string();
    };

    // Refused: failed; Retry sends the same id again, and the server keeps one message.
    fake->sendFails = true;
    room->sendMessage(QStringLiteral("رقم الإقامة 2412345678"));
    ASSERT_TRUE(waitUntil([&] { return !room->isSending(); }));
    ASSERT_TRUE(room->list().isFailed(-1));
    fake->sendFails = false;
    room->retryFailedMessage(-1);
    ASSERT_TRUE(waitUntil([&] { return !room->isSending(); }));
    // Needed before the comparison: two missing ids would both be empty and would pass as equal.
    ASSERT_FALSE(sendIdOf(0).empty());
    EXPECT_EQ(sendIdOf(1), sendIdOf(0)) << "Retry sent under another id";
    room->retryFailedMessage(-2); // nothing failed: nothing again
    room->sendMessage(QStringLiteral("رسالة أخرى"));
    ASSERT_TRUE(waitUntil([&] { return !room->isSending(); }));
    EXPECT_NE(sendIdOf(2), sendIdOf(0)) << "two messages under one id";
    // Two messages from three requests: the first was refused without being stored, and its retry
    // and the other text were each stored once.
    EXPECT_EQ(fake->messages[kConversation].size(), 2);

    // Stored, and the answer lost (a proxy's 502 page): the page looks, finds it and says it was sent.
    notices.clear();
    // The fake stores the message with its send id and then answers 502. The page can find it by
    // asking get_messages.php for that id and user, which returns the stored message.
    fake->storeThenFail = true;
    room->sendMessage(QStringLiteral("وصلت الأوراق"));
    ASSERT_TRUE(waitUntil([&] { return !room->isSending(); }));
    fake->storeThenFail = false;
    const ChatMessage last = room->list().messages().back();
    // A positive id is one the server gave, so the local message has been replaced by the stored
    // one.
    EXPECT_GT(last.id, 0);
    EXPECT_EQ(last.content, QStringLiteral("وصلت الأوراق"));
    EXPECT_EQ(room->list().statusOf(last, "u-me"), ChatMessageList::Status::Sent);
    // The text after << is built only when the expectation fails, so first() is not called on an
    // empty spy.
    EXPECT_EQ(notices.count(), 0) << notices.first().first().toString().toStdString();
    tick(*room, 3);
    EXPECT_EQ(fake->messages[kConversation].size(), 3);
    // The message found by its send id and the same one from the reload must end up as one entry.
    EXPECT_EQ(ids(*room).count(last.id), 1);
}

TEST_F(ChatRoomControllerTest, DeletingALocalMessageAsksNothingAndTheServersRefusalIsShown)
{
    fake->post(kConversation, "u-me", "سالم", "أولى");
    fake->post(kConversation, "u-me", "سالم", "ثانية");
    auto room = open();
    fake->sendFails = true;
    room->sendMessage(QStringLiteral("لم تصل"));
    ASSERT_TRUE(waitUntil([&] { return !room->isSending(); }));
    QSignalSpy notices(room.get(), &ChatRoomController::notice);
    fake->forget();
    // The failed message stands last, so back() is the local -1. Since the server never had it,
    // removing it needs no request and gives no notice.
    room->deleteMessage(room->list().messages().back());
    EXPECT_EQ(ids(*room), (QList<qint64>{101, 102}));
    EXPECT_FALSE(room->list().isFailed(-1));
    EXPECT_TRUE(fake->files().isEmpty());
    EXPECT_EQ(notices.count(), 0);

    room->deleteMessage(room->list().messages().first());
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices.last().first().toString(), QStringLiteral("تم حذف الرسالة"));
    EXPECT_EQ(ids(*room), QList<qint64>{102});
    // The id travels as text, although the message holds it as a number; the fake reads it as text
    // too.
    EXPECT_EQ(Json::parse(fake->seen().first().body.toStdString())["message_id"], "101");

    fake->deleteRefusal = Json{{"success", false}, {"message", "لا تملك صلاحية الحذف"}};
    room->deleteMessage(room->list().messages().first());
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 2; }));
    EXPECT_EQ(notices.last().first().toString(), QStringLiteral("لا تملك صلاحية الحذف"));
    // After a refusal the message stays in the list; the next refusal has no text of its own, so
    // the page's general wording is shown.
    EXPECT_EQ(ids(*room), QList<qint64>{102});
    fake->deleteRefusal = Json{{"success", false}};
    room->deleteMessage(room->list().messages().first());
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 3; }));
    EXPECT_EQ(notices.last().first().toString(), QStringLiteral("فشل في حذف الرسالة"));
}

TEST_F(ChatRoomControllerTest, ARequestCountThatGrowsAsksForTheAlertOnce)
{
    fake->requests = 1;
    auto room = open();
    QSignalSpy alerts(room.get(), &ChatRoomController::requestAlert);
    EXPECT_EQ(alerts.count(), 0); // the first poll ran before the spy
    // The count is still 1, as at the first poll: requests that are merely waiting do not alert
    // again.
    tick(*room);
    EXPECT_EQ(alerts.count(), 0);
    fake->requests = 3;
    tick(*room);
    EXPECT_EQ(alerts.count(), 1);
    // Falling from 3 to 2 gives no alert but becomes the new value to compare with, so the rise
    // back to 3 alerts again. Compared with the highest count so far, the total would stay at 1.
    fake->requests = 2;
    tick(*room);
    fake->requests = 3;
    tick(*room);
    EXPECT_EQ(alerts.count(), 2);
}

TEST_F(ChatRoomControllerTest, ParticipantsShowOnlyTheOnlineAndTheServersCount)
{
    // Two of the four count as online, by 1 and "1"; "0" and false do not. The id comes as user_id
    // or id and may be a number.
    fake->participants = Json::array({Json{{"user_id", "u-me"}, {"name", "سالم"}, {"is_online", 1}},
                                      Json{{"user_id", 42}, {"name", "نورة"}, {"is_online", "1"}},
                                      Json{{"id", "u-x"}, {"name", "غائب"}, {"is_online", "0"}},
                                      Json{{"id", "u-y"}, {"is_online", false}}});
    auto room = open();
    ASSERT_EQ(room->onlineUsers().size(), 2);
    // Without online_count in the reply, the number shown is that of the online people listed.
    EXPECT_EQ(room->onlineCount(), 2);
    EXPECT_TRUE(room->isSelf(room->onlineUsers()[0]));
    EXPECT_FALSE(room->isSelf(room->onlineUsers()[1]));
    fake->onlineCount = 9;
    tick(*room);
    // The server's count wins once it is given, even though only two people are listed.
    EXPECT_EQ(room->onlineCount(), 9);
}

TEST_F(ChatRoomControllerTest, ModerationSendsTheConversationAsTheRoomAndOnlyAdminsPromote)
{
    auto room = open(4);
    const Json member{{"user_id", "u-x"}, {"name", "نورة"}, {"role", "user"}};
    const Json moderator{{"user_id", "u-y"}, {"name", "خالد"}, {"role", "moderator"}};
    EXPECT_FALSE(room->canModerate());
    // The role is asked for through the neighbours' callback, so a change takes effect on the open
    // page without a reload.
    communityRole = UserRole::moderator;
    EXPECT_TRUE(room->canModerate());
    EXPECT_FALSE(room->canPromote(member));
    communityRole = UserRole::admin;
    EXPECT_TRUE(room->canPromote(member));
    // An admin cannot promote someone who is already a moderator.
    EXPECT_FALSE(room->canPromote(moderator));

    QSignalSpy notices(room.get(), &ChatRoomController::notice);
    // Makes the mute the first remembered request, which the checks on its body below depend on.
    fake->forget();
    room->moderate(ChatRoomController::Moderation::Mute, member, 30);
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices.first().first().toString(),
              QStringLiteral("تم كتم %1 لمدة 30 دقيقة").arg(isolatedName(QStringLiteral("نورة"))));
    const Json sent = Json::parse(fake->seen().first().body.toStdString());
    // The conversation's number 9 goes out as room_id, not the room's own number 4.
    EXPECT_EQ(sent["room_id"], kConversation);
    EXPECT_EQ(sent["target_user_id"], "u-x");
    EXPECT_EQ(sent["duration_minutes"], 30);
    // Gives an unwanted reload time to reach the server before its absence is checked. The clock
    // stands still, so no refresh tick can ask for participants in between.
    drain();
    EXPECT_EQ(fake->count("get_participants.php"), 0) << "a mute reloads nothing";
    room->moderate(ChatRoomController::Moderation::Kick, member);
    // A kick changes who is in the room, so here the participants are asked for again without
    // waiting for the next tick.
    ASSERT_TRUE(waitUntil([&] { return fake->count("get_participants.php") == 1; }));
}

} // namespace
} // namespace orlumo::test
