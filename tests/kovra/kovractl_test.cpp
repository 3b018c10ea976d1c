// The maintenance tool over real box files.
#include "kovra_fixture.h"

#include <QProcess>
#include <QtEndian>

using namespace kovra;
using namespace kovra::test;

namespace {

// Runs the built tool as a separate process on the fixture's folder, so the tests see just its
// exit code and its two output streams.
class KovractlTest : public KovraTest {
protected:
    struct Run {
        int code;
        QString out;
        QString err;
    };
    Run run(const QStringList &args)
    {
        const QString tool = QStringLiteral(ORLUMO_BINARY_DIR "/kovractl");
        QProcess p;
        p.start(tool, args);
        p.waitForFinished();
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    void SetUp() override
    {
        KovraTest::SetUp();
        // Skipping in SetUp keeps the test body from running, so a build without the tool doesn't
        // fail here.
        if (!QFile::exists(QStringLiteral(ORLUMO_BINARY_DIR "/kovractl")))
            GTEST_SKIP() << "kovractl is not built";
    }
};

TEST_F(KovractlTest, PutGetThroughTheEngineAndDumpTheFile)
{
    // "Tool" here and "tool" below reach the same box, tool.kovra. The key argument 7 becomes an
    // integer key, while "name" stays text, and 3.0 must come back as a double rather than as 3.
    EXPECT_EQ(run({"--home", home(), "put", "Tool", "7", R"({"a":3.0,"b":[1,null],"t":"نص"})"}).code, 0);
    EXPECT_EQ(run({"--home", home(), "put", "tool", "name", "\"x\""}).code, 0);
    EXPECT_EQ(run({"--home", home(), "delete", "tool", "name"}).code, 0);
    const Run got = run({"--home", home(), "get", "tool", "7"});
    EXPECT_EQ(got.out, QStringLiteral("{\"a\":3.0,\"b\":[1,null],\"t\":\"نص\"}\n"));
    EXPECT_EQ(run({"--home", home(), "get", "tool", "name"}).code, 1);

    // Kinds beyond JSON's are named; the file is read without the engine.
    {
        auto box = engine().openBox("tool");
        box.put("d", Value(DateTime::fromMilliseconds(0, true)));
        box.put("n", Value(std::make_shared<Note>("secret")));
        // Closed before the dump, which reads the file from another process.
        box.close();
    }
    const Run dump = run({"dump", file("tool.kovra")});
    EXPECT_EQ(dump.code, 0);
    const QStringList lines = dump.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], R"({"key":7,"value":{"a":3.0,"b":[1,null],"t":"نص"}})");
    EXPECT_EQ(lines[1], R"({"key":"d","value":{"kind":"dateTime","iso":"1970-01-01T00:00:00.000Z","utc":true}})");
    // NoteAdapter's own id is 0, but the file holds it as 32. The dump has no adapter to read the
    // record with, so just the start of the line is compared.
    EXPECT_TRUE(lines[2].startsWith(R"({"key":"n","value":{"kind":"record","typeId":32,)"));
    // Five frames: the puts of 7 and "name", the deletion of "name", then "d" and "n". Live are 7,
    // "d" and "n"; the deleted "name" put counts as a frame but not as live.
    EXPECT_EQ(lines[3], R"({"frames":5,"live":3,"deletions":1,"damagedAt":null})");

    // A cut tail: verify names the offset and fails; the file is left as it was.
    QByteArray bytes = readFile(file("tool.kovra"));
    const qint64 full = bytes.size();
    // Three bytes less cut into the fifth frame, so four intact ones remain.
    writeFile(file("cut.kovra"), bytes.left(full - 3));
    const Run verify = run({"verify", file("cut.kovra")});
    EXPECT_EQ(verify.code, 1);
    EXPECT_TRUE(verify.out.startsWith(R"({"frames":4,"live":)"));
    // A clean file prints null for damagedAt, so its absence shows that an offset was given.
    EXPECT_FALSE(verify.out.contains("null"));
    // Opening a box cuts damage out of its file; verify must leave the size alone.
    EXPECT_EQ(readFile(file("cut.kovra")).size(), full - 3);
}

// verify names what it found where the file stops being intact frames, and fails; a clean file passes.
TEST_F(KovractlTest, VerifyNamesTheDamage)
{
    std::vector<qint64> starts;
    {
        auto box = engine().openBox("checked");
        for (int i = 0; i < 3; ++i) {
            // The file size before each put is the offset where that frame will start.
            starts.push_back(size(file("checked.kovra")));
            box.put(i, QStringLiteral("value number %1").arg(i));
        }
        box.close();
    }
    const QByteArray whole = readFile(file("checked.kovra"));
    QByteArray flipped = whole;
    // The byte before starts[2] is the last of the second frame, in its checksum, so the damage is
    // reported at starts[1].
    flipped[int(starts[2] - 1)] = char(flipped[int(starts[2] - 1)] ^ 0x01);
    QByteArray badLength = whole;
    // Overwrites the length field that opens the second frame with 7, which no frame can have.
    qToLittleEndian<std::uint32_t>(7, badLength.data() + starts[1]);
    const struct {
        const char *what;
        QByteArray bytes;
        int code;
        QString said;
    } cases[] = {
        {"clean file", whole, 0, QString()},
        {"cut tail", whole.chopped(3), 1, QStringLiteral("frame at offset %1: short tail\n").arg(starts[2])},
        {"flipped checksum byte", flipped, 1, QStringLiteral("frame at offset %1: checksum mismatch\n").arg(starts[1])},
        {"impossible length", badLength, 1, QStringLiteral("frame at offset %1: bad length\n").arg(starts[1])},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file("copy.kovra"), c.bytes);
        const Run verify = run({"verify", file("copy.kovra")});
        EXPECT_EQ(verify.code, c.code);
        // The whole error stream is compared, so a clean file must print nothing there.
        EXPECT_EQ(verify.err, c.said);
    }
}

} // namespace
