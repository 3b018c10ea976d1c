// The signed-in user's community record against the stand-in office server: the load and refresh
// rules, what tells the listeners, sign-out, a user switch while a request is under way, and the
// role boxes held by another process.
#include "community_fixture.h"
#include "services/community/user_permissions_service.h"
#include "support/finish_task.h"
#include "support/task_result.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Both names serve as server rows, stored categories and expected values. QStringList compares in
// order, so where a case gives two rows the record must list them in the order they were added:
// passports, then permits.
const QString kPassportsName = QStringLiteral("الجوازات");
const QString kPermitsName = QStringLiteral("الإقامات");

// A record put in the permissions box before the sign-in, as an earlier run would have left it.
// The last field is the origin of the role, later read back as assignedBy.
struct Stored {
    UserRole role;
    QStringList categories;
    const char *by;
};

// One row of the rule table. The owner list, the stored record, the server's role and its
// moderator rows are what the refresh finds; the fields from role onwards are what it must leave
// behind.
struct RuleCase {
    const char *name;
    QStringList owners;
    // nullopt means that nothing is stored for this user, which is not the same as a stored record
    // with the role user: the two differ in how often the listeners are told.
    std::optional<Stored> stored;
    const char *serverRole; // nullptr: the server holds none of its own
    QStringList moderatorRows;
    UserRole role;
    QStringList categories;
    const char *by;
    // Counted over one refresh. In the table it is 1 where the stored role is already the final
    // one, 2 where the role changes or no record existed, and 3 where a new user turns out to be
    // the server's admin. A change of categories alone adds nothing: the moderator who gains a
    // second category expects 1.
    int notifications;
};

class RolesServiceTest : public CommunityTest {};

} // namespace

// The cases run in turn against one service and one server, so each gets its own id and address.
// For each the test sets up owners, server and box, signs the user in, runs one refresh and
// compares the current record with the stored one.
TEST_F(RolesServiceTest, LoadAndRefreshRules)
{
    const QString email = QStringLiteral("sara@office.sa");
    const std::vector<RuleCase> cases = {
        {"owner address differing in case",
         {QStringLiteral("Sara@Office.sa")},
         std::nullopt,
         nullptr,
         {},
         UserRole::user,
         {},
         "system",
         2},
        {"owner with a moderator record",
         {email},
         Stored{UserRole::moderator, {kPassportsName}, "server"},
         nullptr,
         {},
         UserRole::admin,
         {},
         "owner_privileges",
         2},
        {"owner with a user record",
         {email},
         Stored{UserRole::user, {}, "system"},
         nullptr,
         {},
         UserRole::admin,
         {},
         "owner_privileges",
         2},
        {"owner with an admin record of another origin",
         {email},
         Stored{UserRole::admin, {}, "server_sync"},
         nullptr,
         {},
         UserRole::admin,
         {},
         "server_sync",
         1},
        // The server's list names the owner a moderator: the installation's word stands.
        {"owner with moderator rows on the server",
         {email},
         std::nullopt,
         nullptr,
         {kPassportsName},
         UserRole::admin,
         {},
         "owner_privileges",
         2},
        {"new user without moderator rows", {}, std::nullopt, nullptr, {}, UserRole::user, {}, "system", 2},
        {"new user with rows for two categories",
         {},
         std::nullopt,
         nullptr,
         {kPassportsName, kPermitsName},
         UserRole::moderator,
         {kPassportsName, kPermitsName},
         "server",
         2},
        {"server says admin", {}, std::nullopt, "admin", {}, UserRole::admin, {}, "server_sync", 3},
        {"server says admin to a moderator",
         {},
         Stored{UserRole::moderator, {kPassportsName}, "server"},
         "admin",
         {},
         UserRole::admin,
         {},
         "server_sync",
         2},
        // A role copied from the server goes when the server takes it away (made a regular user, or
        // deleted and registered anew).
        {"admin from the server's list, server now says user",
         {},
         Stored{UserRole::admin, {}, "server_sync"},
         "user",
         {},
         UserRole::user,
         {},
         "system",
         2},
        {"server says moderator without rows",
         {},
         Stored{UserRole::user, {}, "system"},
         "moderator",
         {},
         UserRole::user,
         {},
         "system",
         1},
        {"server says moderator to a local admin with rows",
         {},
         Stored{UserRole::admin, {}, "server_sync"},
         "moderator",
         {kPassportsName},
         UserRole::moderator,
         {kPassportsName},
         "server",
         2},
        {"moderator whose rows are gone",
         {},
         Stored{UserRole::moderator, {kPassportsName}, "server"},
         nullptr,
         {},
         UserRole::user,
         {},
         "system",
         2},
        {"moderator named on another machine, by an administrator's id",
         {},
         Stored{UserRole::moderator, {kPassportsName}, "admin-1"},
         nullptr,
         {},
         UserRole::user,
         {},
         "system",
         2},
        {"moderator given one more category on the server",
         {},
         Stored{UserRole::moderator, {kPassportsName}, "server"},
         nullptr,
         {kPassportsName, kPermitsName},
         UserRole::moderator,
         {kPassportsName, kPermitsName},
         "server",
         1},
    };
    // Called once, ahead of the loop: storeRecord() and the box checks work on boxes that are
    // already open, and later cases meet a service that still carries the previous user.
    initialize();
    int n = 0;
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("u%1").arg(++n);
        // One address per case; the owner list names it (or a variant of it) as the case says.
        const QString caseEmail = QStringLiteral("sara%1@office.sa").arg(n);
        QStringList owners;
        for (const QString &o : c.owners)
            owners << QString(o).replace(QStringLiteral("@"), QStringLiteral("%1@").arg(n));
        setOwnerAdmins(owners);
        registerUser(id, caseEmail);
        // A null pointer must be caught here, because it stands for a server that was told nothing
        // about this user's role.
        if (c.serverRole)
            setServerRole(id, QString::fromUtf8(c.serverRole));
        for (const QString &category : c.moderatorRows)
            addModeratorRow(id, category);
        // Stored ahead of the sign-in, so that the load finds the old record instead of making a
        // new one.
        if (c.stored)
            storeRecord(id, c.stored->role, c.stored->categories, QString::fromUtf8(c.stored->by));
        signInLocally(id, caseEmail);
        // Connected after the sign-in, so the count holds what the refresh emits and nothing from
        // the set-up.
        QSignalSpy notified(service.get(), &RoleManagementService::changed);
        refresh();

        const auto record = service->currentUserPermissions();
        // The lines below dereference the record. A failed ASSERT leaves the whole test, so the
        // cases after this one are not run then.
        ASSERT_TRUE(record);
        EXPECT_EQ(record->userId, id);
        EXPECT_EQ(toDebugText(record->role), toDebugText(c.role));
        EXPECT_EQ(record->categories, c.categories);
        EXPECT_EQ(record->assignedBy, QString::fromUtf8(c.by));
        EXPECT_EQ(notified.count(), c.notifications);
        // What is current is what is stored.
        const auto stored = service->permissionsBox().get(id);
        // Comparing with the box catches a refresh that changes the record in memory without
        // saving it, which would bring the old role back at the next start.
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->role, record->role);
        EXPECT_EQ(stored->assignedBy, record->assignedBy);
        // The user is recorded among the registered users at every refresh.
        const kovra::Value entry = service->usersBox().get(id);
        ASSERT_TRUE(entry.isMap());
        EXPECT_EQ(entry.toMap().value("email").toString(), caseEmail);
    }
}

// A server that cannot be reached must not be taken for one whose lists are empty. With a
// reachable server and no rows the same stored moderator falls back to user, as the rule table
// shows; here the role and its category have to survive.
TEST_F(RolesServiceTest, OfflineRefreshKeepsTheRecordAndRecordsTheUser)
{
    initialize();
    registerUser(QStringLiteral("u1"), QStringLiteral("sara@office.sa"));
    storeRecord(QStringLiteral("u1"), UserRole::moderator, {kPassportsName}, QStringLiteral("server"));
    // Cut off after the registration and the stored record are in place, so the refresh is what
    // meets the missing server.
    goOffline();
    signInLocally(QStringLiteral("u1"), QStringLiteral("sara@office.sa"));
    QSignalSpy notified(service.get(), &RoleManagementService::changed);
    refresh();
    ASSERT_TRUE(service->currentUserPermissions());
    EXPECT_EQ(service->currentUserPermissions()->role, UserRole::moderator);
    EXPECT_EQ(service->currentUserPermissions()->categories, QStringList{kPassportsName});
    EXPECT_EQ(notified.count(), 1);
    const kovra::Value entry = service->usersBox().get(QStringLiteral("u1"));
    ASSERT_TRUE(entry.isMap());
    EXPECT_TRUE(entry.toMap().value("isActive").toBool());
    // Exact equality works because the time comes from the test's clock, which must not be
    // advanced between the refresh and this line.
    EXPECT_EQ(entry.toMap().value("lastLogin").toString(), kovra::DateTime::fromQDateTime(clock().now()).toIso8601());
}

TEST_F(RolesServiceTest, StartUpWithNobodySignedInOnlyLoadsCategories)
{
    // The spy has to be connected before initialize() runs, or the signal of the categories' load
    // would be missed.
    QSignalSpy notified(&makeService(), &RoleManagementService::changed);
    initialize();
    EXPECT_EQ(RoleManagementService::instance(), service.get());
    EXPECT_FALSE(service->currentUserPermissions());
    EXPECT_TRUE(service->permissionsBox().isOpen());
    EXPECT_TRUE(service->requestsBox().isOpen());
    // The categories' load tells the listeners; the record's load does not without a user.
    EXPECT_EQ(notified.count(), 1);
    const QFileInfo folder(paths().applicationSupport() + QStringLiteral("/role_cache_v2"));
    EXPECT_TRUE(folder.isDir());
    // Qt keeps permissions in hex digits: 0x7000 for the owner, 0x0700 for the current user,
    // 0x0070 for the group and 0x0007 for others. The mask drops the first digit, so 0x0700 means
    // full access for this user and none for group or others.
    EXPECT_EQ(folder.permissions() & 0x0777, 0x0700) << "the role cache names the office's people";
}

TEST_F(RolesServiceTest, SigningOutDropsTheRecordAndTheNextUserGetsTheirOwn)
{
    // The owner has no role on the server, so the admin role below can come from this list alone.
    setOwnerAdmins({QStringLiteral("owner@office.sa")});
    initialize();
    registerUser(QStringLiteral("owner"), QStringLiteral("owner@office.sa"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    signInLocally(QStringLiteral("owner"), QStringLiteral("owner@office.sa"));
    refresh();
    ASSERT_TRUE(service->isAdmin());

    // Both spies start after the owner's refresh, so each count of one belongs to the sign-out.
    // Screens may listen to either service, and both have to speak.
    QSignalSpy notified(service.get(), &RoleManagementService::changed);
    QSignalSpy woken(&UserPermissionsService::instance(), &UserPermissionsService::changed);
    finishTask(auth->signOut());
    EXPECT_FALSE(service->currentUserPermissions());
    // Without a current record the permission questions answer no; they do not fall back on the
    // last user's role.
    EXPECT_FALSE(service->canManageCategories());
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(woken.count(), 1);

    signInLocally(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    refresh();
    ASSERT_TRUE(service->currentUserPermissions());
    EXPECT_EQ(service->currentUserPermissions()->userId, "clerk");
    EXPECT_FALSE(service->isAdmin());
    // The owner's record stays stored for their next sign-in.
    EXPECT_EQ(service->permissionsBox().get(QStringLiteral("owner"))->role, UserRole::admin);
}

// The refresh is a coroutine that rests while the server answers, and the signed-in user can
// change in that time. What comes back must be applied only if its user is still the current one.
TEST_F(RolesServiceTest, AUserWhoSignsInWhileTheLastOnesRefreshWaitsNeverGetsTheirRole)
{
    initialize();
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    signInLocally(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    // The boss's refresh waits for the server; meanwhile the clerk signs in on this machine.
    const auto bossRefresh = trackTask(service->refreshUserPermissions());
    // Guards the test itself: had the refresh ended already, the switch below would not fall
    // inside the wait and the checks would prove nothing.
    ASSERT_FALSE(bossRefresh->done);
    signInLocally(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    ASSERT_TRUE(waitUntil([&] { return bossRefresh->done; }, 20000));
    EXPECT_FALSE(service->isAdmin());
    // Empty rather than the clerk's, because the clerk has not had a refresh yet. The boss's late
    // answer neither restores the boss nor fills in for the clerk.
    EXPECT_FALSE(service->currentUserPermissions());

    refresh();
    ASSERT_TRUE(service->currentUserPermissions());
    EXPECT_EQ(service->currentUserPermissions()->userId, "clerk");
    EXPECT_EQ(service->currentUserPermissions()->role, UserRole::user);
    // The boss's own answer was not taken for anyone: their stored record is still a user's.
    EXPECT_EQ(service->permissionsBox().get(QStringLiteral("boss"))->role, UserRole::user);
}

namespace {

// Plays the other process from inside this one. flock() ties a lock to the open file description,
// so a lock taken through this descriptor also shuts out the service when it opens the same lock
// file by itself.
class HeldRoleBox : public CommunityTest {
protected:
    // Call it before the service initializes, or the box may be open already. The folder is made
    // here because start-up has not made it yet. A failed ASSERT leaves this helper only, not the
    // test that called it.
    void hold(const QString &box)
    {
        const QString folder = paths().applicationSupport() + QStringLiteral("/role_cache_v2");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The lock file lies beside the box and bears its name, here forum_categories.lock.
        // encodeName() gives the bytes the file system expects, which ::open needs.
        const QByteArray path = QFile::encodeName(folder + u'/' + box + QStringLiteral(".lock"));
        _fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(_fd, 0);
        // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test.
        ASSERT_EQ(::flock(_fd, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the only descriptor drops the lock. Setting it to -1 makes a second call harmless,
    // which TearDown() relies on when a test has released the box itself.
    void release()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }
    void TearDown() override
    {
        release();
        CommunityTest::TearDown();
    }
    int _fd = -1;
};

} // namespace

// Tries come at 0, 200 and 600 ms of the test's clock. The box is freed after the second, so the
// third one, exactly 400 ms later, gets it and start-up carries on to the end.
TEST_F(HeldRoleBox, ABoxFreedBeforeTheFifthTryOpens)
{
    hold(QStringLiteral("forum_categories"));
    makeService();
    const auto started = trackTask(service->initialize());
    // The first try has failed inside the call itself; start-up now rests on the clock.
    EXPECT_FALSE(started->done);
    clock().advance(200); // the second try fails as well; the next wait is 400 ms
    EXPECT_FALSE(started->done);
    release();
    clock().advance(399);
    EXPECT_FALSE(service->categoriesBox());
    clock().advance(1);
    // From here the opening and the remaining start-up take real time, so the test waits for the
    // end instead of moving the clock.
    ASSERT_TRUE(waitUntil([&] { return started->done; }, 20000));
    EXPECT_TRUE(service->categoriesBox().isOpen());
    EXPECT_TRUE(service->requestsBox().isOpen());
    // categories() stays empty when start-up stops at this box, as the next test shows, so a
    // filled list proves that the load ran after the retry.
    EXPECT_EQ(service->categories().size(), 16u);
}

// The waits grow by 200 ms: 200, 400, 600 and 800. The five tries therefore fall at 0, 200, 600,
// 1200 and 2000 ms, and after the last one start-up ends without an error reaching the caller.
TEST_F(HeldRoleBox, ABoxStillHeldAtTheFifthTryEndsStartUpThere)
{
    hold(QStringLiteral("forum_categories"));
    makeService();
    const auto started = trackTask(service->initialize());
    for (const int wait : {200, 400, 600}) {
        clock().advance(wait);
        EXPECT_FALSE(started->done) << wait;
    }
    // One millisecond short of the last wait, to pin its length: start-up must still be waiting
    // here and be over after the next step.
    clock().advance(799);
    EXPECT_FALSE(started->done);
    clock().advance(1);
    EXPECT_TRUE(started->done);
    EXPECT_TRUE(started->error.isEmpty()) << started->error.toStdString();
    // No timer is left, so no sixth try will follow.
    EXPECT_EQ(clock().pendingCount(), 0);
    // The boxes before it opened, the ones after did not; nothing else ran.
    EXPECT_TRUE(service->permissionsBox().isOpen());
    EXPECT_FALSE(service->usersBox());
    EXPECT_TRUE(service->categories().empty());
    // Everything that needs a closed box does nothing.
    signInLocally(QStringLiteral("u1"), QStringLiteral("sara@office.sa"));
    refresh();
    // The permissions box opened before the held one, so a signed-in user still gets a record;
    // creating a category below fails for want of its box.
    EXPECT_TRUE(service->currentUserPermissions());
    EXPECT_FALSE(finishTask(service->createCategory(QStringLiteral("جديد"), QString())));
}
