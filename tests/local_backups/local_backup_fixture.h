#pragma once
// A record store, a backup manager, the status log and the local copies on a fresh home with a set
// clock; the open workspace can be made a shared one.

#include "kovra/kovra.h"
#include "services/backup/auto_backup_service.h"
#include "services/backup/backup_manager.h"
#include "services/records/database_service.h"
#include "services/status/system_status_service.h"
#include "support/finish_task.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>

namespace orlumo::test {

class SwitchableWorkspace final : public WorkspaceServiceInterface {
public:
    bool shared = false;
    QCoro::Task<> switchToMine(bool) override { co_return; }
    QCoro::Task<> initialize() override { co_return; }
    bool isSharedWorkspace() const override { return shared; }
};

class LocalBackupTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a task to its end on the event loop (archives are written on the pool).
    template <typename T> static T finish(QCoro::Task<T> task) { return finishTask(std::move(task)); }

    void addCompany(const QString &name);
    QStringList companyNames() const;
    // The status log's messages, newest first.
    QStringList eventMessages();
    std::optional<FailureScenarioResult> scenario(const QString &id);
    // The file names directly in the current user key's folder of kind, sorted.
    QStringList filesOf(const QString &kind) const;
    QString folderOf(const QString &kind) const;
    static void setModified(const QString &path, const QDateTime &when);

    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<DatabaseBackupStore> store;
    std::unique_ptr<BackupManager> manager;
    std::unique_ptr<SystemStatusService> status;
    SwitchableWorkspace workspace;
    std::unique_ptr<AutoBackupService> service;
};

} // namespace orlumo::test
