// The administration page against the stand-in office server process: who gets in and what the server
// hears from a page that does not let them, the page turning with the role while it is open, and, as
// people at two machines, an administrator making a category, assigning a moderator by e-mail and
// approving a request, after which the moderator's own machine knows its role.
#include "community_fixture.h"
#include "models/tutorial.h"
#include "screens/community/category_management_screen.h"
#include "screens/community/moderation_requests_screen.h"
#include "screens/community/moderation_requests_tab.h"
#include "screens/community/moderators_tab.h"
#include "screens/community/roles_wiring.h"
#include "screens/community/users_tab.h"
#include "screens/settings/settings_screen.h"
#include "support/finish_task.h"
#include "support/shown_window.h"
#include "utils/app_context.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orlumo;
using namespace orlumo::test;
using Json = nlohmann::ordered_json;

namespace {

// Texts looked for in the server's log. The last one includes its file name because the category
// sync also logs action=list, and that request is expected even from a page that admits nobody.
const QStringList kTabRequests = {QStringLiteral("action=getAllUsers"), QStringLiteral("action=getUserStats"),
                                  QStringLiteral("action=getPending"), QStringLiteral("action=getStats"),
                                  QStringLiteral("tutorial_moderators.php action=list")};

// Sets one person's page, in the fixture's window, against a real server process, with room for a
// second machine in other. Tests act through the widgets or the services and then compare the page
// with what the server itself returns.
class AdminStandInTest : public ShownWindowTest<CommunityTest> {
protected:
    void TearDown() override
    {
        // Replies still under way land while the services and the clock they answer to still live.
        for (auto *screen : window()->findChildren<CategoryManagementScreen *>())
            waitUntil([&] { return !screen->rebuildQueued() && (!screen->showsAdministration() || settled(screen)); },
                      20000);
        // The condition never holds, so this is a plain pause of the full limit for replies that
        // no page flag reports.
        waitUntil([] { return false; }, 200);
        // Deleting the direct children takes their descendants along; a recursive list would hold
        // pointers freed on the way.
        for (QWidget *child : window()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
        flush();
        // The second machine shuts its services down before the base fixture is taken down.
        other.reset();
        ShownWindowTest<CommunityTest>::TearDown();
    }

    // Returns as soon as the page is shown, without waiting. Callers that need the lists wait for
    // builds() to reach 2, the build that follows the category sync, and for settled.
    CategoryManagementScreen *openPage()
    {
        auto *screen = new CategoryManagementScreen({service.get(), api.get(), auth.get()}, window());
        screen->setGeometry(window()->rect());
        screen->show();
        return screen;
    }
    // An unmade tab casts to null and counts as ready, so callers waiting for one tab also check
    // tabContent for it. Unlike the build count, this says nothing of a rebuild still queued.
    static bool settled(CategoryManagementScreen *screen)
    {
        // Every tab made so far (a tab is made when it is first looked at) has its list.
        auto *m = qobject_cast<ModeratorsTab *>(screen->tabContent(1));
        auto *r = qobject_cast<ModerationRequestsTab *>(screen->tabContent(2));
        auto *u = qobject_cast<UsersTab *>(screen->tabContent(3));
        return (!m || m->loaded()) && (!r || r->loaded()) && (!u || u->loaded());
    }
    // The server's log lines since mark that ask for a tab's list.
    QStringList tabRequestsSince(qsizetype mark)
    {
        // mark is a log length taken earlier, so the text before it is skipped. Lines are returned
        // whole, which lets a failed comparison print the request that should not have been made.
        QStringList out;
        for (const QString &line : server.log().mid(mark).split(QLatin1Char('\n')))
            for (const QString &request : kTabRequests)
                if (line.contains(request))
                    out << line;
        return out;
    }
    // Clicks the first button of that name that a person could click, then lets the results of the
    // click run. False means no such button was visible and enabled.
    bool press(const QString &name)
    {
        for (QPushButton *b : findAll<QPushButton>(name))
            if (b->isVisible() && b->isEnabled()) {
                b->click();
                flush();
                return true;
            }
        return false;
    }
    // Null when no widget of that name is on show, which tests also use to see that a dialog has
    // closed or a row's button has gone.
    template <typename T> T *visible(const QString &name)
    {
        for (T *w : findAll<T>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // A second machine: its own home, records and roles service, signed in as its user.
    struct Machine {
        // Builds the services in order of need and returns with the user signed in and the
        // permissions fetched. Tests can therefore ask about roles straight after construction.
        Machine(const OfficeServerProcess &server, const User &user)
        {
            // The machine has a clock of its own, held at a set time, so it shares neither time
            // nor records with the fixture's services.
            auto ownClock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 12, 16), QTime(9, 0)));
            ctx = std::make_unique<AppContext>(Paths(dir.path()), std::move(ownClock));
            // The server address and application key are written before the ApiService is built
            // over these settings.
            ctx->settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.officeUrl().toString());
            ctx->settings().setString(QString::fromLatin1(ApiService::applicationKeyKey),
                                      QString::fromLatin1(server.applicationKey()));
            engine = std::make_unique<kovra::KovraImpl>();
            engine->init(ctx->paths().applicationSupport());
            registerCommunityAdapters(*engine);
            pinning = std::make_unique<CertificatePinningService>(*ctx);
            api = std::make_unique<ApiService>(*ctx, *pinning);
            auth = std::make_unique<AuthService>(*ctx);
            // The roles service is handed raw pointers to the four objects made above, so Machine
            // must keep them alive for as long as roles exists.
            roles = std::make_unique<RoleManagementService>(
                RoleManagementService::Env{ctx.get(), engine.get(), api.get(), auth.get()});
            finishTask(roles->initialize(), 20000);
            // Signing in comes before the refresh, which fetches the permissions of whoever is
            // signed in at that moment.
            auth->setAuthState(user);
            finishTask(roles->refreshUserPermissions(), 20000);
        }
        // Tears down in the reverse order of construction, beginning with dispose, so no service
        // outlives one it points to. The context is left to the member destructors, which run
        // after this body.
        ~Machine()
        {
            roles->dispose();
            roles.reset();
            auth.reset();
            api.reset();
            pinning.reset();
            engine.reset();
        }
        // Declared first and so destroyed last: the directory is removed after the context that
        // keeps its records there has gone.
        QTemporaryDir dir;
        std::unique_ptr<AppContext> ctx;
        std::unique_ptr<kovra::KovraImpl> engine;
        std::unique_ptr<CertificatePinningService> pinning;
        std::unique_ptr<ApiService> api;
        std::unique_ptr<AuthService> auth;
        std::unique_ptr<RoleManagementService> roles;
    };
    // Held by the fixture rather than the test body, so TearDown can let late replies land before
    // it goes.
    std::unique_ptr<Machine> other;
};

} // namespace

TEST_F(AdminStandInTest, AnyoneButAnAdministratorSeesTheAccessPageAndNoTabAsksTheServer)
{
    initialize();
    addServerCategory(QStringLiteral("الجوازات"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    registerUser(QStringLiteral("mod"), QStringLiteral("mod@office.sa"));
    // A moderator of one category is tried as well as a plain user, to show that managing a
    // category does not open the page for managing them all.
    addModeratorRow(QStringLiteral("mod"), QStringLiteral("الجوازات"));
    for (const QString &who : {QStringLiteral("clerk"), QStringLiteral("mod")}) {
        signInLocally(who, who + QStringLiteral("@office.sa"));
        refresh();
        ASSERT_FALSE(service->canManageCategories()) << who.toStdString();
        // Taken before the page opens, so that its first requests fall after the mark.
        const qsizetype mark = server.log().size();
        CategoryManagementScreen *screen = openPage();
        // The category sync after opening still runs, and its reload builds the page again.
        ASSERT_TRUE(waitUntil([&] { return screen->builds() >= 2; }, 20000)) << who.toStdString();
        flush();
        EXPECT_FALSE(screen->showsAdministration());
        EXPECT_TRUE(find<QLabel>(QStringLiteral("deniedHeading")));
        EXPECT_EQ(screen->tabContent(0), nullptr);
        // The sync request must be in the log. Without it, the empty list checked next could
        // simply mean that the page had asked for nothing yet.
        EXPECT_TRUE(server.log().mid(mark).contains(QStringLiteral("tutorial_categories.php action=list")));
        EXPECT_EQ(tabRequestsSince(mark), QStringList()) << who.toStdString();
        // Deleted before the next person signs in, so that the next round finds the heading of its
        // own page and not this one's.
        delete screen;
        flush();
    }
}

TEST_F(AdminStandInTest, ThePageTurnsWithTheRoleWhileItIsOpen)
{
    initialize();
    registerUser(QStringLiteral("lina"), QStringLiteral("lina@office.sa"));
    signInLocally(QStringLiteral("lina"), QStringLiteral("lina@office.sa"));
    refresh();
    CategoryManagementScreen *screen = openPage();
    flush();
    ASSERT_FALSE(screen->showsAdministration());
    // The mark is set while the page is still closed to her, so the tab requests counted below
    // belong to the admission.
    const qsizetype mark = server.log().size();

    // The role is changed on the server alone. The page can learn of it only through the refresh
    // that follows.
    setServerRole(QStringLiteral("lina"), QStringLiteral("admin"));
    refresh();
    flush();
    EXPECT_TRUE(screen->showsAdministration()) << "the page turned without being reopened";
    EXPECT_TRUE(waitUntil([&] { return settled(screen); }, 20000));
    EXPECT_FALSE(tabRequestsSince(mark).isEmpty()) << "the tabs ask for their lists once admitted";

    // The server takes the role away: the role this device copied from it goes too.
    setServerRole(QStringLiteral("lina"), QStringLiteral("user"));
    refresh();
    flush();
    EXPECT_FALSE(screen->showsAdministration()) << "and back when the role is lost";
    EXPECT_TRUE(find<QLabel>(QStringLiteral("deniedHeading")));
    // A new mark, since the log already holds the requests made while she was admitted. The
    // refresh after it must not make the closed page ask for user statistics.
    const qsizetype after = server.log().size();
    refresh();
    flush();
    EXPECT_EQ(tabRequestsSince(after).filter(QStringLiteral("getUserStats")), QStringList());
}

TEST_F(AdminStandInTest, TheSettingsRowOpensThePage)
{
    initialize();
    installRoles();
    // installRoles fills the hook that the settings screen calls. The test calls the same hook,
    // then checks that uninstallRoles empties it again.
    ASSERT_TRUE(SettingsScreen::seams().openCategoryManagement);
    RoleManagementService *before = RoleManagementService::instance();
    (void)before;
    SettingsScreen::seams().openCategoryManagement(window());
    flush();
    // The hook returns no page, so the screen is looked up by object name.
    auto *screen = find<CategoryManagementScreen>(QStringLiteral("categoryManagementScreen"));
    EXPECT_TRUE(screen && screen->isVisible());
    uninstallRoles();
    EXPECT_FALSE(SettingsScreen::seams().openCategoryManagement);
}

TEST_F(AdminStandInTest, AsPeopleAtTwoMachinesAnAdministratorMakesAModerator)
{
    initialize();
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("سارة"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    registerUser(QStringLiteral("mona"), QStringLiteral("mona@office.sa"), QStringLiteral("منى"));
    addServerCategory(QStringLiteral("الجوازات"));

    // Mona, at her machine, asks to moderate the passports category.
    User mona;
    mona.id = QStringLiteral("mona");
    mona.email = QStringLiteral("mona@office.sa");
    mona.name = QStringLiteral("منى");
    // Her machine is signed in while she is still a plain user, so its stored permissions are out
    // of date once the administrator acts, until the refresh at the end.
    other = std::make_unique<Machine>(server, mona);
    ASSERT_FALSE(other->roles->canManageCategory(QStringLiteral("الجوازات")));
    // Synced while the server holds a single category. The first entry is therefore the passports
    // category, whose id her request uses further down.
    finishTask(other->roles->syncCategoriesFromServer(), 20000);
    const auto passports = other->roles->categories();
    ASSERT_FALSE(passports.empty());

    // The administrator at hers.
    signInLocally(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("سارة"));
    refresh();
    ASSERT_TRUE(service->canManageCategories());
    // The count label is compared with English text below, so the language is set before the page
    // is built.
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    ASSERT_TRUE(waitUntil([&] { return screen->builds() >= 2 && settled(screen); }, 20000));
    flush();

    // A new category through its dialog.
    ASSERT_TRUE(press(QStringLiteral("addCategoryButton")));
    // The spaces around the name are deliberate: the category is looked up afterwards as
    // "Traffic", without them.
    visible<QLineEdit>(QStringLiteral("categoryNameField"))->setText(QStringLiteral("  Traffic  "));
    visible<QPlainTextEdit>(QStringLiteral("categoryDescriptionField"))->setPlainText(QStringLiteral("Licences"));
    ASSERT_TRUE(press(QStringLiteral("categoryAddConfirm")));
    // The dialog's field going out of sight is the sign that the save was accepted, after which
    // the service's own list is read.
    ASSERT_TRUE(waitUntil([&] { return !visible<QLineEdit>(QStringLiteral("categoryNameField")); }, 20000));
    std::shared_ptr<ForumCategory> traffic;
    for (const auto &c : service->categories())
        if (c->name == QLatin1String("Traffic"))
            traffic = c;
    ASSERT_TRUE(traffic) << "made on the server and synced back";
    EXPECT_EQ(traffic->description, QStringLiteral("Licences"));
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }, 20000));
    flush();
    // Passports, added at the start, and Traffic make two.
    EXPECT_EQ(find<QLabel>(QStringLiteral("categoriesCount"))->text(), QStringLiteral("Total categories: 2"));

    // Mona moderates it, found by her address typed carelessly.
    screen->setCurrentTab(1);
    ASSERT_TRUE(press(QStringLiteral("addModeratorButton")));
    visible<QLineEdit>(QStringLiteral("moderatorEmailField"))->setText(QStringLiteral(" MONA@Office.sa "));
    // The tick box carries the category id in its name, so the id the server gave the new category
    // is needed here.
    visible<QCheckBox>(QStringLiteral("categoryTick_") + traffic->id)->setChecked(true);
    ASSERT_TRUE(press(QStringLiteral("moderatorAssignConfirm")));
    // Asks the server afresh at each try, so the wait ends when the assignment is stored there and
    // not merely when the dialog has closed.
    ASSERT_TRUE(waitUntil([&] { return finishTask(api->getTutorialModerators()).size() == 1; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }, 20000));

    // Her request for the passports category, approved on the full requests page.
    ASSERT_TRUE(finishTask(
        other->roles->submitModerationRequest(QStringLiteral("I know the passports work"), {passports.front()->id})));
    // Opened after her request was sent, so its first load should bring exactly that one request.
    auto *full = new ModerationRequestsScreen(service.get(), window());
    pushPage(screen, full);
    ASSERT_TRUE(waitUntil([&] { return !full->loading() && full->requests().size() == 1; }, 20000));
    flush();
    ASSERT_TRUE(press(QStringLiteral("approveRequest")));
    ASSERT_TRUE(press(QStringLiteral("approveConfirm")));
    // An approved request leaves the pending list. The empty list after loading shows that the
    // page has fetched the server's state again.
    ASSERT_TRUE(waitUntil([&] { return !full->loading() && full->requests().isEmpty(); }, 20000));

    // At her next refresh Mona's machine knows both categories are hers to moderate.
    finishTask(other->roles->refreshUserPermissions(), 20000);
    // Checked for presence first, because the next line reads through it.
    ASSERT_TRUE(other->roles->currentUserPermissions());
    EXPECT_EQ(other->roles->currentUserPermissions()->role, UserRole::moderator);
    // Traffic came from the assignment by e-mail and passports from the approved request: the two
    // ways must add up, not replace each other.
    EXPECT_TRUE(other->roles->canManageCategory(QStringLiteral("Traffic")));
    EXPECT_TRUE(other->roles->canManageCategory(QStringLiteral("الجوازات")));
}

// Three people at three machines and one office server: the administrator names a moderator by e-mail,
// a colleague posts tutorials, the moderator reviews those of her category only, loses the right when
// the administrator removes her, and the colleague, once banned, is refused and told why, once.
TEST_F(AdminStandInTest, AsPeopleAtThreeMachinesANamedModeratorModeratesAndABanStops)
{
    initialize();
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("سارة"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    registerUser(QStringLiteral("mona"), QStringLiteral("mona@office.sa"), QStringLiteral("منى"));
    registerUser(QStringLiteral("rami"), QStringLiteral("rami@office.sa"), QStringLiteral("رامي"));
    addServerCategory(QStringLiteral("الجوازات"));
    addServerCategory(QStringLiteral("المرور"));
    const auto person = [](const char *id, const char *name) {
        User u;
        u.id = QString::fromLatin1(id);
        u.email = u.id + QStringLiteral("@office.sa");
        u.name = QString::fromUtf8(name);
        return u;
    };
    // Mona's machine sits in the fixture and goes in TearDown. Rami's is a local and goes when the
    // test body ends, so his calls must be finished by then.
    other = std::make_unique<Machine>(server, person("mona", "منى"));
    Machine &mona = *other;
    Machine rami(server, person("rami", "رامي"));
    // Posts as Rami from his own machine whatever the category, and returns the server's reply so
    // that callers can check for success or refusal.
    const auto post = [&](const QString &title, const QString &category) {
        auto t = std::make_shared<Tutorial>();
        t->title = title;
        t->category = category;
        t->authorId = QStringLiteral("rami");
        t->authorName = QStringLiteral("رامي");
        return finishTask(rami.api->createTutorial(t), 20000);
    };
    // Titles waiting for review as the machine's signed-in user sees them. A failed request gives
    // an empty list just as an empty queue does, so an empty result means she is shown nothing,
    // whatever the cause.
    const auto pendingFor = [](Machine &m) {
        QStringList titles;
        const auto listed =
            finishTask(m.api->getPendingTutorials(m.auth->currentUser()->id, QStringLiteral("pending")), 20000);
        for (const auto &t : listed.value_or(ApiService::Tutorials()))
            titles << t->title;
        return titles;
    };
    // Searches Rami's own tutorials by title, pending ones included, so it finds ids that Mona's
    // list would not show her. An empty string means no such title.
    const auto idOf = [&](Machine &m, const QString &title) {
        const auto listed = finishTask(m.api->getMyTutorials(QStringLiteral("rami")), 20000);
        for (const auto &t : listed.value_or(ApiService::Tutorials()))
            if (t->title == title)
                return t->id;
        return QString();
    };

    // The administrator names Mona moderator of the passports category, by her address.
    signInLocally(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("سارة"));
    refresh();
    ASSERT_TRUE(service->canManageCategories());
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    ASSERT_TRUE(waitUntil([&] { return screen->builds() >= 2 && settled(screen); }, 20000));
    flush();
    // Stays null if the sync did not bring the category, and the assertion after the loop stops
    // the test before its id is used.
    std::shared_ptr<ForumCategory> passports;
    for (const auto &c : service->categories())
        if (c->name == QStringLiteral("الجوازات"))
            passports = c;
    ASSERT_TRUE(passports);
    screen->setCurrentTab(1);
    ASSERT_TRUE(press(QStringLiteral("addModeratorButton")));
    visible<QLineEdit>(QStringLiteral("moderatorEmailField"))->setText(QStringLiteral("Mona@office.sa"));
    visible<QCheckBox>(QStringLiteral("categoryTick_") + passports->id)->setChecked(true);
    ASSERT_TRUE(press(QStringLiteral("moderatorAssignConfirm")));
    // Waits for the server to hold the row, since the posts and reviews below depend on the
    // server's view of her role.
    ASSERT_TRUE(waitUntil([&] { return finishTask(api->getTutorialModerators()).size() == 1; }, 20000));

    // Rami posts one tutorial in her category and one in another; both wait for review.
    ASSERT_TRUE(post(QStringLiteral("Passport renewal"), QStringLiteral("الجوازات")).success);
    ASSERT_TRUE(post(QStringLiteral("Licence plates"), QStringLiteral("المرور")).success);

    // Mona's machine knows her category, and she sees and approves only its tutorial.
    finishTask(mona.roles->refreshUserPermissions(), 20000);
    // The assignment covered passports alone, so the second category must stay closed to her.
    EXPECT_TRUE(mona.roles->canManageCategory(QStringLiteral("الجوازات")));
    EXPECT_FALSE(mona.roles->canManageCategory(QStringLiteral("المرور")));
    // Two tutorials are pending on the server; the list must contain just the one in her category.
    EXPECT_EQ(pendingFor(mona), QStringList{QStringLiteral("Passport renewal")});
    const QString renewal = idOf(rami, QStringLiteral("Passport renewal"));
    const QString plates = idOf(rami, QStringLiteral("Licence plates"));
    EXPECT_TRUE(
        finishTask(mona.api->moderateTutorial(QStringLiteral("approve"), renewal, QStringLiteral("mona")), 20000));
    // The id is a real pending tutorial, so the refusal is about the category and not about a
    // missing record.
    EXPECT_FALSE(
        finishTask(mona.api->moderateTutorial(QStringLiteral("approve"), plates, QStringLiteral("mona")), 20000));
    // The first fetch proves that there is a tutorial to read; the second reads its status. Rami's
    // machine does the asking, so the approval is seen by the author too.
    ASSERT_TRUE(finishTask(rami.api->getTutorial(renewal), 20000));
    EXPECT_EQ(finishTask(rami.api->getTutorial(renewal), 20000)->status, QStringLiteral("approved"));

    // The administrator removes her; the server takes the right away, and so does her machine.
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }, 20000));
    flush();
    // The remove button belongs to a card that appears once the moderators tab has its list, so
    // the button itself is waited for before it is clicked.
    ASSERT_TRUE(waitUntil([&] { return bool(visible<QToolButton>(QStringLiteral("removeModerator_mona"))); }, 20000));
    visible<QToolButton>(QStringLiteral("removeModerator_mona"))->click();
    flush();
    ASSERT_TRUE(press(QStringLiteral("removeModeratorConfirm")));
    ASSERT_TRUE(waitUntil([&] { return finishTask(api->getTutorialModerators()).isEmpty(); }, 20000));
    // A fresh tutorial in her former category gives her something she could have reviewed an hour
    // of work earlier, before the removal.
    ASSERT_TRUE(post(QStringLiteral("Passport fees"), QStringLiteral("الجوازات")).success);
    // Both checks run before her machine refreshes. It still holds the old permissions, so the
    // refusal has to come from the server.
    EXPECT_EQ(pendingFor(mona), QStringList());
    EXPECT_FALSE(
        finishTask(mona.api->moderateTutorial(QStringLiteral("approve"), idOf(rami, QStringLiteral("Passport fees")),
                                              QStringLiteral("mona")),
                   20000));
    // Only now does her machine learn of the removal and drop the category.
    finishTask(mona.roles->refreshUserPermissions(), 20000);
    EXPECT_FALSE(mona.roles->canManageCategory(QStringLiteral("الجوازات")));

    // The administrator bans Rami from the users tab, typing a reason.
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }, 20000));
    screen->setCurrentTab(3);
    ASSERT_TRUE(waitUntil([&] { return screen->tabContent(3) && settled(screen); }, 20000));
    flush();
    QWidget *usersTab = screen->tabContent(3);
    auto *menu = usersTab->findChild<QToolButton *>(QStringLiteral("userMenu_rami"));
    ASSERT_TRUE(menu && menu->menu());
    // Entries of the user menu are found by object name, here the name of the action and not its
    // translated text.
    menu->menu()->findChild<QAction *>(QStringLiteral("ban"))->trigger();
    flush();
    // The keys go to whatever has the focus, so this also checks that the dialog put the cursor in
    // the reason field by itself.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("spam in the comments"));
    EXPECT_EQ(visible<QPlainTextEdit>(QStringLiteral("banReasonField"))->toPlainText(),
              QStringLiteral("spam in the comments"));
    ASSERT_TRUE(press(QStringLiteral("userActionConfirm")));
    // The log line shows that the ban was requested. Whether it holds is tested next, by posting
    // until a post is refused.
    ASSERT_TRUE(waitUntil([&] { return server.log().contains(QStringLiteral("action=banUser")); }, 20000));

    // His next requests are refused, and his machine tells him why, once.
    ASSERT_TRUE(
        waitUntil([&] { return !post(QStringLiteral("After the ban"), QStringLiteral("المرور")).success; }, 20000));
    // A different endpoint from the tutorials, called directly to read the raw reply: the ban must
    // apply there too, and the reason typed by the administrator must come back in the body.
    const HttpReply chat = finishTask(rami.api->_post(rami.api->endpoint(QStringLiteral("chat/get_public_rooms.php")),
                                                      QStringLiteral(R"({"user_id": "rami"})")),
                                      20000);
    EXPECT_TRUE(QString::fromUtf8(chat.body).contains(QStringLiteral("spam in the comments")))
        << chat.body.toStdString();
    // The spy is attached before the refreshes, so it catches the first notice. Two refreshes with
    // a count of one show that the second stays silent.
    QSignalSpy told(rami.roles.get(), &RoleManagementService::accountStopped);
    finishTask(rami.roles->refreshUserPermissions(), 20000);
    finishTask(rami.roles->refreshUserPermissions(), 20000);
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.front().front().toString(), RoleManagementService::accountStoppedText());
}

// Two administrators at two machines, each with the page in her own window, and the person concerned at
// a third, against one office server: a request one administrator rejected cannot be granted by the
// other from a page opened earlier; a category renamed under its moderator keeps her; activating a
// banned person is refused and says so; and a deletion after a ban keeps her out for good and takes her
// pending request with her. After each step, what every window shows after its next refresh agrees with
// what the server holds.
TEST_F(AdminStandInTest, AsTwoAdministratorsAndThePersonConcernedEveryActionDoesWhatItSays)
{
    initialize();
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("سارة"));
    registerUser(QStringLiteral("deputy"), QStringLiteral("deputy@office.sa"), QStringLiteral("خالد"));
    registerUser(QStringLiteral("mona"), QStringLiteral("mona@office.sa"), QStringLiteral("منى"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    setServerRole(QStringLiteral("deputy"), QStringLiteral("admin"));
    const qint64 passportsId = addServerCategory(QStringLiteral("الجوازات"));
    // The server gives the id as a number, while assignments, requests and widget names use it as
    // text.
    const QString passports = QString::number(passportsId);
    const auto person = [](const char *id, const char *name) {
        User u;
        u.id = QString::fromLatin1(id);
        u.email = u.id + QStringLiteral("@office.sa");
        u.name = QString::fromUtf8(name);
        return u;
    };
    // Declared before the deputy's window further down. Locals are destroyed in reverse, so the
    // window and its pages go first, while the services they use still exist.
    Machine deputy(server, person("deputy", "خالد"));
    ASSERT_TRUE(deputy.roles->canManageCategories());
    other = std::make_unique<Machine>(server, person("mona", "منى"));
    Machine &mona = *other;
    signInLocally(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("سارة"));
    refresh();
    // Brings the category into the boss's service before any of her pages is opened.
    finishTask(service->syncCategoriesFromServer(), 20000);
    ASSERT_TRUE(service->canManageCategories());
    // Asks the server each time and gives one "user:category" text per row, such as
    // "mona:الجوازات". One comparison then covers both who moderates and under which category
    // name.
    const auto serverModerators = [&] {
        QStringList rows;
        for (const Json &row : finishTask(api->getTutorialModerators()))
            rows << QString::fromStdString(row["user_id"].get<std::string>() + ":" +
                                           row["category_name"].get<std::string>());
        return rows;
    };
    // Her row as the server has it now, or a null value once she is no longer listed, which is how
    // the deletion is recognised in step 4.
    const auto monaRow = [&] {
        for (const Json &row : finishTask(api->getAllUsers()))
            if (row["id"] == "mona")
                return row;
        return Json();
    };

    // The deputy's own window, beside the boss's.
    QWidget deputyWindow;
    deputyWindow.resize(1000, 760);
    deputyWindow.show();
    // Searches one window only. Both administrators have buttons of the same name on show, and a
    // click must land in the right person's window.
    const auto pressIn = [&](QWidget *within, const QString &name) {
        for (QPushButton *b : within->findChildren<QPushButton *>(name))
            if (b->isVisible() && b->isEnabled()) {
                b->click();
                flush();
                return true;
            }
        return false;
    };
    // The message shown in that window alone, or empty text when there is none, so that one
    // administrator's result is not read as the other's.
    const auto messageIn = [](QWidget *within) {
        SnackHost *host = SnackHost::of(within);
        return host && host->isShowing() ? host->currentText() : QString();
    };
    // Null when the tab, her card or its menu is absent, so callers can use it to show that a
    // person is no longer listed.
    const auto menuOf = [](QWidget *tab, const QString &id) -> QMenu * {
        auto *button = tab ? tab->findChild<QToolButton *>(QStringLiteral("userMenu_") + id) : nullptr;
        return button ? button->menu() : nullptr;
    };
    // Tells whether the person's menu has that entry. The entries depend on the person's state, so
    // this reads how the tab currently sees her.
    const auto offers = [&](QWidget *tab, const QString &id, const QString &value) {
        QMenu *menu = menuOf(tab, id);
        return menu && menu->findChild<QAction *>(value);
    };
    // Reads the list the tab holds, without asking the server, so it shows what that window knows.
    const auto listsMona = [](UsersTab *tab) {
        for (const Json &u : tab->users())
            if (u["id"] == "mona")
                return true;
        return false;
    };

    // 1. Mona asks to moderate. Both administrators open the requests page; the deputy rejects it from
    // his, then the boss approves it from hers, opened before the rejection.
    ASSERT_TRUE(finishTask(mona.roles->submitModerationRequest(QStringLiteral("أعرف إجراءات الجوازات"), {passports})));
    auto *full = new ModerationRequestsScreen(service.get(), window());
    full->setGeometry(window()->rect());
    full->show();
    auto *deputyRequests = new ModerationRequestsScreen(deputy.roles.get(), &deputyWindow);
    deputyRequests->setGeometry(deputyWindow.rect());
    deputyRequests->show();
    // Both pages must hold the request before either acts. Otherwise the boss's page might load
    // after the rejection and there would be no outdated request to approve.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !full->loading() && full->requests().size() == 1 && !deputyRequests->loading() &&
                   deputyRequests->requests().size() == 1;
        },
        20000));
    flush();
    ASSERT_TRUE(pressIn(&deputyWindow, QStringLiteral("rejectRequest")));
    auto *reasonField = deputyWindow.findChild<QPlainTextEdit *>(QStringLiteral("rejectReasonField"));
    ASSERT_TRUE(reasonField);
    reasonField->setPlainText(QStringLiteral("يكفي مشرف واحد"));
    ASSERT_TRUE(pressIn(&deputyWindow, QStringLiteral("rejectConfirm")));
    ASSERT_TRUE(waitUntil([&] { return !deputyRequests->loading() && deputyRequests->requests().isEmpty(); }, 20000));
    // This test leaves the language as it is, so messages and menu texts are compared in Arabic.
    EXPECT_EQ(messageIn(&deputyWindow), QStringLiteral("تم رفض الطلب"));
    // Clears earlier messages from the boss's window, so the text read below comes from her
    // approval attempt.
    SnackHost::of(window())->clearAll();
    ASSERT_TRUE(press(QStringLiteral("approveRequest")));
    ASSERT_TRUE(press(QStringLiteral("approveConfirm")));
    // Her list empties although her approval was refused: the page loads again after the reply and
    // finds that the request is no longer pending.
    ASSERT_TRUE(waitUntil([&] { return !full->loading() && full->requests().isEmpty(); }, 20000))
        << "the boss's page shows the server's state";
    // Said as the server's refusal, never as an approval here or anywhere.
    EXPECT_TRUE(messageIn(window()).startsWith(QStringLiteral("لم تتم الموافقة: ")))
        << messageIn(window()).toStdString();
    // The refusal must also give its cause, that the request had already been reviewed.
    EXPECT_TRUE(messageIn(window()).contains(QStringLiteral("تمت مراجعته"))) << messageIn(window()).toStdString();
    // Checked on the server as well, because a message of refusal alone would not show that no
    // moderator row was written.
    EXPECT_TRUE(serverModerators().isEmpty()) << "a rejected request grants nothing";
    finishTask(mona.roles->refreshUserPermissions(), 20000);
    EXPECT_FALSE(mona.roles->canManageCategory(QStringLiteral("الجوازات")));
    EXPECT_TRUE(finishTask(service->getPendingModerationRequests()).isEmpty()) << "and it does not come back";
    EXPECT_TRUE(finishTask(deputy.roles->getPendingModerationRequests()).isEmpty());
    // The boss's page is done with, but the deputy's is only hidden: step 4 shows it again to test
    // a page opened long before.
    delete full;
    deputyRequests->hide();
    flush();

    // The boss's page, on the requests tab: none pending, one rejected.
    CategoryManagementScreen *screen = openPage();
    ASSERT_TRUE(waitUntil([&] { return screen->builds() >= 2 && settled(screen); }, 20000));
    screen->setCurrentTab(2);
    ASSERT_TRUE(waitUntil([&] { return screen->tabContent(2) && settled(screen); }, 20000));
    flush();
    // Reads the cards on the tab itself, so the rejected request must be missing from what the
    // page draws and not just from the service's answer.
    EXPECT_EQ(qobject_cast<ModerationRequestsTab *>(screen->tabContent(2))->cardCount(), 0);

    // 2. The boss names Mona moderator of the passports; the deputy renames the category from his page.
    ASSERT_TRUE(finishTask(service->assignModerator(QStringLiteral("mona"), {passports})));
    // The assignment was made on the server, so her machine has to refresh before it can know the
    // category.
    finishTask(mona.roles->refreshUserPermissions(), 20000);
    ASSERT_TRUE(mona.roles->canManageCategory(QStringLiteral("الجوازات")));
    // The page gets the deputy's own services and sits in his window, so what it shows can be
    // compared with the boss's page.
    auto *deputyScreen =
        new CategoryManagementScreen({deputy.roles.get(), deputy.api.get(), deputy.auth.get()}, &deputyWindow);
    deputyScreen->setGeometry(deputyWindow.rect());
    deputyScreen->show();
    deputyScreen->raise();
    ASSERT_TRUE(waitUntil([&] { return deputyScreen->builds() >= 2 && settled(deputyScreen); }, 20000));
    flush();
    auto *categoryMenu = deputyWindow.findChild<QToolButton *>(QStringLiteral("categoryMenu_") + passports);
    ASSERT_TRUE(categoryMenu && categoryMenu->menu());
    // Entries of the category menu are told apart by their data value, unlike those of the user
    // menu, which are found by object name.
    for (QAction *action : categoryMenu->menu()->actions())
        if (action->data() == QStringLiteral("edit"))
            action->trigger();
    flush();
    auto *nameField = deputyWindow.findChild<QLineEdit *>(QStringLiteral("categoryNameField"));
    ASSERT_TRUE(nameField);
    // The new name begins with the old one, so the checks below compare or search for the whole
    // new name; the old part alone would match before the rename.
    nameField->setText(QStringLiteral("الجوازات والإقامة"));
    ASSERT_TRUE(pressIn(&deputyWindow, QStringLiteral("categorySaveConfirm")));
    // A single row with Mona and the new name shows both that the rename reached the server and
    // that it did not cost her the role.
    ASSERT_TRUE(
        waitUntil([&] { return serverModerators() == QStringList{QStringLiteral("mona:الجوازات والإقامة")}; }, 20000));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Labels from an earlier build may still exist out of sight, so only a visible one
            // counts.
            for (QLabel *name : deputyWindow.findChildren<QLabel *>(QStringLiteral("categoryName")))
                if (name->isVisible() && name->text().contains(QStringLiteral("الجوازات والإقامة")))
                    return true;
            return false;
        },
        20000))
        << "the deputy's categories show the new name";
    finishTask(mona.roles->refreshUserPermissions(), 20000);
    EXPECT_TRUE(mona.roles->canManageCategory(QStringLiteral("الجوازات والإقامة")));
    // Written by the deputy in the renamed category. It is the first tutorial of this test, so her
    // review list must hold exactly one.
    auto t = std::make_shared<Tutorial>();
    t->title = QStringLiteral("تجديد الإقامة");
    t->category = QStringLiteral("الجوازات والإقامة");
    t->authorId = QStringLiteral("deputy");
    t->authorName = QStringLiteral("خالد");
    ASSERT_TRUE(finishTask(deputy.api->createTutorial(t), 20000).success);
    const auto pending = finishTask(mona.api->getPendingTutorials(QStringLiteral("mona"), QStringLiteral("pending")));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->size(), 1u) << "the renamed category's new tutorial is hers to review";
    // She asks for more; the request waits when what follows happens to her.
    ASSERT_TRUE(finishTask(mona.roles->submitModerationRequest(QStringLiteral("وأعرف المرور أيضاً"), {passports})));

    // 3. The boss bans Mona from the users tab; the deputy's "Activate account" is refused and says why.
    screen->setCurrentTab(3);
    ASSERT_TRUE(waitUntil([&] { return screen->tabContent(3) && settled(screen); }, 20000));
    flush();
    // Looks the menu up again at each call, because a rebuild of the page replaces the tab.
    // Returns false if the entry is not offered, and otherwise whether the confirmation could be
    // pressed.
    const auto choose = [&](const QString &value) {
        QMenu *menu = menuOf(screen->tabContent(3), QStringLiteral("mona"));
        QAction *action = menu ? menu->findChild<QAction *>(value) : nullptr;
        if (!action)
            return false;
        action->trigger();
        flush();
        return press(QStringLiteral("userActionConfirm"));
    };
    ASSERT_TRUE(choose(QStringLiteral("ban")));
    // The server's row is what ends the wait. The deputy's list is fetched only after this, so it
    // cannot show her from before the ban.
    ASSERT_TRUE(waitUntil([&] { return monaRow().value("isBanned", false); }, 20000));

    deputyScreen->setCurrentTab(3);
    ASSERT_TRUE(waitUntil([&] { return deputyScreen->tabContent(3) && settled(deputyScreen); }, 20000));
    auto *deputyUsers = qobject_cast<UsersTab *>(deputyScreen->tabContent(3));
    ASSERT_TRUE(deputyUsers);
    deputyUsers->findChild<QToolButton *>(QStringLiteral("usersRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return deputyUsers->loaded(); }, 20000));
    flush();
    // "unban" is offered in place of "ban" for a banned person, so its presence shows that the
    // list knows of the ban. It also proves that the menu exists before it is read below.
    ASSERT_TRUE(offers(deputyUsers, QStringLiteral("mona"), QStringLiteral("unban")))
        << "the deputy's list, refreshed, shows her banned";
    QAction *activate =
        menuOf(deputyUsers, QStringLiteral("mona"))->findChild<QAction *>(QStringLiteral("toggle_status"));
    ASSERT_TRUE(activate);
    // The same entry switches the account either way. She is inactive through the ban, so its text
    // must offer activation.
    EXPECT_TRUE(activate->text().contains(QStringLiteral("تفعيل الحساب")));
    SnackHost::of(&deputyWindow)->clearAll();
    activate->trigger();
    flush();
    ASSERT_TRUE(pressIn(&deputyWindow, QStringLiteral("userActionConfirm")));
    // The wait is for the failure text itself, since the dialog closing would look the same for
    // success.
    ASSERT_TRUE(
        waitUntil([&] { return messageIn(&deputyWindow).contains(QStringLiteral("فشل في تحديث حالة الحساب")); }, 20000))
        << messageIn(&deputyWindow).toStdString();
    // The message must name the ban as the cause, so the deputy knows what stands in the way.
    EXPECT_TRUE(messageIn(&deputyWindow).contains(QStringLiteral("الحظر"))) << messageIn(&deputyWindow).toStdString();
    // Asked from the server after the refusal: she must be both inactive and banned, so no half of
    // the change went through.
    EXPECT_EQ(monaRow()["isActive"], false);
    EXPECT_EQ(monaRow()["isBanned"], true);
    deputyUsers->findChild<QToolButton *>(QStringLiteral("usersRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return deputyUsers->loaded(); }, 20000));
    flush();
    // The deputy's list is loaded again first, so the menu reflects the server after his attempt
    // and not his window's earlier copy.
    EXPECT_TRUE(offers(deputyUsers, QStringLiteral("mona"), QStringLiteral("unban"))) << "still banned, as said";
    EXPECT_FALSE(offers(deputyUsers, QStringLiteral("mona"), QStringLiteral("ban")));

    // A rebuild still queued would replace the tab, so the pointer is taken once none is waiting.
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && !screen->rebuildQueued(); }, 20000));
    auto *users = qobject_cast<UsersTab *>(screen->tabContent(3));
    ASSERT_TRUE(users);
    EXPECT_TRUE(offers(users, QStringLiteral("mona"), QStringLiteral("unban"))) << "the boss's list shows her banned";
    // Attached before her refresh, which is the step that tells her machine of the ban.
    QSignalSpy told(mona.roles.get(), &RoleManagementService::accountStopped);
    finishTask(mona.roles->refreshUserPermissions(), 20000);
    EXPECT_EQ(told.count(), 1) << "her own window is told";

    // The ban rebuilt the boss's page: her moderators tab, looked at again, holds Mona under the
    // category's new name.
    screen->setCurrentTab(1);
    ASSERT_TRUE(waitUntil([&] { return screen->tabContent(1) && settled(screen); }, 20000));
    const auto *moderators = qobject_cast<ModeratorsTab *>(screen->tabContent(1));
    ASSERT_TRUE(moderators);
    // The size is asserted first because the next lines read the front entry. She is still listed:
    // a ban leaves the moderator row in place, and the deletion is what removes it.
    ASSERT_EQ(moderators->entries().size(), 1u);
    EXPECT_EQ(moderators->entries().front().id, QStringLiteral("mona"));
    EXPECT_EQ(moderators->entries().front().categories, QStringList{QStringLiteral("الجوازات والإقامة")});
    // Back to the users tab, where the deletion is chosen from her menu.
    screen->setCurrentTab(3);
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && !screen->rebuildQueued(); }, 20000));
    flush();

    // 4. The boss deletes her after the ban: she stays out, her registration included, the ban is not
    // lifted by it, and her pending request goes with her.
    ASSERT_TRUE(choose(QStringLiteral("delete")));
    // A null row means that the server's list no longer has her.
    ASSERT_TRUE(waitUntil([&] { return monaRow().is_null(); }, 20000));
    // The same id, address and name as at the start, to try whether deletion would let a banned
    // person register anew.
    const Json again{{"user_id", "mona"}, {"email", "mona@office.sa"}, {"name", "منى"}};
    const HttpReply registration = finishTask(
        mona.api->_post(mona.api->endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(again.dump())),
        20000);
    // The exact status is checked, so a fault on the server would not pass for a refusal.
    EXPECT_EQ(registration.status, 403);
    auto after = std::make_shared<Tutorial>();
    after->title = QStringLiteral("بعد الحذف");
    after->category = QStringLiteral("الجوازات والإقامة");
    after->authorId = QStringLiteral("mona");
    after->authorName = QStringLiteral("منى");
    EXPECT_FALSE(finishTask(mona.api->createTutorial(after), 20000).success);
    // An administrator's unban fails as well now that her account is gone, so the ban cannot be
    // lifted this way.
    EXPECT_FALSE(finishTask(deputy.api->unbanUser(QStringLiteral("deputy"), QStringLiteral("mona"))));
    EXPECT_TRUE(serverModerators().isEmpty());
    // Fetched as a result that may be missing and checked before use, so that a failed request is
    // not taken for an empty list.
    const auto serverPending = finishTask(api->fetchPendingModerationRequests());
    ASSERT_TRUE(serverPending);
    EXPECT_TRUE(serverPending->isEmpty()) << "her pending request went with her";
    finishTask(mona.roles->refreshUserPermissions(), 20000);
    // Her own machine must drop the category too, under the new name that it learned in step 2.
    EXPECT_FALSE(mona.roles->canManageCategory(QStringLiteral("الجوازات والإقامة")));
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && !screen->rebuildQueued(); }, 20000));
    EXPECT_FALSE(listsMona(users)) << "the boss's list no longer shows her";

    // The deputy's windows, at their next refresh: no Mona, and no request of hers on the requests page
    // he opened before.
    deputyUsers->findChild<QToolButton *>(QStringLiteral("usersRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return deputyUsers->loaded(); }, 20000));
    flush();
    EXPECT_FALSE(listsMona(deputyUsers));
    // The card's menu must be gone along with the list entry, so the deputy has nothing left to
    // act on.
    EXPECT_FALSE(menuOf(deputyUsers, QStringLiteral("mona")));
    // The page hidden in step 1 is shown again and raised above the deputy's administration page,
    // then refreshed by its own button.
    deputyRequests->show();
    deputyRequests->raise();
    deputyRequests->findChild<QToolButton *>(QStringLiteral("requestsRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return !deputyRequests->loading(); }, 20000));
    flush();
    EXPECT_TRUE(deputyRequests->requests().isEmpty());
    // Looks for the drawn cards as well as the list, so a card left behind after the data has gone
    // would be noticed.
    EXPECT_TRUE(deputyWindow.findChildren<QWidget *>(QStringLiteral("fullRequestCard")).isEmpty());

    // Replies still under way land before the deputy's machine goes.
    ASSERT_TRUE(waitUntil([&] { return !deputyScreen->rebuildQueued() && settled(deputyScreen); }, 20000));
    // TearDown waits on pages in the fixture's window only. The deputy's window and machine are
    // locals, so their late replies are given time here.
    waitUntil([] { return false; }, 200);
}

// "Make admin" on a moderator: the server's moderator rows go with the new role, and the page's
// moderators tab, looked at again, no longer lists her with a remove button.
TEST_F(AdminStandInTest, AModeratorMadeAdministratorLeavesTheModeratorsTab)
{
    initialize();
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("سارة"));
    registerUser(QStringLiteral("rami"), QStringLiteral("rami@office.sa"), QStringLiteral("رامي"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    // Kept as text, the form in which assignModerator takes category ids.
    const QString passports = QString::number(addServerCategory(QStringLiteral("الجوازات")));
    signInLocally(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("سارة"));
    refresh();
    finishTask(service->syncCategoriesFromServer(), 20000);
    // Assigned through the service and not the dialog, since this test is about what happens to
    // the role afterwards.
    ASSERT_TRUE(finishTask(service->assignModerator(QStringLiteral("rami"), {passports})));
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    ASSERT_TRUE(waitUntil([&] { return screen->builds() >= 2 && settled(screen); }, 20000));
    screen->setCurrentTab(1);
    ASSERT_TRUE(waitUntil([&] { return screen->tabContent(1) && settled(screen); }, 20000));
    flush();
    // The button must be there first, or its absence at the end would prove nothing.
    ASSERT_TRUE(visible<QToolButton>(QStringLiteral("removeModerator_rami")));

    screen->setCurrentTab(3);
    ASSERT_TRUE(waitUntil([&] { return screen->tabContent(3) && settled(screen); }, 20000));
    flush();
    auto *button = screen->tabContent(3)->findChild<QToolButton *>(QStringLiteral("userMenu_rami"));
    ASSERT_TRUE(button && button->menu());
    // The entry only opens the confirmation; the role changes once that is pressed.
    button->menu()->findChild<QAction *>(QStringLiteral("make_admin"))->trigger();
    flush();
    ASSERT_TRUE(press(QStringLiteral("userActionConfirm")));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The tab is looked up at each try because the rebuild after the change replaces it.
            // While it is missing, loading or about to be rebuilt, the answer is no.
            auto *users = qobject_cast<UsersTab *>(screen->tabContent(3));
            if (!users || !users->loaded() || screen->rebuildQueued())
                return false;
            // Her row must be present and carry the flag. A row without isAdmin counts as false,
            // so the wait goes on.
            for (const Json &u : users->users())
                if (u["id"] == "rami")
                    return u.value("isAdmin", false) == true;
            return false;
        },
        20000));
    // Goes from Rami's menu button up to the widget that holds it and down to the chip, because
    // every user's chip has the same object name.
    auto *chip = screen->tabContent(3)
                     ->findChild<QToolButton *>(QStringLiteral("userMenu_rami"))
                     ->parentWidget()
                     ->findChild<QLabel *>(QStringLiteral("userRoleChip"));
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->text(), QStringLiteral("Admin"));

    screen->setCurrentTab(1);
    ASSERT_TRUE(waitUntil([&] { return screen->tabContent(1) && settled(screen); }, 20000));
    flush();
    auto *moderators = qobject_cast<ModeratorsTab *>(screen->tabContent(1));
    ASSERT_TRUE(moderators);
    // Also passes when the tab lists nobody, which is the expected case here, as Rami was the one
    // moderator assigned.
    for (const ModeratorEntry &entry : moderators->entries())
        EXPECT_NE(entry.id, QStringLiteral("rami"));
    EXPECT_FALSE(visible<QToolButton>(QStringLiteral("removeModerator_rami")));
    // The server's own list must be empty too, so the tab is not merely hiding a row that still
    // grants her the category.
    EXPECT_TRUE(finishTask(api->getTutorialModerators()).isEmpty());
}
