#pragma once
// One public chat room while its page is open, without widgets: the messages (the server's, then this
// page's unconfirmed ones), sending and sending again, deleting, who is typing and online, presence,
// moderation, the start of private conversations and the chat-request poll. Its timers run on the
// neighbours' clock and end with close() or the controller.

#include "state/chat_message_list.h"
#include "state/chat_page_neighbours.h"
#include "state/chat_typing_signal.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace orlumo {

class ChatRoomController : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr qint64 kRefreshMs = 5000;
    static constexpr qint64 kRequestsMs = 5000;
    static constexpr qint64 kTypingOffMs = 3000;
    static constexpr qint64 kScrollDelayMs = 100;

    struct Args {
        qint64 conversationId = 0;
        QString roomName;
        std::optional<qint64> roomId;
    };
    enum class Moderation { Ban, Kick, Mute, Promote, Unban };

    ChatRoomController(ChatPageNeighbours neighbours, Args args, QObject *parent = nullptr);
    ~ChatRoomController() override;

    // Presence, the first load, the request poll, the room lookup, the participants and both timers.
    void start();
    // The page is closing: presence off, every timer stopped. Later replies change nothing.
    void close();
    bool isClosed() const { return _closed; }

    const Args &args() const { return _args; }
    const ChatMessageList &list() const { return _list; }
    bool isLoading() const { return _isLoading; }
    bool isSending() const { return _isSending; }
    std::optional<QString> currentUserId() const { return _userId; }
    std::optional<qint64> roomId() const { return _roomId; }
    const QStringList &typingUsers() const { return _typingUsers; }
    const QList<Json> &onlineUsers() const { return _onlineUsers; }
    // The room's banned members, as the server lists them to its moderators (empty for others).
    const QList<Json> &bannedUsers() const { return _bannedUsers; }
    qint64 onlineCount() const { return _onlineCount; }
    bool isOwn(const ChatMessage &message) const { return message.isSentByMe(_userId.value_or(QString())); }
    // Own messages, and everyone's for a user whose own role text is "admin".
    bool canDelete(const ChatMessage &message) const;
    // Community moderators and administrators get the moderator menu on other people's entries.
    bool canModerate() const;
    bool canPromote(const Json &entry) const;
    bool isSelf(const Json &entry) const;

    // Whether the view's list stands at or near its end; true until one is given.
    void setNearBottomProbe(std::function<bool()> probe) { _nearBottom = std::move(probe); }

    QCoro::Task<> loadMessages(bool silent = false);
    // Sends the trimmed text; nothing while a send runs, for blank text, or with nobody signed in.
    // sendId: the id of an earlier try of the same message (a new one when empty).
    QCoro::Task<> sendMessage(QString input, QString sendId = {});
    // Puts the failed text back in the input (inputReplaced) and sends it under a new local id.
    QCoro::Task<> retryFailedMessage(qint64 id);
    QCoro::Task<> deleteMessage(ChatMessage message);
    // Every change of the input reports typing (on for text, off for blank).
    void inputChanged(const QString &text);
    QCoro::Task<> loadTypingUsers();
    QCoro::Task<> updateRoomPresence();
    QCoro::Task<> loadParticipants(bool silent = false);
    QCoro::Task<> loadRequests();
    QCoro::Task<> loadRoomIdFromConversation();
    // After the person confirmed (minutes for a mute).
    QCoro::Task<> moderate(Moderation action, Json entry, qint64 minutes = 0);
    QCoro::Task<> startPrivateChat(Json entry);

    static QString entryName(const Json &entry);

signals:
    void messagesChanged();
    void stateChanged(); // loading, sending, typing, participants, room number
    // A floating message: red unless plain.
    void notice(const QString &text, bool plain = false);
    void scrollToBottomRequested(int delayMs);
    void inputReplaced(const QString &text);
    void sendAccepted(); // the input is cleared
    void requestAlert(); // more chat requests than at the last poll
    // The server no longer counts the user a member (removed or banned): the page says why and goes.
    void removedFromRoom(const QString &text);
    void privateChatReady(const QString &conversationId, const QString &otherUserName, const QString &otherUserPhoto,
                          const QString &otherUserId);

private:
    void onRefreshTick();
    // The service the timed polls go through: a lane of its own, never in a person's way.
    ChatService &polls() const;
    // A refusal that says the user is no longer a member ends the page.
    bool leaveIfRemoved(const Json &refusal);
    qint64 now() const;

    ChatPageNeighbours _n;
    Args _args;
    ChatMessageList _list;
    bool _isLoading = true;
    bool _isSending = false;
    bool _isLoadingMessages = false;
    bool _isLoadingRequests = false;
    // Each poll runs once at a time: against a slow server a tick whose work is still under way adds none.
    bool _isReportingPresence = false;
    bool _isLoadingParticipants = false;
    bool _participantsAgain = false; // asked for while one ran: once more when it ends
    bool _isLoadingTyping = false;
    bool _closed = false;
    bool _started = false;
    std::optional<QString> _userId;
    std::optional<QString> _userRole;
    std::optional<qint64> _roomId;
    QStringList _typingUsers;
    QList<Json> _onlineUsers;
    QList<Json> _bannedUsers;
    qint64 _onlineCount = 0;
    qint64 _lastRequestsCount = 0;
    // The server's ids at the last applied load: what a later load brings beyond them is new.
    QSet<qint64> _seenIds;
    qint64 _seenMaxId = -1;
    int _refreshTimer = 0;
    int _requestsTimer = 0;
    ChatTypingSignal _typing;
    std::function<bool()> _nearBottom;
};

} // namespace orlumo
