/*
 * Reads, writes, copies and compares the sync fields that synced records share, and helps those
 * records with text fields and lists of string-keyed maps. A derived record handles its own
 * fields, then hands the same map, writer or reader to these methods. The map form lets a failed
 * conversion reach the caller, while the box form catches the fault and falls back to defaults.
 * The list helpers build on one another: the text variants run the plain ones first, then check
 * the values.
 */
#include "models/sync_record.h"

#include "kovra/errors.h"
#include "utils/record_dates.h"

namespace orlumo {

using kovra::Value;

bool SyncRecord::sameSyncFields(const SyncRecord &other) const
{
    return recordId == other.recordId && rowVersion == other.rowVersion && updatedAt == other.updatedAt &&
           deletedAt == other.deletedAt;
}

void SyncRecord::copySyncStateFrom(const SyncRecord &other)
{
    rowVersion = other.rowVersion;
    updatedAt = other.updatedAt;
    deletedAt = other.deletedAt;
    recordId = other.recordId;
    _readFallback = other._readFallback;
}

void SyncRecord::appendSyncFields(Value::Map &map) const
{
    map.insert("recordId", recordId);
    map.insert("rowVersion", rowVersion);
    map.insert("updatedAt", isoOrNull(updatedAt));
    map.insert("deletedAt", isoOrNull(deletedAt));
}

// A missing or null rowVersion becomes 1, the member's default. Fields are set one by one, so
// recordId has already changed when toInt throws; call this on a fresh object that is dropped on
// failure, as TransactionModel::fromMap does.
void SyncRecord::readSyncFields(const Value::Map &map)
{
    recordId = record_fields::text(map, "recordId");
    const Value &version = map.value("rowVersion");
    rowVersion = version.isNull() ? 1 : version.toInt();
    updatedAt = readDateLenient(map.value("updatedAt"));
    deletedAt = readDateLenient(map.value("deletedAt"));
}

void SyncRecord::writeSyncBlock(kovra::BinaryWriter &writer) const
{
    writer.writeString(recordId);
    writer.writeInt(rowVersion);
    writer.writeString(updatedAt ? updatedAt->toIso8601() : QString());
    writer.writeString(deletedAt ? deletedAt->toIso8601() : QString());
}

void SyncRecord::readSyncBlock(kovra::BinaryReader &reader)
{
    try {
        // All four values are read, in the order writeSyncBlock wrote them, before a date is
        // parsed or a field is set, so a date that cannot be parsed does not leave the reader in
        // the middle of the block.
        QString id = reader.readString();
        const qint64 version = reader.readInt();
        const QString updated = reader.readString();
        const QString deleted = reader.readString();
        auto date = [](const QString &text) { return text.isEmpty() ? std::nullopt : parseIsoDateTime(text); };
        recordId = std::move(id);
        rowVersion = version;
        updatedAt = date(updated);
        deletedAt = date(deleted);
    } catch (const std::exception &) {
        recordId.clear();
        rowVersion = 1;
        updatedAt.reset();
        deletedAt.reset();
    }
}

namespace record_fields {

QString text(const Value::Map &map, const char *key, const QString &fallback)
{
    const Value &v = map.value(key);
    return v.isNull() ? fallback : v.toString();
}

std::vector<Value> elements(const Value &list)
{
    std::vector<Value> out;
    switch (list.type()) {
    case Value::Type::List:
        return list.toList();
    case Value::Type::IntList:
        for (qint64 v : list.toIntList())
            out.emplace_back(v);
        return out;
    case Value::Type::DoubleList:
        for (double v : list.toDoubleList())
            out.emplace_back(v);
        return out;
    case Value::Type::BoolList:
        for (bool v : list.toBoolList())
            out.emplace_back(v);
        return out;
    case Value::Type::StringList:
        for (const QString &v : list.toStringList())
            out.emplace_back(v);
        return out;
    default:
        throw kovra::TypeError(
            QStringLiteral("Expected a value of type List, but it is of type %1.").arg(list.typeName()));
    }
}

const Value::Map &stringKeyed(const Value &element)
{
    const Value::Map &map = element.toMap();
    // The keys are converted only for the throw that a non-text key causes. The returned reference
    // points into element, so element must outlive it.
    for (const auto &[k, v] : map)
        (void)k.toString();
    return map;
}

MapList maps(const Value &list)
{
    MapList out;
    if (list.isNull())
        return out;
    if (list.isList()) { // the common case, without copying the element list
        out.reserve(list.toList().size());
        for (const Value &element : list.toList())
            out.push_back(stringKeyed(element));
        return out;
    }
    // Typed lists and values that are no list end up here. An empty IntList gives an empty result,
    // one with numbers fails in stringKeyed, and a plain number already fails in elements.
    for (const Value &element : elements(list))
        out.push_back(stringKeyed(element));
    return out;
}

MapList textMaps(const Value &list)
{
    MapList out = maps(list);
    for (const Value::Map &map : out)
        for (const auto &[k, v] : map)
            (void)v.toString();
    return out;
}

MapList readMaps(kovra::BinaryReader &reader)
{
    MapList out = reader.readMaps();
    for (const Value::Map &map : out)
        for (const auto &[k, v] : map)
            (void)k.toString();
    return out;
}

MapList readTextMaps(kovra::BinaryReader &reader)
{
    MapList out = readMaps(reader);
    // readMaps has already checked the keys, so only the values are left.
    for (const Value::Map &map : out)
        for (const auto &[k, v] : map)
            (void)v.toString();
    return out;
}

Value toValue(const MapList &list)
{
    Value::List out;
    out.reserve(list.size());
    for (const Value::Map &map : list)
        out.emplace_back(map);
    return Value(std::move(out));
}

void writeMaps(kovra::BinaryWriter &writer, const MapList &list)
{
    // writeList takes a list of values, so the maps are first copied into one.
    writer.writeList(toValue(list).toList());
}

} // namespace record_fields

} // namespace orlumo
