/*
 * Drives the account form, and in two tests the daily form too, as a person would: widgets are
 * found by object name, typed into and clicked, and results are read from labels, snack messages
 * and the store. A form is opened without an account for a new entry or with a stored one for
 * editing, and rows are reached by index through inRow. flush() stands between an action and the
 * checks on what follows later, such as a page closing or a layout changing. Checks on db or
 * stored() then tell what was really saved from what is only on screen.
 */
#include "accounts_fixture.h"

#include "screens/accounts/account_form_page.h"
#include "screens/accounts/daily_account_form_page.h"
#include "support/print_capture.h"
#include "support/shots.h"
#include "widgets/accounts/account_form_parts.h"
#include "widgets/custom_text_field.h"
#include "widgets/page_push.h"
#include "widgets/page_title.h"
#include "widgets/pdf_printer.h"
#include "widgets/snack_message.h"

#include <QCalendarWidget>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orlumo;
using kovra::Value;

namespace orlumo::test {
namespace {

class AccountFormPageTest : public AccountsTest {
protected:
    // A null account gives a new form with one empty row; otherwise the form edits the given
    // account. The default width of 800 leads to the card layout, which is why tests can read
    // itemTitle from a row.
    AccountFormPage *open(std::shared_ptr<AccountModel> account = nullptr, int width = 800)
    {
        return openPage<AccountFormPage>(std::move(account), width);
    }
    // The object name belongs to the wrapping field, so the line edit inside it has to be fetched
    // for typing. It is looked up again on each call, so the helper keeps working after one form
    // is closed and another opened.
    QLineEdit *nameInput() { return find<CustomTextField>(QStringLiteral("accountNameField"))->lineEdit(); }
};

TEST_F(AccountFormPageTest, ANewAccountIsTypedAndSavedIntoTheStore)
{
    open();
    ASSERT_EQ(rows().size(), 1);
    // Delete buttons exist only while there are two or more rows, so the last item cannot be
    // removed. Adding a second row gives both rows a button, not just the new one.
    EXPECT_TRUE(findAll<QToolButton>(QStringLiteral("deleteItemButton")).isEmpty());
    EXPECT_EQ(find<PageTitle>(QStringLiteral("formTitle"))->title(), QStringLiteral("حساب جديد"));

    click(find<QPushButton>(QStringLiteral("addItemButton")));
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(findAll<QToolButton>(QStringLiteral("deleteItemButton")).size(), 2);
    EXPECT_EQ(inRow<QLabel>(1, QStringLiteral("itemTitle"))->text(), QStringLiteral("البند 2"));

    // The outer spaces are deliberate: the lookup after saving uses the name without them.
    type(nameInput(), QStringLiteral(" مؤسسة الريان "));
    type(inRow<QLineEdit>(0, QStringLiteral("taskField")), QStringLiteral("تجديد"));
    type(inRow<QLineEdit>(0, QStringLiteral("requiredField")), QStringLiteral("100.5"));
    type(inRow<QLineEdit>(1, QStringLiteral("requiredField")), QStringLiteral("50"));
    type(inRow<QLineEdit>(1, QStringLiteral("receivedField")), QStringLiteral("170"));
    // Only the display rounds: 100.5 + 50 = 150.5 is shown as 151, while the store is checked for
    // 150.5 further down. The remaining amount comes from the unrounded sums, 150.5 - 170 = -19.5,
    // shown as -20; subtracting the rounded texts would give -19.
    EXPECT_EQ(shown("totalRequiredValue"), QStringLiteral("151 ريال"));
    EXPECT_EQ(shown("totalReceivedValue"), QStringLiteral("170 ريال"));
    EXPECT_EQ(shown("totalRemainingValue"), QStringLiteral("-20 ريال")); // -19.5 rounds away from zero

    // A due date for the first item through the calendar.
    click(inRow<QPushButton>(0, QStringLiteral("dueDateBox")));
    // With no date chosen yet the calendar starts on 15 March 2026, the same day that the print
    // test finds in its file name.
    auto *calendar = find<QCalendarWidget>(QStringLiteral("calendarPicker"));
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 3, 15));
    EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2030, 1, 1));
    // Setting the selection does not close the picker; the date reaches the item through the OK
    // button, and the box is read after the flush.
    calendar->setSelectedDate(QDate(2026, 5, 1));
    click(find<QPushButton>(QStringLiteral("calendarOk")));
    flush();
    EXPECT_EQ(inRow<QPushButton>(0, QStringLiteral("dueDateBox"))->text(), QStringLiteral("01/05/2026"));

    saveShot(window(), QStringLiteral("form-account-new-ar-light"));
    click(find<QPushButton>(QStringLiteral("saveAccountButton")));
    // The message is checked before the flush and the closed page after it, because the page
    // leaves only once pending work has run.
    EXPECT_EQ(snackText(), QStringLiteral("تم إضافة الحساب بنجاح"));
    flush();
    EXPECT_FALSE(pageOpen());

    const auto a = stored(QStringLiteral("مؤسسة الريان"));
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->totalDue, 150.5);
    EXPECT_DOUBLE_EQ(a->totalPaid, 170);
    // Only the first item was given a date, so the account takes 1 May from it. The second item
    // keeps a null date and does not inherit one.
    EXPECT_EQ(a->dueDate, at(2026, 5, 1));
    ASSERT_EQ(a->items.size(), 2u);
    EXPECT_EQ(a->items[0].value("taskType"), Value("تجديد"));
    EXPECT_TRUE(a->items[1].value("dueDate").isNull());
}

TEST_F(AccountFormPageTest, TheRemainingTotalTakesItsColourFromItsSign)
{
    // The colour follows the unrounded difference, not the text. With 0.4 required and nothing
    // received, the text rounds to 0 but 0.4 is above zero, so it is red; 100 against 100 is
    // exactly zero and green. An empty received field counts as 0.
    struct Case {
        const char *required;
        const char *received;
        const char *remaining;
        QColor colour;
    };
    const Case cases[] = {
        {"100", "50", "50 ريال", FormInk::red},      // still owed
        {"100", "100", "0 ريال", FormInk::green},    // settled
        {"100", "120", "-20 ريال", FormInk::orange}, // more received than required
        {"0.4", "", "0 ريال", FormInk::red},         // rounds to 0 on screen but is still owed
    };
    for (bool dark : {false, true}) {
        useDarkLook(dark); // the dark look shows the same colours lighter
        for (const Case &c : cases) {
            SCOPED_TRACE(c.remaining);
            // The results come back in the order of the names given here: 0 is required, 1 is
            // received and 2 is remaining. Reordering the list would make the index checks below
            // compare the wrong labels.
            const auto totals = totalsAfterTyping<AccountFormPage>(
                QStringLiteral("requiredField"), c.required, QStringLiteral("receivedField"), c.received,
                {QStringLiteral("totalRequiredValue"), QStringLiteral("totalReceivedValue"),
                 QStringLiteral("totalRemainingValue")});
            EXPECT_EQ(totals[2].text, QString::fromUtf8(c.remaining));
            // The expected colour is worked out inside the loop, after the look is set, because
            // FormInk::shown depends on the look in use.
            EXPECT_TRUE(sameColour(totals[2].ink, FormInk::shown(c.colour))) << totals[2].ink.name().toStdString();
            EXPECT_TRUE(sameColour(totals[0].ink, FormInk::shown(FormInk::blue)));
            EXPECT_TRUE(sameColour(totals[1].ink, FormInk::shown(FormInk::green)));
        }
    }
}

TEST_F(AccountFormPageTest, DeletingDownToOneItemHidesTheDeleteButton)
{
    open();
    click(find<QPushButton>(QStringLiteral("addItemButton")));
    // The 40 goes into the row that will be deleted, so a total of 0 afterwards proves that
    // deleting recalculates. The text in the other row proves that the right one was removed.
    type(inRow<QLineEdit>(1, QStringLiteral("requiredField")), QStringLiteral("40"));
    type(inRow<QLineEdit>(0, QStringLiteral("taskField")), QStringLiteral("first"));
    click(inRow<QToolButton>(1, QStringLiteral("deleteItemButton")));
    flush();
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("taskField"))->text(), QStringLiteral("first"));
    EXPECT_TRUE(findAll<QToolButton>(QStringLiteral("deleteItemButton")).isEmpty());
    EXPECT_EQ(shown("totalRequiredValue"), QStringLiteral("0 ريال"));
    EXPECT_EQ(shown("totalRemainingValue"), QStringLiteral("0 ريال"));
}

TEST_F(AccountFormPageTest, AnEmptyNameIsRefusedUnderTheField)
{
    open();
    // The error label exists from the start and is merely hidden, so the test has to check its
    // visibility and not its presence.
    EXPECT_FALSE(find<QLabel>(QStringLiteral("accountNameError"))->isVisible());
    click(find<QPushButton>(QStringLiteral("saveAccountButton")));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("accountNameError"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("accountNameError"))->text(), QStringLiteral("هذا الحقل مطلوب"));
    EXPECT_TRUE(db->getAllAccounts().empty());
    EXPECT_TRUE(pageOpen());
}

TEST_F(AccountFormPageTest, ADuplicateNameAsksInArabicAndNoStoresNothing)
{
    // The app is in English here, yet the question is expected in Arabic; only the success message
    // at the end follows the chosen language.
    useLanguage(false);
    storeAccount(QStringLiteral("ahmad"), 10, 0, {{{"id", "1"}, {"taskType", "t"}}});
    open();
    // This differs from the stored name in case and outer spaces and must still count as a
    // duplicate. The question quotes the stored spelling, "ahmad", not the typed one.
    type(nameInput(), QStringLiteral("  Ahmad "));
    click(find<QPushButton>(QStringLiteral("saveAccountButton")));

    auto *message = find<QLabel>(QStringLiteral("confirmDialogMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(find<QLabel>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("حساب مكرر"));
    EXPECT_EQ(message->text(),
              QStringLiteral("يوجد حساب بنفس الاسم \"ahmad\" مسجّل مسبقاً.\n\nهل تريد الإضافة على أي حال؟"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("confirmDialogConfirm"))->text(), QStringLiteral("إضافة على أي حال"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("confirmDialogCancel"))->text(), QStringLiteral("إلغاء"));
    saveShot(window(), QStringLiteral("form-account-duplicate-en-light"));
    // Save stays disabled while the question is open, so a second save cannot start behind it.
    // Cancelling must enable it again, or the form could not be saved any more.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("saveAccountButton"))->isEnabled());

    click(find<QPushButton>(QStringLiteral("confirmDialogCancel")));
    flush();
    EXPECT_EQ(db->getAllAccounts().size(), 1u);
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("saveAccountButton"))->isEnabled());
    EXPECT_TRUE(pageOpen());

    // The same form is saved again after the refusal, showing that cancelling left it usable.
    // Confirming adds a second account beside the first, taking the count from 1 to 2, and does
    // not overwrite it.
    click(find<QPushButton>(QStringLiteral("saveAccountButton")));
    click(find<QPushButton>(QStringLiteral("confirmDialogConfirm")));
    flush();
    EXPECT_EQ(db->getAllAccounts().size(), 2u);
    EXPECT_EQ(snackText(), QStringLiteral("Account added successfully"));
}

TEST_F(AccountFormPageTest, EditingAnAccountStoresTheChangedItems)
{
    // The second item is incomplete on purpose: it has no id, no date, and its amount is text.
    // That text counts as 0, so the required total is 150 and not 300.
    auto account = storeAccount(QStringLiteral("سالم"), 150, 0,
                                {{{"id", "7"},
                                  {"taskType", "رسوم"},
                                  {"requiredAmount", 150.0},
                                  {"receivedAmount", 0.0},
                                  {"dueDate", "2025-03-01T00:00:00.000"}},
                                 {{"taskType", "بدون تاريخ"}, {"requiredAmount", "150"}}});
    open(account);
    EXPECT_EQ(find<PageTitle>(QStringLiteral("formTitle"))->title(), QStringLiteral("تعديل الحساب"));
    EXPECT_EQ(nameInput()->text(), QStringLiteral("سالم"));
    // A stored number opens in its shortest form with a decimal part, "150.0", whereas totals are
    // rounded to whole units. A stored zero opens as an empty field.
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("requiredField"))->text(), QStringLiteral("150.0"));
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("receivedField"))->text(), QString());
    EXPECT_EQ(inRow<QPushButton>(0, QStringLiteral("dueDateBox"))->text(), QStringLiteral("01/03/2025"));
    // Amounts held as text open empty; an item without a date asks for one and is not shown as due.
    EXPECT_EQ(inRow<QLineEdit>(1, QStringLiteral("requiredField"))->text(), QString());
    EXPECT_EQ(inRow<QPushButton>(1, QStringLiteral("dueDateBox"))->text(), QStringLiteral("اختر تاريخ الاستحقاق"));
    EXPECT_EQ(shown("totalRequiredValue"), QStringLiteral("150 ريال"));

    type(inRow<QLineEdit>(0, QStringLiteral("receivedField")), QStringLiteral("150"));
    EXPECT_EQ(shown("totalRemainingValue"), QStringLiteral("0 ريال"));
    click(find<QPushButton>(QStringLiteral("saveAccountButton")));
    EXPECT_EQ(snackText(), QStringLiteral("تم تحديث الحساب بنجاح"));
    flush();
    const auto a = stored(QStringLiteral("سالم"));
    EXPECT_DOUBLE_EQ(a->totalPaid, 150);
    EXPECT_EQ(a->items.size(), 2u);
    // This item was stored without an id, so the text id found here was given to it on the way
    // through the form.
    EXPECT_EQ(a->items[1].value("id").type(), Value::Type::String);
    EXPECT_TRUE(a->items[1].value("dueDate").isNull()) << "saved without a date nobody picked";
}

TEST_F(AccountFormPageTest, AViewOnlyWorkspaceKeepsTheFormOpenWithTheRedMessage)
{
    auto account = storeAccount(QStringLiteral("سالم"), 10, 0, {{{"id", "7"}, {"requiredAmount", 10.0}}});
    // Writing is forbidden only after the account is in the store, so that the refusal meets the
    // form's save and not the setup.
    writeRight.allowed = false;
    open(account);
    type(inRow<QLineEdit>(0, QStringLiteral("receivedField")), QStringLiteral("5"));
    click(find<QPushButton>(QStringLiteral("saveAccountButton")));
    EXPECT_EQ(snackText(), QStringLiteral("خطأ: صلاحية عرض فقط — لا يمكن إضافة أو تعديل بيانات هذه المساحة"));
    flush();
    // A refused save must not cost the person their input: the page stays, the typed 5 is still
    // there and Save can be pressed again, while the stored total remains 0.
    EXPECT_TRUE(pageOpen());
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("receivedField"))->text(), QStringLiteral("5"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("saveAccountButton"))->isEnabled());
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("سالم"))->totalPaid, 0);
}

TEST_F(AccountFormPageTest, OpeningAnItemlessAccountStoresItsOneItemAtOnce)
{
    // The account has totals but no items. Opening it builds one item from them, 900 required and
    // 300 received, and stores it even though Save is never clicked.
    auto account = storeAccount(QStringLiteral("قديم"), 900, 300);
    open(account);
    closePage(coveringPages(window()).first()); // leaves without saving
    flush();
    // Restarting before the lookup makes the check depend on what was stored, not on the account
    // object the page was holding.
    restart();
    const auto a = stored(QStringLiteral("قديم"));
    ASSERT_EQ(a->items.size(), 1u);
    EXPECT_EQ(a->items[0].value("requiredAmount"), Value(900.0));
    EXPECT_EQ(a->items[0].value("receivedAmount"), Value(300.0));
}

TEST_F(AccountFormPageTest, NameSuggestionsOpenOnTypingAndCloseOnAPick)
{
    auto c = company(QStringLiteral("Alpha Trading"));
    // Suggestions draw on company names and their workers' names. "alaa" is not offered for "Al",
    // so matching respects case, unlike the duplicate check on saving.
    c->workers = {{{"name", "alaa"}}, {{"name", "Ali"}}};
    db->addCompany(c);
    open();
    auto *list = find<QListWidget>(QStringLiteral("accountNameSuggestions"));
    EXPECT_FALSE(list->isVisible());
    type(nameInput(), QStringLiteral("Al"));
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Ali"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Alpha Trading"));
    EXPECT_EQ(list->height(), 150);
    // Item views take mouse events on their viewport, and visualItemRect is in viewport
    // coordinates, so the click has to be sent there and not to the list itself.
    const QRect r = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(nameInput()->text(), QStringLiteral("Alpha Trading"));
    EXPECT_FALSE(list->isVisible());
    // Clearing first makes "x" the whole text. Nothing matches it, and the list then stays hidden
    // instead of opening empty.
    nameInput()->clear();
    type(nameInput(), QStringLiteral("x"));
    EXPECT_FALSE(list->isVisible());
}

TEST_F(AccountFormPageTest, TheItemsFormATableAbove800PixelsAndCardsAtOrBelow)
{
    open(nullptr, 1200);
    auto *editor = find<RowsEditor>(QStringLiteral("rowsEditor"));
    type(inRow<QLineEdit>(0, QStringLiteral("taskField")), QStringLiteral("kept"));
    // The width is fixed on the editor itself, since its own width decides the layout and not the
    // window's. 801 and 800 test both sides of the limit: 800 still gives cards.
    editor->setFixedWidth(801);
    flush();
    EXPECT_TRUE(editor->isTable());
    EXPECT_TRUE(find<QFrame>(QStringLiteral("itemsTableHeading")));
    editor->setFixedWidth(800);
    flush();
    EXPECT_FALSE(editor->isTable());
    EXPECT_FALSE(find<QFrame>(QStringLiteral("itemsTableHeading")));
    EXPECT_EQ(inRow<QLabel>(0, QStringLiteral("itemTitle"))->text(), QStringLiteral("البند 1"));
    // Switching layout must carry the typed text over; rows rebuilt from the stored account would
    // lose it.
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("taskField"))->text(), QStringLiteral("kept"));
}

TEST_F(AccountFormPageTest, PrintingHandsTheUnsavedFormToThePrinter)
{
    // The folder is declared before the capture, so it is destroyed after it and still exists
    // while the capture is being torn down.
    QTemporaryDir out;
    PrintCapture capture(out.path());
    useLanguage(false);
    open();
    type(nameInput(), QStringLiteral("Ahmad/Co"));
    type(inRow<QLineEdit>(0, QStringLiteral("requiredField")), QStringLiteral("99.6"));
    click(find<QToolButton>(QStringLiteral("formPrintButton")));
    // The file may not be there yet when the click returns, so the test waits for it before asking
    // for the last one.
    ASSERT_TRUE(waitUntil([&] { return !capture.files().isEmpty(); }));
    // A slash would split the file name into a path, so it becomes an underscore there, while the
    // printed text keeps "Ahmad/Co". Day and month are not padded: 15_3_2026.
    EXPECT_EQ(QFileInfo(capture.last()).fileName(), QStringLiteral("Account_Ahmad_Co_15_3_2026.pdf"));
    QFile f(capture.last());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const PdfProbe probe(f.readAll());
    const QString text = squeezed(probe.text());
    EXPECT_TRUE(text.contains(QStringLiteral("Account Holder: Ahmad/Co"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("99 SAR"))); // the screen shows 100, the print cuts
    EXPECT_EQ(shown("totalRequiredValue"), QStringLiteral("100 SAR"));
    EXPECT_TRUE(db->getAllAccounts().empty());
    EXPECT_TRUE(pageOpen());
}

// A print that cannot be made says so in red, in the words of its form, and leaves the form as it was.
TEST_F(AccountFormPageTest, APrintThatFailsSaysWhy)
{
    // The redirect is set through a static call and outlasts this test, so the previous one is
    // kept and put back at the end.
    const PdfPrinter::Redirect previous = PdfPrinter::setRedirect([](const QByteArray &, const QString &) {
        return PdfPrinter::Result{PdfPrinter::Outcome::Failed, QStringLiteral("no printer")};
    });
    struct Case {
        bool daily;
        bool arabic;
        const char *message;
    };
    // The Arabic text is the same for both forms, but the English differs: "Could not create" for
    // the account form and "Failed to create" for the daily one.
    const Case cases[] = {
        {false, true, "تعذر إنشاء ملف الطباعة: no printer"},
        {false, false, "Could not create print file: no printer"},
        {true, true, "تعذر إنشاء ملف الطباعة: no printer"},
        {true, false, "Failed to create print file: no printer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        useLanguage(c.arabic);
        // The two page types are different classes, so one branch is cast to QWidget to give the
        // conditional a common type.
        QWidget *page = c.daily ? static_cast<QWidget *>(openPage<DailyAccountFormPage>(nullptr, 800))
                                : openPage<AccountFormPage>(nullptr, 800);
        type(inRow<QLineEdit>(0, QStringLiteral("taskField")), QStringLiteral("kept"));
        click(find<QToolButton>(QStringLiteral("formPrintButton")));
        EXPECT_TRUE(waitUntil([&] { return snackText() == QString::fromUtf8(c.message); }))
            << snackText().toStdString();
        EXPECT_TRUE(pageOpen());
        EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("taskField"))->text(), QStringLiteral("kept"));
        // The page and the message are both removed before the next case, so lookups by name
        // cannot find the old form and its text cannot be taken for the new result.
        closePage(page);
        flush();
        SnackHost::of(window())->dismissCurrent();
    }
    PdfPrinter::setRedirect(previous);
    EXPECT_TRUE(db->getAllAccounts().empty());
}

// The back button of both account forms: an untouched form closes at once; a changed one asks, stays on
// "إلغاء" with what was typed, and drops it (nothing stored) only on the person's word.
TEST_F(AccountFormPageTest, LeavingAChangedFormAsksFirst)
{
    auto account = storeAccount(QStringLiteral("سالم"), 150, 0, {{{"id", "7"}, {"requiredAmount", 150.0}}});
    auto sheet = storeAccount(QStringLiteral("يومية"), 10, 0, {{{"id", "8"}, {"recipient", 10.0}}});
    // The account is stored as an ordinary one first, so the daily flag has to be set and written
    // back with an update.
    sheet->isDailyAccount = true;
    db->updateAccount(sheet);
    struct Case {
        const char *what;
        // Opening and changing are kept as functions so that they run inside the loop, one form at
        // a time. An empty change marks an untouched form and selects the branch that expects no
        // question.
        std::function<QWidget *()> open;
        std::function<void()> change; // none: left untouched
    };
    const Case cases[] = {
        {"new account, untouched", [this] { return static_cast<QWidget *>(open()); }, {}},
        {"new account, name typed", [this] { return static_cast<QWidget *>(open()); },
         [this] { type(nameInput(), QStringLiteral("مؤسسة الريان")); }},
        {"account, untouched", [&] { return static_cast<QWidget *>(open(account)); }, {}},
        {"account, amount typed", [&] { return static_cast<QWidget *>(open(account)); },
         [this] { type(inRow<QLineEdit>(0, QStringLiteral("receivedField")), QStringLiteral("150")); }},
        {"daily sheet, untouched",
         [&] { return static_cast<QWidget *>(openPage<DailyAccountFormPage>(sheet, 800)); },
         {}},
        {"daily sheet, amount typed",
         [&] { return static_cast<QWidget *>(openPage<DailyAccountFormPage>(sheet, 800)); },
         [this] { type(inRow<QLineEdit>(0, QStringLiteral("expensesField")), QStringLiteral("4")); }},
    };
    const auto before = db->getAllAccounts().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        flush();
        if (c.change)
            c.change();
        click(find<QToolButton>(QStringLiteral("formBackButton")));
        flush();
        if (!c.change) {
            EXPECT_EQ(find<QPushButton>(QStringLiteral("confirmDialogCancel")), nullptr);
            EXPECT_FALSE(pageOpen());
            continue;
        }
        ASSERT_TRUE(find<QPushButton>(QStringLiteral("confirmDialogCancel")));
        saveShot(window(), QStringLiteral("account_form_leave_question"));
        click(find<QPushButton>(QStringLiteral("confirmDialogCancel")));
        // The fade runs on the test clock, which has to be moved by hand; the question must be
        // gone before the back button is clicked again.
        clock().advance(1000); // the question's closing fade
        flush();
        ASSERT_TRUE(pageOpen()) << "staying keeps the form";
        click(find<QToolButton>(QStringLiteral("formBackButton")));
        flush();
        click(find<QPushButton>(QStringLiteral("confirmDialogConfirm")));
        clock().advance(1000);
        flush();
        EXPECT_FALSE(pageOpen());
    }
    // Checked once after all the cases: no account was added by the typed name, and neither the
    // 150 nor the 4 changed a stored paid total.
    EXPECT_EQ(db->getAllAccounts().size(), before);
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("سالم"))->totalPaid, 0);
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("يومية"))->totalPaid, 0);
}

} // namespace
} // namespace orlumo::test
