// The maintenance tool over real box files.
#include "kovra_fixture.h"

#include <QProcess>

using namespace kovra;
using namespace kovra::test;

namespace {

class KovractlTest : public KovraTest {
protected:
    struct Run {
        int code;
        QString out;
    };
    Run run(const QStringList &args)
    {
        const QString tool = QStringLiteral(ORLUMO_BINARY_DIR "/kovractl");
        QProcess p;
        p.start(tool, args);
        p.waitForFinished();
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
    }
    void SetUp() override
    {
        KovraTest::SetUp();
        if (!QFile::exists(QStringLiteral(ORLUMO_BINARY_DIR "/kovractl")))
            GTEST_SKIP() << "kovractl is not built";
    }
};

TEST_F(KovractlTest, PutGetThroughTheEngineAndDumpTheFile)
{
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
        box.close();
    }
    const Run dump = run({"dump", file("tool.kovra")});
    EXPECT_EQ(dump.code, 0);
    const QStringList lines = dump.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], R"({"key":7,"value":{"a":3.0,"b":[1,null],"t":"نص"}})");
    EXPECT_EQ(lines[1], R"({"key":"d","value":{"kind":"dateTime","iso":"1970-01-01T00:00:00.000Z","utc":true}})");
    EXPECT_TRUE(lines[2].startsWith(R"({"key":"n","value":{"kind":"record","typeId":32,)"));
    EXPECT_EQ(lines[3], R"({"frames":5,"live":3,"deletions":1,"damagedAt":null})");

    // A cut tail: verify names the offset and fails; the file is left as it was.
    QByteArray bytes = readFile(file("tool.kovra"));
    const qint64 full = bytes.size();
    writeFile(file("cut.kovra"), bytes.left(full - 3));
    const Run verify = run({"verify", file("cut.kovra")});
    EXPECT_EQ(verify.code, 1);
    EXPECT_TRUE(verify.out.startsWith(R"({"frames":4,"live":)"));
    EXPECT_FALSE(verify.out.contains("null"));
    EXPECT_EQ(readFile(file("cut.kovra")).size(), full - 3);
}

} // namespace
