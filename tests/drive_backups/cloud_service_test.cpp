// The switch of automatic Drive copies, the rule deciding when one is due, and the background entry.
#include "drive_fixture.h"

#include "services/backup/cloud_backup_service.h"

namespace orlumo::test {
namespace {

using Svc = GoogleDriveBackupService;

class CloudServiceTest : public DriveBackupTest {
protected:
    // Tells whether the action tried an upload by comparing the stored time of the last attempt
    // before and after it. No value before and some value after counts as a change. It sees
    // attempts, not successes, and an attempt that stored the same number again would pass
    // unnoticed.
    bool uploadedBy(const std::function<void()> &act)
    {
        const std::optional<qint64> before = settings().getInt(QLatin1String(Svc::lastAttemptKey));
        act();
        return settings().getInt(QLatin1String(Svc::lastAttemptKey)) != before;
    }
};

TEST_F(CloudServiceTest, AnAutomaticCopyIsMadeOnlyWhenDue)
{
    // Access is given first, so that only the switch and the time since the last copy decide the
    // outcome of a case.
    grantDrive();
    CloudBackupService cloud(service.get());
    struct Case {
        const char *name;
        std::optional<bool> enabled;
        std::optional<qint64> lastSuccessAgoSecs;
        bool uploads;
    };
    // A switch that was never set counts as on. The last two rows stand on both sides of the
    // limit: 86340 seconds after the last copy is too early, 86400 seconds is due, so the limit
    // itself is included.
    const Case cases[] = {
        {"never uploaded, switch never set", std::nullopt, std::nullopt, true},
        {"switched off, never uploaded", false, std::nullopt, false},
        {"23 hours 59 minutes after the last", true, 24 * 3600 - 60, false},
        {"24 hours after the last", true, 24 * 3600, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.enabled)
            settings().setBool(QLatin1String(Svc::autoBackupKey), *c.enabled);
        else
            settings().remove(QLatin1String(Svc::autoBackupKey));
        // The cases share one store and the test does not move the clock between them. An attempt
        // time left by an earlier case could equal the new one and hide an upload from uploadedBy.
        settings().remove(QLatin1String(Svc::lastAttemptKey));
        // The stored date is in milliseconds, hence the factor: 86340 seconds puts it 86340000
        // before the clock's now.
        if (c.lastSuccessAgoSecs)
            settings().setInt(QLatin1String(Svc::lastBackupDateKey), clock().nowMs() - *c.lastSuccessAgoSecs * 1000);
        else
            settings().remove(QLatin1String(Svc::lastBackupDateKey));
        EXPECT_EQ(uploadedBy([&] { finish(cloud.maybeAutoBackup()); }), c.uploads);
    }
}

TEST_F(CloudServiceTest, NoAutomaticCopyForAnHourAfterAuthorisationFailed)
{
    CloudBackupService cloud(service.get());
    // Nothing granted: the background upload finds no authorisation.
    finish(cloud.maybeAutoBackup());
    ASSERT_TRUE(service->lastAuthorisationFailureMs().has_value());
    const qint64 failedAt = *service->lastAuthorisationFailureMs();
    // The clock moves before the second call, so a new failed try would record a later time. An
    // unchanged time therefore shows that no try was made at 59 minutes.
    clock().setNow(clock().now().addSecs(59 * 60));
    finish(cloud.maybeAutoBackup());
    EXPECT_EQ(service->lastAuthorisationFailureMs(), failedAt) << "nothing was even started";
    // One more minute makes exactly 3600 seconds since the failure, which is already enough for a
    // new try.
    clock().setNow(clock().now().addSecs(60));
    finish(cloud.maybeAutoBackup());
    EXPECT_GT(*service->lastAuthorisationFailureMs(), failedAt) << "an hour later it tries again";
    EXPECT_TRUE(browser->opened.isEmpty()) << "automatic copies never open the browser";
}

TEST_F(CloudServiceTest, SwitchingOnNeedsAuthorisationSwitchingOffNever)
{
    CloudBackupService cloud(service.get());
    // An explicit false is stored, so the check after the refusal can tell a setting left alone
    // from one that was removed or turned on.
    settings().setBool(QLatin1String(Svc::autoBackupKey), false);
    browser->refuseToOpen = true;
    try {
        finish(cloud.setAutoBackup(true));
        ADD_FAILURE() << "switching on without authorisation succeeded";
    } catch (const DriveBackupError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Exception: فشلت المصادقة مع Google Drive"));
    }
    EXPECT_EQ(settings().getBool(QLatin1String(Svc::autoBackupKey)), false);

    browser->refuseToOpen = false;
    finish(cloud.setAutoBackup(true));
    EXPECT_TRUE(cloud.isAutoBackupEnabled());
    const qsizetype opened = browser->opened.size();
    // Without stored credentials anything that needs authorisation would have to ask for it again.
    // The unchanged count of opened pages shows that switching off does not.
    settings().remove(QStringLiteral("drive_credentials"));
    finish(cloud.setAutoBackup(false));
    EXPECT_FALSE(cloud.isAutoBackupEnabled());
    EXPECT_EQ(browser->opened.size(), opened);
}

// Keeps the argument of each switchUser call in order, an absent id included, and finishes its
// other tasks at once without doing anything.
class CountingDatabase final : public DatabaseServiceInterface {
public:
    QList<std::optional<QString>> switched;
    QCoro::Task<> initialize(std::optional<QString>) override { co_return; }
    QCoro::Task<> switchUser(std::optional<QString> id) override
    {
        switched << id;
        co_return;
    }
    QCoro::Task<> ensureSyncMetadataForAllData() override { co_return; }
    QCoro::Task<> enqueueLegacyFullSyncOnce() override { co_return; }
};

class RecordingCloud final : public CloudBackupServiceInterface {
public:
    bool asked = false;
    QCoro::Task<> maybeAutoBackup() override
    {
        asked = true;
        co_return;
    }
};

TEST_F(CloudServiceTest, TheBackgroundEntryUploadsOnlyForASignedInUser)
{
    struct Case {
        const char *task;
        bool remembered;
        bool asked;
    };
    const Case cases[] = {
        {"expiry_check_task", true, false},
        {"backup_task", false, false},
        {"backup_task", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.task) + (c.remembered ? " signed in" : " signed out"));
        settings().setBool(QLatin1String(AuthService::rememberMeKey), c.remembered);
        // The user is stored in the signed-out case too, so the remember flag alone makes the
        // difference. With it off, switchUser must still be called once, but with no id.
        settings().setString(QLatin1String(AuthService::currentUserKey),
                             QStringLiteral(R"({"id":"u-1","email":"sara@office.sa","name":"سارة","loginTime":"%1"})")
                                 .arg(clock().now().toString(Qt::ISODate)));
        CountingDatabase database;
        RecordingCloud cloud;
        EXPECT_TRUE(finish(runBackgroundTask(QString::fromLatin1(c.task), {auth.get(), &database, &cloud})));
        EXPECT_EQ(cloud.asked, c.asked);
        ASSERT_EQ(database.switched.size(), 1);
        EXPECT_EQ(database.switched.front().has_value(), c.remembered);
    }
}

} // namespace
} // namespace orlumo::test
