/*
 * Carries a Company between memory, value maps and a binary record. toMap and fromMap exchange
 * named keys, while CompanyAdapter writes and reads the fields by position, so writeObject and
 * readObject must keep one order. Sync fields are handled by separate helpers at the end of each
 * path. A field added to the class has to be added to both pairs, to assignFrom and to operator==.
 */
#include "models/company.h"

#include "utils/record_dates.h"

namespace orlumo {

using kovra::Value;
namespace rf = record_fields;

Value::Map Company::toMap() const
{
    Value::Map map;
    map.reserve(12);
    map.insert("name", name);
    map.insert("ownerId", ownerId);
    map.insert("ownerPhone", ownerPhone);
    map.insert("ownerExtra", rf::toValue(ownerExtra));
    map.insert("companyData", rf::toValue(companyData));
    map.insert("workers", rf::toValue(workers.read()));
    map.insert("isArchived", isArchived);
    map.insert("companyAttachments", rf::toValue(companyAttachments));
    appendSyncFields(map);
    return map;
}

std::shared_ptr<Company> Company::fromMap(const Value::Map &map)
{
    auto c = std::make_shared<Company>();
    c->name = rf::text(map, "name");
    c->ownerId = rf::text(map, "ownerId");
    c->ownerPhone = rf::text(map, "ownerPhone");
    c->ownerExtra = rf::textMaps(map.value("ownerExtra"));
    c->companyData = rf::maps(map.value("companyData"));
    c->workers = rf::maps(map.value("workers"));
    // A null flag means not archived; the check comes first so that toBool is not called on null.
    const Value &archived = map.value("isArchived");
    c->isArchived = archived.isNull() ? false : archived.toBool();
    c->companyAttachments = rf::maps(map.value("companyAttachments"));
    c->readSyncFields(map);
    return c;
}

std::shared_ptr<Company> Company::readFallback()
{
    auto c = std::make_shared<Company>();
    c->name = QStringLiteral("خطأ في القراءة");
    // The flag tells this placeholder apart from a company whose record was read.
    c->setReadFallback(true);
    return c;
}

void Company::assignFrom(const Company &other)
{
    name = other.name;
    ownerId = other.ownerId;
    ownerPhone = other.ownerPhone;
    ownerExtra = other.ownerExtra;
    companyData = other.companyData;
    workers = other.workers;
    isArchived = other.isArchived;
    companyAttachments = other.companyAttachments;
    copySyncStateFrom(other);
}

bool operator==(const Company &a, const Company &b)
{
    return a.name == b.name && a.ownerId == b.ownerId && a.ownerPhone == b.ownerPhone && a.ownerExtra == b.ownerExtra &&
           a.companyData == b.companyData && a.workers == b.workers && a.isArchived == b.isArchived &&
           a.companyAttachments == b.companyAttachments && a.sameSyncFields(b);
}

std::shared_ptr<Company> CompanyAdapter::readObject(kovra::BinaryReader &reader)
{
    auto c = std::make_shared<Company>();
    try {
        c->name = reader.readString();
        c->ownerId = reader.readString();
        c->ownerPhone = reader.readString();
        c->ownerExtra = rf::readTextMaps(reader);
        c->companyData = rf::readMaps(reader);
        c->workers = SharedMapList::readFrom(reader);
        c->isArchived = reader.readBool();
    } catch (const std::exception &) {
        // A failure in any of the seven fields above drops the partly filled object and returns
        // the placeholder, so the caller receives an object rather than this exception.
        return Company::readFallback();
    }
    // Attachments have their own try, so failing to read them leaves an empty list and keeps the
    // fields already read.
    try {
        c->companyAttachments = rf::readMaps(reader);
    } catch (const std::exception &) {
        c->companyAttachments.clear();
    }
    c->readSyncBlock(reader);
    return c;
}

void CompanyAdapter::writeObject(kovra::BinaryWriter &writer, const Company &c)
{
    // The order here is the record's layout and must match readObject: three texts, owner extras,
    // company data, workers, archived flag, attachments, sync block.
    writer.writeString(c.name);
    writer.writeString(c.ownerId);
    writer.writeString(c.ownerPhone);
    rf::writeMaps(writer, c.ownerExtra);
    rf::writeMaps(writer, c.companyData);
    c.workers.writeTo(writer);
    writer.writeBool(c.isArchived);
    rf::writeMaps(writer, c.companyAttachments);
    c.writeSyncBlock(writer);
}

} // namespace orlumo
