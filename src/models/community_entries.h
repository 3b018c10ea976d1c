#pragma once
// The two map records of the role cache: a registered user (box "registered_users", under the user's
// id) and a moderation request (box "moderator_requests", under its cache key).

#include "kovra/value.h"
#include "models/user.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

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

// An id the server sent, as text: a text as it is, a whole number in decimal; nothing for any other
// kind (null, fractions, lists, maps), which the caller reports.
std::optional<QString> communityIdText(const nlohmann::ordered_json &value);
// The member's id text; nothing when it is absent or of another kind.
std::optional<QString> communityMemberId(const nlohmann::ordered_json &row, const char *key);

} // namespace orlumo
