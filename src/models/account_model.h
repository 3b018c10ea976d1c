#pragma once

#include "kovra/adapters.h"
#include "models/document.h"
#include "models/sync_record.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orlumo {

// A customer account, or with isDailyAccount a daily cash sheet. Amounts are in riyals.
class AccountModel final : public SyncRecord {
public:
    static constexpr int kTypeId = 2;

    QString name;
    double totalDue = 0;
    double totalPaid = 0;
    kovra::DateTime dueDate;
    MapList items;                // account or daily-sheet items, kept as the accounts screens wrote them
    kovra::DateTime lastModified; // last change of the account's content
    std::vector<Document> documents;
    std::optional<bool> isDailyAccount; // true: a daily cash sheet; null or false: a customer account

    AccountModel(); // due date and last change: now
    AccountModel(const AccountModel &) = default;
    AccountModel &operator=(const AccountModel &) = default;

    // Keys: name, totalDue, totalPaid, dueDate, items, lastModified, documents, isDailyAccount,
    // recordId, rowVersion, updatedAt, deletedAt.
    kovra::Value::Map toMap() const;
    static std::shared_ptr<AccountModel> fromMap(const kovra::Value::Map &map);
    static std::shared_ptr<AccountModel> readFallback();

    std::vector<Document> expiredDocuments() const;
    std::vector<Document> expiringSoonDocuments() const;

    void assignFrom(const AccountModel &other);

    // What the items add up to: the amount due and the amount paid (a daily sheet's received and its
    // expenses). Entries that are not maps count nothing.
    static std::pair<double, double> itemTotals(const kovra::Value::List &items, bool daily);
    static std::pair<double, double> itemTotals(const MapList &items, bool daily);
    // An account's map form with its totals following its items (left as they are without items: an
    // account kept from before items held its totals alone).
    static kovra::Value::Map withItemTotals(kovra::Value::Map account);

    friend bool operator==(const AccountModel &a, const AccountModel &b);
};

// Positional layout; lastModified, documents and isDailyAccount may be missing from older values.
class AccountAdapter final : public kovra::ObjectAdapter<AccountModel> {
public:
    int typeId() const override { return _typeId; }
    std::shared_ptr<AccountModel> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const AccountModel &account) override;

private:
    const int _typeId = AccountModel::kTypeId;
};

} // namespace orlumo
