#pragma once
// The attachment transfer and upload queue on fresh homes: a record store, recording stand-ins for the
// change queue and the sync switch, and either a scripted uploader or the stand-in office server.

#include "kovra/kovra.h"
#include "models/company.h"
#include "services/attachments/attachment_files.h"
#include "services/attachments/attachment_queue_service.h"
#include "services/attachments/attachment_sync_service.h"
#include "services/records/database_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/fixture.h"
#include "support/office_server_process.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo::test {

class RecordingChanges : public ChangeQueue {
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
    QCoro::Task<> addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                             bool triggerProcessing) override;
    QCoro::Task<> flushQueue() override;
    QCoro::Task<> resetPendingBackoff() override { co_return; }
    int pendingItemsCount() const override { return int(calls.size()); }
};

class ToggleSync : public SyncSwitch {
public:
    bool on = true;
    bool isSyncEnabled() override { return on; }
};

// Answers uploads from a script; by default every upload succeeds with an address made from the file.
class ScriptedUploader : public AttachmentUploader {
public:
    struct Call {
        QString companyRecordId, localFilePath, type, userId;
    };
    std::vector<Call> calls;
    std::function<std::optional<QString>(const Call &)> answer;
    std::optional<QDateTime> busyUntil;

    QCoro::Task<std::optional<QString>> uploadAttachment(QString companyRecordId, QString localFilePath, QString type,
                                                         QString userId) override;
    std::optional<QDateTime> serverBusyUntil() const override { return busyUntil; }
};

// Everything of one installation of the application that attachments touch, on its own folder.
struct Home {
    Home(const QString &folder, std::optional<QString> user);
    ~Home();
    // Points the home at the server with its key, trusting the test authority only.
    void useServer(OfficeServerProcess &server);
    // Opens the record store of the home's user.
    void openStore();
    // Makes the queue anew around uploader.
    void useUploader(AttachmentUploader *uploader);
    // A file of content inside the attachment copies of company record id rid.
    QString attachedCopy(const QString &rid, const QString &name, const QByteArray &content);

    std::unique_ptr<AppContext> ctx;
    ManualClock *clock = nullptr;
    std::optional<QString> user;
    std::unique_ptr<kovra::KovraImpl> engine;
    RecordingChanges changes;
    ToggleSync sync;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<AttachmentFiles> files;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<AttachmentSyncService> transfer;
    std::unique_ptr<AttachmentQueueService> queue;
};

// The stand-in office server over TLS under the test authority, one for the suite.
class ServerSuite : public OrlumoTest {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static OfficeServerProcess &server() { return *s_server; }
    // Lines the server logged after from (a length of the log read before).
    static QStringList logSince(qsizetype from);
    static void setUploadMode(Home &home, const char *mode);

private:
    static inline QTemporaryDir *s_data = nullptr;
    static inline OfficeServerProcess *s_server = nullptr;
};

// The upload queue of one signed-in home ("user-1") over scripted uploads.
class QueueTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void enqueue(const std::shared_ptr<Company> &c);

    ScriptedUploader uploader;
    std::unique_ptr<Home> office;
};

// Runs task to its end on the event loop (real I/O only) and passes its failure on.
void finish(QCoro::Task<> task);

// Starts a pass without waiting for it.
void startPass(Home &home);

// Runs a pass of scripted uploads to its end, moving the clock over the waits between jobs.
void settle(Home &home);

} // namespace orlumo::test
