#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace kovra {

class KovraListImpl;
class Value;

// Deepest nesting of lists and maps that is encoded, decoded or converted; deeper input is refused.
inline constexpr int kMaxNesting = 200;

// Base of every custom value that a type adapter stores: records, the signed-in user, tutorial records.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
};

// The class name of an object or type without its namespaces ("Company"), for messages.
QString typeNameOf(const Object &object);
QString typeNameOf(const std::type_info &type);

// A point in time with microseconds, read and shown either in local time or in UTC.
class DateTime {
public:
    DateTime() = default;
    DateTime(qint64 microsecondsSinceEpoch, bool isUtc) : _us(microsecondsSinceEpoch), _utc(isUtc) {}
    static DateTime fromMilliseconds(qint64 ms, bool isUtc) { return DateTime(ms * 1000, isUtc); }
    // Takes the time spec of dt: Qt::UTC gives a UTC date-time, anything else a local one.
    static DateTime fromQDateTime(const QDateTime &dt);

    qint64 microsecondsSinceEpoch() const { return _us; }
    qint64 millisecondsSinceEpoch() const; // rounded down
    bool isUtc() const { return _utc; }
    DateTime toUtc() const { return DateTime(_us, true); }
    DateTime toLocal() const { return DateTime(_us, false); }
    QDateTime toQDateTime() const; // millisecond precision, in local time or UTC
    // Extended ISO-8601: milliseconds, three more digits when microseconds are set, "Z" when UTC.
    QString toIso8601() const;

    friend bool operator==(const DateTime &, const DateTime &) = default;
    friend auto operator<=>(const DateTime &a, const DateTime &b) { return a._us <=> b._us; }

private:
    qint64 _us = 0;
    bool _utc = false;
};

// A local date-time that is stored under its own tag (16) and never as UTC.
class DateTimeWithoutTZ {
public:
    DateTimeWithoutTZ() = default;
    explicit DateTimeWithoutTZ(qint64 microsecondsSinceEpoch) : _us(microsecondsSinceEpoch) {}
    static DateTimeWithoutTZ fromMilliseconds(qint64 ms) { return DateTimeWithoutTZ(ms * 1000); }
    qint64 microsecondsSinceEpoch() const { return _us; }
    qint64 millisecondsSinceEpoch() const { return DateTime(_us, false).millisecondsSinceEpoch(); }
    DateTime toDateTime() const { return DateTime(_us, false); }
    QString toIso8601() const { return toDateTime().toIso8601(); }
    friend bool operator==(const DateTimeWithoutTZ &, const DateTimeWithoutTZ &) = default;

private:
    qint64 _us = 0;
};

// An integer of any size, kept as its canonical decimal text ("-123", "0").
class BigInt {
public:
    BigInt() : _digits(QStringLiteral("0")) {}
    explicit BigInt(qint64 v) : _digits(QString::number(v)) {}
    // Throws FormatError unless text is an optional minus sign and decimal digits.
    static BigInt parse(QStringView text);
    const QString &toString() const { return _digits; }
    std::optional<qint64> toInt64() const;
    friend bool operator==(const BigInt &, const BigInt &) = default;

private:
    QString _digits;
};

// The one dynamic value of the engine and of every map form (records, server JSON, backups).
// Lists and maps are shared until changed (copy on write), so copies are cheap.
class Value {
public:
    enum class Type : std::uint8_t {
        Null,
        Int,
        Double,
        Bool,
        String,
        Bytes,
        IntList,
        DoubleList,
        BoolList,
        StringList,
        List,
        Map,
        DateTime,
        DateTimeWithoutTZ,
        BigInt,
        KovraList,
        Object,
    };

    using IntList = QList<qint64>;
    using DoubleList = QList<double>;
    using BoolList = QList<bool>;
    using StringList = QStringList;
    using List = std::vector<Value>;
    class Map;

    Value() = default;
    Value(std::nullptr_t) {}
    template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
             !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>) Value(T v)
        : _d(fromIntegral(v))
    {
    }
    Value(double v) : _d(v) {}
    Value(bool v) : _d(v) {}
    // Short texts (map keys written in code, kinds) share one kept copy once seen twice, as decoded ones do.
    Value(const char *utf8);
    Value(const QString &s) : _d(s) {}
    Value(QString &&s) : _d(std::move(s)) {}
    Value(QStringView s) : _d(s.toString()) {}
    Value(QLatin1String s) : _d(QString(s)) {}
    Value(const std::string &utf8) : _d(QString::fromStdString(utf8)) {}
    Value(std::string_view utf8) : _d(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))) {}
    Value(const QByteArray &bytes) : _d(bytes) {}
    Value(IntList v) : _d(std::move(v)) {}
    Value(DoubleList v) : _d(std::move(v)) {}
    Value(BoolList v) : _d(std::move(v)) {}
    Value(StringList v) : _d(std::move(v)) {}
    Value(List v);
    Value(Map v);
    Value(const DateTime &v) : _d(v) {}
    Value(const QDateTime &v) : _d(DateTime::fromQDateTime(v)) {}
    Value(const DateTimeWithoutTZ &v) : _d(v) {}
    Value(const BigInt &v) : _d(v) {}
    Value(std::shared_ptr<KovraListImpl> list);
    template <typename T>
    requires(!std::same_as<T, KovraListImpl> && std::derived_from<T, Object>) Value(std::shared_ptr<T> object)
        : _d(object ? Data(std::static_pointer_cast<Object>(std::move(object))) : Data())
    {
    }

    Type type() const { return Type(_d.index()); }
    // "int", "String", "Map", a record's class name, ...: for messages.
    QString typeName() const;

    bool isNull() const { return type() == Type::Null; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isBool() const { return type() == Type::Bool; }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }
    bool isDateTime() const { return type() == Type::DateTime; }
    bool isObject() const { return type() == Type::Object; }

    // Typed reads: a value of another kind throws TypeError naming both kinds.
    // The common ones are defined below the class: encoding and decoding call them for every value.
    qint64 toInt() const;
    double toDouble() const; // an integer is converted
    bool toBool() const;
    const QString &toString() const;
    const QByteArray &toBytes() const;
    const IntList &toIntList() const;
    const DoubleList &toDoubleList() const;
    const BoolList &toBoolList() const;
    const StringList &toStringList() const;
    const List &toList() const;
    const Map &toMap() const;
    const DateTime &toDateTime() const;
    const DateTimeWithoutTZ &toDateTimeWithoutTZ() const;
    const BigInt &toBigInt() const;
    const std::shared_ptr<KovraListImpl> &toKovraList() const;
    const std::shared_ptr<Object> &toObject() const;
    // The object as T; throws TypeError when the value holds no T.
    template <typename T> std::shared_ptr<T> as() const
    {
        auto p = std::dynamic_pointer_cast<T>(toObject());
        if (!p)
            throwWrongObject(typeid(T).name());
        return p;
    }

    // Reads that fall back instead of throwing.
    QString stringOr(const QString &fallback = {}) const { return isString() ? toString() : fallback; }
    qint64 intOr(qint64 fallback) const { return isInt() ? toInt() : fallback; }
    bool boolOr(bool fallback) const { return isBool() ? toBool() : fallback; }

    // Mutable access to a list or map; a null value becomes an empty one.
    List &asList();
    Map &asMap();

    // Map access: value(key) gives null when absent (or when this is not a map);
    // operator[] inserts null when absent and turns a null value into a map.
    const Value &value(const Value &key) const;
    bool contains(const Value &key) const;
    Value &operator[](const Value &key);
    const Value &operator[](const Value &key) const { return value(key); }
    // List access by position; throws RangeError when out of range.
    const Value &at(qsizetype index) const;
    qsizetype size() const; // entries of a map or list, elements of a typed list, 0 otherwise

    // Deep equality; an integer never equals a double, objects are equal when they are the same object.
    friend bool operator==(const Value &a, const Value &b);
    std::size_t hash() const;

    // JSON through nlohmann::ordered_json: key order kept, integers and decimals kept apart (3.0 stays 3.0).
    // Bytes become base64 text, date-times ISO text, big integers numbers when they fit 64 bits; a map key
    // must be a text or an integer, and records and record lists have no JSON form (TypeError).
    nlohmann::ordered_json toJson() const;
    static Value fromJson(const nlohmann::ordered_json &json);
    std::string toJsonText(int indent = -1) const;
    // Throws FormatError naming the position of the first fault.
    static Value fromJsonText(std::string_view text);

private:
    using Data = std::variant<std::monostate, qint64, double, bool, QString, QByteArray, IntList, DoubleList, BoolList,
                              StringList, std::shared_ptr<List>, std::shared_ptr<Map>, DateTime, DateTimeWithoutTZ,
                              BigInt, std::shared_ptr<KovraListImpl>, std::shared_ptr<Object>>;

    template <typename T> static qint64 fromIntegral(T v)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (v > T(std::numeric_limits<qint64>::max()))
                throwUnsignedOverflow();
        }
        return qint64(v);
    }
    [[noreturn]] static void throwUnsignedOverflow();
    [[noreturn]] void throwWrongType(const char *expected) const;
    [[noreturn]] void throwWrongObject(const char *mangledName) const;

    Data _d;
};

// The keys of maps of one shape, in order. Once a second map holds a key list it is never changed: a
// map that changes its keys copies them first. Large lists get a hash index on first look-up.
class MapKeys {
public:
    MapKeys() = default;
    MapKeys(const MapKeys &other) : list(other.list) {} // the copy builds its own index when asked
    MapKeys &operator=(const MapKeys &) = delete;
    ~MapKeys();

    qsizetype indexOf(const Value &key) const; // -1 when absent
    // Changes, for the only holder of the list.
    void append(Value key);
    void removeAt(qsizetype i);

    std::vector<Value> list;

private:
    struct Index;
    const Index &index() const;
    // Built by whichever reader comes first; maps on several threads may share one list.
    mutable std::atomic<Index *> _index{nullptr};
};

// A map that keeps insertion order and takes keys of any kind; a later insert of an existing key
// replaces its value in place. Maps of one shape (the same keys in the same order) can share one key
// list: a decoded record's worker maps all do, so a map costs little more than its values.
class Value::Map {
public:
    using Entry = std::pair<Value, Value>;
    // What iteration yields: the key and the value, as references into the map.
    using EntryRef = std::pair<const Value &, const Value &>;
    class Shapes;

    class const_iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag; // yields pairs of references, not references
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = EntryRef;
        struct pointer {
            EntryRef entry;
            const EntryRef *operator->() const { return &entry; }
        };

        const_iterator() = default;
        const_iterator(const Value *key, const Value *value) : _key(key), _value(value) {}
        EntryRef operator*() const { return {*_key, *_value}; }
        pointer operator->() const { return {**this}; }
        EntryRef operator[](difference_type n) const { return {_key[n], _value[n]}; }
        const_iterator &operator++()
        {
            ++_key;
            ++_value;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        const_iterator &operator--()
        {
            --_key;
            --_value;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator old = *this;
            --*this;
            return old;
        }
        const_iterator &operator+=(difference_type n)
        {
            _key += n;
            _value += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return a._value - b._value;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a._value == b._value; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a._value <=> b._value; }

    private:
        const Value *_key = nullptr;
        const Value *_value = nullptr;
    };
    using iterator = const_iterator;

    Map() = default;
    Map(std::initializer_list<Entry> entries);
    // Copies share the key list.
    Map(const Map &other) = default;
    Map(Map &&other) noexcept = default;
    Map &operator=(const Map &other) = default;
    Map &operator=(Map &&other) noexcept = default;
    ~Map() = default;

    qsizetype size() const { return qsizetype(_values.size()); }
    bool isEmpty() const { return _values.empty(); }
    const_iterator begin() const { return {_keys ? _keys->list.data() : nullptr, _values.data()}; }
    const_iterator end() const { return begin() + difference_type(_values.size()); }
    const Value &keyAt(qsizetype i) const { return _keys->list[std::size_t(i)]; }
    const Value &valueAt(qsizetype i) const { return _values[std::size_t(i)]; }
    Value &valueAt(qsizetype i) { return _values[std::size_t(i)]; }

    bool contains(const Value &key) const { return indexOf(key) >= 0; }
    qsizetype indexOf(const Value &key) const { return _keys ? _keys->indexOf(key) : -1; } // -1 when absent
    const Value &value(const Value &key) const;                                            // null when absent
    const Value *find(const Value &key) const;
    Value *find(const Value &key);
    Value &operator[](const Value &key); // inserts null at the end when absent
    void insert(Value key, Value value);
    // insert(readKey(), readValue()) with the value read only after its key, and each moved once.
    template <typename ReadKey, typename ReadValue> void insertRead(ReadKey &&readKey, ReadValue &&readValue)
    {
        Value key = readKey();
        const qsizetype i = indexOf(key);
        if (i >= 0) {
            _values[std::size_t(i)] = readValue();
            return;
        }
        _values.push_back(readValue());
        try {
            appendKey(std::move(key));
        } catch (...) {
            _values.pop_back();
            throw;
        }
    }
    bool remove(const Value &key);
    void clear();
    void reserve(qsizetype n);
    std::vector<Value> keys() const;
    // Whether both maps hold one key list (not merely equal keys).
    bool sharesKeysWith(const Map &other) const { return _keys && _keys == other._keys; }

    // Order-independent: equal when both hold the same keys with equal values.
    friend bool operator==(const Map &a, const Map &b);

private:
    using difference_type = std::ptrdiff_t;
    MapKeys &ownKeys();             // the key list, copied first when another map holds it too
    void appendKey(Value key);      // for the value just appended
    std::shared_ptr<MapKeys> _keys; // null until the first key
    std::vector<Value> _values;
};

// Gives maps of one shape one key list: the first map of a shape lends its list to the later ones. For
// one decoding run on one thread; the lists it hands out are safe to share across threads. Maps whose
// keys are all texts and integers are shared (other keys, such as -0.0 and 0.0, can be equal and still
// be written apart).
class Value::Map::Shapes {
public:
    Shapes();
    ~Shapes();
    Shapes(const Shapes &) = delete;
    Shapes &operator=(const Shapes &) = delete;

    // A map of `entries` entries, read as insertRead reads them (each key before its value, a later
    // duplicate replacing the earlier value), with the key list of its shape.
    template <typename ReadKey, typename ReadValue>
    Map read(std::size_t entries, ReadKey &&readKey, ReadValue &&readValue)
    {
        if (entries > kWalkedUpTo) {
            Map map;
            map.reserve(qsizetype(entries));
            for (std::size_t i = 0; i < entries; ++i)
                map.insertRead(readKey, readValue);
            share(map);
            return map;
        }
        Walk walk = start(entries);
        for (std::size_t i = 0; i < entries; ++i) {
            const qsizetype at = step(walk, readKey());
            if (at < 0)
                walk.map._values.push_back(readValue());
            else
                walk.map._values[std::size_t(at)] = readValue();
        }
        return finish(walk);
    }
    // read() for a map decoded from its stored bytes. encodedKey() gives the stored bytes of the next key
    // when it is a text (empty otherwise): a key whose bytes are those of the key met at the same place
    // of an earlier map of this run is that key, and is passed with skip(bytes) instead of decoded.
    template <typename EncodedKey, typename Skip, typename ReadKey, typename ReadValue>
    Map readEncoded(std::size_t entries, EncodedKey &&encodedKey, Skip &&skip, ReadKey &&readKey, ReadValue &&readValue)
    {
        if (entries > kWalkedUpTo)
            return read(entries, readKey, readValue);
        Walk walk = start(entries);
        for (std::size_t i = 0; i < entries; ++i) {
            qsizetype at = -1;
            const std::string_view bytes = walk.inTree ? encodedKey() : std::string_view();
            if (bytes.empty()) {
                at = step(walk, readKey());
            } else if (Node *child = childWithBytes(walk.node, bytes)) {
                skip(bytes.size());
                walk.node = child;
            } else {
                at = step(walk, readKey());
                noteBytes(walk, at, bytes);
            }
            if (at < 0)
                walk.map._values.push_back(readValue());
            else
                walk.map._values[std::size_t(at)] = readValue();
        }
        return finish(walk);
    }
    // Gives map the list of an earlier map of the same keys, or keeps its list for later ones.
    void share(Map &map);
    // Value::fromJson, with the maps of one shape sharing one key list and short texts shared, as
    // values read from a box are: for reading many records that stay in memory.
    Value readJson(const nlohmann::ordered_json &json);

private:
    // Maps up to this size are read along a tree of the key sequences met so far, without a key list of
    // their own; larger ones are read whole and then looked up by their keys.
    static constexpr std::size_t kWalkedUpTo = 64;
    struct Node;
    struct Table;
    struct Walk {
        Node *node;
        Map map;            // its values; its keys only once the walk has left the tree
        bool inTree = true; // false after a key that is not shared
    };
    Table &table();
    Walk start(std::size_t entries);
    qsizetype step(Walk &walk, Value key); // where the key's value goes: -1 appends it
    // The child of node whose key was decoded from bytes, if any.
    static Node *childWithBytes(const Node *node, std::string_view bytes);
    // After step() gave at for a key decoded from bytes: the key's node remembers them.
    static void noteBytes(Walk &walk, qsizetype at, std::string_view bytes);
    Map finish(Walk &walk);
    std::unique_ptr<Table> _table;
};

inline qint64 Value::toInt() const
{
    if (auto p = std::get_if<qint64>(&_d))
        return *p;
    throwWrongType("int");
}

inline double Value::toDouble() const
{
    if (auto p = std::get_if<double>(&_d))
        return *p;
    if (auto p = std::get_if<qint64>(&_d))
        return double(*p);
    throwWrongType("double");
}

inline bool Value::toBool() const
{
    if (auto p = std::get_if<bool>(&_d))
        return *p;
    throwWrongType("bool");
}

inline const QString &Value::toString() const
{
    if (auto p = std::get_if<QString>(&_d))
        return *p;
    throwWrongType("String");
}

inline const Value::List &Value::toList() const
{
    if (auto p = std::get_if<std::shared_ptr<List>>(&_d))
        return **p;
    throwWrongType("List");
}

inline const Value::Map &Value::toMap() const
{
    if (auto p = std::get_if<std::shared_ptr<Map>>(&_d))
        return **p;
    throwWrongType("Map");
}

// A text of a decoded value that is kept after the value is let go: decoded texts share buffers, so it is
// copied out of its buffer and keeps none of the value's other texts in memory. Other texts come back as
// they are.
QString textApart(const QString &text);

} // namespace kovra

template <> struct std::hash<kovra::Value> {
    std::size_t operator()(const kovra::Value &v) const { return v.hash(); }
};
