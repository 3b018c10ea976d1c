// Compaction in the background: the write that triggers it is stored whatever becomes of it, the copy runs
// off the calling thread while writes go on, and a failed or stopped copy leaves the box file as it was.
#include "kovra_fixture.h"

#include "kovra/backend/storage_backend.h"
#include "support/fixture.h"

#include <atomic>
#include <chrono>
#include <map>
#include <semaphore>
#include <thread>

using namespace kovra;
using namespace kovra::test;
using orlumo::test::OrlumoTest;

namespace {

using namespace std::chrono_literals;

// Waits end as soon as their condition holds; the bound only keeps a slow, shared machine from failing them.
constexpr int kCopyTimeMs = 60000;

class CompactionTest : public KovraTest {
protected:
    void TearDown() override
    {
        StorageBackendVm::setCopyObserver({});
        KovraTest::TearDown();
    }

    // Every live frame's offset is where the file holds a frame of its key.
    void expectOffsetsMatchFile(const Box<> &box, const QString &path)
    {
        const QByteArray bytes = readFile(path);
        BinaryReaderImpl reader(bytes, engine());
        std::map<qint64, Key> keyAt;
        qint64 offset = 0;
        while (reader.availableBytes()) {
            FramePtr f = reader.readFrame(offset);
            ASSERT_TRUE(f);
            keyAt.emplace(offset, f->key);
            offset += f->length;
        }
        for (const auto &[key, frame] : box.impl()->keystore().frames()) {
            auto it = keyAt.find(frame->offset);
            ASSERT_NE(it, keyAt.end()) << key.toText().toStdString();
            EXPECT_EQ(it->second, key);
        }
    }

    // Holds the copy of a compaction at its start, on whichever thread runs it.
    struct HeldCopy {
        std::binary_semaphore entered{0};
        std::binary_semaphore release{0};
        std::thread::id thread;
        HeldCopy()
        {
            StorageBackendVm::setCopyObserver([this] {
                thread = std::this_thread::get_id();
                entered.release();
                // Bounded, so a copy run on the calling thread fails the test instead of hanging it.
                release.try_acquire_for(10s);
            });
        }
    };
};

QString text(int i, const char *round)
{
    return QStringLiteral("%1 %2 ").arg(QLatin1String(round)).arg(i).repeated(40);
}

TEST_F(CompactionTest, FailingCompactionKeepsTheTriggeringWriteAndIsRetriedByTheNextTrigger)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "needs /dev/full";
    auto box = engine().openBox("busy");
    for (int i = 0; i < 100; ++i)
        box.put(i, QStringLiteral("first %1").arg(i));
    for (int i = 0; i < 60; ++i)
        box.put(i, QStringLiteral("second %1").arg(i));
    // The copy goes where every write fails as on a full disk.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), file("busy.kovrac")));
    const QByteArray uncompacted = readFile(file("busy.kovra"));

    LogCapture log;
    EXPECT_NO_THROW(box.put(99, "last")); // the 61st obsolete frame
    EXPECT_EQ(box.get(99), Value("last"));
    ASSERT_TRUE(OrlumoTest::waitUntil([&] { return log.contains("Compaction of box busy failed"); }, kCopyTimeMs));
    EXPECT_TRUE(log.contains("No space left on device"));
    EXPECT_FALSE(QFileInfo(file("busy.kovrac")).exists() || QFileInfo(file("busy.kovrac")).isSymLink());
    EXPECT_TRUE(readFile(file("busy.kovra")).startsWith(uncompacted));
    EXPECT_EQ(box.impl()->keystore().deletedEntries(), 61);

    // The next write that meets the rule tries again, and now there is room.
    const qint64 before = size(file("busy.kovra"));
    box.put(98, "retried");
    ASSERT_TRUE(OrlumoTest::waitUntil([&] { return size(file("busy.kovra")) < before; }, kCopyTimeMs));
    EXPECT_EQ(box.impl()->keystore().deletedEntries(), 0);
    expectOffsetsMatchFile(box, file("busy.kovra"));
    box.close();
    restartEngine();
    auto reopened = engine().openBox("busy");
    EXPECT_EQ(reopened.length(), 100);
    EXPECT_EQ(reopened.get(0), Value("second 0"));
    EXPECT_EQ(reopened.get(98), Value("retried"));
    EXPECT_EQ(reopened.get(99), Value("last"));
}

TEST_F(CompactionTest, LargeBoxCopiesOffTheCallingThreadWhileWritesGoOn)
{
    const QString path = file("large.kovra");
    auto box = engine().openBox("large");
    std::map<int, Value> expected;
    std::vector<std::pair<Key, Value>> batch;
    for (int i = 0; i < 2000; ++i)
        batch.emplace_back(i, expected[i] = text(i, "first"));
    box.putAll(batch);

    HeldCopy held;
    batch.clear();
    for (int i = 0; i < 400; ++i)
        batch.emplace_back(i * 5, expected[i * 5] = text(i, "second"));
    box.putAll(batch); // 400 obsolete frames of 2000: compacts
    // The write has returned while the copy waits, and not on this thread.
    ASSERT_TRUE(held.entered.try_acquire_for(10s));
    EXPECT_NE(held.thread, std::this_thread::get_id());

    // Reads and writes go on meanwhile; what they write follows the copy.
    const qint64 uncompacted = size(path);
    box.put(1, expected[1] = "changed meanwhile");
    box.put(5000, expected[5000] = "added meanwhile");
    box.deleteKey(7);
    expected.erase(7);
    EXPECT_EQ(box.get(1), Value("changed meanwhile"));
    held.release.release();
    ASSERT_TRUE(OrlumoTest::waitUntil([&] { return size(path) < uncompacted; }, kCopyTimeMs));
    EXPECT_FALSE(exists(file("large.kovrac")));
    expectOffsetsMatchFile(box, path);
    // The frames written meanwhile are still counted as obsolete: two of them.
    EXPECT_EQ(box.impl()->keystore().deletedEntries(), 2);

    // A write after the swap lands where the box thinks the file ends.
    box.put(5001, expected[5001] = "after");
    box.close();
    restartEngine();
    auto reopened = engine().openBox("large");
    ASSERT_EQ(reopened.length(), qsizetype(expected.size()));
    for (const auto &[key, value] : expected)
        ASSERT_EQ(reopened.get(key), value) << key;
}

TEST_F(CompactionTest, ClosingOrClearingStopsTheCopyAndLeavesNoCompactionFile)
{
    for (const bool clearing : {false, true}) {
        SCOPED_TRACE(clearing ? "clear" : "close");
        restartEngine();
        engine().deleteBoxFromDisk("stopped");
        auto box = engine().openBox("stopped");
        // A copy too large, and freeing too little, for a close to wait for.
        const QString filler(qsizetype(kCloseCompactionLimit / 1000), u'f');
        std::vector<std::pair<Key, Value>> batch;
        for (int i = 0; i < 2000; ++i)
            batch.emplace_back(i, text(i, "first") + filler);
        box.putAll(batch);
        HeldCopy held;
        batch.erase(batch.begin() + 400, batch.end());
        box.putAll(batch);
        ASSERT_TRUE(held.entered.try_acquire_for(10s));
        const QByteArray whole = readFile(file("stopped.kovra"));
        held.release.release();
        if (clearing) {
            box.clear();
            EXPECT_EQ(size(file("stopped.kovra")), 0);
            box.put(1, "after clear");
        } else {
            box.close();
            EXPECT_EQ(readFile(file("stopped.kovra")), whole);
        }
        EXPECT_FALSE(exists(file("stopped.kovrac")));
        // Nothing swaps in later.
        QCoreApplication::processEvents();
        box.close();
        restartEngine();
        auto reopened = engine().openBox("stopped");
        EXPECT_EQ(reopened.length(), clearing ? 1 : 2000);
    }
}

// Each write of a rewrite one entry at a time would compact again as soon as the obsolete frames pass the
// rule; held, the box copies nothing until the last hold goes, and then compacts once.
TEST_F(CompactionTest, AHeldBoxCompactsOnceWhenItsLastHoldIsReleased)
{
    auto box = engine().openBox("held");
    std::vector<std::pair<Key, Value>> batch;
    for (int i = 0; i < 300; ++i)
        batch.emplace_back(i, text(i, "first"));
    box.putAll(batch);
    std::atomic<int> copies{0};
    StorageBackendVm::setCopyObserver([&] { ++copies; });

    box.holdCompaction();
    box.holdCompaction(); // a second pass at the same time
    qint64 grown = size(file("held.kovra"));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            box.put(i, text(i, round == 0 ? "second" : "third"));
            QCoreApplication::processEvents(); // where a finished copy would be swapped in
            ASSERT_GT(size(file("held.kovra")), grown) << "round " << round << ", entry " << i;
            grown = size(file("held.kovra"));
        }
    }
    box.releaseCompaction();
    box.put(0, text(0, "third"));
    EXPECT_EQ(copies.load(), 0);
    EXPECT_FALSE(exists(file("held.kovrac")));
    EXPECT_EQ(box.impl()->keystore().deletedEntries(), 601);

    box.releaseCompaction();
    ASSERT_TRUE(OrlumoTest::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return box.impl()->keystore().deletedEntries() == 0;
        },
        kCopyTimeMs));
    EXPECT_EQ(copies.load(), 1);
    expectOffsetsMatchFile(box, file("held.kovra"));
    box.close();
    box.releaseCompaction(); // one release too many, on a closed box: nothing happens
    restartEngine();
    auto reopened = engine().openBox("held");
    ASSERT_EQ(reopened.length(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(reopened.get(i), Value(text(i, "third"))) << i;
}

// A process that stops during a held rewrite leaves the file as far as it had written: every entry is
// there, rewritten or as it was, and a frame cut short is set aside while the ones before it stay.
TEST_F(CompactionTest, AHeldRewriteStoppedMidwayLosesNoEntry)
{
    auto box = engine().openBox("rewritten");
    std::vector<std::pair<Key, Value>> batch;
    for (int i = 0; i < 200; ++i)
        batch.emplace_back(i, text(i, "older"));
    box.putAll(batch);
    box.holdCompaction();
    QByteArray atStop;
    QByteArray cutShort;
    for (int i = 0; i < 200; ++i) {
        const qint64 before = size(file("rewritten.kovra"));
        box.put(i, text(i, "newer"));
        if (i == 149) {
            atStop = readFile(file("rewritten.kovra"));
            cutShort = atStop.first(before + (atStop.size() - before) / 2);
        }
    }
    const struct {
        const char *what;
        QByteArray bytes;
        int rewritten;
    } stops[] = {{"between two writes", atStop, 150}, {"inside a write", cutShort, 149}};
    for (const auto &stop : stops) {
        SCOPED_TRACE(stop.what);
        const QString name = QStringLiteral("stopped_%1").arg(stop.rewritten);
        writeFile(file(name + QStringLiteral(".kovra")), stop.bytes);
        auto reopened = engine().openBox(name);
        ASSERT_EQ(reopened.length(), 200);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(reopened.get(i), Value(text(i, i < stop.rewritten ? "newer" : "older"))) << i;
        reopened.close();
    }
    EXPECT_EQ(filesStartingWith(QStringLiteral("stopped_149.kovra.damaged")).size(), 1);
}

// The frames taken are read as they were when taken, on another thread, whatever the box does after.
TEST_F(CompactionTest, StoredFramesReadWhatWasTakenWhateverTheBoxDoesAfter)
{
    auto box = engine().openBox("taken");
    for (int i = 0; i < 100; ++i)
        box.put(i, text(i, "first"));
    const std::vector<Key> keys{Key(3), Key(7), Key(500)};
    const QByteArray three = box.frameBytes(3);
    const QByteArray seven = box.frameBytes(7);
    ASSERT_FALSE(three.isEmpty());
    const StoredFrames taken = box.storedFrames(keys);
    ASSERT_EQ(taken.size(), 3);
    EXPECT_TRUE(taken.isCurrent(0));
    EXPECT_TRUE(taken.isCurrent(1));
    EXPECT_FALSE(taken.isCurrent(2));

    box.put(3, "rewritten");
    for (int i = 10; i < 90; ++i)
        box.deleteKey(i);
    box.compact(); // another file takes the box's name, the frames at other places
    box.put(200, "after");
    EXPECT_FALSE(taken.isCurrent(0));
    EXPECT_TRUE(taken.isCurrent(1));

    QByteArray readThree, readSeven, readMissing;
    std::thread([&] {
        readThree = taken.bytes(0);
        readSeven = taken.bytes(1);
        readMissing = taken.bytes(2);
    }).join();
    EXPECT_EQ(readThree, three);
    EXPECT_EQ(readSeven, seven);
    EXPECT_TRUE(readMissing.isEmpty());
    EXPECT_EQ(box.frameBytes(7), seven);

    box.close();
    EXPECT_FALSE(taken.isCurrent(1));
    EXPECT_EQ(taken.bytes(1), seven);
}

} // namespace

namespace {

// A place taken in a box file tells which frames were written after it, in this run and after a reopening,
// until a compaction or a clearing rewrites the file up to it; a cleared or compacted box is no longer at it.
TEST_F(CompactionTest, AFilePlaceNamesWhatWasWrittenAfterItUntilTheFileIsRewritten)
{
    auto box = engine().openBox("places");
    const BoxBaseImpl::FilePlace empty = box.filePlace();
    EXPECT_EQ(empty.end, 0);
    for (int i = 0; i < 5; ++i)
        box.put(i, text(i, "first"));
    const BoxBaseImpl::FilePlace place = box.filePlace();
    EXPECT_EQ(place.end, size(file("places.kovra")));
    EXPECT_TRUE(box.isStillAt(empty));
    EXPECT_EQ(box.keysWrittenFrom(empty.end).size(), 5u);
    EXPECT_TRUE(box.keysWrittenFrom(place.end).empty());

    box.put(3, text(3, "second"));
    box.put(7, text(7, "first"));
    box.deleteKey(1);
    restartEngine();
    box = engine().openBox("places");
    ASSERT_TRUE(box.isStillAt(place));
    EXPECT_EQ(box.keysWrittenFrom(place.end), (std::vector<Key>{Key(3), Key(7)}));

    struct Case {
        const char *what;
        std::function<void(const Box<> &)> rewrite;
    };
    const Case cases[] = {
        {"compacted", [](const Box<> &b) { b.compact(); }},
        {"cleared and written to the same length",
         [&](const Box<> &b) {
             b.clear();
             while (size(file("places.kovra")) < place.end)
                 b.put(int(b.length()), text(int(b.length()), "third"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(box.isStillAt(box.filePlace()));
        const BoxBaseImpl::FilePlace before = box.filePlace();
        c.rewrite(box);
        EXPECT_FALSE(box.isStillAt(before));
        EXPECT_FALSE(box.isStillAt(place));
    }
}

} // namespace
