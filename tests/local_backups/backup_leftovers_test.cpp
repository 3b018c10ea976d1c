// Backup archives left in the temporary folder hold every record and portal password in the clear: a
// quit during a copy leaves none, and a start removes what a killed run left, and nothing else.
#include "local_backup_fixture.h"

#include "services/backup/sync_backup_service.h"
#include "services/records/database_neighbours.h"
#include "support/held_work_pool.h"
#include "support/task_result.h"
#include "utils/work_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>

using namespace orlumo;
using namespace orlumo::test;

namespace {

class SyncOn final : public SyncSwitch {
public:
    bool isSyncEnabled() override { return true; }
};

class NoCloud final : public CloudBackupServiceInterface {
public:
    QCoro::Task<> maybeAutoBackup() override { co_return; }
    bool isAutoBackupEnabled() override { return false; }
    QCoro::Task<QJsonObject> uploadBackup(bool) override { co_return QJsonObject(); }
};

void plant(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

} // namespace

class BackupLeftoversTest : public LocalBackupTest {
protected:
    void SetUp() override
    {
        LocalBackupTest::SetUp();
        addCompany(QStringLiteral("مؤسسة النور"));
        tmp = ctx().paths().temporary();
        // Someone else's file in the same folder stays whatever happens.
        plant(tmp + "/notes.txt", "mine");
    }
    void TearDown() override
    {
        BackupTemporaries::resumeAfterQuitForTests();
        LocalBackupTest::TearDown();
    }
    QStringList temporaryFiles() const
    {
        QStringList names = QDir(tmp).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }
    // A start of the application: the local copies are set up again.
    void start()
    {
        BackupTemporaries::resumeAfterQuitForTests();
        AutoBackupNeighbours n;
        n.backups = manager.get();
        n.status = status.get();
        n.workspace = &workspace;
        n.records = db.get();
        AutoBackupService next(ctx(), n);
        finish(next.initialize(std::nullopt));
    }
    QString tmp;
};

// The window closes while the after-sync copy is written, or once it is written but not yet put in
// place; the copy never goes on, as the event loop has ended.
TEST_F(BackupLeftoversTest, AQuitDuringTheAfterSyncCopyLeavesNothingBehind)
{
    const struct {
        const char *what;
        bool written;
    } cases[] = {{"while the archive is written", false}, {"once it is written, before it is placed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BackupTemporaries::resumeAfterQuitForTests();
        SyncOn sync;
        NoCloud cloud;
        SyncBackupService afterSync(sync, service.get(), &cloud);
        auto held = std::make_unique<HeldWorkPool>();
        // Today's copy is to be written.
        for (const QString &copy : filesOf(QStringLiteral("daily")))
            QFile::remove(folderOf(QStringLiteral("daily")) + "/" + copy);
        auto copying = trackTask(afterSync.maybeBackupAfterSync());
        ASSERT_TRUE(waitUntil([&] {
            clock().advance(0);
            return temporaryFiles().size() > 1;
        }));
        if (c.written) {
            held->release();
            workPool().waitForDone(); // nothing more runs on the window thread after the quit
            ASSERT_GT(QFileInfo(tmp + "/" + temporaryFiles().front()).size(), 0);
            BackupTemporaries::removeAtQuit();
        } else {
            // The application's own quit, with the archive's writer still waiting for the pool.
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
            held->release();
            workPool().waitForDone();
        }
        EXPECT_EQ(temporaryFiles(), QStringList({"notes.txt"}));
        start();
        EXPECT_EQ(temporaryFiles(), QStringList({"notes.txt"}));
        held.reset();
        // The abandoned copy is let go of before its service goes.
        ASSERT_TRUE(waitUntil([&] {
            clock().advance(0);
            return copying->done;
        }));
    }
}

// What a run killed during "Take Backup Now", an after-sync copy or a Drive restore leaves: the
// reserved archive, the zip writer's partial file, a whole archive, a partial local copy. A start
// removes exactly those.
TEST_F(BackupLeftoversTest, AStartRemovesWhatAKilledBackupLeftAndNothingElse)
{
    const QString daily = folderOf(QStringLiteral("daily"));
    const QString documents = ctx().paths().documents();
    const struct {
        QString path;
        QByteArray bytes;
        bool removed;
    } files[] = {
        {tmp + "/backup_1767261600123.zip", "", true},
        {tmp + "/backup_1767261600123.zip.Ab3dE9", QByteArray("PK\x03\x04 partial"), true},
        {tmp + "/backup_1767261600456_2.zip", QByteArray("PK\x03\x04 whole"), true},
        {tmp + "/temp_restore_1767261600789_0a1b2c3d.encrypted", "PK", true},
        {daily + "/backup_2026-01-01.encrypted.Xy12ab", "PK partial copy", true},
        {daily + "/backup_2025-12-31.encrypted", "a kept copy", false},
        {tmp + "/restore_safety_backup_1767261600000.zip", "the only copy of a failed restore", false},
        {tmp + "/backup_notes.txt", "not ours", false},
        {tmp + "/mybackup_1.zip", "not ours", false},
        {tmp + "/backup_1767261600123.zip.bak", "not ours", false},
        {documents + "/backup_1767261600123.zip", "saved by the person", false},
    };
    for (const auto &f : files)
        plant(f.path, f.bytes);
    start();
    for (const auto &f : files)
        EXPECT_NE(QFileInfo::exists(f.path), f.removed) << f.path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(tmp + "/notes.txt"));
}
