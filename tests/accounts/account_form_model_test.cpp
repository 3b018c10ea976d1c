/*
 * Exercises the account form from opening through typing to saving, against the fixture's
 * database. A test stores what it needs, builds a form over an account or over none, edits it, and
 * runs the asynchronous save through the save helper, which turns it into a plain result. What was
 * written is then read back by name, in some tests after a restart, so that stored data is checked
 * and not only objects in memory. The fixture's clock, write permission and prompts list are
 * shared by the steps of a test, so they have to be set, or counted on, in order.
 */
#include "accounts_fixture.h"

#include "state/account_form_model.h"
#include "utils/account_formats.h"
#include "utils/record_dates.h"

#include <QCoro/QCoroTask>

using namespace orlumo;
using kovra::Value;

namespace orlumo::test {
namespace {

// Adds to the shared account fixture a way to build forms and to save them synchronously. prompts
// grows with each duplicate question and is not cleared between saves, so a test with several
// saves counts them all.
class AccountFormModelTest : public AccountsTest {
protected:
    // Without an account the form is for a new one; with one, it edits that same shared object,
    // which is why tests can look at their own pointer after a save.
    std::shared_ptr<AccountFormModel> form(std::shared_ptr<AccountModel> account = nullptr,
                                           std::vector<std::shared_ptr<Company>> companies = {})
    {
        return std::make_shared<AccountFormModel>(std::move(account), companies);
    }

    // Runs a save to its end; prompts records what the duplicate question was asked about.
    AccountSaveResult save(const std::shared_ptr<AccountFormModel> &f, bool addAnyway = false)
    {
        // Stays empty unless the coroutine below reaches its end. Nothing waits between starting
        // it and the check, so a save still suspended at that point fails the expectation.
        std::optional<AccountSaveResult> result;
        auto prompt = [this, addAnyway](QString storedName) -> QCoro::Task<bool> {
            return answer(this, storedName, addAnyway);
        };
        // The lambda captures nothing and takes all it needs as parameters: those are copied into
        // the coroutine's frame, while captures would live in a temporary closure that is gone
        // after this statement. The pointer to result is valid as long as the save ends before
        // this function returns.
        [](std::shared_ptr<AccountFormModel> f, DatabaseService *db, AccountFormModel::DuplicatePrompt p,
           std::optional<AccountSaveResult> *out) -> QCoro::Task<> {
            QCoro::Task<AccountSaveResult> saving = AccountFormModel::save(f, *db, p);
            *out = co_await saving;
        }(f, db.get(), prompt, &result);
        EXPECT_TRUE(result.has_value());
        // The default result keeps a failed expectation from becoming an access to an empty
        // optional.
        return result.value_or(AccountSaveResult{});
    }
    // A static coroutine with its inputs as parameters, so that its frame holds its own copies and
    // does not depend on the prompt lambda that called it.
    static QCoro::Task<bool> answer(AccountFormModelTest *self, QString storedName, bool addAnyway)
    {
        self->prompts << storedName;
        co_return addAnyway;
    }
    QStringList prompts;
};

// Runs stored maps of mixed quality through acceptItem, which has to give a complete item whatever
// the types or gaps of its input.
TEST_F(AccountFormModelTest, StoredItemsAreTakenOverByTheirRules)
{
    const kovra::DateTime march1 = at(2025, 3, 1);
    struct Case {
        const char *what;
        Value::Map stored;
        Value id; // null: a new id
        QString task;
        double required, received;
        std::optional<kovra::DateTime> due; // none: the item stays without one
    };
    const Case cases[] = {
        {"a whole item",
         {{"id", "17"},
          {"taskType", "تجديد"},
          {"requiredAmount", 150.5},
          {"receivedAmount", qint64(50)},
          {"dueDate", march1}},
         "17",
         QStringLiteral("تجديد"),
         150.5,
         50,
         march1},
        {"a numeric id and due date as ISO text",
         {{"id", qint64(42)}, {"dueDate", "2025-03-01T00:00:00.000"}},
         "42",
         QString(),
         0,
         0,
         march1},
        {"amounts as text, a flag and null count as 0",
         {{"id", ""}, {"taskType", Value()}, {"requiredAmount", "150"}, {"receivedAmount", true}},
         Value(),
         QString(),
         0,
         0,
         std::nullopt},
        {"an unreadable date stays unset",
         {{"taskType", qint64(7)}, {"requiredAmount", Value()}, {"dueDate", "soon"}},
         Value(),
         QStringLiteral("7"),
         0,
         0,
         std::nullopt},
        {"the keys of a daily row are not carried",
         {{"id", "x"}, {"recipient", 40.0}, {"expenses", 3.0}, {"notes", "n"}},
         "x",
         QString(),
         0,
         0,
         std::nullopt},
    };
    for (const Case &c : cases) {
        const Value::Map item = AccountFormModel::acceptItem(c.stored);
        SCOPED_TRACE(c.what);
        // Five keys come out of every case: absent ones are filled in and foreign ones dropped, so
        // the daily row's recipient, expenses and notes do not get through. Asserted first because
        // keyAt(4) below needs five entries.
        ASSERT_EQ(item.size(), 5);
        // The order of the keys is part of the result too: id first, dueDate last.
        EXPECT_EQ(item.keyAt(0), Value("id"));
        EXPECT_EQ(item.keyAt(4), Value("dueDate"));
        // A generated id cannot be known beforehand, so only its presence is checked. This covers
        // both an empty stored id and a missing one.
        if (c.id.isNull())
            EXPECT_FALSE(item.value("id").toString().isEmpty());
        else
            EXPECT_EQ(item.value("id"), c.id);
        EXPECT_EQ(item.value("taskType").toString(), c.task);
        // Amounts are compared as double values, so the stored integer 50 has to equal 50.0 and
        // the text "150" has to come out as 0.0.
        EXPECT_EQ(item.value("requiredAmount"), Value(c.required));
        EXPECT_EQ(item.value("receivedAmount"), Value(c.received));
        if (c.due)
            EXPECT_EQ(item.value("dueDate").toDateTime(), *c.due);
        else
            EXPECT_TRUE(item.value("dueDate").isNull());
    }
}

// Totals are recomputed from the field texts, where text that is no usable number counts as 0 and
// does not stop the sum.
TEST_F(AccountFormModelTest, TotalsFollowEveryKeystroke)
{
    auto f = form();
    ASSERT_EQ(f->count(), 1);
    // A new form has a single item; the second is needed before index 1 can be written.
    f->addItem();
    f->setRequiredText(0, QStringLiteral("100.5"));
    f->setRequiredText(1, QStringLiteral(" 12.5 "));
    f->setReceivedText(0, QStringLiteral("12,5"));
    f->setReceivedText(1, QStringLiteral("-50"));
    // Required is 100.5 + 12.5 = 113, the blanks around 12.5 being ignored. Received is 0 - 50 =
    // -50, since "12,5" with a comma is not read as a number while a negative amount is. Remaining
    // is 113 - (-50) = 163.
    EXPECT_DOUBLE_EQ(f->totalRequired(), 113);
    EXPECT_DOUBLE_EQ(f->totalReceived(), -50);
    EXPECT_DOUBLE_EQ(f->totalRemaining(), 163);
    f->setReceivedText(0, QStringLiteral("nan"));
    // 1e400 is beyond the range of a double, so the second item falls back to 0 and only 100.5 is
    // left.
    f->setRequiredText(1, QStringLiteral("1e400"));
    EXPECT_DOUBLE_EQ(f->totalRequired(), 100.5);

    // The text a field opens with: a whole amount keeps one decimal, while zero, negative amounts
    // and values that are not numbers leave the field empty.
    EXPECT_EQ(AccountFormModel::amountFieldText(Value(150.0)), QStringLiteral("150.0"));
    EXPECT_EQ(AccountFormModel::amountFieldText(Value(99.5)), QStringLiteral("99.5"));
    EXPECT_EQ(AccountFormModel::amountFieldText(Value(0.0)), QString());
    EXPECT_EQ(AccountFormModel::amountFieldText(Value(-20.0)), QString());
    EXPECT_EQ(AccountFormModel::amountFieldText(Value("150")), QString());
}

// Follows a new account from the form's fields to the stored record and through a restart.
TEST_F(AccountFormModelTest, SaveMapsTheFormOntoANewAccount)
{
    auto f = form();
    f->name = QStringLiteral("  مؤسسة النور  ");
    f->setTaskType(0, QStringLiteral("رخصة"));
    f->setRequiredText(0, QStringLiteral("300"));
    f->setReceivedText(0, QStringLiteral("120.25"));
    f->addItem();
    f->setDueDate(1, at(2026, 5, 1));
    f->setRequiredText(1, QStringLiteral("50"));

    // Set before the save because the save stamps the account with the clock's time, which the due
    // date and lastModified checks below rely on.
    clock().setNow(QDateTime(QDate(2026, 3, 16), QTime(8, 30)));
    const AccountSaveResult r = save(f);
    ASSERT_EQ(r.kind, AccountSaveResult::Kind::Saved) << r.error.toStdString();
    // Looked up without the blanks typed around the name, so this also proves that the name is
    // trimmed on saving.
    const auto a = stored(QStringLiteral("مؤسسة النور"));
    ASSERT_TRUE(a);
    // The totals are sums over the items: 300 + 50 = 350 required, and 120.25 received with
    // nothing typed for the second item.
    EXPECT_DOUBLE_EQ(a->totalDue, 350);
    EXPECT_DOUBLE_EQ(a->totalPaid, 120.25);
    // The first item has no due date, so the account is due at the time of saving.
    EXPECT_EQ(a->dueDate, at(2026, 3, 16, 8, 30));
    EXPECT_EQ(a->lastModified, at(2026, 3, 16, 8, 30));
    EXPECT_EQ(a->items, f->items());
    EXPECT_TRUE(a->documents.empty());
    // A new account leaves the daily flag unset, which is distinct from false.
    EXPECT_FALSE(a->isDailyAccount.has_value());
    EXPECT_FALSE(a->recordId.isEmpty());
    EXPECT_TRUE(prompts.isEmpty());

    // Restart: the items come back as they were written, the date still a date.
    restart();
    // Read again from the reopened database; the earlier pointer would only show the object from
    // before the restart.
    const auto again = stored(QStringLiteral("مؤسسة النور"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->items.at(1).value("dueDate").isDateTime());
    EXPECT_TRUE(again->items.at(0).value("dueDate").isNull());
}

// The second item is due more than a year earlier, yet the account takes the date of item 0. The
// time passed to applyTo does not show up either, as it is for a first item without a date.
TEST_F(AccountFormModelTest, TheFirstItemGivesTheDueDateNotTheEarliest)
{
    auto f = form();
    f->name = QStringLiteral("A");
    f->setDueDate(0, at(2026, 5, 1));
    f->addItem();
    f->setDueDate(1, at(2025, 1, 1));
    AccountModel a;
    f->applyTo(a, at(2026, 3, 15, 10));
    EXPECT_EQ(a.dueDate, at(2026, 5, 1));
}

// The check looks at the name as typed, so an empty one is refused while three blanks pass;
// trimming comes only when the account is written.
TEST_F(AccountFormModelTest, NameRulesBeforeSaving)
{
    auto f = form();
    EXPECT_EQ(f->check(), AccountFormModel::Problem::NameRequired);
    f->name = QStringLiteral("   ");
    EXPECT_EQ(f->check(), AccountFormModel::Problem::None);
    EXPECT_EQ(save(f).kind, AccountSaveResult::Kind::Saved);
    // Asserted, not expected, because front() on an empty list would be undefined.
    ASSERT_EQ(db->getAllAccounts().size(), 1u);
    EXPECT_EQ(db->getAllAccounts().front()->name, QString()); // blanks only: stored as an empty name
}

// A name counts as used regardless of surrounding blanks and Latin letter case, and the answer to
// the prompt decides between Cancelled and a further account.
TEST_F(AccountFormModelTest, ASecondAccountUnderAUsedNameNeedsTheUsersWord)
{
    storeAccount(QStringLiteral("ahmad"), 10, 0);
    storeAccount(QStringLiteral("حساب يومي - 5/3/2025"), 10, 0, {}, true);

    auto f = form();
    f->name = QStringLiteral("  Ahmad ");
    EXPECT_EQ(save(f, false).kind, AccountSaveResult::Kind::Cancelled);
    // The question names the account as it is stored, "ahmad", not as the person typed it.
    EXPECT_EQ(prompts, QStringList{QStringLiteral("ahmad")});
    EXPECT_EQ(db->getAllAccounts().size(), 2u);

    // The cancelled form can be saved again as it is; with a yes the count goes from 2 to 3, both
    // accounts keeping their names.
    EXPECT_EQ(save(f, true).kind, AccountSaveResult::Kind::Saved);
    EXPECT_EQ(db->getAllAccounts().size(), 3u);

    // Daily sheets are searched too; Arabic names match only exactly.
    auto daily = form();
    daily->name = QStringLiteral("حساب يومي - 5/3/2025");
    EXPECT_EQ(save(daily, false).kind, AccountSaveResult::Kind::Cancelled);
    // Two questions for the Ahmad form and one for the daily sheet, as the list runs on through
    // the whole test.
    EXPECT_EQ(prompts.size(), 3);
}

// An edit may take a name already in use without a question, and must leave alone what the form
// does not show, here the documents and the daily flag.
TEST_F(AccountFormModelTest, EditingKeepsDocumentsAndRenamesWithoutAsking)
{
    storeAccount(QStringLiteral("other"), 1, 0, {{{"id", "1"}, {"taskType", "x"}}});
    auto account = storeAccount(QStringLiteral("mine"), 100, 40, {{{"id", "9"}, {"requiredAmount", 100.0}}});
    Document contract;
    contract.name = QStringLiteral("عقد");
    contract.number = QStringLiteral("77");
    account->documents.push_back(contract);
    account->isDailyAccount = false;
    db->updateAccount(account);

    auto f = form(account);
    EXPECT_TRUE(f->isEditMode());
    // The account already has an item, so opening it needs no conversion from totals.
    EXPECT_FALSE(f->convertedOnOpening());
    f->name = QStringLiteral("other");
    f->setReceivedText(0, QStringLiteral("100"));
    EXPECT_EQ(save(f).kind, AccountSaveResult::Kind::Saved);
    EXPECT_TRUE(prompts.isEmpty());
    // Checked on the test's own pointer: the save updates the very object the form was opened on
    // and adds no second record.
    EXPECT_EQ(account->name, QStringLiteral("other"));
    EXPECT_DOUBLE_EQ(account->totalPaid, 100);
    EXPECT_EQ(account->documents.size(), 1u);
    // An explicit false has to survive as false and not fall back to unset.
    EXPECT_EQ(account->isDailyAccount, std::optional<bool>(false));
    EXPECT_EQ(db->getAllAccounts().size(), 2u);
}

// The form stays open while a pull writes another device's save into the stored account (as the sync's
// upsert does, in place). The save writes only what the person changed, item by item; where both changed
// one item's field, the other device's save reached the store first and stands, and the person's value
// is handed back as a clash.
TEST_F(AccountFormModelTest, ASaveWritesOnlyItsOwnChangesOverAVersionPulledMeanwhile)
{
    struct Case {
        const char *what;
        bool renameHere;  // the person renames the account in the form
        bool receiveHere; // the person types a received amount
        bool itemsThere;  // the other device changed the items
        QStringList clashes;
    };
    const Case cases[] = {
        {"other fields", true, false, true, {}},
        {"same field", false, true, true, {QStringLiteral("items")}},
        {"nothing pulled", true, true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so each has a name of its own to be found by.
        const QString name = QStringLiteral("حساب ") + QString::fromLatin1(c.what);
        auto account =
            storeAccount(name, 100, 40, {{{"id", "9"}, {"requiredAmount", 100.0}, {"receivedAmount", 40.0}}});
        // Opened before the pull, so the form's starting point is the old version, with 40
        // received; the save has to tell the person's changes from that base.
        auto f = form(account);
        if (c.itemsThere) {
            // A copy, so that the stored account stays unchanged until the upsert brings the new
            // version in.
            auto pulled = std::make_shared<AccountModel>(*account);
            pulled->items = {Value::Map{{"id", "9"}, {"requiredAmount", 100.0}, {"receivedAmount", 70.0}},
                             Value::Map{{"id", "10"}, {"requiredAmount", 50.0}, {"receivedAmount", 0.0}}};
            pulled->totalDue = 150;
            pulled->totalPaid = 70;
            // A higher row version marks the copy as newer than the account the form was opened
            // on.
            pulled->rowVersion = account->rowVersion + 1;
            db->upsertAccountFromSync(pulled);
        }
        if (c.renameHere)
            f->name = name + QStringLiteral(" المعدّل");
        if (c.receiveHere)
            f->setReceivedText(0, QStringLiteral("100"));
        const AccountSaveResult r = save(f);
        ASSERT_EQ(r.kind, AccountSaveResult::Kind::Saved);
        QStringList clashed;
        for (const FieldClash &clash : r.clashes)
            clashed << clash.field;
        // Sorted so that the comparison does not depend on the order in which clashes are
        // reported.
        clashed.sort();
        EXPECT_EQ(clashed, c.clashes);
        const auto now = stored(c.renameHere ? name + QStringLiteral(" المعدّل") : name);
        ASSERT_TRUE(now);
        // The rename and the pulled items touch different fields, so both are kept and no clash
        // arises.
        if (c.itemsThere && !c.receiveHere) {
            EXPECT_EQ(now->items.size(), 2u) << "the pulled items stand";
            EXPECT_DOUBLE_EQ(now->totalPaid, 70);
        } else if (c.itemsThere) {
            // Both sides changed the received amount of item 9 from 40: the pull to 70, the person
            // to 100. 70 stays, 100 comes back in the clash, and item 10 brings the total due to
            // 100 + 50 = 150.
            EXPECT_EQ(now->items.size(), 2u) << "the item added there stands beside the person's";
            EXPECT_DOUBLE_EQ(now->totalPaid, 70) << "the received amount saved first stands";
            EXPECT_DOUBLE_EQ(now->totalDue, 150);
            ASSERT_EQ(r.clashes.size(), 1u);
            // The path leads from the item's id to the field, so a clash points at one value
            // inside the list and not at the list as a whole.
            EXPECT_EQ(r.clashes[0].path, (QStringList{"9", "receivedAmount"}));
            EXPECT_EQ(r.clashes[0].replaced, Value(100.0));
        } else {
            EXPECT_EQ(now->items.size(), 1u) << "the person's items stand, with their totals";
            EXPECT_DOUBLE_EQ(now->totalPaid, 100);
            EXPECT_DOUBLE_EQ(now->totalDue, 100);
        }
    }
}

// A refused save has to leave no trace, neither in the object the form was opened on nor in the
// database.
TEST_F(AccountFormModelTest, AViewOnlyWorkspaceRefusesAndTheStoredAccountStaysAsItWas)
{
    auto account = storeAccount(QStringLiteral("mine"), 100, 40, {{{"id", "9"}, {"requiredAmount", 100.0}}});
    // Withdrawn only after the account is stored, so the setup itself is not subject to the
    // refusal.
    writeRight.allowed = false;

    auto edit = form(account);
    edit->setRequiredText(0, QStringLiteral("999"));
    const AccountSaveResult r = save(edit);
    EXPECT_EQ(r.kind, AccountSaveResult::Kind::Failed);
    EXPECT_EQ(r.error, QStringLiteral("صلاحية عرض فقط — لا يمكن إضافة أو تعديل بيانات هذه المساحة"));
    // The object in memory is checked as well as the stored one: applying the 999 before finding
    // out that writing is refused would show up here.
    EXPECT_DOUBLE_EQ(account->totalDue, 100);
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("mine"))->totalDue, 100);

    auto fresh = form();
    fresh->name = QStringLiteral("new");
    EXPECT_EQ(save(fresh).kind, AccountSaveResult::Kind::Failed);
    EXPECT_EQ(db->getAllAccounts().size(), 1u);
}

// An account that has only totals gets one item made from them on opening, so that 900 required
// and 300 received are not lost once totals are summed from items.
TEST_F(AccountFormModelTest, AnItemlessAccountOpensWithOneItemFromItsTotals)
{
    auto account = storeAccount(QStringLiteral("old"), 900, 300);
    auto f = form(account);
    ASSERT_TRUE(f->convertedOnOpening());
    ASSERT_EQ(f->count(), 1);
    const Value::Map &item = f->item(0);
    EXPECT_FALSE(item.value("id").toString().isEmpty());
    EXPECT_EQ(item.value("taskType"), Value(""));
    EXPECT_EQ(item.value("requiredAmount"), Value(900.0));
    EXPECT_EQ(item.value("receivedAmount"), Value(300.0));
    EXPECT_EQ(item.value("dueDate").toDateTime(), account->dueDate);
    // The conversion is written into the account object at opening, before any save, so form and
    // account start out with equal items.
    EXPECT_EQ(account->items, f->items());
}

TEST_F(AccountFormModelTest, AStandInForUnreadableBytesOpensUnconvertedAndIsNotSaved)
{
    // Put in place before open, so that the database meets the unreadable record while loading.
    storeUnreadableAccount("accounts_u1");
    open("u1");
    const auto standIn = db->getAllAccounts().at(0);
    ASSERT_TRUE(standIn->isReadFallback());
    auto f = form(standIn);
    EXPECT_FALSE(f->convertedOnOpening());
    EXPECT_TRUE(standIn->items.empty());
    f->name = QStringLiteral("typed over");
    const AccountSaveResult result = save(f);
    EXPECT_EQ(result.kind, AccountSaveResult::Kind::Failed);
    EXPECT_EQ(result.error, DatabaseService::kUnreadableRecord);
    restart();
    EXPECT_TRUE(db->getAllAccounts().at(0)->isReadFallback());
}

// Suggestions merge company names and worker names into one sorted list without repeats.
TEST_F(AccountFormModelTest, NameSuggestionsFromCompaniesAndWorkers)
{
    auto c1 = company(QStringLiteral("شركة الأمل"));
    // Covers a null, an empty and a missing name beside usable ones; together with the nameless
    // company they leave a single empty entry in the list.
    c1->workers = {{{"name", "Ali"}}, {{"name", Value()}}, {{"name", ""}}, {{"iqama", "1"}}, {{"name", "alia"}}};
    auto c2 = company(QStringLiteral("Alpha"));
    c2->workers = {{{"name", "Ali"}}, {{"name", qint64(12)}}};
    auto c3 = company(QString());
    const QStringList names = AccountFormModel::namesFrom({c1, c2, c3});
    // Ali, present in both companies, is listed once, and the number 12 becomes text. The order is
    // by character code: digits, capitals, small letters, then Arabic.
    EXPECT_EQ(names, (QStringList{QString(), QStringLiteral("12"), QStringLiteral("Ali"), QStringLiteral("Alpha"),
                                  QStringLiteral("alia"), QStringLiteral("شركة الأمل")}));

    auto f = form(nullptr, {c1, c2, c3});
    EXPECT_FALSE(f->suggestionsOpen());
    f->nameEdited(QStringLiteral("Al"));
    EXPECT_TRUE(f->suggestionsOpen());
    // Letter case matters in the filter: "Al" finds Ali and Alpha but not alia.
    EXPECT_EQ(f->filteredNames(), (QStringList{QStringLiteral("Ali"), QStringLiteral("Alpha")}));
    // The typed text is not trimmed here, so the trailing blank alone keeps "al " from finding
    // alia.
    f->nameEdited(QStringLiteral("al "));
    EXPECT_FALSE(f->suggestionsOpen()); // no match: nothing to show
    f->nameEdited(QString());
    // An empty field filters nothing out, yet the list stays closed, so open state and matches
    // have to be checked separately.
    EXPECT_FALSE(f->suggestionsOpen());
    EXPECT_EQ(f->filteredNames(), names);
    f->nameEdited(QStringLiteral("Al"));
    f->pickSuggestion(QStringLiteral("Alpha"));
    EXPECT_EQ(f->name, QStringLiteral("Alpha"));
    EXPECT_FALSE(f->suggestionsOpen());
}

// Day and month carry no leading zero, the flag picks the Arabic or English prefix, and an empty
// name leaves two underscores in a row.
TEST_F(AccountFormModelTest, PrintFileNameKeepsTheNameButNoPathInIt)
{
    const QDate d(2025, 3, 5);
    EXPECT_EQ(AccountFormModel::printFileName(QStringLiteral("Ahmad"), d, false),
              QStringLiteral("Account_Ahmad_5_3_2025.pdf"));
    EXPECT_EQ(AccountFormModel::printFileName(QString(), d, false), QStringLiteral("Account__5_3_2025.pdf"));
    EXPECT_EQ(AccountFormModel::printFileName(QStringLiteral("أحمد"), d, true),
              QStringLiteral("حساب_أحمد_5_3_2025.pdf"));
    // Slash, backslash and line break each become an underscore, so the name cannot lead into
    // another folder. The %1 has to come through literally and not be taken for a placeholder when
    // the name is put together.
    EXPECT_EQ(AccountFormModel::printFileName(QStringLiteral("../x/y\\z\n%1"), d, false),
              QStringLiteral("Account_.._x_y_z_%1_5_3_2025.pdf"));
}

} // namespace
} // namespace orlumo::test
