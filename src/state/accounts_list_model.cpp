#include "state/accounts_list_model.h"

#include "state/account_items.h"
#include "utils/record_dates.h"
#include "services/database_service.h"
#include "utils/account_formats.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace orlumo {

using kovra::Value;

bool AccountsListModel::convertItemless(AccountModel &account)
{
    // A stand-in's empty lists say nothing about the account it stands for.
    if (account.isReadFallback() || isDaily(account) || !account.items.empty())
        return false;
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
    bool converted = false;
    for (const auto &account : _accounts)
        converted = convertItemless(*account) || converted;

    if (converted) {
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
    for (const auto &a : _accounts)
        if (isDaily(*a) && (query.isEmpty() || matchesSearch(*a, query)))
            out.push_back(a);
    return out;
}

bool AccountsListModel::matchesSearch(const AccountModel &sheet, const QString &search)
{
    const QString query = search.toLower();
    const QStringList fields = {sheet.name.toLower(), yearFirstDate(dayOf(sheet.dueDate)),
                                shortestNumberText(sheet.totalDue), shortestNumberText(sheet.totalPaid),
                                shortestNumberText(sheet.totalDue - sheet.totalPaid)};
    return std::any_of(fields.begin(), fields.end(), [&](const QString &f) { return f.contains(query); });
}

std::vector<bool> AccountsListModel::duplicateFlags(const AccountList &list)
{
    // Each account counts once under its name: by its key in the box, or itself when it has none.
    auto identity = [](const AccountModel &a) {
        return a.key() ? (a.key()->isInt() ? QStringLiteral("i") : QStringLiteral("s")) + a.key()->toText()
                       : QStringLiteral("p") + QString::number(quintptr(&a));
    };
    QHash<QString, QSet<QString>> holders;
    std::vector<QString> names;
    names.reserve(list.size());
    for (const auto &a : list) {
        names.push_back(a->name.trimmed().toLower());
        holders[names.back()].insert(identity(*a));
    }
    std::vector<bool> flags(list.size(), false);
    for (std::size_t i = 0; i < list.size(); ++i)
        flags[i] = holders.value(names[i]).size() > 1;
    return flags;
}

qint64 AccountsListModel::remainingDays(const kovra::DateTime &due, const kovra::DateTime &now)
{
    constexpr qint64 usPerDay = 86400LL * 1000 * 1000;
    return (due.microsecondsSinceEpoch() - now.microsecondsSinceEpoch()) / usPerDay; // C++ cuts toward zero
}

AccountsListModel::Status AccountsListModel::status(qint64 days)
{
    if (days < 0)
        return Status::Overdue;
    return days > 7 ? Status::Later : Status::Soon;
}

double AccountsListModel::paidPercent(const AccountModel &account)
{
    if (!(account.totalDue > 0))
        return 0;
    const double p = account.totalPaid / account.totalDue * 100;
    return std::isfinite(p) ? std::clamp(p, 0.0, 100.0) : 0;
}

QString AccountsListModel::percentText(double percent)
{
    return QString::number(std::floor(percent + 0.5), 'f', 0) + QLatin1Char('%');
}

} // namespace orlumo
