// The stand-in Google endpoints: the authorisation page and its redirect, the token endpoint with
// PKCE and refresh tokens, user information and the Drive v3 subset the backups use.
#include "stand_in_client.h"
#include "support/fixture.h"
#include "support/office_server_process.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace orlumo::test {
namespace {

// 64 letters plus 10 digits make 74 characters, inside the 43 to 128 that PKCE allows for a
// verifier. authorizeQuery() sends only its hash, and exchangeCode() later sends the text itself.
const QString kVerifier = QString(64, 'v') + QStringLiteral("0123456789");
// No slash at the end: the redirect test compares this with the returned address once its query is
// removed, so a path added on the way back would fail it.
const QString kRedirect = QStringLiteral("http://localhost:8080");
// codeFor() adds this to the sign-in scopes unless a test names its own. A token granted without
// it is expected to get 403 from the Drive paths.
const QString kDriveScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");
const QString kFolderType = QStringLiteral("application/vnd.google-apps.folder");

// The S256 form of PKCE: the 32 byte SHA-256 digest in URL-safe Base64. Padded it would be 44
// characters ending in "="; with the padding left off it is 43. A challenge in ordinary Base64, or
// with the padding kept, would not match what the server works out from the verifier.
QString challengeOf(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds the body of a form post. Full encoding leaves only ASCII, so the step to Latin-1 loses
// nothing even when a value holds Arabic text.
QByteArray form(std::initializer_list<std::pair<const char *, QString>> items)
{
    return queryOf(items).toString(QUrl::FullyEncoded).toLatin1();
}

class GoogleStandInTest : public OrlumoTest {
protected:
    // The base fixture comes first because the client is built on its clock. A server that does
    // not start is a fatal failure here, and gtest then skips the test body.
    void SetUp() override
    {
        OrlumoTest::SetUp();
        ASSERT_TRUE(_server.start(_data.path()));
        _client = std::make_unique<StandInClient>(clock());
    }

    StandInAnswer get(const QString &path, const QUrlQuery &query, const QByteArray &token = {})
    {
        return _client->send("GET", _server.googleUrl(), path, query, {}, bearer(token));
    }
    // An empty token gives no header at all rather than an empty "Bearer ", so get() without a
    // token is a plain anonymous request.
    static QList<QPair<QByteArray, QByteArray>> bearer(const QByteArray &token)
    {
        if (token.isEmpty())
            return {};
        return {qMakePair(QByteArray("Authorization"), "Bearer " + token)};
    }
    // The one valid request that the tests start from. decide() posts the same fields again with
    // the decision, and exchangeCode() defaults to the same client, redirect and verifier, so a
    // change here must be made there too.
    QUrlQuery authorizeQuery(const QString &scope, const QString &redirect = kRedirect)
    {
        return queryOf({{"client_id", "client-1.apps"},
                        {"redirect_uri", redirect},
                        {"response_type", "code"},
                        {"scope", scope},
                        {"access_type", "offline"},
                        {"prompt", "select_account"},
                        {"state", "state-123"},
                        {"code_challenge", challengeOf(kVerifier)},
                        {"code_challenge_method", "S256"}});
    }
    // The person presses allow (or deny) on the page; the answer is the redirect.
    StandInAnswer decide(const QString &decision, const QString &email, const QString &scope)
    {
        // The form repeats the whole authorisation request beside the person's choice, so the post
        // carries all that the code is later checked against: client, redirect and challenge.
        QUrlQuery fields = authorizeQuery(scope);
        fields.addQueryItem(QStringLiteral("decision"), decision);
        fields.addQueryItem(QStringLiteral("name"),
                            QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("سارة"))));
        fields.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
        return _client->send("POST", _server.googleUrl(), "/o/oauth2/v2/auth", {},
                             fields.toString(QUrl::FullyEncoded).toLatin1(),
                             {{"Content-Type", "application/x-www-form-urlencoded"}});
    }
    // Signs a person in and takes the code out of the Location header. It is decoded fully because
    // form() encodes it again for the exchange. The check is an EXPECT since gtest's ASSERT macros
    // cannot be used in a function that returns a value; after a failure the caller carries on
    // with whatever the query held.
    QString codeFor(const QString &email, const QString &scope = QStringLiteral("email profile openid ") + kDriveScope)
    {
        const StandInAnswer redirect = decide(QStringLiteral("allow"), email, scope);
        EXPECT_EQ(redirect.status, 302) << redirect.body.toStdString();
        return QUrlQuery(QUrl(QString::fromLatin1(redirect.location)))
            .queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }
    // Takes a finished body, so a test can leave out a field such as the secret or ask for another
    // grant type.
    StandInAnswer exchange(const QByteArray &body)
    {
        return _client->send("POST", _server.googleUrl(), "/token", {}, body,
                             {{"Content-Type", "application/x-www-form-urlencoded"}});
    }
    // The defaults repeat what authorizeQuery() asked for. Passing one different argument
    // therefore breaks exactly one tie between the code and its request.
    StandInAnswer exchangeCode(const QString &code, const QString &verifier = kVerifier,
                               const QString &client = QStringLiteral("client-1.apps"),
                               const QString &redirect = kRedirect)
    {
        return exchange(form({{"client_id", client},
                              {"client_secret", "secret"},
                              {"code", code},
                              {"grant_type", "authorization_code"},
                              {"redirect_uri", redirect},
                              {"code_verifier", verifier}}));
    }
    // An answer without an access token gives an empty array instead of throwing. Note that
    // drive() takes an empty token to mean the fixture's own.
    QByteArray accessToken(const QString &email)
    {
        const StandInAnswer tokens = exchangeCode(codeFor(email));
        return QByteArray::fromStdString(tokens.json.value("access_token", std::string()));
    }

    // Declared before the server, so it is destroyed after it and the directory outlives the
    // object that uses it. The restart in the backup test starts the server on this same path.
    QTemporaryDir _data;
    OfficeServerProcess _server;
    std::unique_ptr<StandInClient> _client;
};

TEST_F(GoogleStandInTest, TheAuthorisationPageShowsTheRequestAndOffersTheOfficeUser)
{
    const StandInAnswer page = get("/o/oauth2/v2/auth", authorizeQuery(QStringLiteral("email profile openid")));
    ASSERT_EQ(page.status, 200);
    const QString html = QString::fromUtf8(page.body);
    EXPECT_TRUE(html.contains(QLatin1String("client-1.apps")));
    EXPECT_TRUE(html.contains(kRedirect));
    // Each scope is expected as an item of its own, so the space-separated list has to be split
    // before it is shown.
    EXPECT_TRUE(html.contains(QLatin1String("<code>openid</code>")));
    EXPECT_TRUE(html.contains(QLatin1String("office.staff@example.com")));
}

TEST_F(GoogleStandInTest, AnUnusableRequestIsShownNeverRedirected)
{
    // One address is a public host over https, the other a private network address over http;
    // neither is on this machine. The error stays on the page with no Location, since a redirect
    // would carry the answer to the very address that was refused.
    for (const QString &redirect :
         {QStringLiteral("https://attacker.example/cb"), QStringLiteral("http://10.0.0.1/")}) {
        const StandInAnswer page = get("/o/oauth2/v2/auth", authorizeQuery(QStringLiteral("email"), redirect));
        EXPECT_EQ(page.status, 400);
        EXPECT_TRUE(page.location.isEmpty());
    }
    // The redirect is acceptable this time, so the 400 comes from the absent PKCE challenge alone.
    QUrlQuery noChallenge = authorizeQuery(QStringLiteral("email"));
    noChallenge.removeQueryItem(QStringLiteral("code_challenge"));
    EXPECT_EQ(get("/o/oauth2/v2/auth", noChallenge).status, 400);
}

TEST_F(GoogleStandInTest, AllowRedirectsWithCodeAndStateDenyWithAccessDenied)
{
    const StandInAnswer allowed =
        decide(QStringLiteral("allow"), QStringLiteral("sara@office.sa"), QStringLiteral("email"));
    ASSERT_EQ(allowed.status, 302);
    const QUrl to(QString::fromLatin1(allowed.location));
    // Without its query the address must equal the requested one exactly, port included. The code
    // and the state are the query's part.
    EXPECT_EQ(to.adjusted(QUrl::RemoveQuery), QUrl(kRedirect));
    EXPECT_EQ(QUrlQuery(to).queryItemValue(QStringLiteral("state")), QLatin1String("state-123"));
    EXPECT_FALSE(QUrlQuery(to).queryItemValue(QStringLiteral("code")).isEmpty());

    // A refusal also goes back to the application, with the state so that it can match the answer
    // to its request, but with an error in place of the code.
    const StandInAnswer denied =
        decide(QStringLiteral("deny"), QStringLiteral("sara@office.sa"), QStringLiteral("email"));
    const QUrlQuery deniedQuery(QUrl(QString::fromLatin1(denied.location)));
    EXPECT_EQ(deniedQuery.queryItemValue(QStringLiteral("error")), QLatin1String("access_denied"));
    EXPECT_EQ(deniedQuery.queryItemValue(QStringLiteral("state")), QLatin1String("state-123"));
    EXPECT_FALSE(deniedQuery.hasQueryItem(QStringLiteral("code")));
}

TEST_F(GoogleStandInTest, CodeForTokensThenUserInformationThenRefresh)
{
    // Signed in with capitals on purpose: the user information below is expected to give the
    // address in lower case.
    const StandInAnswer tokens = exchangeCode(codeFor(QStringLiteral("Sara@Office.sa")));
    ASSERT_EQ(tokens.status, 200) << tokens.body.toStdString();
    EXPECT_EQ(tokens.json["token_type"], "Bearer");
    EXPECT_GT(tokens.json["expires_in"].get<int>(), 0);
    const QByteArray access = QByteArray::fromStdString(tokens.json["access_token"].get<std::string>());
    const QString refresh = QString::fromStdString(tokens.json["refresh_token"].get<std::string>());

    const StandInAnswer me = get("/oauth2/v2/userinfo", {}, access);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json["email"], "sara@office.sa");
    EXPECT_EQ(me.json["name"], "سارة");
    const std::string id = me.json["id"].get<std::string>();
    EXPECT_EQ(id.size(), 21u);
    EXPECT_EQ(get("/oauth2/v2/userinfo", {}, "not-a-token").status, 401);

    // The same person signing in again keeps the same id.
    const QByteArray again = accessToken(QStringLiteral("sara@office.sa"));
    EXPECT_EQ(get("/oauth2/v2/userinfo", {}, again).json["id"], id);

    const StandInAnswer renewed = exchange(form({{"client_id", "client-1.apps"},
                                                 {"client_secret", "secret"},
                                                 {"refresh_token", refresh},
                                                 {"grant_type", "refresh_token"}}));
    ASSERT_EQ(renewed.status, 200) << renewed.body.toStdString();
    // A renewal brings only a new access token. The client has to keep the refresh token from the
    // first exchange, as no other replaces it.
    EXPECT_FALSE(renewed.json.contains("refresh_token"));
    const QByteArray renewedAccess = QByteArray::fromStdString(renewed.json["access_token"].get<std::string>());
    EXPECT_EQ(get("/oauth2/v2/userinfo", {}, renewedAccess).json["id"], id);
}

// One way to spoil a token request, with the error expected for it. The client and redirect are
// always sent as written, so a row that is not about them must repeat the valid values.
struct TokenRefusal {
    const char *name;
    const char *verifier; // "" the right one
    const char *client;
    const char *redirect;
    // When true, the code is first exchanged successfully, so the checked request is its second
    // use.
    bool reuse;
    const char *error;
};

// gtest finds this by its name and prints the row's name in failure messages instead of the bytes
// of the struct.
void PrintTo(const TokenRefusal &r, std::ostream *os)
{
    *os << r.name;
}

// Joins the server fixture with gtest's parameter, so each row gets its own server, data directory
// and code.
class TokenRefusalTest : public GoogleStandInTest, public ::testing::WithParamInterface<TokenRefusal> {};

TEST_P(TokenRefusalTest, AnswersWithTheOAuthError)
{
    const TokenRefusal &r = GetParam();
    const QString code = codeFor(QStringLiteral("sara@office.sa"));
    // The first use must succeed; otherwise the refusal below could come from a code that was no
    // good to begin with.
    if (r.reuse)
        ASSERT_EQ(exchangeCode(code).status, 200);
    const StandInAnswer answer = exchangeCode(code, *r.verifier ? QString::fromLatin1(r.verifier) : kVerifier,
                                              QString::fromLatin1(r.client), QString::fromLatin1(r.redirect));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.json["error"], r.error);
    EXPECT_FALSE(answer.json.contains("access_token"));
}

// Each row departs from a valid exchange in one point only, so the refusal can be put down to that
// point. The names become part of the test names, as in AnswersWithTheOAuthError/CodeUsedTwice, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenRefusalTest,
    ::testing::Values(
        TokenRefusal{"WrongVerifier", "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", "client-1.apps",
                     "http://localhost:8080", false, "invalid_grant"},
        TokenRefusal{"CodeUsedTwice", "", "client-1.apps", "http://localhost:8080", true, "invalid_grant"},
        TokenRefusal{"AnotherClient", "", "client-2.apps", "http://localhost:8080", false, "invalid_grant"},
        TokenRefusal{"AnotherRedirect", "", "client-1.apps", "http://localhost:9090", false, "invalid_grant"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GoogleStandInTest, AWrongVerifierSpendsTheCode)
{
    const QString code = codeFor(QStringLiteral("sara@office.sa"));
    // Fifty characters is a permitted verifier length, so it is the mismatch that fails. The right
    // verifier is then tried on the same code and must fail too: one wrong guess uses the code up,
    // and the order of these two lines is the whole test.
    EXPECT_EQ(exchangeCode(code, QString(50, 'x')).json["error"], "invalid_grant");
    EXPECT_EQ(exchangeCode(code).json["error"], "invalid_grant");
}

TEST_F(GoogleStandInTest, UnknownRefreshTokensAndGrantsAndMissingSecretsAreRefused)
{
    EXPECT_EQ(exchange(form({{"client_id", "client-1.apps"},
                             {"client_secret", "secret"},
                             {"refresh_token", "1//unknown"},
                             {"grant_type", "refresh_token"}}))
                  .json["error"],
              "invalid_grant");
    // The secret differs from the one used elsewhere, yet the error expected is the one about the
    // grant type.
    EXPECT_EQ(exchange(form({{"client_id", "client-1.apps"}, {"client_secret", "s"}, {"grant_type", "password"}}))
                  .json["error"],
              "unsupported_grant_type");
    // The refresh token is absent as well as the secret. Expecting invalid_client with 401 fixes
    // the order of the checks: the client is judged before the grant.
    const StandInAnswer noSecret = exchange(form({{"client_id", "client-1.apps"}, {"grant_type", "refresh_token"}}));
    EXPECT_EQ(noSecret.status, 401);
    EXPECT_EQ(noSecret.json["error"], "invalid_client");
}

// Drive through its v3 paths, as the backups call it.
class DriveStandInTest : public GoogleStandInTest {
protected:
    // The base has to run first, as signing in needs the running server and the client. The
    // default scopes include Drive, so this token may use all the paths below.
    void SetUp() override
    {
        GoogleStandInTest::SetUp();
        _token = accessToken(QStringLiteral("sara@office.sa"));
    }
    StandInAnswer drive(const QByteArray &verb, const QString &path, const QUrlQuery &query = {},
                        const QByteArray &body = {}, const QByteArray &contentType = "application/json",
                        QByteArray token = {})
    {
        // An empty token means the signed-in person's, so this helper cannot send an anonymous
        // request; a test that needs one calls the client directly. The content type goes along
        // only when there is a body to describe.
        auto headers = bearer(token.isEmpty() ? _token : token);
        if (!body.isEmpty())
            headers.append(qMakePair(QByteArray("Content-Type"), contentType));
        return _client->send(verb, _server.googleUrl(), path, query, body, headers);
    }
    // A multipart upload: metadata, then the bytes.
    StandInAnswer upload(const QByteArray &verb, const QString &path, const Json &metadata, const QByteArray &bytes,
                         QByteArray token = {})
    {
        // The boundary must not occur in the metadata or the bytes, or the server would cut the
        // part short there.
        const QByteArray boundary = "boundary_.oOo._x1";
        // Each part is headers, an empty line, then content. The line break before a boundary
        // belongs to the boundary and not to the content, which is why "newer bytes" can be
        // expected back without anything added. The two dashes after the last boundary end the
        // body.
        QByteArray body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                          QByteArray::fromStdString(metadata.dump()) + "\r\n--" + boundary +
                          "\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("uploadType"), QStringLiteral("multipart"));
        return drive(verb, path, query, body, "multipart/related; boundary=\"" + boundary + "\"", token);
    }
    // To Drive a folder is a file with a special type and no bytes, so a plain JSON post of the
    // metadata is enough and no upload is needed.
    QString createFolder(const std::string &name)
    {
        const StandInAnswer made =
            drive("POST", "/drive/v3/files", {},
                  QByteArray::fromStdString(Json{{"name", name}, {"mimeType", kFolderType.toStdString()}}.dump()));
        EXPECT_EQ(made.status, 200) << made.body.toStdString();
        return QString::fromStdString(made.json["id"].get<std::string>());
    }
    // The fields text is a mask naming what each file in the answer may hold. The order is sent
    // only when given, since an empty orderBy would be a different request from none.
    Json list(const QString &q, const QString &fields, const QString &orderBy = {})
    {
        QUrlQuery query = queryOf({{"q", q}, {"fields", fields}, {"spaces", "drive"}});
        if (!orderBy.isEmpty())
            query.addQueryItem(QStringLiteral("orderBy"), orderBy);
        const StandInAnswer answer = drive("GET", "/drive/v3/files", query);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json;
    }
    // Keeps the order of the listing, so comparing the result also checks the sorting.
    static QStringList names(const Json &listing)
    {
        QStringList out;
        for (const Json &f : listing["files"])
            out << QString::fromStdString(f["name"].get<std::string>());
        return out;
    }

    QByteArray _token;
};

TEST_F(DriveStandInTest, BackupFilesAreMadeFoundUpdatedDownloadedAndPruned)
{
    const QString folderQuery =
        QStringLiteral("mimeType='%1' and name='أورلومو_Orlumo_Backups' and trashed=false").arg(kFolderType);
    EXPECT_TRUE(list(folderQuery, QStringLiteral("files(id, name)"))["files"].empty());
    const QString folder = createFolder("أورلومو_Orlumo_Backups");
    const Json found = list(folderQuery, QStringLiteral("files(id, name)"));
    ASSERT_EQ(found["files"].size(), 1u);
    // Whole objects are compared: a property outside the mask, such as the type, would fail this.
    EXPECT_EQ(found["files"][0], (Json{{"id", folder.toStdString()}, {"name", "أورلومو_Orlumo_Backups"}}));

    QStringList ids;
    // The later steps pick files by their place in this list: ids[0] is the backup of the 13th,
    // ids[1] that of the 14th, ids[2] the current one and ids[3] the weekly one.
    for (const char *name : {"daily_backup_2026-03-13.encrypted", "daily_backup_2026-03-14.encrypted",
                             "current_backup.encrypted", "weekly_backup_2026_W11.encrypted"}) {
        const StandInAnswer made =
            upload("POST", "/upload/drive/v3/files",
                   {{"name", name}, {"parents", {folder.toStdString()}}, {"modifiedTime", "2026-03-15T07:00:00.000Z"}},
                   QByteArray("zip of ") + name);
        ASSERT_EQ(made.status, 200) << made.body.toStdString();
        ids << QString::fromStdString(made.json["id"].get<std::string>());
        // The condition is never true, so this simply waits out its limit. Without the pause two
        // files could share a creation time, and the order by createdTime below would not be
        // settled.
        waitUntil([] { return false; }, 5); // distinct creation times
    }

    const QString inFolder = QStringLiteral("'%1' in parents and trashed=false").arg(folder);
    const Json all = list(inFolder, QStringLiteral("files(id, name, size, modifiedTime)"), "modifiedTime desc");
    ASSERT_EQ(all["files"].size(), 4u);
    // "zip of " is 7 bytes and the file's name follows it. For current_backup.encrypted, 24
    // characters long, the size is "31".
    for (const Json &f : all["files"]) {
        // Sizes are decimal text.
        EXPECT_EQ(f["size"], std::to_string(7 + f["name"].get<std::string>().size()));
        EXPECT_EQ(f["modifiedTime"], "2026-03-15T07:00:00.000Z");
        EXPECT_FALSE(f.contains("mimeType"));
    }

    // The 14th was uploaded after the 13th, so newest first puts it in front. The folder, weekly
    // and current names do not contain the searched text and must stay out.
    const Json daily =
        list(QStringLiteral("name contains 'daily_backup_' and '%1' in parents and trashed=false").arg(folder),
             QStringLiteral("files(id, name, createdTime)"), QStringLiteral("createdTime desc"));
    EXPECT_EQ(names(daily), (QStringList{"daily_backup_2026-03-14.encrypted", "daily_backup_2026-03-13.encrypted"}));

    // The brackets matter: "and" must apply to both names. Only the .encrypted file was uploaded,
    // so one match is expected.
    const Json current = list(QStringLiteral("(name='current_backup.encrypted' or name='current_backup.json') and "
                                             "'%1' in parents and trashed=false")
                                  .arg(folder),
                              QStringLiteral("files(id, name, modifiedTime)"));
    ASSERT_EQ(current["files"].size(), 1u);
    const QString currentId = ids[2];
    // Read before the update, so there is a value from the server to compare with afterwards.
    const StandInAnswer metadata =
        drive("GET", "/drive/v3/files/" + currentId, queryOf({{"fields", "id,createdTime"}}));
    const Json createdBefore = metadata.json["createdTime"];

    // An update in place keeps the id and the creation time and replaces the bytes.
    const StandInAnswer updated =
        upload("PATCH", "/upload/drive/v3/files/" + currentId, {{"name", "current_backup.encrypted"}}, "newer bytes");
    ASSERT_EQ(updated.status, 200) << updated.body.toStdString();
    EXPECT_EQ(updated.json["id"], currentId.toStdString());
    EXPECT_EQ(drive("GET", "/drive/v3/files/" + currentId, queryOf({{"fields", "createdTime"}})).json["createdTime"],
              createdBefore);
    // With alt=media the same path answers with the file's bytes instead of its metadata.
    EXPECT_EQ(drive("GET", "/drive/v3/files/" + currentId, queryOf({{"alt", "media"}})).body, "newer bytes");
    // Parents cannot be written in the body of an update, not even as an empty list; Drive has
    // separate query parameters for moving a file.
    EXPECT_EQ(upload("PATCH", "/upload/drive/v3/files/" + currentId, {{"parents", Json::array()}}, "x").status, 403);

    // Pruning deletes for good.
    EXPECT_EQ(drive("DELETE", "/drive/v3/files/" + ids[0]).status, 204);
    EXPECT_EQ(drive("GET", "/drive/v3/files/" + ids[0]).status, 404);
    EXPECT_EQ(names(list(inFolder, QStringLiteral("files(name)"), QStringLiteral("name"))),
              (QStringList{"current_backup.encrypted", "daily_backup_2026-03-14.encrypted",
                           "weekly_backup_2026_W11.encrypted"}));

    // All of it is still there after a restart, under the same token.
    _server.stop();
    ASSERT_TRUE(_server.start(_data.path()));
    EXPECT_EQ(drive("GET", "/drive/v3/files/" + currentId, queryOf({{"alt", "media"}})).body, "newer bytes");

    // Deleting the folder takes its files with it.
    EXPECT_EQ(drive("DELETE", "/drive/v3/files/" + folder).status, 204);
    // The weekly file was not deleted by itself, so its 404 shows that the folder's deletion
    // reached it.
    EXPECT_EQ(drive("GET", "/drive/v3/files/" + ids[3]).status, 404);
}

TEST_F(DriveStandInTest, EachAccountSeesOnlyItsOwnFiles)
{
    const QString folder = createFolder("mine");
    const QByteArray other = accessToken(QStringLiteral("other@office.sa"));
    // The answer is 404 and not 403: another account is not told that the id exists.
    EXPECT_EQ(drive("GET", "/drive/v3/files/" + folder, {}, {}, {}, other).status, 404);
    EXPECT_EQ(drive("DELETE", "/drive/v3/files/" + folder, {}, {}, {}, other).status, 404);
    const StandInAnswer theirs = drive("GET", "/drive/v3/files", queryOf({{"q", "trashed=false"}}), {}, {}, other);
    EXPECT_TRUE(theirs.json["files"].empty());
    // The parent is looked up as the uploading account sees it, so naming someone else's folder is
    // the same as naming none that exists.
    EXPECT_EQ(upload("POST", "/upload/drive/v3/files", {{"name", "x"}, {"parents", {folder.toStdString()}}}, "b", other)
                  .status,
              404);
}

TEST_F(DriveStandInTest, RefusesWithoutTheDriveScopeOrAToken)
{
    // This token is genuine but was granted for signing in only. It must get 403, known but not
    // permitted, while the request with no token at all gets 401.
    const QByteArray signInOnly = [&] {
        const StandInAnswer t =
            exchangeCode(codeFor(QStringLiteral("sara@office.sa"), QStringLiteral("email profile")));
        return QByteArray::fromStdString(t.json["access_token"].get<std::string>());
    }();
    EXPECT_EQ(drive("GET", "/drive/v3/files", {}, {}, {}, signInOnly).status, 403);
    // Sent through the client itself, because drive() would fill in the fixture's token.
    EXPECT_EQ(_client->send("GET", _server.googleUrl(), "/drive/v3/files").status, 401);
}

TEST_F(DriveStandInTest, AQueryOutsideTheLanguageIsABadRequest)
{
    // In turn: a quote left open, a field the language does not have, an operator without its
    // value, and a collection other than parents. Each must be refused, as an empty listing would
    // look like a search that found nothing.
    for (const char *q : {"name = 'unterminated", "owner = 'x'", "name contains", "'x' in owners"}) {
        const StandInAnswer answer = drive("GET", "/drive/v3/files", queryOf({{"q", QString::fromLatin1(q)}}));
        EXPECT_EQ(answer.status, 400) << q;
    }
    // Size can be asked for in the fields but is not accepted as a sort key.
    EXPECT_EQ(drive("GET", "/drive/v3/files", queryOf({{"orderBy", "size desc"}})).status, 400);
}

} // namespace
} // namespace orlumo::test
