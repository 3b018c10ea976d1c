/*
 * Sends the change queue's pushes and pulls to one of three clients, chosen by an entity's name,
 * and lets a full sync be stopped across them. A push goes straight to the client clientFor finds,
 * while a pull goes through the service built on that client. The clients share one run object, so
 * cancelling it reaches all three. Once destruction has begun, push and pullAndApply end before
 * they touch a client.
 */
#include "services/sync/sync_clients.h"

namespace orlumo {

SyncClients::SyncClients(SyncClientEnv client, SyncApplyEnv apply)
    : companies(client), accounts(client), tasks(client), companySync(companies, apply), accountSync(accounts, apply),
      taskSync(tasks, apply)
{
    for (SyncClient *client : {static_cast<SyncClient *>(&companies), static_cast<SyncClient *>(&accounts),
                               static_cast<SyncClient *>(&tasks)})
        client->setRun(&run);
}

SyncClients::~SyncClients()
{
    // The body runs before any member is destroyed, so the flag is up while the services and
    // clients are taken down.
    _closing = true;
}

void SyncClients::cancelRun()
{
    if (!run.isOpen())
        return;
    // Cancelled before the requests are stopped, so that whatever resumes when one of them fails
    // already finds the run cancelled.
    run.cancel();
    for (SyncClient *client : {static_cast<SyncClient *>(&companies), static_cast<SyncClient *>(&accounts),
                               static_cast<SyncClient *>(&tasks)})
        client->stopRequestsUnderWay();
}

SyncClient *SyncClients::clientFor(const QString &type)
{
    if (type == QLatin1String("company"))
        return &companies;
    if (type == QLatin1String("account"))
        return &accounts;
    if (type == QLatin1String("task"))
        return &tasks;
    return nullptr;
}

QCoro::Task<SyncPushResult> SyncClients::push(QString type, QString workspaceOwnerId, std::vector<SyncChange> changes)
{
    if (_closing) {
        SyncPushResult none;
        // No error text is set here, which tells this case from the unknown type below.
        none.notSent = true;
        co_return none;
    }
    SyncClient *client = clientFor(type);
    if (!client) {
        SyncPushResult unknown;
        unknown.error = QStringLiteral("Unknown entity ") + type;
        co_return unknown;
    }
    co_return co_await client->pushBatch(std::move(changes), workspaceOwnerId);
}

void SyncClients::forgetPulls()
{
    for (SyncClient *client : {static_cast<SyncClient *>(&companies), static_cast<SyncClient *>(&accounts),
                               static_cast<SyncClient *>(&tasks)})
        client->forgetLastSyncTime(client->effectiveUserId());
}

// An unknown type ends without a word here, whereas push reports it in its result.
QCoro::Task<> SyncClients::pullAndApply(QString type)
{
    if (_closing)
        co_return;
    if (type == QLatin1String("company"))
        co_await companySync.pullAndApplyCompanies();
    else if (type == QLatin1String("account"))
        co_await accountSync.pullAndApplyAccounts();
    else if (type == QLatin1String("task"))
        co_await taskSync.pullAndApplyTasks();
}

} // namespace orlumo
