#pragma once

#include "models/user.h"
#include "utils/installed.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace orlumo {

class AppContext;

// The signed-in user and the remembered session. A session is remembered in the settings as
// "remember_me" (a flag) and "current_user" (the user's map as JSON text) and lasts 7 days
// from the user's login time.
class AuthService : public QObject, public InstalledInstance<AuthService> {
    Q_OBJECT
public:
    static constexpr const char *rememberMeKey = "remember_me";
    static constexpr const char *currentUserKey = "current_user";
    static constexpr qint64 sessionLifetimeSeconds = 7 * 24 * 60 * 60;

    explicit AuthService(AppContext &ctx, QObject *parent = nullptr);
    ~AuthService() override;

    // Prepares the Google sign-in client; a missing configuration is logged and leaves it unset.
    QCoro::Task<> initialize();
    bool hasSignInClient() const { return _signInClientReady; }

    // The remembered user, made the current one, or nothing (no remember-me, nothing stored,
    // unreadable). A session older than 7 days is given back but not made current: nothing may
    // run under an identity whose session has lapsed.
    QCoro::Task<std::optional<User>> restoreSession();

    // True when nobody is signed in or the login time is more than 7 days ago.
    bool isSessionExpired() const;

    // The signed-in user; authStateChanged() follows every change.
    std::optional<User> authState() const { return _user; }
    std::optional<User> currentUser() const { return _user; }
    // Sign-in and sign-out land here.
    void setAuthState(std::optional<User> user);

signals:
    void authStateChanged();

protected:
    // The user's role as the server knows it; nothing to refresh without a server.
    virtual QCoro::Task<> refreshUserRole();

private:
    bool isExpired(const User &user) const;

    AppContext &_ctx;
    std::optional<User> _user;
    bool _signInClientReady = false;
};

} // namespace orlumo
