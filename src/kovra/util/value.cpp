#include "kovra/util/value.h"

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
#include <unordered_map>

namespace kovra {

namespace {

QString demangle(const char *mangled)
{
    int status = 0;
    char *raw = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && raw ? raw : mangled);
    std::free(raw);
    // Drop namespaces, keep template arguments readable enough for messages.
    const int lt = name.indexOf(u'<');
    const int cut = name.lastIndexOf(QStringLiteral("::"), lt < 0 ? -1 : lt);
    return cut >= 0 ? name.mid(cut + 2) : name;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

inline std::size_t mix(std::size_t h, std::size_t v)
{
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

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
    return DateTime::fromMilliseconds(dt.toMSecsSinceEpoch(), dt.timeSpec() == Qt::UTC);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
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
    const int micros = int(_us - floorDiv(_us, 1000) * 1000);
    QString s = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(),
                                  t.minute(), t.second(), t.msec());
    if (micros != 0)
        s += QString::asprintf("%03d", micros);
    if (_utc)
        s += u'Z';
    return s;
}

// ---------------------------------------------------------------- BigInt

BigInt BigInt::parse(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    if (i >= text.size())
        throw FormatError(QStringLiteral("Invalid big integer: \"%1\".").arg(text.toString()));
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9')
            throw FormatError(QStringLiteral("Invalid big integer: \"%1\".").arg(text.toString()));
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
    const qint64 v = _digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// ---------------------------------------------------------------- Value

Value::Value(List v) : _d(std::make_shared<List>(std::move(v))) {}
Value::Value(Map v) : _d(std::make_shared<Map>(std::move(v))) {}
Value::Value(std::shared_ptr<KovraListImpl> list)
{
    if (list)
        _d = std::move(list);
}

void Value::throwUnsignedOverflow()
{
    throw RangeError(QStringLiteral("Integer does not fit 64 signed bits."));
}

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
        return typeNameOf(*std::get<std::shared_ptr<Object>>(_d));
    }
    return QStringLiteral("?");
}

Value::Value(const char *utf8)
{
    const std::size_t n = std::strlen(utf8);
    QString text;
    if (n > 0 && n <= text_intern::kMaxBytes &&
        text_intern::decode(reinterpret_cast<const std::uint8_t *>(utf8), n, text))
        _d = std::move(text);
    else
        _d = QString::fromUtf8(utf8);
}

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

Value::List &Value::asList()
{
    if (isNull())
        _d = std::make_shared<List>();
    auto p = std::get_if<std::shared_ptr<List>>(&_d);
    if (!p)
        throwWrongType("List");
    if (p->use_count() > 1)
        *p = std::make_shared<List>(**p);
    return **p;
}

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
    static const Value v;
    return v;
}
} // namespace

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
    return asMap()[key];
}

const Value &Value::at(qsizetype index) const
{
    const List &l = toList();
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
    default:
        return 0;
    }
}

bool operator==(const Value &a, const Value &b)
{
    if (a._d.index() != b._d.index())
        return false;
    switch (a.type()) {
    case Value::Type::List: {
        const auto &pa = std::get<std::shared_ptr<Value::List>>(a._d);
        const auto &pb = std::get<std::shared_ptr<Value::List>>(b._d);
        return pa == pb || *pa == *pb;
    }
    case Value::Type::Map: {
        const auto &pa = std::get<std::shared_ptr<Value::Map>>(a._d);
        const auto &pb = std::get<std::shared_ptr<Value::Map>>(b._d);
        return pa == pb || *pa == *pb;
    }
    default:
        return a._d == b._d;
    }
}

std::size_t Value::hash() const
{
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

std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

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
        for (const auto &[k, x] : v.toMap())
            o[utf8(jsonKeyText(k))] = toJsonAt(x, depth + 1);
        return o;
    }
    case Value::Type::DateTime:
        return utf8(v.toDateTime().toIso8601());
    case Value::Type::DateTimeWithoutTZ:
        return utf8(v.toDateTimeWithoutTZ().toIso8601());
    case Value::Type::BigInt: {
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
    thread_local std::string encoded;
    std::size_t n = 0;
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); })) {
        // Qt's conversion, which the tree uses, has its own way with a lone surrogate.
        const QByteArray b = text.toUtf8();
        encoded.assign(b.constData(), std::size_t(b.size()));
        n = encoded.size();
    } else {
        encoded.resize(utf8::maxEncodedSize(text));
        n = utf8::encode(text, reinterpret_cast<std::uint8_t *>(encoded.data()));
    }
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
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
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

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
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

Value fromJsonAt(const Json &j, int depth)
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
    case Json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(u);
        return BigInt::parse(QString::number(u));
    }
    case Json::value_t::number_float:
        return j.get<double>();
    case Json::value_t::string:
        return fromUtf8(j.get_ref<const std::string &>());
    case Json::value_t::binary: {
        const auto &b = j.get_binary();
        return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
    }
    case Json::value_t::array: {
        Value::List list;
        list.reserve(j.size());
        for (const Json &x : j)
            list.push_back(fromJsonAt(x, depth + 1));
        return Value(std::move(list));
    }
    case Json::value_t::object: {
        Value::Map map;
        map.reserve(qsizetype(j.size()));
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(fromUtf8(it.key()), fromJsonAt(it.value(), depth + 1));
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
    return fromJsonAt(json, 0);
}

std::string Value::toJsonText(int indent) const
{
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
        j = Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        throw FormatError(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
    return fromJson(j);
}

// ---------------------------------------------------------------- Map

struct Value::Map::Index {
    std::unordered_map<Value, std::size_t> positions;
};

void Value::Map::IndexDeleter::operator()(Index *index) const
{
    delete index;
}

namespace {
constexpr std::size_t kIndexFrom = 16; // below this a linear scan is faster than hashing
}

Value::Map::Map(std::initializer_list<Entry> entries)
{
    _entries.reserve(entries.size());
    for (const Entry &e : entries)
        insert(e.first, e.second);
}

Value::Map &Value::Map::operator=(const Map &other)
{
    if (this != &other) {
        _entries = other._entries;
        dropIndex();
    }
    return *this;
}

Value::Map::Map(Map &&other) noexcept = default;
Value::Map &Value::Map::operator=(Map &&other) noexcept = default;
Value::Map::~Map() = default;

void Value::Map::dropIndex()
{
    _index.reset();
}

qsizetype Value::Map::indexOf(const Value &key) const
{
    if (_entries.size() < kIndexFrom) {
        if (key.isString()) { // the common case, without the general comparison
            const QString &text = key.toString();
            for (std::size_t i = 0; i < _entries.size(); ++i) {
                const Value &k = _entries[i].first;
                if (k.isString() && k.toString() == text)
                    return qsizetype(i);
            }
            return -1;
        }
        for (std::size_t i = 0; i < _entries.size(); ++i)
            if (_entries[i].first == key)
                return qsizetype(i);
        return -1;
    }
    if (!_index) {
        _index.reset(new Index);
        _index->positions.reserve(_entries.size());
        for (std::size_t i = 0; i < _entries.size(); ++i)
            _index->positions.emplace(_entries[i].first, i);
    }
    auto it = _index->positions.find(key);
    return it == _index->positions.end() ? -1 : qsizetype(it->second);
}

const Value &Value::Map::value(const Value &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullValue() : _entries[std::size_t(i)].second;
}

const Value *Value::Map::find(const Value &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &_entries[std::size_t(i)].second;
}

Value *Value::Map::find(const Value &key)
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &_entries[std::size_t(i)].second;
}

Value &Value::Map::operator[](const Value &key)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        return _entries[std::size_t(i)].second;
    _entries.emplace_back(key, Value());
    if (_index)
        _index->positions.emplace(key, _entries.size() - 1);
    return _entries.back().second;
}

void Value::Map::indexAppended(const Value &key)
{
    _index->positions.emplace(key, _entries.size());
}

void Value::Map::insert(Value key, Value value)
{
    insertRead([&] { return std::move(key); }, [&] { return std::move(value); });
}

bool Value::Map::remove(const Value &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    _entries.erase(_entries.begin() + i);
    dropIndex();
    return true;
}

void Value::Map::clear()
{
    _entries.clear();
    dropIndex();
}

std::vector<Value> Value::Map::keys() const
{
    std::vector<Value> out;
    out.reserve(_entries.size());
    for (const Entry &e : _entries)
        out.push_back(e.first);
    return out;
}

bool operator==(const Value::Map &a, const Value::Map &b)
{
    if (a.size() != b.size())
        return false;
    for (const auto &[k, v] : a) {
        const Value *other = b.find(k);
        if (!other || !(*other == v))
            return false;
    }
    return true;
}

} // namespace kovra
