#include "state/statistics_figures.h"

#include "services/reports/report_service.h"
#include "utils/record_dates.h"

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

StatisticsFigures statisticsFigures(const std::vector<std::shared_ptr<Company>> &companies,
                                    const std::vector<std::shared_ptr<TransactionModel>> &tasks,
                                    const std::vector<std::shared_ptr<AccountModel>> &accounts, const DateTime &now)
{
    StatisticsFigures f;
    f.tasks = int(tasks.size());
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

} // namespace orlumo
