#pragma once
// One application home signed in against a server: record store, change queue, sync state, the
// sync clients and the full sync, all on its own folder, settings and manual clock.

#include "kovra/kovra.h"
#include "services/attachments/attachment_queue_service_interface.h"
#include "services/records/database_service.h"
#include "services/status/data_integrity_service.h"
#include "services/status/system_status_service_interface.h"
#include "services/sync/auto_sync_service.h"
#include "services/sync/sync_clash_list.h"
#include "services/sync/sync_clients.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/sync_state_service.h"
#include "sync_client_fixture.h"
#include "utils/app_context.h"

#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace orlumo::test {

class OnlineNow final : public Connectivity {
public:
    bool up = true; // false: the machine is offline
    bool isOnline() override { return up; }
};

class HomeRecords final : public SyncStoredRecords {
public:
    DatabaseService *db = nullptr;
    std::shared_ptr<SyncRecord> find(const QString &type, const QString &recordId) override;
    QHash<QString, std::shared_ptr<SyncRecord>> findAllKept(const QString &type,
                                                            const QSet<QString> &recordIds) override;
};

class RecordingDownloads final : public CompanyAttachmentDownloads {
public:
    QStringList asked;
    QCoro::Task<> downloadForCompanyRecordId(QString recordId) override
    {
        asked << recordId;
        co_return;
    }
};

// This home uploads no attachments: the full sync's start of uploads finds nothing to do.
class NoAttachmentUploads final : public AttachmentQueueServiceInterface {
public:
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> enqueueAllPending() override { co_return; }
};

// The status log of this home: what it was told, in order.
class StatusLines final : public SystemStatusServiceInterface {
public:
    struct Line {
        QString category, message, level;
    };
    std::vector<Line> lines;
    QCoro::Task<> markAppLaunchStarted() override { co_return; }
    QCoro::Task<> markAppReady() override { co_return; }
    QCoro::Task<> generateDailyReportIfNeeded(std::optional<QString>) override { co_return; }
    QCoro::Task<> addEvent(QString category, QString message, QString, QString level) override
    {
        lines.push_back(Line{category, message, level});
        co_return;
    }
    // The lines whose message holds part.
    int count(const QString &part) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const Line &l) { return l.message.contains(part); }));
    }
};

struct OfficeHome {
    // base: the server's scheme, host and port; key: its application key.
    // workspace and writeRight: the real workspace service in place of the fixed one and the full right.
    // home: the folder to live in (a restart opens the same one again); empty: a folder of its own.
    // startAt: the clock's time at start.
    OfficeHome(const QUrl &base, const QByteArray &key, const QString &userId, SyncWorkspace *workspace = nullptr,
               WriteRight *writeRight = nullptr, const QString &home = {},
               std::optional<QDateTime> startAt = std::nullopt);
    ~OfficeHome();

    // Runs task on this home's clock to its end.
    template <typename T> T run(QCoro::Task<T> task) { return finish(std::move(task), *clock); }
    void run(QCoro::Task<> task) { finishVoid(std::move(task), *clock); }
    // Pumps events and this home's clock until done holds (false when it never did).
    bool until(const std::function<bool()> &done, int rounds = 3000);
    // Drains until the queue is empty or max rounds pass, moving the clock over pauses.
    void drainAll(int rounds = 20);

    QTemporaryDir dir;
    ManualClock *clock = nullptr;
    std::unique_ptr<AppContext> ctx;
    std::optional<User> user;
    FixedWorkspace workspace;
    OnlineNow online;
    RecordingDownloads downloads;
    StatusLines status;
    std::vector<SaveClashes> clashes;         // what pulls told of saves that met another device's
    std::unique_ptr<SyncClashList> clashList; // the same, as the person's clash list keeps it
    NoAttachmentUploads uploads;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<SyncSettingsService> syncSwitch;
    std::unique_ptr<SyncStateService> state;
    std::unique_ptr<DatabaseService> db;
    HomeRecords stored;
    std::unique_ptr<SyncQueueService> queue;
    std::unique_ptr<DataIntegrityService> integrity;
    std::unique_ptr<SyncClients> clients;
    std::unique_ptr<AutoSyncService> autoSync;
};

} // namespace orlumo::test
