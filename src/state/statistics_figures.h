#pragma once

#include "kovra/value.h"
#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"

#include <QString>

#include <memory>
#include <vector>

namespace orlumo {

class DatabaseService;

// The counts of the statistics page.
struct StatisticsFigures {
    int companies = 0;
    int workers = 0;
    int tasks = 0; // done and open
    int companiesWithWorkers = 0;
    int companiesWithoutWorkers = 0;
    QString averageWorkers; // one decimal, "0.0" without companies
    // Account and worker documents; residence permits are classed but not part of this total.
    int additionalDocuments = 0;
    int expired = 0;
    int soon = 0; // 0 to 30 whole days left
    int valid = 0;
};

// Archived companies are left out of every figure.
StatisticsFigures statisticsFigures(const std::vector<std::shared_ptr<Company>> &companies,
                                    const std::vector<std::shared_ptr<TransactionModel>> &tasks,
                                    const std::vector<std::shared_ptr<AccountModel>> &accounts,
                                    const kovra::DateTime &now);

// What the figures are worked out from, as of one moment: copies made on the window thread (the workers
// of each company that is not archived, shared until changed; the accounts' documents; the number of
// tasks), so the work can go to the pool while the records change.
struct StatisticsInput {
    std::vector<SharedMapList> workers;
    std::vector<std::shared_ptr<AccountModel>> accounts;
    int tasks = 0;
    kovra::DateTime now;
};
StatisticsInput statisticsInput(const DatabaseService &db, const kovra::DateTime &now);
// Callable on any thread.
StatisticsFigures statisticsFigures(const StatisticsInput &input);

} // namespace orlumo
