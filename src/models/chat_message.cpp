/*
 * Converts one chat message between the server's JSON object and ChatMessage. fromJson hands the
 * work to the local read, which fetches each value with member, so absent members end as defaults
 * or none, while a value of another kind in a text member throws. fromJson catches that, logs it
 * and raises one uniform error. toJson writes the fields back under the same keys.
 */
#include "models/chat_message.h"

#include "models/chat_readings.h"
#include "models/chat_time_parser.h"
#include "utils/logging.h"

namespace orlumo {

using namespace chat;

namespace {

ChatMessage read(const Json &map)
{
    ChatMessage m;
    m.id = _asInt(member(map, "id"));
    m.conversationId = _asInt(member(map, "conversation_id"));
    const Json &sender = member(map, "sender_id");
    // Null is tested first because textOf would turn it into the text "null"; a numeric sender
    // such as 42 becomes "42", which isSentByMe can compare as text.
    m.senderId = sender.is_null() ? QStringLiteral("unknown") : textOf(sender);
    m.messageType = asTextOr(member(map, "message_type"), "message_type", QStringLiteral("text"));
    m.content = asTextOr(member(map, "content"), "content", QString());
    m.replyToMessageId = asOptionalInt(member(map, "reply_to_message_id"));
    m.isEdited = asOneFlag(member(map, "is_edited"));
    m.isDeleted = asOneFlag(member(map, "is_deleted"));
    m.isPinned = asOneFlag(member(map, "is_pinned"));
    // sent_at is not optional: when it is missing or unreadable the current local time stands in,
    // whereas edited_at, deleted_at and read_at become none.
    m.sentAt = ChatTimeParser::parseRequired(member(map, "sent_at"));
    m.editedAt = _asDateTime(member(map, "edited_at"));
    m.deletedAt = _asDateTime(member(map, "deleted_at"));
    m.senderName = asOptionalText(member(map, "sender_name"), "sender_name");
    m.senderEmail = asOptionalText(member(map, "sender_email"), "sender_email");
    // A count of 1 is the sender's own reading, so only a larger one means somebody read it.
    if (const Json &isRead = member(map, "is_read"); !isRead.is_null())
        m.isRead = asOneFlag(isRead);
    else if (const Json &readCount = member(map, "read_count"); !readCount.is_null())
        m.isRead = _asInt(readCount) > 1;
    m.readAt = _asDateTime(member(map, "read_at"));
    m.fileName = asOptionalText(member(map, "file_name"), "file_name");
    m.fileUrl = asOptionalText(member(map, "file_url"), "file_url");
    m.fileSize = asOptionalInt(member(map, "file_size"));
    m.thumbnailUrl = asOptionalText(member(map, "thumbnail_url"), "thumbnail_url");
    // Newer than the rest: a value of another kind is ignored rather than failing the message.
    if (const Json &clientId = member(map, "client_message_id"); clientId.is_string() && !clientId.empty())
        m.clientMessageId = textOf(clientId);
    return m;
}

} // namespace

ChatMessage ChatMessage::fromJson(const Json &map)
{
    try {
        return read(map);
    } catch (const std::exception &e) {
        // The caught error names the offending key when a text member was wrong; that detail goes
        // only to the log, and the caller gets kIncompleteData instead.
        qCDebug(lcChat).noquote() << "❌ Error parsing ChatMessage: " + QString::fromUtf8(e.what());
        qCDebug(lcChat).noquote() << "📄 JSON data: " + QString::fromStdString(map.dump());
        throw ChatRecordError(QString::fromUtf8(kIncompleteData));
    }
}

Json ChatMessage::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["conversation_id"] = conversationId;
    out["sender_id"] = jsonOf(senderId);
    out["message_type"] = jsonOf(messageType);
    out["content"] = jsonOf(content);
    out["reply_to_message_id"] = jsonOf(replyToMessageId);
    // Numbers rather than JSON booleans, since asOneFlag reads 1 as set and the boolean true as
    // not set.
    out["is_edited"] = isEdited ? 1 : 0;
    out["is_deleted"] = isDeleted ? 1 : 0;
    out["is_pinned"] = isPinned ? 1 : 0;
    out["sent_at"] = jsonOf(sentAt);
    out["edited_at"] = jsonOf(editedAt);
    out["deleted_at"] = jsonOf(deletedAt);
    out["sender_name"] = jsonOf(senderName);
    out["sender_email"] = jsonOf(senderEmail);
    out["is_read"] = isRead ? Json(*isRead) : Json(nullptr);
    out["read_at"] = jsonOf(readAt);
    out["file_name"] = jsonOf(fileName);
    out["file_url"] = jsonOf(fileUrl);
    out["file_size"] = jsonOf(fileSize);
    out["thumbnail_url"] = jsonOf(thumbnailUrl);
    // Other empty optionals are written as null; this key is left out altogether when there is no
    // client id.
    if (clientMessageId)
        out["client_message_id"] = jsonOf(clientMessageId);
    return out;
}

} // namespace orlumo
