/*
 * Serves the Google sign-in page, the OAuth token exchange, the user information call and the
 * bearer check in front of the Drive interface. A sign-in runs in order: authorize() validates the
 * request, shows a form and, on consent, stores a short-lived code; token() swaps that code and
 * its PKCE verifier for an access token and perhaps a refresh token; bearer() later maps an access
 * token to its account and scope. What links these steps lives in the OfficeStore tables
 * google_accounts, google_codes and google_tokens. Codes and tokens are stored as digests, so
 * their plain text exists just in the reply that hands them out.
 */
#include "google_api.h"

#include "drive_api.h"
#include "office_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>

namespace stand_in {

namespace {

constexpr qint64 kCodeLifetimeSeconds = 600;
constexpr qint64 kAccessLifetimeSeconds = 3600;

// bytes has to be a multiple of 4, because the buffer starts uninitialized and is filled in whole
// 32-bit words. The callers' 48 bytes make 12 words and come out as 64 base64url characters.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The same input gives the same digest, so a presented code or token is found by hashing it and
// looking up the result.
QString digest(const QString &secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The flat error form of the OAuth token call; Drive and user information errors use the nested
// form of googleError().
HttpResponse oauthError(int status, const char *error, const QString &description)
{
    return HttpResponse::json(Json{{"error", error}, {"error_description", description.toStdString()}}, status);
}

// Form fields of a urlencoded body ("+" is a blank there).
QUrlQuery formFields(const QByteArray &body)
{
    // Has to happen before QUrlQuery sees the text, since that class leaves a plus as it is. A
    // real plus arrives as %2B and is not touched: a+b%2Bc reads as "a b+c".
    QByteArray text = body;
    text.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(text));
}

// The port is left open, so a client may listen on whichever one it gets. A host name other than
// localhost does not parse as an address and is therefore refused.
bool isLoopbackRedirect(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.hasFragment())
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// One sign-in request, read alike from the first GET and from the posted form. The checks in
// from() stop at the first failure, and problem stays empty when the request can be served.
struct AuthorizeRequest {
    QString clientId, redirectUri, scope, state, challenge, method, accessType, prompt;
    QString problem; // why it cannot be served

    static AuthorizeRequest from(const QUrlQuery &q)
    {
        auto get = [&](const char *name) { return q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
        // Aggregate initialization goes by position, so these calls must keep the order in which
        // the fields are declared.
        AuthorizeRequest r{get("client_id"),   get("redirect_uri"),   get("scope"),
                           get("state"),       get("code_challenge"), get("code_challenge_method"),
                           get("access_type"), get("prompt"),         {}};
        // 43 is the length of a SHA-256 digest in base64url without padding, the shortest
        // challenge PKCE allows.
        static const QRegularExpression challengeForm(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
        if (get("response_type") != QLatin1String("code"))
            r.problem = QStringLiteral("response_type must be code");
        else if (r.clientId.isEmpty())
            r.problem = QStringLiteral("Missing required parameter: client_id");
        else if (!isLoopbackRedirect(QUrl(r.redirectUri)))
            r.problem = QStringLiteral("redirect_uri must be an http address on this machine");
        else if (r.scope.trimmed().isEmpty())
            r.problem = QStringLiteral("Missing required parameter: scope");
        else if (!challengeForm.match(r.challenge).hasMatch())
            r.problem = QStringLiteral("code_challenge is missing or malformed");
        else if (r.method != QLatin1String("S256") && r.method != QLatin1String("plain"))
            r.problem = QStringLiteral("code_challenge_method must be S256 or plain");
        return r;
    }
};

// The whole request travels through the form as hidden fields, so nothing is stored until the user
// decides. The form has no action and posts back to the address it was loaded from. A parameter
// added to AuthorizeRequest must be added to this list too, or it is lost between GET and POST.
QString authorizePage(const AuthorizeRequest &r)
{
    QString hidden;
    const QList<QPair<QString, QString>> fields = {{"response_type", "code"},
                                                   {"client_id", r.clientId},
                                                   {"redirect_uri", r.redirectUri},
                                                   {"scope", r.scope},
                                                   {"state", r.state},
                                                   {"code_challenge", r.challenge},
                                                   {"code_challenge_method", r.method},
                                                   {"access_type", r.accessType},
                                                   {"prompt", r.prompt}};
    for (const auto &[name, value] : fields)
        hidden += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n").arg(name, escaped(value));
    QString scopes;
    for (const QString &s : r.scope.split(' ', Qt::SkipEmptyParts))
        scopes += QStringLiteral("<li><code>%1</code></li>").arg(escaped(s));
    // The eight values go in through a single arg() call, which replaces the markers in one pass.
    // With chained calls, a %2 inside client_id would be taken for a marker.
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width\"><title>Google (stand-in)</title></head>"
               "<body style=\"font-family:Arial;max-width:40em;margin:2em auto\">"
               "<h1>تسجيل الدخول بحساب Google (بديل محلي) — Sign in (local stand-in)</h1>"
               "<p>client_id: <code>%1</code></p><p>redirect_uri: <code>%2</code></p>"
               "<p>prompt: <code>%3</code>، access_type: <code>%4</code></p><ul>%5</ul>"
               "<form method=\"post\">%6"
               "<p><label>الاسم / Name <input name=\"name\" value=\"%7\"></label></p>"
               "<p><label>البريد / E-mail <input name=\"email\" value=\"%8\"></label></p>"
               "<p><button name=\"decision\" value=\"allow\" id=\"allow\">سماح / Allow</button> "
               "<button name=\"decision\" value=\"deny\" id=\"deny\">رفض / Deny</button></p>"
               "</form></body></html>")
        .arg(escaped(r.clientId), escaped(r.redirectUri), escaped(r.prompt), escaped(r.accessType), scopes, hidden,
             QString::fromUtf8(GoogleApi::kDefaultName), QString::fromLatin1(GoogleApi::kDefaultEmail));
}

// Parameters already in the redirect address are kept and the new ones follow them.
QUrl redirectWith(const QString &redirectUri, const QList<QPair<QString, QString>> &params)
{
    QUrl url(redirectUri);
    QUrlQuery query(url);
    // addQueryItem expects encoded text. Without the encoding, an & in state would split the value
    // and a + could be read back as a blank.
    for (const auto &[name, value] : params)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

} // namespace

// code serves both as the HTTP status and as the number inside the body, so the two cannot differ.
HttpResponse googleError(int code, const QString &reason, const QString &message)
{
    Json error{
        {"code", code},
        {"message", message.toStdString()},
        {"errors", Json::array({Json{
                       {"domain", "global"}, {"reason", reason.toStdString()}, {"message", message.toStdString()}}})}};
    return HttpResponse::json(Json{{"error", error}}, code);
}

GoogleApi::GoogleApi(OfficeStore &store) : _store(store), _drive(std::make_unique<DriveApi>(store)) {}

// unique_ptr needs the complete DriveApi to delete it, and that type is known here through
// drive_api.h.
GoogleApi::~GoogleApi() = default;

// Fixed paths are compared whole, the Drive ones by prefix. Drive requests pass two gates before
// they are forwarded: 401 without a valid token, then 403 when its scope does not cover Drive.
HttpResponse GoogleApi::handle(const HttpRequest &request)
{
    if (request.path == QLatin1String("/o/oauth2/v2/auth"))
        return authorize(request);
    if (request.path == QLatin1String("/token"))
        return token(request);
    if (request.path == QLatin1String("/oauth2/v2/userinfo"))
        return userInfo(request);
    if (request.path.startsWith(QLatin1String("/drive/v3/")) ||
        request.path.startsWith(QLatin1String("/upload/drive/v3/"))) {
        const auto who = bearer(request);
        if (!who)
            return googleError(401, QStringLiteral("authError"), QStringLiteral("Invalid Credentials"));
        // Compared as whole entries, so a longer scope such as .../auth/drive.readonly does not
        // pass for .../auth/drive.
        const QStringList scopes = who->scope.split(' ', Qt::SkipEmptyParts);
        if (!scopes.contains(QLatin1String("https://www.googleapis.com/auth/drive.file")) &&
            !scopes.contains(QLatin1String("https://www.googleapis.com/auth/drive")))
            return googleError(403, QStringLiteral("insufficientPermissions"),
                               QStringLiteral("Request had insufficient authentication scopes."));
        return _drive->handle(request, who->accountId);
    }
    return googleError(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
}

// GET shows the consent page and POST carries the decision. Both go through the same validation,
// because the hidden fields come back from the browser and may have changed on the way.
HttpResponse GoogleApi::authorize(const HttpRequest &request)
{
    const bool decided = request.method == "POST";
    if (!decided && request.method != "GET")
        return HttpResponse::html(QStringLiteral("<h1>405</h1>"), 405);
    const QUrlQuery params = decided ? formFields(request.body) : request.query;
    const AuthorizeRequest r = AuthorizeRequest::from(params);
    // An unusable request is shown, never redirected: the redirect address may not be trusted.
    if (!r.problem.isEmpty())
        return HttpResponse::html(
            QStringLiteral("<h1>Error 400: invalid_request</h1><p>%1</p>").arg(escaped(r.problem)), 400);
    if (!decided)
        return HttpResponse::html(authorizePage(r));

    // A missing or unknown decision counts as a refusal. The client is told through its redirect
    // address, with state returned so that it can match the answer to its request.
    if (params.queryItemValue(QStringLiteral("decision")) != QLatin1String("allow"))
        return HttpResponse::redirect(redirectWith(r.redirectUri, {{"error", "access_denied"}, {"state", r.state}}));
    const QString name = params.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded).trimmed();
    const QString email = params.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed().toLower();
    if (!email.contains('@') || name.isEmpty())
        return HttpResponse::html(QStringLiteral("<h1>Error 400</h1><p>name and e-mail are required</p>"), 400);

    // Account and code are written in one transaction, since the code row refers to the account
    // id.
    Transaction tx(_store);
    QString accountId = _store.value(QStringLiteral("SELECT account_id FROM google_accounts WHERE email = ?"), {email})
                            .value_or(QVariant())
                            .toString();
    if (accountId.isEmpty()) {
        // Google's ids are 21 digits.
        accountId = QStringLiteral("1");
        // Twenty random digits after the fixed 1 make 21, and the number cannot begin with a zero.
        for (int i = 0; i < 20; ++i)
            accountId += QChar('0' + QRandomGenerator::system()->bounded(10));
        _store.run(QStringLiteral("INSERT INTO google_accounts (account_id, email, name) VALUES (?, ?, ?)"),
                   {accountId, email, name});
    } else {
        // A returning e-mail keeps its account id, and with it what is stored under that id; just
        // the name is refreshed.
        _store.run(QStringLiteral("UPDATE google_accounts SET name = ? WHERE account_id = ?"), {name, accountId});
    }
    const QString code = QStringLiteral("4/") + randomText(48);
    // Stores what token() has to compare later: client, redirect address and challenge. The
    // offline flag is kept as well, because the token request does not repeat access_type.
    _store.run(QStringLiteral("INSERT INTO google_codes (code_hash, client_id, redirect_uri, challenge,"
                              " challenge_method, scope, offline, account_id, expires_at) VALUES (?,?,?,?,?,?,?,?,?)"),
               {digest(code), r.clientId, r.redirectUri, r.challenge, r.method, r.scope,
                r.accessType == QLatin1String("offline") ? 1 : 0, accountId, nowSeconds() + kCodeLifetimeSeconds});
    tx.commit();
    return HttpResponse::redirect(
        redirectWith(r.redirectUri, {{"code", code}, {"state", r.state}, {"scope", r.scope}}));
}

// Both grants end with clientId, accountId and scope set, and the shared tail then issues the
// tokens. They differ in offline, which the code grant alone can turn on.
HttpResponse GoogleApi::token(const HttpRequest &request)
{
    if (request.method != "POST")
        return oauthError(405, "invalid_request", QStringLiteral("POST only"));
    const QUrlQuery form = formFields(request.body);
    auto field = [&](const char *name) { return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const QString grant = field("grant_type");
    const QString clientId = field("client_id");
    if (clientId.isEmpty() || field("client_secret").isEmpty())
        return oauthError(401, "invalid_client", QStringLiteral("The OAuth client was not found."));

    Transaction tx(_store);
    QString accountId, scope;
    bool offline = false;
    if (grant == QLatin1String("authorization_code")) {
        const QString code = field("code");
        const QString verifier = field("code_verifier");
        if (code.isEmpty() || verifier.isEmpty())
            return oauthError(400, "invalid_request", QStringLiteral("Missing code or code_verifier"));
        // The columns are read by position below, so a change to this list must be carried into
        // the row.value() numbers.
        QSqlQuery row = _store.run(QStringLiteral("SELECT client_id, redirect_uri, challenge, challenge_method, scope,"
                                                  " offline, account_id, expires_at, used FROM google_codes"
                                                  " WHERE code_hash = ?"),
                                   {digest(code)});
        // Unknown, used and expired codes get the same answer. A code is still good in the very
        // second it expires, 600 seconds after it was issued.
        if (!row.next() || row.value(8).toInt() != 0 || row.value(7).toLongLong() < nowSeconds())
            return oauthError(400, "invalid_grant", QStringLiteral("Malformed auth code."));
        // Spent at the first try, right or wrong, so a code cannot be guessed at.
        _store.run(QStringLiteral("UPDATE google_codes SET used = 1 WHERE code_hash = ?"), {digest(code)});
        // Committed ahead of the checks, because their early returns would otherwise leave with
        // the used mark uncommitted. It also closes this transaction before issue is opened below.
        tx.commit();
        // Rebuilds the challenge from the verifier: for S256 the unpadded base64url of its
        // SHA-256, for plain the verifier itself. A match shows that the caller is the one who
        // started the sign-in.
        const QString expected =
            row.value(3).toString() == QLatin1String("plain")
                ? verifier
                : QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (row.value(0).toString() != clientId)
            return oauthError(400, "invalid_grant", QStringLiteral("The code was issued to another client."));
        // Compared as exact text, so even a trailing slash or another port counts as a mismatch.
        if (row.value(1).toString() != field("redirect_uri"))
            return oauthError(400, "invalid_grant", QStringLiteral("Bad Request: redirect_uri mismatch"));
        if (verifier.size() < 43 || verifier.size() > 128 || expected != row.value(2).toString())
            return oauthError(400, "invalid_grant", QStringLiteral("Invalid code verifier."));
        scope = row.value(4).toString();
        offline = row.value(5).toInt() != 0;
        accountId = row.value(6).toString();
    } else if (grant == QLatin1String("refresh_token")) {
        // This branch writes nothing under tx, so it is closed here, before issue begins.
        tx.commit();
        // The kind test keeps an access token from being used as a refresh token. No expiry is
        // looked at, and the row stays unchanged, so the same refresh token works again.
        QSqlQuery row = _store.run(QStringLiteral("SELECT client_id, account_id, scope FROM google_tokens"
                                                  " WHERE token_hash = ? AND kind = 'refresh'"),
                                   {digest(field("refresh_token"))});
        if (!row.next() || row.value(0).toString() != clientId)
            return oauthError(400, "invalid_grant", QStringLiteral("Token has been expired or revoked."));
        // Account and scope come from the stored row, so a refresh cannot widen what was granted.
        // offline stays false, which means no new refresh token is sent and the client must keep
        // the one it has.
        accountId = row.value(1).toString();
        scope = row.value(2).toString();
    } else {
        return oauthError(400, "unsupported_grant_type", QStringLiteral("Invalid grant_type: ") + grant);
    }

    // Both tokens are stored in one transaction and the reply goes out after the commit, so a
    // client is not handed a token that is still unsaved.
    Transaction issue(_store);
    const QString access = QStringLiteral("ya29.") + randomText(48);
    _store.run(QStringLiteral("INSERT INTO google_tokens (token_hash, kind, client_id, account_id, scope, expires_at)"
                              " VALUES (?, 'access', ?, ?, ?, ?)"),
               {digest(access), clientId, accountId, scope, nowSeconds() + kAccessLifetimeSeconds});
    // Reports 3599 seconds against the 3600 stored, so a client that counts them down renews
    // slightly before the token stops working here.
    Json reply{{"access_token", access.toStdString()},
               {"expires_in", kAccessLifetimeSeconds - 1},
               {"scope", scope.toStdString()},
               {"token_type", "Bearer"}};
    // Reached with offline set just after a code grant whose sign-in asked for
    // access_type=offline. The row gets no expires_at, unlike that of an access token.
    if (offline) {
        const QString refresh = QStringLiteral("1//") + randomText(48);
        _store.run(QStringLiteral("INSERT INTO google_tokens (token_hash, kind, client_id, account_id, scope)"
                                  " VALUES (?, 'refresh', ?, ?, ?)"),
                   {digest(refresh), clientId, accountId, scope});
        reply["refresh_token"] = refresh.toStdString();
    }
    issue.commit();
    return HttpResponse::json(reply);
}

// Gives nothing for a missing header, another scheme, an unknown token or an expired one, so
// callers answer these alike with 401.
std::optional<Bearer> GoogleApi::bearer(const HttpRequest &request)
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    // The prefix "Bearer " is 7 characters long, hence mid(7). An access token is refused from the
    // second it expires, since expires_at must be greater than now.
    QSqlQuery row = _store.run(QStringLiteral("SELECT account_id, scope FROM google_tokens WHERE token_hash = ? AND"
                                              " kind = 'access' AND expires_at > ?"),
                               {digest(QString::fromLatin1(authorization.mid(7).trimmed())), nowSeconds()});
    if (!row.next())
        return std::nullopt;
    return Bearer{row.value(0).toString(), row.value(1).toString()};
}

HttpResponse GoogleApi::userInfo(const HttpRequest &request)
{
    const auto who = bearer(request);
    if (!who)
        return googleError(401, QStringLiteral("authError"),
                           QStringLiteral("Request is missing required authentication credential."));
    QSqlQuery row = _store.run(
        QStringLiteral("SELECT account_id, email, name FROM google_accounts WHERE account_id = ?"), {who->accountId});
    // A valid token whose account row is gone is answered like a bad token, with 401.
    if (!row.next())
        return googleError(401, QStringLiteral("authError"), QStringLiteral("Invalid Credentials"));
    return HttpResponse::json(Json{{"id", row.value(0).toString().toStdString()},
                                   {"email", row.value(1).toString().toStdString()},
                                   {"verified_email", true},
                                   {"name", row.value(2).toString().toStdString()}});
}

} // namespace stand_in
