#pragma once
// What a chat page works with: the chat service, the clock its timers run on, who is signed in, the
// community role and where a new message is announced. Tests give each page its own; the application's
// come from fromApplication().

#include "models/user.h"
#include "models/user_role.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace orlumo {

class ChatService;
class Clock;

struct ChatPageNeighbours {
    ChatService *chat = nullptr;
    Clock *clock = nullptr;
    std::function<std::optional<User>()> currentUser;
    std::function<std::optional<UserRole>()> communityRole;
    // A new message of someone else in a room (sound only on this platform).
    std::function<void(const QString &roomName, const QString &senderName)> notifyNewMessage;

    // The chat service, the application clock, the sign-in and roles services and the notifications.
    static ChatPageNeighbours fromApplication();
};

// The text of what a chat operation raised: its message, without the "Exception: " of display texts.
QString chatFailureText(const std::exception &e);

} // namespace orlumo
