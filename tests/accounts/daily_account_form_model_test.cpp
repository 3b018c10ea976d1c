/*
 * Checks the model behind the daily sheet's form without building a page. Stored rows pass through
 * acceptItem() into a fixed five-key shape, field texts change the rows, and the totals are summed
 * from those rows. save() then writes the totals, the date and a name made from that date into the
 * account the model was opened on, so the tests read results through the same shared pointer or
 * look them up in the store by name. The later tests cover date picking, sheets without rows, a
 * refused save and print file names.
 */
#include "accounts_fixture.h"

#include "state/daily_account_form_model.h"
#include "utils/account_formats.h"
#include "utils/record_dates.h"

using namespace orlumo;
using kovra::Value;

namespace orlumo::test {
namespace {

class DailyFormModelTest : public AccountsTest {};

TEST_F(DailyFormModelTest, StoredRowsAreTakenOverByTheirRules)
{
    // keepsId picks the id check: a stored id must come back as the same text, while a missing one
    // must be filled with something non-empty whose value is left open.
    const struct {
        const char *what;
        Value::Map stored;
        bool keepsId;
        QString task, notes;
        double recipient, expenses;
    } cases[] = {
        {"a whole row",
         {{"id", "5"}, {"taskType", "نقل"}, {"recipient", 12.75}, {"expenses", qint64(3)}, {"notes", "ok"}},
         true,
         QStringLiteral("نقل"),
         QStringLiteral("ok"),
         12.75,
         3},
        {"amounts as text count as 0; no id gets one",
         {{"recipient", "40"}, {"expenses", Value()}, {"notes", qint64(9)}},
         false,
         QString(),
         QStringLiteral("9"),
         0,
         0},
        {"a customer item's keys are not carried",
         {{"id", qint64(8)}, {"requiredAmount", 100.0}, {"receivedAmount", 10.0}, {"dueDate", "2025-01-01"}},
         true,
         QString(),
         QString(),
         0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Value::Map row = DailyAccountFormModel::acceptItem(c.stored);
        // The order of the keys counts as well as their number. The customer row goes in with four
        // keys and comes out with five: id 8 stays, the three customer keys go, and both amounts
        // are 0.
        ASSERT_EQ(row.size(), 5);
        EXPECT_EQ(row.keyAt(0), Value("id"));
        EXPECT_EQ(row.keyAt(4), Value("notes"));
        if (c.keepsId)
            EXPECT_EQ(row.value("id").toString(), valueText(c.stored.value("id")).value());
        else
            EXPECT_FALSE(row.value("id").toString().isEmpty());
        EXPECT_EQ(row.value("taskType").toString(), c.task);
        EXPECT_EQ(row.value("notes").toString(), c.notes);
        EXPECT_EQ(row.value("recipient"), Value(c.recipient));
        EXPECT_EQ(row.value("expenses"), Value(c.expenses));
    }
}

TEST_F(DailyFormModelTest, SheetArithmeticAndFieldTexts)
{
    DailyAccountFormModel f(nullptr);
    // A model opened on nullptr already has one row, so two additions give rows 0 to 2.
    f.addItem();
    f.addItem();
    f.setRecipientText(0, QStringLiteral("100.75"));
    f.setRecipientText(1, QStringLiteral("50"));
    // Arabic-Indic digits count as 0 here, so the sum is 100.75 + 50 + 0 = 150.75. Spaces around a
    // number do no harm: " 150 " adds 150 to 30.5. The net is 150.75 - 180.5 = -29.75.
    f.setRecipientText(2, QStringLiteral("١٢"));
    f.setExpensesText(0, QStringLiteral("30.5"));
    f.setExpensesText(2, QStringLiteral(" 150 "));
    EXPECT_DOUBLE_EQ(f.totalRecipient(), 150.75);
    EXPECT_DOUBLE_EQ(f.totalExpenses(), 180.5);
    EXPECT_DOUBLE_EQ(f.total(), -29.75);

    // The field text drops the fraction towards zero, so -3.5 shows as -3 and not -4. Zero and a
    // null value both leave the field empty.
    EXPECT_EQ(DailyAccountFormModel::amountFieldText(Value(12.75)), QStringLiteral("12"));
    EXPECT_EQ(DailyAccountFormModel::amountFieldText(Value(-3.5)), QStringLiteral("-3"));
    EXPECT_EQ(DailyAccountFormModel::amountFieldText(Value(0.0)), QString());
    EXPECT_EQ(DailyAccountFormModel::amountFieldText(Value()), QString());
}

TEST_F(DailyFormModelTest, SavingNamesTheSheetByItsDateInTheLanguageOfTheMoment)
{
    DailyAccountFormModel f(nullptr);
    EXPECT_EQ(f.sheetDate(), nowDateTime());
    f.pickDay(QDate(2025, 3, 5));
    EXPECT_EQ(f.sheetDate(), at(2025, 3, 5));
    f.setRecipientText(0, QStringLiteral("12.75"));
    f.setExpensesText(0, QStringLiteral("2"));

    ASSERT_EQ(f.save(*db, true).kind, AccountSaveResult::Kind::Saved);
    // The name carries day and month without leading zeros, and its language comes from the flag
    // given to save().
    const auto sheet = stored(QStringLiteral("حساب يومي - 5/3/2025"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->isDailyAccount, std::optional<bool>(true));
    // The received sum is stored as totalDue and the spent sum as totalPaid; the net is not what
    // goes into either.
    EXPECT_DOUBLE_EQ(sheet->totalDue, 12.75);
    EXPECT_DOUBLE_EQ(sheet->totalPaid, 2);
    EXPECT_EQ(sheet->dueDate, at(2025, 3, 5));
    EXPECT_EQ(sheet->lastModified, nowDateTime());

    // A second sheet of the same day is saved too, under the same name; English renames on edit.
    DailyAccountFormModel second(nullptr);
    second.pickDay(QDate(2025, 3, 5));
    EXPECT_EQ(second.save(*db, true).kind, AccountSaveResult::Kind::Saved);
    EXPECT_EQ(db->getAllAccounts().size(), 2u);
    // The model works on the very account it was given, so the new name is visible through sheet
    // without reading the store again.
    DailyAccountFormModel edit(sheet);
    EXPECT_EQ(edit.save(*db, false).kind, AccountSaveResult::Kind::Saved);
    EXPECT_EQ(sheet->name, QStringLiteral("Daily account - 5/3/2025"));
    EXPECT_DOUBLE_EQ(sheet->totalDue, 12.75); // the untouched field keeps the stored fraction
}

TEST_F(DailyFormModelTest, PickingTheSheetsOwnDayKeepsItsTime)
{
    auto sheet =
        storeAccount(QStringLiteral("s"), 0, 0, {{{"id", "1"}}}, true, QDateTime(QDate(2025, 3, 5), QTime(14, 20)));
    DailyAccountFormModel f(sheet);
    f.pickDay(QDate(2025, 3, 5));
    EXPECT_EQ(f.sheetDate(), at(2025, 3, 5, 14, 20));
    // Another day does not inherit the 14:20 of the old one.
    f.pickDay(QDate(2025, 3, 6));
    EXPECT_EQ(f.sheetDate(), at(2025, 3, 6));
}

TEST_F(DailyFormModelTest, ASheetWithoutRowsOpensWithOneRowOfItsTotals)
{
    auto sheet = storeAccount(QStringLiteral("حساب يومي - 1/3/2026"), 500, 200, {}, true);
    DailyAccountFormModel f(sheet);
    ASSERT_TRUE(f.convertedOnOpening());
    ASSERT_EQ(f.count(), 1);
    EXPECT_EQ(f.item(0).value("recipient"), Value(500.0));
    // The spent total is kept in the row, so saving the sheet does not lose it.
    EXPECT_EQ(f.item(0).value("expenses"), Value(200.0));
    // The converted row is already in the account before save() is called. save() then sums the
    // rows again, and because the row holds 200 as expenses, totalPaid stays 200.
    EXPECT_EQ(sheet->items, f.items());
    ASSERT_EQ(f.save(*db, true).kind, AccountSaveResult::Kind::Saved);
    EXPECT_DOUBLE_EQ(sheet->totalPaid, 200);
}

TEST_F(DailyFormModelTest, AViewOnlyWorkspaceRefusesTheSave)
{
    auto sheet = storeAccount(QStringLiteral("s"), 10, 0, {{{"id", "1"}, {"recipient", 10.0}}}, true);
    // Switched off after the sheet is stored, so the refusal met below is that of f.save().
    writeRight.allowed = false;
    DailyAccountFormModel f(sheet);
    f.setRecipientText(0, QStringLiteral("99"));
    const AccountSaveResult r = f.save(*db, true);
    EXPECT_EQ(r.kind, AccountSaveResult::Kind::Failed);
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("صلاحية عرض فقط")));
    // A refused save leaves the shared account as it was: the name is not replaced by a dated one
    // and totalDue stays 10, not the typed 99.
    EXPECT_EQ(sheet->name, QStringLiteral("s"));
    EXPECT_DOUBLE_EQ(sheet->totalDue, 10);
}

TEST_F(DailyFormModelTest, PrintFileNameFollowsTheSheetDate)
{
    // Underscores stand where the sheet's name has slashes, since a slash would separate
    // directories in a path.
    EXPECT_EQ(DailyAccountFormModel::printFileName(QDate(2025, 3, 5), false),
              QStringLiteral("daily_account_5_3_2025.pdf"));
    EXPECT_EQ(DailyAccountFormModel::printFileName(QDate(2024, 2, 1), true), QStringLiteral("حساب_يومي_1_2_2024.pdf"));
}

} // namespace
} // namespace orlumo::test
