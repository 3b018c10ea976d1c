#include "state/account_items.h"

#include "services/records/database_service.h"
#include "utils/account_formats.h"
#include "utils/logging.h"

namespace orlumo {

using kovra::Value;

int AccountItems::indexOf(const QString &id) const
{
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

void AccountItems::removeItem(int index)
{
    if (index >= 0 && index < count())
        _items.erase(_items.begin() + index);
}

void AccountItems::set(int index, const char *key, Value value)
{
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

AccountSaveResult storeFormAccount(DatabaseService &db, const std::shared_ptr<AccountModel> &existing,
                                   const std::function<void(AccountModel &)> &apply)
{
    try {
        if (existing) {
            db.updateAccount(existing, apply);
        } else {
            auto account = std::make_shared<AccountModel>();
            apply(*account);
            db.addAccount(account);
        }
        return {AccountSaveResult::Kind::Saved, {}};
    } catch (...) {
        const QString error = storeErrorText();
        qCWarning(lcAccounts) << "saving an account failed:" << error;
        return {AccountSaveResult::Kind::Failed, error};
    }
}

void storeQuietly(DatabaseService &db, const std::shared_ptr<AccountModel> &account)
{
    try {
        db.updateAccount(account);
    } catch (...) {
        qCWarning(lcAccounts) << "storing a converted account failed:" << storeErrorText();
    }
}

} // namespace orlumo
