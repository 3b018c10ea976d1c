// The administration page driven as an administrator would: the users' menus and actions with what
// each sends, dialogs left without confirming, the requests overview, assigning a moderator by e-mail,
// and the pictures in both languages and looks.
#include "admin_page_fixture.h"
#include "screens/community/moderation_requests_screen.h"
#include "screens/community/moderation_requests_tab.h"
#include "screens/community/moderators_tab.h"
#include "screens/community/users_tab.h"
#include "support/looks.h"
#include "support/shots.h"
#include "widgets/dialog_overlay.h"
#include "widgets/modal_overlay.h"
#include "widgets/snack_message.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Reads the menu straight from its button in the users tab (index 3) without opening it. Entries
// come back as the values held in each action's data, not their translated labels, so the expected
// lists hold in either language. Separators become "-", which lets a test check the grouping as
// well, and a missing button or menu gives "(no menu)", so the comparison fails with a readable
// reason.
QStringList menuValues(CategoryManagementScreen *screen, const QString &userId)
{
    QStringList out;
    auto *button = screen->tabContent(3)->findChild<QToolButton *>(QStringLiteral("userMenu_") + userId);
    if (!button || !button->menu())
        return {QStringLiteral("(no menu)")};
    for (QAction *a : button->menu()->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->data().toString());
    return out;
}

} // namespace

// Compares whole menus, so an entry too many, one out of order or a misplaced separator fails as
// surely as a missing one.
TEST_F(AdminPageTest, EachUsersMenuFollowsTheirFlags)
{
    // The person is added before the page opens because the lists are asked for during opening;
    // added later, she would have no card to look at.
    users.push_back(user("u-9", QStringLiteral("Both"), QStringLiteral("b@x.sa"), true, true, true));
    CategoryManagementScreen *screen = openPage();
    struct Case {
        const char *id;
        QStringList values;
    };
    // The role entries leave out what the person already is. "7", with neither role, is offered
    // both make_admin and make_moderator, while "u-9", with both flags set, is left with make_user
    // alone and gets no remove_permissions group, unlike "u-8". The last group depends on the
    // active flag: an inactive person is offered unban in the place of ban.
    const Case cases[] = {
        {"admin-1", {"make_moderator", "make_user", "-", "toggle_status", "ban", "-", "delete"}},
        {"7", {"make_admin", "make_moderator", "-", "toggle_status", "ban", "-", "delete"}},
        {"u-8", {"make_admin", "make_user", "-", "remove_permissions", "-", "toggle_status", "unban", "-", "delete"}},
        {"u-9", {"make_user", "-", "toggle_status", "ban", "-", "delete"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(menuValues(screen, QString::fromLatin1(c.id)), c.values) << c.id;
    // Four cards for the four cases above: the count shows that nobody in the list was left
    // without an expected menu.
    EXPECT_EQ(screen->tabContent(3)->findChildren<QWidget *>(QStringLiteral("userCard")).size(), 4);
}

// The request carries the new state rather than a bare "toggle", so the page must work out the
// present state from the record. Whatever is not a real boolean true counts as inactive, and the
// toggle then sends true.
TEST_F(AdminPageTest, TheToggleSendsTheOppositeOfIsActive)
{
    // Besides a plain true and a plain false, "u-3" has no flag at all and "u-4" carries the text
    // "true" instead of a boolean. Both read as inactive, so true is sent for them. Id 7 is a
    // number here while the others are texts.
    users = Json::array({users[0], user(7, "On", "on@x.sa", true), user("u-2", "Off", "off@x.sa", false),
                         Json{{"id", "u-3"}, {"name", "NoFlag"}}, Json{{"id", "u-4"}, {"isActive", "true"}}});
    CategoryManagementScreen *screen = openPage();
    struct Case {
        const char *id;
        bool sent;
    };
    const Case cases[] = {{"7", false}, {"u-2", true}, {"u-3", true}, {"u-4", true}};
    int n = 0;
    for (const Case &c : cases) {
        // Read before the action starts: rebuiltSince compares with this value, and a count taken
        // after the confirmation could already include the new build.
        const int builds = screen->builds();
        ASSERT_TRUE(chooseUserEntry(screen, QString::fromLatin1(c.id), QStringLiteral("toggle_status"))) << c.id;
        ASSERT_TRUE(press(QStringLiteral("userActionConfirm"))) << c.id;
        // The recorded bodies pile up over the cases, so the wait is for one more than before, not
        // for the first one. At the third case n is 2 and the wait ends at three bodies.
        ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("toggleUserStatus")).size() == n + 1; }));
        // Takes the newest body and moves n on in the same step, so the next round waits for the
        // one after it.
        const Json body = bodiesOf(QStringLiteral("toggleUserStatus")).at(n++);
        // Compared as a JSON boolean, so a flag sent as the text "false" or as 0 would not pass.
        EXPECT_EQ(body["isActive"], Json(c.sent)) << c.id;
        EXPECT_EQ(body["userId"], c.id) << "a numeric id goes as its text";
        EXPECT_EQ(body["adminId"], "admin-1");
        // A success builds the page again, which asks for the lists again.
        ASSERT_TRUE(rebuiltSince(screen, builds));
    }
}

// An untouched field and an emptied one look the same on the screen but are sent differently. The
// first sends the stock Arabic reason, the second an empty text, so the dialog has to go by
// whether the field has changed and not by whether it is empty. Blanks around a typed reason are
// kept.
TEST_F(AdminPageTest, TheBanReasonIsTheFieldAsLastChanged)
{
    CategoryManagementScreen *screen = openPage();
    struct Case {
        const char *name;
        std::function<void(QPlainTextEdit *)> type;
        Json sent;
    };
    const Case cases[] = {
        {"never touched", [](QPlainTextEdit *) {}, "لا يوجد سبب محدد"},
        {"typed then erased",
         [](QPlainTextEdit *f) {
             // Filling the field and then clearing it leaves the same empty content as the first
             // case; the changes in between are all that sets the two apart.
             f->setPlainText(QStringLiteral("x"));
             f->clear();
         },
         ""},
        {"typed with blanks", [](QPlainTextEdit *f) { f->setPlainText(QStringLiteral("  spam ")); }, "  spam "},
    };
    int n = 0;
    for (const Case &c : cases) {
        const int builds = screen->builds();
        ASSERT_TRUE(chooseUserEntry(screen, QStringLiteral("7"), QStringLiteral("ban"))) << c.name;
        QPlainTextEdit *field = nullptr;
        // A field of an earlier round's dialog may still be among the window's children, so the
        // visible one is picked instead of the first one found.
        for (QPlainTextEdit *f : findAll<QPlainTextEdit>(QStringLiteral("banReasonField")))
            if (f->isVisible())
                field = f;
        ASSERT_TRUE(field) << c.name;
        c.type(field);
        ASSERT_TRUE(press(QStringLiteral("userActionConfirm"))) << c.name;
        ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("banUser")).size() == n + 1; })) << c.name;
        EXPECT_EQ(bodiesOf(QStringLiteral("banUser")).at(n++)["reason"], c.sent) << c.name;
        // The next round chooses from a card's menu again, so it must not start while the page is
        // still being replaced.
        ASSERT_TRUE(rebuiltSince(screen, builds));
    }
}

// Covers the eight values that the menus offer, each left in two ways, which makes sixteen
// dialogs. The counts are checked once at the end, so a single request from any of them fails the
// test.
TEST_F(AdminPageTest, ADialogLeftWithoutConfirmingSendsNothing)
{
    CategoryManagementScreen *screen = openPage();
    struct Case {
        const char *user;
        const char *value;
    };
    // The person is chosen to suit the entry: make_user, unban and remove_permissions are not in
    // the menu of "7", so these go through "u-8".
    const Case cases[] = {
        {"7", "make_admin"}, {"u-8", "make_user"}, {"7", "toggle_status"},        {"7", "ban"},
        {"u-8", "unban"},    {"7", "delete"},      {"u-8", "remove_permissions"}, {"7", "make_moderator"}};
    for (const bool byEscape : {false, true}) {
        for (const Case &c : cases) {
            const QString what = QString::fromLatin1(c.value) + (byEscape ? " by Escape" : " by Cancel");
            ASSERT_TRUE(chooseUserEntry(screen, QString::fromLatin1(c.user), QString::fromLatin1(c.value)))
                << what.toStdString();
            // A guarded pointer, because closing may delete the overlay. It then turns null, and
            // the check below accepts either a deleted overlay or a hidden one.
            QPointer<ModalOverlay> open;
            for (ModalOverlay *o : window()->findChildren<ModalOverlay *>())
                if (o->isVisible())
                    open = o;
            ASSERT_TRUE(open) << what.toStdString();
            if (byEscape) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // Handed directly to the overlay, so the result does not depend on which widget
                // has the keyboard focus. sendEvent returns after the event is handled, and flush
                // then lets queued work finish.
                QCoreApplication::sendEvent(open.data(), &escape);
                flush();
            } else {
                ASSERT_TRUE(press(QStringLiteral("dialogCancel"))) << what.toStdString();
            }
            EXPECT_FALSE(open && open->isVisible()) << what.toStdString();
        }
    }
    waitUntil([] { return false; }, 300); // room for anything sent by mistake to arrive
    EXPECT_EQ(postCount(), 0);
    EXPECT_EQ(shownMessage(), QString());
}

// An id that is neither a text nor a number cannot be put in a request. The person still gets a
// card and a menu, reached here under "?", and the dialog can be confirmed, but the action ends in
// an error message before anything is posted.
TEST_F(AdminPageTest, AnIdOfAnotherKindIsReportedNotSent)
{
    users.push_back(Json{{"id", Json::array({1})}, {"name", "Odd"}, {"isActive", true}});
    // The language is set before the page opens, since the message is checked by its English
    // beginning.
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    ASSERT_TRUE(chooseUserEntry(screen, QStringLiteral("?"), QStringLiteral("delete")));
    ASSERT_TRUE(press(QStringLiteral("userActionConfirm")));
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
    EXPECT_TRUE(shownMessage().contains(QStringLiteral("Error: "))) << shownMessage().toStdString();
    EXPECT_EQ(postCount(), 0);
}

// A refusal differs from an action that was not sent: the request does go out with its role, and
// the server's own reason follows the page's message. A reload is tied to success, so the build
// count must stay where it was.
TEST_F(AdminPageTest, ARefusedActionSaysSoAndDoesNotReload)
{
    postsSucceed = false;
    useLanguage(QStringLiteral("en"));
    CategoryManagementScreen *screen = openPage();
    const int builds = screen->builds();
    ASSERT_TRUE(chooseUserEntry(screen, QStringLiteral("7"), QStringLiteral("make_admin")));
    ASSERT_TRUE(press(QStringLiteral("userActionConfirm")));
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
    EXPECT_EQ(shownMessage(), QStringLiteral("Failed to update role: رفض")) << "with the server's reason";
    EXPECT_EQ(bodiesOf(QStringLiteral("updateUserRole")).at(0)["role"], "admin");
    // Gives a rebuild that was queued by mistake the chance to run; without this the count below
    // could be read too early and pass for the wrong reason.
    flush();
    EXPECT_EQ(screen->builds(), builds);
}

// Guards against a loop in which a tab's finished request builds the page, the build asks again,
// and the answer builds it once more. The counts must stand still while the event loop runs on
// with nothing to do.
TEST_F(AdminPageTest, ATabsFinishedRequestNeverBuildsThePageAgain)
{
    CategoryManagementScreen *screen = openPage();
    const int builds = screen->builds();
    const int asked = seenCount(QStringLiteral("getAllUsers"));
    // Each tab asked once, when it was first looked at: the moderators' and the users' lists; the
    // category sync after opening brings only the categories up to date.
    EXPECT_EQ(asked, 2);
    // The condition cannot come true, so this runs the event loop for the full 400 ms, long enough
    // for a repeated request to show in the counts.
    waitUntil([] { return false; }, 400);
    flush();
    EXPECT_EQ(screen->builds(), builds);
    EXPECT_EQ(seenCount(QStringLiteral("getAllUsers")), asked);
    EXPECT_EQ(seenCount(QStringLiteral("getPending")), 1);
    EXPECT_EQ(seenCount(QStringLiteral("getUserStats")), 1);
}

// The data sits on both sides of each limit: seven requests for five cards, five categories
// against three for the three chips, and a message of 101 letters against one of exactly 100.
TEST_F(AdminPageTest, TheRequestsTabShowsTheFirstFiveWithTheirCuts)
{
    const QString hundred(100, QChar(u'x'));
    for (int i = 0; i < 7; ++i)
        requests.push_back(Json{{"id", i + 1},
                                {"userId", "u-" + std::to_string(i)},
                                {"userName", "User " + std::to_string(i)},
                                {"userEmail", "u@x.sa"},
                                {"categoryIds", i == 0   ? Json::array({5, "6", 9, 77, 78})
                                                : i == 1 ? Json::array({5, 6, 9})
                                                         : Json::array({5})},
                                {"message", (i == 0 ? hundred + "y" : hundred).toStdString()},
                                {"requestedAt", "2026-12-10 08:00:00"}});
    requests[2].erase("userName");
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("ar")}) {
        useLanguage(language);
        CategoryManagementScreen *screen = openPage();
        auto *tab = qobject_cast<ModerationRequestsTab *>(screen->tabContent(2));
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->cardCount(), 5);
        const auto cards = tab->findChildren<QWidget *>(QStringLiteral("requestCard"));
        ASSERT_EQ(cards.size(), 5);
        const auto more = cards[0]->findChildren<QLabel *>(QStringLiteral("requestMoreCategories"));
        ASSERT_EQ(more.size(), 1);
        // The first request lists five ids and three of them get chips, so 5 - 3 = 2 are left for
        // the label. The text "6" counts like a number, and ids without a category are counted
        // too; dropping either kind would change the figure.
        EXPECT_EQ(more[0]->text(), language == "en" ? QStringLiteral("+ 2 others") : QStringLiteral("+ 2 أخرى"));
        EXPECT_EQ(cards[0]->findChildren<QLabel *>(QStringLiteral("requestCategoryChip")).size(), 3);
        // Exactly three categories fit as chips, so the label is left out altogether rather than
        // shown as "+ 0".
        EXPECT_TRUE(cards[1]->findChildren<QLabel *>(QStringLiteral("requestMoreCategories")).isEmpty());
        // The cut keeps the first 100 letters and adds three dots: the "y" at place 101 is lost.
        // The next card's message has exactly 100 letters and stays whole, without dots.
        EXPECT_EQ(cards[0]->findChild<QLabel *>(QStringLiteral("requestReason"))->text(), hundred + "...");
        EXPECT_EQ(cards[1]->findChild<QLabel *>(QStringLiteral("requestReason"))->text(), hundred);
        EXPECT_EQ(cards[2]->findChild<QLabel *>(QStringLiteral("requestInitial"))->text(),
                  language == "en" ? QStringLiteral("U") : QStringLiteral("م"));
        // Just the last ten characters are compared, so whatever the label puts before the date
        // does not matter. The day comes first: 2026-12-10 is shown as 10/12/2026.
        EXPECT_EQ(cards[0]->findChild<QLabel *>(QStringLiteral("requestDate"))->text().right(10),
                  QStringLiteral("10/12/2026"));
        // The page goes before the next language is set, so that the second round opens its own
        // page and does not find the first one beside it.
        delete screen;
        flush();
    }
}

// The requests page's refresh stands on its title bar in every state: pressed, and focused, it is drawn
// as a tint of the bar, never as a blank light box; and it still asks the server again.
TEST_F(AdminPageTest, TheRequestsPagesRefreshKeepsTheBarsColourWhenPressed)
{
    forEachLook([&](const QString &suffix) {
        auto *full = new ModerationRequestsScreen(service.get(), window());
        full->setGeometry(window()->rect());
        full->show();
        // The first load must be over before anything is measured; otherwise its request could be
        // mixed up with the one that the button causes.
        ASSERT_TRUE(waitUntil([&] { return !full->loading(); }));
        flush();
        auto *refresh = full->findChild<QToolButton *>(QStringLiteral("requestsRefresh"));
        ASSERT_TRUE(refresh);
        // Inside the button's padding, beside its glyph.
        const auto shade = [&] {
            // Grabs the whole page and not the button alone, so that a see-through button shows
            // the bar beneath it. The point is given in the button's coordinates and moved into
            // the page's, which keeps it right in either layout direction.
            return full->grab().toImage().pixelColor(refresh->mapTo(full, QPoint(3, refresh->height() / 2)));
        };
        const QColor resting = shade();
        const int asked = seenCount(QStringLiteral("getPending"));
        // Press and release are sent apart so that the picture is taken while the button is held
        // down. The release completes the click, and that is the one new request counted at the
        // end.
        QTest::mousePress(refresh, Qt::LeftButton);
        const QColor pressed = shade();
        QTest::mouseRelease(refresh, Qt::LeftButton);
        flush();
        // Focus is given as if by the Tab key, the case in which a focus mark matters, and after
        // the release, so that the pressed look is not mixed in.
        refresh->setFocus(Qt::TabFocusReason);
        flush();
        const QColor focused = shade();
        for (const auto &[state, seen] : {std::pair{"pressed", pressed}, std::pair{"focused", focused}}) {
            // Lightness runs from 0 to 255. The first limit rules out a near-white box on any bar;
            // the second ties the colour to the bar at rest, so with a resting value of 100 the
            // seen one has to lie between 31 and 169.
            EXPECT_LT(seen.lightness(), 225) << suffix.toStdString() << " " << state;
            EXPECT_LT(std::abs(seen.lightness() - resting.lightness()), 70)
                << suffix.toStdString() << " " << state << ": " << seen.name().toStdString() << " on "
                << resting.name().toStdString();
        }
        ASSERT_TRUE(waitUntil([&] { return !full->loading(); }));
        EXPECT_EQ(seenCount(QStringLiteral("getPending")), asked + 1);
        delete full;
        flush();
    });
}

// The dialog takes an address, but the server is sent a user id, so the address is looked up among
// the known users first, without regard to letter case or outer blanks. One request goes out for
// each ticked category.
TEST_F(AdminPageTest, AModeratorIsAssignedByTheAddressTypedInAnyCase)
{
    CategoryManagementScreen *screen = openPage();
    screen->setCurrentTab(1);
    // Taken before the assignment, because the page may already be built again while the test is
    // still waiting for the message.
    const int builds = screen->builds();
    ASSERT_TRUE(press(QStringLiteral("addModeratorButton")));
    auto *email = find<QLineEdit>(QStringLiteral("moderatorEmailField"));
    auto *assign = find<QPushButton>(QStringLiteral("moderatorAssignConfirm"));
    ASSERT_TRUE(email && assign);
    EXPECT_FALSE(assign->isEnabled());
    email->setText(QStringLiteral(" USER@X.COM "));
    EXPECT_FALSE(assign->isEnabled()) << "no category ticked yet";
    // The button follows the address and the ticks together. Ticking and unticking shows that it
    // is worked out afresh at every change, not just switched on by the first tick.
    find<QCheckBox>(QStringLiteral("categoryTick_9"))->setChecked(true);
    find<QCheckBox>(QStringLiteral("categoryTick_5"))->setChecked(true);
    EXPECT_TRUE(assign->isEnabled());
    find<QCheckBox>(QStringLiteral("categoryTick_9"))->setChecked(false);
    find<QCheckBox>(QStringLiteral("categoryTick_5"))->setChecked(false);
    EXPECT_FALSE(assign->isEnabled()) << "the last tick removed";
    // Category 9 is ticked before 5 on purpose: sorted by id the requests would come the other way
    // round, so the names checked below prove the order of ticking.
    find<QCheckBox>(QStringLiteral("categoryTick_9"))->setChecked(true);
    find<QCheckBox>(QStringLiteral("categoryTick_5"))->setChecked(true);
    assign->click();
    ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("assign")).size() == 2; }));
    EXPECT_EQ(bodiesOf(QStringLiteral("assign"))[0]["user_id"], "7");
    EXPECT_EQ(bodiesOf(QStringLiteral("assign"))[0]["category_name"], "المرور") << "in the order ticked";
    EXPECT_EQ(bodiesOf(QStringLiteral("assign"))[1]["category_name"], "الجوازات");
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
    EXPECT_TRUE(shownMessage().startsWith(QStringLiteral("✅ "))) << shownMessage().toStdString();
    EXPECT_TRUE(shownMessage().contains(QStringLiteral("Omar")));

    // An address nobody registered closes the dialog and names it in lower case; nothing is sent.
    ASSERT_TRUE(rebuiltSince(screen, builds));
    ASSERT_TRUE(press(QStringLiteral("addModeratorButton")));
    QLineEdit *again = nullptr;
    // The first dialog's field may still exist, so the visible one is taken; text set in the old
    // field would not reach the new dialog.
    for (QLineEdit *e : findAll<QLineEdit>(QStringLiteral("moderatorEmailField")))
        if (e->isVisible())
            again = e;
    ASSERT_TRUE(again);
    again->setText(QStringLiteral(" Nobody@X.COM"));
    // A tick is needed here as well, since the confirm button stays disabled without one and the
    // unknown address would not be looked up at all.
    for (QCheckBox *box : findAll<QCheckBox>(QStringLiteral("categoryTick_6")))
        if (box->isVisible())
            box->setChecked(true);
    // Clears away the success message, so that the text read next belongs to the second attempt.
    SnackHost::of(window())->dismissCurrent();
    ASSERT_TRUE(press(QStringLiteral("moderatorAssignConfirm")));
    ASSERT_TRUE(waitUntil([&] { return shownMessage().contains(QStringLiteral("nobody@x.com")); }))
        << shownMessage().toStdString();
    EXPECT_EQ(bodiesOf(QStringLiteral("assign")).size(), 2);
}

// A QLabel left to its default guesses the format and would draw a text with tags as rich text.
// Names and addresses come from the server, so their labels must be set to plain text and show the
// tags as letters.
TEST_F(AdminPageTest, ServerTextIsShownAsItIs)
{
    users.push_back(user("u-h", QStringLiteral("<b>bold</b><img src=/etc/passwd>"), QStringLiteral("<i>e</i>@x.sa")));
    CategoryManagementScreen *screen = openPage();
    for (QLabel *label : screen->findChildren<QLabel *>()) {
        if (label->text().contains(QStringLiteral("<b>")) || label->text().contains(QStringLiteral("<i>"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // The loop above passes without checking anything if no label contains a tag, for instance if
    // the page had stripped them. Finding the whole name in a card shows that the text did arrive
    // unchanged.
    bool seen = false;
    for (QLabel *label : screen->tabContent(3)->findChildren<QLabel *>(QStringLiteral("userName")))
        seen |= label->text() == QStringLiteral("<b>bold</b><img src=/etc/passwd>");
    EXPECT_TRUE(seen);
}

// Fills every tab with long names and crowded lists, then walks through the page, its dialogs and
// the requests page once per look. Each state is saved as a picture and most are also checked for
// layout faults. A dialog is closed before the next opens, so that a picture holds one at a time.
TEST_F(AdminPageTest, PicturesInBothLanguagesAndLooks)
{
    const QString longName = QStringLiteral("عبدالرحمن بن عبدالعزيز بن محمد آل سليمان الطويل الاسم جداً");
    // The remainders mix the flags into many combinations: person 0 is inactive with both role
    // flags set, person 1 is active with neither, and person 35 is active with both.
    for (int i = 0; i < 200; ++i)
        users.push_back(user("u-x" + std::to_string(i), longName + QString::number(i),
                             QStringLiteral("very.long.address.for.a.person.%1@some-long-office-domain.com.sa").arg(i),
                             i % 3 != 0, i % 7 == 0, i % 5 == 0));
    categories.push_back(
        Json{{"id", 12}, {"name", longName.toStdString()}, {"description", longName.toStdString()}, {"is_active", 1}});
    // One moderator holds two categories, one with a very long name, and "ghost" matches no user,
    // so the tab must also draw a moderator whose record cannot be found.
    moderators = Json::array({Json{{"user_id", "u-8"}, {"category_name", "الجوازات"}},
                              Json{{"user_id", "u-8"}, {"category_name", longName.toStdString()}},
                              Json{{"user_id", "ghost"}, {"category_name", "قسم قديم"}}});
    // Six requests are one more than the tab shows. The 140-letter message is longer than the 100
    // letters a card keeps, and id 99 belongs to no category.
    for (int i = 0; i < 6; ++i)
        requests.push_back(Json{{"id", i + 1},
                                {"userName", (longName + QString::number(i)).toStdString()},
                                {"userEmail", "applicant.with.a.long.address@office-domain.com.sa"},
                                {"categoryIds", Json::array({5, 6, 9, 12, 99})},
                                {"message", QString(140, QChar(u'ن')).toStdString()},
                                {"requestedAt", "2026-12-10T08:00:00"}});
    ApplicationFont font;
    forEachLook([&](const QString &suffix) {
        CategoryManagementScreen *screen = openPage();
        for (int tab = 0; tab < CategoryManagementScreen::kTabCount; ++tab) {
            screen->setCurrentTab(tab);
            flush();
            saveShot(screen, QStringLiteral("category_admin_tab%1_%2").arg(tab).arg(suffix));
            // layoutFaults gives a list of texts, and comparing it with an empty list makes a
            // failure print the faults themselves instead of a bare number.
            EXPECT_EQ(layoutFaults(screen), QStringList()) << "tab " << tab << " " << suffix.toStdString();
        }
        // The moderator card opened, the add-moderator dialog and the guide.
        screen->setCurrentTab(1);
        for (QToolButton *b : screen->tabContent(1)->findChildren<QToolButton *>(QStringLiteral("expandModerator")))
            b->setChecked(true);
        flush();
        saveShot(screen, QStringLiteral("category_admin_moderators_open_") + suffix);
        EXPECT_EQ(layoutFaults(screen), QStringList()) << suffix.toStdString();
        DialogOverlay *add = ModeratorsTab::showAddModeratorDialog(screen);
        ASSERT_TRUE(add);
        flush();
        // The window is pictured instead of the page, because the dialog lies over the window.
        saveShot(window(), QStringLiteral("category_admin_add_moderator_") + suffix);
        EXPECT_EQ(layoutFaults(add->panel()), QStringList()) << suffix.toStdString();
        add->close();
        DialogOverlay *guide = ModeratorsTab::showGuide(screen);
        flush();
        saveShot(window(), QStringLiteral("category_admin_guide_") + suffix);
        EXPECT_EQ(layoutFaults(guide->panel()), QStringList()) << suffix.toStdString();
        guide->close();
        DialogOverlay *added = screen->showAddCategoryDialog();
        flush();
        saveShot(window(), QStringLiteral("category_admin_add_") + suffix);
        EXPECT_EQ(layoutFaults(added->panel()), QStringList()) << suffix.toStdString();
        added->close();
        screen->setCurrentTab(3);
        flush();
        ASSERT_TRUE(chooseUserEntry(screen, QStringLiteral("7"), QStringLiteral("ban")));
        saveShot(window(), QStringLiteral("category_admin_ban_") + suffix);
        // Choosing a menu entry gives back no pointer to the dialog it opened, so the open one is
        // found through the window and closed there.
        for (DialogOverlay *d : window()->findChildren<DialogOverlay *>())
            if (d->isVisible())
                d->close();
        flush();
        // A question that opens with the focus on "Cancel" shows the whole word with its focus mark.
        ASSERT_TRUE(chooseUserEntry(screen, QStringLiteral("7"), QStringLiteral("delete")));
        saveShot(window(), QStringLiteral("category_admin_delete_") + suffix);
        for (DialogOverlay *d : window()->findChildren<DialogOverlay *>())
            if (d->isVisible()) {
                EXPECT_EQ(layoutFaults(d->panel()), QStringList()) << suffix.toStdString();
                d->close();
            }
        flush();
        // A card's menu opens inside the window, whichever side its button is on.
        auto *more = screen->tabContent(3)->findChild<QToolButton *>(QStringLiteral("userMenu_7"));
        ASSERT_TRUE(more && more->menu());
        // Filled in by the timer below. If the menu did not open it stays a null rectangle, which
        // no rectangle contains, so the check fails instead of passing unnoticed.
        QRect opened;
        // The click on the button may not return until its menu is closed, so the picture has to
        // be arranged beforehand. The timer fires inside the menu's own event loop, notes where it
        // opened, and closes it so that the click can return.
        QTimer::singleShot(0, more->menu(), [&, menu = more->menu()] {
            opened = menu->geometry();
            saveShot(menu, QStringLiteral("category_admin_user_menu_") + suffix);
            menu->close();
        });
        QTest::mouseClick(more, Qt::LeftButton);
        flush();
        // A menu is a window of its own, placed in screen coordinates, so the window's corner is
        // moved into the same coordinates before the two are compared.
        const QRect inside(window()->mapToGlobal(QPoint(0, 0)), window()->size());
        EXPECT_TRUE(inside.contains(opened)) << suffix.toStdString() << " menu at " << opened.x() << "," << opened.y()
                                             << " " << opened.width() << "x" << opened.height();
        DialogOverlay *edit = screen->showEditCategoryDialog(service->categories().front());
        flush();
        saveShot(window(), QStringLiteral("category_admin_edit_") + suffix);
        EXPECT_EQ(layoutFaults(edit->panel()), QStringList()) << suffix.toStdString();
        edit->close();

        auto *full = new ModerationRequestsScreen(service.get(), window());
        full->setGeometry(window()->rect());
        full->show();
        ASSERT_TRUE(waitUntil([&] { return !full->loading(); }));
        flush();
        saveShot(full, QStringLiteral("moderation_requests_") + suffix);
        EXPECT_EQ(layoutFaults(full), QStringList()) << suffix.toStdString();
        // The first request names five categories, the long one among them, which makes it a hard
        // case for the dialog's layout.
        DialogOverlay *approve = full->showApprovalDialog(requests[0]);
        flush();
        saveShot(window(), QStringLiteral("moderation_requests_approve_") + suffix);
        EXPECT_EQ(layoutFaults(approve->panel()), QStringList()) << suffix.toStdString();
        approve->close();
        // Both pages are removed before the look changes, so that nothing of this round lies under
        // or beside the pages of the next.
        delete full;
        delete screen;
        flush();

        // The access page: without a roles service nobody is admitted.
        auto *denied = new CategoryManagementScreen({nullptr, api.get(), auth.get()}, window());
        denied->setGeometry(window()->rect());
        denied->show();
        flush();
        // The same sign-in service that admits the administrator elsewhere is passed in, so what
        // closes the page here is the missing roles service alone.
        EXPECT_FALSE(denied->showsAdministration());
        saveShot(denied, QStringLiteral("category_admin_denied_") + suffix);
        EXPECT_EQ(layoutFaults(denied), QStringList()) << suffix.toStdString();
        delete denied;
        flush();
    });
}

// Between signing out and the page's turning there is a moment when the old menu can still be
// used. An entry chosen then must look at the sign-in state itself: it opens no dialog and posts
// nothing.
TEST_F(AdminPageTest, AnEntryChosenAfterSigningOutDoesNothing)
{
    CategoryManagementScreen *screen = openPage();
    QToolButton *button = screen->tabContent(3)->findChild<QToolButton *>(QStringLiteral("userMenu_7"));
    ASSERT_TRUE(button && button->menu());
    // Fetched while still signed in, because the menu belongs to the administration that signing
    // out takes away.
    QPointer<QAction> remove = button->menu()->findChild<QAction *>(QStringLiteral("delete"));
    ASSERT_TRUE(remove);
    auth->setAuthState(std::nullopt);
    remove->trigger(); // before the page turns at the next turn
    flush();
    // Checked as well as the post count, because a dialog left open over the access page would be
    // wrong even if it was not confirmed.
    for (ModalOverlay *o : window()->findChildren<ModalOverlay *>())
        EXPECT_FALSE(o->isVisible());
    EXPECT_FALSE(screen->showsAdministration()) << "signed out: no record, no administration";
    EXPECT_EQ(postCount(), 0);
}

// The switch rebuilds the page while it is open, so the tab in view has to be carried over to the
// new build, and the layout direction has to turn from right-to-left to left-to-right.
TEST_F(AdminPageTest, ALanguageSwitchBuildsThePageInTheOtherLanguage)
{
    useLanguage(QStringLiteral("ar"));
    CategoryManagementScreen *screen = openPage();
    screen->setCurrentTab(2);
    const int builds = screen->builds();
    useLanguage(QStringLiteral("en"));
    ASSERT_TRUE(rebuiltSince(screen, builds));
    EXPECT_EQ(screen->currentTab(), 2) << "the tab in view stays";
    EXPECT_EQ(screen->layoutDirection(), Qt::LeftToRight);
    // A finished rebuild does not mean that the new tab has its data; the button's text is read
    // after the tab has settled.
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("viewAllRequests"))->text().contains(QStringLiteral("View full")));
    // The other tabs are made in the new language when they are looked at.
    screen->setCurrentTab(0);
    QLabel *count = nullptr;
    // A label of the old build could still be found by the same name, so the visible one is read.
    for (QLabel *l : findAll<QLabel>(QStringLiteral("categoriesCount")))
        if (l->isVisible())
            count = l;
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("Total categories: 3"));
}

namespace {

// A community of the size of a real one, people of an office in both scripts.
nlohmann::ordered_json community(int count)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i)
        out.push_back(nlohmann::ordered_json{
            {"id", "p-" + std::to_string(i)},
            {"name",
             (i % 3 == 0 ? QStringLiteral("Staff %1").arg(i) : QStringLiteral("موظف رقم %1").arg(i)).toStdString()},
            {"email", "person." + std::to_string(i) + "@office" + std::to_string(i % 7) + ".sa"},
            {"lastLogin", "2026-12-01T09:00:00"},
            {"isActive", true},
            {"role", "user"},
            {"isAdmin", false},
            {"isModerator", false}});
    return out;
}

QStringList madeCardIds(QWidget *tab)
{
    // A card's accessible name holds its person's id. Only cards that exist as widgets are found,
    // so the length of the list is the number of cards made, not the number of people.
    QStringList ids;
    for (QWidget *card : tab->findChildren<QWidget *>(QStringLiteral("userCard")))
        ids << card->accessibleName();
    return ids;
}

} // namespace

// Thousands of people open as a few: cards are made only for those in and near the view, scrolling
// makes the next, and the search finds a person by name or address in any letter case.
TEST_F(AdminPageTest, AThousandsStrongCommunityShowsOnlyTheCardsInViewAndIsSearchable)
{
    users = community(1500);
    CategoryManagementScreen *screen = openPage();
    auto *tab = qobject_cast<UsersTab *>(screen->tabContent(3));
    ASSERT_TRUE(tab);
    // shownCount counts the people who pass the search, not the cards, so it is the full 1500
    // although far fewer widgets are made.
    EXPECT_EQ(tab->shownCount(), 1500);
    const QStringList first = madeCardIds(tab);
    EXPECT_GT(first.size(), 0);
    EXPECT_LT(first.size(), 60) << "a screenful, not the whole community";
    EXPECT_TRUE(first.contains(QStringLiteral("p-0")));

    auto *list = tab->findChild<QAbstractScrollArea *>(QStringLiteral("usersList"));
    ASSERT_TRUE(list);
    // The scroll bar's maximum covers all 1500 people, though most have no card yet. Half of it
    // puts the view between places 749 and 750, and either may be the one that gets a card, hence
    // the two names accepted below.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    flush();
    const QStringList middle = madeCardIds(tab);
    EXPECT_LT(middle.size(), 60);
    EXPECT_FALSE(middle.contains(QStringLiteral("p-0"))) << "cards far from the view are let go";
    EXPECT_TRUE(middle.contains(QStringLiteral("p-750")) || middle.contains(QStringLiteral("p-749")))
        << middle.join(u',').toStdString();

    struct Search {
        const char *typed;
        QStringList found;
    };
    // The index in each text picks out one person: 1203 divides by three and so has a Latin name,
    // while 1499 does not and has an Arabic one. The address is typed in capitals with blanks
    // around it, and the last search must find nobody rather than fall back to the whole list.
    const Search searches[] = {
        {"staff 1203", {"p-1203"}},
        {" PERSON.1204@OFFICE0.SA ", {"p-1204"}},
        {"موظف رقم 1499", {"p-1499"}},
        {"nobody at all", {}},
    };
    for (const Search &search : searches) {
        tab->setSearchText(QString::fromUtf8(search.typed));
        flush();
        QStringList found;
        for (int i = 0; i < tab->shownCount(); ++i)
            found << memberText(tab->shownUser(i), "id");
        EXPECT_EQ(found, search.found) << search.typed;
        // The cards must match the result exactly, so those made for the earlier view have to be
        // gone too, not merely out of sight.
        if (!search.found.isEmpty())
            EXPECT_EQ(madeCardIds(tab), search.found) << search.typed;
    }
    tab->setSearchText(QString());
    flush();
    EXPECT_EQ(tab->shownCount(), 1500);
}

// An action on a person in the middle of a long list leaves the administrator where she was: the tab
// asks for the list again and keeps its place; the other tabs are asked only when looked at again.
TEST_F(AdminPageTest, ABanInTheMiddleOfTheListKeepsThePlaceAndAsksOnlyTheTabInView)
{
    users = community(1500);
    CategoryManagementScreen *screen = openPage();
    auto *tab = qobject_cast<UsersTab *>(screen->tabContent(3));
    ASSERT_TRUE(tab);
    auto *list = tab->findChild<QAbstractScrollArea *>(QStringLiteral("usersList"));
    ASSERT_TRUE(list);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    flush();
    const int place = list->verticalScrollBar()->value();
    const QStringList inView = madeCardIds(tab);
    ASSERT_FALSE(inView.isEmpty());
    // Taken from the cards that exist, since a person far from the view has no menu button to
    // press.
    const QString target = inView.at(inView.size() / 2);

    // The counts are read before the ban, so that later checks see just what it caused, whatever
    // opening the page had already asked for.
    const int usersAsked = seenCount(QStringLiteral("getAllUsers"));
    const int pendingAsked = seenCount(QStringLiteral("getPending"));
    const int builds = screen->builds();
    ASSERT_TRUE(chooseUserEntry(screen, target, QStringLiteral("ban")));
    // The served list is changed by hand between choosing and confirming: earlier, the menu might
    // offer unban instead, and later, the reload could still bring the person back as active.
    for (Json &u : users)
        if (u["id"] == target.toStdString())
            u["isActive"] = false;
    ASSERT_TRUE(press(QStringLiteral("userActionConfirm")));
    // The build count goes up for this refresh too, even though the tab widget is kept. The wait
    // for loaded() is needed as well, because the new list arrives after that.
    ASSERT_TRUE(rebuiltSince(screen, builds));
    ASSERT_TRUE(waitUntil([&] { return tab->loaded(); }));
    flush();
    // The same widget as before, which is also why the list and its scroll bar fetched earlier can
    // still be asked for their place.
    EXPECT_EQ(screen->tabContent(3), tab) << "the tab itself asked again";
    EXPECT_EQ(list->verticalScrollBar()->value(), place);
    EXPECT_TRUE(madeCardIds(tab).contains(target));
    EXPECT_EQ(seenCount(QStringLiteral("getAllUsers")), usersAsked + 1) << "the users, not the moderators too";
    EXPECT_EQ(seenCount(QStringLiteral("getPending")), pendingAsked) << "the requests wait to be looked at";
    bool shownBanned = false;
    // The changed flag is read from the tab's own records, which shows that the new list was
    // really taken in and not just asked for.
    for (int i = 0; i < tab->shownCount(); ++i)
        if (memberText(tab->shownUser(i), "id") == target)
            shownBanned = !memberFlag(tab->shownUser(i), "isActive");
    EXPECT_TRUE(shownBanned);

    // Looked at again, the requests ask the server again.
    screen->setCurrentTab(2);
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_EQ(seenCount(QStringLiteral("getPending")), pendingAsked + 1);
}
