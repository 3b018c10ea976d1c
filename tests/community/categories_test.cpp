// Tutorial categories: the built-in ones offline, the server's copy replacing them, and creating,
// renaming and deleting against the stand-in office server, which decides by its own roles.
#include "community_fixture.h"
#include "services/tutorials/tutorial_service.h"
#include "support/finish_task.h"
#include "utils/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace orlumo;
using namespace orlumo::test;

namespace {

class CategoriesTest : public CommunityTest {
protected:
    // An administrator by the server's own record, signed in here.
    void signInAdmin()
    {
        registerUser(QStringLiteral("admin-1"), QStringLiteral("boss@office.sa"));
        setServerRole(QStringLiteral("admin-1"), QStringLiteral("admin"));
        if (!service)
            initialize();
        signInLocally(QStringLiteral("admin-1"), QStringLiteral("boss@office.sa"));
        refresh();
        ASSERT_TRUE(service->canManageCategories());
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto &c : service->categories())
            out << c->name;
        return out;
    }
    std::shared_ptr<ForumCategory> named(const QString &name) const
    {
        for (const auto &c : service->categories())
            if (c->name == name)
                return c;
        return nullptr;
    }
    bool create(const QString &name, const QString &description = {})
    {
        return finishTask(service->createCategory(name, description), 20000);
    }
};

bool sortedByCodeUnit(const QStringList &names)
{
    return std::is_sorted(names.begin(), names.end(),
                          [](const QString &a, const QString &b) { return QString::compare(a, b) < 0; });
}

} // namespace

TEST_F(CategoriesTest, AFreshInstallationOfflineShowsTheSixteenDefaultsSorted)
{
    goOffline();
    initialize();
    const QStringList shown = names();
    ASSERT_EQ(shown.size(), 16);
    EXPECT_TRUE(sortedByCodeUnit(shown)) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown.first(), QStringLiteral("أساسيات التطبيق"));
    std::set<QString> ids;
    for (const auto &c : service->categories()) {
        ids.insert(c->id);
        EXPECT_EQ(c->createdBy, "system");
        EXPECT_TRUE(c->isActive);
        EXPECT_EQ(c->postCount, 0);
    }
    EXPECT_EQ(ids.size(), 16u);
    EXPECT_EQ(service->getCategoryById(*ids.begin())->id, *ids.begin());

    // A second start adds none again.
    makeService();
    initialize();
    EXPECT_EQ(service->categoriesBox().length(), 16);
    EXPECT_EQ(names(), shown);
}

TEST_F(CategoriesTest, TheServersListReplacesTheCopy)
{
    const qint64 passports = addServerCategory(QStringLiteral("الجوازات"), true, QStringLiteral("خدمات الجوازات"));
    const qint64 faq = addServerCategory(QStringLiteral("FAQ"));
    const qint64 old = addServerCategory(QStringLiteral("قديم"), false);
    QSignalSpy notified(&makeService(), &RoleManagementService::changed);
    initialize();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("FAQ"), QStringLiteral("الجوازات")}));
    EXPECT_EQ(named(QStringLiteral("FAQ"))->id, QString::number(faq));
    EXPECT_EQ(named(QStringLiteral("الجوازات"))->description, QStringLiteral("خدمات الجوازات"));
    EXPECT_EQ(named(QStringLiteral("الجوازات"))->createdBy, "admin-1");
    EXPECT_EQ(named(QStringLiteral("الجوازات"))->id, QString::number(passports));
    // The inactive one is kept in the box, not shown; the defaults are gone.
    EXPECT_EQ(service->categoriesBox().length(), 3);
    EXPECT_FALSE(service->categoriesBox().get(QString::number(old))->isActive);
    EXPECT_FALSE(service->getCategoryById(QString::number(old)));
    // The defaults' load, then the sync's.
    EXPECT_EQ(notified.count(), 2);
}

TEST_F(CategoriesTest, AnEmptyFailingOrUnreadableListChangesNothing)
{
    initialize(); // the server has no categories: the defaults stay
    const QStringList before = names();
    ASSERT_EQ(before.size(), 16);
    QSignalSpy notified(service.get(), &RoleManagementService::changed);

    finishTask(service->syncCategoriesFromServer());
    EXPECT_EQ(names(), before);

    // Rows that cannot be read make no list: the copy is not emptied.
    addServerCategory(QString());
    finishTask(service->syncCategoriesFromServer());
    EXPECT_EQ(names(), before);
    EXPECT_EQ(service->categoriesBox().length(), 16);
    EXPECT_EQ(notified.count(), 0);

    // One readable row among them replaces the copy with that row alone.
    addServerCategory(QStringLiteral("الجوازات"));
    finishTask(service->syncCategoriesFromServer());
    EXPECT_EQ(names(), QStringList{QStringLiteral("الجوازات")});
    EXPECT_EQ(service->categoriesBox().length(), 1);
    EXPECT_EQ(notified.count(), 1);

    goOffline();
    finishTask(service->syncCategoriesFromServer());
    EXPECT_EQ(names(), QStringList{QStringLiteral("الجوازات")});
    EXPECT_EQ(notified.count(), 1);
}

TEST_F(CategoriesTest, CreatingChecksNamesAndExplainsRefusals)
{
    addServerCategory(QStringLiteral("FAQ"));
    signInAdmin();
    const int onServer = serverCategoryCount();

    // An active category of the same name, any case, surrounded by blanks: nothing is sent.
    EXPECT_FALSE(create(QStringLiteral("  faq ")));
    EXPECT_EQ(service->lastCategoryError(), QStringLiteral("اسم القسم موجود مسبقاً"));
    EXPECT_EQ(serverCategoryCount(), onServer);

    // Blanks only: refused before anything, and the last error is cleared.
    EXPECT_FALSE(create(QStringLiteral("   ")));
    EXPECT_EQ(service->lastCategoryError(), "");

    EXPECT_TRUE(create(QStringLiteral(" الجوازات "), QStringLiteral(" خدمات ")));
    EXPECT_EQ(service->lastCategoryError(), "");
    const auto made = named(QStringLiteral("الجوازات"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->description, QStringLiteral("خدمات"));
    EXPECT_EQ(made->createdBy, "admin-1");
    bool numeric = false;
    made->id.toLongLong(&numeric);
    EXPECT_TRUE(numeric) << made->id.toStdString(); // the server's id, from the sync
    // Two saves in a row: the second is a duplicate.
    EXPECT_FALSE(create(QStringLiteral("الجوازات")));
    EXPECT_EQ(service->lastCategoryError(), QStringLiteral("اسم القسم موجود مسبقاً"));
    EXPECT_EQ(serverCategoryCount(), onServer + 1);
}

TEST_F(CategoriesTest, AnInactiveNameCanBeCreatedAgain)
{
    addServerCategory(QStringLiteral("FAQ"), false);
    signInAdmin();
    EXPECT_TRUE(create(QStringLiteral("faq")));
    EXPECT_TRUE(named(QStringLiteral("faq")));
}

TEST_F(CategoriesTest, TheServerRefusesAnAdministratorItDoesNotKnow)
{
    // An owner administrator by this installation's setting, a plain user by the server's record.
    setOwnerAdmins({QStringLiteral("owner@office.sa")});
    registerUser(QStringLiteral("owner"), QStringLiteral("owner@office.sa"));
    initialize();
    signInLocally(QStringLiteral("owner"), QStringLiteral("owner@office.sa"));
    refresh();
    ASSERT_TRUE(service->canManageCategories());
    addServerCategory(QStringLiteral("الجوازات"));
    finishTask(service->syncCategoriesFromServer());
    const QString id = named(QStringLiteral("الجوازات"))->id;

    EXPECT_FALSE(create(QStringLiteral("جديد")));
    EXPECT_EQ(service->lastCategoryError(), QStringLiteral("هذه العملية للمدير فقط (HTTP 403)"));
    EXPECT_FALSE(finishTask(service->updateCategory(id, QStringLiteral("اسم آخر"), QString())));
    EXPECT_FALSE(finishTask(service->deleteCategory(id)));
    EXPECT_EQ(names(), QStringList{QStringLiteral("الجوازات")});
}

TEST_F(CategoriesTest, OnlyAnAdminRecordMayWrite)
{
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    initialize();
    signInLocally(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    refresh();
    const QString id = service->categories().front()->id;
    EXPECT_FALSE(create(QStringLiteral("جديد")));
    EXPECT_EQ(service->lastCategoryError(), "");
    EXPECT_FALSE(finishTask(service->updateCategory(id, QStringLiteral("x"), QString())));
    EXPECT_FALSE(finishTask(service->deleteCategory(id)));
    EXPECT_EQ(service->categories().size(), 16u);
}

TEST_F(CategoriesTest, OfflineWritesFailAndExplainTheCreation)
{
    signInAdmin();
    const QString id = service->categories().front()->id;
    goOffline();
    EXPECT_FALSE(create(QStringLiteral("جديد")));
    // Said as what happened, never as a status the server did not give.
    EXPECT_EQ(service->lastCategoryError(), serverUnreachableText());
    EXPECT_FALSE(finishTask(service->updateCategory(id, QStringLiteral("x"), QString())));
    EXPECT_FALSE(finishTask(service->deleteCategory(id)));
    EXPECT_EQ(service->categories().size(), 16u);
}

TEST_F(CategoriesTest, RenamingAndDeleting)
{
    addServerCategory(QStringLiteral("الجوازات"));
    addServerCategory(QStringLiteral("الإقامات"));
    signInAdmin();
    const QString passports = named(QStringLiteral("الجوازات"))->id;
    const QString permits = named(QStringLiteral("الإقامات"))->id;

    EXPECT_TRUE(
        finishTask(service->updateCategory(passports, QStringLiteral("الجوازات والهجرة"), QStringLiteral("د"))));
    EXPECT_TRUE(named(QStringLiteral("الجوازات والهجرة")));
    EXPECT_FALSE(named(QStringLiteral("الجوازات")));
    EXPECT_EQ(named(QStringLiteral("الجوازات والهجرة"))->id, passports);

    // The server keeps a deleted category as inactive: so does the copy.
    EXPECT_TRUE(finishTask(service->deleteCategory(permits)));
    EXPECT_FALSE(named(QStringLiteral("الإقامات")));
    ASSERT_TRUE(service->categoriesBox().get(permits));
    EXPECT_FALSE(service->categoriesBox().get(permits)->isActive);

    // An id the copy does not hold is not sent.
    EXPECT_FALSE(finishTask(service->updateCategory(QStringLiteral("999"), QStringLiteral("x"), QString())));
    EXPECT_FALSE(finishTask(service->deleteCategory(QStringLiteral("999"))));
}

// Once start-up has made the role service, the tutorials offer its categories, not their built-in names.
TEST_F(CategoriesTest, TheTutorialsOfferTheRoleServicesCategories)
{
    TutorialServiceContext context;
    context.app = &ctx();
    context.engine = engine.get();
    context.api = api.get();
    TutorialService tutorials(context);
    EXPECT_EQ(tutorials.categories(), TutorialService::builtInCategories()) << "before the role service";

    addServerCategory(QStringLiteral("الجوازات"));
    addServerCategory(QStringLiteral("FAQ"));
    signInAdmin();
    EXPECT_EQ(tutorials.categories(), (QStringList{QStringLiteral("FAQ"), QStringLiteral("الجوازات")}));
}
