/*
 * Runs application start-up as one coroutine in which each awaited step finishes before the next
 * begins, and keeps what start-up leaves behind: the section notifier, the language service and
 * the update timer. An error while the record store opens is sorted by storeFailureOf and leaves
 * run() as a StartupError, so none of the later steps happen. Update checks run detached from all
 * this. The destructor stops the timer and withdraws the two global instances.
 */
#include "services/app/app_startup.h"
#include "services/app/neighbours.h"
#include "services/assistant/analytics_service_interface.h"
#include "services/attachments/attachment_queue_service_interface.h"
#include "services/backup/auto_backup_service_interface.h"
#include "services/notifications/local_notification_service_interface.h"
#include "services/records/database_service_interface.h"
#include "services/status/system_status_service_interface.h"
#include "services/sync/auto_sync_service_interface.h"
#include "services/sync/sync_queue_service_interface.h"
#include "services/update/update_service_interface.h"

#include "services/app/language_service.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/auth/auth_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"

#include "kovra/errors.h"

#include <QFile>

#include <cerrno>

#include <sys/statvfs.h>

namespace orlumo {

AppContentReady &AppContentReady::instance()
{
    static AppContentReady ready;
    return ready;
}

void AppContentReady::setValue(bool value)
{
    if (_value == value)
        return;
    // Stored before the signal goes out, so a slot that asks appContentReady() sees the new value.
    // Setting the same value again tells nobody.
    _value = value;
    emit changed(value);
}

// what() carries the message as UTF-8, storeMessage() the same text as a QString.
StartupError::StartupError(const QString &storeMessage, StoreFailure failure)
    : std::runtime_error(storeMessage.toStdString()), _storeMessage(storeMessage), _failure(failure)
{
}

AppStartup::AppStartup(AppContext &ctx, AuthService &auth, QObject *parent) : QObject(parent), _ctx(ctx), _auth(auth) {}

AppStartup::~AppStartup()
{
    // -1 means no timer was ever started; 0 counts as a real id.
    if (_updateTimer >= 0)
        _ctx.clock().cancel(_updateTimer);
    // Only this object's own instance is withdrawn: one installed by somebody else since then
    // stays. It has to happen in this body, because _sections and _language are destroyed right
    // after it and the global pointers would dangle.
    if (SectionsVisibilityNotifier::instance() == _sections.get())
        SectionsVisibilityNotifier::setInstance(nullptr);
    if (LanguageService::instance() == _language.get())
        LanguageService::setInstance(nullptr);
}

namespace {
void step(const char *what)
{
    qCInfo(lcStartup).noquote() << QString::fromUtf8(what);
}
// What the person is told: a read-only disk and an unreadable file are not another copy holding the store.
StoreFailure storeFailureOf(const std::exception_ptr &error, const QString &folder)
{
    struct statvfs disk {};
    // Asked first, whatever the error was: a disk mounted read-only decides the answer. If statvfs
    // itself fails, the exception alone decides.
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY))
        return StoreFailure::ReadOnlyDisk;
    try {
        std::rethrow_exception(error);
    } catch (const kovra::FileSystemError &e) {
        switch (e.errorNumber()) {
        case EROFS:
            return StoreFailure::ReadOnlyDisk;
        // EWOULDBLOCK gets a label of its own only where its number differs from EAGAIN, since two
        // equal case labels do not compile.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return StoreFailure::Held;
        // Any other error number, EACCES for example, counts as a file that could not be opened or
        // read.
        default:
            return StoreFailure::Unreadable;
        }
    } catch (...) {
    }
    // Reached for every exception that is not a FileSystemError, since nothing more is known about
    // it.
    return StoreFailure::Held;
}

} // namespace

QCoro::Task<> AppStartup::run(LocalNotificationServiceInterface::TapHandler onNotificationTap)
{
    step("launch marked");
    co_await Neighbours::systemStatus().markAppLaunchStarted();

    step("sign-in service initialising");
    co_await _auth.initialize();

    step("record store opening for guest");
    try {
        co_await Neighbours::database().initialize(std::nullopt);
    } catch (...) {
        // The text and the kind of failure are both taken inside the catch block, where
        // current_exception() still returns the store's error.
        const QString message = exceptionText(std::current_exception());
        qCCritical(lcStartup).noquote() << "the record store could not be opened: " + message;
        throw StartupError(message, storeFailureOf(std::current_exception(), _ctx.paths().applicationSupport()));
    }

    // Full-screen system bars are a phone matter; the desktop window keeps its frame.
    step("system interface mode left as it is");

    step("tutorial service created");
    Neighbours::createTutorialService();

    // Its local cache only: the server's categories are asked for once the dashboard is up.
    step("roles service created and initialising");
    co_await Neighbours::createRoleManagementService().initializeLocally();

    step("tutorial image folder");
    co_await Neighbours::images().initialize();

    step("automatic backups for guest");
    co_await Neighbours::autoBackup().initialize(std::nullopt);

    // The remembered user's records are what the loading screen waits for: their opening starts now,
    // beside the rest of start-up and the window's making. Not before the guest's backups are set up:
    // a first start's initial copy is of the guest's records, and it needs them open.
    if (const std::optional<QString> remembered = _auth.rememberedUserId())
        Neighbours::database().openAhead(*remembered);

    step("change queue");
    co_await Neighbours::syncQueue().initialize();
    step("attachment queue");
    co_await Neighbours::attachmentQueue().initialize();
    step("automatic sync");
    co_await Neighbours::autoSync().initialize();

    step("notifications");
    LocalNotificationServiceInterface &notifications = Neighbours::localNotifications();
    co_await notifications.initialize();
    // Set before the launch payload is fetched, so a tap that arrives during that wait already has
    // its handler. The payload itself is passed to the same handler by hand below, and only when
    // both exist.
    notifications.setNotificationTapHandler(onNotificationTap);
    const std::optional<QString> launchPayload = co_await notifications.consumeLaunchPayload();
    if (launchPayload && onNotificationTap) {
        qCInfo(lcStartup).noquote() << "launch notification routed: " + *launchPayload;
        onNotificationTap(*launchPayload);
    }

    step("analytics");
    co_await Neighbours::analytics().initialize();

    step("automatic update checks started");
    startAutoUpdateCheck();

    step("section visibility loading");
    _sections = std::make_unique<SectionsVisibilityNotifier>(_ctx);
    // Installed before loadSettings(), so code that reacts to the load and looks up instance()
    // finds this object. The language service below keeps the same order.
    SectionsVisibilityNotifier::setInstance(_sections.get());
    _sections->loadSettings();

    step("language loading");
    _language = std::make_unique<LanguageService>(_ctx);
    LanguageService::setInstance(_language.get());
    _language->initialize();

    step("start-up done");
}

void AppStartup::startAutoUpdateCheck()
{
    // The true marks this check as the forced one; the repeating ones below pass false.
    startDetached(Neighbours::update().scheduleUpdateCheck(QStringLiteral("auto"), true),
                  QStringLiteral("automatic update check"));
    // Calling this again replaces the timer. Without the cancel, two would run and each period
    // would bring two checks.
    if (_updateTimer >= 0)
        _ctx.clock().cancel(_updateTimer);
    // The interval is 24 * 60 * 60 * 1000 = 86,400,000 ms. The callback captures nothing, so it
    // holds no pointer to this object.
    _updateTimer = _ctx.clock().scheduleRepeating(updateCheckIntervalMs, this, [] {
        qCInfo(lcStartup) << "periodic update check";
        startDetached(Neighbours::update().scheduleUpdateCheck(QStringLiteral("auto"), false),
                      QStringLiteral("automatic update check"));
    });
}

} // namespace orlumo
