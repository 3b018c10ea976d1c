// What a restore must never lose: the safety copy when putting the old data back fails too, and the
// records whose bytes cannot be read, which no backup can carry.
#include "backup_fixture.h"

#include "support/file_size_limit.h"
#include "utils/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

class RestoreSafetyTest : public BackupTest {
protected:
    QString boxFolder() const { return office->ctx->paths().applicationSupport(); }

    // A backup of the store as it stands, moved out of the temporary folder.
    QString keptBackup(const QString &name)
    {
        const QString made = finish(office->backups->createBackup(std::nullopt));
        const QString to = home() + QStringLiteral("/kept/") + name;
        QDir().mkpath(QFileInfo(to).path());
        EXPECT_TRUE(QFile::rename(made, to));
        return to;
    }
};

// The import breaks off half way on a full disk, and the disk is still full when the old data is put
// back: the safety copy is then the only whole copy of it.
TEST_F(RestoreSafetyTest, ASafetyCopyThatCouldNotBePutBackIsKeptAndOfferedAtTheNextStart)
{
    fillStore(*office, QStringLiteral("جديد"));
    const QString incoming = keptBackup(QStringLiteral("incoming.zip"));
    office->db->clearAllData();
    fillStore(*office, QStringLiteral("قبل"));
    fillStore(*office, QStringLiteral("قبل2"));
    const std::string before = office->exported();
    const auto filesBefore = office->attachmentFiles();

    std::optional<FileSizeLimit> fullDisk;
    office->store->breakNextImport = true;
    office->store->onBreak = [&fullDisk] { fullDisk.emplace(1); };
    EXPECT_FALSE(finish(office->backups->restoreBackup(incoming)));
    fullDisk.reset();

    const QStringList kept = office->backups->keptSafetyCopies();
    ASSERT_EQ(kept.size(), 1) << "the safety copy is gone";
    EXPECT_TRUE(QFileInfo(kept[0]).isFile());
    EXPECT_FALSE(kept[0].startsWith(office->ctx->paths().temporary())) << "not where the system cleans up";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept[0]).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QString error = office->backups->lastRestoreError();
    EXPECT_TRUE(error.startsWith(QStringLiteral("لا توجد مساحة كافية على القرص"))) << "the first failure leads";
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(kept[0]))) << error.toStdString();

    // The next start: the same home, fresh services; the copy is offered and puts everything back.
    const QString homeFolder = office->home;
    office.reset();
    office = std::make_unique<Office>(homeFolder);
    ASSERT_EQ(office->backups->keptSafetyCopies(), kept);
    ASSERT_TRUE(finish(office->backups->restoreKeptSafetyCopy(kept[0])))
        << office->backups->lastRestoreError().toStdString();
    EXPECT_EQ(office->exported(), before);
    for (const auto &[path, hash] : filesBefore)
        EXPECT_EQ(office->attachmentFiles()[path], hash) << path.toStdString();
    EXPECT_TRUE(office->backups->keptSafetyCopies().isEmpty());
}

TEST_F(RestoreSafetyTest, ASafetyCopyIsRemovedWhenItWasNotNeeded)
{
    fillStore(*office, QStringLiteral("أ"));
    const QString incoming = keptBackup(QStringLiteral("incoming.zip"));

    ASSERT_TRUE(finish(office->backups->restoreBackup(incoming)));
    EXPECT_TRUE(office->backups->keptSafetyCopies().isEmpty());

    office->store->breakNextImport = true; // the rollback goes through
    EXPECT_FALSE(finish(office->backups->restoreBackup(incoming)));
    EXPECT_TRUE(office->backups->keptSafetyCopies().isEmpty());
    EXPECT_EQ(office->backups->lastRestoreError(), QStringLiteral("لا توجد مساحة كافية على القرص"));
}

// Unreadable records survive every path that empties a box, and every backup says it left them out.
TEST_F(RestoreSafetyTest, UnreadableRecordsAreKeptAsideAndCountedAsLeftOut)
{
    fillStore(*office, QStringLiteral("ب"));
    const QString incoming = keptBackup(QStringLiteral("incoming.zip"));
    const QString homeFolder = office->home;
    office.reset();
    const QByteArray companyFrame =
        storeUnreadableCompany(homeFolder + QStringLiteral("/support"), QStringLiteral("companies_guest"));
    const QByteArray accountFrame =
        storeUnreadableAccount(homeFolder + QStringLiteral("/support"), QStringLiteral("accounts_guest"));
    office = std::make_unique<Office>(homeFolder);

    const WrittenBackup written = finish(office->backups->createBackupReporting(std::nullopt));
    EXPECT_EQ(written.unreadableLeftOut, 2);
    QFile::remove(written.path);
    EXPECT_FALSE(BackupManager::leftOutText(2).isEmpty());
    EXPECT_TRUE(BackupManager::leftOutText(0).isEmpty());

    ASSERT_TRUE(finish(office->backups->restoreBackup(incoming))) << office->backups->lastRestoreError().toStdString();
    const struct {
        const char *box;
        const QByteArray &frame;
    } boxes[] = {{"companies_guest", companyFrame}, {"accounts_guest", accountFrame}};
    for (const auto &b : boxes) {
        SCOPED_TRACE(b.box);
        const QStringList sides =
            QDir(boxFolder()).entryList({QString::fromUtf8(b.box) + QStringLiteral(".kovra.unreadable-*")});
        ASSERT_EQ(sides.size(), 1);
        const QString side = boxFolder() + QLatin1Char('/') + sides[0];
        QFile f(side);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), b.frame) << "the bytes as they were";
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(side).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const WrittenBackup after = finish(office->backups->createBackupReporting(std::nullopt));
    EXPECT_EQ(after.unreadableLeftOut, 0) << "the boxes hold only what the backup brought";
    QFile::remove(after.path);

    // Emptying the boxes directly keeps them aside the same way.
    office.reset();
    storeUnreadableCompany(homeFolder + QStringLiteral("/support"), QStringLiteral("companies_guest"));
    office = std::make_unique<Office>(homeFolder);
    static_cast<ManualClock &>(office->ctx->clock()).advance(1); // a later millisecond names the second copy
    office->db->clearAllData();
    EXPECT_EQ(QDir(boxFolder()).entryList({QStringLiteral("companies_guest.kovra.unreadable-*")}).size(), 2);
}

} // namespace
