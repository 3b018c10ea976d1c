#pragma once
// The room's online users, from the start side of the window: a tile per online participant with
// picture, name and role; the user's own tile marked and inert; the others open a private chat, and
// community moderators and administrators get the moderator menu on them.

#include "state/chat_room_controller.h"
#include "widgets/modal_overlay.h"

#include <QPointer>

class QMenu;

namespace orlumo {

class RoomParticipantsDrawer : public ModalOverlay {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static RoomParticipantsDrawer *open(QWidget *anyWidgetInWindow, ChatRoomController *room);
    // The moderator menu of one entry, built as it opens: promote (administrators, plain members only),
    // kick, mute, ban.
    static QMenu *moderatorMenu(ChatRoomController *room, const Json &entry, QWidget *parent);

signals:
    void privateChatRequested(const nlohmann::ordered_json &entry);
    void moderationRequested(ChatRoomController::Moderation action, const nlohmann::ordered_json &entry);

protected:
    void layoutPanel(const QRect &area) override;

private:
    RoomParticipantsDrawer(QWidget *anyWidgetInWindow, ChatRoomController *room);
    QWidget *makeTile(const Json &entry, QWidget *parent);

    QPointer<ChatRoomController> _room;
};

} // namespace orlumo
