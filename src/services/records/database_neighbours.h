#pragma once
// What the database service needs of its neighbours: the workspace's write right, the sync switch,
// the change queue, the acknowledgements of the sync state and the attachment uploads of the sync
// subsystem, and the record adapters of the community and tutorial subsystems. Those subsystems
// implement these interfaces; until they are plugged in, the database service behaves as a signed-out
// office does: full write right, sync switch from the settings, nothing queued or acknowledged.

#include "kovra/value.h"

#include "utils/async_steps.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kovra {
class KovraImpl;
}

namespace orlumo {

class Company;
class SettingsStore;

// The active workspace's right to change records (the workspace service).
class WriteRight {
public:
    virtual ~WriteRight() = default;
    // False only while a shared workspace is active under the viewer role.
    virtual bool canEdit() const = 0;
};

// Whether local changes go to the server (the sync settings).
class SyncSwitch {
public:
    virtual ~SyncSwitch() = default;
    virtual bool isSyncEnabled() = 0;
};

// The persisted per-user change queue (the sync queue service). Entities "company", "task", "account";
// actions "create", "update", "delete".
class ChangeQueue {
public:
    virtual ~ChangeQueue() = default;
    // Stores one change (merged with queued changes of the same record); with triggerProcessing and a
    // user signed in, starts a drain without waiting for it. Fails when the queue cannot be opened.
    virtual QCoro::Task<> addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                                     bool triggerProcessing) = 0;
    // Stores a record as a restore left it: the person's newest decision, pushed over whatever the
    // server holds. Starts no drain. A queue without that difference stores it as an update.
    virtual QCoro::Task<> addRestoredToQueue(kovra::Value::Map data, QString recordId, QString type)
    {
        co_await addToQueue(QStringLiteral("update"), std::move(data), std::move(recordId), std::move(type), false);
    }
    // Stores an update of a stored record, as addToQueue without a drain, when the queue does not hold it
    // already. fingerprint names the record's stored form: when the change queued for the record was made
    // from the same form, nothing is made, compared or written, and data (the record's map) is not asked
    // for. A queue without fingerprints stores the update.
    virtual QCoro::Task<> addStoredUpdateToQueue(QString type, QString recordId, QString fingerprint,
                                                 std::function<kovra::Value::Map()> data)
    {
        Q_UNUSED(fingerprint);
        kovra::Value::Map map = data();
        co_await addToQueue(QStringLiteral("update"), std::move(map), std::move(recordId), std::move(type), false);
    }
    // A person's change of a stored record is about to be queued: base is the record as it was before
    // it, which the queue remembers as the version its queued changes of the record rest on (unless an
    // earlier unacknowledged change already set it), and after the record as saved. A pull that brings
    // another device's save of the record then puts the two together field by field.
    virtual void keepBase(QString type, QString recordId, kovra::Value::Map base, const kovra::Value::Map &after)
    {
        Q_UNUSED(type);
        Q_UNUSED(recordId);
        Q_UNUSED(base);
        Q_UNUSED(after);
    }
    // What the start-up pass of a record box has queued, as the pass wrote it down (an empty text when
    // nothing is kept), in the signed-in user's queue; setting it after the user changed keeps nothing. The queue keeps
    // it because only the queue sees a change leave without the server's acknowledgement (a dead letter, a cleared
    // queue): it then forgets every mark, and the next pass walks every record again. Kept apart for each shared
    // workspace owner. A queue that keeps none walks always.
    virtual QCoro::Task<QString> walkedMark(QString boxName)
    {
        Q_UNUSED(boxName);
        co_return QString();
    }
    virtual void setWalkedMark(const QString &boxName, const QString &mark)
    {
        Q_UNUSED(boxName);
        Q_UNUSED(mark);
    }
    // Around a pass that may rewrite most queued changes one by one: the queue's box is compacted once
    // after it instead of again and again during it. Holds nest; each hold is released once.
    virtual void holdCompaction() {}
    virtual void releaseCompaction() {}
    // After the start-up pass, which queued changes itself when queued is true: every queued change is
    // made due at once and a drain starts, when any waits. The caller is not held for it (the queue may
    // still have to be opened); it happens for the queue of the user signed in now, and not at all once
    // another user signed in.
    virtual void settleAfterPass(bool queued)
    {
        startDetached(
            [](ChangeQueue *q, bool any) -> QCoro::Task<> {
                if (!any && q->pendingItemsCount() == 0)
                    co_return;
                co_await q->resetPendingBackoff();
                auto flushing = q->flushQueue();
                Q_UNUSED(flushing);
            }(this, queued),
            QStringLiteral("queued changes made due after the start-up pass"));
    }
    // Drains the queue; completes when the drain ends.
    virtual QCoro::Task<> flushQueue() = 0;
    // Makes every queued change of the current user due at once.
    virtual QCoro::Task<> resetPendingBackoff() = 0;
    virtual int pendingItemsCount() const = 0;
};

// Which records the server has acknowledged (the sync state service).
class SyncAcknowledgements {
public:
    virtual ~SyncAcknowledgements() = default;
    // Opens the signed-in user's sync-state box.
    virtual QCoro::Task<> initialize() = 0;
    virtual bool isSynced(const QString &type, const QString &recordId) = 0;
    virtual QCoro::Task<> clearSynced(QString type, QString recordId) = 0;
    // Records a pull stored as the server holds them: the server has them at that version.
    virtual void markPulled(const QString &type, const std::vector<QString> &recordIds)
    {
        Q_UNUSED(type);
        Q_UNUSED(recordIds);
    }
};

// Uploads of a company's local attachment files (the attachment queue service).
class AttachmentUploads {
public:
    virtual ~AttachmentUploads() = default;
    virtual QCoro::Task<> enqueueCompany(std::shared_ptr<Company> company) = 0;
};

// A record adapter of another subsystem, registered when its type id is still free.
struct RecordAdapterRegistration {
    int typeId;
    std::function<void(kovra::KovraImpl &)> registerWith;
};

// Non-owning; an unset member keeps the database service's default.
struct DatabaseNeighbours {
    WriteRight *writeRight = nullptr;
    SyncSwitch *syncSwitch = nullptr;
    ChangeQueue *changeQueue = nullptr;
    SyncAcknowledgements *acknowledgements = nullptr;
    AttachmentUploads *attachmentUploads = nullptr;
    // Tutorials (10 to 13) and community roles (16 to 18); registered in ascending type id.
    std::vector<RecordAdapterRegistration> adapters;
};

// The defaults of a signed-out office.
class FullWriteRight final : public WriteRight {
public:
    bool canEdit() const override { return true; }
};

// Reads the setting "sync_enabled" (on when absent).
class SettingsSyncSwitch final : public SyncSwitch {
public:
    explicit SettingsSyncSwitch(SettingsStore &settings) : _settings(settings) {}
    bool isSyncEnabled() override;

private:
    SettingsStore &_settings;
};

class NoChangeQueue final : public ChangeQueue {
public:
    QCoro::Task<> addToQueue(QString, kovra::Value::Map, QString, QString, bool) override { co_return; }
    QCoro::Task<> addStoredUpdateToQueue(QString, QString, QString, std::function<kovra::Value::Map()>) override
    {
        co_return;
    }
    QCoro::Task<> flushQueue() override { co_return; }
    QCoro::Task<> resetPendingBackoff() override { co_return; }
    int pendingItemsCount() const override { return 0; }
};

class NoAcknowledgements final : public SyncAcknowledgements {
public:
    QCoro::Task<> initialize() override { co_return; }
    bool isSynced(const QString &, const QString &) override { return false; }
    QCoro::Task<> clearSynced(QString, QString) override { co_return; }
};

class NoAttachmentUploads final : public AttachmentUploads {
public:
    QCoro::Task<> enqueueCompany(std::shared_ptr<Company>) override { co_return; }
};

} // namespace orlumo
