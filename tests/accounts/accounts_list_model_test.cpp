/*
 * Checks the list behind the accounts section: what loading changes in the store, how accounts are
 * ordered, split and searched, and the figures shown for each one. Most tests store accounts
 * through the fixture, call load on an AccountsListModel and compare names or fields. The accounts
 * a test holds are the objects the store works on, so changes made by load are read from them
 * directly. Where load could write, queue.calls is emptied just before it, so that what remains
 * was caused by load. Badge, due date and payment checks call static functions and need no load.
 */
#include "accounts_fixture.h"

#include "state/accounts_list_model.h"
#include "utils/record_dates.h"

using namespace orlumo;
using kovra::Value;

namespace orlumo::test {
namespace {

class AccountsListTest : public AccountsTest {
protected:
    QStringList names(const AccountList &list) const
    {
        // Plain names in list order let one comparison check both which accounts are there and how
        // they are sorted.
        QStringList out;
        for (const auto &a : list)
            out << a->name;
        return out;
    }
};

TEST_F(AccountsListTest, LoadingConvertsItemlessCustomerAccountsAndStampsTheOneItemOnes)
{
    // Four kinds meet here: a customer account without items, one whose single item has an empty
    // task, one whose item has a task, and a daily sheet without items. The first gets an item
    // made from its totals and due date, the second only has to be stored again, and the last two
    // stay as they are.
    auto old =
        storeAccount(QStringLiteral("old"), 900, 300, {}, std::nullopt, QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    auto single = storeAccount(QStringLiteral("single"), 5, 0, {{{"id", "1"}, {"taskType", ""}}});
    auto named = storeAccount(QStringLiteral("named"), 5, 0, {{{"id", "2"}, {"taskType", "x"}}});
    auto sheet = storeAccount(QStringLiteral("sheet"), 5, 0, {}, true);
    // All start from the same old time, so a new stamp shows exactly which ones load has stored.
    for (const auto &a : {old, single, named, sheet}) {
        a->lastModified = at(2026, 1, 1);
        db->updateAccount(a);
    }
    // Storing the accounts above has queued calls of its own, which would spoil the count of 2
    // below.
    queue.calls.clear();

    // A fixed clock makes the expected stamp known, and it lies later than the January dates, so
    // the two stamped accounts move to the front.
    clock().setNow(QDateTime(QDate(2026, 3, 15), QTime(11, 0)));
    AccountsListModel list;
    list.load(*db);

    ASSERT_EQ(old->items.size(), 1u);
    const Value::Map &item = old->items.front();
    EXPECT_EQ(item.value("id"), Value("#0")) << "the made item is known by its place, as on every machine";
    EXPECT_EQ(item.value("taskType"), Value(""));
    EXPECT_EQ(item.value("requiredAmount"), Value(900.0));
    EXPECT_EQ(item.value("receivedAmount"), Value(300.0));
    EXPECT_EQ(item.value("dueDate").toDateTime(), at(2026, 2, 1));
    EXPECT_TRUE(sheet->items.empty());

    // The converted account and the other one-item account with an empty task are stored with now.
    EXPECT_EQ(old->lastModified, nowDateTime());
    EXPECT_EQ(single->lastModified, nowDateTime());
    EXPECT_EQ(named->lastModified, at(2026, 1, 1));
    EXPECT_EQ(queue.calls.size(), 2u);
    // Both carry the same stamp, so their order between themselves is not checked; sorting the two
    // names takes it out.
    QStringList newest = names(list.accounts()).mid(0, 2);
    newest.sort();
    EXPECT_EQ(newest, (QStringList{QStringLiteral("old"), QStringLiteral("single")}));

    // Nothing left to convert: nothing is stored.
    queue.calls.clear();
    // The converted account now has one item with an empty task itself, and must still not be
    // stamped and stored again at each load.
    list.load(*db);
    EXPECT_TRUE(queue.calls.empty());
}

TEST_F(AccountsListTest, LoadingLeavesAStandInForUnreadableBytesAsReadAndUnqueued)
{
    // The unreadable record has to be in place before open reads that box. It then appears as the
    // first account, ahead of the one stored below.
    storeUnreadableAccount("accounts_u1");
    open("u1");
    settings().setBool("sync_enabled", true);
    storeAccount(QStringLiteral("plain"), 10, 0);
    queue.calls.clear();

    AccountsListModel list;
    list.load(*db);
    ASSERT_EQ(queue.calls.size(), 1u); // the readable item-less account only
    EXPECT_EQ(queue.calls[0].data.value("name"), Value("plain"));
    const auto standIn = db->getAllAccounts().at(0);
    EXPECT_TRUE(standIn->isReadFallback());
    EXPECT_TRUE(standIn->items.empty());

    restart(); // its bytes were not written over
    EXPECT_TRUE(db->getAllAccounts().at(0)->isReadFallback());
    EXPECT_EQ(db->getAllAccounts().at(1)->items.size(), 1u);
}

TEST_F(AccountsListTest, NewestChangeFirstAndTheTabsLists)
{
    const struct {
        const char *name;
        int day;
        bool daily;
    } rows[] = {{"a", 3, false}, {"b", 9, true}, {"c", 5, false}, {"d", 1, true}};
    for (const auto &r : rows) {
        // The item has a task, so load has no reason to stamp these accounts and the days set here
        // decide the order.
        auto a = storeAccount(QString::fromUtf8(r.name), 1, 0, {{{"id", "1"}, {"taskType", "t"}}},
                              r.daily ? std::optional<bool>(true) : std::nullopt);
        a->lastModified = at(2026, 3, r.day);
        db->updateAccount(a);
    }
    AccountsListModel list;
    list.load(*db);
    // Days 9, 5, 3 and 1 give b, c, a, d. The two lists below keep this order, with an unset daily
    // flag counting as a customer account and an empty search matching all sheets.
    EXPECT_EQ(names(list.accounts()), (QStringList{"b", "c", "a", "d"}));
    EXPECT_EQ(names(list.customerAccounts()), (QStringList{"c", "a"}));
    EXPECT_EQ(names(list.dailyAccounts(QString())), (QStringList{"b", "d"}));
}

TEST_F(AccountsListTest, DailySearchLooksAtNameDateAndAmounts)
{
    auto sheet = [&](const char *name, QDate date, double due, double paid) {
        return storeAccount(QString::fromUtf8(name), due, paid, {{{"id", "1"}}}, true, QDateTime(date, QTime(9, 0)));
    };
    sheet("حساب يومي - 7/3/2025", QDate(2025, 3, 7), 1500, 0);
    sheet("Daily account - 20/3/2025", QDate(2025, 3, 20), 12.5, 2);
    sheet("Daily account - 2/4/2025", QDate(2025, 4, 2), 80, 30);
    AccountsListModel list;
    list.load(*db);
    // Dates are searched as year/month/day, a form the names do not contain, so "2025/3/7" can
    // only match the date. Amounts carry a decimal, so 1500 is found as "1500.0", and the
    // difference between due and paid is searched as well.
    const struct {
        const char *search;
        QStringList found;
    } cases[] = {
        {"2025/3", {"حساب يومي - 7/3/2025", "Daily account - 20/3/2025"}},
        {"2025/3/7", {"حساب يومي - 7/3/2025"}},
        {".5", {"Daily account - 20/3/2025"}},
        {"1500.0", {"حساب يومي - 7/3/2025"}},
        {"10.5", {"Daily account - 20/3/2025"}}, // 12.5 - 2
        {"50.0", {"Daily account - 2/4/2025"}},  // 80 - 30
        {"DAILY", {"Daily account - 20/3/2025", "Daily account - 2/4/2025"}},
        {"2025 ", {}}, // not trimmed
        {"nothing", {}},
    };
    for (const auto &c : cases) {
        QStringList found = names(list.dailyAccounts(QString::fromUtf8(c.search)));
        // The order of the sheets is not the point here, so both sides are sorted before they are
        // compared.
        found.sort();
        QStringList expected = c.found;
        expected.sort();
        EXPECT_EQ(found, expected) << c.search;
    }
}

TEST_F(AccountsListTest, DuplicateBadgeByTrimmedLowerCasedName)
{
    auto a = storeAccount(QStringLiteral("Ahmad "), 1, 0);
    auto b = storeAccount(QStringLiteral("ahmad"), 1, 0);
    auto c = storeAccount(QStringLiteral("سالم"), 1, 0);
    // "Ahmad " and "ahmad" become equal once trimmed and lower-cased. The next check leaves out b,
    // and a loses its badge: only the list passed in counts, not what is stored.
    EXPECT_EQ(AccountsListModel::duplicateFlags({a, b, c}), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(AccountsListModel::duplicateFlags({a, c}), (std::vector<bool>{false, false}));
    // The same stored account twice is still one account.
    EXPECT_EQ(AccountsListModel::duplicateFlags({a, a}), (std::vector<bool>{false, false}));
}

// An account not stored yet has no key: it is known by itself, apart from any stored namesake.
TEST_F(AccountsListTest, DuplicateBadgeTellsAccountsWithoutKeysApart)
{
    auto stored = storeAccount(QStringLiteral("Ahmad"), 1, 0);
    auto loose = std::make_shared<AccountModel>();
    // Neither this account nor the next is added to the store, and the blank and the capitals
    // still give the name "ahmad".
    loose->name = QStringLiteral(" AHMAD");
    auto other = std::make_shared<AccountModel>();
    other->name = QStringLiteral("ahmad");
    // The flag asks for another account with the same name, not for another entry. A repeated
    // account stays unmarked until a different namesake joins, and then both of its entries are
    // marked, as in the last case.
    const struct {
        const char *what;
        AccountList list;
        std::vector<bool> flags;
    } cases[] = {
        {"two without keys", {loose, other}, {true, true}},
        {"one without a key twice", {loose, loose}, {false, false}},
        {"stored and not stored", {stored, loose}, {true, true}},
        {"stored twice, then one more", {stored, stored, other}, {true, true, true}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AccountsListModel::duplicateFlags(c.list), c.flags) << c.what;
}

// The search reads the sheets of the latest load, not those it first searched.
TEST_F(AccountsListTest, ASearchAfterAReloadSeesTheChangedSheets)
{
    auto sheet = storeAccount(QStringLiteral("Cash"), 1500, 0, {{{"id", "1"}}}, true);
    storeAccount(QStringLiteral("Other"), 70, 0, {{{"id", "1"}}}, true);
    AccountsListModel list;
    list.load(*db);
    // This search has to come before the change: search texts kept from it would show up as stale
    // results after the second load.
    EXPECT_EQ(names(list.dailyAccounts(QStringLiteral("1500.0"))), QStringList{"Cash"});
    sheet->totalDue = 2750;
    sheet->name = QStringLiteral("Till");
    db->updateAccount(sheet);
    list.load(*db);
    EXPECT_TRUE(list.dailyAccounts(QStringLiteral("1500.0")).empty());
    EXPECT_EQ(names(list.dailyAccounts(QStringLiteral("2750.0"))), QStringList{"Till"});
    EXPECT_EQ(names(list.dailyAccounts(QStringLiteral("till"))), QStringList{"Till"});
}

TEST_F(AccountsListTest, RemainingDaysAndStatus)
{
    const kovra::DateTime now = at(2026, 3, 15, 10);
    // An hour in microseconds, 3,600,000,000. That does not fit a 32-bit int, so the product
    // starts from a long long.
    const qint64 hour = 3600LL * 1000 * 1000;
    auto plus = [&](qint64 hours) { return kovra::DateTime(now.microsecondsSinceEpoch() + hours * hour, false); };
    // Days are counted from date to date, not in spans of 24 hours. From 10:00 on 15 March, 12
    // hours back is 22:00 on the 14th, so -1; 7 days and 13 hours ahead is 23:00 on the 22nd, so
    // 7, and one hour more is the 23rd, so 8. Below 0 is overdue, 0 to 7 is soon, and 8 is later.
    const struct {
        qint64 hours;
        qint64 days;
        AccountsListModel::Status status;
    } cases[] = {
        // Calendar days at 10:00: due this morning is today, due last night is overdue.
        {-10, 0, AccountsListModel::Status::Soon},
        {-12, -1, AccountsListModel::Status::Overdue},
        {-25, -1, AccountsListModel::Status::Overdue},
        {7 * 24 + 13, 7, AccountsListModel::Status::Soon},
        {7 * 24 + 14, 8, AccountsListModel::Status::Later},
        {8 * 24, 8, AccountsListModel::Status::Later},
        {0, 0, AccountsListModel::Status::Soon},
    };
    for (const auto &c : cases) {
        const qint64 days = AccountsListModel::remainingDays(plus(c.hours), now);
        EXPECT_EQ(days, c.days) << c.hours;
        EXPECT_EQ(AccountsListModel::status(days), c.status) << c.hours;
    }
}

TEST_F(AccountsListTest, PaymentShare)
{
    // The share is held between 0 and 100: 150 of 100 gives 100 and -5 gives 0. With nothing due
    // it is 0, so there is no division by zero. The text rounds to a whole number, so 99.5 already
    // reads "100%" and 0.4 reads "0%".
    const struct {
        double due, paid, percent;
        const char *text;
    } cases[] = {
        {0, 50, 0, "0%"},         {100, 150, 100, "100%"},   {200, 50, 25, "25%"}, {200, -5, 0, "0%"},
        {3, 2, 200.0 / 3, "67%"}, {1000, 995, 99.5, "100%"}, {1000, 4, 0.4, "0%"},
    };
    for (const auto &c : cases) {
        AccountModel a;
        a.totalDue = c.due;
        a.totalPaid = c.paid;
        EXPECT_DOUBLE_EQ(AccountsListModel::paidPercent(a), c.percent) << c.due << " " << c.paid;
        EXPECT_EQ(AccountsListModel::percentText(AccountsListModel::paidPercent(a)), QString::fromUtf8(c.text));
    }
}

} // namespace
} // namespace orlumo::test
