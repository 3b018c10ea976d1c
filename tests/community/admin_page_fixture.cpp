/*
 * Answers the administration page's requests from lists held in the fixture and gives tests the
 * means to open the page, press its controls and count what it asked. SetUp fills the lists, signs
 * in an administrator and empties the request record, so later counts start from there. answerFor
 * reads the lists at the moment of each request, so a test that changes one changes the next
 * reply. Widgets are looked at after waiting on build counts and settled, and TearDown waits in
 * the same way before it deletes the page.
 */
#include "admin_page_fixture.h"

#include "screens/community/moderation_requests_screen.h"
#include "screens/community/moderation_requests_tab.h"
#include "screens/community/moderators_tab.h"
#include "screens/community/users_tab.h"
#include "support/finish_task.h"
#include "widgets/snack_message.h"

#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

namespace orlumo::test {

// The id is taken as Json, so a row can carry a number or a string, and SetUp uses both. An
// administrator's role text wins when moderator is set too. The two counts differ in kind on
// purpose of the data: tutorialCount is a number, commentCount a string.
AdminPageTest::Json AdminPageTest::user(const Json &id, const QString &name, const QString &email, bool active,
                                        bool admin, bool moderator)
{
    return Json{{"id", id},
                {"name", name.toStdString()},
                {"email", email.toStdString()},
                {"lastLogin", "2026-12-01 09:30:00"},
                {"isActive", active},
                {"isAdmin", admin},
                {"isModerator", moderator},
                {"role", admin       ? "admin"
                         : moderator ? "moderator"
                                     : "user"},
                {"tutorialCount", 4},
                {"commentCount", "12"}};
}

void AdminPageTest::SetUp()
{
    ShownWindowTest<ScriptedRolesTest>::SetUp();
    // The lists are filled before the service starts, so a request sent during initialize or the
    // permission refresh already finds them.
    categories = Json::array({Json{{"id", 5}, {"name", "الجوازات"}, {"description", "تجديد وإصدار"}, {"is_active", 1}},
                              Json{{"id", 6}, {"name", "العمالة"}, {"description", ""}, {"is_active", 1}},
                              Json{{"id", 9}, {"name", "المرور"}, {"description", "رخص"}, {"is_active", 1}}});
    // The first row has the id and address of the user signed in below. The others cover a numeric
    // id with an address in mixed case, and an inactive moderator.
    users = Json::array({user("admin-1", QStringLiteral("سارة المديرة"), QStringLiteral("boss@office.sa"), true, true),
                         user(7, QStringLiteral("Omar"), QStringLiteral("User@X.com")),
                         user("u-8", QStringLiteral("منى"), QStringLiteral("mona@office.sa"), false, false, true)});
    finishTask(service->initialize(), 20000);
    User u;
    u.id = QStringLiteral("admin-1");
    u.email = QStringLiteral("boss@office.sa");
    u.name = QStringLiteral("سارة");
    // The signed-in user has to be in place before the refresh, which asks for that user's
    // permissions.
    auth->setAuthState(u);
    finishTask(service->refreshUserPermissions(), 20000);
    // A fatal failure here keeps the test body from running, though TearDown still runs.
    ASSERT_TRUE(service->canManageCategories());
    server->seen.clear();
}

void AdminPageTest::TearDown()
{
    // Replies still under way land while the services and the clock they answer to still live.
    for (auto *screen : window()->findChildren<CategoryManagementScreen *>())
        waitUntil([&] { return !screen->rebuildQueued() && settled(screen); }, 20000);
    for (auto *page : window()->findChildren<ModerationRequestsScreen *>())
        waitUntil([&] { return !page->loading(); }, 20000);
    // The condition is never true, so this waits out its whole limit and gives late replies time
    // to arrive.
    waitUntil([] { return false; }, 200);
    // Direct children are enough, since deleting a widget deletes its own children. A recursive
    // list would go on to pointers already freed.
    for (QWidget *child : window()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    flush();
    ShownWindowTest<ScriptedRolesTest>::TearDown();
}

// The first match wins: a GET override from getAnswers, then the POST answers, then the lists by
// action. An action nobody handles gets a 404 with success false.
ScriptedAnswer AdminPageTest::answerFor(const SeenRequest &r)
{
    const QString action = QUrlQuery(r.query).queryItemValue(QStringLiteral("action"));
    auto json = [](const Json &body) {
        return ScriptedAnswer{200, "application/json", QByteArray::fromStdString(body.dump()), {}};
    };
    if (r.method == "GET") {
        // The key is the last part of the path plus the action: a path ending in
        // /tutorial_moderators.php with action=list gives "tutorial_moderators.php?list".
        const QString key = r.path.section(QLatin1Char('/'), -1) + QLatin1Char('?') + action;
        if (getAnswers.contains(key))
            return getAnswers.value(key);
    }
    if (r.method == "POST" && postAnswer)
        return *postAnswer;
    if (r.method == "POST")
        return json(Json{{"success", postsSucceed}, {"message", postsSucceed ? "تم" : "رفض"}});
    // Two files share the action "list". Categories must be tested first, because the next branch
    // takes "list" from whatever file is left and answers with moderators.
    if (action == QLatin1String("list") && r.path.endsWith(QLatin1String("tutorial_categories.php")))
        return json(Json{{"success", true}, {"data", Json{{"categories", categories}}}});
    if (action == QLatin1String("list"))
        return json(Json{{"success", true}, {"data", Json{{"moderators", moderators}}}});
    if (action == QLatin1String("getAllUsers") && usersAnswer)
        return *usersAnswer;
    if (action == QLatin1String("getAllUsers"))
        return json(Json{{"success", true}, {"users", users}});
    if (action == QLatin1String("getUserStats"))
        return json(Json{{"success", true}, {"stats", userStats}});
    if (action == QLatin1String("getPending"))
        return json(Json{{"success", true}, {"requests", requests}});
    if (action == QLatin1String("getStats"))
        return json(Json{{"success", true}, {"stats", requestStats}});
    return ScriptedAnswer{404, "application/json", R"({"success":false})", {}};
}

// A page that shows no administration has no lists to wait for and counts as settled. So does a
// tab not made yet, whose cast gives null; a caller that needs a given tab must check tabContent
// as well.
bool AdminPageTest::settled(CategoryManagementScreen *screen) const
{
    if (!screen->showsAdministration())
        return true;
    // Every tab made so far has its list (a tab is made when it is first looked at).
    auto *moderatorsTab = qobject_cast<ModeratorsTab *>(screen->tabContent(1));
    auto *requestsTab = qobject_cast<ModerationRequestsTab *>(screen->tabContent(2));
    auto *usersTab = qobject_cast<UsersTab *>(screen->tabContent(3));
    return (!moderatorsTab || moderatorsTab->loaded()) && (!requestsTab || requestsTab->loaded()) &&
           (!usersTab || usersTab->loaded());
}

CategoryManagementScreen *AdminPageTest::openPage()
{
    // The window is the parent, which is how TearDown finds the page and deletes it.
    auto *screen = new CategoryManagementScreen({service.get(), api.get(), auth.get()}, window());
    screen->setGeometry(window()->rect());
    screen->show();
    // The category sync after the first frame builds the page a second time.
    EXPECT_TRUE(waitUntil([&] { return screen->builds() >= 2 && settled(screen); }, 20000));
    // The administrator looks at every tab, and stays on the users.
    for (int tab = 1; tab < CategoryManagementScreen::kTabCount; ++tab) {
        screen->setCurrentTab(tab);
        // tabContent is checked too, because settled alone would accept a tab that does not exist
        // yet.
        EXPECT_TRUE(waitUntil([&] { return screen->tabContent(tab) && settled(screen); }, 20000));
    }
    flush();
    return screen;
}

bool AdminPageTest::rebuiltSince(CategoryManagementScreen *screen, int before)
{
    // The caller reads builds() before the action that causes the rebuild: with before at 2, this
    // waits for a count of 3 or more.
    const bool done = waitUntil([&] { return screen->builds() > before && settled(screen); }, 20000);
    flush();
    return done;
}

int AdminPageTest::seenCount(const QString &action) const
{
    int n = 0;
    for (const SeenRequest &r : server->seen)
        n += QUrlQuery(r.query).queryItemValue(QStringLiteral("action")) == action;
    return n;
}

int AdminPageTest::postCount() const
{
    int n = 0;
    for (const SeenRequest &r : server->seen)
        n += r.method == "POST";
    return n;
}

bool AdminPageTest::press(const QString &name)
{
    // Hidden or disabled buttons of the same name are passed over. The loop ends at the first
    // click, as the click may delete other buttons in the list.
    for (QPushButton *b : findAll<QPushButton>(name))
        if (b->isVisible() && b->isEnabled()) {
            b->click();
            flush();
            return true;
        }
    return false;
}

bool AdminPageTest::chooseUserEntry(CategoryManagementScreen *screen, const QString &userId, const QString &value)
{
    // Gives false when the users tab has not been made, or when the card, its menu or the entry is
    // absent. Entries are found by object name.
    QWidget *tab = screen->tabContent(3);
    auto *button = tab ? tab->findChild<QToolButton *>(QStringLiteral("userMenu_") + userId) : nullptr;
    QAction *action = button && button->menu() ? button->menu()->findChild<QAction *>(value) : nullptr;
    if (!action)
        return false;
    action->trigger();
    flush();
    return true;
}

QString AdminPageTest::shownMessage()
{
    SnackHost *host = SnackHost::of(window());
    return host && host->isShowing() ? host->currentText() : QString();
}

} // namespace orlumo::test
