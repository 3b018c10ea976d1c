#pragma once
// One private conversation while its page is open, without widgets: messages polled every 6 seconds,
// the peer's typing state with them and the peer's online state every second poll, the block flags, sending,
// sending again and deleting. A conversation id that is not a whole number is a chat request still
// waiting for the peer: then nothing is asked of the server and nothing is sent. Texts are Arabic only.

#include "state/chat_message_list.h"
#include "state/chat_page_neighbours.h"
#include "state/chat_typing_signal.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace orlumo {

class PrivateChatController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPollMs = 6000;
    static constexpr qint64 kTypingOffMs = 3000;
    static constexpr qint64 kScrollDelayMs = 100;
    static constexpr int kMessageLimit = 50;

    struct Args {
        QString conversationId;
        QString otherUserName;
        std::optional<QString> otherUserPhoto;
        QString otherUserId;
    };

    PrivateChatController(ChatPageNeighbours neighbours, Args args, QObject *parent = nullptr);
    ~PrivateChatController() override;

    // The four first loads, then the poll; nothing for a pending request or with nobody signed in.
    void start();
    // Typing off (when it may be sent), every timer stopped; later replies change nothing.
    void close();
    bool isClosed() const { return _closed; }

    const Args &args() const { return _args; }
    const ChatMessageList &list() const { return _list; }
    std::optional<qint64> conversationNumber() const { return _conversationNumber; }
    bool isRequestPending() const { return !_conversationNumber.has_value(); }
    bool isLoading() const { return _isLoading; }
    // A load of the messages has succeeded: an empty list then means no messages, not no answer.
    bool hasLoaded() const { return _hasLoaded; }
    bool isSending() const { return _isSending; }
    bool isPeerOnline() const { return _isPeerOnline; }
    bool isPeerTyping() const { return _isPeerTyping; }
    bool blockedByMe() const { return _blockedByMe; }
    bool blockedMe() const { return _blockedMe; }
    bool canWrite() const { return !isRequestPending() && !_blockedByMe && !_blockedMe; }
    bool isOwn(const ChatMessage &m) const { return m.isSentByMe(_userId.value_or(QString())); }
    std::optional<QString> currentUserId() const { return _userId; }
    // "الآن", minutes, hours or day/month, against the clock's now.
    QString timeLabel(const ChatMessage &m) const;

    void setNearBottomProbe(std::function<bool()> probe) { _nearBottom = std::move(probe); }

    QCoro::Task<> loadMessages(bool silent = false);
    QCoro::Task<> refreshPeerState();
    QCoro::Task<> loadTypingState();
    QCoro::Task<> loadPrivateRelation();
    // sendId: the id of an earlier try of the same message (a new one when empty).
    QCoro::Task<> sendMessage(QString input, QString sendId = {});
    QCoro::Task<> retryFailedMessage(qint64 id);
    QCoro::Task<> deleteMessage(ChatMessage message);
    // After the person confirmed.
    QCoro::Task<> blockUser();
    QCoro::Task<> unblockUser();
    void inputChanged(const QString &text);

signals:
    void messagesChanged();
    void stateChanged();
    void notice(const QString &text);
    void scrollToBottomRequested(int delayMs);
    void inputReplaced(const QString &text);
    void sendAccepted();

private:
    QCoro::Task<> initialize();
    // The opening loads are the person's wait and go by the chat service itself; the timed polls by
    // its polls' lane.
    ChatService &lane() const;
    void onPollTick();
    QCoro::Task<> changeBlock(bool block);

    ChatPageNeighbours _n;
    Args _args;
    ChatMessageList _list;
    std::optional<QString> _userId;
    std::optional<qint64> _conversationNumber;
    bool _isLoading = true;
    bool _isSending = false;
    bool _isPeerOnline = false;
    bool _isPeerTyping = false;
    bool _blockedByMe = false;
    bool _blockedMe = false;
    bool _isLoadingMessages = false;
    bool _isRefreshingPeer = false;
    bool _isLoadingTyping = false;
    bool _opening = false;
    bool _hasLoaded = false;
    bool _closed = false;
    bool _started = false;
    int _pollTick = 0;
    int _refreshTimer = 0;
    ChatTypingSignal _typing;
    std::function<bool()> _nearBottom;
};

} // namespace orlumo
