#pragma once
// The Drive copies on a fresh home with a set clock: a record store and the backup manager, the
// sign-in service with the stand-in browser, and the stand-in Google endpoints as a process.

#include "auth/stand_in_browser.h"
#include "kovra/kovra.h"
#include "services/auth/auth_service.h"
#include "services/backup/backup_manager.h"
#include "services/backup/drive_client.h"
#include "services/backup/google_drive_backup_service.h"
#include "services/records/database_service.h"
#include "support/finish_task.h"
#include "support/office_server_process.h"

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace orlumo::test {

class SharedSwitch final : public WorkspaceServiceInterface {
public:
    bool shared = false;
    QCoro::Task<> switchToMine(bool) override { co_return; }
    QCoro::Task<> initialize() override { co_return; }
    bool isSharedWorkspace() const override { return shared; }
};

// A Drive file as the test reads it back.
struct StoredFile {
    QString id;
    QString name;
    QString createdTime;
    QString modifiedTime;
};

class DriveBackupTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    template <typename T> static T finish(QCoro::Task<T> task) { return finishTask(std::move(task)); }

    // Gives Drive access through the stand-in browser, as the person would on first use.
    void grantDrive();
    // A client on the stored credentials (renewed when due), for looking at Drive as it is.
    DriveClient drive();
    // The backup folder's files by name (every file when no folder is known).
    QList<StoredFile> folderFiles();
    QStringList folderNames();
    QByteArray content(const QString &fileId);
    // Puts a file into the backup folder (made by an upload) the way another client would.
    QString putFile(const QString &name, const QByteArray &bytes);

    void addCompany(const QString &name);
    void deleteCompany(const QString &name);
    QStringList companyNames() const;
    // What is left in the temporary folder.
    QStringList temporaryFiles() const;

    QJsonObject upload(bool interactive = true) { return finish(service->uploadBackup(interactive)); }

    QTemporaryDir _data;
    OfficeServerProcess server;
    std::unique_ptr<StandInBrowser> browser;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<DatabaseBackupStore> store;
    std::unique_ptr<BackupManager> manager;
    SharedSwitch workspace;
    std::unique_ptr<GoogleDriveBackupService> service;
};

} // namespace orlumo::test
