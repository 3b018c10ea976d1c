// A person's switch of workspace during a long attachment pass against a server that never answers:
// the pass stops at the file in hand, the switch is made without waiting for any time limit, nothing of
// the pass is lost, and the pass goes on afterwards; what it uploads for the workspace left is written
// back there when that workspace is open again, without a second upload.
#include "attachment_fixture.h"
#include "services/team/workspace_service.h"
#include "support/finish_task.h"
#include "support/record_store.h"
#include "support/task_result.h"
#include "support/test_ca.h"

#include <QJsonObject>
#include <QTest>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// A switch's result, kept for the test to read once the task ends.
QCoro::Task<> switchInto(WorkspaceService &workspace, QJsonObject entry, std::optional<bool> &result)
{
    result = co_await workspace.switchTo(std::move(entry));
}

class SwitchDuringPassTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        ASSERT_TRUE(_data.isValid());
        const TestCa &ca = TestCa::get();
        ASSERT_TRUE(server.start(_data.path(), ca.serverCert, ca.serverKey));
        office = std::make_unique<Home>(home() + "/office", QStringLiteral("user-1"));
        office->useServer(server);
        office->openStore();
        finish(office->queue->initialize());
        WorkspaceNeighbours n;
        n.settings = &office->ctx->settings();
        n.api = office->api.get();
        n.userId = [this] { return office->user; };
        n.reopenStore = [this](std::optional<QString> id) -> QCoro::Task<> { co_await office->db->initialize(id); };
        n.beforeSwitch = [this]() -> QCoro::Task<> { co_await office->queue->stopForSwitch(); };
        n.afterSwitch = [this] { office->queue->resumeAfterSwitch(); };
        workspace = std::make_unique<WorkspaceService>(n);
    }
    void TearDown() override
    {
        // The pass still under way ends before the home goes.
        if (office)
            finish(office->queue->stopForSwitch());
        workspace.reset();
        office.reset();
        server.stop();
        OrlumoTest::TearDown();
    }
    // Runs the event loop, the clock standing still, until done (real I/O only).
    bool runUntil(const std::function<bool()> &done, int ms = 20000)
    {
        return waitUntil(
            [&] {
                giveClocksTheirTurns();
                return done();
            },
            ms);
    }
    std::vector<AttachmentUploadJob> jobs() { return office->queue->readAll(); }
    // The updates of companies the queue has asked for (the store's own changes left out).
    std::size_t companyUpdates() const
    {
        std::size_t n = 0;
        for (const auto &call : office->changes.calls)
            n += call.action == QLatin1String("update") && call.type == QLatin1String("company") ? 1 : 0;
        return n;
    }

    QTemporaryDir _data;
    OfficeServerProcess server;
    std::unique_ptr<Home> office;
    std::unique_ptr<WorkspaceService> workspace;
};

TEST_F(SwitchDuringPassTest, ASwitchStopsTheFileInHandAndThePassGoesOnAfterwards)
{
    constexpr int kCompanies = 100, kFiles = 10; // a pass of 1,000 jobs
    for (int c = 0; c < kCompanies; ++c) {
        const QString rid = QStringLiteral("rec-%1").arg(c, 3, 10, QLatin1Char('0'));
        MapList attachments;
        for (int f = 0; f < kFiles; ++f) {
            const QString name = QStringLiteral("%1_%2.pdf").arg(f).arg(rid);
            attachments.push_back(
                entry({{"name", name}, {"path", office->attachedCopy(rid, name, "%PDF " + name.toUtf8())}}));
        }
        auto company = std::make_shared<Company>();
        company->name = "مؤسسة " + rid;
        company->recordId = rid;
        company->companyAttachments = std::move(attachments);
        office->db->addCompany(company);
    }
    office->changes.calls.clear();
    // Every job stored before the pass begins, so that the pass holds all 1,000.
    finish(office->queue->stopForSwitch());
    finish(office->queue->enqueueAllPending());
    ASSERT_EQ(office->queue->pendingCount(), kCompanies * kFiles);

    server.suspend();
    office->queue->resumeAfterSwitch();
    ASSERT_TRUE(office->queue->isUploading());
    // The first file is read and sent; the stopped server takes the connection and answers nothing.
    QTest::qWait(300);
    giveClocksTheirTurns();
    ASSERT_TRUE(office->queue->isUploading());

    const QDateTime before = office->clock->now();
    std::optional<bool> entered;
    auto switching = trackTask(switchInto(
        *workspace, QJsonObject{{"owner_id", "owner-9"}, {"owner_name", "مكتب الأفق"}, {"role", "editor"}}, entered));
    ASSERT_TRUE(runUntil([&] { return switching->done; }));
    EXPECT_TRUE(switching->error.isEmpty()) << switching->error.toStdString();
    EXPECT_EQ(office->clock->now(), before) << "the switch waited for no time limit of the silent server";
    EXPECT_EQ(entered, true);
    EXPECT_EQ(workspace->activeOwnerId, QStringLiteral("owner-9"));
    EXPECT_EQ(office->db->currentUserId(), QStringLiteral("owner-9"));

    // Nothing of the pass is lost: every job is there, the one in hand not counted as a failed try.
    const std::vector<AttachmentUploadJob> kept = jobs();
    ASSERT_EQ(kept.size(), std::size_t(kCompanies * kFiles));
    for (const AttachmentUploadJob &job : kept) {
        EXPECT_EQ(job.retryCount, 0) << job.localFilePath.toStdString();
        EXPECT_EQ(job.workspaceOwnerId, QStringLiteral("user-1"));
        EXPECT_FALSE(job.uploadedAddress);
    }

    // The pass goes on for the signed-in user; once the server answers, the own workspace's files are
    // uploaded and kept with their addresses while another workspace is open.
    EXPECT_TRUE(office->queue->isUploading());
    server.resume();
    const auto uploaded = [&] {
        int n = 0;
        for (const AttachmentUploadJob &job : jobs())
            n += job.uploadedAddress ? 1 : 0;
        return n;
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(runUntil([&] { return uploaded() > i; })) << i;
        office->clock->advance(AttachmentQueueService::kJobGapMs);
    }
    const int parked = uploaded();
    EXPECT_EQ(office->queue->pendingCount(), kCompanies * kFiles) << "kept until written back";
    EXPECT_EQ(companyUpdates(), 0u) << "nothing is written into the workspace open now";

    // Back home: the kept addresses are written into their companies without a second upload, and each
    // company's update is queued as soon as its file is written back.
    const qsizetype logFrom = server.log().size();
    finish(workspace->switchToMine());
    EXPECT_EQ(office->db->currentUserId(), QStringLiteral("user-1"));
    ASSERT_TRUE(runUntil([&] { return companyUpdates() > 0; }));
    for (int i = 0; i < parked; ++i)
        office->clock->advance(AttachmentQueueService::kJobGapMs);
    ASSERT_TRUE(runUntil([&] { return companyUpdates() >= std::size_t(parked); }));
    const auto first = office->db->findCompanyByRecordId("rec-000");
    ASSERT_TRUE(first);
    for (int f = 0; f < parked && f < kFiles; ++f) {
        const Value::Map &e = first->companyAttachments[std::size_t(f)];
        EXPECT_TRUE(e.value("path").stringOr().startsWith("https://")) << f;
        EXPECT_TRUE(e.value("isCloud").boolOr(false)) << f;
    }
    // The kept ones were not sent again: every upload since the return is of a job removed after it.
    const QString since = server.log().mid(logFrom);
    const int removed = kCompanies * kFiles - office->queue->pendingCount();
    EXPECT_GE(removed, parked);
    EXPECT_LE(int(since.count(QStringLiteral("attachments.php action=upload"))), removed - parked + 1)
        << since.toStdString();
}

} // namespace
