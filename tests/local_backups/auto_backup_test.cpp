// Daily and weekly copies on a set clock: their names, one a day or week, pruning, the switch, one
// copy at a time, timers that follow the user, restores and how their failures are counted.
#include "local_backup_fixture.h"

#include "formats/backup_archive.h"
#include "support/file_size_limit.h"
#include "support/task_result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// The same word names the kind in settings and events, the folder under the user's backups and the
// key into getAllBackups().
const QString kDaily = QStringLiteral("daily");
const QString kWeekly = QStringLiteral("weekly");

QDateTime at(int y, int m, int d, int h = 10, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

QByteArray zipOf(const std::vector<std::pair<QString, QByteArray>> &entries)
{
    ZipWriter zip;
    for (const auto &[name, bytes] : entries)
        zip.add(name, bytes, at(2026, 3, 1));
    return zip.finish();
}

// Makes the parent folders first, so a test can write into a folder the service has not created
// yet. The file closes on return, before setModified() stamps it; bytes flushed after the stamp
// would move its time again. The path is handed back so the two calls can be nested.
QString write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

class AutoBackupTest : public LocalBackupTest {};

TEST(AutoBackupNames, WeekNumbersCountFromTheWeekThatHoldsFirstJanuary)
{
    // Weeks run from Monday and the count restarts at 1 January, so the number works out as (day
    // of year - 1 + days from Monday to 1 January) / 7 + 1. For 31 December 2012, day 366 of a
    // year that began on a Sunday, that is (365 + 6) / 7 + 1 = 54. ISO weeks stop at 53 and can
    // belong to the neighbouring year.
    const struct {
        QDateTime when;
        int week;
        const char *name;
    } cases[] = {
        {at(2023, 1, 1, 0, 0), 1, "backup_week_2023-W01.encrypted"},      // a Sunday: week 1 has one day
        {at(2023, 1, 2, 0, 0), 2, "backup_week_2023-W02.encrypted"},      // the Monday after
        {at(2024, 12, 30, 23, 59), 53, "backup_week_2024-W53.encrypted"}, // ISO calls it week 1 of 2025
        {at(2012, 12, 31, 12, 0), 54, "backup_week_2012-W54.encrypted"},
        {at(2026, 3, 1, 9, 0), 9, "backup_week_2026-W09.encrypted"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(AutoBackupService::weekNumber(c.when), c.week);
        EXPECT_EQ(AutoBackupService::weeklyName(c.when), QString::fromUtf8(c.name));
    }
    EXPECT_EQ(AutoBackupService::dailyName(at(2026, 3, 1)), QStringLiteral("backup_2026-03-01.encrypted"));
}

TEST(AutoBackupNames, SizesAndUserKeys)
{
    // The unit is chosen by the raw byte count, before rounding: 1048575 bytes are one byte short
    // of a megabyte, about 1023.999 KB, and so print as 1024.0 KB.
    const std::pair<qint64, const char *> sizes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
    };
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(AutoBackupService::formatSize(bytes), QString::fromUtf8(text)) << bytes;

    // A user id becomes one folder name: no way up or sideways out of the backups folder.
    const std::pair<std::optional<QString>, const char *> keys[] = {
        {std::nullopt, "guest"},
        {QStringLiteral(""), "guest"},
        {QStringLiteral("1080-abc_Z"), "1080-abc_Z"},
        {QStringLiteral("ali@example.com"), "ali_example_com"},
        {QStringLiteral("../../etc"), "______etc"},
        {QStringLiteral("a/b\\c"), "a_b_c"},
        {QStringLiteral("عمر"), "___"},
    };
    // Replacement goes by character, not by UTF-8 byte: three Arabic letters, six bytes, give
    // three underscores, and the six dots and slashes of "../../etc" give six.
    for (const auto &[id, key] : keys)
        EXPECT_EQ(AutoBackupService::userKeyOf(id), QString::fromUtf8(key));
}

TEST_F(AutoBackupTest, TheFirstStartMakesOneDailyCopyAndTheSameDayAddsNothing)
{
    addCompany(QStringLiteral("مؤسسة الأمل"));
    // No user id means the guest. initialize() makes the first daily copy itself, as the settings
    // record no earlier one.
    finish(service->initialize(std::nullopt));
    EXPECT_TRUE(service->isStarted());
    EXPECT_EQ(filesOf(kDaily), QStringList{QStringLiteral("backup_2026-03-15.encrypted")});
    // Qt gives one hex digit each to the owner, the current user, the group and others. The mask
    // drops the owner's digit, which leaves 0x0700: full access for the user, none for the group
    // or others.
    for (const QString &kind : {kDaily, kWeekly, QStringLiteral("monthly")})
        EXPECT_EQ(QFileInfo(folderOf(kind)).permissions() & 0x0777, 0x0700) << kind.toStdString();
    const QString copy = folderOf(kDaily) + QStringLiteral("/backup_2026-03-15.encrypted");
    EXPECT_EQ(QFileInfo(copy).permissions() & 0x0777, 0x0600) << "the copy holds portal passwords";
    EXPECT_TRUE(QDir(ctx().paths().temporary()).entryList(QDir::Files).isEmpty()) << "the temporary archive is gone";
    EXPECT_EQ(settings().getString(QStringLiteral("last_auto_backup_type")), kDaily);
    EXPECT_EQ(settings().getString(QStringLiteral("last_auto_backup_date_guest")),
              settings().getString(QStringLiteral("last_auto_backup_date")));
    ASSERT_TRUE(eventMessages().contains(QStringLiteral("نجاح النسخ المحلي (daily)")));

    // Events and modification time are kept as evidence, since the call below returns true whether
    // it writes a copy or finds one.
    const QStringList eventsBefore = eventMessages();
    const QDateTime written = QFileInfo(copy).lastModified();
    clock().setNow(at(2026, 3, 15, 23, 59));
    EXPECT_TRUE(finish(service->createDailyBackup(QStringLiteral("auto"))));
    EXPECT_EQ(filesOf(kDaily).size(), 1);
    EXPECT_EQ(QFileInfo(copy).lastModified(), written);
    EXPECT_EQ(eventMessages(), eventsBefore) << "an existing copy writes no event";

    // Two minutes after the last request but a new calendar day: copies are counted by date, not
    // by 24 hours elapsed.
    clock().setNow(at(2026, 3, 16, 0, 1));
    EXPECT_TRUE(finish(service->createDailyBackup(QStringLiteral("auto"))));
    EXPECT_EQ(filesOf(kDaily), (QStringList{QStringLiteral("backup_2026-03-15.encrypted"),
                                            QStringLiteral("backup_2026-03-16.encrypted")}));

    // A later start finds the last copy recorded and makes no initial one.
    AutoBackupService again(ctx(), {manager.get(), status.get(), &workspace});
    clock().setNow(at(2026, 3, 17, 8, 0));
    finish(again.initialize(std::nullopt));
    EXPECT_EQ(filesOf(kDaily).size(), 2);
}

TEST_F(AutoBackupTest, CopiesAreArchivesThatRestoreWhatWasStored)
{
    addCompany(QStringLiteral("مؤسسة النور"));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    const QString copy = folderOf(kDaily) + QStringLiteral("/backup_2026-03-15.encrypted");
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const DecodedBackup decoded = decodeBackupBytes(f.readAll(), {});
    // The service was given no user in this test, so its copy is filed as a guest's.
    EXPECT_EQ(decoded.document.value("user_id").toString(), QStringLiteral("guest"));

    db->deleteCompany(db->getAllCompanies(true).front());
    ASSERT_TRUE(companyNames().isEmpty());
    EXPECT_TRUE(finish(service->restoreBackup(copy)));
    EXPECT_EQ(companyNames(), QStringList{QStringLiteral("مؤسسة النور")});
    EXPECT_TRUE(service->lastRestoreError().isEmpty());
    const QStringList events = eventMessages();
    // Events are listed newest first, so the success stands before the start.
    EXPECT_EQ(events.value(0), QStringLiteral("نجحت استعادة النسخة المحلية"));
    EXPECT_EQ(events.value(1), QStringLiteral("بدء استعادة نسخة محلية"));
    EXPECT_EQ(scenario(QStringLiteral("interrupted_restore"))->status, QStringLiteral("pass"));
}

TEST_F(AutoBackupTest, PruningKeepsTheTenNewestByModificationTimeWhateverTheirNames)
{
    addCompany(QStringLiteral("مؤسسة"));
    const QString folder = folderOf(kDaily);
    // Ten older copies; the one with the latest day in its name is the oldest on disk.
    const QDateTime base = QDateTime::currentDateTime().addDays(-30);
    // Modification times are set against the real clock, which the file system uses, not the test
    // clock. Copies 02-01 to 02-09 get base + 1 to base + 9 days, leaving base itself, the oldest
    // time, for 02-28.
    for (int i = 0; i < 9; ++i) {
        const QString path =
            write(folder + QStringLiteral("/backup_2026-02-%1.encrypted").arg(i + 1, 2, 10, QLatin1Char('0')), "x");
        setModified(path, base.addDays(i + 1));
    }
    setModified(write(folder + QStringLiteral("/backup_2026-02-28.encrypted"), "oldest"), base);
    // Older than every copy, so it would be the first to go if it counted.
    const QString foreign = write(folder + QStringLiteral("/notes.txt"), "not a copy");
    setModified(foreign, base.addDays(-5));

    clock().setNow(at(2026, 3, 15));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    QStringList files = filesOf(kDaily);
    EXPECT_FALSE(files.contains(QStringLiteral("backup_2026-02-28.encrypted"))) << "the oldest on disk goes";
    EXPECT_TRUE(files.contains(QStringLiteral("backup_2026-03-15.encrypted")));
    EXPECT_TRUE(files.contains(QStringLiteral("notes.txt"))) << "other endings take no part";
    EXPECT_EQ(files.size(), 11);

    // A ".json" file counts as a copy.
    setModified(write(folder + QStringLiteral("/older.json"), "{}"), QDateTime::currentDateTime().addSecs(60));
    // Stamped a minute ahead, older.json is the newest. The new copy brings the count to twelve:
    // nine from early February, 03-15, older.json and 03-16. The two oldest, 02-01 and 02-02, go.
    clock().setNow(at(2026, 3, 16));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    files = filesOf(kDaily);
    EXPECT_TRUE(files.contains(QStringLiteral("older.json")));
    EXPECT_FALSE(files.contains(QStringLiteral("backup_2026-02-01.encrypted")));
    EXPECT_FALSE(files.contains(QStringLiteral("backup_2026-02-02.encrypted")));
    EXPECT_EQ(files.size(), 11);
}

TEST_F(AutoBackupTest, WithLocalCopiesOffNothingIsMadeAndNoTimerRuns)
{
    settings().setBool(QStringLiteral("local_auto_backup_enabled"), false);
    EXPECT_FALSE(service->isLocalAutoBackupEnabled());
    const int timersBefore = clock().pendingCount();
    finish(service->initialize(QStringLiteral("u1")));
    EXPECT_EQ(clock().pendingCount(), timersBefore);
    // Each request answers false, so a caller can tell a skipped copy from one made or already
    // there, which answers true.
    EXPECT_FALSE(finish(service->createDailyBackup(QStringLiteral("auto"))));
    EXPECT_FALSE(finish(service->createWeeklyBackup()));
    EXPECT_FALSE(finish(service->takeBackupNow()));
    EXPECT_TRUE(filesOf(kDaily).isEmpty());
    EXPECT_TRUE(filesOf(kWeekly).isEmpty());
    const QStringList events = eventMessages();
    EXPECT_TRUE(events.contains(QStringLiteral("النسخ المحلي التلقائي معطل")));
    EXPECT_EQ(events.count(QStringLiteral("تم تجاهل نسخة daily لأن النسخ المحلي التلقائي معطل")), 3)
        << "the initial copy, the automatic and the manual request";
    EXPECT_EQ(events.count(QStringLiteral("تم تجاهل نسخة weekly لأن النسخ المحلي التلقائي معطل")), 1);
}

TEST_F(AutoBackupTest, ACopyAskedForWhileOneIsBeingWrittenIsRefusedNotQueued)
{
    addCompany(QStringLiteral("مؤسسة"));
    // The service is passed as an argument, not captured: a coroutine copies its parameters into
    // its frame, while captures live in the lambda object, which is gone once this statement ends.
    // The task runs up to its first suspension here, so the copy is already in progress on the
    // next line.
    auto running =
        trackTask([](AutoBackupService *s) -> QCoro::Task<> { co_await s->createDailyBackup(); }(service.get()));
    ASSERT_TRUE(service->isBackupInProgress());
    EXPECT_FALSE(finish(service->createWeeklyBackup(QStringLiteral("auto"))));
    EXPECT_FALSE(finish(service->takeBackupNow()));
    ASSERT_TRUE(waitUntil([&] { return running->done; }, 60000));
    EXPECT_FALSE(service->isBackupInProgress());
    EXPECT_EQ(filesOf(kDaily).size(), 1);
    // The week's copy comes with the week's first daily copy, not from the refused request.
    EXPECT_EQ(filesOf(kWeekly), QStringList{QStringLiteral("backup_week_2026-W11.encrypted")});
    EXPECT_EQ(eventMessages().count(QStringLiteral("نجاح النسخ المحلي (weekly)")), 1);
    // The next request goes through.
    EXPECT_TRUE(finish(service->createWeeklyBackup()));
    EXPECT_EQ(filesOf(kWeekly), QStringList{QStringLiteral("backup_week_2026-W11.encrypted")});
}

TEST_F(AutoBackupTest, TakingABackupNowReplacesTodaysCopyWithTheRecordsOfNow)
{
    addCompany(QStringLiteral("الأولى"));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    const QString copy = folderOf(kDaily) + QStringLiteral("/backup_2026-03-15.encrypted");
    // Opens the file anew on each call, since a later copy takes its place under the same name.
    const auto companiesIn = [&copy] {
        QFile f(copy);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return decodeBackupBytes(f.readAll(), {}).document.value("data").toMap().value("companies").size();
    };
    const QDateTime first = QFileInfo(copy).lastModified();
    ASSERT_TRUE(finish(service->createDailyBackup())) << "nothing changed: today's copy stays";
    // An equal modification time shows the file was left alone, not rewritten with the same
    // records.
    EXPECT_EQ(QFileInfo(copy).lastModified(), first);
    addCompany(QStringLiteral("الثانية"));
    // A file for today does not settle the matter: were it kept after the change, it would hold
    // one company, not two.
    ASSERT_TRUE(finish(service->createDailyBackup())) << "a change since: today's copy follows it";
    EXPECT_EQ(companiesIn(), 2);
    addCompany(QStringLiteral("الثالثة"));
    ASSERT_TRUE(finish(service->takeBackupNow()));
    EXPECT_EQ(filesOf(kDaily), QStringList{QStringLiteral("backup_2026-03-15.encrypted")})
        << "one file a day, and nothing half-written left beside it";
    EXPECT_EQ(companiesIn(), 3);
    EXPECT_EQ(QFileInfo(copy).permissions() & 0x0777, 0x0600);
}

TEST_F(AutoBackupTest, ASecondUserMovesTheTimersAndTheFolder)
{
    addCompany(QStringLiteral("مؤسسة"));
    const int timersBefore = clock().pendingCount();
    finish(service->initialize(QStringLiteral("u1@example.com")));
    EXPECT_EQ(*service->currentUserKey(), QStringLiteral("u1_example_com"));
    const QString firstFolder = service->baseFolder();
    // One daily and one weekly timer.
    EXPECT_EQ(clock().pendingCount(), timersBefore + 2);
    finish(service->initialize(QStringLiteral("u1@example.com")));
    EXPECT_EQ(clock().pendingCount(), timersBefore + 2) << "the same user again changes nothing";

    finish(service->initialize(QStringLiteral("u2")));
    EXPECT_EQ(clock().pendingCount(), timersBefore + 2) << "the first user's timers are cancelled";
    EXPECT_TRUE(service->getAllBackups().at(kDaily).empty()) << "the first user's copies are not listed";

    clock().advance(AutoBackupService::kDailyIntervalMs);
    // The timer starts the copy, which then goes on in the event loop. Waiting for the idle flag
    // as well as the file keeps the checks below from meeting a run that is half done.
    ASSERT_TRUE(waitUntil([&] { return filesOf(kDaily).size() == 1 && !service->isBackupInProgress(); }));
    // The second user got no initial copy, as the first user's had already set the shared date, so
    // 16 March is its first.
    EXPECT_EQ(filesOf(kDaily), QStringList{QStringLiteral("backup_2026-03-16.encrypted")});
    // The first user's timer would have added 16 March here had it survived the change of user.
    EXPECT_EQ(QDir(firstFolder + QStringLiteral("/daily")).entryList(QDir::Files),
              QStringList{QStringLiteral("backup_2026-03-15.encrypted")})
        << "only the first user's initial copy";
    EXPECT_TRUE(settings().contains(QStringLiteral("last_auto_backup_date_u2")));

    // The weekly timer fires a week on, alongside the seventh daily one.
    clock().advance(6 * AutoBackupService::kDailyIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return !filesOf(kWeekly).isEmpty() && !service->isBackupInProgress(); }));
    service->dispose();
    EXPECT_EQ(clock().pendingCount(), timersBefore);
}

TEST_F(AutoBackupTest, ADoubledEndingIsRenamedInsteadOfWritingANewArchive)
{
    clock().setNow(at(2026, 3, 1, 9, 0));
    // Dated the same day as the clock, so it can stand for today's copy once its ending is put
    // right.
    const QString misnamed = write(folderOf(kDaily) + QStringLiteral("/backup_2026-03-01.eencrypted"), "an old copy");
    EXPECT_TRUE(finish(service->createDailyBackup()));
    EXPECT_EQ(filesOf(kDaily), QStringList{QStringLiteral("backup_2026-03-01.encrypted")});
    QFile f(folderOf(kDaily) + QStringLiteral("/backup_2026-03-01.encrypted"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // These bytes are no archive, so finding them unchanged shows that nothing was written anew.
    EXPECT_EQ(f.readAll(), QByteArray("an old copy"));
    EXPECT_FALSE(QFileInfo::exists(misnamed));
}

// A file that cannot be opened reads as empty, with no failure reported.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(AutoBackupTest, ASharedWorkspaceGetsNoCopyAndNoRestore)
{
    addCompany(QStringLiteral("مؤسسة"));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    const QString copy = folderOf(kDaily) + QStringLiteral("/backup_2026-03-15.encrypted");
    // The service looks at the workspace on each request, so switching it here is enough and no
    // new initialize() is needed.
    workspace.shared = true;
    clock().setNow(at(2026, 3, 16));
    EXPECT_FALSE(finish(service->createDailyBackup(QStringLiteral("auto"))));
    finish(service->backupOnExit());
    EXPECT_EQ(filesOf(kDaily).size(), 1);
    // Nor does a copy asked for by hand file the owner's records as today's copy of the user's own.
    clock().setNow(at(2026, 3, 15));
    // Back on the day that has a copy, which takeBackupNow() would otherwise replace. The count
    // would stay 1 either way, so the bytes are compared.
    const QByteArray own = readAll(copy);
    EXPECT_FALSE(finish(service->takeBackupNow()));
    EXPECT_EQ(filesOf(kDaily).size(), 1);
    EXPECT_EQ(readAll(copy), own);

    db->deleteCompany(db->getAllCompanies(true).front());
    EXPECT_FALSE(finish(service->restoreBackup(copy)));
    EXPECT_FALSE(service->lastRestoreError().isEmpty());
    EXPECT_TRUE(companyNames().isEmpty()) << "the open boxes are left as they are";

    workspace.shared = false;
    // The same file now restores, so the refusal came from the sharing, not from the copy.
    EXPECT_TRUE(finish(service->restoreBackup(copy)));
    EXPECT_EQ(companyNames().size(), 1);
}

TEST_F(AutoBackupTest, AFailedCopyLeavesTheEarlierCopiesAndSaysWhy)
{
    addCompany(QStringLiteral("مؤسسة"));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    // The temporary folder cannot take the archive: a file stands where it should be.
    const QString temporary = ctx().paths().temporary();
    ASSERT_TRUE(QDir(temporary).removeRecursively());
    // Takes the folder's own name, so creating the folder fails as well as writing into it.
    write(temporary, "in the way");
    clock().setNow(at(2026, 3, 16));
    EXPECT_FALSE(finish(service->createDailyBackup(QStringLiteral("auto"))));
    // Were the flag left set after a failure, later requests would be refused as if a copy were
    // still running.
    EXPECT_FALSE(service->isBackupInProgress());
    EXPECT_EQ(filesOf(kDaily), QStringList{QStringLiteral("backup_2026-03-15.encrypted")});
    const QString failed = eventMessages().value(0);
    EXPECT_TRUE(failed.startsWith(QStringLiteral("فشل النسخ المحلي (daily): "))) << failed.toStdString();
    EXPECT_GT(failed.size(), QStringLiteral("فشل النسخ المحلي (daily): ").size()) << "with the reason";
    // The first ten characters are the date. It stays at the 15th, since a failed attempt is not
    // recorded as a copy.
    EXPECT_EQ(settings().getString(QStringLiteral("last_auto_backup_date")).value_or(QString()).left(10),
              QStringLiteral("2026-03-15"));
}

TEST(AutoBackupRestoreReasons, EachReasonCountsAsItsScenario)
{
    // Matching ignores letter case and takes Arabic and English wording alike. A reason that fits
    // no rule, the empty one included, falls to interrupted_restore. Where two rules fit the
    // earlier one decides, so a version fault goes before damage.
    const std::pair<const char *, const char *> cases[] = {
        {"Missing data.json in archive", "missing_data_json"},
        {"فشل التحقق من النسخة: ملف البيانات غير موجود في النسخة الاحتياطية", "missing_data_json"},
        {"إصدار النسخة غير مدعوم: 1.0", "version_mismatch"},
        {"Unsupported format", "version_mismatch"},
        {"ملف النسخة صغير جدًا أو تالف", "corrupted_file"},
        {"تعذر قراءة بيانات النسخة الاحتياطية", "corrupted_file"},
        {"INVALID header", "corrupted_file"},
        {"write failed: No space left on device", "insufficient_storage"},
        {"لا توجد مساحة كافية على القرص", "insufficient_storage"},
        {"Disk full", "insufficient_storage"},
        {"ملف النسخة الاحتياطية غير موجود", "interrupted_restore"},
        {"", "interrupted_restore"},
        // The reader names data.json in every fault it finds in it: the name alone is no missing file.
        {"data.json is invalid", "corrupted_file"},
        // The first match in order wins.
        {"unsupported and invalid", "version_mismatch"},
    };
    for (const auto &[reason, id] : cases)
        EXPECT_EQ(AutoBackupService::classifyRestoreFailure(QString::fromUtf8(reason)), QString::fromUtf8(id))
            << reason;
}

TEST_F(AutoBackupTest, FailedRestoresKeepTheRecordsAndRecordTheirScenario)
{
    addCompany(QStringLiteral("باقية"));
    const QString folder = folderOf(kDaily);
    const QByteArray noData = zipOf({{QStringLiteral("documents/attachments/a.txt"), QByteArray(400, 'a')}});
    const QByteArray oldVersion =
        zipOf({{QStringLiteral("data.json"),
                QByteArray(R"({"version":"1.0","data":{"companies":[{"name":"x"}],"accounts":[],"transactions":[]}})") +
                    QByteArray(200, ' ')}});
    // Each row leads to a different scenario. "PK short" starts with a ZIP's two letters but is
    // too short to be one. Empty bytes stand for a file that is not there at all, which is also
    // reported under its own event prefix.
    const struct {
        const char *file;
        QByteArray bytes;
        const char *scenario;
        const char *eventPrefix;
    } cases[] = {
        {"backup_2026-03-01.encrypted", noData, "missing_data_json", "فشلت استعادة النسخة المحلية: "},
        {"backup_2026-03-02.encrypted", oldVersion, "version_mismatch", "فشلت استعادة النسخة المحلية: "},
        {"backup_2026-03-03.encrypted", QByteArray("PK short"), "corrupted_file", "فشلت استعادة النسخة المحلية: "},
        {"backup_2026-03-04.encrypted", QByteArray(), "interrupted_restore", "خطأ في استعادة النسخة المحلية: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(c.file);
        if (!c.bytes.isEmpty())
            write(path, c.bytes); // the last one was deleted meanwhile
        EXPECT_FALSE(finish(service->restoreBackup(path)));
        // The same reason has to turn up in three places: here, in the scenario's notes and at the
        // end of the newest event.
        const QString reason = service->lastRestoreError();
        EXPECT_FALSE(reason.isEmpty());
        const auto recorded = scenario(QString::fromUtf8(c.scenario));
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->status, QStringLiteral("fail"));
        EXPECT_EQ(recorded->notes.value_or(QString()), reason);
        EXPECT_EQ(eventMessages().value(0), QString::fromUtf8(c.eventPrefix) + reason);
        // Checked after each case, as a restore that cleared the records before failing would
        // leave none.
        EXPECT_EQ(companyNames(), QStringList{QStringLiteral("باقية")});
    }
    EXPECT_EQ(service->lastRestoreError(), QStringLiteral("ملف النسخة الاحتياطية غير موجود"));
}

// Damaged copies as they really come, each counted under the scenario its damage is, by the reasons
// the reader itself gives.
TEST_F(AutoBackupTest, DamagedCopiesCountUnderTheScenarioOfTheirDamage)
{
    addCompany(QStringLiteral("باقية"));
    const QString archive = finish(manager->createBackup(std::nullopt));
    QFile made(archive);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const QByteArray good = made.readAll();
    made.close();
    QFile::remove(archive);
    const auto damagedDataJson = [&good] {
        QByteArray bytes = good;
        // A ZIP local header is 30 bytes, with the name's length at bytes 26-27 and the extra
        // field's at 28-29, low byte first. For "data.json", 9 bytes long, and no extra field, the
        // content starts at 39. The uchar casts keep a byte of 0x80 or more from turning negative
        // before the two are joined.
        const int nameLength = uchar(bytes[26]) | uchar(bytes[27]) << 8;
        const int extraLength = uchar(bytes[28]) | uchar(bytes[29]) << 8;
        const int data = 30 + nameLength + extraLength; // data.json comes first
        // XOR with a non-zero value changes every byte it touches. The header and name stay whole,
        // so the entry is still found and the fault lies in its content.
        for (int i = 4; i < 12; ++i)
            bytes[data + i] = char(bytes[data + i] ^ 0x5a);
        return bytes;
    };
    // Bytes that do not compress: the files stay above the size below which the reader looks no further.
    const auto noise = [](qsizetype n) {
        QByteArray out(n, Qt::Uninitialized);
        for (qsizetype i = 0; i < n; i += 4) {
            // Four bytes are drawn at a time and the last step copies what is left, so n = 10
            // takes 4, 4 and 2 and stays within the array.
            const quint32 r = QRandomGenerator::global()->generate();
            std::memcpy(out.data() + i, &r, size_t(std::min<qsizetype>(4, n - i)));
        }
        return out;
    };
    // Begins like JSON and breaks at the number, so the archive opens and the fault shows when
    // data.json is parsed.
    const QByteArray notJson = zipOf({{QStringLiteral("data.json"), QByteArray("{\"version\": 2.0_") + noise(300)}});

    const struct {
        const char *what;
        QByteArray bytes;
        qint64 diskLimit; // 0: none
        const char *scenario;
    } cases[] = {
        {"no ZIP at all", QByteArray(400, 'x'), 0, "corrupted_file"},
        {"data.json damaged inside", damagedDataJson(), 0, "corrupted_file"},
        {"cut off half way", good.left(good.size() / 2), 0, "corrupted_file"},
        {"data.json no JSON", notJson, 0, "corrupted_file"},
        {"a full disk under the safety copy", good, 100 << 10, "insufficient_storage"},
    };
    // An attachment that does not compress, so the safety copy is larger than the disk allows.
    write(ctx().paths().applicationSupport() + QStringLiteral("/orlumo/companies/c/big.bin"), noise(200 << 10));

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(folderOf(kDaily) + QStringLiteral("/backup_2026-03-01.encrypted"), c.bytes);
        // Starts as true, so the check after the block passes only if the restore really answered
        // false.
        bool ok = true;
        {
            // The limit holds for this block alone. Its 100 KB is less than the 200 KB attachment
            // that goes into the safety copy, so writing that copy fails. The damaged file is
            // written before the limit is set, and the checks and the next case run after it is
            // lifted.
            std::optional<FileSizeLimit> limit;
            if (c.diskLimit > 0)
                limit.emplace(c.diskLimit);
            ok = finish(service->restoreBackup(path));
        }
        EXPECT_FALSE(ok);
        const QString reason = service->lastRestoreError();
        const auto recorded = scenario(QString::fromUtf8(c.scenario));
        ASSERT_TRUE(recorded) << reason.toStdString();
        EXPECT_EQ(recorded->status, QStringLiteral("fail"));
        // Four rows share one scenario, so the notes tie the record to this row's restore rather
        // than an earlier one.
        EXPECT_EQ(recorded->notes.value_or(QString()), reason);
        EXPECT_EQ(companyNames(), QStringList{QStringLiteral("باقية")});
    }
}

TEST_F(AutoBackupTest, ListingMeasuringAndDeleting)
{
    settings().setString(QStringLiteral("last_auto_backup_date"), QStringLiteral("2026-03-14T10:00:00.000"));
    finish(service->initialize(QStringLiteral("u1")));
    EXPECT_TRUE(filesOf(kDaily).isEmpty()) << "a copy made for any user before: no initial one";
    const QString daily = folderOf(kDaily);
    const QDateTime now = QDateTime::currentDateTime();
    setModified(write(daily + QStringLiteral("/backup_2026-03-01.encrypted"), QByteArray(100, 'a')), now.addDays(-2));
    setModified(write(daily + QStringLiteral("/backup_2026-03-02.encrypted"), QByteArray(200, 'b')), now.addDays(-1));
    // Neither this text file nor deep.bin below is listed as a copy, but both count toward the
    // total size.
    write(daily + QStringLiteral("/readme.txt"), QByteArray(50, 'c'));
    write(folderOf(QStringLiteral("monthly")) + QStringLiteral("/sub/deep.bin"), QByteArray(25, 'd'));
    // A fixed local time lets formattedDate() be checked to the minute, and 9:07 shows the zero
    // padding.
    setModified(write(folderOf(QStringLiteral("monthly")) + QStringLiteral("/backup_month.json"), QByteArray(10, 'e')),
                QDateTime(QDate(2026, 3, 5), QTime(9, 7)));

    const auto all = service->getAllBackups();
    // Kinds without copies are present with an empty list, so at() works for them too.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all.at(QStringLiteral("before_restore")).empty());
    QStringList dailyNames;
    for (const BackupInfo &b : all.at(kDaily))
        dailyNames << b.name;
    EXPECT_EQ(dailyNames, (QStringList{QStringLiteral("backup_2026-03-02.encrypted"),
                                       QStringLiteral("backup_2026-03-01.encrypted")}));
    EXPECT_TRUE(all.at(kWeekly).empty());
    ASSERT_EQ(all.at(QStringLiteral("monthly")).size(), 1u);
    const BackupInfo monthly = all.at(QStringLiteral("monthly")).front();
    EXPECT_EQ(monthly.kind, QStringLiteral("monthly"));
    EXPECT_EQ(monthly.formattedDate(), QStringLiteral("2026-03-05 09:07"));
    EXPECT_EQ(monthly.formattedSize(), QStringLiteral("10 B"));
    EXPECT_EQ(service->getTotalBackupSize(), 100 + 200 + 50 + 25 + 10);

    EXPECT_TRUE(service->deleteBackup(daily + QStringLiteral("/backup_2026-03-01.encrypted")));
    EXPECT_FALSE(service->deleteBackup(daily + QStringLiteral("/backup_2026-03-01.encrypted")));
    EXPECT_EQ(service->getAllBackups().at(kDaily).size(), 1u);
}

} // namespace
