#pragma once
// The chat admin panel's rooms tab: a strip with the number of rooms and the create button, then
// one card per room in the order loaded, or an empty state.

#include "models/chat_room.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orlumo {

class ChatRoomCard;

class ChatRoomsTab : public QWidget {
    Q_OBJECT
public:
    explicit ChatRoomsTab(QWidget *parent = nullptr);

    void showRooms(const QList<ChatRoom> &rooms);
    QList<ChatRoomCard *> cards() const;

    // A room card's menu entry: "edit", "toggle" or "delete".
    std::function<void(const QString &action, const ChatRoom &room)> onAction;

signals:
    void createRequested();

private:
    QWidget *_strip = nullptr;
    QLabel *_count = nullptr;
    QPushButton *_create = nullptr;
    QWidget *_list = nullptr;
    QVBoxLayout *_listLayout = nullptr;
};

} // namespace orlumo
