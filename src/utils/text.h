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
