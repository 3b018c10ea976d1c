#pragma once
// The updater on a fresh home: a real record store and backup manager, the stand-in office server
// publishing the feed and packages from its data folder, a recording status log, a fixed installed
// version and a process seam that records what would be started.

#include "kovra/kovra.h"
#include "services/app/platform_info.h"
#include "services/backup/backup_manager.h"
#include "services/records/database_service.h"
#include "services/update/update_process.h"
#include "services/update/update_service.h"
#include "support/fixture.h"
#include "support/office_server_process.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace orlumo::test {

struct StatusEvent {
    QString category;
    QString message;
    QString source;
    QString level;
};

class RecordingStatus : public SystemStatusServiceInterface {
public:
    std::vector<StatusEvent> events;
    QCoro::Task<> markAppLaunchStarted() override { co_return; }
    QCoro::Task<> markAppReady() override { co_return; }
    QCoro::Task<> generateDailyReportIfNeeded(std::optional<QString>) override { co_return; }
    QCoro::Task<> addEvent(QString category, QString message, QString source, QString level) override
    {
        events.push_back({category, message, source, level});
        co_return;
    }
    QStringList messages() const;
};

class FixedPlatform : public PlatformInfo {
public:
    InstalledVersion version{QStringLiteral("1.0.0"), QStringLiteral("10")};
    QCoro::Task<InstalledVersion> installedVersion() override
    {
        auto copy = version;
        co_return copy;
    }
    QCoro::Task<QString> deviceId() override { co_return QStringLiteral("device"); }
};

class RecordingProcess : public UpdateProcess {
public:
    struct Start {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };
    std::vector<Start> started;
    std::vector<int> exits;
    QStringList ran;
    bool startSucceeds = true;
    int runExitCode = 0;

    bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory) override
    {
        started.push_back({program, arguments, workingDirectory});
        return startSucceeds;
    }
    QCoro::Task<int> runAndWait(QString program) override
    {
        ran << program;
        co_return runExitCode;
    }
    void exitApplication(int code) override { exits.push_back(code); }
};

class UpdateTest : public OrlumoTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

public:
    static OfficeServerProcess &server() { return *s_server; }
    // Writes the feed the stand-in serves from now on (text as given, so wrong kinds can be served).
    static void publishFeed(const QByteArray &text);
    static void publishFeed(const nlohmann::ordered_json &feed) { publishFeed(QByteArray::fromStdString(feed.dump())); }
    static void removeFeed();
    // Publishes a package file; its address on the stand-in.
    static QString publishPackage(const QString &name, const QByteArray &bytes);
    // A feed offering build code at url with the given hash, and the trusted signature of the package
    // published at url (none for an address not published here); auto-update off unless asked.
    static nlohmann::ordered_json feedFor(const QString &url, const QString &sha256, qint64 code = 11,
                                          bool autoUpdate = false);
    // A ZIP package: entry name -> bytes.
    static QByteArray zipOf(const std::vector<std::pair<QString, QByteArray>> &entries);
    static QString sha256Hex(const QByteArray &bytes);
    // Ed25519 signatures (base64) over bytes: with the key the service is set to trust, and with
    // another key. A package published here is signed with the trusted key in feedFor().
    static QString signatureOf(const QByteArray &bytes);
    static QString otherKeySignatureOf(const QByteArray &bytes);
    // The trusted key's private half (PEM), for the stand-in to sign with.
    static QByteArray signingKeyPem();
    static QString trustedPublicKey();

protected:
    // A fresh service on the fixture's seams (after changing setup).
    void remakeService();
    template <typename T> T run(QCoro::Task<T> task)
    {
        std::optional<T> value = runTask(std::move(task), 30000);
        EXPECT_TRUE(value.has_value()) << "the task did not finish";
        return value ? std::move(*value) : T{};
    }
    void run(QCoro::Task<> task);
    std::optional<QJsonObject> pendingRecord();
    QString installDir() const { return home() + QStringLiteral("/install"); }

    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<DatabaseBackupStore> store;
    std::unique_ptr<BackupManager> backups;
    RecordingStatus status;
    FixedPlatform platform;
    RecordingProcess process;
    UpdateServiceSetup setup;
    std::unique_ptr<UpdateService> service;

private:
    static inline QTemporaryDir *s_data = nullptr;
    static inline OfficeServerProcess *s_server = nullptr;
};

} // namespace orlumo::test
