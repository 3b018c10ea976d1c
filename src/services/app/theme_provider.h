#pragma once

#include "utils/installed.h"

#include <QObject>
#include <QString>

namespace orlumo {

class AppContext;

enum class ThemeMode { Light, Dark, System };

// Light, dark or following the desktop, remembered under "themeMode" and "useSystemTheme".
class ThemeProvider : public QObject, public InstalledInstance<ThemeProvider> {
    Q_OBJECT
    Q_PROPERTY(bool isDarkMode READ isDarkMode NOTIFY changed)
public:
    static constexpr const char *themeModeKey = "themeMode";
    static constexpr const char *useSystemThemeKey = "useSystemTheme";

    // Starts at system mode and reads the stored choice at once, so the first window
    // already has the remembered look.
    explicit ThemeProvider(AppContext &ctx, QObject *parent = nullptr);

    ThemeMode themeMode() const { return _themeMode; }
    bool useSystemTheme() const { return _useSystemTheme; }
    // The desktop's brightness while following it, otherwise whether the mode is dark.
    bool isDarkMode() const;

    void toggleThemeMode();
    void setLightMode();
    void setDarkMode();
    void setSystemTheme();

    // Re-reads both keys and notifies once.
    void loadThemePreference();

    // "ThemeMode.light", "ThemeMode.dark", "ThemeMode.system".
    static QString modeText(ThemeMode mode);

signals:
    void changed();

private:
    void readPreference();
    void set(bool useSystem, ThemeMode mode);

    AppContext &_ctx;
    ThemeMode _themeMode = ThemeMode::System;
    bool _useSystemTheme = true;
};

} // namespace orlumo
