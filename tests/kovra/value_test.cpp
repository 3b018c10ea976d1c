/*
 * Checks what a Value promises: which kind a C++ value becomes, when two values are equal, what
 * access by key reads, creates or refuses, and how values become JSON and come back. Equality is
 * strict about kinds while some reads convert, so the two are tested apart. JSON has fewer kinds
 * than Value, so the later tests pin down what changes on the way out and which values are
 * refused. The tests share two small object types and no state.
 */
#include "kovra/util/errors.h"
#include "kovra/util/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kovra;

namespace {

struct Thing : Object {
    int n = 0;
};
struct Other : Object {};

TEST(Value, KindsAreKeptApart)
{
    EXPECT_TRUE(Value(3).isInt());
    EXPECT_TRUE(Value(qint64(1) << 40).isInt());
    EXPECT_TRUE(Value(3.0).isDouble());
    EXPECT_TRUE(Value(true).isBool());
    EXPECT_TRUE(Value("x").isString());
    EXPECT_TRUE(Value(std::string("x")).isString());
    EXPECT_TRUE(Value(QByteArray("x")).isBytes());
    EXPECT_TRUE(Value().isNull());
    EXPECT_TRUE(Value(nullptr).isNull());
    EXPECT_FALSE(Value(3) == Value(3.0));
    EXPECT_EQ(Value(3).toDouble(), 3.0);
    EXPECT_EQ(Value(Value::IntList{1, 2}).type(), Value::Type::IntList);
    EXPECT_FALSE(Value(Value::IntList{1, 2}) == Value(Value::List{1, 2}));
    // 2^64-1 is above the signed 64-bit ceiling of 2^63-1; it is refused rather than wrapped to
    // -1.
    EXPECT_THROW(Value(std::numeric_limits<quint64>::max()), RangeError);
}

TEST(Value, TypedAccessorsNameBothKinds)
{
    try {
        (void)Value("abc").toInt();
        FAIL();
    } catch (const TypeError &e) {
        EXPECT_STREQ(e.what(), "Expected a value of type int, but it is of type String.");
    }
    auto thing = std::make_shared<Thing>();
    Value v(thing);
    EXPECT_EQ(v.typeName(), "Thing");
    EXPECT_EQ(v.as<Thing>(), thing);
    EXPECT_THROW(v.as<Other>(), TypeError);
    EXPECT_TRUE(v == Value(thing));
    // Objects compare by identity: both Things hold n = 0, yet they are separate objects.
    EXPECT_FALSE(v == Value(std::make_shared<Thing>()));
}

TEST(Value, MapKeepsInsertionOrderAndAnyKeys)
{
    Value::Map m{{"b", 1}, {"a", 2}, {3, "int key"}, {Value(), "null key"}};
    m["a"] = 20; // replaced in place
    m.insert("c", 4);
    ASSERT_EQ(m.size(), 5);
    EXPECT_EQ(m.keyAt(0), Value("b"));
    EXPECT_EQ(m.keyAt(1), Value("a"));
    EXPECT_EQ(m.valueAt(1), Value(20));
    EXPECT_EQ(m.value(3), Value("int key"));
    EXPECT_EQ(m.value(Value()), Value("null key"));
    EXPECT_TRUE(m.value("missing").isNull());
    EXPECT_TRUE(m.remove("b"));
    EXPECT_EQ(m.keyAt(0), Value("a"));

    // Large maps switch to a hash index; order and replacement must not change.
    Value::Map big;
    for (int i = 0; i < 100; ++i)
        big.insert(QString::number(i), i);
    big.insert("50", -1);
    EXPECT_EQ(big.size(), 100);
    EXPECT_EQ(big.value("50"), Value(-1));
    EXPECT_EQ(big.keyAt(50), Value("50"));
    // Every later entry moves down one place, so "99" goes from position 99 to 98 and the lookup
    // must follow it there.
    EXPECT_TRUE(big.remove("0"));
    EXPECT_EQ(big.value("99"), Value(99));
    EXPECT_EQ(big.keyAt(0), Value("1"));
}

TEST(Value, StringKeyAccessOnValues)
{
    Value v;
    // Writing through a key turns a null value into a map, and asList() below turns the new null
    // entry into a list.
    v["name"] = "Acme";
    v["workers"].asList().push_back(Value::Map{{"name", "Ali"}});
    EXPECT_EQ(v.value("name").toString(), "Acme");
    EXPECT_EQ(v["workers"].at(0).value("name"), Value("Ali"));
    EXPECT_TRUE(v.value("nothing").isNull());
    // Reading a key of a non-map yields null, while the writable form throws: an int has no entry
    // to hand out.
    EXPECT_TRUE(Value(5).value("x").isNull());
    EXPECT_THROW(Value(5)["x"], TypeError);
}

TEST(Value, CopiesAreIndependent)
{
    Value a = Value::Map{{"k", Value::List{1, 2}}};
    Value b = a;
    b["k"].asList().push_back(3);
    EXPECT_EQ(a.value("k").size(), 2);
    EXPECT_EQ(b.value("k").size(), 3);
    EXPECT_FALSE(a == b);
}

TEST(Value, MapEqualityIgnoresOrderButNotKinds)
{
    EXPECT_TRUE(Value(Value::Map{{"a", 1}, {"b", 2}}) == Value(Value::Map{{"b", 2}, {"a", 1}}));
    EXPECT_FALSE(Value(Value::Map{{"a", 1}}) == Value(Value::Map{{"a", 1.0}}));
    EXPECT_FALSE(Value(Value::Map{{1, 1}}) == Value(Value::Map{{"1", 1}}));
}

TEST(Value, DateTimeIsoText)
{
    // TZ is Asia/Riyadh (+03:00) in tests.
    const qint64 ms = 1773558000123; // 2026-03-15T07:00:00.123Z
    EXPECT_EQ(DateTime::fromMilliseconds(ms, true).toIso8601(), "2026-03-15T07:00:00.123Z");
    EXPECT_EQ(DateTime::fromMilliseconds(ms, false).toIso8601(), "2026-03-15T10:00:00.123");
    // The constructor counts microseconds, so ms * 1000 + 456 needs six decimals; whole
    // milliseconds print three.
    EXPECT_EQ(DateTime(ms * 1000 + 456, true).toIso8601(), "2026-03-15T07:00:00.123456Z");
    // One microsecond before the epoch belongs to the last second of 1969; rounding toward zero
    // would land in 1970.
    EXPECT_EQ(DateTime(-1, true).toIso8601(), "1969-12-31T23:59:59.999999Z");
    EXPECT_FALSE(DateTime(5, true) == DateTime(5, false));
}

TEST(Value, BigIntParsing)
{
    EXPECT_EQ(BigInt::parse(u"-000123").toString(), "-123");
    EXPECT_EQ(BigInt::parse(u"-0").toString(), "0");
    EXPECT_THROW(BigInt::parse(u"12a"), FormatError);
    EXPECT_THROW(BigInt::parse(u"-"), FormatError);
    EXPECT_EQ(BigInt::parse(u"99999999999999999999999").toInt64(), std::nullopt);
}

TEST(ValueJson, RoundTripKeepsOrderAndNumberKinds)
{
    const std::string text = R"({"z":1,"a":3.0,"m":[true,null,"نص",{"k":-2}],"big":18446744073709551615,"neg":-5})";
    const Value v = Value::fromJsonText(text);
    EXPECT_TRUE(v.value("z").isInt());
    EXPECT_TRUE(v.value("a").isDouble());
    EXPECT_EQ(v.value("m").at(2).toString(), QString::fromUtf8("نص"));
    EXPECT_EQ(v.value("big").toBigInt().toString(), "18446744073709551615");
    EXPECT_EQ(v.toMap().keyAt(0), Value("z"));
    // 2^64-1 fits no int, so it is read as a BigInt and written back as quoted text; the other
    // members return unchanged.
    EXPECT_EQ(v.toJsonText(), R"({"z":1,"a":3.0,"m":[true,null,"نص",{"k":-2}],"big":"18446744073709551615","neg":-5})");
}

TEST(ValueJson, OtherKinds)
{
    Value::Map m{{1, QByteArray("hi")},
                 {"when", DateTime::fromMilliseconds(0, true)},
                 {"nan", std::nan("")},
                 {"ints", Value::IntList{1, 2}}};
    // An int key becomes its decimal text, bytes become base64 ("hi" is "aGk="), and NaN, which
    // JSON cannot express, becomes null.
    EXPECT_EQ(Value(m).toJsonText(), R"({"1":"aGk=","when":"1970-01-01T00:00:00.000Z","nan":null,"ints":[1,2]})");
    EXPECT_THROW(Value(Value::Map{{true, 1}}).toJson(), TypeError);
    EXPECT_THROW(Value(std::make_shared<Thing>()).toJson(), TypeError);
}

// The compact text is written directly; it must be byte for byte what the JSON tree dumps, since stored
// queue entries are compared as text.
TEST(ValueJson, CompactTextIsTheTreesDump)
{
    Value::Map nested;
    nested.insert("k", Value::List{Value(-2), Value(), Value(QStringLiteral("a\"b\\c"))});
    QString controls;
    for (char16_t c = 0; c < 0x21; ++c)
        controls.append(QChar(c));
    controls.append(QChar(0x7F));
    // Chosen for spots where two writers could drift apart: number formats, escapes, a surrogate
    // with no UTF-8 form, empty containers, and the keys 1 and "1", which both become the JSON
    // name "1".
    const Value cases[] = {
        Value(),
        Value(true),
        Value(std::numeric_limits<qint64>::min()),
        Value(0.1),
        Value(1e300),
        Value(-0.0),
        Value(3.0),
        Value(QString()),
        Value(controls),
        Value(QStringLiteral("نص عربي 😀 </script>")),
        Value(QString(QChar(0xD800))), // a lone surrogate
        Value(Value::IntList{}),
        Value(Value::DoubleList{1.5, std::nan("")}),
        Value(Value::BoolList{true, false}),
        Value(Value::StringList{"x", "ي\n"}),
        Value(Value::List{}),
        Value(Value::Map{}),
        Value(Value::Map{{"z", 1}, {"a", nested}, {"", Value::Map{{"x", Value::List{Value(Value::Map{})}}}}}),
        Value(Value::Map{{1, "one"}, {"1", "text one"}, {"b", QByteArray("hi")}}),
        Value(DateTime::fromMilliseconds(86'400'123, true)),
        Value(BigInt::parse(u"-99999999999999999999999")),
        Value(BigInt::parse(u"42")),
    };
    for (const Value &v : cases) {
        SCOPED_TRACE(v.toJson().dump());
        EXPECT_EQ(v.toJsonText(), v.toJson().dump());
    }
    EXPECT_THROW(Value(Value::List{Value(std::make_shared<Thing>())}).toJsonText(), TypeError);
}

TEST(ValueJson, BadInputIsAFormatError)
{
    // In turn: an unclosed object, a trailing comma, a lead byte without its continuation inside a
    // string, a cut literal.
    for (const char *bad : {"{", "[1,]", "\"\xC3\x28\"", "nul"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Value::fromJsonText(bad), FormatError);
    }
    // The brackets balance, so this is well-formed JSON refused for its depth alone.
    std::string deep(5000, '[');
    deep += std::string(5000, ']');
    EXPECT_THROW(Value::fromJsonText(deep), FormatError);
}

} // namespace
