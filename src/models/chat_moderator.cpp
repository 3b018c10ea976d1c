/*
 * Converts a chat moderator's assignment between the server's JSON object and ChatModerator.
 * fromJson reads the members through the chat readings helpers, and toJson writes the same keys
 * back, with is_active as 1 or 0.
 */
#include "models/chat_moderator.h"

#include "models/chat_readings.h"
#include "models/chat_time_parser.h"

namespace orlumo {

using namespace chat;

ChatModerator ChatModerator::fromJson(const Json &map)
{
    ChatModerator m;
    m.id = _asInt(member(map, "id"));
    // asPlainText accepts a numeric id, 42 giving "42", where asOptionalText would throw.
    m.userId = asPlainText(member(map, "user_id"));
    m.roomId = _asInt(member(map, "room_id"));
    m.assignedBy = asPlainText(member(map, "assigned_by"));
    // A missing or unreadable time becomes the current local time.
    m.assignedAt = ChatTimeParser::parseRequired(member(map, "assigned_at"));
    m.isActive = asOneFlag(member(map, "is_active"));
    m.userName = asOptionalText(member(map, "user_name"), "user_name");
    m.userEmail = asOptionalText(member(map, "user_email"), "user_email");
    m.assignedByName = asOptionalText(member(map, "assigned_by_name"), "assigned_by_name");
    return m;
}

Json ChatModerator::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["user_id"] = jsonOf(userId);
    out["room_id"] = roomId;
    out["assigned_by"] = jsonOf(assignedBy);
    out["assigned_at"] = jsonOf(assignedAt);
    out["is_active"] = isActive ? 1 : 0;
    out["user_name"] = jsonOf(userName);
    out["user_email"] = jsonOf(userEmail);
    out["assigned_by_name"] = jsonOf(assignedByName);
    return out;
}

} // namespace orlumo
