// The worker chips read each company's dates once: what is counted follows the moment asked for and
// every write to the store, but not an edit that was never written.
#include "companies_fixture.h"

#include "screens/companies/companies_grid.h"
#include "screens/companies/companies_screen.h"
#include "state/worker_expiry_cache.h"

#include <QLabel>

using namespace orlumo;
using kovra::Value;
using orlumo::test::entry;

namespace {

const QDateTime kNow(QDate(2026, 3, 15), QTime(9, 0));

QString chips(const company_list::WorkerExpiryCounts &c)
{
    return QStringLiteral("%1/%2/%3").arg(c.workers).arg(c.expired).arg(c.expiringSoon);
}

} // namespace

class WorkerExpiryCacheTest : public orlumo::test::CompaniesTest {};

TEST_F(WorkerExpiryCacheTest, CountsFollowTheMomentAndEveryWrite)
{
    const auto co = store("Acme", "1",
                          {entry({{"name", "a"}, {"expiry", "2026-03-10"}}),
                           entry({{"name", "b"}, {"expiry", "2026-03-25T10:00:00.000"}}),
                           entry({{"name", "c"}, {"expiry", "soon"}}), entry({{"name", "d"}})});
    WorkerExpiryCache &cache = WorkerExpiryCache::of(*db);
    EXPECT_EQ(&cache, &WorkerExpiryCache::of(*db));
    EXPECT_EQ(chips(cache.countsFor(co, kNow)), "4/1/1");
    // The dates are kept, not the counts: eleven days on, b has expired too.
    EXPECT_EQ(chips(cache.countsFor(co, kNow.addDays(11))), "4/2/0");

    // Not written: still the dates read before.
    co->workers.edit()[3].insert("expiry", Value("2026-03-20"));
    EXPECT_EQ(chips(cache.countsFor(co, kNow)), "4/1/1");

    // Written: read again, with the edit and a worker added.
    db->updateCompany(co, [](Company &c) {
        c.workers.edit()[0].insert("expiry", Value("2026-04-01"));
        c.workers.push_back(entry({{"name", "e"}, {"expiry", "2025-01-01"}}));
    });
    EXPECT_EQ(chips(cache.countsFor(co, kNow)), chips(company_list::workerExpiryCounts(*co, kNow)));
    EXPECT_EQ(chips(cache.countsFor(co, kNow)), "5/1/3");
}

TEST_F(WorkerExpiryCacheTest, AnotherCompanyIsNeverGivenTheDatesOfOne)
{
    WorkerExpiryCache cache;
    auto first = std::make_shared<Company>();
    first->workers = {entry({{"expiry", "2026-03-01"}})};
    EXPECT_EQ(chips(cache.countsFor(first, kNow)), "1/1/0");
    auto second = std::make_shared<Company>();
    second->workers = {entry({{"expiry", "2026-03-20"}}), entry({{"expiry", "2026-03-21"}})};
    EXPECT_EQ(chips(cache.countsFor(second, kNow)), "2/0/2");
    // The same address for a new company once the first is gone.
    const Company *address = first.get();
    first.reset();
    auto third = std::make_shared<Company>();
    third->workers = {entry({{"expiry", "2027-01-01"}})};
    const bool reused = third.get() == address;
    EXPECT_EQ(chips(cache.countsFor(third, kNow)), "1/0/0") << (reused ? "at the freed address" : "");
    EXPECT_EQ(cache.size(), 3u - (reused ? 1u : 0u));
}

class CompanyChipsScreenTest : public orlumo::test::CompanyScreenTest {
protected:
    QString shownChips(const QString &company) const
    {
        for (CompanyCard *card : find<CompanyGrid>("companiesGrid")->cards()) {
            if (card->company()->name != company)
                continue;
            QStringList out;
            for (StatChip *chip : card->findChildren<StatChip *>())
                if (chip->isVisibleTo(card)) // a card keeps the chips it has no use for now, hidden
                    out << chip->label() + u' ' + chip->count();
            return out.join(u", ");
        }
        return "no card";
    }
};

TEST_F(CompanyChipsScreenTest, AnEditShowsInTheChipsWhenTheListComesBack)
{
    useLanguage("en");
    clock().setNow(kNow);
    const auto co = store("Acme", "1", {entry({{"name", "a"}, {"expiry", "2026-03-10"}})});
    store("Bravo", "2", {entry({{"name", "b"}, {"expiry", "2026-03-20"}})});
    auto *screen = new CompaniesScreen(*db, ctx(), window());
    screen->setGeometry(window()->rect());
    screen->show();
    flush();
    EXPECT_EQ(shownChips("Acme"), "Workers 1, Expired 1");
    EXPECT_EQ(shownChips("Bravo"), "Workers 1, Expiring Soon 1");

    db->updateCompany(co, [](Company &c) {
        c.workers.edit()[0].insert("expiry", Value("2026-03-30"));
        c.workers.push_back(entry({{"name", "z"}, {"expiry", "2026-01-01"}}));
    });
    screen->loadCompanies();
    flush();
    EXPECT_EQ(shownChips("Acme"), "Workers 2, Expired 1, Expiring Soon 1");
    EXPECT_EQ(shownChips("Bravo"), "Workers 1, Expiring Soon 1");
}
