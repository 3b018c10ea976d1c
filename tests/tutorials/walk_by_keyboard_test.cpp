// The tutorials section with the keyboard alone, in Arabic and in English: Tab reaches the cards in
// the order they are listed, the arrows walk them, Enter opens one to read and Escape comes back.
#include "screens/tutorials/tutorial_card.h"
#include "screens/tutorials/tutorial_detail_screen.h"
#include "screens/tutorials/tutorials_v2_screen.h"
#include "tutorial_screen_fixture.h"

#include <QLineEdit>
#include <QTest>

namespace orlumo::test {
namespace {

// Walks the tutorials list with simulated key presses and judges each step by which widget the
// application reports as focused. Keys go to whatever holds the focus at that moment, so a lost
// focus shows up as a failure at the next key. The fixture sets the language from the test
// parameter before the test body builds the screen, since the screen is expected to work in both.
// The tutorials must be published before the screen is shown, and the expected order is then taken
// from the screen itself.
QWidget *focusedTutorialWidget()
{
    return QApplication::focusWidget();
}

void pressTutorialKey(int key)
{
    ASSERT_TRUE(focusedTutorialWidget()) << "nothing has the focus";
    QTest::keyClick(focusedTutorialWidget(), Qt::Key(key));
}

// An empty title means that the focus is on something other than a card, or on nothing, because
// qobject_cast gives null in both cases. The Tab loop relies on this to know when it has arrived.
QString focusedTitle()
{
    auto *card = qobject_cast<TutorialCard *>(focusedTutorialWidget());
    return card ? card->tutorial()->title : QString();
}

class TutorialKeysTest : public TutorialScreenTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        TutorialScreenTest::SetUp();
        setCurrentLanguageCode(QString::fromLatin1(GetParam()));
        setCategories({QStringLiteral("الإقامات")});
        openedService();
    }
    void publish(const QString &id, const QString &title, const char *created)
    {
        auto t = tutorial(id, created);
        t->title = title;
        t->description = title;
        t->category = QStringLiteral("الإقامات");
        service->tutorials.push_back(t);
    }
};

TEST_P(TutorialKeysTest, ReadATutorialWithTheKeyboard)
{
    publish("a", "Oldest", "2026-01-01T09:00:00");
    publish("b", "Middle", "2026-01-02T09:00:00");
    publish("c", "Newest", "2026-01-03T09:00:00");
    auto *screen = new TutorialsV2Screen(std::nullopt, env());
    show(screen, 1100);
    // Stops here on a wrong count, because the indexes 0 to 2 are used below without another
    // check.
    ASSERT_EQ(screen->shownTutorials().size(), 3u);
    const QString first = screen->shownTutorials()[0]->title;
    const QString second = screen->shownTutorials()[1]->title;

    // From the search field, Tab reaches the first card listed before any other card.
    screen->findChild<QLineEdit *>("tutorialsSearch")->setFocus(Qt::TabFocusReason);
    // The limit of 30 presses ends the loop when no card can be reached. It stops at whichever
    // card takes the focus first, so the assertion after it also catches a wrong first card.
    for (int i = 0; i < 30 && focusedTitle().isEmpty(); ++i)
        pressTutorialKey(Qt::Key_Tab);
    ASSERT_EQ(focusedTitle(), first);
    pressTutorialKey(Qt::Key_Tab);
    EXPECT_EQ(focusedTitle(), second) << "the cards follow each other in the order listed";
    // With three cards, End lands on index 2 and Up from there on index 1, which is the second
    // title again.
    pressTutorialKey(Qt::Key_End);
    EXPECT_EQ(focusedTitle(), screen->shownTutorials()[2]->title);
    pressTutorialKey(Qt::Key_Up);
    EXPECT_EQ(focusedTitle(), second);

    pressTutorialKey(Qt::Key_Return);
    settle();
    auto *detail = topPage<TutorialDetailScreen>();
    ASSERT_TRUE(detail) << "Enter opens the tutorial";
    ASSERT_TRUE(focusedTutorialWidget());
    EXPECT_TRUE(detail->isAncestorOf(focusedTutorialWidget())) << "the page takes the focus";
    EXPECT_NE(focusedTutorialWidget()->objectName(), "titleBarBack");
    pressTutorialKey(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(topPage<TutorialDetailScreen>()) << "Escape comes back to the list";

    // Space opens a card as Enter does.
    for (auto *card : screen->findChildren<TutorialCard *>())
        if (card->tutorial()->title == first)
            card->setFocus(Qt::TabFocusReason);
    // Confirms that the loop above found the card and that it took the focus; otherwise Space
    // would go to some other widget.
    ASSERT_EQ(focusedTitle(), first);
    pressTutorialKey(Qt::Key_Space);
    settle();
    EXPECT_TRUE(topPage<TutorialDetailScreen>());
}

INSTANTIATE_TEST_SUITE_P(Languages, TutorialKeysTest, ::testing::Values("ar", "en"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
} // namespace orlumo::test
