// Every permission decision for every kind of record, with the edge rows that matter.
#include "services/community/permission_decisions.h"

#include <gtest/gtest.h>

using namespace orlumo;
namespace p = orlumo::permissions;

namespace {

// The moderator record below holds the first category and lacks the second, so each decision can
// be asked inside and outside its rights.
const QString kPassports = QStringLiteral("الجوازات");
const QString kLicences = QStringLiteral("الرخص التجارية");

// The record belongs to "me", the same id the table test asks with. The date and the assigner are
// fixed fillers.
std::shared_ptr<UserPermissions> record(UserRole role, QStringList categories = {})
{
    return std::make_shared<UserPermissions>(QStringLiteral("me"), role, std::move(categories),
                                             kovra::DateTime::fromMilliseconds(0, false), QStringLiteral("system"));
}

// The order matters: nameOf() uses these values as indexes into its list.
enum Who { NoRecord, RegularUser, ModeratorOfPassports, ModeratorOfNothing, Admin };

// NoRecord gives a null pointer, which the decisions receive through get() and must take as a user
// without rights.
std::shared_ptr<UserPermissions> recordOf(Who who)
{
    switch (who) {
    case NoRecord:
        return nullptr;
    case RegularUser:
        return record(UserRole::user);
    case ModeratorOfPassports:
        return record(UserRole::moderator, {kPassports});
    case ModeratorOfNothing:
        return record(UserRole::moderator);
    case Admin:
        return record(UserRole::admin);
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn when a
    // new enumerator has no case.
    return nullptr;
}

// Indexed by the enumerator, so Admin, the fifth, reads names[4]. A new Who needs its text at the
// same position.
const char *nameOf(Who who)
{
    static const char *names[] = {"no record", "user", "moderator of passports", "moderator of nothing", "admin"};
    return names[who];
}

// The mixed case is there for the ownership rows, which spell the same e-mail and name in other
// letter cases.
const std::optional<p::SignedInIdentity> kSignedIn =
    p::SignedInIdentity{QStringLiteral("sara@office.sa"), QStringLiteral("Sara Alotaibi")};

} // namespace

// The six decisions on a tutorial in "الجوازات" written by someone else, asked with the user id "me".
TEST(PermissionDecisions, TableByRecord)
{
    // The rows fill these fields by position, in the order of the expectations in the loop.
    struct Row {
        Who who;
        bool manageCategories, managePassports, manageLicences, approve, manageTutorial, edit, manageComment;
    };
    // The moderator of passports shows how to read a row: it may not manage the category list
    // (false), may manage passports (true) but not licences (false), and the four remaining
    // decisions, all asked about passports, are true. A moderator with no categories gets the same
    // answers as a regular user.
    const std::vector<Row> rows = {
        {NoRecord, false, false, false, false, false, false, false},
        {RegularUser, false, false, false, false, false, false, false},
        {ModeratorOfPassports, false, true, false, true, true, true, true},
        {ModeratorOfNothing, false, false, false, false, false, false, false},
        {Admin, true, true, true, true, true, true, true},
    };
    const std::optional<QString> me = QStringLiteral("me");
    for (const Row &r : rows) {
        // Held for the whole pass, because the decisions get only the raw pointer.
        const auto rec = recordOf(r.who);
        SCOPED_TRACE(nameOf(r.who));
        EXPECT_EQ(p::canManageCategories(rec.get()), r.manageCategories);
        EXPECT_EQ(p::canManageCategory(rec.get(), kPassports), r.managePassports);
        EXPECT_EQ(p::canManageCategory(rec.get(), kLicences), r.manageLicences);
        EXPECT_EQ(p::canApproveTutorial(rec.get(), kPassports), r.approve);
        EXPECT_EQ(p::canManageTutorial(rec.get(), kPassports, me), r.manageTutorial);
        // The author is "other" while the asker is "me", and the signed-in e-mail and name differ
        // from it too, so a true answer can come only from the role, not from ownership.
        EXPECT_EQ(p::canEditTutorial(rec.get(), kPassports, QStringLiteral("other"), me, kSignedIn), r.edit);
        EXPECT_EQ(p::canManageComment(rec.get(), QStringLiteral("other"), kPassports, me), r.manageComment);
        // A moderator's rights end at its own categories.
        if (r.who == ModeratorOfPassports) {
            EXPECT_FALSE(p::canApproveTutorial(rec.get(), kLicences));
            EXPECT_FALSE(p::canManageTutorial(rec.get(), kLicences, me));
            EXPECT_FALSE(p::canEditTutorial(rec.get(), kLicences, QStringLiteral("other"), me, kSignedIn));
            EXPECT_FALSE(p::canManageComment(rec.get(), QStringLiteral("other"), kLicences, me));
        }
    }
}

// A space before or after the name is enough to miss, both through the free function and through
// the record's own method.
TEST(PermissionDecisions, CategoryNamesMatchExactly)
{
    const auto moderator = recordOf(ModeratorOfPassports);
    EXPECT_FALSE(p::canManageCategory(moderator.get(), kPassports + QLatin1Char(' ')));
    EXPECT_FALSE(moderator->canManageCategory(QStringLiteral(" ") + kPassports));
    // An empty name asks whether it moderates anything at all.
    EXPECT_TRUE(p::canManageCategory(moderator.get(), QString()));
    // The temporary record lives until the end of the full expression, so the pointer from get()
    // is valid during the call.
    EXPECT_FALSE(p::canManageCategory(recordOf(ModeratorOfNothing).get(), QString()));
    EXPECT_TRUE(p::canManageCategory(recordOf(Admin).get(), QString()));
    EXPECT_FALSE(p::canManageCategory(recordOf(RegularUser).get(), QString()));
    // Letter case counts.
    const auto latin = record(UserRole::moderator, {QStringLiteral("FAQ")});
    EXPECT_FALSE(latin->canManageCategory(QStringLiteral("faq")));
}

TEST(PermissionDecisions, WithoutAUserIdOnlyApprovalIsOpenToAnAdmin)
{
    const auto admin = recordOf(Admin);
    // A missing id and an id that is present but empty must both count as nobody signed in, even
    // for an admin.
    for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        EXPECT_FALSE(p::canManageTutorial(admin.get(), kPassports, none));
        EXPECT_FALSE(p::canEditTutorial(admin.get(), kPassports, QStringLiteral("other"), none, kSignedIn));
    }
    // Approval takes no user id at all, so the admin role alone decides.
    EXPECT_TRUE(p::canApproveTutorial(admin.get(), kPassports));
}

TEST(PermissionDecisions, OwnershipByIdEmailOrName)
{
    struct Row {
        const char *authorId;
        const char *userId;
        std::optional<p::SignedInIdentity> signedIn;
        bool owner;
    };
    const std::vector<Row> rows = {
        {"me", "me", std::nullopt, true},
        {"  SARA@Office.SA ", "someone-else", kSignedIn, true},
        {"sara alotaibi", "someone-else", kSignedIn, true},
        {"Sara", "someone-else", kSignedIn, false},
        {"sara@office.sa", "someone-else", std::nullopt, false},
        // With an empty e-mail and name only the exact id makes an owner.
        {"", "someone-else", p::SignedInIdentity{}, false},
        {"  ", "someone-else", p::SignedInIdentity{QStringLiteral(" "), QString()}, false},
        // An empty id is nobody's: it does not match a tutorial without an author.
        {"", "", std::nullopt, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(p::isTutorialOwner(QString::fromUtf8(r.authorId), QString::fromUtf8(r.userId), r.signedIn), r.owner)
            << r.authorId << " / " << r.userId;
    }
    // An owner without any record may edit; nobody else without one may.
    EXPECT_TRUE(p::canEditTutorial(nullptr, kPassports, QStringLiteral(" Sara@office.sa"),
                                   QStringLiteral("someone-else"), kSignedIn));
    // Having a record does not help: the author "x" matches neither the id "me" nor the signed-in
    // e-mail or name.
    EXPECT_FALSE(p::canEditTutorial(recordOf(RegularUser).get(), kPassports, QStringLiteral("x"), QStringLiteral("me"),
                                    kSignedIn));
}

// Comments are owned by exact user id; this decision takes no e-mail or name to compare.
TEST(PermissionDecisions, CommentsByTheirAuthor)
{
    const std::optional<QString> me = QStringLiteral("me");
    EXPECT_TRUE(p::canManageComment(nullptr, QStringLiteral("me"), kPassports, me));
    EXPECT_TRUE(p::canManageComment(recordOf(RegularUser).get(), QStringLiteral("me"), kPassports, me));
    EXPECT_FALSE(p::canManageComment(recordOf(RegularUser).get(), QStringLiteral("other"), kPassports, me));
    // A missing or empty user id never matches a comment without an author.
    for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        // Author and user are both empty here, so a plain comparison would make everyone the
        // author of an authorless comment.
        EXPECT_FALSE(p::canManageComment(nullptr, QString(), kPassports, none));
        EXPECT_FALSE(p::canManageComment(recordOf(RegularUser).get(), QString(), kPassports, none));
        // The role still decides for an admin or moderator.
        EXPECT_TRUE(p::canManageComment(recordOf(Admin).get(), QString(), kPassports, none));
        // True because the comment lies in passports, the category this moderator holds.
        EXPECT_TRUE(p::canManageComment(recordOf(ModeratorOfPassports).get(), QString(), kPassports, none));
    }
}
