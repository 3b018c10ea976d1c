// A backup must not replace the boxes of another office while its shared workspace is open.
#include "kovra/kovra.h"
#include "models/company.h"
#include "services/app/neighbours.h"
#include "services/backup/backup_manager.h"
#include "services/records/database_service.h"
#include "services/team/workspace_service.h"
#include "services/team/workspace_service_interface.h"
#include "support/finish_task.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

// Checks that a backup restore is refused while another owner's workspace is active and is taken
// again once that owner is cleared. The fixture opens a record store for u-me, builds the backup
// manager on it and installs a workspace service in Neighbours. The test sets activeOwnerId by
// hand, so no real switch and no server take part.
class SharedRestore : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        engine = std::make_unique<kovra::KovraImpl>();
        db = std::make_unique<DatabaseService>(ctx(), *engine);
        finishTask(db->initialize(QStringLiteral("u-me")));
        store = std::make_unique<DatabaseBackupStore>(*db);
        manager = std::make_unique<BackupManager>(ctx(), *store);
        WorkspaceNeighbours n;
        n.settings = &settings();
        n.userId = [] { return std::optional<QString>(QStringLiteral("u-me")); };
        workspace = std::make_unique<WorkspaceService>(n);
        Neighbours::install(static_cast<WorkspaceServiceInterface *>(workspace.get()));
    }
    void TearDown() override
    {
        // The installed pointer does not own the service, so it is taken out before the fixture
        // lets go of anything. The rest goes in reverse order of building, because the manager was
        // built on the store, the store on the database service and that one on the engine.
        Neighbours::reset();
        manager.reset();
        store.reset();
        db.reset();
        engine.reset();
        OrlumoTest::TearDown();
    }
    void add(const char *name)
    {
        auto c = std::make_shared<Company>();
        c->name = QString::fromUtf8(name);
        db->addCompany(c);
    }

    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<DatabaseBackupStore> store;
    std::unique_ptr<BackupManager> manager;
    std::unique_ptr<WorkspaceService> workspace;
};

TEST_F(SharedRestore, RefusedInASharedWorkspaceTakenInTheOwn)
{
    add("مؤسسة الأفق");
    const QString copy = finishTask(manager->createBackup());
    ASSERT_FALSE(copy.isEmpty());
    // Added after the copy was made: two companies mean an untouched store, one means the copy was
    // taken.
    add("مؤسسة الريم");

    workspace->activeOwnerId = QStringLiteral("u-owner");
    EXPECT_FALSE(finishTask(manager->restoreBackup(copy)));
    EXPECT_EQ(manager->lastRestoreError(),
              QStringLiteral("لا يمكن استعادة نسخة احتياطية أثناء العمل في مساحة عمل مشتركة"));
    EXPECT_EQ(db->getAllCompanies().size(), 2u);

    workspace->activeOwnerId.reset();
    EXPECT_TRUE(finishTask(manager->restoreBackup(copy))) << manager->lastRestoreError().toStdString();
    EXPECT_EQ(db->getAllCompanies().size(), 1u);
}

} // namespace
} // namespace orlumo::test
