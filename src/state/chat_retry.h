#pragma once
// Sending a failed message again, the same on every chat page: its text goes back into the input and
// out again under a new local id, with the send id of its first try. Page is a chat page's controller (isSending,
// sendMessage and the messagesChanged and inputReplaced signals).

#include "state/chat_message_list.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace orlumo {

template <typename Page> QCoro::Task<> retryFailedText(Page *page, ChatMessageList &list, qint64 id)
{
    if (page->isSending() || !list.isFailed(id))
        co_return;
    const std::optional<ChatMessageList::Failed> failed = list.takeFailed(id);
    emit page->messagesChanged();
    emit page->inputReplaced(failed->text);
    // Under the first try's send id: a server that stored it after all keeps one copy.
    auto sending = page->sendMessage(failed->text, failed->clientMessageId);
    co_await std::move(sending);
}

} // namespace orlumo
