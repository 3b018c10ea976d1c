/*
 * Checks the search and the list rules of the companies without opening a screen. The index turns
 * a query into ranked suggestions and a filtered list; its tests build companies in memory and
 * compare names, often with a freshly built index as the yardstick, so that building in slices,
 * reordering or earlier queries cannot alter an answer. Rules that need store keys or settings run
 * on a fixture with a store, the others on plain values. The language code is shared by the whole
 * process and decides the wording of subtitles, so tests that compare them set it first.
 */
#include "companies_fixture.h"

#include "state/company_list_rules.h"
#include "state/company_search_index.h"
#include "utils/text.h"

using namespace orlumo;
using kovra::Value;
using orlumo::test::entry;

namespace {

// Makes a company that is in no store. Its workers carry a name and nothing else, so a worker can
// match by name alone.
std::shared_ptr<Company> company(const QString &name, const QString &ownerId = {}, QStringList workers = {})
{
    auto c = std::make_shared<Company>();
    c->name = name;
    c->ownerId = ownerId;
    for (const QString &w : workers)
        c->workers.push_back(entry({{"name", w}}));
    return c;
}

// The prefix tells a company from a worker, so a worker cannot pass for a company of the same
// name.
QStringList names(const std::vector<SearchResult> &results)
{
    QStringList out;
    for (const auto &r : results)
        out << (r.type == SearchResultType::company ? "C:" : "W:") + r.displayName;
    return out;
}

QStringList names(const std::vector<std::shared_ptr<Company>> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c->name;
    return out;
}

} // namespace

// For "AB", the company AB is equal apart from case and leads. Then come "ab co" by name and Omega
// by the number 77AB9, in loaded order, and last the worker Abbas. The shown list is not ranked:
// it keeps the loaded order and has Omega once, though its number and a worker both match.
TEST(CompanySearch, RankingExactThenPartialThenWorkersAndShownInLoadedOrder)
{
    setCurrentLanguageCode("ar");
    CompanySearchIndex index({company("ab co", "1"), company("Omega", "77AB9", {"Abbas", "Zaid"}), company("AB"),
                              company("Nothing", "5", {"Sam"}), company("X", "", {"Ali"})});
    struct Case {
        const char *query;
        QStringList suggestions;
        QStringList shown;
    };
    const Case cases[] = {
        {"AB", {"C:AB", "C:ab co", "C:Omega", "W:Abbas"}, {"ab co", "Omega", "AB"}},
        {"ali", {"W:Ali"}, {"X"}},
        {" ", {"C:ab co"}, {"ab co"}}, // a blank query is not trimmed
        {"zzz", {}, {}},
        {"", {}, {"ab co", "Omega", "AB", "Nothing", "X"}},
    };
    for (const Case &c : cases) {
        const SearchOutcome out = index.search(QString::fromUtf8(c.query));
        EXPECT_EQ(names(out.suggestions), c.suggestions) << c.query;
        EXPECT_EQ(out.showPanel, !c.suggestions.isEmpty()) << c.query;
        EXPECT_EQ(names(out.shown), c.shown) << c.query;
    }
    const SearchOutcome ali = index.search("Ali");
    // A worker's subtitle names the company, X, since the worker's own name does not tell where
    // the match belongs.
    EXPECT_EQ(ali.suggestions[0].subtitle, QStringLiteral("العمال X"));
    // The suggestion holds the very object that was loaded, not a copy.
    EXPECT_EQ(ali.suggestions[0].company, index.loaded()[4]);
    // The second suggestion is "ab co", whose number 1 follows the word; the first, AB, has no
    // number and gets the word alone.
    EXPECT_EQ(index.search("ab").suggestions[1].subtitle, QStringLiteral("المؤسسات · 1"));
    // Switched without rebuilding the index: subtitles are worded at the time of the search.
    setCurrentLanguageCode("en");
    EXPECT_EQ(index.search("ab").suggestions[0].subtitle, "Institutions");
    // Put back because later tests in the same process would otherwise start in English.
    setCurrentLanguageCode("ar");
}

// Twelve companies and two workers match, which makes 14 suggestions cut to 10. The shown list has
// 13 entries, because the company Other counts once for its two matching workers.
TEST(CompanySearch, SuggestionsAreCutAtTenButEveryMatchIsShown)
{
    std::vector<std::shared_ptr<Company>> loaded;
    for (int i = 0; i < 12; ++i)
        loaded.push_back(company(QStringLiteral("Match %1").arg(i)));
    loaded.push_back(company("Other", "", {"match worker", "", "MATCH 2"}));
    CompanySearchIndex index(loaded);
    const SearchOutcome out = index.search("match");
    EXPECT_EQ(out.suggestions.size(), 10u);
    EXPECT_EQ(out.shown.size(), 13u);
    EXPECT_TRUE(out.showPanel);

    // Worker names are matched one by one, never across two names.
    CompanySearchIndex joined({company("Co", "", {"ab", "cd"})});
    // With the names "ab" and "cd", this query would match if they were searched as one text
    // joined by a line break, and the next one if they were joined with nothing between.
    EXPECT_TRUE(joined.search("b\nc").shown.empty());
    EXPECT_TRUE(joined.search("bc").shown.empty());
}

// An index made a slice at a time answers as the whole one at every stage: a search or a new order
// before the last slice makes the rest first.
TEST(CompanySearch, AnIndexMadeInSlicesAnswersAsTheWholeOne)
{
    std::vector<std::shared_ptr<Company>> loaded;
    for (int i = 0; i < 300; ++i)
        loaded.push_back(company(QStringLiteral("مؤسسة %1").arg(i), QString::number(700000 + i),
                                 {QStringLiteral("عامل %1").arg(i), QStringLiteral("Worker %1").arg(i * 7)}));
    CompanySearchIndex whole(loaded);
    // The queries reach different parts of the data. "عامل 299" belongs to the last company, so it
    // is found only if the search completes the index first; "7001" matches the numbers 700100 to
    // 700199; "none" matches nothing.
    const QStringList queries = {"مؤسسة 29", "worker 7", "7001", "عامل 299", "none"};

    CompanySearchIndex sliced = CompanySearchIndex::unbuilt(loaded);
    EXPECT_FALSE(sliced.built());
    sliced.buildFor(0); // one institution per slice
    EXPECT_FALSE(sliced.built());
    for (const QString &q : queries) {
        // A new index for each query, since the first search builds whatever is left and would
        // leave nothing unbuilt for the next query.
        CompanySearchIndex early = CompanySearchIndex::unbuilt(loaded);
        early.buildFor(0);
        EXPECT_EQ(names(early.search(q).shown), names(whole.search(q).shown)) << q.toStdString();
        EXPECT_EQ(names(early.search(q).suggestions), names(whole.search(q).suggestions)) << q.toStdString();
    }
    // Even with no time allowed, a call completes one institution, so the loop moves on and ends
    // when buildFor() reports that the index is whole.
    while (!sliced.buildFor(0)) {
    }
    for (const QString &q : queries)
        EXPECT_EQ(names(sliced.search(q).shown), names(whole.search(q).shown)) << q.toStdString();

    std::vector<std::shared_ptr<Company>> reversed(loaded.rbegin(), loaded.rend());
    CompanySearchIndex reordered = CompanySearchIndex::unbuilt(loaded);
    reordered.buildFor(0);
    // Reordered with one of 300 institutions built. The reversed list holds the same objects, so
    // only their order is new.
    ASSERT_TRUE(reordered.reorder(reversed));
    CompanySearchIndex wholeReversed(reversed);
    for (const QString &q : queries)
        EXPECT_EQ(names(reordered.search(q).suggestions), names(wholeReversed.search(q).suggestions))
            << q.toStdString();
}

// Typing on narrows from what was typed before; taking characters back, typing something else or a
// new order answers exactly as a fresh index would.
TEST(CompanySearch, WhatWasTypedBeforeNeverChangesTheAnswer)
{
    setCurrentLanguageCode("ar");
    std::vector<std::shared_ptr<Company>> loaded = {
        company("Alpha Co", "123", {"Abbas", "Ali"}), company("ab", "", {"Bob"}),
        company("Beta", "1239", {"Alia Bakr"}),       company("Gamma", "a1", {}),
        company("Alpine", "9", {"Zaid", "Kalia"}),    company("BALI", "", {"lia"})};
    // A cut list of suggestions must not be the base for narrowing: "a" matches more than ten
    // entries, and those beyond the cut may still match "al".
    for (int i = 0; i < 12; ++i) // more than ten suggestions for a single letter
        loaded.push_back(company(QStringLiteral("Atlas %1").arg(i), QString::number(40 + i)));
    // Going from "alia" to "lia" looks like a small change but widens the result: BALI's worker
    // "lia" matches only the second, so the earlier matches cannot be reused. "ALI" and "Ali"
    // differ in case alone, and "zz" follows a query without matches.
    const std::vector<const char *> typed = {
        "a",    "al",  "ali", "alia", "ali", "al",   "a",   "",      "l",       "li",    "lia",
        "alia", "lia", "b",   "ba",   "bal", "bali", "ALI", "Ali",   "12",      "123",   "1239",
        "23",   "a",   "zzz", "zzzz", "zz",  " ",    " 1",  "atlas", "atlas 1", "atlas",
    };
    CompanySearchIndex kept(loaded);
    for (const char *query : typed) {
        const QString q = QString::fromUtf8(query);
        const SearchOutcome got = kept.search(q);
        // Built anew for every query, so it has no earlier typing to lean on.
        const SearchOutcome fresh = CompanySearchIndex(loaded).search(q);
        EXPECT_EQ(names(got.shown), names(fresh.shown)) << query;
        EXPECT_EQ(names(got.suggestions), names(fresh.suggestions)) << query;
        EXPECT_EQ(got.showPanel, fresh.showPanel) << query;
        // The shorter length bounds the loop, because a failed size or name check above does not
        // stop the test.
        for (std::size_t i = 0; i < std::min(got.suggestions.size(), fresh.suggestions.size()); ++i) {
            EXPECT_EQ(got.suggestions[i].subtitle, fresh.suggestions[i].subtitle) << query;
            EXPECT_EQ(got.suggestions[i].company, fresh.suggestions[i].company) << query;
        }
    }

    // A new order after some typing: the next keystroke follows it.
    EXPECT_EQ(names(kept.search("al").shown), (QStringList{"Alpha Co", "Beta", "Alpine", "BALI"}));
    std::vector<std::shared_ptr<Company>> reversed(loaded.rbegin(), loaded.rend());
    ASSERT_TRUE(kept.reorder(reversed));
    // "ali" extends the "al" searched before the new order, which is just when earlier matches
    // could be reused. Left in their old order they would put Alpha Co first instead of BALI.
    EXPECT_EQ(names(kept.search("ali").shown), (QStringList{"BALI", "Alpine", "Beta", "Alpha Co"}));
}

// Gives the rules a store and settings. The tests without a fixture go under the name
// CompanyListRules, as googletest does not allow TEST and TEST_F in one suite.
class CompanyListRulesTest : public orlumo::test::CompaniesTest {};

// C is opened at 1000 and A at 2000, while B is not opened at all, so the newest-first order is A,
// C, B.
TEST_F(CompanyListRulesTest, LastAccessOrdersTheListAndSurvivesARestart)
{
    auto a = store("A");
    auto b = store("B");
    auto c = store("C");
    QHash<QString, qint64> access = company_list::loadLastAccessed(settings());
    EXPECT_TRUE(access.isEmpty());
    company_list::recordAccess(settings(), access, *c, 1000);
    company_list::recordAccess(settings(), access, *a, 2000);
    EXPECT_EQ(settings().getInt("company_last_accessed_" + company_list::boxKeyText(*a)), 2000);
    settings().setString("company_last_accessed_999", "not a number"); // reads as 0

    // Stands in for the restart: the map is then read from the settings again, not taken from the
    // one filled above.
    settings().reload();
    const auto reloaded = company_list::loadLastAccessed(settings());
    EXPECT_EQ(reloaded.value(company_list::boxKeyText(*a)), 2000);
    // The fallback of -1 tells a key that was read as 0 from a key that is not there.
    EXPECT_EQ(reloaded.value("999", -1), 0);
    auto list = db->getAllCompanies();
    company_list::sortByLastAccess(list, reloaded);
    EXPECT_EQ(names(list), (QStringList{"A", "C", "B"}));
}

// Names are compared without case and outer spaces, so " Acme " and "acme" are duplicates. Solo is
// not, because its namesake is archived before the names are collected.
TEST_F(CompanyListRulesTest, DuplicateBadgeIgnoresArchivedNamesakes)
{
    auto one = store(" Acme ");
    auto two = store("acme");
    auto three = store("Solo");
    auto gone = store("solo");
    db->archiveCompany(gone);
    const auto dups = company_list::duplicatedNames(db->getAllCompanies());
    EXPECT_TRUE(company_list::hasDuplicateName(*one, dups));
    EXPECT_TRUE(company_list::hasDuplicateName(*two, dups));
    EXPECT_FALSE(company_list::hasDuplicateName(*three, dups));
}

TEST(CompanyListRules, WorkerExpiryChipsCountCalendarDays)
{
    // A fixed moment at ten in the morning separates calendar days from spans of 24 hours:
    // midnight on 16 March is 14 hours away, yet counts as one day.
    const QDateTime now(QDate(2026, 3, 15), QTime(10, 0));
    struct Case {
        const char *what;
        Value expiry;
        int expired;
        int soon;
    };
    // The window for "soon" runs from today to day 30 inclusive. 14 April is day 30 and still
    // counts at 23:59, while one minute later it is day 31 and does not. Values that cannot be
    // read as a date count as neither expired nor soon.
    const Case cases[] = {
        {"none", Value(), 0, 0},
        {"a number", Value(20260320), 0, 0},
        {"unreadable text", Value("soon"), 0, 0},
        {"yesterday", Value("2026-03-14"), 1, 0},
        {"today is due, not expired", Value("2026-03-15T00:00:00.000"), 0, 1},
        {"tomorrow, under a whole day away", Value("2026-03-16"), 0, 1},
        {"the day after tomorrow", Value("2026-03-17"), 0, 1},
        {"30 days", Value("2026-04-14T23:59:00.000"), 0, 1},
        {"31 days", Value("2026-04-15T00:00:00.000"), 0, 0},
        {"a stored date value", Value(kovra::DateTime::fromQDateTime(now.addDays(5))), 0, 1},
    };
    for (const Case &c : cases) {
        Company co;
        // The second worker has no expiry, so the total must be 2 while the other counts come from
        // the first worker alone.
        co.workers = {entry({{"name", "w"}, {"expiry", c.expiry}}), entry({{"name", "v"}})};
        co.companyData = {entry({{"expiry", "2020-01-01"}})}; // licences never count
        const auto counts = company_list::workerExpiryCounts(co, now);
        EXPECT_EQ(counts.workers, 2) << c.what;
        EXPECT_EQ(counts.expired, c.expired) << c.what;
        EXPECT_EQ(counts.expiringSoon, c.soon) << c.what;
    }
}

// Wider space gets more columns, from one at 900 to three at 1300. An empty name still gets a
// letter and a colour, so a card without a name can be drawn.
TEST(CompanyListRules, GridShapeAndAvatar)
{
    EXPECT_EQ(company_list::gridShapeFor(1300).columns, 3);
    EXPECT_EQ(company_list::gridShapeFor(1000).columns, 2);
    EXPECT_EQ(company_list::gridShapeFor(900).columns, 1);
    EXPECT_DOUBLE_EQ(company_list::gridShapeFor(900).aspectRatio, 2.4);
    EXPECT_EQ(company_list::avatarLetter(""), "?");
    EXPECT_EQ(company_list::avatarLetter(QStringLiteral("شركة")), QStringLiteral("ش"));
    EXPECT_EQ(company_list::avatarColor(""), QColor(0x4C, 0xAF, 0x50));
    EXPECT_EQ(company_list::avatarColor("A"), QColor(0x00, 0x96, 0x88)); // 65 % 10 = 5
}
