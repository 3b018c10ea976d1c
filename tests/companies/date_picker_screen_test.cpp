// The date picker and the date tiles driven through their widgets.
#include "companies_fixture.h"

#include "models/company_entries.h"
#include "state/company_form.h"
#include "screens/companies/company_editor_parts.h"
#include "screens/companies/add_edit_company_screen.h"
#include "widgets/page_push.h"
#include "widgets/flexible_date_picker_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace orlumo;
using orlumo::test::entry;

// Opens the picker on the test window and finds its parts by object name, so a test reads the same
// text, message and buttons that a user sees.
class DatePickerScreenTest : public orlumo::test::CompanyScreenTest {
protected:
    // The count tells a picker that has not answered (0 calls) from one that was cancelled (1 call
    // with no date), which the date alone cannot do.
    struct Answer {
        int calls = 0;
        std::optional<QDate> date;
    };
    std::shared_ptr<Answer> open(std::optional<QDate> initial = std::nullopt)
    {
        auto answer = std::make_shared<Answer>();
        // Expected results below depend on this range, 1 January 2000 to 31 December 2050. The
        // callback holds its own share of the answer, so it can still write there after open has
        // returned.
        showFlexibleDatePicker(window(), QDate(2000, 1, 1), initial, QDate(2050, 12, 31),
                               [answer](std::optional<QDate> d) {
                                   ++answer->calls;
                                   answer->date = d;
                               });
        flush();
        return answer;
    }
    QLineEdit *text() const { return find<QLineEdit>("datePickerText"); }
    QString error() const
    {
        // A missing or hidden label counts as no error, so text left in a hidden label is not
        // mistaken for a current message.
        auto *label = find<QLabel>("datePickerError");
        return label && label->isVisible() ? label->text() : QString();
    }
    void confirm()
    {
        click(find<QPushButton>("datePickerConfirm"));
        flush();
    }
};

TEST_F(DatePickerScreenTest, TypedDatesCloseOnlyWhenValidAndInRange)
{
    struct Case {
        QString typed;
        std::optional<QDate> closesWith;
        const char *message;
    };
    // The first two rows write 5 March 2024 in Arabic-Indic and in Persian digits, with slashes
    // and with dashes. A two-digit year is taken as it stands: 24 is the year 24, not 2024, so it
    // is out of range. The 30-digit year is too large for any built-in integer, yet must still
    // give the range message and not the invalid-date one.
    const Case cases[] = {
        {QStringLiteral("٠٥/٠٣/٢٠٢٤"), QDate(2024, 3, 5), ""},
        {QStringLiteral("۵-۳-۲۰۲۴"), QDate(2024, 3, 5), ""},
        {"31/02/2024", std::nullopt, "تاريخ غير صالح — تحقق من اليوم والشهر والسنة"},
        {"05/03/24", std::nullopt, "التاريخ خارج النطاق المسموح"},
        {"1/1/0", std::nullopt, "التاريخ خارج النطاق المسموح"},
        {"1/1/999999999999999999999999999999", std::nullopt, "التاريخ خارج النطاق المسموح"},
    };
    for (const Case &c : cases) {
        // The starting date differs from every typed one, so an answer that ignored the text would
        // fail the comparison.
        auto answer = open(QDate(2030, 6, 6));
        typeInto(text(), c.typed); // no Enter: confirming reads the text
        confirm();
        if (c.closesWith) {
            EXPECT_EQ(answer->calls, 1) << c.typed.toStdString();
            EXPECT_EQ(answer->date, c.closesWith) << c.typed.toStdString();
            EXPECT_FALSE(find<QWidget>("flexibleDatePicker")) << c.typed.toStdString();
        } else {
            // A refused date must leave the picker open without calling back. Cancelling then
            // makes the single call, with no date.
            EXPECT_EQ(answer->calls, 0) << c.typed.toStdString();
            EXPECT_EQ(error(), QString::fromUtf8(c.message)) << c.typed.toStdString();
            click(find<QPushButton>("datePickerCancel"));
            flush();
            EXPECT_EQ(answer->calls, 1);
            EXPECT_EQ(answer->date, std::nullopt);
        }
    }
}

TEST_F(DatePickerScreenTest, FilteringEnterSelectorsAndEnglish)
{
    auto answer = open(std::nullopt);
    EXPECT_EQ(text()->text(), "15/03/2026") << "today, from the clock";
    // Dropping a, b and x leaves 1-3-2024, dashes kept. The text is padded and given slashes when
    // Enter is pressed, which also moves the selectors to March.
    typeInto(text(), "1a-b3x-2024");
    EXPECT_EQ(text()->text(), "1-3-2024") << "letters are dropped as typed";
    QTest::keyClick(text(), Qt::Key_Return);
    EXPECT_EQ(text()->text(), "01/03/2024");
    EXPECT_EQ(find<QComboBox>("datePickerMonth")->currentText(), QStringLiteral("3 - مارس"));

    // Day 31, then February of a leap year: the day moves to 29 and the text follows.
    typeInto(text(), "31/01/2024");
    QTest::keyClick(text(), Qt::Key_Return);
    QTest::keyClick(find<QComboBox>("datePickerMonth"), Qt::Key_Down);
    flush();
    EXPECT_EQ(text()->text(), "29/02/2024");
    EXPECT_EQ(find<QComboBox>("datePickerDay")->currentText(), "29");
    // These are all letters, so the filter leaves nothing and Enter has no date to read. The
    // selectors still stand at 29 February 2024, and the year step below starts from there.
    typeInto(text(), "bad");
    QTest::keyClick(text(), Qt::Key_Return);
    EXPECT_FALSE(error().isEmpty());
    QTest::keyClick(find<QComboBox>("datePickerYear"), Qt::Key_Up); // 2023: February has 28 days
    flush();
    EXPECT_TRUE(error().isEmpty()) << "a selector change clears the message";
    EXPECT_EQ(text()->text(), "28/02/2023");
    confirm();
    EXPECT_EQ(answer->date, QDate(2023, 2, 28));

    useLanguage("en");
    auto english = open(QDate(1990, 7, 7));
    // The initial date in 1990 lies before the range, so the picker starts on the first allowed
    // day.
    EXPECT_EQ(text()->text(), "01/01/2000") << "clamped into the range";
    EXPECT_EQ(find<QLabel>("datePickerRange")->text(), QStringLiteral("Range: 2000 — 2050"));
    EXPECT_EQ(find<QComboBox>("datePickerMonth")->currentText(), "1 - January");
    // Escape counts as cancelling: the callback still runs once, without a date.
    QTest::keyClick(text(), Qt::Key_Escape);
    flush();
    EXPECT_EQ(english->calls, 1);
    EXPECT_EQ(english->date, std::nullopt);
}

TEST_F(DatePickerScreenTest, DateTilesStartAtTheirDateAndClearToNull)
{
    auto stored = store("Acme");
    // The licence starts with an expiry and the worker without one, so the two tiles cover both
    // starting states.
    stored->companyData = {entry({{"name", "CR"}, {"number", "1"}, {"expiry", "2027-08-09T00:00:00.000"}})};
    stored->workers = {entry({{"name", "Ali"}})};
    db->updateCompany(stored);
    auto *page = new AddEditCompanyScreen(*db, stored);
    pushPage(window(), page);
    flush();

    auto *licence = find<EntryCard>("licenceCard");
    auto *clear = licence->findChild<QToolButton *>("dateTileClear");
    // The clear button shows while the tile has a date and is hidden once the date is gone.
    EXPECT_FALSE(clear->isHidden());
    click(licence->findChild<QWidget *>("dateTileBox"));
    flush();
    EXPECT_EQ(text()->text(), "09/08/2027");
    // Cancelling must leave the tile's date alone; the clear button is what removes it.
    click(find<QPushButton>("datePickerCancel"));
    flush();
    click(clear);
    flush();
    EXPECT_TRUE(clear->isHidden());
    EXPECT_EQ(licence->findChild<QLabel *>("dateTileText")->text(), QStringLiteral("اضغط لتحديد تاريخ الانتهاء"));

    auto *worker = find<EntryCard>("workerCard");
    click(worker->findChild<QWidget *>("dateTileBox"));
    flush();
    EXPECT_EQ(text()->text(), "15/03/2026") << "no date: today";
    // Today was just the picker's starting point. Cancelling must not write it into the worker,
    // which the last check confirms after saving.
    click(find<QPushButton>("datePickerCancel"));
    flush();

    click(find<QPushButton>("saveCompanyButton"));
    flush();
    // Both expiries read back as null from the store: the licence's because it was cleared, the
    // worker's because none was ever chosen.
    EXPECT_TRUE(db->getAllCompanies()[0]->companyData[0].value("expiry").isNull());
    EXPECT_TRUE(db->getAllCompanies()[0]->workers[0].value("expiry").isNull());
}
