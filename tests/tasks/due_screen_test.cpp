/*
 * Runs the due-notifications screen against a real database fixture and checks what a user would
 * see: cards, the information line, messages and the pages that open. A test usually fills the
 * office with companies and accounts, builds the screen with open(), then finds child widgets by
 * object name and clicks them. Cards are looked up again after an action, because the screen
 * redraws them. Data has to be in place before open(), since later changes show up once the screen
 * collects again. The last tests also save pictures in several languages, themes and window sizes.
 */
#include "screens/companies/add_edit_company_screen.h"
#include "screens/due_dates/due_notifications_screen.h"
#include "screens/due_dates/widget_alert_surface.h"
#include "state/due_centre_state.h"
#include "support/shots.h"
#include "tasks_fixture.h"
#include "utils/app_theme.h"
#include "utils/record_dates.h"
#include "utils/text.h"
#include "widgets/empty_state.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"
#include "widgets/theme_binding.h"

#include "utils/shown_name.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace orlumo;
using kovra::Value;
using orlumo::test::TasksTest;

// Holds the office data and a raw pointer to the latest screen that open() built. The screen is
// replaced, not reused: a test that opens a second one deletes the first itself and then calls
// flushDeletes().
class DueScreenTest : public TasksTest {
protected:
    void TearDown() override
    {
        // Routes are static and outlive a test, while the lambdas one test installs capture its
        // local variables by reference. Clearing them here keeps the next test from calling into a
        // dead stack frame.
        DueNotificationsScreen::setRoutes({});
        // The theme is application-wide too, so it is put back to light before the base fixture is
        // torn down.
        applyAppTheme(AppTheme::lightTheme());
        TasksTest::TearDown();
    }
    // An office with documents in every status band and three accounts.
    void fillOffice()
    {
        // Gives five documents, in order of days left: the commercial register (0), the municipal
        // licence (3), the worker's own entry (20), the civil defence certificate (45) and the
        // worker's passport (60). The counts and card positions in the tests below rest on these
        // offsets. The extra hour on some of them keeps the day count off an exact boundary.
        nour = addCompany("Nour Trading",
                          {licence("Municipal licence", "L-77", isoIn(3 * day + hour)),
                           licence("Commercial register", "CR-1", isoIn(-10 * hour)),
                           licence("Civil defence certificate", "C-9", isoIn(45 * day))},
                          {worker("Salem Al-Harbi", "2456789012", isoIn(20 * day),
                                  Value::List{Value(workerDoc("Passport", "P-3", isoIn(60 * day)))})});
        // One of the three accounts is a debt: 1000 less 749.5 leaves 250.5, due three days ago.
        // The daily sheet is marked by the last argument and does not count as a debt although 600
        // is open on it, and the settled account has nothing left to pay.
        addAccount("Al-Faisal Est.", 1000, 749.5, -3 * day - hour);
        addAccount("Daily 2026-03-14", 900, 300, 31 * day + hour, true);
        addAccount("Settled", 100, 100, day);
    }
    // Builds the screen over the whole window and shows it. With showBack false there is no title
    // row; with true the page gets a title and a back button.
    DueNotificationsScreen *open(bool showBack = false)
    {
        screen = new DueNotificationsScreen(ctx(), *db, showBack, window());
        screen->setGeometry(window()->rect());
        screen->show();
        return screen;
    }
    // Searches by type and object name below the current screen, and gives nullptr when nothing
    // matches. Most callers use the result unchecked, so a renamed widget shows up as a crash and
    // not as a failed expectation.
    template <typename T> T *find(const QString &name) const { return screen->findChild<T *>(name); }
    std::vector<QWidget *> cards(const char *name) const
    {
        std::vector<QWidget *> out;
        for (QWidget *w : screen->findChildren<QWidget *>(name))
            out.push_back(w);
        // findChildren returns widgets in object-tree order, which need not be the order on
        // screen. Sorting by y makes index 0 the top card; y is relative to the parent, so this
        // holds for cards that share one container.
        std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return out;
    }
    // As read: the isolate a name from others is shown in is left out.
    static QString text(QWidget *card, const char *label)
    {
        return withoutDirectionControls(card->findChild<QLabel *>(label)->text());
    }
    QString info() const { return find<QLabel>("dueInfoLine")->text(); }
    QString snack() { return SnackHost::of(window())->currentText(); }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }
    // Presses a button of the open confirmation dialog. The ASSERT returns from this helper alone,
    // so the calling test goes on after a failure. Deferred deletes are flushed so that the next
    // search by name in the window does not meet the closed dialog.
    void answer(const char *button)
    {
        auto *b = window()->findChild<QPushButton *>(button);
        ASSERT_NE(b, nullptr);
        click(b);
        flushDeletes();
    }
    void shoot(const QString &name)
    {
        // Lets pending layout and paint events run first, so the picture shows the finished state.
        QApplication::processEvents();
        test::saveShot(window(), name);
    }

    std::shared_ptr<Company> nour;
    DueNotificationsScreen *screen = nullptr;
};

TEST_F(DueScreenTest, TabsInformationLineAndPeriods)
{
    fillOffice();
    open();
    // Opened without a back button, the screen has no title row at all, not a hidden one.
    EXPECT_EQ(find<QWidget>("dueTitleRow"), nullptr);
    EXPECT_EQ(find<QTabBar>("dueTabs")->currentIndex(), 0);
    EXPECT_EQ(cards("documentCard").size(), 5u);
    EXPECT_EQ(info(), "إجمالي الوثائق: 5");
    click(find<QAbstractButton>("dueFilter7"));
    // Within 7 days are the register at 0 days and the municipal licence at 3; the entries at 20,
    // 45 and 60 days drop out.
    EXPECT_EQ(info(), "الوثائق (7 يوم): 2");
    find<QTabBar>("dueTabs")->setCurrentIndex(1);
    // The chosen period carries over to the accounts tab. The one debt is three days overdue and
    // still counts, so a period has an upper limit but does not cut off what is already past.
    EXPECT_EQ(info(), "الحسابات المديونة (7 يوم): 1");
    click(find<QAbstractButton>("dueFilterAll"));
    EXPECT_EQ(info(), "إجمالي الحسابات المديونة: 1"); // the daily sheet's profit is owed by nobody
    EXPECT_EQ(find<QStackedWidget>("duePages")->currentIndex(), 1);
}

TEST_F(DueScreenTest, EmptyPagesSayWhyByPeriodAlone)
{
    setCurrentLanguageCode("en");
    addCompany("Far", {licence("CR", "1", isoIn(60 * day))});
    open();
    auto *docs = find<EmptyState>("dueDocumentsEmpty");
    auto *accounts = find<EmptyState>("dueAccountsEmpty");
    EXPECT_EQ(accounts->message(), "No due accounts");
    // The search removes the one document, yet the message still speaks of expiry and not of the
    // search. Only the period changes the wording.
    find<QLineEdit>("dueSearchField")->setText("nothing like it");
    EXPECT_TRUE(docs->isVisibleTo(screen));
    EXPECT_EQ(docs->message(), "No documents are close to expiry");
    click(find<QAbstractButton>("dueFilter14"));
    EXPECT_EQ(docs->message(), "No documents expire within this period");
    // The accounts page is not the current tab, but its message follows the period as well.
    EXPECT_EQ(accounts->message(), "No accounts are due within this period");
    EXPECT_EQ(info(), "Documents (14 days): 0");
}

TEST_F(DueScreenTest, DocumentCardsShowStatusNumberAndDate)
{
    // Tests both sides of each limit: below 0 is expired, 0 is due today, 1 to 7 critical, 8 to 30
    // warning, and 31 is already good. The first three share one red, so the text is what tells
    // them apart.
    const struct {
        qint64 days;
        const char *arabic;
        const char *english;
        QColor colour;
    } bands[] = {
        {-1, "منتهية", "Expired", QColor(0xF4, 0x43, 0x36)}, {0, "تنتهي اليوم", "Due today", QColor(0xF4, 0x43, 0x36)},
        {1, "حرجة", "Critical", QColor(0xF4, 0x43, 0x36)},   {7, "حرجة", "Critical", QColor(0xF4, 0x43, 0x36)},
        {8, "تحذير", "Warning", QColor(0xFF, 0x98, 0x00)},   {30, "تحذير", "Warning", QColor(0xFF, 0x98, 0x00)},
        {31, "جيدة", "Good", QColor(0x4C, 0xAF, 0x50)},
    };
    for (const auto &b : bands) {
        // statusText reads the global language at the time of the call, so the language is
        // switched before each check.
        setCurrentLanguageCode("ar");
        EXPECT_EQ(DueNotificationsScreen::statusText(b.days), QString::fromUtf8(b.arabic));
        setCurrentLanguageCode("en");
        EXPECT_EQ(DueNotificationsScreen::statusText(b.days), QString::fromUtf8(b.english));
        EXPECT_EQ(DueNotificationsScreen::statusColor(b.days), b.colour) << b.days;
    }
    // The loop above ends in English, and the first set of cards is expected in Arabic.
    setCurrentLanguageCode("ar");
    fillOffice();
    open();
    const auto c = cards("documentCard");
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(text(c[0], "cardName"), "Commercial register");
    EXPECT_EQ(text(c[0], "cardStatus"), "تنتهي اليوم"); // expired at midnight's start: due today, not past
    EXPECT_EQ(text(c[0], "cardDays"), "0 يوم");
    // The label before the number depends on the kind of document: a commercial register, another
    // licence, a worker's residence entry and a worker's other document each get their own
    // wording.
    EXPECT_EQ(text(c[0], "cardNumber"), "السجل التجاري: CR-1");
    EXPECT_EQ(text(c[1], "cardNumber"), "رخصة: L-77");
    EXPECT_EQ(text(c[1], "cardDate"), "18/03/2026");
    EXPECT_EQ(text(c[1], "cardStatus"), "حرجة");
    EXPECT_EQ(text(c[2], "cardNumber"), "رقم الإقامة: 2456789012");
    EXPECT_EQ(text(c[2], "cardCompany"), "Nour Trading");
    EXPECT_EQ(text(c[4], "cardName"), "Salem Al-Harbi - Passport");
    EXPECT_EQ(text(c[4], "cardNumber"), "رقم الوثيقة: P-3"); // a passport's number is no iqama number
    EXPECT_EQ(text(c[4], "cardStatus"), "جيدة");

    // The old screen is removed and a new one built, so the cards are made from scratch in the new
    // language.
    delete screen;
    flushDeletes();
    setCurrentLanguageCode("en");
    open();
    const auto english = cards("documentCard");
    ASSERT_EQ(english.size(), 5u);
    EXPECT_EQ(text(english[0], "cardNumber"), "Commercial Register: CR-1");
    EXPECT_EQ(text(english[1], "cardDate"), "18 Mar 2026");
    EXPECT_EQ(text(english[2], "cardNumber"), "Iqama number: 2456789012");
    EXPECT_EQ(text(english[4], "cardNumber"), "Document number: P-3");
}

TEST_F(DueScreenTest, AccountCardsShowTheRoundedRemainderAndDueDay)
{
    fillOffice();
    auto march = addAccount("March", 250.5, 0, 0);
    // addAccount takes an offset from now, so the fixed date is set afterwards and written back
    // with updateAccount before the screen collects.
    march->dueDate = kovra::DateTime::fromQDateTime(QDateTime(QDate(2025, 3, 7), QTime(12, 0)));
    db->updateAccount(march);
    addAccount("Later", 100, 0, 31 * day + hour);
    setCurrentLanguageCode("en");
    open();
    find<QTabBar>("dueTabs")->setCurrentIndex(1);
    const auto c = cards("accountCard");
    ASSERT_EQ(c.size(), 3u) << "a daily sheet's profit is no debt";
    EXPECT_EQ(text(c[0], "cardName"), "Al-Faisal Est.");
    // The open 250.5 is shown as 251: halves round up to whole riyals. The next account reaches
    // the same 250.5 with nothing paid.
    EXPECT_EQ(text(c[0], "cardAmount"), "Remaining amount: 251 SAR");
    EXPECT_EQ(text(c[0], "cardDays"), "-3 days");
    EXPECT_EQ(c[0]->findChild<QLabel *>("cardDays")->palette().color(QPalette::WindowText), QColor(0xF4, 0x43, 0x36));
    // The order on screen is not by due date alone: this account fell due in March 2025 and still
    // stands below the one that is three days overdue.
    EXPECT_EQ(text(c[1], "cardDue"), "Due: 7 Mar 2025");
    EXPECT_EQ(text(c[1], "cardAmount"), "Remaining amount: 251 SAR");
    EXPECT_EQ(text(c[2], "cardName"), "Later");
    EXPECT_EQ(text(c[2], "cardDays"), "31 days");
    // Accounts follow the same colour limits as documents: -3 days is red and 31 days is green.
    EXPECT_EQ(c[2]->findChild<QLabel *>("cardDays")->palette().color(QPalette::WindowText), QColor(0x4C, 0xAF, 0x50));
}

TEST_F(DueScreenTest, MarkingStrikesTheCardAndMovesItLast)
{
    fillOffice();
    open();
    QWidget *first = cards("documentCard")[0];
    EXPECT_EQ(first->findChild<QToolButton *>("cardMarkButton")->toolTip(), "تعليم كغير مهم");
    click(first->findChild<QToolButton *>("cardMarkButton"));
    // Marking redraws the list, so the cards are fetched again and the pointer in first is not
    // used any more.
    auto c = cards("documentCard");
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(text(c[4], "cardName"), "Commercial register");
    EXPECT_TRUE(c[4]->property("dismissed").toBool());
    EXPECT_TRUE(c[4]->findChild<QLabel *>("cardName")->font().strikeOut());
    // The name is struck out but the status stays readable, and the information line below still
    // counts the marked card among the five.
    EXPECT_FALSE(c[4]->findChild<QLabel *>("cardStatus")->font().strikeOut());
    EXPECT_EQ(c[4]->findChild<QToolButton *>("cardMarkButton")->toolTip(), "استعادة كمهم");
    EXPECT_EQ(info(), "إجمالي الوثائق: 5");

    // The same button takes the mark back, and the card returns from last place to the position
    // its days left give it.
    click(c[4]->findChild<QToolButton *>("cardMarkButton"));
    c = cards("documentCard");
    EXPECT_EQ(text(c[0], "cardName"), "Commercial register");
    EXPECT_FALSE(c[0]->findChild<QLabel *>("cardName")->font().strikeOut());
}

TEST_F(DueScreenTest, SearchFieldNarrowsAndClears)
{
    fillOffice();
    open();
    auto *search = find<QLineEdit>("dueSearchField");
    auto *clear = find<QToolButton>("dueSearchClear");
    EXPECT_FALSE(clear->isVisible());
    // Typed in capitals to show that the search ignores case; the passport is the one entry it
    // matches.
    QTest::keyClicks(search, "PASS");
    EXPECT_EQ(cards("documentCard").size(), 1u);
    EXPECT_TRUE(clear->isVisible());
    click(clear);
    EXPECT_EQ(search->text(), "");
    // Clearing has to reach the screen's state as well as the field, otherwise the list would stay
    // narrowed under an empty search box.
    EXPECT_EQ(screen->state().searchText(), "");
    EXPECT_EQ(cards("documentCard").size(), 5u);
}

TEST_F(DueScreenTest, DeletingADocumentAsksThenReports)
{
    fillOffice();
    setCurrentLanguageCode("en");
    open();
    // Card 1 is the municipal licence with 3 days left. Cancelling must leave the cards alone and
    // show no message.
    click(cards("documentCard")[1]->findChild<QToolButton *>("cardDeleteButton"));
    EXPECT_EQ(window()->findChild<QLabel *>("confirmDialogMessage")->text(),
              "Do you want to delete this notification?");
    EXPECT_EQ(window()->findChild<QPushButton *>("confirmDialogCancel")->text(), "Cancel");
    answer("confirmDialogCancel");
    EXPECT_EQ(cards("documentCard").size(), 5u);
    EXPECT_FALSE(SnackHost::of(window())->isShowing());

    click(cards("documentCard")[1]->findChild<QToolButton *>("cardDeleteButton"));
    answer("confirmDialogConfirm");
    EXPECT_EQ(snack(), "Notification deleted successfully");
    EXPECT_EQ(cards("documentCard").size(), 4u);
    // The delete reaches the stored company and not just the list: three licences become two.
    EXPECT_EQ(stored(nour)->companyData.size(), 2u);
    // The success message is closed first so that the error expected below becomes the current
    // one.
    SnackHost::of(window())->dismissCurrent();

    // With the write right taken away the dialog still appears, and the refusal comes when the
    // delete is tried. The error text is added to the message and the card stays.
    writeRight.allowed = false;
    click(cards("documentCard")[0]->findChild<QToolButton *>("cardDeleteButton"));
    answer("confirmDialogConfirm");
    EXPECT_EQ(snack(), "Error deleting notification: " + ReadOnlyWorkspaceError().message());
    EXPECT_EQ(cards("documentCard").size(), 4u);
}

TEST_F(DueScreenTest, AnEntryThatMatchesNothingIsReportedNotDeleted)
{
    // The worker's name contains the same " - " that joins a worker and a document on a card, as
    // in "Salem Al-Harbi - Passport". Such an entry is not matched in the company's data, so the
    // user is told that nothing was deleted.
    addCompany("Nour", {}, {worker("Ali - Hassan", "1", isoIn(2 * day))});
    open();
    click(cards("documentCard")[0]->findChild<QToolButton *>("cardDeleteButton"));
    answer("confirmDialogConfirm");
    EXPECT_EQ(snack(), "تعذر العثور على هذه الوثيقة في بيانات المؤسسة، لم يُحذف شيء");
    EXPECT_EQ(cards("documentCard").size(), 1u);
}

TEST_F(DueScreenTest, DeletingAnAccount)
{
    fillOffice();
    open();
    find<QTabBar>("dueTabs")->setCurrentIndex(1);
    click(cards("accountCard")[0]->findChild<QToolButton *>("cardDeleteButton"));
    EXPECT_EQ(window()->findChild<QLabel *>("confirmDialogMessage")->text(), "هل تريد حذف هذا الحساب من القائمة؟");
    answer("confirmDialogConfirm");
    EXPECT_EQ(snack(), "تم حذف الحساب بنجاح");
    EXPECT_TRUE(find<EmptyState>("dueAccountsEmpty")->isVisibleTo(screen)) << "the only debt is gone";
    // The daily sheet and the settled account remain in the database although the page is empty,
    // because neither is a debt.
    EXPECT_EQ(db->getAllAccounts().size(), 2u);
}

TEST_F(DueScreenTest, CardsOpenTheirCompanyOrAccount)
{
    auto archived = addCompany("Old", {licence("CR", "0", isoIn(day))});
    fillOffice();
    std::shared_ptr<Company> openedCompany;
    int position = -1;
    std::shared_ptr<AccountModel> openedAccount;
    std::function<void()> closeForm;
    // Replaces both ways of opening a page with recorders. The account route also receives a
    // callback, which the test keeps to play the closing of the form.
    DueNotificationsScreen::setRoutes({[&](QWidget *, std::shared_ptr<Company> c, int p) {
                                           openedCompany = c;
                                           position = p;
                                       },
                                       [&](QWidget *, std::shared_ptr<AccountModel> a, std::function<void()> closed) {
                                           openedAccount = a;
                                           closeForm = closed;
                                       }});
    open();
    // Archived after open(), so the card is still drawn from the earlier collection while the
    // database already says otherwise. The company is looked up at the click, not taken from the
    // card.
    archived->isArchived = true;
    db->updateCompany(archived);
    const auto c = cards("documentCard");
    ASSERT_EQ(c.size(), 6u);
    click(c[1]); // Old's CR, archived after the collection: nothing opens
    EXPECT_EQ(openedCompany, nullptr);
    click(c[0]);
    ASSERT_NE(openedCompany, nullptr);
    EXPECT_EQ(openedCompany->name, "Nour Trading");
    // Old was added first but is archived by now, so it takes no place in the count and Nour
    // Trading is at 0. In the next test an unarchived company stands before it and the position is
    // 1.
    EXPECT_EQ(position, 0);

    find<QTabBar>("dueTabs")->setCurrentIndex(1);
    click(cards("accountCard")[0]);
    ASSERT_NE(openedAccount, nullptr);
    EXPECT_EQ(openedAccount->name, "Al-Faisal Est.");
    addAccount("New debt", 50, 0, day);
    // Calling the callback makes the screen collect again, which brings in the debt added while
    // the form was open: one card becomes two.
    closeForm();
    EXPECT_EQ(cards("accountCard").size(), 2u);
}

TEST_F(DueScreenTest, WithoutRoutesCardsOpenTheCompanyEditorAndTheAccountForms)
{
    // 200 days puts this licence behind those of Nour Trading, so card 0 is still the commercial
    // register, while the company itself takes position 0.
    addCompany("First", {licence("Insurance", "I-1", isoIn(200 * day))});
    fillOffice();
    open();
    click(cards("documentCard")[0]);
    flushDeletes();
    auto *editor = window()->findChild<AddEditCompanyScreen *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->form().name, "Nour Trading");
    EXPECT_EQ(editor->position(), 1);
    closePage(editor);
    flushDeletes();

    find<QTabBar>("dueTabs")->setCurrentIndex(1);
    ASSERT_EQ(cards("accountCard").size(), 1u);
    // The daily sheet owes nothing and is not listed; the cards are drawn anew after each collection.
    for (const auto &[index, pageName] : {std::pair{0, "accountFormPage"}}) {
        click(cards("accountCard")[index]);
        flushDeletes();
        QWidget *form = window()->findChild<QWidget *>(pageName);
        ASSERT_NE(form, nullptr) << pageName;
        EXPECT_TRUE(form->isVisible());
        // Closing the form collects again, also when nothing was saved there.
        addAccount(QStringLiteral("Debt after %1").arg(pageName), 10, 0, day);
        closePage(form);
        flushDeletes();
    }
    EXPECT_EQ(cards("accountCard").size(), 2u);
}

TEST_F(DueScreenTest, PushedPageHasATitleRowThatClosesIt)
{
    open(true);
    // Lets the close triggered by the back button delete the page. The QPointer then turns null,
    // whereas the fixture's screen pointer is left dangling and must not be used after this.
    screen->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> page(screen);
    EXPECT_EQ(find<QWidget>("dueTitle")->findChild<QLabel *>()->text(), "مركز التنبيهات");
    shoot("due_page_ar_light");
    click(find<QToolButton>("dueBackButton"));
    flushDeletes();
    EXPECT_TRUE(page.isNull());
}

// An office home's first check raises well over 99 alerts: a message of another page (a chat's wrong
// password) is on screen at once beside their summary, and the summary's View opens the centre.
TEST_F(DueScreenTest, AMorningsAlertsAreSummedUpAndBuryNoOtherMessage)
{
    fillOffice();
    auto *home = new QWidget(window());
    home->setGeometry(window()->rect());
    home->show();
    WidgetAlertSurface surface(home);
    for (int i = 0; i < 130; ++i)
        surface.showExpiryAlert(
            {QStringLiteral("يتبقى 7 يوم على انتهاء إقامة عامل (عامل %1)").arg(i), QColor(0xF4, 0x43, 0x36), true}, {});
    // Raised after 130 alerts, this message must not wait behind them: it shows at once, and the
    // alerts are gathered in one group card with their count.
    showSnackMessage(window(), QStringLiteral("كلمة المرور غير صحيحة"), true);
    SnackHost *host = SnackHost::of(window());
    EXPECT_EQ(host->plainText(), QStringLiteral("كلمة المرور غير صحيحة"));
    EXPECT_EQ(host->groupText(), QStringLiteral("تنبيهات انتهاء الصلاحية: 130، اضغط عرض لرؤيتها"));
    shoot("due_alerts_summary_ar_light");

    QPushButton *view = nullptr;
    // Several buttons may bear the name snackAction, so the one wanted is the visible one inside
    // the group card.
    for (QPushButton *b : window()->findChildren<QPushButton *>("snackAction"))
        if (b->isVisible() && host->findChild<QWidget *>("snackGroupCard")->isAncestorOf(b))
            view = b;
    ASSERT_NE(view, nullptr);
    click(view);
    flushDeletes();
    auto *centre = window()->findChild<DueNotificationsScreen *>();
    ASSERT_NE(centre, nullptr);
    EXPECT_TRUE(centre->isVisible());
    // Opening the centre also clears the summary, since its alerts can now be read there.
    EXPECT_EQ(host->groupCount(), 0);
}

TEST_F(DueScreenTest, ExpiryAlertsFloatUntilClosedAndOpenTheCentre)
{
    fillOffice();
    auto *home = new QWidget(window());
    home->setGeometry(window()->rect());
    home->show();
    WidgetAlertSurface surface(home);
    EXPECT_TRUE(surface.isShown());
    surface.showExpiryAlert({"تنتهي إقامة عامل (Salem - Nour) اليوم!", QColor(0xF4, 0x43, 0x36), true}, {});
    surface.showExpiryAlert({"يتبقى 30 يوماً على انتهاء وثيقة حساب (Lease - Rent)", QColor(0xFF, 0xA0, 0x00), false},
                            {});
    SnackHost *host = SnackHost::of(window());
    EXPECT_EQ(host->currentText(), "تنتهي إقامة عامل (Salem - Nour) اليوم!");
    // Two alerts are not summed up as the 130 above are: they show one after the other, and the
    // second waits.
    EXPECT_EQ(host->waitingCount(), 1);
    // A full minute on the test clock does not take the alert away; it stays until it is closed by
    // hand.
    clock().advance(60 * 1000);
    EXPECT_EQ(host->currentText(), "تنتهي إقامة عامل (Salem - Nour) اليوم!");
    EXPECT_EQ(window()->findChild<QPushButton *>("snackAction")->text(), "عرض");
    click(window()->findChild<QToolButton *>("snackClose"));
    flushDeletes();
    EXPECT_EQ(host->currentText(), "يتبقى 30 يوماً على انتهاء وثيقة حساب (Lease - Rent)");

    click(window()->findChildren<QPushButton *>("snackAction").last());
    flushDeletes();
    auto *centre = window()->findChild<DueNotificationsScreen *>();
    ASSERT_NE(centre, nullptr);
    EXPECT_TRUE(centre->showBack());
    EXPECT_TRUE(centre->isVisible());
    // The centre opened from an alert is a pushed page: it has a back button, covers the window
    // and loads the five documents itself.
    EXPECT_EQ(centre->geometry(), window()->rect());
    EXPECT_EQ(centre->state().filteredItems().size(), 5u);
    click(centre->findChild<QToolButton *>("dueBackButton"));
    flushDeletes();
    EXPECT_EQ(window()->findChild<DueNotificationsScreen *>(), nullptr);

    // The surface counts as shown only while the widget it was built on is visible.
    home->hide();
    EXPECT_FALSE(surface.isShown());
}

TEST_F(DueScreenTest, PeriodButtonsShareTheRowOrScrollWhenNarrow)
{
    open();
    auto *scroll = find<QScrollArea>("dueFilterScroll");
    // Collects the widths of the period buttons by their name prefix. The scroll area shares that
    // prefix but is no button, so it is not included.
    const auto widths = [&] {
        QList<int> out;
        for (QAbstractButton *b : screen->findChildren<QAbstractButton *>())
            if (b->objectName().startsWith("dueFilter"))
                out << b->width();
        return out;
    };
    QApplication::processEvents();
    const QList<int> wide = widths();
    // Equal shares of a row seldom divide into whole pixels, so a difference of up to 2 is
    // allowed.
    EXPECT_LE(*std::max_element(wide.begin(), wide.end()) - *std::min_element(wide.begin(), wide.end()), 2);
    window()->resize(320, 600);
    // open() sets the geometry by hand, so the screen is fitted to the window again after the
    // resize. At 320 pixels the buttons keep their size and the row becomes wider than its
    // viewport, which makes it scroll.
    screen->setGeometry(window()->rect());
    QApplication::processEvents();
    EXPECT_GT(scroll->widget()->width(), scroll->viewport()->width());
}

TEST_F(DueScreenTest, LooksInBothLanguagesAndThemes)
{
    fillOffice();
    window()->resize(800, 1000);
    forEachLook([&](const QString &suffix) {
        open();
        cards("documentCard")[1]->findChild<QToolButton *>("cardMarkButton")->click();
        shoot("due_documents_" + suffix);
        cards("documentCard")[0]->findChild<QToolButton *>("cardDeleteButton")->click();
        shoot("due_delete_" + suffix);
        answer("confirmDialogCancel");
        find<QTabBar>("dueTabs")->setCurrentIndex(1);
        shoot("due_accounts_" + suffix);
        EXPECT_EQ(cards("accountCard").size(), 1u);
        // The surface is a temporary that is gone at the end of the statement, while the message
        // lives on in the window's host, where it is photographed and then closed.
        WidgetAlertSurface(screen).showExpiryAlert(
            NotificationService::alertFor(30, "وثيقة الشركة - Nour Trading", "Commercial Register"), {});
        shoot("due_alert_" + suffix);
        click(window()->findChild<QToolButton *>("snackClose"));
        delete screen;
        flushDeletes();
        // The mark set on a card is saved in the settings. Without this removal the next look
        // would start with a card already struck out and moved to the end.
        settings().remove("dismissed_notifications");
    });
}

TEST_F(DueScreenTest, DatesReadOneWayPerLanguageAtBothWindowSizes)
{
    // Two days before the new year, so the dates fall on both sides of it. A day and month such as
    // 04/01 and 01/03 would also show if the two were swapped.
    clock().setNow(QDateTime(QDate(2026, 12, 30), QTime(10, 0)));
    addCompany("Nour Trading", {licence("Municipal licence", "L-77", QStringLiteral("2027-01-04T00:00:00.000"))},
               {worker("Salem Al-Harbi", "2456789012", QStringLiteral("2027-03-01T00:00:00.000"),
                       Value::List{Value(workerDoc("Passport", "P-3", QStringLiteral("2026-12-31T00:00:00.000")))})});
    auto debt = addAccount("Al-Faisal Est.", 1000, 250, 0);
    // Overrides the offset given to addAccount, so the account is due on the same day as the
    // worker's entry.
    debt->dueDate = *parseIsoDateTime(QStringLiteral("2027-03-01T00:00:00.000"));
    db->updateAccount(debt);
    forEachLook([&](const QString &suffix) {
        const bool arabic = suffix.startsWith(QLatin1String("ar"));
        for (const QSize size : {QSize(1000, 700), QSize(1920, 1080)}) {
            const QString name = suffix + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
            window()->resize(size);
            open();
            QApplication::processEvents();
            const auto c = cards("documentCard");
            ASSERT_EQ(c.size(), 3u) << name.toStdString();
            EXPECT_EQ(text(c[0], "cardDate"), arabic ? "31/12/2026" : "31 Dec 2026") << name.toStdString();
            EXPECT_EQ(text(c[1], "cardDate"), arabic ? "04/01/2027" : "4 Jan 2027") << name.toStdString();
            EXPECT_EQ(text(c[2], "cardDate"), arabic ? "01/03/2027" : "1 Mar 2027") << name.toStdString();
            for (QWidget *card : c) {
                auto *date = card->findChild<QLabel *>("cardDate");
                // The label must be at least as wide as its text, so that the date is not cut off
                // at either window size.
                EXPECT_GE(date->width(), date->fontMetrics().horizontalAdvance(date->text())) << name.toStdString();
            }
            shoot("due_dates_documents_" + name);
            find<QTabBar>("dueTabs")->setCurrentIndex(1);
            QApplication::processEvents();
            ASSERT_EQ(cards("accountCard").size(), 1u);
            EXPECT_EQ(text(cards("accountCard")[0], "cardDue"), arabic ? "يستحق: 01/03/2027" : "Due: 1 Mar 2027");
            shoot("due_dates_accounts_" + name);
            // Removed before the next size, so that a single screen is in the window for the next
            // picture.
            delete screen;
            flushDeletes();
        }
    });
}
