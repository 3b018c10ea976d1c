/*
 * Reads a chat conversation from a server's JSON and writes it back as one flat object. Details of
 * the other person and of the last message may arrive as flat keys or inside the nested other_user
 * and last_message objects; fromJson takes the flat key first and falls back to the nested one.
 * toJson writes only flat keys, which fromJson reads first, so its output can be read again
 * without the nested objects.
 */
#include "models/chat_conversation.h"

#include "models/chat_readings.h"
#include "models/chat_time_parser.h"

namespace orlumo {

using namespace chat;

namespace {

// The nested object under key, or null when it is not an object.
const Json &nested(const Json &map, const char *key)
{
    // Static because the function returns a reference, which must outlive the call.
    static const Json null;
    const Json &value = member(map, key);
    return value.is_object() ? value : null;
}

// The first of the two that is not null.
const Json &firstPresent(const Json &a, const Json &b)
{
    // Only null gives way to the second value. An empty text, 0 or false counts as present, so a
    // flat other_user_is_online of false wins over a nested true.
    return a.is_null() ? b : a;
}

} // namespace

ChatConversation ChatConversation::fromJson(const Json &map)
{
    const Json &other = nested(map, "other_user");
    const Json &last = nested(map, "last_message");
    ChatConversation c;
    c.id = _asInt(member(map, "id"));
    const Json &type = member(map, "type");
    // A missing type counts as private, and this must be settled before the name and icon, which
    // depend on it.
    c.type = type.is_null() ? QStringLiteral("private") : textOf(type);
    const bool isPrivate = c.type == QLatin1String("private");
    // Only a private chat borrows the other person's name. With a null name and other_user.name
    // "Sara", a private chat is called "Sara", while any other type keeps no name of its own.
    c.name = asOptionalText(isPrivate ? firstPresent(member(map, "name"), member(other, "name")) : member(map, "name"),
                            "name");
    c.description = asOptionalText(member(map, "description"), "description");
    c.icon = asTextOr(member(map, "icon"), "icon", isPrivate ? QStringLiteral("👤") : QStringLiteral("💬"));
    c.relatedId = asOptionalInt(member(map, "related_id"));
    c.createdBy = asPlainText(member(map, "created_by"));
    c.createdAt = ChatTimeParser::parseRequired(member(map, "created_at"));
    c.lastMessageAt = _asDateTime(firstPresent(member(map, "last_message_at"), member(last, "sent_at")));
    c.lastMessagePreview = asOptionalText(firstPresent(member(map, "last_message_preview"), member(last, "content")),
                                          "last_message_preview");
    c.isArchived = _asBool(member(map, "is_archived"), false);
    // Unlike the other flags, this one defaults to true: a conversation is active unless the data
    // says otherwise.
    c.isActive = _asBool(member(map, "is_active"), true);
    c.participantRole = asOptionalText(member(map, "participant_role"), "participant_role");
    c.lastSeenAt = _asDateTime(member(map, "last_seen_at"));
    c.unreadCount = _asInt(member(map, "unread_count"));
    c.isMuted = _asBool(member(map, "is_muted"), false);
    c.isPinned = _asBool(member(map, "is_pinned"), false);
    // The member is left untouched when neither source has an id, so null is not turned into text.
    if (const Json &id = firstPresent(member(map, "other_user_id"), member(other, "id")); !id.is_null())
        c.otherUserId = textOf(id);
    c.otherUserName =
        asOptionalText(firstPresent(member(map, "other_user_name"), member(other, "name")), "other_user_name");
    c.otherUserEmail =
        asOptionalText(firstPresent(member(map, "other_user_email"), member(other, "email")), "other_user_email");
    c.otherUserPhoto =
        asOptionalText(firstPresent(member(map, "other_user_photo"), member(other, "photo_url")), "other_user_photo");
    // Stays unset when neither source tells, which keeps unknown apart from offline.
    if (const Json &online = firstPresent(member(map, "other_user_is_online"), member(other, "is_online"));
        !online.is_null())
        c.otherUserIsOnline = _asBool(online, false);
    // The nested last_seen_at belongs to the other person; the key of the same name on the
    // conversation itself fills lastSeenAt above.
    c.otherUserLastSeen = _asDateTime(firstPresent(member(map, "other_user_last_seen"), member(other, "last_seen_at")));
    return c;
}

Json ChatConversation::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["type"] = jsonOf(type);
    out["name"] = jsonOf(name);
    out["description"] = jsonOf(description);
    out["icon"] = jsonOf(icon);
    out["related_id"] = jsonOf(relatedId);
    out["created_by"] = jsonOf(createdBy);
    out["created_at"] = jsonOf(createdAt);
    out["last_message_at"] = jsonOf(lastMessageAt);
    out["last_message_preview"] = jsonOf(lastMessagePreview);
    // The conversation's own flags go out as 1 or 0, not as JSON booleans.
    out["is_archived"] = isArchived ? 1 : 0;
    out["is_active"] = isActive ? 1 : 0;
    out["participant_role"] = jsonOf(participantRole);
    out["last_seen_at"] = jsonOf(lastSeenAt);
    out["unread_count"] = unreadCount;
    out["is_muted"] = isMuted ? 1 : 0;
    out["is_pinned"] = isPinned ? 1 : 0;
    out["other_user_id"] = jsonOf(otherUserId);
    out["other_user_name"] = jsonOf(otherUserName);
    out["other_user_email"] = jsonOf(otherUserEmail);
    out["other_user_photo"] = jsonOf(otherUserPhoto);
    // This flag has three states, so it is written as true, false or null, and null reads back as
    // unset.
    out["other_user_is_online"] = otherUserIsOnline ? Json(*otherUserIsOnline) : Json(nullptr);
    out["other_user_last_seen"] = jsonOf(otherUserLastSeen);
    return out;
}

} // namespace orlumo
