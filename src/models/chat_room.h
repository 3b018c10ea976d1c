#pragma once
// A public chat room as the server lists it for one user.

#include "kovra/value.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orlumo {

class ChatRoom {
public:
    qint64 id = 0;
    QString roomName;
    std::optional<QString> description;
    QString roomType = QStringLiteral("general");
    QString icon = QStringLiteral("💬");
    qint64 maxActiveParticipants = 0;
    qint64 currentActiveCount = 0;
    qint64 totalMembers = 0;
    bool isActive = false;
    QString createdBy;
    kovra::DateTime createdAt;
    std::optional<QString> rules;
    bool requireApproval = false;
    bool allowAttachments = false;
    bool onlyAdminsPost = false;
    qint64 messagesPerMinute = 0;
    qint64 messagesPerHour = 0;
    std::optional<QString> creatorName;
    bool isJoined = false;

    // Throws chat::ChatRecordError when a member that must hold text holds something else.
    static ChatRoom fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const;
};

} // namespace orlumo
