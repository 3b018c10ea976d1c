/*
 * Decides from its arguments alone, with no state kept, who may change community content.
 * canApproveTutorial() holds the role test in which canManageTutorial() and canManageComment()
 * end; canEditTutorial() tries isTutorialOwner() first and then goes on to canManageTutorial(). A
 * null record fails every role test, yet ownership can still let someone edit a tutorial or manage
 * a comment.
 */
#include "services/community/permission_decisions.h"

namespace orlumo::permissions {

namespace {

bool hasUserId(const std::optional<QString> &userId)
{
    return userId && !userId->isEmpty();
}

} // namespace

bool canManageCategories(const UserPermissions *record)
{
    return record && record->role == UserRole::admin;
}

bool canManageCategory(const UserPermissions *record, const QString &categoryName)
{
    return record && record->canManageCategory(categoryName);
}

bool canApproveTutorial(const UserPermissions *record, const QString &tutorialCategory)
{
    if (!record)
        return false;
    if (record->role == UserRole::admin)
        return true;
    return record->role == UserRole::moderator && record->canManageCategory(tutorialCategory);
}

bool canManageTutorial(const UserPermissions *record, const QString &tutorialCategory,
                       const std::optional<QString> &userId)
{
    if (!hasUserId(userId))
        return false;
    return canApproveTutorial(record, tutorialCategory);
}

bool canEditTutorial(const UserPermissions *record, const QString &tutorialCategory, const QString &authorId,
                     const std::optional<QString> &userId, const std::optional<SignedInIdentity> &signedIn)
{
    if (!hasUserId(userId))
        return false;
    // hasUserId() has established that userId holds a value, so it can be dereferenced here.
    // Ownership needs no permission record.
    if (isTutorialOwner(authorId, *userId, signedIn))
        return true;
    return canManageTutorial(record, tutorialCategory, userId);
}

bool canManageComment(const UserPermissions *record, const QString &commentUserId, const QString &tutorialCategory,
                      const std::optional<QString> &userId)
{
    if (hasUserId(userId) && commentUserId == *userId)
        return true;
    return canApproveTutorial(record, tutorialCategory);
}

bool isTutorialOwner(const QString &authorId, const QString &userId, const std::optional<SignedInIdentity> &signedIn)
{
    if (!userId.isEmpty() && authorId == userId)
        return true;
    if (!signedIn)
        return false;
    // An author id may also be an e-mail or a display name: " Sara " and "sara" are equal here,
    // whereas the id comparison above is exact.
    const QString author = authorId.trimmed().toLower();
    const QString email = signedIn->email.trimmed().toLower();
    const QString name = signedIn->name.trimmed().toLower();
    if (!email.isEmpty() && email == author)
        return true;
    return !name.isEmpty() && name == author;
}

} // namespace orlumo::permissions
