// A compaction that a write started is finished when its box closes, if that is cheap: a process that writes
// and exits at once (kovractl, orlumo-backup) would otherwise leave its box growing for ever. A failed or
// killed one loses nothing, and a box that needs none is left exactly as it is.
#include "kovra_fixture.h"

#include "kovra/backend/storage_backend.h"
#include "support/file_size_limit.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <semaphore>
#include <sys/stat.h>

using namespace kovra;
using namespace kovra::test;
using orlumo::test::FileSizeLimit;

namespace {

using namespace std::chrono_literals;

// What a rewrite changes: a rename gives the path another inode, a write in place another modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    QByteArray bytes;
};

FileStamp stampOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return {st.st_dev, st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, f.readAll()};
}

void expectSameFile(const FileStamp &before, const FileStamp &after)
{
    EXPECT_EQ(after.device, before.device);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.modifiedNs, before.modifiedNs);
    EXPECT_EQ(after.bytes.size(), before.bytes.size());
    EXPECT_TRUE(after.bytes == before.bytes);
}

QString noteOf(int round, qsizetype length = 200)
{
    return QStringLiteral("round %1 ").arg(round).repeated(int(length / 6) + 1).left(length);
}

class CloseCompactionTest : public KovraTest {
protected:
    void TearDown() override
    {
        StorageBackendVm::setCopyObserver({});
        KovraTest::TearDown();
    }

    // Holds the copy of the next compaction at its start until let go; later copies pass.
    class PausedCopy {
    public:
        PausedCopy()
        {
            StorageBackendVm::setCopyObserver([gates = _gates] {
                if (gates->used.exchange(true))
                    return;
                gates->entered.release();
                gates->release.try_acquire_for(10s); // bounded: a test that fails before letting go ends
            });
        }
        // A test that stops early must not leave the copy waiting.
        ~PausedCopy() { letGo(); }
        bool entered() { return _gates->entered.try_acquire_for(10s); }
        void letGo() { _gates->release.release(); }

    private:
        struct Gates {
            std::atomic<bool> used{false};
            std::binary_semaphore entered{0};
            std::binary_semaphore release{0};
        };
        std::shared_ptr<Gates> _gates = std::make_shared<Gates>(); // the observer may outlive this
    };

    // 100 keys, 60 of them written twice: the next overwrite is the 61st obsolete frame and starts a
    // compaction (61 > 60 and 0.61 > 0.15).
    std::map<qint64, Value> fillToTheEdgeOfTheRule(Box<> &box)
    {
        std::map<qint64, Value> expected;
        for (int i = 0; i < 100; ++i)
            box.put(i, expected[i] = noteOf(i));
        for (int i = 0; i < 60; ++i)
            box.put(i, expected[i] = noteOf(1000 + i));
        return expected;
    }

    void expectHolds(const std::map<qint64, Value> &expected, const QString &name)
    {
        KovraImpl reader;
        reader.init(home());
        auto box = reader.openBox(name);
        ASSERT_EQ(box.length(), qsizetype(expected.size()));
        for (const auto &[key, value] : expected)
            ASSERT_EQ(box.get(key), value) << key;
        box.close();
    }
};

// The complaint itself: kovractl writes one value per run, and every run closes the box at once. 200 runs
// go through the engine as the tool uses it; the tool itself runs past the first compaction (the 71st put).
TEST_F(CloseCompactionTest, TwoHundredPutsToTenKeysOneARunLeaveASmallBox)
{
    const QString tool = QStringLiteral(ORLUMO_BINARY_DIR "/kovractl");
    const struct {
        const char *what;
        bool throughTheTool;
        int puts;
    } cases[] = {
        {"the engine as kovractl uses it", false, 200},
        {"kovractl", true, 75},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.throughTheTool && !QFile::exists(tool)) {
            ADD_FAILURE() << "kovractl is not built";
            continue;
        }
        restartEngine();
        engine().deleteBoxFromDisk("tool");
        for (int i = 0; i < c.puts; ++i) {
            const QString json = QStringLiteral(R"({"round":%1,"note":"%2"})").arg(i).arg(noteOf(i));
            if (c.throughTheTool) {
                QProcess run;
                run.start(tool, {"--home", home(), "put", "tool", QString::number(i % 10), json});
                ASSERT_TRUE(run.waitForFinished(60000)) << i;
                ASSERT_EQ(run.exitCode(), 0) << i << run.readAllStandardError().toStdString();
            } else {
                KovraImpl process; // what one run of the tool holds
                process.init(home());
                auto box = process.openBox("tool");
                box.put(i % 10, Value::fromJsonText(json.toStdString()));
                box.close();
            }
        }
        EXPECT_FALSE(exists(file("tool.kovrac")));

        auto box = engine().openBox("tool");
        ASSERT_EQ(box.length(), 10);
        for (int k = 0; k < 10; ++k) {
            const int last = c.puts - 1 - (c.puts - 1 - k) % 10;
            EXPECT_EQ(box.get(k), Value(Value::Map{{"round", last}, {"note", noteOf(last)}})) << k;
        }
        // After any close the rule leaves at most 60 obsolete frames standing; unfinished, all would be.
        EXPECT_LE(box.impl()->keystore().deletedEntries(), 60);
        const qint64 oneFrame = box.impl()->keystore().get(0)->length;
        EXPECT_LE(size(file("tool.kovra")), (10 + 60) * (oneFrame + 8));
        box.close();
    }
}

TEST(CloseCompactionRule, FinishesWhatIsSmallOrFreesAsMuchAsItCopies)
{
    constexpr qint64 limit = kCloseCompactionLimit;
    const struct {
        qint64 copy;
        qint64 file;
        bool finished;
    } cases[] = {
        {0, 0, true},
        {limit, 100 * limit, true},
        {limit, limit, true},
        {limit + 1, 2 * (limit + 1), true},
        {limit + 1, 2 * (limit + 1) - 1, false},
        {90 << 20, 100 << 20, false},
        {90 << 20, 180 << 20, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(finishCompactionOnClose(c.copy, c.file), c.finished) << c.copy << " of " << c.file;
}

// Values that put 2000 live frames well past the bytes a close copies in any case.
constexpr qsizetype kPastTheLimit = qsizetype(kCloseCompactionLimit / 1000);

// A close finishes the compaction a write started when it is small or frees at least as much as it copies;
// writes made while the copy ran follow it into the compacted file, as when the event loop swaps it in.
TEST_F(CloseCompactionTest, ClosingFinishesACheapCompactionWithWhatWasWrittenMeanwhile)
{
    const struct {
        const char *what;
        int keys;
        qsizetype firstLength;
        int overwritten; // of the first keys, in one batch that meets the rule
        qsizetype laterLength;
        bool pastTheLimit;
        bool writeMeanwhile;
        qint64 obsoleteAfter; // frames the compacted file still holds over: those written meanwhile
    } cases[] = {
        {"a small box", 100, 200, 61, 200, false, false, 0},
        {"a small box written to while the copy ran", 100, 200, 61, 200, false, true, 2},
        {"a large box, mostly obsolete frames", 2000, 2 * kPastTheLimit, 2000, kPastTheLimit, true, false, 0},
        {"a large box, mostly obsolete frames, written to while the copy ran", 2000, 2 * kPastTheLimit, 2000,
         kPastTheLimit, true, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        restartEngine();
        engine().deleteBoxFromDisk("cheap");
        auto box = engine().openBox("cheap");
        std::map<qint64, Value> expected;
        std::vector<std::pair<Key, Value>> batch;
        for (int i = 0; i < c.keys; ++i)
            batch.emplace_back(i, expected[i] = noteOf(i, c.firstLength));
        box.putAll(batch);
        batch.clear();
        for (int i = 0; i < c.overwritten; ++i)
            batch.emplace_back(i, expected[i] = noteOf(5000 + i, c.laterLength));
        std::optional<PausedCopy> paused;
        if (c.writeMeanwhile)
            paused.emplace();
        box.putAll(batch);
        ASSERT_TRUE(box.impl()->backend().isCompacting());
        EXPECT_EQ(box.impl()->backend().compactionBytes() > kCloseCompactionLimit, c.pastTheLimit);
        if (c.writeMeanwhile) {
            ASSERT_TRUE(paused->entered());
            box.put(1, expected[1] = "changed meanwhile");
            box.put(100000, expected[100000] = "added meanwhile");
            box.deleteKey(7);
            expected.erase(7);
            paused->letGo();
        }
        const qint64 uncompacted = size(file("cheap.kovra"));
        box.close();

        EXPECT_LT(size(file("cheap.kovra")), uncompacted);
        EXPECT_FALSE(exists(file("cheap.kovrac")));
        EXPECT_FALSE(exists(file("cheap.lock")));
        expectHolds(expected, "cheap");
        KovraImpl counter;
        counter.init(home());
        EXPECT_EQ(counter.openBox("cheap").impl()->keystore().deletedEntries(), c.obsoleteAfter);
    }
}

// A full disk at either step of the swap leaves the box file as it was, with every record, and the next
// session that meets the rule compacts it.
TEST_F(CloseCompactionTest, AFailingCompactionAtCloseLosesNothing)
{
    const struct {
        const char *what;
        bool copyFits; // the copy of the live frames fits; appending what was written meanwhile does not
    } cases[] = {
        {"the copy meets a full disk", false},
        {"appending the writes made meanwhile meets a full disk", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        restartEngine();
        engine().deleteBoxFromDisk("full");
        auto box = engine().openBox("full");
        std::map<qint64, Value> expected = fillToTheEdgeOfTheRule(box);
        PausedCopy paused;
        box.put(99, expected[99] = "the 61st obsolete frame");
        ASSERT_TRUE(paused.entered());
        const qint64 copied = box.impl()->backend().compactionBytes();
        for (int i = 0; i < 20; ++i)
            box.put(200 + i, expected[200 + i] = noteOf(2000 + i));
        const qint64 withMeanwhile = box.impl()->backend().compactionBytes();
        ASSERT_GT(withMeanwhile, copied);
        const QByteArray whole = readFile(file("full.kovra"));

        LogCapture log;
        {
            FileSizeLimit limit(c.copyFits ? (copied + withMeanwhile) / 2 : copied / 2);
            paused.letGo();
            EXPECT_NO_THROW(box.close());
        }
        EXPECT_TRUE(log.contains(QStringLiteral("Compaction of box full failed")));
        EXPECT_TRUE(readFile(file("full.kovra")) == whole);
        EXPECT_FALSE(exists(file("full.kovrac")));
        EXPECT_FALSE(exists(file("full.lock")));
        expectHolds(expected, "full");

        // With room again, the next write that meets the rule compacts on its close.
        restartEngine();
        auto again = engine().openBox("full");
        again.put(98, expected[98] = "retried");
        again.close();
        EXPECT_LT(size(file("full.kovra")), whole.size());
        expectHolds(expected, "full");
    }
}

// A close rewrites no box that needs no compaction, nor waits for the copy of a large one that frees little.
TEST_F(CloseCompactionTest, ClosingNeitherRewritesAHealthyBoxNorWaitsForALargeCopy)
{
    const struct {
        const char *what;
        int keys;
        int overwritten; // of the first keys, once more each
        qsizetype valueLength;
        bool compacting; // the rule started a compaction, still running at close
    } cases[] = {
        {"a large box with no obsolete frame", 2000, 0, kPastTheLimit, false},
        {"60 obsolete frames: one short of the rule", 100, 60, 200, false},
        {"70 obsolete frames of 500 live keys: under the 15 % share", 500, 70, 200, false},
        {"a large box whose compaction runs, with a sixth of its file obsolete", 2000, 400, kPastTheLimit, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        restartEngine();
        engine().deleteBoxFromDisk("healthy");
        auto box = engine().openBox("healthy");
        std::map<qint64, Value> expected;
        std::vector<std::pair<Key, Value>> batch;
        for (int i = 0; i < c.keys; ++i)
            batch.emplace_back(i, expected[i] = noteOf(i, c.valueLength));
        box.putAll(batch);
        batch.clear();
        for (int i = 0; i < c.overwritten; ++i)
            batch.emplace_back(i, expected[i] = noteOf(5000 + i, c.valueLength));
        if (!batch.empty())
            box.putAll(batch);
        EXPECT_EQ(box.impl()->backend().isCompacting(), c.compacting);
        if (c.compacting) {
            EXPECT_GT(box.impl()->backend().compactionBytes(), kCloseCompactionLimit);
        }

        const FileStamp before = stampOf(file("healthy.kovra"));
        box.close();
        expectSameFile(before, stampOf(file("healthy.kovra")));
        EXPECT_FALSE(exists(file("healthy.kovrac")));
        expectHolds(expected, "healthy");
    }
}

// ---------------------------------------------------------------- killed while closing

Value sessionValue(qint64 round)
{
    return Value::Map{{"round", round}, {"note", noteOf(int(round), 120)}};
}

// The child side: runs only when started by the test below. One write and one close per session, as the
// tools do, until it is killed; it says when a compaction's copy begins.
TEST(CloseCrashChild, SessionsUntilKilled)
{
    const QString dir = qEnvironmentVariable("KOVRA_CLOSE_CRASH_CHILD");
    if (dir.isEmpty())
        GTEST_SKIP() << "started by BoxCloseCrash only";
    StorageBackendVm::setCopyObserver([] {
        std::printf("copy\n");
        std::fflush(stdout);
    });
    for (;;) {
        KovraImpl engine;
        engine.init(dir);
        auto box = engine.openBox("sessions");
        const Value next = box.get("next");
        const qint64 round = next.isNull() ? 0 : next.toInt();
        box.putAll({{round % 10, sessionValue(round)}, {"next", round + 1}});
        box.close();
        std::printf("%lld\n", static_cast<long long>(round));
        std::fflush(stdout);
    }
}

TEST(BoxCloseCrash, KilledWhileClosingLosesNoStoredWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int rounds =
        qEnvironmentVariableIsSet("KOVRA_CRASH_ROUNDS") ? qEnvironmentVariableIntValue("KOVRA_CRASH_ROUNDS") : 10;
    qint64 lastDone = -1;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVRA_CLOSE_CRASH_CHILD", dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CloseCrashChild.SessionsUntilKilled"});
        ASSERT_TRUE(child.waitForStarted());
        // Wait for a session of this run to end and a compaction to begin after it, then kill the child
        // (SIGKILL) at a random moment of that session's close or soon after.
        QByteArray out;
        qint64 last = -1;
        bool copyAfterProgress = false;
        const qint64 before = lastDone;
        while (!(last > before && copyAfterProgress) && child.state() == QProcess::Running) {
            child.waitForReadyRead(5000);
            out += child.readAllStandardOutput();
            const qsizetype end = out.lastIndexOf('\n') + 1;
            for (const QByteArray &line : out.left(end).split('\n')) {
                bool ok = false;
                const qint64 n = line.toLongLong(&ok);
                if (ok)
                    last = n;
                else if (line == "copy" && last > before)
                    copyAfterProgress = true;
            }
            out.remove(0, end);
        }
        QThread::usleep(QRandomGenerator::global()->bounded(3000));
        child.kill();
        child.waitForFinished();
        for (const QByteArray &line : (out + child.readAllStandardOutput()).split('\n')) {
            bool ok = false;
            const qint64 n = line.toLongLong(&ok);
            if (ok)
                last = n;
        }
        ASSERT_GT(last, before) << child.readAllStandardError().toStdString();
        lastDone = last;

        KovraImpl engine;
        engine.init(dir.path());
        auto box = engine.openBox("sessions");
        const qint64 next = box.get("next").toInt();
        ASSERT_GE(next, lastDone + 1);
        for (qint64 k = 0; k < 10 && k <= lastDone; ++k) {
            const qint64 lastToKey = lastDone - (lastDone - k) % 10;
            const Value stored = box.get(k);
            ASSERT_TRUE(stored.isMap()) << "key " << k;
            const qint64 storedRound = stored.value("round").toInt();
            // The last finished session's value, or that of the session killed after its write.
            ASSERT_TRUE(storedRound == lastToKey || storedRound == lastToKey + 10) << "key " << k;
            ASSERT_LT(storedRound, next);
            ASSERT_EQ(stored, sessionValue(storedRound));
        }
        EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/sessions.kovrac")));
        box.close();
    }
    EXPECT_GT(lastDone, 0);
}

} // namespace
