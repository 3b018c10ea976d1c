#pragma once
// What the tutorial moderator and admin panels take from outside: the application's tutorial and
// roles services unless a test replaces them, and the pages built elsewhere (the detail view, the
// editor, category management) that the wiring plugs in. A page left unset shows "not available".

#include "models/tutorial.h"
#include "models/user_permissions.h"
#include "services/server/api_service.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace orlumo {

class TutorialService;

struct TutorialPanelSeams {
    std::function<TutorialService *()> tutorials;                        // the installed service when unset
    std::function<std::shared_ptr<const UserPermissions>()> permissions; // the roles service's record when unset
    // Runs onChange whenever the signed-in user's permission record may have changed.
    std::function<void(QObject *context, std::function<void()> onChange)> followRoles;
    std::function<QCoro::Task<>()> refreshPermissions;
    std::function<QCoro::Task<ApiService::ConnectionTest>()> testConnection; // the API client's when unset

    std::function<void(QWidget *from, std::shared_ptr<Tutorial> tutorial)> openDetail;
    // onClosed runs once the editor page has closed, saved or not.
    std::function<void(QWidget *from, std::shared_ptr<Tutorial> tutorial, std::function<void()> onClosed)> openEditor;
    std::function<void(QWidget *from)> openCategoryManagement;
};
TutorialPanelSeams &tutorialPanelSeams();

// Through the seams, or the application's instances.
TutorialService *panelTutorials();
std::shared_ptr<const UserPermissions> panelPermissions();
void followPanelRoles(QObject *context, std::function<void()> onChange);
QCoro::Task<> refreshPanelPermissions();
QCoro::Task<ApiService::ConnectionTest> runPanelConnectionTest();
// The orange "not available" message.
void showPanelNotAvailable(QWidget *from);
// The pages, or that message.
void openPanelDetail(QWidget *from, std::shared_ptr<Tutorial> tutorial);
void openPanelEditor(QWidget *from, std::shared_ptr<Tutorial> tutorial, std::function<void()> onClosed);
void openPanelCategoryManagement(QWidget *from);

} // namespace orlumo
