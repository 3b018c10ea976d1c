#include "state/due_centre_state.h"

#include "models/account_model.h"
#include "models/company.h"
#include "services/records/database_service.h"
#include "utils/app_context.h"
#include "utils/heap_steps.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "utils/work_pool.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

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

kovra::DateTime DueCentreState::now() const
{
    return kovra::DateTime::fromQDateTime(_ctx.clock().now().toLocalTime());
}

void DueCentreState::loadDueItems()
{
    const quint64 run = ++_run;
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
    auto collection = std::make_shared<Collection>();
    collection->companies = std::move(companies);
    collection->now = now();
    collection->items = std::make_shared<DueList>(isArabic());
    if (collection->companies.size() <= _atOnce) {
        collectSlice(run, collection);
        return;
    }
    // The first slice too on a turn of its own: the screen that asked has its own opening to do.
    QTimer::singleShot(1, this, [this, run, collection] { collectSlice(run, collection); });
}

void DueCentreState::collectSlice(quint64 run, const std::shared_ptr<Collection> &collection)
{
    if (run != _run)
        return; // a newer collection took over
    QElapsedTimer slice;
    slice.start();
    while (collection->next < collection->companies.size()) {
        if (const auto &company = collection->companies[collection->next++])
            collection->items->append(*company, collection->now);
        // Room for the whole office from what the first slice found: a list of tens of thousands of
        // entries that grows by doubling moves them all within one slice.
        if (collection->next == std::min<std::size_t>(64, collection->companies.size()))
            reserveFor(*collection);
        // A large office is collected a slice at a time so the window keeps answering meanwhile.
        // A timer, not a queued call: queued calls run back to back and keep the loop's timers waiting.
        if (collection->companies.size() > _atOnce && slice.elapsed() >= _sliceMs &&
            collection->next < collection->companies.size()) {
            QTimer::singleShot(1, this, [this, run, collection] { collectSlice(run, collection); });
            return;
        }
    }
    // The records are no longer needed: the list holds what it shows.
    collection->companies = {};
    if (collection->next <= _atOnce) {
        settle(*collection->items);
        finishCollecting(std::move(collection->items));
        return;
    }
    // Sorting tens of thousands of items, and then filtering them, each take a turn of their own.
    QTimer::singleShot(1, this, [this, run, collection] {
        if (run != _run)
            return;
        settle(*collection->items);
        QTimer::singleShot(1, this, [this, run, collection] {
            if (run == _run)
                finishCollecting(std::move(collection->items));
        });
    });
}

void DueCentreState::settle(DueList &items)
{
    items.squeeze();
    items.sort();
}

void DueCentreState::reserveFor(Collection &collection)
{
    const double perCompany = double(collection.items->size()) / double(collection.next);
    const auto expected = std::size_t(perCompany * double(collection.companies.size()) * 1.25) + 16;
    collection.items->reserve(expected);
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
