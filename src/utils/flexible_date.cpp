/*
 * Reads, checks and writes typed dates, and holds the state of a picker with a text field and
 * three selectors. Typed text goes through parseManualDate(), which accepts a real day however far
 * off its year, and then inRange(), which decides whether it is allowed. A choice in a selector
 * runs the other way: syncTextFromSelectors() fits the day and month to their lists and rewrites
 * the text. confirm() reads the text once more, so both ways end in the same checks.
 */
#include "utils/flexible_date.h"

#include <QRegularExpression>

#include <limits>

namespace orlumo::flexible_date {

namespace {

// Nine digits, the most readNumber() keeps exactly, and small enough for the int that QDate takes.
constexpr qint64 kLastCalendarYear = 999'999'999;
// Stands for a year too long to hold; never inside a range.
constexpr qint64 kHugeYear = std::numeric_limits<qint64>::max();

char16_t westernDigit(char16_t c)
{
    if (c >= 0x0660 && c <= 0x0669)
        return char16_t(u'0' + (c - 0x0660));
    if (c >= 0x06F0 && c <= 0x06F9)
        return char16_t(u'0' + (c - 0x06F0));
    return c;
}

// Leap years repeat every 400 years, so the remainder is enough, even for a year whose full value
// is not held.
bool isLeap(qint64 yearMod400)
{
    return (yearMod400 % 4 == 0 && yearMod400 % 100 != 0) || yearMod400 % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table unchecked.
int monthLength(int month, bool leap)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap ? 29 : days[month - 1];
}

// One number of a typed date: an optional "+", then decimal digits, blanks around it allowed.
struct Number {
    qint64 value = 0; // kHugeYear when longer than nine significant digits
    // Built up digit by digit alongside the value, so it stays right when value is only kHugeYear.
    int mod400 = 0;
};

std::optional<Number> readNumber(const QString &field)
{
    QStringView s = QStringView(field).trimmed();
    if (s.startsWith(u'+'))
        s = s.mid(1);
    // A lone "+" or a field of blanks is no number.
    if (s.isEmpty())
        return std::nullopt;
    Number n;
    int significant = 0;
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        n.mod400 = (n.mod400 * 10 + digit) % 400;
        // Leading zeros do not count towards the nine digits: "0000000012" has two significant
        // ones and reads as 12.
        if (significant > 0 || digit != 0)
            ++significant;
        // The count only grows, so once the value is kHugeYear it is never multiplied again and
        // cannot overflow.
        if (significant > 9)
            n.value = kHugeYear;
        else
            n.value = n.value * 10 + digit;
    }
    return n;
}

bool within(const QList<int> &list, int value)
{
    return list.contains(value);
}

} // namespace

QString normalizeDigits(const QString &text)
{
    QString out = text.trimmed();
    for (QChar &ch : out)
        ch = QChar(westernDigit(ch.unicode()));
    return out;
}

// Digits are tested in their Western form but kept as typed; parseManualDate() converts them
// later.
QString filterInput(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = westernDigit(ch.unicode());
        if ((c >= u'0' && c <= u'9') || c == u'/' || c == u'.' || c == u'-' || c == u' ')
            out += ch;
    }
    return out;
}

std::optional<QDate> ParsedDate::toDate() const
{
    // Checked before the cast to int, which could not hold kHugeYear.
    if (year < 1 || year > kLastCalendarYear)
        return std::nullopt;
    const QDate d(int(year), month, day);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<ParsedDate> parseManualDate(const QString &text)
{
    const QString normalized = normalizeDigits(text);
    if (normalized.isEmpty())
        return std::nullopt;
    // Split at runs of "/", "-" and "."; a run that ends in "-" after another separator ("1/1/-2024")
    // or a "-" before the first number marks the number after it as negative.
    QStringList fields;
    QList<bool> negative;
    static const QRegularExpression separators(QStringLiteral("[/\\-.]+"));
    qsizetype at = 0;
    bool minus = false;
    auto take = [&](qsizetype end) {
        // An empty stretch makes no field, so a leading or trailing separator is ignored:
        // "/5/3/2024" still gives three fields.
        if (end > at) {
            fields << normalized.mid(at, end - at);
            negative << minus;
        }
    };
    for (auto it = separators.globalMatch(normalized); it.hasNext();) {
        const auto match = it.next();
        take(match.capturedStart());
        const QStringView run = match.capturedView();
        // In "5-3-2024" each "-" stands alone between numbers and only separates. In "1/1/-2024"
        // the run "/-" makes the year negative, and in "-5/3/2024" the run at the start makes the
        // day negative.
        minus = run.endsWith(u'-') && (match.capturedStart() == 0 || run.contains(u'/') || run.contains(u'.'));
        at = match.capturedEnd();
    }
    take(normalized.size());
    if (fields.size() != 3)
        return std::nullopt;
    const auto day = readNumber(fields[0]);
    const auto month = readNumber(fields[1]);
    const auto year = readNumber(fields[2]);
    if (!day || !month || !year || negative[0] || negative[1])
        return std::nullopt;
    // A month or day too long to hold is kHugeYear and fails these limits, so the casts to int
    // lose nothing.
    if (month->value < 1 || month->value > 12)
        return std::nullopt;
    const int m = int(month->value);
    // For 29/2/2024 the remainder is 24, a leap year, so the day passes; for 29/2/1900 it is 300,
    // which is not, so the text is refused.
    if (day->value < 1 || day->value > monthLength(m, isLeap(year->mod400)))
        return std::nullopt;
    // A negative year is a real day of no allowed range.
    return ParsedDate{negative[2] ? -year->value : year->value, m, int(day->value)};
}

int daysInMonth(qint64 year, int month)
{
    // In C++ the remainder takes the sign of the year: -1 gives -1, and adding 400 before the
    // second remainder turns it into 399.
    const qint64 mod = ((year % 400) + 400) % 400;
    return monthLength(month, isLeap(mod));
}

QString formatDate(const QDate &date)
{
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QDate clampDate(const QDate &date, const QDate &first, const QDate &last)
{
    if (date < first)
        return first;
    if (date > last)
        return last;
    return date;
}

bool inRange(const ParsedDate &date, const QDate &first, const QDate &last)
{
    const auto d = date.toDate();
    return d && *d >= first && *d <= last;
}

QString monthName(int month, bool arabic)
{
    static const char *const ar[] = {"يناير", "فبراير", "مارس",   "أبريل",  "مايو",   "يونيو",
                                     "يوليو", "أغسطس",  "سبتمبر", "أكتوبر", "نوفمبر", "ديسمبر"};
    static const char *const en[] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
    if (month < 1 || month > 12)
        return {};
    return QString::fromUtf8(arabic ? ar[month - 1] : en[month - 1]);
}

// ---------------------------------------------------------------- the dialog's state

FlexibleDateModel::FlexibleDateModel(const QDate &first, const std::optional<QDate> &initial, const QDate &last,
                                     const QDate &today)
    : _first(first), _last(last)
{
    // An invalid initial date counts as none. The text is written from the same clamped date, so
    // field and selectors start out in step.
    const QDate start = clampDate(initial && initial->isValid() ? *initial : today, first, last);
    _day = start.day();
    _month = start.month();
    _year = start.year();
    _text = formatDate(start);
}

void FlexibleDateModel::applyManualInput()
{
    const auto parsed = parseManualDate(_text);
    if (!parsed) {
        _error = PickerError::InvalidText;
        return;
    }
    if (!inRange(*parsed, _first, _last)) {
        _error = PickerError::OutOfRange;
        return;
    }
    // inRange() has passed only because toDate() gave a date, so this one is there to take.
    const QDate date = *parsed->toDate();
    _day = date.day();
    _month = date.month();
    _year = date.year();
    _text = formatDate(date);
    _error = PickerError::None;
}

QList<int> FlexibleDateModel::years() const
{
    QList<int> out;
    for (int y = _first.year(); y <= _last.year(); ++y)
        out.append(y);
    return out;
}

QList<int> FlexibleDateModel::months() const
{
    // Only the first and last years cut the list: with a range of 10 March 2020 to 5 June 2024,
    // 2020 offers months 3 to 12, 2024 offers 1 to 6, and the years between offer all twelve.
    const int from = _year == _first.year() ? _first.month() : 1;
    const int to = _year == _last.year() ? _last.month() : 12;
    QList<int> out;
    for (int m = from; m <= to; ++m)
        out.append(m);
    return out;
}

QList<int> FlexibleDateModel::days() const
{
    // A limit cuts the days only in its own month of its own year; both cuts apply when the range
    // lies within one month.
    const int from = _year == _first.year() && _month == _first.month() ? _first.day() : 1;
    const int to = _year == _last.year() && _month == _last.month() ? _last.day() : daysInMonth(_year, _month);
    QList<int> out;
    for (int d = from; d <= to; ++d)
        out.append(d);
    return out;
}

// Only what is shown falls back to the first entry; the stored day stays as it is, and an empty
// list shows it unchanged.
int FlexibleDateModel::shownDay() const
{
    const QList<int> l = days();
    return within(l, _day) || l.isEmpty() ? _day : l.first();
}

int FlexibleDateModel::shownMonth() const
{
    const QList<int> l = months();
    return within(l, _month) || l.isEmpty() ? _month : l.first();
}

int FlexibleDateModel::shownYear() const
{
    const QList<int> l = years();
    return within(l, _year) || l.isEmpty() ? _year : l.first();
}

void FlexibleDateModel::selectDay(int day)
{
    _day = day;
    syncTextFromSelectors();
}

void FlexibleDateModel::selectMonth(int month)
{
    _month = month;
    syncTextFromSelectors();
}

void FlexibleDateModel::selectYear(int year)
{
    _year = year;
    syncTextFromSelectors();
}

// Overwrites typed text that was not read yet and clears the error, since the latest choice was
// made in a selector.
void FlexibleDateModel::syncTextFromSelectors()
{
    // The list already follows the new month or year: going from 31 January to February 2024, with
    // no limit in that month, makes the day 29.
    const QList<int> d = days();
    if (!d.isEmpty() && !within(d, _day))
        _day = d.last();
    const QList<int> m = months();
    if (!m.isEmpty() && !within(m, _month))
        _month = m.last();
    // A day beyond the month's end rolls over into the next month.
    _text = formatDate(QDate(_year, _month, 1).addDays(_day - 1));
    _error = PickerError::None;
}

std::optional<QDate> FlexibleDateModel::currentDate() const
{
    if (!within(days(), _day) || !within(months(), _month))
        return std::nullopt;
    return QDate(_year, _month, _day);
}

std::optional<QDate> FlexibleDateModel::confirm()
{
    // Text typed without Enter is read here, and on success the selectors hold its date before
    // currentDate() looks at them.
    applyManualInput();
    if (_error != PickerError::None)
        return std::nullopt;
    const auto date = currentDate();
    if (!date)
        return std::nullopt;
    if (*date < _first || *date > _last) {
        _error = PickerError::OutOfRange;
        return std::nullopt;
    }
    return date;
}

} // namespace orlumo::flexible_date
