/*
 * Converts queued sync changes to and from maps and JSON text, and works out how long to wait
 * before a retry. Writing goes through toMap, reading through fromMap, and an entry that cannot be
 * read comes back as nullopt instead of an exception. Arbitrary record data has its own step,
 * normalizeMapForJson, which reduces keys and values to what JSON can hold; toMap does not call it
 * but copies data as it stands.
 */
#include "services/sync_queue_item.h"

#include "utils/app_context.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace orlumo {

using kovra::Value;

namespace {

// JSON has no form for NaN or infinity, so such a number stops the whole conversion with an
// exception.
double finiteOrThrow(double d)
{
    if (!std::isfinite(d))
        throw std::invalid_argument("a number that is not finite cannot be written as JSON");
    return d;
}

Value normalizeValue(const Value &v);

Value::List normalizeList(const Value::List &list)
{
    Value::List out;
    out.reserve(list.size());
    for (const Value &x : list)
        out.push_back(normalizeValue(x));
    return out;
}

// Each element is wrapped in a Value and takes the same path as in an untyped list, so a NaN
// inside a double list throws as well.
template <typename L> Value::List typedList(const L &list)
{
    Value::List out;
    out.reserve(std::size_t(list.size()));
    for (const auto &x : list)
        out.push_back(normalizeValue(Value(x)));
    return out;
}

// Lists and maps are converted recursively. The result keeps no trace of the source kind: a date
// becomes ISO text and bytes become Base64 text, and both read back as plain strings.
Value normalizeValue(const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null:
    case Value::Type::Int:
    case Value::Type::Bool:
    case Value::Type::String:
    case Value::Type::BigInt:
        return v;
    case Value::Type::Double:
        return finiteOrThrow(v.toDouble());
    case Value::Type::DateTime:
        return v.toDateTime().toIso8601();
    case Value::Type::DateTimeWithoutTZ:
        return v.toDateTimeWithoutTZ().toIso8601();
    case Value::Type::List:
        return normalizeList(v.toList());
    case Value::Type::IntList:
        return typedList(v.toIntList());
    case Value::Type::DoubleList:
        return typedList(v.toDoubleList());
    case Value::Type::BoolList:
        return typedList(v.toBoolList());
    case Value::Type::StringList:
        return typedList(v.toStringList());
    case Value::Type::Map:
        return normalizeMapForJson(v.toMap());
    case Value::Type::Bytes:
        return QString::fromLatin1(v.toBytes().toBase64());
    case Value::Type::KovraList:
    // These kinds are reduced to the name of their type; their contents are not written.
    case Value::Type::Object:
        return v.typeName();
    }
    return v.typeName();
}

// JSON keys must be text. An integer key 7 becomes "7", the same as a text key "7"; a key that
// does not normalize to text is written as its JSON text.
QString keyText(const Value &key)
{
    if (key.isString())
        return key.toString();
    if (key.isInt())
        return QString::number(key.toInt());
    if (key.isNull())
        return QStringLiteral("null");
    const Value n = normalizeValue(key);
    return n.isString() ? n.toString() : QString::fromStdString(n.toJsonText());
}

// Text or nothing for missing and null; any other kind makes the entry unreadable.
struct Unreadable {};

std::optional<QString> optionalText(const Value::Map &map, const char *key)
{
    const Value &v = map.value(key);
    if (v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw Unreadable{};
    return v.toString();
}

std::optional<QDateTime> optionalTime(const Value::Map &map, const char *key)
{
    const auto text = optionalText(map, key);
    if (!text)
        return std::nullopt;
    QDateTime t = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!t.isValid())
        throw Unreadable{};
    return t;
}

} // namespace

kovra::Value::Map normalizeMapForJson(const kovra::Value::Map &data)
{
    Value::Map out;
    out.reserve(data.size());
    for (const auto &[k, v] : data)
        out.insert(keyText(k), normalizeValue(v));
    return out;
}

QString queueTimeText(const QDateTime &time)
{
    // Qt writes local time without an offset, and optionalTime reads such text as local time
    // again.
    return time.toLocalTime().toString(Qt::ISODateWithMs);
}

kovra::Value::Map SyncQueueItem::toMap() const
{
    Value::Map m;
    m.reserve(11);
    m.insert("id", id);
    m.insert("changeId", changeId);
    m.insert("type", type);
    m.insert("action", action);
    m.insert("recordId", recordId);
    m.insert("data", data);
    m.insert("createdAt", queueTimeText(createdAt));
    m.insert("retryCount", qint64(retryCount));
    // An absent retry time or error is written as null, whereas an empty workspaceOwnerId leaves
    // its key out. Reading treats null and a missing key alike.
    m.insert("lastRetryAt", lastRetryAt ? Value(queueTimeText(*lastRetryAt)) : Value());
    m.insert("lastError", lastError ? Value(*lastError) : Value());
    if (!workspaceOwnerId.isEmpty())
        m.insert("workspaceOwnerId", workspaceOwnerId);
    return m;
}

std::string SyncQueueItem::toJsonText() const
{
    return Value(toMap()).toJsonText();
}

// Missing fields get defaults, but a field of the wrong kind rejects the whole entry, so a damaged
// one is not half read.
std::optional<SyncQueueItem> SyncQueueItem::fromMap(const kovra::Value::Map &map)
{
    try {
        SyncQueueItem item;
        item.id = optionalText(map, "id").value_or(QString());
        item.type = optionalText(map, "type").value_or(QString());
        item.action = optionalText(map, "action").value_or(QString());
        item.recordId = optionalText(map, "recordId").value_or(QString());
        // An entry without a changeId gets a random one, so reading the same stored entry twice
        // gives two different ids.
        item.changeId = optionalText(map, "changeId").value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const Value &data = map.value("data");
        if (data.isMap())
            item.data = data.toMap();
        else if (!data.isNull())
            return std::nullopt;
        item.createdAt = optionalTime(map, "createdAt").value_or(AppContext::current().clock().now());
        const Value &retries = map.value("retryCount");
        // The clamp comes before the narrowing to int: -3 becomes 0 and 5,000,000 becomes
        // 1,000,000.
        if (retries.isInt())
            item.retryCount = int(std::clamp<qint64>(retries.toInt(), 0, 1'000'000));
        else if (!retries.isNull())
            return std::nullopt;
        item.lastRetryAt = optionalTime(map, "lastRetryAt");
        item.lastError = optionalText(map, "lastError");
        item.workspaceOwnerId = optionalText(map, "workspaceOwnerId").value_or(QString());
        return item;
    } catch (const Unreadable &) {
        return std::nullopt;
    }
}

std::optional<SyncQueueItem> SyncQueueItem::fromJsonText(const QString &text)
{
    try {
        // The parser gets a view into these bytes, so they need a variable that outlives the call.
        const QByteArray utf8 = text.toUtf8();
        const Value v = Value::fromJsonText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        if (!v.isMap())
            return std::nullopt;
        return fromMap(v.toMap());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The wait grows with the count and then stays level: 1 gives index 0 and 5 seconds, 3 gives 30,
// and 6 or more gives 300. A count of 0 or less means no wait.
int SyncQueueItem::backoffSeconds(int retryCount)
{
    static constexpr std::array<int, 6> kWaits{5, 15, 30, 60, 120, 300};
    if (retryCount <= 0)
        return 0;
    return kWaits[std::size_t(std::clamp(retryCount - 1, 0, 5))];
}

} // namespace orlumo
