/*
 * Translates accounts between AccountModel and the JSON rows exchanged with the server. Outgoing
 * records go through toSyncData, which writes camelCase keys; incoming rows go through fromSyncMap
 * or the function rowReader returns, and several fields are looked up under a snake_case key as
 * well. Both directions end in static functions that get what they need as arguments, so parsing a
 * row depends on no client state. Pushing and pulling themselves come from SyncClient, which the
 * constructor gives the endpoints, the list key and the watermark key.
 */
#include "services/sync/account_sync_client.h"

#include "models/document.h"

namespace orlumo {

using Json = nlohmann::ordered_json;

AccountSyncClient::AccountSyncClient(SyncClientEnv env)
    : SyncClient(std::move(env),
                 Files{QStringLiteral("sync/accounts_push.php"), QStringLiteral("sync/accounts_pull.php"), "accounts",
                       QString::fromLatin1(kWatermarkKey)})
{
}

Json AccountSyncClient::_accountToSyncData(const AccountModel &account)
{
    Json data = Json::object();
    data["name"] = account.name.toStdString();
    data["totalDue"] = account.totalDue;
    data["totalPaid"] = account.totalPaid;
    data["dueDate"] = account.dueDate.toIso8601().toStdString();
    Json items = Json::array();
    // Works on a copy because the account is const and a dueDate held as a date has to become ISO
    // text. An item without a dueDate, or with one of another type, goes out unchanged.
    for (const kovra::Value::Map &item : account.items) {
        kovra::Value::Map copy = item;
        if (kovra::Value *due = copy.find(kovra::Value("dueDate")); due && due->isDateTime())
            *due = kovra::Value(due->toDateTime().toIso8601());
        items.push_back(kovra::Value(std::move(copy)).toJson());
    }
    data["items"] = std::move(items);
    data["lastModified"] = account.lastModified.toIso8601().toStdString();
    Json documents = Json::array();
    for (const Document &document : account.documents)
        documents.push_back(kovra::Value(document.toMap()).toJson());
    data["documents"] = std::move(documents);
    // An unset flag is sent as an explicit null, which keeps it distinct from false.
    data["isDailyAccount"] = account.isDailyAccount ? Json(*account.isDailyAccount) : Json(nullptr);
    return data;
}

std::shared_ptr<AccountModel> AccountSyncClient::_accountFromSyncMap(const Json &row, const kovra::DateTime &now)
{
    using namespace sync_rows;
    auto account = std::make_shared<AccountModel>();
    account->name = text(first(row, {"name"}));
    account->totalDue = amount(first(row, {"totalDue", "total_due"}));
    account->totalPaid = amount(first(row, {"totalPaid", "total_paid"}));
    account->dueDate = date(first(row, {"due_date", "dueDate"})).value_or(now);
    account->items = maps(first(row, {"items"}));
    account->lastModified = date(first(row, {"last_modified", "lastModified"})).value_or(now);
    account->documents.clear();
    for (const Json &element : listElements(first(row, {"documents"}))) {
        // Elements that are not objects are skipped, so one malformed document does not cost the
        // whole account.
        if (element.is_object())
            account->documents.push_back(Document::fromMap(kovra::Value::fromJson(element).toMap()));
    }
    // Only the server's own key, and only a flag or a number, sets the kind of account.
    account->isDailyAccount.reset();
    if (const Json *daily = first(row, {"is_daily_account"})) {
        if (daily->is_boolean())
            account->isDailyAccount = daily->get<bool>();
        else if (daily->is_number())
            account->isDailyAccount = daily->get<double>() == 1.0;
    }
    account->recordId = text(first(row, {"record_id"}));
    account->rowVersion = rowVersion(first(row, {"row_version", "rowVersion"}));
    account->updatedAt = date(first(row, {"updated_at"}));
    // No fallback to now here, unlike dueDate and lastModified: an invented deletion time would
    // make a live account look deleted.
    account->deletedAt = date(first(row, {"deleted_at"}));
    return account;
}

Json AccountSyncClient::toSyncData(const SyncRecord &record) const
{
    // The cast is unchecked, so the record must be an AccountModel.
    return _accountToSyncData(static_cast<const AccountModel &>(record));
}

std::shared_ptr<SyncRecord> AccountSyncClient::fromSyncMap(const Json &row) const
{
    return _accountFromSyncMap(row, now());
}

SyncClient::RowReader AccountSyncClient::rowReader() const
{
    // The time is captured once, so undated rows read by the same function share one fallback
    // date. The lambda keeps no pointer to the client.
    return [at = now()](const Json &row) -> std::shared_ptr<SyncRecord> { return _accountFromSyncMap(row, at); };
}

} // namespace orlumo
