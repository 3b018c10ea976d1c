/*
 * Connects the tutorial panels with the screens around them by filling in the function slots of
 * the settings screen, the tutorials section and the panels themselves. Installing only stores
 * functions; pages are created when one of them is called. Uninstalling empties the same slots
 * again.
 */
#include "screens/tutorial_panels/tutorial_panels_wiring.h"

#include "screens/settings/settings_screen.h"
#include "screens/tutorial_panels/tutorial_admin_screen.h"
#include "screens/tutorial_panels/tutorial_moderator_screen.h"
#include "screens/tutorial_panels/tutorial_panel_seams.h"
#include "screens/tutorials/tutorial_detail_screen.h"
#include "screens/tutorials/tutorial_editor_screen.h"
#include "screens/tutorials/tutorials_v2_screen.h"
#include "widgets/page_push.h"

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
    // The settings slot is looked up at the click, not now, so it may be filled or replaced after
    // this function has run.
    const auto categories = [](QWidget *from) {
        if (const auto &open = SettingsScreen::seams().openCategoryManagement)
            open(from);
        else
            showPanelNotAvailable(from);
    };
    tutorialPanelSeams().openCategoryManagement = categories;
    tutorialPanelSeams().openDetail = [](QWidget *from, std::shared_ptr<Tutorial> tutorial) {
        // The page is created only once both pointers are known to be set; otherwise the call does
        // nothing.
        if (from && tutorial)
            pushPage(from, new TutorialDetailScreen(TutorialScreenEnv::application(), std::move(tutorial)));
    };
    tutorialPanelSeams().openEditor = [](QWidget *from, std::shared_ptr<Tutorial> tutorial,
                                         std::function<void()> onClosed) {
        // With no widget to push from, no editor is made and onClosed does not run.
        if (!from)
            return;
        pushPage(from, new TutorialEditorScreen(TutorialScreenEnv::application(), std::move(tutorial)), from,
                 std::move(onClosed));
    };
    auto &section = TutorialsV2Screen::seams();
    section.openTutorialModeratorScreen = openTutorialModeratorPanel;
    section.openTutorialAdminScreen = openTutorialAdminScreen;
    section.openCategoryManagementScreen = categories;
}

// The settings screen's own category slot is left alone, and so are the panels' service
// replacements. The tutorials section is reset as a whole, including slots that
// installTutorialPanels() does not set.
void uninstallTutorialPanels()
{
    SettingsScreen::seams().openTutorialAdmin = nullptr;
    auto &panels = tutorialPanelSeams();
    panels.openCategoryManagement = nullptr;
    panels.openDetail = nullptr;
    panels.openEditor = nullptr;
    TutorialsV2Screen::seams() = {};
}

} // namespace orlumo
