/*
 * Draws the settings page from state kept in its members and builds it whole again when that state
 * changes. redraw() takes the old content away, calls buildSections() and the card builders, and
 * lays the result out in one or two columns; a figure, the version line and the sync controls are
 * instead changed where they stand. A tap runs either a setter, which updates a member and
 * redraws, or a coroutine flow for sync, backup, restore, update or logout. The flows are static
 * and hold the page through a QPointer, because it may be gone after a co_await, and they check it
 * before they use it again. Manual sync, local backup and logout are handed as callbacks to
 * runManualSync(), runLocalBackup() and runLogout(), whose outcome is then told in a message.
 */
#include "screens/settings/settings_screen.h"

#include "state/restore_question.h"

#include "generated/app_localizations.h"
#include "screens/backup/auto_backup_manager_screen.h"
#include "screens/companies/archive_screen.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/statistics_screen.h"
#include "screens/sync/sync_clashes_screen.h"
#include "services/app/file_opener.h"
#include "services/app/language_service.h"
#include "services/app/neighbours.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/app/theme_provider.h"
#include "services/assistant/ai_service.h"
#include "services/auth/auth_service.h"
#include "services/backup/auto_backup_service.h"
#include "services/backup/auto_backup_service_interface.h"
#include "services/backup/backup_manager.h"
#include "services/backup/sync_backup_service.h"
#include "services/notifications/local_notification_service.h"
#include "services/notifications/local_notification_service_interface.h"
#include "services/notifications/notification_service.h"
#include "services/records/database_service.h"
#include "services/records/database_service_interface.h"
#include "services/status/system_status_service.h"
#include "services/status/system_status_service_interface.h"
#include "services/sync/auto_sync_service.h"
#include "services/sync/auto_sync_service_interface.h"
#include "services/sync/sync_clash_list.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/system_connectivity.h"
#include "services/team/workspace_service_interface.h"
#include "services/update/update_service.h"
#include "services/update/update_service_interface.h"
#include "state/settings_actions.h"
#include "state/settings_health.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/http_client.h"
#include "utils/text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/file_picker.h"
#include "widgets/language_selector.h"
#include "widgets/modal_overlay.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/save_file_dialog.h"
#include "widgets/settings/sections_visibility_card.h"
#include "widgets/settings/settings_group_header.h"
#include "widgets/settings/settings_ui.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/theme_mode_selector.h"

#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orlumo {

namespace {

const QColor kGreen(0x4C, 0xAF, 0x50);
// toast() compares its colour with this one to decide whether a message is an error, so a failure
// has to be given exactly this colour.
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kTeal(0x00, 0x96, 0x88);
const QColor kBlueGrey(0x60, 0x7D, 0x8B);
const QColor kBlue(0x1E, 0x6F, 0xD9);
const QColor kPurple(0x7E, 0x57, 0xC2);

// Goes by the locale's name, while SettingsScreen::english() asks isEnglish(). The two are not
// plain opposites: for a third language both can be false, a case that manualSync() handles.
bool arabicLocale()
{
    return AppLocalizations::current().localeName().startsWith(QLatin1String("ar"));
}

// A progress ring over the window that the user cannot dismiss.
class BusyOverlay final : public ModalOverlay {
public:
    explicit BusyOverlay(QWidget *anyWidgetInWindow) : ModalOverlay(anyWidgetInWindow)
    {
        setObjectName(QStringLiteral("settingsBusy"));
        auto *panel = new QWidget(this);
        auto *row = new QHBoxLayout(panel);
        row->addWidget(new ProgressRing(36, panel), 0, Qt::AlignCenter);
        setPanel(panel);
    }

protected:
    // The flows take the overlay down with close(). With dismiss() emptied that is their duty on
    // each way out, or the window stays covered.
    void dismiss() override {}
    // Centres a fixed square in the area. For an area of 800 by 600 at the origin center() is
    // (399, 299), so the panel starts at (351, 251).
    void layoutPanel(const QRect &area) override
    {
        const QSize size(96, 96);
        panel()->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
};

void notAvailable(QWidget *from)
{
    SnackOptions options;
    options.background = kOrange;
    showSnackMessage(
        from, AppLocalizations::current().tr(QStringLiteral("غير متاح حالياً"), QStringLiteral("Not available yet")),
        false, options);
}

// A seam that was not set is an expected state: the tap is answered with a message instead of with
// nothing. The widget is passed on so that the opener knows from which window it was called.
void openOrSay(const std::function<void(QWidget *)> &open, QWidget *from)
{
    if (open)
        open(from);
    else
        notAvailable(from);
}

// The backup-file card's two buttons: side by side above 520 pixels inside the card.
class TwoButtons final : public QWidget {
public:
    // Adding the buttons to the layout makes this widget their parent, so the caller may create
    // them without one.
    TwoButtons(QPushButton *first, QPushButton *second, QWidget *parent = nullptr) : QWidget(parent)
    {
        _layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->addWidget(first, 1);
        _layout->addWidget(second, 1);
    }
    // Asks the layout and not the width, so it tells how the buttons stand now.
    bool sideBySide() const { return _layout->direction() != QBoxLayout::TopToBottom; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // At a width of 520 the buttons are stacked, at 521 they stand side by side. In a
        // right-to-left interface Qt mirrors the horizontal order by itself, so LeftToRight serves
        // both languages.
        _layout->setDirection(event->size().width() > 520 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }

private:
    QBoxLayout *_layout;
};

// The line under the sync switch; follows the queue and the full sync by itself.
class QueueLine final : public QWidget {
public:
    explicit QueueLine(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("syncQueueLine"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        _text = new TextLabel(this);
        _text->setObjectName(QStringLiteral("text"));
        _hint = new TextLabel(this);
        _hint->setObjectName(QStringLiteral("hint"));
        _hint->setStyleSheet(QStringLiteral("color:gray;font-size:11px;"));
        column->addWidget(_text);
        column->addWidget(_hint);
        // Either service may be missing, and then its signals are simply not followed. The line is
        // the context of the connections, so they end when a rebuild of the page deletes it.
        if (auto *queue = SyncQueueService::instance())
            connect(queue, &SyncQueueService::pendingItemsCountChanged, this, [this] { refresh(); });
        if (auto *sync = AutoSyncService::instance())
            connect(sync, &AutoSyncService::isSyncingChanged, this, [this] { refresh(); });
        if (auto *sync = AutoSyncService::instance())
            connect(sync, &AutoSyncService::recordsArrivedChanged, this, [this] { refresh(); });
        if (auto *sync = AutoSyncService::instance())
            connect(sync, &AutoSyncService::lastSyncErrorChanged, this, [this] { refresh(); });
        refresh();
    }

private:
    // Reads the whole state afresh on each signal instead of taking a value from it, so the order
    // in which the queue and the sync report their changes does not matter.
    void refresh()
    {
        const auto *queue = SyncQueueService::instance();
        const auto *sync = AutoSyncService::instance();
        // A missing service counts as an empty queue, no running sync, no arrived records and no
        // error.
        const auto line =
            syncQueueLine(queue ? queue->pendingItemsCount() : 0, sync && sync->isSyncing(), arabicLocale(),
                          sync ? sync->recordsArrived() : 0, sync ? sync->lastSyncError() : std::nullopt);
        // No value means there is nothing to say, and the whole widget is hidden with its hint.
        // The labels keep their last text meanwhile and get a new one in the same call that shows
        // the line again.
        setVisible(line.has_value());
        if (!line)
            return;
        // Uploading is tested before failed: while an upload runs the cloud is shown even if a
        // failure is reported as well. The round arrow is left for the remaining states.
        const QString mark = line->uploading ? QStringLiteral("☁ ")
                             : line->failed  ? QStringLiteral("⚠ ")
                                             : QStringLiteral("⟳ ");
        _text->setText(mark + line->text);
        _hint->setText(line->hint);
        _hint->setVisible(!line->hint.isEmpty());
    }
    TextLabel *_text;
    TextLabel *_hint;
};

// Names a card and keeps its look, which is tied to the name.
void rename(QFrame *card, const QString &name, bool dark)
{
    card->setObjectName(name);
    card->setStyleSheet(SettingsUi::tileDecoration(dark, name));
}

// Made without a parent, the button has to be put into a layout that gives it one. The text
// follows Qt's mnemonic rule: a literal ampersand has to be doubled.
QPushButton *button(const QString &name, const QString &text, QWidget *parent = nullptr)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    return b;
}

} // namespace

// One set of hooks for the whole process, created at the first call. Unset hooks have a fallback:
// an opener gives a message, isAdmin leaves the admin group out, the clock and the connectivity
// come from the application and the system. followRoles is read in the constructor, so it has to
// be set before a page is made.
SettingsScreen::Seams &SettingsScreen::seams()
{
    static Seams s;
    return s;
}

// Copies the saved switches into members, from which the builders draw without asking the services
// again. Where a service is missing the member keeps its initial value.
SettingsScreen::SettingsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsScreen"));
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    // A first guess, as the widget has not been sized by its host yet; redraw() works it out
    // again.
    _twoColumn = width() > 900;

    if (auto *notifications = NotificationService::instance()) {
        // Loaded before the two getters are asked, so that they answer with the stored switches.
        notifications->loadSettings();
        _notificationsOn = notifications->notificationsEnabled();
        _soundOn = notifications->soundEnabled();
    }
    _syncOn = SyncSettingsService(AppContext::current().settings()).isSyncEnabled();
    if (auto *updates = UpdateService::instance())
        _autoUpdates = updates->isAutoUpdateEnabled();
    // buildSections() asks isAdmin afresh at each build, so a redraw is enough to bring the admin
    // group in or take it away.
    if (seams().followRoles)
        seams().followRoles(this, [this] { redraw(); });
    if (auto *auth = AuthService::instance())
        connect(auth, &AuthService::authStateChanged, this, [this] { redraw(); });

    // Drawn now and again at every language switch: the toolkit's LanguageChange comes only when
    // its own translation files load, which a machine need not have.
    // A page not yet placed (a section is made before its host sizes it) is built once it has its
    // width: built now at the default width, it would be built again as two columns straight after.
    followLanguage(this, [this] {
        // A page with no parent is built at once. One that has a parent but no content yet is left
        // to resizeEvent() or showEvent(), whichever comes first.
        if (_content || parentWidget())
            redraw();
    });

    // The loads start once the screen is up, each on its own; the figures wait for theirs.
    QTimer::singleShot(0, this, [this] {
        // The timer is dropped if the page goes first, but the coroutines started here can outlast
        // it, so they get a guarded pointer instead of this.
        QPointer<SettingsScreen> self(this);
        // The lambda captures nothing and takes self as a parameter. Parameters are copied into
        // the coroutine's frame, whereas captures live in the lambda object, which is gone at the
        // end of this statement while the coroutine may still be waiting.
        startDetached(
            [](QPointer<SettingsScreen> self) -> QCoro::Task<> {
                auto *updates = UpdateService::instance();
                if (!updates)
                    co_return;
                auto reading = updates->getCurrentVersion();
                const QString version = co_await std::move(reading);
                if (self && !version.isEmpty()) {
                    self->_version = version;
                    self->showVersion();
                }
            }(self),
            QStringLiteral("settings: version"));
        startDetached(checkForPendingUpdates(self), QStringLiteral("settings: pending update"));
        startDetached(loadSystemStatus(self), QStringLiteral("settings: status"));
    });
}

SettingsScreen::~SettingsScreen() = default;

bool SettingsScreen::english() const
{
    return AppLocalizations::current().isEnglish();
}

// Without a theme service the window colour decides: a lightness below 128 on the scale up to 255
// counts as dark.
bool SettingsScreen::dark() const
{
    if (const ThemeProvider *theme = ThemeProvider::instance())
        return theme->isDarkMode();
    return palette().color(QPalette::Window).lightness() < 128;
}

// The error flag given to showSnackMessage() is derived from the colour, so callers choose between
// notice and error by the colour alone.
void SettingsScreen::toast(const QString &text, const QColor &color, qint64 ms)
{
    SnackOptions options;
    options.background = color;
    options.durationMs = ms;
    showSnackMessage(this, text, color == kRed, options);
}

// The first resize builds the page. After that just a crossing of 900 pixels matters: from 905 to
// 895 asks for a rebuild, from 905 to 950 does not. Further resizes while that rebuild is waiting
// add no second one.
void SettingsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!_content)
        redraw();
    else if ((event->size().width() > 900) != _twoColumn)
        scheduleRedraw();
}

// Catches a page that is shown before a resize has built it, so it does not come up empty.
void SettingsScreen::showEvent(QShowEvent *event)
{
    if (!_content)
        redraw();
    QWidget::showEvent(event);
}

// Colours are written into style sheets when the page is built, so a new palette calls for new
// widgets. The rebuild is put off, which lets several changes in one turn cost a single one.
void SettingsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        scheduleRedraw();
}

// Reads the keys off the standing widgets. The content that redraw() has replaced is not found,
// since it is detached from the page before it is deleted.
QStringList SettingsScreen::groupKeys() const
{
    QStringList keys;
    for (auto *group : findChildren<QWidget *>(QRegularExpression(QStringLiteral("^settingsGroup_"))))
        if (group->parent() && !group->isHidden())
            keys << group->property("groupKey").toString();
    return keys;
}

// remove() tells whether the key was present, so one call closes an open group, and when it finds
// nothing the group is opened.
void SettingsScreen::toggleGroup(const QString &key)
{
    if (!_openGroups.remove(key))
        _openGroups.insert(key);
    redraw();
}

QString SettingsScreen::companiesFigure() const
{
    // Counted once until the records change: every rebuild of the page (a group opened or closed) would
    // otherwise read an office's companies again.
    if (!_companiesFigure) {
        DatabaseService &db = DatabaseService::instance();
        // This runs again after each reset of the count, so the flag keeps it at a single
        // connection. The signal merely drops the cached number; the one on screen stays until
        // something asks for the figure again.
        if (!_followingRecords) {
            connect(&db, &DatabaseService::recordsChanged, this, [this] { _companiesFigure.reset(); });
            _followingRecords = true;
        }
        _companiesFigure = QString::number(db.getAllCompanies(false).size());
    }
    return *_companiesFigure;
}

// Two dashes until loadSystemStatus() has stored a snapshot. The score itself is worked out from
// _events, which are stored together with the snapshot.
QString SettingsScreen::healthFigure() const
{
    return _snapshot ? QString::number(settingsHealthScore(_events)) : QStringLiteral("--");
}

// Takes the children over: an open group lays them out, a closed one deletes them. The caller
// therefore builds the children of closed groups too, and a plain pointer kept to one of them
// would dangle once its group is closed.
QWidget *SettingsScreen::group(const QString &key, const QString &glyph, const QColor &color, const QString &title,
                               const std::vector<QWidget *> &children)
{
    const bool open = _openGroups.contains(key);
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("settingsGroup_") + key);
    // Read back by groupKeys(), and by redraw() when it matches an old header's look with the new
    // header of the same group.
    box->setProperty("groupKey", key);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new SettingsGroupHeader(glyph, color, dark(), title, open, box);
    // A rebuild keeps a header's look moving from where the one it replaces was, so a toggle animates.
    if (const auto shown = _headerLooks.constFind(key); shown != _headerLooks.constEnd())
        header->moveFrom(*shown);
    connect(header, &SettingsGroupHeader::clicked, this, [this, key] { toggleGroup(key); });
    column->addWidget(header);
    for (QWidget *child : children) {
        if (open)
            column->addWidget(child);
        else
            delete child;
    }
    return box;
}

// Returns the groups in the order in which they stand on the page, without a parent; the caller
// has to put them into a layout. The member switches are read while building, so a setter must
// change its member before it redraws.
std::vector<QWidget *> SettingsScreen::buildSections()
{
    const auto &t = AppLocalizations::current();
    const bool d = dark();
    auto action = [d](const QColor &color, const QString &glyph, std::function<void()> tap, const QString &subtitle,
                      const QString &title, const QString &badge = {}) {
        return SettingsUi::menuTile(glyph, color, d, std::move(tap), subtitle, title, badge, false);
    };
    std::vector<QWidget *> groups;
    QPointer<SettingsScreen> self(this);

    // Admin group: only on an admin's role record.
    if (seams().isAdmin && seams().isAdmin()) {
        // The hook is looked up at the tap and not at the build, so one that is set later is still
        // found.
        groups.push_back(
            group(QStringLiteral("admin"), QStringLiteral("★"), kPurple,
                  t.tr(QStringLiteral("لوحة المشرف"), QStringLiteral("Admin Panel")),
                  {action(
                       kPurple, QStringLiteral("✎"), [this] { openOrSay(seams().openTutorialAdmin, this); },
                       t.tr(QStringLiteral("مراجعة واعتماد ورفض الشروحات"),
                            QStringLiteral("Review, approve, and reject tutorials")),
                       t.tr(QStringLiteral("إدارة الشروحات"), QStringLiteral("Manage Tutorials"))),
                   action(
                       kPurple, QStringLiteral("☰"), [this] { openOrSay(seams().openCategoryManagement, this); },
                       t.tr(QStringLiteral("إدارة الأقسام وتعيين المشرفين عليها"),
                            QStringLiteral("Manage categories and assign moderators to them")),
                       t.tr(QStringLiteral("إدارة الأقسام"), QStringLiteral("Manage Categories")))}));
    }

    const QString teamTitle = t.tr(QStringLiteral("فريق العمل والمساحات"), QStringLiteral("Team and workspaces"));
    groups.push_back(group(
        QStringLiteral("team"), QStringLiteral("☺"), kTeal, teamTitle,
        {action(
            kTeal, QStringLiteral("☺"), [this] { openOrSay(seams().openTeam, this); },
            t.tr(QStringLiteral("دعوة أعضاء ومشاركة بياناتك"), QStringLiteral("Invite members and share your data")),
            teamTitle)}));

    // Without the notifier the group still has its header and opens empty.
    std::vector<QWidget *> visibility;
    if (auto *sections = SectionsVisibilityNotifier::instance())
        visibility.push_back(SettingsUi::contentCard(new SectionsVisibilityCard(*sections), d));
    groups.push_back(group(QStringLiteral("visibility"), QStringLiteral("◉"), kBlue,
                           t.tr(QStringLiteral("عرض الأقسام"), QStringLiteral("Display Categories")), visibility));

    std::vector<QWidget *> backup;
    // The children are handed back through the vector. The returned pointer is null and carries
    // nothing, and the same goes for updateGroupChildren() below.
    backupGroupChildren(backup);
    groups.push_back(group(QStringLiteral("backup"), QStringLiteral("▣"), kGreen,
                           t.tr(QStringLiteral("النسخ الاحتياطي"), QStringLiteral("Automatic Backup")), backup));

    // The pages are created inside the tap. For the statistics this matters, as StatisticsScreen
    // starts copying and counting the records as soon as it has been constructed.
    groups.push_back(group(
        QStringLiteral("tools"), QStringLiteral("✚"), kOrange,
        t.tr(QStringLiteral("الأدوات والتقارير"), QStringLiteral("Tools and Reports")),
        {action(
             kOrange, QStringLiteral("▤"), [this] { pushPage(this, new StatisticsScreen); },
             t.tr(QStringLiteral("رسوم بيانية لأداء المؤسسات"), QStringLiteral("Charts for company performance")),
             t.tr(QStringLiteral("الإحصائيات والتقارير"), QStringLiteral("Statistics and Reports"))),
         action(
             kOrange, QStringLiteral("▥"), [this] { ArchiveScreen::open(this); },
             t.tr(QStringLiteral("المؤسسات والمعاملات المؤرشفة"),
                  QStringLiteral("Archived Companies and Transactions")),
             t.tr(QStringLiteral("أرشيف"), QStringLiteral("Archive"))),
         action(
             kOrange, QStringLiteral("▧"), [this] { pushPage(this, new ReportsScreen); },
             QStringLiteral("PDF مشاركة وطباعة + Excel — مؤسسات ووثائق وحسابات ومهام"), QStringLiteral("التقارير"))}));

    groups.push_back(
        group(QStringLiteral("feedback"), QStringLiteral("✉"), kTeal,
              t.tr(QStringLiteral("اقتراحات وشكاوى"), QStringLiteral("Feedback & Suggestions")),
              {action(
                  kTeal, QStringLiteral("✉"), [this] { pushPage(this, new FeedbackScreen); },
                  t.tr(QStringLiteral("شاركنا اقتراحك أو أبلغ عن خلل — سيتم فتح واتساب برسالة جاهزة لإرسالها لنا."),
                       QStringLiteral(
                           "Share your idea or report an issue — WhatsApp will open with a ready message to send us.")),
                  t.tr(QStringLiteral("اقتراحات وشكاوى"), QStringLiteral("Feedback & Suggestions")))}));

    std::vector<QWidget *> app;
    if (auto *language = LanguageService::instance())
        app.push_back(SettingsUi::contentCard(new LanguageSelector(*language), d));
    if (auto *theme = ThemeProvider::instance()) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *label = new TextLabel(t.tr(QStringLiteral("سمة التطبيق (Theme)"), QStringLiteral("App Theme")), row);
        // Lets the caption give way in a narrow card, so that the selector beside it keeps its
        // room.
        label->setMinimumWidth(0);
        line->addWidget(label, 1);
        line->addWidget(new ThemeModeSelector(*theme, row));
        app.push_back(SettingsUi::contentCard(row, d));
    }
    // Flicking this switch rebuilds the page and with it the sound switch below, whose callback
    // depends on _notificationsOn.
    auto *notify = SettingsUi::switchTile(
        QStringLiteral("♪"), kBlue, d,
        [self](bool on) {
            if (self)
                self->setNotificationsEnabled(on);
        },
        t.tr(QStringLiteral("إشعارات انتهاء الوثائق والإقامات"),
             QStringLiteral("Notifications for expiring documents and residencies")),
        t.tr(QStringLiteral("تفعيل التنبيهات"), QStringLiteral("Enable Notifications")), _notificationsOn);
    rename(notify, QStringLiteral("notificationsSwitch"), d);
    app.push_back(notify);
    // With notifications off the switch gets an empty callback but still shows _soundOn, so the
    // choice is kept and takes effect again when notifications come back.
    auto *sound = SettingsUi::switchTile(
        QStringLiteral("♫"), kBlue, d,
        _notificationsOn ? std::function<void(bool)>([self](bool on) {
            if (self)
                self->setSoundEnabled(on);
        })
                         : std::function<void(bool)>(),
        t.tr(QStringLiteral("تشغيل صوت عند ظهور إشعار"), QStringLiteral("Play sound when notification appears")),
        t.tr(QStringLiteral("صوت التنبيهات"), QStringLiteral("Notification Sound")), _soundOn);
    rename(sound, QStringLiteral("soundSwitch"), d);
    app.push_back(sound);
    // Unlike the sound switch, the row keeps its callback while notifications are off;
    // sendTestNotification() then tells how the test went in that state.
    auto *test = SettingsUi::menuTile(
        QStringLiteral("✓"), kTeal, d,
        [self] {
            if (self)
                self->sendTestNotification();
        },
        QStringLiteral("إرسال إشعار تجريبي مع الصوت للتأكد من عمل النظام"), QStringLiteral("اختبار الإشعارات"));
    rename(test, QStringLiteral("testNotificationRow"), d);
    app.push_back(test);
    app.push_back(SettingsUi::contentCard(
        new TextLabel(QStringLiteral("ℹ ") +
                      t.tr(QStringLiteral("سيتم إرسال تنبيهات عند: 7، 14، 30، 90 أيام من انتهاء الوثيقة"),
                           QStringLiteral("Notifications will be sent at: 7, 14, 30, 90 days before document expiry"))),
        d));
    groups.push_back(group(QStringLiteral("app_settings"), QStringLiteral("⚙"), kBlueGrey,
                           t.tr(QStringLiteral("إعدادات التطبيق"), QStringLiteral("App Settings")), app));

    std::vector<QWidget *> updates;
    updateGroupChildren(updates);
    groups.push_back(group(QStringLiteral("updates"), QStringLiteral("↑"), kBlue,
                           t.tr(QStringLiteral("التحديثات"), QStringLiteral("Update")), updates));
    return groups;
}

// Appends the backup rows, the sync card and the file buttons to out, which the caller passes to
// group() to be laid out or deleted. It also sets _syncNow, so it must run after redraw() has
// cleared that pointer.
QWidget *SettingsScreen::backupGroupChildren(std::vector<QWidget *> &out)
{
    const auto &t = AppLocalizations::current();
    const bool d = dark();
    // The callbacks pass this guarded pointer on to coroutines that may still be waiting when the
    // page is gone.
    QPointer<SettingsScreen> self(this);
    auto *cloud = SettingsUi::menuTile(
        QStringLiteral("☁"), kBlue, d, [this] { openOrSay(seams().openCloudBackup, this); },
        t.tr(QStringLiteral("ربط حساب Google Drive لحفظ النسخ"),
             QStringLiteral("Link Google Drive account to save backups")),
        t.tr(QStringLiteral("النسخ الاحتياطي السحابي التلقائي"), QStringLiteral("Cloud Backup")));
    rename(cloud, QStringLiteral("cloudBackupRow"), d);
    out.push_back(SettingsUi::contentCard(cloud, d, 0));
    auto *local = SettingsUi::menuTile(
        QStringLiteral("▣"), kGreen, d, [this] { AutoBackupManagerScreen::open(this); },
        t.tr(QStringLiteral("إدارة النسخ المحلية والاستعادة"), QStringLiteral("Manage local backups and restore")),
        t.tr(QStringLiteral("النسخ الاحتياطي المحلي"), QStringLiteral("Local Backup")));
    rename(local, QStringLiteral("localBackupRow"), d);
    out.push_back(local);

    auto *sync = new QWidget;
    auto *column = new QVBoxLayout(sync);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("⟳"), sync));
    row->addWidget(new TextLabel(t.tr(QStringLiteral("تفعيل المزامنة"), QStringLiteral("Enable Sync")), sync), 1);
    auto *toggle = new QCheckBox(sync);
    toggle->setObjectName(QStringLiteral("syncSwitch"));
    toggle->setChecked(_syncOn);
    // clicked is emitted for the user's own clicks and not for setChecked(), so showing the saved
    // state can never save it again.
    connect(toggle, &QCheckBox::clicked, this, [self](bool on) {
        if (self)
            self->setSyncEnabled(on);
    });
    row->addWidget(toggle);
    column->addLayout(row);
    // The text is fixed when the card is built; setSyncEnabled() redraws the page to change it.
    auto *state = new TextLabel(_syncOn ? t.tr(QStringLiteral("مُفعّل - سيتم مزامنة البيانات بين الأجهزة"),
                                               QStringLiteral("Enabled - data will sync across devices"))
                                        : t.tr(QStringLiteral("معطّل - ستبقى البيانات على هذا الجهاز فقط"),
                                               QStringLiteral("Disabled - data stays on this device")),
                                sync);
    state->setObjectName(QStringLiteral("syncStateLine"));
    column->addWidget(state);
    column->addWidget(new QueueLine(sync));
    auto *now = button(QStringLiteral("syncNowButton"), QString(), sync);
    connect(now, &QPushButton::clicked, this,
            [self] { startDetached(manualSync(self), QStringLiteral("manual sync")); });
    column->addWidget(now);
    _syncNow = now;
    // Has to come after the button is stored and in the column. The button was made without a
    // text, which it gets here, and the cancel button is placed by its position. When the page is
    // rebuilt during a manual sync, this call also brings the cancel button back.
    showSyncControls();
    if (SyncClashList *clashes = SyncClashList::instance()) {
        const int count = clashes->count();
        auto *open = button(QStringLiteral("syncClashesButton"),
                            t.tr(QStringLiteral("قائمة التعارضات"), QStringLiteral("Clash list")) +
                                QStringLiteral(" (%1)").arg(count),
                            sync);
        connect(open, &QPushButton::clicked, this, [self] {
            // The list is asked for again at the tap, since it may have gone after the button was
            // made.
            if (self && SyncClashList::instance())
                pushPage(self, new SyncClashesScreen(*SyncClashList::instance(), DatabaseService::instance()));
        });
        // The button is the context, so the connection ends with it at the next rebuild instead of
        // adding up. The list can be captured as it is, because the signal comes from the list
        // itself.
        connect(clashes, &SyncClashList::changed, open, [open, clashes] {
            open->setText(
                AppLocalizations::current().tr(QStringLiteral("قائمة التعارضات"), QStringLiteral("Clash list")) +
                QStringLiteral(" (%1)").arg(clashes->count()));
        });
        column->addWidget(open);
    }
    out.push_back(SettingsUi::contentCard(sync, d));

    auto *files = new QWidget;
    auto *fileColumn = new QVBoxLayout(files);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    auto *create = button(QStringLiteral("createBackupButton"),
                          t.tr(QStringLiteral("إنشاء نسخة احتياطية محلية"), QStringLiteral("Create Local Backup")));
    connect(create, &QPushButton::clicked, this,
            [self] { startDetached(createBackup(self), QStringLiteral("create backup")); });
    auto *restore = button(QStringLiteral("restoreBackupButton"),
                           t.tr(QStringLiteral("استعادة نسخة احتياطية"), QStringLiteral("Restore from Backup")));
    connect(restore, &QPushButton::clicked, this, [self] {
        if (self)
            self->pickRestoreFile();
    });
    fileColumn->addWidget(new TwoButtons(create, restore, files));
    auto *preUpdate =
        button(QStringLiteral("restorePreUpdateButton"),
               t.tr(QStringLiteral("استعادة نسخة ما قبل التحديث"), QStringLiteral("Restore Pre-Update Backup")), files);
    connect(preUpdate, &QPushButton::clicked, this,
            [self] { startDetached(restorePreUpdate(self), QStringLiteral("pre-update restore")); });
    fileColumn->addWidget(preUpdate);
    out.push_back(SettingsUi::contentCard(files, d));
    return nullptr;
}

// The switch and the check row are there in each build; the block with the notes and the install
// button follows only when _pendingUpdate holds a record.
QWidget *SettingsScreen::updateGroupChildren(std::vector<QWidget *> &out)
{
    const auto &t = AppLocalizations::current();
    const bool d = dark();
    QPointer<SettingsScreen> self(this);
    auto *autoSwitch = SettingsUi::switchTile(
        QStringLiteral("↻"), kBlue, d,
        [self](bool on) {
            if (self)
                self->setAutoUpdate(on);
        },
        _autoUpdates ? t.tr(QStringLiteral("مفعل"), QStringLiteral("Enabled"))
                     : t.tr(QStringLiteral("معطل"), QStringLiteral("Disabled")),
        t.tr(QStringLiteral("التحديث التلقائي"), QStringLiteral("Automatic Update")), _autoUpdates);
    rename(autoSwitch, QStringLiteral("autoUpdateSwitch"), d);
    out.push_back(autoSwitch);
    // While a check runs the row has no callback and is disabled. checkForUpdates() brings this
    // about by setting _checkRunning and redrawing, and undoes it with a second redraw at its end.
    auto *check = SettingsUi::menuTile(
        QStringLiteral("⌕"), kBlue, d, _checkRunning ? std::function<void()>() : std::function<void()>([self] {
            startDetached(checkForUpdates(self), QStringLiteral("update check"));
        }),
        _updateKnown ? t.tr(QStringLiteral("تحديث جديد متوفر!"), QStringLiteral("New update available!"))
                     : t.tr(QStringLiteral("فحص يدوياً"), QStringLiteral("Check manually")),
        t.tr(QStringLiteral("التحقق من التحديثات"), QStringLiteral("Check for Updates")),
        _updateKnown ? QStringLiteral("NEW") : QString());
    rename(check, QStringLiteral("checkUpdatesRow"), d);
    check->setEnabled(!_checkRunning);
    out.push_back(check);
    if (!_pendingUpdate)
        return nullptr;
    // updateBlockOf() decides what the record allows: whether installing is enabled, whether there
    // is a warning and whether the manual download is offered. The code below just draws those
    // answers.
    const UpdateBlock block = updateBlockOf(*_pendingUpdate, english());
    auto *info = new QWidget;
    info->setObjectName(QStringLiteral("updateInfoBlock"));
    auto *column = new QVBoxLayout(info);
    column->setContentsMargins(0, 0, 0, 0);
    auto *title = new TextLabel(block.title, info);
    title->setStyleSheet(QStringLiteral("font-weight:700;"));
    column->addWidget(title);
    if (!block.notes.isEmpty())
        column->addWidget(new TextLabel(block.notes, info));
    if (block.downloading)
        column->addWidget(new TextLabel(t.tr(QStringLiteral("جاري تنزيل التحديث في الخلفية..."),
                                             QStringLiteral("Downloading update in background...")),
                                        info));
    if (!block.warning.isEmpty()) {
        auto *warning = new TextLabel(QStringLiteral("⚠ ") + block.warning, info);
        warning->setObjectName(QStringLiteral("manualInstallWarning"));
        warning->setWordWrap(true);
        warning->setStyleSheet(QStringLiteral("color:%1;").arg(kOrange.name()));
        column->addWidget(warning);
    }
    auto *install = button(QStringLiteral("installUpdateButton"),
                           t.tr(QStringLiteral("تثبيت الآن"), QStringLiteral("Install Now")), info);
    install->setEnabled(block.installEnabled);
    connect(install, &QPushButton::clicked, this,
            [self] { startDetached(installUpdate(self), QStringLiteral("install update")); });
    column->addWidget(install);
    if (block.offerManualDownload) {
        auto *download = button(
            QStringLiteral("manualDownloadButton"),
            t.tr(QStringLiteral("تحميل يدوي من الموقع"), QStringLiteral("Download manually from website")), info);
        download->setFlat(true);
        connect(download, &QPushButton::clicked, this, [self] {
            if (self)
                self->openDownloadLink();
        });
        column->addWidget(download);
    }
    out.push_back(SettingsUi::contentCard(info, d));
    return nullptr;
}

// Falls back piece by piece. With nobody signed in the name is the general word for a user and the
// email and photo are empty; a user whose name is empty gets that general word too but keeps the
// email.
QWidget *SettingsScreen::profileCard()
{
    const auto *auth = AuthService::instance();
    const std::optional<User> user = auth ? auth->currentUser() : std::nullopt;
    const QString name = user && !user->name.isEmpty()
                             ? user->name
                             : AppLocalizations::current().tr(QStringLiteral("مستخدم"), QStringLiteral("User"));
    return SettingsUi::profileHeader(user ? user->email : QString(), dark(), name,
                                     user ? user->photoUrl.value_or(QString()) : QString());
}

QWidget *SettingsScreen::overviewCard()
{
    const auto &t = AppLocalizations::current();
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("overviewCard"));
    card->setStyleSheet(SettingsUi::overviewCardDecoration(card->objectName()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    auto *title =
        new TextLabel(QStringLiteral("↗ ") + t.tr(QStringLiteral("نظرة عامة"), QStringLiteral("Overview")), card);
    title->setStyleSheet(QStringLiteral("color:white;font-weight:700;"));
    column->addWidget(title);
    auto *row = new QHBoxLayout;
    auto *companies = SettingsUi::overviewStat(t.tr(QStringLiteral("المؤسسات"), QStringLiteral("Companies")),
                                               _companiesFigure.value_or(QStringLiteral("--")));
    // An office's companies are counted a turn after the page is built, not in the same go.
    if (!_companiesFigure)
        QTimer::singleShot(0, this, [self = QPointer<SettingsScreen>(this)] {
            // showFigure() looks the tile up in the content of the moment, so if the page was
            // rebuilt in between, the new tile gets the number. Two such calls waiting at once
            // cost one count, as the second finds the cached figure.
            if (self)
                self->showFigure(QStringLiteral("companiesStat"), self->companiesFigure());
        });
    // showFigure() finds the tile by this name, and the health tile by its own; the sync tile
    // changes with a redraw.
    companies->setObjectName(QStringLiteral("companiesStat"));
    auto *sync = SettingsUi::overviewStat(t.tr(QStringLiteral("تفعيل المزامنة"), QStringLiteral("Enable Sync")),
                                          _syncOn ? QStringLiteral("ON") : QStringLiteral("OFF"));
    sync->setObjectName(QStringLiteral("syncStat"));
    auto *health =
        SettingsUi::overviewStat(t.tr(QStringLiteral("المؤشر الصحي"), QStringLiteral("Health score")), healthFigure());
    health->setObjectName(QStringLiteral("healthStat"));
    row->addWidget(companies, 1);
    row->addWidget(sync, 1);
    row->addWidget(health, 1);
    column->addLayout(row);
    return card;
}

QWidget *SettingsScreen::appInfoCard()
{
    const auto &t = AppLocalizations::current();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setAlignment(Qt::AlignHCenter);
    auto *icon = new QLabel(QStringLiteral("▦"), body);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(48, 48);
    icon->setStyleSheet(
        QStringLiteral("background:rgba(30,111,217,0.15);border-radius:12px;font-size:24px;color:#1E6FD9;"));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *name = new TextLabel(QStringLiteral("Orlumo"), body);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-weight:700;"));
    column->addWidget(name);
    auto *version = new TextLabel(t.tr(QStringLiteral("الإصدار: "), QStringLiteral("Version: ")) + _version, body);
    // showVersion() finds the label by this name when the version arrives after the card was
    // built.
    version->setObjectName(QStringLiteral("versionLine"));
    version->setAlignment(Qt::AlignCenter);
    column->addWidget(version);
    // In a button's text a doubled ampersand is shown as a single one.
    auto *feedback = button(QStringLiteral("feedbackButton"),
                            QStringLiteral("✉ ") +
                                t.tr(QStringLiteral("اقتراحات وشكاوى"), QStringLiteral("Feedback && Suggestions")),
                            body);
    connect(feedback, &QPushButton::clicked, this, [this] { pushPage(this, new FeedbackScreen); });
    column->addWidget(feedback);
    auto *card = SettingsUi::contentCard(body, dark());
    // Set before the decoration is made, which is built from objectName().
    card->setObjectName(QStringLiteral("appInfoCard"));
    card->setStyleSheet(SettingsUi::tileDecoration(dark(), card->objectName()));
    return card;
}

// Puts a redraw off to the next turn of the event loop and merges further requests into it. seen
// is the number of redraws at the time of asking: if it was 4 and a direct redraw() has made it 5
// by the time the timer fires, the page is already fresh and the posted redraw is dropped.
void SettingsScreen::scheduleRedraw()
{
    if (_redrawScheduled)
        return;
    _redrawScheduled = true;
    const int seen = _redraws;
    QTimer::singleShot(0, this, [this, seen] {
        // Cleared before the redraw, so that a request made while the page is being built is
        // scheduled anew.
        _redrawScheduled = false;
        if (_redraws == seen)
            redraw();
    });
}

// Notes how the old content looked, takes it away, builds the new content from the members and
// then puts the scroll positions back. What is to survive a rebuild has to be in a member, as no
// widget is carried over.
void SettingsScreen::redraw()
{
    ++_redraws;
    _syncNow = nullptr; // built again with the page, or not at all while their group is closed
    _syncCancel = nullptr;
    // Filled from the old headers for this one rebuild. A header's parent is the box that carries
    // its group's key, and group() hands the look to the new header with the same key.
    _headerLooks.clear();
    QList<int> offsets; // where each column was scrolled to
    if (_content) {
        for (const auto *header : _content->findChildren<SettingsGroupHeader *>())
            _headerLooks.insert(header->parentWidget()->property("groupKey").toString(), header->look());
        for (const auto *area : _content->findChildren<QScrollArea *>(QStringLiteral("settingsScroll")))
            offsets << area->verticalScrollBar()->value();
        // Hidden and detached at once, so that searches among the page's children do not meet old
        // and new widgets of the same name, although the deletion itself comes later.
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater(); // a control of it may be the one being handled right now
    }
    // Worked out again here, since the width may have changed after the redraw was asked for.
    _twoColumn = width() > 900;
    QPointer<SettingsScreen> self(this);
    auto scroll = [](QWidget *inner) {
        auto *area = new QScrollArea;
        area->setObjectName(QStringLiteral("settingsScroll"));
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidget(inner);
        return area;
    };
    // The widgets arrive without a parent and become children of the new column widget through its
    // layout.
    auto columnOf = [](std::initializer_list<QWidget *> head, const std::vector<QWidget *> &groups,
                       std::initializer_list<QWidget *> tail) {
        auto *inner = new QWidget;
        auto *layout = new QVBoxLayout(inner);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
        for (auto *w : head)
            layout->addWidget(w);
        for (auto *w : groups)
            layout->addWidget(w);
        for (auto *w : tail)
            layout->addWidget(w);
        // Takes up the spare height, so the cards keep their own height and stay at the top of a
        // tall window.
        layout->addStretch(1);
        return inner;
    };
    auto *logout = SettingsUi::logoutButton(
        AppLocalizations::current().tr(QStringLiteral("تسجيل الخروج"), QStringLiteral("Logout")),
        [self] { startDetached(performLogout(self), QStringLiteral("logout")); });
    // Must run after _syncNow and _syncCancel were cleared above, because it sets them for the new
    // page.
    const auto groups = buildSections();
    _content = new QWidget(this);
    _content->setObjectName(_twoColumn ? QStringLiteral("settingsTwoColumns") : QStringLiteral("settingsOneColumn"));
    auto *outer = new QHBoxLayout(_content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QWidget(_content);
    if (_twoColumn) {
        // In a wider window the frame stops at this width and stands in the middle.
        frame->setMaximumWidth(1180);
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(0, 0, 0, 0);
        // The columns share the width 4 to 6: of the full 1180 pixels about 472 go to the cards
        // and 708 to the groups, less the spacing between them.
        row->addWidget(scroll(columnOf({profileCard(), overviewCard(), appInfoCard()}, {}, {})), 4);
        row->addWidget(scroll(columnOf({}, groups, {logout})), 6);
        outer->addWidget(frame);
    } else {
        frame->setMaximumWidth(720);
        auto *col = new QVBoxLayout(frame);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(scroll(columnOf({profileCard(), overviewCard()}, groups, {appInfoCard(), logout})));
        outer->addWidget(frame);
    }
    _root->addWidget(_content);
    // The user stays where they were: a tapped group far down stays in view, and so does its move.
    const auto areas = _content->findChildren<QScrollArea *>(QStringLiteral("settingsScroll"));
    // The layout is activated before the values are set: a scroll bar whose area has not been laid
    // out has no range yet and would cut the value down. The positions are used only if the number
    // of columns is unchanged. On a switch from two columns to one, 2 stands against 1, and the
    // page starts at the top.
    if (offsets.size() == areas.size() && isVisible()) {
        _content->show();
        _root->activate();
        for (int i = 0; i < areas.size(); ++i)
            areas[i]->verticalScrollBar()->setValue(offsets[i]);
    }
}

// ---- controls

void SettingsScreen::setSyncEnabled(bool on)
{
    // Stored first and then mirrored in _syncOn, which the page draws from. The blocker in
    // manualSync() asks the stored setting and not the member.
    SyncSettingsService(AppContext::current().settings()).setSyncEnabled(on);
    _syncOn = on;
    redraw();
}

void SettingsScreen::setNotificationsEnabled(bool on)
{
    // The page shows the new state before the service is told and before permission is asked for,
    // so the switch does not wait for an answer. The redraw also gives the sound switch its
    // callback or takes it away.
    _notificationsOn = on;
    redraw();
    if (auto *notifications = NotificationService::instance())
        notifications->setNotificationsEnabled(on);
    QPointer<SettingsScreen> self(this);
    startDetached(
        [](QPointer<SettingsScreen> self, bool on) -> QCoro::Task<> {
            // Permission is asked for on switching on; switching off goes straight to the message.
            if (on) {
                auto asking = Neighbours::localNotifications().requestPermission();
                co_await std::move(asking);
            }
            if (!self)
                co_return;
            const auto &t = AppLocalizations::current();
            if (on)
                self->toast(t.tr(QStringLiteral("تم تفعيل التنبيهات"), QStringLiteral("Notifications enabled")),
                            kGreen);
            else
                self->toast(t.tr(QStringLiteral("تم تعطيل التنبيهات"), QStringLiteral("Notifications disabled")),
                            kGrey);
        }(self, on),
        QStringLiteral("notification switch"));
}

void SettingsScreen::setSoundEnabled(bool on)
{
    _soundOn = on;
    redraw();
    if (auto *notifications = NotificationService::instance()) {
        // Stored before the sample is played, because the sound plays only while both switches are
        // on and would otherwise be judged by the old setting.
        notifications->setSoundEnabled(on);
        if (on)
            notifications->playNotificationSound();
    }
    const auto &t = AppLocalizations::current();
    if (on)
        toast(t.tr(QStringLiteral("تفعيل الصوت"), QStringLiteral("Sound Enabled")), kGreen);
    else
        toast(t.tr(QStringLiteral("تم تعطيل صوت التنبيهات"), QStringLiteral("Sound disabled")), kGrey);
}

void SettingsScreen::sendTestNotification()
{
    // The row promises sound: the alert plays with the test (only while both switches are on).
    bool played = false;
    if (auto *notifications = NotificationService::instance())
        played = notifications->playNotificationSound();
    // Copied at the tap, so the message speaks of the switch as it was then, even if it is changed
    // while the permission question is open.
    const bool on = _notificationsOn;
    QPointer<SettingsScreen> self(this);
    startDetached(
        [](QPointer<SettingsScreen> self, bool on, bool played) -> QCoro::Task<> {
            if (on) {
                auto asking = Neighbours::localNotifications().requestPermission();
                co_await std::move(asking);
            }
            if (!self)
                co_return;
            // Said as it went: this platform shows no system notification, so none is claimed.
            const TestNotificationOutcome outcome = testNotificationOutcome(
                on, on && LocalNotificationService::showsSystemNotifications(), played, self->english());
            self->toast(outcome.text, outcome.colour, 4000);
        }(self, on, played),
        QStringLiteral("test notification"));
}

void SettingsScreen::setAutoUpdate(bool on)
{
    _autoUpdates = on;
    redraw();
    if (auto *updates = UpdateService::instance())
        updates->setAutoUpdateEnabled(on);
}

void SettingsScreen::openDownloadLink()
{
    // The record may have been cleared by another flow since the button was drawn.
    if (!_pendingUpdate)
        return;
    // When safeDownloadUrl() gives no link, nothing is opened.
    if (const auto url = safeDownloadUrl(*_pendingUpdate))
        FileOpener::instance().openUrl(*url);
}

void SettingsScreen::pickRestoreFile()
{
    QPointer<SettingsScreen> self(this);
    // The answer can come after the page is gone, so the callback checks it first. An empty list,
    // as when nothing was picked, ends without a message.
    FilePicker::instance().pickFiles(this, [self](QStringList paths) {
        if (!self || paths.isEmpty())
            return;
        const QString path = paths.first();
        // Just the last suffix counts, and its case does not: "office.backup.ZIP" gives "zip" and
        // goes on, "office.zip.tmp" gives "tmp" and is turned down.
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix != QLatin1String("zip") && suffix != QLatin1String("encrypted") &&
            suffix != QLatin1String("eencrypted")) {
            self->toast(AppLocalizations::current().tr(
                            QStringLiteral("فشل الاستعادة: ") + QStringLiteral("نوع الملف غير مدعوم"),
                            QStringLiteral("Restore failed: ") + QStringLiteral("unsupported file type")),
                        kRed);
            return;
        }
        startDetached(confirmRestore(self, path), QStringLiteral("restore"));
    });
}

QCoro::Task<> SettingsScreen::confirmRestore(QPointer<SettingsScreen> self, QString path)
{
    auto &backups = AutoBackupService::instance();
    // The file's date and what it holds against what is here now, before anything is replaced.
    auto reading = backups.summaryOf(path);
    // No summary does not stop the restore: the question is still asked, with the date given as
    // unknown.
    const std::optional<BackupSummary> summary = co_await std::move(reading);
    if (!self)
        co_return;
    const auto &t = AppLocalizations::current();
    QString message = t.tr(QStringLiteral("هل أنت متأكد من استعادة هذا الملف؟"),
                           QStringLiteral("Are you sure you want to restore this file?")) +
                      QStringLiteral("\n\n") + t.tr(QStringLiteral("الملف: "), QStringLiteral("File: ")) +
                      leftToRight(QFileInfo(path).fileName()) + u'\n' +
                      t.tr(QStringLiteral("تاريخ النسخة: "), QStringLiteral("Backup date: ")) +
                      (summary ? backupDateText(summary->backupTimestamp)
                               : t.tr(QStringLiteral("غير معروف"), QStringLiteral("Unknown"))) +
                      u'\n' + restoreComparisonText(summary, backups.countsHereNow()) + QStringLiteral("\n\n") +
                      t.tr(QStringLiteral("ستتم استبدال جميع البيانات الحالية!"),
                           QStringLiteral("All current data will be replaced!"));
    auto asking = askConfirmation(self, t.tr(QStringLiteral("تأكيد الاستعادة"), QStringLiteral("Confirm Restore")),
                                  message, t.tr(QStringLiteral("استعادة"), QStringLiteral("Restore")));
    const std::optional<bool> answer = co_await std::move(asking);
    // Anything but an explicit yes ends here, an empty answer included, so the data is not
    // replaced by a dialog that was left without a choice.
    if (answer != true || !self)
        co_return;
    co_await restoreFrom(self, path);
}

// ---- flows

QCoro::Task<> SettingsScreen::manualSync(QPointer<SettingsScreen> self)
{
    // The flag is set further down before the first co_await, so a second press cannot slip in
    // between the check and the setting.
    if (!self || self->_manualSyncRunning)
        co_return;
    const bool english = self->english();
    if (!self->_syncOn) {
        // Never a silent success: say why nothing synced.
        self->toast(english ? QStringLiteral("Not synced: sync is off")
                            : QStringLiteral("لم تتم المزامنة: المزامنة معطّلة"),
                    kOrange, 3000);
        co_return;
    }
    self->_manualSyncRunning = true;
    // Cleared before the cancel button appears, so that a cancel from an earlier sync does not
    // count for this one and the button comes up enabled.
    self->_manualSyncCancelAsked = false;
    self->showSyncControls();
    // The callbacks look their services up when they are called, as a service may have gone during
    // a long wait. Apart from the one for a cancel they do not hold the page, so the sync can go
    // on after it is closed.
    ManualSyncPorts ports;
    // The first obstacle found is the one that is told: a person who is signed out and also
    // offline is asked to sign in. The switch is read from the settings again, since it may have
    // been turned off after the press.
    ports.blocker = [english]() -> std::optional<QString> {
        const auto *auth = AuthService::instance();
        if (!auth || !auth->currentUser())
            return english ? QStringLiteral("sign in first") : QStringLiteral("سجّل الدخول أولاً");
        if (!SyncSettingsService(AppContext::current().settings()).isSyncEnabled())
            return english ? QStringLiteral("sync is off") : QStringLiteral("المزامنة معطّلة");
        if (!(seams().connectivity ? seams().connectivity->isOnline() : SystemConnectivity().isOnline()))
            return english ? QStringLiteral("no internet connection") : QStringLiteral("لا يوجد اتصال بالإنترنت");
        return std::nullopt;
    };
    ports.syncNow = [] { return Neighbours::autoSync().syncNow(); };
    ports.syncRunning = [] {
        const auto *sync = AutoSyncService::instance();
        return sync && sync->isSyncing();
    };
    // Without a service there is nothing to wait for, and the task ends at once.
    ports.waitForRunningSync = []() -> QCoro::Task<> {
        if (QPointer<AutoSyncService> sync = AutoSyncService::instance())
            co_await sync->waitForRunningSync();
    };
    ports.lastSyncError = [] { return Neighbours::autoSync().lastSyncError(); };
    // Only a cancel asked during this press: the flag of an earlier cancelled sync says nothing of this one.
    ports.cancelled = [self] {
        // With the page gone the answer is no, whatever the service reports.
        const auto *sync = AutoSyncService::instance();
        return self && self->_manualSyncCancelAsked && sync && sync->lastSyncCancelled();
    };
    ports.afterSynced = [] { return Neighbours::syncBackup().maybeBackupAfterSync(); };
    ports.stillQueued = [] {
        const auto *queue = SyncQueueService::instance();
        return queue ? queue->pendingItemsCount() : 0;
    };
    ports.addEvent = [](QString category, QString message, QString source, QString level) {
        return Neighbours::systemStatus().addEvent(category, message, source, level);
    };
    ports.clock = seams().clock ? seams().clock : &AppContext::current().clock();
    ports.limitMs = seams().syncLimitMs;
    const bool timeoutArabic = arabicLocale();
    auto running = runManualSync(std::move(ports), english);
    ManualSyncOutcome outcome = co_await std::move(running);
    if (!self)
        co_return;
    using Kind = ManualSyncOutcome::Kind;
    // The outcome's text was made by the value of english. If arabicLocale() gives the same
    // answer, the two disagree about the language: with a locale named "fr" for which isEnglish()
    // is false, both are false, and the text is replaced by the English one. The dash limits this
    // to the longer form of the message.
    if (outcome.kind == Kind::Continuing && timeoutArabic == english && outcome.text.contains(QStringLiteral("—")))
        outcome.text = timeoutArabic ? QStringLiteral("المزامنة مستمرة في الخلفية — يمكنك متابعة الاستخدام")
                                     : QStringLiteral("Sync continues in background — you can keep using the app");
    const QColor color = manualSyncColor(outcome.kind);
    self->toast(outcome.text, color, 3000);
    // Reached only with the page alive; a page that has been closed takes the flag with it. The
    // controls are refreshed after the flag, since they are drawn from it.
    self->_manualSyncRunning = false;
    self->showSyncControls();
    self->showFigure(QStringLiteral("companiesStat"), self->companiesFigure()); // what the sync brought
}

// Changes what is on screen and nothing else. The value has to be held by a member as well, or the
// next redraw puts the old one back. If the page is not built or has no such tile, the call has no
// effect.
void SettingsScreen::showFigure(const QString &stat, const QString &text)
{
    if (!_content)
        return;
    if (auto *box = _content->findChild<QWidget *>(stat))
        if (auto *value = box->findChild<QLabel *>(QStringLiteral("value")))
            value->setText(text);
}

// A version that arrives before the page is built finds no label here; appInfoCard() then writes
// it from _version.
void SettingsScreen::showVersion()
{
    if (auto *line = _content ? _content->findChild<QLabel *>(QStringLiteral("versionLine")) : nullptr)
        line->setText(AppLocalizations::current().tr(QStringLiteral("الإصدار: "), QStringLiteral("Version: ")) +
                      _version);
}

// The sync button's label and state, and the cancel button only while a manual sync waits, changed where
// they stand: the whole page built again at each press held the window on a large office.
void SettingsScreen::showSyncControls()
{
    // There is no button while the backup group is closed or the page has not been built. The
    // flags keep the state, and the controls are drawn from them when the group is opened.
    if (!_syncNow)
        return;
    const auto &t = AppLocalizations::current();
    _syncNow->setText(_manualSyncRunning
                          ? QStringLiteral("… ") + t.tr(QStringLiteral("جاري التحميل..."), QStringLiteral("Loading..."))
                          : QStringLiteral("⟳ ") + t.tr(QStringLiteral("مزامنة الآن"), QStringLiteral("Sync now")));
    _syncNow->setEnabled(!_manualSyncRunning && _syncOn);
    if (!_manualSyncRunning) {
        if (_syncCancel) {
            _syncCancel->hide();
            _syncCancel->setParent(nullptr);
            _syncCancel->deleteLater(); // it may be the button being handled right now
        }
        return;
    }
    if (!_syncCancel) {
        // A server that does not answer must not hold the person: the wait can be left.
        QWidget *card = _syncNow->parentWidget();
        auto *cancel =
            button(QStringLiteral("syncCancelButton"),
                   QStringLiteral("✕ ") + t.tr(QStringLiteral("إلغاء المزامنة"), QStringLiteral("Cancel sync")), card);
        QPointer<SettingsScreen> self(this);
        connect(cancel, &QPushButton::clicked, this, [self] {
            if (self)
                self->cancelManualSync();
        });
        // Goes in right behind the sync button. The switch row, the state line and the queue line
        // come first at 0, 1 and 2 and the button at 3, so the cancel button gets 4, ahead of the
        // clash list's button.
        if (auto *column = qobject_cast<QBoxLayout *>(card->layout()))
            column->insertWidget(column->indexOf(_syncNow) + 1, cancel);
        // A child made after its parent is on screen starts hidden and has to be shown explicitly.
        cancel->show();
        _syncCancel = cancel;
    }
    // After a press the button stays in view but disabled until the sync has ended.
    _syncCancel->setEnabled(!_manualSyncCancelAsked);
}

// This merely asks for the end. manualSync() goes on waiting until runManualSync() returns, and
// the outcome counts as cancelled when both this flag and the service say so. Further presses do
// nothing.
void SettingsScreen::cancelManualSync()
{
    if (!_manualSyncRunning || _manualSyncCancelAsked)
        return;
    // Set before cancel() is called, so that it is already seen if the sync ends within that call.
    _manualSyncCancelAsked = true;
    if (AutoSyncService *sync = AutoSyncService::instance())
        sync->cancel();
    showSyncControls();
}

QCoro::Task<> SettingsScreen::createBackup(QPointer<SettingsScreen> self)
{
    if (!self)
        co_return;
    // Held through a QPointer because the overlay may be gone, with its window or after an earlier
    // close(), by the time the flow wants to close it.
    QPointer<ModalOverlay> busy = new BusyOverlay(self);
    busy->open();
    const bool english = self->english();
    LocalBackupPorts ports;
    ports.createArchive = []() -> QCoro::Task<QString> {
        const auto *auth = AuthService::instance();
        const std::optional<User> user = auth ? auth->currentUser() : std::nullopt;
        // The signed-in user's id labels the archive; with nobody signed in it is created without
        // a label.
        std::optional<QString> label;
        if (user)
            label = user->id;
        auto writing = BackupManager::instance().createBackup(label);
        co_return co_await std::move(writing);
    };
    // The overlay is taken away first, since it would otherwise lie over the window while the user
    // chooses a place in the save dialog.
    ports.saveToUser = [self, busy](QString path, QString name) -> QCoro::Task<bool> {
        if (busy)
            busy->close();
        // With the page gone there is nothing to open the dialog over, and the archive counts as
        // not saved.
        if (!self)
            co_return false;
        auto saving = BackupHelpers::saveZipToUserLocation(path, name, saveFileDialogOver(self));
        co_return co_await std::move(saving);
    };
    ports.discard = [](const QString &path) { QFile::remove(path); };
    auto running = runLocalBackup(std::move(ports), QDate::currentDate(), english);
    const LocalBackupOutcome outcome = co_await std::move(running);
    // For the runs that ended before the save dialog was reached. Done before the page is checked,
    // so that no overlay stays on the window when the page is gone.
    if (busy)
        busy->close();
    if (!self)
        co_return;
    using Kind = LocalBackupOutcome::Kind;
    // Green for a saved file, orange for one that was not saved, red for the remaining outcomes;
    // toast() reports the red one as an error.
    self->toast(outcome.text, outcome.kind == Kind::Saved ? kGreen : outcome.kind == Kind::NotSaved ? kOrange : kRed);
}

QCoro::Task<> SettingsScreen::restoreFrom(QPointer<SettingsScreen> self, QString path)
{
    auto &backups = AutoBackupService::instance();
    // The two variables keep three endings apart: an exception leaves its text in thrown, a
    // refusal leaves ok false with no text, and a success sets ok. An exception whose text is
    // empty is handled like a refusal.
    bool ok = false;
    QString thrown;
    try {
        auto restoring = backups.restoreBackup(path);
        ok = co_await std::move(restoring);
    } catch (...) {
        thrown = shownError(std::current_exception());
    }
    // If the page was closed meanwhile, the restore has still run to its end and just the messages
    // are dropped.
    if (!self)
        co_return;
    const auto &t = AppLocalizations::current();
    if (!thrown.isEmpty()) {
        self->toast(t.tr(QStringLiteral("فشل الاستعادة: "), QStringLiteral("Restore failed: ")) + thrown, kRed);
        co_return;
    }
    if (ok) {
        self->toast(t.tr(QStringLiteral("تمت الاستعادة بنجاح"), QStringLiteral("Restore completed successfully")),
                    kGreen);
        // A success can bring up to three messages: the green one, a warning in orange and a note
        // in blue.
        const QString warning = backups.lastRestoreWarning();
        if (!warning.isEmpty())
            self->toast(t.tr(QStringLiteral("تحذير بعد الاستعادة: "), QStringLiteral("Warning after restore: ")) +
                            warning,
                        kOrange);
        if (!backups.lastRestoreNote().isEmpty())
            self->toast(backups.lastRestoreNote(), kBlue);
        co_return;
    }
    QString reason = backups.lastRestoreError();
    if (reason.isEmpty())
        reason = t.tr(QStringLiteral("تعذر استعادة هذه النسخة، تأكد أن الملف صالح"),
                      QStringLiteral("Could not restore this backup, make sure the file is valid"));
    SnackOptions options;
    options.background = kRed;
    options.durationMs = 24LL * 3600 * 1000; // stays until dismissed
    options.closeButton = true;
    options.actionLabel = t.tr(QStringLiteral("إعادة المحاولة"), QStringLiteral("Retry"));
    // Retry starts restoreFrom() directly, without the question from confirmRestore(), which was
    // already answered for this file. If it is refused again, a new message with its own Retry
    // appears.
    options.onAction = [self, path] { startDetached(restoreFrom(self, path), QStringLiteral("restore retry")); };
    showSnackMessage(self, t.tr(QStringLiteral("فشل الاستعادة: "), QStringLiteral("Restore failed: ")) + reason, true,
                     options);
}

QCoro::Task<> SettingsScreen::restorePreUpdate(QPointer<SettingsScreen> self)
{
    auto *updates = UpdateService::instance();
    const std::optional<PreUpdateBackupInfo> info = updates ? updates->getLastAutoBackupInfo() : std::nullopt;
    if (!self)
        co_return;
    const auto &t = AppLocalizations::current();
    // A record whose file no longer exists is treated like no record, and so is a missing update
    // service.
    if (!info || !info->exists) {
        self->toast(t.tr(QStringLiteral("لا توجد نسخة محلية محفوظة قبل التحديث"),
                         QStringLiteral("No local pre-update backup found")),
                    kOrange);
        co_return;
    }
    // Shown in place of a version, date or size that the record lacks.
    const QString dash = QStringLiteral("-");
    const QString message =
        t.tr(QStringLiteral("سيتم استعادة بيانات نسخة ما قبل التحديث."),
             QStringLiteral("The pre-update backup will be restored.")) +
        u'\n' + t.tr(QStringLiteral("الإصدار: "), QStringLiteral("Version: ")) + info->version.value_or(dash) + u'\n' +
        t.tr(QStringLiteral("التاريخ: "), QStringLiteral("Date: ")) + info->createdAt.value_or(dash) + u'\n' +
        t.tr(QStringLiteral("الحجم: "), QStringLiteral("Size: ")) +
        (info->size ? QString::number(*info->size) + t.tr(QStringLiteral(" بايت"), QStringLiteral(" bytes")) : dash) +
        QStringLiteral("\n\n") + t.tr(QStringLiteral("هل تريد المتابعة؟"), QStringLiteral("Do you want to continue?"));
    auto asking = askConfirmation(self, t.tr(QStringLiteral("تأكيد الاستعادة"), QStringLiteral("Confirm Restore")),
                                  message, t.tr(QStringLiteral("استعادة"), QStringLiteral("Restore")));
    const std::optional<bool> answer = co_await std::move(asking);
    if (answer != true || !self)
        co_return;
    // Put up after the answer, so that the question itself is not covered.
    QPointer<ModalOverlay> busy = new BusyOverlay(self);
    busy->open();
    bool ok = false;
    try {
        // updates cannot be null here: without the service info would be empty and the flow would
        // have ended above. The pointer is used after a wait, so the service has to outlive the
        // flow.
        auto restoring = updates->restoreLastAutoBackup();
        ok = co_await std::move(restoring);
    } catch (...) {
        qWarning().noquote() << "pre-update restore:" << exceptionText(std::current_exception());
    }
    // The overlay goes before the page is checked; the other way round it would stay over the
    // window when the page has been closed.
    if (busy)
        busy->close();
    if (!self)
        co_return;
    if (ok)
        self->toast(t.tr(QStringLiteral("تمت استعادة نسخة ما قبل التحديث بنجاح"),
                         QStringLiteral("Pre-update backup restored successfully")),
                    kGreen);
    else
        self->toast(t.tr(QStringLiteral("فشلت استعادة نسخة ما قبل التحديث"),
                         QStringLiteral("Failed to restore pre-update backup")),
                    kRed);
}

QCoro::Task<> SettingsScreen::checkForUpdates(QPointer<SettingsScreen> self)
{
    auto *updates = UpdateService::instance();
    if (!self || !updates || self->_checkRunning)
        co_return;
    // Every way on from here with the page alive reaches the reset at the end, exceptions
    // included. A new early return would have to clear the flag too, or the check row stays
    // disabled.
    self->_checkRunning = true;
    self->redraw();
    std::optional<UpdateInfo> found;
    QString error;
    // The scheduled check reads the feed too: a silent server is said with both waits, not one limit.
    const QDateTime started = updates->clockNow();
    try {
        // Runs first, so that an offer it records is there for checkForPendingUpdates() further
        // down. What the person is told comes from the feed read after it.
        auto scheduled = updates->scheduleUpdateCheck(QStringLiteral("settings_manual"), true);
        co_await std::move(scheduled);
        auto checking = updates->readFeed();
        UpdateCheck check = co_await std::move(checking);
        if (check.timedOut && self)
            check.detail = serverNoAnswerWaitedText(started.msecsTo(updates->clockNow()));
        // No server, no answer or no readable feed is a failed check, never "the latest version".
        if (check.failed())
            error = check.reason(self ? self->english() : false);
        found = check.offer;
    } catch (...) {
        error = shownError(std::current_exception());
    }
    if (!self)
        co_return;
    const auto &t = AppLocalizations::current();
    // The error is looked at before the offer, so a failed check is reported as such even if an
    // offer came with it.
    if (!error.isEmpty()) {
        self->toast(t.tr(QStringLiteral("خطأ في فحص التحديثات: "), QStringLiteral("Error while checking updates: ")) +
                        error,
                    kRed);
    } else if (found) {
        auto pending = checkForPendingUpdates(self);
        co_await std::move(pending);
        // With automatic updates off nothing recorded the offer: show the found build and its download.
        if (self && !self->_pendingUpdate) {
            // This record is held by the page alone and is gone when the page is closed.
            QJsonObject record;
            record.insert(QStringLiteral("version"), found->version);
            record.insert(QStringLiteral("changelog"), QJsonArray::fromStringList(found->changelog));
            record.insert(QStringLiteral("download_url"), found->downloadUrl);
            self->_pendingUpdate = record;
            self->_updateKnown = true;
        }
    } else {
        self->toast(t.tr(QStringLiteral("أنت تستخدم أحدث إصدار"), QStringLiteral("You are using the latest version")),
                    kGreen);
    }
    if (!self)
        co_return;
    // Cleared before the redraw, which gives the check row its callback again and draws the update
    // block if a record was found.
    self->_checkRunning = false;
    self->redraw();
}

QCoro::Task<> SettingsScreen::checkForPendingUpdates(QPointer<SettingsScreen> self)
{
    auto *updates = UpdateService::instance();
    if (!updates)
        co_return;
    std::optional<QJsonObject> record;
    try {
        // A ready update goes first; the pending one is asked for when there is none. An exception
        // is logged and counts as no record, so the caller is not disturbed by it.
        auto ready = updates->getReadyUpdateInfo();
        record = co_await std::move(ready);
        if (!record) {
            auto pending = updates->getPendingUpdateInfo();
            record = co_await std::move(pending);
        }
    } catch (...) {
        qWarning().noquote() << "pending update:" << exceptionText(std::current_exception());
    }
    // Finding nothing leaves _pendingUpdate as it was. Clearing it is the job of installUpdate()
    // after an install has started.
    if (!record || !self)
        co_return;
    self->_pendingUpdate = record;
    self->_updateKnown = true;
    self->redraw();
}

QCoro::Task<> SettingsScreen::installUpdate(QPointer<SettingsScreen> self)
{
    auto *updates = UpdateService::instance();
    if (!self || !self->_pendingUpdate || !updates)
        co_return;
    // A copy, because another flow may replace or clear the member during the waits below, and the
    // question and the install have to speak of the same package.
    const QJsonObject record = *self->_pendingUpdate;
    // A package the maker's signature does not vouch for runs only on the person's explicit choice.
    const bool unverified = updateBlockOf(record, self->english()).unverified;
    if (unverified) {
        const auto &t = AppLocalizations::current();
        auto asking = askConfirmation(self, t.tr(QStringLiteral("تحديث غير موثّق"), QStringLiteral("Unverified update")),
                                      unverifiedUpdateQuestion(record, self->english()),
                                      t.tr(QStringLiteral("تثبيت رغم ذلك"), QStringLiteral("Install anyway")), true);
        const std::optional<bool> chosen = co_await std::move(asking);
        if (!self || chosen != true)
            co_return;
    }
    bool ok = false;
    QString refusal;
    try {
        auto installing = unverified ? updates->installUnverifiedUpdate(record) : updates->installPendingUpdate(record);
        ok = co_await std::move(installing);
        // Read right after the attempt it belongs to. If it stays empty, a failure gets the
        // general message.
        refusal = updates->lastInstallRefusal();
    } catch (...) {
        qWarning().noquote() << "install:" << exceptionText(std::current_exception());
    }
    if (!self)
        co_return;
    const auto &t = AppLocalizations::current();
    if (!ok) {
        if (!refusal.isEmpty()) {
            self->toast(t.tr(QStringLiteral("لم يُثبَّت التحديث: "), QStringLiteral("The update was not installed: ")) +
                            refusal,
                        kRed);
            // Reads the record again after a refusal, so that the block is drawn from what the
            // service holds now.
            auto reading = checkForPendingUpdates(self);
            co_await std::move(reading);
            co_return;
        }
        self->toast(t.tr(QStringLiteral("فشل تثبيت التحديث. سيتم إعادة تنزيل الحزمة عند المحاولة التالية."),
                         QStringLiteral("Update install failed. Package will be re-downloaded on next attempt.")),
                    kRed);
        co_return;
    }
    // Reached only when the install has started; after a failure the record stays and can be tried
    // again. The stored record goes before the member, so a later look for pending updates does
    // not find it.
    auto clearing = updates->clearPendingUpdate();
    co_await std::move(clearing);
    if (!self)
        co_return;
    self->_pendingUpdate.reset();
    self->_updateKnown = false;
    self->redraw();
    self->toast(t.tr(QStringLiteral("تم بدء التحديث بنجاح"), QStringLiteral("Update has started successfully")),
                kGreen);
}

QCoro::Task<> SettingsScreen::loadSystemStatus(QPointer<SettingsScreen> self)
{
    if (!self || self->_statusLoading)
        co_return;
    // The flag keeps two loads from overlapping and is cleared below after a success and after a
    // failure alike.
    self->_statusLoading = true;
    const auto *auth = AuthService::instance();
    std::optional<QString> userId;
    if (auth && auth->currentUser())
        userId = auth->currentUser()->id;
    try {
        auto &status = SystemStatusService::instance();
        auto snapshotting = status.loadSnapshot(userId);
        SystemStatusSnapshot snapshot = co_await std::move(snapshotting);
        auto reading = status.loadRecentEvents(8);
        std::vector<SystemStatusEvent> events = co_await std::move(reading);
        // The score is worked out from the same events that healthFigure() uses later, so the
        // saved and the shown number agree. It is saved even if the page has been closed by then.
        auto saving = status.saveHealthScore(settingsHealthScore(events));
        co_await std::move(saving);
        if (!self)
            co_return;
        // Stored after the reads and the saving have succeeded. If one of them fails, the page
        // keeps its earlier figure, or the two dashes if there was none.
        self->_snapshot = snapshot;
        self->_events = std::move(events);
    } catch (...) {
        qWarning().noquote() << "settings status:" << exceptionText(std::current_exception());
    }
    if (!self)
        co_return;
    self->_statusLoading = false;
    self->showFigure(QStringLiteral("healthStat"), self->healthFigure());
}

QCoro::Task<> SettingsScreen::performLogout(QPointer<SettingsScreen> self)
{
    if (!self)
        co_return;
    // The shell replaces the dashboard at the sign-out; the window stays for what follows.
    QPointer<QWidget> window = self->window();
    // runLogout() decides the order of the steps and what a failure means for the rest. None of
    // them captures the page, because it may be destroyed at the sign-out while later steps are
    // still to come.
    LogoutSteps steps;
    steps.backupOnExit = [] { return Neighbours::autoBackup().backupOnExit(); };
    steps.signOut = []() -> QCoro::Task<> {
        auto *auth = AuthService::instance();
        // Thrown as an error, because a plain return would look like a completed sign-out.
        if (!auth)
            throw std::runtime_error("no sign-in service");
        auto leaving = auth->signOut();
        co_await std::move(leaving);
    };
    steps.forgetUser = []() -> QCoro::Task<> {
        // The conversation belongs to the user who is leaving, so it must not be there for the
        // next one.
        if (auto *assistant = AIService::instance())
            assistant->clearConversation();
        if (seams().forgetUser) {
            auto forgetting = seams().forgetUser();
            co_await std::move(forgetting);
        }
    };
    steps.switchWorkspace = [] { return Neighbours::workspace().switchToMine(true); };
    // An empty user leaves the account's data, and the backups are then initialized again under
    // the name "guest".
    steps.switchDatabase = [] { return Neighbours::database().switchUser(std::nullopt); };
    steps.initializeBackups = [] { return Neighbours::autoBackup().initialize(QStringLiteral("guest")); };
    auto running = runLogout(std::move(steps));
    const LogoutOutcome outcome = co_await std::move(running);
    if (!window)
        co_return;
    // The pages are closed only after a sign-out that took place; if it failed, the person stays
    // where they were.
    if (outcome.signedOut) {
        // Nothing may stay above the login screen to go back to.
        const auto pages = coveringPages(window);
        // The list is taken before the loop, since closing a page changes what covers the window.
        for (auto *page : pages)
            closePage(page);
    }
    // Tested apart from signedOut: an outcome may carry both, and then the pages are closed and
    // the error is still told. The message goes to the window, as the page itself may be gone.
    if (!outcome.error.isEmpty()) {
        const auto &t = AppLocalizations::current();
        showSnackMessage(window,
                         t.tr(QStringLiteral("فشل تسجيل الخروج: "), QStringLiteral("Logout failed: ")) + outcome.error,
                         true);
    }
}

} // namespace orlumo
