/*
 * Checks the rules that find an institution repeating another one, or repeating a worker within
 * itself. Names and ids are first brought to a comparable form; then the form's own workers are
 * looked at, then the active companies in store order, and the first hit is the answer. The
 * fixture's helper runs that walk against the test store. The last test holds DuplicateIndex to
 * the same answers, with the walk as the measure after each change of the store. The similar-name
 * question is tested apart, because it asks the person and is not a duplicate error.
 */
#include "companies_fixture.h"

#include "state/company_form.h"
#include "state/duplicate_checks.h"
#include "state/duplicate_index.h"
#include "utils/record_dates.h"
#include "utils/text.h"

using namespace orlumo;
using kovra::Value;
using orlumo::test::entry;

// Each row compares two normalised texts with each other, so the exact normal form is left free.
// The rows that expect false guard the other side: they fail if normalising goes too far, for
// example by folding hamza forms or dropping the blank between two words.
TEST(DuplicateNormalisation, NamesIgnoreMarksTatweelCaseAndBlanks)
{
    struct Case {
        const char *a;
        const char *b;
        bool same;
    };
    const Case cases[] = {
        {"مُحَمَّد أحمد", "محمد أحمد", true},       // vowel marks and shadda
        {"مـــحمد", "محمد", true},              // tatweel
        {"عبدالرحمٰن", "عبدالرحمن", true},       // superscript alef
        {"Ahmed  ALI", "ahmed ali", true},      // case and inner blanks
        {" \tAhmed\n Ali ", "ahmed ali", true}, // every kind of white space, trimmed
        {"أحمد", "احمد", false},                // hamza forms are letters, not marks
        {"Ahmed Ali", "AhmedAli", false},       // a blank still separates
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalizeTextForCompare(QString::fromUtf8(c.a)) == normalizeTextForCompare(QString::fromUtf8(c.b)),
                  c.same)
            << c.a << " / " << c.b;
    EXPECT_EQ(normalizeTextForCompare(QStringLiteral("  \u064B ")), "");
}

// Digits of the kinds in the table come down to ASCII, letters are lowered, and separators go, so
// " 256-226/64 17 " gives 2562266417. Unlike names, ids lose their inner blanks too. An id made
// only of separators comes out empty.
TEST(DuplicateNormalisation, IdsKeepDigitsLettersAndArabicOnly)
{
    struct Case {
        QString input;
        QString normalized;
    };
    const Case cases[] = {
        {"2562266417", "2562266417"},
        {QStringLiteral("٢٥٦٢٢٦٦٤١٧"), "2562266417"}, // Arabic-Indic
        {QStringLiteral("۲۵۶۲۲۶۶۴۱۷"), "2562266417"}, // Persian
        {" 256-226/64 17 ", "2562266417"},
        {"AB-12", "ab12"},
        {QStringLiteral("هوية ١٢"), QStringLiteral("هوية12")},
        {" -- ", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalizeIdForCompare(c.input), c.normalized) << c.input.toStdString();
    EXPECT_EQ(normalizeIdForCompare(Value(qint64(2562266417))), "2562266417") << "a number is read as its text";
}

class DuplicateChecksTest : public orlumo::test::CompaniesTest {
protected:
    // The input keeps only a pointer to the workers, so the caller's list must live until the call
    // returns. A null editing company stands for a new one, which is compared with all active
    // companies.
    std::optional<DuplicateFinding> check(const QString &name, const QString &ownerId, const MapList &workers,
                                          const Company *editing = nullptr)
    {
        DuplicateCheckInput input{name, ownerId, &workers, editing};
        return findDuplicateValidationError(input, db->getAllCompanies());
    }
};

TEST_F(DuplicateChecksTest, FormDuplicatesComeFirstThenOtherCompaniesInOrder)
{
    store("Other", "900", {entry({{"name", "Zaid"}, {"iqama", "111"}})});
    store("Second", "901", {entry({{"name", "Omar"}, {"iqama", "222"}})});
    auto archived = store("Gone", "902", {entry({{"name", "Hidden"}, {"iqama", "333"}})});
    db->archiveCompany(archived);

    using K = DuplicateKind;
    // An expected finding inside the form carries the text of the repeating entry, trimmed but
    // otherwise as typed, because the message shows it. A finding in another company carries no
    // text.
    struct Case {
        const char *what;
        QString name, ownerId;
        MapList workers;
        std::optional<DuplicateFinding> expected;
    };
    // All cases run against the same store: Other has 900, Zaid and 111, Second has 901, Omar and
    // 222. With owner id 901 and worker Zaid, Other is looked at first and its worker matches, so
    // the answer is WorkerNameElsewhere although Second has the owner id. " other " with "9-00"
    // comes to the same name and id as Other, which gives NameAndOwnerId.
    const std::vector<Case> cases = {
        {"nothing repeated", "New", "1", {entry({{"name", "A"}, {"iqama", "5"}})}, std::nullopt},
        {"names differing in marks and blanks",
         "New",
         "1",
         {entry({{"name", "محمد  علي"}}), entry({{"name", QStringLiteral(" مُحمد علي ")}})},
         DuplicateFinding{K::WorkerNameInForm, QStringLiteral("مُحمد علي")}},
        {"iqama in two digit kinds",
         "New",
         "1",
         {entry({{"iqama", "256"}}), entry({{"iqama", QStringLiteral(" ٢٥٦ ")}})},
         DuplicateFinding{K::IqamaInForm, QStringLiteral("٢٥٦")}},
        {"empty iqamas never collide", "New", "1", {entry({{"iqama", ""}}), entry({{"iqama", " - "}})}, std::nullopt},
        {"the form wins over another company, whatever the order",
         "New",
         "900",
         {entry({{"name", "Zaid"}}), entry({{"name", "x"}, {"iqama", "7"}}), entry({{"name", "y"}, {"iqama", "7"}})},
         DuplicateFinding{K::IqamaInForm, "7"}},
        {"same owner id and name", " other ", "9-00", {}, DuplicateFinding{K::NameAndOwnerId, {}}},
        {"same owner id, other name", "Else", "900", {}, DuplicateFinding{K::OwnerId, {}}},
        {"same name only is no error", "Other", "", {}, std::nullopt},
        {"worker name elsewhere", "New", "", {entry({{"name", "zaid"}})}, DuplicateFinding{K::WorkerNameElsewhere, {}}},
        {"iqama elsewhere",
         "New",
         "",
         {entry({{"iqama", QStringLiteral("٢٢٢")}})},
         DuplicateFinding{K::IqamaElsewhere, {}}},
        {"an earlier company's worker before a later company's owner id",
         "New",
         "901",
         {entry({{"name", "Zaid"}})},
         DuplicateFinding{K::WorkerNameElsewhere, {}}},
        {"archived companies are not compared",
         "Gone",
         "902",
         {entry({{"name", "Hidden"}, {"iqama", "333"}})},
         std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check(c.name, c.ownerId, c.workers), c.expected) << c.what;
}

TEST_F(DuplicateChecksTest, TheEditedCompanyIsNeverComparedWithItself)
{
    auto edited = store("Acme", "100", {entry({{"name", "Ali"}, {"iqama", "1"}})});
    const MapList sameWorkers = {entry({{"name", "Ali"}, {"iqama", "1"}})};
    // Name, owner id and worker are all in the store, but only under the edited company. Compared
    // with itself, it could not be saved without changing them.
    EXPECT_EQ(check("Acme", "100", sameWorkers, edited.get()), std::nullopt);

    // A copy restored under another box key with the same record id counts as the same company.
    Company restored(*edited);
    // The copy does not take the box key along, so the next check can only succeed through the
    // record id.
    EXPECT_FALSE(restored.key().has_value());
    EXPECT_TRUE(isSameEditingCompany(&restored, *edited));
    // A record id of blanks is no identity. If it counted as one, two different records without an
    // id would pass for the same company and hide a duplicate.
    restored.recordId = "  ";
    EXPECT_FALSE(isSameEditingCompany(&restored, *edited));
    EXPECT_FALSE(isSameEditingCompany(nullptr, *edited));

    // Editing exempts the edited company alone: Acme still may not take both the name and the
    // owner id of Other.
    auto other = store("Other", "200");
    EXPECT_EQ(check("Other", "200", {}, edited.get()), (DuplicateFinding{DuplicateKind::NameAndOwnerId, {}}));
}

TEST_F(DuplicateChecksTest, MessagesInBothLanguages)
{
    const DuplicateFinding a{DuplicateKind::WorkerNameInForm, "Ali"};
    const DuplicateFinding c4{DuplicateKind::IqamaElsewhere, {}};
    // The finding holds a kind and a text, and message() chooses the wording when it is called, so
    // the same object answers in the new language after a switch.
    setCurrentLanguageCode("en");
    EXPECT_EQ(a.message(), "Duplicate worker name in this institution: Ali");
    EXPECT_EQ(c4.message(), "Duplicate: Worker Iqama number already exists");
    setCurrentLanguageCode("ar");
    EXPECT_EQ(a.message(), QStringLiteral("اسم عامل مكرر داخل نفس المؤسسة: Ali"));
    EXPECT_EQ((DuplicateFinding{DuplicateKind::NameAndOwnerId, {}}).message(),
              QStringLiteral("تكرار: اسم المؤسسة وهوية المالك موجودان مسبقاً"));
}

TEST_F(DuplicateChecksTest, SimilarNameQuestionOnlyForNewCompaniesWithTheSameTrimmedLowerName)
{
    auto existing = store("Acme Trading", "1");
    struct Case {
        const char *typed;
        bool found;
    };
    // Only the ends are trimmed and the case lowered here. The double inner blank makes "Acme
    // Trading" another name, although normalizeTextForCompare would treat the two as equal.
    const Case cases[] = {{"  acme TRADING ", true}, {"Acme  Trading", false}, {"Acme Tradingْ", false}};
    for (const Case &c : cases) {
        CompanyForm form;
        form.name = QString::fromUtf8(c.typed);
        EXPECT_EQ(form.similarNamedCompany(*db) != nullptr, c.found) << c.typed;
    }
    // Beta takes the name Acme Trading but keeps owner id 2. A shared name without a shared owner
    // id is no duplicate error, so nothing stops this edit.
    auto other = store("Beta", "2");
    CompanyForm editing(other);
    editing.name = "Acme Trading";
    EXPECT_EQ(editing.similarNamedCompany(*db), nullptr) << "an edit is never asked";
    EXPECT_EQ(editing.findDuplicate(db->getAllCompanies()), std::nullopt);
}

// The store's index of owner ids, worker names and iqamas gives the save the answers the walk over
// every company gives, through every kind of change of the store.
TEST_F(DuplicateChecksTest, TheIndexAnswersAsTheWalkOverEveryCompany)
{
    auto first = store("Acme", "900", {entry({{"name", "Zaid"}, {"iqama", "111"}})});
    auto second = store("Beta", "901", {entry({{"name", "Omar"}, {"iqama", "222"}})});
    auto archived = store("Gone", "902", {entry({{"name", "Hidden"}, {"iqama", "333"}})});
    db->archiveCompany(archived);

    DuplicateIndex &index = DuplicateIndex::of(*db);
    index.setAtOnce(0); // made on the pool, as an office's is
    index.prepare();
    // A save while it is being made is read as it stands once the making is done.
    db->updateCompany(second, [](Company &c) { c.workers = MapList{entry({{"name", "Omar"}, {"iqama", "223"}})}; });
    ASSERT_TRUE(waitUntil([&] { return index.isReady(); }));

    // What a person may type: each owner id, worker name and iqama of the store, in other digit forms.
    struct Form {
        QString name, ownerId;
        MapList workers;
    };
    // 950, Yusuf and 999 belong to no company yet; a later pulled record brings them in, and the
    // index must then find them. 902, Hidden and 333 are archived at first and count once that
    // company is taken back.
    const std::vector<Form> forms = {
        {"Acme", QStringLiteral("٩٠٠"), {}},
        {"Else", "901", {}},
        {"Else", "902", {}},
        {"Else", "950", {}},
        {"New", "", {entry({{"name", " zaid "}})}},
        {"New", "", {entry({{"name", "Hidden"}, {"iqama", "1"}})}},
        {"New", "", {entry({{"name", "Yusuf"}})}},
        {"New", "", {entry({{"iqama", "222"}}), entry({{"iqama", "223"}})}},
        {"New", "", {entry({{"iqama", "333"}}), entry({{"iqama", "999"}})}},
        {"New", "", {entry({{"name", "Omar"}}), entry({{"name", "omar"}})}},
    };
    // Each form is tried as a new company and as an edit of each stored company, archived ones
    // included. With three companies stored, that is 10 forms times 4, or 40 comparisons in one
    // step.
    const auto compareAll = [&](const char *step) {
        SCOPED_TRACE(step);
        // Answers are compared only once the index says it is ready. A failed wait leaves just
        // this lambda, so the later changes still run.
        ASSERT_TRUE(waitUntil([&] { return index.isReady(); }));
        int found = 0;
        std::vector<std::shared_ptr<Company>> editings{nullptr};
        for (const auto &c : db->getAllCompanies(true))
            editings.push_back(c);
        for (const Form &f : forms)
            for (const auto &editing : editings) {
                const DuplicateCheckInput input{f.name, f.ownerId, &f.workers, editing.get()};
                const auto walked = findDuplicateValidationError(input, db->getAllCompanies());
                EXPECT_EQ(index.find(input), walked)
                    << f.name.toStdString() << " " << f.ownerId.toStdString() << " editing "
                    << (editing ? editing->name.toStdString() : "nothing");
                found += walked.has_value();
            }
        EXPECT_GT(found, 0) << "the forms find something";
    };
    compareAll("made with a save meanwhile");

    using Change = std::function<void()>;
    // The order counts, since each change works on the store the earlier ones left. Owner id 900
    // is first Acme's, then Delta's as well; when Acme is archived, Delta still has it, so the
    // index must not drop the id together with Acme.
    const std::pair<const char *, Change> changes[] = {
        {"the same owner id in another company", [&] { store("Delta", QStringLiteral("٩٠٠"), {}); }},
        {"the same iqama in another company's worker",
         [&] {
             store("Echo", "960", {entry({{"name", "Salem"}, {"iqama", "223"}})});
         }},
        {"an archived company", [&] { db->archiveCompany(first); }},
        {"a company edited so its duplicate goes away",
         [&] {
             db->updateCompany(second, [](Company &c) {
                 c.ownerId = "955";
                 c.workers = MapList{};
             });
         }},
        {"a company taken back from the archive",
         [&] { db->updateCompany(archived, [](Company &c) { c.isArchived = false; }); }},
        {"a pulled record, a pulled change and a pulled deletion",
         [&] {
             auto pulled = std::make_shared<Company>();
             pulled->name = "Foxtrot";
             pulled->ownerId = "950";
             pulled->recordId = "r-pulled";
             pulled->workers = MapList{entry({{"name", "Yusuf"}, {"iqama", "999"}})};
             // A copy is changed, not the object the store handed out. Otherwise the stored
             // company would already have the new owner id before the upsert, and the step would
             // not test a pulled change.
             auto changed = std::make_shared<Company>(*db->getAllCompanies().at(0));
             changed->ownerId = "901";
             auto gone = std::make_shared<Company>(*db->getAllCompanies().back());
             gone->deletedAt = nowDateTime();
             db->upsertCompaniesFromSync({pulled, changed, gone});
         }},
        {"one pulled record",
         [&] {
             auto pulled = std::make_shared<Company>();
             pulled->name = "Golf";
             pulled->recordId = "r-golf";
             pulled->workers = MapList{entry({{"name", "Hidden"}})};
             db->upsertCompanyFromSync(pulled);
         }},
        {"a deleted company", [&] { db->deleteCompany(db->getAllCompanies(true).front()); }},
        {"a restore of the whole store",
         [&] {
             auto restored = std::make_shared<Company>();
             restored->name = "Restored";
             restored->ownerId = "901";
             restored->workers = MapList{entry({{"name", "Zaid"}, {"iqama", "222"}})};
             db->importFromJson({{"companies", kovra::Value::List{kovra::Value(restored->toMap())}}});
         }},
    };
    for (const auto &[what, change] : changes) {
        change();
        compareAll(what);
    }
}
