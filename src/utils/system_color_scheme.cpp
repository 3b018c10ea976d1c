/*
 * Answers whether the look should be dark from two process-wide values: an override, which wins,
 * and a platform answer measured once from the palette and then kept.
 */
#include "utils/system_color_scheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace orlumo {

namespace {
std::optional<bool> g_override;
std::optional<bool> g_platformDark;
} // namespace

void SystemColorScheme::capturePlatformPalette()
{
    // Without an application object nothing is stored, so a later call can still take the
    // measurement.
    if (g_platformDark || !qGuiApp)
        return;
    const QPalette p = QGuiApplication::palette();
    g_platformDark = p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

bool SystemColorScheme::isDark()
{
    if (g_override)
        return *g_override;
    capturePlatformPalette();
    return g_platformDark.value_or(false);
}

void SystemColorScheme::setOverride(std::optional<bool> dark)
{
    g_override = dark;
}

} // namespace orlumo
