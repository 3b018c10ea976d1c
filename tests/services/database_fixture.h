#pragma once
// A database service on a fresh folder with its own engine and recording neighbours.

#include "kovra/kovra.h"
#include "services/records/database_service.h"
#include "support/finish_task.h"
#include "support/fixture.h"
#include "support/time_zone.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace orlumo::test {

// The outcome of a coroutine that was started but not awaited.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    QString errorText() const;
};

template <typename T> std::shared_ptr<Outcome> track(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome> o) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// Starts task and waits for its end. A pass over the store gives the window a turn (a wait of 0 on the
// clock) whenever a slice of it took long, which a busy machine makes often: those turns are given here.
template <typename T> std::shared_ptr<Outcome> finish(QCoro::Task<T> task)
{
    auto outcome = track(std::move(task));
    EXPECT_TRUE(OrlumoTest::waitUntil(
        [&] {
            if (!outcome->done)
                giveClocksTheirTurns();
            return outcome->done;
        },
        60000))
        << "the task waits for something the test did not give it";
    return outcome;
}

class FakeWriteRight : public WriteRight {
public:
    bool allowed = true;
    bool canEdit() const override { return allowed; }
};

class RecordingQueue : public ChangeQueue {
public:
    struct Call {
        QString action;
        kovra::Value::Map data;
        QString recordId;
        QString type;
        bool triggerProcessing;
    };
    std::vector<Call> calls;
    int flushes = 0;
    int resets = 0;
    int pending = 0;
    bool failing = false;

    QCoro::Task<> addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                             bool triggerProcessing) override;
    QCoro::Task<> flushQueue() override;
    QCoro::Task<> resetPendingBackoff() override;
    int pendingItemsCount() const override { return pending; }
};

class FakeAcknowledgements : public SyncAcknowledgements {
public:
    std::set<QString> synced; // "type:recordId"
    std::vector<QString> cleared;
    int initializations = 0;

    QCoro::Task<> initialize() override;
    bool isSynced(const QString &type, const QString &recordId) override;
    QCoro::Task<> clearSynced(QString type, QString recordId) override;
};

class RecordingUploads : public AttachmentUploads {
public:
    std::vector<std::shared_ptr<Company>> companies;
    QCoro::Task<> enqueueCompany(std::shared_ptr<Company> company) override;
};

class DatabaseTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new engine and service over the same folder, as after a restart.
    void restart();
    // Opens the boxes of user and expects success.
    void open(const std::optional<QString> &user = std::nullopt);
    DatabaseNeighbours neighbours();
    QString dataFolder() const { return paths().applicationSupport(); }

    std::shared_ptr<Company> company(const QString &name, const QString &recordId = {});
    std::shared_ptr<AccountModel> account(const QString &name, const QString &recordId = {});
    std::shared_ptr<TransactionModel> task(const QString &content, const QString &recordId = {});

    // Stores under key, in the closed box boxName, bytes of record type typeId that its adapter cannot read,
    // as a damaged store may hold them; gives that frame's bytes as the box file holds them.
    QByteArray storeUnreadable(const QString &boxName, int typeId,
                               const std::function<void(kovra::BinaryWriter &)> &body, qint64 key = 0);
    // A company whose login password is a number, an account and a task whose dates are no dates.
    QByteArray storeUnreadableCompany(const QString &boxName, qint64 key = 0);
    QByteArray storeUnreadableAccount(const QString &boxName, qint64 key = 0);
    QByteArray storeUnreadableTask(const QString &boxName, qint64 key = 0);
    QByteArray boxFileBytes(const QString &boxName) const;

    // Holds a box's lock as another process would; released by releaseLock() or at tear-down.
    void holdLock(const QString &boxName);
    void releaseLock();

    FakeWriteRight writeRight;
    RecordingQueue queue;
    FakeAcknowledgements acks;
    RecordingUploads uploads;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;

private:
    int _lockFd = -1;
};

} // namespace orlumo::test
