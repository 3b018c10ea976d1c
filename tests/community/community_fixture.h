#pragma once
// The community roles service on a fresh home, with its own record engine, talking to the stand-in
// office server started as a process (plain HTTP on loopback), whose database the test seeds as the
// office's administrators would.

#include "kovra/kovra.h"
#include "models/user.h"
#include "services/auth/auth_service.h"
#include "services/community/role_management_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/fixture.h"
#include "support/office_server_process.h"
#include "support/scripted_server.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace orlumo::test {

// Registers the community adapters with an engine.
void registerCommunityAdapters(kovra::KovraImpl &engine);

class CommunityTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh service on the test's engine and server; the one before is disposed.
    RoleManagementService &makeService();
    // Initialises the service (real I/O).
    void initialize();
    void refresh();

    // The server knows the user, as after a sign-in on some machine.
    void registerUser(const QString &id, const QString &email, const QString &name = QStringLiteral("مستخدم"));
    // The server's own role of a registered user.
    void setServerRole(const QString &userId, const QString &role);
    void addModeratorRow(const QString &userId, const QString &categoryName);
    void removeModeratorRows(const QString &userId);
    // A category in the server's table; its id.
    qint64 addServerCategory(const QString &name, bool active = true, const QString &description = {});
    int serverCategoryCount();
    // Runs sql on the server's database.
    void runSql(const QString &sql, const QVariantList &values = {});

    // Signs userId in on this machine (no browser: what the session restore does).
    User signInLocally(const QString &id, const QString &email, const QString &name = QStringLiteral("سارة"));
    void setOwnerAdmins(const QStringList &emails);
    // The server can no longer be reached.
    void goOffline();
    // A stored permission record, as an earlier run left it.
    void storeRecord(const QString &userId, UserRole role, const QStringList &categories, const QString &by);

    QTemporaryDir _data;
    OfficeServerProcess server;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<RoleManagementService> service;
};

// The role service on a fresh home against a scripted server, for the replies the office server never
// gives: each test answers the requests itself.
class ScriptedRolesTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual ScriptedAnswer answerFor(const SeenRequest &r) = 0;
    // The bodies of the POSTs with that action, in the order sent.
    QList<nlohmann::ordered_json> bodiesOf(const QString &action) const;

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<RoleManagementService> service;
};

} // namespace orlumo::test
