#pragma once

namespace orlumo {

struct AppTheme;
class ThemeProvider;

// Hands a look to the application: the Fusion base style with our indicators, the
// palette, the style sheet of the stock controls and the font family. Every open
// window repaints in place.
void applyAppTheme(const AppTheme &theme);
// Applies the provider's look now and after every change.
void bindAppTheme(ThemeProvider &provider);

} // namespace orlumo
