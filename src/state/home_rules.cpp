/*
 * Holds the rules by which the home page chooses and words what it shows: record counts, card
 * widths, announcements and news, ticker lines, the update notice and date fields. The functions
 * take their data as arguments, and where age matters the current time too, so a result can be
 * reproduced with a fixed clock. homeAnnouncements yields the list that tickerMessages turns into
 * lines, and the update functions all read one JSON record. Times are compared through
 * lastActivityAt, except where the order of creation counts.
 */
#include "state/home_rules.h"

#include "models/company.h"
#include "models/tutorial_fields.h"
#include "services/records/database_service.h"
#include "utils/announcement_keywords.h"
#include "utils/text.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <set>

namespace orlumo {

HomeCounts countRecords(const DatabaseService &db, int dueCount)
{
    HomeCounts counts;
    counts.companies = int(db.getAllCompanies().size());
    const auto tasks = db.getAllTransactions();
    // Finished tasks are left out; companies and accounts are counted as the database returns
    // them.
    counts.tasks = int(std::count_if(tasks.begin(), tasks.end(), [](const auto &t) { return !t->isDone; }));
    counts.accounts = int(db.getAllAccounts().size());
    counts.due = dueCount;
    return counts;
}

// Takes the smaller of the width the window suggests and the width the room allows. A window of
// 1200 suggests (1200 - 332) / 2 = 434, but with 860 available the card gets (860 - 12) / 2 = 424.
int statisticsCardWidth(int windowWidth, int available)
{
    // 280 px of side bar, 40 px of page insets, 12 px between the two cards of a row. A scroll bar
    // takes a few pixels of that room; two cards still share a row then.
    if (windowWidth > 900)
        return std::max(0, std::min((windowWidth - 280 - 40 - 12) / 2, (available - 12) / 2));
    // At 900 and below a card has the row to itself; the outer max keeps a tiny window from giving
    // a negative width.
    return std::max(0, std::min(windowWidth - 40, available));
}

int dateValueBoxWidth(int windowWidth, int available)
{
    // On a wide window three boxes share the row: 1200 gives (1200 - 96) / 3 = 368, unless less is
    // available.
    const int width = isCompactDateCard(windowWidth) ? available : (windowWidth - 96) / 3;
    return std::max(0, std::min(width, available));
}

QDateTime lastActivityAt(const TutorialSummary &t)
{
    // The creation time stands in when the update time is invalid or not later.
    return t.updatedAt.isValid() && t.updatedAt > t.createdAt ? t.updatedAt : t.createdAt;
}

bool isRecent24h(const QDateTime &time, const QDateTime &now)
{
    if (!time.isValid())
        return false;
    // The division drops the fraction: 23 h 59 min counts as 23 and is recent, exactly 24 h is
    // not. A time ahead of now gives a negative count or zero and is recent as well.
    const qint64 wholeHours = time.msecsTo(now) / (3600LL * 1000);
    return wholeHours < 24;
}

namespace {

template <typename Key> void sortNewestFirst(std::vector<TutorialSummary> &list, Key key)
{
    // Stable, so entries with equal times keep the order they came in.
    std::stable_sort(list.begin(), list.end(),
                     [&](const TutorialSummary &a, const TutorialSummary &b) { return key(a) > key(b); });
}

const QDateTime &createdAt(const TutorialSummary &t)
{
    return t.createdAt;
}

QString pickCategory(const QStringList &categories, const QStringList &keywords, const QString &fallback)
{
    if (categories.isEmpty())
        return fallback;
    for (const QString &name : categories) {
        if (containsAnyKeyword(name, keywords))
            return name;
    }
    // The fallback is for an empty list only; with categories but no match the first one is
    // returned, which pickAnnouncementCategory has to correct.
    return categories.first();
}

} // namespace

std::vector<TutorialSummary> homeAnnouncements(const std::vector<TutorialSummary> &published, const QDateTime &now)
{
    // Sorting a copy leaves the caller's list alone and allows the chosen entries to be moved out.
    std::vector<TutorialSummary> sorted = published;
    sortNewestFirst(sorted, createdAt);
    std::vector<TutorialSummary> result;
    std::set<QString> authors;
    for (auto &t : sorted) {
        // Age goes by last activity while the order goes by creation: an entry made three days ago
        // and updated an hour ago is shown, but behind newer ones.
        if (!isRecent24h(lastActivityAt(t), now) || !isAnnouncement(t.category, t.tags))
            continue;
        // insert reports false for an author already seen, so each author keeps the newest created
        // entry. Entries that fail the test above do not use up the author's place.
        if (authors.insert(t.authorId).second)
            result.push_back(std::move(t));
    }
    return result;
}

std::optional<TutorialSummary> homeNews(const std::vector<TutorialSummary> &published)
{
    std::vector<TutorialSummary> sorted = published;
    // With the latest activity first, the first news entry met is the answer; there is no age
    // limit.
    sortNewestFirst(sorted, lastActivityAt);
    for (auto &t : sorted) {
        if (isNews(t.category, t.tags))
            return std::move(t);
    }
    return std::nullopt;
}

std::optional<TutorialSummary> ownRecentAnnouncement(const std::vector<TutorialSummary> &published,
                                                     const QString &userId, const QDateTime &now)
{
    std::vector<TutorialSummary> own;
    for (const auto &t : published) {
        // Looks at the category alone, unlike homeAnnouncements, which passes the tags on too.
        if (t.authorId == userId && containsAnyKeyword(t.category, announcementKeywords()) &&
            isRecent24h(lastActivityAt(t), now))
            own.push_back(t);
    }
    sortNewestFirst(own, lastActivityAt);
    if (own.empty())
        return std::nullopt;
    return own.front();
}

QString announcementBody(const TutorialSummary &t)
{
    QString text = t.pages.isEmpty() ? QString() : t.pages.first().trimmed();
    if (text.isEmpty())
        text = t.description.trimmed();
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Line breaks and runs of white space shrink to one blank, so the text fits a single ticker
    // line. This comes before the length test, which then counts what is shown.
    text = text.replace(lineBreaks, QStringLiteral(" ")).replace(spaces, QStringLiteral(" ")).trimmed();
    // Exactly 180 characters stay whole; 181 are cut to 180 plus three dots.
    if (text.size() > 180)
        text = text.left(180) + QStringLiteral("...");
    return text;
}

QStringList tickerMessages(bool loading, const std::vector<TutorialSummary> &announcements)
{
    // Tested first, so an empty list during loading is not announced as "no recent announcements".
    if (loading)
        return {_tr("جاري تحميل الإعلانات...", "Loading announcements...")};
    if (announcements.empty())
        return {_tr("لا توجد إعلانات حديثة خلال آخر 24 ساعة", "No recent announcements in the last 24 hours")};
    QStringList lines;
    for (const auto &t : announcements)
        lines << t.title + QStringLiteral(" - ") + t.authorName + QStringLiteral(": ") + announcementBody(t);
    return lines;
}

int tickerPassSeconds(const QString &line)
{
    // Twelve characters a second, held between 7 and 18 seconds: 60 characters take 7, 120 take
    // 10, 300 take 18.
    return int(std::lround(std::clamp(line.size() / 12.0, 7.0, 18.0)));
}

QString pickAnnouncementCategory(const QStringList &categories)
{
    // No other category stands in: an announcement posted there would not be one, and the home page
    // would never show it. The editor offers this name when the list lacks it.
    const QString fallback = _tr("الإعلانات", "Announcements");
    const QString picked = pickCategory(categories, announcementKeywords(), fallback);
    // Tests the pick again, because pickCategory may have returned an unrelated first category.
    return containsAnyKeyword(picked, announcementKeywords()) ? picked : fallback;
}

QString pickNewsCategory(const QStringList &categories)
{
    // Here an unrelated first category is accepted when no name matches.
    return pickCategory(categories, newsKeywords(), _tr("آخر الأخبار", "Latest News"));
}

QString tutorialAge(const QDateTime &createdAt, const QDateTime &now)
{
    return tutorial_fields::ageText(kovra::DateTime::fromQDateTime(createdAt), kovra::DateTime::fromQDateTime(now),
                                    !isArabic());
}

namespace {

// Not signed by the maker, or its signature does not hold: the settings page asks the person.
bool updateIsUnverified(const QJsonObject &record)
{
    const QJsonValue check = record.value(QLatin1String("signature_check"));
    return check.isString() && !check.toString().isEmpty();
}

} // namespace

bool updateIsReady(const QJsonObject &record)
{
    const QJsonValue path = record.value(QLatin1String("filePath"));
    return path.isString() && !path.toString().isEmpty() && !updateIsUnverified(record);
}

QString updateVersion(const QJsonObject &record)
{
    const QJsonValue v = record.value(QLatin1String("version"));
    if (v.isString())
        return v.toString();
    // A JSON number loses trailing zeros: 1.10 reads as "1.1".
    if (v.isDouble())
        return QString::number(v.toDouble());
    return {};
}

QString updateStatusLine(const QJsonObject &record)
{
    const QString version = updateVersion(record);
    // Asked before readiness, so a record that also has manual_install_required set still gets the
    // signature notice.
    if (updateIsUnverified(record))
        return _tr(QStringLiteral("حالة التحديث: الإصدار v%1 غير موثّق بتوقيع صانع البرنامج، ولم يُثبَّت. افتح الإعدادات"),
                   QStringLiteral("Update v%1 is not vouched for by the maker's signature and was not installed. "
                                  "Open settings"))
            .arg(version);
    if (record.value(QLatin1String("manual_install_required")).toBool() || updateIsReady(record))
        return _tr(QStringLiteral("حالة التحديث: جاهز للتثبيت v%1. اضغط تثبيت"),
                   QStringLiteral("Update ready to install v%1. Tap install"))
            .arg(version);
    return _tr("حالة التحديث: تحديث جديد متوفر v", "Update available v") + version;
}

QString updateNotes(const QJsonObject &record)
{
    // A releaseNotes value that is present and not null wins even when it is an empty text;
    // otherwise the changelog lines are used.
    if (record.contains(QLatin1String("releaseNotes"))) {
        const QJsonValue notes = record.value(QLatin1String("releaseNotes"));
        if (!notes.isNull() && !notes.isUndefined())
            return notes.isString() ? notes.toString() : notes.toVariant().toString();
    }
    QStringList lines;
    // toArray gives an empty array for a missing or differently typed changelog, and the notes are
    // then empty.
    for (const QJsonValue &line : record.value(QLatin1String("changelog")).toArray())
        lines << (line.isString() ? line.toString() : line.toVariant().toString());
    return lines.join(u'\n');
}

std::optional<qint64> readWholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    const qsizetype digits = t.size() - i;
    // Past 18 digits a number no longer fits; no calendar field needs one that long.
    if (digits < 1 || digits > 18)
        return std::nullopt;
    // ASCII digits only: a blank inside, a second sign or an Arabic digit makes the whole text
    // unreadable.
    for (qsizetype j = i; j < t.size(); ++j) {
        if (t[j] < u'0' || t[j] > u'9')
            return std::nullopt;
    }
    return t.toLongLong();
}

// Months and days outside their range carry over instead of failing: month 14 of 2024 is February
// 2025, and day 0 is the last day of the month before.
std::optional<QDate> carriedGregorianDate(qint64 year, qint64 month, qint64 day)
{
    // Far beyond any date the calendar converts; keeps the sums below from overflowing.
    constexpr qint64 limit = 100'000'000;
    if (std::abs(year) > limit || std::abs(month) > limit || std::abs(day) > limit)
        return std::nullopt;
    const qint64 monthsFromZero = year * 12 + (month - 1);
    // Rounds down for negative counts too, where plain division would round towards zero. Year 0,
    // month 0 gives -1, hence y = -1 and m = 12, so m stays within 1..12.
    const qint64 y = monthsFromZero >= 0 ? monthsFromZero / 12 : -((-monthsFromZero + 11) / 12);
    const int m = int(monthsFromZero - y * 12) + 1;
    // QDate has no year 0; dates that far back are never converted anyway.
    if (y < 1 || y > limit)
        return std::nullopt;
    const QDate first(int(y), m, 1);
    if (!first.isValid())
        return std::nullopt;
    // Counting days from the first carries across month ends: 30 February 2024 is 1 February plus
    // 29 days, 1 March.
    const QDate date = QDate::fromJulianDay(first.toJulianDay() + day - 1);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString formatHijri(const HijriDate &date)
{
    // Month and day are padded to two digits, the year is not: 1446, 3, 7 gives "1446/03/07".
    return QStringLiteral("%1/%2/%3")
        .arg(date.year)
        .arg(date.month, 2, 10, QLatin1Char('0'))
        .arg(date.day, 2, 10, QLatin1Char('0'));
}

} // namespace orlumo
