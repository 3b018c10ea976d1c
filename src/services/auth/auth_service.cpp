/*
 * Signs a person in with Google through the system browser and keeps the session and the Drive
 * credentials in the settings. An interactive sign-in goes from a redirect listener on localhost
 * through the code exchange and the user-information request to a User, which is made current,
 * saved, and then registered with the application's server. At start-up restoreSession takes the
 * saved user instead, without a browser. The current user changes in setAuthState alone, while
 * saving is a separate step its callers take. Drive tokens are stored sealed, and
 * getDriveCredentials renews them, opening the browser only if its caller allows that.
 */
#include "services/auth/auth_service.h"

#include "services/app/file_opener.h"
#include "services/app/neighbours.h"
#include "services/auth/google_endpoints.h"
#include "services/auth/oauth_redirect_listener.h"
#include "services/secrets/secret_protection.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/http_client.h"
#include "utils/installed.h"
#include "utils/json_nesting.h"
#include "utils/logging.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <exception>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;

// Texts carried by SignInError, one for each step that can end without a result; the last is a
// prefix for the error the redirect reported.
const char *const kNoCode = "فشل في الحصول على رمز التفويض من Google";
const char *const kNoTokens = "فشل في الحصول على رمز الوصول من Google";
const char *const kNoUserInfo = "فشل في الحصول على معلومات المستخدم من Google";
const char *const kCallbackFailed = "خطأ في استقبال رد OAuth: ";

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Joins name=value pairs with "&" in the order given. Only values are percent-encoded ("a b"
// becomes a%20b), so the names must be plain words. It builds the request bodies and also the
// query of the authorization address.
QByteArray formBody(std::initializer_list<std::pair<const char *, QString>> fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// The body as the character set its reply declares (UTF-8 when none or unknown), parsed.
Json jsonBody(const HttpReply &reply)
{
    QByteArray text = reply.body;
    // Lower case is used only for the search; the position found is then applied to the original
    // text, 8 being the length of "charset=". From "application/json; charset=ISO-8859-1" this
    // takes ISO-8859-1.
    const int at = reply.contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        const QByteArray charset = reply.contentType.mid(at + 8).split(';').first().trimmed();
        QStringDecoder decode(charset.constData());
        if (decode.isValid())
            text = QString(decode(reply.body)).toUtf8();
    }
    return parseReplyJsonOrDiscarded(text.toStdString());
}

// Gives nothing for a value that is not an object, an absent key or a member that is not text. The
// contains test has to come before the const operator[], which must not be used with an absent
// key. Empty text is a result, so callers that need content test for it themselves.
std::optional<QString> textMember(const Json &j, const char *key)
{
    if (!j.is_object() || !j.contains(key) || !j[key].is_string())
        return std::nullopt;
    return QString::fromStdString(j[key].get<std::string>());
}

// A name or address that goes into request headers later: a line break there would start a header
// of its own.
QString oneLine(QString text)
{
    text.remove('\r');
    text.remove('\n');
    return text;
}

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

AuthService::AuthService(AppContext &ctx, QObject *parent) : QObject(parent), _ctx(ctx) {}

AuthService::~AuthService()
{
    Installed<AuthService>::release(this);
}

// ---------------------------------------------------------------- configuration and helpers

bool AuthService::isWaitingForRedirect() const
{
    // True from the moment the listener is bound until it is closed. The redirect closes it, so
    // the token exchange that follows no longer counts as waiting.
    return _redirectServer != nullptr;
}

// A path in the settings wins; one that is blank after trimming counts as not set and leads to the
// default file in the application support folder.
QString AuthService::clientConfigPath() const
{
    const QString set =
        _ctx.settings().getString(QString::fromLatin1(clientConfigPathKey)).value_or(QString()).trimmed();
    if (!set.isEmpty())
        return set;
    return _ctx.paths().applicationSupport() + QLatin1Char('/') + QString::fromLatin1(clientConfigFileName);
}

// Reads the file anew on each call, so a replaced file takes effect at the next sign-in or
// renewal. A file that cannot be used throws SignInError; a missing client_secret is no error and
// becomes empty text.
AuthService::ClientConfig AuthService::readClientConfig() const
{
    QFile file(clientConfigPath());
    if (!file.open(QIODevice::ReadOnly))
        throw SignInError(
            QStringLiteral("Google client configuration %1: %2").arg(file.fileName(), file.errorString()));
    const QByteArray text = file.readAll();
    if (text.trimmed().isEmpty())
        throw SignInError(QStringLiteral("Google client secret file is empty"));
    // With exceptions switched off, text that is not JSON gives a discarded value, which is no
    // object and so ends in the missing client_id error below.
    const Json doc = Json::parse(text.toStdString(), nullptr, false);
    const Json web = doc.is_object() && doc.contains("web") ? doc["web"] : Json();
    const std::optional<QString> clientId = textMember(web, "client_id");
    if (!clientId || clientId->trimmed().isEmpty())
        throw SignInError(QStringLiteral("Google client configuration has no web.client_id"));
    return ClientConfig{*clientId, textMember(web, "client_secret").value_or(QString())};
}

// Made at first use and shared by the code exchange, the user-information request and the Drive
// renewal.
std::shared_ptr<HttpClient> AuthService::googleClient()
{
    if (!_google)
        _google = std::make_shared<HttpClient>(_ctx.clock(), std::nullopt);
    return _google;
}

// Makes both the state and the code verifier, which nobody may be able to predict, hence the
// system generator. bounded() gives each of the 62 characters the same chance, and all of them are
// allowed in a PKCE verifier. That standard also asks for 43 to 128 characters, so a length used
// for a verifier has to stay in that range.
QString AuthService::_generateRandomString(int length)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out += alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    return out;
}

// The S256 challenge of PKCE: the 32 bytes of the hash become 43 characters of URL-style base64.
// With padding, or with "+" and "/", it would not match what Google computes from the verifier,
// and the exchange would be refused.
QString AuthService::_generateCodeChallenge(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds the address the browser opens. "offline" asks for a refresh token, the state lets the
// redirect be matched to this flow, and the challenge binds the code to the verifier that
// runBrowserFlow keeps.
QUrl AuthService::authorizationUrl(const QUrl &endpoint, const QString &clientId, const QString &redirectUri,
                                   bool withDrive, const QString &prompt, const QString &state,
                                   const QString &challenge)
{
    QString scope = QStringLiteral("email profile openid");
    if (withDrive)
        scope += QLatin1Char(' ') + QString::fromLatin1(DriveCredentials::driveFileScope);
    const QByteArray query = formBody({{"client_id", clientId},
                                       {"redirect_uri", redirectUri},
                                       {"response_type", QStringLiteral("code")},
                                       {"scope", scope},
                                       {"access_type", QStringLiteral("offline")},
                                       {"prompt", prompt},
                                       {"state", state},
                                       {"code_challenge", challenge},
                                       {"code_challenge_method", QStringLiteral("S256")}});
    QUrl url = endpoint;
    // formBody has already percent-encoded the values, so the query is taken as it stands.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

// The role this device can decide by itself. The comparison respects case, so an address stored as
// Owner@ does not match owner@. Without a list the result is "user" for everyone; the server's
// answer may replace it later.
QString AuthService::localRole(const QString &email) const
{
    const QStringList owners =
        _ctx.settings().getStringList(QString::fromLatin1(ownerAdminEmailsKey)).value_or(QStringList());
    return owners.contains(email, Qt::CaseSensitive) ? QStringLiteral("admin") : QStringLiteral("user");
}

// ---------------------------------------------------------------- start-up

QCoro::Task<> AuthService::initialize()
{
    // Set to false first, so that a repeated call ends as not ready if the file has become
    // unusable since.
    _signInClientReady = false;
    try {
        // The result is dropped: this only tests that the configuration can be read. A failure is
        // logged and not thrown, and each sign-in reads the file again for itself.
        readClientConfig();
        _signInClientReady = true;
        qCInfo(lcSync).noquote() << u8("تم تهيئة Google Sign-In بنجاح");
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "Google sign-in is not ready:" << describe(e);
    }
    co_return;
}

// ---------------------------------------------------------------- interactive sign-in

QCoro::Task<User> AuthService::signInWithGoogle()
{
    ++_signInsRunning;
    // A guard that holds no object: its deleter runs when the coroutine ends, by return or by
    // exception, so the count goes down on each way out. It uses this service, which therefore has
    // to outlive the coroutine.
    const std::shared_ptr<void> running(nullptr, [this](void *) { --_signInsRunning; });
    // Carries the decision out of the handler, because C++ does not allow co_await inside a catch
    // block and the second attempt must be awaited.
    bool refusedDrive = false;
    try {
        co_return co_await _signInWithDesktopOAuth(true);
    } catch (const SignInCancelled &) {
        // Comes before the broader handlers, so a cancelled sign-in is neither logged as a failure
        // nor turned into another exception.
        throw;
    } catch (const SignInError &e) {
        // The first attempt asks for Drive as well, and this is how a refusal shows. The text is
        // put together in _listenForOAuthCallback from the redirect's error value, so a change of
        // wording there must keep that value in it. Any other error ends the sign-in.
        if (!e.text().contains(QLatin1String("access_denied"))) {
            qCWarning(lcSync).noquote() << "Google sign-in failed:" << e.text();
            throw;
        }
        refusedDrive = true;
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "Google sign-in failed:" << describe(e);
        // Other standard exceptions are turned into SignInError, so the caller can handle a
        // failure by one type.
        throw SignInError(describe(e));
    }
    Q_ASSERT(refusedDrive);
    qCInfo(lcSync) << "Drive access was refused; signing in without it";
    try {
        User user = co_await _signInWithDesktopOAuth(false);
        // The person refused Drive: no Drive copy goes out with a grant made earlier, until Drive is
        // granted again (the cloud backup page asks for it).
        _clearSavedDriveCredentials();
        co_return user;
    } catch (const SignInCancelled &) {
        throw;
    } catch (const SignInError &e) {
        qCWarning(lcSync).noquote() << "Google sign-in without Drive failed:" << e.text();
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "Google sign-in without Drive failed:" << describe(e);
        throw SignInError(describe(e));
    }
}

QCoro::Task<User> AuthService::_signInWithDesktopOAuth(bool withDrive)
{
    // Read before the browser opens, so a bad configuration shows at once and not after the person
    // has chosen an account. It stays in this frame because runBrowserFlow refers to it.
    const ClientConfig config = readClientConfig();
    auto flow = runBrowserFlow(config, withDrive, QStringLiteral("select_account"), true);
    const Json tokens = co_await std::move(flow);
    const std::optional<QString> accessToken = textMember(tokens, "access_token");
    std::optional<Json> info;
    if (accessToken)
        info = co_await _getUserInfoFromGoogle(*accessToken);
    // Also reached when the reply held no access token, since the request is then not made.
    if (!info)
        throw SignInError(u8(kNoUserInfo));
    const std::optional<QString> id = textMember(*info, "id");
    const std::optional<QString> email = textMember(*info, "email");
    const std::optional<QString> name = textMember(*info, "name");
    // All three must be text; an id sent as a number counts as lacking.
    if (!id || !email || !name)
        throw SignInError(QStringLiteral("Google user information lacks id, email or name"));

    User user;
    user.id = *id;
    user.email = oneLine(*email);
    user.name = oneLine(*name);
    user.photoUrl = textMember(*info, "picture");
    user.loginTime = kovra::DateTime::fromQDateTime(_ctx.clock().now());
    // A sign-in through the browser is always remembered, so restoreSession finds it at the next
    // start.
    user.rememberMe = true;
    user.role = localRole(user.email);

    // Has to come before _syncUserToDatabase, which applies the server's role only if this user is
    // the current one.
    setAuthState(user);
    _saveUserLocally(user, true);

    if (withDrive) {
        std::optional<QString> refresh = textMember(tokens, "refresh_token");
        if (!refresh || refresh->isEmpty()) {
            // Google sends a refresh token only at the first consent; keep the one already held,
            // when it opens this same user's Drive.
            const std::optional<DriveCredentials> stored = _getSavedDriveCredentials();
            // A token held for another user is not taken over. The credentials are then stored
            // without one and cannot be renewed once the access token runs out.
            refresh = stored && stored->userId == user.id ? stored->refreshToken : std::nullopt;
        }
        _saveDriveCredentials(credentialsFrom(tokens, refresh, user.id));
    }

    // Awaited, but standard exceptions and failed replies are dealt with inside it, so a server
    // that cannot be reached does not undo the sign-in.
    co_await _syncUserToDatabase(user);

    // The local record counts at once; the server's moderator and user lists update it when they come, so
    // a slow or silent server does not hold the sign-in back.
    if (RoleManagementServiceInterface *roles = Neighbours::roles())
        startDetached(roles->refreshUserPermissions(), QStringLiteral("permissions refresh after sign-in"));
    co_return user;
}

// Runs one authorization from listener to tokens and throws SignInCancelled or SignInError if none
// come. config is a reference that is read again after the wait for the browser, so the caller has
// to keep it alive until the task is done; both callers hold it in their own frame.
QCoro::Task<Json> AuthService::runBrowserFlow(const ClientConfig &config, bool withDrive, QString prompt,
                                              bool waitWithoutBrowser)
{
    const QString state = _generateRandomString(stateLength);
    // The flow's own listener: it lives as long as the flow and goes with the event loop's next
    // turn, never from inside one of its own signals.
    std::shared_ptr<OAuthRedirectListener> listener(new OAuthRedirectListener(_ctx.clock(), state),
                                                    [](OAuthRedirectListener *l) { l->deleteLater(); });
    QString bindError;
    if (!listener->listen(_redirectPort, &bindError))
        throw SignInError(bindError);
    _redirectServer = listener.get();
    // The port is asked of the bound listener, which is why listening comes before the address is
    // built. The same text is sent again in the exchange.
    const QString redirectUri = QStringLiteral("http://localhost:%1").arg(listener->port());
    // Only the hash of the verifier goes to the browser. The verifier itself stays here until the
    // exchange, where Google needs it together with the code.
    const QString verifier = _generateRandomString(verifierLength);
    const QUrl url = authorizationUrl(GoogleEndpoints::fromSettings(_ctx.settings()).authorize, config.clientId,
                                      redirectUri, withDrive, prompt, state, _generateCodeChallenge(verifier));
    std::optional<Json> tokens;
    try {
        const bool opened = _opener ? _opener(url) : FileOpener::instance().openUrl(url);
        // The two uses differ here. A sign-in goes on waiting, since the person can open the
        // address by hand; a Drive grant gives up at once.
        if (!opened && !waitWithoutBrowser)
            throw SignInError(u8("لا يمكن فتح المتصفح"));
        if (!opened)
            qCWarning(lcSync) << "the browser could not be opened; waiting for the address to be opened by hand";
        // Only this mode publishes the address, and only this mode can be ended by
        // cancelBrowserWait, which acts on _waitingListener.
        if (waitWithoutBrowser) {
            _waitingListener = listener.get();
            _browserWait = BrowserWait{url, opened};
            emit browserWaitChanged();
        }
        const std::optional<QString> code = co_await _listenForOAuthCallback(listener, state);
        // A cancelled wait and a redirect without a usable code both arrive as an empty result;
        // only the listener can tell them apart.
        if (!code && listener->wasCancelled())
            throw SignInCancelled();
        if (!code)
            throw SignInError(u8(kNoCode));
        tokens = co_await _exchangeCodeForTokens(*code, config.clientId, config.clientSecret, verifier, redirectUri);
        if (!tokens)
            throw SignInError(u8(kNoTokens));
    } catch (...) {
        // Whatever went wrong, the port is given up and the waiting state ends before the
        // exception goes on.
        _closeRedirectServer(listener.get());
        throw;
    }
    // The redirect has normally closed it already; this second call then finds the members cleared
    // and emits nothing.
    _closeRedirectServer(listener.get());
    co_return *tokens;
}

QCoro::Task<std::optional<QString>>
AuthService::_listenForOAuthCallback(std::shared_ptr<OAuthRedirectListener> listener, QString state)
{
    const std::optional<QUrlQuery> query = co_await listener->waitForRedirect();
    if (!query)
        co_return std::nullopt;
    // Closed as soon as the redirect is in, so the browser wait ends before the token exchange
    // begins.
    _closeRedirectServer(listener.get());
    const QString error = query->queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    // The mere presence of an error decides, before any code is looked at. This is where a refused
    // consent becomes the "access_denied" text that signInWithGoogle looks for.
    if (query->hasQueryItem(QStringLiteral("error")))
        throw SignInError(u8(kCallbackFailed) + QStringLiteral("OAuth error: ") + error);
    const QString code = query->queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const QString returnedState = query->queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // A code counts only with the state sent for this very flow; otherwise it answers some other
    // request.
    if (!code.isEmpty() && returnedState == state)
        co_return code;
    qCWarning(lcSync) << "the sign-in redirect carried no code or another state";
    co_return std::nullopt;
}

// Another flow may have put its own listener into the members meanwhile, so they are cleared only
// while they still point to the one being closed. The signal goes out only if that one was the
// published browser wait.
void AuthService::_closeRedirectServer(OAuthRedirectListener *own)
{
    if (!own)
        return;
    own->close();
    if (_redirectServer == own)
        _redirectServer = nullptr;
    if (_waitingListener == own) {
        _waitingListener = nullptr;
        _browserWait.reset();
        emit browserWaitChanged();
    }
}

void AuthService::cancelBrowserWait()
{
    if (!_waitingListener)
        return;
    qCInfo(lcSync) << "the sign-in was cancelled while it waited for the browser";
    // Ends the wait and nothing else: runBrowserFlow then sees wasCancelled(), clears the members
    // and throws SignInCancelled.
    _waitingListener->cancel();
}

// Trades the code for tokens. Any failure gives nothing, which runBrowserFlow turns into a
// SignInError.
QCoro::Task<std::optional<Json>> AuthService::_exchangeCodeForTokens(QString code, QString clientId,
                                                                     QString clientSecret, QString codeVerifier,
                                                                     QString redirectUri)
{
    const QUrl endpoint = GoogleEndpoints::fromSettings(_ctx.settings()).token;
    // The body holds the code and the client secret, so plain http is accepted only to this
    // machine.
    if (!isSecureOrLoopback(endpoint)) {
        qCWarning(lcSync) << "the token endpoint must be https; the code is not sent";
        co_return std::nullopt;
    }
    QNetworkRequest request(endpoint);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // redirect_uri has to be the same text as in the authorization address, port included, or
    // Google refuses the code.
    const QByteArray body = formBody({{"client_id", clientId},
                                      {"client_secret", clientSecret},
                                      {"code", code},
                                      {"grant_type", QStringLiteral("authorization_code")},
                                      {"redirect_uri", redirectUri},
                                      {"code_verifier", codeVerifier}});
    std::shared_ptr<HttpClient> client = googleClient();
    auto sending = client->sendCapped(HttpClient::kDefaultReplyLimitMs, kMaxGoogleReplyBytes, QByteArrayLiteral("POST"),
                                      request, body);
    const HttpReply reply = co_await std::move(sending);
    if (reply.failed()) {
        qCWarning(lcSync).noquote() << "the token exchange did not reach Google:" << reply.error;
        co_return std::nullopt;
    }
    const Json tokens = jsonBody(reply);
    if (reply.status != 200 || !tokens.is_object()) {
        // Only the error member is logged, because the rest of such a body may hold tokens.
        qCWarning(lcSync).noquote() << "the token exchange was refused with status" << reply.status
                                    << textMember(tokens, "error").value_or(QString());
        co_return std::nullopt;
    }
    co_return tokens;
}

QCoro::Task<std::optional<Json>> AuthService::_getUserInfoFromGoogle(QString accessToken)
{
    const QUrl endpoint = GoogleEndpoints::fromSettings(_ctx.settings()).userInfo;
    if (!isSecureOrLoopback(endpoint)) {
        qCWarning(lcSync) << "the user-information endpoint must be https; the token is not sent";
        co_return std::nullopt;
    }
    QNetworkRequest request(endpoint);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    std::shared_ptr<HttpClient> client = googleClient();
    auto sending = client->sendCapped(HttpClient::kDefaultReplyLimitMs, kMaxGoogleReplyBytes, QByteArrayLiteral("GET"),
                                      request, QByteArray());
    const HttpReply reply = co_await std::move(sending);
    // After a failed request info stays null, so the body is not parsed and the test below still
    // covers each case.
    const Json info = reply.failed() ? Json() : jsonBody(reply);
    if (reply.failed() || reply.status != 200 || !info.is_object()) {
        qCWarning(lcSync).noquote() << "Google user information failed:"
                                    << (reply.failed() ? reply.error : QString::number(reply.status));
        co_return std::nullopt;
    }
    co_return info;
}

// ---------------------------------------------------------------- the saved user and the server

void AuthService::_saveUserLocally(const User &user, bool rememberMe)
{
    SettingsStore &settings = _ctx.settings();
    // The user and the flag are two separate settings. rememberedUser needs both, while
    // lastSignedInUserId reads the user alone.
    settings.setString(QString::fromLatin1(currentUserKey),
                       QString::fromStdString(kovra::Value(user.toMap()).toJsonText()));
    settings.setBool(QString::fromLatin1(rememberMeKey), rememberMe);
}

// The Drive credentials stay stored. They carry their user's id, which getDriveCredentials
// compares before it hands them to a signed-in user.
void AuthService::_clearUserData()
{
    _ctx.settings().remove(QString::fromLatin1(currentUserKey));
    _ctx.settings().remove(QString::fromLatin1(rememberMeKey));
}

QCoro::Task<> AuthService::_syncUserToDatabase(User user)
{
    // Standard exceptions end here as a log line: the local sign-in stands whether or not the
    // server takes the registration. That also lets restoreSession start this without waiting for
    // it.
    try {
        // The installed client, or one on this service's own settings (the fallback instance is
        // bound to whichever context was current when it was first asked for).
        std::unique_ptr<CertificatePinningService> ownPinning;
        // Declared after the pinning service it is built on, so it is destroyed first. Both live
        // in this frame until the request is finished.
        std::unique_ptr<ApiService> ownApi;
        if (!Installed<ApiService>::current()) {
            ownPinning = std::make_unique<CertificatePinningService>(_ctx);
            ownApi = std::make_unique<ApiService>(_ctx, *ownPinning);
        }
        ApiService &api = ownApi ? *ownApi : ApiService::instance();
        QString problem;
        // An application without a configured server is an ordinary case: the user remains signed
        // in on this device only.
        if (!api.apiBase(&problem).isValid()) {
            qCInfo(lcSync).noquote() << "the user is not registered with the server:" << problem;
            co_return;
        }
        // A user without a picture is sent with an explicit null, and one without a role as
        // "user".
        const Json body{{"user_id", user.id.toStdString()},
                        {"email", user.email.toStdString()},
                        {"name", user.name.toStdString()},
                        {"photo_url", user.photoUrl ? Json(user.photoUrl->toStdString()) : Json(nullptr)},
                        {"role", user.role.value_or(QStringLiteral("user")).toStdString()}};
        QNetworkRequest request(api.endpoint(QStringLiteral("chat/save_user.php")));
        request.setRawHeader("Content-Type", "application/json");
        std::shared_ptr<HttpClient> client = api._getClient();
        // This object may be destroyed while the reply is awaited, so no member may be touched
        // before the pointer has been tested.
        QPointer<AuthService> self(this);
        auto sending = client->sendCapped(ApiService::kRequestLimitMs, kMaxRegistrationReplyBytes,
                                          QByteArrayLiteral("POST"), request, QByteArray::fromStdString(body.dump()));
        const HttpReply reply = co_await std::move(sending);
        if (!self)
            co_return; // the service went while the server was asked
        if (reply.failed() || reply.status != 200) {
            qCWarning(lcSync).noquote() << "registering the user with the server failed:"
                                        << (reply.failed() ? reply.error : QString::number(reply.status));
            co_return;
        }
        const ApiReply read = ApiService::readReply(reply);
        if (!read.success) {
            const std::optional<QString> error = textMember(read.object, "error");
            qCWarning(lcSync).noquote() << "the server did not register the user:" << error.value_or(read.message);
            co_return;
        }
        // A reply without a user gives a null value here, from which textMember reads no role, so
        // nothing changes.
        const Json serverUser = read.object.contains("user") ? read.object["user"] : Json();
        const std::optional<QString> serverRole = textMember(serverUser, "role");
        // The server's role takes over, for the same user only: a sign-out or another sign-in may
        // have come in between.
        if (serverRole && serverRole != user.role && _user && _user->id == user.id) {
            // Copied from the current user, not from the argument, so whatever changed during the
            // request is kept.
            const User promoted = _user->copyWith(serverRole);
            setAuthState(promoted);
            _saveUserLocally(promoted, promoted.rememberMe);
        }
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "registering the user with the server failed:" << describe(e);
    }
}

// ---------------------------------------------------------------- session

std::optional<User> AuthService::rememberedUser() const
{
    SettingsStore &settings = _ctx.settings();
    // Without the flag a stored user is ignored. Expiry is not judged here, and text that cannot
    // be read leaves as an exception; restoreSession and rememberedUserId handle both.
    if (!settings.getBool(QString::fromLatin1(rememberMeKey)).value_or(false))
        return std::nullopt;
    const std::optional<QString> stored = settings.getString(QString::fromLatin1(currentUserKey));
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return User::fromMap(kovra::Value::fromJsonText(stored->toStdString()).toMap());
}

QCoro::Task<std::optional<User>> AuthService::restoreSession()
{
    std::optional<User> user;
    try {
        user = rememberedUser();
    } catch (const std::exception &e) {
        qCWarning(lcSync) << "Error restoring session: " << e.what();
        co_return std::nullopt;
    }
    if (!user)
        co_return std::nullopt;
    // A lapsed user is handed back without being made current, so the caller learns who it was and
    // must test the session before treating anyone as signed in.
    if (isExpired(*user)) {
        qCInfo(lcSync) << "the remembered session has lapsed; signing in again is needed";
        co_return user;
    }
    // The local role is given before the user is made current, so listeners hear one change.
    const QString role = localRole(user->email);
    // The stored role may have come from the server. For example, a stored "admin" whose address
    // is not in the owner list goes back to "user" here, is saved so, and the server is asked
    // again.
    const bool roleChanged = user->role != role;
    if (roleChanged)
        user = user->copyWith(role);
    setAuthState(user);
    if (roleChanged) {
        _saveUserLocally(*user, user->rememberMe);
        // Start-up waits for no server: the server's role, when it answers, comes as another change.
        startDetached(_syncUserToDatabase(*user), QStringLiteral("registering the restored user"));
    }
    // Handed back as a copy: QCoro's co_return moves from a non-const lvalue, which would empty
    // the signed-in user.
    const std::optional<User> signedIn = _user;
    co_return signedIn;
}

// Measured from the sign-in, not from the last use. A session exactly as old as the limit still
// counts as valid.
bool AuthService::isExpired(const User &user) const
{
    const qint64 loginMs = user.loginTime.millisecondsSinceEpoch();
    return _ctx.clock().nowMs() - loginMs > sessionLifetimeSeconds * 1000;
}

// Answers from the settings without making anyone current or emitting a signal. A lapsed session
// gives nothing, unlike in restoreSession.
std::optional<QString> AuthService::rememberedUserId() const
{
    try {
        const std::optional<User> user = rememberedUser();
        if (!user || isExpired(*user) || user->id.isEmpty())
            return std::nullopt;
        return user->id;
    } catch (const std::exception &) {
        return std::nullopt; // restoreSession() says why
    }
}

// Reads the stored user from the settings it is given, whatever the remember flag says and however
// old the sign-in is. After a sign-out the entry is gone and the result is nothing.
std::optional<QString> AuthService::lastSignedInUserId(const SettingsStore &settings)
{
    try {
        const std::optional<QString> stored = settings.getString(QString::fromLatin1(currentUserKey));
        if (!stored || stored->isEmpty())
            return std::nullopt;
        const User user = User::fromMap(kovra::Value::fromJsonText(stored->toStdString()).toMap());
        if (user.id.trimmed().isEmpty())
            return std::nullopt;
        return user.id;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool AuthService::isSessionExpired() const
{
    // Nobody signed in counts as expired too.
    return !_user || isExpired(*_user);
}

// Setting an equal user emits nothing. The member is changed before the signal, so listeners that
// ask for the user already get the new one.
void AuthService::setAuthState(std::optional<User> user)
{
    if (user == _user)
        return;
    _user = std::move(user);
    emit authStateChanged();
}

// Applies the local owner list to the current user. An unchanged role ends here without a request;
// a changed one is saved first and then reported, and the server's answer may change it once more.
QCoro::Task<> AuthService::refreshUserRole()
{
    if (!_user) {
        qCInfo(lcSync) << "no signed-in user whose role could be refreshed";
        co_return;
    }
    const QString role = localRole(_user->email);
    if (_user->role == role)
        co_return;
    const User changed = _user->copyWith(role);
    setAuthState(changed);
    _saveUserLocally(changed, changed.rememberMe);
    co_await _syncUserToDatabase(changed);
}

QCoro::Task<> AuthService::signOut()
{
    try {
        // The settings are cleared first, then the user in memory. Listeners get authStateChanged
        // before signedOut and find no user at either.
        _clearUserData();
        setAuthState(std::nullopt);
        emit signedOut();
        qCInfo(lcSync) << "signed out";
    } catch (const std::exception &e) {
        qCWarning(lcSync) << "Error signing out: " << e.what();
        // Tried once more, since the exception may have come before both parts were cleared.
        // signedOut is not emitted on this path.
        try {
            _clearUserData();
            setAuthState(std::nullopt);
        } catch (const std::exception &again) {
            qCWarning(lcSync) << "Error clearing user data: " << again.what();
        }
    }
    co_return;
}

// ---------------------------------------------------------------- Drive credentials

DriveCredentials AuthService::credentialsFrom(const Json &tokens, std::optional<QString> refreshToken,
                                              const QString &userId) const
{
    // Used when the reply gives no numeric lifetime.
    qint64 expiresIn = defaultExpiresInSeconds;
    if (tokens.contains("expires_in") && tokens["expires_in"].is_number())
        expiresIn = tokens["expires_in"].get<qint64>();
    DriveCredentials c;
    c.accessToken = textMember(tokens, "access_token").value_or(QString());
    c.tokenType = QStringLiteral("Bearer");
    // Kept in UTC, as getDriveCredentials compares it. A reply at 10:00 with 3600 seconds gives
    // 11:00.
    c.expiry = _ctx.clock().now().toUTC().addSecs(expiresIn);
    c.refreshToken = std::move(refreshToken);
    c.scopes = QStringList{QString::fromLatin1(DriveCredentials::driveFileScope)};
    c.userId = userId;
    return c;
}

// Absent, unopenable and unreadable credentials all give nothing, just as if Drive had never been
// granted. The stored text is not removed here.
std::optional<DriveCredentials> AuthService::_getSavedDriveCredentials() const
{
    try {
        const std::optional<QString> stored = _ctx.settings().getString(QString::fromLatin1(driveCredentialsKey));
        if (!stored)
            return std::nullopt;
        const std::optional<QString> plain = SecretProtection(_ctx.paths().applicationSupport()).unprotect(*stored);
        if (!plain) {
            qCWarning(lcSync) << "the stored Drive credentials cannot be opened";
            return std::nullopt;
        }
        return DriveCredentials::fromJsonText(*plain);
    } catch (const std::exception &e) {
        qCWarning(lcSync) << "the stored Drive credentials cannot be read:" << e.what();
        return std::nullopt;
    }
}

void AuthService::_saveDriveCredentials(const DriveCredentials &credentials)
{
    // If sealing fails, nothing is written and the credentials stored before stay as they are.
    const std::optional<QString> sealed =
        SecretProtection(_ctx.paths().applicationSupport()).protect(credentials.toJsonText());
    // Never written in the clear: without a key the credentials are not kept at all.
    if (!sealed || !_ctx.settings().setString(QString::fromLatin1(driveCredentialsKey), *sealed))
        qCWarning(lcSync) << "the Drive credentials could not be stored";
}

void AuthService::_clearSavedDriveCredentials()
{
    if (!_ctx.settings().remove(QString::fromLatin1(driveCredentialsKey)))
        qCWarning(lcSync) << "the Drive credentials could not be removed";
}

// The outcome decides the fate of the stored credentials: the caller removes them only on Refused.
// Everything that may pass, such as no network, an unreadable configuration or a server error,
// must therefore be Unreachable, or a short outage would cost the person the grant.
QCoro::Task<std::pair<AuthService::Renewal, std::optional<DriveCredentials>>>
AuthService::_refreshDriveToken(QString refreshToken, QString userId)
{
    using Result = std::pair<Renewal, std::optional<DriveCredentials>>;
    ClientConfig config;
    try {
        config = readClientConfig();
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "the Drive token cannot be renewed:" << describe(e);
        co_return Result{Renewal::Unreachable, std::nullopt};
    }
    const QUrl endpoint = GoogleEndpoints::fromSettings(_ctx.settings()).token;
    if (!isSecureOrLoopback(endpoint)) {
        qCWarning(lcSync) << "the token endpoint must be https; the refresh token is not sent";
        co_return Result{Renewal::Unreachable, std::nullopt};
    }
    QNetworkRequest request(endpoint);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    const QByteArray body = formBody({{"client_id", config.clientId},
                                      {"client_secret", config.clientSecret},
                                      {"refresh_token", refreshToken},
                                      {"grant_type", QStringLiteral("refresh_token")}});
    std::shared_ptr<HttpClient> client = googleClient();
    auto sending = client->sendCapped(HttpClient::kDefaultReplyLimitMs, kMaxGoogleReplyBytes, QByteArrayLiteral("POST"),
                                      request, body);
    const HttpReply reply = co_await std::move(sending);
    if (reply.failed()) {
        qCWarning(lcSync).noquote() << "the Drive token renewal did not reach Google:" << reply.error;
        co_return Result{Renewal::Unreachable, std::nullopt};
    }
    const Json tokens = jsonBody(reply);
    // These are the answers Google gives when the token or the client is no longer accepted, so
    // trying again with the same token would not help.
    if (reply.status == 400 || reply.status == 401) {
        qCWarning(lcSync).noquote() << "Google refused the Drive token renewal with status" << reply.status
                                    << textMember(tokens, "error").value_or(QString());
        co_return Result{Renewal::Refused, std::nullopt};
    }
    // A 200 without an access token also counts as a passing failure, so the refresh token is kept
    // for another try.
    if (reply.status != 200 || !textMember(tokens, "access_token")) {
        qCWarning(lcSync) << "the Drive token renewal failed with status" << reply.status;
        co_return Result{Renewal::Unreachable, std::nullopt};
    }
    // The refresh token that was sent stays: a new one in the reply is not taken.
    const DriveCredentials renewed = credentialsFrom(tokens, refreshToken, userId);
    _saveDriveCredentials(renewed);
    co_return Result{Renewal::Renewed, renewed};
}

// Tries the cheapest way first: the stored token, then a renewal, then, if allowed, the browser.
// Standard exceptions on the way, a cancelled or failed flow included, end as a log line and
// nothing.
QCoro::Task<std::optional<DriveCredentials>> AuthService::getDriveCredentials(bool allowInteractive)
{
    try {
        std::optional<DriveCredentials> saved = _getSavedDriveCredentials();
        const QString owner = _user ? _user->id : QString();
        // Another user's credentials are set aside for this call only and stay stored. The
        // comparison needs a signed-in user; without one the stored credentials are used.
        if (saved && _user && saved->userId != owner) {
            qCInfo(lcSync) << "the stored Drive credentials belong to another user";
            saved.reset();
        }
        const QDateTime nowUtc = _ctx.clock().now().toUTC();
        // The margin keeps a token from running out while it is being used. If it were 60 seconds,
        // a token with 30 seconds left would be renewed now.
        if (saved && saved->expiry > nowUtc.addSecs(renewMarginSeconds))
            co_return saved;
        if (saved && saved->refreshToken && !saved->refreshToken->isEmpty()) {
            const auto [outcome, renewed] = co_await _refreshDriveToken(*saved->refreshToken, saved->userId);
            if (renewed)
                co_return renewed;
            // After any other failure the credentials stay for a later call. In both cases the
            // code goes on to the browser, if that is allowed.
            if (outcome == Renewal::Refused)
                _clearSavedDriveCredentials();
        }
        if (!allowInteractive)
            co_return std::nullopt;

        const ClientConfig config = readClientConfig();
        // "consent" makes Google ask again and so send a refresh token, which it may leave out for
        // someone who agreed earlier. The last argument makes a browser that cannot be opened an
        // immediate failure.
        auto flow = runBrowserFlow(config, true, QStringLiteral("consent"), false);
        const Json tokens = co_await std::move(flow);
        // The owner was noted before the first wait, so the grant is stored for the user who was
        // signed in when it was asked for.
        const DriveCredentials fresh = credentialsFrom(tokens, textMember(tokens, "refresh_token"), owner);
        _saveDriveCredentials(fresh);
        co_return fresh;
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "no Drive credentials:" << describe(e);
        co_return std::nullopt;
    }
}

} // namespace orlumo
