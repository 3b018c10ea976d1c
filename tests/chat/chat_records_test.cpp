// The chat records as the server's loosely typed replies fill them, and the server's times in two
// zones (and across a daylight-saving change).
#include "models/chat_conversation.h"
#include "models/chat_message.h"
#include "models/chat_moderator.h"
#include "models/chat_readings.h"
#include "models/chat_room.h"
#include "models/chat_time_parser.h"
#include "support/fixture.h"
#include "support/log_capture.h"
#include "support/time_zone.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <functional>

namespace orlumo::test {
namespace {

using Json = nlohmann::ordered_json;

// Json::parse throws on malformed text, so a typo in a case stops the test instead of passing as
// an empty record. The ordered type keeps members in the order they were inserted, and comparing
// two such objects compares that order too.
Json parse(const char *text)
{
    return Json::parse(text);
}

// The local instant of a wall-clock time on this machine.
qint64 localUs(int y, int mo, int d, int h, int mi, int s = 0)
{
    // Qt::LocalTime means the zone in force at the moment of the call, so call this while the
    // test's ScopedTimeZone is alive. Milliseconds times 1000 give microseconds; a part below one
    // millisecond has to be added by the caller.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

class ChatRecordsTest : public OrlumoTest {
protected:
    // The test clock's time, not the system's. It moves only when a test moves it, so the time a
    // record took for itself can be compared for equality instead of within a tolerance.
    qint64 nowUs() { return clock().now().toMSecsSinceEpoch() * 1000; }
};

// ---------------------------------------------------------------- rooms

struct RoomCase {
    // Goes into SCOPED_TRACE, so a failed expectation in the shared loop says which case it came
    // from.
    const char *name;
    const char *json;
    // Holds just the expectations that matter to its case. The std::function lets lambdas of
    // different types stand in one array.
    std::function<void(const ChatRoom &)> check;
};

TEST_F(ChatRecordsTest, RoomFieldsReadLeniently)
{
    const RoomCase cases[] = {
        {"text id, JSON true is not the flag 1, defaults", R"({"id": "12", "is_active": true})",
         [](const ChatRoom &r) {
             // Ids arrive as text or as numbers: "12" reads as 12.
             EXPECT_EQ(r.id, 12);
             // Only 1 or "1" sets this flag. JSON true leaves it off here, while is_joined further
             // down accepts true, so the two readings must not be merged.
             EXPECT_FALSE(r.isActive);
             EXPECT_EQ(r.roomType, "general");
             EXPECT_EQ(r.icon, "💬");
             EXPECT_EQ(r.roomName, "");
             // A missing created_by becomes the text "null", unlike a missing description, which
             // stays without a value, and a missing room name, which becomes empty text.
             EXPECT_EQ(r.createdBy, "null");
             EXPECT_FALSE(r.description.has_value());
             EXPECT_FALSE(r.isJoined);
         }},
        {"a double id reads 0", R"({"id": 7.0, "total_members": "x9"})",
         [](const ChatRoom &r) {
             // 7.0 is a floating-point number to the parser and is not cut down to 7; it reads 0,
             // as does text that is no integer, such as "x9".
             EXPECT_EQ(r.id, 0);
             EXPECT_EQ(r.totalMembers, 0);
         }},
        {"flags as 1 and \"1\"",
         R"({"id": -3, "is_active": "1", "require_approval": 1, "allow_attachments": "true", "only_admins_post": 0,
             "max_active_participants": "+100", "created_by": 42})",
         [](const ChatRoom &r) {
             EXPECT_EQ(r.id, -3);
             EXPECT_TRUE(r.isActive);
             EXPECT_TRUE(r.requireApproval);
             // The text "true" is not 1 either, so the flag stays off.
             EXPECT_FALSE(r.allowAttachments);
             EXPECT_FALSE(r.onlyAdminsPost);
             // A leading plus sign is accepted in numeric text, as the minus sign is.
             EXPECT_EQ(r.maxActiveParticipants, 100);
             // A number given for created_by is turned into its text, whereas a number for
             // room_name is refused in a later test.
             EXPECT_EQ(r.createdBy, "42");
         }},
        {"is_joined JSON true", R"({"is_joined": true})", [](const ChatRoom &r) { EXPECT_TRUE(r.isJoined); }},
        {"is_joined text 1", R"({"is_joined": "1"})", [](const ChatRoom &r) { EXPECT_TRUE(r.isJoined); }},
        {"is_joined text true", R"({"is_joined": "true"})", [](const ChatRoom &r) { EXPECT_FALSE(r.isJoined); }},
    };
    for (const RoomCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(ChatRoom::fromJson(parse(c.json)));
    }
}

TEST_F(ChatRecordsTest, RoomWithoutCreationTimeTakesTheClocksTime)
{
    const ChatRoom room = ChatRoom::fromJson(parse(R"({"id": 1})"));
    // Equality holds because the reading takes its time from the test clock, which stands still
    // between the two calls. The next line pins that this fallback is a local time and not marked
    // UTC.
    EXPECT_EQ(room.createdAt.microsecondsSinceEpoch(), nowUs());
    EXPECT_FALSE(room.createdAt.isUtc());
}

TEST_F(ChatRecordsTest, TextMembersOfAnotherKindFailTheReading)
{
    // Numbers and flags are read leniently, but these text members are not: a number, a list or a
    // boolean in their place throws. Each line uses another member or record, so one reader
    // turning lenient is noticed.
    EXPECT_THROW(ChatRoom::fromJson(parse(R"({"room_name": 5})")), chat::ChatRecordError);
    EXPECT_THROW(ChatRoom::fromJson(parse(R"({"description": ["a"]})")), chat::ChatRecordError);
    EXPECT_THROW(ChatModerator::fromJson(parse(R"({"user_name": false})")), chat::ChatRecordError);
    EXPECT_THROW(ChatConversation::fromJson(parse(R"({"participant_role": 1})")), chat::ChatRecordError);
}

// ---------------------------------------------------------------- messages

struct MessageCase {
    const char *name;
    const char *json;
    std::function<void(const ChatMessage &)> check;
};

TEST_F(ChatRecordsTest, MessageFieldsAndReadMarks)
{
    // The read mark has three states: read, unread and none. From read_count alone, 1 is still
    // unread and 2 is read. Once is_read is present it decides by itself, even against the count:
    // true is not 1, so {"is_read": true, "read_count": 5} gives unread.
    const MessageCase cases[] = {
        {"read_count 1 is unread", R"({"read_count": 1})", [](const ChatMessage &m) { EXPECT_EQ(m.isRead, false); }},
        {"read_count 2 is read", R"({"read_count": "2"})", [](const ChatMessage &m) { EXPECT_EQ(m.isRead, true); }},
        {"neither is none", R"({})", [](const ChatMessage &m) { EXPECT_FALSE(m.isRead.has_value()); }},
        {"is_read 1 wins over read_count", R"({"is_read": "1", "read_count": 0})",
         [](const ChatMessage &m) { EXPECT_EQ(m.isRead, true); }},
        {"is_read true is not 1", R"({"is_read": true, "read_count": 5})",
         [](const ChatMessage &m) { EXPECT_EQ(m.isRead, false); }},
        {"no sender", R"({})", [](const ChatMessage &m) { EXPECT_EQ(m.senderId, "unknown"); }},
        {"numeric sender", R"({"sender_id": 42})", [](const ChatMessage &m) { EXPECT_EQ(m.senderId, "42"); }},
        {"defaults", R"({"id": "-4"})",
         [](const ChatMessage &m) {
             EXPECT_EQ(m.id, -4);
             EXPECT_EQ(m.messageType, "text");
             EXPECT_EQ(m.content, "");
             // Optional members stay without a value when absent, so a caller can tell "not given"
             // from 0.
             EXPECT_FALSE(m.replyToMessageId.has_value());
             EXPECT_FALSE(m.fileSize.has_value());
             EXPECT_FALSE(m.editedAt.has_value());
         }},
        {"optional numbers given", R"({"reply_to_message_id": "9", "file_size": "abc", "is_deleted": 1})",
         [](const ChatMessage &m) {
             EXPECT_EQ(m.replyToMessageId, 9);
             // Given but unreadable differs from absent: "abc" reads 0, while the case above
             // without file_size has no value at all.
             EXPECT_EQ(m.fileSize, 0);
             EXPECT_TRUE(m.isDeleted);
         }},
    };
    for (const MessageCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(ChatMessage::fromJson(parse(c.json)));
    }
    EXPECT_TRUE(ChatMessage::fromJson(parse(R"({"sender_id": "u1"})")).isSentByMe("u1"));
    // Ids are compared exactly; a trailing blank makes it another sender, so nothing is trimmed on
    // the way.
    EXPECT_FALSE(ChatMessage::fromJson(parse(R"({"sender_id": "u1"})")).isSentByMe("u1 "));
}

TEST_F(ChatRecordsTest, MessageOfTheWrongShapeFailsAsIncompleteAndIsLogged)
{
    // Set before the first reading, because debug lines of a category that is switched off would
    // never reach the capture.
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.chat.debug=true"));
    LogCapture log;
    // One text member each as a number, an object and a boolean.
    for (const char *json : {R"({"content": 5})", R"({"sender_name": {}})", R"({"message_type": false})"}) {
        SCOPED_TRACE(json);
        try {
            ChatMessage::fromJson(parse(json));
            // Reached only when the reading did not throw. It marks the test failed but lets the
            // loop go on to the next text; an exception of another type is not caught here and
            // would end the test.
            ADD_FAILURE() << "read";
        } catch (const chat::ChatRecordError &e) {
            // The three wrong shapes give the same text, so the caller can show it without knowing
            // which member was at fault.
            EXPECT_EQ(e.text(), "بيانات غير مكتملة");
        }
    }
    EXPECT_TRUE(log.contains("❌ Error parsing ChatMessage: "));
    // The record is logged as dumped again, without the blank after the colon that the input had.
    // Looking for the input text itself would not match.
    EXPECT_TRUE(log.contains(R"(📄 JSON data: {"content":5})"));
}

// ---------------------------------------------------------------- conversations and moderators

struct ConversationCase {
    const char *name;
    const char *json;
    std::function<void(const ChatConversation &)> check;
};

TEST_F(ChatRecordsTest, ConversationTakesNestedValuesAfterFlatOnes)
{
    // Order of preference: the flat member, then the one inside other_user or last_message, then
    // none. A flat null counts as absent.
    const ConversationCase cases[] = {
        {"private without name takes the other user's", R"({"type": "private", "other_user": {"name": "سارة"}})",
         [](const ChatConversation &c) {
             // A private conversation without a name borrows the other person's name and gets the
             // person icon instead of the speech bubble.
             EXPECT_EQ(c.name, "سارة");
             EXPECT_EQ(c.icon, "👤");
         }},
        {"no type counts as private", R"({"other_user": {"name": "سارة", "id": 77, "is_online": "TRUE"}})",
         [](const ChatConversation &c) {
             // A missing type is settled as private before the name is chosen; otherwise the name
             // would stay empty here, as it does for the public room below.
             EXPECT_EQ(c.type, "private");
             EXPECT_EQ(c.name, "سارة");
             EXPECT_EQ(c.otherUserId, "77");
             EXPECT_EQ(c.otherUserIsOnline, true);
         }},
        {"public room without name has none",
         R"({"type": "public_room", "other_user": {"name": "x"}, "related_id": 4})",
         [](const ChatConversation &c) {
             // The other user's name is still read into otherUserName, but a public room does not
             // take it as its own name.
             EXPECT_FALSE(c.name.has_value());
             EXPECT_EQ(c.icon, "💬");
             EXPECT_EQ(c.relatedId, 4);
             EXPECT_EQ(c.otherUserName, "x");
         }},
        {"flat wins over nested", R"({"other_user_name": "flat", "other_user": {"name": "nested"},
              "last_message_preview": "p", "last_message": {"content": "n"}})",
         [](const ChatConversation &c) {
             EXPECT_EQ(c.otherUserName, "flat");
             EXPECT_EQ(c.lastMessagePreview, "p");
         }},
        {"null flat falls through to nested", R"({"other_user_id": null, "other_user": {"id": "u9"},
              "last_message": {"content": "n"}})",
         [](const ChatConversation &c) {
             EXPECT_EQ(c.otherUserId, "u9");
             EXPECT_EQ(c.lastMessagePreview, "n");
         }},
        {"nested that is no object is ignored", R"({"other_user": "u9"})",
         [](const ChatConversation &c) {
             // Text where an object is expected is skipped without an exception, and both values
             // it could have supplied stay unset.
             EXPECT_FALSE(c.otherUserId.has_value());
             EXPECT_FALSE(c.otherUserIsOnline.has_value());
         }},
        {"truth readings", R"({"is_muted": "TRUE", "is_pinned": "yes", "is_archived": "0"})",
         [](const ChatConversation &c) {
             // Absent is_active counts as active, so only an explicit false, as in the last case,
             // switches a conversation off. "TRUE" is accepted in capitals, but "yes" is not a
             // truth value.
             EXPECT_TRUE(c.isActive);
             EXPECT_TRUE(c.isMuted);
             EXPECT_FALSE(c.isPinned);
             EXPECT_FALSE(c.isArchived);
         }},
        {"inactive", R"({"is_active": "false"})", [](const ChatConversation &c) { EXPECT_FALSE(c.isActive); }},
    };
    for (const ConversationCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(ChatConversation::fromJson(parse(c.json)));
    }
}

TEST_F(ChatRecordsTest, WrittenFormsKeepTheReadersKeysAndFlagKinds)
{
    // Written times are local wall-clock text without a zone, which reads back as the same instant on a
    // machine at the server's own offset.
    ScopedTimeZone zone("Etc/GMT-2");
    const ChatRoom room = ChatRoom::fromJson(parse(R"({"id": 3, "is_active": 1, "is_joined": true, "rules": "r"})"));
    const Json roomJson = room.toJson();
    // The two flags are written in different kinds, 1 as a number and true as a boolean. The
    // reader takes is_active only as 1, so writing it as true would lose the flag on the way back.
    EXPECT_EQ(roomJson["is_active"], 1);
    EXPECT_EQ(roomJson["is_joined"], true);
    // An absent text is written as a null member, not left out.
    EXPECT_TRUE(roomJson["description"].is_null());
    // Compares what is written after a second reading with what was written first, so a member
    // that is written but not read back shows up, including a change in the order of members.
    EXPECT_EQ(ChatRoom::fromJson(roomJson).toJson(), roomJson);

    const ChatConversation conversation =
        ChatConversation::fromJson(parse(R"({"other_user": {"id": "u2", "name": "n", "is_online": 1}})"));
    const Json conversationJson = conversation.toJson();
    // The nested objects are not written again: their values go into the flat members, which the
    // reader prefers, so the second pass gives the same record without them.
    EXPECT_FALSE(conversationJson.contains("other_user"));
    EXPECT_FALSE(conversationJson.contains("last_message"));
    EXPECT_EQ(conversationJson["other_user_id"], "u2");
    EXPECT_EQ(conversationJson["other_user_is_online"], true);
    EXPECT_EQ(ChatConversation::fromJson(conversationJson).toJson(), conversationJson);

    const ChatMessage message =
        ChatMessage::fromJson(parse(R"({"id": 5, "read_count": 3, "sent_at": "2025-03-10 14:05"})"));
    const Json messageJson = message.toJson();
    // The count itself is reduced to a read mark: 3 reads as read and is written as is_read true.
    EXPECT_EQ(messageJson["is_read"], true);
    EXPECT_TRUE(messageJson["edited_at"].is_null());
    // The written form has the "T", seconds and three fraction digits even though the input had
    // none of them. The next line checks that this form still names the same instant.
    EXPECT_EQ(messageJson["sent_at"], "2025-03-10T14:05:00.000");
    EXPECT_EQ(ChatMessage::fromJson(messageJson).sentAt, message.sentAt);

    const ChatModerator moderator = ChatModerator::fromJson(parse(R"({"id": 1, "room_id": "0", "is_active": "1"})"));
    EXPECT_EQ(moderator.toJson()["is_active"], 1);
    // A room number of 0 given as text is kept as the number 0, not treated as missing.
    EXPECT_EQ(moderator.toJson()["room_id"], 0);
}

// ---------------------------------------------------------------- server times

struct TimeCase {
    const char *zone;
    const char *text;
    int hour, minute; // expected local wall-clock time on 2025-03-10
};

TEST_F(ChatRecordsTest, ServerTimesInTwoZones)
{
    // Etc/GMT-2 is UTC+2 (POSIX names turn the sign round).
    const TimeCase cases[] = {
        {"Etc/GMT-2", "2025-03-10 14:05:00", 14, 5},
        {"Asia/Riyadh", "2025-03-10 14:05:00", 15, 5},
        {"Etc/GMT-2", "2025-03-10T12:05:00Z", 14, 5},
        {"Asia/Riyadh", "2025-03-10T12:05:00Z", 15, 5},
        {"Etc/GMT-2", "2025-03-10 14:05:00+0300", 13, 5},
        {"Asia/Riyadh", "2025-03-10 14:05+03:00", 14, 5},
        // A lower-case z and an hour-only offset are zones too, never shifted as server wall-clock times.
        {"Asia/Riyadh", "2025-03-10T12:05:00z", 15, 5},
        {"Etc/GMT-2", "2025-03-10T14:05:00+03", 13, 5},
        {"Asia/Riyadh", "2025-03-10 11:05:00-01", 15, 5},
        // The first blank is the separator; a second one before the zone is allowed.
        {"Etc/GMT-2", "2025-03-10 14:05:00 +03:00", 13, 5},
        {"Asia/Riyadh", "  2025-03-10 14:05  ", 15, 5},
        {"Asia/Riyadh", "20250310T1405", 15, 5},
    };
    for (const TimeCase &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        // Set anew for each case and before both the reading and localUs, since each of them takes
        // the process's zone when it is called.
        ScopedTimeZone zone(c.zone);
        const auto read = ChatTimeParser::parse(Json(c.text));
        ASSERT_TRUE(read.has_value());
        EXPECT_FALSE(read->isUtc());
        // A text without a zone is at the server's UTC+2: 14:05 is 12:05 UTC, which is 15:05 in
        // Riyadh at UTC+3. With a zone of its own the text is taken at its word: 14:05+0300 is
        // 11:05 UTC, shown as 13:05 at UTC+2.
        EXPECT_EQ(read->microsecondsSinceEpoch(), localUs(2025, 3, 10, c.hour, c.minute));
    }
}

TEST_F(ChatRecordsTest, UnreadableTimesGiveNoneOrNow)
{
    ScopedTimeZone zone("Asia/Riyadh");
    // "T" already there: the blank before the zone is the one replaced, and the text no longer reads.
    for (const Json &value : {Json(nullptr), Json(""), Json("yesterday"), Json("2025-03-10T14:05 +03:00"),
                              Json("2025-02-30 10:00"), Json(true)}) {
        SCOPED_TRACE(value.dump());
        // The second argument chooses what an unreadable value gives: nothing when true, the
        // clock's time when false. 30 February is among them, so an impossible date is refused and
        // not rolled on into March.
        EXPECT_FALSE(ChatTimeParser::parse(value, true).has_value());
        EXPECT_EQ(ChatTimeParser::parse(value, false)->microsecondsSinceEpoch(), nowUs());
        EXPECT_EQ(ChatTimeParser::parseRequired(value).microsecondsSinceEpoch(), nowUs());
    }
}

TEST_F(ChatRecordsTest, FractionsKeepMicroseconds)
{
    ScopedTimeZone zone("Etc/GMT-2");
    const auto read = ChatTimeParser::parse(Json("2025-03-10 14:05:00.1234567"));
    ASSERT_TRUE(read);
    // The seventh digit is cut off, not rounded: .1234567 gives 123456 microseconds, where
    // rounding would give 123457. It is added by hand because localUs has whole seconds only.
    EXPECT_EQ(read->microsecondsSinceEpoch(), localUs(2025, 3, 10, 14, 5) + 123456);
}

TEST_F(ChatRecordsTest, AWinterTimeReadInSummerKeepsItsHour)
{
    // The server's 14:05 at UTC+2 on 15 January is 12:05 UTC, 07:05 in New York's winter, whatever the
    // offset on the day the message is read.
    ScopedTimeZone zone("America/New_York");
    // Puts the reader in July, at UTC-4, while the message is from January, at UTC-5. Using
    // today's offset for the message would give 08:05 instead of 07:05. The zone must already be
    // set, as this time is itself local.
    clock().setNow(QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::LocalTime));
    const auto read = ChatTimeParser::parse(Json("2026-01-15 14:05:00"));
    ASSERT_TRUE(read);
    // The expected instant is built in UTC, so it does not depend on the local conversion being
    // tested.
    EXPECT_EQ(read->microsecondsSinceEpoch(),
              QDateTime(QDate(2026, 1, 15), QTime(12, 5), Qt::UTC).toMSecsSinceEpoch() * 1000);
    const auto summer = ChatTimeParser::parse(Json("2026-07-01 14:05:00"));
    EXPECT_EQ(summer->microsecondsSinceEpoch(),
              QDateTime(QDate(2026, 7, 1), QTime(12, 5), Qt::UTC).toMSecsSinceEpoch() * 1000);
}

TEST_F(ChatRecordsTest, TimesAlreadyReadBecomeLocal)
{
    // One second after the epoch, marked as UTC. Only the mark may change on reading; the instant
    // stays, as the last line checks.
    const kovra::DateTime utc(1'000'000, true);
    EXPECT_FALSE(ChatTimeParser::parse(utc).isUtc());
    EXPECT_EQ(ChatTimeParser::parse(utc).microsecondsSinceEpoch(), 1'000'000);
}

} // namespace
} // namespace orlumo::test
