/*
 * Turns queued changes into JSON text and back. For writing, normalizeMapForJson reduces a record
 * to kinds JSON has, and toMap and toJsonText then lay out the whole entry. Reading has two ways
 * that meet in fromMap: fromJsonText parses everything, while headFromJsonText first cuts the data
 * out with a light scan, so that a large record is never built. Broken entries come back as
 * nothing, but a number that cannot be written throws.
 */
#include "services/sync/sync_queue_item.h"

#include "utils/app_context.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace orlumo {

using kovra::Value;

namespace {

double finiteOrThrow(double d)
{
    if (!std::isfinite(d))
        throw std::invalid_argument("a number that is not finite cannot be written as JSON");
    return d;
}

// Declared ahead because lists and maps nest: the helpers below call it for their elements, and it
// calls them.
Value normalizeValue(const Value &v);

Value::List normalizeList(const Value::List &list)
{
    Value::List out;
    out.reserve(list.size());
    for (const Value &x : list)
        out.push_back(normalizeValue(x));
    return out;
}

// Wraps each element in a Value so that it meets the same rules as a plain one: a NaN inside a
// DoubleList throws too.
template <typename L> Value::List typedList(const L &list)
{
    Value::List out;
    out.reserve(std::size_t(list.size()));
    for (const auto &x : list)
        out.push_back(normalizeValue(Value(x)));
    return out;
}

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
        // Base64 is plain ASCII, so Latin-1 loses nothing.
        return QString::fromLatin1(v.toBytes().toBase64());
    case Value::Type::KovraList:
    case Value::Type::Object:
        // Just the name of the type is kept, so the contents cannot be read back from the queue.
        return v.typeName();
    }
    return v.typeName();
}

// JSON keys must be text: the int 5 becomes "5". Other kinds are normalized first, so that a
// date-time, by then text, is used as it is and does not get the quotes toJsonText would add.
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

// Missing and null give nothing, but an empty text counts as present, does not parse and makes the
// entry unreadable.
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

// A light scan of JSON text: finds where a value ends without building it. Strings are skipped with
// their escapes, so braces inside texts do not count.
class JsonSkim {
public:
    explicit JsonSkim(QStringView text) : _s(text) {}
    qsizetype at() const { return _i; }
    bool atEnd() const { return _i >= _s.size(); }
    // At the end this is the null character, which equals none of the characters the scan looks
    // for, so callers can compare without a bounds check.
    QChar peek() const { return atEnd() ? QChar() : _s[_i]; }
    void skipBlanks()
    {
        while (!atEnd() && (peek() == u' ' || peek() == u'\n' || peek() == u'\r' || peek() == u'\t'))
            ++_i;
    }
    // Blanks are passed over even when the character does not match; the character itself is then
    // left for the next call.
    bool take(char16_t c)
    {
        skipBlanks();
        if (peek() != c)
            return false;
        ++_i;
        return true;
    }
    // The raw text between the quotes.
    std::optional<QStringView> string()
    {
        skipBlanks();
        if (peek() != u'"')
            return std::nullopt;
        // For "ab" at position 0, from is 1 and reading the closing quote leaves _i at 4, so the
        // length is 4 - 1 - 1 = 2.
        const qsizetype from = ++_i;
        while (!atEnd()) {
            const QChar c = _s[_i++];
            // The character after a backslash is skipped unseen, so an escaped quote does not end
            // the text. Escapes stay undecoded in the result. A backslash at the very end moves _i
            // past the size, which atEnd allows for.
            if (c == u'\\')
                ++_i;
            else if (c == u'"')
                return _s.sliced(from, _i - 1 - from);
        }
        return std::nullopt;
    }
    // Finds only how far the value reaches; its contents are not checked as JSON, and both kinds
    // of bracket share one depth count.
    bool value()
    {
        skipBlanks();
        if (peek() == u'"')
            return string().has_value();
        if (peek() == u'{' || peek() == u'[') {
            // In {"a":[1]} the depth goes 1, 2, 1, 0, and the scan stops just past the last brace.
            int depth = 0;
            while (!atEnd()) {
                const QChar c = peek();
                if (c == u'"') {
                    if (!string())
                        return false;
                    // string() has already moved past the closing quote, so the step below must
                    // not run as well.
                    continue;
                }
                ++_i;
                if (c == u'{' || c == u'[')
                    ++depth;
                else if ((c == u'}' || c == u']') && --depth == 0)
                    return true;
            }
            return false;
        }
        // Numbers, true, false and null run up to a comma, a closing bracket or a blank. Nothing
        // in between, as in {"a":,}, is a failure.
        const qsizetype from = _i;
        while (!atEnd() && peek() != u',' && peek() != u'}' && peek() != u']' && peek() != u' ' && peek() != u'\n' &&
               peek() != u'\r' && peek() != u'\t')
            ++_i;
        return _i > from;
    }

private:
    QStringView _s;
    qsizetype _i = 0;
};

// Half-open: to lies one past the value's last character. For "data" in {"data":{}} the span is 8
// to 10.
struct MemberSpan {
    qsizetype from = -1;
    qsizetype to = -1;
};

// Where the top-level member's value lies; from = -1 when the object has none. Nothing when the text
// is not an object.
std::optional<MemberSpan> topLevelMember(QStringView text, QStringView name)
{
    JsonSkim skim(text);
    if (!skim.take(u'{'))
        return std::nullopt;
    MemberSpan found;
    if (skim.take(u'}'))
        return found;
    for (;;) {
        const auto key = skim.string();
        if (!key || !skim.take(u':'))
            return std::nullopt;
        // Blanks go first so that from points at the value's own first character, which dataJsonOf
        // and headFromJsonText test to learn its kind.
        skim.skipBlanks();
        const qsizetype from = skim.at();
        if (!skim.value())
            return std::nullopt;
        // The scan goes on after a match, so a text cut off further on is still refused, and when
        // a name is repeated the last one counts.
        if (*key == name)
            found = {from, skim.at()};
        if (skim.take(u','))
            continue;
        if (skim.take(u'}'))
            return found;
        return std::nullopt;
    }
}

} // namespace

// Nested maps come back here through normalizeValue, so their keys become text as well.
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
    // Qt writes a local time without a zone suffix and reads such text as local time, which is how
    // optionalTime gets it back.
    return time.toLocalTime().toString(Qt::ISODateWithMs);
}

kovra::Value::Map SyncQueueItem::toMap() const
{
    Value::Map m;
    // Ten members are always written and three only when set.
    m.reserve(13);
    m.insert("id", id);
    m.insert("changeId", changeId);
    m.insert("type", type);
    m.insert("action", action);
    m.insert("recordId", recordId);
    // Goes in as it stands: whoever fills data runs normalizeMapForJson first, as
    // SyncQueueService::store does.
    m.insert("data", data);
    m.insert("createdAt", queueTimeText(createdAt));
    m.insert("retryCount", qint64(retryCount));
    m.insert("lastRetryAt", lastRetryAt ? Value(queueTimeText(*lastRetryAt)) : Value());
    m.insert("lastError", lastError ? Value(*lastError) : Value());
    if (!workspaceOwnerId.isEmpty())
        m.insert("workspaceOwnerId", workspaceOwnerId);
    if (restored)
        m.insert("restored", true);
    if (!fingerprint.isEmpty())
        m.insert("fingerprint", fingerprint);
    return m;
}

std::string SyncQueueItem::toJsonText() const
{
    return Value(toMap()).toJsonText();
}

// Missing texts read as empty, so an entry without an id or type is still returned; callers cannot
// take a result as proof that they are there.
std::optional<SyncQueueItem> SyncQueueItem::fromMap(const kovra::Value::Map &map)
{
    try {
        SyncQueueItem item;
        item.id = optionalText(map, "id").value_or(QString());
        item.type = optionalText(map, "type").value_or(QString());
        item.action = optionalText(map, "action").value_or(QString());
        item.recordId = optionalText(map, "recordId").value_or(QString());
        item.changeId = optionalText(map, "changeId").value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const Value &data = map.value("data");
        if (data.isMap())
            item.data = data.toMap();
        else if (!data.isNull())
            return std::nullopt;
        // value_or evaluates its argument even when a time is stored, so the clock is asked on
        // each read that gets this far, including those on pool threads.
        item.createdAt = optionalTime(map, "createdAt").value_or(AppContext::current().clock().now());
        const Value &retries = map.value("retryCount");
        // Clamped as 64 bits before the cast, so a huge count cannot overflow int: -3 becomes 0
        // and 5,000,000 becomes 1,000,000.
        if (retries.isInt())
            item.retryCount = int(std::clamp<qint64>(retries.toInt(), 0, 1'000'000));
        else if (!retries.isNull())
            return std::nullopt;
        item.lastRetryAt = optionalTime(map, "lastRetryAt");
        item.lastError = optionalText(map, "lastError");
        item.workspaceOwnerId = optionalText(map, "workspaceOwnerId").value_or(QString());
        const Value &restored = map.value("restored");
        if (restored.isBool())
            item.restored = restored.toBool();
        else if (!restored.isNull())
            return std::nullopt;
        item.fingerprint = optionalText(map, "fingerprint").value_or(QString());
        return item;
    } catch (const Unreadable &) {
        // Unreadable does not derive from std::exception, so the handlers in fromJsonText and
        // headFromJsonText would not catch it.
        return std::nullopt;
    }
}

std::optional<SyncQueueItem> SyncQueueItem::fromJsonText(const QString &text)
{
    try {
        // Held in a local because the string_view points into its bytes while they are parsed.
        const QByteArray utf8 = text.toUtf8();
        const Value v = Value::fromJsonText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        if (!v.isMap())
            return std::nullopt;
        return fromMap(v.toMap());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The result is a view into text, so it must not outlive it. A null data gives nothing, as its
// first character is not a brace.
std::optional<QStringView> SyncQueueItem::dataJsonOf(QStringView text)
{
    const auto span = topLevelMember(text, u"data");
    if (!span || span->from < 0 || text[span->from] != u'{')
        return std::nullopt;
    return text.sliced(span->from, span->to - span->from);
}

std::optional<SyncQueueItem::Head> SyncQueueItem::headFromJsonText(QStringView text)
{
    const auto span = topLevelMember(text, u"data");
    if (!span)
        return std::nullopt;
    // The entry with null in place of its data: {"id":"x","data":{"a":1},"type":"t"} becomes
    // {"id":"x","data":null,"type":"t"}, which fromMap accepts with empty data.
    QString rest;
    if (span->from >= 0) {
        const QChar first = text[span->from];
        // Only an object or null is readable data; anything else makes the entry unreadable.
        if (first != u'{' && first != u'n')
            return std::nullopt;
        // The 4 is the length of "null".
        rest.reserve(text.size() - (span->to - span->from) + 4);
        rest.append(text.first(span->from)).append(u"null").append(text.sliced(span->to));
    } else {
        rest = text.toString();
    }
    try {
        const QByteArray utf8 = rest.toUtf8();
        const Value v = Value::fromJsonText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        if (!v.isMap())
            return std::nullopt;
        const Value::Map &map = v.toMap();
        auto item = fromMap(map);
        if (!item)
            return std::nullopt;
        // Asked of the map, because fromMap has already drawn a random id for an entry without
        // one. That id is cleared again, so that the queue can see it was never stored and draw
        // one when it hands the item out.
        const bool hasChangeId = !map.value("changeId").isNull();
        if (!hasChangeId)
            item->changeId.clear();
        Head head{std::move(*item), hasChangeId && !map.value("createdAt").isNull()};
        return head;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

int SyncQueueItem::backoffSeconds(int retryCount)
{
    static constexpr std::array<int, 6> kWaits{5, 15, 30, 60, 120, 300};
    if (retryCount <= 0)
        return 0;
    // The first failure uses index 0: a count of 1 waits 5 seconds and 3 waits 30. A count of 9
    // would be index 8, is clamped to 5 and waits 300.
    return kWaits[std::size_t(std::clamp(retryCount - 1, 0, 5))];
}

} // namespace orlumo
