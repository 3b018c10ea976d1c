/*
 * Builds screens through SectionFactory once installSections() has run and checks by object name
 * which one an index gives. It then checks that the count reached through Neighbours follows the
 * accounts in the fixture's store. The wiring is reached through static calls rather than the
 * fixture, so it has to be removed before the store closes.
 */
#include "screens/shell/section_factory.h"
#include "screens/shell/section_wiring.h"
#include "services/app/neighbours.h"
#include "services/notifications/notification_helper_interface.h"
#include "tasks_fixture.h"

#include <memory>

using namespace orlumo;
using orlumo::test::TasksTest;

class SectionWiringTest : public TasksTest {
protected:
    void TearDown() override
    {
        // Comes before the base teardown because that closes the store. The test body has already
        // uninstalled once, so a repeated call must do no harm.
        uninstallSections();
        TasksTest::TearDown();
    }
};

TEST_F(SectionWiringTest, TheDashboardBuildsTheRealScreensAndCountsTheStoresOpenItems)
{
    // This account still owes 500 - 100 = 400; the next has paid 500 of 500, so the expected count
    // is 1.
    addAccount(QStringLiteral("مؤسسة النور"), 500, 100, 10 * day);
    addAccount(QStringLiteral("مسدد"), 500, 500, 10 * day);
    installSections();

    const std::pair<int, const char *> screens[] = {
        {1, "companiesScreen"}, {2, "transactionsScreen"}, {3, "accountsScreen"}, {4, "dueNotificationsScreen"}};
    for (const auto &[index, name] : screens) {
        SectionArgs args;
        args.index = index;
        args.key = sectionKey(index);
        std::unique_ptr<QWidget> section(SectionFactory::create(args));
        EXPECT_EQ(section->objectName(), QString::fromLatin1(name)) << index;
    }
    // The chat rooms, which nobody signed in is asked to sign in for.
    SectionArgs chat;
    chat.index = 8;
    chat.key = sectionKey(8);
    std::unique_ptr<QWidget> rooms(SectionFactory::create(chat));
    EXPECT_EQ(rooms->objectName(), QStringLiteral("publicRoomsScreen"));

    EXPECT_EQ(Neighbours::notificationHelper().getActiveNotificationsCount(), 1);
    uninstallSections();
}
