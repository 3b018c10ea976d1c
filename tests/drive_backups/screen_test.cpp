// The cloud backup page on the stand-in Drive: its relative times and rows in both languages, what it
// shows of the last attempts, the switch refusing without authorisation, cancelled confirmations, and
// a person uploading from the page and restoring a deleted company from the list.
#include "drive_fixture.h"

#include "screens/backup/cloud_backup_manager_screen.h"
#include "support/shots.h"
#include "support/shown_window.h"
#include "utils/async_steps.h"
#include "widgets/root_navigator.h"
#include "widgets/snack_message.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace orlumo::test {
namespace {

using Screen = CloudBackupManagerScreen;
using Svc = GoogleDriveBackupService;

class CloudScreenTest : public ShownWindowTest<DriveBackupTest> {
protected:
    void TearDown() override
    {
        navigator.reset();
        ShownWindowTest<DriveBackupTest>::TearDown();
    }
    Screen *openScreen()
    {
        navigator = std::make_unique<RootNavigator>(new QWidget, window());
        navigator->setGeometry(window()->rect());
        navigator->show();
        auto *screen = new Screen(*service);
        navigator->push(screen);
        flush();
        EXPECT_TRUE(waitIdle(screen));
        return screen;
    }
    bool waitIdle(Screen *screen)
    {
        return waitUntil([&] { return !screen->isInfoLoading() && !screen->isListLoading() && !busy(); }, 60000);
    }
    QString text(const char *name) const
    {
        auto *label = find<QLabel>(QString::fromUtf8(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    void click(const QString &name, int index = 0)
    {
        const QList<QAbstractButton *> buttons = findAll<QAbstractButton>(name);
        ASSERT_GT(buttons.size(), index) << name.toStdString();
        buttons[index]->click();
        flush();
    }
    QString snack() const
    {
        SnackHost *host = SnackHost::of(window());
        return host->isShowing() ? host->currentText() : QString();
    }
    void dismissSnacks()
    {
        SnackHost *host = SnackHost::of(window());
        while (host->isShowing())
            host->dismissCurrent();
    }
    bool confirmShown() const { return find<QPushButton>(QStringLiteral("confirmDialogConfirm")) != nullptr; }
    bool busy() const { return find<QWidget>(QStringLiteral("backupBusyDialog")) != nullptr; }

    std::unique_ptr<RootNavigator> navigator;
};

TEST_F(CloudScreenTest, RelativeTimesRowsAndSizesInBothLanguages)
{
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0));
    struct Time {
        std::optional<QDateTime> at;
        const char *arabic;
        const char *english;
    };
    const Time times[] = {
        {std::nullopt, "لم يتم عمل نسخة بعد", "No backup has been made yet"},
        {now.addSecs(-59 * 60 - 59), "منذ 59 دقيقة", "59 minutes ago"},
        {now.addSecs(-90 * 60), "منذ 1 ساعة", "1 hours ago"},
        {now.addSecs(-(24 * 3600 - 1)), "منذ 23 ساعة", "23 hours ago"},
        {now.addDays(-6).addSecs(-3600), "منذ 6 يوم", "6 days ago"},
        {now.addDays(-8), "12/03/2026", "12 Mar 2026"},
    };
    struct Row {
        const char *name;
        const char *arabic;
        const char *english;
    };
    const Row rows[] = {
        {"current_backup.encrypted", "النسخة الحالية", "Current backup"},
        {"current_backup.json", "النسخة الحالية", "Current backup"},
        {"weekly_backup_2026_W11.encrypted", "نسخة أسبوعية", "Weekly backup"},
        {"monthly_backup_2026_03.encrypted", "نسخة شهرية", "Monthly backup"},
        {"daily_backup_2026-03-10.encrypted", "نسخة احتياطية", "Backup copy"},
    };
    for (const bool english : {false, true}) {
        useLanguage(english ? QStringLiteral("en") : QStringLiteral("ar"));
        for (const Time &t : times)
            EXPECT_EQ(Screen::_formatDate(t.at, now), QString::fromUtf8(english ? t.english : t.arabic));
        for (const Row &r : rows)
            EXPECT_EQ(Screen::rowKind(QString::fromLatin1(r.name)).label,
                      QString::fromUtf8(english ? r.english : r.arabic));
    }
    const std::pair<std::optional<QString>, const char *> sizes[] = {
        {QStringLiteral("2048"), "2.0 KB"}, {QStringLiteral("1536000"), "1500.0 KB"}, {std::nullopt, "N/A"}};
    for (const auto &[size, shown] : sizes)
        EXPECT_EQ(Screen::sizeText(size), QLatin1String(shown));
    const QString modified = QDateTime(QDate(2026, 3, 10), QTime(14, 5)).toUTC().toString(Qt::ISODateWithMs);
    EXPECT_EQ(Screen::modifiedText(modified), QStringLiteral("10 Mar 2026 14:05"));
    useLanguage(QStringLiteral("ar"));
    EXPECT_EQ(Screen::modifiedText(modified), QStringLiteral("10/03/2026 14:05"));
}

TEST_F(CloudScreenTest, NothingYetThenAFailedAttemptWithALongError)
{
    grantDrive();
    useLanguage(QStringLiteral("en"));
    Screen *screen = openScreen();
    EXPECT_EQ(text("cloudInfoLastSuccess"), QStringLiteral("No backup has been made yet"));
    EXPECT_EQ(text("cloudInfoLastAttempt"), QStringLiteral("<none>"));
    EXPECT_EQ(text("cloudListEmpty"), QStringLiteral("No backup copies"));
    EXPECT_EQ(text("cloudListEmptyHint"), QStringLiteral("Upload a backup first"));

    settings().setBool(QLatin1String(Svc::lastSuccessKey), false);
    settings().setString(QLatin1String(Svc::lastErrorKey), QString(300, QLatin1Char('x')));
    settings().setInt(QLatin1String(Svc::lastAttemptKey), clock().nowMs() - 5 * 60'000);
    startDetached(Screen::_loadBackupInfo(screen), QStringLiteral("reload"));
    ASSERT_TRUE(waitIdle(screen));
    EXPECT_EQ(text("cloudInfoLastAttempt"), QStringLiteral("Failed ❌ - 5 minutes ago"));
    EXPECT_EQ(text("cloudInfoLastError"), QString(120, QLatin1Char('x')) + QStringLiteral("..."));
}

TEST_F(CloudScreenTest, TheSwitchStaysOffWhenAuthorisationFails)
{
    settings().setBool(QLatin1String(Svc::autoBackupKey), false);
    browser->refuseToOpen = true;
    Screen *screen = openScreen();
    dismissSnacks();
    ASSERT_FALSE(screen->autoBackupOn());
    click(QStringLiteral("autoCloudBackupSwitch"));
    ASSERT_TRUE(waitIdle(screen));
    flush();
    EXPECT_EQ(snack(), QStringLiteral("❌ خطأ: Exception: فشلت المصادقة مع Google Drive"));
    EXPECT_FALSE(screen->autoBackupOn());
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("autoCloudBackupSwitch"))->isChecked());
    EXPECT_EQ(settings().getBool(QLatin1String(Svc::autoBackupKey)), false);
}

TEST_F(CloudScreenTest, UploadFromThePageThenRestoreADeletedCompanyFromTheList)
{
    addCompany(QStringLiteral("مؤسسة الرياض"));
    Screen *screen = openScreen(); // the listing asks for Drive access in the browser
    ASSERT_EQ(browser->opened.size(), 1);

    click(QStringLiteral("uploadBackupNowButton"));
    ASSERT_TRUE(waitUntil([&] { return !busy(); }, 60000));
    ASSERT_TRUE(waitIdle(screen));
    flush();
    EXPECT_EQ(snack(), QStringLiteral("✅ تم رفع النسخة الاحتياطية بنجاح"));
    dismissSnacks();
    ASSERT_EQ(screen->entries().size(), 4u);
    EXPECT_TRUE(text("cloudInfoLastSuccess").startsWith(QStringLiteral("منذ 0 دقيقة")));

    deleteCompany(QStringLiteral("مؤسسة الرياض"));
    // Saying no to either confirmation touches nothing.
    for (const QString button : {QStringLiteral("restoreCloudBackupButton"), QStringLiteral("cloudRowRestore")}) {
        SCOPED_TRACE(button.toStdString());
        click(button);
        ASSERT_TRUE(confirmShown());
        click(QStringLiteral("confirmDialogCancel"));
        EXPECT_FALSE(busy());
        EXPECT_TRUE(companyNames().isEmpty());
    }

    const auto daily = std::find_if(screen->entries().begin(), screen->entries().end(), [](const DriveBackupEntry &e) {
        return e.name.startsWith(QLatin1String("daily_backup_"));
    });
    ASSERT_NE(daily, screen->entries().end());
    click(QStringLiteral("cloudRowRestore"), int(daily - screen->entries().begin()));
    ASSERT_TRUE(confirmShown());
    click(QStringLiteral("confirmDialogConfirm"));
    ASSERT_TRUE(waitUntil([&] { return !busy(); }, 60000));
    flush();
    EXPECT_EQ(snack(), QStringLiteral("✅ تم استعادة النسخة الاحتياطية بنجاح"));
    EXPECT_EQ(companyNames(), QStringList{QStringLiteral("مؤسسة الرياض")});
    EXPECT_EQ(navigator->depth(), 2) << "a second passes first";
    clock().advance(1000);
    flush();
    EXPECT_EQ(navigator->depth(), 1) << "back on the first page";
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(CloudScreenTest, LooksInBothLanguagesAndLooks)
{
    grantDrive();
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    window()->resize(900, 2000);
    forEachLook([this](const QString &suffix) {
        Screen *screen = openScreen();
        EXPECT_EQ(findAll<QWidget>(QStringLiteral("cloudBackupRow")).size(), 4);
        EXPECT_EQ(layoutFaults(screen), QStringList()) << suffix.toStdString();
        saveShot(window(), QStringLiteral("cloud_backups_") + suffix);
        navigator.reset();
        flush();
    });
}

// At a small and a large window every text of the page shows whole (pictures: ORLUMO_TEST_SHOTS=DIR).
TEST_F(CloudScreenTest, NothingCutAtASmallAndALargeWindow)
{
    ApplicationFont font;
    grantDrive();
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    settings().setBool(QLatin1String(Svc::lastSuccessKey), false);
    settings().setString(QLatin1String(Svc::lastErrorKey), QStringLiteral("فشلت المصادقة مع Google Drive"));
    for (const QSize size : {QSize(1000, 700), QSize(1920, 1080)}) {
        window()->resize(size);
        forEachLook([&](const QString &suffix) {
            Screen *screen = openScreen();
            EXPECT_EQ(layoutFaults(screen), QStringList()) << suffix.toStdString() << " " << size.width();
            saveShot(window(), QStringLiteral("cloud_backups_%1_%2").arg(suffix).arg(size.width()));
            navigator.reset();
            flush();
        });
    }
}

} // namespace
} // namespace orlumo::test
