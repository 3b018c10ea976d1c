/*
 * Moves an account between the object in memory, a string-keyed map and the positional record a
 * box stores, and works out totals from its items. The map form fills null entries with defaults.
 * The binary form insists on its first five fields and recovers from failures in the next three,
 * so older, shorter records still load. Neither toMap nor writeObject recomputes totals: they
 * store what the object holds, and withItemTotals is the separate step that brings a map's totals
 * in line with its items.
 */
#include "models/account_model.h"

#include "utils/account_formats.h"
#include "utils/record_dates.h"

namespace orlumo {

using kovra::Value;
namespace rf = record_fields;

// The clock is read once and lastModified copies that reading, so both dates of a new account are
// equal. This relies on dueDate being declared before lastModified, because members are
// initialised in declaration order.
AccountModel::AccountModel() : dueDate(nowDateTime()), lastModified(dueDate) {}

namespace {

// The documents as the list value of the map form and the box layout.
Value::List documentsList(const std::vector<Document> &documents)
{
    Value::List docs;
    docs.reserve(documents.size());
    for (const Document &d : documents)
        docs.emplace_back(d.toMap());
    return docs;
}

} // namespace

Value::Map AccountModel::toMap() const
{
    Value::Map map;
    // Room for the eight entries inserted here and the four that appendSyncFields adds.
    map.reserve(12);
    map.insert("name", name);
    map.insert("totalDue", totalDue);
    map.insert("totalPaid", totalPaid);
    map.insert("dueDate", dueDate.toIso8601());
    map.insert("items", rf::toValue(items));
    map.insert("lastModified", lastModified.toIso8601());
    map.insert("documents", Value(documentsList(documents)));
    // An unset flag is written as an explicit null, which fromMap turns back into unset rather
    // than false.
    map.insert("isDailyAccount", isDailyAccount ? Value(*isDailyAccount) : Value());
    appendSyncFields(map);
    return map;
}

namespace {

std::vector<Document> documentsFrom(const Value &list)
{
    std::vector<Document> out;
    if (list.isNull())
        return out;
    for (const Value &element : rf::elements(list))
        out.push_back(Document::fromMap(rf::stringKeyed(element)));
    return out;
}

} // namespace

std::shared_ptr<AccountModel> AccountModel::fromMap(const Value::Map &map)
{
    // Only a null date becomes the present time. Anything else goes to readDateStrict, and no
    // catch here stops an exception from reaching the caller.
    auto dateOrNow = [&](const char *key) {
        const Value &v = map.value(key);
        return v.isNull() ? nowDateTime() : readDateStrict(v);
    };
    auto amount = [&](const char *key) {
        const Value &v = map.value(key);
        return v.isNull() ? 0.0 : v.toDouble();
    };
    auto a = std::make_shared<AccountModel>();
    a->name = rf::text(map, "name");
    a->totalDue = amount("totalDue");
    a->totalPaid = amount("totalPaid");
    a->dueDate = dateOrNow("dueDate");
    a->items = rf::maps(map.value("items"));
    a->lastModified = dateOrNow("lastModified");
    a->documents = documentsFrom(map.value("documents"));
    const Value &daily = map.value("isDailyAccount");
    if (!daily.isNull())
        a->isDailyAccount = daily.toBool();
    a->readSyncFields(map);
    return a;
}

std::shared_ptr<AccountModel> AccountModel::readFallback()
{
    auto a = std::make_shared<AccountModel>();
    a->setReadFallback(true);
    return a;
}

namespace {

template <typename Test> std::vector<Document> documentsWhere(const std::vector<Document> &documents, Test test)
{
    // One reading of the clock serves the whole list, so every document is judged against the same
    // moment.
    const kovra::DateTime now = nowDateTime();
    std::vector<Document> out;
    for (const Document &d : documents)
        if (test(d, now))
            out.push_back(d);
    return out;
}

} // namespace

std::vector<Document> AccountModel::expiredDocuments() const
{
    return documentsWhere(documents, [](const Document &d, const kovra::DateTime &now) { return d.isExpired(now); });
}

std::vector<Document> AccountModel::expiringSoonDocuments() const
{
    return documentsWhere(documents,
                          [](const Document &d, const kovra::DateTime &now) { return d.isExpiringSoon(now); });
}

// Copies all eight fields and the sync state. A new field must be added here, in operator==, and
// in both the map and binary forms, or it is lost on one of those paths.
void AccountModel::assignFrom(const AccountModel &other)
{
    name = other.name;
    totalDue = other.totalDue;
    totalPaid = other.totalPaid;
    dueDate = other.dueDate;
    items = other.items;
    lastModified = other.lastModified;
    documents = other.documents;
    isDailyAccount = other.isDailyAccount;
    copySyncStateFrom(other);
}

// Amounts are compared exactly, lists in order, and an unset isDailyAccount differs from false.
bool operator==(const AccountModel &a, const AccountModel &b)
{
    return a.name == b.name && a.totalDue == b.totalDue && a.totalPaid == b.totalPaid && a.dueDate == b.dueDate &&
           a.items == b.items && a.lastModified == b.lastModified && a.documents == b.documents &&
           a.isDailyAccount == b.isDailyAccount && a.sameSyncFields(b);
}

std::shared_ptr<AccountModel> AccountAdapter::readObject(kovra::BinaryReader &reader)
{
    auto a = std::make_shared<AccountModel>();
    // Fields have no names in the record, so the order of reads must match writeObject exactly. A
    // failure in these five discards the partly filled object and gives the fallback instead.
    try {
        a->name = reader.readString();
        a->totalDue = reader.readDouble();
        a->totalPaid = reader.readDouble();
        a->dueDate = readDateStrict(reader.readString());
        a->items = rf::readMaps(reader);
    } catch (const std::exception &) {
        return AccountModel::readFallback();
    }
    // From here each field has its own try, so a record that ends early keeps what was already
    // read and takes a default for the rest.
    try {
        a->lastModified = readDateStrict(reader.readString());
    } catch (const std::exception &) {
        a->lastModified = nowDateTime();
    }
    try {
        a->documents = documentsFrom(Value(reader.readList()));
    } catch (const std::exception &) {
        a->documents.clear();
    }
    try {
        a->isDailyAccount = reader.readBool();
    } catch (const std::exception &) {
        a->isDailyAccount.reset();
    }
    a->readSyncBlock(reader);
    return a;
}

void AccountAdapter::writeObject(kovra::BinaryWriter &writer, const AccountModel &a)
{
    writer.writeString(a.name);
    writer.writeDouble(a.totalDue);
    writer.writeDouble(a.totalPaid);
    writer.writeString(a.dueDate.toIso8601());
    rf::writeMaps(writer, a.items);
    writer.writeString(a.lastModified.toIso8601());
    writer.writeList(documentsList(a.documents));
    // The layout has no place for an unset flag: it is stored as false and reads back as false.
    // Both mean a customer account.
    writer.writeBool(a.isDailyAccount.value_or(false));
    a.writeSyncBlock(writer);
}

std::pair<double, double> AccountModel::itemTotals(const MapList &items, bool daily)
{
    double due = 0;
    double paid = 0;
    for (const kovra::Value::Map &item : items) {
        // The flag picks which keys are summed. Customer items requiring 100 and 50, with 40 and
        // 50 received, give {150, 90}; a daily sheet sums recipient and expenses instead.
        due += storedAmount(item.value(daily ? "recipient" : "requiredAmount"));
        paid += storedAmount(item.value(daily ? "expenses" : "receivedAmount"));
    }
    return {due, paid};
}

kovra::Value::Map AccountModel::withItemTotals(kovra::Value::Map account)
{
    const kovra::Value &items = account.value("items");
    if (!items.isList() || items.toList().empty())
        return account;
    const kovra::Value &daily = account.value("isDailyAccount");
    // The flag may be a boolean or a number, and only the number 1 counts as true. Null, 2 or a
    // text value makes the items count as a customer account's.
    const bool isDaily = (daily.isBool() && daily.toBool()) || (daily.isNumber() && daily.toDouble() == 1);
    const auto [due, paid] = itemTotals(items.toList(), isDaily);
    account["totalDue"] = due;
    account["totalPaid"] = paid;
    return account;
}

std::pair<double, double> AccountModel::itemTotals(const kovra::Value::List &items, bool daily)
{
    // Keeps the entries that are maps and hands them to the other overload, so the choice of keys
    // stays in one place.
    MapList maps;
    maps.reserve(items.size());
    for (const kovra::Value &item : items)
        if (item.isMap())
            maps.push_back(item.toMap());
    return itemTotals(maps, daily);
}

} // namespace orlumo
