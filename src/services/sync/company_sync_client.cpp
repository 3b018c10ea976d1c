/*
 * Turns company records into the JSON of a push and pulled JSON rows back into company records, on
 * top of a base client that is handed the endpoint paths, the rows' name and the watermark key.
 * Two static functions hold the mapping and the overrides only delegate to them, so a row reads
 * the same through fromSyncMap as through rowReader. The two directions are not mirror images: the
 * outgoing data has no record id, row version or dates, while the incoming row supplies them.
 */
#include "services/sync/company_sync_client.h"

namespace orlumo {

using Json = nlohmann::ordered_json;

namespace {

Json listJson(const MapList &list)
{
    return record_fields::toValue(list).toJson();
}

} // namespace

CompanySyncClient::CompanySyncClient(SyncClientEnv env)
    : SyncClient(std::move(env), Files{QStringLiteral("sync/push.php"), QStringLiteral("sync/pull.php"), "companies",
                                       QString::fromLatin1(kWatermarkKey)})
{
}

Json CompanySyncClient::_companyToSyncData(const Company &company)
{
    Json data = Json::object();
    data["name"] = company.name.toStdString();
    data["ownerId"] = company.ownerId.toStdString();
    data["ownerPhone"] = company.ownerPhone.toStdString();
    data["ownerExtra"] = listJson(company.ownerExtra);
    data["companyData"] = listJson(company.companyData);
    data["workers"] = listJson(company.workers.read());
    data["companyAttachments"] = listJson(company.companyAttachments);
    data["isArchived"] = company.isArchived;
    return data;
}

std::shared_ptr<Company> CompanySyncClient::_companyFromSyncMap(const Json &row)
{
    using namespace sync_rows;
    auto company = std::make_shared<Company>();
    company->name = text(first(row, {"name"}));
    company->ownerId = text(first(row, {"ownerId"}));
    company->ownerPhone = text(first(row, {"ownerPhone"}));
    // The list fields are looked up under a camel-case and a snake_case key, so rows in either
    // spelling fill the same field.
    company->ownerExtra = textMaps(first(row, {"ownerExtra", "owner_extra"}));
    company->companyData = maps(first(row, {"companyData", "company_data"}));
    company->workers = maps(first(row, {"workers"}));
    company->companyAttachments = maps(first(row, {"companyAttachments", "company_attachments"}));
    // The camel-case key decides whenever the row has it, even with null.
    const auto archived = row.find("isArchived");
    // A row with "isArchived": null and "is_archived": true hands flag a null pointer; the
    // snake_case value is not consulted.
    company->isArchived =
        archived != row.end() ? flag(archived->is_null() ? nullptr : &*archived) : flag(first(row, {"is_archived"}));
    company->recordId = text(first(row, {"record_id"}));
    company->rowVersion = rowVersion(first(row, {"row_version", "rowVersion"}));
    company->updatedAt = date(first(row, {"updated_at"}));
    company->deletedAt = date(first(row, {"deleted_at"}));
    return company;
}

Json CompanySyncClient::toSyncData(const SyncRecord &record) const
{
    return _companyToSyncData(static_cast<const Company &>(record));
}

std::shared_ptr<SyncRecord> CompanySyncClient::fromSyncMap(const Json &row) const
{
    return _companyFromSyncMap(row);
}

SyncClient::RowReader CompanySyncClient::rowReader() const
{
    // The lambda captures nothing, so the reader does not depend on this client staying alive.
    return [](const Json &row) -> std::shared_ptr<SyncRecord> { return _companyFromSyncMap(row); };
}

} // namespace orlumo
