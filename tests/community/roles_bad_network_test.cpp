// The roles service when the office server is silent, answers garbage or is not there: start-up takes
// the local cache without asking the server, a sign-in's refresh gives the local record at once, and
// what the server has comes when it answers (or the limits end the wait, keeping the local state).
#include "community_fixture.h"
#include "models/user_role.h"
#include "support/finish_task.h"
#include "support/misbehaving_server.h"
#include "utils/http_client.h"

#include <QCoreApplication>

namespace orlumo::test {
namespace {

using Mode = MisbehavingServer::Mode;

class RolesBadNetworkTest : public CommunityTest {
protected:
    bool hasCategory(const QString &name) const
    {
        for (const auto &c : service->categories())
            if (c->name == name)
                return true;
        return false;
    }
    // Ends when the task does; the clock moves a second at a time meanwhile, as the limits need.
    template <typename T> void endOnTheClock(const Started<T> &task)
    {
        for (int i = 0; i < 300 && !task.done(); ++i) {
            waitUntil([&] { return task.done(); }, 5);
            clock().advance(1000);
        }
        ASSERT_TRUE(task.done()) << "the wait on the server never ended";
    }
};

// The stand-in is stopped (SIGSTOP) while the application starts and a remembered user signs in, then
// goes on (SIGCONT): nothing waited for it, and everything catches up once it answers.
TEST_F(RolesBadNetworkTest, AStoppedServerHoldsNothingBackAndIsCaughtUpWithOnceItAnswers)
{
    registerUser(QStringLiteral("mod-1"), QStringLiteral("huda@office.sa"));
    addModeratorRow(QStringLiteral("mod-1"), QStringLiteral("الجوازات"));
    addServerCategory(QStringLiteral("تأشيرات العمل"));
    server.suspend();

    makeService();
    auto local = startTask(service->initializeLocally());
    ASSERT_TRUE(waitUntil([&] { return local.done(); })) << "start-up waited on the server";
    EXPECT_EQ(service->categories().size(), 16u) << "the defaults, from the local cache";
    auto catchUp = startTask(service->catchUpWithServer());

    signInLocally(QStringLiteral("mod-1"), QStringLiteral("huda@office.sa"));
    auto refresh = startTask(service->refreshUserPermissions());
    // The local record counts before the server says anything.
    ASSERT_NE(service->currentUserPermissions(), nullptr);
    EXPECT_EQ(service->currentUserPermissions()->role, UserRole::user);
    QCoreApplication::processEvents();
    EXPECT_FALSE(refresh.done());
    EXPECT_FALSE(catchUp.done());

    server.resume();
    ASSERT_TRUE(waitUntil([&] { return refresh.done() && catchUp.done(); }, 20000));
    EXPECT_TRUE(hasCategory(QStringLiteral("تأشيرات العمل")));
    ASSERT_NE(service->currentUserPermissions(), nullptr);
    EXPECT_EQ(service->currentUserPermissions()->role, UserRole::moderator);
    EXPECT_EQ(service->currentUserPermissions()->categories, QStringList{QStringLiteral("الجوازات")});
}

// Adding a category asks the server twice (the list, then the creation), each within its limit: with the
// stand-in stopped, the administrator is told the wait they had, not one request's limit.
TEST_F(RolesBadNetworkTest, ACategoryAddedWhileTheServerIsStoppedSaysTheWholeWait)
{
    registerUser(QStringLiteral("admin-1"), QStringLiteral("boss@office.sa"));
    setServerRole(QStringLiteral("admin-1"), QStringLiteral("admin"));
    initialize();
    signInLocally(QStringLiteral("admin-1"), QStringLiteral("boss@office.sa"));
    refresh();
    ASSERT_TRUE(service->canManageCategories());
    server.suspend();
    const qint64 startMs = clock().nowMs();
    auto adding = startTask(service->createCategory(QStringLiteral("تأشيرات الزيارة"), QString()));
    endOnTheClock(adding);
    const qint64 waited = clock().nowMs() - startMs;
    server.resume();
    EXPECT_FALSE(adding.value());
    EXPECT_GE(waited, 2 * ApiService::kCommunityLimitMs);
    EXPECT_TRUE(service->lastCategoryErrorIsNoAnswer());
    QStringList fitting;
    for (qint64 seconds = 2 * ApiService::kCommunityLimitMs / 1000; seconds * 1000 <= waited + 500; ++seconds)
        fitting << serverNoAnswerWaitedText(seconds * 1000);
    EXPECT_TRUE(fitting.contains(service->lastCategoryError())) << service->lastCategoryError().toStdString();
}

TEST_F(RolesBadNetworkTest, ABadServerEndsTheWaitsAndKeepsTheLocalRecordAndCategories)
{
    for (const Mode mode : {Mode::Silent, Mode::Garbage, Mode::Refusing}) {
        SCOPED_TRACE(MisbehavingServer::nameOf(mode));
        MisbehavingServer bad(mode);
        settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), bad.url().toString());
        makeService();
        auto local = startTask(service->initializeLocally());
        ASSERT_TRUE(waitUntil([&] { return local.done(); }));
        signInLocally(QStringLiteral("clerk-1"), QStringLiteral("clerk@office.sa"));
        auto refresh = startTask(service->refreshUserPermissions());
        auto catchUp = startTask(service->catchUpWithServer());
        endOnTheClock(refresh);
        endOnTheClock(catchUp);
        EXPECT_EQ(service->categories().size(), 16u);
        ASSERT_NE(service->currentUserPermissions(), nullptr);
        EXPECT_EQ(service->currentUserPermissions()->role, UserRole::user);
        EXPECT_EQ(service->currentUserPermissions()->assignedBy, QStringLiteral("system"));
    }
}

} // namespace
} // namespace orlumo::test
