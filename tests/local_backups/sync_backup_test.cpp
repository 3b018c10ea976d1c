// The copies after a sync (sync switch x Drive switch x local switch), the copy before a logout,
// and saving a copy where the user chooses.
#include "local_backup_fixture.h"

#include "formats/backup_archive.h"
#include "models/company.h"
#include "services/backup/sync_backup_service.h"
#include "services/records/database_neighbours.h"
#include "utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// The answer is a plain field, so a test can change it after the service is built. The table test
// depends on the service asking again on each call and not keeping the first answer.
class FixedSyncSwitch final : public SyncSwitch {
public:
    bool on = true;
    bool isSyncEnabled() override { return on; }
};

class RecordingCloud final : public CloudBackupServiceInterface {
public:
    // Starts off, so tests that leave it alone expect no Drive upload.
    bool automatic = false;
    bool succeeds = true;
    // Entries stay in call order and are compared as a whole list, so an extra or repeated call
    // fails a test just as a missing one does.
    QStringList calls;
    QCoro::Task<> maybeAutoBackup() override
    {
        // No case expects this entry. If the path after a sync ever went through maybeAutoBackup,
        // the comparison of calls would fail.
        calls << QStringLiteral("maybeAutoBackup");
        co_return;
    }
    bool isAutoBackupEnabled() override { return automatic; }
    QCoro::Task<QJsonObject> uploadBackup(bool allowInteractive) override
    {
        // The flag becomes part of the entry, so a test can tell an upload that may ask the user
        // something from one that may not. After a sync only the silent form is expected.
        calls << (allowInteractive ? QStringLiteral("upload:interactive") : QStringLiteral("upload:silent"));
        // A failed upload is reported through "success" in the returned object and not by an
        // exception, so the caller can carry on to the local copy.
        co_return QJsonObject{{QStringLiteral("success"), succeeds}, {QStringLiteral("message"), QStringLiteral("x")}};
    }
};

class SyncBackupTest : public LocalBackupTest {
protected:
    // The base class goes first because addCompany and service come from it. The company gives the
    // copies some data, and its phone number is what phonesIn reads back later.
    void SetUp() override
    {
        LocalBackupTest::SetUp();
        addCompany(QStringLiteral("مؤسسة"));
        syncBackup = std::make_unique<SyncBackupService>(syncSwitch, service.get(), &cloud);
    }
    // Declared before syncBackup, as cloud is, because members are destroyed in reverse order: the
    // service goes first, while the objects it was given still exist.
    FixedSyncSwitch syncSwitch;
    RecordingCloud cloud;
    std::unique_ptr<SyncBackupService> syncBackup;
};

TEST_F(SyncBackupTest, AfterASyncTheSwitchesDecideWhichCopiesAreMade)
{
    // With sync off nothing is copied, even with both other switches on. With sync on, Drive and
    // local are decided apart: {true, true, false, true} gives one silent upload and no daily
    // file, and {true, false, true, true} gives a daily file and no upload.
    const struct {
        bool sync, drive, local, driveOk;
        QStringList cloudCalls;
        bool localCopy;
    } cases[] = {
        {false, true, true, true, {}, false},
        {false, false, false, true, {}, false},
        {true, false, true, true, {}, true},
        {true, true, true, true, {QStringLiteral("upload:silent")}, true},
        {true, true, true, false, {QStringLiteral("upload:silent")}, true}, // the local copy whatever Drive says
        {true, true, false, true, {QStringLiteral("upload:silent")}, false},
        {true, false, false, true, {}, false},
    };
    // Each case runs on its own day, from 1 to 7 April. Daily files are named after the date, so
    // two cases on one day would share a file and the second would seem to add nothing.
    int day = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "sync " << c.sync << " drive " << c.drive << " local " << c.local
                                        << " drive ok " << c.driveOk);
        clock().setNow(QDateTime(QDate(2026, 4, day++), QTime(12, 0)));
        syncSwitch.on = c.sync;
        cloud.automatic = c.drive;
        cloud.succeeds = c.driveOk;
        // Without this the silent upload of the fourth case would still be listed in the fifth,
        // which would then see two.
        cloud.calls.clear();
        settings().setBool(QStringLiteral("local_auto_backup_enabled"), c.local);
        // Copies from earlier cases stay in the folder, so the test compares growth and not a
        // total.
        const qsizetype before = filesOf(QStringLiteral("daily")).size();
        const QStringList eventsBefore = eventMessages();
        finish(syncBackup->maybeBackupAfterSync());
        EXPECT_EQ(cloud.calls, c.cloudCalls);
        EXPECT_EQ(filesOf(QStringLiteral("daily")).size(), before + (c.localCopy ? 1 : 0));
        // Asking the local service for a copy while its switch is off writes a "skipped" event, as
        // the logout test shows. An unchanged event list therefore proves that the switch was
        // checked before the local service was asked.
        if (!c.local) {
            EXPECT_EQ(eventMessages(), eventsBefore) << "nothing asked of the local copies";
        }
    }
}

// Nothing changes between the two syncs, so the second finds the day's copy up to date. The event
// count of 1 shows that the file was not quietly written again under the same name.
TEST_F(SyncBackupTest, ASecondSyncOnTheSameDayAddsNoFile)
{
    finish(syncBackup->maybeBackupAfterSync());
    finish(syncBackup->maybeBackupAfterSync());
    EXPECT_EQ(filesOf(QStringLiteral("daily")), QStringList{QStringLiteral("backup_2026-03-15.encrypted")});
    EXPECT_EQ(eventMessages().count(QStringLiteral("نجاح النسخ المحلي (daily)")), 1);
}

// The phone numbers of the companies in a copy, as a person restoring it would get them.
QStringList phonesIn(const QString &copy)
{
    // A file that cannot be opened gives a marker and not an empty list, so a missing copy is
    // never mistaken for a copy without companies.
    QFile f(copy);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    const DecodedBackup decoded = decodeBackupBytes(f.readAll(), {});
    QStringList phones;
    for (const kovra::Value &c : decoded.document.value("data").toMap().value("companies").toList())
        phones << c.toMap().value("ownerPhone").toString();
    return phones;
}

TEST_F(SyncBackupTest, TheDaysCopyFollowsTheDaysWorkAndTheWeeksCopyExistsFromTheFirstDay)
{
    // The day starts: the first copy, before any work.
    finish(service->initialize(std::nullopt));
    // 15 March 2026 is a Sunday, the last day of ISO week 11. The daily name stays the same all
    // day, so a later copy that day replaces the file.
    const QString daily = folderOf(QStringLiteral("daily")) + QStringLiteral("/backup_2026-03-15.encrypted");
    const QString weekly = folderOf(QStringLiteral("weekly")) + QStringLiteral("/backup_week_2026-W11.encrypted");
    ASSERT_EQ(phonesIn(daily), QStringList{QStringLiteral("0501234567")});
    EXPECT_EQ(phonesIn(weekly), QStringList{QStringLiteral("0501234567")}) << "the week's copy from the first day";

    // An edit, then a sync without error: the day's copy is written again with the edit.
    clock().setNow(QDateTime(QDate(2026, 3, 15), QTime(16, 30)));
    // The same object is edited again before the logout below. Each edit counts only once
    // updateCompany has stored it.
    const std::shared_ptr<Company> company = db->getAllCompanies(true).front();
    company->ownerPhone = QStringLiteral("0559876543");
    db->updateCompany(company);
    finish(syncBackup->maybeBackupAfterSync());
    EXPECT_EQ(filesOf(QStringLiteral("daily")), QStringList{QStringLiteral("backup_2026-03-15.encrypted")});
    EXPECT_EQ(phonesIn(daily), QStringList{QStringLiteral("0559876543")});
    EXPECT_EQ(phonesIn(weekly), QStringList{QStringLiteral("0501234567")}) << "the week keeps its first copy";

    // Nothing changed since: the next sync leaves the copy as it is, and writes no event.
    const QDateTime written = QFileInfo(daily).lastModified();
    const QStringList eventsBefore = eventMessages();
    finish(syncBackup->maybeBackupAfterSync());
    // The logout path must notice that nothing changed just as the sync path does, so both run
    // before the checks.
    finish(service->backupOnExit());
    // A new QFileInfo is built because an existing one may keep the time it read earlier. The time
    // reveals a rewrite with equal content, which comparing phone numbers would miss.
    EXPECT_EQ(QFileInfo(daily).lastModified(), written);
    EXPECT_EQ(eventMessages(), eventsBefore);

    // Another edit and a logout: the copy before the logout holds it too.
    company->ownerPhone = QStringLiteral("0541112233");
    db->updateCompany(company);
    finish(service->backupOnExit());
    EXPECT_EQ(phonesIn(daily), QStringList{QStringLiteral("0541112233")});

    // A new week's first daily copy starts that week's copy.
    clock().setNow(QDateTime(QDate(2026, 3, 23), QTime(9, 0)));
    // 23 March is a Monday and opens week 13. No copy ran from 16 to 22 March, so week 12 has no
    // file. Nothing was edited since the logout either: a new day is enough for a new copy.
    finish(syncBackup->maybeBackupAfterSync());
    EXPECT_EQ(filesOf(QStringLiteral("weekly")), (QStringList{QStringLiteral("backup_week_2026-W11.encrypted"),
                                                              QStringLiteral("backup_week_2026-W13.encrypted")}));
}

TEST_F(SyncBackupTest, LoggingOutWithLocalCopiesOffWritesTheSkippedEventAndGoesOn)
{
    settings().setBool(QStringLiteral("local_auto_backup_enabled"), false);
    finish(service->backupOnExit());
    EXPECT_TRUE(filesOf(QStringLiteral("daily")).isEmpty());
    // value(0) gives an empty string when there are no events, so the test fails here instead of
    // reading past the end.
    EXPECT_EQ(eventMessages().value(0), QStringLiteral("تم تجاهل نسخة daily لأن النسخ المحلي التلقائي معطل"));

    settings().setBool(QStringLiteral("local_auto_backup_enabled"), true);
    // The same service now makes the copy, so the switch has to be read at each call.
    finish(service->backupOnExit());
    EXPECT_EQ(filesOf(QStringLiteral("daily")).size(), 1);
}

// ---------------------------------------------------------------- saving where the user chooses

struct Asked {
    // Stays empty until the dialog is asked for, which is how the last check below knows that it
    // never opened.
    QString title;
    QString suggested;
    QStringList extensions;
};

// An empty path plays a user who cancels. The record is shared, so the test can still read it
// after the asker is gone.
SaveFileAsker answering(std::optional<QString> path, std::shared_ptr<Asked> asked)
{
    return
        [path, asked](QString title, QString suggested, QStringList extensions) -> QCoro::Task<std::optional<QString>> {
            *asked = {title, suggested, extensions};
            co_return path;
        };
}

QByteArray contentOf(const QString &path)
{
    // The marker keeps an unreadable file apart from an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST_F(SyncBackupTest, SavingACopyWhereTheUserChooses)
{
    const QString source = home() + QStringLiteral("/source.encrypted");
    {
        // The inner block closes the file, so its bytes are on disk before the copy reads them.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("PK archive bytes"));
    }
    const QString existing = home() + QStringLiteral("/out/old.zip");
    QDir().mkpath(home() + QStringLiteral("/out"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The new content is 16 bytes long. Writing it over this text without truncating would
        // leave everything after the 16th byte in place.
        f.write(QByteArray("an older and much longer file that must not leave a tail behind"));
    }
    // refused: the chosen place would not take the file, which the person must hear about.
    const struct {
        const char *what;
        std::optional<QString> chosen;
        bool saved;
        bool refused;
    } cases[] = {
        {"cancelled", std::nullopt, false, false},
        {"into a folder that does not exist yet", home() + QStringLiteral("/new/deeper/copy.zip"), true, false},
        {"over an existing file", existing, true, false},
        {"a folder in place of a file", home() + QStringLiteral("/out"), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto asked = std::make_shared<Asked>();
        bool saved = false;
        bool refused = false;
        // There are three outcomes: true for saved, false for cancelled, and FileWriteError when
        // the place cannot take the file. An exception leaves saved at false, so the flags tell
        // the three apart.
        try {
            saved = finish(BackupHelpers::saveZipToUserLocation(source, QStringLiteral("orlumo_backup_2026-3-5.zip"),
                                                                answering(c.chosen, asked)));
        } catch (const FileWriteError &) {
            refused = true;
        }
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(asked->title, QStringLiteral("حفظ النسخة الاحتياطية الشاملة"));
        EXPECT_EQ(asked->suggested, QStringLiteral("orlumo_backup_2026-3-5.zip"));
        EXPECT_EQ(asked->extensions, QStringList{QStringLiteral("zip")});
        if (c.saved) {
            EXPECT_EQ(contentOf(*c.chosen), QByteArray("PK archive bytes"));
        }
    }
    // Cancelling left nothing behind.
    EXPECT_EQ(QDir(home() + QStringLiteral("/out")).entryList(QDir::Files), QStringList{QStringLiteral("old.zip")});

    // A source that cannot be read never opens the dialog.
    auto asked = std::make_shared<Asked>();
    EXPECT_FALSE(finish(BackupHelpers::saveZipToUserLocation(home() + QStringLiteral("/gone.zip"),
                                                             QStringLiteral("a.zip"), answering(existing, asked))));
    EXPECT_TRUE(asked->title.isEmpty());
    // The table already replaced the old text with these bytes, so finding them here means that
    // the failed call left the chosen file alone.
    EXPECT_EQ(contentOf(existing), QByteArray("PK archive bytes"));
}

} // namespace
