#pragma once

#include "kovra/adapters.h"
#include "kovra/value.h"

#include <functional>
#include <optional>

namespace orlumo {

// The signed-in user. The sign-in service keeps it as the JSON text of toMap() in the settings.
class User final : public kovra::Object {
public:
    static constexpr int kTypeId = 4;

    QString id;
    QString email;
    QString name;
    std::optional<QString> photoUrl;
    kovra::DateTime loginTime;
    bool rememberMe = false;
    std::optional<QString> role;

    User() = default;
    User(const User &) = default;
    User &operator=(const User &) = default;

    // Keys: id, email, name, photoUrl, loginTime (ISO text), rememberMe, role.
    kovra::Value::Map toMap() const;
    // "loginTime" must be present as date text; a wrong kind is a kovra::TypeError.
    static User fromMap(const kovra::Value::Map &map);
    // A copy with role replaced when one is given.
    User copyWith(const std::optional<QString> &role = std::nullopt) const;

    friend bool operator==(const User &a, const User &b);
};

// Field-numbered layout: a count byte, then (field number, tagged value) pairs.
class UserAdapter final : public kovra::ObjectAdapter<User> {
public:
    int typeId() const override { return _typeId; }
    std::shared_ptr<User> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const User &user) override;

    // Every UserAdapter is interchangeable with every other.
    friend bool operator==(const UserAdapter &, const UserAdapter &) { return true; }
    std::size_t hash() const { return std::hash<int>{}(_typeId); }

private:
    const int _typeId = User::kTypeId;
};

} // namespace orlumo
