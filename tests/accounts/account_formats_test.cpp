/*
 * Checks the conversions behind the account forms: typed text to amounts, stored values to amounts
 * and dates, numbers and dates to text, and the making of item ids. Most tests run tables of
 * inputs through plain functions. Two things outside the arguments matter: the process locale,
 * which the parsing test switches, and the test clock, for which the id test uses a fixture.
 */
#include "support/fixture.h"
#include "support/numeric_locale.h"

#include "utils/account_formats.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <set>

using namespace orlumo;
using orlumo::test::OrlumoTest;

TEST(AccountFormats, TypedAmountsReadAsPlainDecimalsAndNeverAsNaNOrInfinity)
{
    // After trimming, the whole text must be a number or the result is 0: "12abc" gives 0, not 12.
    // A comma is neither a decimal sign nor a separator, so "12,5" and "1,000" give 0. Overflow
    // such as "1e400" also gives 0 instead of infinity.
    const struct {
        const char *text;
        double expected;
    } cases[] = {
        {"12.5", 12.5},   {"  12.5  ", 12.5}, {"-50", -50},     {"+.5", 0.5},    {"5.", 5},    {"1e3", 1000},
        {"2.5E-1", 0.25}, {"0", 0},           {"", 0},          {"   ", 0},      {"12,5", 0},  {"1,000", 0},
        {"1 000", 0},     {"abc", 0},         {"12abc", 0},     {"٣٤", 0},       {"0x10", 0},  {"nan", 0},
        {"NaN", 0},       {"inf", 0},         {"-Infinity", 0}, {"Infinity", 0}, {"1e400", 0}, {"-1e400", 0},
        {"1e-400", 0},    {"--5", 0},         {".", 0},         {"e5", 0},
    };
    // The process locale must not change what a typed amount means: under de_DE strtod stops at ".".
    for (const char *locale : {"C", "de_DE.UTF-8"}) {
        test::ScopedNumericLocale scope(locale);
        // A missing locale is reported as a failure, because the cases would otherwise pass
        // without having tested a decimal comma.
        if (!scope.applied()) {
            ADD_FAILURE() << "locale " << locale << " is not installed (scripts/install-deps.sh makes it)";
            continue;
        }
        for (const auto &c : cases) {
            const double v = parseAmount(QString::fromUtf8(c.text));
            EXPECT_TRUE(std::isfinite(v)) << c.text << " under " << locale;
            EXPECT_DOUBLE_EQ(v, c.expected) << c.text << " under " << locale;
        }
    }
}

// The accounts program also runs whole under LC_ALL=de_DE.UTF-8 (see tests/CMakeLists.txt); that run
// only proves something when the locale really took effect.
TEST(AccountFormats, CommaDecimalRunHasItsLocale)
{
    if (qEnvironmentVariableIsEmpty("ORLUMO_EXPECT_DECIMAL_COMMA"))
        GTEST_SKIP() << "not the comma-decimal run";
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

TEST(AccountFormats, StoredAmountsAreNumbersOnly)
{
    EXPECT_DOUBLE_EQ(storedAmount(kovra::Value(qint64(150))), 150);
    EXPECT_DOUBLE_EQ(storedAmount(kovra::Value(99.5)), 99.5);
    // Text is not converted even when it looks like a number. NaN and infinity count as 0 as well,
    // so one such item cannot spoil a whole sum.
    EXPECT_DOUBLE_EQ(storedAmount(kovra::Value("150")), 0);
    EXPECT_DOUBLE_EQ(storedAmount(kovra::Value(true)), 0);
    EXPECT_DOUBLE_EQ(storedAmount(kovra::Value()), 0);
    EXPECT_DOUBLE_EQ(storedAmount(kovra::Value(std::numeric_limits<double>::quiet_NaN())), 0);
    EXPECT_DOUBLE_EQ(storedAmount(kovra::Value(std::numeric_limits<double>::infinity())), 0);
}

TEST(AccountFormats, NumberTextsAtTheirEdges)
{
    // Halves round away from zero, so 12.5 gives 13 and -100.5 gives -101. A result that rounds to
    // zero loses its minus: -0.001 becomes "0.00", but -0.4 keeps it as "-0.40". The shortest form
    // turns to an exponent at 1e-7 and 1e21, while the other two write out all digits.
    const struct {
        double value;
        const char *shortest, *rounded, *twoDecimals;
    } cases[] = {
        {1500, "1500.0", "1500", "1500.00"},
        {12.5, "12.5", "13", "12.50"},
        {100.5, "100.5", "101", "100.50"},
        {-100.5, "-100.5", "-101", "-100.50"},
        {99.6, "99.6", "100", "99.60"},
        {0.4, "0.4", "0", "0.40"},
        {-0.4, "-0.4", "0", "-0.40"},
        {-0.001, "-0.001", "0", "0.00"},
        {0.1 + 0.2, "0.30000000000000004", "0", "0.30"},
        {0.000001, "0.000001", "0", "0.00"},
        {1e-7, "1e-7", "0", "0.00"},
        {1e21, "1e+21", "1000000000000000000000", "1000000000000000000000.00"},
        {123456789012345680000.0, "123456789012345680000.0", "123456789012345683968", "123456789012345683968.00"},
        {0, "0.0", "0", "0.00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shortestNumberText(c.value), QString::fromUtf8(c.shortest)) << c.value;
        EXPECT_EQ(roundedAmountText(c.value), QString::fromUtf8(c.rounded)) << c.value;
        EXPECT_EQ(twoDecimalsText(c.value), QString::fromUtf8(c.twoDecimals)) << c.value;
    }
}

TEST(AccountFormats, DatesOfItems)
{
    EXPECT_EQ(paddedYearFirstDate(QDate(2025, 3, 1)), QStringLiteral("2025/03/01"));
    EXPECT_EQ(yearFirstDate(QDate(2025, 3, 7)), QStringLiteral("2025/3/7"));
    const auto fromText = itemDate(kovra::Value("2025-03-01T00:00:00.000"));
    ASSERT_TRUE(fromText);
    EXPECT_EQ(dayOf(*fromText), QDate(2025, 3, 1));
    EXPECT_FALSE(itemDate(kovra::Value("first of March")));
    // An integer is refused even though its digits read like a date; only text is parsed.
    EXPECT_FALSE(itemDate(kovra::Value(qint64(20250301))));
    EXPECT_FALSE(itemDate(kovra::Value()));
}

class ItemIds : public OrlumoTest {};

TEST_F(ItemIds, ItemsMadeInOneGoNeverShareAnIdentity)
{
    // The test clock stands still, as a fast loop would see one microsecond.
    std::set<QString> ids;
    // Ids are compared as numbers and must rise strictly. An id that is not a number converts to 0
    // and fails the comparison too.
    qint64 previous = 0;
    for (int i = 0; i < 50; ++i) {
        const QString id = newItemId();
        EXPECT_TRUE(ids.insert(id).second) << id.toStdString();
        EXPECT_GT(id.toLongLong(), previous);
        previous = id.toLongLong();
    }
    // The clock's milliseconds are scaled to microseconds. With the clock standing still, later
    // ids have to run ahead of it, so the last may exceed this value but not fall below it.
    EXPECT_GE(previous, clock().nowMs() * 1000);
}
