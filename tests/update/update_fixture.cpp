#include "update_fixture.h"

#include "formats/backup_archive.h"
#include "services/server/api_service.h"
#include "support/task_result.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace orlumo::test {

QStringList RecordingStatus::messages() const
{
    QStringList out;
    for (const StatusEvent &e : events)
        out << e.message;
    return out;
}

void UpdateTest::SetUpTestSuite()
{
    s_data = new QTemporaryDir;
    s_server = new OfficeServerProcess;
    s_server->start(s_data->path() + QStringLiteral("/office"));
}

void UpdateTest::TearDownTestSuite()
{
    delete s_server;
    delete s_data;
    s_server = nullptr;
    s_data = nullptr;
}

void UpdateTest::SetUp()
{
    OrlumoTest::SetUp();
    removeFeed();
    settings().setString(ApiService::serverBaseUrlKey, s_server->officeUrl().toString());
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine);
    const auto opened = trackTask(db->initialize());
    ASSERT_TRUE(opened->done && opened->error.isEmpty()) << opened->error.toStdString();
    DatabaseService::setInstance(db.get());
    store = std::make_unique<DatabaseBackupStore>(*db);
    backups = std::make_unique<BackupManager>(ctx(), *store);
    QDir().mkpath(installDir());
    setup.platform = &platform;
    setup.status = &status;
    setup.backups = backups.get();
    setup.process = &process;
    setup.executablePath = installDir() + QStringLiteral("/orlumo");
    setup.windows = false;
    remakeService();
}

void UpdateTest::TearDown()
{
    service.reset();
    backups.reset();
    store.reset();
    DatabaseService::setInstance(nullptr);
    db.reset();
    engine.reset();
    OrlumoTest::TearDown();
}

void UpdateTest::remakeService()
{
    service = std::make_unique<UpdateService>(ctx(), setup);
}

void UpdateTest::run(QCoro::Task<> task)
{
    const auto done = trackTask(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return done->done; }, 30000)) << "the task did not finish";
    EXPECT_EQ(done->error, QString());
}

std::optional<QJsonObject> UpdateTest::pendingRecord()
{
    return run(service->getPendingUpdateInfo());
}

void UpdateTest::publishFeed(const QByteArray &text)
{
    const QString dir = s_data->path() + QStringLiteral("/office/updates");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/update_info.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

void UpdateTest::removeFeed()
{
    QFile::remove(s_data->path() + QStringLiteral("/office/updates/update_info.json"));
}

QString UpdateTest::publishPackage(const QString &name, const QByteArray &bytes)
{
    const QString dir = s_data->path() + QStringLiteral("/office/updates");
    QDir().mkpath(dir);
    QFile file(dir + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return s_server->officeUrl().toString() + QStringLiteral("/orlumo-api/updates/") + name;
}

nlohmann::ordered_json UpdateTest::feedFor(const QString &url, const QString &sha256, qint64 code, bool autoUpdate)
{
    return {{"latest_version", "1.1.0"},
            {"current_version_code", code},
            {"changelog", {{"ar", {"إصلاحات", "تحسينات"}}}},
            {"is_critical", false},
            {"auto_update_enabled", autoUpdate},
            {"windows", {{"download_url", url.toStdString()}, {"file_size", 2048}, {"sha256", sha256.toStdString()}}}};
}

QByteArray UpdateTest::zipOf(const std::vector<std::pair<QString, QByteArray>> &entries)
{
    ZipWriter writer;
    for (const auto &[name, bytes] : entries)
        writer.add(name, bytes, QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    return writer.finish();
}

QString UpdateTest::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace orlumo::test
