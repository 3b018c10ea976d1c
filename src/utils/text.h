#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace orlumo {

// The interface language code ("ar" or "en"); the language service keeps it current.
QString currentLanguageCode();
// Announces the change through LanguageSignal when the code differs from the current one.
void setCurrentLanguageCode(const QString &code);
inline bool isArabic()
{
    return currentLanguageCode() == QLatin1String("ar");
}

// Both languages at the point of use.
inline QString _tr(const QString &arabic, const QString &english)
{
    return isArabic() ? arabic : english;
}
inline QString _tr(const char *arabic, const char *english)
{
    return isArabic() ? QString::fromUtf8(arabic) : QString::fromUtf8(english);
}

// Text that reads left to right (a path, a date, an address) kept whole inside a line of either
// direction: without it an Arabic line shows a path's leading "/" at its end.
inline QString leftToRight(const QString &text)
{
    return QChar(0x2066) + text + QChar(0x2069);
}

// A count with its noun as each language says it: "1 day", "2 days"; "يوم واحد", "يومان", "3 أيام",
// "11 يوماً". The nouns: Arabic singular, dual, plural (3 to 10) and the accusative singular (11 and
// up, and 0 with the singular); English singular and plural.
struct CountedNoun {
    const char *one;
    const char *two;
    const char *few;
    const char *many;
    const char *englishOne;
    const char *englishMany;
};
QString countedText(qint64 n, const CountedNoun &noun, bool arabic);
QString countedText(qint64 n, const CountedNoun &noun); // in the interface language
QString dayCountText(qint64 days);
QString attachmentCountText(qint64 count);

// Tells whoever shows text that the interface language changed.
class LanguageSignal : public QObject {
    Q_OBJECT
public:
    static LanguageSignal &instance();

signals:
    void changed();
};

// The one way pages follow the language: runs apply now and again after every language
// change for as long as owner lives. apply sets texts only, so typed input, scroll
// positions and open sections stay as they are.
void followLanguage(QObject *owner, std::function<void()> apply);

} // namespace orlumo
