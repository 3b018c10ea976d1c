/*
 * Exercises the printing path of PdfPrinter from both ends: the file name cleaning it relies on,
 * and what arrives at a file, a QPrinter, a queue or the real print dialog. PDF bytes built by the
 * helper functions go in, and the output is either compared byte for byte or handed to PdfProbe
 * and runTool, which inspect it with external PDF tools. Whether a PrintCapture is alive decides
 * the route of print: with one the future comes back finished, without one a dialog has to be
 * answered first. The queue set through setQueue is shared state, so the queue test puts the
 * earlier one back.
 */
#include "pdf_tools.h"

#include "formats/pdf_document.h"
#include "formats/report_pdf.h"
#include "support/fixture.h"
#include "support/print_capture.h"
#include "utils/file_names.h"
#include "widgets/pdf_printer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

namespace orlumo::test {
namespace {

// The spacer as tall as an A4 page cannot share a page with the first text, so the second text
// lands on page two. The count is checked here because the page range cases depend on exactly two
// pages.
QByteArray twoPages()
{
    PdfDocument doc(Qt::RightToLeft);
    doc << PdfBlock::text(QStringLiteral("الصفحة الأولى"), {20, true, Qt::black}, PdfAlign::Centre)
        << PdfBlock::space(PdfDocument::kA4Height) << PdfBlock::text(QStringLiteral("الصفحة الثانية"));
    const PdfOutput out = doc.render();
    EXPECT_EQ(out.pageCount, 2);
    return out.pdf;
}

TEST(FileNames, TypedNamesLoseSeparatorsAndControlCharactersOnly)
{
    // Each separator or control character becomes one underscore, so nothing is dropped or merged:
    // "a\nb\tc\rd" gives "a_b_c_d". Dots inside a longer name stay, as "../../etc" turns into
    // ".._.._etc", while a name that is only "." or "..", or is empty, becomes "_". The fromUtf16
    // case passes its length of 10 because the embedded NUL would otherwise end the string after
    // "x".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Account_Ahmad_5_3_2025.pdf"), QStringLiteral("Account_Ahmad_5_3_2025.pdf")},
        {QStringLiteral("حساب_مؤسسة النور _5_3_2025.pdf"), QStringLiteral("حساب_مؤسسة النور _5_3_2025.pdf")},
        {QStringLiteral("Account_../../etc/passwd_1_1_2025.pdf"),
         QStringLiteral("Account_.._.._etc_passwd_1_1_2025.pdf")},
        {QStringLiteral("Account_a\\b_1_1_2025.pdf"), QStringLiteral("Account_a_b_1_1_2025.pdf")},
        {QStringLiteral("Account_a\nb\tc\rd_1.pdf"), QStringLiteral("Account_a_b_c_d_1.pdf")},
        {QString::fromUtf16(u"x\u0000y\u007Fz\u0085.pdf", 10), QStringLiteral("x_y_z_.pdf")},
        {QStringLiteral("Account__5_3_2025.pdf"), QStringLiteral("Account__5_3_2025.pdf")},
        {QStringLiteral(".."), QStringLiteral("_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QString(), QStringLiteral("_")},
    };
    for (const auto &[typed, safe] : cases)
        EXPECT_EQ(sanitizeFileName(typed), safe) << typed.toStdString();
}

// Supplies the dialog lookup for the tests that go through the real print dialog.
class PdfPrinterTest : public OrlumoTest {
protected:
    static QPrintDialog *shownDialog()
    {
        // The lambda writes through this variable, and each cast in the loop overwrites it. When
        // the wait gives up, it may hold null or a dialog that is not visible, hence the second
        // check before returning.
        QPrintDialog *dialog = nullptr;
        waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if ((dialog = qobject_cast<QPrintDialog *>(w)) && dialog->isVisible())
                    return true;
            return false;
        });
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
};

TEST_F(PdfPrinterTest, InTestsTheDocumentGoesToAFileUnderItsSafeName)
{
    const QByteArray pdf = twoPages();
    // Has to exist before print is called, since it is what diverts the document into this
    // directory instead of opening a dialog.
    PrintCapture capture(home() + QStringLiteral("/printed"));
    const QFuture<PdfPrinter::Result> f =
        PdfPrinter::print(nullptr, pdf, QStringLiteral("Account_Ali/Omar\n_5_3_2025.pdf"));
    // QFuture::result() blocks until a result is there, so the finished state is asserted first to
    // make the test fail rather than hang.
    ASSERT_TRUE(f.isFinished());
    EXPECT_EQ(f.result().outcome, PdfPrinter::Outcome::Printed);
    // The slash and the newline each turn into an underscore, and the newline's one stands next to
    // the underscore already in the name, which explains the double "__" before the 5.
    ASSERT_EQ(capture.files(), QStringList{home() + QStringLiteral("/printed/Account_Ali_Omar__5_3_2025.pdf")});
    QFile file(capture.last());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pdf);
}

TEST_F(PdfPrinterTest, PagesAreDrawnOntoThePrinterFittedToTheChosenRange)
{
    const QByteArray pdf = twoPages();
    struct Case {
        int from, to, pages;
    };
    // The cases are first page, last page and expected page count. {0, 0} prints the whole
    // document, {2, 2} a single page, and {1, 5} runs past the end of a two-page document and is
    // cut to the 2 pages that exist.
    for (const Case c : {Case{0, 0, 2}, Case{2, 2, 1}, Case{1, 5, 2}}) {
        const QString path = home() + QStringLiteral("/printer-%1-%2.pdf").arg(c.from).arg(c.to);
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        // A zero start leaves the printer's own default in place, which is to print all pages.
        if (c.from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(c.from, c.to);
        }
        // paintPages reports by its returned text: empty when it worked, a reason when it did not.
        // The file is read while the printer is still in scope, so the output must be complete by
        // the time the call returns.
        EXPECT_EQ(PdfPrinter::paintPages(pdf, printer), QString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const PdfProbe probe(file.readAll());
        EXPECT_EQ(probe.pages(), c.pages) << c.from << "-" << c.to;
        const QString info = runTool(QStringLiteral("pdfinfo"), {probe.path()});
        EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
        // Shapes, not a picture of the page: a printer without a PDF queue gets kilobytes, not megabytes.
        EXPECT_TRUE(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), probe.path()})
                        .split(QLatin1Char('\n'))
                        .filter(QRegularExpression(QStringLiteral("^\\s+\\d+\\s+\\d+\\s+image")))
                        .isEmpty())
            << "the page is drawn as a picture";
        // Integer division of the file size by the pages printed: two pages may take up to about
        // 200 KiB together, the single page of the {2, 2} case about 100 KiB.
        EXPECT_LT(QFileInfo(path).size() / c.pages, 100 * 1024);
    }

    // Bytes that are no PDF must come back as an error text, even though the printer itself is set
    // up properly.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(home() + QStringLiteral("/broken.pdf"));
    EXPECT_NE(PdfPrinter::paintPages(QByteArray("not a pdf"), printer), QString());
}

// A report of several pages as the reports page prints it: Arabic rows, dates and negative days.
QByteArray reportPages(int rows)
{
    ReportPdfContent c;
    c.title = QStringLiteral("تقرير المستندات المنتهية والقريبة");
    c.createdText = QStringLiteral("2026-12-18");
    c.totalLabel = QStringLiteral("إجمالي الوثائق: ");
    c.headers = {QStringLiteral("الحالة"), QStringLiteral("الأيام"), QStringLiteral("الانتهاء"),
                 QStringLiteral("العامل"), QStringLiteral("المؤسسة/الحساب")};
    // Row i carries -i days and month i % 12 + 1, unpadded: row 0 has "0" and "2026-1-01", row 11
    // has "-11" and "2026-12-01". The queue test searches for values made here, so a change to
    // this pattern has to be carried over there.
    for (int i = 0; i < rows; ++i)
        c.rows.append({QStringLiteral("منتهية"), QString::number(-i), QStringLiteral("2026-%1-01").arg(i % 12 + 1),
                       QStringLiteral("عامل %1").arg(i), QStringLiteral("مؤسسة الرقم %1").arg(i)});
    const PdfOutput out = reportPdfDocument(c).render();
    EXPECT_TRUE(out.ok()) << out.error.toStdString();
    return out.pdf;
}

// A printer's queue is sent the document itself (a queue that takes PDF, as CUPS queues do) under
// the report's name, with the dialog's choices; here a stand-in queue keeps what it is sent.
TEST_F(PdfPrinterTest, APrintQueueIsSentTheDocumentItselfUnderItsName)
{
    const QByteArray pdf = reportPages(400);
    const PdfProbe original(pdf);
    // Also guards the later page comparison: pages() gives -1 when pdfinfo fails, and two failed
    // probes would otherwise compare as equal.
    ASSERT_GT(original.pages(), 5);

    // Pairs a change made to the printer, standing for what a user picks in the dialog, with the
    // job fields expected from it. A from and to of 0 mean that no range was chosen.
    struct Choice {
        const char *what;
        std::function<void(QPrinter &)> choose;
        int copies;
        bool collate;
        int from, to;
        bool monochrome;
    };
    const Choice choices[] = {
        {"as the dialog opens", [](QPrinter &) {}, 1, true, 0, 0, false},
        {"two uncollated copies of pages 2 to 3 in grey",
         [](QPrinter &p) {
             p.setCopyCount(2);
             p.setCollateCopies(false);
             p.setPrintRange(QPrinter::PageRange);
             p.setFromTo(2, 3);
             p.setColorMode(QPrinter::GrayScale);
         },
         2, false, 2, 3, true},
    };
    for (const Choice &c : choices) {
        SCOPED_TRACE(c.what);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat); // no printer is installed here
        c.choose(printer);
        // jobFor only translates the printer's settings into a job; nothing is sent in this loop.
        const PdfPrintJob job = PdfPrinter::jobFor(printer, QStringLiteral("orlumo_documents.pdf"));
        EXPECT_EQ(job.title, QStringLiteral("orlumo_documents.pdf"));
        EXPECT_EQ(job.copies, c.copies);
        EXPECT_EQ(job.collate, c.collate);
        EXPECT_EQ(job.fromPage, c.from);
        EXPECT_EQ(job.toPage, c.to);
        EXPECT_EQ(job.monochrome, c.monochrome);
    }

    const QString spool = home() + QStringLiteral("/queue");
    QDir().mkpath(spool);
    QList<PdfPrintJob> taken;
    const PdfPrinter::Queue previous = PdfPrinter::setQueue([&](const QByteArray &bytes, const PdfPrintJob &job) {
        QFile file(spool + QLatin1Char('/') + job.title);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return file.errorString();
        taken << job;
        return QString();
    });
    PdfPrintJob job;
    job.queue = QStringLiteral("office-laser");
    job.title = QStringLiteral("orlumo_documents.pdf");
    const PdfPrinter::Result result = PdfPrinter::submit(pdf, job);
    EXPECT_EQ(result.outcome, PdfPrinter::Outcome::Printed) << result.error.toStdString();
    // Exactly one delivery is expected, and the assertion protects the index on the next line.
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0].queue, QStringLiteral("office-laser"));

    QFile sent(spool + QStringLiteral("/orlumo_documents.pdf"));
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const PdfProbe probe(sent.readAll());
    EXPECT_EQ(probe.pages(), original.pages());
    // A tighter bound than for painted pages, averaged over the whole document with integer
    // division.
    EXPECT_LT(sent.size() / probe.pages(), 20 * 1024) << sent.size() << " bytes";
    const QString text = probe.text();
    // "-399" comes from the last of the 400 rows, "-7" from row 7, "2026-12-01" from row 11 and
    // each twelfth row after it, and the last piece from the total label.
    for (const QString &piece : {QStringLiteral("مؤسسة الرقم"), QStringLiteral("-399"), QStringLiteral("-7"),
                                 QStringLiteral("2026-12-01"), QStringLiteral("إجمالي الوثائق")})
        EXPECT_TRUE(text.contains(piece)) << piece.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("399-"))); // a negative reads with its sign in front

    // A queue that refuses the job: the print fails with its reason.
    PdfPrinter::setQueue([](const QByteArray &, const PdfPrintJob &) { return QStringLiteral("the queue is paused"); });
    // The same job is submitted again, so only the queue's answer differs; its text must reach the
    // result unchanged.
    const PdfPrinter::Result refused = PdfPrinter::submit(pdf, job);
    EXPECT_EQ(refused.outcome, PdfPrinter::Outcome::Failed);
    EXPECT_EQ(refused.error, QStringLiteral("the queue is paused"));
    PdfPrinter::setQueue(previous);

    // The print system itself, asked for a queue it does not have, says which.
    job.queue = QStringLiteral("orlumo-no-such-queue");
    const PdfPrinter::Result unknown = PdfPrinter::submit(pdf, job);
    EXPECT_EQ(unknown.outcome, PdfPrinter::Outcome::Failed);
    EXPECT_TRUE(unknown.error.contains(QStringLiteral("orlumo-no-such-queue"))) << unknown.error.toStdString();
}

// The real dialog on the offscreen platform: with no printer installed it offers "print to
// file", pre-filled with the suggested name, and the file gets the document's own bytes.
TEST_F(PdfPrinterTest, TheDialogSuggestsTheNameAndPrintToFileKeepsTheDocument)
{
    const QByteArray pdf = twoPages();
    // With no PrintCapture alive, print opens the dialog and returns while it is still showing.
    // The future stays pending until the dialog is answered from this same thread below.
    const QFuture<PdfPrinter::Result> f = PdfPrinter::print(nullptr, pdf, QStringLiteral("daily_account_5_3_2025.pdf"));
    QPrintDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    const QString target = home() + QStringLiteral("/chosen.pdf");
    QLineEdit *fileField = nullptr;
    // The field is recognised by its content, and by the ending only, since a directory may stand
    // before the suggested name.
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
        if (edit->text().endsWith(QStringLiteral("daily_account_5_3_2025.pdf")))
            fileField = edit;
    if (!fileField)
        GTEST_SKIP() << "this platform's print dialog has no print-to-file field";
    fileField->setText(target);
    dialog->accept();
    // Accepting the dialog need not finish the future at once, so the test waits before asking for
    // the result.
    ASSERT_TRUE(waitUntil([&] { return f.isFinished(); }));
    EXPECT_EQ(f.result().outcome, PdfPrinter::Outcome::Printed) << f.result().error.toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pdf);
}

TEST_F(PdfPrinterTest, CancellingTheDialogPrintsNothingAndABrokenDocumentFails)
{
    // Cancelling is an outcome of its own, distinct from Failed, and the future still has to
    // finish.
    const QFuture<PdfPrinter::Result> f = PdfPrinter::print(nullptr, twoPages(), QStringLiteral("x.pdf"));
    QPrintDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return f.isFinished(); }));
    EXPECT_EQ(f.result().outcome, PdfPrinter::Outcome::Cancelled);

    const QFuture<PdfPrinter::Result> broken =
        PdfPrinter::print(nullptr, QByteArray("%PDF-garbage"), QStringLiteral("x.pdf"));
    // A document that cannot be read fails before any dialog needs an answer, so the future is
    // finished on return.
    ASSERT_TRUE(broken.isFinished());
    EXPECT_EQ(broken.result().outcome, PdfPrinter::Outcome::Failed);
    EXPECT_FALSE(broken.result().error.isEmpty());
}

} // namespace
} // namespace orlumo::test
