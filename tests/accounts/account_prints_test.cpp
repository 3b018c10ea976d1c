/*
 * Renders customer accounts and daily sheets to PDF and reads the result back to check what a
 * reader would see. Each test builds rows with customerItem or dailyRow, hands them with fixed
 * dates to a document builder, renders the document through render and opens the bytes with
 * PdfProbe. Texts, word positions, page counts and fonts come from the probe. Colours come from
 * PagePicture, which turns a page into pixels and samples them around the word boxes the probe
 * found. Those boxes are in points with y growing downwards, so "below" means a greater top.
 */
#include "accounts_fixture.h"

#include "formats/account_prints.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <map>

using namespace orlumo;
using kovra::Value;

namespace orlumo::test {
namespace {

// pdftotext may move the blank between a number and the Arabic word after it ("230 ريال"); this
// compares without blanks. A sign must still stand where it is read: before its digits.
bool containsLoosely(const QString &text, const QString &piece)
{
    // Both sides lose their blanks, so "230 ريال" and "230ريال" compare equal, while "-20" is
    // still not found in "20-". The copies are needed because remove works in place.
    QString flat = text;
    flat.remove(QRegularExpression(QStringLiteral("\\s")));
    QString want = piece;
    want.remove(QRegularExpression(QStringLiteral("\\s")));
    return flat.contains(want);
}

// The page as a picture at 2 pixels a point, for the colours of fills and texts.
class PagePicture {
public:
    PagePicture(const PdfProbe &probe, int page)
    {
        // Each picture has its own directory, so two of them alive at once, as in the colour test,
        // do not write over each other's page.png. The files go away with the object.
        const QString base = _dir.path() + QStringLiteral("/page");
        // A PDF point is 1/72 inch, so 144 dots an inch gives the 2 pixels a point by which
        // fillAround and ink multiply; the two must change together. Equal -f and -l pick one
        // page, and -singlefile keeps the page number out of the file name, so the result is
        // page.png.
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("144"),
                                             QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                             QString::number(page), QStringLiteral("-singlefile"), probe.path(), base});
        _image = QImage(base + QStringLiteral(".png"));
    }
    bool isNull() const { return _image.isNull(); }
    // The colour most of the area around a word shows: the fill it stands on.
    QColor fillAround(const QRectF &box) const
    {
        std::map<QRgb, int> counts;
        // The margin takes in enough fill around the letters for it to outnumber their ink. A word
        // from (100, 200) to (120, 210) in points is sampled from (92, 197) to (128, 213), which
        // is pixels (184, 394) to (256, 426).
        const QRect r =
            QRectF(box.adjusted(-8, -3, 8, 3).topLeft() * 2, box.adjusted(-8, -3, 8, 3).bottomRight() * 2).toRect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ++counts[_image.pixel(x, y)];
        // The pixel count decides. On a tie the lowest QRgb value wins, because the map is ordered
        // by colour and max_element keeps the first maximum.
        return QColor(std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                          return a.second < b.second;
                      })->first);
    }
    // The ink of a word: the pixel of its box that stands farthest from the fill around it.
    QColor ink(const QRectF &box, const QColor &fill) const
    {
        QColor best = fill;
        // Below any real distance, so the first pixel is always taken, even when it equals the
        // fill. A box without ink therefore gives back the fill's own colour.
        int bestDistance = -1;
        // No margin here: a neighbouring word or the edge of a chip inside the sampled area could
        // stand farther from the fill than the letters do.
        const QRect r = QRectF(box.topLeft() * 2, box.bottomRight() * 2).toRect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = _image.pixelColor(x, y);
                const int d = distance(c, fill);
                if (d > bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
        return best;
    }
    // The largest difference in any one channel, not a sum. The red chip (255, 205, 210) against
    // the green one (200, 230, 201) differs by 55, 25 and 9, so the distance is 55. A tolerance
    // thus bounds red, green and blue separately.
    static int distance(const QColor &a, const QColor &b)
    {
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    }

private:
    QTemporaryDir _dir;
    QImage _image;
};

// The last word of a page with exactly this text (the summary comes after the table).
PdfProbe::Word lastWord(const PdfProbe &probe, int page, const QString &text)
{
    // Stays a default Word with empty text when nothing matches, so callers check the text before
    // they use the box.
    PdfProbe::Word found;
    for (const PdfProbe::Word &w : probe.words(page))
        if (w.text == text)
            found = w;
    return found;
}

// Adds rendering, optional saving of the output and short row builders to the account fixture.
class AccountPrintsTest : public AccountsTest {
protected:
    PdfOutput render(const PdfDocument &doc)
    {
        // An error is reported with EXPECT because ASSERT cannot be used in a function that
        // returns a value. The test goes on with the output it got, and its later checks may fail
        // as well.
        PdfOutput out = doc.render();
        EXPECT_TRUE(out.ok()) << out.error.toStdString();
        return out;
    }
    // Keeps the PDF and its pages as pictures when someone wants to look at them.
    void keep(const PdfProbe &probe, const QString &name)
    {
        // Unset or empty means nothing is saved, so an ordinary run leaves no files behind.
        const QString dir = qEnvironmentVariable("ORLUMO_TEST_SHOTS");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        const QString base = dir + QLatin1Char('/') + name;
        // QFile::copy does not overwrite, so the PDF of an earlier run has to go first or the old
        // one would stay.
        QFile::remove(base + QStringLiteral(".pdf"));
        QFile::copy(probe.path(), base + QStringLiteral(".pdf"));
        // Without -singlefile, pdftoppm writes one numbered picture for each page. 70 dots an inch
        // is enough for looking; the colour checks make their own pictures.
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("70"), probe.path(), base});
    }
    // The amounts and the date are Values so that a test can mix doubles, integers and the null
    // Value() in one table. The id is the same in all rows, so tests tell rows apart by their task
    // text.
    static Value::Map customerItem(const QString &task, Value required, Value received, Value due)
    {
        return {{"id", "1"},
                {"taskType", task},
                {"requiredAmount", required},
                {"receivedAmount", received},
                {"dueDate", due}};
    }
    // As in customerItem, Value() stands for a field without a value; for notes this prints
    // differently from an empty string.
    static Value::Map dailyRow(const QString &task, Value recipient, Value expenses, Value notes)
    {
        return {{"id", "1"}, {"taskType", task}, {"recipient", recipient}, {"expenses", expenses}, {"notes", notes}};
    }
};

TEST_F(AccountPrintsTest, CustomerAccountInBothLanguagesWithTheAmountsCut)
{
    // The sums are 150.75 - 20.5 + 100.7 = 230.95 required and 100 + 0 + 0.5 = 100.5 received,
    // which leaves 130.45. Cut to whole numbers they print as 230, 100 and 130. The second item
    // has an integer amount and no due date, the third an empty task.
    const MapList items = {
        customerItem(QStringLiteral("تجديد إقامة"), 150.75, 100.0, at(2026, 5, 1)),
        customerItem(QStringLiteral("رسوم"), -20.5, qint64(0), Value()),
        customerItem(QString(), 100.7, 0.5, at(2025, 3, 1)),
    };
    struct Case {
        bool arabic;
        QStringList texts;
    };
    const Case cases[] = {
        {true,
         {QStringLiteral("تفاصيل الحساب"),
          QStringLiteral("صاحب الحساب"),
          QStringLiteral("مؤسسة النور"),
          QStringLiteral("تاريخ الطباعة"),
          QStringLiteral("15/3/2026"),
          QStringLiteral("تاريخ الاستحقاق"),
          QStringLiteral("تجديد إقامة"),
          QStringLiteral("1/5/2026"),
          QStringLiteral("1/3/2025"),
          QStringLiteral("150"),
          QStringLiteral("-20"),
          QStringLiteral("230 ريال"),
          QStringLiteral("100 ريال"),
          QStringLiteral("130 ريال"),
          QStringLiteral("المسدد"),
          QStringLiteral("المتبقي"),
          QStringLiteral("الإجمالي"),
          QStringLiteral("المبلغ المطلوب"),
          QStringLiteral("المبلغ المستلم"),
          QStringLiteral("نوع المهمة")}},
        {false,
         {QStringLiteral("Account Details"), QStringLiteral("Account Holder: مؤسسة النور"),
          QStringLiteral("Print Date: 15/3/2026"), QStringLiteral("Due Date"), QStringLiteral("Required Amount"),
          QStringLiteral("Received Amount"), QStringLiteral("Task Type"), QStringLiteral("230 SAR"),
          QStringLiteral("100 SAR"), QStringLiteral("130 SAR"), QStringLiteral("Paid"), QStringLiteral("Remaining")}},
    };
    for (const Case &c : cases) {
        const PdfOutput out =
            render(customerAccountDocument(QStringLiteral("مؤسسة النور"), items, QDate(2026, 3, 15), c.arabic));
        EXPECT_EQ(out.pageCount, 1);
        const PdfProbe probe(out.pdf);
        keep(probe, c.arabic ? QStringLiteral("print-account-ar") : QStringLiteral("print-account-en"));
        const QString text = squeezed(probe.text());
        for (const QString &t : c.texts)
            EXPECT_TRUE(containsLoosely(text, t)) << t.toStdString() << "\n" << text.toStdString();
        // Needed beside the search for "150", which would also be met by an uncut "150.75".
        EXPECT_FALSE(text.contains(QStringLiteral("150.75")));
        EXPECT_TRUE(probe.fonts().contains(QStringLiteral("Amiri"))) << probe.fonts().toStdString();
        EXPECT_TRUE(probe.fonts().contains(QStringLiteral("yes yes"))) << probe.fonts().toStdString();
        // The item without a due date prints "-" in its date cell.
        EXPECT_FALSE(probe.word(1, QStringLiteral("-")).text.isEmpty());
    }
}

// A negative amount reads with its sign in front in both languages, in the table and on the chips;
// a cut fraction never leaves "-0".
TEST_F(AccountPrintsTest, AmountsReadWithTheirSignInFrontInBothLanguages)
{
    struct Case {
        const char *what;
        bool daily;
        std::vector<std::pair<double, double>> amounts; // required/received, or received/expenses
        QStringList cells;                              // words of the table's amount cells
        QStringList totals;                             // the summary's values, in its order
    };
    // Totals are worked out from the uncut amounts and cut last. In the second case -20.5 - 0.5 =
    // -21, where the cut values -20 and 0 would give -20; in the third -0.5 - 0.9 = -1.4 prints
    // -1. The day in loss takes in 10 - 3.5 = 6.5 and spends 30.5, so it prints 6, 30 and -24.
    // Cutting goes toward zero, hence -3 for -3.5 and 0 for -0.5.
    const Case cases[] = {
        {"a negative item among others",
         false,
         {{-20.5, 0}, {150.75, 100.25}},
         {"-20", "0", "150", "100"},
         {"130", "100", "30"}},
        {"a refund above what was asked", false, {{-20.5, 0.5}, {0, 0}}, {"-20", "0"}, {"-20", "0", "-21"}},
        {"fractions under one", false, {{-0.5, 0.9}}, {"0"}, {"0", "0", "-1"}},
        {"a day in loss", true, {{10, 30.5}, {-3.5, 0}}, {"10", "30", "-3", "0.0"}, {"6", "30", "-24"}},
    };
    // Finds a number whose sign has moved behind its digits, such as "20-" or "3.5-". This is what
    // right-to-left layout can do to a negative number, so each word of the page is tried.
    static const QRegularExpression turned(QStringLiteral("^\\d[\\d.]*-$"));
    for (const Case &c : cases) {
        for (bool arabic : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (arabic ? " (Arabic)" : " (English)"));
            MapList items;
            for (const auto &[a, b] : c.amounts)
                items.push_back(c.daily ? dailyRow(QStringLiteral("t"), a, b, QStringLiteral("n"))
                                        : customerItem(QStringLiteral("t"), a, b, Value()));
            const QDate today(2026, 3, 15);
            const PdfOutput out = render(c.daily ? dailySheetDocument(items, QDate(2026, 3, 1), today, arabic)
                                                 : customerAccountDocument(QStringLiteral("n"), items, today, arabic));
            const PdfProbe probe(out.pdf);
            // Cells are looked up as whole words, so "0" is not met by the end of "100" and "-20"
            // has to be one word with its sign attached.
            QStringList words;
            for (const PdfProbe::Word &w : probe.words(1))
                words << w.text;
            for (const QString &cell : c.cells)
                EXPECT_TRUE(words.contains(cell)) << cell.toStdString() << "\n" << words.join(u' ').toStdString();
            for (const QString &w : words) {
                EXPECT_FALSE(turned.match(w).hasMatch()) << w.toStdString();
                EXPECT_NE(w, QStringLiteral("-0"));
            }
            const QString currency = arabic ? QStringLiteral(" ريال") : QStringLiteral(" SAR");
            const QString text = squeezed(probe.text());
            for (const QString &total : c.totals)
                EXPECT_TRUE(containsLoosely(text, total + currency)) << total.toStdString() << "\n"
                                                                     << text.toStdString();
        }
    }
}

TEST_F(AccountPrintsTest, CustomerColumnsStandFromTheLeftEdgeInBothDirections)
{
    // The marker texts are Latin letters and digits in both languages, so the same lookups serve
    // the Arabic and the English page.
    const MapList items = {customerItem(QStringLiteral("XTASK"), 111.0, 222.0, at(2026, 5, 1))};
    for (bool arabic : {true, false}) {
        const PdfProbe probe(
            render(customerAccountDocument(QStringLiteral("n"), items, QDate(2026, 3, 15), arabic)).pdf);
        // Left edges are compared from the date on the far left to the task on the far right. The
        // order is the same for Arabic, so the columns must not be mirrored with the language.
        const double due = probe.word(1, QStringLiteral("1/5/2026")).box.left();
        const double required = probe.word(1, QStringLiteral("111")).box.left();
        const double received = probe.word(1, QStringLiteral("222")).box.left();
        const double task = probe.word(1, QStringLiteral("XTASK")).box.left();
        EXPECT_LT(due, required) << arabic;
        EXPECT_LT(required, received) << arabic;
        EXPECT_LT(received, task) << arabic;
    }
}

TEST_F(AccountPrintsTest, ALongAccountGoesOnOverPagesWithTheHeadingOnceAndTheTotalsLast)
{
    MapList items;
    // The numbers are padded to three digits, T001 to T070. Without that, a search for "T1" would
    // also be met by "T10".
    for (int i = 1; i <= 70; ++i)
        items.push_back(customerItem(QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0')), 10.0, 5.0, Value()));
    const PdfOutput out = render(customerAccountDocument(QStringLiteral("n"), items, QDate(2026, 3, 15), false));
    // An ASSERT, since the checks below say nothing about page breaks when it all fits on one
    // page.
    ASSERT_GT(out.pageCount, 1);
    const PdfProbe probe(out.pdf);
    keep(probe, QStringLiteral("print-account-long"));
    const QString all = probe.text();
    // Counted over the text of the whole document: a heading repeated on a later page would make
    // it 2.
    EXPECT_EQ(all.count(QStringLiteral("Required Amount")), 1);
    // Starting at -1 makes one comparison do two jobs. A missing row gives indexOf -1, which is
    // never greater than previous, and a row out of order gives a position that is too small.
    int previous = -1;
    for (int i = 1; i <= 70; ++i) {
        const int at = all.indexOf(QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_GT(at, previous) << "row " << i;
        previous = at;
    }
    // 70 rows of 10 make 700, and this total must stand on the last page.
    const QString last = probe.text(out.pageCount);
    EXPECT_TRUE(last.contains(QStringLiteral("700 SAR")));
    // The top of the summary label lies below the bottom of the last row, so the totals follow the
    // table and do not overlap it.
    EXPECT_GT(probe.word(out.pageCount, QStringLiteral("Remaining")).box.top(),
              probe.word(out.pageCount, QStringLiteral("T070")).box.bottom());
}

TEST_F(AccountPrintsTest, DailySheetSummaryCutsTheSums)
{
    // Received adds up to 100.75 + 50 + 40 = 190.75 and expenses to 30.5, the null one adding
    // nothing. The net is 160.25, so the summary shows 190, 30 and 160. The rows mix a double, an
    // integer and a null, and hold both null and empty notes.
    const MapList rows = {
        dailyRow(QStringLiteral("نقل"), 100.75, 30.5, QStringLiteral("ملاحظة")),
        dailyRow(QStringLiteral("رسوم"), qint64(50), Value(), Value()),
        dailyRow(QString(), 40.0, 0.0, QString()),
    };
    const PdfOutput out = render(dailySheetDocument(rows, QDate(2025, 3, 5), QDate(2026, 3, 15), true));
    EXPECT_EQ(out.pageCount, 1);
    const PdfProbe probe(out.pdf);
    keep(probe, QStringLiteral("print-daily-ar"));
    const QString text = squeezed(probe.text());
    for (const QString &t :
         {QStringLiteral("حساب يومي"), QStringLiteral("5/3/2025"), QStringLiteral("تاريخ الطباعة"),
          QStringLiteral("الملاحظات"), QStringLiteral("المصروفات"), QStringLiteral("المبلغ المستلم"),
          QStringLiteral("الدخل"), QStringLiteral("المصروف"), QStringLiteral("190 ريال"), QStringLiteral("30 ريال"),
          QStringLiteral("160 ريال"), QStringLiteral("0.0"), QStringLiteral("ملاحظة"), QStringLiteral("100"),
          QStringLiteral("40"), QStringLiteral("نوع المهمة"), QStringLiteral("الإجمالي"), QStringLiteral("ريال")})
        EXPECT_TRUE(containsLoosely(text, t)) << t.toStdString() << "\n" << text.toStdString();
    // The search for "100" above would also be met by "100.75", so the uncut form is ruled out
    // here.
    EXPECT_FALSE(text.contains(QStringLiteral("100.75")));
    EXPECT_TRUE(probe.fonts().contains(QStringLiteral("Amiri")));
    // A row without notes prints "-"; empty notes and an empty task print nothing.
    QList<PdfProbe::Word> dashes;
    // Only dashes standing alone count, so the sign of a negative number would not. The limit is
    // in points from the top of the page and leaves out the dash in the title.
    for (const PdfProbe::Word &w : probe.words(1))
        if (w.text == QStringLiteral("-") && w.box.top() > 120) // below the title box
            dashes << w;
    // Must hold before first() is called, which needs a list that is not empty.
    ASSERT_EQ(dashes.size(), 1);
    // The centres of the two words are compared, in points, to show that the dash belongs to the
    // second row and not to one with empty notes.
    EXPECT_NEAR(dashes.first().box.center().y(), probe.word(1, QStringLiteral("50")).box.center().y(),
                4); // the row with 50 received
}

TEST_F(AccountPrintsTest, DailySheetInEnglishKeepsTheColumnsFromTheLeftAndShowsANegativeNet)
{
    // 10 - 30.5 = -20.5, which prints as -20 with the sign in front. The task and the note are
    // markers that occur nowhere else on the page.
    const MapList rows = {dailyRow(QStringLiteral("XTASK"), 10.0, 30.5, QStringLiteral("XNOTE"))};
    const PdfOutput out = render(dailySheetDocument(rows, QDate(2024, 2, 1), QDate(2026, 3, 15), false));
    const PdfProbe probe(out.pdf);
    keep(probe, QStringLiteral("print-daily-en"));
    const QString text = squeezed(probe.text());
    // Dates print as day/month/year without leading zeros, so 1 February 2024 is 1/2/2024.
    EXPECT_TRUE(text.contains(QStringLiteral("Daily Account - 1/2/2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("Print date: 15/3/2026")));
    for (const char *label :
         {"Notes", "Expenses", "Received amount", "Task type", "Income", "Total", "10 SAR", "30 SAR"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(label))) << label;
    EXPECT_TRUE(text.contains(QStringLiteral("-20 SAR"))) << text.toStdString();
    // From the left the order is notes, expenses, received, task. The task stands on the far
    // right, as in the customer table, although English reads from the left.
    const double notes = probe.word(1, QStringLiteral("XNOTE")).box.left();
    const double expenses = probe.word(1, QStringLiteral("30")).box.left();
    const double received = probe.word(1, QStringLiteral("10")).box.left();
    const double task = probe.word(1, QStringLiteral("XTASK")).box.left();
    EXPECT_LT(notes, expenses);
    EXPECT_LT(expenses, received);
    EXPECT_LT(received, task);
}

TEST_F(AccountPrintsTest, ASixtyRowSheetLosesNoRowAndEndsWithItsSummary)
{
    for (bool arabic : {true, false}) {
        MapList rows;
        // Two padded digits keep the tags distinct, as "R1" would also be found in "R10". The
        // amount received equals the row number, so a row left out of the sum changes the total.
        for (int i = 1; i <= 60; ++i)
            rows.push_back(dailyRow(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')), double(i), 1.0,
                                    QStringLiteral("N%1").arg(i, 2, 10, QLatin1Char('0'))));
        const PdfOutput out = render(dailySheetDocument(rows, QDate(2026, 3, 1), QDate(2026, 3, 15), arabic));
        ASSERT_GE(out.pageCount, 2);
        const PdfProbe probe(out.pdf);
        keep(probe, arabic ? QStringLiteral("print-daily-60-ar") : QStringLiteral("print-daily-60-en"));
        // The page count the renderer reports must agree with the one read from the finished PDF.
        EXPECT_EQ(probe.pages(), out.pageCount);
        const QString all = probe.text();
        // Works as in the long account: -1 first, then each tag strictly after the one before, so
        // a lost row and a swapped row both stop the test.
        int previous = -1;
        for (int i = 1; i <= 60; ++i) {
            const QString tag = QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0'));
            const int at = all.indexOf(tag);
            ASSERT_GT(at, previous) << tag.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("N%1").arg(i, 2, 10, QLatin1Char('0'))));
            previous = at;
        }
        // 1 + 2 + ... + 60 = 1830 received, 60 spent, 1770 net, after the last row on the last page.
        const QString last = squeezed(probe.text(out.pageCount));
        const QString currency = arabic ? QStringLiteral("ريال") : QStringLiteral("SAR");
        EXPECT_TRUE(containsLoosely(last, QStringLiteral("1830 ") + currency)) << last.toStdString();
        EXPECT_TRUE(containsLoosely(last, QStringLiteral("1770 ") + currency));
        const PdfProbe::Word lastRow = probe.word(out.pageCount, QStringLiteral("R60"));
        // Guards the comparison below: a word that was not found could leave an empty box with its
        // bottom at 0, and any position would then count as lower.
        ASSERT_FALSE(lastRow.text.isEmpty());
        // The net is 1830 - 60 = 1770. No row holds that number, so the word can only come from
        // the summary.
        const PdfProbe::Word total = probe.word(out.pageCount, QStringLiteral("1770"));
        EXPECT_GT(total.box.top(), lastRow.box.bottom());
    }
}

// Where a colour carries meaning: the chips of the totals, the amounts of the table, the heading
// row and the banded rows.
TEST_F(AccountPrintsTest, ColoursFollowTheAmounts)
{
    const QColor chipRed(0xFF, 0xCD, 0xD2), chipGreen(0xC8, 0xE6, 0xC9), chipBlue(0xBB, 0xDE, 0xFB),
        chipOrange(0xFF, 0xE0, 0xB2), inkRed(0xB7, 0x1C, 0x1C), inkGreen(0x1B, 0x5E, 0x20), inkBlue(0x0D, 0x47, 0xA1),
        inkOrange(0xE6, 0x51, 0x00);
    // A total's printed number with the fill and text colour it must have. The number serves to
    // find the chip on the page.
    struct Chip {
        QString word;
        QColor fill;
        QColor ink;
    };
    // Holds the document unrendered, so rendering happens in the loop under the SCOPED_TRACE that
    // names the case.
    struct Case {
        const char *what;
        PdfDocument doc;
        std::vector<Chip> chips;
    };
    const QDate today(2026, 3, 15);
    // One item is enough here: the totals equal its amounts, and what remains is required minus
    // received.
    auto customer = [&](double required, double received, bool arabic) {
        return customerAccountDocument(QStringLiteral("n"),
                                       {customerItem(QStringLiteral("t"), required, received, Value())}, today, arabic);
    };
    auto daily = [&](double recipient, double expenses, bool arabic) {
        return dailySheetDocument({dailyRow(QStringLiteral("t"), recipient, expenses, QStringLiteral("n"))},
                                  QDate(2026, 3, 1), today, arabic);
    };
    // The first two chips have fixed colours, blue and green for an account, green and orange for
    // a day. The last one follows the sign: what remains is red above zero and green at zero or
    // below, while a day's net is green from zero up and red below. 800 - 300.5 = 499.5 prints
    // 499, and 10 - 30.5 prints -20.
    const Case cases[] = {
        {"still owed",
         customer(700, 250, true),
         {{QStringLiteral("700"), chipBlue, inkBlue},
          {QStringLiteral("250"), chipGreen, inkGreen},
          {QStringLiteral("450"), chipRed, inkRed}}},
        {"settled", customer(300, 300, false), {{QStringLiteral("0"), chipGreen, inkGreen}}},
        {"paid over", customer(100, 130, false), {{QStringLiteral("-30"), chipGreen, inkGreen}}},
        {"a day in profit",
         daily(800, 300.5, true),
         {{QStringLiteral("800"), chipGreen, inkGreen},
          {QStringLiteral("300"), chipOrange, inkOrange},
          {QStringLiteral("499"), chipGreen, inkGreen}}},
        {"an even day", daily(40, 40, false), {{QStringLiteral("0"), chipGreen, inkGreen}}},
        {"a day in loss", daily(10, 30.5, false), {{QStringLiteral("-20"), chipRed, inkRed}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PdfProbe probe(render(c.doc).pdf);
        const PagePicture page(probe, 1);
        ASSERT_FALSE(page.isNull());
        for (const Chip &chip : c.chips) {
            SCOPED_TRACE(chip.word.toStdString());
            // With a single row the same number often stands in the table and on its chip. The
            // last match is the chip, because the summary follows the table.
            const PdfProbe::Word w = lastWord(probe, 1, chip.word);
            ASSERT_FALSE(w.text.isEmpty());
            const QColor fill = page.fillAround(w.box);
            // A fill is a flat area, so a small tolerance for rounding is enough.
            EXPECT_LE(PagePicture::distance(fill, chip.fill), 3) << fill.name().toStdString();
            // Thin strokes are smoothed into the fill and may hold no pixel of the pure text
            // colour, hence the wider tolerance of 24. The ink is measured against the expected
            // fill.
            EXPECT_LE(PagePicture::distance(page.ink(w.box, chip.fill), chip.ink), 24)
                << page.ink(w.box, chip.fill).name().toStdString();
        }
    }

    // The table: a blue heading row with white labels, the first row on its light band, the amounts
    // in their colours (required blue, received green; received green, expenses orange).
    const PdfProbe account(render(customer(123, 45, false)).pdf);
    const PagePicture accountPage(account, 1);
    // The probe gives single words, so the heading "Due Date" is found by its first word.
    const PdfProbe::Word heading = account.word(1, QStringLiteral("Due"));
    EXPECT_LE(PagePicture::distance(accountPage.fillAround(heading.box), QColor(0x15, 0x65, 0xC0)), 3);
    const PdfProbe::Word required = account.word(1, QStringLiteral("123"));
    // Kept as the reference fill for the inks below, those of the daily sheet included. The band
    // is nearly white, so the pixel farthest from it is the darkest part of the text.
    const QColor band = accountPage.fillAround(required.box);
    EXPECT_LE(PagePicture::distance(band, QColor(0xFA, 0xFA, 0xFA)), 2) << band.name().toStdString();
    EXPECT_LE(PagePicture::distance(accountPage.ink(required.box, band), QColor(0x15, 0x65, 0xC0)), 24);
    EXPECT_LE(PagePicture::distance(accountPage.ink(account.word(1, QStringLiteral("45")).box, band),
                                    QColor(0x2E, 0x7D, 0x32)),
              24);

    // 77 received and 66 spent leave 11, so the three numbers on this sheet differ and each lookup
    // names one amount.
    const PdfProbe sheet(render(daily(77, 66, true)).pdf);
    const PagePicture sheetPage(sheet, 1);
    EXPECT_LE(
        PagePicture::distance(sheetPage.ink(sheet.word(1, QStringLiteral("77")).box, band), QColor(0x2E, 0x7D, 0x32)),
        24);
    EXPECT_LE(
        PagePicture::distance(sheetPage.ink(sheet.word(1, QStringLiteral("66")).box, band), QColor(0xEF, 0x6C, 0x00)),
        24);
}

} // namespace
} // namespace orlumo::test
