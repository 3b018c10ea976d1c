#include "state/chat_message_list.h"

namespace orlumo {

void ChatMessageList::applyLoaded(const QList<ChatMessage> &fetched)
{
    QList<ChatMessage> next = fetched;
    for (const ChatMessage &m : std::as_const(_messages))
        if (m.id < 0)
            next.append(m);
    _messages = std::move(next);
}

qint64 ChatMessageList::addLocal(ChatMessage message)
{
    const qint64 id = _nextLocalId--;
    message.id = id;
    _messages.append(std::move(message));
    _pending.insert(id);
    _failed.remove(id);
    return id;
}

qint64 ChatMessageList::addOwnText(qint64 conversationId, const QString &senderId, const QString &text,
                                   const QDateTime &sentAt, const QString &senderName)
{
    ChatMessage local;
    local.conversationId = conversationId;
    local.senderId = senderId;
    local.messageType = QStringLiteral("text");
    local.content = text;
    local.sentAt = kovra::DateTime::fromQDateTime(sentAt);
    local.senderName = senderName;
    local.isRead = false;
    return addLocal(std::move(local));
}

void ChatMessageList::confirm(qint64 localId, const ChatMessage &stored)
{
    remove(localId);
    _messages.append(stored);
}

void ChatMessageList::fail(qint64 localId, const QString &text)
{
    _pending.remove(localId);
    _failed.insert(localId, text);
}

std::optional<QString> ChatMessageList::takeFailed(qint64 id)
{
    const auto it = _failed.constFind(id);
    if (it == _failed.cend())
        return std::nullopt;
    const QString text = *it;
    remove(id);
    return text;
}

void ChatMessageList::remove(qint64 id)
{
    _messages.removeIf([id](const ChatMessage &m) { return m.id == id; });
    _pending.remove(id);
    _failed.remove(id);
}

ChatMessageList::Status ChatMessageList::statusOf(const ChatMessage &message, const QString &userId) const
{
    if (!message.isSentByMe(userId))
        return Status::None;
    if (_failed.contains(message.id))
        return Status::Failed;
    if (_pending.contains(message.id))
        return Status::Pending;
    return message.isRead.value_or(false) ? Status::Read : Status::Sent;
}

} // namespace orlumo
