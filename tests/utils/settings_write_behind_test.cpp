// The application's settings store writes behind: reads follow a write at once, the file follows a
// moment later with every write of that moment in one replacement, and nothing pending is lost when
// the store is flushed, re-read or goes away.
#include "support/fixture.h"
#include "utils/settings_store.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <functional>
#include <memory>

using namespace orlumo;
using orlumo::test::OrlumoTest;

namespace {

constexpr qint64 kDelayMs = 500;

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class SettingsWriteBehindTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        file = home() + "/s.json";
        {
            SettingsStore seed(file);
            ASSERT_TRUE(seed.setString("kept", "k"));
            ASSERT_TRUE(seed.setInt("gone", 1));
        }
        store = std::make_unique<SettingsStore>(file);
        store->setWriteBehind(clock(), kDelayMs);
        before = fileBytes(file);
    }
    void TearDown() override
    {
        store.reset();
        OrlumoTest::TearDown();
    }
    // What a fresh reader of the file sees.
    std::unique_ptr<SettingsStore> reread() const { return std::make_unique<SettingsStore>(file); }
    bool settled() const
    {
        return waitUntil([this] { return !store->hasPendingWrites(); });
    }

    QString file;
    QByteArray before;
    std::unique_ptr<SettingsStore> store;
};

TEST_F(SettingsWriteBehindTest, EveryKindOfWriteIsReadAtOnceAndReachesTheFileWithTheOthersAfterTheDelay)
{
    QSignalSpy changed(store.get(), &SettingsStore::changed);
    EXPECT_TRUE(store->setBool("flag", true));
    EXPECT_TRUE(store->setInt("n", 7));
    EXPECT_TRUE(store->setDouble("d", 2.5));
    EXPECT_TRUE(store->setString("s", QStringLiteral("نص")));
    EXPECT_TRUE(store->setStringList("list", {"a", "b/c"}));
    EXPECT_TRUE(store->setBools({{"b1", true}, {"b2", false}}));
    EXPECT_TRUE(store->remove("gone"));
    EXPECT_TRUE(store->setInt("n", 8)); // a second write of a key: the last one counts
    EXPECT_EQ(changed.count(), 9);

    // Reads follow at once; the file does not move before the delay has passed.
    EXPECT_EQ(store->getInt("n"), 8);
    EXPECT_FALSE(store->contains("gone"));
    EXPECT_TRUE(store->hasPendingWrites());
    clock().advance(kDelayMs - 1);
    EXPECT_EQ(fileBytes(file), before);

    clock().advance(1);
    ASSERT_TRUE(settled());
    const auto onDisk = reread();
    EXPECT_EQ(onDisk->getBool("flag"), true);
    EXPECT_EQ(onDisk->getInt("n"), 8);
    EXPECT_EQ(onDisk->getDouble("d"), 2.5);
    EXPECT_EQ(onDisk->getString("s"), QStringLiteral("نص"));
    EXPECT_EQ(onDisk->getStringList("list"), QStringList({"a", "b/c"}));
    EXPECT_EQ(onDisk->getBool("b1"), true);
    EXPECT_EQ(onDisk->getBool("b2"), false);
    EXPECT_FALSE(onDisk->contains("gone"));
    EXPECT_EQ(onDisk->getString("kept"), "k");

    // Writes after a replacement wait for a delay of their own.
    const QByteArray written = fileBytes(file);
    store->setInt("later", 1);
    clock().advance(kDelayMs - 1);
    EXPECT_EQ(fileBytes(file), written);
    clock().advance(1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(reread()->getInt("later"), 1);
}

// Pending writes are on disk once the store is flushed, re-reads its file or goes (the application's
// end flushes it too), also when the delay never passed.
TEST_F(SettingsWriteBehindTest, PendingWritesAreOnDiskBeforeTheDelayWhenTheStoreFlushesRereadsOrGoes)
{
    struct Case {
        const char *name;
        std::function<void(std::unique_ptr<SettingsStore> &)> end;
    };
    const Case cases[] = {
        {"flushed", [](auto &s) { EXPECT_TRUE(s->flush()); }},
        {"re-read", [](auto &s) { s->reload(); }},
        {"destroyed", [](auto &s) { s.reset(); }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!store) {
            store = std::make_unique<SettingsStore>(file);
            store->setWriteBehind(clock(), kDelayMs);
        }
        const qint64 value = ++round;
        store->setInt("n", value);
        store->remove("kept");
        c.end(store);
        const auto onDisk = reread();
        EXPECT_EQ(onDisk->getInt("n"), value);
        EXPECT_FALSE(onDisk->contains("kept"));
        if (store) {
            EXPECT_EQ(store->getInt("n"), value) << "a re-read must not lose what was pending";
            EXPECT_FALSE(store->hasPendingWrites());
        }
    }
    // Nothing is written twice: the timer armed by the writes above was disarmed with them.
    ASSERT_TRUE(store == nullptr);
    EXPECT_EQ(clock().pendingCount(), 0);
}

TEST_F(SettingsWriteBehindTest, AReplacementThatFailsIsTriedAgainAndReportedByFlush)
{
    // A folder standing where the file should go makes every replacement fail.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    store->setString("k", "v");
    clock().advance(kDelayMs); // the pool thread's replacement fails
    EXPECT_EQ(store->getString("k"), "v") << "what is shown stays what was written";
    EXPECT_TRUE(store->hasPendingWrites()) << "a failed replacement is still owed";
    EXPECT_FALSE(store->flush());

    ASSERT_TRUE(QDir().rmdir(file));
    EXPECT_TRUE(store->flush());
    EXPECT_FALSE(store->hasPendingWrites());
    EXPECT_EQ(reread()->getString("k"), "v");
}

// Start-up parses the settings file on a pool thread while it loads its fonts: the store made then must
// hold what reading the file itself would give, damaged and missing files included.
TEST_F(SettingsWriteBehindTest, AStoreMadeAfterAReadAheadHoldsWhatReadingTheFileWouldGive)
{
    struct Case {
        const char *name;
        QByteArray bytes; // empty: no file
        QStringList keys;
        bool movedAside;
    };
    const Case cases[] = {
        {"a settings file", R"({"b": 1, "a": "x"})", {"b", "a"}, false},
        {"no file", {}, {}, false},
        {"a damaged file", "{ not json", {}, true},
        {"not an object", "[1, 2]", {}, true},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = home() + QStringLiteral("/ahead%1").arg(++round);
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString path = dir + "/s.json";
        if (!c.bytes.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        SettingsStore::readAhead(path);
        SettingsStore other(file); // another file is read as it is, not given the parse ahead
        EXPECT_EQ(other.getString("kept"), "k");
        SettingsStore s(path);
        EXPECT_EQ(s.keys(), c.keys);
        EXPECT_EQ(QDir(dir).entryList({"s.json.corrupt-*"}).size(), c.movedAside ? 1 : 0);
        // A parse ahead is used once: a later store reads the file as it is then.
        ASSERT_TRUE(s.setInt("later", 1));
        EXPECT_EQ(SettingsStore(path).getInt("later"), 1);
    }
}
