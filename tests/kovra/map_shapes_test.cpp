// Maps of one shape sharing one key list: on decoding, through changes, and in what is written.
#include "kovra_fixture.h"

#include "kovra/registry/type_registry.h"

#include <functional>

using namespace kovra;
using namespace kovra::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes one value with a registry and a reader made for this call alone. Maps can share keys
// only when they are met by one reader, so maps to be compared for sharing go into one list and
// through one call.
Value decode(const Bytes &bytes)
{
    TypeRegistryImpl reg;
    BinaryReaderImpl r(bytes.data(), bytes.size(), reg);
    return r.read();
}

// The order of the entries matters here: name, age, docs is the shape that the tests compare
// against, and keys() is checked in this order.
Value::Map worker(const QString &name, int age)
{
    return Value::Map{{"name", name}, {"age", age}, {"docs", Value::List{}}};
}

// Three workers of one shape, one with the same keys in another order, one with another key.
Value::List decodedWorkers()
{
    // The tests pick these maps by position: 0 to 2 have the same keys in the same order, 3 starts
    // with "age", and 4 has "phone" where the others have "docs".
    Value::List list{worker("Ali", 30), worker("Sara", 41), worker("Omar", 25),
                     Value::Map{{"age", 50}, {"name", "Huda"}, {"docs", Value::List{}}},
                     Value::Map{{"name", "Zaid"}, {"age", 33}, {"phone", "0500"}}};
    // The round trip through bytes is what brings the sharing about. The five maps are built
    // separately, and the reader gives those of equal shape one key list.
    return decode(encodeBuiltIn(Value(std::move(list)))).toList();
}

TEST(MapShapes, DecodedMapsOfOneShapeShareTheirKeys)
{
    const Value::List list = decodedWorkers();
    const Value::Map &ali = list[0].toMap();
    EXPECT_TRUE(ali.sharesKeysWith(list[1].toMap()));
    EXPECT_TRUE(ali.sharesKeysWith(list[2].toMap()));
    EXPECT_FALSE(ali.sharesKeysWith(list[3].toMap())) << "another key order is another shape";
    EXPECT_FALSE(ali.sharesKeysWith(list[4].toMap()));
    // Sharing keys must not mix up values: the second map still answers with its own name, and the
    // two maps of other shapes keep their own order and keys.
    EXPECT_EQ(list[1].toMap().value("name"), Value("Sara"));
    EXPECT_EQ(list[3].toMap().keyAt(0), Value("age"));
    EXPECT_EQ(list[4].toMap().value("phone"), Value("0500"));

    // Keys of another kind that compare unlike (1 and 1.0) are other shapes too.
    const Value::List numbered =
        decode(encodeBuiltIn(Value(Value::List{Value::Map{{1, "a"}}, Value::Map{{1.0, "b"}}, Value::Map{{1, "c"}}})))
            .toList();
    // If the reader matched these keys by numeric value, the second map would take over the key 1
    // and the lookup of 1.0 below would find nothing. The third map shows that another shape in
    // between does not stop the first and third from sharing.
    EXPECT_FALSE(numbered[0].toMap().sharesKeysWith(numbered[1].toMap()));
    EXPECT_TRUE(numbered[0].toMap().sharesKeysWith(numbered[2].toMap()));
    EXPECT_TRUE(numbered[1].toMap().value(1).isNull());
    EXPECT_EQ(numbered[1].toMap().value(1.0), Value("b"));
}

// Maps as stored bytes, to hold what a map in memory cannot: a key given twice.
Bytes textKey(char k)
{
    // A type byte, a four-byte length with the low byte first, then the text. The length is fixed
    // at 1, so k has to be a character that takes a single byte.
    return {4, 1, 0, 0, 0, std::uint8_t(k)};
}
const Bytes kDoubleOne = {2, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}; // the key 1.0
// Writes the entries just as given, without merging repeated keys. The count is that of the
// entries, so a, b, a is announced as three although the decoded map has two keys. Only the low
// byte of the count is filled, which limits a map to 255 entries.
Bytes mapOf(std::vector<std::pair<Bytes, bool>> entries)
{
    Bytes out = {11, std::uint8_t(entries.size()), 0, 0, 0};
    for (const auto &[key, value] : entries) {
        out.insert(out.end(), key.begin(), key.end());
        out.insert(out.end(), {3, std::uint8_t(value)});
    }
    return out;
}

TEST(MapShapes, RepeatedAndUnsharedKeysReadAsBefore)
{
    // The map read before each case, so that the reader already knows the shape a, b when it meets
    // the second map.
    const Bytes first = mapOf({{textKey('a'), true}, {textKey('b'), false}});
    // A repeated key keeps its first place and takes its last value: a=false, b=false, a=true
    // reads as keys a, b with values true, false. The repeat leaves no trace in the shape, so that
    // map still shares with the first one. A map that stops after "a" has a shape of its own,
    // though its only key matches.
    const struct {
        const char *what;
        Bytes map;
        std::vector<Value> keys;
        std::vector<Value> values;
        bool sharesWithFirst;
    } cases[] = {
        {"same shape", mapOf({{textKey('a'), false}, {textKey('b'), true}}), {"a", "b"}, {false, true}, true},
        {"a key given again",
         mapOf({{textKey('a'), false}, {textKey('b'), false}, {textKey('a'), true}}),
         {"a", "b"},
         {true, false},
         true},
        {"a key given again at once",
         mapOf({{textKey('a'), false}, {textKey('a'), true}, {textKey('b'), true}}),
         {"a", "b"},
         {true, true},
         true},
        {"shorter", mapOf({{textKey('a'), true}}), {"a"}, {true}, false},
        {"a decimal key", mapOf({{textKey('a'), true}, {kDoubleOne, false}}), {"a", 1.0}, {true, false}, false},
        {"a decimal key given again",
         mapOf({{textKey('a'), true},
                {kDoubleOne, false},
                {textKey('b'), true},
                {kDoubleOne, true},
                {textKey('a'), false}}),
         {"a", 1.0, "b"},
         {false, true, true},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A list of two, written by hand: the known map, then the map of the case. Value::Map
        // could not be used to build the second one, since it would merge the repeated key before
        // writing.
        Bytes list = {10, 2, 0, 0, 0};
        list.insert(list.end(), first.begin(), first.end());
        list.insert(list.end(), c.map.begin(), c.map.end());
        const Value::List read = decode(list).toList();
        const Value::Map &m = read[1].toMap();
        EXPECT_EQ(m.keys(), c.keys);
        std::vector<Value> values;
        for (const auto &[k, v] : m)
            values.push_back(v);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(m.sharesKeysWith(read[0].toMap()), c.sharesWithFirst);
        // Reading the second map, even one that repeats or adds keys, must leave the keys and
        // values of the first as they were.
        EXPECT_EQ(read[0].toMap(), (Value::Map{{"a", true}, {"b", false}}));
    }
}

// A key whose stored bytes are those of the key met at its place before is taken without decoding it:
// keys of every form still read as written, one changed byte is another key, and bad bytes are refused.
TEST(MapShapes, KeysTakenByTheirBytesReadAsWritten)
{
    const QString longKey = QStringLiteral("a key longer than any kept text, with some more");
    const struct {
        const char *what;
        std::vector<Value> keys;
    } cases[] = {
        {"short texts", {"name", "iqama", "expiry"}},
        {"Arabic", {QStringLiteral("الاسم"), QStringLiteral("رقم الإقامة")}},
        {"an empty key", {"", "a"}},
        {"a long key", {longKey, "b"}},
        {"texts and numbers", {"a", 7, "b", 9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Value::List written;
        // Three maps with the same keys but different values: i * 10 + k gives the second key of
        // the third map 21, so a value taken from the wrong map or place would show.
        for (int i = 0; i < 3; ++i) {
            Value::Map m;
            for (std::size_t k = 0; k < c.keys.size(); ++k)
                m.insert(c.keys[k], i * 10 + int(k));
            written.emplace_back(std::move(m));
        }
        // The last key once more, with its last letter changed where it is a text (same byte count).
        Value::Map other;
        // Flipping the lowest bit turns "expiry" into "expirx" and "b" into "c", so length and
        // earlier bytes agree and only the last byte tells the keys apart. back() needs at least
        // one character, which is why the empty key is not the last of its case.
        for (std::size_t k = 0; k < c.keys.size(); ++k) {
            Value key = c.keys[k];
            if (k + 1 == c.keys.size() && key.isString()) {
                const QString text = key.toString();
                key = text.chopped(1) + QChar(text.back().unicode() ^ 1);
            }
            other.insert(key, int(k));
        }
        written.emplace_back(other);
        const Value::List read = decode(encodeBuiltIn(Value(written))).toList();
        // The loop and the fixed positions after it index both lists, so a wrong size has to end
        // the test here.
        ASSERT_EQ(read.size(), written.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].toMap().keys(), written[i].toMap().keys());
            EXPECT_EQ(read[i], written[i]);
        }
        EXPECT_TRUE(read[0].toMap().sharesKeysWith(read[2].toMap()));
        // The fourth map differs only where its last key was a text that could be changed. In the
        // case ending with the number 9 its keys are the same as before, and it has to share.
        EXPECT_EQ(read[0].toMap().sharesKeysWith(read[3].toMap()), !c.keys.back().isString());
    }

    // After a map whose key was read, the same place with bad bytes, or cut short, is refused.
    const Bytes first = mapOf({{textKey('a'), true}});
    // The same type and length as the key "a" before it, but with the byte 0xFF, which valid UTF-8
    // never contains. The next one announces nine bytes of key text and holds only one.
    const Bytes malformed = {11, 1, 0, 0, 0, 4, 1, 0, 0, 0, 0xFF, 3, 1};
    const Bytes cut = {11, 1, 0, 0, 0, 4, 9, 0, 0, 0, 'a'};
    for (const Bytes &second : {malformed, cut}) {
        Bytes list = {10, 2, 0, 0, 0};
        list.insert(list.end(), first.begin(), first.end());
        list.insert(list.end(), second.begin(), second.end());
        EXPECT_ANY_THROW(decode(list));
    }
}

TEST(MapShapes, ChangingKeysOfASharedMapLeavesTheOtherAsItWas)
{
    // The rule behind stillShared: a change to the list of keys gives the map its own list, while
    // a change to values alone keeps the shared one. Removing an absent key changes nothing and so
    // must not split the maps either.
    const struct {
        const char *what;
        std::function<void(Value::Map &)> change;
        std::vector<Value> keysAfter;
        bool stillShared;
    } cases[] = {
        {"insert", [](Value::Map &m) { m.insert("phone", "0555"); }, {"name", "age", "docs", "phone"}, false},
        {"insert through []", [](Value::Map &m) { m["phone"] = "0555"; }, {"name", "age", "docs", "phone"}, false},
        {"remove first", [](Value::Map &m) { EXPECT_TRUE(m.remove("name")); }, {"age", "docs"}, false},
        {"remove last", [](Value::Map &m) { EXPECT_TRUE(m.remove("docs")); }, {"name", "age"}, false},
        {"remove absent", [](Value::Map &m) { EXPECT_FALSE(m.remove("phone")); }, {"name", "age", "docs"}, true},
        {"clear", [](Value::Map &m) { m.clear(); }, {}, false},
        {"replace a value", [](Value::Map &m) { m.insert("age", 31); }, {"name", "age", "docs"}, true},
        {"replace through []", [](Value::Map &m) { m["name"] = "Ali Hassan"; }, {"name", "age", "docs"}, true},
        {"change in place",
         [](Value::Map &m) { m.find("docs")->asList().push_back("iqama"); },
         {"name", "age", "docs"},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Value::List list = decodedWorkers();
        // The copy shares its keys with the map it came from and with the other decoded workers,
        // so the change starts on a list with several holders.
        Value::Map changed = list[0].toMap();
        const Value::Map &other = list[1].toMap();
        c.change(changed);
        EXPECT_EQ(changed.keys(), c.keysAfter);
        EXPECT_EQ(changed.sharesKeysWith(other), c.stillShared);
        EXPECT_EQ(other.keys(), (std::vector<Value>{"name", "age", "docs"}));
        EXPECT_EQ(other.value("name"), Value("Sara"));
        EXPECT_EQ(other.value("age"), Value(41));
        EXPECT_EQ(other.value("docs"), Value(Value::List{}));
        EXPECT_EQ(list[0].toMap().value("age"), Value(30)) << "the decoded map itself is untouched";
        EXPECT_FALSE(other.contains("phone"));
        // The changed map is a whole map of its own.
        for (const Value &k : c.keysAfter)
            EXPECT_TRUE(changed.contains(k)) << k.toJsonText();
        // One more insert after every change, also after clear(), where "later" lands at position
        // 0. It shows that the map can still grow and that the other map does not see it.
        changed.insert("later", 1);
        EXPECT_EQ(changed.keyAt(changed.size() - 1), Value("later"));
        EXPECT_FALSE(other.contains("later"));
    }
}

TEST(MapShapes, CopiesShareKeysUntilOneChangesThem)
{
    Value::Map a = worker("Ali", 30);
    // The insert of "phone" has to split the keys first. The later change of "age" then touches
    // only b, as a has its own values although it began with the same keys.
    Value::Map b = a;
    EXPECT_TRUE(a.sharesKeysWith(b));
    b.insert("phone", "0555");
    b.insert("age", 31);
    EXPECT_EQ(a.size(), 3);
    EXPECT_EQ(a.value("age"), Value(30));
    EXPECT_EQ(b.keys(), (std::vector<Value>{"name", "age", "docs", "phone"}));
    // The only holder changes its list in place and keeps going.
    Value::Map c = worker("Sara", 41);
    // No other map holds these keys. Removing "name" and inserting it again moves it to the end
    // instead of giving it back its first place.
    c.insert("phone", "1");
    EXPECT_TRUE(c.remove("name"));
    c.insert("name", "Sara");
    EXPECT_EQ(c.keys(), (std::vector<Value>{"age", "docs", "phone", "name"}));

    // Values copy on write as before: a change through one Value does not reach another.
    Value x(worker("Omar", 25));
    Value y = x;
    y["age"] = 26;
    y["extra"] = true;
    EXPECT_EQ(x.value("age"), Value(25));
    EXPECT_FALSE(x.contains("extra"));
}

TEST(MapShapes, EqualityAndHashIgnoreSharingAndOrder)
{
    const Value::List list = decodedWorkers();
    const Value::Map &ali = list[0].toMap();
    const Value::Map &huda = list[3].toMap(); // age, name, docs
    // Each pair is compared both ways round, so that neither side's order or sharing can decide
    // the result.
    const struct {
        const char *what;
        Value::Map a;
        Value::Map b;
        bool equal;
    } cases[] = {
        {"shared keys, same values", ali, decodedWorkers()[0].toMap(), true},
        {"shared keys, other values", ali, list[1].toMap(), false},
        {"shared and built", ali, worker("Ali", 30), true},
        {"other order", huda, Value::Map{{"name", "Huda"}, {"docs", Value::List{}}, {"age", 50}}, true},
        {"other order, other value", huda, Value::Map{{"name", "Huda"}, {"docs", Value::List{}}, {"age", 51}}, false},
        {"one key more", ali,
         [&] {
             // The added value is null, yet the entry counts: four entries are not equal to three,
             // even though looking up "x" in the smaller map gives null as well.
             Value::Map m = ali;
             m.insert("x", Value());
             return m;
         }(),
         false},
        {"same size, other key", ali, Value::Map{{"name", "Ali"}, {"age", 30}, {"doc", Value::List{}}}, false},
        {"empty and cleared", Value::Map{},
         [&] {
             Value::Map m = ali;
             m.clear();
             return m;
         }(),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        // Equal maps must have equal hashes whatever their key order. Hashes of unequal maps are
        // not compared, since they may coincide.
        if (c.equal) {
            EXPECT_EQ(Value(c.a).hash(), Value(c.b).hash());
        }
    }
}

TEST(MapShapes, LargeSharedMapsLookUpThroughTheirIndex)
{
    Value::Map big;
    for (int i = 0; i < 200; ++i)
        big.insert(QString::number(i), i);
    // The text "7" is at position 7 and the number 7 at position 200. They are two keys, so the
    // index has to tell kinds apart as well as contents.
    big.insert(7, "int key"); // keys of other kinds in the same index
    const Value::List list = decode(encodeBuiltIn(Value(Value::List{big, big}))).toList();
    Value::Map a = list[0].toMap();
    Value::Map b = list[1].toMap();
    // Without sharing, the changes below would not show that two maps with one index keep apart.
    ASSERT_TRUE(a.sharesKeysWith(b));
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(a.indexOf(QString::number(i)), i);
        ASSERT_EQ(b.value(QString::number(i)), Value(i));
    }
    EXPECT_EQ(a.value(7), Value("int key"));
    EXPECT_TRUE(a.value("7.0").isNull());
    EXPECT_EQ(a.indexOf("200"), -1);

    // Each side changes its keys: the index follows on each, the other never sees it.
    a.insert("200", 200);
    // Each removal moves the later keys down by one. After "0" and "100" are gone, "1" is at 0 and
    // "101" at 101 - 2 = 99, while a keeps "0" at 0 and has "200" at 201, after the number 7.
    EXPECT_TRUE(b.remove("0"));
    EXPECT_TRUE(b.remove("100"));
    EXPECT_EQ(a.indexOf("200"), 201);
    EXPECT_EQ(a.indexOf("0"), 0);
    EXPECT_EQ(b.indexOf("200"), -1);
    EXPECT_EQ(b.indexOf("1"), 0);
    EXPECT_EQ(b.indexOf("101"), 99);
    EXPECT_EQ(b.value(7), Value("int key"));
    EXPECT_FALSE(b.contains("100"));
    EXPECT_EQ(a.value("100"), Value(100));
    b.insert("0", "back");
    EXPECT_EQ(b.keyAt(b.size() - 1), Value("0"));
    EXPECT_EQ(b.value("0"), Value("back"));
    EXPECT_EQ(a.value("0"), Value(0));
}

TEST(MapShapes, IterationGivesKeysAndValuesInOrder)
{
    // A copy of the map, since the list it is taken from is gone at the end of this statement.
    const Value::Map m = decodedWorkers()[4].toMap();
    std::vector<Value> keys, values;
    for (const auto &[k, v] : m) {
        keys.push_back(k);
        values.push_back(v);
    }
    EXPECT_EQ(keys, (std::vector<Value>{"name", "age", "phone"}));
    EXPECT_EQ(values, (std::vector<Value>{"Zaid", 33, "0500"}));
    auto it = m.begin();
    EXPECT_EQ(it->first, Value("name"));
    EXPECT_EQ((it + 2)->second, Value("0500"));
    EXPECT_EQ(m.end() - m.begin(), 3);
    // Copying the range gives entries that own their key and value, so the iterators also have to
    // work with standard containers.
    const std::vector<Value::Map::Entry> copied(m.begin(), m.end());
    EXPECT_EQ(copied[1], (Value::Map::Entry{"age", 33}));
    EXPECT_EQ(Value::Map().begin(), Value::Map().end());
}

// The bytes of a map are its count and its entries in order, whether its keys are shared or not.
TEST(MapShapes, WrittenBytesDoNotDependOnSharing)
{
    const Bytes expected = {11, 2, 0, 0, 0,                        // map of two entries
                            4,  4, 0, 0, 0, 'n', 'a', 'm',  'e',   // "name"
                            4,  3, 0, 0, 0, 'A', 'l', 'i',         // "Ali"
                            4,  3, 0, 0, 0, 'a', 'g', 'e',         // "age"
                            1,  0, 0, 0, 0, 0,   0,   0x3E, 0x40}; // 30 as a double
    const Value::Map built{{"name", "Ali"}, {"age", 30}};
    EXPECT_EQ(encodeBuiltIn(Value(built)), expected);
    const Value::List decoded = decode(encodeBuiltIn(Value(Value::List{built, built}))).toList();
    ASSERT_TRUE(decoded[0].toMap().sharesKeysWith(decoded[1].toMap()));
    // The second map of the list is the one written, as its keys come from the shape met with the
    // first. Its bytes must equal those of the map built in memory.
    EXPECT_EQ(encodeBuiltIn(decoded[1]), expected);

    // A decoded list of several shapes writes back to the very bytes it came from.
    Value::List mixed{worker("Ali", 30), worker("Sara", 41), Value::Map{{"age", 50}, {"name", "Huda"}},
                      Value::Map{{1, Value::Map{{"x", 1.5}}}, {Value(), "null key"}}};
    // The list mixes a shared shape, a shorter one, a number and a null as keys and a map inside a
    // map, so the comparison of bytes covers each of these at once.
    const Bytes original = encodeBuiltIn(Value(mixed));
    EXPECT_EQ(encodeBuiltIn(decode(original)), original);
}

// A record holding a list of maps, read as the company records are: at once, when the box opens.
struct Sheet : KovraObject {
    Value::List rows;
};

class SheetAdapter : public ObjectAdapter<Sheet> {
public:
    int typeId() const override { return 1; }
    std::shared_ptr<Sheet> readObject(BinaryReader &r) override
    {
        auto s = std::make_shared<Sheet>();
        // The list is read through the reader handed in by the box, not a new one, which lets maps
        // of different records share keys.
        s->rows = r.readList();
        return s;
    }
    void writeObject(BinaryWriter &w, const Sheet &s) override { w.writeList(s.rows); }
};

class MapShapesBoxTest : public KovraTest {
protected:
    void SetUp() override
    {
        KovraTest::SetUp();
        engine().registerAdapter(std::make_shared<SheetAdapter>());
    }
    // Makes a new record each time, because one instance cannot be stored in two boxes or under
    // two keys. Rows read from one box are wrapped again before they go into another.
    static std::shared_ptr<Sheet> sheet(Value::List rows)
    {
        auto s = std::make_shared<Sheet>();
        s->rows = std::move(rows);
        return s;
    }
};

TEST_F(MapShapesBoxTest, RecordsOfAnOpenedBoxShareShapesAndWriteBackTheSameFile)
{
    {
        auto box = engine().openBox<Sheet>("sheets");
        box.put(1, sheet({worker("Ali", 30), worker("Sara", 41)}));
        box.put(2, sheet({worker("Omar", 25), Value::Map{{"name", "Zaid"}}}));
    }
    // The box has not been closed by name here, nor is "copy" before its file is read below: the
    // comparison counts on put() having its bytes in the file when it returns.
    const QByteArray written = readFile(file("sheets.kovra"));
    // After the restart the records come from the file. Without it, get() could hand back the
    // instances just stored, whose maps were built separately.
    restartEngine();
    auto box = engine().openBox<Sheet>("sheets");
    const auto first = box.get(1);
    const auto second = box.get(2);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->rows[0].toMap().sharesKeysWith(second->rows[0].toMap())) << "across records of one box";
    EXPECT_FALSE(first->rows[0].toMap().sharesKeysWith(second->rows[1].toMap()));
    EXPECT_EQ(second->rows[0].value("name"), Value("Omar"));

    // Written again as read, the records give the same bytes as the first time.
    auto copy = engine().openBox<Sheet>("copy");
    // The same keys in the same order as in the first box, since the comparison covers the whole
    // file and not just the maps.
    copy.put(1, sheet(first->rows));
    copy.put(2, sheet(second->rows));
    EXPECT_EQ(readFile(file("copy.kovra")), written);

    // A changed record is stored with its own keys; the other record keeps its shape and values.
    auto changed = sheet(first->rows);
    // The rows were copied into a new record, so this insert splits the first map from the key
    // list that it shares with the record under key 2.
    changed->rows[0].asMap().insert("phone", "0555");
    box.put(1, changed);
    // Opened once more, so that the checks look at what was stored and not at the records in
    // memory.
    restartEngine();
    auto again = engine().openBox<Sheet>("sheets");
    EXPECT_EQ(again.get(1)->rows[0].value("phone"), Value("0555"));
    EXPECT_FALSE(again.get(2)->rows[0].contains("phone"));
    EXPECT_EQ(again.get(2)->rows[0].value("age"), Value(25));
}

} // namespace
