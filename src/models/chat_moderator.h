#pragma once
// A chat moderator's assignment; room 0 stands for every room.

#include "kovra/value.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orlumo {

class ChatModerator {
public:
    qint64 id = 0;
    QString userId;
    qint64 roomId = 0;
    QString assignedBy;
    kovra::DateTime assignedAt;
    bool isActive = false;
    std::optional<QString> userName;
    std::optional<QString> userEmail;
    std::optional<QString> assignedByName;

    // Throws chat::ChatRecordError when a member that must hold text holds something else.
    static ChatModerator fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const;
};

} // namespace orlumo
