// A power cut right after a pull keeps what the system had put on the disk: the settings file with the
// new watermarks (it forces every write) and, of each box file, what was last forced. The records the
// pull wrote must be among it, or the watermark says they are here while the next start lacks them and
// no later pull brings them again.
#include "kovra/backend/storage_backend.h"
#include "kovra/durability.h"
#include "office_home.h"
#include "support/scripted_server.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace orlumo::test {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kCompanies = 240;
constexpr int kTasks = 120;
constexpr int kAccounts = 90;

// Every box file under folder with its length now.
std::map<QString, qint64> boxFilesIn(const QString &folder)
{
    std::map<QString, qint64> files;
    QDirIterator it(folder, {QStringLiteral("*.kovra")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = QFileInfo(path).size();
    }
    return files;
}

class PullPowerCut : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        server.answer = [](const SeenRequest &r) {
            Json data{{"server_time", "2026-04-20 12:00:00"}};
            Json rows = Json::array();
            if (r.path.endsWith(u"tasks_pull.php")) {
                for (int i = 0; i < kTasks; ++i)
                    rows.push_back(Json{{"content", QStringLiteral("تجديد إقامة العامل %1").arg(i).toStdString()},
                                        {"record_id", QStringLiteral("t-%1").arg(i).toStdString()},
                                        {"row_version", 2},
                                        {"updated_at", "2026-04-19 10:00:00"}});
                data["tasks"] = rows;
            } else if (r.path.endsWith(u"accounts_pull.php")) {
                for (int i = 0; i < kAccounts; ++i)
                    rows.push_back(Json{{"name", QStringLiteral("حساب مؤسسة %1").arg(i).toStdString()},
                                        {"record_id", QStringLiteral("a-%1").arg(i).toStdString()},
                                        {"row_version", 3},
                                        {"updated_at", "2026-04-18 10:00:00"}});
                data["accounts"] = rows;
            } else {
                for (int i = 0; i < kCompanies; ++i)
                    rows.push_back(Json{{"name", QStringLiteral("مؤسسة النخيل %1").arg(i).toStdString()},
                                        {"record_id", QStringLiteral("c-%1").arg(i).toStdString()},
                                        {"owner_id", QStringLiteral("10%1").arg(70000000 + i).toStdString()},
                                        {"row_version", 4},
                                        {"updated_at", "2026-04-17 10:00:00"}});
                data["companies"] = rows;
            }
            return ScriptedAnswer{
                200, "application/json", QByteArray::fromStdString(Json{{"success", true}, {"data", data}}.dump()), {}};
        };
    }
    void TearDown() override
    {
        kovra::StorageBackendVm::setForceObserver({});
        OrlumoTest::TearDown();
    }

    std::unique_ptr<OfficeHome> start()
    {
        return std::make_unique<OfficeHome>(server.url(), QByteArray("key"), QStringLiteral("u1"), nullptr, nullptr,
                                            homeDir.path(), QDateTime(QDate(2026, 4, 20), QTime(12, 0)));
    }

    QTemporaryDir homeDir;
    ScriptedServer server{false};
};

TEST_F(PullPowerCut, EveryPulledRecordIsOnTheDiskBeforeTheWatermarkThatSaysSo)
{
    auto home = start();
    kovra::forceAllWritten();
    // What is on the disk when the pull starts, then whatever the engine says it forced.
    std::map<QString, qint64> onDisk = boxFilesIn(homeDir.path());
    kovra::StorageBackendVm::setForceObserver([&onDisk](const QString &path, qint64 length) { onDisk[path] = length; });

    EXPECT_EQ(home->run(home->clients->companySync.pullAndApplyCompanies()), kCompanies);
    EXPECT_EQ(home->run(home->clients->taskSync.pullAndApplyTasks()), kTasks);
    EXPECT_EQ(home->run(home->clients->accountSync.pullAndApplyAccounts()), kAccounts);
    ASSERT_TRUE(home->clients->companies.getLastSyncTime(QStringLiteral("u1")).has_value());
    home.reset();
    kovra::StorageBackendVm::setForceObserver({});

    // The cut: each box file keeps what was forced, nothing written after.
    for (const auto &[path, length] : boxFilesIn(homeDir.path())) {
        QFile file(path);
        ASSERT_TRUE(file.resize(std::min(length, onDisk.count(path) ? onDisk.at(path) : 0))) << path.toStdString();
    }

    home = start();
    EXPECT_TRUE(home->clients->companies.getLastSyncTime(QStringLiteral("u1")).has_value())
        << "the settings file kept the watermark";
    EXPECT_EQ(int(home->db->getAllCompanies(true).size()), kCompanies);
    EXPECT_EQ(int(home->db->getAllTransactions().size()), kTasks);
    EXPECT_EQ(int(home->db->getAllAccounts().size()), kAccounts);
    const auto company = home->db->findCompanyByRecordId(QStringLiteral("c-%1").arg(kCompanies - 1));
    ASSERT_TRUE(company);
    EXPECT_EQ(company->name, QStringLiteral("مؤسسة النخيل %1").arg(kCompanies - 1));
}

} // namespace
} // namespace orlumo::test
