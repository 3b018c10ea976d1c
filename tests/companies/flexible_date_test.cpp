/*
 * Tests the reading of typed dates and the picker model built on it. Text is parsed into day,
 * month and year first and held against the allowed range afterwards, so a date that does not
 * exist and a date outside the range are told apart. The model keeps selectors and text in step:
 * selecting rewrites the text, and confirming reads the text back into the selection.
 */
#include "utils/flexible_date.h"

#include <gtest/gtest.h>

using namespace orlumo::flexible_date;

namespace {
const QDate kFirst(2000, 1, 1);
const QDate kLast(2050, 12, 31);
// A fixed today keeps the results independent of the day the tests run.
const QDate kToday(2026, 3, 15);

enum class Outcome { Date, Invalid, OutOfRange };

// The date is filled in only when the outcome is Date.
struct Read {
    Outcome outcome;
    QDate date;
};

// The range check has to come before toDate, because parsing accepts years far too large for a
// QDate; such a year stops at OutOfRange and is never converted.
Read read(const QString &text)
{
    const auto parsed = parseManualDate(text);
    if (!parsed)
        return {Outcome::Invalid, {}};
    if (!inRange(*parsed, kFirst, kLast))
        return {Outcome::OutOfRange, {}};
    return {Outcome::Date, *parsed->toDate()};
}
} // namespace

TEST(FlexibleDate, TypedDatesInEveryDigitKindAndSeparator)
{
    struct Case {
        QString text;
        Outcome outcome;
        QDate date;
    };
    // Existence is decided before range: 29/2/2100 is Invalid although 2100 also lies past the
    // last year. The same holds for huge years: 400000000000000000000 divides by 400, so 29
    // February exists and is merely out of range, while 100000000000000000001 is odd and has no
    // such day. A two-digit year is taken literally, so 24 means the year 24. A dash right after a
    // slash or dot is a minus sign, while doubled dashes only separate.
    const Case cases[] = {
        {QStringLiteral("٠٥/٠٣/٢٠٢٤"), Outcome::Date, QDate(2024, 3, 5)},
        {QStringLiteral("۵/۳/۲۰۲۴"), Outcome::Date, QDate(2024, 3, 5)}, // Persian digits
        {"5.3.2024", Outcome::Date, QDate(2024, 3, 5)},
        {"5-3-2024", Outcome::Date, QDate(2024, 3, 5)},
        {" 1 / 3 / 2024 ", Outcome::Date, QDate(2024, 3, 1)},
        {"1//3--2024", Outcome::Date, QDate(2024, 3, 1)},
        {"29/2/2024", Outcome::Date, QDate(2024, 2, 29)},
        {"29/2/2100", Outcome::Invalid, {}}, // not a leap year
        {"31/02/2024", Outcome::Invalid, {}},
        {"0/3/2024", Outcome::Invalid, {}},
        {"1/13/2024", Outcome::Invalid, {}},
        {"1 3 2024", Outcome::Invalid, {}}, // blanks alone do not separate
        {"1/3", Outcome::Invalid, {}},
        {"1/3/2024/5", Outcome::Invalid, {}},
        {"a/3/2024", Outcome::Invalid, {}},
        {"", Outcome::Invalid, {}},
        {"05/03/24", Outcome::OutOfRange, {}},
        {"31/12/1999", Outcome::OutOfRange, {}},
        {"1/1/2051", Outcome::OutOfRange, {}},
        {"31/12/2050", Outcome::Date, QDate(2050, 12, 31)},
        // Numbers no calendar holds never overflow: the year is out of range, the day or month invalid.
        {"1/1/0", Outcome::OutOfRange, {}},
        {"1/1/99999999999999999999999999", Outcome::OutOfRange, {}},
        {"29/2/400000000000000000000", Outcome::OutOfRange, {}}, // a leap year that long
        {"29/2/100000000000000000001", Outcome::Invalid, {}},
        {"1/1/-2024", Outcome::OutOfRange, {}}, // a negative year
        {"1.1.-2024", Outcome::OutOfRange, {}},
        {"-1/1/2024", Outcome::Invalid, {}},
        {"1/-1/2024", Outcome::Invalid, {}},
        {"1--1--2024", Outcome::Date, QDate(2024, 1, 1)}, // dashes alone only separate
        {"1/1/+0", Outcome::OutOfRange, {}},
        {"99999999999999999999/1/2024", Outcome::Invalid, {}},
        {"1/99999999999999999999/2024", Outcome::Invalid, {}},
        {"1/1/000002024", Outcome::Date, QDate(2024, 1, 1)},
    };
    for (const Case &c : cases) {
        const Read r = read(c.text);
        EXPECT_EQ(r.outcome, c.outcome) << c.text.toStdString();
        if (c.outcome == Outcome::Date) {
            EXPECT_EQ(r.date, c.date) << c.text.toStdString();
        }
    }
}

TEST(FlexibleDate, HelpersFormatClampAndFilter)
{
    EXPECT_EQ(formatDate(QDate(2024, 3, 5)), "05/03/2024");
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(2023, 2), 28);
    // 2000 divides by 400 and is a leap year; 1900 divides by 100 but not by 400 and is not.
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(clampDate(QDate(1990, 6, 1), kFirst, kLast), kFirst);
    EXPECT_EQ(clampDate(QDate(2060, 6, 1), kFirst, kLast), kLast);
    // Letters go, while digits of each kind, separators and blanks stay as typed; the digits are
    // not converted here.
    EXPECT_EQ(filterInput(QStringLiteral("a1b/٢.۳-x 4é")), QStringLiteral("1/٢.۳- 4"));
    EXPECT_EQ(monthName(3, true), QStringLiteral("مارس"));
    EXPECT_EQ(monthName(12, false), "December");
}

// Without a start date the model opens on today, and a start before the range moves to its first
// day without raising an error.
TEST(FlexibleDateModel, OpensOnTheClampedStart)
{
    EXPECT_EQ(FlexibleDateModel(kFirst, std::nullopt, kLast, kToday).text(), "15/03/2026");
    const FlexibleDateModel early(kFirst, QDate(1990, 5, 5), kLast, kToday);
    EXPECT_EQ(early.text(), "01/01/2000");
    EXPECT_EQ(early.year(), 2000);
    EXPECT_EQ(early.error(), PickerError::None);
}

TEST(FlexibleDateModel, SelectorsKeepTheDayInsideTheMonth)
{
    FlexibleDateModel m(kFirst, QDate(2024, 1, 31), kLast, kToday);
    // 31 January becomes 29 February in 2024, and then 28 February once the year is 2023.
    m.selectMonth(2);
    EXPECT_EQ(m.day(), 29);
    EXPECT_EQ(m.text(), "29/02/2024");
    m.selectYear(2023);
    EXPECT_EQ(m.day(), 28);
    EXPECT_EQ(m.text(), "28/02/2023");
    EXPECT_EQ(m.currentDate(), QDate(2023, 2, 28));

    // At the range's edges the lists shrink.
    FlexibleDateModel edge(QDate(2000, 3, 10), QDate(2000, 3, 31), QDate(2001, 2, 5), kToday);
    EXPECT_EQ(edge.years(), (QList<int>{2000, 2001}));
    EXPECT_EQ(edge.months().first(), 3);
    EXPECT_EQ(edge.days().first(), 10);
    // March is not available in 2001, so the month falls to 2. The day stays 31, and since
    // February 2001 has 28 days, the text counts on to 31 - 28 = 3 March. No current date exists
    // in that state, and the day selector shows 1.
    edge.selectYear(2001);
    EXPECT_EQ(edge.months(), (QList<int>{1, 2}));
    EXPECT_EQ(edge.month(), 2) << "a month beyond the list takes its last entry";
    EXPECT_EQ(edge.text(), "03/03/2001") << "day 31 of February rolls over, as the text shows";
    EXPECT_EQ(edge.currentDate(), std::nullopt);
    EXPECT_EQ(edge.shownDay(), 1);
}

TEST(FlexibleDateModel, TheTextWinsOnConfirmAndErrorsKeepItOpen)
{
    FlexibleDateModel m(kFirst, QDate(2024, 1, 1), kLast, kToday);
    // Confirm parses the text, moves the selection to it and rewrites it in the padded form.
    m.setText("7-8-2030");
    EXPECT_EQ(m.confirm(), QDate(2030, 8, 7));
    EXPECT_EQ(m.text(), "07/08/2030");

    m.setText("31/02/2024");
    EXPECT_EQ(m.confirm(), std::nullopt);
    EXPECT_EQ(m.error(), PickerError::InvalidText);
    EXPECT_EQ(m.year(), 2030) << "nothing else changes";

    m.setText("05/03/24");
    m.applyManualInput();
    EXPECT_EQ(m.error(), PickerError::OutOfRange);
    // The rejected texts left the selection at 7 August 2030, so choosing day 9 gives 9 August.
    // The selector also replaces the bad text, which confirm would otherwise read and refuse
    // again.
    m.selectDay(9);
    EXPECT_EQ(m.error(), PickerError::None) << "a selector change clears the message";
    EXPECT_EQ(m.confirm(), QDate(2030, 8, 9));
}
