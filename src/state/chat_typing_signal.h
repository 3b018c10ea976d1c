#pragma once
// A chat page's typing reports: each one goes out at once, and "typing" is taken back after a pause
// unless another report comes first.

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace orlumo {

class ChatService;
class Clock;

class ChatTypingSignal {
public:
    struct Target {
        qint64 conversation = 0;
        QString userId;
    };
    // Where a report goes at this moment; nothing while none may be sent.
    using TargetFn = std::function<std::optional<Target>()>;

    ChatTypingSignal(ChatService *chat, Clock *clock, QObject *context, qint64 offMs, TargetFn target);

    void report(bool typing);
    // Stops the pending "typing off" without sending it.
    void cancel();

private:
    ChatService *_chat;
    Clock *_clock;
    QObject *_context;
    qint64 _offMs;
    TargetFn _target;
    int _timer = 0;
};

} // namespace orlumo
