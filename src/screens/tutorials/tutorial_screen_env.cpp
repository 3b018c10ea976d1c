/*
 * Bundles what the tutorial screens need into one value: two service pointers and a set of
 * replaceable functions for the user, the roles and their changes. application() fills it from the
 * program's own services. The permission methods read the user and the role record through those
 * functions at call time and pass them to the shared permission rules, so an answer follows the
 * current state. A function left unset counts as no user or no record.
 */
#include "screens/tutorials/tutorial_screen_env.h"

#include "models/tutorial.h"
#include "services/auth/auth_service.h"
#include "services/community/permission_decisions.h"
#include "services/community/role_management_service.h"
#include "services/server/api_service.h"
#include "services/tutorials/tutorial_service.h"

#include <QObject>

namespace orlumo {

// The service and api pointers are taken once here, while the lambdas look their service up on
// each call and give an empty answer if there is none.
TutorialScreenEnv TutorialScreenEnv::application()
{
    TutorialScreenEnv env;
    env.service = TutorialService::instance();
    env.api = &ApiService::instance();
    env.currentUser = []() -> std::optional<User> {
        const AuthService *auth = AuthService::instance();
        return auth ? auth->currentUser() : std::nullopt;
    };
    env.permissions = []() -> std::shared_ptr<const UserPermissions> {
        const RoleManagementService *roles = RoleManagementService::instance();
        return roles ? roles->currentUserPermissions() : nullptr;
    };
    env.roleCategories = [] {
        QStringList names;
        if (const RoleManagementService *roles = RoleManagementService::instance()) {
            for (const auto &category : roles->categories())
                names << category->name;
        }
        return names;
    };
    env.followRoles = [](QObject *context, std::function<void()> onChange) {
        // With no role service at the time of this call, no connection is made; otherwise Qt drops
        // the connection when context is destroyed.
        if (RoleManagementService *roles = RoleManagementService::instance())
            QObject::connect(roles, &RoleManagementService::changed, context, onChange);
    };
    env.refreshRoles = []() -> QCoro::Task<> {
        if (RoleManagementService *roles = RoleManagementService::instance()) {
            co_await roles->refreshUserPermissions();
            // Looked up again because the service may have gone while the coroutine was suspended.
            if (RoleManagementService *still = RoleManagementService::instance())
                co_await still->syncCategoriesFromServer();
        }
    };
    return env;
}

std::optional<QString> TutorialScreenEnv::userId() const
{
    const auto user = currentUser ? currentUser() : std::nullopt;
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

bool TutorialScreenEnv::isAdmin() const
{
    const auto record = permissions ? permissions() : nullptr;
    return record && record->role == UserRole::admin;
}

// Compares the exact role, so an admin gets false here; callers that accept both must ask
// isAdmin() as well.
bool TutorialScreenEnv::isModerator() const
{
    const auto record = permissions ? permissions() : nullptr;
    return record && record->role == UserRole::moderator;
}

bool TutorialScreenEnv::canManageCategory(const QString &category) const
{
    const auto record = permissions ? permissions() : nullptr;
    return permissions::canManageCategory(record.get(), category);
}

// Reads the record and the user once, so all three answers rest on the same state. The local
// shared pointer keeps the record alive while the rules use its raw pointer, which is null when
// there is no record.
TutorialPermissions TutorialScreenEnv::permissionsFor(const Tutorial &t) const
{
    const auto record = permissions ? permissions() : nullptr;
    const auto user = currentUser ? currentUser() : std::nullopt;
    const std::optional<QString> uid = user ? std::optional<QString>(user->id) : std::nullopt;
    std::optional<permissions::SignedInIdentity> identity;
    if (user)
        identity = permissions::SignedInIdentity{user->email, user->name};
    TutorialPermissions p;
    p.canManage = permissions::canManageTutorial(record.get(), t.category, uid);
    p.canEdit = permissions::canEditTutorial(record.get(), t.category, t.authorId, uid, identity);
    p.canApprove = permissions::canApproveTutorial(record.get(), t.category);
    return p;
}

bool TutorialScreenEnv::canManageComment(const QString &commentUserId, const QString &tutorialCategory) const
{
    const auto uid = userId();
    // Someone signed out is refused before the role record is read.
    if (!uid)
        return false;
    const auto record = permissions ? permissions() : nullptr;
    return permissions::canManageComment(record.get(), commentUserId, tutorialCategory, uid);
}

} // namespace orlumo
