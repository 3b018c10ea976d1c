// Listing the Drive folder and restoring from it: the current copy, a chosen one, an older plain-JSON
// copy, and what comes back when there is nothing to restore or no access.
#include "drive_fixture.h"

#include "formats/backup_archive.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThread>

namespace orlumo::test {
namespace {

using Svc = GoogleDriveBackupService;

class RestoreTest : public DriveBackupTest {
protected:
    QJsonObject restore(const QString &id) { return finish(service->restoreFromSpecificFile(id)); }
    // Finds the id by the exact name. A name that is not there is recorded as a failure and gives
    // an empty id, so the caller goes on with a restore that cannot find its file.
    QString idOf(const QString &name)
    {
        for (const StoredFile &f : folderFiles())
            if (f.name == name)
                return f.id;
        ADD_FAILURE() << "no " << name.toStdString() << " on Drive";
        return {};
    }
};

TEST_F(RestoreTest, TheListIsNewestFirstWithSizesAndDates)
{
    clock().setNow(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    grantDrive();
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    // Both days lie in the same week and month. The first upload leaves four files (current,
    // daily, weekly, monthly), and the second adds only its own daily one, which makes the five
    // expected below.
    clock().setNow(QDateTime(QDate(2026, 3, 11), QTime(9, 0)));
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());

    const std::vector<DriveBackupEntry> list = finish(service->getAllBackups());
    QStringList names;
    for (const DriveBackupEntry &e : list) {
        names << e.name;
        // Fatal, because the lines below read both values without asking again whether they are
        // there.
        ASSERT_TRUE(e.size.has_value() && e.modified.has_value()) << e.name.toStdString();
        EXPECT_GT(e.size->toLongLong(), 0);
    }
    // The second upload touched the current and its own daily copy; the rest keep the first time.
    ASSERT_EQ(names.size(), 5);
    // These two were written by the same upload under a clock that stands still, so their order
    // between themselves is not fixed and they are compared as a set.
    EXPECT_EQ(QSet<QString>(names.begin(), names.begin() + 2),
              (QSet<QString>{"current_backup.encrypted", "daily_backup_2026-03-11.encrypted"}));
    // The times are compared as text, which follows the order of time as long as they share one
    // format and zone. Equal neighbours are allowed, since the files of one upload can bear the
    // same time.
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_GE(*list[i - 1].modified, *list[i].modified);
    // The newest time must be that of the test's clock, not of the machine, which shows that the
    // second upload renewed the file.
    EXPECT_EQ(QDateTime::fromString(*list.front().modified, Qt::ISODateWithMs), clock().now().toUTC());
}

// The two copies differ on purpose: the one of 10 March holds the first company only, the one of
// 11 March holds both. Each restore can thus be told from the other by the names it brings back.
TEST_F(RestoreTest, TheCurrentCopyAndAChosenOneGiveBackWhatTheyHeld)
{
    clock().setNow(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    addCompany(QStringLiteral("مؤسسة الأولى"));
    grantDrive();
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    clock().setNow(QDateTime(QDate(2026, 3, 11), QTime(9, 0)));
    addCompany(QStringLiteral("مؤسسة الثانية"));
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    // With both companies deleted, whatever the records show afterwards must have come out of a
    // copy.
    deleteCompany(QStringLiteral("مؤسسة الأولى"));
    deleteCompany(QStringLiteral("مؤسسة الثانية"));

    const QJsonObject current = finish(service->downloadBackup());
    ASSERT_TRUE(current.value(QStringLiteral("success")).toBool())
        << current.value(QStringLiteral("message")).toString().toStdString();
    EXPECT_EQ(current.value(QStringLiteral("message")).toString(), QStringLiteral("تم استعادة النسخة بنجاح"));
    // The clock has not moved since the second upload, so its now is the time that copy must
    // report.
    EXPECT_EQ(QDateTime::fromString(current.value(QStringLiteral("backup_date")).toString(), Qt::ISODateWithMs),
              clock().now().toUTC());
    EXPECT_EQ(companyNames(), (QStringList{QStringLiteral("مؤسسة الأولى"), QStringLiteral("مؤسسة الثانية")}));

    // Both companies are present at this point. The second one must disappear, which shows that a
    // restore replaces the records and does not add to them.
    const QJsonObject chosen = restore(idOf(QStringLiteral("daily_backup_2026-03-10.encrypted")));
    ASSERT_TRUE(chosen.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(companyNames(), (QStringList{QStringLiteral("مؤسسة الأولى")}));
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();
}

TEST_F(RestoreTest, AnOlderPlainJsonCopyIsWrappedAndRestored)
{
    addCompany(QStringLiteral("مؤسسة قديمة"));
    grantDrive();
    // This copy is not restored here. The upload makes the backup folder that putFile needs.
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    // The data map of a real archive, as the older copies held it.
    const QString archive = finish(manager->createBackup(QStringLiteral("legacy")));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ZipReader zip(file.readAll());
    file.close();
    QFile::remove(archive);
    // Only the data part of this manifest goes into the older copies below. The entry is taken
    // without a check, so the archive must hold a data.json.
    const QJsonObject manifest = QJsonDocument::fromJson(zip.read(*zip.find(QStringLiteral("data.json")))).object();
    // The company goes after its data was captured, so finding it again proves that the plain copy
    // was read.
    deleteCompany(QStringLiteral("مؤسسة قديمة"));

    struct Case {
        const char *name;
        QJsonObject legacy;
        bool success;
        QStringList companies;
    };
    // The order counts: the first case brings the company back, and the second expects it to be
    // still there after the refusal. Run alone, the second would find no company.
    const Case cases[] = {
        {"data and nothing else",
         QJsonObject{{QStringLiteral("data"), manifest.value(QStringLiteral("data"))}},
         true,
         {QStringLiteral("مؤسسة قديمة")}},
        {"data that is a list",
         QJsonObject{{QStringLiteral("data"), QJsonArray{1, 2}}},
         false,
         {QStringLiteral("مؤسسة قديمة")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The success flag goes into the name, so the two cases put files of different names into
        // the folder.
        const QString id = putFile(QStringLiteral("legacy_%1.json").arg(c.success), QJsonDocument(c.legacy).toJson());
        const QJsonObject result = restore(id);
        EXPECT_EQ(result.value(QStringLiteral("success")).toBool(), c.success)
            << result.value(QStringLiteral("message")).toString().toStdString();
        EXPECT_EQ(companyNames(), c.companies);
        if (!c.success)
            EXPECT_TRUE(
                result.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("خطأ: Exception: ")));
    }
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();
}

// The results are compared byte by byte, so the order of the keys is part of what is checked.
// QJsonObject keeps its keys sorted, which would put backup_timestamp first, so the expected text
// cannot come from simply writing out such an object.
TEST(LegacyManifest, KeysInOrderWithTheirDefaults)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 5, 7));
    const QJsonObject data{{QStringLiteral("companies"), QJsonArray{}}};
    struct Case {
        const char *name;
        QJsonObject given;
        QByteArray manifest;
    };
    // A given value keeps its type: the number 3 stays a number and is not turned into text. An
    // empty version is treated like an absent one and gets the default. The time falls back to the
    // one passed in, written with milliseconds, so 9:05:07 becomes 09:05:07.000. The encrypted key
    // is false in each case.
    const Case cases[] = {
        {"only data", QJsonObject{{QStringLiteral("data"), data}},
         R"({"version":"2.0_encrypted","backup_type":"legacy_json_migrated","backup_timestamp":"2026-03-10T09:05:07.000","user_id":"legacy","encrypted":false,"data":{"companies":[]}})"},
        {"everything given",
         QJsonObject{{QStringLiteral("data"), data},
                     {QStringLiteral("version"), 3},
                     {QStringLiteral("backup_type"), QStringLiteral("manual")},
                     {QStringLiteral("backup_timestamp"), QStringLiteral("2020-01-01T00:00:00")},
                     {QStringLiteral("user_id"), QStringLiteral("u-7")}},
         R"({"version":3,"backup_type":"manual","backup_timestamp":"2020-01-01T00:00:00","user_id":"u-7","encrypted":false,"data":{"companies":[]}})"},
        {"an empty version", QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("version"), QString()}},
         R"({"version":"2.0_encrypted","backup_type":"legacy_json_migrated","backup_timestamp":"2026-03-10T09:05:07.000","user_id":"legacy","encrypted":false,"data":{"companies":[]}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GoogleDriveBackupService::legacyManifest(c.given, now), c.manifest);
    }
    // A list is refused even when it is empty: the data must be an object.
    EXPECT_THROW(GoogleDriveBackupService::legacyManifest(QJsonObject{{QStringLiteral("data"), QJsonArray{}}}, now),
                 DriveBackupError);
}

TEST_F(RestoreTest, AnArchiveTheManagerRefusesReportsItsOwnFault)
{
    grantDrive();
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    // A well-formed zip that merely lacks the data entry. It is therefore the manager that must
    // refuse it, and its reason has to reach the person, not a complaint about text that is no
    // JSON.
    ZipWriter zip;
    zip.add(QStringLiteral("notes.txt"), "no data here", clock().now());
    const QString id = putFile(QStringLiteral("broken.encrypted"), zip.finish());
    // Added after the upload, so no copy on Drive holds this company. If it is still there at the
    // end, the refused restore left the records alone.
    addCompany(QStringLiteral("باقية"));

    const QJsonObject result = restore(id);
    EXPECT_FALSE(result.value(QStringLiteral("success")).toBool());
    const QString message = result.value(QStringLiteral("message")).toString();
    EXPECT_FALSE(message.contains(QStringLiteral("JSON")) || message.contains(QStringLiteral("UTF-8")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(manager->lastRestoreError())) << message.toStdString();
    EXPECT_EQ(companyNames(), QStringList{QStringLiteral("باقية")});
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(RestoreTest, NothingToRestoreOrNoAccess)
{
    struct Case {
        const char *name;
        bool access;
        bool shared;
        QString ending;
    };
    // The order matters: the first case may obtain credentials through the browser, which is why
    // the second removes them and lets the browser refuse. The third lets the browser open again,
    // so that only the shared workspace stands in the way.
    const Case cases[] = {
        {"an empty folder", true, false, QStringLiteral("لا توجد نسخة احتياطية متاحة")},
        {"no Drive access", false, false, QStringLiteral("يجب تسجيل الدخول أولاً")},
        {"a shared workspace", true, true, QStringLiteral("مساحة عمل مشتركة")},
    };
    addCompany(QStringLiteral("باقية"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        browser->refuseToOpen = !c.access;
        if (!c.access)
            settings().remove(QStringLiteral("drive_credentials"));
        workspace.shared = c.shared;
        const QJsonObject current = finish(service->downloadBackup());
        EXPECT_FALSE(current.value(QStringLiteral("success")).toBool());
        // Only the end of the message is compared, so any words put before the reason are left
        // open.
        EXPECT_TRUE(current.value(QStringLiteral("message")).toString().endsWith(c.ending))
            << current.value(QStringLiteral("message")).toString().toStdString();
        if (!c.access) {
            // Without access the list comes back empty and nothing is thrown. The restore by id
            // gives the same reason as the current copy did, whatever the id, as no file of this
            // name was ever put there.
            EXPECT_TRUE(finish(service->getAllBackups()).empty());
            const QJsonObject chosen = restore(QStringLiteral("1anything"));
            EXPECT_TRUE(chosen.value(QStringLiteral("message")).toString().endsWith(c.ending));
        }
        EXPECT_EQ(companyNames(), QStringList{QStringLiteral("باقية")});
    }
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

} // namespace
} // namespace orlumo::test
