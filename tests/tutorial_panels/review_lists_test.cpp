// What the panels show, worked out without a window: who sees which tutorials in which view, the
// analytics figures and the readings of a tutorial request.
#include "services/community/permission_decisions.h"
#include "state/tutorial_review_lists.h"
#include "utils/record_dates.h"
#include "utils/text.h"

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

using Json = nlohmann::ordered_json;

// Runs the rules behind the panels on plain data, with no window and no server, through tables
// whose row names appear in the failure messages. Tutorials come from made(); Source passes its
// three lists through the permission rule for a given record, and moderatorVisibleList then picks
// a view and applies the search. The analytics figures and the reading of a request are checked in
// the same way. Several expected texts depend on the current language, which the request test sets
// for itself.
std::shared_ptr<Tutorial> made(const QString &id, const char *created, const QString &category,
                               const QString &status = QStringLiteral("pending"))
{
    auto t = std::make_shared<Tutorial>();
    t->id = id;
    // Title, description and author each put their own word before the id, so a search such as
    // "author a1" can match through one field only.
    t->title = QStringLiteral("Title ") + id;
    t->description = QStringLiteral("about ") + id;
    t->authorName = QStringLiteral("Author ") + id;
    t->category = category;
    t->status = status;
    // The parsed date is used without a check, so every date given here must be a valid ISO text.
    t->createdAt = *parseIsoDateTime(QString::fromLatin1(created));
    return t;
}

// Keeps the order of the list, so comparing ids checks the sorting along with the selection.
QStringList idsOf(const TutorialList &list)
{
    QStringList out;
    for (const auto &t : list)
        out << t->id;
    return out;
}

// The service's three lists as a moderator panel finds them.
struct Source {
    // The dates are out of order on purpose: January, March, February. Newest first must give p2,
    // p3, p1, which is neither the stored order nor its reverse. p3 has no category, for the rule
    // on empty ones.
    TutorialList pending{made("p1", "2026-01-01T09:00:00", QStringLiteral("الإقامات")),
                         made("p2", "2026-03-01T09:00:00", QStringLiteral("الجوازات")),
                         made("p3", "2026-02-01T09:00:00", QString())};
    TutorialList managed{made("a1", "2026-01-05T09:00:00", QStringLiteral("الإقامات"), QStringLiteral("approved")),
                         made("a2", "2026-01-06T09:00:00", QStringLiteral("التأمينات"), QStringLiteral("approved"))};
    TutorialList rejected{made("r1", "2026-01-07T09:00:00", QStringLiteral("الجوازات"), QStringLiteral("rejected"))};

    // Filters the three lists by one and the same rule. A null record is allowed and stands for a
    // user whose permissions are not known; the cases expect it to see nothing.
    ModeratorLists seenBy(const UserPermissions *record) const
    {
        const ManagesCategory manages = [record](const QString &c) {
            return permissions::canManageCategory(record, c);
        };
        return {tutorialsInManagedCategories(pending, manages), tutorialsInManagedCategories(managed, manages),
                tutorialsInManagedCategories(rejected, manages)};
    }
};

// One row of the table: who looks, at which view, with which search text, and the ids expected in
// display order.
struct VisibleCase {
    const char *name;
    std::optional<UserRole> role; // none: no permission record
    QStringList categories;
    QString view;
    QString search;
    QStringList expected;
};

TEST(TutorialReviewListsTest, TheVisibleListFollowsTheRoleTheViewAndTheSearch)
{
    const QString residence = QStringLiteral("الإقامات");
    // The moderator of one category gets p3 before p1, since p3 has no category and is the newer.
    // "p2 " with a trailing blank finds nothing: the text is not trimmed before matching, and no
    // field has a blank after p2. A search made only of blanks counts as no search.
    const VisibleCase cases[] = {
        {"no record sees nothing", std::nullopt, {}, "pending", "", {}},
        {"a plain user sees nothing", UserRole::user, {residence}, "managed", "", {}},
        {"an admin sees every pending one, newest first", UserRole::admin, {}, "pending", "", {"p2", "p3", "p1"}},
        {"an admin's rejected view", UserRole::admin, {}, "rejected", "", {"r1"}},
        {"any other view is the managed one", UserRole::admin, {}, "whatever", "", {"a2", "a1"}},
        {"a moderator: its category and the empty one", UserRole::moderator, {residence}, "pending", "", {"p3", "p1"}},
        {"a moderator without categories: nothing", UserRole::moderator, {}, "pending", "", {}},
        {"a moderator's managed view", UserRole::moderator, {residence}, "managed", "", {"a1"}},
        {"blanks only do not search", UserRole::admin, {}, "pending", "   ", {"p2", "p3", "p1"}},
        {"the search ignores case", UserRole::admin, {}, "pending", "TITLE P2", {"p2"}},
        {"the search reads the author name", UserRole::admin, {}, "managed", "author a1", {"a1"}},
        {"the search reads the description", UserRole::admin, {}, "pending", "ABOUT P", {"p2", "p3", "p1"}},
        {"surrounding blanks count in the match", UserRole::admin, {}, "pending", "p2 ", {}},
    };
    const Source source;
    for (const VisibleCase &c : cases) {
        // The record lives in this optional for the whole turn of the loop, so the pointer passed
        // to seenBy() stays valid. With no role the optional is empty and a null pointer is
        // passed.
        std::optional<UserPermissions> record;
        if (c.role)
            record.emplace(QStringLiteral("u-1"), *c.role, c.categories, kovra::DateTime(), QStringLiteral("system"));
        const ModeratorLists lists = source.seenBy(record ? &*record : nullptr);
        EXPECT_EQ(idsOf(moderatorVisibleList(lists, c.view, c.search)), c.expected) << c.name;
    }
}

TEST(TutorialReviewListsTest, TheCountsOfTheViewsDoNotFollowTheSearch)
{
    const Source source;
    const UserPermissions admin(QStringLiteral("u-1"), UserRole::admin, {}, kovra::DateTime(),
                                QStringLiteral("system"));
    const ModeratorLists lists = source.seenBy(&admin);
    // The search returns a list of its own and leaves the source lists as they were, so the three
    // pending ones are still there to be counted.
    EXPECT_EQ(moderatorVisibleList(lists, QStringLiteral("pending"), QStringLiteral("p2")).size(), 1u);
    // The segment counts are the sizes of the lists before the search.
    EXPECT_EQ(lists.pending.size(), 3u);
    EXPECT_EQ(lists.rejected.size(), 1u);
}

// The average is kept as text with one decimal, the form it is compared in, so no two doubles have
// to be equal. The shares are listed in the order expected from the figures.
struct AnalyticsCase {
    const char *name;
    std::vector<std::tuple<QString, qint64, double, qint64>> tutorials; // category, views, average, ratings
    int total;
    qint64 views;
    qint64 ratings;
    QString average;
    QStringList shares; // "category: text"
};

TEST(TutorialReviewListsTest, TheAnalyticsSumEveryCachedTutorial)
{
    // In the rated case the average is (4.0 + 5.0 + 0.0) / 3 = 3.0: every tutorial weighs the
    // same, and one without ratings pulls it down. Weighting by the number of ratings would give
    // 13 / 3, about 4.3. Two of three tutorials in category a make 66.7%.
    const AnalyticsCase cases[] = {
        {"nothing cached", {}, 0, 0, 0, "0.0", {}},
        {"an unrated tutorial counts in the average",
         {{"a", 10, 4.0, 2}, {"b", 5, 5.0, 1}, {"a", 0, 0.0, 0}},
         3,
         15,
         3,
         "3.0",
         {"a: 2 (66.7%)", "b: 1 (33.3%)"}},
        {"case and trailing blanks make other categories",
         {{"Visa", 1, 0, 0}, {"visa", 1, 0, 0}, {"Visa ", 1, 0, 0}},
         3,
         3,
         0,
         "0.0",
         {"Visa: 1 (33.3%)", "visa: 1 (33.3%)", "Visa : 1 (33.3%)"}},
        {"an empty category is one of its own, in first-seen order",
         {{"", 0, 0, 0}, {"x", 0, 0, 0}, {"", 0, 0, 0}, {"x", 0, 0, 0}},
         4,
         0,
         0,
         "0.0",
         {": 2 (50.0%)", "x: 2 (50.0%)"}},
    };
    for (const AnalyticsCase &c : cases) {
        TutorialList all;
        int n = 0;
        for (const auto &[category, views, average, ratings] : c.tutorials) {
            // All are made as pending and all are expected in the totals, so the figures do not
            // depend on the status.
            auto t = made(QString::number(++n), "2026-01-01T00:00:00", category, QStringLiteral("pending"));
            t->viewCount = views;
            t->averageRating = average;
            t->totalRatings = ratings;
            all.push_back(t);
        }
        const TutorialAnalytics figures = tutorialAnalytics(all);
        EXPECT_EQ(figures.totalTutorials, c.total) << c.name;
        EXPECT_EQ(figures.totalViews, c.views) << c.name;
        EXPECT_EQ(figures.totalRatings, c.ratings) << c.name;
        EXPECT_EQ(QString::number(figures.averageRating, 'f', 1), c.average) << c.name;
        QStringList shares;
        for (const CategoryShare &s : figures.categories)
            shares << s.category + QStringLiteral(": ") + categoryShareText(s);
        // Comparing the whole list checks the order too: the empty category comes first in the
        // last case because it was seen first, though x has the same count.
        EXPECT_EQ(shares, c.shares) << c.name;
    }
}

// An id of 0 is expected wherever no usable id was found, and it goes together with actionable
// being false.
struct RequestCase {
    const char *name;
    const char *json;
    qint64 id;
    bool actionable;
    QString title;
    QString category;
    QString requester;
};

TEST(TutorialReviewListsTest, ARequestWithoutAWholeNumberIdCannotBeActedOn)
{
    // The fallback texts come in the current language, so it must be set before the requests are
    // read for "Untitled request" and the others to match.
    setCurrentLanguageCode(QStringLiteral("en"));
    // Text digits are accepted with blanks around them, so " 7 " gives 7, but 3.5 is not rounded:
    // it gives 0 and no actions. A null title is treated like a missing one, while a number or a
    // boolean is turned into its text, 42 into "42".
    const RequestCase cases[] = {
        {"a number", R"({"id": 12, "title": "Iqama", "category": "Visa", "requester_name": "Sara"})", 12, true, "Iqama",
         "Visa", "Sara"},
        {"digits as text", R"({"id": " 7 "})", 7, true, "Untitled request", "Unspecified", "User"},
        {"no id", R"({"title": "t"})", 0, false, "t", "Unspecified", "User"},
        {"an id of 0", R"({"id": "0"})", 0, false, "Untitled request", "Unspecified", "User"},
        {"an id that is no number", R"({"id": "abc"})", 0, false, "Untitled request", "Unspecified", "User"},
        {"a fraction", R"({"id": 3.5})", 0, false, "Untitled request", "Unspecified", "User"},
        {"a null title", R"({"id": 1, "title": null})", 1, true, "Untitled request", "Unspecified", "User"},
        {"numbers as text forms", R"({"id": 2, "title": 42, "category": true})", 2, true, "42", "true", "User"},
    };
    for (const RequestCase &c : cases) {
        const TutorialRequestCard card = readTutorialRequest(Json::parse(c.json));
        EXPECT_EQ(card.id, c.id) << c.name;
        EXPECT_EQ(card.actionable, c.actionable) << c.name;
        EXPECT_EQ(card.title, c.title) << c.name;
        EXPECT_EQ(card.category, c.category) << c.name;
        EXPECT_EQ(card.requesterName, c.requester) << c.name;
    }
    // Goes on to the Arabic fallback with an empty object, the barest request there can be. This
    // is a plain TEST with no fixture to restore the language, so Arabic stays set afterwards.
    setCurrentLanguageCode(QStringLiteral("ar"));
    EXPECT_EQ(readTutorialRequest(Json::object()).title, QStringLiteral("طلب بدون عنوان"));
}

} // namespace
} // namespace orlumo::test
