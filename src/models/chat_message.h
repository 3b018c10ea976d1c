#pragma once
// One message of a room or a private conversation. A negative id marks a message of this device
// that the server has not confirmed yet.

#include "kovra/value.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orlumo {

class ChatMessage {
public:
    // What a reading failure is raised with, whatever failed.
    static constexpr const char *kIncompleteData = "بيانات غير مكتملة";

    qint64 id = 0;
    qint64 conversationId = 0;
    QString senderId = QStringLiteral("unknown");
    QString messageType = QStringLiteral("text");
    QString content;
    std::optional<qint64> replyToMessageId;
    bool isEdited = false;
    bool isDeleted = false;
    bool isPinned = false;
    kovra::DateTime sentAt;
    std::optional<kovra::DateTime> editedAt;
    std::optional<kovra::DateTime> deletedAt;
    std::optional<QString> senderName;
    std::optional<QString> senderEmail;
    std::optional<bool> isRead;
    std::optional<kovra::DateTime> readAt;
    std::optional<QString> fileName;
    std::optional<QString> fileUrl;
    std::optional<qint64> fileSize;
    std::optional<QString> thumbnailUrl;
    // The id the sending device gave the message, so that a send repeated after a lost reply is
    // recognised; none from a server that does not keep it.
    std::optional<QString> clientMessageId;

    // Any failure is logged with the map and raised as chat::ChatRecordError(kIncompleteData).
    static ChatMessage fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const;

    // Exact comparison of the texts.
    bool isSentByMe(const QString &userId) const { return senderId == userId; }
};

} // namespace orlumo
