// Large boxes are decoded by several threads at once: what they open to must be what one thread
// opens, in the order the file gives (a later frame of a key wins, a removal removes), whatever the
// number of threads, damage at the end, a frame that cannot be decoded or a thread pool that is busy.
#include "kovra_fixture.h"

#include "kovra/backend/frame_helper.h"

#include <QSemaphore>
#include <QThreadPool>

using namespace kovra;
using namespace kovra::test;

namespace {

class ScopedSpread {
public:
    explicit ScopedSpread(FrameIoHelper::Spread spread) : _before(FrameIoHelper::setSpread(spread)) {}
    ~ScopedSpread() { FrameIoHelper::setSpread(_before); }

private:
    FrameIoHelper::Spread _before;
};

class SpreadOpenTest : public KovraTest {
protected:
    // Keys written many times over, records, maps kept encoded, removals and a large frame: enough frames
    // for many stretches, with the same key in far-apart ones.
    void writeBusyBox()
    {
        auto box = engine().openBox("busy");
        for (int round = 0; round < 4; ++round) {
            std::vector<std::pair<Key, Value>> batch;
            for (int i = 0; i < 1500; ++i) {
                const Key key = i % 3 ? Key(i) : Key(QStringLiteral("k%1").arg(i));
                if (i % 3 == 1)
                    batch.emplace_back(key,
                                       Value(std::make_shared<Note>(QStringLiteral("note %1/%2").arg(i).arg(round))));
                else
                    batch.emplace_back(key, Value::Map{{"round", round}, {"name", QStringLiteral("اسم %1").arg(i)}});
            }
            box.putAll(batch);
            for (int i = round; i < 1500; i += 7)
                box.deleteKey(Key(i));
        }
        box.put("big", QString(1200000, u'b')); // larger than a read block
        box.put(5, "after the big one");
        box.close();
    }

    // The box's contents as text, comparable between opens.
    std::vector<std::pair<Key, QString>> contents(const QString &name)
    {
        restartEngine();
        auto box = engine().openBox(name);
        std::vector<std::pair<Key, QString>> out;
        for (const Key &key : box.keys()) {
            const Value v = box.get(Key(key));
            out.emplace_back(key, v.isObject() ? v.as<Note>()->text : QString::fromStdString(v.toJsonText()));
        }
        box.close();
        return out;
    }
};

TEST_F(SpreadOpenTest, EveryNumberOfThreadsOpensToWhatOneThreadOpens)
{
    writeBusyBox();
    std::vector<std::pair<Key, QString>> one;
    {
        ScopedSpread single({1, 0});
        one = contents("busy");
    }
    ASSERT_GT(one.size(), 900u);
    const QByteArray whole = readFile(file("busy.kovra"));
    for (int threads : {2, 3, 4, 8}) {
        SCOPED_TRACE(threads);
        ScopedSpread spread({threads, 0});
        EXPECT_EQ(contents("busy"), one);
    }

    // Damage near the end: the same frames before it, the same cut and the tail kept aside.
    QByteArray damaged = whole;
    damaged[whole.size() - 30] = char(damaged[whole.size() - 30] ^ 0x40);
    std::vector<std::pair<Key, QString>> cutOne;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        for (const QString &f : filesStartingWith("busy.kovra.damaged"))
            QFile::remove(file(f));
        writeFile(file("busy.kovra"), damaged);
        ScopedSpread spread({threads, 0});
        const auto cut = contents("busy");
        EXPECT_EQ(filesStartingWith("busy.kovra.damaged").size(), 1);
        if (threads == 1)
            cutOne = cut;
        else
            EXPECT_EQ(cut, cutOne);
    }
    EXPECT_NE(cutOne, one);
}

TEST_F(SpreadOpenTest, AFrameThatCannotBeDecodedFailsTheOpenAsWithOneThread)
{
    writeBusyBox();
    const QByteArray before = readFile(file("busy.kovra"));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ScopedSpread spread({threads, 0});
        for (int attempt = 0; attempt < 3; ++attempt) {
            KovraImpl bare; // no adapter for the notes spread through the file
            bare.init(home());
            expectThrowContaining<KovraError>([&] { bare.openBox("busy"); }, "Cannot read, unknown typeId: 32.");
            EXPECT_FALSE(bare.isBoxOpen("busy"));
        }
    }
    EXPECT_EQ(readFile(file("busy.kovra")), before);
}

// Read blocks that no frame kept are read into again for later parts of the file; those that kept maps
// undecoded must not be. Stretches of records (decoded at once, keeping nothing) between kept maps, over
// many blocks: every value reads back as written, with one thread and with several.
TEST_F(SpreadOpenTest, ReadBlocksTakenAgainNeverOverwriteWhatAFrameKept)
{
    std::map<int, QString> written;
    {
        auto box = engine().openBox("blocks");
        int n = 0;
        for (int stretch = 0; stretch < 12; ++stretch) {
            std::vector<std::pair<Key, Value>> batch;
            // About 1.2 MB of records, then a few maps.
            for (int i = 0; i < 300; ++i, ++n) {
                const QString text = QStringLiteral("سجل %1 ").arg(n).repeated(200);
                batch.emplace_back(Key(n), Value(std::make_shared<Note>(text)));
                written[n] = text;
            }
            for (int i = 0; i < 3; ++i, ++n) {
                const QString name = QStringLiteral("خريطة %1").arg(n);
                batch.emplace_back(Key(n), Value::Map{{"n", n}, {"name", name}});
                written[n] = name;
            }
            box.putAll(batch);
        }
        box.close();
    }
    ASSERT_GT(QFileInfo(file("blocks.kovra")).size(), qint64(8) << 20);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ScopedSpread spread({threads, 0});
        restartEngine();
        auto box = engine().openBox("blocks");
        ASSERT_EQ(box.keys().size(), written.size());
        for (const auto &[key, want] : written) {
            const Value v = box.get(Key(key));
            const QString got = v.isObject() ? v.as<Note>()->text : v.value("name").toString();
            ASSERT_EQ(got, want) << key;
        }
        box.close();
    }
}

// Helpers come from the shared pool; when it has no thread free, the opening does the work alone
// rather than wait for them.
TEST_F(SpreadOpenTest, ABusyThreadPoolOnlySlowsTheOpening)
{
    writeBusyBox();
    std::vector<std::pair<Key, QString>> one;
    {
        ScopedSpread single({1, 0});
        one = contents("busy");
    }
    QThreadPool *pool = &FrameIoHelper::helperPool();
    QSemaphore release;
    QSemaphore started;
    const int busy = pool->maxThreadCount();
    for (int i = 0; i < busy; ++i)
        pool->start([&] {
            started.release();
            release.acquire();
        });
    started.acquire(busy);
    {
        ScopedSpread spread({4, 0});
        EXPECT_EQ(contents("busy"), one);
    }
    release.release(busy);
    pool->waitForDone();
}

} // namespace
