#pragma once

#include <QString>

namespace orlumo {

// Registers the bundled Amiri font with the application; returns its family name
// (empty when the resource could not be loaded).
QString loadBundledFonts();
// The file path of the bundled font inside the resources.
QString amiriRegularResource();

} // namespace orlumo
