/*
 * Drives the real home page against a real record store and fake neighbours, and checks the
 * figures, tutorials, update notices, date converter, layout and expiry alerts it shows. A typical
 * test fills the store and the fakes first, since the page reads them during its start-up, then
 * calls makePage() and looks widgets up by object name. Later changes reach the page through F5, a
 * notify() from the tutorials fake or a step of the test clock. Coroutines and timers move on only
 * when the event loop runs, which is why clicks and key presses are often followed by advance(0).
 * The last test builds its own window instead, to hold the page behind a loading screen.
 */
#include "home_fixture.h"

#include "screens/home/home_announcements.h"
#include "screens/home/home_date_card.h"
#include "screens/shell/dashboard_page.h"
#include "screens/shell/section_factory.h"
#include "screens/shell/section_wiring.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/notifications/notification_service.h"
#include "support/looks.h"
#include "support/shots.h"
#include "utils/text.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Looks through all descendants of root, not root itself. A missing widget records a failure under
// its name but does not end the test, and null comes back, so a caller that needs to stop there
// asserts on the result.
template <typename T = QWidget> T *find(QWidget *root, const char *name)
{
    T *w = root->findChild<T *>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
}

// The statistics cards are buttons whose text is the bare figure, so the number can be compared as
// a string.
QString cardNumber(QWidget *page, const char *name)
{
    return find<QAbstractButton>(page, name)->text();
}

// The title doubles as the id and the author as both author id and name, so two entries in one
// test need different titles to have different ids. Tests that want a news item overwrite the
// category afterwards.
TutorialSummary announcement(const QString &title, const QString &author, const QDateTime &created, const QString &body)
{
    TutorialSummary t;
    t.id = title;
    t.title = title;
    t.category = QStringLiteral("Announcements");
    t.authorId = author;
    t.authorName = author;
    t.createdAt = created;
    t.description = body;
    return t;
}

} // namespace

TEST_F(HomeTest, CardsCountTheStoreWithoutArchivedCompaniesOrDoneTasks)
{
    addCompany(QStringLiteral("Active One"));
    addCompany(QStringLiteral("Active Two"));
    addCompany(QStringLiteral("Archived"), true);
    addTask(QStringLiteral("open"));
    addTask(QStringLiteral("also open"));
    addTask(QStringLiteral("finished"), true);
    addAccount(QStringLiteral("Customer"));
    addAccount(QStringLiteral("Cash sheet"), true);
    due.count = 5;

    HomePage *home = makePage();
    ASSERT_TRUE(home->isLoaded());
    // The figures run companies, tasks, accounts, due. One company of three is archived and one
    // task of three is done, leaving 2 and 2; both accounts count, the daily one included, and the
    // due figure is the fake's 5.
    EXPECT_EQ(home->counts(), (HomeCounts{2, 2, 2, 5}));
    EXPECT_EQ(cardNumber(home, "statCompanies"), QStringLiteral("2"));
    EXPECT_EQ(cardNumber(home, "statTasks"), QStringLiteral("2"));
    EXPECT_EQ(cardNumber(home, "statAccounts"), QStringLiteral("2"));
    EXPECT_EQ(cardNumber(home, "statDue"), QStringLiteral("5"));
    // The first entry initialises the tutorial store; the counts come after it.
    EXPECT_EQ(tutorials->initializeCalls, 1);
    // QStringList::value() gives an empty string when the list is too short, so a check that was
    // never made fails the comparison instead of reading out of range.
    EXPECT_EQ(updater.calls.value(0), QStringLiteral("check:auto:force"));

    // Cards and tiles lead to their sections.
    const std::pair<const char *, int> targets[] = {
        {"statCompanies", 1},       {"statTasks", 2},        {"statAccounts", 3},    {"statDue", 4},
        {"serviceInstitutions", 1}, {"serviceTasks", 2},     {"serviceAccounts", 3}, {"serviceChat", 8},
        {"serviceAssistant", 7},    {"serviceTutorials", 5}, {"serviceSettings", 6},
    };
    for (const auto &[name, section] : targets) {
        // Cleared for each target, so the comparison with a one-element vector also catches a
        // click that navigates twice or not at all.
        navigations.clear();
        find<QAbstractButton>(home, name)->click();
        EXPECT_EQ(navigations, std::vector<int>{section}) << name;
    }
}

// The tutorials come from the office server, which may be slow or silent: the figures do not wait for it,
// and the news follows when it answers.
TEST_F(HomeTest, TheFiguresComeWhileTheTutorialsHaveNotAnswered)
{
    addCompany(QStringLiteral("مؤسسة الريان"));
    addCompany(QStringLiteral("مؤسسة الفجر"));
    addTask(QStringLiteral("تجديد السجل"));
    tutorials->isInitialized = false;
    // The fake suspends inside initialize() before it sets its flag, so the call is counted as
    // made while the store still reads as not initialised.
    tutorials->unanswered = std::make_shared<Latch>();
    HomePage *home = makePage();
    EXPECT_EQ(tutorials->initializeCalls, 1);
    EXPECT_FALSE(tutorials->isInitialized) << "still waiting on the server";
    EXPECT_TRUE(home->isLoaded());
    EXPECT_EQ(home->counts(), (HomeCounts{2, 1, 0, 0}));
    EXPECT_EQ(cardNumber(home, "statCompanies"), QStringLiteral("2"));

    // Releases the suspended initialize(); the following advance(0) gives the waiting work its
    // turn. The figures must come out the same before and after the answer.
    tutorials->unanswered->set();
    advance(0);
    EXPECT_TRUE(tutorials->isInitialized);
    EXPECT_EQ(home->counts(), (HomeCounts{2, 1, 0, 0}));
}

// The office's own figures never depend on the tutorials: a failed tutorial load leaves them standing.
TEST_F(HomeTest, RefreshCountsAgainAndAFailedTutorialLoadLeavesTheFigures)
{
    addCompany(QStringLiteral("One"));
    HomePage *home = makePage();
    EXPECT_EQ(home->counts().companies, 1);

    addCompany(QStringLiteral("Two"));
    addTask(QStringLiteral("new task"));
    // F5 is the page's refresh key. Nothing announces the new company and task to the test's page
    // directly, so the recount has to come from this refresh.
    QTest::keyClick(home, Qt::Key_F5);
    advance(0);
    EXPECT_EQ(home->counts(), (HomeCounts{2, 1, 0, 0}));
    EXPECT_EQ(tutorials->refreshPublishedCalls, 1);                        // initialised already: only refreshed
    EXPECT_EQ(updater.calls.count(QStringLiteral("check:auto:force")), 3); // entry, then refresh's two

    // The fake outlives the page, so turning its flag back makes the second page call initialize()
    // again. This time it throws, after the store has already been filled with two companies and
    // one open task.
    tutorials->isInitialized = false;
    tutorials->failInitialize = true;
    makePage();
    EXPECT_EQ(page->counts(), (HomeCounts{2, 1, 0, 0}));
    EXPECT_EQ(cardNumber(page.get(), "statCompanies"), QStringLiteral("2"));
    EXPECT_TRUE(page->isLoaded());
}

// One failure of any kind, where a refresh or an update check runs, leaves both working for the next time.
TEST_F(HomeTest, AFailedRefreshOrUpdateCheckDoesNotStopTheNextOne)
{
    // Not derived from std::exception, so a handler for standard errors alone would let it through
    // and the refresh would break off.
    struct NotAStandardError {};
    struct Case {
        const char *name;
        std::function<void()> tutorialsRefresh;
        std::function<void()> updateCheck;
    };
    // An empty function in a case means that hook is not installed, since the fakes test it before
    // calling; each case therefore fails in one place only.
    const Case cases[] = {
        {"the tutorial refresh throws something unexpected", [] { throw NotAStandardError{}; }, {}},
        {"the update check throws something unexpected", {}, [] { throw NotAStandardError{}; }},
        {"the update check throws a standard error", {}, [] { throw std::runtime_error("feed unreachable"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomePage *home = makePage();
        ASSERT_TRUE(home->isLoaded());
        auto *refreshButton = find<QAbstractButton>(home, "homeRefreshButton");

        // Installed after the page has come up, so the entry run succeeds and the failure falls on
        // the F5 refresh that follows.
        tutorials->onRefreshPublished = c.tutorialsRefresh;
        updater.onCheck = c.updateCheck;
        QTest::keyClick(home, Qt::Key_F5);
        advance(0);
        EXPECT_TRUE(home->isLoaded());
        // The button must come back after a failure, or the user could not ask for another refresh
        // with it.
        EXPECT_TRUE(refreshButton->isEnabled());

        tutorials->onRefreshPublished = {};
        updater.onCheck = {};
        // Gives the second refresh something to report: the toast expected below appears only if
        // the update check's result really reached the page.
        updater.pending = QJsonObject{{"version", "2.0"}};
        updater.calls.clear();
        addCompany(QStringLiteral("Added meanwhile"));
        QTest::keyClick(home, Qt::Key_F5);
        advance(0);
        // The store is kept between cases, so the company count grows 1, 2, 3. Reading the
        // expected number from the database spares the test from tracking that.
        EXPECT_EQ(home->counts().companies, int(db->getAllCompanies(false).size()));
        EXPECT_EQ(updater.calls.count(QStringLiteral("check:auto:force")), 2) << "the refresh's two checks ran";
        EXPECT_TRUE(home->isToastShown());
        EXPECT_TRUE(refreshButton->isEnabled());
        // Without this the next case's page would start with an update record left over from this
        // one.
        updater.pending.reset();
    }
}

TEST_F(HomeTest, CardsSitTwoToARowOnlyAboveNineHundredPixels)
{
    // At 900 px one card fills the room beside the scroll bar (860 px without one); at 901 px the
    // cards are (901 - 332) / 2 px wide.
    for (const auto &[width, cardWidth, twoPerRow] : {std::tuple{900, 0, false}, std::tuple{901, 284, true}}) {
        HomePage *home = makePage(width, 900);
        // The width the cards can share, after margins and any scroll bar. For 901 px the expected
        // card width is (901 - 332) / 2 = 284.5, cut to 284; for 900 px the single card has to
        // equal this room, so the table's 0 is not used.
        const int room = find(home, "statisticsCards")->width();
        EXPECT_LE(room, 860);
        EXPECT_EQ(home->statisticsCardWidth(), twoPerRow ? cardWidth : room) << width;
        auto *first = find(home, "statCompanies");
        auto *second = find(home, "statTasks");
        // Equal y means the same row. Comparing the two truth values checks both directions: side
        // by side when wide, and stacked when narrow.
        EXPECT_EQ(first->y() == second->y(), twoPerRow) << width;
    }
}

TEST_F(HomeTest, AnnouncementsBarHidesWithItsSectionAndNewsStays)
{
    SectionsVisibilityNotifier sections(ctx());
    // The notifier lives on this test's stack, so the instance pointer has to be cleared at the
    // end before the object goes.
    SectionsVisibilityNotifier::setInstance(&sections);
    sections.loadSettings();
    sections.setAnnouncementsVisible(false);
    HomePage *home = makePage();
    EXPECT_FALSE(find(home, "announcementsBar")->isVisible());
    EXPECT_FALSE(find(home, "announcementsHeading")->isVisible());
    EXPECT_TRUE(find(home, "newsPanel")->isVisible());
    EXPECT_FALSE(home->announcementsBar()->ticker()->isRunning()); // never started

    // No advance() follows: the bar has to appear and its ticker start within the call itself,
    // without waiting for the event loop.
    sections.setAnnouncementsVisible(true);
    EXPECT_TRUE(find(home, "announcementsBar")->isVisible());
    EXPECT_TRUE(home->announcementsBar()->ticker()->isRunning());
    SectionsVisibilityNotifier::setInstance(nullptr);
}

TEST_F(HomeTest, TickerPassesInTimeAdvancesAndHoldsUnderThePointer)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    const QDateTime now = clock().now();
    // Lines of 30 and 90 characters: 7 and 8 seconds a pass.
    const auto line = [](const QString &title, int length) {
        // Works out how long the body must be for the whole line to reach the wanted length. For
        // "First" and 30 it is 30 - 5 - 3 - 1 - 2 = 19, giving "First - x: " of 11 characters plus
        // 19; for "Second" and 90 it is 78.
        return length - title.size() - 3 - 1 - 2; // " - ", author "x", ": "
    };
    tutorials->published = {
        announcement(QStringLiteral("First"), QStringLiteral("x"), now.addSecs(-60),
                     QString(line(QStringLiteral("First"), 30), u'a')),
        announcement(QStringLiteral("Second"), QStringLiteral("y"), now.addSecs(-7200),
                     QString(line(QStringLiteral("Second"), 90), u'b')),
    };
    HomePage *home = makePage();
    AnnouncementTicker *ticker = home->announcementsBar()->ticker();
    ASSERT_EQ(ticker->messages().size(), 2);
    EXPECT_EQ(ticker->messages()[0].size(), 30);
    EXPECT_EQ(ticker->messages()[1].size(), 90);
    EXPECT_EQ(ticker->passMs(), 7000);
    EXPECT_LT(ticker->textOffset(), 0); // starts just out of sight at the left

    // 6900 ms is just short of the 7000 ms pass and 200 more is just past it, so the change of
    // line is pinned to that window.
    advance(6900);
    EXPECT_EQ(ticker->index(), 0);
    advance(200);
    EXPECT_EQ(ticker->index(), 1);
    EXPECT_EQ(ticker->passMs(), 8000);

    // Held halfway, it stays put; let go, it ends the pass at the same speed.
    advance(4000);
    // The second pass began about 100 ms before the 4000 ms step, so progress is near 4100 / 8000
    // = 0.51, inside the tolerance.
    const double half = ticker->progress();
    EXPECT_NEAR(half, 0.5, 0.02); // passes end on the 16 ms frame after their time
    ticker->pause();
    // Longer than a whole 8000 ms pass: a ticker that kept counting time while held would have
    // moved to the other line.
    advance(10000);
    EXPECT_DOUBLE_EQ(ticker->progress(), half);
    EXPECT_EQ(ticker->index(), 1);
    ticker->resume();
    // About 4100 ms of the pass were used before the hold, and 3900 more bring it just short of
    // 8000. The next 200 ms carry it over, which shows that the held ten seconds were not counted.
    advance(3900);
    EXPECT_EQ(ticker->index(), 1);
    advance(200);
    EXPECT_EQ(ticker->index(), 0); // back to the first line

    // The clock's rebuilds leave a running ticker alone.
    advance(3000);
    // Roughly 3200 of 7000 ms, or about 0.45, are behind it by now. A ticker restarted by each
    // one-second tick would never get past 0.3.
    const double mid = ticker->progress();
    EXPECT_GT(mid, 0.3);
    EXPECT_EQ(ticker->index(), 0);

    // The older announcement turns 24 hours old: gone within a second, ticker from the first line.
    clock().setNow(now.addMSecs((-7200 + 24 * 3600) * 1000LL - 500));
    // Still 100 ms short of the boundary, so both lines must be there.
    advance(400);
    EXPECT_EQ(ticker->messages().size(), 2);
    advance(1100); // the clock's next tick after the boundary
    ASSERT_EQ(ticker->messages().size(), 1);
    EXPECT_TRUE(ticker->messages()[0].startsWith(QStringLiteral("First")));
    EXPECT_EQ(ticker->index(), 0);
    // The boundary lay 100 ms into the last step, so a restarted pass has run 1000 ms at most, and
    // 1000 / 7000 is about 0.14. A ticker that went on from its old position could not be relied
    // on to stay below 0.2.
    EXPECT_LT(ticker->progress(), 0.2);
}

// The moving line keeps to its own lane beside the add button: at no point of a pass does its ink touch
// either end of the lane, in both languages and looks, wide and narrow.
TEST_F(HomeTest, TheAnnouncementLineNeverMeetsTheAddButton)
{
    forEachLook([&](const QString &suffix) {
        for (const int width : {420, 1280}) {
            SCOPED_TRACE(suffix.toStdString() + " " + std::to_string(width));
            HomePage *home = makePage(width, 900);
            AnnouncementsBar *bar = home->announcementsBar();
            AnnouncementTicker *ticker = bar->ticker();
            const QRect button = find(bar, "addAnnouncementButton")->geometry();
            const QRect lane = ticker->geometry();
            EXPECT_FALSE(lane.intersects(button));
            // QRect::right() is the last column inside the rectangle, so a difference of 6 leaves
            // five free columns between button and lane.
            EXPECT_GE(lane.left() - button.right(), 6);
            EXPECT_LE(lane.right(), bar->width());
            ASSERT_FALSE(ticker->currentText().isEmpty());

            std::vector<QImage> frames;
            // Spreads 24 pictures over one pass. With a 7000 ms pass each step would be 291 ms,
            // 6984 ms in all, so the rounding keeps the pictures inside the pass.
            const int steps = 24;
            for (int i = 0; i < steps; ++i) {
                frames.push_back(bar->grab().toImage());
                if (i == steps / 8) // the line coming in beside the button
                    saveShot(bar, QStringLiteral("announcements_bar_%1_%2").arg(suffix).arg(width));
                advance(ticker->passMs() / steps);
            }
            // An empty line gives a picture of the bar alone. Since the rest of the bar is the
            // same, whatever differs in the earlier frames is the moving text.
            ticker->setMessages({QString()});
            const QImage empty = bar->grab().toImage();
            // The largest difference in a single colour channel over a whole pixel column, from 0
            // to 255. Red 200 against 150 in one pixel gives 50, even if the rest of the column
            // matches; the limit of 48 lets faint differences pass.
            const auto inkAt = [&empty](const QImage &frame, int x) {
                int most = 0;
                for (int y = 0; y < frame.height(); ++y) {
                    const QColor a = frame.pixelColor(x, y);
                    const QColor b = empty.pixelColor(x, y);
                    most = std::max({most, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                     std::abs(a.blue() - b.blue())});
                }
                return most;
            };
            int seen = 0;
            for (const QImage &frame : frames) {
                // The two outermost columns at each end of the lane: ink here would mean that the
                // text is cut off hard or runs into its neighbours.
                for (const int x : {lane.left(), lane.left() + 1, lane.right() - 1, lane.right()})
                    EXPECT_LT(inkAt(frame, x), 48) << "column " << x;
                seen = std::max(seen, inkAt(frame, lane.center().x()));
            }
            // Guards the edge checks, which a line that was never drawn would also pass.
            EXPECT_GT(seen, 48) << "the line did pass through the lane";
        }
    });
}

TEST_F(HomeTest, LoadingLineSnippetsAndNewsPanel)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    tutorials->failInitialize = false;
    HomePage *home = makePage();
    // makePage() has already initialised the store, so the flag is turned back and the listeners
    // told, which returns the page to its loading state.
    tutorials->isInitialized = false;
    tutorials->notify();
    AnnouncementTicker *ticker = home->announcementsBar()->ticker();
    EXPECT_EQ(ticker->messages(), QStringList{"Loading announcements..."});
    EXPECT_EQ(find<QLabel>(home, "newsEmpty")->text(), QStringLiteral("No news currently"));
    emit home->announcementsBar()->tickerTapped(); // ignored while loading
    EXPECT_TRUE(home->findChildren<SheetOverlay *>().isEmpty());

    const QDateTime now = clock().now();
    TutorialSummary news = announcement(QStringLiteral("Portal maintenance"), QStringLiteral("editor"),
                                        now.addSecs(-3 * 86400), QStringLiteral("Full description"));
    // The category alone decides where an entry goes: this one shows in the news panel, and the
    // ticker is left with "Closed Friday" as its only line.
    news.category = QStringLiteral("Latest News");
    tutorials->published = {news, announcement(QStringLiteral("Closed Friday"), QStringLiteral("boss"),
                                               now.addSecs(-3600), QStringLiteral("Office closed"))};
    tutorials->isInitialized = true;
    tutorials->notify();
    EXPECT_EQ(ticker->messages(), QStringList{"Closed Friday - boss: Office closed"});
    EXPECT_FALSE(find(home, "newsEmpty")->isVisible());
    EXPECT_EQ(find<QLabel>(home, "newsAge")->text(), QStringLiteral("3 days ago"));

    emit home->announcementsBar()->tickerTapped();
    // Searched from the window rather than from the page, so the lookup does not depend on which
    // of the two holds the overlay.
    auto *snippet = find(home->window(), "tutorialSnippet");
    ASSERT_TRUE(snippet);
    EXPECT_EQ(find<QLabel>(snippet, "snippetTitle")->text(), QStringLiteral("Closed Friday"));
    EXPECT_EQ(find<QLabel>(snippet, "snippetByline")->text(), QStringLiteral("By boss • 1 hours ago"));

    // The news category is deliberately not the first, so a button that just opened the first
    // category would fail.
    tutorials->categoryNames = {QStringLiteral("Guides"), QStringLiteral("News & updates")};
    find<QPushButton>(home, "newsMoreButton")->click();
    EXPECT_EQ(openedCategories, QStringList{"News & updates"});
}

TEST_F(HomeTest, PostingEditsTheAuthorsRecentAnnouncementThenRefreshes)
{
    // Nobody signed in: a new announcement in the first announcement category.
    tutorials->categoryNames = {QStringLiteral("Guides"), QStringLiteral("إعلانات")};
    HomePage *home = makePage();
    find<QPushButton>(home, "addAnnouncementButton")->click();
    advance(0);
    ASSERT_EQ(tutorials->editorCalls.size(), 1u);
    // No tutorial handed to the editor means a new entry; the preset category skips "Guides" for
    // the announcement one.
    EXPECT_FALSE(tutorials->editorCalls[0].tutorial);
    EXPECT_EQ(tutorials->editorCalls[0].category, QStringLiteral("إعلانات"));
    // Start-up only initialises the store and does not refresh it, so exactly one call of each
    // kind comes from the posting.
    EXPECT_EQ(tutorials->refreshPublishedCalls, 1);
    EXPECT_EQ(tutorials->refreshMineCalls, 1);
}

TEST_F(HomeTest, UpdateNoticeTextAndButtonFollowTheRecord)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    struct Case {
        QJsonObject record;
        const char *status;
        const char *button;
        // Empty when the action must not navigate at all, as with a record that can be installed
        // on the spot.
        std::optional<int> navigatesTo;
        bool installs;
    };
    // A bare version is only announced as available. A record marked for manual installation or
    // carrying a file path reads as ready, but only the file path turns the button into one that
    // installs; the other two lead to section 6, the settings.
    const Case cases[] = {
        {{{"version", "2.0"}}, "Update available v2.0", "Open", 6, false},
        {{{"version", "2.0"}, {"manual_install_required", true}},
         "Update ready to install v2.0. Tap install",
         "Open",
         6,
         false},
        {{{"version", "2.0"}, {"filePath", "/tmp/setup.exe"}},
         "Update ready to install v2.0. Tap install",
         "Install",
         std::nullopt,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // Set before makePage(), because the page asks the updater for its record during start-up.
        updater.pending = c.record;
        updater.calls.clear();
        navigations.clear();
        HomePage *home = makePage();
        EXPECT_TRUE(home->isToastShown());
        EXPECT_FALSE(home->isStripShown());
        EXPECT_EQ(find<QLabel>(home, "updateToastStatus")->text(), QString::fromUtf8(c.status));
        // The toast gives way to the strip after six seconds: it is still there at 5900 ms and
        // gone at 6100.
        advance(5900);
        EXPECT_TRUE(home->isToastShown());
        advance(200);
        EXPECT_FALSE(home->isToastShown());
        EXPECT_TRUE(home->isStripShown());
        EXPECT_TRUE(find(home, "updateStrip")->isVisible());
        auto *action = find<QPushButton>(home, "updateStripAction");
        EXPECT_EQ(action->text(), QString::fromUtf8(c.button));
        action->click();
        advance(0);
        EXPECT_EQ(navigations.empty() ? std::nullopt : std::optional<int>(navigations.front()), c.navigatesTo);
        EXPECT_EQ(updater.calls.contains(QStringLiteral("install:2.0")), c.installs);
        // A successful install also has to clear the stored record, or the same notice would come
        // back at the next start.
        if (c.installs) {
            EXPECT_TRUE(updater.calls.contains(QStringLiteral("clear")));
            EXPECT_FALSE(home->pendingUpdate());
            EXPECT_FALSE(home->isStripShown());
        }
    }
}

TEST_F(HomeTest, ClosingTheToastShowsTheStripAndAFailedInstallKeepsIt)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    // This test supplies the record through the ready slot, where the test of the notice texts
    // uses the pending one; the page has to accept either.
    updater.ready = QJsonObject{{"version", "2.0"}, {"filePath", "/tmp/setup.exe"}};
    updater.installSucceeds = false;
    HomePage *home = makePage();
    find<QPushButton>(home, "updateToastClose")->click();
    EXPECT_FALSE(home->isToastShown());
    EXPECT_TRUE(home->isStripShown());

    find<QPushButton>(home, "updateStripAction")->click();
    advance(0);
    EXPECT_TRUE(updater.calls.contains(QStringLiteral("install:2.0")));
    // The record survives a failed install, so the strip stays and its button is enabled for
    // another try.
    EXPECT_FALSE(updater.calls.contains(QStringLiteral("clear")));
    EXPECT_TRUE(home->pendingUpdate());
    EXPECT_TRUE(home->isStripShown());
    EXPECT_TRUE(find<QPushButton>(home, "updateStripAction")->isEnabled());
    EXPECT_EQ(SnackHost::of(home)->currentText(), QStringLiteral("Failed to install update, try from settings"));

    // Details: notes from the change lines, one button that installs.
    updater.ready->insert(QStringLiteral("changelog"), QJsonArray{"Faster search", "Fixes"});
    updater.installSucceeds = true;
    QTest::keyClick(home, Qt::Key_F5);
    advance(0);
    home->showUpdateDetails();
    auto *details = find(home->window(), "updateDetails");
    ASSERT_TRUE(details);
    EXPECT_EQ(find<QLabel>(details, "updateDetailsTitle")->text(), QStringLiteral("New update v2.0"));
    auto *button = find<QPushButton>(details, "updateDetailsButton");
    EXPECT_EQ(button->text(), QStringLiteral("Install update now"));
    button->click();
    advance(0);
    EXPECT_FALSE(home->pendingUpdate());
}

TEST_F(HomeTest, ConverterBothWaysWithItsLimitsAndCarrying)
{
    // Set before the page is made, so the card's first labels and the converter's starting fields
    // come from this moment. The labels pad with zeros (1447/01/05), while the fields hold plain
    // numbers (5, 1, 1447).
    clock().setNow(QDateTime(QDate(2025, 6, 30), QTime(8, 5, 9)));
    HomePage *home = makePage();
    HomeDateCard *card = home->dateCard();
    EXPECT_EQ(find<QLabel>(card, "todayHijriValue")->text(), QStringLiteral("1447/01/05"));
    EXPECT_EQ(find<QLabel>(card, "todayGregorianValue")->text(), QStringLiteral("30/06/2025"));
    EXPECT_EQ(find<QLabel>(card, "currentTimeValue")->text(), QStringLiteral("08:05:09"));
    advance(1000);
    EXPECT_EQ(find<QLabel>(card, "currentTimeValue")->text(), QStringLiteral("08:05:10"));
    EXPECT_EQ(find<QLineEdit>(card, "hijriDayField")->text(), QStringLiteral("5"));
    EXPECT_EQ(find<QLineEdit>(card, "hijriMonthField")->text(), QStringLiteral("1"));
    EXPECT_EQ(find<QLineEdit>(card, "hijriYearField")->text(), QStringLiteral("1447"));
    // Filling the fields with today's date is not a conversion: there is no result until a button
    // is pressed.
    EXPECT_FALSE(card->hijriResult());
    EXPECT_FALSE(card->gregorianResult());

    // The prefix picks the pane: "gregorian" gives gregorianDayField, gregorianMonthField and
    // gregorianYearField. Setting the text counts as typing, so it also clears that pane's earlier
    // result.
    const auto fill = [&](const char *prefix, const char *d, const char *m, const char *y) {
        find<QLineEdit>(card, (std::string(prefix) + "DayField").c_str())->setText(QString::fromUtf8(d));
        find<QLineEdit>(card, (std::string(prefix) + "MonthField").c_str())->setText(QString::fromUtf8(m));
        find<QLineEdit>(card, (std::string(prefix) + "YearField").c_str())->setText(QString::fromUtf8(y));
    };
    struct ToHijri {
        const char *d, *m, *y;
        std::optional<HijriDate> expected;
    };
    // Accepted dates run from 14 March 1937, which is 1 of month 1, 1356, to the end of 2076; the
    // days just outside both ends give nothing. Days and months that are too large carry over: 31
    // February 2026 is 28 days plus 3, hence 3 March. Arabic-Indic digits, stray letters and empty
    // fields are refused.
    const ToHijri toHijri[] = {
        {"30", "6", "2025", HijriDate{1447, 1, 5}},
        {"14", "3", "1937", HijriDate{1356, 1, 1}},
        {"11", "5", "1937", HijriDate{1356, 3, 1}},
        {"13", "7", "1980", HijriDate{1400, 9, 1}},
        {"1", "6", "2040", HijriDate{1462, 5, 21}},
        {"31", "12", "2076", HijriDate{1500, 2, 5}},
        {"31", "2", "2026", HijriDate{1447, 9, 14}},  // carried to 3 March 2026
        {"15", "13", "2025", HijriDate{1447, 7, 26}}, // carried to 15 January 2026
        {"13", "3", "1937", std::nullopt},
        {"1", "1", "1937", std::nullopt},
        {"1", "1", "2077", std::nullopt},
        {"٥", "1", "2026", std::nullopt},
        {"5a", "1", "2026", std::nullopt},
        {"", "1", "2026", std::nullopt},
    };
    for (const ToHijri &c : toHijri) {
        fill("gregorian", c.d, c.m, c.y);
        find<QPushButton>(card, "convertGregorianButton")->click();
        EXPECT_EQ(card->hijriResult(), c.expected) << c.d << "/" << c.m << "/" << c.y;
    }
    struct ToGregorian {
        const char *d, *m, *y;
        std::optional<QDate> expected;
    };
    // Years 1356 to 1500 are accepted here, so the last row lands in November 2077, later than the
    // other direction takes. Month lengths count: 1/1/1356 is 14 March and 1/3/1356 is 11 May, 58
    // days on, so the first two months have 29 days each and 30/1/1356 does not exist.
    const ToGregorian toGregorian[] = {
        {"5", "1", "1447", QDate(2025, 6, 30)}, {"1", "1", "1356", QDate(1937, 3, 14)},
        {"1", "3", "1356", QDate(1937, 5, 11)}, {"1", "9", "1400", QDate(1980, 7, 13)},
        {"21", "5", "1462", QDate(2040, 6, 1)}, {"30", "12", "1500", QDate(2077, 11, 16)},
        {"1", "1", "1355", std::nullopt},       {"1", "13", "1447", std::nullopt},
        {"1", "1", "1501", std::nullopt},       {"0", "1", "1447", std::nullopt},
        {"31", "1", "1447", std::nullopt},      {"30", "1", "1356", std::nullopt}, // no carrying here
        {"١", "1", "1447", std::nullopt},
    };
    for (const ToGregorian &c : toGregorian) {
        fill("hijri", c.d, c.m, c.y);
        find<QPushButton>(card, "convertHijriButton")->click();
        EXPECT_EQ(card->gregorianResult(), c.expected) << c.d << "/" << c.m << "/" << c.y;
    }

    // Typing clears only its own pane's result.
    fill("hijri", "5", "1", "1447");
    find<QPushButton>(card, "convertHijriButton")->click();
    fill("gregorian", "30", "6", "2025");
    find<QPushButton>(card, "convertGregorianButton")->click();
    ASSERT_TRUE(card->gregorianResult());
    ASSERT_TRUE(card->hijriResult());
    // The Gregorian pane's result is the Hijri date, so editing a Gregorian field drops
    // hijriResult() and leaves the other pane's answer alone.
    find<QLineEdit>(card, "gregorianDayField")->setText(QStringLiteral("1"));
    EXPECT_FALSE(card->hijriResult());
    EXPECT_TRUE(card->gregorianResult());
}

TEST_F(HomeTest, HomeIsSectionZeroOfTheDashboard)
{
    // The factory can only build the home page for index 0 once the sections have been installed.
    installSections();
    SectionArgs args;
    args.index = 0;
    args.key = QStringLiteral("home");
    std::vector<int> opened;
    args.onNavigate = [&](int index) { opened.push_back(index); };
    std::unique_ptr<QWidget> section(SectionFactory::create(args));
    auto *home = qobject_cast<HomePage *>(section.get());
    ASSERT_TRUE(home) << section->metaObject()->className();
    find<QAbstractButton>(home, "serviceSettings")->click();
    EXPECT_EQ(opened, std::vector<int>{6});
    // The section goes while the sections are still installed, and before the vector its callback
    // writes to.
    section.reset();
    uninstallSections();
}

TEST_F(HomeTest, LooksInBothLanguagesAndLooks)
{
    addCompany(QStringLiteral("Company"));
    addTask(QStringLiteral("Task"));
    due.count = 3;
    const QDateTime now = clock().now();
    TutorialSummary news = announcement(QStringLiteral("تحديث منصة قوى"), QStringLiteral("المشرف"), now.addSecs(-7200),
                                        QStringLiteral("تم تحديث خدمات نقل الكفالة"));
    news.category = QStringLiteral("الأخبار");
    tutorials->published = {news, announcement(QStringLiteral("إجازة"), QStringLiteral("أحمد"), now.addSecs(-600),
                                               QStringLiteral("المكتب مغلق يوم الجمعة"))};
    updater.pending = QJsonObject{{"version", "2.4.0"}};
    forEachLook([&](const QString &suffix) {
        for (const int width : {800, 1280}) {
            HomePage *home = makePage(width, 2200);
            // The pending update raises a toast over the page; dismissing it keeps it out of the
            // saved picture.
            home->dismissUpdateToast();
            // Opens the converter, so the date card is measured and pictured with its fields
            // showing.
            find<QPushButton>(home, "convertDateToggle")->click();
            advance(3000);
            // Nothing spills past the page's right edge.
            for (const char *name :
                 {"homeBanner", "announcementsBar", "newsPanel", "statisticsCards", "servicesGrid", "dateCard"}) {
                QWidget *w = find(home, name);
                // Position is translated into the page's own coordinates, since these widgets may
                // sit several levels deep and x() alone would be relative to their parents.
                const QRect r(w->mapTo(home, QPoint(0, 0)), w->size());
                EXPECT_LE(r.right(), home->width()) << name << " " << width;
                EXPECT_GE(r.left(), 0) << name << " " << width;
            }
            saveShot(home, QStringLiteral("home_%1_%2").arg(suffix).arg(width));
        }
    });
}

TEST_F(HomeTest, FitsBesideTheDashboardsSideBar)
{
    installSections();
    forEachLook([&](const QString &suffix) {
        for (const int width : {800, 1280}) {
            DashboardPage dashboard;
            dashboard.resize(width, 1000);
            dashboard.show();
            // Lets the dashboard's section switch run its full time, so that the page is measured
            // at its settled width.
            advance(DashboardPage::switchMs);
            auto *home = qobject_cast<HomePage *>(dashboard.currentSection());
            ASSERT_TRUE(home);
            // Two cards to a row fill the content width exactly above 900 px; below, one fills it.
            auto *cards = find(home, "statisticsCards");
            auto *first = find(home, "statCompanies");
            const int content = cards->width();
            // Two cards share the row with a 12 px gap: a content width of 1000 would give (1000 -
            // 12) / 2 = 494 each. At 800 px a single card takes the whole width.
            EXPECT_EQ(first->width(), width > 900 ? (content - 12) / 2 : content) << width;
            saveShot(&dashboard, QStringLiteral("dashboard_home_%1_%2").arg(suffix).arg(width));
        }
    });
    uninstallSections();
}

// The open items are walked off the window thread: the other figures do not wait for that walk.
TEST_F(HomeTest, TheOtherFiguresShowWhileTheOpenItemsAreWalked)
{
    addCompany(QStringLiteral("Active One"));
    addTask(QStringLiteral("open"));
    due.count = 4;
    // With this off the fake has no count to give, and prepareCount() waits on the latch, as a
    // long walk would.
    due.ready = false;

    HomePage *home = makePage();
    // The page counts as loaded only when the due figure is in too, although the other cards
    // already show theirs. Until then the due card reads 0.
    EXPECT_FALSE(home->isLoaded());
    EXPECT_EQ(cardNumber(home, "statCompanies"), QStringLiteral("1"));
    EXPECT_EQ(cardNumber(home, "statTasks"), QStringLiteral("1"));
    EXPECT_EQ(cardNumber(home, "statDue"), QStringLiteral("0"));

    due.walked.set();
    advance(0);
    EXPECT_TRUE(home->isLoaded());
    EXPECT_EQ(home->counts(), (HomeCounts{1, 1, 0, 4}));
    EXPECT_EQ(cardNumber(home, "statDue"), QStringLiteral("4"));
}

namespace {

// Stands in for the alert sound, so the notification service can run its checks here without
// playing anything.
class SilentSound final : public AlertSoundPlayer {
public:
    bool isPlaying() const override { return false; }
    void stop() override {}
    QString play() override { return {}; }
};

} // namespace

// A large office's first start: the home page is made behind the loading screen and its expiry check
// ends there. Nothing counts as shown until the page comes up; then the summary stands for every alert
// and exactly those are marked. A start whose window closes before the page comes up marks nothing, and
// the next start shows them all.
TEST_F(HomeTest, ALargeOfficesFirstStartMarksExactlyTheAlertsOnScreen)
{
    constexpr int kCompanies = 3000;
    // The LL suffix makes the product 64-bit, which the expiry sum needs: 30 days are
    // 2,592,000,000 ms, more than a 32-bit int holds.
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    int expected = 0;
    for (int i = 0; i < kCompanies; ++i) {
        auto c = std::make_shared<Company>();
        c->name = QStringLiteral("مؤسسة %1").arg(i);
        // One in three has a licence 30 days away (an alert), the others 45 days (none).
        const bool alerting = i % 3 == 0;
        // Indices 0, 3, 6 up to 2997 alert, which makes 1000 of the 3000 companies.
        expected += alerting ? 1 : 0;
        kovra::Value::Map licence;
        licence.insert(QStringLiteral("name"), QStringLiteral("سجل تجاري"));
        // Company 0 expires 30 days and one hour from now, company 1 after 45 days and one hour.
        // The extra hour keeps each date from sitting exactly on the limit.
        licence.insert(
            QStringLiteral("expiry"),
            kovra::Value(
                clock().now().addMSecs((alerting ? 30 : 45) * kDay + 3600 * 1000).toString(Qt::ISODateWithMs)));
        c->companyData = {licence};
        db->addCompany(c);
    }
    // Alerted items as the marks' box holds them (none in the settings).
    const auto marks = [&] {
        for (const QString &k : settings().keys())
            EXPECT_FALSE(k.startsWith(NotificationService::markPrefix)) << k.toStdString();
        // A new service reads the marks from storage, so the number does not rest on what an
        // earlier service held in memory. An unreadable count becomes -1, which matches no
        // expected value.
        NotificationService reading(ctx(), std::make_unique<SilentSound>());
        return int(reading.markedItems().value_or(-1));
    };

    // Plays one start of the program: its own service, a window with the loading label in front
    // and the home page behind it, then closing. The argument says whether the page is brought to
    // the front before the window closes.
    const auto start = [&](bool comesUp) {
        NotificationService notifications(ctx(), std::make_unique<SilentSound>());
        NotificationService::setInstance(&notifications);
        auto window = std::make_unique<QWidget>();
        auto *stack = new QStackedLayout(window.get());
        // The first widget added to a stacked layout is the current one, so the label shows and
        // the home page stays hidden until setCurrentWidget().
        stack->addWidget(new QLabel(QStringLiteral("جاري التحميل..."), window.get()));
        auto *home = new HomePage([](int) {}, [](const QString &) {});
        stack->addWidget(home);
        window->resize(1280, 900);
        window->show();
        // The check walks off the window thread and ends while the loading screen is up.
        EXPECT_TRUE(waitUntil(
            [&] {
                // Gives the event loop its turns without moving the test clock, while waitUntil()
                // allows up to 30 seconds for the walk on the other thread.
                advance(0);
                return notifications.checksAwaitingScreen() > 0;
            },
            30000));
        advance(0);
        SnackHost *host = SnackHost::of(window.get());
        EXPECT_EQ(host->groupCount(), 0) << "nothing floats over the loading screen";
        // The count is optional, and an empty one does not equal 0, so a failed read is caught
        // here as well.
        EXPECT_EQ(notifications.markedItems(), 0) << "nothing is marked shown behind the loading screen";
        if (comesUp) {
            stack->setCurrentWidget(home);
            advance(0);
            advance(0);
            // All 1000 alerts are gathered under one summary, whose text carries the same number.
            EXPECT_EQ(host->groupCount(), expected);
            EXPECT_TRUE(host->isVisible());
            EXPECT_EQ(host->groupText(), QStringLiteral("تنبيهات انتهاء الصلاحية: %1، اضغط عرض لرؤيتها").arg(expected));
        }
        // Destroys the page with its window while the service still exists, since the service
        // leaves with this function.
        window.reset();
        QCoreApplication::processEvents();
        NotificationService::setInstance(nullptr);
    };

    // The order matters: the closed start has to leave nothing marked, or the second start would
    // show fewer than all the alerts.
    start(false);
    EXPECT_EQ(marks(), 0);
    start(true);
    EXPECT_EQ(marks(), expected) << "the summary on screen counts for every alert it sums up";
    // Settings are read afresh and the marks counted once more, so the result must hold beyond
    // what was cached.
    settings().reload();
    EXPECT_EQ(marks(), expected);
}
