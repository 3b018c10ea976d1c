/*
 * Runs the role service against two kinds of server: an office process with a SQLite file behind
 * it, and a scripted one whose answers come from the test class. Both set-ups put the server's
 * address and key into the settings, open a record engine, and then build the services in the
 * order they depend on each other; the tear-downs go backwards. Server state is seeded beside the
 * service under test, by SQL on the process's database file or by a direct HTTP post. Most helpers
 * assert inside themselves, and a fatal assertion leaves only the helper, not the calling test.
 */
#include "community_fixture.h"

#include <QUrlQuery>

#include "models/forum_category.h"
#include "models/user_permissions.h"
#include "models/user_role.h"
#include "services/community/community_record_adapters.h"
#include "support/finish_task.h"
#include "support/run_task.h"
#include "utils/http_client.h"

#include <QDir>
#include <QNetworkRequest>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace orlumo::test {

void registerCommunityAdapters(kovra::KovraImpl &engine)
{
    // Type ids the engine already knows are passed over, so a second call on the same engine
    // registers nothing twice.
    for (const RecordAdapterRegistration &adapter : communityRecordAdapters()) {
        if (!engine.isAdapterRegistered(adapter.typeId))
            adapter.registerWith(engine);
    }
}

// If the server does not start, the assertion returns here with the engine and the services still
// null. GoogleTest then skips the test body but still calls TearDown, which therefore has to cope
// with null members.
void CommunityTest::SetUp()
{
    OrlumoTest::SetUp();
    ASSERT_TRUE(server.start(_data.path()));
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.officeUrl().toString());
    settings().setString(QString::fromLatin1(ApiService::applicationKeyKey),
                         QString::fromLatin1(server.applicationKey()));
    engine = std::make_unique<kovra::KovraImpl>();
    engine->init(paths().applicationSupport());
    registerCommunityAdapters(*engine);
    pinning = std::make_unique<CertificatePinningService>(ctx());
    // The service is handed *pinning, so pinning must exist by now; TearDown drops api before it
    // for the same reason.
    api = std::make_unique<ApiService>(ctx(), *pinning);
    auth = std::make_unique<AuthService>(ctx());
}

// The role service got raw pointers to the engine, api and auth, so it is disposed and destroyed
// while they are still alive. The server stops once its clients are gone.
void CommunityTest::TearDown()
{
    if (service)
        service->dispose();
    service.reset();
    auth.reset();
    api.reset();
    pinning.reset();
    engine.reset();
    server.stop();
    OrlumoTest::TearDown();
}

// The old service is gone before the new one is built, so two never work on one engine. The
// engine, api and auth stay, which makes a second call act like a restart over the same records.
// The returned reference ends with the next call or with TearDown.
RoleManagementService &CommunityTest::makeService()
{
    if (service)
        service->dispose();
    service.reset();
    service = std::make_unique<RoleManagementService>(
        RoleManagementService::Env{&ctx(), engine.get(), api.get(), auth.get()});
    return *service;
}

void CommunityTest::initialize()
{
    if (!service)
        makeService();
    finishTask(service->initialize(), 20000);
}

// Unlike initialize(), this makes no service of its own, so one must exist before the call.
void CommunityTest::refresh()
{
    finishTask(service->refreshUserPermissions(), 20000);
}

void CommunityTest::registerUser(const QString &id, const QString &email, const QString &name)
{
    const nlohmann::json body{
        {"user_id", id.toStdString()}, {"email", email.toStdString()}, {"name", name.toStdString()}};
    QNetworkRequest request(api->endpoint(QStringLiteral("chat/save_user.php")));
    request.setRawHeader("Content-Type", "application/json");
    SystemClock clock;
    HttpClient client(clock, std::nullopt);
    const auto reply = runTask(client.send("POST", request, QByteArray::fromStdString(body.dump())));
    // Checked before the status, which can be read only from a reply that exists.
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->status, 200) << reply->error.toStdString() << reply->body.toStdString();
}

void CommunityTest::runSql(const QString &sql, const QVariantList &values)
{
    // The community tables are made by the server's first community request.
    const auto made = runTask(api->getTutorialModerators());
    ASSERT_TRUE(made.has_value());
    // Qt keeps connections in a process-wide table by name, so a fresh UUID keeps this one apart
    // from any other.
    const QString name = QUuid::createUuid().toString();
    {
        // The connection and the query live in an inner block because Qt wants no object still
        // using a connection when removeDatabase() is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(_data.path()).filePath(QStringLiteral("office.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        // Values bind by position, so the list must follow the order of the question marks in the
        // SQL.
        for (const QVariant &v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}

// An UPDATE that matches no row still succeeds, so for an unregistered user this passes and
// changes nothing.
void CommunityTest::setServerRole(const QString &userId, const QString &role)
{
    runSql(QStringLiteral("UPDATE users SET role = ? WHERE user_id = ?"), {role, userId});
}

void CommunityTest::addModeratorRow(const QString &userId, const QString &categoryName)
{
    runSql(QStringLiteral("INSERT INTO tutorial_moderators (user_id, category_name, assigned_at, assigned_by)"
                          " VALUES (?, ?, '2026-12-01 10:00:00', 'admin-1')"),
           {userId, categoryName});
}

void CommunityTest::removeModeratorRows(const QString &userId)
{
    runSql(QStringLiteral("DELETE FROM tutorial_moderators WHERE user_id = ?"), {userId});
}

qint64 CommunityTest::addServerCategory(const QString &name, bool active, const QString &description)
{
    // Qt's SQLite driver binds a null QString as SQL NULL. The default description is null, so it
    // is swapped for an empty text here.
    runSql(QStringLiteral("INSERT INTO tutorial_categories (name, description, is_active, created_at, created_by)"
                          " VALUES (?, ?, ?, '2026-11-30 08:15:00', 'admin-1')"),
           {name.isNull() ? QStringLiteral("") : name, description.isNull() ? QStringLiteral("") : description,
            active ? 1 : 0});
    // The insert ran on a connection that is already removed, so the new row's id is read as the
    // highest in the table. It stays 0 if the database does not open or gives no row.
    qint64 id = 0;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QDir(_data.path()).filePath(QStringLiteral("office.sqlite")));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT MAX(id) FROM tutorial_categories"));
            if (q.next())
                id = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return id;
}

int CommunityTest::serverCategoryCount()
{
    const auto rows = runTask(api->getTutorialCategories());
    // A failed call gives -1, which keeps it apart from an empty list, 0.
    return rows ? int(rows->size()) : -1;
}

User CommunityTest::signInLocally(const QString &id, const QString &email, const QString &name)
{
    User u;
    u.id = id;
    u.email = email;
    u.name = name;
    u.loginTime = kovra::DateTime::fromQDateTime(clock().now());
    u.rememberMe = true;
    auth->setAuthState(u);
    return u;
}

void CommunityTest::setOwnerAdmins(const QStringList &emails)
{
    settings().setStringList(QString::fromLatin1(RoleManagementService::ownerAdminEmailsKey), emails);
}

void CommunityTest::goOffline()
{
    // TearDown stops the server again, so stop() has to bear a second call.
    server.stop();
}

void CommunityTest::storeRecord(const QString &userId, UserRole role, const QStringList &categories, const QString &by)
{
    ASSERT_TRUE(service && service->permissionsBox()) << "initialise the service first";
    // Dated three days before the test's clock, so the record is older than anything stamped with
    // the current time.
    service->permissionsBox().put(
        userId, std::make_shared<UserPermissions>(userId, role, categories,
                                                  kovra::DateTime::fromQDateTime(clock().now().addDays(-3)), by));
}

void ScriptedRolesTest::SetUp()
{
    OrlumoTest::SetUp();
    server = std::make_unique<ScriptedServer>(false);
    // The callback reaches the subclass through the virtual answerFor(), so answers may change
    // between requests. It holds this, so the server must not outlive the fixture.
    server->answer = [this](const SeenRequest &r) { return answerFor(r); };
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server->url().toString());
    settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QStringLiteral("office-key"));
    engine = std::make_unique<kovra::KovraImpl>();
    engine->init(paths().applicationSupport());
    registerCommunityAdapters(*engine);
    pinning = std::make_unique<CertificatePinningService>(ctx());
    api = std::make_unique<ApiService>(ctx(), *pinning);
    auth = std::make_unique<AuthService>(ctx());
    service = std::make_unique<RoleManagementService>(
        RoleManagementService::Env{&ctx(), engine.get(), api.get(), auth.get()});
}

void ScriptedRolesTest::TearDown()
{
    // No null check is needed here: SetUp has no assertion of its own that could return before the
    // service is made.
    service->dispose();
    service.reset();
    auth.reset();
    api.reset();
    pinning.reset();
    engine.reset();
    server.reset();
    OrlumoTest::TearDown();
}

// The action is read from the query string, not the body. A matching body that is not JSON makes
// parse() throw.
QList<nlohmann::ordered_json> ScriptedRolesTest::bodiesOf(const QString &action) const
{
    QList<nlohmann::ordered_json> out;
    for (const SeenRequest &r : server->seen)
        if (r.method == "POST" && QUrlQuery(r.query).queryItemValue(QStringLiteral("action")) == action)
            out << nlohmann::ordered_json::parse(r.body.toStdString());
    return out;
}

} // namespace orlumo::test
