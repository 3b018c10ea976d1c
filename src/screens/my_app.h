#pragma once

#include <QWidget>

#include <memory>

namespace orlumo {

class AppShell;
class RootNavigator;
class ThemeProvider;

// The application's window: it binds the look and the language to the application (title,
// palette, reading direction) and holds the root navigator, whose first page is the shell.
// A change of language or look only repaints: the shell, the dashboard and any page on top
// stay where they are.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget *parent = nullptr);
    ~MyApp() override;

    RootNavigator *navigator() const { return _navigator; }
    AppShell *shell() const { return _shell; }

private:
    std::unique_ptr<ThemeProvider> _ownTheme;
    RootNavigator *_navigator;
    AppShell *_shell;
};

} // namespace orlumo
