/*
 * Loads the accounts into one sorted list and answers the questions the accounts section asks of
 * it. load must run first: it gives item-less customer accounts an item, stores them and sorts,
 * and the two tab lists are then filtered from the result in the same order. The daily search
 * keeps lower-cased texts matched to that list by position, so they are dropped at each load and
 * built again when a search needs them. The duplicate flags and card figures are static and work
 * only from their arguments.
 */
#include "state/accounts_list_model.h"

#include "services/records/database_service.h"
#include "state/account_items.h"
#include "utils/account_formats.h"
#include "utils/record_dates.h"
#include "utils/whole_days.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace orlumo {

using kovra::Value;

bool AccountsListModel::convertItemless(AccountModel &account)
{
    // A stand-in's empty lists say nothing about the account it stands for.
    if (account.isReadFallback() || isDaily(account) || !account.items.empty())
        return false;
    // The single item repeats the account's totals, so the items add up to the same amounts as
    // before. Its empty taskType is also what load looks for when it picks the accounts to store.
    Value::Map item;
    item.insert("taskType", QString());
    item.insert("requiredAmount", account.totalDue);
    item.insert("receivedAmount", account.totalPaid);
    item.insert("dueDate", account.dueDate);
    account.items = {std::move(item)};
    return true;
}

void AccountsListModel::load(DatabaseService &db)
{
    _accounts = db.getAllAccounts();
    // The cache must be emptied here: a reload with the same number of accounts would pass the
    // size check in dailyAccounts and keep the old texts.
    _searchTexts.clear();
    bool converted = false;
    // convertItemless stands before the || so that it still runs for the accounts after the first
    // converted one.
    for (const auto &account : _accounts)
        converted = convertItemless(*account) || converted;

    if (converted) {
        // One time is shared by the whole pass, so the stored accounts tie in the sort below and
        // keep their order among themselves.
        const kovra::DateTime now = nowDateTime();
        for (const auto &account : _accounts) {
            if (account->isReadFallback() || account->items.size() != 1)
                continue;
            const Value &task = account->items.front().value("taskType");
            if (!task.isString() || !task.toString().isEmpty())
                continue;
            account->lastModified = now;
            storeQuietly(db, account);
        }
    }
    // Sorting comes after the conversion because that changes lastModified, and before any search,
    // because the cached texts follow these positions.
    std::stable_sort(_accounts.begin(), _accounts.end(),
                     [](const auto &a, const auto &b) { return a->lastModified > b->lastModified; });
}

AccountList AccountsListModel::customerAccounts() const
{
    AccountList out;
    std::copy_if(_accounts.begin(), _accounts.end(), std::back_inserter(out),
                 [](const auto &a) { return !isDaily(*a); });
    return out;
}

AccountList AccountsListModel::dailyAccounts(const QString &search) const
{
    AccountList out;
    const QString query = search.toLower();
    if (!query.isEmpty() && _searchTexts.size() != _accounts.size()) {
        // The texts a sheet is found by are written once a load, not at every keystroke.
        _searchTexts.assign(_accounts.size(), QStringList());
        // Customer accounts keep an empty entry, so that index i means the same account in both
        // vectors.
        for (std::size_t i = 0; i < _accounts.size(); ++i)
            if (isDaily(*_accounts[i]))
                _searchTexts[i] = searchTexts(*_accounts[i]);
    }
    for (std::size_t i = 0; i < _accounts.size(); ++i) {
        if (!isDaily(*_accounts[i]))
            continue;
        // An empty query has to be tested first: the cache may not be filled then, and indexing it
        // would run past its end.
        if (query.isEmpty() || std::any_of(_searchTexts[i].begin(), _searchTexts[i].end(),
                                           [&](const QString &f) { return f.contains(query); }))
            out.push_back(_accounts[i]);
    }
    return out;
}

QStringList AccountsListModel::searchTexts(const AccountModel &sheet)
{
    // The unpaid rest can be searched too: a sheet with 500 due and 200 paid is also found by the
    // text of 300.
    return {sheet.name.toLower(), yearFirstDate(dayOf(sheet.dueDate)), shortestNumberText(sheet.totalDue),
            shortestNumberText(sheet.totalPaid), shortestNumberText(sheet.totalDue - sheet.totalPaid)};
}

// Builds the texts anew without the cache, so it suits a single sheet. An empty search matches,
// since every text contains the empty one.
bool AccountsListModel::matchesSearch(const AccountModel &sheet, const QString &search)
{
    const QString query = search.toLower();
    const QStringList fields = searchTexts(sheet);
    return std::any_of(fields.begin(), fields.end(), [&](const QString &f) { return f.contains(query); });
}

std::vector<bool> AccountsListModel::duplicateFlags(const AccountList &list)
{
    // Each name with the first account that holds it; another account under it marks the name. An
    // account is known by its key in the box, or by itself when it has none.
    struct Holder {
        const AccountModel *first = nullptr;
        bool shared = false;
    };
    const auto same = [](const AccountModel &a, const AccountModel &b) {
        const std::optional<kovra::Key> ka = a.key(), kb = b.key();
        // If only one of the two has a key they count as different; addresses are compared only
        // when neither has one.
        return ka || kb ? ka == kb : &a == &b;
    };
    QHash<QString, Holder> holders;
    holders.reserve(qsizetype(list.size()));
    std::vector<QString> names;
    names.reserve(list.size());
    // "Shop " and "shop" meet under one entry, and accounts with blank names meet under the empty
    // text. The same account listed twice does not mark its name.
    for (const auto &a : list) {
        names.push_back(a->name.trimmed().toLower());
        Holder &h = holders[names.back()];
        if (!h.first)
            h.first = a.get();
        else if (!h.shared && !same(*h.first, *a))
            h.shared = true;
    }
    std::vector<bool> flags(list.size(), false);
    for (std::size_t i = 0; i < list.size(); ++i)
        flags[i] = holders.value(names[i]).shared;
    return flags;
}

qint64 AccountsListModel::remainingDays(const kovra::DateTime &due, const kovra::DateTime &now)
{
    return daysUntil(due, now);
}

// Day 0 and day 7 are both Soon; day 8 is the first Later.
AccountsListModel::Status AccountsListModel::status(qint64 days)
{
    if (days < 0)
        return Status::Overdue;
    return days > 7 ? Status::Later : Status::Soon;
}

double AccountsListModel::paidPercent(const AccountModel &account)
{
    // Written as a negation so that a NaN total gives 0 as well.
    if (!(account.totalDue > 0))
        return 0;
    const double p = account.totalPaid / account.totalDue * 100;
    // A quotient that is not finite has to be caught before the clamp, which would let NaN
    // through. 150 paid of 100 due shows as 100.
    return std::isfinite(p) ? std::clamp(p, 0.0, 100.0) : 0;
}

QString AccountsListModel::percentText(double percent)
{
    // 66.5 becomes 67 and 66.4 becomes 66.
    return QString::number(std::floor(percent + 0.5), 'f', 0) + QLatin1Char('%');
}

} // namespace orlumo
