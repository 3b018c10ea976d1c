#pragma once

#include "kovra/adapters.h"

#include <QString>

#include <functional>
#include <optional>

namespace orlumo {

// A community role. The names are the words the server uses; the index is the stored byte.
enum class UserRole : int { user = 0, moderator = 1, admin = 2 };

// "مستخدم", "مشرف", "مدير": how a role from local data is shown.
QString displayLabel(UserRole role);
// "user", "moderator", "admin".
QString roleName(UserRole role);
// "UserRole." and the name, for diagnostics.
QString toDebugText(UserRole role);
// The role a server word names, or nothing for any other text.
std::optional<UserRole> roleFromName(const QString &name);

// The engine stores records only: a role inside a stored record is one of these.
class StoredUserRole final : public kovra::Object {
public:
    explicit StoredUserRole(UserRole r = UserRole::user) : role(r) {}
    UserRole role;
};

// One byte, the role's index. Any byte other than 1 or 2 reads as user.
class UserRoleAdapter final : public kovra::ObjectAdapter<StoredUserRole> {
public:
    static constexpr int kTypeId = 16;
    int typeId() const override { return kTypeId; }
    std::shared_ptr<StoredUserRole> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const StoredUserRole &role) override;

    friend bool operator==(const UserRoleAdapter &, const UserRoleAdapter &) { return true; }
    std::size_t hash() const { return std::hash<int>{}(kTypeId); }
};

} // namespace orlumo
