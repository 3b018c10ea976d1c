/*
 * Sends the chat's HTTP requests and reads their JSON replies. A request passes through
 * sendWithRetry, which makes up to two attempts with sendOnce and turns a final failure into a
 * ChatError. The static helpers then check the body and take the error text or the message payload
 * out of it. Polling goes through a child service that holds a client of its own, apart from the
 * one used for other requests.
 */
#include "services/chat/chat_service.h"

#include "services/auth/auth_service.h"
#include "services/chat/chat_error.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "utils/app_context.h"
#include "utils/http_client.h"
#include "utils/installed.h"
#include "utils/json_nesting.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QNetworkRequest>

namespace orlumo {

ChatService::ChatService(AppContext &ctx, ApiService &api, CertificatePinningService &pinning, QObject *parent)
    : QObject(parent), _ctx(ctx), _api(api), _pinning(pinning)
{
}

ChatService::~ChatService()
{
    Installed<ChatService>::release(this);
}

ChatService &ChatService::instance()
{
    // Built on the first call, even when another service is installed, from the context and
    // services current at that moment. It is never deleted and does not follow a later change of
    // context.
    static auto *fallback =
        new ChatService(AppContext::current(), ApiService::instance(), CertificatePinningService::instance());
    return Installed<ChatService>::get(*fallback);
}

void ChatService::setInstance(ChatService *service)
{
    Installed<ChatService>::set(service);
}

// Gives nothing when there is no auth service, no user or a blank id. Trimming serves only the
// test: an id of " 7 " is returned with its spaces.
std::optional<QString> ChatService::signedInUserId()
{
    const AuthService *auth = AuthService::instance();
    if (!auth)
        return std::nullopt;
    const std::optional<User> user = auth->currentUser();
    if (!user || user->id.trimmed().isEmpty())
        return std::nullopt;
    return user->id;
}

QString ChatService::unreadableAnswerText()
{
    return _tr("تعذرت قراءة رد الخادم", "The server's answer could not be read");
}

QString ChatService::signInRequiredText()
{
    return _tr("سجّل الدخول لاستخدام الدردشة", "Sign in to use the chat");
}

QUrl ChatService::endpoint(const QString &file, const QUrlQuery &query) const
{
    return _api.endpoint(QStringLiteral("chat/") + file, query);
}

// The choice of client is made once, on first use, so _pollLane must be set before any request
// goes out.
std::shared_ptr<HttpClient> ChatService::_getClient()
{
    if (!_client)
        _client = _pollLane ? _pinning.newPinnedClient() : _pinning.getPinnedClient();
    return _client;
}

// A poll lane answers with itself, so polls().polls() creates no further service. The child is
// made on first demand and has this service as its QObject parent, which deletes it.
ChatService &ChatService::polls()
{
    if (_pollLane)
        return *this;
    if (!_polls) {
        _polls = new ChatService(_ctx, _api, _pinning, this);
        _polls->_pollLane = true;
    }
    return *_polls;
}

// Makes one attempt. An address that cannot be used comes back as a failed reply, not an
// exception, and its kind, Other, keeps sendWithRetry from trying again.
QCoro::Task<HttpReply> ChatService::sendOnce(QByteArray verb, QUrl url, QByteArray body, qint64 limitMs)
{
    HttpReply refused;
    // Asks apiBase for its reason, so that the person reads why there is no address. A reason
    // found here is kept, since the next check runs only while the error is still empty.
    if (!url.isValid() || url.isEmpty())
        _api.apiBase(&refused.error);
    if (refused.error.isEmpty() && !isSecureOrLoopback(url))
        refused.error = _tr("عنوان الخادم مرفوض", "Server address refused");
    if (refused.failed()) {
        refused.failure = HttpReply::Failure::Other;
        co_return refused;
    }
    QNetworkRequest request(url);
    // A POST names its body's kind and nothing else: no key and no identity travels to chat.
    if (verb == "POST")
        request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8"));
    // The local shared pointer keeps the client alive while the coroutine is suspended in the
    // send.
    std::shared_ptr<HttpClient> client = _getClient();
    co_return co_await client->sendCapped(limitMs, kMaxReplyBytes, verb, request, body);
}

// A reply is returned only when it did not fail; every failed outcome leaves as a ChatError. If
// the first attempt times out, the second starts after kRetryDelayMs, and its reply is returned if
// it succeeds.
QCoro::Task<HttpReply> ChatService::sendWithRetry(QByteArray verb, QUrl url, QByteArray body)
{
    HttpReply reply;
    // The person waited for both attempts: a time-out says that wait, not one attempt's limit.
    const QDateTime started = _ctx.clock().now();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            co_await _ctx.clock().wait(kRetryDelayMs);
        reply = co_await sendOnce(verb, url, body, kRequestLimitMs);
        if (!reply.failed())
            co_return reply;
        const bool worthAnother =
            reply.failure == HttpReply::Failure::TimedOut || reply.failure == HttpReply::Failure::Unreachable;
        // A refused certificate or a broken exchange would fail the same way again.
        if (!worthAnother)
            throw ChatError(reply.error);
        if (attempt == 0)
            qCDebug(lcChat).noquote() << "↻ إعادة المحاولة بعد: " + reply.error;
    }
    // Reached only when the second attempt also timed out or found the server unreachable. The
    // wait is counted from started, so it takes in both attempts and the pause between them.
    throw ChatError(QStringLiteral("انتهت مهلة الاتصال أو تعذر الوصول للخادم: ") +
                    sayWaitOf(reply, reply.error, _ctx.clock(), started));
}

// Not a coroutine itself: it hands on the task of sendWithRetry, with the address and body moved
// into it.
QCoro::Task<HttpReply> ChatService::_postWithRetry(QUrl url, QByteArray body)
{
    return sendWithRetry(QByteArrayLiteral("POST"), std::move(url), std::move(body));
}

QCoro::Task<HttpReply> ChatService::_getWithRetry(QUrl url)
{
    return sendWithRetry(QByteArrayLiteral("GET"), std::move(url), {});
}

ChatService::Json ChatService::_decodeResponseMap(const QByteArray &body)
{
    // Nothing the chat endpoints answer nests this deep; a deeper reply would make the reader recurse
    // until the stack runs out.
    constexpr int kDeepest = 64;
    // The depth is measured before parsing, because the parser is what would recurse. A depth of
    // 64 still passes and 65 is refused.
    if (jsonNesting(body.constData(), std::size_t(body.size()), kDeepest) > kDeepest)
        throw ChatError(QStringLiteral("استجابة غير صالحة من الخادم"));
    Json decoded;
    try {
        // The replies are UTF-8 whatever they declare.
        decoded = Json::parse(body.constData(), body.constData() + body.size());
    } catch (const std::exception &) {
        // The reader's own text is an English programmer's message; the person is told what happened.
        throw ChatError(unreadableAnswerText());
    }
    // Valid JSON that is not an object, such as a list or a bare null, is refused too, so callers
    // can look up members directly.
    if (!decoded.is_object())
        throw ChatError(QStringLiteral("استجابة غير صالحة من الخادم"));
    return decoded;
}

// "error" is read only when "message" is absent or null: a null message with an error of "x" gives
// "x". A message that is blank or not a string gives the fallback without a look at "error".
QString ChatService::_extractErrorMessage(const Json &reply, const QString &fallback)
{
    auto it = reply.find("message");
    if (it == reply.end() || it->is_null())
        it = reply.find("error");
    if (it == reply.end() || !it->is_string())
        return fallback;
    const QString text = QString::fromStdString(it->get<std::string>());
    return text.trimmed().isEmpty() ? fallback : text;
}

// Prefers "data" and turns to "message" when it is absent or null. The one chosen must be an
// object: a reply with only the text "ok" as its message throws. The result is a copy, independent
// of the reply.
ChatService::Json ChatService::_extractMessagePayload(const Json &reply)
{
    auto it = reply.find("data");
    if (it == reply.end() || it->is_null())
        it = reply.find("message");
    if (it == reply.end() || !it->is_object())
        throw ChatError(QStringLiteral("استجابة الرسالة غير مكتملة"));
    return *it;
}

} // namespace orlumo
