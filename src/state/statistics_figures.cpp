#include "state/statistics_figures.h"

#include "services/records/database_service.h"
#include "services/reports/report_service.h"
#include "utils/record_dates.h"

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

namespace {

StatisticsFigures figuresOf(const std::vector<std::shared_ptr<Company>> &companies, int tasks,
                            const std::vector<std::shared_ptr<AccountModel>> &accounts, const DateTime &now)
{
    StatisticsFigures f;
    f.tasks = tasks;
    const auto classify = [&](qint64 days) {
        if (days < 0)
            ++f.expired;
        else if (days > 30)
            ++f.valid;
        else
            ++f.soon;
    };
    static constexpr std::string_view kRead[] = {"expiry", "documents"};
    for (const auto &company : companies) {
        if (company->isArchived)
            continue;
        ++f.companies;
        f.workers += int(company->workers.size());
        if (!company->workers.empty())
            ++f.companiesWithWorkers;
        for (const auto &worker : company->workers.read(kRead)) {
            // Residence permits: a stored date or ISO text; anything else is skipped.
            const Value &expiry = worker.value("expiry");
            if (expiry.isDateTime() || expiry.isString())
                if (const auto date = readDateLenient(expiry))
                    classify(ReportService::daysLeft(*date, now));
            for (const Value::Map &document : ReportService::workerDocuments(worker)) {
                const Value &date = document.value("expiryDate");
                if (date.isNull())
                    continue;
                ++f.additionalDocuments;
                // Only ISO text is classed; other values stay in the total alone.
                if (date.isString())
                    if (const auto parsed = parseIsoDateTime(date.toString()))
                        classify(ReportService::daysLeft(*parsed, now));
            }
        }
    }
    f.companiesWithoutWorkers = f.companies - f.companiesWithWorkers;
    f.averageWorkers = QString::number(f.companies ? double(f.workers) / f.companies : 0.0, 'f', 1);
    for (const auto &account : accounts) {
        for (const Document &document : account->documents) {
            ++f.additionalDocuments;
            classify(document.wholeDaysLeft(now));
        }
    }
    return f;
}

} // namespace

StatisticsFigures statisticsFigures(const std::vector<std::shared_ptr<Company>> &companies,
                                    const std::vector<std::shared_ptr<TransactionModel>> &tasks,
                                    const std::vector<std::shared_ptr<AccountModel>> &accounts, const DateTime &now)
{
    return figuresOf(companies, int(tasks.size()), accounts, now);
}

StatisticsInput statisticsInput(const DatabaseService &db, const DateTime &now)
{
    StatisticsInput in;
    in.now = now;
    const std::vector<std::shared_ptr<Company>> companies = db.getAllCompanies();
    in.companies.reserve(companies.size());
    for (const auto &company : companies) {
        auto copy = std::make_shared<Company>();
        copy->isArchived = company->isArchived;
        copy->workers = company->workers; // a pointer's copy: read as it is now, whatever the window does next
        in.companies.push_back(std::move(copy));
    }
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
    return figuresOf(input.companies, input.tasks, input.accounts, input.now);
}

} // namespace orlumo
