/*
 * Converts a task between memory, its map form and its box layout, with content, isDone and
 * createdAt ahead of the sync fields that SyncRecord handles. Both readers fill a fresh object
 * whose createdAt starts as the current time. fromMap passes errors to its caller, whereas the
 * adapter answers unreadable stored fields with a marked fallback record.
 */
#include "models/transaction_model.h"

#include "utils/record_dates.h"

namespace orlumo {

using kovra::Value;

TransactionModel::TransactionModel() : createdAt(nowDateTime()) {}

Value::Map TransactionModel::toMap() const
{
    Value::Map map;
    map.reserve(7);
    map.insert("content", content);
    map.insert("isDone", isDone);
    map.insert("createdAt", createdAt.toIso8601());
    appendSyncFields(map);
    return map;
}

std::shared_ptr<TransactionModel> TransactionModel::fromMap(const Value::Map &map)
{
    auto t = std::make_shared<TransactionModel>();
    t->content = record_fields::text(map, "content");
    const Value &done = map.value("isDone");
    t->isDone = done.isNull() ? false : done.toBool();
    const Value &created = map.value("createdAt");
    t->createdAt = created.isNull() ? nowDateTime() : readDateStrict(created);
    t->readSyncFields(map);
    return t;
}

std::shared_ptr<TransactionModel> TransactionModel::readFallback()
{
    auto t = std::make_shared<TransactionModel>();
    t->setReadFallback(true);
    return t;
}

// Overwrites this object in place, so holders of a pointer to it see the new values. The fallback
// mark is copied too: assigning a normal record clears it.
void TransactionModel::assignFrom(const TransactionModel &other)
{
    content = other.content;
    isDone = other.isDone;
    createdAt = other.createdAt;
    copySyncStateFrom(other);
}

bool operator==(const TransactionModel &a, const TransactionModel &b)
{
    return a.content == b.content && a.isDone == b.isDone && a.createdAt == b.createdAt && a.sameSyncFields(b);
}

std::shared_ptr<TransactionModel> TransactionAdapter::readObject(kovra::BinaryReader &reader)
{
    auto t = std::make_shared<TransactionModel>();
    try {
        t->content = reader.readString();
        t->isDone = reader.readBool();
        t->createdAt = readDateStrict(reader.readString());
    } catch (const std::exception &) {
        return TransactionModel::readFallback();
    }
    // Outside the try because readSyncBlock handles its own faults: damage there resets the sync
    // fields but keeps the content, isDone and createdAt read above.
    t->readSyncBlock(reader);
    return t;
}

void TransactionAdapter::writeObject(kovra::BinaryWriter &writer, const TransactionModel &t)
{
    writer.writeString(t.content);
    writer.writeBool(t.isDone);
    writer.writeString(t.createdAt.toIso8601());
    t.writeSyncBlock(writer);
}

} // namespace orlumo
