#include "utils/record_dates.h"

#include "kovra/errors.h"
#include "utils/app_context.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_map>

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (year 0 = 1 BC).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a count of days from 1970-01-01; the inverse of daysFromCivil.
Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {qint64(yoe) + era * 400 + (m <= 2), m, d};
}

bool isLeap(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

const QRegularExpression &isoPattern()
{
    static const QRegularExpression re(
        QStringLiteral("^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"                            // date
                       "(?:[Tt ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?" // time
                       "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));                   // zone
    return re;
}

// Fields of the forms read without the pattern: "YYYY-MM-DD", optionally followed by "THH:MM",
// ":SS", ".fff" and three more digits for microseconds, and "Z" for UTC after the seconds. Every
// stored record carries one of them (the written form is "YYYY-MM-DDTHH:MM:SS.fff").
struct CanonicalFields {
    int year, month, day, hour, minute, second;
    qint64 micros;
    bool utc;
};

std::optional<CanonicalFields> parseCanonical(QStringView t)
{
    const qsizetype n = t.size();
    if (n != 10 && n != 16 && n != 19 && n != 23 && n != 24 && n != 26 && n != 27)
        return std::nullopt;
    auto digits = [&](qsizetype at, int count, int &out) {
        int v = 0;
        for (int i = 0; i < count; ++i) {
            const char16_t c = t[at + i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        out = v;
        return true;
    };
    CanonicalFields f{};
    if (t[4] != u'-' || t[7] != u'-' || !digits(0, 4, f.year) || !digits(5, 2, f.month) || !digits(8, 2, f.day))
        return std::nullopt;
    if (n == 10)
        return f;
    if (t[10] != u'T' || t[13] != u':' || !digits(11, 2, f.hour) || !digits(14, 2, f.minute))
        return std::nullopt;
    if (n == 16)
        return f;
    if (t[16] != u':' || !digits(17, 2, f.second))
        return std::nullopt;
    if (n == 19)
        return f;
    int ms = 0, us = 0;
    if (t[19] != u'.' || !digits(20, 3, ms))
        return std::nullopt;
    qsizetype at = 23;
    if (n >= 26) {
        if (!digits(23, 3, us))
            return std::nullopt;
        at = 26;
    }
    if (at < n && t[at] != u'Z')
        return std::nullopt;
    f.utc = at < n;
    f.micros = qint64(ms) * 1000 + us;
    return f;
}

// The instant each local day starts at, for days whose offset holds from midnight to midnight.
// Converting through the zone rules costs microseconds (and a file check by the C library) for
// every value; a box holds dates over a few years, so a few hundred days stand for all of them.
// Entries hold for the TZ setting they were made under, and the system's zone file is looked at
// once a second: a change of zone is seen at once through TZ and within a second through the
// system setting. Where the system has no zone file, entries hold for a second at most.
class LocalDayCache {
public:
    // The instant the local day starts at, when the whole day keeps one offset; nothing otherwise.
    std::optional<qint64> dayStart(int year, int month, int day)
    {
        revalidate();
        const qint64 key = daysFromCivil(year, unsigned(month), unsigned(day));
        const auto found = _days.find(key);
        if (found != _days.end())
            return found->second;
        if (_days.size() >= kMaxDays)
            _days.clear();
        const std::optional<qint64> start = compute(year, month, day);
        _days.emplace(key, start);
        return start;
    }

private:
    static constexpr std::size_t kMaxDays = 1 << 16;

    std::optional<qint64> compute(int year, int month, int day)
    {
        if (auto start = dayStartByOffset(year, month, day))
            return *start * 1000;
        return computeThroughQt(year, month, day);
    }

    // The day's start found from the UTC side: the C library's conversion from UTC does not check the
    // zone file each time as the conversion to UTC does, which cost more than all the rest of reading a
    // box whose workers' dates span decades. Days whose offset changes are left to the general path.
    std::optional<qint64> dayStartByOffset(int year, int month, int day)
    {
        const qint64 midnightUtc = daysFromCivil(year, unsigned(month), unsigned(day)) * 86'400;
        const auto sameOffsetAt = [&](std::time_t t, int hour, int minute, int second) {
            std::tm parts{};
            if (!::localtime_r(&t, &parts))
                return false;
            if (parts.tm_gmtoff != _offset) {
                _offset = parts.tm_gmtoff;
                return false;
            }
            return parts.tm_year + 1900 == year && parts.tm_mon + 1 == month && parts.tm_mday == day &&
                   parts.tm_hour == hour && parts.tm_min == minute && parts.tm_sec == second;
        };
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::time_t start = std::time_t(midnightUtc - _offset);
            if (sameOffsetAt(start, 0, 0, 0))
                return sameOffsetAt(start + 86'399, 23, 59, 59) ? std::optional<qint64>(start) : std::nullopt;
        }
        return std::nullopt;
    }

    static std::optional<qint64> computeThroughQt(int year, int month, int day)
    {
        const QDate date(year, month, day);
        const QDateTime first(date, QTime(0, 0), Qt::LocalTime);
        const QDateTime last(date, QTime(23, 59, 59, 999), Qt::LocalTime);
        if (!first.isValid() || !last.isValid())
            return std::nullopt;
        const qint64 startMs = first.toMSecsSinceEpoch();
        // A day that gains or loses an hour is read through the general path, hour by hour.
        if (last.toMSecsSinceEpoch() - startMs != 86'399'999)
            return std::nullopt;
        return startMs;
    }

    void revalidate()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const char *zone = std::getenv("TZ");
        const bool sameTz = bool(zone) == _tzSet && (!zone || _tz == zone);
        if (sameTz && now - _madeAtMs <= 1000 && now >= _madeAtMs)
            return;
        // Kept while the zone file is the one they were read under: dropping them every second made
        // each later look at a date pay for the zone rules again.
        const QString system = systemZoneFile();
        if (!sameTz || system.isEmpty() || system != _system) {
            _days.clear();
            ::tzset(); // the UTC-side conversion takes a changed zone only from here
        }
        _tzSet = zone != nullptr;
        _tz = zone ? zone : "";
        _system = system;
        _madeAtMs = now;
    }

    // What the system zone file is now (where it points and its size and time); empty without one.
    static QString systemZoneFile()
    {
        const QFileInfo file(QStringLiteral("/etc/localtime"));
        if (!file.exists())
            return {};
        return file.symLinkTarget() + u'|' + QString::number(file.size()) + u'|' +
               QString::number(file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
    }

public:
    // The local calendar day (days since 1970-01-01) of an instant, from the day starts kept here;
    // nothing when a zone change near it needs the general path.
    std::optional<qint64> dayOf(qint64 microsecondsSinceEpoch)
    {
        revalidate();
        constexpr qint64 usPerDay = 86'400'000'000LL;
        qint64 guess = floorDivide(microsecondsSinceEpoch + qint64(_offset) * 1'000'000, usPerDay);
        // The offset last met is right for most instants; one day either way covers any other.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto [y, m, d] = civilFromDays(guess);
            if (y < 1 || y > 9999)
                return std::nullopt;
            const std::optional<qint64> startMs = dayStart(int(y), int(m), int(d));
            if (!startMs)
                return std::nullopt;
            if (microsecondsSinceEpoch < *startMs * 1000)
                --guess;
            else if (microsecondsSinceEpoch >= *startMs * 1000 + usPerDay)
                ++guess;
            else
                return guess;
        }
        return std::nullopt;
    }

private:
    static qint64 floorDivide(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

    std::unordered_map<qint64, std::optional<qint64>> _days;
    std::string _tz;
    QString _system;
    bool _tzSet = false;
    qint64 _madeAtMs = 0;
    long _offset = 0; // the last offset met: most days share it
};

// One cache a thread: the pool's walks read dates side by side.
LocalDayCache &localDays()
{
    thread_local LocalDayCache cache;
    return cache;
}

constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01

std::optional<DateTime> fromCanonical(const CanonicalFields &f)
{
    if (f.year < 1 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 59)
        return std::nullopt;
    const qint64 inDayUs = ((qint64(f.hour) * 60 + f.minute) * 60 + f.second) * 1000000 + f.micros;
    if (f.utc)
        return DateTime(daysFromCivil(f.year, unsigned(f.month), unsigned(f.day)) * 86'400'000'000LL + inDayUs, true);
    if (auto start = localDays().dayStart(f.year, f.month, f.day))
        return DateTime(*start * 1000 + inDayUs, false);
    return std::nullopt; // a day with a zone change: the general reading handles it
}

std::optional<DateTime> parseGeneral(QStringView text)
{
    const QRegularExpressionMatch m = isoPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toLongLong(); };
    const qint64 year = number(1);
    const int month = int(number(2));
    const int day = int(number(3));
    const int hour = int(number(4));
    const int minute = int(number(5));
    const int second = int(number(6));
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The fraction: its first six digits, as microseconds.
    QString fraction = m.captured(7).left(6);
    const qint64 micros = fraction.isEmpty() ? 0 : fraction.leftJustified(6, u'0').toLongLong();

    if (!m.capturedView(8).isEmpty()) {
        qint64 offsetMinutes = 0;
        if (!m.capturedView(9).isEmpty()) {
            const int oh = int(number(10));
            const int om = int(number(11));
            if (oh > 23 || om > 59)
                return std::nullopt;
            offsetMinutes = (oh * 60 + om) * (m.capturedView(9) == u"-" ? -1 : 1);
        }
        const qint64 seconds =
            daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
        return DateTime((seconds - offsetMinutes * 60) * 1000000 + micros, true);
    }

    // Local time: the zone rules decide the offset. Qt has no year 0; its year -1 is 1 BC.
    const int qtYear = int(year <= 0 ? year - 1 : year);
    const QDate date(qtYear, month, day);
    const QTime time(hour, minute, second, int(micros / 1000));
    QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) {
        // A time skipped by a daylight-saving change: read it with the offset in force before the change.
        local = QDateTime(date, time.addSecs(-3600), Qt::LocalTime).addSecs(3600);
        if (!local.isValid())
            return std::nullopt;
    }
    return DateTime(local.toMSecsSinceEpoch() * 1000 + micros % 1000, false);
}

} // namespace

qint64 localDayOf(qint64 microsecondsSinceEpoch)
{
    if (const std::optional<qint64> day = localDays().dayOf(microsecondsSinceEpoch))
        return *day;
    const qint64 ms = microsecondsSinceEpoch / 1000 - (microsecondsSinceEpoch % 1000 < 0);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date().toJulianDay() - kEpochJulianDay;
}

std::optional<DateTime> parseIsoDateTime(QStringView text)
{
    if (auto fields = parseCanonical(text)) {
        if (auto date = fromCanonical(*fields))
            return date;
    }
    return parseGeneral(text);
}

DateTime readDateStrict(const Value &value)
{
    const QString &text = value.toString(); // TypeError unless text
    if (auto parsed = parseIsoDateTime(text))
        return *parsed;
    throw kovra::FormatError(QStringLiteral("Invalid date format"));
}

std::optional<DateTime> readDateLenient(const Value &value)
{
    switch (value.type()) {
    case Value::Type::String:
        return parseIsoDateTime(value.toString());
    case Value::Type::DateTime:
        return value.toDateTime();
    case Value::Type::DateTimeWithoutTZ:
        return value.toDateTimeWithoutTZ().toDateTime();
    default:
        return std::nullopt; // numbers, flags and lists have no date text
    }
}

Value isoOrNull(const std::optional<DateTime> &date)
{
    return date ? Value(date->toIso8601()) : Value();
}

DateTime nowDateTime()
{
    return DateTime::fromQDateTime(AppContext::current().clock().now().toLocalTime());
}

} // namespace orlumo
