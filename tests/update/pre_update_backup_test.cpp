// The backup made before an update: reuse within 10 minutes, pruning to the five newest, its
// description and its restore.

#include "update_fixture.h"

#include "models/company.h"
#include "services/app/neighbours.h"
#include "services/team/workspace_service_interface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Reported when a backup is newly made and absent when one is reused, so the reuse test can tell
// the two apart by the messages.
const QString kMade = QStringLiteral("تم إنشاء نسخة محلية قبل التحديث v1.0.0");

// Sorted by name, so that the result can be compared with a fixed list.
QStringList backupFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Each case makes a backup, moves the clock and asks for another. Under ten minutes the first one
// is kept, at exactly ten a new one is made. A stamp slightly in the future counts as recent,
// while one an hour ahead does not, so a clock set back cannot keep an old backup in use for long.
TEST_F(UpdateTest, PreUpdateBackupIsReusedForUnderTenMinutes)
{
    struct Case {
        const char *name;
        qint64 minutesLater;
        bool deleteFile;
        bool madeAnew;
    };
    const Case cases[] = {
        {"9 minutes later", 9, false, false},
        {"10 minutes later", 10, false, true},
        {"9 minutes later, file deleted meanwhile", 9, true, true},
        {"stamp an hour in the future", -60, false, true},
        {"stamp 2 minutes in the future", -2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime start = clock().now();
        run(service->createAutoBackupBeforeUpdate());
        const auto first = service->getLastAutoBackupInfo();
        ASSERT_TRUE(first && first->exists);
        // Neither the group nor others may read the file; both bits masked out of its permissions
        // must give 0.
        EXPECT_EQ(QFileInfo(first->filePath).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << "owner-only";
        EXPECT_EQ(QFileInfo(first->filePath).fileName(),
                  QStringLiteral("auto_backup_before_v1.0.0_%1.zip").arg(start.toMSecsSinceEpoch()));
        // The stored record remains but its file is gone, so age alone must not be enough to reuse
        // it.
        if (c.deleteFile)
            QFile::remove(first->filePath);
        status.events.clear();
        // A negative number sets the clock back, which makes the first backup's stamp lie in the
        // future.
        clock().setNow(start.addSecs(c.minutesLater * 60));
        run(service->createAutoBackupBeforeUpdate());
        const auto second = service->getLastAutoBackupInfo();
        ASSERT_TRUE(second);
        // File names carry the clock's milliseconds, and the clock has moved in each case, so a
        // new backup shows as a different path.
        EXPECT_EQ(second->filePath != first->filePath, c.madeAnew);
        EXPECT_EQ(status.messages(), c.madeAnew ? QStringList{kMade} : QStringList{});
        EXPECT_TRUE(second->exists);
        // Two hours after the start is at least 110 minutes past the latest backup a case can
        // make, at ten minutes, so the next case cannot reuse it.
        clock().setNow(start.addSecs(3600 * 2)); // the next case starts clear of this one
    }
}

TEST_F(UpdateTest, PreUpdateBackupsArePrunedToTheFiveNewest)
{
    const QString dir = home() + QStringLiteral("/documents/orlumo_pre_update_backups");
    QDir().mkpath(dir);
    // The system's time and not the test clock, because the files' modification times are compared
    // and the new backup gets its own from the file system. Thirty days back keeps all six older
    // than it.
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    // The files are one day apart, number 0 being the oldest and number 5 the newest.
    for (int i = 0; i < 6; ++i) {
        const QString path = dir + QStringLiteral("/auto_backup_before_v0.9.0_%1.zip").arg(i);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        // The bytes must be written before the time is set; a buffered write at close would set
        // the modification time to now.
        f.flush();
        ASSERT_TRUE(f.setFileTime(old.addDays(i), QFileDevice::FileModificationTime));
    }
    // Older than each backup but not named like one, so pruning must leave it alone and must not
    // count it among the five.
    QFile other(dir + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    ASSERT_TRUE(other.setFileTime(old.addDays(-100), QFileDevice::FileModificationTime));
    other.close();

    run(service->createAutoBackupBeforeUpdate());
    const auto info = service->getLastAutoBackupInfo();
    ASSERT_TRUE(info);
    // Six old backups and the new one make seven; the five newest are the new one and numbers 5 to
    // 2, so 0 and 1 go. The list is in name order, which puts notes.txt last.
    EXPECT_EQ(backupFiles(dir),
              QStringList(
                  {QStringLiteral("auto_backup_before_v0.9.0_2.zip"), QStringLiteral("auto_backup_before_v0.9.0_3.zip"),
                   QStringLiteral("auto_backup_before_v0.9.0_4.zip"), QStringLiteral("auto_backup_before_v0.9.0_5.zip"),
                   QFileInfo(info->filePath).fileName(), QStringLiteral("notes.txt")}));
}

// Follows one backup through its life: none yet, described, restored, and finally recorded with
// its file deleted.
TEST_F(UpdateTest, LastPreUpdateBackupDescribesAndRestores)
{
    EXPECT_FALSE(service->getLastAutoBackupInfo());
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة قبل التحديث");
    db->addCompany(company);
    run(service->createAutoBackupBeforeUpdate());
    const auto info = service->getLastAutoBackupInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "1.0.0");
    EXPECT_EQ(info->createdAt, clock().now().toString(Qt::ISODateWithMs));
    // Read from the file now, because it is compared again after the file has been deleted.
    const qint64 size = QFileInfo(info->filePath).size();
    EXPECT_EQ(info->size, size);

    // Added after the backup, so a restore that replaces the data must make it disappear, while
    // one that merges would keep both names.
    auto later = std::make_shared<Company>();
    later->name = QStringLiteral("مؤسسة بعد التحديث");
    db->addCompany(later);
    status.events.clear();
    EXPECT_TRUE(run(service->restoreLastAutoBackup()));
    QStringList names;
    for (const auto &c : db->getAllCompanies())
        names << c->name;
    EXPECT_EQ(names, QStringList{QStringLiteral("مؤسسة قبل التحديث")});
    // At least two, since a restore may report more; the first two have to be its beginning and
    // its success.
    ASSERT_GE(status.events.size(), 2u);
    EXPECT_EQ(status.events[0].message, QStringLiteral("بدء استعادة نسخة ما قبل التحديث"));
    EXPECT_EQ(status.events[1].message, QStringLiteral("نجحت استعادة نسخة ما قبل التحديث"));
    EXPECT_EQ(status.events[1].category, "restore");
    EXPECT_EQ(status.events[1].source, "settings_manual");

    // The record outlives the file: the backup is still described, with exists false and the size
    // from the record.
    QFile::remove(info->filePath);
    const auto gone = service->getLastAutoBackupInfo();
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->exists);
    EXPECT_EQ(gone->size, size) << "the stored size";
    status.events.clear();
    EXPECT_FALSE(run(service->restoreLastAutoBackup()));
    // One event only: the restore is refused before it reports a beginning.
    ASSERT_EQ(status.events.size(), 1u);
    EXPECT_EQ(status.events[0].message, QStringLiteral("لا توجد نسخة ما قبل التحديث صالحة للاستعادة"));
    EXPECT_EQ(status.events[0].level, "error");
    EXPECT_EQ(db->getAllCompanies().size(), 1u) << "the data is not touched";
}

namespace {

// Stands in for the workspace service. The tests change the flag by hand, and the two coroutines
// finish at once so that nothing waits on them.
class SharedWorkspace final : public WorkspaceServiceInterface {
public:
    bool shared = false;
    QCoro::Task<> switchToMine(bool) override { co_return; }
    QCoro::Task<> initialize() override { co_return; }
    bool isSharedWorkspace() const override { return shared; }
};

QStringList companyNames(DatabaseService &db)
{
    QStringList names;
    for (const auto &c : db.getAllCompanies(true))
        names << c->name;
    return names;
}

} // namespace

// The installation's settings are shared by its users and by the workspaces they enter: one user's
// copy is never described to, nor restored into, another user's or another office's boxes.
TEST_F(UpdateTest, PreUpdateBackupBelongsToTheUserAndWorkspaceItWasTakenIn)
{
    SharedWorkspace workspace;
    Neighbours::install(&workspace);
    // Declared after the workspace, so it runs first on leaving the test and the registered
    // pointer is removed before the object is destroyed, even when an ASSERT returns early. The
    // cast gives the null pointer the type that selects which neighbour is cleared.
    const auto done = qScopeGuard([] { Neighbours::install(static_cast<WorkspaceServiceInterface *>(nullptr)); });

    // The user is set before the backup is made, since the backup is tied to whoever is current at
    // that moment.
    run(db->switchUser(QStringLiteral("u-a")));
    auto mine = std::make_shared<Company>();
    mine->name = QStringLiteral("مؤسسة المستخدم أ");
    db->addCompany(mine);
    run(service->createAutoBackupBeforeUpdate());
    ASSERT_TRUE(service->getLastAutoBackupInfo());

    // Another user of this machine sees no copy and cannot restore one into his boxes.
    run(db->switchUser(QStringLiteral("u-b")));
    auto theirs = std::make_shared<Company>();
    theirs->name = QStringLiteral("مؤسسة المستخدم ب");
    db->addCompany(theirs);
    EXPECT_FALSE(service->getLastAutoBackupInfo());
    status.events.clear();
    EXPECT_FALSE(run(service->restoreLastAutoBackup()));
    EXPECT_EQ(status.messages(), QStringList{QStringLiteral("لا توجد نسخة ما قبل التحديث صالحة للاستعادة")});
    // The refused restore has left this user's records alone, with nothing of the first user's
    // among them.
    EXPECT_EQ(companyNames(*db), QStringList{QStringLiteral("مؤسسة المستخدم ب")});

    // In another office's shared workspace nothing is taken, and nothing is offered.
    workspace.shared = true;
    // Moves past the ten-minute window, so that reuse of a recent backup cannot be why none is
    // made.
    clock().setNow(clock().now().addSecs(3600));
    status.events.clear();
    run(service->createAutoBackupBeforeUpdate());
    ASSERT_EQ(status.events.size(), 1u);
    EXPECT_EQ(status.events[0].level, "warning");
    // Only the beginning is compared; the reason after the colon is left open.
    EXPECT_TRUE(status.events[0].message.startsWith(QStringLiteral("تعذر إنشاء نسخة ما قبل التحديث: ")));
    EXPECT_FALSE(service->getLastAutoBackupInfo());
    workspace.shared = false;

    // The first user still finds his own, and it brings back his records.
    run(db->switchUser(QStringLiteral("u-a")));
    // The first user's record has survived both the other user's refused restore and the refused
    // backup in the shared workspace.
    const auto info = service->getLastAutoBackupInfo();
    ASSERT_TRUE(info && info->exists);
    auto later = std::make_shared<Company>();
    later->name = QStringLiteral("بعد التحديث");
    db->addCompany(later);
    EXPECT_TRUE(run(service->restoreLastAutoBackup()));
    EXPECT_EQ(companyNames(*db), QStringList{QStringLiteral("مؤسسة المستخدم أ")});
}
