/*
 * Keeps the stored messages and this page's unconfirmed ones in one list, with the pending and
 * failed marks held beside it by id. A local message enters through addLocal as pending, then
 * leaves by confirm, by a load that already holds it, or by remove; fail keeps it for takeFailed.
 * Negative ids mark local messages, so the sign alone tells the two kinds apart.
 */
#include "state/chat_message_list.h"

namespace orlumo {

QList<qint64> ChatMessageList::applyLoaded(const QList<ChatMessage> &fetched)
{
    QSet<QString> stored; // sender and send id of every message that carries one
    // The null character keeps the two parts distinct: sender "1" with id "23" and sender "12"
    // with id "3" would otherwise share a key.
    for (const ChatMessage &m : fetched)
        if (m.clientMessageId)
            stored.insert(m.senderId + QChar(0) + *m.clientMessageId);
    QList<ChatMessage> next = fetched;
    QList<qint64> arrived;
    for (const ChatMessage &m : std::as_const(_messages)) {
        // Stored messages are dropped here because fetched replaces them entirely; one missing
        // from the load disappears.
        if (m.id >= 0)
            continue;
        if (m.clientMessageId && stored.contains(m.senderId + QChar(0) + *m.clientMessageId))
            arrived << m.id;
        else
            next.append(m);
    }
    _messages = std::move(next);
    for (const qint64 id : std::as_const(arrived)) {
        _pending.remove(id);
        _failed.remove(id);
    }
    return arrived;
}

bool ChatMessageList::contains(qint64 id) const
{
    for (const ChatMessage &m : _messages)
        if (m.id == id)
            return true;
    return false;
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
                                   const QDateTime &sentAt, const QString &senderName, const QString &clientMessageId)
{
    ChatMessage local;
    local.conversationId = conversationId;
    local.senderId = senderId;
    local.messageType = QStringLiteral("text");
    local.content = text;
    local.sentAt = kovra::DateTime::fromQDateTime(sentAt);
    local.senderName = senderName;
    local.isRead = false;
    if (!clientMessageId.isEmpty())
        local.clientMessageId = clientMessageId;
    return addLocal(std::move(local));
}

void ChatMessageList::confirm(qint64 localId, const ChatMessage &stored)
{
    remove(localId);
    if (!contains(stored.id))
        _messages.append(stored);
}

bool ChatMessageList::fail(qint64 localId, const QString &text)
{
    // Cleared even when the message is gone, so no pending mark outlives its send.
    _pending.remove(localId);
    if (!contains(localId))
        return false;
    _failed.insert(localId, text);
    return true;
}

std::optional<ChatMessageList::Failed> ChatMessageList::takeFailed(qint64 id)
{
    const auto it = _failed.constFind(id);
    if (it == _failed.cend())
        return std::nullopt;
    Failed failed{*it, {}};
    // The send id lives only in the message, so it is read before remove() erases it.
    for (const ChatMessage &m : std::as_const(_messages))
        if (m.id == id && m.clientMessageId)
            failed.clientMessageId = *m.clientMessageId;
    remove(id);
    return failed;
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
