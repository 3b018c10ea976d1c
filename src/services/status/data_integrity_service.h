#pragma once

#include "utils/installed.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class AppContext;
class DatabaseService;

struct DataIntegrityReport {
    bool isHealthy = true;
    QStringList issues; // the debug lines of what was found, in a fixed order
};

// Sync matches local and server records by record id. Before each full sync the automatic sync asks
// this service whether any company (archived ones aside), account or task shares its id with an
// earlier one of its kind or has none, and has every record without one given a time-based id,
// stored in place (no write-right check, sync fields untouched) and, with sync on, queued as a new
// record. Duplicates are only reported. Findings go to the debug log only.
class DataIntegrityService : public InstalledInstance<DataIntegrityService> {
public:
    DataIntegrityService(AppContext &ctx, DatabaseService &database);
    ~DataIntegrityService();

    // Reading the lists may fail; the failure reaches the caller.
    QCoro::Task<DataIntegrityReport> checkIntegrity();
    // True when there was nothing to fix or every record without an id got one; false when an error
    // stopped the work (what was done before it stays).
    QCoro::Task<bool> fixIssues();
    std::optional<DataIntegrityReport> lastReport() const { return _lastReport; }

    // The later holders of an id already held by an earlier record, in list order; empty ids never count.
    template <typename T>
    static std::vector<std::shared_ptr<T>> findDuplicateRecords(const std::vector<std::shared_ptr<T>> &records)
    {
        std::vector<std::shared_ptr<T>> later;
        QSet<QString> seen;
        seen.reserve(qsizetype(records.size()));
        for (const auto &record : records) {
            if (record->recordId.isEmpty())
                continue;
            if (seen.contains(record->recordId))
                later.push_back(record);
            else
                seen.insert(record->recordId);
        }
        return later;
    }

    // "<epoch ms>_<0..999>", different from every id in taken, which gets it.
    QString newRecordId(QSet<QString> &taken) const;

private:
    template <typename T>
    QCoro::Task<int> giveMissingIds(std::vector<std::shared_ptr<T>> records, QString type, QString doneLine,
                                    bool syncOn, QSet<QString> &taken);

    AppContext &_ctx;
    DatabaseService &_database;
    std::optional<DataIntegrityReport> _lastReport;
};

} // namespace orlumo
