#include "screens/shell/app_shell.h"

#include "screens/shell/dashboard_page.h"
#include "screens/shell/login_screen.h"
#include "services/app/app_startup.h"
#include "services/app/neighbours.h"
#include "services/attachments/attachment_queue_service_interface.h"
#include "services/auth/auth_service.h"
#include "services/backup/auto_backup_service_interface.h"
#include "services/backup/cloud_backup_service_interface.h"
#include "services/backup/sync_backup_service_interface.h"
#include "services/notifications/local_notification_service_interface.h"
#include "services/notifications/notification_helper_interface.h"
#include "services/records/database_service_interface.h"
#include "services/status/box_recovery_service.h"
#include "services/status/system_status_service_interface.h"
#include "services/sync/auto_sync_service_interface.h"
#include "services/sync/sync_queue_service_interface.h"
#include "services/team/workspace_service_interface.h"
#include "services/update/update_service_interface.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/first_frame.h"
#include "utils/heap_steps.h"
#include "utils/loading_progress.h"
#include "utils/logging.h"
#include "utils/owned_waits.h"
#include "utils/text.h"
#include "utils/work_pool.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/gradient_circular_progress.h"
#include "widgets/icons.h"
#include "widgets/nav_icons.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orlumo {

// ---------------------------------------------------------------- the loading screen

class LoadingView final : public QWidget {
public:
    explicit LoadingView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("loadingScreen"));
        auto *col = new QVBoxLayout(this);
        col->setSpacing(18);
        col->addStretch(1);
        auto *icon = new BriefcaseIcon(this);
        col->addWidget(icon, 0, Qt::AlignHCenter);
        _name = new TextLabel(this);
        _name->setObjectName(QStringLiteral("loadingAppName"));
        QFont f = _name->font();
        f.setPixelSize(30);
        f.setBold(true);
        _name->setFont(f);
        _name->setAlignment(Qt::AlignCenter);
        col->addWidget(_name);
        _ring = new GradientCircularProgress(140, this);
        col->addWidget(_ring, 0, Qt::AlignHCenter);
        _label = new TextLabel(this);
        _label->setObjectName(QStringLiteral("loadingLabel"));
        _label->setAlignment(Qt::AlignCenter);
        QFont lf = _label->font();
        lf.setPixelSize(16);
        _label->setFont(lf);
        col->addWidget(_label);
        col->addStretch(1);
        followLanguage(this, [this] { _name->setText(_tr("أورلومو كيسترين", "Orlumo Kestrin")); });
        FirstFrame::expect();
    }
    ~LoadingView() override { FirstFrame::drawn(); }

    GradientCircularProgress *ring() const { return _ring; }
    void setLabel(const QString &text) { _label->setText(text); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        if (theme.dark) {
            g.setColorAt(0, theme.background);
            g.setColorAt(1, QColor(0x1A, 0x10, 0x33));
        } else {
            g.setColorAt(0, QColor(0xE8, 0xF5, 0xE9));
            g.setColorAt(1, theme.background);
        }
        p.fillRect(rect(), g);
        FirstFrame::drawn();
    }

private:
    class BriefcaseIcon final : public QWidget {
    public:
        explicit BriefcaseIcon(QWidget *parent) : QWidget(parent) { setFixedSize(72, 72); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            paintIcon(p, NavIcon::BusinessCase, rect(), AppTheme::forPalette(palette()).primary);
        }
    };

    QLabel *_name;
    QLabel *_label;
    GradientCircularProgress *_ring;
};

// ---------------------------------------------------------------- the critical-update offer

namespace {

// Closes only through its two buttons: a press outside or Escape does nothing.
class CriticalUpdateDialog final : public DialogOverlay {
public:
    CriticalUpdateDialog(QWidget *anyWidgetInWindow, const UpdateInfo &info) : DialogOverlay(anyWidgetInWindow, {})
    {
        setObjectName(QStringLiteral("criticalUpdateDialog"));
        // Its texts are Arabic in both languages, so it reads right to left in both.
        setLayoutDirection(Qt::RightToLeft);
        titleLabel()->hide();

        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto *warning = new IconView(Icon::Warning, 26);
        warning->setColor(AppTheme::errorRed);
        titleRow->addWidget(warning);
        auto *title = new TextLabel(QStringLiteral("تحديث هام متاح"));
        title->setObjectName(QStringLiteral("criticalUpdateTitle"));
        QFont tf = title->font();
        tf.setBold(true);
        tf.setPointSizeF(tf.pointSizeF() * 1.25);
        title->setFont(tf);
        titleRow->addWidget(title, 1);
        body()->addLayout(titleRow);

        auto addLine = [this](const QString &text, bool bold = false) {
            auto *label = new TextLabel(text);
            label->setWordWrap(true);
            if (bold) {
                QFont f = label->font();
                f.setBold(true);
                label->setFont(f);
            }
            body()->addWidget(label);
            return label;
        };
        addLine(QStringLiteral("يتوفر تحديث هام: ") + info.version)
            ->setObjectName(QStringLiteral("criticalUpdateVersion"));
        addLine(QStringLiteral("يرجى تحديث التطبيق فوراً لضمان الأمان والأداء."));
        addLine(QStringLiteral("ملاحظات التحديث:"), true);
        for (int i = 0; i < std::min<qsizetype>(3, info.changelog.size()); ++i)
            addLine(QStringLiteral("• ") + info.changelog.at(i))->setObjectName(QStringLiteral("criticalUpdateNote"));

        QPushButton *later = addButton(QStringLiteral("لاحقاً"), QStringLiteral("updateLater"), QStringLiteral("text"));
        connect(later, &QPushButton::clicked, this, [this] { close(); });
        QPushButton *now = addButton(QStringLiteral("تحديث الآن"), QStringLiteral("updateNow"));
        now->setStyleSheet(QStringLiteral("QPushButton { background: #F44336; color: white; border: none;"
                                          " border-radius: 8px; padding: 8px 18px; }"));
        connect(now, &QPushButton::clicked, this, [this] {
            close();
            startDetached(Neighbours::update().scheduleUpdateCheck(QStringLiteral("manual"), true),
                          QStringLiteral("update now"));
        });
    }

protected:
    void dismiss() override {}
};

} // namespace

// ---------------------------------------------------------------- the shell's state

// Outlives the widget: steps that are still running when the shell goes finish their work and
// find it gone (view is null) instead of touching a deleted widget.
struct AppShellState {
    AppShell *view = nullptr;
    AuthService *auth = nullptr;
    Clock &clock;

    bool isLoading = true;
    bool isLoggedIn = false;
    double loadingProgress = 0.1;
    QString loadingLabel = QStringLiteral("جاري التحضير...");
    std::optional<QString> appliedUserId;
    SerialChain transitionChain;
    // The last transition queued, while it has not ended: a second request for the same target
    // waits for it instead of switching, restamping and queueing every record once more.
    struct QueuedTransition {
        std::optional<QString> target;
        bool loggedIn = false;
        std::shared_ptr<Latch> ended = std::make_shared<Latch>();
        std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    };
    std::shared_ptr<QueuedTransition> lastQueued;
    QPointer<DialogOverlay> criticalDialog;
    // Set once loading has ended (or the shell is gone): a sign-in's walks over every record wait for it,
    // so a first start draws its dashboard as soon as any later start does.
    std::shared_ptr<Latch> loadingEnded = std::make_shared<Latch>();

    explicit AppShellState(Clock &c) : clock(c) {}
    bool mounted() const { return view != nullptr; }
    void rebuild()
    {
        if (view)
            view->refresh();
    }
    void premakeDashboard()
    {
        if (view)
            view->premakeDashboard();
    }
    void endLoadingWait()
    {
        if (!loadingEnded->isSet())
            loadingEnded->set();
    }
};

namespace {

using StatePtr = std::shared_ptr<AppShellState>;

QCoro::Task<> addEvent(const QString &category, const QString &message, const QString &level = QStringLiteral("info"))
{
    co_await Neighbours::systemStatus().addEvent(category, message, QStringLiteral("auto"), level);
}

void setLoadingProgress(const StatePtr &s, const QString &label, double value)
{
    if (!s->mounted() || !s->isLoading)
        return;
    s->loadingProgress = std::clamp(value, 0.0, 1.0);
    if (!label.isEmpty())
        s->loadingLabel = label;
    s->rebuild();
}

QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Latch> done, std::shared_ptr<std::exception_ptr> error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    done->set();
}

// One loading step: the ring creeps towards end while the task runs, then stands at end.
QCoro::Task<> runLoadingTask(StatePtr s, double start, double end, QString label,
                             std::function<QCoro::Task<>()> startTask)
{
    qCInfo(lcStartup).noquote() << "loading step: " + label;
    setLoadingProgress(s, label, start);
    auto done = std::make_shared<Latch>();
    auto error = std::make_shared<std::exception_ptr>();
    track(startTask(), done, error);
    while (s->mounted() && s->isLoading) {
        const bool ended = co_await done->waitAtMost(s->clock, AppShell::creepIntervalMs);
        if (ended)
            break;
        const std::optional<double> next = creepLoadingProgress(s->loadingProgress, start, end);
        if (next && s->mounted() && s->isLoading) {
            s->loadingProgress = std::clamp(*next, 0.0, 1.0);
            s->loadingLabel = label;
            s->rebuild();
        }
    }
    if (!done->isSet())
        co_await *done;
    if (*error)
        std::rethrow_exception(*error);
    setLoadingProgress(s, label, end);
}

QCoro::Task<> reportSyncFailure(std::exception_ptr failure)
{
    // A sync whose service went (the application closing) did not fail: nothing is said of it.
    try {
        std::rethrow_exception(failure);
    } catch (const OwnerGone &) {
        co_return;
    } catch (...) {
    }
    co_await addEvent(QStringLiteral("sync"), QStringLiteral("تعذر تنفيذ المزامنة: ") + exceptionText(failure),
                      QStringLiteral("error"));
}

// The Drive check runs beside the sync: a silent Google endpoint must not hold the office's sync back.
QCoro::Task<> driveBackupCheck()
{
    std::exception_ptr failure;
    try {
        co_await Neighbours::cloudBackup().maybeAutoBackup();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await reportSyncFailure(failure);
}

QCoro::Task<> triggerSessionSideEffects(StatePtr s)
{
    if (!s->isLoggedIn)
        co_return;
    const std::optional<QString> userId = s->appliedUserId;
    co_await addEvent(QStringLiteral("sync"), QStringLiteral("بدء مزامنة الجلسة"));
    startDetached(driveBackupCheck(), QStringLiteral("Drive backup check"));
    std::exception_ptr failure;
    try {
        // A sync already running is waited for and this session's own follows it, so success is said
        // (and the copy made) only after a sync that ran to its end without error.
        using Kind = AutoSyncServiceInterface::Outcome::Kind;
        const AutoSyncServiceInterface::Outcome outcome = co_await Neighbours::autoSync().syncToEnd();
        if (outcome.kind == Kind::Failed) {
            co_await addEvent(QStringLiteral("sync"), QStringLiteral("فشل جزئي في مزامنة الجلسة: ") + outcome.text,
                              QStringLiteral("error"));
        } else if (outcome.kind == Kind::NotRun) {
            co_await addEvent(QStringLiteral("sync"), QStringLiteral("لم تتم مزامنة الجلسة: ") + outcome.text);
        } else if (s->appliedUserId != userId) {
            // Another user's boxes are open now: the copy would be theirs.
            qCInfo(lcApp) << "the user changed during the session sync; no after-sync backup";
        } else {
            co_await Neighbours::syncBackup().maybeBackupAfterSync();
            co_await addEvent(QStringLiteral("sync"), QStringLiteral("اكتملت مزامنة الجلسة بنجاح"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await reportSyncFailure(failure);
}

// What the server has not acknowledged is queued once the dashboard is up, in a turn of its own (a
// never-synced office queues every record), and only then comes the session's full sync, which sends it.
// The walk keeps its mark only once it has ended, so a start cut short walks again where it left off.
QCoro::Task<> queueUnsentThenSideEffects(StatePtr s)
{
    const std::optional<QString> userId = s->appliedUserId;
    const std::shared_ptr<Latch> loadingEnded = s->loadingEnded;
    if (!loadingEnded->isSet())
        co_await *loadingEnded;
    auto queueTurn = s->clock.wait(0);
    co_await std::move(queueTurn);
    // Another transition applied meanwhile: the boxes open are not this sign-in's, and a later sign-in
    // walks its own.
    if (s->appliedUserId != userId)
        co_return;
    try {
        co_await Neighbours::database().enqueueLegacyFullSyncOnce();
    } catch (...) {
        qCWarning(lcApp).noquote() << "queueing what the server has not: " + exceptionText(std::current_exception());
    }
    qCInfo(lcStartup) << "record walks done";
    co_await triggerSessionSideEffects(s);
}

QCoro::Task<> applyAuthSessionTransition(StatePtr s, std::optional<User> user, bool loggedIn)
{
    const bool signingIn = loggedIn && user.has_value();
    qCInfo(lcApp).noquote() << (signingIn ? QStringLiteral("session transition: signing in ") + user->id
                                          : QStringLiteral("session transition: signing out"));
    DatabaseServiceInterface &db = Neighbours::database();
    if (!signingIn) {
        co_await Neighbours::workspace().switchToMine(true);
        co_await db.switchUser(std::nullopt);
        co_await Neighbours::autoBackup().initialize(QStringLiteral("guest"));
    } else {
        const QString id = user->id;
        co_await db.switchUser(id);
        co_await Neighbours::autoBackup().initialize(id);
        // Every record has its sync fields before anything shows it: a save, an attachment or a pull
        // of a record from an earlier build needs its id. Each walk takes a turn of its own.
        auto metadataTurn = s->clock.wait(0);
        co_await std::move(metadataTurn);
        co_await db.ensureSyncMetadataForAllData();
        auto uploadsTurn = s->clock.wait(0);
        co_await std::move(uploadsTurn);
        startDetached(Neighbours::attachmentQueue().enqueueAllPending(), QStringLiteral("pending attachment uploads"));
        // The server's lists (workspaces, moderators, users) are not waited for: a slow or silent server
        // never holds the dashboard back, and their answers update what they concern when they come. The
        // local records are taken before either call returns.
        co_await Neighbours::workspace().initializeWithoutWaiting();
        if (s->mounted()) {
            if (RoleManagementServiceInterface *roles = Neighbours::roles())
                startDetached(roles->refreshUserPermissions(), QStringLiteral("permissions refresh"));
        }
    }
    s->appliedUserId = signingIn ? std::optional<QString>(user->id) : std::nullopt;
    if (s->mounted() && signingIn != s->isLoggedIn) {
        s->isLoggedIn = signingIn;
        s->rebuild();
    }
    if (signingIn)
        startDetached(queueUnsentThenSideEffects(s), QStringLiteral("session side effects"));
}

QCoro::Task<> runQueuedTransition(StatePtr s, std::optional<User> user, bool loggedIn,
                                  std::shared_ptr<AppShellState::QueuedTransition> entry)
{
    try {
        co_await applyAuthSessionTransition(s, std::move(user), loggedIn);
    } catch (...) {
        *entry->error = std::current_exception();
    }
    if (s->lastQueued == entry)
        s->lastQueued.reset();
    entry->ended->set();
    if (*entry->error)
        std::rethrow_exception(*entry->error);
}

QCoro::Task<> queueAuthSessionTransition(StatePtr s, std::optional<User> user, bool loggedIn)
{
    const bool signingIn = loggedIn && user.has_value();
    const std::optional<QString> target = signingIn ? std::optional<QString>(user->id) : std::nullopt;
    if (const auto pending = s->lastQueued; pending && pending->target == target && pending->loggedIn == signingIn) {
        co_await *pending->ended;
        if (*pending->error)
            std::rethrow_exception(*pending->error);
        co_return;
    }
    auto entry = std::make_shared<AppShellState::QueuedTransition>();
    entry->target = target;
    entry->loggedIn = signingIn;
    s->lastQueued = entry;
    auto queued = s->transitionChain.enqueue(
        [s, user, loggedIn, entry] { return runQueuedTransition(s, user, loggedIn, entry); });
    co_await std::move(queued);
}

QCoro::Task<> handleAuthChangeAsync(StatePtr s)
{
    const std::optional<User> user = s->auth->currentUser();
    const bool loggedIn = user.has_value() && !s->auth->isSessionExpired();
    const std::optional<QString> target = loggedIn ? std::optional<QString>(user->id) : std::nullopt;
    if (target == s->appliedUserId && loggedIn == s->isLoggedIn)
        co_return;
    std::exception_ptr failure;
    try {
        co_await queueAuthSessionTransition(s, user, loggedIn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCWarning(lcApp).noquote() << "session transition failed: " + exceptionText(failure);
}

QCoro::Task<> checkForAppUpdates()
{
    co_await addEvent(QStringLiteral("update"), QStringLiteral("بدء فحص التحديثات"));
    std::exception_ptr failure;
    try {
        co_await Neighbours::update().scheduleUpdateCheck(QStringLiteral("auto"), true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await addEvent(QStringLiteral("update"), QStringLiteral("فشل فحص التحديثات: ") + exceptionText(failure),
                          QStringLiteral("error"));
    else
        co_await addEvent(QStringLiteral("update"), QStringLiteral("اكتمل فحص التحديثات"));
}

QCoro::Task<> checkForUpdatesOnClose(StatePtr s)
{
    // One offer at a time, however often the window loses the focus.
    if (s->criticalDialog)
        co_return;
    std::exception_ptr failure;
    try {
        const std::optional<UpdateInfo> info = co_await Neighbours::update().checkForUpdates();
        if (info && info->isCritical && s->mounted() && !s->criticalDialog) {
            auto *dialog = new CriticalUpdateDialog(s->view, *info);
            s->criticalDialog = dialog;
            QObject::connect(dialog, &ModalOverlay::closed, dialog, [weak = std::weak_ptr<AppShellState>(s)] {
                if (auto state = weak.lock())
                    state->criticalDialog = nullptr;
            });
            dialog->open();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCDebug(lcApp).noquote() << "Error checking updates on close: " + exceptionText(failure);
}

// Restoring the session told the sign-in listener, which has queued (or already applied) the
// transition for it: the loading step waits for that one instead of running it a second time.
QCoro::Task<> applyRestoredSession(StatePtr s, std::optional<User> user, bool signedIn)
{
    if (signedIn && !s->lastQueued && s->isLoggedIn && s->appliedUserId == user->id)
        co_return;
    auto queued = queueAuthSessionTransition(s, std::move(user), signedIn);
    co_await std::move(queued);
}

// The finishing pause; signed in, the open-items count is readied meanwhile off the window thread.
QCoro::Task<> finishLoading(StatePtr s, bool signedIn)
{
    auto pause = s->clock.wait(AppShell::finishingPauseMs);
    if (signedIn) {
        // Walked in pieces side by side, a large office ends within the pause. The walk starts first; the
        // window is idle while it goes, so the dashboard is made and laid out meanwhile, and takes the
        // count as it comes: its first frame has every figure.
        auto prepare = Neighbours::notificationHelper().prepareCount();
        // Its copying of the records took this turn; the dashboard is made in a turn of its own.
        auto turn = s->clock.wait(0);
        co_await std::move(turn);
        if (s->isLoading)
            s->premakeDashboard();
        try {
            co_await std::move(prepare);
        } catch (...) {
            qCWarning(lcStartup).noquote()
                << "readying the open-items count failed: " + exceptionText(std::current_exception());
        }
    }
    co_await std::move(pause);
}

QCoro::Task<> restoreInto(StatePtr s, std::shared_ptr<std::optional<User>> restored)
{
    *restored = co_await s->auth->restoreSession();
}

// What follows loading starts a turn of the event loop later, each step in a turn of its own: the
// dashboard is drawn first, and no one turn carries them all.
// A restore that failed and could not put the data from before it back left that data's only whole
// copy aside: offered again, at every start until it is restored.
QCoro::Task<> offerKeptSafetyCopy(StatePtr s)
{
    AutoBackupServiceInterface &backups = Neighbours::autoBackup();
    const QStringList kept = backups.keptSafetyCopies();
    if (kept.isEmpty() || !s->view)
        co_return;
    const QString path = leftToRight(QDir::toNativeSeparators(kept.first())); // its "/" stays at its start
    auto asking = askConfirmation(
        s->view, _tr("استعادة لم تكتمل", "An unfinished restore"),
        _tr(QStringLiteral("تعذر إكمال استعادة سابقة ولم يمكن إرجاع البيانات التي كانت قبلها. نسختها الكاملة "
                           "محفوظة في:\n%1\nهل تريد استعادتها الآن؟")
                .arg(path),
            QStringLiteral("An earlier restore could not finish and the data from before it could not be put "
                           "back. Its whole copy is kept at:\n%1\nRestore it now?")
                .arg(path)),
        _tr("استعادة", "Restore"));
    const std::optional<bool> answer = co_await std::move(asking);
    if (answer != true || !s->mounted())
        co_return;
    auto restoring = backups.restoreKeptSafetyCopy(kept.first());
    const bool ok = co_await std::move(restoring);
    if (s->view)
        showSnackMessage(s->view,
                         ok ? _tr("تمت استعادة البيانات بنجاح", "The data was restored")
                            : _tr("فشلت الاستعادة: ", "The restore failed: ") + backups.restoreError(),
                         !ok);
}

// Box files found damaged at opening: each is told once, the ones of start-up once the window is up and
// those of later openings (another user's records) as they come.
void tellBoxRecoveries(StatePtr s)
{
    BoxRecoveryService *recoveries = BoxRecoveryService::instance();
    if (!recoveries || !s->view)
        return;
    const auto tell = [s, recoveries] {
        if (!s->view)
            return;
        SnackOptions options;
        options.durationMs = 30000;
        options.closeButton = true;
        for (const QString &notice : recoveries->takeNotices())
            showSnackMessage(s->view, notice, true, options);
    };
    tell();
    QObject::connect(recoveries, &BoxRecoveryService::noticed, s->view, tell);
}

QCoro::Task<> afterLoading(StatePtr s, bool failed, std::optional<QString> reportUser, std::shared_ptr<void> queueHeld)
{
    auto turn = s->clock.wait(0);
    co_await std::move(turn);
    workPool().start(growHeapsInUsualSteps);
    startDetached(Neighbours::systemStatus().markAppReady(), QStringLiteral("ready mark"));
    tellBoxRecoveries(s);
    // What start-up wants of the server goes out once the window shows its first page.
    if (RoleManagementServiceInterface *roles = Neighbours::roles())
        startDetached(roles->catchUpWithServer(), QStringLiteral("categories from the server"));
    if (failed)
        co_return;
    auto reportTurn = s->clock.wait(0);
    co_await std::move(reportTurn);
    startDetached(Neighbours::systemStatus().generateDailyReportIfNeeded(reportUser),
                  QStringLiteral("daily status report"));
    auto updateTurn = s->clock.wait(0);
    co_await std::move(updateTurn);
    startDetached(checkForAppUpdates(), QStringLiteral("update check"));
    auto offerTurn = s->clock.wait(0);
    co_await std::move(offerTurn);
    if (s->mounted())
        startDetached(offerKeptSafetyCopy(s), QStringLiteral("kept safety copy"));
    auto queueTurn = s->clock.wait(0);
    co_await std::move(queueTurn);
    queueHeld.reset();
}

QCoro::Task<> checkAuthStatus(StatePtr s)
{
    auto restored = std::make_shared<std::optional<User>>();
    bool signedIn = false;
    std::exception_ptr failure;
    // The change queue's own work (opening a large unsent queue, pushing it) waits for the dashboard.
    std::shared_ptr<void> queueHeld = Neighbours::syncQueue().holdBackgroundWork();
    try {
        // Each step is made before it is awaited: g++ 12 destroys a lambda built inside a
        // co_await expression twice.
        auto restoring = runLoadingTask(s, 0.12, 0.35, QStringLiteral("جاري التحقق من الجلسة..."),
                                        [s, restored] { return restoreInto(s, restored); });
        co_await std::move(restoring);
        signedIn = restored->has_value() && !s->auth->isSessionExpired();
        const std::optional<User> user = signedIn ? *restored : std::nullopt;
        auto applying = runLoadingTask(s, 0.36, 0.82, QStringLiteral("جاري تجهيز البيانات..."),
                                       [s, user, signedIn] { return applyRestoredSession(s, user, signedIn); });
        co_await std::move(applying);
        auto finishing = runLoadingTask(s, 0.83, 0.96, QStringLiteral("جاري إنهاء التهيئة..."),
                                        [s, signedIn] { return finishLoading(s, signedIn); });
        co_await std::move(finishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!s->mounted()) {
        s->endLoadingWait();
        co_return;
    }
    if (failure) {
        qCWarning(lcStartup).noquote() << "loading failed, continuing signed out: " + exceptionText(failure);
        signedIn = false;
    }
    // A sign-out applied while loading ended (the sign-in service can sign out on its own): no dashboard
    // for nobody. One still running puts up the sign-in screen when it ends.
    if (signedIn && !s->appliedUserId)
        signedIn = false;
    s->isLoggedIn = signedIn;
    s->loadingProgress = 1;
    s->loadingLabel = QStringLiteral("تم التحميل");
    s->isLoading = false;
    s->rebuild();
    s->endLoadingWait();
    qCInfo(lcStartup) << "loading done; signed in:" << signedIn;
    if (!failure)
        AppContentReady::instance().setValue(signedIn);
    const std::optional<QString> reportUser =
        restored->has_value() ? std::optional<QString>((*restored)->id) : std::nullopt;
    startDetached(afterLoading(s, failure != nullptr, reportUser, std::move(queueHeld)),
                  QStringLiteral("after loading"));
    if (s->view)
        emit s->view->loadingFinished(signedIn);
}

QCoro::Task<> requestNotificationPermission()
{
    co_await Neighbours::localNotifications().requestPermission();
}

} // namespace

// ---------------------------------------------------------------- the widget

AppShell::AppShell(QWidget *parent)
    : QWidget(parent), _state(std::make_shared<AppShellState>(AppContext::current().clock()))
{
    setObjectName(QStringLiteral("appShell"));
    _state->view = this;
    _state->auth = AuthService::instance();
    if (!_state->auth)
        qFatal("AppShell needs the sign-in service; call AuthService::setInstance() first");

    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _loading = new LoadingView(this);
    _stack->addWidget(_loading);

    _seenActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppShell::onApplicationStateChanged);
    connect(_state->auth, &AuthService::authStateChanged, this,
            [this] { startDetached(handleAuthChangeAsync(_state), QStringLiteral("sign-in change")); });

    refresh();
    startDetached(checkAuthStatus(_state), QStringLiteral("loading"));
}

AppShell::~AppShell()
{
    _state->view = nullptr;
    _state->endLoadingWait();
}

bool AppShell::isLoading() const
{
    return _state->isLoading;
}
bool AppShell::isLoggedIn() const
{
    return _state->isLoggedIn;
}
double AppShell::loadingProgress() const
{
    return _state->loadingProgress;
}
QString AppShell::loadingLabel() const
{
    return _state->loadingLabel;
}
std::optional<QString> AppShell::appliedUserId() const
{
    return _state->appliedUserId;
}
QWidget *AppShell::content() const
{
    return _content;
}
GradientCircularProgress *AppShell::ring() const
{
    return _loading->ring();
}
DialogOverlay *AppShell::criticalUpdateDialog() const
{
    return _state->criticalDialog.data();
}

QCoro::Task<> AppShell::queueAuthSessionTransition(std::optional<User> user, bool loggedIn)
{
    StatePtr s = _state;
    co_await orlumo::queueAuthSessionTransition(s, std::move(user), loggedIn);
}

void AppShell::didChangeAppLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Resumed:
        startDetached(checkForAppUpdates(), QStringLiteral("update check"));
        startDetached(triggerSessionSideEffects(_state), QStringLiteral("session side effects"));
        break;
    case AppLifecycleState::Inactive:
    case AppLifecycleState::Paused:
        startDetached(checkForUpdatesOnClose(_state), QStringLiteral("update offer"));
        break;
    case AppLifecycleState::Hidden:
    case AppLifecycleState::Detached:
        break;
    }
}

void AppShell::setFollowsApplicationState(bool follow)
{
    _followsApplicationState = follow;
}

void AppShell::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (!_followsApplicationState)
        return;
    // Only a return after leaving counts; the first activation at launch is no return.
    if (state == Qt::ApplicationActive) {
        const bool returning = _seenActive && _away;
        _seenActive = true;
        _away = false;
        if (returning)
            didChangeAppLifecycleState(AppLifecycleState::Resumed);
        return;
    }
    if (!_seenActive)
        return;
    _away = true;
    switch (state) {
    case Qt::ApplicationInactive:
        didChangeAppLifecycleState(AppLifecycleState::Inactive);
        break;
    case Qt::ApplicationSuspended:
        didChangeAppLifecycleState(AppLifecycleState::Paused);
        break;
    default: // hidden
        didChangeAppLifecycleState(AppLifecycleState::Hidden);
        break;
    }
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_firstShowDone)
        return;
    _firstShowDone = true;
    startDetached(requestNotificationPermission(), QStringLiteral("notification permission"));
}

void AppShell::refresh()
{
    const AppShellState &s = *_state;
    _loading->ring()->setValue(s.loadingProgress);
    _loading->setLabel(s.loadingLabel);
    emit loadingProgressShown(s.loadingProgress, s.loadingLabel);
    if (s.isLoading) {
        _stack->setCurrentWidget(_loading);
        return;
    }
    if (_content && _contentIsDashboard == s.isLoggedIn)
        return;
    QWidget *old = _content;
    _contentIsDashboard = s.isLoggedIn;
    if (s.isLoggedIn && _premade && !old) {
        // Made during the finishing pause: only put up now.
        _content = _premade;
        _premade.clear();
        _stack->setCurrentWidget(_content);
        return;
    }
    if (_premade) // loading ended signed out
        delete _premade.data();
    _content = s.isLoggedIn ? static_cast<QWidget *>(new DashboardPage(this)) : new LoginScreen(this);
    _stack->addWidget(_content);
    if (!old) {
        // The end of loading: the screen is made in this turn and put up in the next one, so making it
        // and laying it out and drawing it for the first time do not hold the window in one piece.
        _state->clock.schedule(0, this, [this, made = QPointer<QWidget>(_content)] {
            if (made && made == _content)
                _stack->setCurrentWidget(made);
        });
        return;
    }
    _stack->setCurrentWidget(_content);
    _stack->removeWidget(old);
    old->hide();
    old->deleteLater();
}

void AppShell::premakeDashboard()
{
    if (_content || _premade)
        return;
    auto *page = new DashboardPage(this);
    _premade = page;
    _stack->addWidget(page); // the loading screen stays the current one
    page->resize(size());
    if (QLayout *layout = page->layout())
        layout->activate();
}

} // namespace orlumo
