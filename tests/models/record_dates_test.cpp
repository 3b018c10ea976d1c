// ISO-8601 date text: the written form, strict and lenient reading, in both test zones.
#include "kovra/errors.h"
#include "record_codec.h"
#include "support/fixture.h"
#include "utils/record_dates.h"

#include <QDate>
#include <QTime>

using namespace orlumo;
using kovra::DateTime;
using kovra::Value;

namespace {

qint64 localMicros(int y, int mo, int d, int h, int mi, int s, int us)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch() * 1000 + us;
}

class RecordDatesTest : public test::OrlumoTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(RecordDatesTest, ParsesTheAcceptedFormsAndRefusesTheRest)
{
    test::ScopedTimeZone zone(GetParam());
    struct Case {
        const char *text;
        std::optional<qint64> micros; // nothing: refused
        bool utc;
    };
    const qint64 utcNoon = 1773576000LL * 1000000; // 2026-03-15T12:00:00Z
    const Case cases[] = {
        {"2026-03-15T12:00:00.000Z", utcNoon, true},
        {"2026-03-15T15:00:00+03:00", utcNoon, true},
        {"2026-03-15T07:00:00-0500", utcNoon, true},
        {"2026-03-15 12:00Z", utcNoon, true},
        {"20260315T120000z", utcNoon, true},
        {"2026-03-15T12:00:00.123456789Z", utcNoon + 123456, true},
        {"2026-03-15T10:00:00.5", localMicros(2026, 3, 15, 10, 0, 0, 500000), false},
        {"2026-03-15T10:00:00.000001", localMicros(2026, 3, 15, 10, 0, 0, 1), false},
        {"2026-03-15", localMicros(2026, 3, 15, 0, 0, 0, 0), false},
        {"2024-02-29T23:59:59", localMicros(2024, 2, 29, 23, 59, 59, 0), false},
        {"", std::nullopt, false},
        {"15/03/2026", std::nullopt, false},
        {"2026-3-15", std::nullopt, false},
        {"2023-02-29", std::nullopt, false},
        {"2026-13-01", std::nullopt, false},
        {"2026-03-15T25:00", std::nullopt, false},
        {"2026-03-15T10:00:00+03:00 trailing", std::nullopt, false},
        {"٢٠٢٦-٠٣-١٥", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseIsoDateTime(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.has_value(), c.micros.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->microsecondsSinceEpoch(), *c.micros);
            EXPECT_EQ(parsed->isUtc(), c.utc);
        }
    }
}

TEST_P(RecordDatesTest, WrittenTextReadsBackToTheSameInstant)
{
    test::ScopedTimeZone zone(GetParam());
    const DateTime samples[] = {
        DateTime(localMicros(2026, 3, 15, 10, 0, 0, 0), false),
        DateTime(localMicros(2026, 7, 1, 23, 59, 59, 999999), false),
        DateTime(localMicros(1999, 12, 31, 0, 0, 0, 1000), false),
        DateTime(1773576000LL * 1000000 + 42, true),
    };
    for (const DateTime &d : samples) {
        const QString text = d.toIso8601();
        SCOPED_TRACE(text.toStdString());
        const auto back = parseIsoDateTime(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, d);
    }
    EXPECT_EQ(DateTime(localMicros(2026, 3, 15, 10, 0, 0, 0), false).toIso8601(), "2026-03-15T10:00:00.000");
    EXPECT_EQ(DateTime(localMicros(2026, 3, 15, 10, 0, 0, 1500), false).toIso8601(), "2026-03-15T10:00:00.001500");
    EXPECT_EQ(DateTime(1773576000LL * 1000000, true).toIso8601(), "2026-03-15T12:00:00.000Z");
}

INSTANTIATE_TEST_SUITE_P(Zones, RecordDatesTest, ::testing::ValuesIn(test::kZones));

TEST(RecordDates, StrictReadingWantsDateText)
{
    EXPECT_EQ(readDateStrict(Value("2026-03-15T12:00:00Z")).microsecondsSinceEpoch(), 1773576000LL * 1000000);
    EXPECT_THROW(readDateStrict(Value("soon")), kovra::FormatError);
    EXPECT_THROW(readDateStrict(Value(20260315)), kovra::TypeError);
    EXPECT_THROW(readDateStrict(Value(DateTime(0, true))), kovra::TypeError);
    EXPECT_THROW(readDateStrict(Value()), kovra::TypeError);
}

TEST(RecordDates, LenientReadingGivesNothingForWhatItCannotRead)
{
    EXPECT_FALSE(readDateLenient(Value("soon")));
    EXPECT_FALSE(readDateLenient(Value(20260315)));
    EXPECT_FALSE(readDateLenient(Value()));
    EXPECT_EQ(readDateLenient(Value(DateTime(5, true))), DateTime(5, true));
    EXPECT_EQ(readDateLenient(Value("1970-01-01T00:00:00.000005Z")), DateTime(5, true));
}

} // namespace

namespace {

// The zone tests above mean something only when switching TZ reaches the local-time rules.
TEST(RecordDates, LocalTextFollowsTheZone)
{
    // Twice round, in the written form too: what was read under one zone must not be reused under another.
    for (const char16_t *text : {u"2026-03-15T10:00:00", u"2026-03-15T10:00:00.000", u"2026-03-15T10:00:00.000"}) {
        std::vector<qint64> instants;
        for (const char *zone : test::kZones) {
            test::ScopedTimeZone tz(zone);
            instants.push_back(parseIsoDateTime(QStringView(text))->microsecondsSinceEpoch());
        }
        EXPECT_EQ(instants[1] - instants[0], 7LL * 3600 * 1000000); // Riyadh +3, New York -4 in March
    }
}

// The written form is read on a quicker path; across daylight-saving changes it must give what the
// general reading gives for the same wall-clock time (skipped and repeated hours included).
TEST(RecordDates, WrittenFormAgreesWithTheGeneralReadingAcrossZoneChanges)
{
    test::ScopedTimeZone tz("America/New_York");
    for (const QDate day : {QDate(2026, 3, 8), QDate(2026, 11, 1), QDate(2026, 6, 30)}) {
        for (int minutes = 0; minutes < 5 * 60; minutes += 7) {
            const QTime time(minutes / 60, minutes % 60, minutes % 60);
            const QString general =
                day.toString(u"yyyy-MM-dd") + u' ' + time.toString(u"HH:mm:ss") + QStringLiteral(".25");
            const QString written =
                day.toString(u"yyyy-MM-dd") + u'T' + time.toString(u"HH:mm:ss") + QStringLiteral(".250");
            SCOPED_TRACE(written.toStdString());
            const auto a = parseIsoDateTime(general);
            const auto b = parseIsoDateTime(written);
            ASSERT_EQ(a.has_value(), b.has_value());
            if (a) {
                EXPECT_EQ(*a, *b);
            }
        }
    }
}

} // namespace

namespace {

// The short stored forms and the written one must give what the zone rules give for the same
// wall-clock time on every day of several years: a reused start of day must never cross a
// daylight-saving change, in a zone without one, one with it at 02:00, one with it at 00:00 and one
// that leaves it for a month each year.
TEST(RecordDates, EveryDayAgreesWithTheZoneRules)
{
    struct Form {
        const char *suffix; // after "YYYY-MM-DD"
        QTime time;
    };
    const Form forms[] = {
        {"", QTime(0, 0)},
        {"T00:00", QTime(0, 0)},
        {"T01:30:15", QTime(1, 30, 15)},
        {"T02:30:00.000", QTime(2, 30)},
        {"T12:00:00.250", QTime(12, 0, 0, 250)},
        {"T23:59:59.999", QTime(23, 59, 59, 999)},
    };
    for (const char *zone :
         {"Asia/Riyadh", "America/New_York", "Europe/Berlin", "America/Santiago", "Africa/Casablanca"}) {
        test::ScopedTimeZone tz(zone);
        for (QDate day(2024, 1, 1); day <= QDate(2027, 12, 31); day = day.addDays(1)) {
            for (const Form &form : forms) {
                const QString text = day.toString(u"yyyy-MM-dd") + QString::fromLatin1(form.suffix);
                const auto parsed = parseIsoDateTime(text);
                // The general reading, which goes through the zone rules for every value.
                const auto general = parseIsoDateTime(QString(text).replace(u'T', u' '));
                ASSERT_TRUE(parsed) << zone << ' ' << text.toStdString();
                ASSERT_TRUE(general) << zone << ' ' << text.toStdString();
                EXPECT_EQ(*parsed, *general) << zone << ' ' << text.toStdString();
                EXPECT_FALSE(parsed->isUtc());
                const QDateTime reference(day, form.time, Qt::LocalTime);
                if (reference.isValid()) {
                    EXPECT_EQ(parsed->microsecondsSinceEpoch(), reference.toMSecsSinceEpoch() * 1000)
                        << zone << ' ' << text.toStdString();
                }
            }
        }
    }
}

TEST(RecordDates, ShortFormsAreReadOrRefusedLikeTheGeneralForm)
{
    test::ScopedTimeZone tz("Asia/Riyadh");
    struct Case {
        const char *text;
        std::optional<qint64> utcMicros; // nothing: refused
    };
    const qint64 midnight = 1773522000LL * 1000000; // 2026-03-15T00:00 in Riyadh
    const Case cases[] = {
        {"2026-03-15", midnight},
        {"2026-03-15T10:05", midnight + (10 * 60 + 5) * 60 * 1000000LL},
        {"2026-03-15T10:05:07", midnight + ((10 * 60 + 5) * 60 + 7) * 1000000LL},
        {"2026-03-15T10:05:07.000001Z", 1773569107LL * 1000000 + 1},
        {"2026-02-30", std::nullopt},
        {"2026-03-15T24:00", std::nullopt},
        {"2026-03-15T10:60", std::nullopt},
        {"2026-03-15T10:05:61", std::nullopt},
        {"2026-03-15X10:05", std::nullopt},
        {"2026-03-15T10:05:07.12a", std::nullopt},
        {"2026-03-15T10:05:07.123X", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseIsoDateTime(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.utcMicros.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->microsecondsSinceEpoch(), *c.utcMicros);
        }
    }
}

} // namespace
