#pragma once
// The page of one public chat room, pushed by the rooms page after a join: the conversation as
// bubbles, who is typing, the input bar, the online line and the online users with their moderator
// menu. A thin view over ChatRoomController, which it owns: closing the page ends its timers.

#include "state/chat_room_controller.h"

#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace orlumo {

class ChatInputBar;
class ChatMessageListView;

class ChatRoomScreen : public QWidget {
    Q_OBJECT
public:
    ChatRoomScreen(ChatRoomController::Args args, ChatPageNeighbours neighbours, QWidget *parent = nullptr);
    ~ChatRoomScreen() override;

    ChatRoomController *controller() const { return _room; }
    ChatMessageListView *messageList() const { return _list; }
    ChatInputBar *inputBar() const { return _input; }
    void openParticipants();
    // The sheet of one message (a long press on its bubble).
    void showMessageOptions(qint64 id);
    // Asks as the moderator menu does, then acts.
    void askModeration(ChatRoomController::Moderation action, const nlohmann::ordered_json &entry);

signals:
    // The server removed or banned the user; the page is closing.
    void leftRoom();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void refreshMessages();
    void refreshState();
    void openPrivateChat(const QString &conversationId, const QString &name, const QString &photo,
                         const QString &otherUserId);

    ChatPageNeighbours _n;
    ChatRoomController *_room;
    QLabel *_title = nullptr;
    QLabel *_online = nullptr;
    QToolButton *_onlineUsers = nullptr;
    QStackedWidget *_body = nullptr;
    ChatMessageListView *_list = nullptr;
    QWidget *_typing = nullptr;
    QLabel *_typingText = nullptr;
    ChatInputBar *_input = nullptr;
};

} // namespace orlumo
