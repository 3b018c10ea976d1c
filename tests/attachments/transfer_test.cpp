// Uploading and downloading attachment files against the stand-in office server, and the paths the
// company screens take from an entry.
#include "attachment_fixture.h"
#include "support/record_store.h"
#include "support/run_task.h"
#include "support/task_result.h"
#include "support/test_ca.h"
#include "utils/http_client.h"

#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QRegularExpression>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// A file that is missing or cannot be opened reads as empty, the same as an empty file. Comparing
// the result with non-empty content therefore also proves that the file is there.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The header names the server logged for the request lines containing what.
QStringList headersOf(const QStringList &lines, const QString &what)
{
    // Group 1 is what stands between the brackets of headers=[...], split at commas below. Built
    // once, as the pattern is the same for each call.
    static const QRegularExpression names(QStringLiteral("headers=\\[([^\\]]*)\\]"));
    // The first matching line decides, even if later requests match too. No match gives an empty
    // list, so a check that a header is absent means something only beside a check that the list
    // holds something.
    for (const QString &line : lines) {
        if (line.contains(what))
            return names.match(line).captured(1).split(u',', Qt::SkipEmptyParts);
    }
    return {};
}

// Counts lines, not occurrences: a line that holds the text twice counts once.
qsizetype linesWith(const QStringList &lines, const QString &what)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(what); });
}

TEST(AttachmentPaths, DisplayAndOpenPathsOfAnEntry)
{
    const QString server = QStringLiteral("https://office.example/files/a.png");
    // A filled localPath wins over a server address in path, and an empty localPath counts as
    // none. The network path is filled only when no local one is, while the open path is whichever
    // of the two there is.
    struct Case {
        Value::Map entry;
        QString local, network, open;
    } cases[] = {
        {entry({{"path", "/c/a.png"}}), "/c/a.png", "", "/c/a.png"},
        {entry({{"path", server}, {"localPath", "/d/a.png"}}), "/d/a.png", "", "/d/a.png"},
        {entry({{"path", server}}), "", server, server},
        {entry({{"path", "http://office.example/a.png"}, {"localPath", ""}}), "", "http://office.example/a.png",
         "http://office.example/a.png"},
        // Only the lower-case scheme marks a server copy.
        {entry({{"path", "HTTPS://office.example/a.png"}}), "HTTPS://office.example/a.png", "",
         "HTTPS://office.example/a.png"},
        {entry({{"localPath", "/gone/a.png"}}), "/gone/a.png", "", "/gone/a.png"},
        {entry({}), "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Value(c.entry).toJsonText());
        EXPECT_EQ(AttachmentSyncService::localDisplayPath(c.entry), c.local);
        EXPECT_EQ(AttachmentSyncService::networkDisplayPath(c.entry), c.network);
        EXPECT_EQ(AttachmentSyncService::openPath(c.entry), c.open);
    }
}

TEST(AttachmentPaths, DownloadFolderNamesStayInsideTheCompanyFolder)
{
    // A missing or null name falls back to worker_ and the position, so position 4 gives worker_4.
    // An empty name is kept as an empty folder name, which puts that worker's files straight into
    // the workers folder. Dot names become one underscore, and each separator or colon becomes an
    // underscore of its own.
    struct Case {
        Value::Map worker;
        int position;
        QString folder;
    } cases[] = {
        {entry({{"name", "Ali"}}), 0, "Ali"},     {entry({{"name", ".."}}), 0, "_"},
        {entry({{"name", "."}}), 0, "_"},         {entry({{"name", "a/b\\c:d"}}), 1, "a_b_c_d"},
        {entry({{"iqama", "1"}}), 2, "worker_2"}, {entry({{"name", Value()}}), 4, "worker_4"},
        {entry({{"name", ""}}), 3, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AttachmentSyncService::workerFolder(c.worker, c.position), c.folder) << c.folder.toStdString();
    // A name that is a number is neither turned into text nor replaced by the position: the call
    // throws.
    EXPECT_THROW(AttachmentSyncService::workerFolder(entry({{"name", qint64(7)}}), 0), std::exception);

    // Same name, other address: another file; the extension stays last.
    const QString one = AttachmentSyncService::localFileName("https://s/x/1/scan.pdf");
    const QString two = AttachmentSyncService::localFileName("https://s/x/2/scan.pdf");
    EXPECT_NE(one, two);
    EXPECT_TRUE(one.startsWith("scan_") && one.endsWith(".pdf")) << one.toStdString();
    // The local name depends on the address alone, so a later download can work out the same name
    // and find the file already present.
    EXPECT_EQ(one, AttachmentSyncService::localFileName("https://s/x/1/scan.pdf"));
    EXPECT_FALSE(AttachmentSyncService::localFileName("https://s/a\\..").contains(u'/'));
}

// Gives each test a fresh Home for user-1 with an open store, wired to the suite's server. The
// helpers run a transfer task to its end and return its plain result.
class TransferTest : public ServerSuite {
protected:
    void SetUp() override
    {
        ServerSuite::SetUp();
        office = std::make_unique<Home>(home() + "/office", QStringLiteral("user-1"));
        office->useServer(server());
        office->openStore();
    }
    void TearDown() override
    {
        // The upload mode goes back to store while the home still exists, because the call is made
        // through it.
        setUploadMode(*office, "store");
        office.reset();
        ServerSuite::TearDown();
    }
    // runTask wraps the upload's own optional in another one. Both levels are flattened here, so a
    // task without a result and an upload without an address both come back as nullopt.
    std::optional<QString> upload(const QString &file, const QString &type = "company", const QString &rid = "rec-1")
    {
        return runTask(office->transfer->uploadAttachment(rid, file, type, "user-1")).value_or(std::nullopt);
    }
    bool download(const QString &address, const QString &target)
    {
        return runTask(office->transfer->downloadAttachment(address, target)).value_or(false);
    }

    std::unique_ptr<Home> office;
};

TEST_F(TransferTest, AnUploadSendsItsFourPartsWithTheKeyAloneAndComesBack)
{
    // 9 bytes of heading, 70000 of filling and 7 of ending make 70016, the number the server has
    // to log as bytes below.
    const QByteArray content = "%PDF-1.4\n" + QByteArray(70000, 'x') + "\n%%EOF\n";
    const QString file = office->attachedCopy("rec-1", "1700000000000_scan.pdf", content);
    // The log's length is taken before the upload, so that the checks below see the lines of this
    // request and not those of earlier ones.
    const qsizetype from = server().log().size();
    const auto address = upload(file, "worker");
    ASSERT_TRUE(address.has_value());
    EXPECT_TRUE(address->startsWith(server().officeUrl().toString() + "/orlumo-api/api/attachments/"))
        << address->toStdString();
    EXPECT_TRUE(address->endsWith("/1700000000000_scan.pdf"));

    const QStringList lines = logSince(from);
    EXPECT_EQ(linesWith(lines, QStringLiteral("attachments: upload parts=[user_id,type,company_id,file] "
                                              "file-type=application/octet-stream bytes=%1")
                                   .arg(content.size())),
              1)
        << lines.join('\n').toStdString();
    const QStringList headers = headersOf(lines, "POST /orlumo-api/api/attachments.php action=upload");
    EXPECT_TRUE(headers.contains("X-API-Key")) << headers.join(',').toStdString();
    // Header names are compared without regard to case, as HTTP does, so a differently written
    // name cannot slip past the check.
    for (const char *common : {"Accept", "X-User-Id", "X-User-Email", "X-User-Name", "X-User-Role"})
        EXPECT_FALSE(headers.contains(QLatin1String(common), Qt::CaseInsensitive)) << common;
    EXPECT_FALSE(office->transfer->serverBusyUntil().has_value());

    const QString target = office->ctx->paths().documents() + "/back/scan.pdf";
    ASSERT_TRUE(download(*address, target));
    EXPECT_EQ(readFile(target), content);
}

TEST_F(TransferTest, RefusedAndBusyAnswersGiveNoAddressAndOnlyBusyPauses)
{
    const QString file = office->attachedCopy("rec-1", "1_a.pdf", "a");
    struct Case {
        const char *mode;
        bool pauses;
    } cases[] = {{"refuse", false}, {"busy429", true}, {"busy503", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // A new service for each case, so that a pause set by a busy answer cannot carry over into
        // the next one.
        office->transfer = std::make_unique<AttachmentSyncService>(*office->ctx, *office->api, *office->pinning,
                                                                   *office->db, *office->files);
        setUploadMode(*office, c.mode);
        EXPECT_FALSE(upload(file).has_value());
        // A pause ends 300 seconds after the fixture's clock, for 429 and 503 alike. The exact
        // comparison holds because the test does not advance that clock between the upload and the
        // check.
        if (c.pauses)
            EXPECT_EQ(office->transfer->serverBusyUntil(), office->clock->now().addSecs(300));
        else
            EXPECT_FALSE(office->transfer->serverBusyUntil().has_value());
    }
}

TEST_F(TransferTest, NothingIsSentForAMissingFileOrOneOutsideTheAttachmentFolder)
{
    const QString outside = home() + "/elsewhere.pdf";
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("private");
    f.close();
    const qsizetype from = server().log().size();
    // Each path fails for one reason: the first lies in the company's folder but does not exist,
    // the second exists but lies outside.
    for (const QString &path : {office->files->companyFolder("rec-1") + "/missing.pdf", outside}) {
        EXPECT_FALSE(upload(path).has_value()) << path.toStdString();
    }
    // Looks for any request to the upload script, so an upload that was sent and then refused
    // would fail the test too.
    EXPECT_EQ(linesWith(logSince(from), "attachments.php"), 0);
}

TEST_F(TransferTest, ACompanysCloudFilesLandInItsFoldersAndAreFetchedOnce)
{
    const QString one = *upload(office->attachedCopy("up-1", "scan.pdf", "first"));
    const QString two = *upload(office->attachedCopy("up-2", "scan.pdf", "second"));
    // Both files are called scan.pdf. The folder checks below need two addresses, since the local
    // name is made from the address.
    ASSERT_NE(one, two);
    // A null name leaves the key out altogether, which is the case that leads to worker_2 below;
    // an empty string is stored as it is.
    auto workerOf = [](Value name, const QString &address) {
        Value::Map w = entry({{"iqama", "2"}});
        if (!name.isNull())
            w.insert("name", name);
        w.insert("attachments", Value(Value::List{Value(entry({{"path", address}}))}));
        return w;
    };
    auto c = std::make_shared<Company>();
    c->name = "مؤسسة";
    c->recordId = "rec-9";
    QString caps = one;
    // Replaces the five letters of https, so this address differs from the first in the case of
    // its scheme alone. It must be taken for a local path and get no localPath.
    caps.replace(0, 5, "HTTPS");
    c->companyAttachments = {entry({{"path", one}}), entry({{"path", two}}), entry({{"path", one}}),
                             entry({{"path", caps}}), entry({{"path", "/local/copy.pdf"}})};
    // The last worker has text where a list of attachments belongs. It must be passed over without
    // stopping the download for the others.
    c->workers = {workerOf("..", one), workerOf("a/b\\c:d", one), workerOf(Value(), two), workerOf("", one),
                  entry({{"name", "x"}, {"attachments", "none"}})};
    office->db->addCompany(c);

    const qsizetype from = server().log().size();
    finish(office->transfer->downloadForCompanyRecordId("rec-9"));
    const QString base = office->ctx->paths().documents() + "/orlumo_attachments/rec-9";
    const QString oneName = AttachmentSyncService::localFileName(one);
    const QString twoName = AttachmentSyncService::localFileName(two);
    auto localOf = [](const Value::Map &e) { return e.value("localPath").stringOr(); };
    // Reads the first attachment of a worker, so it is used for the four workers that have a list
    // and not for the fifth.
    auto workerLocal = [&](int w) {
        return localOf(c->workers[std::size_t(w)].value("attachments").toList()[0].toMap());
    };
    // The expected paths follow from the company's record id, the worker's folder name and the
    // local file name. An empty expected path means that the entry must not have been given a
    // localPath.
    struct Case {
        QString local, expected;
        QByteArray content;
    } cases[] = {
        {localOf(c->companyAttachments[0]), base + "/company_attachments/" + oneName, "first"},
        {localOf(c->companyAttachments[1]), base + "/company_attachments/" + twoName, "second"},
        {localOf(c->companyAttachments[2]), base + "/company_attachments/" + oneName, "first"},
        {localOf(c->companyAttachments[3]), "", ""},
        {localOf(c->companyAttachments[4]), "", ""},
        {workerLocal(0), base + "/workers/_/" + oneName, "first"},
        {workerLocal(1), base + "/workers/a_b_c_d/" + oneName, "first"},
        {workerLocal(2), base + "/workers/worker_2/" + twoName, "second"},
        {workerLocal(3), base + "/workers/" + oneName, "first"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(k.local.toStdString(), k.expected.toStdString());
        if (!k.expected.isEmpty())
            EXPECT_EQ(readFile(k.expected), k.content) << k.expected.toStdString();
    }
    // Two requests for the company, as its third entry shares address and folder with the first,
    // and four for the workers, whose folders all differ even where the address is the same: 2 + 4
    // = 6.
    EXPECT_EQ(linesWith(logSince(from), "GET /orlumo-api/api/attachments/"), 6);

    // Present files are never fetched again; the entries stay as they are.
    const MapList before = c->companyAttachments;
    const qsizetype again = server().log().size();
    finish(office->transfer->downloadForCompanyRecordId("rec-9"));
    EXPECT_EQ(linesWith(logSince(again), "GET "), 0);
    // Whole entries are compared, so a second run may not change even the localPath written by the
    // first.
    EXPECT_EQ(c->companyAttachments, before);
}

TEST_F(TransferTest, ChangesMadeWhileFilesArriveAreKept)
{
    const QString address = *upload(office->attachedCopy("up-1", "scan.pdf", "scan"));
    auto c = std::make_shared<Company>();
    c->name = "مؤسسة";
    c->recordId = "rec-7";
    c->companyAttachments = {entry({{"name", "scan"}, {"path", address}})};
    office->db->addCompany(c);

    const auto downloading = trackTask(office->transfer->downloadForCompanyRecordId("rec-7"));
    // The download must still be under way here, or the edit below would not overlap with it and
    // the test would prove nothing.
    ASSERT_FALSE(downloading->done);
    // The user saves the company while the file is on its way: a new attachment goes first.
    const QString added = office->attachedCopy("rec-7", "2_new.pdf", "new");
    c->name = "مؤسسة النور";
    // The entry being downloaded moves from index 0 to index 1. A localPath written back by the
    // old index would land on the new attachment, which the checks at the end rule out.
    c->companyAttachments.insert(c->companyAttachments.begin(), entry({{"name", "new"}, {"path", added}}));
    c->save();
    ASSERT_TRUE(waitUntil([&] { return downloading->done; }));
    EXPECT_TRUE(downloading->error.isEmpty()) << downloading->error.toStdString();

    const auto stored = office->db->findCompanyByRecordId("rec-7");
    EXPECT_EQ(stored->name, "مؤسسة النور");
    ASSERT_EQ(stored->companyAttachments.size(), 2u);
    EXPECT_EQ(stored->companyAttachments[0].value("path").stringOr(), added);
    EXPECT_FALSE(stored->companyAttachments[0].contains("localPath"));
    EXPECT_EQ(readFile(stored->companyAttachments[1].value("localPath").stringOr()), "scan");
}

TEST_F(TransferTest, TheKeyGoesOnlyToTheOfficeServer)
{
    // A second server with the same certificate but a data folder of its own: requests can reach
    // it, yet it does not hold the uploaded file.
    OfficeServerProcess other;
    QTemporaryDir data;
    const TestCa &ca = TestCa::get();
    ASSERT_TRUE(other.start(data.path(), ca.serverCert, ca.serverKey));
    const QString address = *upload(office->attachedCopy("rec-1", "k.pdf", "k"));
    // Swaps the server part and keeps the path, so the host is what differs from an address that
    // does work.
    const QString elsewhere = QString(address).replace(server().officeUrl().toString(), other.officeUrl().toString());
    const QString plain = QString(elsewhere).replace("https://", "http://");
    const QString folder = office->ctx->paths().documents() + "/k";

    // Previews of server copies are fetched the same way.
    AttachmentImageSource previews(*office->transfer);
    EXPECT_EQ(runTask(previews.fetch(QUrl(address))).value_or(QByteArray()), "k");
    // The fallback is a question mark, so a task that ends without a result is not mistaken for
    // one that returns empty bytes.
    EXPECT_EQ(runTask(previews.fetch(QUrl(elsewhere))).value_or(QByteArray("?")), QByteArray());

    EXPECT_FALSE(download(elsewhere, folder + "/1.pdf"));
    const QStringList otherLog = other.log().split('\n');
    // One request from the preview and one from the download: both reached the other server, so
    // the header check below looks at a real request.
    EXPECT_EQ(linesWith(otherLog, "GET /orlumo-api/api/attachments/"), 2);
    const QStringList headers = headersOf(otherLog, "GET /orlumo-api/api/attachments/");
    // Without this, an empty list would let the next check pass.
    EXPECT_FALSE(headers.isEmpty());
    EXPECT_FALSE(headers.contains("X-API-Key", Qt::CaseInsensitive)) << headers.join(',').toStdString();

    // A plain http address elsewhere is not fetched at all; nor is a failed fetch left behind as a file.
    const qsizetype from = other.log().size();
    EXPECT_FALSE(download(plain, folder + "/2.pdf"));
    EXPECT_EQ(other.log().mid(from).count("GET "), 0);
    // The address is on the office server, but no such file was uploaded, so this fetch fails
    // after the request instead of before it.
    EXPECT_FALSE(
        download(server().officeUrl().toString() + "/orlumo-api/api/attachments/x/none.pdf", folder + "/3.pdf"));
    // Covers all three failed downloads. Hidden files are listed too, so a leftover under a dotted
    // name would also show.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(TransferTest, AReplyOverTheSizeLimitIsRefused)
{
    const QString address = *upload(office->attachedCopy("rec-1", "big.pdf", QByteArray(100 * 1024, 'b')));
    QNetworkRequest request{QUrl(address)};
    // The request goes straight to the client here, so the key is set by hand.
    request.setRawHeader("X-API-Key", server().applicationKey());
    std::shared_ptr<HttpClient> client = office->transfer->_getClient();
    struct Case {
        qint64 limit;
        bool arrives;
    } cases[] = {{10 * 1024, false}, {200 * 1024, true}};
    // The body is 102400 bytes: above the first limit of 10240 and below the second of 204800.
    for (const Case &c : cases) {
        const auto reply = runTask(client->sendCapped(45000, c.limit, "GET", request));
        // Going over the limit still yields a reply, one marked as failed, and not a task without
        // a result.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->failed(), !c.arrives) << c.limit;
        // A refused reply has an empty body, not the part that fitted within the limit.
        EXPECT_EQ(reply->body.size(), c.arrives ? 100 * 1024 : 0) << c.limit;
    }
}

} // namespace
