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
    // The server's list, then the local messages in their previous order. A local message that the
    // list already holds (the same send id from the same sender: a send whose reply was lost, or not yet
    // in) gives way to the stored one; their local ids are returned.
    QList<qint64> applyLoaded(const QList<ChatMessage> &fetched);
    // Gives message the next local id, appends it and marks it in flight; returns the id.
    qint64 addLocal(ChatMessage message);
    // addLocal of a text written on this page: unread, sent at sentAt.
    // clientMessageId: the send's own id, kept by the message through every try.
    qint64 addOwnText(qint64 conversationId, const QString &senderId, const QString &text, const QDateTime &sentAt,
                      const QString &senderName, const QString &clientMessageId = {});
    // The server took the local message: it gives way to the stored one, at the end (unless a load
    // brought the stored one already).
    void confirm(qint64 localId, const ChatMessage &stored);
    // The send failed: the message stays, marked, with its text kept for another try. False when the
    // message is no longer on the list (a load brought the stored one, or it was deleted): nothing failed.
    bool fail(qint64 localId, const QString &text);
    bool contains(qint64 id) const;
    // What a failed message is sent again with.
    struct Failed {
        QString text;
        QString clientMessageId;
    };
    // Takes a failed message off the list and gives its text and send id; nothing when id did not fail.
    std::optional<Failed> takeFailed(qint64 id);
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
