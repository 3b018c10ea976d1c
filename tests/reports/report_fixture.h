#pragma once

#include "kovra/kovra.h"
#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "services/records/database_service.h"
#include "services/reports/report_service.h"
#include "support/fixture.h"

#include <memory>

namespace orlumo::test {

// An open record store for "u1" with the clock standing still; records go straight into the boxes.
class ReportTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    kovra::DateTime now();
    // now moved by the given hours, as the local ISO text the editors store.
    QString isoAfterHours(qint64 hours);
    QString isoAfterDays(qint64 days) { return isoAfterHours(days * 24); }
    kovra::DateTime afterHours(qint64 hours);

    std::shared_ptr<Company> addCompany(const QString &name, MapList workers = {}, bool archived = false);
    std::shared_ptr<AccountModel> addAccount(const QString &name, std::vector<Document> documents = {});
    std::shared_ptr<TransactionModel> addTask(const QString &content, bool done);
    Document document(const QString &name, const QString &number, qint64 hoursLeft);

    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<ReportService> reports;
};

} // namespace orlumo::test
