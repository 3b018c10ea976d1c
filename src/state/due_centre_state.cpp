#include "state/due_centre_state.h"

#include "models/account_model.h"
#include "models/company.h"
#include "services/records/database_service.h"
#include "utils/app_context.h"
#include "utils/heap_steps.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "utils/work_pool.h"

#include <QFutureWatcher>
#include <QThreadPool>

#include <algorithm>

namespace orlumo {

using kovra::Value;

namespace {

const QString kSeparator = QStringLiteral(" - ");

} // namespace

bool removeDueEntry(Company &company, const DueItem &item)
{
    if (item.type == DueItem::companyDocument) {
        const auto before = company.companyData.size();
        std::erase_if(company.companyData.edit(),
                      [&](const Value::Map &entry) { return mapText(entry, "name") == item.name; });
        return company.companyData.size() != before;
    }
    if (item.type != DueItem::workerIqama && item.type != DueItem::workerDocument)
        return false;
    // The label joins worker and document with " - "; a worker name holding it cannot be told apart.
    if (item.workerLabel.contains(kSeparator))
        return false;
    const qsizetype cut = item.name.indexOf(kSeparator);
    const QString workerPart = cut < 0 ? item.name : item.name.left(cut);
    const QString documentPart = cut < 0 ? QString() : item.name.mid(cut + kSeparator.size());
    for (Value::Map &worker : company.workers.edit()) {
        if (mapText(worker, "name") != workerPart)
            continue;
        if (item.type == DueItem::workerIqama) {
            worker[QStringLiteral("expiry")] = Value();
            return true;
        }
        Value *documents = worker.find(QStringLiteral("documents"));
        if (!documents || !documents->isList())
            return false;
        Value::List &list = documents->asList();
        const auto before = list.size();
        std::erase_if(list,
                      [&](const Value &doc) { return doc.isMap() && mapText(doc.toMap(), "name") == documentPart; });
        return list.size() != before;
    }
    return false;
}

DueCentreState::DueCentreState(AppContext &ctx, DatabaseService &db, QObject *parent)
    : QObject(parent), _ctx(ctx), _db(db), _marks(ctx.settings())
{
    _marks.load();
}

DueCentreState::~DueCentreState()
{
    // An office's list holds tens of thousands of entries, which take the window a while to free as the
    // centre is left: the pool lets them go.
    workPool().start([items = std::move(_dueItems), shown = std::move(_filteredItems)]() mutable {
        shown = {};
        items.reset();
    });
}

kovra::DateTime DueCentreState::now() const
{
    return kovra::DateTime::fromQDateTime(_ctx.clock().now().toLocalTime());
}

void DueCentreState::loadDueItems()
{
    ++_run;
    _loading = true;
    _collecting = true;
    emit changed();
    std::vector<std::shared_ptr<Company>> companies;
    try {
        _accounts = accountsWithBalance(_db.getAllAccounts());
        companies = _db.getAllCompanies();
    } catch (const std::exception &e) {
        // A store that cannot be read shows empty lists rather than a screen stuck loading.
        qCWarning(lcAccounts).noquote() << "due items not collected:" << storeErrorText(e);
        _accounts.clear();
        finishCollecting(std::make_shared<DueList>(isArabic()));
        return;
    }
    if (companies.size() <= _atOnce) {
        auto items = std::make_shared<DueList>(isArabic());
        const kovra::DateTime at = now();
        for (const auto &company : companies)
            if (company)
                items->append(*company, at);
        items->squeeze();
        items->sort();
        finishCollecting(std::move(items));
        return;
    }
    collectOnPool(companies);
}

void DueCentreState::collectOnPool(const std::vector<std::shared_ptr<Company>> &companies)
{
    // Copies of what the list reads, so that an edit of a company on this thread meanwhile is not read
    // half made: they share its texts and stored lists, and the pool decodes what it reads of them.
    auto copies = std::make_shared<std::vector<DueSource>>();
    copies->reserve(companies.size());
    for (const auto &company : companies)
        if (company && !company->isArchived)
            copies->push_back(DueSource::of(*company));
    auto *watcher = new QFutureWatcher<std::shared_ptr<DueList>>(this);
    const quint64 run = _run;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        if (run != _run)
            return; // a newer collection took over
        std::shared_ptr<DueList> items;
        try {
            items = watcher->result();
        } catch (const std::exception &e) {
            qCWarning(lcAccounts).noquote() << "due items not collected:" << e.what();
            items = std::make_shared<DueList>(isArabic());
        }
        finishCollecting(std::move(items));
    });
    watcher->setFuture(collectDueListOnPool(std::move(copies), now(), isArabic(), _perPart));
}

void DueCentreState::finishCollecting(std::shared_ptr<DueList> items)
{
    _filteredItems = {};
    _dueItems = std::move(items);
    // The marks as they are now: one may have changed while the list was collected.
    _dueItems->markAll(_marks.documents());
    _loading = false;
    _collecting = false;
    _collected = true;
    applyFilter();
    workPool().start(giveBackFreeMemory);
}

void DueCentreState::applyFilter()
{
    filterDueItems(*_dueItems, _filter, _picks);
    _filteredItems = DueSelection(_dueItems, _picks);
    _filteredAccounts = filterDueAccounts(_accounts, _filter, _marks, now());
    emit changed();
}

void DueCentreState::changeFilter(int period)
{
    _filter.period = period;
    applyFilter();
}

void DueCentreState::setSearchText(const QString &text)
{
    _filter.search = text;
    applyFilter();
}

bool DueCentreState::isDismissed(const DueItem &item) const
{
    return _marks.isDocumentDismissed(dueItemId(item));
}

bool DueCentreState::isAccountDismissed(const AccountModel &account) const
{
    return _marks.isAccountDismissed(dueAccountId(account));
}

void DueCentreState::toggleImportance(const DueItem &item)
{
    const QString id = dueItemId(item);
    const bool marked = _marks.toggleDocument(id);
    // In place unless a selection handed out earlier still shows the list.
    _filteredItems = {};
    if (_dueItems.use_count() > 1)
        _dueItems = std::make_shared<DueList>(*_dueItems);
    _dueItems->mark(id, marked);
    applyFilter();
}

void DueCentreState::toggleAccountImportance(const AccountModel &account)
{
    _marks.toggleAccount(dueAccountId(account));
    applyFilter();
}

std::optional<std::pair<std::shared_ptr<Company>, int>> DueCentreState::companyOf(const DueItem &item) const
{
    if (!item.companyKey)
        return std::nullopt;
    const auto companies = _db.getAllCompanies();
    for (std::size_t i = 0; i < companies.size(); ++i) {
        if (companies[i]->key() == item.companyKey)
            return std::make_pair(companies[i], int(i));
    }
    return std::nullopt;
}

DueDeleteResult DueCentreState::deleteNotification(const DueItem &item)
{
    std::optional<std::pair<std::shared_ptr<Company>, int>> found;
    try {
        found = companyOf(item);
    } catch (const std::exception &e) {
        return {DueDeleteResult::Failed, storeErrorText(e)};
    }
    if (!found)
        return {DueDeleteResult::NoCompany, {}};
    const std::shared_ptr<Company> &live = found->first;

    // Looked for on a copy first: an entry that is not there costs no write.
    Company edited(*live);
    if (!removeDueEntry(edited, item))
        return {DueDeleteResult::NotFound, {}};
    try {
        _db.updateCompany(live, [&edited](Company &company) { company.assignFrom(edited); });
    } catch (const std::exception &e) {
        qCWarning(lcAccounts).noquote() << "due entry not deleted:" << storeErrorText(e);
        return {DueDeleteResult::Failed, storeErrorText(e)};
    }

    // In place unless a selection handed out earlier still shows the list.
    _filteredItems = {};
    if (_dueItems.use_count() > 1)
        _dueItems = std::make_shared<DueList>(*_dueItems);
    _dueItems->removeId(dueItemId(item));
    applyFilter();
    return {};
}

DueDeleteResult DueCentreState::deleteAccount(const std::shared_ptr<AccountModel> &account)
{
    const QString id = dueAccountId(*account);
    try {
        _db.deleteAccount(account);
    } catch (const std::exception &e) {
        qCWarning(lcAccounts).noquote() << "account not deleted:" << storeErrorText(e);
        return {DueDeleteResult::Failed, storeErrorText(e)};
    }
    std::erase_if(_accounts, [&](const auto &other) { return dueAccountId(*other) == id; });
    applyFilter();
    return {};
}

} // namespace orlumo
