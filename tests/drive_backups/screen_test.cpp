// The cloud backup page on the stand-in Drive: its relative times and rows in both languages, what it
// shows of the last attempts, the switch refusing without authorisation, cancelled confirmations, and
// a person uploading from the page and restoring a deleted company from the list.
#include "drive_fixture.h"

#include "screens/backup/cloud_backup_manager_screen.h"
#include "services/auth/google_endpoints.h"
#include "support/misbehaving_server.h"
#include "support/scripted_server.h"
#include "support/shots.h"
#include "support/shown_window.h"
#include "utils/async_steps.h"
#include "widgets/root_navigator.h"
#include "widgets/snack_message.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace orlumo::test {
namespace {

using Screen = CloudBackupManagerScreen;
using Svc = GoogleDriveBackupService;

class CloudScreenTest : public ShownWindowTest<DriveBackupTest> {
protected:
    // The navigator is a child of the window and holds pages that use the service. It must go
    // before the base class takes both down: a window destroyed first would delete its child, and
    // the unique pointer would delete it a second time.
    void TearDown() override
    {
        navigator.reset();
        ShownWindowTest<DriveBackupTest>::TearDown();
    }
    // Puts the page above an empty first page, so the navigator stands at depth 2 while it is
    // open. A page that does not come to rest is recorded as a failure but still returned. Tests
    // that open it repeatedly reset the navigator in between, so that lookups by name do not meet
    // two pages.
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
    // At rest means that neither the information nor the list is loading and no busy dialog is up.
    // The clock is not moved here, so a load that ends only by a time limit on the clock needs a
    // different wait.
    bool waitIdle(Screen *screen)
    {
        return waitUntil([&] { return !screen->isInfoLoading() && !screen->isListLoading() && !busy(); }, 60000);
    }
    // The marker tells a label that does not exist from one with an empty text, so tests can state
    // that something is not shown.
    QString text(const char *name) const
    {
        auto *label = find<QLabel>(QString::fromUtf8(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // The index picks among buttons of the same name, such as one per row. A click on a disabled
    // button does nothing and raises no failure here, so callers must check the effect.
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
    // Goes on until the host shows nothing, so messages that were waiting behind the first go too
    // and cannot be taken for the answer to a later step.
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
    // Units are cut, not rounded: 59 minutes 59 seconds is 59 minutes, 90 minutes is 1 hour, and
    // one second short of a day is 23 hours. Six days and an hour still counts in days, while
    // eight days back from 20 March gives the date, 12 March.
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
    // The kind comes from the beginning of the name, so both endings of the current copy read
    // alike. A daily copy has no label of its own and gets the general one.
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
    // Bytes are divided by 1024 and stay in KB: 2048 gives 2.0, and 1536000 gives 1500.0 with no
    // step up to MB.
    const std::pair<std::optional<QString>, const char *> sizes[] = {
        {QStringLiteral("2048"), "2.0 KB"}, {QStringLiteral("1536000"), "1500.0 KB"}, {std::nullopt, "N/A"}};
    for (const auto &[size, shown] : sizes)
        EXPECT_EQ(Screen::sizeText(size), QLatin1String(shown));
    // Local time turned into UTC text. The page has to turn it back, so 14:05 is expected whatever
    // the zone of the machine.
    const QString modified = QDateTime(QDate(2026, 3, 10), QTime(14, 5)).toUTC().toString(Qt::ISODateWithMs);
    // English is still in force here, as the loop above ended with it.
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

    // The failed attempt is written straight into the settings, as no upload runs in this test.
    // The page does not know of it until its information is loaded again.
    settings().setBool(QLatin1String(Svc::lastSuccessKey), false);
    settings().setString(QLatin1String(Svc::lastErrorKey), QString(300, QLatin1Char('x')));
    // 300000 milliseconds before now, which the page must show as 5 minutes.
    settings().setInt(QLatin1String(Svc::lastAttemptKey), clock().nowMs() - 5 * 60'000);
    startDetached(Screen::_loadBackupInfo(screen), QStringLiteral("reload"));
    ASSERT_TRUE(waitIdle(screen));
    EXPECT_EQ(text("cloudInfoLastAttempt"), QStringLiteral("Failed ❌ - 5 minutes ago"));
    // Of the 300 characters the page keeps the first 120 and adds three dots.
    EXPECT_EQ(text("cloudInfoLastError"), QString(120, QLatin1Char('x')) + QStringLiteral("..."));
}

TEST_F(CloudScreenTest, TheSwitchStaysOffWhenAuthorisationFails)
{
    settings().setBool(QLatin1String(Svc::autoBackupKey), false);
    // Set before the page opens, so its own listing meets the refusal as well. The messages this
    // may leave are dismissed, so the one read after the click belongs to the switch.
    browser->refuseToOpen = true;
    Screen *screen = openScreen();
    dismissSnacks();
    ASSERT_FALSE(screen->autoBackupOn());
    click(QStringLiteral("autoCloudBackupSwitch"));
    ASSERT_TRUE(waitIdle(screen));
    flush();
    EXPECT_EQ(snack(), QStringLiteral("❌ خطأ: Exception: فشلت المصادقة مع Google Drive"));
    // The click itself flips the box, so the page has to put it back. Its own state, the box and
    // the stored setting are checked apart, because each could be left on by itself.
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
    // One upload leaves four files: the current, the daily, the weekly and the monthly copy.
    ASSERT_EQ(screen->entries().size(), 4u);
    EXPECT_TRUE(text("cloudInfoLastSuccess").startsWith(QStringLiteral("منذ 0 دقيقة")));

    // Deleted after the upload, so only a restore can bring the company back.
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

    // The position in the entries serves as the index of the button, which relies on the rows
    // standing in the same order as the entries.
    const auto daily = std::find_if(screen->entries().begin(), screen->entries().end(), [](const DriveBackupEntry &e) {
        return e.name.startsWith(QLatin1String("daily_backup_"));
    });
    ASSERT_NE(daily, screen->entries().end());
    // A row button only asks. Nothing is restored until the dialog is confirmed, as the loop above
    // showed for the refusal.
    click(QStringLiteral("cloudRowRestore"), int(daily - screen->entries().begin()));
    ASSERT_TRUE(confirmShown());
    click(QStringLiteral("confirmDialogConfirm"));
    ASSERT_TRUE(waitUntil([&] { return !busy(); }, 60000));
    flush();
    EXPECT_EQ(snack(), QStringLiteral("✅ تم استعادة النسخة الاحتياطية بنجاح"));
    EXPECT_EQ(companyNames(), QStringList{QStringLiteral("مؤسسة الرياض")});
    EXPECT_EQ(navigator->depth(), 2) << "a second passes first";
    // The page closes itself after a second on the test's clock. Moving the clock by 1000
    // milliseconds makes that happen without a real wait, and the check before it shows the page
    // did not close at once.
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
        // Four rows from the single upload above. A page left over from the look before would add
        // its own rows to the count, hence the reset at the end of each round.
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
    // A failed attempt with its reason makes the page show its error lines too, so these are
    // measured along with the rest.
    settings().setBool(QLatin1String(Svc::lastSuccessKey), false);
    settings().setString(QLatin1String(Svc::lastErrorKey), QStringLiteral("فشلت المصادقة مع Google Drive"));
    for (const QSize size : {QSize(1000, 700), QSize(1920, 1080)}) {
        window()->resize(size);
        forEachLook([&](const QString &suffix) {
            Screen *screen = openScreen();
            EXPECT_EQ(layoutFaults(screen), QStringList()) << suffix.toStdString() << " " << size.width();
            // The name carries the look and the width, so the pictures of the two window sizes do
            // not overwrite each other.
            saveShot(window(), QStringLiteral("cloud_backups_%1_%2").arg(suffix).arg(size.width()));
            navigator.reset();
            flush();
        });
    }
}

// Drive not answering, answering 500 pages, or garbage, after a copy that succeeded minutes ago: the page
// says the copies could not be listed and why (never "no backup copies"), says the last success is only
// what this device recorded, and "Upload Backup Now" can be left at once with Escape; the upload goes on
// and its end is said in the person's words, the code's "Exception:" marker never among them.
TEST_F(CloudScreenTest, DriveNotAnsweringIsSaidAsSuchAndEveryWaitCanBeLeft)
{
    grantDrive();
    // This copy goes to the working address, which gives the page a real last success to show.
    // Only then is the address turned to a server that fails.
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    clock().advance(3 * 60'000);
    useLanguage(QStringLiteral("en"));
    const QString driveKey = QString::fromLatin1(GoogleEndpoints::driveBaseUrlKey);
    // Kept so that each case can put the working address back when it ends.
    const QString goodDrive = settings().getString(driveKey).value_or(QString());
    enum class Bad { Silent, ServerError, Garbage };
    struct Case {
        const char *name;
        Bad bad;
        QString why; // a part of what the page says
    };
    const Case cases[] = {
        {"silent", Bad::Silent, QStringLiteral("did not answer")},
        {"500 pages", Bad::ServerError, QStringLiteral("(HTTP 500)")},
        {"garbage", Bad::Garbage, QStringLiteral("could not be read")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Just one of the two is made in a case. Both are declared here so that the server lives
        // until the end of the round, after the page that talks to it has been closed.
        std::unique_ptr<MisbehavingServer> misbehaving;
        std::unique_ptr<ScriptedServer> failing;
        if (c.bad == Bad::ServerError) {
            failing = std::make_unique<ScriptedServer>(false);
            failing->answer = [](const SeenRequest &) {
                return ScriptedAnswer{500, "text/html", "<html><title>500 Internal Server Error</title></html>", {}};
            };
            settings().setString(driveKey, failing->url().toString());
        } else {
            misbehaving = std::make_unique<MisbehavingServer>(c.bad == Bad::Silent ? MisbehavingServer::Mode::Silent
                                                                                   : MisbehavingServer::Mode::Garbage);
            settings().setString(driveKey, misbehaving->url().toString());
        }
        // The limits run on the clock: it moves on while anything waits.
        const auto endOnTheClock = [&](const std::function<bool()> &ended) {
            // Each round waits up to 10 real milliseconds and then moves the clock by a second. Up
            // to 400 seconds of limits can thus run out in about four real ones, and the condition
            // is asked once more after the last step.
            for (int i = 0; i < 400 && !ended(); ++i) {
                waitUntil(ended, 10);
                clock().advance(1000);
            }
            return ended();
        };
        // openScreen is not used here: its wait leaves the clock alone, so with the silent server
        // the limit on the listing would not be reached.
        navigator = std::make_unique<RootNavigator>(new QWidget, window());
        navigator->setGeometry(window()->rect());
        navigator->show();
        auto *screen = new Screen(*service);
        navigator->push(screen);
        flush();
        ASSERT_TRUE(endOnTheClock([&] { return !screen->isListLoading() && !screen->isInfoLoading(); }));
        flush();
        EXPECT_EQ(text("cloudListEmpty"), QStringLiteral("<none>")) << "never \"no backup copies\"";
        EXPECT_EQ(text("cloudListFailed"), QStringLiteral("The copies on Google Drive could not be listed"));
        // The reason differs by case: a time limit, the status number or an unreadable answer. The
        // page the server sent must not be shown, so the text may not contain its markup.
        EXPECT_TRUE(text("cloudListFailedWhy").contains(c.why)) << text("cloudListFailedWhy").toStdString();
        EXPECT_FALSE(text("cloudListFailedWhy").contains(QStringLiteral("<html")));
        EXPECT_TRUE(find<QPushButton>(QStringLiteral("cloudListRetry")));
        // The number is left open because the waits move the clock by differing amounts. The last
        // good copy is the same for all cases, so the total time moved must stay below an hour or
        // the text would change to hours.
        EXPECT_TRUE(text("cloudInfoLastSuccess").endsWith(QStringLiteral(" minutes ago")));
        EXPECT_TRUE(text("cloudInfoNotChecked").contains(QStringLiteral("not checked"))) << "not shown as current";
        if (c.bad == Bad::Silent)
            saveShot(window(), QStringLiteral("cloud_backups_drive_silent_en_light"));

        // "Upload Backup Now": the wait is left with Escape at once; the page is the person's again.
        dismissSnacks();
        click(QStringLiteral("uploadBackupNowButton"));
        ASSERT_TRUE(busy());
        EXPECT_TRUE(find<QPushButton>(QStringLiteral("backupBusyLeave")));
        // The key goes to the dialog itself. Leaving it ends only the wait: the checks below
        // expect the message about the background and, later, the report of the upload's end.
        QTest::keyClick(find<QWidget>(QStringLiteral("backupBusyDialog")), Qt::Key_Escape);
        flush();
        EXPECT_FALSE(busy()) << "Escape leaves the wait";
        EXPECT_TRUE(snack().contains(QStringLiteral("background"))) << snack().toStdString();
        // Only visible buttons are checked. While the left upload is still running, none of them
        // may start another.
        for (QPushButton *b : findAll<QPushButton>(QStringLiteral("uploadBackupNowButton")))
            if (b->isVisible())
                EXPECT_FALSE(b->isEnabled()) << "not a second upload beside the first";
        if (c.bad == Bad::Silent) {
            EXPECT_EQ(layoutFaults(screen), QStringList());
            saveShot(window(), QStringLiteral("cloud_backups_upload_left_en_light"));
        }
        // The message about the background is cleared, so the next one to appear can be the report
        // of the end.
        dismissSnacks();
        // Its end is said, in the person's words.
        ASSERT_TRUE(endOnTheClock([&] { return snack().startsWith(QStringLiteral("❌ Failed to upload backup")); }))
            << snack().toStdString();
        // Kept in a variable, so all the checks read the same message even if the one on the
        // screen changes.
        const QString said = snack();
        EXPECT_TRUE(said.contains(QStringLiteral("did not reach Google Drive"))) << said.toStdString();
        EXPECT_TRUE(said.contains(c.why)) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("Exception"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("خطأ:"))) << said.toStdString();
        // The page loads its information and list again once the upload has ended, still from the
        // failing server, so this wait has to move the clock too.
        ASSERT_TRUE(endOnTheClock([&] { return !screen->isInfoLoading() && !screen->isListLoading(); }));
        flush();
        EXPECT_TRUE(text("cloudInfoLastAttempt").startsWith(QStringLiteral("Failed"))) << "the attempt is recorded";
        EXPECT_FALSE(text("cloudInfoLastError").contains(QStringLiteral("Exception")));
        dismissSnacks();
        // The page goes first, then the address is set back, and the server ends with the round.
        // The next case thus starts without a page that still asks the old server.
        navigator.reset();
        flush();
        settings().setString(driveKey, goodDrive);
    }
}

// The list that could not be read and the unchecked last success, in both languages and looks: nothing
// cut, nothing out of place (pictures: ORLUMO_TEST_SHOTS=DIR).
TEST_F(CloudScreenTest, AListThatCouldNotBeReadLooksRightInEveryLook)
{
    grantDrive();
    // The upload has to come before the address is changed: it leaves the last success that the
    // page then marks as not checked.
    ASSERT_TRUE(upload().value(QStringLiteral("success")).toBool());
    // This server does answer, though with nothing readable, so the plain openScreen is enough and
    // the clock need not be moved. It is declared outside the lambda and so outlives the pages of
    // every look.
    MisbehavingServer garbage(MisbehavingServer::Mode::Garbage);
    settings().setString(QString::fromLatin1(GoogleEndpoints::driveBaseUrlKey), garbage.url().toString());
    window()->resize(900, 1400);
    forEachLook([this](const QString &suffix) {
        Screen *screen = openScreen();
        // Makes sure the page really is in the failed state, so the layout check and the picture
        // are not of an ordinary list.
        EXPECT_TRUE(screen->listProblem().has_value());
        EXPECT_TRUE(find<QLabel>(QStringLiteral("cloudListFailed")));
        EXPECT_TRUE(find<QLabel>(QStringLiteral("cloudInfoNotChecked")));
        EXPECT_EQ(layoutFaults(screen), QStringList()) << suffix.toStdString();
        saveShot(window(), QStringLiteral("cloud_backups_unlisted_") + suffix);
        navigator.reset();
        flush();
    });
}

} // namespace
} // namespace orlumo::test
