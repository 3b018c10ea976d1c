/*
 * Sends a question with the earlier turns to the assistant's server endpoint and gives back one
 * text to show, either the answer or a sentence saying what went wrong. Before each question
 * checkOwner() drops a conversation that belongs to someone else. The history and its generation
 * counter are shared between calls: an answer joins the history only if no clearing happened while
 * it was awaited. Failures with a sentence of their own travel as AssistantFailure, and the rest
 * end in a general connection text.
 */
#include "services/assistant/ai_service.h"

#include "services/auth/auth_service.h"
#include "services/records/database_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "utils/app_context.h"
#include "utils/http_client.h"
#include "utils/installed.h"
#include "utils/json_nesting.h"
#include "utils/logging.h"

#include <QNetworkRequest>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace orlumo {

const QString AIService::noKeyText = QStringLiteral("عذراً، لم يتم تكوين API Key للمساعد الذكي.");
const QString AIService::blankQuestionText = QStringLiteral("الرجاء إدخال سؤال أو استفسار.");
const QString AIService::serverErrorPrefix = QStringLiteral("عذراً، حدث خطأ: ");
const QString AIService::connectionFailedText =
    QStringLiteral("عذراً، لم نتمكن من الاتصال بالمساعد الذكي. الرجاء المحاولة لاحقاً.");

const QString AIService::noAnswerText =
    QStringLiteral("عذراً، لم يرد الخادم في الوقت المحدد فلم تصل إجابة المساعد الذكي. الرجاء المحاولة لاحقاً.");
const QString AIService::unreadableAnswerText =
    QStringLiteral("عذراً، ردّ الخادم بصفحة لا تحمل إجابة المساعد الذكي. الرجاء المحاولة لاحقاً.");
// The status code is put in place of %1 by arg(), so a reworded text must keep that marker.
const QString AIService::serverFailedText =
    QStringLiteral("عذراً، حدث خطأ في الخادم (HTTP %1) ولم تصل الإجابة. الرجاء المحاولة لاحقاً.");
const QString AIService::certificateRefusedText =
    QStringLiteral("عذراً، لم يُرسل سؤالك: شهادة الخادم صادرة من جهة غير موثوقة، فقد لا يكون هذا خادم المكتب.");

namespace {

using Json = nlohmann::ordered_json;

// Why the exchange failed, said in the person's words; the debug line keeps the details.
class AssistantFailure : public std::runtime_error {
public:
    // The base class carries the log text and said carries the shown one. This type must be caught
    // ahead of std::exception, or its own sentence would be lost to connectionFailedText.
    AssistantFailure(QString shown, const QString &logged) : std::runtime_error(logged.toStdString()), said(shown) {}
    QString said;
};

Json historyJson(const std::vector<ChatTurn> &turns)
{
    // Starting from an explicit array makes an empty history go out as [] and not as null.
    Json list = Json::array();
    for (const ChatTurn &turn : turns)
        list.push_back(Json{{"role", turn.role.toStdString()}, {"content", turn.content.toStdString()}});
    return list;
}

// The body parsed as a JSON object; throws on anything else.
Json objectOf(const QByteArray &body)
{
    Json parsed = parseReplyJson(std::string_view(body.constData(), std::size_t(body.size())));
    // Valid JSON such as [1] or "ok" is turned down here, because the callers look members up by
    // key.
    if (!parsed.is_object())
        throw std::runtime_error("the reply is not a JSON object");
    return parsed;
}

// `message` when it is text.
std::optional<QString> messageOf(const Json &reply)
{
    const auto it = reply.find("message");
    // The type is tested first because get<std::string>() throws on a number or null.
    if (it == reply.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

AIService::AIService(AppContext *ctx, ApiService *api, OwnerSource owner, QObject *parent)
    : QObject(parent), _ctx(ctx), _api(api), _ownerSource(std::move(owner))
{
}

AIService::~AIService()
{
    Installed<AIService>::release(this);
}

AIService *AIService::instance()
{
    return Installed<AIService>::current();
}

void AIService::setInstance(AIService *service)
{
    Installed<AIService>::set(service);
}

void AIService::clearConversation()
{
    _chatHistory.clear();
    // The counter tells a sendMessage() still waiting for its reply that the history it started
    // from is gone.
    ++_generation;
}

void AIService::followSignIn(AuthService &auth)
{
    connect(&auth, &AuthService::authStateChanged, this, [this] {
        clearConversation();
        // With no owner remembered, the next checkOwner() just records the new one and does not
        // clear a second time.
        _owner.reset();
    });
}

void AIService::checkOwner()
{
    if (!_ownerSource)
        return;
    const QString owner = _ownerSource();
    // The first check has nothing to compare with, so it clears nothing. After that, going from
    // "7|a" to "8|a" empties the history before the new question is sent.
    if (_owner && *_owner != owner)
        clearConversation();
    _owner = owner;
}

QCoro::Task<QString> AIService::sendMessage(QString text)
{
    AppContext &ctx = _ctx ? *_ctx : AppContext::current();
    ApiService &api = _api ? *_api : ApiService::instance();
    const QString key =
        ctx.settings().getString(QString::fromLatin1(ApiService::applicationKeyKey)).value_or(QString());
    // Both early returns come before checkOwner(), so they leave the history and the remembered
    // owner untouched.
    if (key.isEmpty())
        co_return noKeyText;
    if (text.trimmed().isEmpty())
        co_return blankQuestionText;

    checkOwner();
    // Taken after checkOwner(), which may raise the counter itself; taken earlier, it would no
    // longer match and the answer would be kept out of the history.
    const quint64 generation = _generation;
    qCInfo(lcReports).noquote()
        << "🤖 إرسال رسالة إلى المساعد الذكي عبر السيرفر...";

    QString failure;
    try {
        QString problem;
        // The problem text reaches only the log; the person sees connectionFailedText.
        if (!api.apiBase(&problem).isValid())
            throw std::runtime_error(problem.toStdString());
        QNetworkRequest request(api.endpoint(QString::fromLatin1(endpointFile)));
        request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
        request.setRawHeader(QByteArrayLiteral("X-API-Key"), key.toUtf8());
        // The history holds finished pairs only, so the current question travels apart in
        // "message". A question that failed is not part of later histories.
        const Json body{{"message", text.toStdString()}, {"history", historyJson(_chatHistory)}};
        const QByteArray bytes = QByteArray::fromStdString(body.dump());

        // Made at the first question that gets this far and reused by later ones.
        if (!_client) // the system's authorities (and an installation's own pinned ones)
            _client = std::make_shared<HttpClient>(ctx.clock(), CertificatePinningService::serverAuthorities(ctx));
        std::shared_ptr<HttpClient> client = _client; // alive while the reply is awaited
        const HttpReply reply = co_await client->sendCapped(replyLimitMs, kMaxReplyBytes, QByteArrayLiteral("POST"),
                                                            std::move(request), bytes);
        // Here no usable reply came back. The causes with a sentence of their own are picked out
        // first, and whatever remains falls through to the general connection text.
        if (reply.failed()) {
            if (reply.certificateRefused)
                throw AssistantFailure(certificateRefusedText, reply.error + u' ' + reply.detail);
            if (reply.failure == HttpReply::Failure::TimedOut)
                throw AssistantFailure(noAnswerText, reply.error);
            if (reply.tooLarge)
                throw AssistantFailure(unreadableAnswerText, reply.error);
            throw std::runtime_error(reply.error.toStdString());
        }

        Json answer;
        try {
            // Parsing has its own try so that the status can choose the sentence: an HTML page
            // with status 502 gives serverFailedText with 502 in it, the same page with 200 gives
            // unreadableAnswerText.
            answer = objectOf(reply.body);
        } catch (const std::exception &e) {
            // A web page or a cut reply: the server answered, with nothing the assistant said.
            if (reply.status != 200)
                throw AssistantFailure(serverFailedText.arg(reply.status),
                                       QStringLiteral("status %1: %2").arg(reply.status).arg(e.what()));
            throw AssistantFailure(unreadableAnswerText, QString::fromUtf8(e.what()));
        }
        const std::optional<QString> message = messageOf(answer);
        if (reply.status != 200) {
            // An error reply in JSON is shown in the server's own words after serverErrorPrefix;
            // when the message is missing or blank, the status code is shown instead.
            if (!message || message->trimmed().isEmpty()) {
                qCWarning(lcReports).noquote() << QStringLiteral("❌ خطأ الخادم (%1)").arg(reply.status);
                co_return serverFailedText.arg(reply.status);
            }
            const QString why = *message;
            qCWarning(lcReports).noquote() << QStringLiteral("❌ خطأ الخادم (%1): %2").arg(reply.status).arg(why);
            co_return serverErrorPrefix + why;
        }
        const auto success = answer.find("success");
        // Only a boolean true counts: 1 or "true" is refused, and is_boolean() has to come before
        // get<bool>(), which throws on other types. A refusal at status 200 puts the server's
        // message in the log alone.
        if (success == answer.end() || !success->is_boolean() || !success->get<bool>() || !message)
            throw std::runtime_error(message.value_or(QStringLiteral("Invalid response")).toStdString());

        // A conversation cleared meanwhile (another user) does not take the pair.
        if (generation == _generation) {
            _chatHistory.push_back({QStringLiteral("user"), text});
            _chatHistory.push_back({QStringLiteral("assistant"), *message});
            // The oldest turns go first: with historyLimit + 2 entries held, the erase removes the
            // first two, which keeps the newest historyLimit in order.
            if (_chatHistory.size() > std::size_t(historyLimit))
                _chatHistory.erase(_chatHistory.begin(), _chatHistory.end() - historyLimit);
        }
        qCInfo(lcReports).noquote() << "✅ تم الاستلام بنجاح من المساعد الذكي";
        // The answer is returned even when the history did not take it.
        co_return *message;
    } catch (const AssistantFailure &e) {
        qCWarning(lcReports).noquote() << "❌ استثناء: " + QString::fromUtf8(e.what());
        co_return e.said;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    qCWarning(lcReports).noquote() << "❌ استثناء: " + failure;
    co_return connectionFailedText;
}

QString currentConversationOwner()
{
    QString owner;
    if (AuthService *auth = AuthService::instance()) {
        if (const std::optional<User> user = auth->currentUser())
            owner = user->id;
    }
    const DatabaseService *store = Installed<DatabaseService>::current();
    const std::optional<QString> boxes = store ? store->currentUserId() : std::nullopt;
    // A change in either half gives a different text, so a new account or a new store user both
    // count as another owner. The bar keeps the halves apart: "1" with "23" and "12" with "3"
    // would otherwise read the same. Without a signed-in user the first half is empty.
    return owner + QLatin1Char('|') + DatabaseService::userKey(boxes);
}

} // namespace orlumo
