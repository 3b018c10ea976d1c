#pragma once
// The company list's worker chips without reading every worker's date again each time a card is made
// (scrolling back, a keystroke, a return to the list, the next opening of the list).

#include "state/company_list_rules.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <unordered_map>
#include <vector>

namespace orlumo {

class Company;
class DatabaseService;

// The workers' expiries of each company, read once and counted against the moment asked for. What a
// write may have changed is forgotten: the one kept for a store forgets all on every write to it.
class WorkerExpiryCache : public QObject {
    Q_OBJECT
public:
    explicit WorkerExpiryCache(QObject *parent = nullptr) : QObject(parent) {}

    // The cache of the store, made on first use and forgotten whenever the store reports a write.
    static WorkerExpiryCache &of(DatabaseService &db);

    company_list::WorkerExpiryCounts countsFor(const std::shared_ptr<Company> &company, const QDateTime &now);
    void forget() { _byCompany.clear(); }
    std::size_t size() const { return _byCompany.size(); }

private:
    struct Read {
        std::weak_ptr<Company> company; // a freed company's address may come back for another one
        int workers = 0;
        std::vector<qint64> expiries; // calendar days
    };
    std::unordered_map<const Company *, Read> _byCompany;
};

} // namespace orlumo
