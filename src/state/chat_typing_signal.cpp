#include "state/chat_typing_signal.h"

#include "services/chat/chat_service.h"
#include "utils/clock.h"

namespace orlumo {

ChatTypingSignal::ChatTypingSignal(ChatService *chat, Clock *clock, QObject *context, qint64 offMs, TargetFn target)
    : _chat(chat), _clock(clock), _context(context), _offMs(offMs), _target(std::move(target))
{
}

void ChatTypingSignal::cancel()
{
    if (_timer)
        _clock->cancel(_timer);
    _timer = 0;
}

void ChatTypingSignal::report(bool typing)
{
    cancel();
    const std::optional<Target> target = _target();
    if (!target)
        return;
    _chat->updateTypingStatus(typing, target->conversation, target->userId);
    if (typing) {
        // The target is asked again when the pause ends: the page may have closed meanwhile.
        _timer = _clock->schedule(_offMs, _context, [this] {
            _timer = 0;
            if (const std::optional<Target> now = _target())
                _chat->updateTypingStatus(false, now->conversation, now->userId);
        });
    }
}

} // namespace orlumo
