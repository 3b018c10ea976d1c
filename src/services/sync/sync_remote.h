#pragma once
// What the change queue needs of the server side of sync: pushing a batch of changes of one entity,
// pulling and applying an entity after a conflict, the stored record to push again, the open workspace
// and whether the device is online. The push and pull clients fill in SyncRemote; tests use recorders.

#include "models/sync_record.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace orlumo {

// One change handed to a push: a record of the entity being pushed (Company, AccountModel or
// TransactionModel), detached during a drain, the stored one during a conflict re-push.
struct SyncChange {
    QString action;
    QString changeId;
    std::shared_ptr<SyncRecord> record;
};

// The outcome of one push, produced by that push alone: settling a batch never reads what another
// push or pull left behind.
struct SyncPushResult {
    // Record id -> true when the server acknowledged that record's change.
    QHash<QString, bool> acknowledged;
    // The server was busy (HTTP 429 or 503); nothing of the batch was taken.
    bool rateLimited = false;
    // Why the whole push failed ("Missing user id", "HTTP 500: ...", a connection failure), or empty.
    QString error;
    // Per-record refusals of this push: a text containing "Conflict", or the server's error message.
    QHash<QString, QString> recordErrors;
    // The server's row version of each record refused as a conflict, when it said.
    QHash<QString, qint64> serverVersions;
    // The server refused the caller's account itself (an administrator banned, deactivated or deleted
    // it), in its own words: nothing of the batch was taken, and trying again changes nothing.
    QString accountStopped;
    // The server did not answer within the limit: the rest of the sync does not wait for it again.
    bool timedOut = false;
    // The push never went, or a cancel stopped it: the sync gave up; nothing of the batch is settled.
    bool notSent = false;

    bool isAcknowledged(const QString &recordId) const { return acknowledged.value(recordId, false); }
    // The record's own refusal, else the push's failure, else empty.
    QString errorFor(const QString &recordId) const { return recordErrors.value(recordId, error); }
    bool isConflict(const QString &recordId) const
    {
        return recordErrors.value(recordId).contains(QLatin1String("Conflict"));
    }
};

class SyncRemote {
public:
    virtual ~SyncRemote() = default;
    // Pushes changes of one entity ("company", "task", "account") on behalf of workspaceOwnerId
    // (empty: the user's own data).
    virtual QCoro::Task<SyncPushResult> push(QString type, QString workspaceOwnerId,
                                             std::vector<SyncChange> changes) = 0;
    // Pulls the entity from the server and applies it to the record store.
    virtual QCoro::Task<> pullAndApply(QString type) = 0;
    // The next pull of each entity for the open user or workspace starts from nothing.
    virtual void forgetPulls() {}
};

// The live stored record of an entity by record id, or nothing (companies: archived ones left out).
class SyncStoredRecords {
public:
    virtual ~SyncStoredRecords() = default;
    virtual std::shared_ptr<SyncRecord> find(const QString &type, const QString &recordId) = 0;
    // The stored records of type among recordIds, by record id; one walk where a store can.
    virtual QHash<QString, std::shared_ptr<SyncRecord>> findAll(const QString &type, const QSet<QString> &recordIds)
    {
        QHash<QString, std::shared_ptr<SyncRecord>> found;
        for (const QString &id : recordIds) {
            if (auto record = find(type, id))
                found.insert(id, std::move(record));
        }
        return found;
    }
    // As findAll, archived companies included: what the server acknowledged holds for those too.
    virtual QHash<QString, std::shared_ptr<SyncRecord>> findAllKept(const QString &type, const QSet<QString> &recordIds)
    {
        return findAll(type, recordIds);
    }
};

// The workspace the user works in.
class SyncWorkspace {
public:
    virtual ~SyncWorkspace() = default;
    // The owner of the open shared workspace, or empty while the user works on their own data.
    virtual QString sharedOwnerId() const = 0;
};

// Whether the device is online: a mobile, Wi-Fi or Ethernet connection.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isOnline() = 0;

signals:
    // Every report of the platform, online or not.
    void reported(bool online);
};

} // namespace orlumo
