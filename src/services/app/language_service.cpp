/*
 * Holds the interface language and carries each change through to the text language and the layout
 * direction. Start-up, a direct choice and the toggle all set _locale and then call apply(), which
 * picks the language really shown. Listeners are told after that, and only changeLanguage writes
 * to the settings.
 */
#include "services/app/language_service.h"

#include "generated/app_localizations.h"
#include "utils/app_context.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QGuiApplication>

namespace orlumo {

LanguageService::LanguageService(AppContext &ctx, QObject *parent) : QObject(parent), _ctx(ctx)
{
    // Sets the default language at once, so texts and direction agree before any stored choice is
    // read.
    apply();
}

QList<AppLocale> LanguageService::supportedLocales()
{
    return {AppLocale::arabicSaudi(), AppLocale::englishUs()};
}

void LanguageService::initialize()
{
    const std::optional<QString> stored = _ctx.settings().getString(QString::fromLatin1(settingsKey));
    if (!stored)
        return;
    _locale = parseLocale(*stored);
    apply();
    emit languageChanged();
}

void LanguageService::changeLanguage(const AppLocale &locale)
{
    if (locale == _locale)
        return;
    _locale = locale;
    apply();
    emit languageChanged();
    // Stored last: a failed write is only logged, and the switch already made stays in force.
    if (!_ctx.settings().setString(QString::fromLatin1(settingsKey), _locale.toString()))
        qCWarning(lcSettings) << "the chosen language could not be stored; it holds for this run only";
}

void LanguageService::toggleLanguage()
{
    // Any language other than Arabic, including a stored one without texts, toggles to Arabic.
    changeLanguage(isArabic() ? AppLocale::englishUs() : AppLocale::arabicSaudi());
}

QString LanguageService::getLanguageName(const AppLocale &locale)
{
    if (locale.languageCode == QLatin1String("ar"))
        return QStringLiteral("العربية");
    if (locale.languageCode == QLatin1String("en"))
        return QStringLiteral("English");
    return locale.languageCode;
}

AppLocale LanguageService::parseLocale(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('_'));
    if (parts.size() == 2)
        return {parts[0], parts[1]};
    // split() gives at least one part even for an empty text, so parts[0] exists. ar_SA_x has
    // three parts and gives ar alone.
    return {parts[0], {}};
}

void LanguageService::apply()
{
    // A stored language the interface has no texts for shows Arabic, the first supported one.
    const QString code = AppLocalizations::isSupported(_locale) ? _locale.languageCode : QStringLiteral("ar");
    // Without an application object there is no layout direction to set, but the text language
    // below is still chosen.
    if (qGuiApp)
        QGuiApplication::setLayoutDirection(code == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    setCurrentLanguageCode(code);
}

} // namespace orlumo
