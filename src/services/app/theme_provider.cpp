/*
 * Keeps the theme choice as two values, a flag for following the desktop and a mode, and mirrors
 * both in the settings. The public setters all go through set(), which updates memory, writes the
 * store and then signals; readPreference() is the way back from the store.
 */
#include "services/app/theme_provider.h"

#include "utils/app_context.h"
#include "utils/logging.h"
#include "utils/system_color_scheme.h"

namespace orlumo {

ThemeProvider::ThemeProvider(AppContext &ctx, QObject *parent) : QObject(parent), _ctx(ctx)
{
    readPreference();
}

bool ThemeProvider::isDarkMode() const
{
    // While the desktop is followed, the stored mode has no say in the result.
    return _useSystemTheme ? SystemColorScheme::isDark() : _themeMode == ThemeMode::Dark;
}

void ThemeProvider::toggleThemeMode()
{
    set(false, isDarkMode() ? ThemeMode::Light : ThemeMode::Dark);
}
void ThemeProvider::setLightMode()
{
    set(false, ThemeMode::Light);
}
void ThemeProvider::setDarkMode()
{
    set(false, ThemeMode::Dark);
}
void ThemeProvider::setSystemTheme()
{
    set(true, ThemeMode::System);
}

void ThemeProvider::loadThemePreference()
{
    readPreference();
    emit changed();
}

QString ThemeProvider::modeText(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("ThemeMode.light");
    case ThemeMode::Dark:
        return QStringLiteral("ThemeMode.dark");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("ThemeMode.system");
}

void ThemeProvider::readPreference()
{
    SettingsStore &s = _ctx.settings();
    _useSystemTheme = s.getBool(QString::fromLatin1(useSystemThemeKey)).value_or(true);
    // A missing key leaves the mode as it was. Matching by part accepts both "ThemeMode.dark" and
    // plain "dark"; any other text means System.
    if (const std::optional<QString> mode = s.getString(QString::fromLatin1(themeModeKey))) {
        if (mode->contains(QLatin1String("dark")))
            _themeMode = ThemeMode::Dark;
        else if (mode->contains(QLatin1String("light")))
            _themeMode = ThemeMode::Light;
        else
            _themeMode = ThemeMode::System;
    }
}

void ThemeProvider::set(bool useSystem, ThemeMode mode)
{
    _useSystemTheme = useSystem;
    _themeMode = mode;
    SettingsStore &s = _ctx.settings();
    // The mode is written only if the flag was, because && stops at the first failure.
    const bool saved = s.setBool(QString::fromLatin1(useSystemThemeKey), _useSystemTheme) &&
                       s.setString(QString::fromLatin1(themeModeKey), modeText(_themeMode));
    if (!saved)
        qCWarning(lcSettings) << "the theme choice could not be stored; it holds for this run only";
    emit changed();
}

} // namespace orlumo
