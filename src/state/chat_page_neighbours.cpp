/*
 * Connects the chat pages to the application's services and turns chat exceptions into display
 * text. The sign-in, role and notification services are looked up at each call rather than stored,
 * so a service that is absent gives no user, no role or no announcement.
 */
#include "state/chat_page_neighbours.h"

#include "models/chat_readings.h"
#include "services/auth/auth_service.h"
#include "services/chat/chat_error.h"
#include "services/chat/chat_service.h"
#include "services/community/role_management_service.h"
#include "services/notifications/notification_service.h"
#include "utils/app_context.h"

namespace orlumo {

ChatPageNeighbours ChatPageNeighbours::fromApplication()
{
    ChatPageNeighbours n;
    n.chat = &ChatService::instance();
    n.clock = &AppContext::current().clock();
    n.currentUser = []() -> std::optional<User> {
        const AuthService *auth = AuthService::instance();
        return auth ? auth->currentUser() : std::nullopt;
    };
    n.communityRole = []() -> std::optional<UserRole> {
        const RoleManagementService *roles = RoleManagementService::instance();
        // Without loaded permissions the role is unknown, which is kept distinct from any actual
        // role.
        if (!roles || !roles->currentUserPermissions())
            return std::nullopt;
        return roles->currentUserPermissions()->role;
    };
    n.notifyNewMessage = [](const QString &roomName, const QString &senderName) {
        if (NotificationService *notifications = NotificationService::instance())
            notifications->showNewMessageNotification(roomName, senderName);
    };
    return n;
}

QString chatFailureText(const std::exception &e)
{
    // The two chat error types carry their own text; any other exception falls back to what(),
    // read as UTF-8.
    if (const auto *chat = dynamic_cast<const ChatError *>(&e))
        return chat->message();
    if (const auto *record = dynamic_cast<const chat::ChatRecordError *>(&e))
        return record->text();
    return QString::fromUtf8(e.what());
}

} // namespace orlumo
