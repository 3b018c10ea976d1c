/*
 * Sends a text and settles what became of it: a stored message or a refusal goes straight back,
 * while an attempt with neither leads to a lookup by the same send id.
 */
#include "state/chat_send.h"

#include "services/chat/chat_service.h"
#include "utils/logging.h"

#include <QUuid>

namespace orlumo {

QString newChatSendId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<ChatAttempt<ChatMessage>> sendChatText(ChatService &chat, QString text, qint64 conversationId,
                                                   QString userId, QString sendId)
{
    // The parameters are held by value in the coroutine, so the lambda's references to them stay
    // valid across the waits; the service must outlive the call.
    auto attempt = attemptChat<ChatMessage>([&] { return chat.sendTextMessage(text, conversationId, userId, sendId); });
    ChatAttempt<ChatMessage> sent = co_await std::move(attempt);
    if (sent.value || !sent.refusal.is_null())
        co_return sent;
    // No answer, or none that could be read: the server may hold the message all the same.
    auto look =
        attemptChat<std::optional<ChatMessage>>([&] { return chat.findSentMessage(conversationId, userId, sendId); });
    const ChatAttempt<std::optional<ChatMessage>> found = co_await std::move(look);
    // Two layers: the lookup can fail, or succeed and find nothing. Either way the first failure
    // is what the caller gets.
    if (found.value && *found.value) {
        qCDebug(lcChat).noquote() << "✅ الرسالة وصلت رغم انقطاع الرد";
        sent.value = **found.value;
        sent.failure.reset();
    }
    co_return sent;
}

} // namespace orlumo
