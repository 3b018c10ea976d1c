/*
 * Checks how company and account records become the due-date centre's lists. collectDueItems()
 * turns licences, permits and worker documents into items with calendar days left, keeps those
 * from today to 90 days ahead and sorts them by day, with texts in the language it is given.
 * DueCentreState holds such a collection and narrows it by period and search text, with marked
 * entries moved to the end. Marks are ids kept in the settings, so they outlive a centre, while
 * edits of records show only after loadDueItems() runs again. The fixture's clock stands at 10:00,
 * on which the expected day counts rest.
 */
#include "state/due_centre_state.h"
#include "state/due_items.h"
#include "tasks_fixture.h"
#include "utils/text.h"
#include "utils/whole_days.h"

#include <cmath>
#include <limits>

using namespace orlumo;
using kovra::Value;
using orlumo::test::TasksTest;

namespace {

QStringList names(const std::vector<DueItem> &items)
{
    QStringList out;
    for (const DueItem &i : items)
        out << i.name;
    return out;
}

// The centre hands out a selection, not a vector; turning it into items first lets both kinds
// share one comparison.
QStringList names(const DueSelection &items)
{
    return names(items.toVector());
}

QStringList names(const std::vector<std::shared_ptr<AccountModel>> &accounts)
{
    QStringList out;
    for (const auto &a : accounts)
        out << a->name;
    return out;
}

} // namespace

class DueItemsTest : public TasksTest {};

TEST_F(DueItemsTest, DaysAreCalendarDaysNotPeriodsOf24Hours)
{
    // Seen at 10:00: midnight is 14 hours ahead and 10 hours back.
    const qint64 minute = 60000;
    // The time of day moves the limits: 90 days and 13 hours ends at 23:00 of day 90, one hour
    // more is midnight of day 91. Backwards, 34 hours reaches the midnight that began yesterday,
    // still -1, and a minute more is -2. 7 days and 20 hours is 06:00 on day 8.
    const struct {
        qint64 offset;
        qint64 days;
    } cases[] = {
        {90 * day, 90},
        {90 * day + 13 * hour, 90},
        {90 * day + 14 * hour, 91},
        {-10 * hour, 0},
        {13 * hour + 59 * minute, 0},
        {14 * hour, 1},
        {23 * hour + 59 * minute, 1},
        {-10 * hour - minute, -1},
        {-24 * hour, -1},
        {-34 * hour, -1},
        {-34 * hour - minute, -2},
        {7 * day + 20 * hour, 8},
    };
    for (const auto &c : cases) {
        // Offsets are in milliseconds and the constructor takes microseconds, hence the factor
        // 1000. The false marks the date as not UTC.
        const kovra::DateTime date((now().millisecondsSinceEpoch() + c.offset) * 1000, false);
        EXPECT_EQ(daysUntil(date, now()), c.days) << c.offset;
    }
}

TEST_F(DueItemsTest, ListsEntriesWithinNinetyWholeDaysOnly)
{
    // 90 days and 23 hours is 09:00 on day 91 and so falls out, while 10 hours ago is today's
    // midnight and stays as 0. 30 hours ago is 04:00 yesterday, day -1, and is left out. The last
    // four hold no readable date: such entries are skipped and do not disturb the others.
    addCompany("Nour", {licence("in 90 days", "1", isoIn(90 * day)),
                        licence("in 90 days 23 hours", "1", isoIn(90 * day + 23 * hour)),
                        licence("in 91 days", "2", isoIn(91 * day)), licence("10 hours ago", "3", isoIn(-10 * hour)),
                        licence("30 hours ago", "4", isoIn(-30 * hour)),
                        // collected at 10:00: tomorrow's date alone is 14 hours away, and still tomorrow
                        licence("tomorrow", "5", QStringLiteral("2026-03-16")), licence("empty", "6", QString("")),
                        licence("garbage", "7", QStringLiteral("soon")), licence("missing", "8", Value()),
                        licence("a number", "9", Value(20260316))});
    const auto items = collectDueItems(db->getAllCompanies(), now(), true);
    ASSERT_EQ(names(items), QStringList({"10 hours ago", "tomorrow", "in 90 days"}));
    EXPECT_EQ(items[0].daysLeft, 0);
    EXPECT_EQ(items[1].daysLeft, 1);
    EXPECT_EQ(items[2].daysLeft, 90);
}

TEST_F(DueItemsTest, WorkersGiveResidencePermitsThenTheirDocuments)
{
    // The second document has its date under "expiry" where workerDoc() writes "expiryDate"; both
    // keys must be read. The third lies beyond the 90 days.
    Value docs = Value::List{Value(workerDoc("Passport", "P1", isoIn(20 * day))),
                             Value(Value::Map{{"name", "Licence"}, {"number", "L1"}, {"expiry", isoIn(5 * day)}}),
                             Value(workerDoc("Old", "O1", isoIn(200 * day)))};
    // Ali's documents field holds a text instead of a list. That gives no documents, but his
    // permit must still be listed.
    addCompany("Nour", {},
               {worker("Salem", "2001", isoIn(30 * day), docs),
                worker("Ali", "2002", isoIn(10 * day), Value(QStringLiteral("not a list")))});
    auto archived = addCompany("Closed", {licence("CR", "9", isoIn(day))});
    archived->isArchived = true;
    db->updateCompany(archived);

    // The archived company is asked for as well, so it is the collection itself that has to leave
    // out its licence due in one day.
    const auto items = collectDueItems(db->getAllCompanies(true), now(), false);
    // Days decide first, 5, 10, 20 and 30, so permits and documents come out mixed; the order of
    // the records shows only among entries of one day.
    ASSERT_EQ(names(items), QStringList({"Salem - Licence", "Ali", "Salem - Passport", "Salem"}));
    EXPECT_EQ(items[0].type, DueItem::workerDocument);
    EXPECT_EQ(items[0].number, "L1");
    EXPECT_EQ(items[0].icon, DueIcon::Description);
    EXPECT_EQ(items[1].type, DueItem::workerIqama);
    EXPECT_EQ(items[1].number, "2002");
    EXPECT_EQ(items[1].icon, DueIcon::CreditCard);
    EXPECT_EQ(items[1].category, "worker");
    EXPECT_EQ(items[3].company, "Nour");
}

TEST_F(DueItemsTest, ItemsOfStoredWorkersHoldOnlyTheirOwnTexts)
{
    // Read back from its file, a company's texts share one buffer; an item's name made from a worker's
    // name once took a buffer as large as all of them, 150 MB for an office of 10,000 companies.
    MapList workers;
    // Each permit is 400 days away and falls out, while the documents lie 0 to 79 days ahead. That
    // leaves one item per worker, 300 in all, each with a name joined from two texts.
    for (int w = 0; w < 300; ++w) {
        const QString name = QStringLiteral("عامل رقم %1 من عمال المؤسسة").arg(w);
        workers.push_back(worker(name, QString::number(2000000000 + w), isoIn(400 * day),
                                 Value::List{Value(workerDoc(QStringLiteral("جواز سفر"), "P" + QString::number(w),
                                                             isoIn((w % 80) * day)))}));
    }
    addCompany("Nour", {}, std::move(workers));
    // Without the reopen the names would be the separate strings made above, and the shared buffer
    // would not come into play.
    reopen();

    const auto items = collectDueItems(db->getAllCompanies(), now(), true);
    ASSERT_EQ(items.size(), 300u);
    for (const DueItem &item : items) {
        ASSERT_TRUE(item.name.endsWith(QStringLiteral(" - جواز سفر"))) << item.name.toStdString();
        // A name that had taken over the shared buffer would have room for far more than its own
        // letters; 8 spare characters allow for ordinary rounding.
        EXPECT_LE(item.name.capacity(), item.name.size() + 8) << item.name.toStdString();
    }
}

TEST_F(DueItemsTest, EntriesOfOneDayKeepTheirCollectionOrder)
{
    // Entries are collected company by company, licences before workers, and the sort must be
    // stable. Day 0 gives b, d and "f - g", day 5 gives a, c and f, day 90 gives e.
    addCompany("Nour",
               {licence("a", "1", isoIn(5 * day)), licence("b", "2", isoIn(0)), licence("c", "3", isoIn(5 * day))});
    addCompany("Salem", {licence("d", "4", isoIn(0)), licence("e", "5", isoIn(90 * day))},
               {worker("f", "6", isoIn(5 * day), Value::List{Value(workerDoc("g", "7", isoIn(0)))})});
    EXPECT_EQ(names(collectDueItems(db->getAllCompanies(), now(), true)),
              QStringList({"b", "d", "f - g", "a", "c", "f", "e"}));
}

// The list keeps its entries compact and makes each item when it is shown: every field must come
// out as the record gave it, in the language of the collection.
TEST_F(DueItemsTest, EachItemShowsWhatItsRecordHeld)
{
    // This date is stored as a date value marked UTC, where the others are ISO texts. The mark
    // must survive the file and the collection, so isUtc() is expected for the licence alone.
    Value::Map dated = licence("Baladi licence", "L-7",
                               Value(kovra::DateTime((now().millisecondsSinceEpoch() + 3 * day) * 1000, true)));
    Value docs = Value::List{Value(workerDoc("Passport", "P-9", isoIn(2 * day)))};
    const auto company =
        addCompany("Nour Trading", {dated}, {worker("Salem - Ali", "2400000001", isoIn(day + hour), docs)});
    reopen(); // texts read back from the file, as an office's are

    // Expected dates are read from the reopened record, so they are compared with what the file
    // gave back and not with what was put in.
    const auto expiryOf = [&](const Value &v) { return *readStoredDate(v); };
    const Value::Map worker0 = stored(company)->workers[0];
    // Rows stand in the order of the days left, 1, 2 and 3, because they are matched with the
    // items by index. The worker's label is his whole name even though it holds " - ", and it is
    // empty for a company document.
    const struct {
        const char *type;
        const char *name;
        const char *number;
        kovra::DateTime expiry;
        qint64 days;
        const char *docType;
        DueIcon icon;
        const char *category;
        const char *workerLabel;
    } cases[] = {
        {"worker_iqama", "Salem - Ali", "2400000001", expiryOf(worker0.value("expiry")), 1, "", DueIcon::CreditCard,
         "worker", "Salem - Ali"},
        {"worker_document", "Salem - Ali - Passport", "P-9",
         expiryOf(worker0.value("documents").toList()[0].toMap().value("expiryDate")), 2, "", DueIcon::Description,
         "worker", "Salem - Ali"},
        {"company_document", "Baladi licence", "L-7", expiryOf(stored(company)->companyData[0].value("expiry")), 3,
         "License", DueIcon::VerifiedUser, "company", ""},
    };
    const auto items = collectDueItems(db->getAllCompanies(), now(), false);
    // Has to stop the test on a mismatch, since the loop indexes the table by item.
    ASSERT_EQ(items.size(), std::size(cases));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto &c = cases[i];
        const DueItem &item = items[i];
        EXPECT_EQ(item.type, c.type) << i;
        EXPECT_EQ(item.name, c.name) << i;
        EXPECT_EQ(item.number, c.number) << i;
        EXPECT_EQ(item.expiry, c.expiry) << i;
        EXPECT_EQ(item.expiry.isUtc(), c.expiry.isUtc()) << i;
        EXPECT_EQ(item.expiry.isUtc(), i == 2) << i;
        EXPECT_EQ(item.daysLeft, c.days) << i;
        EXPECT_EQ(item.company, "Nour Trading") << i;
        EXPECT_EQ(item.companyKey, company->key()) << i;
        EXPECT_EQ(item.docType, c.docType) << i;
        EXPECT_EQ(item.icon, c.icon) << i;
        EXPECT_EQ(item.category, c.category) << i;
        EXPECT_EQ(item.workerLabel, c.workerLabel) << i;
    }
}

TEST_F(DueItemsTest, LicenceKindsByKeywordRowByRow)
{
    // Keywords are tried row by row and the first hit decides, in either language and whatever the
    // case. "Escrow" contains "cr", so it counts as a register although "licence" follows, and
    // "Licence certificate" is a licence because that row comes before the certificate's. A name
    // without a keyword, or an empty one, gets the general kind.
    const struct {
        const char *name;
        const char *arabic;
        const char *english;
        DueIcon icon;
    } cases[] = {
        {"السجل التجاري", "السجل التجاري", "Commercial Register", DueIcon::Business},
        {"Municipal LICENSE", "رخصة", "License", DueIcon::VerifiedUser},
        {"رخصة بلدية", "رخصة", "License", DueIcon::VerifiedUser},
        {"Zakat certificate", "شهادة", "Certificate", DueIcon::School},
        {"تأمين طبي", "تأمين", "Insurance", DueIcon::Security},
        // "cr" anywhere wins over a later row's keyword
        {"Escrow licence", "السجل التجاري", "Commercial Register", DueIcon::Business},
        {"Licence certificate", "رخصة", "License", DueIcon::VerifiedUser},
        {"Baladi", "وثيقة", "Document", DueIcon::Assignment},
        {"", "وثيقة", "Document", DueIcon::Assignment},
    };
    // The flag chooses only the wording of the kind; the keywords are sought in both languages
    // either way.
    for (const auto &c : cases) {
        const LicenceKind ar = classifyLicence(QString::fromUtf8(c.name), true);
        const LicenceKind en = classifyLicence(QString::fromUtf8(c.name), false);
        EXPECT_EQ(ar.docType, QString::fromUtf8(c.arabic)) << c.name;
        EXPECT_EQ(en.docType, QString::fromUtf8(c.english)) << c.name;
        EXPECT_EQ(ar.icon, c.icon) << c.name;
    }
}

TEST_F(DueItemsTest, FallbackTextsFollowTheLanguageOfTheCollection)
{
    Value::Map nameless = licence(QString(), "1", isoIn(day));
    // With the key gone altogether, the number needs a fallback text too, not only the name.
    nameless.remove(QStringLiteral("number"));
    Value docs = Value::List{Value(workerDoc(QString(), "D1", isoIn(2 * day)))};
    const auto company = addCompany("Nour", {nameless}, {worker(QString(), "2001", isoIn(3 * day), docs)});
    const QString key = company->key()->toText();

    // The same records are collected twice with different texts, so fallbacks belong to the
    // collection and are not written into the record.
    const auto ar = collectDueItems(db->getAllCompanies(), now(), true);
    ASSERT_EQ(names(ar), QStringList({"وثيقة غير محددة", "عامل غير محدد - وثيقة", "عامل غير محدد"}));
    EXPECT_EQ(ar[0].number, "غير محدد");
    EXPECT_EQ(ar[0].docType, "وثيقة");
    const auto en = collectDueItems(db->getAllCompanies(), now(), false);
    ASSERT_EQ(names(en), QStringList({"Unspecified Document", "Unspecified Worker - Document", "Unspecified Worker"}));
    EXPECT_EQ(en[0].number, "Unspecified");
    // So a mark made in one language does not carry over to the other.
    EXPECT_EQ(dueItemId(ar[0]), key + "_وثيقة غير محددة");
    EXPECT_EQ(dueItemId(en[0]), key + "_Unspecified Document");
}

TEST_F(DueItemsTest, IdsOfEntriesAndAccounts)
{
    Value docs = Value::List{Value(workerDoc("Passport - copy", "P", isoIn(day)))};
    const auto company = addCompany("Nour", {licence("CR", "1", isoIn(day))},
                                    {worker("Ali - Hassan", "1", isoIn(day), docs), worker("Salem", "2", isoIn(day))});
    const QString key = company->key()->toText();
    QStringList ids;
    for (const DueItem &i : collectDueItems(db->getAllCompanies(), now(), true))
        ids << dueItemId(i);
    // All four entries fall on one day, so sorting both sides checks the ids alone and not the
    // order of collection.
    ids.sort();
    QStringList expected = {key + "_CR", key + "_Ali - Hassan", key + "_Salem",
                            // the label is split at its first " - ": only "Ali" is the worker part
                            key + "_Ali_Hassan - Passport - copy"};
    expected.sort();
    EXPECT_EQ(ids, expected);

    AccountModel account;
    account.name = "Office rent";
    // Single digits on purpose: month, day, hour, minute and second must be padded to two places
    // and the milliseconds to three.
    account.dueDate = kovra::DateTime::fromQDateTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3, 42)));
    EXPECT_EQ(dueAccountId(account), "account_Office rent_2025-03-07T09:05:03.042");
}

TEST_F(DueItemsTest, AccountsWithMoneyToCollectLargestFirst)
{
    addAccount("paid", 100, 100, day);
    addAccount("overpaid", 100, 150, day);
    addAccount("small", 100, 90, day);
    addAccount("daily sheet", 500, 100, day, true);
    addAccount("large", 1000, 0, day);
    // A remainder that is not a number compares false with every amount, so the account is neither
    // owed money nor able to upset the sort.
    addAccount("no number", std::numeric_limits<double>::quiet_NaN(), 0, day);
    const auto accounts = accountsWithBalance(db->getAllAccounts());
    // What is left on a daily sheet is the day's income, which nobody owes.
    EXPECT_EQ(names(accounts), QStringList({"large", "small"}));
    // The last one listed is "small", with 100 less 90 left to pay.
    EXPECT_DOUBLE_EQ(remainingAmount(*accounts[1]), 10);
}

// Fixture for narrowing the list. "Nour" occurs as a company's name, in a licence of another
// company and in an account, so a search can be seen to match each of them.
class DueFilterTest : public TasksTest {
protected:
    void SetUp() override
    {
        TasksTest::SetUp();
        addCompany("Nour Trading", {licence("CR", "1", isoIn(3 * day)), licence("Baladi", "2", isoIn(20 * day)),
                                    licence("Civil defence", "3", isoIn(60 * day))});
        addCompany("Salem Co", {licence("Nour permit", "4", isoIn(10 * day))});
        // Seen at 10:00 this is 23:00 on the seventh day, so it still counts as 7 days; the next
        // account, at 8, is the first one outside a week.
        addAccount("week", 100, 0, 7 * day + 13 * hour);
        addAccount("eight days", 200, 0, 8 * day);
        addAccount("Nour overdue", 300, 0, -365 * day);
        state = std::make_unique<DueCentreState>(ctx(), *db);
        state->loadDueItems();
    }
    std::unique_ptr<DueCentreState> state;
};

TEST_F(DueFilterTest, PeriodKeepsDocumentsWithinItAndOverdueAccounts)
{
    EXPECT_EQ(names(state->filteredItems()), QStringList({"CR", "Nour permit", "Baladi", "Civil defence"}));
    // A period limits only how far ahead an entry may lie. CR at 3 days stays, the permit at 10
    // goes, and an account overdue by a year is kept.
    state->changeFilter(7);
    EXPECT_EQ(names(state->filteredItems()), QStringList({"CR"}));
    EXPECT_EQ(names(state->filteredAccounts()), QStringList({"Nour overdue", "week"}));
    state->changeFilter(90);
    EXPECT_EQ(state->filteredItems().size(), 4u);
    EXPECT_EQ(state->filteredAccounts().size(), 3u);
    state->changeFilter(-1);
    // Accounts are ordered by what is left to pay, 300, 200 and 100, and not by their dates.
    EXPECT_EQ(names(state->filteredAccounts()), QStringList({"Nour overdue", "eight days", "week"}));
}

TEST_F(DueFilterTest, SearchMatchesNameOrCompanyIgnoringCaseButNotBlanks)
{
    state->setSearchText("salem");
    // Found through its company, Salem Co; the licence's own name does not hold the word.
    EXPECT_EQ(names(state->filteredItems()), QStringList({"Nour permit"}));
    EXPECT_TRUE(state->filteredAccounts().empty());
    state->setSearchText("NOUR");
    EXPECT_EQ(names(state->filteredItems()), QStringList({"CR", "Nour permit", "Baladi", "Civil defence"}));
    EXPECT_EQ(names(state->filteredAccounts()), QStringList({"Nour overdue"}));
    // The blank is part of the needle: "Nour Trading" and "Nour permit" both hold "nour " with it.
    // "permit " finds nothing, because no text goes on after that word.
    state->setSearchText("nour ");
    EXPECT_EQ(names(state->filteredItems()), QStringList({"CR", "Nour permit", "Baladi", "Civil defence"}));
    EXPECT_EQ(names(state->filteredAccounts()), QStringList({"Nour overdue"}));
    state->setSearchText("permit ");
    EXPECT_TRUE(state->filteredItems().empty());
    state->setSearchText("");
    EXPECT_EQ(state->filteredItems().size(), 4u);
}

TEST_F(DueFilterTest, MarkedEntriesGoLastAndComeBackWhenUnmarked)
{
    // Held across the toggles on purpose. The first toggle moves CR to the end of the centre's
    // list, but index 2 of this selection is still Baladi.
    const auto items = state->filteredItems();
    state->toggleImportance(items[0]); // CR
    state->toggleImportance(items[2]); // Baladi
    // Unmarked entries come first and marked ones after them, and each group keeps its order by
    // days.
    EXPECT_EQ(names(state->filteredItems()), QStringList({"Nour permit", "Civil defence", "CR", "Baladi"}));
    EXPECT_TRUE(state->isDismissed(items[0]));
    // The setting lists the ids in the order they were marked.
    EXPECT_EQ(settings().getStringList("dismissed_notifications"),
              QStringList({dueItemId(items[0]), dueItemId(items[2])}));

    state->toggleImportance(items[0]);
    EXPECT_EQ(names(state->filteredItems()), QStringList({"CR", "Nour permit", "Civil defence", "Baladi"}));
    EXPECT_EQ(settings().getStringList("dismissed_notifications"), QStringList({dueItemId(items[2])}));

    state->toggleAccountImportance(*state->filteredAccounts()[0]);
    EXPECT_EQ(names(state->filteredAccounts()), QStringList({"eight days", "week", "Nour overdue"}));

    // A new centre reads the marks again.
    DueCentreState again(ctx(), *db);
    // A second centre shares nothing with the first but the database and the settings, so the
    // marks it shows were read from there.
    again.loadDueItems();
    EXPECT_EQ(names(again.filteredItems()), QStringList({"CR", "Nour permit", "Civil defence", "Baladi"}));
    EXPECT_EQ(names(again.filteredAccounts()), QStringList({"eight days", "week", "Nour overdue"}));
}

TEST_F(DueFilterTest, RenamedEntryShowsUnmarkedAndItsOldIdStays)
{
    // Kept as an item, because its id is needed after the entry has lost this name.
    const DueItem cr = state->filteredItems()[0];
    state->toggleImportance(cr);
    auto company = db->getAllCompanies()[0];
    // The id is made from the name, so renaming gives the entry a new id which nothing has marked.
    // The old id is left in the settings.
    company->companyData.edit()[0][QStringLiteral("name")] = QStringLiteral("Commercial register");
    db->updateCompany(company);
    state->loadDueItems();
    EXPECT_EQ(names(state->filteredItems()).first(), "Commercial register");
    EXPECT_FALSE(state->isDismissed(state->filteredItems()[0]));
    EXPECT_EQ(settings().getStringList("dismissed_notifications"), QStringList({dueItemId(cr)}));
}

TEST_F(DueFilterTest, UnreadableStoredMarksCountAsNone)
{
    // A text where a list is expected. It must read as no marks, hiding and moving nothing, and
    // the next toggle replaces it with a list of one id.
    settings().setString("dismissed_notifications", "not a list");
    DueCentreState fresh(ctx(), *db);
    fresh.loadDueItems();
    EXPECT_EQ(fresh.filteredItems().size(), 4u);
    fresh.toggleImportance(fresh.filteredItems()[0]);
    EXPECT_EQ(settings().getStringList("dismissed_notifications")->size(), 1);
}

// The search reads lower-case texts kept only where lower case changes them, and joins a worker
// document's label as it goes: whatever the needle, it must keep exactly the items whose shown name
// or company holds it in lower case.
TEST_F(DueItemsTest, SearchKeepsWhatTheShownNameOrCompanyHoldsInLowerCase)
{
    Value docs =
        Value::List{Value(workerDoc("Visa", "1", isoIn(day))), Value(workerDoc(QString(), "2", isoIn(2 * day)))};
    // The texts cover mixed case, lower case already, Arabic, which has no case, and entries
    // without a name, whose fallback texts are searched too.
    addCompany(
        "Nour Trading",
        {licence("CR", "1", isoIn(3 * day)), licence("شهادة زكاة", "2", isoIn(4 * day)),
         licence("permit", "3", isoIn(5 * day))},
        {worker("Salem", "1", isoIn(6 * day), docs),
         worker("نور", "2", isoIn(7 * day), Value::List{Value(workerDoc("جواز", "3", isoIn(8 * day)))}),
         worker("ali", "3", isoIn(9 * day), Value::List{Value(workerDoc("iqama copy", "4", isoIn(10 * day)))}),
         worker("ALI - Hassan", "4", isoIn(11 * day), Value::List{Value(workerDoc("Permit", "5", isoIn(12 * day)))}),
         worker(QString(), "5", isoIn(13 * day), Value::List{Value(workerDoc(QString(), "6", isoIn(14 * day)))})});
    addCompany("مؤسسة الأمل", {licence("Baladi", "1", isoIn(15 * day))});
    // Greek has case outside ASCII, so "σοφ" and "Σ" find this company only if the whole alphabet
    // is lowered.
    addCompany("ΣΟΦΙΑ", {licence("ΑΔΕΙΑ", "1", isoIn(16 * day))});
    reopen();

    // Collected apart from the centre, so the expected results do not depend on the search being
    // tested.
    const std::vector<DueItem> all = collectDueItems(db->getAllCompanies(), now(), true);
    const auto shown = [](const auto &items) {
        QStringList out;
        for (const DueItem &i : items)
            out << i.company + u'/' + i.name;
        return out;
    };
    // Several needles run across the joint of a label: "em - vi" is found only in "Salem - Visa"
    // as a whole, in neither part alone. "x" occurs nowhere, and the empty needle must keep
    // everything.
    QStringList needles = {"em - vi", "ر - ج", "i - iq",   "SALEM",        "visa", "ali -", "- iqama", " - ", "n - p",
                           "nour",    "الأمل", "عامل غير", "غير محدد - و", "σοφ",  "Σ",     "x",       "cr ", ""};
    // And every piece of three letters of every shown text, upper-cased too.
    for (const DueItem &i : all)
        for (const QString &text : {i.name, i.company})
            for (qsizetype at = 0; at + 3 <= text.size(); ++at)
                needles << text.mid(at, 3) << text.mid(at, 3).toUpper();

    DueCentreState state(ctx(), *db);
    state.loadDueItems();
    ASSERT_EQ(state.dueItems().size(), all.size());
    for (const QString &needle : needles) {
        // The rule in its plainest form: lower both sides and look in the name or the company.
        // Comparing the lists checks the order as well.
        std::vector<DueItem> expected;
        const QString lower = needle.toLower();
        for (const DueItem &i : all)
            if (i.name.toLower().contains(lower) || i.company.toLower().contains(lower))
                expected.push_back(i);
        state.setSearchText(needle);
        ASSERT_EQ(shown(state.filteredItems()), shown(expected)) << needle.toStdString();
    }
}

// Marks are kept beside the entries: a toggle marks every entry of its id and no other, also in a
// list still being collected when it is made.
TEST_F(DueFilterTest, AMarkReachesEveryEntryOfItsIdAndNoOther)
{
    Value docs = Value::List{Value(workerDoc("Visa", "V", isoIn(2 * day)))};
    // CR 7 and CR 8 share one id. The CR of Nour Trading has another company key and must not
    // follow them.
    const auto ali = addCompany("Ali Co", {licence("CR", "7", isoIn(day)), licence("CR", "8", isoIn(30 * day))},
                                {worker("Ali - Hassan", "9", isoIn(40 * day), docs)});
    state->loadDueItems();
    // The number is needed to tell CR 7 from CR 8, which have the same company and name. A miss
    // fails the test and yields an empty item.
    const auto row = [&](const QString &company, const QString &name, const QString &number) {
        for (const DueItem &i : state->filteredItems())
            if (i.company == company && i.name == name && i.number == number)
                return i;
        ADD_FAILURE() << name.toStdString();
        return DueItem();
    };
    const auto order = [&] {
        QStringList out;
        for (const DueItem &i : state->filteredItems())
            out << i.name + u'/' + i.number;
        return out;
    };
    state->toggleImportance(row("Ali Co", "CR", "7"));
    // One toggle sends both CR entries to the end, 7 before 8 by their 1 and 30 days.
    EXPECT_EQ(order(), QStringList({"Ali - Hassan - Visa/V", "CR/1", "Nour permit/4", "Baladi/2", "Ali - Hassan/9",
                                    "Civil defence/3", "CR/7", "CR/8"}));
    state->toggleImportance(row("Ali Co", "Ali - Hassan - Visa", "V"));
    // The visa, 2 days away, lands between them: marked entries are kept in order of days and not
    // of marking.
    EXPECT_EQ(order(), QStringList({"CR/1", "Nour permit/4", "Baladi/2", "Ali - Hassan/9", "Civil defence/3", "CR/7",
                                    "Ali - Hassan - Visa/V", "CR/8"}));
    EXPECT_TRUE(state->isDismissed(row("Ali Co", "CR", "8")));
    EXPECT_EQ(settings().getStringList("dismissed_notifications"),
              QStringList({ali->key()->toText() + "_CR", ali->key()->toText() + "_Ali_Hassan - Visa"}));

    // Unmarked while the list is collected again on the pool: the new list shows it unmarked.
    const DueItem visa = row("Ali Co", "Ali - Hassan - Visa", "V");
    // With these parts loadDueItems() returns while the pool is still collecting. The assertion on
    // isCollecting() makes sure of it, as otherwise the toggle would come after the list was
    // finished and prove nothing.
    state->setParts(0, 1);
    state->loadDueItems();
    ASSERT_TRUE(state->isCollecting());
    state->toggleImportance(visa);
    // Waits with the event loop running, for at most 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isCollecting(); }, 20000));
    // The visa is back in its place at 2 days, while the two CR entries, marked before the
    // collection, stay marked in the new list.
    EXPECT_EQ(order(), QStringList({"Ali - Hassan - Visa/V", "CR/1", "Nour permit/4", "Baladi/2", "Ali - Hassan/9",
                                    "Civil defence/3", "CR/7", "CR/8"}));
}

// The centre shows what it collected: an edit of a company while it is open changes nothing shown,
// searched or marked until it collects again, and then the edit shows.
TEST_F(DueFilterTest, AnEditWhileOpenShowsOnceTheCentreCollectsAgain)
{
    reopen(); // texts read back from the file, as an office's are
    state = std::make_unique<DueCentreState>(ctx(), *db);
    state->loadDueItems();
    const QStringList before = names(state->filteredItems());
    // Carries the name and company as collected, and with them the id under which the toggle below
    // stores its mark.
    const DueItem cr = state->filteredItems()[0];
    auto nour = db->getAllCompanies()[0];
    // Changes the entry's name and number and the company's name in one update, so each can be
    // looked for in the list afterwards.
    db->updateCompany(nour, [](Company &c) {
        Value::Map &entry = c.companyData.edit()[0];
        entry[QStringLiteral("name")] = QStringLiteral("Commercial register");
        entry[QStringLiteral("number")] = QStringLiteral("99");
        c.name = QStringLiteral("Nour Holding");
    });

    EXPECT_EQ(names(state->filteredItems()), before);
    EXPECT_EQ(state->filteredItems()[0].number, "1");
    EXPECT_EQ(state->filteredItems()[0].company, "Nour Trading");
    // The company is called Nour Holding in the database by now, yet its former name still finds
    // its three entries, since the search works on the collected texts.
    state->setSearchText("trading");
    EXPECT_EQ(names(state->filteredItems()), QStringList({"CR", "Baladi", "Civil defence"}));
    // The mark goes to the id made of the former name, which moves the entry to the end of the
    // list still shown.
    state->toggleImportance(cr);
    EXPECT_EQ(names(state->filteredItems()), QStringList({"Baladi", "Civil defence", "CR"}));

    state->setSearchText("");
    state->loadDueItems();
    // After the new collection the entry has another id, so the mark no longer applies and it is
    // first again by its 3 days.
    EXPECT_EQ(names(state->filteredItems()),
              QStringList({"Commercial register", "Nour permit", "Baladi", "Civil defence"}));
    EXPECT_EQ(state->filteredItems()[0].number, "99");
    EXPECT_EQ(state->filteredItems()[0].company, "Nour Holding");
}
