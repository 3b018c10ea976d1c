#pragma once

#include <optional>

namespace orlumo {

// Whether the desktop prefers a dark look. Qt 6.4 has no colour-scheme query, so this
// reads the lightness of the platform palette, taken once before the application sets
// its own. Tests (or a later platform hook) set the answer directly.
class SystemColorScheme {
public:
    static bool isDark();
    // A set value wins over the platform; std::nullopt returns to reading the platform.
    static void setOverride(std::optional<bool> dark);
    // Takes the platform palette now; call before the first theme is applied.
    static void capturePlatformPalette();
};

} // namespace orlumo
