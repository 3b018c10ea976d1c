/*
 * Opens the real settings page in a window and works it as a person would, by toggling groups,
 * pressing buttons and reading the messages, with a record store, backups and a status log on a
 * fresh home. Time comes from the test clock, and servers that are silent or send garbage run
 * locally. Services reach the page through installed instances and the screen's seams, which each
 * test or the teardown takes back. Much of the page is rebuilt on a change, so tests flush and
 * then look widgets up again by object name.
 */
#include "screens/settings/settings_screen.h"

#include "formats/backup_archive.h"
#include "kovra/kovra.h"
#include "models/company.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/app/theme_provider.h"
#include "services/backup/auto_backup_service.h"
#include "services/backup/backup_manager.h"
#include "services/notifications/notification_service.h"
#include "services/records/database_service.h"
#include "services/server/api_service.h"
#include "services/status/system_status_service.h"
#include "services/update/update_process.h"
#include "services/update/update_service.h"
#include "support/finish_task.h"
#include "support/hostile_server.h"
#include "support/misbehaving_server.h"
#include "support/quiet_neighbours.h"
#include "support/shots.h"
#include "support/shown_window.h"
#include "support/sync_world.h"
#include "utils/http_client.h"
#include "widgets/file_picker.h"
#include "widgets/settings/settings_group_header.h"
#include "widgets/settings/settings_ui.h"
#include "widgets/snack_message.h"
#include "widgets/theme_mode_selector.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// The application's record store and local copies on a fresh home.
class SettingsServicesTest : public OrlumoTest {
protected:
    // Builds from the bottom up, because each part is handed a reference or pointer to one made
    // before it: engine, database, backup store, backup manager, backup service. The instances are
    // installed last, when they are complete.
    void SetUp() override
    {
        OrlumoTest::SetUp();
        engine = std::make_unique<kovra::KovraImpl>();
        db = std::make_unique<DatabaseService>(ctx(), *engine);
        // Opened with no user id, which is the store of somebody not signed in.
        finishTask(db->initialize(std::nullopt));
        store = std::make_unique<DatabaseBackupStore>(*db);
        manager = std::make_unique<BackupManager>(ctx(), *store);
        status = std::make_unique<SystemStatusService>(ctx());
        // Only the backups and the status log are connected; the other neighbours keep their
        // defaults.
        AutoBackupNeighbours n;
        n.backups = manager.get();
        n.status = status.get();
        service = std::make_unique<AutoBackupService>(ctx(), n);
        DatabaseService::setInstance(db.get());
        AutoBackupService::setInstance(service.get());
    }
    void TearDown() override
    {
        // The installed pointers are cleared before anything is destroyed, so no lookup can return
        // a service that is gone. The parts then go in the reverse of the order they were built
        // in.
        AutoBackupService::setInstance(nullptr);
        DatabaseService::setInstance(nullptr);
        service.reset();
        manager.reset();
        store.reset();
        db.reset();
        engine.reset();
        OrlumoTest::TearDown();
    }
    void addCompany(const QString &name, bool archived = false)
    {
        auto company = std::make_shared<Company>();
        company->name = name;
        company->isArchived = archived;
        db->addCompany(company);
    }
    // Reads at most 50 events, the newest first. A test that waits for this list to grow must stay
    // below that number.
    QStringList eventMessages()
    {
        QStringList messages;
        for (const auto &event : finishTask(status->loadRecentEvents(50)))
            messages << event.message;
        return messages;
    }
    // Declared in the order of dependence, so that destroying the members in reverse would also
    // take down users before what they use.
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<DatabaseBackupStore> store;
    std::unique_ptr<BackupManager> manager;
    std::unique_ptr<SystemStatusService> status;
    std::unique_ptr<AutoBackupService> service;
    QuietNeighbours quiet;
};

// Adds a visible window to the services above, along with short ways to the page, its group
// headers and its message.
class SettingsScreenTest : public ShownWindowTest<SettingsServicesTest> {
protected:
    void TearDown() override
    {
        // The seams are shared by every settings screen, and tests put lambdas there that refer to
        // their own locals. They are emptied before the rest of the teardown, so nothing can call
        // into a test that has ended.
        SettingsScreen::seams() = {};
        ShownWindowTest<SettingsServicesTest>::TearDown();
    }
    // The page belongs to the window. A test that opens another deletes the first one, as lookups
    // by name search the whole window and could find the old page's widgets.
    SettingsScreen *openScreen(int width = 1000)
    {
        window()->resize(width, 760);
        auto *screen = new SettingsScreen(window());
        screen->setGeometry(0, 0, width, 760);
        screen->show();
        // Lets the pending events run, so the page is laid out for this width before a test looks
        // at it.
        flush();
        return screen;
    }
    // Finds the header of a group by its key, or null if the group is not on the page. Tests call
    // this again after a redraw instead of keeping the pointer, so they do not depend on the
    // widget outliving it.
    SettingsGroupHeader *header(const QString &key) const
    {
        auto *box = find<QWidget>(QStringLiteral("settingsGroup_") + key);
        return box ? box->findChild<SettingsGroupHeader *>(QStringLiteral("groupHeader")) : nullptr;
    }
    // Long enough for both moves of a header to end, and one clock step more.
    void settleHeaders() { clock().advance(SettingsGroupHeader::fillMs + 16); }
    QString snack() const
    {
        // The host belongs to the window and not to the page, so a message can outlast a deleted
        // screen. Tests that loop dismiss it between passes.
        SnackHost *host = SnackHost::of(window());
        // A host that shows nothing gives an empty text, so the words of an earlier message are
        // not taken for a new one.
        return host->isShowing() ? host->currentText() : QString();
    }
};

} // namespace

TEST_F(SettingsScreenTest, TwoColumnsOnlyAbove900Pixels)
{
    auto *screen = openScreen(1000);
    // 900 still gives one column and 901 gives two. The widths are taken in turn by one screen, so
    // changing over in both directions is covered as well.
    const std::vector<std::pair<int, bool>> widths = {{900, false}, {901, true}, {600, false}, {1400, true}};
    for (const auto &[width, twoColumns] : widths) {
        screen->resize(width, 700);
        flush();
        EXPECT_EQ(screen->isTwoColumn(), twoColumns) << width;
        // Beside the flag, the widget of that layout must be on the page; a flag that changed
        // without a rebuild would fail here.
        EXPECT_TRUE(
            find<QWidget>(twoColumns ? QStringLiteral("settingsTwoColumns") : QStringLiteral("settingsOneColumn")))
            << width;
    }
}

TEST_F(SettingsScreenTest, GroupsInOrderAndTheAdminGroupOnlyForAnAdmin)
{
    const QStringList always{"team", "visibility", "backup", "tools", "feedback", "app_settings", "updates"};
    // The seam reads this variable when it is called, so changing it later is enough to change the
    // role.
    bool admin = false;
    std::function<void()> rolesChanged;
    SettingsScreen::seams().isAdmin = [&] { return admin; };
    // Keeps the callback the screen registers, which lets the test announce a change of roles
    // itself.
    SettingsScreen::seams().followRoles = [&](QObject *, std::function<void()> onChange) { rolesChanged = onChange; };
    auto *screen = openScreen();
    EXPECT_EQ(screen->groupKeys(), always);
    admin = true;
    // Calling an empty std::function throws, so a screen that did not register has to stop the
    // test here.
    ASSERT_TRUE(rolesChanged);
    rolesChanged();
    flush();
    // The admin group goes in front and the others keep their order.
    EXPECT_EQ(screen->groupKeys(), QStringList{"admin"} + always);
}

TEST_F(SettingsScreenTest, GroupsStartClosedAndTheHeaderToggles)
{
    auto *screen = openScreen();
    // This button belongs to the content of the backup group, so finding it or not tells whether
    // that content is on the page.
    EXPECT_FALSE(find<QWidget>(QStringLiteral("syncNowButton")));
    screen->toggleGroup(QStringLiteral("backup"));
    flush();
    EXPECT_TRUE(find<QWidget>(QStringLiteral("syncNowButton")));
    screen->toggleGroup(QStringLiteral("backup"));
    flush();
    EXPECT_FALSE(screen->isGroupOpen(QStringLiteral("backup")));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("syncNowButton")));
}

TEST_F(SettingsScreenTest, ATappedHeaderMovesFromItsOldLookToTheNewOneWhileTheOthersRest)
{
    auto *screen = openScreen();
    // Clicks the header itself, so the way from the mouse to the toggle is tested too and not just
    // toggleGroup.
    QTest::mouseClick(header(QStringLiteral("backup")), Qt::LeftButton);
    flush();
    ASSERT_TRUE(header(QStringLiteral("backup")));
    EXPECT_TRUE(header(QStringLiteral("backup"))->isOpen());
    // The group is already open and its content is there, but the clock has not moved, so the
    // header must still have its closed look.
    EXPECT_EQ(header(QStringLiteral("backup"))->look(), SettingsGroupHeader::restLook(false));
    EXPECT_TRUE(header(QStringLiteral("backup"))->isMoving());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("syncNowButton")));
    // Opening one group redraws the page, and a header that did not change must not start a move
    // because of it.
    EXPECT_FALSE(header(QStringLiteral("updates"))->isMoving());

    clock().advance(SettingsGroupHeader::arrowMs / 2);
    const SettingsGroupHeader::Look mid = header(QStringLiteral("backup"))->look();
    EXPECT_GT(mid.fill, 0);
    EXPECT_LT(mid.fill, 1);
    // Another redraw meanwhile carries the move on instead of jumping to its end.
    screen->setSyncEnabled(false);
    flush();
    EXPECT_EQ(header(QStringLiteral("backup"))->look(), mid);
    EXPECT_TRUE(header(QStringLiteral("backup"))->isMoving());

    settleHeaders();
    EXPECT_EQ(header(QStringLiteral("backup"))->look(), SettingsGroupHeader::restLook(true));
    EXPECT_FALSE(header(QStringLiteral("backup"))->isMoving());
    EXPECT_EQ(header(QStringLiteral("updates"))->look(), SettingsGroupHeader::restLook(false));
}

// Each tap turns the group over, so the number of taps decides the end: 2 and 4 leave it closed, 3
// leaves it open. The gaps put later taps inside a move still under way, and a gap of 0 gives two
// taps at the same clock time.
TEST_F(SettingsScreenTest, QuickTogglesEndInTheStateOfTheLastTap)
{
    struct Case {
        int taps;
        int gapMs;
    };
    for (const Case c : {Case{2, 0}, Case{2, 60}, Case{3, 40}, Case{4, 120}}) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps " << c.gapMs << " ms apart");
        auto *screen = openScreen();
        for (int i = 0; i < c.taps; ++i) {
            // Time passes between taps only; the last one is followed by the full settling time
            // instead.
            if (i > 0)
                clock().advance(c.gapMs);
            screen->toggleGroup(QStringLiteral("backup"));
            flush();
        }
        // Whatever the taps left half done must have ended by now, so the look is compared with a
        // resting one.
        settleHeaders();
        const bool open = c.taps % 2 == 1;
        EXPECT_EQ(screen->isGroupOpen(QStringLiteral("backup")), open);
        EXPECT_EQ(header(QStringLiteral("backup"))->isOpen(), open);
        EXPECT_EQ(header(QStringLiteral("backup"))->look(), SettingsGroupHeader::restLook(open));
        EXPECT_EQ(find<QWidget>(QStringLiteral("syncNowButton")) != nullptr, open);
        // The next pass opens its own screen in the same window.
        delete screen;
        flush();
    }
}

TEST_F(SettingsScreenTest, TogglingAGroupFarDownKeepsItInView)
{
    // At 700 pixels the page has one column and so one scroll area to follow.
    auto *screen = openScreen(700);
    // Looked up on each use, because a toggle may leave another scroll area in place of the old
    // one.
    auto scrollBar = [&] { return find<QScrollArea>(QStringLiteral("settingsScroll"))->verticalScrollBar(); };
    // The page must be longer than its view; otherwise the offset would be 0 before and after and
    // prove nothing.
    ASSERT_GT(scrollBar()->maximum(), 0);
    scrollBar()->setValue(scrollBar()->maximum());
    const int offset = scrollBar()->value();
    screen->toggleGroup(QStringLiteral("updates"));
    flush();
    // Toggling must not throw the view back to the top: the offset after the redraw is the one
    // from before.
    EXPECT_EQ(scrollBar()->value(), offset);
    EXPECT_TRUE(screen->isGroupOpen(QStringLiteral("updates")));
}

TEST_F(SettingsScreenTest, CompaniesFigureCountsOnlyCompaniesNotArchived)
{
    addCompany(QStringLiteral("مؤسسة النور"));
    addCompany(QStringLiteral("مؤسسة الفجر"));
    // Archived, so three companies are stored and the figure says 2.
    addCompany(QStringLiteral("مؤسسة قديمة"), true);
    auto *screen = openScreen();
    EXPECT_EQ(screen->companiesFigure(), "2");
    auto *stat = find<QWidget>(QStringLiteral("companiesStat"));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->findChild<QLabel *>(QStringLiteral("value"))->text(), "2");

    // A company added while the page is open is counted the next time the page is built.
    addCompany(QStringLiteral("مؤسسة الشروق"));
    // Toggling is used here just to have the page built again; which group it is does not matter.
    screen->toggleGroup(QStringLiteral("backup"));
    flush();
    EXPECT_EQ(screen->companiesFigure(), "3");
    // Read from the new card, since the figure in the screen and the text on the page could
    // differ.
    stat = find<QWidget>(QStringLiteral("companiesStat"));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->findChild<QLabel *>(QStringLiteral("value"))->text(), "3");
}

TEST_F(SettingsScreenTest, NobodySignedInIsShownAsUserWithoutEmail)
{
    for (const auto &[language, name] : std::vector<std::pair<QString, QString>>{{"ar", "مستخدم"}, {"en", "User"}}) {
        // Set before the screen is made, so its first build is already in this language.
        useLanguage(language);
        auto *screen = openScreen();
        auto *header = find<QWidget>(QStringLiteral("profileHeader"));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->findChild<QLabel *>(QStringLiteral("name"))->text(), name);
        // With no address there is no email label at all, not an empty one.
        EXPECT_FALSE(header->findChild<QLabel *>(QStringLiteral("email")));
        // The glyph takes the place of the photo, as nobody is signed in to have one.
        EXPECT_TRUE(header->findChild<QLabel *>(QStringLiteral("personIcon")));
        delete screen;
        flush();
    }
}

TEST_F(SettingsScreenTest, SoundSwitchFollowsTheNotificationSwitch)
{
    auto *screen = openScreen();
    screen->toggleGroup(QStringLiteral("app_settings"));
    flush();
    // Finds the row anew each time and takes the switch out of it, because every change is
    // followed by a redraw.
    auto soundSwitch = [&] { return SettingsUi::switchOf(find<QWidget>(QStringLiteral("soundSwitch"))); };
    ASSERT_TRUE(soundSwitch());
    EXPECT_TRUE(soundSwitch()->isEnabled());
    screen->setNotificationsEnabled(false);
    flush();
    EXPECT_FALSE(soundSwitch()->isEnabled());
    // Turning notifications off only locks the sound switch. Its own value stays on, so turning
    // them back on restores what the person had chosen.
    EXPECT_TRUE(soundSwitch()->isChecked());
    screen->setNotificationsEnabled(true);
    flush();
    EXPECT_TRUE(soundSwitch()->isEnabled());
    EXPECT_TRUE(soundSwitch()->isChecked());
}

TEST_F(SettingsScreenTest, SyncNowIsOffWhileSyncIsOffAndSaysNothingSynced)
{
    auto *screen = openScreen();
    screen->toggleGroup(QStringLiteral("backup"));
    screen->setSyncEnabled(false);
    flush();
    auto *now = find<QPushButton>(QStringLiteral("syncNowButton"));
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->isEnabled());
    // Starts the sync directly, past the disabled button, to show that the action itself refuses
    // too when sync is off.
    finishTask(SettingsScreen::manualSync(screen));
    EXPECT_FALSE(screen->manualSyncRunning());
    // The message names the reason and does not claim a sync, and the screen is not left in its
    // running state.
    EXPECT_EQ(snack(), QStringLiteral("لم تتم المزامنة: المزامنة معطّلة"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("syncStat"))->findChild<QLabel *>(QStringLiteral("value"))->text(), "OFF");
}

TEST_F(SettingsScreenTest, UnpluggedScreensSayTheyAreNotAvailable)
{
    useLanguage(QStringLiteral("en"));
    auto *screen = openScreen();
    screen->toggleGroup(QStringLiteral("backup"));
    flush();
    auto *cloud = find<SettingsMenuTile>(QStringLiteral("cloudBackupRow"));
    ASSERT_TRUE(cloud);
    // Calls the row's tap handler directly, with no seam in place for the screen it would open.
    cloud->onTap();
    flush();
    EXPECT_EQ(snack(), "Not available yet");
    QWidget *opened = nullptr;
    // Set while the page is already open and followed by a tap without a flush, so the seam has to
    // be read at the tap and not when the page was built.
    SettingsScreen::seams().openCloudBackup = [&](QWidget *from) { opened = from; };
    cloud = find<SettingsMenuTile>(QStringLiteral("cloudBackupRow"));
    cloud->onTap();
    // The seam is handed the settings screen, which the opened page can use as its parent or
    // starting point.
    EXPECT_EQ(opened, screen);
}

TEST_F(SettingsScreenTest, AFailedRestoreRetriesTheSameFileWithoutAskingAgain)
{
    useLanguage(QStringLiteral("en"));
    auto *screen = openScreen();
    const QString path = home() + QStringLiteral("/broken.zip");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Plain text under a .zip name, so the restore fails on the content and not on a missing file.
    file.write("not an archive");
    file.close();

    // Starts at the point where a file has already been chosen and confirmed, so the first failure
    // needs no dialog.
    finishTask(SettingsScreen::restoreFrom(screen, path));
    flush();
    EXPECT_TRUE(snack().startsWith(QStringLiteral("Restore failed: "))) << snack().toStdString();
    auto *retry = find<QPushButton>(QStringLiteral("snackAction"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
    // The retry leaves new events in the log. Counting them tells its failure from the first one,
    // whose message reads the same.
    const QStringList before = eventMessages();
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return eventMessages().size() > before.size(); }, 30000));
    // The failed retry offers the action again, so the person can go on trying. The 30000 ms are
    // an upper limit for work done in real time.
    ASSERT_TRUE(waitUntil([&] { return find<QPushButton>(QStringLiteral("snackAction")) != nullptr; }, 30000));
    EXPECT_TRUE(snack().startsWith(QStringLiteral("Restore failed: ")));
}

// Picks one file when asked, as a person in the file dialog would.
class PickingOne final : public FilePicker {
public:
    QString path;
    // Answers before it returns, so the caller's callback runs inside its own call to pickFiles.
    void pickFiles(QWidget *, std::function<void(QStringList)> onPicked) override { onPicked({path}); }
};

// A person restores a file from the settings: the question names the file's date and what it holds
// against what is here now; "Cancel" changes nothing; "Restore" restores and keeps what was here.
TEST_F(SettingsScreenTest, RestoringAFileAsksFirstWithItsDateAndWhatItHolds)
{
    // The backup takes its date from this clock, which is how 2026-02-01 09:30 gets into the
    // question later.
    clock().setNow(QDateTime(QDate(2026, 2, 1), QTime(9, 30)));
    addCompany(QStringLiteral("مؤسسة فبراير"));
    const QString written = finishTask(manager->createBackup(QStringLiteral("guest")));
    const QString path = home() + QStringLiteral("/office_backup.zip");
    // The plain name holds no date, so the one in the question has to come from somewhere other
    // than the file's name.
    ASSERT_TRUE(QFile::rename(written, path));
    clock().setNow(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    // From here on three companies are stored against the one in the file, so the two counts in
    // the question cannot be mixed up.
    addCompany(QStringLiteral("مؤسسة مارس"));
    addCompany(QStringLiteral("مؤسسة أخرى"));

    PickingOne picker;
    picker.path = path;
    // A shared_ptr runs its deleter even when it holds a null pointer, so this takes the picker
    // back on every way out, including a failed ASSERT. Declared after the picker, it runs before
    // the picker is destroyed.
    const std::shared_ptr<void> uninstall(nullptr, [](void *) { FilePicker::setInstance(nullptr); });
    FilePicker::setInstance(&picker);
    auto *screen = openScreen();
    screen->toggleGroup(QStringLiteral("backup"));
    flush();
    // The question on screen; a closed one may linger until it is deleted.
    auto question = [this] {
        for (QLabel *label : window()->findChildren<QLabel *>(QStringLiteral("confirmDialogMessage")))
            if (label->isVisible())
                return label->text();
        return QString();
    };
    // The buttons need the same care as the text: pressing one in a closed dialog that still
    // exists would answer nothing.
    auto answerButton = [this](const char *name) -> QPushButton * {
        for (QPushButton *button : window()->findChildren<QPushButton *>(QString::fromLatin1(name)))
            if (button->isVisible())
                return button;
        return nullptr;
    };
    // Cancel comes first on purpose. The second pass then finds the same counts in its question,
    // which shows that the first answer changed nothing.
    for (const char *answer : {"confirmDialogCancel", "confirmDialogConfirm"}) {
        SCOPED_TRACE(answer);
        auto *restore = find<QPushButton>(QStringLiteral("restoreBackupButton"));
        ASSERT_TRUE(restore);
        restore->click();
        ASSERT_TRUE(waitUntil([&] { return !question().isEmpty(); }));
        const QString asked = question();
        // The date is expected behind U+2066, the mark that isolates left-to-right text; without
        // it the digits could be reordered inside the Arabic sentence.
        EXPECT_TRUE(
            asked.contains(QStringLiteral("تاريخ النسخة: ") + QChar(0x2066) + QStringLiteral("2026-02-01 09:30")))
            << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("في الملف: المؤسسات: 1، الحسابات: 0، المهام: 0")));
        EXPECT_TRUE(asked.contains(QStringLiteral("الموجود الآن: المؤسسات: 3، الحسابات: 0، المهام: 0")));
        EXPECT_EQ(db->getAllCompanies(true).size(), 3u) << "nothing replaced before the answer";
        saveShot(window(), QStringLiteral("settings_restore_question"));
        QPushButton *chosen = answerButton(answer);
        ASSERT_TRUE(chosen);
        chosen->click();
        // The next pass opens a question of its own, so this one must be off the screen first or
        // it would be read again.
        ASSERT_TRUE(waitUntil([&] { return question().isEmpty(); }));
    }
    // Replacing the records takes real time, hence the long limit; the message shown last is
    // printed if it runs out.
    ASSERT_TRUE(waitUntil([&] { return snack() == QStringLiteral("تمت الاستعادة بنجاح"); }, 30000))
        << snack().toStdString();
    // The restore replaces and does not merge: both March companies are gone and the one from
    // February is left.
    ASSERT_EQ(db->getAllCompanies(true).size(), 1u);
    EXPECT_EQ(db->getAllCompanies(true).front()->name, QStringLiteral("مؤسسة فبراير"));
    EXPECT_EQ(service->getAllBackups()[QStringLiteral("before_restore")].size(), 1u)
        << "what was here stays as a copy that undoes the restore";
}

TEST_F(SettingsScreenTest, HealthFigureWaitsForTheStatusAndThenScoresTheEvents)
{
    // Three failures in a row, the length that makes a category critical.
    for (int i = 0; i < 3; ++i)
        finishTask(status->addEvent(QStringLiteral("sync"), QStringLiteral("x"), QStringLiteral("auto"),
                                    QStringLiteral("error")));
    SystemStatusService::instance(); // the screen reads the installed context's log
    // Made here without openScreen, whose flush could let the events load before the waiting state
    // is checked.
    auto *screen = new SettingsScreen(window());
    screen->setGeometry(0, 0, 1000, 760);
    screen->show();
    // Reads the figure off the card itself and gives an empty text while the card is missing, so
    // it can be called at any time.
    const auto shown = [&] {
        auto *stat = find<QWidget>(QStringLiteral("healthStat"));
        auto *value = stat ? stat->findChild<QLabel *>(QStringLiteral("value")) : nullptr;
        return value ? value->text() : QString();
    };
    // While the log is still being read there is a placeholder, not a score of 100 that the events
    // would then take back.
    EXPECT_EQ(screen->healthFigure(), QStringLiteral("--"));
    ASSERT_TRUE(waitUntil([&] { return screen->statusLoaded(); }));
    flush();
    // O = 0, U = 100, S = 0, one critical category.
    EXPECT_EQ(screen->healthFigure(), QStringLiteral("13"));
    EXPECT_EQ(shown(), QStringLiteral("13")) << "the overview card shows the score once it is known";
}

// The shell makes a section before it places and sizes it: the page is built for the width it gets.
TEST_F(SettingsScreenTest, APageMadeBeforeItIsPlacedIsBuiltForItsWidth)
{
    for (const auto &[width, layout] : std::vector<std::pair<int, QString>>{
             {1000, QStringLiteral("settingsTwoColumns")}, {700, QStringLiteral("settingsOneColumn")}}) {
        SCOPED_TRACE(width);
        window()->resize(width, 760);
        // Made with no parent and no size, then placed. setParent hides a widget, so show must
        // come after it.
        auto *screen = new SettingsScreen;
        screen->setParent(window());
        screen->setGeometry(0, 0, width, 760);
        screen->show();
        flush();
        EXPECT_EQ(screen->isTwoColumn(), width > 900);
        // Exactly one layout may exist. A page built first for some default width and then again
        // for the real one could leave two.
        EXPECT_EQ(screen->findChildren<QWidget *>(layout).size(), 1);
        EXPECT_TRUE(find<QWidget>(QStringLiteral("healthStat")));
        // A later redraw must work on a page made this way as well.
        screen->toggleGroup(QStringLiteral("backup"));
        flush();
        EXPECT_TRUE(find<QWidget>(QStringLiteral("syncNowButton")));
        delete screen;
        flush();
    }
}

TEST_F(SettingsScreenTest, LooksInBothLanguagesBothThemesAndBothWidths)
{
    addCompany(QStringLiteral("مؤسسة النور"));
    for (const bool darkLook : {false, true}) {
        for (const QString language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            for (const int width : {1200, 700}) {
                // The look and the language are set before the screen opens, so no picture shows a
                // half changed page.
                useDarkLook(darkLook);
                useLanguage(language);
                auto *screen = openScreen(width);
                // These three groups are opened so that the picture shows their content as well as
                // the bars.
                for (const char *key : {"backup", "updates", "app_settings"})
                    screen->toggleGroup(QString::fromLatin1(key));
                flush();
                // Without this the headers would be caught in the middle of their opening move.
                settleHeaders();
                EXPECT_EQ(screen->isTwoColumn(), width > 900);
                saveShot(window(),
                         QStringLiteral("settings_%1_%2_%3").arg(language, darkLook ? "dark" : "light").arg(width));
                delete screen;
                flush();
            }
        }
    }
}

namespace {

// Plays nothing and counts the requests. The service owns the player, so the count lives in the
// test and is held here by reference; it has to outlive the service.
class CountingSound final : public AlertSoundPlayer {
public:
    explicit CountingSound(int &plays, QString error = {}) : _plays(plays), _error(std::move(error)) {}
    // Always says that nothing is playing, so no request can be taken for one made during an
    // earlier sound.
    bool isPlaying() const override { return false; }
    void stop() override {}
    QString play() override
    {
        // Counted even when an error follows, since the sound was asked for all the same.
        ++_plays;
        return _error;
    }

private:
    int &_plays;
    QString _error; // what a machine without an audio device says
};

} // namespace

TEST_F(SettingsScreenTest, TheSoundPlaysForTheTestRowAndWhenTurnedOnOnly)
{
    int plays = 0;
    NotificationService notifications(ctx(), std::make_unique<CountingSound>(plays));
    // Installed before the screen opens, so that its switches and the test row work on this
    // service.
    NotificationService::setInstance(&notifications);
    auto *screen = openScreen();
    struct Step {
        const char *name;
        std::function<void()> act;
        // The running total after the step, not what the step adds: turning the sound off leaves
        // it at 1 and turning it on makes it 2.
        int plays;
    };
    const std::vector<Step> steps = {
        {"test row", [&] { screen->sendTestNotification(); }, 1},
        {"sound off", [&] { screen->setSoundEnabled(false); }, 1},
        {"sound on", [&] { screen->setSoundEnabled(true); }, 2},
    };
    for (const auto &step : steps) {
        step.act();
        flush();
        EXPECT_EQ(plays, step.plays) << step.name;
    }
    // The switch on the screen has to reach the service and not just change its own look.
    EXPECT_TRUE(notifications.soundEnabled());
    // The service is a local of this test, so the installed pointer goes before it does.
    NotificationService::setInstance(nullptr);
}

// This desktop shows no system notifications: the test row says what it did (the sound, or nothing)
// and never that a notification was sent.
TEST_F(SettingsScreenTest, TheTestRowSaysWhatReallyHappened)
{
    struct Case {
        const char *name;
        QString language;
        bool notificationsOn;
        bool soundOn;
        // What the player answers. With "no audio output" the sound is still asked for once, and
        // the message then says that it did not play.
        QString playError;
        int plays;
        // The message depends first on whether notifications are on, then on whether the sound is,
        // and last on whether playing worked.
        QString said;
    };
    const std::vector<Case> cases = {
        {"sound played", "ar", true, true, {}, 1, "لا تظهر إشعارات النظام على هذا الجهاز — تم تشغيل صوت التنبيه فقط"},
        {"sound played, English",
         "en",
         true,
         true,
         {},
         1,
         "This device shows no system notifications — only the alert sound was played"},
        {"sound switched off", "ar", true, false, {}, 0, "لا تظهر إشعارات النظام على هذا الجهاز ولم يُشغَّل صوت التنبيه"},
        {"no audio device", "en", true, true, "no audio output", 1,
         "This device shows no system notifications and the alert sound did not play"},
        {"notifications off", "ar", false, true, {}, 0, "التنبيهات معطّلة — لم يُرسل إشعار تجريبي"},
        {"notifications off, English",
         "en",
         false,
         true,
         {},
         0,
         "Notifications are off — no test notification was sent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useLanguage(c.language);
        int plays = 0;
        NotificationService notifications(ctx(), std::make_unique<CountingSound>(plays, c.playError));
        // Both switches are set before the service is installed and the screen opens, so the page
        // starts in the state of the case.
        notifications.setNotificationsEnabled(c.notificationsOn);
        notifications.setSoundEnabled(c.soundOn);
        NotificationService::setInstance(&notifications);
        auto *screen = openScreen();
        screen->toggleGroup(QStringLiteral("app_settings"));
        flush();
        auto *row = find<SettingsMenuTile>(QStringLiteral("testNotificationRow"));
        ASSERT_TRUE(row);
        row->onTap();
        // The answer may come after the tap has returned. The previous message was dismissed, so
        // any text that appears belongs to this case.
        ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
        EXPECT_EQ(snack(), c.said);
        EXPECT_EQ(plays, c.plays);
        // Compared as a std::string, because comparing two char pointers would compare addresses.
        if (c.name == std::string("sound played"))
            saveShot(window(), QStringLiteral("settings_test_notification_ar_light"));
        // The screen goes while its service is still installed, and the service leaves its scope
        // only after the pointer to it has been cleared.
        delete screen;
        NotificationService::setInstance(nullptr);
        SnackHost::of(window())->dismissCurrent();
        flush();
    }
}

// At a narrow window the display chips wrap, so the column fits its view: nothing scrolls sideways
// and no figure or chip is cut off. Pictures in both languages, looks and widths.
TEST_F(SettingsScreenTest, ChipsWrapSoANarrowColumnCutsNothingOff)
{
    addCompany(QStringLiteral("مؤسسة النور"));
    SectionsVisibilityNotifier sections(ctx());
    sections.loadSettings();
    // The chips need this notifier, so it is installed for the whole test and taken back after the
    // last pass.
    SectionsVisibilityNotifier::setInstance(&sections);
    for (const bool darkLook : {false, true}) {
        for (const QString &language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            // The two narrow widths are where the chips must wrap; 1200 covers the layout with two
            // columns.
            for (const int width : {360, 480, 1200}) {
                SCOPED_TRACE(testing::Message()
                             << language.toStdString() << (darkLook ? " dark " : " light ") << width);
                useDarkLook(darkLook);
                useLanguage(language);
                auto *screen = openScreen(width);
                screen->toggleGroup(QStringLiteral("visibility"));
                flush();
                settleHeaders();
                // A layout can have more than one scroll area, so all of them are collected and
                // each is checked.
                const auto areas = findAll<QScrollArea>(QStringLiteral("settingsScroll"));
                // With an empty list the loop below would pass without checking anything.
                ASSERT_FALSE(areas.isEmpty());
                for (auto *area : areas)
                    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "the column is wider than its view";
                // Within its own view, left and right.
                const auto inView = [&](QWidget *w) {
                    for (auto *area : areas) {
                        if (!area->widget()->isAncestorOf(w))
                            continue;
                        // Brings the widget's place into the coordinates of the part that is
                        // visible, whatever the nesting between them.
                        const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
                        // QRect::right() is the last pixel inside, so it must stay below the
                        // width: x = 300 with a width of 60 ends at 359 and just fits a view of
                        // 360.
                        return r.left() >= 0 && r.right() < area->viewport()->width();
                    }
                    // A widget that lies in none of the scroll areas counts as not in view.
                    return false;
                };
                for (const char *stat : {"companiesStat", "syncStat", "healthStat"}) {
                    auto *w = find<QWidget>(QString::fromLatin1(stat));
                    ASSERT_TRUE(w) << stat;
                    EXPECT_TRUE(inView(w)) << stat;
                }
                const auto chips =
                    window()->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^sectionChip_")));
                // Guards the loop that follows: if the chips were missing or named otherwise, it
                // would have nothing to check.
                EXPECT_EQ(chips.size(), 5);
                for (auto *chip : chips)
                    EXPECT_TRUE(chip->isVisible() && inView(chip)) << chip->objectName().toStdString();
                saveShot(
                    window(),
                    QStringLiteral("settings_chips_%1_%2_%3").arg(language, darkLook ? "dark" : "light").arg(width));
                // Only one screen at a time may stay in the window, or the next pass would measure
                // the widgets of this one too.
                delete screen;
                flush();
            }
        }
    }
    SectionsVisibilityNotifier::setInstance(nullptr);
}

// A language switch while the screen is open redraws it in the new language, also when the toolkit
// loads no translation of its own (no LanguageChange event reaches the screen then).
TEST_F(SettingsScreenTest, TextsFollowALanguageSwitchWhileOpen)
{
    auto *screen = openScreen();
    screen->toggleGroup(QStringLiteral("backup"));
    flush();
    // Looks the button up on each call, since the switch of language redraws the page; a missing
    // button gives an empty text and fails the check.
    const auto text = [&](const char *name) {
        auto *w = find<QAbstractButton>(QString::fromLatin1(name));
        return w ? w->text() : QString();
    };
    EXPECT_TRUE(text("syncNowButton").contains(QStringLiteral("مزامنة الآن")));
    // Goes to English and back again, so the way into Arabic is tested on an open page and not
    // just at the start.
    const struct {
        QString language;
        QString syncNow, version;
    } steps[] = {{"en", "Sync now", "Version: "}, {"ar", "مزامنة الآن", "الإصدار: "}};
    for (const auto &step : steps) {
        useLanguage(step.language);
        flush();
        EXPECT_TRUE(text("syncNowButton").contains(step.syncNow)) << step.language.toStdString();
        EXPECT_TRUE(find<QLabel>(QStringLiteral("versionLine"))->text().startsWith(step.version));
        EXPECT_TRUE(screen->isGroupOpen(QStringLiteral("backup"))) << "the open groups stay open";
        // Every group's title is in the language chosen: no Arabic letter in an English title.
        static const QRegularExpression arabic(QStringLiteral("[\\x{0600}-\\x{06FF}]"));
        // Only the English pass can be checked like this, because an Arabic title is expected to
        // hold these letters.
        if (step.language == QLatin1String("en"))
            for (auto *head : window()->findChildren<SettingsGroupHeader *>(QStringLiteral("groupHeader")))
                EXPECT_FALSE(head->accessibleName().contains(arabic)) << head->accessibleName().toStdString();
    }
}

// The settings show the one version the build set, before the installed version is read and after.
TEST_F(SettingsScreenTest, ShowsTheVersionTheBuildSet)
{
    // Arabic is the language the page starts in here, so the expected line has the Arabic label
    // before the version.
    const QString said = QStringLiteral("الإصدار: ") + QStringLiteral(ORLUMO_PROJECT_VERSION);
    auto *before = openScreen();
    EXPECT_EQ(find<QLabel>(QStringLiteral("versionLine"))->text(), said);
    // Removed so that the second lookup of the version line cannot find this screen's label.
    delete before;
    flush();

    UpdateServiceSetup setup;
    setup.status = status.get();
    setup.backups = manager.get();
    UpdateService updates(ctx(), setup);
    UpdateService::setInstance(&updates);
    // The same line is expected again now that an update service is installed.
    openScreen();
    flush();
    EXPECT_EQ(find<QLabel>(QStringLiteral("versionLine"))->text(), said);
    UpdateService::setInstance(nullptr);
}

// "Check for Updates" with no update server set: a failed check, said in red and logged as an error
// that the health score counts; never "You are using the latest version".
TEST_F(SettingsScreenTest, ACheckThatCannotReachTheFeedIsAFailure)
{
    // Shares the fixture's log and backups, so what the service records can be read back through
    // status.
    UpdateServiceSetup setup;
    setup.status = status.get();
    setup.backups = manager.get();
    UpdateService updates(ctx(), setup);
    UpdateService::setInstance(&updates);
    for (const auto &[language, said] : std::vector<std::pair<QString, QString>>{
             {"ar", QStringLiteral("خطأ في فحص التحديثات: لم يُضبط خادم التحديثات")},
             {"en", QStringLiteral("Error while checking updates: no update server is set")}}) {
        SCOPED_TRACE(language.toStdString());
        useLanguage(language);
        auto *screen = openScreen();
        finishTask(SettingsScreen::checkForUpdates(screen));
        flush();
        EXPECT_EQ(snack(), said);
        // A failed check must not leave an update on offer.
        EXPECT_FALSE(screen->pendingUpdate());
        // The next pass must find its own message and not the one from this language.
        SnackHost::of(window())->dismissCurrent();
        delete screen;
        flush();
    }
    // The newest event comes first, so front() is the failure of the last check.
    const auto events = finishTask(status->loadRecentEvents(8));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().category, "update");
    EXPECT_EQ(events.front().level, "error");
    // The last check ran with an English page and its event is still in Arabic: the log does not
    // follow the language of the screen.
    EXPECT_EQ(events.front().message, QStringLiteral("فشل فحص التحديثات: لم يُضبط خادم التحديثات"));
    EXPECT_FALSE(eventMessages().contains(QStringLiteral("لا يوجد تحديث جديد")));

    // Two checks, each a "checking" event and a failure: O = U = 50, S = 100, so 62.5 rounds to 63.
    auto *screen = openScreen();
    ASSERT_TRUE(waitUntil([&] { return screen->statusLoaded(); }));
    // No category is critical here. There are two failures, fewer than the three that are needed,
    // and a checking event lies between them, so nothing is taken off the 62.5.
    EXPECT_EQ(screen->healthFigure(), QStringLiteral("63"));
    UpdateService::setInstance(nullptr);
}

// "Sync now" against a server that takes the request and never answers: while the press waits, a cancel
// button beside it ends the sync at once, said as cancelled, and the card is as before.
TEST_F(SettingsScreenTest, SyncNowAgainstASilentServerCanBeCancelledWhileItWaits)
{
    MisbehavingServer silent(MisbehavingServer::Mode::Silent);
    AuthService auth(ctx());
    AuthService::setInstance(&auth);
    User user;
    user.id = QStringLiteral("u1");
    user.email = QStringLiteral("sara@office.sa");
    user.name = QStringLiteral("سارة");
    // Somebody has to be signed in, since without a user there would be nothing to sync and no
    // request to cancel.
    auth.setAuthState(user);
    auto world = std::make_unique<SyncWorld>(ctx(), silent.url(), auth);
    // This is a store of its own for the signed-in user, apart from the fixture's guest store.
    finishTask(world->db->initialize(QStringLiteral("u1")));
    AlwaysOnline online;
    // Says the machine is online, so the sync goes on to the server whatever network the test runs
    // on.
    SettingsScreen::seams().connectivity = &online;
    // On the test clock the limits of the sync cannot run out while the test waits in real time,
    // so only the cancel can end it.
    SettingsScreen::seams().clock = &clock();
    for (const auto &[language, cancelled] : std::vector<std::pair<QString, QString>>{
             {"ar", QStringLiteral("أُلغيت المزامنة")}, {"en", QStringLiteral("Sync cancelled")}}) {
        SCOPED_TRACE(language.toStdString());
        useLanguage(language);
        // The server keeps its list over both passes, so requests are counted from here.
        const qsizetype before = silent.seen().size();
        auto *screen = openScreen();
        screen->toggleGroup(QStringLiteral("backup"));
        flush();
        EXPECT_FALSE(find<QWidget>(QStringLiteral("syncCancelButton"))) << "only while a manual sync waits";
        QTest::mouseClick(find<QPushButton>(QStringLiteral("syncNowButton")), Qt::LeftButton);
        // The button reports nothing about the network. The request arriving is what proves that
        // the sync now waits for an answer.
        ASSERT_TRUE(waitUntil([&] { return silent.seen().size() == before + 1; })) << snack().toStdString();
        flush();
        ASSERT_TRUE(screen->manualSyncRunning());
        auto *cancel = find<QPushButton>(QStringLiteral("syncCancelButton"));
        ASSERT_TRUE(cancel);
        EXPECT_TRUE(cancel->isEnabled());
        // A second press is not possible while the first one waits.
        EXPECT_FALSE(find<QPushButton>(QStringLiteral("syncNowButton"))->isEnabled());
        saveShot(window(), QStringLiteral("settings_sync_cancel_") + language);
        // Some time passes on the clock, so the cancel comes in the middle of a wait and not at
        // its very start.
        clock().advance(5'000);
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !screen->manualSyncRunning(); }));
        flush();
        EXPECT_EQ(snack(), cancelled);
        // Cancelling must end the sync underneath as well, not only the waiting of the page.
        EXPECT_FALSE(world->autoSync->isSyncing());
        EXPECT_TRUE(world->autoSync->lastSyncCancelled());
        EXPECT_FALSE(find<QWidget>(QStringLiteral("syncCancelButton")));
        EXPECT_TRUE(find<QPushButton>(QStringLiteral("syncNowButton"))->isEnabled());
        // No retry and no next step of the sync may follow the cancel.
        EXPECT_EQ(silent.seen().size(), before + 1) << "nothing more was sent after the cancel";
        SnackHost::of(window())->dismissCurrent();
        delete screen;
        flush();
    }
    // The cancel is also written to the log, in Arabic like the other events.
    EXPECT_TRUE(eventMessages().contains(QStringLiteral("أُلغيت المزامنة اليدوية")));
    // The world was given auth by reference and goes first; after that the installed pointer is
    // cleared while auth still exists.
    world.reset();
    AuthService::setInstance(nullptr);
}

// "Check for Updates" reads the feed twice (the scheduled check, then its own read): against a server
// that never answers, the person waited both limits, and the message says that wait, not one limit.
TEST_F(SettingsScreenTest, ACheckAgainstASilentServerSaysTheWaitThePersonHad)
{
    MisbehavingServer silent(MisbehavingServer::Mode::Silent);
    // The address of the server is read from the settings, so writing it here is enough to send
    // the check to the silent server.
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), silent.url().toString());
    UpdateServiceSetup setup;
    setup.status = status.get();
    setup.backups = manager.get();
    UpdateService updates(ctx(), setup);
    UpdateService::setInstance(&updates);
    auto *screen = openScreen();
    const qint64 startMs = clock().nowMs();
    // Started without waiting for its end, as the time the check needs to run into its limits has
    // to be advanced below.
    auto check = startTask(SettingsScreen::checkForUpdates(screen));
    // Each pass gives the sockets 5 ms of real time and then moves the clock by 500 ms. A hundred
    // passes make at most 50 seconds on the clock, so a check that does not end cannot hold up the
    // test.
    for (int i = 0; i < 100 && !check.done(); ++i) {
        waitUntil([&] { return check.done(); }, 5);
        clock().advance(500);
    }
    ASSERT_TRUE(check.done());
    flush();
    // Measured on the test clock, the same one the limits run on.
    const qint64 waited = clock().nowMs() - startMs;
    EXPECT_GE(waited, 2 * UpdateService::kFeedLimitMs);
    // One request for each of the two reads, so the wait really was made of two limits.
    EXPECT_EQ(silent.seen().size(), 2);
    const QString prefix = QStringLiteral("خطأ في فحص التحديثات: تعذر الوصول إلى خادم التحديثات: ");
    QStringList fitting; // the whole seconds the wait may round to
    // The clock moves in steps of 500 ms, so the exact second is not known in advance. If both
    // limits made 20 seconds and 21000 ms were waited, 20 and 21 would be accepted but not 22, as
    // 22000 is more than 21500.
    for (qint64 seconds = 2 * UpdateService::kFeedLimitMs / 1000; seconds * 1000 <= waited + 500; ++seconds)
        fitting << prefix + serverNoAnswerWaitedText(seconds * 1000);
    EXPECT_TRUE(fitting.contains(snack())) << snack().toStdString();
    // Rules out the text for a single limit, which is about half of what the person waited.
    EXPECT_NE(snack(), prefix + serverNoAnswerWithinText(UpdateService::kFeedLimitMs));
    UpdateService::setInstance(nullptr);
}

// "Check for Updates" against a feed that is garbage, a 500 page, or a server that never answers: said as a
// failed check in the person's language, never an English parser's words nor "the latest version", and
// the check row is given back once the limits have passed on the clock.
TEST_F(SettingsScreenTest, ABadFeedIsSaidInThePersonsLanguage)
{
    UpdateServiceSetup setup;
    setup.status = status.get();
    setup.backups = manager.get();
    UpdateService updates(ctx(), setup);
    UpdateService::setInstance(&updates);
    HostileServer hostile;
    MisbehavingServer silent(MisbehavingServer::Mode::Silent);
    struct Case {
        const char *name;
        std::optional<HostileAnswer> answer; // none: the silent server
        // How the message must begin. The text for the silent server goes on with the time waited,
        // which is not fixed, so only the start is compared.
        QString arabic, english;
    };
    // The helper builds a JSON answer, so the content type is put right on the next line.
    HostileAnswer page = HostileAnswer::json("<html><title>500 Internal Server Error</title></html>", 500);
    page.contentType = "text/html";
    const Case cases[] = {
        {"garbage", HostileAnswer::json(MisbehavingServer::kGarbage),
         QStringLiteral("خطأ في فحص التحديثات: تعذرت قراءة ملف التحديثات"),
         QStringLiteral("Error while checking updates: the update feed could not be read")},
        {"a 500 page", page, QStringLiteral("خطأ في فحص التحديثات: ردّ خادم التحديثات بالرمز 500"),
         QStringLiteral("Error while checking updates: the update server answered with status 500")},
        {"silent", std::nullopt, QStringLiteral("خطأ في فحص التحديثات: تعذر الوصول إلى خادم التحديثات: "),
         QStringLiteral("Error while checking updates: the update server could not be reached: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) {
            // Put on the path of the feed itself; the base address in the settings leads the check
            // to it.
            hostile.answer(QString::fromLatin1(UpdateService::kFeedPath), *c.answer);
            settings().setString(ApiService::serverBaseUrlKey, hostile.url().toString());
        } else {
            settings().setString(ApiService::serverBaseUrlKey, silent.url().toString());
        }
        for (const bool english : {false, true}) {
            useLanguage(english ? QStringLiteral("en") : QStringLiteral("ar"));
            auto *screen = openScreen();
            auto checking = startTask(SettingsScreen::checkForUpdates(screen));
            // The clock has to be moved for the silent server to run into its limits. The other
            // two cases can end as soon as their answer is read.
            for (int i = 0; i < 100 && !checking.done(); ++i) {
                waitUntil([&] { return checking.done(); }, 10);
                clock().advance(1000);
            }
            ASSERT_TRUE(checking.done()) << "the check never ended";
            flush();
            EXPECT_TRUE(snack().startsWith(english ? c.english : c.arabic)) << snack().toStdString();
            // Neither a parser's own words nor the body of the page may get into the message.
            EXPECT_FALSE(snack().contains(QStringLiteral("JSON"))) << snack().toStdString();
            EXPECT_FALSE(snack().contains(QStringLiteral("<html")));
            // Clears every message, waiting ones too, so that the next pass reads only its own.
            SnackHost::of(window())->clearAll();
            delete screen;
            flush();
        }
    }
    UpdateService::setInstance(nullptr);
}

// An update the maker's signature does not vouch for: the page says what is offered, by whom, and that
// it is not signed; installing asks first, and nothing is fetched or run unless the person confirms.
TEST_F(SettingsScreenTest, AnUnsignedUpdateRunsOnlyOnAnExplicitChoice)
{
    // Takes the place of starting programs and ending the application. It notes what would be
    // started, which is the proof that an install got that far.
    struct RecordingProcess final : UpdateProcess {
        QStringList started;
        bool startDetached(const QString &program, const QStringList &, const QString &) override
        {
            started << program;
            return false; // nothing ends this process
        }
        QCoro::Task<int> runAndWait(QString) override { co_return -1; }
        void exitApplication(int) override {}
    } process;
    HostileServer server;
    // A small but real archive, so the install can unpack what it downloads.
    ZipWriter zip;
    zip.add(QStringLiteral("orlumo"), "#!/bin/sh\n", QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    const QByteArray package = zip.finish();
    HostileAnswer served = HostileAnswer::json(package);
    served.contentType = "application/zip";
    server.answer(QStringLiteral("/p.zip"), served);
    // The digest is taken from the very bytes the server hands out, so the download passes that
    // check; what is left is the "unsigned" mark the test is about.
    const QJsonObject record{
        {"version", "1.1.0"},
        {"version_code", 999999},
        {"download_url", server.url().toString() + QStringLiteral("/p.zip")},
        {"installer_type", "zip"},
        {"sha256", QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())},
        {"signature", ""},
        {"manual_install_required", true},
        {"signature_check", "unsigned"},
        {"offered_by", "office.example:8443"}};
    // Stored before the service and the screen exist, so the update is found as one left from an
    // earlier run.
    settings().setString(QStringLiteral("pending_update_info"),
                         QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    // The program is said to live in a temporary directory, so an install has a place of its own
    // to work in.
    QTemporaryDir program;
    UpdateServiceSetup setup;
    setup.status = status.get();
    setup.backups = manager.get();
    setup.process = &process;
    setup.executablePath = program.filePath(QStringLiteral("orlumo"));
    // Fixes the platform's way of installing, so the test does not depend on where it runs.
    setup.windows = false;
    UpdateService updates(ctx(), setup);
    UpdateService::setInstance(&updates);
    useLanguage(QStringLiteral("en"));
    auto *screen = openScreen();
    // The stored record is picked up after the screen has opened, so the page has to be waited for
    // before its update group is read.
    ASSERT_TRUE(waitUntil([&] { return screen->pendingUpdate().has_value(); }));
    screen->toggleGroup(QStringLiteral("updates"));
    flush();
    auto *warning = find<QLabel>(QStringLiteral("manualInstallWarning"));
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->text().contains(QStringLiteral("not signed by the program's maker")))
        << warning->text().toStdString();
    EXPECT_TRUE(warning->text().contains(QStringLiteral("office.example:8443")));
    saveShot(window(), QStringLiteral("settings_unsigned_update_en"));

    find<QPushButton>(QStringLiteral("installUpdateButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("confirmDialog")) != nullptr; }));
    // The question repeats who offers the update, at the moment the person decides.
    EXPECT_TRUE(
        find<QLabel>(QStringLiteral("confirmDialogMessage"))->text().contains(QStringLiteral("office.example")));
    saveShot(window(), QStringLiteral("settings_unsigned_update_question_en"));
    find<QPushButton>(QStringLiteral("confirmDialogCancel"))->click();
    flush();
    // The server counts the requests for this path, so even a download begun ahead of the answer
    // would show.
    EXPECT_EQ(server.requests(QStringLiteral("/p.zip")), 0) << "nothing fetched without the person's choice";
    EXPECT_TRUE(process.started.isEmpty());
    // These changes are for the picture alone and are undone before the second try; each one
    // redraws the page, and the install button is looked up again after them.
    useLanguage(QStringLiteral("ar"));
    useDarkLook(true);
    flush();
    saveShot(window(), QStringLiteral("settings_unsigned_update_ar_dark"));
    useLanguage(QStringLiteral("en"));
    useDarkLook(false);
    flush();

    find<QPushButton>(QStringLiteral("installUpdateButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return find<QPushButton>(QStringLiteral("confirmDialogConfirm")) != nullptr; }));
    find<QPushButton>(QStringLiteral("confirmDialogConfirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return !process.started.isEmpty(); }, 30000));
    // One confirmation leads to exactly one download.
    EXPECT_EQ(server.requests(QStringLiteral("/p.zip")), 1);
    // The start was answered with false, so the install has to come to an end by itself. It is
    // waited for because updates is a local and must not be destroyed while a task still uses it.
    ASSERT_TRUE(waitUntil([&] { return !updates.isInstalling(); }));
    flush();
    UpdateService::setInstance(nullptr);
}

// The theme row of the application settings at a small and a large window, in both languages and looks:
// its label and every look's name show whole, closed and in the open list.
TEST_F(SettingsScreenTest, TheThemeRowShowsItsTextsWhole)
{
    ApplicationFont font;
    ThemeProvider theme(ctx());
    ThemeProvider::setInstance(&theme);
    // Its destructor takes the provider back on every way out, including a failed ASSERT. Declared
    // after theme, it runs before theme is destroyed.
    struct Uninstall {
        ~Uninstall() { ThemeProvider::setInstance(nullptr); }
    } uninstall;
    for (const bool darkLook : {false, true}) {
        for (const QString &language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            for (const QSize size : {QSize(1000, 700), QSize(1920, 1080)}) {
                const QString name =
                    QStringLiteral("%1_%2_%3").arg(language, darkLook ? "dark" : "light").arg(size.width());
                SCOPED_TRACE(name.toStdString());
                useDarkLook(darkLook);
                useLanguage(language);
                // The provider is set to match the look, so the selector starts with the entry
                // that belongs to the picture.
                darkLook ? theme.setDarkMode() : theme.setLightMode();
                window()->resize(size);
                auto *screen = new SettingsScreen(window());
                // Fills the window at both sizes, so the row is checked in the place it really
                // gets.
                screen->setGeometry(window()->rect());
                screen->show();
                screen->toggleGroup(QStringLiteral("app_settings"));
                flush();
                settleHeaders();
                auto *selector = find<ThemeModeSelector>(QStringLiteral("themeModeSelector"));
                ASSERT_TRUE(selector);
                // The row may lie below the visible part. Only the area that holds the selector is
                // scrolled, which matters when there are two columns.
                for (auto *area : findAll<QScrollArea>(QStringLiteral("settingsScroll")))
                    if (area->isAncestorOf(selector))
                        area->ensureWidgetVisible(selector, 0, 200);
                flush();
                for (int i = 0; i < selector->count(); ++i) {
                    // Each name is made the current one in turn, so the closed box is checked with
                    // all of them and not just with the shortest.
                    selector->setCurrentIndex(i);
                    EXPECT_EQ(layoutFaults(selector->parentWidget()), QStringList())
                        << selector->currentText().toStdString();
                }
                // The loop ends on the last entry, so the one for this look is put back for the
                // pictures: 1 for dark and 0 for light.
                selector->setCurrentIndex(darkLook ? 1 : 0);
                saveShot(window(), QStringLiteral("theme_selector_") + name);
                selector->showPopup();
                flush();
                QAbstractItemView *list = selector->view();
                // The size hint of the column is the width its entries ask for; a narrower view
                // would cut a name.
                EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0)) << "the open list cuts a name short";
                // The open list has a window of its own, so a picture of the main window would not
                // show it.
                saveShot(list->window(), QStringLiteral("theme_selector_list_") + name);
                // Closed before the screen is deleted, so the popup does not stay open over the
                // next pass.
                selector->hidePopup();
                delete screen;
                flush();
            }
        }
    }
}
