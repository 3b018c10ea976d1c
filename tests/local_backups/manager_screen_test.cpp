// The local backup page driven through its buttons, menus and dialogs: which copy "Restore Backup"
// offers, the empty state, take-now, retry after a failed restore, deleting, and closing the page
// while a restore runs. Pictures in both languages and looks (ORLUMO_TEST_SHOTS=DIR).
#include "local_backup_fixture.h"

#include "screens/backup/auto_backup_manager_screen.h"
#include "support/shots.h"
#include "support/shown_window.h"
#include "widgets/root_navigator.h"
#include "widgets/snack_message.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Describes a copy without putting a file on disk, since the choice is made from the lists alone.
// The name falls back to the kind, so the name offered tells which list won.
BackupInfo copyOf(const QString &kind, const QDateTime &modified, const QString &name = QString())
{
    return BackupInfo{name.isEmpty() ? kind : name, QStringLiteral("/x/") + kind, kind, modified, 10};
}

// A later list wins only with a strictly newer first entry. In the case with d1 and d2, daily
// starts with d1 at nine and monthly also has nine, so d1 is offered although d2 is from ten. The
// map sorts its keys as daily, monthly, weekly, so the tie between weekly and monthly also shows
// that the choice does not follow map order: keeping the first of equals that way would give
// monthly.
TEST(AutoBackupManagerChoice, RestoreOffersTheNewestFirstCopyDailyWinningTies)
{
    const QDateTime nine(QDate(2026, 3, 15), QTime(9, 0));
    const QDateTime ten(QDate(2026, 3, 15), QTime(10, 0));
    using Lists = std::map<QString, std::vector<BackupInfo>>;
    const struct {
        const char *what;
        Lists lists;
        std::optional<QString> offered;
    } cases[] = {
        {"nothing", Lists{{"daily", {}}, {"weekly", {}}, {"monthly", {}}}, std::nullopt},
        {"a weekly copy an hour newer", Lists{{"daily", {copyOf("daily", nine)}}, {"weekly", {copyOf("weekly", ten)}}},
         QStringLiteral("weekly")},
        {"equal times", Lists{{"daily", {copyOf("daily", ten)}}, {"weekly", {copyOf("weekly", ten)}}},
         QStringLiteral("daily")},
        {"weekly and monthly tie", Lists{{"weekly", {copyOf("weekly", ten)}}, {"monthly", {copyOf("monthly", ten)}}},
         QStringLiteral("weekly")},
        {"only the first of a list counts",
         Lists{{"daily", {copyOf("daily", nine, "d1"), copyOf("daily", ten, "d2")}},
               {"monthly", {copyOf("monthly", nine)}}},
         QStringLiteral("d1")},
        {"monthly newest", Lists{{"daily", {copyOf("daily", nine)}}, {"monthly", {copyOf("monthly", ten)}}},
         QStringLiteral("monthly")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<BackupInfo> chosen = AutoBackupManagerScreen::newestCopy(c.lists);
        EXPECT_EQ(chosen ? std::optional<QString>(chosen->name) : std::nullopt, c.offered);
    }
}

// Drives the page as a person would, finding widgets by object name anywhere in the shown window,
// because questions, messages and the busy dialog need not be children of the page. Restores and
// copies go on across turns of the event loop, so the helpers wait for a visible sign instead of
// expecting a result at once.
class ManagerScreenTest : public ShownWindowTest<LocalBackupTest> {
protected:
    AutoBackupManagerScreen *openScreen()
    {
        // The window is the parent and so owns the page; a test may still delete it earlier. No
        // layout places it, hence the geometry set by hand.
        auto *screen = new AutoBackupManagerScreen(*service, window());
        screen->setGeometry(window()->rect());
        screen->show();
        flush();
        return screen;
    }
    QString text(const char *name) const
    {
        auto *label = find<QLabel>(QString::fromUtf8(name));
        // A missing label gives a text of its own, so it cannot pass for a label that is there but
        // empty.
        return label ? label->text() : QStringLiteral("<none>");
    }
    void click(const char *name)
    {
        // A restore reads the copy before it asks: its question comes a moment later.
        waitUntil([&] { return find<QPushButton>(QString::fromUtf8(name)) != nullptr; });
        auto *button = find<QPushButton>(QString::fromUtf8(name));
        // The wait's result is not used: if the button never came, this line fails and names it.
        // The assertion leaves only this helper, and the test itself goes on.
        ASSERT_TRUE(button) << name;
        button->click();
        flush();
    }
    // The floating message on screen and those waiting, in order.
    QString snack() const
    {
        SnackHost *host = SnackHost::of(window());
        // An empty string stands for no message, which lets a test check that nothing was shown.
        return host->isShowing() ? host->currentText() : QString();
    }
    void dismissSnacks()
    {
        SnackHost *host = SnackHost::of(window());
        // Dismissing one message can bring up the next one waiting, so this goes on until none is
        // left. Otherwise a later snack() could read an old message and take it for a new one.
        while (host->isShowing())
            host->dismissCurrent();
    }
    bool confirmShown() const { return find<QPushButton>(QStringLiteral("confirmDialogConfirm")) != nullptr; }
    // The question, once the copy it names has been read.
    bool asked() const
    {
        return waitUntil([this] { return confirmShown(); });
    }
    QString question() const
    {
        auto *label = find<QLabel>(QStringLiteral("confirmDialogMessage"));
        return label ? label->text() : QStringLiteral("<none>");
    }
    void runRowAction(int row, const char *action)
    {
        // Rows are counted over the whole window, through all sections. The action is triggered
        // straight from the row's menu without opening it, as an open menu would wait for input.
        const QList<QToolButton *> menus = findAll<QToolButton>(QStringLiteral("backupRowMenu"));
        ASSERT_GT(menus.size(), row);
        QAction *a = menus[row]->menu()->findChild<QAction *>(QString::fromUtf8(action));
        ASSERT_TRUE(a) << action;
        a->trigger();
        flush();
    }
    bool waitIdle()
    {
        // Both must be over: the service's own work, and the page's handling of the result, which
        // ends with its dialog gone. Call it after the action has started, or it returns at once.
        return waitUntil([this] { return !service->isBackupInProgress() && !busy(); }, 60000);
    }
    bool busy() const { return find<QWidget>(QStringLiteral("backupBusyDialog")) != nullptr; }
};

TEST_F(ManagerScreenTest, WithoutCopiesEverySectionSaysSoAndRestoreWarns)
{
    // Opening a file for writing does not create its folders, so the daily folder has to exist
    // first.
    QDir().mkpath(folderOf(QStringLiteral("daily")));
    QFile stray(service->baseFolder() + QStringLiteral("/daily/notes.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    // 2048 bytes are exactly the 2.0 KB expected below. The stray file adds to the used space but
    // is not listed as a copy, so the total stays 0.
    stray.write(QByteArray(2048, 'x'));
    // Closing writes out what is still buffered, so the page finds the full size on disk.
    stray.close();
    AutoBackupManagerScreen *screen = openScreen();
    EXPECT_FALSE(screen->isLoading());
    for (const char *empty : {"dailyEmpty", "weeklyEmpty", "monthlyEmpty"})
        EXPECT_EQ(text(empty), QStringLiteral("لا توجد نسخ احتياطية")) << empty;
    EXPECT_EQ(text("summaryTotal"), QStringLiteral("0"));
    EXPECT_EQ(text("summaryUsedSpace"), QStringLiteral("2.0 KB")) << "whatever lies under the folder";
    click("restoreBackupButton");
    EXPECT_EQ(snack(), QStringLiteral("❌ لا توجد نسخ احتياطية متاحة"));
    EXPECT_FALSE(confirmShown());
}

TEST_F(ManagerScreenTest, TakingABackupTwiceGivesTwoSuccessesAndOneFile)
{
    addCompany(QStringLiteral("مؤسسة"));
    openScreen();
    // The clock is not moved between the rounds, so both copies belong to the same day and the
    // second takes the place of the first. Messages are dismissed in each round so that the second
    // success is seen to be a new one.
    for (int i = 0; i < 2; ++i) {
        click("takeBackupNowButton");
        EXPECT_TRUE(busy());
        ASSERT_TRUE(waitIdle());
        flush();
        EXPECT_EQ(snack(), QStringLiteral("✅ تم إنشاء النسخة الاحتياطية بنجاح"));
        dismissSnacks();
    }
    EXPECT_EQ(filesOf(QStringLiteral("daily")).size(), 1);
    EXPECT_EQ(text("summaryDaily"), QStringLiteral("1"));
    EXPECT_EQ(text("summaryWeekly"), QStringLiteral("1")) << "the week's copy comes with its first daily one";
    // One daily row and one weekly row: the second round added neither.
    EXPECT_EQ(findAll<QWidget>(QStringLiteral("backupRow")).size(), 2);

    // Switched off with the page already open: the setting counts when a copy is asked for, and
    // the refusal reaches the user as a failure.
    settings().setBool(QStringLiteral("local_auto_backup_enabled"), false);
    click("takeBackupNowButton");
    ASSERT_TRUE(waitIdle());
    flush();
    EXPECT_EQ(snack(), QStringLiteral("❌ فشل إنشاء النسخة الاحتياطية"));
}

TEST_F(ManagerScreenTest, AFailedRestoreOffersRetryWhichAsksAgain)
{
    addCompany(QStringLiteral("باقية"));
    // The name alone gets this file listed and offered. Its content is no archive, so the restore
    // fails after the user has confirmed it.
    const QString bad = folderOf(QStringLiteral("daily")) + QStringLiteral("/backup_2026-03-14.encrypted");
    QDir().mkpath(folderOf(QStringLiteral("daily")));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an archive");
    f.close();
    // Set before the page is built, so that its texts are made in English.
    useLanguage(QStringLiteral("en"));
    openScreen();
    click("restoreBackupButton");
    ASSERT_TRUE(asked());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("confirmDialogCancel"))->text(), QStringLiteral("Cancel"));
    click("confirmDialogConfirm");
    ASSERT_TRUE(waitIdle());
    flush();
    EXPECT_TRUE(snack().startsWith(QStringLiteral("❌ Failed to restore backup: ")));
    EXPECT_TRUE(snack().endsWith(service->lastRestoreError()));
    auto *retry = find<QPushButton>(QStringLiteral("snackAction"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
    // A minute on the set clock, which would be long enough for a message that goes away by
    // itself.
    clock().advance(60'000);
    flush();
    EXPECT_FALSE(snack().isEmpty()) << "the failure stays until the user acts on it";

    retry->click();
    flush();
    ASSERT_TRUE(asked()) << "retrying asks again before restoring";
    click("confirmDialogCancel");
    EXPECT_FALSE(busy());
    // Neither the failed restore nor the cancelled retry touched the records.
    EXPECT_EQ(companyNames(), QStringList{QStringLiteral("باقية")});
}

TEST_F(ManagerScreenTest, ClosingThePageWhileARestoreRunsLetsItEndSilently)
{
    addCompany(QStringLiteral("محذوفة"));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    // The company now exists only in the copy, so finding its name later proves that the restore
    // really ran.
    db->deleteCompany(db->getAllCompanies(true).front());
    QPointer<AutoBackupManagerScreen> screen = openScreen();
    runRowAction(0, "restoreAction");
    ASSERT_TRUE(asked());
    // Not through click(): its turn of the event loop could let a small restore run to its end.
    find<QPushButton>(QStringLiteral("confirmDialogConfirm"))->click();
    // The restore has to be under way here, or deleting the page would test nothing.
    ASSERT_TRUE(busy());
    // The page goes while its restore is still pending, so whatever runs afterwards must not touch
    // the page or its widgets.
    delete screen.data();
    ASSERT_TRUE(waitUntil([this] { return !busy(); }, 60000));
    flush();
    EXPECT_EQ(companyNames(), QStringList{QStringLiteral("محذوفة")}) << "the restore ran to its end";
    EXPECT_EQ(snack(), QString()) << "and showed nothing";
}

TEST_F(ManagerScreenTest, ARestoreReturnsToTheFirstPageAndDeletingReloads)
{
    addCompany(QStringLiteral("محذوفة"));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    db->deleteCompany(db->getAllCompanies(true).front());
    auto *first = new QWidget;
    // The page is pushed on top of a first one, which makes its closing visible as the depth going
    // from 2 to 1.
    RootNavigator navigator(first, window());
    navigator.setGeometry(window()->rect());
    navigator.show();
    auto *screen = new AutoBackupManagerScreen(*service);
    navigator.push(screen);
    flush();
    ASSERT_EQ(navigator.depth(), 2);
    runRowAction(0, "restoreAction");
    click("confirmDialogConfirm");
    ASSERT_TRUE(waitUntil([this] { return !busy(); }, 60000));
    flush();
    EXPECT_EQ(snack(), QStringLiteral("✅ تم استعادة النسخة الاحتياطية بنجاح"));
    EXPECT_EQ(navigator.depth(), 2) << "a second passes first";
    // The set clock stands still until it is advanced, so the page cannot close before this line
    // and the depth checked above does not depend on how fast the test runs.
    clock().advance(1000);
    flush();
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(companyNames(), QStringList{QStringLiteral("محذوفة")});
    // Clears the restore's success, so the message read after deleting is the deletion's own.
    dismissSnacks();

    auto *again = new AutoBackupManagerScreen(*service);
    navigator.push(again);
    flush();
    // Row 0 is the daily copy, as the daily section comes before the others; the checks below find
    // that section empty.
    runRowAction(0, "deleteAction");
    ASSERT_TRUE(asked());
    click("confirmDialogConfirm");
    EXPECT_EQ(snack(), QStringLiteral("✅ تم الحذف بنجاح"));
    EXPECT_TRUE(filesOf(QStringLiteral("daily")).isEmpty());
    EXPECT_EQ(text("dailyEmpty"), QStringLiteral("لا توجد نسخ احتياطية"));
}

// A wrong copy is seen before it replaces anything, and a restore made anyway can be undone from the
// same page: what was here is kept as a copy of its own.
TEST_F(ManagerScreenTest, ARestoreNamesWhatItReplacesAndCanBeUndone)
{
    // The copy is made with one company and two more are added after it, so the question has to
    // show 1 for the file and 3 for what is here now. Different numbers would reveal the two being
    // swapped.
    addCompany(QStringLiteral("مؤسسة الأمس"));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    addCompany(QStringLiteral("مؤسسة اليوم"));
    addCompany(QStringLiteral("مؤسسة أخرى"));
    openScreen();
    runRowAction(0, "restoreAction");
    ASSERT_TRUE(asked());
    EXPECT_TRUE(question().contains(QStringLiteral("في الملف: المؤسسات: 1، الحسابات: 0، المهام: 0")))
        << question().toStdString();
    EXPECT_TRUE(question().contains(QStringLiteral("الموجود الآن: المؤسسات: 3، الحسابات: 0، المهام: 0")));
    saveShot(window(), QStringLiteral("local_backups_restore_question"));
    click("confirmDialogConfirm");
    ASSERT_TRUE(waitIdle());
    // A restore replaces the records and does not merge into them: the two companies added after
    // the copy are gone.
    EXPECT_EQ(companyNames(), QStringList{QStringLiteral("مؤسسة الأمس")});

    // The page lists what the restore replaced, and restoring it brings the day's companies back.
    clock().advance(1000); // the page closes a second after the restore
    flush();
    dismissSnacks();
    auto *again = openScreen();
    // Looking up a kind that is not there gives an empty list, so a missing copy fails on the size
    // check and kept[0] is never read.
    const std::vector<BackupInfo> kept = service->getAllBackups()[QStringLiteral("before_restore")];
    ASSERT_EQ(kept.size(), 1u);
    // Qt keeps permissions as one hex digit each for owner, user, group and others. The mask drops
    // the owner digit, and 0x0600 means the user may read and write while group and others may do
    // nothing.
    EXPECT_EQ(QFileInfo(kept[0].path).permissions() & 0x0777, 0x0600) << "it holds portal passwords";
    ASSERT_TRUE(again->findChild<QWidget *>(QStringLiteral("before_restoreSection")));
    // A value past the end is cut to the scroll bar's maximum, which brings the last section into
    // the picture.
    again->findChild<QScrollArea *>(QStringLiteral("backupList"))->verticalScrollBar()->setValue(10000);
    flush();
    saveShot(window(), QStringLiteral("local_backups_before_restore"));
    // Searched inside the new page only, so rows of another page in the window cannot match. The
    // row is then found by the path it carries, without relying on where the section stands.
    const QList<QWidget *> rows = again->findChildren<QWidget *>(QStringLiteral("backupRow"));
    const auto undo = std::find_if(rows.begin(), rows.end(),
                                   [&](QWidget *row) { return row->property("path").toString() == kept[0].path; });
    ASSERT_NE(undo, rows.end());
    (*undo)
        ->findChild<QToolButton *>(QStringLiteral("backupRowMenu"))
        ->menu()
        ->findChild<QAction *>(QStringLiteral("restoreAction"))
        ->trigger();
    ASSERT_TRUE(asked());
    EXPECT_TRUE(question().contains(QStringLiteral("في الملف: المؤسسات: 3"))) << question().toStdString();
    click("confirmDialogConfirm");
    ASSERT_TRUE(waitIdle());
    // The names come back sorted by character code: أ (U+0623) comes before ا (U+0627), which puts
    // مؤسسة أخرى first.
    EXPECT_EQ(companyNames(), (QStringList{QStringLiteral("مؤسسة أخرى"), QStringLiteral("مؤسسة الأمس"),
                                           QStringLiteral("مؤسسة اليوم")}));
    clock().advance(1000); // the page's second before it closes
    flush();
}

TEST_F(ManagerScreenTest, PullingTheListDownPastItsTopReloadsIt)
{
    addCompany(QStringLiteral("مؤسسة"));
    openScreen();
    EXPECT_EQ(text("summaryTotal"), QStringLiteral("0"));
    // Made through the service and not through the page's button, so the open page still shows its
    // old total until it is reloaded.
    ASSERT_TRUE(finish(service->createDailyBackup())); // made elsewhere meanwhile
    QWidget *viewport = find<QScrollArea>(QStringLiteral("backupList"))->viewport();
    // Qt counts a wheel notch as 120, and a positive value turns towards the top. The list already
    // stands at its top, so the turn has nothing to scroll and counts as a pull; two notches, 240
    // together, are enough to reload.
    const auto wheel = [viewport](int dy) {
        QWheelEvent event(QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, dy),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    };
    wheel(120);
    flush();
    EXPECT_EQ(text("summaryTotal"), QStringLiteral("0")) << "one notch is not a pull";
    wheel(120);
    flush();
    EXPECT_EQ(text("summaryTotal"), QStringLiteral("2")); // the day's copy and the week's
    EXPECT_EQ(findAll<QWidget>(QStringLiteral("backupRow")).size(), 2);
}

TEST_F(ManagerScreenTest, LooksInBothLanguagesAndLooks)
{
    addCompany(QStringLiteral("مؤسسة"));
    ASSERT_TRUE(finish(service->createDailyBackup()));
    // The first daily copy already brought the week's with it, so this one adds no row and two are
    // expected below.
    ASSERT_TRUE(finish(service->createWeeklyBackup()));
    window()->resize(900, 1500);
    forEachLook([this](const QString &suffix) {
        AutoBackupManagerScreen *screen = openScreen();
        EXPECT_EQ(findAll<QWidget>(QStringLiteral("backupRow")).size(), 2);
        EXPECT_EQ(layoutFaults(screen), QStringList()) << suffix.toStdString();
        saveShot(window(), QStringLiteral("local_backups_") + suffix);
        // Each look opens a page of its own in the same window. Without this the next look would
        // count the old page's rows as well and find more than 2.
        delete screen;
    });
}

} // namespace
