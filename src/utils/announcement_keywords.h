#pragma once
// Announcements and news are ordinary published tutorials recognised by words in their category or
// tags. The home page and the tutorials section decide with these same lists and this same test.

#include <QString>
#include <QStringList>

namespace orlumo {

const QStringList &announcementKeywords();
const QStringList &newsKeywords();

// Whether text, trimmed and lower-cased, contains one of keywords. Every keyword matches as a plain
// substring except the short Latin "ad" and "ads", which match whole words only (no letter or digit
// right before or after), so that "upload", "trade" or "download" are not announcements. An empty
// text matches nothing.
bool containsAnyKeyword(const QString &text, const QStringList &keywords);

// Whether the category or any of the tags matches keywords.
bool matchesKeywords(const QString &category, const QStringList &tags, const QStringList &keywords);
inline bool isAnnouncement(const QString &category, const QStringList &tags)
{
    return matchesKeywords(category, tags, announcementKeywords());
}
inline bool isNews(const QString &category, const QStringList &tags)
{
    return matchesKeywords(category, tags, newsKeywords());
}

} // namespace orlumo
