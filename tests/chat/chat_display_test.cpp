// What the chat pages make of the server's values: room names, icons and grid columns, conversation
// numbers, message links and what opening one may hand to the system, and time labels.
#include "state/chat_display.h"
#include "state/chat_links.h"

#include "support/fixture.h"
#include "support/looks.h"
#include "support/time_zone.h"

namespace orlumo::test {
namespace {

// Holds no state of its own. Each test builds its own inputs, usually as a table of rows walked in
// a loop, and the EXPECT checks don't stop at a failure, so one bad row still lets the rest run.
class ChatDisplayTest : public OrlumoTest {};

TEST_F(ChatDisplayTest, RoomNamesThatSayNothingGiveWayToTheTypesName)
{
    struct Case {
        const char *name, *type, *shown;
    };
    // The rows fit a length counted in QString units: up to three fall back to the type's name,
    // four or more are kept. That is why 😀😀 stays (two characters, four units) while "a-b" gives
    // way with three. Counting code points would put the two emoji below "a-b".
    const Case cases[] = {
        {"42", "general", "الدردشة العامة"},  {"ab", "support", "الأسئلة والدعم الفني"},
        {"abcd", "general", "abcd"},          {"ع", "discussion", "نقاشات التطبيق"},
        {"غرفة", "general", "غرفة"},          {"  ", "announcements", "الإعلانات الرسمية"},
        {"a-b", "general", "الدردشة العامة"}, {"a_b!", "general", "a_b!"},
        {"😀", "general", "الدردشة العامة"},   {"😀😀", "general", "😀😀"},
    };
    for (const Case &c : cases) {
        ChatRoom room;
        room.roomName = QString::fromUtf8(c.name);
        room.roomType = QString::fromUtf8(c.type);
        EXPECT_EQ(displayRoomName(room), QString::fromUtf8(c.shown)) << c.name;
    }
}

TEST_F(ChatDisplayTest, RoomIconsAreOneEmojiAWordThatNamesOneOrTheTypes)
{
    struct Case {
        const char *icon, *type, *shown;
    };
    // A word that names an icon wins over the room's type: "Work" in a support room gives 🧰, not
    // 🛟. Case doesn't matter ("HELP"), and the word may be part of a longer one ("news-room").
    // "a1" is as long in QString units as 💬, so length alone can't mark an icon as an emoji.
    const Case cases[] = {{"💬", "general", "💬"},       {"news-room", "general", "📢"}, {"x", "general", "💬"},
                          {"", "support", "🛟"},     {"x", "announcements", "📢"},   {"HELP", "general", "🛟"},
                          {"devs", "general", "🧠"}, {"Work", "support", "🧰"},   {"a1", "discussion", "💬"}};
    for (const Case &c : cases) {
        ChatRoom room;
        room.icon = QString::fromUtf8(c.icon);
        room.roomType = QString::fromUtf8(c.type);
        EXPECT_EQ(resolveRoomIcon(room), QString::fromUtf8(c.shown)) << c.icon;
    }
}

TEST_F(ChatDisplayTest, TheGridHasOneToFourColumnsByWidth)
{
    // Each width limit belongs to the smaller grid: 1400 still gives three columns and 1401 gives
    // four.
    const std::pair<int, int> cases[] = {{1401, 4}, {1400, 3}, {1001, 3}, {1000, 2}, {601, 2}, {600, 1}, {200, 1}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(roomGridColumns(width), columns) << width;
}

TEST_F(ChatDisplayTest, ConversationNumbersAreWholeNumbersOnly)
{
    EXPECT_EQ(conversationNumberOf(QStringLiteral("57")), 57);
    // Blanks around the number are ignored and a minus sign is accepted.
    EXPECT_EQ(conversationNumberOf(QStringLiteral(" -3 ")), -3);
    // The prefix selects base 16: 1 * 16 + 15 = 31.
    EXPECT_EQ(conversationNumberOf(QStringLiteral("0x1F")), 31);
    // The last entry has twenty digits, more than a 64-bit integer holds, and must give no value
    // rather than a wrapped or clamped one.
    for (const char *no : {"abc", "", "5.0", "57a", "req_57", "99999999999999999999"})
        EXPECT_FALSE(conversationNumberOf(QString::fromLatin1(no)).has_value()) << no;
    using Json = nlohmann::ordered_json;
    EXPECT_EQ(wholeNumberOf(Json(9)), 9);
    EXPECT_EQ(wholeNumberOf(Json("12")), 12);
    // 9.0 is refused although it is whole, because JSON keeps it as a floating-point value.
    for (const Json &no : {Json(), Json("abc"), Json(9.0), Json(""), Json::array({9})})
        EXPECT_FALSE(wholeNumberOf(no).has_value()) << no.dump();
}

TEST_F(ChatDisplayTest, OnlyWebRunsBecomeLinksAndOnlyWebAddressesOpen)
{
    struct Case {
        const char *content;
        // Text and whether it is a link, in reading order; joined together, the texts give back
        // the whole content.
        std::vector<std::pair<const char *, bool>> spans;
    };
    const Case cases[] = {
        {"see www.example.com now", {{"see ", false}, {"www.example.com", true}, {" now", false}}},
        {"xhttps://a.sa/p?q=1, ok", {{"x", false}, {"https://a.sa/p?q=1,", true}, {" ok", false}}},
        {"HTTP://A.SA capital", {{"HTTP://A.SA capital", false}}},
        {"<b>x</b> javascript:alert(1)", {{"<b>x</b> javascript:alert(1)", false}}},
        {"http://a https://www.b.sa", {{"http://a", true}, {" ", false}, {"https://www.b.sa", true}}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<QString, bool>> got;
        for (const MessageSpan &s : chatMessageSpans(QString::fromUtf8(c.content)))
            got.emplace_back(s.text, s.isLink);
        std::vector<std::pair<QString, bool>> want;
        for (const auto &[text, link] : c.spans)
            want.emplace_back(QString::fromUtf8(text), link);
        EXPECT_EQ(got, want) << c.content;
    }
    EXPECT_EQ(openableChatLink(QStringLiteral("www.example.com")), QUrl(QStringLiteral("https://www.example.com")));
    EXPECT_EQ(openableChatLink(QStringLiteral("http://a.sa/x")), QUrl(QStringLiteral("http://a.sa/x")));
    // Whatever follows the prefix must still make a web address with a host.
    for (const char *no : {"https://", "https://exa mple.com", "http://[bad"})
        EXPECT_FALSE(openableChatLink(QString::fromLatin1(no)).isValid()) << no;
}

TEST_F(ChatDisplayTest, TimeLabelsCountWholeUnitsAndTheFutureIsNow)
{
    const QDateTime now(QDate(2026, 3, 12), QTime(12, 0));
    // Seconds before now; a negative value lies ahead of it. 26 hours before noon on 12 March is
    // 10:00 on the 11th, shown as day/month without leading zeros.
    const std::pair<qint64, const char *> cases[] = {
        {30, "الآن"},        {5 * 60, "منذ 5 دقيقة"}, {59 * 60, "منذ 59 دقيقة"}, {3 * 3600, "منذ 3 ساعة"},
        {26 * 3600, "11/3"}, {-5 * 60, "الآن"},
    };
    for (const auto &[ago, label] : cases)
        EXPECT_EQ(agoLabel(now.addSecs(-ago), now), QString::fromUtf8(label)) << ago;
    // Only the minutes are padded to two digits.
    EXPECT_EQ(clockLabel(QDateTime(QDate(2026, 3, 5), QTime(9, 5))), QStringLiteral("9:05"));
    EXPECT_EQ(clockLabel(QDateTime(QDate(2026, 3, 5), QTime(14, 30))), QStringLiteral("14:30"));
}

TEST_F(ChatDisplayTest, ARefusalSaysWhyInThePersonsWordsAndTheMuteEndsOnTheirClock)
{
    ScopedTimeZone riyadh("Asia/Riyadh"); // UTC+3: an hour ahead of the server's clock
    // Built after the zone is set, because a QDateTime given no zone is in local time.
    const QDateTime now(QDate(2026, 12, 16), QTime(20, 10));
    struct Case {
        const char *language;
        nlohmann::ordered_json refusal;
        std::optional<QString> said;
    };
    // The server's times move one hour forward: 19:47 becomes 20:47, and with now on the same day
    // the date is left out. 09:05 on the 17th becomes 10:05 and needs its date. In the first row
    // the member status decides the text, not the server's own message. An unreadable time, an
    // active member or a null reply gives no text.
    const Case cases[] = {
        {"ar", {{"success", false}, {"message", "x"}, {"member_status", "kicked"}}, "تم إخراجك من هذه الغرفة"},
        {"en", {{"success", false}, {"member_status", "banned"}}, "You were banned from this room"},
        {"ar", {{"success", false}, {"muted_until", "2026-12-16 19:47:24"}}, "أنت مكتوم في هذه الغرفة حتى 20:47"},
        {"en",
         {{"success", false}, {"muted_until", "2026-12-17 09:05:00"}},
         "You are muted in this room until 17/12 10:05"},
        {"ar", {{"success", false}, {"muted_until", "غير مقروء"}}, std::nullopt},
        {"ar", {{"success", false}, {"member_status", "active"}}, std::nullopt},
        {"ar", nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        // Must come before refusalText, whose wording follows the current language.
        applyLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(refusalText(c.refusal, now), c.said) << c.refusal.dump();
    }
    // The language outlives the loop, and other tests here expect Arabic texts without choosing a
    // language.
    applyLanguage(QStringLiteral("ar"));
}

TEST_F(ChatDisplayTest, TheLengthLimitCountsCharactersNotUnits)
{
    EXPECT_EQ(chatMessageLength(QString()), 0);
    EXPECT_EQ(chatMessageLength(QStringLiteral("سلام")), 4);
    EXPECT_EQ(chatMessageLength(QStringLiteral("👍🏽 ok")), 5); // two emoji code points, a blank, two letters
    // Ties the limit to exactly 2000 characters.
    EXPECT_EQ(chatMessageLength(QString(2000, QChar(0x0639))), kMaxChatMessageLength);
}

TEST_F(ChatDisplayTest, AShownStartIsCutOnlyBetweenWholeCharacters)
{
    struct Case {
        const char *name;
        QString text;
        // The most code points the start may have, not QString units.
        int characters;
        QString start;
    };
    // One flag is two code points, so a cut can fall inside it.
    const QString saudi = QStringLiteral("🇸🇦");
    const QString family = QStringLiteral("👨‍👩‍👧‍👦"); // seven code points
    const Case cases[] = {
        {"shorter than the cut", QStringLiteral("سلام"), 10, QStringLiteral("سلام")},
        {"plain letters", QStringLiteral("سلام عليكم"), 4, QStringLiteral("سلام")},
        {"between two flags", saudi + saudi, 2, saudi},
        {"inside a flag", QStringLiteral("ab") + saudi, 3, QStringLiteral("ab")},
        {"inside a skin tone", QStringLiteral("a👍🏽"), 2, QStringLiteral("a")},
        {"after a skin tone", QStringLiteral("👍🏽b"), 2, QStringLiteral("👍🏽")},
        {"inside a family", QStringLiteral("x") + family + QStringLiteral("y"), 5, QStringLiteral("x")},
        {"after a family", family + QStringLiteral("y"), 7, family},
        {"a letter and its mark", QStringLiteral("abe\u0301"), 3, QStringLiteral("ab")},
        {"nothing", QStringLiteral("abc"), 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString start = chatTextStart(c.text, c.characters);
        EXPECT_EQ(start, c.start);
        // Backing up to a whole character may shorten the start but must never lengthen it past
        // the cut.
        EXPECT_LE(chatMessageLength(start), c.characters);
    }
}

} // namespace
} // namespace orlumo::test
