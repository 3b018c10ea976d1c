// The company list's search per keystroke over 10,000 institutions with 20 workers each, on both
// record shapes. Goal: each keystroke answered within 20 ms.
#include "kovra_records.h"

#include "models/company.h"
#include "state/company_search_index.h"
#include "state/duplicate_checks.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

using namespace orlumo;

namespace {

const QStringList kFirst = {QStringLiteral("محمد"),
                            QStringLiteral("أحمد"),
                            QStringLiteral("عبدالله"),
                            QStringLiteral("خالد"),
                            QStringLiteral("سعيد"),
                            "Rahul",
                            "Jose",
                            "Ali",
                            "Mohammed",
                            "Suresh",
                            QStringLiteral("يوسف"),
                            QStringLiteral("عمر")};
const QStringList kLast = {QStringLiteral("الحربي"),
                           QStringLiteral("العتيبي"),
                           QStringLiteral("القحطاني"),
                           "Kumar",
                           "Santos",
                           "Khan",
                           QStringLiteral("الزهراني"),
                           "Hassan"};

// Repeated: names drawn from 12 first and 8 last names, one expiry day, no documents.
std::vector<std::shared_ptr<Company>> repeatedCompanies()
{
    QRandomGenerator rng(42);
    std::vector<std::shared_ptr<Company>> out;
    out.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        auto c = std::make_shared<Company>();
        c->name = QStringLiteral("مؤسسة %1 %2 للتجارة").arg(kLast[rng.bounded(kLast.size())]).arg(i);
        c->ownerId = QString::number(1000000000LL + rng.bounded(900000000));
        for (int w = 0; w < 20; ++w) {
            kovra::Value::Map worker;
            worker.insert("name", kFirst[rng.bounded(kFirst.size())] + u' ' + kLast[rng.bounded(kLast.size())]);
            worker.insert("iqama", QString::number(2000000000LL + rng.bounded(900000000)));
            worker.insert("phone", QStringLiteral("05%1").arg(rng.bounded(100000000)));
            worker.insert("expiry", QStringLiteral("2027-05-20T00:00:00.000"));
            worker.insert("documents", kovra::Value::List{});
            worker.insert("attachments", kovra::Value::List{});
            c->workers.push_back(std::move(worker));
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::shared_ptr<Company>> officeCompanies()
{
    std::vector<std::shared_ptr<Company>> out;
    out.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        out.push_back(kovra::bench::asStored(kovra::bench::office().company(i)));
    return out;
}

// Argument "repeated": 0 the office generator's companies, 1 the repeated ones.
const std::vector<std::shared_ptr<Company>> &companies(std::int64_t repeated)
{
    static const std::vector<std::shared_ptr<Company>> office = officeCompanies();
    static const std::vector<std::shared_ptr<Company>> same = repeatedCompanies();
    return repeated ? same : office;
}

void BM_BuildIndex(benchmark::State &state)
{
    const auto &list = companies(state.range(0)); // the fixture is made outside the timing
    for (auto _ : state) {
        CompanySearchIndex index(list);
        benchmark::DoNotOptimize(index);
    }
    state.SetLabel(state.range(0) ? "repeated" : "office");
}
BENCHMARK(BM_BuildIndex)->Apply(kovra::bench::onBothShapes)->Unit(benchmark::kMillisecond);

// The check before saving a company of 20 workers, against every other company's workers (no duplicate
// found, so every one is looked at).
void BM_DuplicateCheckBeforeSave(benchmark::State &state)
{
    const auto &list = companies(state.range(0));
    MapList form;
    for (int i = 0; i < 20; ++i)
        form.push_back(kovra::Value::Map{{"name", QStringLiteral("عامل جديد %1").arg(i)},
                                         {"iqama", QStringLiteral("29%1").arg(i, 8, 10, QLatin1Char('0'))}});
    DuplicateCheckInput input;
    input.name = QStringLiteral("مؤسسة جديدة");
    input.ownerId = QStringLiteral("1999999999");
    input.workers = &form;
    for (auto _ : state)
        benchmark::DoNotOptimize(findDuplicateValidationError(input, list));
    state.SetLabel(state.range(0) ? "repeated" : "office");
}
BENCHMARK(BM_DuplicateCheckBeforeSave)->Apply(kovra::bench::onBothShapes)->Unit(benchmark::kMillisecond);

// Typing a query one character at a time, then again from its first character; each iteration is one
// keystroke.
void BM_Keystroke(benchmark::State &state, QString query)
{
    CompanySearchIndex index(companies(state.range(0)));
    qsizetype shown = 0;
    int typed = 0;
    for (auto _ : state) {
        typed = typed % int(query.size()) + 1;
        const SearchOutcome out = index.search(query.left(typed));
        shown += qsizetype(out.shown.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["shown"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
    state.SetLabel(state.range(0) ? "repeated" : "office");
}
BENCHMARK_CAPTURE(BM_Keystroke, arabic_worker_name, QStringLiteral("محمد الحربي"))
    ->Apply(kovra::bench::onBothShapes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Keystroke, latin_worker_name, QStringLiteral("suresh kumar"))
    ->Apply(kovra::bench::onBothShapes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Keystroke, owner_id_digits, QStringLiteral("1234567"))
    ->Apply(kovra::bench::onBothShapes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Keystroke, no_match, QStringLiteral("zzzzqq"))
    ->Apply(kovra::bench::onBothShapes)
    ->Unit(benchmark::kMillisecond);

// The first character typed into an empty field, each iteration another one, so nothing typed before
// narrows it: the whole list is scanned, as for every first keystroke of a search.
void BM_FirstCharacter(benchmark::State &state)
{
    CompanySearchIndex index(companies(state.range(0)));
    const QStringList firsts = {QStringLiteral("م"), QStringLiteral("ع"), "1", "a", QStringLiteral("ا"), "5"};
    qsizetype shown = 0;
    int next = 0;
    for (auto _ : state) {
        const SearchOutcome out = index.search(firsts[next++ % firsts.size()]);
        shown += qsizetype(out.shown.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["shown"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
    state.SetLabel(state.range(0) ? "repeated" : "office");
}
BENCHMARK(BM_FirstCharacter)->Apply(kovra::bench::onBothShapes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
