/*
 * Decides whether a text, a category or a set of tags speaks of announcements or news.
 * matchesKeywords() asks containsAnyKeyword() about the category first and then about each tag,
 * stopping at the first match.
 */
#include "utils/announcement_keywords.h"

namespace orlumo {

namespace {

bool isWordChar(const QString &text, qsizetype at)
{
    // A place outside the text is no word character, so the start and end of the text bound a
    // word.
    return at >= 0 && at < text.size() && text.at(at).isLetterOrNumber();
}

bool containsWord(const QString &text, const QString &word)
{
    // A rejected hit does not end the search: in "road ad" the one inside "road" fails and the one
    // at 5 matches.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        if (!isWordChar(text, at - 1) && !isWordChar(text, at + word.size()))
            return true;
    }
    return false;
}

bool wholeWordOnly(const QString &keyword)
{
    return keyword == QLatin1String("ad") || keyword == QLatin1String("ads");
}

} // namespace

const QStringList &announcementKeywords()
{
    static const QStringList list{
        QStringLiteral("announcement"), QStringLiteral("announcements"), QStringLiteral("ad"),
        QStringLiteral("ads"),          QStringLiteral("اعلان"),         QStringLiteral("إعلان"),
        QStringLiteral("اعلانات"),      QStringLiteral("إعلانات"),
    };
    return list;
}

const QStringList &newsKeywords()
{
    static const QStringList list{QStringLiteral("news"), QStringLiteral("اخبار"), QStringLiteral("أخبار"),
                                  QStringLiteral("خبر")};
    return list;
}

bool containsAnyKeyword(const QString &text, const QStringList &keywords)
{
    // Only the text is lower-cased, so Latin keywords must be listed in lower case.
    const QString folded = text.toLower().trimmed();
    if (folded.isEmpty())
        return false;
    for (const QString &keyword : keywords) {
        if (wholeWordOnly(keyword) ? containsWord(folded, keyword) : folded.contains(keyword))
            return true;
    }
    return false;
}

bool matchesKeywords(const QString &category, const QStringList &tags, const QStringList &keywords)
{
    if (containsAnyKeyword(category, keywords))
        return true;
    for (const QString &tag : tags) {
        if (containsAnyKeyword(tag, keywords))
            return true;
    }
    return false;
}

} // namespace orlumo
