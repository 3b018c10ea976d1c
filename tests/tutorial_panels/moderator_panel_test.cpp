// The moderator panel as a moderator uses it: the cards and counts each role sees, and a rejection
// whose reason is cancelled or left blank.
#include "panel_fixture.h"
#include "screens/tutorial_panels/tutorial_moderator_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace orlumo::test {
namespace {

// Drives the moderator screen the way a person would: it clicks named buttons, then reads back the
// widgets, the posts the scripted server recorded and the snack text. Each test calls fill() first
// and show() afterwards, so the screen opens over lists that are already in place. Widgets are
// found by object name and a card by its tutorialId property, so renaming either in the screen
// breaks these tests. settle() follows most clicks so that queued work has run before anything is
// checked.
class ModeratorPanelTest : public PanelTest {
protected:
    void fill()
    {
        auto pending = tutorial(QStringLiteral("p1"), "2026-02-01T09:00:00", QStringLiteral("pending"));
        auto otherPending = tutorial(QStringLiteral("p2"), "2026-02-02T09:00:00", QStringLiteral("pending"));
        // Only p2 is moved to another category. That is what separates the roles later: an admin
        // counts two pending tutorials, a moderator of one category counts one.
        otherPending->category = QStringLiteral("الجوازات");
        auto published = tutorial(QStringLiteral("a1"), "2026-01-01T09:00:00");
        auto rejected = tutorial(QStringLiteral("r1"), "2026-01-03T09:00:00", QStringLiteral("rejected"));
        service->pendingModeration = {pending, otherPending};
        // p1 is put in this list as well as in the pending one, as the same object, so the managed
        // view holds a tutorial that still waits for a decision.
        service->tutorials = {published, pending};
        service->rejectedModeration = {rejected};
    }
    // Gives the object names of every push button in one card, in the order findChildren meets
    // them, so a comparison checks the order as well as the set. A missing card yields the text
    // "no card", which cannot be mistaken for a card without buttons.
    QStringList buttonsOfCard(QWidget *screen, const QString &id) const
    {
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("panelCard")))
            if (card->property("tutorialId").toString() == id) {
                QStringList names;
                for (QPushButton *b : card->findChildren<QPushButton *>())
                    names << b->objectName();
                return names;
            }
        return {QStringLiteral("no card")};
    }
};

TEST_F(ModeratorPanelTest, EachRoleSeesTheCardsAndCountsOfItsCategories)
{
    fill();
    struct Case {
        const char *name;
        UserRole role;
        QStringList categories;
        int pendingCards;
        QString pendingLabel;
    };
    // The plain user is given the same category as the moderator and still expects 0, so the row
    // shows that the role decides and not the category alone.
    const Case cases[] = {
        {"admin", UserRole::admin, {}, 2, QStringLiteral("⌛ معلقة (2)")},
        {"moderator", UserRole::moderator, {QStringLiteral("الإقامات")}, 1, QStringLiteral("⌛ معلقة (1)")},
        {"plain user", UserRole::user, {QStringLiteral("الإقامات")}, 0, QStringLiteral("⌛ معلقة (0)")},
    };
    for (const Case &c : cases) {
        // The role is set before the screen is made, so the first build already uses this record.
        // show() closes the previous case's screen, so its cards are not counted again.
        as(c.role, c.categories);
        auto *screen = show<TutorialModeratorScreen>();
        // This counts the card widgets that exist, not the rows of the list. It works as an exact
        // count because the lists are short enough for every card to be made.
        EXPECT_EQ(screen->findChildren<QWidget *>(QStringLiteral("panelCard")).size(), c.pendingCards) << c.name;
        EXPECT_EQ(screen->findChild<QPushButton *>(QStringLiteral("moderatorViewPending"))->text(), c.pendingLabel)
            << c.name;
        // isHidden() reads the label's own hidden flag, whatever the state of its parents. The
        // label must show exactly when there are no cards.
        EXPECT_EQ(!screen->findChild<QLabel *>(QStringLiteral("moderatorEmpty"))->isHidden(), c.pendingCards == 0)
            << c.name;
    }
}

TEST_F(ModeratorPanelTest, TheButtonsFollowTheTutorialsStatusNotTheView)
{
    fill();
    auto *screen = show<TutorialModeratorScreen>();
    screen->findChild<QPushButton *>(QStringLiteral("moderatorViewManaged"))->click();
    settle();
    // p1 is pending, so it keeps approve and reject even in the managed view, while the approved
    // a1 beside it has neither.
    EXPECT_EQ(buttonsOfCard(screen, QStringLiteral("p1")),
              QStringList({"cardPreview", "cardApprove", "cardReject", "cardEdit", "cardDelete"}));
    EXPECT_EQ(buttonsOfCard(screen, QStringLiteral("a1")), QStringList({"cardPreview", "cardEdit", "cardDelete"}));
    screen->findChild<QPushButton *>(QStringLiteral("moderatorViewRejected"))->click();
    settle();
    // A rejected tutorial can be approved but not rejected a second time, so cardReject is absent.
    EXPECT_EQ(buttonsOfCard(screen, QStringLiteral("r1")),
              QStringList({"cardPreview", "cardApprove", "cardEdit", "cardDelete"}));
    EXPECT_EQ(screen->findChild<QPushButton *>(QStringLiteral("cardApprove"))->text(),
              QStringLiteral("اعتماد من جديد"));

    // A search of blanks shows the whole view; the counts stay while typing.
    auto *search = screen->findChild<QLineEdit *>(QStringLiteral("moderatorSearch"));
    search->setText(QStringLiteral("   "));
    settle();
    // The rejected view holds r1 alone, so a search of three blanks must leave one entry. If
    // blanks were searched for as text, the list could come out empty.
    EXPECT_EQ(screen->visibleList().size(), 1u);
    search->setText(QStringLiteral("nothing like it"));
    settle();
    EXPECT_FALSE(screen->findChild<QLabel *>(QStringLiteral("moderatorEmpty"))->isHidden());
    EXPECT_EQ(screen->findChild<QPushButton *>(QStringLiteral("moderatorViewRejected"))->text(),
              QStringLiteral("⚠ مرفوضة (1)"));
}

TEST_F(ModeratorPanelTest, ACancelledOrBlankReasonSendsNothing)
{
    fill();
    auto *screen = show<TutorialModeratorScreen>();
    // Clicks reject on p1's card and returns the reason field, or null when no field opened. The
    // field is looked up from the window because the reason prompt is not assumed to be a child of
    // the screen.
    auto reject = [&] {
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("panelCard")))
            if (card->property("tutorialId").toString() == QLatin1String("p1"))
                card->findChild<QPushButton *>(QStringLiteral("cardReject"))->click();
        settle();
        return window()->findChild<QPlainTextEdit *>(QStringLiteral("reasonField"));
    };

    ASSERT_TRUE(reject());
    window()->findChild<QPushButton *>(QStringLiteral("reasonCancel"))->click();
    settle();
    QPlainTextEdit *field = reject();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->toPlainText().isEmpty()) << "the field is empty at each opening";
    field->setPlainText(QStringLiteral("  \n  "));
    window()->findChild<QPushButton *>(QStringLiteral("reasonSubmit"))->click();
    settle();
    // The condition is never true, so this simply runs for the whole time. A post sent late would
    // have arrived before the next line checks that there is none.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(posted(QStringLiteral("approve")).isEmpty());
    EXPECT_EQ(snackText(), QString());

    // Opening the prompt again needs p1's card to be there still, so this also shows that the
    // blank reason did not take the card away.
    field = reject();
    ASSERT_TRUE(field);
    field->setPlainText(QStringLiteral("  ناقص  "));
    window()->findChild<QPushButton *>(QStringLiteral("reasonSubmit"))->click();
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }));
    const QList<Json> sent = posted(QStringLiteral("approve"));
    // Exactly one post in the whole test: the cancelled and the blank attempts would be counted
    // here too.
    ASSERT_EQ(sent.size(), 1);
    // posted() selects by the action in the query, which is "approve" for both decisions. The
    // action in the body is what makes this one a rejection.
    EXPECT_EQ(sent[0]["action"], "reject");
    EXPECT_EQ(sent[0]["reason"], "ناقص");
    EXPECT_EQ(snackText(), QStringLiteral("تم الرفض"));
}

TEST_F(ModeratorPanelTest, AnEditorClosedUnsavedReloadsTheListsAndAPreviewDoesNot)
{
    fill();
    std::function<void()> closeEditor;
    std::shared_ptr<Tutorial> previewed;
    // Replacing the seam keeps a real editor from opening and hands the test the callback that
    // reports its closing, so the test decides when that happens.
    tutorialPanelSeams().openEditor = [&](QWidget *, std::shared_ptr<Tutorial>, std::function<void()> onClosed) {
        closeEditor = std::move(onClosed);
    };
    tutorialPanelSeams().openDetail = [&](QWidget *, std::shared_ptr<Tutorial> t) { previewed = std::move(t); };
    auto *screen = show<TutorialModeratorScreen>();
    // Four requests are expected from opening the screen. The further wait lets any late one
    // arrive, so that the count taken next is a steady baseline.
    ASSERT_TRUE(waitUntil([&] { return server->seen.size() >= 4; }));
    waitUntil([] { return false; }, 100);
    const qsizetype afterStart = server->seen.size();

    screen->findChild<QPushButton *>(QStringLiteral("cardPreview"))->click();
    settle();
    // The pointers are compared, not the ids, so a copy of the record would fail. p2 is second in
    // the service's list but newer than p1, hence it has the first card.
    EXPECT_EQ(previewed.get(), service->pendingModeration[1].get()) << "the service's own record, newest first";
    screen->findChild<QPushButton *>(QStringLiteral("cardEdit"))->click();
    ASSERT_TRUE(closeEditor);
    waitUntil([] { return false; }, 100);
    // Neither the preview nor the opening of the editor may ask the server for anything; the count
    // must equal the baseline.
    EXPECT_EQ(server->seen.size(), afterStart);
    closeEditor();
    // Running the callback stands for closing the editor without saving. It must bring at least
    // four new requests, as many as were awaited at the start.
    EXPECT_TRUE(waitUntil([&] { return server->seen.size() >= afterStart + 4; }));
}

} // namespace
} // namespace orlumo::test
