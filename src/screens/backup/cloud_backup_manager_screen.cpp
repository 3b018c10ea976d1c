/*
 * Shows the state of the Drive copies and runs the work on them: switching automatic copies,
 * uploading, listing and restoring. The page keeps its state in member fields, and rebuild() makes
 * the whole content anew from them; flows change the fields and then call it, and do not touch
 * single labels. Two loads fill the fields: _loadBackupInfo reads what is recorded locally,
 * _loadCloudBackups asks Drive. The flows are static coroutines holding a QPointer to the page,
 * which has to be checked again after each wait because the page may be closed meanwhile. A count
 * shared by all instances keeps uploads from overlapping.
 */
#include "screens/backup/cloud_backup_manager_screen.h"

#include "screens/backup/backup_page_parts.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/display_date.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/custom_title_bar.h"
#include "widgets/detail_controls.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/root_navigator.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace orlumo {

using namespace backup_page;

namespace {

const QColor kGreen = AppTheme::successGreen;
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kPurple(0x9C, 0x27, 0xB0);

// One line, cut with an ellipsis where the row is too narrow.
class ElidedLabel final : public TextLabel {
public:
    // The Ignored policy stops a long text from widening the row; the label takes whatever width
    // the layout leaves. The tooltip carries the full text.
    ElidedLabel(const QString &text, QWidget *parent) : TextLabel(text, parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setPlainToolTip(this, text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        const QRect r = contentsRect();
        // Cut at paint time from the full text, so the cut follows the width as the row is resized
        // and text() still returns everything.
        p.drawText(r, int(alignment() | Qt::AlignVCenter), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

// A DriveBackupError brings its own text for the person; for any other exception what() is read as
// UTF-8.
QString errorText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const DriveBackupError *>(&e))
        return own->text();
    return QString::fromUtf8(e.what());
}

} // namespace

CloudBackupManagerScreen::CloudBackupManagerScreen(QWidget *parent)
    : CloudBackupManagerScreen(GoogleDriveBackupService::instance(), parent)
{
}

// _drive and _cloud work on the same service: _cloud is used for the settings, the listing and the
// current copy, _drive for restoring one chosen file.
CloudBackupManagerScreen::CloudBackupManagerScreen(GoogleDriveBackupService &drive, QWidget *parent)
    : QWidget(parent), _drive(drive), _cloud(&drive)
{
    setObjectName(QStringLiteral("cloudBackupManagerScreen"));
    const PageFrame frame = buildPageFrame(this, QStringLiteral("cloudInfoLoading"), QStringLiteral("cloudBackupPage"));
    _titleBar = frame.titleBar;
    _body = frame.body;
    _scroll = frame.scroll;
    // Needs no member: the object belongs to the scroll area and goes with it.
    new PullToReload(_scroll, [this] { startDetached(reloadAll(this), QStringLiteral("reload the Drive backups")); });

    // The texts are picked by _tr while the labels are being made, so a change of language needs
    // the whole content built again and not just a new title.
    followLanguage(this, [this] {
        _titleBar->setTitle(_tr("إدارة النسخ الاحتياطي السحابي", "Cloud Backup Management"));
        rebuild();
    });
    // Both at once; neither waits for the other.
    QPointer<CloudBackupManagerScreen> self(this);
    startDetached(_loadBackupInfo(self), QStringLiteral("load the Drive backup information"));
    startDetached(_loadCloudBackups(self), QStringLiteral("list the Drive backups"));
}

CloudBackupManagerScreen *CloudBackupManagerScreen::open(QWidget *from)
{
    auto *screen = new CloudBackupManagerScreen;
    pushPage(from, screen);
    return screen;
}

void CloudBackupManagerScreen::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

// ---------------------------------------------------------------- texts

QString CloudBackupManagerScreen::_formatDate(const std::optional<QDateTime> &when, const QDateTime &now)
{
    // A missing date and an invalid one read the same: no backup yet.
    if (!when || !when->isValid())
        return _tr("لم يتم عمل نسخة بعد", "No backup has been made yet");
    // Each unit is an integer division that drops the rest: 150 minutes give 2 hours, and 119
    // minutes still give 1. From 7 days (10080 minutes) on, the date itself is shown. The caller
    // passes now, so the rows of one build are measured from the same moment.
    const qint64 minutes = when->secsTo(now) / 60;
    if (minutes < 60)
        return _tr(QStringLiteral("منذ %1 دقيقة").arg(minutes), QStringLiteral("%1 minutes ago").arg(minutes));
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return _tr(QStringLiteral("منذ %1 ساعة").arg(hours), QStringLiteral("%1 hours ago").arg(hours));
    const qint64 days = hours / 24;
    if (days < 7)
        return _tr(QStringLiteral("منذ %1 يوم").arg(days), QStringLiteral("%1 days ago").arg(days));
    return displayDate(when->date());
}

// Goes by parts of the file name, and the first match wins, so a name with "current_backup" in it
// is the current copy whatever else it contains. A name that matches nothing still gets a label
// and a colour.
CloudBackupManagerScreen::RowKind CloudBackupManagerScreen::rowKind(const QString &name)
{
    if (name.contains(QLatin1String("current_backup")))
        return {_tr("النسخة الحالية", "Current backup"), kBlue};
    if (name.contains(QLatin1String("weekly")))
        return {_tr("نسخة أسبوعية", "Weekly backup"), kOrange};
    if (name.contains(QLatin1String("monthly")))
        return {_tr("نسخة شهرية", "Monthly backup"), kPurple};
    return {_tr("نسخة احتياطية", "Backup copy"), kGrey};
}

// The size arrives as a decimal string of bytes. ok stays false when it is absent and becomes
// false when it is not a number, and both show "N/A"; "1536" becomes "1.5 KB".
QString CloudBackupManagerScreen::sizeText(const std::optional<QString> &size)
{
    bool ok = false;
    const qint64 bytes = size ? size->toLongLong(&ok) : 0;
    if (!ok)
        return QStringLiteral("N/A");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString CloudBackupManagerScreen::modifiedText(const QString &modified)
{
    // An unreadable time stays invalid through the conversion and is then shown as it came, so the
    // row does not lose it. A valid one is shown in the device's time zone.
    const QDateTime t = QDateTime::fromString(modified, Qt::ISODateWithMs).toLocalTime();
    if (!t.isValid())
        return modified;
    return displayDate(t.date()) + u' ' + t.toString(QStringLiteral("HH:mm"));
}

QString CloudBackupManagerScreen::shortenedError(const QString &error)
{
    // A text of exactly kErrorShownChars stays whole; a longer one is cut to that length, with the
    // dots added on top.
    return error.size() > kErrorShownChars ? error.left(kErrorShownChars) + QStringLiteral("...") : error;
}

// ---------------------------------------------------------------- the page

void CloudBackupManagerScreen::rebuild()
{
    // While the recorded information loads, the ring covers the page and nothing is built. A
    // running listing does not do this: it shows its own ring inside the list card, and the rest
    // of the page stays usable.
    if (_infoLoading) {
        _body->setCurrentIndex(0);
        return;
    }
    const QDateTime now = AppContext::current().clock().now();
    const AppTheme &theme = AppTheme::forPalette(palette());
    QWidget *holder = nullptr;
    QWidget *column = nullptr;
    QVBoxLayout *v = newPageColumn(&holder, &column);
    // The click handlers below copy this pointer and pass it on to the static flows, which check
    // it themselves.
    QPointer<CloudBackupManagerScreen> self(this);

    // 1. The switch.
    auto *switchCard = new SurfaceCard(column);
    auto *sw = new QHBoxLayout(switchCard);
    sw->setContentsMargins(16, 12, 16, 12);
    auto *switchTexts = new QVBoxLayout;
    switchTexts->addWidget(line(_tr("التفعيل التلقائي للنسخ السحابي", "Auto Cloud Backup"), switchCard, true));
    auto *subtitle = line(_autoOn ? _tr("مُفعّل - سيتم الرفع تلقائياً عند توفر اتصال",
                                        "Enabled - will upload automatically when connection is available")
                                  : _tr("معطّل - لن يتم الرفع تلقائياً", "Disabled - will not upload automatically"),
                          switchCard);
    subtitle->setObjectName(QStringLiteral("autoCloudBackupSubtitle"));
    setTextColor(subtitle, theme.secondaryText);
    switchTexts->addWidget(subtitle);
    sw->addLayout(switchTexts, 1);
    auto *toggle = new QCheckBox(switchCard);
    toggle->setObjectName(QStringLiteral("autoCloudBackupSwitch"));
    toggle->setChecked(_autoOn);
    toggle->setCursor(Qt::PointingHandCursor);
    // clicked comes from the person's action and not from setChecked, so putting the mark back
    // inside the handler does not call the handler again.
    connect(toggle, &QCheckBox::clicked, this, [self, toggle](bool wanted) {
        // The switch shows the stored state until the change has gone through.
        toggle->setChecked(!wanted);
        startDetached(_toggleAutoBackup(self, wanted), QStringLiteral("switch automatic Drive copies"));
    });
    sw->addWidget(toggle);
    v->addWidget(switchCard);

    // 2. What is known of the last uploads.
    auto *info = new SurfaceCard(column);
    info->setObjectName(QStringLiteral("cloudInfoCard"));
    QVBoxLayout *i = cardColumn(info, 8);
    i->addWidget(line(_tr("معلومات النسخ السحابي", "Cloud Backup Info"), info, true, 1.15));
    // Captures by reference, which is fine because it is only called while this function runs. The
    // name becomes the value label's object name; without a colour the value keeps the default
    // one.
    auto addRow = [&](const QString &name, const QString &label, const QString &value, std::optional<QColor> color) {
        auto *row = new QHBoxLayout;
        auto *l = line(label, info);
        setTextColor(l, theme.secondaryText);
        // A value is short and read at once: on one line, whole; the label beside it wraps instead.
        auto *val = new TextLabel(value, info);
        styleText(val, 1.0, true);
        val->setObjectName(name);
        if (color)
            setTextColor(val, *color);
        row->addWidget(l, 1);
        row->addWidget(val);
        i->addLayout(row);
    };
    addRow(QStringLiteral("cloudInfoAuto"), _tr("النسخ الاحتياطي التلقائي", "Automatic Backup"),
           _autoOn ? _tr("مفعلة", "Enabled") : _tr("معطلة", "Disabled"), std::nullopt);
    addRow(QStringLiteral("cloudInfoLastSuccess"), _tr("آخر نسخة ناجحة", "Last successful backup"),
           _formatDate(_lastSuccess, now), std::nullopt);
    // Waits for the listing to end, so a problem left from the previous listing is not shown while
    // a new one is under way.
    if (_listProblem && !_listLoading) {
        // What this device recorded is all there is: Drive itself could not be looked at just now.
        const QString notChecked =
            _tr("⚠️ تعذر الوصول إلى Google Drive الآن؛ "
                "هذا ما سجّله الجهاز دون تحقق",
                "⚠️ Google Drive could not be reached just now; this is what this device recorded, not checked");
        auto *stale = line(notChecked, info, false, 0.85);
        stale->setObjectName(QStringLiteral("cloudInfoNotChecked"));
        setTextColor(stale, kOrange);
        i->addWidget(stale);
    }
    if (_lastAttempt) {
        // An attempt recorded without an outcome is shown as failed.
        const bool ok = _lastAttemptOk.value_or(false);
        addRow(QStringLiteral("cloudInfoLastAttempt"), _tr("حالة آخر محاولة", "Last attempt status"),
               (ok ? _tr("نجحت ✅ - ", "Succeeded ✅ - ") : _tr("فشلت ❌ - ", "Failed ❌ - ")) +
                   _formatDate(_lastAttempt, now),
               ok ? kGreen : kRed);
    }
    // An empty optional does not equal false, so the box needs a recorded failure and not merely a
    // missing outcome. That is stricter than the row above, which treats both alike.
    if (_lastAttemptOk == false && _lastError && !_lastError->isEmpty()) {
        QString said = *_lastError;
        // The marker is 11 characters long, hence mid(11): "Exception: no network" becomes "no
        // network". It goes before the shortening, so it takes up none of the shown length.
        if (said.startsWith(QLatin1String("Exception: ")))
            said = said.mid(11); // the failure's own words, not the code's marker
        auto *error = line(shortenedError(said), info, false, 0.85);
        error->setObjectName(QStringLiteral("cloudInfoLastError"));
        // Background and text colour are set together, so the text stays readable on its light box
        // in the dark look too.
        error->setStyleSheet(QStringLiteral("background: #FFEBEE; color: #C62828; border-radius: 6px; padding: 6px;"));
        i->addWidget(error);
    }
    addRow(QStringLiteral("cloudInfoStorage"), _tr("نوع التخزين", "Storage type"),
           _tr("Google Drive الخاص بك", "Your Google Drive"), std::nullopt);
    v->addWidget(info);

    // 3. Upload and restore.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *upload = filledButton(QStringLiteral("uploadBackupNowButton"), _tr("رفع نسخة الآن", "Upload Backup Now"),
                                kGreen, column);
    auto *restore = filledButton(QStringLiteral("restoreCloudBackupButton"), _tr("استعادة النسخة", "Restore Backup"),
                                 kBlue, column);
    // An upload left to run in the background is not started twice: both would write the current copy.
    if (uploadsRunning() > 0) {
        upload->setEnabled(false);
        upload->setText(_tr("جاري رفع نسخة...", "Uploading a backup..."));
    }
    connect(upload, &QPushButton::clicked, this,
            [self] { startDetached(_uploadBackup(self), QStringLiteral("upload a Drive backup")); });
    // Restores the current copy; a particular one is restored from its own row in the list below.
    connect(restore, &QPushButton::clicked, this,
            [self] { startDetached(_downloadBackup(self), QStringLiteral("restore the current Drive backup")); });
    buttons->addWidget(upload, 1);
    buttons->addWidget(restore, 1);
    v->addLayout(buttons);

    // 4. The copies on Drive.
    auto *list = new SurfaceCard(column);
    list->setObjectName(QStringLiteral("cloudListCard"));
    QVBoxLayout *c = cardColumn(list, 10);
    auto *head = new QHBoxLayout;
    head->addWidget(line(_tr("النسخ السحابية على Google Drive", "Cloud Backups on Google Drive"), list, true, 1.05), 1);
    auto *refresh = new QToolButton(list);
    refresh->setObjectName(QStringLiteral("refreshCloudListButton"));
    refresh->setText(QStringLiteral("⟳"));
    refresh->setAutoRaise(true);
    refresh->setToolTip(_tr("تحديث القائمة", "Refresh list"));
    // Fetches only the list; the recorded information above is left as it is. Pulling at the top
    // of the page reloads both.
    connect(refresh, &QToolButton::clicked, this,
            [self] { startDetached(_loadCloudBackups(self), QStringLiteral("list the Drive backups")); });
    head->addWidget(refresh);
    c->addLayout(head);
    // Four states, tested in this order. Loading comes first because _entries and _listProblem
    // still hold the previous result until the new one is in.
    if (_listLoading) {
        auto *ring = new ProgressRing(28, list);
        ring->setObjectName(QStringLiteral("cloudListLoading"));
        c->addWidget(ring, 0, Qt::AlignCenter);
    } else if (_listProblem) {
        // Not "no copies": the folder could not be looked at, and the person is told why.
        auto *failed =
            line(_tr("تعذر عرض النسخ الموجودة على Google Drive", "The copies on Google Drive could not be listed"),
                 list, true);
        failed->setObjectName(QStringLiteral("cloudListFailed"));
        setTextColor(failed, kRed);
        auto *why = line(*_listProblem, list);
        why->setObjectName(QStringLiteral("cloudListFailedWhy"));
        setTextColor(why, kRed);
        // Runs the same flow as the refresh button. That flow sets the loading state and rebuilds,
        // so this block gives way to the ring.
        auto *again = new QPushButton(QStringLiteral("⟳ ") + _tr("إعادة المحاولة", "Retry"), list);
        again->setObjectName(QStringLiteral("cloudListRetry"));
        again->setCursor(Qt::PointingHandCursor);
        connect(again, &QPushButton::clicked, this,
                [self] { startDetached(_loadCloudBackups(self), QStringLiteral("list the Drive backups")); });
        // Full width, centred text: a wrapped line given only its one-line width would be cut.
        failed->setAlignment(Qt::AlignCenter);
        why->setAlignment(Qt::AlignCenter);
        c->addWidget(failed);
        c->addWidget(why);
        c->addWidget(again, 0, Qt::AlignCenter);
    } else if (_entries.empty()) {
        auto *empty = line(_tr("لا توجد نسخ احتياطية", "No backup copies"), list, true);
        empty->setObjectName(QStringLiteral("cloudListEmpty"));
        auto *hint = line(_tr("قم برفع نسخة احتياطية أولاً", "Upload a backup first"), list);
        hint->setObjectName(QStringLiteral("cloudListEmptyHint"));
        setTextColor(empty, kGrey);
        setTextColor(hint, kGrey);
        c->addWidget(empty, 0, Qt::AlignCenter);
        c->addWidget(hint, 0, Qt::AlignCenter);
    } else {
        // The rows keep the order in which the listing returned them.
        for (const DriveBackupEntry &entry : _entries)
            c->addWidget(entryRow(entry, list));
    }
    v->addWidget(list);

    // 5. Where the copies live and what the person should know.
    auto *help = new TintedCard(QColor(0xA5, 0xD6, 0xA7), true, column);
    help->setObjectName(QStringLiteral("cloudHelpCard"));
    QVBoxLayout *h =
        headedCard(help, Icon::Lock, kGreen, _tr("🔐 معلومات مهمة وسياسة الحماية", "Important Info & Privacy Policy"));
    h->addWidget(line(_tr("📁 مكان التخزين:", "Storage location:"), help, true));
    addBullets(
        h, help,
        {{"يتم حفظ النسخ الاحتياطية في حساب Google Drive الخاص بك", "Backups are saved in your Google Drive account"},
         {"مجلد مخصص باسم \"أورلومو_Orlumo_Backups\" يُنشأ تلقائياً",
          "A dedicated folder \"Orlumo_Backups\" is created automatically"}});
    h->addWidget(line(_tr("🔄 النظام الهجين الذكي:", "Smart Hybrid System:"), help, true));
    addBullets(h, help,
               {{"نسخة حالية (تُحدَّث يومياً)", "Current backup (updated daily)"},
                {"آخر 4 نسخ أسبوعية", "Last 4 weekly backups"},
                {"المساحة المستخدمة: ~2-3 ميغابايت فقط", "Space used: ~2-3 MB only"}});
    // A card inside the card: it is a child of help, gets its own column, and is added to help's
    // layout once its bullets are in.
    auto *notice = new TintedCard(kOrange, false, help);
    notice->setObjectName(QStringLiteral("cloudNoticeBox"));
    QVBoxLayout *n = headedCard(notice, Icon::Warning, kOrange,
                                _tr("⚠️ تنويه مهم للمستخدم:", "Important notice for user:"));
    addBullets(
        n, notice,
        {{"أنت المسؤول الوحيد عن ملفاتك في Google Drive", "You are solely responsible for your files in Google Drive"},
         {"يُنصح بشدة بتفعيل الحفظ التلقائي", "Strongly recommended to enable auto backup"},
         {"لا تحذف ملفات التطبيق من Google Drive يدوياً", "Do not delete app files from Google Drive manually"},
         {"التطبيق غير مسؤول عن الملفات المحذوفة يدوياً", "The app is not responsible for manually deleted files"},
         {"في حال فقدان البيانات، لن نستطيع استرجاعها", "In case of data loss, we cannot recover it"}});
    h->addWidget(notice);
    auto *recommend = line(_tr("✅ التوصيات:", "Recommendations:"), help, true);
    setTextColor(recommend, kGreen);
    h->addWidget(recommend);
    addBullets(
        h, help,
        {{"فعّل النسخ الاحتياطي التلقائي الآن", "Enable auto backup now"},
         {"تأكد من وجود مساحة كافية في Google Drive", "Ensure enough space in Google Drive"},
         {"راجع النسخ الاحتياطية بشكل دوري", "Review backups regularly"},
         {"اجمع بين النسخ السحابي والمحلي للأمان المضاعف", "Combine cloud and local backup for double security"}});
    v->addWidget(help);

    // 6. What the Google consent means.
    auto *access = new SurfaceCard(column);
    access->setObjectName(QStringLiteral("cloudAccessCard"));
    QVBoxLayout *a = cardColumn(access, 8);
    a->addWidget(line(_tr("🔒 تطبيق آمن 100%", "100% secure app"), access, true, 1.1));
    auto *box = new TintedCard(kBlue, false, access);
    QVBoxLayout *b = headedCard(box, Icon::Info, kBlue,
                                _tr("⚠️ ملاحظة مهمة عند الموافقة على Google:",
                                    "Important note when approving Google:"));
    // Each point is a symbol, a bold line and a grey line, the lines in Arabic and English.
    // Keeping both languages in one entry lets _tr choose when the label is made.
    const struct {
        const char *symbol;
        const char *boldAr, *boldEn, *greyAr, *greyEn;
    } points[] = {
        {"📱", "ستظهر رسالة: \"الاطّلاع على ملفات Google Drive\"",
         "You will see message: \"View your Google Drive files\"", "هذا نص قياسي من Google",
         "This is standard Google text"},
        {"✅", "التطبيق يصل فقط لملفاته الخاصة", "The app only accesses its own files",
         "مجلد \"أورلومو_Orlumo_Backups\" فقط", "Only \"Orlumo_Backups\" folder"},
        {"🔒", "لا يستطيع الوصول لملفاتك الشخصية", "Cannot access your personal files", "صورك ومستنداتك محمية تماماً",
         "Your photos and documents are fully protected"},
    };
    for (const auto &p : points) {
        auto *row = new QHBoxLayout;
        // Aligned to the top, so the symbol stays beside the first line when the texts wrap.
        row->addWidget(line(QString::fromUtf8(p.symbol), box), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(line(_tr(p.boldAr, p.boldEn), box, true));
        auto *grey = line(_tr(p.greyAr, p.greyEn), box, false, 0.9);
        setTextColor(grey, kGrey);
        texts->addWidget(grey);
        row->addLayout(texts, 1);
        b->addLayout(row);
    }
    a->addWidget(box);
    v->addWidget(access);
    // Takes up the spare height, so the cards stay together at the top of a tall window.
    v->addStretch(1);

    // The last step on purpose: until here the old content is still in place, and the new holder
    // has no parent until the scroll area takes it.
    showPageContent({_titleBar, _body, _scroll}, holder);
}

// One row for one copy: badge and label coloured by its kind, the file name, then size and time,
// and its own restore button.
QWidget *CloudBackupManagerScreen::entryRow(const DriveBackupEntry &entry, QWidget *parent)
{
    const RowKind kind = rowKind(entry.name);
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("cloudBackupRow"));
    // Lets a row be matched to its Drive file without reading its texts.
    row->setProperty("fileId", entry.id);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto *badge = new IconView(Icon::Inbox, 24, row);
    badge->setColor(kind.color);
    h->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *label = line(kind.label, row, true);
    label->setObjectName(QStringLiteral("cloudRowKind"));
    setTextColor(label, kind.color);
    auto *name = new ElidedLabel(entry.name.isEmpty() ? QStringLiteral("Unknown") : entry.name, row);
    name->setObjectName(QStringLiteral("cloudRowName"));
    QString detailText = sizeText(entry.size);
    // U+2066 and U+2069 isolate the time as left-to-right text. Without them a right-to-left
    // Arabic line could reorder its digits and separators. Without a time the line shows the size
    // alone.
    if (entry.modified)
        detailText += QStringLiteral(" • ") + QChar(0x2066) + modifiedText(*entry.modified) + QChar(0x2069);
    auto *details = new TextLabel(detailText, row);
    details->setObjectName(QStringLiteral("cloudRowDetails"));
    setTextColor(details, AppTheme::forPalette(palette()).secondaryText);
    texts->addWidget(label);
    texts->addWidget(name);
    texts->addWidget(details);
    h->addLayout(texts, 1);
    auto *check = new IconView(Icon::CheckCircle, 20, row);
    check->setColor(kGreen);
    h->addWidget(check);
    auto *restore = new QPushButton(_tr("استعادة", "Restore"), row);
    restore->setObjectName(QStringLiteral("cloudRowRestore"));
    restore->setCursor(Qt::PointingHandCursor);
    QPointer<CloudBackupManagerScreen> self(this);
    // The entry is copied into the handler. The parameter refers to an element of _entries, and a
    // reload replaces that list while the handler may still be in use.
    connect(restore, &QPushButton::clicked, this, [self, entry] {
        startDetached(_restoreFromSpecificBackup(self, entry), QStringLiteral("restore a Drive backup"));
    });
    h->addWidget(restore);
    return row;
}

// ---------------------------------------------------------------- the flows

QCoro::Task<> CloudBackupManagerScreen::_loadBackupInfo(QPointer<CloudBackupManagerScreen> self)
{
    // Nothing in this flow waits, so one check of the page at the start is enough and it runs to
    // its end in one go.
    if (!self)
        co_return;
    self->_infoLoading = true;
    self->rebuild();
    try {
        // All three are read before a field is changed: if one of them throws, the page keeps the
        // values it had.
        const std::optional<QDateTime> last = self->_cloud.getLastBackupDate();
        const bool on = self->_cloud.isAutoBackupEnabled();
        const DriveBackupStatus status = self->_cloud.getLastBackupStatus();
        self->_lastSuccess = last;
        self->_autoOn = on;
        // Without a recorded attempt the three fields stay as they are; if they were never set,
        // rebuild() leaves out the attempt row and the error box.
        if (status.hasAttempt) {
            self->_lastAttemptOk = status.success;
            self->_lastError = status.error;
            self->_lastAttempt = status.lastAttempt;
        }
    } catch (const std::exception &e) {
        // A failure here is only logged; the page still leaves its loading state below and shows
        // what it has.
        qCDebug(lcBackup).noquote() << QStringLiteral("خطأ في تحميل معلومات النسخ الاحتياطي: ") << e.what();
    }
    self->_infoLoading = false;
    self->rebuild();
    co_return;
}

QCoro::Task<> CloudBackupManagerScreen::_loadCloudBackups(QPointer<CloudBackupManagerScreen> self)
{
    if (!self)
        co_return;
    // Set before the wait and cleared after it on both the normal and the failing path, so the
    // ring in the list card does not stay behind.
    self->_listLoading = true;
    self->rebuild();
    try {
        auto listing = self->_cloud.listBackups();
        DriveListing listed = co_await std::move(listing);
        // The page may have been closed while Drive was answering; the result is then dropped.
        if (!self)
            co_return;
        self->_entries = std::move(listed.entries);
        // Overwritten with every listing that returns, so a successful one also clears an earlier
        // problem. A listing that throws leaves both entries and problem as they were.
        self->_listProblem = listed.problem;
    } catch (const std::exception &e) {
        qCDebug(lcBackup).noquote() << QStringLiteral("خطأ في تحميل النسخ السحابية: ") << e.what();
    }
    // Checked again because the catch above can also be reached after the wait, when the page may
    // be gone.
    if (!self)
        co_return;
    self->_listLoading = false;
    self->rebuild();
}

// One after the other: the first load takes the page's ring away, the second then fills the list
// card. Both accept a page that is gone, so no check is needed between them.
QCoro::Task<> CloudBackupManagerScreen::reloadAll(QPointer<CloudBackupManagerScreen> self)
{
    co_await _loadBackupInfo(self);
    co_await _loadCloudBackups(self);
}

QCoro::Task<> CloudBackupManagerScreen::_toggleAutoBackup(QPointer<CloudBackupManagerScreen> self, bool enabled)
{
    if (!self)
        co_return;
    // Puts the ring over the whole page, so the switch cannot be pressed again while the change is
    // under way.
    self->_infoLoading = true;
    self->rebuild();
    QString failed;
    try {
        auto switching = self->_cloud.setAutoBackup(enabled);
        co_await std::move(switching);
        // Switching on also gives the automatic copy its chance at once, before the reload, so the
        // reload reads the status as it is afterwards. Switching off skips this.
        if (enabled && self) {
            auto uploading = self->_cloud.maybeAutoBackup();
            co_await std::move(uploading);
        }
        // The new state of the switch is read back from the service and not taken from the wanted
        // value. If the change throws, this is skipped and _autoOn keeps its old value.
        if (self)
            co_await reloadAll(self);
    } catch (const std::exception &e) {
        failed = errorText(e);
    }
    if (!self)
        co_return;
    if (!failed.isEmpty())
        showSnackMessage(self, _tr("❌ خطأ: ", "❌ Error: ") + failed, true);
    // After a successful reload this is already false; after an exception it is what takes the
    // ring away.
    self->_infoLoading = false;
    self->rebuild();
}

// A reference, so the upload flow can raise and lower the count through it. Being a function's
// static, it outlives each page, as an upload left in the background does.
int &CloudBackupManagerScreen::uploadsRunning()
{
    static int running = 0;
    return running;
}

QCoro::Task<> CloudBackupManagerScreen::_uploadBackup(QPointer<CloudBackupManagerScreen> self)
{
    if (!self)
        co_return;
    // The upload may be left to run on: its end is then said over whatever the window shows.
    QPointer<QWidget> window = self->window();
    // Taken before the wait and used in place of self for the upload, because the page may be
    // closed while the work goes on.
    GoogleDriveBackupService &drive = self->_cloud.drive();
    // The disabled button already prevents a second start; this check also holds for a call that
    // does not come from the button.
    if (uploadsRunning() > 0)
        co_return;
    // Raised before the rebuild, which reads it to disable the button. Between here and the
    // lowering below, exceptions of the upload are caught, so the count comes down after a failure
    // too.
    ++uploadsRunning();
    self->rebuild(); // its button says the upload runs, once the wait is left
    QPointer<BusyDialog> busy = new BusyDialog(self, _tr("جاري رفع النسخة الاحتياطية...", "Uploading backup..."));
    // Leaving closes only the dialog; this coroutine goes on waiting for the upload. The handler
    // holds the window and not the page, so the note does not depend on the page.
    busy->allowLeaving(_tr("متابعة في الخلفية", "Continue in the background"), [window] {
        if (window)
            note(window, _tr("يستمر رفع النسخة في الخلفية، وستظهر رسالة عند انتهائه",
                             "The upload goes on in the background; a message will say when it ends"));
    });
    busy->open();
    QJsonObject result;
    QString failed;
    try {
        auto uploading = drive.uploadBackup(true);
        result = co_await std::move(uploading);
    } catch (const std::exception &e) {
        failed = errorText(e);
    }
    // The pointer is empty when the person has left the dialog and it has been destroyed.
    if (busy)
        busy->close();
    // Lowered before the rebuild, so the button is enabled again in the new content.
    --uploadsRunning();
    if (self)
        self->rebuild();
    // The message goes over the page if it still exists, otherwise over the window it was in; with
    // both gone there is nobody to tell.
    QWidget *where = self ? static_cast<QWidget *>(self.data()) : window.data();
    if (!where)
        co_return;
    if (!failed.isEmpty()) {
        // There are two kinds of failure: an exception, whose text is shown, and a result without
        // a true "success", whose reason comes from failureReason. A missing key reads as false
        // and so counts as failure.
        showSnackMessage(where, _tr("❌ خطأ: ", "❌ Error: ") + failed, true);
    } else if (result.value(QStringLiteral("success")).toBool()) {
        success(where, _tr("تم رفع النسخة الاحتياطية بنجاح", "Backup uploaded successfully"));
        // A new copy changes both the record and the list, so both are loaded again. After a
        // failure only the recorded information is, for the row about the last attempt.
        if (self)
            co_await reloadAll(self);
    } else {
        failure(where, _tr("فشل رفع النسخة الاحتياطية", "Failed to upload backup") + QStringLiteral(": ") +
                           GoogleDriveBackupService::failureReason(result));
        if (self)
            co_await _loadBackupInfo(self);
    }
}

// Runs work under the busy dialog and turns its end into a value: a result, an error text in
// failed, or givenUp. Exceptions derived from std::exception do not get past it, so the caller
// only looks at the outcome.
QCoro::Task<CloudBackupManagerScreen::BusyOutcome>
CloudBackupManagerScreen::underBusyDialog(QPointer<CloudBackupManagerScreen> self, QString text,
                                          std::function<QCoro::Task<QJsonObject>()> work)
{
    BusyOutcome outcome;
    QPointer<BusyDialog> busy = new BusyDialog(self, text);
    // A browser sign-in that never comes back must not hold the window for ever.
    auto givenUp = std::make_shared<bool>(false);
    // Cancelling only sets the flag and closes the dialog. The work is still awaited to its end,
    // and the caller learns of the cancel after that.
    busy->offerCancelAfter(AppContext::current().clock(), kSignInCancelAfterMs, [givenUp] { *givenUp = true; });
    busy->open();
    try {
        auto running = work();
        outcome.result = co_await std::move(running);
    } catch (const std::exception &e) {
        outcome.failed = errorText(e);
    }
    if (busy)
        busy->close();
    // Read after the wait, so a cancel pressed at any moment of the work is seen.
    outcome.givenUp = *givenUp;
    co_return outcome;
}

// The common path of both restores: ask, work under the busy dialog, report, then leave the page.
// The callers differ only in the question and in the function that does the work, which is not
// called before the person has said yes.
QCoro::Task<> CloudBackupManagerScreen::restoreWith(QPointer<CloudBackupManagerScreen> self, QString message,
                                                    std::function<QCoro::Task<QJsonObject>()> restore)
{
    if (!self)
        co_return;
    auto asking = confirm(self, QStringLiteral("⚠️ ") + _tr("تأكيد الاستعادة", "Confirm Restore"), message,
                          _tr("استعادة", "Restore"));
    const bool yes = co_await std::move(asking);
    // The page can be closed while the question is open; the restore is then not started, even on
    // a yes.
    if (!yes || !self)
        co_return;
    auto running = underBusyDialog(self, _tr("جاري تنزيل واستعادة النسخة...", "Downloading and restoring backup..."),
                                   std::move(restore));
    const BusyOutcome outcome = co_await std::move(running);
    // After a cancel the outcome is dropped whatever it is: no message and no change of page.
    if (!self || outcome.givenUp)
        co_return;
    const QJsonObject &result = outcome.result;
    const QString &failed = outcome.failed;
    if (!failed.isEmpty()) {
        showSnackMessage(self, _tr("❌ خطأ: ", "❌ Error: ") + failed, true);
        co_return;
    }
    // As with the upload, a result without a true "success" is a failure, here with a fixed text
    // and a shorter showing time of 3000 ms.
    if (!result.value(QStringLiteral("success")).toBool()) {
        SnackOptions o;
        o.durationMs = 3000;
        failure(self, _tr("فشل استعادة النسخة الاحتياطية", "Failed to restore backup"), o);
        co_return;
    }
    success(self, _tr("تم استعادة النسخة الاحتياطية بنجاح", "Backup restored successfully"), 3000);
    // Leaves the success message on the page for a second before the page goes away. The page can
    // be closed in that second too, hence the check that follows.
    co_await AppContext::current().clock().wait(1000);
    if (!self)
        co_return;
    // Every page showed the replaced records: back to the first one.
    if (RootNavigator *navigator = RootNavigator::of(self))
        navigator->popUntilFirst();
    else
        closePage(self);
}

QCoro::Task<> CloudBackupManagerScreen::_downloadBackup(QPointer<CloudBackupManagerScreen> self)
{
    if (!self)
        co_return;
    const QString message = _tr("هل أنت متأكد من استعادة النسخة الاحتياطية السحابية؟",
                                "Are you sure you want to restore the cloud backup?") +
                            QStringLiteral("\n\n") +
                            _tr("ستتم استبدال جميع البيانات الحالية!", "All current data will be replaced!");
    CloudBackupService *cloud = &self->_cloud;
    // Kept as a function and not called here: calling it would start the download before the
    // question has been answered.
    std::function<QCoro::Task<QJsonObject>()> restore = [cloud] { return cloud->downloadBackup(); };
    auto restoring = restoreWith(self, message, std::move(restore));
    co_await std::move(restoring);
}

// The entry is taken by value, so it lives in the coroutine's frame and does not depend on the row
// or the list it came from.
QCoro::Task<> CloudBackupManagerScreen::_restoreFromSpecificBackup(QPointer<CloudBackupManagerScreen> self,
                                                                   DriveBackupEntry entry)
{
    if (!self)
        co_return;
    const QString name = entry.name.isEmpty() ? QStringLiteral("Unknown") : entry.name;
    const QString message = _tr("هل أنت متأكد من استعادة النسخة:", "Are you sure you want to restore backup:") +
                            QLatin1Char('\n') + name + QStringLiteral("\n\n") +
                            _tr("ستتم استبدال جميع البيانات الحالية!", "All current data will be replaced!");
    GoogleDriveBackupService *drive = &self->_drive;
    const QString id = entry.id;
    // Captures the service pointer and a copy of the id, so the function needs neither the entry
    // nor this frame's locals when it runs after the question.
    std::function<QCoro::Task<QJsonObject>()> restore = [drive, id] { return drive->restoreFromSpecificFile(id); };
    auto restoring = restoreWith(self, message, std::move(restore));
    co_await std::move(restoring);
}

} // namespace orlumo
