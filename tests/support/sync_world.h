#pragma once
// The application's real full sync for whoever the sign-in service has signed in, its requests sent to
// a server the test runs (a stand-in, or a misbehaving one): installed as the sync every screen reaches.

#include "kovra/kovra.h"
#include "services/app/neighbours.h"
#include "services/auth/auth_service.h"
#include "services/records/database_service.h"
#include "services/server/api_service.h"
#include "services/sync/auto_sync_service.h"
#include "services/sync/sync_clients.h"
#include "services/sync/sync_settings_service.h"
#include "utils/app_context.h"

#include <QUrl>

#include <memory>

namespace orlumo::test {

class AlwaysOnline final : public Connectivity {
public:
    bool isOnline() override { return true; }
};

// The application's full sync for whoever is signed in, its requests sent to server.
struct SyncWorld {
    SyncWorld(AppContext &ctx, const QUrl &server, AuthService &auth) : syncSwitch(ctx.settings())
    {
        db = std::make_unique<DatabaseService>(ctx, engine);
        SyncClientEnv client;
        client.ctx = &ctx;
        client.currentUser = [&auth] { return auth.currentUser(); };
        const QString root = server.toString() + QLatin1String(ApiService::apiBasePath);
        client.endpoint = [root](const QString &file) { return QUrl(root + file); };
        SyncApplyEnv apply;
        apply.database = db.get();
        apply.syncSwitch = &syncSwitch;
        clients = std::make_unique<SyncClients>(client, apply);
        AutoSyncEnv env;
        env.ctx = &ctx;
        env.currentUser = client.currentUser;
        env.syncSwitch = &syncSwitch;
        env.connectivity = &online;
        env.database = db.get();
        env.clients = clients.get();
        autoSync = std::make_unique<AutoSyncService>(env);
        AutoSyncService::setInstance(autoSync.get());
        Neighbours::install(static_cast<AutoSyncServiceInterface *>(autoSync.get()));
    }
    ~SyncWorld()
    {
        Neighbours::install(static_cast<AutoSyncServiceInterface *>(nullptr));
        autoSync.reset();
        clients.reset();
        db.reset();
    }

    kovra::KovraImpl engine;
    SyncSettingsService syncSwitch;
    AlwaysOnline online;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<SyncClients> clients;
    std::unique_ptr<AutoSyncService> autoSync;
};

} // namespace orlumo::test
