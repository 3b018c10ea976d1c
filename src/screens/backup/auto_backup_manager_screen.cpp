/*
 * Lists the local backup copies by kind and lets the user take, restore or delete one.
 * loadBackups() reads the copies and their total size from AutoBackupService into _backups and
 * _totalSize, and showLists() builds the page content from these two, also after a language
 * change. The buttons and row menus start detached coroutines that call the service and report
 * through snack messages. Taking or deleting a copy ends in loadBackups(), while a successful
 * restore ends by leaving the page. The coroutines hold the page through a QPointer, because it
 * can be closed while they wait.
 */
#include "screens/backup/auto_backup_manager_screen.h"

#include "screens/backup/backup_page_parts.h"

#include "state/restore_question.h"

#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_title_bar.h"
#include "widgets/detail_controls.h"
#include "widgets/dialog_overlay.h"
#include "widgets/icons.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/root_navigator.h"
#include "widgets/section_page.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <limits>

namespace orlumo {

using namespace backup_page;

namespace {

// These strings are the keys of the map from getAllBackups() and are compared with
// BackupInfo::kind, so they must match the service's spelling: under another key a section would
// show as empty. They also become part of the sections' object names.
const QString kDaily = QStringLiteral("daily");
const QString kWeekly = QStringLiteral("weekly");
const QString kMonthly = QStringLiteral("monthly");
const QString kBeforeRestore = QStringLiteral("before_restore");
const QColor kGreen = AppTheme::successGreen;

// The glyph of a kind inside its badge: a calendar with a day, a week row or a month grid; a box else.
void paintKindGlyph(QPainter &p, const QRectF &r, const QString &kind)
{
    // The coordinates inside are units of the icon grid, not widget pixels; paintOnIconGrid()
    // places them in r.
    paintOnIconGrid(p, r, [&] {
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Copies of kind before_restore take this branch too, along with unknown kinds.
        if (kind != kDaily && kind != kWeekly && kind != kMonthly) {
            p.drawRoundedRect(QRectF(4, 7, 16, 12), 2, 2);
            gridLine(p, 4, 11, 20, 11);
            gridLine(p, 10, 14.5, 14, 14.5);
            return;
        }
        p.drawRoundedRect(QRectF(4, 5, 16, 15), 2, 2);
        gridLine(p, 4, 9.5, 20, 9.5);
        gridLine(p, 8, 3, 8, 6.5);
        gridLine(p, 16, 3, 16, 6.5);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        if (kind == kDaily) {
            p.drawRect(QRectF(7, 12, 4, 4));
        } else if (kind == kWeekly) {
            p.drawRect(QRectF(6.5, 12.5, 11, 2.5));
        } else {
            // Two rows of three squares: columns start at 6.5, 10.5 and 14.5, rows at 11.5 and
            // 15.5. The last square ends at 17 across and 18 down, inside the outline that ends at
            // 20, so another row or column would need smaller steps.
            for (int row = 0; row < 2; ++row)
                for (int col = 0; col < 3; ++col)
                    p.drawRect(QRectF(6.5 + col * 4, 11.5 + row * 4, 2.5, 2.5));
        }
    });
}

// A circle in the kind's colour with a white glyph on it. Of the 40 px, 10 are taken off each
// side, which leaves the glyph a 20 px square in the middle.
class KindBadge final : public QWidget {
public:
    KindBadge(const QString &kind, QWidget *parent) : QWidget(parent), _kind(kind)
    {
        setObjectName(QStringLiteral("backupKindBadge"));
        setFixedSize(40, 40);
    }
    // There is no branch for before_restore: it shares the grey with unknown kinds.
    QColor color() const
    {
        if (_kind == kDaily)
            return kBlue;
        if (_kind == kWeekly)
            return kOrange;
        if (_kind == kMonthly)
            return kGreen;
        return kGrey;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color());
        p.drawEllipse(QRectF(rect()));
        paintKindGlyph(p, QRectF(rect()).adjusted(10, 10, -10, -10), _kind);
    }

private:
    QString _kind;
};

} // namespace

// ---------------------------------------------------------------- the page

AutoBackupManagerScreen::AutoBackupManagerScreen(QWidget *parent)
    : AutoBackupManagerScreen(AutoBackupService::instance(), parent)
{
}

// The parts of the frame are stored first because loadBackups(), called last, switches _body and
// reaches showLists(), which needs the title bar, the body and the scroll area.
AutoBackupManagerScreen::AutoBackupManagerScreen(AutoBackupService &service, QWidget *parent)
    : QWidget(parent), _service(service)
{
    setObjectName(QStringLiteral("autoBackupManagerScreen"));
    const PageFrame frame = buildPageFrame(this, QStringLiteral("backupListLoading"), QStringLiteral("backupList"));
    _titleBar = frame.titleBar;
    _body = frame.body;
    _scroll = frame.scroll;
    new PullToReload(_scroll, [this] { loadBackups(); });
    _content = nullptr;

    // The texts are translated once, while showLists() builds the widgets, so a language change
    // needs a full rebuild. During a load the rebuild is left out, since loadBackups() ends in
    // showLists() anyway.
    followLanguage(this, [this] {
        _titleBar->setTitle(_tr("إدارة النسخ الاحتياطي المحلي", "Local Backup Management"));
        if (!_loading)
            showLists();
    });
    loadBackups();
}

AutoBackupManagerScreen *AutoBackupManagerScreen::open(QWidget *from)
{
    auto *screen = new AutoBackupManagerScreen;
    pushPage(from, screen);
    return screen;
}

void AutoBackupManagerScreen::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

// Compares only the first copy of each kind, so it relies on every list being sorted newest first.
// With first copies modified at 100 (daily), 120 (weekly) and 90 (monthly), the weekly one is
// returned. On equal times the earlier kind in the loop stays, daily before weekly before monthly.
// Copies of kind before_restore are left out, so the Restore Backup button never picks the data
// that an earlier restore replaced. With no copies of the three kinds the result is empty.
std::optional<BackupInfo> AutoBackupManagerScreen::newestCopy(const std::map<QString, std::vector<BackupInfo>> &copies)
{
    std::optional<BackupInfo> best;
    for (const QString &kind : {kDaily, kWeekly, kMonthly}) {
        const auto found = copies.find(kind);
        if (found == copies.end() || found->second.empty())
            continue;
        const BackupInfo &first = found->second.front();
        if (!best || first.modified > best->modified)
            best = first;
    }
    return best;
}

// An unknown kind comes back as its raw key, so the restore question still names it.
QString AutoBackupManagerScreen::kindLabel(const QString &kind)
{
    if (kind == kDaily)
        return _tr("يومي", "Daily");
    if (kind == kWeekly)
        return _tr("أسبوعي", "Weekly");
    if (kind == kMonthly)
        return _tr("شهري", "Monthly");
    if (kind == kBeforeRestore)
        return _tr("ما قبل الاستعادة", "Before a restore");
    return kind;
}

// Runs from start to end without waiting, and reaches showLists() after a failed read as well, so
// the page doesn't stay on the loading view. The _loading flag keeps the language callback from
// rebuilding the lists in between.
void AutoBackupManagerScreen::loadBackups()
{
    _loading = true;
    _body->setCurrentIndex(0);
    try {
        // Both results go into locals first. If either call throws, _backups and _totalSize keep
        // their earlier values, which still belong together, and showLists() shows those again.
        auto lists = _service.getAllBackups();
        const qint64 total = _service.getTotalBackupSize();
        _backups = std::move(lists);
        _totalSize = total;
    } catch (const std::exception &e) {
        qCDebug(lcBackup).noquote() << QStringLiteral("خطأ في تحميل النسخ الاحتياطية: ") << e.what();
    }
    _loading = false;
    showLists();
}

// Each call builds a new column instead of updating the shown one, so a pointer to a card or row
// from an earlier call doesn't follow later loads. It reads only _backups and _totalSize and
// doesn't ask the service for the copies again.
void AutoBackupManagerScreen::showLists()
{
    QWidget *holder = nullptr;
    QWidget *column = nullptr;
    QVBoxLayout *v = newPageColumn(&holder, &column);

    const AppTheme &theme = AppTheme::forPalette(palette());
    // operator[] adds an empty list for a kind that is missing from the map, so its count is 0 and
    // the sections further down can index _backups without a check.
    const auto count = [this](const QString &kind) { return qsizetype(_backups[kind].size()); };

    // Summary.
    auto *summary = new SurfaceCard(column);
    summary->setObjectName(QStringLiteral("backupSummaryCard"));
    QVBoxLayout *s = cardColumn(summary, 8);
    s->addWidget(line(_tr("معلومات عامة", "General Info"), summary, true, 1.15));
    // The total also counts the before_restore copies, which have no row of their own here. With
    // 10 daily, 4 weekly, 2 monthly and 1 before_restore copy it says 17, while the rows below it
    // add up to 16.
    const std::pair<QString, std::pair<QString, QString>> rows[] = {
        {QStringLiteral("summaryTotal"),
         {_tr("إجمالي النسخ", "Total backups"),
          QString::number(count(kDaily) + count(kWeekly) + count(kMonthly) + count(kBeforeRestore))}},
        {QStringLiteral("summaryUsedSpace"),
         {_tr("المساحة المستخدمة", "Used space"), AutoBackupService::formatSize(_totalSize)}},
        {QStringLiteral("summaryDaily"), {_tr("النسخ اليومية", "Daily backups"), QString::number(count(kDaily))}},
        {QStringLiteral("summaryWeekly"), {_tr("النسخ الأسبوعية", "Weekly backups"), QString::number(count(kWeekly))}},
        {QStringLiteral("summaryMonthly"), {_tr("النسخ الشهرية", "Monthly backups"), QString::number(count(kMonthly))}},
    };
    for (const auto &[name, texts] : rows) {
        auto *row = new QHBoxLayout;
        auto *label = line(texts.first, summary);
        setTextColor(label, theme.secondaryText);
        auto *value = line(texts.second, summary, true);
        value->setObjectName(name);
        // The number stays on one line; the label beside it has the stretch and gives way when the
        // card is narrow.
        value->setWordWrap(false);
        row->addWidget(label, 1);
        row->addWidget(value);
        s->addLayout(row);
    }
    v->addWidget(summary);

    // Take now and restore.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *take = filledButton(QStringLiteral("takeBackupNowButton"), _tr("خذ نسخة احتياطية الآن", "Take Backup Now"),
                              kGreen, column);
    auto *restore =
        filledButton(QStringLiteral("restoreBackupButton"), _tr("استعادة النسخة", "Restore Backup"), kBlue, column);
    // A started flow can outlive the page, so the handlers capture this QPointer instead of the
    // raw pointer. It turns null when the page is destroyed, and the coroutines test it.
    QPointer<AutoBackupManagerScreen> self(this);
    connect(take, &QPushButton::clicked, this,
            [self] { startDetached(takeBackupNow(self), QStringLiteral("take a local backup")); });
    connect(restore, &QPushButton::clicked, this,
            [self] { startDetached(restoreNewest(self), QStringLiteral("restore the newest local backup")); });
    buttons->addWidget(take, 1);
    buttons->addWidget(restore, 1);
    v->addLayout(buttons);

    // One section a kind.
    const std::pair<QString, QString> sections[] = {
        {kDaily, _tr("النسخ اليومية (آخر 10 أيام)", "Daily backups (last 10 days)")},
        {kWeekly, _tr("النسخ الأسبوعية", "Weekly backups")},
        {kMonthly, _tr("النسخ الشهرية", "Monthly backups")},
    };
    // Copied into a vector so that a fourth section can be added. These three are shown even
    // without copies, each with a line saying that there are none.
    std::vector<std::pair<QString, QString>> shown(std::begin(sections), std::end(sections));
    // What the restores replaced, to undo one: shown once there is any.
    if (!_backups[kBeforeRestore].empty())
        shown.push_back({kBeforeRestore, _tr("ما قبل الاستعادة (للتراجع عنها)", "Before a restore (to undo it)")});
    for (const auto &[kind, heading] : shown) {
        auto *card = new SurfaceCard(column);
        // Object names are made from the key: daily gives dailySection and, when it has no copies,
        // dailyEmpty.
        card->setObjectName(kind + QStringLiteral("Section"));
        QVBoxLayout *c = cardColumn(card, 10);
        c->addWidget(line(heading, card, true, 1.05));
        const std::vector<BackupInfo> &copies = _backups[kind];
        if (copies.empty()) {
            auto *empty = line(_tr("لا توجد نسخ احتياطية", "No backup copies"), card);
            empty->setObjectName(kind + QStringLiteral("Empty"));
            setTextColor(empty, kGrey);
            c->addWidget(empty);
        }
        for (const BackupInfo &copy : copies)
            c->addWidget(copyRow(copy, card));
        v->addWidget(card);
    }

    // Where the copies live and what the user should know.
    auto *info = new TintedCard(QColor(0xA5, 0xD6, 0xA7), true, column);
    info->setObjectName(QStringLiteral("backupInfoCard"));
    QVBoxLayout *i = headedCard(info, Icon::Lock, kGreen,
                                _tr("🔐 معلومات مهمة وسياسة الحماية المحلية", "Important Info & Local Privacy Policy"));
    i->addWidget(line(_tr("📁 مكان التخزين المحلي:", "Local storage location:"), info, true));
    addBullets(i, info,
               {{"يتم حفظ النسخ الاحتياطية على جهازك مباشرة", "Backups are saved directly on your device"},
                // The path keeps its own direction inside the Arabic line (its "/" stays at its end).
                {"المسار: \u2066Documents/orlumo_auto_backups/\u2069", "Path: Documents/orlumo_auto_backups/"},
                {"لا يتم إرسال أي بيانات خارج جهازك", "No data is sent outside your device"}});
    i->addWidget(line(_tr("🔄 نظام النسخ التلقائي:", "Auto backup system:"), info, true));
    addBullets(
        i, info,
        {{"نسخ يومية: كل 24 ساعة (آخر 10 أيام)", "Daily backups: every 24 hours (last 10 days)"},
         {"يتم حذف النسخ القديمة تلقائياً للحفاظ على المساحة", "Old backups are deleted automatically to save space"}});
    auto *notice = new TintedCard(kOrange, false, info);
    notice->setObjectName(QStringLiteral("backupNoticeBox"));
    QVBoxLayout *n = headedCard(notice, Icon::Warning, kOrange,
                                _tr("⚠️ تنويه مهم للمستخدم:", "Important notice for user:"));
    addBullets(
        n, notice,
        {{"أنت المسؤول الوحيد عن ملفات النسخ المحلية", "You are solely responsible for local backup files"},
         {"التطبيق لا يستطيع استعادة الملفات المحذوفة يدوياً", "The app cannot restore manually deleted files"},
         {"لا تحذف مجلد orlumo_auto_backups من جهازك", "Do not delete the orlumo_auto_backups folder from your device"},
         {"في حال حذف الملفات يدوياً، ستفقد جميع النسخ", "If files are deleted manually, all backups will be lost"},
         {"نحن غير مسؤولين عن فقدان البيانات المحذوفة", "We are not responsible for data loss from deleted files"}});
    i->addWidget(notice);
    i->addWidget(line(_tr("✅ التوصيات:", "Recommendations:"), info, true));
    addBullets(
        i, info,
        {{"فعّل النسخ الاحتياطي التلقائي المحلي", "Enable local automatic backup"},
         {"تأكد من وجود مساحة كافية على جهازك", "Ensure enough space on your device"},
         {"لا تحذف ملفات النسخ الاحتياطية يدوياً", "Do not delete backup files manually"},
         {"اجمع بين النسخ المحلي والسحابي للأمان المضاعف", "Combine local and cloud backup for double security"},
         {"قم بنسخ مجلد النسخ الاحتياطية إلى مكان آمن دورياً", "Copy the backup folder to a safe place regularly"}});
    v->addWidget(info);
    // The stretch takes up spare height, so a short page keeps its cards together at the top.
    v->addStretch(1);

    _content = holder;
    showPageContent({_titleBar, _body, _scroll}, holder);
}

// The two menu actions each capture their own BackupInfo. The reference passed in points into
// _backups, which the next loadBackups() replaces, while a question or a retry started from this
// row may still need the path, date and size.
QWidget *AutoBackupManagerScreen::copyRow(const BackupInfo &copy, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("backupRow"));
    row->setProperty("path", copy.path);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addWidget(new KindBadge(copy.kind, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new TextLabel(copy.name, row);
    name->setObjectName(QStringLiteral("backupRowName"));
    styleText(name, 1.0, true);
    auto *details = new TextLabel(copy.formattedDate() + QStringLiteral(" • ") + copy.formattedSize(), row);
    details->setObjectName(QStringLiteral("backupRowDetails"));
    setTextColor(details, AppTheme::forPalette(palette()).secondaryText);
    texts->addWidget(name);
    texts->addWidget(details);
    // The texts take the spare width, which puts the menu button at the far end of the row.
    h->addLayout(texts, 1);

    auto *more = new QToolButton(row);
    more->setObjectName(QStringLiteral("backupRowMenu"));
    more->setText(QStringLiteral("⋮"));
    more->setAutoRaise(true);
    // InstantPopup opens the menu on the press itself, without a separate click action. The style
    // sheet below hides the arrow that Qt would otherwise draw beside the dots.
    more->setPopupMode(QToolButton::InstantPopup);
    more->setCursor(Qt::PointingHandCursor);
    more->setStyleSheet(QStringLiteral("QToolButton { font-size: 18px; font-weight: bold; padding: 2px 8px; }"
                                       "QToolButton::menu-indicator { image: none; width: 0; }"));
    more->setToolTip(_tr("خيارات", "Options"));
    auto *menu = new QMenu(more);
    QAction *restore = menu->addAction(_tr("استعادة", "Restore"));
    restore->setObjectName(QStringLiteral("restoreAction"));
    QAction *remove = menu->addAction(_tr("حذف", "Delete"));
    remove->setObjectName(QStringLiteral("deleteAction"));
    more->setMenu(menu);
    QPointer<AutoBackupManagerScreen> self(this);
    connect(restore, &QAction::triggered, this,
            [self, copy] { startDetached(restoreCopy(self, copy), QStringLiteral("restore a local backup")); });
    connect(remove, &QAction::triggered, this,
            [self, copy] { startDetached(deleteCopy(self, copy), QStringLiteral("delete a local backup")); });
    h->addWidget(more);
    return row;
}

// ---------------------------------------------------------------- the flows

QCoro::Task<> AutoBackupManagerScreen::takeBackupNow(QPointer<AutoBackupManagerScreen> self)
{
    // The page is tested on entry and again after the wait, as it can be destroyed while the
    // coroutine is suspended; nothing may be read through self after a co_await without a new
    // test.
    if (!self)
        co_return;
    AutoBackupService &service = self->_service;
    // The dialog has a QPointer of its own because it, too, can be gone by the time the service
    // has finished.
    QPointer<BusyDialog> busy = new BusyDialog(self, _tr("جاري إنشاء النسخة الاحتياطية...", "Creating backup..."));
    busy->open();
    auto taking = service.takeBackupNow();
    const bool ok = co_await std::move(taking);
    // The dialog is closed before the page is tested. The other way round, the early return would
    // skip the close and could leave a busy dialog with nothing left to end it.
    if (busy)
        busy->close();
    if (!self)
        co_return;
    // Only a finished backup changes the lists, so a failed one shows its message and leaves the
    // page as it was loaded.
    if (ok) {
        success(self, _tr("تم إنشاء النسخة الاحتياطية بنجاح", "Backup created successfully"));
        self->loadBackups();
    } else {
        failure(self, _tr("فشل إنشاء النسخة الاحتياطية", "Failed to create backup"));
    }
}

QCoro::Task<> AutoBackupManagerScreen::restoreNewest(QPointer<AutoBackupManagerScreen> self)
{
    if (!self)
        co_return;
    // Picks from the lists as they were last loaded, without asking the service again; a copy made
    // since then counts only after a reload.
    const std::optional<BackupInfo> newest = newestCopy(self->_backups);
    if (!newest) {
        // Having nothing to restore is reported through failure() as well, but in orange instead
        // of its default look.
        SnackOptions orange;
        orange.background = kOrange;
        failure(self, _tr("لا توجد نسخ احتياطية متاحة", "No backups available"), orange);
        co_return;
    }
    // From here on the flow is the same as for a row's Restore action, including the comparison
    // and the question.
    co_await restoreCopy(self, *newest);
}

QCoro::Task<> AutoBackupManagerScreen::restoreCopy(QPointer<AutoBackupManagerScreen> self, BackupInfo copy)
{
    // The steps are: read the copy's summary, ask, restore, report, leave the page. The copy is a
    // parameter by value, so it lives in the coroutine's frame until the end and isn't touched by
    // a reload of _backups during one of the waits.
    if (!self)
        co_return;
    // What the copy holds against what is here now, so a wrong copy is seen before it replaces anything.
    auto reading = self->_service.summaryOf(copy.path);
    // An empty summary doesn't end the flow: the question is still asked, and
    // restoreComparisonText() receives the empty value.
    const std::optional<BackupSummary> summary = co_await std::move(reading);
    if (!self)
        co_return;
    // countsHereNow() is called after the summary has arrived, so the question compares the copy
    // with the data present when it is asked, not with what was there before the wait.
    const QString message =
        _tr("هل أنت متأكد من استعادة هذه النسخة؟", "Are you sure you want to restore this backup?") +
        QStringLiteral("\n\n") + _tr("التاريخ: ", "Date: ") + leftToRight(copy.formattedDate()) + QLatin1Char('\n') +
        _tr("النوع: ", "Type: ") + kindLabel(copy.kind) + QLatin1Char('\n') +
        restoreComparisonText(summary, self->_service.countsHereNow()) + QStringLiteral("\n\n") +
        _tr("ستتم استبدال جميع البيانات الحالية!", "All current data will be replaced!");
    auto asking = confirm(self, QStringLiteral("⚠️ ") + _tr("تأكيد الاستعادة", "Confirm Restore"), message,
                          _tr("استعادة", "Restore"));
    // The order matters: the answer is awaited first and the page tested second, because the page
    // can go away while the question is open. A refusal or a missing page ends the flow here,
    // before restoreBackup() is called.
    if (!co_await std::move(asking) || !self)
        co_return;

    AutoBackupService &service = self->_service;
    QPointer<BusyDialog> busy = new BusyDialog(self, _tr("جاري استعادة النسخة الاحتياطية...", "Restoring backup..."));
    busy->open();
    auto restoring = service.restoreBackup(copy.path);
    const bool ok = co_await std::move(restoring);
    // As when taking a backup, the dialog is closed before the page is tested, so it ends even
    // when the page is gone.
    if (busy)
        busy->close();
    if (!self)
        co_return;
    if (!ok) {
        const QString reason =
            service.lastRestoreError().isEmpty() ? _tr("خطأ غير معروف", "Unknown error") : service.lastRestoreError();
        SnackOptions o;
        // The largest int is about 24.8 days in milliseconds, so in practice the message stays
        // until the user acts; the close button gives a way out without retrying.
        o.durationMs = std::numeric_limits<int>::max();
        o.closeButton = true;
        o.actionLabel = _tr("إعادة المحاولة", "Retry");
        // Retry starts restoreCopy() from the top, so the summary is read and the question asked
        // again. By the time it is clicked this coroutine has ended, so the handler holds the
        // QPointer and its own copy of the BackupInfo.
        o.onAction = [self, copy] {
            startDetached(restoreCopy(self, copy), QStringLiteral("restore a local backup again"));
        };
        failure(self, _tr("فشل استعادة النسخة الاحتياطية", "Failed to restore backup") + QStringLiteral(": ") + reason,
                o);
        co_return;
    }
    success(self, _tr("تم استعادة النسخة الاحتياطية بنجاح", "Backup restored successfully"), 3000);
    // A restore can succeed and still leave a warning or a note. Both are shown in addition to the
    // success message, and neither stops the return to the first page.
    if (!service.lastRestoreWarning().isEmpty())
        warning(self, _tr("تحذير بعد الاستعادة", "Warning after restore") + QStringLiteral(": ") +
                          service.lastRestoreWarning());
    if (!service.lastRestoreNote().isEmpty())
        note(self, service.lastRestoreNote());
    // Leaves the page up for one more second after the messages. The wait goes through the
    // AppContext clock, so replacing that clock changes its pace. The user can close the page
    // meanwhile, hence the test after it. Without a RootNavigator only this page is closed.
    co_await AppContext::current().clock().wait(1000);
    if (!self)
        co_return;
    // Every page showed the replaced records: back to the first one.
    if (RootNavigator *navigator = RootNavigator::of(self))
        navigator->popUntilFirst();
    else
        closePage(self);
}

QCoro::Task<> AutoBackupManagerScreen::deleteCopy(QPointer<AutoBackupManagerScreen> self, BackupInfo copy)
{
    if (!self)
        co_return;
    // The question names the file and its size, as there is no step after it that could bring the
    // copy back.
    const QString message = _tr("هل أنت متأكد من حذف هذه النسخة؟", "Are you sure you want to delete this backup?") +
                            QStringLiteral("\n\n") + copy.name + QLatin1Char('\n') + _tr("الحجم: ", "Size: ") +
                            AutoBackupService::formatSize(copy.size);
    auto asking =
        confirm(self, QStringLiteral("🗑️ ") + _tr("تأكيد الحذف", "Confirm Delete"), message, _tr("حذف", "Delete"));
    // As with restoring, the page is tested after the answer, and a refusal ends the flow with the
    // copy untouched.
    if (!co_await std::move(asking) || !self)
        co_return;
    // deleteBackup() returns its result directly, without a wait, so there is no busy dialog and
    // the page isn't tested again before the message.
    const bool ok = self->_service.deleteBackup(copy.path);
    if (ok) {
        success(self, _tr("تم الحذف بنجاح", "Deleted successfully"));
        // The reload also renews the count and the used space, and the before_restore section
        // disappears when its last copy was the one deleted.
        self->loadBackups();
    } else {
        failure(self, _tr("فشل الحذف", "Delete failed"));
    }
}

} // namespace orlumo
