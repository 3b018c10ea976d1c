// The walks over every record that start-up makes: reading the stored dates, the expiry check over
// 10,000 companies of 20 workers on both record shapes as the window thread once walked it, and the
// parts of the walk that now runs on a pool thread. Goal: the check takes at most 50 ms of the
// window thread (BM_DueCopiesWindowThread plus BM_ExpiryCheckWindowThread).
#include "kovra_records.h"

#include "models/account_model.h"
#include "models/company.h"
#include "office_home/office_shape.h"
#include "state/due_dates.h"
#include "state/notification_helper.h"
#include "utils/record_dates.h"

#include <benchmark/benchmark.h>

#include <QDate>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <vector>

using namespace orlumo;

namespace {

struct Office {
    std::vector<std::shared_ptr<Company>> companies;
    std::vector<std::shared_ptr<AccountModel>> accounts;
};

const Office &office(office::Shape shape)
{
    static std::map<office::Shape, Office> made;
    auto found = made.find(shape);
    if (found != made.end())
        return found->second;
    Office o;
    const office::Generator gen(office::Layout{}, 7, QDate(2026, 3, 15));
    for (int i = 0; i < gen.layout().companies; ++i)
        o.companies.push_back(
            kovra::bench::asStored(shape == office::Shape::Office ? gen.company(i) : office::repeatedCompany(i)));
    for (int i = 0; i < gen.layout().accounts; ++i)
        o.accounts.push_back(gen.account(i));
    return made.emplace(shape, std::move(o)).first->second;
}

// The stored texts of every worker's residence permit.
std::vector<QString> permitDates(office::Shape shape)
{
    std::vector<QString> out;
    for (const auto &c : office(shape).companies)
        for (const auto &w : c->workers.read())
            if (w.value(QStringLiteral("expiry")).isString())
                out.push_back(w.value(QStringLiteral("expiry")).toString());
    return out;
}

void setZone(const char *zone)
{
    setenv("TZ", zone, 1);
    tzset();
}

void BM_ReadStoredDates(benchmark::State &state, office::Shape shape, const char *zone)
{
    setZone(zone);
    const std::vector<QString> texts = permitDates(shape);
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QString &t : texts)
            sum += parseIsoDateTime(t)->microsecondsSinceEpoch();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * qint64(texts.size()));
}

void BM_ExpiryCheckWalk(benchmark::State &state, office::Shape shape)
{
    setZone("Asia/Riyadh");
    const Office &o = office(shape);
    const kovra::DateTime now = kovra::DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
    std::size_t found = 0;
    for (auto _ : state) {
        ExpiryWalk walk(o.companies, o.accounts, now);
        walk.advance(std::numeric_limits<std::size_t>::max());
        found = walk.candidates().size();
    }
    state.counters["alerts"] = double(found);
}

// What the walk behind the count and the check reads, as the window thread copies it.
DueRecordCopies copiesOf(const Office &o)
{
    DueRecordCopies copies;
    copies.companies.reserve(o.companies.size());
    for (const auto &c : o.companies)
        copies.companies.push_back(DueRecordCopies::copyOf(*c));
    for (const auto &a : o.accounts)
        copies.accounts.push_back(std::make_shared<const AccountModel>(*a));
    return copies;
}

// What the window thread does for the walk behind the count and the check: copying what the walk
// reads (the companies' lists are shared, not copied).
void BM_DueCopiesWindowThread(benchmark::State &state, office::Shape shape)
{
    const Office &o = office(shape);
    for (auto _ : state) {
        DueRecordCopies copies = copiesOf(o);
        benchmark::DoNotOptimize(copies);
        state.PauseTiming(); // freed on the pool thread
        copies = {};
        state.ResumeTiming();
    }
}

// The pool thread's part: reading every date of the copies and sorting the counted ones.
void BM_DueDatesWalkPool(benchmark::State &state, office::Shape shape)
{
    setZone("Asia/Riyadh");
    const Office &o = office(shape);
    const kovra::DateTime now = kovra::DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
    const DueRecordCopies copies = copiesOf(o);
    std::size_t items = 0;
    for (auto _ : state)
        items = DueDates::walk(copies, MarkSet(), MarkSet(), now)->items.size();
    state.counters["items"] = double(items);
}

// The window thread's part of the expiry check once the walk is there: the items on checked days
// found by date and their alerts read back from the records.
void BM_ExpiryCheckWindowThread(benchmark::State &state, office::Shape shape)
{
    setZone("Asia/Riyadh");
    const Office &o = office(shape);
    const kovra::DateTime now = kovra::DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
    const DueRecordCopies copies = copiesOf(o);
    std::shared_ptr<DueDates> dates = DueDates::walk(copies, MarkSet(), MarkSet(), now);
    dates->companies.assign(o.companies.begin(), o.companies.end());
    dates->accounts.assign(o.accounts.begin(), o.accounts.end());
    std::size_t found = 0;
    for (auto _ : state)
        found = NotificationHelper::candidatesAt(*dates, now).size();
    state.counters["alerts"] = double(found);
}

BENCHMARK_CAPTURE(BM_ReadStoredDates, office_riyadh, office::Shape::Office, "Asia/Riyadh")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadStoredDates, office_new_york, office::Shape::Office, "America/New_York")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadStoredDates, repeated_riyadh, office::Shape::Repeated, "Asia/Riyadh")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpiryCheckWalk, office, office::Shape::Office)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpiryCheckWalk, repeated, office::Shape::Repeated)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DueCopiesWindowThread, office, office::Shape::Office)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DueDatesWalkPool, office, office::Shape::Office)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpiryCheckWindowThread, office, office::Shape::Office)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
