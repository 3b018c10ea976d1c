/*
 * Reads the worker expiries of a company once and then only counts them against the day asked for.
 * of() keeps one cache per store as a named child object, and the store's recordsChanged signal
 * empties it.
 */
#include "state/worker_expiry_cache.h"

#include "models/company.h"
#include "services/records/database_service.h"
#include "utils/whole_days.h"

namespace orlumo {

WorkerExpiryCache &WorkerExpiryCache::of(DatabaseService &db)
{
    static const QString name = QStringLiteral("workerExpiryCache");
    if (auto *found = db.findChild<WorkerExpiryCache *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto *cache = new WorkerExpiryCache(&db);
    cache->setObjectName(name);
    connect(&db, &DatabaseService::recordsChanged, cache, &WorkerExpiryCache::forget);
    return *cache;
}

company_list::WorkerExpiryCounts WorkerExpiryCache::countsFor(const std::shared_ptr<Company> &company,
                                                              const QDateTime &now)
{
    auto found = _byCompany.find(company.get());
    // The key is a bare address, so an entry counts only while its weak pointer still leads to
    // this same company; otherwise it is read anew and overwritten.
    if (found == _byCompany.end() || found->second.company.lock() != company) {
        Read read{company, int(company->workers.size()), company_list::readWorkerExpiries(*company)};
        found = _byCompany.insert_or_assign(company.get(), std::move(read)).first;
    }
    return company_list::countWorkerExpiries(found->second.workers, found->second.expiries,
                                             officeDayOf(kovra::DateTime::fromQDateTime(now)));
}

} // namespace orlumo
