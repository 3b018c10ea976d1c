/*
 * Each report replaces the pending pause timer and goes out through run(), a loop that owns the
 * single request under way. While _sending is set, send() only leaves its state in _next, which
 * the loop picks up when the request ends. A flag shared with the coroutine tells it when the
 * object has gone.
 */
#include "state/chat_typing_signal.h"

#include "services/chat/chat_service.h"
#include "utils/clock.h"

namespace orlumo {

ChatTypingSignal::ChatTypingSignal(ChatService *chat, Clock *clock, QObject *context, qint64 offMs, TargetFn target)
    : _chat(chat), _clock(clock), _context(context), _offMs(offMs), _target(std::move(target))
{
}

ChatTypingSignal::~ChatTypingSignal()
{
    *_alive = false;
}

void ChatTypingSignal::send(bool typing, const Target &target)
{
    if (_sending) {
        // Overwrites what was waiting: on, off, on during one request sends just the last on.
        _next = Wanted{typing, target};
        return;
    }
    _sending = true;
    run(Wanted{typing, target});
}

QCoro::Task<> ChatTypingSignal::run(Wanted wanted)
{
    // These copies live in the coroutine, so they can be read after the object is destroyed.
    const std::shared_ptr<bool> alive = _alive;
    ChatService *chat = _chat;
    for (;;) {
        auto task = chat->updateTypingStatus(wanted.typing, wanted.target.conversation, wanted.target.userId);
        co_await std::move(task);
        // Must come before the members below are touched, since the object may have ended during
        // the wait.
        if (!*alive)
            co_return;
        if (!_next) {
            _sending = false;
            co_return;
        }
        wanted = *_next;
        _next.reset();
    }
}

void ChatTypingSignal::cancel()
{
    if (_timer)
        _clock->cancel(_timer);
    _timer = 0;
}

void ChatTypingSignal::report(bool typing)
{
    // Comes before the target check, so a report that cannot be sent still stops the pending off.
    cancel();
    const std::optional<Target> target = _target();
    if (!target)
        return;
    send(typing, *target);
    // With an _offMs of 3000, typing at 0 and again at 2000 sends the off at 5000.
    if (typing) {
        // The target is asked again when the pause ends: the page may have closed meanwhile.
        _timer = _clock->schedule(_offMs, _context, [this] {
            // This timer has fired, so cancel() must not find its old number.
            _timer = 0;
            if (const std::optional<Target> now = _target())
                send(false, *now);
        });
    }
}

} // namespace orlumo
