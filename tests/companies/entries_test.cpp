/*
 * Checks how company entries (logins, licences, workers, documents, attachments) are shaped, then
 * how an editing form carries them to the store. The first tests call the entries helpers on plain
 * maps and compare key order as well as values. The CompanyFormTest cases go through a real
 * record: a form copies the lists of the record, edits find their entry by its "_uiId", and only
 * commit writes to the database. Key order, stripped "_uiId" keys and an untouched record after a
 * failed save are the rules a change here is most likely to break.
 */
#include "companies_fixture.h"

#include "models/company_entries.h"
#include "state/company_form.h"

#include "services/import/worker_import_service.h"
#include <QUuid>

using namespace orlumo;
using kovra::Value;
using orlumo::test::entry;
using orlumo::test::withoutIds;

namespace {

// Collects the keys in the order the map yields them, so a test can pin the order in which an
// entry's keys are kept and not just which keys it has.
std::vector<QString> keysOf(const Value::Map &m)
{
    std::vector<QString> out;
    for (const auto &[k, v] : m)
        out.push_back(k.toString());
    return out;
}

} // namespace

// Each stored login takes the round trip stored, loginForEditor, loginForSave. Old records keep
// the secret under "number"; loading moves it to "password" unless a password is already there, so
// number "old" with password "new" saves "new". Null or absent texts save as "", and unknown keys
// are dropped.
TEST(CompanyEntries, LoginEntriesLoadLegacyNumbersAndSaveExactlyThreeTexts)
{
    struct Case {
        const char *what;
        Value::Map stored;
        Value::Map saved;
    };
    const Case cases[] = {
        {"legacy number becomes the password", entry({{"provider", "قوى"}, {"name", "u1"}, {"number", "p@ss"}}),
         entry({{"provider", "قوى"}, {"name", "u1"}, {"password", "p@ss"}})},
        {"a password wins over a legacy number",
         entry({{"provider", "Absher"}, {"name", "u2"}, {"number", "old"}, {"password", "new"}}),
         entry({{"provider", "Absher"}, {"name", "u2"}, {"password", "new"}})},
        {"null number gives an empty password", entry({{"provider", "x"}, {"number", Value()}}),
         entry({{"provider", "x"}, {"name", ""}, {"password", ""}})},
        {"null name saves as empty text", entry({{"provider", "p"}, {"name", Value()}, {"password", "k"}}),
         entry({{"provider", "p"}, {"name", ""}, {"password", "k"}})},
        {"missing keys and extra keys", entry({{"extra", "dropped"}}),
         entry({{"provider", ""}, {"name", ""}, {"password", ""}})},
    };
    for (const Case &c : cases) {
        const Value::Map loaded = entries::loginForEditor(c.stored);
        EXPECT_FALSE(entries::uiIdOf(loaded).isEmpty()) << c.what;
        // Only entries without a password are checked for the disappearance of "number"; for the
        // one holding both, the saved map below shows that the old value goes no further.
        if (!c.stored.contains("password")) {
            EXPECT_FALSE(loaded.contains("number")) << c.what;
        }
        const Value::Map saved = entries::loginForSave(loaded);
        EXPECT_EQ(saved, c.saved) << c.what;
        EXPECT_EQ(keysOf(saved), (std::vector<QString>{"provider", "name", "password"})) << c.what;
    }
}

// Iqama and phone numbers that arrive stored as numbers (restored backups, the server) read whole.
TEST(CompanyEntries, NumbersStoredAsDecimalsReadAsTheirDigits)
{
    // Large values must not turn into exponent form: Qt's default number formatting would give
    // 2.4e+09 for the first one, which loses the identity number. A double keeps its ".0" even
    // when whole, while a qint64 has no decimal part.
    const std::pair<Value, const char *> cases[] = {
        {Value(2400000000.0), "2400000000.0"},
        {Value(966500000000.0), "966500000000.0"},
        {Value(qint64(2400000000)), "2400000000"},
        {Value(12.5), "12.5"},
        {Value(0.0), "0.0"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(entries::textOf(value), QString::fromLatin1(text)) << text;
}

TEST(CompanyEntries, NewEntriesHaveTheirKeysInOrderAfterAUiId)
{
    EXPECT_EQ(keysOf(entries::newLogin()), (std::vector<QString>{"_uiId", "id", "provider", "name", "password"}));
    EXPECT_EQ(keysOf(entries::newLicence()), (std::vector<QString>{"_uiId", "id", "name", "number", "expiry"}));
    const Value::Map worker = entries::newWorker();
    EXPECT_EQ(keysOf(worker),
              (std::vector<QString>{"_uiId", "id", "name", "iqama", "phone", "expiry", "documents", "attachments"}));
    // Two calls must differ both in the stored "id" and in the "_uiId" used while editing, as two
    // blank workers would otherwise be taken for one entry.
    EXPECT_NE(entries::newWorker().value("id"), worker.value("id")) << "every new entry has an id of its own";
    // An expiry not yet chosen is null, not empty text, unlike the text fields of a saved login.
    EXPECT_TRUE(worker.value("expiry").isNull());
    EXPECT_EQ(worker.value("documents").size(), 0);
    EXPECT_NE(entries::uiIdOf(entries::newWorker()), entries::uiIdOf(worker));
}

// ensureUiId changes the map it is given and returns the id now in it. An id that is already set
// stays, so handles held by the user interface remain valid when it is called again.
TEST(CompanyEntries, UiIdsAreKeptGivenWhenBlankAndNeverSaved)
{
    Value::Map keeps = entry({{"_uiId", "fixed"}, {"name", "a"}});
    EXPECT_EQ(entries::ensureUiId(keeps), "fixed");
    // Null and empty text both count as blank and get a random UUID. Its 36 characters are 32 hex
    // digits and 4 hyphens, so the braces QUuid writes by default are left off.
    for (const Value &blank : {Value(), Value("")}) {
        Value::Map m = entry({{"name", "a"}, {"_uiId", blank}});
        const QString id = entries::ensureUiId(m);
        EXPECT_EQ(id.size(), 36);
        EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
        // The blank key was second and stays second; removing it and inserting it at the front
        // would change the order of the entry.
        EXPECT_EQ(keysOf(m), (std::vector<QString>{"name", "_uiId"})) << "replaced in place";
    }
    EXPECT_EQ(keysOf(entries::withoutUiId(entry({{"a", 1}, {"_uiId", "x"}, {"b", 2}}))),
              (std::vector<QString>{"a", "b"}));
}

// Writing uses one fixed form, while reading accepts several: ISO text with or without a time, and
// a stored DateTime, of which only the day counts. What cannot be read gives nullopt rather than a
// guess.
TEST(CompanyEntries, DatesAreIsoMidnightTextAndReadersTakeStoredDateValues)
{
    EXPECT_EQ(entries::isoMidnight(QDate(2026, 3, 5)), "2026-03-05T00:00:00.000");
    EXPECT_EQ(entries::shortDate(QDate(2026, 3, 5)), "5/3/2026");
    struct Case {
        Value stored;
        std::optional<QDate> read;
    };
    const kovra::DateTime stamp = kovra::DateTime::fromQDateTime(QDateTime(QDate(2025, 3, 4), QTime(9, 30)));
    // The number 20260305 is refused although its digits look like a date, because only text and
    // DateTime values are read as dates here.
    const Case cases[] = {
        {Value("2026-03-05T00:00:00.000"), QDate(2026, 3, 5)},
        {Value("2026-03-05"), QDate(2026, 3, 5)},
        {Value(stamp), QDate(2025, 3, 4)},
        {Value(), std::nullopt},
        {Value(""), std::nullopt},
        {Value("next week"), std::nullopt},
        {Value(20260305), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(entries::dateOf(c.stored), c.read) << entries::textOf(c.stored).toStdString();

    // The expiry of a document is looked up under "expiryDate" first and under "expiry" when that
    // is absent or null. With 2028-02-03 and 2027-01-02 both present, the 2028 date is the answer.
    EXPECT_EQ(entries::documentExpiry(entry({{"name", "x"}, {"expiry", "2027-01-02"}})), QDate(2027, 1, 2));
    EXPECT_EQ(entries::documentExpiry(entry({{"expiryDate", Value()}, {"expiry", "2027-01-02"}})), QDate(2027, 1, 2));
    EXPECT_EQ(entries::documentExpiry(entry({{"expiryDate", "2028-02-03"}, {"expiry", "2027-01-02"}})),
              QDate(2028, 2, 3));
    EXPECT_EQ(entries::documentExpiry(entry({{"name", "x"}})), std::nullopt);
}

TEST(CompanyEntries, WorkerDocumentsAndAttachmentEntries)
{
    // The name is trimmed, and a document without a date still carries "expiryDate" as null. The
    // generated id differs on every run, so it is checked for length and then removed before the
    // whole map is compared.
    Value::Map doc = entries::workerDocument("  جواز  ", "", std::nullopt);
    EXPECT_EQ(doc.value("id").toString().size(), 36);
    doc.remove("id");
    EXPECT_EQ(doc, entry({{"name", "جواز"}, {"number", ""}, {"expiryDate", Value()}}));

    struct Case {
        const char *picked;
        const char *name;
        const char *extension;
    };
    // The extension starts at the last dot and keeps its letter case, so "report.final.PDF" splits
    // into "report.final" and ".PDF". A dot at the very start belongs to the name, which leaves
    // ".profile" without an extension.
    const Case cases[] = {
        {"report.final.PDF", "report.final", ".PDF"},
        {"Scan.JPG", "Scan", ".JPG"},
        {"README", "README", ""},
        {".profile", ".profile", ""},
    };
    for (const Case &c : cases) {
        const Value::Map a =
            entries::attachmentEntry(c.picked, "/copies/1_x", 42, QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
        EXPECT_EQ(keysOf(a),
                  (std::vector<QString>{"id", "name", "originalName", "path", "size", "extension", "uploadedAt"}));
        EXPECT_EQ(a.value("name").toString(), c.name);
        EXPECT_EQ(a.value("originalName").toString(), c.picked);
        EXPECT_EQ(a.value("extension").toString(), c.extension);
        EXPECT_EQ(a.value("size").toInt(), 42);
        EXPECT_EQ(a.value("uploadedAt").toString(), "2026-03-15T10:00:00.000");
    }
    EXPECT_TRUE(entries::isServerPath("https://files.example/x.pdf"));
    EXPECT_FALSE(entries::isServerPath("/home/u/x.pdf"));
}

// The eight keys of the test name are those after "_uiId" and "id"; "job" and "nationality" are
// the two that a worker added by hand does not have.
TEST(CompanyEntries, ImportedWorkersKeepTheirEightKeysInOrder)
{
    ImportedWorker w;
    w.uiId = "u-1";
    w.name = "Ali";
    w.iqama = "2562266417";
    w.phone = "0551234567";
    w.job = "سباك";
    w.nationality = "مصري";
    w.expiry = "2027-05-20T00:00:00.000";
    w.documents = {{"رخصة العمل", QString("123"), std::nullopt}};
    const Value::Map m = entries::workerFromImport(w);
    EXPECT_EQ(keysOf(m), (std::vector<QString>{"_uiId", "id", "name", "iqama", "phone", "job", "nationality", "expiry",
                                               "documents", "attachments"}));
    // An imported permit without a date has no expiry key at all, whereas workerDocument writes a
    // null one. Readers therefore have to accept both an absent and a null expiry.
    const Value::Map permit = m.value("documents").at(0).toMap();
    EXPECT_EQ(keysOf(permit), (std::vector<QString>{"id", "name", "number"}));
}

class CompanyFormTest : public orlumo::test::CompaniesTest {};

// Runs two forms over one record. The first makes edits in all three lists, nested documents and
// attachments included, and is never committed; the second commits a single rename, so the saved
// record shows what a commit keeps besides the change itself.
TEST_F(CompanyFormTest, LoadingCopiesEveryListSoEditsNeverReachTheStoredRecord)
{
    // Ali has imported keys but no document list, and Omar has nested lists. Between them they
    // cover lists the form has to add and inner lists that a shallow copy could share with the
    // record.
    auto stored = store("Acme", "100",
                        {entry({{"name", "Ali"}, {"iqama", "1"}, {"job", "سباك"}, {"nationality", "مصري"}}),
                         entry({{"name", "Omar"},
                                {"documents", Value::List{Value(entry({{"name", "d1"}}))}},
                                {"attachments", Value::List{Value(entry({{"name", "a1"}, {"path", "/x"}}))}}})});
    stored->ownerExtra = {entry({{"provider", "قوى"}, {"name", "u"}, {"number", "secret"}})};
    stored->companyData = {entry({{"name", "سجل"}, {"number", "7"}, {"expiry", Value()}, {"note", "kept"}})};
    db->updateCompany(stored);
    // Taken after updateCompany, so that the later comparison measures only what the form does.
    const Value::Map before = contentOf(*stored);

    CompanyForm form(stored);
    EXPECT_EQ(form.list(EntryList::Logins)[0].value("password").toString(), "secret");
    // Entries are addressed by ui id because positions shift as soon as something is added or
    // removed.
    const QString ali = entries::uiIdOf(form.list(EntryList::Workers)[0]);
    const QString omar = entries::uiIdOf(form.list(EntryList::Workers)[1]);
    EXPECT_TRUE(form.list(EntryList::Workers)[0].value("documents").isList()) << "documents added where missing";

    form.setText(EntryList::Workers, ali, "name", "Ali Hassan");
    form.addDocument(omar, entries::workerDocument("d2", "9", QDate(2027, 1, 1)));
    EXPECT_TRUE(form.removeWorkerAttachment(omar, entry({{"name", "a1"}, {"path", "/x"}})));
    form.setText(EntryList::Licences, entries::uiIdOf(form.list(EntryList::Licences)[0]), "number", "8");
    form.add(EntryList::Logins);
    form.remove(EntryList::Workers, ali);
    EXPECT_EQ(contentOf(*stored), before) << "nothing reaches the record before the save";

    // Starts from the record again, so none of the edits above, such as removing Ali, can reach
    // this commit. The ui id is read from the new form, as ids belong to the lists of the form
    // that holds them.
    CompanyForm again(stored);
    const QString aliAgain = entries::uiIdOf(again.list(EntryList::Workers)[0]);
    again.setText(EntryList::Workers, aliAgain, "name", "Ali Hassan");
    again.commit(*db);
    const Value::Map saved = db->getAllCompanies()[0]->workers[0];
    EXPECT_EQ(saved.value("job").toString(), "سباك") << "imported keys survive an edit";
    EXPECT_EQ(saved.value("nationality").toString(), "مصري");
    EXPECT_EQ(saved.value("name").toString(), "Ali Hassan");
    EXPECT_EQ(db->getAllCompanies()[0]->companyData[0].value("note").toString(), "kept");
    // The legacy "number" has become "password" through an ordinary save, and the login has the id
    // "#0", made from its place in the list, position 0.
    EXPECT_EQ(db->getAllCompanies()[0]->ownerExtra[0],
              entry({{"provider", "قوى"}, {"name", "u"}, {"password", "secret"}, {"id", "#0"}}))
        << "a login stored without an id keeps its place id";
    // Ui ids serve editing only, so a commit has to strip them from all three lists.
    for (const auto &c : db->getAllCompanies(true)) {
        EXPECT_TRUE(entries::freeOfUiIds(c->ownerExtra));
        EXPECT_TRUE(entries::freeOfUiIds(c->companyData));
        EXPECT_TRUE(entries::freeOfUiIds(c->workers));
    }
}

// Documents and attachments may arrive from a dialog long after it was opened, when the worker
// sits at another index or is gone. The test moves the worker down the list, then removes it, and
// addDocument has to follow the id in the first case and return false in the second.
TEST_F(CompanyFormTest, EntriesAreAddedOnTopAndDocumentsFollowTheirWorkerById)
{
    CompanyForm form;
    const QString first = form.add(EntryList::Workers);
    const QString second = form.add(EntryList::Workers);
    // A single add goes to the front, so the later worker has index 0 and pushes the earlier one
    // to 1.
    EXPECT_EQ(form.indexOf(EntryList::Workers, second), 0);
    EXPECT_EQ(form.indexOf(EntryList::Workers, first), 1);

    // A dialog opened for `first` finishes after another worker was put on top.
    form.add(EntryList::Workers);
    EXPECT_TRUE(form.addDocument(first, entries::workerDocument("Passport", "P1", std::nullopt)));
    EXPECT_TRUE(form.addDocument(first, entries::workerDocument("Visa", "", std::nullopt)));
    const Value::Map *worker = form.find(EntryList::Workers, first);
    ASSERT_TRUE(worker);
    ASSERT_EQ(worker->value("documents").size(), 2);
    EXPECT_EQ(worker->value("documents").at(0).toMap().value("name").toString(), "Visa") << "newest first";
    EXPECT_EQ(form.find(EntryList::Workers, second)->value("documents").size(), 0);

    form.remove(EntryList::Workers, first);
    EXPECT_FALSE(form.addDocument(first, entries::workerDocument("Late", "", std::nullopt)))
        << "a removed worker gets nothing";

    // A batch also goes on top but keeps its own order, I1 before I2, unlike two single adds,
    // which would end up reversed. Entries that come without a ui id are given one.
    const int inserted = form.insertWorkers({entry({{"name", "I1"}}), entry({{"name", "I2"}, {"iqama", "٢٥٦"}})});
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(form.list(EntryList::Workers)[0].value("name").toString(), "I1");
    EXPECT_FALSE(entries::uiIdOf(form.list(EntryList::Workers)[1]).isEmpty());
    // Arabic digits are turned into Latin ones before iqamas are compared, so "٢٥٦" is known as
    // "256". The other three workers in the list have no iqama and add nothing, which leaves a
    // size of 1.
    EXPECT_TRUE(form.knownIqamas().contains("256"));
    EXPECT_EQ(form.knownIqamas().size(), 1) << "empty iqamas are not known";
}

// Commit does not demand any input: an untouched form creates a company with empty texts and empty
// lists, none of them null. Trimming applies to the company name and the owner fields only; the
// worker's name is stored with its blanks.
TEST_F(CompanyFormTest, AnEmptyNewFormSavesAnEmptyCompanyWithTrimmedOwnerFields)
{
    CompanyForm empty;
    ASSERT_EQ(empty.similarNamedCompany(*db), nullptr);
    empty.commit(*db);
    CompanyForm typed;
    typed.name = "  Blue Co  ";
    typed.ownerId = " 55 ";
    typed.ownerPhone = " 050 ";
    const QString w = typed.add(EntryList::Workers);
    typed.setText(EntryList::Workers, w, "name", "  spaced  ");
    typed.commit(*db);

    const auto all = db->getAllCompanies();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(contentOf(*all[0]), entry({{"name", ""},
                                         {"ownerId", ""},
                                         {"ownerPhone", ""},
                                         {"ownerExtra", Value::List{}},
                                         {"companyData", Value::List{}},
                                         {"workers", Value::List{}},
                                         {"isArchived", false},
                                         {"companyAttachments", Value::List{}}}));
    EXPECT_EQ(all[1]->name, "Blue Co");
    EXPECT_EQ(all[1]->ownerId, "55");
    EXPECT_EQ(all[1]->ownerPhone, "050");
    // Ids are random, so they are taken out before the rest of the worker is compared.
    EXPECT_EQ(withoutIds(all[1]->workers[0]), entry({{"name", "  spaced  "},
                                                     {"iqama", ""},
                                                     {"phone", ""},
                                                     {"expiry", Value()},
                                                     {"documents", Value::List{}},
                                                     {"attachments", Value::List{}}}));
    EXPECT_FALSE(all[1]->recordId.isEmpty()) << "stamped by the store";
}

// A save can fail at two points, when the write right is refused and when the store itself breaks.
// In both, the shared record object must keep its old values, or screens holding it would show
// changes that were never written.
TEST_F(CompanyFormTest, ARefusedOrFailedSaveLeavesTheStoredRecordAsItWas)
{
    auto stored = store("Acme", "1", {entry({{"name", "Ali"}})});
    // Uses toMap, not contentOf, so that the sync fields are compared too.
    const Value::Map before = stored->toMap();

    writeRight.allowed = false;
    CompanyForm form(stored);
    form.name = "Changed";
    form.add(EntryList::Workers);
    EXPECT_THROW(form.commit(*db), ReadOnlyWorkspaceError);
    EXPECT_EQ(stored->toMap(), before);
    EXPECT_THROW(db->archiveCompany(stored), ReadOnlyWorkspaceError);
    EXPECT_EQ(stored->toMap(), before);

    // A store that fails under the write: its box is closed.
    writeRight.allowed = true;
    engine->box<Company>(db->companiesBoxName()).close();
    // The same form is committed again after the refusal, still holding "Changed" and the extra
    // worker. The type of the error is left open, since it comes from the closed box.
    EXPECT_ANY_THROW(form.commit(*db));
    EXPECT_EQ(stored->toMap(), before) << "record keeps its values, sync fields included";
}
