/*
 * Builds complete homes for attachment tests and drives their coroutines to an end. A Home wires
 * store, files, server client and queue around a hand-moved clock, and its queue uploads through
 * the real transfer until useUploader() swaps in another. The store has to be opened before the
 * queue is initialized, as QueueTest does. Server tests share one process per suite, while
 * finish() and settle() turn the event loop or the clock until work is done.
 */
#include "attachment_fixture.h"

#include "support/finish_task.h"
#include "support/task_result.h"
#include "support/test_ca.h"
#include "utils/async_steps.h"

#include <QDir>
#include <QFile>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace orlumo::test {

QCoro::Task<> RecordingChanges::addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                                           bool triggerProcessing)
{
    calls.push_back({action, std::move(data), recordId, type, triggerProcessing});
    co_return;
}

QCoro::Task<> RecordingChanges::flushQueue()
{
    ++flushes;
    co_return;
}

QCoro::Task<std::optional<QString>> ScriptedUploader::uploadAttachment(QString companyRecordId, QString localFilePath,
                                                                       QString type, QString userId)
{
    // Recorded before the script runs, so the script is handed the stored call and calls also
    // counts uploads that then fail.
    calls.push_back({companyRecordId, localFilePath, type, userId});
    if (answer)
        co_return answer(calls.back());
    co_return QStringLiteral("https://office.example/files/") + QFileInfo(localFilePath).fileName();
}

Home::Home(const QString &folder, std::optional<QString> who) : user(std::move(who))
{
    auto manual = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    clock = manual.get();
    homeClocks().push_back(clock);
    ctx = std::make_unique<AppContext>(Paths(folder), std::move(manual));
    engine = std::make_unique<kovra::KovraImpl>();
    DatabaseNeighbours n;
    n.changeQueue = &changes;
    n.syncSwitch = &sync;
    db = std::make_unique<DatabaseService>(*ctx, *engine, n);
    files = std::make_unique<AttachmentFiles>(*ctx);
    pinning = std::make_unique<CertificatePinningService>(*ctx);
    api = std::make_unique<ApiService>(*ctx, *pinning);
    transfer = std::make_unique<AttachmentSyncService>(*ctx, *api, *pinning, *db, *files);
    useUploader(transfer.get());
}

void Home::useUploader(AttachmentUploader *uploader)
{
    AttachmentQueueNeighbours q;
    // Read at each call, so a test switches users by assigning Home::user, with no new queue.
    q.userId = [this] { return user; };
    q.syncSwitch = &sync;
    q.changeQueue = &changes;
    q.uploader = uploader;
    // The old queue goes before the new one is built, so the two don't exist side by side on one
    // engine; plain assignment would build the new one first.
    queue.reset();
    queue = std::make_unique<AttachmentQueueService>(*ctx, *engine, *db, *files, q);
}

Home::~Home()
{
    // The clock belongs to ctx, which is destroyed after this body, so its pointer leaves the
    // shared list first. The queue then goes before the transfer, database and engine it was
    // given.
    std::erase(homeClocks(), clock);
    queue.reset();
    transfer.reset();
    db.reset();
    engine.reset();
}

void Home::useServer(OfficeServerProcess &server)
{
    ctx->settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
    ctx->settings().setString(ApiService::serverBaseUrlKey, server.officeUrl().toString());
    ctx->settings().setString(ApiService::applicationKeyKey, QString::fromLatin1(server.applicationKey()));
}

void Home::openStore()
{
    bool done = false;
    // The lambda captures nothing and takes its values as parameters: those live in the
    // coroutine's frame, while captures would go with the temporary lambda before a suspended
    // coroutine resumes.
    [](DatabaseService &db, std::optional<QString> u, bool &flag) -> QCoro::Task<> {
        co_await db.initialize(u);
        flag = true;
    }(*db, user, done);
    ASSERT_TRUE(OrlumoTest::waitUntil([&] { return done; }));
}

QString Home::attachedCopy(const QString &rid, const QString &name, const QByteArray &content)
{
    const QString folder = files->companyFolder(rid);
    QDir().mkpath(folder);
    QFile f(folder + u'/' + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return f.fileName();
}

void ServerSuite::SetUpTestSuite()
{
    s_data = new QTemporaryDir;
    s_server = new OfficeServerProcess;
    const TestCa &ca = TestCa::get();
    s_server->start(s_data->path() + "/server", ca.serverCert, ca.serverKey);
}

void ServerSuite::TearDownTestSuite()
{
    // The server goes before the folder it was started in.
    delete s_server;
    delete s_data;
    s_server = nullptr;
    s_data = nullptr;
}

QStringList ServerSuite::logSince(qsizetype from)
{
    return s_server->log().mid(from).split(u'\n', Qt::SkipEmptyParts);
}

void ServerSuite::setUploadMode(Home &home, const char *mode)
{
    const QUrl url = home.api->endpoint(QStringLiteral("stand_in/attachments_control.php"));
    std::optional<HttpReply> reply;
    [](ApiService &api, QUrl u, QString body, std::optional<HttpReply> &out) -> QCoro::Task<> {
        out = co_await api._post(u, body);
    }(*home.api, url, QStringLiteral("{\"mode\":\"%1\"}").arg(QLatin1String(mode)), reply);
    ASSERT_TRUE(OrlumoTest::waitUntil([&] { return reply.has_value(); }));
    ASSERT_EQ(reply->status, 200) << reply->error.toStdString();
}

void QueueTest::SetUp()
{
    OrlumoTest::SetUp();
    office = std::make_unique<Home>(home() + "/office", QStringLiteral("user-1"));
    // Swapped in before initialize(), because useUploader() makes a new queue that hasn't been
    // initialized.
    office->useUploader(&uploader);
    office->openStore();
    finish(office->queue->initialize());
}

void QueueTest::TearDown()
{
    office.reset();
    OrlumoTest::TearDown();
}

void QueueTest::enqueue(const std::shared_ptr<Company> &c)
{
    finish(office->queue->enqueueCompany(c));
}

void finish(QCoro::Task<> task)
{
    const auto result = trackTask(std::move(task));
    // Long work gives the window turns as waits of 0 on its home's clock: they are given here too, or work
    // that takes longer on a busy machine would stop at its first turn.
    ASSERT_TRUE(OrlumoTest::waitUntil(
        [&] {
            if (!result->done)
                giveClocksTheirTurns();
            return result->done;
        },
        20000));
    // Thrown on so that GoogleTest fails the calling test, which needs no check of its own.
    if (!result->error.isEmpty())
        throw std::runtime_error(result->error.toStdString());
}

void startPass(Home &home)
{
    startDetached(home.queue->processQueue(), QStringLiteral("test pass"));
}

void settle(Home &home)
{
    // Scripted uploads do no network work, so moving the clock over each gap is enough; the 200
    // steps bound the loop for a pass that doesn't end.
    for (int i = 0; i < 200 && home.queue->isUploading(); ++i)
        home.clock->advance(AttachmentQueueService::kJobGapMs);
    ASSERT_FALSE(home.queue->isUploading());
}

} // namespace orlumo::test
