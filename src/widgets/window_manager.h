#pragma once

#include <QColor>
#include <QString>

namespace orlumo {

// What the system shows of the application outside its window.
struct AppSwitcherDescription {
    QString label;
    QColor primaryColor;
};

// The window's appearance towards the system: its bars' style and the application-switcher
// description. Desktop systems have no bar style to set and take the switcher's text from the
// window title, so what remains is the description the root keeps current.
class WindowManager {
public:
    static void updateWindowTheme(bool isDark);
    static AppSwitcherDescription appSwitcherDescription();
};

} // namespace orlumo
