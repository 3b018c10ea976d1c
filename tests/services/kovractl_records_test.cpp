// kovractl reading the application's records and moving the backup data map.
#include "database_fixture.h"

#include <QFile>
#include <QProcess>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// Fills the boxes of u1, notes what the data looks like as text, closes the boxes and then lets
// the real tool work on the files as a separate process.
class KovractlRecordsTest : public DatabaseTest {
protected:
    struct Run {
        int code;
        QString out;
    };
    // Waits at most 60,000 ms for the tool and returns its exit code with its standard output.
    // Error output is not part of the result.
    Run run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(ORLUMO_BINARY_DIR "/kovractl"), args);
        p.waitForFinished(60'000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
    }
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (!QFile::exists(QStringLiteral(ORLUMO_BINARY_DIR "/kovractl")))
            GTEST_SKIP() << "kovractl is not built";
        open("u1");
        auto c = company(QStringLiteral("مؤسسة النور"), "r-1");
        c->ownerExtra = {Value::Map{{"provider", "p"}, {"name", "n"}, {"password", "pw"}}};
        db->addCompany(c);
        db->addTransaction(task("call the office"));
        // Both texts are taken before the boxes are closed, as the database object is gone
        // afterwards.
        expectedCompany = QString::fromStdString(Value(c->toMap()).toJsonText());
        exported = Value(db->exportToJson()).toJsonText();
        closeBoxes();
    }
    // The database goes first because it was built on a reference to the engine. Closing comes
    // before running the tool, which opens the same files itself.
    void closeBoxes()
    {
        db.reset();
        engine.reset();
    }
    QString expectedCompany;
    std::string exported;
};

TEST_F(KovractlRecordsTest, RecordsFlagShowsMapForms)
{
    // Key 0 is the entry of the company added first. Trimming removes the line end around the
    // printed text.
    const Run got = run({"--home", dataFolder(), "--records", "get", "companies_u1", "0"});
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.out.trimmed(), expectedCompany);
    // Without the flag the tool knows no record type.
    EXPECT_NE(run({"--home", dataFolder(), "get", "companies_u1", "0"}).code, 0);
    const Run dumped = run({"--records", "dump", dataFolder() + "/transactions_u1.kovra"});
    EXPECT_EQ(dumped.code, 0);
    EXPECT_TRUE(dumped.out.contains("\"content\":\"call the office\"")) << dumped.out.toStdString();
}

TEST_F(KovractlRecordsTest, ExportThenImportElsewhereGivesTheSameData)
{
    const QString file = home() + "/backup.json";
    ASSERT_EQ(run({"export", "--home", dataFolder(), "--user", "u1", file}).code, 0);
    // The backup holds what the records hold, passwords included, so neither the group nor others
    // may read it.
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // Another folder and another user name, so the data must not be tied to where it came from.
    const QString other = home() + "/other";
    ASSERT_EQ(run({"import", "--home", other, "--user", "u9", file}).code, 0);

    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine, neighbours());
    // Set before open, so that the boxes are looked for in the folder the tool imported into.
    db->setDataFolder(other);
    open("u9");
    EXPECT_EQ(Value(db->exportToJson()).toJsonText(), exported);
    closeBoxes();

    // A malformed file is refused before any box is opened or changed.
    const QString bad = home() + "/bad.json";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Valid JSON of the wrong shape: a text where a list belongs. The empty company list comes
    // first, so an import that worked part by part would already have removed the company.
    f.write(R"({"companies":[],"accounts":"none"})");
    f.close();
    EXPECT_NE(run({"import", "--home", other, "--user", "u9", bad}).code, 0);
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine, neighbours());
    db->setDataFolder(other);
    open("u9");
    EXPECT_EQ(Value(db->exportToJson()).toJsonText(), exported);
}

} // namespace
