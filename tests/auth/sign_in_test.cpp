// Google sign-in through the stand-in browser and Google endpoints, the session it leaves, the
// user's registration with the office server and the Drive credentials it keeps.
#include "auth_fixture.h"
#include "services/auth/oauth_redirect_listener.h"
#include "services/secrets/secret_protection.h"
#include "support/run_task.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace orlumo::test {
namespace {

// The text a sign-in ends with when its wait runs out without an accepted redirect. Two cases
// below expect it, so a forged state and a missing code look the same to the user.
const QString kNoCode = QStringLiteral("فشل في الحصول على رمز التفويض من Google");
// Follows the three basic scopes after one space when Drive is asked for, and is also the sole
// entry expected in the scopes of the kept credentials.
const QString kDriveScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");

// Full decoding matters because the values are compared as plain text: "%2F" comes back as "/". A
// missing parameter gives an empty string. For "redirect_uri" the result is itself an address,
// which callers parse again to read its port.
QString param(const QUrl &url, const char *name)
{
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// A loopback port nobody listens on just now.
quint16 freePort()
{
    // The probe binds port 0 so that the system picks a number, and its destructor releases the
    // port on return. A failed bind gives 0, which callers check before using the result.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

TEST(Pkce, TheChallengeOfTheStandardsExampleAndTheRandomTexts)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(AuthService::_generateCodeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // The pattern also matches an empty text, so the size check below is what makes sure there are
    // characters to look at.
    const QRegularExpression lettersAndDigits(QStringLiteral("^[A-Za-z0-9]*$"));
    for (int length : {AuthService::stateLength, AuthService::verifierLength}) {
        const QString a = AuthService::_generateRandomString(length);
        EXPECT_EQ(a.size(), length);
        EXPECT_TRUE(lettersAndDigits.match(a).hasMatch()) << a.toStdString();
        // A second call with the same length must differ, which a generator that starts from a
        // fixed seed on every call would not manage.
        EXPECT_NE(a, AuthService::_generateRandomString(length));
    }
}

TEST(Pkce, TheAuthorisationAddressCarriesItsParametersInOrder)
{
    const QUrl url =
        AuthService::authorizationUrl(QUrl(QStringLiteral("https://accounts.example/auth")),
                                      QStringLiteral("id+1.apps"), QStringLiteral("http://localhost:8080"), true,
                                      QStringLiteral("select_account"), QStringLiteral("st"), QStringLiteral("ch"));
    QStringList names;
    // queryItems keeps the order of the address, so comparing the list of names checks order,
    // completeness and the lack of extras in one go.
    for (const auto &item : QUrlQuery(url).queryItems())
        names << item.first;
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                  "state", "code_challenge", "code_challenge_method"}));
    EXPECT_EQ(param(url, "client_id"), QStringLiteral("id+1.apps")); // "+" is not a blank
    EXPECT_EQ(param(url, "redirect_uri"), QStringLiteral("http://localhost:8080"));
    EXPECT_EQ(param(url, "scope"), QStringLiteral("email profile openid ") + kDriveScope);
    EXPECT_EQ(param(url, "code_challenge_method"), QStringLiteral("S256"));
    // The base address is the first one stripped of its query, so nothing from the first call
    // leaks in. With the flag false the Drive scope drops out together with the space before it.
    const QUrl basic =
        AuthService::authorizationUrl(url.adjusted(QUrl::RemoveQuery), QStringLiteral("c"), QStringLiteral("r"), false,
                                      QStringLiteral("consent"), QStringLiteral("s"), QStringLiteral("h"));
    EXPECT_EQ(param(basic, "scope"), QStringLiteral("email profile openid"));
    EXPECT_EQ(param(basic, "prompt"), QStringLiteral("consent"));
}

class ListenerTest : public OrlumoTest {
protected:
    using Waited = std::optional<std::optional<QUrlQuery>>;

    // Starts waiting on listener; what the wait gives fills in when it ends.
    static std::shared_ptr<Waited> startWaiting(OAuthRedirectListener &listener)
    {
        // The result has three states. The outer optional is empty while the wait runs; once it
        // has ended, the inner one is empty if no redirect was accepted and otherwise holds its
        // query.
        auto waited = std::make_shared<Waited>();
        // The lambda captures nothing on purpose. It is a temporary, gone after this statement,
        // while parameters are copied into the coroutine's frame and survive its suspension. The
        // listener goes in as a bare pointer, so it must outlive the wait.
        [](OAuthRedirectListener *l, std::shared_ptr<Waited> out) -> QCoro::Task<> {
            *out = co_await l->waitForRedirect();
        }(&listener, waited);
        return waited;
    }
    // Sends one GET of target to the listener and returns its whole answer (the listener closes the
    // connection after it).
    static QByteArray ask(quint16 port, const QByteArray &target)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // If no connection comes about, the empty answer makes the caller's check of the status
        // line fail.
        if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
            return QByteArray();
        socket.write("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QByteArray answer;
        waitUntil([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
        // Bytes can still sit in the buffer when the loop ends, so a last read completes the
        // answer.
        return answer + socket.readAll();
    }
};

TEST_F(ListenerTest, GivesUpAfterFiveMinutesAndFreesThePort)
{
    OAuthRedirectListener listener(clock(), QStringLiteral("s1"));
    // Port 0 lets the system choose, so the tests do not collide with a port in use; port() tells
    // which one it became.
    ASSERT_TRUE(listener.listen(0, nullptr));
    const quint16 port = listener.port();
    const std::shared_ptr<Waited> waited = startWaiting(listener);
    // One millisecond short of the limit the wait must still be open, and the single millisecond
    // added below ends it. The pair pins the limit exactly, with no real waiting, since the
    // listener takes its time from the test clock.
    clock().advance(OAuthRedirectListener::waitLimitMs - 1);
    EXPECT_FALSE(waited->has_value());
    EXPECT_TRUE(listener.isListening());
    clock().advance(1);
    ASSERT_TRUE(waited->has_value());
    // The wait has ended, but with no query. Running out of time is also kept apart from being
    // cancelled, as the next check shows.
    EXPECT_FALSE(waited->value().has_value());
    EXPECT_FALSE(listener.wasCancelled());
    // The first listener object still exists here, so this bind succeeds only if the end of the
    // wait itself released the port, not the destructor.
    OAuthRedirectListener again(clock(), QStringLiteral("s2"));
    EXPECT_TRUE(again.listen(port, nullptr)) << "the port stays taken";
}

TEST_F(ListenerTest, AnswersItsRedirectWithThePageAndOnlyOnLoopback)
{
    OAuthRedirectListener listener(clock(), QStringLiteral("s1"));
    ASSERT_TRUE(listener.listen(0, nullptr));
    const std::shared_ptr<Waited> waited = startWaiting(listener);
    // A connection that never sends a request does not hold the listener.
    QTcpSocket idle, browserSocket;
    idle.connectToHost(QHostAddress::LocalHost, listener.port());
    browserSocket.connectToHost(QHostAddress::LocalHost, listener.port());
    ASSERT_TRUE(waitUntil([&] { return browserSocket.state() == QAbstractSocket::ConnectedState; }));
    // The code is sent percent-encoded, as "4%2Fabc", and must read as "4/abc" once the query is
    // decoded below.
    browserSocket.write("GET /?code=4%2Fabc&state=s1 HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray answer;
    // Reading goes on up to the closing tag, so that the status line, the header and the page text
    // are all in the answer before they are checked.
    ASSERT_TRUE(waitUntil([&] {
        answer += browserSocket.readAll();
        return answer.contains("</html>");
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(answer.contains("content-type: text/html; charset=utf-8"));
    EXPECT_TRUE(answer.contains(QStringLiteral("تم تسجيل الدخول بنجاح").toUtf8()));
    // Both levels are checked before the query is read: the wait is over, and it ended with a
    // redirect.
    ASSERT_TRUE(waited->has_value() && waited->value().has_value());
    EXPECT_EQ(waited->value()->queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("4/abc"));
    // One accepted redirect ends the listening; the listener does not stay open for a second one.
    EXPECT_FALSE(listener.isListening());
}

TEST_F(ListenerTest, RequestsThatAreNotItsRedirectAreAnsweredAndTheWaitGoesOn)
{
    OAuthRedirectListener listener(clock(), QStringLiteral("s1"));
    ASSERT_TRUE(listener.listen(0, nullptr));
    const std::shared_ptr<Waited> waited = startWaiting(listener);
    // Each entry breaks a condition of a valid redirect for state "s1": the root path, the
    // matching state or a non-empty code. The refusal from state "s0" shows that an error counts
    // only when it belongs to this flow.
    const struct {
        const char *name;
        QByteArray target;
    } strays[] = {
        {"the previous page's icon", "/favicon.ico"},
        {"another path", "/callback?code=4%2Fabc&state=s1"},
        {"another flow's state", "/?code=4%2Fabc&state=s0"},
        {"an earlier flow's refusal", "/?error=access_denied&state=s0"},
        {"no state", "/?code=4%2Fabc"},
        {"no code", "/?state=s1"},
        {"an empty code", "/?code=&state=s1"},
    };
    // All entries go to the same listener, one connection after another. After each one the wait
    // must be unfinished and the port open, otherwise the next entry would have nobody to ask.
    for (const auto &stray : strays) {
        SCOPED_TRACE(stray.name);
        const QByteArray answer = ask(listener.port(), stray.target);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.left(40).toStdString();
        EXPECT_FALSE(answer.contains(QStringLiteral("تم تسجيل الدخول بنجاح").toUtf8()));
        EXPECT_FALSE(waited->has_value());
        EXPECT_TRUE(listener.isListening());
    }
    // The real redirect comes last, to show that the strays did not use up the wait. Its extra
    // "scope" parameter does not keep it from being accepted.
    const QByteArray answer = ask(listener.port(), "/?code=4%2Fxyz&state=s1&scope=email");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200"));
    ASSERT_TRUE(waited->has_value() && waited->value().has_value());
    EXPECT_EQ(waited->value()->queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("4/xyz"));
    EXPECT_FALSE(listener.isListening());
}

class SignInTest : public AuthTest {};

TEST_F(SignInTest, ASignInMakesSavesAndRegistersTheUserAndKeepsDriveCredentialsSealed)
{
    // The list has to be in place before the sign-in, because the role is settled while the user
    // is built. This entry equals the signed-in address letter for letter, which gives "admin".
    settings().setStringList(QStringLiteral("ownerAdminEmails"), {QStringLiteral("sara@office.sa")});
    QSignalSpy told(auth.get(), &AuthService::authStateChanged);
    QString error;
    const std::optional<User> user = signIn(&error);
    ASSERT_TRUE(user.has_value()) << error.toStdString() << browser->problems.join('\n').toStdString();

    EXPECT_EQ(user->email, QStringLiteral("sara@office.sa"));
    EXPECT_EQ(user->name, QStringLiteral("سارة"));
    EXPECT_EQ(user->role, QStringLiteral("admin"));
    EXPECT_TRUE(user->rememberMe);
    // The login time comes from the test clock, which stands still unless advanced, so it can be
    // compared for equality.
    EXPECT_EQ(user->loginTime.toQDateTime(), clock().now());
    EXPECT_EQ(auth->currentUser(), user);
    EXPECT_GE(told.count(), 1);
    EXPECT_FALSE(auth->isWaitingForRedirect());

    // One browser flow, asking for Drive too, and the page served at its end.
    ASSERT_EQ(browser->opened.size(), 1);
    EXPECT_EQ(param(browser->opened[0], "scope"), QStringLiteral("email profile openid ") + kDriveScope);
    EXPECT_EQ(param(browser->opened[0], "prompt"), QStringLiteral("select_account"));
    EXPECT_EQ(param(browser->opened[0], "state").size(), 32);
    // The sign-in can finish before the browser has received its page, so the page is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !browser->served.isEmpty(); }));
    EXPECT_EQ(browser->served[0].status, 200);

    EXPECT_EQ(settings().getBool(QStringLiteral("remember_me")), true);
    EXPECT_TRUE(settings().getString(QStringLiteral("current_user"))->contains(user->id));

    // The Drive credentials work with Drive's endpoint and are not readable in the file.
    const std::optional<DriveCredentials> drive = driveCredentials(false);
    ASSERT_TRUE(drive.has_value());
    EXPECT_EQ(drive->userId, user->id);
    EXPECT_TRUE(drive->refreshToken.has_value());
    EXPECT_EQ(drive->scopes, QStringList{kDriveScope});
    // The raw text of the file is searched, not the parsed settings. Neither token may appear in
    // it, nor the field name "access_token", which would betray credentials stored as plain JSON.
    const QByteArray file = settingsFileText();
    EXPECT_FALSE(file.contains("access_token"));
    EXPECT_FALSE(file.contains(drive->accessToken.toUtf8()));
    EXPECT_FALSE(file.contains(drive->refreshToken->toUtf8()));
    EXPECT_FALSE(server.log().contains(drive->accessToken));

    // The office server knows the user now.
    setServerRole(user->id, QStringLiteral("moderator"));
}

TEST_F(SignInTest, TheOwnerListIsExactAboutLetterCase)
{
    settings().setStringList(QStringLiteral("ownerAdminEmails"), {QStringLiteral("Sara@Office.sa")});
    const std::optional<User> user = signIn();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->role, QStringLiteral("user"));
}

TEST_F(SignInTest, TheServersRoleReplacesTheLocalOneAndTheNextRestoreAsksAgain)
{
    // No owner list is set in this test, so the local role is "user" and a later "moderator" can
    // only have come from the server.
    const std::optional<User> first = signIn();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(auth->currentUser()->role, QStringLiteral("user"));
    setServerRole(first->id, QStringLiteral("moderator"));

    const std::optional<User> second = signIn();
    ASSERT_TRUE(second.has_value());
    // The returned value and the session differ here: the caller gets the user with the local
    // role, while currentUser() already carries the server's. Code that needs the effective role
    // has to read currentUser().
    EXPECT_EQ(second->role, QStringLiteral("user")) << "the user built from Google comes back";
    EXPECT_EQ(auth->currentUser()->role, QStringLiteral("moderator"));

    // After a restart the local role is set again, and the server's follows once it answers: the restore
    // itself waits for no server.
    std::unique_ptr<AuthService> restarted = makeAuth();
    // The outer optional tells whether the task finished within the limit, the inner one whether a
    // user was restored.
    const auto restored = runTask(restarted->restoreSession(), 20000);
    ASSERT_TRUE(restored.has_value() && restored->has_value());
    EXPECT_EQ((*restored)->role, QStringLiteral("user"));
    // The server's role arrives after the restore has returned, so it is polled for. The check
    // after it shows that the new role is also written back to the stored user.
    EXPECT_TRUE(waitUntil([&] { return restarted->currentUser()->role == QStringLiteral("moderator"); }, 20000));
    EXPECT_TRUE(settings().getString(QStringLiteral("current_user"))->contains(QStringLiteral("moderator")));
}

TEST_F(SignInTest, ARedirectThatFailsItsChecksNeverSignsIn)
{
    // Another state or no code is not this flow's redirect: answered "not found", and the flow waits
    // on until its time limit. An error from Google ends it at once, with the page.
    struct Case {
        // waitsOn separates the two outcomes: true means a 404 and a flow that ends only when the
        // clock reaches its limit, false means a page with status 200 and an end without any clock
        // step.
        const char *name;
        std::function<QUrl(QUrl)> tamper;
        QString error;
        bool waitsOn;
    };
    // Turns a change to the query into a change to the whole address. The change is captured by
    // value because the returned function is stored in the table and called long after this call
    // has returned.
    auto withQuery = [](std::function<void(QUrlQuery &)> change) {
        return [change](QUrl url) {
            QUrlQuery q(url);
            change(q);
            url.setQuery(q);
            return url;
        };
    };
    // The last case only adds "error" and removes nothing, so the error has to win over whatever
    // else the redirect carries.
    const Case cases[] = {
        {"another state", withQuery([](QUrlQuery &q) {
             // addQueryItem appends and does not replace, so without the removal the genuine state
             // would still be in the address.
             q.removeAllQueryItems(QStringLiteral("state"));
             q.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
         }),
         kNoCode, true},
        {"no code", withQuery([](QUrlQuery &q) { q.removeAllQueryItems(QStringLiteral("code")); }), kNoCode, true},
        {"an error from Google",
         withQuery([](QUrlQuery &q) { q.addQueryItem(QStringLiteral("error"), QStringLiteral("server_error")); }),
         QStringLiteral("خطأ في استقبال رد OAuth: OAuth error: server_error"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one browser and one service. Without this, the wait below would be
        // satisfied at once by the page of the round before.
        browser->served.clear();
        BrowserStep step;
        step.tamper = c.tamper;
        browser->steps = {step};
        const std::shared_ptr<PendingSignIn> pending = startSignIn();
        ASSERT_TRUE(waitUntil([&] { return !browser->served.isEmpty(); }));
        if (c.waitsOn) {
            EXPECT_EQ(browser->served[0].status, 404);
            EXPECT_FALSE(pending->done);
            EXPECT_TRUE(auth->isWaitingForRedirect());
            // Nothing else ends this flow. The clock jumps the whole limit in one step, and the
            // flow then fails with kNoCode.
            clock().advance(OAuthRedirectListener::waitLimitMs);
        } else {
            EXPECT_EQ(browser->served[0].status, 200);
            // The browser is told the sign-in did not complete, not that it did.
            const QString page = QString::fromUtf8(browser->served[0].body);
            EXPECT_FALSE(page.contains(QStringLiteral("تم تسجيل الدخول بنجاح")));
            EXPECT_TRUE(page.contains(QStringLiteral("لم يكتمل تسجيل الدخول"))) << page.toStdString();
        }
        ASSERT_TRUE(waitUntil([&] { return pending->done; }));
        EXPECT_FALSE(pending->user.has_value());
        EXPECT_EQ(pending->error, c.error);
        EXPECT_FALSE(auth->currentUser().has_value());
        EXPECT_FALSE(settings().contains(QStringLiteral("current_user")));
        // This is also the starting point of the next round: no user, nothing stored and no open
        // wait.
        EXPECT_FALSE(auth->isWaitingForRedirect());
    }
}

TEST_F(SignInTest, RefusedDriveAccessLeadsToASecondFlowWithoutDriveAndEndsTheUseOfEarlierCredentials)
{
    // An ordinary sign-in comes first, so that there are credentials for the later refusal to put
    // out of use.
    ASSERT_TRUE(signIn().has_value());
    const std::optional<DriveCredentials> before = driveCredentials(false);
    ASSERT_TRUE(before.has_value());

    BrowserStep deny;
    deny.decision = QStringLiteral("deny");
    // One step for each flow: the Drive request is refused, then the basic one goes through with
    // default behaviour. The list of opened pages is cleared too, so that index 0 is the refused
    // flow.
    browser->steps = {deny, BrowserStep{}};
    browser->opened.clear();
    browser->served.clear();
    const std::optional<User> user = signIn();
    ASSERT_TRUE(user.has_value());
    ASSERT_EQ(browser->opened.size(), 2);
    EXPECT_EQ(param(browser->opened[0], "scope"), QStringLiteral("email profile openid ") + kDriveScope);
    EXPECT_EQ(param(browser->opened[1], "scope"), QStringLiteral("email profile openid"));
    EXPECT_EQ(param(browser->opened[1], "prompt"), QStringLiteral("select_account"));
    // Each page says what happened there: the refusal is not a sign-in, the plain sign-in is.
    ASSERT_EQ(browser->served.size(), 2);
    const QString refusedPage = QString::fromUtf8(browser->served[0].body);
    EXPECT_FALSE(refusedPage.contains(QStringLiteral("تم تسجيل الدخول بنجاح")));
    EXPECT_TRUE(refusedPage.contains(QStringLiteral("لم تُمنح الموافقة"))) << refusedPage.toStdString();
    EXPECT_TRUE(QString::fromUtf8(browser->served[1].body).contains(QStringLiteral("تم تسجيل الدخول بنجاح")));
    // The refusal holds: no Drive copy goes out with the grant made before it.
    EXPECT_FALSE(settings().contains(QStringLiteral("drive_credentials")));
    EXPECT_FALSE(driveCredentials(false).has_value());

    // Granting Drive again (a sign-in that allows it) brings the credentials back.
    browser->steps = {BrowserStep{}};
    ASSERT_TRUE(signIn().has_value());
    EXPECT_TRUE(driveCredentials(false).has_value());

    // Refusing both times fails with the second refusal.
    browser->steps = {deny, deny};
    // With the basic flow refused as well there is no third attempt, and Google's own error code
    // stays readable in the text.
    QString error;
    EXPECT_FALSE(signIn(&error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("access_denied"))) << error.toStdString();
}

TEST_F(SignInTest, AfterARefusalTheOldPagesRequestsDoNotEndTheSecondFlow)
{
    // Both flows on one port, as on 8080: the refused page's icon request and a reload of its
    // redirect reach the second flow's listener before the person allows the basic sign-in.
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    // A fixed port makes both flows listen at the same address one after the other, which is what
    // lets requests from the old page reach the new listener.
    auth->setRedirectPort(port);
    BrowserStep deny;
    deny.decision = QStringLiteral("deny");
    BrowserStep allow;
    // "earlier" differs from the second flow's state, so this refusal must get a 404. If it were
    // taken for the flow's own, the sign-in would end with access_denied.
    allow.strays = {QStringLiteral("/favicon.ico"), QStringLiteral("/?error=access_denied&state=earlier")};
    browser->steps = {deny, allow};
    QString error;
    const std::optional<User> user = signIn(&error);
    ASSERT_TRUE(user.has_value()) << error.toStdString() << browser->problems.join('\n').toStdString();
    ASSERT_EQ(browser->opened.size(), 2);
    for (const QUrl &opened : browser->opened)
        EXPECT_EQ(QUrl(param(opened, "redirect_uri")).port(), port);
    EXPECT_EQ(param(browser->opened[1], "scope"), QStringLiteral("email profile openid"));
    ASSERT_EQ(browser->strayAnswers.size(), 2);
    for (const HttpReply &answer : browser->strayAnswers)
        EXPECT_EQ(answer.status, 404);
    ASSERT_TRUE(waitUntil([&] { return browser->served.size() == 2; }));
    EXPECT_EQ(browser->served[1].status, 200);
    EXPECT_EQ(auth->currentUser(), user);
}

TEST_F(SignInTest, ABrowserThatCannotBeOpenedLeavesTheAddressToOpenByHand)
{
    browser->refuseToOpen = true;
    QSignalSpy changes(auth.get(), &AuthService::browserWaitChanged);
    const std::shared_ptr<PendingSignIn> pending = startSignIn();
    // The refused address is still recorded, which allows the comparison with the one offered to
    // the user below.
    ASSERT_EQ(browser->opened.size(), 1);
    const std::optional<AuthService::BrowserWait> wait = auth->browserWait();
    ASSERT_TRUE(wait.has_value()) << pending->error.toStdString();
    EXPECT_FALSE(wait->browserOpened);
    EXPECT_EQ(wait->address, browser->opened[0]);
    // One change is signalled when the wait begins and a second when it ends, so a view that
    // follows the signal can show the address and take it away again.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(pending->done);

    // Stands for the person opening the address by hand. It is the same flow with the same state,
    // so the redirect is accepted as usual.
    browser->visit(wait->address);
    ASSERT_TRUE(waitUntil([&] { return pending->done; }, 20000));
    ASSERT_TRUE(pending->user.has_value())
        << pending->error.toStdString() << browser->problems.join('\n').toStdString();
    EXPECT_FALSE(auth->browserWait().has_value());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SignInTest, ACancelledWaitFreesThePortAndTheNextSignInWorks)
{
    BrowserStep deny;
    deny.decision = QStringLiteral("deny");
    BrowserStep neverFinished;
    // A held page never answers by itself, which keeps the flow waiting until it is cancelled.
    neverFinished.hold = true;
    struct Case {
        const char *name;
        std::deque<BrowserStep> steps;
    };
    const Case cases[] = {
        {"the first page", {neverFinished}},
        {"the basic page after a refusal", {deny, neverFinished}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const quint16 port = freePort();
        ASSERT_NE(port, 0);
        auth->setRedirectPort(port);
        browser->opened.clear();
        browser->steps = c.steps;
        // Each step stands for one opened page, so the number of steps says how many pages to wait
        // for: 1 in the first case, 2 in the second.
        const qsizetype pages = qsizetype(c.steps.size());
        const std::shared_ptr<PendingSignIn> cancelled = startSignIn();
        // In the second case the cancel must hit the basic flow, so the test waits until its page
        // is open. Cancelling after the first page would test the same thing twice.
        ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == pages; }, 20000));
        ASSERT_TRUE(auth->browserWait().has_value());
        EXPECT_TRUE(auth->browserWait()->browserOpened);
        auth->cancelBrowserWait();
        ASSERT_TRUE(waitUntil([&] { return cancelled->done; }));
        // A cancel is reported as its own outcome, apart from an error, and leaves neither a user
        // nor a stored session.
        EXPECT_TRUE(cancelled->cancelled) << cancelled->error.toStdString();
        EXPECT_FALSE(cancelled->user.has_value());
        EXPECT_FALSE(auth->isWaitingForRedirect());
        EXPECT_FALSE(auth->browserWait().has_value());
        EXPECT_FALSE(auth->isSigningIn());
        EXPECT_FALSE(settings().contains(QStringLiteral("current_user")));
        EXPECT_EQ(browser->opened.size(), pages) << "no further flow after a cancel";

        // The port is free again and the next sign-in goes through on it.
        browser->steps = {BrowserStep{}};
        QString error;
        ASSERT_TRUE(signIn(&error).has_value()) << error.toStdString() << browser->problems.join('\n').toStdString();
        EXPECT_EQ(QUrl(param(browser->opened.back(), "redirect_uri")).port(), port);
        // Without signing out, the stored user of this round would break the next round's check
        // that a cancelled flow leaves no "current_user".
        finish(auth->signOut());
    }
}

TEST_F(SignInTest, FailuresBeforeTheBrowserGiveTheirOwnTexts)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString error;
    };
    // The first file holds only blanks and a line break and still counts as empty. The second is
    // valid JSON but has no client_secret, and the sign-in ends with the text for a missing access
    // token.
    const Case cases[] = {
        {"an empty configuration", [&] { writeClientConfig("  \n"); },
         QStringLiteral("Google client secret file is empty")},
        {"the token endpoint refuses", [&] { writeClientConfig(R"({"web":{"client_id":"office-desktop.apps"}})"); },
         QStringLiteral("فشل في الحصول على رمز الوصول من Google")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        QString error;
        EXPECT_FALSE(signIn(&error).has_value());
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(auth->isWaitingForRedirect());
        // Restores the complete configuration, so that each case starts from a working one and
        // fails only through its own change.
        writeClientConfig(R"({"web":{"client_id":"office-desktop.apps","client_secret":"desk-secret"}})");
    }
}

TEST_F(SignInTest, AFlowThatCannotBindClosesOnlyItsOwnListener)
{
    BrowserStep held;
    held.hold = true;
    browser->steps = {held};
    // The results live in shared pointers because the coroutine writes them after its call has
    // returned. As in startWaiting, everything goes in as a parameter and not as a capture.
    auto first = std::make_shared<std::optional<User>>();
    auto firstError = std::make_shared<QString>();
    [](AuthService *a, auto out, auto err) -> QCoro::Task<> {
        try {
            *out = co_await a->signInWithGoogle();
        } catch (const SignInError &e) {
            *err = e.text();
        }
    }(auth.get(), first, firstError);
    ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 1; }));
    // The port is read from the address the first flow handed to Google, which is the one its
    // listener holds.
    const quint16 port = QUrl(param(browser->opened[0], "redirect_uri")).port();

    // A second service on the same port cannot bind and fails at once.
    std::unique_ptr<AuthService> other = makeAuth();
    other->setRedirectPort(port);
    QString error;
    // signIn() works on the auth member, so the second service takes its place for one call. The
    // swap back has to come before the rest of the test, which is about the first service.
    std::swap(auth, other);
    EXPECT_FALSE(signIn(&error).has_value());
    std::swap(auth, other);
    EXPECT_FALSE(error.isEmpty());

    // The waiting flow goes on and finishes.
    browser->release();
    // Either outcome ends the wait, so a failed flow shows its error text in the next check
    // without using up the whole time limit.
    ASSERT_TRUE(waitUntil([&] { return first->has_value() || !firstError->isEmpty(); }, 20000));
    EXPECT_TRUE(first->has_value()) << firstError->toStdString();
}

TEST_F(SignInTest, SignOutForgetsTheSessionButNotTheDriveCredentials)
{
    ASSERT_TRUE(signIn().has_value());
    QSignalSpy permissions(auth.get(), &AuthService::signedOut);
    finish(auth->signOut());
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_FALSE(settings().contains(QStringLiteral("current_user")));
    EXPECT_FALSE(settings().contains(QStringLiteral("remember_me")));
    EXPECT_EQ(permissions.count(), 1);
    // Signing out removes the user and the remember_me mark, but the Drive credentials are a
    // separate entry and can still be read with nobody signed in.
    EXPECT_TRUE(settings().contains(QStringLiteral("drive_credentials")));
    // Nobody signed in: the previous user's record, while valid.
    EXPECT_TRUE(driveCredentials(false).has_value());
    // A new service over the same settings stands for a restart. With the stored user gone, the
    // restore yields nobody.
    std::unique_ptr<AuthService> restarted = makeAuth();
    EXPECT_FALSE(runTask(restarted->restoreSession()).value_or(std::nullopt).has_value());
}

} // namespace
} // namespace orlumo::test
