// Frame layout, value encoding, the byte reader's refusals and the type registry.
#include "kovra/binary/binary_reader.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/binary/text_intern.h"
#include "kovra/crypto/crc32.h"
#include "kovra/object/kovra_list.h"
#include "kovra/registry/type_registry.h"
#include "kovra/util/errors.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace kovra;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the bytes into a vector of their own, because the writer they come from is local to the
// helpers below and is gone once they return. The conversion from char to an unsigned byte also
// lets the results compare directly with literals such as 0xCB.
Bytes toVector(QByteArrayView v)
{
    return Bytes(v.begin(), v.end());
}

// Uses a fresh writer for each call, so the first byte of the result is the value's type id. There
// is no length field and no checksum around it, which is why tests may look at element [0] for the
// id.
Bytes encodeValue(const TypeRegistryImpl &reg, const Value &v)
{
    BinaryWriterImpl w(reg);
    w.write(v);
    return toVector(w.toBytes());
}

// Gives the whole stored form of a frame: length, key, value if there is one, and checksum. Tests
// join such results with cat() to imitate a box file.
Bytes encodeFrame(const TypeRegistryImpl &reg, const Frame &f)
{
    BinaryWriterImpl w(reg);
    w.writeFrame(f);
    return toVector(w.toBytes());
}

// Reads one value from the start of the bytes and lets the reader's errors through to the caller.
// It does not check that all bytes were used. Callers pass temporaries and look at the value
// afterwards, so a decoded value must not depend on the bytes it came from.
Value decodeValue(const TypeRegistryImpl &reg, const Bytes &b)
{
    BinaryReaderImpl r(b.data(), b.size(), reg);
    return r.read();
}

// A frame around raw key-and-value bytes, with its length and a right checksum.
Bytes frameAround(const Bytes &body)
{
    // The length field counts itself and the checksum as well as the body, hence the 8 added
    // below: a body of 9 bytes gives a frame length of 17.
    Bytes out(4);
    qToLittleEndian<std::uint32_t>(std::uint32_t(body.size() + 8), out.data());
    out.insert(out.end(), body.begin(), body.end());
    // The checksum covers the length field and the body, so it is computed after both are in place
    // and before the vector grows by the four bytes that hold it.
    const std::uint32_t crc = Crc32::compute(out.data(), out.size());
    out.resize(out.size() + 4);
    // The address is taken again after the resize, which may have moved the vector's memory.
    qToLittleEndian<std::uint32_t>(crc, out.data() + out.size() - 4);
    return out;
}

// Copies the bit pattern in the machine's own byte order. On a little-endian machine 7.0 gives 00
// 00 00 00 00 00 1C 40, the form the stored numbers have.
Bytes doubleBytes(double d)
{
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

// Joins pieces in the order given, so that a type id or a count can be put in front of
// doubleBytes(), or one frame behind another.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The small class tree for the registry tests. Both derived types add nothing, so what differs
// between them when written is only which adapter the registry picks.
struct Animal : Object {
    QString name;
};
struct Dog : Animal {};
// No adapter is registered for this type in any test here: without one for Animal either, writing
// it is refused, and with one it is written as an Animal.
struct Cat : Animal {};

// Takes its id from the constructor so that tests can register the same id twice or offer one
// outside the allowed range.
class AnimalAdapter : public ObjectAdapter<Animal> {
public:
    explicit AnimalAdapter(int id) : _id(id) {}
    int typeId() const override { return _id; }
    // Creates a plain Animal whatever was written, so a Cat stored through this adapter comes back
    // with its name but not as a Cat. It must read exactly the fields writeObject() writes, in the
    // same order.
    std::shared_ptr<Animal> readObject(BinaryReader &r) override
    {
        auto a = std::make_shared<Animal>();
        a->name = r.readString();
        return a;
    }
    void writeObject(BinaryWriter &w, const Animal &a) override { w.writeString(a.name); }

private:
    int _id;
};

// The exact match for Dog. Its id 4 differs from the 0 the Animal adapter gets, so the first
// encoded byte tells which of the two was used.
class DogAdapter : public ObjectAdapter<Dog> {
public:
    int typeId() const override { return 4; }
    std::shared_ptr<Dog> readObject(BinaryReader &r) override
    {
        auto d = std::make_shared<Dog>();
        d->name = r.readString();
        return d;
    }
    void writeObject(BinaryWriter &w, const Dog &d) override { w.writeString(d.name); }
};

// 0xCBF43926 is the well-known CRC-32 result for these nine digits. The table version is called by
// name as well, because compute() may take another path and would then leave the tables untested.
TEST(Crc32, StandardCheckValue)
{
    const char *s = "123456789";
    EXPECT_EQ(Crc32::compute(reinterpret_cast<const std::uint8_t *>(s), 9), 0xCBF43926u);
    EXPECT_EQ(Crc32::computeWithTables(reinterpret_cast<const std::uint8_t *>(s), 9), 0xCBF43926u);
}

TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment)
{
    // The contents come from a fixed seed, so a failure repeats with the same bytes on every run.
    Bytes big(5000);
    std::uint32_t seed = 12345;
    for (auto &b : big) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the low bits of such a generator repeat after
        // very few steps.
        b = std::uint8_t(seed >> 16);
    }
    // The reference works one bit at a time: start with all ones, shift right, apply the
    // polynomial when a one falls out, and invert at the end. For length 0 the two inversions
    // cancel and the result is 0.
    const auto bitwise = [](const std::uint8_t *p, std::size_t n) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int j = 0; j < 8; ++j)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    // Every length around the lane and block sizes of the fast paths, from odd start addresses too.
    for (std::size_t offset : {0, 1, 3, 8}) {
        // Starts at length 0, so the empty input is covered at each offset. The furthest byte
        // touched is at 8 + 300, well inside the 5000 of the buffer.
        for (std::size_t n = 0; n <= 300; ++n) {
            const std::uint32_t expected = bitwise(big.data() + offset, n);
            ASSERT_EQ(Crc32::compute(big.data() + offset, n), expected) << "offset " << offset << " length " << n;
            ASSERT_EQ(Crc32::computeWithTables(big.data() + offset, n), expected) << n;
        }
    }
    // One long run from an odd address, far beyond the lengths above: 5 + 4990 ends at 4995, still
    // within the buffer.
    EXPECT_EQ(Crc32::compute(big.data() + 5, 4990), bitwise(big.data() + 5, 4990));
}

// Pins the stored bytes themselves. A round trip cannot notice a change made to writer and reader
// alike, yet such a change would make existing boxes unreadable.
TEST(Codec, ExactByteVectors)
{
    TypeRegistryImpl reg;
    struct Case {
        const char *what;
        Bytes actual;
        Bytes expected;
    };
    // In the first vector the length 0x0D is 4 for itself, 1 for the key kind, 4 for the key and 4
    // for the checksum; a deletion has no value at all. The second has 0x12 = 18: 4, then 3 for
    // the key, 7 for the value and 4 for the checksum. Integer 7 and double 7.0 share their eight
    // number bytes, so only the type id keeps the kinds apart. A text's length takes four bytes, a
    // big integer's only one.
    const Case cases[] = {
        {"deletion frame of integer key 5",
         encodeFrame(reg, *Frame::deletion(Key(5))),
         {0x0D, 0, 0, 0, 0x00, 0x05, 0, 0, 0, 0xCB, 0x03, 0x98, 0x20}},
        {"text key a holding hi",
         encodeFrame(reg, Frame(Key("a"), Value("hi"))),
         {0x12, 0, 0, 0, 0x01, 0x01, 0x61, 0x04, 0x02, 0, 0, 0, 0x68, 0x69, 0x15, 0xE3, 0x52, 0x92}},
        {"empty text", encodeValue(reg, Value("")), {4, 0, 0, 0, 0}},
        {"integer 7", encodeValue(reg, Value(7)), cat({{1}, doubleBytes(7.0)})},
        {"double 7.0", encodeValue(reg, Value(7.0)), cat({{2}, doubleBytes(7.0)})},
        {"text list with a null",
         encodeValue(reg, Value(Value::List{"a", Value()})),
         {10, 2, 0, 0, 0, 4, 1, 0, 0, 0, 'a', 0}},
        {"empty text list", encodeValue(reg, Value(Value::StringList{})), {9, 0, 0, 0, 0}},
        {"bool true", encodeValue(reg, Value(true)), {3, 1}},
        {"bool list", encodeValue(reg, Value(Value::BoolList{true, false})), {8, 2, 0, 0, 0, 1, 0}},
        {"bytes", encodeValue(reg, Value(QByteArray("\x01\x02", 2))), {5, 2, 0, 0, 0, 1, 2}},
        {"big integer", encodeValue(reg, Value(BigInt::parse(u"-12"))), {17, 3, '-', '1', '2'}},
        {"utc date-time", encodeValue(reg, Value(DateTime::fromMilliseconds(2, true))),
         cat({{18}, doubleBytes(2), {1}})},
        {"date-time without zone", encodeValue(reg, Value(DateTimeWithoutTZ::fromMilliseconds(2))),
         cat({{16}, doubleBytes(2)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual, c.expected);
    }
    BinaryWriterImpl w(reg);
    // A text key has a one-byte length, unlike a text value with its four. An empty key is
    // therefore two bytes, the kind 1 and the length 0, and is allowed.
    w.writeKey(Key(""));
    EXPECT_EQ(toVector(w.toBytes()), (Bytes{1, 0}));
}

TEST(Codec, EveryKindRoundTrips)
{
    TypeRegistryImpl reg;
    // The keys are of different kinds, one of them null, and are not in sorted order, so a reader
    // that sorted the entries or turned keys into text would be noticed below.
    Value::Map nested{{3, "int key first"}, {"b", 2.5}, {Value(), Value::List{}}, {"a", Value::Map{{"x", true}}}};
    const Value values[] = {
        Value(),
        Value(qint64(1) << 52),
        Value(-3),
        Value(-0.5),
        Value(std::numeric_limits<double>::infinity()),
        Value(false),
        Value(QString::fromUtf8("شركة 🚀 ok")),
        Value(QByteArray("\x00\xff", 2)),
        Value(Value::IntList{1, -2, 3}),
        Value(Value::DoubleList{1.5, -2}),
        Value(Value::BoolList{true}),
        Value(Value::StringList{"x", "", QString::fromUtf8("ع")}),
        Value(Value::List{1, "two", 3.0, Value::List{Value()}}),
        Value(nested),
        Value(DateTime::fromMilliseconds(1773558000123, false)),
        Value(DateTime::fromMilliseconds(-1, true)),
        Value(DateTimeWithoutTZ::fromMilliseconds(99)),
        Value(BigInt::parse(u"123456789012345678901234567890")),
    };
    for (const Value &v : values) {
        SCOPED_TRACE(v.typeName().toStdString());
        const Value back = decodeValue(reg, encodeValue(reg, v));
        // The kind is checked apart from equality, so the test does not depend on whether == tells
        // kinds such as integer and double from each other.
        EXPECT_EQ(back.type(), v.type());
        EXPECT_TRUE(back == v);
    }
    // Map order survives, keys keep their kinds.
    const Value back = decodeValue(reg, encodeValue(reg, Value(nested)));
    // Key 3 went in first and "a" last, so these two positions show that insertion order came
    // back, with the integer key still an integer.
    EXPECT_EQ(back.toMap().keyAt(0), Value(3));
    EXPECT_EQ(back.toMap().keyAt(3), Value("a"));
}

TEST(Codec, DuplicateMapKeyKeepsFirstPositionAndLastValue)
{
    TypeRegistryImpl reg;
    // A map (11) whose count says 2: the text key k with the bool false, then k again with true.
    // The count is of stored entries, so the decoded map may be smaller than it says.
    const Bytes b = {11, 2, 0, 0, 0, 4, 1, 0, 0, 0, 'k', 3, 0, 4, 1, 0, 0, 0, 'k', 3, 1};
    const Value v = decodeValue(reg, b);
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(v.value("k"), Value(true));
}

// A list of maps read straight into maps gives what readList gives, and refuses any other element only
// once the whole list is read, so what follows the list still reads.
TEST(Codec, ListOfMapsReadsAsReadListAndRefusesOtherElementsAfterTheList)
{
    TypeRegistryImpl reg;
    const Value::Map worker{{"name", "علي"}, {"files", Value::List{}}, {"docs", Value::List{Value::Map{{"n", 1}}}}};
    struct Case {
        const char *what;
        Value::List list;
        bool refused;
    };
    const Case cases[] = {
        {"no element", {}, false},
        {"maps, an empty one among them", {worker, Value::Map{}, worker}, false},
        {"a text between maps", {worker, "x", worker}, true},
        {"null after a map", {worker, Value()}, true},
        {"a list of maps inside the list", {Value::List{worker}}, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        BinaryWriterImpl w(reg);
        // writeList() writes the count and the elements but no type id for the list itself. Its
        // readers, readList(), readMaps() and readMapAt(), therefore start at the count.
        w.writeList(k.list);
        // A marker behind the list. Reading it at the end of the loop shows that the reader stands
        // exactly after the list, both when the maps were returned and when they were refused.
        w.writeString("after");
        const Bytes b = toVector(w.toBytes());
        BinaryReaderImpl reader(b.data(), b.size(), reg);
        if (k.refused) {
            EXPECT_THROW(reader.readMaps(), TypeError);
            // Read alone, the element that is not a map is refused as the whole list refuses it.
            BinaryReaderImpl one(b.data(), b.size(), reg);
            std::size_t notMap = 0;
            // Finds the first element that is not a map. It ends because each refused case holds
            // one: at index 1 for the first two of them, at 0 for the list inside the list.
            while (k.list[notMap].isMap())
                ++notMap;
            EXPECT_THROW(one.readMapAt(notMap), TypeError);
        } else {
            // Compares with readList() on a second reader over the same bytes, so the general path
            // is the measure for the direct one.
            const std::vector<Value::Map> maps = reader.readMaps();
            BinaryReaderImpl again(b.data(), b.size(), reg);
            const Value::List whole = again.readList();
            ASSERT_EQ(maps.size(), whole.size());
            for (std::size_t i = 0; i < maps.size(); ++i)
                EXPECT_EQ(Value(maps[i]), whole[i]);
        }
        // In the refused cases this reader has already thrown, and must still be usable: the error
        // may come only after the remaining elements were consumed.
        EXPECT_EQ(reader.readString(), "after");
    }
}

// A list of maps passed over unread must be one that a built-in reader's readMaps() later reads without
// error, to the same end: a record whose workers are decoded on first use then never meets an error there.
TEST(Codec, TextKeyedMapsArePassedOverOnlyWhereReadMapsReadsThemLater)
{
    TypeRegistryImpl reg;
    const Value::Map worker{{"name", "علي"},
                            {"expiry", "2027-03-01T00:00:00.000"},
                            {"documents", Value::List{Value::Map{{"name", "جواز"}, {"number", "A123"}}}},
                            {"attachments", Value::List{}}};
    // Gives a list as passTextKeyedMaps() expects to find it, beginning with the count and without
    // the list's type id. The hand-written cases below begin the same way.
    const auto listBytes = [&reg](const Value::List &list) {
        BinaryWriterImpl w(reg);
        w.writeList(list);
        return toVector(w.toBytes());
    };
    struct Case {
        const char *what;
        Bytes bytes;
        bool passed;
    };
    // One map with the single key k, whose value becomes 200 lists inside one another with a null
    // in the innermost. The bytes are well formed, so only the nesting limit can refuse them.
    Bytes deep = {1, 0, 0, 0, 11, 1, 0, 0, 0, 4, 1, 0, 0, 0, 'k'};
    for (int i = 0; i < 200; ++i)
        deep.insert(deep.end(), {10, 1, 0, 0, 0});
    deep.push_back(0);
    const Case cases[] = {
        {"workers", listBytes({worker, Value::Map{}, worker}), true},
        {"no worker", listBytes({}), true},
        {"an integer key", listBytes({Value::Map{{1, "x"}}}), false},
        {"a text among the maps", listBytes({worker, "x"}), false},
        {"a date inside (a registered kind)", listBytes({Value::Map{{"d", DateTime(0, true)}}}), false},
        {"broken UTF-8 in a value", {1, 0, 0, 0, 11, 1, 0, 0, 0, 4, 1, 0, 0, 0, 'k', 4, 2, 0, 0, 0, 0xC3, 0x28}, false},
        {"cut short", {2, 0, 0, 0, 11, 0, 0, 0, 0}, false},
        {"nested past the limit", deep, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.bytes;
        bytes.push_back(0xEE); // whatever follows is left alone
        BinaryReaderImpl reader(bytes.data(), bytes.size(), reg);
        const auto span = reader.passTextKeyedMaps();
        // The case table says which lists may be put off. A refusal here is no error: such a list
        // simply has to be read at once.
        ASSERT_EQ(span.has_value(), c.passed);
        if (!span) {
            // A refused list leaves the reader where it was, so the caller can still read the same
            // bytes the ordinary way.
            EXPECT_EQ(reader.usedBytes(), 0u);
            continue;
        }
        // The span ends where the list ends and leaves out the extra 0xEE. The reader must have
        // moved by the same amount, or the next field would be read from the wrong place.
        EXPECT_EQ(span->size, c.bytes.size());
        EXPECT_EQ(reader.usedBytes(), c.bytes.size());
        // This reader gets no registry. That suffices because a span is only given when everything
        // inside is of a built-in kind; the date case above is refused for that reason.
        BinaryReaderImpl later(span->bytes, span->size);
        const std::vector<Value::Map> maps = later.readMaps();
        EXPECT_EQ(later.usedBytes(), span->size);
        EXPECT_EQ(maps.size(), span->count);
        // Reads the same list at once with the registry, to show that putting the decoding off
        // does not change the result.
        BinaryReaderImpl eager(bytes.data(), bytes.size(), reg);
        EXPECT_EQ(eager.readMaps(), maps);
        // One map read alone, the ones before it passed over, is that map as the whole list reads it.
        for (std::size_t i = 0; i <= maps.size(); ++i) {
            // The loop goes one past the last map on purpose: with 3 maps, index 3 must give an
            // empty result and not an error. A new reader is needed each time because readMapAt()
            // counts from the start of the list.
            BinaryReaderImpl one(span->bytes, span->size);
            const std::optional<Value::Map> map = one.readMapAt(i);
            ASSERT_EQ(map.has_value(), i < maps.size()) << i;
            if (map) {
                EXPECT_EQ(*map, maps[i]) << i;
            }
        }
    }

    // Every damage of one byte: what is passed over still reads whole.
    const Bytes good = listBytes({worker, worker});
    for (std::size_t at = 0; at < good.size(); ++at) {
        // The values are chosen to hit different fields: small ones turn up as counts, lengths and
        // type ids (4 text, 0x0A list, 0x0B map, 0x0C record list), 0xC3 begins a two-byte UTF-8
        // sequence, and 0xFF never occurs in valid UTF-8.
        for (const std::uint8_t to : {0x00, 0x01, 0x04, 0x0A, 0x0B, 0x0C, 0x7F, 0xC3, 0xFF}) {
            Bytes damaged = good;
            damaged[at] = to;
            BinaryReaderImpl reader(damaged.data(), damaged.size(), reg);
            const auto span = reader.passTextKeyedMaps();
            // Refusing damaged bytes is a right outcome, so there is nothing further to check.
            // Some damage still leaves a readable list, such as one letter changed to another, and
            // only then must the later read succeed.
            if (!span)
                continue;
            BinaryReaderImpl later(span->bytes, span->size);
            std::vector<Value::Map> maps;
            EXPECT_NO_THROW({
                maps = later.readMaps();
                EXPECT_EQ(maps.size(), span->count);
            }) << "byte "
               << at << " set to " << int(to);
            EXPECT_EQ(later.usedBytes(), span->size) << "byte " << at << " set to " << int(to);
            for (std::size_t i = 0; i < maps.size(); ++i) {
                BinaryReaderImpl one(span->bytes, span->size);
                // readMapAt() returns an optional, so a map it failed to find would count as a
                // difference here too.
                EXPECT_EQ(one.readMapAt(i), maps[i]) << "byte " << at << " set to " << int(to) << ", map " << i;
            }
        }
    }
}

TEST(Codec, TrailingBytesInsideAFrameAreSkipped)
{
    TypeRegistryImpl reg;
    // The body is integer key 1 and the bool true, 7 bytes in all, followed by two bytes that
    // belong to nothing. The length field says 17 and the checksum covers the extra bytes, so the
    // frame counts as intact.
    const Bytes first = frameAround({0, 1, 0, 0, 0, 3, 1, 0xAA, 0xBB});
    const Bytes second = encodeFrame(reg, Frame(Key(2), Value(5)));
    const Bytes file = cat({first, second});
    BinaryReaderImpl r(file.data(), file.size(), reg);
    FramePtr f1 = r.readFrame(0);
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1->value(), Value(true));
    EXPECT_EQ(f1->length, qint64(first.size()));
    // The argument is the frame's place in the file, which the frame records as its offset. The
    // reader's own position must already be there: it has to follow the first frame's length field
    // and not stop where the value ended.
    FramePtr f2 = r.readFrame(qint64(first.size()));
    ASSERT_TRUE(f2);
    EXPECT_EQ(f2->offset, qint64(first.size()));
    EXPECT_EQ(f2->value(), Value(5));
    // Nothing is left over, so the second frame was consumed up to and including its checksum.
    EXPECT_EQ(r.availableBytes(), 0u);
}

// Damage is reported as a null frame, not as an exception. That keeps it apart from the next test,
// where the checksum is right but the contents cannot be decoded and an error is thrown.
TEST(Codec, DamagedFramesGiveNoFrame)
{
    TypeRegistryImpl reg;
    // 23 bytes: 4 for the length, 5 for the key, 10 for the text value and 4 for the checksum. The
    // variants below each start from a copy and change one thing.
    Bytes good = encodeFrame(reg, Frame(Key(1), Value("value")));
    Bytes badCrc = good;
    // Byte 6 lies inside the four key bytes, so the length stays plausible and only the checksum
    // can tell.
    badCrc[6] ^= 0x40;
    Bytes length7 = good;
    // A frame needs at least 8 bytes for its length and checksum, so 7 cannot be right however
    // many bytes follow.
    length7[0] = 7;
    Bytes pastEnd = good;
    // Claims 24 bytes where 23 exist. Changing the lowest length byte is enough because the size
    // fits in it.
    pastEnd[0] = std::uint8_t(good.size() + 1);
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"three bytes", {1, 2, 3}},
        {"length 7", length7},
        {"length past the end", pastEnd},
        {"checksum differs", badCrc},
        {"cut in the middle", Bytes(good.begin(), good.begin() + 10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BinaryReaderImpl r(c.bytes.data(), c.bytes.size(), reg);
        EXPECT_EQ(r.readFrame(0), nullptr);
    }
}

// Runs f and expects an error of type E or one derived from it. The text is compared only when a
// message is given; null means that the kind of error is enough. Another standard exception is
// reported as a failure with its text, so the remaining checks of the test still run.
template <typename E> void expectError(const std::function<void()> &f, const char *message)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E &e) {
        if (message) {
            EXPECT_STREQ(e.what(), message);
        }
    } catch (const std::exception &e) {
        ADD_FAILURE() << "wrong error: " << e.what();
    }
}

TEST(Codec, DecodeErrorsOfIntactFrames)
{
    TypeRegistryImpl reg;
    // Returns a function for expectError() to call later. The body is captured by value because
    // the argument is gone by then, while the registry outlives the call and is taken by
    // reference.
    auto readIntact = [&reg](Bytes body) {
        return [&reg, body] {
            const Bytes f = frameAround(body);
            BinaryReaderImpl r(f.data(), f.size(), reg);
            r.readFrame(0);
        };
    };
    // Key kinds are 0 for integers and 1 for texts, so 2 is unknown. As the checksum is right this
    // is an error and not a missing frame.
    expectError<KovraError>(readIntact({2, 1, 0, 0, 0}), "Unsupported key type. Frame might be corrupted.");
    expectError<KovraError>(readIntact({0, 1, 0, 0, 0, 13}),
                            "Cannot read, unknown typeId: 13. Did you forget to register an adapter?");
    // The message names the id as stored, 40, with nothing subtracted from it.
    expectError<KovraError>(readIntact({0, 1, 0, 0, 0, 40}),
                            "Cannot read, unknown typeId: 40. Did you forget to register an adapter?");
    expectError<FormatError>(readIntact({0, 1, 0, 0, 0, 4, 2, 0, 0, 0, 0xC3, 0x28}), nullptr); // broken UTF-8
    expectError<FormatError>(readIntact({1, 2, 0xED, 0xA0}), nullptr);                         // surrogate in a key
    // The text claims nine bytes where the body has one left. The refusal must come from the
    // length check, before memory beyond the frame is read.
    expectError<RangeError>(readIntact({0, 1, 0, 0, 0, 4, 9, 0, 0, 0, 'a'}), "Not enough bytes available.");
}

TEST(Codec, HostileCountsAndNumbersAreRefused)
{
    TypeRegistryImpl reg;
    // The counts are far larger than the few bytes behind them, so they must be checked before
    // memory is reserved for them. The count 2^29 is a special case: times 8 bytes it is 2^32,
    // which becomes 0 in 32-bit arithmetic and would pass a careless size check.
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"list of 4e9 elements", {10, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        {"int list of 2^29 elements", {6, 0, 0, 0, 0x20, 0}},
        {"text list of 1e9 elements", {9, 0, 0xCA, 0x9A, 0x3B, 0, 0, 0, 0}},
        {"map of 1e9 entries", {11, 0, 0xCA, 0x9A, 0x3B, 0, 0}},
        {"record list of 1e9 keys", {12, 0, 0xCA, 0x9A, 0x3B, 1, 'b', 0, 0}},
        {"bytes longer than the buffer", {5, 9, 0, 0, 0, 1}},
        {"integer NaN", cat({{1}, doubleBytes(std::nan(""))})},
        {"integer 1e300", cat({{1}, doubleBytes(1e300)})},
        {"integer list with infinity", cat({{6, 1, 0, 0, 0}, doubleBytes(INFINITY)})},
        {"date-time far out of range", cat({{18}, doubleBytes(9e15), {0}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_ANY_THROW(decodeValue(reg, c.bytes));
    }
    // 5000 bytes make 1000 lists, each the only element of the one before. Without a limit the
    // reader would go one call deeper for each five bytes, so a larger input of this kind could
    // exhaust the stack.
    Bytes deep(5000, 10);
    for (std::size_t i = 0; i < deep.size(); i += 5)
        deep[i] = 10, deep[i + 1] = 1, deep[i + 2] = 0, deep[i + 3] = 0, deep[i + 4] = 0;
    expectError<FormatError>([&] { decodeValue(reg, deep); }, nullptr);
}

// The load-time check that lets values stay encoded until first used must never pass bytes the reader
// refuses, or a box with such a frame would open instead of failing.
TEST(Codec, BuiltInCheckPassesOnlyWhatDecodes)
{
    TypeRegistryImpl reg;
    Bytes deep;
    for (int i = 0; i < 200; ++i)
        deep.insert(deep.end(), {10, 1, 0, 0, 0});
    deep.push_back(0);                              // a null inside 200 lists: 201 levels
    Bytes deepEnough(deep.begin() + 5, deep.end()); // 200 levels: still decodes
    // Each case is near a border of what decodes. 2^63 is one more than the largest 64-bit signed
    // integer and is exact as a double; ED A0 80 would be the surrogate U+D800, C0 AF a two-byte
    // form of the slash, and F4 90 80 80 the code point U+110000. The texts sit at different
    // depths because the check must reach into maps and lists.
    const struct {
        const char *what;
        Bytes bytes;
        bool decodes;
    } cases[] = {
        {"company-like map",
         encodeValue(reg, Value::Map{{"name", "مؤسسة"},
                                     {"n", 3},
                                     {"d", 2.5},
                                     {"ok", true},
                                     {"l", Value::List{1, "x", Value()}},
                                     {1, "int key"}}),
         true},
        {"typed lists",
         encodeValue(reg, Value::List{Value::IntList{1, -2}, Value::DoubleList{0.5}, Value::BoolList{true},
                                      Value::StringList{"a", "ب"}, QByteArray("raw")}),
         true},
        {"empty text", {4, 0, 0, 0, 0}, true},
        {"cut double", {2, 0, 0, 0}, false},
        {"integer NaN", cat({{1}, doubleBytes(std::nan(""))}), false},
        {"integer 2^63", cat({{1}, doubleBytes(9223372036854775808.0)}), false},
        {"integer list with infinity", cat({{6, 1, 0, 0, 0}, doubleBytes(INFINITY)}), false},
        {"broken UTF-8 deep in a map",
         {11, 1, 0, 0, 0, 4, 1, 0, 0, 0, 'k', 10, 1, 0, 0, 0, 4, 2, 0, 0, 0, 0xC3, 0x28},
         false},
        {"surrogate in a text list", {9, 1, 0, 0, 0, 3, 0, 0, 0, 0xED, 0xA0, 0x80}, false},
        {"overlong form", {4, 2, 0, 0, 0, 0xC0, 0xAF}, false},
        {"above U+10FFFF", {4, 4, 0, 0, 0, 0xF4, 0x90, 0x80, 0x80}, false},
        {"cut sequence at the end of a short text", {4, 3, 0, 0, 0, 'a', 'b', 0xD8}, false},
        {"four-byte sequence", {4, 4, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80}, true},
        {"map of 1e9 entries", {11, 0, 0xCA, 0x9A, 0x3B, 0, 0}, false},
        {"text longer than the bytes", {4, 9, 0, 0, 0, 'a'}, false},
        {"nested 201 levels", deep, false},
        {"nested 200 levels", deepEnough, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The reader itself is asked first, so the table is tested as well as the check: both the
        // full decoding and the quick answer must agree with the expected column.
        bool decodes = true;
        try {
            decodeValue(reg, c.bytes);
        } catch (const std::exception &) {
            decodes = false;
        }
        EXPECT_EQ(decodes, c.decodes);
        EXPECT_EQ(BinaryReaderImpl::isDecodableBuiltIn(c.bytes.data(), c.bytes.size()), c.decodes);
    }
    // Record lists and registered types are not built-in kinds: they are decoded at load.
    const Bytes date = encodeValue(reg, DateTime(0, true));
    // The full reader can decode this value, yet the check says no. It works without a registry,
    // and a false answer only costs decoding at load.
    EXPECT_FALSE(BinaryReaderImpl::isDecodableBuiltIn(date.data(), date.size()));
}

TEST(Codec, ValuesThatCannotBeWrittenWhole)
{
    TypeRegistryImpl reg;
    // Keeps its own copy of the value and makes a new writer for each call, so no case sees what a
    // refused one had already written.
    auto write = [&reg](const Value &v) {
        return [&reg, v] {
            BinaryWriterImpl w(reg);
            w.write(v);
        };
    };
    auto writeKey = [&reg](const Key &k) {
        return [&reg, k] {
            BinaryWriterImpl w(reg);
            w.writeKey(k);
        };
    };
    expectError<KovraError>(write(Value(std::make_shared<Cat>())),
                            "Cannot write, unknown type: Cat. Did you forget to register an adapter?");
    expectError<KovraError>(writeKey(Key(-1)), nullptr);
    // An integer key is stored in four unsigned bytes, so 4294967296 (2^32) is the first one too
    // large and 4294967295, checked below, the last that fits. Written anyway, it would come back
    // as key 0.
    expectError<KovraError>(writeKey(Key(qint64(4294967296))), nullptr);
    // The one-byte length counts UTF-8 bytes, not characters: 128 Arabic letters of two bytes each
    // make 256, one more than it can hold, while 255 letters a just fit.
    expectError<KovraError>(writeKey(Key(QString(128, QChar(0x0639)))), nullptr); // 256 bytes
    EXPECT_NO_THROW(writeKey(Key(QString(255, u'a')))());
    EXPECT_NO_THROW(writeKey(Key(qint64(4294967295)))());
    // A big integer's length byte counts its characters, so 255 digits are the most that can be
    // written.
    expectError<KovraError>(write(Value(BigInt::parse(QString(256, u'9')))), nullptr);
    EXPECT_NO_THROW(write(Value(BigInt::parse(QString(255, u'9'))))());
    expectError<KovraError>(
        write(Value(std::make_shared<KovraListImpl>(nullptr, QString(256, u'b'), std::vector<Key>{}))), nullptr);
    // This name has only five letters, so it is not refused for its length; the refusal concerns
    // the characters in it.
    expectError<KovraError>(
        write(Value(std::make_shared<KovraListImpl>(nullptr, QString::fromUtf8("صندوق"), std::vector<Key>{}))),
        nullptr);
    Value deep;
    // Wraps the value 300 times. The writer has to refuse what the reader would not read back, or
    // the stored value would be lost.
    for (int i = 0; i < 300; ++i)
        deep = Value(Value::List{deep});
    expectError<KovraError>(write(deep), nullptr);
}

TEST(Codec, RecordListKeepsBoxNameAndKeys)
{
    TypeRegistryImpl reg;
    auto list = std::make_shared<KovraListImpl>(nullptr, QStringLiteral("Companies"), std::vector<Key>{1, "x"});
    const Bytes b = encodeValue(reg, Value(list));
    // After the type id 12 come the number of keys, the box name with a one-byte length, and then
    // each key in the form it has in a frame: integer 1 as 0 and four bytes, text x as 1, its
    // length and the letter.
    EXPECT_EQ(b, (Bytes{12, 2, 0, 0, 0, 9, 'C', 'o', 'm', 'p', 'a', 'n', 'i', 'e', 's', 0, 1, 0, 0, 0, 1, 1, 'x'}));
    const Value back = decodeValue(reg, b);
    EXPECT_EQ(back.toKovraList()->boxName(), "Companies");
    EXPECT_EQ(back.toKovraList()->keys(), (std::vector<Key>{1, "x"}));
}

TEST(Codec, WriterGrowsToAPowerOfTwo)
{
    TypeRegistryImpl reg;
    // Starts with room for 4096 bytes, so the 104 single bytes fit and only the long text forces
    // the buffer to grow.
    BinaryWriterImpl w(reg, 4096);
    for (int i = 0; i < 104; ++i)
        w.writeByte(i);
    w.writeString(QString(4996, u'x')); // 4 + 4996 = 5000 bytes
    // 104 + 5000 bytes would already fit into 8192. The expected capacity is the next power of two
    // after that, so the writer keeps spare room for what follows.
    EXPECT_EQ(w.capacity(), 16384u);
    EXPECT_EQ(w.size(), 5104u);
}

TEST(TypeRegistry, IdRulesAndTexts)
{
    TypeRegistryImpl reg;
    EXPECT_FALSE(reg.isAdapterRegistered(0));
    reg.registerAdapter(std::make_shared<AnimalAdapter>(0));
    EXPECT_TRUE(reg.isAdapterRegistered(0));
    expectError<KovraError>([&] { reg.registerAdapter(std::make_shared<AnimalAdapter>(0)); },
                            "There is already a TypeAdapter for typeId 0.");
    // Own ids are stored with 32 added, as the next test shows with 0 becoming 32. The largest
    // allowed, 223, thus becomes 255, the last value of the one-byte type id; 224 would not fit.
    expectError<KovraError>([&] { reg.isAdapterRegistered(224); }, "TypeId 224 not allowed.");
    expectError<KovraError>([&] { reg.isAdapterRegistered(-1); }, "TypeId -1 not allowed.");
    expectError<KovraError>([&] { reg.registerAdapter(std::make_shared<AnimalAdapter>(224)); },
                            "TypeId 224 not allowed.");
    // The lookup takes ids as they are stored. 16, 17 and 18 are present in a new registry: the
    // date-time without zone, the big integer and the date-time.
    ASSERT_TRUE(reg.findAdapterForTypeId(18));
    ASSERT_TRUE(reg.findAdapterForTypeId(16));
    ASSERT_TRUE(reg.findAdapterForTypeId(17));
    // The adapter registered above as 0 is not found under 0, because its stored id is 32.
    EXPECT_FALSE(reg.findAdapterForTypeId(0));
}

TEST(TypeRegistry, ExactTypeWinsThenBaseType)
{
    TypeRegistryImpl reg;
    reg.registerAdapter(std::make_shared<AnimalAdapter>(0));
    // A Cat has no adapter of its own: the base type's adapter and id are used.
    auto cat = std::make_shared<Cat>();
    cat->name = "Mish";
    // The Animal adapter's id 0 plus 32.
    EXPECT_EQ(encodeValue(reg, Value(cat))[0], 32);
    reg.registerAdapter(std::make_shared<DogAdapter>());
    // The Dog adapter came later but matches exactly.
    EXPECT_EQ(encodeValue(reg, Value(std::make_shared<Dog>()))[0], 36);
    // Written again with both adapters registered, the Cat still goes through the base type's one
    // and keeps its name.
    const Value back = decodeValue(reg, encodeValue(reg, Value(cat)));
    EXPECT_EQ(back.as<Animal>()->name, "Mish");
}

} // namespace

namespace {

// Short texts decoded often are shared from a kept copy: they must stay equal to what was written,
// outlive the bytes they came from, and the kept copies must stay within their bound.
TEST(Codec, RepeatedShortTextsOutliveTheirBytesAndStayBounded)
{
    TypeRegistryImpl registry;
    std::vector<Value> decoded;
    const QString texts[] = {QStringLiteral("nationality"), QString::fromUtf8("الهند"),
                             QStringLiteral("2026-09-30T00:00:00.000"), QStringLiteral("x")};
    // Four rounds, because a text is kept only once it has been seen before: the later rounds get
    // the shared copy, the first does not. All results are collected and compared afterwards, when
    // every source buffer is gone.
    for (int round = 0; round < 4; ++round) {
        for (const QString &text : texts) {
            BinaryWriterImpl writer(registry);
            writer.write(Value(text));
            auto bytes = std::make_unique<std::vector<std::uint8_t>>(writer.data(), writer.data() + writer.size());
            BinaryReaderImpl reader(bytes->data(), bytes->size(), registry);
            decoded.push_back(reader.read());
            std::fill(bytes->begin(), bytes->end(), 0xEE); // the source bytes are gone
        }
    }
    for (std::size_t i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(decoded[i].toString(), texts[i % 4]);
    // QString shares its data until it is changed, so writing to this copy must first detach it.
    // Otherwise the kept text, and each value that shares it, would change as well.
    QString changed = decoded.back().toString();
    changed[0] = u'y'; // a change is the holder's own
    EXPECT_EQ(decoded.back().toString(), texts[3]);

    // Many different texts, each decoded twice: what is kept stops at its bound.
    for (int i = 0; i < 200000; ++i) {
        // Far more different texts than the store has room for. Each must still decode rightly
        // once nothing more can be kept, so a full store may cost speed but never a wrong text. As
        // the store belongs to the process, this also takes the room that the KeptTexts tests
        // need.
        const QString text = QStringLiteral("distinct-text-%1").arg(i);
        BinaryWriterImpl writer(registry);
        writer.write(Value(text));
        for (int twice = 0; twice < 2; ++twice) {
            BinaryReaderImpl reader(writer.data(), writer.size(), registry);
            ASSERT_EQ(reader.read().toString(), text);
        }
    }
    EXPECT_LE(text_intern::keptBytes(), text_intern::kMaxKeptBytes);
}

} // namespace

namespace {

// Whatever the writer accepts, the reader must read back: at the nesting limit both count the leaf.
TEST(Codec, WriterAndReaderAgreeAtTheNestingLimit)
{
    TypeRegistryImpl reg;
    int written = 0, refused = 0;
    for (const Value &leaf : {Value("text"), Value(2.5), Value(7), Value()}) {
        // Covers two levels below the limit, the limit itself and one above, so that an error of
        // one in either the writer or the reader shows.
        for (int levels = kMaxNesting - 2; levels <= kMaxNesting + 1; ++levels) {
            for (bool maps : {false, true}) {
                Value v = leaf;
                // Starts at 1 because the leaf is a level of its own: the value is wrapped levels
                // - 1 times.
                for (int i = 1; i < levels; ++i)
                    v = maps ? Value(Value::Map{{"k", v}}) : Value(Value::List{v});
                SCOPED_TRACE(testing::Message() << levels << " levels, " << (maps ? "maps" : "lists") << ", leaf "
                                                << leaf.typeName().toStdString());
                Bytes bytes;
                try {
                    bytes = encodeValue(reg, v);
                } catch (const KovraError &) {
                    // A refusal is right only above the limit. Together with the check after the
                    // catch this fixes the border from both sides.
                    EXPECT_GT(levels, kMaxNesting);
                    ++refused;
                    continue;
                }
                EXPECT_LE(levels, kMaxNesting);
                EXPECT_EQ(decodeValue(reg, bytes), v);
                ++written;
            }
        }
    }
    // Guards against a loop that tested only one side. Four leaves in two shapes give 24 written
    // values for the three levels up to the limit and 8 refused ones above it.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
}

} // namespace

namespace {

// The kept copies are process-wide and bounded, and an earlier test of this program fills them, so the
// tests below check nothing there: they skip, saying so, and ctest runs them again in a fresh process
// (kovra_kept_texts, with ORLUMO_KEPT_ROOM set), where the room is there and demanded.
#define REQUIRE_KEPT_ROOM()                                                                                            \
    do {                                                                                                               \
        if (text_intern::keptBytes() + 1024 >= text_intern::kMaxKeptBytes) {                                           \
            if (qEnvironmentVariableIsSet("ORLUMO_KEPT_ROOM"))                                                         \
                FAIL() << "the kept-text store is full in a process meant to have room";                               \
            GTEST_SKIP() << "the kept-text store is full; checked by the kovra_kept_texts run";                        \
        }                                                                                                              \
    } while (false)

// Texts written in code share the kept copies too, but malformed bytes must never be kept: the reader
// would then hand out their replacement text instead of refusing them.
TEST(KeptTexts, TextsWrittenInCodeShareKeptCopiesButNeverMalformedOnes)
{
    // This must stand in the test body itself, since FAIL and GTEST_SKIP return from the function
    // they are used in.
    REQUIRE_KEPT_ROOM();
    TypeRegistryImpl reg;
    const Value a("shared-key-text"), b("shared-key-text"), c("shared-key-text"), d("shared-key-text");
    EXPECT_EQ(a, d);
    // Compares addresses, not contents: equal addresses mean that both values share one copy. The
    // third and fourth are used because the earlier ones may still hold copies of their own.
    EXPECT_EQ(c.toString().constData(), d.toString().constData()); // kept after the second sighting

    // 0xC3 announces a second byte between 0x80 and 0xBF, and 0x28 is not one.
    const char malformed[] = "\xC3\x28";
    // Three times, to get past the second sighting at which a well-formed text would be kept.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Value(malformed).toString(), QString::fromUtf8(malformed)); // as before: replacement text
    expectError<FormatError>([&] { decodeValue(reg, {4, 2, 0, 0, 0, 0xC3, 0x28}); }, "Malformed UTF-8 text.");
    EXPECT_EQ(Value("").toString(), QString());
}

} // namespace

namespace {

// A text kept on one thread is the same copy on every other: threads come and go (a pool's), and copies
// of what is kept already would use up the room, after which nothing more would be kept.
TEST(KeptTexts, AThreadKeepingATextAnotherKeptGetsThatCopy)
{
    REQUIRE_KEPT_ROOM();
    TypeRegistryImpl reg;
    const QString texts[] = {QStringLiteral("thread-kept-text"), QString::fromUtf8("مقيم نظامي")};
    // The first read makes the text known, the second gets it kept, and the third must return the
    // kept copy. The bytes are encoded anew each time, so the shared memory cannot come from them.
    const auto readThrice = [&](const QString &text) {
        Value read;
        for (int i = 0; i < 3; ++i)
            read = decodeValue(reg, encodeValue(reg, Value(text)));
        return read;
    };
    std::vector<Value> first;
    // Joined at once, so the vector needs no lock, and the thread with anything it held for itself
    // has ended before the next one starts.
    std::thread([&] {
        for (const QString &text : texts)
            first.push_back(readThrice(text));
    }).join();
    const std::size_t kept = text_intern::keptBytes();
    // Each round uses a new thread that has not seen the texts before. It must find the
    // process-wide copy instead of keeping another.
    for (int round = 0; round < 3; ++round) {
        std::vector<Value> later;
        std::thread([&] {
            for (const QString &text : texts)
                later.push_back(readThrice(text));
        }).join();
        for (std::size_t i = 0; i < later.size(); ++i) {
            // keptOf() gives null for a text whose memory is not a kept copy. With the address
            // check that follows, this shows that the copy is both kept and the one the first
            // thread got.
            ASSERT_NE(text_intern::keptOf(later[i].toString()), nullptr);
            EXPECT_EQ(later[i].toString().constData(), first[i].toString().constData());
            EXPECT_EQ(later[i], Value(texts[i]));
        }
        EXPECT_EQ(text_intern::keptBytes(), kept) << "nothing kept twice";
    }
}

// Kept texts are written by copying their kept UTF-8 bytes; a text over part of a kept one points into
// the same memory but must be written as itself.
TEST(KeptTexts, KeptTextsAndTextsCutFromThemAreWrittenAsThemselves)
{
    REQUIRE_KEPT_ROOM();
    TypeRegistryImpl reg;
    for (const char *utf8 : {"expiryDate", "جواز سفر", "2026-11-10T00:00:00.000"}) {
        const QString fresh = QString::fromUtf8(utf8);
        SCOPED_TRACE(utf8);
        Value kept;
        for (int i = 0; i < 3; ++i)
            kept = decodeValue(reg, encodeValue(reg, Value(fresh)));
        ASSERT_NE(text_intern::keptOf(kept.toString()), nullptr);
        EXPECT_EQ(encodeValue(reg, kept), encodeValue(reg, Value(fresh)));
        // The same kept text serves as key and as value, so both places where a map writes a text
        // are covered.
        EXPECT_EQ(encodeValue(reg, Value(Value::Map{{kept, kept}})),
                  encodeValue(reg, Value(Value::Map{{fresh, fresh}})));

        // Qt copies when cutting; a view made over the kept memory is the case to guard.
        const QChar *at = kept.toString().constData();
        // fromRawData() does not copy, so these texts lie inside the kept one, which stays alive
        // through kept. The middle case starts at the very same address and is only shorter: the
        // address alone must not decide, or all of the kept text would be written for three
        // characters.
        for (const auto &[cut, expected] : {std::pair{QString::fromRawData(at + 2, fresh.size() - 2), fresh.mid(2)},
                                            std::pair{QString::fromRawData(at, 3), fresh.left(3)},
                                            std::pair{QString::fromRawData(at + 1, 2), fresh.mid(1, 2)}}) {
            EXPECT_EQ(text_intern::keptOf(cut), nullptr);
            // The expected side is cut from the fresh text, which has memory of its own, so it is
            // written in the ordinary way.
            EXPECT_EQ(encodeValue(reg, Value(cut)), encodeValue(reg, Value(expected)));
        }
    }
    EXPECT_EQ(text_intern::keptOf(QString()), nullptr);
    EXPECT_EQ(text_intern::keptOf(QStringLiteral("literal")), nullptr);
}

} // namespace
