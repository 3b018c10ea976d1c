/*
 * Maps community roles to display labels, server words and a stored byte, and back from the last
 * two. The two ways back treat unknown input differently: an unknown word gives no role, while an
 * unknown byte gives the plain user role.
 */
#include "models/user_role.h"

namespace orlumo {

QString displayLabel(UserRole role)
{
    switch (role) {
    case UserRole::admin:
        return QStringLiteral("مدير");
    case UserRole::moderator:
        return QStringLiteral("مشرف");
    case UserRole::user:
        break;
    }
    // Outside the switch, so a value that matches no case still gets a label, that of the least
    // privileged role.
    return QStringLiteral("مستخدم");
}

QString roleName(UserRole role)
{
    switch (role) {
    case UserRole::admin:
        return QStringLiteral("admin");
    case UserRole::moderator:
        return QStringLiteral("moderator");
    case UserRole::user:
        break;
    }
    return QStringLiteral("user");
}

QString toDebugText(UserRole role)
{
    return QStringLiteral("UserRole.") + roleName(role);
}

std::optional<UserRole> roleFromName(const QString &name)
{
    // The comparison is exact, so "Admin" names no role.
    if (name == QLatin1String("admin"))
        return UserRole::admin;
    if (name == QLatin1String("moderator"))
        return UserRole::moderator;
    if (name == QLatin1String("user"))
        return UserRole::user;
    return std::nullopt;
}

std::shared_ptr<StoredUserRole> UserRoleAdapter::readObject(kovra::BinaryReader &reader)
{
    switch (reader.readByte()) {
    case 1:
        return std::make_shared<StoredUserRole>(UserRole::moderator);
    case 2:
        return std::make_shared<StoredUserRole>(UserRole::admin);
    default:
        return std::make_shared<StoredUserRole>(UserRole::user);
    }
}

void UserRoleAdapter::writeObject(kovra::BinaryWriter &writer, const StoredUserRole &role)
{
    // Writes the enumerator's own number, which readObject spells out as literals: admin goes out
    // as 2 and case 2 restores it. Renumbering UserRole would change the meaning of stored bytes.
    writer.writeByte(int(role.role));
}

} // namespace orlumo
