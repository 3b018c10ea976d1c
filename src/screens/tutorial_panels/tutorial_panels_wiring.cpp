#include "screens/tutorial_panels/tutorial_panels_wiring.h"

#include "screens/settings/settings_screen.h"
#include "screens/tutorial_panels/tutorial_admin_screen.h"
#include "screens/tutorial_panels/tutorial_moderator_screen.h"
#include "screens/tutorial_panels/tutorial_panel_seams.h"

namespace orlumo {

void openTutorialModeratorPanel(QWidget *from)
{
    TutorialModeratorScreen::open(from);
}

void openTutorialAdminScreen(QWidget *from)
{
    TutorialAdminScreen::open(from);
}

void installTutorialPanels()
{
    SettingsScreen::seams().openTutorialAdmin = openTutorialAdminScreen;
    tutorialPanelSeams().openCategoryManagement = [](QWidget *from) {
        if (const auto &open = SettingsScreen::seams().openCategoryManagement)
            open(from);
        else
            showPanelNotAvailable(from);
    };
}

void uninstallTutorialPanels()
{
    SettingsScreen::seams().openTutorialAdmin = nullptr;
    tutorialPanelSeams().openCategoryManagement = nullptr;
}

} // namespace orlumo
