// The frame walk over damaged box files: which frames it reports, and where and why it stops.
#include "kovra_fixture.h"

#include "kovra/backend/frame_helper.h"
#include "kovra/frames.h"
#include "kovra/io/file_handle.h"

#include <QtEndian>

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

// Every kind of damage after a run of intact frames: the walk in memory and the walk loading does, which
// reads the file in blocks, report the frames before the damage and name it; loading keeps just them. The
// long file puts the damage past the first block, with frames across the ends of blocks.
TEST_F(FramesTest, EachKindOfDamageIsNamedWhereItStarts)
{
    const struct {
        const char *what;
        std::function<QByteArray(const QByteArray &, const std::vector<qint64> &)> damage;
        FrameEnd end;
        int lastIntact; // of the three last frames, how many are reported
    } cases[] = {
        {"clean file", [](const QByteArray &b, const auto &) { return b; }, FrameEnd::Clean, 3},
        {"cut tail", [](const QByteArray &b, const auto &) { return b.chopped(3); }, FrameEnd::ShortTail, 2},
        {"cut inside a length field", [](const QByteArray &b, const auto &s) { return b.left(s[2] + 2); },
         FrameEnd::ShortTail, 2},
        {"length past the end of the file",
         [](const QByteArray &b, const auto &s) { return withLength(b, s[2], 0x7FFFFFFF); }, FrameEnd::ShortTail, 2},
        {"flipped checksum byte", [](const QByteArray &b, const auto &s) { return flipped(b, s[2] - 1); },
         FrameEnd::ChecksumMismatch, 1},
        {"flipped key byte", [](const QByteArray &b, const auto &s) { return flipped(b, s[1] + 6); },
         FrameEnd::ChecksumMismatch, 1},
        {"impossible length", [](const QByteArray &b, const auto &s) { return withLength(b, s[1], 7); },
         FrameEnd::BadLength, 1},
        {"zeros after the last frame", [](const QByteArray &b, const auto &) { return b + QByteArray(16, '\0'); },
         FrameEnd::BadLength, 3},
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
            const qint64 stop = starts[std::size_t(c.lastIntact)];
            const int intact = fillers + c.lastIntact;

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
                ASSERT_EQ(r->offsets.size(), std::size_t(intact));
                if (c.lastIntact > 0) {
                    EXPECT_EQ(r->offsets.back(), starts[std::size_t(c.lastIntact - 1)]);
                    EXPECT_EQ(r->last->key, Key(intact - 1));
                    EXPECT_EQ(r->last->value(), Value(QStringLiteral("value number %1").arg(c.lastIntact - 1)));
                }
            }
            EXPECT_EQ(fromFile.offsets, inMemory.offsets);

            restartEngine();
            auto box = engine().openBox("walked");
            EXPECT_EQ(box.length(), intact);
            EXPECT_EQ(size(file("walked.kovra")), stop);
            box.close();
            for (const QString &f : filesStartingWith("walked.kovra.damaged"))
                QFile::remove(file(f));
        }
    }
}

} // namespace
