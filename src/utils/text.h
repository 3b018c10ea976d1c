#pragma once

#include <QString>

namespace orlumo {

// The interface language code ("ar" or "en"); the language service keeps it current.
QString currentLanguageCode();
void setCurrentLanguageCode(const QString &code);
inline bool isArabic() { return currentLanguageCode() == QLatin1String("ar"); }

// Both languages at the point of use.
inline QString _tr(const QString &arabic, const QString &english) { return isArabic() ? arabic : english; }
inline QString _tr(const char *arabic, const char *english)
{
    return isArabic() ? QString::fromUtf8(arabic) : QString::fromUtf8(english);
}

} // namespace orlumo
