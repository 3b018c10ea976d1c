// The frame walk over damaged box files: which frames it reports, and where and why it stops.
#include "kovra_fixture.h"

#include "kovra/backend/frame_helper.h"
#include "kovra/frames.h"
#include "kovra/io/file_handle.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <tuple>

#include <fcntl.h>

using namespace kovra;
using namespace kovra::test;

namespace {

// Writes down what a walk reports, decoding each frame as loading does.
class Recorder final : public FrameReporter {
public:
    explicit Recorder(const TypeRegistryImpl &registry) : _registry(registry) {}
    std::vector<qint64> offsets;
    FramePtr last;
    std::vector<std::pair<FrameEnd, qint64>> ends;

    void frame(const FrameBytes &frame) override
    {
        offsets.push_back(frame.offset);
        last = decodeFrame(frame, _registry);
        EXPECT_EQ(last->offset, frame.offset);
        EXPECT_EQ(last->length, qint64(frame.length));
    }
    std::vector<std::tuple<FrameEnd, qint64, qint64>> damage;
    void damaged(FrameEnd why, qint64 offset, qint64 length) override { damage.emplace_back(why, offset, length); }
    void ended(FrameEnd end, qint64 offset) override { ends.emplace_back(end, offset); }

private:
    const TypeRegistryImpl &_registry;
};

using FramesTest = KovraTest;

QByteArray withLength(QByteArray bytes, qint64 at, std::uint32_t length)
{
    qToLittleEndian(length, bytes.data() + at);
    return bytes;
}

QByteArray flipped(QByteArray bytes, qint64 at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

// Every kind of damage among a run of intact frames: the walk in memory and the walk loading does, which
// reads the file in blocks, report every intact frame, the damaged stretch that intact frames follow,
// and the damage the file ends in; loading keeps every intact frame. The long file puts the damage past
// the first block, with frames across the ends of blocks.
TEST_F(FramesTest, EachKindOfDamageIsNamedWhereItStartsAndTheFramesAfterItAreKept)
{
    struct Stretch {
        FrameEnd why;
        int from, to; // of the starts below
    };
    const struct {
        const char *what;
        std::function<QByteArray(const QByteArray &, const std::vector<qint64> &)> damage;
        std::vector<int> kept;         // which of the three last frames are reported
        std::optional<Stretch> middle; // damage that intact frames follow
        FrameEnd end;
        int endAt; // of the starts
    } cases[] = {
        {"clean file", [](const QByteArray &b, const auto &) { return b; }, {0, 1, 2}, {}, FrameEnd::Clean, 3},
        {"cut tail",
         [](const QByteArray &b, const auto &) { return b.chopped(3); },
         {0, 1},
         {},
         FrameEnd::ShortTail,
         2},
        {"cut inside a length field",
         [](const QByteArray &b, const auto &s) { return b.left(s[2] + 2); },
         {0, 1},
         {},
         FrameEnd::ShortTail,
         2},
        {"length past the end of the file",
         [](const QByteArray &b, const auto &s) { return withLength(b, s[2], 0x7FFFFFFF); },
         {0, 1},
         {},
         FrameEnd::ShortTail,
         2},
        {"flipped checksum byte",
         [](const QByteArray &b, const auto &s) { return flipped(b, s[2] - 1); },
         {0, 2},
         Stretch{FrameEnd::ChecksumMismatch, 1, 2},
         FrameEnd::Clean,
         3},
        {"flipped key byte",
         [](const QByteArray &b, const auto &s) { return flipped(b, s[1] + 6); },
         {0, 2},
         Stretch{FrameEnd::ChecksumMismatch, 1, 2},
         FrameEnd::Clean,
         3},
        {"impossible length",
         [](const QByteArray &b, const auto &s) { return withLength(b, s[1], 7); },
         {0, 2},
         Stretch{FrameEnd::BadLength, 1, 2},
         FrameEnd::Clean,
         3},
        {"length past the end in the middle",
         [](const QByteArray &b, const auto &s) { return withLength(b, s[0], 0x7FFFFFFF); },
         {1, 2},
         Stretch{FrameEnd::ShortTail, 0, 1},
         FrameEnd::Clean,
         3},
        {"flipped byte in the last frame",
         [](const QByteArray &b, const auto &s) { return flipped(b, s[2] + 9); },
         {0, 1},
         {},
         FrameEnd::ChecksumMismatch,
         2},
        {"zeros after the last frame",
         [](const QByteArray &b, const auto &) { return b + QByteArray(16, '\0'); },
         {0, 1, 2},
         {},
         FrameEnd::BadLength,
         3},
    };
    for (const int fillers : {0, 2500}) {
        // The fillers, then three short frames; starts holds where each of the three begins, and the end.
        writeFile(file("walked.kovra"), {});
        std::vector<qint64> starts;
        {
            auto box = engine().openBox("walked");
            std::vector<std::pair<Key, Value>> batch;
            for (int i = 0; i < fillers; ++i)
                batch.emplace_back(i, QStringLiteral("%1 ").arg(i).repeated(100));
            if (!batch.empty())
                box.putAll(batch);
            for (int i = 0; i < 3; ++i) {
                starts.push_back(size(file("walked.kovra")));
                box.put(fillers + i, QStringLiteral("value number %1").arg(i));
            }
            starts.push_back(size(file("walked.kovra")));
            box.close();
        }
        const QByteArray whole = readFile(file("walked.kovra"));
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " after " << fillers << " frames");
            const QByteArray bytes = c.damage(whole, starts);
            const qint64 stop = starts[std::size_t(c.endAt)];

            Recorder inMemory(engine());
            EXPECT_EQ(readFrames(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()),
                                 inMemory),
                      c.end);
            writeFile(file("walked.kovra"), bytes);
            Recorder fromFile(engine());
            EXPECT_EQ(FrameIoHelper::readFrames(FileHandle::open(file("walked.kovra"), O_RDONLY), fromFile), c.end);
            for (const Recorder *r : {&inMemory, &fromFile}) {
                ASSERT_EQ(r->ends.size(), 1u);
                EXPECT_EQ(r->ends[0], std::make_pair(c.end, stop));
                ASSERT_EQ(r->offsets.size(), std::size_t(fillers) + c.kept.size());
                for (std::size_t i = 0; i < c.kept.size(); ++i)
                    EXPECT_EQ(r->offsets[std::size_t(fillers) + i], starts[std::size_t(c.kept[i])]);
                if (c.middle) {
                    ASSERT_EQ(r->damage.size(), 1u);
                    EXPECT_EQ(r->damage[0],
                              std::make_tuple(c.middle->why, starts[std::size_t(c.middle->from)],
                                              starts[std::size_t(c.middle->to)] - starts[std::size_t(c.middle->from)]));
                } else {
                    EXPECT_TRUE(r->damage.empty());
                }
                EXPECT_EQ(r->last->key, Key(fillers + c.kept.back()));
                EXPECT_EQ(r->last->value(), Value(QStringLiteral("value number %1").arg(c.kept.back())));
            }
            EXPECT_EQ(fromFile.offsets, inMemory.offsets);

            restartEngine();
            auto box = engine().openBox("walked");
            EXPECT_EQ(box.length(), fillers + qsizetype(c.kept.size()));
            for (const int k : c.kept)
                EXPECT_EQ(box.get(fillers + k), Value(QStringLiteral("value number %1").arg(k)));
            // The damage is gone from the file: it holds the kept frames alone.
            const qint64 damagedBytes =
                c.middle ? starts[std::size_t(c.middle->to)] - starts[std::size_t(c.middle->from)] : 0;
            EXPECT_EQ(size(file("walked.kovra")), stop - damagedBytes);
            box.close();
            for (const QString &f : filesStartingWith("walked.kovra.damaged"))
                QFile::remove(file(f));
        }
    }
}

// Each byte of a small box file flipped in turn, and a few bytes at random places at once: whatever the
// flipped byte was (a length, a key, a value, a checksum), every frame it does not fall in is found again,
// in memory and through the file, and the box opens with exactly their entries.
TEST_F(FramesTest, AFlippedByteAnywhereLosesOnlyTheFrameItFallsIn)
{
    std::vector<std::pair<qint64, qint64>> frames; // start and length
    std::vector<Key> keys;
    {
        auto box = engine().openBox("flips");
        const std::vector<std::pair<Key, Value>> entries = {
            {0, QStringLiteral("first")},
            {QStringLiteral("text key"), Value::Map{{"name", QStringLiteral("شركة")}, {"n", 7}}},
            {2, 2.5},
            {3, QStringLiteral("long ").repeated(210)}, // left in the file once loaded
            {QStringLiteral("k"), Value::List{1, QStringLiteral("two"), true}},
            {5, QStringLiteral("last")},
        };
        for (const auto &[key, value] : entries) {
            const qint64 start = size(file("flips.kovra"));
            box.put(key, value);
            frames.emplace_back(start, size(file("flips.kovra")) - start);
            keys.push_back(key);
        }
        box.close();
    }
    const QByteArray whole = readFile(file("flips.kovra"));
    // opening: also open the box on the damaged file (slower: the walks alone run for every byte).
    const auto check = [&](const QByteArray &bytes, const std::vector<bool> &touched, bool opening) {
        std::vector<qint64> intact;
        std::vector<Key> intactKeys;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            bool clean = true;
            for (qint64 b = frames[i].first; b < frames[i].first + frames[i].second; ++b)
                clean = clean && !touched[std::size_t(b)];
            if (clean) {
                intact.push_back(frames[i].first);
                intactKeys.push_back(keys[i]);
            }
        }
        Recorder inMemory(engine());
        readFrames(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()), inMemory);
        EXPECT_EQ(inMemory.offsets, intact);
        writeFile(file("flips.kovra"), bytes);
        Recorder fromFile(engine());
        FrameIoHelper::readFrames(FileHandle::open(file("flips.kovra"), O_RDONLY), fromFile);
        EXPECT_EQ(fromFile.offsets, intact);
        if (!opening)
            return;

        restartEngine();
        auto box = engine().openBox("flips");
        std::sort(intactKeys.begin(), intactKeys.end(), KeyLess());
        EXPECT_EQ(box.keys(), intactKeys);
        for (const Key &k : intactKeys)
            EXPECT_NO_THROW(box.get(k));
        box.close();
        for (const QString &f : filesStartingWith("flips.kovra.damaged"))
            QFile::remove(file(f));
    };
    for (qsizetype at = 0; at < whole.size(); ++at) {
        SCOPED_TRACE(at);
        std::vector<bool> touched(std::size_t(whole.size()), false);
        touched[std::size_t(at)] = true;
        QByteArray bytes = whole;
        bytes[at] = char(bytes[at] ^ 0xA5);
        check(bytes, touched, at % 13 == 0 || at < 32);
    }
    QRandomGenerator random(79);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<bool> touched(std::size_t(whole.size()), false);
        QByteArray bytes = whole;
        for (int flip = 0; flip < 3; ++flip) {
            const qsizetype at = random.bounded(int(whole.size()));
            bytes[at] = char(bytes[at] ^ (1 + random.bounded(255)));
            touched[std::size_t(at)] = true;
        }
        check(bytes, touched, true);
    }
}

} // namespace

namespace {

// Bytes inside a damaged record that read as the start of a frame running to the end of the file each
// cost a checksum over the rest of it; enough of them once spent the search's whole allowance, and the
// intact frames after the damage were taken for a damaged end.
TEST_F(FramesTest, FalseStartsOfLongFramesInsideTheDamageDoNotEndTheSearch)
{
    const QByteArray placeholder = QByteArray("PLACEHOLDER-").repeated(30);
    std::vector<qint64> starts;
    {
        auto box = engine().openBox("long");
        box.put(0, Value(placeholder));
        for (int i = 1; i <= 700; ++i) {
            starts.push_back(size(file("long.kovra")));
            box.put(i, QStringLiteral("%1 ").arg(i).repeated(4000));
        }
        box.close();
    }
    QByteArray bytes = readFile(file("long.kovra"));
    const qint64 end = bytes.size();
    ASSERT_GT(end, 8 << 20);
    // 20 heads of frames that would run exactly to the end, each worth a checksum over what follows.
    const qint64 at = bytes.indexOf(placeholder);
    ASSERT_GT(at, 0);
    for (int i = 0; i < 20; ++i) {
        const qint64 p = at + i * 16;
        qToLittleEndian(std::uint32_t(end - p), bytes.data() + p);
        bytes[p + 4] = 0; // an integer key
        bytes[p + 9] = 2; // a double
    }
    Recorder walk(engine());
    EXPECT_EQ(readFrames(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()), walk),
              FrameEnd::Clean);
    EXPECT_EQ(walk.offsets, starts);
    ASSERT_EQ(walk.damage.size(), 1u);
    EXPECT_EQ(std::get<1>(walk.damage[0]), 0);
    EXPECT_EQ(std::get<2>(walk.damage[0]), starts.front());
}

} // namespace
