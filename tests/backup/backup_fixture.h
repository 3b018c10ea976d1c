#pragma once
// A record store and a backup manager on a fresh home, with a change queue that records what it is
// given, and the pieces for making archives by hand (raw names, damaged bytes, forged sizes).

#include "kovra/kovra.h"
#include "services/backup/backup_manager.h"
#include "services/records/database_service.h"
#include "services/secrets/encryption_service.h"
#include "support/finish_task.h"
#include "support/fixture.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orlumo::test {

class RecordingChangeQueue : public ChangeQueue, public BackupChangeQueue {
public:
    struct Call {
        QString action;
        QString recordId;
        QString type;
    };
    std::vector<Call> calls;
    int clears = 0;

    QCoro::Task<> addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                             bool triggerProcessing) override;
    QCoro::Task<> flushQueue() override { co_return; }
    QCoro::Task<> resetPendingBackoff() override { co_return; }
    int pendingItemsCount() const override { return int(calls.size()); }
    QCoro::Task<> clearQueue() override;
};

// The real store, whose import can be made to break off after the company box, as a full disk would.
class BreakableStore : public BackupRecordStore {
public:
    explicit BreakableStore(DatabaseService &db) : _real(db) {}
    bool breakNextImport = false;
    // Called as the import breaks off, before it throws (to make what follows fail too).
    std::function<void()> onBreak;

    kovra::Value::Map exportToJson() override { return _real.exportToJson(); }
    QCoro::Task<ExportText> exportInSlices(int *unreadableLeftOut) override
    {
        co_return co_await _real.exportInSlices(unreadableLeftOut);
    }
    QString ownerKey() const override { return _real.ownerKey(); }
    void validateImportData(const kovra::Value::Map &data) override { _real.validateImportData(data); }
    void importFromJson(const kovra::Value::Map &data) override;
    void clearAllData() override { _real.clearAllData(); }
    QCoro::Task<bool> enqueueFullSyncSnapshot() override;

private:
    DatabaseBackupStore _real;
};

// One application home: its own context, engine, record store and backup manager.
struct Office {
    explicit Office(const QString &home, const std::optional<QString> &user = std::nullopt);
    ~Office();

    QString home;
    std::unique_ptr<AppContext> ctx;
    // Export and import give the window turns on this home's clock: a test's waits give them too.
    std::optional<HomeClockTurns> turns;
    RecordingChangeQueue queue;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<BreakableStore> store;
    std::unique_ptr<BackupManager> backups;

    // The backup data map as JSON text, for comparing whole stores.
    std::string exported() const;
    // Every file under the attachment trees: path below home -> SHA-256 in hex.
    std::map<QString, QByteArray> attachmentFiles() const;
    void writeFile(const QString &pathBelowHome, const QByteArray &bytes) const;
};

// Append to a box file of folder (not open) a record its reader cannot take; give the frame's bytes as
// the file holds them.
QByteArray storeUnreadableCompany(const QString &folder, const QString &boxName);
QByteArray storeUnreadableAccount(const QString &folder, const QString &boxName);

class BackupTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a task to its end on the event loop (the pool's results come through it).
    template <typename T> static T finish(QCoro::Task<T> task);
    static void finish(QCoro::Task<> task);

    void fillStore(Office &office, const QString &tag) const;

    std::unique_ptr<Office> office;
};

struct RawEntry {
    QByteArray name; // as stored, not normalised
    QByteArray bytes;
};
// A ZIP archive written with libzip itself, Deflate, names taken as they are.
QByteArray rawZip(const std::vector<RawEntry> &entries);
// data.json of the writer's form around data (version "2.0_encrypted" unless given).
QByteArray dataJson(const kovra::Value &data, std::optional<QString> version = QStringLiteral("2.0_encrypted"));
// The same archive with entry's CRC changed in the local and the central header.
QByteArray withWrongCrc(QByteArray zip, const QByteArray &entry);
// The same archive with every entry declaring size as its uncompressed size.
QByteArray withDeclaredSize(QByteArray zip, quint32 size);
QString writeTemp(const QString &folder, const QString &name, const QByteArray &bytes);

template <typename T> T BackupTest::finish(QCoro::Task<T> task)
{
    return finishTask(std::move(task), 300000);
}

} // namespace orlumo::test
