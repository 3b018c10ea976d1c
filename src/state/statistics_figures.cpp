#include "state/statistics_figures.h"

#include "services/records/database_service.h"
#include "services/reports/report_service.h"
#include "utils/record_dates.h"

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

namespace {

void classify(StatisticsFigures &f, qint64 days)
{
    if (days < 0)
        ++f.expired;
    else if (days > 30)
        ++f.valid;
    else
        ++f.soon;
}

// One company that is not archived, by its workers.
void countCompany(StatisticsFigures &f, const SharedMapList &workers, const DateTime &now)
{
    static constexpr std::string_view kRead[] = {"expiry", "documents"};
    ++f.companies;
    f.workers += int(workers.size());
    if (!workers.empty())
        ++f.companiesWithWorkers;
    for (const auto &worker : workers.read(kRead)) {
        // Residence permits: a stored date or ISO text; anything else is skipped.
        const Value &expiry = worker.value("expiry");
        if (expiry.isDateTime() || expiry.isString())
            if (const auto date = readDateLenient(expiry))
                classify(f, ReportService::daysLeft(*date, now));
        for (const Value::Map &document : ReportService::workerDocuments(worker)) {
            const Value &date = document.value("expiryDate");
            if (date.isNull())
                continue;
            ++f.additionalDocuments;
            // Only ISO text is classed; other values stay in the total alone.
            if (date.isString())
                if (const auto parsed = parseIsoDateTime(date.toString()))
                    classify(f, ReportService::daysLeft(*parsed, now));
        }
    }
}

void finish(StatisticsFigures &f, const std::vector<std::shared_ptr<AccountModel>> &accounts, const DateTime &now)
{
    f.companiesWithoutWorkers = f.companies - f.companiesWithWorkers;
    f.averageWorkers = QString::number(f.companies ? double(f.workers) / f.companies : 0.0, 'f', 1);
    for (const auto &account : accounts) {
        for (const Document &document : account->documents) {
            ++f.additionalDocuments;
            classify(f, document.wholeDaysLeft(now));
        }
    }
}

} // namespace

StatisticsFigures statisticsFigures(const std::vector<std::shared_ptr<Company>> &companies,
                                    const std::vector<std::shared_ptr<TransactionModel>> &tasks,
                                    const std::vector<std::shared_ptr<AccountModel>> &accounts, const DateTime &now)
{
    StatisticsFigures f;
    f.tasks = int(tasks.size());
    for (const auto &company : companies)
        if (!company->isArchived)
            countCompany(f, company->workers, now);
    finish(f, accounts, now);
    return f;
}

StatisticsInput statisticsInput(const DatabaseService &db, const DateTime &now)
{
    StatisticsInput in;
    in.now = now;
    // Only what is counted is copied: a whole company made and dropped for each of an office's ten
    // thousand held the window.
    const std::vector<std::shared_ptr<Company>> companies = db.getAllCompanies();
    in.workers.reserve(companies.size());
    for (const auto &company : companies)
        if (!company->isArchived)
            in.workers.push_back(company->workers); // a pointer's copy: read as it is now, whatever comes next
    for (const auto &account : db.getAllAccounts()) {
        auto copy = std::make_shared<AccountModel>();
        copy->documents = account->documents;
        in.accounts.push_back(std::move(copy));
    }
    in.tasks = int(db.getAllTransactions().size());
    return in;
}

StatisticsFigures statisticsFigures(const StatisticsInput &input)
{
    StatisticsFigures f;
    f.tasks = input.tasks;
    for (const SharedMapList &workers : input.workers)
        countCompany(f, workers, input.now);
    finish(f, input.accounts, input.now);
    return f;
}

} // namespace orlumo
