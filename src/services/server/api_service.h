#pragma once
// The office server's JSON API: where it lies, the headers every general request carries, the three
// request operations the endpoint operations are built on, and how a reply is read.

#include "utils/cancel_token.h"
#include "utils/http_client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class AppContext;
class CertificatePinningService;
class Tutorial;

// The result of a tutorial write: `success` only when the server said the JSON true.
struct TutorialWriteResult {
    bool success = false;
    nlohmann::ordered_json data; // the reply's `data` (create), null otherwise
    QString message;
    int statusCode = 0;
    QString body; // the reply text, where the caller shows it
};

// A reply as the callers read it.
struct ApiReply {
    bool success = false;          // status 200 and `success` the boolean true
    nlohmann::ordered_json object; // the top-level object; empty when the body was none
    QString message;               // `message`, or the failure's description
};

class ApiService : public QObject {
    Q_OBJECT
public:
    // Settings: scheme and host of the server, and the key sent as X-API-Key. Neither has a
    // value built in; the key is never logged or shown.
    static constexpr const char *serverBaseUrlKey = "serverBaseUrl";
    static constexpr const char *applicationKeyKey = "applicationKey";
    static constexpr const char *apiBasePath = "/orlumo-api/api/";
    // The team and other API answers are small; a larger one is refused rather than held in memory.
    static constexpr qint64 kMaxReplyBytes = 16LL * 1024 * 1024;

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    ApiService(AppContext &ctx, CertificatePinningService &pinning, QObject *parent = nullptr);
    ~ApiService() override;

    // The installed service; one on the current context when none is installed.
    static ApiService &instance();
    static void setInstance(ApiService *service);

    // The API base, or an invalid address with problem set: no address configured, or one that
    // is neither https nor on this machine.
    QUrl apiBase(QString *problem = nullptr) const;
    // The API base followed by file (for example "team.php") and the query.
    QUrl endpoint(const QString &file, const QUrlQuery &query = {}) const;

    // The first client obtained from the pinning service, kept for the life of this service.
    std::shared_ptr<HttpClient> _getClient();
    // A client of its own with the pinned client's trust, for a request its caller may stop alone.
    std::shared_ptr<HttpClient> newPinnedClient();
    // A new list of the three common headers on every call, in order.
    Headers _headers() const;

    // Every reply whatever its status, within kRequestLimitMs; no retry or status handling. A transport
    // failure (no answer in time, no connection, a refused certificate, an address that is not https)
    // comes back as a reply with its error set.
    static constexpr qint64 kRequestLimitMs = 30'000;
    QCoro::Task<HttpReply> _get(QUrl uri);
    QCoro::Task<HttpReply> _post(QUrl uri, QString body);
    QCoro::Task<HttpReply> _putJson(QUrl uri, nlohmann::ordered_json map);

    // Team endpoint ("team.php"). The replies are read from the body only: `success` must be true.
    // A failure of the request or a body that is not a JSON object gives `success` false with
    // "خطأ في الاتصال: " and the description.
    QCoro::Task<QJsonObject> listTeamMembers(QString ownerId);
    // The lists of the reply when `success` is true; every other reply gives an empty list.
    QCoro::Task<QList<QJsonObject>> getPendingTeamInvites(QString userId);
    QCoro::Task<QList<QJsonObject>> getMyWorkspaces(QString userId);
    // The same lists told apart from a list that could not be fetched (no answer, a reply that cannot
    // be read, `success` not true): entries is then none and error says why, in the person's words.
    struct TeamList {
        std::optional<QList<QJsonObject>> entries;
        QString error;
    };
    QCoro::Task<TeamList> fetchMyWorkspaces(QString userId);
    QCoro::Task<TeamList> fetchPendingTeamInvites(QString userId);
    QCoro::Task<QJsonObject> inviteTeamMember(QString email, QString ownerId, QString role);
    QCoro::Task<QJsonObject> revokeTeamMember(qint64 memberId, QString ownerId);
    QCoro::Task<QJsonObject> acceptTeamInvite(qint64 memberId, QString userId);
    QCoro::Task<QJsonObject> declineTeamInvite(qint64 memberId, QString userId);

    // Tutorial endpoints ("tutorials.php", "tutorial_requests.php"), every request through the pinned
    // client and answered within kTutorialLimitMs, so that no tutorial screen waits on a silent server.
    // The lists are nothing when the request failed, the status was not 200, `success` was not true or
    // one record could not be read, so that a failure is never taken for an empty list; problem, when
    // given, then says why in the person's language. A write given a token that can be cancelled goes
    // through a client of its own, which the token stops.
    using Tutorials = std::vector<std::shared_ptr<Tutorial>>;
    using JsonMaps = std::vector<nlohmann::ordered_json>;
    static constexpr qint64 kTutorialDeleteLimitMs = 15'000;
    static constexpr qint64 kTutorialLimitMs = 15'000;
    QCoro::Task<std::optional<Tutorials>> getTutorials(QString *problem = nullptr);
    QCoro::Task<std::optional<Tutorials>> getMyTutorials(QString userId, QString *problem = nullptr);
    QCoro::Task<std::optional<Tutorials>> getPendingTutorials(QString userId, QString status,
                                                              QString *problem = nullptr);
    QCoro::Task<std::shared_ptr<Tutorial>> getTutorial(QString id, std::optional<QString> viewerId = std::nullopt);
    QCoro::Task<std::optional<JsonMaps>> getTutorialComments(QString tutorialId, QString *problem = nullptr);
    QCoro::Task<std::optional<JsonMaps>> getTutorialRequests(QString userId);
    QCoro::Task<TutorialWriteResult> createTutorial(std::shared_ptr<const Tutorial> tutorial, CancelToken cancel = {});
    // data holds the reply's `data` (the status the server gave the changed tutorial).
    QCoro::Task<TutorialWriteResult> updateTutorialDetailed(std::shared_ptr<const Tutorial> tutorial, QString userId,
                                                            CancelToken cancel = {});
    // No reply within kTutorialDeleteLimitMs counts as status 408.
    QCoro::Task<TutorialWriteResult> deleteTutorial(QString id, QString userId);
    QCoro::Task<bool> moderateTutorial(QString action, QString tutorialId, QString userId, QString reason = {});
    QCoro::Task<bool> pinTutorial(bool pinned, QString tutorialId, QString userId);
    QCoro::Task<bool> createComment(QString comment, std::optional<qint64> parentId, QString tutorialId, QString userId,
                                    QString userName);
    QCoro::Task<bool> updateTutorialRequest(qint64 requestId, QString responseNote, QString status, QString userId);
    // verb with a JSON body (none for GET) within kTutorialLimitMs; through a client of its own that
    // cancel stops when cancel can be cancelled.
    QCoro::Task<HttpReply> _sendTutorial(QByteArray verb, QUrl uri, QByteArray body = {}, CancelToken cancel = {});
    // Why a request got no reply, said as the person reads it.
    static QString unansweredText(const HttpReply &reply);
    // The administrators' connection test: one small tutorial list through the pinned client, like every
    // tutorial request, so that it never calls "working" a server the application would refuse. No
    // reply within kConnectionTestLimitMs is status 408 with a local JSON body.
    static constexpr qint64 kConnectionTestLimitMs = 10'000;
    struct ConnectionTest {
        enum class Outcome { Replied, TimedOut, CertificateRefused, Failed };
        Outcome outcome = Outcome::Failed;
        int statusCode = 0;
        QString body;
        QString error; // why nothing came back
        bool working() const { return outcome == Outcome::Replied && statusCode == 200; }
    };
    QCoro::Task<ConnectionTest> testTutorialConnection();
    // Community administration ("tutorial_categories.php", "tutorial_moderators.php",
    // "users_management.php", "moderation_requests.php"). A reply counts only with status 200 (200 or 201
    // for a creation) and `success` the boolean true; every other outcome, a failed request included,
    // gives the empty result. Every request goes through the pinned client and must be answered within
    // kCommunityLimitMs: a server that never answers must not leave an administrator's action hanging.
    static constexpr qint64 kCommunityLimitMs = 20'000;
    struct CategoryCreation {
        bool success = false;
        int statusCode = 0;
        QString message;
        QString body;
        bool timedOut = false; // no answer within kCommunityLimitMs
    };
    // data.categories, inactive ones included.
    QCoro::Task<QList<nlohmann::ordered_json>> getTutorialCategories();
    QCoro::Task<CategoryCreation> createTutorialCategoryDetailed(QString adminId, QString name, QString description);
    // The id goes to the server as an integer: its decimal value, 0 when it is none.
    QCoro::Task<bool> updateTutorialCategory(QString adminId, QString id, QString name, QString description);
    QCoro::Task<bool> deleteTutorialCategory(QString adminId, QString id);
    // data.moderators: one row per user and category.
    QCoro::Task<QList<nlohmann::ordered_json>> getTutorialModerators();
    // The same, told apart from a failure: nothing when the server gave no list, an empty list when it
    // has no moderators.
    QCoro::Task<std::optional<QList<nlohmann::ordered_json>>> fetchTutorialModerators();
    // One call per category, by name.
    QCoro::Task<bool> assignTutorialModerator(QString adminId, QString userId, QString categoryName);
    QCoro::Task<bool> removeTutorialModerator(QString adminId, QString userId, QString categoryName);
    // The top-level `users`.
    QCoro::Task<QList<nlohmann::ordered_json>> getAllUsers();
    // The top-level `stats` object, or nothing.
    QCoro::Task<std::optional<nlohmann::ordered_json>> getUserStats();
    QCoro::Task<bool> deleteUser(QString adminId, QString userId);
    // Without a reason the body carries "لا يوجد سبب محدد".
    QCoro::Task<bool> banUser(QString adminId, QString userId, std::optional<QString> reason = std::nullopt);
    QCoro::Task<bool> unbanUser(QString adminId, QString userId);
    // isActive: the state the account is to have after the call.
    QCoro::Task<bool> toggleUserStatus(QString adminId, QString userId, bool isActive);
    QCoro::Task<bool> updateUserRole(QString adminId, QString userId, QString role);
    // The top-level `requests`.
    QCoro::Task<QList<nlohmann::ordered_json>> getPendingModerationRequests();
    QCoro::Task<std::optional<nlohmann::ordered_json>> getModerationRequestStats();
    QCoro::Task<bool> approveModerationRequest(qint64 requestId, QString reviewerId);
    QCoro::Task<bool> rejectModerationRequest(qint64 requestId, QString reviewerId, QString reason);
    // The same, told apart from a failure: nothing when the server gave no list, an empty list when
    // nothing is pending.
    QCoro::Task<std::optional<QList<nlohmann::ordered_json>>> fetchPendingModerationRequests();
    // An administrator's write with what the server said: answered is false when no reply came (the
    // server could not be reached or did not answer in time); message is the reply's own `message`.
    struct CommunityWrite {
        bool success = false; // status 200 and `success` the boolean true
        bool answered = false;
        int statusCode = 0;
        QString message;
    };
    // updateTutorialCategory and deleteTutorialCategory with what the server said, so a refusal can say why.
    QCoro::Task<CommunityWrite> updateTutorialCategoryDetailed(QString adminId, QString id, QString name,
                                                               QString description);
    QCoro::Task<CommunityWrite> deleteTutorialCategoryDetailed(QString adminId, QString id);
    QCoro::Task<CommunityWrite> approveModerationRequestDetailed(qint64 requestId, QString reviewerId);
    QCoro::Task<CommunityWrite> rejectModerationRequestDetailed(qint64 requestId, QString reviewerId, QString reason);
    // A users_management.php write (deleteUser, banUser, unbanUser, toggleUserStatus, updateUserRole)
    // with the body its operation above sends.
    QCoro::Task<CommunityWrite> administerUser(QString action, nlohmann::ordered_json body);
    // A user's own request to moderate the categories (ids as the server gave them).
    QCoro::Task<bool> submitModerationRequest(QString userId, QString message, nlohmann::ordered_json categoryIds);
    // verb with a JSON body (none for GET) on the pinned client, within kCommunityLimitMs.
    QCoro::Task<HttpReply> _sendCommunity(QByteArray verb, QUrl uri, QByteArray body = {});

    // The body decoded as UTF-8 whatever character set the reply declares, parsed as a JSON object.
    static ApiReply readReply(const HttpReply &reply);
    // The neutral failure: `success` false and `message` "خطأ في الاتصال: " and the description.
    static nlohmann::ordered_json connectionFailure(const QString &description);

private:
    QCoro::Task<HttpReply> send(QByteArray verb, QUrl uri, QByteArray body);

    AppContext &_ctx;
    CertificatePinningService &_pinning;
    std::shared_ptr<HttpClient> _client;
};

} // namespace orlumo
