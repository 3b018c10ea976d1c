/*
 * Decides which categories a user may manage and stores the permission record as five numbered
 * fields. The role is tested first, so the category list matters for moderators only.
 */
#include "models/user_permissions.h"

#include "models/numbered_fields.h"

namespace orlumo {

UserPermissions::UserPermissions(QString userId_, UserRole role_, QStringList categories_, kovra::DateTime assignedAt_,
                                 QString assignedBy_)
    : userId(std::move(userId_)), role(role_), categories(std::move(categories_)), assignedAt(assignedAt_),
      assignedBy(std::move(assignedBy_))
{
}

bool UserPermissions::canManageCategory(const QString &name) const
{
    if (role == UserRole::admin)
        return true;
    if (role != UserRole::moderator)
        return false;
    if (name.isEmpty())
        return !categories.isEmpty();
    // The match is exact, case included: a moderator of "News" is refused "news".
    return categories.contains(name, Qt::CaseSensitive);
}

std::shared_ptr<UserPermissions> UserPermissionsAdapter::readObject(kovra::BinaryReader &reader)
{
    const NumberedFields f(reader, "UserPermissions");
    // The constructor's argument order is also the field order, 0 to 4.
    return std::make_shared<UserPermissions>(f.text(0), f.object<StoredUserRole>(1, "a UserRole")->role, f.texts(2),
                                             f.dateTime(3), f.text(4));
}

void UserPermissionsAdapter::writeObject(kovra::BinaryWriter &writer, const UserPermissions &r)
{
    // The role is wrapped in a StoredUserRole because readObject asks for that object at field 1.
    writeNumberedFields(writer, {r.userId, std::make_shared<StoredUserRole>(r.role), kovra::Value(r.categories),
                                 r.assignedAt, r.assignedBy});
}

} // namespace orlumo
