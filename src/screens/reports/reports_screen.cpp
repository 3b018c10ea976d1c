#include "screens/reports/reports_screen.h"

#include "services/app/file_opener.h"
#include "services/reports/report_job.h"
#include "services/reports/report_service.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/paths.h"
#include "utils/private_files.h"
#include "utils/text.h"
#include "widgets/custom_title_bar.h"
#include "widgets/detail_controls.h"
#include "widgets/file_share.h"
#include "widgets/home/home_icons.h"
#include "widgets/icons.h"
#include "widgets/page_column.h"
#include "widgets/page_push.h"
#include "widgets/pdf_printer.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <exception>

namespace orlumo {

namespace {

struct CardInfo {
    const char *key;
    const char *title;
    const char *description;
    HomeIcon icon;
    QColor colour;
};

const CardInfo kCards[] = {
    {"companies", "تقرير المؤسسات والعمال", "كل مؤسسة مع عمالها وأرقام الإقامات وحالات الانتهاء", HomeIcon::Business,
     QColor(0x00, 0x96, 0x88)},
    {"documents", "المستندات المنتهية والقريبة", "كل وثيقة منتهية أو خلال 90 يوماً — مرتبة بالأقرب انتهاءً",
     HomeIcon::Alert, QColor(0xFF, 0x98, 0x00)},
    {"accounts", "تقرير الحسابات اليومية", "الحسابات وعناصرها ووثائقها وحالة الاستحقاق", HomeIcon::Wallet,
     QColor(0x21, 0x96, 0xF3)},
    {"tasks", "تقرير المهام", "كل المهام المعلقة والمكتملة مع تواريخ إنشائها", HomeIcon::TaskCheck,
     QColor(0x9C, 0x27, 0xB0)},
};

const QColor kPdfRed(0xD3, 0x2F, 0x2F);
const QColor kBlueGrey(0x60, 0x7D, 0x8B);
const QColor kExcelGreen(0x1B, 0x5E, 0x20);

void outline(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// A page with a folded corner and a band across it.
void pdfGlyph(QPainter &p, const QColor &c)
{
    outline(p, c);
    drawClosedPath(p, {{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
    gridLine(p, 14, 3, 14, 8);
    gridLine(p, 14, 8, 19, 8);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(3.5, 12, 13, 5.5), 1, 1);
}

void printerGlyph(QPainter &p, const QColor &c)
{
    outline(p, c);
    drawClosedPath(p, {{7, 3}, {17, 3}, {17, 8}, {7, 8}});
    p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
    drawClosedPath(p, {{7, 14}, {17, 14}, {17, 21}, {7, 21}});
}

void tableGlyph(QPainter &p, const QColor &c)
{
    outline(p, c);
    p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
    gridLine(p, 3, 9.5, 21, 9.5);
    gridLine(p, 3, 14.5, 21, 14.5);
    gridLine(p, 10, 4, 10, 20);
}

QIcon glyphIcon(void (*glyph)(QPainter &, const QColor &), const QColor &colour)
{
    return makePaintedIcon([glyph](QPainter &p, const QRectF &rect, const QColor &c,
                                   Qt::LayoutDirection) { paintOnIconGrid(p, rect, [&] { glyph(p, c); }); },
                           colour);
}

// A tinted disc with the report's icon.
class Badge : public QWidget {
public:
    Badge(HomeIcon icon, const QColor &colour, QWidget *parent) : QWidget(parent), _colour(colour)
    {
        setFixedSize(48, 48);
        auto *view = new HomeIconView(icon, 26, colour, this);
        view->move(11, 11);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = _colour;
        fill.setAlpha(36);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
    }

private:
    QColor _colour;
};

// The export under way; one at a time for every reports page of the application.
ReportJobPtr &running()
{
    static ReportJobPtr job;
    return job;
}

// How often an open page looks at the running export's progress.
constexpr int kFollowMs = 100;

// The PDFs made for the save dialog wait in the private temporary folder under this prefix.
const QString kMadePrefix = QStringLiteral("orlumo_report_");

// What a run that ended without cleaning up (a crash, a power cut) left there. Only files a day old
// go: another instance of the application may be sharing one of its own right now.
void removeLeftPdfs(const QString &folder)
{
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const QFileInfoList left = QDir(folder).entryInfoList({kMadePrefix + QStringLiteral("*")}, QDir::Files);
    for (const QFileInfo &file : left)
        if (file.lastModified().toUTC() < dayAgo)
            QFile::remove(file.filePath());
}

} // namespace

const QStringList ReportsScreen::keys{"companies", "documents", "accounts", "tasks"};

ReportJobPtr ReportsScreen::runningJob()
{
    ReportJobPtr &job = running();
    return job && !job->isFinished() ? job : nullptr;
}

// Black at 45 % over the page's list (not its title bar, whose back button stays in reach) with a
// turning ring, how far the export has come and its cancel button; it takes every click meant for the
// list.
class ReportsScreen::Veil : public QWidget {
public:
    explicit Veil(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("reportsBusyVeil"));
        auto *layout = new QVBoxLayout(this);
        layout->addStretch(1);
        auto *ring = new ProgressRing(44, this);
        ring->setColor(Qt::white);
        layout->addWidget(ring, 0, Qt::AlignCenter);
        _text = new QLabel(this);
        _text->setObjectName(QStringLiteral("reportsProgressText"));
        _text->setAlignment(Qt::AlignCenter);
        _text->setStyleSheet(QStringLiteral("color: white;"));
        layout->addWidget(_text, 0, Qt::AlignCenter);
        _bar = new QProgressBar(this);
        _bar->setObjectName(QStringLiteral("reportsProgressBar"));
        _bar->setTextVisible(false);
        _bar->setFixedWidth(240);
        _bar->setAccessibleName(QStringLiteral("تقدم التقرير"));
        layout->addWidget(_bar, 0, Qt::AlignCenter);
        _cancel = new QPushButton(QStringLiteral("إلغاء"), this);
        _cancel->setObjectName(QStringLiteral("reportsCancel"));
        _cancel->setAccessibleName(QStringLiteral("إلغاء التقرير"));
        _cancel->setCursor(Qt::PointingHandCursor);
        layout->addWidget(_cancel, 0, Qt::AlignCenter);
        layout->addStretch(1);
        connect(_cancel, &QPushButton::clicked, this, [this] {
            if (const ReportJobPtr job = ReportsScreen::runningJob())
                job->cancel();
            _cancel->setEnabled(false);
            _text->setText(QStringLiteral("جارٍ الإلغاء…"));
        });
        hide();
    }

    QPushButton *cancelButton() const { return _cancel; }

    void showProgress(const ReportJob &job)
    {
        if (!isVisible())
            _cancel->setEnabled(true);
        if (job.isCancelled())
            return;
        const qint64 total = job.total();
        if (total <= 0) {
            _text->setText(QStringLiteral("جارٍ تجهيز التقرير…"));
            _bar->setRange(0, 0); // turning until the rows are known
            return;
        }
        // The bar counts in thousandths, so a count past an int still fits.
        _bar->setRange(0, 1000);
        _bar->setValue(int(job.done() * 1000 / total));
        _text->setText(QStringLiteral("%1 من %2").arg(job.done()).arg(total));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 115));
    }

private:
    QLabel *_text = nullptr;
    QProgressBar *_bar = nullptr;
    QPushButton *_cancel = nullptr;
};

ReportsScreen::ReportsScreen(const ReportService *reports, QWidget *parent)
    : QWidget(parent), _reports(reports ? reports : &ReportService::instance())
{
    setObjectName(QStringLiteral("reportsScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _titleBar = new CustomTitleBar(
        QStringLiteral("التقارير"), true, {}, [this] { closePage(this); }, this);
    page->addWidget(_titleBar);

    QScrollArea *scroll = nullptr;
    QVBoxLayout *v = addPageColumn(this, page, QMargins(16, 16, 16, 16), 12, 720, &scroll);
    scroll->setObjectName(QStringLiteral("reportsList"));
    QWidget *column = v->parentWidget();

    auto *hint = new SurfaceCard(column);
    hint->setObjectName(QStringLiteral("reportsHint"));
    auto *hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(12, 10, 12, 10);
    hintRow->setSpacing(10);
    hintRow->addWidget(new IconView(Icon::Info, 22, QColor(0x21, 0x96, 0xF3), hint), 0, Qt::AlignTop);
    auto *hintText = new TextLabel(
        QStringLiteral("اختر نوع التقرير ثم الصيغة: PDF للمشاركة والطباعة، أو Excel للفرز والتحليل"), hint);
    hintText->setWordWrap(true);
    hintRow->addWidget(hintText, 1);
    v->addWidget(hint);

    for (const CardInfo &info : kCards) {
        const QString key = QString::fromLatin1(info.key);
        auto *card = new SurfaceCard(column);
        card->setObjectName(QStringLiteral("reportCard_") + key);
        auto *body = new QVBoxLayout(card);
        body->setContentsMargins(14, 14, 14, 14);
        body->setSpacing(12);
        auto *head = new QHBoxLayout;
        head->setSpacing(12);
        head->addWidget(new Badge(info.icon, info.colour, card), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *title = new TextLabel(QString::fromUtf8(info.title), card);
        title->setObjectName(QStringLiteral("reportTitle_") + key);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto *description = new TextLabel(QString::fromUtf8(info.description), card);
        description->setWordWrap(true);
        description->setStyleSheet(QStringLiteral("color: palette(mid);"));
        texts->addWidget(title);
        texts->addWidget(description);
        head->addLayout(texts, 1);
        body->addLayout(head);

        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        auto *share = new IconTextButton(QStringLiteral("reportPdf_") + key, glyphIcon(&pdfGlyph, kPdfRed), kPdfRed,
                                         IconTextButton::Style::Outlined, card);
        share->setText(QStringLiteral("PDF مشاركة"));
        auto *print = new IconTextButton(QStringLiteral("reportPrint_") + key, glyphIcon(&printerGlyph, kBlueGrey),
                                         kBlueGrey, IconTextButton::Style::Outlined, card);
        print->setText(QStringLiteral("طباعة"));
        auto *excel = new IconTextButton(QStringLiteral("reportExcel_") + key, glyphIcon(&tableGlyph, kExcelGreen),
                                         kExcelGreen, IconTextButton::Style::Outlined, card);
        excel->setText(QStringLiteral("Excel"));
        // The tonal button: a light fill of its colour instead of an outline.
        excel->setStyleSheet(QStringLiteral("QPushButton { background: #C8E6C9; border: none; border-radius: 8px;"
                                            " padding: 0; min-height: 38px; max-height: 38px; }"
                                            "QPushButton:hover { background: #A5D6A7; }"));
        for (IconTextButton *b : {share, print, excel}) {
            b->setAccessibleName(b->text());
            actions->addWidget(b, 1);
            _buttons.append(b);
        }
        connect(share, &QPushButton::clicked, this, [this, key] { exportPdf(key); });
        connect(print, &QPushButton::clicked, this, [this, key] { printPdf(key); });
        connect(excel, &QPushButton::clicked, this, [this, key] { exportExcel(key); });
        body->addLayout(actions);
        v->addWidget(card);
    }
    v->addStretch(1);

    _veil = new Veil(this);
    _follow = new QTimer(this);
    _follow->setInterval(kFollowMs);
    connect(_follow, &QTimer::timeout, this, &ReportsScreen::follow);
    // An export started from a page left earlier is still followed here.
    follow();
}

ReportsScreen::~ReportsScreen() = default;

void ReportsScreen::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

void ReportsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _veil->setGeometry(rect().adjusted(0, _titleBar->geometry().bottom() + 1, 0, 0));
}

void ReportsScreen::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    for (QPushButton *b : std::as_const(_buttons))
        b->setEnabled(!busy);
    _veil->setGeometry(rect().adjusted(0, _titleBar->geometry().bottom() + 1, 0, 0));
    _veil->setVisible(busy);
    if (busy) {
        _veil->raise();
        _veil->cancelButton()->setFocus();
        _follow->start();
    } else {
        _follow->stop();
    }
    emit busyChanged(busy);
}

void ReportsScreen::follow()
{
    const ReportJobPtr job = runningJob();
    setBusy(job != nullptr);
    if (job)
        _veil->showProgress(*job);
}

void ReportsScreen::runExclusive(const QString &key, const QString &failurePrefix, Work work)
{
    if (runningJob())
        return;
    const ReportJobPtr job = ReportJob::create();
    running() = job;
    follow();
    auto run = [](Place place, const ReportService *reports, QString key, QString prefix, Work work,
                  ReportJobPtr job) -> QCoro::Task<> {
        QString error;
        bool cancelled = false;
        try {
            QCoro::Task<QString> doing = work(place, reports, key, job);
            error = co_await std::move(doing);
        } catch (const FileWriteError &e) {
            error = e.failure().message() + u'\n' + e.failure().detail();
        } catch (const ReportCancelled &) {
            cancelled = true;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        job->finish();
        if (running() == job)
            running().reset();
        // Said where the person is now: on the page, or in the window they went on to.
        if (QWidget *where = place.widget()) {
            if (cancelled)
                showSnackMessage(where, QStringLiteral("تم إلغاء التقرير"));
            else if (!error.isEmpty())
                showSnackMessage(where, prefix + error, true);
        }
        if (place.page)
            place.page->follow();
    };
    startDetached(run(Place{this, window()}, _reports, key, failurePrefix, std::move(work), job),
                  QStringLiteral("report ") + key);
}

void ReportsScreen::exportPdf(const QString &key)
{
    runExclusive(key, QStringLiteral("تعذر إنشاء PDF: "),
                 [](Place place, const ReportService *reports, QString key, ReportJobPtr job) -> QCoro::Task<QString> {
                     // The pages go to a private temporary file as they are laid out, and the save dialog
                     // copies that file where the person chooses: a large report is never held whole.
                     const QString folder = AppContext::current().paths().temporary();
                     if (!makeMissingFoldersPrivate(folder))
                         co_return QStringLiteral("the temporary folder %1 cannot be made").arg(folder);
                     removeLeftPdfs(folder);
                     const QString made = QDir(folder).filePath(
                         kMadePrefix +
                         QStringLiteral("%1_%2.pdf").arg(key, QUuid::createUuid().toString(QUuid::Id128)));
                     const auto removeMade = qScopeGuard([made] { QFile::remove(made); });
                     QCoro::Task<> building = reports->writePdf(isArabic(), key, made, job);
                     co_await std::move(building);
                     job->throwIfCancelled(); // a cancel that came as the last page was written
                     QWidget *anchor = place.widget();
                     if (!anchor)
                         co_return QString();
                     CallbackAwaiter<FileSharer::Result> sharing{[&](FileSharer::Done done) {
                         FileSharer::instance().shareFile(anchor, made, QStringLiteral("orlumo_%1.pdf").arg(key),
                                                          std::move(done));
                     }};
                     const FileSharer::Result result = co_await sharing;
                     co_return result.outcome == FileSharer::Outcome::Failed ? result.error : QString();
                 });
}

void ReportsScreen::printPdf(const QString &key)
{
    runExclusive(key, QStringLiteral("تعذرت الطباعة: "),
                 [](Place place, const ReportService *reports, QString key, ReportJobPtr job) -> QCoro::Task<QString> {
                     QCoro::Task<QByteArray> building = reports->buildPdf(isArabic(), key, job);
                     const QByteArray pdf = co_await std::move(building);
                     job->throwIfCancelled();
                     QWidget *anchor = place.widget();
                     if (!anchor)
                         co_return QString();
                     // The job is listed in the print queue under the name the share gives the file.
                     QFuture<PdfPrinter::Result> printing =
                         PdfPrinter::print(anchor, pdf, QStringLiteral("orlumo_%1.pdf").arg(key));
                     const PdfPrinter::Result result = co_await printing;
                     co_return result.outcome == PdfPrinter::Outcome::Failed ? result.error : QString();
                 });
}

void ReportsScreen::exportExcel(const QString &key)
{
    runExclusive(key, QStringLiteral("تعذر تصدير Excel: "),
                 [](Place place, const ReportService *reports, QString key, ReportJobPtr job) -> QCoro::Task<QString> {
                     QCoro::Task<QString> saving = reports->saveXlsxToFile(key, job);
                     const QString path = co_await std::move(saving);
                     if (QWidget *where = place.widget()) // the path reads left to right
                         showSnackMessage(where, QStringLiteral("تم الحفظ: ") + leftToRight(path));
                     FileOpener::instance().openUrl(QUrl::fromLocalFile(path));
                     co_return QString();
                 });
}

} // namespace orlumo
