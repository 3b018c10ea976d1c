// Texts of a decoded list or map share one buffer: each must live as long as any holder of it, change
// without touching its neighbours, and read exactly as written, whatever the script or size.
#include "kovra_fixture.h"

#include "kovra/binary/binary_reader.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/binary/text_block.h"
#include "kovra/registry/type_registry.h"
#include "kovra/util/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kovra;
using kovra::test::encodeBuiltIn;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes from bytes that are overwritten at once, so nothing decoded may still point at them.
Value decodeAndWipe(Bytes bytes)
{
    TypeRegistryImpl registry;
    BinaryReaderImpl r(bytes.data(), bytes.size(), registry);
    Value v = r.read();
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    return v;
}

// Texts no record repeats: too long to be kept, or seen once only.
QString unique(const char *utf8, int i)
{
    return QString::fromUtf8(utf8) + QString::number(i) + QStringLiteral("-7f3a9c2e1d5b4a60");
}

Value::Map worker(int i)
{
    return Value::Map{{"name", unique("عبدالرحمن بن سعيد القحطاني ", i)},
                      {"iqama", QStringLiteral("2%1").arg(413370000 + i)},
                      {"note", unique("emoji 😀 and ✓ ", i)},
                      {"empty", ""},
                      {"documents", Value::List{Value::Map{{"number", unique("P", i)}, {"expiry", Value()}}}},
                      {"tags", QStringList{unique("أ", i), unique("b", i)}}};
}

bool sharesBuffer(QString a, QString b) // copies share their original's buffer
{
    return a.data_ptr().d_ptr() && a.data_ptr().d_ptr() == b.data_ptr().d_ptr();
}

TEST(TextBlock, TextsOutliveEverythingElseAndReadAsWritten)
{
    Value::List workers;
    for (int i = 0; i < 5; ++i)
        workers.emplace_back(worker(i));
    const Value written(workers);

    Value decoded = decodeAndWipe(encodeBuiltIn(written));
    ASSERT_EQ(decoded, written);
    const Value::Map first = decoded.toList().front().toMap();
    EXPECT_TRUE(sharesBuffer(first.value("name").toString(), first.value("iqama").toString()))
        << "neighbouring texts share a buffer";

    // Keep single texts, a copied map and a moved list; drop the rest.
    QString name = first.value("name").toString();
    QString iqama = decoded.toList()[3].toMap().value("iqama").toString();
    Value::Map copied = decoded.toList()[2].toMap();
    Value::List moved = std::move(decoded.asList());
    decoded = Value();
    Value tags = moved[4].toMap().value("tags");
    moved.clear();

    EXPECT_EQ(name, worker(0).value("name").toString());
    EXPECT_EQ(iqama, worker(3).value("iqama").toString());
    EXPECT_EQ(Value(copied), Value(worker(2)));
    EXPECT_EQ(tags, worker(4).value("tags"));
    for (const QString &text : {name, iqama, copied.value("note").toString()})
        EXPECT_EQ(text.utf16()[text.size()], 0) << "texts end in a terminator";
}

TEST(TextBlock, ChangingATextLeavesItsNeighboursAlone)
{
    const Value written(Value::List{worker(10), worker(11)});
    struct Change {
        const char *what;
        void (*apply)(QString &);
    };
    const Change changes[] = {
        {"append", [](QString &s) { s.append(QStringLiteral(" — appended text that is longer than the rest")); }},
        {"prepend", [](QString &s) { s.prepend(QString::fromUtf8("قبل ")); }},
        {"write in place", [](QString &s) { s[0] = u'X'; }},
        {"resize", [](QString &s) { s.resize(s.size() + 40, u'z'); }},
        {"squeeze",
         [](QString &s) {
             s.chop(2);
             s.squeeze();
         }},
        {"clear and refill",
         [](QString &s) {
             s.clear();
             s += QStringLiteral("new");
         }},
    };
    for (const Change &change : changes) {
        for (bool alone : {false, true}) {
            SCOPED_TRACE(testing::Message() << change.what << (alone ? ", last holder" : ", neighbours alive"));
            Value decoded = decodeAndWipe(encodeBuiltIn(written));
            // A text in the middle of the buffer, then every other holder dropped (or not).
            QString target = decoded.toList()[0].toMap().value("note").toString();
            const QString expectedBefore = target;
            Value neighbours = alone ? Value() : decoded;
            decoded = Value();
            QString expected = expectedBefore;
            expected.detach();
            change.apply(expected);
            change.apply(target);
            EXPECT_EQ(target, expected);
            EXPECT_EQ(target.utf16()[target.size()], 0);
            if (!alone)
                EXPECT_EQ(neighbours, written);
        }
    }
}

// A copy that grows takes a buffer as large as its original's up to its own end: with one buffer for all
// of a large company's texts, each item a list made from a worker's name took up to that whole size.
TEST(TextBlock, AGrownCopyOfATextTakesLittleMoreThanItsOwnSize)
{
    Value::List workers;
    for (int i = 0; i < 2000; ++i)
        workers.emplace_back(worker(i));
    for (const bool fromJson : {false, true}) {
        SCOPED_TRACE(fromJson ? "read from JSON with shapes" : "read from a box");
        Value::Map::Shapes shapes;
        const auto json = Value(workers).toJson();
        const Value decoded = fromJson ? shapes.readJson(json) : decodeAndWipe(encodeBuiltIn(Value(workers)));
        ASSERT_EQ(decoded, fromJson ? Value::fromJson(json) : Value(workers));
        qsizetype worst = 0;
        for (const Value &w : decoded.toList()) {
            QString grown = w.toMap().value("name").toString();
            grown += QStringLiteral(" - جواز سفر");
            worst = std::max(worst, grown.capacity() - grown.size());
        }
        EXPECT_LE(worst, qsizetype(2 * TextBlock::kBufferUnits));
    }
}

TEST(TextBlock, LargeValuesAndMixedKinds)
{
    // A large list of distinct texts, one very long text, a record-free map holding a date (read text
    // by text), and texts of every script size side by side.
    Value::List many;
    for (int i = 0; i < 100000; ++i)
        many.emplace_back(QStringLiteral("w%1").arg(i * 7919));
    const QString longText = QString::fromUtf8("نص طويل جدا ").repeated(60000);
    const std::vector<Value> cases = {
        Value(many),
        Value(Value::List{longText, unique("x", 1), longText}),
        Value(Value::Map{{"when", DateTime::fromMilliseconds(1700000000000, true)}, {"who", unique("م", 2)}}),
        Value(Value::Map{{1, unique("ascii", 3)}, {2, unique("عربي", 4)}, {3, unique("€ ✓", 5)}, {4, unique("𝄞😀", 6)}}),
        Value(QStringList{unique("a", 7), QString(), unique("ب", 8)}),
    };
    for (const Value &v : cases)
        EXPECT_EQ(decodeAndWipe(encodeBuiltIn(v)), v);
}

TEST(TextBlock, DamageInsideABlockIsRefusedAndLeaksNothing)
{
    Bytes bytes = encodeBuiltIn(Value(Value::List{unique("ok", 1), unique("bad", 2), unique("after", 3)}));
    // The second text's first byte becomes a stray continuation byte.
    const QByteArray second = unique("bad", 2).toUtf8();
    const auto at = std::search(bytes.begin(), bytes.end(), second.begin(), second.end());
    ASSERT_NE(at, bytes.end());
    *at = 0x80;
    TypeRegistryImpl registry;
    BinaryReaderImpl r(bytes.data(), bytes.size(), registry);
    EXPECT_THROW(r.read(), FormatError);
}

// A large pull reads its rows' lists from JSON: read with shapes, a list's texts share one buffer as a
// decoded one's do, outlive the JSON they came from, and read exactly as the plain reading gives them.
TEST(TextBlock, JsonReadWithShapesKeepsTheTextsOfAValueInOneBuffer)
{
    Value::List workers;
    for (int i = 20; i < 25; ++i)
        workers.emplace_back(worker(i));
    const Value written(workers);
    auto json = std::make_unique<nlohmann::ordered_json>(written.toJson());
    (*json)[0]["none"] = nlohmann::ordered_json::array();
    (*json)[1]["none"] = nlohmann::ordered_json::array();
    (*json)[2]["nothing"] = nlohmann::ordered_json::object();
    const Value plain = Value::fromJson(*json);

    Value::Map::Shapes shapes;
    Value read = shapes.readJson(*json);
    json.reset(); // nothing read may point into the JSON
    ASSERT_EQ(read, plain);
    const Value::List &list = read.toList();
    EXPECT_TRUE(
        sharesBuffer(list.front().toMap().value("name").toString(), list.front().toMap().value("iqama").toString()))
        << "neighbouring texts share a buffer";
    for (const Value &w : list) {
        const QString name = w.toMap().value("name").toString();
        EXPECT_EQ(name.utf16()[name.size()], 0) << "texts end in a terminator";
    }

    // A change to one map's text or empty list reaches no other map.
    Value::Map first = list[0].toMap();
    first["name"] = QStringLiteral("changed");
    first.find("none")->asList().push_back(1);
    EXPECT_EQ(list[0].toMap().value("none"), Value(Value::List{}));
    EXPECT_EQ(list[1].toMap().value("none"), Value(Value::List{}));
    EXPECT_EQ(list[0].toMap().value("name"), worker(20).value("name"));
    Value::Map third = list[2].toMap();
    third.find("nothing")->asMap().insert("x", 1);
    EXPECT_EQ(list[2].toMap().value("nothing"), Value(Value::Map{}));

    // Texts of one map kept after everything else is dropped.
    const QString note = list[3].toMap().value("note").toString();
    read = Value();
    EXPECT_EQ(note, worker(23).value("note").toString());
}

TEST(TextBlock, JsonReadWithShapesReadsOddTextsAsThePlainReading)
{
    using Json = nlohmann::ordered_json;
    const QString longText = QString::fromUtf8("نص طويل جدا ").repeated(20000);
    const Json cases[] = {
        Json::array({std::string("ok"), std::string("ab\xff\xfe"), unique("after", 1).toStdString()}), // malformed
        Json::array({std::string("a\0b", 3), std::string(), longText.toStdString()}),
        Json::object({{"k", "v"}, {"k2", Json::array({Json::object(), Json::array(), "short", "short", "short"})}}),
        Json(unique("a lone text ", 2).toStdString()),
        Json::array(),
    };
    for (const Json &json : cases) {
        SCOPED_TRACE(json.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 80));
        Value::Map::Shapes shapes;
        EXPECT_EQ(shapes.readJson(json), Value::fromJson(json));
    }
}

} // namespace
