#pragma once

#include "kovra/adapters.h"
#include "kovra/value.h"

#include <optional>
#include <vector>

namespace orlumo {

// The ordered lists of string-keyed maps a record carries (logins, licences, workers, items, ...).
using MapList = std::vector<kovra::Value::Map>;

// Base of the box records that sync with the server (companies, accounts, tasks): the four sync
// fields, always the last four fields of their map forms and box layouts.
class SyncRecord : public kovra::KovraObject {
public:
    // The box keeps numbers as 8-byte reals: a larger version would not read back as the one stored.
    static constexpr qint64 kMaxRowVersion = (qint64(1) << 53) - 1;
    static bool rowVersionInRange(qint64 version) { return version >= 1 && version <= kMaxRowVersion; }

    QString recordId;                         // "" until first stamped, then a UUID as a rule
    qint64 rowVersion = 1;                    // the server's version; local edits never raise it
    std::optional<kovra::DateTime> updatedAt; // set by every local add, edit or archive
    std::optional<kovra::DateTime> deletedAt; // set only on records that come from the server

    // A record standing in for stored bytes that could not be read. Kept in memory only, so
    // the system's own passes never overwrite the real bytes with it or send it to the server.
    bool isReadFallback() const { return _readFallback; }
    void setReadFallback(bool fallback) { _readFallback = fallback; }

    bool sameSyncFields(const SyncRecord &other) const;

    // Box layout: the id, the version as a number, the two dates as ISO text ("" for none).
    void writeSyncBlock(kovra::BinaryWriter &writer) const;
    // One guarded block: any fault leaves all four fields at their defaults.
    void readSyncBlock(kovra::BinaryReader &reader);

protected:
    SyncRecord() = default;
    SyncRecord(const SyncRecord &) = default;
    SyncRecord &operator=(const SyncRecord &) = default;

    // The four sync fields of other, and whether it stands in for unreadable bytes.
    void copySyncStateFrom(const SyncRecord &other);
    // Map form: "recordId", "rowVersion", "updatedAt", "deletedAt".
    void appendSyncFields(kovra::Value::Map &map) const;
    // Throws kovra::TypeError on a value of the wrong kind.
    void readSyncFields(const kovra::Value::Map &map);

private:
    bool _readFallback = false;
};

// Helpers shared by the record map forms and box layouts.
namespace record_fields {

// Missing or null gives fallback; otherwise the value must be text.
QString text(const kovra::Value::Map &map, const char *key, const QString &fallback = {});
// A list value's elements (typed lists included); a value that is no list is a kovra::TypeError.
std::vector<kovra::Value> elements(const kovra::Value &list);
// The element as a map whose keys are all text; kovra::TypeError otherwise.
const kovra::Value::Map &stringKeyed(const kovra::Value &element);
// Missing or null gives an empty list; otherwise every element must be a text-keyed map, copied.
MapList maps(const kovra::Value &list);
// Like maps(), but every key and value must be text (login entries).
MapList textMaps(const kovra::Value &list);
// A list of text-keyed maps read from a box layout straight into maps (box reads of large records); a
// kovra::TypeError once the whole list is read when an element is not one.
MapList readMaps(kovra::BinaryReader &reader);
// Like readMaps(), but every value must be text too (login entries).
MapList readTextMaps(kovra::BinaryReader &reader);
kovra::Value toValue(const MapList &list);
// Box layout of a list of maps: one list value holding the maps.
void writeMaps(kovra::BinaryWriter &writer, const MapList &list);

} // namespace record_fields

} // namespace orlumo
