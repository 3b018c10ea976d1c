/*
 * Exercises the home screen's rules as plain functions, from keyword matching and feed selection
 * to card widths, update text and date converter input. Many checks are tables of inputs and
 * expected results run in a loop. Rules that depend on time take the current moment as an
 * argument, so kNow and tutorial() fix the age of an entry without reading the real clock. The
 * current language is state the tests share: those comparing English interface text run in the
 * English fixture, which sets Arabic again afterwards.
 */
#include "state/home_rules.h"
#include "utils/announcement_keywords.h"
#include "utils/text.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace orlumo;

namespace {

// Ages are counted back from this fixed moment, so the 24-hour limit can be tested to the hour on
// whatever day the tests run.
const QDateTime kNow(QDate(2026, 3, 15), QTime(10, 0));

// A negative createdHoursAgo puts the creation after kNow: -2 gives 12:00 that day. Without
// updatedHoursAgo the update time is left untouched, so the creation time alone decides the latest
// activity. Calls that leave out the author all share "a1", which matters to rules that keep one
// entry per author.
TutorialSummary tutorial(const QString &id, const QString &category, qint64 createdHoursAgo,
                         std::optional<qint64> updatedHoursAgo = {}, const QString &author = QStringLiteral("a1"),
                         QStringList tags = {})
{
    TutorialSummary t;
    t.id = id;
    t.title = QStringLiteral("Title ") + id;
    t.category = category;
    t.tags = std::move(tags);
    t.authorId = author;
    t.authorName = QStringLiteral("Author ") + author;
    t.createdAt = kNow.addSecs(-createdHoursAgo * 3600);
    if (updatedHoursAgo)
        t.updatedAt = kNow.addSecs(-*updatedHoursAgo * 3600);
    return t;
}

// Reduces a result to its ids in their order, so one comparison checks both which entries were
// chosen and how they were sorted.
QStringList ids(const std::vector<TutorialSummary> &list)
{
    QStringList out;
    for (const auto &t : list)
        out << t.id;
    return out;
}

// The language is set through a free function and outlives a test. TearDown runs even after a
// failed assertion, so a test body may switch language itself and the next test still starts from
// Arabic.
class English : public ::testing::Test {
protected:
    void SetUp() override { setCurrentLanguageCode(QStringLiteral("en")); }
    void TearDown() override { setCurrentLanguageCode(QStringLiteral("ar")); }
};

} // namespace

TEST(AnnouncementKeywordsTest, MatchesByKeywordWithShortLatinWordsWhole)
{
    struct Case {
        const char *text;
        bool announcement;
        bool news;
    };
    // "ad" and "ads" count only as whole words, or "upload", "trade" and "adsorb" would become
    // announcements; a hyphen ends a word, so "ad-hoc" matches. Longer Latin keywords still match
    // inside a word, as "newsletter" does for news. Case and outer blanks make no difference, and
    // blank text matches neither list.
    const Case cases[] = {
        {"Announcements", true, false}, {"  ANNOUNCEMENT  ", true, false}, {"ad", true, false},
        {"Ads", true, false},           {"new ads here", true, false},     {"ad-hoc", true, false},
        {"upload", false, false},       {"trade", false, false},           {"download", false, false},
        {"adsorb", false, false},       {"إعلانات الموقع", true, false},   {"اعلان", true, false},
        {"بإعلان", true, false}, // Arabic keywords stay substrings
        {"Latest News", false, true},   {"newsletter", false, true},       {"آخر الأخبار", false, true},
        {"خبر عاجل", false, true},      {"الإقامات", false, false},        {"", false, false},
        {"   ", false, false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(containsAnyKeyword(text, announcementKeywords()), c.announcement) << c.text;
        EXPECT_EQ(containsAnyKeyword(text, newsKeywords()), c.news) << c.text;
    }
    // The category "General" matches nothing, so the tag alone must decide. The same whole-word
    // rule holds for tags: " ADS " counts and "upload" does not.
    EXPECT_TRUE(isAnnouncement(QStringLiteral("General"), {QStringLiteral("x"), QStringLiteral(" ADS ")}));
    EXPECT_FALSE(isAnnouncement(QStringLiteral("General"), {QStringLiteral("upload")}));
    EXPECT_TRUE(isNews(QStringLiteral("الأخبار"), {}));
}

TEST(HomeFeedTest, AnnouncementsAreRecentNewestFirstAndOnePerAuthor)
{
    const std::vector<TutorialSummary> published = {
        tutorial(QStringLiteral("old"), QStringLiteral("Announcements"), 24),             // 24 whole hours: out
        tutorial(QStringLiteral("almost"), QStringLiteral("Announcements"), 23, {}, "b"), // 23 h: in
        tutorial(QStringLiteral("edited"), QStringLiteral("إعلانات"), 72, 1, "c"),        // edited today: in
        tutorial(QStringLiteral("future"), QStringLiteral("ads"), -2, {}, "d"),           // in the future: in
        tutorial(QStringLiteral("a-first"), QStringLiteral("Announcements"), 5, {}, "a"),
        tutorial(QStringLiteral("a-second"), QStringLiteral("Announcements"), 2, {}, "a"), // newer of author a
        tutorial(QStringLiteral("guide"), QStringLiteral("Guides"), 1, {}, "e"),           // not an announcement
        tutorial(QStringLiteral("tagged"), QStringLiteral("Guides"), 3, {}, "f", {QStringLiteral("ad")}),
        tutorial(QStringLiteral("upload"), QStringLiteral("Guides"), 3, {}, "g", {QStringLiteral("upload")}),
        tutorial(QStringLiteral("anon1"), QStringLiteral("ads"), 4, {}, ""),
        tutorial(QStringLiteral("anon2"), QStringLiteral("ads"), 6, {}, ""), // same empty author as anon1
    };
    // The window looks at the latest activity but the order follows creation: "edited" gets in
    // through its update 1 hour ago, yet stands last because it was created 72 hours ago.
    // "a-second" replaces "a-first" although it comes later in the input, so the newest entry of
    // an author wins, not the first one met. An empty author id counts as one author, which drops
    // "anon2".
    EXPECT_EQ(ids(homeAnnouncements(published, kNow)),
              (QStringList{"future", "a-second", "tagged", "anon1", "almost", "edited"}));
}

TEST(HomeFeedTest, NewsIsTheLatestActivityOfAnyAge)
{
    const std::vector<TutorialSummary> published = {
        tutorial(QStringLiteral("n1"), QStringLiteral("News"), 400),
        tutorial(QStringLiteral("n2"), QStringLiteral("Latest News"), 500, 10),
        tutorial(QStringLiteral("n3"), QStringLiteral("Guides"), 1),
    };
    ASSERT_TRUE(homeNews(published));
    // n2 was created before n1 (500 hours against 400) but wins through its update 10 hours ago.
    // There is no 24-hour window here; a list without any news gives no result.
    EXPECT_EQ(homeNews(published)->id, QStringLiteral("n2"));
    EXPECT_FALSE(homeNews({published[2]}));
}

TEST(HomeFeedTest, OwnRecentAnnouncementIsTheNewestActivityOfTheUser)
{
    const std::vector<TutorialSummary> published = {
        tutorial(QStringLiteral("mine-old"), QStringLiteral("Announcements"), 72, 2, "me"),
        tutorial(QStringLiteral("mine-new"), QStringLiteral("Announcements"), 3, {}, "me"),
        tutorial(QStringLiteral("mine-stale"), QStringLiteral("Announcements"), 30, {}, "me"),
        tutorial(QStringLiteral("theirs"), QStringLiteral("Announcements"), 1, {}, "you"),
    };
    // The update 2 hours ago puts "mine-old" ahead of "mine-new", created 3 hours ago. This
    // differs from homeAnnouncements, where creation time sets the order.
    EXPECT_EQ(ownRecentAnnouncement(published, QStringLiteral("me"), kNow)->id, QStringLiteral("mine-old"));
    EXPECT_FALSE(ownRecentAnnouncement(published, QStringLiteral("nobody"), kNow));
}

TEST(HomeFeedTest, BodyIsOneLineCutAfter180)
{
    TutorialSummary t;
    t.description = QStringLiteral("  from the\n description  ");
    EXPECT_EQ(announcementBody(t), QStringLiteral("from the description"));
    // A blank first page counts as no page, so the description is used again. Once the first page
    // has text it replaces the description, and the second page is not added.
    t.pages = {QStringLiteral("   ")};
    EXPECT_EQ(announcementBody(t), QStringLiteral("from the description"));
    t.pages = {QStringLiteral(" first\r\npage \t\t text "), QStringLiteral("second")};
    EXPECT_EQ(announcementBody(t), QStringLiteral("first page text"));

    // The limit is inclusive: 180 characters stay whole, while 181 become the first 180 plus three
    // dots, 183 in all.
    t.pages = {QString(180, u'x')};
    EXPECT_EQ(announcementBody(t), QString(180, u'x'));
    t.pages = {QString(181, u'x')};
    EXPECT_EQ(announcementBody(t), QString(180, u'x') + QStringLiteral("..."));
    // Spaces folded first, so the cut counts the shown text.
    t.pages = {QString(90, u'y') + QStringLiteral("\n\n\n") + QString(89, u'y')};
    // After folding, 90 + 1 + 89 makes exactly 180, so nothing is cut. Counting the raw 182
    // characters would have added the dots.
    EXPECT_EQ(announcementBody(t).size(), 180);
}

TEST_F(English, TickerLinesAndPassTimes)
{
    // An empty list has two meanings, and the first argument tells them apart: still loading, or
    // loaded with nothing recent.
    EXPECT_EQ(tickerMessages(true, {}), QStringList{"Loading announcements..."});
    EXPECT_EQ(tickerMessages(false, {}), QStringList{"No recent announcements in the last 24 hours"});
    TutorialSummary t = tutorial(QStringLiteral("1"), QStringLiteral("ads"), 1);
    t.description = QStringLiteral("Office closed\non Friday");
    EXPECT_EQ(tickerMessages(false, {t}), QStringList{"Title 1 - Author a1: Office closed on Friday"});

    // The expected seconds equal length / 12 rounded to the nearest whole number and held between
    // 7 and 18: 89 / 12 = 7.4 gives 7, 90 / 12 = 7.5 gives 8, and 500 / 12 = 41.7 stops at 18.
    const std::pair<int, int> passes[] = {{0, 7},   {30, 7},  {89, 7},   {90, 8},   {100, 8},
                                          {101, 8}, {102, 9}, {209, 17}, {210, 18}, {500, 18}};
    for (const auto &[length, seconds] : passes)
        EXPECT_EQ(tickerPassSeconds(QString(length, u'a')), seconds) << length;
}

TEST_F(English, CategoriesForPostingAndForMore)
{
    EXPECT_EQ(pickAnnouncementCategory({}), QStringLiteral("Announcements"));
    EXPECT_EQ(pickNewsCategory({}), QStringLiteral("Latest News"));
    const QStringList builtIn{QStringLiteral("الإقامات"), QStringLiteral("الرخص"), QStringLiteral("أخرى")};
    // No other category stands in for announcements: what is posted there must be one.
    EXPECT_EQ(pickAnnouncementCategory(builtIn), QStringLiteral("Announcements"));
    // News, unlike announcements, falls back to the first category on offer when none matches; the
    // default name is used only for an empty list.
    EXPECT_EQ(pickNewsCategory(builtIn), QStringLiteral("الإقامات"));
    // "Upload tips" stands before the real announcement category to prove that the "ad" inside
    // "Upload" does not get it picked.
    const QStringList community{QStringLiteral("Guides"), QStringLiteral("آخر الأخبار"), QStringLiteral("Upload tips"),
                                QStringLiteral("الإعلانات")};
    EXPECT_EQ(pickAnnouncementCategory(community), QStringLiteral("الإعلانات"));
    EXPECT_EQ(pickNewsCategory(community), QStringLiteral("آخر الأخبار"));
}

TEST_F(English, TutorialAge)
{
    // Each pair sits on either side of a change of unit, and parts of a unit are dropped: 3599
    // seconds is 59 minutes, 86399 is 23 hours. Days are the largest unit tested, and the wording
    // stays plural for 1.
    const std::pair<qint64, const char *> cases[] = {
        {30, "Just now"},      {59, "Just now"},        {60, "1 minutes ago"}, {3599, "59 minutes ago"},
        {3600, "1 hours ago"}, {86399, "23 hours ago"}, {86400, "1 days ago"}, {10 * 86400, "10 days ago"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(tutorialAge(kNow.addSecs(-seconds), kNow), QString::fromUtf8(text)) << seconds;
    setCurrentLanguageCode(QStringLiteral("ar"));
    EXPECT_EQ(tutorialAge(kNow.addSecs(-2 * 86400), kNow), QStringLiteral("منذ 2 يوم"));
}

TEST(HomeLayoutTest, CardWidthsBesideAndBelowNineHundredPixels)
{
    // The room of 10000 is too large to limit the result, so these lines show the width rule
    // alone. 900 still belongs to the narrow layout; at 901 the card drops from 860 to 284.
    EXPECT_EQ(statisticsCardWidth(900, 10000), 860);
    EXPECT_EQ(statisticsCardWidth(901, 10000), 284);
    EXPECT_EQ(statisticsCardWidth(1280, 10000), 474);
    EXPECT_EQ(statisticsCardWidth(500, 300), 300);  // never wider than its room
    // Two cards of 474 would fill 948 of the 950 pixels; at 469 they take 938 and leave 12 between
    // them.
    EXPECT_EQ(statisticsCardWidth(1280, 950), 469); // a scroll bar's width less: still two to a row
    EXPECT_EQ(dateValueBoxWidth(1280, 2000), 394);
    EXPECT_EQ(dateValueBoxWidth(759, 600), 600); // compact: the whole row
}

TEST_F(English, UpdateStatusLineAndNotes)
{
    struct Case {
        QJsonObject record;
        const char *line;
        bool ready;
    };
    // A non-empty filePath makes an update ready. A manual install changes the line to the install
    // wording but leaves updateIsReady false, so the text cannot stand in for that check. A
    // missing version leaves a bare "v".
    const Case cases[] = {
        {{{"version", "2.1.0"}}, "Update available v2.1.0", false},
        {{}, "Update available v", false},
        {{{"version", "2.1.0"}, {"filePath", ""}}, "Update available v2.1.0", false},
        {{{"version", "2.1.0"}, {"manual_install_required", true}},
         "Update ready to install v2.1.0. Tap install",
         false},
        {{{"version", "2.1.0"}, {"filePath", "/tmp/setup.exe"}}, "Update ready to install v2.1.0. Tap install", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(updateStatusLine(c.record), QString::fromUtf8(c.line));
        EXPECT_EQ(updateIsReady(c.record), c.ready) << c.line;
    }
    setCurrentLanguageCode(QStringLiteral("ar"));
    EXPECT_EQ(updateStatusLine({{"version", "3"}}), QStringLiteral("حالة التحديث: تحديث جديد متوفر v3"));
    EXPECT_EQ(updateStatusLine({{"version", "3"}, {"filePath", "x"}}),
              QStringLiteral("حالة التحديث: جاهز للتثبيت v3. اضغط تثبيت"));

    // Release notes win when both fields are present; the changelog array is used without them,
    // joined with one entry to a line.
    EXPECT_EQ(updateNotes({{"releaseNotes", "one\ntwo"}, {"changelog", QJsonArray{"x"}}}), QStringLiteral("one\ntwo"));
    EXPECT_EQ(updateNotes({{"changelog", QJsonArray{"one", "two"}}}), QStringLiteral("one\ntwo"));
    EXPECT_EQ(updateNotes({}), QString());
}

TEST(ConverterInputTest, WholeNumbersOnly)
{
    // Outer blanks and a sign are accepted, but the digits must be ASCII, so Arabic-Indic and
    // Persian fives are refused. The last row exceeds the largest qint64, 9223372036854775807, and
    // must give no value rather than a wrapped one.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"5", 5},
        {" 12 ", 12},
        {"+7", 7},
        {"-3", -3},
        {"0", 0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"5a", std::nullopt},
        {"٥", std::nullopt},
        {"۵", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
        {"9999999999999999999", std::nullopt},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(readWholeNumber(QString::fromUtf8(text)), value) << text;
}

TEST(ConverterInputTest, GregorianValuesCarryLikeACalendar)
{
    struct Case {
        qint64 y, m, d;
        QDate expected;
    };
    // Surplus days and months move on into the next unit: 31 February 2026 is 3 days past the
    // 28th, so 3 March. Counting runs backwards too: day 0 is the last day of the month before,
    // and month -11 of 2026 is January 2025. Day 400 passes the 365 days of 2026 and lands on day
    // 35 of 2027, 4 February.
    const Case cases[] = {
        {2026, 2, 31, QDate(2026, 3, 3)},   {2025, 13, 15, QDate(2026, 1, 15)}, {2026, 3, 0, QDate(2026, 2, 28)},
        {2024, 3, 0, QDate(2024, 2, 29)},   {2026, 0, 1, QDate(2025, 12, 1)},   {2026, -11, 1, QDate(2025, 1, 1)},
        {2026, 1, -1, QDate(2025, 12, 30)}, {2026, 1, 400, QDate(2027, 2, 4)},  {2026, 6, 30, QDate(2026, 6, 30)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(carriedGregorianDate(c.y, c.m, c.d), c.expected) << c.y << "/" << c.m << "/" << c.d;
    // Year 0 gives no date, and neither do values far beyond the calendar's reach, which must be
    // refused rather than overflow.
    EXPECT_FALSE(carriedGregorianDate(0, 1, 1));
    EXPECT_FALSE(carriedGregorianDate(999999999999, 1, 1));
    EXPECT_FALSE(carriedGregorianDate(2026, 1, 999999999999));
}

TEST(ConverterInputTest, HijriFormat)
{
    // Single-digit months and days are padded to two digits.
    EXPECT_EQ(formatHijri({1447, 1, 5}), QStringLiteral("1447/01/05"));
    EXPECT_EQ(formatHijri({1400, 12, 30}), QStringLiteral("1400/12/30"));
}
