#pragma once
// The chat admin panel on a fresh home: the community roles service deciding who is an administrator,
// and the chat service talking to a server in the test process whose replies each test scripts and
// whose requests it reads back.

#include "kovra/kovra.h"
#include "screens/chat_admin/chat_admin_panel.h"
#include "services/auth/auth_service.h"
#include "services/chat/chat_service.h"
#include "services/community/role_management_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/fixture.h"
#include "support/scripted_server.h"
#include "support/shown_window.h"

#include <QHash>

#include <memory>

namespace orlumo::test {

using Json = nlohmann::ordered_json;

// Registers the adapters of the roles service's boxes with an engine.
void registerRoleAdapters(kovra::KovraImpl &engine);

class ChatAdminTest : public ShownWindowTest<OrlumoTest> {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the server the test talks to and gives its address; a scripted one unless overridden.
    virtual QUrl startServer();

    // The reply to a chat endpoint file ("create_room.php"); others answer a plain success.
    void script(const QString &file, Json reply, int status = 200) { _replies[file] = {status, std::move(reply)}; }
    // The JSON bodies sent to a chat endpoint file, in order.
    QList<Json> bodiesOf(const QString &file) const;
    int requestsTo(const QString &file) const { return int(bodiesOf(file).size()); }
    // Chat endpoint files asked, in order.
    QStringList chatFilesSeen() const;

    // Signs the user in on this machine and lets the roles service work out their record.
    void signIn(const QString &id, const QString &email);
    void makeAdmin(const QString &email);
    void signOut();

    // A panel on the window, loaded (rooms, statistics and both lists answered).
    ChatAdminPanel *openPanel(int width = 900, int height = 700);
    // Waits until every request so far has had its answer read by the panel (scripted server).
    void settle();
    // The floating messages shown so far, each closed in turn.
    QStringList takeMessages();

    static Json room(qint64 id, const QString &name, bool active = true, const QString &type = "public");

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<ChatService> chat;
    std::unique_ptr<RoleManagementService> roles;

private:
    struct Reply {
        int status = 200;
        Json body;
    };
    QHash<QString, Reply> _replies;
};

} // namespace orlumo::test
