/*
 * Checks that collecting due entries on the pool, in parts, ends in the same list as one pass over
 * the companies. The tests load through a DueCentreState, their own or the screen's, let the event
 * loop run until isCollecting() turns false, then compare with inOneGo(), which reads the database
 * afresh at each call. setParts comes before the collection is waited for, and that wait before
 * any comparison with the finished list. The last test follows the list into the widgets, where
 * cards are built for the rows laid out and not for the whole list.
 */
#include "screens/due_dates/due_notifications_screen.h"
#include "state/due_centre_state.h"
#include "state/due_items.h"
#include "tasks_fixture.h"
#include "utils/text.h"
#include "widgets/virtual_card_list.h"

#include "utils/shown_name.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace orlumo;
using kovra::Value;
using orlumo::test::TasksTest;

namespace {

template <typename Items> QStringList labels(const Items &items)
{
    QStringList out;
    for (const DueItem &i : items)
        out << i.company + u'/' + i.name;
    return out;
}

template <typename Items> QStringList ids(const Items &items)
{
    QStringList out;
    for (const DueItem &i : items)
        out << dueItemId(i);
    return out;
}

} // namespace

class DueSlicesTest : public TasksTest {
protected:
    // Companies whose entries share days across companies, so the order of equal days shows.
    void fillOffice(int companies)
    {
        // Company i gives three entries, at most three days and an hour ahead: nine companies make
        // 27 entries and sixty make 180. The remainders put several companies on one day: the
        // licences of companies 0, 4 and 8 are all an hour away, so joining the parts in another
        // order would change the list.
        for (int i = 0; i < companies; ++i)
            addCompany(QStringLiteral("Company %1").arg(i),
                       {licence(QStringLiteral("CR %1").arg(i), "1", isoIn((i % 4) * day + hour))},
                       {worker(QStringLiteral("Worker %1").arg(i), "2400000000", isoIn((i % 3) * day + hour),
                               Value::List{Value(workerDoc("Passport", "P", isoIn((i % 4) * day + hour)))})});
    }
    std::vector<DueItem> inOneGo() const { return collectDueItems(db->getAllCompanies(), now(), isArabic()); }
    static bool waitUntilCollected(const DueCentreState &state)
    {
        // qWaitFor runs the event loop between its checks, which a plain sleep would not. After 20
        // seconds it gives up and returns false, hence the ASSERT_TRUE around the calls.
        return QTest::qWaitFor([&state] { return !state.isCollecting(); }, 20000);
    }
};

TEST_F(DueSlicesTest, ALargeOfficeIsCollectedInPartsOnThePoolIntoTheSameList)
{
    fillOffice(9);
    // The search reads texts that the parts' lists are joined from: a worker's and a company's name.
    const auto searched = [](std::vector<DueItem> items, const QString &needle) {
        // Only the texts are lowered, so the needle has to come in lower case. An entry counts
        // once even when both its name and its company match.
        QStringList out;
        for (const DueItem &i : items)
            if (i.name.toLower().contains(needle) || i.company.toLower().contains(needle))
                out << i.company + u'/' + i.name;
        return out;
    };
    for (const std::size_t perPart : {std::size_t(1), std::size_t(2), std::size_t(4), std::size_t(20)}) {
        SCOPED_TRACE(perPart);
        DueCentreState state(ctx(), *db);
        state.setParts(0, perPart);
        // Made before the load, or the first of the two signals would go uncounted.
        QSignalSpy changes(&state, &DueCentreState::changed);
        state.loadDueItems();
        // The test has not run the event loop since loadDueItems(), so the state must still be
        // collecting, with nothing to show.
        EXPECT_TRUE(state.isLoading());
        EXPECT_TRUE(state.isCollecting());
        EXPECT_FALSE(state.hasCollected());
        EXPECT_TRUE(state.filteredItems().empty());
        ASSERT_TRUE(waitUntilCollected(state));
        EXPECT_FALSE(state.isLoading());
        EXPECT_TRUE(state.hasCollected());
        EXPECT_EQ(labels(state.dueItems()), labels(inOneGo()));
        EXPECT_EQ(ids(state.dueItems()), ids(inOneGo())) << "each under its company's key";
        EXPECT_EQ(state.dueItems().size(), 27u);
        // Once when it started loading and once with the lists.
        EXPECT_EQ(changes.size(), 2);
        // "company 5" has to find three entries, the worker's ones through their company's name.
        for (const QString needle : {"worker 7", "company 5", "passport", "company 8"}) {
            state.setSearchText(needle);
            EXPECT_EQ(labels(state.filteredItems()), searched(inOneGo(), needle)) << needle.toStdString();
        }
    }
}

TEST_F(DueSlicesTest, CollectingAgainOrEditingWhileThePoolCollectsShowsTheLatestCollection)
{
    fillOffice(9);
    DueCentreState state(ctx(), *db);
    state.setParts(0, 1);
    state.loadDueItems();
    QCoreApplication::processEvents();
    // An edit while the pool reads: the collection under way read its own copies.
    auto first = db->getAllCompanies()[0];
    db->updateCompany(
        first, [](Company &c) { c.workers.edit()[0][QStringLiteral("name")] = QStringLiteral("Renamed worker"); });
    addCompany("Late Co", {licence("Late licence", "9", isoIn(2 * day))});
    // Collecting again replaces it: nothing twice, the edit and the new company in.
    state.loadDueItems();
    ASSERT_TRUE(waitUntilCollected(state));
    // The expected list is read after the edit: 9 * 3 entries and the late licence make 28.
    EXPECT_EQ(labels(state.dueItems()), labels(inOneGo()));
    EXPECT_TRUE(labels(state.dueItems()).contains("Late Co/Late licence"));
    EXPECT_TRUE(labels(state.dueItems()).contains("Company 0/Renamed worker"));
    // A collection that a later one replaced never shows when it ends after it.
    QTest::qWait(50);
    EXPECT_EQ(labels(state.dueItems()), labels(inOneGo()));
}

TEST_F(DueSlicesTest, TheCentreShowsTheRingWhileCollectingAndCardsOnlyForTheRowsInView)
{
    fillOffice(60);
    auto *screen = new DueNotificationsScreen(ctx(), *db, false, window());
    screen->state().setParts(0, 1);
    screen->setGeometry(window()->rect());
    screen->show();
    auto *page = screen->findChild<QStackedWidget *>("dueDocumentsPage");
    EXPECT_TRUE(page->currentWidget()->findChild<QWidget *>("dueLoading")) << "the ring while collecting";
    EXPECT_EQ(screen->findChild<QLabel *>("dueInfoLine")->text(), "جاري حصر الوثائق...") << "no total of 0 yet";
    ASSERT_TRUE(waitUntilCollected(screen->state()));

    auto *list = screen->findChild<VirtualCardList *>("dueDocumentsList");
    ASSERT_EQ(page->currentWidget(), list);
    const auto &items = screen->state().filteredItems();
    ASSERT_EQ(items.size(), 180u);
    EXPECT_EQ(screen->findChild<QLabel *>("dueInfoLine")->text(), "إجمالي الوثائق: 180");
    const auto shownNames = [&] {
        QStringList out;
        for (QWidget *card : list->cards())
            out << withoutDirectionControls(card->findChild<QLabel *>("cardName")->text());
        return out;
    };
    // Both ends are included, as in rowsLaidOut: the last of 180 rows is 179.
    const auto expectedNames = [&](int first, int last) {
        QStringList out;
        for (int i = first; i <= last; ++i)
            out << items[std::size_t(i)].name;
        return out;
    };
    auto [first, last] = list->rowsLaidOut(0);
    EXPECT_EQ(shownNames(), expectedNames(first, last));
    EXPECT_LT(screen->findChildren<QWidget *>("documentCard").size(), 20);

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    // std::tie refills the two names bound above with the rows for the new scroll position.
    std::tie(first, last) = list->rowsLaidOut(list->verticalScrollBar()->value());
    EXPECT_EQ(last, 179);
    EXPECT_EQ(shownNames(), expectedNames(first, last));
    // findChildren counts hidden widgets too, so the cards of rows left behind must be gone, not
    // just hidden.
    EXPECT_EQ(screen->findChildren<QWidget *>("documentCard").size(), last - first + 1);
    delete screen;
}
