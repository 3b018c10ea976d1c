// The report files: the spreadsheet and the PDF of ReportService's rows.
#include "formats/report_pdf.h"
#include "formats/report_xlsx.h"
#include "services/reports/report_service.h"
#include "utils/app_context.h"
#include "utils/clock.h"
#include "utils/heap_steps.h"
#include "utils/paths.h"
#include "utils/private_files.h"
#include "utils/record_dates.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QtConcurrent>

#include <array>
#include <memory>
#include <stdexcept>

namespace orlumo {

namespace {

struct PdfLayout {
    const char *key;
    const char *title;
    const char *totalLabel;
    // Columns from the left edge: header text and row key.
    std::vector<std::pair<const char *, const char *>> columns;
};

const std::array<PdfLayout, 4> &pdfLayouts()
{
    static const std::array<PdfLayout, 4> layouts{{
        {"companies",
         "تقرير المؤسسات والعمال",
         "إجمالي السجلات: ",
         {{"الحالة", "status"},
          {"انتهاء الإقامة", "expiry"},
          {"الجوال", "phone"},
          {"الإقامة", "iqama"},
          {"العامل", "worker"},
          {"المؤسسة", "company"}}},
        {"documents",
         "تقرير المستندات المنتهية والقريبة",
         "إجمالي الوثائق: ",
         {{"الحالة", "status"},
          {"الأيام", "days"},
          {"الانتهاء", "expiry"},
          {"الرقم", "number"},
          {"الوثيقة", "document"},
          {"العامل", "worker"},
          {"المؤسسة/الحساب", "company"}}},
        {"accounts",
         "تقرير الحسابات اليومية",
         "إجمالي الحسابات: ",
         {{"منتهية قريباً", "soon"},
          {"منتهية", "expired"},
          {"وثائق", "docs"},
          {"عناصر", "items"},
          {"الاستحقاق", "dueDate"},
          {"الحساب", "name"}}},
        {"tasks",
         "تقرير المهام",
         "إجمالي المهام: ",
         {{"الإنشاء", "created"}, {"الحالة", "status"}, {"المهمة", "content"}}},
    }};
    return layouts;
}

const PdfLayout &pdfLayout(const QString &key)
{
    for (const PdfLayout &layout : pdfLayouts())
        if (key == QLatin1String(layout.key))
            return layout;
    throw std::invalid_argument("unknown report: " + key.toStdString());
}

QDateTime localNow()
{
    return AppContext::current().clock().now().toLocalTime();
}

struct Built {
    QByteArray bytes;
    QString error;
    bool cancelled = false;
};

QByteArray takeBytes(const Built &built)
{
    if (built.cancelled)
        throw ReportCancelled();
    if (!built.error.isEmpty())
        throw std::runtime_error(built.error.toStdString());
    return built.bytes;
}

// A large report leaves its memory free in the pool thread's own heap, which the allocator would keep
// for that thread alone; each report on another thread would hold as much again. It is given back.
void afterLargeWork()
{
    giveBackFreeMemory();
}

} // namespace

QString ReportService::xlsxFileName(const QString &key, const QDateTime &localTime)
{
    // The time is padded: unpadded, 01:15 and 11:05 would name the same file.
    return QStringLiteral("orlumo_%1_%2.xlsx").arg(key, localTime.toString(QStringLiteral("yyyyMMdd_HHmm")));
}

QCoro::Task<QByteArray> ReportService::buildXlsx(QString key, ReportJobPtr job) const
{
    // Only the copying of the records happens here; the rows and the workbook are made on the pool.
    auto recs = std::make_shared<const ReportRecords>(records(key, true));
    QFuture<Built> writing = QtConcurrent::run(&workPool(), [recs, key, job]() mutable {
        Built built;
        try {
            std::optional<ReportSheet> data = sheetOf(key, *recs);
            recs.reset();
            if (job) {
                job->throwIfCancelled();
                job->setTotal(data->rows.size());
            }
            const SheetRowsWritten onRows = [job](qint64 rows) {
                if (job)
                    job->setDone(rows);
                return !(job && job->isCancelled());
            };
            built.bytes = reportWorkbook(ReportWorkbookSheet{data->headers, data->rows, data->kinds}, onRows);
        } catch (const std::exception &e) {
            built.error = QString::fromUtf8(e.what());
        }
        built.cancelled = job && job->isCancelled();
        recs.reset();
        afterLargeWork();
        return built;
    });
    recs.reset(); // the copies are freed on the pool, with the job
    const Built built = co_await writing;
    co_return takeBytes(built);
}

QCoro::Task<QString> ReportService::saveXlsxToFile(QString key, ReportJobPtr job) const
{
    const QString folder = AppContext::current().paths().documents();
    const QString path = QDir(folder).filePath(xlsxFileName(key, localNow()));
    QCoro::Task<QByteArray> building = buildXlsx(key, job);
    const QByteArray bytes = co_await std::move(building);
    if (job)
        job->throwIfCancelled();
    if (!makeMissingFoldersPrivate(folder))
        throw std::runtime_error(QStringLiteral("the documents folder %1 cannot be made").arg(folder).toStdString());
    // Whole or not at all; an earlier file of the name stays as it was when the disk refuses (FileWriteError).
    replaceFile(path, bytes, kUsualFileRights);
    co_return path;
}

PdfDocument ReportService::pdfDocument(bool rightToLeft, const QString &key) const
{
    return pdfDocumentOf(rightToLeft, key, records(key, false), scope());
}

PdfDocument ReportService::pdfDocumentOf(bool rightToLeft, const QString &key, const ReportRecords &records,
                                         const QString &scope, ReportJob *job)
{
    const PdfLayout &layout = pdfLayout(key);
    ReportPdfContent content;
    content.title = QString::fromUtf8(layout.title);
    content.scope = scope;
    content.createdText = fmtDate(records.now);
    if (key == QLatin1String("documents"))
        content.note = QStringLiteral("كل وثيقة منتهية أو خلال 90 يوماً القادمة");
    content.totalLabel = QString::fromUtf8(layout.totalLabel);
    content.rightToLeft = rightToLeft;
    for (const auto &[header, column] : layout.columns)
        content.headers.append(QString::fromUtf8(header));

    QList<ReportRow> rows = rowsOf(key, records).value_or(QList<ReportRow>());
    if (job) {
        job->throwIfCancelled();
        job->setTotal(rows.size());
    }
    content.rows.reserve(rows.size());
    content.highlighted.reserve(rows.size());
    // Each row is let go as soon as it is turned into cells: a large report's rows are never held twice.
    while (!rows.isEmpty()) {
        const ReportRow row = rows.takeFirst();
        QStringList cells;
        for (const auto &[header, column] : layout.columns)
            cells.append(row.value(QString::fromUtf8(column)));
        content.rows.append(cells);
        bool highlighted = false;
        if (key == QLatin1String("companies")) {
            highlighted = row.value(QStringLiteral("status")) == QStringLiteral("منتهية");
        } else if (key == QLatin1String("documents")) {
            // Days that do not read as a number count as far off.
            bool ok = false;
            const qint64 days = row.value(QStringLiteral("days")).toLongLong(&ok);
            highlighted = (ok ? days : 99) <= 0;
        }
        content.highlighted.append(highlighted);
    }
    return reportPdfDocument(content);
}

namespace {

// Follows a render for its job: rows laid out, and a stop once cancelled.
PdfRenderWatch watchFor(const ReportJobPtr &job)
{
    if (!job)
        return {};
    return {[job](qint64 rows) { job->setDone(rows); }, [job] { return job->isCancelled(); }};
}

// Lays the report out on the pool and hands the document to render, which records what it made in built;
// the records go once laid out, and the memory the work took is given back.
template <typename Render>
QFuture<Built> renderOnPool(std::shared_ptr<const ReportRecords> recs, QString key, bool rightToLeft, QString scopeText,
                            ReportJobPtr job, Render render)
{
    return QtConcurrent::run(&workPool(), [recs = std::move(recs), key, rightToLeft, scopeText, job, render]() mutable {
        Built built;
        try {
            const PdfDocument doc = ReportService::pdfDocumentOf(rightToLeft, key, *recs, scopeText, job.get());
            recs.reset();
            render(doc, built);
        } catch (const std::exception &e) {
            built.error = QString::fromUtf8(e.what());
        }
        built.cancelled = job && job->isCancelled();
        recs.reset();
        afterLargeWork();
        return built;
    });
}

} // namespace

QCoro::Task<QByteArray> ReportService::buildPdf(bool rightToLeft, QString key, ReportJobPtr job) const
{
    pdfLayout(key); // an unknown key fails here, before any work
    // The records are copied and the scope read here; the rows, the layout and the writing happen on the pool.
    QFuture<Built> rendering = renderOnPool(std::make_shared<const ReportRecords>(records(key, true)), key, rightToLeft,
                                            scope(), job, [job](const PdfDocument &doc, Built &built) {
                                                const PdfOutput out = doc.render(watchFor(job));
                                                built.bytes = out.pdf;
                                                built.error = out.error;
                                            });
    const Built built = co_await rendering;
    co_return takeBytes(built);
}

QCoro::Task<> ReportService::writePdf(bool rightToLeft, QString key, QString path, ReportJobPtr job) const
{
    pdfLayout(key);
    QFuture<Built> rendering =
        renderOnPool(std::make_shared<const ReportRecords>(records(key, true)), key, rightToLeft, scope(), job,
                     [job, path](const PdfDocument &doc, Built &built) {
                         // Pages go to a temporary file beside path as they are laid out; path is replaced
                         // only by a whole document, and the temporary goes with the file object otherwise.
                         ReplacingFile file(path, kUsualFileRights);
                         if (!file.open())
                             throw FileWriteError(file.failure());
                         const PdfOutput out = doc.renderWith(
                             [&file](const char *data, qint64 size) { return file.write(data, size); }, watchFor(job));
                         built.error = out.error;
                         if (!out.ok()) {
                             // A full disk says so in the person's words rather than as the drawing's failure.
                             if (!out.cancelled && !file.errorString().isEmpty())
                                 built.error = file.failure().message() + u'\n' + file.failure().detail();
                             file.cancel();
                         } else if (!file.commit()) {
                             built.error = file.failure().message() + u'\n' + file.failure().detail();
                         }
                     });
    const Built built = co_await rendering;
    takeBytes(built);
}

} // namespace orlumo
