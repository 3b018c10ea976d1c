#pragma once
// A change queue on a fresh folder with its own engine, a set clock and recording stand-ins for the
// push client, the record store, the workspace and the connectivity monitor.

#include "kovra/kovra.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/sync_state_service.h"
#include "support/fixture.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo::test {

// Starts task; the flag is set when it has ended, the error holds its failure.
struct Started {
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
};
Started start(QCoro::Task<> task);

// Runs task, which must not wait for the clock or real I/O, and rethrows its failure.
void runNow(QCoro::Task<> task);

// The push client and pull-and-apply as the queue sees them: every call recorded, answers scripted.
class RecordingRemote final : public SyncRemote {
public:
    struct Push {
        QString type;
        QString owner;
        std::vector<QString> actions;
        std::vector<QString> changeIds;
        std::vector<QString> recordIds;
        std::vector<std::shared_ptr<SyncRecord>> records;
        QDateTime at;
    };
    std::vector<Push> pushes;
    QStringList pulls;
    // Answers a push; by default every change is acknowledged.
    std::function<SyncPushResult(const Push &)> answer;
    // Runs while a push is on its way, before it is answered (a switch of user meanwhile, say).
    std::function<QCoro::Task<>()> meanwhile;
    // Runs as a pull is applied (a pull that queues the local copy again, say).
    std::function<QCoro::Task<>()> applying;
    ManualClock *clock = nullptr;

    QCoro::Task<SyncPushResult> push(QString type, QString owner, std::vector<SyncChange> changes) override;
    QCoro::Task<> pullAndApply(QString type) override;

    static SyncPushResult acknowledgeAll(const Push &push);
    // Record ids pushed so far, in order.
    QStringList pushedRecordIds() const;
};

class FakeStoredRecords final : public SyncStoredRecords {
public:
    std::map<QString, std::shared_ptr<SyncRecord>> records; // "<type>:<recordId>"
    QSet<QString> archived;                                  // kept, but not among the live ones
    std::shared_ptr<SyncRecord> find(const QString &type, const QString &recordId) override
    {
        if (archived.contains(type + ':' + recordId))
            return nullptr;
        return kept(type, recordId);
    }
    QHash<QString, std::shared_ptr<SyncRecord>> findAllKept(const QString &type, const QSet<QString> &ids) override
    {
        QHash<QString, std::shared_ptr<SyncRecord>> found;
        for (const QString &id : ids)
            if (auto record = kept(type, id))
                found.insert(id, record);
        return found;
    }

private:
    std::shared_ptr<SyncRecord> kept(const QString &type, const QString &recordId)
    {
        auto it = records.find(type + ':' + recordId);
        return it == records.end() ? nullptr : it->second;
    }
};

class FakeWorkspace final : public SyncWorkspace {
public:
    QString owner;
    QString sharedOwnerId() const override { return owner; }
};

class FakeConnectivity final : public Connectivity {
public:
    bool online = true;
    bool isOnline() override { return online; }
    void report(bool value)
    {
        online = value;
        emit reported(value);
    }
};

class SyncQueueTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh service on the same folders, as after a restart of the application.
    void rebuild();

    void signIn(const QString &id = QStringLiteral("u1")) { userId = id; }
    void signOut() { userId.reset(); }

    // Queues a change without starting a drain, the clock moved 1 ms on so the queue order is the add order.
    void add(const QString &action, const QString &type, const QString &recordId, kovra::Value::Map data = {});
    kovra::Value::Map companyData(const QString &name, const QString &recordId) const;
    // One drain, the clock moved through its pauses between batches; ms of clock time it took.
    qint64 drainNow(bool progress = false);
    std::vector<SyncQueueItem> items()
    {
        runNow(queue->open());
        return queue->readAllItems();
    }
    // Writes item straight into the open queue box, as an earlier run (or a concurrent add) left it.
    void seed(const SyncQueueItem &item);
    SyncQueueItem failedItem(const QString &recordId, int retryCount, qint64 secondsAgo, const QString &error);

    std::optional<QString> userId;
    std::unique_ptr<kovra::KovraImpl> engine;
    RecordingRemote remote;
    FakeStoredRecords stored;
    FakeWorkspace workspace;
    std::unique_ptr<FakeConnectivity> connectivity;
    std::unique_ptr<SyncSettingsService> syncSettings;
    std::unique_ptr<SyncStateService> state;
    std::unique_ptr<SyncQueueService> queue;
};

} // namespace orlumo::test
