#pragma once

#include "utils/app_locale.h"
#include "utils/installed.h"

#include <QList>
#include <QObject>

namespace orlumo {

class AppContext;

// The interface language: Arabic of Saudi Arabia until the stored choice is loaded,
// remembered under "selected_language". Every change sets the text language of
// _tr() and the application's layout direction before listeners hear of it.
class LanguageService : public QObject, public InstalledInstance<LanguageService> {
    Q_OBJECT
    Q_PROPERTY(bool isArabic READ isArabic NOTIFY languageChanged)
public:
    static constexpr const char *settingsKey = "selected_language";

    explicit LanguageService(AppContext &ctx, QObject *parent = nullptr);

    // Arabic of Saudi Arabia, then English of the United States.
    static QList<AppLocale> supportedLocales();

    AppLocale locale() const { return _locale; }
    bool isArabic() const { return _locale.languageCode == QLatin1String("ar"); }

    // Applies the stored choice; with nothing stored Arabic stays and nobody is told.
    void initialize();
    // Does nothing for the current locale; otherwise switches, notifies, then stores.
    void changeLanguage(const AppLocale &locale);
    void toggleLanguage();

    // "العربية", "English", or the bare language code of any other language.
    static QString getLanguageName(const AppLocale &locale);
    // "ar_SA" -> ar + SA; a text that does not split into exactly two parts gives its first part alone.
    static AppLocale parseLocale(const QString &text);

signals:
    void languageChanged();

private:
    void apply();

    AppContext &_ctx;
    AppLocale _locale = AppLocale::arabicSaudi();
};

} // namespace orlumo
