/*
 * Drives the daily sheet's form as a user would: it types into row fields, clicks buttons and
 * dialogs, and reads back labels, messages and stored accounts. Widgets are found by object name
 * and rows by their position, so renaming an object or reordering rows in the page breaks these
 * tests. The usual path is open(), typing, a click on save, reading the message, then flush(),
 * after which a saved page is gone and a refused one is still there. Other tests cover the colour
 * of the net total, row deletion, conversion on opening and the printed PDF.
 */
#include "accounts_fixture.h"

#include "screens/accounts/daily_account_form_page.h"
#include "support/print_capture.h"
#include "widgets/accounts/account_form_parts.h"
#include "widgets/page_push.h"
#include "widgets/page_title.h"

#include <QCalendarWidget>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orlumo;
using kovra::Value;

namespace orlumo::test {
namespace {

class DailyFormPageTest : public AccountsTest {
protected:
    // A null account opens a new sheet. The width matters because the page lays its rows out by
    // it; the editing test passes 1200 to get the table with its heading.
    DailyAccountFormPage *open(std::shared_ptr<AccountModel> account = nullptr, int width = 800)
    {
        return openPage<DailyAccountFormPage>(std::move(account), width);
    }
};

TEST_F(DailyFormPageTest, ANewSheetIsWrittenAndSavedUnderItsDate)
{
    open();
    EXPECT_EQ(find<PageTitle>(QStringLiteral("formTitle"))->title(), QStringLiteral("إضافة حساب يومي جديد"));
    // The chip pads day and month to two digits, unlike the sheet's stored name: 05/03/2025 on the
    // chip is 5/3/2025 in the name.
    EXPECT_EQ(find<QPushButton>(QStringLiteral("sheetDateChip"))->text(), QStringLiteral("15/03/2026"));
    ASSERT_EQ(rows().size(), 1);
    // A lone row offers no delete button, so a sheet cannot be emptied from here.
    EXPECT_TRUE(findAll<QToolButton>(QStringLiteral("deleteItemButton")).isEmpty());

    type(inRow<QLineEdit>(0, QStringLiteral("taskField")), QStringLiteral("نقل"));
    type(inRow<QLineEdit>(0, QStringLiteral("recipientField")), QStringLiteral("12.5"));
    EXPECT_EQ(shown("totalRecipientValue"), QStringLiteral("12.50 ريال"));
    type(inRow<QLineEdit>(0, QStringLiteral("expensesField")), QStringLiteral("62.5"));
    // The totals follow the typing, before any save: 12.5 - 62.5 = -50.
    EXPECT_EQ(shown("netTotalValue"), QStringLiteral("-50.00 ريال"));
    type(inRow<QPlainTextEdit>(0, QStringLiteral("notesField")), QStringLiteral("نقد"));

    click(find<QPushButton>(QStringLiteral("sheetDateChip")));
    auto *calendar = find<QCalendarWidget>(QStringLiteral("calendarPicker"));
    ASSERT_TRUE(calendar);
    calendar->setSelectedDate(QDate(2025, 3, 5));
    click(find<QPushButton>(QStringLiteral("calendarOk")));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("sheetDateChip"))->text(), QStringLiteral("05/03/2025"));

    click(find<QPushButton>(QStringLiteral("saveAccountButton")));
    // The message is read before flush(), because the page is gone afterwards.
    EXPECT_EQ(snackText(), QStringLiteral("تم إضافة الحساب اليومي بنجاح"));
    flush();
    EXPECT_FALSE(pageOpen());
    const auto sheet = stored(QStringLiteral("حساب يومي - 5/3/2025"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->isDailyAccount, std::optional<bool>(true));
    EXPECT_DOUBLE_EQ(sheet->totalDue, 12.5);
    EXPECT_DOUBLE_EQ(sheet->totalPaid, 62.5);
    EXPECT_EQ(sheet->dueDate, at(2025, 3, 5));
    ASSERT_EQ(sheet->items.size(), 1u);
    // The texts typed in the widgets must arrive in the stored row under the model's own keys.
    EXPECT_EQ(sheet->items[0].value("notes"), Value("نقد"));
    EXPECT_EQ(sheet->items[0].value("taskType"), Value("نقل"));
}

TEST_F(DailyFormPageTest, TheNetTotalIsGreenUnlessNegative)
{
    struct Case {
        const char *received;
        const char *expenses;
        const char *net;
        QColor colour;
    };
    // The middle case is the boundary: a net of exactly 0 still counts as green.
    const Case cases[] = {
        {"100", "150", "-50.00 ريال", FormInk::red},
        {"100", "100", "0.00 ريال", FormInk::green},
        {"100", "0.5", "99.50 ريال", FormInk::green},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.net);
        // The results come back in the order in which the labels are listed, so totals[2] is the
        // net.
        const auto totals = totalsAfterTyping<DailyAccountFormPage>(
            QStringLiteral("recipientField"), c.received, QStringLiteral("expensesField"), c.expenses,
            {QStringLiteral("totalRecipientValue"), QStringLiteral("totalExpensesValue"),
             QStringLiteral("netTotalValue")});
        EXPECT_EQ(totals[2].text, QString::fromUtf8(c.net));
        EXPECT_TRUE(sameColour(totals[2].ink, c.colour)) << totals[2].ink.name().toStdString();
        // The two sums keep their own colours whatever the sign of the net.
        EXPECT_TRUE(sameColour(totals[0].ink, FormInk::green));
        EXPECT_TRUE(sameColour(totals[1].ink, FormInk::blue));
    }
}

TEST_F(DailyFormPageTest, DeletingARowAsksFirst)
{
    useLanguage(false);
    open();
    // A second row is needed before there is a delete button to click.
    click(find<QPushButton>(QStringLiteral("addItemButton")));
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(inRow<QLabel>(1, QStringLiteral("itemTitle"))->text(), QStringLiteral("Item 2"));
    // The rows get different entries in different fields, so it can be told afterwards which of
    // them was removed.
    type(inRow<QLineEdit>(0, QStringLiteral("taskField")), QStringLiteral("first"));
    type(inRow<QLineEdit>(1, QStringLiteral("recipientField")), QStringLiteral("40"));

    click(inRow<QToolButton>(0, QStringLiteral("deleteItemButton")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Delete confirmation"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDialogMessage"))->text(),
              QStringLiteral("Are you sure you want to delete this row?\nThis action cannot be undone."));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("confirmDialogCancel"))->text(), QStringLiteral("Cancel"));
    // Cancelling must leave both rows in place.
    click(find<QPushButton>(QStringLiteral("confirmDialogCancel")));
    flush();
    ASSERT_EQ(rows().size(), 2);

    click(inRow<QToolButton>(0, QStringLiteral("deleteItemButton")));
    click(find<QPushButton>(QStringLiteral("confirmDialogConfirm")));
    flush();
    ASSERT_EQ(rows().size(), 1);
    // The remaining row keeps its own entry and is the only one: no delete button.
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("recipientField"))->text(), QStringLiteral("40"));
    // The surviving row moves from position 1 to 0 and its title is renumbered from Item 2 to Item
    // 1.
    EXPECT_EQ(inRow<QLabel>(0, QStringLiteral("itemTitle"))->text(), QStringLiteral("Item 1"));
    EXPECT_TRUE(findAll<QToolButton>(QStringLiteral("deleteItemButton")).isEmpty());
    // The removed row held a task name and no amount, so the total stays at 40.
    EXPECT_EQ(shown("totalRecipientValue"), QStringLiteral("40.00 SAR"));
}

TEST_F(DailyFormPageTest, EditingKeepsFractionsUntilTheFieldIsTouched)
{
    // The second row tests intake through the page: it has no id, and its amount is text, which
    // counts as 0. The total is therefore 12.75 and not 52.75.
    auto sheet = storeAccount(QStringLiteral("حساب يومي - 1/3/2026"), 12.75, 0,
                              {{{"id", "a"}, {"taskType", "x"}, {"recipient", 12.75}, {"expenses", 0.0}, {"notes", ""}},
                               {{"taskType", "y"}, {"recipient", "40"}}},
                              true, QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    open(sheet, 1200);
    EXPECT_EQ(find<PageTitle>(QStringLiteral("formTitle"))->title(), QStringLiteral("تعديل حساب يومي"));
    EXPECT_TRUE(find<QFrame>(QStringLiteral("itemsTableHeading")));
    // The field shows the amount without its fraction, while the total below is still taken from
    // the full 12.75.
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("recipientField"))->text(), QStringLiteral("12"));
    EXPECT_EQ(inRow<QLineEdit>(1, QStringLiteral("recipientField"))->text(), QString());
    EXPECT_EQ(shown("totalRecipientValue"), QStringLiteral("12.75 ريال"));
    // The edit goes into another row on purpose. If saving read back the shown "12" of the
    // untouched field, totalDue would fall from 12.75 to 12.
    type(inRow<QLineEdit>(1, QStringLiteral("expensesField")), QStringLiteral("2"));
    click(find<QPushButton>(QStringLiteral("saveAccountButton")));
    EXPECT_EQ(snackText(), QStringLiteral("تم تحديث الحساب اليومي بنجاح"));
    flush();
    EXPECT_DOUBLE_EQ(sheet->totalDue, 12.75);
    EXPECT_DOUBLE_EQ(sheet->totalPaid, 2);
    EXPECT_EQ(sheet->items[0].value("recipient"), Value(12.75));
    // The row that was stored without an id has one after the save.
    EXPECT_FALSE(sheet->items[1].value("id").toString().isEmpty());
    // No day was picked, so the sheet keeps its 8 o'clock.
    EXPECT_EQ(sheet->dueDate, at(2026, 3, 1, 8));
}

TEST_F(DailyFormPageTest, AViewOnlyWorkspaceKeepsTheSheetOpenWithTheRedMessage)
{
    useLanguage(false);
    // The form still opens and takes text without the right to write; the refusal comes with the
    // save.
    writeRight.allowed = false;
    open();
    type(inRow<QLineEdit>(0, QStringLiteral("recipientField")), QStringLiteral("5"));
    click(find<QPushButton>(QStringLiteral("saveAccountButton")));
    // The opening words follow the chosen language, while the reason is passed on in Arabic even
    // in the English form.
    EXPECT_EQ(snackText(),
              QStringLiteral("Error saving account: صلاحية عرض فقط — لا يمكن إضافة أو تعديل بيانات هذه المساحة"));
    flush();
    // The page must stay open with the typed 5, so that the entry is not lost with the refused
    // save.
    EXPECT_TRUE(pageOpen());
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("recipientField"))->text(), QStringLiteral("5"));
    EXPECT_TRUE(db->getAllAccounts().empty());
}

TEST_F(DailyFormPageTest, ASheetWithoutRowsIsStoredWithItsFirstRowOnOpening)
{
    auto sheet = storeAccount(QStringLiteral("حساب يومي - 1/3/2026"), 500, 120, {}, true);
    open(sheet);
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("recipientField"))->text(), QStringLiteral("500"));
    EXPECT_EQ(inRow<QLineEdit>(0, QStringLiteral("expensesField"))->text(), QStringLiteral("120"));
    // Nothing was saved by hand. Finding the row after restart() shows that opening the sheet
    // wrote it to the store and did not just fill the form.
    restart();
    const auto again = stored(QStringLiteral("حساب يومي - 1/3/2026"));
    ASSERT_EQ(again->items.size(), 1u);
    EXPECT_EQ(again->items[0].value("recipient"), Value(500.0));
}

TEST_F(DailyFormPageTest, PrintingOffersTheNameOfTheSheetDate)
{
    // Declared before the capture, so the directory is removed after the capture is destroyed.
    QTemporaryDir out;
    PrintCapture capture(out.path());
    auto sheet = storeAccount(QStringLiteral("حساب يومي - 1/2/2024"), 10, 0,
                              {{{"id", "1"}, {"taskType", "رسوم"}, {"recipient", 10.0}}}, true,
                              QDateTime(QDate(2024, 2, 1), QTime(9, 0)));
    open(sheet);
    click(find<QToolButton>(QStringLiteral("formPrintButton")));
    // The file is not there as soon as the click returns, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !capture.files().isEmpty(); }));
    EXPECT_EQ(QFileInfo(capture.last()).fileName(), QStringLiteral("حساب_يومي_1_2_2024.pdf"));
    QFile f(capture.last());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const PdfProbe probe(f.readAll());
    // The print carries two dates: that of the sheet, and the test's current day, 15/3/2026.
    EXPECT_TRUE(probe.text().contains(QStringLiteral("1/2/2024")));
    EXPECT_TRUE(probe.text().contains(QStringLiteral("15/3/2026")));
    EXPECT_TRUE(probe.fonts().contains(QStringLiteral("Amiri")));
}

} // namespace
} // namespace orlumo::test
