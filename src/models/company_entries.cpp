/*
 * Builds and reads the maps that make up a company's lists, and keeps two kinds of id in them: the
 * lasting "id", which ties an entry to its counterpart in another copy of the list, and "_uiId",
 * which serves the editor. stampEntryIds prepares a stored list and stampNewEntryIds one a save
 * wrote; both go down into nested lists of maps. Logins and workers enter the editor through their
 * ForEditor functions, and loginForSave rebuilds a login on the way out.
 */
#include "models/company_entries.h"

#include "models/imported_worker.h"
#include "utils/account_formats.h"
#include "utils/record_dates.h"

#include <QUuid>

namespace orlumo::entries {

using kovra::Value;

// Kinds without a case here come out as JSON text. A KovraList or Object gives "", as does a value
// whose JSON text cannot be made, so callers need no error handling for those.
QString textOf(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return {};
    case Value::Type::String:
        return value.toString();
    case Value::Type::Int:
        return QString::number(value.toInt());
    case Value::Type::Double:
        // A ten-digit iqama stored as a number reads 2400000000.0, never 2.4e+09.
        return shortestNumberText(value.toDouble());
    case Value::Type::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::DateTime:
        return value.toDateTime().toIso8601();
    case Value::Type::DateTimeWithoutTZ:
        return value.toDateTimeWithoutTZ().toIso8601();
    case Value::Type::BigInt:
        return value.toBigInt().toString();
    case Value::Type::KovraList:
    case Value::Type::Object:
        return {};
    default:
        try {
            return QString::fromStdString(value.toJsonText());
        } catch (const std::exception &) {
            return {};
        }
    }
}

QString text(const Map &entry, const QString &key)
{
    return textOf(entry.value(key));
}

// ---------------------------------------------------------------- entry ids

QString newEntryId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {

// Takes an id only when it is non-empty text. An "id" holding a number, null or "" counts as none,
// so the stamping functions replace it.
std::optional<QString> ownId(const Map &entry)
{
    const Value &id = entry.value(kEntryId);
    if (id.isString() && !id.toString().isEmpty())
        return id.toString();
    return std::nullopt;
}

void setId(Map &entry, const QString &id)
{
    if (entry.contains(kEntryId))
        entry[kEntryId] = id;
    else
        entry.insert(kEntryId, id);
}

// An empty list gives false, as it has no maps to stamp. One element that is no map rules the
// whole list out, so callers may use toMap on the elements afterwards.
bool isMapList(const Value &value)
{
    if (!value.isList() || value.toList().empty())
        return false;
    for (const Value &element : value.toList())
        if (!element.isMap())
            return false;
    return true;
}

// The nested lists of an entry (a worker's documents and attachments) get their ids as the entry does.
void stampNested(Map &entry)
{
    // withEntryIds leads back here through stampEntryIds, so ids reach lists nested further down.
    // A list is written back only when stamping changed it.
    for (const Value &key : entry.keys()) {
        const Value &value = entry.value(key);
        if (isMapList(value)) {
            Value stamped = withEntryIds(value);
            if (stamped != value)
                entry[key] = std::move(stamped);
        }
    }
}

} // namespace

QString entryIdOf(const Map &entry, qsizetype index)
{
    if (auto id = ownId(entry))
        return *id;
    // The index counts from 0, so the fourth entry is "#3". Moving an entry that has no id of its
    // own gives it another result here.
    return QLatin1Char('#') + QString::number(index);
}

bool sameEntry(const Map &a, const Map &b)
{
    const auto idA = ownId(a);
    const auto idB = ownId(b);
    if (idA && idB)
        return *idA == *idB;
    if (!idA && !idB)
        return a == b;
    // One side has an id: take it off a copy of that side and compare the rest. {id "#0", name
    // "A"} and {name "A"} are one entry; a differing name makes them two.
    Map withoutId = idA ? a : b;
    withoutId.remove(kEntryId);
    return withoutId == (idA ? b : a);
}

void stampEntryIds(MapList &list)
{
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i) {
        Map &entry = list[std::size_t(i)];
        if (!ownId(entry))
            setId(entry, entryIdOf(entry, i));
        stampNested(entry);
    }
}

Value withEntryIds(const Value &value)
{
    if (!isMapList(value))
        return value;
    MapList list;
    for (const Value &element : value.toList())
        list.push_back(element.toMap());
    stampEntryIds(list);
    Value::List out;
    out.reserve(list.size());
    for (Map &m : list)
        out.emplace_back(std::move(m));
    return Value(std::move(out));
}

// Collects the ids in ids first and writes them in the last pass. taken marks the places of before
// already given away, so no place id is handed out twice.
void stampNewEntryIds(const MapList &before, MapList &after)
{
    std::vector<bool> taken(before.size(), false);
    std::vector<std::optional<QString>> ids(after.size());
    // An entry kept as it was takes the place id it had; then one changed where it stood takes the place
    // id of its place, when that entry is not found unchanged elsewhere.
    for (std::size_t a = 0; a < after.size(); ++a) {
        if (ownId(after[a]))
            continue;
        for (std::size_t i = 0; i < before.size() && !ids[a]; ++i) {
            // With two equal entries in both lists, taken lets the first get "#0" and the second
            // "#1".
            if (!taken[i] && !ownId(before[i]) && before[i] == after[a]) {
                taken[i] = true;
                ids[a] = entryIdOf(before[i], qsizetype(i));
            }
        }
    }
    // With equal lengths, one place in both lists can stand for an edited entry. [A, B] saved as
    // [A, C] gives C the id "#1"; saved as [B, C], B has already taken "#1", so C gets a new id.
    // With other lengths the places no longer line up, and a changed entry gets a new id too.
    if (after.size() == before.size()) {
        for (std::size_t a = 0; a < after.size(); ++a) {
            if (!ownId(after[a]) && !ids[a] && !taken[a] && !ownId(before[a])) {
                taken[a] = true;
                ids[a] = entryIdOf(before[a], qsizetype(a));
            }
        }
    }
    for (std::size_t a = 0; a < after.size(); ++a) {
        Map &entry = after[a];
        if (ownId(entry)) {
            stampNested(entry);
            continue;
        }
        const std::optional<QString> &id = ids[a];
        if (id) {
            setId(entry, *id);
            stampNested(entry); // its nested entries take their place ids
        } else {
            setId(entry, newEntryId());
            for (const Value &key : entry.keys()) {
                const Value &value = entry.value(key);
                if (!isMapList(value))
                    continue;
                MapList nested;
                for (const Value &element : value.toList())
                    nested.push_back(element.toMap());
                // The empty before list leaves nothing to match, so nested maps without an id get
                // random ones, not place ids.
                stampNewEntryIds({}, nested);
                Value::List out;
                for (Map &m : nested)
                    out.emplace_back(std::move(m));
                entry[key] = Value(std::move(out));
            }
        }
    }
}

QString ensureUiId(Map &entry)
{
    const Value &current = entry.value(kUiId);
    if (current.isString() && !current.toString().isEmpty())
        return current.toString();
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (entry.contains(kUiId))
        entry[kUiId] = id;
    else
        entry.insert(kUiId, id);
    return id;
}

QString uiIdOf(const Map &entry)
{
    return entry.value(kUiId).stringOr();
}

// Filters the top level only; maps nested in the entry's lists are taken over as they are, whereas
// freeOfUiIds looks into them too.
Map withoutUiId(const Map &entry)
{
    Map out;
    out.reserve(entry.size());
    for (const auto &[key, value] : entry)
        if (!(key.isString() && key.toString() == kUiId))
            out.insert(key, value);
    return out;
}

namespace {
bool valueFreeOfUiIds(const Value &value)
{
    if (value.isMap()) {
        for (const auto &[key, nested] : value.toMap())
            if ((key.isString() && key.toString() == kUiId) || !valueFreeOfUiIds(nested))
                return false;
    } else if (value.isList()) {
        for (const Value &element : value.toList())
            if (!valueFreeOfUiIds(element))
                return false;
    }
    return true;
}
} // namespace

bool freeOfUiIds(const MapList &list)
{
    for (const Map &m : list)
        if (!valueFreeOfUiIds(Value(m)))
            return false;
    return true;
}

MapList withoutUiIds(const MapList &list)
{
    MapList out;
    out.reserve(list.size());
    for (const Map &m : list)
        out.push_back(withoutUiId(m));
    return out;
}

// ---------------------------------------------------------------- dates

std::optional<QDate> dateOf(const Value &value)
{
    const std::optional<kovra::DateTime> parsed = readDateLenient(value);
    if (!parsed)
        return std::nullopt;
    // Converts to local time before taking the day, as an instant late in the UTC day can fall on
    // the next one: 22:00 UTC on 4 March is 5 March at UTC+3.
    const QDate date = parsed->toQDateTime().toLocalTime().date();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Uses local midnight to match dateOf, which takes the day in local time; midnight UTC would read
// back as the day before in zones behind UTC.
QString isoMidnight(const QDate &date)
{
    return kovra::DateTime::fromQDateTime(QDateTime(date, QTime(0, 0), Qt::LocalTime)).toIso8601();
}

Value dateValue(const std::optional<QDate> &date)
{
    return date && date->isValid() ? Value(isoMidnight(*date)) : Value();
}

QString shortDate(const QDate &date)
{
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

// ---------------------------------------------------------------- logins

Map newLogin()
{
    Map m;
    ensureUiId(m);
    m.insert(kEntryId, newEntryId());
    m.insert("provider", QString());
    m.insert("name", QString());
    m.insert("password", QString());
    return m;
}

// The old "number" goes through textOf, so 1234 stored as a number becomes the password text
// "1234". When a "password" key exists, even an empty one, "number" is left alone.
Map loginForEditor(const Map &stored)
{
    Map m = stored;
    if (m.contains("number") && !m.contains("password")) {
        const QString legacy = textOf(m.value("number"));
        m.remove("number");
        m.insert("password", legacy);
    }
    for (const char *key : {"provider", "name", "password"})
        if (!m.contains(key))
            m.insert(key, QString());
    ensureUiId(m);
    return m;
}

// Builds a new map from fixed keys, so "_uiId" and other extras are dropped. A legacy "number" is
// among them, so loginForEditor has to move it to "password" first.
Map loginForSave(const Map &entry)
{
    Map m;
    m.reserve(4);
    for (const char *key : {"provider", "name", "password"})
        m.insert(key, textOf(entry.value(key)));
    if (const auto id = ownId(entry))
        m.insert(kEntryId, *id);
    return m;
}

// ---------------------------------------------------------------- licences

Map newLicence()
{
    Map m;
    ensureUiId(m);
    m.insert(kEntryId, newEntryId());
    m.insert("name", QString());
    m.insert("number", QString());
    m.insert("expiry", Value());
    return m;
}

// ---------------------------------------------------------------- workers

Map newWorker()
{
    Map m;
    ensureUiId(m);
    m.insert(kEntryId, newEntryId());
    m.insert("name", QString());
    m.insert("iqama", QString());
    m.insert("phone", QString());
    m.insert("expiry", Value());
    m.insert("documents", Value::List{});
    m.insert("attachments", Value::List{});
    return m;
}

Map workerForEditor(const Map &stored)
{
    Map m = stored;
    ensureUiId(m);
    // Lists of its own, so the editor never reaches into the stored record. A value that is no list
    // is left as it is rather than lost.
    const Value documents = m.value("documents");
    if (documents.isNull())
        m.insert("documents", Value::List{}); // replaces a null in place, appends a missing key
    else if (documents.isList())
        m["documents"] = Value(Value::List(documents.toList()));
    const Value attachments = m.value("attachments");
    if (attachments.isList()) {
        // Map elements are copied one by one, and an element that is no map keeps its place, so
        // length and order hold. Missing or null attachments are not turned into a list, unlike
        // documents.
        Value::List copies;
        for (const Value &a : attachments.toList())
            copies.push_back(a.isMap() ? Value(Map(a.toMap())) : a);
        m["attachments"] = Value(std::move(copies));
    }
    return m;
}

Map workerFromImport(const ImportedWorker &worker)
{
    Map m;
    // A uiId the imported row already has is kept, while the lasting id below is new on each call,
    // so importing one worker twice gives two separate entries.
    m.insert(kUiId, worker.uiId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : worker.uiId);
    m.insert(kEntryId, newEntryId());
    m.insert("name", worker.name);
    m.insert("iqama", worker.iqama);
    m.insert("phone", worker.phone);
    m.insert("job", worker.job);
    m.insert("nationality", worker.nationality);
    m.insert("expiry", worker.expiry ? Value(*worker.expiry) : Value());
    Value::List documents;
    for (const ImportedWorkerDocument &d : worker.documents) {
        Map doc;
        doc.insert(kEntryId, newEntryId());
        doc.insert("name", d.name);
        // number and expiryDate are added only when the import has them, unlike workerDocument,
        // which writes both keys even when empty.
        if (d.number)
            doc.insert("number", *d.number);
        if (d.expiryDate)
            doc.insert("expiryDate", *d.expiryDate);
        documents.push_back(Value(std::move(doc)));
    }
    m.insert("documents", Value(std::move(documents)));
    m.insert("attachments", Value::List{});
    return m;
}

// ---------------------------------------------------------------- worker documents

Map workerDocument(const QString &name, const QString &number, const std::optional<QDate> &expiry)
{
    Map m;
    m.insert(kEntryId, newEntryId());
    m.insert("name", name.trimmed());
    m.insert("number", number.trimmed());
    m.insert("expiryDate", dateValue(expiry));
    return m;
}

std::optional<QDate> documentExpiry(const Map &document)
{
    const Value &primary = document.value("expiryDate");
    // Only an absent or null expiryDate leads to "expiry". Text there that dateOf cannot read
    // gives no date, even when "expiry" holds a good one.
    return dateOf(primary.isNull() ? document.value("expiry") : primary);
}

// ---------------------------------------------------------------- attachments

FileNameParts splitFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // -1 means no dot and 0 a dot that opens the name; both give no extension. "archive.tar.gz"
    // splits at 11 into "archive.tar" and ".gz".
    if (dot <= 0)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot)};
}

Map attachmentEntry(const QString &pickedFileName, const QString &copyPath, qint64 size, const QDateTime &uploadedAt)
{
    const FileNameParts parts = splitFileName(pickedFileName);
    Map m;
    m.insert(kEntryId, newEntryId());
    m.insert("name", parts.baseName);
    m.insert("originalName", pickedFileName);
    m.insert("path", copyPath);
    m.insert("size", size);
    m.insert("extension", parts.extension);
    m.insert("uploadedAt", kovra::DateTime::fromQDateTime(uploadedAt.toLocalTime()).toIso8601());
    return m;
}

// The comparison is case-sensitive, so a path beginning "HTTP:" gives false.
bool isServerPath(const QString &path)
{
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

} // namespace orlumo::entries
