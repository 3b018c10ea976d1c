// A report saved onto a full disk: the earlier file of the name stays whole, and the window and the
// command-line program both say the save failed.
#include "report_fixture.h"

#include "support/full_disk.h"
#include "support/run_task.h"
#include "utils/private_files.h"
#include "utils/text.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// How one save ended: at most one member is filled. path is set on success, refused when the write
// failed, and other holds the text of a different exception or of a save that did not finish.
struct ReportSave {
    std::optional<QString> path;
    std::optional<WriteFailure> refused;
    QString other;
};

ReportSave saveReport(const ReportService &reports, const QString &key)
{
    // The key is taken by value so the coroutine frame owns its copy. FileWriteError is caught
    // before the general exception, which keeps the details of the failure for the test.
    auto saving = [](const ReportService *r, QString key) -> QCoro::Task<ReportSave> {
        ReportSave out;
        try {
            QString path = co_await r->saveXlsxToFile(key);
            out.path = std::move(path);
        } catch (const FileWriteError &e) {
            out.refused = e.failure();
        } catch (const std::exception &e) {
            out.other = QString::fromUtf8(e.what());
        }
        co_return out;
    };
    return runTask(saving(&reports, key), 60000).value_or(ReportSave{std::nullopt, std::nullopt, "did not finish"});
}

QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives a marker text, so a lost report never compares equal to
    // an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST_F(ReportTest, AReportSavedOnAFullDiskFailsAndTheEarlierFileStaysWhole)
{
    addTask(QStringLiteral("تجديد السجل التجاري"), false);
    FullDisk disk(paths().documents());
    clock().setNow(QDateTime(QDate(2025, 3, 7), QTime(11, 5)));
    const ReportSave first = saveReport(*reports, QStringLiteral("tasks"));
    ASSERT_TRUE(first.path) << first.other.toStdString();
    const QByteArray before = contentsOf(*first.path);
    // With an empty first file, the later comparison against before would prove little.
    ASSERT_GT(before.size(), 0);
    ASSERT_LT(before.size(), 16 * 1024);

    // The same minute: the same name, so the save would replace the first file.
    addTask(QStringLiteral("مهمة ثانية"), false);
    disk.fill();
    const ReportSave second = saveReport(*reports, QStringLiteral("tasks"));
    EXPECT_FALSE(second.path) << "a save the disk refused must not be reported as saved";
    ASSERT_TRUE(second.refused) << second.other.toStdString();
    EXPECT_TRUE(second.refused->diskFull());
    EXPECT_EQ(contentsOf(*first.path), before);
    // Only the first report may be listed: a leftover under another visible name fails here. The
    // disk's own filler is taken out first.
    QStringList names = QDir(paths().documents()).entryList(QDir::Files);
    names.removeAll(QStringLiteral(".filler"));
    EXPECT_EQ(names, QStringList{QFileInfo(*first.path).fileName()});

    disk.free();
    // With space back the same save succeeds, and its bytes differ because the report now has two
    // tasks.
    const ReportSave third = saveReport(*reports, QStringLiteral("tasks"));
    ASSERT_TRUE(third.path);
    EXPECT_NE(contentsOf(*third.path), before);
}

TEST_F(ReportTest, TheReportProgramExitsWithAFailureWhenTheDiskIsFull)
{
    addTask(QStringLiteral("مهمة"), false);
    // Lets go of the store before the other program opens the same home, users before what they
    // use. TearDown resets these pointers again, which does nothing on null.
    reports.reset();
    db.reset();
    engine.reset();
    FullDisk disk(home() + QStringLiteral("/out"));
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here, and another program cannot be made to fail its writes";
    const QString out = disk.path() + QStringLiteral("/tasks.xlsx");
    {
        // The block closes the file before fill(), so the earlier text is flushed while there is
        // still room.
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the earlier report");
    }
    disk.fill();
    QProcess p;
    // Standard output and error arrive as one text, so the message is found on either.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ORLUMO_REPORT_TOOL),
            {QStringLiteral("--home"), home(), QStringLiteral("--user"), QStringLiteral("u1"), QStringLiteral("tasks"),
             QStringLiteral("xlsx"), out});
    // False after two minutes or when the program could not start, so the exit code below belongs
    // to a finished run.
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString said = QString::fromUtf8(p.readAll());
    EXPECT_NE(p.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("tasks.xlsx"))) << said.toStdString();
    EXPECT_EQ(contentsOf(out), QByteArray("the earlier report"));
}
