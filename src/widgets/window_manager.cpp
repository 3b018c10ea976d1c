#include "widgets/window_manager.h"

namespace orlumo {

namespace {
AppSwitcherDescription &description()
{
    static AppSwitcherDescription d{QStringLiteral("أورلومو كيسترين"), QColor(Qt::white)};
    return d;
}
} // namespace

void WindowManager::updateWindowTheme(bool isDark)
{
    // The same label in both languages; white in the light look, dark grey in the dark one.
    description() = {QStringLiteral("أورلومو كيسترين"), isDark ? QColor(0x21, 0x21, 0x21) : QColor(Qt::white)};
}

AppSwitcherDescription WindowManager::appSwitcherDescription()
{
    return description();
}

} // namespace orlumo
