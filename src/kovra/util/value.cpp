/*
 * Implements the engine's dynamic value: one variant of scalars, typed lists, lists, maps, dates
 * and big integers, with equality, hashing and conversion to and from JSON. Lists and maps sit
 * behind shared pointers, and a writer that finds the pointer shared copies first. A map keeps its
 * keys and values in two parallel arrays, and maps with the same key sequence can point at one
 * MapKeys. Shapes finds such sequences while maps are read: start opens a walk, step takes the
 * keys one by one, and finish hands over the map with the shared keys.
 */
#include "kovra/util/value.h"

#include "kovra/binary/text_block.h"
#include "kovra/binary/text_intern.h"
#include "kovra/util/errors.h"
#include "kovra/util/utf8.h"

#include <QDate>
#include <QTime>

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace kovra {

namespace {

QString demangle(const char *mangled)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below. When it fails, raw is
    // null, the mangled name is used and free does nothing.
    char *raw = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && raw ? raw : mangled);
    std::free(raw);
    // Drop namespaces, keep template arguments readable enough for messages.
    const int lt = name.indexOf(u'<');
    // The search runs backwards from the first angle bracket, so a "::" inside the template
    // arguments does not cut the name; without a bracket it runs from the end.
    const int cut = name.lastIndexOf(QStringLiteral("::"), lt < 0 ? -1 : lt);
    return cut >= 0 ? name.mid(cut + 2) : name;
}

// Rounds towards minus infinity, where the division operator rounds towards zero: -1500 by 1000
// divides to -1 with a remainder and unlike signs, so one more is taken off and the result is -2.
// Moments before 1970 depend on it.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Depends on the order of its calls, because h is shifted into itself: the same elements in
// another order normally give another hash.
inline std::size_t mix(std::size_t h, std::size_t v)
{
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// Zero has two bit patterns but one value, so the sign is dropped before the bits are hashed;
// equal doubles must hash alike.
std::size_t hashDouble(double d)
{
    if (d == 0)
        d = 0; // -0.0 equals 0.0
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return std::hash<std::uint64_t>{}(bits);
}

} // namespace

QString typeNameOf(const Object &object)
{
    return demangle(typeid(object).name());
}

QString typeNameOf(const std::type_info &type)
{
    return demangle(type.name());
}

// ---------------------------------------------------------------- DateTime

DateTime DateTime::fromQDateTime(const QDateTime &dt)
{
    // The moment is kept to the millisecond, but of the time zone only "UTC or not" survives: a
    // time with a fixed offset comes back from toQDateTime as local time.
    return DateTime::fromMilliseconds(dt.toMSecsSinceEpoch(), dt.timeSpec() == Qt::UTC);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    // Floors, so that the microseconds left over are never negative, which toIso8601 relies on.
    return floorDiv(_us, 1000);
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), _utc ? Qt::UTC : Qt::LocalTime);
}

QString DateTime::toIso8601() const
{
    const QDateTime dt = toQDateTime();
    const QDate d = dt.date();
    const QTime t = dt.time();
    // What is left below the millisecond, from 0 to 999. For _us = -1500 the millisecond is -2, so
    // this is -1500 + 2000 = 500 and the fraction prints as .998500.
    const int micros = int(_us - floorDiv(_us, 1000) * 1000);
    QString s = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(),
                                  t.minute(), t.second(), t.msec());
    // Three digits are the usual form; three more follow only when there is something to show, so
    // whole milliseconds print as .250 and not .250000.
    if (micros != 0)
        s += QString::asprintf("%03d", micros);
    if (_utc)
        s += u'Z';
    return s;
}

// ---------------------------------------------------------------- BigInt

BigInt BigInt::parse(QStringView text)
{
    // Accepts an optional minus sign and ASCII digits only, and stores one normal form, so that
    // equal numbers have equal texts and equal hashes: "-007" becomes "-7" and "-0" becomes "0".
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    // Refuses the empty text and a lone minus sign; the zero-stripping loop below needs at least
    // one digit.
    if (i >= text.size())
        throw FormatError(QStringLiteral("Invalid big integer: \"%1\".").arg(text.toString()));
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9')
            throw FormatError(QStringLiteral("Invalid big integer: \"%1\".").arg(text.toString()));
    // Stops before the last digit, so "000" keeps a single zero.
    while (i < text.size() - 1 && text[i] == u'0')
        ++i;
    BigInt b;
    b._digits = text.mid(i).toString();
    if (negative && b._digits != QLatin1String("0"))
        b._digits.prepend(u'-');
    return b;
}

std::optional<qint64> BigInt::toInt64() const
{
    bool ok = false;
    // The conversion reports failure through ok when the number lies outside the 64-bit range, and
    // the caller then gets no value rather than a clamped one.
    const qint64 v = _digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// ---------------------------------------------------------------- Value

Value::Value(List v) : _d(std::make_shared<List>(std::move(v))) {}
Value::Value(Map v) : _d(std::make_shared<Map>(std::move(v))) {}
Value::Value(std::shared_ptr<KovraListImpl> list)
{
    // A null pointer is not stored: _d keeps its initial state, so this constructor cannot make a
    // KovraList value with nothing behind it.
    if (list)
        _d = std::move(list);
}

void Value::throwUnsignedOverflow()
{
    throw RangeError(QStringLiteral("Integer does not fit 64 signed bits."));
}

// Must not return: the getters below end with this call and have no return statement after it.
void Value::throwWrongType(const char *expected) const
{
    throw TypeError(
        QStringLiteral("Expected a value of type %1, but it is of type %2.").arg(QLatin1String(expected), typeName()));
}

void Value::throwWrongObject(const char *mangledName) const
{
    throw TypeError(
        QStringLiteral("Expected a value of type %1, but it is of type %2.").arg(demangle(mangledName), typeName()));
}

QString Value::typeName() const
{
    switch (type()) {
    case Type::Null:
        return QStringLiteral("Null");
    case Type::Int:
        return QStringLiteral("int");
    case Type::Double:
        return QStringLiteral("double");
    case Type::Bool:
        return QStringLiteral("bool");
    case Type::String:
        return QStringLiteral("String");
    case Type::Bytes:
        return QStringLiteral("Uint8List");
    case Type::IntList:
        return QStringLiteral("List<int>");
    case Type::DoubleList:
        return QStringLiteral("List<double>");
    case Type::BoolList:
        return QStringLiteral("List<bool>");
    case Type::StringList:
        return QStringLiteral("List<String>");
    case Type::List:
        return QStringLiteral("List");
    case Type::Map:
        return QStringLiteral("Map");
    case Type::DateTime:
        return QStringLiteral("DateTime");
    case Type::DateTimeWithoutTZ:
        return QStringLiteral("DateTimeWithoutTZ");
    case Type::BigInt:
        return QStringLiteral("BigInt");
    case Type::KovraList:
        return QStringLiteral("KovraList");
    case Type::Object:
        // The name comes from the object itself, so messages name its class rather than just
        // "Object".
        return typeNameOf(*std::get<std::shared_ptr<Object>>(_d));
    }
    return QStringLiteral("?");
}

Value::Value(const char *utf8)
{
    // Needs a zero-terminated text, not a null pointer.
    const std::size_t n = std::strlen(utf8);
    QString text;
    // Short texts go through the intern table, so that repeated literals can share storage. Empty
    // and longer texts, and those the table's decoder refuses, are converted by Qt, which replaces
    // malformed bytes instead of failing.
    if (n > 0 && n <= text_intern::kMaxBytes &&
        text_intern::decode(reinterpret_cast<const std::uint8_t *>(utf8), n, text))
        _d = std::move(text);
    else
        _d = QString::fromUtf8(utf8);
}

// The common body of the getters: the variant must hold exactly T, with no conversion between
// kinds, so toIntList throws on a general List even if all its elements are integers. The
// reference points into the value and ends with it or with the next assignment to it.
#define KOVRA_GET(T, expected)                                                                                         \
    if (auto p = std::get_if<T>(&_d))                                                                                  \
        return *p;                                                                                                     \
    throwWrongType(expected);

const QByteArray &Value::toBytes() const
{
    KOVRA_GET(QByteArray, "Uint8List")
}
const Value::IntList &Value::toIntList() const
{
    KOVRA_GET(IntList, "List<int>")
}
const Value::DoubleList &Value::toDoubleList() const
{
    KOVRA_GET(DoubleList, "List<double>")
}
const Value::BoolList &Value::toBoolList() const
{
    KOVRA_GET(BoolList, "List<bool>")
}
const Value::StringList &Value::toStringList() const
{
    KOVRA_GET(StringList, "List<String>")
}
const DateTime &Value::toDateTime() const
{
    KOVRA_GET(DateTime, "DateTime")
}
const DateTimeWithoutTZ &Value::toDateTimeWithoutTZ() const
{
    KOVRA_GET(DateTimeWithoutTZ, "DateTimeWithoutTZ")
}
const BigInt &Value::toBigInt() const
{
    KOVRA_GET(BigInt, "BigInt")
}
const std::shared_ptr<KovraListImpl> &Value::toKovraList() const
{
    KOVRA_GET(std::shared_ptr<KovraListImpl>, "KovraList")
}
const std::shared_ptr<Object> &Value::toObject() const {KOVRA_GET(std::shared_ptr<Object>, "Object")}
#undef KOVRA_GET

// Gives the list for writing. A Null value becomes an empty list first, so a fresh value can be
// filled at once; a value of another kind throws and stays as it was.
Value::List &Value::asList()
{
    if (isNull())
        _d = std::make_shared<List>();
    auto p = std::get_if<std::shared_ptr<List>>(&_d);
    if (!p)
        throwWrongType("List");
    // Another value holds the same list: take a copy, so that the write is not seen there. Only
    // this level is copied; nested lists and maps stay shared until they are written to
    // themselves. Use the returned reference before copying the value again, since the new copy
    // would share the list behind it.
    if (p->use_count() > 1)
        *p = std::make_shared<List>(**p);
    return **p;
}

// Works as asList does: Null becomes an empty map, another kind throws, and a shared map is copied
// before it is handed out.
Value::Map &Value::asMap()
{
    if (isNull())
        _d = std::make_shared<Map>();
    auto p = std::get_if<std::shared_ptr<Map>>(&_d);
    if (!p)
        throwWrongType("Map");
    if (p->use_count() > 1)
        *p = std::make_shared<Map>(**p);
    return **p;
}

namespace {
const Value &nullValue()
{
    // One constant Null for look-ups that find nothing, so that they can return a reference
    // without pointing at a temporary.
    static const Value v;
    return v;
}
} // namespace

// A missing key, a stored Null and a value that is no map all give Null here; contains tells a
// stored Null from a missing key.
const Value &Value::value(const Value &key) const
{
    if (auto p = std::get_if<std::shared_ptr<Map>>(&_d))
        return (*p)->value(key);
    return nullValue();
}

bool Value::contains(const Value &key) const
{
    if (auto p = std::get_if<std::shared_ptr<Map>>(&_d))
        return (*p)->contains(key);
    return false;
}

Value &Value::operator[](const Value &key)
{
    // Can change the value even when only read from: Null turns into a map, and a missing key is
    // added with a Null value.
    return asMap()[key];
}

const Value &Value::at(qsizetype index) const
{
    const List &l = toList();
    // The sign is tested first, because a negative index cast to std::size_t would become a huge
    // number. For an empty list the message reads "0..-1".
    if (index < 0 || std::size_t(index) >= l.size())
        throw RangeError(QStringLiteral("Index %1 out of range 0..%2.").arg(index).arg(qsizetype(l.size()) - 1));
    return l[std::size_t(index)];
}

qsizetype Value::size() const
{
    switch (type()) {
    case Type::List:
        return qsizetype(toList().size());
    case Type::Map:
        return toMap().size();
    case Type::IntList:
        return toIntList().size();
    case Type::DoubleList:
        return toDoubleList().size();
    case Type::BoolList:
        return toBoolList().size();
    case Type::StringList:
        return toStringList().size();
    // Texts and bytes count as 0 too, as does a KovraList; this is the number of elements of a
    // plain container, not a length in general.
    default:
        return 0;
    }
}

bool operator==(const Value &a, const Value &b)
{
    // Different kinds are never equal: the integer 1 is not the double 1.0, and a List of integers
    // is not an IntList. The hash starts from the type to match.
    if (a._d.index() != b._d.index())
        return false;
    switch (a.type()) {
    case Value::Type::List: {
        const auto &pa = std::get<std::shared_ptr<Value::List>>(a._d);
        const auto &pb = std::get<std::shared_ptr<Value::List>>(b._d);
        // Comparing the pointers first spares the walk when both values share one list.
        return pa == pb || *pa == *pb;
    }
    case Value::Type::Map: {
        const auto &pa = std::get<std::shared_ptr<Value::Map>>(a._d);
        const auto &pb = std::get<std::shared_ptr<Value::Map>>(b._d);
        return pa == pb || *pa == *pb;
    }
    default:
        // Compares the alternatives themselves. For a KovraList or an Object these are shared
        // pointers, so two values are equal only when they point at the same instance, and hash()
        // uses the address accordingly.
        return a._d == b._d;
    }
}

// Must give equal results for values that compare equal, because key lists are hashed through it
// in KeysHash and compared in KeysEqual. A change to equality needs a matching change here.
std::size_t Value::hash() const
{
    // Seeds with the type, so that the integer 1, the bool true and empty lists of different kinds
    // start from different numbers.
    std::size_t h = std::size_t(type()) * 0x100000001b3ULL;
    switch (type()) {
    case Type::Null:
        return h;
    case Type::Int:
        return mix(h, std::hash<qint64>{}(std::get<qint64>(_d)));
    case Type::Double:
        return mix(h, hashDouble(std::get<double>(_d)));
    case Type::Bool:
        return mix(h, std::get<bool>(_d));
    case Type::String:
        return mix(h, qHash(std::get<QString>(_d)));
    case Type::Bytes:
        return mix(h, qHash(std::get<QByteArray>(_d)));
    case Type::IntList:
        for (qint64 v : toIntList())
            h = mix(h, std::hash<qint64>{}(v));
        return h;
    case Type::DoubleList:
        for (double v : toDoubleList())
            h = mix(h, hashDouble(v));
        return h;
    case Type::BoolList:
        for (bool v : toBoolList())
            h = mix(h, v);
        return h;
    case Type::StringList:
        for (const QString &v : toStringList())
            h = mix(h, qHash(v));
        return h;
    case Type::List:
        for (const Value &v : toList())
            h = mix(h, v.hash());
        return h;
    case Type::Map: {
        // Order-independent, like map equality.
        std::size_t sum = 0;
        // Each pair is mixed into one number before it is added: the sum does not depend on the
        // order of the entries, yet a key stays tied to its own value.
        for (const auto &[k, v] : toMap())
            sum += mix(k.hash(), v.hash());
        return mix(h, sum);
    }
    case Type::DateTime:
        return mix(h, std::hash<qint64>{}(toDateTime().microsecondsSinceEpoch()));
    case Type::DateTimeWithoutTZ:
        return mix(h, std::hash<qint64>{}(toDateTimeWithoutTZ().microsecondsSinceEpoch()));
    case Type::BigInt:
        return mix(h, qHash(toBigInt().toString()));
    case Type::KovraList:
        return mix(h, std::hash<const void *>{}(toKovraList().get()));
    case Type::Object:
        return mix(h, std::hash<const void *>{}(toObject().get()));
    }
    return h;
}

// ---------------------------------------------------------------- JSON

namespace {

using Json = nlohmann::ordered_json;

// Passes the size along, so a text with a zero character inside is not cut there.
std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

// JSON names are texts, so the integer key 7 becomes "7" and is read back as a text key. Other
// kinds of key are refused.
QString jsonKeyText(const Value &key)
{
    if (key.isString())
        return key.toString();
    if (key.isInt())
        return QString::number(key.toInt());
    throw TypeError(QStringLiteral("A JSON object key must be a text or an integer, not %1.").arg(key.typeName()));
}

Json toJsonAt(const Value &v, int depth)
{
    // The outermost value has depth 0, and scalars count as a level as well. The limit keeps the
    // recursion from running out of stack.
    if (depth > kMaxNesting)
        throw FormatError(QStringLiteral("Value nested deeper than %1 levels.").arg(kMaxNesting));
    switch (v.type()) {
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Int:
        return v.toInt();
    case Value::Type::Double: {
        const double d = v.toDouble();
        return std::isfinite(d) ? Json(d) : Json(nullptr); // JSON has no NaN or infinity
    }
    case Value::Type::Bool:
        return v.toBool();
    case Value::Type::String:
        return utf8(v.toString());
    case Value::Type::Bytes:
        // JSON has no bytes, so they go out as Base64 text; reading that back gives a String and
        // not Bytes.
        return v.toBytes().toBase64().toStdString();
    case Value::Type::IntList: {
        Json a = Json::array();
        for (qint64 x : v.toIntList())
            a.push_back(x);
        return a;
    }
    case Value::Type::DoubleList: {
        Json a = Json::array();
        for (double x : v.toDoubleList())
            a.push_back(std::isfinite(x) ? Json(x) : Json(nullptr));
        return a;
    }
    case Value::Type::BoolList: {
        Json a = Json::array();
        for (bool x : v.toBoolList())
            a.push_back(x);
        return a;
    }
    case Value::Type::StringList: {
        Json a = Json::array();
        for (const QString &x : v.toStringList())
            a.push_back(utf8(x));
        return a;
    }
    case Value::Type::List: {
        Json a = Json::array();
        for (const Value &x : v.toList())
            a.push_back(toJsonAt(x, depth + 1));
        return a;
    }
    case Value::Type::Map: {
        Json o = Json::object();
        // Assigning by name means that the integer key 1 and the text key "1" end as one member,
        // with the value of the later entry.
        for (const auto &[k, x] : v.toMap())
            o[utf8(jsonKeyText(k))] = toJsonAt(x, depth + 1);
        return o;
    }
    case Value::Type::DateTime:
        return utf8(v.toDateTime().toIso8601());
    case Value::Type::DateTimeWithoutTZ:
        return utf8(v.toDateTimeWithoutTZ().toIso8601());
    case Value::Type::BigInt: {
        // A number within 64 bits is written as a JSON number, a larger one as a text of digits.
        // So 9223372036854775807 stays a number and 9223372036854775808 is quoted.
        if (auto i = v.toBigInt().toInt64())
            return *i;
        return utf8(v.toBigInt().toString());
    }
    case Value::Type::KovraList:
    case Value::Type::Object:
        throw TypeError(
            QStringLiteral("A value of type %1 has no JSON form; convert it to its map form first.").arg(v.typeName()));
    }
    return nullptr;
}

// The compact text, written straight out instead of through a JSON tree: the same bytes as the tree's
// dump, at a fraction of its allocations (a queued record is thousands of small texts).
void appendJsonText(std::string &out, const QString &text)
{
    // Kept between calls so that its memory is reused. No call nests inside this function, so one
    // buffer per thread is enough.
    thread_local std::string encoded;
    std::size_t n = 0;
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); })) {
        // Qt's conversion, which the tree uses, has its own way with a lone surrogate.
        const QByteArray b = text.toUtf8();
        encoded.assign(b.constData(), std::size_t(b.size()));
        n = encoded.size();
    } else {
        // Sized for the worst case of three bytes a unit and not cut down afterwards: n, and not
        // the buffer's size, says how many bytes count. The name before "::" is looked up as a
        // namespace, so the function utf8 above does not get in the way.
        encoded.resize(utf8::maxEncodedSize(text));
        n = utf8::encode(text, reinterpret_cast<std::uint8_t *>(encoded.data()));
    }
    out.push_back('"');
    // The start of the bytes not yet written. Plain bytes are only passed over and then appended
    // in one piece when an escape or the end comes: for a"b the quote at 1 writes "a", sets run to
    // 2, and "b" follows at the end.
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, because the bytes of non-ASCII letters would be negative as signed chars and
        // be taken for control characters.
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(encoded, run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            // Only control characters below 0x20 without a short form get here, so two hex digits
            // after the zeros suffice: 0x1F gives 1 and f.
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
        }
    }
    out.append(encoded, run, n - run);
    out.push_back('"');
}

void appendJsonInt(std::string &out, qint64 v)
{
    // The longest 64-bit number, -9223372036854775808, has 20 characters, so the conversion cannot
    // run out of room and its error code is not looked at.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Writes the brackets and commas, and leaves the form of an element to the callback, which appends
// to the same out.
template <typename L, typename F> void appendJsonList(std::string &out, const L &list, F &&each)
{
    out.push_back('[');
    bool first = true;
    for (const auto &x : list) {
        if (!first)
            out.push_back(',');
        first = false;
        each(x);
    }
    out.push_back(']');
}

// Must give the text that toJsonAt and a compact dump would give, so a change to the form of a
// kind there has to be made here too.
void appendJsonAt(std::string &out, const Value &v, int depth)
{
    if (depth > kMaxNesting)
        throw FormatError(QStringLiteral("Value nested deeper than %1 levels.").arg(kMaxNesting));
    switch (v.type()) {
    case Value::Type::Null:
        out += "null";
        return;
    case Value::Type::Int:
        appendJsonInt(out, v.toInt());
        return;
    case Value::Type::Bool:
        out += v.toBool() ? "true" : "false";
        return;
    case Value::Type::String:
        appendJsonText(out, v.toString());
        return;
    case Value::Type::IntList:
        appendJsonList(out, v.toIntList(), [&](qint64 x) { appendJsonInt(out, x); });
        return;
    case Value::Type::BoolList:
        appendJsonList(out, v.toBoolList(), [&](bool x) { out += x ? "true" : "false"; });
        return;
    case Value::Type::StringList:
        appendJsonList(out, v.toStringList(), [&](const QString &x) { appendJsonText(out, x); });
        return;
    case Value::Type::List:
        appendJsonList(out, v.toList(), [&](const Value &x) { appendJsonAt(out, x, depth + 1); });
        return;
    case Value::Type::Map: {
        const Value::Map &map = v.toMap();
        // An integer key can name the same member as a text key; the tree keeps one of them.
        for (const auto &[k, x] : map) {
            if (!k.isString()) {
                // The whole map goes through the tree, nested values included. The current depth
                // is passed on, so the nesting limit falls at the same level either way.
                out += toJsonAt(v, depth).dump();
                return;
            }
        }
        out.push_back('{');
        bool first = true;
        for (const auto &[k, x] : map) {
            if (!first)
                out.push_back(',');
            first = false;
            appendJsonText(out, k.toString());
            out.push_back(':');
            appendJsonAt(out, x, depth + 1);
        }
        out.push_back('}');
        return;
    }
    case Value::Type::DateTime:
        appendJsonText(out, v.toDateTime().toIso8601());
        return;
    case Value::Type::DateTimeWithoutTZ:
        appendJsonText(out, v.toDateTimeWithoutTZ().toIso8601());
        return;
    default:
        // Decimals (their shortest form), bytes, big numbers and the kinds without a JSON form.
        out += toJsonAt(v, depth).dump();
        return;
    }
}

QString fromUtf8(const std::string &s)
{
    QString out = QString::fromUtf8(s.data(), qsizetype(s.size()));
    // Qt makes room for a unit a byte: an Arabic text (two bytes a letter) would keep twice the room it
    // needs for as long as its record lives.
    if (out.size() < qsizetype(s.size()))
        out.squeeze();
    return out;
}

// The texts of the JSON value that Shapes::readJson reads on this thread share one block, as those of a
// list or map read from a box do.
thread_local TextBlock tJsonTexts;

// Adds the units the texts of j need in the block, kept texts left out, in the order fromJsonAt reads
// them (a key before its value), so that its look-ups are those made here. False when j is nested too
// deep to be read at all.
bool addJsonTextUnits(const Json &j, int depth, std::size_t &units)
{
    // Counts only texts that will need room in the block: empty ones need none, those over
    // kMaxBytes are not looked up and so always need it, and the others need it unless a kept copy
    // is there.
    const auto add = [&units](const std::string &s) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(s.data());
        const std::size_t n = s.size();
        if (n > 0 && (n > text_intern::kMaxBytes || !text_intern::lookAhead(p, n).kept))
            units += utf8::unitsOf(p, n) + 1;
    };
    // Stops the count, and readJson then opens no block; the error itself is thrown by fromJsonAt,
    // which meets the same limit.
    if (depth > kMaxNesting)
        return false;
    switch (j.type()) {
    case Json::value_t::string:
        add(j.get_ref<const std::string &>());
        return true;
    case Json::value_t::array:
        for (const Json &x : j)
            if (!addJsonTextUnits(x, depth + 1, units))
                return false;
        return true;
    case Json::value_t::object:
        for (auto it = j.begin(); it != j.end(); ++it) {
            add(it.key());
            if (!addJsonTextUnits(it.value(), depth + 1, units))
                return false;
        }
        return true;
    default:
        return true;
    }
}

// Into the open block while it has room, otherwise into a text of its own; false on malformed bytes.
bool decodeIntoBlock(const std::uint8_t *p, std::size_t n, QString &out)
{
    switch (tJsonTexts.decode(p, n, out)) {
    case TextBlock::Result::Decoded:
        return true;
    case TextBlock::Result::Malformed:
        return false;
    // Running out of room is no error: the text is decoded again below with memory of its own.
    case TextBlock::Result::NoRoom:
        break;
    }
    return utf8::decode(p, n, out);
}

// With shapes, a short text is the kept copy when there is one, and the others lie in the block, as
// texts read from a box do.
QString textOf(const std::string &s, const Value::Map::Shapes *shapes)
{
    // Without shapes every text owns its memory, and the intern table and the block stay out of
    // it.
    if (!shapes || s.empty())
        return fromUtf8(s);
    const auto *p = reinterpret_cast<const std::uint8_t *>(s.data());
    const std::size_t n = s.size();
    QString out;
    if (n <= text_intern::kMaxBytes) {
        // The result is used twice: a kept copy is returned at once, and otherwise the hash it
        // worked out is handed to note, which need not compute it again.
        const text_intern::Lookup found = text_intern::lookUp(p, n);
        if (found.kept)
            return text_intern::keptText(*found.kept);
        // Malformed bytes do not fail the reading: Qt's conversion puts replacement characters in
        // their place, and such a text is not noted in the table.
        if (!decodeIntoBlock(p, n, out))
            return fromUtf8(s);
        text_intern::note(p, n, found.hash, out);
        return out;
    }
    return decodeIntoBlock(p, n, out) ? out : fromUtf8(s);
}

// Empty lists and maps are common (a worker without files): with shapes they share one, which a change
// copies first, as decoded ones do.
template <typename T> Value sharedEmpty()
{
    // The static holds a reference of its own, so a value handed out always finds its pointer
    // shared, and asList or asMap copies before writing.
    static const Value empty{T()};
    return empty;
}

Value fromJsonAt(const Json &j, int depth, Value::Map::Shapes *shapes)
{
    if (depth > kMaxNesting)
        throw FormatError(QStringLiteral("JSON nested deeper than %1 levels.").arg(kMaxNesting));
    switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return Value();
    case Json::value_t::boolean:
        return j.get<bool>();
    case Json::value_t::number_integer:
        return j.get<std::int64_t>();
    // The JSON parser gives non-negative integers as unsigned, so 5 comes this way too. Up to
    // 9223372036854775807 the result is an Int; from there to 18446744073709551615 it is a BigInt.
    case Json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(u);
        return BigInt::parse(QString::number(u));
    }
    case Json::value_t::number_float:
        return j.get<double>();
    case Json::value_t::string:
        return textOf(j.get_ref<const std::string &>(), shapes);
    case Json::value_t::binary: {
        const auto &b = j.get_binary();
        return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
    }
    case Json::value_t::array: {
        if (shapes && j.empty())
            return sharedEmpty<Value::List>();
        Value::List list;
        list.reserve(j.size());
        for (const Json &x : j)
            list.push_back(fromJsonAt(x, depth + 1, shapes));
        return Value(std::move(list));
    }
    case Json::value_t::object: {
        if (shapes && j.empty())
            return sharedEmpty<Value::Map>();
        if (shapes) {
            // Both callbacks use this one iterator: the key callback only looks, the value
            // callback moves on. So for each entry the key has to be asked for first and the value
            // exactly once.
            auto it = j.begin();
            return Value(shapes->read(
                j.size(), [&] { return Value(textOf(it.key(), shapes)); },
                [&] { return fromJsonAt((it++).value(), depth + 1, shapes); }));
        }
        Value::Map map;
        // Without shapes the map gets a key list of its own, and null is passed down so that the
        // nested values do as well.
        map.reserve(qsizetype(j.size()));
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(fromUtf8(it.key()), fromJsonAt(it.value(), depth + 1, nullptr));
        return Value(std::move(map));
    }
    }
    return Value();
}

} // namespace

nlohmann::ordered_json Value::toJson() const
{
    return toJsonAt(*this, 0);
}

Value Value::fromJson(const nlohmann::ordered_json &json)
{
    return fromJsonAt(json, 0, nullptr);
}

Value Value::Map::Shapes::readJson(const nlohmann::ordered_json &json)
{
    // Closes the block on every way out, also when fromJsonAt throws, but only if this call opened
    // it; a block that was already open belongs to an outer reader.
    struct Block {
        bool opened = false;
        ~Block()
        {
            if (opened)
                tJsonTexts.close();
        }
    } block;
    if (!tJsonTexts.isOpen()) {
        // Comes before the count, because addJsonTextUnits makes its look-ups in this look-ahead.
        text_intern::beginLookAhead();
        std::size_t units = 0;
        // With no units to place, or nesting that is too deep, no block is opened and fromJsonAt
        // runs without one.
        if (addJsonTextUnits(json, 0, units) && units > 0) {
            tJsonTexts.open(units);
            // Asks the block instead of assuming that it opened, so the guard does not close
            // something that never was.
            block.opened = tJsonTexts.isOpen();
        }
    }
    return fromJsonAt(json, 0, this);
}

std::string Value::toJsonText(int indent) const
{
    // A negative indent means compact text and takes the direct path. From 0 up the tree is built
    // and dumped with line breaks, 0 giving lines without indentation.
    if (indent >= 0)
        return toJson().dump(indent);
    std::string out;
    appendJsonAt(out, *this, 0);
    return out;
}

Value Value::fromJsonText(std::string_view text)
{
    Json j;
    try {
        // Only the parser's own exceptions are turned into a FormatError; the conversion to a
        // Value stays outside the try, and its errors pass unchanged.
        j = Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        throw FormatError(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
    return fromJson(j);
}

// ---------------------------------------------------------------- Map

struct MapKeys::Index {
    // From a key to its place in MapKeys::list. It holds copies of the keys, so moving the list's
    // storage does not harm it.
    std::unordered_map<Value, std::size_t> positions;
};

namespace {
constexpr std::size_t kIndexFrom = 16; // below this a linear scan is faster than hashing
}

MapKeys::~MapKeys()
{
    // Relaxed is enough, since nothing else can use the keys while they are being destroyed.
    delete _index.load(std::memory_order_relaxed);
}

// Built at the first look-up that needs it, and possibly by several threads at once when maps on
// different threads share the keys. Each builds its own, and the exchange lets one win. The
// acquire load pairs with the releasing exchange, so a reader that sees the pointer also sees the
// filled table.
const MapKeys::Index &MapKeys::index() const
{
    Index *current = _index.load(std::memory_order_acquire);
    if (current)
        return *current;
    auto built = std::make_unique<Index>();
    built->positions.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        built->positions.emplace(list[i], i);
    // On success the unique_ptr gives up the table, which MapKeys now owns. On failure the
    // exchange has put the winner's pointer into current, and the table built here is freed on
    // return.
    if (_index.compare_exchange_strong(current, built.get(), std::memory_order_acq_rel))
        return *built.release();
    return *current; // another thread was first
}

// Gives the position in the list, which is also the position in the map's _values, or -1. Lists of
// up to 15 keys are scanned; from 16 on the hash index is built and used.
qsizetype MapKeys::indexOf(const Value &key) const
{
    if (list.size() < kIndexFrom) {
        if (key.isString()) { // the common case, without the general comparison
            const QString &text = key.toString();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const Value &k = list[i];
                if (k.isString() && k.toString() == text)
                    return qsizetype(i);
            }
            return -1;
        }
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == key)
                return qsizetype(i);
        return -1;
    }
    const auto &positions = index().positions;
    auto it = positions.find(key);
    return it == positions.end() ? -1 : qsizetype(it->second);
}

void MapKeys::append(Value key)
{
    list.push_back(std::move(key));
    // An index that exists must learn the new key, or later look-ups would miss it; one that does
    // not is built when needed. Callers change keys only while they are the sole owner, so relaxed
    // loads do.
    if (Index *index = _index.load(std::memory_order_relaxed)) {
        try {
            index->positions.emplace(list.back(), list.size() - 1);
        } catch (...) {
            // Takes the key back out when the index could not grow, so that list and index still
            // agree after the exception.
            list.pop_back();
            throw;
        }
    }
}

void MapKeys::removeAt(qsizetype i)
{
    list.erase(list.begin() + i);
    // Dropped rather than renumbered; the next look-up in a long list builds a new one.
    delete _index.exchange(nullptr, std::memory_order_relaxed); // positions after i moved
}

Value::Map::Map(std::initializer_list<Entry> entries)
{
    reserve(qsizetype(entries.size()));
    for (const Entry &e : entries)
        insert(e.first, e.second);
}

// Keys to be changed go through here: they are created when missing and copied when another map or
// a Shapes table holds them too. Changing shared keys in place would shift them against the other
// maps' values.
MapKeys &Value::Map::ownKeys()
{
    if (!_keys)
        _keys = std::make_shared<MapKeys>();
    else if (_keys.use_count() > 1)
        _keys = std::make_shared<MapKeys>(*_keys);
    return *_keys;
}

void Value::Map::appendKey(Value key)
{
    ownKeys().append(std::move(key));
}

void Value::Map::reserve(qsizetype n)
{
    _values.reserve(std::size_t(n));
    // Shared keys are left alone, since copying them just to make room would end the sharing,
    // perhaps for nothing.
    if (n > 0 && (!_keys || _keys.use_count() == 1))
        ownKeys().list.reserve(std::size_t(n));
}

const Value &Value::Map::value(const Value &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullValue() : _values[std::size_t(i)];
}

const Value *Value::Map::find(const Value &key) const
{
    // Null means a missing key, which value() cannot tell from a stored Null. The pointer is good
    // only until entries are added or removed.
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &_values[std::size_t(i)];
}

Value *Value::Map::find(const Value &key)
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &_values[std::size_t(i)];
}

Value &Value::Map::operator[](const Value &key)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        return _values[std::size_t(i)];
    // The key is known to be absent, so the new entry stands last and back() is its value.
    // References taken earlier may be invalid after this, as _values can move.
    insert(key, Value());
    return _values.back();
}

void Value::Map::insert(Value key, Value value)
{
    // The callbacks move their argument out, so each may be called once at most.
    insertRead([&] { return std::move(key); }, [&] { return std::move(value); });
}

bool Value::Map::remove(const Value &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    // A key was found, so _keys is not null here.
    if (_keys.use_count() > 1) {
        // Copy without the key rather than copy and then move every later key down.
        auto keys = std::make_shared<MapKeys>();
        keys->list.reserve(_keys->list.size() - 1);
        // For the keys a, b, c and i = 1 this copies a, then c. The new list is complete before it
        // replaces the shared one, which the other owners keep unchanged.
        keys->list.insert(keys->list.end(), _keys->list.begin(), _keys->list.begin() + i);
        keys->list.insert(keys->list.end(), _keys->list.begin() + i + 1, _keys->list.end());
        _keys = std::move(keys);
    } else {
        _keys->removeAt(i);
    }
    // Keys and values are matched by position alone, so the value at the same place has to go as
    // well.
    _values.erase(_values.begin() + i);
    return true;
}

void Value::Map::clear()
{
    // Lets go of the keys instead of emptying them, as other maps may be using them.
    _keys.reset();
    _values.clear();
}

std::vector<Value> Value::Map::keys() const
{
    return _keys ? _keys->list : std::vector<Value>();
}

// ---------------------------------------------------------------- Map shapes

namespace {

// Only these two kinds take part in sharing; sameKey knows how to compare no others.
bool shareableKey(const Value &key)
{
    return key.isString() || key.isInt();
}

// Equality of shareable keys.
bool sameKey(const Value &a, const Value &b)
{
    // Also makes a mixed call harmless: with one shareable key, a key of another kind leaves here
    // before toInt or toString is asked of it.
    if (a.type() != b.type())
        return false;
    return a.isString() ? a.toString() == b.toString() : a.toInt() == b.toInt();
}

// Hashes the contents in order, not the pointer. The sequences a, b and b, a count as different,
// as they must, because values are stored by position.
struct KeysHash {
    std::size_t operator()(const std::shared_ptr<MapKeys> &keys) const
    {
        std::size_t h = keys->list.size();
        for (const Value &k : keys->list)
            h = mix(h, k.hash());
        return h;
    }
};

struct KeysEqual {
    bool operator()(const std::shared_ptr<MapKeys> &a, const std::shared_ptr<MapKeys> &b) const
    {
        return a == b || a->list == b->list;
    }
};

constexpr std::size_t kChildrenScanned = 8; // past this a node finds its children through a hash

// Stored keys are short: compared in whole registers, overlapping at the ends, without a library call.
bool sameBytes(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    if (n > 16)
        return std::memcmp(a.data(), b.data(), n) == 0;
    // v starts at zero, so that a four-byte read leaves the other half equal on both sides.
    const auto word = [](const char *p, std::size_t size) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, size);
        return v;
    };
    // Two reads cover 8 to 16 bytes: for 11 bytes they take 0 to 7 and 3 to 10. The next branch
    // does the same for 4 to 7 with four-byte reads.
    if (n >= 8)
        return (word(a.data(), 8) ^ word(b.data(), 8)) == 0 &&
               (word(a.data() + n - 8, 8) ^ word(b.data() + n - 8, 8)) == 0;
    if (n >= 4)
        return (word(a.data(), 4) ^ word(b.data(), 4)) == 0 &&
               (word(a.data() + n - 4, 4) ^ word(b.data() + n - 4, 4)) == 0;
    return a == b;
}

} // namespace

// A key sequence met in this run: the path from the root. Maps that end here share `keys`.
struct Value::Map::Shapes::Node {
    Value key;
    std::string encoded; // the stored bytes key was decoded from, when it was
    // Null only for the root, which has no key; the loops that climb a path stop there.
    Node *parent = nullptr;
    std::size_t depth = 0; // keys on the path
    std::vector<Node *> children;
    std::unordered_map<Value, Node *> childByKey; // once there are many children
    // Null until finish first ends a map at this node, as many nodes are only passed through.
    std::shared_ptr<MapKeys> keys;
};

struct Value::Map::Shapes::Table {
    Node root;
    // A deque, because nodes point at each other and appending to a deque does not move those
    // already in it.
    std::deque<Node> nodes;
    // The set holds a reference to each list, so a map that uses one finds it shared and copies
    // before changing it. That keeps the stored hashes true.
    std::unordered_set<std::shared_ptr<MapKeys>, KeysHash, KeysEqual> lists; // of maps read whole
};

Value::Map::Shapes::Shapes() = default;
Value::Map::Shapes::~Shapes() = default;

Value::Map::Shapes::Table &Value::Map::Shapes::table()
{
    if (!_table)
        _table = std::make_unique<Table>();
    return *_table;
}

Value::Map::Shapes::Walk Value::Map::Shapes::start(std::size_t entries)
{
    // Every walk begins at the root, with room for the values but no keys yet; finish or a key
    // that cannot be shared supplies them.
    Walk walk{&table().root, Map(), true};
    walk.map._values.reserve(entries);
    return walk;
}

// Moves the walk on by one key. Gives -1 when the key is new to this map, so its value is to be
// appended, or the position of the earlier entry when the key is a repeat. After a map with the
// keys a, b, a map with a, c follows the node of a and then adds c as its second child.
qsizetype Value::Map::Shapes::step(Walk &walk, Value key)
{
    if (walk.inTree) {
        Node *node = walk.node;
        // Up to eight children are compared one by one; the hash stays empty until there are more.
        if (node->childByKey.empty()) {
            for (Node *child : node->children) {
                if (sameKey(child->key, key)) {
                    walk.node = child;
                    return -1;
                }
            }
        } else if (shareableKey(key)) {
            auto it = node->childByKey.find(key);
            if (it != node->childByKey.end()) {
                walk.node = it->second;
                return -1;
            }
        }
        // Children are tried before the path, which is sound because a key already on the path
        // never becomes a child. For a, b, a the climb from b (depth 2) reaches a (depth 1) and
        // returns position 0; the walk stays on b.
        if (shareableKey(key)) {
            // A key not met after this path: a duplicate of one on it, or a new shape.
            for (const Node *on = node; on->parent; on = on->parent)
                if (sameKey(on->key, key))
                    return qsizetype(on->depth - 1);
            Node &child = table().nodes.emplace_back();
            child.key = std::move(key);
            child.parent = node;
            child.depth = node->depth + 1;
            node->children.push_back(&child);
            // The ninth child fills the hash with all nine; after that each new child is added
            // singly, so the hash covers all children whenever it is not empty.
            if (!node->childByKey.empty())
                node->childByKey.emplace(child.key, &child);
            else if (node->children.size() > kChildrenScanned)
                for (Node *c : node->children)
                    node->childByKey.emplace(c->key, c);
            walk.node = &child;
            return -1;
        }
        // The map keeps a list of its own from here on.
        auto keys = std::make_shared<MapKeys>();
        // A key such as a double cannot go into the tree. The keys so far are copied from the
        // path, which runs from last to first, so each is placed by its depth.
        keys->list.resize(node->depth);
        for (const Node *on = node; on->parent; on = on->parent)
            keys->list[on->depth - 1] = on->key;
        walk.map._keys = std::move(keys);
        // Final for this map: later keys, shareable or not, go into its own list, and finish
        // leaves that list in place.
        walk.inTree = false;
    }
    // Outside the tree, repeats are found by an ordinary look-up in the map's own keys.
    const qsizetype i = walk.map.indexOf(key);
    if (i >= 0)
        return i;
    walk.map._keys->append(std::move(key));
    return -1;
}

Value::Map::Shapes::Node *Value::Map::Shapes::childWithBytes(const Node *node, std::string_view bytes)
{
    // Decoding is strict, so one text has one stored form: equal bytes are an equal key.
    if (node->children.size() > kChildrenScanned)
        return nullptr; // found through the hash once decoded
    for (Node *child : node->children)
        if (sameBytes(child->encoded, bytes))
            return child;
    return nullptr;
}

// Remembers the stored bytes, so that childWithBytes can recognise the key next time without
// decoding it. at is what step returned: for a repeat the walk still stands on another key's node,
// and noting the bytes there would tie them to the wrong key.
void Value::Map::Shapes::noteBytes(Walk &walk, qsizetype at, std::string_view bytes)
{
    // Still in the tree with the key appended: the walk stands on the key's node.
    if (walk.inTree && at < 0 && walk.node->encoded.empty())
        walk.node->encoded.assign(bytes);
}

Value::Map Value::Map::Shapes::finish(Walk &walk)
{
    // At the root the map is empty and gets no keys; outside the tree it already has its own.
    if (walk.inTree && walk.node->parent) {
        Node *node = walk.node;
        if (!node->keys) {
            auto keys = std::make_shared<MapKeys>();
            keys->list.resize(node->depth);
            for (const Node *on = node; on->parent; on = on->parent)
                keys->list[on->depth - 1] = on->key;
            node->keys = std::move(keys);
        }
        // The node keeps a reference as well, so a later change to the map copies the keys and
        // leaves the node's list intact.
        walk.map._keys = node->keys;
    }
    // Moves the map out, which uses up the walk; a new map needs a new start.
    return std::move(walk.map);
}

// Does for a finished map what a walk does during reading: an equal key list met before replaces
// its own, which is then freed unless others hold it.
void Value::Map::Shapes::share(Map &map)
{
    if (!map._keys || map._keys->list.empty())
        return;
    if (!std::all_of(map._keys->list.begin(), map._keys->list.end(), shareableKey))
        return;
    // Lists are equal only with the same keys in the same order, so the map's _values still line
    // up after the swap.
    const auto [kept, added] = table().lists.insert(map._keys);
    if (!added)
        map._keys = *kept;
}

bool operator==(const Value::Map &a, const Value::Map &b)
{
    if (a.size() != b.size())
        return false;
    // With the same keys in the same places, comparing the values in order is enough and no key is
    // looked up.
    if (a.sharesKeysWith(b))
        return a._values == b._values;
    // Order does not count: a:1, b:2 equals b:2, a:1. The sizes match and keys are unique within a
    // map, so finding each entry of a in b proves equality both ways.
    for (const auto &[k, v] : a) {
        const Value *other = b.find(k);
        if (!other || !(*other == v))
            return false;
    }
    return true;
}

} // namespace kovra
