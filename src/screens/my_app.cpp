#include "screens/my_app.h"

#include "screens/app_shell.h"
#include "screens/root_navigator.h"
#include "services/language_service.h"
#include "services/theme_provider.h"
#include "utils/app_context.h"
#include "utils/text.h"
#include "widgets/theme_binding.h"
#include "widgets/window_manager.h"

#include <QVBoxLayout>

namespace orlumo {

MyApp::MyApp(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    ThemeProvider *theme = ThemeProvider::instance();
    if (!theme) {
        _ownTheme = std::make_unique<ThemeProvider>(AppContext::current());
        theme = _ownTheme.get();
        ThemeProvider::setInstance(theme);
    }
    bindAppTheme(*theme);
    WindowManager::updateWindowTheme(theme->isDarkMode());
    connect(theme, &ThemeProvider::changed, this, [theme] { WindowManager::updateWindowTheme(theme->isDarkMode()); });

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _shell = new AppShell;
    _navigator = new RootNavigator(_shell, this);
    col->addWidget(_navigator);
    navigatorKey().attach(_navigator);

    // The reading direction follows the application's, which the language service sets.
    followLanguage(this, [this] { setWindowTitle(_tr("أورلومو كيسترين", "Orlumo Kestrin")); });
}

MyApp::~MyApp()
{
    if (_ownTheme && ThemeProvider::instance() == _ownTheme.get())
        ThemeProvider::setInstance(nullptr);
}

} // namespace orlumo
