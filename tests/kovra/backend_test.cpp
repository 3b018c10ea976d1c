// Box files on disk: locking, loading with recovery, appends, compaction, clear, close and delete.
#include "kovra_fixture.h"

#include "kovra/backend/storage_backend.h"
#include "kovra/crypto/crc32.h"
#include "support/file_size_limit.h"
#include "support/fixture.h"

#include <QtEndian>

#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kovra;
using namespace kovra::test;
using orlumo::test::FileSizeLimit;
using orlumo::test::OrlumoTest;

namespace {

class BackendTest : public KovraTest {
protected:
    // writeThreeFrames, then one bit in the second frame flipped: the file's bytes as damaged.
    QByteArray damageSecondOfThree(const QString &path, std::vector<qint64> &starts);
};

int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Three frames written through the engine; returns the offsets where each frame starts and the file end.
std::vector<qint64> writeThreeFrames(KovraTest &, KovraImpl &engine, const QString &path)
{
    auto box = engine.openBox("three");
    std::vector<qint64> starts;
    for (int i = 0; i < 3; ++i) {
        starts.push_back(QFileInfo(path).size());
        box.put(i, QStringLiteral("value number %1").arg(i));
    }
    starts.push_back(QFileInfo(path).size());
    box.close();
    return starts;
}

QByteArray BackendTest::damageSecondOfThree(const QString &path, std::vector<qint64> &starts)
{
    starts = writeThreeFrames(*this, engine(), path);
    QByteArray bytes = readFile(path);
    bytes[int(starts[1] + 8)] = char(bytes[int(starts[1] + 8)] ^ 0x01);
    writeFile(path, bytes);
    return bytes;
}

TEST_F(BackendTest, OpeningCreatesOwnerOnlyFolderAndFiles)
{
    auto box = engine().openBox("Fresh");
    EXPECT_EQ(box.length(), 0);
    EXPECT_EQ(modeOf(home()), 0700);
    EXPECT_EQ(modeOf(file("fresh.kovra")), 0600);
    EXPECT_EQ(modeOf(file("fresh.lock")), 0600);
    EXPECT_EQ(size(file("fresh.kovra")), 0);
    box.close();
    EXPECT_FALSE(exists(file("fresh.lock")));
    EXPECT_NO_THROW(box.close());
}

TEST_F(BackendTest, ALockFileLeftReadableByOthersBecomesOwnerOnly)
{
    engine().openBox("old").close();
    const QByteArray lockPath = QFile::encodeName(file("old.lock"));
    const int fd = ::open(lockPath.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);
    ::close(fd);
    auto box = engine().openBox("old");
    EXPECT_EQ(modeOf(file("old.lock")), 0600);
    box.close();
}

TEST_F(BackendTest, EntriesSurviveAReopen)
{
    {
        auto box = engine().openBox("store");
        box.put(5, "five");
        box.put(7, Value::Map{{"a", 1}});
        box.deleteKey(7);
        box.put("text", 2.5);
    }
    restartEngine();
    auto box = engine().openBox("store");
    EXPECT_EQ(box.keys(), (std::vector<Key>{5, "text"}));
    EXPECT_EQ(box.get(5), Value("five"));
    EXPECT_EQ(box.get("text"), Value(2.5));
    // The counter saw key 7 in the file.
    EXPECT_EQ(box.add("next"), 8);
    box.compact();
    box.close();
    restartEngine();
    // Once compaction dropped key 7, the highest key is 8 again.
    EXPECT_EQ(engine().openBox("store").add("again"), 9);
}

TEST_F(BackendTest, RecoveryAtEveryCutOfTheLastFrame)
{
    const QString path = file("three.kovra");
    const auto starts = writeThreeFrames(*this, engine(), path);
    const QByteArray whole = readFile(path);
    for (qint64 cut = starts[2] + 1; cut < starts[3]; ++cut) {
        SCOPED_TRACE(cut);
        restartEngine();
        for (const QString &f : filesStartingWith("three.kovra.damaged"))
            QFile::remove(file(f));
        writeFile(path, whole.left(cut));
        LogCapture log;
        auto box = engine().openBox("three");
        EXPECT_TRUE(log.contains("Recovering corrupted box."));
        EXPECT_EQ(box.length(), 2);
        EXPECT_EQ(size(path), starts[2]);
        // A torn last write is only cut: nothing intact followed it.
        ASSERT_TRUE(box.recovery());
        EXPECT_TRUE(box.recovery()->cutEnd);
        EXPECT_FALSE(box.recovery()->damagedInTheMiddle());
        EXPECT_EQ(box.recovery()->framesKeptAfter, 0);
        const QStringList side = filesStartingWith("three.kovra.damaged");
        ASSERT_EQ(side.size(), 1);
        EXPECT_EQ(readFile(file(side[0])), whole.mid(starts[2], cut - starts[2]));
        // Writing goes on after the cut.
        box.put(9, "after");
        box.close();
        restartEngine();
        EXPECT_EQ(engine().openBox("three").get(9), Value("after"));
    }
}

// A damaged frame in the middle loses that frame alone: the frames after it are kept, the file is written
// again without the damage, the bytes from the damage on are kept aside, and the opening says what it
// found. A later open finds a whole file.
TEST_F(BackendTest, ADamagedFrameInTheMiddleLosesItAloneAndTheRestGoesAside)
{
    const QString path = file("three.kovra");
    std::vector<qint64> starts;
    const QByteArray bytes = damageSecondOfThree(path, starts);
    restartEngine();
    std::vector<RecoveryReport> heard;
    engine().setRecoveryListener([&](const RecoveryReport &r) { heard.push_back(r); });
    LogCapture log;
    auto box = engine().openBox("three");
    EXPECT_EQ(box.keys(), (std::vector<Key>{0, 2}));
    EXPECT_EQ(box.get(2), Value("value number 2"));
    EXPECT_EQ(readFile(path), bytes.left(starts[1]) + bytes.mid(starts[2]));
    const QStringList side = filesStartingWith("three.kovra.damaged");
    ASSERT_EQ(side.size(), 1);
    EXPECT_EQ(readFile(file(side[0])), bytes.mid(starts[1]));
    EXPECT_EQ(modeOf(file(side[0])), 0600);
    // The diagnostic lines never show a value.
    EXPECT_TRUE(log.contains("Recovering corrupted box."));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("value number"));

    const std::optional<RecoveryReport> report = box.recovery();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->box, "three");
    EXPECT_EQ(report->path, path);
    EXPECT_EQ(report->keptAside, file(side[0]));
    EXPECT_TRUE(report->damagedInTheMiddle());
    EXPECT_EQ(report->damagedPlaces, 1);
    EXPECT_FALSE(report->cutEnd);
    EXPECT_EQ(report->damagedBytes, starts[2] - starts[1]);
    EXPECT_EQ(report->framesKeptAfter, 1);
    EXPECT_EQ(report->framesLost, 1);
    EXPECT_EQ(report->records, 2);
    EXPECT_FALSE(report->readOnly);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].box, "three");

    // Writing goes on, and what was kept and written survives.
    box.put(9, "after");
    box.close();
    restartEngine();
    auto again = engine().openBox("three");
    EXPECT_FALSE(again.recovery());
    EXPECT_EQ(again.keys(), (std::vector<Key>{0, 2, 9}));
    EXPECT_EQ(again.get(9), Value("after"));
}

// One byte flipped a third of the way into a box of 29 records whose values are large enough to be left
// in the file: the 28 others stay, those after the damage read right from the rewritten file, now and
// after a reopen, in a box that keeps its values in memory and in one that leaves them all in the file.
TEST_F(BackendTest, AFlippedByteAThirdOfTheWayInLosesOneRecordOfTwentyNine)
{
    for (const bool leaveInFile : {false, true}) {
        SCOPED_TRACE(leaveInFile);
        const QString name = leaveInFile ? QStringLiteral("left") : QStringLiteral("held");
        const QString path = file(name + QStringLiteral(".kovra"));
        const auto valueOf = [](int i) { return QStringLiteral("company %1 ").arg(i).repeated(200); };
        std::vector<qint64> starts;
        {
            if (leaveInFile)
                engine().leaveValuesInFile(name);
            auto box = engine().openBox(name);
            for (int i = 0; i < 29; ++i) {
                starts.push_back(size(path));
                box.put(i, valueOf(i));
            }
            box.close();
        }
        QByteArray bytes = readFile(path);
        const qint64 third = bytes.size() / 3;
        bytes[third] = char(bytes[third] ^ 0x10);
        writeFile(path, bytes);
        const int hit = int(std::upper_bound(starts.begin(), starts.end(), third) - starts.begin()) - 1;

        restartEngine();
        if (leaveInFile)
            engine().leaveValuesInFile(name);
        auto box = engine().openBox(name);
        EXPECT_EQ(box.length(), 28);
        EXPECT_FALSE(box.containsKey(hit));
        for (int i = 0; i < 29; ++i)
            if (i != hit)
                EXPECT_EQ(box.get(i), Value(valueOf(i))) << i;
        ASSERT_TRUE(box.recovery());
        EXPECT_EQ(box.recovery()->records, 28);
        EXPECT_EQ(box.recovery()->framesLost, 1);
        EXPECT_EQ(box.recovery()->framesKeptAfter, 28 - hit);
        box.put(100, QStringLiteral("after the recovery"));
        box.close();

        restartEngine();
        auto again = engine().openBox(name);
        EXPECT_FALSE(again.recovery());
        EXPECT_EQ(again.length(), 29);
        for (int i = 0; i < 29; ++i)
            if (i != hit)
                EXPECT_EQ(again.get(i), Value(valueOf(i))) << i;
        again.close();
    }
}

// Two damaged tails of one box kept aside within one millisecond must not share a name: the later one
// then found the name taken and left the box read-only. Names for the coming seconds are taken first.
TEST_F(BackendTest, ADamagedTailWhoseSideNameIsTakenGoesAsideUnderAnother)
{
    const QString path = file("three.kovra");
    std::vector<qint64> starts;
    const QByteArray bytes = damageSecondOfThree(path, starts);
    restartEngine();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint64 ms = now; ms < now + 5000; ++ms)
        writeFile(path + QStringLiteral(".damaged-%1").arg(ms), "earlier");
    auto box = engine().openBox("three");
    EXPECT_EQ(box.keys(), (std::vector<Key>{0, 2}));
    EXPECT_EQ(size(path), starts[3] - (starts[2] - starts[1]));
    QStringList kept;
    for (const QString &name : filesStartingWith("three.kovra.damaged"))
        if (readFile(file(name)) != "earlier")
            kept.append(name);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(file(kept[0])), bytes.mid(starts[1]));
    box.put(7, "written after the recovery"); // not read-only
    EXPECT_EQ(box.get(7).toString(), "written after the recovery");
}

TEST_F(BackendTest, DamagedTailThatCannotBeKeptAsideLeavesTheFileWholeAndTheBoxReadOnly)
{
    const QString path = file("three.kovra");
    std::vector<qint64> starts;
    const QByteArray bytes = damageSecondOfThree(path, starts);
    {
        FileSizeLimit full(8); // less than the damaged tail
        for (int open = 0; open < 2; ++open) {
            SCOPED_TRACE(open);
            restartEngine();
            LogCapture log;
            auto box = engine().openBox("three");
            EXPECT_EQ(box.keys(), (std::vector<Key>{0, 2}));
            ASSERT_TRUE(box.recovery());
            EXPECT_TRUE(box.recovery()->readOnly);
            EXPECT_TRUE(box.recovery()->keptAside.isEmpty());
            EXPECT_TRUE(log.contains("The disk is full"));
            const std::function<void()> writes[] = {[&] { box.put(5, "new"); }, [&] { box.deleteKey(0); },
                                                    [&] { box.clear(); }};
            for (const auto &write : writes)
                expectThrowContaining<KovraError>(write, "The disk is full");
            EXPECT_EQ(box.keys(), (std::vector<Key>{0, 2}));
            EXPECT_EQ(readFile(path), bytes);
            EXPECT_TRUE(filesStartingWith("three.kovra.damaged").isEmpty());
            box.close();
        }
    }
    // With room again the next open recovers as usual.
    restartEngine();
    auto box = engine().openBox("three");
    EXPECT_EQ(box.keys(), (std::vector<Key>{0, 2}));
    EXPECT_EQ(size(path), starts[3] - (starts[2] - starts[1]));
    const QStringList side = filesStartingWith("three.kovra.damaged");
    ASSERT_EQ(side.size(), 1);
    EXPECT_EQ(readFile(file(side[0])), bytes.mid(starts[1]));
    box.put(9, "after");
    EXPECT_EQ(box.get(9), Value("after"));
}

TEST_F(BackendTest, IntactFrameThatCannotBeDecodedFailsTheOpenAndLeavesTheFile)
{
    {
        auto box = engine().openBox("notes");
        box.put(1, Value(std::make_shared<Note>("hello")));
        box.close();
    }
    const QByteArray before = readFile(file("notes.kovra"));
    KovraImpl bare; // no adapter for notes
    bare.init(home());
    expectThrowContaining<KovraError>([&] { bare.openBox("notes"); }, "Cannot read, unknown typeId: 32.");
    EXPECT_EQ(readFile(file("notes.kovra")), before);
    EXPECT_FALSE(exists(file("notes.lock")));
    EXPECT_FALSE(bare.isBoxOpen("notes"));
}

// Values of the built-in kinds are checked at load and decoded on first use; a frame with a right
// checksum whose value cannot be decoded must still fail the open, wherever in the value the fault is.
TEST_F(BackendTest, UndecodableBuiltInValueFailsTheOpen)
{
    const struct {
        const char *what;
        std::vector<std::uint8_t> value;
        const char *error;
    } cases[] = {
        {"broken UTF-8 in a nested map", {11, 1, 0, 0, 0, 4, 1, 0, 0, 0, 'k', 4, 2, 0, 0, 0, 0xC3, 0x28}, "UTF-8"},
        {"NaN as an integer in a list", {10, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, "Invalid integer"},
        {"text list cut short", {9, 2, 0, 0, 0, 1, 0, 0, 0, 'a'}, "Not enough bytes available."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        restartEngine();
        writeFile(file("faulty.kovra"), QByteArray());
        {
            auto box = engine().openBox("faulty");
            box.put(1, Value::Map{{"good", "before"}});
            box.close();
        }
        // One more frame of integer key 2 around the faulty value, with a right checksum.
        std::vector<std::uint8_t> frame(4);
        frame.insert(frame.end(), {0, 2, 0, 0, 0});
        frame.insert(frame.end(), c.value.begin(), c.value.end());
        qToLittleEndian<std::uint32_t>(std::uint32_t(frame.size() + 4), frame.data());
        const std::uint32_t crc = Crc32::compute(frame.data(), frame.size());
        frame.resize(frame.size() + 4);
        qToLittleEndian<std::uint32_t>(crc, frame.data() + frame.size() - 4);
        const QByteArray before =
            readFile(file("faulty.kovra")) + QByteArray(reinterpret_cast<const char *>(frame.data()), frame.size());
        writeFile(file("faulty.kovra"), before);
        restartEngine();
        expectThrowContaining<std::exception>([&] { engine().openBox("faulty"); }, QString::fromUtf8(c.error));
        EXPECT_EQ(readFile(file("faulty.kovra")), before);
        EXPECT_FALSE(engine().isBoxOpen("faulty"));
    }
    // Without the faulty frame the kept value reads back whole.
    restartEngine();
    writeFile(file("faulty.kovra"), QByteArray());
    {
        auto box = engine().openBox("faulty");
        box.put(1, Value::Map{{"list", Value::List{1, 2.5, "ب", Value::StringList{"x"}}}});
        box.close();
    }
    restartEngine();
    auto box = engine().openBox("faulty");
    EXPECT_EQ(box.get(1), Value(Value::Map{{"list", Value::List{1, 2.5, "ب", Value::StringList{"x"}}}}));
}

TEST_F(BackendTest, LargeBoxLoadsAcrossReadBuffers)
{
    {
        auto box = engine().openBox("large");
        std::vector<std::pair<Key, Value>> batch;
        for (int i = 0; i < 3000; ++i)
            batch.emplace_back(i, QStringLiteral("%1 ").arg(i).repeated(200)); // frames straddle buffer ends
        box.putAll(batch);
        box.put("huge", QString(1500000, u'h')); // larger than the read buffer
        box.put(3000, "last");
        box.close();
    }
    const QByteArray whole = readFile(file("large.kovra"));
    restartEngine();
    {
        auto box = engine().openBox("large");
        EXPECT_EQ(box.length(), 3002);
        EXPECT_EQ(box.get(1234), Value(QStringLiteral("1234 ").repeated(200)));
        EXPECT_EQ(box.get("huge").toString().size(), 1500000);
        box.close();
    }
    // A cut inside the huge frame keeps everything before it.
    writeFile(file("large.kovra"), whole.left(whole.size() - 40));
    restartEngine();
    auto box = engine().openBox("large");
    EXPECT_EQ(box.length(), 3000);
    EXPECT_FALSE(box.containsKey("huge"));
}

TEST_F(BackendTest, CompactionFileIsRestoredOrCleanedUp)
{
    {
        auto box = engine().openBox("c");
        box.put(1, "one");
    }
    const QByteArray content = readFile(file("c.kovra"));
    // Only the compaction file: a finished compaction whose rename did not happen.
    QFile::rename(file("c.kovra"), file("c.kovrac"));
    restartEngine();
    {
        LogCapture log;
        auto box = engine().openBox("c");
        EXPECT_TRUE(log.contains("Restoring compacted file."));
        EXPECT_EQ(box.get(1), Value("one"));
        EXPECT_FALSE(exists(file("c.kovrac")));
    }
    restartEngine();
    // Both files: an unfinished compaction, whose file is dropped.
    writeFile(file("c.kovrac"), "garbage");
    auto box = engine().openBox("c");
    EXPECT_EQ(box.get(1), Value("one"));
    EXPECT_FALSE(exists(file("c.kovrac")));
    EXPECT_EQ(readFile(file("c.kovra")), content);
}

TEST(CompactionStrategy, Thresholds)
{
    const struct {
        qsizetype live;
        qint64 deleted;
        bool compacts;
    } cases[] = {{100, 61, true}, {500, 70, false}, {0, 60, false}, {1, 60, false}, {0, 61, true}, {400, 61, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.live << " live, " << c.deleted << " deleted");
        EXPECT_EQ(defaultCompactionStrategy(c.live, c.deleted), c.compacts);
    }
}

TEST_F(BackendTest, CompactionKeepsLiveFramesInFileOrder)
{
    auto box = engine().openBox("big");
    for (int i = 0; i < 100; ++i)
        box.put(i, QStringLiteral("first %1").arg(i));
    for (int i = 0; i < 60; ++i)
        box.put(i, QStringLiteral("second %1").arg(i)); // 60 obsolete frames: no compaction yet
    EXPECT_EQ(box.impl()->keystore().deletedEntries(), 60);
    const qint64 before = size(file("big.kovra"));
    box.put(99, "last"); // 61 > 60 and 0.61 > 0.15
    // It compacts in the background and is swapped in from the event loop.
    EXPECT_TRUE(OrlumoTest::waitUntil([&] { return box.impl()->keystore().deletedEntries() == 0; }, 60000));
    EXPECT_LT(size(file("big.kovra")), before);

    // The file holds exactly the live frames in their previous order: 60..98, then 0..59, then 99.
    const QByteArray bytes = readFile(file("big.kovra"));
    BinaryReaderImpl reader(bytes, engine());
    std::vector<Key> order;
    qint64 offset = 0;
    while (reader.availableBytes()) {
        FramePtr f = reader.readFrame(offset);
        ASSERT_TRUE(f);
        ASSERT_FALSE(f->deleted);
        EXPECT_EQ(box.impl()->keystore().get(f->key)->offset, offset);
        order.push_back(f->key);
        offset += f->length;
    }
    std::vector<Key> expected;
    for (int i = 60; i < 99; ++i)
        expected.push_back(i);
    for (int i = 0; i < 60; ++i)
        expected.push_back(i);
    expected.push_back(99);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(exists(file("big.kovrac")));
    EXPECT_EQ(box.get(0), Value("second 0"));
    EXPECT_EQ(box.get(80), Value("first 80"));
}

TEST_F(BackendTest, FailedAppendLeavesFileAndIndexAsBefore)
{
    auto box = engine().openBox("limited");
    box.put("k", "old");
    const QByteArray before = readFile(file("limited.kovra"));

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit tight = old;
    tight.rlim_cur = rlim_t(before.size() + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    bool threw = false;
    try {
        box.putAll({{"k", QString(500, u'x')}, {"new", 1}});
    } catch (const FileSystemError &) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(threw);
    EXPECT_EQ(readFile(file("limited.kovra")), before);
    EXPECT_EQ(box.get("k"), Value("old"));
    EXPECT_FALSE(box.containsKey("new"));
    // The box keeps working.
    box.put("k", "newer");
    box.close();
    restartEngine();
    EXPECT_EQ(engine().openBox("limited").get("k"), Value("newer"));
}

TEST_F(BackendTest, LockHeldElsewhereFailsAndLeavesTheHoldersLockFile)
{
    QDir().mkpath(home());
    const QByteArray lockPath = QFile::encodeName(file("held.lock"));
    const int fd = ::open(lockPath.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    writeFile(file("held.kovra"), {});
    expectThrowContaining<FileSystemError>([&] { engine().openBox("held"); }, "lock failed");
    EXPECT_TRUE(exists(file("held.lock")));
    EXPECT_FALSE(engine().isBoxOpen("held"));
    // Deleting it while another holds it fails the same way and deletes nothing.
    expectThrowContaining<FileSystemError>([&] { engine().deleteBoxFromDisk("held"); }, "lock failed");
    EXPECT_TRUE(exists(file("held.kovra")));
    EXPECT_TRUE(exists(file("held.lock")));
    ::close(fd);
    auto box = engine().openBox("held");
    EXPECT_TRUE(box.isOpen());
}

TEST_F(BackendTest, ClearEmptiesTheFile)
{
    auto box = engine().openBox("cleared");
    box.put(1, "a");
    box.put(2, "b");
    EXPECT_EQ(box.clear(), 2);
    EXPECT_EQ(size(file("cleared.kovra")), 0);
    EXPECT_EQ(box.add("c"), 0);
}

TEST_F(BackendTest, DeletingBoxesFromDisk)
{
    auto box = engine().openBox("gone");
    box.put(1, "a");
    engine().deleteBoxFromDisk("GONE");
    EXPECT_FALSE(box.isOpen());
    EXPECT_FALSE(exists(file("gone.kovra")));
    EXPECT_FALSE(exists(file("gone.lock")));
    expectThrowContaining<KovraError>([&] { box.get(1); }, "Box has already been closed.");

    auto closedFirst = engine().openBox("closedfirst");
    closedFirst.close();
    closedFirst.deleteFromDisk();
    EXPECT_TRUE(filesStartingWith("closedfirst").isEmpty());

    writeFile(file("closed.kovra"), "x");
    writeFile(file("closed.kovrac"), "y");
    engine().deleteBoxFromDisk("closed");
    EXPECT_TRUE(filesStartingWith("closed").isEmpty());
    EXPECT_NO_THROW(engine().deleteBoxFromDisk("never"));
}

TEST_F(BackendTest, NoFolderIsAnError)
{
    KovraImpl bare;
    expectThrowContaining<KovraError>([&] { bare.openBox("x"); },
                                      "You need to initialize Kovra or provide a path to store the box.");
    expectThrowContaining<ArgumentError>([&] { bare.deleteBoxFromDisk("x"); }, "path");
}

} // namespace
