/*
 * Checks the help topics and the texts built from them. One test compares the topic table with a
 * fixed list of keys, one looks texts up by key in both languages, including a key that does not
 * exist, and one passes a hand-made topic straight to textsFor. That last form reaches a fallback
 * which the table's own topics do not trigger.
 */
#include "config/help_content.h"

#include <gtest/gtest.h>

using namespace orlumo;

TEST(HelpContent, TwelveTopicsInTheirOrder)
{
    QStringList keys;
    for (const auto &[key, topic] : HelpContent::topics())
        keys << key;
    // List equality compares order as well as content, so adding, removing or moving a topic fails
    // here until the expected list is changed too.
    EXPECT_EQ(keys, QStringList({"home", "settings", "companies", "workers", "tutorials", "chat", "ai_assistant",
                                 "notifications", "accounts", "daily_accounts", "public_rooms", "tasks"}));
    // Keys are case-sensitive: "home" is in the list above, while "Home" finds nothing.
    EXPECT_FALSE(HelpContent::get("Home").has_value());
    EXPECT_EQ(HelpContent::get("tasks")->titleEn, "Tasks & Accounts");
}

TEST(HelpContent, TextsChosenByLanguageWithFallbacks)
{
    struct Case {
        QString key;
        bool arabic;
        QString header;
        int tips;
        QString firstTip;
    };
    const Case cases[] = {
        {"settings", false, "Help — Settings", 2,
         "Link Google Drive from \"Cloud Backup\" to keep copies of your data there."},
        {"settings", true, QStringLiteral("تعليمات — الإعدادات"), 3,
         QStringLiteral("من \"النسخ الاحتياطي السحابي التلقائي\" اربط Google Drive لتُحفظ نسخ بياناتك عليه.")},
        {"workers", false, "Help — Workers", 4, "Add workers from inside the company page using (+)."},
        {"home", true, QStringLiteral("تعليمات — الصفحة الرئيسية"), 3,
         QStringLiteral("من هنا تصل لكل أقسام التطبيق: المؤسسات، العمال، المهام، الشروحات.")},
        {"nowhere", true, QStringLiteral("تعليمات — تعليمات"), 0, {}},
        {"nowhere", false, "Help — Help", 0, {}},
    };
    for (const Case &c : cases) {
        const HelpTexts t = HelpContent::textsFor(c.key, c.arabic);
        EXPECT_EQ(t.header, c.header) << c.key.toStdString();
        // This has to be an ASSERT: first() below needs a non-empty list, and a matching size
        // guarantees that whenever c.tips is not zero.
        ASSERT_EQ(t.tips.size(), c.tips) << c.key.toStdString();
        if (c.tips) {
            EXPECT_EQ(t.tips.first(), c.firstTip) << c.key.toStdString();
        }
    }
    EXPECT_EQ(HelpContent::textsFor("nowhere", true).emptyLine, QStringLiteral("لا توجد تعليمات لهذه الصفحة بعد."));
    EXPECT_EQ(HelpContent::textsFor("nowhere", false).emptyLine, "No instructions for this page yet.");
    EXPECT_EQ(HelpContent::textsFor("home", false).closeTooltip, "Close");
}

TEST(HelpContent, TopicWithoutEnglishTipsShowsArabicOnes)
{
    const HelpTopic topic{"عنوان", "Title", {"أ", "ب"}, {}};
    const HelpTexts t = HelpContent::textsFor(topic, false);
    EXPECT_EQ(t.header, "Help — Title");
    EXPECT_EQ(t.tips, QStringList({"أ", "ب"}));
    // The table's topics must bring their own English tips, so the Arabic fallback shown above
    // stays an exception for incomplete topics.
    for (const auto &[key, each] : HelpContent::topics())
        EXPECT_FALSE(each.tipsEn.isEmpty()) << key.toStdString();
}
