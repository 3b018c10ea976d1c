#pragma once
// The ways into the tutorial moderator and admin panels.

class QWidget;

namespace orlumo {

// Push the pages over from's window, above the dashboard, as the settings screen's pages are pushed.
void openTutorialModeratorPanel(QWidget *from);
void openTutorialAdminScreen(QWidget *from);

// Lets the settings screen's admin row open the admin panel, and the panel's categories button open
// the category screen the settings wiring names.
void installTutorialPanels();
// Undoes installTutorialPanels() (tests).
void uninstallTutorialPanels();

} // namespace orlumo
