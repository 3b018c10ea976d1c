/*
 * Holds the current user in memory and brings a remembered one back from the settings at start.
 * restoreSession() reads the stored user, checks its age against the clock, and passes a live one
 * through setAuthState(), the one place that changes the user and emits the signal. The role
 * refresh runs after that, as it works on the current user.
 */
#include "services/auth_service.h"

#include "utils/app_context.h"
#include "utils/installed.h"
#include "utils/logging.h"

#include <exception>

namespace orlumo {

AuthService::AuthService(AppContext &ctx, QObject *parent) : QObject(parent), _ctx(ctx) {}

AuthService::~AuthService()
{
    Installed<AuthService>::release(this);
}

QCoro::Task<> AuthService::initialize()
{
    // The Google client configuration arrives with the sign-in itself; until then the client
    // stays unset and a remembered session is all there is.
    _signInClientReady = false;
    qCInfo(lcSync) << "Google sign-in client not configured; signing in is not available";
    co_return;
}

QCoro::Task<std::optional<User>> AuthService::restoreSession()
{
    std::optional<User> user;
    try {
        SettingsStore &settings = _ctx.settings();
        if (!settings.getBool(QString::fromLatin1(rememberMeKey)).value_or(false))
            co_return std::nullopt;
        const std::optional<QString> stored = settings.getString(QString::fromLatin1(currentUserKey));
        if (!stored || stored->isEmpty())
            co_return std::nullopt;
        const kovra::Value value = kovra::Value::fromJsonText(stored->toStdString());
        user = User::fromMap(value.toMap());
    } catch (const std::exception &e) {
        qCWarning(lcSync) << "the remembered session could not be read:" << e.what();
        co_return std::nullopt;
    }
    // The caller gets the user back but authState() stays as it was, so a returned value alone
    // does not mean somebody is signed in.
    if (isExpired(*user)) {
        qCInfo(lcSync) << "the remembered session has lapsed; signing in again is needed";
        co_return user;
    }
    setAuthState(user);
    try {
        co_await refreshUserRole();
    } catch (const std::exception &e) {
        qCWarning(lcSync) << "the user's role could not be refreshed:" << e.what();
    }
    // Handed back as a copy: QCoro's co_return moves from a non-const lvalue, which would empty
    // the signed-in user.
    const std::optional<User> signedIn = _user;
    co_return signedIn;
}

bool AuthService::isExpired(const User &user) const
{
    const qint64 loginMs = user.loginTime.millisecondsSinceEpoch();
    // Exactly 604,800,000 ms after the login the session still counts as live; one millisecond
    // more and it has lapsed.
    return _ctx.clock().nowMs() - loginMs > sessionLifetimeSeconds * 1000;
}

bool AuthService::isSessionExpired() const
{
    return !_user || isExpired(*_user);
}

void AuthService::setAuthState(std::optional<User> user)
{
    // Setting an equal user emits nothing, so listeners react to real changes only.
    if (user == _user)
        return;
    _user = std::move(user);
    emit authStateChanged();
}

QCoro::Task<> AuthService::refreshUserRole()
{
    co_return;
}

} // namespace orlumo
