// The home page's announcements and news come from the tutorial service that start-up creates.
#include "services/app/neighbours.h"
#include "services/tutorials/tutorial_home_feed.h"
#include "state/home_rules.h"
#include "tutorial_fixture.h"

namespace orlumo::test {
namespace {

class TutorialHomeFeedTest : public TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        // The test starts without a tutorial service left by an earlier one in the same process.
        Neighbours::reset();
    }
    void TearDown() override
    {
        // The created service goes while the fixture's client and settings still exist; the base
        // tear-down would take them away first.
        Neighbours::reset();
        TutorialTest::TearDown();
    }
};

// Follows one path from start-up's factory to the lists on the home page: the interface it
// returns, the concrete instance behind it, a change notice, the summaries, and the rules that
// pick announcements and news from them.
TEST_F(TutorialHomeFeedTest, StartUpCreatesTheTutorialServiceTheHomePageReads)
{
    TutorialServiceInterface &created = Neighbours::createTutorialService();
    ASSERT_EQ(&created, Neighbours::tutorials());
    TutorialService *service = TutorialService::instance();
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(created.initialized());
    EXPECT_EQ(created.categories().size(), 16);

    int changes = 0;
    QObject context;
    created.subscribe(&context, [&] { ++changes; });

    const QDateTime now = clock().now();
    // Each item is an hour old by the test's clock, and one page carries the text the summary must
    // repeat.
    auto item = [&](const char *id, const char *category, const QStringList &tags = {}) {
        auto t = tutorial(QString::fromLatin1(id));
        t->category = QString::fromUtf8(category);
        t->tags = tags;
        t->authorId = QString::fromLatin1(id); // one announcement per author
        t->createdAt = kovra::DateTime::fromQDateTime(now.addSecs(-3600));
        t->updatedAt = t->createdAt;
        t->pages.push_back(std::make_shared<TutorialPage>("1", t->title, QStringLiteral("نص الإعلان"), 1));
        return t;
    };
    // Trade, Road works and the Download tag all contain the letters "ad" without being
    // announcements, so matching on a bare fragment would put them in the announced list.
    service->tutorials = {item("ad", "Ads"),
                          item("ar", "إعلانات"),
                          item("trade", "Trade"),
                          item("road", "Road works"),
                          item("download", "Guides", {QStringLiteral("Download")}),
                          item("news", "آخر الأخبار"),
                          item("hidden", "Ads")};
    // Seven items go in and the hidden one must drop out, which leaves the six summaries expected
    // below. Its category is Ads, so it would otherwise also show among the announcements.
    service->tutorials.back()->status = QStringLiteral("hidden");
    emit service->changed();
    EXPECT_EQ(changes, 1);

    const std::vector<TutorialSummary> published = created.publishedTutorials();
    ASSERT_EQ(published.size(), 6u);
    EXPECT_EQ(published[0].pages, QStringList({QStringLiteral("نص الإعلان")}));
    EXPECT_EQ(published[0].createdAt, now.addSecs(-3600));
    QStringList announced;
    for (const auto &t : homeAnnouncements(published, now))
        announced << t.id;
    // Sorted because only the membership is checked here, not the order the rules give.
    announced.sort();
    EXPECT_EQ(announced, QStringList({"ad", "ar"}));
    ASSERT_TRUE(homeNews(published));
    EXPECT_EQ(homeNews(published)->id, "news");

    // The next start-up's service replaces this one.
    Neighbours::reset();
    EXPECT_EQ(TutorialService::instance(), nullptr);
}

} // namespace
} // namespace orlumo::test
