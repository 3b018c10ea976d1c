#pragma once
// Sending one text from a chat page. Every send has an id of its own, kept through the transport's
// second try and the Retry link, so the server stores it once; and when no reply came (the server
// silent, a broken answer) the page looks whether the message arrived before it says the send failed.

#include "models/chat_message.h"
#include "state/chat_attempt.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace orlumo {

class ChatService;

// A new send id.
QString newChatSendId();

// The stored message, or the failure; a refusal of the server (its refusal map set) is never looked
// after, since the server said it did not store it.
QCoro::Task<ChatAttempt<ChatMessage>> sendChatText(ChatService &chat, QString text, qint64 conversationId,
                                                   QString userId, QString sendId);

} // namespace orlumo
