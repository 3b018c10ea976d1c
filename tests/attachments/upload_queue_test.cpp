// The attachment upload queue over a real record store and queue box, with scripted uploads.
#include "attachment_fixture.h"
#include "support/record_store.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

QString pathOf(const Value::Map &entry)
{
    return entry.value("path").stringOr();
}

// Builds the nested shape that collectPendingUploadJobs walks: a worker map whose "attachments"
// value is a list of entry maps. The list is taken by value so that each entry can be moved into
// it.
Value::Map workerWith(const char *name, MapList attachments)
{
    Value::List list;
    for (auto &a : attachments)
        list.push_back(Value(std::move(a)));
    return entry({{"name", name}, {"attachments", Value(std::move(list))}});
}

// Both indexes count from 0 in the present order of the lists, so a worker inserted in front moves
// the others up by one. The worker and the entry must exist.
const Value::Map &workerAttachment(const Company &c, int worker, int index)
{
    return c.workers[std::size_t(worker)].value("attachments").toList()[std::size_t(index)].toMap();
}

class UploadQueueTest : public QueueTest {
protected:
    // A stored company; what storing it queued is forgotten.
    std::shared_ptr<Company> stored(MapList attachments, MapList workers = {}, const QString &rid = "rec-1")
    {
        // The returned pointer is the record the store itself works on: the tests read uploaded
        // addresses through it without looking the company up again. The recorded changes are
        // cleared only after addCompany, so later counts hold nothing but what the upload passes
        // queue.
        auto c = std::make_shared<Company>();
        c->name = "مؤسسة " + rid;
        c->recordId = rid;
        c->companyAttachments = std::move(attachments);
        c->workers = std::move(workers);
        office->db->addCompany(c);
        office->changes.calls.clear();
        return c;
    }
    QString copy(const QString &name, const QString &rid = "rec-1")
    {
        // The name goes into the content too, so files with different names differ in their bytes.
        // The tests number the names, as in "1_a.pdf", and compare against the path returned here.
        return office->attachedCopy(rid, name, "%PDF-1.4 " + name.toUtf8());
    }
};

TEST(PendingPath, OnlyLocalPathsArePending)
{
    // A filled "path" decides alone: a remote one means nothing is pending, even with a
    // "localPath" beside it. Only when "path" is empty, null or absent does "localPath" count, and
    // then it too must not be an http or https address.
    struct Case {
        Value::Map entry;
        QString pending;
    } cases[] = {
        {entry({{"path", "/c/a.pdf"}}), "/c/a.pdf"},
        {entry({{"path", "https://s/a.pdf"}, {"localPath", "/c/a.pdf"}}), ""},
        {entry({{"path", "http://s/a.pdf"}}), ""},
        {entry({{"path", ""}, {"localPath", "/c/a.pdf"}}), "/c/a.pdf"},
        {entry({{"localPath", "/c/a.pdf"}}), "/c/a.pdf"},
        {entry({{"path", Value()}, {"localPath", "https://s/a.pdf"}}), ""},
        {entry({{"path", "HTTPS://s/a.pdf"}}), "HTTPS://s/a.pdf"}, // the scheme counts in lower case only
        {entry({}), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AttachmentQueueService::pendingPath(c.entry), c.pending) << Value(c.entry).toJsonText();
}

TEST(PendingJobs, CompanyEntriesComeFirstAndOnlyStoredCompaniesHaveJobs)
{
    Company c;
    c.recordId = "rec-1";
    // The first entry is already remote and gives no job, yet it still counts as a place: b.pdf
    // gets index 1, its position in the list, not 0 as the first pending file.
    c.companyAttachments = {entry({{"path", "https://s/a"}}), entry({{"path", "/c/b.pdf"}})};
    // Attachments that are not a list are passed over without ending the walk. The worker w0 gives
    // no jobs but keeps index 0, so the jobs of w1 carry 1.
    c.workers = {entry({{"name", "w0"}, {"attachments", "not a list"}}),
                 workerWith("w1", {entry({{"path", "/c/w.pdf"}}), entry({{"path", "/c/x.pdf"}})})};
    const QDateTime now(QDate(2026, 3, 15), QTime(10, 0));
    const auto jobs = AttachmentQueueService::collectPendingUploadJobs(c, now);
    // The indexes mean different things in the two scopes. For "company", scopeIndex is the
    // entry's place and attachmentIndex stays empty; for "worker", scopeIndex is the worker's
    // place and attachmentIndex the entry's place within that worker, so x.pdf is 1 and 1.
    struct Expected {
        QString file, scope;
        int scopeIndex;
        std::optional<int> attachmentIndex;
    } expected[] = {
        {"/c/b.pdf", "company", 1, std::nullopt}, {"/c/w.pdf", "worker", 1, 0}, {"/c/x.pdf", "worker", 1, 1}};
    ASSERT_EQ(jobs.size(), std::size(expected));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].localFilePath, expected[i].file);
        EXPECT_EQ(jobs[i].scope, expected[i].scope);
        EXPECT_EQ(jobs[i].scopeIndex, expected[i].scopeIndex);
        EXPECT_EQ(jobs[i].attachmentIndex, expected[i].attachmentIndex);
        EXPECT_EQ(jobs[i].companyRecordId, "rec-1");
        EXPECT_EQ(jobs[i].createdAt, now);
    }
    // A record id of blanks counts as no id, although the entries are still pending: a job finds
    // its company again by that id.
    c.recordId = "  ";
    EXPECT_TRUE(AttachmentQueueService::collectPendingUploadJobs(c, now).empty());
}

TEST_F(UploadQueueTest, EveryUploadIsWrittenBackAndItsCompanyQueuedAsSoonAsItIs)
{
    const QString a = copy("1_a.pdf"), b = copy("2_b.pdf"), w = copy("3_w.pdf");
    auto c = stored({entry({{"name", "a"}, {"path", a}}), entry({{"name", "b"}, {"path", b}})},
                    {workerWith("Ali", {entry({{"name", "w"}, {"path", w}})})});
    // The first upload runs inside this call. The pass then waits on the test's clock before the
    // next file, which is why the queue is still uploading below with a single call made.
    enqueue(c);
    EXPECT_TRUE(office->queue->isUploading());
    // The first file is up: the company's update, holding its address, is queued and a drain started
    // before the pass goes on, so another device never waits for the whole pass to see it.
    ASSERT_EQ(uploader.calls.size(), 1u);
    ASSERT_EQ(office->changes.calls.size(), 1u);
    EXPECT_EQ(office->changes.flushes, 1);
    EXPECT_EQ(Company::fromMap(office->changes.calls[0].data)->companyAttachments[0].value("path").stringOr(),
              "https://office.example/files/1_a.pdf");
    settle(*office);

    ASSERT_EQ(uploader.calls.size(), 3u);
    // Company files go before worker files, as collectPendingUploadJobs lists them, so the
    // worker's file is the third call.
    EXPECT_EQ(uploader.calls[0].type, "company");
    EXPECT_EQ(uploader.calls[2].type, "worker");
    EXPECT_EQ(uploader.calls[2].userId, "user-1");
    struct Case {
        const Value::Map &entry;
        QString local;
    } cases[] = {{c->companyAttachments[0], a}, {c->companyAttachments[1], b}, {workerAttachment(*c, 0, 0), w}};
    // Writing back changes the entry in place: the address replaces "path", the old path moves to
    // "localPath", "isCloud" is set and the other keys stay.
    for (const Case &k : cases) {
        EXPECT_EQ(pathOf(k.entry), "https://office.example/files/" + QFileInfo(k.local).fileName());
        EXPECT_EQ(k.entry.value("localPath").stringOr(), k.local);
        EXPECT_TRUE(k.entry.value("isCloud").boolOr(false));
        // For "1_a.pdf" the base name is "1_a", and mid(2) drops the number and the underscore,
        // leaving "a", the name the entry was stored with.
        EXPECT_EQ(k.entry.value("name").stringOr(), QFileInfo(k.local).baseName().mid(2));
    }
    // One update after each upload (the change queue merges them), the last one holding every address;
    // a drain after each, and one more at the end of the pass for what a running drain left waiting.
    ASSERT_EQ(office->changes.calls.size(), 3u);
    for (const auto &update : office->changes.calls) {
        EXPECT_EQ(update.action, "update");
        EXPECT_EQ(update.type, "company");
        EXPECT_EQ(update.recordId, "rec-1");
        // The updates do not ask for processing themselves; the drains are counted apart, in
        // flushes.
        EXPECT_FALSE(update.triggerProcessing);
    }
    // The worker's file goes up last, so only the third update can hold its address.
    EXPECT_EQ(Company::fromMap(office->changes.calls.back().data)->workers, c->workers);
    EXPECT_EQ(office->changes.flushes, 4);
    EXPECT_EQ(office->queue->pendingCount(), 0);
    // Written to the box, not only to the record in memory.
    office->queue.reset();
    // The database was built on a reference to the engine, so it is destroyed before the engine is
    // replaced. The new pair then has to read the company from disk, while c still holds the old
    // record to compare with.
    office->db.reset();
    office->engine = std::make_unique<kovra::KovraImpl>();
    office->db = std::make_unique<DatabaseService>(*office->ctx, *office->engine);
    office->openStore();
    EXPECT_EQ(office->db->findCompanyByRecordId("rec-1")->companyAttachments, c->companyAttachments);
}

TEST_F(UploadQueueTest, OneFileInTwoEntriesIsOneJobAndOnlyTheJobsEntryGetsTheAddress)
{
    office->user.reset(); // nobody signed in: jobs wait in the guest box
    const QString a = copy("1_a.pdf");
    auto c = stored({entry({{"path", a}}), entry({{"path", a}})});
    enqueue(c);
    enqueue(c); // saved again while the job waits
    // Without a user the jobs are stored but no upload is tried.
    EXPECT_TRUE(uploader.calls.empty());
    // Two entries with one file, saved twice, would make four jobs if nothing were merged. A file
    // that already has a waiting job adds no other.
    ASSERT_EQ(office->queue->readAll().size(), 1u);
    EXPECT_TRUE(QFile::exists(office->ctx->paths().applicationSupport() +
                              "/attachment_queue_cache_v1/attachment_queue_guest.kovra"));

    office->user = "user-1";
    // Signing in does not move the guest's job, so the company is queued again to get a job in the
    // user's box.
    enqueue(c); // the signed-in user's own box
    settle(*office);
    // The single job was made for the first entry and carries its index, so the second entry keeps
    // the local path although the same file is already on the server.
    ASSERT_EQ(uploader.calls.size(), 1u);
    EXPECT_TRUE(AttachmentSyncService::isCloudAttachment(pathOf(c->companyAttachments[0])));
    EXPECT_EQ(pathOf(c->companyAttachments[1]), a);

    // The first entry is remote by now, so only the second is pending. Its file has no waiting job
    // any more, so a new one is made and the file is uploaded a second time.
    enqueue(c);
    settle(*office);
    EXPECT_EQ(uploader.calls.size(), 2u);
    EXPECT_TRUE(AttachmentSyncService::isCloudAttachment(pathOf(c->companyAttachments[1])));
    // The guest's job is still there, untouched.
    office->user.reset();
    // Initializing again opens the box of whoever is signed in at that moment, here the guest's.
    finish(office->queue->initialize());
    EXPECT_EQ(office->queue->readAll().size(), 1u);
}

TEST_F(UploadQueueTest, AFailingJobIsTriedTenTimesThenDeletedWithoutAnEleventhTry)
{
    // An empty optional is a failed upload. As busyUntil is not set, the queue counts it as a try.
    uploader.answer = [](const ScriptedUploader::Call &) { return std::optional<QString>(); };
    const QString a = copy("1_a.pdf");
    auto c = stored({entry({{"path", a}})});
    enqueue(c);
    settle(*office);
    auto jobs = office->queue->readAll();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].retryCount, 1);
    EXPECT_EQ(jobs[0].lastError, "upload failed");
    // Each pass tries the job once, so passes 2 to 10 bring the count from 1 to 10. Queuing the
    // company again neither adds a second job for the file nor resets the count of the waiting
    // one.
    for (int pass = 2; pass <= 10; ++pass) {
        enqueue(c);
        settle(*office);
    }
    EXPECT_EQ(uploader.calls.size(), 10u);
    EXPECT_EQ(office->queue->readAll()[0].retryCount, 10);

    // The next pass deletes it without trying or waiting.
    const int timers = office->clock->pendingCount();
    startPass(*office);
    EXPECT_FALSE(office->queue->isUploading());
    // An unchanged number of timers shows that the pass ended at once and set no wait for a next
    // job.
    EXPECT_EQ(office->clock->pendingCount(), timers);
    EXPECT_EQ(uploader.calls.size(), 10u);
    EXPECT_TRUE(office->queue->readAll().empty());
    EXPECT_EQ(office->queue->pendingCount(), 0);
    // Only the job is given up. The entry keeps its local path, so it still counts as pending when
    // the company is next queued.
    EXPECT_EQ(pathOf(c->companyAttachments[0]), a);
    EXPECT_TRUE(office->changes.calls.empty());
}

TEST_F(UploadQueueTest, ABusyServerPausesTheQueueWithoutCountingTheTry)
{
    const QDateTime busy = office->clock->now().addSecs(300);
    // The upload fails as in the test above, but with busyUntil set. That alone makes the queue
    // pause until then instead of counting a try against the job.
    uploader.answer = [&](const ScriptedUploader::Call &) {
        uploader.busyUntil = busy;
        return std::optional<QString>();
    };
    auto c = stored({entry({{"path", copy("1_a.pdf")}}), entry({{"path", copy("2_b.pdf")}})});
    enqueue(c);
    settle(*office);
    EXPECT_EQ(uploader.calls.size(), 1u); // the second job was not tried
    EXPECT_EQ(office->queue->pausedUntil(), busy);
    for (const auto &job : office->queue->readAll())
        EXPECT_EQ(job.retryCount, 0);

    enqueue(c); // before the end of the pause no pass runs
    EXPECT_FALSE(office->queue->isUploading());
    EXPECT_EQ(uploader.calls.size(), 1u);

    uploader.answer = nullptr;
    // The clock is set to exactly the end of the pause, which is already outside it: a pass may
    // run at that moment and need not wait for a later one.
    office->clock->setNow(busy);
    enqueue(c);
    settle(*office);
    // One call from before the pause and one for each of the two jobs that waited.
    EXPECT_EQ(uploader.calls.size(), 3u);
    EXPECT_TRUE(office->queue->readAll().empty());
}

TEST_F(UploadQueueTest, FilesOutsideTheAttachmentFolderOrMissingAreNeverUploaded)
{
    // The file exists and can be read, so the first three paths below are turned down for where
    // they lead and not because nothing is there.
    const QString outside = home() + "/elsewhere/secret.pdf";
    QDir().mkpath(QFileInfo(outside).path());
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret");
    f.close();
    const QString folder = office->files->companyFolder("rec-1");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link(outside, folder + "/link.pdf"));
    const QString paths[] = {
        outside,                                         // a path from another member's device
        folder + "/link.pdf",                            // a link inside that points out
        folder + "/../../../../../elsewhere/secret.pdf", // climbs out by its text
        folder + "/gone.pdf",                            // no longer there
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        // The rounds share one office and one record id, so each starts with empty call lists and
        // ends by deleting its company.
        uploader.calls.clear();
        office->changes.calls.clear();
        auto c = stored({entry({{"path", path}})}, {}, "rec-x");
        enqueue(c);
        settle(*office);
        EXPECT_TRUE(uploader.calls.empty());
        // Such a job is deleted on its first pass, unlike a failed upload, which stays for ten
        // tries. The entry keeps its path and no update is queued, as nothing in the company
        // changed.
        EXPECT_TRUE(office->queue->readAll().empty());
        EXPECT_EQ(pathOf(c->companyAttachments[0]), path);
        EXPECT_TRUE(office->changes.calls.empty());
        office->db->deleteCompany(c);
    }
}

TEST_F(UploadQueueTest, EntriesAddedAtTheTopDuringAPassStillGetTheRightAddress)
{
    const QString a = copy("1_a.pdf"), w = copy("2_w.pdf"), later = copy("3_later.pdf");
    auto c = stored({entry({{"name", "a"}, {"path", a}})}, {workerWith("Ali", {entry({{"path", w}})})});
    // The answer runs in the middle of an upload, after the jobs got their indexes and before the
    // address is written back, which is just when a save can make those indexes stale.
    uploader.answer = [&](const ScriptedUploader::Call &call) {
        if (call.localFilePath == a) {
            // The editor saves while the first upload runs: a new file and a new worker go first.
            c->companyAttachments.insert(c->companyAttachments.begin(), entry({{"name", "later"}, {"path", later}}));
            MapList &workers = c->workers.edit();
            // The waiting job for w was made for worker 0, entry 0. After this insert that place
            // belongs to Omar and holds another file, so an address written by index alone would
            // land in the wrong entry; the entry has to match the job's file as well.
            workers.insert(workers.begin(), workerWith("Omar", {entry({{"path", later}})}));
            c->save();
        }
        return std::optional<QString>("https://office.example/files/" + QFileInfo(call.localFilePath).fileName());
    };
    enqueue(c);
    settle(*office);
    // The save gives the new file no job here, so both entries holding it are still local after
    // the pass.
    EXPECT_EQ(pathOf(c->companyAttachments[0]), later);
    // The job was made with index 0, but its entry has moved to 1 and is found there.
    EXPECT_EQ(pathOf(c->companyAttachments[1]), "https://office.example/files/1_a.pdf");
    EXPECT_EQ(c->companyAttachments[1].value("name").stringOr(), "a");
    EXPECT_EQ(pathOf(workerAttachment(*c, 0, 0)), later);
    EXPECT_EQ(pathOf(workerAttachment(*c, 1, 0)), "https://office.example/files/2_w.pdf");
}

// The queue names clients' files, like every other folder of the application's.
TEST_F(UploadQueueTest, TheQueueFolderIsOwnerOnly)
{
    // A job is stored first, so that the queue has its box and folder on disk before the mode is
    // read.
    enqueue(stored({entry({{"path", copy("1_a.pdf")}})}));
    const QString folder = office->ctx->paths().applicationSupport() + "/attachment_queue_cache_v1";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // st_mode holds the file type as well, so the mask keeps the nine permission bits. 0700 lets
    // the owner read, write and enter, and leaves group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A large queue is sorted on the pool: its files still go oldest first, whatever order the box holds them in.
TEST_F(UploadQueueTest, AQueueSortedOnThePoolStillUploadsOldestFirst)
{
    const QString a = copy("1_a.pdf"), d = copy("4_d.pdf"), b = copy("2_b.pdf", "rec-2"), c = copy("3_c.pdf", "rec-2");
    // The companies are stored but not queued, so the only jobs are the ones put into the box by
    // hand below.
    stored({entry({{"name", "a"}, {"path", a}}), entry({{"name", "d"}, {"path", d}})});
    stored({entry({{"name", "b"}, {"path", b}}), entry({{"name", "c"}, {"path", c}})}, {}, "rec-2");
    kovra::Box<QString> box = office->engine->openBox<QString>(
        "attachment_queue_user-1", office->ctx->paths().applicationSupport() + "/attachment_queue_cache_v1");
    const QDateTime start(QDate(2025, 3, 7), QTime(14, 5));
    // The minutes 30, 0, 45 and 10 sort to 0, 10, 30 and 45, which gives files 1 to 4. That order
    // crosses between the two companies, so going company by company would fail. The index is the
    // file's place in its own company.
    const struct {
        const char *id, *rid;
        QString file;
        int index, minutes;
    } jobs[] = {
        {"j3", "rec-2", c, 1, 30}, {"j1", "rec-1", a, 0, 0}, {"j4", "rec-1", d, 1, 45}, {"j2", "rec-2", b, 0, 10}};
    for (const auto &j : jobs) {
        AttachmentUploadJob job;
        job.id = j.id;
        job.companyRecordId = j.rid;
        job.localFilePath = j.file;
        job.scope = "company";
        job.scopeIndex = j.index;
        job.createdAt = start.addSecs(60 * j.minutes);
        box.put(job.id, QString::fromStdString(job.toJsonText()));
    }
    office->useUploader(&uploader);
    finish(office->queue->initialize());
    // With the limit at 0 even these four jobs are sorted on the pool, which otherwise happens
    // only for a large queue.
    office->queue->setSortOnPoolFrom(0);
    uploader.calls.clear();

    startPass(*office);
    // The order comes back from the pool; the waits between the uploads then run on the clock.
    ASSERT_TRUE(waitUntil([&] { return !uploader.calls.empty(); }));
    settle(*office);
    ASSERT_FALSE(office->queue->isUploading());
    std::vector<QString> order;
    for (const auto &call : uploader.calls)
        order.push_back(QFileInfo(call.localFilePath).fileName());
    EXPECT_EQ(order, (std::vector<QString>{"1_a.pdf", "2_b.pdf", "3_c.pdf", "4_d.pdf"}));
}

TEST_F(UploadQueueTest, StoredJobsReadBackInOrderAndUnreadableOnesStay)
{
    kovra::Box<QString> box = office->engine->openBox<QString>(
        "attachment_queue_user-1", office->ctx->paths().applicationSupport() + "/attachment_queue_cache_v1");
    AttachmentUploadJob older;
    older.id = "j-old";
    older.companyRecordId = "rec-1";
    older.localFilePath = copy("1_a.pdf");
    older.scope = "worker";
    older.scopeIndex = 2;
    older.attachmentIndex = 0;
    older.createdAt = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123));
    older.retryCount = 3;
    // The copy shares everything but its id and time, and is put into the box first, so the order
    // read back can come only from createdAt.
    AttachmentUploadJob newer = older;
    newer.id = "j-new";
    newer.createdAt = older.createdAt.addDays(1);
    box.put(newer.id, QString::fromStdString(newer.toJsonText()));
    box.put(older.id, QString::fromStdString(older.toJsonText()));
    box.put("junk", "{not json");
    // This one is valid JSON, but its scopeIndex is text and other fields are absent, so it fails
    // as a job and not as a document.
    box.put("wrong", R"({"id": "w", "scopeIndex": "2"})");
    // Read as the next start-up finds them: the queue reads its box once, when it opens it.
    office->useUploader(&uploader);
    finish(office->queue->initialize());

    // The time is stored as text with its milliseconds; without them the older job would not
    // compare equal to its createdAt after reading.
    EXPECT_NE(QString::fromStdString(older.toJsonText()).indexOf("\"createdAt\":\"2025-03-07T14:05:09.123\""), -1);
    const auto jobs = office->queue->readAll();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].id, "j-old");
    EXPECT_EQ(jobs[0].createdAt, older.createdAt);
    EXPECT_EQ(jobs[0].attachmentIndex, 0);
    EXPECT_EQ(jobs[0].retryCount, 3);

    // No company with this record id is stored here, so the two readable jobs have no entry to
    // write to, and the pass clears them from the box.
    startPass(*office);
    settle(*office);
    EXPECT_TRUE(office->queue->readAll().empty());
    EXPECT_TRUE(box.containsKey("junk"));
    EXPECT_TRUE(box.containsKey("wrong"));
    // pendingCount counts what the box holds, the two unreadable values included, whereas readAll
    // returns only what can be read as a job.
    EXPECT_EQ(office->queue->pendingCount(), 2);
}

} // namespace
