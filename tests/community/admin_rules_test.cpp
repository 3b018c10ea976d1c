// What the administration pages decide from the server's maps: the per-user menu by the user's flags,
// the e-mail lookup, the reason cut, the ban and rejection reasons and the ids of every kind.
#include "state/community_admin_rules.h"
#include "utils/text.h"

#include <gtest/gtest.h>

using namespace orlumo;

namespace {

using Json = nlohmann::ordered_json;

// The expected values are compared as a whole list, so the order of entries and the position of
// the "-" items count as well as which actions appear.
struct MenuCase {
    const char *name;
    Json user;
    QStringList values;
};

} // namespace

// A flag counts only when it is the JSON boolean true. The number 1 and the text "true" read as
// false, and a value that is not a map gives the menu of an inactive regular user.
TEST(AdminRules, MenuEntriesFollowOnlyTheThreeFlags)
{
    // The two tails differ in one entry: ban for an active user, unban for an inactive one. Each
    // case adds its role entries in front.
    const QStringList tail = {"-", "toggle_status", "ban", "-", "delete"};
    const QStringList inactiveTail = {"-", "toggle_status", "unban", "-", "delete"};
    // Holding a role removes its own make_ entry, and holding either one adds make_user.
    // remove_permissions appears for a moderator who is not an admin: make_admin, make_user, "-",
    // remove_permissions, then the tail.
    const MenuCase cases[] = {
        {"regular active", Json{{"isActive", true}}, QStringList{"make_admin", "make_moderator"} + tail},
        {"regular, isActive missing", Json::object(), QStringList{"make_admin", "make_moderator"} + inactiveTail},
        {"isActive as 1", Json{{"isActive", 1}}, QStringList{"make_admin", "make_moderator"} + inactiveTail},
        {"isActive as text", Json{{"isActive", "true"}}, QStringList{"make_admin", "make_moderator"} + inactiveTail},
        {"moderator", Json{{"isActive", true}, {"isModerator", true}},
         QStringList{"make_admin", "make_user", "-", "remove_permissions"} + tail},
        {"admin, not moderator", Json{{"isActive", true}, {"isAdmin", true}},
         QStringList{"make_moderator", "make_user"} + tail},
        {"admin and moderator", Json{{"isActive", true}, {"isAdmin", true}, {"isModerator", true}},
         QStringList{"make_user"} + tail},
        {"moderator flag as text", Json{{"isActive", true}, {"isModerator", "true"}},
         QStringList{"make_admin", "make_moderator"} + tail},
        {"not a map", Json::array(), QStringList{"make_admin", "make_moderator"} + inactiveTail},
    };
    for (const MenuCase &c : cases)
        EXPECT_EQ(userMenuValues(c.user), c.values) << c.name;
}

TEST(AdminRules, AnEmailIsMatchedTrimmedAndInLowerCase)
{
    // The second and third rows hold the same address in different case, so the result shows both
    // that stored addresses are lowered before comparing and that list order decides.
    const QList<Json> users = {Json{{"id", "a"}, {"email", "other@x.com"}}, Json{{"id", 7}, {"email", "User@X.com"}},
                               Json{{"id", "c"}, {"email", "user@x.com"}}};
    const QString typed = normalisedEmail(QStringLiteral(" USER@X.COM "));
    EXPECT_EQ(typed, QStringLiteral("user@x.com"));
    const auto found = userWithEmail(users, typed);
    // Stops the test here when nothing matched, because the next check dereferences the optional.
    ASSERT_TRUE(found);
    EXPECT_EQ(memberId(*found, "id"), QStringLiteral("7")) << "the first match, its numeric id as text";
    EXPECT_FALSE(userWithEmail(users, QStringLiteral("nobody@x.com")));
    // Both an @ and a dot are needed: "a@bc" lacks the dot and "ab.c" lacks the @.
    EXPECT_TRUE(looksLikeEmail(QStringLiteral("a@b.c")));
    EXPECT_FALSE(looksLikeEmail(QStringLiteral("a@bc")));
    EXPECT_FALSE(looksLikeEmail(QStringLiteral("ab.c")));
}

TEST(AdminRules, AReasonIsCutAfterAHundredCharacters)
{
    // An Arabic letter is one QChar but two bytes in UTF-8, so a limit counted in bytes would
    // already cut this text.
    const QString hundred(100, QChar(u'س'));
    EXPECT_EQ(shortReason(hundred), hundred);
    // The dots come on top of the limit: 101 characters go in and 103 come out.
    EXPECT_EQ(shortReason(hundred + QStringLiteral("x")), hundred + QStringLiteral("..."));
    EXPECT_EQ(shortReason(QString()), QString());
}

TEST(AdminRules, BanAndRejectionReasons)
{
    EXPECT_EQ(banReason(false, QString()), std::nullopt) << "never touched: the server's default applies";
    // An optional holding an empty string differs from nullopt, so an erased reason stays distinct
    // from an untouched one.
    EXPECT_EQ(banReason(true, QString()), QString()) << "typed and erased: sent empty";
    EXPECT_EQ(banReason(true, QStringLiteral("  spam ")), QStringLiteral("  spam ")) << "as typed, not trimmed";
    // Unlike a ban reason, a rejection reason is trimmed, and a fixed text replaces it when
    // nothing is left.
    EXPECT_EQ(rejectionReason(QStringLiteral("   \n ")), QStringLiteral("لم يتم تحديد السبب"));
    EXPECT_EQ(rejectionReason(QStringLiteral("  late ")), QStringLiteral("late"));
}

TEST(AdminRules, IdsOfEveryKind)
{
    const Json map{{"n", 42},  {"big", 18446744073709551615ULL}, {"s", "u-7"},     {"neg", -3},
                   {"f", 1.5}, {"list", Json::array({1})},       {"nul", nullptr}, {"ids", Json::array({5, "6", 7.5})}};
    EXPECT_EQ(memberId(map, "n"), QStringLiteral("42"));
    // This is the largest unsigned 64-bit value; passing it through a signed integer would turn it
    // into -1.
    EXPECT_EQ(memberId(map, "big"), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(memberId(map, "s"), QStringLiteral("u-7"));
    EXPECT_EQ(memberId(map, "neg"), QStringLiteral("-3"));
    EXPECT_EQ(memberId(map, "f"), std::nullopt);
    EXPECT_EQ(memberId(map, "list"), std::nullopt);
    EXPECT_EQ(memberId(map, "nul"), std::nullopt);
    EXPECT_EQ(memberId(map, "absent"), std::nullopt);
    // The list is more lenient than the single id: 7.5 is kept as text here, while 1.5 above gives
    // no id.
    EXPECT_EQ(memberIdList(map, "ids"), (QStringList{"5", "6", "7.5"}));
    EXPECT_EQ(memberText(map, "n"), QStringLiteral("42"));
    EXPECT_EQ(memberText(map, "nul"), QString());
}

TEST(AdminRules, DatesFallBackToNow)
{
    // The fallback time is passed in, so the checks can compare exactly without reading the clock.
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
    const Json map{{"a", "2026-03-02 08:05:00"}, {"b", "not a date"}, {"c", 5}};
    EXPECT_EQ(memberWhen(map, "a", now), QDateTime(QDate(2026, 3, 2), QTime(8, 5)));
    EXPECT_EQ(memberWhen(map, "b", now), now);
    // A bare number is not taken as a timestamp.
    EXPECT_EQ(memberWhen(map, "c", now), now);
    EXPECT_EQ(memberWhen(map, "absent", now), now);
}

TEST(AdminRules, RoleNamesAndInitials)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(roleDisplayName(QStringLiteral("admin")), QStringLiteral("Admin"));
    // The lookup knows role codes, not their translations, so the Arabic word for moderator falls
    // back to the regular user's name.
    EXPECT_EQ(roleDisplayName(QStringLiteral("مشرف")), QStringLiteral("Regular user"));
    setCurrentLanguageCode(QStringLiteral("ar"));
    EXPECT_EQ(roleDisplayName(QStringLiteral("moderator")), QStringLiteral("مشرف"));
    EXPECT_EQ(initialOf(QStringLiteral("user")), QStringLiteral("U"));
    EXPECT_EQ(initialOf(QString()), QString());
}

// A user card's chip says the role in the person's language, from the same flags as its menu: never the
// server's own word.
TEST(AdminRules, TheRoleChipFollowsTheFlagsInThePersonsLanguage)
{
    struct Case {
        const char *language;
        Json user;
        const char *chip;
    };
    // The chip ignores the role text: "moderator" without its flag gives User. With both flags
    // set, admin wins.
    const Case cases[] = {
        {"ar", Json{{"role", "admin"}, {"isAdmin", true}}, "مدير"},
        {"ar", Json{{"role", "moderator"}, {"isModerator", true}}, "مشرف"},
        {"ar", Json{{"role", "user"}}, "مستخدم"},
        {"en", Json{{"role", "مشرف"}, {"isModerator", true}}, "Moderator"},
        {"en", Json{{"role", "moderator"}}, "User"},
        {"en", Json{{"isAdmin", true}, {"isModerator", true}}, "Admin"},
    };
    for (const Case &c : cases) {
        // The language must be set before the chip is built, since roleChipText takes no language
        // argument.
        setCurrentLanguageCode(QString::fromLatin1(c.language));
        EXPECT_EQ(roleChipText(c.user), QString::fromUtf8(c.chip)) << c.language << " " << c.user.dump();
    }
}
