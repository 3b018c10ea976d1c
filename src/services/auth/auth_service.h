#pragma once

#include "models/user.h"
#include "services/auth/drive_credentials.h"
#include "utils/installed.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orlumo {

class SettingsStore;

class AppContext;
class HttpClient;
class OAuthRedirectListener;

// A failed sign-in; text() is what the login screen shows after its prefix.
class SignInError : public std::runtime_error {
public:
    explicit SignInError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The person called the sign-in off while it waited for the browser: nothing to show.
class SignInCancelled : public SignInError {
public:
    SignInCancelled() : SignInError(QStringLiteral("the sign-in was cancelled")) {}
};

// Google sign-in in the system browser (authorisation code with PKCE, redirected to a loopback
// listener), the signed-in user and the remembered session, the user's registration with the
// office server, and the Google Drive credentials the backups use.
//
// A session is remembered in the settings as "remember_me" (a flag) and "current_user" (the user's
// map as JSON text) and lasts 7 days from the login time of the last interactive sign-in.
class AuthService : public QObject, public InstalledInstance<AuthService> {
    Q_OBJECT
public:
    static constexpr const char *rememberMeKey = "remember_me";
    static constexpr const char *currentUserKey = "current_user";
    static constexpr const char *driveCredentialsKey = "drive_credentials";
    static constexpr const char *ownerAdminEmailsKey = "ownerAdminEmails";
    // Google's token and user replies and the server's registration reply are a few hundred bytes; a
    // reply past these is refused as it arrives.
    static constexpr qint64 kMaxGoogleReplyBytes = 1024 * 1024;
    static constexpr qint64 kMaxRegistrationReplyBytes = 1024 * 1024;
    // Where the Google client configuration lies; "google_client_secret.json" in the
    // application-support folder when unset.
    static constexpr const char *clientConfigPathKey = "google_client_config_path";
    static constexpr const char *clientConfigFileName = "google_client_secret.json";
    static constexpr qint64 sessionLifetimeSeconds = 7 * 24 * 60 * 60;
    static constexpr quint16 redirectPort = 8080;
    static constexpr int stateLength = 32;
    static constexpr int verifierLength = 128;
    static constexpr qint64 defaultExpiresInSeconds = 3600;
    // Drive credentials closer than this to their expiry are renewed first.
    static constexpr qint64 renewMarginSeconds = 300;

    // Hands an address to the system browser; false when nothing could open it.
    using BrowserOpener = std::function<bool(const QUrl &)>;

    explicit AuthService(AppContext &ctx, QObject *parent = nullptr);
    ~AuthService() override;

    // Reads the Google client configuration to see that sign-in can work; a missing or empty
    // configuration is logged. Never fails: every browser flow reads the configuration again.
    QCoro::Task<> initialize();
    bool hasSignInClient() const { return _signInClientReady; }

    // One browser flow asking for Drive access too; when the person refuses that access, a second
    // flow without it. Fails with a SignInError whose text the login screen shows, or with
    // SignInCancelled. When the browser cannot be opened the flow still waits (see browserWait()),
    // so the person can open the address by hand.
    QCoro::Task<User> signInWithGoogle();

    // The remembered user, made the current one, or nothing (no remember-me, nothing stored,
    // unreadable). A session older than 7 days is given back but not made current: nothing may
    // run under an identity whose session has lapsed.
    QCoro::Task<std::optional<User>> restoreSession();

    // True when nobody is signed in or the login time is more than 7 days ago.
    bool isSessionExpired() const;
    // Whom restoreSession() would sign in, read without signing anybody in: the remembered user whose
    // session has not lapsed.
    std::optional<QString> rememberedUserId() const;
    // The user last signed in on the home these settings belong to (kept until a sign-out), whatever
    // the remember-me flag and the session's age: whose records the home holds. Nothing when none is
    // stored or it cannot be read. Used by tools that read a home without signing in.
    static std::optional<QString> lastSignedInUserId(const SettingsStore &settings);

    // Gives the signed-in user the local role again (owner administrators "admin", everybody else
    // "user") and, when that changed it, registers the user so the server's role may follow.
    QCoro::Task<> refreshUserRole();

    // Forgets the signed-in user and the remembered session; the Drive credentials stay.
    QCoro::Task<> signOut();

    // Credentials for the signed-in user's Drive: the stored ones while they hold more than 5
    // minutes, else renewed, else (allowInteractive) through a browser flow of their own. Nothing
    // when none can be had; never fails. Credentials of another user are never handed out.
    QCoro::Task<std::optional<DriveCredentials>> getDriveCredentials(bool allowInteractive);

    // The signed-in user; authStateChanged() follows every change.
    std::optional<User> authState() const { return _user; }
    std::optional<User> currentUser() const { return _user; }
    // Sign-in and sign-out land here.
    void setAuthState(std::optional<User> user);

    // nullptr: the system's default browser.
    void setBrowserOpener(BrowserOpener opener) { _opener = std::move(opener); }
    // The loopback port of the redirect; 0 takes any free one (tests run side by side).
    void setRedirectPort(quint16 port) { _redirectPort = port; }
    // Whether a browser flow is waiting for its redirect.
    bool isWaitingForRedirect() const;

    // What a sign-in waiting for the browser sent the person to.
    struct BrowserWait {
        QUrl address;
        bool browserOpened = true; // false: the system could not open it
    };
    // The sign-in's browser flow waiting for its redirect, or nothing.
    std::optional<BrowserWait> browserWait() const { return _browserWait; }
    // Ends that wait: its listener closes and the sign-in fails with SignInCancelled.
    void cancelBrowserWait();
    // Whether an interactive sign-in has not yet ended (it goes on after the user is set).
    bool isSigningIn() const { return _signInsRunning > 0; }

    // The file the Google client configuration is read from.
    QString clientConfigPath() const;

    // Letters and digits, each picked uniformly with the system's secure source.
    static QString _generateRandomString(int length);
    // base64url of the SHA-256 of the verifier's UTF-8 bytes, without "=".
    static QString _generateCodeChallenge(const QString &verifier);
    // The authorisation address with its query in Google's documented order.
    static QUrl authorizationUrl(const QUrl &endpoint, const QString &clientId, const QString &redirectUri,
                                 bool withDrive, const QString &prompt, const QString &state, const QString &challenge);

signals:
    void authStateChanged();
    // A sign-out happened: permission-dependent screens redraw.
    void signedOut();
    // browserWait() changed.
    void browserWaitChanged();

private:
    struct ClientConfig {
        QString clientId;
        QString clientSecret;
    };
    struct BrowserGrant {
        nlohmann::ordered_json tokens;
    };
    enum class Renewal { Renewed, Refused, Unreachable };

    bool isExpired(const User &user) const;
    // The user stored with remember-me set, whatever the session's age; throws when it cannot be read.
    std::optional<User> rememberedUser() const;
    ClientConfig readClientConfig() const;
    std::shared_ptr<HttpClient> googleClient();

    QCoro::Task<User> _signInWithDesktopOAuth(bool withDrive);
    // Binds a listener, opens the browser and waits for the code; then exchanges it. The listener
    // is this flow's own and is closed on every way out. A browser that cannot be opened ends the
    // flow at once unless the person is shown the address (waitWithoutBrowser).
    QCoro::Task<nlohmann::ordered_json> runBrowserFlow(const ClientConfig &config, bool withDrive, QString prompt,
                                                       bool waitWithoutBrowser);
    QCoro::Task<std::optional<QString>> _listenForOAuthCallback(std::shared_ptr<OAuthRedirectListener> listener,
                                                                QString state);
    QCoro::Task<std::optional<nlohmann::ordered_json>> _exchangeCodeForTokens(QString code, QString clientId,
                                                                              QString clientSecret,
                                                                              QString codeVerifier,
                                                                              QString redirectUri);
    QCoro::Task<std::optional<nlohmann::ordered_json>> _getUserInfoFromGoogle(QString accessToken);
    void _saveUserLocally(const User &user, bool rememberMe);
    QCoro::Task<> _syncUserToDatabase(User user);
    void _clearUserData();
    void _closeRedirectServer(OAuthRedirectListener *own);
    QString localRole(const QString &email) const;

    std::optional<DriveCredentials> _getSavedDriveCredentials() const;
    void _saveDriveCredentials(const DriveCredentials &credentials);
    void _clearSavedDriveCredentials();
    QCoro::Task<std::pair<Renewal, std::optional<DriveCredentials>>> _refreshDriveToken(QString refreshToken,
                                                                                        QString userId);
    DriveCredentials credentialsFrom(const nlohmann::ordered_json &tokens, std::optional<QString> refreshToken,
                                     const QString &userId) const;

    AppContext &_ctx;
    std::optional<User> _user;
    bool _signInClientReady = false;
    int _signInsRunning = 0;
    BrowserOpener _opener;
    quint16 _redirectPort = redirectPort;
    // The listener of the flow waiting for its redirect; owned by that flow.
    OAuthRedirectListener *_redirectServer = nullptr;
    // Set while a sign-in's flow waits for its redirect, with that flow's listener.
    std::optional<BrowserWait> _browserWait;
    OAuthRedirectListener *_waitingListener = nullptr;
    std::shared_ptr<HttpClient> _google;
};

} // namespace orlumo
