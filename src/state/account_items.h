#pragma once

#include "models/field_merge.h"

#include "models/account_model.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orlumo {

class DatabaseService;

// The working list of an account form: the form's own copies of the items, edited in place and
// handed to the account only when it is saved. Rows are found by their "id".
class AccountItems {
public:
    const MapList &items() const { return _items; }
    int count() const { return int(_items.size()); }
    const kovra::Value::Map &item(int index) const { return _items.at(std::size_t(index)); }
    // The position of the row with this id, or -1.
    int indexOf(const QString &id) const;
    QString idAt(int index) const;
    // The ids of all rows, in order.
    QStringList ids() const;
    // A row can be deleted only while another one remains.
    bool canRemove() const { return _items.size() > 1; }
    void removeItem(int index);
    // Sets one value of the row at index; an index outside the list changes nothing.
    void set(int index, const char *key, kovra::Value value);
    // The amounts of key over all rows; a row without the key counts as 0.
    double sum(const char *key) const;

protected:
    MapList _items;
};

// What became of a save.
struct AccountSaveResult {
    enum class Kind {
        Saved,     // stored; the form closes
        Invalid,   // a rule of the form refused it before anything was stored
        Cancelled, // the user stopped it (a second account under a used name)
        Failed,    // the record store refused it; error holds its text
    };
    Kind kind = Kind::Failed;
    QString error;
    // Saved over a version another device saved meanwhile: the fields both changed (this save stood).
    std::vector<FieldClash> clashes;
};

// Saves a form: apply fills a new account (existing is null) or the stored one, which then goes to
// the record store. A stored account takes the form's contents only together with the store, so the
// lists never show what was not saved.
// An edit form's account as it was opened: the stored record, and what the form would have written
// over it untouched. With it, a save writes only the fields the person changed, over the newest version
// the store holds (a pull may have brought another device's save meanwhile).
struct OpenedAccount {
    AccountModel stored;
    AccountModel asForm;
};
AccountSaveResult storeFormAccount(DatabaseService &db, const std::shared_ptr<AccountModel> &existing,
                                   const std::function<void(AccountModel &)> &apply,
                                   const OpenedAccount *opened = nullptr);

// Writes account back at once, for the one-item conversion of an opened account; a refusal is only logged.
void storeQuietly(DatabaseService &db, const std::shared_ptr<AccountModel> &account);

} // namespace orlumo
