#pragma once
// The assistant's client: sends a question with the earlier turns of the conversation to the office
// server's AI proxy and gives back the answer, or a text for the user when there is none.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class ApiService;
class AppContext;
class AuthService;
class HttpClient;

struct ChatTurn {
    QString role; // "user" or "assistant"
    QString content;
    bool operator==(const ChatTurn &) const = default;
};

class AIService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *endpointFile = "gemini_proxy.php";
    static constexpr qint64 replyLimitMs = 30'000;
    // An answer is some kilobytes of text; a larger reply is refused as it arrives.
    static constexpr qint64 kMaxReplyBytes = 2LL * 1024 * 1024;
    // Only the latest turns travel with a question.
    static constexpr int historyLimit = 20;

    static const QString noKeyText;
    static const QString blankQuestionText;
    static const QString serverErrorPrefix;
    static const QString connectionFailedText;
    // What the person is told when something other than "no connection" happened: the server did not
    // answer in time, answered with something that is no answer (a web page), answered with
    // an error status and no reason of its own ("%1": the status), or showed a certificate of an
    // authority that is not trusted.
    static const QString noAnswerText;
    static const QString unreadableAnswerText;
    static const QString serverFailedText;
    static const QString certificateRefusedText;

    // Whose conversation it is: the signed-in user and the workspace their records come from. The
    // conversation starts afresh whenever this changes, so one user's questions never travel with
    // another's.
    using OwnerSource = std::function<QString()>;

    // ctx and api: the current ones at each question when null.
    explicit AIService(AppContext *ctx = nullptr, ApiService *api = nullptr, OwnerSource owner = {},
                       QObject *parent = nullptr);
    ~AIService() override;

    // The installed service, or null.
    static AIService *instance();
    static void setInstance(AIService *service);

    // The answer, or a text for the user (no key, a blank question, a server error, no reply);
    // never throws. Questions may overlap: each carries the history as it was when it was sent.
    QCoro::Task<QString> sendMessage(QString text);

    // The answered turns, oldest first.
    const std::vector<ChatTurn> &history() const { return _chatHistory; }
    // Forgets the conversation; answers still on their way are not recorded.
    void clearConversation();
    // Clears the conversation at every change of the signed-in user.
    void followSignIn(AuthService &auth);

private:
    void checkOwner();

    AppContext *_ctx;
    ApiService *_api;
    OwnerSource _ownerSource;
    std::optional<QString> _owner; // known from the first question on
    std::shared_ptr<HttpClient> _client;
    std::vector<ChatTurn> _chatHistory;
    quint64 _generation = 0;
};

// The owner of the conversation as the application knows it: the signed-in user's id and the user key
// of the open record boxes (another owner's while working in a shared workspace).
QString currentConversationOwner();

} // namespace orlumo
