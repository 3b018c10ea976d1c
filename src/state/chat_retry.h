#pragma once
// Sending a failed message again, the same on every chat page: its text goes back into the input and
// out again under a new local id. Page is a chat page's controller (isSending, sendMessage and the
// messagesChanged and inputReplaced signals).

#include "state/chat_message_list.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace orlumo {

template <typename Page> QCoro::Task<> retryFailedText(Page *page, ChatMessageList &list, qint64 id)
{
    if (page->isSending() || !list.isFailed(id))
        co_return;
    const std::optional<QString> text = list.takeFailed(id);
    emit page->messagesChanged();
    emit page->inputReplaced(*text);
    auto sending = page->sendMessage(*text);
    co_await std::move(sending);
}

} // namespace orlumo
