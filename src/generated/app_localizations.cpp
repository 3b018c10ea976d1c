/*
 * Picks the text object for a locale by its language code alone. current() goes through of() as
 * well, so it throws too if the current code is neither "ar" nor "en".
 */
#include "generated/app_localizations.h"

#include "utils/text.h"

#include <stdexcept>

namespace orlumo {

QString AppLocalizationsAr::join() const
{
    return QStringLiteral("انضمام");
}

bool AppLocalizations::isSupported(const AppLocale &locale)
{
    return locale.languageCode == QLatin1String("ar") || locale.languageCode == QLatin1String("en");
}

const AppLocalizations &AppLocalizations::of(const AppLocale &locale)
{
    // Built once on the first call, even with several threads, and kept until the program exits,
    // so returned references stay valid.
    static const AppLocalizationsAr arabic;
    static const AppLocalizationsEn english;
    if (locale.languageCode == QLatin1String("ar"))
        return arabic;
    if (locale.languageCode == QLatin1String("en"))
        return english;
    throw std::invalid_argument("AppLocalizations.of() was called for the unsupported locale \"" +
                                locale.toString().toStdString() + "\"");
}

const AppLocalizations &AppLocalizations::current()
{
    return of({currentLanguageCode(), {}});
}

} // namespace orlumo
