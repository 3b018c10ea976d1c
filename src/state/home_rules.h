#pragma once
// What the home page decides without a window: its counts, card widths, the announcements and news
// it takes from the published tutorials, the ticker's lines and timing, the update notice's texts and
// the converter's reading of typed numbers.

#include "services/app/neighbours.h"
#include "utils/hijri_calendar.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orlumo {

class DatabaseService;

// ---- statistics

struct HomeCounts {
    int companies = 0; // not archived
    int tasks = 0;     // not done
    int accounts = 0;  // customer accounts and daily cash sheets alike
    int due = 0;       // open due items
    friend bool operator==(const HomeCounts &, const HomeCounts &) = default;
};

HomeCounts countRecords(const DatabaseService &db, int dueCount);

// A statistics card's width in a window windowWidth wide: two to a row beside the side bar above
// 900 px, otherwise one to a row; never wider than the available room allows.
int statisticsCardWidth(int windowWidth, int available);
// A box of the date card: three to a row, or the whole row below 760 px.
int dateValueBoxWidth(int windowWidth, int available);
inline bool isCompactDateCard(int windowWidth)
{
    return windowWidth < 760;
}
// Below this window width the announcements bar uses its short texts and smaller type.
inline bool isNarrowBar(int windowWidth)
{
    return windowWidth < 430;
}

// ---- announcements and news

// updatedAt when later than createdAt, else createdAt.
QDateTime lastActivityAt(const TutorialSummary &t);
// Less than 24 whole hours before now; a time after now is recent.
bool isRecent24h(const QDateTime &time, const QDateTime &now);

// Recent announcements, newest created first, only the newest of each author id.
std::vector<TutorialSummary> homeAnnouncements(const std::vector<TutorialSummary> &published, const QDateTime &now);
// The news item with the latest activity, of any age.
std::optional<TutorialSummary> homeNews(const std::vector<TutorialSummary> &published);
// The signed-in author's own recent announcement that posting edits instead of adding one.
std::optional<TutorialSummary> ownRecentAnnouncement(const std::vector<TutorialSummary> &published,
                                                     const QString &userId, const QDateTime &now);

// The first page's text, else the description, on one line with single spaces, cut after 180
// UTF-16 code units with "...".
QString announcementBody(const TutorialSummary &t);
// The lines of the announcements bar.
QStringList tickerMessages(bool loading, const std::vector<TutorialSummary> &announcements);
// Seconds one line takes to cross the bar: its length / 12 within 7 to 18, rounded half up.
int tickerPassSeconds(const QString &line);

// The category an announcement is posted in, and the one "More" opens.
QString pickAnnouncementCategory(const QStringList &categories);
QString pickNewsCategory(const QStringList &categories);

// How long ago createdAt was, in the current language ("3 days ago", "منذ 3 يوم", ...).
QString tutorialAge(const QDateTime &createdAt, const QDateTime &now);

// ---- update notice

// "filePath" is a non-empty text: the installer is downloaded.
bool updateIsReady(const QJsonObject &record);
QString updateVersion(const QJsonObject &record);
// The line the toast and the strip show.
QString updateStatusLine(const QJsonObject &record);
// "releaseNotes", else the "changelog" entries on separate lines.
QString updateNotes(const QJsonObject &record);

// ---- converter

// A trimmed optional sign and Western digits; anything else counts as missing.
std::optional<qint64> readWholeNumber(const QString &text);
// The Gregorian date of year, month and day with out-of-range values carried into the next larger
// unit (month 13 is January of the next year, day 0 the last day of the month before); nothing when
// even that gives no date.
std::optional<QDate> carriedGregorianDate(qint64 year, qint64 month, qint64 day);
// Year/MM/DD, the year without leading zeros.
QString formatHijri(const HijriDate &date);

} // namespace orlumo
