// Uploads to the stand-in Drive: the folder, the current and named copies, their rules and names,
// pruning, the outcome settings and the authorisation that comes before.
#include "drive_fixture.h"

#include "services/auth/drive_credentials.h"
#include "services/secrets/secret_protection.h"
#include "utils/async_steps.h"
#include "utils/http_client.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace orlumo::test {
namespace {

using Svc = GoogleDriveBackupService;

// Builds a time in the machine's own zone, 10:00 if no time is given. The names expected below
// follow this local calendar day, so a UTC value here could fall on the neighbouring date.
QDateTime local(int y, int m, int d, int h = 10, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

TEST(DriveBackupRules, NamesAndWhenTheWeeklyAndMonthlyCopiesAreMade)
{
    struct Name {
        QDateTime at;
        const char *daily;
        const char *weekly;
        const char *monthly;
    };
    // Weeks are not ISO weeks. Week 1 runs from 1 January to the first Sunday, and each Monday
    // starts the next. 1 January 2023 is a Sunday, so it is W01 and the Monday after is already
    // W02. 2012 is a leap year that begins on a Sunday: W02 starts on 2 January, and 31 December
    // is 364 days, or 52 weeks, later, which gives W54. ISO would put that day in the first week
    // of 2013.
    const Name names[] = {
        {local(2023, 1, 1), "daily_backup_2023-01-01.encrypted", "weekly_backup_2023_W01.encrypted",
         "monthly_backup_2023_01.encrypted"},
        {local(2023, 1, 2), "daily_backup_2023-01-02.encrypted", "weekly_backup_2023_W02.encrypted",
         "monthly_backup_2023_01.encrypted"},
        {local(2012, 12, 31), "daily_backup_2012-12-31.encrypted", "weekly_backup_2012_W54.encrypted",
         "monthly_backup_2012_12.encrypted"},
    };
    for (const Name &n : names) {
        SCOPED_TRACE(n.at.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(Svc::dailyName(n.at), QLatin1String(n.daily));
        EXPECT_EQ(Svc::weeklyName(n.at), QLatin1String(n.weekly));
        EXPECT_EQ(Svc::monthlyName(n.at), QLatin1String(n.monthly));
    }

    struct Rule {
        const char *name;
        // Empty means that no copy of the kind has been made yet, and then both kinds are due
        // whatever the day.
        std::optional<QDateTime> last;
        QDateTime now;
        // Due on a Saturday, or once seven full days have passed since the last one. Elapsed time
        // counts, not dates: from 10 March 10:00 to 17 March 09:00 is an hour short and gives
        // false, while 10:00 gives true.
        bool weekly;
        // Due on the 1st, even if a copy was made earlier that same day, or when the month or year
        // differs from the last copy's. 31 March to 2 April is enough; so is March 2025 to March
        // 2026, which a comparison of month numbers alone would miss.
        bool monthly;
    };
    // 2026-03-10 is a Tuesday, 2026-03-14 a Saturday.
    const Rule rules[] = {
        {"never made", std::nullopt, local(2026, 3, 10), true, true},
        {"same day", local(2026, 3, 10, 8), local(2026, 3, 10, 15), false, false},
        {"Saturday", local(2026, 3, 13, 8), local(2026, 3, 14), true, false},
        {"6 days 23 hours later", local(2026, 3, 10, 10), local(2026, 3, 17, 9), false, false},
        {"7 days later", local(2026, 3, 10, 10), local(2026, 3, 17, 10), true, false},
        {"the 1st", local(2026, 4, 1, 8), local(2026, 4, 1, 15), false, true},
        {"a new month, not the 1st", local(2026, 3, 31), local(2026, 4, 2), false, true},
        {"the same month of another year", local(2025, 3, 10, 8), local(2026, 3, 10, 9), true, true},
    };
    for (const Rule &r : rules) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Svc::weeklyDue(r.last, r.now), r.weekly);
        EXPECT_EQ(Svc::monthlyDue(r.last, r.now), r.monthly);
    }
}

TEST(DriveQuery, QuotedValuesCannotLeaveTheirQuotes)
{
    // The backslash has to be escaped as well as the quote, otherwise a value ending in a
    // backslash would escape the closing quote of the query. The literals are C++ source, so the
    // expected text for it's holds a single backslash before the quote.
    const std::pair<const char *, const char *> cases[] = {
        {"plain", "plain"},
        {"it's", "it\\'s"},
        {"a\\b", "a\\\\b"},
        {"x' or name contains '", "x\\' or name contains \\'"},
    };
    for (const auto &[value, quoted] : cases)
        EXPECT_EQ(DriveClient::quoted(QString::fromUtf8(value)), QString::fromUtf8(quoted)) << value;
}

class UploadTest : public DriveBackupTest {};

TEST_F(UploadTest, FirstUploadMakesTheFolderTheFourCopiesAndBothMarks)
{
    // A Tuesday that is not the 1st: the weekly and monthly copies expected below are made because
    // no earlier ones are on record, not because of the day.
    clock().setNow(local(2026, 3, 10, 9, 30));
    addCompany(QStringLiteral("مؤسسة النخبة"));
    grantDrive();

    const QJsonObject result = upload();
    ASSERT_TRUE(result.value(QStringLiteral("success")).toBool())
        << result.value(QStringLiteral("message")).toString().toStdString();
    EXPECT_EQ(result.value(QStringLiteral("message")).toString(), QStringLiteral("تم رفع النسخة الاحتياطية بنجاح"));
    EXPECT_GT(result.value(QStringLiteral("backup_size")).toInteger(), 0);
    // An exact match to the millisecond works because the test clock stands still during the
    // upload. The two marks and the status times below rely on the same thing.
    EXPECT_EQ(result.value(QStringLiteral("timestamp")).toString(), clock().now().toString(Qt::ISODateWithMs));

    // The names are compared as one joined string, so their order counts too: alphabetical, which
    // puts the monthly copy before the weekly one.
    EXPECT_EQ(folderNames().join(' '),
              QStringLiteral("current_backup.encrypted daily_backup_2026-03-10.encrypted "
                             "monthly_backup_2026_03.encrypted weekly_backup_2026_W11.encrypted"));
    // The marks hold the time of the last weekly and monthly copy as ISO text. Later uploads
    // measure from them when deciding whether a new copy is due.
    EXPECT_EQ(settings().getString(QLatin1String(Svc::lastWeeklyKey)), clock().now().toString(Qt::ISODateWithMs));
    EXPECT_EQ(settings().getString(QLatin1String(Svc::lastMonthlyKey)), clock().now().toString(Qt::ISODateWithMs));
    const DriveBackupStatus status = service->getLastBackupStatus();
    EXPECT_TRUE(status.hasAttempt && status.success);
    EXPECT_EQ(status.lastSuccess, clock().now());
    EXPECT_EQ(status.lastAttempt, clock().now());
    EXPECT_FALSE(status.error.has_value());
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();

    // Every copy is a whole archive.
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // Skipping comes after the checks on names, marks and status, so those still run on a machine
    // without unzip; just the check of the stored bytes is lost.
    if (unzip.isEmpty())
        GTEST_SKIP() << "no unzip to test the stored bytes with";
    for (const StoredFile &f : folderFiles()) {
        SCOPED_TRACE(f.name.toStdString());
        const QString copy = home() + QStringLiteral("/downloaded.zip");
        QFile out(copy);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content(f.id));
        // Closing flushes the bytes to disk; unzip runs as a separate process and could otherwise
        // read a short file. The same path serves all the copies, with Truncate clearing the one
        // before.
        out.close();
        QProcess test;
        // With -t unzip checks the entries against their checksums without extracting them, and
        // exits with 0 if it found no error. The stored files are zip archives despite their
        // .encrypted ending.
        test.start(unzip, {QStringLiteral("-t"), copy});
        ASSERT_TRUE(test.waitForFinished(20000));
        EXPECT_EQ(test.exitCode(), 0) << test.readAllStandardOutput().toStdString();
    }
}

TEST_F(UploadTest, LaterUploadsReplaceInPlaceAndFollowTheRules)
{
    grantDrive();
    // The steps run against one Drive folder, so each list holds the copies of the steps before it
    // plus the new ones. On Saturday 14 March a weekly copy is due, but its week began on Monday 9
    // March and is still W11, so no new weekly name appears. On 1 April both W14 and the April
    // copy are added.
    struct Step {
        QDateTime at;
        QStringList names;
    };
    // Tuesday, the same Tuesday, Saturday of that week, the 1st of April, and April of the next year.
    const Step steps[] = {
        {local(2026, 3, 10, 9),
         {"current_backup.encrypted", "daily_backup_2026-03-10.encrypted", "monthly_backup_2026_03.encrypted",
          "weekly_backup_2026_W11.encrypted"}},
        {local(2026, 3, 10, 17),
         {"current_backup.encrypted", "daily_backup_2026-03-10.encrypted", "monthly_backup_2026_03.encrypted",
          "weekly_backup_2026_W11.encrypted"}},
        {local(2026, 3, 14, 9),
         {"current_backup.encrypted", "daily_backup_2026-03-10.encrypted", "daily_backup_2026-03-14.encrypted",
          "monthly_backup_2026_03.encrypted", "weekly_backup_2026_W11.encrypted"}},
        {local(2026, 4, 1, 9),
         {"current_backup.encrypted", "daily_backup_2026-03-10.encrypted", "daily_backup_2026-03-14.encrypted",
          "daily_backup_2026-04-01.encrypted", "monthly_backup_2026_03.encrypted", "monthly_backup_2026_04.encrypted",
          "weekly_backup_2026_W11.encrypted", "weekly_backup_2026_W14.encrypted"}},
        {local(2027, 4, 1, 9).addDays(5),
         {"current_backup.encrypted", "daily_backup_2026-03-10.encrypted", "daily_backup_2026-03-14.encrypted",
          "daily_backup_2026-04-01.encrypted", "daily_backup_2027-04-06.encrypted", "monthly_backup_2026_03.encrypted",
          "monthly_backup_2026_04.encrypted", "monthly_backup_2027_04.encrypted", "weekly_backup_2026_W11.encrypted",
          "weekly_backup_2026_W14.encrypted", "weekly_backup_2027_W15.encrypted"}},
    };
    // Filled in by the first step and compared in the later ones. A new id would mean that the
    // current copy had been deleted and made again, or doubled, instead of updated.
    QString currentId;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.at.toString(Qt::ISODate).toStdString());
        clock().setNow(s.at);
        ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
        EXPECT_EQ(folderNames().join(' '), s.names.join(' '));
        for (const StoredFile &f : folderFiles()) {
            if (f.name != QLatin1String("current_backup.encrypted"))
                continue;
            if (currentId.isEmpty())
                currentId = f.id;
            EXPECT_EQ(f.id, currentId) << "the current copy is updated in place";
            // The modified time must be the test clock's, not the real time at which the test
            // runs. It is stored in UTC, hence the conversion of the local step time.
            EXPECT_EQ(QDateTime::fromString(f.modifiedTime, Qt::ISODateWithMs), s.at.toUTC());
        }
    }
}

TEST_F(UploadTest, PruningKeepsTheNewestByCreationPerKind)
{
    clock().setNow(local(2026, 3, 10, 9));
    grantDrive();
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    // Older copies made earlier than today's, oldest first; the stand-in stamps creation in real time.
    QStringList daily, weekly;
    // These names are older than the first upload's, but the files are created after it. That sets
    // name order against creation order and shows which of the two pruning follows. The pause
    // gives neighbouring files different creation times, so that the order is definite.
    for (int i = 1; i <= 10; ++i) {
        QThread::msleep(3);
        daily << QStringLiteral("daily_backup_2025-01-%1.encrypted").arg(i, 2, 10, QLatin1Char('0'));
        putFile(daily.last(), "old");
    }
    // Together with W11 from the first upload this makes five weekly copies, one more than are
    // kept.
    for (int i = 1; i <= 4; ++i) {
        QThread::msleep(3);
        weekly << QStringLiteral("weekly_backup_2025_W%1.encrypted").arg(i, 2, 10, QLatin1Char('0'));
        putFile(weekly.last(), "old");
    }
    // Keeps the creation time of the next daily copy apart from that of the last file put in by
    // hand.
    QThread::msleep(3);
    clock().setNow(local(2026, 3, 14, 9)); // a Saturday: a new daily and a new weekly copy
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());

    const QStringList names = folderNames();
    struct Kept {
        QString name;
        bool kept;
    };
    // 14 March also falls in W11, so that weekly copy keeps the creation time of the first upload.
    // It is therefore the oldest of the five and the one that goes, while the four from 2025 stay.
    // Of the twelve daily copies the first to go is likewise the one from 10 March 2026, despite
    // its recent date. No monthly copy is lost, and the current one is not subject to pruning
    // here.
    const Kept kept[] = {
        {QStringLiteral("daily_backup_2026-03-10.encrypted"), false}, // made first of all
        {daily.first(), false},
        {daily.last(), true},
        {QStringLiteral("daily_backup_2026-03-14.encrypted"), true},
        {QStringLiteral("weekly_backup_2026_W11.encrypted"), false},
        {weekly.first(), true},
        {QStringLiteral("monthly_backup_2026_03.encrypted"), true},
        {QStringLiteral("current_backup.encrypted"), true},
    };
    for (const Kept &k : kept)
        EXPECT_EQ(names.contains(k.name), k.kept) << k.name.toStdString();
    EXPECT_EQ(names.filter(QStringLiteral("daily_backup_")).size(), Svc::keepDaily);
    EXPECT_EQ(names.filter(QStringLiteral("weekly_backup_")).size(), Svc::keepWeekly);
}

TEST_F(UploadTest, AFolderGoneFromDriveIsMadeAgain)
{
    grantDrive();
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    const QString first = *settings().getString(QLatin1String(Svc::folderIdKey));
    DriveClient client = drive();
    // Removes the folder behind the service's back: the settings still hold its id, so the next
    // upload starts from an id that Drive no longer has and must replace it.
    finish(client.remove(first));

    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    const QString second = *settings().getString(QLatin1String(Svc::folderIdKey));
    EXPECT_NE(second, first);
    EXPECT_TRUE(folderNames().contains(QStringLiteral("current_backup.encrypted")));
}

TEST_F(UploadTest, AnExpiredTokenIsRenewedWithoutTheBrowser)
{
    grantDrive();
    // Two hours take the clock past the access token's expiry. The upload is not interactive, so
    // it can succeed just by using the refresh token.
    clock().setNow(clock().now().addSecs(2 * 3600));
    const QJsonObject result = upload(false);
    EXPECT_TRUE(result.value(QStringLiteral("success")).toBool())
        << result.value(QStringLiteral("message")).toString().toStdString();
    EXPECT_EQ(browser->opened.size(), 1) << "only the first grant opened the browser";
}

TEST_F(UploadTest, ARefusedRenewalSkipsThenPostponesBackgroundUploadsUntilAnInteractiveOneSucceeds)
{
    grantDrive();
    // A refresh token Google no longer knows, on an expired record.
    DriveCredentials revoked = *finish(auth->getDriveCredentials(false));
    revoked.refreshToken = QStringLiteral("1//revoked");
    // The expiry has to lie in the past too. With a valid access token the upload would go through
    // without trying the revoked refresh token.
    revoked.expiry = clock().now().toUTC().addSecs(-60);
    // The record is stored in protected form, so the changed one is protected with the same
    // application support folder before it is written; plain text would not be read back as
    // credentials.
    settings().setString(QStringLiteral("drive_credentials"),
                         *SecretProtection(paths().applicationSupport()).protect(revoked.toJsonText()));

    struct Step {
        const char *name;
        bool interactive;
        qint64 laterSecs;
        bool success;
        QString message;
    };
    // The clock adds up over the steps. The first refusal starts the pause, and 59 minutes later a
    // background upload is still put off, with a different message. The interactive upload at that
    // same moment ignores the pause and signs in, after which a background upload works at once.
    const Step steps[] = {
        {"skipped", false, 0, false, QStringLiteral("تم تخطي الرفع التلقائي: يلزم تسجيل الدخول إلى Google Drive أولاً")},
        {"postponed within the hour", false, 59 * 60, false,
         QStringLiteral("تم تأجيل محاولة النسخ السحابي مؤقتاً لعدم توفر مصادقة Google Drive")},
        {"the person signs in", true, 0, true, QStringLiteral("تم رفع النسخة الاحتياطية بنجاح")},
        {"the pause is lifted", false, 0, true, QStringLiteral("تم رفع النسخة الاحتياطية بنجاح")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        clock().setNow(clock().now().addSecs(s.laterSecs));
        const QJsonObject result = upload(s.interactive);
        EXPECT_EQ(result.value(QStringLiteral("success")).toBool(), s.success);
        EXPECT_EQ(result.value(QStringLiteral("message")).toString(), s.message);
        if (!s.success)
            EXPECT_FALSE(service->getLastBackupStatus().hasAttempt) << "skips record nothing";
    }
    // One opening belongs to the grant at the start and one to the interactive step.
    EXPECT_EQ(browser->opened.size(), 2) << "the postponed upload never asked for a sign-in";
}

TEST_F(UploadTest, WithoutDriveAccessAnInteractiveUploadRecordsNothing)
{
    browser->refuseToOpen = true;
    const QJsonObject result = upload(true);
    EXPECT_FALSE(result.value(QStringLiteral("success")).toBool());
    // Just the end of the message is checked, as other text may come before it.
    EXPECT_TRUE(result.value(QStringLiteral("message")).toString().endsWith(QStringLiteral("يجب تسجيل الدخول أولاً")));
    EXPECT_FALSE(service->getLastBackupStatus().hasAttempt);
}

// Deny on the Drive page, then Allow on the plain sign-in: the office's data no longer goes to Drive
// with the grant made before, not even through the client already made, until Drive is granted again.
TEST_F(UploadTest, ARefusalAtSignInStopsDriveCopiesUntilDriveIsGrantedAgain)
{
    clock().setNow(local(2026, 3, 10, 9, 30));
    addCompany(QStringLiteral("مؤسسة النخبة"));
    ASSERT_TRUE(finish(auth->signInWithGoogle()).id.size() > 0);
    ASSERT_TRUE(upload(false).value(QStringLiteral("success")).toBool()) << "Drive granted at the first sign-in";
    const std::optional<QDateTime> granted = service->getLastBackupDate();

    BrowserStep deny;
    deny.decision = QStringLiteral("deny");
    // The steps are used in order: the refusal answers the Drive page, and the default step
    // accepts the plain sign-in that follows.
    browser->steps = {deny, BrowserStep{}};
    finish(auth->signInWithGoogle());
    // The clock has to move on, otherwise an upload made after the refusal would carry the same
    // time as the first and the comparison below could not tell them apart.
    clock().advance(8000);
    const QJsonObject after = upload(false);
    EXPECT_FALSE(after.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(service->getLastBackupDate(), granted) << "nothing uploaded after the refusal";

    // Granting Drive again from the cloud backup page (an interactive upload) lets copies go out again.
    clock().advance(60'000);
    EXPECT_TRUE(upload(true).value(QStringLiteral("success")).toBool());
    EXPECT_NE(service->getLastBackupDate(), granted);
}

TEST_F(UploadTest, AFailedUploadIsRecordedAndLeavesNoArchiveBehind)
{
    grantDrive();
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    const std::optional<QDateTime> success = service->getLastBackupDate();
    // Drive gone: the current copy cannot be written.
    server.stop();
    clock().setNow(clock().now().addSecs(600));
    const QJsonObject result = upload(false);
    EXPECT_FALSE(result.value(QStringLiteral("success")).toBool());
    // The cause goes with it, in the person's words: Drive could not be reached.
    const QString cause = serverUnreachableText();
    EXPECT_EQ(result.value(QStringLiteral("message")).toString(),
              QStringLiteral("خطأ: Exception: فشل تحديث النسخة الحالية: ") + cause);
    // The same failure is worded three ways around one cause: the result's message has an error
    // prefix, this text is the one meant for the person, and the stored status keeps the exception
    // text without the prefix.
    EXPECT_EQ(GoogleDriveBackupService::failureReason(result),
              QStringLiteral("لم تصل النسخة إلى Google Drive: ") + cause);
    const DriveBackupStatus status = service->getLastBackupStatus();
    EXPECT_TRUE(status.hasAttempt);
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.error, QStringLiteral("Exception: فشل تحديث النسخة الحالية: ") + cause);
    EXPECT_EQ(status.lastAttempt, clock().now());
    // A failure moves the last attempt forward but leaves the last success at the earlier upload,
    // so the person can still see how old the newest good copy is.
    EXPECT_EQ(status.lastSuccess, success);
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();
    ASSERT_TRUE(server.start(_data.path()));
}

TEST_F(UploadTest, NoCopyWhileASharedWorkspaceIsOpen)
{
    // Access is granted first, so the refusal below can come from the shared workspace and not
    // from a missing sign-in. The absent folder id shows that the upload stopped before making its
    // folder on Drive.
    grantDrive();
    workspace.shared = true;
    const QJsonObject result = upload(true);
    EXPECT_FALSE(result.value(QStringLiteral("success")).toBool());
    EXPECT_FALSE(settings().contains(QLatin1String(Svc::folderIdKey)));
    EXPECT_FALSE(service->getLastBackupStatus().hasAttempt);
}

TEST_F(UploadTest, ASecondCallerWaitsForTheRunningAuthorisation)
{
    browser->steps.push_back(BrowserStep{.hold = true});
    // The results are shared with the detached tasks, which may still be running if a failed
    // ASSERT leaves the test early; references to locals would then dangle.
    auto first = std::make_shared<std::optional<QJsonObject>>();
    auto second = std::make_shared<std::optional<QJsonObject>>();
    startDetached(
        [](GoogleDriveBackupService *s, std::shared_ptr<std::optional<QJsonObject>> out) -> QCoro::Task<> {
            *out = co_await s->uploadBackup(true);
        }(service.get(), first),
        QStringLiteral("first"));
    // The second upload must not start until the first has opened the browser, where it is held.
    // That way it meets an authorisation already under way.
    ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 1; }, 10000));
    startDetached(
        [](GoogleDriveBackupService *s, std::shared_ptr<std::optional<QJsonObject>> out) -> QCoro::Task<> {
            *out = co_await s->uploadBackup(true);
        }(service.get(), second),
        QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([&] { return service->isAuthorising(); }));
    browser->release();
    // Both results are awaited after the single release; a second caller that had begun its own
    // flow would show up in the count of browser openings below.
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }, 30000));
    EXPECT_TRUE((*first)->value(QStringLiteral("success")).toBool());
    EXPECT_TRUE((*second)->value(QStringLiteral("success")).toBool());
    EXPECT_EQ(browser->opened.size(), 1) << "one browser flow for both";
}

} // namespace
} // namespace orlumo::test
