#pragma once
// Every community permission question, answered from the signed-in user's permission record alone:
// no server call, no stored lookup. record is null while the user has none. A user id that is none or
// empty is no user id: it identifies nobody and matches nothing.

#include "models/user_permissions.h"

#include <QString>

#include <optional>

namespace orlumo::permissions {

// The signed-in person, as the ownership test reads them.
struct SignedInIdentity {
    QString email;
    QString name;
};

// Only an admin record.
bool canManageCategories(const UserPermissions *record);
// Admin: any; moderator: a name among its own, exactly (an empty name: when it has any); else none.
bool canManageCategory(const UserPermissions *record, const QString &categoryName);
// Admin, or a moderator of the tutorial's category.
bool canApproveTutorial(const UserPermissions *record, const QString &tutorialCategory);
// With a user id: admin, or a moderator of the tutorial's category.
bool canManageTutorial(const UserPermissions *record, const QString &tutorialCategory,
                       const std::optional<QString> &userId);
// With a user id: the tutorial's owner, then as canManageTutorial.
bool canEditTutorial(const UserPermissions *record, const QString &tutorialCategory, const QString &authorId,
                     const std::optional<QString> &userId, const std::optional<SignedInIdentity> &signedIn);
// The comment's author (with a user id), then admin, or a moderator of the tutorial's category.
bool canManageComment(const UserPermissions *record, const QString &commentUserId, const QString &tutorialCategory,
                      const std::optional<QString> &userId);
// The author id is the user id; or, with someone signed in, it names their e-mail or display name
// (trimmed, without regard to case, only when not empty).
bool isTutorialOwner(const QString &authorId, const QString &userId, const std::optional<SignedInIdentity> &signedIn);

} // namespace orlumo::permissions
