#pragma once
// An entry of the user's conversation list: a private conversation with one other user, or the
// user's membership conversation of a public room ("public_room", whose relatedId is the room's id).

#include "kovra/value.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orlumo {

class ChatConversation {
public:
    qint64 id = 0;
    QString type = QStringLiteral("private");
    std::optional<QString> name;
    std::optional<QString> description;
    QString icon = QStringLiteral("👤");
    std::optional<qint64> relatedId;
    QString createdBy;
    kovra::DateTime createdAt;
    std::optional<kovra::DateTime> lastMessageAt;
    std::optional<QString> lastMessagePreview;
    bool isArchived = false;
    bool isActive = true;
    std::optional<QString> participantRole;
    std::optional<kovra::DateTime> lastSeenAt;
    qint64 unreadCount = 0;
    bool isMuted = false;
    bool isPinned = false;
    std::optional<QString> otherUserId;
    std::optional<QString> otherUserName;
    std::optional<QString> otherUserEmail;
    std::optional<QString> otherUserPhoto;
    std::optional<bool> otherUserIsOnline;
    std::optional<kovra::DateTime> otherUserLastSeen;

    // Flat members first, then the nested other_user and last_message objects. Throws
    // chat::ChatRecordError when a member that must hold text holds something else.
    static ChatConversation fromJson(const nlohmann::ordered_json &map);
    // Flat: no other_user or last_message object.
    nlohmann::ordered_json toJson() const;
};

} // namespace orlumo
