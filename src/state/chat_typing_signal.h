#pragma once
// A chat page's typing reports: one goes out at once, and "typing" is taken back after a pause unless
// another report comes first. One report is on the wire at a time: against a slow server the keystrokes
// meanwhile collapse into the last state wanted, sent when the one under way ends.

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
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
    ~ChatTypingSignal();

    void report(bool typing);
    // Stops the pending "typing off" without sending it.
    void cancel();

private:
    struct Wanted {
        bool typing = false;
        Target target;
    };
    void send(bool typing, const Target &target);
    QCoro::Task<> run(Wanted wanted);

    ChatService *_chat;
    Clock *_clock;
    QObject *_context;
    qint64 _offMs;
    TargetFn _target;
    int _timer = 0;
    bool _sending = false;
    std::optional<Wanted> _next;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace orlumo
