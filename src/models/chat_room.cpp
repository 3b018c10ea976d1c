/*
 * Converts a chat room between the server's JSON object and ChatRoom. fromJson reads the members
 * through the chat readings helpers, so missing counts become 0, missing flags false and a missing
 * created_at the current time. toJson writes the fields back under the same keys, with empty
 * optionals as null.
 */
#include "models/chat_room.h"

#include "models/chat_readings.h"
#include "models/chat_time_parser.h"

namespace orlumo {

using namespace chat;

ChatRoom ChatRoom::fromJson(const Json &map)
{
    ChatRoom r;
    r.id = _asInt(member(map, "id"));
    r.roomName = asTextOr(member(map, "room_name"), "room_name", QString());
    r.description = asOptionalText(member(map, "description"), "description");
    r.roomType = asTextOr(member(map, "room_type"), "room_type", QStringLiteral("general"));
    r.icon = asTextOr(member(map, "icon"), "icon", QStringLiteral("💬"));
    r.maxActiveParticipants = _asInt(member(map, "max_active_participants"));
    r.currentActiveCount = _asInt(member(map, "current_active_count"));
    r.totalMembers = _asInt(member(map, "total_members"));
    r.isActive = asOneFlag(member(map, "is_active"));
    // The creator's id may arrive as a number, so 42 is kept as "42" instead of throwing as the
    // strict text readers would; null or absent reads as the text "null".
    r.createdBy = asPlainText(member(map, "created_by"));
    r.createdAt = ChatTimeParser::parseRequired(member(map, "created_at"));
    r.rules = asOptionalText(member(map, "rules"), "rules");
    r.requireApproval = asOneFlag(member(map, "require_approval"));
    r.allowAttachments = asOneFlag(member(map, "allow_attachments"));
    r.onlyAdminsPost = asOneFlag(member(map, "only_admins_post"));
    r.messagesPerMinute = _asInt(member(map, "messages_per_minute"));
    r.messagesPerHour = _asInt(member(map, "messages_per_hour"));
    r.creatorName = asOptionalText(member(map, "creator_name"), "creator_name");
    const Json &joined = member(map, "is_joined");
    // asOneFlag alone would miss a JSON true, whose text is "true"; with the boolean test, true, 1
    // and "1" count as joined, while null and the string "true" do not.
    r.isJoined = (joined.is_boolean() && joined.get<bool>()) || asOneFlag(joined);
    return r;
}

Json ChatRoom::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["room_name"] = jsonOf(roomName);
    out["description"] = jsonOf(description);
    out["room_type"] = jsonOf(roomType);
    out["icon"] = jsonOf(icon);
    out["max_active_participants"] = maxActiveParticipants;
    out["current_active_count"] = currentActiveCount;
    out["total_members"] = totalMembers;
    out["is_active"] = isActive ? 1 : 0;
    out["created_by"] = jsonOf(createdBy);
    out["created_at"] = jsonOf(createdAt);
    out["rules"] = jsonOf(rules);
    out["require_approval"] = requireApproval ? 1 : 0;
    out["allow_attachments"] = allowAttachments ? 1 : 0;
    out["only_admins_post"] = onlyAdminsPost ? 1 : 0;
    out["messages_per_minute"] = messagesPerMinute;
    out["messages_per_hour"] = messagesPerHour;
    out["creator_name"] = jsonOf(creatorName);
    // Written as a boolean, unlike the 1 or 0 of the other flags; fromJson accepts both forms for
    // is_joined.
    out["is_joined"] = isJoined;
    return out;
}

} // namespace orlumo
