#pragma once

#include "services/notifications/local_notification_service_interface.h"

#include <QObject>

#include <memory>
#include <stdexcept>

namespace orlumo {

class AppContext;
class AuthService;
class LanguageService;
class SectionsVisibilityNotifier;

// Whether the signed-in dashboard is on screen: false at start, set once by the root shell
// when its loading ends. Notification routes wait for it.
class AppContentReady : public QObject {
    Q_OBJECT
public:
    static AppContentReady &instance();
    bool value() const { return _value; }
    void setValue(bool value);

signals:
    void changed(bool value);

private:
    bool _value = false;
};

inline bool appContentReady()
{
    return AppContentReady::instance().value();
}

// Why the record store could not be opened.
enum class StoreFailure {
    Held,         // another running copy holds it (or nothing more is known)
    ReadOnlyDisk, // the disk that holds the home cannot be written
    Unreadable,   // one of its files could not be opened or read
};

// The record store could not be opened at start-up; the application must not run on without it.
class StartupError : public std::runtime_error {
public:
    explicit StartupError(const QString &storeMessage, StoreFailure failure = StoreFailure::Held);
    QString storeMessage() const { return _storeMessage; }
    StoreFailure failure() const { return _failure; }

private:
    QString _storeMessage;
    StoreFailure _failure;
};

// Brings up every application-wide service in its fixed order, each awaited before the next,
// and starts the automatic update checks. Every step is written to the log category
// "orlumo.startup" as it starts.
class AppStartup : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 updateCheckIntervalMs = 24LL * 60 * 60 * 1000;

    AppStartup(AppContext &ctx, AuthService &auth, QObject *parent = nullptr);
    ~AppStartup() override;

    // Runs the steps up to loading the section flags and the language. Throws StartupError when
    // the "guest" record boxes cannot be opened. onNotificationTap becomes the notification
    // service's tap handler and receives a launch payload.
    QCoro::Task<> run(LocalNotificationServiceInterface::TapHandler onNotificationTap);

    // A forced check at once, then an unforced one every 24 hours; nothing waits for them.
    void startAutoUpdateCheck();

    // Made by run(); they live as long as this object.
    SectionsVisibilityNotifier *sectionsVisibility() const { return _sections.get(); }
    LanguageService *language() const { return _language.get(); }

private:
    AppContext &_ctx;
    AuthService &_auth;
    std::unique_ptr<SectionsVisibilityNotifier> _sections;
    std::unique_ptr<LanguageService> _language;
    int _updateTimer = -1;
};

} // namespace orlumo
