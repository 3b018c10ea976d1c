// The engine's entry points and the box operations.
#include "kovra/backend/frame_helper.h"
#include "kovra_fixture.h"
#include "support/file_size_limit.h"

#include <thread>
#include <unistd.h>

using namespace kovra;
using namespace kovra::test;
using orlumo::test::FileSizeLimit;

namespace {

using BoxTest = KovraTest;

// A value of more than a kilobyte, which a box leaves in its file; each (i, version) its own.
QString largeText(int i, int version)
{
    QString t;
    while (t.size() < 1500)
        t += QStringLiteral("{\"change\":%1,\"version\":%2,\"name\":\"مؤسسة %1\"},").arg(i).arg(version);
    return t;
}

// The file's bytes changed by another hand.
void rewriteFile(const QString &path, const std::function<void(QByteArray &)> &change)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray all = f.readAll();
    change(all);
    ASSERT_TRUE(f.resize(0));
    f.write(all);
}

TEST_F(BoxTest, NamesAreLowerCasedAndOpenOnce)
{
    auto a = engine().openBox("Companies_Guest");
    auto b = engine().openBox("companies_guest");
    EXPECT_EQ(a.impl(), b.impl());
    EXPECT_EQ(a.name(), "companies_guest");
    EXPECT_TRUE(exists(file("companies_guest.kovra")));
    EXPECT_TRUE(exists(file("companies_guest.lock")));
    EXPECT_TRUE(engine().isBoxOpen("COMPANIES_GUEST"));

    // Another folder is not looked at while the name is open.
    const QString other = home() + QStringLiteral("/other");
    auto c = engine().openBox("companies_guest", other);
    EXPECT_EQ(c.impl(), a.impl());
    EXPECT_FALSE(exists(other));
}

TEST_F(BoxTest, BoxLookupErrors)
{
    expectThrowContaining<KovraError>([&] { engine().box("never"); },
                                      "Box not found. Did you forget to call Kovra.openBox()?");
    auto any = engine().openBox("mixed");
    expectThrowContaining<KovraError>([&] { engine().box<QString>("Mixed"); },
                                      "The box \"mixed\" is already open and of type Box<dynamic>.");
    expectThrowContaining<KovraError>([&] { engine().openBox<Note>("mixed"); },
                                      "The box \"mixed\" is already open and of type Box<dynamic>.");
    auto notes = engine().openBox<Note>("notes");
    expectThrowContaining<KovraError>([&] { engine().box("notes"); },
                                      "The box \"notes\" is already open and of type Box<Note>.");
    any.close();
    expectThrowContaining<KovraError>([&] { engine().box("mixed"); }, "Box not found.");
}

TEST_F(BoxTest, WritesAreVisibleAtOnceAndReachTheFile)
{
    auto box = engine().openBox("ops");
    EXPECT_EQ(box.add("first"), 0);
    EXPECT_EQ(box.keys(), (std::vector<Key>{0}));
    box.put("k", Value::Map{{"n", 1}});
    EXPECT_EQ(box.get("k").value("n"), Value(1));
    EXPECT_TRUE(box.get("absent").isNull());
    box.putAll({{1, "one"}, {2, "two"}});
    EXPECT_EQ(box.length(), 4);
    EXPECT_TRUE(box.isNotEmpty());
    EXPECT_EQ(box.values()[1], Value("one"));

    // One present and one absent key: one deletion frame of 13 bytes.
    qint64 before = size(file("ops.kovra"));
    box.deleteAll({1, 77});
    EXPECT_EQ(size(file("ops.kovra")), before + 13);
    EXPECT_FALSE(box.containsKey(1));
    before = size(file("ops.kovra"));
    box.deleteKey(77);
    EXPECT_EQ(size(file("ops.kovra")), before);
}

TEST_F(BoxTest, TypedBoxes)
{
    auto texts = engine().openBox<QString>("texts");
    texts.put(1, QStringLiteral("نص"));
    EXPECT_EQ(texts.get(1), QStringLiteral("نص"));
    EXPECT_EQ(texts.get(2), std::nullopt);
    auto notes = engine().openBox<Note>("notes");
    notes.put("a", std::make_shared<Note>("x"));
    EXPECT_EQ(notes.get("a")->text, "x");
    EXPECT_EQ(notes.get("b"), nullptr);
    // A stored value of another type is a type error on reading.
    texts.impl()->put(3, Value(5));
    EXPECT_THROW(texts.get(3), TypeError);
}

TEST_F(BoxTest, ValuesThatCannotBeWrittenChangeNothing)
{
    struct Unknown : Object {};
    auto box = engine().openBox("safe");
    box.put(1, "kept");
    const QByteArray before = readFile(file("safe.kovra"));
    const struct {
        const char *what;
        std::function<void()> write;
        const char *message;
    } cases[] = {
        {"unknown type", [&] { box.put(1, Value(std::make_shared<Unknown>())); },
         "Cannot write, unknown type: Unknown. Did you forget to register an adapter?"},
        {"negative key",
         [&] {
             box.putAll({{2, "x"}, {-1, "y"}});
         },
         "0 - 4294967295"},
        {"key above 32 bits", [&] { box.put(qint64(1) << 32, "y"); }, "0 - 4294967295"},
        {"long text key", [&] { box.put(QString(256, u'k'), "y"); }, "255 bytes"},
        {"big integer of 300 digits", [&] { box.put(2, Value(BigInt::parse(QString(300, u'7')))); }, "255"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expectThrowContaining<KovraError>(c.write, QString::fromUtf8(c.message));
        EXPECT_EQ(box.keys(), (std::vector<Key>{1}));
        EXPECT_EQ(box.get(1), Value("kept"));
        EXPECT_EQ(readFile(file("safe.kovra")), before);
    }
    EXPECT_EQ(box.add("next"), 2); // the refused keys did not move the counter
}

TEST_F(BoxTest, ClosedBoxRefusesEverythingButCloseAndName)
{
    auto box = engine().openBox("closing");
    box.put(1, "a");
    box.close();
    EXPECT_FALSE(box.isOpen());
    EXPECT_EQ(box.name(), "closing");
    EXPECT_NO_THROW(box.close());
    const std::function<void()> ops[] = {
        [&] { box.get(1); },      [&] { box.keys(); },   [&] { box.length(); },     [&] { box.containsKey(1); },
        [&] { box.put(2, "b"); }, [&] { box.add("c"); }, [&] { box.deleteKey(1); }, [&] { box.clear(); },
        [&] { box.compact(); },   [&] { box.values(); },
    };
    for (const auto &op : ops)
        expectThrowContaining<KovraError>(op, "Box has already been closed.");
    // A new open makes a new box object with the stored data.
    auto again = engine().openBox("closing");
    EXPECT_NE(again.impl(), box.impl());
    EXPECT_EQ(again.get(1), Value("a"));
}

// A large text is held as the UTF-8 bytes written for it (or loaded) until a get decodes it; a peek reads it
// without keeping the decoded form. Every read gives the text as written, whatever form it is held in, and
// a text with a lone surrogate, which the file holds as U+FFFD, stays as it was given until a reopening.
TEST_F(BoxTest, LargeTextsAreHeldEncodedUntilRead)
{
    QString large;
    for (int i = 0; large.size() < 3000; ++i)
        large += QStringLiteral("{\"name\":\"مؤسسة رقم %1\",\"iqama\":\"24%2\"},")
                     .arg(i)
                     .arg(i * 7919, 8, 10, QLatin1Char('0'));
    QString surrogate = large;
    surrogate[10] = QChar(0xD800);
    const QString small = QStringLiteral("نص قصير");

    auto box = engine().openBox<QString>("texts");
    box.putAll({{"large", large}, {"small", small}, {"surrogate", surrogate}, {"gone", large}});
    box.deleteKey("gone");
    auto held = [&](const char *key) {
        return !box.impl()->keystore().get(Key(QString::fromLatin1(key)))->isDecoded();
    };
    EXPECT_TRUE(held("large"));
    EXPECT_FALSE(held("small"));
    EXPECT_FALSE(held("surrogate"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "as written" : "reopened");
        EXPECT_EQ(box.peek("large"), large);
        EXPECT_TRUE(held("large")) << "a peek keeps nothing decoded";
        EXPECT_EQ(box.get("small"), small);
        EXPECT_EQ(box.peek("gone"), std::nullopt);
        EXPECT_EQ(box.get("large"), large);
        EXPECT_FALSE(held("large"));
        if (round == 0)
            EXPECT_EQ(box.get("surrogate"), surrogate);
        restartEngine();
        box = engine().openBox<QString>("texts");
    }
    QString replaced = surrogate;
    replaced[10] = QChar(0xFFFD);
    EXPECT_EQ(box.get("surrogate"), replaced);
}

// Large values are left in the box file and read from it when used: they must read as written after
// writes over them, a compaction (which moves every frame to a new file), a clearing and a reopening, and a
// value whose bytes were changed in the file by another hand must be refused, not read as something else.
TEST_F(BoxTest, LargeValuesLeftInTheFileReadAsWrittenThroughCompactionAndClearing)
{
    const auto text = largeText;
    auto box = engine().openBox<QString>("queue");
    for (int i = 0; i < 200; ++i)
        box.put(i, text(i, 0));
    const auto inFile = [&](int key) { return box.impl()->keystore().get(Key(key))->isInFile(); };
    EXPECT_TRUE(inFile(7)) << "written, it is not held in memory";
    for (int version = 1; version <= 3; ++version)
        for (int i = 0; i < 200; i += 2)
            box.put(i, text(i, version));
    box.compact();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(box.peek(i), text(i, i % 2 == 0 ? 3 : 0)) << i;
        ASSERT_TRUE(inFile(i)) << "a peek keeps nothing";
    }
    EXPECT_EQ(box.get(5), text(5, 0));
    EXPECT_FALSE(inFile(5)) << "a get keeps what it read";

    restartEngine();
    box = engine().openBox<QString>("queue");
    EXPECT_TRUE(inFile(9)) << "loaded, it is left in the file";
    EXPECT_EQ(box.get(9), text(9, 0));
    EXPECT_EQ(box.get(8), text(8, 3));

    box.clear();
    box.put(1, text(1, 4));
    EXPECT_EQ(box.peek(1), text(1, 4));

    // Another hand changes the value's bytes in the file: the read is refused.
    box.put(2, text(2, 5));
    rewriteFile(file("queue.kovra"), [](QByteArray &all) {
        const qsizetype at = all.lastIndexOf("\"version\":5");
        ASSERT_GT(at, 0);
        all[at + 1] = char(0xFF); // no longer UTF-8
    });
    EXPECT_ANY_THROW(box.peek(2));
    EXPECT_EQ(box.peek(1), text(1, 4));
}

// A value left in the file is read back only from its own frame as it was written. A change that still
// decodes (a digit, the same length), a file cut short, and a frame held past a clearing whose place now
// holds another key's frame must all be refused with a KovraError, never read as some other value.
TEST_F(BoxTest, ALargeValueIsReadOnlyFromItsOwnUnchangedFrame)
{
    const auto text = largeText;
    const auto rewrite = [&](const std::function<void(QByteArray &)> &change) {
        rewriteFile(file("queue.kovra"), change);
    };
    const struct {
        const char *what;
        std::function<void(Box<QString> &)> act;
    } cases[] = {
        {"a digit of the value changed in place",
         [&](Box<QString> &) {
             rewrite([](QByteArray &all) {
                 const qsizetype at = all.lastIndexOf("\"version\":5");
                 ASSERT_GT(at, 0);
                 all[at + 10] = '6';
             });
         }},
        {"the file cut short", [&](Box<QString> &) { rewrite([](QByteArray &all) { all.chop(100); }); }},
        {"held past a clearing, its place taken by another key",
         [&](Box<QString> &box) {
             box.clear();
             box.put(3, text(3, 5)); // the same length, at the same offset
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto box = engine().openBox<QString>("queue");
        box.clear();
        box.put(1, text(1, 0));
        box.put(2, text(2, 5));
        if (std::string_view(c.what).starts_with("held")) {
            box.clear();
            box.put(2, text(2, 5));
        }
        FramePtr held = box.impl()->keystore().get(Key(2));
        ASSERT_TRUE(held->isInFile());
        c.act(box);
        expectThrowContaining<KovraError>([&] { (void)held->peek(); }, "Could not read a value");
        expectThrowContaining<KovraError>([&] { (void)held->value(); }, "Could not read a value");
        box.close();
    }
}

// A box that leaves its values in the file holds none of them in memory, small ones included, whether
// written, loaded by one thread or by several, or moved by a compaction; they read as written, a changed
// one is refused, and another box of the same engine still holds its small values.
TEST_F(BoxTest, ABoxThatLeavesItsValuesInTheFileHoldsNoneOfThem)
{
    const auto job = [](int i, int tries) {
        return QStringLiteral("{\"id\":\"job-%1\",\"localFilePath\":\"/مرفقات/عقد %1.pdf\",\"retryCount\":%2}")
            .arg(i)
            .arg(tries);
    };
    const auto held = [](auto &box, const Key &key) {
        const FramePtr frame = box.impl()->keystore().get(key);
        return frame && !frame->isInFile();
    };
    const auto open = [&] {
        engine().leaveValuesInFile("Jobs");
        return engine().openBox<QString>("jobs");
    };
    auto box = open();
    auto other = engine().openBox<QString>("notes");
    for (int i = 0; i < 300; ++i)
        box.put(QStringLiteral("job-%1").arg(i), job(i, 0));
    other.put(1, job(1, 0));
    EXPECT_FALSE(held(box, "job-7")) << "written, it is left in the file";
    for (int i = 0; i < 300; i += 3)
        box.put(QStringLiteral("job-%1").arg(i), job(i, 1));
    box.compact();
    for (int i = 0; i < 300; ++i)
        ASSERT_FALSE(held(box, QStringLiteral("job-%1").arg(i))) << i;
    EXPECT_EQ(box.peek("job-3"), job(3, 1));
    box.close();
    other.close();

    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const FrameIoHelper::Spread before = FrameIoHelper::setSpread({threads, 0});
        restartEngine();
        box = open();
        other = engine().openBox<QString>("notes");
        FrameIoHelper::setSpread(before);
        ASSERT_EQ(box.length(), 300);
        for (int i = 0; i < 300; ++i) {
            const QString key = QStringLiteral("job-%1").arg(i);
            ASSERT_FALSE(held(box, key)) << i;
            ASSERT_EQ(box.peek(key), job(i, i % 3 == 0 ? 1 : 0)) << i;
        }
        EXPECT_TRUE(held(other, 1)) << "a small value of another box stays in memory";
        EXPECT_EQ(other.get(1), job(1, 0));
        box.close();
        other.close();
    }

    // Another hand changes a small value's bytes in the file: its read is refused, the others still read.
    restartEngine();
    box = open();
    {
        QFile f(file("jobs.kovra"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        const qsizetype at = all.indexOf("\"id\":\"job-42\"");
        ASSERT_GT(at, 0);
        all[at + 11] = '7';
        f.seek(0);
        f.write(all);
    }
    expectThrowContaining<KovraError>([&] { (void)box.peek("job-42"); }, "Could not read a value");
    EXPECT_EQ(box.peek("job-43"), job(43, 0));
}

// A closed or deleted box keeps no descriptor on its file, though the box or one of its frames is still held
// (a pass that outlives its service holds its box): a deleted queue box's disk space is given back, and
// boxes closed over a long run do not use up the process's descriptors.
TEST_F(BoxTest, AClosedBoxKeepsNoDescriptorOnItsFile)
{
    const auto descriptorsOn = [](const QString &path) {
        int count = 0;
        const QByteArray wanted = QFile::encodeName(path);
        for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName("/proc/self/fd/" + fd).constData(), target, sizeof target);
            if (n > 0 && QByteArray(target, n).startsWith(wanted))
                ++count;
        }
        return count;
    };
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "deleted from disk" : "closed");
        const QString name = deleting ? QStringLiteral("deleted") : QStringLiteral("closed");
        {
            auto box = engine().openBox<QString>(name);
            box.put(1, QString(2000, u'ق'));
            box.close();
        }
        auto box = engine().openBox<QString>(name);
        box.put(2, QString(3000, u'ج'));
        const FramePtr loaded = box.impl()->keystore().get(Key(1));
        const FramePtr written = box.impl()->keystore().get(Key(2));
        ASSERT_TRUE(loaded->isInFile() && written->isInFile());
        EXPECT_GT(descriptorsOn(file(name + ".kovra")), 0);
        if (deleting)
            box.deleteFromDisk();
        else
            box.close();
        EXPECT_EQ(descriptorsOn(file(name + ".kovra")), 0);
        for (const FramePtr &held : {loaded, written})
            expectThrowContaining<KovraError>([&] { (void)held->peek(); }, "Could not read a value");
    }
}

// A write that fails (the disk is full) puts back the frames it displaced without reading their values:
// one left in the file that can no longer be read must not turn the write's error into a read error, nor
// stop the undoing with the rest of the batch showing values that were never stored.
TEST_F(BoxTest, AFailedWriteOverValuesLeftInTheFilePutsThemBackUnread)
{
    const auto text = [](QChar c) { return QString(1500, c); };
    auto box = engine().openBox<QString>("queue");
    box.putAll({{1, text(u'أ')}, {2, text(u'ب')}, {3, text(u'ت')}});
    {
        // The first frame's value is damaged in place.
        QFile f(file("queue.kovra"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(100));
        ASSERT_TRUE(f.putChar('x'));
    }
    {
        FileSizeLimit full(size(file("queue.kovra")));
        EXPECT_THROW(box.putAll({{1, text(u'ج')}, {2, text(u'د')}, {3, text(u'ه')}}), FileSystemError);
    }
    EXPECT_EQ(box.get(2), text(u'ب'));
    EXPECT_EQ(box.get(3), text(u'ت'));
    expectThrowContaining<KovraError>([&] { (void)box.peek(1); }, "Could not read a value");
}

} // namespace

// A large box is read on another thread: the steps keep the name reserved meanwhile and end in an open
// box, or in a closed one whose name is free again.
TEST_F(BoxTest, OpeningInStepsReadsOnAnotherThread)
{
    {
        auto notes = engine().openBox<Note>("notes");
        for (int i = 0; i < 500; ++i)
            notes.put(i, std::make_shared<Note>(QStringLiteral("ملاحظة %1").arg(i)));
    }
    restartEngine();

    auto opening = engine().beginOpen<Note>("Notes");
    EXPECT_FALSE(engine().isBoxOpen("notes"));
    expectThrowContaining<KovraError>([&] { engine().openBox<Note>("notes"); }, "The box \"notes\" is being opened.");
    std::thread reader([&] { engine().readOpening(*opening); });
    reader.join();
    auto notes = engine().finishOpen<Note>(*opening);
    ASSERT_TRUE(engine().isBoxOpen("notes"));
    ASSERT_EQ(notes.length(), 500);
    EXPECT_EQ(notes.get(499)->text, QStringLiteral("ملاحظة 499"));
    expectThrowContaining<KovraError>([&] { engine().finishOpen<Note>(*opening); }, "has already ended");

    // Beginning on an open box hands it out.
    auto again = engine().beginOpen<Note>("notes");
    EXPECT_TRUE(again->alreadyOpen);
    engine().readOpening(*again);
    EXPECT_EQ(engine().finishOpen<Note>(*again).impl(), notes.impl());
    notes.close();

    // Finishing for another type, or abandoning, closes the box and frees its name and lock.
    auto wrong = engine().beginOpen<Note>("notes");
    engine().readOpening(*wrong);
    expectThrowContaining<KovraError>([&] { engine().finishOpen<QString>(*wrong); }, "is being opened as Box<");
    EXPECT_FALSE(engine().isBoxOpen("notes"));
    auto dropped = engine().beginOpen<Note>("notes");
    engine().abandonOpening(*dropped);
    EXPECT_FALSE(exists(file("notes.lock")));
    EXPECT_EQ(engine().openBox<Note>("notes").length(), 500);
}
