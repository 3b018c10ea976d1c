#pragma once

#include "kovra/adapters.h"
#include "models/user_role.h"

#include <QStringList>

namespace orlumo {

// One user's community permission record, kept under the user id. Replaced whole, never edited.
class UserPermissions final : public kovra::KovraObject {
public:
    static constexpr int kTypeId = 17;

    UserPermissions(QString userId, UserRole role, QStringList categories, kovra::DateTime assignedAt,
                    QString assignedBy);

    QString userId;
    UserRole role;
    QStringList categories; // the NAMES of the categories a moderator moderates
    kovra::DateTime assignedAt;
    QString assignedBy; // "system", "owner_privileges", "server", "server_sync" or an admin's user id

    // Admin: any; moderator: a name among its own (an empty name: when it has any); else none.
    bool canManageCategory(const QString &name) const;
};

// Count byte 5, then fields 0 to 4: text, role, list of texts, date-time, text.
class UserPermissionsAdapter final : public kovra::ObjectAdapter<UserPermissions> {
public:
    int typeId() const override { return UserPermissions::kTypeId; }
    std::shared_ptr<UserPermissions> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const UserPermissions &record) override;

    friend bool operator==(const UserPermissionsAdapter &, const UserPermissionsAdapter &) { return true; }
    std::size_t hash() const { return std::hash<int>{}(UserPermissions::kTypeId); }
};

} // namespace orlumo
