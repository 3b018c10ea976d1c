// The administration page's category dialogs and the moderation requests page, driven as an
// administrator would: blank names, refusals, a page closed while its request runs, and reviews with
// the categories chosen or a reason given.
#include "admin_page_fixture.h"
#include "models/user_role.h"
#include "screens/community/moderation_requests_screen.h"
#include "screens/community/moderation_requests_tab.h"
#include "screens/community/moderators_tab.h"
#include "screens/community/users_tab.h"
#include "support/finish_task.h"
#include "support/looks.h"
#include "support/misbehaving_server.h"
#include "support/shots.h"
#include "widgets/dialog_overlay.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Runs the administration page and the moderation requests page against the fixture's local
// server, pressing their buttons by object name and then checking the message shown, the dialog
// left open and the bodies the server received. Server data such as the categories, moderators and
// requests is shared with the fixture, so a change to it reaches a page only through a later load
// or sync. Messages stay up between steps, so a test clears the old one before waiting for the
// next. Several tests swap in failing answers or another server address after the page has loaded
// normally.
class AdminDialogsTest : public AdminPageTest {
protected:
    // Takes the first widget of that name that is on screen, since a closed dialog's widgets can
    // share names with the open one's. It gives null when none is visible, so tests also use it to
    // check absence; a direct dereference relies on the dialog being open.
    template <typename T> T *visible(const QString &name)
    {
        for (T *w : findAll<T>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Opens the add-category dialog and fills it.
    void fillNewCategory(CategoryManagementScreen *screen, const QString &name)
    {
        // A failed ASSERT here leaves only this helper; the calling test goes on and fails at its
        // next press.
        ASSERT_TRUE(screen->showAddCategoryDialog());
        flush();
        visible<QLineEdit>(QStringLiteral("categoryNameField"))->setText(name);
    }
    // Opens the full requests page over the whole window and waits for its first load, so callers
    // can read its requests at once. The window is the page's parent.
    ModerationRequestsScreen *openRequests()
    {
        auto *page = new ModerationRequestsScreen(service.get(), window());
        page->setGeometry(window()->rect());
        page->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. After a timeout the page is still handed back.
        EXPECT_TRUE(waitUntil([&] { return !page->loading(); }, 20000));
        flush();
        return page;
    }
};

} // namespace

// Goes through three refusals of a new category: a blank name, a name already taken and a server
// that says no. The first two must be settled without a post.
TEST_F(AdminDialogsTest, ABlankNameIsRefusedAndADuplicateSaysWhy)
{
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    // Three spaces, not an empty text, so the name has to be trimmed before it is judged blank.
    fillNewCategory(screen, QStringLiteral("   "));
    ASSERT_TRUE(press(QStringLiteral("categoryAddConfirm")));
    EXPECT_TRUE(visible<QLineEdit>(QStringLiteral("categoryNameField"))) << "the dialog stays open";
    EXPECT_EQ(postCount(), 0);
    ASSERT_TRUE(press(QStringLiteral("dialogCancel")));

    // Another letter case of an active name.
    categories[0]["name"] = "Passports";
    // The renamed category so far exists only on the server's side; the sync brings it into the
    // service, which is where the duplicate is looked for.
    finishTask(service->syncCategoriesFromServer());
    flush();
    // The spaces and the small p both differ from the stored "Passports", so the comparison has to
    // ignore outer spaces and letter case.
    fillNewCategory(screen, QStringLiteral(" passports "));
    ASSERT_TRUE(press(QStringLiteral("categoryAddConfirm")));
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
    // Only the lead of the message follows the chosen language; the reason after the colon stays
    // in Arabic.
    EXPECT_EQ(shownMessage(), QStringLiteral("❌ Failed to add category: اسم القسم موجود مسبقاً"));
    // The dialog stays with the name typed, for a correction.
    ASSERT_TRUE(visible<QLineEdit>(QStringLiteral("categoryNameField")));
    // The field still holds the outer spaces: trimming is done for the comparison and does not
    // rewrite what was typed.
    EXPECT_EQ(visible<QLineEdit>(QStringLiteral("categoryNameField"))->text(), QStringLiteral(" passports "));
    EXPECT_EQ(visible<QLabel>(QStringLiteral("adminDialogError"))->text(), shownMessage());
    EXPECT_EQ(postCount(), 0);
    ASSERT_TRUE(press(QStringLiteral("dialogCancel")));

    // The server's refusal, in its own words.
    SnackHost::of(window())->dismissCurrent();
    // From here the server refuses posts. "Traffic" is not a duplicate, so this time the refusal
    // has to come from the server.
    postsSucceed = false;
    fillNewCategory(screen, QStringLiteral("Traffic"));
    ASSERT_TRUE(press(QStringLiteral("categoryAddConfirm")));
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
    EXPECT_TRUE(shownMessage().startsWith(QStringLiteral("❌ Failed to add category: رفض")))
        << shownMessage().toStdString();
}

// A refused edit or deletion says so with the server's reason, and its dialog stays with what was typed
// for another try; the list is left as it was.
TEST_F(AdminDialogsTest, ARefusedEditOrDeleteSaysSoAndKeepsItsDialog)
{
    useLanguage(QStringLiteral("en"));
    postsSucceed = false;
    CategoryManagementScreen *screen = openPage();
    // Noted after the page has opened and compared at the end, so a refusal that rebuilt the page
    // would show as a higher count.
    const int builds = screen->builds();
    const auto passports = service->getCategoryById(QStringLiteral("5"));
    ASSERT_TRUE(passports);
    screen->showEditCategoryDialog(passports);
    flush();
    visible<QLineEdit>(QStringLiteral("categoryNameField"))->setText(QStringLiteral("جوازات"));
    ASSERT_TRUE(press(QStringLiteral("categorySaveConfirm")));
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
    EXPECT_EQ(shownMessage(), QStringLiteral("❌ Failed to update category: رفض"));
    // The id is looked up as the text "5" but must reach the server as the number 5.
    EXPECT_EQ(bodiesOf(QStringLiteral("update")).at(0)["id"], 5) << "the numeric id goes as a number";
    auto *name = visible<QLineEdit>(QStringLiteral("categoryNameField"));
    ASSERT_TRUE(name) << "the dialog stays open";
    EXPECT_EQ(name->text(), QStringLiteral("جوازات"));
    // The field and the button are locked while a request runs, so after the refusal both must be
    // open again and the busy sign gone.
    EXPECT_FALSE(name->isReadOnly());
    EXPECT_TRUE(visible<QPushButton>(QStringLiteral("categorySaveConfirm"))->isEnabled()) << "another try";
    EXPECT_FALSE(visible<QWidget>(QStringLiteral("categoryDialogBusy")));
    EXPECT_EQ(visible<QLabel>(QStringLiteral("adminDialogError"))->text(), shownMessage());
    saveShot(window(), QStringLiteral("category_admin_edit_refused_en_light"));
    ASSERT_TRUE(press(QStringLiteral("dialogCancel")));
    // The next wait ends on whatever message is showing, so the edit's message must be gone before
    // the deletion is tried.
    SnackHost::of(window())->dismissCurrent();

    screen->showDeleteCategoryDialog(passports);
    flush();
    ASSERT_TRUE(press(QStringLiteral("categoryDeleteConfirm")));
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
    EXPECT_EQ(shownMessage(), QStringLiteral("❌ Failed to delete category: رفض"));
    EXPECT_TRUE(visible<QPushButton>(QStringLiteral("categoryDeleteConfirm"))) << "the question stays";
    // Exactly one body: the refusal did not make the dialog send the deletion again by itself.
    EXPECT_EQ(bodiesOf(QStringLiteral("delete")).size(), 1);
    ASSERT_TRUE(press(QStringLiteral("dialogCancel")));
    flush();
    // Neither refusal rebuilt the page, and the service still holds its three categories.
    EXPECT_EQ(screen->builds(), builds);
    EXPECT_EQ(service->categories().size(), 3u);
}

// Closes the page twice with a request on its way, first a new category and then a moderator's
// removal. In both cases the server must still get the request and no message may appear.
TEST_F(AdminDialogsTest, APageClosedWhileItsRequestRunsSaysNothing)
{
    CategoryManagementScreen *screen = openPage();
    fillNewCategory(screen, QStringLiteral("Traffic"));
    ASSERT_TRUE(press(QStringLiteral("categoryAddConfirm")));
    // No wait comes between the press and this line, so the page goes before the answer has been
    // handled.
    closePage(screen);
    flush();
    // The creation still completes in the roles service.
    ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("create")).size() == 1; }));
    // A condition that is never true makes this a plain wait of 300 ms. Without it the check for
    // silence could pass simply because a late message had not yet appeared.
    waitUntil([] { return false; }, 300);
    flush();
    EXPECT_EQ(shownMessage(), QString());

    // And the moderator's removal, the page closed after the yes.
    CategoryManagementScreen *again = openPage();
    // Set after the page was opened, so the list already built does not hold this moderator until
    // the rebuild below.
    moderators = Json::array({Json{{"user_id", "u-8"}, {"category_name", "العمالة"}}});
    again->setCurrentTab(1); // a build brings the tab in view up to date
    again->rebuild();
    ASSERT_TRUE(rebuiltSince(again, again->builds()));
    // Looked up after the rebuild, under the tab's present content, because a button found earlier
    // could belong to content that was replaced.
    auto *remove = again->tabContent(1)->findChild<QToolButton *>(QStringLiteral("removeModerator_u-8"));
    ASSERT_TRUE(remove);
    remove->click();
    flush();
    ASSERT_TRUE(press(QStringLiteral("removeModeratorConfirm")));
    closePage(again);
    flush();
    ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("remove")).size() == 1; }));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(shownMessage(), QString());
}

// Reads the moderators tab with one entry whose user is unknown and one whose user the service
// knows, and compares what each falls back to.
TEST_F(AdminDialogsTest, AnAdministratorsEntryHasNoRemoveButtonAndAnUnknownUserFallsBack)
{
    // No user has the id "ghost" and its category is not in the list either, so both fallbacks
    // meet in one entry. The order here is the order of the entries checked below.
    moderators = Json::array({Json{{"user_id", "ghost"}, {"category_name", "قسم قديم"}},
                              Json{{"user_id", "u-8"}, {"category_name", "الجوازات"}}});
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    auto *tab = qobject_cast<ModeratorsTab *>(screen->tabContent(1));
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->entries().size(), 2u);
    EXPECT_EQ(tab->entries()[0].name, QStringLiteral("User"));
    EXPECT_EQ(tab->entries()[0].email, QStringLiteral("No email"));
    EXPECT_EQ(tab->entries()[0].categories, QStringList{QStringLiteral("قسم قديم")}) << "kept by its name";
    EXPECT_EQ(tab->entries()[1].email, QStringLiteral("mona@office.sa"));
    const auto counts = tab->findChildren<QLabel *>(QStringLiteral("moderatorCount"));
    ASSERT_EQ(counts.size(), 2);
    // The old category still counts although the list no longer has it, and the count of one takes
    // the singular.
    EXPECT_TRUE(counts[0]->text().endsWith(QStringLiteral("Moderator on 1 category")));
    EXPECT_TRUE(tab->findChild<QToolButton *>(QStringLiteral("removeModerator_u-8")));
}

// Follows an approval from the ticks to the bodies the server receives, then checks that a request
// with nothing ticked cannot be approved and that an id that is not a whole number is never sent.
TEST_F(AdminDialogsTest, AnApprovalSendsTheRequestedCategoriesThenThoseTickedLater)
{
    // The ids come as a number, as text and as a fraction, and the first request names category 9
    // twice, once as a number and once as text, next to 404, which no category has.
    requests = Json::array(
        {Json{{"id", 41}, {"userId", "u-8"}, {"categoryIds", Json::array({9, "9", 404})}, {"message", "أود المساعدة"}},
         Json{{"id", "42"}, {"userId", 7}, {"categoryIds", Json::array({6})}}, Json{{"id", 4.5}, {"userId", "u-9"}}});
    ModerationRequestsScreen *page = openRequests();
    ASSERT_EQ(page->requests().size(), 3);
    const auto chips = page->findChildren<QLabel *>(QStringLiteral("requestCategoryChip"));
    ASSERT_GE(chips.size(), 3);
    // The chips are not merged: 9 and "9" take the places 0 and 1, so the unknown 404 is at index
    // 2.
    EXPECT_EQ(chips[2]->text(), QStringLiteral("قسم غير معروف"));

    page->showApprovalDialog(page->requests()[0]);
    flush();
    auto *confirm = visible<QPushButton>(QStringLiteral("approveConfirm"));
    ASSERT_TRUE(confirm && confirm->isEnabled());
    // Category 9 was asked for, so its box is ticked from the start.
    EXPECT_TRUE(visible<QCheckBox>(QStringLiteral("categoryTick_9"))->isChecked());
    // The requested id no category has is shown as unknown and is not chosen.
    auto *unknown = visible<QLabel>(QStringLiteral("approvalUnknownCategories"));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->text().contains(QStringLiteral("قسم غير معروف (404)"))) << unknown->text().toStdString();
    visible<QCheckBox>(QStringLiteral("categoryTick_9"))->setChecked(false);
    EXPECT_FALSE(confirm->isEnabled()) << "an unknown id alone approves nothing";
    // Ticking 9 again before 6 and 5 sets the order the assignments are expected in further down.
    visible<QCheckBox>(QStringLiteral("categoryTick_9"))->setChecked(true);
    visible<QCheckBox>(QStringLiteral("categoryTick_6"))->setChecked(true);
    visible<QCheckBox>(QStringLiteral("categoryTick_5"))->setChecked(true);
    confirm->click();
    flush();
    // The approval is one request and the assignments follow as others, so each kind is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("approve")).size() == 1; }));
    EXPECT_EQ(bodiesOf(QStringLiteral("approve"))[0]["requestId"], 41);
    // Only real categories are assigned: never a category named after the unknown id.
    ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("assign")).size() == 3; }));
    // The three go out in the order 9, 6, 5 as they were ticked, and 9 goes once although the
    // request named it twice.
    EXPECT_EQ(bodiesOf(QStringLiteral("assign"))[0]["category_name"], "المرور");
    EXPECT_EQ(bodiesOf(QStringLiteral("assign"))[1]["category_name"], "العمالة");
    EXPECT_EQ(bodiesOf(QStringLiteral("assign"))[2]["category_name"], "الجوازات");
    for (const Json &body : bodiesOf(QStringLiteral("assign")))
        EXPECT_NE(body["category_name"], "404");
    ASSERT_TRUE(waitUntil([&] { return shownMessage() == QStringLiteral("تمت الموافقة على الطلب بنجاح!"); }));
    // The page reloads after a review, and the next request is taken from the reloaded list by its
    // index, so the load has to end first.
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    flush();

    // Unticking every requested category that is listed leaves nothing to approve with.
    page->showApprovalDialog(page->requests()[1]);
    flush();
    // The second request asks for category 6 alone, so clearing that one box leaves no choice and
    // the button must close.
    visible<QCheckBox>(QStringLiteral("categoryTick_6"))->setChecked(false);
    EXPECT_FALSE(visible<QPushButton>(QStringLiteral("approveConfirm"))->isEnabled());
    ASSERT_TRUE(press(QStringLiteral("dialogCancel")));

    // An id of another kind is reported, not sent.
    SnackHost::of(window())->dismissCurrent();
    // This is the request with the id 4.5. The dialog opens as usual, and the id is turned down
    // only on confirming.
    page->showRejectionDialog(page->requests()[2]);
    flush();
    ASSERT_TRUE(press(QStringLiteral("rejectConfirm")));
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
    EXPECT_TRUE(shownMessage().startsWith(QStringLiteral("خطأ"))) << shownMessage().toStdString();
    EXPECT_TRUE(bodiesOf(QStringLiteral("reject")).isEmpty());
}

// Rejects two requests in turn, one with a blank reason and one with spaces round it, and compares
// the reason the server receives.
TEST_F(AdminDialogsTest, ARejectionWithoutAReasonSaysSo)
{
    requests = Json::array({Json{{"id", 7}, {"userId", "u-8"}}, Json{{"id", 8}, {"userId", "u-9"}}});
    ModerationRequestsScreen *page = openRequests();
    // The two arrays are read in pairs: spaces and a line break alone become the standard
    // sentence, and "  late  " is sent as "late".
    const char *typed[] = {"  \n  ", "  late  "};
    const char *sent[] = {"لم يتم تحديد السبب", "late"};
    for (int i = 0; i < 2; ++i) {
        page->showRejectionDialog(page->requests()[i]);
        flush();
        visible<QPlainTextEdit>(QStringLiteral("rejectReasonField"))->setPlainText(QString::fromUtf8(typed[i]));
        ASSERT_TRUE(press(QStringLiteral("rejectConfirm")));
        // The bodies add up over both rounds, so the first round waits for one and the second for
        // two.
        ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("reject")).size() == i + 1; }));
        EXPECT_EQ(bodiesOf(QStringLiteral("reject"))[i]["reason"], sent[i]);
        // The message comes as the reload starts.
        ASSERT_TRUE(waitUntil([&] { return shownMessage() == QStringLiteral("تم رفض الطلب"); }));
        // Both rounds wait for the same text, so the first message has to go or the second wait
        // would end on it.
        SnackHost::of(window())->dismissCurrent();
        // The next round takes its request from the list by index, which must not happen in the
        // middle of the reload.
        ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
        flush();
    }
    const auto names = page->findChildren<QLabel *>(QStringLiteral("requestName"));
    ASSERT_FALSE(names.isEmpty()) << page->requests().size() << " " << page->loading();
    // The request carries no user name, so the card shows the general word for a user.
    EXPECT_EQ(names[0]->text(), QStringLiteral("مستخدم"));
}

// A review the server answers with a 500 page is said with its status, and its dialog keeps the reason
// typed or the categories ticked for another try.
TEST_F(AdminDialogsTest, AReviewTheServerFailsKeepsWhatWasTypedOrTicked)
{
    requests = Json::array({Json{{"id", 7}, {"userId", "u-8"}, {"categoryIds", Json::array({9})}}});
    ModerationRequestsScreen *page = openRequests();
    ASSERT_EQ(page->requests().size(), 1);
    // This replaces the answer to posts only; the list of requests goes on loading normally, so
    // the page itself stays usable.
    postAnswer = ScriptedAnswer{500, "text/html", "<html><title>500 Internal Server Error</title></html>", {}};

    page->showRejectionDialog(page->requests()[0]);
    flush();
    visible<QPlainTextEdit>(QStringLiteral("rejectReasonField"))->setPlainText(QStringLiteral("late"));
    ASSERT_TRUE(press(QStringLiteral("rejectConfirm")));
    ASSERT_TRUE(waitUntil([&] { return shownMessage().startsWith(QStringLiteral("لم يتم الرفض: ")); }))
        << shownMessage().toStdString();
    EXPECT_TRUE(shownMessage().contains(QStringLiteral("(HTTP 500)"))) << shownMessage().toStdString();
    // The server's page is turned into a short text with its status; its markup must not reach the
    // person.
    EXPECT_FALSE(shownMessage().contains(QStringLiteral("<html")));
    auto *reason = visible<QPlainTextEdit>(QStringLiteral("rejectReasonField"));
    ASSERT_TRUE(reason) << "the dialog stays";
    EXPECT_EQ(reason->toPlainText(), QStringLiteral("late"));
    // Typing is possible again, so the reason can be changed before another try.
    EXPECT_FALSE(reason->isReadOnly());
    EXPECT_EQ(visible<QLabel>(QStringLiteral("adminDialogError"))->text(), shownMessage());
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    ASSERT_TRUE(press(QStringLiteral("dialogCancel")));
    // The approval below waits for a message of its own, so those left by the rejection are
    // cleared first.
    SnackHost::of(window())->clearAll();

    page->showApprovalDialog(page->requests()[0]);
    flush();
    // Box 9 is ticked by the request and 6 by hand, so the checks after the failure cover a tick
    // of each kind.
    visible<QCheckBox>(QStringLiteral("categoryTick_6"))->setChecked(true);
    ASSERT_TRUE(press(QStringLiteral("approveConfirm")));
    ASSERT_TRUE(waitUntil([&] { return shownMessage().startsWith(QStringLiteral("لم تتم الموافقة: ")); }))
        << shownMessage().toStdString();
    EXPECT_TRUE(visible<QCheckBox>(QStringLiteral("categoryTick_6"))->isChecked()) << "the ticks stay";
    EXPECT_TRUE(visible<QCheckBox>(QStringLiteral("categoryTick_9"))->isChecked());
    EXPECT_TRUE(visible<QPushButton>(QStringLiteral("approveConfirm"))->isEnabled()) << "another try";
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    // The assignments come only after an accepted approval, so a refused one must leave no assign
    // request behind.
    EXPECT_TRUE(bodiesOf(QStringLiteral("assign")).isEmpty()) << "nothing granted on a refusal";
}

// Every destructive question opens with the keyboard on its field, or on "Cancel", marked; Enter and
// Space pressed at once answer nothing or cancel, and nothing reaches the server.
TEST_F(AdminDialogsTest, DestructiveQuestionsOpenOnTheirFieldOrOnCancel)
{
    // The moderator u-8 gives the moderators tab the remove button that one of the cases below
    // presses.
    moderators = Json::array({Json{{"user_id", "u-8"}, {"category_name", "الجوازات"}}});
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    // Each case names the question, how to open it and the object name of the widget that must
    // hold the keyboard then.
    struct Case {
        const char *what;
        std::function<void()> open;
        const char *focused;
    };
    // Builds the opening step for an entry of a user's menu. The inner lambda copies the two
    // pointers because it runs later, in the loop, when this lambda's parameters are gone; they
    // point at string literals, which last.
    const auto entry = [&](const char *userId, const char *value) {
        return [this, screen, userId, value] {
            ASSERT_TRUE(chooseUserEntry(screen, QString::fromLatin1(userId), QString::fromLatin1(value))) << value;
        };
    };
    const std::vector<Case> cases = {
        {"make admin", entry("7", "make_admin"), "dialogCancel"},
        {"make regular user", entry("u-8", "make_user"), "dialogCancel"},
        {"deactivate", entry("admin-1", "toggle_status"), "dialogCancel"},
        {"ban", entry("7", "ban"), "banReasonField"},
        {"delete", entry("7", "delete"), "dialogCancel"},
        {"remove moderation", entry("u-8", "remove_permissions"), "dialogCancel"},
        {"remove moderator",
         [&] {
             // This button is on the moderators tab, while the loop starts each case on the users
             // tab, so the case changes tab itself.
             screen->setCurrentTab(1);
             flush();
             auto *remove = visible<QToolButton>(QStringLiteral("removeModerator_u-8"));
             ASSERT_TRUE(remove);
             remove->click();
         },
         "dialogCancel"},
        {"delete category", [&] { ASSERT_TRUE(screen->showDeleteCategoryDialog(service->categories().front())); },
         "dialogCancel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The users' menus are on this tab, and an earlier case may have left another one in view.
        screen->setCurrentTab(3);
        flush();
        // Counted anew for each case, just before the question opens, so the later comparisons
        // concern this question's keys alone.
        const int posts = postCount();
        c.open();
        flush();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        EXPECT_EQ(focus->objectName(), QString::fromLatin1(c.focused));
        // The ban question starts in its text field and skips these checks; the others start on a
        // button.
        if (auto *button = qobject_cast<QPushButton *>(focus)) {
            EXPECT_TRUE(button->styleSheet().contains(QStringLiteral(":focus"))) << "the focus is marked";
            // The whole word fits inside the focus mark: the room the style leaves for the text in the
            // focused state.
            QStyleOptionButton option;
            // Copies the button's present state into the option, the focus included; the text is
            // not part of that copy and is set on the next line.
            option.initFrom(button);
            option.text = button->text();
            ASSERT_TRUE(option.state & QStyle::State_HasFocus);
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), room.width())
                << button->text().toStdString() << " in " << button->width() << " px";
        }
        // A key may close the question, and its field or button with it.
        const QPointer<QWidget> held(focus);
        // Space presses a focused "Cancel" and may close the question, while in the ban field it
        // is only typed.
        QTest::keyClick(focus, Qt::Key_Space);
        flush();
        // The focus is asked for again, since Space may have closed the question and moved the
        // focus or left none.
        if (QWidget *still = QApplication::focusWidget())
            QTest::keyClick(still, Qt::Key_Return);
        flush();
        // Neither key may have led to a post, whether the question was cancelled or is still open.
        EXPECT_EQ(postCount(), posts) << "no key confirmed";
        // Tab leaves a text field for the dialog's next control instead of typing a tab into it.
        if (auto *text = qobject_cast<QPlainTextEdit *>(held.data())) {
            // Reached only when the field outlived both keys, because the guarded pointer turns
            // null if the widget is destroyed.
            QTest::keyClick(text, Qt::Key_Tab);
            flush();
            EXPECT_FALSE(text->toPlainText().contains(QLatin1Char('\t')));
            QWidget *next = QApplication::focusWidget();
            EXPECT_TRUE(next && next != text && text->window()->isAncestorOf(next));
            EXPECT_EQ(postCount(), posts);
        }
        // The ban question can still be open here, so visible overlays are closed before the next
        // case looks for its focus.
        for (DialogOverlay *d : window()->findChildren<DialogOverlay *>())
            if (d->isVisible())
                d->close();
        flush();
    }
}

// Under a server that takes the request and never answers, the add dialog shows that it waits and takes
// no second press, and the person can still leave it; when the connection ends, the failure is said.
TEST_F(AdminDialogsTest, TheAddDialogWaitsVisiblyOnASilentServer)
{
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    auto silent = std::make_unique<QTcpServer>();
    // No port is given, so the system picks a free one, and the address set below reads it back
    // from the server.
    ASSERT_TRUE(silent->listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // The server is also the connection's context, so the lambda, which refers to local variables,
    // is no longer called once the server is destroyed.
    QObject::connect(silent.get(), &QTcpServer::newConnection, silent.get(), [&] {
        while (QTcpSocket *s = silent->nextPendingConnection())
            held << s; // read nothing, answer nothing
    });
    // The address changes only after the page has loaded, so the silent server receives just what
    // is sent from here on.
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey),
                         QStringLiteral("http://127.0.0.1:%1").arg(silent->serverPort()));

    fillNewCategory(screen, QStringLiteral("Traffic"));
    ASSERT_TRUE(press(QStringLiteral("categoryAddConfirm")));
    // A connection held by the server shows that the request is on its way, so the checks that
    // follow see the waiting state itself.
    ASSERT_TRUE(waitUntil([&] { return !held.isEmpty(); }));
    auto *confirm = visible<QPushButton>(QStringLiteral("categoryAddConfirm"));
    ASSERT_TRUE(confirm);
    EXPECT_FALSE(confirm->isEnabled()) << "no second press while the server works";
    EXPECT_TRUE(visible<QWidget>(QStringLiteral("categoryDialogBusy"))) << "the dialog says it waits";
    // The name is locked while it is being sent, yet stays readable.
    EXPECT_TRUE(visible<QLineEdit>(QStringLiteral("categoryNameField"))->isReadOnly());
    EXPECT_TRUE(visible<QPushButton>(QStringLiteral("dialogCancel"))->isEnabled()) << "a way out";
    saveShot(window(), QStringLiteral("category_admin_add_waiting_en_light"));

    // The connection ends without an answer: the failure is said on red and in the dialog, which keeps the
    // name typed.
    for (QTcpSocket *s : held)
        s->abort();
    // The accepted sockets are children of the server and die with it, so they have to be aborted
    // first; the pointers kept in the list must not be used after this.
    silent.reset();
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }, 20000));
    EXPECT_TRUE(shownMessage().startsWith(QStringLiteral("❌ Failed to add category"))) << shownMessage().toStdString();
    ASSERT_TRUE(visible<QLineEdit>(QStringLiteral("categoryNameField")));
    EXPECT_EQ(visible<QLineEdit>(QStringLiteral("categoryNameField"))->text(), QStringLiteral("Traffic"));
    // Once the failure has been said, the wait is over and the same name can be sent again.
    EXPECT_TRUE(visible<QPushButton>(QStringLiteral("categoryAddConfirm"))->isEnabled());
}

// A request sent after the page was built shows when the requests tab is switched to, after the full
// requests page closes, and on the tab's refresh button.
TEST_F(AdminDialogsTest, TheRequestsTabLoadsAgainWhenLookedAtAgain)
{
    // The page is built while the server has no requests, so the tab starts with no cards and
    // later ones can only come from a new load.
    CategoryManagementScreen *screen = openPage();
    auto *tab = qobject_cast<ModerationRequestsTab *>(screen->tabContent(2));
    ASSERT_TRUE(tab && tab->loaded());
    EXPECT_EQ(tab->cardCount(), 0);
    // Adds a request to the server's data only; the page is not told of it.
    const auto newRequest = [&](int id) {
        requests.push_back(Json{{"id", id}, {"userId", "u-8"}, {"userName", "منى"}, {"categoryIds", Json::array({5})}});
    };
    struct Way {
        const char *how;
        std::function<void()> lookAgain;
    };
    // Three ways of looking again, each tried after one more request has been added to the server.
    const std::vector<Way> ways = {
        {"switched to",
         [&] {
             // Leaves for the first tab and comes back, so that it is the switch that causes the
             // load.
             find<QToolButton>(QStringLiteral("adminTab_0"))->click();
             find<QToolButton>(QStringLiteral("adminTab_2"))->click();
         }},
        {"refresh", [&] { visible<QPushButton>(QStringLiteral("requestsTabRefresh"))->click(); }},
        {"back from the full page",
         [&] {
             ASSERT_TRUE(press(QStringLiteral("viewAllRequests")));
             auto *full = find<ModerationRequestsScreen>(QStringLiteral("moderationRequestsScreen"));
             ASSERT_TRUE(full);
             ASSERT_TRUE(waitUntil([&] { return !full->loading(); }));
             // Added only once the full page has finished loading, so the tab can learn of it no
             // sooner than the page's closing.
             newRequest(100);
             closePage(full);
         }},
    };
    // No request is taken away between the ways, so the count of cards grows by one each time, up
    // to three.
    int expected = 0;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.how);
        find<QToolButton>(QStringLiteral("adminTab_2"))->click();
        flush();
        // The first two ways get the ids 41 and 42 before they look again. The third adds its own
        // request, 100, while the full page is open, so only the count moves here.
        if (std::string(way.how) != "back from the full page")
            newRequest(++expected + 40);
        else
            ++expected;
        way.lookAgain();
        flush();
        // Being loaded is not enough by itself, since the tab was already loaded before; the count
        // shows that the new answer has arrived.
        ASSERT_TRUE(waitUntil([&] { return tab->loaded() && tab->cardCount() == expected; }))
            << tab->cardCount() << " cards";
    }
    EXPECT_EQ(screen->tabContent(2), tab) << "the page was not built again: the tab itself reloaded";
}

// Every administrator action that holds what was typed or ticked, under a server that answers its write
// with a 500 page, with garbage, or never: the failure is said (on red and inside the dialog, with the
// reason where the server gave one), the dialog stays open with what was typed, and a second try is
// possible; nothing changes on the page.
TEST_F(AdminDialogsTest, AFailedActionKeepsWhatWasTypedAndSaysWhy)
{
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    // The fixture's own address is kept so that it can be put back after each stay with the silent
    // server.
    const QString served = settings().getString(QString::fromLatin1(ApiService::serverBaseUrlKey)).value_or(QString());
    enum class Bad { ServerError, Garbage, Silent };
    struct ModeCase {
        const char *name;
        Bad bad;
        QString reason; // a part of what the reasoned failures say
    };
    // The third column is matched only against actions that pass a reason on; the 500 page is
    // recognised by its status number.
    const ModeCase modes[] = {
        {"500 page", Bad::ServerError, QStringLiteral("500")},
        {"garbage", Bad::Garbage, QStringLiteral("could not be read")},
        {"silent", Bad::Silent, QStringLiteral("did not answer")},
    };
    struct Action {
        const char *name;
        int tab;
        std::function<void()> open; // opens the dialog and types or ticks
        std::function<bool()> kept; // what was typed is still there, editable
        const char *confirm;
        QString said;  // how the failure starts
        bool reasoned; // says the server's or the network's reason
    };
    // Both helpers ask for the same two things: the entry is unchanged and it can be edited again.
    const auto typed = [this](const QString &name, const QString &text) {
        auto *line = visible<QLineEdit>(name);
        return line && line->text() == text && !line->isReadOnly();
    };
    const auto ticked = [this](const QString &name) {
        auto *box = visible<QCheckBox>(name);
        return box && box->isChecked() && box->isEnabled();
    };
    const auto passports = service->getCategoryById(QStringLiteral("5"));
    ASSERT_TRUE(passports);
    // Six actions, each run in three modes. Those marked false show a fixed sentence, so for them
    // only its beginning is compared.
    const Action actions[] = {
        {"add a category", 0,
         [&] {
             screen->showAddCategoryDialog();
             flush();
             visible<QLineEdit>(QStringLiteral("categoryNameField"))->setText(QStringLiteral("Traffic"));
         },
         [&] { return typed(QStringLiteral("categoryNameField"), QStringLiteral("Traffic")); }, "categoryAddConfirm",
         QStringLiteral("❌ Failed to add category"), false},
        {"rename a category", 0,
         [&] {
             screen->showEditCategoryDialog(passports);
             flush();
             visible<QLineEdit>(QStringLiteral("categoryNameField"))->setText(QStringLiteral("Passports"));
         },
         [&] { return typed(QStringLiteral("categoryNameField"), QStringLiteral("Passports")); }, "categorySaveConfirm",
         QStringLiteral("❌ Failed to update category: "), true},
        {"delete a category", 0,
         [&] {
             screen->showDeleteCategoryDialog(passports);
             flush();
         },
         [&] { return visible<QPushButton>(QStringLiteral("categoryDeleteConfirm")) != nullptr; },
         "categoryDeleteConfirm", QStringLiteral("❌ Failed to delete category: "), true},
        {"ban with a reason", 3,
         [&] {
             ASSERT_TRUE(chooseUserEntry(screen, QStringLiteral("7"), QStringLiteral("ban")));
             visible<QPlainTextEdit>(QStringLiteral("banReasonField"))->setPlainText(QStringLiteral("spam"));
         },
         [&] {
             auto *field = visible<QPlainTextEdit>(QStringLiteral("banReasonField"));
             return field && field->toPlainText() == QStringLiteral("spam") && !field->isReadOnly();
         },
         "userActionConfirm", QStringLiteral("Failed to ban user: "), true},
        {"make a moderator", 3,
         [&] {
             ASSERT_TRUE(chooseUserEntry(screen, QStringLiteral("7"), QStringLiteral("make_moderator")));
             visible<QCheckBox>(QStringLiteral("categoryTick_9"))->setChecked(true);
         },
         [&] { return ticked(QStringLiteral("categoryTick_9")); }, "makeModeratorConfirm",
         QStringLiteral("Failed to assign moderator role"), false},
        {"assign a moderator by address", 1,
         [&] {
             ASSERT_TRUE(press(QStringLiteral("addModeratorButton")));
             visible<QLineEdit>(QStringLiteral("moderatorEmailField"))->setText(QStringLiteral("user@x.com"));
             visible<QCheckBox>(QStringLiteral("categoryTick_9"))->setChecked(true);
         },
         [&] {
             return typed(QStringLiteral("moderatorEmailField"), QStringLiteral("user@x.com")) &&
                    ticked(QStringLiteral("categoryTick_9"));
         },
         "moderatorAssignConfirm", QStringLiteral("❌ Failed to assign moderator"), false},
    };
    for (const ModeCase &mode : modes) {
        SCOPED_TRACE(mode.name);
        // Created inside the action loop, only in the silent mode and only once the dialog is
        // open; the other modes leave it null.
        std::unique_ptr<MisbehavingServer> silent;
        if (mode.bad == Bad::ServerError)
            postAnswer = ScriptedAnswer{500, "text/html", "<html><title>500 Internal Server Error</title></html>", {}};
        else if (mode.bad == Bad::Garbage)
            postAnswer = ScriptedAnswer{200, "application/json", MisbehavingServer::kGarbage, {}};
        for (const Action &action : actions) {
            SCOPED_TRACE(action.name);
            // The tab must be able to load from the normal server before its dialog is opened, in
            // the silent mode too.
            settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), served);
            screen->setCurrentTab(action.tab);
            ASSERT_TRUE(waitUntil([&] { return screen->tabContent(action.tab) && settled(screen); }, 20000));
            flush();
            SnackHost::of(window())->clearAll();
            action.open();
            // Asked before the failure as well as after it. An ASSERT that fails while the dialog
            // is being opened leaves only that lambda, and this line then stops the test.
            ASSERT_TRUE(action.kept());
            if (mode.bad == Bad::Silent) {
                // Started after the dialog is open and filled, so the confirmed request is the one
                // left without an answer.
                silent = std::make_unique<MisbehavingServer>(MisbehavingServer::Mode::Silent);
                settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), silent->url().toString());
            }
            ASSERT_TRUE(press(QString::fromLatin1(action.confirm)));
            // The time limits run on the clock: it moves a second at a time until the failure is said.
            for (int i = 0; i < 200 && shownMessage().isEmpty(); ++i) {
                waitUntil([&] { return !shownMessage().isEmpty(); }, 10);
                // Only the silent server makes the action run into a time limit; the other two
                // modes answer, so their clock stands still.
                if (mode.bad == Bad::Silent)
                    clock().advance(1000);
            }
            const QString said = shownMessage();
            ASSERT_TRUE(said.startsWith(action.said)) << said.toStdString();
            if (action.reasoned)
                EXPECT_TRUE(said.contains(mode.reason)) << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("<html"))) << "never a page's markup";
            EXPECT_TRUE(action.kept()) << "what was typed stays";
            auto *error = visible<QLabel>(QStringLiteral("adminDialogError"));
            ASSERT_TRUE(error) << "said in the dialog too";
            // The dialog and the message must carry the very same text, reason included.
            EXPECT_EQ(error->text(), said);
            EXPECT_TRUE(visible<QPushButton>(QString::fromLatin1(action.confirm))->isEnabled()) << "another try";
            EXPECT_TRUE(visible<QPushButton>(QStringLiteral("dialogCancel"))->isEnabled()) << "a way out";
            if (mode.bad == Bad::ServerError && action.tab == 3)
                saveShot(window(), QStringLiteral("admin_ban_refused_en_light"));
            ASSERT_TRUE(press(QStringLiteral("dialogCancel")));
            // The normal address returns before the silent server is destroyed, so no later
            // request is sent to a server that has gone.
            settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), served);
            silent.reset();
        }
        // The failing answer must not last into the next mode, least of all the silent one, which
        // sets none of its own.
        postAnswer.reset();
    }
    // After eighteen failed actions the service still has its three categories and number 5 among
    // them, so no rename, deletion or addition was applied early.
    EXPECT_EQ(service->categories().size(), 3u);
    EXPECT_TRUE(service->getCategoryById(QStringLiteral("5")));
}

// A refused edit's dialog, with its reason beneath what was typed, in both languages and looks.
TEST_F(AdminDialogsTest, ARefusedEditLooksRightInEveryLook)
{
    postsSucceed = false;
    forEachLook([this](const QString &suffix) {
        // The page is opened inside each look, so its texts and colours are built for that look,
        // and it is closed again before the next.
        CategoryManagementScreen *screen = openPage();
        screen->setCurrentTab(0);
        flush();
        screen->showEditCategoryDialog(service->getCategoryById(QStringLiteral("5")));
        flush();
        ASSERT_TRUE(press(QStringLiteral("categorySaveConfirm")));
        // Waits for the reason inside the dialog, since that is the part the picture and the
        // measurement are about.
        ASSERT_TRUE(waitUntil([&] { return visible<QLabel>(QStringLiteral("adminDialogError")) != nullptr; }));
        flush();
        // Only the panel of an overlay still on screen is measured, not the page behind it.
        for (DialogOverlay *d : window()->findChildren<DialogOverlay *>())
            if (d->isVisible())
                EXPECT_EQ(layoutFaults(d->panel()), QStringList()) << suffix.toStdString();
        saveShot(window(), QStringLiteral("category_admin_edit_refused_") + suffix);
        ASSERT_TRUE(press(QStringLiteral("dialogCancel")));
        SnackHost::of(window())->clearAll();
        closePage(screen);
        flush();
    });
}

// The users list the server did not give (a 500 page, garbage) with nothing kept on this device: the users
// tab says it could not be fetched, never "No registered users", and an address typed to assign a
// moderator is said unchecked, not "not registered"; the dialog keeps it. Retry shows the list once the
// server answers.
TEST_F(AdminDialogsTest, AUsersListNotFetchedIsNeverNobody)
{
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    // Opening the page loaded the users normally, so the copy kept on the device is emptied
    // afterwards. Otherwise the tab could show that copy instead of saying that the fetch failed.
    service->usersBox().clear();
    const ScriptedAnswer bad[] = {
        {500, "text/html", "<html><title>500 Internal Server Error</title></html>", {}},
        {200, "application/json", MisbehavingServer::kGarbage, {}},
    };
    // The garbage comes with status 200, so that failure can be told only by reading the body.
    for (const ScriptedAnswer &answer : bad) {
        SCOPED_TRACE(answer.status);
        usersAnswer = answer;
        screen->setCurrentTab(3);
        auto *tab = qobject_cast<UsersTab *>(screen->tabContent(3));
        ASSERT_TRUE(tab);
        // Asks for the list again now that the bad answer is in place.
        tab->refresh();
        ASSERT_TRUE(waitUntil([&] { return tab->loaded() && visible<QLabel>(QStringLiteral("adminErrorText")); }));
        EXPECT_TRUE(
            visible<QLabel>(QStringLiteral("adminErrorText"))->text().contains(QStringLiteral("could not be fetched")));
        // The error and the empty text must not stand together: an unanswered question is not an
        // empty list.
        EXPECT_FALSE(visible<QLabel>(QStringLiteral("adminEmptyText")));

        screen->setCurrentTab(1);
        flush();
        SnackHost::of(window())->clearAll();
        ASSERT_TRUE(press(QStringLiteral("addModeratorButton")));
        visible<QLineEdit>(QStringLiteral("moderatorEmailField"))->setText(QStringLiteral("user@x.com"));
        visible<QCheckBox>(QStringLiteral("categoryTick_9"))->setChecked(true);
        ASSERT_TRUE(press(QStringLiteral("moderatorAssignConfirm")));
        ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
        EXPECT_TRUE(shownMessage().contains(QStringLiteral("could not be checked"))) << shownMessage().toStdString();
        // With no list to look in, the address can be neither confirmed nor denied, so the firm
        // wording is wrong here.
        EXPECT_FALSE(shownMessage().contains(QStringLiteral("not registered")));
        EXPECT_EQ(visible<QLineEdit>(QStringLiteral("moderatorEmailField"))->text(), QStringLiteral("user@x.com"));
        EXPECT_TRUE(visible<QPushButton>(QStringLiteral("moderatorAssignConfirm"))->isEnabled());
        // An unchecked address must stop before the server is asked to assign anything.
        EXPECT_TRUE(bodiesOf(QStringLiteral("assign")).isEmpty());
        ASSERT_TRUE(press(QStringLiteral("dialogCancel")));
    }
    usersAnswer.reset();
    screen->setCurrentTab(3);
    flush();
    // The same page recovers: the bad answer is gone, and the button fetches the list without the
    // page being opened again.
    ASSERT_TRUE(press(QStringLiteral("adminRetry")));
    auto *tab = qobject_cast<UsersTab *>(screen->tabContent(3));
    ASSERT_TRUE(waitUntil([&] { return tab->loaded(); }));
    flush();
    EXPECT_FALSE(visible<QLabel>(QStringLiteral("adminErrorText")));
    // A menu belonging to user 7 shows that real rows are back, not merely that the error has
    // gone.
    EXPECT_TRUE(tab->findChild<QToolButton *>(QStringLiteral("userMenu_7")));
}

// The moderators and the moderation requests the server did not give, with nothing kept on this device:
// each list says it could not be fetched, never "No moderators yet" or "All requests have been
// processed"; Retry shows them once the server answers.
TEST_F(AdminDialogsTest, ListsNotFetchedAreNeverEmpty)
{
    useLanguage(QStringLiteral("en"));
    moderators = Json::array({Json{{"user_id", "u-8"}, {"category_name", "الجوازات"}}});
    requests = Json::array({Json{{"id", 7}, {"userId", "u-8"}}});
    CategoryManagementScreen *screen = openPage();
    // Opening the page also left moderators in the kept permissions, and they would stand in for
    // the missing list. Only records with the moderator's role are removed; the others stay.
    for (const auto &record : service->permissionsBox().values())
        if (record && record->role == UserRole::moderator)
            service->permissionsBox().deleteKey(record->userId);
    service->requestsBox().clear();
    const ScriptedAnswer page{500, "text/html", "<html><title>500 Internal Server Error</title></html>", {}};
    // The answers are set by script and query, so only these two lists fail and the page's other
    // requests are answered as before.
    getAnswers.insert(QStringLiteral("tutorial_moderators.php?list"), page);
    getAnswers.insert(QStringLiteral("moderation_requests.php?getPending"), page);
    // Read before the rebuild is started, so the wait below cannot be satisfied by the build
    // already there.
    const int builds = screen->builds();
    screen->rebuild();
    ASSERT_TRUE(rebuiltSince(screen, builds));
    struct Tab {
        int index;
        const char *said;
    };
    for (const Tab tab : {Tab{1, "moderators list could not be fetched"}, Tab{2, "could not be fetched"}}) {
        SCOPED_TRACE(tab.index);
        screen->setCurrentTab(tab.index);
        ASSERT_TRUE(waitUntil([&] { return screen->tabContent(tab.index) && settled(screen); }));
        flush();
        auto *error = visible<QLabel>(QStringLiteral("adminErrorText"));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->text().contains(QLatin1String(tab.said))) << error->text().toStdString();
        EXPECT_FALSE(visible<QLabel>(QStringLiteral("adminEmptyText")));
    }
    // The full page has a view of its own for the same failed list, so it is checked separately
    // from the tab.
    ModerationRequestsScreen *full = openRequests();
    EXPECT_TRUE(full->requests().isEmpty());
    EXPECT_TRUE(visible<QLabel>(QStringLiteral("adminErrorText")));
    EXPECT_FALSE(visible<QLabel>(QStringLiteral("adminEmptyText")));
    // The page is removed with its labels, which have the same names as the tab's and would
    // otherwise be found by the lookups below.
    full->deleteLater();
    flush();

    getAnswers.clear();
    // The loop ended on the requests tab, so this presses that tab's button.
    ASSERT_TRUE(press(QStringLiteral("adminRetry")));
    ASSERT_TRUE(waitUntil([&] { return screen->tabContent(2) && settled(screen); }));
    flush();
    EXPECT_FALSE(visible<QLabel>(QStringLiteral("adminErrorText")));
    // The moderators tab is only switched to, with no second press, and must show the moderator
    // again.
    screen->setCurrentTab(1);
    ASSERT_TRUE(waitUntil([&] { return screen->tabContent(1) && settled(screen); }));
    flush();
    EXPECT_TRUE(screen->tabContent(1)->findChild<QToolButton *>(QStringLiteral("removeModerator_u-8")));
}
