#pragma once
// One chat operation awaited with what it raised kept as its failure text, so that a page can look at
// the outcome after checking it still stands.

#include "services/chat/chat_error.h"
#include "state/chat_page_neighbours.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace orlumo {

template <typename T> struct ChatAttempt {
    std::optional<T> value;
    std::optional<QString> failure;
    nlohmann::ordered_json refusal; // the server's refusal map, null for other failures
};

// start() runs inside the guard too: what it raises before its task begins is a failure as well.
template <typename T> QCoro::Task<ChatAttempt<T>> attemptChat(std::function<QCoro::Task<T>()> start)
{
    ChatAttempt<T> outcome;
    try {
        auto task = start();
        outcome.value = co_await std::move(task);
    } catch (const ChatError &e) {
        outcome.failure = e.message();
        outcome.refusal = e.refusal();
    } catch (const std::exception &e) {
        outcome.failure = chatFailureText(e);
    }
    co_return outcome;
}

} // namespace orlumo
