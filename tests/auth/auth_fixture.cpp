/*
 * Builds a running sign-in setup around a local server process and turns its asynchronous calls
 * into ones a test can wait for. SetUp first writes the server's addresses, keys and pinned
 * certificate folder into the settings, then creates the services in dependency order; TearDown
 * undoes this in reverse. startSignIn launches a coroutine that writes its outcome into a shared
 * PendingSignIn, and signIn waits for that record's done flag. driveCredentials and finish also
 * run a task to its end, with a limit of 20 seconds.
 */
#include "auth_fixture.h"

#include "services/auth/google_endpoints.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/run_task.h"
#include "support/task_result.h"
#include "support/test_ca.h"
#include "utils/async_steps.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace orlumo::test {

void AuthTest::SetUp()
{
    OrlumoTest::SetUp();
    const TestCa &ca = TestCa::get();
    ASSERT_TRUE(server.start(_data.path(), ca.serverCert, ca.serverKey));
    settings().setString(QString::fromLatin1(CertificatePinningService::pinnedCertificatesFolderKey), ca.pinnedFolder);
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.officeUrl().toString());
    settings().setString(QString::fromLatin1(ApiService::applicationKeyKey),
                         QString::fromLatin1(server.applicationKey()));
    const QString google = server.googleUrl().toString();
    settings().setString(QString::fromLatin1(GoogleEndpoints::authorizeUrlKey),
                         google + QStringLiteral("/o/oauth2/v2/auth"));
    settings().setString(QString::fromLatin1(GoogleEndpoints::tokenUrlKey), google + QStringLiteral("/token"));
    settings().setString(QString::fromLatin1(GoogleEndpoints::userInfoUrlKey),
                         google + QStringLiteral("/oauth2/v2/userinfo"));
    writeClientConfig(R"({"web":{"client_id":"office-desktop.apps","client_secret":"desk-secret"}})");

    pinning = std::make_unique<CertificatePinningService>(ctx());
    api = std::make_unique<ApiService>(ctx(), *pinning);
    // setInstance takes a raw pointer; the fixture's unique_ptr stays the owner.
    ApiService::setInstance(api.get());
    browser = std::make_unique<StandInBrowser>(clock());
    // makeAuth uses browser->opener(), so the browser must exist by now.
    auth = makeAuth();
    AuthService::setInstance(auth.get());
}

void AuthTest::TearDown()
{
    // A page still loading would come back to a browser that is gone.
    EXPECT_TRUE(waitUntil([&] { return browser->inFlight == 0; }));
    // Each instance pointer is cleared before its object is destroyed. The API service goes before
    // the pinning service it was given by reference.
    AuthService::setInstance(nullptr);
    auth.reset();
    ApiService::setInstance(nullptr);
    api.reset();
    pinning.reset();
    browser.reset();
    server.stop();
    OrlumoTest::TearDown();
}

std::unique_ptr<AuthService> AuthTest::makeAuth()
{
    auto made = std::make_unique<AuthService>(ctx());
    made->setRedirectPort(0);
    made->setBrowserOpener(browser->opener());
    return made;
}

void AuthTest::writeClientConfig(const QByteArray &text)
{
    // Truncation lets an empty text leave an empty file, which the login failure test uses as a
    // broken configuration.
    QFile file(paths().applicationSupport() + QStringLiteral("/google_client_secret.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

void AuthTest::setServerRole(const QString &userId, const QString &role)
{
    const QString name = QUuid::createUuid().toString();
    {
        // The inner scope destroys the query and the connection handle before removeDatabase,
        // which Qt requires to be called with no user left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(_data.path()).filePath(QStringLiteral("office.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE users SET role = ? WHERE user_id = ?"));
        q.addBindValue(role);
        q.addBindValue(userId);
        ASSERT_TRUE(q.exec());
        // An unknown userId matches no row and fails here instead of leaving the role silently
        // unchanged.
        ASSERT_EQ(q.numRowsAffected(), 1);
    }
    QSqlDatabase::removeDatabase(name);
}

QByteArray AuthTest::settingsFileText() const
{
    QFile file(const_cast<AuthTest *>(this)->settings().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::shared_ptr<AuthTest::PendingSignIn> AuthTest::startSignIn()
{
    auto pending = std::make_shared<PendingSignIn>();
    // The lambda captures nothing on purpose: arguments are copied into the coroutine frame, while
    // captures would die with the temporary lambda at the first suspension.
    [](AuthService *a, std::shared_ptr<PendingSignIn> out) -> QCoro::Task<> {
        try {
            out->user = co_await a->signInWithGoogle();
        } catch (const SignInCancelled &e) {
            out->cancelled = true;
            out->error = e.text();
        } catch (const SignInError &e) {
            out->error = e.text();
        }
        // Set last, so a waiter that sees done finds the other fields already filled.
        out->done = true;
    }(auth.get(), pending);
    return pending;
}

std::optional<User> AuthTest::signIn(QString *error)
{
    const std::shared_ptr<PendingSignIn> pending = startSignIn();
    EXPECT_TRUE(waitUntil([&] { return pending->done; }, 20000)) << "the sign-in did not end";
    if (error)
        *error = pending->error;
    return pending->user;
}

std::optional<DriveCredentials> AuthTest::driveCredentials(bool allowInteractive)
{
    const auto got = runTask(auth->getDriveCredentials(allowInteractive), 20000);
    EXPECT_TRUE(got.has_value()) << "getDriveCredentials did not end";
    // Folds two empty results into one: a task that did not end, already reported above, and a
    // task that ended without credentials.
    return got.value_or(std::nullopt);
}

void AuthTest::finish(QCoro::Task<> task)
{
    const std::shared_ptr<TaskResult> result = trackTask(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return result->done; }, 20000)) << "the task did not end";
    EXPECT_TRUE(result->error.isEmpty()) << result->error.toStdString();
}

} // namespace orlumo::test
