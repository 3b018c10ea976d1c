// The admin panel as administrators, moderators and plain users reach it: what each sees, hiding a
// tutorial, acting on tutorial requests, deleting, and the analytics.
#include "panel_fixture.h"
#include "screens/tutorial_panels/tutorial_admin_screen.h"
#include "widgets/dialog_overlay.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>

namespace orlumo::test {
namespace {

// Drives the admin panel through its widgets and checks what it shows and what it posts. The tests
// fill the fixture's service with tutorials or requests, choose a role where it matters, show the
// screen, find cards and buttons by object name and click them. Posted requests are then read back
// from the record of the server, and messages from the snack bar. Both arrive through the event
// loop, so clicks are followed by settling or waiting before anything is checked. The tabs are
// used by index: 0 published, 1 pending, 2 requests, 3 analytics.
class AdminPanelTest : public PanelTest {
protected:
    // The list of tutorials and the moderation queue are filled separately: p1 is in both, p2 only
    // in the queue. The admin therefore has two pending cards, while the analytics count four
    // tutorials, not five.
    void fill()
    {
        auto residence = tutorial(QStringLiteral("a1"), "2026-01-01T09:00:00");
        auto noCategory = tutorial(QStringLiteral("a2"), "2026-01-02T09:00:00");
        // A tutorial without a category still shows for a moderator of الإقامات, but has its own
        // share in the analytics.
        noCategory->category.clear();
        auto passports = tutorial(QStringLiteral("a3"), "2026-01-03T09:00:00");
        passports->category = QStringLiteral("الجوازات");
        auto waiting = tutorial(QStringLiteral("p1"), "2026-01-04T09:00:00", QStringLiteral("pending"));
        auto waitingElsewhere = tutorial(QStringLiteral("p2"), "2026-01-05T09:00:00", QStringLiteral("pending"));
        waitingElsewhere->category = QStringLiteral("الجوازات");
        service->tutorials = {residence, noCategory, passports, waiting};
        service->pendingModeration = {waiting, waitingElsewhere};
    }
    // The tab as the person sees it: only the tab in view is built.
    QWidget *tab(TutorialAdminScreen *screen, int index)
    {
        // Changing the tab needs a settle before its widgets can be searched. When the tab is
        // already in view nothing is rebuilt or processed, so earlier state stays as it was.
        if (screen->tabs()->currentIndex() != index) {
            screen->tabs()->setCurrentIndex(index);
            settle();
        }
        return screen->tabs()->widget(index);
    }
    // Counting brings the tab into view as a side effect, so a later lookup on another tab has to
    // go through tab() again.
    int cards(TutorialAdminScreen *screen, int index)
    {
        return int(tab(screen, index)->findChildren<QWidget *>(QStringLiteral("panelCard")).size());
    }
    // Gives the first card whose property equals the value, or null if there is none. Look the
    // card up again after anything that may reload the list, since the old pointer may belong to a
    // card that is gone.
    QWidget *cardOf(TutorialAdminScreen *screen, int index, const char *property, const QVariant &value)
    {
        for (QWidget *card : tab(screen, index)->findChildren<QWidget *>(QStringLiteral("panelCard")))
            if (card->property(property) == value)
                return card;
        return nullptr;
    }
};

TEST_F(AdminPanelTest, EachRoleSeesItsTutorialsAndActions)
{
    fill();
    // An empty publishedEmpty means that the empty notice must be hidden, not that it shows an
    // empty text.
    struct Case {
        const char *name;
        UserRole role;
        QStringList categories;
        int published;
        int pending;
        int toggles;
        bool testButton;
        bool categoriesButton;
        QString publishedEmpty; // the first line when nothing is published for the role
    };
    const QString residence = QStringLiteral("الإقامات");
    // From fill(), the admin gets a1, a2 and a3 plus both pending ones. The moderator of الإقامات
    // loses a3 and p2, leaving 2 and 1. A plain user gets nothing even with that same category, so
    // the role decides before the categories do.
    const Case cases[] = {
        {"admin", UserRole::admin, {}, 3, 2, 3, true, true, {}},
        {"moderator", UserRole::moderator, {residence}, 2, 1, 2, false, false, {}},
        {"moderator of nothing",
         UserRole::moderator,
         {},
         0,
         0,
         0,
         false,
         false,
         QStringLiteral("لا توجد شروحات في أقسامك")},
        {"plain user", UserRole::user, {residence}, 0, 0, 0, false, false, QStringLiteral("لا توجد شروحات في أقسامك")},
    };
    for (const Case &c : cases) {
        // The role is set before the screen is shown, so its first build already follows it.
        as(c.role, c.categories);
        auto *screen = show<TutorialAdminScreen>();
        EXPECT_EQ(cards(screen, 0), c.published) << c.name;
        EXPECT_EQ(cards(screen, 1), c.pending) << c.name;
        EXPECT_EQ(tab(screen, 0)->findChildren<QPushButton *>(QStringLiteral("cardTogglePublished")).size(), c.toggles)
            << c.name;
        // Editing goes with each visible published card, so this count is the same as that of the
        // cards.
        EXPECT_EQ(tab(screen, 0)->findChildren<QPushButton *>(QStringLiteral("cardEdit")).size(), c.published)
            << c.name;
        // isHidden() tells whether the button itself was hidden, whatever its parents do. The
        // button has to exist for each role, as it is looked up without a null check.
        EXPECT_EQ(!screen->findChild<QToolButton *>(QStringLiteral("adminTestConnection"))->isHidden(), c.testButton)
            << c.name;
        EXPECT_EQ(!screen->findChild<QToolButton *>(QStringLiteral("adminManageCategories"))->isHidden(),
                  c.categoriesButton)
            << c.name;
        auto *empty = tab(screen, 0)->findChild<QLabel *>(QStringLiteral("emptyFirst"));
        // The label's text counts only while its container is showing, since a hidden label can
        // still hold text.
        const bool emptyShown =
            !tab(screen, 0)->findChild<QWidget *>(QStringLiteral("adminPublishedEmpty"))->isHidden();
        EXPECT_EQ(emptyShown ? empty->text() : QString(), c.publishedEmpty) << c.name;
    }

    // The permission record changes while the panel is open: the lists and actions follow it.
    as(UserRole::moderator, {residence});
    auto *screen = show<TutorialAdminScreen>();
    // The screen is not shown again: the same object has to go from the moderator's two cards to
    // the admin's three.
    as(UserRole::admin);
    settle();
    EXPECT_EQ(cards(screen, 0), 3);
    EXPECT_FALSE(screen->findChild<QToolButton *>(QStringLiteral("adminTestConnection"))->isHidden());
}

TEST_F(AdminPanelTest, HideSendsItsActionAndShowsNoMessage)
{
    fill();
    auto *screen = show<TutorialAdminScreen>();
    // A condition that never holds turns the wait into a plain 200 ms of event processing. Without
    // it a reload could replace the card between finding it and clicking it.
    waitUntil([] { return false; }, 200); // the start-up reloads
    QWidget *card = cardOf(screen, 0, "tutorialId", QStringLiteral("a1"));
    ASSERT_TRUE(card);
    auto *hide = card->findChild<QPushButton *>(QStringLiteral("cardTogglePublished"));
    // The same button serves both directions, and on a published tutorial it offers hiding.
    EXPECT_TRUE(hide->text().contains(QStringLiteral("إخفاء")));
    hide->click();
    ASSERT_TRUE(waitUntil([&] { return !posted(QStringLiteral("approve")).isEmpty(); }));
    // A message could come with the reloads, so the check for none is worth something only after
    // they had time to run.
    waitUntil([] { return false; }, 200); // the reloads after it
    // Hiding is posted to the same place as approvals, and the action field tells them apart.
    const Json sent = posted(QStringLiteral("approve")).first();
    EXPECT_EQ(sent["action"], "hide");
    EXPECT_EQ(sent["tutorial_id"], "a1");
    EXPECT_EQ(snackText(), QString());
}

TEST_F(AdminPanelTest, ARequestIsAcceptedWithAnEmptyNoteAndRefusedWithTheTrimmedReason)
{
    // The first id is text and not a number. Its card ends up with request id 0, which is how it
    // is found below.
    service->tutorialRequests = {Json::parse(R"({"id": "abc", "title": "بلا رقم"})"),
                                 Json::parse(R"({"id": 5, "title": "تجديد الإقامة", "requester_name": "سارة"})")};
    auto *screen = show<TutorialAdminScreen>();
    screen->tabs()->setCurrentIndex(2);
    settle();
    QWidget *broken = cardOf(screen, 2, "requestId", 0);
    QWidget *good = cardOf(screen, 2, "requestId", 5);
    ASSERT_TRUE(broken && good);
    // Without a usable id there is nothing to send a decision about, so both buttons are disabled.
    EXPECT_FALSE(broken->findChild<QPushButton *>(QStringLiteral("requestApprove"))->isEnabled());
    EXPECT_FALSE(broken->findChild<QPushButton *>(QStringLiteral("requestReject"))->isEnabled());

    // Refusing and cancelling the reason sends nothing.
    good->findChild<QPushButton *>(QStringLiteral("requestReject"))->click();
    // The reason dialog has to be open before its cancel button can be found.
    settle();
    window()->findChild<QPushButton *>(QStringLiteral("reasonCancel"))->click();
    settle();
    // Gives a wrongly sent request time to arrive before the check that there is none.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(posted(QStringLiteral("update")).isEmpty());

    good->findChild<QPushButton *>(QStringLiteral("requestApprove"))->click();
    // Accepting asks for no reason: one click posts at once. Posts add up over the test, so this
    // waits for 1 and the refusal below for 2.
    ASSERT_TRUE(waitUntil([&] { return posted(QStringLiteral("update")).size() == 1; }));
    EXPECT_EQ(posted(QStringLiteral("update"))[0]["request_id"], 5);
    EXPECT_EQ(posted(QStringLiteral("update"))[0]["status"], "approved");
    EXPECT_EQ(posted(QStringLiteral("update"))[0]["response_note"], "");

    // The request card is still there until a reload replaces the list.
    good = cardOf(screen, 2, "requestId", 5);
    ASSERT_TRUE(good);
    good->findChild<QPushButton *>(QStringLiteral("requestReject"))->click();
    settle();
    // The spaces on both sides must be gone from the posted note.
    window()->findChild<QPlainTextEdit *>(QStringLiteral("reasonField"))->setPlainText(QStringLiteral("  مكرر "));
    window()->findChild<QPushButton *>(QStringLiteral("reasonSubmit"))->click();
    ASSERT_TRUE(waitUntil([&] { return posted(QStringLiteral("update")).size() == 2; }));
    EXPECT_EQ(posted(QStringLiteral("update"))[1]["status"], "rejected");
    EXPECT_EQ(posted(QStringLiteral("update"))[1]["response_note"], "مكرر");
}

TEST_F(AdminPanelTest, ThePendingTabSaysWhatTheServerMadeOfEachDecision)
{
    fill();
    // The lambda holds this by reference, so setting it later changes the answers of a server that
    // is already set up.
    bool refuse = false;
    server->answer = [&refuse](const SeenRequest &r) {
        if (r.method == "POST" && refuse)
            return ScriptedAnswer{403, "application/json", R"({"success":false})", {}};
        return ScriptedAnswer{200, "application/json", R"({"success":true})", {}};
    };
    auto *screen = show<TutorialAdminScreen>();
    screen->tabs()->setCurrentIndex(1);
    settle();
    // An accepted decision takes p1 out of the queue, so it is put back at the front and the panel
    // told before the next press. After a rejection this only opens the reason dialog: the caller
    // has to fill it in and submit.
    auto press = [&](const char *button) {
        // Listed (again) by the server before each decision.
        if (!cardOf(screen, 1, "tutorialId", QStringLiteral("p1"))) {
            service->pendingModeration.insert(service->pendingModeration.begin(),
                                              tutorial(QStringLiteral("p1"), "2026-01-04T09:00:00",
                                                       QStringLiteral("pending")));
            listsChanged();
        }
        QWidget *card = cardOf(screen, 1, "tutorialId", QStringLiteral("p1"));
        ASSERT_TRUE(card);
        card->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        settle();
    };
    // Dismissing the message after reading it keeps the next call from returning the same text. If
    // none comes, the empty text fails the caller's comparison.
    auto nextMessage = [&] {
        waitUntil([&] { return !snackText().isEmpty(); });
        const QString text = snackText();
        SnackHost::of(window())->dismissCurrent();
        return text;
    };

    press("cardApprove");
    EXPECT_EQ(nextMessage(), QStringLiteral("تم اعتماد الشرح"));
    // Earlier decisions stay in the record, so the newest one is read with last().
    EXPECT_EQ(posted(QStringLiteral("approve")).last()["action"], "approve");
    EXPECT_EQ(posted(QStringLiteral("approve")).last()["reason"], "");
    // Approved, it leaves the queue at once: the next card takes its place.
    EXPECT_EQ(cardOf(screen, 1, "tutorialId", QStringLiteral("p1")), nullptr);

    press("cardReject");
    window()->findChild<QPlainTextEdit *>(QStringLiteral("reasonField"))->setPlainText(QStringLiteral(" مكرر "));
    window()->findChild<QPushButton *>(QStringLiteral("reasonSubmit"))->click();
    EXPECT_EQ(nextMessage(), QStringLiteral("تم رفض الشرح"));
    EXPECT_EQ(posted(QStringLiteral("approve")).last()["reason"], "مكرر");

    refuse = true;
    // The rejection was accepted, so press() lists p1 once more before this refused approval.
    press("cardApprove");
    EXPECT_EQ(nextMessage(), QStringLiteral("فشل اعتماد الشرح"));

    // Refusals are still on but touch only POST requests, so refreshing reports success.
    screen->findChild<QToolButton *>(QStringLiteral("adminRefresh"))->click();
    EXPECT_EQ(nextMessage(), QStringLiteral("تم تحديث الشروحات"));
}

TEST_F(AdminPanelTest, ADeleteTheServerRefusesSaysSoAndAClosedPanelSaysNothing)
{
    fill();
    // The action is taken from the query, not the body. Only deletions are refused, so the panel's
    // other requests go on as usual.
    server->answer = [](const SeenRequest &r) {
        if (QUrlQuery(r.query).queryItemValue(QStringLiteral("action")) == QLatin1String("delete"))
            return ScriptedAnswer{403, "application/json", R"({"success":false,"message":"ممنوع"})", {}};
        return ScriptedAnswer{200, "application/json", R"({"success":true})", {}};
    };
    auto *screen = show<TutorialAdminScreen>();
    // Only opens the confirmation. Nothing is posted until the caller presses its confirm button,
    // so the same steps serve cancelling and confirming.
    auto remove = [&] {
        cardOf(screen, 0, "tutorialId", QStringLiteral("a1"))
            ->findChild<QPushButton *>(QStringLiteral("cardDelete"))
            ->click();
        settle();
    };
    remove();
    window()->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel"))->click();
    settle();
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(posted(QStringLiteral("delete")).isEmpty());

    remove();
    window()->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"))->click();
    // A message about the running deletion comes first, so waiting for just any text would stop
    // too early.
    ASSERT_TRUE(waitUntil([&] { return snackText().startsWith(QStringLiteral("❌")); }));
    // The panel shows its own text here, and the server's "ممنوع" does not appear in it.
    EXPECT_EQ(snackText(), QStringLiteral("❌ فشل في حذف الشرح\nتحقق من: الصلاحيات | رفع ملف السيرفر | سجلات Debug"));
    SnackHost::of(window())->dismissCurrent();

    // Closed while the deletion runs: no message.
    remove();
    window()->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"))->click();
    settle();
    // Cleared before closing, so that a text found at the end can only be one that came
    // afterwards.
    SnackHost::of(window())->dismissCurrent(); // the running message
    closeScreen();
    // Closing the panel does not call the deletion off. The count is 2 because the cancelled
    // attempt sent nothing and the refused one was the first.
    ASSERT_TRUE(waitUntil([&] { return posted(QStringLiteral("delete")).size() == 2; }));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(snackText(), QString());
}

TEST_F(AdminPanelTest, AServerErrorFailsTheTestWithItsBodyAndNoDetails)
{
    // The reply is made up in place of a real request. The lambda captures nothing, so the
    // coroutine does not depend on how long the lambda object lives.
    tutorialPanelSeams().testConnection = []() -> QCoro::Task<ApiService::ConnectionTest> {
        ApiService::ConnectionTest answer;
        // The server did reply, so it is the status 500 that makes the test fail, not the outcome.
        answer.outcome = ApiService::ConnectionTest::Outcome::Replied;
        answer.statusCode = 500;
        answer.body = QStringLiteral("<b>Internal error</b>");
        co_return answer;
    };
    auto *screen = show<TutorialAdminScreen>();
    screen->findChild<QToolButton *>(QStringLiteral("adminTestConnection"))->click();
    settle();
    auto *dialog = window()->findChild<DialogOverlay *>(QStringLiteral("connectionResult"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("اختبار فاشل"));
    auto *text = window()->findChild<QLabel *>(QStringLiteral("connectionResultText"));
    EXPECT_EQ(text->text(), QStringLiteral("❌ فشل الاتصال بالسيرفر\n\nحالة HTTP: 500\n\n<b>Internal error</b>"));
    // With QLabel's default format the <b> tags could be taken as markup and vanish from the text.
    EXPECT_EQ(text->textFormat(), Qt::PlainText) << "the server's text is shown as it is";
    EXPECT_FALSE(window()->findChild<QPushButton *>(QStringLiteral("connectionResultDetails")));
}

TEST_F(AdminPanelTest, TheAnalyticsCountEveryCachedTutorialButRankOnlyPublishedOnes)
{
    fill();
    // Index 0 is a1 and index 3 is p1, in the order of fill().
    service->tutorials[0]->viewCount = 3;
    service->tutorials[0]->averageRating = 4.0;
    service->tutorials[0]->totalRatings = 2;
    service->tutorials[3]->viewCount = 99;                 // pending: counted, never ranked
    as(UserRole::moderator, {QStringLiteral("الإقامات")}); // the analytics ignore the role
    auto *screen = show<TutorialAdminScreen>();
    QWidget *analytics = tab(screen, 3);
    auto figure = [&](const char *name) { return analytics->findChild<QLabel *>(QString::fromLatin1(name))->text(); };
    EXPECT_EQ(figure("analyticsTotalTutorials"), QStringLiteral("4"));
    // 3 views of a1 and 99 of the pending p1 make 102.
    EXPECT_EQ(figure("analyticsTotalViews"), QStringLiteral("102"));
    EXPECT_EQ(figure("analyticsTotalRatings"), QStringLiteral("2"));
    // The one rating of 4.0 is spread over all four tutorials, 4.0 / 4 = 1.0, so unrated ones pull
    // the average down.
    EXPECT_EQ(figure("analyticsAverageRating"), QStringLiteral("1.0"));
    QStringList top;
    for (QWidget *card : analytics->findChildren<QWidget *>(QStringLiteral("topTutorialCard")))
        top << card->findChild<QWidget *>(QStringLiteral("topTitle"))->accessibleName();
    // a1 leads with its 3 views. p1 would be first with 99 if pending tutorials were ranked.
    EXPECT_EQ(top, QStringList({QStringLiteral("شرح a1"), QStringLiteral("شرح a2"), QStringLiteral("شرح a3")}));
    QStringList shares;
    for (QLabel *share : analytics->findChildren<QLabel *>(QStringLiteral("categoryShare")))
        shares << share->text();
    // a1 and p1 share a category, 2 of 4 or 50.0%. a2 without a category and a3 have 1 of 4 each,
    // 25.0%.
    EXPECT_EQ(shares,
              QStringList({QStringLiteral("2 (50.0%)"), QStringLiteral("1 (25.0%)"), QStringLiteral("1 (25.0%)")}));
}

} // namespace
} // namespace orlumo::test
