// Opening a user's record boxes when the company box holds 10,000 companies of 20 workers each,
// and listing the companies: together they decide how soon the window can show the company list.
#include "kovra/kovra.h"
#include "services/database_service.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <memory>

using namespace orlumo;
using kovra::Value;

namespace {

constexpr int kCompanies = 10'000;
constexpr int kWorkers = 20;
const QString kUser = QStringLiteral("1098765432109876");

std::shared_ptr<Company> sampleCompany(int i)
{
    auto c = std::make_shared<Company>();
    c->name = QStringLiteral("مؤسسة رقم %1 للمقاولات").arg(i);
    c->ownerId = QString::number(1000000000 + i);
    c->ownerPhone = QStringLiteral("05%1").arg(i, 8, 10, QLatin1Char('0'));
    c->ownerExtra = {Value::Map{{"provider", "قوى"}, {"name", "owner"}, {"password", "secret"}},
                     Value::Map{{"provider", "مقيم"}, {"name", "owner2"}, {"password", "secret2"}}};
    c->companyData = {Value::Map{{"name", "سجل تجاري"}, {"number", "7001234"}, {"expiry", "2026-09-01T00:00:00.000"}},
                      Value::Map{{"name", "رخصة بلدية"}, {"number", "55"}, {"expiry", Value()}}};
    for (int w = 0; w < kWorkers; ++w) {
        c->workers.push_back(Value::Map{
            {"name", QStringLiteral("عامل %1").arg(w)},
            {"iqama", QString::number(2000000000 + i * kWorkers + w)},
            {"phone", "0551234567"},
            {"expiry", "2026-05-01T00:00:00.000"},
            {"job", "عامل بناء"},
            {"nationality", "الهند"},
            {"documents", Value::List{Value::Map{{"name", "جواز"}, {"number", "P123"}, {"expiryDate", "2027-01-01"}}}},
            {"attachments", Value::List{}},
        });
    }
    c->companyAttachments = {Value::Map{{"name", "cr.pdf"},
                                        {"originalName", "cr.pdf"},
                                        {"path", "/data/orlumo/companies/1/company_attachments/cr.pdf"},
                                        {"size", 120345},
                                        {"extension", "pdf"},
                                        {"uploadedAt", "2026-01-01T10:00:00.000"}}};
    c->recordId = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    c->updatedAt = kovra::DateTime(1773568800000000LL + i, false);
    return c;
}

// One folder with the full company box, written once for the whole run.
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> previous;
    AppContext *ctx = nullptr;

    Store()
    {
        auto context = std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>());
        ctx = context.get();
        previous = AppContext::install(std::move(context));
        kovra::KovraImpl engine;
        DatabaseService db(*ctx, engine);
        openSync(db);
        std::vector<std::pair<kovra::Key, Value>> batch;
        for (int i = 0; i < kCompanies; ++i) {
            batch.emplace_back(i, Value(sampleCompany(i)));
            if (batch.size() == 500) {
                engine.box<Company>(db.companiesBoxName()).impl()->putAll(batch);
                batch.clear();
            }
        }
    }

    static void openSync(DatabaseService &db)
    {
        auto opening = db.initialize(kUser);
        if (!opening.isReady())
            qFatal("opening the benchmark boxes waited");
    }
};

Store &store()
{
    static Store s;
    return s;
}

void BM_InitializeUserWith10kCompanies(benchmark::State &state)
{
    Store &s = store();
    for (auto _ : state) {
        auto engine = std::make_unique<kovra::KovraImpl>();
        auto db = std::make_unique<DatabaseService>(*s.ctx, *engine);
        Store::openSync(*db);
        benchmark::DoNotOptimize(db->isInitialized());
        state.PauseTiming(); // closing the boxes is not part of opening
        db.reset();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InitializeUserWith10kCompanies)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GetAllCompaniesOf10k(benchmark::State &state)
{
    Store &s = store();
    kovra::KovraImpl engine;
    DatabaseService db(*s.ctx, engine);
    Store::openSync(db);
    for (auto _ : state) {
        auto companies = db.getAllCompanies();
        benchmark::DoNotOptimize(companies.data());
        if (companies.size() != std::size_t(kCompanies))
            state.SkipWithError("wrong company count");
    }
}
BENCHMARK(BM_GetAllCompaniesOf10k)->Unit(benchmark::kMillisecond);

void BM_OpenAndListCompanies(benchmark::State &state)
{
    Store &s = store();
    for (auto _ : state) {
        auto engine = std::make_unique<kovra::KovraImpl>();
        auto db = std::make_unique<DatabaseService>(*s.ctx, *engine);
        Store::openSync(*db);
        auto companies = db->getAllCompanies();
        benchmark::DoNotOptimize(companies.data());
        state.PauseTiming();
        companies.clear();
        db.reset();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndListCompanies)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
