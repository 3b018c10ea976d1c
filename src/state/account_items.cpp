/*
 * Edits the rows of an account form and carries a finished form into the record store. A save runs
 * the caller's apply function in one of three ways: on a new account that is then added, on the
 * stored account inside updateAccount, or, when the opening state is given, on a copy of that
 * state which is merged with the stored record. Exceptions raised on the way stop here:
 * storeFormAccount turns them into a Failed result, storeQuietly into a log line.
 */
#include "state/account_items.h"

#include "services/records/database_service.h"
#include "utils/account_formats.h"
#include "utils/logging.h"

namespace orlumo {

using kovra::Value;

int AccountItems::indexOf(const QString &id) const
{
    // With a repeated id the first row wins.
    for (int i = 0; i < count(); ++i)
        if (idAt(i) == id)
            return i;
    return -1;
}

QString AccountItems::idAt(int index) const
{
    return item(index).value("id").stringOr();
}

QStringList AccountItems::ids() const
{
    QStringList all;
    for (int i = 0; i < count(); ++i)
        all << idAt(i);
    return all;
}

// Does not keep the last row by itself; canRemove is the check for that.
void AccountItems::removeItem(int index)
{
    if (index >= 0 && index < count())
        _items.erase(_items.begin() + index);
}

void AccountItems::set(int index, const char *key, Value value)
{
    // The vector's operator[] checks no bounds, and a negative index cast to size_t would become a
    // huge position.
    if (index >= 0 && index < count())
        _items[std::size_t(index)][key] = std::move(value);
}

double AccountItems::sum(const char *key) const
{
    double total = 0;
    for (const Value::Map &item : _items)
        total += storedAmount(item.value(key));
    return total;
}

namespace {

// Copies one field picked by its map name. A name not listed here changes nothing, so a new
// account field needs a branch of its own before a merged save can write it.
void takeField(AccountModel &into, const AccountModel &from, const QString &field)
{
    if (field == QLatin1String("name"))
        into.name = from.name;
    else if (field == QLatin1String("totalDue"))
        into.totalDue = from.totalDue;
    else if (field == QLatin1String("totalPaid"))
        into.totalPaid = from.totalPaid;
    else if (field == QLatin1String("dueDate"))
        into.dueDate = from.dueDate;
    else if (field == QLatin1String("items"))
        into.items = from.items;
    else if (field == QLatin1String("documents"))
        into.documents = from.documents;
    else if (field == QLatin1String("isDailyAccount"))
        into.isDailyAccount = from.isDailyAccount;
}

} // namespace

AccountSaveResult storeFormAccount(DatabaseService &db, const std::shared_ptr<AccountModel> &existing,
                                   const std::function<void(AccountModel &)> &apply, const OpenedAccount *opened)
{
    try {
        if (existing && opened) {
            // apply works on a copy of the record as it was opened, so comparing the result with
            // asForm separates what the person changed from what the form writes anyway.
            AccountModel mine(opened->stored);
            apply(mine);
            QStringList skipped = syncFieldNames();
            skipped << QStringLiteral("lastModified");
            // Another save that reached the store first stands where both changed one field (or one
            // item's field); items meet item by item.
            const FieldMerge merge = mergeFields(opened->asForm.toMap(), mine.toMap(), opened->stored.toMap(),
                                                 existing->toMap(), false, skipped);
            // The totals are the items' sums: they go with whichever items stand.
            const QStringList totals{QStringLiteral("totalDue"), QStringLiteral("totalPaid")};
            // A field no other save touched takes the form's value as it stands, as every save did.
            QStringList taken;
            // These maps are taken before updateAccount runs, because the callback below changes
            // the account they are compared with.
            const kovra::Value::Map theirs = existing->toMap();
            const kovra::Value::Map openedStored = opened->stored.toMap();
            const kovra::Value::Map mineMap = mine.toMap();
            for (const kovra::Value &key : mineMap.keys()) {
                const QString field = key.toString();
                if (totals.contains(field) || skipped.contains(field))
                    continue;
                // When the stored dueDate has moved since opening and fromMine does not list it,
                // it is left out and the newer date stays. When it still equals the opened value,
                // the form's date is written.
                if (merge.fromMine.contains(field) || theirs.value(key) == openedStored.value(key))
                    taken << field;
            }
            if (taken.contains(QLatin1String("items")))
                taken << totals;
            // Items both saves changed are put together item by item; the totals follow those items.
            const bool itemsMerged = merge.fromMine.contains(QStringLiteral("items")) &&
                                     merge.merged.value("items") != jsonForm(mineMap.value("items"));
            // The order inside the callback matters: whole fields go in first, then merged items
            // replace the form's list, and only then are the totals worked out.
            db.updateAccount(existing, [&](AccountModel &a) {
                for (const QString &field : taken)
                    takeField(a, mine, field);
                if (itemsMerged) {
                    a.items.clear();
                    for (const kovra::Value &item : merge.merged.value("items").toList())
                        if (item.isMap())
                            a.items.push_back(item.toMap());
                    // Reads the daily flag from the account being written, which by now holds the
                    // form's flag if that field was taken.
                    std::tie(a.totalDue, a.totalPaid) =
                        AccountModel::itemTotals(a.items, a.isDailyAccount.value_or(false));
                }
                a.lastModified = mine.lastModified;
            });
            std::vector<FieldClash> clashes;
            // A clash on a total is left out of the report, since the totals only follow the
            // items.
            for (const FieldClash &clash : merge.clashes)
                if (!totals.contains(clash.field))
                    clashes.push_back(clash);
            return {AccountSaveResult::Kind::Saved, {}, std::move(clashes)};
        }
        // Without an opening state nothing is compared, and whatever apply sets replaces the
        // stored values.
        if (existing) {
            db.updateAccount(existing, apply);
        } else {
            // The account reaches the store only after apply has finished, so an exception in
            // apply adds nothing.
            auto account = std::make_shared<AccountModel>();
            apply(*account);
            db.addAccount(account);
        }
        return {AccountSaveResult::Kind::Saved, {}, {}};
    } catch (...) {
        const QString error = storeErrorText();
        qCWarning(lcAccounts) << "saving an account failed:" << error;
        return {AccountSaveResult::Kind::Failed, error, {}};
    }
}

// The caller has already changed the account in memory; a failed write is not undone here and does
// not stop the caller's loop.
void storeQuietly(DatabaseService &db, const std::shared_ptr<AccountModel> &account)
{
    try {
        db.updateAccount(account);
    } catch (...) {
        qCWarning(lcAccounts) << "storing a converted account failed:" << storeErrorText();
    }
}

} // namespace orlumo
