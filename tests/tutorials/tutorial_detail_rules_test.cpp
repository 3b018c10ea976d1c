// The detail view's menu for each kind of user and its comment threads.
#include "screens/tutorials/tutorial_screen_env.h"
#include "state/tutorial_detail_rules.h"
#include "tutorial_fixture.h"
#include "utils/text.h"

namespace orlumo::test {
namespace {

class TutorialDetailRulesTest : public TutorialTest {
protected:
    // The user and the record are copied into the two lambdas, so the environment stays valid
    // after the arguments are gone and gives the same answer at each call.
    static TutorialScreenEnv envFor(std::optional<User> user, std::shared_ptr<const UserPermissions> record)
    {
        TutorialScreenEnv env;
        env.currentUser = [user] { return user; };
        env.permissions = [record] { return record; };
        return env;
    }
    // Builds a permissions record that differs between cases only in role and categories. An empty
    // category list is what the admin record uses.
    static std::shared_ptr<const UserPermissions> role(UserRole r, QStringList categories = {})
    {
        return std::make_shared<UserPermissions>(QStringLiteral("x"), r, categories, kovra::DateTime(),
                                                 QStringLiteral("server"));
    }
    // A comment without a parent starts a thread; with one it is a reply. The author and the text
    // are left at their defaults, as the threading tests look at ids and parents.
    static std::shared_ptr<TutorialComment> comment(const QString &id, const char *created,
                                                    std::optional<QString> parent = std::nullopt)
    {
        auto c = std::make_shared<TutorialComment>();
        c->id = id;
        c->createdAt = at(created);
        c->parentCommentId = parent;
        return c;
    }
    static QStringList values(const TutorialScreenEnv &env, const Tutorial &t)
    {
        const TutorialPermissions p = env.permissionsFor(t);
        QStringList out;
        // A marker is returned in place of an empty list, so a hidden menu cannot be confused with
        // a menu that is shown but has no entries.
        if (!showsManagementMenu(p))
            return {QStringLiteral("(no menu)")};
        for (const auto &e : managementMenu(p, t))
            out << e.value;
        return out;
    }
};

TEST_F(TutorialDetailRulesTest, ManagementMenuForEachUser)
{
    User author;
    author.id = QStringLiteral("u-1");
    author.name = QStringLiteral("Huda");
    author.email = QStringLiteral("huda@office.test");
    User stranger;
    stranger.id = QStringLiteral("u-2");
    // Has an id that matches no tutorial here, so being recognised as the author can come only
    // from the e-mail.
    User byMail;
    byMail.id = QStringLiteral("u-3");
    byMail.email = QStringLiteral("Author@Office.test");
    // Both moderators have the same role and differ only in category. The tutorials tested are in
    // the first one's category, so the second gets no more than a stranger.
    const auto moderatorHere = role(UserRole::moderator, {QStringLiteral("الإقامات")});
    const auto moderatorElsewhere = role(UserRole::moderator, {QStringLiteral("الجوازات")});
    const auto admin = role(UserRole::admin);

    struct Case {
        const char *name;
        std::optional<User> user;
        std::shared_ptr<const UserPermissions> record;
        QString status;
        bool pinned;
        QStringList expected;
    };
    // The table fixes several rules at once. Approve is offered until the tutorial is approved,
    // reject stays even on a rejected one, and pin appears only on an approved one. An author gets
    // edit and delete but no moderation. A record without a signed-in user gives the moderation
    // entries without edit or delete.
    const Case cases[] = {
        {"a stranger without a record", stranger, nullptr, "approved", false, {"(no menu)"}},
        {"the author", author, nullptr, "approved", false, {"edit", "delete"}},
        {"the author by e-mail", byMail, nullptr, "pending", false, {"edit", "delete"}},
        {"a moderator of the category, pending",
         stranger,
         moderatorHere,
         "pending",
         false,
         {"edit", "approve", "reject", "delete"}},
        {"a moderator of the category, approved",
         stranger,
         moderatorHere,
         "approved",
         false,
         {"edit", "reject", "pin", "delete"}},
        {"a moderator of the category, rejected",
         stranger,
         moderatorHere,
         "rejected",
         false,
         {"edit", "approve", "reject", "delete"}},
        {"a moderator of another category", stranger, moderatorElsewhere, "approved", false, {"(no menu)"}},
        {"an admin", stranger, admin, "approved", true, {"edit", "reject", "pin", "delete"}},
        {"an admin record without a signed-in user", std::nullopt, admin, "pending", false, {"approve", "reject"}},
    };
    for (const Case &c : cases) {
        auto t = tutorial(QStringLiteral("t"), "2026-01-01T09:00:00", c.status);
        // The name is turned into a std::string because comparing two char pointers would compare
        // addresses. For that case the author is stored as an e-mail with blanks around it and
        // other capitals, so it matches byMail only if both are ignored.
        t->authorId = c.name == std::string("the author by e-mail") ? QStringLiteral(" author@office.TEST ")
                                                                    : QStringLiteral("u-1");
        t->isPinned = c.pinned;
        EXPECT_EQ(values(envFor(c.user, c.record), *t), c.expected) << c.name;
    }
    // The language is global state, so it is set back to Arabic at the end for the tests that
    // follow.
    setCurrentLanguageCode(QStringLiteral("en"));
    auto pinned = tutorial(QStringLiteral("p"));
    pinned->isPinned = true;
    const auto entries = managementMenu({true, true, true}, *pinned);
    // Index 2 is the pin entry, as in the approved rows above. Its value stays "pin" whether or
    // not the tutorial is pinned; the text is what changes.
    EXPECT_EQ(entries[2].text, "Unpin tutorial");
    setCurrentLanguageCode(QStringLiteral("ar"));
}

TEST_F(TutorialDetailRulesTest, ThreadsOneLevelDeepNewestFirst)
{
    // Newest first, as the service gives them.
    const CommentList all = {comment("r3", "2026-01-01T12:00:00", QStringLiteral("c1")),
                             comment("c2", "2026-01-01T11:00:00"),
                             comment("r2", "2026-01-01T10:30:00", QStringLiteral("c1")),
                             comment("orphan", "2026-01-01T10:20:00", QStringLiteral("gone")),
                             comment("rr", "2026-01-01T10:10:00", QStringLiteral("r2")),
                             comment("r1", "2026-01-01T10:00:00", QStringLiteral("c1")),
                             comment("c1", "2026-01-01T09:00:00")};
    const auto threads = commentThreads(all);
    // Two threads, from c2 and c1. "orphan" and "rr" appear in neither, since a reply is shown
    // only under a comment that starts a thread.
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0].comment->id, "c2");
    EXPECT_TRUE(threads[0].replies.empty());
    EXPECT_EQ(threads[1].comment->id, "c1");
    ASSERT_EQ(threads[1].replies.size(), 3u);
    // Replies keep the newest-first order of the input: r3 at 12:00, r2 at 10:30, r1 at 10:00.
    EXPECT_EQ(threads[1].replies[0]->id, "r3");
    EXPECT_EQ(threads[1].replies[2]->id, "r1");
    // A reply to a comment that is gone falls back to the newest.
    EXPECT_EQ(replyTarget(all, QStringLiteral("gone"))->id, "r3");
    EXPECT_EQ(replyTarget(all, QStringLiteral("c1"))->id, "c1");
    EXPECT_EQ(replyTarget({}, QStringLiteral("c1")), nullptr);
    // Only replies: no thread at all.
    EXPECT_TRUE(commentThreads({all[0], all[2]}).empty());
}

TEST_F(TutorialDetailRulesTest, ReloadCopiesWhatAnEditChanges)
{
    auto shown = tutorial(QStringLiteral("t"));
    shown->viewCount = 7;
    shown->totalRatings = 2;
    shown->averageRating = 4;
    // Differs from the shown tutorial in fields that must be taken over and in fields that must
    // not, so a copy of too much fails as surely as a copy of too little.
    auto fresh = tutorial(QStringLiteral("other-id"), "2026-02-01T09:00:00", QStringLiteral("pending"));
    fresh->title = QStringLiteral("new");
    fresh->authorId = QStringLiteral("someone");
    fresh->viewCount = 99;
    fresh->isPinned = true;
    fresh->pages.push_back(std::make_shared<TutorialPage>("1", "p", "c", 1));
    applyReloadedTutorial(*shown, *fresh);
    // The shown object is changed in place. Its id, author, view count and ratings stay, even
    // though the fetched record has 99 views and another author.
    EXPECT_EQ(shown->id, "t");
    EXPECT_EQ(shown->authorId, "u-1");
    EXPECT_EQ(shown->viewCount, 7);
    EXPECT_EQ(shown->totalRatings, 2);
    EXPECT_EQ(shown->title, "new");
    EXPECT_EQ(shown->status, "pending");
    EXPECT_TRUE(shown->isPinned);
    ASSERT_EQ(shown->pages.size(), 1u);
    EXPECT_NE(shown->pages[0], fresh->pages[0]); // a copy, not the fetched page
    EXPECT_EQ(currentRatingText(*shown), QStringLiteral("التقييم الحالي: 4.0/5 (2 تقييم)"));
    // 13/3 is 4.333..., shown as 4.3. The earlier whole value 4 was shown as 4.0, so there is one
    // decimal in either case.
    shown->averageRating = 13.0 / 3;
    shown->totalRatings = 3;
    EXPECT_EQ(currentRatingText(*shown), QStringLiteral("التقييم الحالي: 4.3/5 (3 تقييم)"));
    EXPECT_EQ(ratingWord(1), QStringLiteral("ضعيف جداً"));
    // 0 stands for no rating chosen and has no word.
    EXPECT_EQ(ratingWord(0), QString());
}

} // namespace
} // namespace orlumo::test
