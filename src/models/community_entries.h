#pragma once
// The two map records of the role cache: a registered user (box "registered_users", under the user's
// id) and a moderation request (box "moderator_requests", under its cache key).

#include "kovra/value.h"
#include "models/user.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace orlumo {

// Written at sign-in: id, name, email, photoUrl (empty text without one), lastLogin (now, ISO-8601
// local text), isActive true.
kovra::Value::Map registeredUserEntry(const User &user, const kovra::DateTime &now);

// Written from a row of the server's users list; a key absent or null in the row takes its default.
kovra::Value::Map registeredUserEntryFromRow(const nlohmann::ordered_json &row, const kovra::DateTime &now);

// A copy of a request row of the server's list, with its lower camel case keys.
kovra::Value::Map moderationRequestEntry(const nlohmann::ordered_json &row);

// The request's id in decimal text; a row without one: its userId, "_" and nowMs.
QString moderationRequestCacheKey(const nlohmann::ordered_json &row, qint64 nowMs);

} // namespace orlumo
