#pragma once
// The page of one private conversation, pushed from a room's online users: the peer's picture, name,
// online and typing state, a notice while the chat request waits or a block holds, the messages and the
// input bar. Arabic only. A thin view over PrivateChatController, which it owns.

#include "state/private_chat_controller.h"

#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace orlumo {

class ChatAvatar;
class ChatInputBar;
class ChatMessageListView;
class EmptyState;

class PrivateChatScreen : public QWidget {
    Q_OBJECT
public:
    PrivateChatScreen(PrivateChatController::Args args, ChatPageNeighbours neighbours, QWidget *parent = nullptr);
    ~PrivateChatScreen() override;

    PrivateChatController *controller() const { return _chat; }
    ChatMessageListView *messageList() const { return _list; }
    ChatInputBar *inputBar() const { return _input; }
    void showMessageOptions(qint64 id);
    // Block or unblock, then delete conversation.
    void showOptionsMenu();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void refreshMessages();
    void refreshState();

    ChatPageNeighbours _n;
    PrivateChatController *_chat;
    ChatAvatar *_avatar = nullptr;
    QLabel *_name = nullptr;
    QLabel *_status = nullptr;
    QLabel *_pendingNotice = nullptr;
    QLabel *_blockNotice = nullptr;
    QStackedWidget *_body = nullptr;
    EmptyState *_emptyState = nullptr;
    QLabel *_emptyHint = nullptr;
    ChatMessageListView *_list = nullptr;
    ChatInputBar *_input = nullptr;
};

} // namespace orlumo
