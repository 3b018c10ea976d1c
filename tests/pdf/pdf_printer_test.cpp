#include "pdf_tools.h"

#include "support/fixture.h"
#include "support/print_capture.h"
#include "utils/file_names.h"
#include "formats/pdf_document.h"
#include "widgets/pdf_printer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

namespace orlumo::test {
namespace {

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

class PdfPrinterTest : public OrlumoTest {
protected:
    static QPrintDialog *shownDialog()
    {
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
    PrintCapture capture(home() + QStringLiteral("/printed"));
    const QFuture<PdfPrinter::Result> f =
        PdfPrinter::print(nullptr, pdf, QStringLiteral("Account_Ali/Omar\n_5_3_2025.pdf"));
    ASSERT_TRUE(f.isFinished());
    EXPECT_EQ(f.result().outcome, PdfPrinter::Outcome::Printed);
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
    for (const Case c : {Case{0, 0, 2}, Case{2, 2, 1}, Case{1, 5, 2}}) {
        const QString path = home() + QStringLiteral("/printer-%1-%2.pdf").arg(c.from).arg(c.to);
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        if (c.from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(c.from, c.to);
        }
        EXPECT_EQ(PdfPrinter::paintPages(pdf, printer), QString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const PdfProbe probe(file.readAll());
        EXPECT_EQ(probe.pages(), c.pages) << c.from << "-" << c.to;
        const QString info = runTool(QStringLiteral("pdfinfo"), {probe.path()});
        EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
        EXPECT_FALSE(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), probe.path()})
                         .split(QLatin1Char('\n'))
                         .filter(QRegularExpression(QStringLiteral("^\\s+1\\s+\\d+\\s+image")))
                         .isEmpty())
            << "the page is drawn as a picture";
    }

    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(home() + QStringLiteral("/broken.pdf"));
    EXPECT_NE(PdfPrinter::paintPages(QByteArray("not a pdf"), printer), QString());
}

// The real dialog on the offscreen platform: with no printer installed it offers "print to
// file", pre-filled with the suggested name, and the file gets the document's own bytes.
TEST_F(PdfPrinterTest, TheDialogSuggestsTheNameAndPrintToFileKeepsTheDocument)
{
    const QByteArray pdf = twoPages();
    const QFuture<PdfPrinter::Result> f = PdfPrinter::print(nullptr, pdf, QStringLiteral("daily_account_5_3_2025.pdf"));
    QPrintDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    const QString target = home() + QStringLiteral("/chosen.pdf");
    QLineEdit *fileField = nullptr;
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
        if (edit->text().endsWith(QStringLiteral("daily_account_5_3_2025.pdf")))
            fileField = edit;
    if (!fileField)
        GTEST_SKIP() << "this platform's print dialog has no print-to-file field";
    fileField->setText(target);
    dialog->accept();
    ASSERT_TRUE(waitUntil([&] { return f.isFinished(); }));
    EXPECT_EQ(f.result().outcome, PdfPrinter::Outcome::Printed) << f.result().error.toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pdf);
}

TEST_F(PdfPrinterTest, CancellingTheDialogPrintsNothingAndABrokenDocumentFails)
{
    const QFuture<PdfPrinter::Result> f = PdfPrinter::print(nullptr, twoPages(), QStringLiteral("x.pdf"));
    QPrintDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return f.isFinished(); }));
    EXPECT_EQ(f.result().outcome, PdfPrinter::Outcome::Cancelled);

    const QFuture<PdfPrinter::Result> broken =
        PdfPrinter::print(nullptr, QByteArray("%PDF-garbage"), QStringLiteral("x.pdf"));
    ASSERT_TRUE(broken.isFinished());
    EXPECT_EQ(broken.result().outcome, PdfPrinter::Outcome::Failed);
    EXPECT_FALSE(broken.result().error.isEmpty());
}

} // namespace
} // namespace orlumo::test
