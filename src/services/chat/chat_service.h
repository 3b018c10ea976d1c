#pragma once
// The chat side's only road to the office server: one JSON endpoint file under "chat/" of the API
// base per operation, over the pinned client, identifying the user only by the ids in each body.
// Nothing is kept locally. Each operation reports failure in one fixed way: it raises ChatError, it
// gives a failure map, or it gives nothing at all (presence and typing).

#include "models/chat_conversation.h"
#include "models/chat_message.h"
#include "models/chat_moderator.h"
#include "models/chat_room.h"
#include "utils/http_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace orlumo {

class ApiService;
class AppContext;
class CertificatePinningService;

class ChatService : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr qint64 kRequestLimitMs = 15'000; // the whole request: connecting, sending, the reply
    static constexpr qint64 kRetryDelayMs = 250;
    static constexpr qint64 kTypingLimitMs = 3'000;
    // Five hundred long messages fit well inside.
    static constexpr qint64 kMaxReplyBytes = 32LL * 1024 * 1024;

    ChatService(AppContext &ctx, ApiService &api, CertificatePinningService &pinning, QObject *parent = nullptr);
    ~ChatService() override;

    // The installed service; one over the current context's server client when none is installed.
    static ChatService &instance();
    static void setInstance(ChatService *service);

    // The signed-in user's id, or none: chat then asks the person to sign in and never acts under a
    // shared identity.
    static std::optional<QString> signedInUserId();
    static QString signInRequiredText();
    // A reply body that is not JSON, in the person's language.
    static QString unreadableAnswerText();

    // ---- transport
    // "<API base>chat/<file>" with the query.
    QUrl endpoint(const QString &file, const QUrlQuery &query = {}) const;
    // The client of the first chat request, kept for the life of this service.
    std::shared_ptr<HttpClient> _getClient();
    // The same operations over a client of their own, for the pages' timed polls (presence, typing,
    // participants, requests, silent reloads): however many of them wait on a slow server, a person's
    // action never queues behind them for a connection. Lives as long as this service.
    ChatService &polls();
    bool isPollLane() const { return _pollLane; }
    // At most two attempts of kRequestLimitMs each; the second, kRetryDelayMs after the first, only when
    // the first timed out or could not reach the server. The reply whatever its status; a failure raises
    // ChatError.
    QCoro::Task<HttpReply> _postWithRetry(QUrl url, QByteArray body);
    QCoro::Task<HttpReply> _getWithRetry(QUrl url);
    // The body's JSON object; another JSON value raises "استجابة غير صالحة من الخادم", text that is not
    // JSON unreadableAnswerText().
    static Json _decodeResponseMap(const QByteArray &body);
    // A non-blank `message` (or `error` when `message` is null or absent), else fallback.
    static QString _extractErrorMessage(const Json &reply, const QString &fallback);
    // `data`, or `message` when `data` is null or absent; must be an object.
    static Json _extractMessagePayload(const Json &reply);

    // ---- rooms and messages (raise ChatError; deleteMessage gives a failure map)
    QCoro::Task<QList<ChatRoom>> getPublicRooms(QString userId);
    // {success: true, conversation_id, message}. An empty password is not sent.
    QCoro::Task<Json> joinPublicRoom(QString userId, qint64 roomId, std::optional<QString> password = std::nullopt);
    QCoro::Task<QList<ChatMessage>> getMessages(qint64 conversationId, QString userId, int limit = 500);
    // clientMessageId, when given, travels as `client_message_id`: a server that keeps it stores one
    // message per id and answers a repeated id with the message it stored (an older one ignores it).
    QCoro::Task<ChatMessage> sendTextMessage(QString content, qint64 conversationId, QString userId,
                                             QString clientMessageId = {});
    // After a send whose reply was lost: the user's message of that id if the server stored it, none
    // when it did not. One attempt; a failure (the server still silent) raises ChatError.
    QCoro::Task<std::optional<ChatMessage>> findSentMessage(qint64 conversationId, QString userId,
                                                            QString clientMessageId);
    QCoro::Task<Json> deleteMessage(qint64 messageId, qint64 roomId, QString userId);

    // ---- presence, typing and participants
    QCoro::Task<> updateRoomPresence(bool online, qint64 roomId, QString userId);
    QCoro::Task<> updateTypingStatus(bool typing, qint64 roomId, QString userId);
    // One GET of at most kTypingLimitMs; {success: false, typing_users: []} on any failure.
    QCoro::Task<Json> getTypingUsers(qint64 roomId, QString userId);
    // The reply's `data` object (participants, online_count).
    QCoro::Task<Json> getRoomParticipants(qint64 roomId, QString userId);

    // ---- conversations and private chat
    QCoro::Task<QList<ChatConversation>> getConversations(QString userId);
    QCoro::Task<QList<Json>> getChatRequests(QString userId);
    QCoro::Task<Json> getOrCreatePrivateConversation(QString otherUserId, QString userId);
    QCoro::Task<Json> getPrivateRelation(QString otherUserId, QString userId);
    QCoro::Task<Json> blockPrivateUser(QString targetUserId, QString userId);
    QCoro::Task<Json> unblockPrivateUser(QString targetUserId, QString userId);

    // ---- moderation inside rooms (failure maps)
    QCoro::Task<Json> banUser(QString actingUserId, QString targetUserId, qint64 roomId);
    QCoro::Task<Json> kickUser(QString actingUserId, QString targetUserId, qint64 roomId);
    QCoro::Task<Json> muteUser(QString actingUserId, QString targetUserId, qint64 roomId, qint64 minutes);
    // Lifts a ban: the person may join the room again. The same body as a ban; a server without the
    // file answers 404, which gives the failure map.
    QCoro::Task<Json> unbanUser(QString actingUserId, QString targetUserId, qint64 roomId);

    // ---- administration
    QCoro::Task<Json> promoteToChatModerator(QString actingUserId, QString targetUserId, qint64 roomId);
    QCoro::Task<Json> demoteChatModerator(QString actingUserId, QString targetUserId, qint64 roomId);
    // Every failure is logged and gives an empty list.
    QCoro::Task<QList<ChatModerator>> getRoomModerators(QString userId);
    QCoro::Task<Json> createChatRoom(QString actingUserId, QString roomName, QString description, QString roomType,
                                     QString icon, QString rules, std::optional<QString> password = std::nullopt);
    // Only the fields given are sent.
    struct RoomChanges {
        std::optional<QString> roomName;
        std::optional<QString> description;
        std::optional<QString> icon;
        std::optional<QString> rules;
        std::optional<QString> password;
        std::optional<bool> isActive;
    };
    QCoro::Task<Json> updateChatRoom(QString actingUserId, qint64 roomId, RoomChanges changes);
    QCoro::Task<Json> deleteChatRoom(QString actingUserId, qint64 roomId);
    QCoro::Task<Json> getChatStatistics(QString userId);
    QCoro::Task<Json> getReports(QString userId);
    QCoro::Task<Json> reviewReport(QString action, qint64 reportId, QString userId);

    // ---- the admin panel's rooms: the chosen number of active places, held to the allowed range
    static constexpr qint64 kFewestRoomPlaces = 10;
    static constexpr qint64 kMostRoomPlaces = 500;
    QCoro::Task<Json> createChatRoomWithPlaces(QString actingUserId, QString roomName, QString description,
                                               QString roomType, QString icon, QString rules,
                                               std::optional<QString> password, qint64 maxActiveParticipants);

signals:
    // A room was made, changed or deleted through this service: room lists on show ask again.
    void roomsChanged();

private:
    // The reply handed on, after telling the room lists when it says success.
    QCoro::Task<Json> announcingRooms(QCoro::Task<Json> change);
    QCoro::Task<HttpReply> sendWithRetry(QByteArray verb, QUrl url, QByteArray body);
    QCoro::Task<HttpReply> sendOnce(QByteArray verb, QUrl url, QByteArray body, qint64 limitMs);
    // POST of body to file; the reply whatever its status.
    QCoro::Task<HttpReply> post(const char *file, const Json &body);
    // POST, status 200, decoded, `success` true; raises ChatError with fallback otherwise.
    QCoro::Task<Json> postForSuccess(const char *file, Json body, QString fallback);
    // POST whose 200 reply is handed over as it is; every failure is logged and gives failure.
    QCoro::Task<Json> postForMap(const char *operation, const char *file, Json body, Json failure);
    // The moderation and administration maps: {success: false, message: failureMessage} on failure.
    QCoro::Task<Json> postForMessageMap(const char *operation, const char *file, Json body, const char *failureMessage);
    QCoro::Task<> postAndForget(const char *operation, const char *file, Json body);

    AppContext &_ctx;
    ApiService &_api;
    CertificatePinningService &_pinning;
    std::shared_ptr<HttpClient> _client;
    bool _pollLane = false;
    ChatService *_polls = nullptr; // a child of this one
};

} // namespace orlumo
