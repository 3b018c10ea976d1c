/*
 * Builds a complete local-backup stack for each test: engine, database, backup store and manager,
 * status log, then the service that works through them. The parts point at one another, so they
 * are made from the bottom up and let go from the top down. The helpers read back through the same
 * database, log and folders the service uses, so a test checks what a copy or restore left there.
 */
#include "local_backup_fixture.h"

#include "models/company.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace orlumo::test {

void LocalBackupTest::SetUp()
{
    OrlumoTest::SetUp();
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine);
    finish(db->initialize(std::nullopt));
    store = std::make_unique<DatabaseBackupStore>(*db);
    manager = std::make_unique<BackupManager>(ctx(), *store);
    status = std::make_unique<SystemStatusService>(ctx());
    AutoBackupNeighbours n;
    n.backups = manager.get();
    n.status = status.get();
    n.workspace = &workspace;
    n.records = db.get();
    service = std::make_unique<AutoBackupService>(ctx(), n);
}

void LocalBackupTest::TearDown()
{
    // The service was given plain pointers to the manager and database, and the store was built on
    // the database, so each user goes before what it uses.
    service.reset();
    manager.reset();
    store.reset();
    db.reset();
    engine.reset();
    OrlumoTest::TearDown();
}

void LocalBackupTest::addCompany(const QString &name)
{
    auto company = std::make_shared<Company>();
    company->name = name;
    company->ownerPhone = QStringLiteral("0501234567");
    db->addCompany(company);
}

QStringList LocalBackupTest::companyNames() const
{
    QStringList names;
    for (const auto &c : db->getAllCompanies(true))
        names << c->name;
    names.sort();
    return names;
}

QStringList LocalBackupTest::eventMessages()
{
    QStringList out;
    for (const SystemStatusEvent &e : finish(status->loadRecentEvents(SystemStatusService::kMaxEvents)))
        out << e.message;
    return out;
}

std::optional<FailureScenarioResult> LocalBackupTest::scenario(const QString &id)
{
    for (const FailureScenarioResult &s : finish(status->loadFailureScenarioResults()))
        if (s.id == id)
            return s;
    return std::nullopt;
}

QString LocalBackupTest::folderOf(const QString &kind) const
{
    return service->baseFolder() + QLatin1Char('/') + kind;
}

QStringList LocalBackupTest::filesOf(const QString &kind) const
{
    return QDir(folderOf(kind)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void LocalBackupTest::setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    // ReadWrite keeps the file's bytes; WriteOnly alone would empty it. The file has to be open
    // for its time to be set.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace orlumo::test
