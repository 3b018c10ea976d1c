/*
 * Converts the user to and from two forms: a keyed map and a binary record of numbered fields.
 * Both carry the same seven values and turn an unset photoUrl or role into null. They differ in
 * loginTime, which is ISO text in the map but a date-time value in the binary record. A new field
 * has to be added to both forms and to the equality operator.
 */
#include "models/user.h"

#include "kovra/adapters.h"
#include "kovra/errors.h"
#include "utils/record_dates.h"
#include "models/sync_record.h"

#include <map>

namespace orlumo {

using kovra::Value;

namespace {

Value optionalText(const std::optional<QString> &text)
{
    return text ? Value(*text) : Value();
}

std::optional<QString> readOptionalText(const Value &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

} // namespace

Value::Map User::toMap() const
{
    return Value::Map{{"id", id},
                      {"email", email},
                      {"name", name},
                      {"photoUrl", optionalText(photoUrl)},
                      {"loginTime", loginTime.toIso8601()},
                      {"rememberMe", rememberMe},
                      {"role", optionalText(role)}};
}

User User::fromMap(const Value::Map &map)
{
    User u;
    u.id = record_fields::text(map, "id");
    u.email = record_fields::text(map, "email");
    u.name = record_fields::text(map, "name");
    u.photoUrl = readOptionalText(map.value("photoUrl"));
    u.loginTime = readDateStrict(map.value("loginTime"));
    const Value &remember = map.value("rememberMe");
    // A null value counts as false; anything else must convert to a flag.
    u.rememberMe = remember.isNull() ? false : remember.toBool();
    u.role = readOptionalText(map.value("role"));
    return u;
}

User User::copyWith(const std::optional<QString> &newRole) const
{
    User u(*this);
    // No argument means the role is kept, so this can replace a role but cannot clear one.
    if (newRole)
        u.role = newRole;
    return u;
}

bool operator==(const User &a, const User &b)
{
    return a.id == b.id && a.email == b.email && a.name == b.name && a.photoUrl == b.photoUrl &&
           a.loginTime == b.loginTime && a.rememberMe == b.rememberMe && a.role == b.role;
}

std::shared_ptr<User> UserAdapter::readObject(kovra::BinaryReader &reader)
{
    const int count = reader.readByte();
    std::map<int, Value> fields;
    for (int i = 0; i < count; ++i) {
        const int number = reader.readByte();
        // A repeated number overwrites the earlier value. Numbers above 6 land in the map too, but
        // are not looked up below, so they have no effect.
        fields[number] = reader.read();
    }
    auto field = [&](int number) -> const Value & {
        // Static because the lambda returns a reference, which must stay valid after the call.
        static const Value none;
        auto it = fields.find(number);
        return it == fields.end() ? none : it->second;
    };
    auto u = std::make_shared<User>();
    u->id = field(0).toString();
    u->email = field(1).toString();
    u->name = field(2).toString();
    u->photoUrl = readOptionalText(field(3));
    u->loginTime = field(4).toDateTime();
    u->rememberMe = field(5).toBool();
    u->role = readOptionalText(field(6));
    return u;
}

void UserAdapter::writeObject(kovra::BinaryWriter &writer, const User &u)
{
    // The array index is the stored field number, matching field(0) to field(6) in readObject; the
    // count byte comes from the array's size, so it follows when an entry is added.
    const Value fields[] = {
        u.id, u.email, u.name, optionalText(u.photoUrl), u.loginTime, u.rememberMe, optionalText(u.role)};
    writer.writeByte(int(std::size(fields)));
    for (int number = 0; number < int(std::size(fields)); ++number) {
        writer.writeByte(number);
        writer.write(fields[number]);
    }
}

} // namespace orlumo
