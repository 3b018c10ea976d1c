#include "../pdf/pdf_tools.cpp" // the PDF readers, shared by path
#include "report_fixture.h"

#include "services/app/neighbours.h"
#include "services/team/workspace_service_interface.h"
#include "support/record_store.h"
#include "support/run_task.h"

#include <QImage>

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

using namespace orlumo;
using namespace orlumo::test;

namespace {

class ReportPdfTest : public ReportTest {
protected:
    QByteArray pdf(const QString &key, bool rightToLeft = true)
    {
        auto wrapped = [](QCoro::Task<QByteArray> t) -> QCoro::Task<QByteArray> {
            try {
                QByteArray bytes = co_await std::move(t);
                co_return bytes;
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
                co_return QByteArray();
            }
        };
        return runTask(wrapped(reports->buildPdf(rightToLeft, key)), 120000).value_or(QByteArray());
    }
};

// The fill under a point of a page (points), from a 72-dpi picture of it.
QColor fillAt(const PdfProbe &probe, int page, QPointF point)
{
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/page");
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                                         QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                         QString::number(page), QStringLiteral("-singlefile"), probe.path(), base});
    const QImage image(base + QStringLiteral(".png"));
    return image.isNull() ? QColor() : image.pixelColor(point.toPoint());
}

// 300 rows run over several A4 pages with the Amiri font embedded: every row once, none lost or
// repeated at a break, the heading row on the first page only, the total equal to the rows.
TEST_F(ReportPdfTest, LongReportFlowsOverPagesWithEveryRowOnce)
{
    for (int i = 0; i < 300; ++i)
        addTask(QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0')), i % 3 == 0);
    const PdfProbe probe(pdf(QStringLiteral("tasks")));
    const int pages = probe.pages();
    ASSERT_GE(pages, 3);

    QMap<QString, int> seen;
    static const QRegularExpression marker(QStringLiteral("M\\d{3}"));
    for (auto it = marker.globalMatch(probe.text()); it.hasNext();)
        ++seen[it.next().captured()];
    EXPECT_EQ(seen.size(), 300);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();

    EXPECT_TRUE(probe.text(1).contains(QStringLiteral("المهمة")));
    for (int page = 2; page <= pages; ++page)
        EXPECT_FALSE(probe.text(page).contains(QStringLiteral("المهمة"))) << page;
    EXPECT_FALSE(probe.word(pages, QStringLiteral("300")).text.isEmpty());

    EXPECT_TRUE(probe.fonts().contains(QStringLiteral("Amiri-Regular")));
    EXPECT_FALSE(probe.fonts().contains(QStringLiteral(" no "))) << probe.fonts().toStdString();
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {probe.path()}).contains(QStringLiteral("595.28 x 841.89")));
}

// In both directions the columns stand from the left edge as listed (days before expiry, number,
// document and owner), the owner at the right edge; the note under the header starts at the
// reading side.
TEST_F(ReportPdfTest, ColumnsKeepTheirOrderInBothDirections)
{
    addAccount(QStringLiteral("AX"), {document(QStringLiteral("DX"), QStringLiteral("L1"), 50)});
    const QString expiry = ReportService::fmtDate(afterHours(50));
    for (const bool rtl : {true, false}) {
        SCOPED_TRACE(rtl);
        const PdfProbe probe(pdf(QStringLiteral("documents"), rtl));
        QList<double> lefts;
        for (const QString &text :
             {QStringLiteral("2"), expiry, QStringLiteral("L1"), QStringLiteral("DX"), QStringLiteral("AX")}) {
            const PdfProbe::Word w = probe.word(1, text);
            ASSERT_FALSE(w.text.isEmpty()) << text.toStdString();
            lefts.append(w.box.left());
        }
        EXPECT_TRUE(std::is_sorted(lefts.begin(), lefts.end()));
        EXPECT_GT(probe.word(1, QStringLiteral("AX")).box.right(), PdfDocument::kA4Width - 120);

        const PdfProbe::Word note = probe.word(1, QStringLiteral("90"));
        ASSERT_FALSE(note.text.isEmpty());
        EXPECT_EQ(note.box.left() > PdfDocument::kA4Width / 2, rtl);
    }
}

// A document whose days left are at most 0 (even one 5 hours past, "near expiry") sits on the
// highlight fill; one with a day left does not.
TEST_F(ReportPdfTest, HighlightedRowsShowTheirFill)
{
    addAccount(QStringLiteral("حساب"), {document(QStringLiteral("رخصة"), QStringLiteral("PAST5H"), -5),
                                        document(QStringLiteral("سجل"), QStringLiteral("AHEAD30H"), 30),
                                        document(QStringLiteral("شهادة"), QStringLiteral("GONE"), -24 * 40)});
    const PdfProbe probe(pdf(QStringLiteral("documents")));
    struct Case {
        const char *number;
        bool highlighted;
    };
    for (const Case c : {Case{"PAST5H", true}, Case{"AHEAD30H", false}, Case{"GONE", true}}) {
        SCOPED_TRACE(c.number);
        const PdfProbe::Word w = probe.word(1, QString::fromLatin1(c.number));
        ASSERT_FALSE(w.text.isEmpty());
        const QColor fill = fillAt(probe, 1, QPointF(w.box.left() - 3, w.box.center().y()));
        EXPECT_EQ(fill, c.highlighted ? QColor(0xFF, 0xEB, 0xEE) : QColor(Qt::white)) << fill.name().toStdString();
    }
}

// A row's cells start at its top: a short cell beside a long wrapped one stands on the first line.
TEST_F(ReportPdfTest, CellsStartAtTheTopOfTheirRow)
{
    QStringList words;
    for (int i = 1; i <= 80; ++i)
        words << QStringLiteral("W%1").arg(i, 2, 10, QLatin1Char('0'));
    auto task = std::make_shared<TransactionModel>();
    task->content = words.join(u' ');
    task->createdAt = kovra::DateTime::fromQDateTime(QDateTime(QDate(2020, 1, 2), QTime(10, 0)));
    engine->box<TransactionModel>(db->transactionsBoxName()).add(task);
    const PdfProbe probe(pdf(QStringLiteral("tasks")));
    const PdfProbe::Word first = probe.word(1, QStringLiteral("W01"));
    const PdfProbe::Word last = probe.word(1, QStringLiteral("W80"));
    const PdfProbe::Word created = probe.word(1, QStringLiteral("2020-01-02"));
    ASSERT_FALSE(first.text.isEmpty());
    ASSERT_FALSE(created.text.isEmpty());
    ASSERT_GT(last.box.top(), first.box.bottom()) << "the content wraps";
    EXPECT_NEAR(created.box.top(), first.box.top(), 3);
}

class OwnerWorkspace : public WorkspaceServiceInterface {
public:
    QCoro::Task<> switchToMine(bool) override { co_return; }
    QCoro::Task<> initialize() override { co_return; }
    bool isSharedWorkspace() const override { return true; }
    QString activeOwnerName() const override { return QStringLiteral("مكتب النور"); }
};

// An empty report: the header box with the workspace owner as scope and the creation day, the
// heading row and a total of 0.
TEST_F(ReportPdfTest, EmptyReportHasHeaderTableHeadAndZeroTotal)
{
    OwnerWorkspace workspace;
    Neighbours::install(&workspace);
    clock().setNow(QDateTime(QDate(2025, 3, 7), QTime(9, 5)));
    const PdfProbe probe(pdf(QStringLiteral("companies")));
    Neighbours::install(static_cast<WorkspaceServiceInterface *>(nullptr));
    EXPECT_EQ(probe.pages(), 1);
    const QString text = squeezed(probe.text());
    for (const char *part :
         {"أورلومو", "تقرير المؤسسات والعمال", "مكتب النور", "2025-03-07", "انتهاء الإقامة", "إجمالي السجلات"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    EXPECT_FALSE(probe.word(1, QStringLiteral("0")).text.isEmpty());
}

// Every word of all pages.
QList<PdfProbe::Word> allWords(const PdfProbe &probe, QList<int> *pageOf = nullptr)
{
    QList<PdfProbe::Word> out;
    for (int page = 1; page <= probe.pages(); ++page)
        for (const PdfProbe::Word &w : probe.words(page)) {
            out.append(w);
            if (pageOf)
                pageOf->append(page);
        }
    return out;
}

// An office's rows: 10-digit iqamas, phones with and without the country code, dates. Read back,
// each number and date is one word on its row's line, a leading + or - stays in front, and rows of
// one line each fill the pages (the report does not double its pages).
TEST_F(ReportPdfTest, NumbersAndDatesStayWholeWithTheirSignsInFront)
{
    constexpr int kWorkers = 200;
    struct Worker {
        QString iqama, phone, expiry;
    };
    std::vector<Worker> expected;
    for (int c = 0; c < kWorkers / 20; ++c) {
        MapList workers;
        for (int i = c * 20; i < (c + 1) * 20; ++i) {
            const qint64 days = i == 7 ? -548 : i % 60 + 1;
            const qint64 hours = days * 24 + (days < 0 ? -1 : 1); // inside the whole day, not on its edge
            const Worker w{QString::number(2027744000LL + i),
                           i % 2 ? QStringLiteral("+966500000%1").arg(i, 3, 10, QLatin1Char('0'))
                                 : QStringLiteral("0551234%1").arg(i, 3, 10, QLatin1Char('0')),
                           ReportService::fmtDate(afterHours(hours))};
            workers.push_back(entry({{"name", QStringLiteral("عامل %1").arg(i)},
                                     {"iqama", w.iqama},
                                     {"phone", w.phone},
                                     {"expiry", isoAfterHours(hours)}}));
            expected.push_back(w);
        }
        addCompany(QStringLiteral("مؤسسة %1").arg(c), workers);
    }
    for (const bool rtl : {true, false}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        const PdfProbe probe(pdf(QStringLiteral("companies"), rtl));
        QList<int> pageOf;
        const QList<PdfProbe::Word> words = allWords(probe, &pageOf);
        const auto find = [&](const QString &text) {
            QList<int> at;
            for (int i = 0; i < words.size(); ++i)
                if (words[i].text == text)
                    at.append(i);
            return at;
        };
        for (const Worker &w : expected) {
            const QList<int> iqama = find(w.iqama), phone = find(w.phone), expiry = find(w.expiry);
            ASSERT_EQ(iqama.size(), 1) << w.iqama.toStdString();
            ASSERT_EQ(phone.size(), 1) << w.phone.toStdString();
            ASSERT_FALSE(expiry.isEmpty()) << w.expiry.toStdString();
            // The row's cells stand on one line.
            const PdfProbe::Word &i = words[iqama[0]];
            EXPECT_EQ(pageOf[iqama[0]], pageOf[phone[0]]);
            EXPECT_NEAR(words[phone[0]].box.top(), i.box.top(), 2) << w.phone.toStdString();
            bool dateOnTheLine = false;
            for (int at : expiry)
                dateOnTheLine = dateOnTheLine ||
                                (pageOf[at] == pageOf[iqama[0]] && std::abs(words[at].box.top() - i.box.top()) < 2);
            EXPECT_TRUE(dateOnTheLine) << w.expiry.toStdString();
        }
        for (const PdfProbe::Word &w : words)
            EXPECT_FALSE(w.text.endsWith(u'+') || w.text.endsWith(u'-')) << w.text.toStdString();
        // One-line rows: at least 22 to a full page (two-line rows give about 16).
        EXPECT_LE(probe.pages(), kWorkers / 22 + 1);
    }

    // Days left below zero keep their minus in front.
    for (const bool rtl : {true, false}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        const PdfProbe probe(pdf(QStringLiteral("documents"), rtl));
        const QList<PdfProbe::Word> words = allWords(probe);
        const auto has = [&](const QString &text) {
            return std::any_of(words.begin(), words.end(), [&](const auto &w) { return w.text == text; });
        };
        EXPECT_TRUE(has(QStringLiteral("-548")));
        EXPECT_FALSE(has(QStringLiteral("548-")));
    }
}

class LatinOwnerWorkspace : public OwnerWorkspace {
public:
    QString activeOwnerName() const override { return QStringLiteral("Nour Office"); }
};

// The scope line is Arabic in both prints, also around a workspace owner's Latin name: from the
// right its label, the owner, the bar, the date's label and at the left end the date.
TEST_F(ReportPdfTest, TheScopeLineReadsRightToLeftInBothPrints)
{
    LatinOwnerWorkspace workspace;
    Neighbours::install(&workspace);
    clock().setNow(QDateTime(QDate(2025, 3, 7), QTime(9, 5)));
    for (const bool rtl : {true, false}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        const PdfProbe probe(pdf(QStringLiteral("tasks"), rtl));
        const PdfProbe::Word date = probe.word(1, QStringLiteral("2025-03-07"));
        ASSERT_FALSE(date.text.isEmpty());
        // The line's words by their text (Arabic comes back letter by letter; "ط" is only in "النطاق").
        QMap<QString, QRectF> line;
        for (const PdfProbe::Word &w : probe.words(1))
            if (std::abs(w.box.top() - date.box.top()) < 2)
                line.insert(w.text, w.box);
        for (const char *text : {"ط", "Nour", "Office", "|"})
            ASSERT_TRUE(line.contains(QString::fromUtf8(text))) << text;
        EXPECT_LT(line["Office"].right(), line[QStringLiteral("ط")].left()) << "the owner follows the label";
        EXPECT_LT(line["Nour"].right(), line["Office"].left()) << "the name keeps its own order";
        EXPECT_LT(line["|"].right(), line["Nour"].left());
        EXPECT_LT(date.box.right(), line["|"].left()) << "the date ends the line at the left";
    }
    Neighbours::install(static_cast<WorkspaceServiceInterface *>(nullptr));
}

TEST_F(ReportPdfTest, UnknownReportIsAnError)
{
    EXPECT_THROW(reports->pdfDocument(true, QStringLiteral("workers")), std::invalid_argument);
}

} // namespace
