/*
 * Builds the world the Drive tests run in and gives them short ways to look into it and change it.
 * SetUp points the Google addresses in the settings at the local server, then makes the services
 * from the sign-in up to the Drive copies, and TearDown takes them apart in the opposite
 * direction. The Drive helpers talk to the server through a client of their own, not through the
 * service under test, so they see what was really stored. They need credentials to be there
 * already, from grantDrive or from an upload that asked for them. The company helpers work on the
 * local records alone.
 */
#include "drive_fixture.h"

#include "models/company.h"
#include "services/auth/google_endpoints.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace orlumo::test {

// The order matters: the server must run before its address can be written to the settings, and
// the client file and addresses are in place before the sign-in service is made. The engine, the
// database, the store and the manager follow, each one handed to the next by reference.
void DriveBackupTest::SetUp()
{
    OrlumoTest::SetUp();
    ASSERT_TRUE(server.start(_data.path()));
    const QString google = server.googleUrl().toString();
    settings().setString(QString::fromLatin1(GoogleEndpoints::authorizeUrlKey),
                         google + QStringLiteral("/o/oauth2/v2/auth"));
    settings().setString(QString::fromLatin1(GoogleEndpoints::tokenUrlKey), google + QStringLiteral("/token"));
    settings().setString(QString::fromLatin1(GoogleEndpoints::userInfoUrlKey),
                         google + QStringLiteral("/oauth2/v2/userinfo"));
    settings().setString(QString::fromLatin1(GoogleEndpoints::driveBaseUrlKey), google);
    QFile config(paths().applicationSupport() + QStringLiteral("/google_client_secret.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(R"({"web":{"client_id":"office-desktop.apps","client_secret":"desk-secret"}})");
    config.close();

    browser = std::make_unique<StandInBrowser>(clock());
    auth = std::make_unique<AuthService>(ctx());
    auth->setRedirectPort(0);
    auth->setBrowserOpener(browser->opener());

    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine);
    finish(db->initialize(std::nullopt));
    store = std::make_unique<DatabaseBackupStore>(*db);
    manager = std::make_unique<BackupManager>(ctx(), *store);
    // These are plain pointers to objects the fixture keeps owning, so the service must be gone
    // before any of them.
    DriveBackupNeighbours n;
    n.auth = auth.get();
    n.backups = manager.get();
    n.workspace = &workspace;
    service = std::make_unique<GoogleDriveBackupService>(ctx(), n);
}

void DriveBackupTest::TearDown()
{
    // SetUp stops at its first failed step (the stand-in not starting, say): only what it made is undone.
    if (browser)
        EXPECT_TRUE(waitUntil([&] { return browser->inFlight == 0; }));
    service.reset();
    manager.reset();
    store.reset();
    db.reset();
    engine.reset();
    auth.reset();
    browser.reset();
    server.stop();
    OrlumoTest::TearDown();
}

// The assertion leaves only this helper. A test that calls it runs on after a failure, with the
// failure recorded.
void DriveBackupTest::grantDrive()
{
    const auto got = runTask(auth->getDriveCredentials(true), 20000);
    ASSERT_TRUE(got.has_value() && got->has_value()) << "no Drive access was granted";
}

// The result has two layers: the outer one is empty when the task gave no result, the inner one
// when there are no credentials. Either way the expectation fails and the client is made with an
// empty token, since a function that returns a value cannot use a fatal assertion.
DriveClient DriveBackupTest::drive()
{
    const auto got = runTask(auth->getDriveCredentials(false), 20000);
    EXPECT_TRUE(got.has_value() && got->has_value()) << "no stored Drive credentials";
    const QString token = got && *got ? (*got)->accessToken : QString();
    return DriveClient(clock(), server.googleUrl(), token);
}

QList<StoredFile> DriveBackupTest::folderFiles()
{
    const QString folder =
        settings().getString(QLatin1String(GoogleDriveBackupService::folderIdKey)).value_or(QString());
    // A folder with the id abc gives the query 'abc' in parents.
    const QString q = folder.isEmpty() ? QString() : QStringLiteral("'%1' in parents").arg(folder);
    DriveClient client = drive();
    const QJsonObject listed =
        finish(client.list(q, QStringLiteral("files(id, name, createdTime, modifiedTime)"), QStringLiteral("name")));
    QList<StoredFile> out;
    // An answer without a files array gives an empty list, and a field that is absent becomes an
    // empty string.
    for (const QJsonValue &v : listed.value(QStringLiteral("files")).toArray()) {
        const QJsonObject f = v.toObject();
        out << StoredFile{f.value(QStringLiteral("id")).toString(), f.value(QStringLiteral("name")).toString(),
                          f.value(QStringLiteral("createdTime")).toString(),
                          f.value(QStringLiteral("modifiedTime")).toString()};
    }
    return out;
}

QStringList DriveBackupTest::folderNames()
{
    QStringList names;
    for (const StoredFile &f : folderFiles())
        names << f.name;
    return names;
}

QByteArray DriveBackupTest::content(const QString &fileId)
{
    DriveClient client = drive();
    return finish(client.download(fileId));
}

// Returns the id Drive gave the new file, ready for a restore by id. The folder id is read from
// the settings, so an upload must have stored it before.
QString DriveBackupTest::putFile(const QString &name, const QByteArray &bytes)
{
    const QString folder =
        settings().getString(QLatin1String(GoogleDriveBackupService::folderIdKey)).value_or(QString());
    EXPECT_FALSE(folder.isEmpty()) << "no backup folder yet";
    DriveClient client = drive();
    const QJsonObject made = finish(client.create(
        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("parents"), QJsonArray{folder}}}, bytes));
    return made.value(QStringLiteral("id")).toString();
}

void DriveBackupTest::addCompany(const QString &name)
{
    auto company = std::make_shared<Company>();
    company->name = name;
    company->ownerPhone = QStringLiteral("0501234567");
    db->addCompany(company);
}

void DriveBackupTest::deleteCompany(const QString &name)
{
    for (const auto &c : db->getAllCompanies(true))
        if (c->name == name)
            db->deleteCompany(c);
}

// Sorted, so a comparison does not depend on the order of the records. Expected lists of several
// names must be written in sorted order as well.
QStringList DriveBackupTest::companyNames() const
{
    QStringList names;
    for (const auto &c : db->getAllCompanies(true))
        names << c->name;
    names.sort();
    return names;
}

// Hidden files count too, so a leftover whose name begins with a dot is also found. Folders are
// not listed.
QStringList DriveBackupTest::temporaryFiles() const
{
    return QDir(paths().temporary()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace orlumo::test
