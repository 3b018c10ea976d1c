/*
 * Builds the map entries for registered users and moderation requests, and the text ids that go
 * with them. A user entry comes either from a User or from a server row, where valueOr fills
 * absent or null keys. A request row is copied whole, and its cache key is derived from its id, or
 * from its user and the time when it has no usable id.
 */
#include "models/community_entries.h"

#include <cmath>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;
using kovra::Value;

// The row's value under key, or fallback when absent or null.
Value valueOr(const Json &row, const char *key, Value fallback)
{
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return fallback;
    return Value::fromJson(*it);
}

} // namespace

Value::Map registeredUserEntry(const User &user, const kovra::DateTime &now)
{
    return Value::Map{{"id", user.id},
                      {"name", user.name},
                      {"email", user.email},
                      {"photoUrl", user.photoUrl.value_or(QString())},
                      {"lastLogin", now.toLocal().toIso8601()},
                      {"isActive", true}};
}

Value::Map registeredUserEntryFromRow(const Json &row, const kovra::DateTime &now)
{
    // A row that is not an object is treated as an empty one, so the entry then consists of
    // defaults.
    const Json object = row.is_object() ? row : Json::object();
    // The id has no default and stays null when missing; role takes the row's roleDisplay, not a
    // key of its own name.
    return Value::Map{{"id", valueOr(object, "id", Value())},
                      {"name", valueOr(object, "name", QStringLiteral("مستخدم"))},
                      {"email", valueOr(object, "email", QString())},
                      {"photoUrl", valueOr(object, "photoUrl", QString())},
                      {"lastLogin", valueOr(object, "lastLogin", now.toLocal().toIso8601())},
                      {"isActive", valueOr(object, "isActive", true)},
                      {"role", valueOr(object, "roleDisplay", QStringLiteral("مستخدم"))},
                      {"isAdmin", valueOr(object, "isAdmin", false)},
                      {"isModerator", valueOr(object, "isModerator", false)},
                      {"tutorialCount", valueOr(object, "tutorialCount", 0)},
                      {"commentCount", valueOr(object, "commentCount", 0)}};
}

Value::Map moderationRequestEntry(const Json &row)
{
    const Value copy = row.is_object() ? Value::fromJson(row) : Value(Value::Map{});
    return copy.toMap();
}

QString moderationRequestCacheKey(const Json &row, qint64 nowMs)
{
    const auto id = row.is_object() ? row.find("id") : row.end();
    if (row.is_object() && id != row.end()) {
        // Unsigned and signed are printed separately so that an id above the qint64 maximum does
        // not turn negative.
        if (id->is_number_integer())
            return id->is_number_unsigned() ? QString::number(id->get<quint64>()) : QString::number(id->get<qint64>());
        // A floating-point id is cut to its whole part, 12.0 giving "12"; NaN and infinities have
        // no integer value and go on to the key built below.
        if (id->is_number_float() && std::isfinite(id->get<double>()))
            return QString::number(qint64(id->get<double>()));
        if (id->is_string() && !id->get<std::string>().empty())
            return QString::fromStdString(id->get<std::string>());
    }
    QString userId;
    if (row.is_object()) {
        const auto user = row.find("userId");
        if (user != row.end() && user->is_string())
            userId = QString::fromStdString(user->get<std::string>());
        else if (user != row.end() && user->is_number_integer())
            userId = QString::number(user->get<qint64>());
    }
    // Reached with no id or an empty one: userId 7 at nowMs 1000 gives "7_1000", and without a
    // userId "_1000". The key changes with nowMs, so a later call for the same row gives another.
    return userId + QLatin1Char('_') + QString::number(nowMs);
}

std::optional<QString> communityIdText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // The unsigned test comes first because is_number_integer is also true for unsigned values.
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    return std::nullopt;
}

std::optional<QString> communityMemberId(const Json &row, const char *key)
{
    if (!row.is_object())
        return std::nullopt;
    const auto it = row.find(key);
    return it == row.end() ? std::nullopt : communityIdText(*it);
}

} // namespace orlumo
