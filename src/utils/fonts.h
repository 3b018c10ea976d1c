#pragma once

#include <QString>

namespace orlumo {

// The size in points of the application's text; the looks set the family.
constexpr int applicationFontPointSize = 11;

// Registers the bundled Amiri font with the application; returns its family name
// (empty when the resource could not be loaded).
QString loadBundledFonts();
// The file paths of the bundled fonts inside the resources (the bold face may be absent).
QString amiriRegularResource();
QString amiriBoldResource();
// Makes the font resources reachable (they live in a static library); safe from any thread.
void initBundledFontResources();

} // namespace orlumo
