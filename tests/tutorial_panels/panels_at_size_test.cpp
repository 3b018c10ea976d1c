// Both panels over a year's queue: only the tab in view is built, only the cards in view are made, the
// reviewer keeps her place through an approval, and the pending cards count the pages a person sees.
#include "panel_fixture.h"
#include "screens/tutorial_panels/tutorial_admin_screen.h"
#include "screens/tutorial_panels/tutorial_moderator_screen.h"
#include "widgets/lazy_column.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

namespace orlumo::test {
namespace {

// Loads the panels with up to 500 waiting tutorials and checks how much they build and whether the
// view stays still. In a LazyColumn, keys() covers the whole list while widgets() covers only the
// cards made, and the tests compare the two. The lists and the server's answers are set before
// show(), with list requests failing, so no reload can replace what the test filled. Positions are
// read only after settle() and layOutNow(), when the layout has caught up with the list.
class PanelsAtSizeTest : public PanelTest {
protected:
    // Adds whole hours to a parsed time. One hour is 3,600,000,000 microseconds, which is too
    // large for 32 bits, so the sum is done in 64. The UTC flag is carried over: 09:00 plus 2
    // hours gives 11:00 of the same kind of time.
    static kovra::DateTime hoursAfter(const char *iso, int hours)
    {
        const kovra::DateTime base = at(iso);
        return kovra::DateTime(base.microsecondsSinceEpoch() + qint64(hours) * 3'600'000'000LL, base.isUtc());
    }
    // pending waiting tutorials (q0 the newest) and published ones (a0 the newest).
    void fillQueue(int pending, int published)
    {
        // Both lists are emptied first, so a test can refill the queue after an approval has
        // changed it. The rejected list is left alone.
        service->pendingModeration.clear();
        service->tutorials.clear();
        for (int i = 0; i < pending; ++i) {
            auto t = tutorial(QStringLiteral("q%1").arg(i), "2026-01-01T09:00:00", QStringLiteral("pending"));
            // The hours fall as i grows: with 500 pending, q0 is 500 hours after the base and q499
            // one hour after it. No two times are equal, so the newest-first order is fixed and
            // matches the numbering.
            t->createdAt = hoursAfter("2026-01-01T09:00:00", pending - i);
            t->updatedAt = t->createdAt;
            service->pendingModeration.push_back(t);
        }
        for (int i = 0; i < published; ++i) {
            auto t = tutorial(QStringLiteral("a%1").arg(i), "2025-01-01T09:00:00");
            t->createdAt = hoursAfter("2025-01-01T09:00:00", published - i);
            t->updatedAt = t->createdAt;
            service->tutorials.push_back(t);
        }
    }
    // The lists' reloads fail: what the panel shows is what the approval itself left.
    void answerDecisionsOnly()
    {
        // Any POST succeeds and every other request gets a 503. The reloads that follow a decision
        // therefore cannot bring the approved tutorial back or empty the list.
        server->answer = [](const SeenRequest &r) {
            if (r.method == "POST")
                return ScriptedAnswer{200, "application/json", R"({"success":true})", {}};
            return ScriptedAnswer{503, "text/plain", "busy", {}};
        };
    }
    // The first row whose top is at or below the view's top (place, in the page's terms): the card
    // under her pointer.
    static int rowAtTop(QScrollArea *scroll, LazyColumn *cards, int place)
    {
        // rowTop() counts from the top of the column, but place counts from the top of the
        // scrolled page. The offset is the height of whatever stands above the column.
        const int offset = cards->mapTo(scroll->widget(), QPoint(0, 0)).y();
        const auto [first, last] = cards->rowsInView();
        int row = first;
        // Stops at last even when no row qualifies. With an offset of 100, row tops of 2200 and
        // 2400 and a place of 2400, the first row lies at 2300 and is passed over, and the second
        // at 2500 is taken.
        while (row < last && offset + cards->rowTop(row) < place)
            ++row;
        return row;
    }
    // Scrolls into the list, approves the card at the top of the view and checks that the list stays
    // and the next card stands where the approved one stood.
    void approveUnderThePointer(QScrollArea *scroll, LazyColumn *cards)
    {
        // The scroll bar clamps this to its maximum, so the queue must be long enough to scroll.
        // The value is read back below for that reason.
        scroll->verticalScrollBar()->setValue(2400);
        settle();
        cards->layOutNow();
        settle();
        const int place = scroll->verticalScrollBar()->value();
        // A view still at the top could not show a jump back to the top, so the check needs a real
        // scroll. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_GT(place, 0);
        const int row = rowAtTop(scroll, cards, place);
        const qsizetype before = cards->keys().size();
        const QString approved = cards->keys().at(row);
        // The key of the following row is taken before the click, because afterwards the indexes
        // have moved. There must be a row below the approved one.
        const QString next = cards->keys().at(row + 1);
        const int top = cards->rowTop(row);
        // Only rows in or near the view have a widget; null here would mean that the row worked
        // out above was never made.
        QWidget *card = cards->widgetFor(approved);
        ASSERT_NE(card, nullptr);
        card->findChild<QPushButton *>(QStringLiteral("cardApprove"))->click();
        // settle() runs inside the condition so that the panel handles the reply and its queued
        // updates between looks. The list must lose exactly one row.
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return cards->keys().size() == before - 1;
        })) << "the approved tutorial stays in the list";
        waitUntil([] { return false; }, 300); // the reloads after it fail and change nothing
        settle();
        cards->layOutNow();
        settle();
        EXPECT_EQ(scroll->verticalScrollBar()->value(), place) << "the list jumped";
        // With the approved card at row 10, the next was at 11 and must now be at 10. The rows
        // above have not changed, so that row's top must be the same as well.
        EXPECT_EQ(cards->keys().indexOf(next), row) << "the next card is not where the approved one was";
        EXPECT_EQ(cards->rowTop(row), top);
        EXPECT_LT(cards->widgets().size(), 40);
    }
};

TEST_F(PanelsAtSizeTest, TheAdminPanelBuildsOnlyTheTabInViewAndItsCardsInView)
{
    answerDecisionsOnly();
    fillQueue(500, 300);
    auto *screen = show<TutorialAdminScreen>();
    auto *published = screen->findChild<LazyColumn *>(QStringLiteral("adminPublishedCards"));
    auto *pending = screen->findChild<LazyColumn *>(QStringLiteral("adminPendingCards"));
    ASSERT_TRUE(published && pending);
    EXPECT_EQ(published->keys().size(), 300);
    // The bound is loose on purpose: the number of cards made depends on their heights, but must
    // stay far below the length of the list.
    EXPECT_LT(published->widgets().size(), 40) << "a card made for every published tutorial";
    EXPECT_TRUE(pending->keys().isEmpty()) << "the pending tab was built out of view";

    // The analytics in view, then the queue: the analytics are not built again while out of view.
    screen->tabs()->setCurrentIndex(3);
    settle();
    // A QPointer becomes null when its label is destroyed, which makes it a detector: as long as
    // it is set, the analytics have not been built again.
    QPointer<QLabel> total = screen->findChild<QLabel *>(QStringLiteral("analyticsTotalTutorials"));
    ASSERT_TRUE(total);
    // Only the 300 published tutorials count here; the 500 waiting ones are in another list.
    EXPECT_EQ(total->text(), QStringLiteral("300"));
    screen->tabs()->setCurrentIndex(1);
    settle();
    EXPECT_EQ(pending->keys().size(), 500);
    EXPECT_LT(pending->widgets().size(), 40) << "a card made for every pending tutorial";

    // An approval's three notifications, with a published tutorial gone meanwhile.
    service->tutorials.pop_back();
    // The first entry is q0, so the queue goes from 500 to 499, while the line above takes the
    // published list from 300 to 299.
    service->pendingModeration.erase(service->pendingModeration.begin());
    for (int i = 0; i < 3; ++i)
        emit service->changed();
    settle();
    EXPECT_EQ(pending->keys().size(), 499);
    EXPECT_TRUE(total) << "the analytics were built again out of view";
    // The service already holds 299, so a count of 300 shows that a tab out of view keeps its old
    // contents until it is chosen.
    EXPECT_EQ(published->keys().size(), 300) << "the published tab was built again out of view";
    // Each follows when chosen.
    screen->tabs()->setCurrentIndex(0);
    settle();
    EXPECT_EQ(published->keys().size(), 299);
    screen->tabs()->setCurrentIndex(3);
    settle();
    // Choosing the tab builds the figures anew, so the old label is gone and the new one must be
    // looked up by name.
    EXPECT_FALSE(total);
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("analyticsTotalTutorials"))->text(), QStringLiteral("299"));
}

TEST_F(PanelsAtSizeTest, EachPanelKeepsTheReviewersPlaceThroughAnApproval)
{
    answerDecisionsOnly();
    {
        // Both panels go through the same helper, so the trace tells which of them a failure
        // inside it belongs to.
        SCOPED_TRACE("admin panel");
        fillQueue(500, 0);
        auto *screen = show<TutorialAdminScreen>();
        screen->tabs()->setCurrentIndex(1);
        settle();
        approveUnderThePointer(qobject_cast<QScrollArea *>(screen->tabs()->currentWidget()),
                               screen->findChild<LazyColumn *>(QStringLiteral("adminPendingCards")));
    }
    {
        SCOPED_TRACE("moderator panel");
        as(UserRole::moderator, {QStringLiteral("الإقامات")});
        // The queue is filled again because the admin's approval took one tutorial out of it; the
        // expected 500 and 499 depend on this.
        fillQueue(500, 0);
        auto *screen = show<TutorialModeratorScreen>();
        auto *cards = screen->findChild<LazyColumn *>(QStringLiteral("moderatorCards"));
        ASSERT_NE(cards, nullptr);
        EXPECT_EQ(cards->keys().size(), 500);
        QScrollArea *scroll = nullptr;
        // A scroll area keeps its page inside a viewport, so it is not the column's direct parent.
        // The walk goes up until the cast succeeds or the parents run out.
        for (QWidget *w = cards->parentWidget(); w && !scroll; w = w->parentWidget())
            scroll = qobject_cast<QScrollArea *>(w);
        ASSERT_NE(scroll, nullptr);
        approveUnderThePointer(scroll, cards);
        EXPECT_EQ(screen->findChild<QPushButton *>(QStringLiteral("moderatorViewPending"))->text(),
                  QStringLiteral("⌛ معلقة (499)"));
    }
}

TEST_F(PanelsAtSizeTest, ANewLanguageOrLookMakesTheCardsInViewAgain)
{
    answerDecisionsOnly();
    // Three cards are few enough to be in view together, so every card can be checked.
    fillQueue(3, 0);
    auto *admin = show<TutorialAdminScreen>();
    admin->tabs()->setCurrentIndex(1);
    settle();
    // Collects the approve texts of all cards that exist now. Comparing the whole list also
    // catches leftovers: old cards still alive beside the new ones would make it longer than
    // three.
    auto approveTexts = [&](QWidget *screen) {
        QStringList texts;
        for (QPushButton *b : screen->findChildren<QPushButton *>(QStringLiteral("cardApprove")))
            texts << b->text();
        return texts;
    };
    EXPECT_EQ(approveTexts(admin), QStringList(3, QStringLiteral("اعتماد")));
    useLanguage(QStringLiteral("en"));
    settle();
    EXPECT_EQ(approveTexts(admin), QStringList(3, QStringLiteral("Approve"))) << "cards kept their old language";
    QPointer<QWidget> card = admin->findChild<QWidget *>(QStringLiteral("panelCard"));
    ASSERT_TRUE(card);
    useDarkLook(true);
    settle();
    // The old card must be destroyed, not merely repainted, so the QPointer has to be null.
    EXPECT_FALSE(card) << "a card kept the colours of the light look";

    // Puts the language and the look back before the second screen is made, so that it starts in
    // Arabic and its own change to English is what gets tested.
    useLanguage(QStringLiteral("ar"));
    useDarkLook(false);
    auto *moderator = show<TutorialModeratorScreen>();
    EXPECT_EQ(approveTexts(moderator), QStringList(3, QStringLiteral("اعتماد")));
    useLanguage(QStringLiteral("en"));
    settle();
    EXPECT_EQ(approveTexts(moderator), QStringList(3, QStringLiteral("Approve"))) << "cards kept their old language";
}

TEST_F(PanelsAtSizeTest, APendingCardCountsThePagesAPersonSees)
{
    answerDecisionsOnly();
    // The server keeps a tutorial's first page of text and its pictures: each further picture is a page.
    auto threePages = tutorial(QStringLiteral("three"), "2026-03-01T09:00:00", QStringLiteral("pending"));
    threePages->pages.push_back(
        std::make_shared<TutorialPage>(QStringLiteral("1"), threePages->title, QStringLiteral("الخطوات"), 1));
    // The first picture shares the page that holds the text and the other two have a page each: 1
    // + 2 = 3, although the pages list has a single entry.
    threePages->attachedImages = {QStringLiteral("https://office.test/u/1.jpg"),
                                  QStringLiteral("https://office.test/u/2.jpg"),
                                  QStringLiteral("https://office.test/u/3.jpg")};
    auto textOnly = tutorial(QStringLiteral("one"), "2026-03-02T09:00:00", QStringLiteral("pending"));
    textOnly->pages.push_back(
        std::make_shared<TutorialPage>(QStringLiteral("1"), textOnly->title, QStringLiteral("نص"), 1));
    service->pendingModeration = {threePages, textOnly};
    struct Case {
        const char *language;
        QString three;
        QString one;
    };
    const Case cases[] = {
        {"ar", QStringLiteral("▤ 3 صفحة"), QStringLiteral("▤ 1 صفحة")},
        {"en", QStringLiteral("▤ 3 pages"), QStringLiteral("▤ 1 pages")},
    };
    for (const Case &c : cases) {
        // The language is set before the screen is made, so this checks the wording at the first
        // build and not a change made while the panel is open.
        useLanguage(QString::fromLatin1(c.language));
        auto *screen = show<TutorialAdminScreen>();
        screen->tabs()->setCurrentIndex(1);
        settle();
        // Gathers the chip texts of one card only. The card is picked by id because both tutorials
        // are in view, and the whole list is printed when the expected chip is missing.
        auto chipsOf = [&](const QString &id) {
            QStringList texts;
            for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("panelCard")))
                if (card->property("tutorialId").toString() == id)
                    for (QLabel *chip : card->findChildren<QLabel *>(QStringLiteral("statChip")))
                        texts << chip->text();
            return texts;
        };
        EXPECT_TRUE(chipsOf(QStringLiteral("three")).contains(c.three))
            << c.language << " " << chipsOf(QStringLiteral("three")).join(u'|').toStdString();
        EXPECT_TRUE(chipsOf(QStringLiteral("one")).contains(c.one))
            << c.language << " " << chipsOf(QStringLiteral("one")).join(u'|').toStdString();
    }
}

} // namespace
} // namespace orlumo::test
