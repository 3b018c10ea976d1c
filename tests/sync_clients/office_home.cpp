/*
 * Builds one complete application home for a test and takes it down again. The services refer to
 * each other in circles, so the constructor creates them first and closes the circles afterwards:
 * the store gets its queue through setNeighbours, the queue its clients through setRemote. Only
 * then are store and queue initialized, on the home's manual clock. Time moves only when a test
 * moves it, which is what until, drainAll and run do.
 */
#include "office_home.h"

#include "services/server/api_service.h"

namespace orlumo::test {

// A type other than company or account is looked up among the transactions. A record that is not
// there gives null.
std::shared_ptr<SyncRecord> HomeRecords::find(const QString &type, const QString &recordId)
{
    auto byId = [&](const auto &records) -> std::shared_ptr<SyncRecord> {
        for (const auto &r : records) {
            if (r->recordId == recordId)
                return r;
        }
        return nullptr;
    };
    if (type == QLatin1String("company"))
        return byId(db->getAllCompanies(false));
    if (type == QLatin1String("account"))
        return byId(db->getAllAccounts());
    return byId(db->getAllTransactions());
}

// Only companies have a wider view: getAllCompanies is asked with true here and with false in
// find. The other types go through findAll. Ids without a record are simply absent from the
// result.
QHash<QString, std::shared_ptr<SyncRecord>> HomeRecords::findAllKept(const QString &type,
                                                                     const QSet<QString> &recordIds)
{
    if (type != QLatin1String("company"))
        return findAll(type, recordIds);
    QHash<QString, std::shared_ptr<SyncRecord>> found;
    for (const auto &c : db->getAllCompanies(true)) {
        if (recordIds.contains(c->recordId))
            found.insert(c->recordId, c);
    }
    return found;
}

OfficeHome::OfficeHome(const QUrl &base, const QByteArray &key, const QString &userId, SyncWorkspace *open,
                       WriteRight *writeRight, const QString &home, std::optional<QDateTime> startAt)
{
    SyncWorkspace *const openWorkspace = open ? open : &workspace;
    // The raw pointer is taken before the clock moves into the AppContext, which owns it from then
    // on; clock is valid only as long as ctx lives.
    auto ownClock = startAt ? std::make_unique<ManualClock>(*startAt) : std::make_unique<ManualClock>();
    clock = ownClock.get();
    ctx = std::make_unique<AppContext>(Paths(home.isEmpty() ? dir.path() : home), std::move(ownClock));
    ctx->settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QString::fromLatin1(key));
    user = testUser(userId);
    // Reads user at each call, so a test that resets user signs the person out for every service
    // holding this function. It captures this, so the home must stay at its address.
    auto who = [this]() -> std::optional<QString> {
        if (!user)
            return std::nullopt;
        return user->id;
    };

    engine = std::make_unique<kovra::KovraImpl>();
    syncSwitch = std::make_unique<SyncSettingsService>(ctx->settings());
    state = std::make_unique<SyncStateService>(*ctx, *engine, who);
    db = std::make_unique<DatabaseService>(*ctx, *engine);
    // The queue reaches stored records through this adapter, so its store is set before the queue
    // is given the adapter.
    stored.db = db.get();

    SyncQueueNeighbours qn;
    qn.userId = who;
    qn.syncSwitch = syncSwitch.get();
    qn.syncState = state.get();
    qn.storedRecords = &stored;
    qn.workspace = openWorkspace;
    qn.connectivity = &online;
    qn.status = &status;
    queue = std::make_unique<SyncQueueService>(*ctx, *engine, qn);

    DatabaseNeighbours dn;
    dn.writeRight = writeRight;
    dn.syncSwitch = syncSwitch.get();
    dn.changeQueue = queue.get();
    dn.acknowledgements = state.get();
    db->setNeighbours(dn);
    integrity = std::make_unique<DataIntegrityService>(*ctx, *db);

    SyncApplyEnv apply;
    apply.database = db.get();
    apply.syncSwitch = syncSwitch.get();
    apply.queue = queue.get();
    apply.acknowledgements = state.get();
    apply.downloads = &downloads;
    apply.status = &status;
    clashList = std::make_unique<SyncClashList>(*ctx, who);
    // Each report is kept twice: raw for the tests to inspect, and in the list kept for the
    // person.
    apply.clashReport = [this](const SaveClashes &told) {
        clashes.push_back(told);
        clashList->record(told);
    };
    clients = std::make_unique<SyncClients>(clientEnv(*ctx, base, &user, openWorkspace), apply);
    queue->setRemote(clients.get());

    AutoSyncEnv env;
    env.ctx = ctx.get();
    env.currentUser = [this] { return user; };
    env.syncSwitch = syncSwitch.get();
    env.connectivity = &online;
    env.database = db.get();
    env.integrity = integrity.get();
    env.queue = queue.get();
    env.clients = clients.get();
    env.attachments = &uploads;
    autoSync = std::make_unique<AutoSyncService>(env);

    // Runs after all the wiring, the store before the queue that looks records up in it.
    run(db->initialize(userId));
    run(queue->initialize());
}

OfficeHome::~OfficeHome()
{
    // The full sync goes first because it was given the clients, queue, integrity service and
    // store; the engine goes last because state, store and queue were built on it. The settings
    // switch and ctx outlive this body as members.
    autoSync.reset();
    clients.reset();
    queue.reset();
    integrity.reset();
    db.reset();
    state.reset();
    clashList.reset();
    engine.reset();
}

// Each round serves events, then moves the clock 20 ms, so the default 3000 rounds cover 60
// seconds of the home's time. The condition is evaluated repeatedly and once more at the end, so
// it must be harmless to repeat.
bool OfficeHome::until(const std::function<bool()> &done, int rounds)
{
    for (int i = 0; i < rounds && !done(); ++i) {
        OrlumoTest::waitUntil(done, 10);
        clock->advance(20);
    }
    return done();
}

// Gives up silently after the last round, so a test that needs an empty queue checks
// pendingItemsCount itself. Waiting kFollowUpMs between drains lets the queue's own follow-up fall
// due.
void OfficeHome::drainAll(int rounds)
{
    for (int i = 0; i < rounds && queue->pendingItemsCount() > 0; ++i) {
        run(queue->processQueue(false));
        run(clock->wait(SyncQueueService::kFollowUpMs));
    }
}

} // namespace orlumo::test
