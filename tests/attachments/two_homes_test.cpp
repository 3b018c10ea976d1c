// Two installations of one office against the stand-in server: a PDF attached in one reaches the
// server through the upload queue, is fetched by the other into its download folder and opens from
// the company details page there.
#include "attachment_fixture.h"
#include "screens/companies/company_details_page.h"
#include "services/app/file_opener.h"
#include "support/run_task.h"
#include "widgets/attachments/attachment_tile.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

using namespace orlumo;
using namespace orlumo::test;

namespace {

class RecordingOpener : public FileOpener {
public:
    std::vector<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened.push_back(url);
        return true;
    }
    void copyText(const QString &) override {}
};

QString sha256sum(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("sha256sum"), {path});
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLatin1(p.readAllStandardOutput()).section(u' ', 0, 0);
}

class TwoHomesTest : public ServerSuite {};

TEST_F(TwoHomesTest, APdfAttachedInOneHomeIsDownloadedAndOpenedInTheOther)
{
    Home a(home() + "/a", QStringLiteral("owner-1"));
    Home b(home() + "/b", QStringLiteral("owner-1"));
    for (Home *h : {&a, &b}) {
        h->useServer(server());
        h->openStore();
    }
    DatabaseNeighbours uploads;
    uploads.attachmentUploads = a.queue.get();
    a.db->setNeighbours(uploads);
    finish(a.queue->initialize());

    // The picked file, copied into the company's folder as the editor does.
    const QString picked = home() + "/picked/report.pdf";
    QDir().mkpath(home() + "/picked");
    QByteArray pdf = "%PDF-1.4\n";
    for (int i = 0; i < 40000; ++i)
        pdf += char(QRandomGenerator::global()->bounded(256));
    pdf += "\n%%EOF\n";
    QFile out(picked);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf);
    out.close();

    auto company = std::make_shared<Company>();
    company->name = "مؤسسة النور";
    a.db->addCompany(company);
    const QString rid = company->recordId;
    const auto copied = runTask(a.files->copyInto(a.files->companyFolder(a.files->companyKey(rid)), {picked}));
    ASSERT_TRUE(copied.has_value());
    company->companyAttachments = *copied;
    a.changes.calls.clear();
    a.db->updateCompany(company); // queues the company and its attachment upload

    ASSERT_TRUE(waitUntil(
        [&] {
            return AttachmentSyncService::isCloudAttachment(company->companyAttachments[0].value("path").stringOr());
        },
        20000));
    a.clock->advance(AttachmentQueueService::kJobGapMs);
    ASSERT_FALSE(a.queue->isUploading());
    ASSERT_FALSE(a.changes.calls.empty());
    EXPECT_EQ(a.changes.calls.back().action, "update");
    EXPECT_EQ(a.changes.flushes, 2) << "one as the file was written back, one at the end of the pass";

    // The other home gets the company as a pull writes it, then its files.
    b.db->upsertCompanyFromSync(Company::fromMap(a.changes.calls.back().data));
    finish(b.transfer->downloadForCompanyRecordId(rid));
    const auto there = b.db->findCompanyByRecordId(rid);
    ASSERT_TRUE(there);
    const QString local = there->companyAttachments[0].value("localPath").stringOr();
    EXPECT_TRUE(local.startsWith(b.ctx->paths().documents() + "/orlumo_attachments/" + rid + "/company_attachments/"))
        << local.toStdString();
    EXPECT_TRUE(local.endsWith(".pdf"));
    const QString sum = sha256sum(picked);
    ASSERT_FALSE(sum.isEmpty());
    EXPECT_EQ(sha256sum(local), sum);

    // Its details page opens the downloaded copy.
    RecordingOpener opener;
    FileOpener::setInstance(&opener);
    AttachmentFiles::setInstance(b.files.get());
    {
        QWidget window;
        auto *page = new CompanyDetailsPage(*b.db, there, 0, &window);
        window.resize(800, 600);
        window.show();
        QList<AttachmentTile *> tiles = page->findChildren<AttachmentTile *>();
        ASSERT_EQ(tiles.size(), 1);
        emit tiles[0]->clicked();
        QCoreApplication::processEvents();
        ASSERT_EQ(opener.opened.size(), 1u);
        EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(QFileInfo(local).canonicalFilePath()));
    }
    AttachmentFiles::setInstance(nullptr);
    FileOpener::setInstance(nullptr);
}

} // namespace
