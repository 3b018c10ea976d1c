// The tutorial screens against a server: what they send (a reply's parent as a JSON integer), what
// the stand-in office server then holds (a pin flip), and two homes working on one tutorial.
#include "models/user_role.h"
#include "screens/home/home_announcements.h"
#include "screens/home/home_page.h"
#include "screens/tutorial_panels/tutorial_admin_screen.h"
#include "screens/tutorial_panels/tutorial_panel_seams.h"
#include "screens/tutorials/image_picker_widget.h"
#include "screens/tutorials/rating_dialog.h"
#include "screens/tutorials/tutorial_card.h"
#include "screens/tutorials/tutorial_detail_screen.h"
#include "screens/tutorials/tutorial_editor_screen.h"
#include "screens/tutorials/tutorial_image_view.h"
#include "screens/tutorials/tutorials_v2_screen.h"
#include "services/app/neighbours.h"
#include "services/records/database_service.h"
#include "services/tutorials/tutorial_home_feed.h"
#include "support/office_server_process.h"
#include "support/quiet_neighbours.h"
#include "support/scripted_server.h"
#include "support/shots.h"
#include "tutorial_screen_fixture.h"
#include "widgets/dialog_overlay.h"
#include "widgets/lazy_column.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

namespace orlumo::test {
namespace {

// Each test here builds its own server on the stack, points the API at it with useServer() and
// then opens the service, so the test decides every answer and can read each request that came in.
// The server dies with the test body. That is why each test either waits until the answers it
// caused have been taken in or calls stopRequests() before it returns.
class TutorialReplyTest : public TutorialScreenTest {};

// Follows one reply from the input to the wire and back. The app holds comment ids as strings, so
// "42" has to become the JSON number 42 in the request body. The server then answers the comments
// fetch with a list the test can recognise, which shows that the round trip has ended.
TEST_F(TutorialReplyTest, AReplyCarriesItsParentAsAJsonInteger)
{
    ScriptedServer server(true);
    // The scripted list holds the id 7, which nothing in this test puts into the service itself.
    // Seeing 7 in the service later can therefore only mean that this answer was fetched and taken
    // in. Requests other than the comments fetch get a bare success, which is enough for the reply
    // to count as accepted.
    server.answer = [](const SeenRequest &r) {
        if (r.method == "GET" && r.query.contains("comments"))
            return ScriptedAnswer{
                200,
                "application/json",
                R"({"success":true,"data":{"comments":[{"id":7,"tutorial_id":"t-1","user_id":"u-1",)"
                R"("user_name":"Huda","comment":"x","parent_id":42,"created_at":"2026-01-01 11:00:00"}]}})",
                {}};
        return ScriptedAnswer{200, "application/json", R"({"success":true})", {}};
    };
    useServer(server.url());
    openedService();
    auto parent = std::make_shared<TutorialComment>();
    parent->id = QStringLiteral("42");
    parent->tutorialId = QStringLiteral("t-1");
    parent->userName = QStringLiteral("Salem");
    parent->comment = QStringLiteral("سؤال");
    parent->createdAt = at("2026-01-01T10:00:00");
    // The parent is planted straight in the service's list, so the reply can start without waiting
    // for the server to deliver the comment it answers.
    service->comments = {parent};
    auto t = tutorial(QStringLiteral("t-1"));
    auto *detail = new TutorialDetailScreen(env(), t);
    show(detail);
    detail->startReply(QStringLiteral("42"));
    settle();
    ASSERT_NE(detail->findChild<QWidget *>(QStringLiteral("replyBanner")), nullptr);
    detail->setCommentText(QStringLiteral("تعليقي الأول")); // the comment input keeps its text
    // The blanks around the word are deliberate: the body checked below must hold the text without
    // them.
    detail->setReplyText(QStringLiteral("  جواب  "));
    detail->send();
    // Reply mode has to end within send() itself. No event loop has run since the call, so no
    // answer can have caused it.
    EXPECT_FALSE(detail->replyingToCommentId().has_value());
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(server.seen.begin(), server.seen.end(),
                           [](const SeenRequest &r) { return r.method == "POST" && r.query.contains("comment"); });
    }));
    // The body is parsed before the next wait. A later wait lets further requests into
    // server.seen, and growing that list may move the element this iterator points to.
    const auto it = std::find_if(server.seen.begin(), server.seen.end(), [](const SeenRequest &r) {
        return r.method == "POST" && r.query.contains("comment");
    });
    const Json body = Json::parse(it->body.toStdString());
    ASSERT_TRUE(body.contains("parent_id"));
    // Checked before the value is read: for a string such as "42" this reports the dumped body,
    // while the typed get on the next line would throw on a string.
    EXPECT_TRUE(body["parent_id"].is_number_integer()) << body.dump();
    EXPECT_EQ(body["parent_id"].get<qint64>(), 42);
    EXPECT_EQ(body["comment"], "جواب");
    EXPECT_EQ(body["user_id"], "u-1");
    // The accepted reply makes the service fetch the comments again: the test ends after that.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(server.seen.begin(), server.seen.end(),
                           [](const SeenRequest &r) { return r.method == "GET" && r.query.contains("comments"); });
    }));
    // A request that was seen is not yet an answer that was handled. Waiting for the id 7 in the
    // service covers the second half, so the fetch is finished before the server and the page go.
    ASSERT_TRUE(waitUntil([&] {
        const auto comments = service->getComments(QStringLiteral("t-1"));
        return std::any_of(comments.begin(), comments.end(), [](const auto &c) { return c->id == "7"; });
    }));
    // Back in comment mode with the first text still there.
    auto *input = detail->findChild<QPlainTextEdit *>(QStringLiteral("commentInput"));
    EXPECT_EQ(input->toPlainText(), QStringLiteral("تعليقي الأول"));
}

// Both clicks fall in the same turn of the event loop, so no answer to the first can have arrived
// when the second comes. Only the page's own state can hold the second one back. The test then
// counts the create requests the server really got.
TEST_F(TutorialReplyTest, TwoTapsOnSaveSendOneTutorial)
{
    ScriptedServer server(true);
    useServer(server.url());
    setCategories({QStringLiteral("الإقامات")});
    openedService();
    auto *editor = new TutorialEditorScreen(env());
    show(editor, 800);
    editor->findChild<QLineEdit *>(QStringLiteral("editorTitle"))->setText(QStringLiteral("عنوان"));
    editor->findChild<QPlainTextEdit *>(QStringLiteral("editorContent"))->setPlainText(QStringLiteral("نص"));
    // The pointer turns null when the page is deleted, which is how the test learns that the save
    // succeeded and closed the page. After that the raw editor and save pointers are dangling and
    // are not touched again.
    QPointer<TutorialEditorScreen> page(editor);
    auto *save = editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"));
    save->click();
    save->click();
    ASSERT_TRUE(waitUntil([&] { return !page; }));
    // Ends what is still under way before the count, so no request is left running against a
    // server that is about to be destroyed.
    stopRequests();
    const auto creates = std::count_if(server.seen.begin(), server.seen.end(), [](const SeenRequest &r) {
        return r.method == "POST" && r.query.contains("create");
    });
    EXPECT_EQ(creates, 1);
}

// Keeps an approval open against a server that says nothing, closes the page, and only then breaks
// the request off. The failure thus arrives when the page is already destroyed. The tutorial must
// keep its old status, no error may appear, and the waiting message must have gone with the page.
TEST_F(TutorialReplyTest, AnAnswerAfterThePageClosedChangesNothing)
{
    // A server that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // The sockets are kept just to tell that a connection came in. They are children of the
    // QTcpServer that hands them out, so they are destroyed with it. The address below is https
    // while this server speaks no TLS, so the client is already left waiting in the handshake.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    useServer(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort())));
    setRole(UserRole::admin);
    openedService();
    auto t = tutorial(QStringLiteral("t-5"), "2026-01-01T09:00:00", QStringLiteral("pending"));
    QPointer<TutorialDetailScreen> detail(new TutorialDetailScreen(env(), t));
    show(detail);
    detail->runMenuAction(QStringLiteral("approve"));
    ASSERT_TRUE(waitUntil([&] { return !held.isEmpty(); }));
    EXPECT_EQ(snackText(), QStringLiteral("جاري الموافقة..."));
    closePage(detail);
    settle();
    // The rest of the test means something only if the page is really gone. With the page still
    // alive, the failure below would be handled by it in the usual way.
    ASSERT_FALSE(detail);
    stopRequests(); // the approval now fails, with nobody left to tell
    settle();
    EXPECT_EQ(t->status, "pending");
    EXPECT_FALSE(snackText().contains(QStringLiteral("❌")));
    EXPECT_EQ(snackText(), QString()) << "the closed page's waiting message stays up";
}

// A server from before paging reads none of the list's new parameters: whatever is asked, it sends its
// newest 200 and no count. The section shows what it has and says what it may lack.
TEST_F(TutorialReplyTest, AnOlderServerThatIgnoresTheListsParametersLeavesTheListSayingItIsIncomplete)
{
    ScriptedServer server(true);
    server.answer = [](const SeenRequest &r) {
        // The action is compared as a whole value and not searched for as text, so another action
        // or parameter that merely contains "list" does not get the 200 tutorials. The search,
        // category and paging parameters are deliberately not looked at.
        if (r.method == "GET" && QUrlQuery(r.query).queryItemValue(QStringLiteral("action")) == QLatin1String("list")) {
            Json items = Json::array();
            // The tutorials lie one day apart, going back from n0 on 1 December 2026 to n199 on 16
            // May 2026, so the order by date is the same as the order by number.
            const QDateTime newest(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
            // Odd numbers go to one category and even numbers to the other, which gives 100 each.
            // The table of cases further down counts on this split.
            for (int i = 0; i < 200; ++i) {
                const std::string stamp = newest.addDays(-i).toString(Qt::ISODate).toStdString();
                items.push_back(Json{{"id", "n" + std::to_string(i)},
                                     {"title", "S-A" + std::to_string(i) + " تجديد إقامة"},
                                     {"category", i % 2 ? "الإقامات" : "الجوازات"},
                                     {"status", "approved"},
                                     {"created_at", stamp},
                                     {"updated_at", stamp}});
            }
            // There is no "total" beside the tutorials. With that missing, the service cannot know
            // that 200 is everything, and extent() has to report the list as not complete.
            return ScriptedAnswer{200, "application/json",
                                  QByteArray::fromStdString(
                                      Json{{"success", true}, {"data", {{"tutorials", items}}}}.dump()),
                                  {}};
        }
        return ScriptedAnswer{200, "application/json", R"({"success":true,"data":{"tutorials":[]}})", {}};
    };
    // Counts afresh at each call, because the server goes on adding to what it has seen. Two calls
    // around an action show whether the action sent a list request.
    const auto listRequests = [&server] {
        return std::count_if(server.seen.begin(), server.seen.end(), [](const SeenRequest &r) {
            return QUrlQuery(r.query).queryItemValue(QStringLiteral("action")) == QLatin1String("list");
        });
    };
    useServer(server.url());
    setCategories({QStringLiteral("الإقامات"), QStringLiteral("الجوازات")});
    run(freshService().initialize());
    ASSERT_EQ(service->tutorials.size(), 200u);
    EXPECT_FALSE(service->extent(QStringLiteral("published")).complete);
    auto *section = new TutorialsV2Screen(std::nullopt, env());
    show(section);
    auto *note = section->findChild<QLabel *>(QStringLiteral("tutorialsListExtent"));
    ASSERT_NE(note, nullptr);
    // Visibility and wording are tested together, since a hidden label can still hold its earlier
    // text.
    const auto saysIncomplete = [&] { return note->isVisible() && note->text().contains(QStringLiteral("غير مكتملة")); };
    EXPECT_TRUE(saysIncomplete()) << note->text().toStdString();

    struct Case {
        const char *search;
        const char *category;
        std::size_t shown; // of the 200 the server gave
    };
    // The counts follow from how the titles and categories were made. "S-A15" fits the numbers 15
    // and 150 to 159. Of these the even ones, 150, 152, 154, 156 and 158, are in the second
    // category, which gives 5, while 15 itself is odd and falls out. "S-A1500" fits nothing
    // because the numbers end at 199.
    const Case cases[] = {
        {"S-A150", "", 1},          // among the 200: found
        {"S-A1500", "", 0},         // older than what this server gives: not found, and the note says why
        {"", "الإقامات", 100},      // the category among the 200
        {"S-A15", "الجوازات", 5},   // both: 150, 152 ... 158
    };
    for (const Case &c : cases) {
        section->setSearchText(QString::fromUtf8(c.search));
        section->setCategory(QString::fromUtf8(c.category));
        ASSERT_TRUE(waitUntil([&] {
            settle();
            // Both halves are needed. matches() makes sure the service has moved on to this pair
            // of search and category, and arrived that its request has ended. Looking at arrived
            // alone, the finished query of the previous case would satisfy the wait at once.
            return service->publishedQuery().matches(QString::fromUtf8(c.search), QString::fromUtf8(c.category)) &&
                   service->publishedQuery().arrived;
        })) << c.search << c.category;
        settle();
        EXPECT_EQ(section->shownTutorials().size(), c.shown) << c.search << c.category;
        EXPECT_TRUE(saysIncomplete()) << c.search << c.category << ": " << note->text().toStdString();
    }

    // Scrolled to its end, the list asks for nothing more: this server would only send its first page again.
    section->setSearchText(QString());
    section->setCategory(QString());
    settle();
    // Taken after the filters are cleared and settled, so that a request caused by clearing them
    // is not counted as one caused by scrolling.
    const auto before = listRequests();
    auto *list = section->findChild<QScrollArea *>(QStringLiteral("tutorialsList"));
    for (int i = 0; i < 5; ++i) {
        // The maximum is read again in each round, because it changes when the list gets longer. A
        // page added by one round would thus be scrolled to the end in the next one too.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        // A condition that is never true makes this a plain pause that lets pending work run. Its
        // result is of no interest.
        waitUntil([] { return false; }, 40);
        settle();
    }
    EXPECT_EQ(listRequests(), before);
    EXPECT_EQ(service->tutorials.size(), 200u);
    EXPECT_TRUE(saysIncomplete()) << note->text().toStdString();
    stopRequests();
}

// The list first comes whole, with a count that matches it, so the note starts hidden. Then each
// search fails with a 500. The section has to fall back to filtering what the device holds, and
// the note has to blame the missing answer and not an incomplete list.
TEST_F(TutorialReplyTest, ASearchTheServerDoesNotAnswerSaysSoAndShowsWhatIsHere)
{
    // The list comes whole and counted; every search after it fails.
    ScriptedServer server(true);
    server.answer = [](const SeenRequest &r) {
        const QUrlQuery query(r.query);
        if (r.method == "GET" && query.queryItemValue(QStringLiteral("action")) == QLatin1String("list")) {
            // Only a list request that carries a search or a category fails. The plain list still
            // works, which lets the service start in the ordinary way.
            if (query.hasQueryItem(QStringLiteral("search")) || query.hasQueryItem(QStringLiteral("category")))
                return ScriptedAnswer{500, "text/html", "<html>down</html>", {}};
            Json items = Json::array();
            // The titles run from R-100 to R-129, so every number has three digits and "R-12" fits
            // exactly ten of them. The day is 1 + i % 9, which stays between 1 and 9 and keeps the
            // date valid behind the fixed "0".
            for (int i = 0; i < 30; ++i)
                items.push_back(Json{{"id", "t" + std::to_string(i)},
                                     {"title", "R-" + std::to_string(100 + i) + " نقل كفالة"},
                                     {"category", "الإقامات"},
                                     {"status", "approved"},
                                     {"created_at", "2026-11-0" + std::to_string(1 + i % 9) + "T09:00:00Z"}});
            return ScriptedAnswer{200, "application/json",
                                  QByteArray::fromStdString(
                                      Json{{"success", true}, {"data", {{"tutorials", items}, {"total", 30}}}}.dump()),
                                  {}};
        }
        return ScriptedAnswer{200, "application/json", R"({"success":true,"data":{"tutorials":[]}})", {}};
    };
    useServer(server.url());
    setCategories({QStringLiteral("الإقامات")});
    run(freshService().initialize());
    ASSERT_EQ(service->tutorials.size(), 30u);
    auto *section = new TutorialsV2Screen(std::nullopt, env());
    show(section);
    auto *note = section->findChild<QLabel *>(QStringLiteral("tutorialsListExtent"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible()) << note->text().toStdString();
    section->setSearchText(QStringLiteral("R-12"));
    ASSERT_TRUE(waitUntil([&] {
        settle();
        // Here arrived becomes true although the server answered with an error. It says that the
        // request has ended, not that it brought a list.
        return service->publishedQuery().matches(QStringLiteral("R-12"), QString()) &&
               service->publishedQuery().arrived;
    }));
    settle();
    // R-120 ... R-129 from what this device holds, and a note that says the server was not asked in vain.
    EXPECT_EQ(section->shownTutorials().size(), 10u);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("لم يُجب الخادم"))) << note->text().toStdString();
    // The list held here is the whole one, 30 of 30, so wording about having just the newest would
    // be untrue. The two notes must not be mixed.
    EXPECT_FALSE(note->text().contains(QStringLiteral("أحدث"))) << note->text().toStdString();
    stopRequests();
}

class TutorialStandInScreensTest : public TutorialScreenTest {
protected:
    // Called once for each suite, and the derived fixture inherits it. Its suite therefore gets a
    // fresh folder and a fresh server, through the same two static pointers. The folder is made
    // first because the server is started on it.
    static void SetUpTestSuite()
    {
        s_data = new QTemporaryDir;
        s_server = new OfficeServerProcess;
        s_server->start(s_data->path(), TestCa::get().serverCert, TestCa::get().serverKey);
    }
    // The opposite order to the setup: the process that works in the folder ends before the folder
    // is removed.
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_data;
    }
    void SetUp() override
    {
        TutorialScreenTest::SetUp();
        useServer(s_server->officeUrl(), s_server->applicationKey());
        // The counter belongs to this one function, which the derived fixture uses too, so it runs
        // on across both suites. The first test gets "s1-", the next "s2-", and no two tests of a
        // run share a prefix.
        static int run = 0;
        prefix = QStringLiteral("s%1-").arg(++run);
        setCategories({QStringLiteral("آخر الأخبار"), QStringLiteral("الإقامات")});
    }
    void registerUser(const QString &id, const QString &role)
    {
        const Json body{{"user_id", id.toStdString()},
                        {"email", (id + QStringLiteral("@office.test")).toStdString()},
                        {"name", id.toStdString()}};
        const auto saved = runTask(
            api->_post(api->endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(body.dump())));
        ASSERT_TRUE(saved && saved->status == 200);
        const Json control{{"user_id", id.toStdString()}, {"role", role.toStdString()}};
        const auto set = runTask(api->_post(api->endpoint(QStringLiteral("stand_in/tutorials_control.php")),
                                            QString::fromStdString(control.dump())));
        ASSERT_TRUE(set && set->status == 200);
    }
    // Asks the API directly and so passes by the service and its cached lists: what comes back is
    // the server's own state. The request is made in the name of the fixture's signed-in user, not
    // of a Home's user, or in nobody's name when none is signed in.
    std::shared_ptr<Tutorial> onServer(const QString &id)
    {
        return run(api->getTutorial(id, user ? std::optional<QString>(user->id) : std::nullopt));
    }
    // Writes a tutorial through the editor page opened by the section's new button.
    void writeThroughEditor(TutorialsV2Screen *screen, const QString &title, const QString &content,
                            const QStringList &pictures)
    {
        // The page is looked for in the fixture's own window, so the section passed in has to live
        // there. The overload for a Home sees to that by swapping the windows first. Starting from
        // the section's button also means that the editor takes over the category chosen there.
        screen->findChild<QPushButton *>(QStringLiteral("tutorialsNew"))->click();
        settle();
        auto *editor = topPage<TutorialEditorScreen>();
        ASSERT_NE(editor, nullptr);
        editor->findChild<QLineEdit *>(QStringLiteral("editorTitle"))->setText(title);
        editor->findChild<QPlainTextEdit *>(QStringLiteral("editorContent"))->setPlainText(content);
        for (const QString &path : pictures) {
            editor->addImage();
            settle();
            auto *picker = window->findChild<ImagePickerWidget *>();
            ASSERT_NE(picker, nullptr);
            // Remembered before the pick because taking a picture is not immediate. The wait below
            // needs exactly one more than this, so a picture added twice would not pass.
            const auto before = editor->images().size();
            picker->onPicked({path}); // what the file dialog answers
            // The file is checked to decode as a picture before it is taken.
            ASSERT_TRUE(waitUntil([&] { return editor->images().size() == before + 1; }));
            settle();
        }
        EXPECT_EQ(editor->images().size(), pictures.size());
        QPointer<TutorialEditorScreen> page(editor);
        SnackHost::of(window.get())->clearAll(); // what the save says comes first
        editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"))->click();
        // The saving state must be on as soon as the click returns, before any answer. This is
        // what keeps a second click from sending again.
        EXPECT_TRUE(editor->isSaving());
        ASSERT_TRUE(waitUntil([&] { return !page; }, 15000)) << snackText().toStdString();
    }
    // One machine: its own record store, its signed-in user and role, its own window.
    struct Home {
        // Stands before the service, which holds a plain pointer to it. Members are destroyed in
        // the reverse of their order, so the store outlives its user even without the explicit
        // steps in the destructor.
        std::unique_ptr<kovra::KovraImpl> engine;
        std::optional<User> user;
        std::shared_ptr<const UserPermissions> record;
        TutorialRoleView roles;
        std::unique_ptr<TutorialService> service;
        std::unique_ptr<QWidget> window;
        TutorialScreenEnv env;
        std::function<void()> stopRequests;
        // The order matters. The window goes first, because its pages reach the service through
        // env. Then the requests are ended while the service still exists, since one that finished
        // later would resume in a destroyed object. The service goes last. stopRequests has to be
        // set, as calling an empty std::function throws, and makeHome() does set it.
        ~Home()
        {
            window.reset();
            // deleteLater() merely queues an object. This delivers the queued deletions now, for
            // all receivers, so that no page is left holding the service when it is destroyed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            stopRequests();
            service.reset();
        }
    };
    // A home as the application starts it: its service not yet initialised (the section does that).
    std::unique_ptr<Home> makeHomeWithoutStart(const QString &name, const QString &userId, std::optional<UserRole> role)
    {
        return makeHome(name, userId, role, false);
    }
    std::unique_ptr<Home> makeHome(const QString &name, const QString &userId, std::optional<UserRole> role,
                                   bool start = true)
    {
        auto h = std::make_unique<Home>();
        h->engine = std::make_unique<kovra::KovraImpl>();
        // The name chooses the folder of the record store. Homes that are open together need
        // different names, while a home made later under the same name in the same test finds the
        // records of the earlier one. The test of the cached list relies on that.
        h->engine->init(home() + QStringLiteral("/boxes-") + name);
        User u;
        u.id = userId;
        u.name = userId;
        u.email = userId + QStringLiteral("@office.test");
        h->user = u;
        // A home without a role gets no permission record at all: its permissions function returns
        // a null pointer, and the role name falls back to "user".
        if (role)
            h->record = std::make_shared<UserPermissions>(userId, *role, QStringList(), kovra::DateTime(),
                                                          QStringLiteral("server"));
        h->roles.role = role ? roleName(*role) : QStringLiteral("user");
        // This is a copy taken now, whereas env.roleCategories further down reads the fixture's
        // list at each call. setCategories() therefore has to come before makeHome(), or the two
        // would differ.
        h->roles.categories = categories;
        // The functions below capture the address of the Home itself. It stays the same when the
        // unique_ptr is handed to the caller, which a reference to the local h would not survive.
        // They read the user, roles and record at each call, so a later change to the home is
        // seen.
        Home *raw = h.get();
        // This is the fixture's function, as the homes share one API object. Closing one home is
        // therefore not limited to requests that this home sent.
        h->stopRequests = [this] { TutorialScreenTest::stopRequests(); };
        TutorialServiceContext c;
        c.app = &ctx();
        c.engine = raw->engine.get();
        c.api = api.get();
        c.currentUser = [raw] { return raw->user; };
        c.roles = [raw] { return raw->roles; };
        h->service = std::make_unique<TutorialService>(c);
        // run() waits until the start has finished, so the caller finds the lists loaded. A test
        // with a silent server leaves this out, as it would be held up here.
        if (start)
            run(h->service->initialize());
        h->env.service = raw->service.get();
        h->env.api = api.get();
        h->env.currentUser = [raw] { return raw->user; };
        h->env.permissions = [raw] { return raw->record; };
        h->env.roleCategories = [this] { return categories; };
        return h;
    }
    // The home gets a new window, and its earlier one is destroyed together with the pages in it.
    // After a second showIn() on the same home, pointers to the first page must not be used. The
    // page becomes a child of the window, which then owns it.
    static void showIn(Home &h, QWidget *page)
    {
        h.window = std::make_unique<QWidget>();
        h.window->resize(1100, 760);
        page->setParent(h.window.get());
        page->setGeometry(0, 0, 1100, 760);
        h.window->show();
        settle();
    }
    // Gives null both when no page covers the window and when the topmost one is of another type.
    // A caller that expects a certain page therefore checks for null.
    template <typename T> static T *topPageIn(Home &h)
    {
        const auto pages = coveringPages(h.window.get());
        return pages.isEmpty() ? nullptr : qobject_cast<T *>(pages.last());
    }
    void writeThroughEditor(Home &h, TutorialsV2Screen *screen, const QString &title, const QString &content,
                            const QStringList &pictures)
    {
        // The other overload and topPage() work on the fixture's window, so the home's window
        // takes its place for the length of the call. A failed ASSERT inside returns from the
        // inner function alone, so the second swap still takes place.
        std::swap(window, h.window);
        writeThroughEditor(screen, title, content, pictures);
        std::swap(window, h.window);
    }
    // Returns the first tutorial with exactly this title, or null. The tests put their prefix into
    // the title, so one left by an earlier test is not found by mistake.
    static std::shared_ptr<Tutorial> find(const TutorialService::Tutorials &list, const QString &title)
    {
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto &t) { return t->title == title; });
        return it == list.end() ? nullptr : *it;
    }

    // The stand-in keeps its port and answers nothing until the guard goes (SIGSTOP, then SIGCONT).
    struct Silence {
        // A guard object, so that the server is woken again on each way out, including an ASSERT
        // that leaves early. The process is shared by the suite, and one left suspended would hold
        // up all the tests after it.
        Silence() { s_server->suspend(); }
        ~Silence() { s_server->resume(); }
    };
    // The detail page of a tutorial opened from the section as a person does: a tap on its card.
    static TutorialDetailScreen *openCard(Home &h, TutorialsV2Screen *section, const QString &title)
    {
        TutorialCard *card = nullptr;
        // The list draws its cards some time after the data has come, so each try lets the screen
        // settle and then looks again. The card found is clicked at once, because a later redraw
        // may replace it. Without a match the result is null and the failure names the title.
        const bool shown = waitUntil([&] {
            settle();
            for (auto *c : section->findChildren<TutorialCard *>()) {
                if (c->tutorial()->title == title && c->isVisible())
                    card = c;
            }
            return card != nullptr;
        });
        EXPECT_TRUE(shown) << title.toStdString();
        if (!card)
            return nullptr;
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        settle();
        return topPageIn<TutorialDetailScreen>(h);
    }
    // The texts of the comment and reply cards the page shows now.
    static QStringList shownComments(TutorialDetailScreen *detail, const QString &kind)
    {
        // Reads the widgets and not the service, so a text found here has really been drawn. The
        // kind is the object name of the frames, "commentCard" or "replyCard", which keeps a reply
        // from passing as a comment. A frame without a text label is left out.
        QStringList texts;
        for (auto *card : detail->findChildren<QFrame *>(kind)) {
            if (auto *text = card->findChild<QLabel *>(QStringLiteral("commentText")))
                texts << text->text();
        }
        return texts;
    }
    // Every picture of the page has come from the server and decoded.
    static bool picturesShown(TutorialDetailScreen *detail, int count)
    {
        const auto views = detail->findChildren<TutorialImageView *>(QStringLiteral("pageImage"));
        // The number is compared first because all_of is true for an empty list. A page with no
        // picture views yet would otherwise count as one whose pictures are all loaded.
        return views.size() == count &&
               std::all_of(views.begin(), views.end(), [](TutorialImageView *v) { return v->isLoaded(); });
    }

    static inline QTemporaryDir *s_data = nullptr;
    static inline OfficeServerProcess *s_server = nullptr;
    QString prefix;
};

// A moderator writes a tutorial, pins it and unpins it through the page's menu. After each flip
// the tutorial is read back from the server, because the change in the local object alone would
// not show that the request was made and accepted.
TEST_F(TutorialStandInScreensTest, APinFlipReachesTheServer)
{
    const QString moderator = prefix + QStringLiteral("moderator");
    registerUser(moderator, QStringLiteral("moderator"));
    signIn(moderator, moderator);
    setRole(UserRole::moderator, {QStringLiteral("الإقامات")});
    openedService();
    auto t = tutorial(TutorialRating::generateId());
    t->authorId = moderator;
    t->pages.push_back(std::make_shared<TutorialPage>("1", t->title, QStringLiteral("نص"), 1));
    ASSERT_TRUE(run(service->createTutorial(t)));
    // A moderator's tutorial is published at once, where a plain user's waits as "pending". This
    // has to hold first, since the menu of a pending tutorial offers no pin, as the test of the
    // two homes shows.
    ASSERT_EQ(t->status, "approved");
    auto *detail = new TutorialDetailScreen(env(), t);
    show(detail);
    ASSERT_TRUE(detail->menuValues().contains(QStringLiteral("pin")));
    detail->runMenuAction(QStringLiteral("pin"));
    ASSERT_TRUE(waitUntil([&] { return t->isPinned; }));
    const auto pinned = onServer(t->id);
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(pinned->isPinned);
    // Switched between the two actions, so that the message of the second one, checked at the end,
    // is the English one.
    setCurrentLanguageCode(QStringLiteral("en"));
    detail->runMenuAction(QStringLiteral("pin"));
    ASSERT_TRUE(waitUntil([&] { return !t->isPinned; }));
    EXPECT_FALSE(onServer(t->id)->isPinned);
    EXPECT_EQ(snackText(), "✅ Tutorial unpinned successfully");
}

// One tutorial goes back and forth between two homes with separate records and services: written
// and held back in the first, approved in the second, then commented on, rated and answered. What
// one home knows of the other's work comes through the server, which is why the lists and comments
// are fetched again between the steps.
TEST_F(TutorialStandInScreensTest, TwoHomesWriteApproveCommentAndRate)
{
    const QString authorId = prefix + QStringLiteral("author");
    const QString adminId = prefix + QStringLiteral("admin");
    registerUser(authorId, QStringLiteral("user"));
    registerUser(adminId, QStringLiteral("admin"));
    const QString title = prefix + QStringLiteral("تجديد الإقامة خطوة بخطوة");
    const QStringList pictures{picture(QStringLiteral("one.png")), picture(QStringLiteral("two.png"), Qt::darkRed)};
    auto a = makeHome(QStringLiteral("a"), authorId, std::nullopt);
    auto b = makeHome(QStringLiteral("b"), adminId, UserRole::admin);

    // Home A: the author, a plain user, writes the tutorial with two pictures.
    auto *sectionA = new TutorialsV2Screen(std::nullopt, a->env);
    showIn(*a, sectionA);
    sectionA->setCategory(QStringLiteral("الإقامات")); // the editor starts in it
    writeThroughEditor(*a, sectionA, title, QStringLiteral("الخطوة الأولى"), pictures);
    ASSERT_TRUE(waitUntil([&] { return find(a->service->myTutorials, title) != nullptr; }));
    const auto mine = find(a->service->myTutorials, title);
    EXPECT_EQ(mine->status, "pending"); // the server holds a plain user's tutorial back
    // Only the first page's text travels; the two pictures come back as the attached images.
    ASSERT_EQ(mine->pages.size(), 1u);
    EXPECT_EQ(mine->pages[0]->content, QStringLiteral("الخطوة الأولى"));
    EXPECT_EQ(mine->attachedImages.size(), 2);
    EXPECT_EQ(find(a->service->publishedTutorials(), title), nullptr);

    // Home B: the admin approves it from the pending tab.
    auto *sectionB = new TutorialsV2Screen(std::nullopt, b->env);
    showIn(*b, sectionB);
    ASSERT_TRUE(waitUntil([&] { return find(b->service->pendingModeration, title) != nullptr; }, 15000));
    sectionB->setTab(QStringLiteral("pending"));
    settle();
    TutorialCard *card = nullptr;
    for (auto *c : sectionB->findChildren<TutorialCard *>()) {
        if (c->tutorial()->title == title)
            card = c;
    }
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    auto *detailB = topPageIn<TutorialDetailScreen>(*b);
    ASSERT_NE(detailB, nullptr);
    // The whole list is compared, including its order. A pending tutorial offers the admin approve
    // and reject, and no pin yet.
    EXPECT_EQ(detailB->menuValues(), QStringList({"edit", "approve", "reject", "delete"}));
    detailB->runMenuAction(QStringLiteral("approve"));
    ASSERT_TRUE(waitUntil([&] { return find(b->service->publishedTutorials(), title) != nullptr; }, 15000));

    // Published in both homes.
    sectionB->setTab(QStringLiteral("published"));
    settle();
    EXPECT_NE(find(sectionB->shownTutorials(), title), nullptr);
    // The first home has no way to hear of an approval made in the other one by itself. Without
    // this click its published list would still lack the tutorial.
    sectionA->findChild<QToolButton *>(QStringLiteral("tutorialsRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return find(sectionA->shownTutorials(), title) != nullptr; }, 15000));
    const auto shownA = find(sectionA->shownTutorials(), title);
    EXPECT_EQ(shownA->attachedImages.size(), 2);

    // The author comments and rates in home A.
    auto *detailA = new TutorialDetailScreen(a->env, shownA);
    pushPage(sectionA, detailA);
    settle();
    detailA->setCommentText(QStringLiteral("هل يلزم حضور العامل؟"));
    detailA->send();
    // The server accepted it and its own copy has come back.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto comments = a->service->getComments(shownA->id);
            // The length of the id tells the two copies of the comment apart. The server gives out
            // short numbers as ids, so an id of ten characters or more belongs to the copy made on
            // this device. Being there is not enough: the server's copy must have replaced it,
            // leaving just one.
            return comments.size() == 1 && comments[0]->userId == authorId && comments[0]->id.size() < 10;
        },
        15000));
    detailA->showRatingDialog();
    settle();
    auto *rating = a->window->findChild<RatingDialog *>();
    ASSERT_NE(rating, nullptr);
    // Without stars the dialog must refuse to send. This is checked before setRating(), since
    // afterwards it could no longer be seen.
    EXPECT_FALSE(rating->canSubmit());
    rating->setRating(4);
    rating->setReview(QStringLiteral("  مفيد  "));
    rating->submitRating();
    settle();
    const auto stored = a->service->getUserRating(shownA->id, authorId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rating, 4);
    EXPECT_EQ(stored->review, QStringLiteral("مفيد"));

    // The admin's home answers the comment; the reply comes back under it from the server.
    const QString commentId = a->service->getComments(shownA->id)[0]->id;
    const auto shownB = find(b->service->publishedTutorials(), title);
    ASSERT_TRUE(shownB);
    // The second home has not loaded this comment yet. It has to be in its service before
    // startReply() is called with its id.
    run(b->service->refreshComments(shownB->id));
    auto *replyHere = new TutorialDetailScreen(b->env, shownB);
    pushPage(sectionB, replyHere);
    settle();
    replyHere->startReply(commentId);
    replyHere->setReplyText(QStringLiteral("لا يلزم"));
    replyHere->send();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto comments = b->service->getComments(shownB->id);
            // Two things are asked of the same comment: that it hangs under the question, and that
            // its short id marks it as the server's copy and not the one shown while sending.
            return std::any_of(comments.begin(), comments.end(),
                               [&](const auto &c) { return c->parentCommentId == commentId && c->id.size() < 10; });
        },
        15000));
}

// Writes a news item through the editor, then hands the same service over to a home page and looks
// for the item in its news panel. The hand-over fixes the order: window closed, requests ended,
// service moved, home page built, and at the end everything taken down in reverse.
TEST_F(TutorialStandInScreensTest, TheHomePageShowsNewsWrittenByAModerator)
{
    const QString moderator = prefix + QStringLiteral("news-moderator");
    registerUser(moderator, QStringLiteral("moderator"));
    signIn(moderator, QStringLiteral("Moderator"));
    setRole(UserRole::moderator, {QStringLiteral("آخر الأخبار")});
    openedService();
    auto *section = new TutorialsV2Screen(QStringLiteral("آخر الأخبار"), env());
    show(section);
    ASSERT_TRUE(waitUntil([&] { return service->initialized; }));
    const QString title = prefix + QStringLiteral("تحديث نظام التأشيرات");
    writeThroughEditor(section, title, QStringLiteral("صدر اليوم تحديث جديد"), {});
    ASSERT_TRUE(waitUntil([&] { return find(service->publishedTutorials(), title) != nullptr; }));
    // The section in this window works with the fixture's service, which is about to be moved
    // away. It has to be gone before that, and so do the requests that would report back to it.
    window.reset();
    stopRequests();

    // The home page over this service, as start-up makes it, shows it in its news panel.
    QuietNeighbours quiet;
    kovra::KovraImpl records;
    records.init(home() + QStringLiteral("/records"));
    DatabaseService db(ctx(), records);
    run(db.initialize());
    DatabaseService::setInstance(&db);
    // The factory moves the fixture's service into the feed. From then on the fixture's own
    // pointer is null, so the factory can be used once and nothing later in this test may touch
    // service.
    Neighbours::setTutorialServiceFactory([this]() -> std::unique_ptr<TutorialServiceInterface> {
        return std::make_unique<TutorialHomeFeed>(std::move(service));
    });
    Neighbours::createTutorialService();
    {
        // The page has a block of its own so that it is destroyed before Neighbours::reset() takes
        // away the tutorial service it reads from.
        HomePage page([](int) {}, [](const QString &) {});
        page.resize(1000, 900);
        page.show();
        settle();
        auto *panel = page.findChild<NewsPanel *>();
        ASSERT_NE(panel, nullptr);
        QStringList texts;
        bool titled = false; // the title line is cut to its width; its tool tip holds it whole
        for (auto *label : panel->findChildren<QLabel *>()) {
            texts << label->text();
            titled = titled || label->toolTip().contains(title);
        }
        EXPECT_TRUE(titled) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("صدر اليوم تحديث جديد"))) << texts.join(u'|').toStdString();
    }
    // The service goes while the database and the record store are still alive. Then the global
    // pointer to db is cleared, because db is a local object and dies at the end of this test.
    Neighbours::reset();
    DatabaseService::setInstance(nullptr);
}

// One tutorial's whole way: sent with two pictures and a question, opened and approved by the
// administrator, answered, read by its author and then edited. The checks look mostly at the drawn
// pages, so they also cover the path from the service to the screen, not just the stored data.
TEST_F(TutorialStandInScreensTest, AQuestionAndTwoPicturesReachTheAdministratorAndTheAnswerComesBack)
{
    const QString userId = prefix + QStringLiteral("asker");
    const QString adminId = prefix + QStringLiteral("reviewer");
    registerUser(userId, QStringLiteral("user"));
    registerUser(adminId, QStringLiteral("admin"));
    const QString title = prefix + QStringLiteral("نقل كفالة عامل منزلي");
    const QString question = QStringLiteral("هل يلزم موافقة الكفيل الحالي؟");
    const QString answer = QStringLiteral("نعم، عبر منصة مساند");
    const QStringList pictures{picture(QStringLiteral("form.png"), Qt::darkGreen),
                               picture(QStringLiteral("receipt.jpg"), Qt::darkBlue, QSize(80, 40))};
    // Inside this test the local user hides the fixture's member of the same name. onServer()
    // still reads the member, so the signIn() below is needed besides this home.
    auto user = makeHome(QStringLiteral("asker"), userId, std::nullopt);
    auto admin = makeHome(QStringLiteral("reviewer"), adminId, UserRole::admin);
    signIn(userId, userId); // what the server holds is read as the author

    // The user writes it with two pictures: the server holds it for review, and the editor says so.
    auto *sectionU = new TutorialsV2Screen(std::nullopt, user->env);
    showIn(*user, sectionU);
    sectionU->setCategory(QStringLiteral("الإقامات"));
    writeThroughEditor(*user, sectionU, title, QStringLiteral("الخطوات من منصة مساند"), pictures);
    EXPECT_TRUE(SnackHost::of(user->window.get())->currentText().contains(QStringLiteral("أُرسل الشرح للمراجعة")))
        << SnackHost::of(user->window.get())->currentText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return find(user->service->myTutorials, title) != nullptr; }));
    const auto saved = onServer(find(user->service->myTutorials, title)->id);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->attachedImages.size(), 2) << "the pictures did not reach the server";
    // What was picked were files on this machine. An https address shows that each was uploaded
    // and its local path replaced, without which another machine could not load it.
    for (const QString &address : saved->attachedImages)
        EXPECT_TRUE(address.startsWith(QLatin1String("https://"))) << address.toStdString();

    // ... and asks a question on it from its own list.
    sectionU->setTab(QStringLiteral("mine"));
    auto *detailU = openCard(*user, sectionU, title);
    ASSERT_NE(detailU, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picturesShown(detailU, 2); }, 15000))
        << "the author's own page shows no picture";
    detailU->setCommentText(question);
    detailU->send();
    ASSERT_TRUE(waitUntil([&] { return shownComments(detailU, QStringLiteral("commentCard")).contains(question); }));

    // The administrator opens it from the pending tab: the pictures and the question are there at once.
    auto *sectionA = new TutorialsV2Screen(std::nullopt, admin->env);
    showIn(*admin, sectionA);
    ASSERT_TRUE(waitUntil([&] { return find(admin->service->pendingModeration, title) != nullptr; }, 15000));
    sectionA->setTab(QStringLiteral("pending"));
    auto *detailA = openCard(*admin, sectionA, title);
    ASSERT_NE(detailA, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return shownComments(detailA, QStringLiteral("commentCard")).contains(question); }, 15000))
        << "the administrator does not see the user's question";
    ASSERT_TRUE(waitUntil([&] { return picturesShown(detailA, 2); }, 15000))
        << "the pictures do not reach another machine";

    // Approves it there: the menu follows at once (no approve, a pin).
    detailA->runMenuAction(QStringLiteral("approve"));
    // The menu is read from the page that stayed open, so this waits for the page to take up the
    // new status and not for a page opened afresh.
    ASSERT_TRUE(waitUntil([&] { return detailA->menuValues().contains(QStringLiteral("pin")); }, 15000));
    EXPECT_FALSE(detailA->menuValues().contains(QStringLiteral("approve")));
    // ... and answers the question.
    QString questionId;
    // The id is looked up by the question's text in the administrator's own service, because the
    // reply must name the comment as that home received it.
    for (const auto &c : admin->service->getComments(detailA->tutorial()->id)) {
        if (c->comment == question)
            questionId = c->id;
    }
    ASSERT_FALSE(questionId.isEmpty());
    detailA->startReply(questionId);
    detailA->setReplyText(answer);
    detailA->send();
    ASSERT_TRUE(waitUntil([&] { return shownComments(detailA, QStringLiteral("replyCard")).contains(answer); }, 15000));

    // The user sees the approval, the pictures and the answer.
    closePage(detailU);
    settle();
    sectionU->setTab(QStringLiteral("published"));
    sectionU->findChild<QToolButton *>(QStringLiteral("tutorialsRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return find(sectionU->shownTutorials(), title) != nullptr; }, 15000));
    EXPECT_EQ(find(sectionU->shownTutorials(), title)->status, "approved");
    detailU = openCard(*user, sectionU, title);
    ASSERT_NE(detailU, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shownComments(detailU, QStringLiteral("replyCard")).contains(answer); }, 15000))
        << "the user never sees the administrator's answer";
    ASSERT_TRUE(waitUntil([&] { return picturesShown(detailU, 2); }, 15000));

    // An edit of the text keeps both pictures, after the author is told it goes back to review.
    detailU->runMenuAction(QStringLiteral("edit"));
    settle();
    auto *editor = topPageIn<TutorialEditorScreen>(*user);
    ASSERT_NE(editor, nullptr);
    // The editor starts with the server's addresses in the server's order. The same comparison
    // after the save shows that changing only the text left the pictures alone.
    EXPECT_EQ(editor->images(), saved->attachedImages);
    editor->findChild<QPlainTextEdit *>(QStringLiteral("editorContent"))->setPlainText(QStringLiteral("خطوات محدثة"));
    QPointer<TutorialEditorScreen> page(editor);
    editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"))->click();
    // Asked once the server has said how the tutorial stands now.
    QPushButton *confirm = nullptr;
    // The result is not used, because the check of confirm below fails with a clearer message. The
    // button is searched for anew in each round, as the dialog does not exist until the server has
    // answered.
    waitUntil([&] {
        settle();
        confirm = user->window->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"));
        return confirm != nullptr;
    });
    ASSERT_NE(confirm, nullptr) << "the author is not told that the change goes back to review";
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return !page; }, 15000));
    const auto edited = onServer(saved->id);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->pages.at(0)->content, QStringLiteral("خطوات محدثة"));
    EXPECT_EQ(edited->attachedImages, saved->attachedImages) << "the edit lost the pictures";
    EXPECT_EQ(edited->status, "pending");
}

// A first home fills its record store and closes. A second one under the same name then opens the
// section while the server is suspended. The cached list must come without any answer, and only
// when the time limit has passed may the note appear beside it.
TEST_F(TutorialStandInScreensTest, ASilentServerLeavesTheCachedListShownAndSaysItCouldNotRefresh)
{
    const QString userId = prefix + QStringLiteral("reader");
    registerUser(userId, QStringLiteral("admin"));
    const QString title = prefix + QStringLiteral("تجديد السجل التجاري");
    auto first = makeHome(QStringLiteral("reader"), userId, UserRole::admin);
    auto t = tutorial(TutorialRating::generateId());
    t->title = title;
    t->authorId = userId;
    t->pages.push_back(std::make_shared<TutorialPage>("1", title, QStringLiteral("نص"), 1));
    ASSERT_TRUE(run(first->service->createTutorial(t)));
    run(first->service->refreshPublishedTutorials()); // now in this home's cache
    // Closes the record store before the same folder is opened again, and makes sure that the
    // tutorial found below comes from the stored records and not from a service still in memory.
    first.reset();

    // The same home opens the section again while the server is silent.
    const Silence silence;
    // Made without the start, since makeHome() would wait for initialize() against a server that
    // does not answer. Here the section starts the service itself, so the test sees what is on
    // screen during the wait.
    auto again = makeHomeWithoutStart(QStringLiteral("reader"), userId, UserRole::admin);
    auto *section = new TutorialsV2Screen(std::nullopt, again->env);
    showIn(*again, section);
    ASSERT_TRUE(waitUntil([&] { return find(section->shownTutorials(), title) != nullptr; }))
        << "only a spinner while the server is silent";
    auto *note = section->findChild<QLabel *>(QStringLiteral("tutorialsRefreshNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    // The time limit passes on the clock: the list stays, with a small note saying why.
    clock().advance(ApiService::kTutorialLimitMs + 1000);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return note->isVisible();
    }));
    EXPECT_TRUE(note->text().contains(QStringLiteral("لم يرد الخادم"))) << note->text().toStdString();
    saveShot(again->window.get(), QStringLiteral("tutorials_section_silent_server"));
    EXPECT_NE(find(section->shownTutorials(), title), nullptr);
    // The service counts as started even though its refresh failed. The cached list is enough for
    // the section to work with.
    EXPECT_TRUE(again->service->initialized);
}

// Both ways out of a save that gets no answer, each in a round of its own. Escape stops the save
// but keeps the page, its text and a usable save button. The back button leaves the page at once.
// In neither case may the tutorial turn up later, here or on the server.
TEST_F(TutorialStandInScreensTest, ASaveThatWaitsOnASilentServerShowsItAndStopsOnEscapeOrBack)
{
    const QString userId = prefix + QStringLiteral("writer");
    registerUser(userId, QStringLiteral("user"));
    auto h = makeHome(QStringLiteral("writer"), userId, std::nullopt);
    auto *section = new TutorialsV2Screen(QStringLiteral("الإقامات"), h->env);
    showIn(*h, section);
    const QString title = prefix + QStringLiteral("خروج وعودة");
    // topPage(), snackText() and the screenshot work on the fixture's window, so the home's window
    // takes its place until the swap at the end.
    std::swap(window, h->window);
    struct Case {
        const char *name;
        bool back; // the back button, else Escape
    };
    for (const Case &c : {Case{"Escape", false}, Case{"back", true}}) {
        section->findChild<QPushButton *>(QStringLiteral("tutorialsNew"))->click();
        settle();
        auto *editor = topPage<TutorialEditorScreen>();
        ASSERT_NE(editor, nullptr) << c.name;
        editor->findChild<QLineEdit *>(QStringLiteral("editorTitle"))->setText(title + QString::fromLatin1(c.name));
        editor->findChild<QPlainTextEdit *>(QStringLiteral("editorContent"))->setPlainText(QStringLiteral("نص"));
        QPointer<TutorialEditorScreen> page(editor);
        {
            // The silence has to end with this block. The refresh after it asks the server what it
            // holds and would otherwise wait for an answer that cannot come.
            const Silence silence;
            editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"))->click();
            settle();
            EXPECT_TRUE(editor->isSaving()) << c.name;
            EXPECT_EQ(editor->waitingText(), QStringLiteral("جاري حفظ الشرح...")) << c.name;
            auto *cancel = editor->findChild<QPushButton *>(QStringLiteral("cancelTutorialSave"));
            ASSERT_TRUE(cancel && cancel->isVisible()) << c.name;
            saveShot(window.get(), QStringLiteral("tutorials_editor_waiting"));
            if (c.back) {
                auto *back = editor->findChild<QToolButton *>(QStringLiteral("titleBarBack"));
                ASSERT_NE(back, nullptr);
                back->click();
                ASSERT_TRUE(waitUntil([&] {
                    settle();
                    return !page;
                })) << "back does not leave while saving";
            } else {
                QTest::keyClick(cancel, Qt::Key_Escape);
                ASSERT_TRUE(waitUntil([&] { return !editor->isSaving(); })) << "Escape does not stop the save";
                EXPECT_TRUE(page);
                EXPECT_EQ(editor->waitingText(), QString());
                EXPECT_TRUE(editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"))->isEnabled());
                EXPECT_EQ(editor->input().title, title + QStringLiteral("Escape")) << "the input is lost";
                EXPECT_EQ(snackText(), QStringLiteral("أُلغي الحفظ"));
                // Escape leaves the editor open, so it is closed here by hand. The next round
                // starts from the section again and expects to find its own editor on top.
                closePage(editor);
                settle();
            }
        }
        // Nothing was kept here, and the server, answering again, has nothing either.
        EXPECT_EQ(find(h->service->myTutorials, title + QString::fromLatin1(c.name)), nullptr) << c.name;
        run(h->service->refreshMyTutorials());
        EXPECT_EQ(find(h->service->myTutorials, title + QString::fromLatin1(c.name)), nullptr) << c.name;
    }
    std::swap(window, h->window);
}

// A server after a year: hundreds waiting for review and published, more than one page of each. The
// suite has a stand-in of its own, so its size meets no other test.
class TutorialServerSizeTest : public TutorialStandInScreensTest {
protected:
    void seed(int count, const QString &status, const QString &authorId, const QString &prefix,
              const QString &category = QStringLiteral("الإقامات"))
    {
        const Json body{{"seed",
                         {{"count", count},
                          {"status", status.toStdString()},
                          {"author_id", authorId.toStdString()},
                          {"author_name", authorId.toStdString()},
                          {"prefix", prefix.toStdString()},
                          {"category", category.toStdString()}}}};
        const auto reply = runTask(api->_post(api->endpoint(QStringLiteral("stand_in/tutorials_control.php")),
                                              QString::fromStdString(body.dump())));
        ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body.toStdString() : "no reply");
    }
    // count tutorials of one category as an office writes them, spread over spanDays up to now (ids
    // idPrefix and their number, 0 the newest), titled by their code (codePrefix and a number from
    // codeFrom on), the paperwork and the company.
    void seedYear(int count, const QString &status, const QString &authorId, const QString &idPrefix,
                  const QString &category, const QString &codePrefix, int codeFrom, int spanDays = 365)
    {
        static const char *const topics[] = {"تجديد إقامة",      "نقل كفالة",         "تأشيرة خروج وعودة",
                                             "إصدار سجل تجاري", "تجديد رخصة بلدية", "شهادة الزكاة",
                                             "اشتراك التأمينات", "إصدار رخصة عمل",  "تعديل مهنة",
                                             "تصديق الغرفة التجارية"};
        static const char *const companies[] = {"مؤسسة النخبة للمقاولات", "شركة الريان للتجارة",
                                                "مؤسسة الواحة للخدمات",   "مصنع الجزيرة للبلاستيك",
                                                "مطعم البيت الشامي",      "شركة الأفق للنقل",
                                                "مؤسسة سواعد للصيانة"};
        Json titles = Json::array();
        for (int n = 0; n < count; ++n) {
            // The number alone picks the topic and the company. With ten topics and seven
            // companies a pair comes back every 70 numbers, but the code at the front keeps each
            // title different. 1500, for example, gives 1500 % 10 = 0 and 1500 % 7 = 2, the first
            // topic and the third company.
            const int code = codeFrom + n;
            // The last two texts go in with one call, which fills both places in a single pass. A
            // percent sign with a digit in the first text could then not be taken for a place to
            // fill.
            titles.push_back(QStringLiteral("%1%2 %3 - %4")
                                 .arg(codePrefix)
                                 .arg(code)
                                 .arg(QString::fromUtf8(topics[code % std::size(topics)]),
                                      QString::fromUtf8(companies[code % std::size(companies)]))
                                 .toStdString());
        }
        const Json body{{"seed",
                         {{"count", count},
                          {"status", status.toStdString()},
                          {"author_id", authorId.toStdString()},
                          {"author_name", authorId.toStdString()},
                          {"prefix", idPrefix.toStdString()},
                          {"category", category.toStdString()},
                          {"titles", titles},
                          {"span_days", spanDays}}}};
        const auto reply = runTask(api->_post(api->endpoint(QStringLiteral("stand_in/tutorials_control.php")),
                                              QString::fromStdString(body.dump())));
        ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body.toStdString() : "no reply");
    }
    static QString chipText(QWidget *section, const QString &name)
    {
        // An absent button gives an empty text and not a failure, so callers can ask again in a
        // wait until the button is there and shows its number.
        auto *chip = section->findChild<QPushButton *>(name);
        return chip ? chip->text() : QString();
    }
    static bool holds(const TutorialService::Tutorials &list, const QString &id)
    {
        return std::any_of(list.begin(), list.end(), [&](const auto &t) { return t->id == id; });
    }
    // The cards the section has drawn, by their tutorials' ids. Its note comes from the same redraw,
    // while shownTutorials() already reads an answer the section has not redrawn for yet.
    static QStringList drawnIds(QWidget *section)
    {
        QStringList ids;
        // A card's key is the id, then the record's address, ":m" on one's own list, and the status.
        for (const QString &key : section->findChild<LazyColumn *>(QStringLiteral("tutorialsCards"))->keys()) {
            // The key is taken apart from its end, because an id may itself contain a colon.
            // "x:address:m:pending" first loses the status, then the "m", then the address, and
            // leaves "x". The size test lets "m" be dropped only when an address still stands
            // before it. Whatever remains is joined again with colons.
            QStringList parts = key.split(u':');
            parts.removeLast();
            if (parts.size() > 2 && parts.last() == QLatin1String("m"))
                parts.removeLast();
            parts.removeLast();
            ids << parts.join(u':');
        }
        return ids;
    }
    // The panels read this home's service and record.
    static void panelsOf(Home &h)
    {
        // The seams are one object for the whole process, and the functions put in here hold a
        // plain pointer to the home. It has to outlive the panel that uses them. Following roles
        // does nothing, and refreshing permissions finishes at once, as the home's record does not
        // change by itself.
        TutorialPanelSeams &seams = tutorialPanelSeams();
        Home *raw = &h;
        seams.tutorials = [raw] { return raw->service.get(); };
        seams.permissions = [raw] { return raw->record; };
        seams.followRoles = [](QObject *, std::function<void()>) {};
        seams.refreshPermissions = []() -> QCoro::Task<> { co_return; };
    }
    // Puts back empty seams, because those set by panelsOf() point to a home that was destroyed at
    // the end of the test body. The next test must not find them.
    void TearDown() override
    {
        tutorialPanelSeams() = TutorialPanelSeams{};
        TutorialStandInScreensTest::TearDown();
    }
};

// A queue longer than one page has to be held in full, counted correctly on both sides and worked
// off from its oldest end. The test also guards the reviewer's place in the list: after an
// approval the next card must stand where the approved one was, without the view moving.
TEST_F(TutorialServerSizeTest, EveryPendingTutorialIsReviewedFromTheOldest)
{
    const QString staff = prefix + QStringLiteral("staff");
    const QString admin = prefix + QStringLiteral("admin");
    registerUser(staff, QStringLiteral("user"));
    registerUser(admin, QStringLiteral("admin"));
    // Her year: 500 waiting for review (q0 the newest, q499 waiting since last winter) and two published.
    seedYear(500, QStringLiteral("pending"), staff, prefix + QStringLiteral("q"), QStringLiteral("الجوازات"),
             QStringLiteral("P-"), 0);
    seedYear(2, QStringLiteral("approved"), staff, prefix + QStringLiteral("ok"), QStringLiteral("الجوازات"),
             QStringLiteral("M-"), 0);

    auto reviewer = makeHome(QStringLiteral("reviewer"), admin, UserRole::admin);
    // The start alone must have brought the whole queue, over as many pages as it takes. Sorting
    // from the oldest would otherwise start at the oldest one loaded, which need not be the oldest
    // waiting.
    EXPECT_EQ(reviewer->service->pendingModeration.size(), 500u);
    EXPECT_TRUE(reviewer->service->extent(QStringLiteral("pending")).complete);
    auto author = makeHome(QStringLiteral("author"), staff, std::nullopt);
    EXPECT_EQ(author->service->myTutorials.size(), 502u) << "her own list stops short";
    // Each reads the real count in the section.
    auto *hers = new TutorialsV2Screen(std::nullopt, author->env);
    showIn(*author, hers);
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return chipText(hers, QStringLiteral("tabMine")).contains(QStringLiteral("(502)"));
    })) << chipText(hers, QStringLiteral("tabMine")).toStdString();
    auto *section = new TutorialsV2Screen(std::nullopt, reviewer->env);
    showIn(*reviewer, section);
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return chipText(section, QStringLiteral("tabPending")).contains(QStringLiteral("(500)"));
    })) << chipText(section, QStringLiteral("tabPending")).toStdString();

    // The panel gets its service and record through the seams, so they are set before it is made.
    // Showing it then replaces the reviewer's window and destroys the section checked above.
    panelsOf(*reviewer);
    auto *panel = new TutorialAdminScreen;
    showIn(*reviewer, panel);
    panel->tabs()->setCurrentIndex(1);
    settle();
    panel->findChild<QPushButton *>(QStringLiteral("adminOldestFirst"))->click();
    settle();
    auto *cards = panel->findChild<LazyColumn *>(QStringLiteral("adminPendingCards"));
    ASSERT_NE(cards, nullptr);
    ASSERT_EQ(cards->keys().size(), 500);
    // The key starts with the tutorial's id, set off from the rest by the character 0x1E.
    // Comparing ids and not whole keys keeps the checks free of whatever else the key carries.
    const auto idOf = [](const QString &key) { return key.section(QChar(0x1E), 0, 0); };
    EXPECT_EQ(idOf(cards->keys().front()), prefix + QStringLiteral("q499"));
    EXPECT_EQ(idOf(cards->keys().back()), prefix + QStringLiteral("q0"));
    // Only a screenful of cards is made.
    EXPECT_LT(cards->widgets().size(), 40);

    // The one waiting longest first: approved, the next oldest takes its place at the top.
    QWidget *oldest = cards->widgetFor(cards->keys().front());
    ASSERT_NE(oldest, nullptr);
    oldest->findChild<QPushButton *>(QStringLiteral("cardApprove"))->click();
    // The service changes first and the column follows when it redraws. Waiting for both keeps the
    // next step from taking a card out of the old layout.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return reviewer->service->pendingModeration.size() == 499u && cards->keys().size() == 499;
    }));
    EXPECT_EQ(idOf(cards->keys().front()), prefix + QStringLiteral("q498"));

    // Scrolled into the queue, the reviewer approves the card under her pointer.
    auto *scroll = qobject_cast<QScrollArea *>(panel->tabs()->currentWidget());
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(900);
    settle();
    // Scrolling changes which rows are needed. Laying them out now makes rowsInView(), rowTop()
    // and widgetFor() answer for the new position.
    cards->layOutNow();
    settle();
    // Read back and not assumed to be 900, since the scroll bar keeps its value within its range.
    const int place = scroll->verticalScrollBar()->value();
    const auto [first, last] = cards->rowsInView();
    ASSERT_LE(first, last);
    // Goes down from the first row in view to one whose top is not above the upper edge, so a card
    // cut off by that edge is passed over. last bounds the search.
    int underPointer = first;
    while (underPointer < last && cards->rowTop(underPointer) < place)
        ++underPointer;
    // The two cards are remembered by their keys, because removing a row may rebuild the widgets.
    // The key also tells where a card stands afterwards.
    const QString approvedKey = cards->keys().at(underPointer);
    const QString nextKey = cards->keys().at(underPointer + 1);
    QWidget *card = cards->widgetFor(approvedKey);
    ASSERT_NE(card, nullptr);
    card->findChild<QPushButton *>(QStringLiteral("cardApprove"))->click();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return reviewer->service->pendingModeration.size() == 498u && cards->keys().size() == 498;
    }));
    waitUntil([] { return false; }, 300); // the reloads after it land
    settle();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), place) << "the list jumped";
    // With one row taken out, each row below it moves up by one. The next card must now have
    // exactly the index of the approved one.
    EXPECT_EQ(cards->keys().indexOf(nextKey), underPointer) << "the next card is not where the approved one was";
    EXPECT_EQ(reviewer->service->realCount(QStringLiteral("pending"), reviewer->service->pendingModeration.size()),
              498);
    // The author sees both published, the others still waiting, and all 502 hers.
    run(author->service->refreshMyTutorials());
    EXPECT_EQ(author->service->myTutorials.size(), 502u);
    for (const QString &approvedId : {prefix + QStringLiteral("q499"), idOf(approvedKey)}) {
        const auto mine = std::find_if(author->service->myTutorials.begin(), author->service->myTutorials.end(),
                                       [&](const auto &t) { return t->id == approvedId; });
        ASSERT_NE(mine, author->service->myTutorials.end()) << approvedId.toStdString();
        EXPECT_EQ((*mine)->status, "approved") << approvedId.toStdString();
    }
    // Of her 502, two were published from the start and two have been approved here, which leaves
    // 498 still waiting.
    const auto waiting = std::count_if(author->service->myTutorials.begin(), author->service->myTutorials.end(),
                                       [](const auto &t) { return t->status == QLatin1String("pending"); });
    EXPECT_EQ(waiting, 498);
}

// With 2,003 published tutorials only a first page is on the device. The test checks that the list
// admits this, that a search and a category reach what was not loaded, that the note disappears
// when the filtered result is complete, and that scrolling brings more.
TEST_F(TutorialServerSizeTest, ASearchFindsAnOldTutorialAndTheListSaysWhatItLacks)
{
    const QString office = prefix + QStringLiteral("office");
    const QString reader = prefix + QStringLiteral("reader");
    registerUser(office, QStringLiteral("admin"));
    registerUser(reader, QStringLiteral("user"));
    // The office's published year: 2,003 over six categories, 126 of them on residence permits,
    // coded S-A0 to S-A2002.
    const std::pair<const char *, int> shares[] = {{"الإقامات", 126},   {"الجوازات", 400}, {"مكتب العمل", 400},
                                                   {"الغرفة التجارية", 400}, {"البلدية", 400}, {"التأمينات", 277}};
    QStringList names;
    int code = 0;
    for (const auto &[name, count] : shares) {
        names << QString::fromUtf8(name);
        // The number in the id comes from names.size() after the name was added, so it starts at
        // c1. The codes run on over the categories: c1 has S-A0 to S-A125, c2 begins at 126, c3 at
        // 526, c4 at 926, c5 at 1326 and c6 at 1726.
        seedYear(count, QStringLiteral("approved"), office, prefix + QStringLiteral("c%1-").arg(names.size()),
                 names.last(), QStringLiteral("S-A"), code);
        code += count;
    }
    ASSERT_EQ(code, 2003);
    // Set before the home is made, which copies the categories into its roles.
    setCategories(names);

    auto h = makeHome(QStringLiteral("reader"), reader, std::nullopt);
    // The first page is here, and the list says the rest is on the server.
    EXPECT_EQ(h->service->tutorials.size(), std::size_t(TutorialService::kPageSize));
    EXPECT_FALSE(h->service->extent(QStringLiteral("published")).complete);
    auto *section = new TutorialsV2Screen(std::nullopt, h->env);
    showIn(*h, section);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !drawnIds(section).empty();
    }));
    auto *extent = section->findChild<QLabel *>(QStringLiteral("tutorialsListExtent"));
    ASSERT_NE(extent, nullptr);
    EXPECT_TRUE(extent->isVisible());
    // The whole published list of this suite's server: the 2,003 and what the tests before published.
    const auto total = h->service->extent(QStringLiteral("published")).total;
    ASSERT_TRUE(total.has_value());
    EXPECT_GE(*total, 2003);
    EXPECT_TRUE(extent->text().contains(QString::number(*total))) << extent->text().toStdString();
    saveShot(h->window.get(), QStringLiteral("tutorials_section_first_page"));

    // S-A1500 is some five months old, far past the first page: she types its code and opens it.
    const QString oldId = prefix + QStringLiteral("c5-174");
    // If the first page already held it, finding it below would prove nothing about the server's
    // search.
    EXPECT_FALSE(holds(h->service->tutorials, oldId));
    auto *search = section->findChild<QLineEdit *>(QStringLiteral("tutorialsSearch"));
    ASSERT_NE(search, nullptr);
    search->setFocus();
    // Typed key by key, as a person does, so shorter texts pass through the field on the way.
    // "S-A150" would also fit S-A1500 to S-A1509, which is why the result is then compared with
    // exactly one id.
    QTest::keyClicks(search, QStringLiteral("S-A1500"));
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return drawnIds(section).contains(oldId);
    })) << "the search does not reach past the first page";
    EXPECT_EQ(drawnIds(section), QStringList{oldId});
    EXPECT_FALSE(extent->isVisible()) << extent->text().toStdString();
    auto *detail = openCard(*h, section, section->shownTutorials().front()->title);
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(section->shownTutorials().front()->title.startsWith(QStringLiteral("S-A1500 ")));
    closePage(detail);
    settle();

    // The residence permits' category shows all of its 126, over the whole year.
    search->clear();
    settle();
    // The name is looked for in the tool tip as well as in the text, so the tile is found
    // whichever of the two carries it in full.
    QPushButton *tile = nullptr;
    for (auto *b : section->findChildren<QPushButton *>(QStringLiteral("categoryTile")))
        if (b->toolTip() == QStringLiteral("الإقامات") || b->text() == QStringLiteral("الإقامات"))
            tile = b;
    ASSERT_NE(tile, nullptr);
    tile->click();
    // Once all 126 are drawn, that same drawing notes nothing missing.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return drawnIds(section).size() == 126;
    })) << drawnIds(section).size() << " " << extent->text().toStdString();
    EXPECT_FALSE(extent->isVisible()) << extent->text().toStdString();
    const auto shown = section->shownTutorials();
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(),
                            [](const auto &t) { return t->category == QStringLiteral("الإقامات"); }));
    // The category has the ids c1-0 to c1-125, counted from the newest, so this is its last one.
    // It shows that the 126 reach back to the far end of the year.
    EXPECT_TRUE(holds(shown, prefix + QStringLiteral("c1-125"))) << "the oldest of the category is missing";

    // Back to all of them: scrolling to the end brings the next page.
    for (auto *b : section->findChildren<QPushButton *>(QStringLiteral("categoryTile")))
        if (b->text() == QStringLiteral("الكل"))
            b->click();
    settle();
    auto *list = section->findChild<QScrollArea *>(QStringLiteral("tutorialsList"));
    // The scroll to the end sits inside the condition because the length of the list changes while
    // its rows are laid out. A single jump could stop short of the real end.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        return h->service->tutorials.size() > std::size_t(TutorialService::kPageSize);
    }));
}

// Her announcement is written, rejected with a reason, found again among more than a page of her
// own tutorials and sent a second time. At the end it must have left her rejected list, taken the
// badge with it and be back in the reviewer's queue with the new text.
TEST_F(TutorialServerSizeTest, ARejectedAnnouncementIsFoundAndSentAgainByItsAuthor)
{
    const QString staff = prefix + QStringLiteral("staff");
    const QString admin = prefix + QStringLiteral("admin");
    registerUser(staff, QStringLiteral("user"));
    registerUser(admin, QStringLiteral("admin"));
    setCategories({QStringLiteral("الإعلانات"), QStringLiteral("الإقامات")});
    // She has a year of tutorials of her own already, more than a page of them.
    seedYear(230, QStringLiteral("approved"), staff, prefix + QStringLiteral("own"), QStringLiteral("الإقامات"),
             QStringLiteral("H-"), 0);
    auto author = makeHome(QStringLiteral("author"), staff, std::nullopt);
    auto *section = new TutorialsV2Screen(std::nullopt, author->env);
    showIn(*author, section);
    // Her announcement, written from the announcements' category with its own button.
    section->setCategory(QStringLiteral("الإعلانات"));
    settle();
    EXPECT_EQ(section->findChild<QPushButton *>(QStringLiteral("tutorialsNew"))->text(), QStringLiteral("إعلان جديد"));
    const QString title = prefix + QStringLiteral("الدوام في رمضان");
    writeThroughEditor(*author, section, title, QStringLiteral("الدوام يبدأ الساعة العاشرة"), {});
    ASSERT_TRUE(waitUntil([&] { return find(author->service->myTutorials, title) != nullptr; }));
    const QString id = find(author->service->myTutorials, title)->id;
    EXPECT_EQ(find(author->service->myTutorials, title)->category, QStringLiteral("الإعلانات"));

    auto reviewer = makeHome(QStringLiteral("reviewer"), admin, UserRole::admin);
    // The reviewer's home is made after the announcement was saved, so its start has already
    // loaded it. Made earlier, it would have needed a refresh.
    ASSERT_TRUE(holds(reviewer->service->pendingModeration, id));
    ASSERT_TRUE(run(reviewer->service->rejectTutorial(id, QStringLiteral("يرجى ذكر التاريخ"))));

    // Her refresh brings the red badge; her list's rejected filter holds it, with the reason.
    section->setCategory(QString());
    section->findChild<QToolButton *>(QStringLiteral("tutorialsRefresh"))->click();
    QLabel *badge = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settle();
        // Looked up again in each round, because the badge exists only while something is
        // rejected. The last part of the test waits for the lookup to give null again.
        badge = section->findChild<QLabel *>(QStringLiteral("rejectedBadge"));
        return badge && badge->text() == QStringLiteral("1");
    }));
    // Her 230 seeded tutorials and the announcement make 231, which is more than her list would
    // show if only a first page were counted.
    EXPECT_TRUE(chipText(section, QStringLiteral("tabMine")).contains(QStringLiteral("(231)")))
        << chipText(section, QStringLiteral("tabMine")).toStdString();
    section->findChild<QPushButton *>(QStringLiteral("tabMine"))->click();
    settle();
    section->findChild<QPushButton *>(QStringLiteral("status_rejected"))->click();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return holds(section->shownTutorials(), id);
    })) << "her rejected announcement is not in her list";
    EXPECT_EQ(section->shownTutorials().size(), 1u);
    TutorialCard *card = nullptr;
    // The list having the tutorial does not mean that its card is drawn yet, so the card gets a
    // wait of its own. It has to be visible, since a hidden one could not be clicked by a person.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        for (auto *c : section->findChildren<TutorialCard *>())
            if (c->tutorial()->id == id && c->isVisible())
                card = c;
        return card != nullptr;
    }));
    EXPECT_TRUE(
        card->findChild<QLabel *>(QStringLiteral("rejectionReason"))->text().contains(QStringLiteral("التاريخ")));
    saveShot(author->window.get(), QStringLiteral("tutorials_rejected_announcement"));
    card->findChild<QPushButton *>(QStringLiteral("resubmitButton"))->click();
    settle();
    auto *editor = topPageIn<TutorialEditorScreen>(*author);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QLineEdit *>(QStringLiteral("editorTitle"))->text(), title);
    editor->findChild<QPlainTextEdit *>(QStringLiteral("editorContent"))
        ->setPlainText(QStringLiteral("الدوام يبدأ الساعة العاشرة من أول رمضان"));
    QPointer<TutorialEditorScreen> page(editor);
    editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"))->click();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !page;
    }));
    // No longer rejected in her list; back in the queue, where the reviewer finds it with its new text.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !holds(section->shownTutorials(), id) &&
               section->findChild<QLabel *>(QStringLiteral("rejectedBadge")) == nullptr;
    }));
    // The reviewer's service still holds its earlier list, from which the rejection removed the
    // announcement. Only a fresh fetch can show that it is back and what its text is now.
    run(reviewer->service->refreshPendingModeration());
    const auto queued = std::find_if(reviewer->service->pendingModeration.begin(),
                                     reviewer->service->pendingModeration.end(),
                                     [&](const auto &t) { return t->id == id; });
    ASSERT_NE(queued, reviewer->service->pendingModeration.end());
    ASSERT_FALSE((*queued)->pages.empty());
    EXPECT_EQ((*queued)->pages.front()->content, QStringLiteral("الدوام يبدأ الساعة العاشرة من أول رمضان"));
}

// Her editor works on a copy that says "pending" while the server has already published the
// tutorial. Saving would take it off the published list, so she must be asked first, although her
// own copy gives no reason to. The test goes through refusing, being held back from leaving with
// unsaved text, and agreeing.
TEST_F(TutorialServerSizeTest, AnApprovalWhileTheEditorIsOpenMakesHerSaveAskFirst)
{
    const QString staff = prefix + QStringLiteral("staff");
    const QString admin = prefix + QStringLiteral("admin");
    registerUser(staff, QStringLiteral("user"));
    registerUser(admin, QStringLiteral("admin"));
    auto author = makeHome(QStringLiteral("author"), staff, std::nullopt);
    auto t = std::make_shared<Tutorial>();
    t->id = TutorialRating::generateId();
    t->title = prefix + QStringLiteral("تجديد الإقامة");
    t->description = t->title;
    t->category = QStringLiteral("الإقامات");
    t->authorId = staff;
    t->authorName = staff;
    t->pages.push_back(std::make_shared<TutorialPage>("1", t->title, QStringLiteral("الخطوات"), 1));
    t->createdAt = t->updatedAt = nowDateTime();
    ASSERT_TRUE(run(author->service->createTutorial(t)));
    // createTutorial() writes the server's decision into the object handed to it. The editor below
    // gets this same object, so it starts from the pending state.
    ASSERT_EQ(t->status, "pending");

    // Her page holds the pending copy; meanwhile the reviewer approves it.
    auto *editor = new TutorialEditorScreen(author->env, t);
    showIn(*author, editor);
    auto reviewer = makeHome(QStringLiteral("reviewer"), admin, UserRole::admin);
    // The approval is made through another service, so nothing changes in her copy. The save has
    // to ask the server how the tutorial stands to find out.
    ASSERT_TRUE(run(reviewer->service->approveTutorial(t->id)));

    editor->findChild<QPlainTextEdit *>(QStringLiteral("editorContent"))->setPlainText(QStringLiteral("خطوات أوضح"));
    editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"))->click();
    DialogOverlay *question = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settle();
        question = author->window->findChild<DialogOverlay *>();
        return question != nullptr;
    })) << "the save went without the question";
    EXPECT_EQ(question->titleLabel()->text(), QStringLiteral("إعادة الشرح إلى المراجعة"));
    // She keeps it published: nothing is sent.
    author->window->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel"))->click();
    settle();
    // Fetched through the reviewer's home, since the question is what the server holds after the
    // cancel and not what her page believes.
    run(reviewer->service->refreshPublishedTutorials());
    EXPECT_TRUE(holds(reviewer->service->publishedTutorials(), t->id));
    // Leaving now asks about her unsaved text; she stays.
    editor->findChild<QToolButton *>(QStringLiteral("titleBarBack"))->click();
    DialogOverlay *leaving = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settle();
        // From here on dialogs are picked by being visible and by their title. An answered dialog
        // may still exist in the window for a while, and taking the first one found could return
        // that.
        for (DialogOverlay *d : author->window->findChildren<DialogOverlay *>())
            if (d->isVisible() && d->titleLabel()->text() == QStringLiteral("تغييرات غير محفوظة"))
                leaving = d;
        return leaving != nullptr;
    }));
    // Searched inside this dialog and not in the window, because other dialogs use the same object
    // name for their cancel button.
    leaving->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel"))->click();
    settle();

    // She saves again and this time sends it back to review: it leaves the published list for the queue.
    QPointer<TutorialEditorScreen> page(editor);
    editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"))->click();
    QPushButton *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settle();
        for (DialogOverlay *d : author->window->findChildren<DialogOverlay *>())
            if (d->isVisible() && d->titleLabel()->text() == QStringLiteral("إعادة الشرح إلى المراجعة"))
                confirm = d->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"));
        return confirm != nullptr;
    }));
    confirm->click();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !page;
    })) << snackText().toStdString();
    run(reviewer->service->refreshPublishedTutorials());
    EXPECT_FALSE(holds(reviewer->service->publishedTutorials(), t->id));
    run(reviewer->service->refreshPendingModeration());
    EXPECT_TRUE(holds(reviewer->service->pendingModeration, t->id));
    // Read straight from the server in her name, to see the stored text. Leaving the published
    // list alone would not show that the new text went with it.
    const auto now = run(api->getTutorial(t->id, staff));
    ASSERT_NE(now, nullptr);
    ASSERT_FALSE(now->pages.empty());
    EXPECT_EQ(now->pages.front()->content, QStringLiteral("خطوات أوضح"));
}

// Two cases where the device and the server drift apart. A rating must still be on the tutorial
// after a refresh has replaced the object it was put on, and a comment on a tutorial deleted in
// the meantime must be reported as not accepted.
TEST_F(TutorialServerSizeTest, HerRatingOutlivesARefreshAndACommentOnATutorialDeletedMeanwhileIsNotCalledAdded)
{
    const QString office = prefix + QStringLiteral("office");
    const QString reader = prefix + QStringLiteral("reader");
    registerUser(office, QStringLiteral("admin"));
    registerUser(reader, QStringLiteral("user"));
    // This month's: newer than what the tests before seeded, so on her first page.
    seedYear(40, QStringLiteral("approved"), office, prefix + QStringLiteral("r"), QStringLiteral("الإقامات"),
             QStringLiteral("R-"), 0, 30);
    auto admin = makeHome(QStringLiteral("office"), office, UserRole::admin);
    auto h = makeHome(QStringLiteral("reader"), reader, std::nullopt);
    auto *section = new TutorialsV2Screen(std::nullopt, h->env);
    showIn(*h, section);
    const QString rated = prefix + QStringLiteral("r1");
    // Looks only at the tutorials the reader's service holds now and gives an empty text when the
    // id is not among them. The check after it thus makes sure that the seeded month is really on
    // her first page.
    auto titleOf = [&](const QString &id) {
        for (const auto &t : h->service->tutorials)
            if (t->id == id)
                return t->title;
        return QString();
    };
    ASSERT_FALSE(titleOf(rated).isEmpty());

    // She rates one tutorial four stars, goes back and refreshes: her stars stay on it.
    section->setSearchText(titleOf(rated));
    auto *detail = openCard(*h, section, titleOf(rated));
    ASSERT_NE(detail, nullptr);
    detail->showRatingDialog();
    settle();
    auto *rating = h->window->findChild<RatingDialog *>();
    ASSERT_NE(rating, nullptr);
    rating->setRating(4);
    rating->submitRating();
    settle();
    closePage(detail);
    section->setSearchText(QString());
    settle();
    // Kept to compare addresses and never read through afterwards, since the refresh may destroy
    // the object. A different address for the same id means that a fresh copy has taken its place.
    // Without that, the ratings checked below could be those of the old object.
    const Tutorial *before = nullptr;
    for (const auto &t : h->service->tutorials)
        if (t->id == rated)
            before = t.get();
    section->findChild<QToolButton *>(QStringLiteral("tutorialsRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        const auto shown = section->shownTutorials();
        return std::any_of(shown.begin(), shown.end(), [&](const auto &t) { return t->id == rated && t.get() != before; });
    })) << "no fresh copy came";
    for (const auto &t : section->shownTutorials()) {
        if (t->id != rated)
            continue;
        EXPECT_DOUBLE_EQ(t->averageRating, 4.0) << "the refresh dropped her rating";
        // One rating of four stars gives an average of 4.0 and a count of 1. A count of 2 would
        // mean that her rating was added to one the server had already included.
        EXPECT_EQ(t->totalRatings, 1);
    }
    ASSERT_TRUE(h->service->getUserRating(rated, reader));
    EXPECT_EQ(h->service->getUserRating(rated, reader)->rating, 4);

    // She opens another; meanwhile the office deletes it. Her comment is not taken, and she is told so.
    const QString gone = prefix + QStringLiteral("r2");
    section->setSearchText(titleOf(gone));
    detail = openCard(*h, section, titleOf(gone));
    ASSERT_NE(detail, nullptr);
    // Deleted through the office's home, so the reader's open page knows nothing of it and sends
    // the comment as usual.
    ASSERT_TRUE(run(admin->service->deleteTutorial(gone)));
    // Empties the messages left by earlier steps. The first text to appear afterwards is then the
    // outcome of this comment.
    SnackHost::of(h->window.get())->clearAll();
    detail->setCommentText(QStringLiteral("هل تغيرت الرسوم؟"));
    detail->send();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !SnackHost::of(h->window.get())->currentText().isEmpty();
    }));
    const QString said = SnackHost::of(h->window.get())->currentText();
    EXPECT_FALSE(said.contains(QStringLiteral("بنجاح"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("لم يقبل الخادم"))) << said.toStdString();
}

// A create whose answer is missing may or may not have reached the server. The first try must not
// be reported as a success, and trying again once the server answers must leave one tutorial and
// not two. Both tries carry the same id, which is the only thing that ties them together.
TEST_F(TutorialServerSizeTest, ACreateThatWentUnansweredIsNotMadeTwice)
{
    const QString staff = prefix + QStringLiteral("staff");
    registerUser(staff, QStringLiteral("user"));
    auto author = makeHome(QStringLiteral("author"), staff, std::nullopt);
    auto t = std::make_shared<Tutorial>();
    t->id = TutorialRating::generateId();
    t->title = prefix + QStringLiteral("نقل الكفالة");
    t->description = t->title;
    t->category = QStringLiteral("الإقامات");
    t->authorId = staff;
    t->authorName = staff;
    t->pages.push_back(std::make_shared<TutorialPage>("1", t->title, QStringLiteral("الخطوات"), 1));
    t->createdAt = t->updatedAt = nowDateTime();
    // Empty while the first try is running, then its result. That keeps "not finished yet" apart
    // from "finished and failed".
    std::optional<bool> first;
    {
        Silence silence;
        // Started without waiting for it, because the try ends only when this test moves the clock
        // on. The service, the copy and the address of first are passed as parameters, which live
        // in the coroutine's frame, while captures would be lost with the temporary lambda. first
        // has to outlive the coroutine, so the wait below sees it finished.
        startDetached(
            [](TutorialService *s, std::shared_ptr<Tutorial> made, std::optional<bool> *out) -> QCoro::Task<> {
                *out = co_await s->createTutorial(made);
            }(author->service.get(), std::make_shared<Tutorial>(*t), &first),
            QStringLiteral("create"));
        // No answer within the limit, and none to the look that follows it either.
        for (int i = 0; i < 4 && !first; ++i) {
            waitUntil([] { return false; }, 100);
            clock().advance(ApiService::kTutorialLimitMs + 1);
        }
        ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
        EXPECT_FALSE(*first) << "a save that may not have arrived is called a success";
    }
    // The server answers again, the first request included; the person tries again.
    ASSERT_TRUE(run(author->service->createTutorial(std::make_shared<Tutorial>(*t))));
    run(author->service->refreshMyTutorials());
    // Counted by title and not by id, so a duplicate stored under another id would be seen too.
    // The prefix keeps tutorials of other tests out of the count.
    const auto copies = std::count_if(author->service->myTutorials.begin(), author->service->myTutorials.end(),
                                      [&](const auto &m) { return m->title == t->title; });
    EXPECT_EQ(copies, 1);
}

} // namespace
} // namespace orlumo::test
