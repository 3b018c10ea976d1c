#pragma once
// The messages a chat page shows: the server's list as received, then this page's own messages that the
// server has not confirmed (being sent, or failed), numbered -1, -2, ... for the life of the page.

#include "models/chat_message.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace orlumo {

class ChatMessageList {
public:
    enum class Status { None, Failed, Pending, Read, Sent };

    const QList<ChatMessage> &messages() const { return _messages; }
    // The server's list, then the local messages in their previous order.
    void applyLoaded(const QList<ChatMessage> &fetched);
    // Gives message the next local id, appends it and marks it in flight; returns the id.
    qint64 addLocal(ChatMessage message);
    // addLocal of a text written on this page: unread, sent at sentAt.
    qint64 addOwnText(qint64 conversationId, const QString &senderId, const QString &text, const QDateTime &sentAt,
                      const QString &senderName);
    // The server took the local message: it gives way to the stored one, at the end.
    void confirm(qint64 localId, const ChatMessage &stored);
    // The send failed: the message stays, marked, with its text kept for another try.
    void fail(qint64 localId, const QString &text);
    // Takes a failed message off the list and gives its text; nothing when id did not fail.
    std::optional<QString> takeFailed(qint64 id);
    // Removes every message with id, with its marks.
    void remove(qint64 id);

    bool isPending(qint64 id) const { return _pending.contains(id); }
    bool isFailed(qint64 id) const { return _failed.contains(id); }
    // The mark of an own message; None for other people's.
    Status statusOf(const ChatMessage &message, const QString &userId) const;
    qint64 nextLocalId() const { return _nextLocalId; }

private:
    QList<ChatMessage> _messages;
    QSet<qint64> _pending;
    QMap<qint64, QString> _failed;
    qint64 _nextLocalId = -1;
};

} // namespace orlumo
