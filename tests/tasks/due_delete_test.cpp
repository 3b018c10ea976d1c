/*
 * Checks what deleting an entry in the due-date centre does to the stored record and to the list
 * on screen. An item is only a view of a record: the centre finds the company again, matches the
 * entry by its shown name, stores the change, and then drops from its list what shares the item's
 * id. List and record can therefore differ until loadDueItems() runs again, and the tests look at
 * both. Most checks of the record follow a reopen(), so that they see what was written rather than
 * what is held in memory.
 */
#include "state/due_centre_state.h"
#include "tasks_fixture.h"

using namespace orlumo;
using kovra::Value;
using orlumo::test::TasksTest;

class DueDeleteTest : public TasksTest {
protected:
    void SetUp() override
    {
        TasksTest::SetUp();
        // Built for clashes: two licences called CR, two workers called Salem, two passports of
        // the first one, a worker name holding " - ", and entries without a name. The 200 and 300
        // day entries lie beyond the 90 days the centre collects, so they show whether a delete
        // reaches entries that are not listed.
        nour = addCompany(
            "Nour",
            {licence("CR", "1", isoIn(3 * day)), licence("CR", "1b", isoIn(200 * day)),
             licence("Baladi", "2", isoIn(10 * day)), licence(QString(), "3", isoIn(11 * day))},
            {worker("Salem", "100", isoIn(5 * day),
                    Value::List{Value(workerDoc("Passport", "P1", isoIn(8 * day))),
                                Value(workerDoc("Passport", "P2", isoIn(300 * day))),
                                Value(workerDoc("Visa", "V1", isoIn(9 * day)))}),
             worker("Salem", "200", isoIn(6 * day), Value::List{Value(workerDoc("Passport", "P3", isoIn(7 * day)))}),
             worker("Ali - Hassan", "300", isoIn(4 * day),
                    Value::List{Value(workerDoc("Visa", "V2", isoIn(12 * day)))}),
             worker(QString(), "400", isoIn(2 * day), Value::List{Value(workerDoc(QString(), "X", isoIn(13 * day)))})});
        state = std::make_unique<DueCentreState>(ctx(), *db);
        state->loadDueItems();
    }

    // Takes the first collected entry with this type and shown name, so a worker document is asked
    // for as "Salem - Passport". A miss fails the test but does not stop it; an empty item goes on
    // to the caller.
    DueItem item(const QString &type, const QString &name) const
    {
        for (const DueItem &i : state->dueItems()) {
            if (i.type == type && i.name == name)
                return i;
        }
        ADD_FAILURE() << "no due item " << name.toStdString();
        return {};
    }
    // Looks in the filtered list, which is what a person sees, whereas item() looks in all that
    // was collected.
    bool listed(const QString &type, const QString &name) const
    {
        for (const DueItem &i : state->filteredItems()) {
            if (i.type == type && i.name == name)
                return true;
        }
        return false;
    }
    // A copy: after a reopen the box hands out records that nobody else holds.
    Value::Map workerAt(int index) const { return stored(nour)->workers.at(std::size_t(index)); }
    // Reads the stored worker anew on each call, so it may be used on either side of a reopen().
    // Numbers tell apart documents of the same name.
    QStringList documentNumbers(int workerIndex) const
    {
        QStringList out;
        const Value::Map w = workerAt(workerIndex);
        for (const Value &d : w.value(QStringLiteral("documents")).toList())
            out << d.toMap().value(QStringLiteral("number")).toString();
        return out;
    }

    std::shared_ptr<Company> nour;
    std::unique_ptr<DueCentreState> state;
};

TEST_F(DueDeleteTest, LicenceEntryTakesEveryEntryOfThatNameAlsoOutsideTheWindow)
{
    // Only number 1, three days away, is listed under CR. Number 1b, 200 days away, has the same
    // name and goes with it, which leaves 2 and 3.
    const auto result = state->deleteNotification(item(DueItem::companyDocument, "CR"));
    EXPECT_EQ(result.kind, DueDeleteResult::Deleted);
    EXPECT_FALSE(listed(DueItem::companyDocument, "CR"));
    reopen();
    QStringList left;
    const auto after = stored(nour);
    for (const Value::Map &e : after->companyData)
        left << e.value(QStringLiteral("number")).toString();
    EXPECT_EQ(left, QStringList({"2", "3"}));
    // The delete also stamps the company with the time of the test clock.
    EXPECT_EQ(stored(nour)->updatedAt, now());
}

TEST_F(DueDeleteTest, ResidencePermitClearsTheFirstWorkerOfThatNameOnly)
{
    // Only the expiry of worker 100 is cleared: he stays in the company with his documents, and
    // worker 200 keeps his date.
    EXPECT_EQ(state->deleteNotification(item(DueItem::workerIqama, "Salem")).kind, DueDeleteResult::Deleted);
    reopen();
    EXPECT_TRUE(workerAt(0).value(QStringLiteral("expiry")).isNull());
    EXPECT_EQ(documentNumbers(0), QStringList({"P1", "P2", "V1"}));
    EXPECT_FALSE(workerAt(1).value(QStringLiteral("expiry")).isNull());
    // Both workers' permits share one id, so both leave the list until the next collection.
    EXPECT_FALSE(listed(DueItem::workerIqama, "Salem"));
    // A new collection starts from the records, where worker 200 still has a permit six days away,
    // so the name is listed again.
    state = std::make_unique<DueCentreState>(ctx(), *db);
    state->loadDueItems();
    EXPECT_TRUE(listed(DueItem::workerIqama, "Salem"));
}

TEST_F(DueDeleteTest, WorkerDocumentTakesThatWorkersDocumentsOfThatName)
{
    // P1 and P2 go, though P2 is 300 days away and was not listed. P3 stays: it has the same label
    // but belongs to the second Salem. The first one's permit date is not touched either.
    EXPECT_EQ(state->deleteNotification(item(DueItem::workerDocument, "Salem - Passport")).kind,
              DueDeleteResult::Deleted);
    reopen();
    EXPECT_EQ(documentNumbers(0), QStringList({"V1"}));
    EXPECT_EQ(documentNumbers(1), QStringList({"P3"}));
    EXPECT_FALSE(workerAt(0).value(QStringLiteral("expiry")).isNull());
}

TEST_F(DueDeleteTest, EntriesThatMatchNothingStoreNothingAndStayListed)
{
    // None of these labels leads back to a stored name: three are fallback texts shown in place of
    // an empty name, and two hold the separator inside the worker's name.
    const struct {
        QString type;
        QString name;
    } cases[] = {
        {DueItem::companyDocument, "وثيقة غير محددة"},      // a licence entry without a name
        {DueItem::workerIqama, "عامل غير محدد"},            // a worker without a name
        {DueItem::workerDocument, "عامل غير محدد - وثيقة"}, // and its nameless document
        {DueItem::workerIqama, "Ali - Hassan"},             // a worker name holding " - "
        {DueItem::workerDocument, "Ali - Hassan - Visa"},
    };
    for (const auto &c : cases) {
        // A copy by value, so that a change made to the stored record in place would show in the
        // comparison.
        const Company before(*stored(nour));
        const auto result = state->deleteNotification(item(c.type, c.name));
        EXPECT_EQ(result.kind, DueDeleteResult::NotFound) << c.name.toStdString();
        EXPECT_TRUE(*stored(nour) == before) << c.name.toStdString();
        EXPECT_TRUE(listed(c.type, c.name)) << c.name.toStdString();
    }
    reopen();
    EXPECT_EQ(stored(nour)->companyData.size(), 4u);
    EXPECT_EQ(documentNumbers(2), QStringList({"V2"}));
}

TEST_F(DueDeleteTest, RefusedStoreLeavesTheLiveRecordAndTheListAsTheyWere)
{
    // From here the store refuses writes, and the delete must report that error instead of
    // changing memory first and failing afterwards.
    writeRight.allowed = false;
    // Copies the record itself; a second pointer would compare the live record with itself.
    const Company before(*nour);
    const auto result = state->deleteNotification(item(DueItem::workerDocument, "Salem - Passport"));
    EXPECT_EQ(result.kind, DueDeleteResult::Failed);
    EXPECT_EQ(result.error, ReadOnlyWorkspaceError().message());
    EXPECT_TRUE(*nour == before);
    EXPECT_TRUE(listed(DueItem::workerDocument, "Salem - Passport"));
    reopen();
    EXPECT_EQ(documentNumbers(0), QStringList({"P1", "P2", "V1"}));
}

TEST_F(DueDeleteTest, CompanyArchivedSinceTheCollectionChangesNothing)
{
    // Archived after the centre collected, so the item is still listed while its company can no
    // longer be found. That is NoCompany, distinct from the NotFound of an entry that matches
    // nothing.
    nour->isArchived = true;
    db->updateCompany(nour);
    const auto result = state->deleteNotification(item(DueItem::companyDocument, "Baladi"));
    EXPECT_EQ(result.kind, DueDeleteResult::NoCompany);
    EXPECT_TRUE(listed(DueItem::companyDocument, "Baladi"));
    EXPECT_EQ(stored(nour)->companyData.size(), 4u);
    EXPECT_FALSE(state->companyOf(item(DueItem::companyDocument, "Baladi")));
}

TEST_F(DueDeleteTest, SameIdLeavesTheListButOnlyTheDeletedEntryChanges)
{
    // An id is the company's key and the shown name, without the type, so this licence and this
    // worker's permit share one. Deleting the licence takes both off the list, but the permit
    // keeps its date and is the one entry the next collection brings back.
    auto ali = addCompany("Ali Co", {licence("Ali", "1", isoIn(day))}, {worker("Ali", "9", isoIn(2 * day))});
    state->loadDueItems();
    DueItem licenceItem;
    for (const DueItem &i : state->dueItems())
        if (i.company == "Ali Co" && i.type == DueItem::companyDocument)
            licenceItem = i;
    EXPECT_EQ(state->deleteNotification(licenceItem).kind, DueDeleteResult::Deleted);
    int fromAli = 0;
    for (const DueItem &i : state->filteredItems())
        fromAli += i.company == "Ali Co";
    EXPECT_EQ(fromAli, 0);
    EXPECT_TRUE(stored(ali)->companyData.empty());
    EXPECT_FALSE(stored(ali)->workers[0].value(QStringLiteral("expiry")).isNull());
    state->loadDueItems();
    fromAli = 0;
    for (const DueItem &i : state->filteredItems())
        fromAli += i.company == "Ali Co";
    EXPECT_EQ(fromAli, 1);
}

TEST_F(DueDeleteTest, AccountDeleteTakesEveryAccountWithItsIdOutOfTheList)
{
    auto first = addAccount("Rent", 500, 0, 5 * day);
    // The copy has the same name and due date, which are what an account's id is made of.
    auto twin = std::make_shared<AccountModel>(*first);
    db->addAccount(twin);
    addAccount("Other", 100, 0, 5 * day);
    state->loadDueItems();
    ASSERT_EQ(state->filteredAccounts().size(), 3u);

    writeRight.allowed = false;
    // A refused delete must leave all three accounts listed.
    EXPECT_EQ(state->deleteAccount(first).kind, DueDeleteResult::Failed);
    EXPECT_EQ(state->filteredAccounts().size(), 3u);

    writeRight.allowed = true;
    EXPECT_EQ(state->deleteAccount(first).kind, DueDeleteResult::Deleted);
    // Both accounts with the id leave the list, but only the first leaves the database. The twin
    // is therefore back after the next collection, which gives 2.
    ASSERT_EQ(state->filteredAccounts().size(), 1u);
    EXPECT_EQ(state->filteredAccounts()[0]->name, "Other");
    EXPECT_EQ(db->getAllAccounts().size(), 2u);
    state->loadDueItems();
    EXPECT_EQ(state->filteredAccounts().size(), 2u);
}

TEST_F(DueDeleteTest, AListHandedOutBeforeADeleteStaysAsItWas)
{
    const auto shown = [](const DueSelection &items) {
        QStringList out;
        for (const DueItem &i : items)
            out << i.type + u'/' + i.name;
        return out;
    };
    const DueSelection before = state->filteredItems();
    // Texts are taken before the delete, because the held selection is itself what is being
    // tested.
    const QStringList shownBefore = shown(before);
    ASSERT_TRUE(shownBefore.contains(DueItem::companyDocument + "/Baladi"));

    EXPECT_EQ(state->deleteNotification(item(DueItem::companyDocument, "Baladi")).kind, DueDeleteResult::Deleted);
    EXPECT_EQ(shown(before), shownBefore);
    EXPECT_FALSE(listed(DueItem::companyDocument, "Baladi"));
    EXPECT_EQ(state->filteredItems().size() + 1, before.size());

    // Nothing held now: the list is changed where it is, the others keep their order.
    QStringList expected = shown(state->filteredItems());
    // One entry has this text, V1 of the first Salem, so the expected list is the old one less a
    // single row, in the same order.
    expected.removeAll(DueItem::workerDocument + "/Salem - Visa");
    EXPECT_EQ(state->deleteNotification(item(DueItem::workerDocument, "Salem - Visa")).kind, DueDeleteResult::Deleted);
    EXPECT_EQ(shown(state->filteredItems()), expected);
}
