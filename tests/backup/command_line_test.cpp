// The command-line program over the same archive: make, check and restore without the window.
#include "backup_fixture.h"

#include "services/backup/backup_manager.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

using namespace orlumo;
using namespace orlumo::test;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out;
};

ToolRun tool(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ORLUMO_BACKUP_TOOL), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

class CommandLineTest : public BackupTest {};

TEST_F(CommandLineTest, CreateValidateAndRestoreIntoAnotherHome)
{
    fillStore(*office, QStringLiteral("cli"));
    const QString source = office->home;
    office.reset(); // the program takes the boxes' locks itself
    std::string records;
    std::map<QString, QByteArray> files;
    {
        Office reread(source); // as the boxes hold them, which is what the other home will read
        records = reread.exported();
        files = reread.attachmentFiles();
    }

    const QString archive = home() + QStringLiteral("/out/office.zip");
    QDir().mkpath(home() + QStringLiteral("/out"));
    const ToolRun created =
        tool({QStringLiteral("create"), QStringLiteral("--home"), source, QStringLiteral("--out"), archive});
    ASSERT_EQ(created.exitCode, 0) << created.out.toStdString();
    EXPECT_EQ(QFileInfo(archive).permissions() & 0x0077, 0);
    EXPECT_TRUE(QDir(source + QStringLiteral("/tmp")).isEmpty(QDir::Files));

    const ToolRun checked = tool({QStringLiteral("validate"), archive});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_TRUE(checked.out.contains(QStringLiteral("النسخة سليمة وقابلة للاستعادة"))) << checked.out.toStdString();

    const QString target = home() + QStringLiteral("/target");
    QDir().mkpath(target);
    const ToolRun restored = tool({QStringLiteral("restore"), QStringLiteral("--home"), target, archive});
    ASSERT_EQ(restored.exitCode, 0) << restored.out.toStdString();
    Office after(target);
    EXPECT_EQ(after.exported(), records);
    EXPECT_EQ(after.attachmentFiles(), files); // the same paths below the other home

    const QString junk = writeTemp(home(), QStringLiteral("junk.zip"), QByteArray(300, 'j'));
    const ToolRun refused = tool({QStringLiteral("validate"), junk});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("فشل التحقق من النسخة: "))) << refused.out.toStdString();
    const ToolRun wrong = tool({QStringLiteral("restore"), archive});
    EXPECT_EQ(wrong.exitCode, 2) << "restore needs a home";
}

// The program killed while it writes the archive, as a power cut or kill -9 ends the application during
// "Take Backup Now": what it left in the home's temporary folder holds the records in the clear, and the
// next start's sweep removes it, and only it.
TEST_F(CommandLineTest, AnArchiveKilledWhileWrittenLeavesNothingAfterTheNextStart)
{
    fillStore(*office, QStringLiteral("killed"));
    // Enough to compress that the writing is surely under way when the program is killed.
    QByteArray noise(48 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); i += 4)
        *reinterpret_cast<quint32 *>(noise.data() + i) = QRandomGenerator::global()->generate();
    office->writeFile(QStringLiteral("documents/attachments/scan.pdf"), noise);
    const QString source = office->home;
    office.reset();
    const QString tmp = Paths(source).temporary();
    const QString kept = tmp + QStringLiteral("/report.xlsx");
    QFile other(kept);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not a backup");
    other.close();

    QProcess p;
    p.start(QStringLiteral(ORLUMO_BACKUP_TOOL), {QStringLiteral("create"), QStringLiteral("--home"), source,
                                                 QStringLiteral("--out"), home() + QStringLiteral("/out.zip")});
    ASSERT_TRUE(p.waitForStarted());
    // The zip writer's partial file appears once the archive is being compressed.
    const auto partial = [&] {
        return !QDir(tmp).entryList({QStringLiteral("backup_*.zip.*")}, QDir::Files).isEmpty();
    };
    while (!partial() && p.state() == QProcess::Running)
        p.waitForFinished(5);
    if (!partial())
        GTEST_SKIP() << "the archive was written before it could be cut short";
    p.kill();
    ASSERT_TRUE(p.waitForFinished(60000));
    QStringList left = QDir(tmp).entryList(QDir::Files);
    EXPECT_GT(left.size(), 1) << "a kill leaves the archive's pieces";

    EXPECT_GE(BackupTemporaries::removeLeftovers(tmp, Paths(source).documents()), 1);
    EXPECT_EQ(QDir(tmp).entryList(QDir::Files), QStringList({QStringLiteral("report.xlsx")}));
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/out.zip")));
}

} // namespace
