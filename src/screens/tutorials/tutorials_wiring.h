#pragma once

namespace orlumo {

// The tutorials section as dashboard section 5, and the tutorial editor the home page opens.
void installTutorialScreens();
// Undoes installTutorialScreens() (tests).
void uninstallTutorialScreens();

} // namespace orlumo
