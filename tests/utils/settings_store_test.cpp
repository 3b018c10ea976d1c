/*
 * Runs SettingsStore against real files in the fixture's home folder: typed reads and writes,
 * change signals, key order, failed replacements and removal by prefix. Many tests write through
 * one instance and read through a second on the same path, because only a fresh instance shows
 * what reached the file and not just what is in memory. Failures are made by a folder standing at
 * the file's path or by a full disk. The two prefix removal tests run each step both written
 * directly and written behind, where the fixture's clock passes the delay and flush() settles what
 * is pending.
 */
#include "support/fixture.h"
#include "support/full_disk.h"
#include "utils/private_files.h"
#include "utils/settings_store.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <optional>

using namespace orlumo;
using orlumo::test::OrlumoTest;

class SettingsStoreTest : public OrlumoTest {};

TEST_F(SettingsStoreTest, TypedValuesSurviveANewInstance)
{
    const QString file = home() + "/s.json";
    {
        // The inner scope ends this store before the next one opens the file, so the file alone
        // carries the values over.
        SettingsStore s(file);
        ASSERT_TRUE(s.setBool("show_tasks_section", false));
        ASSERT_TRUE(s.setInt("count", 9007199254740993LL)); // beyond a double's exact range
        ASSERT_TRUE(s.setDouble("ratio", 3.0));
        ASSERT_TRUE(s.setString("selected_language", QString::fromUtf8("عربي")));
        ASSERT_TRUE(s.setStringList("dismissed", {"a", "b/c", ""}));
    }
    SettingsStore s(file);
    EXPECT_EQ(s.getBool("show_tasks_section"), false);
    // The number is 2^53 + 1, which has no double of its own: a trip through one would give
    // 9007199254740992.
    EXPECT_EQ(s.getInt("count"), 9007199254740993LL);
    EXPECT_EQ(s.getDouble("ratio"), 3.0);
    EXPECT_FALSE(s.getInt("ratio").has_value()) << "a decimal must not read back as a whole number";
    EXPECT_EQ(s.getString("selected_language"), QString::fromUtf8("عربي"));
    EXPECT_EQ(s.getStringList("dismissed"), QStringList({"a", "b/c", ""}));
}

TEST_F(SettingsStoreTest, KeysAreKeptExactlyAndTypesDoNotCross)
{
    SettingsStore s(home() + "/s.json");
    // The key holds a slash, one backslash and a space, and must come back from keys() unchanged.
    const QString userKey = "company_last_accessed_12/x\\y z";
    ASSERT_TRUE(s.setInt(userKey, 5));
    EXPECT_TRUE(s.keys().contains(userKey));
    EXPECT_EQ(s.getInt(userKey), 5);
    // Whole numbers also read as doubles, but not the other way: a stored 3.0 gives no int.
    EXPECT_EQ(s.getDouble(userKey), 5.0);
    EXPECT_FALSE(s.getString(userKey).has_value());
    EXPECT_FALSE(s.getBool(userKey).has_value());
    EXPECT_FALSE(s.getStringList(userKey).has_value());
    EXPECT_FALSE(s.getString("absent").has_value());
}

TEST_F(SettingsStoreTest, RemoveAndClearPersistAndNotify)
{
    const QString file = home() + "/s.json";
    SettingsStore s(file);
    QSignalSpy spy(&s, &SettingsStore::changed);
    s.setString("a", "1");
    s.setString("b", "2");
    ASSERT_TRUE(s.remove("a"));
    // Two sets and one removal give three signals; the clear comes after this count.
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(SettingsStore(file).contains("a"));
    EXPECT_TRUE(SettingsStore(file).contains("b"));
    ASSERT_TRUE(s.clear());
    EXPECT_TRUE(SettingsStore(file).keys().isEmpty());
}

TEST_F(SettingsStoreTest, UnreadableFileIsMovedAsideNotLost)
{
    const QString file = home() + "/s.json";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    SettingsStore s(file);
    // Text that does not parse leaves an empty store that still accepts writes, and the next write
    // makes a new s.json.
    EXPECT_TRUE(s.keys().isEmpty());
    ASSERT_TRUE(s.setBool("x", true));
    // The end of the name is left open, so a pattern finds the copy. Exactly one must exist, still
    // holding the damaged bytes.
    const QStringList aside = QDir(home()).entryList({"s.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile old(home() + "/" + aside.first());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("{ not json"));
}

TEST_F(SettingsStoreTest, FailedWriteKeepsPreviousValue)
{
    // A folder standing where the file should go makes every replace fail.
    const QString file = home() + "/blocked/s.json";
    // mkpath makes s.json itself a folder, along with its parent.
    QDir().mkpath(file);
    SettingsStore s(file);
    EXPECT_FALSE(s.setString("k", "v"));
    // The refused value must not stay in memory either, or reads would show something the file
    // does not hold.
    EXPECT_FALSE(s.contains("k"));

    // Keys already stored keep their values when a later replace fails, and the rest stay found.
    const QString later = home() + "/later/s.json";
    SettingsStore t(later);
    ASSERT_TRUE(t.setString("k", "v1"));
    ASSERT_TRUE(t.setString("other", "x"));
    // The store has already written both keys when its file is swapped for a folder, so it is the
    // next replacement that fails.
    ASSERT_TRUE(QFile::remove(later));
    QDir().mkpath(later);
    EXPECT_FALSE(t.setString("k", "v2"));
    // A failed change and a failed addition are undone differently: "k" goes back to "v1", while
    // "new" must vanish from the look-ups and from the key order.
    EXPECT_FALSE(t.setString("new", "n"));
    EXPECT_EQ(t.getString("k"), "v1");
    EXPECT_EQ(t.getString("other"), "x");
    EXPECT_FALSE(t.contains("new"));
    EXPECT_EQ(t.keys(), QStringList({"k", "other"}));
}

TEST_F(SettingsStoreTest, SeveralFlagsGoInOneWriteAllOrNone)
{
    const QString file = home() + "/s.json";
    SettingsStore s(file);
    ASSERT_TRUE(s.setBool("kept", false));
    QSignalSpy spy(&s, &SettingsStore::changed);
    ASSERT_TRUE(s.setBools({{"a", true}, {"kept", true}, {"b", false}}));
    // One write, yet one signal for each of the three flags.
    EXPECT_EQ(spy.count(), 3);
    SettingsStore reread(file);
    EXPECT_EQ(reread.getBool("a"), true);
    EXPECT_EQ(reread.getBool("kept"), true);
    EXPECT_EQ(reread.getBool("b"), false);
    // "kept" was stored first and holds its place although it is changed mid-batch; the new keys
    // follow in the order given.
    EXPECT_EQ(reread.keys(), QStringList({"kept", "a", "b"}));

    const QString blocked = home() + "/blocked/s.json";
    QDir().mkpath(blocked);
    SettingsStore failing(blocked);
    EXPECT_FALSE(failing.setBools({{"a", true}, {"b", true}}));
    EXPECT_FALSE(failing.contains("a"));
    EXPECT_FALSE(failing.contains("b"));
}

// Look-ups go through a key index: every kind of change must reach it.
TEST_F(SettingsStoreTest, LookUpsFollowEveryChange)
{
    const QString file = home() + "/s.json";
    SettingsStore s(file);
    // A change and what looking up the key must give right after it, with nullopt for a key that
    // is absent.
    struct Step {
        const char *what;
        std::function<void()> change;
        const char *key;
        std::optional<qint64> expected;
    };
    // The steps share one store and build on each other. After the removal another instance puts 3
    // in the file, which this store must not see until reload() reads it.
    const Step steps[] = {
        {"absent", [] {}, "n", std::nullopt},
        {"set", [&] { s.setInt("n", 1); }, "n", 1},
        {"set again", [&] { s.setInt("n", 2); }, "n", 2},
        {"flags beside it",
         [&] {
             s.setBools({{"f", true}});
         },
         "n", 2},
        {"removed", [&] { s.remove("n"); }, "n", std::nullopt},
        {"written by another", [&] { SettingsStore(file).setInt("n", 3); }, "n", std::nullopt},
        {"reloaded", [&] { s.reload(); }, "n", 3},
        {"cleared", [&] { s.clear(); }, "n", std::nullopt},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(s.getInt(step.key), step.expected);
        // getInt is also empty for a value of another type, so presence is checked separately.
        EXPECT_EQ(s.contains(step.key), step.expected.has_value());
    }
}

TEST_F(SettingsStoreTest, ContextStoreLivesUnderApplicationSupport)
{
    settings().setBool("useSystemTheme", true);
    EXPECT_TRUE(QFile::exists(paths().applicationSupport() + "/settings.json"));
    EXPECT_TRUE(paths().applicationSupport().startsWith(home()));
}

TEST_F(SettingsStoreTest, EncodedKeyPartsNeverJoinToOneKey)
{
    // Each part is encoded before joining, so an underscore inside a part stays distinct from the
    // one between parts.
    const auto join = [](const QStringList &parts) {
        QStringList encoded;
        for (const QString &p : parts)
            encoded << SettingsStore::encodeKeyPart(p);
        return encoded.join(u'_');
    };
    // Letters, spaces and hyphens pass through as they are.
    EXPECT_EQ(SettingsStore::encodeKeyPart("إقامة عامل - Nour"), "إقامة عامل - Nour");
    // Joined without encoding, three of these lists give a_b_c and two give a\__c, so the six
    // would leave only three distinct keys.
    const QList<QStringList> lists = {{"a_b", "c"},  {"a", "b_c"},  {"a\\", "_c"},
                                      {"a\\_", "c"}, {"a", "\\_c"}, {"a_b_c"}};
    QSet<QString> keys;
    for (const QStringList &parts : lists)
        keys.insert(join(parts));
    EXPECT_EQ(keys.size(), lists.size());
}

// Files written by earlier builds are read as they were and written back byte for byte: keys in their
// order, every kind of value, text that needs escaping.
TEST_F(SettingsStoreTest, AStoredFileIsReadAndWrittenBackExactlyAsItStood)
{
    // ordered_json keeps insertion order. "z_first" goes in first and "a_last" last, so a store
    // that sorted its keys would fail.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["z_first"] = true;
    doc["inapp_notified_إقامة عامل_12/3_iqama_30"] = true;
    doc["count"] = 9007199254740993LL;
    // These are written as 3.0 and 0.1; a store that shortened the first to 3 would change the
    // bytes and the type it reads back as.
    doc["ratio"] = 3.0;
    doc["tenth"] = 0.1;
    doc["quoted \"text\"\n\ttab\\"] = "line\nbreak \x01 \"q\" عربي";
    doc["dismissed"] = nlohmann::ordered_json::array({"a", "b/c", ""});
    doc["empty_list"] = nlohmann::ordered_json::array();
    doc["a_last"] = -42;
    // One tab per level, with Arabic left as UTF-8; the store's own output must match this layout
    // exactly.
    const std::string text = doc.dump(1, '\t');
    const QString file = home() + "/s.json";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    SettingsStore s(file);
    QStringList order;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        order << QString::fromStdString(it.key());
    EXPECT_EQ(s.keys(), order);
    ASSERT_TRUE(s.setInt("a_last", -42)); // the same value: the file is written again
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Equal bytes here cover order, number forms and escaping together, which the typed getters
    // would not show.
    EXPECT_EQ(f.readAll().toStdString(), text);

    // A key given twice keeps its first place and its last value, as it always read.
    {
        QFile twice(home() + "/twice.json");
        ASSERT_TRUE(twice.open(QIODevice::WriteOnly));
        // "a" comes as 1 and then 3: it stays ahead of "b" but reads 3. The "x" inside the list is
        // not a key of the store.
        twice.write(R"({"a": 1, "b": [1, {"x": 2}], "a": 3})");
    }
    SettingsStore t(home() + "/twice.json");
    EXPECT_EQ(t.keys(), QStringList({"a", "b"}));
    EXPECT_EQ(t.getInt("a"), 3);
    // A removed key given again goes last.
    ASSERT_TRUE(t.remove("a"));
    ASSERT_TRUE(t.setInt("a", 4));
    EXPECT_EQ(SettingsStore(home() + "/twice.json").keys(), QStringList({"b", "a"}));
}

// Taking out a whole family of keys (the marks of an earlier build, say) writes the file once, without
// every key of the prefix and with the others as they stood; the file written directly and the file
// written behind end the same.
TEST_F(SettingsStoreTest, KeysWithAPrefixGoInOneWriteAndTheOthersStayAsTheyStood)
{
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "written behind" : "written at once");
        const QString file = home() + (behind ? "/behind.json" : "/direct.json");
        {
            // Seeded by a store of its own that writes directly, so both rounds start from the
            // same keys.
            SettingsStore seed(file);
            ASSERT_TRUE(seed.setBool("mark_a_1", true));
            ASSERT_TRUE(seed.setString("language", "ar"));
            ASSERT_TRUE(seed.setBool("mark_b_2", false));
            ASSERT_TRUE(seed.setInt("mark", 7));         // the prefix less its "_"
            ASSERT_TRUE(seed.setBool("x_mark_c", true)); // the prefix inside
            ASSERT_TRUE(seed.setStringList("mark_list", {"a"}));
        }
        SettingsStore s(file);
        if (behind)
            s.setWriteBehind(clock(), 100);
        // Made after the seeding, so it hears only what the store under test does.
        QSignalSpy spy(&s, &SettingsStore::changed);
        ASSERT_TRUE(s.removeWithPrefix("mark_"));
        EXPECT_EQ(s.keys(), QStringList({"language", "mark", "x_mark_c"}));
        EXPECT_FALSE(s.contains("mark_a_1"));
        QStringList told;
        for (const QList<QVariant> &args : spy)
            told << args.at(0).toString();
        // One signal per key taken out, in stored order, with the key as its first argument.
        EXPECT_EQ(told, QStringList({"mark_a_1", "mark_b_2", "mark_list"}));
        // Later writes land in the smaller table.
        ASSERT_TRUE(s.setBool("mark_d", true));
        // Brings the written-behind round to disk; in the direct round it has nothing left to do
        // and still succeeds.
        ASSERT_TRUE(s.flush());
        SettingsStore reread(file);
        EXPECT_EQ(reread.keys(), QStringList({"language", "mark", "x_mark_c", "mark_d"}));
        EXPECT_EQ(reread.getString("language"), "ar");
        EXPECT_EQ(reread.getInt("mark"), 7);
        // Nothing with the prefix: nothing written, nothing told.
        spy.clear();
        ASSERT_TRUE(s.removeWithPrefix("absent_"));
        EXPECT_TRUE(spy.isEmpty());
        // The flush above left nothing pending, so anything pending now would come from the
        // removal that matched no key.
        EXPECT_FALSE(s.hasPendingWrites());
    }
}

// On a full disk the keys stay, in memory and in the file, and the failure is said: at once when
// written directly, by writeFailed and flush when written behind. With room again they go.
TEST_F(SettingsStoreTest, KeysWithAPrefixStayOnAFullDiskAndTheFailureIsSaid)
{
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "written behind" : "written at once");
        test::FullDisk disk(home() + (behind ? "/behind" : "/direct"));
        const QString file = disk.path() + "/s.json";
        std::vector<std::pair<QString, bool>> marks;
        for (int i = 0; i < 200; ++i)
            marks.emplace_back(QStringLiteral("mark_%1").arg(i), true);
        {
            SettingsStore seed(file);
            ASSERT_TRUE(seed.setString("language", "en"));
            ASSERT_TRUE(seed.setBools(marks));
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The exact bytes, to compare with once the failed removal is over.
        const QByteArray before = f.readAll();
        f.close();
        SettingsStore s(file);
        if (behind)
            s.setWriteBehind(clock(), 100);
        QSignalSpy failed(&s, &SettingsStore::writeFailed);
        disk.fill();
        if (behind) {
            ASSERT_TRUE(s.removeWithPrefix("mark_")) << "written behind, a write is taken at once";
            // Passes the whole delay, so the replacement falls due while the disk is full.
            clock().advance(100);
            // The flush meets the same full disk, and the removal stays owed.
            EXPECT_FALSE(s.flush());
            // The signal can arrive later than the failure, so it is waited for.
            ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }));
            EXPECT_FALSE(failed.front().at(0).toString().isEmpty());
        } else {
            EXPECT_FALSE(s.removeWithPrefix("mark_"));
            // The 200 marks and "language" make 201.
            EXPECT_EQ(s.keys().size(), 201) << "memory keeps what the file keeps";
        }
        ASSERT_TRUE(s.lastWriteFailure().has_value());
        // The cause is checked only when the disk is really mounted; without that, a failure must
        // still be recorded, whatever its cause.
        if (disk.mounted())
            EXPECT_TRUE(s.lastWriteFailure()->diskFull());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << "the file is never left half written";
        f.close();

        disk.free();
        // Written behind, the removal is still pending and a flush completes it. Written directly,
        // it was refused and undone, so it must be asked for again.
        if (behind)
            EXPECT_TRUE(s.flush());
        else
            EXPECT_TRUE(s.removeWithPrefix("mark_"));
        // A write that succeeds clears the recorded failure.
        EXPECT_FALSE(s.lastWriteFailure().has_value());
        EXPECT_EQ(SettingsStore(file).keys(), QStringList({"language"}));
    }
}

// The reading of a family of flags runs on another thread, over the keys as they were when it was taken.
TEST_F(SettingsStoreTest, FlagsWithAPrefixAreReadOnAnotherThreadAsTheyWereWhenAsked)
{
    SettingsStore s(home() + "/s.json");
    std::vector<std::pair<QString, bool>> many;
    // Every third flag is false, starting with mark_0, so values as well as keys are compared.
    for (int i = 0; i < 2000; ++i) // several blocks of the table
        many.emplace_back(QStringLiteral("mark_%1").arg(i), i % 3 != 0);
    ASSERT_TRUE(s.setBools(many));
    ASSERT_TRUE(s.setString("mark_text", "yes"));
    ASSERT_TRUE(s.setBool("other", true));
    auto reading = s.flagsWithPrefix("mark_");
    // Changes after the reading was taken: it does not see them.
    ASSERT_TRUE(s.setBool("mark_0", true));
    ASSERT_TRUE(s.setBool("mark_new", true));
    ASSERT_TRUE(s.removeWithPrefix("mark_1"));
    // By now the live store has lost mark_1, mark_10 to 19, 100 to 199 and 1000 to 1999, 1111
    // flags in all, and mark_0 has turned true. The reading must still give all 2000 as first
    // stored. result() waits for the thread, so the reference to reading stays valid throughout.
    const std::vector<std::pair<QString, bool>> read = QtConcurrent::run([&reading] { return reading(); }).result();
    // A key with the prefix that holds text is listed too, as false and in its stored place;
    // "other" lacks the prefix and is left out.
    many.emplace_back("mark_text", false); // not a flag
    EXPECT_EQ(read, many);
}
