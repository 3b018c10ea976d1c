// The section's list as a pure function of the service's lists, the tab, the role, the category and
// the search; the counts and texts of the top bar; who may post in a news category.
#include "state/tutorial_list_rules.h"
#include "tutorial_fixture.h"
#include "utils/text.h"

namespace orlumo::test {
namespace {

// Builds tutorials with a chosen category, status and dates, and compares lists by their ids. The
// rules under test take plain lists, so no service or server is started.
class TutorialListRulesTest : public TutorialTest {
protected:
    // The language outlives a single test, and several tests here switch it to English; later
    // tests get Arabic back.
    void TearDown() override
    {
        setCurrentLanguageCode(QStringLiteral("ar"));
        TutorialTest::TearDown();
    }
    // Without a change date the tutorial keeps its creation date as the last change. The title is
    // plain Latin text built from the id, so the Arabic search below cannot match it by accident.
    std::shared_ptr<Tutorial> make(const QString &id, const QString &category, const QString &status,
                                   const char *created, const char *updated = nullptr)
    {
        auto t = tutorial(id, created, status);
        t->category = category;
        t->title = QStringLiteral("Title ") + id;
        if (updated)
            t->updatedAt = at(updated);
        return t;
    }
    // Keeps the list's order, so comparing the result checks the sorting as well as the selection.
    static QStringList ids(const TutorialList &list)
    {
        QStringList out;
        for (const auto &t : list)
            out << t->id;
        return out;
    }
};

// One set of lists serves every case, and only the query differs. An expected list therefore shows
// what that one query keeps, and in which order.
TEST_F(TutorialListRulesTest, ListFollowsTabRoleCategoryAndSearch)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    TutorialLists lists;
    // The creation dates rise down the list, so newest first has to turn it round: p2 before p1.
    // News and the announcement are the newest, and would stand on top if they were not left out.
    lists.published = {make("p1", "الإقامات", "approved", "2026-01-01T09:00:00"),
                       make("p2", "الجوازات", "approved", "2026-01-03T09:00:00"),
                       make("news", "آخر الأخبار", "approved", "2026-01-04T09:00:00"),
                       make("ad", "الإعلانات", "approved", "2026-01-05T09:00:00")};
    // Only p2 gets this author, so the search for "harb" can find it only by ignoring case and
    // looking inside the word.
    lists.published[1]->authorName = QStringLiteral("Salem ALHARBI");
    // The rejected one has the oldest change date but must come first, so status outranks date.
    // The others then follow by last change: 1 March, 2 February, 1 February. All share one
    // creation date, which therefore cannot produce that order.
    lists.mine = {make("m-ok", "الإقامات", "approved", "2026-01-01T09:00:00", "2026-03-01T09:00:00"),
                  make("m-rej", "الإقامات", "rejected", "2026-01-01T09:00:00", "2026-01-02T09:00:00"),
                  make("m-pend", "الجوازات", "pending", "2026-01-01T09:00:00", "2026-02-01T09:00:00"),
                  make("m-news", "أخبار المكتب", "pending", "2026-01-01T09:00:00", "2026-02-02T09:00:00")};
    lists.pending = {make("q1", "الإقامات", "pending", "2026-01-01T09:00:00"),
                     make("q2", "الجوازات", "pending", "2026-01-02T09:00:00"),
                     make("q-ad", "الإعلانات", "pending", "2026-01-03T09:00:00")};
    // The moderator manages a single category, so of the three pending tutorials only q2 is left
    // for that role.
    const auto managesJawazat = [](const QString &c) { return c == QStringLiteral("الجوازات"); };

    // The flags stand for the role and the strings for the page's controls. An empty category or
    // search means no restriction.
    struct Case {
        const char *name;
        QString tab;
        QString filter;
        bool admin, moderator;
        QString category;
        QString search;
        QStringList expected;
    };
    // Two rules are easy to miss. News and announcements leave the general published list but
    // return when their category is selected, and the pending tab falls back to the published list
    // for someone with no role, so no one else's waiting tutorials show.
    const Case cases[] = {
        {"published, all categories: no news, no announcements, newest first",
         "published",
         "all",
         false,
         false,
         "",
         "",
         {"p2", "p1"}},
        {"published, the news category selected", "published", "all", false, false, "آخر الأخبار", "", {"news"}},
        {"published, an announcement category selected", "published", "all", false, false, "الإعلانات", "", {"ad"}},
        {"search is case-blind, inside words, on the author", "published", "all", false, false, "", "harb", {"p2"}},
        {"search never looks at the category", "published", "all", false, false, "", "الجوازات", {}},
        {"mine: rejected first, then by last change; her own news too",
         "mine",
         "all",
         false,
         false,
         "",
         "",
         {"m-rej", "m-ok", "m-news", "m-pend"}},
        {"mine with the pending filter", "mine", "pending", false, false, "", "", {"m-news", "m-pend"}},
        {"mine with the news category", "mine", "all", false, false, "أخبار المكتب", "", {"m-news"}},
        {"pending for an admin: all but announcements", "pending", "all", true, false, "", "", {"q2", "q1"}},
        {"pending for a moderator: only managed categories", "pending", "all", false, true, "", "", {"q2"}},
        {"pending without a role shows the published ones", "pending", "all", false, false, "", "", {"p2", "p1"}},
        {"pending for an admin with the announcement category",
         "pending",
         "all",
         true,
         false,
         "الإعلانات",
         "",
         {"q-ad"}},
    };
    for (const Case &c : cases) {
        TutorialListQuery q;
        q.tab = c.tab;
        q.mineStatusFilter = c.filter;
        q.isAdmin = c.admin;
        q.isModerator = c.moderator;
        q.selectedCategory = c.category;
        q.searchQuery = c.search;
        // Set in every case, also for users without a role, so the pending tab must look at the
        // role flags and not only at this callback.
        q.canManageCategory = managesJawazat;
        EXPECT_EQ(ids(filterTutorials(lists, q)), c.expected) << c.name;
    }
}

// The counts come straight from the lists. The queries afterwards narrow the same data, which
// shows that a badge may well be higher than the number of rows under it.
TEST_F(TutorialListRulesTest, CountsIgnoreEveryFilter)
{
    TutorialLists lists;
    lists.mine = {make("a", "آخر الأخبار", "rejected", "2026-01-01T09:00:00"),
                  make("b", "الإقامات", "rejected", "2026-01-01T09:00:00"),
                  make("c", "الإقامات", "approved", "2026-01-01T09:00:00")};
    lists.pending = {make("q1", "الإقامات", "pending", "2026-01-01T09:00:00"),
                     make("q2", "الجوازات", "pending", "2026-01-01T09:00:00")};
    const TutorialCounts counts = tutorialCounts(lists);
    EXPECT_EQ(counts.mine, 3);
    EXPECT_EQ(counts.rejected, 2); // the news one too
    EXPECT_EQ(counts.pending, 2);
    // Role, category and search keep their defaults, so only the tab and the status filter act.
    TutorialListQuery q;
    q.tab = tutorial_tabs::mine;
    q.mineStatusFilter = QStringLiteral("approved");
    // Three tutorials are hers, but c alone is approved.
    EXPECT_EQ(filterTutorials(lists, q).size(), 1u);
    // A rejected announcement of hers is found under the rejected filter, to be read and sent again.
    q.mineStatusFilter = QStringLiteral("rejected");
    EXPECT_EQ(ids(filterTutorials(lists, q)), (QStringList{"a", "b"}));
}

// Checks the texts in both languages; each group sets its language first, because the functions
// take no language argument.
TEST_F(TutorialListRulesTest, EmptyTextsAndStatusLabels)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(tutorialsEmptyText(tutorial_tabs::mine, QStringLiteral("rejected")), "No rejected tutorials right now");
    EXPECT_EQ(tutorialsEmptyText(tutorial_tabs::mine, QStringLiteral("all")), "No tutorials found");
    // The status filter belongs to the user's own tab. A value left over from there does not
    // change the text of the published tab.
    EXPECT_EQ(tutorialsEmptyText(tutorial_tabs::published, QStringLiteral("rejected")), "No tutorials found");
    EXPECT_EQ(tutorialStatusLabel(QStringLiteral("hidden")), "Hidden");
    // A status without a label of its own is shown as it is, so an unfamiliar value stays readable
    // and does not turn blank.
    EXPECT_EQ(tutorialStatusLabel(QStringLiteral("draft")), "draft");
    setCurrentLanguageCode(QStringLiteral("ar"));
    EXPECT_EQ(tutorialsEmptyText(tutorial_tabs::mine, QStringLiteral("approved")), "لا توجد شروحات معتمدة حالياً");
}

// The two flags are admin, then moderator. Either one opens the news, and categories that are not
// news are open to a plain user.
TEST_F(TutorialListRulesTest, NewsIsForModeratorsAndAdminsAnnouncementsForEveryone)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    const QString news = QStringLiteral("آخر الأخبار");
    const QString ads = QStringLiteral("الإعلانات");
    // This name holds both words. Being an announcement category wins, so a user may post there
    // although news alone would be closed.
    const QString newsAds = QStringLiteral("أخبار وإعلانات");
    EXPECT_FALSE(mayPostInCategory(news, false, false)); // a user
    EXPECT_TRUE(mayPostInCategory(news, false, true));   // a moderator
    EXPECT_TRUE(mayPostInCategory(news, true, false));   // an admin
    EXPECT_TRUE(mayPostInCategory(ads, false, false));
    EXPECT_TRUE(mayPostInCategory(newsAds, false, false)); // an announcement category too
    // No category chosen yet restricts nothing.
    EXPECT_TRUE(mayPostInCategory(QString(), false, false));
    EXPECT_EQ(newTutorialButtonText(ads), "New Announcement");
    EXPECT_EQ(newTutorialButtonText(news), "New News");
    EXPECT_EQ(newTutorialButtonText(QStringLiteral("الإقامات")), "New Tutorial");
}

} // namespace
} // namespace orlumo::test
