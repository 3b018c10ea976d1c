// The queue's jobs held in memory against its box: read once when the box opens (in slices), kept
// in step with every write, and the walk over every company in slices.
#include "attachment_fixture.h"
#include "support/held_work_pool.h"
#include "support/record_store.h"
#include "support/task_result.h"
#include "utils/async_steps.h"

#include <QFileInfo>

#include <algorithm>
#include <map>
#include <set>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

QString queueFolder(Home &home)
{
    return home.ctx->paths().applicationSupport() + "/attachment_queue_cache_v1";
}

// Every readable job the user's box holds, as stored text, by id.
std::vector<std::string> storedJobs(Home &home, const QString &user)
{
    kovra::Box<QString> box = home.engine->openBox<QString>("attachment_queue_" + user, queueFolder(home));
    std::vector<std::string> out;
    for (const std::optional<QString> &text : box.values()) {
        if (const auto job = AttachmentUploadJob::fromJsonText(text.value_or(QString()), home.clock->now()))
            out.push_back(job->toJsonText());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> texts(const std::vector<AttachmentUploadJob> &jobs, bool sorted)
{
    std::vector<std::string> out;
    for (const AttachmentUploadJob &job : jobs)
        out.push_back(job.toJsonText());
    if (sorted)
        std::sort(out.begin(), out.end());
    return out;
}

// Runs fn after the clock's next n turns of zero length, so that it falls between the steps of a walk
// whose slices each end in such a turn.
void afterTurns(ManualClock &clock, int n, std::function<void()> fn)
{
    clock.schedule(0, nullptr, [&clock, n, fn = std::move(fn)]() mutable {
        if (n <= 1)
            fn();
        else
            afterTurns(clock, n - 1, std::move(fn));
    });
}

class QueueMemoryTest : public QueueTest {
protected:
    std::shared_ptr<Company> stored(const QString &rid, int files)
    {
        auto c = std::make_shared<Company>();
        c->name = "مؤسسة " + rid;
        c->recordId = rid;
        for (int i = 0; i < files; ++i)
            c->companyAttachments.push_back(entry({{"path", copy(rid, QString::number(i) + "_عقد.pdf")}}));
        Value::List workerFiles{Value(entry({{"path", copy(rid, "إقامة محمد العتيبي.pdf")}}))};
        c->workers.push_back(entry({{"name", "محمد العتيبي"}, {"attachments", Value(std::move(workerFiles))}}));
        office->db->addCompany(c);
        return c;
    }
    QString copy(const QString &rid, const QString &name) { return office->attachedCopy(rid, name, name.toUtf8()); }
    // The server answers busy: the pass ends at its first job without counting it, and no pass runs after.
    void serverBusy()
    {
        uploader.answer = [this](const ScriptedUploader::Call &) {
            uploader.busyUntil = office->clock->now().addSecs(300);
            return std::optional<QString>();
        };
    }
    // A queue made anew over the home, reading its box from the file, in slices or on the pool.
    void reopen(bool aside)
    {
        office->useUploader(&uploader);
        for (const QString name : {"attachment_queue_user-1", "attachment_queue_user-2"})
            if (office->engine->isBoxOpen(name))
                office->engine->box<QString>(name).close();
        office->queue->setReadJobsAsideFrom(aside ? 1 : 100000);
    }
    struct TwoUsers {
        std::shared_ptr<Company> first, second;
        std::vector<std::string> firstJobs, secondJobs; // as stored
    };
    // rec-1's three files queued in user-1's box and rec-2's two in user-2's, with the server busy.
    void queueForTwoUsers(TwoUsers &out)
    {
        serverBusy();
        out.first = stored("rec-1", 2);
        out.second = stored("rec-2", 1);
        enqueue(out.first);
        office->user = "user-2";
        enqueue(out.second);
        out.firstJobs = storedJobs(*office, "user-1");
        out.secondJobs = storedJobs(*office, "user-2");
        ASSERT_EQ(out.firstJobs.size(), 3u);
        ASSERT_EQ(out.secondJobs.size(), 2u);
    }
    // Turns of the clock's zero waits, as the walk's slices end in them, until done() holds.
    bool turnUntil(const std::function<bool()> &done)
    {
        return waitUntil(
            [&] {
                office->clock->advance(0);
                return done();
            },
            10000);
    }
    void expectAgrees(const QString &user)
    {
        EXPECT_EQ(texts(office->queue->readAll(), true), storedJobs(*office, user));
        EXPECT_EQ(office->queue->pendingCount(), int(storedJobs(*office, user).size()));
    }
};

TEST_F(QueueMemoryTest, TheJobsInMemoryAgreeWithTheBoxAfterEveryChange)
{
    auto first = stored("rec-1", 3);
    const QString failing = first->companyAttachments[1].value("path").stringOr();
    const QString gone = first->companyAttachments[2].value("path").stringOr();
    QFile::remove(gone);
    uploader.answer = [&](const ScriptedUploader::Call &call) -> std::optional<QString> {
        if (call.localFilePath == failing)
            return std::nullopt;
        return "https://office.example/files/" + QFileInfo(call.localFilePath).fileName();
    };
    office->user.reset(); // jobs wait in the guest box
    enqueue(first);
    ASSERT_EQ(office->queue->readAll().size(), 4u);
    expectAgrees("guest");

    office->user = "user-1";
    enqueue(first);
    expectAgrees("user-1");
    settle(*office); // one uploaded, one failed, one dropped as missing, one uploaded
    const auto left = office->queue->readAll();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].localFilePath, failing);
    EXPECT_EQ(left[0].retryCount, 1);
    EXPECT_EQ(left[0].lastError, "upload failed");
    expectAgrees("user-1");

    // Another user's box, then the first user's again.
    auto second = stored("rec-2", 1);
    serverBusy();
    office->user = "user-2";
    enqueue(second);
    expectAgrees("user-2");
    EXPECT_EQ(office->queue->readAll().size(), 2u);

    office->user = "user-1";
    enqueue(second);
    expectAgrees("user-1");
    const std::vector<AttachmentUploadJob> before = office->queue->readAll();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0].localFilePath, failing); // the oldest first

    // A new queue on the same home finds the same jobs in the same order.
    office->useUploader(&uploader);
    finish(office->queue->initialize());
    EXPECT_EQ(texts(office->queue->readAll(), false), texts(before, false));
    expectAgrees("user-1");
}

TEST_F(QueueMemoryTest, EnqueuesAndPassesWaitForTheBoxToBeReadInSlices)
{
    serverBusy();
    office->user.reset();
    std::vector<std::shared_ptr<Company>> companies;
    for (int i = 0; i < 6; ++i) {
        companies.push_back(stored(QStringLiteral("rec-%1").arg(i), 2));
        enqueue(companies.back());
    }
    const auto all = texts(office->queue->readAll(), false);
    ASSERT_EQ(all.size(), 18u);

    // Every stored job is a slice of its own: the box is read over many turns of the event loop.
    office->useUploader(&uploader);
    office->queue->setSliceMs(0);
    finish(office->queue->initialize());
    EXPECT_EQ(office->queue->pendingCount(), 18);
    const auto enqueueing = trackTask(office->queue->enqueueCompany(companies[3]));
    EXPECT_FALSE(enqueueing->done); // it would store the company's files again if it did not wait
    office->clock->advance(0);
    ASSERT_TRUE(enqueueing->done) << enqueueing->error.toStdString();
    EXPECT_EQ(office->queue->pendingCount(), 18);
    EXPECT_EQ(texts(office->queue->readAll(), false), all);
    EXPECT_TRUE(uploader.calls.empty());

    // A pass started while the box is read works through every job, oldest first.
    office->user = "user-1";
    for (const auto &c : companies)
        enqueue(c); // the first pass meets the busy server and ends
    office->useUploader(&uploader);
    office->queue->setSliceMs(0);
    finish(office->queue->initialize());
    uploader.answer = nullptr;
    uploader.busyUntil.reset();
    uploader.calls.clear();
    startPass(*office);
    EXPECT_TRUE(office->queue->isUploading());
    EXPECT_TRUE(uploader.calls.empty());
    settle(*office);
    ASSERT_EQ(uploader.calls.size(), 18u);
    for (std::size_t i = 0; i < 18; ++i)
        EXPECT_EQ(uploader.calls[i].companyRecordId, QStringLiteral("rec-%1").arg(i / 3)) << i;
    EXPECT_EQ(office->queue->pendingCount(), 0);
}

TEST_F(QueueMemoryTest, TheWalkOverEveryCompanyStoresEachPendingFileOnce)
{
    constexpr int kCompanies = 40;
    std::vector<std::shared_ptr<Company>> companies;
    for (int i = 0; i < kCompanies; ++i)
        companies.push_back(stored(QStringLiteral("rec-%1").arg(i, 2, 10, QLatin1Char('0')), 1 + i % 3));
    serverBusy();
    office->queue->setSliceMs(0); // every company a slice of its own
    const auto walk = trackTask(office->queue->enqueueAllPending());
    EXPECT_FALSE(walk->done);
    afterTurns(*office->clock, 10, [&] {
        // Saved by the editor meanwhile: one the walk has passed, one it has not reached.
        startDetached(office->queue->enqueueCompany(companies[3]), "save");
        startDetached(office->queue->enqueueCompany(companies[30]), "save");
        office->db->deleteCompany(companies[20]);
    });
    office->clock->advance(0);
    ASSERT_TRUE(walk->done) << walk->error.toStdString();

    std::map<std::pair<QString, QString>, int> jobsOf;
    for (const AttachmentUploadJob &job : office->queue->readAll())
        ++jobsOf[{job.companyRecordId, job.localFilePath}];
    std::size_t expected = 0;
    for (int i = 0; i < kCompanies; ++i) {
        const Company &c = *companies[std::size_t(i)];
        for (const AttachmentUploadJob &job : AttachmentQueueService::collectPendingUploadJobs(c, {})) {
            expected += i == 20 ? 0 : 1;
            const int count = jobsOf[{job.companyRecordId, job.localFilePath}];
            EXPECT_EQ(count, i == 20 ? 0 : 1) << job.localFilePath.toStdString();
        }
    }
    EXPECT_EQ(office->queue->readAll().size(), expected);
    EXPECT_EQ(uploader.calls.size(), 1u); // the first pass met the busy server
    expectAgrees("user-1");
}

TEST_F(QueueMemoryTest, AUserSwitchDuringTheWalkEndsItWithoutMixingTheBoxes)
{
    std::vector<std::shared_ptr<Company>> companies;
    for (int i = 0; i < 12; ++i)
        companies.push_back(stored(QStringLiteral("rec-%1").arg(i, 2, 10, QLatin1Char('0')), 1));
    serverBusy();
    office->queue->setSliceMs(0);
    const auto walk = trackTask(office->queue->enqueueAllPending());
    afterTurns(*office->clock, 5, [&] {
        office->user = "user-2";
        startDetached(office->queue->enqueueCompany(companies[11]), "save");
    });
    office->clock->advance(0);
    ASSERT_TRUE(walk->done) << walk->error.toStdString();

    std::set<QString> second;
    for (const AttachmentUploadJob &job : office->queue->readAll())
        second.insert(job.companyRecordId);
    EXPECT_EQ(second, std::set<QString>{"rec-11"});
    expectAgrees("user-2");

    office->user = "user-1";
    finish(office->queue->initialize());
    std::set<QString> first;
    for (const AttachmentUploadJob &job : office->queue->readAll())
        first.insert(job.companyRecordId);
    EXPECT_EQ(first, (std::set<QString>{"rec-00", "rec-01", "rec-02", "rec-03", "rec-04"}));
    expectAgrees("user-1");
}

// What a queue read again from its file knows: the same jobs in the same order (oldest first, then by
// company, company entries before worker entries, by position) and the same duplicates, whether it read
// them in slices or on the pool; a pass then uploads them in that order.
TEST_F(QueueMemoryTest, AReopenedQueueKeepsTheOrderAndFindsTheSameDuplicates)
{
    serverBusy();
    auto c = stored("rec-c", 2);
    auto a = stored("rec-a", 3);
    auto b = stored("rec-b", 1);
    enqueue(c);
    enqueue(a); // the same millisecond as rec-c's: rec-a's jobs come first
    office->clock->advance(60'000);
    enqueue(b);
    const std::vector<AttachmentUploadJob> first = office->queue->readAll();
    ASSERT_EQ(first.size(), 9u);
    std::vector<std::string> files;
    for (const AttachmentUploadJob &job : first)
        files.push_back(job.localFilePath.toStdString());
    const std::vector<QString> expected = {a->companyAttachments[0].value("path").stringOr(),
                                           a->companyAttachments[1].value("path").stringOr(),
                                           a->companyAttachments[2].value("path").stringOr(),
                                           copy("rec-a", "إقامة محمد العتيبي.pdf"),
                                           c->companyAttachments[0].value("path").stringOr(),
                                           c->companyAttachments[1].value("path").stringOr(),
                                           copy("rec-c", "إقامة محمد العتيبي.pdf"),
                                           b->companyAttachments[0].value("path").stringOr(),
                                           copy("rec-b", "إقامة محمد العتيبي.pdf")};
    EXPECT_EQ(files, [&] {
        std::vector<std::string> out;
        for (const QString &file : expected)
            out.push_back(file.toStdString());
        return out;
    }());

    for (const bool aside : {false, true}) {
        SCOPED_TRACE(aside ? "read on the pool" : "read in slices");
        reopen(aside);
        finish(office->queue->initialize());
        finish(office->queue->loaded());
        EXPECT_EQ(texts(office->queue->readAll(), false), texts(first, false));
        for (const auto &company : {b, a, c})
            enqueue(company);
        EXPECT_EQ(office->queue->pendingCount(), 9);
        expectAgrees("user-1");
    }

    // A file added since is queued once, after the others.
    const QString added = copy("rec-a", "رخصة جديدة.pdf");
    a->companyAttachments.push_back(entry({{"path", added}}));
    office->clock->advance(60'000);
    enqueue(a);
    enqueue(a);
    EXPECT_EQ(office->queue->pendingCount(), 10);

    reopen(true);
    finish(office->queue->initialize());
    finish(office->queue->loaded());
    uploader.answer = nullptr;
    uploader.busyUntil.reset();
    uploader.calls.clear();
    startPass(*office);
    settle(*office);
    std::vector<std::string> uploaded, all;
    for (const auto &call : uploader.calls)
        uploaded.push_back(call.localFilePath.toStdString());
    for (const QString &file : expected)
        all.push_back(file.toStdString());
    all.push_back(added.toStdString());
    EXPECT_EQ(uploaded, all);
    EXPECT_EQ(office->queue->pendingCount(), 0);
}

// The box is what counts: a job changed behind the queue is uploaded as it now reads (its tries kept),
// one removed is not uploaded, one that no longer reads stays, and none of them keeps its old file from
// being queued again.
TEST_F(QueueMemoryTest, AJobChangedOrRemovedBehindTheQueueIsTakenAsTheBoxNowHoldsIt)
{
    serverBusy();
    auto c = stored("rec-1", 3);
    enqueue(c);
    const std::vector<AttachmentUploadJob> jobs = office->queue->readAll();
    ASSERT_EQ(jobs.size(), 4u);
    kovra::Box<QString> box = office->engine->box<QString>("attachment_queue_user-1");
    const QString other = copy("rec-1", "ملف آخر.pdf");
    AttachmentUploadJob changed = jobs[0];
    changed.localFilePath = other;
    changed.retryCount = 3;
    box.put(changed.id, QString::fromStdString(changed.toJsonText()));
    box.deleteKey(jobs[1].id);
    box.put(jobs[2].id, "{not json");

    office->clock->advance(60'000);
    enqueue(c); // the first three files are no longer held by a readable job
    EXPECT_EQ(office->queue->pendingCount(), 6);
    enqueue(c);
    EXPECT_EQ(office->queue->pendingCount(), 6);

    office->useUploader(&uploader); // a queue not paused by the busy server
    finish(office->queue->initialize());
    uploader.busyUntil.reset();
    uploader.calls.clear();
    uploader.answer = [&](const ScriptedUploader::Call &call) -> std::optional<QString> {
        if (call.localFilePath == other)
            return std::nullopt;
        return "https://office.example/files/" + QFileInfo(call.localFilePath).fileName();
    };
    startPass(*office);
    settle(*office);
    std::vector<std::string> uploaded;
    for (const auto &call : uploader.calls)
        uploaded.push_back(call.localFilePath.toStdString());
    EXPECT_EQ(uploaded,
              (std::vector<std::string>{other.toStdString(), jobs[3].localFilePath.toStdString(),
                                        jobs[0].localFilePath.toStdString(), jobs[1].localFilePath.toStdString(),
                                        jobs[2].localFilePath.toStdString()}));
    const std::vector<AttachmentUploadJob> left = office->queue->readAll();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, changed.id);
    EXPECT_EQ(left[0].retryCount, 4);
    EXPECT_EQ(left[0].lastError, "upload failed");
    EXPECT_TRUE(box.containsKey(jobs[2].id)) << "an unreadable job is never deleted";
    EXPECT_EQ(office->queue->pendingCount(), 2);
    EXPECT_EQ(texts(left, true), storedJobs(*office, "user-1"));
}

// A user switch while the first user's jobs are still read on the pool: the new user's box is read, the
// first one's stretches are dropped when they come, and switching back reads the first box again.
TEST_F(QueueMemoryTest, AUserSwitchWhileTheJobsAreReadOnThePoolReadsTheNewUsersBox)
{
    TwoUsers queued;
    ASSERT_NO_FATAL_FAILURE(queueForTwoUsers(queued));
    const auto &[first, second, firstJobs, secondJobs] = queued;

    reopen(true);
    office->user = "user-1";
    auto held = std::make_unique<HeldWorkPool>();
    finish(office->queue->initialize());
    const auto firstLoaded = trackTask(office->queue->loaded());
    EXPECT_FALSE(firstLoaded->done) << "the jobs wait on the pool";
    office->user = "user-2";
    const auto enqueueing = trackTask(office->queue->enqueueCompany(second));
    EXPECT_FALSE(enqueueing->done);
    held.reset();
    ASSERT_TRUE(waitUntil([&] { return enqueueing->done && firstLoaded->done; }, 10000));
    EXPECT_TRUE(enqueueing->error.isEmpty()) << enqueueing->error.toStdString();
    EXPECT_FALSE(office->engine->isBoxOpen("attachment_queue_user-1"));
    EXPECT_EQ(texts(office->queue->readAll(), true), secondJobs);
    expectAgrees("user-2");

    office->user = "user-1";
    enqueue(first);
    EXPECT_EQ(texts(office->queue->readAll(), true), firstJobs);
    expectAgrees("user-1");
}

// A duplicate check reads only the company and file of a stored job: it must read them exactly as a
// whole job is read, and take a text as a job exactly when fromJsonText does.
TEST(StoredJobText, TheCompanyAndFileReadAsTheWholeJobReadsThem)
{
    AttachmentUploadJob job;
    job.id = "3f1c0d4e-8a52-4c1b-9e0f-2b7d6a1c5e90";
    job.companyRecordId = "rec-1";
    job.localFilePath = "/مرفقات/rec-1/company_attachments/1757438045000_السجل التجاري.pdf";
    job.createdAt = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123));
    const QString plain = QString::fromStdString(job.toJsonText());
    AttachmentUploadJob odd = job;
    odd.localFilePath = "/مرفقات/\"عقد\"\\\n.pdf";
    odd.scope = "worker";
    odd.attachmentIndex = 2;
    odd.lastError = "upload failed";
    const QString escaped = QString::fromStdString(odd.toJsonText());
    const QString file = job.localFilePath;
    const QString texts[] = {
        plain,
        escaped,
        QString(plain).replace("\"retryCount\":0", "\"retryCount\":3"),
        QString(plain).replace("\"lastError\":null", "\"lastError\":\"upload failed\""),
        QString(plain).replace("\"scopeIndex\":0", "\"scopeIndex\":-0"),
        QString(plain).replace("\"scopeIndex\":0", "\"scopeIndex\":12345678901"),
        QString(plain).replace("\"scopeIndex\":0", "\"scopeIndex\":01"),
        QString(plain).replace("\"scopeIndex\":0", "\"scopeIndex\":\"0\""),
        QString(plain).replace("\"retryCount\":0", "\"retryCount\":1.5"),
        QString(plain).replace("\"attachmentIndex\":null", "\"attachmentIndex\":4"),
        QString(plain).replace("\"lastError\":null", "\"lastError\":{\"a\":1}"),
        QString(plain).replace("\"lastError\":null", "\"lastError\":null,\"note\":{\"localFilePath\":\"x\"}"),
        QString(plain).replace("\"lastError\":null", "\"lastError\":null,\"localFilePath\":\"/other.pdf\""),
        QString(plain).replace("\"lastError\":null", "\"lastError\":null,\"companyRecordId\":null"),
        QString(plain).replace("2025-03-07T14:05:09.123", "2025-02-30T14:05:09.123"),
        QString(plain).replace(",\"createdAt\":\"2025-03-07T14:05:09.123\"", ""),
        QString(plain).replace("\"scope\":\"company\"", "\"scope\":\"worker\""),
        QString(plain).replace(":", " : "),
        plain + " ",
        plain + "x",
        plain.chopped(1),
        "[" + plain + "]",
        "{}",
        "{\"companyRecordId\":\"rec-1\",\"localFilePath\":\"" + file + "\"}",
        "{\"localFilePath\":\"" + file + "\",\"companyRecordId\":\"rec-1\",\"scopeIndex\":true}",
        "\"" + file + "\"",
    };
    const QDateTime now(QDate(2026, 1, 1), QTime(9, 0));
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<AttachmentUploadJob> whole = AttachmentUploadJob::fromJsonText(text, now);
        const auto members = AttachmentUploadJob::companyAndFileOf(text);
        ASSERT_EQ(members.has_value(), whole.has_value());
        if (whole) {
            EXPECT_EQ(members->first, whole->companyRecordId);
            EXPECT_EQ(members->second, whole->localFilePath);
        }
        for (const auto &[company, path] : {std::pair<QString, QString>{"rec-1", file},
                                            {"rec-1", odd.localFilePath},
                                            {"rec-2", file},
                                            {"rec-1", file + "x"},
                                            {"rec-1", "/other.pdf"}}) {
            const bool holds = whole && whole->companyRecordId == company && whole->localFilePath == path;
            EXPECT_EQ(AttachmentUploadJob::holdsFile(text, company, path), holds)
                << company.toStdString() << " " << path.toStdString();
        }
    }
}

// Every sign-in after the first walks companies whose files are queued already; with many stored jobs
// they are read on the pool ahead of the walk. Either way each file ends queued once, and a job changed,
// removed or made unreadable behind the queue no longer counts for its old file.
TEST_F(QueueMemoryTest, TheWalkFindsTheSameDuplicatesWhetherItReadsAheadOrNot)
{
    serverBusy();
    std::vector<std::shared_ptr<Company>> companies;
    for (int i = 0; i < 30; ++i)
        companies.push_back(stored(QStringLiteral("rec-%1").arg(i, 2, 10, QLatin1Char('0')), 1 + i % 3));
    std::vector<std::string> ends[2];
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "read one by one");
        office->user = ahead ? "user-2" : "user-1";
        for (const auto &c : companies)
            enqueue(c);
        reopen(true);
        office->queue->setPrefetchFrom(ahead ? 1 : 100000);
        finish(office->queue->initialize());
        finish(office->queue->loaded());
        const std::vector<AttachmentUploadJob> jobs = office->queue->readAll();
        ASSERT_EQ(jobs.size(), 90u);
        kovra::Box<QString> box = office->engine->box<QString>("attachment_queue_" + *office->user);
        AttachmentUploadJob changed = jobs[10];
        changed.localFilePath = copy(changed.companyRecordId, "ملف آخر.pdf");
        box.put(changed.id, QString::fromStdString(changed.toJsonText()));
        box.deleteKey(jobs[20].id);
        box.put(jobs[30].id, "{not json");
        const auto walk = trackTask(office->queue->enqueueAllPending());
        ASSERT_TRUE(turnUntil([&] { return walk->done; }));
        EXPECT_TRUE(walk->error.isEmpty()) << walk->error.toStdString();
        EXPECT_EQ(office->queue->pendingCount(), 92); // one removed, its file and two others queued again
        std::map<std::pair<QString, QString>, int> jobsOf;
        for (const AttachmentUploadJob &job : office->queue->readAll()) {
            ++jobsOf[{job.companyRecordId, job.localFilePath}];
            ends[ahead].push_back((job.companyRecordId + " " + QFileInfo(job.localFilePath).fileName()).toStdString());
        }
        for (const auto &[file, count] : jobsOf)
            EXPECT_EQ(count, 1) << file.second.toStdString();
        EXPECT_EQ(jobsOf.size(), 91u); // the unreadable job is no file
        std::sort(ends[ahead].begin(), ends[ahead].end());
    }
    EXPECT_EQ(ends[0], ends[1]);
}

// The walk collects a stretch's pending files on the pool ahead of it; a company that gains a file
// meanwhile, without its save queueing it, has the file queued by the walk all the same.
TEST_F(QueueMemoryTest, AFileAddedWhileTheWalkCollectsAheadIsQueuedByTheWalk)
{
    serverBusy();
    std::vector<std::shared_ptr<Company>> companies;
    for (int i = 0; i < 3; ++i)
        companies.push_back(stored(QStringLiteral("rec-%1").arg(i), 1));
    for (const auto &c : companies)
        enqueue(c);
    reopen(false);
    office->queue->setPrefetchFrom(1);
    finish(office->queue->initialize());
    finish(office->queue->loaded());
    ASSERT_EQ(office->queue->pendingCount(), 6);

    auto held = std::make_unique<HeldWorkPool>();
    const auto walk = trackTask(office->queue->enqueueAllPending());
    ASSERT_TRUE(turnUntil([&] { return !walk->done; }));
    const QString added = copy("rec-1", "جواز سفر.pdf");
    companies[1]->workers.edit()[0]["attachments"].asList().push_back(Value(entry({{"path", added}})));
    companies[1]->save(); // stored behind the queue's back: only the walk can find the file
    held.reset();
    ASSERT_TRUE(turnUntil([&] { return walk->done; }));
    EXPECT_TRUE(walk->error.isEmpty()) << walk->error.toStdString();
    std::multiset<QString> files;
    for (const AttachmentUploadJob &job : office->queue->readAll())
        files.insert(job.localFilePath);
    EXPECT_EQ(files.count(added), 1u);
    EXPECT_EQ(files.size(), 7u);
}

// A large box is read on the pool: those who need it wait, a user switch meanwhile ends with the new
// user's box open and the old one given back, and a queue that goes mid-reading frees its box.
TEST_F(QueueMemoryTest, LargeBoxesAreReadOnThePoolAndASwitchMeanwhileIsTakenUp)
{
    TwoUsers queued;
    ASSERT_NO_FATAL_FAILURE(queueForTwoUsers(queued));
    const auto &[first, second, firstJobs, secondJobs] = queued;

    auto reopened = [&] {
        reopen(false);
        office->queue->setReadAsideFrom(1); // the box itself is read on the pool
    };
    reopened();
    office->user = "user-1";
    auto held = std::make_unique<HeldWorkPool>();
    const auto firstWait = trackTask(office->queue->enqueueCompany(first));
    EXPECT_FALSE(firstWait->done); // the reading has been handed to the pool
    office->user = "user-2";
    const auto secondWait = trackTask(office->queue->enqueueCompany(second));
    held.reset();
    ASSERT_TRUE(waitUntil([&] { return firstWait->done && secondWait->done; }, 10000));
    EXPECT_TRUE(firstWait->error.isEmpty()) << firstWait->error.toStdString();
    EXPECT_TRUE(secondWait->error.isEmpty()) << secondWait->error.toStdString();
    EXPECT_FALSE(office->engine->isBoxOpen("attachment_queue_user-1"));
    EXPECT_EQ(texts(office->queue->readAll(), true), secondJobs);
    expectAgrees("user-2");

    reopened();
    held = std::make_unique<HeldWorkPool>();
    const auto abandoned = trackTask(office->queue->enqueueCompany(second));
    held.reset();
    office->queue.reset(); // waits for the reading and gives the box back
    EXPECT_FALSE(abandoned->done);
    EXPECT_FALSE(office->engine->isBoxOpen("attachment_queue_user-2"));
    reopened();
    office->user = "user-2";
    const auto again = trackTask(office->queue->enqueueCompany(second));
    ASSERT_TRUE(waitUntil([&] { return again->done; }, 10000));
    EXPECT_EQ(texts(office->queue->readAll(), true), secondJobs);
}

} // namespace
