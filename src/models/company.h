#pragma once

#include "kovra/adapters.h"
#include "models/shared_map_list.h"
#include "models/sync_record.h"

#include <memory>

namespace orlumo {

// A client institution with its owner, portal logins, licences, workers and attachments.
class Company final : public SyncRecord {
public:
    static constexpr int kTypeId = 0;

    QString name;
    QString ownerId; // the owner's identity number
    QString ownerPhone;
    MapList ownerExtra; // portal login entries; keys and values are text
    // Shared until changed: walks off the window thread read copies of these while the record changes.
    SharedMapList companyData; // licence entries
    SharedMapList workers;     // workers with their documents and attachments
    bool isArchived = false;   // archived institutions are hidden from the normal lists
    MapList companyAttachments;

    Company() = default;
    Company(const Company &) = default; // a copy is detached from any box
    Company &operator=(const Company &) = default;

    // Keys: name, ownerId, ownerPhone, ownerExtra, companyData, workers, isArchived,
    // companyAttachments, recordId, rowVersion, updatedAt, deletedAt.
    kovra::Value::Map toMap() const;
    // Throws kovra::TypeError on a value of the wrong kind; never gives a partial record.
    static std::shared_ptr<Company> fromMap(const kovra::Value::Map &map);
    // What a stored company whose bytes cannot be read is shown as.
    static std::shared_ptr<Company> readFallback();

    // Takes over every field of other (a record from the server), keeping this object and its key.
    void assignFrom(const Company &other);

    friend bool operator==(const Company &a, const Company &b);
};

// Positional layout: the eight fields, then the sync block.
class CompanyAdapter final : public kovra::ObjectAdapter<Company> {
public:
    int typeId() const override { return _typeId; }
    std::shared_ptr<Company> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const Company &company) override;

private:
    const int _typeId = Company::kTypeId;
};

} // namespace orlumo
