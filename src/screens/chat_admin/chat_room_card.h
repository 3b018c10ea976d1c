#pragma once
// One room of the chat admin panel's rooms tab: its icon in a green or red circle, name, description
// and chips, a menu of edit, switch and delete, and an expandable part with its rules and limits.

#include "models/chat_room.h"

#include <QFrame>

#include <functional>

class QMenu;
class QToolButton;

namespace orlumo {

class ChatRoomCard : public QFrame {
    Q_OBJECT
public:
    ChatRoomCard(const ChatRoom &room, QWidget *parent = nullptr);

    // Called with "edit", "toggle" or "delete" when the menu entry is chosen.
    std::function<void(const QString &action, const ChatRoom &room)> onAction;

    const ChatRoom &room() const { return _room; }
    QMenu *menu() const { return _menu; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    ChatRoom _room;
    QMenu *_menu = nullptr;
    QToolButton *_expand = nullptr;
    QWidget *_details = nullptr;
};

} // namespace orlumo
