#pragma once
// The due-date centre's state without its window: the two lists, the period and search filter, the
// not-important marks and the two deletes. The screen draws what this holds.

#include "state/due_items.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class AccountModel;
class AppContext;
class Company;
class DatabaseService;

// Takes what a due item stands for out of the company: licence entries of that name, the worker's
// residence-permit expiry, or the worker's documents of that name (first worker of that name).
// Returns false, leaving the company as it was, when nothing in it matches: an entry shown under a
// fallback name, or a worker whose name holds " - " (its label cannot be split back safely).
bool removeDueEntry(Company &company, const DueItem &item);

// How a delete ended.
struct DueDeleteResult {
    enum Kind {
        Deleted,   // stored; the entry left the lists
        NoCompany, // the company is gone or archived: nothing changed
        NotFound,  // nothing in the company matched the entry: nothing stored
        Failed,    // the store refused; nothing changed
    };
    Kind kind = Deleted;
    QString error; // the store's message for Failed
};

class DueCentreState : public QObject {
    Q_OBJECT
public:
    DueCentreState(AppContext &ctx, DatabaseService &db, QObject *parent = nullptr);
    ~DueCentreState() override;

    // Collects both lists (fallback names in the current language) and applies the filter. An office
    // of at most atOnce companies is done on return; a larger one is collected on the pool in parts of
    // perPart companies, loading until the list comes back, and a later call replaces a collection
    // still going.
    void loadDueItems();
    void setParts(std::size_t atOnce, std::size_t perPart)
    {
        _atOnce = atOnce;
        _perPart = perPart;
    }
    bool isLoading() const { return _loading; }
    bool isCollecting() const { return _collecting; }
    bool hasCollected() const { return _collected; }

    void changeFilter(int period);
    void setSearchText(const QString &text);
    int period() const { return _filter.period; }
    QString searchText() const { return _filter.search; }

    const DueList &dueItems() const { return *_dueItems; }
    const std::vector<std::shared_ptr<AccountModel>> &accounts() const { return _accounts; }
    const DueSelection &filteredItems() const { return _filteredItems; }
    const std::vector<std::shared_ptr<AccountModel>> &filteredAccounts() const { return _filteredAccounts; }

    bool isDismissed(const DueItem &item) const;
    bool isAccountDismissed(const AccountModel &account) const;
    void toggleImportance(const DueItem &item);
    void toggleAccountImportance(const AccountModel &account);

    // The stored, non-archived company of the item with its position among them.
    std::optional<std::pair<std::shared_ptr<Company>, int>> companyOf(const DueItem &item) const;

    DueDeleteResult deleteNotification(const DueItem &item);
    DueDeleteResult deleteAccount(const std::shared_ptr<AccountModel> &account);

    kovra::DateTime now() const;

signals:
    // Any change of what the lists show.
    void changed();

private:
    void collectOnPool(const std::vector<std::shared_ptr<Company>> &companies);
    void finishCollecting(std::shared_ptr<DueList> items);
    void applyFilter();

    AppContext &_ctx;
    DatabaseService &_db;
    DismissedMarks _marks;
    DueFilter _filter;
    bool _loading = true;
    bool _collected = false;
    bool _collecting = false;
    quint64 _run = 0;
    std::size_t _atOnce = 500;
    std::size_t _perPart = 250;
    // Shared with the filtered selection, which only picks positions in it.
    std::shared_ptr<DueList> _dueItems = std::make_shared<DueList>();
    std::vector<std::shared_ptr<AccountModel>> _accounts;
    DueSelection::Picks _picks; // room kept between filters
    DueSelection _filteredItems;
    std::vector<std::shared_ptr<AccountModel>> _filteredAccounts;
};

} // namespace orlumo
