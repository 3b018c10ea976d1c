#include "../pdf/pdf_tools.h"
#include "report_fixture.h"

#include "services/reports/report_job.h"
#include "support/run_task.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// How a report's work ended: done, cancelled, or failed with a text.
struct Ended {
    bool done = false;
    bool cancelled = false;
    QString error;
};

QCoro::Task<Ended> settle(QCoro::Task<> work)
{
    Ended out;
    try {
        co_await std::move(work);
        out.done = true;
    } catch (const ReportCancelled &) {
        out.cancelled = true;
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

// The long files a person follows on the reports page, each into a folder of its own.
enum class Made { PdfFile, Spreadsheet };

class ReportProgressTest : public ReportTest {
protected:
    // 20 companies of 12 workers: 240 rows, laid out over several pages and chunks.
    void addOffice()
    {
        for (int c = 0; c < 20; ++c) {
            MapList workers;
            for (int w = 0; w < 12; ++w)
                workers.push_back(
                    kovra::Value::Map{{"name", QStringLiteral("عامل %1").arg(c * 12 + w)},
                                      {"iqama", QStringLiteral("24%1").arg(c * 12 + w, 8, 10, QLatin1Char('0'))},
                                      {"phone", QStringLiteral("05%1").arg(c * 12 + w, 8, 10, QLatin1Char('0'))},
                                      {"expiry", isoAfterDays(w * 40 - 200)}});
            addCompany(QStringLiteral("مؤسسة %1").arg(c), std::move(workers));
        }
    }

    Ended make(Made made, const QString &folder, const ReportJobPtr &job)
    {
        auto work = [](const ReportService *reports, Made made, QString folder, ReportJobPtr job) -> QCoro::Task<> {
            if (made == Made::PdfFile) {
                co_await reports->writePdf(true, QStringLiteral("companies"),
                                           QDir(folder).filePath(QStringLiteral("companies.pdf")), job);
            } else {
                QCoro::Task<QString> saving = reports->saveXlsxToFile(QStringLiteral("companies"), job);
                co_await std::move(saving);
            }
        };
        return runTask(settle(work(reports.get(), made, folder, job)), 120000).value_or(Ended{});
    }

    // Where each kind of file lands.
    QString folderOf(Made made, const QTemporaryDir &dir) const
    {
        return made == Made::PdfFile ? dir.path() : paths().documents();
    }
};

const Made kMade[] = {Made::PdfFile, Made::Spreadsheet};

// Followed to its end, a report's progress counts every one of its rows.
TEST_F(ReportProgressTest, ProgressReachesEveryRow)
{
    addOffice();
    for (const Made made : kMade) {
        SCOPED_TRACE(int(made));
        QTemporaryDir dir;
        const ReportJobPtr job = ReportJob::create();
        const Ended ended = make(made, folderOf(made, dir), job);
        ASSERT_TRUE(ended.done) << ended.error.toStdString();
        EXPECT_EQ(job->total(), 240);
        EXPECT_EQ(job->done(), 240);
    }
}

// A cancelled report says so and leaves nothing: no file, and no temporary beside where it would be.
TEST_F(ReportProgressTest, CancelLeavesNoFileAndNoTemporary)
{
    addOffice();
    for (const Made made : kMade) {
        SCOPED_TRACE(int(made));
        QTemporaryDir dir;
        const ReportJobPtr job = ReportJob::create();
        job->cancel();
        const Ended ended = make(made, folderOf(made, dir), job);
        EXPECT_TRUE(ended.cancelled) << ended.error.toStdString();
        const QStringList left = QDir(folderOf(made, dir)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }
}

// The rows laid out on several threads come back in the report's order, each once, the Arabic names
// readable as text and the font embedded once.
TEST_F(ReportProgressTest, PdfRowsComeInTheReportsOrder)
{
    addOffice();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("companies.pdf"));
    const Ended ended = make(Made::PdfFile, dir.path(), ReportJob::create());
    ASSERT_TRUE(ended.done) << ended.error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PdfProbe probe(file.readAll());
    ASSERT_GE(probe.pages(), 3);

    // Each row's iqama, in the order of the rows, page after page.
    QStringList iqamas;
    static const QRegularExpression iqama(QStringLiteral("24\\d{8}"));
    for (int page = 1; page <= probe.pages(); ++page)
        for (auto it = iqama.globalMatch(probe.text(page)); it.hasNext();)
            iqamas << it.next().captured();
    QStringList expected;
    for (int i = 0; i < 240; ++i)
        expected << QStringLiteral("24%1").arg(i, 8, 10, QLatin1Char('0'));
    EXPECT_EQ(iqamas, expected);

    const QString text = squeezed(probe.text());
    for (const char *name : {"عامل", "مؤسسة"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
    // Cairo embeds a face as one subset for Latin letters and one for the rest, never one per thread.
    EXPECT_LE(probe.fonts().count(QStringLiteral("Amiri-Regular")), 2) << probe.fonts().toStdString();
    EXPECT_GE(probe.fonts().count(QStringLiteral("Amiri-Regular")), 1) << probe.fonts().toStdString();
}

} // namespace
