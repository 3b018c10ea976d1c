#pragma once

#include <QWidget>

#include <memory>

class QTranslator;

namespace orlumo {

class AppShell;
class RootNavigator;
class ThemeFade;
class ThemeProvider;

// The application's window: it binds the look and the language to the application (title,
// palette, reading direction) and holds the root navigator, whose first page is the shell.
// A change of language or look only repaints: the shell, the dashboard and any page on top
// stay where they are.
class MyApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int themeAnimationMs = 200;
    // The least room the window asks for: small enough for a 1024 x 600 screen at twice the scale,
    // whose pages scroll instead.
    static constexpr QSize minimumWindowSize{320, 240};
    // The size the window opens at on a screen with this much room: 1100 x 720 where it fits.
    static QSize initialSize(const QSize &available);

    explicit MyApp(QWidget *parent = nullptr);
    ~MyApp() override;

    RootNavigator *navigator() const { return _navigator; }
    AppShell *shell() const { return _shell; }
    // The old look fading out after a change of look; hidden otherwise.
    QWidget *themeFade() const;

private:
    void applyLook(bool dark);
    void loadToolkitTexts(const QString &languageCode);

    std::unique_ptr<ThemeProvider> _ownTheme;
    bool _appliedDark = false;
    ThemeFade *_fade = nullptr;
    std::unique_ptr<QTranslator> _toolkitTexts;
    RootNavigator *_navigator;
    AppShell *_shell;
};

} // namespace orlumo
