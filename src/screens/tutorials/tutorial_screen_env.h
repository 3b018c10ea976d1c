#pragma once
// What the tutorial screens read and call: the tutorial service, the server client, the signed-in user
// and the community roles. The application's by default; a test (or a second home) gives its own.

#include "models/user.h"
#include "models/user_permissions.h"
#include "state/tutorial_detail_rules.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace orlumo {

class ApiService;
class Tutorial;
class TutorialService;

struct TutorialScreenEnv {
    TutorialService *service = nullptr;
    ApiService *api = nullptr;
    std::function<std::optional<User>()> currentUser;
    std::function<std::shared_ptr<const UserPermissions>()> permissions;
    // The active community category names, sorted by name.
    std::function<QStringList()> roleCategories;
    // Runs onChange whenever the roles change, while context lives.
    std::function<void(QObject *context, std::function<void()> onChange)> followRoles;
    // The permission refresh, then the category sync.
    std::function<QCoro::Task<>()> refreshRoles;

    // The application's services.
    static TutorialScreenEnv application();

    std::optional<QString> userId() const;
    bool isAdmin() const;
    bool isModerator() const;
    bool canManageCategory(const QString &category) const;
    // The permission answers for one tutorial.
    TutorialPermissions permissionsFor(const Tutorial &t) const;
    bool canManageComment(const QString &commentUserId, const QString &tutorialCategory) const;
};

} // namespace orlumo
